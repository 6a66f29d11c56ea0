"""Running one command and timing it: wall time, CPU time, peak memory and status.

Every command runs in a session of its own, so that a timeout ends all of it; without a
terminal unless a job asks for one, in which case it gets a pseudo-terminal of its own as
its controlling terminal. Peak memory comes from /usr/bin/time, whose child starts small:
a child forked straight from this script would inherit the script's own peak.
"""

from __future__ import annotations

import contextlib
import fcntl
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
from dataclasses import dataclass, field
from typing import Callable, Optional

TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None
COUNT_LINE = re.compile(rb"Number of Replacements Made: *(\d+)")


@dataclass
class Run:
    """One timed run; `seconds` is None when it was stopped at its timeout."""

    seconds: Optional[float]
    peak_kb: int = 0
    status: object = 0
    cpu_seconds: float = 0.0
    stdout: bytes = b""

    def count(self) -> Optional[int]:
        """The replacement count from strrep's count line, or None."""
        found = COUNT_LINE.search(self.stdout)
        return int(found.group(1)) if found else None


@dataclass
class Job:
    """A command to time. `prepare` runs before each run, outside the timing: it removes
    the last run's output or lays the files a run edits anew."""

    label: str
    argv: list
    prepare: Optional[Callable[[], None]] = None
    capture: bool = False
    terminal: bool = False
    stdin_path: Optional[str] = None
    stdout_path: Optional[str] = None
    timeout: Optional[float] = None
    env: dict = field(default_factory=dict)


@dataclass(frozen=True)
class Mode:
    """How every command of a round is started: `prefix` goes before it; `threads` is the
    number of CPUs strrep may use that way, which is the number of its threads."""

    name: str
    prefix: tuple
    threads: int


def modes_of_this_process() -> list:
    """Pinned to one CPU with taskset, and on every CPU the process may use."""
    cpus = sorted(os.sched_getaffinity(0))
    if not shutil.which("taskset"):
        sys.exit("taskset is needed (util-linux) to pin runs to one CPU")
    # The last CPU the process may use: the first one tends to take more interrupts.
    return [Mode("one core", ("taskset", "-c", str(cpus[-1])), 1),
            Mode("all cores", (), len(cpus))]


def removing(*paths) -> Callable[[], None]:
    """A `prepare` that removes the given files where they exist; a device such as
    /dev/null stays."""
    def remove():
        for path in paths:
            if not path.startswith("/dev/") and os.path.lexists(path):
                os.remove(path)
    return remove


def _read_to_end(fd):
    try:
        while os.read(fd, 65536):
            pass
    except OSError:
        pass


@contextlib.contextmanager
def _pseudo_terminal():
    """The terminal side of a new pseudo-terminal, whose other side a thread reads to
    the end, so that the program never waits on its output."""
    master, slave = pty.openpty()
    drain = threading.Thread(target=_read_to_end, args=(master,), daemon=True)
    drain.start()
    try:
        yield slave
    finally:
        os.close(slave)
        drain.join(1)
        os.close(master)


def _own_terminal():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def _wait(proc, timeout):
    """Waits for `proc` to end; returns its status and resource usage, or None where its
    session was killed at `timeout` seconds. Waiting blocks, so the end is seen at once."""
    expired = threading.Event()

    def kill():
        expired.set()
        with contextlib.suppress(ProcessLookupError):
            os.killpg(proc.pid, signal.SIGKILL)

    timer = threading.Timer(timeout, kill) if timeout else None
    if timer:
        timer.start()
    _, status, usage = os.wait4(proc.pid, 0)
    if timer:
        timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    return None if expired.is_set() else (proc.returncode, usage)


def _peak_kb(path) -> int:
    with open(path) as f:
        words = f.read().split()
    # time reports a signalled or failed child on a line of its own first.
    return int(words[-1]) if words and words[-1].isdigit() else 0


def timed(job: Job, prefix=()) -> Run:
    """Runs `job` once, its argv after `prefix`, and times it."""
    with contextlib.ExitStack() as stack:
        stdin = (stack.enter_context(open(job.stdin_path, "rb")) if job.stdin_path
                 else subprocess.DEVNULL)
        stdout = (stack.enter_context(open(job.stdout_path, "wb")) if job.stdout_path
                  else subprocess.DEVNULL)
        if job.capture:
            stdout = stack.enter_context(tempfile.TemporaryFile(prefix="strrep-stdout-"))
        options = {"start_new_session": True}
        if job.terminal:
            stdin = stdout = stack.enter_context(_pseudo_terminal())
            options = {"preexec_fn": _own_terminal}
        argv = list(prefix) + list(job.argv)
        peak_file = None
        if TIME:
            peak_file = stack.enter_context(tempfile.NamedTemporaryFile(prefix="strrep-peak-"))
            argv = [TIME, "-f", "%M", "-o", peak_file.name] + argv
        env = dict(os.environ, **job.env) if job.env else None
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=stdin, stdout=stdout,
                                stderr=subprocess.DEVNULL, env=env, **options)
        ended = _wait(proc, job.timeout)
        seconds = time.perf_counter() - start
        if ended is None:
            return Run(None, status="timeout")
        status, usage = ended
        output = b""
        if job.capture:
            stdout.seek(0)
            output = stdout.read()
        # The usage of the time process includes that of the child it waited for.
        return Run(seconds, _peak_kb(peak_file.name) if peak_file else 0, status,
                   usage.ru_utime + usage.ru_stime, output)


def run(job: Job, prefix=()) -> Run:
    """One run of `job` after its `prepare` and a sync: the writeback of the last run's
    pages would otherwise fall into the time."""
    if job.prepare:
        job.prepare()
    os.sync()
    return timed(job, prefix)


def alternate(rounds, modes, jobs_of) -> dict:
    """Runs the jobs of each mode `rounds` times: the modes in turn each round, and the
    jobs of a mode in their order one round and reversed the next (A B, B A, ...), so
    that each two of them meet the same conditions. `jobs_of(mode)` lists the mode's jobs.
    Returns {mode name: {label: [Run, ...]}}, one run a round, stopping a label's runs at
    its first timeout."""
    found = {m.name: {} for m in modes}
    for turn in range(rounds):
        for mode in modes:
            jobs = jobs_of(mode)
            for job in (jobs if turn % 2 == 0 else jobs[::-1]):
                done = found[mode.name].setdefault(job.label, [])
                if done and done[-1].seconds is None:
                    continue
                done.append(run(job, mode.prefix))
    return found
