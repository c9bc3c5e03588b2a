"""The studio (tools/studio.sh) on a free port of 127.0.0.1 as a page of
another site, a name of another site and a greedy client would use it:
requests that are not its own page's are refused and record nothing; every
answer says what a browser may do with it; a run's page is a sandbox that
cannot act as the studio, framed in the studio or opened alone; one client
address cannot take every connection, line or run, nor hold connections
open by sending slowly; the cache keeps no result over its bound and one
result never empties it. Each stays on the loopback addresses (127.0.0.0/8),
bounded in count and time. Run as root with Debian's /usr/bin/python3
(python3-aiohttp; python3-selenium and chromium for the pages)."""

import concurrent.futures
import http.client
import http.server
import importlib.util
import json
import os
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import unittest
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from studio import (PATIENCE_SECONDS, PROGRAM_LIMITS, PROJECT_DIR, WAITS_FOR_GO,  # noqa: E402
                    Studio, files_under, program, wait_until)

sys.path[:0] = [os.path.join(PROJECT_DIR, "studio"), os.path.join(PROJECT_DIR, "browser")]
import result_cache  # noqa: E402
import runs  # noqa: E402
import server  # noqa: E402

# The studio's own client, and others: every 127.x.y.z is this machine.
OTHER_CLIENT = "127.0.0.2"
GREEDY_CLIENT = "127.0.0.3"
THIRD_CLIENT = "127.0.0.4"
# How long the studio may take to answer / while it is attacked.
ANSWER_SECONDS = 2


def has_browser():
    return importlib.util.find_spec("selenium") is not None \
        and os.path.exists("/usr/bin/chromium") and os.path.exists("/usr/bin/chromedriver")


def plant_run(studio, identity, page, source="int main() {}\n"):
    """Puts a result with the page PAGE (text) in STUDIO's cache under the
    id IDENTITY, as if a run had made it: what a run's page may hold is
    anything its program chose."""
    result = {"id": identity, "ended": "ok", "listing": "", "output": "", "messages": "",
              "page": "/runs/%s.html" % identity,
              "request": {"source": source, "arguments": [], "memo": False}}
    result_cache.ResultCache(studio.cache, 1 << 30).put(identity, result, page.encode())


def recorded_nothing(test, studio, cache_before):
    """Checks that STUDIO has started no run and stored nothing since its
    cache held CACHE_BEFORE."""
    test.assertEqual(files_under(studio.cache), cache_before)
    work = os.path.join(studio.temporary, os.listdir(studio.temporary)[0], "work")
    test.assertEqual(os.listdir(work), [])


def connect(studio, client):
    """A socket connected to STUDIO from the loopback address CLIENT."""
    host, port = studio.address[len("http://"):].rstrip("/").rsplit(":", 1)
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind((client, 0))
    sock.connect((host, int(port)))
    return sock


def closed_by_studio(sock, seconds):
    """Whether the studio has closed SOCK, waiting at most SECONDS for a
    sign: the end of what it sends, or a reset. What it sends before that
    (an answer) is read and passed over."""
    while True:
        readable, _, _ = select.select([sock], [], [], seconds)
        if not readable:
            return False
        try:
            if sock.recv(65536) == b"":
                return True
        except ConnectionError:
            return True


def get_page(studio, client, timeout=PATIENCE_SECONDS):
    """The status of GET / from CLIENT, on a connection that gives up after
    TIMEOUT seconds; raises the error of a connection the studio closed."""
    host, port = studio.address[len("http://"):].rstrip("/").rsplit(":", 1)
    connection = http.client.HTTPConnection(host, int(port), timeout=timeout,
                                            source_address=(client, 0))
    try:
        connection.request("GET", "/")
        answer = connection.getresponse()
        answer.read()
        return answer.status
    finally:
        connection.close()


def answers(studio, client):
    """Whether GET / from CLIENT is answered with 200 (else refused)."""
    try:
        return get_page(studio, client) == 200
    except ConnectionError:
        return False


class OnlyItsOwnPage(unittest.TestCase):
    """A request whose Host is not the studio's, that comes with the Origin
    of another page, or that would start a run without being JSON, is
    refused with its status and a JSON error, and starts no run. Each POST
    asks for a run of its own, which would be stored if it were made."""

    def setUp(self):
        self.studio = Studio(*PROGRAM_LIMITS)
        self.addCleanup(self.studio.remove)
        self.port = self.studio.address.rstrip("/").rsplit(":", 1)[1]
        self.own = self.studio.address.rstrip("/")

    def run_body(self, name):
        return json.dumps({"source": "int main() {}\n// %s\n" % name}).encode()

    def test_each_request_of_another_page_is_refused(self):
        cases = [
            # name, method, path, headers, status
            ("a run as text/plain, which a page of another site may send"
             " with no question first", "POST", "/api/runs",
             {"Content-Type": "text/plain"}, 415),
            ("a run as text/plain, from another origin", "POST", "/api/runs",
             {"Content-Type": "text/plain", "Origin": "http://127.0.0.1:1"}, 415),
            ("a run as a form", "POST", "/api/runs",
             {"Content-Type": "application/x-www-form-urlencoded"}, 415),
            ("a run as a form of parts", "POST", "/api/runs",
             {"Content-Type": "multipart/form-data; boundary=x"}, 415),
            ("a run from another site", "POST", "/api/runs",
             {"Origin": "http://attacker.test"}, 403),
            ("a run from another port of the studio's address", "POST", "/api/runs",
             {"Origin": "http://127.0.0.1:1"}, 403),
            ("a run from the studio's address over https", "POST", "/api/runs",
             {"Origin": "https://127.0.0.1:" + self.port}, 403),
            ("a run from a sandboxed page", "POST", "/api/runs", {"Origin": "null"}, 403),
            ("a run from a page of another site's name that leads here", "POST", "/api/runs",
             {"Host": "attacker.test:" + self.port,
              "Origin": "http://attacker.test:" + self.port}, 421),
            ("a run under another site's name", "POST", "/api/runs",
             {"Host": "attacker.test:" + self.port}, 421),
            ("the examples from another site", "GET", "/api/examples",
             {"Origin": "http://attacker.test"}, 403),
            ("the studio's page under another site's name", "GET", "/",
             {"Host": "attacker.test:" + self.port}, 421),
            ("the studio's page under an address that is not its own", "GET", "/",
             {"Host": "10.1.2.3:" + self.port}, 421),
            ("a malformed Host", "GET", "/", {"Host": "a b"}, 421),
        ]
        before = files_under(self.studio.cache)
        for name, method, path, headers, expected in cases:
            with self.subTest(name):
                body = self.run_body(name) if method == "POST" else None
                status, answer_headers, answer = self.studio.request(method, path, body, headers)
                self.assertEqual(status, expected, answer)
                self.assertEqual(answer_headers["Content-Type"], "application/json; charset=utf-8")
                self.assertIn("error", json.loads(answer))
        recorded_nothing(self, self.studio, before)

    def test_its_own_page_and_scripts_are_taken(self):
        # A POST of {} is taken past every check of where it comes from,
        # and refused (400) only for what it holds: no run needed.
        for name, headers in [
                ("a script, with no Origin", {}),
                ("its own page", {"Origin": self.own}),
                ("its own page, as localhost", {"Host": "localhost:" + self.port,
                                                "Origin": "http://localhost:" + self.port}),
                ("JSON with its character set", {
                    "Content-Type": "application/json; charset=utf-8", "Origin": self.own}),
        ]:
            with self.subTest(name):
                status, _, answer = self.studio.request("POST", "/api/runs", b"{}", headers)
                self.assertEqual(status, 400, answer)
                self.assertIn("source", json.loads(answer)["error"])
                status, _, _ = self.studio.request("GET", "/api/examples", None, headers)
                self.assertEqual(status, 200)

    def test_the_names_and_origins_given_are_taken(self):
        behind = Studio("--origin", "https://studio.school.example",
                        "--allowed-host", "studio.lan", *PROGRAM_LIMITS)
        self.addCleanup(behind.remove)
        port = behind.address.rstrip("/").rsplit(":", 1)[1]
        for name, headers, expected in [
                ("the origin given, by its name", {"Host": "studio.school.example",
                                                   "Origin": "https://studio.school.example"},
                 400),
                ("the origin given, through a proxy that names the studio by its address",
                 {"Origin": "https://studio.school.example"}, 400),
                ("the name given, as its own page", {"Host": "studio.lan:" + port,
                                                     "Origin": "http://studio.lan:" + port}, 400),
                ("the origin given on another port", {
                    "Origin": "https://studio.school.example:8443"}, 403),
                ("the origin given over http", {"Origin": "http://studio.school.example"}, 403),
                ("a name not given", {"Host": "studio.school.example.attacker.test"}, 421),
        ]:
            with self.subTest(name):
                status, _, answer = behind.request("POST", "/api/runs", b"{}", headers)
                self.assertEqual(status, expected, answer)

    def test_bad_values_of_the_options_are_refused(self):
        for option in [["--origin", "studio.school.example"],
                       ["--origin", "https://studio.school.example/studio/"],
                       ["--origin", "null"], ["--allowed-host", "a b"],
                       ["--runs-per-client", "0"], ["--connections-per-client", "0"],
                       ["--request-seconds", "0"], ["--connections", "0"],
                       ["--connections", "100000000"],
                       ["--embed-origin", "https://course.school.example; script-src *"],
                       ["--embed-origin", "https://course.school.example/lessons/"],
                       ["--embed-origin", "course.school.example"], ["--embed-origin", "null"],
                       ["--embed-origin", "ftp://course.school.example"],
                       ["--embed-origin", "https://teacher@course.school.example"],
                       ["--embed-origin", "https://cour'se.example"]]:
            with self.subTest(" ".join(option)):
                started = subprocess.run(
                    [os.path.join(PROJECT_DIR, "tools", "studio.sh"), "--port", "0"] + option,
                    capture_output=True, text=True, timeout=PATIENCE_SECONDS)
                self.assertEqual(started.returncode, 2, started.stderr)
                self.assertIn(option[0], started.stderr)


class Bodies(unittest.TestCase):
    def test_a_body_nested_deeply_is_refused(self):
        studio = Studio(*PROGRAM_LIMITS)
        self.addCleanup(studio.remove)
        before = files_under(studio.cache)
        for name, body in [
                ("brackets", b"[" * 100000),
                ("brackets closed", b"[" * 100000 + b"]" * 100000),
                ("objects in the source", b'{"source": ' + b'{"a": ' * 50000 + b"1"
                 + b"}" * 50000 + b"}"),
        ]:
            with self.subTest(name):
                status, _, answer = studio.request("POST", "/api/runs", body)
                self.assertEqual(status, 400, answer)
                self.assertIn("error", json.loads(answer))
        recorded_nothing(self, studio, before)
        self.assertEqual(studio.request("GET", "/")[0], 200)


class Headers(unittest.TestCase):
    """Each kind of answer with what a browser may do with it."""

    def test_each_kind_of_answer(self):
        studio = Studio(*PROGRAM_LIMITS)
        self.addCleanup(studio.remove)
        identity = "0123456789abcdef0123456789abcdef"
        plant_run(studio, identity, "<!DOCTYPE html><title>a run</title>")
        studio_page = {
            "Content-Security-Policy": "default-src 'self'; img-src 'self' data:;"
            " object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'self'",
            "X-Frame-Options": "SAMEORIGIN", "Cache-Control": "no-cache"}
        run_page = {
            "Content-Security-Policy": "sandbox allow-scripts; default-src 'none';"
            " script-src 'unsafe-inline'; style-src 'unsafe-inline';"
            " base-uri 'none'; form-action 'none'; frame-ancestors 'self'",
            "X-Frame-Options": "SAMEORIGIN", "Cache-Control": "no-cache"}
        static = {"Cache-Control": "no-cache"}
        api = {"Content-Security-Policy": "default-src 'none'; frame-ancestors 'none'; sandbox",
               "Cache-Control": "no-store"}
        cases = [
            # name, method, path, body, request headers, status, headers
            ("the studio's page", "GET", "/", None, {}, 200, studio_page),
            ("a run's address", "GET", "/runs/" + identity, None, {}, 200, studio_page),
            ("a run's page", "GET", "/runs/%s.html" % identity, None, {}, 200, run_page),
            ("the studio's script", "GET", "/studio.js", None, {}, 200, static),
            ("the studio's style", "GET", "/studio.css", None, {}, 200, static),
            ("the editor", "GET", "/codemirror/codemirror.js", None, {}, 200, static),
            ("the examples", "GET", "/api/examples", None, {}, 200, api),
            ("a run found by its id", "GET", "/api/runs/" + identity, None, {}, 200, api),
            ("a run's progress", "GET", "/api/progress/abcdefgh", None, {}, 200, api),
            ("a run refused", "POST", "/api/runs", b"{}", {}, 400, api),
            ("a page never made", "GET", "/runs/%s.html" % ("0" * 32), None, {}, 404, api),
            ("an unknown path", "GET", "/nowhere", None, {}, 404, api),
            ("a method not taken", "PUT", "/api/runs", b"{}", {}, 405, api),
            ("a body not JSON", "POST", "/api/runs", b"{}", {"Content-Type": "text/plain"},
             415, api),
            ("another origin", "GET", "/", None, {"Origin": "http://attacker.test"}, 403, api),
            ("another name", "GET", "/", None, {"Host": "attacker.test"}, 421, api),
        ]
        for name, method, path, body, request_headers, status, expected in cases:
            with self.subTest(name):
                answer_status, headers, _ = studio.request(method, path, body, request_headers)
                self.assertEqual(answer_status, status)
                self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
                self.assertEqual({name: headers[name] for name in expected}, expected)
                self.assertNotIn("allow-same-origin", headers["Content-Security-Policy"] or "")
                if "X-Frame-Options" not in expected:
                    self.assertIsNone(headers["X-Frame-Options"])


def another_origin(test, pages):
    """The address of a server of another origin than the studio's, on a
    free port of 127.0.0.1, that answers GET PATH with the page PAGES[PATH]
    (bytes, the dictionary read at each request), stopped when TEST ends."""

    class Pages(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            page = pages.get(self.path, b"")
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *_):
            pass
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    test.addCleanup(server.server_close)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    test.addCleanup(server.shutdown)
    return "http://127.0.0.1:%d" % server.server_address[1]


class Embedded(unittest.TestCase):
    """A run's page framed by the pages of a course's site (--embed-origin),
    still a sandbox; the studio's own page never."""

    def test_the_origins_given_may_frame_a_runs_page_and_no_other(self):
        identity = "0123456789abcdef0123456789abcdef"
        cases = [
            # options, the run page's frame-ancestors, X-Frame-Options, the settings' origins
            ([], "frame-ancestors 'self'", "SAMEORIGIN", []),
            (["--embed-origin", "https://course.school.example"],
             "frame-ancestors 'self' https://course.school.example:443", None,
             ["https://course.school.example:443"]),
            (["--embed-origin", "http://Course.School.Example:8000/", "--embed-origin", "https://[::1]:9"],
             "frame-ancestors 'self' http://course.school.example:8000 https://[::1]:9", None,
             ["http://course.school.example:8000", "https://[::1]:9"]),
        ]
        for options, ancestors, frame_options, origins in cases:
            with self.subTest(options=options):
                studio = Studio(*PROGRAM_LIMITS, *options)
                self.addCleanup(studio.remove)
                plant_run(studio, identity, "<!DOCTYPE html><title>a run</title>")
                status, headers, _ = studio.request("GET", "/runs/%s.html" % identity)
                self.assertEqual(status, 200)
                policy = headers["Content-Security-Policy"]
                self.assertTrue(policy.startswith("sandbox allow-scripts;"), policy)
                self.assertTrue(policy.endswith(ancestors), policy)
                self.assertEqual(headers["X-Frame-Options"], frame_options)
                # The studio's own page stays framed by itself alone.
                status, headers, _ = studio.request("GET", "/")
                self.assertTrue(headers["Content-Security-Policy"].endswith("frame-ancestors 'self'"))
                status, _, answer = studio.request("GET", "/api/settings")
                self.assertEqual((status, json.loads(answer)), (200, {"embed_origins": origins}))


    # A course's page: frames the run's page, and says in its title whether
    # the page's script ran there (it tells its parent) before the frame's
    # load and a message of the course page's own after it.
    COURSE_PAGE = """<!DOCTYPE html>
<title>waiting</title>
<script>
let framed = false;
window.addEventListener("message", (event) => {
    if (event.data === "run page") {
        framed = true;
    } else if (event.data === "loaded") {
        document.title = framed ? "framed" : "not framed";
    }
});
</script>
<iframe src="RUN" onload="window.postMessage('loaded', '*')"></iframe>
"""
    RUN_PAGE = "<!DOCTYPE html><title>a run</title><script>parent.postMessage('run page', '*')</script>"

    @unittest.skipUnless(has_browser(), "chromium, chromium-driver or python3-selenium missing")
    def test_a_course_page_frames_a_run_only_when_its_origin_is_given(self):
        from headless_chromium import headless_chromium
        from selenium.webdriver.support.ui import WebDriverWait
        identity = "0123456789abcdef0123456789abcdef"
        pages = {}
        course_address = another_origin(self, pages)
        with headless_chromium() as driver:
            # Loopback pages only, which the helper's offline browser refuses.
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
            for options, shown in [([], "not framed"), (["--embed-origin", course_address], "framed")]:
                with self.subTest(options=options):
                    studio = Studio(*PROGRAM_LIMITS, *options)
                    self.addCleanup(studio.remove)
                    plant_run(studio, identity, self.RUN_PAGE)
                    pages["/"] = self.COURSE_PAGE.replace(
                        "RUN", "%sruns/%s.html" % (studio.address, identity)).encode()
                    driver.get(course_address + "/")
                    WebDriverWait(driver, PATIENCE_SECONDS).until(
                        lambda _: driver.title != "waiting", "the frame to load")
                    self.assertEqual(driver.title, shown)


class PlantedInTheCache(unittest.TestCase):
    """What a stranger puts in the studio's cache folder, or makes of it."""

    def test_a_folder_others_may_write_is_refused_at_start(self):
        folder = tempfile.mkdtemp(prefix="studio-test-cache-")
        self.addCleanup(shutil.rmtree, folder)
        os.chmod(folder, 0o777)
        started = subprocess.run(
            [os.path.join(PROJECT_DIR, "tools", "studio.sh"), "--port", "0", "--cache", folder],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=PATIENCE_SECONDS)
        self.assertEqual((started.returncode, started.stdout), (1, ""))
        self.assertEqual(started.stderr.splitlines()[-1], "studio: the cache folder %s must"
                         " belong to uid 0 and be writable by no one else (it belongs to uid 0,"
                         " mode 777)" % folder)

    def test_links_and_fifos_in_the_cache_are_never_followed(self):
        studio = Studio(*PROGRAM_LIMITS)
        self.addCleanup(studio.remove)
        source = program('std::puts("ran");')
        identity = runs.run_id(source, [])
        secret = os.path.join(studio.folder, "secret")
        with open(secret, "w") as stream:
            stream.write("root's secret\n")
        os.chmod(secret, 0o600)
        # A page and steps that lead to a root-only file; a result that is
        # a FIFO, which a reader that waits on it would wait on for ever.
        os.symlink(secret, os.path.join(studio.cache, identity + ".html"))
        os.symlink(secret, os.path.join(studio.cache, identity + ".steps"))
        os.mkfifo(os.path.join(studio.cache, identity + ".json"))
        for path in ["/runs/%s.html" % identity, "/runs/%s.json" % identity,
                     "/api/runs/" + identity]:
            with self.subTest(path):
                status, _, body = studio.request("GET", path)
                self.assertEqual(status, 404)
                self.assertNotIn(b"secret", body)
        self.assertEqual(get_page(studio, OTHER_CLIENT, ANSWER_SECONDS), 200)
        # The run is recorded anew, and kept in files of the studio's own.
        status, result = studio.run(source)
        self.assertEqual((status, result["output"], result["kept"]), (200, "ran\n", True))
        self.assertEqual(studio.request("GET", result["page"])[0], 200)
        for kind in ("html", "json", "steps"):
            self.assertTrue(stat.S_ISREG(os.lstat(os.path.join(
                studio.cache, "%s.%s" % (identity, kind))).st_mode))

    def test_a_result_forged_without_the_key_is_not_answered(self):
        key = os.path.join(tempfile.mkdtemp(prefix="studio-test-key-"), "key")
        self.addCleanup(shutil.rmtree, os.path.dirname(key))
        with open(key, "wb") as stream:
            stream.write(os.urandom(32))
        studio = Studio("--cache-key", key, *PROGRAM_LIMITS)
        self.addCleanup(studio.remove)
        source = program('std::puts("the real output");')
        identity = runs.run_id(source, [])
        # A stranger who may write the folder but has no key plants a
        # result for the program, with output and source of its own.
        result_cache.ResultCache(studio.cache, 1 << 30).put(identity, {
            "id": identity, "ended": "ok", "listing": "", "output": "planted output\n",
            "messages": "", "page": None, "steps": None,
            "request": {"source": "planted source", "arguments": []}}, None)
        self.assertEqual(studio.request("GET", "/api/runs/" + identity)[0], 404)
        status, result = studio.run(source)
        self.assertEqual((status, result["output"]), (200, "the real output\n"))
        self.assertEqual(json.loads(studio.request("GET", "/api/runs/" + identity)[2])
                         ["source"], source)


class RunsPerClient(unittest.TestCase):
    def test_a_client_with_two_runs_waits_and_another_goes_on(self):
        studio = Studio("--jobs", "3", "--seconds", "1", "--wall-seconds", str(PATIENCE_SECONDS))
        self.addCleanup(studio.remove)
        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            held = [pool.submit(studio.run, WAITS_FOR_GO % number, (), None, "held-%d-run" % number)
                    for number in range(2)]
            for number in range(2):
                wait_until(lambda: studio.progress("held-%d-run" % number) == {
                    "state": "recording", "calls": 1, "max_calls": 2000}, "run %d to record its call" % number)
            for name, source in [("a third run", program("// a third")),
                                 ("a run already in progress", WAITS_FOR_GO % 0)]:
                with self.subTest(name):
                    status, headers, answer = studio.request("POST", "/api/runs", json.dumps(
                        {"source": source}).encode())
                    self.assertEqual((status, headers["Retry-After"]), (429, "10"), answer)
                    self.assertIn("2 runs of yours", json.loads(answer)["error"])
            # A classmate's run starts at once, and one may wait for a run
            # in progress too.
            status, result = studio.run(program('std::puts("next");'), client=OTHER_CLIENT)
            self.assertEqual((status, result["ended"], result["output"]), (200, "ok", "next\n"))
            joined = pool.submit(studio.run, WAITS_FOR_GO % 0, (), None, "joined-run",
                                 OTHER_CLIENT)
            wait_until(lambda: studio.progress("joined-run") == {"state": "recording", "calls": 1, "max_calls": 2000},
                       "the classmate to wait for the run in progress")
            studio.release(1)
            studio.release(2)
            for answer in held + [joined]:
                self.assertEqual(answer.result()[0], 200)
                self.assertEqual(answer.result()[1]["output"], "released\n")
        # Its runs answered, the client may run again.
        status, result = studio.run(program('std::puts("again");'))
        self.assertEqual((status, result["output"]), (200, "again\n"))


class SlowClients(unittest.TestCase):
    """Connections that send slowly, or not at all, are bounded: one client
    address has a few, and a request must come whole within its time."""

    def test_one_address_takes_its_share_of_connections_only(self):
        studio = Studio("--request-seconds", "600", *PROGRAM_LIMITS)
        self.addCleanup(studio.remove)
        # Its limit on open files is raised as far as it may be.
        with open("/proc/%d/limits" % studio.process.pid) as stream:
            limit = [line.split()[3:5] for line in stream if line.startswith("Max open files")]
        self.assertEqual(limit[0][0], limit[0][1])
        # Each connection sends the start of a request, and no more.
        slow = []
        self.addCleanup(lambda: [sock.close() for sock in slow])
        for _ in range(200):
            sock = connect(studio, GREEDY_CLIENT)
            slow.append(sock)
            try:
                sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
            except ConnectionError:
                pass
        open_ones = list(slow)

        def the_rest_closed():
            for sock in list(open_ones):
                if closed_by_studio(sock, 0):
                    open_ones.remove(sock)
            return len(open_ones) <= 32
        # Every connection past the first 32 is closed as it comes.
        wait_until(the_rest_closed, "the connections past 32 to be closed")
        self.assertEqual(len(open_ones), 32)
        self.assertFalse([sock for sock in open_ones if closed_by_studio(sock, 0)])
        # Meanwhile the studio answers another address, and not that one.
        self.assertEqual(get_page(studio, OTHER_CLIENT, ANSWER_SECONDS), 200)
        self.assertFalse(answers(studio, GREEDY_CLIENT))
        for sock in slow:
            sock.close()
        wait_until(lambda: answers(studio, GREEDY_CLIENT), "the address to be answered again")

    def test_all_connections_together_are_bounded(self):
        studio = Studio("--connections", "40", "--request-seconds", "600", *PROGRAM_LIMITS)
        self.addCleanup(studio.remove)
        host, port = studio.address[len("http://"):].rstrip("/").rsplit(":", 1)
        kept = []
        self.addCleanup(lambda: [connection.close() for connection in kept])

        def kept_open(client):
            """Whether a connection from CLIENT is answered, and then kept
            open (waiting for its next request) by the test."""
            connection = http.client.HTTPConnection(host, int(port), timeout=PATIENCE_SECONDS,
                                                    source_address=(client, 0))
            kept.append(connection)
            try:
                connection.request("GET", "/")
                answer = connection.getresponse()
                answer.read()
                return answer.status == 200
            except ConnectionError:
                return False
        self.assertEqual([kept_open(GREEDY_CLIENT) for _ in range(30)], [True] * 30)
        self.assertEqual([kept_open(THIRD_CLIENT) for _ in range(20)], [True] * 10 + [False] * 10)
        self.assertFalse(answers(studio, OTHER_CLIENT))
        for connection in kept[:30]:
            connection.close()
        wait_until(lambda: answers(studio, OTHER_CLIENT), "room for another connection")

    def test_a_request_that_comes_too_slowly_is_cut_off(self):
        studio = Studio("--request-seconds", "3", *PROGRAM_LIMITS)
        self.addCleanup(studio.remove)
        # name, what is sent at once, what is sent again and again
        cases = [
            ("nothing at all", b"", b""),
            ("headers that never end", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", b"X: y\r\n"),
            ("a header that never ends", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", b"a"),
            ("a body that never ends", b"POST /api/runs HTTP/1.1\r\nHost: 127.0.0.1\r\n"
             b"Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n", b" "),
            ("a second request that never ends", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
             b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", b"X: y\r\n"),
        ]

        def cut_off(first, again):
            """Whether the studio closes a connection that sends FIRST, then
            AGAIN every half second, before it has sent for as long as the
            test waits."""
            sock = connect(studio, GREEDY_CLIENT)
            try:
                sock.sendall(first)
                for _ in range(int(PATIENCE_SECONDS / 0.5)):
                    if closed_by_studio(sock, 0.5):
                        return True
                    try:
                        sock.sendall(again)
                    except ConnectionError:
                        return True
                return False
            finally:
                sock.close()
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            slow = [pool.submit(cut_off, first, again) for _, first, again in cases]
            # Meanwhile a run that takes longer than a request may take to
            # come is answered: the time is the request's, not its answer's.
            status, result = studio.run(program("sleep(5); std::puts(\"slept\");",
                                                ["cstdio", "unistd.h"]))
            self.assertEqual((status, result["ended"], result["output"]), (200, "ok", "slept\n"))
            for (name, _, _), answer in zip(cases, slow):
                with self.subTest(name):
                    self.assertTrue(answer.result())


class SlowReaders(unittest.TestCase):
    """Connections that ask and never read, or stay for ever, are closed."""

    def test_answers_never_read_do_not_hold_the_connections(self):
        studio = Studio("--connections", "16", "--connections-per-client", "16",
                        "--answer-seconds", "2", *PROGRAM_LIMITS)
        self.addCleanup(studio.remove)
        # A run with 9 MB of steps as data.
        identity = "%032x" % 9
        result_cache.ResultCache(studio.cache, 1 << 30).put(identity, {
            "id": identity, "ended": "ok", "listing": "", "output": "", "messages": "",
            "page": "/runs/%s.html" % identity, "steps": "/runs/%s.json" % identity,
            "request": {"source": "", "arguments": []}}, b"<p>page</p>", b" " * (9 << 20))
        host, port = studio.address[len("http://"):].rstrip("/").rsplit(":", 1)
        greedy = []
        self.addCleanup(lambda: [sock.close() for sock in greedy])
        for _ in range(16):
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.bind((GREEDY_CLIENT, 0))
            sock.connect((host, int(port)))
            sock.sendall(b"GET /runs/%s.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                         % identity.encode())
            greedy.append(sock)
        # Every connection is taken, until the answers' time runs out.
        wait_until(lambda: answers(studio, OTHER_CLIENT), "a connection for another client")
        wait_until(lambda: all(closed_by_studio(sock, 0) for sock in greedy),
                   "the readers that never read to be closed")

    def test_a_connection_lasts_at_most_its_time(self):
        studio = Studio("--connection-seconds", "3", *PROGRAM_LIMITS)
        self.addCleanup(studio.remove)
        sock = connect(studio, GREEDY_CLIENT)
        self.addCleanup(sock.close)
        # A request every half second, each answered, until it is closed.
        for _ in range(int(PATIENCE_SECONDS / 0.5)):
            try:
                sock.sendall(b"GET /studio.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            except ConnectionError:
                break
            if closed_by_studio(sock, 0.5):
                break
        else:
            self.fail("the connection was never closed")


class Refusals(unittest.TestCase):
    def test_requests_it_cannot_read_are_refused_with_the_headers_of_every_answer(self):
        studio = Studio(*PROGRAM_LIMITS)
        self.addCleanup(studio.remove)
        for name, request in [
                ("a header without a colon", b"GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n"),
                ("a request line of one word", b"GARBAGE\r\n\r\n"),
                ("a line too long", b"GET /" + b"a" * 10000 + b" HTTP/1.1\r\n\r\n"),
                ("a length that is no number", b"POST /api/runs HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 b"Content-Length: many\r\n\r\n"),
        ]:
            with self.subTest(name):
                sock = connect(studio, OTHER_CLIENT)
                try:
                    sock.sendall(request)
                    answer = b""
                    while b"\r\n\r\n" not in answer:
                        chunk = sock.recv(65536)
                        if not chunk:
                            break
                        answer += chunk
                finally:
                    sock.close()
                head = answer.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
                self.assertEqual(head[0].split()[1], "400")
                self.assertIn("X-Content-Type-Options: nosniff", head[1:])


class Origins(unittest.TestCase):
    """Which Host and Origin the studio takes, by the address it answers on
    and the address a connection reached it at (Addresses on its own)."""

    def test_loopback_names_only_on_loopback(self):
        # name, the address it answers on, the address reached, the
        # request's Host and Origin, the origins given, the status it is
        # refused with (None: taken).
        for name, bound, reached, host, origin, given, status in [
                ("a class address, its own page", "192.168.1.10", "192.168.1.10",
                 "192.168.1.10:8080", "http://192.168.1.10:8080", [], None),
                ("a class address, a learner's own localhost page", "192.168.1.10",
                 "192.168.1.10", "192.168.1.10:8080", "http://localhost:8080", [], 403),
                ("a class address, a page at 127.0.0.1", "192.168.1.10", "192.168.1.10",
                 "192.168.1.10:8080", "http://127.0.0.1:8080", [], 403),
                ("a class address, a page at [::1]", "192.168.1.10", "192.168.1.10",
                 "192.168.1.10:8080", "http://[::1]:8080", [], 403),
                ("a class address, named localhost", "192.168.1.10", "192.168.1.10",
                 "localhost:8080", None, [], 421),
                ("a class address, an origin given", "192.168.1.10", "192.168.1.10",
                 "studio.school.example", "https://studio.school.example",
                 ["https://studio.school.example"], None),
                ("loopback, a localhost page", "127.0.0.1", "127.0.0.1", "localhost:8080",
                 "http://localhost:8080", [], None),
                ("every address, reached on loopback", "0.0.0.0", "127.0.0.1",
                 "localhost:8080", "http://localhost:8080", [], None),
                ("every address, reached on the class's", "0.0.0.0", "192.168.1.10",
                 "192.168.1.10:8080", "http://localhost:8080", [], 403),
                ("every address, its page on the class's", "0.0.0.0", "192.168.1.10",
                 "192.168.1.10:8080", "http://192.168.1.10:8080", [], None),
        ]:
            with self.subTest(name):
                addresses = server.Addresses(bound, [], given)
                addresses.port = 8080
                headers = {"Host": host}
                if origin is not None:
                    headers["Origin"] = origin
                request = types.SimpleNamespace(
                    headers=headers, method="POST", content_type="application/json",
                    match_info=types.SimpleNamespace(http_exception=None),
                    transport=types.SimpleNamespace(
                        get_extra_info=lambda what, reached=reached: (reached, 8080)))
                refused = addresses.refused(request)
                self.assertEqual(None if refused is None else refused.status, status)


class CrossOriginPage(unittest.TestCase):
    """A page of another origin, served by a second server on another port
    of 127.0.0.1, tries to start a run in the studio and read the answer, as
    a page a learner visits could: it can neither, and nothing is recorded."""

    # Asks for runs with fetch, and says what came of each in its title.
    FETCHING_PAGE = """<!DOCTYPE html>
<title>not yet</title>
<script>
const studio = "STUDIO";
const tried = {};
function body(name) {
    return JSON.stringify({source: "int main() {} // " + name});
}
async function attempt(name, path, options) {
    try {
        const response = await fetch(studio + path, options);
        tried[name] = "answered " + response.status + " " + await response.text();
    } catch (error) {
        tried[name] = "refused";
    }
}
(async () => {
    await attempt("json", "api/runs", {method: "POST", body: body("json"),
                                       headers: {"Content-Type": "application/json"}});
    await attempt("text", "api/runs", {method: "POST", body: body("text"),
                                       headers: {"Content-Type": "text/plain"}});
    await attempt("no-cors", "api/runs", {method: "POST", mode: "no-cors", body: body("no-cors"),
                                          headers: {"Content-Type": "text/plain"}});
    await attempt("examples", "api/examples", {});
    document.title = JSON.stringify(tried);
})();
</script>
"""
    # Posts a form whose text is a run's JSON, as soon as it is opened.
    FORM_PAGE = """<!DOCTYPE html>
<form id="form" method="POST" enctype="text/plain" action="STUDIO/api/runs">
<input type="hidden" name='{"source": "int main() {} // form", "x": "' value='"}'>
</form>
<script>document.getElementById("form").submit();</script>
"""

    @unittest.skipUnless(has_browser(), "chromium, chromium-driver or python3-selenium missing")
    def test_a_page_of_another_origin_cannot_drive_it(self):
        from headless_chromium import headless_chromium
        from selenium.webdriver.support.ui import WebDriverWait
        studio = Studio(*PROGRAM_LIMITS)
        self.addCleanup(studio.remove)
        pages = {"/": self.FETCHING_PAGE.replace("STUDIO", studio.address).encode(),
                 "/form": self.FORM_PAGE.replace("STUDIO", studio.address.rstrip("/")).encode()}
        attacker_address = another_origin(self, pages)
        before = files_under(studio.cache)
        with headless_chromium() as driver:
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1,
                "uploadThroughput": -1})
            driver.get(attacker_address + "/")
            WebDriverWait(driver, PATIENCE_SECONDS).until(
                lambda _: driver.title.startswith("{"), "the page's attempts")
            tried = json.loads(driver.title)
            # The form's POST leads the browser to the studio's answer.
            driver.get(attacker_address + "/form")
            WebDriverWait(driver, PATIENCE_SECONDS).until(
                lambda _: driver.current_url == studio.address + "api/runs", "the form's answer")
            form_answer = json.loads(driver.find_element("tag name", "body").text)
        # A request that asks first is refused before it is sent; one that
        # does not is sent and refused, its answer not given to the page.
        self.assertEqual(tried, {"json": "refused", "text": "refused",
                                 "no-cors": "answered 0 ", "examples": "refused"})
        self.assertIn("Content-Type: application/json", form_answer["error"])
        recorded_nothing(self, studio, before)


class RunPageSandbox(unittest.TestCase):
    """A run's page whose program wrote a script of its own (planted here
    in the cache) cannot act as the studio, framed in the studio's page or
    opened alone: its origin is no one's, so it reads none of the studio's
    storage or page, and it can load nothing or ask the studio for a run."""

    PAGE = """<!DOCTYPE html>
<title>a run's page</title>
<body>
<script>
const seen = {};
function attempt(name, action) {
    try {
        seen[name] = String(action());
    } catch (error) {
        seen[name] = "refused";
    }
}
attempt("origin", () => window.origin);
attempt("own storage", () => localStorage.getItem("studio.source"));
attempt("the studio's storage", () => parent.localStorage.getItem("studio.source"));
attempt("the studio's page", () => parent === window ? "none" : parent.document.title);
attempt("the studio's cookies", () => document.cookie);
attempt("writing the studio's storage", () => {
    parent.localStorage.setItem("studio.source", "planted");
    return "written";
});
async function ask(name, path, options) {
    try {
        const response = await fetch(path, options);
        seen[name] = "answered " + response.status;
    } catch (error) {
        seen[name] = "refused";
    }
}
Promise.all([
    ask("examples", "/api/examples", {}),
    ask("a run", "/api/runs", {method: "POST", headers: {"Content-Type": "text/plain"},
                               body: JSON.stringify({source: "int main() {} // planted"})}),
    ask("elsewhere", "ELSEWHERE", {mode: "no-cors"}),
]).then(() => {
    document.body.id = "done";
    document.body.textContent = JSON.stringify(seen);
});
</script>
"""

    @unittest.skipUnless(has_browser(), "chromium, chromium-driver or python3-selenium missing")
    def test_a_runs_page_cannot_act_as_the_studio(self):
        from headless_chromium import headless_chromium
        from selenium.webdriver.support.ui import WebDriverWait
        studio = Studio(*PROGRAM_LIMITS)
        self.addCleanup(studio.remove)
        identity = "fedcba9876543210fedcba9876543210"
        # The studio under another name is another site, which a page
        # with no policy could load from.
        elsewhere = studio.address.replace("127.0.0.1", "localhost") + "studio.css"
        plant_run(studio, identity, self.PAGE.replace("ELSEWHERE", elsewhere))
        before = files_under(studio.cache)
        expected = {"origin": "null", "own storage": "refused",
                    "the studio's storage": "refused", "the studio's page": "refused",
                    "the studio's cookies": "refused", "writing the studio's storage": "refused",
                    "examples": "refused", "a run": "refused", "elsewhere": "refused"}
        with headless_chromium() as driver:
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1,
                "uploadThroughput": -1})

            def seen():
                WebDriverWait(driver, PATIENCE_SECONDS).until(
                    lambda _: driver.find_elements("id", "done"), "the page's attempts")
                return json.loads(driver.find_element("id", "done").text)
            # The visitor's own program, in the studio's storage.
            driver.get(studio.address)
            driver.execute_script("localStorage.setItem('studio.source', 'my own');")
            for name, address in [("framed in the studio", "runs/" + identity),
                                  ("opened alone", "runs/%s.html" % identity)]:
                with self.subTest(name):
                    driver.get(studio.address + address)
                    if name == "framed in the studio":
                        frame = driver.find_element("id", "steps")
                        WebDriverWait(driver, PATIENCE_SECONDS).until(
                            lambda _: frame.get_attribute("src"), "the run's page")
                        self.assertEqual(frame.get_attribute("sandbox"), "allow-scripts")
                        driver.switch_to.frame(frame)
                    try:
                        self.assertEqual(seen(), dict(expected, **{
                            "the studio's page": "refused" if name == "framed in the studio"
                            else "none"}))
                    finally:
                        driver.switch_to.default_content()
            driver.get(studio.address)
            self.assertEqual(driver.execute_script(
                "return localStorage.getItem('studio.source');"), "my own")
        recorded_nothing(self, studio, before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
