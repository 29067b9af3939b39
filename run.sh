#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and starts it with
# the given switches: "/s" the saver, "/p <window id>" the preview, none or
# "/c" the configuration window. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh

build=build-release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQSS_TESTS=OFF -DQSS_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorelss

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/quorelss" "$@"
fi
exec "$build/quorelss" "$@"
