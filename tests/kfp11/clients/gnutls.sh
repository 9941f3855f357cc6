#!/usr/bin/env bash
# GnuTLS's p11tool and certtool over the module; openssl checks what they make.
. "$(dirname "$0")/common.sh"

init_token
gen_pair 01
export GNUTLS_PIN=$PIN
p11tool() { mod "$(type -P p11tool)" --provider "$MODULE" "$@"; }
certtool() { mod "$(type -P certtool)" --provider "$MODULE" "$@"; }

p11tool --list-tokens > tokens.txt
grep -q "Label: Client test" tokens.txt || { cat tokens.txt; fail "p11tool does not show the token"; }
token=$(awk '/^\tURL: pkcs11:.*token=Client%20test/ {print $2; exit}' tokens.txt)
[ -n "$token" ] || fail "no URL for the token"
p11tool --list-all --login "$token" > all.txt
[ "$(grep -c 'Type: Private key' all.txt)" = 1 ] && [ "$(grep -c 'Type: Public key' all.txt)" = 1 ] ||
  { cat all.txt; fail "p11tool --list-all: one private and one public key expected"; }
grep -q "ID: 01" all.txt || fail "p11tool shows no ID 01"
check "p11tool --list-tokens shows the token; --list-all --login lists key pair 01"

p11tool --test-sign --login "$token;id=%01;type=private" > testsign.txt 2>&1 ||
  { cat testsign.txt; fail "p11tool --test-sign"; }
grep -q "Verifying against public key in the token... ok" testsign.txt ||
  { cat testsign.txt; fail "p11tool --test-sign did not verify"; }
check "p11tool --test-sign: the token's signature verified by GnuTLS with the public key"

cat > template <<TPL
cn = "GnuTLS Test"
serial = 7
expiration_days = 30
signing_key
cert_signing_key
TPL
certtool --generate-self-signed --load-privkey "$token;id=%01;type=private" \
  --template template --outfile cert.pem > certtool.log 2>&1 || { cat certtool.log; fail "certtool"; }
openssl verify -CAfile cert.pem cert.pem >/dev/null || fail "openssl rejects certtool's certificate"
cmp -s <(openssl x509 -in cert.pem -noout -pubkey) pub01.pem || fail "certtool's certificate has another key"
openssl x509 -in cert.pem -noout -subject | grep -q "CN = GnuTLS Test" || fail "certtool's subject"
check "certtool --generate-self-signed with the token's key: openssl verifies it"

openssl x509 -in cert.pem -outform DER -out cert.der
p11tool --login --write --id 01 --label "GnuTLS Test" --load-certificate cert.pem "$token" > write.log 2>&1 ||
  { cat write.log; fail "p11tool --write"; }
p11tool --export "$token;id=%01;type=cert" --outder --outfile exported.der >/dev/null 2>&1 ||
  fail "p11tool --export of the certificate"
cmp -s cert.der exported.der || fail "the certificate p11tool wrote reads back differently"
check "p11tool --write stores the certificate as ID 01 and --export reads the same bytes"
