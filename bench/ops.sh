#!/usr/bin/env bash
# End-to-end speed of tessarine-cli.
#  * 10,000 files of 0-8 KiB in 100 folders: add, extract and test against
#    7-Zip storing with AES (7zz a -mx0 -p...), printed as time ratios
#    tessarine/7z (goal: at most 1.0, the per-file overhead is ours).
#  * One 512 MiB file with Diamond2 and Blowfish: add, extract and test
#    against the member stream's own throughput from crypto_bench, printed as
#    throughput ratios (goal: at least 0.9, file handling adds next to nothing).
#  * Peak memory of the 512 MiB runs against a 1 MiB file (goal: the same).
# Environment: BENCH_REPEAT (best of, default 3), BENCH_SMALL_CIPHER (default
# diamond2), TMPDIR (where the data go; the same disk as the working files).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh time 7zip >/dev/null
build=build/release-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tessarine-cli crypto_bench -j"$(nproc)" >/dev/null
cli="$root/$build/tessarine-cli"
crypto_bench="$root/$build/bench/crypto_bench"

repeat=${BENCH_REPEAT:-3}
small_cipher=${BENCH_SMALL_CIPHER:-diamond2}
password='bench password'
work=$(mktemp -d "${TMPDIR:-/tmp}/tess-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
printf '%s\n' "$password" >"$work/pw"
cd "$work"

echo "== generating data in $work"
python3 - small <<'EOF'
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
head -c 512M /dev/urandom >big/big.bin
head -c 1M /dev/urandom >one/one.bin
big_bytes=$((512 * 1024 * 1024))

# measure PREP CMD...: runs PREP then CMD $repeat times; sets `secs` to the
# best wall time and `rss` to the largest peak resident set (KiB).
measure() {
    local prep=$1
    shift
    secs=""
    rss=0
    for _ in $(seq "$repeat"); do
        $prep
        sync
        local start end kib
        start=$(date +%s%N)
        /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>"$work/err" || {
            # tessarine-cli exits 1 when a member failed; that is a broken run here.
            echo "command failed: $*" >&2
            cat "$work/err" >&2
            exit 1
        }
        end=$(date +%s%N)
        kib=$(tail -n 1 "$work/rss")
        local t
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
        if [ -z "$secs" ] || awk -v x="$t" -v y="$secs" 'BEGIN { exit !(x < y) }'; then secs=$t; fi
        [ "$kib" -gt "$rss" ] && rss=$kib
    done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
nothing() { :; }
clear_small_kxa() { rm -f s.kxa; }
clear_small_7z() { rm -f s.7z; }
clear_out() { rm -rf out; }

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
rm -rf out s.7z

echo "== member stream throughput (crypto_bench, MB/s)"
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

declare -A big_ratio
for cipher in diamond2 blowfish; do
    enc=$(stream encrypt "$cipher")
    dec=$(stream decrypt "$cipher")
    clear_big() { rm -f b.kxa; }
    measure clear_big "$cli" add b.kxa big/big.bin --cipher "$cipher" --password-file pw
    add_secs=$secs
    add_rss=$rss
    measure clear_out "$cli" extract b.kxa -o out --password-file pw
    ext_secs=$secs
    ext_rss=$rss
    measure nothing "$cli" test b.kxa --password-file pw
    test_secs=$secs
    test_rss=$rss
    tput() { awk -v n="$big_bytes" -v s="$1" 'BEGIN { printf "%.1f", n / s / 1e6 }'; }
    printf '%-9s stream enc %.1f dec %.1f | add %s extract %s test %s\n' "$cipher" \
        "$(awk -v x="$enc" 'BEGIN { print x / 1e6 }')" "$(awk -v x="$dec" 'BEGIN { print x / 1e6 }')" \
        "$(tput "$add_secs")" "$(tput "$ext_secs")" "$(tput "$test_secs")"
    big_ratio[add-$cipher]=$(awk -v n="$big_bytes" -v s="$add_secs" -v r="$enc" 'BEGIN { printf "%.2f", n / s / r }')
    big_ratio[extract-$cipher]=$(awk -v n="$big_bytes" -v s="$ext_secs" -v r="$dec" 'BEGIN { printf "%.2f", n / s / r }')
    big_ratio[test-$cipher]=$(awk -v n="$big_bytes" -v s="$test_secs" -v r="$dec" 'BEGIN { printf "%.2f", n / s / r }')
    if [ "$cipher" = diamond2 ]; then
        big_rss=("$add_rss" "$ext_rss" "$test_rss")
    fi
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

echo "== ratios"
echo "ratio add-small tessarine/7z = $(ratio "$t_add" "$z_add")"
echo "ratio extract-small tessarine/7z = $(ratio "$t_ext" "$z_ext")"
echo "ratio test-small tessarine/7z = $(ratio "$t_test" "$z_test")"
for cipher in diamond2 blowfish; do
    echo "ratio add-big/stream-$cipher = ${big_ratio[add-$cipher]}"
    echo "ratio extract-big/stream-$cipher = ${big_ratio[extract-$cipher]}"
    echo "ratio test-big/stream-$cipher = ${big_ratio[test-$cipher]}"
done
for i in 0 1 2; do
    echo "ratio peak-rss-${names[$i]} 512MiB/1MiB = $(ratio "${big_rss[$i]}" "${one_rss[$i]}")"
done
