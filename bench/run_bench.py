#!/usr/bin/env python3
"""Throughput and memory of strrep against cp and against exact peers.

Generates the workloads (seeded) into a temporary folder that is removed at the end,
runs each tool on each, and prints MB/s, peak memory and the ratios. strrep runs in a
session of its own with no terminal; the dense workload also runs under a pseudo-terminal
to show what the progress line costs. Where a peer computes the same result, its output
is compared with strrep's.

Environment:
  STRREP_BENCH_SCALE  size factor (default 1: 200 MB texts; 0.05 for a quick run)
  STRREP_BENCH_LARGE  size of the large-file workload in GB (default 5)
  STRREP_BENCH_RUNS   timed runs per tool, best one kept (default 3)
  STRREP_BENCH_ONLY   comma-separated workload names to run (default all)
"""

import argparse
import fcntl
import os
import pty
import random
import shutil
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

WORDS = (
    "the of and to a in is it you that he was for on are with as I his they be at one "
    "have this from or had by word but what some we can out other were all there when up "
    "use your how said an each she which do their time if will way about many then them "
    "write would like so these her long make thing see him two has look more day could go "
    "come did number sound no most people my over know water than call first who may down "
    "side been now find"
).split()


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
    digits = "0123456789"
    letters = "abcdefghijklmnopqrstuvwxyz"
    lines, length = [], 0
    while length < size:
        fields = []
        for _ in range(rng.randint(6, 11)):
            n = rng.randint(1, 9)
            fields.append("".join(rng.choice(letters if rng.random() < 0.3 else digits)
                                  for _ in range(n)))
        line = ";".join(fields) + "\n"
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
    def __init__(self, seconds, peak_kb, status, output=None):
        self.seconds, self.peak_kb, self.status, self.output = seconds, peak_kb, status, output


def timed(argv, stdin_path=None, stdout_path=None, timeout=None, terminal=False):
    """Runs argv in a session of its own; returns wall time, peak RSS and status."""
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
    return Run(seconds, peak_kb, proc.returncode)


def best_of(runs, argv, fresh=None, **kw):
    """The fastest of `runs` runs. `fresh` names an output file that is removed, and
    written back, before each run: truncating a large file, or the writeback of the
    last run's pages, would otherwise fall into the time."""
    best = None
    for _ in range(runs):
        if fresh and os.path.exists(fresh):
            os.remove(fresh)
        os.sync()
        r = timed(argv, **kw)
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    args = parser.parse_args()
    scale = float(os.environ.get("STRREP_BENCH_SCALE", "1"))
    large_gb = float(os.environ.get("STRREP_BENCH_LARGE", "5"))
    runs = int(os.environ.get("STRREP_BENCH_RUNS", "3"))
    only = [w for w in os.environ.get("STRREP_BENCH_ONLY", "").split(",") if w]
    rng = random.Random(SEED)

    folder = tempfile.mkdtemp(prefix="strrep-bench-")
    try:
        strrep = find_strrep(args.root)
        print("strrep: %s" % strrep)
        peers = {"perl": shutil.which("perl"), "sd": shutil.which("sd"),
                 "rg": shutil.which("rg")}
        print("peers: %s" % ", ".join(k for k, v in peers.items() if v))
        perl_script = os.path.join(folder, "replace.pl")
        with open(perl_script, "w") as f:
            f.write(PERL_SCRIPT)

        size = lambda mb: max(1, int(mb * scale * MB))
        text_base = english_base(min(size(200), 24 * MB), rng)
        workloads = [
            ("one_word", size(200), "text", [("people", "persons")]),
            ("dictionary", size(200), "text", dictionary_pairs(1000, rng, common=False)),
            ("dictionary_common", size(200), "text", dictionary_pairs(1000, rng)),
            ("pathological", size(50), "a", [("a" * 1000 + "b", "X"), ("a", "b")]),
            # The same with a short shared prefix: linear means no faster.
            ("pathological_control", size(50), "a", [("aab", "X"), ("a", "b")]),
            ("dense", size(200), "csv", [(";", ",")]),
            ("huge_table", size(50), "text", token_pairs(100000, rng)),
            ("large", int(large_gb * 1024 * MB), "sparse", [("people", "persons")]),
        ]
        rows = []
        for name, nbytes, kind, pairs in workloads:
            if only and name not in only:
                continue
            src = os.path.join(folder, name + ".src")
            pair_file = os.path.join(folder, name + ".pairs")
            nul_pairs = os.path.join(folder, name + ".nul")
            write_pairs(pair_file, pairs)
            with open(nul_pairs, "wb") as f:
                for s, r in pairs:
                    f.write(s.encode("latin-1") + b"\0" + r.encode("latin-1") + b"\0")
            t0 = time.perf_counter()
            if kind == "text":
                write_repeated(src, text_base, nbytes, rng)
            elif kind == "csv":
                write_repeated(src, csv_base(min(nbytes, 24 * MB), rng), nbytes, rng)
            elif kind == "a":
                with open(src, "wb") as f:
                    for at in range(0, nbytes, MB):
                        f.write(b"a" * min(MB, nbytes - at))
                    f.seek(nbytes - 1)
                    f.write(b"\n")  # line-based peers add one otherwise
            else:  # sparse, with islands of text every 256 MB
                with open(src, "wb") as f:
                    f.truncate(nbytes)
                    for at in range(0, nbytes - MB, 256 * MB):
                        f.seek(at)
                        f.write(text_base[:MB])
            print("\n== %s: %.0f MB, %d pairs (generated in %.1f s)" % (
                name, nbytes / MB, len(pairs), time.perf_counter() - t0))
            dst = os.path.join(folder, name + ".out")
            dst_strrep = os.path.join(folder, name + ".strrep")
            results = []
            # The first run warms the page cache; the large output goes to /dev/null.
            out = "/dev/null" if kind == "sparse" else dst_strrep
            timed([strrep, pair_file, src, out])
            r = best_of(runs, [strrep, pair_file, src, out], fresh=dst_strrep)
            results.append(("strrep", r, nbytes))
            if kind == "sparse":
                small = os.path.join(folder, "small.src")
                with open(small, "wb") as f:
                    f.truncate(5 * MB)
                    f.write(text_base[:MB])
                rs = best_of(runs, [strrep, pair_file, small, "/dev/null"])
                results.append(("strrep 5 MB", rs, 5 * MB))
            else:
                rc = best_of(runs, ["cp", "--reflink=never", src, dst], fresh=dst)
                results.append(("cp", rc, nbytes))
                # Peers on a slice where they would take too long on the whole.
                slice_bytes = {"dictionary": 16 * MB, "dictionary_common": 16 * MB,
                               "huge_table": 64 * 1024, "pathological_control": 256 * 1024,
                               "pathological": 256 * 1024}.get(name)
                slow = slice_bytes is not None and slice_bytes < nbytes
                peer_src, peer_bytes, peer_ref = src, nbytes, dst_strrep
                if slow:
                    peer_bytes = slice_bytes
                    peer_src = os.path.join(folder, name + ".slice")
                    with open(src, "rb") as fi, open(peer_src, "wb") as fo:
                        fo.write(fi.read(peer_bytes - 1) + b"\n")
                    peer_ref = os.path.join(folder, name + ".slice.strrep")
                    timed([strrep, pair_file, peer_src, peer_ref])
                peer_runs = []
                if peers["perl"]:
                    peer_runs.append(("perl", [peers["perl"], perl_script, nul_pairs]))
                if len(pairs) == 1 and peers["sd"]:
                    s, rep = pairs[0]
                    peer_runs.append(("sd", [peers["sd"], "-s", "-f", "i", s, rep]))
                if len(pairs) == 1 and peers["rg"]:
                    s, rep = pairs[0]
                    peer_runs.append(("rg", [peers["rg"], "-i", "-F", "-a", "--passthru",
                                             "--no-filename", "--no-line-number",
                                             "--color", "never", "-r", rep, s]))
                for peer, argv in peer_runs:
                    rp = best_of(1 if slow else runs, argv, fresh=dst, stdin_path=peer_src,
                                 stdout_path=dst, timeout=PEER_TIMEOUT)
                    if rp.seconds is not None:
                        rp.output = "same" if same_file(dst, peer_ref) else "DIFFERENT"
                    results.append((peer + (" (slice)" if slow else ""), rp, peer_bytes))
                if name == "huge_table":
                    # On a one-byte source the run is the start-up and the table build.
                    one = os.path.join(folder, "one.src")
                    with open(one, "wb") as f:
                        f.write(b"x")
                    rt = best_of(runs, [strrep, pair_file, one, "/dev/null"])
                    results.append(("strrep, table only", rt, 1))
                if name == "dense":
                    rt = best_of(runs, [strrep, pair_file, src, dst_strrep], fresh=dst_strrep,
                                 terminal=True)
                    results.append(("strrep, terminal", rt, nbytes))
            report(name, results)
            rows.append((name, results))
            for path in (src, dst, dst_strrep):
                if os.path.exists(path):
                    os.remove(path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def report(name, results):
    speed, exact = {}, {}
    for tool, r, nbytes in results:
        if r.seconds is None:
            print("  %-18s %s" % (tool, r.status))
            continue
        speed[tool] = nbytes / MB / r.seconds
        if r.output == "same":
            exact[tool] = speed[tool]
        peak = "%7.1f MB" % (r.peak_kb / 1024) if r.peak_kb else "    n/a   "
        print("  %-18s %8.3f s %9.1f MB/s  peak %s  status %s%s" % (
            tool, r.seconds, speed[tool], peak, r.status,
            "  output " + r.output if r.output else ""))
    mine = speed.get("strrep")
    if not mine:
        return
    if "cp" in speed:
        print("  strrep / cp: %.1f%%" % (100 * mine / speed["cp"]))
    if exact:
        tool = max(exact, key=exact.get)
        print("  strrep / fastest exact peer (%s): %.1fx" % (tool, mine / exact[tool]))
    if "strrep, terminal" in speed:
        print("  time under a terminal / without: %.2fx" % (mine / speed["strrep, terminal"]))
    if "strrep 5 MB" in speed:
        peak = {t: r.peak_kb for t, r, _ in results if r.seconds}
        if peak.get("strrep 5 MB"):
            print("  peak memory, large / 5 MB: %.2fx" % (
                peak["strrep"] / peak["strrep 5 MB"]))


if __name__ == "__main__":
    main()
