#!/usr/bin/env bash
# Installs the Debian packages one use of the project needs, by group:
#   run    building and running the program (the default)
#   test   the run group, and what the tests and the fuzzing run need
#   bench  what the benchmarks need (run when benchmarks are configured)
# Several groups may be named. Idempotent: packages already present are
# not touched, and apt is only called when something is missing.
set -euo pipefail

run_packages=(
  build-essential cmake pkg-config
  qt6-base-dev libqt6opengl6-dev libgl-dev libegl-dev libgl1-mesa-dri
  libjpeg-dev libpng-dev libtiff-dev zlib1g-dev libopenjp2-7-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  libxcb1-dev xvfb xauth fonts-dejavu-core fonts-dejavu-extra
)
# GoogleTest, clang with libFuzzer for the readers' fuzzing run, xdotool for
# the tests that drive the real program's windows, the window managers those
# tests run under where a window's frame, stacking and focus matter (openbox,
# xfwm4 in a D-Bus session of its own, IceWM, fluxbox, and i3, which hides
# the windows of other workspaces as Withdrawn), and OpenJPEG's own encoder
# (opj_compress), which writes the JPEG-2000 files the reader's tests read;
# mke2fs (e2fsprogs) makes the ext4 disk without birth times the writers'
# tests mount; Tk and python-xlib for the dialogs (a Tk one and one of plain
# Xlib calls) that hold the preview in its tests.
test_packages=(libgtest-dev libgmock-dev clang libclang-rt-14-dev xdotool openbox xfwm4 dbus icewm fluxbox i3-wm libopenjp2-tools e2fsprogs
  python3-tk python3-xlib)
# Google Benchmark, OpenCV's core and imgproc alone (cv::remap is the
# frame benchmarks' yardstick; the rest of OpenCV is not needed), and
# OpenJPEG's own tools, which write the photograph the JPEG-2000 reader's
# bench reads and time their decode of it beside the reader's; ImageMagick
# draws the pictures of the saver's measurement scripts (tools/).
bench_packages=(libbenchmark-dev libopencv-imgproc-dev libopenjp2-tools imagemagick)

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(run)
packages=()
for group in "${groups[@]}"; do
  case "$group" in
    run) packages+=("${run_packages[@]}") ;;
    test) packages+=("${run_packages[@]}" "${test_packages[@]}") ;;
    bench) packages+=("${bench_packages[@]}") ;;
    *) echo "install-deps.sh: unknown group '$group' (run, test, bench)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
