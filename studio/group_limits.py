"""The limits of a run that hold for all of its processes together, watched
by the studio from its event loop in the run's control groups
(run_cgroup.py): the program's processor time and its time in all, which
count the program and every process it starts, and the processor time of
the whole run, the compiler, gdb and the making of the page included.

The recorder in gdb watches the program's own process too
(recording/run_limits.py) and, when that process alone takes the time,
stops it first and says where it was: the program's group is given a
little more (GRACE_CPU_SECONDS, GRACE_WALL_SECONDS), which a program that
the recorder stopped never takes, so that the group's limit is only
reached by the processes the recorder does not watch (children, a parent
stuck in vfork)."""

import asyncio
import os
import signal
import time

import run_cgroup

# How often the groups are looked at, in seconds.
POLL_SECONDS = 0.05
# What the program's group may take beyond the program's limits.
GRACE_CPU_SECONDS = 0.5
GRACE_WALL_SECONDS = 2
# How long ending a group waits for it to freeze, and at most for its
# processes to be gone, in seconds.
FREEZE_SECONDS = 1
END_SECONDS = 10
# How long a process that gdb traces has to end of SIGINT before it is
# killed, in seconds.
INTERRUPT_SECONDS = 0.5

# The lines a run's "ended" says when one of these limits stopped it, by
# the limit, with the limit's seconds.
ENDED = {
    "processor": "stopped: the program and the processes it started took more than %s"
                 " of processor time",
    "wall": "stopped: the program and the processes it started took more than %s in all",
    "run processor": "stopped: the run's processes together (compiling and recording"
                     " included) took more than %s of processor time",
}


def seconds_text(seconds):
    """SECONDS as a sentence says them: "1 second", "2.5 seconds"."""
    return "%g second%s" % (seconds, "" if seconds == 1 else "s")


def ended_line(limit, seconds):
    """The line of the run's "ended" for LIMIT (a key of ENDED) of
    SECONDS."""
    return ENDED[limit] % seconds_text(seconds)


async def end_group(groups):
    """Ends every process of GROUPS (one folder a hierarchy) and of the
    groups under them, and returns once they are gone or after
    END_SECONDS: frozen, so that none of them makes a new one meanwhile,
    each sent SIGKILL, then thawed, which lets them end; but for the
    program that gdb traces (see below)."""
    deadline = time.monotonic() + END_SECONDS
    run_cgroup.freeze(groups, True)
    # A process that gdb holds stopped may keep its group freezing: it is
    # ended all the same.
    frozen_by = time.monotonic() + FREEZE_SECONDS
    while not run_cgroup.is_frozen(groups) and time.monotonic() < frozen_by:
        await asyncio.sleep(0.01)
    # When each process that gdb traces was first interrupted.
    interrupted = {}
    while time.monotonic() < deadline:
        pids = run_cgroup.processes_in(groups)
        if not pids:
            break
        # A process that gdb traces is interrupted once the others are
        # killed and the group thawed, which gdb takes as any signal and
        # passes on: killed outright, in the midst of making a process,
        # it makes gdb fail, and the calls recorded would be lost. It is
        # killed only when it outlives the signal (handles or ignores it).
        traced = {pid for pid in pids if is_traced(pid)}
        for pid in pids - traced:
            kill_in(groups, pid)
        run_cgroup.freeze(groups, False)
        now = time.monotonic()
        for pid in traced:
            if pid not in interrupted:
                interrupted[pid] = now
                kill_in(groups, pid, signal.SIGINT)
            elif now - interrupted[pid] > INTERRUPT_SECONDS:
                kill_in(groups, pid)
        await asyncio.sleep(0.01)
        if pids - traced:
            run_cgroup.freeze(groups, True)
    run_cgroup.freeze(groups, False)


def is_traced(pid):
    """Whether a process traces the process PID (gdb, the program)."""
    try:
        with open("/proc/%d/status" % pid) as stream:
            for line in stream:
                if line.startswith("TracerPid:"):
                    return line.split()[1] != "0"
    except (OSError, IndexError):
        pass
    return False


def kill_in(groups, pid, signal_number=signal.SIGKILL):
    """Sends SIGNAL_NUMBER to the process PID if it is still one of GROUPS': it is
    opened first, so that the signal goes to the process that was found
    there, and never to another that took its pid since."""
    try:
        pidfd = os.pidfd_open(pid)
    except OSError:
        return
    try:
        if pid in run_cgroup.processes_in(groups):
            signal.pidfd_send_signal(pidfd, signal_number)
    except OSError:
        pass
    finally:
        os.close(pidfd)


async def watch(program_groups, run_groups, cpu_seconds, wall_seconds, run_cpu_seconds, told):
    """Watches the program's group PROGRAM_GROUPS and the run's RUN_GROUPS
    until it is cancelled or the run's limit stops them: the program's
    processes may take CPU_SECONDS of processor time and WALL_SECONDS in
    all (with the grace above) from when its group first holds a process,
    counted again each time the program starts again in an empty group
    (the recorder may run it twice, at call level first); the run's,
    RUN_CPU_SECONDS of processor time. Keeps in the dictionary TOLD how
    many times the program started ("starts") and the limits that stopped
    it ("stopped", each with the start it stopped, counted from 1), or the
    run ("run processor" with 0)."""
    told.setdefault("starts", 0)
    told.setdefault("stopped", [])
    held_since = None
    used_before = 0
    while True:
        run_used = run_cgroup.processor_seconds(run_groups)
        if run_used is not None and run_used > run_cpu_seconds:
            await end_group(run_groups)
            told["stopped"].append(("run processor", 0))
            return
        if program_groups and run_cgroup.processes_in(program_groups):
            used = run_cgroup.processor_seconds(program_groups) or 0
            if held_since is None:
                held_since, used_before = time.monotonic(), used
                told["starts"] += 1
            limit = None
            if used - used_before > cpu_seconds + GRACE_CPU_SECONDS:
                limit = "processor"
            elif time.monotonic() - held_since > wall_seconds + GRACE_WALL_SECONDS:
                limit = "wall"
            if limit is not None:
                await end_group(program_groups)
                told["stopped"].append((limit, told["starts"]))
                held_since = None
        elif program_groups:
            held_since = None
        await asyncio.sleep(POLL_SECONDS)
