"""Measures how long the step-through pages given take to redraw in
headless Chromium: the browser's own work on its main thread for each move
(the page's script, then style, layout, paint and handing the frame over),
read from the browser's trace. Run by bench/page_redraw.sh.

    /usr/bin/python3 bench/page_redraw.py PAGE.html...
"""

import json
import pathlib
import random
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "browser"))
from headless_chromium import headless_chromium, open_page, page_url  # noqa: E402

# The main thread's work for a frame, as the trace names it.
WORK = {"EventDispatch", "FunctionCall", "TimerFire", "UpdateLayoutTree", "Layout", "PrePaint",
        "Paint", "Layerize", "Commit", "UpdateLayer", "HitTest"}

# A frame at 60 Hz, in milliseconds.
FRAME = 1000 / 60

# One move, then a wait until the frame it causes has been drawn.
MOVE = """
const done = arguments[arguments.length - 1];
console.timeStamp('move');
%s;
requestAnimationFrame(() => setTimeout(() => done(0), 0));
"""
NEXT = "document.getElementById('next').click()"
PREVIOUS = "document.getElementById('previous').click()"
KEY = "document.body.dispatchEvent(new KeyboardEvent('keydown', {key: '%s', bubbles: true}))"
SLIDE = ("const slider = document.getElementById('slider'); slider.value = %d;"
         " slider.dispatchEvent(new Event('input'))")


def moves(last, rng):
    """(kind, script) pairs: steps forwards and back from a few places in
    the run, jumps with the slider, and Home and End."""
    chosen = []
    for _ in range(4):
        start = rng.randint(0, max(0, last - 100))
        chosen.append(("jump", SLIDE % start))
        chosen += [("step", NEXT)] * 75 + [("step", PREVIOUS)] * 25
    chosen += [("jump", SLIDE % rng.randint(0, last)) for _ in range(50)]
    chosen += [("jump", KEY % key) for key in ("End", "Home") * 10]
    return chosen


def main_thread_work(events, start, end, thread):
    """Milliseconds of the main thread's work between two trace times,
    each piece counted once (work inside other work is not added again)."""
    pieces = sorted((e["ts"], e["ts"] + e["dur"]) for e in events
                    if e.get("ph") == "X" and e.get("tid") == thread and e["name"] in WORK
                    and start <= e["ts"] < end and "dur" in e)
    total = 0
    covered_to = start
    for begin, finish in pieces:
        if finish <= covered_to:
            continue
        total += finish - max(begin, covered_to)
        covered_to = finish
    return total / 1000


def measure(driver, page, rng):
    open_page(driver, page_url(page))
    last = int(driver.find_element("id", "position").text.split("/")[1])
    calls = driver.execute_script(
        "return JSON.parse(document.getElementById('run-data').textContent).calls.length")
    driver.get_log("performance")
    chosen = moves(last, rng)
    for _, script in chosen:
        driver.execute_async_script(MOVE % script)
    driver.execute_async_script(MOVE % "0")
    # chromedriver hands over the trace when the page is left.
    driver.get("about:blank")
    events = [json.loads(entry["message"])["message"]["params"]
              for entry in driver.get_log("performance")]
    events = [e for e in events if "name" in e]
    marks = sorted((e["ts"], e["tid"]) for e in events if e["name"] == "TimeStamp")
    times = {}
    for (kind, _), (start, thread), (end, _) in zip(chosen, marks, marks[1:]):
        times.setdefault(kind, []).append(main_thread_work(events, start, end, thread))
    return calls, last, times


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main():
    rng = random.Random(12)
    with headless_chromium(trace=True) as driver:
        for page in sys.argv[1:]:
            calls, last, times = measure(driver, page, rng)
            print(f"{pathlib.Path(page).name}: {calls} calls, {last} steps")
            for kind in ("step", "jump"):
                values = times[kind]
                within = sum(value <= FRAME for value in values) / len(values)
                print(f"  {kind}: {len(values)} moves, median {statistics.median(values):.1f} ms,"
                      f" 95th percentile {percentile(values, 0.95):.1f} ms, most {max(values):.1f} ms,"
                      f" {within:.0%} within a frame")


if __name__ == "__main__":
    main()
