#!/usr/bin/env bash
# Where the real saver stands still while its pictures change under it.
# Stages the Release build and, per run, starts "/s" on an Xvfb screen with
# a fresh user's settings at the fastest speed and a folder of 40 small
# pictures as the show's pictures (the shared "Images" folder). From the
# first paint on, the Right key goes every 0.4 s for 30 s while a
# background loop changes the folder every 0.25 s: a picture deleted,
# overwritten with random bytes, made unreadable or added, and every 5 s the
# whole folder removed and made again a second later. The saver logs the
# time of every paint and the span of every desktop capture (from the
# window leaving the screen to its return).
#
# Printed: every pause between two paints longer than 150 ms, from the first
# paint to the closing key, with the part of it a desktop capture covered
# and the part outside any capture; then per run the number of captures and
# of such pauses, the pause after the first paint, and of the pauses after
# it how many stood still over 150 ms outside a capture and the longest time
# outside a capture. Only a capture may hold the show longer. (The pause
# after the first paint includes the time the display server takes to take
# in the window's first full frame; on Xvfb that can be a few hundred ms.)
#
#   tools/show-pauses.sh [RUNS] [WIDTHxHEIGHT]
#
# RUNS 10 by default, WIDTHxHEIGHT 1920x1080. FIRST_KEY_DELAY holds the keys
# and the folder's changes back that many seconds after the first paint (0:
# the first Right comes with it and stops the show's first change). BUILD
# names the build folder (build-release); it needs the target quorelss.
# SAVER names another quorelss program to run over the same staged files
# (to compare two builds). Run as root, the saver runs as "nobody", so
# pictures made unreadable are.
set -euo pipefail
runs="${1:-10}"
size="${2:-1920x1080}"
source "$(dirname "$0")/stage-saver.sh"
stage_saver show-pauses "convert xdotool xvfb-run python3" quorelss

pictures="$build/show-pauses-pictures"
mkdir -p "$pictures"
for i in 0 1 2 3 4 5 6 7; do
  [ -s "$pictures/small-$i.jpg" ] ||
    convert -size 640x480 "xc:rgb($((i * 30)),90,$((200 - i * 20)))" +noise Random -quality 85 \
      "$pictures/small-$i.jpg"
done

# --- one run inside the Xvfb display -----------------------------------------
cat >"$work/run.py" <<'EOF'
import os, random, shutil, subprocess, threading, time

work, pictures = os.environ["WORK"], os.environ["PICTURES"]
images = os.path.join(work, "stage/share/QuorelSS/Images")
logs = os.path.join(work, "logs")
paint_log = os.environ["QSS_PAINT_LOG"]
cmd = [os.environ.get("SAVER") or os.path.join(work, "stage/bin/quorelss"), "/s"]
if os.geteuid() == 0:
    cmd = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + cmd

def now_us():
    return time.monotonic_ns() // 1000

def fill(count):
    os.makedirs(images, exist_ok=True)
    os.chmod(images, 0o755)
    for i in range(count):
        add("p%02d" % i)

def add(stem):
    path = os.path.join(images, stem + ".jpg")
    shutil.copyfile(os.path.join(pictures, "small-%d.jpg" % random.randrange(8)), path)
    os.chmod(path, 0o644)

stop = threading.Event()

def change_folder():
    added = 0
    since_removed = time.monotonic()
    while not stop.wait(0.25):
        try:
            if time.monotonic() - since_removed > 5:
                shutil.rmtree(images, ignore_errors=True)
                if stop.wait(1):
                    break
                fill(20)
                since_removed = time.monotonic()
                continue
            names = [n for n in os.listdir(images) if n.endswith(".jpg")]
            action = random.randrange(4)
            if action == 3 or not names:
                added += 1
                add("added%03d" % added)
                continue
            path = os.path.join(images, random.choice(names))
            if action == 0:
                os.remove(path)
            elif action == 1:
                with open(path, "wb") as f:
                    f.write(os.urandom(random.randint(1000, 200000)))
            else:
                os.chmod(path, 0)
        except OSError:
            pass

fill(40)
saver = subprocess.Popen(cmd, stderr=open(os.path.join(logs, "stderr.txt"), "a"))
deadline = time.monotonic() + 120
while time.monotonic() < deadline and not (os.path.exists(paint_log) and os.path.getsize(paint_log) > 0):
    time.sleep(0.01)
time.sleep(float(os.environ.get("FIRST_KEY_DELAY") or 0))
changer = threading.Thread(target=change_folder)
changer.start()
for i in range(75):
    subprocess.run(["xdotool", "key", "Right"])
    time.sleep(0.4)
key = now_us()
stop.set()
changer.join()
subprocess.run(["xdotool", "key", "q"])
try:
    saver.wait(30)
except subprocess.TimeoutExpired:
    saver.kill()
    saver.wait()
with open(os.path.join(logs, "times.txt"), "w") as out:
    out.write("%d\n" % key)
EOF

export PICTURES="$pictures" WORK="$work"
pauses="$work/pauses.txt"
: >"$pauses"
for ((run = 1; run <= runs; run++)); do
  logs="$work/logs"
  rm -rf "$logs" "$work/data" "$work/config" "$work/stage/share/QuorelSS/Images"
  mkdir -p "$logs" "$work/data" "$work/config/Brontive" "$work/sysconfig"
  chmod 777 "$logs" "$work/data"
  # The fastest speed (8: a tick every 25 ms) for a fresh user: the saver's
  # default options with the speed byte changed.
  printf '[General]\nQuoOpts="hex:00,01,01,01,01,00,00,01,00,00,01,01,08,02,01,00,01,00,01,00,64,00,87,15,24,24,24,00,02,01,02,01,00,00,00,01,00,01,00,00,00,00,57,39,6e,01,01,01"\n' \
    >"$work/config/Brontive/Quorella.ini"
  chmod -R a+rwX "$work/config"
  export QSS_PAINT_LOG="$logs/paints.txt" QSS_CAPTURE_LOG="$logs/captures.txt"
  export XDG_DATA_DIRS="$work/stage/share" XDG_DATA_HOME="$work/data"
  export XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/sysconfig" HOME="$work/data"
  xvfb-run -a -s "-ac -screen 0 ${size}x24" python3 "$work/run.py" || true
  [ -s "$logs/captures.txt" ] || : >"$logs/captures.txt"
  [ -s "$logs/paints.txt" ] || { echo "run $run: no paints" >&2; continue; }
  # Each pause over 150 ms between the first paint and the closing key: when
  # it began (seconds after the first paint), its length, the part of it
  # inside desktop captures and the part outside.
  awk -v run="$run" '
    FILENAME ~ /times.txt$/ { key = $1; next }
    FILENAME ~ /captures.txt$/ { cs[++nc] = $1; ce[nc] = $2; next }
    { t[++n] = $1 }
    END {
      printf "run %d 0 0 0 0 %d\n", run, nc
      for (i = 2; i <= n; i++) {
        if (t[i] > key) break
        d = t[i] - t[i - 1]
        if (d <= 150000) continue
        inside = 0
        for (c = 1; c <= nc; c++) {
          lo = cs[c] > t[i - 1] ? cs[c] : t[i - 1]
          hi = ce[c] < t[i] ? ce[c] : t[i]
          if (hi > lo) inside += hi - lo
        }
        printf "pause %d %.3f %.3f %.3f %.3f\n", run, (t[i - 1] - t[1]) / 1e6, d / 1e6, inside / 1e6, (d - inside) / 1e6
      }
    }' "$logs/times.txt" "$logs/captures.txt" "$logs/paints.txt" >>"$pauses"
done

echo "| run | at (s after the first paint) | pause | inside captures | outside captures |"
echo "|---|---|---|---|---|"
awk '$1 == "pause" { printf "| %d | %.2f | %.3f s | %.3f s | %.3f s%s |\n", $2, $3, $4, $5, $6, ($6 > 0.15 ? " (still)" : "") }' "$pauses"
echo
echo "| run | captures | pauses over 150 ms | after the first paint | later pauses over 150 ms outside captures | longest later time outside captures |"
echo "|---|---|---|---|---|---|"
awk '
  $1 == "run" { order[++k] = $2; captures[$2] = $7; next }
  $1 == "pause" {
    pauses[$2]++
    if ($3 == 0) { first[$2] = $6; next }
    if ($6 > 0.15) still[$2]++
    if ($6 > longest[$2]) longest[$2] = $6
  }
  END {
    for (i = 1; i <= k; i++) {
      r = order[i]
      printf "| %d | %d | %d | %s | %d | %.3f s |\n", r, captures[r], pauses[r],
        (r in first ? sprintf("%.3f s", first[r]) : "under 0.15 s"), still[r], longest[r]
    }
  }' "$pauses"
