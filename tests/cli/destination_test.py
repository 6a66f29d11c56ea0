"""The destination: opened for writing alone, and a pipe whose reader goes away ends the run
at once, as it ends any filter. Standard output as the destination: tests/cli/pipeline_test.py."""

import os
import signal
import subprocess
import threading
import unittest

from harness import BINARY, CliTestCase, count, summary, unprivileged_prefix, write_failure

# Tens of megabytes: far more than a pipe holds, and than a reader of 100 bytes takes.
BIG_SOURCE = b"abc " * (8 << 20)


class FailureLineTest(CliTestCase):

    def test_the_failure_line_follows_the_count(self):
        self.write("pairs", b"[a]{b}")
        self.write("source", b"aaa")
        run = self.run_tool("pairs", "source", "/dev/full")
        self.assertRun(run, summary(1) + count(3) + write_failure(b"/dev/full"), 255,
                       {"pairs": b"[a]{b}", "source": b"aaa"})


class WriteOnlyTest(CliTestCase):

    def test_a_destination_that_may_only_be_written(self):
        prefix = unprivileged_prefix()
        if prefix is None:
            self.skipTest("root reads every file, and setpriv is missing")
        self.folder.chmod(0o755)
        self.write("pairs", b"[a]{b}")
        self.write("source", b"aaa")
        dest = self.write("dest", b"an older destination")
        dest.chmod(0o200)
        if os.geteuid() == 0:
            os.chown(dest, 65534, 65534)
        run = self.run_tool("pairs", "source", "dest", prefix=prefix)
        self.assertRun(run, summary(1) + count(3), 0,
                       {"pairs": b"[a]{b}", "source": b"aaa", "dest": b"bbb"})


class PipeTest(CliTestCase):
    """A reader that stops after 100 bytes ends the run by SIGPIPE within a second."""

    def setUp(self):
        super().setUp()
        self.write("pairs", b"[abc]{xyz}")
        self.write("source", BIG_SOURCE)

    def test_standard_output_into_a_reader_that_stops(self):
        strrep = subprocess.Popen([BINARY, "pairs", "source", "/dev/stdout"], cwd=self.folder,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  start_new_session=True)
        head = subprocess.run(["head", "-c", "100"], stdin=strrep.stdout,
                              stdout=subprocess.PIPE, timeout=10)
        strrep.stdout.close()
        self.assertEqual(strrep.wait(timeout=1), -signal.SIGPIPE)
        self.assertEqual(len(head.stdout), 100)

    def test_a_named_pipe_whose_reader_stops(self):
        fifo = self.folder / "fifo"
        os.mkfifo(fifo)
        got = []

        def read_100():
            with open(fifo, "rb") as reader:
                got.append(reader.read(100))

        reader = threading.Thread(target=read_100)
        reader.start()
        strrep = subprocess.Popen([BINARY, "pairs", "source", "fifo"], cwd=self.folder,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  start_new_session=True)
        reader.join(timeout=10)
        self.assertEqual(got, [b"xyz " * 25])
        try:
            status = strrep.wait(timeout=1)
        finally:
            strrep.kill()
        self.assertEqual(status, -signal.SIGPIPE)


if __name__ == "__main__":
    unittest.main()
