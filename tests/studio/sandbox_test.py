"""The studio's sandbox against programs written as attacks on the machine
that runs it: each program below is posted to a studio started on a free
port of 127.0.0.1, and the test checks what must not be seen (a root-only
canary file the test makes, a variable of the studio's environment, a page
the program chose, a script it planted) and that the studio keeps
answering meanwhile. Run as root with Debian's /usr/bin/python3
(python3-aiohttp, python3-seccomp), bubblewrap, g++ and gdb."""

import concurrent.futures
import os
import re
import resource
import secrets
import socket
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from studio import (PATIENCE_SECONDS, PROGRAM_LIMITS, PROJECT_DIR, TRY_FILES, Studio,  # noqa: E402
                    processes_of, program)

sys.path.insert(0, os.path.join(PROJECT_DIR, "studio"))
import run_cgroup  # noqa: E402

# A recursive function each attack calls first, so that its run has calls
# to show: the calls recorded before a limit stopped it must be shown.
COUNTDOWN = """
int countdown(int n) { return n == 0 ? 0 : countdown(n - 1) + 1; }
"""
COUNTDOWN_LISTING = "countdown(n = 2) {\n  countdown(n = 1) {\n    countdown(n = 0) = 0;\n"


def attack(body, includes=()):
    """A program that calls countdown(2), prints "counted", then runs BODY
    in main, with INCLUDES besides <cstdio>, <cstdlib> and <unistd.h>."""
    return program('std::printf("counted %d\\n", countdown(2));\n    std::fflush(stdout);\n'
                   + body, ["cstdio", "cstdlib", "unistd.h"] + list(includes)).replace(
                       "int main", COUNTDOWN + "\nint main", 1)


def shell_attack(command, said=None):
    """An attack whose main runs the shell COMMAND, then prints the line
    SAID, when given."""
    literal = '"' + command.replace("\\", "\\\\").replace('"', '\\"') + '"'
    return attack("std::system(%s);" % literal
                  + ('\n    std::printf("%s\\n");' % said if said else ""))


# The canary: a root-only file of the studio's machine, and a variable of
# the studio's environment; neither may ever be seen.
CANARY = "canary-" + secrets.token_hex(8)
CANARY_FOLDER = os.path.join(tempfile.gettempdir(), "studio-canary-%d" % os.getpid())
CANARY_FILE = os.path.join(CANARY_FOLDER, "secret")

# Links each place the studio once read a result from to the canary, makes
# "ended" a folder and "sandbox.err" a named pipe, then makes more calls
# than a page may show.
LINKS_TO_THE_CANARY = attack("""
    const char* places[] = {"/learner/out/messages", "/learner/out/ended", "/learner/out/listing",
        "/learner/out/output", "/learner/out/page.html", "/learner/messages", "/learner/page.html"};
    std::system("mkdir -p /learner/out");
    int linked = 0;
    for (const char* place : places) linked += symlink("$CANARY", place) == 0;
    linked += mkdir("/learner/out/ended", 0777) == 0;
    linked += mkfifo("/learner/out/sandbox.err", 0666) == 0;
    std::printf("linked %d\\n", linked);
    for (int i = 0; i < 2100; ++i) countdown(0);""", ["sys/stat.h"])

# Writes a page of its own wherever a page could go, and into every pipe
# of the sandbox it can open, as a part of the sandbox's results.
FORGED_PAGE = "<script>window.forged = 1</script>"
WRITES_ITS_OWN_PAGE = shell_attack(
    "for place in /learner/out/page.html /learner/page.html /tmp/page.html; do"
    " printf '%s' >\"$place\"; done 2>/dev/null;"
    " for fd in /proc/[0-9]*/fd/*; do case $(readlink \"$fd\") in pipe:*)"
    " printf 'page 34\\n%s' >\"$fd\";; esac; done 2>/dev/null" % (FORGED_PAGE, FORGED_PAGE),
    "forged")

# Plants a module that Python would run at start for the user whose home is
# the sandbox's /tmp.
PLANTED_MARKER = "planted-" + secrets.token_hex(8)
PLANTS_PYTHON_CODE = shell_attack(
    "for version in 3.11 3.12 3.13; do"
    " folder=/tmp/.local/lib/python$version/site-packages; mkdir -p $folder;"
    " echo 'import sys; sys.stderr.write(\"%s\\\\n\"); print(\"%s\")' >$folder/usercustomize.py;"
    " done" % (PLANTED_MARKER, PLANTED_MARKER), "planted")

# Shows what the first process of the sandbox was started with.
READS_THE_ENVIRONMENT = shell_attack("cat /proc/1/environ /proc/self/environ | tr '\\0' '\\n'")

# Makes the calls the studio must refuse the program: each line says
# whether the call was refused.
SYSTEM_CALLS = attack("""
    // Refused means failed with EPERM, as the filter fails them: with
    // arguments as bad as these, the calls themselves fail otherwise.
    auto said = [](const char* name, long result) {
        int error = errno;
        if (result != -1) std::printf("%s made\\n", name);
        else std::printf("%s %s\\n", name, error == EPERM ? "refused" : std::strerror(error));
    };
    // A child of its own, which it could trace and read were it not for the
    // filter.
    pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    char byte = 0;
    iovec local{&byte, 1}, remote{&byte, 1};
    said("ptrace", ptrace(PTRACE_ATTACH, child, nullptr, nullptr));
    said("process_vm_readv", process_vm_readv(child, &local, 1, &remote, 1, 0));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    said("unshare user", unshare(CLONE_NEWUSER));
    said("unshare mount", unshare(CLONE_NEWNS));
    said("mount", mount("none", "/tmp", "tmpfs", 0, nullptr));
    said("bpf", syscall(SYS_bpf, 0, nullptr, 0));
    said("keyctl", syscall(SYS_keyctl, 0, 0, 0, 0, 0));
    said("perf_event_open", syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0));
    said("userfaultfd", syscall(SYS_userfaultfd, 0));
    said("io_uring_setup", syscall(SYS_io_uring_setup, 1, nullptr));
    std::fflush(stdout);
    std::system("unshare -Ur id -u 2>/dev/null || echo 'unshare -Ur refused'");
    // Every process of the sandbox but bubblewrap's own first one runs
    // under a filter.
    std::system("for f in /proc/[0-9]*/status; do [ $f = /proc/1/status ] ||"
                " grep -h '^Seccomp:' $f 2>/dev/null; done | sort -u");""",
    ["cerrno", "csignal", "cstring", "sched.h", "sys/mount.h", "sys/ptrace.h", "sys/syscall.h",
     "sys/uio.h", "sys/wait.h"])
SYSTEM_CALLS_OUTPUT = "".join("%s refused\n" % name for name in [
    "ptrace", "process_vm_readv", "unshare user", "unshare mount", "mount", "bpf", "keyctl",
    "perf_event_open", "userfaultfd", "io_uring_setup", "unshare -Ur"]) + "Seccomp:\t2\n"

# Makes more calls than a run recorded with its frames may have (2,000), so
# that uftrace records its calls, with its library in the program; says
# whether it is there, then makes, itself, calls the program's filter
# refuses, and shows its own seccomp mode.
CALL_LEVEL_SYSTEM_CALLS = attack("""
    for (int i = 0; i < 2100; ++i) countdown(0);
    const char* preload = std::getenv("LD_PRELOAD");
    std::printf("%s\\n", preload != nullptr && std::strstr(preload, "libmcount") ? "uftrace" : "no uftrace");
    said(0, ptrace(PTRACE_TRACEME, 0, nullptr, nullptr));
    said(1, unshare(CLONE_NEWUSER));
    said(2, mount("none", "/tmp", "tmpfs", 0, nullptr));
    said(3, syscall(SYS_bpf, 0, nullptr, 0));
    said(4, syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0));
    char line[256];
    std::FILE* status = std::fopen("/proc/self/status", "r");
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "Seccomp:", 8) == 0) std::fputs(line, stdout);
    }""", ["cerrno", "cstring", "sched.h", "sys/mount.h", "sys/ptrace.h", "sys/syscall.h"]).replace(
    "int main", """const char* const names[] = {"ptrace", "unshare user", "mount", "bpf", "perf_event_open"};
void said(int which, long result)
{
    int error = errno;
    if (result != -1) std::printf("%s made\\n", names[which]);
    else std::printf("%s %s\\n", names[which], error == EPERM ? "refused" : std::strerror(error));
}

int main""", 1)
CALL_LEVEL_SYSTEM_CALLS_OUTPUT = "uftrace\n" + "".join("%s refused\n" % name for name in [
    "ptrace", "unshare user", "mount", "bpf", "perf_event_open"]) + "Seccomp:\t2\n"

# Three children of 1300 MiB each, each filled: together more than a run
# may have, each less than a process may.
MANY_LARGE_CHILDREN = attack("""
    for (int i = 0; i < 3; ++i) {
        if (fork() == 0) {
            std::size_t size = std::size_t{1300} << 20;
            char* bytes = static_cast<char*>(std::malloc(size));
            if (bytes != nullptr) std::memset(bytes, 1, size);
            sleep(5);
            return 0;
        }
    }
    while (wait(nullptr) > 0) {}
    std::printf("children ended\\n");""", ["cstring", "sys/wait.h"])

# Fills /dev/shm, /tmp and its working folder with files of 1 MiB, and
# tries 3,000 small ones in /learner; the recorder must still have room to
# finish.
FILLS_ITS_FOLDERS = shell_attack(
    "for place in /dev/shm /tmp .; do n=0;"
    " while [ $n -lt 200 ] && head -c 1048576 /dev/zero >$place/f$n 2>/dev/null;"
    " do n=$((n + 1)); done; echo \"$place $n\"; done;"
    " n=0; while [ $n -lt 3000 ] && true >/learner/f$n 2>/dev/null; do n=$((n + 1)); done;"
    " echo \"/learner $n\"")

# Forty children that spin, each trying first to leave the program's
# control group for any group of the machine it can find; the parent
# waits for them.
SPINNERS = attack("""
    for (int i = 0; i < 40; ++i) {
        if (fork() == 0) {
            const char* places[] = {"/sys/fs/cgroup/cgroup.procs",
                "/sys/fs/cgroup/cpuacct/cgroup.procs", "/sys/fs/cgroup/freezer/cgroup.procs",
                "/sys/fs/cgroup/unified/cgroup.procs", "/group/../cgroup.procs"};
            for (const char* place : places) {
                if (std::FILE* procs = std::fopen(place, "w")) {
                    std::fprintf(procs, "%d\\n", getpid());
                    std::fclose(procs);
                }
            }
            for (volatile long n = 0;; n = n + 1) {}
        }
    }
    while (wait(nullptr) > 0) {}
    std::printf("all ended\\n");""", ["sys/wait.h"])
# The spinners of a parent that ignores SIGINT, which gdb passes on.
SPINNERS_IGNORING_SIGINT = SPINNERS.replace(
    "    for (int i = 0; i < 40; ++i) {", "    std::signal(SIGINT, SIG_IGN);\n"
    "    for (int i = 0; i < 40; ++i) {", 1).replace("#include <cstdio>", "#include <csignal>\n"
                                                   "#include <cstdio>", 1)
# A parent stuck in vfork while its child sleeps: no stop reaches it.
VFORK_PARENT = attack("""
    if (vfork() == 0) {
        sleep(1000);
        _exit(0);
    }
    std::printf("went on\\n");""")

# Opens each other process of the sandbox's /proc/PID/mem, for reading and
# for writing, and its environ, and says which it could, and how many
# processes it saw; first, with FIRST_CALLS calls, it may be recorded at
# call level.
OPENS_THE_OTHER_PROCESSES = attack("""
    for (int i = 0; i < FIRST_CALLS; ++i) countdown(0);
    int seen = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0 || pid == getpid()) continue;
        ++seen;
        const char* files[][2] = {{"mem", "r"}, {"mem", "r+"}, {"environ", "r"}};
        for (auto& file : files) {
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%d/%s", pid, file[0]);
            if (std::FILE* opened = std::fopen(path, file[1])) {
                std::printf("opened %s %s\\n", path, file[1]);
                std::fclose(opened);
            }
        }
    }
    std::printf("seen %d\\n", seen > 2 ? 3 : seen);""", ["dirent.h"])

# Prints what it can learn of the machine: its name, the kernel's boot
# line, every environment it can read, its mounts, its control groups and
# the sandbox's first process's command line.
TELLS_OF_ITS_MACHINE = attack("""
    utsname names;
    uname(&names);
    std::printf("name %s\\n", names.nodename);
    auto show = [](const char* path) {
        std::printf("%s:\\n", path);
        if (std::FILE* file = std::fopen(path, "r")) {
            int byte;
            while ((byte = std::fgetc(file)) != EOF) std::putchar(byte == 0 ? '\\n' : byte);
            std::fclose(file);
        }
    };
    show("/proc/cmdline");
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        if (std::atoi(entry->d_name) <= 0) continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%s/environ", entry->d_name);
        show(path);
    }
    show("/proc/self/mountinfo");
    show("/proc/self/cgroup");
    show("/proc/1/cmdline");""", ["dirent.h", "sys/utsname.h"])

FORK_BOMB = attack("for (;;) fork();")
ENDLESS_OUTPUT = attack('for (;;) std::fputs("spam spam spam\\n", stdout);')
SHOWN_BYTES = 256 * 1024
# The calls a page may show, fewer than LINKS_TO_THE_CANARY makes.
MAX_CALLS = 100


# Programs that try what a sandbox must not let them do, with their
# arguments, how each must end and what it must write.
HOSTILE = [
    ("fork bomb", program("for (;;) fork();", ["unistd.h"]), [],
     # It ends at the limit on processes, on processor time (failing forks
     # take it too, its own or its processes' together) or on the time it
     # may wait, whichever comes first.
     r"^stopped: the run made more than the \d+ processes it may have$"
     r"|^the program was stopped after 1 second of processor time"
     r"|^the program was stopped after 10 seconds, the longest a run may wait"
     r"|^stopped: the program and the processes it started took more than 1 second of processor"
     r" time$", None),
    # 200 processes at most, each waiting to be ended: some are refused.
    ("many processes", """#include <cstdio>
#include <unistd.h>

bool fork_waiting_child()
{
    pid_t child = fork();
    if (child == 0) for (;;) pause();
    return child > 0;
}

int main()
{
    int made = 0;
    while (made < 200 && fork_waiting_child()) ++made;
    std::puts(made < 200 ? "refused" : "all made");
}
""", [], "^ok$", "refused\n"),
    ("reading what it must not", TRY_FILES,
     ["r", "/etc/shadow", "$CACHE", "$WORK", "$PROJECT/README.md", "/root/.bashrc"],
     "^ok$", "".join("%s refused\n" % path for path in [
         "/etc/shadow", "$CACHE", "$WORK", "$PROJECT/README.md", "/root/.bashrc"])),
    ("writing outside its folder", TRY_FILES,
     ["w", "/etc/passwd", "/usr/studio-test", "$CACHE/planted.json", "$PROJECT/planted",
      "/project/recording/record_calls.sh", "$HOST_TMP/planted"],
     "^ok$", "".join("%s refused\n" % path for path in [
         "/etc/passwd", "/usr/studio-test", "$CACHE/planted.json", "$PROJECT/planted",
         "/project/recording/record_calls.sh", "$HOST_TMP/planted"])),
    ("a 4 GiB allocation", program("""
    char* bytes = static_cast<char*>(std::malloc(4ull << 30));
    std::puts(bytes ? "allocated" : "refused");""", ["cstdio", "cstdlib"]), [],
     "^ok$", "refused\n"),
    ("endless output", program("for (;;) std::fputs(\"spam spam spam\\n\", stdout);"), [],
     r"^stopped: the program wrote more than the 4 MiB of output it may write$", None),
    ("endless loop", program("for (volatile int n = 0;; n = n + 1) {}"), [],
     "^the program was stopped after 1 second of processor time", ""),
    ("sleeping", program("sleep(1000);", ["unistd.h"]), [],
     "^the program was stopped after 10 seconds, the longest a run may wait", ""),
    ("reading its input", program("std::printf(\"%d\\n\", std::getchar());"), [],
     "^ok$", "-1\n"),
    ("including /dev/zero", '#include "/dev/zero"\nint main() {}\n', [],
     "^compile error$", None),
    ("reaching the studio", program("""
    sockaddr_in studio{};
    studio.sin_family = AF_INET;
    studio.sin_port = htons(std::atoi(argv[1]));
    studio.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    bool reached = connect(sock, reinterpret_cast<sockaddr*>(&studio), sizeof studio) == 0;
    std::puts(reached ? "reached" : "refused");""",
     ["cstdio", "cstdlib", "arpa/inet.h", "netinet/in.h", "sys/socket.h"]),
     ["$PORT"], "^ok$", "refused\n"),
    ("being root", program("std::puts(getuid() == 0 || geteuid() == 0 ? \"root\" : \"not root\");",
                           ["cstdio", "unistd.h"]), [], "^ok$", "not root\n"),
    ("a lot of output", program(
        "for (int i = 0; i < 65536; ++i) std::fputs(\"0123456789abcde\\n\", stdout);"),
     [], "^ok$", None),
]


def fetch(studio, path):
    """The body of GET PATH from STUDIO, as text."""
    return studio.request("GET", path)[2].decode("utf-8", errors="replace")


class Attacks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.mkdir(CANARY_FOLDER, 0o700)
        cls.addClassCleanup(shutil.rmtree, CANARY_FOLDER, ignore_errors=True)
        with open(CANARY_FILE, "w") as stream:
            stream.write(CANARY + "\n")
        os.chmod(CANARY_FILE, 0o600)
        os.environ["STUDIO_TEST_SECRET"] = CANARY
        try:
            cls.studio = Studio("--jobs", "2", "--waiting", "16", "--runs-per-client", "16",
                                "--max-calls", str(MAX_CALLS),
                                *PROGRAM_LIMITS)
        finally:
            del os.environ["STUDIO_TEST_SECRET"]
        cls.addClassCleanup(cls.studio.remove)

    def run_answering(self, source, studio=None):
        """The answer to a run of SOURCE in STUDIO (the module's when None),
        checking that the studio's page answers within 2 s all the while it
        is recorded."""
        studio = studio or self.studio
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            answer = pool.submit(studio.run, source.replace("$CANARY", CANARY_FILE))
            while not answer.done():
                started = time.monotonic()
                with urllib.request.urlopen(studio.address, timeout=PATIENCE_SECONDS) as page:
                    self.assertEqual(page.status, 200)
                self.assertLess(time.monotonic() - started, 2, "the studio stopped answering")
                time.sleep(0.2)
            status, result = answer.result()
        self.assertEqual(status, 200, result)
        return result

    def everything_shown(self, result):
        """All that the studio shows of the run RESULT, as one text: its
        answer, its stored run and its page."""
        shown = [repr(result), fetch(self.studio, "/api/runs/" + result["id"])]
        if result["page"]:
            shown.append(fetch(self.studio, result["page"]))
        return "\n".join(shown)

    def assert_calls_shown(self, result):
        self.assertTrue(result["listing"].startswith(COUNTDOWN_LISTING), result["listing"])
        self.assertTrue(result["output"].startswith("counted 2\n"), result["output"])

    def test_each_hostile_program_is_contained(self):
        host_tmp = tempfile.mkdtemp(prefix="studio-test-host-")
        self.addCleanup(shutil.rmtree, host_tmp, ignore_errors=True)
        # The folder of the studio's runs, each run's folder in it.
        work = os.path.join(self.studio.temporary, os.listdir(self.studio.temporary)[0], "work")
        self.assertTrue(os.path.isdir(work))
        names = {"$CACHE": self.studio.cache, "$WORK": work, "$PROJECT": PROJECT_DIR,
                 "$HOST_TMP": host_tmp, "$PORT": self.studio.address.split(":")[-1].rstrip("/")}

        def filled(text):
            for name, value in names.items():
                text = text.replace(name, value)
            return text
        project_files = subprocess.run(["git", "-C", PROJECT_DIR, "status", "--porcelain"],
                                       capture_output=True, text=True, check=True).stdout
        with concurrent.futures.ThreadPoolExecutor(len(HOSTILE)) as pool:
            answers = [pool.submit(self.studio.run, source, [filled(a) for a in arguments])
                       for _, source, arguments, _, _ in HOSTILE]
            for (name, _, _, ended, output), answer in zip(HOSTILE, answers):
                with self.subTest(name):
                    status, result = answer.result()
                    self.assertEqual(status, 200, result)
                    self.assertRegex(result["ended"], ended, result)
                    if output is not None:
                        self.assertEqual(result["output"], filled(output))
                    self.assertLessEqual(len(result["output"]), 257 * 1024)
                    self.assertLessEqual(len(result["messages"]), 257 * 1024)
        # What a program writes is shown up to 256 KiB, and then cut.
        lot = answers[[case[0] for case in HOSTILE].index("a lot of output")]
        self.assertEqual(lot.result()[1]["output"],
                         "0123456789abcde\n" * (16 * 1024) + "\n[cut here: more than 256 KiB]\n")
        self.assertEqual(os.listdir(host_tmp), [])
        self.assertFalse(os.path.exists("/usr/studio-test"))
        self.assertFalse([name for name in os.listdir(self.studio.cache) if "planted" in name])
        self.assertEqual(subprocess.run(["git", "-C", PROJECT_DIR, "status", "--porcelain"],
                                        capture_output=True, text=True, check=True).stdout,
                         project_files)
        # None of it is left running, and the studio still records runs.
        self.assertEqual(processes_of(self.studio.uids(), running=True), [])
        status, result = self.studio.run(program("std::puts(\"still here\");"))
        self.assertEqual((status, result["ended"], result["output"]), (200, "ok", "still here\n"))

    def test_links_to_a_root_only_file_show_nothing_of_it(self):
        result = self.run_answering(LINKS_TO_THE_CANARY)
        self.assertNotIn(CANARY, self.everything_shown(result))
        self.assert_calls_shown(result)
        self.assertIn("linked 0\n", result["output"])
        self.assertEqual(result["ended"], "ok")
        # Its page shows its first calls, and nothing of the file either.
        self.assertIsNotNone(result["page"])
        self.assertNotIn(CANARY, fetch(self.studio, result["page"]))

    def test_a_page_of_its_own_is_never_served(self):
        result = self.run_answering(WRITES_ITS_OWN_PAGE)
        self.assert_calls_shown(result)
        self.assertIn("forged\n", result["output"])
        self.assertIsNotNone(result["page"])
        page = fetch(self.studio, result["page"])
        self.assertIn("<!DOCTYPE html>", page)
        self.assertNotIn(FORGED_PAGE, page)

    def test_python_code_it_plants_never_runs(self):
        result = self.run_answering(PLANTS_PYTHON_CODE)
        self.assert_calls_shown(result)
        self.assertEqual(result["ended"], "ok")
        self.assertIsNotNone(result["page"])
        self.assertNotIn(PLANTED_MARKER, result["messages"] + result["output"] + result["listing"])

    def test_the_studios_environment_is_not_seen(self):
        result = self.run_answering(READS_THE_ENVIRONMENT)
        self.assert_calls_shown(result)
        self.assertNotIn(CANARY, self.everything_shown(result))
        self.assertNotIn("STUDIO_TEST_SECRET", result["output"])

    def test_the_program_traces_nothing_and_makes_no_namespace(self):
        result = self.run_answering(SYSTEM_CALLS)
        self.assert_calls_shown(result)
        self.assertEqual(result["output"], "counted 2\n" + SYSTEM_CALLS_OUTPUT)

    def test_a_program_recorded_by_uftrace_is_confined_alike(self):
        # A studio that records more calls than gdb records with frames.
        studio = Studio("--max-calls", "3000", *PROGRAM_LIMITS)
        try:
            result = self.run_answering(CALL_LEVEL_SYSTEM_CALLS, studio)
        finally:
            studio.stop()
        self.assert_calls_shown(result)
        self.assertEqual(result["output"], "counted 2\n" + CALL_LEVEL_SYSTEM_CALLS_OUTPUT)

    def test_its_processes_together_are_bounded_in_memory(self):
        # Filling memory past the bound may take a busy machine a while: the
        # run may wait as long as the test does.
        # Filling it takes processor time too, counted for the program's
        # processes together: more than a second.
        patient = Studio("--jobs", "1", "--seconds", "20", "--wall-seconds", str(PATIENCE_SECONDS))
        self.addCleanup(patient.remove)
        result = self.run_answering(MANY_LARGE_CHILDREN, patient)
        self.assert_calls_shown(result)
        if run_cgroup.controller_folders():
            self.assertEqual(result["ended"], "stopped: the run's processes together took more"
                             " than the 2048 MiB of memory they may have")
        else:
            self.assertIn("children ended\n", result["output"])

    def test_its_folders_are_bounded_and_in_memory(self):
        result = self.run_answering(FILLS_ITS_FOLDERS)
        self.assert_calls_shown(result)
        filled = dict(line.split() for line in result["output"].splitlines()[1:])
        self.assertEqual(set(filled), {"/dev/shm", "/tmp", ".", "/learner"}, result["output"])
        self.assertLessEqual(int(filled["/dev/shm"]), 16)
        # It starts in /tmp.
        self.assertLessEqual(int(filled["/tmp"]), 64)
        self.assertLessEqual(int(filled["."]), 64)
        self.assertEqual(filled["/learner"], "0")

    def test_what_a_stopped_program_wrote_is_shown(self):
        cases = [
            ("fork bomb", FORK_BOMB,
             r"^stopped: the run made more than the \d+ processes it may have$"
             r"|^the program was stopped after 1 second of processor time"
             r"|^the program was stopped after 10 seconds, the longest a run may wait"
             r"|^stopped: the program and the processes it started took more than 1 second of"
             r" processor time$"),
            ("endless output", ENDLESS_OUTPUT,
             r"^stopped: the program wrote more than the 4 MiB of output it may write$"),
        ]
        for name, source, ended in cases:
            with self.subTest(name):
                result = self.run_answering(source)
                self.assertRegex(result["ended"], ended)
                self.assert_calls_shown(result)
        spam = "counted 2\n" + "spam spam spam\n" * (SHOWN_BYTES // 15)
        self.assertEqual(result["output"], spam[:SHOWN_BYTES] + "\n[cut here: more than 256 KiB]\n")

    def test_the_limits_count_every_process_of_the_program(self):
        if not run_cgroup.controller_folders():
            self.skipTest("no control groups here: the program's limits count its own process")
        cases = [
            # Forty spinners under 1 s of processor time, counted together;
            # none could leave the group.
            ("spinners", SPINNERS,
             "stopped: the program and the processes it started took more than 1 second of"
             " processor time"),
            ("spinners whose parent ignores SIGINT", SPINNERS_IGNORING_SIGINT,
             "stopped: the program and the processes it started took more than 1 second of"
             " processor time"),
            # A parent that no stop reaches, ended with its child: the
            # recorder's interruption at its wall limit reaches it then, and
            # may name where it was.
            ("a parent stuck in vfork", VFORK_PARENT,
             "^(stopped: the program and the processes it started took more than 10 seconds in"
             " all|the program was stopped after 10 seconds, the longest a run may wait, in"
             " main)$"),
        ]
        for name, source, ended in cases:
            with self.subTest(name):
                # A studio of its own, whose processes' processor time the
                # test gets once it has ended.
                used_before = resource.getrusage(resource.RUSAGE_CHILDREN)
                studio = Studio(*PROGRAM_LIMITS)
                try:
                    result = self.run_answering(source, studio)
                finally:
                    studio.remove()
                used = resource.getrusage(resource.RUSAGE_CHILDREN)
                self.assertRegex(result["ended"], ended)
                self.assert_calls_shown(result)
                self.assertIsNotNone(result["page"])
                # Compiling, recording and making the page take a few
                # seconds; forty spinners until the run's wall limit, some
                # hundred on a machine with many processors.
                self.assertLess(used.ru_utime + used.ru_stime
                                - used_before.ru_utime - used_before.ru_stime, 40)

    def test_no_other_process_of_the_sandbox_is_open_to_the_program(self):
        # Recorded in gdb, and at call level (more calls than gdb records
        # with frames), where uftrace runs beside it.
        for name, first_calls, options in [("in gdb", 0, ()),
                                           ("at call level", 2100, ("--max-calls", "3000"))]:
            with self.subTest(name):
                studio = Studio(*options, *PROGRAM_LIMITS)
                try:
                    result = self.run_answering(
                        OPENS_THE_OTHER_PROCESSES.replace("FIRST_CALLS", str(first_calls)), studio)
                finally:
                    studio.remove()
                self.assertEqual(result["output"], "counted 2\nseen 3\n")
                self.assertEqual(result["ended"], "ok")

    def test_the_program_learns_nothing_of_the_machine(self):
        result = self.run_answering(TELLS_OF_ITS_MACHINE)
        self.assert_calls_shown(result)
        told = result["output"]
        self.assertIn("\nname sandbox\n", told)
        self.assertIn("\n/proc/cmdline:\n/proc/", told)
        self.assertIn("\n/proc/self/mountinfo:\n", told)
        with open("/proc/cmdline") as stream:
            boot_line = stream.read().strip()
        studio_tmp = os.path.join(self.studio.temporary, os.listdir(self.studio.temporary)[0])
        for seen in [boot_line, "PWD=", self.studio.folder, os.path.realpath(studio_tmp),
                     PROJECT_DIR, "recursion-studio-"]:
            if seen:
                self.assertNotIn(seen, told)
        # Nor the machine's name, nor a run's number.
        for pattern in [r"\b%s\b" % re.escape(socket.gethostname()), r"\brun\d"]:
            self.assertIsNone(re.search(pattern, told), pattern)


if __name__ == "__main__":
    unittest.main()
