"""The studio's runs: each learner's run recorded once in the sandbox, at
most one at a time for each core with a bounded line waiting, and its
result kept on disk by its id, the oldest results going first once the
cache is full."""

import asyncio
import hashlib
import json
import os
import shutil

import sandbox


class LineFull(Exception):
    """Every recording slot is busy and the line waiting for one is full."""


def run_id(source, arguments):
    """The id of a run: a hash of its source and arguments."""
    text = json.dumps([source, list(arguments)], ensure_ascii=False)
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:32]


class ResultCache:
    """Results on disk in FOLDER, ID.json with ID.html beside it when the run
    has a page, together at most MOST_BYTES: storing one removes the least
    recently used ones past that."""

    def __init__(self, folder, most_bytes):
        self.folder = folder
        self.most_bytes = most_bytes
        os.makedirs(folder, exist_ok=True)

    def paths(self, identity):
        base = os.path.join(self.folder, identity)
        return base + ".json", base + ".html"

    def get(self, identity):
        """The stored result of the run IDENTITY, or None."""
        data_path, _ = self.paths(identity)
        try:
            with open(data_path, encoding="utf-8") as stream:
                result = json.load(stream)
            os.utime(data_path)
        except (OSError, ValueError):
            return None
        return result

    def page_path(self, identity):
        """The path of the stored page of the run IDENTITY, or None."""
        _, page_path = self.paths(identity)
        return page_path if os.path.isfile(page_path) else None

    def put(self, identity, result, page):
        """Stores RESULT (a dictionary) and PAGE (bytes or None) under
        IDENTITY, the page first so that a stored result always has its page."""
        data_path, page_path = self.paths(identity)
        if page is not None:
            with open(page_path + ".part", "wb") as stream:
                stream.write(page)
            os.replace(page_path + ".part", page_path)
        with open(data_path + ".part", "w", encoding="utf-8") as stream:
            json.dump(result, stream)
        os.replace(data_path + ".part", data_path)
        self.trim(keep=identity)

    def trim(self, keep):
        """Removes the least recently used results, except KEEP, while the
        cache holds more than most_bytes."""
        entries = []
        total = 0
        for name in os.listdir(self.folder):
            if not name.endswith(".json"):
                continue
            identity = name[:-len(".json")]
            size = 0
            for path in self.paths(identity):
                try:
                    size += os.path.getsize(path)
                except OSError:
                    pass
            try:
                used = os.path.getmtime(os.path.join(self.folder, name))
            except OSError:
                continue
            entries.append((used, identity, size))
            total += size
        for _, identity, size in sorted(entries):
            if total <= self.most_bytes:
                break
            if identity == keep:
                continue
            for path in self.paths(identity):
                try:
                    os.remove(path)
                except FileNotFoundError:
                    pass
            total -= size


class Runs:
    """Records runs in folders under WORK_DIR, SLOTS at once, each slot
    with a uid of its own from UID_BASE on, with at most WAITING runs in
    line for a slot, and keeps their results in CACHE."""

    def __init__(self, work_dir, cache, limits, slots, waiting, uid_base):
        self.work_dir = work_dir
        self.cache = cache
        self.limits = limits
        self.free_uids = list(range(uid_base, uid_base + slots))
        self.slots = asyncio.Semaphore(slots)
        self.most_in_line = slots + waiting
        self.in_line = 0
        self.in_flight = {}
        self.count = 0

    async def run(self, source, arguments):
        """The result of SOURCE run with ARGUMENTS, from the cache or
        recorded now; a run being recorded for an earlier request is waited
        for, not recorded twice. Raises LineFull when there is no room."""
        identity = run_id(source, arguments)
        result = self.cache.get(identity)
        if result is not None:
            return result
        if identity not in self.in_flight:
            if self.in_line >= self.most_in_line:
                raise LineFull()
            self.in_line += 1
            self.in_flight[identity] = asyncio.ensure_future(
                self.record(identity, source, arguments))
        # shield: one request that goes away does not stop a run that
        # others wait for.
        return await asyncio.shield(self.in_flight[identity])

    async def record(self, identity, source, arguments):
        try:
            async with self.slots:
                uid = self.free_uids.pop()
                self.count += 1
                run_dir = os.path.join(self.work_dir, "run%d" % self.count)
                os.mkdir(run_dir)
                try:
                    recorded = await sandbox.record(source, arguments, run_dir, uid, self.limits)
                finally:
                    self.free_uids.append(uid)
                    shutil.rmtree(run_dir, ignore_errors=True)
            page = recorded.pop("page")
            result = dict(recorded, id=identity,
                          page="/runs/%s.html" % identity if page is not None else None)
            self.cache.put(identity, result, page)
            return result
        finally:
            self.in_line -= 1
            del self.in_flight[identity]

    async def stop(self):
        """Stops every run being recorded, its sandbox with it."""
        tasks = list(self.in_flight.values())
        for task in tasks:
            task.cancel()
        await asyncio.gather(*tasks, return_exceptions=True)
