#!/usr/bin/env bash
# NSS over the module: modutil registers it in a fresh database, certutil lists the token's
# certificate and keys, cmsutil signs with the token's key; openssl checks the signed message.
. "$(dirname "$0")/common.sh"

init_token
gen_pair 01
self_signed 01 "NSS Test"

db=sql:$work/nssdb
mkdir nssdb
mod certutil -N -d "$db" --empty-password
mod modutil -dbdir "$db" -add kfp11 -libfile "$MODULE" -force > add.log 2>&1 || { cat add.log; fail "modutil -add"; }
mod modutil -dbdir "$db" -list kfp11 > list.txt 2>&1 || { cat list.txt; fail "modutil -list"; }
grep -q "Token Name: Client test" list.txt || { cat list.txt; fail "modutil does not show the token"; }
check "modutil -add registers the module; -list shows its token"

printf '%s\n' "$PIN" > pinfile
mod certutil -L -d "$db" -h "Client test" -f pinfile > certs.txt 2>&1 || { cat certs.txt; fail "certutil -L"; }
# The listing's first column after its two header lines: the certificate's label.
label=$(awk -F'  +' 'NR > 4 && NF > 1 {print $1; exit}' certs.txt)
[ -n "$label" ] || { cat certs.txt; fail "certutil -L shows no certificate of the token"; }
nick="Client test:${label#Client test:}"
mod certutil -L -d "$db" -h "Client test" -n "$nick" -a -f pinfile > nss-cert.pem 2>/dev/null
cmp -s <(openssl x509 -in nss-cert.pem -outform DER) cert01.der || fail "NSS reads another certificate"
check "certutil -L lists the token's certificate as '$nick', the bytes openssl made"

mod certutil -K -d "$db" -h "Client test" -f pinfile > keys.txt 2>&1 || { cat keys.txt; fail "certutil -K"; }
grep -q "rsa" keys.txt || { cat keys.txt; fail "certutil -K lists no RSA key"; }
grep -q "NSS Test" keys.txt || { cat keys.txt; fail "certutil -K does not pair the key with its certificate"; }
check "certutil -K lists the token's private key, paired with its certificate"

# cmsutil signs only with a certificate of a trusted issuer: the self-signed one is trusted in
# the database (the token holds no trust objects).
mod certutil -A -d "$db" -n "NSS Test issuer" -t "C,C,C" -i cert01.pem
printf 'a message signed by NSS with the token key\n' > message
mod cmsutil -S -d "$db" -f pinfile -N "$nick" -H SHA256 -i message -o signed.p7 > cms.log 2>&1 ||
  { cat cms.log; fail "cmsutil -S"; }
openssl cms -verify -inform DER -in signed.p7 -CAfile cert01.pem -out content >/dev/null 2>cmsverify.log ||
  { cat cmsverify.log; fail "openssl cms rejects the message NSS signed"; }
cmp -s message content || fail "the signed content differs"
check "cmsutil -S with the token's key: openssl cms -verify accepts it"
