"""Screen tests: the real program on a terminal made by tmux, read back from the pane.

Run as: screen_test.py PATH_TO_STRREP [unittest arguments]
"""

import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tmux_pane import TmuxPane, tmux_available  # noqa: E402

BINARY = ""

BANNER = "|-|exlin's String Replacement Program!"
RED, BROWN = 31, 33
# The PC's light grey on black is drawn in the terminal's own colours.
DEFAULT = None


# The usage text, shared with the command-line tests, with @PROGRAM@ where argument zero is
# shown.
USAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli", "cases",
                     "usage.txt")


def usage(program: str) -> bytes:
    with open(USAGE, "rb") as handle:
        return handle.read().replace(b"@PROGRAM@", os.fsencode(program))


def row_of(rows, text):
    """The 1-based row whose text starts with `text`, or 0."""
    for number, row in enumerate(rows, 1):
        if row.startswith(text):
            return number
    return 0


class NoTerminalTest(unittest.TestCase):
    def test_without_a_controlling_terminal_stdout_is_only_the_usage_text(self):
        # A new session has no controlling terminal, as under cron or CI.
        result = subprocess.run(
            [BINARY], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True,
        )
        self.assertEqual(result.stdout, usage(BINARY))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 1)


@unittest.skipUnless(tmux_available(), "tmux is not installed")
class BannerTest(unittest.TestCase):
    def check_banner(self, pane, banner_row):
        rows = pane.text()
        self.assertEqual(rows[banner_row - 1], BANNER, "\n".join(rows))
        cells = pane.cells()[banner_row - 1]
        for column, cell in enumerate(cells[: len(BANNER)], 1):
            wanted = RED if column <= 3 else BROWN if column <= 11 else DEFAULT
            self.assertEqual(cell.fg, wanted, "column %d" % column)
            self.assertIsNone(cell.bg, "column %d" % column)

    def test_banner_lands_two_rows_below_the_starting_row(self):
        for columns, rows, start in [(80, 25, 1), (80, 25, 13), (80, 25, 25),
                                     (60, 25, 24), (100, 30, 30)]:
            with self.subTest(size="%dx%d" % (columns, rows), start=start):
                with TmuxPane(columns, rows) as pane:
                    status = pane.run([BINARY], start_row=start, mark=True,
                                      stdout=pane.path("out.txt"))
                    self.assertEqual(status, 1)
                    text = pane.text()
                    mark = row_of(text, "MARK")
                    # Started on one of the last three rows, the banner scrolls the screen.
                    self.assertEqual(mark, min(start, rows - 3), "\n".join(text))
                    self.check_banner(pane, mark + 2)
                    self.assertEqual(pane.cursor(), (1, mark + 2))
                    # Nothing else reached the screen.
                    self.assertEqual([r for r in text if r], ["MARK", BANNER])

    def test_usage_text_follows_the_banner_after_one_empty_row(self):
        for start in (1, 13, 25):
            with self.subTest(start=start):
                with TmuxPane(80, 25) as pane:
                    pane.run([BINARY], start_row=start, mark=True)
                    text = pane.text()
                    banner = row_of(text, BANNER)
                    self.assertEqual(banner, row_of(text, "MARK") + 2, "\n".join(text))
                    self.check_banner(pane, banner)
                    # Its first line break ends the banner's row; tabs stop every 8 columns.
                    rows = usage(BINARY).decode().expandtabs(8).split("\n")[1:]
                    self.assertEqual(text[banner:banner + len(rows)], rows, "\n".join(text))
                    self.assertEqual(pane.cursor(), (1, banner + len(rows)))

    def test_with_stdout_redirected_the_file_gets_only_the_usage_text(self):
        with TmuxPane() as pane:
            out = pane.path("out.txt")
            pane.run([BINARY], start_row=5, stdout=out)
            with open(out, "rb") as handle:
                self.assertEqual(handle.read(), usage(BINARY))
            self.check_banner(pane, 7)

    def test_quiet_code_keeps_the_banner_off_the_screen(self):
        with TmuxPane() as pane:
            pane.run([BINARY, "missing", "b", "c", "-24031"], start_row=5,
                     stdout=pane.path("out.txt"))
            self.assertEqual(row_of(pane.text(), BANNER), 0)

    def test_quiet_code_keeps_the_banner_off_a_completed_run(self):
        # A run that completes, with standard output on the screen: only the fourth argument
        # decides whether the banner is drawn.
        output = ["Search and Replace Pairs Found: 1", "", "Number of Replacements Made: 1"]
        rows = [
            ("quiet code", ["dest", "-24031"], "dest", False),
            ("three file names", ["dest"], "dest", True),
            ("one digit short", ["dest", "-2403"], "dest", True),
            ("one digit more", ["dest", "-240311"], "dest", True),
            ("the code as the destination", ["-24031"], "-24031", True),
        ]
        for name, args, dest, banner in rows:
            with self.subTest(name):
                with TmuxPane() as pane:
                    with open(pane.path("pairs"), "wb") as handle:
                        handle.write(b"[cat]{dog}")
                    with open(pane.path("source"), "wb") as handle:
                        handle.write(b"The Cat sat.")
                    status = pane.run([BINARY, "pairs", "source"] + args, start_row=5,
                                      mark=True)
                    self.assertEqual(status, 0)
                    with open(pane.path(dest), "rb") as handle:
                        self.assertEqual(handle.read(), b"The dog sat.")
                    drawn = ["", BANNER] if banner else []
                    expected = [""] * 4 + ["MARK"] + drawn + [""] + output
                    expected += [""] * (25 - len(expected))
                    text = pane.text()
                    self.assertEqual(text, expected, "\n".join(text))
                    if banner:
                        self.check_banner(pane, 7)
                    self.assertEqual(pane.cursor(), (1, len(drawn) + 10))

    def test_no_color_draws_the_banner_in_the_terminals_colours(self):
        for value, coloured in (("1", False), ("", True)):
            with self.subTest(NO_COLOR=value):
                with TmuxPane() as pane:
                    pane.run([BINARY], start_row=5, stdout=pane.path("out.txt"),
                             env={"NO_COLOR": value})
                    self.assertEqual(pane.text()[6], BANNER)
                    cells = pane.cells()[6][: len(BANNER)]
                    self.assertEqual(any(c.fg is not None for c in cells), coloured)

    def test_without_a_controlling_terminal_nothing_is_drawn(self):
        # setsid leaves standard output on the pane but takes /dev/tty away.
        with TmuxPane() as pane:
            status = pane.run([BINARY], start_row=5, prefix=["setsid", "-w"])
            self.assertEqual(status, 1)
            text = pane.text()
            self.assertEqual(row_of(text, "|-|"), 0, "\n".join(text))
            self.assertEqual(text[6], "ERROR: insufficient parameters")


@unittest.skipUnless(tmux_available(), "tmux is not installed")
class ErrorPathTest(unittest.TestCase):
    MESSAGE = "ERROR: unable to open missing.txt in main"

    def test_missing_pair_file_leaves_the_message_on_a_cleared_screen(self):
        with TmuxPane() as pane:
            status = pane.run([BINARY, "missing.txt", "src", "dst"], start_row=13,
                              mark=True)
            self.assertEqual(status, 1)
            text = pane.text()
            self.assertEqual(text, ["", "", self.MESSAGE] + [""] * 22, "\n".join(text))
            for cell in pane.cells()[2][: len(self.MESSAGE)]:
                self.assertEqual((cell.fg, cell.bg), (DEFAULT, DEFAULT))
            self.assertEqual(pane.cursor(), (1, 4))

    def test_with_stdout_redirected_the_screen_is_still_cleared(self):
        with TmuxPane() as pane:
            out = pane.path("out.txt")
            pane.run([BINARY, "missing.txt", "src", "dst"], start_row=13, mark=True,
                     stdout=out)
            self.assertEqual(pane.text(), [""] * 25)
            self.assertEqual(pane.cursor(), (1, 1))
            with open(out, "rb") as handle:
                self.assertEqual(handle.read(), ("\n\n%s\n" % self.MESSAGE).encode())


@unittest.skipUnless(tmux_available(), "tmux is not installed")
class NamesOnTheScreenTest(unittest.TestCase):
    NAME = "x\x1b]2;owned\a"

    def test_a_name_in_an_error_message_is_shown_not_obeyed(self):
        with TmuxPane() as pane:
            status = pane.run([BINARY, self.NAME, "src", "dst"], start_row=13,
                              capture=True)
            self.assertEqual(status, 1)
            text = pane.text()
            self.assertEqual(text[2], "ERROR: unable to open x?]2;owned? in main",
                             "\n".join(text))
            self.assertNotEqual(pane.display("#{pane_title}"), "owned")
            self.assertEqual(pane.display("#{window_bell_flag}"), "0")
            raw = pane.raw()
            self.assertNotIn(b"\a", raw)
            self.assertNotIn(b"\x1b]", raw)

    def test_into_a_file_the_name_keeps_its_bytes(self):
        with TmuxPane() as pane:
            out = pane.path("out.txt")
            status = pane.run([BINARY, self.NAME, "src", "dst"], start_row=13, stdout=out)
            self.assertEqual(status, 1)
            with open(out, "rb") as handle:
                self.assertEqual(handle.read(),
                                 b"\n\nERROR: unable to open x\x1b]2;owned\a in main\n")

    def test_the_program_name_in_the_usage_text_is_shown_not_obeyed(self):
        with TmuxPane() as pane:
            program = pane.path("prog\x1b[31m")
            os.symlink(BINARY, program)
            status = pane.run([program], start_row=1)
            self.assertEqual(status, 1)
            text = pane.text()
            shown = program.replace("\x1b", "?")
            row = next(i for i, r in enumerate(text) if r.strip() == shown)
            for cell in pane.cells()[row]:
                self.assertIsNone(cell.fg)


@unittest.skipUnless(tmux_available(), "tmux is not installed")
class AfterTheProgramTest(unittest.TestCase):
    def check_after(self, pane, row):
        self.assertTrue(pane.cursor_visible())
        text = pane.text()
        self.assertTrue(text[row - 1].startswith("AFTER"), "\n".join(text))
        for cell in pane.cells()[row - 1][:5]:
            self.assertEqual((cell.fg, cell.bg, cell.blink), (None, None, False))

    def test_shell_output_comes_out_in_default_colours(self):
        cases = [
            ("usage text", [BINARY], 25),
            ("error path", [BINARY, "missing.txt", "src", "dst"], 4),
        ]
        for name, argv, row in cases:
            with self.subTest(name):
                with TmuxPane() as pane:
                    pane.run(argv, start_row=25, after="AFTER")
                    self.check_after(pane, row)

    def test_a_terminating_signal_restores_the_terminal(self):
        # A FIFO as the pair file holds the program in its open, after the banner.
        for name, number in (("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM)):
            with self.subTest(name):
                with TmuxPane() as pane:
                    os.mkfifo(pane.path("fifo"))
                    command = "%s fifo src dst" % BINARY
                    if number == signal.SIGINT:
                        # Ctrl-C reaches the foreground program; the shell only notes it,
                        # and the terminal does not echo it.
                        lines = ["stty -echoctl", "trap : INT", command,
                                 "echo $? >status"]
                    else:
                        # The shell's notice of the ended job goes elsewhere.
                        lines = ["exec 2>shell-errors", "%s & echo $! >pid" % command,
                                 "wait $!", "echo $? >status"]
                    lines.append("printf AFTER")

                    def interrupt(pane, number=number):
                        deadline = time.monotonic() + 10
                        while row_of(pane.text(), BANNER) == 0:
                            self.assertLess(time.monotonic(), deadline, "no banner")
                            time.sleep(0.02)
                        if number == signal.SIGINT:
                            pane.send_keys("C-c")
                        else:
                            pane.wait_for_file("pid")
                            with open(pane.path("pid")) as handle:
                                os.kill(int(handle.read()), number)

                    status = pane.run_script(lines, start_row=5,
                                             while_running=interrupt)
                    self.assertEqual(status, 128 + number)
                    self.check_after(pane, 7)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: screen_test.py PATH_TO_STRREP [unittest arguments]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
