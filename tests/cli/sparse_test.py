"""Holes stay holes: a source with holes gives a destination whose whole pages of zeros are
left unwritten, in place and to a new file, as cp --sparse=auto does; a source without holes
gives a destination written in full. The content is the same byte for byte either way."""

import os
import subprocess
import unittest

from harness import BINARY, CliTestCase, count, summary

GIB = 1 << 30
# (offset, text, replaced) of the words written into the sparse source
WORDS = [(0, b"cat at the start", b"dog at the start"),
         (GIB + 12345, b"a cat in the middle", b"a dog in the middle"),
         (2 * GIB - 16, b"cat at the end", b"dog at the end")]


def sparse_file(path, size, words):
    with open(path, "wb") as out:
        out.truncate(size)
        for offset, text in words:
            out.seek(offset)
            out.write(text)


def allocated(path):
    return os.stat(path).st_blocks * 512


class SparseTest(CliTestCase):

    def setUp(self):
        super().setUp()
        self.write("pairs", b"[cat]{dog}")
        probe = self.folder / "probe"
        sparse_file(probe, 1 << 24, [(0, b"x")])
        if allocated(probe) >= 1 << 24:
            self.skipTest("the file system keeps no holes")
        probe.unlink()

    def test_holes_are_kept(self):
        for name, dest in [("in place", "source"), ("a new file", "dest")]:
            with self.subTest(name):
                sparse_file(self.folder / "source", 2 * GIB,
                            [(offset, text) for offset, text, _ in WORDS])
                sparse_file(self.folder / "expected", 2 * GIB,
                            [(offset, replaced) for offset, _, replaced in WORDS])
                run = subprocess.run([BINARY, "pairs", "source", dest], cwd=self.folder,
                                     stdin=subprocess.DEVNULL, capture_output=True,
                                     start_new_session=True, timeout=120)
                self.assertEqual((run.stdout, run.returncode), (summary(1) + count(3), 0))
                result = self.folder / dest
                self.assertEqual(os.path.getsize(result), 2 * GIB)
                self.assertLess(allocated(result), 1 << 20)
                self.assertEqual(subprocess.run(["cmp", str(result),
                                                 str(self.folder / "expected")]).returncode, 0)
                for leftover in ("dest", "expected"):
                    (self.folder / leftover).unlink(missing_ok=True)

    def test_a_source_without_holes_is_written_in_full(self):
        zeros = b"\0" * (1 << 24)
        self.write("source", b"a cat " + zeros + b" a cat")
        run = subprocess.run([BINARY, "pairs", "source", "dest"], cwd=self.folder,
                             stdin=subprocess.DEVNULL, capture_output=True,
                             start_new_session=True, timeout=120)
        self.assertEqual(run.returncode, 0)
        self.assertEqual((self.folder / "dest").read_bytes(), b"a dog " + zeros + b" a dog")
        self.assertGreaterEqual(allocated(self.folder / "dest"), 1 << 24)


if __name__ == "__main__":
    unittest.main()
