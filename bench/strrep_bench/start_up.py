"""The start-up rows: strrep once per small file in a shell loop, to new files and in
place, beside sed -i in the same loop and sed -i on all the files in one process. Each run
edits a fresh copy of the files, laid out before it, outside the timing."""

from __future__ import annotations

import os
import shutil

from . import timing
from .measure import Bench, same_file, same_note
from .results import Column, Result, Row
from .workloads import Source, StartUp

# The shell loops, over the files given after the fixed arguments.
LOOP_NEW = ('exe=$1 pairs=$2 out=$3; shift 3; '
            'for f do "$exe" "$pairs" "$f" "$out/${f##*/}" -24031; done')
LOOP_IN_PLACE = 'exe=$1 pairs=$2; shift 2; for f do "$exe" "$pairs" "$f" "$f" -24031; done'
LOOP_SED = 'script=$1; shift; for f do sed -i "$script" "$f"; done'


def sed_script(pairs) -> str:
    """A sed command of one pair, A-Z folded (in the C locale) as strrep folds them."""
    (search, replace), = pairs
    search = "".join("\\" + c if c in "\\.[]*^$/" else c for c in search.decode("latin-1"))
    replace = "".join("\\" + c if c in "\\&/" else c for c in replace.decode("latin-1"))
    return "s/%s/%s/gI" % (search, replace)


def _lay_out(pristine, folder):
    """A `prepare` that makes `folder` a copy of `pristine`, or empty where it is None."""
    def lay():
        shutil.rmtree(folder, ignore_errors=True)
        if pristine:
            shutil.copytree(pristine, folder)
        else:
            os.mkdir(folder)
    return lay


NEW, IN_PLACE = "strrep, new files", "strrep, in place"
SED_LOOP, SED_ONCE = "sed -i loop", "sed -i, one process"


def _cut_files(bench, s, folder) -> list:
    """Writes the files of `s` into `folder`, cut from one text; returns their names."""
    text = Source("text", s.files * s.file_bytes, s.seed)
    path, _ = bench.inputs.source(text)
    os.mkdir(folder)
    names = ["f%04d.txt" % i for i in range(s.files)]
    with open(path, "rb") as f:
        for name in names:
            with open(os.path.join(folder, name), "wb") as out:
                out.write(f.read(s.file_bytes))
    bench.inputs.release(text)
    return names


def _jobs(bench, s, pristine, folders, names) -> list:
    def files_in(label):
        return [os.path.join(folders[label], n) for n in names]

    strrep, pair_file = bench.programs.strrep, bench.inputs.pair_file(s.pairs)
    script = sed_script(bench.inputs.pairs(s.pairs))
    env = {"LC_ALL": "C"}  # sed folds A-Z alone there, as strrep does
    return [
        timing.Job(NEW, ["sh", "-c", LOOP_NEW, "sh", strrep, pair_file, folders[NEW]]
                   + [os.path.join(pristine, n) for n in names],
                   _lay_out(None, folders[NEW]), env=env),
        timing.Job(SED_LOOP, ["sh", "-c", LOOP_SED, "sh", script] + files_in(SED_LOOP),
                   _lay_out(pristine, folders[SED_LOOP]), env=env),
        timing.Job(IN_PLACE, ["sh", "-c", LOOP_IN_PLACE, "sh", strrep, pair_file]
                   + files_in(IN_PLACE), _lay_out(pristine, folders[IN_PLACE]), env=env),
        timing.Job(SED_ONCE, ["sed", "-i", script] + files_in(SED_ONCE),
                   _lay_out(pristine, folders[SED_ONCE]), env=env),
    ]


def _check(result, pristine, folders, names):
    """How many files strrep's new files change, and whether every other job's files
    are the same as those."""
    def files_in(label):
        return [os.path.join(folders[label], n) for n in names]

    reference = files_in(NEW)
    changed = sum(not same_file(a, os.path.join(pristine, n)) for a, n in zip(reference, names))
    result.notes.append("files strrep changed: %d of %d" % (changed, len(names)))
    for label in (IN_PLACE, SED_LOOP, SED_ONCE):
        differ = sum(not same_file(a, b) for a, b in zip(files_in(label), reference))
        result.notes.append(same_note("%s and strrep's new files" % label, differ == 0)
                            + ("" if differ == 0 else " (%d files)" % differ))


def measure(bench: Bench, s: StartUp) -> Result:
    """The four jobs of each mode in alternating order, with the files of each laid out
    anew before each run."""
    pristine = bench.path(s.name + ".files")
    names = _cut_files(bench, s, pristine)
    folders = {label: bench.path("%s.%d" % (s.name, i))
               for i, label in enumerate((NEW, IN_PLACE, SED_LOOP, SED_ONCE))}
    jobs = _jobs(bench, s, pristine, folders, names)
    found = timing.alternate(bench.rounds, bench.modes, lambda mode: jobs)
    columns = [Column(m, found[m.name], s.files * s.file_bytes) for m in bench.modes]
    kb = s.file_bytes // 1024
    result = Result(s, columns, [
        Row("%s, %d files of %d KB, new" % (s.label, s.files, kb), NEW,
            (SED_LOOP, SED_ONCE), s.files),
        Row("%s, %d files of %d KB, in place" % (s.label, s.files, kb), IN_PLACE,
            (SED_LOOP, SED_ONCE), s.files)])
    _check(result, pristine, folders, names)
    for folder in list(folders.values()) + [pristine]:
        shutil.rmtree(folder, ignore_errors=True)
    return result
