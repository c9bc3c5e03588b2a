"""Checks that the recorder's quick reading of numbers (a std::vector or an
array of them read from memory at once, recording/recorded_values.py)
writes each value exactly as reading them one by one does, for every kind
of number at the edges of its range, texts of chars, floats that need
their shortest form, a vector longer than the recorder shows, and the
kinds it leaves to the slow way (bool, long double).

Usage: python3 tests/recording/recorded_values_test.py   (run by CTest in the trace
preset; needs g++ and gdb). It builds its fixture, then runs itself in gdb."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

try:
    import gdb
except ImportError:
    gdb = None

FIXTURE = r"""
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>
int main()
{
    std::vector<int> vi{INT_MIN, -1, 0, 1, INT_MAX};
    std::vector<unsigned> vu{0u, 1u, UINT_MAX};
    std::vector<char> vc{'a', '\n', '\\', '\'', '"', char(200), 0};
    std::vector<signed char> vsc{-128, 127};
    std::vector<unsigned char> vuc{0, 255};
    std::vector<short> vs{SHRT_MIN, SHRT_MAX};
    std::vector<unsigned short> vus{USHRT_MAX};
    std::vector<long> vl{LONG_MIN, LONG_MAX};
    std::vector<unsigned long long> vull{ULLONG_MAX};
    std::vector<std::int64_t> v64{INT64_MIN};
    std::vector<float> vf{0.1f, -0.0f, FLT_MAX, 1e-45f, INFINITY, NAN, 3.0f, 16777216.0f};
    std::vector<double> vd{0.1, -0.0, DBL_MAX, 5e-324, -INFINITY, 1.0 / 3, 1e22};
    std::vector<wchar_t> vw{L'a', wchar_t(-1)};
    std::vector<char16_t> v16{u'a', char16_t(65535)};
    std::vector<char32_t> v32{U'a', char32_t(0xFFFFFFFF)};
    std::vector<bool> vb{true, false};
    std::vector<int> empty;
    std::vector<int> longer(1001, 7);
    std::vector<long double> vld{1.5L};
    int arr[3] = {1, -2, 3};
    char carr[4] = {'x', 'y', 0, 'z'};
    double darr[2] = {1.5, 2.25};
    bool barr[2] = {true, false};
    long double ldarr[2] = {1.5L, 2.0L};
    return 0;  // stop here
}
"""
NAMES = ("vi vu vc vsc vuc vs vus vl vull v64 vf vd vw v16 v32 vb empty longer vld arr carr darr barr"
         " ldarr").split()


def in_gdb():
    """Stops at the fixture's return and writes, for each variable, whether
    the quick reading and the slow one agree."""
    # Its settings are its arguments: this file, the fixture, its line, the
    # file to write.
    own, source, line, written = sys.argv[1:5]
    project = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(own))))
    sys.path[:0] = [os.path.join(project, "recording"), os.path.join(project, "events")]
    import recorded_values
    recorded_values.load_printers()
    gdb.execute("break %s:%s" % (source, line))
    gdb.execute("run", to_string=True)
    frame = gdb.selected_frame()
    quick = (recorded_values.number_texts, recorded_values.vector_of_numbers)
    with open(written, "w") as out:
        for name in NAMES:
            value = frame.read_var(name)
            fast = recorded_values.shown(value)
            recorded_values.number_texts = recorded_values.vector_of_numbers = lambda *_: None
            slow = recorded_values.shown(value)
            recorded_values.number_texts, recorded_values.vector_of_numbers = quick
            out.write("%s\t%s\t%s\n" % (name, fast, slow))


class QuickNumbers(unittest.TestCase):
    def test_quick_and_slow_readings_agree(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "values.cpp")
            with open(source, "w") as stream:
                stream.write(FIXTURE)
            line = FIXTURE.split("\n").index("    return 0;  // stop here") + 1
            program = os.path.join(folder, "values")
            subprocess.run(["g++", "-std=c++20", "-g", "-O0", "-o", program, source], check=True)
            out = os.path.join(folder, "out")
            settings = json.dumps(["", os.path.abspath(__file__), source, str(line), out])
            subprocess.run(["gdb", "-nx", "-batch", "-q", "-ex", "python import sys; sys.argv = " + settings,
                            "-x", os.path.abspath(__file__), program], check=True, capture_output=True)
            with open(out) as stream:
                rows = [row.rstrip("\n").split("\t") for row in stream]
        self.assertEqual([row[0] for row in rows], NAMES)
        for name, fast, slow in rows:
            with self.subTest(name):
                self.assertEqual(fast, slow)
                self.assertNotIn("not shown", fast)
        shown = {name: fast for name, fast, _ in rows}
        self.assertEqual(shown["vi"], "{-2147483648, -1, 0, 1, 2147483647}")
        self.assertEqual(shown["vc"], "{'a', '\\n', '\\\\', '\\'', '\"', '\\xC8', '\\x00'}")
        self.assertTrue(shown["longer"].endswith(", 7, ...}"))


if gdb is None:
    unittest.main()
else:
    in_gdb()
