"""A recursion studio of the benchmarks' own: tools/studio.sh on a free port
of 127.0.0.1, its temporary files and cache in a folder of its own, stopped
and removed however the benchmark ends. Used by bench/studio_fibonacci.py
and bench/studio_load.py."""

import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

PROJECT_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


@contextlib.contextmanager
def local_studio(me, *options):
    """Starts a studio with OPTIONS besides its port and cache, and yields
    its port; ME names the benchmark in the one line it ends with when the
    studio does not start."""
    folder = tempfile.mkdtemp(prefix=me.split(".")[0].replace("_", "-") + "-")
    os.chmod(folder, 0o711)
    studio = subprocess.Popen(
        [os.path.join(PROJECT_DIR, "tools", "studio.sh"), "--port", "0",
         "--cache", os.path.join(folder, "cache"), *options],
        stdout=subprocess.PIPE, text=True, env=dict(os.environ, TMPDIR=folder))
    try:
        match = re.fullmatch(r"recursion studio: http://127\.0\.0\.1:([0-9]+)/\n",
                             studio.stdout.readline())
        if not match:
            sys.exit("%s: the studio did not start" % me)
        yield int(match.group(1))
    finally:
        studio.terminate()
        studio.wait(timeout=60)
        shutil.rmtree(folder, ignore_errors=True)
