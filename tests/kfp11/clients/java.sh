#!/usr/bin/env bash
# Java's SunPKCS11 provider over the module: keytool lists the token's key entry and jarsigner
# signs a jar with it; jarsigner -verify, with only the JDK's own providers, checks the jar.
# Then triple DES and RC4 session keys of the token, checked by SunJCE.
. "$(dirname "$0")/common.sh"

init_token
gen_pair 01
self_signed 01 "Java Test"

# Session keys made through the provider stay readable, so that SunJCE can check their use.
cat > sunpkcs11.cfg <<CFG
name = kfp11
library = $MODULE
slotListIndex = 0
attributes(generate, CKO_SECRET_KEY, *) = {
  CKA_SENSITIVE = false
  CKA_EXTRACTABLE = true
}
CFG
store=(-keystore NONE -storetype PKCS11 -addprovider SunPKCS11 -providerArg "$work/sunpkcs11.cfg")

mod keytool -list "${store[@]}" -storepass "$PIN" > list.txt 2>&1 || { cat list.txt; fail "keytool -list"; }
alias=$(awk -F', ' '$2 == "PrivateKeyEntry" {print $1; exit}' list.txt)
[ -n "$alias" ] || { cat list.txt; fail "keytool lists no private key entry"; }
mod keytool -exportcert "${store[@]}" -storepass "$PIN" -alias "$alias" -file java-cert.der \
  >/dev/null 2>&1 ||
  fail "keytool -exportcert"
cmp -s java-cert.der cert01.der || fail "keytool pairs the key with another certificate"
check "keytool -list: private key entry '$alias' with the certificate openssl made"

mkdir content
printf 'class files would live here\n' > content/readme.txt
jar --create --file plain.jar -C content .
mod jarsigner "${store[@]}" -storepass "$PIN" -signedjar signed.jar plain.jar "$alias" > sign.log 2>&1 ||
  { cat sign.log; fail "jarsigner through SunPKCS11"; }
jarsigner -verify -verbose -certs signed.jar > verify.log 2>&1 || { cat verify.log; fail "jarsigner -verify"; }
grep -q "^jar verified" verify.log || { cat verify.log; fail "jarsigner -verify did not verify"; }
grep -q "CN=Java Test" verify.log || fail "the jar is not signed by the token's certificate"
check "jarsigner signs through SunPKCS11; jarsigner -verify with the JDK's providers verifies it"

# The signature block is also a CMS message that openssl checks against the certificate.
mkdir unpacked && (cd unpacked && jar --extract --file ../signed.jar)
openssl cms -verify -binary -inform DER -in unpacked/META-INF/*.RSA -content unpacked/META-INF/*.SF -CAfile cert01.pem \
  -purpose any -out /dev/null 2>cms.log || { cat cms.log; fail "openssl rejects the jar's signature block"; }
check "openssl cms verifies the jar's signature block over its signature file"

mod java "$here/SessionCiphers.java" "$work/sunpkcs11.cfg" "$PIN" > ciphers.log 2>&1 ||
  { cat ciphers.log; fail "session ciphers through SunPKCS11"; }
cat ciphers.log
