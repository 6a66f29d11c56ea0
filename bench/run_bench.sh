#!/usr/bin/env bash
# Benchmarks strrep, pinned to one CPU and on all of them, against cp and the exact
# peers on generated workloads; see run_bench.py for what it measures. Needs
# build/strrep (the README's first command); the Google Benchmark cases of the matcher
# build with -DSTRREP_BENCHMARKS=ON.
#
#   STRREP_BENCH_SCALE=0.05 STRREP_BENCH_LARGE=0.5 bench/run_bench.sh   # a quick run
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec python3 "$here/run_bench.py" --root "$(dirname "$here")" "$@"
