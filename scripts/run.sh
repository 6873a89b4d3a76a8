#!/usr/bin/env bash
# Builds Tessarine and starts the desktop program. Arguments go to the program
# (an archive to open). Without a display it says so and shows the
# command-line tool at work on a small example instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  cmake --build --preset release -j"$jobs" --target tessarine
  exec build/release/src/app/tessarine "$@"
fi

echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are empty): the desktop program cannot start here."
echo "Showing the command-line tool instead."
echo
cmake --build --preset release -j"$jobs" --target tessarine-cli
cli="$PWD/build/release/tessarine-cli"

demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo/docs/letters"
printf 'Quarterly figures\n' > "$demo/docs/report.txt"
printf 'Dear reader,\n' > "$demo/docs/letters/hello.txt"
head -c 200000 /dev/urandom > "$demo/docs/photo.bin"
printf 'demo password\n' > "$demo/pass"
export XDG_CONFIG_HOME="$demo/config"

# Run from inside the example's folder, so the stored paths read \DOCS\... as
# they would for a user adding a folder of their own.
cd "$demo"
echo "\$ tessarine-cli add demo.kxa docs --recurse --keep-paths"
"$cli" add demo.kxa docs --recurse --keep-paths --password-file pass
echo "\$ tessarine-cli list demo.kxa"
"$cli" list demo.kxa
echo "\$ tessarine-cli test demo.kxa"
"$cli" test demo.kxa --password-file pass
echo "\$ tessarine-cli extract demo.kxa -o out --paths"
"$cli" extract demo.kxa -o out --paths --password-file pass
find out -type f | sort
echo
"$cli" --help
