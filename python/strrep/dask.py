"""strrep on a Dask cluster: files, and text already in a Dask bag or DataFrame column.

    from distributed import Client
    import strrep, strrep.dask
    client = Client("scheduler:8786")
    pairs = strrep.Pairs.load("pairs.txt")
    results = strrep.dask.replace_files(pairs, paths, destinations)

Each file is a task. A task carries the Pairs as its pair file's bytes, and a worker process
builds the table once (the package's cache of tables), whatever number of its tasks use it.
The files must be reachable under the same names from every worker (a shared file system).

A worker process that dies in the middle of a task leaves no destination half-written: a
destination other than the source is written to a new file beside it, `.NAME.strrep-partial`,
renamed over it once complete, so the task that the scheduler runs again on another worker
writes the file whole (the partial file of the dead one is truncated and written anew). A
source that is its own destination is edited in place, as the program edits it; a task run
again after the worker died past the rename replaces the already replaced file once more.
Importing this module needs Dask's distributed scheduler (Debian's python3-distributed).
"""

from __future__ import annotations

import os
import stat

import distributed

import strrep

__all__ = ["replace_files", "replace_partitions"]

_PARTIAL = ".%s.strrep-partial"


def _as_pairs(pairs) -> strrep.Pairs:
    """A Pairs as it is, or the pair file at a path, read here."""
    return pairs if isinstance(pairs, strrep.Pairs) else strrep.Pairs.load(pairs)


def _same_or_unknown(source, destination) -> bool:
    """Whether the source is the existing destination, or cannot be told (a source that
    cannot be read): replace_file then decides, and raises the program's error."""
    try:
        return os.path.samefile(source, destination)
    except OSError:
        return True


def _replace_whole(pairs, source, destination, threads) -> strrep.Result:
    """replace_file(source, destination), with a destination other than the source
    written beside it and renamed over it at the end."""
    # Names as str: a bytes name decodes with surrogateescape, which keeps every byte, so that
    # it joins with the partial file's name and compares with the file names of the errors.
    source, destination = os.fsdecode(source), os.fsdecode(destination)
    try:
        existing = os.stat(destination)
    except FileNotFoundError:
        existing = None
    if existing is not None and (_same_or_unknown(source, destination)
                                 or not stat.S_ISREG(existing.st_mode)):
        return pairs.replace_file(source, destination, threads=threads)
    # The real path: a symbolic link's target gets the new content, and the link stays.
    target = os.path.realpath(destination)
    folder, name = os.path.split(target)
    partial = os.path.join(folder, _PARTIAL % name)
    try:
        os.unlink(partial)  # left by a worker that died; the source may have emptied since
    except FileNotFoundError:
        pass
    try:
        result = pairs.replace_file(source, partial, threads=threads)
    except OSError as error:
        if error.filename != partial:
            raise
        # The destination's name, not the partial file's, as replace_file would give it.
        raise OSError(error.errno, error.strerror.replace(partial, destination),
                      destination) from None
    if os.path.lexists(partial):  # an empty source writes nothing, as the program
        if existing is not None:
            os.chmod(partial, stat.S_IMODE(existing.st_mode))
        os.replace(partial, target)
    return result


def _replace_task(source, destination, pairs, threads) -> strrep.FileResult:
    try:
        result = _replace_whole(pairs, source, destination, threads)
    except (OSError, strrep.Error, MemoryError) as error:
        return strrep.FileResult(source, destination, error=error)
    return strrep.FileResult(source, destination, result.replacements, result._counts)


def replace_files(pairs, paths, destinations=None, client=None, *, threads: int = 1) -> list:
    """Replaces each file of `paths` into the destination of the same index, or in place
    without `destinations`, as tasks on the cluster of `client` (default: the current
    client). `pairs` is a strrep.Pairs, or the path of a pair file to read here. Returns a
    strrep.FileResult per file, in order: a file that fails, or whose task fails (a worker
    lost too often), gets its error there, and the others are done. Each task runs the
    engine on `threads` threads: Dask runs as many tasks at once as its workers have."""
    pairs = _as_pairs(pairs)
    sources = [os.fspath(p) for p in paths]
    targets = sources if destinations is None else [os.fspath(p) for p in destinations]
    if len(targets) != len(sources):
        raise ValueError("%d paths but %d destinations" % (len(sources), len(targets)))
    client = client if client is not None else distributed.get_client()
    futures = client.map(_replace_task, sources, targets, pairs=pairs, threads=threads,
                         pure=False)
    distributed.wait(futures)
    results = []
    for future, source, target in zip(futures, sources, targets):
        if future.status == "finished":
            results.append(future.result())
        else:
            results.append(strrep.FileResult(source, target, error=future.exception()))
    return results


def _replace_partition(texts, pairs, threads):
    return pairs.replace_many(texts, threads=threads)


def _replace_series(series, pairs, threads):
    import pandas
    values = list(series)
    # Missing values (None, NaN, pandas.NA) stay as they are.
    texts = [i for i, v in enumerate(values) if isinstance(v, (str, bytes))]
    for i, out in zip(texts, pairs.replace_many([values[i] for i in texts], threads=threads)):
        values[i] = out
    return pandas.Series(values, index=series.index, name=series.name, dtype=series.dtype)


def replace_partitions(pairs, collection, *, threads: int = 1):
    """The lazy replacement of every text (bytes or str) of a dask.bag.Bag, or of a Dask
    DataFrame column (dask.dataframe.Series; missing values stay), partition by partition,
    each in one call of replace_many on `threads` threads. `pairs` is a strrep.Pairs, or the
    path of a pair file to read here."""
    pairs = _as_pairs(pairs)
    import dask.bag
    if isinstance(collection, dask.bag.Bag):
        return collection.map_partitions(_replace_partition, pairs, threads)
    import dask.dataframe
    if isinstance(collection, dask.dataframe.Series):
        return collection.map_partitions(_replace_series, pairs, threads,
                                         meta=collection._meta)
    raise TypeError("replace_partitions takes a dask.bag.Bag or a dask.dataframe.Series, not "
                    + type(collection).__name__)
