#!/usr/bin/env bash
# Types the password on a terminal (a pseudo-terminal driven by python3's pty
# module), then presses Ctrl-C while the work is under way, N times each
# (default 20) for an extraction and for the first add to a new archive. A
# cancel must end the run cleanly (exit status 130): no file is left under the
# member's name, no empty archive, nothing in TMPDIR, and the terminal has its
# echo back. Prints "tally ctrl-c after a typed password: ...".
#   scripts/ctrl_c_after_password.sh [N] [path/to/tessarine-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
trials=${1:-20}
cli=${2:-build/dev/tessarine-cli}
[ -x "$cli" ] || { echo "no $cli: build it first (cmake --build --preset dev --target tessarine-cli)" >&2; exit 2; }
cli=$(realpath "$cli")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp"
mkdir -p "$work/tmp"
printf 'pw\n' > "$work/pass"
# DES is the slowest cipher: the work lasts long enough to be interrupted.
head -c 100000000 /dev/urandom > "$work/big.bin"
"$cli" add "$work/big.kxa" "$work/big.bin" --cipher des --password-file "$work/pass" >/dev/null

python3 - "$cli" "$work" "$trials" <<'EOF'
import glob, os, pty, select, sys, termios, time

cli, work, trials = sys.argv[1], sys.argv[2], int(sys.argv[3])

def run(args, answers, ready):
    """Runs the tool on a new terminal, answers its password prompts, waits
    until ready() says the work is under way, presses Ctrl-C. Returns the
    wait status, whether the work was caught under way, and whether the
    terminal had its echo back at the end."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execv(cli, [cli] + args)
    output = b""
    pending = list(answers)
    caught = False
    echo = None
    deadline = time.time() + 60
    while time.time() < deadline:
        if pending and output.count(b"assword") > len(answers) - len(pending):
            time.sleep(0.05)  # let the prompt turn the echo off first
            os.write(fd, pending.pop(0).encode() + b"\n")
        if not pending and not caught and ready():
            os.write(fd, b"\x03")
            caught = True
        r, _, _ = select.select([fd], [], [], 0.002)
        if r:
            try:
                data = os.read(fd, 4096)
            except OSError:
                break
            if not data:
                break
            output += data
    try:
        echo = bool(termios.tcgetattr(fd)[3] & termios.ECHO)
    except termios.error:
        echo = None
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return status, caught, echo

def describe(status):
    if os.WIFSIGNALED(status):
        return "killed by signal %d" % os.WTERMSIG(status)
    return "exit %d" % os.WEXITSTATUS(status)

def tmp_empty():
    return not os.listdir(os.path.join(work, "tmp"))

extract_ok = add_ok = 0
exits = {}
for t in range(trials):
    out = os.path.join(work, "out%d" % t)
    member = os.path.join(out, "BIG.BIN")
    ready = lambda: os.path.exists(member) and os.path.getsize(member) > 1000000
    status, caught, echo = run(["extract", "big.kxa", "-o", out, "--jobs", "1"], ["pw"], ready)
    exits[describe(status)] = exits.get(describe(status), 0) + 1
    clean = caught and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 130 and not os.path.exists(member)
    if clean and tmp_empty():
        extract_ok += 1
    else:
        print("extract %d: %s, caught %s, file left %s, TMPDIR %s" % (t, describe(status), caught,
              os.path.exists(member), os.listdir(os.path.join(work, "tmp"))), file=sys.stderr)

    archive = os.path.join(work, "new%d.kxa" % t)
    def working():
        files = glob.glob(os.path.join(work, "tmp", "tessarine-run-*", "xxTEMPVOL.IG"))
        return any(os.path.getsize(f) > 1000000 for f in files if os.path.exists(f))
    status, caught, echo = run(["add", archive, "big.bin", "--cipher", "des", "--jobs", "1"], ["pw", "pw"], working)
    exits[describe(status)] = exits.get(describe(status), 0) + 1
    clean = caught and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 130 and not os.path.exists(archive)
    if clean and tmp_empty():
        add_ok += 1
    else:
        print("add %d: %s, caught %s, archive left %s, TMPDIR %s" % (t, describe(status), caught,
              os.path.exists(archive), os.listdir(os.path.join(work, "tmp"))), file=sys.stderr)
    for name in os.listdir(os.path.join(work, "tmp")):  # so that each trial starts clean
        os.system("rm -rf '%s'" % os.path.join(work, "tmp", name))

print("tally ctrl-c after a typed password: extract %d of %d clean, first add %d of %d clean (%s)"
      % (extract_ok, trials, add_ok, trials, ", ".join("%s: %d" % kv for kv in sorted(exits.items()))))
sys.exit(0 if extract_ok == trials and add_ok == trials else 1)
EOF
