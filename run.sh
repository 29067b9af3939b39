#!/usr/bin/env bash
# Installs what is missing, builds the program (Release), stages an install
# (the binary and the shared data folder with its pictures) and starts it
# with the given switches: "/s" the saver, "/p <window id>" the preview,
# none or "/c" the configuration window. Without a display it runs under
# Xvfb.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh run

build=build-release
stage="$PWD/$build/stage"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQSS_TESTS=OFF -DQSS_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorelss
cmake --install "$build" --prefix "$stage" >/dev/null

# The shared data folder is found through the XDG data folders.
export XDG_DATA_DIRS="$stage/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$stage/bin/quorelss" "$@"
fi
exec "$stage/bin/quorelss" "$@"
