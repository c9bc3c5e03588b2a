#!/usr/bin/env python3
"""The request for one run of the recorder in gdb (recording/source_recorder.py):
what to record and within which limits. It is a JSON file that this module
alone writes (from its command line, which recording/gdb_recording.sh
calls) and reads (in gdb), so that no setting passes through the
environment, which the program would see. The recorder writes its events,
summary and failure beside the request, in the request's folder.

  {"max_calls": N,              how many calls to record; later calls are
                                only counted
   "cpu_seconds": X,            the processor time the run may take
   "wall_seconds": X,           how long it may take in all, waiting too
   "stack_mib": N,              the stack the program gets, in MiB
   "stack_guard_mib": N,        how much of it the calls may take before
                                the program is stopped
   "functions": [NAME, ...] or null
                                the functions to follow (the project's
                                routines), or null for those of main's file
   "frames": true,              false: no frame events, only to measure what
                                they cost (bench/recording_rate.sh)
   "lines": false,              true: line steps too (line_steps.py)
   "memo": false,               true: recorded as a memoised version of the
                                functions would run (call_tracking.Memory)
   "exec_wrapper": TEXT,        a command that starts the program (gdb's
                                exec-wrapper), "" for none: the studio's
                                confinement
   "progress_descriptor": N or null
                                a file descriptor told the count of calls
                                recorded so far (run_control.Progress)
   "caller_environment": {NAME: VALUE, ...}
                                the caller's SHELL, LINES and COLUMNS, where
                                set, given back to the program: gdb starts
                                it through /bin/sh and sets LINES and
                                COLUMNS}

Usage: recording/recording_request.py OUT.json --max-calls N
           --cpu-seconds X --wall-seconds X --stack-mib N --stack-guard-mib N
           [--functions "NAME ..."] [--no-frames] [--lines] [--memo]
           [--exec-wrapper COMMAND] [--progress-descriptor N]
           [--caller NAME=VALUE]...
writes the request OUT.json."""

import argparse
import dataclasses
import json
import sys

CALLER_NAMES = ("SHELL", "LINES", "COLUMNS")


@dataclasses.dataclass
class Request:
    max_calls: int
    cpu_seconds: float
    wall_seconds: float
    stack_mib: int
    stack_guard_mib: int
    functions: list = None
    frames: bool = True
    lines: bool = False
    memo: bool = False
    exec_wrapper: str = ""
    progress_descriptor: int = None
    caller_environment: dict = dataclasses.field(default_factory=dict)


# The type each field must have, and whether it may be null.
TYPES = {"max_calls": (int, False), "cpu_seconds": ((int, float), False),
         "wall_seconds": ((int, float), False), "stack_mib": (int, False), "stack_guard_mib": (int, False),
         "functions": (list, True), "frames": (bool, False), "lines": (bool, False), "memo": (bool, False),
         "exec_wrapper": (str, False), "progress_descriptor": (int, True), "caller_environment": (dict, False)}


def checked(fields):
    """FIELDS (a dictionary, as read) as a Request, or ValueError saying which
    field is wrong."""
    unknown = sorted(set(fields) - set(TYPES))
    if unknown:
        raise ValueError("the request has a field it does not know: %s" % unknown[0])
    for name, (kind, nullable) in TYPES.items():
        if name not in fields:
            continue
        value = fields[name]
        # A truth value is not a number here, though Python counts it one.
        if value is None and nullable:
            continue
        if isinstance(value, bool) != (kind is bool) or not isinstance(value, kind):
            raise ValueError("the request's %s is not what it must be: %r" % (name, value))
    if fields.get("functions") is not None and not all(isinstance(n, str) for n in fields["functions"]):
        raise ValueError("the request's functions are not all names")
    if not all(name in CALLER_NAMES and isinstance(value, str)
               for name, value in fields.get("caller_environment", {}).items()):
        raise ValueError("the request's caller_environment holds more than %s" % ", ".join(CALLER_NAMES))
    try:
        return Request(**fields)
    except TypeError as missing:
        raise ValueError("the request lacks a field: %s" % missing) from None


def read(path):
    """The Request in the file PATH; ValueError when it is not one."""
    with open(path, encoding="utf-8") as file:
        try:
            fields = json.load(file)
        except json.JSONDecodeError as error:
            raise ValueError("the request is not JSON: %s" % error) from None
    if not isinstance(fields, dict):
        raise ValueError("the request is not a JSON object")
    return checked(fields)


def write(request, path):
    """Writes REQUEST (a Request) into the file PATH."""
    with open(path, "w", encoding="utf-8") as file:
        json.dump(dataclasses.asdict(request), file, indent=1)
        file.write("\n")


def main(arguments):
    parser = argparse.ArgumentParser(prog="recording_request.py", description="Writes a recorder's request.")
    parser.add_argument("out")
    parser.add_argument("--max-calls", type=int, required=True)
    parser.add_argument("--cpu-seconds", type=float, required=True)
    parser.add_argument("--wall-seconds", type=float, required=True)
    parser.add_argument("--stack-mib", type=int, required=True)
    parser.add_argument("--stack-guard-mib", type=int, required=True)
    parser.add_argument("--functions", default="")
    parser.add_argument("--no-frames", action="store_true")
    parser.add_argument("--lines", action="store_true")
    parser.add_argument("--memo", action="store_true")
    parser.add_argument("--exec-wrapper", default="")
    parser.add_argument("--progress-descriptor", type=int)
    parser.add_argument("--caller", action="append", default=[], metavar="NAME=VALUE")
    options = parser.parse_args(arguments)
    caller = dict(entry.split("=", 1) for entry in options.caller if "=" in entry)
    request = checked({
        "max_calls": options.max_calls, "cpu_seconds": options.cpu_seconds,
        "wall_seconds": options.wall_seconds, "stack_mib": options.stack_mib,
        "stack_guard_mib": options.stack_guard_mib,
        "functions": options.functions.split() if options.functions else None,
        "frames": not options.no_frames, "lines": options.lines, "memo": options.memo,
        "exec_wrapper": options.exec_wrapper, "progress_descriptor": options.progress_descriptor,
        "caller_environment": caller})
    write(request, options.out)


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except (ValueError, OSError) as error:
        sys.exit("recording_request.py: %s" % error)
