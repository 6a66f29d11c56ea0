#!/usr/bin/python3
"""The Python module against the Python peers, and many files against sed and Dask.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--quick]

Workloads (seeded, in a temporary folder): 50,000 ASCII documents of about 270 bytes drawn
from a Zipf-like vocabulary, with capitals, and a table of 10,000 pairs (words and two-word
phrases of the vocabulary, some with capitals). Rows:

- one document per call on one CPU (taskset -c): strrep's replace (bytes, and str),
  pyahocorasick (its longest-match iterator over the ASCII-lowered text and a join, on str)
  and re (a longest-first alternation over bytes with re.IGNORECASE, which folds A to Z alone
  for bytes, as strrep folds them; on a slice of the documents, for it is slow);
- replace_many of all documents on every CPU, against the same peers on one CPU;
- all documents as one text, on one CPU;
- 1,000 files of 4 KB in place: `python3 -m strrep` against `sed -i` on all of them in one
  process (one pair, which sed can take; the 10,000 pairs for strrep alone too);
- 200 files of 5 MB into new files: strrep.dask on a LocalCluster against replace_files in one
  process.

Every peer's output is compared with strrep's and each difference is reported. Each timing is
the best of a few runs; a run is a subprocess of this script, pinned where the row says.
"""

import itertools
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
QUICK = "--quick" in sys.argv
DOCS = 5_000 if QUICK else 50_000
PAIRS = 10_000
FILES, FILE_BYTES = 1_000, 4_096
BIG_FILES, BIG_FILE_BYTES = (20 if QUICK else 200), 5_000_000
RUNS = 3
RE_DOCS = 500  # re tries each alternative at each position: a slice, scaled to docs/s


def vocabulary(generator, size=30_000):
    letters = "abcdefghijklmnopqrstuvwxyz"
    words = set()
    while len(words) < size:
        words.add("".join(generator.choices(letters, k=generator.randint(2, 10))))
    return sorted(words)


def workload(folder):
    """Writes pairs.txt, docs.json (the documents) and one.txt (their concatenation)."""
    generator = random.Random(21)
    words = vocabulary(generator)
    weights = list(itertools.accumulate(1.0 / (rank + 10) for rank in range(len(words))))
    drawn = iter(generator.choices(words, cum_weights=weights, k=DOCS * 60 + PAIRS * 4))
    searches = {}
    while len(searches) < PAIRS:
        if generator.random() < 0.8:
            search = next(drawn)
        else:
            search = next(drawn) + " " + next(drawn)
        if generator.random() < 0.1:
            search = search.capitalize()
        searches.setdefault(search.lower(), (search, generator.choice(words).upper()))
    pair_file = "\n".join("[%s]{%s}" % pair for pair in searches.values())
    with open(os.path.join(folder, "pairs.txt"), "w") as f:
        f.write(pair_file + "\n")
    docs = []
    for _ in range(DOCS):
        doc = []
        length = 0
        target = generator.randint(250, 290)
        while length < target:
            word = next(drawn)
            roll = generator.random()
            if roll < 0.1:
                word = word.capitalize()
            elif roll < 0.12:
                word = word.upper()
            word += generator.choice([" "] * 12 + [", ", ". ", "\n"])
            doc.append(word)
            length += len(word)
        docs.append("".join(doc))
    with open(os.path.join(folder, "docs.json"), "w") as f:
        json.dump(docs, f)
    with open(os.path.join(folder, "one.txt"), "w") as f:
        f.write("".join(docs))


# The measurements, each run in a process of its own (`--part NAME FOLDER`).

def best(function, runs=RUNS):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def load(folder):
    with open(os.path.join(folder, "docs.json")) as f:
        docs = json.load(f)
    with open(os.path.join(folder, "pairs.txt"), "rb") as f:
        pair_file = f.read()
    return docs, pair_file


def peer_pairs(pair_file):
    """The pairs as strrep reads them, in file order: (search, replacement) bytes."""
    import strrep
    table = strrep.Pairs(pair_file)
    kept, seen = [], set()
    # The file order decides between case-equal search strings: the first one wins.
    for search, replace in re.findall(rb"\[([^\]]*)\]\{([^}]*)\}", pair_file):
        if search.lower() not in seen:
            seen.add(search.lower())
            kept.append((search, replace))
    assert len(kept) == len(table), (len(kept), len(table))
    return kept


def automaton(pairs):
    import ahocorasick
    machine = ahocorasick.Automaton()
    for search, replace in pairs:
        machine.add_word(search.lower().decode("ascii"),
                         (len(search), replace.decode("ascii")))
    machine.make_automaton()
    return machine


def aho_replace(machine, doc):
    """Longest match at the leftmost place, as pyahocorasick's iter_long gives them."""
    out, last = [], 0
    for end, (length, replace) in machine.iter_long(doc.lower()):
        out.append(doc[last:end - length + 1])
        out.append(replace)
        last = end + 1
    out.append(doc[last:])
    return "".join(out)


def regex(pairs):
    table = {s.lower(): r for s, r in pairs}
    searches = sorted(table, key=len, reverse=True)
    pattern = re.compile(b"|".join(re.escape(s) for s in searches), re.IGNORECASE)
    return lambda doc: pattern.sub(lambda m: table[m.group().lower()], doc)


def differences(outputs, expected):
    return sum(a != b for a, b in zip(outputs, expected))


def part_docs(folder, mode):
    import strrep
    docs, pair_file = load(folder)
    pairs = strrep.Pairs(pair_file)
    data = [d.encode() for d in docs]
    total = sum(len(d) for d in data)
    found = {"docs": len(docs), "bytes": total}
    if mode == "one":
        expected = [pairs.replace(d) for d in data]
        found["strrep bytes"] = best(lambda: [pairs.replace(d) for d in data])
        found["strrep str"] = best(lambda: [pairs.replace(d) for d in docs])
        machine = automaton(peer_pairs(pair_file))
        outputs = [aho_replace(machine, d) for d in docs]
        found["pyahocorasick differs"] = differences([o.encode() for o in outputs], expected)
        found["pyahocorasick"] = best(lambda: [aho_replace(machine, d) for d in docs])
        replace = regex(peer_pairs(pair_file))
        outputs = [replace(d) for d in data[:RE_DOCS]]
        found["re differs"] = differences(outputs, expected[:RE_DOCS])
        found["re"] = best(lambda: [replace(d) for d in data[:RE_DOCS]], 1) * len(data) / RE_DOCS
    elif mode == "many":
        found["processors"] = len(os.sched_getaffinity(0))
        expected = [pairs.replace(d) for d in data]
        outputs = pairs.replace_many(data)
        found["replace_many differs"] = differences(outputs, expected)
        found["strrep replace_many"] = best(lambda: pairs.replace_many(data))
        found["strrep replace_many str"] = best(lambda: pairs.replace_many(docs))
    elif mode == "text":
        text = "".join(docs)
        data = text.encode()
        expected = pairs.replace(data)
        found["strrep one text"] = best(lambda: pairs.replace(data))
        machine = automaton(peer_pairs(pair_file))
        found["pyahocorasick differs"] = int(aho_replace(machine, text).encode() != expected)
        found["pyahocorasick one text"] = best(lambda: aho_replace(machine, text))
    return found


def lay_out(pristine, folder):
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(pristine, folder)
    return sorted(os.path.join(folder, n) for n in os.listdir(folder))


def timed_command(command, prepare, runs=RUNS, env=None):
    times = []
    for _ in range(runs):
        prepare()
        start = time.perf_counter()
        subprocess.run(command(), check=True, stdout=subprocess.DEVNULL, env=env)
        times.append(time.perf_counter() - start)
    return min(times)


def part_files(folder):
    """1,000 files of 4 KB in place: python3 -m strrep and sed -i, in one process each."""
    text = open(os.path.join(folder, "one.txt"), "rb").read()
    text = text * (FILES * FILE_BYTES // len(text) + 1)  # a quick run has less than 4 MB
    pristine = os.path.join(folder, "small")
    os.mkdir(pristine)
    for i in range(FILES):
        with open(os.path.join(pristine, "f%04d.txt" % i), "wb") as f:
            f.write(text[i * FILE_BYTES:(i + 1) * FILE_BYTES])
    one_pair = os.path.join(folder, "one_pair.txt")
    with open(one_pair, "wb") as f:
        f.write(b"[the]{THE}")
    work = {name: os.path.join(folder, name) for name in ("strrep", "sed", "table")}
    names = {name: lay_out(pristine, path) for name, path in work.items()}
    environment = dict(os.environ, LC_ALL="C")  # sed folds A to Z alone there, as strrep
    module = [sys.executable, "-m", "strrep"]
    found = {
        "python3 -m strrep, one pair": timed_command(
            lambda: module + [one_pair] + names["strrep"],
            lambda: lay_out(pristine, work["strrep"]), env=environment),
        "sed -i, one process, one pair": timed_command(
            lambda: ["sed", "-i", "s/the/THE/gI"] + names["sed"],
            lambda: lay_out(pristine, work["sed"]), env=environment),
        "python3 -m strrep, 10,000 pairs": timed_command(
            lambda: module + [os.path.join(folder, "pairs.txt")] + names["table"],
            lambda: lay_out(pristine, work["table"]), env=environment),
        "python3 -c 'import strrep'": timed_command(
            lambda: [sys.executable, "-c", "import strrep"], lambda: None),
    }
    found["files differ, strrep and sed"] = sum(
        open(a, "rb").read() != open(b, "rb").read()
        for a, b in zip(names["strrep"], names["sed"]))
    for path in work.values():
        shutil.rmtree(path)
    shutil.rmtree(pristine)
    return found


def part_dask(folder):
    """200 files of 5 MB into new files: Dask on a local cluster, and replace_files."""
    import logging
    import distributed
    import strrep
    import strrep.dask
    text = open(os.path.join(folder, "one.txt"), "rb").read()
    blob = (text * (BIG_FILE_BYTES // len(text) + 1))[:BIG_FILE_BYTES]
    sources_folder = os.path.join(folder, "big")
    os.mkdir(sources_folder)
    sources = []
    for i in range(BIG_FILES):
        path = os.path.join(sources_folder, "f%03d.txt" % i)
        shift = (i * 7919) % len(blob)
        with open(path, "wb") as f:
            f.write(blob[shift:] + blob[:shift])
        sources.append(path)
    pairs = strrep.Pairs.load(os.path.join(folder, "pairs.txt"))
    outs = {name: os.path.join(folder, name) for name in ("dask", "local")}
    targets = {name: [os.path.join(path, os.path.basename(s)) for s in sources]
               for name, path in outs.items()}

    def fresh(name):
        shutil.rmtree(outs[name], ignore_errors=True)
        os.mkdir(outs[name])

    found = {"bytes": BIG_FILES * BIG_FILE_BYTES}
    times = []
    for _ in range(RUNS):
        fresh("local")
        start = time.perf_counter()
        results = pairs.replace_files(sources, targets["local"])
        times.append(time.perf_counter() - start)
    assert all(r.ok for r in results)
    found["replace_files, one process"] = min(times)
    with distributed.LocalCluster(silence_logs=logging.CRITICAL, dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        info = client.scheduler_info()["workers"].values()
        found["cluster"] = "%d workers, %d threads" % (len(info), sum(w["nthreads"] for w in info))
        times = []
        for _ in range(RUNS):
            fresh("dask")
            start = time.perf_counter()
            results = strrep.dask.replace_files(pairs, sources, targets["dask"], client)
            times.append(time.perf_counter() - start)
        assert all(r.ok for r in results), [r for r in results if not r.ok][:3]
        found["strrep.dask, local cluster"] = min(times)
    found["files differ, dask and replace_files"] = sum(
        open(a, "rb").read() != open(b, "rb").read()
        for a, b in zip(targets["dask"], targets["local"]))
    for path in list(outs.values()) + [sources_folder]:
        shutil.rmtree(path)
    return found


def run_part(folder, name, cpu=None):
    command = [sys.executable, os.path.abspath(__file__), "--part", name, folder]
    if QUICK:
        command.append("--quick")
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    run = subprocess.run(command, check=True, stdout=subprocess.PIPE)
    return json.loads(run.stdout)


def report(one, many, text, files, dask):
    docs, size = one["docs"], one["bytes"]

    def rate(seconds, count=docs, volume=size):
        return "%9.0f docs/s %7.1f MB/s %7.2f µs/doc" % (
            count / seconds, volume / seconds / 1e6, seconds / count * 1e6)

    aho = one["pyahocorasick"]
    print("%d documents, %.0f bytes each on average, %d pairs" % (docs, size / docs, PAIRS))
    print("\none document per call, one CPU")
    for key in ("strrep bytes", "strrep str", "pyahocorasick", "re"):
        print("  %-24s %s  %5.1fx pyahocorasick" % (key, rate(one[key]), aho / one[key]))
    print("  outputs that differ from strrep's: pyahocorasick %d, re %d of %d"
          % (one["pyahocorasick differs"], one["re differs"], RE_DOCS))
    print("\nreplace_many, %d CPUs" % many["processors"])
    for key in ("strrep replace_many", "strrep replace_many str"):
        print("  %-24s %s  %5.1fx pyahocorasick" % (key, rate(many[key]), aho / many[key]))
    print("  outputs that differ from replace's: %d" % many["replace_many differs"])
    print("\nall documents as one text, one CPU")
    for key in ("strrep one text", "pyahocorasick one text"):
        print("  %-24s %7.1f MB/s  %5.1fx pyahocorasick" % (
            key, size / text[key] / 1e6, text["pyahocorasick one text"] / text[key]))
    print("  pyahocorasick's output differs: %s" % bool(text["pyahocorasick differs"]))
    print("\n%d files of %d bytes in place, every CPU" % (FILES, FILE_BYTES))
    for key in ("python3 -m strrep, one pair", "sed -i, one process, one pair",
                "python3 -m strrep, 10,000 pairs", "python3 -c 'import strrep'"):
        print("  %-34s %.3f s" % (key, files[key]))
    print("  files that differ, strrep and sed: %d" % files["files differ, strrep and sed"])
    print("\n%d files of %d MB into new files" % (BIG_FILES, BIG_FILE_BYTES // 1_000_000))
    for key in ("replace_files, one process", "strrep.dask, local cluster"):
        print("  %-30s %6.2f s %7.0f MB/s" % (key, dask[key], dask["bytes"] / dask[key] / 1e6))
    print("  cluster: %s; files that differ: %d" % (dask["cluster"],
                                                    dask["files differ, dask and replace_files"]))


def main():
    if "--part" in sys.argv:
        name, folder = sys.argv[sys.argv.index("--part") + 1:][:2]
        parts = {"one": lambda: part_docs(folder, "one"), "many": lambda: part_docs(folder, "many"),
                 "text": lambda: part_docs(folder, "text"), "files": lambda: part_files(folder),
                 "dask": lambda: part_dask(folder)}
        json.dump(parts[name](), sys.stdout)
        return
    folder = tempfile.mkdtemp(prefix="strrep-python-bench-")
    try:
        workload(folder)
        cpu = sorted(os.sched_getaffinity(0))[-1]
        report(run_part(folder, "one", cpu), run_part(folder, "many"),
               run_part(folder, "text", cpu), run_part(folder, "files"),
               run_part(folder, "dask"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
