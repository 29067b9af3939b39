#!/usr/bin/env bash
# Whether X closes the saver whenever it comes, and how soon its window and
# its process are gone. Stages the Release build and starts "/s" RUNS times
# on one Xvfb screen, each time for a fresh user; after the first paint it
# waits a random time from 0 to SPAN seconds (3 by default) and presses X
# (xdotool, as a user's key). A saver still running 10 s after the key is
# counted as lost (and killed). Printed per run: the wait, the paints before
# the key (1: only the black first paint), whether it closed, the time from
# the key to the window leaving the screen, from the key to the end of the
# process (a waiting host's view) and the exit status, and for a process
# still there LATE seconds (0.5) after the key, each of its threads (state,
# nice value, processor, the kernel function it waits in); then the count of
# those that closed, and the worst, 99th percentile and median of both
# times. Run as root, the saver runs as "nobody", as a user's saver would:
# its threads lowered for background work cannot be raised again.
#
#   tools/saver-x-starts.sh [RUNS] [WIDTHxHEIGHT]
#
# RUNS 200 by default, WIDTHxHEIGHT 1920x1080. PICTURES names a folder whose
# pictures the show takes (the install's own by default). CPUS runs the
# saver on those processors only (a taskset list such as 0,1); BUSY starts
# that many busy processes (nice 0) beside it, "cores" one for each of CPUS
# (or of the machine); BUSY_SESSIONS=own starts each in a session of its own
# rather than the saver's. KEY picks another key name for xdotool. BUILD names
# the build folder (build-release). TRACE=1 samples every thread of the saver
# from the key on until the process is gone (state, time run and time waited
# for a core, where it waits in the system and its kernel stack) and prints,
# for a process that outlives its window by more than TRACE_OVER seconds
# (0.3), each thread's changes over that time.
#
# The closes during large reads: PICTURES holding 12-50 megapixel JPEG,
# PNG, TIFF and JPEG-2000 pictures, CPUS=2,3 BUSY=cores SPAN=4.
set -euo pipefail
runs="${1:-200}"
size="${2:-1920x1080}"
source "$(dirname "$0")/stage-saver.sh"
stage_saver saver-x-starts "xdotool xwininfo xvfb-run python3 taskset setpriv" quorelss

if [ -n "${PICTURES:-}" ]; then
  images="$work/stage/share/QuorelSS/Images"
  rm -rf "$images"
  mkdir -p "$images"
  cp "$PICTURES"/* "$images/"
  chmod -R a+rX "$images"
fi

cat >"$work/run.py" <<'EOF'
import os, random, signal, subprocess, sys, threading, time

work = os.environ["WORK"]
runs = int(os.environ["RUNS"])
span = float(os.environ.get("SPAN", "3"))
key = os.environ.get("KEY", "x")
cpus = os.environ.get("CPUS", "")
busy = os.environ.get("BUSY", "0")
if busy == "cores":
    busy = len(cpus.split(",")) if cpus else os.cpu_count()
busy = int(busy)
# A saver still there this long after the key has its threads listed.
LATE = float(os.environ.get("LATE", "0.5"))

def die_with_this_run():
    import ctypes
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG

def pinned(cmd):
    return ["taskset", "-c", cpus] + cmd if cpus else cmd

def as_user(cmd):
    if os.geteuid() != 0:
        return cmd
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + cmd

def now():
    return time.monotonic()

def visible_window(pid):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    ids = r.stdout.split()
    return ids[0] if ids else None

def viewable(window):
    r = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True)
    return r.returncode == 0 and "IsViewable" in r.stdout

def threads_left(pid):
    # Each thread still there: its name, state, nice value, the processor it
    # last ran on and where in the system it waits.
    rows = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return rows
    for tid in tasks:
        try:
            base = "/proc/%d/task/%s/" % (pid, tid)
            stat = open(base + "stat").read()
            fields = stat[stat.rindex(")") + 2:].split()
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            wchan = open(base + "wchan").read().strip() or "-"
            turn = [line.split(":")[1].strip() for line in open(base + "sched") if line.startswith("se.slice")]
            rows.append("%s %s %s nice %s turn %s ns cpu %s %s" % (
                tid, comm, fields[0], fields[16], turn[0] if turn else "?", fields[36], wchan))
        except (OSError, ValueError, IndexError):
            pass
    return rows

def read_thread(base):
    stat = open(base + "stat").read()
    fields = stat[stat.rindex(")") + 2:].split()
    comm = stat[stat.index("(") + 1:stat.rindex(")")]
    ran, waited = open(base + "schedstat").read().split()[:2]
    wchan = open(base + "wchan").read().strip() or "-"
    try:
        stack = [line.split()[1].split("+")[0] for line in open(base + "stack")][:6]
    except (OSError, IndexError):
        stack = []
    return comm, fields[0], fields[16], int(ran), int(waited), wchan, stack

class Sampler(threading.Thread):
    # Every thread of pid, as often as the machine lets, until it is gone.
    def __init__(self, pid, start):
        super().__init__(daemon=True)
        self.pid, self.start_time, self.rows = pid, start, []
    def run(self):
        while True:
            try:
                tasks = os.listdir("/proc/%d/task" % self.pid)
            except OSError:
                return
            at = now() - self.start_time
            for tid in tasks:
                try:
                    self.rows.append((at, tid) + read_thread("/proc/%d/task/%s/" % (self.pid, tid)))
                except (OSError, ValueError, IndexError):
                    pass
            try:
                if open("/proc/%d/stat" % self.pid).read().split(") ")[1][0] == "Z":
                    return
            except OSError:
                return
            time.sleep(0.001)
    def report(self):
        # Per thread, a line each time its state, place or stack changes,
        # with the time it ran and waited for a core since the key.
        first, last = {}, {}
        for row in self.rows:
            at, tid, comm, state, nice, ran, waited, wchan, stack = row
            first.setdefault(tid, (ran, waited))
            key = (comm, state, wchan, tuple(stack))
            if last.get(tid) != key:
                last[tid] = key
                print("      %.3f s %s %s %s nice %s ran %.1f ms waited %.1f ms %s [%s]" % (
                    at, tid, comm, state, nice, (ran - first[tid][0]) / 1e6, (waited - first[tid][1]) / 1e6,
                    wchan, " < ".join(stack)), flush=True)
        ends = {}
        for row in self.rows:
            ends[row[1]] = row
        for tid, row in ends.items():
            print("      last %.3f s %s %s %s ran %.1f ms waited %.1f ms" % (
                row[0], tid, row[2], row[3], (row[5] - first[tid][0]) / 1e6, (row[6] - first[tid][1]) / 1e6),
                flush=True)

def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))] if ordered else float("nan")

print("load average at the start: %s" % open("/proc/loadavg").read().strip(), flush=True)
# Where the system groups the processes of a session for their share of
# the cores, busy processes in the saver's session take that session's
# share from the saver; started from sessions of their own (as programs
# started elsewhere are), they compete with the saver's session as a whole.
own_sessions = os.environ.get("BUSY_SESSIONS", "") == "own"
hogs = [subprocess.Popen(pinned(["sh", "-c", "while :; do :; done"]), preexec_fn=die_with_this_run,
                         start_new_session=own_sessions)
        for _ in range(busy)]
closed = 0
lost = []
gones = []
ends = []
for run in range(1, runs + 1):
    home = os.path.join(work, "home")
    subprocess.run(["rm", "-rf", home])
    for d in ("data", "config", "sysconfig"):
        os.makedirs(os.path.join(home, d))
    subprocess.run(["chmod", "-R", "a+rwX", home])
    env = dict(os.environ)
    paints = os.path.join(home, "paints.txt")
    env.update(QSS_PAINT_LOG=paints, XDG_DATA_DIRS=os.path.join(work, "stage/share"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CONFIG_DIRS=os.path.join(home, "sysconfig"), HOME=os.path.join(home, "data"))
    saver = subprocess.Popen(pinned(as_user([os.path.join(work, "stage/bin/quorelss"), "/s"])), env=env,
                             stderr=open(os.path.join(work, "stderr.txt"), "a"))
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and saver.poll() is None and not (
            os.path.exists(paints) and os.path.getsize(paints) > 0):
        time.sleep(0.002)
    wait = random.uniform(0, span)
    time.sleep(wait)
    with open(paints) as f:
        painted = len(f.readlines())
    window = visible_window(saver.pid)
    sent = now()
    sampler = None
    if os.environ.get("TRACE"):
        sampler = Sampler(saver.pid, sent)
        sampler.start()
    subprocess.run(["xdotool", "key", key])
    gone = ended = None
    left = None
    while now() - sent < 10:
        if left is None and now() - sent > LATE:
            left = threads_left(saver.pid)
        if saver.poll() is not None:
            ended = now() - sent
            break
        if gone is None and (window is None or not viewable(window)):
            gone = now() - sent
        time.sleep(0.002)
    if ended is not None:
        if gone is None:
            gone = ended
        status = saver.returncode
        closed += status == 0
        gones.append(gone)
        ends.append(ended)
        line = "%3d wait %.3f s paints %d: closed, window gone %.3f s, process gone %.3f s, exit %d" % (
            run, wait, painted, gone, ended, status)
    else:
        focus = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
        saver.kill()
        saver.wait()
        lost.append(run)
        line = "%3d wait %.3f s paints %d: LOST (focus %s)" % (run, wait, painted, focus)
    print(line, flush=True)
    if sampler:
        sampler.join(5)
        if ended is not None and ended - gone > float(os.environ.get("TRACE_OVER", "0.3")):
            sampler.report()
    for row in left or []:
        print("      left at %.1f s: %s" % (LATE, row), flush=True)
for hog in hogs:
    hog.kill()
print("closed %d of %d%s" % (closed, runs, (", lost: " + " ".join(map(str, lost))) if lost else ""))
print("load average at the end: %s" % open("/proc/loadavg").read().strip())
afters = [e - g for g, e in zip(gones, ends)]
for name, values in (("window gone after the key", gones), ("process gone after the key", ends),
                     ("process gone after its window", afters)):
    print("%s: worst %.3f s, 99th percentile %.3f s, median %.3f s, over 1 s: %d" % (
        name, max(values, default=float("nan")), percentile(values, 0.99), percentile(values, 0.5),
        sum(v > 1 for v in values)))
EOF

export WORK="$work" RUNS="$runs"
xvfb-run -a -s "-ac -noreset -screen 0 ${size}x24" python3 "$work/run.py"
