"""Runs a program on a real terminal made by tmux and reads the screen back.

A TmuxPane is a private tmux server (its own socket) with one pane of a given size. A
test puts the cursor on a row, runs a command there, waits for it to end and then reads
the pane: its text, the colours of its cells and where the cursor is.

    with TmuxPane(columns=80, rows=25) as pane:
        status = pane.run([binary, "pairs.txt"], start_row=12)
        rows = pane.text()            # 25 strings, trailing blanks removed
        cells = pane.cells()          # 25 lists of Cell (char, fg, bg, blink)
        column, row = pane.cursor()   # 1-based

With capture=True, run() also keeps every byte written to the pane: pane.raw() returns
them once the run has ended (what the script itself wrote included), pane.raw_so_far()
while it is still going.

Only the Python standard library and the tmux binary are needed; tmux_available() tells
whether the tests can run at all.
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass
from typing import Dict, List, Optional, Sequence, Tuple


def tmux_available() -> bool:
    return shutil.which("tmux") is not None


@dataclass
class Cell:
    char: str
    fg: Optional[int] = None  # SGR foreground (30-37, 90-97); None for the default
    bg: Optional[int] = None  # SGR background (40-47); None for the default
    blink: bool = False


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def parse_capture(lines: Sequence[str], columns: int) -> List[List[Cell]]:
    """Turns `capture-pane -p -e` lines into rows of cells (missing cells are blanks)."""
    rows = []
    fg, bg, blink = None, None, False
    for line in lines:
        row: List[Cell] = []
        position = 0
        while position < len(line):
            match = _SGR.match(line, position)
            if match:
                codes = [int(c) if c else 0 for c in re.split("[;:]", match.group(1))]
                index = 0
                while index < len(codes):
                    code = codes[index]
                    if code == 0:
                        fg, bg, blink = None, None, False
                    elif 30 <= code <= 37 or 90 <= code <= 97:
                        fg = code
                    elif code == 39:
                        fg = None
                    elif 40 <= code <= 47 or 100 <= code <= 107:
                        bg = code
                    elif code == 49:
                        bg = None
                    elif code == 5:
                        blink = True
                    elif code == 25:
                        blink = False
                    elif code in (38, 48):
                        index += 2 if index + 1 < len(codes) and codes[index + 1] == 5 else 4
                    index += 1
                position = match.end()
                continue
            if line[position] == "\x1b":  # some other sequence: skip its introducer
                position += 2
                continue
            row.append(Cell(line[position], fg, bg, blink))
            position += 1
        while len(row) < columns:
            row.append(Cell(" "))
        rows.append(row)
    return rows


class TmuxPane:
    """One tmux pane on a private server; use as a context manager."""

    _count = 0

    def __init__(self, columns: int = 80, rows: int = 25):
        TmuxPane._count += 1
        self.columns = columns
        self.rows = rows
        self.socket = "strrep-test-%d-%d" % (os.getpid(), TmuxPane._count)
        self.directory = tempfile.mkdtemp(prefix="strrep-screen-")
        self._started = False

    def __enter__(self) -> "TmuxPane":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def close(self) -> None:
        if self._started:
            self._tmux("kill-server", check=False)
            self._started = False
        shutil.rmtree(self.directory, ignore_errors=True)

    def path(self, name: str) -> str:
        """A path in the pane's own temporary directory."""
        return os.path.join(self.directory, name)

    # Running commands.

    def run(
        self,
        argv: Sequence[str],
        start_row: int = 1,
        stdout: Optional[str] = None,
        env: Optional[Dict[str, Optional[str]]] = None,
        after: Optional[str] = None,
        prefix: Sequence[str] = (),
        mark: bool = False,
        timeout: float = 20.0,
        capture: bool = False,
    ) -> int:
        """Runs argv with the cursor in column 1 of `start_row`, waits for it to end and
        returns its exit status (128 + n when signal n ended it). `stdout` redirects
        standard output to that file; `env` sets (or, with None, unsets) variables;
        `after` is printed by the shell once the command has ended; `prefix` goes in
        front of the command (for example ["setsid", "-w"]); with `mark` the shell
        first writes MARK on the starting row and returns to its column 1."""
        command = " ".join(shlex.quote(a) for a in list(prefix) + list(argv))
        if stdout is not None:
            command += " >" + shlex.quote(stdout)
        lines = ["printf 'MARK\\r'"] if mark else []
        lines += [command, "echo $? >%s" % shlex.quote(self.path("status"))]
        if after is not None:
            lines.append("printf %%s %s" % shlex.quote(after))
        return self.run_script(lines, start_row=start_row, env=env, timeout=timeout,
                               capture=capture)

    def run_script(
        self,
        lines: Sequence[str],
        start_row: int = 1,
        env: Optional[Dict[str, Optional[str]]] = None,
        timeout: float = 20.0,
        while_running=None,
        capture: bool = False,
    ) -> int:
        """Runs shell lines as run() does; the script is expected to write the status to
        path("status"). `while_running(pane)` is called once the script has started."""
        script = ["cd %s" % shlex.quote(self.directory)]
        for name, value in (env or {}).items():
            if value is None:
                script.append("unset %s" % name)
            else:
                script.append("export %s=%s" % (name, shlex.quote(value)))
        # Wait for the go-ahead, so that nothing runs before the pane has its final size.
        script.append("while [ ! -e go ]; do sleep 0.01; done")
        script.append("printf '\\033[%d;1H'" % start_row)
        script.extend(lines)
        script.append(": >done")
        script.append("exec sleep 3600")
        script_path = self.path("script.sh")
        with open(script_path, "w") as handle:
            handle.write("\n".join(script) + "\n")
        self._start("sh " + shlex.quote(script_path))
        size = self.display("#{pane_width}x#{pane_height}")
        if size != "%dx%d" % (self.columns, self.rows):
            raise AssertionError("pane is %s, not %dx%d" % (size, self.columns, self.rows))
        if capture:
            self._tmux("pipe-pane", "-O", "-t", "main",
                       "cat >>%s" % shlex.quote(self.path("raw")))
        open(self.path("go"), "w").close()
        if while_running is not None:
            while_running(self)
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.path("done")):
            if time.monotonic() > deadline:
                raise AssertionError("command did not end; screen:\n" + "\n".join(self.text()))
            time.sleep(0.02)
        with open(self.path("status")) as handle:
            return int(handle.read().strip())

    def raw(self) -> bytes:
        """Every byte written to the pane since the script started (run with capture)."""
        self._tmux("pipe-pane", "-t", "main")  # closes the pipe
        return self.raw_so_far()

    def raw_so_far(self) -> bytes:
        """Every byte written to the pane so far (run with capture); the pipe stays open."""
        # The pipe's reader may still be writing what it got: wait until the file holds
        # still.
        path = self.path("raw")
        deadline = time.monotonic() + 5
        size = -1
        while time.monotonic() < deadline:
            current = os.path.getsize(path) if os.path.exists(path) else 0
            if current == size:
                break
            size = current
            time.sleep(0.2)
        with open(path, "rb") as handle:
            return handle.read()

    def wait_for_file(self, name: str, timeout: float = 10.0) -> None:
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.path(name)):
            if time.monotonic() > deadline:
                raise AssertionError("%s did not appear" % name)
            time.sleep(0.02)

    # Reading the screen.

    def text(self) -> List[str]:
        """The pane's rows, trailing blanks removed."""
        output = self._tmux("capture-pane", "-p", "-t", "main")
        rows = output.split("\n")[: self.rows]
        return [row.rstrip() for row in rows] + [""] * (self.rows - len(rows))

    def cells(self) -> List[List[Cell]]:
        """The pane's cells with their colours (cells never written read as blanks)."""
        output = self._tmux("capture-pane", "-p", "-e", "-t", "main")
        rows = output.split("\n")[: self.rows]
        rows += [""] * (self.rows - len(rows))
        return parse_capture(rows, self.columns)

    def cursor(self) -> Tuple[int, int]:
        """The cursor's 1-based column and row."""
        x, y = self.display("#{cursor_x} #{cursor_y}").split()
        return int(x) + 1, int(y) + 1

    def cursor_visible(self) -> bool:
        return self.display("#{cursor_flag}") == "1"

    def display(self, format_: str) -> str:
        return self._tmux("display-message", "-p", "-t", "main", format_).strip()

    def send_keys(self, *keys: str) -> None:
        self._tmux("send-keys", "-t", "main", *keys)

    # tmux itself.

    def _start(self, command: str) -> None:
        if self._started:
            self._tmux("kill-server", check=False)
        config = self.path("tmux.conf")
        with open(config, "w") as handle:
            handle.write("set -g status off\nset -g history-limit 100\n")
        self._tmux(
            "-f", config, "new-session", "-d", "-s", "main",
            "-x", str(self.columns), "-y", str(self.rows), command,
        )
        self._started = True

    def _tmux(self, *args: str, check: bool = True) -> str:
        environment = dict(os.environ)
        environment.pop("TMUX", None)
        environment.setdefault("TERM", "xterm")
        result = subprocess.run(
            ["tmux", "-L", self.socket] + list(args),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=environment,
            encoding="utf-8",
            errors="replace",
            timeout=30,
        )
        if check and result.returncode != 0:
            raise AssertionError("tmux %s failed: %s" % (" ".join(args), result.stderr))
        return result.stdout
