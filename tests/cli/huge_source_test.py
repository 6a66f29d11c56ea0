"""A source beyond 4 GiB, sparse on disk, with its destination drained through a FIFO.

Its own CTest case, labelled slow: `ctest -LE slow` leaves it out.
"""

import fcntl
import os
import select
import threading
import unittest

from harness import CliTestCase, count, summary

F_SETPIPE_SZ = 1031  # fcntl: the capacity of a pipe


class Drain:
    """Reads the destination FIFO on a thread of its own while the program runs.

    The destination is zeros with an N where each needle stood: `found` gets the offset of
    every N, `total` the number of bytes read and `failures` the offset of every chunk
    holding another byte."""

    def __init__(self, fifo):
        # Opened without waiting for a writer: a program that ends without opening its
        # destination must fail the test, not leave it waiting in the open for ever.
        self.fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            fcntl.fcntl(self.fd, F_SETPIPE_SZ, 1 << 20)
        except OSError:
            pass
        self.program_ended = threading.Event()
        self.found, self.total, self.failures = [], 0, []
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def finish(self):
        """Called once the program has ended: waits for the thread and closes the FIFO."""
        self.program_ended.set()
        self.thread.join()
        os.close(self.fd)

    def _run(self):
        poller = select.poll()
        poller.register(self.fd, select.POLLIN)
        while True:
            ended = self.program_ended.is_set()
            # Until a writer has opened the FIFO, poll reports neither data nor a hang-up.
            # Once the program has ended without opening it, nothing will come.
            if not poller.poll(100):
                if ended:
                    return
                continue
            try:
                chunk = os.read(self.fd, 1 << 20)
            except BlockingIOError:
                continue
            if not chunk:
                return
            if chunk.count(0) != len(chunk):
                at = chunk.find(b"N")
                while at >= 0:
                    self.found.append(self.total + at)
                    at = chunk.find(b"N", at + 1)
                if chunk.count(0) + chunk.count(b"N") != len(chunk):
                    self.failures.append(self.total)
            self.total += len(chunk)


class HugeSourceTest(CliTestCase):

    def test_a_source_beyond_4_gib(self):
        size = (4 << 30) + (64 << 20)
        marks = [100, (2 << 30) - 2, (4 << 30) - 3, (4 << 30) + 1000, size - 6]
        path = self.write("source", b"")
        with open(path, "r+b") as f:
            f.truncate(size)
            for mark in marks:
                f.seek(mark)
                f.write(b"needle")
        self.write("pairs", b"[needle]{N}")
        fifo = self.folder / "dest"
        os.mkfifo(fifo)
        drain = Drain(fifo)
        try:
            run = self.run_tool("pairs", "source", "dest")
        finally:
            drain.finish()
        self.assertEqual(run.stdout, summary(1) + count(len(marks)))
        self.assertEqual(run.status, 0)
        self.assertEqual(drain.failures, [])
        self.assertEqual(drain.found, [mark - 5 * i for i, mark in enumerate(marks)])
        self.assertEqual(drain.total, size - 5 * len(marks))


if __name__ == "__main__":
    unittest.main()
