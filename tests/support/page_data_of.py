"""Prints the page data (events/page_data.py) of runs given as lists of
event lines, for the page's tests in node: reads a JSON list of such
lists on standard input and writes the JSON list of their page data.

Usage: python3 tests/support/page_data_of.py < RUNS.json"""

import json
import pathlib
import sys

PROJECT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(PROJECT / "events"))
from page_data import page_data  # noqa: E402
from prepared_run import PreparedRun  # noqa: E402
from run_events import event_of  # noqa: E402

runs = json.load(sys.stdin)
made = [json.loads(page_data(PreparedRun([event_of(line) for line in lines]), PROJECT)) for lines in runs]
json.dump(made, sys.stdout)
