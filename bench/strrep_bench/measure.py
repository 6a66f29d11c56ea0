"""What is measured on each workload: the jobs of each mode, taken in alternating order
round after round, and the checks of their outputs.

A workload's jobs are strrep, cp of the same source and the read/write floor, each
writing a new file (removed before each run, outside the timing); a pipe workload runs
each of the three behind `cat SRC |`.
"""

from __future__ import annotations

import os
from dataclasses import dataclass

from . import timing
from .native import Programs
from .peers import Peers
from .results import Column, Result, Row
from .workloads import MB, Inputs, Source, Workload

# The pipe rows' commands: the source through cat, the tool reading standard input.
PIPE_STRREP = 'cat "$1" | "$2" "$3" /dev/stdin "$4" -24031'
PIPE_COPY = 'cat "$1" | "$2" /dev/stdin "$3"'


@dataclass
class Bench:
    programs: Programs
    modes: list
    rounds: int
    inputs: Inputs
    peers: Peers

    def path(self, name):
        return self.inputs.path(name)


def same_file(a, b) -> bool:
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(MB), fb.read(MB)
            if x != y:
                return False
            if not x:
                return True


def same_note(what, same) -> str:
    return "%s: %s" % (what, "same" if same else "DIFFERENT")


def _file_jobs(bench, w, src, pair_file, out, copies):
    """strrep, cp and the floor on `src`, with cp and the floor on either side of
    strrep, so that the alternation puts each of them before it and after it in turn."""
    p = bench.programs
    if w.pipe:
        return [
            timing.Job("cp", ["sh", "-c", PIPE_COPY, "sh", src, "cp", copies["cp"]],
                       timing.removing(copies["cp"])),
            timing.Job("strrep", ["sh", "-c", PIPE_STRREP, "sh", src, p.strrep, pair_file,
                                  out], timing.removing(out), capture=True),
            timing.Job("floor", ["sh", "-c", PIPE_COPY, "sh", src, p.floor, copies["floor"]],
                       timing.removing(copies["floor"])),
        ]
    strrep = timing.Job("strrep", [p.strrep, pair_file, src, out], timing.removing(out),
                        capture=True)
    if not copies:
        return [strrep]
    return [
        timing.Job("cp", ["cp", "--reflink=never", src, copies["cp"]],
                   timing.removing(copies["cp"])),
        strrep,
        timing.Job("floor", [p.floor, src, copies["floor"]],
                   timing.removing(copies["floor"])),
    ]


def measure_workload(bench: Bench, w: Workload) -> Result:
    """Measures strrep, cp and the floor on `w` in every mode, then the peers."""
    src, expected = bench.inputs.source(w.source)
    pair_file = bench.inputs.pair_file(w.pairs)
    # The sparse source's output goes to /dev/null, where strrep skips its holes; cp and
    # the floor would read them or skip the copy altogether, so they are left out.
    sparse = w.source.kind == "sparse"
    outputs = {m.name: os.devnull if sparse else bench.path("%s.strrep%d" % (w.name, i))
               for i, m in enumerate(bench.modes)}
    copies = {} if sparse else {t: bench.path("%s.%s" % (w.name, t))
                                for t in ("cp", "floor")}
    extra = []  # (label, source, bytes): further strrep runs beside the workload's own
    small = Source("sparse", 5 * MB, w.source.seed)
    if sparse:
        extra.append(("strrep 5 MB", bench.inputs.source(small)[0], 5 * MB))
    if w.name == "huge_table":
        # On a one-byte source the run is the start-up and the table build.
        one = bench.path("one.src")
        with open(one, "wb") as f:
            f.write(b"x")
        extra.append(("strrep, table only", one, 1))

    def jobs_of(mode):
        out = outputs[mode.name]
        jobs = _file_jobs(bench, w, src, pair_file, out, copies)
        if w.name == "dense":
            jobs.append(timing.Job("strrep, terminal", [bench.programs.strrep, pair_file, src,
                                                        out], timing.removing(out),
                                   terminal=True))
        for label, path, _ in extra:
            jobs.append(timing.Job(label, [bench.programs.strrep, pair_file, path, os.devnull],
                                   capture=True))
        return jobs

    # The first run warms the page cache (the source was just written; this makes sure).
    timing.timed(timing.Job("warm-up", [bench.programs.strrep, pair_file, src, os.devnull]))
    found = timing.alternate(bench.rounds, bench.modes, jobs_of)
    columns = [Column(m, found[m.name], w.source.nbytes, {l: n for l, _, n in extra})
               for m in bench.modes]
    result = Result(w, columns, [Row(w.label, "strrep", ("cp", "floor") if copies else ())],
                    expected=expected)
    if not sparse:
        _check_outputs(bench, w, src, pair_file, outputs, copies, result)
    timing.removing(*outputs.values(), *copies.values(), bench.path("one.src"))()
    bench.inputs.release(small)
    return result


def _check_outputs(bench, w, src, pair_file, outputs, copies, result):
    first, last = outputs[bench.modes[0].name], outputs[bench.modes[-1].name]
    result.notes.append(same_note("outputs of %s and %s" % (
        bench.modes[0].name, bench.modes[-1].name), same_file(first, last)))
    result.notes.append(same_note("the floor's output and the source",
                                   same_file(copies["floor"], src)))
    if w.pipe:
        # The peers ran on the file rows; the file row's output stands for theirs.
        reference = bench.path(w.name + ".file")
        timing.timed(timing.Job("reference", [bench.programs.strrep, pair_file, src,
                                              reference]))
        result.notes.append(same_note("output through the pipe and from the file",
                                       same_file(last, reference)))
        timing.removing(reference)()
    else:
        result.peers = _run_peers(bench, w, src, last, pair_file)


def _run_peers(bench, w, src, reference, pair_file) -> list:
    """The exact peers on the whole source, or on a slice of it where they would take
    too long; they run unpinned (each is one thread on one file), once on a slice."""
    nbytes = w.source.nbytes
    slow = w.peer_slice is not None and w.peer_slice < nbytes
    peer_src, peer_bytes, peer_ref = src, nbytes, reference
    if slow:
        peer_bytes = w.peer_slice
        peer_src = bench.path(w.name + ".slice")
        with open(src, "rb") as fi, open(peer_src, "wb") as fo:
            fo.write(fi.read(peer_bytes - 1) + b"\n")
        peer_ref = bench.path(w.name + ".slice.strrep")
        timing.timed(timing.Job("slice", [bench.programs.strrep, pair_file, peer_src,
                                          peer_ref]))
    results = bench.peers.run(w.name, bench.inputs.pairs(w.pairs),
                              bench.inputs.nul_file(w.pairs), peer_src, peer_bytes, peer_ref,
                              1 if slow else bench.rounds, same_file)
    for r in results:
        r.tool += " (slice)" if slow else ""
    if slow:
        timing.removing(peer_src, peer_ref)()
    return results
