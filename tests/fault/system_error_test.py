"""Errors that the system itself gives, without libfiu: a destination that runs out of room,
and a pair file or source whose reads fail."""

import os
import unittest

from fault_harness import (PAIRS, PAIRS_SUMMARY, FaultTestCase, count, fatal_error,
                           make_source, replaced, write_failure)
from harness import limit_file_size

# A few hundred KiB: more than one read block of the engine, so that the room runs out
# with most of the source still to come.
SOURCE = make_source(600 * 1024, seed=7)
EXPECTED, REPLACEMENTS = replaced(SOURCE)

FILE_SYSTEM_SIZE = 64 * 1024
FILE_SIZE_LIMIT = 100000


class FullDiskTest(FaultTestCase):
    """A full device, a small file system that fills midway, and the file size limit:
    status 255, the count printed and then the failure line, the destination holding only
    a start of the right output, and the source unchanged."""

    def setUp(self):
        super().setUp()
        self.write("pairs", PAIRS)
        self.write("source", SOURCE)

    def test_destination_runs_out_of_room(self):
        tmpfs = self.small_file_system(FILE_SYSTEM_SIZE)
        # name, destination, child set-up, bytes that fit in a destination in the folder
        rows = [
            ("full device", "/dev/full", None, None),
            ("file size limit", "dest", limit_file_size(FILE_SIZE_LIMIT), FILE_SIZE_LIMIT),
            ("small file system", tmpfs and str(tmpfs / "dest"), None, None),
        ]
        for name, dest, preexec_fn, fits in rows:
            with self.subTest(name):
                if dest is None:
                    self.skipTest("a tmpfs cannot be mounted here")
                (self.folder / "dest").unlink(missing_ok=True)
                outcome = self.run_strrep("pairs", "source", dest, preexec_fn=preexec_fn)
                files = {"pairs": PAIRS, "source": SOURCE}
                if fits is not None:
                    files["dest"] = EXPECTED[:fits]
                self.assertOutcome(outcome, PAIRS_SUMMARY + count(REPLACEMENTS)
                                   + write_failure(dest.encode()), 255, files)
                if os.path.isabs(dest) and os.path.isfile(dest):
                    with open(dest, "rb") as file:
                        written = file.read()
                    self.assertGreater(len(written), 0)
                    self.assertLessEqual(len(written), FILE_SYSTEM_SIZE)
                    self.assertTrue(EXPECTED.startswith(written),
                                    "the destination is not a start of the output")


class ReadErrorTest(FaultTestCase):
    """A file whose first read fails: /proc/self/mem read from offset 0, where nothing is
    mapped, opens as an empty regular file and then fails every read with EIO."""

    def test_a_file_that_cannot_be_read(self):
        self.write("pairs", PAIRS)
        self.write("source", SOURCE)
        # name, pair file, source, stdout
        rows = [
            ("pair file", "/proc/self/mem", "source",
             fatal_error(b"unable to read /proc/self/mem")),
            ("source", "pairs", "/proc/self/mem",
             PAIRS_SUMMARY + fatal_error(b"unable to read /proc/self/mem")),
        ]
        for name, pairs, source, stdout in rows:
            with self.subTest(name):
                outcome = self.run_strrep(pairs, source, "dest")
                # Neither passes for an empty file, and no destination is made.
                self.assertOutcome(outcome, stdout, 1, {"pairs": PAIRS, "source": SOURCE})


if __name__ == "__main__":
    unittest.main()
