"""The report: what each workload measured as it ends, and the summary table of every
workload in both modes at the end."""

from __future__ import annotations

from .workloads import MB, StartUp

# The references as the summary's cells name them.
SHORT = {"cp": "cp", "floor": "floor", "sed -i loop": "sed loop",
         "sed -i, one process": "one sed"}


def _mb(kb):
    return "%7.1f MB" % (kb / 1024) if kb else "    n/a   "


def _percent_range(values):
    return "%.0f-%.0f%%" % (100 * min(values), 100 * max(values)) if values else ""


def _speed(result, column, label, run):
    """MB/s, or the time of one program run in a start-up job; '-' on a few bytes, where
    MB/s says nothing."""
    if isinstance(result.workload, StartUp):
        return "%7.2f ms" % (1000 * run.seconds / result.workload.files)
    if column.sizes.get(label, column.nbytes) < 4096:
        return "%10s" % "-"
    return "%10.1f" % column.speed(label)


def heading(w):
    if isinstance(w, StartUp):
        return "%s: %d files of %d bytes, %d pair%s" % (
            w.name, w.files, w.file_bytes, w.pairs.count, "" if w.pairs.count == 1 else "s")
    return "%s: %.0f MB, %d pair%s%s" % (
        w.name, w.source.nbytes / MB, w.pairs.count, "" if w.pairs.count == 1 else "s",
        ", through a pipe" if w.pipe else "")


def details(result):
    """Every label of every mode: best time, speed, CPU over wall time, peak memory and
    status; then per mode the count and the shares, and the notes."""
    print("  %-32s %7s %9s %10s %8s %11s %10s" % (
        "", "threads", "best s", "MB/s", "cpu/wall", "peak", "status"))
    for c in result.columns:
        for label in c.runs:
            best = c.best(label)
            name = "%s, %s" % (label, c.mode.name)
            if best is None:
                print("  %-32s %7d %s" % (name, c.mode.threads, c.runs[label][-1].status))
                continue
            print("  %-32s %7d %9.3f %s %8.1f %11s %10s" % (
                name, c.mode.threads, best.seconds, _speed(result, c, label, best),
                best.cpu_seconds / best.seconds, _mb(c.peak_kb(label)), best.status))
    for p in result.peers:
        if p.run.seconds is None:
            print("  %-32s %7s %s" % (p.tool, "", p.run.status))
            continue
        print("  %-32s %7d %9.3f %10.1f %8.1f %11s %10s  output %s" % (
            p.tool, 1, p.run.seconds, p.speed(), p.run.cpu_seconds / p.run.seconds,
            _mb(p.run.peak_kb), p.run.status, p.output))
    for c in result.columns:
        print("  " + _mode_line(result, c))
        if c.best("strrep, terminal") and c.best("strrep"):
            print("    time under a terminal / without: %.2fx" % (
                c.best("strrep, terminal").seconds / c.best("strrep").seconds))
        if c.peak_kb("strrep 5 MB"):
            print("    peak memory, %s / 5 MB: %s / %s = %.2fx" % (
                result.workload.label.split(",")[0], _mb(c.peak_kb("strrep")).strip(),
                _mb(c.peak_kb("strrep 5 MB")).strip(),
                c.peak_kb("strrep") / c.peak_kb("strrep 5 MB")))
    counts = result.columns[-1].counts()
    if result.expected is not None and len(counts) == 1 and None not in counts:
        count, nbytes = counts.pop(), result.workload.source.nbytes
        print("  matches put in: about {:,}, one per {:.1f} bytes; strrep counted "
              "{:,} ({:.2f}x)".format(result.expected, nbytes / max(1, result.expected),
                                      count, count / max(1, result.expected)))
    for note in result.notes:
        print("  " + note)


def _mode_line(result, c):
    parts = []
    if "strrep" in c.runs:
        counts = c.counts()
        count = next(iter(counts)) if len(counts) == 1 else None
        parts.append("replacements " + ("{:,}".format(count) if count is not None else
                                        "DIFFER between runs: %s" % sorted(counts, key=str)))
    for row in result.rows:
        for ref in row.references:
            shares = c.shares(row.subject, ref)
            if shares:
                parts.append("%s / %s %.1f%% (median of %d pair%s, %s)" % (
                    row.subject, ref, 100 * c.share(row.subject, ref), len(shares),
                    "" if len(shares) == 1 else "s", _percent_range(shares)))
    exact = {p.tool: p.speed() for p in result.peers if p.run.seconds and p.output == "same"}
    if exact and c.speed("strrep"):
        tool = max(exact, key=exact.get)
        parts.append("%.1fx the fastest exact peer (%s)" % (c.speed("strrep") / exact[tool],
                                                           tool))
    return "%s: %s" % (c.mode.name, ", ".join(parts))


def _cell(result, c, row):
    best = c.best(row.subject)
    if best is None:
        return "n/a"
    if row.runs:
        cell = "%.2f ms" % (1000 * best.seconds / row.runs)
    else:
        cell = "%.0f MB/s" % c.speed(row.subject)
    for ref in row.references:
        share = c.share(row.subject, ref)
        if share is not None:
            cell += ", %.0f%% of %s" % (100 * share, SHORT.get(ref, ref))
    return cell


def summary(results, modes, rounds):
    """One line per row with both modes: the best speed and the median shares."""
    print("\n== summary: MB/s best of %d runs (start-up: the time of one run of a loop); "
          "the shares the median of %d pairs, each the time of a command started the same "
          "way over strrep's: cp, the floor (read and write in 256 KiB blocks), for "
          "start-up a shell loop of sed -i and one sed -i on all files" % (rounds, rounds))
    head = "  %-38s" % "workload"
    for m in modes:
        head += " | %-40s" % ("%s (%d thread%s)" % (m.name, m.threads,
                                                   "" if m.threads == 1 else "s"))
    print(head.rstrip())
    for result in results:
        for row in result.rows:
            line = "  %-38s" % row.label
            for c in result.columns:
                line += " | %-40s" % _cell(result, c, row)
            print(line.rstrip())
        if result.columns and result.columns[0].peak_kb("strrep 5 MB"):
            line = "  %-38s" % ("%s peak / 5 MB peak" % result.workload.label.split(",")[0])
            for c in result.columns:
                big, small = c.peak_kb("strrep"), c.peak_kb("strrep 5 MB")
                cell = "%.1f / %.1f MB" % (big / 1024, small / 1024) if big and small else "n/a"
                line += " | %-40s" % cell
            print(line.rstrip())
