"""The large fixture of the in-place tests: a source with dense matches over tens of
megabytes, so that a run is caught in its middle, in a folder on /dev/shm where there is
one, so that writing and comparing it costs little.

A module of its own, apart from harness.py, so that only the tests that use it make it.
"""

import os
import signal
import subprocess

from harness import BINARY, SANITIZED, CliTestCase, count, summary, wait_for_new_file

# A run takes a good part of a tenth of a second (more under the sanitizers, which get a
# smaller file).
LARGE = (16 if SANITIZED else 64) << 20
SOURCE = b"a" * LARGE
EXPECTED = b"bb" * LARGE
PAIRS = b"[a]{bb}"
RAN = summary(1) + count(LARGE)


def ignore_hangup():
    """In the child: SIGHUP ignored from the start, as under nohup."""
    signal.signal(signal.SIGHUP, signal.SIG_IGN)


class LargeFileTestCase(CliTestCase):
    """The fixtures in a folder on /dev/shm where there is one, so that writing and
    comparing them costs little."""

    # Variables added to the environment of every run.
    env = {}

    def setUp(self):
        super().setUp()
        self.large = self.memory_folder()
        (self.large / "pairs").write_bytes(PAIRS)

    def start(self, *args, preexec_fn=None, stdout=subprocess.PIPE):
        return subprocess.Popen([BINARY, *args], cwd=self.large,
                                env=dict(os.environ, **self.env), stdin=subprocess.DEVNULL,
                                stdout=stdout, stderr=subprocess.PIPE, preexec_fn=preexec_fn,
                                start_new_session=True)

    def finish(self, process):
        stdout, stderr = process.communicate(timeout=120)
        self.assertEqual(stderr, b"")
        return stdout, process.returncode

    def names(self):
        return sorted(p.name for p in self.large.iterdir())

    def assertSource(self, content, message):
        data = (self.large / "source").read_bytes()
        self.assertEqual(len(data), len(content), message)
        self.assertTrue(data == content, message)

    def signal_in_the_middle(self, sig, preexec_fn=None):
        """Edits the large source in place and sends `sig` as soon as the run's new file is
        open; the run's stdout and status."""
        process = self.start("pairs", "source", "source", preexec_fn=preexec_fn)
        self.assertTrue(wait_for_new_file(process, self.large), "the run ended first")
        process.send_signal(sig)
        return self.finish(process)

    def check_signals_that_end_the_run(self):
        """Each signal that ends the process by default, a real-time one too, ends the run
        with the original as it was and nothing beside it."""
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGRTMIN + 2):
            with self.subTest(signal=int(sig)):
                (self.large / "source").write_bytes(SOURCE)
                self.assertEqual(self.signal_in_the_middle(sig)[1], -sig)
                self.assertEqual(self.names(), ["pairs", "source"])
                self.assertSource(SOURCE, "the original changed")

    def check_an_ignored_hangup(self):
        """SIGHUP ignored from the start, as under nohup: no handler takes it over, and the
        run completes."""
        (self.large / "source").write_bytes(SOURCE)
        self.assertEqual(self.signal_in_the_middle(signal.SIGHUP, ignore_hangup), (RAN, 0))
        self.assertSource(EXPECTED, "SIGHUP was not ignored")
        self.assertEqual(self.names(), ["pairs", "source"])
