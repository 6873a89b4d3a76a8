# shellcheck shell=bash
# Sourced by the benchmark scripts: one timed run of a command, variants
# taking turns (a warm-up round, then A, B, A, B ...), and the figures and
# ratios made of the runs. Each ratio is the median of the ratios of its
# pairs, with the lowest and highest: "ratio X = 1.42 (1.35–1.49, 7 pairs)".
# Needs /usr/bin/time (package time), python3 and taskset.
#
# Every run is one line in $bench_runs: NAME WALL_SECONDS CPU_SECONDS PEAK_KIB.
# The script sets bench_dir (a folder of its own) before sourcing this.

# shellcheck disable=SC2154 # bench_dir: set by the script
bench_runs="$bench_dir/runs"
: >"$bench_runs"

# The processor single-threaded runs are pinned to: BENCH_CPU, else the last.
bench_cpu=${BENCH_CPU:-$(($(nproc) - 1))}
# shellcheck disable=SC2034 # used by the scripts
pinned=(taskset -c "$bench_cpu")

# timed NAME PREP CMD...: runs PREP (a function, not timed), then CMD with its
# standard output thrown away; records the run and sets secs, cpu and kib.
# CMD failing ends the script.
timed() {
    local name=$1 prep=$2
    shift 2
    $prep
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f '%M %U %S' -o "$bench_dir/usage" "$@" >/dev/null 2>"$bench_dir/err" || {
        echo "command failed: $*" >&2
        cat "$bench_dir/err" >&2
        exit 1
    }
    end=$(date +%s%N)
    read -r kib cpu < <(tail -n 1 "$bench_dir/usage" | awk '{ printf "%s %.2f\n", $1, $2 + $3 }')
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    echo "$name $secs $cpu $kib" >>"$bench_runs"
}

nothing() { :; }

# turns ROUNDS NAME PREP CMD_ARRAY [NAME PREP CMD_ARRAY ...]: a warm-up round
# (recorded under the name "warm-up"), then ROUNDS rounds, each running the
# variants once in the order given. CMD_ARRAY names an array holding the
# command.
turns() {
    local rounds=$1
    shift
    local args=("$@") round i name
    for round in $(seq 0 "$rounds"); do
        for ((i = 0; i < ${#args[@]}; i += 3)); do
            local -n command_words=${args[i + 2]}
            name=${args[i]}
            [ "$round" -eq 0 ] && name=warm-up
            timed "$name" "${args[i + 1]}" "${command_words[@]}"
            unset -n command_words
        done
    done
}

# runs COUNT NAME PREP CMD...: COUNT recorded runs of one command.
runs() {
    local count=$1 name=$2 prep=$3
    shift 3
    for _ in $(seq "$count"); do timed "$name" "$prep" "$@"; done
}

# figure NAME FIELD STAT: the median, max or min of a field (secs, cpu, kib)
# over the runs recorded under NAME.
figure() {
    python3 - "$bench_runs" "$@" <<'EOF'
import statistics, sys
runs, name, field, stat = sys.argv[1:5]
column = {"secs": 1, "cpu": 2, "kib": 3}[field]
values = [float(l.split()[column]) for l in open(runs) if l.split()[0] == name]
if not values:
    print("nan")
else:
    print({"median": statistics.median, "max": max, "min": min}[stat](values))
EOF
}

# ratio_line LABEL NAME_A NAME_B FIELD [GOAL]: the i-th run of A over the i-th
# run of B, for each i. FIELD is one field for both, or A_FIELD:B_FIELD;
# prefixed by "1/" the ratio is B over A (for speeds).
ratio_line() {
    python3 - "$bench_runs" "$@" <<'EOF'
import statistics, sys
runs, label, a, b, field = sys.argv[1:6]
goal = sys.argv[6] if len(sys.argv) > 6 else ""
inverse = field.startswith("1/")
fields = field.removeprefix("1/").split(":")
columns = {"secs": 1, "cpu": 2, "kib": 3}
def series(name, f):
    return [float(l.split()[columns[f]]) for l in open(runs) if l.split()[0] == name]
pairs = [(x, y) for x, y in zip(series(a, fields[0]), series(b, fields[-1])) if x > 0 and y > 0]
ratios = sorted(y / x if inverse else x / y for x, y in pairs)
def text(v):
    return f"{v:.3f}" if abs(v) < 0.1 else f"{v:.2f}"
if not ratios:
    line = f"ratio {label} = n/a"
else:
    line = (f"ratio {label} = {text(statistics.median(ratios))} ({text(ratios[0])}\u2013{text(ratios[-1])}, "
            f"{len(ratios)} pair{'s' if len(ratios) != 1 else ''})")
if goal:
    line += f"  goal {goal}"
print(line)
EOF
}

# goal_line LABEL VALUE UNIT [GOAL [DECIMALS]]: "LABEL = VALUE UNIT  goal ≤ GOAL
# UNIT (met|missed)", with DECIMALS places (default 2).
goal_line() {
    awk -v label="$1" -v v="$2" -v unit="$3" -v goal="${4:-}" -v places="${5:-2}" -v at_most="≤" 'BEGIN {
        line = sprintf("%s = %.*f %s", label, places, v, unit)
        if (goal != "") line = line sprintf("  goal %s %.*f %s (%s)", at_most, places, goal, unit, (v <= goal ? "met" : "missed"))
        print line
    }'
}

# fixed VALUE [DECIMALS]: VALUE with DECIMALS places (default 2).
fixed() { awk -v v="$1" -v places="${2:-2}" 'BEGIN { printf "%.*f", places, v }'; }

load_text() { echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"; }

# Builds the given targets into $build (a release build without tests); its
# output goes to $build.log, shown only on failure.
release_build() {
    mkdir -p build
    echo "== release build in $build"
    if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESS_BUILD_TESTS=OFF &&
        cmake --build "$build" --target "$@" -j"$(nproc)"; } >"$build.log" 2>&1; then
        cat "$build.log" >&2
        exit 1
    fi
}
