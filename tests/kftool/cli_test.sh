#!/usr/bin/env bash
# kftool as a user meets it: each row runs one command line and checks its exit code, its
# output and the files it leaves. Usage: cli_test.sh KFTOOL [big]  ("big": the 4 GiB cases too)
set -uo pipefail
kftool=${1:?kftool}
big=${2:-}
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"
failures=0

# run EXIT ARGS...: runs kftool, keeps stdout/stderr in $out/$err and checks the exit code.
run() {
  local want=$1
  shift
  "$kftool" "$@" >out.txt 2>err.txt
  local got=$?
  out=$(cat out.txt)
  err=$(cat err.txt)
  if [ "$got" != "$want" ]; then
    echo "FAIL: kftool $* exited $got, expected $want"
    echo "  stdout: $out"
    echo "  stderr: $err"
    failures=$((failures + 1))
    return 1
  fi
  return 0
}
# expect WHAT PATTERN: the last run's stdout ("out") or stderr ("err") matches PATTERN.
expect() {
  local text
  if [ "$1" = out ]; then text=$out; else text=$err; fi
  if ! grep -qE -- "$2" <<<"$text"; then
    echo "FAIL: $1 of the last run lacks /$2/: $text"
    failures=$((failures + 1))
  fi
}
check() {
  if ! eval "$2"; then
    echo "FAIL: $1"
    failures=$((failures + 1))
  fi
}

# flip FILE OFFSET: inverts the byte at OFFSET. Writing a fixed value instead would leave the
# file as it was whenever random content already held that value there (1 in 256).
flip() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\x$(printf %02x $((byte ^ 0xff)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

printf '24681357\n' > initial.pin
printf 'cli test PIN\n' > test.pin
printf 'data to sign\n' > data.txt

# --- usage: help on stdout with exit 0, unknown options are errors, --opt=value works
run 0 --help && expect out 'create'
run 0 --version && expect out '^kftool [0-9]+\.[0-9]+'
run 0 sign --help && expect out 'default: sha1' && expect out '--pin-fd'
run 2 random 4 --out --help && expect err 'unknown option --out'
run 2 sign x.key data.txt sig --alg --help && expect err '--alg needs a value'
run 2 info x.key --bogus && expect err 'unknown option --bogus'
run 2 nosuchcommand
run 6 info missing.key && expect err 'no such key file'

# --- create: never over an existing file without --force, never over a read-only one
run 5 create nofolder/t.key && expect err 'folder nofolder does not exist'
run 0 create t.key && expect out 'KFPROV_INITIAL_PIN'
run 0 passwd t.key --pin-file=initial.pin --new-pin-file test.pin
run 0 genkey t.key --index 1 --pin-file test.pin --out-public pub1.der --out-private priv1.pem
before=$(md5sum < t.key)
run 7 create t.key && expect err 'exists'
check "create replaced an existing key file" '[ "$(md5sum < t.key)" = "$before" ]'
run 0 login t.key --pin-file test.pin
cp t.key ro.key && chmod 0444 ro.key
run 7 create ro.key --force && expect err 'read-only'
run 5 genkey ro.key --index 2 --pin-file test.pin --force && expect err 'read-only'
check "a read-only key file was replaced" '[ "$(md5sum < ro.key)" = "$before" ]'

# --- genkey: a key pair is replaced only with --force; the private key file is 0600 and new
run 7 genkey t.key --index 1 --pin-file test.pin && expect err 'exists.*--force'
check "the private key is readable by others" '[ "$(stat -c %a priv1.pem)" = 600 ]'
run 7 genkey t.key --index 1 --pin-file test.pin --force --out-private priv1.pem && expect err 'exists'
run 7 genkey t.key --index 2 --bits 512 --pin-file test.pin && expect err '1024'
run 7 genkey t.key --index 2 --bits 1000 --pin-file test.pin
run 0 genkey t.key --index 2 --pin-file test.pin --out-public pub2.der && expect out '\(1024 bits\)'
openssl rsa -in priv1.pem -check -noout >/dev/null 2>&1 || { echo "FAIL: openssl rejects priv1.pem"; failures=$((failures + 1)); }
openssl rsa -pubin -inform DER -RSAPublicKey_in -in pub1.der -out pub1.pem 2>/dev/null

# --- mkcert: validity the certificate can carry; the subject as given
run 7 mkcert t.key --days 8700 --pin-file test.pin && expect err '2049'
run 7 mkcert t.key --days -5 --pin-file test.pin && expect err 'end after it begins'
run 7 mkcert t.key --days 0 --pin-file test.pin
run 0 mkcert t.key --pin-file test.pin --subject "/C=DE/O=Example Org/CN=Subject Test" --days 30 --out c.der
subject=$(openssl x509 -inform DER -in c.der -noout -subject -nameopt compat)
for part in /C=DE /O=Example.Org /CN=Subject.Test; do
  check "openssl reads another subject: $subject" 'grep -q "$part" <<<"$subject"'
done
check "openssl finds the certificate expired" 'openssl x509 -inform DER -in c.der -noout -checkend 86400 >/dev/null'
run 0 mkcert t.key --pin-file test.pin --out c.pem --pem && expect out 'defaults used: C=CN'
run 2 mkcert t.key --subject "C=DE" --pin-file test.pin

# --- encrypt: at most k - 11 bytes, with the reason
head -c 117 /dev/urandom > in117
head -c 118 /dev/urandom > in118
run 0 encrypt t.key in117 e117 --key pair1
check "openssl cannot decrypt 117 bytes" 'openssl pkeyutl -decrypt -inkey priv1.pem -in e117 2>/dev/null | cmp -s - in117'
run 7 encrypt t.key in118 e118 --key pair1 && expect err 'at most 117'
run 7 encrypt t.key in118 e118 --key pubkey:pub1.der && expect err 'at most 117'
check "a refused encryption left output" '[ ! -e e118 ]'

# --- putcert: only one certificate, never a key or a bundle
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out p8.pem 2>/dev/null
openssl x509 -in c.pem -outform DER -out c1.der
cat c.pem c.pem > bundle.pem
cat c1.der c1.der > bundle.der
for bad in p8.pem bundle.pem bundle.der data.txt; do
  run 7 putcert t.key "$bad" --slot 3 --pin-file test.pin && expect err "$bad"
done
run 6 putcert t.key nothere.pem --slot 3 --pin-file test.pin
run 0 putcert t.key c.pem --slot 3 --pin-file test.pin
run 0 getcert t.key --slot 3 --out back.der
check "getcert gives back another certificate" 'cmp -s back.der c1.der'

# --- sign/verify/hash: files in pieces; openssl agrees
run 0 sign t.key data.txt data.sig --pin-file test.pin
check "openssl rejects the signature" 'openssl dgst -sha1 -verify pub1.pem -signature data.sig data.txt >/dev/null'
run 0 verify t.key data.txt data.sig --key cert:c.pem
head -c 20 /dev/urandom > twenty.bin
run 0 sign t.key twenty.bin twenty.sig --pin-file test.pin
run 0 verify t.key twenty.bin twenty.sig
printf 'x' >> data.txt
run 7 verify t.key data.txt data.sig
head -c 3000000 /dev/urandom > medium.bin
for alg in md5 sha1; do
  run 0 hash $alg medium.bin
  check "hash $alg differs from openssl" "[ \"\${out%% *}\" = \"\$(openssl dgst -$alg -r medium.bin | cut -d' ' -f1)\" ]"
done

# --- seal/open: any size, damage refused, nothing written
for cipher in rc4 3des idea; do
  run 0 seal t.key medium.bin "m.$cipher" --cipher $cipher --key pubkey:pub2.der
  run 0 open t.key "m.$cipher" "m.$cipher.out" --index 2 --pin-file test.pin
  check "$cipher: opened data differs" "cmp -s medium.bin m.$cipher.out"
done
: > empty.bin
run 0 seal t.key empty.bin e.sealed --cipher idea --key pair2
run 0 open t.key e.sealed e.out --index 2 --pin-file test.pin
check "an empty file opened to something" '[ -e e.out ] && [ ! -s e.out ]'
size=$(stat -c %s m.3des)
for at in 30 200 $((size / 2)) $((size - 5)); do
  cp m.3des flipped
  flip flipped $at
  rm -f flipped.out
  run 4 open t.key flipped flipped.out --index 2 --pin-file test.pin && expect err 'damaged'
  check "damage at $at left output" '[ ! -e flipped.out ]'
done
head -c $((size - 100)) m.3des > truncated
run 4 open t.key truncated truncated.out --index 2 --pin-file test.pin
check "a truncated file left output" '[ ! -e truncated.out ]'
run 4 open t.key m.3des wrongkey.out --index 1 --pin-file test.pin
check "the wrong key left output" '[ ! -e wrongkey.out ]'

# A file of the older format (no check), made by openssl: it opens, with a warning.
openssl rsa -pubin -inform DER -RSAPublicKey_in -in pub2.der -out pub2.pem 2>/dev/null
head -c 24 /dev/urandom > v1.key
openssl pkeyutl -encrypt -pubin -inkey pub2.pem -in v1.key -out v1.wrapped
{ printf 'KFSEAL1\0\x33\x01\0\0\x80\0\0\0'; cat v1.wrapped
  openssl enc -des-ede3-cbc -K "$(od -An -tx1 v1.key | tr -d ' \n')" -iv 0000000000000000 -in medium.bin
} > v1.sealed
run 0 open t.key v1.sealed v1.out --index 2 --pin-file test.pin && expect err 'no integrity check'
check "the old format opened to other data" 'cmp -s medium.bin v1.out'

# --- PINs: from a descriptor and standard input; the 16 bytes that count
run 0 login t.key --pin-fd 3 3<test.pin
"$kftool" login t.key --pin-file - < test.pin >/dev/null 2>&1 || { echo "FAIL: PIN from stdin"; failures=$((failures + 1)); }
run 2 login t.key --pin-file nothere.pin && expect err 'nothere.pin'
run 3 login t.key --pin-file initial.pin
printf '12345678901234567\n' > long.pin
run 7 passwd t.key --pin-file test.pin --new-pin-file long.pin && expect err '16'
: > empty.pin
run 7 passwd t.key --pin-file test.pin --new-pin-file empty.pin && expect err 'empty'

# --- info: damage found without the PIN
run 0 info t.key && expect out 'intact'
run 0 info t.key --login --pin-file test.pin && expect out 'unlocked +private keys 1 and 2'
cp t.key damaged.key
flip damaged.key 3000
run 4 info damaged.key && expect out 'damaged'

# --- certinfo, dump: say what is wrong with a file; names for what the provider does not know
run 6 dump nothere.der && expect err 'no such file'
run 7 dump data.txt && expect err 'neither DER nor PEM'
run 7 certinfo data.txt && expect err 'neither DER nor PEM'
printf '\x30\x03\x02\x01\x05' > int.der
run 7 certinfo int.der && expect err 'does not decode'
run 6 verify t.key data.txt data.sig --key cert:nothere.pem && expect err 'no such file'
run 7 verify t.key data.txt data.sig --key cert:data.txt && expect err 'not DER'
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -subj /CN=ec -days 2 -nodes \
  -keyout ec.key -out ec.pem 2>/dev/null
run 0 certinfo ec.pem && expect out 'exponent +\(not RSA'
openssl req -x509 -newkey ed25519 -subj /CN=ed -days 2 -nodes -keyout ed.key -out ed.pem 2>/dev/null
run 0 certinfo ed.pem && expect out 'unknown algorithm 1\.3\.101\.112'
for cmd in "info t.key" "pubkey t.key" "certinfo c.pem"; do
  run 0 $cmd --json
  check "$cmd --json is not JSON" 'python3 -m json.tool out.txt >/dev/null'
done

# --- Ctrl-C at the PIN prompt leaves the terminal as it was
if python3 -c 'import pty' 2>/dev/null; then
  python3 - "$kftool" <<'PYTEST' || { echo "FAIL: Ctrl-C at the PIN prompt left the echo off"; failures=$((failures + 1)); }
import os, pty, sys, termios, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "login", "t.key"])
out = b""
deadline = time.time() + 20
while b"PIN:" not in out and time.time() < deadline:
    out += os.read(fd, 100)
time.sleep(0.2)
os.write(fd, b"\x03")
os.waitpid(pid, 0)
sys.exit(0 if termios.tcgetattr(fd)[3] & termios.ECHO else 1)
PYTEST
fi

# --- files larger than 4 GiB go through whole, in bounded memory
if [ "$big" = big ]; then
  truncate -s $((4 * 1024 * 1024 * 1024 + 16)) big.bin
  printf 'tail' | dd of=big.bin bs=1 seek=$((4 * 1024 * 1024 * 1024)) conv=notrunc status=none
  /usr/bin/time -f %M -o rss.txt "$kftool" sign t.key big.bin big.sig --alg md5 --pin-file test.pin \
    || { echo "FAIL: sign of 4 GiB + 16"; failures=$((failures + 1)); }
  check "sign of 4 GiB + 16 used more than 64 MiB ($(cat rss.txt) KiB)" '[ "$(cat rss.txt)" -lt 65536 ]'
  check "openssl rejects the signature of 4 GiB + 16" \
    'openssl dgst -md5 -verify pub1.pem -signature big.sig big.bin >/dev/null'
  head -c 16 big.bin > first16
  check "the signature covers only the first bytes" \
    '! openssl dgst -md5 -verify pub1.pem -signature big.sig first16 >/dev/null 2>&1'
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all kftool cases passed"
