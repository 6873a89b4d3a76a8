#!/usr/bin/env bash
# Builds and runs every test: the normal build, one person's session through
# the desktop program on a real X server with a window manager, the same suite
# under AddressSanitizer + UndefinedBehaviorSanitizer, the jobs-on-threads
# test under ThreadSanitizer (the operations, members processed in parallel),
# the archive-reader fuzzer, and the Debian package installed and purged.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang libclang-rt-14-dev
jobs=$(nproc)
# The four builds and every later run share one compiler cache, whichever
# folder the checkout is in.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

echo "== build and test (dev) =="
cmake --preset dev
cmake --build --preset dev -j"$jobs"
ctest --test-dir build/dev --output-on-failure -j"$jobs"

echo "== the desktop program on a real X server (xcb, openbox) =="
scripts/desktop_session.sh build/dev/src/app/tessarine build/dev/tessarine-cli

echo "== build and test (asan+ubsan) =="
cmake --preset asan
cmake --build --preset asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

echo "== jobs on worker threads (tsan) =="
cmake --preset tsan
# Only the operations' tests: every add, extract and test there runs its
# members on the pool of threads; the jobs-on-a-worker tests and the parallel
# ones are repeated. The rest of the suite runs single-threaded and is covered
# by the two builds above.
cmake --build --preset tsan -j"$jobs" --target ops_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build/tsan/tests/ops_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  build/tsan/tests/ops_tests --gtest_filter='JobThreadsTest.*:JobTest.*:ParallelTest.*' --gtest_repeat=3

if [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz the archive reader (${FUZZ_SECONDS:-60} s) =="
  cmake --preset fuzz
  cmake --build --preset fuzz -j"$jobs"
  scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi
echo "== the Debian package: built, installed, checked and purged =="
scripts/package_test.sh

echo "All tests passed."
