"""Runs one learner's program through the project's recorder inside a
bubblewrap sandbox (studio/sandboxed_run.sh does the recording), then makes
what the studio shows of it from its events in a second sandbox
(studio/events_results.py), and reads back what both sent.

Each sandbox sees the system's /usr read-only, a few files of /etc, its own
small /tmp, /dev/shm, build folder and recorder's folder (all in memory,
bounded), the
recorder's files of the project read-only, and the run's folder read-only,
which holds the learner's file. It has no network, no view of the home
folder, the studio's cache or other runs, an empty environment, a seccomp
filter (syscall_filter.py) and no way to make user namespaces, and runs as
an unprivileged uid of its own with limits on processor time, address
space, processes, file size and open files, all its processes together in
a control group that bounds their memory and number where the system has
one (run_cgroup.py); the studio stops it after a wall time. The program
itself runs under a stricter filter and lower limits (confined_program.py).
A studio that is not root runs its sandboxes as its own uid (bubblewrap
makes them a user namespace of their own), with the same limits, the one on
processes then counting all of that uid's processes.

Whatever a sandbox sends is a stranger's bytes: it comes over pipes that
the studio holds, read up to a bound, and the studio never opens a path
that a sandbox could write."""

import asyncio
import json
import os
import shutil
import signal
from dataclasses import dataclass

import group_limits
import run_cgroup
import syscall_filter

PROJECT_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The parts of the project the sandboxes need, seen at /project.
PROJECT_PARTS = ["recording", "events", "step_page",
                 "cmake/recorded_build_options.txt", "studio/sandboxed_run.sh",
                 "studio/confined_program.py", "studio/syscall_filter.py", "studio/input_feeder.py",
                 "studio/events_results.py"]
# The few files of /etc the compiler, gdb and Python look at.
ETC_FILES = ["ld.so.cache", "alternatives", "passwd", "group", "nsswitch.conf",
             "localtime", "gdb"]
# Those that making the listing and the page needs: the events name the
# files whose lines a page shows, and these are all it could show of /etc.
RESULTS_ETC_FILES = ["ld.so.cache", "alternatives"]
MIB = 1024 * 1024
# The most of the program's output and messages shown.
SHOWN_BYTES = 256 * 1024
# The programs that run in the recording's sandbox while the learner's
# program does, seen there as execute-only copies: a process started from
# a file it cannot read is not dumpable, so that the program can neither
# read nor write its memory, its environment and the like through /proc.
# The compiler and the other tools run before the program or after it.
# Python is not among them, as uftrace reads the program it starts (the
# program's wrapper): confined_program.py makes itself not dumpable. Nor is
# /bin/sh, which gdb starts the wrapper through (it becomes the wrapper at
# once) and the program's std::system runs: the program's own shells may
# look at themselves in /proc.
EXECUTE_ONLY = ["bash", "gdb", "uftrace", "timeout", "env"]
# The learner's file, as the compiler's messages and the page name it, by
# its language: C is compiled as C.
PROGRAM_FILES = {"c++": "program.cpp", "c": "program.c"}
# The sandbox's own name for its machine.
HOST_NAME = "sandbox"
# Where the sandbox sees the program's control group's cgroup.procs files.
PROGRAM_GROUP_DIR = "/group"
# The parts a sandbox sends (see sandboxed_run.sh and events_results.py).
RECORDED_PARTS = {"ended", "notes", "messages", "output", "events"}
MADE_PARTS = {"ended", "listing", "messages", "page", "steps"}
# The most the second sandbox may send: the page of a long run is large.
MADE_BYTES = 64 * MIB


@dataclass
class Limits:
    """The limits of one run. cpu_seconds and wall_seconds are the
    program's: the recorder enforces them on its process and names them
    in its note, and where the system has control groups the studio
    counts them for the program and every process it starts together
    (group_limits.py); processes and output_mib are the program's too; the
    rest hold for every process in the sandbox, compiler and gdb
    included, and memory_mib, processes and run_cpu_seconds for them all
    together where the system has control groups."""
    cpu_seconds: float = 5
    wall_seconds: float = 10
    # The processor time of the whole run, compiling, recording and
    # making its page, all its processes together.
    run_cpu_seconds: float = 240
    max_calls: int = 2000
    process_cpu_seconds: int = 60
    address_space_mib: int = 1536
    processes: int = 64
    # Processes the recorder may have beyond the program's.
    recorder_processes: int = 32
    memory_mib: int = 2048
    file_size_mib: int = 16
    output_mib: int = 4
    open_files: int = 256
    tmp_mib: int = 64
    shm_mib: int = 16
    # The recorder's own folder: the events and output, each at most
    # file_size_mib, and their copies.
    recording_mib: int = 96
    # Compiling, starting gdb and making the page, on top of the program's
    # own wall time.
    overhead_seconds: float = 40
    # Making the listing and the page from the events.
    results_seconds: float = 60


def copy_parts(folder):
    """Copies the parts of the project the sandbox sees into the new folder
    FOLDER, readable by every uid, and returns it: the project may lie in a
    folder that the runs' uids cannot pass through (a clone in a private
    temporary folder), and FOLDER's parent lets them."""
    os.mkdir(folder, 0o755)
    for part in PROJECT_PARTS:
        source, copy = os.path.join(PROJECT_DIR, part), os.path.join(folder, part)
        os.makedirs(os.path.dirname(copy), mode=0o755, exist_ok=True)
        if os.path.isdir(source):
            shutil.copytree(source, copy, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            shutil.copy2(source, copy)
    for root, folders, files in os.walk(folder):
        os.chmod(root, 0o755)
        for name in files:
            path = os.path.join(root, name)
            os.chmod(path, 0o755 if os.access(path, os.X_OK) else 0o644)
    return folder


def confinement_note(limits=Limits()):
    """One line for the studio to say at start-up when the system gives it
    no control group for a run, and what holds without one; or None."""
    if run_cgroup.controller_folders():
        return None
    return ("studio: no control groups it can make (as root, with cgroup v1's memory, pids,"
            " cpuacct and freezer or v2's memory and pids), so a run's processes are not"
            " bounded together: each has %d MiB of address space and %s of processor"
            " time, the program %d processes, and its %s of processor time and %s in all"
            " count its own process only (a run ends at the latest %s after it starts)"
            % (limits.address_space_mib, group_limits.seconds_text(limits.process_cpu_seconds),
               limits.processes, group_limits.seconds_text(limits.cpu_seconds),
               group_limits.seconds_text(limits.wall_seconds),
               group_limits.seconds_text(limits.wall_seconds + limits.overhead_seconds)))


def seccomp_descriptor():
    """A new file descriptor, at its start, of the sandbox's seccomp filter
    as bubblewrap reads it."""
    descriptor = os.memfd_create("sandbox-filter", 0)
    with os.fdopen(os.dup(descriptor), "wb") as stream:
        syscall_filter.write_sandbox_filter(stream)
    os.lseek(descriptor, 0, os.SEEK_SET)
    return descriptor


def opened(path, descriptors):
    """A new descriptor of the file PATH, open for reading, added to the
    list DESCRIPTORS (which the caller closes)."""
    descriptor = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    descriptors.append(descriptor)
    return descriptor


def empty_file(descriptors):
    """A new descriptor of an empty file, added to DESCRIPTORS."""
    descriptor = os.memfd_create("sandbox-empty", os.MFD_CLOEXEC)
    descriptors.append(descriptor)
    return descriptor


def parts_as_files(parts_dir, descriptors):
    """The bubblewrap arguments that make /project a read-only folder in
    memory holding the project's parts from PARTS_DIR, each file copied
    from a descriptor (added to DESCRIPTORS) with its mode: unlike a bound
    folder, it shows nothing of where the studio keeps them."""
    arguments = ["--perms", "0755", "--tmpfs", "/project"]
    folders, files = set(), []
    for part in PROJECT_PARTS:
        source = os.path.join(parts_dir, part)
        if not os.path.isdir(source):
            files.append(part)
            continue
        for root, inner, names in os.walk(source):
            inner[:] = [name for name in inner if name != "__pycache__"]
            folders.add(os.path.relpath(root, parts_dir))
            files += [os.path.relpath(os.path.join(root, name), parts_dir) for name in names]
    for path in files:
        folder = os.path.dirname(path)
        while folder:
            folders.add(folder)
            folder = os.path.dirname(folder)
    # Sorted, each folder comes before those in it.
    for folder in sorted(folders):
        arguments += ["--perms", "0755", "--dir", "/project/" + folder]
    for path in sorted(files):
        source = os.path.join(parts_dir, path)
        mode = "0755" if os.access(source, os.X_OK) else "0644"
        arguments += ["--perms", mode, "--file", str(opened(source, descriptors)),
                      "/project/" + path]
    # The recorder builds the learner's file into the project's build
    # folder, which is in memory and bounded.
    return arguments + ["--dir", "/project/build", "--remount-ro", "/project"]


def execute_only(names, descriptors):
    """The bubblewrap arguments that put, over each program of NAMES that
    /usr holds, a copy that every process may run and none may read (from
    a descriptor added to DESCRIPTORS), read-only."""
    arguments = []
    for name in names:
        found = shutil.which(name, path="/usr/bin:/bin")
        path = os.path.realpath(found) if found else None
        if path and path.startswith("/usr/") and os.path.isfile(path):
            arguments += ["--perms", "0111", "--ro-bind-data", str(opened(path, descriptors)),
                          path]
    return arguments


def sandbox_command(run_dir, learner_files, limits, parts_dir, seccomp_fd, descriptors,
                    info_fd=None, etc_files=ETC_FILES, executables=(), group_files=()):
    """The bubblewrap command of a sandbox that sees copies of the files
    LEARNER_FILES of RUN_DIR in /learner, its working folder, read-only (a
    folder in memory: nothing of where the studio keeps them), with the
    project's parts from PARTS_DIR
    and ETC_FILES of /etc, the programs EXECUTABLES execute-only, the files
    GROUP_FILES (a control group's cgroup.procs) writable in
    PROGRAM_GROUP_DIR, the seccomp filter read from SECCOMP_FD, and
    bubblewrap's information written to INFO_FD when given; the command to
    run in it follows. The descriptors of the files it copies in are added
    to DESCRIPTORS, which the caller passes to it and then closes.

    The command is the sandbox's first process: bubblewrap's own stays
    outside it. The sandbox has a machine name of its own and an empty
    /proc/cmdline."""
    sandbox = ["bwrap", "--unshare-all", "--unshare-user", "--disable-userns",
               "--die-with-parent", "--new-session", "--as-pid-1", "--hostname", HOST_NAME,
               "--ro-bind", "/usr", "/usr"]
    if info_fd is not None:
        sandbox += ["--info-fd", str(info_fd)]
    for name in ["bin", "lib", "lib64", "sbin"]:
        if os.path.islink("/" + name):
            sandbox += ["--symlink", os.readlink("/" + name), "/" + name]
    for name in etc_files:
        sandbox += ["--ro-bind-try", "/etc/" + name, "/etc/" + name]
    sandbox += execute_only(executables, descriptors)
    sandbox += ["--proc", "/proc", "--ro-bind-data", str(empty_file(descriptors)), "/proc/cmdline",
                "--dev", "/dev",
                "--size", str(limits.shm_mib * MIB), "--tmpfs", "/dev/shm",
                "--size", str(limits.tmp_mib * MIB), "--tmpfs", "/tmp",
                "--size", str(limits.recording_mib * MIB), "--tmpfs", "/recording"]
    sandbox += parts_as_files(parts_dir, descriptors)
    sandbox += ["--size", str(limits.tmp_mib * MIB), "--tmpfs", "/project/build",
                "--dir", PROGRAM_GROUP_DIR]
    for number, path in enumerate(group_files):
        sandbox += ["--bind", path, "%s/%d" % (PROGRAM_GROUP_DIR, number)]
    sandbox += ["--perms", "0755", "--tmpfs", "/learner"]
    for name in learner_files:
        sandbox += ["--perms", "0644", "--file",
                    str(opened(os.path.join(run_dir, name), descriptors)), "/learner/" + name]
    sandbox += ["--remount-ro", "/learner", "--chdir", "/learner",
                "--clearenv", "--setenv", "PATH", "/usr/bin:/bin",
                "--setenv", "HOME", "/tmp", "--setenv", "LANG", "C.UTF-8",
                "--setenv", "PYTHONNOUSERSITE", "1",
                "--remount-ro", "/", "--add-seccomp-fd", str(seccomp_fd), "--"]
    return sandbox


def as_uid(uid):
    """The start of a command that runs what follows it as the uid UID, or
    nothing for None (the caller's own)."""
    if uid is None:
        return []
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups", "--"]


def limited(uid, limits, groups, run):
    """The command RUN, as the uid UID (or the caller's own, for None) in
    the control groups GROUPS, with the limits and the priority each
    process of a sandbox has."""
    # RLIMIT_NPROC counts the processes of the real uid, and not at all for
    # root: the uid changes before the sandbox starts.
    # At a lower priority than the studio, which keeps answering however
    # busy a program keeps the processors.
    return run_cgroup.command(groups, [
        "nice", "-n", "10", "prlimit",
        "--cpu=%d" % limits.process_cpu_seconds,
        "--as=%d" % (limits.address_space_mib * MIB),
        "--nproc=%d" % (limits.processes + limits.recorder_processes),
        "--fsize=%d" % (limits.file_size_mib * MIB),
        "--nofile=%d" % limits.open_files,
        "--core=0", "--"] + as_uid(uid) + run)


def command(run_dir, uid, limits, arguments, progress_fd, seccomp_fd, descriptors, info_fd=None,
            parts_dir=PROJECT_DIR, groups=(), memo=False, lines=False, program_groups=(),
            program_file=PROGRAM_FILES["c++"]):
    """The command that records PROGRAM_FILE in RUN_DIR, with the file
    "input" there as its standard input, with ARGUMENTS as the uid UID
    under LIMITS (see sandbox_command and limited), the program in the
    control group PROGRAM_GROUPS (see run_cgroup.make_program_group) when
    given, telling its progress to the file descriptor PROGRESS_FD; with
    MEMO, the run of its functions memoised; with LINES, its line steps
    too."""
    group_files = [os.path.join(group, "cgroup.procs") for group in program_groups]
    return limited(uid, limits, groups, sandbox_command(
        run_dir, [program_file, "input"], limits, parts_dir, seccomp_fd, descriptors, info_fd,
        executables=EXECUTE_ONLY, group_files=group_files) + [
        "/bin/bash", "/project/studio/sandboxed_run.sh", str(progress_fd), str(limits.max_calls),
        str(limits.cpu_seconds), str(limits.wall_seconds), str(limits.processes),
        str(limits.output_mib * MIB), str(SHOWN_BYTES), "true" if memo else "false",
        "true" if lines else "false", PROGRAM_GROUP_DIR,
        program_file] + list(arguments))


def results_command(run_dir, uid, limits, memo, seccomp_fd, descriptors, info_fd=None,
                    parts_dir=PROJECT_DIR, groups=(), program_file=PROGRAM_FILES["c++"]):
    """The command that makes the listing and the page of the events in
    RUN_DIR (shown memoised with MEMO) of PROGRAM_FILE, in a sandbox like
    the program's."""
    return limited(uid, limits, groups, sandbox_command(
        run_dir, ["events", program_file], limits, parts_dir, seccomp_fd, descriptors, info_fd,
        RESULTS_ETC_FILES) + [
        "/usr/bin/python3", "-I", "/project/studio/events_results.py", str(limits.max_calls),
        "true" if memo else "false", str(limits.output_mib), "/learner/events"])


class Unreadable(Exception):
    """What a sandbox sent is not a list of its parts."""


def parts_of(data, names):
    """The parts in DATA, "NAME SIZE" lines each followed by SIZE bytes, as
    a dictionary, each of NAMES at most once. Raises Unreadable for
    anything else."""
    parts = {}
    position = 0
    while position < len(data):
        end = data.find(b"\n", position, position + 64)
        header = data[position:end].split(b" ") if end >= 0 else []
        if len(header) != 2 or not header[1].isdigit() or len(header[1]) > 10:
            raise Unreadable("a part without its name and size")
        name, size = header[0].decode("ascii", errors="replace"), int(header[1])
        if name not in names or name in parts:
            raise Unreadable("an unknown or repeated part")
        position = end + 1 + size
        if position > len(data):
            raise Unreadable("a part cut short")
        parts[name] = data[end + 1:position]
    return parts


def shown_text(data):
    """DATA (bytes) as text, cut at SHOWN_BYTES with a line saying so."""
    text = data[:SHOWN_BYTES].decode("utf-8", errors="replace")
    if len(data) > SHOWN_BYTES:
        text += "\n[cut here: more than %d KiB]\n" % (SHOWN_BYTES // 1024)
    return text


async def read_bounded(stream, most_bytes):
    """What STREAM gives until its end, or None when that is more than
    MOST_BYTES; what comes past the bound is read and dropped, so that the
    writer never waits on the studio."""
    data = bytearray()
    over = False
    while True:
        chunk = await stream.read(64 * 1024)
        if not chunk:
            return None if over else bytes(data)
        if len(data) + len(chunk) > most_bytes:
            over = True
            data.clear()
        if not over:
            data += chunk


# What each run being recorded is doing, by its folder, as its sandbox
# last told it (see progress).
progress_told = {}


def progress(run_dir):
    """What the run in RUN_DIR is doing, as a dictionary whose state is
    starting, compiling, recording (with the calls recorded so far) or
    listing. Its sandbox tells it a line at a time, over a pipe; the
    program can write there too, so anything unexpected reads as
    recording."""
    text = progress_told.get(run_dir, "")
    if text == "":
        return {"state": "starting"}
    if text in ("compiling", "listing"):
        return {"state": text}
    if text.isdigit() and len(text) <= 9:
        return {"state": "recording", "calls": int(text)}
    return {"state": "recording"}


def follow_progress(run_dir, descriptor):
    """Keeps the last whole line read from the pipe DESCRIPTOR, without
    waiting, as what the run in RUN_DIR is doing, until the pipe ends;
    returns a future that is done then."""
    loop = asyncio.get_running_loop()
    os.set_blocking(descriptor, False)
    pending = bytearray()
    ended = loop.create_future()

    def read():
        try:
            chunk = os.read(descriptor, 64 * 1024)
        except BlockingIOError:
            return
        except OSError:
            chunk = b""
        if not chunk:
            loop.remove_reader(descriptor)
            ended.set_result(None)
            return
        pending.extend(chunk)
        if b"\n" in pending:
            lines = bytes(pending).split(b"\n")
            progress_told[run_dir] = lines[-2][:32].decode("ascii", errors="replace").strip()
            del pending[:]
            pending.extend(lines[-1][-64:])
        elif len(pending) > 64:
            del pending[:-64]
    loop.add_reader(descriptor, read)
    return ended


def processes_of(uid):
    """The pids of the processes whose real uid is UID, but for zombies:
    those have ended and hold nothing, and the sandbox's first process
    waits as one for the system's first process to collect it."""
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/status" % name) as stream:
                    for line in stream:
                        if line.startswith("State:") and line.split()[1] == "Z":
                            break
                        if line.startswith("Uid:"):
                            if int(line.split()[1]) == uid:
                                found.append(int(name))
                            break
            except (OSError, ValueError):
                pass
    return found


async def end_processes_of(uid):
    """Kills every process of UID, a sandbox's own uid, and returns once
    they are gone: those of a sandbox that ended go on their own, but only
    after its namespace's first process, and the next run of the uid would
    count them against its limit. The killing is done by a process of that
    uid, with kill -1, which can reach no other user's process: a pid read
    from /proc may be another process's by the time it is killed. For None
    (the studio's own uid), see end_namespace."""
    while uid is not None and processes_of(uid):
        killer = await asyncio.create_subprocess_exec(
            *as_uid(uid), "/bin/sh", "-c", "kill -KILL -1", env={"PATH": "/usr/bin:/bin"},
            stdin=asyncio.subprocess.DEVNULL, stdout=asyncio.subprocess.DEVNULL,
            stderr=asyncio.subprocess.DEVNULL)
        await killer.wait()
        await asyncio.sleep(0.05)


async def namespace_pidfd(info_read):
    """A pidfd of the sandbox's first process, whose pid bubblewrap writes
    on the pipe INFO_READ (JSON, "child-pid") as it starts it, or None: it
    is opened at once, so that it stays that process's however long the
    sandbox runs."""
    loop = asyncio.get_running_loop()
    told = bytearray()
    while len(told) < 4096:
        readable = loop.create_future()
        loop.add_reader(info_read, lambda: readable.done() or readable.set_result(None))
        try:
            await readable
        finally:
            loop.remove_reader(info_read)
        try:
            chunk = os.read(info_read, 4096)
        except BlockingIOError:
            continue
        if not chunk:
            return None
        told += chunk
        try:
            pid = int(json.loads(told.decode("utf-8"))["child-pid"])
        except (ValueError, KeyError, TypeError):
            continue
        try:
            return os.pidfd_open(pid)
        except OSError:
            return None
    return None


async def end_namespace(pidfd):
    """Ends the sandbox's first process, the process of PIDFD, and returns
    once it has ended, or after a few seconds: the system ends every other
    process of its namespace first. The sandbox of a studio without root
    ends so, as it has no uid of its own."""
    loop = asyncio.get_running_loop()
    ended = loop.create_future()
    try:
        signal.pidfd_send_signal(pidfd, signal.SIGKILL)
    except ProcessLookupError:
        return
    loop.add_reader(pidfd, lambda: ended.done() or ended.set_result(None))
    try:
        await asyncio.wait_for(ended, 5)
    except asyncio.TimeoutError:
        pass
    finally:
        loop.remove_reader(pidfd)


async def sandboxed(make_command, uid, seconds, most_bytes, kept_fds=()):
    """Runs the sandbox whose command is MAKE_COMMAND(SECCOMP_FD,
    DESCRIPTORS, INFO_FD) (see command and results_command; DESCRIPTORS is
    a list it adds the descriptors to that the sandbox reads files from)
    as the uid UID (None: the studio's own), with the descriptors KEPT_FDS
    open,
    for at most SECONDS, and once every process of it is gone returns its
    status, whether it ran out of time, what it sent on its standard
    output (None when more than MOST_BYTES or cut short) and on its
    standard error (cut)."""
    seccomp_fd = seccomp_descriptor()
    info_read, info_written = os.pipe()
    os.set_blocking(info_read, False)
    descriptors = []
    try:
        run = make_command(seccomp_fd, descriptors, info_written if uid is None else None)
        process = await asyncio.create_subprocess_exec(
            *run,
            stdin=asyncio.subprocess.DEVNULL, stdout=asyncio.subprocess.PIPE,
            stderr=asyncio.subprocess.PIPE, start_new_session=True,
            pass_fds=((seccomp_fd,) + ((info_written,) if uid is None else ()) + tuple(kept_fds)
                      + tuple(descriptors)),
            # bubblewrap's own environment is seen in the sandbox as its
            # first process's: nothing of the studio's.
            env={"PATH": "/usr/bin:/bin"})
    except BaseException:
        os.close(info_read)
        raise
    finally:
        os.close(seccomp_fd)
        os.close(info_written)
        for descriptor in descriptors:
            os.close(descriptor)
    first = asyncio.ensure_future(namespace_pidfd(info_read) if uid is None else asyncio.sleep(0))
    sent = asyncio.ensure_future(read_bounded(process.stdout, most_bytes))
    errors = asyncio.ensure_future(read_bounded(process.stderr, SHOWN_BYTES))
    timed_out = False
    try:
        await asyncio.wait_for(process.wait(), seconds)
    except asyncio.TimeoutError:
        timed_out = True
    finally:
        if process.returncode is None:
            os.killpg(process.pid, signal.SIGKILL)
            await process.wait()
        await end_processes_of(uid)
        # bubblewrap told the first process's pid as it started it, when it
        # got so far.
        await asyncio.wait([first], timeout=1)
        pidfd = first.result() if first.done() and not first.cancelled() else None
        first.cancel()
        os.close(info_read)
        if pidfd is not None:
            await end_namespace(pidfd)
            os.close(pidfd)
        # Every process that could write to the pipes is gone, so they end.
        await asyncio.wait([sent, errors], timeout=10)
        for reading in (sent, errors):
            reading.cancel()
    sent = sent.result() if sent.done() and not sent.cancelled() else None
    errors = errors.result() if errors.done() and not errors.cancelled() else None
    return process.returncode, timed_out, sent, errors or b""


def write_new(folder, name, data, uid):
    """Writes DATA to the new file NAME in FOLDER, which no sandbox can
    write, for the uid UID (None: the studio's own) to read."""
    descriptor = os.open(os.path.join(folder, name),
                         os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o640)
    if uid is not None:
        os.fchown(descriptor, 0, uid)
    with os.fdopen(descriptor, "wb") as stream:
        stream.write(data)


def text(data):
    return data.decode("utf-8", errors="replace")


async def record(source, arguments, memo, run_dir, uid, limits, parts_dir=PROJECT_DIR,
                 input_text="", lines=False, language="c++"):
    """Records SOURCE, in LANGUAGE (a key of PROGRAM_FILES), run with
    ARGUMENTS and INPUT_TEXT as its standard input (shown memoised with
    MEMO) from the
    new empty folder RUN_DIR as the uid UID (None: the studio's own), with
    the project's parts from PARTS_DIR, and returns the result as a
    dictionary: ended, listing, output, messages, page (the
    step-through page's bytes, or None) and steps (its steps as JSON, bytes,
    or None)."""
    # The sandboxes get copies of the run's files (see sandbox_command):
    # they see nothing of its folder.
    program_file = PROGRAM_FILES[language]
    write_new(run_dir, program_file, source.encode("utf-8"), uid)
    write_new(run_dir, "input", input_text.encode("utf-8"), uid)
    if uid is not None:
        os.chown(run_dir, 0, uid)
    os.chmod(run_dir, 0o750 if uid is not None else 0o700)
    groups = run_cgroup.make(os.path.basename(run_dir), limits.memory_mib * MIB,
                             limits.processes + limits.recorder_processes + 8)
    program_groups = run_cgroup.make_program_group(groups, uid)
    # What the groups' limits did (see group_limits.watch).
    told = {}
    watching = asyncio.ensure_future(group_limits.watch(
        program_groups, groups, limits.cpu_seconds, limits.wall_seconds, limits.run_cpu_seconds,
        told) if groups else asyncio.sleep(0))
    progress_read, progress_written = os.pipe()
    try:
        follow_progress(run_dir, progress_read)
        try:
            status, timed_out, sent, errors = await sandboxed(
                lambda seccomp_fd, descriptors, info_fd: command(
                    run_dir, uid, limits, arguments, progress_written, seccomp_fd, descriptors,
                    info_fd, parts_dir, groups, memo, lines, program_groups, program_file),
                uid, limits.wall_seconds + limits.overhead_seconds,
                (limits.file_size_mib + 1) * MIB, [progress_written])
        finally:
            asyncio.get_running_loop().remove_reader(progress_read)
            os.close(progress_read)
            os.close(progress_written)
        result = await results(run_dir, uid, limits, memo, parts_dir, groups,
                               status, timed_out, sent, errors, program_file)
        if run_cgroup.out_of_memory(groups):
            result["ended"] = ("stopped: the run's processes together took more than the %d MiB"
                               " of memory they may have" % limits.memory_mib)
        else:
            result["ended"] = limit_ended(limits, told, result["ended"])
        return result
    finally:
        watching.cancel()
        await asyncio.wait([watching])
        progress_told.pop(run_dir, None)
        run_cgroup.remove(program_groups)
        run_cgroup.remove(groups)


def limit_ended(limits, told, ended):
    """The run's "ended" line, the recorder's ENDED or, when a limit of its
    control groups stopped it (TOLD, see group_limits.watch), that limit's:
    the run's, or the program's when it stopped the program's last start
    (the one recorded) and the recorder has not named a limit of its own
    that its program's process reached first, with where it was."""
    stopped = told.get("stopped", [])
    if ("run processor", 0) in stopped:
        return group_limits.ended_line("run processor", limits.run_cpu_seconds)
    for limit, start in stopped:
        if start == told["starts"] and not ended.startswith("the program was stopped after"):
            return group_limits.ended_line(
                limit, limits.cpu_seconds if limit == "processor" else limits.wall_seconds)
    return ended


async def results(run_dir, uid, limits, memo, parts_dir, groups, status, timed_out, sent, errors,
                  program_file=PROGRAM_FILES["c++"]):
    """What the studio shows of a run whose sandbox ended with STATUS,
    having run out of time with TIMED_OUT, and sent SENT and ERRORS (see
    sandboxed): its listing and page are made from its events in a
    sandbox of their own. A result whose sandbox failed (its results could
    not be read or made) says so in "failed": it is not kept, as the same
    run may well succeed when it is asked for again."""
    try:
        if sent is None:
            raise Unreadable("more than the sandbox may send")
        recorded = parts_of(sent, RECORDED_PARTS)
        if "ended" not in recorded and "events" not in recorded:
            raise Unreadable("neither how the run ended nor its events")
    except Unreadable:
        ended = (limit_note(limits, status, timed_out) if timed_out or status != 0
                 else "stopped: the run's results could not be read")
        return {"ended": ended, "listing": "", "output": "", "messages": shown_text(errors),
                "page": None, "steps": None, "failed": True}
    result = {"ended": text(recorded.get("ended", b"")).strip(), "listing": "",
              "output": shown_text(recorded.get("output", b"")),
              "messages": shown_text(recorded.get("notes", b""))
              + shown_text(recorded.get("messages", b"")), "page": None, "steps": None}
    if "events" not in recorded:
        return result
    write_new(run_dir, "events", recorded["events"], uid)
    progress_told[run_dir] = "listing"
    status, timed_out, sent, errors = await sandboxed(
        lambda seccomp_fd, descriptors, info_fd: results_command(
            run_dir, uid, limits, memo, seccomp_fd, descriptors, info_fd, parts_dir, groups,
            program_file),
        uid, limits.results_seconds, MADE_BYTES)
    try:
        if sent is None or status != 0:
            raise Unreadable("the sandbox failed")
        made = parts_of(sent, MADE_PARTS)
    except Unreadable:
        result["ended"] = "stopped: the listing and the page of the run could not be made"
        result["messages"] += shown_text(errors)
        result["failed"] = True
        return result
    result["ended"] = text(made.get("ended", b"ok")).strip()
    result["listing"] = shown_text(made.get("listing", b""))
    result["messages"] += shown_text(made.get("messages", b""))
    result["page"] = made.get("page")
    result["steps"] = made.get("steps") if result["page"] is not None else None
    return result


def limit_note(limits, returncode, timed_out):
    """The note on a sandbox that did not finish its results: which limit
    stopped it."""
    if timed_out:
        return ("stopped: the run took more than %g seconds in all"
                % (limits.wall_seconds + limits.overhead_seconds))
    if returncode == -signal.SIGXFSZ or returncode == 128 + signal.SIGXFSZ:
        return "stopped: a file grew past the limit of %d MiB" % limits.file_size_mib
    if returncode == -signal.SIGXCPU or returncode == 128 + signal.SIGXCPU:
        return ("stopped: a process took more than %d seconds of processor time"
                % limits.process_cpu_seconds)
    return "stopped: the sandbox ended with status %d" % returncode


