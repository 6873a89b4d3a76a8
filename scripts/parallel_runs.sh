#!/usr/bin/env bash
# Starts many `tessarine-cli` runs at the same moment in one temporary
# directory: ROUNDS rounds of WIDTH `list` runs at once, then ROUNDS rounds
# of four `add` runs of different files into one archive. Every run makes its
# own run folder as it starts and removes the ended ones it finds, so each
# must leave the others' folders alone, even those still being made. Counts
# the lists that succeeded, the writers' rounds that kept every member, and
# what is left in the temporary directory afterwards (nothing, when all is
# well). Prints "tally parallel runs: ...".
#   scripts/parallel_runs.sh [ROUNDS] [WIDTH] [path/to/tessarine-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-40}
width=${2:-40}
cli=${3:-build/dev/tessarine-cli}
[ -x "$cli" ] || { echo "no $cli: build it first (cmake --build --preset dev --target tessarine-cli)" >&2; exit 2; }
cli=$(realpath "$cli")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp"
mkdir -p "$work/tmp" "$work/src" "$work/err"
printf 'pw\n' > "$work/pass"
printf 'some text\n' > "$work/src/a.txt"
"$cli" add "$work/list.kxa" "$work/src/a.txt" --password-file "$work/pass" >/dev/null

lists=0
listsOk=0
for ((r = 1; r <= rounds; r++)); do
  pids=()
  for ((i = 0; i < width; i++)); do
    "$cli" list "$work/list.kxa" >/dev/null 2>"$work/err/list$i" &
    pids+=($!)
  done
  for ((i = 0; i < width; i++)); do
    lists=$((lists + 1))
    if wait "${pids[$i]}"; then
      listsOk=$((listsOk + 1))
    else
      echo "round $r list $i: $(cat "$work/err/list$i")" >&2
    fi
  done
done

writers=4
kept=0
for ((r = 1; r <= rounds; r++)); do
  archive="$work/w$r.kxa"
  pids=()
  for ((i = 0; i < writers; i++)); do
    head -c 20000 /dev/urandom > "$work/src/w${r}_$i.bin"
    "$cli" add "$archive" "$work/src/w${r}_$i.bin" --password-file "$work/pass" >/dev/null 2>"$work/err/w$i" &
    pids+=($!)
  done
  allOk=1
  for ((i = 0; i < writers; i++)); do
    wait "${pids[$i]}" || { allOk=0; echo "round $r writer $i: $(cat "$work/err/w$i")" >&2; }
  done
  members=$("$cli" list "$archive" | grep -c "W${r}_[0-9]\.BIN" || true)
  if [ "$allOk" -eq 1 ] && [ "$members" -eq "$writers" ]; then kept=$((kept + 1)); fi
done

left=$(find "$work/tmp" -mindepth 1 | wc -l)
echo "tally parallel runs: $listsOk of $lists lists ran, $kept of $rounds writer rounds kept all $writers members, $left entries left in TMPDIR"
[ "$listsOk" -eq "$lists" ] && [ "$kept" -eq "$rounds" ] && [ "$left" -eq 0 ]
