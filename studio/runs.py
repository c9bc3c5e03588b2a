"""The studio's runs: each learner's run recorded once in the sandbox, at
most one at a time for each core with a bounded line waiting, at most a
few of one client's running or waiting at once, and its result kept on
disk by its id, the least recently used results going first once the
cache is full. Several studios may share one cache folder: each file is
written under a name of its own and then renamed into place."""

import asyncio
import collections
import hashlib
import json
import os
import shutil
import tempfile

import sandbox


class LineFull(Exception):
    """Every recording slot is busy and the line waiting for one is full."""


class Stopped(Exception):
    """The run was stopped (Runs.stop_run) before it ended."""


class TooManyRuns(Exception):
    """The client has as many runs running or waiting as it may (the
    exception's one argument)."""


def run_id(source, arguments, memo=False, input_text="", lines=False):
    """The id of a run: a hash of its source, its arguments, whether it is
    shown memoised, its standard input and whether it is stepped line by
    line (a plain run's id leaves out the last three, as it always has)."""
    request = [source, list(arguments)] + (["memo"] if memo else []) + (
        [{"input": input_text}] if input_text else []) + (["lines"] if lines else [])
    text = json.dumps(request, ensure_ascii=False)
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:32]


class ResultCache:
    """Results on disk in FOLDER, ID.json with ID.html (its step-through
    page) and ID.steps (its steps as JSON) beside it when the run has them,
    together at most MOST_BYTES: storing one removes the least
    recently used ones to make room, but never more than its own size of
    them, so that one large result cannot empty the cache of the runs that
    were shared before it."""

    def __init__(self, folder, most_bytes):
        self.folder = folder
        self.most_bytes = most_bytes
        os.makedirs(folder, exist_ok=True)

    def paths(self, identity):
        """The result's path, its page's and its steps'."""
        base = os.path.join(self.folder, identity)
        return base + ".json", base + ".html", base + ".steps"

    def get(self, identity):
        """The stored result of the run IDENTITY, or None."""
        data_path = self.paths(identity)[0]
        try:
            with open(data_path, encoding="utf-8") as stream:
                result = json.load(stream)
            os.utime(data_path)
        except (OSError, ValueError):
            return None
        return result

    def page_path(self, identity):
        """The path of the stored page of the run IDENTITY, or None."""
        page_path = self.paths(identity)[1]
        return page_path if os.path.isfile(page_path) else None

    def steps_path(self, identity):
        """The path of the stored steps of the run IDENTITY, or None."""
        steps_path = self.paths(identity)[2]
        return steps_path if os.path.isfile(steps_path) else None

    def put(self, identity, result, page, steps=None):
        """Stores RESULT (a dictionary), PAGE and STEPS (bytes or None)
        under IDENTITY, the page and the steps first so that a stored result
        always has them, and returns True; or stores nothing and returns
        False when there is no room for them (see room_for)."""
        data = json.dumps(result).encode("utf-8")
        size = len(data) + sum(len(made) for made in (page, steps) if made is not None)
        taking_room = self.room_for(identity, size)
        if taking_room is None:
            return False
        for other in taking_room:
            self.remove(other)
        data_path, page_path, steps_path = self.paths(identity)
        for path, made in [(page_path, page), (steps_path, steps)]:
            if made is not None:
                self.write_in_place(path, made)
        self.write_in_place(data_path, data)
        return True

    def write_in_place(self, path, data):
        """Writes DATA (bytes) to a file of its own beside PATH, then puts
        it in the place of PATH in one step: a reader, this studio or
        another sharing the folder, sees the old file or the new one whole."""
        descriptor, part = tempfile.mkstemp(dir=self.folder, prefix=".part-")
        try:
            with os.fdopen(descriptor, "wb") as stream:
                stream.write(data)
            os.replace(part, path)
        except BaseException:
            try:
                os.remove(part)
            except FileNotFoundError:
                pass
            raise

    def room_for(self, identity, size):
        """The results to remove so that the result IDENTITY of SIZE bytes
        fits, in place of its own if it is stored already: the least
        recently used, passing over any that would make them together
        larger than SIZE. None when there is no such room: SIZE is over the
        bound, or the results it may remove are too few."""
        if size > self.most_bytes:
            return None
        entries = []
        total = size
        for name in os.listdir(self.folder):
            other = name[:-len(".json")]
            if not name.endswith(".json") or other == identity:
                continue
            try:
                used = os.path.getmtime(os.path.join(self.folder, name))
            except OSError:
                continue
            other_size = 0
            for path in self.paths(other):
                try:
                    other_size += os.path.getsize(path)
                except OSError:
                    pass
            entries.append((used, other, other_size))
            total += other_size
        taking_room = []
        freed = 0
        for _, other, other_size in sorted(entries):
            if total - freed <= self.most_bytes:
                break
            if freed + other_size <= size:
                taking_room.append(other)
                freed += other_size
        return taking_room if total - freed <= self.most_bytes else None

    def remove(self, identity):
        """Removes the result IDENTITY, its data first so that a stored
        result always has its page and steps."""
        for path in self.paths(identity):
            try:
                os.remove(path)
            except FileNotFoundError:
                pass


class Runs:
    """Records runs in folders under WORK_DIR, SLOTS at once, each slot
    with a uid of its own from UID_BASE on (or all as the studio's own uid,
    for None), with the project's parts from PARTS_DIR, with at most
    WAITING runs in line for a slot, at most RUNS_PER_CLIENT of one
    client's running or waiting at once, and keeps their results in CACHE."""

    def __init__(self, work_dir, cache, limits, slots, waiting, uid_base, parts_dir,
                 runs_per_client=2):
        self.work_dir = work_dir
        self.parts_dir = parts_dir
        self.cache = cache
        self.limits = limits
        if uid_base is None:
            self.free_uids = [None] * slots
        else:
            self.free_uids = list(range(uid_base, uid_base + slots))
        self.free_slots = slots
        # The runs waiting for a slot, first come first: (id, future).
        self.line = []
        self.running = {}  # id -> the folder it is recorded in
        self.most_in_line = slots + waiting
        self.in_line = 0
        self.in_flight = {}
        self.count = 0
        self.runs_per_client = runs_per_client
        # The requests of each client waiting for a run.
        self.of_client = collections.Counter()

    async def run(self, source, arguments, memo=False, client=None, input_text="", lines=False):
        """The result of SOURCE run with ARGUMENTS and INPUT_TEXT as its
        standard input (memoised with MEMO, stepped line by line with
        LINES), from
        the cache or recorded now, for CLIENT; a run being recorded for an
        earlier request is waited for, not recorded twice, but counts as
        the client's all the same. Raises TooManyRuns when the client has
        as many as it may, LineFull when there is no room."""
        identity = run_id(source, arguments, memo, input_text, lines)
        result = self.cache.get(identity)
        if result is not None:
            return answer(result)
        if self.of_client[client] >= self.runs_per_client:
            raise TooManyRuns(self.runs_per_client)
        if identity not in self.in_flight:
            if self.in_line >= self.most_in_line:
                raise LineFull()
            self.in_line += 1
            self.in_flight[identity] = asyncio.ensure_future(
                self.record(identity, source, arguments, memo, input_text, lines))
        self.of_client[client] += 1
        recording = self.in_flight[identity]
        try:
            # shield: one request that goes away does not stop a run that
            # others wait for.
            return answer(await asyncio.shield(recording))
        except asyncio.CancelledError:
            if recording.cancelled():
                # stop_run, not this request going away.
                raise Stopped()
            raise
        finally:
            self.of_client[client] -= 1
            if self.of_client[client] == 0:
                del self.of_client[client]

    def stop_run(self, identity):
        """Stops the run IDENTITY, waiting or being recorded, for every
        request waiting for it: its sandbox ends and its result is not
        kept. False when it is not in progress."""
        recording = self.in_flight.get(identity)
        if recording is None or recording.done():
            return False
        recording.cancel()
        return True

    def stored(self, identity):
        """The stored result of the run IDENTITY with its request (source,
        arguments, memo, input and lines), or None."""
        result = self.cache.get(identity)
        if result is None or "request" not in result:
            return None
        return dict(answer(result), **result["request"])

    def progress(self, identity):
        """What the run IDENTITY is doing, as a dictionary whose state is
        waiting (with its place in line, from 1), starting, compiling,
        recording (with the calls recorded so far and max_calls, the most
        it records) or listing; or None for
        a run not being recorded."""
        for place, (waiting, _) in enumerate(self.line):
            if waiting == identity:
                return {"state": "waiting", "place": place + 1}
        if identity in self.running:
            progress = sandbox.progress(self.running[identity])
            if progress["state"] == "recording":
                # The most calls it records: "call N of at most M".
                progress["max_calls"] = self.limits.max_calls
            return progress
        if identity in self.in_flight:
            return {"state": "starting"}
        return None

    async def take_slot(self, identity):
        """Returns once the run IDENTITY has a slot, the runs in line
        served in the order they came."""
        if self.free_slots > 0 and not self.line:
            self.free_slots -= 1
            return
        turn = asyncio.get_running_loop().create_future()
        entry = (identity, turn)
        self.line.append(entry)
        try:
            await turn
        except asyncio.CancelledError:
            if entry in self.line:
                self.line.remove(entry)
            elif turn.done() and not turn.cancelled():
                # The slot was handed over just as the run was stopped.
                self.give_slot()
            raise

    def give_slot(self):
        """Hands a slot to the first run in line, or frees it."""
        while self.line:
            _, turn = self.line.pop(0)
            if not turn.done():
                turn.set_result(None)
                return
        self.free_slots += 1

    async def record(self, identity, source, arguments, memo, input_text, lines=False):
        try:
            await self.take_slot(identity)
            try:
                uid = self.free_uids.pop()
                self.count += 1
                run_dir = os.path.join(self.work_dir, "run%d" % self.count)
                os.mkdir(run_dir)
                self.running[identity] = run_dir
                try:
                    recorded = await sandbox.record(source, arguments, memo, run_dir, uid,
                                                    self.limits, self.parts_dir,
                                                    input_text=input_text, lines=lines)
                finally:
                    del self.running[identity]
                    self.free_uids.append(uid)
                    shutil.rmtree(run_dir, ignore_errors=True)
            finally:
                self.give_slot()
            page, steps = recorded.pop("page"), recorded.pop("steps")
            result = dict(recorded, id=identity,
                          page="/runs/%s.html" % identity if page is not None else None,
                          steps="/runs/%s.json" % identity if steps is not None else None,
                          request={"source": source, "arguments": list(arguments),
                                   "memo": memo, "input": input_text, "lines": lines})
            if not self.cache.put(identity, result, page, steps):
                # Answered all the same, but not kept: its page and address
                # would find nothing.
                result["messages"] += (
                    "The studio has no room to keep this run's results (at most %d MiB),"
                    " so it has no step-through page or link.\n"
                    % (self.cache.most_bytes // (1024 * 1024)))
                result["page"] = result["steps"] = None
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


def answer(result):
    """What POST /api/runs answers of a stored RESULT: all but its request."""
    return {name: value for name, value in result.items() if name != "request"}
