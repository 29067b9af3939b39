#!/usr/bin/env bash
# Builds the fuzz targets of the picture readers and the data files with
# clang and libFuzzer (a build of its own, outside the main CMake build) and
# runs each for a short while on a seed corpus made from the codec tests'
# fixtures and the program's own writers. Any crash, sanitizer report, leak
# or broken round trip fails the run; the input that caused it is kept
# under <build>/findings/<target>/.
#   FUZZ_SECONDS   seconds per target (default 15)
#   FUZZ_BUILD_DIR build folder (default build-fuzz)
#   FUZZ_TARGETS   targets to run (default: all)
#   FUZZ_JOBS      targets run at once (default: the number of processors)
# The memory limits are near what a reader may ask for before it refuses a
# small hostile file (100 MB), not far above it, or such files would pass:
# one block over FUZZ_MALLOC_MB (default 128), or the process's resident
# memory over FUZZ_RSS_MB (default 640, with the sanitizer's own share, its
# quarantine of freed blocks kept to 64 MB), is a finding.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${FUZZ_SECONDS:-15}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"
targets="${FUZZ_TARGETS:-bmp tga psd jasper png tiff jpeg video qfg qlb qsc registry}"
jobs_max="${FUZZ_JOBS:-$(nproc)}"
rss_mb="${FUZZ_RSS_MB:-640}"
malloc_mb="${FUZZ_MALLOC_MB:-128}"

# Line tables are enough for the sanitizers' reports; the sources are
# compiled in batches.
CC=clang CXX=clang++ cmake -S tests/fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" -DQSS_UNITY_BUILD=ON -DQSS_PCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

rm -rf "$build/corpus"
"$build/qss_fuzz_seeds" "$build/corpus"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1:quarantine_size_mb=64"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
fuzz_one() {
  local target=$1 work="$build/work/$1" findings="$build/findings/$1"
  mkdir -p "$work" "$findings"
  if "$build/qss_fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb" \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$build/corpus/$target" 2>"$build/$target.log"; then
    echo "fuzzed $target for ${seconds}s: $(grep -E "stat::number_of_executed_units|stat::new_units_added" \
      "$build/$target.log" | tr '\n' ' ')"
  else
    tail -n 60 "$build/$target.log"
    echo "fuzz target $target failed"
    return 1
  fi
}

failed=0
running=0
for target in $targets; do
  if [ "$running" -ge "$jobs_max" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
