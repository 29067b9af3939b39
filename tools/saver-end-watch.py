#!/usr/bin/env python3
"""What a process does while it ends, for tools/saver-exit.sh.

  saver-end-watch.py PID OUT

From its start until the process is gone (or a zombie), samples every
millisecond or so each of its threads' /proc stat (state, nice, processor,
CPU time), wchan and kernel stack, and the process's status (threads,
resident memory), and writes to OUT.proc each thread's line whenever it
changes, with the time (microseconds of the monotonic clock, the clock
saver-exit's times are in). Run as root with tracefs mounted, it also
records the scheduler's events of the process's threads (switches, wakeups,
exits, the exec), its memory unmappings and its system calls' ends, in a
tracing instance of its own, written to OUT.sched once the process is gone.
It prints "ready" once it watches, so the caller can then close the process.
"""
import os
import sys
import time

TRACING = "/sys/kernel/tracing"
INSTANCE = os.path.join(TRACING, "instances", "saver-end-watch-%d" % os.getpid())
EVENTS = [
    "sched/sched_switch", "sched/sched_waking", "sched/sched_wakeup", "sched/sched_process_exit",
    "sched/sched_process_exec", "sched/sched_prepare_exec", "sched/sched_process_free",
    "sched/sched_migrate_task", "signal/signal_generate", "syscalls/sys_enter_munmap",
    "syscalls/sys_exit_munmap", "syscalls/sys_enter_madvise", "syscalls/sys_exit_madvise",
    "syscalls/sys_enter_exit_group", "syscalls/sys_enter_execveat", "syscalls/sys_enter_execve",
]


def now_us():
    return time.monotonic_ns() // 1000


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return None


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def start_trace(pid):
    try:
        os.mkdir(INSTANCE)
    except OSError:
        return False
    try:
        write(os.path.join(INSTANCE, "trace_clock"), "mono")
        write(os.path.join(INSTANCE, "buffer_size_kb"), "16384")
        write(os.path.join(INSTANCE, "options/event-fork"), "1")
        tids = os.listdir("/proc/%d/task" % pid)
        write(os.path.join(INSTANCE, "set_event_pid"), " ".join(tids))
        for event in EVENTS:
            enable = os.path.join(INSTANCE, "events", event, "enable")
            if os.path.exists(enable):
                write(enable, "1")
        write(os.path.join(INSTANCE, "tracing_on"), "1")
        return True
    except OSError:
        stop_trace(None)
        return False


def stop_trace(out):
    try:
        write(os.path.join(INSTANCE, "tracing_on"), "0")
        if out:
            with open(os.path.join(INSTANCE, "trace"), "rb") as f, open(out + ".sched", "wb") as o:
                o.write(f.read())
        for event in EVENTS:
            enable = os.path.join(INSTANCE, "events", event, "enable")
            if os.path.exists(enable):
                write(enable, "0")
    except OSError:
        pass
    try:
        os.rmdir(INSTANCE)
    except OSError:
        pass


def thread_line(pid, tid):
    base = "/proc/%d/task/%s/" % (pid, tid)
    stat = read(base + "stat")
    if not stat:
        return None
    # The name may hold spaces: the fields after it are counted from its ")".
    name = stat[stat.find("(") + 1:stat.rfind(")")]
    f = stat[stat.rfind(")") + 2:].split()
    state, utime, stime, nice, cpu = f[0], f[11], f[12], f[16], f[36]
    wchan = read(base + "wchan") or "-"
    stack = (read(base + "stack") or "").strip().replace("\n", " < ")
    return "%s %s nice=%s cpu=%s ticks=%s+%s wchan=%s stack=%s" % (name, state, nice, cpu, utime, stime,
                                                                   wchan, stack)


def main():
    pid, out = int(sys.argv[1]), sys.argv[2]
    traced = os.geteuid() == 0 and os.path.isdir(TRACING) and start_trace(pid)
    print("ready" + (" traced" if traced else ""), flush=True)
    last = {}
    lastStatus = None
    with open(out + ".proc", "w") as log:
        while True:
            t = now_us()
            status = read("/proc/%d/status" % pid)
            if status is None or "\nState:\tZ" in status:
                log.write("%d gone\n" % t)
                break
            fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
            summary = " ".join("%s=%s" % (k, " ".join(fields.get(k, "-").split()))
                               for k in ("Name", "Threads", "VmRSS", "RssAnon", "RssFile"))
            if summary != lastStatus:
                log.write("%d status %s\n" % (t, summary))
                lastStatus = summary
            try:
                tids = os.listdir("/proc/%d/task" % pid)
            except OSError:
                tids = []
            for tid in sorted(last.keys() - set(tids)):
                log.write("%d %s left\n" % (t, tid))
                del last[tid]
            for tid in tids:
                line = thread_line(pid, tid)
                if line and last.get(tid) != line:
                    log.write("%d %s %s\n" % (t, tid, line))
                    last[tid] = line
            time.sleep(0.001)
    if traced:
        stop_trace(out)


if __name__ == "__main__":
    main()
