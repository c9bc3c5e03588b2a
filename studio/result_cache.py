"""The studio's results on disk, kept by run id in a folder that is the
studio's own, the least recently used going first once the cache is full.

The folder is made by the studio, or taken only when it is a folder (not a
link) owned by the studio's uid that no one else may write (open_folder).
Several studios, on one machine or on several, may share it: each file is
written under a name of its own and then renamed into place, so that a
reader sees the old file or the new one whole; studios that share a folder
across machines share a key too (--cache-key), and each takes only what was
signed with it.

What the cache keeps of a run ID, in the folder:
  ID.json   the run's result (a JSON object), always
  ID.html   its step-through page, when it has one
  ID.steps  its steps as data, when it has them
Each file is one line of header, then its body:
  recursion-studio-cache 1 KIND ID CLIENT SIZE MAC
KIND is json, html or steps; CLIENT is the client the run was recorded for
(its share of the cache counts it); SIZE the body's length in bytes; MAC the
hexadecimal HMAC-SHA256, with the key, of the header up to SIZE and the
body (a plain SHA-256 when there is no key: then it tells a file cut short
or changed by mistake, while the folder's owner and mode keep others out).
Only this module writes (write_entry) and reads (read_entry) these files.

An entry is read only if it is a regular file of the studio's uid with one
link, opened without following a link and without waiting (a FIFO or a
device is never read from), whose header is whole, names what was asked
for and matches its body. Anything else in the folder (a link, a FIFO, a
folder, another uid's file, a file cut short, forged or signed with another
key) is ignored and removed.

A result of more than `most_result_bytes` (its files', headers included)
is not kept. A client keeps at
most `most_client_bytes`: storing one of its results removes its own least
recently used ones beyond that first; then the least recently used of
anyone's go until the new one fits. So one client cannot empty the cache of
the others' runs, and no run is ever refused room for being small."""

import errno
import hashlib
import hmac
import json
import os
import re
import secrets
import stat
import time

MAGIC = b"recursion-studio-cache"
VERSION = b"1"
KINDS = ("json", "html", "steps")
# A run's id, and the names of the files the cache writes.
IDENTITY = re.compile(r"[0-9a-f]{32}")
ENTRY_NAME = re.compile(r"([0-9a-f]{32})\.(json|html|steps)")
PART_PREFIX = ".part-"
# A part file older than this was left by a writer that went away.
STALE_PART_SECONDS = 3600
# The longest header: MAGIC, version, kind, id, a client (an IPv6 /64
# network at most), a size and a MAC.
MOST_HEADER_BYTES = 256


class FolderRefused(Exception):
    """The cache folder is not the studio's own; the argument says why."""


def open_folder(path):
    """A descriptor of the cache folder PATH, made (mode 0700) when it is
    missing. Raises FolderRefused when PATH is a link or no folder, belongs
    to another uid, or may be written by its group or by others."""
    try:
        os.makedirs(path, mode=0o700)
    except FileExistsError:
        pass
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError as error:
        if error.errno in (errno.ELOOP, errno.ENOTDIR):
            raise FolderRefused("%s is not a folder (a link is not taken)" % path)
        raise FolderRefused("%s cannot be opened: %s" % (path, error.strerror))
    status = os.fstat(descriptor)
    if status.st_uid != os.geteuid() or status.st_mode & 0o022:
        os.close(descriptor)
        raise FolderRefused(
            "%s must belong to uid %d and be writable by no one else (it belongs to uid %d,"
            " mode %03o)" % (path, os.geteuid(), status.st_uid, stat.S_IMODE(status.st_mode)))
    return descriptor


def header_of(kind, identity, client, body):
    """The header fields before the MAC of the file KIND of IDENTITY,
    stored for CLIENT, holding BODY."""
    return b" ".join([MAGIC, VERSION, kind.encode("ascii"), identity.encode("ascii"),
                      client_field(client), str(len(body)).encode("ascii")])


def client_field(client):
    """CLIENT (a text, or None) as one word of the header."""
    word = (client or "-").encode("ascii", errors="replace")
    return word if re.fullmatch(rb"[0-9A-Za-z.:/_-]{1,64}", word) else b"-"


def mac_of(key, signed, body):
    """The MAC of SIGNED (the header's start) and BODY, with KEY (bytes) or
    none."""
    if key is None:
        digest = hashlib.sha256(signed + b"\n")
    else:
        digest = hmac.new(key, signed + b"\n", hashlib.sha256)
    digest.update(body)
    return digest.hexdigest().encode("ascii")


def entry_bytes(key, kind, identity, client, body):
    """The whole file, header and BODY, of the KIND of IDENTITY."""
    signed = header_of(kind, identity, client, body)
    return signed + b" " + mac_of(key, signed, body) + b"\n" + body


def parse_header(line):
    """The kind, id, client, size and MAC of a header LINE (bytes, without
    its line break), or None when it is not one."""
    words = line.split(b" ")
    if len(words) != 7 or words[0] != MAGIC or words[1] != VERSION:
        return None
    kind, identity, client, size, mac = (word.decode("ascii", errors="replace")
                                         for word in words[2:])
    if kind not in KINDS or not IDENTITY.fullmatch(identity) or not size.isdigit() \
            or len(size) > 12 or not re.fullmatch(r"[0-9a-f]{64}", mac):
        return None
    return kind, identity, client, int(size), mac


def open_entry(folder, name):
    """A descriptor of the file NAME in FOLDER (a descriptor) and its
    status, when it is a regular file of this uid with one link; else None.
    It is opened without following a link, and without waiting on a FIFO."""
    try:
        descriptor = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC
                             | os.O_NOCTTY, dir_fd=folder)
    except OSError:
        return None
    status = os.fstat(descriptor)
    if not stat.S_ISREG(status.st_mode) or status.st_uid != os.geteuid() \
            or status.st_nlink != 1:
        os.close(descriptor)
        return None
    return descriptor, status


def read_all(descriptor, size):
    """The SIZE bytes of the file DESCRIPTOR, or fewer if it ends first."""
    chunks = []
    while size > 0:
        chunk = os.read(descriptor, min(size, 1 << 20))
        if not chunk:
            break
        chunks.append(chunk)
        size -= len(chunk)
    return b"".join(chunks)


class ResultCache:
    """Results in the folder PATH (see the module's comment), together at
    most MOST_BYTES, one at most MOST_RESULT_BYTES and one client's at most
    MOST_CLIENT_BYTES, signed with KEY (bytes) when given. Raises
    FolderRefused for a folder that is not the studio's own."""

    def __init__(self, path, most_bytes, most_result_bytes=None, most_client_bytes=None,
                 key=None):
        self.path = path
        self.folder = open_folder(path)
        self.most_bytes = most_bytes
        self.most_result_bytes = most_result_bytes or most_bytes
        self.most_client_bytes = most_client_bytes or most_bytes
        self.key = key

    def read_entry(self, identity, kind, touch=False):
        """The body (bytes) of the KIND file of the run IDENTITY and the
        client it was stored for, or None when it is missing or not the
        cache's own (which is then removed). TOUCH marks it used now."""
        if not IDENTITY.fullmatch(identity):
            return None
        name = "%s.%s" % (identity, kind)
        opened = open_entry(self.folder, name)
        if opened is None:
            self.remove_stranger(name)
            return None
        descriptor, status = opened
        try:
            most = MOST_HEADER_BYTES + self.most_result_bytes
            data = read_all(descriptor, min(status.st_size, most)) \
                if status.st_size <= most else b""
            if touch:
                os.utime(descriptor)
        finally:
            os.close(descriptor)
        line, _, body = data.partition(b"\n")
        header = parse_header(line) if len(line) < MOST_HEADER_BYTES else None
        if header is None or header[:2] != (kind, identity) or header[3] != len(body) \
                or not hmac.compare_digest(header[4].encode("ascii"), mac_of(
                    self.key, line[:line.rindex(b" ")], body)):
            self.remove(identity)
            return None
        return body, header[2]

    def get(self, identity):
        """The stored result (a dictionary) of the run IDENTITY, marked
        used now, or None."""
        read = self.read_entry(identity, "json", touch=True)
        if read is None:
            return None
        try:
            result = json.loads(read[0].decode("utf-8"))
        except ValueError:
            result = None
        if not isinstance(result, dict):
            self.remove(identity)
            return None
        return result

    def page(self, identity):
        """The stored page (bytes) of the run IDENTITY, or None."""
        return self.body_of(identity, "html")

    def steps(self, identity):
        """The stored steps as data (bytes) of the run IDENTITY, or None."""
        return self.body_of(identity, "steps")

    def body_of(self, identity, kind):
        read = self.read_entry(identity, kind)
        if read is None:
            return None
        # A page or steps count only beside their result.
        if self.read_entry(identity, "json") is None:
            self.remove(identity)
            return None
        return read[0]

    def put(self, identity, result, page, steps=None, client=None):
        """Stores RESULT (a dictionary), PAGE and STEPS (bytes or None)
        under IDENTITY for CLIENT, the page and the steps first so that a
        stored result always has them, and returns True; or stores nothing
        and returns False when they are larger than one result may be."""
        files = {"json": json.dumps(result).encode("utf-8"), "html": page, "steps": steps}
        files = {kind: entry_bytes(self.key, kind, identity, client, body)
                 for kind, body in files.items() if body is not None}
        # Its size is its files', headers included, as the cache counts them.
        size = sum(len(data) for data in files.values())
        if size > self.most_result_bytes:
            return False
        self.remove(identity)
        for other in self.to_remove(size, client):
            self.remove(other)
        for kind in ("html", "steps", "json"):
            if kind in files:
                self.write_in_place("%s.%s" % (identity, kind), files[kind])
        return True

    def write_in_place(self, name, data):
        """Writes DATA (bytes) to a file of its own in the folder, then puts
        it in the place of NAME in one step."""
        part = PART_PREFIX + secrets.token_hex(12)
        descriptor = os.open(part, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
                             | os.O_CLOEXEC, 0o600, dir_fd=self.folder)
        try:
            with os.fdopen(descriptor, "wb") as stream:
                stream.write(data)
            os.replace(part, name, src_dir_fd=self.folder, dst_dir_fd=self.folder)
        except BaseException:
            self.unlink(part)
            raise

    def entries(self):
        """The results stored, as (last used, id, size in bytes, client),
        each size its files' together. Whatever is not the cache's own is
        removed on the way."""
        found = {}
        with os.scandir(self.folder) as listing:
            names = [entry.name for entry in listing]
        for name in names:
            try:
                status = os.stat(name, dir_fd=self.folder, follow_symlinks=False)
            except FileNotFoundError:
                continue
            if name.startswith(PART_PREFIX) and stat.S_ISREG(status.st_mode) \
                    and status.st_uid == os.geteuid():
                # Being written by this studio or another, or left over.
                if time.time() - status.st_mtime > STALE_PART_SECONDS:
                    self.unlink(name)
                continue
            match = ENTRY_NAME.fullmatch(name)
            if match is None or not stat.S_ISREG(status.st_mode) \
                    or status.st_uid != os.geteuid() or status.st_nlink != 1:
                self.remove_stranger(name)
                continue
            identity, kind = match.groups()
            entry = found.setdefault(identity, {"size": 0, "used": None, "client": None})
            entry["size"] += status.st_size
            if kind == "json":
                entry["used"] = status.st_mtime
                entry["client"] = self.client_of(name)
        listed = []
        for identity, entry in found.items():
            if entry["used"] is None:
                # A page or steps without their result: never served.
                self.remove(identity)
            else:
                listed.append((entry["used"], identity, entry["size"], entry["client"]))
        return sorted(listed)

    def client_of(self, name):
        """The client in the header of the file NAME, or None."""
        opened = open_entry(self.folder, name)
        if opened is None:
            return None
        descriptor, _ = opened
        try:
            line = os.read(descriptor, MOST_HEADER_BYTES).partition(b"\n")[0]
        finally:
            os.close(descriptor)
        header = parse_header(line)
        return header[2] if header is not None else None

    def to_remove(self, size, client):
        """The results to remove so that one of SIZE bytes for CLIENT fits:
        the client's own least recently used beyond its share, then
        anyone's least recently used."""
        entries = self.entries()
        client = client_field(client).decode("ascii")
        removed = []
        own = [entry for entry in entries if entry[3] == client]
        own_total = sum(entry[2] for entry in own)
        for entry in own:
            if own_total + size <= self.most_client_bytes:
                break
            removed.append(entry[1])
            own_total -= entry[2]
        total = sum(entry[2] for entry in entries if entry[1] not in removed)
        for entry in entries:
            if total + size <= self.most_bytes:
                break
            if entry[1] not in removed:
                removed.append(entry[1])
                total -= entry[2]
        return removed

    def remove(self, identity):
        """Removes the result IDENTITY, its data first so that a stored
        result always has its page and steps."""
        for kind in KINDS:
            self.unlink("%s.%s" % (identity, kind))

    def remove_stranger(self, name):
        """Removes NAME, when it is there and is not a folder."""
        try:
            status = os.stat(name, dir_fd=self.folder, follow_symlinks=False)
        except OSError:
            return
        if not stat.S_ISDIR(status.st_mode):
            self.unlink(name)

    def unlink(self, name):
        try:
            os.unlink(name, dir_fd=self.folder)
        except (FileNotFoundError, IsADirectoryError, PermissionError):
            pass
