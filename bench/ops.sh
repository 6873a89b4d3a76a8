#!/usr/bin/env bash
# End-to-end speed of tessarine-cli.
#  * 10,000 files of 0-8 KiB in 100 folders: add, extract and test against
#    7-Zip storing with AES (7zz a -mx0 -p...), printed as time ratios
#    tessarine/7z (goal: at most 1.0, the per-file overhead is ours).
#  * One 512 MiB file with Diamond2 and Blowfish: add, extract and test
#    against the member stream's own throughput from crypto_bench, printed as
#    throughput ratios (goal: at least 0.9, file handling adds next to nothing).
#  * Peak memory of the 512 MiB runs against a 1 MiB file (goal: the same).
#  * A big tree (BENCH_TREE_MB, default 1024 MB, in a few thousand files of
#    mixed sizes): add, extract and test against 7-Zip (goals: add at most
#    1.0, extract and test at most 0.7 on two cores), add with one member at a
#    time against the default of one per processor (goal: at least 1.7 on two
#    cores), and the peak memory of the parallel add (goal: under 64 MB).
# Environment: BENCH_REPEAT (best of, default 3), BENCH_SMALL_CIPHER (default
# diamond2), BENCH_PARTS (any of "small big tree", default all), BENCH_TREE_MB,
# BENCH_TREE_REPEAT (best of for the tree, default BENCH_REPEAT), TMPDIR
# (where the data go; the same disk as the working files).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh time 7zip >/dev/null
build=build/release-bench
mkdir -p build
echo "== release build in $build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESS_BUILD_TESTS=OFF &&
    cmake --build "$build" --target tessarine-cli crypto_bench -j"$(nproc)"; } >"$build.log" 2>&1; then
    cat "$build.log" >&2
    exit 1
fi
cli="$root/$build/tessarine-cli"
crypto_bench="$root/$build/bench/crypto_bench"

repeat=${BENCH_REPEAT:-3}
small_cipher=${BENCH_SMALL_CIPHER:-diamond2}
parts=${BENCH_PARTS:-small big tree}
tree_mb=${BENCH_TREE_MB:-1024}
tree_repeat=${BENCH_TREE_REPEAT:-$repeat}
part() { [[ " $parts " == *" $1 "* ]]; }
password='bench password'
work=$(mktemp -d "${TMPDIR:-/tmp}/tess-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
printf '%s\n' "$password" >"$work/pw"
cd "$work"

echo "== generating data in $work"
part small && python3 - small <<'EOF'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(42)
for d in range(100):
    folder = os.path.join(root, f"dir{d:03d}")
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, f"file{f:03d}.bin"), "wb") as out:
            out.write(os.urandom(rnd.randint(0, 8192)))
EOF
mkdir big one
if part big; then
    head -c 512M /dev/urandom >big/big.bin
    head -c 1M /dev/urandom >one/one.bin
fi
big_bytes=$((512 * 1024 * 1024))
# The tree: about 70% of the files below 64 KiB, 25% up to 2 MiB, 5% up to
# 32 MiB, scaled to the wanted total; about 3 files per MB asked, at least 200.
part tree && python3 - tree "$tree_mb" <<'EOF'
import os, random, sys
root, total = sys.argv[1], int(sys.argv[2]) * 1000 * 1000
rnd = random.Random(7)
count = max(200, total // 330000)
sizes = []
for _ in range(count):
    p = rnd.random()
    if p < 0.70: sizes.append(rnd.randint(0, 64 * 1024))
    elif p < 0.95: sizes.append(rnd.randint(64 * 1024, 2 << 20))
    else: sizes.append(rnd.randint(2 << 20, 32 << 20))
scale = total / sum(sizes)
block = os.urandom(1 << 20)
for i, size in enumerate(sizes):
    folder = os.path.join(root, f"d{i % 60:02d}", f"s{i % 7}")
    os.makedirs(folder, exist_ok=True)
    size = int(size * scale)
    with open(os.path.join(folder, f"f{i:05d}.bin"), "wb") as out:
        # Fresh bytes at the start of each file, so that no two files are alike.
        out.write(os.urandom(min(size, 4096)))
        left = size - min(size, 4096)
        while left > 0:
            n = min(left, len(block))
            out.write(block[:n])
            left -= n
print(f"{count} files, {sum(int(s * scale) for s in sizes) / 1e6:.0f} MB")
EOF

# measure PREP CMD...: runs PREP then CMD $repeat times; sets `secs` to the
# best wall time, `cpu` to the best user+system time and `rss` to the largest
# peak resident set (KiB).
measure() {
    local prep=$1
    shift
    secs=""
    cpu=""
    rss=0
    for _ in $(seq "$repeat"); do
        $prep
        sync
        local start end t c kib
        start=$(date +%s%N)
        /usr/bin/time -f '%M %U %S' -o "$work/usage" "$@" >/dev/null 2>"$work/err" || {
            # tessarine-cli exits 1 when a member failed; that is a broken run here.
            echo "command failed: $*" >&2
            cat "$work/err" >&2
            exit 1
        }
        end=$(date +%s%N)
        read -r kib c < <(tail -n 1 "$work/usage" | awk '{ printf "%s %.2f\n", $1, $2 + $3 }')
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
        if [ -z "$secs" ] || awk -v x="$t" -v y="$secs" 'BEGIN { exit !(x < y) }'; then secs=$t; fi
        if [ -z "$cpu" ] || awk -v x="$c" -v y="$cpu" 'BEGIN { exit !(x < y) }'; then cpu=$c; fi
        if [ "$kib" -gt "$rss" ]; then rss=$kib; fi
    done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
nothing() { :; }
clear_small_kxa() { rm -f s.kxa; }
clear_small_7z() { rm -f s.7z; }
clear_out() { rm -rf out; }

if part small; then
echo "== 10,000 small files (tessarine-cli with $small_cipher, 7zz store + AES), best of $repeat"
printf '%-14s %10s %10s\n' "" "tessarine" "7z"
measure clear_small_kxa "$cli" add s.kxa small --recurse --keep-paths --cipher "$small_cipher" --password-file pw
t_add=$secs
measure clear_small_7z 7zz a -mx0 "-p$password" -bd s.7z small
z_add=$secs
printf '%-14s %9ss %9ss\n' add "$t_add" "$z_add"
measure clear_out "$cli" extract s.kxa -o out --paths --password-file pw
t_ext=$secs
measure clear_out 7zz x "-p$password" -bd -y -oout s.7z
z_ext=$secs
printf '%-14s %9ss %9ss\n' extract "$t_ext" "$z_ext"
measure nothing "$cli" test s.kxa --password-file pw
t_test=$secs
measure nothing 7zz t "-p$password" -bd s.7z
z_test=$secs
printf '%-14s %9ss %9ss\n' test "$t_test" "$z_test"
rm -rf out s.7z s.kxa
fi

if part big; then
echo "== one 512 MiB file against the member streams (crypto_bench), best of $repeat"
"$crypto_bench" --benchmark_filter='^(en|de)crypt/(diamond2|blowfish)' \
    --benchmark_out="$work/stream.json" --benchmark_out_format=json >/dev/null 2>&1
stream() { # stream encrypt|decrypt CIPHER -> bytes per second
    python3 -c '
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"].startswith(sys.argv[2] + "/" + sys.argv[3] + "/"):
        print(b["bytes_per_second"])
        break' "$work/stream.json" "$1" "$2"
}

# The streams are rated by CPU time (crypto_bench), so the end-to-end runs
# are too: other work on a shared machine then does not enter the ratio. The
# wall-clock ratio is shown beside it.
declare -A big_ratio big_wall
per_sec() { awk -v n="$big_bytes" -v s="$1" 'BEGIN { printf "%.1f", n / s / 1e6 }'; }
against() { awk -v n="$big_bytes" -v s="$1" -v r="$2" 'BEGIN { printf "%.2f", n / s / r }'; }
clear_big() { rm -f b.kxa; }
for cipher in diamond2 blowfish; do
    enc=$(stream encrypt "$cipher")
    dec=$(stream decrypt "$cipher")
    measure clear_big "$cli" add b.kxa big/big.bin --cipher "$cipher" --password-file pw
    big_ratio[add-$cipher]=$(against "$cpu" "$enc")
    big_wall[add-$cipher]=$(against "$secs" "$enc")
    add_line="add $(per_sec "$cpu") (wall $(per_sec "$secs"))"
    rss_add=$rss
    measure clear_out "$cli" extract b.kxa -o out --password-file pw
    big_ratio[extract-$cipher]=$(against "$cpu" "$dec")
    big_wall[extract-$cipher]=$(against "$secs" "$dec")
    ext_line="extract $(per_sec "$cpu") (wall $(per_sec "$secs"))"
    rss_ext=$rss
    measure nothing "$cli" test b.kxa --password-file pw
    big_ratio[test-$cipher]=$(against "$cpu" "$dec")
    big_wall[test-$cipher]=$(against "$secs" "$dec")
    test_line="test $(per_sec "$cpu") (wall $(per_sec "$secs"))"
    printf '%-9s MB/s: stream encrypt %.1f decrypt %.1f | %s | %s | %s\n' "$cipher" \
        "$(awk -v x="$enc" 'BEGIN { print x / 1e6 }')" "$(awk -v x="$dec" 'BEGIN { print x / 1e6 }')" \
        "$add_line" "$ext_line" "$test_line"
    if [ "$cipher" = diamond2 ]; then big_rss=("$rss_add" "$rss_ext" "$rss"); fi
    rm -rf out b.kxa
done

echo "== peak memory, 1 MiB file (diamond2)"
clear_one() { rm -f o.kxa; }
measure clear_one "$cli" add o.kxa one/one.bin --cipher diamond2 --password-file pw
one_rss=("$rss")
measure clear_out "$cli" extract o.kxa -o out --password-file pw
one_rss+=("$rss")
measure nothing "$cli" test o.kxa --password-file pw
one_rss+=("$rss")
names=(add extract test)
for i in 0 1 2; do
    printf 'peak-rss %-7s 512MiB = %s KiB, 1MiB = %s KiB\n' "${names[$i]}" "${big_rss[$i]}" "${one_rss[$i]}"
done
rm -rf big one o.kxa
fi

if part tree; then
    echo "== big tree, $tree_mb MB (tessarine-cli with diamond2, 7zz store + AES), best of $tree_repeat"
    saved_repeat=$repeat
    repeat=$tree_repeat
    clear_tree_kxa() { rm -f t.kxa; }
    clear_tree_7z() { rm -f t.7z; }
    printf '%-18s %10s %10s\n' "" "tessarine" "7z"
    measure clear_tree_kxa "$cli" add t.kxa tree --recurse --keep-paths --cipher diamond2 --password-file pw --jobs 1
    t_add1=$secs
    measure clear_tree_kxa "$cli" add t.kxa tree --recurse --keep-paths --cipher diamond2 --password-file pw --jobs 2
    t_tadd=$secs
    tree_rss=$rss
    measure clear_tree_7z 7zz a -mx0 "-p$password" -bd t.7z tree
    z_tadd=$secs
    printf '%-18s %9ss %9ss\n' "add (1 job)" "$t_add1" ""
    printf '%-18s %9ss %9ss\n' "add (2 jobs)" "$t_tadd" "$z_tadd"
    measure clear_out "$cli" extract t.kxa -o out --paths --password-file pw
    t_text=$secs
    measure clear_out 7zz x "-p$password" -bd -y -oout t.7z
    z_text=$secs
    printf '%-18s %9ss %9ss\n' extract "$t_text" "$z_text"
    measure nothing "$cli" test t.kxa --password-file pw
    t_ttest=$secs
    measure nothing 7zz t "-p$password" -bd t.7z
    z_ttest=$secs
    printf '%-18s %9ss %9ss\n' test "$t_ttest" "$z_ttest"
    echo "peak-rss add-tree 2 jobs = $tree_rss KiB"
    rm -rf out t.kxa t.7z
    repeat=$saved_repeat
fi

echo "== ratios (load average when done: $(cut -d' ' -f1-3 /proc/loadavg))"
if part small; then
    echo "ratio add-small tessarine/7z = $(ratio "$t_add" "$z_add")"
    echo "ratio extract-small tessarine/7z = $(ratio "$t_ext" "$z_ext")"
    echo "ratio test-small tessarine/7z = $(ratio "$t_test" "$z_test")"
fi
if part big; then
    # Reading ahead and writing behind shortens the wall-clock time, not the
    # processor time: the wall-clock figure is the one they are meant to move.
    for cipher in diamond2 blowfish; do
        for op in add extract test; do
            echo "ratio $op-big/stream-$cipher = ${big_ratio[$op-$cipher]} (wall clock ${big_wall[$op-$cipher]})"
        done
    done
    for i in 0 1 2; do
        echo "ratio peak-rss-${names[$i]} 512MiB/1MiB = $(ratio "${big_rss[$i]}" "${one_rss[$i]}")"
    done
fi
if part tree; then
    echo "ratio add-tree tessarine/7z = $(ratio "$t_tadd" "$z_tadd")"
    echo "ratio extract-tree tessarine/7z = $(ratio "$t_text" "$z_text")"
    echo "ratio test-tree tessarine/7z = $(ratio "$t_ttest" "$z_ttest")"
    echo "ratio add-tree 1-job/2-jobs = $(ratio "$t_add1" "$t_tadd") ($(nproc) processors)"
    echo "ratio peak-rss-add-tree/64MiB = $(ratio "$tree_rss" 65536)"
fi
