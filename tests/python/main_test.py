"""python3 -m strrep PAIRS FILE...: the lines on standard output and standard error, the exit
status and every file afterwards, and the README's recipe."""

import os
import pathlib
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from support import FolderTestCase, readme_block

PAIRS = b"[cat]{dog} [category]{group}"


class MainTest(FolderTestCase):

    def run_module(self, *arguments, prefix=(), env=None):
        run = subprocess.run([*prefix, sys.executable, "-m", "strrep", *arguments],
                             cwd=self.folder, capture_output=True, timeout=60, env=env)
        return run.stdout, run.stderr, run.returncode

    def package_for_nobody(self):
        """An environment whose PYTHONPATH holds a copy of the package that every user may
        read: the build tree may be in a folder only its owner can enter."""
        import strrep
        place = tempfile.TemporaryDirectory(prefix="strrep-package-")
        self.addCleanup(place.cleanup)
        os.chmod(place.name, 0o755)
        shutil.copytree(pathlib.Path(strrep.__file__).parent,
                        pathlib.Path(place.name) / "strrep")
        return {**os.environ, "PYTHONPATH": place.name}

    def test_runs(self):
        missing = b"unable to open missing.txt: No such file or directory"
        rows = [
            # name, files before, arguments, stdout, stderr, status, files after
            ("every file replaced",
             {"a.txt": b"a cat", "b.txt": b"cat category"},
             ["pairs.txt", "a.txt", "b.txt"],
             b"a.txt: 1\nb.txt: 2\n", b"", 0,
             {"a.txt": b"a dog", "b.txt": b"dog group"}),
            ("a missing file fails alone",
             {"a.txt": b"a cat", "b.txt": b"Cat"},
             ["pairs.txt", "a.txt", "missing.txt", "b.txt"],
             b"a.txt: 1\nb.txt: 1\n", b"missing.txt: ERROR: " + missing + b"\n", 1,
             {"a.txt": b"a dog", "b.txt": b"dog"}),
            ("an empty file and one with nothing to replace",
             {"empty.txt": b"", "bird.txt": b"bird"},
             ["pairs.txt", "empty.txt", "bird.txt"],
             b"empty.txt: 0\nbird.txt: 0\n", b"", 0, {"empty.txt": b"", "bird.txt": b"bird"}),
            ("names that begin with - are files",
             {"-n": b"cat", "--help": b"cat"},
             ["pairs.txt", "-n", "--help"],
             b"-n: 1\n--help: 1\n", b"", 0, {"-n": b"dog", "--help": b"dog"}),
            ("a name that is no UTF-8 comes out as its bytes",
             {b"caf\xe9.txt": b"a cat"},
             ["pairs.txt", b"caf\xe9.txt"],
             b"caf\xe9.txt: 1\n", b"", 0, {b"caf\xe9.txt": b"a dog"}),
            ("a folder is a failed file",
             {"a.txt": b"cat", "sub/b.txt": b"cat"},
             ["pairs.txt", "sub", "a.txt"],
             b"a.txt: 1\n", b"sub: ERROR: unable to open sub: Is a directory\n", 1,
             {"a.txt": b"dog", "sub/b.txt": b"cat"}),
            ("no pair file: nothing is touched",
             {"a.txt": b"cat"},
             ["missing.txt", "a.txt"],
             b"", b"missing.txt: ERROR: " + missing + b"\n", 1, {"a.txt": b"cat"}),
            ("a pair file the program refuses",
             {"long.txt": b"[" + b"x" * 1024 + b"]{y}", "a.txt": b"cat"},
             ["long.txt", "a.txt"],
             b"", b"long.txt: ERROR: pair file string longer than 1023 bytes\n", 1,
             {"a.txt": b"cat"}),
            ("no file", {}, ["pairs.txt"], b"", b"usage: python3 -m strrep PAIRS FILE...\n", 2,
             {}),
            ("nothing", {}, [], b"", b"usage: python3 -m strrep PAIRS FILE...\n", 2, {}),
        ]
        for name, before, arguments, stdout, stderr, status, after in rows:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.write("pairs.txt", PAIRS)
                for file, content in before.items():
                    self.write(os.fsdecode(file), content)
                self.assertEqual(self.run_module(*arguments), (stdout, stderr, status))
                files = self.files()
                files.pop("pairs.txt")
                files.pop("long.txt", None)
                self.assertEqual(files, {os.fsdecode(k): v for k, v in after.items()})

    def test_a_file_in_a_folder_without_write_permission(self):
        self.write("pairs.txt", PAIRS)
        locked = self.write("locked/e.txt", b"cat")
        self.write("a.txt", b"cat")
        prefix, env = [], None
        if os.geteuid() == 0:  # root writes any folder: the run is nobody's, on nobody's files
            if shutil.which("setpriv") is None:
                self.skipTest("root, and no setpriv to run as another user")
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
            env = self.package_for_nobody()
            for path in [self.folder, *self.folder.rglob("*")]:
                os.chown(path, 65534, 65534)
        locked.parent.chmod(0o555)
        try:
            run = self.run_module("pairs.txt", "locked/e.txt", "a.txt", prefix=prefix, env=env)
        finally:
            locked.parent.chmod(0o755)
        self.assertEqual(run, (b"a.txt: 1\n", b"locked/e.txt: ERROR: cannot edit locked/e.txt "
                                               b"in place: Permission denied\n", 1))
        self.assertEqual((locked.read_bytes(), (self.folder / "a.txt").read_bytes()),
                         (b"cat", b"dog"))

    def test_in_place_keeps_each_files_mode(self):
        self.write("pairs.txt", PAIRS)
        modes = {"a.txt": 0o600, "b.sh": 0o755, "c.txt": 0o444}
        for name, mode in modes.items():
            self.write(name, b"cat", mode)
        self.assertEqual(self.run_module("pairs.txt", *modes),
                         (b"a.txt: 1\nb.sh: 1\nc.txt: 1\n", b"", 0))
        for name, mode in modes.items():
            self.assertEqual(((self.folder / name).read_bytes(),
                              stat.S_IMODE((self.folder / name).stat().st_mode)), (b"dog", mode))

    def test_the_readme_recipe(self):
        # The recipe's python3 is the interpreter of the tests, first on the PATH.
        bin_folder = self.folder / "bin"
        bin_folder.mkdir()
        (bin_folder / "python3").symlink_to(sys.executable)
        self.write("pairs.txt", PAIRS)
        notes = {"notes/a.txt": b"a cat", "notes/sub/b.txt": b"category", "notes/c.txt": b""}
        for name, content in notes.items():
            self.write(name, content)
        environment = dict(os.environ, PATH="%s:%s" % (bin_folder, os.environ["PATH"]))
        run = subprocess.run(["sh", "-c", readme_block("main_test.py", "sh")], cwd=self.folder,
                             env=environment, capture_output=True, timeout=60)
        self.assertEqual((run.stderr, run.returncode), (b"", 0))
        counts = (self.folder / "counts.txt").read_bytes().splitlines()
        self.assertEqual(sorted(counts), [b"notes/a.txt: 1", b"notes/c.txt: 0",
                                          b"notes/sub/b.txt: 1"])
        self.assertEqual({n: self.files()[n] for n in notes},
                         {"notes/a.txt": b"a dog", "notes/sub/b.txt": b"group", "notes/c.txt": b""})


if __name__ == "__main__":
    unittest.main()
