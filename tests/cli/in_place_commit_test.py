"""In-place runs beside other runs, other writers, closing pipes and signals, on files large
enough that the run is caught in its middle: a run whose file was rewritten exits 0, a run
that exits otherwise left the file as it was, and nothing is ever left beside it."""

import os
import random
import signal
import statistics
import subprocess
import time
import unittest

from harness import BINARY, changed_error, count, summary, wait_for_new_file
from large_file import EXPECTED, LARGE, RAN, SOURCE, LargeFileTestCase


class ConcurrentRunTest(LargeFileTestCase):

    def test_two_runs_on_one_file_queue_and_both_edits_are_kept(self):
        # The second starts while the first writes its new file: it waits for the lock,
        # and then edits the first one's result, through whichever name.
        (self.large / "first").write_bytes(b"[a]{x}")
        (self.large / "second").write_bytes(b"[b]{y}")
        pieces = LARGE // 4
        for name, second_name in (("the same name", "source"),
                                  ("the second through a link", "link")):
            with self.subTest(name):
                (self.large / "link").unlink(missing_ok=True)
                os.symlink("source", self.large / "link")
                (self.large / "source").write_bytes(b"a b " * pieces)
                first = self.start("first", "source", "source")
                self.assertTrue(wait_for_new_file(first, self.large),
                                "the first run ended before the second began")
                second = self.start("second", second_name, second_name)
                self.assertEqual(self.finish(first), (summary(1) + count(pieces), 0))
                self.assertEqual(self.finish(second), (summary(1) + count(pieces), 0))
                self.assertSource(b"x y " * pieces, "an edit was lost")
                self.assertEqual(self.names(), ["first", "link", "pairs", "second", "source"])
                self.assertTrue((self.large / "link").is_symlink())

    def test_a_writer_without_the_lock_is_caught(self):
        # The writer changes the first bytes, which the run read before it made its new
        # file: the count is the same, and the writer's change is what stays.
        (self.large / "source").write_bytes(SOURCE)
        process = self.start("pairs", "source", "source")
        self.assertTrue(wait_for_new_file(process, self.large), "the run ended first")
        with open(self.large / "source", "r+b") as writer:
            writer.write(b"WRITER")
        self.assertEqual(self.finish(process), (RAN + changed_error(b"source"), 255))
        self.assertSource(b"WRITER" + SOURCE[6:], "the writer's change was lost")
        self.assertEqual(self.names(), ["pairs", "source"])


class ClosingOutputTest(LargeFileTestCase):
    """Standard output that closes or fails: the count goes out before the commit, so a
    failure to write it comes before the commit too."""

    def test_standard_output_that_goes_away(self):
        # name, shell line with $STRREP for the run; the statuses an untouched and an
        # edited file may have
        rows = [
            ("| head -c5", '"$STRREP" pairs source source | head -c5 >/dev/null',
             128 + signal.SIGPIPE),
            ("| head -c5 with SIGPIPE ignored",
             "trap '' PIPE; \"$STRREP\" pairs source source | head -c5 >/dev/null", 255),
            ("standard output on /dev/full", '"$STRREP" pairs source source >/dev/full',
             255),
            ("| cat, which takes it all", '"$STRREP" pairs source source | cat >/dev/null',
             None),
        ]
        for name, line, untouched_status in rows:
            for attempt in range(3):
                with self.subTest(name, attempt=attempt):
                    (self.large / "source").write_bytes(SOURCE)
                    result = subprocess.run(
                        ["bash", "-c", line + '; echo "${PIPESTATUS[0]}"'], cwd=self.large,
                        env=dict(os.environ, STRREP=BINARY), stdin=subprocess.DEVNULL,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                    self.assertEqual(result.stderr, b"")
                    status = int(result.stdout)
                    self.assertIn(status, (0, untouched_status))
                    self.assertSource(EXPECTED if status == 0 else SOURCE,
                                      "status %d with the file %s" % (
                                          status, "untouched" if status == 0 else "edited"))
                    self.assertEqual(self.names(), ["pairs", "source"])


class SignalTest(LargeFileTestCase):

    def test_signals_at_random_times_through_the_commit(self):
        # Each run gets one signal at a random time from the middle of the run to past its
        # end, where the rename frees the old file's pages: a run that ends otherwise than
        # with 0 leaves the original byte for byte, one that ends with 0 the new content.
        rng = random.Random(19)
        signals = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE,
                   signal.SIGUSR1, signal.SIGALRM, signal.SIGRTMIN + 3]
        durations = []
        for _ in range(3):
            (self.large / "source").write_bytes(SOURCE)
            start = time.monotonic()
            self.assertEqual(self.finish(self.start("pairs", "source", "source")), (RAN, 0))
            durations.append(time.monotonic() - start)
        duration = statistics.median(durations)
        outcomes = {"ended by the signal": 0, "edited": 0}
        for run in range(120):
            sig = rng.choice(signals)
            delay = duration * rng.uniform(0.4, 1.3)
            with self.subTest(run=run, signal=int(sig), delay=round(delay, 4)):
                (self.large / "source").write_bytes(SOURCE)
                process = self.start("pairs", "source", "source", stdout=subprocess.DEVNULL)
                time.sleep(delay)
                process.send_signal(sig)
                _, status = self.finish(process)
                self.assertIn(status, (0, -sig))
                if status == 0:
                    outcomes["edited"] += 1
                    self.assertSource(EXPECTED, "status 0 without the new content")
                else:
                    outcomes["ended by the signal"] += 1
                    self.assertSource(SOURCE, "ended by signal %d with the file changed"
                                      % sig)
                self.assertEqual(self.names(), ["pairs", "source"])
        # Both ends of the window were reached: the test did see the commit's neighbours.
        self.assertGreater(outcomes["edited"], 0, outcomes)
        self.assertGreater(outcomes["ended by the signal"], 0, outcomes)

    def test_a_signal_that_ends_the_run_leaves_the_original(self):
        self.check_signals_that_end_the_run()

    def test_a_signal_ignored_from_the_start_stays_ignored(self):
        self.check_an_ignored_hangup()

    def test_sigkill_in_the_middle_leaves_nothing_behind(self):
        # The new file has no name until the commit: nothing is left to remove.
        (self.large / "source").write_bytes(SOURCE)
        self.assertEqual(self.signal_in_the_middle(signal.SIGKILL)[1], -signal.SIGKILL)
        self.assertEqual(self.names(), ["pairs", "source"])
        self.assertSource(SOURCE, "the original changed")


if __name__ == "__main__":
    unittest.main()
