#!/usr/bin/env bash
# Makes the pictures a fresh install shows: a handful of colourful JPEGs
# drawn by FFmpeg's own generators, so the show has something to fold
# before the user picks pictures. Run once; the output is kept in the tree
# (resources/images-default) and installed into share/QuorelSS/Images.
set -euo pipefail
cd "$(dirname "$0")/.."
out=resources/images-default
mkdir -p "$out"

make() {
  local name=$1 graph=$2
  ffmpeg -loglevel error -y -f lavfi -i "$graph" -frames:v 1 -q:v 11 "$out/$name.jpg"
}

make mandelbrot "mandelbrot=size=800x600:start_scale=0.6:end_pts=1,hue=h=40:s=2"
make gradients "gradients=size=800x600:c0=0xff2060:c1=0x20d0ff:c2=0xffe020:c3=0x40ff60:nb_colors=4:seed=7"
make bars "testsrc2=size=800x600,hue=h=120:s=1.5"
make rings "nullsrc=size=800x600,geq=r='128+127*sin(hypot(X-400,Y-300)/11)':g='128+127*sin(X/23+Y/31)':b='128+127*cos(hypot(X-200,Y-450)/17)'"
make waves "nullsrc=size=800x600,geq=r='128+127*sin(X/40)*cos(Y/29)':g='128+127*sin((X+Y)/37)':b='200-90*sin(Y/19)'"
ls -l "$out"
