"""The recursion studio: a local web server where a learner types a C++
program in the browser, runs it and steps through its calls. Every run is
recorded in a sandbox (studio/sandbox.py); this only answers requests.

Only the studio's own page drives it: a request must name the studio in its
Host header, a request that comes with an Origin must come from the
studio's own address (or one given with --origin), and a run is asked for
with a JSON body. A client address has at most a few runs running or
waiting at once, and a bounded share of the studio's connections; a
request must come whole within a time limit, an answer must be taken
within another, and a connection lasts at most a third. Results are kept
in a cache folder that is the studio's own (result_cache.py).

Usage: studio/server.py [--host ADDR] [--port N] [--cache DIR] [OPTIONS]
Prints one line with the studio's address once it answers, and stops on
SIGINT or SIGTERM, removing its temporary folder."""

import argparse
import asyncio
import collections
import ipaddress
import json
import os
import re
import resource
import shutil
import signal
import sys
import tempfile
import urllib.parse

from aiohttp import web
from aiohttp.web_protocol import RequestHandler

import result_cache
import runs
import sandbox

STUDIO_DIR = os.path.dirname(os.path.abspath(__file__))
CODEMIRROR_DIR = "/usr/share/javascript/codemirror"
# The files the page loads, by the address it loads them from.
STATIC_FILES = {
    "/": (os.path.join(STUDIO_DIR, "page", "index.html"), "text/html"),
    "/studio.js": (os.path.join(STUDIO_DIR, "page", "studio.js"), "text/javascript"),
    "/studio.css": (os.path.join(STUDIO_DIR, "page", "studio.css"), "text/css"),
    "/codemirror/codemirror.js": (os.path.join(CODEMIRROR_DIR, "lib", "codemirror.js"),
                                  "text/javascript"),
    "/codemirror/codemirror.css": (os.path.join(CODEMIRROR_DIR, "lib", "codemirror.css"),
                                   "text/css"),
    "/codemirror/clike.js": (os.path.join(CODEMIRROR_DIR, "mode", "clike", "clike.js"),
                             "text/javascript"),
}
EXAMPLES_DIR = os.path.join(sandbox.PROJECT_DIR, "examples")
# A course's short examples, each named by its place in the course
# (01_even_odd.cpp, 02_factorial.cpp, ...): the menu lists them first.
COURSE_DIR = os.path.join(EXAMPLES_DIR, "course")

MOST_SOURCE_BYTES = 64 * 1024
# The program's standard input, bounded like its source.
MOST_INPUT_BYTES = 64 * 1024
MOST_ARGUMENTS = 32
MOST_ARGUMENT_BYTES = 4 * 1024
# gdb starts the program through a shell, its command line one string of at
# most 128 KiB, where a character may take two.
MOST_ARGUMENTS_BYTES = 60 * 1024
# Room for the most a request may hold, each byte escaped in JSON.
MOST_BODY_BYTES = 6 * (MOST_SOURCE_BYTES + MOST_INPUT_BYTES + MOST_ARGUMENTS * MOST_ARGUMENT_BYTES) \
    + 4096
RETRY_AFTER_SECONDS = 10
MIB = 1024 * 1024
# A progress token, made by the client.
PROGRESS_TOKEN = re.compile(r"[A-Za-z0-9_-]{8,64}")
# Files the studio keeps open for itself besides its connections: its
# cache, its runs' pipes and the processes that record them.
OWN_FILES = 256
DEFAULT_MOST_CONNECTIONS = 1024

# What a browser may do with each kind of answer. A run's page holds what
# a learner's program wrote: it runs as a sandbox of an origin of its own
# (never the studio's, so it cannot read the studio's storage or drive its
# API) and loads nothing from anywhere, its styles and script being inside
# it. The studio's own page loads only from the studio and is framed by no
# other site. Every other answer (JSON, errors) may do nothing at all.
RUN_PAGE_HEADERS = {
    "Content-Security-Policy": "sandbox allow-scripts; default-src 'none';"
    " script-src 'unsafe-inline'; style-src 'unsafe-inline';"
    " base-uri 'none'; form-action 'none'; frame-ancestors 'self'",
    "X-Frame-Options": "SAMEORIGIN",
    "Cache-Control": "no-cache",
}
STUDIO_PAGE_HEADERS = {
    "Content-Security-Policy": "default-src 'self'; img-src 'self' data:;"
    " object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'self'",
    "X-Frame-Options": "SAMEORIGIN",
    "Cache-Control": "no-cache",
}
STATIC_HEADERS = {"Cache-Control": "no-cache"}
# What every answer says, aiohttp's own refusals too.
SAFE_HEADERS = {"X-Content-Type-Options": "nosniff"}
DEFAULT_HEADERS = {
    "Content-Security-Policy": "default-src 'none'; frame-ancestors 'none'; sandbox",
    "Cache-Control": "no-store",
}
# The methods that change something, which only the studio's page may use.
STATE_CHANGING = frozenset(["POST", "PUT", "PATCH", "DELETE"])


def refusal(status, message, headers=None):
    return web.json_response({"error": message}, status=status, headers=headers)


# The languages a run's source may be in, the first the default.
LANGUAGES = ("c++", "c")


def read_run_request(body):
    """The source, arguments, memo, standard input, line steps and language
    of a run request's BODY (bytes), or raises ValueError with why it is
    refused and the status to refuse it with."""
    try:
        request = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise ValueError(400, "the body is not JSON")
    except RecursionError:
        # Python's parser stops at its limit of recursion, about 1000
        # deep; a request is two deep at most.
        raise ValueError(400, "the body is nested too deeply")
    if not isinstance(request, dict) or \
            set(request) - {"source", "arguments", "memo", "input", "lines", "language"}:
        raise ValueError(400, 'expected a JSON object with "source", "arguments", "memo",'
                         ' "input", "lines" and "language" only')
    language = request.get("language", LANGUAGES[0])
    if language not in LANGUAGES:
        raise ValueError(400, '"language" must be "c++" or "c"')
    source = request.get("source")
    arguments = request.get("arguments", [])
    memo = request.get("memo", False)
    lines = request.get("lines", False)
    input_text = request.get("input", "")
    if not isinstance(input_text, str):
        raise ValueError(400, '"input" must be a text')
    if len(input_text.encode("utf-8", errors="surrogatepass")) > MOST_INPUT_BYTES:
        raise ValueError(413, "the input is longer than %d KiB" % (MOST_INPUT_BYTES // 1024))
    if not isinstance(memo, bool):
        raise ValueError(400, '"memo" must be true or false')
    if not isinstance(lines, bool):
        raise ValueError(400, '"lines" must be true or false')
    if not isinstance(source, str):
        raise ValueError(400, '"source" must be a text')
    if not isinstance(arguments, list) or not all(isinstance(a, str) for a in arguments):
        raise ValueError(400, '"arguments" must be a list of texts')
    if len(source.encode("utf-8", errors="surrogatepass")) > MOST_SOURCE_BYTES:
        raise ValueError(413, "the source is longer than %d KiB" % (MOST_SOURCE_BYTES // 1024))
    if len(arguments) > MOST_ARGUMENTS:
        raise ValueError(413, "more than %d arguments" % MOST_ARGUMENTS)
    for argument in arguments:
        if len(argument.encode("utf-8", errors="surrogatepass")) > MOST_ARGUMENT_BYTES:
            raise ValueError(413, "an argument is longer than %d KiB"
                             % (MOST_ARGUMENT_BYTES // 1024))
        if "\0" in argument:
            raise ValueError(400, "an argument holds a NUL character")
    if sum(len(argument.encode("utf-8", errors="surrogatepass")) for argument in arguments) > \
            MOST_ARGUMENTS_BYTES:
        raise ValueError(413, "the arguments together are longer than %d KiB"
                         % (MOST_ARGUMENTS_BYTES // 1024))
    try:
        source.encode("utf-8")
        input_text.encode("utf-8")
        for argument in arguments:
            argument.encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError(400, "the request holds a lone surrogate, which is no character")
    return source, arguments, memo, input_text, lines, language


async def post_run(request):
    token = request.query.get("progress")
    if token is not None and not PROGRESS_TOKEN.fullmatch(token):
        return refusal(400, "a progress token is 8 to 64 letters, digits, - or _")
    try:
        source, arguments, memo, input_text, lines, language = read_run_request(
            await request.read())
    except ValueError as error:
        status, message = error.args
        return refusal(status, message)
    try:
        result = await request.app["runs"].run(source, arguments, memo,
                                               client_of(request.remote), input_text, lines,
                                               token, language)
    except runs.TooManyRuns as error:
        return refusal(429, "%d runs of yours are running or waiting already: try again once"
                       " one is done" % error.args[0], {"Retry-After": str(RETRY_AFTER_SECONDS)})
    except runs.LineFull:
        return refusal(503, "the studio is busy: try again shortly",
                       {"Retry-After": str(RETRY_AFTER_SECONDS)})
    except runs.Stopped:
        return web.json_response({"error": "the run was stopped before it ended", "stopped": True},
                                 status=409)
    return web.json_response(result)


async def get_progress(request):
    """What the run followed by the token is doing; "unknown" before its
    request has come or once it is answered (rather than 404, which a
    browser reports as an error each time the page asks too early or late)."""
    token = request.match_info["token"]
    if not PROGRESS_TOKEN.fullmatch(token):
        return refusal(400, "a progress token is 8 to 64 letters, digits, - or _")
    progress = request.app["runs"].progress_of(token)
    return web.json_response(progress or {"state": "unknown"})


async def post_stop(request):
    """Stops the request followed by the progress token of the JSON body
    {"progress": TOKEN}: it is answered that it was stopped, and its run
    ends (its sandbox with it, nothing of it kept) once no other request
    waits for it. Only the page that made the token knows it."""
    try:
        body = json.loads((await request.read()).decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError):
        return refusal(400, "the body is not JSON")
    token = body.get("progress") if isinstance(body, dict) and set(body) == {"progress"} else None
    if not isinstance(token, str) or not PROGRESS_TOKEN.fullmatch(token):
        return refusal(400, 'expected a JSON object with "progress", a progress token, only')
    if not request.app["runs"].stop_request(token):
        return refusal(404, "no run in progress follows that token")
    return web.json_response({"stopped": True})


async def get_run(request):
    result = await request.app["runs"].stored(request.match_info["id"])
    if result is None:
        return refusal(404, "no run with that id")
    return web.json_response(result)


async def get_page(request):
    page = await request.app["runs"].page(request.match_info["id"])
    if page is None:
        return refusal(404, "no page of a run with that id")
    return web.Response(body=page, headers=dict(request.app["run_page_headers"],
                                                **{"Content-Type": "text/html; charset=utf-8"}))


def run_page_headers(sources):
    """RUN_PAGE_HEADERS, with the pages of the origins SOURCES (as a policy
    names them, origin_source) let to frame a run's page as well as the
    studio's: it stays a sandbox of an origin of its own. X-Frame-Options,
    which can name no other site, is then left out: frame-ancestors says it
    all."""
    if not sources:
        return RUN_PAGE_HEADERS
    headers = {name: value for name, value in RUN_PAGE_HEADERS.items() if name != "X-Frame-Options"}
    headers["Content-Security-Policy"] = RUN_PAGE_HEADERS["Content-Security-Policy"].replace(
        "frame-ancestors 'self'", "frame-ancestors 'self' " + " ".join(sources))
    return headers


# A host name or address as a source of a policy may write it: nothing that
# could end the source or the directive.
SOURCE_HOST = re.compile(r"[a-z0-9](?:[a-z0-9.-]*[a-z0-9])?|\[[0-9a-f:.]+\]")


def origin_source(origin):
    """ORIGIN ((scheme, name, port), parse_origin's) as a source of a
    Content-Security-Policy, or ValueError where its name could be read as
    more than a host."""
    scheme, name, port = origin
    host = "[%s]" % name if ":" in name else name
    if not SOURCE_HOST.fullmatch(host):
        raise ValueError(name)
    return "%s://%s:%d" % (scheme, host, port)


async def get_settings(request):
    """What the studio's page may offer: the origins whose pages may frame a
    run's page, as its embed code says."""
    return web.json_response({"embed_origins": request.app["embed_origins"]})


# A run's steps as data: nothing in them runs, framed or opened.
RUN_STEPS_HEADERS = {
    "Content-Security-Policy": "sandbox; default-src 'none'; frame-ancestors 'none'",
    "Cache-Control": "no-cache",
    "Content-Type": "application/json; charset=utf-8",
}


async def get_steps(request):
    steps = await request.app["runs"].steps(request.match_info["id"])
    if steps is None:
        return refusal(404, "no steps of a run with that id")
    return web.Response(body=steps, headers=RUN_STEPS_HEADERS)


# The line of an example that gives the arguments it needs, as typed.
EXAMPLE_ARGUMENTS = re.compile(r"^// Arguments: *(.*?) *$", re.MULTILINE)


# The language of an example, by the end of its name.
EXAMPLE_LANGUAGES = {".cpp": "c++", ".c": "c"}


async def get_examples(request):
    """The examples, each with its name, source, language and the arguments
    it needs as they are typed (its "// Arguments:" line; none without one):
    those in C++ first, the page's first, then those in C. In each language
    the course's come first, in their order, then the others of
    EXAMPLES_DIR, each by name."""
    named = []
    for course, folder in [(True, COURSE_DIR), (False, EXAMPLES_DIR)]:
        for name in os.listdir(folder):
            language = EXAMPLE_LANGUAGES.get(os.path.splitext(name)[1])
            if language is not None and os.path.isfile(os.path.join(folder, name)):
                named.append((language != "c++", not course, name, folder, language))
    examples = []
    for _, _, name, folder, language in sorted(named):
        with open(os.path.join(folder, name), encoding="utf-8") as stream:
            source = stream.read()
        given = EXAMPLE_ARGUMENTS.search(source)
        examples.append({"name": name, "source": source, "language": language,
                         "arguments": given.group(1) if given else ""})
    return web.json_response(examples)


def static_handler(path, content_type):
    headers = dict(STUDIO_PAGE_HEADERS if content_type == "text/html" else STATIC_HEADERS,
                   **{"Content-Type": content_type + "; charset=utf-8"})

    async def handler(request):
        return web.FileResponse(path, headers=headers)
    return handler


@web.middleware
async def errors_as_json(request, handler):
    """Answers an unknown path or method with a JSON error like the rest."""
    try:
        return await handler(request)
    except web.HTTPException as error:
        if error.status < 400:
            raise
        return refusal(error.status, error.reason, {
            name: value for name, value in error.headers.items() if name == "Allow"})


def client_of(address):
    """The client an ADDRESS (text) belongs to, for sharing the studio
    fairly: the address itself, or for IPv6 its /64 network, which one
    machine may use whole."""
    try:
        parsed = ipaddress.ip_address(address)
    except ValueError:
        return address
    if parsed.version == 6:
        if parsed.ipv4_mapped is not None:
            return str(parsed.ipv4_mapped)
        return str(ipaddress.ip_network((parsed, 64), strict=False))
    return str(parsed)


def normal_name(name):
    """A host's NAME as compared: in lower case, without brackets or a
    final dot, an IP address in its shortest form."""
    name = name.strip("[]").rstrip(".").lower()
    try:
        return str(ipaddress.ip_address(name))
    except ValueError:
        return name


HOST_HEADER = re.compile(r"(\[[0-9A-Fa-f:.]+\]|[^\s:\[\]/@]+)(?::[0-9]*)?")


def name_in_host_header(header):
    """The host name of a Host HEADER, or None for one that is malformed."""
    match = HOST_HEADER.fullmatch(header)
    return normal_name(match.group(1)) if match else None


def parse_origin(text):
    """The scheme, host name and port of an origin's TEXT (such as
    https://studio.school.example or http://127.0.0.1:8080), or None when it
    is no origin ("null", a path, a user)."""
    try:
        parts = urllib.parse.urlsplit(text)
        port = parts.port
    except ValueError:
        return None
    scheme = parts.scheme.lower()
    if scheme not in ("http", "https") or not parts.hostname or parts.username is not None \
            or parts.path not in ("", "/") or parts.query or parts.fragment:
        return None
    return scheme, normal_name(parts.hostname), port or {"http": 80, "https": 443}[scheme]


LOOPBACK_NAMES = frozenset(["localhost", "127.0.0.1", "::1"])


def is_loopback(name):
    """Whether NAME (as normal_name gives it) names this machine's loopback."""
    if name == "localhost":
        return True
    try:
        return ipaddress.ip_address(name).is_loopback
    except ValueError:
        return False


class Addresses:
    """Which requests come from the studio's own page. The studio answers
    to the address it is bound to, the address a connection reached it at,
    the names given (--allowed-host) and the hosts of the origins given
    (--origin); and to localhost, 127.0.0.1 and ::1 on a connection that
    reached it at a loopback address. A browser's request names the page
    it comes from in its Origin: the studio takes those of its own address
    under any of those names and its port, and those given; a script's
    request, which has none, is taken too. So a page that a learner serves
    on their own machine at http://localhost:PORT cannot drive a studio
    that answers on a class's address. Other names in the Host header are
    refused, so that a name of another site that is made to resolve to the
    studio's address (DNS rebinding) does not reach it."""

    def __init__(self, host, allowed_hosts, origins):
        self.origins = {parse_origin(origin) for origin in origins}
        self.names = {normal_name(host)}
        self.names |= {normal_name(name) for name in allowed_hosts}
        self.names |= {name for _, name, _ in self.origins}
        # The port the studio answers on, once it does.
        self.port = None

    def known(self, name, request):
        if name in self.names:
            return True
        local = request.transport and request.transport.get_extra_info("sockname")
        if not local:
            return False
        reached = normal_name(local[0])
        return name == reached or (name in LOOPBACK_NAMES and is_loopback(reached))

    def refused(self, request):
        """The answer that refuses REQUEST, or None for a request taken."""
        host = request.headers.get("Host")
        # A request of HTTP/1.0 may leave out its Host; no browser does.
        if host is not None and not self.known(name_in_host_header(host), request):
            return refusal(421, "the studio does not answer to that name: start it with"
                           " --allowed-host NAME to let it")
        if request.method in STATE_CHANGING and request.match_info.http_exception is None \
                and request.content_type != "application/json":
            return refusal(415, "a request that changes something sends JSON"
                           " (Content-Type: application/json)")
        origin = request.headers.get("Origin")
        if origin is not None:
            parsed = parse_origin(origin)
            if parsed is None or (parsed not in self.origins and not (
                    parsed[0] == "http" and parsed[2] == self.port
                    and self.known(parsed[1], request))):
                return refusal(403, "the studio takes requests from its own page only:"
                               " start it with --origin URL to let another address")
        return None


class Connections:
    """The studio's connections: at most MOST at once and MOST_PER_CLIENT of
    one client (client_of), the others closed as soon as they come. Each is
    closed when a request does not come whole, headers and body, within
    REQUEST_SECONDS of its first byte (or of the connection, for the
    first); when an answer is not taken within ANSWER_SECONDS of its start
    (its last bytes still waiting for the client to read them); and in any
    case CONNECTION_SECONDS after it was made. Slow senders and readers
    would otherwise hold the studio's connections until it could take no
    one else. MAKE_HANDLER() makes the protocol that answers a connection
    taken (aiohttp's)."""

    def __init__(self, make_handler, most, most_per_client, request_seconds,
                 answer_seconds=60, connection_seconds=900):
        self.make_handler = make_handler
        self.most = most
        self.most_per_client = most_per_client
        self.request_seconds = request_seconds
        self.answer_seconds = answer_seconds
        self.connection_seconds = connection_seconds
        self.open = {}  # transport -> GuardedConnection
        self.per_client = collections.Counter()

    def protocol(self):
        """A protocol for a new connection (for loop.create_server)."""
        return GuardedConnection(self)

    def take(self, connection, transport):
        """Whether there is room for CONNECTION; if there is, it is counted."""
        if len(self.open) >= self.most \
                or self.per_client[connection.client] >= self.most_per_client:
            return False
        self.open[transport] = connection
        self.per_client[connection.client] += 1
        return True

    def let_go(self, connection, transport):
        del self.open[transport]
        self.per_client[connection.client] -= 1
        if self.per_client[connection.client] == 0:
            del self.per_client[connection.client]

    def of(self, transport):
        """The GuardedConnection of TRANSPORT, or None once it is closed."""
        return self.open.get(transport)


class GuardedConnection(asyncio.Protocol):
    """One connection, counted by its Connections, its requests and answers
    timed, and what comes on it handed to aiohttp's protocol. The request
    clock runs from a request's first byte until received() (its body read)
    and stops while it is answered; bytes that come meanwhile start it again
    once the answer is made (answered()). The answer clock runs from
    writing() (an answer's first byte) until the next request's first byte;
    when it runs out while the answer still waits for the client to read
    it, the connection is closed. The life clock runs from the start."""

    def __init__(self, connections):
        self.connections = connections
        self.handler = None  # for a connection taken
        self.transport = None
        self.client = None
        self.clock = None
        self.answer_clock = None
        self.life_clock = None
        self.answering = False
        self.came_while_answering = False
        self.paused = False

    def connection_made(self, transport):
        peer = transport.get_extra_info("peername")
        self.client = client_of(peer[0]) if peer else None
        if not self.connections.take(self, transport):
            transport.abort()
            return
        self.transport = transport
        self.start_clock()
        self.life_clock = asyncio.get_running_loop().call_later(
            self.connections.connection_seconds, self.too_slow)
        self.handler = self.connections.make_handler()
        self.handler.connection_made(transport)

    def data_received(self, data):
        if self.handler is None:
            return
        if self.answering:
            self.came_while_answering = True
        elif self.clock is None:
            self.stop_answer_clock()
            self.start_clock()
        self.handler.data_received(data)

    def eof_received(self):
        return self.handler.eof_received() if self.handler is not None else None

    def connection_lost(self, error):
        if self.handler is None:
            return
        self.stop_clock()
        self.stop_answer_clock()
        self.life_clock.cancel()
        self.connections.let_go(self, self.transport)
        self.handler.connection_lost(error)

    def pause_writing(self):
        self.paused = True
        self.handler.pause_writing()

    def resume_writing(self):
        self.paused = False
        self.handler.resume_writing()

    def received(self):
        """The request has come whole: its answer takes as long as it takes."""
        self.stop_clock()
        self.answering = True

    def answered(self):
        """The request is answered (or refused): the next one is timed from
        its first byte, which may have come already."""
        self.stop_clock()
        self.answering = False
        if self.came_while_answering:
            self.came_while_answering = False
            self.start_clock()

    def writing(self):
        """An answer starts to be written: the client has ANSWER_SECONDS to
        take it."""
        self.stop_answer_clock()
        self.answer_clock = asyncio.get_running_loop().call_later(
            self.connections.answer_seconds, self.answer_time_up)

    def answer_time_up(self):
        self.answer_clock = None
        if self.paused or self.transport.get_write_buffer_size() > 0:
            self.transport.abort()

    def start_clock(self):
        self.stop_clock()
        self.clock = asyncio.get_running_loop().call_later(
            self.connections.request_seconds, self.too_slow)

    def stop_clock(self):
        if self.clock is not None:
            self.clock.cancel()
            self.clock = None

    def stop_answer_clock(self):
        if self.answer_clock is not None:
            self.answer_clock.cancel()
            self.answer_clock = None

    def too_slow(self):
        self.clock = None
        self.transport.abort()


class StudioRequestHandler(RequestHandler):
    """aiohttp's protocol, whose own answers to a request it cannot read
    (400, 413 and the like, made before any handler of the studio's) carry
    the headers every answer of the studio does."""

    __slots__ = ()

    def handle_error(self, request, status=500, exc=None, message=None):
        response = super().handle_error(request, status, exc, message)
        response.headers.update(SAFE_HEADERS)
        response.headers.update(DEFAULT_HEADERS)
        return response


@web.middleware
async def only_the_studios_own(request, handler):
    """Refuses a request that is not the studio page's own (Addresses);
    reads the body of the others, within their connection's time
    (Connections), and then answers them."""
    connection = request.app["connections"].of(request.transport)
    try:
        refused = request.app["addresses"].refused(request)
        if refused is not None:
            return refused
        if request.body_exists:
            await request.read()
        if connection is not None:
            connection.received()
        return await handler(request)
    finally:
        if connection is not None:
            connection.answered()


async def with_safe_headers(request, response):
    """Gives every answer X-Content-Type-Options: nosniff, and one whose
    handler set no policy or caching of its own (the API's, errors) the
    strictest: it is never cached and, opened in a browser, may do nothing.
    The answer's connection starts to time how long its client takes it."""
    response.headers.update(SAFE_HEADERS)
    for name, value in DEFAULT_HEADERS.items():
        response.headers.setdefault(name, value)
    connection = request.app["connections"].of(request.transport)
    if connection is not None:
        connection.writing()


def make_app(run_store, addresses, connections, embed_origins=()):
    app = web.Application(client_max_size=MOST_BODY_BYTES,
                          middlewares=[errors_as_json, only_the_studios_own])
    app.on_response_prepare.append(with_safe_headers)
    app["runs"] = run_store
    app["embed_origins"] = [origin_source(origin) for origin in embed_origins]
    app["run_page_headers"] = run_page_headers(app["embed_origins"])
    app["addresses"] = addresses
    app["connections"] = connections
    for address, (path, content_type) in STATIC_FILES.items():
        app.router.add_get(address, static_handler(path, content_type))
    app.router.add_get("/api/examples", get_examples)
    app.router.add_get("/api/settings", get_settings)
    app.router.add_post("/api/runs", post_run)
    app.router.add_post("/api/runs/stop", post_stop)
    app.router.add_get(r"/api/runs/{id:[0-9a-f]{32}}", get_run)
    app.router.add_get("/api/progress/{token}", get_progress)
    app.router.add_get(r"/runs/{id:[0-9a-f]{32}}.html", get_page)
    app.router.add_get(r"/runs/{id:[0-9a-f]{32}}.json", get_steps)
    # A run's address opens the studio's page, which shows that run.
    app.router.add_get(r"/runs/{id:[0-9a-f]{32}}", static_handler(*STATIC_FILES["/"]))
    return app


def read_options(argv, open_files):
    """The options of ARGV, for a studio that may open OPEN_FILES files."""
    parser = argparse.ArgumentParser(prog="tools/studio.sh",
                                     description="The recursion studio, a local web server.")
    parser.add_argument("--host", default="127.0.0.1", help="address to answer on (127.0.0.1)")
    parser.add_argument("--port", type=int, default=8080, help="port, 0 for a free one (8080)")
    parser.add_argument("--cache", help="keep results in this folder, across runs of the studio:"
                        " the studio makes it, or takes one of its own uid that no one else may"
                        " write")
    parser.add_argument("--cache-mib", type=int, default=256, help="most MiB of results kept (256)")
    parser.add_argument("--cache-result-mib", type=int, default=None,
                        help="most MiB kept of one run (an eighth of --cache-mib)")
    parser.add_argument("--cache-client-mib", type=int, default=None,
                        help="most MiB kept of one client address's runs (a quarter of"
                             " --cache-mib)")
    parser.add_argument("--cache-key", metavar="FILE",
                        help="sign what is kept with the key in FILE, and take only what is signed"
                             " with it: for studios that share a cache folder across machines")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                        help="runs recorded at once (one a core)")
    parser.add_argument("--waiting", type=int, default=8, help="runs that may wait in line (8)")
    parser.add_argument("--seconds", type=float, default=5,
                        help="processor seconds a program may use (5)")
    parser.add_argument("--wall-seconds", type=float, default=10,
                        help="seconds a program may take in all (10)")
    parser.add_argument("--max-calls", type=int, default=2000,
                        help="calls recorded, and the most a run with a page makes (2000)")
    parser.add_argument("--runs-per-client", type=int, default=2,
                        help="runs of one client address running or waiting at once (2)")
    parser.add_argument("--origin", action="append", default=[], metavar="URL",
                        help="take requests from pages of this origin too, such as the address"
                             " of a proxy in front of the studio (https://studio.school.example);"
                             " repeatable")
    parser.add_argument("--embed-origin", action="append", default=[], metavar="URL",
                        help="let pages of this origin, such as a course's site"
                             " (https://course.school.example), frame a run's page; repeatable")
    parser.add_argument("--allowed-host", action="append", default=[], metavar="NAME",
                        help="answer to this name in the Host header too, besides its own"
                             " address, localhost and 127.0.0.1; repeatable")
    parser.add_argument("--connections", type=int, default=None,
                        help="connections open at once (%d, fewer where the studio may open"
                             " few files)" % DEFAULT_MOST_CONNECTIONS)
    parser.add_argument("--connections-per-client", type=int, default=32,
                        help="connections of one client address open at once (32)")
    parser.add_argument("--request-seconds", type=float, default=20,
                        help="seconds a request may take to come whole, headers and body (20)")
    parser.add_argument("--answer-seconds", type=float, default=60,
                        help="seconds a client may take to read an answer (60)")
    parser.add_argument("--connection-seconds", type=float, default=900,
                        help="seconds a connection may stay open in all (900)")
    options = parser.parse_args(argv)
    if not 0 <= options.port <= 65535:
        parser.error("--port must be from 0 to 65535")
    if options.cache_result_mib is None:
        options.cache_result_mib = max(1, options.cache_mib // 8)
    if options.cache_client_mib is None:
        options.cache_client_mib = max(options.cache_result_mib, options.cache_mib // 4)
    for name in ["jobs", "cache_mib", "cache_result_mib", "cache_client_mib", "seconds",
                 "wall_seconds", "max_calls", "runs_per_client", "connections_per_client",
                 "request_seconds", "answer_seconds", "connection_seconds"]:
        if getattr(options, name) <= 0:
            parser.error("--%s must be positive" % name.replace("_", "-"))
    if not options.cache_result_mib <= options.cache_client_mib <= options.cache_mib:
        parser.error("--cache-result-mib must be at most --cache-client-mib, and that at most"
                     " --cache-mib")
    if options.waiting < 0:
        parser.error("--waiting must not be negative")
    for origin in options.origin:
        if parse_origin(origin) is None:
            parser.error("--origin takes an origin such as https://studio.school.example,"
                         " not %r" % origin)
    for origin in options.embed_origin:
        try:
            parsed = parse_origin(origin)
            if parsed is None:
                raise ValueError(origin)
            origin_source(parsed)
        except ValueError:
            parser.error("--embed-origin takes an origin such as https://course.school.example,"
                         " not %r" % origin)
    for name in options.allowed_host:
        if name_in_host_header(name) is None:
            parser.error("--allowed-host takes a host name, not %r" % name)
    most_connections = open_files - OWN_FILES
    if options.connections is None:
        options.connections = max(1, min(DEFAULT_MOST_CONNECTIONS, most_connections // 2))
    elif not 0 < options.connections <= most_connections:
        parser.error("--connections must be from 1 to %d, as the studio may open %d files"
                     % (most_connections, most_connections + OWN_FILES))
    return options


def most_open_files():
    """The most files the studio may open, raised first as far as it may
    (its soft limit to its hard one): each connection takes one."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        soft = hard
    except (ValueError, OSError):
        pass
    return soft


def read_key(path):
    """The cache key in the file PATH (its bytes, at least 32), or exits
    with why it cannot be used."""
    try:
        with open(path, "rb") as stream:
            key = stream.read(4097)
    except OSError as error:
        sys.exit("studio: cannot read the cache key %s: %s" % (path, error.strerror))
    if not 32 <= len(key) <= 4096:
        sys.exit("studio: the cache key %s must hold 32 to 4096 bytes (head -c 32"
                 " /dev/urandom makes one)" % path)
    return key


def open_cache(options, temporary):
    """The result cache of OPTIONS, in TEMPORARY when none is given, or exits
    with why its folder cannot be used."""
    key = read_key(options.cache_key) if options.cache_key else None
    try:
        return result_cache.ResultCache(
            options.cache or os.path.join(temporary, "cache"), options.cache_mib * MIB,
            options.cache_result_mib * MIB, options.cache_client_mib * MIB, key)
    except result_cache.FolderRefused as error:
        sys.exit("studio: the cache folder %s" % error)


def limits_of(options):
    """The limits of each run, as OPTIONS give them."""
    return sandbox.Limits(cpu_seconds=options.seconds, wall_seconds=options.wall_seconds,
                          max_calls=options.max_calls)


async def serve(options, temporary, cache):
    work_dir = os.path.join(temporary, "work")
    os.mkdir(work_dir, 0o711)
    limits = limits_of(options)
    # A uid range of this studio's own, so that two studios on one machine
    # do not count each other's processes; without root, the studio's uid.
    uid_base = 100000 + (os.getpid() % 50000) * 64 if os.geteuid() == 0 else None
    parts_dir = sandbox.copy_parts(os.path.join(temporary, "project"))
    run_store = runs.Runs(work_dir, cache, limits, options.jobs, options.waiting, uid_base,
                          parts_dir, options.runs_per_client)
    addresses = Addresses(options.host, options.allowed_host, options.origin)
    loop = asyncio.get_running_loop()
    connections = Connections(
        lambda: StudioRequestHandler(runner.server, loop=loop, access_log=None,
                                     keepalive_timeout=options.request_seconds),
        options.connections, options.connections_per_client, options.request_seconds,
        options.answer_seconds, options.connection_seconds)
    # An idle connection is closed after as long as a request may take.
    embed_origins = list(dict.fromkeys(parse_origin(origin) for origin in options.embed_origin))
    runner = web.AppRunner(make_app(run_store, addresses, connections, embed_origins), access_log=None,
                           handle_signals=False, keepalive_timeout=options.request_seconds)
    await runner.setup()
    stopping = asyncio.Event()
    for signal_number in [signal.SIGINT, signal.SIGTERM]:
        loop.add_signal_handler(signal_number, stopping.set)
    server = None
    try:
        # Each connection goes through Connections on its way to aiohttp.
        server = await loop.create_server(connections.protocol, options.host, options.port,
                                          backlog=1024, reuse_address=True)
        host, port = server.sockets[0].getsockname()[:2]
        addresses.port = port
        shown_host = "[%s]" % host if ":" in host else host
        print("recursion studio: http://%s:%d/" % (shown_host, port), flush=True)
        await stopping.wait()
    finally:
        if server is not None:
            server.close()
        await run_store.stop()
        await runner.cleanup()


def main(argv):
    options = read_options(argv, most_open_files())
    if shutil.which("bwrap") is None:
        sys.exit("studio: bubblewrap is not installed (apt-get install bubblewrap)")
    if os.geteuid() != 0:
        print("studio: not root, so runs are recorded as this user, and their limit of %d"
              " processes counts this user's own processes too"
              % sandbox.Limits().processes, file=sys.stderr, flush=True)
    note = sandbox.confinement_note(limits_of(options))
    if note is not None:
        print(note, file=sys.stderr, flush=True)
    temporary = tempfile.mkdtemp(prefix="recursion-studio.")
    # The sandboxes' uids pass through to their runs' folders, and see no
    # names here; the cache's folder is the studio's alone.
    os.chmod(temporary, 0o711)
    try:
        cache = open_cache(options, temporary)
        asyncio.run(serve(options, temporary, cache))
    except OSError as error:
        sys.exit("studio: cannot answer on %s port %d: %s"
                 % (options.host, options.port, error.strerror or error))
    finally:
        shutil.rmtree(temporary, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1:])
