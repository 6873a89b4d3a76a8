#!/usr/bin/env bash
# Kills `tessarine-cli` (SIGKILL, nothing cleaned up) N times each (default
# 10) while `extract --overwrite --paths` replaces a file two folders below
# the destination, and while `add` works on an archive; then runs one `list`
# of another archive. What the killed runs left (their run folders, the
# partial copies of the extraction wherever they are) must be gone after it,
# the partial copies must have been owner-only, and the user's own files with
# names like ours must all still be there. Prints "tally killed runs: ...".
#   scripts/killed_runs.sh [N] [path/to/tessarine-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
trials=${1:-10}
cli=${2:-build/dev/tessarine-cli}
[ -x "$cli" ] || { echo "no $cli: build it first (cmake --build --preset dev --target tessarine-cli)" >&2; exit 2; }
cli=$(realpath "$cli")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp"
mkdir -p "$work/tmp" "$work/src/deep/er" "$work/out/deep/er"
printf 'pw\n' > "$work/pass"
head -c 100000000 /dev/urandom > "$work/src/deep/er/big.bin"
(cd "$work" && "$cli" add big.kxa src --recurse --keep-paths --cipher des --password-file pass >/dev/null)
"$cli" add "$work/other.kxa" "$work/pass" --password-file "$work/pass" >/dev/null
umask 022

# The user's own files and folders, named as ours would be.
mkdir -p "$work/tmp/tessarine-run-myproject"
echo mine > "$work/tmp/tessarine-run-myproject/plan.txt"
echo mine > "$work/out/.tess-notes"
echo mine > "$work/out/deep/er/.tess-draft"
echo mine > "$work/big.kxa.saving-notes.txt"
echo mine > "$work/.big.kxa.lock-notes"
mine=(tmp/tessarine-run-myproject/plan.txt out/.tess-notes out/deep/er/.tess-draft big.kxa.saving-notes.txt
      .big.kxa.lock-notes)

waitFor() {  # waitFor SECONDS COMMAND...: until the command succeeds
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.005
  done
}
partials() { find "$work/out" -name '.tess-[0-9]*' -type f; }
bigPartial() { [ -n "$(find "$work/out" -name '.tess-[0-9]*' -type f -size +1M)" ]; }
bigWorkFile() { [ -n "$(find "$work/tmp" -name xxTEMPVOL.IG -size +1M)" ]; }

leftExtract=0
privatePartials=0
leftAdd=0
for ((t = 1; t <= trials; t++)); do
  mkdir -p "$work/out/SRC/DEEP/ER"
  echo "old content" > "$work/out/SRC/DEEP/ER/BIG.BIN"
  (cd "$work" && exec "$cli" extract big.kxa -o out --paths --overwrite --jobs 1 --password-file pass >/dev/null 2>&1) &
  pid=$!
  if waitFor 30 bigPartial; then
    mode=$(stat -c %a $(partials | head -1))
    [ "$mode" = 600 ] && privatePartials=$((privatePartials + 1))
    kill -KILL $pid
    leftExtract=$((leftExtract + 1))
  else
    kill -KILL $pid 2>/dev/null || true
    echo "extract $t: no partial copy seen" >&2
  fi
  wait $pid 2>/dev/null || true

  cp "$work/src/deep/er/big.bin" "$work/src/new$t.bin"
  (cd "$work" && exec "$cli" add big.kxa "src/new$t.bin" --cipher des --jobs 1 --password-file pass >/dev/null 2>&1) &
  pid=$!
  if waitFor 30 bigWorkFile; then
    kill -KILL $pid
    leftAdd=$((leftAdd + 1))
  else
    kill -KILL $pid 2>/dev/null || true
    echo "add $t: no working file seen" >&2
  fi
  wait $pid 2>/dev/null || true
  rm -f "$work/src/new$t.bin"
done

runsBefore=$(find "$work/tmp" -maxdepth 1 -name 'tessarine-run-*' -type d | wc -l)
partialsBefore=$(partials | wc -l)
"$cli" list "$work/other.kxa" >/dev/null
runsAfter=$(find "$work/tmp" -maxdepth 1 -name 'tessarine-run-*' -type d | wc -l)
partialsAfter=$(partials | wc -l)
kept=0
for f in "${mine[@]}"; do
  if [ "$(cat "$work/$f" 2>/dev/null)" = mine ]; then kept=$((kept + 1)); else echo "lost the user's $f" >&2; fi
done
lockFiles=$(find "$work" -maxdepth 1 -name '.big.kxa.lock' | wc -l)
echo "tally killed runs: $leftExtract extractions and $leftAdd adds killed mid-way," \
  "$privatePartials of $leftExtract partial copies owner-only;" \
  "before one list: $runsBefore run folders (the user's look-alike included), $partialsBefore partial copies;" \
  "after it: $runsAfter, $partialsAfter, $lockFiles lock files; the user's files kept: $kept of ${#mine[@]}"
[ "$leftExtract" -eq "$trials" ] && [ "$leftAdd" -eq "$trials" ] && [ "$privatePartials" -eq "$trials" ] &&
  [ "$runsAfter" -eq 1 ] && [ "$partialsAfter" -eq 0 ] && [ "$lockFiles" -eq 0 ] && [ "$kept" -eq "${#mine[@]}" ]
