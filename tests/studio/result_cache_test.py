"""The studio's result cache (studio/result_cache.py) on its own, as an
attacker who can plant files in its folder, or a greedy client, would use
it: a folder that is not the studio's own is refused; links, FIFOs, other
uids' files, files cut short, forged or signed with another key are never
read, and are removed; one client keeps only its share, so that no one is
ever locked out; and a run too large to keep is answered without a page or
a link. Run as root (it plants files of another uid) with Debian's
/usr/bin/python3."""

import asyncio
import os
import random
import shutil
import stat
import sys
import tempfile
import unittest
import unittest.mock

PROJECT_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(PROJECT_DIR, "studio"))
import result_cache  # noqa: E402
import runs  # noqa: E402

# Run ids, as the studio makes them.
FIRST, SECOND, THIRD = ("%032x" % number for number in (1, 2, 3))
# A uid that is not this process's.
STRANGER = 54321
KEY = b"k" * 32


def run_of(name):
    """The run id a test's NAME (of at most 16 letters) stands for."""
    return name.encode().hex().rjust(32, "0")
OTHER_KEY = b"o" * 32


class Folder(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="studio-test-cache-")
        self.addCleanup(shutil.rmtree, self.top)

    def test_only_a_folder_of_its_own_is_taken(self):
        def link(path):
            os.mkdir(path + ".target", 0o700)
            os.symlink(path + ".target", path)

        def plain_file(path):
            open(path, "w").close()

        def mode(bits):
            return lambda path: os.mkdir(path, bits) or os.chmod(path, bits)

        def strangers(path):
            os.mkdir(path, 0o700)
            os.chown(path, STRANGER, STRANGER)
        # name, how the folder is made, whether it is taken.
        for name, make, taken in [
                ("missing: made", lambda path: None, True),
                ("its own, 0700", mode(0o700), True),
                ("its own, 0755", mode(0o755), True),
                ("writable by everyone", mode(0o777), False),
                ("writable by its group", mode(0o770), False),
                ("sticky and writable by everyone", mode(0o1777), False),
                ("another uid's", strangers, False),
                ("a link to a folder of its own", link, False),
                ("a file", plain_file, False),
        ]:
            with self.subTest(name):
                path = os.path.join(self.top, name.replace(" ", "-"))
                make(path)
                if taken:
                    result_cache.ResultCache(path, 1000)
                    status = os.lstat(path)
                    self.assertTrue(stat.S_ISDIR(status.st_mode))
                    self.assertFalse(status.st_mode & 0o022)
                else:
                    with self.assertRaises(result_cache.FolderRefused):
                        result_cache.ResultCache(path, 1000)


class Entries(unittest.TestCase):
    """Whatever else is in the folder under an entry's name."""

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="studio-test-cache-")
        self.addCleanup(shutil.rmtree, self.top)
        self.folder = os.path.join(self.top, "cache")
        self.cache = result_cache.ResultCache(self.folder, 10 ** 6, key=KEY)
        # A file only root may read, which a link would lead to.
        self.secret = os.path.join(self.top, "secret")
        with open(self.secret, "w") as stream:
            stream.write("root's secret\n")
        os.chmod(self.secret, 0o600)

    def path(self, name):
        return os.path.join(self.folder, name)

    def store(self, identity, page=b"<p>a page</p>", steps=b"{}", cache=None):
        self.assertTrue((cache or self.cache).put(
            identity, {"ended": "ok", "output": "made by the studio"}, page, steps, "127.0.0.1"))

    def test_nothing_but_its_own_entries_is_read(self):
        def link_to_secret(name):
            os.symlink(self.secret, self.path(name))

        def link_to_entry_elsewhere(name):
            elsewhere = result_cache.ResultCache(os.path.join(self.top, "elsewhere"), 10 ** 6,
                                                 key=KEY)
            self.store(FIRST, cache=elsewhere)
            os.symlink(os.path.join(self.top, "elsewhere", name), self.path(name))

        def fifo(name):
            os.mkfifo(self.path(name), 0o600)

        def strangers(name):
            self.store(FIRST)
            os.chown(self.path(name), STRANGER, STRANGER)

        def hard_link(name):
            self.store(FIRST)
            os.link(self.path(name), os.path.join(self.top, "another-link"))

        def cut_short(name):
            self.store(FIRST)
            with open(self.path(name), "r+b") as stream:
                stream.truncate(os.path.getsize(self.path(name)) - 3)

        def forged(name):
            self.store(FIRST)
            with open(self.path(name), "rb") as stream:
                data = stream.read()
            with open(self.path(name), "wb") as stream:
                stream.write(data.replace(b"made by the studio", b"planted by a stranger"))

        def other_key(name):
            self.store(FIRST, cache=result_cache.ResultCache(self.folder, 10 ** 6, key=OTHER_KEY))

        def unsigned(name):
            self.store(FIRST, cache=result_cache.ResultCache(self.folder, 10 ** 6))

        def plain_json(name):
            with open(self.path(name), "w") as stream:
                stream.write('{"ended": "ok", "output": "planted"}')

        def another_runs(name):
            self.store(SECOND)
            os.rename(self.path(SECOND + name[len(FIRST):]), self.path(name))
        # name, what is planted, the file it is planted as, and whether it
        # stays (a folder is not removed).
        for name, plant, kind, stays in [
                ("a link to a root-only file, as the page", link_to_secret, "html", False),
                ("a link to a root-only file, as the steps", link_to_secret, "steps", False),
                ("a link to a root-only file, as the result", link_to_secret, "json", False),
                ("a link to another folder's result", link_to_entry_elsewhere, "json", False),
                ("a FIFO, as the result", fifo, "json", False),
                ("a FIFO, as the page", fifo, "html", False),
                ("another uid's file", strangers, "json", False),
                ("a file with a second link", hard_link, "json", False),
                ("a file cut short", cut_short, "html", False),
                ("a result changed by a stranger", forged, "json", False),
                ("a result signed with another key", other_key, "json", False),
                ("a result not signed", unsigned, "json", False),
                ("a result without a header", plain_json, "json", False),
                ("another run's result", another_runs, "json", False),
                ("another run's page", another_runs, "html", False),
                ("a folder", lambda name: os.mkdir(self.path(name)), "json", True),
        ]:
            with self.subTest(name):
                for entry in os.listdir(self.folder):
                    os.remove(self.path(entry))
                self.store(THIRD)
                name_planted = "%s.%s" % (FIRST, kind)
                plant(name_planted)
                got = {"json": self.cache.get, "html": self.cache.page,
                       "steps": self.cache.steps}[kind](FIRST)
                self.assertIsNone(got)
                self.assertEqual(os.path.lexists(self.path(name_planted)), stays)
                # Storing another finds whatever is left and removes it too.
                self.store(SECOND)
                self.assertEqual(sorted(entry for entry in os.listdir(self.folder)
                                        if not os.path.isdir(self.path(entry))),
                                 sorted("%s.%s" % (identity, kind) for identity in (SECOND, THIRD)
                                        for kind in ("html", "json", "steps")))
                self.assertEqual(self.cache.page(THIRD), b"<p>a page</p>")
                with open(self.secret) as stream:
                    self.assertEqual(stream.read(), "root's secret\n")
                if stays:
                    os.rmdir(self.path(name_planted))

    def test_studios_with_one_key_share_what_they_keep(self):
        self.store(FIRST)
        other = result_cache.ResultCache(self.folder, 10 ** 6, key=KEY)
        self.assertEqual(other.get(FIRST), {"ended": "ok", "output": "made by the studio"})
        self.assertEqual(other.steps(FIRST), b"{}")

    def test_a_page_without_its_result_is_not_served(self):
        self.store(FIRST)
        os.remove(self.path(FIRST + ".json"))
        self.assertIsNone(self.cache.page(FIRST))
        self.store(SECOND)
        self.assertFalse(os.path.lexists(self.path(FIRST + ".html")))


class Shares(unittest.TestCase):
    """Which results are kept as clients store theirs."""

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="studio-test-cache-")
        self.addCleanup(shutil.rmtree, self.top)
        self.folder = os.path.join(self.top, "cache")
        # At most 3000 bytes in all, 1000 of one run and 1500 of one client.
        self.cache = self.opened()
        self.clock = 0

    def opened(self):
        return result_cache.ResultCache(self.folder, 3000, 1000, 1500)

    def put(self, cache, identity, client, size):
        """Stores a result of SIZE bytes in all for CLIENT, used after all
        those before it."""
        identity_of_run = run_of(identity)

        def files_size(page_size):
            return sum(len(result_cache.entry_bytes(None, kind, identity_of_run, client, body))
                       for kind, body in [("json", b"{}"), ("html", b"p" * page_size)])
        # The page that makes its files, headers included, SIZE bytes.
        page_size = size - files_size(0)
        page_size -= files_size(page_size) - size
        stored = cache.put(identity_of_run, {}, b"p" * page_size, None, client)
        if stored:
            self.clock += 1
            os.utime(os.path.join(self.folder, run_of(identity) + ".json"),
                     (self.clock, self.clock))
        return stored

    def kept(self):
        """The names of the results kept."""
        return sorted(bytes.fromhex(name[:-len(".json")]).lstrip(b"\0").decode()
                      for name in os.listdir(self.folder) if name.endswith(".json"))

    def test_what_each_client_keeps(self):
        # name, the results stored in turn (id, client, size), and those kept.
        for name, stored, kept in [
                ("the cache's room", [("a", "A", 900), ("b", "B", 900), ("c", "C", 900)],
                 ["a", "b", "c"]),
                ("the least recently used go first",
                 [("a", "A", 900), ("b", "B", 900), ("c", "C", 900), ("d", "D", 900)],
                 ["b", "c", "d"]),
                ("a client's own go once it has its share",
                 [("a", "A", 900), ("b", "B", 900), ("c", "A", 900)], ["b", "c"]),
                ("a client keeps its share, of many small ones",
                 [("a", "A", 500), ("b", "A", 500), ("c", "A", 500), ("d", "A", 500)],
                 ["b", "c", "d"]),
                ("a small one makes room by the oldest, however large",
                 [("a", "A", 1000), ("b", "B", 1000), ("c", "C", 1000), ("d", "D", 10)],
                 ["b", "c", "d"]),
                ("one over the bound is not kept, nor removes any",
                 [("a", "A", 900), ("b", "B", 1001)], ["a"]),
        ]:
            with self.subTest(name):
                for entry in os.listdir(self.folder):
                    os.remove(os.path.join(self.folder, entry))
                for identity, client, size in stored:
                    self.assertEqual(self.put(self.cache, identity, client, size), size <= 1000)
                self.assertEqual(self.kept(), kept)

    def test_no_client_locks_the_others_out(self):
        # A greedy client stores results as large as one may be, again and
        # again, and then one sized to fit what is left; the studio is
        # restarted on the same folder; every later run of anyone is kept.
        for number in range(10):
            self.assertTrue(self.put(self.cache, "greedy%d" % number, "greedy", 1000))
        self.assertTrue(self.put(self.cache, "fitted", "greedy", 1000))
        self.assertFalse(self.put(self.cache, "too-large", "greedy", 1001))
        cache = self.opened()
        rng = random.Random(7)
        for number in range(200):
            client = rng.choice(["greedy", "A", "B", "C"])
            identity = "%s%d" % (client, number)
            size = rng.randint(3, 1000)
            self.assertTrue(self.put(cache, identity, client, size), (identity, size))
            self.assertIn(identity, self.kept())
            entries = cache.entries()
            self.assertLessEqual(sum(size for _, _, size, _ in entries), 3000)
            for each in ["greedy", "A", "B", "C"]:
                self.assertLessEqual(
                    sum(size for _, _, size, owner in entries if owner == each), 1500)

    def test_a_result_read_is_used_again(self):
        for name in "abc":
            self.put(self.cache, name, name.upper(), 900)
        self.assertEqual(self.cache.get(run_of("a")), {})
        self.put(self.cache, "d", "D", 900)
        self.assertEqual(self.kept(), ["a", "c", "d"])


class TooLargeToKeep(unittest.TestCase):
    def test_a_run_too_large_to_keep_or_failed_is_answered_without_a_page_or_link(self):
        top = tempfile.mkdtemp(prefix="studio-test-cache-")
        self.addCleanup(shutil.rmtree, top)
        cache = result_cache.ResultCache(os.path.join(top, "cache"), 4 * 1024 * 1024,
                                         1024 * 1024)
        work = os.path.join(top, "work")
        os.mkdir(work)

        async def record(source, arguments, memo, run_dir, uid, limits, parts_dir,
                         input_text="", lines=False, language="c++"):
            if "failed" in source:
                return {"ended": "stopped: the listing and the page of the run could not be made",
                        "listing": "", "output": "1\n", "messages": "", "page": None,
                        "steps": None, "failed": True}
            page = b"p" * (2 * 1024 * 1024 if "large" in source else 1000)
            return {"ended": "ok", "listing": "f() = 1;\n", "output": "1\n", "messages": "",
                    "page": page, "steps": b'{"steps": []}'}
        store = runs.Runs(work, cache, None, 1, 0, None, None)

        async def each():
            try:
                return [await store.run(source, [])
                        for source in ("// large\n", "// small\n", "// failed\n")]
            finally:
                await store.stop()
        with unittest.mock.patch.object(runs.sandbox, "record", record):
            large, small, failed = asyncio.run(each())
        # A run whose sandbox failed is answered, and not kept: asked for
        # again, it may well succeed.
        self.assertEqual((failed["page"], failed["kept"], failed["messages"]), (None, False, ""))
        self.assertNotIn("failed", failed)
        self.assertIsNone(cache.get(failed["id"]))
        self.assertEqual((large["ended"], large["output"], large["page"], large["steps"],
                          large["kept"]), ("ok", "1\n", None, None, False))
        self.assertEqual(large["messages"], "This run's results are larger than the 1 MiB the"
                         " studio keeps of one run, so it has no step-through page or link.\n")
        self.assertIsNone(cache.get(large["id"]))
        self.assertEqual((small["page"], small["kept"]), ("/runs/%s.html" % small["id"], True))
        self.assertEqual(cache.page(small["id"]), b"p" * 1000)


if __name__ == "__main__":
    unittest.main(verbosity=2)
