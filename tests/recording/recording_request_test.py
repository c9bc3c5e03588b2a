#!/usr/bin/env python3
"""Checks the recorder's request (recording/recording_request.py): what its
command line writes is what the recorder reads back, and a request that is
not one is refused with one line naming the field, before gdb records
anything.

Usage: tests/recording/recording_request_test.py   (run by CTest)"""

import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

PROJECT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(PROJECT / "recording"))
import recording_request  # noqa: E402

SCRIPT = PROJECT / "recording" / "recording_request.py"
LIMITS = ["--max-calls", "500", "--cpu-seconds", "10", "--wall-seconds", "120",
          "--stack-mib", "64", "--stack-guard-mib", "48"]


class RecordingRequest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.folder)])
        self.path = self.folder / "request.json"

    def written(self, *options):
        subprocess.run([sys.executable, str(SCRIPT), str(self.path), *LIMITS, *options], check=True)
        return recording_request.read(self.path)

    def test_the_command_line_writes_what_the_recorder_reads(self):
        cases = [
            ([], {"functions": None, "frames": True, "lines": False, "memo": False, "exec_wrapper": "",
                  "progress_descriptor": None, "caller_environment": {}}),
            (["--functions", "fibonacci binary_search", "--lines", "--memo", "--no-frames"],
             {"functions": ["fibonacci", "binary_search"], "lines": True, "memo": True, "frames": False}),
            (["--exec-wrapper", "/usr/bin/python3 -I 'a b'", "--progress-descriptor", "7",
              "--caller", "SHELL=/bin/zsh", "--caller", "COLUMNS=80"],
             {"exec_wrapper": "/usr/bin/python3 -I 'a b'", "progress_descriptor": 7,
              "caller_environment": {"SHELL": "/bin/zsh", "COLUMNS": "80"}}),
        ]
        for options, fields in cases:
            with self.subTest(options=options):
                request = self.written(*options)
                self.assertEqual((request.max_calls, request.cpu_seconds, request.wall_seconds,
                                  request.stack_mib, request.stack_guard_mib), (500, 10.0, 120.0, 64, 48))
                for name, value in fields.items():
                    self.assertEqual(getattr(request, name), value, name)

    def test_a_request_that_is_not_one_is_refused_naming_what_is_wrong(self):
        good = json.loads(json.dumps(recording_request.checked(
            {"max_calls": 5, "cpu_seconds": 1, "wall_seconds": 2, "stack_mib": 8,
             "stack_guard_mib": 6}).__dict__))
        cases = [
            ({"max_calls": "many"}, "max_calls"),
            ({"max_calls": True}, "max_calls"),
            ({"lines": "on"}, "lines"),
            ({"functions": "fibonacci"}, "functions"),
            ({"functions": [3]}, "functions"),
            ({"progress_descriptor": "3"}, "progress_descriptor"),
            ({"caller_environment": {"PATH": "/bin"}}, "caller_environment"),
            ({"extra": 1}, "extra"),
        ]
        for change, named in cases:
            with self.subTest(change=change):
                self.path.write_text(json.dumps(dict(good, **change)))
                with self.assertRaises(ValueError) as refused:
                    recording_request.read(self.path)
                self.assertIn(named, str(refused.exception))
        for text, said in [("{", "not JSON"), ("[1]", "not a JSON object"), ('{"max_calls": 5}', "lacks")]:
            with self.subTest(text=text):
                self.path.write_text(text)
                with self.assertRaises(ValueError) as refused:
                    recording_request.read(self.path)
                self.assertIn(said, str(refused.exception))


if __name__ == "__main__":
    unittest.main()
