# Sourced by every client test. Gives the test a home, data and configuration folders and a
# settings file of its own in a temporary folder, so nothing reads or writes the user's files,
# and helpers that run the client programs against the module.
#
# Environment from ctest: KFP11_MODULE (the module), KFP11_PRELOAD (the sanitizer runtime that a
# program not built with it must load before the module; empty in a plain build).
set -euo pipefail

MODULE=${KFP11_MODULE:?path of libkfp11.so.0}
SO_PIN=so-pin-4711
PIN=user-pin-0815
WRONG_PIN=not-the-pin

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kfp11-clients.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
cd "$work"

export HOME=$work/home
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
export KFP11_CONFIG=$work/kfp11.conf
cat > "$KFP11_CONFIG" <<CONF
[slot]
path = $work/token.key
label = Client test
CONF

# Programs that load the module get the sanitizer runtime first; their own leaks are not ours.
mod_env=(env)
if [ -n "${KFP11_PRELOAD:-}" ]; then
  mod_env=(env "LD_PRELOAD=$KFP11_PRELOAD" "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0:${ASAN_OPTIONS:-}")
fi
mod() { "${mod_env[@]}" "$@"; }
p11() { mod pkcs11-tool --module "$MODULE" "$@"; }

fail() { echo "FAILED: $*" >&2; exit 1; }
check() { printf 'ok: %s\n' "$*"; }

# expect_fail CODE COMMAND...: the command fails and names CODE (a CKR_ name) in its output.
expect_fail() {
  local code=$1 out; shift
  if out=$("$@" 2>&1); then fail "succeeded, expected $code: $*"; fi
  grep -q "$code" <<<"$out" || fail "expected $code from: $*; got: $out"
}

# A token with a user PIN, made the documented way: C_InitToken with the SO PIN, then the SO
# login moves the PIN with C_InitPIN.
init_token() {
  p11 --init-token --label "Client test" --so-pin "$SO_PIN" >/dev/null
  p11 --init-pin --so-pin "$SO_PIN" --pin "$PIN" >/dev/null
}

# gen_pair ID: key pair ID (01 or 02), 1024 bits; its public key as pub<ID>.pem, checked by openssl.
gen_pair() {
  p11 --login --pin "$PIN" --keypairgen --key-type rsa:1024 --id "$1" >/dev/null
  p11 --read-object --type pubkey --id "$1" -o "pub$1.der" >/dev/null
  openssl pkey -pubin -inform DER -in "pub$1.der" -out "pub$1.pem" 2>/dev/null ||
    openssl rsa -RSAPublicKey_in -inform DER -in "pub$1.der" -pubout -out "pub$1.pem" 2>/dev/null ||
    fail "openssl cannot read public key $1"
  [ "$(openssl pkey -pubin -in "pub$1.pem" -noout -text | grep -c 'Public-Key: (1024 bit)')" = 1 ] ||
    fail "public key $1 is not a 1024-bit RSA key"
}

# An OpenSSL configuration that loads the pkcs11 engine over the module.
engine_conf() {
  local engine
  engine=$(find /usr/lib -path '*engines-3/pkcs11.so' -print -quit)
  [ -n "$engine" ] || fail "the OpenSSL pkcs11 engine is not installed"
  cat > "$work/openssl.cnf" <<CNF
openssl_conf = init
[init]
engines = engines
[engines]
pkcs11 = pkcs11
[pkcs11]
engine_id = pkcs11
dynamic_path = $engine
MODULE_PATH = $MODULE
init = 0
[req]
distinguished_name = dn
[dn]
CNF
  echo "$work/openssl.cnf"
}

# self_signed ID CN: a certificate for key pair ID made and signed by openssl through the
# engine, stored on the token with pkcs11-tool; left as cert<ID>.pem and cert<ID>.der.
self_signed() {
  local cnf
  cnf=$(engine_conf)
  mod env OPENSSL_CONF="$cnf" openssl req -new -x509 -engine pkcs11 -keyform engine \
    -key "pkcs11:id=%$1;type=private;pin-value=$PIN" -sha256 -days 30 -subj "/CN=$2" \
    -out "cert$1.pem" 2>"req$1.log" || { cat "req$1.log" >&2; fail "openssl req through the engine"; }
  openssl x509 -in "cert$1.pem" -outform DER -out "cert$1.der"
  p11 --login --pin "$PIN" --write-object "cert$1.der" --type cert --id "$1" >/dev/null
}
