"""In-place editing: the source as its own destination, under any name. The file gets the
new content whole or keeps the old one whole, and no other file is left behind."""

import os
import subprocess
import unittest

from harness import (BINARY, CliTestCase, count, fatal_error, in_place_error,
                     limit_file_size, open_error, summary, unprivileged_prefix, write_failure)

SAME_FILE = fatal_error(b"source and destination are the same file")


class InPlaceTest(CliTestCase):

    def test_every_name_of_the_source_edits_it_in_place(self):
        # name, source, destination, the files that get the new content
        rows = [
            ("same name", "source", "source", ["source"]),
            ("dot slash", "source", "./source", ["source"]),
            ("absolute path", "source", str(self.folder / "source"), ["source"]),
            ("symbolic link, whose target is edited", "source", "link", ["source"]),
            ("symbolic link as both", "link", "link", ["source"]),
            ("hard link: the name given gets the new file", "source", "hard", ["hard"]),
            ("in a folder of its own", "sub/file", "sub/../sub/file", ["sub/file"]),
        ]
        for name, source, dest, edited in rows:
            with self.subTest(name):
                for path in ("source", "hard", "link", "sub/file"):
                    (self.folder / path).unlink(missing_ok=True)
                self.write("pairs", b"[a]{b}")
                self.write("source", b"aaa")
                self.write("sub/file", b"aaa")
                os.symlink("source", self.folder / "link")
                os.link(self.folder / "source", self.folder / "hard")
                run = self.run_tool("pairs", source, dest)
                files = {"pairs": b"[a]{b}", "source": b"aaa", "hard": b"aaa",
                         "sub/file": b"aaa"}
                files.update((path, b"bbb") for path in edited)
                self.assertRun(run, summary(1) + count(3), 0, files)
                self.assertTrue((self.folder / "link").is_symlink())

    def test_a_folder_without_write_permission_is_refused(self):
        prefix = unprivileged_prefix()
        if prefix is None:
            self.skipTest("root writes every folder, and setpriv is missing")
        self.folder.chmod(0o755)
        self.write("ro/pairs", b"[a]{b}")
        self.write("ro/source", b"aaa")
        (self.folder / "ro").chmod(0o555)
        try:
            run = self.run_tool("ro/pairs", "ro/source", "ro/source", prefix=prefix)
        finally:
            (self.folder / "ro").chmod(0o755)
        self.assertRun(run, summary(1) + in_place_error(b"ro/source", b"Permission denied"),
                       1, {"ro/pairs": b"[a]{b}", "ro/source": b"aaa"})

    def test_names_through_proc_or_standard_input_are_refused(self):
        self.write("pairs", b"[a]{b}")
        path = self.write("source", b"aaa")
        os.symlink("/dev/stdin", self.folder / "to-stdin")
        # name, source, destination, the mode standard input is opened in, the message
        rows = [
            ("/dev/stdin as destination", "source", "/dev/stdin", "r+b", SAME_FILE),
            ("/dev/stdin as source", "/dev/stdin", "source", "rb", SAME_FILE),
            ("/dev/fd", "source", "/dev/fd/0", "r+b", SAME_FILE),
            ("/proc/self/fd", "/proc/self/fd/0", "source", "rb", SAME_FILE),
            ("a link to /dev/stdin", "source", "to-stdin", "rb", SAME_FILE),
            ("a descriptor open for reading only", "source", "/dev/fd/0", "rb",
             open_error(b"/dev/fd/0")),
        ]
        for name, source, dest, mode, message in rows:
            with self.subTest(name):
                with open(path, mode) as stdin:
                    result = subprocess.run([BINARY, "pairs", source, dest], cwd=self.folder,
                                            stdin=stdin, stdout=subprocess.PIPE,
                                            start_new_session=True, timeout=60)
                self.assertEqual((result.stdout, result.returncode), (summary(1) + message, 1))
                self.assertEqual(self.files(), {"pairs": b"[a]{b}", "source": b"aaa"})


class InPlaceFailureTest(CliTestCase):
    """Failures in the middle of an in-place run leave the original as it was."""

    def test_a_disk_that_fills_up_midway(self):
        # The new content is twice the old: it cannot fit beside it.
        source = b"a" * 100000
        tmpfs = self.small_file_system(256 * 1024)
        rows = [("file size limit", self.folder, limit_file_size(150000)),
                ("small file system", tmpfs, None)]
        for name, folder, preexec_fn in rows:
            with self.subTest(name):
                if folder is None:
                    self.skipTest("a tmpfs cannot be mounted here")
                (folder / "pairs").write_bytes(b"[a]{bb}")
                (folder / "source").write_bytes(source)
                if name == "small file system":
                    (folder / "filler").write_bytes(b"f" * 40000)
                result = subprocess.run([BINARY, "pairs", "source", "source"], cwd=folder,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        preexec_fn=preexec_fn, start_new_session=True,
                                        timeout=60)
                self.assertEqual(result.stdout,
                                 summary(1) + count(100000) + write_failure(b"source"))
                self.assertEqual(result.returncode, 255)
                left = sorted(p.name for p in folder.iterdir())
                self.assertEqual(left, sorted(["pairs", "source"] +
                                              (["filler"] if name == "small file system"
                                               else [])))
                self.assertTrue((folder / "source").read_bytes() == source, "source changed")


if __name__ == "__main__":
    unittest.main()
