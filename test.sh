#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through CTest.
# Qt runs offscreen; an Xvfb display is there for the tests that need X11.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh test

build=build-asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQSS_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# A short fuzzing run of every picture reader, built with clang on its own.
bash tests/fuzz/run.sh

# The program itself is built with full optimisation, where the compiler may
# vectorise what the sanitizer build leaves alone: the frames and tables it
# draws must be the ones the digest tests hold.
release=build-release-check
cmake -S . -B "$release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$release" -j"$(nproc)" --target qss_test_shapes qss_test_show qss_test_rooms
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "
  QT_QPA_PLATFORM=offscreen $release/tests/qss_test_shapes --gtest_brief=1 --gtest_filter='TableDigest*:StartedDigest*' &&
  QT_QPA_PLATFORM=offscreen $release/tests/qss_test_show --gtest_brief=1 --gtest_filter='*FrameDigest*' &&
  QT_QPA_PLATFORM=offscreen $release/tests/qss_test_rooms --gtest_brief=1 --gtest_filter='*RoomDigest*'"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
