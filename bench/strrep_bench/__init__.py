"""The benchmark of strrep that bench/run_bench.py runs: workloads (the sources and pair
tables), timing (one command, in the modes of a round), measure (the jobs of a workload
and the checks of their outputs), start_up (the start-up rows), results (what a
workload measured), peers (the exact peers), native (the programs run) and
report (the table)."""
