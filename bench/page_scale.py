"""Measures step-through pages of 1,000, 10,000 and 100,000 calls in headless
Chromium: the file's bytes a call, the time from opening the page until its
first step is drawn, and each move's work on the browser's main thread
(page_redraw.py). The pages are made by events/page.py from runs written
here, no recording needed:
  fibonacci  the first N calls of fibonacci(25) (a wide tree, depth 25),
             cut by the page's limit (--max-calls N), with its note;
  deep       one recursion N calls deep on a vector of six numbers (the
             stack as deep as the run).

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
from run_events import Call, Recursive, Return, events_data  # noqa: E402

# The time from the start of the page's navigation until the first frame
# after the page has loaded, its first step drawn.
LOADED = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => setTimeout(() => done(performance.now()), 0));
"""


def fibonacci_events(n):
    """The events of fibonacci(n), as the recorder writes them (no frames)."""
    events = [Recursive("fibonacci")]
    # (argument, whether its calls are made) on a stack of its own: a
    # recursion in Python would be as deep as the run.
    results = []
    pending = [(n, False)]
    while pending:
        k, expanded = pending.pop()
        if k < 2:
            events += [Call("fibonacci", str(k)), Return(str(k))]
            results.append(k)
        elif not expanded:
            events.append(Call("fibonacci", str(k)))
            pending += [(k, True), (k - 2, False), (k - 1, False)]
        else:
            second, first = results.pop(), results.pop()
            events.append(Return(str(first + second)))
            results.append(first + second)
    return events_data(events)


def deep_events(n):
    """The events of a recursion n calls deep, each call on one vector."""
    calls = [Call("sum", f"v = {{5, 2, 9, 1, 7, 3}}, i = {i}") for i in range(n)]
    returns = [Return(str(n - i)) for i in range(n)]
    return events_data([Recursive("sum")] + calls + returns)


def make_page(work, name, events, calls):
    events_file = work / (name + ".events")
    events_file.write_bytes(events)
    page = work / (name + ".html")
    with open(page, "wb") as stream:
        subprocess.run(["python3", str(PROJECT / "events" / "page.py"), "--max-calls", str(calls),
                        str(events_file)], stdout=stream, check=True)
    return page


def load_time(driver, page):
    """Milliseconds until the page's first step is drawn, the best of three
    (the machine's other work only ever adds)."""
    times = []
    for _ in range(3):
        driver.get("about:blank")
        open_page(driver, page_url(page))
        times.append(driver.execute_async_script(LOADED))
    return min(times)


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
