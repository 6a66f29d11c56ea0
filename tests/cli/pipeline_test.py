"""The program in a pipeline: the data alone on standard output when it is the destination
(the reports on standard error), descriptors taken as they are given (pipes, sockets, files
read from their offset), a stream's bytes out as they come in, GNU parallel over blocks of
a large file, and the README's filter recipes."""

import gzip
import os
import pathlib
import select
import shutil
import signal
import socket
import subprocess
import time
import unittest

from harness import (BINARY, CliTestCase, count, fatal_error, open_error, readme_recipe,
                     summary)

PAIRS = b"[cat]{dog}\n[category]{group}\n"
SOURCE = b"the cat sat in a category of cats\n"
REPLACED = b"the dog sat in a group of dogs\n"
REPORT = summary(2) + count(3)


def strrep(*args, **options):
    """A run in a session of its own, with no terminal; its streams as `options` give."""
    return subprocess.Popen([BINARY, *args], start_new_session=True, **options)


class DataOnStandardOutputTest(CliTestCase):

    def setUp(self):
        super().setUp()
        self.write("pairs", PAIRS)
        self.write("source", SOURCE)

    def test_a_pipe_gets_the_data_alone(self):
        for dest in ("/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"):
            with self.subTest(dest):
                run = subprocess.run([BINARY, "pairs", "source", dest], cwd=self.folder,
                                     stdin=subprocess.DEVNULL, capture_output=True,
                                     start_new_session=True, timeout=60)
                self.assertEqual((run.stdout, run.stderr, run.returncode),
                                 (REPLACED, REPORT, 0))

    def test_a_file_gets_the_data_where_its_descriptor_stands(self):
        # name, how the shell opened the file, the argument naming the destination
        rows = [
            ("> and /dev/stdout", "wb", "/dev/stdout", REPLACED),
            ("> and its own name", "wb", "out", REPLACED),
            (">> and /dev/stdout", "ab", "/dev/stdout", b"kept\n" + REPLACED),
            (">> and its own name", "ab", "out", b"kept\n" + REPLACED),
        ]
        for name, mode, dest, expected in rows:
            with self.subTest(name):
                self.write("out", b"kept\n")
                with open(self.folder / "out", mode) as out:
                    run = subprocess.run([BINARY, "pairs", "source", dest], cwd=self.folder,
                                         stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.PIPE, start_new_session=True,
                                         timeout=60)
                self.assertEqual((run.stderr, run.returncode), (REPORT, 0))
                self.assertEqual(self.files(), {"pairs": PAIRS, "source": SOURCE,
                                                "out": expected})

    def test_a_socket_gets_the_data_alone(self):
        ours, theirs = socket.socketpair()
        with ours, theirs:
            run = strrep("pairs", "source", "/dev/stdout", cwd=self.folder,
                         stdin=subprocess.DEVNULL, stdout=theirs, stderr=subprocess.PIPE)
            theirs.close()
            data = b""
            while chunk := ours.recv(65536):
                data += chunk
            self.assertEqual(run.stderr.read(), REPORT)
            run.stderr.close()
            self.assertEqual(run.wait(timeout=60), 0)
        self.assertEqual(data, REPLACED)

    def test_messages_go_where_the_reports_go(self):
        run = subprocess.run([BINARY, "pairs", "missing", "/dev/stdout"], cwd=self.folder,
                             stdin=subprocess.DEVNULL, capture_output=True,
                             start_new_session=True, timeout=60)
        self.assertEqual((run.stdout, run.returncode), (b"", 1))
        self.assertEqual(run.stderr, summary(2) + open_error(b"missing"))

    def test_the_source_itself_on_standard_output_is_refused(self):
        with open(self.folder / "source", "ab") as out:
            run = subprocess.run([BINARY, "pairs", "source", "/dev/stdout"], cwd=self.folder,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                                 start_new_session=True, timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr,
                         summary(2) + fatal_error(b"source and destination are the same file"))
        self.assertEqual(self.files(), {"pairs": PAIRS, "source": SOURCE})


class DescriptorSourceTest(CliTestCase):

    def setUp(self):
        super().setUp()
        self.write("pairs", PAIRS)

    def test_a_file_is_read_from_where_its_descriptor_stands(self):
        path = self.write("source", b"first cat line\n" + SOURCE)
        script = 'read -r first; exec "$0" pairs /dev/stdin out'
        with open(path, "rb") as stdin:
            run = subprocess.run(["sh", "-c", script, BINARY], cwd=self.folder, stdin=stdin,
                                 capture_output=True, start_new_session=True, timeout=60)
        self.assertEqual((run.stdout, run.returncode), (REPORT, 0))
        self.assertEqual(self.files()["out"], REPLACED)

    def test_a_socket_as_source_and_destination(self):
        ours, theirs = socket.socketpair()
        with ours, theirs:
            run = strrep("pairs", "/dev/stdin", "/dev/stdout", cwd=self.folder, stdin=theirs,
                         stdout=theirs, stderr=subprocess.PIPE)
            theirs.close()
            ours.sendall(SOURCE * 1000)
            ours.shutdown(socket.SHUT_WR)
            data = b""
            while chunk := ours.recv(65536):
                data += chunk
            self.assertEqual(run.stderr.read(), summary(2) + count(3000))
            run.stderr.close()
            self.assertEqual(run.wait(timeout=60), 0)
        self.assertEqual(data, REPLACED * 1000)

    def test_an_empty_input_writes_nothing(self):
        for dest in ("/dev/stdout", "out"):
            with self.subTest(dest):
                run = subprocess.run([BINARY, "pairs", "/dev/stdin", dest], cwd=self.folder,
                                     input=b"", capture_output=True, start_new_session=True,
                                     timeout=60)
                self.assertEqual(run.returncode, 1)
                reports = run.stderr if dest == "/dev/stdout" else run.stdout
                self.assertEqual(reports, summary(2))
                self.assertEqual(run.stdout if dest == "/dev/stdout" else run.stderr, b"")
                self.assertEqual(self.files(), {"pairs": PAIRS})

    def test_a_reader_that_goes_away_ends_the_run_by_its_signal(self):
        writer = subprocess.Popen(["yes", "the cat"], stdout=subprocess.PIPE)
        run = strrep("pairs", "/dev/stdin", "/dev/stdout", cwd=self.folder,
                     stdin=writer.stdout, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        writer.stdout.close()
        try:
            self.assertEqual(run.stdout.read(100), b"the dog\n" * 12 + b"the ")
            run.stdout.close()
            self.assertEqual(run.wait(timeout=10), -signal.SIGPIPE)
        finally:
            writer.kill()
            writer.wait()


class StreamTest(CliTestCase):
    """Each line of a paced stream comes out before the next goes in."""

    def start(self, pairs, one_cpu=False):
        """Starts the run on `pairs`, on the first CPU alone (one thread) when `one_cpu`."""
        self.write("pairs", pairs)
        cpu = min(os.sched_getaffinity(0))
        self.run = strrep("pairs", "/dev/stdin", "/dev/stdout", cwd=self.folder,
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE,
                          preexec_fn=(lambda: os.sched_setaffinity(0, {cpu})) if one_cpu
                          else None)
        self.addCleanup(self.stop, self.run)

    @staticmethod
    def stop(run):
        run.kill()
        run.wait()
        for stream in (run.stdin, run.stdout, run.stderr):
            if not stream.closed:
                stream.close()

    def received_within(self, seconds):
        """What the run writes within `seconds`, as it is there."""
        got = b""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            ready, _, _ = select.select([self.run.stdout], [], [], left)
            if not ready:
                break
            chunk = os.read(self.run.stdout.fileno(), 65536)
            if not chunk:
                break
            got += chunk
        return got

    def send(self, data):
        self.run.stdin.write(data)
        self.run.stdin.flush()

    def expect_steps(self, steps):
        """Sends each step's bytes and waits for what must come out before more is sent."""
        for sent, expected in steps:
            with self.subTest(sent=sent):
                self.send(sent)
                started = time.monotonic()
                got = b""
                while got != expected and time.monotonic() - started < 5:
                    got += self.received_within(0.2)
                self.assertEqual(got, expected)

    def test_lines_come_out_as_they_come_in(self):
        self.start(PAIRS)
        # what is sent, then what must come out before anything more is sent
        steps = [
            (b"a cat\n", b"a dog\n"),
            (b"b category\n", b"b group\n"),
            # "cat" may yet begin "category": it waits for the next bytes.
            (b"c cat", b"c "),
            (b"ch\n", b"dogch\n"),
            (b"d cat", b"d "),
            (b"egory\n", b"group\n"),
        ]
        self.expect_steps(steps)
        self.send(b"e cat")
        self.run.stdin.close()
        self.assertEqual(self.received_within(10), b"e dog")
        self.assertEqual(self.run.wait(timeout=10), 0)
        self.assertEqual(self.run.stderr.read(), summary(2) + count(5))

    def test_bytes_a_match_has_passed_decide_nothing(self):
        # The tail of "xab" begins "abcdefghij", but the match has taken it: the bytes after
        # it go out as soon as they decide, on one thread and on all.
        steps = [
            (b"c", b"c"),
            (b"xab", b"Y"),
            (b"cd", b"cd"),
            (b"abc", b""),
            (b"defghij!", b"Z!"),
        ]
        for one_cpu in (True, False):
            with self.subTest(one_cpu=one_cpu):
                self.start(b"[xab]{Y} [abcdefghij]{Z}", one_cpu)
                self.expect_steps(steps)
                self.run.stdin.close()
                self.assertEqual(self.run.wait(timeout=10), 0)
                self.assertEqual(self.run.stderr.read(), summary(2) + count(2))


class ParallelTest(CliTestCase):

    def test_blocks_of_a_large_file_equal_one_run(self):
        if shutil.which("parallel") is None:
            self.skipTest("GNU parallel is not installed")
        self.write("pairs", PAIRS + b"[\xff]{<FF>}[SAT]{stood}")
        lines = [b"line %d: the cat sat in a category\xff\n" % i for i in range(200000)]
        self.write("big.log", b"".join(lines))
        whole = subprocess.run([BINARY, "pairs", "big.log", "whole.out", "-24031"],
                               cwd=self.folder, capture_output=True, start_new_session=True,
                               timeout=60)
        self.assertEqual(whole.returncode, 0)
        with open(self.folder / "big.log", "rb") as stdin, \
                open(self.folder / "blocks.out", "wb") as out:
            blocks = subprocess.run(["parallel", "--pipe", "--block", "1M", "-k", BINARY,
                                     "pairs", "/dev/stdin", "/dev/stdout", "-24031"],
                                    cwd=self.folder, stdin=stdin, stdout=out,
                                    stderr=subprocess.PIPE, start_new_session=True, timeout=120)
        self.assertEqual(blocks.returncode, 0, blocks.stderr)
        self.assertGreater(blocks.stderr.count(b"Number of Replacements Made"), 2)
        self.assertEqual((self.folder / "blocks.out").read_bytes(),
                         (self.folder / "whole.out").read_bytes())


class ReadmeRecipeTest(CliTestCase):

    def test_the_filter_recipes(self):
        if shutil.which("parallel") is None or shutil.which("gzip") is None:
            self.skipTest("GNU parallel or gzip is not installed")
        self.write("pairs.txt", PAIRS)
        self.write("notes.txt", SOURCE * 3)
        self.write("big.log", SOURCE * 100000)
        bin_folder = pathlib.Path(self.folder / "bin")
        bin_folder.mkdir()
        shutil.copy(BINARY, bin_folder / "strrep")
        environment = dict(os.environ, PATH="%s:%s" % (bin_folder, os.environ["PATH"]))
        run = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", readme_recipe(
            "pipeline_test.py")], cwd=self.folder, env=environment, capture_output=True,
            start_new_session=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        files = self.files()
        self.assertEqual(gzip.decompress(files["notes.txt.gz"]), REPLACED * 3)
        self.assertEqual(files["summary.txt"], summary(2) + count(9))
        self.assertEqual(files["big.out"], REPLACED * 100000)
        self.assertEqual(files["cat.out"], b"the dog sat\n")


if __name__ == "__main__":
    unittest.main()
