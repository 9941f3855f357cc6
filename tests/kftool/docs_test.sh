#!/usr/bin/env bash
# kftool COMMAND --help, the man page and the bash completion name the same commands and the
# same options. Usage: docs_test.sh KFTOOL MANPAGE COMPLETION
set -uo pipefail
kftool=$1 man=$2 completion=$3
failures=0
commands=$("$kftool" --help | awk '/^  [a-z]+ / {print $1}')
[ -n "$commands" ] || { echo "FAIL: kftool --help lists no commands"; exit 1; }
for c in $commands; do
  help=$("$kftool" "$c" --help | grep -oE '^  --[a-z-]+' | sed 's/^  //' | grep -vx -- --help | sort)
  # The man page's section of the command: from ".SS c " to the next .SS or .SH.
  page=$(awk -v c="$c" '/^\.S[SH] / {on = ($1 == ".SS" && $2 == c)} on' "$man" |
         grep -E '^\\fB\\-\\-' | sed -e 's/\\fR.*//' -e 's/^\\fB//' -e 's/\\-/-/g' | sort)
  comp=$(grep -E "^ +$c\) options=" "$completion" | sed -E 's/.*options="([^"]*)".*/\1/' |
         tr ' ' '\n' | grep -vx -- --help | grep . | sort)
  if [ "$help" != "$page" ]; then
    echo "FAIL: $c: --help has [$(echo $help)], the man page [$(echo $page)]"
    failures=$((failures + 1))
  fi
  if [ "$help" != "$comp" ]; then
    echo "FAIL: $c: --help has [$(echo $help)], the completion [$(echo $comp)]"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "help, man page and completion agree" || exit 1
