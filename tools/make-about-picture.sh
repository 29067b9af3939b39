#!/usr/bin/env bash
# Rebuilds resources/about/QSSABT.jpg, the about box's picture, which the
# program carries as a resource. Run after changing tools/MakeAboutPicture.cpp,
# then commit the picture.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -fPIC -I"$root" \
  "$root/tools/MakeAboutPicture.cpp" "$root/imagelib/JpegCodec.cpp" "$root/imagelib/ReplaceFile.cpp" \
  "$root/imagelib/TDibImg.cpp" "$root/platform/ClipboardBridge.cpp" \
  $(pkg-config --cflags --libs Qt6Gui libjpeg) -o "$work/MakeAboutPicture"
mkdir -p "$root/resources/about"
"$work/MakeAboutPicture" "$root/resources/about/QSSABT.jpg"
ls -l "$root/resources/about/QSSABT.jpg"
