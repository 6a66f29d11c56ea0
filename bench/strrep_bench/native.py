"""The programs the benchmark runs: strrep itself, and its two helpers, make_workload
(the sources and pair tables) and read_write_floor (the read/write floor).

The helpers are taken from the bench/ folder of the build strrep comes from, or of
build/, where the build has them (-DSTRREP_BENCHMARKS=ON); otherwise they are compiled
into the benchmark's folder with the system's C++ compiler ($CXX, or c++).
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from dataclasses import dataclass

# Each helper and the sources it is built from, under the project's root.
HELPERS = {
    "make_workload": ["bench/make_workload.cc", "bench/workloads.cc"],
    "read_write_floor": ["bench/read_write_floor.cc"],
}


@dataclass(frozen=True)
class Programs:
    strrep: str
    make_workload: str
    floor: str


def find_strrep(root) -> str:
    """The program to measure: $STRREP, or build/strrep."""
    exe = os.environ.get("STRREP") or os.path.join(root, "build", "strrep")
    if not os.access(exe, os.X_OK):
        sys.exit("no %s: build the project first" % exe)
    return os.path.abspath(exe)


def _compile(root, name, folder) -> str:
    compiler = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
    if not compiler:
        sys.exit("no bench/%s in the build and no C++ compiler to build it" % name)
    out = os.path.join(folder, name)
    argv = [compiler, "-std=c++20", "-O2", "-I", os.path.join(root, "src"), "-o", out]
    argv += [os.path.join(root, s) for s in HELPERS[name]]
    if subprocess.run(argv).returncode != 0:
        sys.exit("cannot build %s: %s" % (name, " ".join(argv)))
    return out


def _helper(root, strrep, name, folder) -> str:
    for build in (os.path.dirname(strrep), os.path.join(root, "build")):
        exe = os.path.join(build, "bench", name)
        if os.access(exe, os.X_OK):
            return exe
    return _compile(root, name, folder)


def find_programs(root, folder) -> Programs:
    strrep = find_strrep(root)
    return Programs(strrep, _helper(root, strrep, "make_workload", folder),
                    _helper(root, strrep, "read_write_floor", folder))
