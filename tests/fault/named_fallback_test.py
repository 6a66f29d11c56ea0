"""In-place editing where the file system has no unnamed files: the fault plan fails every
O_TMPFILE open with EOPNOTSUPP, so the new file is named .NAME.strrep-XXXXXX beside the
original, mode 0600 until the commit. A signal that ends the run removes it; SIGKILL, which
no handler sees, leaves it under that name, which tells whose it was."""

import errno
import os
import re
import signal
import stat

from fault_harness import fault_plan_env, main_skipped_as_77, skip_without_fault_plan
from harness import wait_for_new_file
from large_file import EXPECTED, RAN, SOURCE, LargeFileTestCase

NEW_NAME = re.compile(r"\.source\.strrep-[A-Za-z0-9]{6}")


class NamedFallbackTest(LargeFileTestCase):

    env = fault_plan_env("fault_plan/tmpfile:1+", errno.EOPNOTSUPP)

    def setUp(self):
        skip_without_fault_plan(self)
        super().setUp()
        (self.large / "source").write_bytes(SOURCE)

    def new_files(self):
        """The names beside the original, and the mode of each."""
        return {p.name: stat.S_IMODE(p.stat().st_mode) for p in self.large.iterdir()
                if p.name not in ("pairs", "source")}

    def test_the_new_file_is_named_beside_the_original_and_private(self):
        path = self.large / "source"
        path.chmod(0o640)
        os.setxattr(path, "user.origin", b"notes")
        process = self.start("pairs", "source", "source")
        self.assertTrue(wait_for_new_file(process, self.large), "the run ended first")
        new = self.new_files()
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
        self.check_signals_that_end_the_run()

    def test_a_signal_ignored_from_the_start_stays_ignored(self):
        self.check_an_ignored_hangup()

    def test_sigkill_leaves_it_under_its_name(self):
        self.assertEqual(self.signal_in_the_middle(signal.SIGKILL)[1], -signal.SIGKILL)
        left = self.new_files()
        self.assertEqual(len(left), 1, left)
        self.assertRegex(next(iter(left)), NEW_NAME)
        self.assertEqual(next(iter(left.values())), 0o600)
        self.assertSource(SOURCE, "the original changed")


if __name__ == "__main__":
    main_skipped_as_77()
