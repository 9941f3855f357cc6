#!/usr/bin/env bash
# OpenSC's pkcs11-tool over the module: token and PIN set-up, its own self test, key pairs,
# signatures with every RSA mechanism and decryption, each result checked by openssl.
. "$(dirname "$0")/common.sh"

init_token
expect_fail CKR_PIN_INCORRECT p11 --login --pin "$SO_PIN" --list-objects
check "after C_InitPIN the SO PIN no longer logs in as the user"
expect_fail CKR_PIN_INCORRECT p11 --login --pin "$WRONG_PIN" --list-objects
check "a wrong PIN: CKR_PIN_INCORRECT"

gen_pair 01
gen_pair 02
expect_fail CKR_KEY_SIZE_RANGE p11 --login --pin "$PIN" --keypairgen --key-type rsa:2048 --id 02
check "key pairs 01 and 02 generated; 2048 bits refused with CKR_KEY_SIZE_RANGE"

p11 --test --login --pin "$PIN" > selftest.log 2>&1 || { cat selftest.log; fail "pkcs11-tool --test"; }
grep -q "No errors" selftest.log || { cat selftest.log; fail "pkcs11-tool --test found errors"; }
check "pkcs11-tool --test --login: no errors"

p11 --list-objects > public.txt
p11 --login --pin "$PIN" --list-objects > all.txt
[ "$(grep -c '^Public Key Object' public.txt)" = 2 ] || fail "two public keys without login"
grep -q '^Private Key Object' public.txt && fail "private keys listed without login"
[ "$(grep -c '^Private Key Object' all.txt)" = 2 ] || fail "two private keys after login"
for id in 01 02; do grep -q "ID: *$id\$" all.txt || fail "no object with ID $id"; done
check "listing: public keys without login, the private keys only after it"

# The signature mechanisms that hash on the token, each verified by openssl.
head -c 3000 /dev/urandom > message
for row in MD5-RSA-PKCS:md5 SHA1-RSA-PKCS:sha1 SHA256-RSA-PKCS:sha256; do
  mech=${row%%:*} dgst=${row##*:}
  for id in 01 02; do
    p11 --login --pin "$PIN" --sign -m "$mech" --id "$id" -i message -o "sig-$mech-$id" >/dev/null
    openssl dgst "-$dgst" -verify "pub$id.pem" -signature "sig-$mech-$id" message >/dev/null ||
      fail "openssl rejects the $mech signature of key $id"
  done
  check "$mech with keys 01 and 02: openssl verifies"
done
# CKM_RSA_PKCS signs what the host hashed and wrapped in a DigestInfo (RFC 8017 9.2, note 1).
for row in sha1:3021300906052b0e03021a05000414 \
           sha256:3031300d060960864801650304020105000420 \
           sha512:3051300d060960864801650304020305000440; do
  dgst=${row%%:*}
  openssl dgst "-$dgst" -binary message > digest
  { xxd -r -p <<<"${row##*:}"; cat digest; } > "digestinfo-$dgst"
  p11 --login --pin "$PIN" --sign -m RSA-PKCS --id 01 -i "digestinfo-$dgst" -o "sig-raw-$dgst" >/dev/null
  openssl pkeyutl -verify -pubin -inkey pub01.pem -pkeyopt "digest:$dgst" -in digest \
    -sigfile "sig-raw-$dgst" >/dev/null || fail "openssl rejects the CKM_RSA_PKCS signature ($dgst)"
done
check "RSA-PKCS over host-made SHA-1, SHA-256 and SHA-512 DigestInfos: openssl verifies"
# The module's own verification (pkcs11-tool reports the result in its output, not its status).
p11 --verify -m SHA1-RSA-PKCS --id 01 -i message --signature-file sig-SHA1-RSA-PKCS-01 |
  grep -q "Signature is valid" || fail "C_Verify refuses a good signature"
p11 --verify -m SHA1-RSA-PKCS --id 01 -i digestinfo-sha1 --signature-file sig-SHA1-RSA-PKCS-01 |
  grep -q "Invalid signature" || fail "C_Verify accepts a signature over other data"
check "C_Verify: the good signature is valid, the same one over other data is not"

# What openssl encrypts to each public key, the token decrypts.
head -c 100 /dev/urandom > secret
for id in 01 02; do
  openssl pkeyutl -encrypt -pubin -inkey "pub$id.pem" -in secret -out "ct$id"
  p11 --login --pin "$PIN" --decrypt -m RSA-PKCS --id "$id" -i "ct$id" -o "pt$id" >/dev/null
  cmp -s secret "pt$id" || fail "decryption with key $id differs from what openssl encrypted"
done
check "decrypting what openssl pkeyutl encrypted, keys 01 and 02"

# SM3 is the module's vendor mechanism 0x80534D33.
for row in MD5:md5 SHA-1:sha1 SHA256:sha256 0x80534D33:sm3; do
  p11 --hash -m "${row%%:*}" -i message -o hash >/dev/null
  openssl dgst "-${row##*:}" -binary message > expected
  cmp -s hash expected || fail "${row##*:} differs from openssl"
done
check "digests MD5, SHA-1, SHA-256 and SM3 match openssl"

p11 --generate-random 64 -o random >/dev/null
[ "$(stat -c %s random)" = 64 ] || fail "C_GenerateRandom length"
check "C_GenerateRandom: 64 bytes"

# Certificates 01-03 are stored and read back as written; one is destroyed; a key cannot be.
for id in 01 02 03; do
  openssl req -new -x509 -newkey rsa:1024 -nodes -keyout "k$id.pem" -subj "/CN=slot $id" \
    -outform DER -out "c$id.der" 2>/dev/null
  p11 --login --pin "$PIN" --write-object "c$id.der" --type cert --id "$id" >/dev/null
done
for id in 01 02 03; do
  p11 --read-object --type cert --id "$id" -o "r$id.der" >/dev/null
  cmp -s "c$id.der" "r$id.der" || fail "certificate $id read back differs"
done
p11 --login --pin "$PIN" --delete-object --type cert --id 03 >/dev/null
p11 --list-objects --type cert > certs.txt
[ "$(grep -c '^Certificate Object' certs.txt)" = 2 ] || fail "certificate 03 still listed after delete"
# CKR_ACTION_PROHIBITED is newer than the names pkcs11-tool knows: it prints the number.
expect_fail "(0x1b)" p11 --login --pin "$PIN" --delete-object --type privkey --id 01
check "certificates 01-03 written and read back; 03 destroyed; a private key cannot be"

# The module is safe to start again in a forked child and under many threads.
p11 --test-fork --login --pin "$PIN" > fork.log 2>&1 || { cat fork.log; fail "pkcs11-tool --test-fork"; }
check "C_Initialize in a forked child"

# Nothing configured: one slot whose key file C_InitToken makes in the user's data folder; the
# SO PIN it was made with logs in until C_InitPIN moves the PIN.
unset KFP11_CONFIG
p11 --init-token --label "Default" --so-pin "$SO_PIN" >/dev/null
[ -f "$XDG_DATA_HOME/kfprov/token.key" ] || fail "no key file in the user's data folder"
p11 --login --pin "$SO_PIN" --list-objects >/dev/null || fail "the new token does not log in with its SO PIN"
p11 --init-pin --so-pin "$SO_PIN" --pin "$PIN" >/dev/null
p11 --login --pin "$PIN" --list-objects >/dev/null || fail "the PIN set by C_InitPIN does not log in"
expect_fail CKR_PIN_INCORRECT p11 --login --pin "$SO_PIN" --list-objects
p11 -L | grep -q "token label *: Default" || fail "the default slot does not show its label"
check "no settings: C_InitToken makes \$XDG_DATA_HOME/kfprov/token.key; C_InitPIN moves its PIN"
