#!/usr/bin/env bash
# Runs each fuzz target for a bounded time and fails on any finding: a crash, a failed check, a
# sanitizer report, a leak, a slow input or running out of memory. Builds the fuzz configuration
# first when it is missing. Each target starts from a scratch copy of its committed corpus, so
# nothing new is written into the repository; the input of a finding is kept under
# <build>/fuzz-findings/ to be added to the corpus as a regression case.
#
#   tests/fuzz/run_fuzzers.sh [seconds per target, default 60]
#
# STRREP_FUZZ_BUILD names the build directory (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
build=${STRREP_FUZZ_BUILD:-build-fuzz}
targets=(pair_parser replacement)

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DSTRREP_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target "${targets[@]/%/_fuzzer}"

suppressions=$PWD/tests/fuzz/lsan.supp
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1
findings=$(cd "$build" && pwd)/fuzz-findings
binaries=$(cd "$build/tests/fuzz" && pwd)
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The targets run side by side, one process each. The program keeps the search string still
# waiting at the end of a pair file on purpose, so nearly every input would send libFuzzer into
# its full leak check at a tenth of the speed: the fuzzing runs with -detect_leaks=0, and then
# every input of the grown corpus runs once more with leak detection on, the suppressions naming
# that one string, so that any other leak is still a finding. An input that takes over 10
# seconds counts as a finding.
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  cp tests/fuzz/corpus/"$target"/* "$work/$target/"
  binary=$binaries/${target}_fuzzer
  (
    "$binary" "$work/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -rss_limit_mb=2048 -detect_leaks=0 -dict=tests/fuzz/pair_file.dict -print_final_stats=1 \
      -artifact_prefix="$findings/$target-"
    echo "== replaying the corpus with leak detection"
    "$binary" "$work/$target" -runs=0 -max_len=4096 -timeout=10 -detect_leaks=1 \
      -artifact_prefix="$findings/$target-"
  ) >"$work/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(awk '/^stat::number_of_executed_units/ {print $2; exit}' "$work/$target.log")
    echo "== $target: no finding in ${seconds}s ($runs inputs run)"
  else
    status=1
    echo "== $target: FINDING; the log follows, the input is under $findings/"
    cat "$work/$target.log"
  fi
done
exit "$status"
