"""Gives the learner's program its standard input through a pipe, and tells
whether the program read past the end of it, in the program's sandbox.

feeding(INPUT, REPORT) is called by the program's wrapper
(studio/confined_program.py) just before it becomes the program, so that
each run of the program (a second run, in gdb, after uftrace's) gets its
input whole. The feeder writes the whole file INPUT into the pipe, then
keeps the pipe open: a program that wants more than INPUT holds waits in a
read of its standard input with the pipe empty, which tells that it read
past the end. Then the feeder writes the line "the program read past the
end of its input" to the new file REPORT and ends, which closes the pipe,
so that the program reads the end of its input as it would from a file.
It ends too once no process reads the pipe any more.

A process counts as waiting for more when its standard input is this pipe
and /proc says it is asleep in read or readv on descriptor 0. Every
process of the sandbox can change what this sees (it runs as their uid):
the worst it can do is a report that the program could have written
itself, or none."""

import fcntl
import os
import select
import struct
import termios

NOTE = b"the program read past the end of its input\n"
# How often the pipe and the processes are looked at, in milliseconds, once
# the whole input is in the pipe.
LOOK_EVERY_MS = 20
# The system call numbers of read and readv on x86-64.
READ_CALLS = {"0", "19"}


def unread_bytes(pipe):
    """How many bytes written to PIPE no process has read yet."""
    return struct.unpack("i", fcntl.ioctl(pipe, termios.FIONREAD, b"\0\0\0\0"))[0]


def waits_on(pid, pipe_name):
    """Whether the process PID is asleep reading its standard input, which
    is the pipe named PIPE_NAME (as /proc names it: pipe:[INODE])."""
    try:
        if os.readlink("/proc/%s/fd/0" % pid) != pipe_name:
            return False
        with open("/proc/%s/syscall" % pid, encoding="ascii") as stream:
            call = stream.read().split()
    except (OSError, ValueError):
        return False
    # "NUMBER ARG1 ...": a process in a system call; "running" or "-1 ..."
    # otherwise. The first argument of read and readv is the descriptor.
    return len(call) >= 2 and call[0] in READ_CALLS and int(call[1], 16) == 0


def someone_waits(pipe_name):
    """Whether any process this one can see waits on the pipe PIPE_NAME."""
    own = str(os.getpid())
    return any(waits_on(entry, pipe_name) for entry in os.listdir("/proc")
               if entry.isdigit() and entry != own)


def feed(data, pipe):
    """Writes DATA into PIPE, as the pipe takes it. Returns False when no
    process reads the pipe any more."""
    while data:
        try:
            written = os.write(pipe, data)
        except BrokenPipeError:
            return False
        data = data[written:]
    return True


def follow(pipe):
    """Waits until a process reads past what PIPE holds (True) or no
    process reads it any more (False)."""
    pipe_name = "pipe:[%d]" % os.fstat(pipe).st_ino
    watch = select.poll()
    watch.register(pipe, select.POLLERR)
    while True:
        if watch.poll(LOOK_EVERY_MS):
            return False
        if unread_bytes(pipe) == 0 and someone_waits(pipe_name):
            return True


def report(path):
    """Writes the note to the new file PATH, unless it is there already (a
    run before this one of the same program read past the end too)."""
    try:
        descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    except FileExistsError:
        return
    os.write(descriptor, NOTE)
    os.close(descriptor)


def feeding(input_path, report_path):
    """Makes the standard input of this process a pipe fed the file
    INPUT_PATH by a process of its own, which writes the note to
    REPORT_PATH when this process (or the program it becomes by exec)
    reads past the end of it. The feeder is left to the sandbox's first
    process, not to this one: the program never sees it as its child."""
    try:
        with open(input_path, "rb") as stream:
            data = stream.read()
    except FileNotFoundError:
        data = b""
    read_end, write_end = os.pipe()
    child = os.fork()
    if child == 0:
        if os.fork() == 0:
            os.close(read_end)
            try:
                if feed(data, write_end) and follow(write_end):
                    report(report_path)
            finally:
                os._exit(0)
        os._exit(0)
    os.waitpid(child, 0)
    os.close(write_end)
    os.dup2(read_end, 0)
    os.close(read_end)


