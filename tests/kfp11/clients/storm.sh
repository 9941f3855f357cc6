#!/usr/bin/env bash
# Many processes on one key file at once: signers (a wrong PIN mixed in), wrong-PIN logins,
# two certificate writers and a key generator. Each process checks every code it gets; then
# openssl verifies every signature, and the token must hold what the writers last stored.
. "$(dirname "$0")/common.sh"
STORM=${KFP11_STORM:?path of the storm program}
SIGNERS=10 SIGNATURES=12 WRONG=4 CERTS=6

init_token
gen_pair 01
gen_pair 02
for n in $(seq 1 "$CERTS"); do
  for id in 2 3; do
    openssl req -new -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj "/CN=storm $id.$n" \
      -outform DER -out "c$id-$n.der" 2>/dev/null
  done
done

mkdir sigs
pids=()
for i in $(seq 1 "$SIGNERS"); do
  "$STORM" "$MODULE" sign "$SIGNATURES" "$PIN" "$WRONG_PIN" sigs "s$i" & pids+=($!)
done
for i in $(seq 1 "$WRONG"); do "$STORM" "$MODULE" wrong 10 "$WRONG_PIN" & pids+=($!); done
for id in 2 3; do
  "$STORM" "$MODULE" cert "$PIN" "$id" $(for n in $(seq 1 "$CERTS"); do echo "c$id-$n.der"; done) \
    > "stored$id.txt" & pids+=($!)
done
"$STORM" "$MODULE" genkey 3 "$PIN" modulus02 & pids+=($!)
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done
[ "$failed" = 0 ] || fail "$failed of ${#pids[@]} processes got a wrong code"
check "${#pids[@]} processes at once: every call gave its proper code"

count=0
for msg in sigs/*.msg; do
  openssl dgst -sha1 -verify pub01.pem -signature "${msg%.msg}.sig" "$msg" >/dev/null ||
    fail "openssl rejects $msg's signature"
  count=$((count + 1))
done
[ "$count" = $((SIGNERS * SIGNATURES)) ] || fail "$count signatures, expected $((SIGNERS * SIGNATURES))"
check "openssl verifies all $count signatures with the public key read before the storm"

for id in 2 3; do
  last=$(tail -n 1 "stored$id.txt" | cut -d' ' -f2)
  [ "$last" = "c$id-$CERTS.der" ] || fail "writer $id acknowledged ${last:-nothing} last"
  p11 --read-object --type cert --id "0$id" -o "final$id.der" >/dev/null
  cmp -s "$last" "final$id.der" || fail "certificate 0$id is not the last one stored"
done
p11 --read-object --type pubkey --id 02 -o final02.der >/dev/null
final=$(openssl rsa -pubin -inform DER -in final02.der -noout -modulus | cut -d= -f2)
generated=$(xxd -p modulus02 | tr -d '\n')
[ "${final,,}" = "${generated,,}" ] ||
  fail "public key 02 is not the last one generated: $final, not $generated"
p11 --read-object --type pubkey --id 01 -o final01.der >/dev/null
cmp -s pub01.der final01.der || fail "public key 01 changed"
check "afterwards the token holds the last certificates stored, the last key pair 02 and key pair 01"
