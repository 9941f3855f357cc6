#!/usr/bin/env bash
# p11-kit: the module file that cmake --install puts in p11-kit's folder registers the module,
# so that p11-kit list-modules shows it with its token, and programs that load their modules
# through p11-kit (here GnuTLS's p11tool, given no module of its own) find the token.
. "$(dirname "$0")/common.sh"
BUILD=${KFP11_BUILD:?build folder to install from}

# A staged install (DESTDIR), so that the module file's folder, wherever p11-kit keeps its
# module files, stays inside the test's folder.
root=$work/root
DESTDIR=$root cmake --install "$BUILD" > install.log || { cat install.log; fail "cmake --install"; }
file=$(find "$root" -name kfp11.module -print -quit)
[ -n "$file" ] || fail "cmake --install put no kfp11.module"
lib=$(sed -n 's/^module: *//p' "$file")
[ -f "$root$lib" ] || fail "the module file names '$lib', which cmake --install did not install"
check "cmake --install writes ${file#"$root"}, naming the installed module $lib"

# The module file as p11-kit will read it: naming the staged module where it names the installed
# one. p11-kit reads the user's module folder beside its own, but not for root: there the staged
# folder stands in for p11-kit's own in a mount namespace of the test's, or, where the system
# allows none, an unprivileged user runs the programs.
modules=$work/modules
mkdir -p "$modules"
p11kit_dir=$(pkg-config --variable=p11_module_configs p11-kit-1 2>/dev/null || true)
[ -n "$p11kit_dir" ] || p11kit_dir=/usr/share/p11-kit/modules
sed "s|^module: .*|module: $root$lib|" "$file" > "$modules/kfp11.module"
init_token
p11kit_run() {
  if [ "$(id -u)" != 0 ]; then
    mkdir -p "$XDG_CONFIG_HOME/pkcs11"
    ln -sfn "$modules" "$XDG_CONFIG_HOME/pkcs11/modules"
    mod "$@"
  elif unshare -m true 2>/dev/null; then
    mod unshare -m sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh \
      "$modules" "$p11kit_dir" "$@"
  else
    chmod -R a+rwX "$work"
    mkdir -p "$XDG_CONFIG_HOME/pkcs11"
    ln -sfn "$modules" "$XDG_CONFIG_HOME/pkcs11/modules"
    mod setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  fi
}
p11kit_run p11-kit list-modules > modules.txt 2>&1
awk '/^kfp11: / {m = 1} m && /token: Client test/ {found = 1} END {exit !found}' modules.txt ||
  { cat modules.txt; fail "p11-kit list-modules does not show the module with its token"; }
check "p11-kit list-modules shows module kfp11 and its token"

p11kit_run p11tool --list-tokens > tokens.txt 2>&1
grep -q "Label: Client test" tokens.txt || { cat tokens.txt; fail "p11tool through p11-kit misses the token"; }
check "p11tool, loading its modules through p11-kit, finds the token"
