"""strrep: every search string of a pair table replaced, by the engine of the strrep program.

    import strrep
    pairs = strrep.Pairs.load("pairs.txt")       # or strrep.Pairs(b"[cat]{dog}")
    pairs.replace(b"a cat")                      # b"a dog"; str in, str out
    pairs.replace_many(docs)                     # a list of texts, on every core
    pairs.replace_file("in.txt", "out.txt")      # a Result; in place when the same file
    pairs.replace_files(paths)                   # many files in place, a FileResult each

The rule is the program's: letters A to Z match without regard to case, the longest search
string wins where several match, replaced text is never scanned again, every byte passes.
The engine works on bytes. A str is encoded as UTF-8 with errors="surrogateescape" and the
output decoded the same way, so that any str that came from bytes (a file name, a line read
with that error handler) goes through unchanged, and no output fails to decode; a str
holding a lone surrogate that is not such an escape raises UnicodeEncodeError.

Errors are the program's texts: strrep.PairFileError for a pair file it refuses, OSError
(FileNotFoundError, PermissionError, ...) with errno, the file name and the program's text as
strerror for a file, MemoryError, and strrep.Error for anything else of the engine. The
interpreter's lock is released while the engine runs, so threads replace at once.

A Pairs pickles as its pair file's bytes. Tables are kept per process by the SHA-256 of those
bytes (the last few used): unpickling, or building again, a pair file this process has built
gives the table already built, so a cluster that ships a Pairs with every task builds it once
per worker process.
"""

from __future__ import annotations

import collections
import hashlib
import os
import threading

from . import _strrep
from ._strrep import Error, PairFileError

__all__ = ["Pairs", "Result", "FileResult", "Error", "PairFileError"]
__version__ = "1.0.0"
__license__ = "MIT"

_ENCODING, _ERRORS = "utf-8", "surrogateescape"


class Result:
    """What one replacement did: the count, and the count of each pair in table order
    (the order of Pairs.pairs)."""

    __slots__ = ("replacements", "_counts")

    def __init__(self, replacements: int = 0, counts: bytes = b""):
        self.replacements = replacements
        self._counts = counts  # int64 values in native order, as the engine gives them

    @property
    def pair_counts(self) -> tuple:
        return tuple(memoryview(self._counts).cast("q"))

    def __eq__(self, other):
        if type(other) is not type(self):
            return NotImplemented
        return self._fields() == other._fields()

    def _fields(self):
        return (self.replacements, self._counts)

    def __reduce__(self):
        return (Result, (self.replacements, self._counts))

    def __repr__(self):
        return "Result(replacements=%d)" % self.replacements


class FileResult(Result):
    """What replacing one file of many did: `source` and `destination` as given, and
    either the counts or, where the file failed, `error` (the exception, as replace_file
    raises it; then the counts are 0 and empty)."""

    __slots__ = ("source", "destination", "error")

    def __init__(self, source, destination, replacements=0, counts=b"", error=None):
        super().__init__(replacements, counts)
        self.source = source
        self.destination = destination
        self.error = error

    @property
    def ok(self) -> bool:
        return self.error is None

    def _fields(self):
        error = None if self.error is None else (type(self.error), self.error.args)
        return (self.source, self.destination, self.replacements, self._counts, error)

    def __reduce__(self):
        return (FileResult, (self.source, self.destination, self.replacements, self._counts,
                             self.error))

    def __repr__(self):
        if self.error is not None:
            return "FileResult(%r, error=%r)" % (self.source, self.error)
        return "FileResult(%r, replacements=%d)" % (self.source, self.replacements)


# The tables built in this process, by the SHA-256 of their pair files, the most recently
# used last. A table lives while a Pairs holds it or while it is among the last few used.
_TABLES_KEPT = 8
_tables: collections.OrderedDict = collections.OrderedDict()
_tables_lock = threading.Lock()


def _kept(key, table=None, pair_file=None):
    """The table kept under `key`; else `table`, or the one built from `pair_file`, kept."""
    with _tables_lock:
        found = _tables.get(key)
        if found is None:
            found = table if table is not None else _strrep.Pairs.parse(pair_file)
            _tables[key] = found
            while len(_tables) > _TABLES_KEPT:
                _tables.popitem(last=False)
        else:
            _tables.move_to_end(key)
        return found


def _usable_processors() -> int:
    return len(os.sched_getaffinity(0))


class Pairs:
    """A pair table: immutable, and safe to use from many threads at once."""

    __slots__ = ("_table", "_key", "_pairs", "__weakref__")

    def __init__(self, pair_file):
        """The pairs of a pair file's bytes (a bytes-like object). Raises PairFileError
        where the program would refuse the file."""
        if isinstance(pair_file, (str, os.PathLike)):
            # A name here would make a table of no pairs, silently.
            raise TypeError("Pairs() takes a pair file's bytes; Pairs.load(path) reads a file")
        pair_file = bytes(pair_file)
        self._key = hashlib.sha256(pair_file).digest()
        self._table = _kept(self._key, pair_file=pair_file)
        self._pairs = None

    @classmethod
    def load(cls, path) -> "Pairs":
        """The pairs of the pair file at `path` (str, bytes or os.PathLike). Raises OSError
        where it cannot be opened or read, PairFileError where the program would refuse it."""
        table = _strrep.Pairs.load(os.fsencode(path))
        pairs = cls.__new__(cls)
        pairs._key = hashlib.sha256(table.pair_file()).digest()
        pairs._table = _kept(pairs._key, table=table)
        pairs._pairs = None
        return pairs

    def replace(self, text):
        """`text` with every replacement made: bytes for bytes-like, str for str."""
        if type(text) is str:
            return self._table.replace(text.encode(_ENCODING, _ERRORS)).decode(
                _ENCODING, _ERRORS)
        return self._table.replace(text)

    def replace_counted(self, text) -> tuple:
        """(replace(text), its Result)."""
        encoded = type(text) is str
        out, replacements, counts = self._table.replace_counted(
            text.encode(_ENCODING, _ERRORS) if encoded else text)
        return (out.decode(_ENCODING, _ERRORS) if encoded else out,
                Result(replacements, counts))

    def replace_many(self, texts, *, threads: int = 0) -> list:
        """replace() of each text (bytes-like or str, mixed at will), in one call on
        `threads` threads (0: every processor the process may run on)."""
        encoded, data = _encoded(texts)
        return _decoded(self._table.replace_many(data, False, threads), encoded)

    def replace_many_counted(self, texts, *, threads: int = 0) -> tuple:
        """(replace_many(texts), a Result for each text)."""
        encoded, data = _encoded(texts)
        outs, results = self._table.replace_many(data, True, threads)
        return _decoded(outs, encoded), [Result(n, counts) for n, counts in results]

    def replace_file(self, source, destination, *, threads: int = 0) -> Result:
        """Replaces the file `source` into `destination` as the program does: a destination
        that is the source itself (by any name) is edited in place, a new file renamed over
        it once complete; an empty source writes nothing. Raises OSError."""
        replacements, counts = self._table.replace_file(
            os.fsencode(source), os.fsencode(destination), threads)
        return Result(replacements, counts)

    def replace_files(self, paths, destinations=None, *, threads: int = 0) -> list:
        """Replaces each file of `paths` in place, or into the destination of the same
        index, on `threads` threads at once (0: every processor the process may run on),
        one file per thread at a time. Never raises for a file: each gets a FileResult in
        the order given, with its counts or its error."""
        sources = list(paths)
        targets = sources if destinations is None else list(destinations)
        if len(targets) != len(sources):
            raise ValueError("%d paths but %d destinations" % (len(sources), len(targets)))
        names = [(os.fsencode(s), os.fsencode(d)) for s, d in zip(sources, targets)]
        results = [None] * len(sources)
        processors = threads if threads > 0 else _usable_processors()
        workers = max(1, min(processors, len(sources)))
        per_file = max(1, processors // workers)
        order = iter(range(len(sources)))  # its next() is atomic under the lock

        def work():
            for i in order:
                try:
                    replacements, counts = self._table.replace_file(*names[i], per_file)
                    results[i] = FileResult(sources[i], targets[i], replacements, counts)
                except (OSError, Error, MemoryError) as error:
                    results[i] = FileResult(sources[i], targets[i], error=error)

        helpers = [threading.Thread(target=work, daemon=True) for _ in range(workers - 1)]
        for helper in helpers:
            helper.start()
        work()
        for helper in helpers:
            helper.join()
        return results

    @property
    def pairs(self) -> tuple:
        """The pairs as (search, replacement) bytes in table order, the order in which
        the program's summary counts them: descending, A to Z taken as a to z, each search
        string before its prefixes (of case-equal ones, the first in the file wins)."""
        if self._pairs is None:
            self._pairs = tuple(self._table.pairs())
        return self._pairs

    @property
    def pair_file(self) -> bytes:
        """The pair file's bytes the table was built from."""
        return self._table.pair_file()

    @property
    def unmatched_searches(self) -> int:
        """Search strings with no replacement after them, as the program's summary counts."""
        return self._table.unmatched_searches()

    @property
    def unmatched_replaces(self) -> int:
        """Replacements with no search string before them."""
        return self._table.unmatched_replaces()

    def __len__(self) -> int:
        return len(self._table)

    def __reduce__(self):
        return (Pairs, (self.pair_file,))

    def __eq__(self, other):
        if not isinstance(other, Pairs):
            return NotImplemented
        return self._key == other._key

    def __hash__(self):
        return hash(self._key)

    def __dask_tokenize__(self):
        return self._key.hex()

    def __repr__(self):
        return "<strrep.Pairs of %d pairs>" % len(self)


def _encoded(texts):
    """The texts as bytes-like objects, and which of them were str (None when none were)."""
    texts = list(texts)
    if str not in set(map(type, texts)):
        return None, texts
    encoded = [type(t) is str for t in texts]
    return encoded, [t.encode(_ENCODING, _ERRORS) if e else t for t, e in zip(texts, encoded)]


def _decoded(outs, encoded):
    if encoded is None:
        return outs
    return [o.decode(_ENCODING, _ERRORS) if e else o for o, e in zip(outs, encoded)]
