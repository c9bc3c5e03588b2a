"""Drives the recursion studio on the loopback address with 1, 8 and 32
clients at once, each running a program of its own (a new run for the
studio), and once with 32 clients all running the same example (answered
from the studio's cache after the first). Each client sends one request
and waits for its answer, at most PATIENCE seconds; the number of requests
is bounded, and the studio is stopped at the end.

Prints for each round the median and 95th percentile time from request to
answer, and how many requests were answered (200), turned away as busy
(503) or lost (anything else: no answer, another status). Lost must be 0.

Usage: bench/studio_load.py   (as root, with what tools/studio.sh needs)"""

import concurrent.futures
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

PROJECT_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PATIENCE = 300

# A small recursion, made a different program for each client by its
# constant.
PROGRAM = """#include <cstdio>
int sum(int n) {{ return n == 0 ? 0 : n + sum(n - 1); }}
int main() {{ std::printf("%d\\n", sum({n})); }}
"""


def post(address, source, arguments):
    """The status of POST /api/runs and the seconds it took to answer."""
    body = json.dumps({"source": source, "arguments": arguments}).encode()
    request = urllib.request.Request(address + "api/runs", data=body, method="POST")
    started = time.monotonic()
    try:
        with urllib.request.urlopen(request, timeout=PATIENCE) as answer:
            answer.read()
            status = answer.status
    except urllib.error.HTTPError as error:
        status = error.code
    except OSError:
        status = None
    return status, time.monotonic() - started


def round_of(address, requests):
    """Sends REQUESTS (source, arguments) at once; prints what came back."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(requests)) as pool:
        answers = list(pool.map(lambda request: post(address, *request), requests))
    times = sorted(seconds for status, seconds in answers if status == 200)
    answered = len(times)
    busy = sum(1 for status, _ in answers if status == 503)
    lost = len(answers) - answered - busy
    if times:
        percentile = times[min(len(times) - 1, int(0.95 * len(times)))]
        timing = "median %7.3f s, 95th percentile %7.3f s" % (statistics.median(times), percentile)
    else:
        timing = "no answer"
    return "%s; answered %d, busy %d, lost %d" % (timing, answered, busy, lost)


def main():
    folder = tempfile.mkdtemp(prefix="studio-load-")
    os.chmod(folder, 0o711)
    studio = subprocess.Popen(
        [os.path.join(PROJECT_DIR, "tools", "studio.sh"), "--port", "0",
         "--cache", os.path.join(folder, "cache")],
        stdout=subprocess.PIPE, text=True, env=dict(os.environ, TMPDIR=folder))
    try:
        match = re.fullmatch(r"recursion studio: (http://127\.0\.0\.1:[0-9]+/)\n",
                             studio.stdout.readline())
        if not match:
            sys.exit("studio_load.py: the studio did not start")
        address = match.group(1)
        with open(os.path.join(PROJECT_DIR, "examples", "hanoi.cpp"), encoding="utf-8") as stream:
            hanoi = stream.read()
        first = 1
        for clients in (1, 8, 32):
            requests = [(PROGRAM.format(n=first + i), []) for i in range(clients)]
            first += clients
            print("%2d clients, each its own program: %s" % (clients, round_of(address, requests)),
                  flush=True)
        print("%2d clients, the same example (hanoi.cpp 3), once new: %s"
              % (1, round_of(address, [(hanoi, ["3"])])), flush=True)
        print("%2d clients, the same example, from the cache: %s"
              % (32, round_of(address, [(hanoi, ["3"])] * 32)), flush=True)
    finally:
        studio.terminate()
        studio.wait(timeout=60)
        subprocess.run(["rm", "-rf", folder], check=False)


if __name__ == "__main__":
    main()
