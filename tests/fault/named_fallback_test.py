"""In-place editing where the file system has no unnamed files: the fault plan fails every
O_TMPFILE open with EOPNOTSUPP, so the new file is named .NAME.strrep-XXXXXX beside the
original, mode 0600 until the commit. A signal that ends the run removes it; SIGKILL, which
no handler sees, leaves it under that name, which tells whose it was."""

import errno
import os
import re
import signal
import stat
import subprocess
import time

from fault_harness import BINARY, CliTestCase, count, main_skipped_as_77, summary
from harness import SANITIZED, has_new_file

FIU_PRELOAD = os.environ.get("STRREP_FIU_PRELOAD", "")
FAULT_PLAN = os.environ.get("STRREP_FAULT_PLAN", "")

LARGE = 64 << 20
SOURCE = b"a" * LARGE
EXPECTED = b"bb" * LARGE
PAIRS = b"[a]{bb}"
RAN = summary(1) + count(LARGE)
NEW_NAME = re.compile(r"\.source\.strrep-[A-Za-z0-9]{6}")


class NamedFallbackTest(CliTestCase):

    def setUp(self):
        if SANITIZED:
            self.skipTest("not under the sanitizers, whose runtimes intercept the same calls")
        if not (FIU_PRELOAD and FAULT_PLAN):
            self.skipTest("libfiu or the fault plan is not built")
        super().setUp()
        self.large = self.memory_folder()
        (self.large / "pairs").write_bytes(PAIRS)
        (self.large / "source").write_bytes(SOURCE)

    def start(self, preexec_fn=None):
        env = dict(os.environ, LD_PRELOAD=FAULT_PLAN + ":" + FIU_PRELOAD,
                   STRREP_FAULT="fault_plan/tmpfile:1+",
                   STRREP_FAULT_ERRNO=str(errno.EOPNOTSUPP))
        return subprocess.Popen([BINARY, "pairs", "source", "source"], cwd=self.large,
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=preexec_fn,
                                start_new_session=True)

    def new_files(self):
        """The names beside the original, and the mode of each."""
        return {p.name: stat.S_IMODE(p.stat().st_mode) for p in self.large.iterdir()
                if p.name not in ("pairs", "source")}

    def wait_for_new_file(self, process):
        while process.poll() is None:
            if has_new_file(process.pid, self.large) and self.new_files():
                return self.new_files()
            time.sleep(0.0005)
        self.fail("the run ended before its new file was seen")

    def finish(self, process):
        stdout, stderr = process.communicate(timeout=120)
        self.assertEqual(stderr, b"")
        return stdout, process.returncode

    def assertSource(self, content, message):
        data = (self.large / "source").read_bytes()
        self.assertTrue(data == content, message)

    def test_the_new_file_is_named_beside_the_original_and_private(self):
        path = self.large / "source"
        path.chmod(0o640)
        os.setxattr(path, "user.origin", b"notes")
        process = self.start()
        new = self.wait_for_new_file(process)
        self.assertEqual(len(new), 1, new)
        name, mode = next(iter(new.items()))
        self.assertRegex(name, NEW_NAME)
        self.assertEqual(mode, 0o600)
        self.assertEqual(self.finish(process), (RAN, 0))
        self.assertEqual(self.new_files(), {})
        self.assertSource(EXPECTED, "not edited")
        self.assertEqual(stat.S_IMODE(path.stat().st_mode), 0o640)
        self.assertEqual(os.getxattr(path, "user.origin"), b"notes")

    def test_a_signal_that_ends_the_run_removes_it(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGRTMIN + 2):
            with self.subTest(signal=int(sig)):
                process = self.start()
                self.wait_for_new_file(process)
                process.send_signal(sig)
                self.assertEqual(self.finish(process)[1], -sig)
                self.assertEqual(self.new_files(), {})
                self.assertSource(SOURCE, "the original changed")

    def test_a_signal_ignored_from_the_start_stays_ignored(self):
        # As under nohup: no handler takes SIGHUP over, and the run completes.
        process = self.start(lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        self.wait_for_new_file(process)
        process.send_signal(signal.SIGHUP)
        self.assertEqual(self.finish(process), (RAN, 0))
        self.assertEqual(self.new_files(), {})
        self.assertSource(EXPECTED, "SIGHUP was not ignored")

    def test_sigkill_leaves_it_under_its_name(self):
        process = self.start()
        self.wait_for_new_file(process)
        process.kill()
        self.assertEqual(self.finish(process)[1], -signal.SIGKILL)
        left = self.new_files()
        self.assertEqual(len(left), 1, left)
        self.assertRegex(next(iter(left)), NEW_NAME)
        self.assertEqual(next(iter(left.values())), 0o600)
        self.assertSource(SOURCE, "the original changed")


if __name__ == "__main__":
    main_skipped_as_77()
