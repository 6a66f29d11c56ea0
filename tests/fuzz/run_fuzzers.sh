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
targets=(pair_parser replacement matcher console)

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
# its leak check after the input, at a tenth of the speed (and it gives up on that check after a
# thousand such inputs anyway): the per-input check is off, and LeakSanitizer's check when the
# process ends reports whatever else was never freed. An input that takes over 10 seconds
# counts as a finding.
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  cp tests/fuzz/corpus/"$target"/* "$work/$target/"
  "$binaries/${target}_fuzzer" "$work/$target" -max_total_time="$seconds" -max_len=4096 \
    -timeout=10 -rss_limit_mb=2048 -detect_leaks=0 -dict=tests/fuzz/pair_file.dict \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" >"$work/$target.log" 2>&1 &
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
    # A leak found at the end names no input: the corpus of the run is kept, and running the
    # target on its files one at a time finds the input.
    rm -rf "$findings/$target-corpus"
    mv "$work/$target" "$findings/$target-corpus"
    echo "== $target: FINDING; the log follows, the input is under $findings/"
    cat "$work/$target.log"
  fi
done
exit "$status"
