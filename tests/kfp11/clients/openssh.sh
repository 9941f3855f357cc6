#!/usr/bin/env bash
# OpenSSH over the module: ssh-keygen -D reads the token's public keys, ssh-agent signs with
# the token's key after ssh-add -s (the PIN comes from an askpass program), and OpenSSH's own
# verifier checks the signatures.
. "$(dirname "$0")/common.sh"

init_token
gen_pair 01
gen_pair 02

mod ssh-keygen -D "$MODULE" > token.pub 2>keygen.log || { cat keygen.log; fail "ssh-keygen -D"; }
for id in 01 02; do
  ssh-keygen -i -m PKCS8 -f "pub$id.pem" > "openssl$id.pub"
  grep -qF "$(cut -d' ' -f1,2 "openssl$id.pub")" token.pub || fail "ssh-keygen -D lacks public key $id"
done
[ "$(wc -l < token.pub)" = 2 ] || fail "ssh-keygen -D: two keys expected"
check "ssh-keygen -D lists the token's two public keys, the ones openssl reads"

# The agent loads only providers under its allow-list; the module's folder is allowed.
printf '#!/bin/sh\necho "%s"\n' "$PIN" > askpass && chmod 700 askpass
eval "$(mod ssh-agent -s -a "$work/agent.sock" -P "$(dirname "$(readlink -f "$MODULE")")/*")" >/dev/null
trap 'kill "$SSH_AGENT_PID" 2>/dev/null; cleanup' EXIT
SSH_ASKPASS=$work/askpass SSH_ASKPASS_REQUIRE=force \
  ssh-add -s "$(readlink -f "$MODULE")" < /dev/null > add.log 2>&1 || { cat add.log; fail "ssh-add -s"; }
ssh-add -L > agent.pub
for id in 01 02; do
  grep -qF "$(cut -d' ' -f1,2 "openssl$id.pub")" agent.pub || fail "the agent lacks key $id"
done
check "ssh-add -s with the PIN from SSH_ASKPASS: the agent holds both token keys"

cut -d' ' -f1,2 openssl01.pub > signer.pub
printf 'a message signed by the agent with the token key\n' > message
ssh-keygen -Y sign -f signer.pub -n file message > sign.log 2>&1 || { cat sign.log; fail "ssh-keygen -Y sign"; }
printf 'token@test %s\n' "$(cat signer.pub)" > allowed_signers
ssh-keygen -Y verify -f allowed_signers -I token@test -n file -s message.sig < message > verify.log 2>&1 ||
  { cat verify.log; fail "ssh-keygen -Y verify rejects the agent's signature"; }
printf 'tampered\n' >> message
if ssh-keygen -Y verify -f allowed_signers -I token@test -n file -s message.sig < message >/dev/null 2>&1; then
  fail "ssh-keygen -Y verify accepts the signature over changed data"
fi
check "ssh-keygen -Y sign through the agent: ssh-keygen -Y verify accepts it, and refuses changed data"

cut -d' ' -f1,2 openssl02.pub > key2.pub
ssh-add -T key2.pub > test.log 2>&1 || { cat test.log; fail "ssh-add -T"; }
check "ssh-add -T: the agent's signature with key 02 verifies"
