#!/usr/bin/env bash
# shellcheck disable=SC2034 # the command arrays: turns reads them by name
# tessarine-cli on an archive of 1,000,000 members of 16 bytes (\DIR000\FILE000000.TXT
# ..., about 126 MB), each figure beside its goal:
#  * list: time and peak memory, taking turns with `7zz l` of a 7-Zip archive
#    holding the same 1,000,000 names (empty files): ratio list-1M tessarine/7z
#  * extracting one named member to standard output, and testing one
#  * test of every member: time, peak memory, and its cost per member beyond
#    the list's
#  * deleting one member and saving with the whole command (open, selection,
#    delete, save), taking turns with copying the archive file once and
#    syncing the copy (the save makes its archive durable):
#    ratio delete-save(whole command)/copy; bench/open_bench measures the
#    delete and save alone, on an archive open already, as the window does
# The archive (written by bench_archive) and the 7-Zip archive (made once from
# 1,000,000 empty files in /dev/shm) are kept in build/bench-data
# (BENCH_DATA_DIR); the working copies go to TMPDIR.
# Single-threaded runs (list, 7zz l, one member, delete, copy) are pinned to
# one processor (BENCH_CPU, default the last); `test` of every member runs on
# all of them. Times against a goal are CPU times (user + system), which the
# rest of the machine's work changes least; wall-clock times are shown beside
# them, and delete-save/copy, which waits for the disk, is taken in wall-clock
# time.
# Environment: BENCH_PAIRS (rounds after the warm-up round, default 5),
# BENCH_RUNS (runs of a figure without a ratio, default 3), BENCH_CPU,
# BENCH_DATA_DIR, TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh time 7zip >/dev/null
build=build/release-bench
cli="$root/$build/tessarine-cli"

pairs=${BENCH_PAIRS:-5}
count=${BENCH_RUNS:-3}
members=1000000
data=${BENCH_DATA_DIR:-$root/build/bench-data}
mkdir -p "$data"
export BENCH_DATA_DIR=$data
bench_dir=$(mktemp -d "${TMPDIR:-/tmp}/tess-million-XXXXXX")
trap 'rm -rf "$bench_dir"' EXIT
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
release_build tessarine-cli bench_archive
export HOME="$bench_dir/home" XDG_CONFIG_HOME="$bench_dir/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
printf '%s\n' 'bench password' >"$bench_dir/pw"

echo "== archives in $data"
archive=$("$root/$build/bench/bench_archive" "$members")
z7="$data/names-$members.7z"
if [ ! -f "$z7" ]; then
    # 1,000,000 empty files: in memory when /dev/shm has room, so that making
    # them takes seconds.
    names_base=/dev/shm
    [ -w "$names_base" ] && [ "$(df -Pk "$names_base" | awk 'NR == 2 { print $4 }')" -gt 1048576 ] ||
        names_base=${TMPDIR:-/tmp}
    names=$(mktemp -d "$names_base/tess-names-XXXXXX")
    trap 'rm -rf "$bench_dir" "$names"' EXIT
    echo "making $z7 from $members empty files in $names (kept for later runs)"
    python3 - "$names" "$members" <<'EOF'
import os, sys
root, members = sys.argv[1], int(sys.argv[2])
for d in range((members + 999) // 1000):
    folder = os.path.join(root, f"DIR{d:03d}")
    os.mkdir(folder)
    for i in range(d * 1000, min(members, d * 1000 + 1000)):
        os.close(os.open(os.path.join(folder, f"FILE{i:06d}.TXT"), os.O_CREAT | os.O_WRONLY, 0o644))
EOF
    (cd "$names" && 7zz a -bd -mx0 "$z7.partial" DIR* >/dev/null)
    mv "$z7.partial" "$z7"
    rm -rf "$names"
fi
cd "$bench_dir"
one='\DIR500\FILE500000.TXT'
echo "== processor $bench_cpu for single-threaded runs; 1 warm-up round, then $pairs rounds; $count runs of the rest"

list_cmd=("${pinned[@]}" "$cli" list "$archive")
z_list_cmd=("${pinned[@]}" 7zz l "$z7")
turns "$pairs" list nothing list_cmd z-list nothing z_list_cmd

runs "$count" extract-one nothing "${pinned[@]}" "$cli" extract "$archive" "$one" --stdout --password-file pw
runs "$count" test-one nothing "${pinned[@]}" "$cli" test "$archive" "$one" --password-file pw
runs "$count" test-all nothing "$cli" test "$archive" --password-file pw

fresh_copy() {
    rm -f work.kxa
    cp "$archive" work.kxa
}
drop_copy() { rm -f copy.kxa; }
delete_cmd=("${pinned[@]}" "$cli" delete work.kxa "$one" --password-file pw)
# shellcheck disable=SC2016 # $1 is the inner shell's
copy_cmd=("${pinned[@]}" sh -c 'cp "$1" copy.kxa && sync copy.kxa' copy "$archive")
turns "$pairs" delete-save fresh_copy delete_cmd copy drop_copy copy_cmd
# One member of 16 bytes and its 110-byte entry are gone.
expected=$(($(stat -L -c %s "$archive") - 126))
if [ "$(stat -c %s work.kxa)" -ne "$expected" ]; then
    echo "the archive after delete has $(stat -c %s work.kxa) bytes, not $expected" >&2
    exit 1
fi
rm -f work.kxa copy.kxa

mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k * 1024 / 1e6 }'; }
median_secs() { fixed "$(figure "$1" secs median)"; }
median_cpu() { fixed "$(figure "$1" cpu median)"; }
peak_mb() { mb "$(figure "$1" kib max)"; }
echo "== 1,000,000 members ($(load_text))"
echo "list 1M: wall $(median_secs list) s, peak $(peak_mb list) MB; 7zz l: wall $(median_secs z-list) s, CPU $(median_cpu z-list) s, peak $(peak_mb z-list) MB (medians; peaks the highest)"
goal_line "list 1M (CPU)" "$(figure list cpu median)" s 1.5
goal_line "list 1M peak memory" "$(peak_mb list)" MB 160 0
ratio_line "list-1M tessarine/7z" list z-list cpu "≤ 0.5 (CPU time)"
echo "extract one of 1M: wall $(median_secs extract-one) s, peak $(peak_mb extract-one) MB"
goal_line "extract one of 1M (CPU)" "$(figure extract-one cpu median)" s 0.5
echo "test one of 1M: wall $(median_secs test-one) s, peak $(peak_mb test-one) MB"
goal_line "test one of 1M (CPU)" "$(figure test-one cpu median)" s 0.5
echo "test all 1M: wall $(median_secs test-all) s, CPU $(median_cpu test-all) s, peak $(peak_mb test-all) MB"
awk -v t="$(figure test-all cpu median)" -v l="$(figure list cpu median)" -v n="$members" \
    'BEGIN { printf "test all 1M beyond list (CPU) = %.2f us a member\n", (t - l) / n * 1e6 }'
echo "delete one of 1M and save, the whole command with its open: wall $(median_secs delete-save) s, CPU $(median_cpu delete-save) s, peak $(peak_mb delete-save) MB; copy and sync: wall $(median_secs copy) s"
ratio_line "delete-save(whole command)/copy" delete-save copy secs "≤ 1.5 (wall clock; open_bench: delete-save(open)/copy)"
