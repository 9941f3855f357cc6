package kel.crypt;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every forwarding method, driven through the recording cspcore stand-in: the arguments reach
 * the outside function in order and unchanged, its result comes back unchanged, arrays are
 * copied back whether written or not, and nulls arrive as null pointers.
 */
class BridgeTest {
    /** One forwarding method: its Java parameter types and how the call differs from them. */
    record Row(String method, String outside, String[] types, int notPassed,
               boolean ignoresResult) {
        Row notPassing(int position) {
            return new Row(method, outside, types, position, ignoresResult);
        }
        Row resultIgnored() { return new Row(method, outside, types, notPassed, true); }
        Row calling(String function) {
            return new Row(method, function, types, notPassed, ignoresResult);
        }
        @Override public String toString() { return method; }
    }

    static Row m(String method, String types) {
        return new Row(method, method, types.split(" "), -1, false);
    }

    // Java method and its parameter types, as the class documents them.
    static final Row[] ROWS = {
        m("Crypt_OpenDevice", "int[] byte[] String int int"),
        m("Crypt_CloseDevice", "int"),
        m("Crypt_GetErrorMsg", "int byte[] int"),
        m("Crypt_GetErrorMsg2", "int byte[] int"),
        m("Crypt_WriteCert", "int int byte[] int"),
        m("Crypt_ReadCert", "int int byte[] int[]"),
        m("Crypt_ReadPublicKey", "int int byte[] int[]"),
        m("Crypt_GenRandom", "int int byte[]"),
        m("Crypt_Encrypt", "int byte[] int int byte[] int[] byte[] int"),
        m("Crypt_Decrypt", "int byte[] int int byte[] int[] byte[] int"),
        m("Crypt_PublicEncrypt", "int byte[] int int byte[] int[] byte[] int"),
        m("Crypt_PrivateDecrypt", "int byte[] int int byte[] int[]"),
        m("Crypt_Login", "int String"),
        m("Crypt_SignHash", "int byte[] int int int byte[] int[]"),
        m("Crypt_Sign", "int byte[] int int int byte[] int[]"),
        m("Crypt_VerifySign", "int byte[] int int int byte[] int byte[] int"),
        m("Crypt_VerifySignFile", "int String int int byte[] int byte[] int"),
        m("Crypt_Hash", "int byte[] int int byte[] int[]"),
        m("Crypt_HashFile", "int String int byte[] int[]"),
        m("Crypt_ClientHello", "int int byte[] int[]"),
        m("Crypt_ServerHello", "int byte[] int byte[] int[] byte[] int[]"),
        m("Crypt_ClientAuth", "int byte[] int byte[] int[]"),
        m("Crypt_ServerAuth", "int byte[] int byte[] int byte[] int[] byte[] int[]"),
        m("Crypt_SignData", "int byte[] int int byte[] int byte[] int[]"),
        m("Crypt_VerifySignedData", "int byte[] int int byte[] int byte[] int"),
        m("Crypt_EncryptData", "int byte[] int int byte[] int[] byte[] int"),
        m("Crypt_DecryptData", "int byte[] int int byte[] int[] byte[] int").notPassing(3),
        m("Crypt_EnvelopData", "int byte[] int int byte[] int int byte[] int byte[] int[]"),
        m("Crypt_VerifyEnvelopedData", "int byte[] int byte[] int byte[] int byte[] int[]"),
        m("Crypt_AlgNameToAlgId", "String int[]"),
        m("Crypt_AlgIdToAlgName", "int byte[]"),
        m("Crypt_SignAlgIdToHashAlgId", "int int[]"),
        m("HexStringToByteArray", "String byte[] int"),
        m("StringToByteArray", "String byte[] int"),
        m("Crypt_BinaryToString", "byte[] int int byte[] int[]"),
        m("Crypt_StringToBinary", "String int int byte[] int[]"),
        m("MemCmp", "byte[] byte[] int"),
        m("MemMove", "byte[] byte[] int").resultIgnored(),
        m("Crypt_GetStringType", "String"),
        m("Crypt_CheckUsbKey", "String"),
        m("Crypt_MapErrCapiToZt", "int"),
        m("Crypt_SignWithHeader", "int byte[] int int int byte[] int[]"),
        m("Crypt_GetCertStatus", "int byte[] int int int[]"),
        m("Crypt_FindUserCert", "int byte[] int int byte[] int[]"),
        m("Crypt_GetCertInfo2", "byte[] int int int[] byte[] int[]").calling("Cert_GetCertInfo2"),
    };

    // A non-ASCII string, its modified UTF-8 bytes: U+00E9, U+4E2D, U+0000 as C0 80 and U+1D11E
    // as two three-byte surrogates (standard UTF-8 would give 00 and F0 9D 84 9E).
    static final String TEXT = "\u00e9\u4e2d\u0000\ud834\udd1e";
    static final String TEXT_MUTF8 = "c3a9" + "e4b8ad" + "c080" + "eda0b4" + "edb49e";

    final KelJcrypt k = new KelJcrypt();

    static Stream<Row> rows() { return Arrays.stream(ROWS); }

    @BeforeEach
    void reset() { StandIn.reset(); }

    static Class<?> typeOf(String name) {
        switch (name) {
            case "int": return int.class;
            case "byte[]": return byte[].class;
            case "int[]": return int[].class;
            case "String": return String.class;
            default: throw new IllegalArgumentException(name);
        }
    }

    static Class<?>[] types(Row row) {
        return Arrays.stream(row.types).map(BridgeTest::typeOf).toArray(Class<?>[]::new);
    }

    /** Argument values that tell every position apart, or nulls for every reference. */
    static Object[] arguments(Row row, boolean nulls) {
        Object[] args = new Object[row.types.length];
        for (int p = 0; p < args.length; p++) {
            switch (row.types[p]) {
                case "int":
                    args[p] = p % 2 == 0 ? Integer.MAX_VALUE - p : Integer.MIN_VALUE + p;
                    break;
                case "byte[]": {
                    byte[] b = new byte[p + 3];
                    for (int j = 0; j < b.length; j++) b[j] = (byte) (p * 16 + j + 1);
                    args[p] = nulls ? null : b;
                    break;
                }
                case "int[]":
                    args[p] = nulls ? null : new int[] {p * 1000 + 1, -(p * 1000 + 2)};
                    break;
                default: args[p] = nulls ? null : "s" + p + TEXT;
            }
        }
        return args;
    }

    static String hex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (byte x : b) s.append(String.format("%02x", x & 0xFF));
        return s.toString();
    }

    /** The line the stand-in records for these arguments, written from the Java side. */
    static String expectedLine(Row row, Object[] args) {
        StringBuilder line = new StringBuilder(row.outside);
        for (int p = 0; p < args.length; p++) {
            if (p == row.notPassed) continue;
            Object a = args[p];
            switch (row.types[p]) {
                case "int": line.append(" i:").append(a); break;
                case "byte[]":
                    line.append(" b:").append(a == null ? "null" : hex((byte[]) a));
                    break;
                case "int[]": {
                    line.append(" n:");
                    if (a == null) { line.append("null"); break; }
                    int[] v = (int[]) a;
                    line.append(v[0]).append(',').append(v[1]);
                    break;
                }
                default: {
                    line.append(" s:");
                    if (a == null) { line.append("null"); break; }
                    String s = (String) a;
                    int asciiLen = s.length() - TEXT.length();
                    line.append(hex(s.substring(0, asciiLen).getBytes())).append(TEXT_MUTF8);
                }
            }
        }
        return line.append('\n').toString();
    }

    /** Arms the stand-in with each buffer's length, at the position the outside function sees. */
    static void armLengths(Row row, Object[] args) {
        int q = 0;
        for (int p = 0; p < args.length; p++) {
            if (p == row.notPassed) continue;
            if (args[p] instanceof byte[]) StandIn.setLength(q, ((byte[]) args[p]).length);
            if (args[p] instanceof int[]) StandIn.setLength(q, ((int[]) args[p]).length);
            q++;
        }
    }

    static int resultFor(Row row) {
        int i = Arrays.asList(ROWS).indexOf(row);
        return i % 2 == 0 ? 1_000_000 + i : -1_000_000 - i;
    }

    int invoke(Row row, Object[] args) throws Exception {
        return (Integer) KelJcrypt.class.getMethod(row.method, types(row)).invoke(k, args);
    }

    static Object[] deepCopy(Object[] args) {
        Object[] c = args.clone();
        for (int p = 0; p < c.length; p++) {
            if (c[p] instanceof byte[]) c[p] = ((byte[]) c[p]).clone();
            if (c[p] instanceof int[]) c[p] = ((int[]) c[p]).clone();
        }
        return c;
    }

    @ParameterizedTest
    @MethodSource("rows")
    void forwardsArgumentsInOrderAndReturnsTheResultUnchanged(Row row) throws Exception {
        Object[] args = arguments(row, false);
        Object[] before = deepCopy(args);
        armLengths(row, args);
        StandIn.setResult(row.outside, resultFor(row));

        int r = invoke(row, args);

        assertEquals(row.ignoresResult ? 0 : resultFor(row), r);
        assertEquals(expectedLine(row, before), StandIn.takeLog());
        assertTrue(Arrays.deepEquals(before, args), "input-only arrays must come back unchanged");
    }

    @ParameterizedTest
    @MethodSource("rows")
    void whatTheOutsideFunctionWritesComesBackToJava(Row row) throws Exception {
        Object[] args = arguments(row, false);
        armLengths(row, args);
        Object[] written = deepCopy(args);
        int q = 0;
        for (int p = 0; p < args.length; p++) {
            if (p == row.notPassed) continue;
            if (written[p] instanceof byte[]) {
                byte[] b = (byte[]) written[p];
                for (int j = 0; j < b.length; j++) b[j] = (byte) (0xF0 - 8 * q - j);
                StandIn.setOutput(q, b);
            }
            if (written[p] instanceof int[]) {
                int[] v = {0x5A5A0000 + q, -77 - q};
                written[p] = v;
                StandIn.setOutputInts(q, v);
            }
            q++;
        }

        invoke(row, args);

        for (int p = 0; p < args.length; p++) {
            if (args[p] instanceof byte[]) {
                assertArrayEquals((byte[]) written[p], (byte[]) args[p]);
            }
            if (args[p] instanceof int[]) {
                assertArrayEquals((int[]) written[p], (int[]) args[p]);
            }
        }
    }

    @ParameterizedTest
    @MethodSource("rows")
    void nullArraysAndStringsArriveAsNullPointers(Row row) throws Exception {
        Object[] args = arguments(row, true);
        StandIn.setResult(row.outside, resultFor(row));

        int r = invoke(row, args);

        assertEquals(row.ignoresResult ? 0 : resultFor(row), r);
        assertEquals(expectedLine(row, args), StandIn.takeLog());
    }

    @Test
    void decryptDataBehavesTheSameWhateverItsFourthParameter() {
        byte[] in = {1, 2, 3};
        for (int fourth : new int[] {0, -1, Integer.MIN_VALUE, 0x133}) {
            k.Crypt_DecryptData(5, in, 3, fourth, new byte[4], new int[1], new byte[2], 9);
            assertEquals("Crypt_DecryptData i:5 b: i:3 b: n: b: i:9\n", StandIn.takeLog());
        }
    }

    @Test
    void getHashAlgIdCallsNothingAndLeavesBothArraysAsTheyAre() {
        byte[] data = {9, 8, 7};
        int[] algId = {0x220};
        StandIn.setResult("Crypt_GetHashAlgId", 55);
        assertEquals(0, k.Crypt_GetHashAlgId(data, 3, algId));
        assertEquals(0, k.Crypt_GetHashAlgId(null, -1, null));
        assertArrayEquals(new byte[] {9, 8, 7}, data);
        assertArrayEquals(new int[] {0x220}, algId);
        assertEquals("", StandIn.takeLog());
    }

    @Test
    void theClassDeclaresExactlyTheNativeMethods() throws Exception {
        Set<String> expected = new TreeSet<>();
        for (Row row : ROWS) {
            assertEquals(int.class, KelJcrypt.class.getMethod(row.method, types(row)).getReturnType());
            expected.add(row.method);
        }
        Object[][] utilities = {
            {"Crypt_GetHashAlgId", int.class, new Class<?>[] {byte[].class, int.class, int[].class}},
            {"Time_StrToByte", int.class, new Class<?>[] {String.class, byte[].class}},
            {"Time_ByteToStr", String.class, new Class<?>[] {byte[].class}},
            {"ByteToHexString", String.class, new Class<?>[] {byte[].class, int.class}},
            {"toString", String.class, new Class<?>[] {byte[].class, int.class}},
            {"toString2", String.class, new Class<?>[] {byte[].class, int.class, int.class}},
            {"GetCertInfo", int.class,
             new Class<?>[] {int.class, byte[].class, int.class, int[].class, byte[].class}},
        };
        for (Object[] u : utilities) {
            Method method = KelJcrypt.class.getMethod((String) u[0], (Class<?>[]) u[2]);
            assertEquals(u[1], method.getReturnType(), (String) u[0]);
            expected.add((String) u[0]);
        }
        List<String> natives = new ArrayList<>();
        for (Method method : KelJcrypt.class.getDeclaredMethods()) {
            if (Modifier.isNative(method.getModifiers())) natives.add(method.getName());
        }
        assertEquals(52, natives.size());
        assertEquals(expected, new TreeSet<>(natives));
    }
}
