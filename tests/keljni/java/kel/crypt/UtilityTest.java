package kel.crypt;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.nio.charset.Charset;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.Random;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The methods that work inside keljni: date-time, hex, strings and GetCertInfo. */
class UtilityTest {
    final KelJcrypt k = new KelJcrypt();

    static byte[] bytes(String hex) { return HexFormat.of().parseHex(hex); }

    static byte[] filled(int length) {
        byte[] b = new byte[length];
        Arrays.fill(b, (byte) 0x55);
        return b;
    }

    @BeforeEach
    void reset() { StandIn.reset(); }

    @ParameterizedTest
    @CsvSource({
        "'20120315 08:05:09', DC07030F080509",
        "'20121332 25:61:99', DC070D20193D63",      // not range-checked
        "'2012',              DC070000000000",      // fields past the end read as 0
        "'20120315 0',        DC07030F000000",      // a field cut short by the end
        "'',                  00000000000000",
        "'  12-1+3 1a:x5: 7', 0C00FF03010007",      // blanks, signs, stop at a non-digit
        "'-999',              19FD0000000000",      // remainder and quotient truncate to zero
        "'9999 9999 9999999', 0F270963096363",      // separators are not examined
    })
    void timeStrToByteFillsTheSevenByteDateTime(String text, String expectedHex) {
        byte[] out = filled(9);
        assertEquals(7, k.Time_StrToByte(text, out));
        assertArrayEquals(Arrays.copyOf(bytes(expectedHex), 9), out);  // the rest is cleared
    }

    @Test
    void timeStrToByteRefusesAShortArrayAfterClearingIt() {
        byte[] out = filled(5);
        assertEquals(0, k.Time_StrToByte("20120315 08:05:09", out));
        assertArrayEquals(new byte[5], out);
        assertEquals(0, k.Time_StrToByte("20120315 08:05:09", null));
        byte[] seven = filled(7);
        assertEquals(7, k.Time_StrToByte(null, seven));  // a null text reads as the empty text
        assertArrayEquals(new byte[7], seven);
    }

    @ParameterizedTest
    @CsvSource({
        "DC07030F080509,   '20120315 08:05:09'",
        "DC07030F08050911, '20120315 08:05:09'",    // bytes past the seventh are not read
        "FFFFFFFFFFFFFF,   '65535255255 255:255:255'",
        "00000000000000,   '00000 00:00:00'",
    })
    void timeByteToStrFormatsEveryByteInFull(String hex, String expected) {
        assertEquals(expected, k.Time_ByteToStr(bytes(hex)));
    }

    @Test
    void timeByteToStrGivesNullForAShortOrNullArray() {
        assertNull(k.Time_ByteToStr(bytes("DC07030F0805")));
        assertNull(k.Time_ByteToStr(new byte[0]));
        assertNull(k.Time_ByteToStr(null));
    }

    @ParameterizedTest
    @CsvSource({
        "00AB7F, 3,          00AB7F",
        "00AB7F, 2,          00AB",
        "00AB7F, 0,          ''",
        "00AB7F, -5,         ''",
        "00AB7F, 4,          00AB7F",               // clipped to the array
        "00AB7F, 2147483647, 00AB7F",
        "'',     1,          ''",
    })
    void byteToHexStringWritesUpperCaseDigitsWithinTheArray(String hex, int len, String expected) {
        assertEquals(expected, k.ByteToHexString(bytes(hex), len));
    }

    @Test
    void byteToHexStringOfANullArrayIsEmpty() {
        assertEquals("", k.ByteToHexString(null, 8));
    }

    @ParameterizedTest
    @CsvSource({
        "616263006465, abc",
        "6162,         ab",                         // no zero byte: the whole array
        "006162,       ''",
        "'',           ''",
    })
    void toStringStopsAtTheFirstZeroOrTheArrayEnd(String hex, String expected) {
        assertEquals(expected, k.toString(bytes(hex), 99));
    }

    @Test
    void toStringReadsModifiedUtf8() {
        assertEquals("\u00e9\u0000A", k.toString(bytes("c3a9c0804100"), 0));
        assertNull(k.toString(null, 0));
    }

    @ParameterizedTest
    @CsvSource({
        "6162636400, 2,           cd",
        "6162636400, 0,           abcd",
        "6162636400, 4,           ''",
        "6162636400, 5,           ''",              // the end of the array: nothing to read
        "6162,       1,           b",               // no zero byte after the offset
    })
    void toString2StartsAtTheOffset(String hex, int offset, String expected) {
        assertEquals(expected, k.toString2(bytes(hex), offset, 0));
    }

    @Test
    void toString2GivesNullForAnOffsetOutsideTheArray() {
        byte[] data = bytes("6162636400");
        for (int offset : new int[] {6, -1, Integer.MAX_VALUE, Integer.MIN_VALUE}) {
            assertNull(k.toString2(data, offset, 0), "offset " + offset);
        }
        assertNull(k.toString2(null, 0, 0));
    }

    /** Random lengths, offsets and contents, checked against a model written in Java. */
    @Test
    void hexAndStringMethodsMatchAModelOnRandomArguments() {
        Random random = new Random(20240229);
        for (int i = 0; i < 3000; i++) {
            byte[] data = new byte[random.nextInt(40)];
            int range = random.nextBoolean() ? 128 : 3;   // ASCII, or mostly zeros
            for (int j = 0; j < data.length; j++) data[j] = (byte) random.nextInt(range);
            int n = random.nextInt(100) - 30;

            int count = Math.max(0, Math.min(n, data.length));
            String hex = HexFormat.of().withUpperCase().formatHex(data, 0, count);
            assertEquals(hex, k.ByteToHexString(data, n));

            assertEquals(modelString(data, 0), k.toString(data, n));
            String expected = n < 0 || n > data.length ? null : modelString(data, n);
            assertEquals(expected, k.toString2(data, n, 0));
        }
    }

    static String modelString(byte[] data, int from) {
        int end = from;
        while (end < data.length && data[end] != 0) end++;
        return new String(data, from, end - from, Charset.forName("US-ASCII"));
    }

    /** Bytes that are not modified UTF-8 and arrays without a zero byte must not harm the JVM. */
    @Test
    void arbitraryBytesAndShortArraysNeverCrash() {
        Random random = new Random(7);
        for (int i = 0; i < 2000; i++) {
            byte[] data = new byte[random.nextInt(12)];
            random.nextBytes(data);
            k.toString(data, 0);
            k.toString2(data, random.nextInt(16) - 2, 0);
            k.Time_ByteToStr(data);
            k.Time_StrToByte(new String(data, Charset.forName("ISO-8859-1")), data);
        }
    }

    static final Charset GBK = Charset.forName("GBK");

    @Test
    void getCertInfoForwardsInOrderAndPrintsAGbkTraceLineOnFailure() {
        byte[] cert = {0x30, (byte) 0x82};
        int[] values = {11, -12};
        byte[] out = new byte[3];
        StandIn.setLength(1, cert.length);
        StandIn.setLength(3, 1);
        StandIn.setLength(4, values.length);
        StandIn.setLength(5, out.length);
        StandIn.setOutput(5, bytes("A1B2C3"));
        StandIn.setOutputInts(4, new int[] {40, 41});
        StandIn.setOutputInts(3, new int[] {-1});   // the local value: written, never seen
        StandIn.setResult("GetCertInfo", 5);

        StandIn.beginCapture();
        int r = k.GetCertInfo(9, cert, 3, values, out);
        byte[] printed = StandIn.endCapture();

        assertEquals(5, r);
        assertEquals("GetCertInfo i:9 b:3082 i:3 n:0 n:11,-12 b:000000\n", StandIn.takeLog());
        assertArrayEquals("GetCertInfo()--\u53d6\u7528\u6237\u8bc1\u4e66\u7b2c3\u9879\u5931\u8d25(5)\n"
                              .getBytes(GBK), printed);
        assertArrayEquals(bytes("A1B2C3"), out);
        assertArrayEquals(new int[] {40, 41}, values);
        assertArrayEquals(new byte[] {0x30, (byte) 0x82}, cert);
    }

    @Test
    void getCertInfoPrintsNothingOnSuccessAndAnyFailureCodeOtherwise() {
        StandIn.beginCapture();
        int ok = k.GetCertInfo(0, null, 1, null, null);
        byte[] silent = StandIn.endCapture();
        StandIn.setResult("GetCertInfo", -7);
        StandIn.beginCapture();
        int failed = k.GetCertInfo(0, null, 12, null, null);
        byte[] printed = StandIn.endCapture();

        assertEquals(0, ok);
        assertEquals(0, silent.length);
        assertEquals(-7, failed);
        assertEquals("GetCertInfo i:0 b:null i:1 n: n:null b:null\n"
                         + "GetCertInfo i:0 b:null i:12 n: n:null b:null\n", StandIn.takeLog());
        assertArrayEquals(("GetCertInfo()--\u53d6\u7528\u6237\u8bc1\u4e66\u7b2c12\u9879\u5931"
                           + "\u8d25(-7)\n").getBytes(GBK), printed);
    }
}
