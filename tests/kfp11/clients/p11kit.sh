#!/usr/bin/env bash
# p11-kit: the module file that cmake --install puts beside the module registers it, so that
# p11-kit list-modules shows the module and its token, and programs that load their modules
# through p11-kit (here GnuTLS's p11tool, given no module of its own) find the token.
. "$(dirname "$0")/common.sh"
BUILD=${KFP11_BUILD:?build folder to install from}

cmake --install "$BUILD" --prefix "$work/prefix" > install.log || { cat install.log; fail "cmake --install"; }
file=$(find "$work/prefix" -name kfp11.module -print -quit)
[ -n "$file" ] || fail "cmake --install put no kfp11.module"
lib=$(sed -n 's/^module: *//p' "$file")
case "$(readlink -f "$lib")" in
  "$(readlink -f "$work/prefix")"/*) [ -f "$lib" ] || fail "$lib is not installed" ;;
  *) fail "the module file names '$lib', not the installed module" ;;
esac
check "cmake --install writes $(basename "$file") naming the installed module"

# p11-kit reads the user's module folder beside the system's; the test's home stands in for it.
mkdir -p "$XDG_CONFIG_HOME/pkcs11/modules"
cp "$file" "$XDG_CONFIG_HOME/pkcs11/modules/"
init_token
MODULE=$lib
mod p11-kit list-modules > modules.txt 2>&1
awk '/^module: kfp11$/ {m = 1} m && /token: Client test/ {found = 1} END {exit !found}' modules.txt ||
  { cat modules.txt; fail "p11-kit list-modules does not show the module with its token"; }
check "p11-kit list-modules shows module kfp11 and its token"

mod p11tool --list-tokens > tokens.txt 2>&1
grep -q "Label: Client test" tokens.txt || { cat tokens.txt; fail "p11tool through p11-kit misses the token"; }
check "p11tool, loading modules through p11-kit, finds the token"
