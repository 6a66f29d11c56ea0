"""Helpers of the screen tests that run the program on a source it reads slowly.

    write(pane, pairs=b"[needle]{pin}")   # files in the pane's folder
    source = SlowSource(pane.path("source"))
    source.send(PIECE)                    # the program gets these bytes now
    rows = wait_for(pane, predicate, "what")
    source.close()                        # the end of the source

PROGRESS matches the progress line of the pair [needle]{pin}; output(count) is what the
program writes to standard output at the end of a run.
"""

import os
import re
import threading
import time

# A piece of source big enough to fill the engine's blocks, with three needles early on.
PIECE = (b"x" * 1000 + b"needle") * 3 + b"x" * (1 << 20)
PROGRESS = re.compile(r"^\((\d+)\) Replaced: needle with: pin$")


def output(count, pairs=1):
    """Standard output of a run with `pairs` pairs that made `count` replacements."""
    return ("\n\nSearch and Replace Pairs Found: %d\n\nNumber of Replacements Made: %d\n"
            % (pairs, count)).encode()


def write(pane, **files):
    """Writes each named file into the pane's folder."""
    for name, content in files.items():
        with open(pane.path(name), "wb") as f:
            f.write(content)


def wait_for(pane, predicate, what, timeout=15.0):
    deadline = time.monotonic() + timeout
    while True:
        rows = pane.text()
        if predicate(rows):
            return rows
        if time.monotonic() > deadline:
            raise AssertionError("no %s; screen:\n%s" % (what, "\n".join(rows)))
        time.sleep(0.02)


class SlowSource:
    """A FIFO as the source: the test hands the program its bytes a piece at a time, so
    that the screen can be read while the run is still going."""

    def __init__(self, path):
        self.path = path
        os.mkfifo(path)
        self._pieces = []
        self._ready = threading.Condition()
        self._closed = False
        self._thread = threading.Thread(target=self._feed, daemon=True)
        self._thread.start()

    def send(self, data):
        with self._ready:
            self._pieces.append(data)
            self._ready.notify()

    def close(self):
        with self._ready:
            self._closed = True
            self._ready.notify()
        self._thread.join(timeout=10)

    def _feed(self):
        try:
            with open(self.path, "wb") as fifo:
                while True:
                    with self._ready:
                        while not self._pieces and not self._closed:
                            self._ready.wait()
                        if not self._pieces:
                            return
                        piece = self._pieces.pop(0)
                    fifo.write(piece)
                    fifo.flush()
        except BrokenPipeError:
            pass
