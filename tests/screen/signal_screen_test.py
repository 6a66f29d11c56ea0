"""Screen tests: a signal that ends the program in the middle of a run leaves the terminal
as the program found it (autowrap on, the default colours, the cursor shown) and the
status of that signal, on a terminal that takes the bytes at once (a tmux pane) and on
one read slowly (a bare pseudo-terminal whose reader takes a few bytes at a time).

Run as: signal_screen_test.py PATH_TO_STRREP [unittest arguments]
"""

import os
import shutil
import signal
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from slow_source import PIECE, PROGRESS, SlowSource, wait_for, write  # noqa: E402
from terminal_bytes import run_on_pty, terminal_modes  # noqa: E402
from tmux_pane import TmuxPane, tmux_available  # noqa: E402

BINARY = ""
SIGNALS = [("SIGHUP", signal.SIGHUP), ("SIGQUIT", signal.SIGQUIT),
           ("SIGALRM", signal.SIGALRM)]


@unittest.skipUnless(tmux_available(), "tmux is not installed")
class FastTerminalTest(unittest.TestCase):
    def test_a_signal_in_the_middle_of_a_run_restores_the_terminal(self):
        for name, number in SIGNALS:
            with self.subTest(name):
                with TmuxPane() as pane:
                    write(pane, pairs=b"[needle]{pin}")
                    source = SlowSource(pane.path("source"))
                    # A command in the foreground that tells its process id first.
                    lines = ["exec 2>shell-errors", "ulimit -c 0",
                             "sh -c 'echo $$ >pid; exec \"$0\" \"$@\"' %s pairs source dest"
                             " >out" % BINARY, "echo $? >status", "printf AFTER"]

                    def interrupt(pane, number=number):
                        source.send(PIECE)
                        wait_for(pane, lambda rows: any(PROGRESS.match(r) for r in rows),
                                 "progress line")
                        pane.wait_for_file("pid")
                        with open(pane.path("pid")) as handle:
                            os.kill(int(handle.read()), number)
                        source.close()

                    status = pane.run_script(lines, start_row=1, while_running=interrupt,
                                             capture=True)
                    self.assertEqual(status, 128 + number)
                    self.assertTrue(terminal_modes(pane.raw()).restored())
                    self.assertTrue(pane.cursor_visible())
                    self.assertEqual(pane.display("#{wrap_flag}"), "1")
                    text = pane.text()
                    row = next(i for i, r in enumerate(text) if "AFTER" in r)
                    column = text[row].index("AFTER")
                    for cell in pane.cells()[row][column:column + 5]:
                        self.assertEqual((cell.fg, cell.bg, cell.blink), (None, None, False))


class SlowTerminalTest(unittest.TestCase):
    def test_a_signal_in_the_middle_of_a_run_restores_a_slow_terminal(self):
        # Two long replacements in turn: each frame redraws most of the row in glyphs of
        # three bytes, faster than the terminal takes them, so that the signal comes
        # while the terminal is behind and may stand inside a frame.
        pairs = b"[needle]{" + b"\xdb" * 300 + b"}[pin]{" + b"\xb0" * 300 + b"}"
        piece = b"x" * 100 + (b"needle" + b"y" * 100 + b"pin" + b"y" * 100) * 50
        for name, number in SIGNALS:
            with self.subTest(name):
                directory = tempfile.mkdtemp(prefix="strrep-signal-")
                try:
                    with open(os.path.join(directory, "pairs"), "wb") as handle:
                        handle.write(pairs)
                    source = SlowSource(os.path.join(directory, "source"))
                    stop = threading.Event()

                    def feed_then_signal(pid, number=number):
                        deadline = time.monotonic() + 6
                        while time.monotonic() < deadline:
                            source.send(piece)
                            time.sleep(0.01)
                        os.kill(pid, number)
                        stop.set()
                        source.close()

                    env = dict(os.environ, TERM="xterm")
                    status, sent = run_on_pty(
                        [BINARY, os.path.join(directory, "pairs"),
                         os.path.join(directory, "source"), os.path.join(directory, "dest")],
                        os.path.join(directory, "out"), env=env, read_slowly=True,
                        while_running=feed_then_signal, core_dumps=False)
                    self.assertTrue(stop.is_set())
                    self.assertEqual(status, 128 + number)
                    self.assertIn(b"\x18\x1b[?7h", sent)
                    self.assertTrue(terminal_modes(sent).restored(), sent[-200:])
                finally:
                    shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: signal_screen_test.py PATH_TO_STRREP [unittest arguments]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
