"""Drives the recursion studio on the loopback address with 1, 8 and 32
clients at once, each running a program of its own (a new run for the
studio), and once with 32 clients all running the same example (answered
from the studio's cache after the first). Each client sends one request
from an address of its own (127.0.0.2 on, all loopback), as the learners of
a class do, and waits for its answer, at most PATIENCE seconds; the number
of requests is bounded, and the studio is stopped at the end. Each run is
stepped line by line, as the studio's page asks by default.

Prints for each round how many requests were answered (200), turned away
as busy (503, or 429 for a client with too many runs, also as a share of
all) or lost (anything else: no answer, another status), the runs answered
a minute over the round's whole time, and the median and 95th percentile
time from request to answer of those answered. Lost must be 0.

Usage: bench/studio_load.py   (as root, with what tools/studio.sh needs)"""

import concurrent.futures
import http.client
import json
import os
import statistics
import time

from local_studio import local_studio

PROJECT_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PATIENCE = 300

# A small recursion, made a different program for each client by its
# constant.
PROGRAM = """#include <cstdio>
int sum(int n) {{ return n == 0 ? 0 : n + sum(n - 1); }}
int main() {{ std::printf("%d\\n", sum({n})); }}
"""


def post(port, client, source, arguments):
    """The status of POST /api/runs to the studio on PORT from the loopback
    address of client number CLIENT, and the seconds it took to answer."""
    body = json.dumps({"source": source, "arguments": arguments, "lines": True}).encode()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=PATIENCE,
                                            source_address=("127.0.0.%d" % (2 + client), 0))
    started = time.monotonic()
    try:
        connection.request("POST", "/api/runs", body, {"Content-Type": "application/json"})
        answer = connection.getresponse()
        answer.read()
        status = answer.status
    except OSError:
        status = None
    finally:
        connection.close()
    return status, time.monotonic() - started


def round_of(port, requests):
    """Sends REQUESTS (source, arguments) at once, each from a client of its
    own; prints what came back."""
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(requests)) as pool:
        answers = list(pool.map(lambda numbered: post(port, numbered[0], *numbered[1]),
                                enumerate(requests)))
    took = time.monotonic() - started
    times = sorted(seconds for status, seconds in answers if status == 200)
    answered = len(times)
    busy = sum(1 for status, _ in answers if status in (429, 503))
    lost = len(answers) - answered - busy
    if times:
        percentile = times[min(len(times) - 1, int(0.95 * len(times)))]
        timing = "median %7.3f s, 95th percentile %7.3f s" % (statistics.median(times), percentile)
    else:
        timing = "no answer"
    return ("answered %d, busy %d (%d%% turned away), lost %d; %.0f runs a minute in %.1f s; %s"
            % (answered, busy, round(100 * busy / len(answers)), lost, 60 * answered / took, took, timing))


def main():
    with local_studio("studio_load.py") as port:
        with open(os.path.join(PROJECT_DIR, "examples", "hanoi.cpp"), encoding="utf-8") as stream:
            hanoi = stream.read()
        first = 1
        for clients in (1, 8, 32):
            requests = [(PROGRAM.format(n=first + i), []) for i in range(clients)]
            first += clients
            print("%2d clients, each its own program: %s" % (clients, round_of(port, requests)),
                  flush=True)
        print("%2d clients, the same example (hanoi.cpp 3), once new: %s"
              % (1, round_of(port, [(hanoi, ["3"])])), flush=True)
        print("%2d clients, the same example, from the cache: %s"
              % (32, round_of(port, [(hanoi, ["3"])] * 32)), flush=True)


if __name__ == "__main__":
    main()
