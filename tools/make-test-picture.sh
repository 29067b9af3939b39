#!/usr/bin/env bash
# Rebuilds tests/fixtures/folding.jpg, the picture the end-to-end tests fold.
# Run after changing tools/MakeTestPicture.cpp, then commit the picture.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -fPIC -I"$root" \
  "$root/tools/MakeTestPicture.cpp" "$root/imagelib/JpegCodec.cpp" "$root/imagelib/ReplaceFile.cpp" \
  "$root/imagelib/TDibImg.cpp" "$root/platform/ClipboardBridge.cpp" \
  $(pkg-config --cflags --libs Qt6Gui libjpeg) -o "$work/MakeTestPicture"
"$work/MakeTestPicture" "$root/tests/fixtures/folding.jpg"
ls -l "$root/tests/fixtures/folding.jpg"
