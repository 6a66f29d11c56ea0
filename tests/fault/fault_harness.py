"""Shared by the fault tests: the fixture, its expected results, and a runner that can
preload the fault plan or limit the child before it starts.

The runs follow the CLI tests' harness (tests/cli/harness.py): a fresh folder, a new
session and so no controlling terminal, no stdin, and stdout, status and every file in the
folder compared exactly.
"""

import os
import pathlib
import random
import re
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "cli"))

from harness import (BINARY, SANITIZED, CliTestCase, Run, count, fatal_error,  # noqa: E402,F401
                     read_failure, summary, write_failure)

# The libraries preloaded to fail calls: libfiu's POSIX wrappers and, ahead of them, the
# fault plan (fault_plan.c), which arms one point.
FIU_PRELOAD = os.environ.get("STRREP_FIU_PRELOAD", "")
FAULT_PLAN = os.environ.get("STRREP_FAULT_PLAN", "")

# Three pairs; no search string overlaps another or itself except that cat begins
# category, where the longer one wins.
PAIRS = b"Use [cat]{dog} and [Category]{group}, [xyz]{} too\n"
PAIR_COUNT = 3
PAIRS_SUMMARY = summary(PAIR_COUNT)

_MATCH = re.compile(rb"category|cat|xyz", re.IGNORECASE)
_REPLACEMENT = {b"category": b"group", b"cat": b"dog", b"xyz": b""}


def replaced(source):
    """The destination for `source` and the number of replacements.

    For bytes, IGNORECASE folds only A to Z, and the alternation tries category before
    cat: leftmost, longest, as the tool replaces."""
    return _MATCH.subn(lambda m: _REPLACEMENT[m.group().lower()], source)


def make_source(size, seed):
    """`size` bytes of words, some of them search strings in mixed case, with NUL and 255."""
    rng = random.Random(seed)
    words = [b"cat ", b"Category ", b"CAT", b"xyz", b"hello ", b"a", b"\n", b"\x00\xff",
             b"cAtegor", b"xy"]
    parts, length = [], 0
    while length < size:
        word = rng.choice(words)
        parts.append(word)
        length += len(word)
    return b"".join(parts)[:size]


def memory_error(item, location):
    return b"\n\nERROR: unable to allocate memory for %s in %s\n" % (item, location)


def one_processor():
    """In the child: run on the first processor the test may use alone."""
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})


def skip_without_fault_plan(test):
    """Skips `test` where the fault plan cannot fail calls."""
    if SANITIZED:
        # The sanitizer runtimes intercept the same calls and replace the allocator, so the
        # failures would not reach the program as they do without them.
        test.skipTest("not under the sanitizers")
    if not (FIU_PRELOAD and FAULT_PLAN):
        test.skipTest("libfiu or the fault plan is not built")


def fault_plan_env(plan, error, log=None):
    """The environment that arms `plan` (POINT:N or POINT:N+) with `error` as the failed
    calls' errno, and logs the point's calls to `log` when given."""
    env = {"LD_PRELOAD": FAULT_PLAN + ":" + FIU_PRELOAD, "STRREP_FAULT": plan,
           "STRREP_FAULT_ERRNO": str(error)}
    if log is not None:
        env["STRREP_FAULT_LOG"] = str(log)
    return env


class Outcome:
    """A run (stdout, status, files) and what it wrote to stderr."""

    def __init__(self, run, stderr):
        self.run = run
        self.stderr = stderr

    def describe(self):
        return "status %d, stdout %r, stderr %r, files %s" % (
            self.run.status, self.run.stdout[-300:], self.stderr[-300:],
            {name: len(data) for name, data in self.run.files.items()})


class FaultTestCase(CliTestCase):
    """A CLI test case whose runs can take extra environment and a child set-up."""

    def run_strrep(self, *args, env=None, preexec_fn=None):
        argv = [os.fsencode(BINARY)] + [os.fsencode(a) for a in args]
        result = subprocess.run(argv, cwd=self.folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True, timeout=120,
                                env=dict(os.environ, **(env or {})),
                                preexec_fn=preexec_fn)
        return Outcome(Run(result.stdout, result.returncode, self.files()), result.stderr)

    def assertOutcome(self, outcome, stdout, status, files):
        """Exact stdout, status and files, no signal and nothing on stderr."""
        self.assertGreaterEqual(outcome.run.status, 0,
                                "ended by signal %d; stderr %r" % (-outcome.run.status,
                                                                   outcome.stderr))
        self.assertEqual(outcome.stderr, b"")
        self.assertEqual(outcome.run.status, status)
        self.assertEqual(outcome.run.stdout, stdout)
        self.assertEqual(sorted(outcome.run.files), sorted(files))
        for name, data in files.items():
            # Compared by length first: a diff of two large sources says nothing.
            self.assertEqual(len(outcome.run.files[name]), len(data), name)
            self.assertTrue(outcome.run.files[name] == data, name + " differs")


def main_skipped_as_77():
    """unittest's main, with status 77 (skipped, to CTest) when every test was skipped."""
    program = unittest.main(exit=False, argv=sys.argv[:1] + ["-v"])
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0)
