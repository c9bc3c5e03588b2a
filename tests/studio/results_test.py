"""How the studio reads what a sandbox sends, which the learner's program
may have written: the parts of its results, the lines of its progress, and
how the run ended as its events tell it. Plain Python with Debian's
/usr/bin/python3 (python3-seccomp); no sandbox is started."""

import asyncio
import os
import sys
import tempfile
import unittest

PROJECT_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path[:0] = [os.path.join(PROJECT_DIR, "studio"), os.path.join(PROJECT_DIR, "events")]
import events_results  # noqa: E402
import sandbox  # noqa: E402
from run_events import event_of  # noqa: E402

NAMES = {"ended", "output", "events"}


class Parts(unittest.TestCase):
    def test_each_list_of_parts(self):
        cases = [
            (b"", {}),
            (b"ended 2\nok", {"ended": b"ok"}),
            (b"output 0\nevents 3\na\nb", {"output": b"", "events": b"a\nb"}),
            # A part's bytes may hold anything, a header's shape included.
            (b"output 10\nended 2\nok", {"output": b"ended 2\nok"}),
        ]
        for data, parts in cases:
            with self.subTest(data):
                self.assertEqual(sandbox.parts_of(data, NAMES), parts)

    def test_each_unreadable_list(self):
        cases = {
            "cut short": b"ended 5\nok",
            "no size": b"ended\nok",
            "a negative size": b"ended -2\nok",
            "a size too long": b"ended 12345678901\n",
            "an unknown name": b"page 2\nhi",
            "a name twice": b"ended 0\nended 0\n",
            "no line end": b"ended 2",
            "a header too long": b"ended " + b"0" * 100 + b"\n",
            "bytes after the last part": b"ended 0\nx",
        }
        for name, data in cases.items():
            with self.subTest(name):
                with self.assertRaises(sandbox.Unreadable):
                    sandbox.parts_of(data, NAMES)


class Shown(unittest.TestCase):
    def test_text_is_cut_at_256_kib(self):
        cases = [
            (b"", ""),
            (b"\xff\n", "\ufffd\n"),
            (b"a" * sandbox.SHOWN_BYTES, "a" * sandbox.SHOWN_BYTES),
            (b"a" * (sandbox.SHOWN_BYTES + 1),
             "a" * sandbox.SHOWN_BYTES + "\n[cut here: more than 256 KiB]\n"),
        ]
        for data, text in cases:
            with self.subTest(len(data)):
                self.assertEqual(sandbox.shown_text(data), text)


class BoundedReading(unittest.TestCase):
    def test_more_than_the_bound_is_none_and_read_to_its_end(self):
        async def read(data, most):
            stream = asyncio.StreamReader()
            stream.feed_data(data)
            stream.feed_eof()
            got = await sandbox.read_bounded(stream, most)
            return got, stream.at_eof()
        for data, most, expected in [(b"", 0, b""), (b"abc", 3, b"abc"), (b"abcd", 3, None),
                                     (b"x" * 200000, 100000, None)]:
            with self.subTest(len(data)):
                self.assertEqual(asyncio.run(read(data, most)), (expected, True))


class Progress(unittest.TestCase):
    def test_each_line_told(self):
        cases = [
            ("", {"state": "starting"}),
            ("compiling", {"state": "compiling"}),
            ("listing", {"state": "listing"}),
            ("0", {"state": "recording", "calls": 0}),
            ("1999", {"state": "recording", "calls": 1999}),
            ("1234567890", {"state": "recording"}),
            ("-1", {"state": "recording"}),
            ("<script>", {"state": "recording"}),
        ]
        for told, state in cases:
            with self.subTest(told):
                sandbox.progress_told["run"] = told
                self.assertEqual(sandbox.progress("run"), state)
        del sandbox.progress_told["run"]

    def test_the_last_whole_line_of_a_pipe_is_kept(self):
        def write(descriptor, chunks):
            for chunk in chunks:
                os.write(descriptor, chunk)
            os.close(descriptor)

        async def follow(chunks):
            reading, writing = os.pipe()
            ended = sandbox.follow_progress("run", reading)
            await asyncio.gather(ended, asyncio.to_thread(write, writing, chunks))
            os.close(reading)
            return sandbox.progress_told.pop("run", "")
        cases = [
            ([b"compiling\n"], "compiling"),
            ([b"compiling\n0\n1\n", b"50\n10"], "50"),
            ([b"compil", b"ing\n"], "compiling"),
            ([b"7\n" + b"x" * 100000], "7"),
            ([b"x" * 100000 + b"\n"], "x" * 32),
        ]
        for chunks, told in cases:
            with self.subTest(chunks[0][:20]):
                self.assertEqual(asyncio.run(follow(chunks)), told)


class Ended(unittest.TestCase):
    def test_each_ending_the_events_tell(self):
        cases = [
            ([], "ok"),
            ([["call", "f", "n = 1"], ["return", "1"]], "ok"),
            ([["note", "... and 5 more, not shown: 2005 calls in all"]], "ok"),
            ([["note", "... and 5 more"], ["note", "the program was stopped after 1 second"]],
             "the program was stopped after 1 second"),
            ([["note", "the program was killed by signal SIGXFSZ (File size limit exceeded)"]],
             "stopped: the program wrote more than the 4 MiB of output it may write"),
        ]
        for events, ended in cases:
            with self.subTest(events):
                self.assertEqual(events_results.ended([event_of("\t".join(fields)) for fields in events], 4), ended)



class Memo(unittest.TestCase):
    def test_a_run_refused_memoised_is_shown_as_it_ran(self):
        """A run that cannot be shown memoised ends with the one line on
        why, and its listing, page and steps are the plain run's."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "events")
            with open(path, "w") as events:
                events.write("call\tf\tn = 1\nwrite\twrites \"x\"\tx\nreturn\t1\n")
            memoised, plain = (events_results.results(100, memo, 4, path) for memo in (True, False))
        self.assertEqual(memoised["ended"], b"Remember results cannot show this run, as the run writes output"
                         b" inside its calls, which a memoised run would not write again: remembering results"
                         b" is for functions that only compute them.\n")
        self.assertEqual(plain["ended"], b"ok\n")
        for part in ("listing", "page", "steps", "messages"):
            self.assertEqual(memoised[part], plain[part], part)


if __name__ == "__main__":
    unittest.main()
