package kel.crypt;

/**
 * Java face of the host crypto API library. Every method is native and lives in the library
 * {@code keljni}, loaded with this class.
 *
 * <p>The {@code Crypt_*}, {@code HexStringToByteArray}, {@code StringToByteArray},
 * {@code MemCmp} and {@code MemMove} methods forward their arguments in order to the function of
 * the same name in {@code cspcore} ({@code Crypt_GetCertInfo2} to {@code Cert_GetCertInfo2},
 * {@code Crypt_DecryptData} without its fourth parameter) and return its result unchanged
 * ({@code MemMove} returns 0). Arrays are lent to that function for the call and copied back
 * afterwards, whether it wrote them or not; strings reach it as modified UTF-8; a null array or
 * string reaches it as a null pointer. No length is checked against an array's size: the
 * callee trusts the lengths it is given.
 *
 * <p>The time, hex and string methods and {@code GetCertInfo} do their work in {@code keljni};
 * they never read past the end of an array.
 */
public class KelJcrypt {
    static {
        System.loadLibrary("keljni");
    }

    public native int Crypt_OpenDevice(int[] a, byte[] b, String c, int d, int e);
    public native int Crypt_CloseDevice(int a);
    public native int Crypt_GetErrorMsg(int a, byte[] b, int c);
    public native int Crypt_GetErrorMsg2(int a, byte[] b, int c);
    public native int Crypt_WriteCert(int a, int b, byte[] c, int d);
    public native int Crypt_ReadCert(int a, int b, byte[] c, int[] d);
    public native int Crypt_ReadPublicKey(int a, int b, byte[] c, int[] d);
    public native int Crypt_GenRandom(int a, int b, byte[] c);
    public native int Crypt_Encrypt(int a, byte[] b, int c, int d, byte[] e, int[] f, byte[] g,
                                    int h);
    public native int Crypt_Decrypt(int a, byte[] b, int c, int d, byte[] e, int[] f, byte[] g,
                                    int h);
    public native int Crypt_PublicEncrypt(int a, byte[] b, int c, int d, byte[] e, int[] f,
                                          byte[] g, int h);
    public native int Crypt_PrivateDecrypt(int a, byte[] b, int c, int d, byte[] e, int[] f);
    public native int Crypt_Login(int a, String b);
    public native int Crypt_SignHash(int a, byte[] b, int c, int d, int e, byte[] f, int[] g);
    public native int Crypt_Sign(int a, byte[] b, int c, int d, int e, byte[] f, int[] g);
    public native int Crypt_VerifySign(int a, byte[] b, int c, int d, int e, byte[] f, int g,
                                       byte[] h, int i);
    public native int Crypt_VerifySignFile(int a, String b, int c, int d, byte[] e, int f, byte[] g,
                                           int h);
    public native int Crypt_Hash(int a, byte[] b, int c, int d, byte[] e, int[] f);
    public native int Crypt_HashFile(int a, String b, int c, byte[] d, int[] e);
    public native int Crypt_ClientHello(int a, int b, byte[] c, int[] d);
    public native int Crypt_ServerHello(int a, byte[] b, int c, byte[] d, int[] e, byte[] f,
                                        int[] g);
    public native int Crypt_ClientAuth(int a, byte[] b, int c, byte[] d, int[] e);
    public native int Crypt_ServerAuth(int a, byte[] b, int c, byte[] d, int e, byte[] f, int[] g,
                                       byte[] h, int[] i);
    public native int Crypt_SignData(int a, byte[] b, int c, int d, byte[] e, int f, byte[] g,
                                     int[] h);
    public native int Crypt_VerifySignedData(int a, byte[] b, int c, int d, byte[] e, int f,
                                             byte[] g, int h);
    public native int Crypt_EncryptData(int a, byte[] b, int c, int d, byte[] e, int[] f, byte[] g,
                                        int h);
    public native int Crypt_DecryptData(int a, byte[] b, int c, int d, byte[] e, int[] f, byte[] g,
                                        int h);
    public native int Crypt_EnvelopData(int a, byte[] b, int c, int d, byte[] e, int f, int g,
                                        byte[] h, int i, byte[] j, int[] k);
    public native int Crypt_VerifyEnvelopedData(int a, byte[] b, int c, byte[] d, int e, byte[] f,
                                                int g, byte[] h, int[] i);
    public native int Crypt_AlgNameToAlgId(String a, int[] b);
    public native int Crypt_AlgIdToAlgName(int a, byte[] b);
    public native int Crypt_SignAlgIdToHashAlgId(int a, int[] b);
    public native int HexStringToByteArray(String a, byte[] b, int c);
    public native int StringToByteArray(String a, byte[] b, int c);
    public native int Crypt_BinaryToString(byte[] a, int b, int c, byte[] d, int[] e);
    public native int Crypt_StringToBinary(String a, int b, int c, byte[] d, int[] e);
    public native int MemCmp(byte[] a, byte[] b, int c);
    public native int MemMove(byte[] a, byte[] b, int c);
    public native int Crypt_GetStringType(String a);
    public native int Crypt_CheckUsbKey(String a);
    public native int Crypt_MapErrCapiToZt(int a);
    public native int Crypt_SignWithHeader(int a, byte[] b, int c, int d, int e, byte[] f, int[] g);
    public native int Crypt_GetCertStatus(int a, byte[] b, int c, int d, int[] e);
    public native int Crypt_FindUserCert(int a, byte[] b, int c, int d, byte[] e, int[] f);
    public native int Crypt_GetCertInfo2(byte[] a, int b, int c, int[] d, byte[] e, int[] f);

    /** Calls nothing: leaves both arrays as they are and returns 0. */
    public native int Crypt_GetHashAlgId(byte[] a, int b, int[] c);

    /**
     * Parses "YYYYMMDD hh:mm:ss" into the 7-byte date-time (year little-endian, month, day,
     * hour, minute, second). Clears all of {@code out} first; returns 7, or 0 when {@code out}
     * is shorter than 7 bytes. Fields are not range-checked; a missing field is 0.
     */
    public native int Time_StrToByte(String text, byte[] out);

    /** Formats a 7-byte date-time as "YYYYMMDD hh:mm:ss"; null when {@code in} is shorter. */
    public native String Time_ByteToStr(byte[] in);

    /** Upper-case hex of the first {@code len} bytes of {@code data}, clipped to the array. */
    public native String ByteToHexString(byte[] data, int len);

    /** The string of {@code data} up to its first zero byte (or its end); null for null. */
    public native String toString(byte[] data, int unused);

    /**
     * The string of {@code data} from {@code offset} up to the next zero byte (or the end);
     * null for a null array or an offset outside 0 .. data.length.
     */
    public native String toString2(byte[] data, int offset, int unused);

    /**
     * Reads one certificate item through {@code x5info}'s {@code GetCertInfo} and returns its
     * result; a non-zero result also prints a trace line (GBK) to standard output.
     */
    public native int GetCertInfo(int selector, byte[] certificate, int item, int[] values,
                                  byte[] out);
}
