#!/usr/bin/env bash
# How fast the real saver gets out of the way, and whether it stands still,
# while its pictures are large, many, or change under it. Stages the Release
# build, makes four picture folders (kept in the build folder for later
# runs), and for each runs "/s" on an Xvfb screen of the given size, a fresh
# user's settings at the fastest speed, with the folder as the show's
# pictures (the shared "Images" folder). The Right key goes every 0.4 s for
# 40 s (RIGHTS sets how many times, 100 by default), then, 0.4 s after the
# last Right, a closing key. Printed per case:
#   - the longest time the window stood still (between two paints, from the
#     first Right on), and the same leaving out the times the window was
#     away for a desktop capture, with the longest of those on its own;
#   - the time from the closing key to the window leaving the screen;
#   - the time from the closing key to the end of the process (a process
#     still there after 30 s is killed and counted as such), and its exit
#     status (a negative one: the signal that ended it).
# The folders:
#   many      5,000 small pictures
#   jpeg      one valid JPEG of about 100 MB and one small picture
#   png       one valid 30000 x 30000 PNG and one small picture
#   changing  40 pictures, changed under the show after 8 s (10 deleted, 10
#             overwritten with random bytes, 10 made unreadable, 10 added),
#             the folder removed after 24 s
#   jp2       two 12-megapixel JPEG-2000 photographs (OpenJPEG's encoder at
#             20:1, about 1.8 MB each) and one small JPEG
#   camera    camera-sized JPEG photographs: 24 and 45 megapixels (quality
#             92) and one small JPEG
# Also printed: the time from the start to the first paint.
# CLOSE picks the closing input: a key name for xdotool (q by default, x)
# or TERM for the system's signal. BUSY starts that many busy processes
# (nice 0) beside the saver for the whole run, "cores" one a processor.
# CPUS runs the saver and the busy processes on those processors only (a
# taskset list such as 0,1; "cores" then counts these).
# Run as root, the saver runs as "nobody", so unreadable pictures are.
# WATCH names a folder: each run's end is watched from the closing key on
# (tools/saver-end-watch.py: the threads' states, stacks and the memory
# left, and as root the scheduler's events), and the record of every run
# whose process took WATCH_SLOW microseconds or more to end (500000 by
# default) is kept there as CASE-RUN.proc, .sched and .key (the key's time).
#
#   tools/saver-exit.sh [RUNS] [CASES] [WIDTHxHEIGHT]
#
# RUNS per case, 5 by default; CASES a comma list of the names above (all by
# default); WIDTHxHEIGHT 1920x1080. BUILD names the build folder
# (build-release); it needs the target quorelss. PICTURES_DIR keeps the
# pictures elsewhere.
set -euo pipefail
runs="${1:-5}"
cases="${2:-many,jpeg,png,changing}"
size="${3:-1920x1080}"
source "$(dirname "$0")/stage-saver.sh"
stage_saver saver-exit "convert xdotool xwininfo xvfb-run python3 opj_compress" quorelss

# --- the pictures, made once --------------------------------------------------
pictures="${PICTURES_DIR:-$build/saver-exit-pictures}"
mkdir -p "$pictures"
if [ ! -s "$pictures/small-7.jpg" ]; then
  for i in 0 1 2 3 4 5 6 7; do
    convert -size 640x480 "xc:rgb($((i * 30)),90,$((200 - i * 20)))" +noise Random -quality 85 \
      "$pictures/small-$i.jpg"
  done
fi
if [ ! -s "$pictures/big.jpg" ]; then
  # Random pixels barely compress: 5900 x 5900 at quality 100 without
  # chroma subsampling is about 100 MB.
  python3 -c 'import os, sys; w = h = 5900
sys.stdout.buffer.write(b"P6 %d %d 255\n" % (w, h) + os.urandom(w * h * 3))' >"$pictures/random.ppm"
  convert "$pictures/random.ppm" -sampling-factor 1x1 -quality 100 "$pictures/big.jpg"
  rm -f "$pictures/random.ppm"
fi
if [ ! -s "$pictures/huge.png" ]; then
  python3 - "$pictures/huge.png" <<'EOF'
# A valid 30000 x 30000 RGB PNG, written row by row.
import struct, sys, zlib
w = h = 30000
def chunk(out, kind, data):
    out.write(struct.pack(">I", len(data)) + kind + data)
    out.write(struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
with open(sys.argv[1], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n")
    chunk(out, b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    # Smooth rows, a few hundred kinds, so the file stays small.
    rows = [b"\x00" + bytes((x // 120 + k) & 255 for x in range(3 * w)) for k in range(251)]
    z = zlib.compressobj(1)
    pending = b""
    for y in range(h):
        pending += z.compress(rows[y % 251])
        if len(pending) > (1 << 20):
            chunk(out, b"IDAT", pending)
            pending = b""
    pending += z.flush()
    chunk(out, b"IDAT", pending)
    chunk(out, b"IEND", b"")
EOF
fi
for i in 1 2; do
  if [ ! -s "$pictures/photo-$i.jp2" ]; then
    # Smooth shapes with a little grain, compressed as a camera picture is.
    convert -size 1000x750 "plasma:fractal" -seed "$i" -resize 4000x3000 +noise Gaussian -depth 8 \
      "$pictures/photo.ppm"
    opj_compress -i "$pictures/photo.ppm" -o "$pictures/photo-$i.jp2" -r 20 >/dev/null
    rm -f "$pictures/photo.ppm"
  fi
done

for shape in 24:6000x4000 45:8192x5464; do
  if [ ! -s "$pictures/camera-${shape%%:*}.jpg" ]; then
    convert -size 1000x750 "plasma:fractal" -seed "${shape%%:*}" -resize "${shape#*:}!" +noise Gaussian \
      -quality 92 "$pictures/camera-${shape%%:*}.jpg"
  fi
done

images="$work/stage/share/QuorelSS/Images"
make_folder() {
  rm -rf "$images"
  mkdir -p "$images"
  case "$1" in
    many)
      python3 - "$pictures" "$images" <<'EOF'
import os, shutil, sys
src, dst = sys.argv[1], sys.argv[2]
for i in range(5000):
    shutil.copyfile(os.path.join(src, "small-%d.jpg" % (i % 8)), os.path.join(dst, "p%04d.jpg" % i))
EOF
      ;;
    jpeg) cp "$pictures/big.jpg" "$pictures/small-0.jpg" "$images/" ;;
    png) cp "$pictures/huge.png" "$pictures/small-0.jpg" "$images/" ;;
    jp2) cp "$pictures/photo-1.jp2" "$pictures/photo-2.jp2" "$pictures/small-0.jpg" "$images/" ;;
    camera) cp "$pictures/camera-24.jpg" "$pictures/camera-45.jpg" "$pictures/small-0.jpg" "$images/" ;;
    changing)
      for i in $(seq -w 0 39); do cp "$pictures/small-$((10#$i % 8)).jpg" "$images/c$i.jpg"; done
      ;;
  esac
  chmod -R a+rX "$images"
}

# --- one run inside the Xvfb display -----------------------------------------
cat >"$work/run.py" <<'EOF'
import os, random, shutil, signal, subprocess, sys, time

work, case = os.environ["WORK"], os.environ["CASE"]
images = os.path.join(work, "stage/share/QuorelSS/Images")
logs = os.path.join(work, "logs")
env = dict(os.environ)
cmd = [os.path.join(work, "stage/bin/quorelss"), "/s"]
if os.geteuid() == 0:
    cmd = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + cmd
busy = os.environ.get("BUSY", "0")
cpus = os.environ.get("CPUS", "")
busy = (len(cpus.split(",")) if cpus else os.cpu_count()) if busy == "cores" else int(busy)
if cpus:
    cmd = ["taskset", "-c", cpus] + cmd
def die_with_this_run():
    # A busy process must not outlive a run that was stopped.
    import ctypes
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG

hogs = [subprocess.Popen((["taskset", "-c", cpus] if cpus else []) + ["sh", "-c", "while :; do :; done"],
                         preexec_fn=die_with_this_run)
        for _ in range(busy)]

def now_us():
    return time.monotonic_ns() // 1000

started = now_us()
saver = subprocess.Popen(cmd, env=env, stderr=open(os.path.join(logs, "stderr.txt"), "a"))

def visible_window():
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(saver.pid)],
                       capture_output=True, text=True)
    ids = r.stdout.split()
    return ids[0] if ids else None

def viewable(window):
    r = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True)
    return r.returncode == 0 and "IsViewable" in r.stdout

def change_pictures():
    names = sorted(os.listdir(images))
    for n in names[0:10]:
        os.remove(os.path.join(images, n))
    for n in names[10:20]:
        with open(os.path.join(images, n), "wb") as f:
            f.write(os.urandom(random.randint(1000, 200000)))
    for n in names[20:30]:
        os.chmod(os.path.join(images, n), 0)
    for i in range(10):
        shutil.copyfile(os.path.join(os.environ["PICTURES"], "small-%d.jpg" % (i % 8)),
                        os.path.join(images, "added%d.jpg" % i))
        os.chmod(os.path.join(images, "added%d.jpg" % i), 0o644)

paint_log = env["QSS_PAINT_LOG"]
deadline = time.monotonic() + 120
while time.monotonic() < deadline and not (os.path.exists(paint_log) and os.path.getsize(paint_log) > 0):
    time.sleep(0.1)
time.sleep(3)
first = now_us()
for i in range(int(os.environ.get("RIGHTS", "100"))):
    if case == "changing" and i == 20:
        change_pictures()
    if case == "changing" and i == 60:
        shutil.rmtree(images, ignore_errors=True)
    subprocess.run(["xdotool", "key", "Right"])
    time.sleep(0.4)
window = None
deadline = time.monotonic() + 5
while window is None and time.monotonic() < deadline:
    window = visible_window()
watch = None
if os.environ.get("WATCH"):
    watch = subprocess.Popen([sys.executable, os.environ["WATCH_TOOL"], str(saver.pid), os.path.join(logs, "end")],
                             stdout=subprocess.PIPE, text=True)
    watch.stdout.readline()
key = now_us()
close = os.environ.get("CLOSE", "q")
if close == "TERM":
    saver.send_signal(signal.SIGTERM)
else:
    subprocess.run(["xdotool", "key", close])
gone = None
while saver.poll() is None and now_us() - key < 30_000_000:
    if gone is None and (window is None or not viewable(window)):
        gone = now_us()
    time.sleep(0.005)
ended = now_us() if saver.poll() is not None else None
if gone is None and ended is not None:
    gone = ended
if ended is None:
    saver.send_signal(signal.SIGKILL)
    saver.wait()
for hog in hogs:
    hog.kill()
    hog.wait()
if watch:
    watch.wait()
with open(paint_log) as f:
    first_paint = int(f.readline() or started) - started
with open(os.path.join(logs, "times.txt"), "w") as out:
    out.write("%d %d %s %s %d %s\n" % (first, key, gone - key if gone else -1, ended - key if ended else -1,
                                       first_paint, saver.returncode if ended is not None else "killed"))
EOF

export PICTURES="$pictures" WORK="$work" WATCH_TOOL="$root/tools/saver-end-watch.py"
[ -z "${WATCH:-}" ] || mkdir -p "$WATCH"
summary="$work/summary.txt"
: >"$summary"
IFS=, read -ra wanted <<<"$cases"
for name in "${wanted[@]}"; do
  for ((run = 1; run <= runs; run++)); do
    make_folder "$name"
    logs="$work/logs"
    rm -rf "$logs" "$work/data" "$work/config"
    mkdir -p "$logs" "$work/data" "$work/config" "$work/sysconfig"
    chmod 777 "$logs" "$work/data" "$work/config"
    # The fastest speed (8: a tick every 25 ms) for a fresh user: the
    # saver's default options with the speed byte changed.
    mkdir -p "$work/config/Brontive"
    printf '[General]\nQuoOpts="hex:00,01,01,01,01,00,00,01,00,00,01,01,08,02,01,00,01,00,01,00,64,00,87,15,24,24,24,00,02,01,02,01,00,00,00,01,00,01,00,00,00,00,57,39,6e,01,01,01"\n' \
      >"$work/config/Brontive/Quorella.ini"
    chmod -R a+rwX "$work/config"
    export CASE="$name" QSS_PAINT_LOG="$logs/paints.txt" QSS_CAPTURE_LOG="$logs/captures.txt"
    export XDG_DATA_DIRS="$work/stage/share" XDG_DATA_HOME="$work/data"
    export XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/sysconfig" HOME="$work/data"
    xvfb-run -a -s "-ac -screen 0 ${size}x24" python3 "$work/run.py" || true
    [ -s "$logs/captures.txt" ] || : >"$logs/captures.txt"
    # Gaps between paints from the first Right to the closing key; a gap that
    # overlaps a capture counts as the capture's.
    awk -v name="$name" -v run="$run" '
      FILENAME ~ /times.txt$/ { first = $1; key = $2; gone = $3; ended = $4; firstPaint = $5; status = $6; next }
      FILENAME ~ /captures.txt$/ { cs[++nc] = $1; ce[nc] = $2; if ($2 - $1 > capture) capture = $2 - $1; next }
      { t[++n] = $1 }
      END {
        for (i = 2; i <= n; i++) {
          if (t[i - 1] < first || t[i] > key) continue
          d = t[i] - t[i - 1]
          if (d > still) still = d
          inside = 0
          for (c = 1; c <= nc; c++) if (cs[c] < t[i] && ce[c] > t[i - 1]) inside = 1
          if (!inside && d > stillOut) stillOut = d
        }
        printf "%s %d %.3f %.3f %.3f %.3f %.3f %.3f %s\n", name, run, still / 1e6, stillOut / 1e6, capture / 1e6,
          (gone < 0 ? -1 : gone / 1e6), (ended < 0 ? -1 : ended / 1e6), firstPaint / 1e6, status
      }' "$logs/times.txt" "$logs/captures.txt" "$logs/paints.txt" | tee -a "$summary"
    if [ -n "${WATCH:-}" ]; then
      ended_us=$(awk '{ print $4 }' "$logs/times.txt" 2>/dev/null || true)
      ended_us="${ended_us:--1}"
      if [ "$ended_us" -lt 0 ] || [ "$ended_us" -ge "${WATCH_SLOW:-500000}" ]; then
        echo "key $(awk '{ print $2 }' "$logs/times.txt")" >"$WATCH/$name-$run.key"
        for f in "$logs"/end.*; do cp "$f" "$WATCH/$name-$run.${f##*.}"; done
      fi
    fi
  done
done

echo
echo "| case | runs | start to first paint | longest time the window stood still | the same without desktop captures | longest desktop capture (window away) | key to window gone | key to process exit | exit statuses |"
echo "|---|---|---|---|---|---|---|---|---|"
awk '
  function span(lo, hi) { return lo == hi ? sprintf("%.2f s", lo) : sprintf("%.2f-%.2f s", lo, hi) }
  {
    c = $1
    if (!(c in runs)) { order[++k] = c; s0[c] = w0[c] = cap0[c] = g0[c] = e0[c] = f0[c] = 1e9 }
    runs[c]++
    if ($8 < f0[c]) f0[c] = $8; if ($8 > f1[c]) f1[c] = $8
    if ($3 < s0[c]) s0[c] = $3; if ($3 > s1[c]) s1[c] = $3
    if ($4 < w0[c]) w0[c] = $4; if ($4 > w1[c]) w1[c] = $4
    if ($5 < cap0[c]) cap0[c] = $5; if ($5 > cap1[c]) cap1[c] = $5
    if ($6 >= 0) { if ($6 < g0[c]) g0[c] = $6; if ($6 > g1[c]) g1[c] = $6 } else stuckGone[c]++
    if ($7 >= 0) { if ($7 < e0[c]) e0[c] = $7; if ($7 > e1[c]) e1[c] = $7 } else killed[c]++
    if (!((c, $9) in seenStatus)) { seenStatus[c, $9] = 1; statuses[c] = statuses[c] (statuses[c] == "" ? "" : ", ") $9 }
  }
  END {
    for (i = 1; i <= k; i++) {
      c = order[i]
      gone = "-"
      if (g0[c] < 1e9) gone = span(g0[c], g1[c])
      if (stuckGone[c]) gone = gone ", " stuckGone[c] " of " runs[c] " still shown after 30 s"
      ended = "-"
      if (e0[c] < 1e9) ended = span(e0[c], e1[c])
      if (killed[c]) ended = ended ", " killed[c] " of " runs[c] " killed after 30 s"
      capture = "none"
      if (cap1[c] > 0) capture = span(cap0[c], cap1[c])
      printf "| %s | %d | %s | %s | %s | %s | %s | %s | %s |\n", c, runs[c], span(f0[c], f1[c]), span(s0[c], s1[c]),
        span(w0[c], w1[c]), capture, gone, ended, statuses[c]
    }
  }' "$summary"
