"""Checks that an installed studio (the package's, or the image's) answers
at ADDRESS: its page, and with RECORD one small run recorded and its
step-through page. Raises AssertionError otherwise.

Usage: python3 installed_studio.py ADDRESS yes|no   (yes: record a run)"""

import json
import sys
import urllib.request

# Three calls of a function that counts down, which prints 0.
PROGRAM = ("#include <cstdio>\nint down(int n) { return n ? down(n - 1) : 0; }\n"
           "int main() { std::printf(\"%d\\n\", down(2)); }\n")


def check_page(address):
    with urllib.request.urlopen(address, timeout=60) as answer:
        assert b"Recursion studio" in answer.read(), "GET / is not the studio's page"


def check_run(address):
    """Checks one small run recorded by the studio at ADDRESS."""
    request = urllib.request.Request(address + "api/runs", method="POST", data=json.dumps(
        {"source": PROGRAM, "arguments": []}).encode(),
        headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=240) as answer:
        result = json.load(answer)
    assert (result["ended"], result["output"]) == ("ok", "0\n"), result
    assert result["listing"].startswith("down(n = 2) {\n"), result
    with urllib.request.urlopen(address + result["page"][1:], timeout=60) as answer:
        assert b"Every call, step by step" in answer.read(), "no step-through page"


def main(argv):
    address, record = argv[0], argv[1] == "yes"
    check_page(address)
    if record:
        check_run(address)
    else:
        print("the run is not tried: it needs root, bubblewrap, g++, gdb and Graphviz")


if __name__ == "__main__":
    main(sys.argv[1:])
