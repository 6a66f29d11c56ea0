"""Screen tests: the program as a job of a shell with job control, in a tmux pane. In the
background it draws nothing and never stops; stopped with Ctrl-Z it leaves the terminal
as it found it and draws again after fg; with the terminal's output suspended (Ctrl-S) it
still ends when its work is done.

Run as: job_control_screen_test.py PATH_TO_STRREP [unittest arguments]
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from slow_source import PIECE, PROGRESS, SlowSource, output, wait_for, write  # noqa: E402
from terminal_bytes import terminal_modes  # noqa: E402
from tmux_pane import TmuxPane, tmux_available  # noqa: E402

BINARY = ""


def counts(rows):
    """The counts of the progress lines on the screen."""
    return [int(m.group(1)) for m in (PROGRESS.match(r) for r in rows) if m]


@unittest.skipUnless(tmux_available(), "tmux is not installed")
class JobControlTest(unittest.TestCase):
    def test_a_background_run_under_tostop_draws_nothing_and_finishes(self):
        with TmuxPane() as pane:
            write(pane, pairs=b"[a]{b}", source=b"a" * 100)
            # With job control the job has a process group of its own, behind the shell's.
            lines = ["exec 2>shell-errors", "set -m", "stty tostop",
                     "%s pairs source dest >out &" % BINARY, "wait $!",
                     "echo $? >status", "stty -tostop"]
            status = pane.run_script(lines, start_row=1, capture=True)
            self.assertEqual(status, 0)
            with open(pane.path("out"), "rb") as handle:
                self.assertEqual(handle.read(), output(100))
            with open(pane.path("dest"), "rb") as handle:
                self.assertEqual(handle.read(), b"b" * 100)
            self.assertEqual(pane.raw(), b"\x1b[1;1H")

    def test_ctrl_z_and_fg_in_the_middle_of_a_run(self):
        with TmuxPane() as pane:
            write(pane, pairs=b"[needle]{pin}")
            source = SlowSource(pane.path("source"))
            # The shell's notices reach the screen, as they do at a prompt.
            lines = ["set -m", "stty -echoctl", "%s pairs source dest >out" % BINARY,
                     "echo $? >stopped", "while [ ! -e resume ]; do sleep 0.05; done",
                     "fg", "echo $? >status"]

            def stop_and_go_on(pane):
                source.send(PIECE)
                wait_for(pane, lambda rows: 3 in counts(rows), "progress line")
                pane.send_keys("C-z")
                pane.wait_for_file("stopped")
                with open(pane.path("stopped")) as handle:
                    self.assertEqual(handle.read().strip(), "148")  # 128 + SIGTSTP
                # The terminal was restored before the job stopped.
                sent = pane.raw_so_far()
                self.assertIn(b"\x18\x1b[?7h\x1b[0m\x1b[?25h", sent)
                self.assertTrue(terminal_modes(sent).restored())
                self.assertTrue(pane.cursor_visible())
                self.assertEqual(pane.display("#{wrap_flag}"), "1")
                open(pane.path("resume"), "w").close()
                # Back in the foreground it draws again, on the row where the shell left
                # the cursor, below the shell's notices.
                source.send(PIECE)
                rows = wait_for(pane, lambda rows: 6 in counts(rows), "progress line")
                self.assertEqual(counts(rows), [6], "\n".join(rows))
                stopped = next(i for i, r in enumerate(rows) if "Stopped" in r)
                drawn = next(i for i, r in enumerate(rows) if PROGRESS.match(r))
                self.assertGreater(drawn, stopped, "\n".join(rows))
                source.close()

            status = pane.run_script(lines, start_row=1, while_running=stop_and_go_on,
                                     capture=True)
            self.assertEqual(status, 0)
            with open(pane.path("out"), "rb") as handle:
                self.assertEqual(handle.read(), output(6))
            self.assertTrue(terminal_modes(pane.raw()).restored())
            self.assertEqual(counts(pane.text()), [])

    def test_suspended_output_does_not_hold_the_end_of_the_run(self):
        with TmuxPane() as pane:
            write(pane, pairs=b"[needle]{pin}")
            source = SlowSource(pane.path("source"))
            lines = ["%s pairs source dest >out" % BINARY, "echo $? >status"]

            def suspend(pane):
                source.send(PIECE)
                wait_for(pane, lambda rows: 3 in counts(rows), "progress line")
                pane.send_keys("C-s")
                # Frames keep coming while the terminal takes nothing, then the run ends.
                for _ in range(20):
                    source.send(PIECE)
                source.close()
                deadline = time.monotonic() + 15
                while not os.path.exists(pane.path("status")):
                    self.assertLess(time.monotonic(), deadline,
                                    "the run waits for the terminal")
                    time.sleep(0.02)
                pane.send_keys("C-q")

            status = pane.run_script(lines, start_row=1, while_running=suspend)
            self.assertEqual(status, 0)
            with open(pane.path("out"), "rb") as handle:
                self.assertEqual(handle.read(), output(63))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: job_control_screen_test.py PATH_TO_STRREP [unittest arguments]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
