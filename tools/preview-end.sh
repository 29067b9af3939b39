#!/usr/bin/env bash
# How soon a preview ends once its host goes, on a busy machine. Worth
# keeping: it is the measure of the preview's one-second end. Stages the
# Release build, makes camera-sized pictures in several formats (kept in the
# build folder for later runs) as the show's pictures, and for each window
# manager starts an Xvfb display and runs, RUNS times for each way a host
# goes:
#   - a dialog of plain Xlib calls (tests/app/preview_host.py) holding a
#     preview box, shown and framed;
#   - "quorelss /p <box>" in it, with a fresh user's settings, waited for
#     until it draws (its window inside the box on the screen), then left
#     to run a random 0-2 s (its pictures being read, its effects built);
#   - the host's end: destroy (the dialog's windows destroyed), kill (its
#     program killed: the server destroys them), withdraw (unmapped and the
#     window manager told, as ICCCM has it) or quit (its program ends);
# and times the host's act to the preview's process gone (reaped).
# Printed: a line per end, and per window manager and way the worst, the
# 99th percentile, the median, how many took over 1 s and the load average
# over the runs. A preview still there 30 s after its host went is killed
# and counted at 30 s.
# BUSY_CORES lists the processors that each get a "yes >/dev/null" for the
# whole run (2,3,4,5,6,7 by default; empty for none); BUSY_SESSION=own puts
# each in a session of its own, else they share this script's session, as a
# terminal's jobs do (the kernel groups a session's processes when it
# shares the processors out). CPUS runs the preview on those processors
# only (2-7 by default). With SAMPLE_AFTER=SECONDS, a preview still there
# that long after its host went, and not yet in its end's exec, has every
# thread's stack written (gdb) to the log folder before it is let go on;
# those ends are marked "sampled" and left out of the figures. LOGS keeps the per-end records (JSON lines, each
# with its threads' kernel wait channels while it ended) in that folder.
#
#   tools/preview-end.sh [RUNS] [KINDS] [MANAGERS]
#
# RUNS per way, 10 by default; KINDS a comma list of destroy, kill, withdraw
# and quit (all by default); MANAGERS a comma list of openbox and none (both
# by default). BUILD names the build folder (build-release); it needs the
# target quorelss. PICTURES_DIR keeps the pictures elsewhere.
set -euo pipefail
runs="${1:-10}"
kinds="${2:-destroy,kill,withdraw,quit}"
managers="${3:-openbox,none}"
source "$(dirname "$0")/stage-saver.sh"
stage_saver preview-end "convert Xvfb openbox python3 opj_compress taskset" quorelss

# --- the pictures, made once --------------------------------------------------
pictures="${PICTURES_DIR:-$build/preview-end-pictures}"
mkdir -p "$pictures"
make_photo() { # NAME WIDTHxHEIGHT SEED: smooth shapes with a little grain
  convert -size 1000x750 "plasma:fractal" -seed "$3" -resize "$2!" +noise Gaussian -depth 8 "$pictures/$1"
}
[ -s "$pictures/photo.jpg" ] || { make_photo photo.ppm 6000x4000 1 && convert "$pictures/photo.ppm" -quality 92 "$pictures/photo.jpg"; }
[ -s "$pictures/photo.png" ] || { make_photo photo.ppm 6000x4000 2 && convert "$pictures/photo.ppm" "$pictures/photo.png"; }
[ -s "$pictures/photo.tif" ] || { make_photo photo.ppm 6000x4000 3 && convert "$pictures/photo.ppm" -compress lzw "$pictures/photo.tif"; }
[ -s "$pictures/photo.jp2" ] || {
  make_photo photo.ppm 4000x3000 4 && opj_compress -i "$pictures/photo.ppm" -o "$pictures/photo.jp2" -r 20 >/dev/null
}
rm -f "$pictures/photo.ppm"
images="$work/stage/share/QuorelSS/Images"
mkdir -p "$images"
cp "$pictures"/photo.* "$images/"
chmod -R a+rX "$work/stage"

export WORK="$work" ROOT="$root" RUNS="$runs" KINDS="$kinds" MANAGERS="$managers"
export LOGS="${LOGS:-$work/logs}"
mkdir -p "$LOGS"
# Python with the system's Xlib module, whatever python3 is first on PATH.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" - <<'EOF'
import glob, json, os, random, signal, statistics, subprocess, sys, time
from Xlib import X, display as xdisplay
from Xlib.protocol import event as xevent

work, root, logs = os.environ["WORK"], os.environ["ROOT"], os.environ["LOGS"]
runs = int(os.environ["RUNS"])
kinds = os.environ["KINDS"].split(",")
managers = os.environ["MANAGERS"].split(",")
busy_cores = [c for c in os.environ.get("BUSY_CORES", "2,3,4,5,6,7").split(",") if c]
own_session = os.environ.get("BUSY_SESSION", "") == "own"
cpus = os.environ.get("CPUS", "2-7")
sample_after = float(os.environ.get("SAMPLE_AFTER", "0") or 0)
exe = os.path.join(work, "stage/bin/quorelss")
host_program = os.path.join(root, "tests/app/preview_host.py")


def die_with_this_run():
    # Nothing started here outlives a run that was stopped.
    import ctypes
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def busy_start():
    die_with_this_run()
    if own_session:
        os.setsid()


def start_display(manager):
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-noreset", "-screen", "0",
                             "1280x1024x24"], pass_fds=(w,), stderr=subprocess.DEVNULL,
                            preexec_fn=die_with_this_run)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        number += os.read(r, 16)
    os.close(r)
    name = ":" + number.decode().strip()
    d = xdisplay.Display(name)
    started = [xvfb]
    if manager == "openbox":
        started.append(subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=name),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=die_with_this_run))
        check = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
        if not wait(lambda: d.screen().root.get_full_property(check, X.AnyPropertyType), 60):
            sys.exit("preview-end: openbox did not start")
    return name, d, started


def wait(condition, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.01)
    return False


def viewable(window):
    try:
        return window.get_attributes().map_state == X.IsViewable
    except Exception:
        return False


def threads_of(pid):
    # Only comm and wchan: reading a thread's stat or status holds the
    # process's memory a moment, which can make the reader free it instead
    # of the ending process.
    seen = []
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            seen.append((os.path.basename(task), open(task + "/comm").read().strip(),
                         open(task + "/wchan").read().strip()))
        except OSError:
            pass
    return seen


def stacks(pid, path):
    with open(path, "w") as out:
        subprocess.run(["gdb", "-batch", "-p", str(pid), "-ex", "thread apply all bt 30"], stdout=out,
                       stderr=subprocess.STDOUT, timeout=120)


def one_end(name, d, manager, kind, run, records):
    env = dict(os.environ, DISPLAY=name, QT_QPA_PLATFORM="xcb", HOME=os.path.join(work, "home"),
               XDG_DATA_DIRS=os.path.join(work, "stage/share"),
               XDG_CONFIG_HOME=os.path.join(work, "home/config-%s-%s-%d" % (manager, kind, run)),
               XDG_DATA_HOME=os.path.join(work, "home/data"))
    host = subprocess.Popen(["/usr/bin/python3", host_program, "xlib"], env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True, preexec_fn=die_with_this_run)
    box_id, top_id = map(int, host.stdout.readline().split())
    box = d.create_resource_object("window", box_id)
    top = d.create_resource_object("window", top_id)
    wm_state = d.intern_atom("WM_STATE")
    shown = wait(lambda: viewable(box) and (manager == "none" or top.get_full_property(wm_state, wm_state)), 120)
    preview = subprocess.Popen(["taskset", "-c", cpus, exe, "/p", str(box_id)], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=die_with_this_run)
    draws = shown and wait(lambda: any(viewable(w) for w in box.query_tree().children), 120)
    time.sleep(random.uniform(0, 2))
    act = time.monotonic()
    if kind == "destroy":
        host.stdin.write("destroy\n")
        host.stdin.flush()
        host.stdout.readline()
    elif kind == "withdraw":
        top.unmap()
        d.send_event(d.screen().root, xevent.UnmapNotify(window=top, event=d.screen().root, from_configure=False),
                     event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        d.sync()
    elif kind == "kill":
        host.kill()
    elif kind == "quit":
        host.stdin.write("quit\n")
        host.stdin.flush()
    waits, sampled, gone = [], None, None
    while gone is None:
        pid, _ = os.waitpid(preview.pid, os.WNOHANG)
        now = time.monotonic() - act
        if pid:
            gone = now
            break
        threads = threads_of(preview.pid)
        waits.append((round(now, 4), threads))
        # Not once the end's exec began: the debugger would hold it up.
        main = [t for t in threads if t[0] == str(preview.pid)]
        ending = not main or main[0][2] == "begin_new_exec" or main[0][1] == "quorelss-end"
        if sample_after and sampled is None and now >= sample_after and not ending:
            sampled = os.path.join(logs, "stacks-%s-%s-%d.txt" % (manager, kind, run))
            stacks(preview.pid, sampled)
        if now > 30:
            preview.kill()
        time.sleep(0.005)
    preview.returncode = 0
    load = os.getloadavg()[0]
    record = dict(manager=manager, kind=kind, run=run, shown=shown, draws=draws, gone=gone, load=load,
                  sampled=sampled, threads=waits if gone > 0.5 else None)
    records.append(record)
    with open(os.path.join(logs, "ends.jsonl"), "a") as out:
        out.write(json.dumps(record) + "\n")
    print("%-7s %-8s %2d  gone %.3f s  load %.1f%s%s" % (manager, kind, run, gone, load,
                                                       "" if draws else "  (never drew)",
                                                       "  sampled" if sampled else ""), flush=True)
    if host.poll() is None:
        try:
            host.stdin.write("quit\n")
            host.stdin.flush()
            host.wait(10)
        except Exception:
            host.kill()
            host.wait()


def percentile(values, p):
    values = sorted(values)
    k = (len(values) - 1) * p / 100
    low = int(k)
    high = min(low + 1, len(values) - 1)
    return values[low] + (values[high] - values[low]) * (k - low)


busy = [subprocess.Popen(["taskset", "-c", c, "sh", "-c", "exec yes >/dev/null"], preexec_fn=busy_start)
        for c in busy_cores]
records = []
try:
    for manager in managers:
        name, d, started = start_display(manager)
        for kind in kinds:
            for run in range(runs):
                one_end(name, d, manager, kind, run, records)
        d.close()
        for p in reversed(started):
            p.terminate()
            p.wait()
finally:
    for p in busy:
        p.kill()
        p.wait()

print("\n%-7s %-8s %4s %8s %8s %8s %6s  %s" % ("manager", "way", "ends", "worst", "p99", "median", ">1 s",
                                               "load"))
groups = [(m, k) for m in managers for k in kinds] + [("all", "all")]
for manager, kind in groups:
    chosen = [r for r in records if not r["sampled"] and manager in ("all", r["manager"]) and
              kind in ("all", r["kind"])]
    if not chosen:
        continue
    times = [r["gone"] for r in chosen]
    loads = [r["load"] for r in chosen]
    print("%-7s %-8s %4d %7.3fs %7.3fs %7.3fs %6d  %.1f-%.1f" % (
        manager, kind, len(times), max(times), percentile(times, 99), statistics.median(times),
        sum(1 for t in times if t > 1), min(loads), max(loads)))
EOF
