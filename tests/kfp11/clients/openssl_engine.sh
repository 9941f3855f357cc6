#!/usr/bin/env bash
# OpenSSL through its pkcs11 engine over the module: a self-signed certificate made with the
# token's key and stored on the token, signatures and decryption through the engine. openssl
# without the engine checks each result.
. "$(dirname "$0")/common.sh"

init_token
gen_pair 01
self_signed 01 "Engine Test"
openssl verify -CAfile cert01.pem cert01.pem >/dev/null || fail "openssl rejects the engine's certificate"
cmp -s <(openssl x509 -in cert01.pem -noout -pubkey) pub01.pem ||
  fail "the certificate does not carry key pair 01"
p11 --read-object --type cert --id 01 -o stored.der >/dev/null
cmp -s cert01.der stored.der || fail "the stored certificate differs from the one openssl made"
check "openssl req -x509 through the engine: verified, carries key 01, stored and read back"

cnf=$(engine_conf)
key="pkcs11:id=%01;type=private;pin-value=$PIN"
engine() {
  local cmd=$1; shift
  mod env OPENSSL_CONF="$cnf" openssl "$cmd" -engine pkcs11 -keyform engine "$@" 2>>engine.log
}
head -c 5000 /dev/urandom > message
for dgst in sha1 sha256 md5; do
  engine dgst "-$dgst" -sign "$key" -out "sig-$dgst" message || { cat engine.log; fail "engine $dgst sign"; }
  openssl dgst "-$dgst" -verify pub01.pem -signature "sig-$dgst" message >/dev/null ||
    fail "openssl rejects the engine's $dgst signature"
done
check "openssl dgst -sign through the engine (SHA-1, SHA-256, MD5): verified by openssl"

head -c 64 /dev/urandom > secret
openssl pkeyutl -encrypt -pubin -inkey pub01.pem -in secret -out ct
engine pkeyutl -decrypt -inkey "$key" -in ct -out pt || { cat engine.log; fail "engine decrypt"; }
cmp -s secret pt || fail "the engine's decryption differs from what openssl encrypted"
check "openssl pkeyutl -decrypt through the engine recovers what openssl encrypted"

# A certificate request signed by the token, checked by openssl's own request verification.
engine req -new -sha256 -key "$key" -subj "/CN=Request" -out req.pem || { cat engine.log; fail "engine req"; }
openssl req -in req.pem -verify -noout 2>&1 | grep -q "verify OK" || fail "openssl rejects the request"
check "a certificate request signed through the engine: openssl verifies it"
