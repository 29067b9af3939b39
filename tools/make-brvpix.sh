#!/usr/bin/env bash
# Rebuilds the pictures of the BrvPix image list and resources/images.qrc.
# Run after changing tools/MakeBrvPix.cpp, then commit resources/brvpix/ and
# resources/images.qrc with it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -fPIC -I"$root" \
  "$root/tools/MakeBrvPix.cpp" "$root/controls/BrvPix.cpp" \
  $(pkg-config --cflags --libs Qt6Gui) -o "$work/MakeBrvPix"
QT_QPA_PLATFORM=offscreen "$work/MakeBrvPix" "$root/resources"
