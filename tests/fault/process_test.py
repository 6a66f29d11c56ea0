"""The process around the run: closed standard descriptors, a low address space limit and
a standard output that cannot be written. Every file is compared exactly after each run,
and no run may end by a signal."""

import itertools
import os
import random
import resource
import signal
import subprocess
import sys
import unittest

from fault_harness import (BINARY, PAIRS, PAIRS_SUMMARY, FaultTestCase, count, make_source,
                           memory_error, replaced)
from harness import SANITIZED, open_error, summary

SOURCE = make_source(300 * 1024, seed=11)
EXPECTED, REPLACEMENTS = replaced(SOURCE)
OLD_DEST = b"an older destination\n"
MATCHER_ERROR = memory_error(b"Matcher", b"main")
# Long search strings make a matcher far larger than the pair table: with the address
# space limited between the two, memory runs out late in the run, after the pair summary.
BIG_PAIRS = b"".join(b"[" + bytes(random.Random(i).choice(b"qwxz") for _ in range(1000))
                     + b"]{x}" for i in range(3000))
MEMORY_MESSAGES = [memory_error(item, location) for item, location in [
    (b"Pair File", b"main"), (b"Text Buffer", b"main"), (b"Search String", b"main"), (b"Replace String", b"main"),
    (b"Pair Table", b"main"), (b"New Link", b"LinkedList"), (b"Pair Index", b"main"),
    (b"Matcher", b"main"), (b"Progress Line", b"main")]]


def child_setup(closed=(), address_space=None):
    def set_up():
        if address_space is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        for fd in closed:
            os.close(fd)
    return set_up


class ProcessTestCase(FaultTestCase):

    def run_child(self, args, closed=(), address_space=None, stdout=subprocess.PIPE):
        result = subprocess.run([BINARY, *args], cwd=self.folder, stdin=subprocess.DEVNULL,
                                stdout=stdout, stderr=subprocess.PIPE,
                                preexec_fn=child_setup(closed, address_space),
                                start_new_session=True, timeout=120)
        return result.stdout or b"", result.returncode, result.stderr, self.files()


class ClosedDescriptorTest(ProcessTestCase):
    """With any of descriptors 0, 1 and 2 closed, no file of the run takes their place:
    the messages go nowhere, and every file holds what it would hold anyway."""

    matcher_limit = None

    def late_memory_limit(self):
        """An address space limit at which the matcher cannot be built: the middle of the
        limits that give its memory error, found once."""
        if ClosedDescriptorTest.matcher_limit is None:
            self.write("big", BIG_PAIRS)
            self.write("source", SOURCE)
            failing = []
            for megabytes in range(8, 1024, 8):
                stdout, status, _, _ = self.run_child(["big", "source", "dest"],
                                                      address_space=megabytes << 20)
                if stdout.endswith(MATCHER_ERROR):
                    failing.append(megabytes)
                elif status == 0 and failing:
                    break
            self.assertGreater(len(failing), 2, "no limit gives the matcher's memory error")
            ClosedDescriptorTest.matcher_limit = failing[len(failing) // 2] << 20
        return ClosedDescriptorTest.matcher_limit

    def scenarios(self):
        """name, pair file, arguments, address space, the files before, stdout, status, the
        files after."""
        before = {"pairs": PAIRS, "source": SOURCE, "dest": OLD_DEST}
        big = {"big": BIG_PAIRS, "source": SOURCE, "dest": OLD_DEST}
        return [
            ("normal run", ["pairs", "source", "dest"], None, before,
             PAIRS_SUMMARY + count(REPLACEMENTS), 0, dict(before, dest=EXPECTED)),
            ("in place", ["pairs", "source", "source"], None, before,
             PAIRS_SUMMARY + count(REPLACEMENTS), 0, dict(before, source=EXPECTED)),
            ("open error", ["pairs", "missing", "new"], None, before,
             PAIRS_SUMMARY + open_error(b"missing"), 1, before),
            ("memory error late in the run", ["big", "source", "dest"],
             self.late_memory_limit(), big, summary(3000) + MATCHER_ERROR, 1, big),
            ("memory error late in place", ["big", "source", "source"],
             self.late_memory_limit(), big, summary(3000) + MATCHER_ERROR, 1, big),
        ]

    def test_every_combination_of_closed_descriptors(self):
        if SANITIZED:
            self.skipTest("the sanitizers reserve more address space than any limit")
        for name, args, limit, before, stdout, status, after in self.scenarios():
            for size in range(4):
                for closed in itertools.combinations((0, 1, 2), size):
                    with self.subTest(name, closed=closed):
                        for path in self.folder.iterdir():
                            path.unlink()
                        for file_name, data in before.items():
                            self.write(file_name, data)
                        run = self.run_child(args, closed, limit)
                        self.assertEqual(run[1], status, run[2])
                        self.assertEqual(run[0], b"" if 1 in closed else stdout)
                        self.assertEqual(run[2], b"")
                        self.assertEqual(sorted(run[3]), sorted(after))
                        for file_name, data in after.items():
                            self.assertTrue(run[3][file_name] == data, file_name + " differs")


class AddressSpaceTest(ProcessTestCase):
    """However low the address space limit, the run ends with its memory error (status 1,
    the files as they were) or completes; it never aborts."""

    def test_a_sweep_of_low_limits(self):
        if SANITIZED:
            self.skipTest("the sanitizers reserve more address space than any limit")
        for dest_name in ("dest", "source"):
            started = False
            for kilobytes in range(1024, 48 * 1024, 256):
                with self.subTest(dest=dest_name, limit=kilobytes):
                    before = {"pairs": PAIRS, "source": SOURCE, "dest": OLD_DEST}
                    for file_name, data in before.items():
                        self.write(file_name, data)
                    stdout, status, stderr, files = self.run_child(
                        ["pairs", "source", dest_name], address_space=kilobytes << 10)
                    if status in (127, -signal.SIGSEGV) and not started:
                        # Too little room to map the executable or the C library: the
                        # loader either says so or, with the executable itself only
                        # partly mapped, faults; the program never ran, so no file was
                        # touched (a crash of the program itself would show here).
                        if status == 127:
                            self.assertIn(b"error while loading shared libraries", stderr)
                        self.assertEqual(stdout, b"")
                        self.assertEqual(files, before)
                        continue
                    started = True
                    self.assertEqual(stderr, b"")
                    if status == 0:
                        self.assertEqual(stdout, PAIRS_SUMMARY + count(REPLACEMENTS))
                        self.assertEqual(files, dict(before, **{dest_name: EXPECTED}))
                        continue
                    self.assertEqual(status, 1)
                    self.assertIn(stdout.removeprefix(PAIRS_SUMMARY), MEMORY_MESSAGES)
                    self.assertEqual(files, before)
            self.assertTrue(started, "the program never started")


class StandardOutputFailureTest(ProcessTestCase):

    def test_standard_output_on_a_full_device(self):
        self.write("pairs", PAIRS)
        self.write("source", SOURCE)
        rows = [
            ("a run that completes ends with 255", ["pairs", "source", "dest"], 255,
             {"dest": EXPECTED}),
            # In place, the count goes out before the commit: its failure leaves the
            # original as it was.
            ("in place", ["pairs", "source", "source"], 255, {}),
            ("an open error keeps its status", ["pairs", "missing", "dest"], 1, {}),
        ]
        for name, args, status, changed in rows:
            with self.subTest(name):
                self.write("source", SOURCE)
                (self.folder / "dest").unlink(missing_ok=True)
                with open("/dev/full", "wb") as full:
                    _, got, stderr, files = self.run_child(args, stdout=full)
                self.assertEqual((got, stderr), (status, b""))
                self.assertEqual(files, dict({"pairs": PAIRS, "source": SOURCE}, **changed))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + ["-v"])
