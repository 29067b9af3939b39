#!/usr/bin/env bash
# Makes the pictures a fresh install shows: eight 1920 x 1080 JPEGs drawn by
# tools/MakeDefaultImages.cpp (glass beads and gems, flower petals, stained
# glass, marbled paper, autumn leaves, millefiori, citrus slices, peacock
# feathers), all from fixed seeds, so the show has something worth folding
# before the user picks pictures. Run once; the output is kept in the tree
# (resources/images-default) and installed into share/QuorelSS/Images.
set -euo pipefail
cd "$(dirname "$0")/.."
out=resources/images-default
quality=${1:-80}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2046
g++ -O2 -std=c++20 -fPIC tools/MakeDefaultImages.cpp -o "$work/make-images" $(pkg-config --cflags --libs Qt6Gui)
rm -f "$out"/*.jpg
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$work/make-images" "$out" "$quality"
du -ch "$out"/*.jpg | tail -1
