#!/usr/bin/env bash
# Runs the archive-reader fuzzer for the given number of seconds (default 60)
# on a seed corpus generated afresh; any crash, leak or sanitizer report fails.
# Build first: cmake --preset fuzz && cmake --build --preset fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build/fuzz
corpus="$build/corpus"
artifacts="$build/artifacts"
mkdir -p "$corpus" "$artifacts"
"$build/fuzz/make_fuzz_seeds" "$corpus"
"$build/fuzz/archive_open_fuzzer" \
  -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus"
