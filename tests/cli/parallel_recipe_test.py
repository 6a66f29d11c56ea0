"""The README's recipe for many files: in place over a tree with GNU parallel, the summaries
collected and a failed file found by its status. The recipe is read from the README and run
as it stands, with strrep on the PATH, on a small tree whose file names hold spaces."""

import os
import shutil
import subprocess
import unittest

from harness import BINARY, CliTestCase, count, readme_recipe, summary, unprivileged_prefix

PAIRS = b"[colour]{color}"
TREE = {
    "notes/a.txt": (b"colour and Colour", b"color and color", 2),
    "notes/sub dir/b c.txt": (b"no match here", b"no match here", 0),
    "notes/sub dir/deeper/-d.txt": (b"colours" * 1000, b"colors" * 1000, 1000),
    "notes/locked/e.txt": (b"colour", b"colour", None),
}


class ParallelRecipeTest(CliTestCase):

    def test_the_recipe_edits_every_file_and_finds_the_failed_one(self):
        if shutil.which("parallel") is None:
            self.skipTest("GNU parallel is not installed")
        prefix = unprivileged_prefix()
        if prefix is None:
            self.skipTest("root writes every folder, and setpriv is missing")
        work = self.folder / "work"
        bin_dir = self.folder / "bin"
        bin_dir.mkdir()
        # A copy, not a link: the build may lie in a folder that only root may enter
        # (a clone in a folder made by mktemp -d, say), which nobody's shell could not
        # reach.
        shutil.copy2(BINARY, bin_dir / "strrep")
        self.write("work/pairs.txt", PAIRS)
        self.write("work/notes/empty", b"")
        for name, (before, _, _) in TREE.items():
            self.write("work/" + name, before)
        self.folder.chmod(0o755)
        if os.geteuid() == 0:
            for path in [work, *work.rglob("*")]:
                os.lchown(path, 65534, 65534)
        # The file in a folder without write permission cannot be edited in place.
        (work / "notes" / "locked").chmod(0o555)
        try:
            env = dict(os.environ, PATH=str(bin_dir) + os.pathsep + os.environ["PATH"],
                       HOME=str(work))
            result = subprocess.run(prefix + ["bash", "-euo", "pipefail", "-c",
                                              readme_recipe("parallel_recipe_test.py")],
                                    cwd=work, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=120)
        finally:
            (work / "notes" / "locked").chmod(0o755)
        for name, (before, after, _) in TREE.items():
            with self.subTest(name):
                self.assertEqual((work / name).read_bytes(), after)
        self.assertEqual((work / "notes" / "empty").read_bytes(), b"")
        self.assertEqual(sorted(p.name for p in (work / "notes").rglob("*.strrep-*")), [])
        # The failed file's run is the one line the recipe prints.
        self.assertEqual(result.stdout.decode().splitlines(),
                         ["strrep pairs.txt notes/locked/e.txt notes/locked/e.txt -24031"],
                         result.stderr.decode())
        summaries = (work / "summaries.txt").read_bytes()
        for name, (_, _, replacements) in TREE.items():
            with self.subTest(name):
                tagged = b"".join(name.encode() + b"\t" + line + b"\n"
                                  for line in (summary(1) + (count(replacements)
                                               if replacements is not None else b""))
                                  .splitlines() if line)
                for line in tagged.splitlines():
                    self.assertIn(line, summaries.splitlines())


if __name__ == "__main__":
    unittest.main()
