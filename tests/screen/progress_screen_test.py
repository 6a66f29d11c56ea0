"""Screen tests of the replacement phase: the progress line and the final layout.

Run as: progress_screen_test.py PATH_TO_STRREP [unittest arguments]
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from slow_source import PIECE, PROGRESS, SlowSource, output, wait_for, write  # noqa: E402
from tmux_pane import TmuxPane, tmux_available  # noqa: E402

BINARY = ""
BANNER = "|-|exlin's String Replacement Program!"


@unittest.skipUnless(tmux_available(), "tmux is not installed")
class ProgressLineTest(unittest.TestCase):

    def test_three_replacements_leave_the_layout_and_no_progress_line(self):
        with TmuxPane() as pane:
            write(pane, pairs=b"[cat]{dog}", source=b"cat, Cat and CAT")
            status = pane.run([BINARY, "pairs", "source", "dest"], start_row=1, mark=True)
            self.assertEqual(status, 0)
            text = pane.text()
            self.assertEqual(text[:8], ["MARK", "", BANNER, "",
                                        "Search and Replace Pairs Found: 1", "",
                                        "Number of Replacements Made: 3", ""], "\n".join(text))
            self.assertFalse(any("Replaced:" in row for row in text), "\n".join(text))
            self.assertEqual(pane.cursor(), (1, 8))
            with open(pane.path("dest"), "rb") as f:
                self.assertEqual(f.read(), b"dog, dog and dog")

    def test_the_layout_holds_from_the_bottom_row(self):
        with TmuxPane() as pane:
            write(pane, pairs=b"[a]{b}", source=b"aaa")
            pane.run([BINARY, "pairs", "source", "dest"], start_row=25, mark=True)
            text = pane.text()
            banner = text.index(BANNER)
            self.assertEqual(text[banner - 2], "MARK", "\n".join(text))
            self.assertEqual(text[banner + 2], "Search and Replace Pairs Found: 1")
            self.assertEqual(text[banner + 4], "Number of Replacements Made: 3")

    def test_with_stdout_redirected_the_progress_line_shows_on_the_screen(self):
        with TmuxPane() as pane:
            write(pane, pairs=b"[needle]{pin}")
            source = SlowSource(pane.path("source"))
            out = pane.path("out.txt")
            seen = []

            def watch(pane):
                source.send(PIECE)
                rows = wait_for(pane, lambda rows: any(PROGRESS.match(r) for r in rows),
                                "progress line")
                seen.extend(r for r in rows if PROGRESS.match(r))
                source.send(b"needle" + b"y" * 1000)
                source.close()

            status = pane.run_script(["%s pairs source dest >out.txt" % BINARY,
                                      "echo $? >status"], start_row=5, while_running=watch)
            self.assertEqual(status, 0)
            self.assertEqual(len(seen), 1, seen)
            with open(out, "rb") as f:
                self.assertEqual(f.read(), output(4))
            # The last progress line is cleared once the run ends.
            self.assertFalse(any(PROGRESS.match(r) for r in pane.text()))

    def test_a_line_feed_in_a_progress_line_leaves_no_row_behind(self):
        with TmuxPane() as pane:
            write(pane, pairs=b"[a]{1\n2}", source=b"aa")
            pane.run([BINARY, "pairs", "source", "dest"], start_row=1, mark=True)
            text = pane.text()
            # The line feed shows its glyph on the progress line's row, which the final
            # count takes over.
            self.assertEqual(text[4:9], ["Search and Replace Pairs Found: 1", "",
                                         "Number of Replacements Made: 2", "", ""],
                             "\n".join(text))

    def test_an_interrupt_in_the_middle_of_a_run_restores_the_terminal(self):
        with TmuxPane() as pane:
            write(pane, pairs=b"[needle]{pin}")
            source = SlowSource(pane.path("source"))

            def interrupt(pane):
                source.send(PIECE)
                wait_for(pane, lambda rows: any(PROGRESS.match(r) for r in rows),
                         "progress line")
                pane.send_keys("C-c")
                # The key reaches the program some time after tmux takes it; the end of
                # the source waits for the run to end, so the run cannot finish first.
                try:
                    pane.wait_for_file("status")
                finally:
                    source.close()

            status = pane.run_script(["stty -echoctl", "trap : INT",
                                      "%s pairs source dest" % BINARY, "echo $? >status",
                                      "printf AFTER"], start_row=3, while_running=interrupt)
            self.assertEqual(status, 130)
            self.assertTrue(pane.cursor_visible())
            # What is on the screen stays; the shell's text after it is in the
            # terminal's own colours.
            text = pane.text()
            row = next(i for i, r in enumerate(text) if "AFTER" in r)
            self.assertTrue(PROGRESS.match(text[row].replace("AFTER", "")), text[row])
            column = text[row].index("AFTER")
            for cell in pane.cells()[row][column:column + 5]:
                self.assertEqual((cell.fg, cell.bg, cell.blink), (None, None, False))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: progress_screen_test.py PATH_TO_STRREP [unittest arguments]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
