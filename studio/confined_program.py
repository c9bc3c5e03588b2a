"""Starts the learner's program in the studio's sandbox, confined: gdb runs
it through this (its exec-wrapper), so that the program, and everything it
starts, runs under the program's seccomp filter (syscall_filter.py) and its
own limits, while gdb and the recorder keep theirs.

Usage: python3 -I confined_program.py PROCESSES OUTPUT_BYTES FOLDER INPUT REPORT GROUP PROGRAM [ARGS...]
  PROCESSES     the most processes the program's uid may have once the
                program runs (the recorder's few count among them); the
                sandbox gives the recorder more, so that a program that
                makes processes without end cannot starve it
  OUTPUT_BYTES  the longest file the program may write, its standard output
                among them: short of the recorder's own limit, so that the
                recorder can still write what the program wrote
  FOLDER        the folder the program starts in, whose file system is not
                the recorder's: a program that fills it leaves the
                recorder room to finish (the recorder's is TMPDIR, which
                the program does not get)
  INPUT         the file the program reads as its standard input, through a
                pipe (input_feeder.py)
  REPORT        the file the note on reading past its end goes to
  GROUP         a folder of cgroup.procs files, one a hierarchy, of the
                control group that counts the program's processor time
                and time in all with those of every process it starts
                (studio/group_limits.py): it joins it just before it
                becomes the program, once the input's feeder has started
                outside it; an empty folder when there is none

Only the program's standard input, output and error stay open: the
sandbox's other pipes are not the program's."""

import ctypes
import os
import resource
import signal
import sys

# First of all, no other process of the sandbox's uid, the program least of
# all, may read or write this one's memory or environment through /proc;
# the input's feeder, which it starts, inherits it. The program it becomes
# by exec is dumpable again, so that gdb reads its memory through /proc.
PR_SET_DUMPABLE = 4
ctypes.CDLL(None, use_errno=True).prctl(PR_SET_DUMPABLE, 0, 0, 0, 0)

# Started with -I, which leaves this folder out of the module path.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import syscall_filter  # noqa: E402
from input_feeder import feeding  # noqa: E402

# The descriptors the program keeps open: 0, 1 and 2.
KEPT_DESCRIPTORS = 3


def confine(processes, output_bytes):
    """Lowers this process's limits and loads the program's filter, which
    stay with it through exec and pass to every process it starts."""
    # Python ignores these two, and an ignored signal stays ignored through
    # exec: the program gets them as any program does.
    for number in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(number, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_NPROC, (processes, processes))
    resource.setrlimit(resource.RLIMIT_FSIZE, (output_bytes, output_bytes))
    os.closerange(KEPT_DESCRIPTORS, os.sysconf("SC_OPEN_MAX"))
    syscall_filter.program_filter().load()


# The variables of the recorder's processes that the program does not get:
# the recorder's folder, and the shell's working folders.
DROPPED_VARIABLES = {"TMPDIR", "PWD", "OLDPWD"}


def join_group(folder):
    """Moves this process into the control group whose cgroup.procs files
    are in FOLDER, one a hierarchy; does nothing for an empty folder. Ends
    the process when it cannot: the program never runs outside it. The
    processes a run of the program before this one left in it are ended
    first: they belong to a run that is over, and the recorder's processes
    that start meanwhile are none of theirs."""
    names = sorted(os.listdir(folder))
    for name in names[:1]:
        with open(os.path.join(folder, name)) as stream:
            for line in stream:
                # A process out of this one's sight is listed as 0, which
                # kill would read as this process's own group.
                pid = int(line) if line.strip().isdigit() else 0
                if pid > 0 and pid != os.getpid():
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
    for name in names:
        try:
            with open(os.path.join(folder, name), "w") as stream:
                stream.write("%d\n" % os.getpid())
        except OSError as problem:
            sys.exit("confined_program.py: cannot join the program's control group: %s" % problem)


def main(argv):
    if len(argv) < 7 or not argv[0].isdigit() or not argv[1].isdigit():
        sys.exit("usage: confined_program.py PROCESSES OUTPUT_BYTES FOLDER INPUT REPORT GROUP"
                 " PROGRAM [ARGS...]")
    program = os.path.abspath(argv[6])
    feeding(argv[3], argv[4])
    os.chdir(argv[2])
    environment = {name: value for name, value in os.environ.items()
                   if name not in DROPPED_VARIABLES}
    confine(int(argv[0]), int(argv[1]))
    join_group(argv[5])
    os.execve(program, [argv[6]] + argv[7:], environment)


if __name__ == "__main__":
    main(sys.argv[1:])
