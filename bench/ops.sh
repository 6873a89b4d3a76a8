#!/usr/bin/env bash
# shellcheck disable=SC2034 # the command arrays: turns reads them by name
# End-to-end speed of tessarine-cli. Every comparison takes turns: a warm-up
# round, then BENCH_PAIRS rounds (default 5) of A, B, A, B ..., and each ratio
# is the median of its pairs' ratios with the lowest and highest.
#  * 10,000 files of 0-8 KiB in 100 folders: add, extract and test against
#    7-Zip storing with AES (7zz a -mx0 -p...), printed as time ratios
#    tessarine/7z (goal: at most 1.0, the per-file overhead is ours).
#  * One big file (BENCH_BIG_MB, default 512 MiB) with Diamond2 and Blowfish:
#    add, extract and test against the member stream running over the same
#    file alone (crypto_bench --stream), printed as throughput ratios in CPU
#    time and in wall-clock time (goal: at least 0.9 in wall-clock time, file
#    handling adds next to nothing).
#  * Peak memory of the big-file runs against a 1 MiB file (goal: the same).
#  * A big tree (BENCH_TREE_MB, default 1024 MB, in a few thousand files of
#    mixed sizes): add, extract and test against 7-Zip (goals: add at most
#    1.0, extract and test at most 0.7 on two cores); add also against 7-Zip
#    followed by `sync` of its archive, since our save makes the archive
#    durable and 7-Zip does not; add with one member at a time against the
#    default of one per processor (goal: at least 1.7 on two cores), and the
#    peak memory of the parallel add (goal: under 64 MiB).
# Environment: BENCH_PAIRS, BENCH_TREE_PAIRS (rounds for the tree, default
# BENCH_PAIRS), BENCH_SMALL_CIPHER (default diamond2), BENCH_PARTS (any of
# "small big tree", default all), BENCH_BIG_MB, BENCH_TREE_MB, TMPDIR (where
# the data go; the same disk as the working files).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh time 7zip >/dev/null
build=build/release-bench
cli="$root/$build/tessarine-cli"
crypto_bench="$root/$build/bench/crypto_bench"

pairs=${BENCH_PAIRS:-5}
small_cipher=${BENCH_SMALL_CIPHER:-diamond2}
parts=${BENCH_PARTS:-small big tree}
big_mb=${BENCH_BIG_MB:-512}
tree_mb=${BENCH_TREE_MB:-1024}
tree_pairs=${BENCH_TREE_PAIRS:-$pairs}
part() { [[ " $parts " == *" $1 "* ]]; }
password='bench password'
work=$(mktemp -d "${TMPDIR:-/tmp}/tess-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
bench_dir=$work
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
release_build tessarine-cli crypto_bench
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
    head -c "${big_mb}M" /dev/urandom >big/big.bin
    head -c 1M /dev/urandom >one/one.bin
fi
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

clear_small_kxa() { rm -f s.kxa; }
clear_small_7z() { rm -f s.7z; }
clear_out() { rm -rf out; }

# Medians of the runs recorded under a name.
secs_of() { fixed "$(figure "$1" secs median)"; }
cpu_of() { figure "$1" cpu median; }
kib_of() { fixed "$(figure "$1" kib max)" 0; }
if part small; then
    echo "== 10,000 small files (tessarine-cli with $small_cipher, 7zz store + AES), medians of $pairs rounds"
    t_add=("$cli" add s.kxa small --recurse --keep-paths --cipher "$small_cipher" --password-file pw)
    z_add=(7zz a -mx0 "-p$password" -bd s.7z small)
    turns "$pairs" add-small clear_small_kxa t_add z-add-small clear_small_7z z_add
    t_ext=("$cli" extract s.kxa -o out --paths --password-file pw)
    z_ext=(7zz x "-p$password" -bd -y -oout s.7z)
    turns "$pairs" extract-small clear_out t_ext z-extract-small clear_out z_ext
    t_test=("$cli" test s.kxa --password-file pw)
    z_test=(7zz t "-p$password" -bd s.7z)
    turns "$pairs" test-small nothing t_test z-test-small nothing z_test
    printf '%-14s %10s %10s\n' "" "tessarine" "7z"
    for op in add extract test; do
        printf '%-14s %9ss %9ss\n' "$op" "$(secs_of "$op-small")" "$(secs_of "z-$op-small")"
    done
    rm -rf out s.7z s.kxa
fi

if part big; then
    echo "== one $big_mb MiB file against the member stream over the same file (crypto_bench --stream), medians of $pairs rounds"
    # The stream runs in a process of its own, over the same file, so both
    # sides read it from the page cache; CPU time leaves out the machine's
    # other work, and the wall-clock ratio is shown beside it.
    clear_big() { rm -f b.kxa; }
    clear_one() { rm -f o.kxa; }
    per_sec() { awk -v n="$((big_mb * 1024 * 1024))" -v s="$1" 'BEGIN { printf "%.1f", n / s / 1e6 }'; }
    for cipher in diamond2 blowfish; do
        add_big=("$cli" add b.kxa big/big.bin --cipher "$cipher" --password-file pw)
        stream_enc=("$crypto_bench" --stream encrypt "$cipher" big/big.bin)
        add_one=("$cli" add o.kxa one/one.bin --cipher "$cipher" --password-file pw)
        turns "$pairs" "add-big-$cipher" clear_big add_big "stream-encrypt-$cipher" nothing stream_enc \
            "add-one-$cipher" clear_one add_one
        ext_big=("$cli" extract b.kxa -o out --password-file pw)
        stream_dec=("$crypto_bench" --stream decrypt "$cipher" big/big.bin)
        ext_one=("$cli" extract o.kxa -o out --password-file pw)
        turns "$pairs" "extract-big-$cipher" clear_out ext_big "stream-decrypt-$cipher" nothing stream_dec \
            "extract-one-$cipher" clear_out ext_one
        test_big=("$cli" test b.kxa --password-file pw)
        test_one=("$cli" test o.kxa --password-file pw)
        turns "$pairs" "test-big-$cipher" nothing test_big "stream-check-$cipher" nothing stream_dec \
            "test-one-$cipher" nothing test_one
        printf '%-9s MB/s (CPU): stream encrypt %s decrypt %s | add %s (wall %s) | extract %s (wall %s) | test %s (wall %s)\n' \
            "$cipher" "$(per_sec "$(cpu_of "stream-encrypt-$cipher")")" "$(per_sec "$(cpu_of "stream-decrypt-$cipher")")" \
            "$(per_sec "$(cpu_of "add-big-$cipher")")" "$(per_sec "$(figure "add-big-$cipher" secs median)")" \
            "$(per_sec "$(cpu_of "extract-big-$cipher")")" "$(per_sec "$(figure "extract-big-$cipher" secs median)")" \
            "$(per_sec "$(cpu_of "test-big-$cipher")")" "$(per_sec "$(figure "test-big-$cipher" secs median)")"
        rm -rf out b.kxa o.kxa
    done
    for op in add extract test; do
        printf 'peak-rss %-7s %sMiB = %s KiB, 1MiB = %s KiB (diamond2)\n' "$op" "$big_mb" \
            "$(kib_of "$op-big-diamond2")" "$(kib_of "$op-one-diamond2")"
    done
    rm -rf big one
fi

if part tree; then
    echo "== big tree, $tree_mb MB (tessarine-cli with diamond2, 7zz store + AES), medians of $tree_pairs rounds"
    clear_tree_kxa() { rm -f t.kxa; }
    clear_tree_7z() { rm -f t.7z; }
    add_1job=("$cli" add t.kxa tree --recurse --keep-paths --cipher diamond2 --password-file pw --jobs 1)
    add_2jobs=("$cli" add t.kxa tree --recurse --keep-paths --cipher diamond2 --password-file pw --jobs 2)
    z_tadd=(7zz a -mx0 "-p$password" -bd t.7z tree)
    # shellcheck disable=SC2016 # $1 is the inner shell's
    z_tadd_sync=(sh -c '7zz a -mx0 "-p$1" -bd t.7z tree && sync t.7z .' add "$password")
    turns "$tree_pairs" add-tree-1job clear_tree_kxa add_1job add-tree clear_tree_kxa add_2jobs \
        z-add-tree clear_tree_7z z_tadd z-add-tree-sync clear_tree_7z z_tadd_sync
    t_text=("$cli" extract t.kxa -o out --paths --password-file pw)
    z_text=(7zz x "-p$password" -bd -y -oout t.7z)
    turns "$tree_pairs" extract-tree clear_out t_text z-extract-tree clear_out z_text
    t_ttest=("$cli" test t.kxa --password-file pw)
    z_ttest=(7zz t "-p$password" -bd t.7z)
    turns "$tree_pairs" test-tree nothing t_ttest z-test-tree nothing z_ttest
    printf '%-18s %10s %10s\n' "" "tessarine" "7z"
    printf '%-18s %9ss %9ss\n' "add (1 job)" "$(secs_of add-tree-1job)" ""
    printf '%-18s %9ss %9ss\n' "add (2 jobs)" "$(secs_of add-tree)" "$(secs_of z-add-tree)"
    printf '%-18s %9ss %9ss\n' "add, then sync" "" "$(secs_of z-add-tree-sync)"
    printf '%-18s %9ss %9ss\n' extract "$(secs_of extract-tree)" "$(secs_of z-extract-tree)"
    printf '%-18s %9ss %9ss\n' test "$(secs_of test-tree)" "$(secs_of z-test-tree)"
    echo "peak-rss add-tree 2 jobs = $(kib_of add-tree) KiB"
    rm -rf out t.kxa t.7z
fi

echo "== ratios ($(load_text) when done)"
if part small; then
    for op in add extract test; do ratio_line "$op-small tessarine/7z" "$op-small" "z-$op-small" secs "≤ 1.0"; done
fi
if part big; then
    # Reading ahead and writing behind shortens the wall-clock time, not the
    # processor time: the wall-clock figure is the one they are meant to move.
    for cipher in diamond2 blowfish; do
        for op in add extract test; do
            case $op in add) stream=encrypt ;; extract) stream=decrypt ;; test) stream=check ;; esac
            ratio_line "$op-big/stream-$cipher" "$op-big-$cipher" "stream-$stream-$cipher" 1/cpu
            ratio_line "$op-big/stream-$cipher wall-clock" "$op-big-$cipher" "stream-$stream-$cipher" 1/secs:cpu "≥ 0.9"
        done
    done
    for op in add extract test; do
        ratio_line "peak-rss-$op ${big_mb}MiB/1MiB" "$op-big-diamond2" "$op-one-diamond2" kib "≤ 1.1"
    done
fi
if part tree; then
    ratio_line "add-tree tessarine/7z" add-tree z-add-tree secs "≤ 1.0"
    ratio_line "add-tree tessarine/7z+sync" add-tree z-add-tree-sync secs "≤ 1.0"
    ratio_line "extract-tree tessarine/7z" extract-tree z-extract-tree secs "≤ 0.7"
    ratio_line "test-tree tessarine/7z" test-tree z-test-tree secs "≤ 0.7"
    ratio_line "add-tree 1-job/2-jobs" add-tree-1job add-tree secs "≥ 1.7 ($(nproc) processors)"
    goal_line "peak memory add-tree 2 jobs" "$(awk -v k="$(figure add-tree kib max)" 'BEGIN { print k / 1024 }')" MiB 64 1
fi
