"""The start-up self-check: an intact executable runs, an altered one refuses to."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import BINARY, CliTestCase, fatal_error, usage

ALTERED = fatal_error(b"executable file has been altered")


class SelfCheckTest(CliTestCase):

    def copy_binary(self, name="strrep"):
        path = self.folder / name
        shutil.copy2(BINARY, path)
        return path

    def run_copy(self, path):
        result = subprocess.run([str(path)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                start_new_session=True, timeout=60)
        return result.stdout, result.returncode

    def test_an_intact_copy_runs(self):
        path = self.copy_binary()
        self.assertEqual(self.run_copy(path), (usage(str(path).encode()), 1))

    def test_one_changed_byte_is_reported(self):
        image = open(BINARY, "rb").read()
        text = image.index(b"considered a comment")
        rows = [
            ("a byte of the program's text", text + 3),
            ("the last byte of the file", len(image) - 1),
        ]
        for name, offset in rows:
            with self.subTest(name):
                path = self.copy_binary(name.replace(" ", "-"))
                altered = bytearray(image)
                altered[offset] ^= 0x20
                path.write_bytes(bytes(altered))
                self.assertEqual(self.run_copy(path), (ALTERED, 1))

    def test_the_installed_executable_is_stamped_and_documented(self):
        build = os.environ.get("STRREP_BUILD_DIR")
        if not build:
            self.skipTest("STRREP_BUILD_DIR is not set")
        prefix = self.folder / "prefix"
        subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True,
                       stdout=subprocess.DEVNULL)
        installed = prefix / "bin" / "strrep"
        self.assertEqual(self.run_copy(installed), (usage(str(installed).encode()), 1))
        manual = prefix / "share" / "man" / "man1" / "strrep.1"
        self.assertIn(b".SH EXIT STATUS", manual.read_bytes())


if __name__ == "__main__":
    unittest.main()
