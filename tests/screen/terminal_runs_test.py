"""Screen tests: a table of runs of the real program in a tmux pane, each checking the
screen after the run and the bytes the program sent to the terminal.

Run as: terminal_runs_test.py PATH_TO_STRREP [unittest arguments]
"""

import os
import sys
import unittest
from dataclasses import dataclass, field
from typing import Dict, List, Optional

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from slow_source import PIECE, SlowSource, output, wait_for, write  # noqa: E402
from terminal_bytes import terminal_modes  # noqa: E402
from tmux_pane import TmuxPane, tmux_available  # noqa: E402

BINARY = ""
BANNER = "|-|exlin's String Replacement Program!"
SUMMARY = "Search and Replace Pairs Found: 1"
UTF8 = {"LANG": "C.UTF-8", "LC_ALL": None, "LC_CTYPE": None}
C_LOCALE = {"LANG": "C", "LC_ALL": None, "LC_CTYPE": None}


def layout(count: int) -> List[str]:
    """The screen of a run started on row 1 with standard output on the screen."""
    rows = ["", "", BANNER, "", SUMMARY, "", "Number of Replacements Made: %d" % count]
    return rows + [""] * (25 - len(rows))


def frame(search: str, replace: str, number: int = 1) -> bytes:
    """A progress line as its first frame sends it: every cell in a row."""
    return ("(%d) Replaced: %s with: %s" % (number, search, replace)).encode()


@dataclass
class Run:
    name: str
    pairs: bytes
    source: bytes
    screen: List[str]  # the pane's rows after the run
    columns: int = 80
    env: Dict[str, Optional[str]] = field(default_factory=dict)
    # Standard output: the screen (None) or, with the bytes it gets, a file.
    stdout: Optional[bytes] = None
    sent_has: List[bytes] = field(default_factory=list)
    sent_lacks: List[bytes] = field(default_factory=list)
    nothing_sent: bool = False


LONG = "L" * 300
RUNS = [
    Run("CR LF to LF keeps the banner, the summary and the count on screen",
        b"[\r\n]{\n}", b"line\r\n" * 40, layout(40)),
    Run("CR LF to LF sends no line feed of its own", b"[\r\n]{\n}", b"line\r\n" * 40,
        [""] * 25, stdout=output(40), sent_has=[frame("♪◙", "◙")],
        sent_lacks=[b"\n"]),
    Run("a 300-byte replacement ends in column 80", ("[a]{%s}" % LONG).encode(),
        b"a" * 150, layout(150), sent_has=[frame("a", "L" * 57 + "»")]),
    Run("a 300-byte replacement on 200 columns ends in column 80 too",
        ("[a]{%s}" % LONG).encode(), b"a" * 150, layout(150), columns=200,
        sent_has=[frame("a", "L" * 57 + "»")]),
    Run("BEL, BS and CR in a replacement show their glyphs", b"[a]{x\a\b\ry}", b"aaa",
        layout(3), sent_has=[frame("a", "x•◘♪y")], sent_lacks=[b"\a", b"\b"]),
    Run("the first of two quick frames reaches the terminal",
        b"[cat]{dog} [category]{group}", b"Category: cat.", [""] * 25,
        stdout=output(2, pairs=2), sent_has=[frame("category", "group")]),
    Run("cafe under a UTF-8 locale", "[cafe]{café}".encode(), b"cafe", [""] * 25,
        env=UTF8, stdout=output(1), sent_has=[frame("cafe", "café")]),
    Run("Strasse under a UTF-8 locale", "[Strasse]{Straße}".encode(), b"Strasse",
        [""] * 25, env=UTF8, stdout=output(1), sent_has=[frame("Strasse", "Straße")]),
    Run("cafe under the C locale", "[cafe]{café}".encode(), b"cafe", [""] * 25,
        env=C_LOCALE, stdout=output(1), sent_has=[frame("cafe", "caf├⌐")]),
    Run("Strasse under the C locale", "[Strasse]{Straße}".encode(), b"Strasse",
        [""] * 25, env=C_LOCALE, stdout=output(1),
        sent_has=[frame("Strasse", "Stra├ƒe")]),
    Run("an invalid UTF-8 sequence shows its glyphs", b"[cafe]{caf\xc3(}", b"cafe",
        [""] * 25, env=UTF8, stdout=output(1), sent_has=[frame("cafe", "caf├(")]),
    Run("a cut UTF-8 sequence shows its glyph", b"[cafe]{caf\xc3}", b"cafe", [""] * 25,
        env=UTF8, stdout=output(1), sent_has=[frame("cafe", "caf├")]),
    Run("TERM=dumb sends nothing", b"[a]{b}", b"aaa", [""] * 25,
        env={"TERM": "dumb"}, stdout=output(3), nothing_sent=True),
    Run("an empty TERM sends nothing", b"[a]{b}", b"aaa", [""] * 25,
        env={"TERM": ""}, stdout=output(3), nothing_sent=True),
    Run("no TERM sends nothing", b"[a]{b}", b"aaa", [""] * 25, env={"TERM": None},
        stdout=output(3), nothing_sent=True),
]


@unittest.skipUnless(tmux_available(), "tmux is not installed")
class TerminalRunsTest(unittest.TestCase):
    def check_terminal_left_alone(self, pane, sent):
        self.assertEqual(pane.display("#{window_bell_flag}"), "0")
        self.assertTrue(pane.cursor_visible())
        self.assertEqual(pane.display("#{wrap_flag}"), "1")
        self.assertTrue(terminal_modes(sent).restored(), sent)
        # No cell carries a background of its own: no bars on a light terminal.
        for number, row in enumerate(pane.cells(), 1):
            for column, cell in enumerate(row, 1):
                self.assertIsNone(cell.bg, "row %d column %d" % (number, column))

    def test_runs(self):
        for run in RUNS:
            with self.subTest(run.name):
                with TmuxPane(run.columns, 25) as pane:
                    write(pane, pairs=run.pairs, source=run.source)
                    out = pane.path("out") if run.stdout is not None else None
                    status = pane.run([BINARY, "pairs", "source", "dest"], start_row=1,
                                      stdout=out, env=run.env, capture=True)
                    self.assertEqual(status, 0)
                    # The script itself wrote only the move to the starting row.
                    raw = pane.raw()
                    self.assertTrue(raw.startswith(b"\x1b[1;1H"), raw[:20])
                    sent = raw[len(b"\x1b[1;1H"):]
                    text = pane.text()
                    self.assertEqual(text, run.screen, "\n".join(text))
                    if run.stdout is not None:
                        with open(out, "rb") as handle:
                            self.assertEqual(handle.read(), run.stdout)
                    for piece in run.sent_has:
                        self.assertIn(piece, sent)
                    for piece in run.sent_lacks:
                        self.assertNotIn(piece, sent)
                    if run.nothing_sent:
                        self.assertEqual(sent, b"")
                    self.check_terminal_left_alone(pane, sent)

    def test_a_long_progress_line_keeps_to_its_row_while_it_runs(self):
        # "(3) Replaced: needle with: " then the replacement up to column 79, » in 80.
        expected = "(3) Replaced: needle with: " + "L" * 52 + "»"
        for columns in (80, 200):
            with self.subTest(columns=columns):
                with TmuxPane(columns, 25) as pane:
                    write(pane, pairs=("[needle]{%s}" % LONG).encode())
                    source = SlowSource(pane.path("source"))
                    seen = []

                    def watch(pane):
                        source.send(PIECE)
                        rows = wait_for(pane, lambda rows: any(
                            r.startswith("(3) Replaced:") for r in rows), "progress line")
                        seen.extend(rows)
                        source.close()

                    status = pane.run_script(
                        ["%s pairs source dest >out" % BINARY, "echo $? >status"],
                        start_row=1, while_running=watch)
                    self.assertEqual(status, 0)
                    # The line is on the banner's row, alone on the screen.
                    self.assertEqual(seen, ["", "", expected] + [""] * 22, "\n".join(seen))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: terminal_runs_test.py PATH_TO_STRREP [unittest arguments]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
