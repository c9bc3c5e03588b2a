"""Measures step-through pages of 1,000, 10,000 and 100,000 calls in headless
Chromium: the file's bytes a call, the time from opening the page until its
first step is drawn, and each move's work on the browser's main thread
(page_redraw.py). The pages are made by events/page.py from runs written
here, no recording needed:
  fibonacci  the first N calls of fibonacci(25) (a wide tree, depth 25),
             cut by the page's limit (--max-calls N), with its note;
  deep       one recursion N calls deep on a vector of six numbers (the
             stack as deep as the run);
each call with its frames, as a learner's run has them: its own as it
starts and as it returns, and its caller's, so that the stack shows every
frame's variables. The load time is the median of five.

    /usr/bin/python3 bench/page_scale.py [N...]   (bench/page_scale.sh runs it)
"""

import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

BENCH = pathlib.Path(__file__).resolve().parent
PROJECT = BENCH.parent
sys.path.insert(0, str(BENCH))
sys.path.insert(0, str(PROJECT / "browser"))
sys.path.insert(0, str(PROJECT / "events"))
from headless_chromium import headless_chromium, open_page, page_url  # noqa: E402
from page_redraw import FRAME, measure, percentile  # noqa: E402
from run_events import Call, Frame, Recursive, Return, Variable, events_data  # noqa: E402

# The time from the start of the page's navigation until the first frame
# after the page has loaded, its first step drawn.
LOADED = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => setTimeout(() => done(performance.now()), 0));
"""


def fibonacci_events(n):
    """The events of fibonacci(n), as the recorder writes them, with the
    frames of each call (its n, at a place of its depth's) and its
    caller's."""
    events = [Recursive("fibonacci")]
    # (argument, whether its calls are made) on a stack of its own: a
    # recursion in Python would be as deep as the run.
    results = []
    pending = [(n, False)]
    running = []  # the arguments of the calls running, outermost first

    def frames_of_call(k):
        told = [Frame("new", 1, [Variable("n", str(len(running)), str(k))])]
        if len(running) > 1:
            told.append(Frame("caller", 4, [Variable("n", str(len(running) - 1), str(running[-2]))]))
        return told

    while pending:
        k, expanded = pending.pop()
        if k < 2:
            running.append(k)
            events += [Call("fibonacci", "n = %d" % k)] + frames_of_call(k)
            events += [Return(str(k)), Frame("returned", 3, [Variable("n", str(len(running)), str(k))])]
            running.pop()
            results.append(k)
        elif not expanded:
            running.append(k)
            events += [Call("fibonacci", "n = %d" % k)] + frames_of_call(k)
            pending += [(k, True), (k - 2, False), (k - 1, False)]
        else:
            second, first = results.pop(), results.pop()
            events += [Return(str(first + second)),
                       Frame("returned", 4, [Variable("n", str(len(running)), str(k))])]
            running.pop()
            results.append(first + second)
    return events_data(events)


def deep_events(n):
    """The events of a recursion n calls deep, each call on one vector,
    with its frames and its caller's."""
    vector = "{5, 2, 9, 1, 7, 3}"

    def variables(i):
        return [Variable("v", "1", vector), Variable("i", str(i + 2), str(i))]
    events = [Recursive("sum")]
    for i in range(n):
        events += [Call("sum", f"v = {vector}, i = {i}"), Frame("new", 1, variables(i))]
        if i > 0:
            events.append(Frame("caller", 2, variables(i - 1)))
    for i in reversed(range(n)):
        events += [Return(str(n - i)), Frame("returned", 3, variables(i))]
    return events_data(events)


def make_page(work, name, events, calls):
    events_file = work / (name + ".events")
    events_file.write_bytes(events)
    page = work / (name + ".html")
    with open(page, "wb") as stream:
        subprocess.run(["python3", str(PROJECT / "events" / "page.py"), "--max-calls", str(calls),
                        str(events_file)], stdout=stream, check=True)
    return page


def load_time(driver, page):
    """Milliseconds until the page's first step is drawn, the median of
    five."""
    times = []
    for _ in range(5):
        driver.get("about:blank")
        open_page(driver, page_url(page))
        times.append(driver.execute_async_script(LOADED))
    return statistics.median(times)


def main():
    sizes = [int(n) for n in sys.argv[1:]] or [1000, 10000, 100000]
    work = pathlib.Path(tempfile.mkdtemp(prefix="page-scale-"))
    rng = random.Random(12)
    try:
        fibonacci = fibonacci_events(25)
        with headless_chromium(trace=True) as driver:
            driver.set_script_timeout(120)
            for calls in sizes:
                for name, events in (("fibonacci", fibonacci), ("deep", deep_events(calls))):
                    page = make_page(work, f"{name}-{calls}", events, calls)
                    size = page.stat().st_size
                    loaded = load_time(driver, page)
                    _, last, times = measure(driver, page, rng)
                    print(f"{name} {calls} calls ({last} steps): {size / calls:.0f} bytes a call,"
                          f" loaded in {loaded / 1000:.2f} s")
                    for kind in ("step", "jump"):
                        values = times[kind]
                        within = sum(value <= FRAME for value in values) / len(values)
                        print(f"  {kind}: median {statistics.median(values):.1f} ms, 95th percentile"
                              f" {percentile(values, 0.95):.1f} ms, most {max(values):.1f} ms,"
                              f" {within:.0%} within a frame")
                    sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
