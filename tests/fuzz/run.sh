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
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${FUZZ_SECONDS:-15}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"
targets="${FUZZ_TARGETS:-bmp tga psd jasper png tiff video qfg qlb qsc registry}"

CC=clang CXX=clang++ cmake -S tests/fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

rm -rf "$build/corpus"
"$build/qss_fuzz_seeds" "$build/corpus"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
for target in $targets; do
  work="$build/work/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  echo "fuzzing $target for ${seconds}s"
  "$build/qss_fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -malloc_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$build/corpus/$target" 2>"$build/$target.log" ||
    { tail -n 60 "$build/$target.log"; echo "fuzz target $target failed"; exit 1; }
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/$target.log" | tr '\n' ' '
  echo
done
