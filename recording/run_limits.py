# The time limits of a recorded run: the program's own processor time, and
# a wall-clock backstop for a program that sleeps or waits. Used by the
# recorder in gdb (recording/source_recorder.py).
#
# The processor time is what the kernel counts for the program's process
# (user and system time, all its threads): the time gdb and the recorder
# spend at each stop, and the time other programs take on a busy machine,
# do not count. Most of a recording's wall time goes to gdb's stops, so
# wall time less the recorder's own time would still count gdb's.

import os
import signal
import threading
import time

# How often the program's processor time is read, in seconds.
POLL_SECONDS = 0.05


def processor_seconds(pid):
    """The processor time process `pid` has taken so far, in seconds, or
    None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            text = stat.read()
    except OSError:
        return None
    # The fields after the program's name, which is in parentheses and may
    # hold spaces and parentheses itself; utime and stime are fields 14 and
    # 15 of the line.
    fields = text[text.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class RunLimits:
    """Watches process `pid` from a thread of its own and interrupts it
    (SIGINT, which gdb stops it for) once it has taken `cpu_seconds` of
    processor time or run `wall_seconds`; `exceeded` then names the limit:
    "processor" or "wall"."""

    def __init__(self, pid, cpu_seconds, wall_seconds):
        self.pid = pid
        self.cpu_seconds = cpu_seconds
        self.wall_seconds = wall_seconds
        self.exceeded = None
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *problem):
        self.done.set()
        self.thread.join()

    def watch(self):
        deadline = time.monotonic() + self.wall_seconds
        while not self.done.wait(POLL_SECONDS):
            used = processor_seconds(self.pid)
            if used is None:
                return
            if used >= self.cpu_seconds:
                self.interrupt("processor")
                return
            if time.monotonic() >= deadline:
                self.interrupt("wall")
                return

    def interrupt(self, limit):
        self.exceeded = limit
        try:
            os.kill(self.pid, signal.SIGINT)
        except OSError:
            pass
