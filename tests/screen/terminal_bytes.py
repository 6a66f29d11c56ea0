"""What the bytes sent to a terminal leave it in, and a bare pseudo-terminal to send them to.

terminal_modes(raw) decodes the bytes as a VT100-style terminal would, as far as the
modes go: whether autowrap is on, whether the cursor is shown and which colours are set
once the last byte has arrived. A sequence that CAN or SUB cuts short does nothing.

run_on_pty(argv, ...) runs a program with a fresh pseudo-terminal as its controlling
terminal and returns its status and every byte it sent there; the reader can take them
slowly, as a slow terminal does.
"""

import fcntl
import os
import pty
import resource
import select
import signal
import struct
import termios
import threading
import time
from dataclasses import dataclass
from typing import Callable, Dict, Optional, Sequence, Tuple


@dataclass
class Modes:
    autowrap: bool = True
    cursor_visible: bool = True
    fg: Optional[int] = None  # SGR foreground; None for the terminal's default
    bg: Optional[int] = None
    blink: bool = False

    def restored(self) -> bool:
        """True when the terminal is as a program found it."""
        return (self.autowrap and self.cursor_visible and self.fg is None
                and self.bg is None and not self.blink)


def _apply_sgr(modes: Modes, parameters: str) -> None:
    codes = [int(c) if c.isdigit() else 0 for c in parameters.split(";")]
    for code in codes:
        if code == 0:
            modes.fg, modes.bg, modes.blink = None, None, False
        elif 30 <= code <= 37 or 90 <= code <= 97:
            modes.fg = code
        elif code == 39:
            modes.fg = None
        elif 40 <= code <= 47 or 100 <= code <= 107:
            modes.bg = code
        elif code == 49:
            modes.bg = None
        elif code == 5:
            modes.blink = True
        elif code == 25:
            modes.blink = False


def _apply_csi(modes: Modes, parameters: str, final: str) -> None:
    if final == "m":
        _apply_sgr(modes, parameters)
    elif final in "hl" and parameters == "?7":
        modes.autowrap = final == "h"
    elif final in "hl" and parameters == "?25":
        modes.cursor_visible = final == "h"


def terminal_modes(raw: bytes) -> Modes:
    modes = Modes()
    state, parameters = "ground", ""
    for byte in raw:
        if byte in (0x18, 0x1A):  # CAN and SUB end any sequence
            state = "ground"
        elif state == "escape":
            state, parameters = ("csi", "") if byte == ord("[") else ("ground", "")
        elif state == "csi":
            if 0x20 <= byte <= 0x3F:
                parameters += chr(byte)
            else:
                state = "ground"
                _apply_csi(modes, parameters, chr(byte))
        elif byte == 0x1B:
            state = "escape"
    return modes


def _start_on_pty(argv, stdout_path, environment, size, core_dumps):
    """Forks argv onto a new pseudo-terminal; returns its pid and the master side."""
    pid, master = pty.fork()
    if pid == 0:
        try:
            if not core_dumps:
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
            out = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(out, 1)
            os.execve(argv[0], list(argv), environment)
        finally:
            os._exit(127)
    return pid, master


def run_on_pty(
    argv: Sequence[str],
    stdout_path: str,
    env: Optional[Dict[str, str]] = None,
    size: Tuple[int, int] = (25, 80),
    read_slowly: bool = False,
    while_running: Optional[Callable[[int], None]] = None,
    timeout: float = 60.0,
    core_dumps: bool = True,
) -> Tuple[int, bytes]:
    """Runs argv on a new pseudo-terminal of `size` (rows, columns) with standard output
    redirected to stdout_path. Returns the status as a shell gives it (128 + n for signal
    n) and the bytes sent to the terminal. With read_slowly the terminal takes 16 bytes
    every 50 ms while the program runs; while_running(pid) is called from a thread of its
    own once the program has started."""
    pid, master = _start_on_pty(argv, stdout_path, dict(os.environ if env is None else env),
                                size, core_dumps)
    helper = None
    if while_running is not None:
        helper = threading.Thread(target=while_running, args=(pid,), daemon=True)
        helper.start()
    received = bytearray()
    deadline = time.monotonic() + timeout
    status = None
    while True:
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            raise AssertionError("program did not end; sent so far: %r" % bytes(received))
        slow = read_slowly and status is None
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(master, 16 if slow else 65536)
            except OSError:  # EIO: the program has gone and everything has been read
                chunk = b""
            if not chunk and status is not None:
                break
            received += chunk
            if slow:
                time.sleep(0.05)
        elif status is not None:
            break
        if status is None:
            done, raw_status = os.waitpid(pid, os.WNOHANG)
            if done:
                status = raw_status
    os.close(master)
    if helper is not None:
        helper.join(timeout=10)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status), bytes(received)
    return os.WEXITSTATUS(status), bytes(received)
