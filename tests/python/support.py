"""What the Python module's tests share: a fresh folder per test, the built program to compare
with, and the README's examples, read from the README itself so that they cannot drift."""

import os
import pathlib
import re
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("STRREP_BINARY", "")
README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
COUNT = re.compile(rb"Number of Replacements Made: (\d+)")


def readme_block(test_file, language):
    """The code block of `language` that follows the README's marker naming `test_file`."""
    kind = "recipe" if language == "sh" else "example"
    marker = "<!-- the %s of tests/python/%s -->" % (kind, test_file)
    block = re.search(re.escape(marker) + r"\s*```" + language + r"\n(.*?)```",
                      README.read_text(), re.S)
    if block is None:
        raise LookupError("the README has no %s marked for %s" % (kind, test_file))
    return block.group(1)


def run_program(pair_file, source, destination):
    """The built program's count for `source` replaced into `destination`, or None where it
    wrote nothing (an empty source: status 1, no destination)."""
    run = subprocess.run([BINARY, str(pair_file), str(source), str(destination), "-24031"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60,
                         start_new_session=True)
    if run.returncode == 1 and not os.path.exists(destination):
        return None
    if run.returncode != 0:
        raise AssertionError("strrep ended with %d: %r" % (run.returncode, run.stdout))
    return int(COUNT.search(run.stdout).group(1))


class FolderTestCase(unittest.TestCase):
    """A test case with a fresh temporary folder."""

    maxDiff = None

    def setUp(self):
        self._folder = tempfile.TemporaryDirectory(prefix="strrep-python-")
        self.folder = pathlib.Path(self._folder.name)

    def tearDown(self):
        self._folder.cleanup()

    def write(self, name, content, mode=None):
        path = self.folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        if mode is not None:
            path.chmod(mode)
        return path

    def files(self):
        """Every file under the folder, by its relative name, with its bytes."""
        return {str(p.relative_to(self.folder)): p.read_bytes()
                for p in sorted(self.folder.rglob("*")) if p.is_file()}
