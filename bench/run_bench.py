#!/usr/bin/env python3
"""Throughput and memory of strrep against cp and against exact peers.

Generates the workloads (seeded) into a temporary folder that is removed at the end and
runs strrep on each in two modes: pinned to one CPU with taskset, where the engine runs
one thread, and on every CPU the process may use, where it runs one thread per CPU. In
each mode cp of the same file is timed as well, each cp run paired with a strrep run and
the two taken in alternating order (cp first, then strrep first). Prints per workload and
mode the best MB/s, the median over the pairs of strrep's share of cp (strrep's MB/s over
cp's), the peak memory, the thread count and the replacement count, and at the end a
summary table of both modes. strrep runs in a session of its own with no terminal; the
dense workload also runs under a pseudo-terminal to show what the progress line costs.
Where a peer computes the same result, its output is compared with strrep's, and the
outputs of the two modes are compared with each other.

Environment:
  STRREP_BENCH_SCALE  size factor (default 1: 200 MB texts; 0.05 for a quick run)
  STRREP_BENCH_LARGE  size of the large-file workload in GB (default 5)
  STRREP_BENCH_RUNS   timed runs per tool and mode, best one kept (default 3)
  STRREP_BENCH_ONLY   comma-separated workload names to run (default all); common_word
                      stands for all four common_word_* workloads
"""

import argparse
import fcntl
import os
import pty
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time

MB = 1 << 20
SEED = 20240601
PEER_TIMEOUT = 60  # seconds; a peer slower than this is reported as such
TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None
COUNT_LINE = re.compile(rb"Number of Replacements Made: *(\d+)")

WORDS = (
    "the of and to a in is it you that he was for on are with as I his they be at one "
    "have this from or had by word but what some we can out other were all there when up "
    "use your how said an each she which do their time if will way about many then them "
    "write would like so these her long make thing see him two has look more day could go "
    "come did number sound no most people my over know water than call first who may down "
    "side been now find"
).split()

# The common words measured one at a time, each with its replacement.
COMMON_WORDS = [("this", "that"), ("the", "THE"), ("and", "AND"), ("of the", "OF THE")]
# A word the generated text never holds: its syllables have no q, x, z or j.
NEVER_WORD = ("qqxzzj", "found")


def vocabulary(rng):
    onsets = "b c d f g h l m n p r s t v w st tr ch sh th pl gr".split()
    vowels = "a e i o u ea ou io ai".split()
    codas = ["", "n", "r", "s", "t", "l", "nd", "ng", "ck", "st", "rt"]
    words = list(WORDS)
    while len(words) < 5000:
        words.append("".join(rng.choice(onsets) + rng.choice(vowels) + rng.choice(codas)
                             for _ in range(rng.randint(1, 3))))
    return words


def english_base(size, rng):
    """About `size` bytes of sentences with Zipf-like word frequencies."""
    words = vocabulary(rng)
    cum, total = [], 0.0
    for i in range(len(words)):
        total += 1.0 / (i + 1)
        cum.append(total)
    out, length, start = [], 0, True
    while length < size:
        batch = rng.choices(words, cum_weights=cum, k=100000)
        marks = rng.choices([" ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ",
                             ". ", ", ", ".\n"], k=len(batch))
        parts = []
        for word, mark in zip(batch, marks):
            if start:
                word = word[0].upper() + word[1:]
            parts.append(word)
            parts.append(mark)
            start = mark[0] == "."
        chunk = "".join(parts).encode()
        out.append(chunk)
        length += len(chunk)
    return b"".join(out)[:size]


def csv_base(size, rng):
    """About `size` bytes of CSV lines of 6 to 11 fields separated by ';', the fields
    drawn from a pool of random ones (digits, or now and then letters)."""
    digits = "0123456789"
    letters = "abcdefghijklmnopqrstuvwxyz"
    pool = ["".join(rng.choices(letters if rng.random() < 0.3 else digits,
                                k=rng.randint(1, 9)))
            for _ in range(1 << 16)]
    lines, length = [], 0
    while length < size:
        line = ";".join(rng.choices(pool, k=rng.randint(6, 11))) + "\n"
        lines.append(line)
        length += len(line)
    return "".join(lines).encode()[:size]


def write_repeated(path, base, size, rng):
    """Writes `size` bytes made of line-aligned pieces of `base` in random order."""
    piece = 1 * MB
    with open(path, "wb") as f:
        written = 0
        while written < size:
            at = rng.randrange(0, max(1, len(base) - piece))
            nl = base.find(b"\n", at)
            at = nl + 1 if 0 <= nl < at + 4096 else at
            chunk = base[at:at + min(piece, size - written)]
            f.write(chunk)
            written += len(chunk)
        # End on a line end: line-based peers add one otherwise.
        f.seek(size - 1)
        f.write(b"\n")


def escape(text):
    return "".join("\\" + c if c in "[]{}\\" else c for c in text)


def write_pairs(path, pairs):
    with open(path, "w", encoding="latin-1") as f:
        for search, replace in pairs:
            f.write("[%s]{%s}\n" % (escape(search), escape(replace)))


def dictionary_pairs(count, rng, common=True):
    """Words and phrases, some prefixes of others, some case-equal duplicates: the
    most frequent words of the text (nearly every word of the text is replaced), or
    words drawn from the whole vocabulary."""
    words = vocabulary(rng)
    if not common:
        words = rng.sample(words, len(words))
    pairs, i = [], 0
    while len(pairs) < count:
        word = words[i % len(words)]
        i += 1
        kind = rng.randrange(10)
        search = word
        if kind < 2 and len(word) > 2:
            search = word[:-1]  # a prefix of another search string
        elif kind < 4:
            search = word + " " + words[rng.randrange(200)]  # a phrase
        elif kind < 5:
            search = word[0].upper() + word[1:]
        pairs.append((search, "<" + search + ">"))
        if rng.randrange(20) == 0 and len(pairs) < count:
            pairs.append((search.upper(), "[" + search.upper() + "]"))  # case-equal
    return pairs


def token_pairs(count, rng):
    chars = "abcdefghijklmnopqrstuvwxyz0123456789"
    return [("".join(rng.choice(chars) for _ in range(rng.randint(4, 12))), "#%d" % i)
            for i in range(count)]


def letter_token_pairs(count, rng):
    """`count` distinct random tokens of 5 to 12 lower-case letters."""
    letters = "abcdefghijklmnopqrstuvwxyz"
    tokens = set()
    while len(tokens) < count:
        tokens.add("".join(rng.choices(letters, k=rng.randint(5, 12))))
    return [(token, "#%d" % i) for i, token in enumerate(sorted(tokens))]


def interleave_tokens(text, tokens, rng, spacing=40):
    """The words of `text` with a token drawn from `tokens` after every stretch of
    them, so that a token starts about every `spacing` bytes. Returns the bytes and
    the number of tokens put in."""
    average_token = sum(len(t) for t in tokens) / len(tokens) + 1
    # The cut runs on to the next space, some 5 bytes further on average.
    gap = max(2, round(spacing - average_token - 5))
    drawn = [t.encode() + b" " for t in rng.choices(tokens, k=len(text) // gap + 1)]
    parts, at, count = [], 0, 0
    while at < len(text):
        cut = text.find(b" ", at + rng.randint(gap // 2, gap + gap // 2))
        if cut < 0:
            parts.append(text[at:])
            break
        parts.append(text[at:cut + 1])
        parts.append(drawn[count])
        count += 1
        at = cut + 1
    return b"".join(parts), count


PERL_SCRIPT = r"""
# Pairs come NUL-separated in file order: the first of case-equal search strings wins,
# and the alternation tries longer strings first, which makes the leftmost match the
# longest one. Only A-Z fold (byte strings, no locale).
open(my $p, '<:raw', shift) or die;
local $/ = "\0";
my (%rep, @alts);
while (defined(my $s = <$p>)) {
  chomp $s;
  my $r = <$p>; chomp $r;
  next if $s eq '';
  my $k = lc $s;
  next if exists $rep{$k};
  $rep{$k} = $r;
  push @alts, $s;
}
@alts = sort { length($b) <=> length($a) } @alts;
my $alt = join '|', map { quotemeta } @alts;
my $re = qr/($alt)/i;
$/ = "\n";
binmode STDIN; binmode STDOUT;
while (<STDIN>) { s/$re/$rep{lc $1}/g; print; }
"""


class Run:
    def __init__(self, seconds, peak_kb, status, output=None, cpu_seconds=0.0,
                 stdout=b""):
        self.seconds, self.peak_kb, self.status, self.output = seconds, peak_kb, status, output
        self.cpu_seconds, self.stdout = cpu_seconds, stdout

    def count(self):
        """The replacement count from strrep's count line, or None."""
        found = COUNT_LINE.search(self.stdout)
        return int(found.group(1)) if found else None


def timed(argv, stdin_path=None, stdout_path=None, timeout=None, terminal=False,
          capture=False):
    """Runs argv in a session of its own; returns wall time, peak RSS, the CPU time
    (user and system, all threads) and status, with standard output if `capture`."""
    if capture:
        fd, stdout_path = tempfile.mkstemp(prefix="strrep-stdout-")
        os.close(fd)
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    stdout = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    master = slave = None
    drain = None
    kwargs = {"start_new_session": True}
    if terminal:
        master, slave = pty.openpty()

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        kwargs = {"preexec_fn": own_terminal}
        stdin, stdout = slave, slave

        def read_all():
            try:
                while os.read(master, 65536):
                    pass
            except OSError:
                pass

        drain = threading.Thread(target=read_all, daemon=True)
        drain.start()
    # Peak memory comes from /usr/bin/time, whose child starts small: a child forked
    # straight from this script would inherit the script's own peak.
    peak_file = None
    if TIME:
        fd, peak_file = tempfile.mkstemp(prefix="strrep-peak-")
        os.close(fd)
        argv = [TIME, "-f", "%M", "-o", peak_file] + argv
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL,
                            **kwargs)
    deadline = None if timeout is None else start + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if deadline and time.perf_counter() > deadline:
            os.killpg(proc.pid, 9) if not terminal else proc.kill()
            os.wait4(proc.pid, 0)
            return Run(None, 0, "timeout")
        time.sleep(0.002)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    for handle in (stdin, stdout):
        if hasattr(handle, "close"):
            handle.close()
    if terminal:
        os.close(slave)
        drain.join(1)
        os.close(master)
    peak_kb = 0
    if peak_file:
        with open(peak_file) as f:
            lines = f.read().split()
        os.remove(peak_file)
        # time reports a signalled or failed child on a line of its own first.
        peak_kb = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    output = b""
    if capture:
        with open(stdout_path, "rb") as f:
            output = f.read()
        os.remove(stdout_path)
    # The usage of the time process includes that of the child it waited for.
    return Run(seconds, peak_kb, proc.returncode, cpu_seconds=usage.ru_utime + usage.ru_stime,
               stdout=output)


def fresh_run(argv, fresh=None, **kw):
    """One timed run. `fresh` names an output file that is removed, and everything
    written back, before the run: truncating a large file, or the writeback of the last
    run's pages, would otherwise fall into the time."""
    if fresh and os.path.exists(fresh):
        os.remove(fresh)
    os.sync()
    return timed(argv, **kw)


def best_of(runs, argv, fresh=None, **kw):
    """The fastest of `runs` runs (each as `fresh_run`)."""
    best = None
    for _ in range(runs):
        r = fresh_run(argv, fresh, **kw)
        if r.seconds is None:
            return r
        if best is None or r.seconds < best.seconds:
            best = r
    return best


def same_file(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(MB), fb.read(MB)
            if x != y:
                return False
            if not x:
                return True


def find_strrep(root):
    """The program to measure: $STRREP, or build/strrep."""
    exe = os.environ.get("STRREP") or os.path.join(root, "build", "strrep")
    if not os.access(exe, os.X_OK):
        sys.exit("no %s: build the project first" % exe)
    return exe


class Mode:
    """How strrep and cp are started: `prefix` goes before the command; `threads` is
    the number of CPUs strrep may use that way, which is the number of its threads."""

    def __init__(self, name, prefix, threads):
        self.name, self.prefix, self.threads = name, prefix, threads


def modes_of_this_process():
    cpus = sorted(os.sched_getaffinity(0))
    if not shutil.which("taskset"):
        sys.exit("taskset is needed (util-linux) to pin runs to one CPU")
    # The last CPU the process may use: the first one tends to take more interrupts.
    return [Mode("one core", ["taskset", "-c", str(cpus[-1])], 1),
            Mode("all cores", [], len(cpus))], cpus


class Workload:
    """A source and a pair table. `kind` says how the source is made (text, csv, a,
    tokens, sparse); workloads of one kind and size share the source file. `peer_slice`
    is the number of bytes the slow peers get instead of the whole source."""

    def __init__(self, name, label, nbytes, kind, pairs, peer_slice=None, group=None):
        self.name, self.label, self.nbytes, self.kind = name, label, nbytes, kind
        self.pairs, self.peer_slice, self.group = pairs, peer_slice, group

    def source_key(self):
        # Tokens come from the workload's own pair table.
        return (self.kind, self.nbytes, self.name if self.kind == "tokens" else "")


def workloads(scale, large_gb):
    size = lambda mb: max(1, int(mb * scale * MB))
    rng = lambda name: random.Random("%d:%s" % (SEED, name))
    text = size(200)
    w = [Workload("one_word", 'one word "people"', text, "text", [("people", "persons")])]
    for search, replace in COMMON_WORDS:
        w.append(Workload("common_word_" + search.replace(" ", "_"),
                          'common word "%s"' % search, text, "text", [(search, replace)],
                          group="common_word"))
    w += [
        Workload("never", 'never-occurring word "%s"' % NEVER_WORD[0], text, "text",
                 [NEVER_WORD]),
        Workload("dictionary", "dictionary, 1000 pairs", text, "text",
                 dictionary_pairs(1000, rng("dictionary"), common=False),
                 peer_slice=16 * MB),
        Workload("dictionary_common", "dictionary of frequent words", text, "text",
                 dictionary_pairs(1000, rng("dictionary_common")), peer_slice=16 * MB),
        Workload("pathological", "pathological a*1000+b, a", size(50), "a",
                 [("a" * 1000 + "b", "X"), ("a", "b")], peer_slice=256 * 1024),
        # The same with a short shared prefix: linear means no faster.
        Workload("pathological_control", "its control aab, a", size(50), "a",
                 [("aab", "X"), ("a", "b")], peer_slice=256 * 1024),
        # Runs of a shorter than the look-ahead: every position goes through the
        # automaton, none takes the winner of a long run.
        Workload("pathological_lines", "pathological, a line of 999 a's", size(50),
                 "a_lines", [("a" * 1000 + "b", "X"), ("a", "b")],
                 peer_slice=256 * 1024),
        Workload("dense", 'dense ";" to "," in CSV', size(200), "csv", [(";", ",")]),
        Workload("huge_table", "huge table, sparse matches", size(50), "text",
                 token_pairs(100000, rng("huge_table")), peer_slice=64 * 1024),
        Workload("huge_table_dense", "huge table, dense matches", text, "tokens",
                 letter_token_pairs(100000, rng("huge_table_dense")), peer_slice=64 * 1024),
        Workload("large", "%g GB sparse, one word" % large_gb, int(large_gb * 1024 * MB),
                 "sparse", [("people", "persons")]),
    ]
    return w


def write_source(w, path, text_base, rng):
    """Writes the source of `w`; returns the number of matches put in where known."""
    if w.kind == "text":
        write_repeated(path, text_base, w.nbytes, rng)
    elif w.kind == "csv":
        write_repeated(path, csv_base(min(w.nbytes, 24 * MB), rng), w.nbytes, rng)
    elif w.kind == "tokens":
        base, count = interleave_tokens(text_base, [s for s, _ in w.pairs], rng)
        write_repeated(path, base, w.nbytes, rng)
        return round(count * w.nbytes / len(base))
    elif w.kind == "a":
        with open(path, "wb") as f:
            for at in range(0, w.nbytes, MB):
                f.write(b"a" * min(MB, w.nbytes - at))
            f.seek(w.nbytes - 1)
            f.write(b"\n")  # line-based peers add one otherwise
    elif w.kind == "a_lines":
        lines = (b"a" * 999 + b"\n") * 1024
        with open(path, "wb") as f:
            for at in range(0, w.nbytes, len(lines)):
                f.write(lines[:w.nbytes - at])
    else:  # sparse, with islands of text every 256 MB
        with open(path, "wb") as f:
            f.truncate(w.nbytes)
            for at in range(0, w.nbytes - MB, 256 * MB):
                f.seek(at)
                f.write(text_base[:MB])
    return None


def alternating(runs, modes, jobs_of):
    """Runs the jobs of each mode `runs` times: the modes in turn each round, and the
    jobs of a mode in their order one round and reversed the next (A B, B A, ...), so
    that the pair A, B meets the same conditions. `jobs_of(mode)` lists the mode's jobs
    as (label, argv, fresh, keyword arguments of timed). Returns {mode name: {label:
    [Run, ...]}}, stopping a label's runs at its first timeout."""
    found = {m.name: {} for m in modes}
    for turn in range(runs):
        for mode in modes:
            jobs = jobs_of(mode)
            for label, argv, fresh, kw in (jobs if turn % 2 == 0 else jobs[::-1]):
                done = found[mode.name].setdefault(label, [])
                if done and done[-1].seconds is None:
                    continue
                done.append(fresh_run(argv, fresh, **kw))
    return found


class Column:
    """What one mode measured on one workload."""

    def __init__(self, mode, nbytes, runs):
        self.mode, self.nbytes, self.runs = mode, nbytes, runs
        self.sizes = {}  # source sizes of the labels not run on the workload's source

    def best(self, label):
        done = [r for r in self.runs.get(label, []) if r.seconds is not None]
        return min(done, key=lambda r: r.seconds) if done else None

    def speed(self, label):
        r = self.best(label)
        return self.sizes.get(label, self.nbytes) / MB / r.seconds if r else None

    def peak_kb(self, label):
        return max((r.peak_kb for r in self.runs.get(label, [])), default=0)

    def shares(self):
        """strrep's MB/s over cp's, for each pair of runs."""
        return [c.seconds / s.seconds for s, c in zip(self.runs.get("strrep", []),
                                                      self.runs.get("cp", []))
                if s.seconds and c.seconds]

    def share(self):
        shares = self.shares()
        return statistics.median(shares) if shares else None

    def counts(self):
        return {r.count() for r in self.runs.get("strrep", [])}


class Bench:
    """What every workload needs: the program, the modes, the runs, the folder, the
    peers found on the machine and the English-like text the sources are made from."""

    def __init__(self, strrep, modes, runs, folder, text_base):
        self.strrep, self.modes, self.runs = strrep, modes, runs
        self.folder, self.text_base = folder, text_base
        self.peers = {"perl": shutil.which("perl"), "sd": shutil.which("sd"),
                      "rg": shutil.which("rg")}
        self.perl_script = os.path.join(folder, "replace.pl")
        with open(self.perl_script, "w") as f:
            f.write(PERL_SCRIPT)

    def path(self, name):
        return os.path.join(self.folder, name)


def run_workload(bench, w, src):
    """Measures strrep and cp on `w` in every mode, then the peers; returns the columns
    (one per mode), the peer results and notes on the outputs."""
    pair_file = bench.path(w.name + ".pairs")
    write_pairs(pair_file, w.pairs)
    dst = bench.path(w.name + ".out")
    sparse = w.kind == "sparse"
    # The large output goes to /dev/null; each mode keeps its own, to compare them.
    outputs = {m.name: "/dev/null" if sparse else bench.path("%s.strrep%d" % (w.name, i))
               for i, m in enumerate(bench.modes)}
    extra = []
    if sparse:
        small = bench.path("small.src")
        with open(small, "wb") as f:
            f.truncate(5 * MB)
            f.write(bench.text_base[:MB])
        extra.append(("strrep 5 MB", small, 5 * MB))
    if w.name == "huge_table":
        # On a one-byte source the run is the start-up and the table build.
        one = bench.path("one.src")
        with open(one, "wb") as f:
            f.write(b"x")
        extra.append(("strrep, table only", one, 1))

    def jobs_of(mode):
        out = outputs[mode.name]
        fresh = None if sparse else out
        jobs = [("strrep", mode.prefix + [bench.strrep, pair_file, src, out], fresh,
                 {"capture": True})]
        if not sparse:
            jobs.insert(0, ("cp", mode.prefix + ["cp", "--reflink=never", src, dst], dst, {}))
        if w.name == "dense":
            jobs.append(("strrep, terminal", mode.prefix + [bench.strrep, pair_file, src, out],
                         fresh, {"terminal": True}))
        for label, path, _ in extra:
            jobs.append((label, mode.prefix + [bench.strrep, pair_file, path, "/dev/null"],
                         None, {"capture": True}))
        return jobs

    # The first run warms the page cache (the source was just written; this makes sure).
    timed([bench.strrep, pair_file, src, outputs[bench.modes[-1].name]])
    found = alternating(bench.runs, bench.modes, jobs_of)
    columns = [Column(m, w.nbytes, found[m.name]) for m in bench.modes]
    for c in columns:
        for label, _, nbytes in extra:
            c.sizes[label] = nbytes
    notes, peer_results = [], []
    if not sparse:
        first, last = outputs[bench.modes[0].name], outputs[bench.modes[-1].name]
        notes.append("outputs of %s and %s: %s" % (
            bench.modes[0].name, bench.modes[-1].name,
            "same" if same_file(first, last) else "DIFFERENT"))
        peer_results = run_peers(bench, w, src, last, pair_file)
    for path in list(outputs.values()) + [dst] + [p for _, p, _ in extra]:
        if path != "/dev/null" and os.path.exists(path):
            os.remove(path)
    return columns, peer_results, notes


def run_peers(bench, w, src, reference, pair_file):
    """The exact peers, each compared with strrep's output `reference`: on the whole
    source, or on a slice of it where they would take too long. They run unpinned (each
    is one thread on one file) and once on a slice."""
    nul_pairs = bench.path(w.name + ".nul")
    with open(nul_pairs, "wb") as f:
        for s, r in w.pairs:
            f.write(s.encode("latin-1") + b"\0" + r.encode("latin-1") + b"\0")
    dst = bench.path(w.name + ".peer")
    slow = w.peer_slice is not None and w.peer_slice < w.nbytes
    peer_src, peer_bytes, peer_ref = src, w.nbytes, reference
    if slow:
        peer_bytes = w.peer_slice
        peer_src = bench.path(w.name + ".slice")
        with open(src, "rb") as fi, open(peer_src, "wb") as fo:
            fo.write(fi.read(peer_bytes - 1) + b"\n")
        peer_ref = bench.path(w.name + ".slice.strrep")
        timed([bench.strrep, pair_file, peer_src, peer_ref])
    argvs = []
    if bench.peers["perl"]:
        argvs.append(("perl", [bench.peers["perl"], bench.perl_script, nul_pairs]))
    if len(w.pairs) == 1 and bench.peers["sd"]:
        s, rep = w.pairs[0]
        argvs.append(("sd", [bench.peers["sd"], "-s", "-f", "i", s, rep]))
    if len(w.pairs) == 1 and bench.peers["rg"]:
        s, rep = w.pairs[0]
        argvs.append(("rg", [bench.peers["rg"], "-i", "-F", "-a", "--passthru",
                             "--no-filename", "--no-line-number", "--color", "never",
                             "-r", rep, s]))
    results = []
    for peer, argv in argvs:
        rp = best_of(1 if slow else bench.runs, argv, fresh=dst, stdin_path=peer_src,
                     stdout_path=dst, timeout=PEER_TIMEOUT)
        if rp.seconds is not None:
            rp.output = "same" if same_file(dst, peer_ref) else "DIFFERENT"
        results.append((peer + (" (slice)" if slow else ""), rp, peer_bytes))
    for path in (nul_pairs, dst) + ((peer_src, peer_ref) if slow else ()):
        if os.path.exists(path):
            os.remove(path)
    return results


def mb(kb):
    return "%7.1f MB" % (kb / 1024) if kb else "    n/a   "


def percent_range(values):
    return "%.0f-%.0f%%" % (100 * min(values), 100 * max(values)) if values else ""


def report(w, columns, peer_results, notes, expected=None):
    print("  %-28s %7s %9s %10s %8s %11s %10s" % (
        "", "threads", "best s", "MB/s", "cpu/wall", "peak", "status"))
    for c in columns:
        for label in c.runs:
            best = c.best(label)
            name = "%s, %s" % (label, c.mode.name)
            if best is None:
                print("  %-28s %7d %s" % (name, c.mode.threads, c.runs[label][-1].status))
                continue
            # MB/s says nothing on a source of a few bytes.
            speed = ("%10.1f" % c.speed(label) if c.sizes.get(label, c.nbytes) >= 4096
                     else "%10s" % "-")
            print("  %-28s %7d %9.3f %s %8.1f %11s %10s" % (
                name, c.mode.threads, best.seconds, speed, best.cpu_seconds / best.seconds,
                mb(c.peak_kb(label)), best.status))
    for tool, r, nbytes in peer_results:
        if r.seconds is None:
            print("  %-28s %7s %s" % (tool, "", r.status))
            continue
        print("  %-28s %7d %9.3f %10.1f %8.1f %11s %10s  output %s" % (
            tool, 1, r.seconds, nbytes / MB / r.seconds, r.cpu_seconds / r.seconds,
            mb(r.peak_kb), r.status, r.output))
    for c in columns:
        counts = c.counts()
        count = next(iter(counts)) if len(counts) == 1 else None
        line = "  %s: replacements %s" % (
            c.mode.name, "{:,}".format(count) if count is not None else
            "DIFFER between runs: %s" % sorted(counts, key=str))
        if c.share() is not None:
            n = len(c.shares())
            line += ", strrep / cp %.1f%% (median of %d pair%s, %s)" % (
                100 * c.share(), n, "" if n == 1 else "s", percent_range(c.shares()))
        exact = {t: nbytes / MB / r.seconds for t, r, nbytes in peer_results
                 if r.seconds and r.output == "same"}
        if exact and c.speed("strrep"):
            tool = max(exact, key=exact.get)
            line += ", %.1fx the fastest exact peer (%s)" % (c.speed("strrep") / exact[tool],
                                                            tool)
        print(line)
        if c.best("strrep, terminal") and c.best("strrep"):
            print("    time under a terminal / without: %.2fx" % (
                c.best("strrep, terminal").seconds / c.best("strrep").seconds))
        if c.peak_kb("strrep 5 MB"):
            print("    peak memory, %s / 5 MB: %s / %s = %.2fx" % (
                w.label.split(",")[0], mb(c.peak_kb("strrep")).strip(),
                mb(c.peak_kb("strrep 5 MB")).strip(),
                c.peak_kb("strrep") / c.peak_kb("strrep 5 MB")))
    if expected is not None:
        counts = columns[-1].counts()
        if len(counts) == 1 and None not in counts:
            count = counts.pop()
            print("  matches put in: about {:,}, one per {:.1f} bytes; strrep counted "
                  "{:,} ({:.2f}x)".format(expected, w.nbytes / max(1, expected), count,
                                          count / max(1, expected)))
    for note in notes:
        print("  " + note)


def summary(rows, modes, runs):
    """One line per workload with both modes: best MB/s and the median share of cp."""
    print("\n== summary: MB/s best of %d runs, share of cp the median of %d pairs "
          "(cp in the same mode)" % (runs, runs))
    head = "  %-34s" % "workload"
    for m in modes:
        head += " | %-24s" % ("%s (%d thread%s)" % (m.name, m.threads,
                                                   "" if m.threads == 1 else "s"))
    print(head.rstrip())
    for w, columns in rows:
        line = "  %-34s" % w.label
        for c in columns:
            speed, share = c.speed("strrep"), c.share()
            cell = "%.0f MB/s" % speed if speed else "n/a"
            if share is not None:
                cell += ", %.0f%% of cp" % (100 * share)
            line += " | %-24s" % cell
        print(line.rstrip())
        if w.kind == "sparse":
            line = "  %-34s" % ("%s peak / 5 MB peak" % w.label.split(",")[0])
            for c in columns:
                big, small = c.peak_kb("strrep"), c.peak_kb("strrep 5 MB")
                cell = "%.1f / %.1f MB" % (big / 1024, small / 1024) if big and small else "n/a"
                line += " | %-24s" % cell
            print(line.rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    args = parser.parse_args()
    scale = float(os.environ.get("STRREP_BENCH_SCALE", "1"))
    large_gb = float(os.environ.get("STRREP_BENCH_LARGE", "5"))
    runs = int(os.environ.get("STRREP_BENCH_RUNS", "3"))
    only = [w for w in os.environ.get("STRREP_BENCH_ONLY", "").split(",") if w]
    chosen = [w for w in workloads(scale, large_gb)
              if not only or w.name in only or w.group in only]
    strrep = find_strrep(args.root)
    modes, cpus = modes_of_this_process()

    folder = tempfile.mkdtemp(prefix="strrep-bench-")
    try:
        bench = Bench(strrep, modes, runs, folder,
                      english_base(min(max(1, int(200 * scale * MB)), 24 * MB),
                                   random.Random(SEED)))
        print("strrep: %s" % strrep)
        print("peers: %s" % (", ".join(k for k, v in bench.peers.items() if v) or "none"))
        print("CPUs this process may use: %d; one core is CPU %s (%s)" % (
            len(cpus), modes[0].prefix[-1], " ".join(modes[0].prefix)))
        print("each mode: %d runs of strrep, each paired with one of cp in alternating "
              "order; best run for MB/s, median pair for the share of cp, highest peak "
              "memory" % runs)
        sources, rows = {}, []
        last_use = {w.source_key(): i for i, w in enumerate(chosen)}
        for i, w in enumerate(chosen):
            key = w.source_key()
            t0 = time.perf_counter()
            if key not in sources:
                path = bench.path("%s.src" % w.name)
                rng = random.Random("%d:%s:%d" % (SEED, w.kind, w.nbytes))
                sources[key] = (path, write_source(w, path, bench.text_base, rng))
            src, expected = sources[key]
            print("\n== %s: %.0f MB, %d pair%s (source ready in %.1f s)" % (
                w.name, w.nbytes / MB, len(w.pairs), "" if len(w.pairs) == 1 else "s",
                time.perf_counter() - t0))
            columns, peer_results, notes = run_workload(bench, w, src)
            report(w, columns, peer_results, notes, expected)
            rows.append((w, columns))
            if last_use[key] == i:
                os.remove(src)
        summary(rows, modes, runs)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
