#!/usr/bin/env bash
# Whether X closes the saver whenever it comes. Stages the Release build and
# starts "/s" RUNS times on one Xvfb screen, each time for a fresh user;
# after the first paint it waits a random time from 0 to SPAN seconds (3 by
# default) and presses X (xdotool, as a user's key). A saver still running
# 10 s after the key is counted as lost (and killed). Printed per run: the
# wait, the paints before the key (1: only the black first paint), whether
# it closed, the time from the key to the end and the exit status; then the
# count of those that closed.
#
#   tools/saver-x-starts.sh [RUNS] [WIDTHxHEIGHT]
#
# RUNS 200 by default, WIDTHxHEIGHT 1920x1080. PICTURES names a folder whose
# pictures the show takes (the install's own by default). CPUS runs the
# saver on those processors only (a taskset list such as 0,1); BUSY starts
# that many busy processes (nice 0) beside it, "cores" one for each of CPUS
# (or of the machine). KEY picks another key name for xdotool. BUILD names
# the build folder (build-release).
set -euo pipefail
runs="${1:-200}"
size="${2:-1920x1080}"
source "$(dirname "$0")/stage-saver.sh"
stage_saver saver-x-starts "xdotool xvfb-run python3 taskset" quorelss

if [ -n "${PICTURES:-}" ]; then
  images="$work/stage/share/QuorelSS/Images"
  rm -rf "$images"
  mkdir -p "$images"
  cp "$PICTURES"/* "$images/"
  chmod -R a+rX "$images"
fi

cat >"$work/run.py" <<'EOF'
import os, random, signal, subprocess, sys, time

work = os.environ["WORK"]
runs = int(os.environ["RUNS"])
span = float(os.environ.get("SPAN", "3"))
key = os.environ.get("KEY", "x")
cpus = os.environ.get("CPUS", "")
busy = os.environ.get("BUSY", "0")
if busy == "cores":
    busy = len(cpus.split(",")) if cpus else os.cpu_count()
busy = int(busy)

def die_with_this_run():
    import ctypes
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG

def pinned(cmd):
    return ["taskset", "-c", cpus] + cmd if cpus else cmd

hogs = [subprocess.Popen(pinned(["sh", "-c", "while :; do :; done"]), preexec_fn=die_with_this_run)
        for _ in range(busy)]
closed = 0
lost = []
results = []
for run in range(1, runs + 1):
    home = os.path.join(work, "home")
    subprocess.run(["rm", "-rf", home])
    for d in ("data", "config", "sysconfig"):
        os.makedirs(os.path.join(home, d))
    env = dict(os.environ)
    paints = os.path.join(home, "paints.txt")
    env.update(QSS_PAINT_LOG=paints, XDG_DATA_DIRS=os.path.join(work, "stage/share"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CONFIG_DIRS=os.path.join(home, "sysconfig"), HOME=os.path.join(home, "data"))
    saver = subprocess.Popen(pinned([os.path.join(work, "stage/bin/quorelss"), "/s"]), env=env,
                             stderr=open(os.path.join(work, "stderr.txt"), "a"))
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and saver.poll() is None and not (
            os.path.exists(paints) and os.path.getsize(paints) > 0):
        time.sleep(0.002)
    wait = random.uniform(0, span)
    time.sleep(wait)
    with open(paints) as f:
        painted = len(f.readlines())
    sent = time.monotonic()
    subprocess.run(["xdotool", "key", key])
    try:
        saver.wait(timeout=10)
        ended = time.monotonic() - sent
        status = saver.returncode
        closed += status == 0
        line = "%3d wait %.3f s paints %d: closed, %.3f s, exit %d" % (run, wait, painted, ended, status)
    except subprocess.TimeoutExpired:
        focus = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
        saver.kill()
        saver.wait()
        lost.append(run)
        line = "%3d wait %.3f s paints %d: LOST (focus %s)" % (run, wait, painted, focus)
    print(line, flush=True)
for hog in hogs:
    hog.kill()
print("closed %d of %d%s" % (closed, runs, (", lost: " + " ".join(map(str, lost))) if lost else ""))
EOF

export WORK="$work" RUNS="$runs"
xvfb-run -a -s "-ac -noreset -screen 0 ${size}x24" python3 "$work/run.py"
