#!/usr/bin/env bash
# Runs two `tessarine-cli add` on one archive at the same moment, N times
# (default 10), and counts the trials in which both runs' members are in the
# archive afterwards. A trial is lost when either run exits nonzero or a
# member is missing. Prints "tally two writers: kept K of N".
#   scripts/two_writers.sh [N] [path/to/tessarine-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
trials=${1:-10}
cli=${2:-build/dev/tessarine-cli}
[ -x "$cli" ] || { echo "no $cli: build it first (cmake --build --preset dev --target tessarine-cli)" >&2; exit 2; }
cli=$(realpath "$cli")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp"
mkdir -p "$work/tmp" "$work/one" "$work/two"
printf 'pw\n' > "$work/pass"
# Enough data that the two runs overlap.
for i in 1 2 3 4 5; do
  head -c 300000 /dev/urandom > "$work/one/first$i.bin"
  head -c 300000 /dev/urandom > "$work/two/second$i.bin"
done

kept=0
waited=0
for ((t = 1; t <= trials; t++)); do
  archive="$work/trial$t.kxa"
  set +e
  "$cli" add "$archive" "$work/one" --password-file "$work/pass" >/dev/null 2>"$work/err1" &
  a=$!
  "$cli" add "$archive" "$work/two" --password-file "$work/pass" >/dev/null 2>"$work/err2" &
  b=$!
  wait $a; ra=$?
  wait $b; rb=$?
  set -e
  grep -qh "waiting for another Tessarine process" "$work/err1" "$work/err2" && waited=$((waited + 1))
  members=$("$cli" list "$archive" | grep -cE '(FIRST|SECOND)[1-5]\.BIN' || true)
  if [ "$ra" -eq 0 ] && [ "$rb" -eq 0 ] && [ "$members" -eq 10 ]; then
    kept=$((kept + 1))
  else
    echo "trial $t: exits $ra/$rb, $members of 10 members" >&2
    cat "$work/err1" "$work/err2" >&2
  fi
  leftovers=$(find "$work/tmp" -mindepth 1 | wc -l)
  [ "$leftovers" -eq 0 ] || echo "trial $t: $leftovers leftovers in TMPDIR" >&2
  ls "$work" | grep -q 'saving-' && echo "trial $t: a .saving- file is left" >&2
done
echo "tally two writers: kept $kept of $trials (one run waited in $waited)"
[ "$kept" -eq "$trials" ]
