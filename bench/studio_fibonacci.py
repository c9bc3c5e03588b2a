"""Times a learner's fibonacci(20) (21,891 calls) in the recursion studio:
from the request to the answer, the run recorded in the studio's sandbox
(at call level with uftrace, as a run of more than 2,000 calls is) and its
listing made, the best of REPEATS runs, each a new program for the studio
(a comment tells them apart, so that none comes from its cache). With
MAX_CALLS, the studio records that many calls and makes a page of runs up
to it; by default the studio's own (2,000). Goal: under 20 s.

Usage: bench/studio_fibonacci.py [REPEATS [MAX_CALLS]]   (as root, with what tools/studio.sh needs)"""

import http.client
import json
import sys
import time

from local_studio import local_studio

PATIENCE = 600
GOAL_SECONDS = 20

PROGRAM = """#include <cstdio>
#include <cstdlib>
long fibonacci(int n)
{
    if (n < 2) {
        return 1;
    }
    return fibonacci(n - 1) + fibonacci(n - 2);
}
int main(int argc, char* argv[]) { std::printf("%%ld\\n", fibonacci(std::atoi(argv[1]))); }
// run %d
"""


def timed_run(port, number):
    """The seconds the studio on PORT took to answer run NUMBER, and its
    answer."""
    body = json.dumps({"source": PROGRAM % number, "arguments": ["20"]}).encode()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=PATIENCE)
    started = time.monotonic()
    try:
        connection.request("POST", "/api/runs", body, {"Content-Type": "application/json"})
        answer = connection.getresponse()
        result = json.loads(answer.read())
    finally:
        connection.close()
    return time.monotonic() - started, result


def main(argv):
    if len(argv) > 2 or not all(argument.isdigit() for argument in argv):
        sys.exit(__doc__.rsplit("\n\n", 1)[-1])
    repeats = int(argv[0]) if argv else 2
    options = ["--max-calls", argv[1]] if len(argv) > 1 else []
    with local_studio("studio_fibonacci.py", "--jobs", "1", "--seconds", "30", "--wall-seconds", "60",
                      *options) as port:
        print("load averages before: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
        best = None
        for number in range(repeats):
            seconds, result = timed_run(port, number)
            if result.get("output") != "10946\n":
                sys.exit("studio_fibonacci.py: the run answered %r" % result)
            best = seconds if best is None else min(best, seconds)
        print("a learner's fibonacci(20) in the studio, recorded and listed%s: %.2f s (goal: under %d s)"
              % (", with a page" if result.get("page") else "", best, GOAL_SECONDS))
        print("load averages after:  %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
        return 0 if best < GOAL_SECONDS else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
