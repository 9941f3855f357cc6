// Session keys through SunPKCS11: triple DES and RC4 keys made by the token, data enciphered by
// the token, and the JDK's own SunJCE provider deciphering it with the key's bytes.
// Usage: java SessionCiphers.java SUNPKCS11_CONFIG PIN
import java.security.KeyStore;
import java.security.Provider;
import java.security.SecureRandom;
import java.security.Security;
import java.util.Arrays;
import javax.crypto.Cipher;
import javax.crypto.KeyGenerator;
import javax.crypto.SecretKey;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;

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
        Cipher enc = Cipher.getInstance(transform, token);
        byte[] iv = new byte[ivLen];
        new SecureRandom().nextBytes(iv);
        if (ivLen > 0) enc.init(Cipher.ENCRYPT_MODE, key, new IvParameterSpec(iv));
        else enc.init(Cipher.ENCRYPT_MODE, key);
        byte[] sealed = enc.doFinal(data);

        Cipher dec = Cipher.getInstance(transform, "SunJCE");
        SecretKeySpec own = new SecretKeySpec(raw, keyAlg);
        if (ivLen > 0) dec.init(Cipher.DECRYPT_MODE, own, new IvParameterSpec(iv));
        else dec.init(Cipher.DECRYPT_MODE, own);
        check(Arrays.equals(dec.doFinal(sealed), data),
              transform + ": SunJCE deciphers what the token enciphered");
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
