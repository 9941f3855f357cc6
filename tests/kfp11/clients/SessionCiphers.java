// Session keys through SunPKCS11: triple DES and RC4 keys made by the token; SunJCE, the JDK's
// own provider, deciphers with the key's bytes what the token enciphered, and the reverse.
// Usage: java SessionCiphers.java SUNPKCS11_CONFIG PIN
import java.security.AlgorithmParameters;
import java.security.KeyStore;
import java.security.Provider;
import java.security.SecureRandom;
import java.security.Security;
import java.util.Arrays;
import javax.crypto.Cipher;
import javax.crypto.KeyGenerator;
import javax.crypto.SecretKey;

public class SessionCiphers {
    static void check(boolean ok, String what) {
        if (!ok) throw new AssertionError(what);
        System.out.println("ok: " + what);
    }

    static void roundTrip(Provider token, String keyAlg, int bits, String transform, int ivLen)
            throws Exception {
        KeyGenerator gen = KeyGenerator.getInstance(keyAlg, token);
        gen.init(bits);
        SecretKey key = gen.generateKey();
        byte[] raw = key.getEncoded();
        check(raw != null, keyAlg + " session key made by the token, its value readable");
        byte[] data = new byte[1000];
        new SecureRandom().nextBytes(data);
        byte[] iv = new byte[ivLen];
        new SecureRandom().nextBytes(iv);
        byte[] sealed = crypt(Cipher.getInstance(transform, token), Cipher.ENCRYPT_MODE, key, iv,
                              data);

        SecretKey own = rawKey(raw, keyAlg);
        check(Arrays.equals(crypt(Cipher.getInstance(transform, "SunJCE"), Cipher.DECRYPT_MODE, own,
                                  iv, sealed), data),
              transform + ": SunJCE deciphers what the token enciphered");
        byte[] theirs = crypt(Cipher.getInstance(transform, "SunJCE"), Cipher.ENCRYPT_MODE, own, iv,
                              data);
        check(Arrays.equals(crypt(Cipher.getInstance(transform, token), Cipher.DECRYPT_MODE, key,
                                  iv, theirs), data),
              transform + ": the token deciphers what SunJCE enciphered");
    }

    // rawKey wraps the key's bytes alone, so SunJCE works from the value, not the token's object.
    static SecretKey rawKey(byte[] raw, String alg) {
        return new SecretKey() {
            public String getAlgorithm() { return alg; }
            public String getFormat() { return "RAW"; }
            public byte[] getEncoded() { return raw.clone(); }
        };
    }

    static byte[] crypt(Cipher c, int mode, java.security.Key key, byte[] iv, byte[] in)
            throws Exception {
        if (iv.length > 0) {
            // The IV as block-cipher parameters in their DER form, an OCTET STRING.
            byte[] der = new byte[iv.length + 2];
            der[0] = 0x04;
            der[1] = (byte) iv.length;
            System.arraycopy(iv, 0, der, 2, iv.length);
            AlgorithmParameters params = AlgorithmParameters.getInstance("DESede");
            params.init(der);
            c.init(mode, key, params);
        } else {
            c.init(mode, key);
        }
        return c.doFinal(in);
    }

    public static void main(String[] args) throws Exception {
        Provider token = Security.getProvider("SunPKCS11").configure(args[0]);
        KeyStore store = KeyStore.getInstance("PKCS11", token);
        store.load(null, args[1].toCharArray());
        roundTrip(token, "DESede", 168, "DESede/CBC/NoPadding", 8);
        roundTrip(token, "DESede", 168, "DESede/CBC/PKCS5Padding", 8);
        roundTrip(token, "ARCFOUR", 128, "ARCFOUR", 0);
    }
}
