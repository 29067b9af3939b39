#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through CTest, each
# folder's test program once, in shards (configure a build of your own
# without QSS_TEST_BY_PROGRAM to list and pick single cases with ctest -R).
# Qt runs offscreen; an Xvfb display is there for the tests that need X11.
# The threaded tests run once more under ThreadSanitizer at the end.
# Arguments go to ctest. The time of each phase is printed at the end.
set -euo pipefail
cd "$(dirname "$0")"

phases=()
phase_start=$SECONDS
phase_done() {
  phases+=("$(printf '%-28s %5d s' "$1" $((SECONDS - phase_start)))")
  phase_start=$SECONDS
}
report() {
  echo "Phase times:"
  printf '  %s\n' "${phases[@]}"
  printf '  %-28s %5d s\n' total "$SECONDS"
}
trap report EXIT

bash tools/install-deps.sh test
phase_done install

# The tests always have a display and Mesa here: a rooms test whose renderer
# does not start must fail, not skip, even where a developer's shell allows
# skipping for a machine without OpenGL.
unset QSS_ROOMS_MAY_SKIP

# Line tables are enough for the sanitizers' reports; the tests' own code is
# built without optimisation, the program's with it; sources are compiled in
# batches (where precompiled headers no longer pay).
build=build-asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQSS_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DQSS_TEST_BY_PROGRAM=ON -DQSS_TEST_OPTIMIZE=-O0 \
  -DQSS_UNITY_BUILD=ON -DQSS_PCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
phase_done "sanitizer build"

# A short fuzzing run of every picture reader, built with clang on its own.
bash tests/fuzz/run.sh
phase_done "fuzz build and run"

# The program itself is built with full optimisation (in batches too), where
# the compiler may vectorise what the sanitizer build leaves alone: the
# frames and tables it draws must be the ones the digest tests hold. Only
# the libraries up to the show and one program of the digest cases
# (qss_test_digests: the shapes' tables, the show's frames, the rooms'
# frames) are built; the sanitizer build runs the same cases too.
release=build-release-check
cmake -S . -B "$release" -DCMAKE_BUILD_TYPE=Release -DQSS_TEST_OPTIMIZE=-O0 -DQSS_UNITY_BUILD=ON -DQSS_PCH=OFF >/dev/null
cmake --build "$release" -j"$(nproc)" --target qss_test_digests
phase_done "optimised build"
xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
  env QT_QPA_PLATFORM=offscreen "$release/tests/qss_test_digests" --gtest_brief=1
phase_done "optimised digests"

# The leak checker's walk of the thread-local blocks of libraries loaded at
# run time (Mesa's driver and its LLVM, behind the rooms' OpenGL contexts)
# now and then reads a stale entry at exit and crashes its own tracer after
# every test has passed; what those blocks hold belongs to the system
# libraries the suppressions name anyway, so the walk is left out.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The display is not reset when its last client leaves: a program started
# just then could not connect at all (tests whose only other client is a
# tool asking now and then met that).
xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
phase_done "tests"

# The threaded code once more under ThreadSanitizer, which cannot share a
# build with the sanitizers above: the worker's and the pools' tests, the
# random source's threads, the saver's end while work is out and the show's
# work aside. Only the program of those cases is built
# (qss_test_threads: those files of the platform's and the saver's tests).
tsan=build-tsan
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQSS_SANITIZE=thread \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DQSS_TEST_OPTIMIZE=-O0 \
  -DQSS_UNITY_BUILD=ON -DQSS_PCH=OFF >/dev/null
cmake --build "$tsan" -j"$(nproc)" --target qss_test_threads
phase_done "thread sanitizer build"
# The saver's cases that hand work aside: its end while work is out, and
# the show's reads, builds, captures and bring-ups aside.
aside_cases=(ADesktopCaptureWaitsWithTheWindowsEventsGoingOn RoomsComingOnInAChangeComeUpAsideWhileTheWindowPaints
  APictureSlowToDecodeLeavesTheWindowPainting ABuildMadeWhileTheShowGoesOnGivesTheFramesOfABuildMadeAtOnce
  WhatTheWorkDrawsAsideLeavesTheSeededShowAsItWas AScriptsPictureIsReadAsideAndItsStepGoesOnWithIt
  AScriptBuildsEachEffectInItsStepOnTheWindowsThread AnotherEffectAskedForDuringABuildStopsItAndFollows
  ClosingDuringABuildStopsItAndClosesAfterIt ClosingWhileAPictureIsReadTakesNoDesktopInItsPlace
  ClosingDuringASlowReadEndsAtOnce ABurstOfPictureKeysReadsOnlyTheNewest)
app_filter="*QuoScrEnd*$(printf ':QuoScrEnv.%s' "${aside_cases[@]}")"
threads="$tsan/tests/qss_test_threads"
# A case named here that the program does not hold (moved to a file it is
# not built from, or renamed) fails the run rather than going unchecked.
listed=$(QT_QPA_PLATFORM=offscreen "$threads" --gtest_list_tests --gtest_filter="$app_filter")
for case in "${aside_cases[@]}"; do
  grep -qx "  $case" <<<"$listed" || { echo "qss_test_threads holds no case QuoScrEnv.$case" >&2; exit 1; }
done
# Any report fails the run; the suppressions name system libraries only.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
  xvfb-run -a -s "-noreset -screen 0 1280x1024x24" bash -c "
  QT_QPA_PLATFORM=offscreen $threads --gtest_brief=1 \
    --gtest_filter='BackgroundWorker.*:WorkerPool*:WorkerSetting.*:RandomSource.*' &&
  QT_QPA_PLATFORM=offscreen $threads --gtest_brief=1 --gtest_filter='$app_filter'"
phase_done "thread sanitizer tests"
