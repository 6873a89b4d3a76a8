#!/usr/bin/env bash
# Crashes `tessarine-cli` after it has read the password, N times each way
# (default 5): SIGSEGV and SIGABRT with the password from a file, and Ctrl-\
# (SIGQUIT) with the password typed on a terminal (a pseudo-terminal driven
# by python3's pty module), core dumps allowed (ulimit -c unlimited). Counts
# the core files written and those that hold the password; a run holding a
# password must write none. Needs core_pattern to write a file (not a pipe to
# a crash handler), which it reports. Prints "tally core dumps: ...".
#   scripts/core_dumps.sh [N] [path/to/tessarine-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
trials=${1:-5}
cli=${2:-build/dev/tessarine-cli}
[ -x "$cli" ] || { echo "no $cli: build it first (cmake --build --preset dev --target tessarine-cli)" >&2; exit 2; }
cli=$(realpath "$cli")

pattern=$(cat /proc/sys/kernel/core_pattern)
case "$pattern" in
  "|"*) echo "core_pattern pipes cores to a handler ($pattern): cannot look at them here" >&2; exit 2 ;;
esac
ulimit -c unlimited

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp"
mkdir -p "$work/tmp"
# A password no other program holds by chance.
password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '%s\n' "$password" > "$work/pass"
head -c 60000000 /dev/urandom > "$work/big.bin"
"$cli" add "$work/big.kxa" "$work/big.bin" --cipher des --password-file "$work/pass" >/dev/null

python3 - "$cli" "$work" "$trials" "$password" "$pattern" <<'EOF'
import glob, os, pty, select, signal, subprocess, sys, time

cli, work, trials, password, pattern = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4].encode(), sys.argv[5]

def under_way(out):
    member = os.path.join(out, "BIG.BIN")
    return os.path.exists(member) and os.path.getsize(member) > 1000000

def wait_for(condition, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.002)
    return False

def from_file(run, sig):
    out = os.path.join(run, "out")
    p = subprocess.Popen([cli, "extract", os.path.join(work, "big.kxa"), "-o", out, "--jobs", "1",
                          "--password-file", os.path.join(work, "pass")], cwd=run,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    crashed = wait_for(lambda: under_way(out))
    if crashed:
        p.send_signal(sig)
    status = p.wait()
    return crashed and status == -sig

def typed(run, sig):
    out = os.path.join(run, "out")
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(run)
        os.execv(cli, [cli, "extract", os.path.join(work, "big.kxa"), "-o", out, "--jobs", "1"])
    seen = b""
    answered = crashed = False
    deadline = time.time() + 60
    while time.time() < deadline:
        r, _, _ = select.select([fd], [], [], 0.002)
        if r:
            try:
                data = os.read(fd, 4096)
            except OSError:
                break
            if not data:
                break
            seen += data
        if not answered and b"assword" in seen:
            time.sleep(0.05)
            os.write(fd, password + b"\n")
            answered = True
        if answered and not crashed and under_way(out):
            os.write(fd, b"\x1c")  # Ctrl-\
            crashed = True
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return crashed and os.WIFSIGNALED(status) and os.WTERMSIG(status) == sig

ways = [("file, SIGSEGV", from_file, signal.SIGSEGV), ("file, SIGABRT", from_file, signal.SIGABRT),
        ("typed, Ctrl-\\", typed, signal.SIGQUIT)]
crashes = cores = holding = copies = 0
for name, way, sig in ways:
    for t in range(trials):
        run = os.path.join(work, "run-%s-%d" % (sig, t))
        os.makedirs(run)
        if not way(run, sig):
            print("%s %d: did not crash while extracting" % (name, t), file=sys.stderr)
            continue
        crashes += 1
        for core in glob.glob(os.path.join(run, "core*")):
            cores += 1
            with open(core, "rb") as f:
                n = f.read().count(password)
            if n:
                holding += 1
                copies += n
                print("%s %d: %s holds the password %d times" % (name, t, os.path.basename(core), n), file=sys.stderr)
print("tally core dumps (core_pattern %r): %d of %d runs crashed after reading the password, "
      "%d core files written, %d holding the password (%d copies)"
      % (pattern, crashes, trials * len(ways), cores, holding, copies))
sys.exit(0 if crashes == trials * len(ways) and cores == 0 else 1)
EOF
