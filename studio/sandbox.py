"""Runs one learner's program through the project's recorder inside a
bubblewrap sandbox (studio/sandboxed_run.sh does the recording) and reads
back what it left.

The sandbox sees the system's /usr read-only, a few files of /etc, its own
empty /tmp, the recorder's files of the project read-only, and the run's
own folder, which holds the learner's file and the results. It has no
network, no view of the home folder, the studio's cache or other runs, and
runs as an unprivileged uid of its own with limits on processor time,
address space, processes, file size and open files; the studio stops it
after a wall time. A studio that is not root runs its sandboxes as its own
uid (bubblewrap makes them a user namespace of their own), with the same
limits, the one on processes then counting all of that uid's processes."""

import asyncio
import json
import os
import shutil
import signal
import stat
from dataclasses import dataclass

PROJECT_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The parts of the project the recorder needs, seen at /project.
PROJECT_PARTS = ["recording", "events", "step_page",
                 "cmake/recorded_build_options.txt", "studio/sandboxed_run.sh"]
# The few files of /etc the compiler, gdb and Python look at.
ETC_FILES = ["ld.so.cache", "alternatives", "passwd", "group", "nsswitch.conf",
             "localtime", "gdb"]
MIB = 1024 * 1024
# The most of the program's output and messages shown.
SHOWN_BYTES = 256 * 1024


@dataclass
class Limits:
    """The limits of one run. cpu_seconds and wall_seconds are the
    program's, which the recorder enforces and names in its note; the rest
    hold for every process in the sandbox, compiler and gdb included."""
    cpu_seconds: float = 5
    wall_seconds: float = 10
    max_calls: int = 2000
    process_cpu_seconds: int = 60
    address_space_mib: int = 1536
    processes: int = 64
    file_size_mib: int = 16
    open_files: int = 256
    tmp_mib: int = 64
    # Compiling, starting gdb and making the page, on top of the program's
    # own wall time.
    overhead_seconds: float = 40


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


def command(run_dir, uid, limits, arguments, memo=False, info_fd=None, parts_dir=PROJECT_DIR):
    """The command that records program.cpp in RUN_DIR with ARGUMENTS (shown
    memoised with MEMO) as the uid UID under LIMITS, or as the caller's own
    uid for None, with the project's parts from PARTS_DIR (see copy_parts).
    RUN_DIR is owned by UID and holds the folder out; UID passes through
    every folder above it and above PARTS_DIR, as bubblewrap finds them by
    their paths. Bubblewrap writes the pid of the sandbox's first process to
    the file descriptor INFO_FD, when given."""
    sandbox = ["bwrap", "--unshare-all", "--die-with-parent", "--new-session",
               "--ro-bind", "/usr", "/usr"]
    if info_fd is not None:
        sandbox += ["--info-fd", str(info_fd)]
    for name in ["bin", "lib", "lib64", "sbin"]:
        if os.path.islink("/" + name):
            sandbox += ["--symlink", os.readlink("/" + name), "/" + name]
    for name in ETC_FILES:
        sandbox += ["--ro-bind-try", "/etc/" + name, "/etc/" + name]
    sandbox += ["--proc", "/proc", "--dev", "/dev",
                "--size", str(limits.tmp_mib * MIB), "--tmpfs", "/tmp"]
    for part in PROJECT_PARTS:
        sandbox += ["--ro-bind", os.path.join(parts_dir, part), "/project/" + part]
    # The recorder builds the learner's file into the project's build folder.
    sandbox += ["--size", str(limits.tmp_mib * MIB), "--tmpfs", "/project/build",
                "--bind", run_dir, "/learner", "--chdir", "/learner",
                "--clearenv", "--setenv", "PATH", "/usr/bin:/bin",
                "--setenv", "HOME", "/tmp", "--setenv", "LANG", "C.UTF-8",
                "--remount-ro", "/"]
    # RLIMIT_NPROC counts the processes of the real uid, and not at all for
    # root: the uid changes before the sandbox starts.
    as_uid = [] if uid is None else [
        "setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups", "--"]
    return (["prlimit",
             "--cpu=%d" % limits.process_cpu_seconds,
             "--as=%d" % (limits.address_space_mib * MIB),
             "--nproc=%d" % limits.processes,
             "--fsize=%d" % (limits.file_size_mib * MIB),
             "--nofile=%d" % limits.open_files,
             "--core=0", "--"]
            + as_uid
            + sandbox
            + ["--", "/bin/bash", "/project/studio/sandboxed_run.sh", "/learner/out",
               str(limits.max_calls), str(limits.cpu_seconds), str(limits.wall_seconds),
               "true" if memo else "false", "program.cpp"]
            + list(arguments))


def read_shown(path):
    """The text of the file PATH, cut at SHOWN_BYTES with a line saying so,
    or "" when there is none."""
    try:
        with open(path, "rb") as stream:
            data = stream.read(SHOWN_BYTES + 1)
    except OSError:
        return ""
    text = data[:SHOWN_BYTES].decode("utf-8", errors="replace")
    if len(data) > SHOWN_BYTES:
        text += "\n[cut here: more than %d KiB]\n" % (SHOWN_BYTES // 1024)
    return text


def progress(run_dir):
    """What the run in RUN_DIR is doing, from the file out/progress that its
    sandbox keeps (see sandboxed_run.sh), as a dictionary whose state is
    starting, compiling, recording (with the calls recorded so far) or
    listing. The program could write that file too, or put a link or a
    pipe in its place: only a plain file is read, without waiting, and
    anything else in it reads as recording."""
    try:
        descriptor = os.open(os.path.join(run_dir, "out", "progress"),
                             os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return {"state": "starting"}
    try:
        if not stat.S_ISREG(os.fstat(descriptor).st_mode):
            return {"state": "recording"}
        text = os.read(descriptor, 32).decode("ascii", errors="replace").strip()
    except OSError:
        return {"state": "recording"}
    finally:
        os.close(descriptor)
    if text in ("compiling", "listing"):
        return {"state": text}
    if text.isdigit() and len(text) <= 9:
        return {"state": "recording", "calls": int(text)}
    return {"state": "recording"}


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


def processes_of(uid):
    """The pids of the processes whose real uid is UID."""
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/status" % name) as stream:
                    for line in stream:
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
    count them against its limit. For None (the studio's own uid), there is
    nothing to do: the sandbox's processes are in a process namespace of
    their own, all ended with its first process, which bubblewrap ends with
    itself."""
    while uid is not None:
        pids = processes_of(uid)
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        await asyncio.sleep(0.05)


def process_state(pid):
    """The state letter of the process PID (Z for a zombie), or None when
    there is none."""
    try:
        with open("/proc/%d/stat" % pid) as stream:
            return stream.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


async def end_namespace(info):
    """Ends the sandbox's first process, whose pid bubblewrap wrote in INFO
    (JSON, "child-pid"), and returns once it is a zombie or gone: the
    system ends every other process of its namespace first. The sandbox of
    a studio without root ends so, as it has no uid of its own. Gives up
    after a few seconds, for a pid already used again."""
    try:
        pid = int(json.loads(info)["child-pid"])
    except (ValueError, KeyError, TypeError):
        return
    for _ in range(100):
        if process_state(pid) in (None, "Z"):
            return
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            return
        await asyncio.sleep(0.05)


async def record(source, arguments, memo, run_dir, uid, limits, parts_dir=PROJECT_DIR):
    """Records SOURCE run with ARGUMENTS (shown memoised with MEMO) in the
    new empty folder RUN_DIR as the uid UID (None: the studio's own), with
    the project's parts from PARTS_DIR, and
    returns the result as a dictionary: ended, listing, output, messages
    and page (the step-through page's bytes, or None)."""
    out_dir = os.path.join(run_dir, "out")
    os.mkdir(out_dir)
    with open(os.path.join(run_dir, "program.cpp"), "w", encoding="utf-8") as stream:
        stream.write(source)
    # Only the run's uid sees the learner's file and results.
    for path in [run_dir, out_dir]:
        if uid is not None:
            os.chown(path, uid, uid)
        os.chmod(path, 0o700)
    info_read, info_written = os.pipe()
    try:
        with open(os.path.join(out_dir, "sandbox.err"), "wb") as errors:
            process = await asyncio.create_subprocess_exec(
                *command(run_dir, uid, limits, arguments, memo,
                         info_written if uid is None else None, parts_dir),
                stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.DEVNULL,
                stderr=errors, start_new_session=True, pass_fds=(info_written,))
    except BaseException:
        os.close(info_read)
        raise
    finally:
        os.close(info_written)
    # Standard input is an empty pipe, closed at once: a program that reads
    # it gets end of file.
    process.stdin.close()
    timed_out = False
    try:
        await asyncio.wait_for(process.wait(), limits.wall_seconds + limits.overhead_seconds)
    except asyncio.TimeoutError:
        timed_out = True
    finally:
        if process.returncode is None:
            os.killpg(process.pid, signal.SIGKILL)
            await process.wait()
        await end_processes_of(uid)
        # What bubblewrap wrote at its start is there to read, without
        # waiting for a sandbox that holds the pipe open.
        os.set_blocking(info_read, False)
        try:
            info = os.read(info_read, 4096)
        except OSError:
            info = b""
        finally:
            os.close(info_read)
        if uid is None:
            await end_namespace(info)

    def shown(name):
        return read_shown(os.path.join(out_dir, name))
    ended = shown("ended").strip()
    messages = shown("messages")
    if timed_out or not ended:
        ended = limit_note(limits, process.returncode, timed_out)
        messages += shown("sandbox.err")
    page = None
    page_path = os.path.join(out_dir, "page.html")
    if os.path.isfile(page_path) and ended == shown("ended").strip():
        with open(page_path, "rb") as stream:
            page = stream.read()
    return {"ended": ended, "listing": shown("listing"), "output": shown("output"),
            "messages": messages, "page": page}
