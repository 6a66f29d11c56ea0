#!/usr/bin/env python3
"""Throughput and memory of strrep against cp, the read/write floor and exact peers.

Generates the workloads (seeded, with make_workload) into a temporary folder that is
removed at the end and runs strrep on each in two modes: pinned to one CPU with taskset,
where the engine runs one thread, and on every CPU the process may use, where it runs one
thread per CPU. In each mode cp of the same source and the floor (read_write_floor: the
source read in 256 KiB blocks and written to a new file) are timed as well, started the
same way, each of their runs paired with one of strrep and the three taken in alternating
order. Prints per workload and mode the best MB/s, the median over the pairs of strrep's
share of cp and of the floor (their time over strrep's), the peak memory, the thread
count and the replacement count, and at the end a summary table of both modes. strrep
runs in a session of its own with no terminal; the dense workload also runs under a
pseudo-terminal to show what the progress line costs. Where a peer computes the same
result, its output is compared with strrep's, and the outputs of the two modes, of a pipe
source and of the file, and of the floor and the source are compared with each other.
The start-up rows run strrep on many small files in a shell loop, to new files and in
place, against sed -i in the same loop and sed -i on all the files at once.

Needs build/strrep (or $STRREP); make_workload and read_write_floor come from the build
where it was configured with -DSTRREP_BENCHMARKS=ON, and are compiled otherwise.

Environment:
  STRREP_BENCH_SCALE  size factor (default 1: 200 MB texts, 1000 start-up files; 0.02
                      for a quick run)
  STRREP_BENCH_LARGE  size of the sparse workload in GB (default 5)
  STRREP_BENCH_RUNS   timed runs per job and mode, best one kept (default 3)
  STRREP_BENCH_ONLY   comma-separated workload names to run (default all); common_word
                      stands for all four common_word_* workloads, pipe for the pipe_*
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True

from strrep_bench import measure, native, report, start_up, timing  # noqa: E402
from strrep_bench.peers import Peers  # noqa: E402
from strrep_bench.workloads import Inputs, StartUp, workloads  # noqa: E402


def chosen_workloads():
    scale = float(os.environ.get("STRREP_BENCH_SCALE", "1"))
    large_gb = float(os.environ.get("STRREP_BENCH_LARGE", "5"))
    only = [w for w in os.environ.get("STRREP_BENCH_ONLY", "").split(",") if w]
    return [w for w in workloads(scale, large_gb)
            if not only or w.name in only or w.group in only]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))), help="the project's root (default: above bench/)")
    args = parser.parse_args()
    rounds = int(os.environ.get("STRREP_BENCH_RUNS", "3"))
    chosen = chosen_workloads()
    modes = timing.modes_of_this_process()
    folder = tempfile.mkdtemp(prefix="strrep-bench-")
    try:
        programs = native.find_programs(args.root, folder)
        bench = measure.Bench(programs, modes, rounds, Inputs(folder, programs.make_workload),
                              Peers(folder))
        print("strrep: %s\nmake_workload: %s\nfloor: %s" % (
            programs.strrep, programs.make_workload, programs.floor))
        print("peers: %s" % (", ".join(bench.peers.found()) or "none"))
        print("CPUs this process may use: %d; one core is %s" % (
            modes[-1].threads, " ".join(modes[0].prefix)))
        print("each mode: %d rounds of strrep, cp and the floor in alternating order; best "
              "run for MB/s, median pair for the shares, highest peak memory" % rounds)
        last_use = {getattr(w, "source", None): i for i, w in enumerate(chosen)}
        results = []
        for i, w in enumerate(chosen):
            t0 = time.perf_counter()
            if isinstance(w, StartUp):
                print("\n== " + report.heading(w))
                result = start_up.measure(bench, w)
            else:
                bench.inputs.source(w.source)
                print("\n== %s (source ready in %.1f s)" % (report.heading(w),
                                                          time.perf_counter() - t0))
                result = measure.measure_workload(bench, w)
                if last_use[w.source] == i:
                    bench.inputs.release(w.source)
            report.details(result)
            sys.stdout.flush()
            results.append(result)
        report.summary(results, modes, rounds)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
