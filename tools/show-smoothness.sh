#!/usr/bin/env bash
# How evenly the real saver paints while its show changes: stages the
# Release build, starts "/s" on an Xvfb screen of the given size with the
# given worker threads, camera-sized JPEG pictures (6000 x 4000) as the only
# pictures of its shared picture folder and a fresh user's settings, and for
# the given time asks for a new effect every 3 seconds (the Down key; every
# fourth time a new picture, the Right key). The saver writes the time of
# every paint to a file (QSS_PAINT_LOG); the script prints how many paints
# there were, the median, the 99th percentile and the longest time between
# two of them, and how many pauses were longer than 100 ms, from the first
# key on (the show's start, three seconds after its first paint, is left
# out).
#
#   tools/show-smoothness.sh [WIDTHxHEIGHT] [THREADS] [SECONDS]
#
# WIDTHxHEIGHT 1920x1080 by default; THREADS empty or "all" for every core;
# SECONDS 60. BUILD names the build folder (build-release); it needs the
# targets quorelss and bench_show (which writes the pictures).
set -euo pipefail
size="${1:-1920x1080}"
threads="${2:-all}"
seconds="${3:-60}"
source "$(dirname "$0")/stage-saver.sh"
stage_saver show-smoothness "" quorelss bench_show
images="$work/stage/share/QuorelSS/Images"
rm -f "$images"/*
pictures="$build/show-smoothness-pictures"
if [ ! -s "$pictures/camera3.jpg" ]; then
  "$build/bench/bench_show" --write-pictures="$pictures" >/dev/null 2>&1
fi
cp "$pictures"/*.jpg "$images/"

cat >"$work/run.sh" <<'EOF'
#!/usr/bin/env bash
# Inside the Xvfb display: the saver, the keys, the end.
set -uo pipefail
"$STAGE/bin/quorelss" /s 2>"$WORK/stderr.txt" &
saver=$!
# The first effect stands once the saver paints: from then on it takes keys.
for _ in $(seq 1 600); do
  [ -s "$QSS_PAINT_LOG" ] && break
  sleep 0.1
done
sleep 3
# The steady clock the saver stamps its paints with (CLOCK_MONOTONIC).
python3 -c 'import time; print(time.monotonic_ns() // 1000)' >"$WORK/first-key"
for ((i = 1; i * 3 <= SECONDS_TO_RUN; i++)); do
  if ((i % 4 == 0)); then xdotool key Right; else xdotool key Down; fi
  sleep 3
done
kill "$saver" 2>/dev/null
wait "$saver" 2>/dev/null
exit 0
EOF
chmod +x "$work/run.sh"

export STAGE="$work/stage" WORK="$work" SECONDS_TO_RUN="$seconds"
export QSS_PAINT_LOG="$work/paints.txt"
export XDG_DATA_DIRS="$work/stage/share" XDG_DATA_HOME="$work/data"
export XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/sysconfig"
if [ "$threads" = "all" ] || [ -z "$threads" ]; then unset QSS_THREADS; else export QSS_THREADS="$threads"; fi
xvfb-run -a -s "-screen 0 ${size}x24" "$work/run.sh"

# The log holds microseconds of a steady clock, one paint a line; the
# paints from the first key on count.
awk -v label="$size, threads $threads, ${seconds} s" -v from="$(cat "$work/first-key")" '
  { t[NR] = $1 }
  END {
    n = 0
    for (i = 2; i <= NR; i++) {
      if (t[i - 1] < from) continue
      d[++n] = (t[i] - t[i - 1]) / 1000.0
      if (d[n] > 100) long++
    }
    if (n == 0) { print label ": no paints"; exit 1 }
    # Insertion sort is fine for a minute of paints.
    for (i = 2; i <= n; i++) { v = d[i]; j = i - 1; while (j > 0 && d[j] > v) { d[j + 1] = d[j]; j-- } d[j + 1] = v }
    p99 = d[int(0.99 * n + 0.999999)]
    printf "%s: %d paints, median %.1f ms, p99 %.1f ms, longest %.1f ms, %d pauses over 100 ms\n",
      label, n + 1, d[int(0.5 * n + 0.999999)], p99, d[n], long
  }' "$work/paints.txt"
