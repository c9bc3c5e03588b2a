"""The studio's runs: each learner's run recorded once in the sandbox, at
most one at a time for each core with a bounded line waiting, at most a
few of one client's running or waiting at once, and its result kept on
disk by its id (result_cache.py). Each request that waits for a run may be
followed, and stopped, by a progress token of its own."""

import asyncio
import collections
import concurrent.futures
import hashlib
import json
import os
import secrets
import shutil

import sandbox


class LineFull(Exception):
    """Every recording slot is busy and the line waiting for one is full."""


class Stopped(Exception):
    """The run was stopped (Runs.stop_run) before it ended."""


class TooManyRuns(Exception):
    """The client has as many runs running or waiting as it may (the
    exception's one argument)."""


def run_id(source, arguments, memo=False, input_text="", lines=False, language="c++"):
    """The id of a run: a hash of its source, its arguments, whether it is
    shown memoised, its standard input, whether it is stepped line by line
    and its language (a plain run of C++ leaves out the last four, as it
    always has)."""
    request = [source, list(arguments)] + (["memo"] if memo else []) + (
        [{"input": input_text}] if input_text else []) + (["lines"] if lines else []) + (
        [{"language": language}] if language != "c++" else [])
    text = json.dumps(request, ensure_ascii=False)
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:32]


# The most requests followed by a progress token at once; past it, a run
# is answered all the same, without progress or a way to stop it.
MOST_PROGRESS_TOKENS = 10000


class Runs:
    """Records runs in folders under WORK_DIR, SLOTS at once, each slot
    with a uid of its own from UID_BASE on (or all as the studio's own uid,
    for None), with the project's parts from PARTS_DIR, with at most
    WAITING runs in line for a slot, at most RUNS_PER_CLIENT of one
    client's running or waiting at once, and keeps their results in CACHE
    (a result_cache.ResultCache), whose files are read and written by one
    thread of their own, off the event loop."""

    def __init__(self, work_dir, cache, limits, slots, waiting, uid_base, parts_dir,
                 runs_per_client=2):
        self.work_dir = work_dir
        self.parts_dir = parts_dir
        self.cache = cache
        self.cache_thread = concurrent.futures.ThreadPoolExecutor(1)
        self.limits = limits
        if uid_base is None:
            self.free_uids = [None] * slots
        else:
            self.free_uids = list(range(uid_base, uid_base + slots))
        self.free_slots = slots
        # The runs waiting for a slot, first come first: (id, future).
        self.line = []
        self.running = {}  # id -> the folder it is recorded in
        # The runs recorded whose results are being stored.
        self.storing = set()
        self.most_in_line = slots + waiting
        self.in_line = 0
        self.in_flight = {}
        # How many requests wait for each run in flight.
        self.waiting = collections.Counter()
        # The requests followed by a token: token -> (run id, stop event).
        self.followed = {}
        self.runs_per_client = runs_per_client
        # The requests of each client waiting for a run.
        self.of_client = collections.Counter()

    async def in_cache(self, action, *arguments):
        """What ACTION(*ARGUMENTS), an operation on the cache, gives, done
        on the cache's thread."""
        return await asyncio.get_running_loop().run_in_executor(
            self.cache_thread, action, *arguments)

    async def run(self, source, arguments, memo=False, client=None, input_text="", lines=False,
                  token=None, language="c++"):
        """The result of SOURCE in LANGUAGE run with ARGUMENTS and INPUT_TEXT
        as its standard input (memoised with MEMO, stepped line by line with
        LINES), from the cache or recorded now, for CLIENT, followed by
        TOKEN when given (see progress_of and stop_request). A run being
        recorded for an earlier request is waited for, not recorded twice,
        but counts as the client's all the same. Raises TooManyRuns when the
        client has as many as it may, LineFull when there is no room,
        Stopped when this request was stopped."""
        identity = run_id(source, arguments, memo, input_text, lines, language)
        result = await self.in_cache(self.cache.get, identity)
        if result is not None:
            return answer(result, kept=True)
        if self.of_client[client] >= self.runs_per_client:
            raise TooManyRuns(self.runs_per_client)
        if identity not in self.in_flight:
            if self.in_line >= self.most_in_line:
                raise LineFull()
            self.in_line += 1
            self.in_flight[identity] = asyncio.ensure_future(
                self.record(identity, source, arguments, memo, input_text, lines, client,
                            language))
        self.of_client[client] += 1
        self.waiting[identity] += 1
        recording = self.in_flight[identity]
        stop = asyncio.Event()
        followed = token is not None and token not in self.followed \
            and len(self.followed) < MOST_PROGRESS_TOKENS
        if followed:
            self.followed[token] = (identity, stop)
        stopping = asyncio.ensure_future(stop.wait())
        try:
            # One request that goes away or is stopped does not stop a run
            # that others wait for.
            await asyncio.wait([recording, stopping], return_when=asyncio.FIRST_COMPLETED)
            if stop.is_set():
                raise Stopped()
            if recording.cancelled():
                raise Stopped()
            result = recording.result()
            return answer(result, kept=result.get("kept", False))
        finally:
            stopping.cancel()
            if followed:
                del self.followed[token]
            self.waiting[identity] -= 1
            if self.waiting[identity] == 0:
                del self.waiting[identity]
                if stop.is_set() and not recording.done():
                    # The last request waiting for it was stopped.
                    recording.cancel()
            self.of_client[client] -= 1
            if self.of_client[client] == 0:
                del self.of_client[client]

    def stop_request(self, token):
        """Stops the request followed by TOKEN: it is answered that it was
        stopped, and its run is stopped too (its sandbox ends and its result
        is not kept) when no other request waits for it. False when no
        request in progress is followed by TOKEN."""
        followed = self.followed.get(token)
        if followed is None or followed[1].is_set():
            return False
        followed[1].set()
        return True

    async def stored(self, identity):
        """The stored result of the run IDENTITY with its request (source,
        arguments, memo, input, lines and language), or None."""
        result = await self.in_cache(self.cache.get, identity)
        if result is None or not isinstance(result.get("request"), dict):
            return None
        # A run kept before runs had a language is one of C++.
        return dict(answer(result, kept=True), **dict({"language": "c++"}, **result["request"]))

    async def page(self, identity):
        """The stored page (bytes) of the run IDENTITY, or None."""
        return await self.in_cache(self.cache.page, identity)

    async def steps(self, identity):
        """The stored steps as data (bytes) of the run IDENTITY, or None."""
        return await self.in_cache(self.cache.steps, identity)

    def progress_of(self, token):
        """What the run of the request followed by TOKEN is doing (see
        progress), or None when no request in progress is followed by it."""
        followed = self.followed.get(token)
        return None if followed is None else self.progress(followed[0])

    def progress(self, identity):
        """What the run IDENTITY is doing, as a dictionary whose state is
        waiting (with its place in line, from 1), starting, compiling,
        recording (with the calls recorded so far and max_calls, the most
        it records) or listing; or None for
        a run not being recorded."""
        for place, (waiting, _) in enumerate(self.line):
            if waiting == identity:
                return {"state": "waiting", "place": place + 1}
        if identity in self.storing:
            return {"state": "listing"}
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

    async def record(self, identity, source, arguments, memo, input_text, lines, client,
                     language):
        try:
            await self.take_slot(identity)
            try:
                uid = self.free_uids.pop()
                # A name that tells nothing of the runs before it.
                run_dir = os.path.join(self.work_dir, secrets.token_hex(8))
                os.mkdir(run_dir)
                self.running[identity] = run_dir
                try:
                    recorded = await sandbox.record(source, arguments, memo, run_dir, uid,
                                                    self.limits, self.parts_dir,
                                                    input_text=input_text, lines=lines,
                                                    language=language)
                finally:
                    del self.running[identity]
                    self.free_uids.append(uid)
                    shutil.rmtree(run_dir, ignore_errors=True)
            finally:
                self.give_slot()
            page, steps = recorded.pop("page"), recorded.pop("steps")
            failed = recorded.pop("failed", False)
            result = dict(recorded, id=identity,
                          page="/runs/%s.html" % identity if page is not None else None,
                          steps="/runs/%s.json" % identity if steps is not None else None,
                          request={"source": source, "arguments": list(arguments),
                                   "memo": memo, "input": input_text, "lines": lines,
                                   "language": language})
            self.storing.add(identity)
            try:
                kept = not failed and await self.in_cache(self.cache.put, identity, result, page,
                                                          steps, client)
            finally:
                self.storing.discard(identity)
            if failed:
                result["page"] = result["steps"] = None
            elif not kept:
                # Answered all the same, but not kept: its page and address
                # would find nothing.
                result["messages"] += (
                    "This run's results are larger than the %d MiB the studio keeps of one run,"
                    " so it has no step-through page or link.\n"
                    % (self.cache.most_result_bytes // (1024 * 1024)))
                result["page"] = result["steps"] = None
            result["kept"] = kept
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
        self.cache_thread.shutdown()


def answer(result, kept):
    """What POST /api/runs answers of a RESULT: all but its request, with
    whether it is KEPT (and so has a page and an address to come back to)."""
    return dict({name: value for name, value in result.items() if name != "request"},
                kept=kept)
