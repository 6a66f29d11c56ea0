"""Screen tests: the terminal as the destination. The data is the screen's content, so
nothing is drawn over it (no banner, no progress line, no escape sequence at all), and with
the source on the same terminal each typed line comes back at once, as with cat.

Run as: data_on_screen_test.py PATH_TO_STRREP [unittest arguments]
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from slow_source import output, wait_for, write  # noqa: E402
from tmux_pane import TmuxPane, tmux_available  # noqa: E402

BINARY = ""
PAIRS = b"[cat]{dog}\n[category]{group}\n"
SOURCE = b"the cat sat in a category\n"
SUMMARY = "Search and Replace Pairs Found: 2"


def count(replacements):
    return "Number of Replacements Made: %d" % replacements


def wait_for_row(pane, text):
    return wait_for(pane, lambda rows: text in rows, "row %r" % text)


@unittest.skipUnless(tmux_available(), "tmux is not installed")
class DataOnScreenTest(unittest.TestCase):
    def test_the_screen_as_destination_gets_only_text(self):
        # name, the destination, standard output: the screen (None) or a file, the screen
        # after the run, what the file holds
        rows = [
            ("/dev/stdout on the screen", "/dev/stdout", None,
             ["", "", SUMMARY, "", "the dog sat in a group", count(2)], None),
            ("/dev/tty, standard output to a file", "/dev/tty", "out",
             ["the dog sat in a group"], output(2, pairs=2)),
        ]
        for name, dest, stdout, screen, out in rows:
            with self.subTest(name):
                with TmuxPane(80, 25) as pane:
                    write(pane, pairs=PAIRS, source=SOURCE)
                    status = pane.run([BINARY, "pairs", "source", dest], start_row=1,
                                      stdout=pane.path(stdout) if stdout else None,
                                      capture=True)
                    self.assertEqual(status, 0)
                    sent = pane.raw()[len(b"\x1b[1;1H"):]
                    self.assertNotIn(b"\x1b", sent)
                    text = pane.text()
                    self.assertEqual(text, screen + [""] * (25 - len(screen)),
                                     "\n".join(text))
                    if out is not None:
                        with open(pane.path(stdout), "rb") as handle:
                            self.assertEqual(handle.read(), out)

    def test_typed_lines_come_back_at_once(self):
        with TmuxPane(80, 25) as pane:
            write(pane, pairs=PAIRS)

            def type_lines(pane):
                wait_for_row(pane, SUMMARY)
                pane.send_keys("a cat", "Enter")
                wait_for_row(pane, "a dog")
                pane.send_keys("a category", "Enter")
                wait_for_row(pane, "a group")
                pane.send_keys("C-d")

            status = pane.run_script(["%s pairs /dev/stdin /dev/stdout" % BINARY,
                                      "echo $? >status"], start_row=1,
                                     while_running=type_lines)
            self.assertEqual(status, 0)
            text = pane.text()
            self.assertEqual(text[:8], ["", "", SUMMARY, "", "a cat", "a dog", "a category",
                                        "a group"], "\n".join(text))
            self.assertEqual(text[8], count(2))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: data_on_screen_test.py PATH_TO_STRREP [unittest arguments]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
