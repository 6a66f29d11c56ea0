"""Runs the built strrep binary on fixtures in a fresh temporary folder.

Every run happens in a new session, so the program has no controlling terminal and draws
nothing on the screen; stdout, the exit status and every file left in the folder are what
the tests compare.
"""

import os
import pathlib
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BINARY = os.environ.get("STRREP_BINARY", "")

# Whether the binary is built with the sanitizers. STRREP_SANITIZE is the CMake option's value
# as the tests' CMakeLists pass it; the top CMakeLists adds the sanitizers on
# `if(STRREP_SANITIZE)`, which takes a value as true unless it is one of CMake's false
# constants: so ON, TRUE, YES, Y, 1 or any other number, in any case, are true.
_SANITIZE = os.environ.get("STRREP_SANITIZE", "")
SANITIZED = not (_SANITIZE.upper() in ("", "0", "OFF", "NO", "FALSE", "N", "IGNORE")
                 or _SANITIZE == "NOTFOUND" or _SANITIZE.endswith("-NOTFOUND"))

# The usage text, with @PROGRAM@ where argument zero is shown.
USAGE = (pathlib.Path(__file__).resolve().parent / "cases" / "usage.txt").read_bytes()

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def usage(program):
    return USAGE.replace(b"@PROGRAM@", program)


def readme_recipe(test_file):
    """The shell lines of the README's code block that follows the marker naming
    `test_file`, so that the README and the test that runs its recipe cannot drift."""
    marker = "<!-- the recipe of tests/cli/%s -->" % test_file
    block = re.search(re.escape(marker) + r"\s*```sh\n(.*?)```", README.read_text(), re.S)
    if block is None:
        raise LookupError("the README has no recipe marked for " + test_file)
    return block.group(1)


def summary(pairs, unmatched_search=0, unmatched_replace=0):
    text = b"\n\nSearch and Replace Pairs Found: %d\n" % pairs
    if unmatched_search:
        text += b"\nUnmatched Search Strings: %d" % unmatched_search
    if unmatched_replace:
        text += b"\nUnmatched Replace Strings: %d" % unmatched_replace
    return text + (b"\n\n" if unmatched_search or unmatched_replace else b"\n")


def count(replacements):
    return b"Number of Replacements Made: %d\n" % replacements


def open_error(name):
    return b"\n\nERROR: unable to open %s in main\n" % name


def fatal_error(text):
    return b"\n\nERROR: %s in main\n" % text


def write_failure(name):
    """The line after the count when writing or closing the destination failed."""
    return b"\n\nERROR: unable to write %s in main\n" % name


def read_failure(name):
    """The line after the count when reading the source failed after its first byte."""
    return b"\n\nERROR: unable to read %s in main\n" % name


def in_place_error(name, reason):
    """The refusal of an in-place edit that nothing touched, with its reason."""
    return b"\n\nERROR: cannot edit %s in place: %s in main\n" % (name, reason)


def write_failure_reason(name, reason):
    """The line after the count when the new file of an in-place run could not be
    finished or renamed."""
    return b"\n\nERROR: unable to write %s in main: %s\n" % (name, reason)


def changed_error(name):
    """The line after the count when the source changed while it was edited in place."""
    return b"\n\nERROR: %s changed during the run in main\n" % name


def strerror(error):
    """The system's text for an errno, as the program prints it."""
    return os.strerror(error).encode()


def is_new_file_name(name):
    """Whether `name`, a file's name as /proc shows it, is the new file of an in-place run:
    unnamed (`#INODE`) or named `.NAME.strrep-XXXXXX`."""
    return name.startswith("#") or ".strrep-" in name


def has_new_file(pid, folder):
    """True while the process `pid` has the new file of an in-place run in `folder` open:
    unnamed (/proc shows it as `#INODE (deleted)`) or named `.NAME.strrep-XXXXXX`."""
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    # /proc shows each descriptor's file by its resolved path.
    folder = os.path.realpath(folder)
    for fd in fds:
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        name = os.path.basename(target)
        # An unnamed file shows as deleted.
        if (os.path.dirname(target) == folder and is_new_file_name(name)
                and (name.endswith(" (deleted)") or not name.startswith("#"))):
            return True
    return False


def wait_for_new_file(process, folder, timeout=30):
    """Waits until the running `process` has its new file in `folder` open; False when it
    ended first."""
    deadline = time.monotonic() + timeout
    while process.poll() is None and time.monotonic() < deadline:
        if has_new_file(process.pid, folder):
            return True
        time.sleep(0.0005)
    return False


def unprivileged_prefix(groups=()):
    """The command that runs a program without root's rights: none when not root, setpriv
    to nobody (in `groups` besides nogroup) when root, or None when root and setpriv is
    missing."""
    if os.geteuid() != 0:
        return []
    if shutil.which("setpriv") is None:
        return None
    group_options = (["--groups=" + ",".join(str(g) for g in groups)] if groups
                     else ["--clear-groups"])
    return ["setpriv", "--reuid=65534", "--regid=65534", *group_options, "--"]


def limit_file_size(size):
    """A child set-up that limits the files it writes to `size` bytes. SIGXFSZ is reset as
    a shell leaves it: the program itself ignores it, so that the write past the limit
    fails with EFBIG instead of ending the process."""
    def set_limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return set_limit


class Run:
    """The outcome of one run: stdout bytes, exit status and the folder's files."""

    def __init__(self, stdout, status, files):
        self.stdout = stdout
        self.status = status
        self.files = files


class CliTestCase(unittest.TestCase):
    """A test case with a fresh folder per test and a runner for the binary."""

    maxDiff = None

    def setUp(self):
        if not BINARY:
            self.skipTest("STRREP_BINARY is not set")
        self._folder = tempfile.TemporaryDirectory(prefix="strrep-cli-")
        self.folder = pathlib.Path(self._folder.name)

    def tearDown(self):
        self._folder.cleanup()

    def small_file_system(self, size):
        """A folder on a tmpfs of `size` bytes, unmounted when the test ends, or None when
        mounting is refused."""
        mount = tempfile.TemporaryDirectory(prefix="strrep-tmpfs-")
        self.addCleanup(mount.cleanup)
        try:
            result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size,
                                     "strrep-test", mount.name],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except OSError:
            return None
        if result.returncode != 0:
            return None
        self.addCleanup(subprocess.run, ["umount", mount.name], check=True)
        return pathlib.Path(mount.name)

    def memory_folder(self):
        """A fresh folder on /dev/shm where there is one (else in the temp folder), removed
        when the test ends: large fixtures cost little to write and compare there."""
        shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
        folder = tempfile.TemporaryDirectory(prefix="strrep-large-", dir=shm)
        self.addCleanup(folder.cleanup)
        return pathlib.Path(folder.name)

    def write(self, name, content):
        path = self.folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        return path

    def files(self):
        found = {}
        for path in sorted(self.folder.rglob("*")):
            if path.is_file() and not path.is_symlink():
                found[str(path.relative_to(self.folder))] = path.read_bytes()
        return found

    def run_tool(self, *args, argv0=None, stdout_path=None, prefix=()):
        """Runs strrep with `args` (bytes or str) in the folder, through the command
        `prefix` when given."""
        argv = [os.fsencode(argv0 if argv0 is not None else BINARY)]
        argv += [os.fsencode(a) for a in args]
        executable = BINARY
        if prefix:
            argv = [os.fsencode(a) for a in prefix] + [os.fsencode(BINARY)] + argv[1:]
            executable = shutil.which(prefix[0])
        out = open(stdout_path, "wb") if stdout_path else subprocess.PIPE
        try:
            result = subprocess.run(argv, executable=executable, cwd=self.folder,
                                    stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.PIPE, start_new_session=True,
                                    timeout=120)
        finally:
            if stdout_path:
                out.close()
        self.assertEqual(result.stderr, b"", "nothing is written to stderr")
        return Run(result.stdout, result.returncode, self.files())

    def replace(self, pairs, source, *extra, dest_before=None):
        """Writes the pair file and the source, runs on them with `dest` as destination."""
        self.write("pairs", pairs)
        if source is not None:
            self.write("source", source)
        if dest_before is not None:
            self.write("dest", dest_before)
        return self.run_tool("pairs", "source", "dest", *extra)

    def assertRun(self, run, stdout, status, files):
        self.assertEqual(run.stdout, stdout)
        self.assertEqual(run.status, status)
        self.assertEqual(run.files, files)
