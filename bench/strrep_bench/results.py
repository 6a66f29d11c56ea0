"""What a workload measured: the runs of each mode, and the rows of the summary."""

from __future__ import annotations

import statistics
from dataclasses import dataclass, field
from typing import Optional

from . import timing
from .workloads import MB


@dataclass(frozen=True)
class Row:
    """A line of the summary: `subject`'s speed and its share of each of `references`
    (their time over the subject's). `runs` is the number of program runs in one job of
    a start-up row, whose speed is given as the time of one; 0 in a row of bytes."""

    label: str
    subject: str
    references: tuple
    runs: int = 0


@dataclass
class Column:
    """What one mode measured on one workload: the runs of each job's label."""

    mode: timing.Mode
    runs: dict
    nbytes: int
    sizes: dict = field(default_factory=dict)  # bytes of the labels not on the source

    def best(self, label) -> Optional[timing.Run]:
        done = [r for r in self.runs.get(label, []) if r.seconds is not None]
        return min(done, key=lambda r: r.seconds) if done else None

    def speed(self, label) -> Optional[float]:
        r = self.best(label)
        return self.sizes.get(label, self.nbytes) / MB / r.seconds if r else None

    def peak_kb(self, label) -> int:
        return max((r.peak_kb for r in self.runs.get(label, [])), default=0)

    def shares(self, label, reference) -> list:
        """`reference`'s time over `label`'s, for each round that ran both."""
        return [r.seconds / s.seconds
                for s, r in zip(self.runs.get(label, []), self.runs.get(reference, []))
                if s.seconds and r.seconds]

    def share(self, label, reference) -> Optional[float]:
        shares = self.shares(label, reference)
        return statistics.median(shares) if shares else None

    def counts(self, label="strrep") -> set:
        return {r.count() for r in self.runs.get(label, [])}


@dataclass
class Result:
    workload: object
    columns: list
    rows: list
    peers: list = field(default_factory=list)
    notes: list = field(default_factory=list)
    expected: Optional[int] = None  # matches put in the source, where known
