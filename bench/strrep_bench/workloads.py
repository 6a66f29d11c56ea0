"""The workloads: what each source and pair table is, and the files made of them.

Sources and generated pair tables come from make_workload, over the seeded generators of
bench/workloads.cc that the Google Benchmark cases use; the few literal tables are here.
"""

from __future__ import annotations

import os
import re
import subprocess
import sys
from dataclasses import dataclass
from typing import Optional

MB = 1 << 20

# The common words measured one at a time, each with its replacement.
COMMON_WORDS = (("this", "that"), ("the", "THE"), ("and", "AND"), ("of the", "OF THE"))
# A word the generated text never holds: its syllables have no q, x, z or j.
NEVER_WORD = ("qqxzzj", "found")


@dataclass(frozen=True)
class PairTable:
    """A pair table: `literal` pairs, or `count` pairs of make_workload's table `kind`."""

    kind: str = "literal"
    count: int = 0
    seed: int = 0
    literal: tuple = ()

    @staticmethod
    def of(*pairs) -> "PairTable":
        return PairTable(literal=tuple(pairs), count=len(pairs))


@dataclass(frozen=True)
class Source:
    """A source of make_workload's kind `kind` (text, csv, tokens, a, a_lines, sparse);
    a tokens source draws its tokens from the search strings of `tokens`."""

    kind: str
    nbytes: int
    seed: int = 0
    tokens: Optional[PairTable] = None


@dataclass(frozen=True)
class Workload:
    """A source and a pair table, read from the file or, with `pipe`, through a pipe.
    `peer_slice` is the number of bytes the slow peers get instead of the whole source;
    `group` is a name that selects it with others."""

    name: str
    label: str
    source: Source
    pairs: PairTable
    peer_slice: Optional[int] = None
    group: Optional[str] = None
    pipe: bool = False


@dataclass(frozen=True)
class StartUp:
    """`files` files of `file_bytes` bytes each, cut from one text, each its own run."""

    name: str
    label: str
    files: int
    file_bytes: int
    pairs: PairTable
    seed: int = 0
    group: Optional[str] = None


def workloads(scale, large_gb) -> list:
    """Every workload in the order they run; those of one source follow each other, so
    that it can be removed after the last."""
    def size(mb):
        return max(4096, int(mb * scale * MB))

    text = Source("text", size(200), seed=1)
    dictionary = PairTable("dictionary", 1000, seed=2)
    dictionary_common = PairTable("dictionary_common", 1000, seed=3)
    pathological = PairTable.of(("a" * 1000 + "b", "X"), ("a", "b"))
    letter_tokens = PairTable("letter_tokens", 100000, seed=7)
    w = [Workload("one_word", 'one word "people"', text,
                  PairTable.of(("people", "persons")))]
    for search, replace in COMMON_WORDS:
        w.append(Workload("common_word_" + search.replace(" ", "_"),
                          'common word "%s"' % search, text,
                          PairTable.of((search, replace)), group="common_word"))
    this = COMMON_WORDS[0]
    w += [
        Workload("never", 'never-occurring word "%s"' % NEVER_WORD[0], text,
                 PairTable.of(NEVER_WORD)),
        Workload("dictionary", "dictionary, 1000 pairs", text, dictionary,
                 peer_slice=16 * MB),
        Workload("dictionary_common", "dictionary of frequent words", text,
                 dictionary_common, peer_slice=16 * MB),
        # A pipe source is read in order, by the reading thread alone.
        Workload("pipe_common_word", 'pipe: common word "%s"' % this[0], text,
                 PairTable.of(this), group="pipe", pipe=True),
        Workload("pipe_dictionary", "pipe: dictionary, 1000 pairs", text, dictionary,
                 group="pipe", pipe=True),
        Workload("pipe_dictionary_common", "pipe: dictionary of frequent words", text,
                 dictionary_common, group="pipe", pipe=True),
        Workload("pathological", "pathological a*1000+b, a", Source("a", size(50)),
                 pathological, peer_slice=256 * 1024),
        # The same with a short shared prefix: linear means no faster.
        Workload("pathological_control", "its control aab, a", Source("a", size(50)),
                 PairTable.of(("aab", "X"), ("a", "b")), peer_slice=256 * 1024),
        # Runs of a shorter than the look-ahead: every position goes through the
        # automaton, none takes the winner of a long run.
        Workload("pathological_lines", "pathological, a line of 999 a's",
                 Source("a_lines", size(50)), pathological, peer_slice=256 * 1024),
        Workload("dense", 'dense ";" to "," in CSV', Source("csv", size(200), seed=4),
                 PairTable.of((";", ","))),
        Workload("huge_table", "huge table, sparse matches", Source("text", size(50), seed=1),
                 PairTable("tokens", 100000, seed=5), peer_slice=64 * 1024),
        Workload("huge_table_dense", "huge table, dense matches",
                 Source("tokens", size(200), seed=8, tokens=letter_tokens), letter_tokens,
                 peer_slice=64 * 1024),
        Workload("large", "%g GB sparse, one word" % large_gb,
                 Source("sparse", int(large_gb * 1024 * MB), seed=1),
                 PairTable.of(("people", "persons"))),
        StartUp("start_up", "start-up", max(100, round(1000 * scale)), 4096,
                PairTable.of(("people", "persons")), seed=9),
    ]
    return w


def escape(text: bytes) -> bytes:
    """`text` as it stands inside the brackets of a pair file."""
    return re.sub(rb"([\[\]{}\\])", rb"\\\1", text)


class Inputs:
    """The files of the workloads in `folder`, each made once, with make_workload."""

    def __init__(self, folder, make_workload):
        self.folder, self.make_workload = folder, make_workload
        self._tables = {}  # PairTable: (pairs, pair file, NUL file)
        self._sources = {}  # Source: (path, matches put in or None)

    def path(self, name):
        return os.path.join(self.folder, name)

    def _make(self, *args) -> bytes:
        done = subprocess.run([self.make_workload] + [str(a) for a in args],
                              stdout=subprocess.PIPE)
        if done.returncode != 0:
            sys.exit("make_workload %s failed" % " ".join(str(a) for a in args))
        return done.stdout

    def _table(self, table: PairTable):
        if table not in self._tables:
            name = "table%d" % len(self._tables)
            nul = self.path(name + ".nul")
            if table.kind == "literal":
                pairs = [(s.encode("latin-1"), r.encode("latin-1")) for s, r in table.literal]
                with open(nul, "wb") as f:
                    f.write(b"".join(s + b"\0" + r + b"\0" for s, r in pairs))
            else:
                self._make("pairs", table.kind, table.count, table.seed, nul)
                with open(nul, "rb") as f:
                    fields = f.read().split(b"\0")
                pairs = list(zip(fields[0:-1:2], fields[1::2]))
            pair_file = self.path(name + ".pairs")
            with open(pair_file, "wb") as f:
                f.write(b"".join(b"[%s]{%s}\n" % (escape(s), escape(r)) for s, r in pairs))
            self._tables[table] = (pairs, pair_file, nul)
        return self._tables[table]

    def pairs(self, table: PairTable) -> list:
        """The pairs of `table` as bytes, in file order."""
        return self._table(table)[0]

    def pair_file(self, table: PairTable) -> str:
        """The pair file strrep reads."""
        return self._table(table)[1]

    def nul_file(self, table: PairTable) -> str:
        """The pairs as search NUL replacement NUL, for the peers."""
        return self._table(table)[2]

    def source(self, source: Source):
        """The path of `source`, and the number of matches put in where it is known."""
        if source not in self._sources:
            path = self.path("source%d.src" % len(self._sources))
            args = ["source", source.kind, source.nbytes, source.seed, path]
            if source.tokens:
                args.append(self.nul_file(source.tokens))
            printed = self._make(*args).split()
            self._sources[source] = (path, int(printed[0]) if printed else None)
        return self._sources[source]

    def release(self, source: Source):
        """Removes the file of `source`; it is made again if asked for."""
        path, _ = self._sources.pop(source, (None, None))
        if path and os.path.exists(path):
            os.remove(path)
