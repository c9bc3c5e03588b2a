"""What the studio's tests share: a studio (tools/studio.sh) started on a
free port of 127.0.0.1, waiting and looking at processes, and the programs
the tests run in it."""

import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

PROJECT_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Small limits for the program, so that the hostile ones end soon.
PROGRAM_LIMITS = ["--seconds", "1", "--wall-seconds", "10"]
# For a studio whose programs only need to wait a while.
SHORT_WAIT = ["--seconds", "1", "--wall-seconds", "3"]
# How long a test waits for the studio before it gives up on it.
PATIENCE_SECONDS = 120


class Studio:
    """One studio started by tools/studio.sh --port 0 with OPTIONS, its
    temporary folder under a folder of its own, its cache in `cache`."""

    def __init__(self, *options, uid=None):
        """UID, when given, is the user the studio runs as, in place of root."""
        self.folder = tempfile.mkdtemp(prefix="studio-test-")
        # The sandboxes' uids pass through it to their runs' folders.
        os.chmod(self.folder, 0o711)
        self.temporary = os.path.join(self.folder, "tmp")
        self.cache = os.path.join(self.folder, "cache")
        os.mkdir(self.temporary)
        as_user = []
        if uid is not None:
            for folder in [self.folder, self.temporary]:
                os.chown(folder, uid, uid)
            as_user = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"]
        environment = dict(os.environ, TMPDIR=self.temporary)
        # The studio is stopped with SIGTERM when the test ends however it
        # ends, killed or timed out too, so that it never outlives the test.
        self.process = subprocess.Popen(
            ["setpriv", "--pdeathsig", "TERM"] + as_user[1:] + ["--"]
            + [os.path.join(PROJECT_DIR, "tools", "studio.sh"), "--port", "0",
               "--cache", self.cache] + list(options),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
        self.first_line = self.process.stdout.readline()
        match = re.fullmatch(r"recursion studio: (http://127\.0\.0\.1:[0-9]+/)\n", self.first_line)
        if not match:
            self.process.kill()
            raise AssertionError("the studio said %r, then %r"
                                 % (self.first_line, self.process.stderr.read()))
        self.address = match.group(1)
        # The sandboxes of the runs of WAITS_FOR_GO, in the order they
        # first ran the program (see release).
        self.sandboxes_seen = []

    def request(self, method, path, body=None, headers=None, client=None):
        """The status, headers and body (bytes) of the answer to METHOD PATH
        with BODY (bytes) and HEADERS (a dictionary), sent from the loopback
        address CLIENT (127.0.0.1 unless given). A body is sent as JSON
        unless HEADERS say otherwise."""
        headers = dict(headers or {})
        if body is not None:
            headers.setdefault("Content-Type", "application/json")
        host, port = self.address[len("http://"):].rstrip("/").rsplit(":", 1)
        connection = http.client.HTTPConnection(
            host, int(port), timeout=PATIENCE_SECONDS,
            source_address=(client, 0) if client is not None else None)
        try:
            connection.request(method, path, body, headers)
            answer = connection.getresponse()
            return answer.status, answer.headers, answer.read()
        finally:
            connection.close()

    def run(self, source, arguments=(), memo=None, token=None, client=None, input_text=None,
            lines=None, language=None):
        """The status and JSON answer of POST /api/runs, with "memo" when
        MEMO is not None, "input" when INPUT_TEXT is, "lines" when LINES is
        and "language" when LANGUAGE is, followed by TOKEN when given, sent
        from CLIENT as request() does."""
        request = {"source": source, "arguments": list(arguments)}
        if memo is not None:
            request["memo"] = memo
        if lines is not None:
            request["lines"] = lines
        if input_text is not None:
            request["input"] = input_text
        if language is not None:
            request["language"] = language
        path = "/api/runs" + ("?progress=" + token if token else "")
        status, _, answer = self.request("POST", path, json.dumps(request).encode(),
                                         client=client)
        return status, json.loads(answer)

    def progress(self, token):
        """The JSON answer of GET /api/progress/TOKEN, or None when it is
        unknown."""
        status, _, answer = self.request("GET", "/api/progress/" + token)
        assert status == 200, (status, answer)
        progress = json.loads(answer)
        return None if progress == {"state": "unknown"} else progress

    def release(self, number):
        """Lets the NUMBERth run, a run of WAITS_FOR_GO, go on: the file it
        waits for is made in its sandbox's /tmp. The runs are numbered in
        the order their sandboxes first ran the program."""
        def sandbox_of_run():
            for sandbox in programs_by_sandbox(self.uids()):
                if sandbox not in self.sandboxes_seen:
                    self.sandboxes_seen.append(sandbox)
            return len(self.sandboxes_seen) >= number
        wait_until(sandbox_of_run, "run %d to start" % number)
        sandbox = self.sandboxes_seen[number - 1]

        def made():
            """Whether the file could be made: not yet while the sandbox
            is still being set up around the program (on a busy machine,
            the first tries may come then)."""
            for pid in programs_by_sandbox(self.uids()).get(sandbox, []):
                # Made as the program's own uid: root is no one in the
                # sandbox's user namespace, and may make no file there.
                try:
                    uid = os.stat("/proc/%d" % pid).st_uid
                except OSError:
                    continue  # gone meanwhile: the run is over, or its next process runs
                if subprocess.run(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid,
                                   "--clear-groups", "--", "touch", "/proc/%d/root/tmp/go" % pid],
                                  stderr=subprocess.DEVNULL).returncode == 0:
                    return True
            return False
        wait_until(made, "the file run %d waits for to be made" % number)

    def uids(self):
        """The uids its sandboxes run as."""
        base = 100000 + (self.process.pid % 50000) * 64
        return range(base, base + 64)

    def stop(self, stop_signal=signal.SIGTERM):
        """Stops it with STOP_SIGNAL and returns its exit status; what it
        wrote on its standard error is then in `errors`."""
        if self.process.poll() is None:
            self.process.send_signal(stop_signal)
        try:
            return self.process.wait(PATIENCE_SECONDS)
        finally:
            self.process.kill()
            self.process.stdout.close()
            if not self.process.stderr.closed:
                self.errors = self.process.stderr.read()
                self.process.stderr.close()

    def remove(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def processes_of(uids, running=False):
    """The pids of the processes of one of UIDS; with RUNNING, of those
    alone that are not zombies (ended, their parent yet to collect them)."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/status" % name) as stream:
                for line in stream:
                    if line.startswith("State:") and running and line.split()[1] == "Z":
                        break
                    if line.startswith("Uid:"):
                        if int(line.split()[1]) in uids:
                            found.append(int(name))
                        break
        except OSError:
            pass
    return found


def process_status(pid):
    """The state, parent and start time of the process PID (from
    /proc/PID/stat), and its mount namespace, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as stream:
            stat = stream.read()
        namespace = os.readlink("/proc/%d/ns/mnt" % pid)
    except OSError:
        return None
    # The fields after the command's name, which is in parentheses and may
    # hold parentheses itself: the state is the 3rd field of the line, the
    # parent the 4th and the start time the 22nd.
    command, fields = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:]
    fields = fields.split()
    return command, fields[0], int(fields[1]), int(fields[19]), namespace


def programs_by_sandbox(uids):
    """The pids of the learner's programs that run as one of UIDS (a
    studio's sandboxes'), by their sandbox, the sandboxes in the order their
    first program started. A sandbox is told by its first process (its pid
    and start time): the outermost ancestor of a program in the program's
    mount namespace, whose number a later sandbox may be given again. A
    program of another uid is left out: another test's, recorded outside any
    sandbox, whose "sandbox" would be the machine itself."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        status = process_status(int(name))
        if status is None or status[0] != "program" or status[1] == "Z":
            continue
        try:
            if os.stat("/proc/" + name).st_uid not in uids:
                continue
        except OSError:
            continue
        first, first_status = int(name), status
        while True:
            parent = process_status(first_status[2])
            if parent is None or parent[4] != status[4]:
                break
            first, first_status = first_status[2], parent
        found.append((status[3], (first, first_status[3]), int(name)))
    sandboxes = {}
    for _, sandbox, pid in sorted(found):
        sandboxes.setdefault(sandbox, []).append(pid)
    return sandboxes


def wait_until(condition, what):
    """Returns the first true value of CONDITION(), asked again and again,
    or fails after PATIENCE_SECONDS."""
    deadline = time.monotonic() + PATIENCE_SECONDS
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.05)


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, _, names in os.walk(folder) for name in names)


def program(body, includes=("cstdio",)):
    """A C++ program with INCLUDES whose main holds BODY."""
    return "".join("#include <%s>\n" % name for name in includes) + (
        "int main(int argc, char** argv)\n{\n%s\n}\n" % body)


# A run that makes one call and waits in it until the test lets it go on
# (Studio.release), so that a test can hold a run where it wants it; the
# comment tells runs apart.
WAITS_FOR_GO = """#include <cstdio>
#include <unistd.h>

// Waits until the file /tmp/go appears, then says so.
void wait_for_go()
{
    while (access("/tmp/go", F_OK) != 0) usleep(10000);
    std::puts("released");
}

int main() { wait_for_go(); }
// %s
"""

# The plain recursive Fibonacci numbers: fib(N) makes 2 fib(N) - 1 calls,
# and 2 N - 1 once it remembers its results.
FIBONACCI = """#include <cstdio>
#include <cstdlib>

long fib(int n) { return n < 2 ? 1 : fib(n - 1) + fib(n - 2); }

int main(int argc, char** argv) { std::printf("%ld\\n", fib(std::atoi(argv[1]))); }
"""

# Tries to open each argument, for reading or writing, and says whether it could.
TRY_FILES = program("""
    for (int i = 2; i < argc; ++i) {
        std::FILE* file = std::fopen(argv[i], argv[1]);
        std::printf("%s %s\\n", argv[i], file ? "opened" : "refused");
        if (file) std::fclose(file);
    }""")


