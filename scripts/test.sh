#!/usr/bin/env bash
# Builds and runs every test: the normal build, the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the archive-reader fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang libclang-rt-14-dev
jobs=$(nproc)

echo "== build and test (dev) =="
cmake --preset dev
cmake --build --preset dev -j"$jobs"
ctest --test-dir build/dev --output-on-failure -j"$jobs"

echo "== build and test (asan+ubsan) =="
cmake --preset asan
cmake --build --preset asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

if [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz the archive reader (${FUZZ_SECONDS:-60} s) =="
  cmake --preset fuzz
  cmake --build --preset fuzz -j"$jobs"
  scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi
echo "All tests passed."
