"""strrep.dask on a real local cluster of two worker processes of one thread each: files
against the program's outputs, a missing file, a worker killed in the middle of its task, the
table built once per worker, text in a bag and in a DataFrame column, and the README's example.
"""

import logging
import os
import pathlib
import random
import signal
import subprocess
import sys
import threading
import time
import unittest

import strrep
from support import BINARY, FolderTestCase, readme_block, run_program

try:
    import distributed
    import strrep.dask
except ImportError:
    distributed = None

WORDS = [b"cat", b"Cat", b"category", b"CATEGORY", b"dog", b"a", b"the", b" ", b"\n", b"\xff",
         b"\x00", b"colour", b"draft"]


def pair_file(generator):
    """A table of the README's kind of pairs and some hundreds of random words."""
    pairs = [b"[cat]{dog}", b"[category]{group}", b"[colour]{color}", b"[\\[draft\\]]{[final]}"]
    for _ in range(300):
        word = bytes(generator.choices(b"abcdefghijklmnopqrstuvwxyz", k=generator.randint(2, 7)))
        pairs.append(b"[%s]{%s}" % (word, word.upper()))
    return b"\n".join(pairs)


def table_of_task(pairs):
    """The worker process and the table its Pairs holds."""
    return os.getpid(), id(pairs._table)


def deadline_wait(condition, what, seconds=60):
    """Waits until condition() gives a true value, and gives it; fails after `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("waited %d s for %s" % (seconds, what))


@unittest.skipIf(distributed is None, "Dask's distributed scheduler is not installed")
class DaskTest(FolderTestCase):

    @classmethod
    def setUpClass(cls):
        if not BINARY:
            raise unittest.SkipTest("STRREP_BINARY is not set")
        cls.cluster = distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                               dashboard_address=None,
                                               silence_logs=logging.CRITICAL)
        cls.client = distributed.Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

    def setUp(self):
        super().setUp()
        self.generator = random.Random(self.id())
        self.pair_path = self.write("pairs.txt", pair_file(self.generator))
        self.pairs = strrep.Pairs.load(self.pair_path)

    def text(self, words):
        return b"".join(self.generator.choices(WORDS, k=words))

    def expected(self, sources):
        """The program's output and count for each source, as None for an empty source."""
        outputs = []
        for i, source in enumerate(sources):
            reference = self.folder / "expected" / ("%d" % i)
            reference.parent.mkdir(exist_ok=True)
            count = run_program(self.pair_path, source, reference)
            outputs.append(None if count is None else (reference.read_bytes(), count))
        return outputs

    def assertDone(self, results, targets, expected):
        for result, target, want in zip(results, targets, expected):
            self.assertTrue(result.ok, result)
            self.assertEqual(result.destination, target)
            if want is None:
                self.assertEqual(result.replacements, 0)
                self.assertFalse(os.path.lexists(target), target)
            else:
                self.assertEqual((pathlib.Path(os.fsdecode(target)).read_bytes(),
                                  result.replacements), want, target)

    def test_files_equal_the_programs_outputs(self):
        sources = [self.write("in/%03d.txt" % i, self.text(self.generator.randrange(0, 3000)))
                   for i in range(200)]
        sources[7].write_bytes(b"")
        expected = self.expected(sources)
        (self.folder / "out").mkdir()
        targets = [str(self.folder / "out" / s.name) for s in sources]
        results = strrep.dask.replace_files(self.pairs, sources, targets, self.client)
        self.assertEqual([r.source for r in results], [str(s) for s in sources])
        self.assertDone(results, targets, expected)
        self.assertEqual(sorted(os.listdir(self.folder / "out")),
                         sorted(s.name for s in sources if s.name != "007.txt"))
        # In place, the table given as the path of its pair file.
        results = strrep.dask.replace_files(str(self.pair_path), sources, client=self.client)
        for result, source, want in zip(results, sources, expected):
            self.assertEqual((result.ok, source.read_bytes(), result.replacements),
                             (True,) + (want or (b"", 0)), source)

    def test_bytes_names(self):
        # One name of each not UTF-8: the partial file beside the destination keeps its bytes.
        sources = [self.write(os.fsdecode(b"in/%d\xff.txt" % i), self.text(500))
                   for i in range(4)]
        expected = self.expected(sources)
        (self.folder / "out").mkdir()
        paths = [os.fsencode(s) for s in sources]
        targets = [os.fsencode(self.folder / "out" / s.name) for s in sources]
        results = strrep.dask.replace_files(self.pairs, paths, targets, self.client)
        self.assertEqual([r.source for r in results], paths)
        self.assertDone(results, targets, expected)
        self.assertEqual(sorted(os.listdir(os.fsencode(self.folder / "out"))),
                         sorted(os.path.basename(t) for t in targets))
        results = strrep.dask.replace_files(self.pairs, paths, client=self.client)  # in place
        self.assertDone(results, paths, expected)

    def test_a_missing_file_fails_alone(self):
        # Its destination exists, and stays as it was.
        sources = [self.write("in/%d.txt" % i, self.text(500)) for i in range(10)]
        expected = self.expected(sources)
        missing = str(self.folder / "in" / "missing.txt")
        self.write("out/missing.txt", b"kept")
        paths = [str(s) for s in sources[:5]] + [missing] + [str(s) for s in sources[5:]]
        targets = [str(self.folder / "out" / os.path.basename(p)) for p in paths]
        results = strrep.dask.replace_files(self.pairs, paths, targets)  # the current client
        failed = results.pop(5)
        self.assertIsInstance(failed.error, FileNotFoundError)
        self.assertEqual((failed.source, failed.error.filename, failed.error.strerror),
                         (missing, missing, "unable to open %s: No such file or directory"
                          % missing))
        del targets[5]
        self.assertDone(results, targets, expected)
        self.assertEqual(len(os.listdir(self.folder / "out")), 11)
        self.assertEqual((self.folder / "out" / "missing.txt").read_bytes(), b"kept")

    def test_a_worker_killed_in_the_middle(self):
        # The long task reads a FIFO: it stays in the middle of its file, its destination
        # half-written, until the test kills its worker. By then the name holds the whole
        # content as a plain file, which the task run again reads.
        content = self.text(600000)
        fifo = self.folder / "in" / "slow.txt"
        sources = [self.write("in/%d.txt" % i, self.text(2000)) for i in range(6)]
        os.mkfifo(fifo)
        sources.insert(3, fifo)
        whole = self.write("in/whole", content)
        expected = self.expected([whole if s == fifo else s for s in sources])
        (self.folder / "out").mkdir()
        targets = [str(self.folder / "out" / s.name) for s in sources]
        partial = self.folder / "out" / ".slow.txt.strrep-partial"
        workers = set(self.client.run(os.getpid).values())

        def reader():
            """The process other than this one that has the FIFO open, if one has."""
            pids = (int(p) for p in os.listdir("/proc") if p.isdigit())
            for pid in (p for p in pids if p != os.getpid()):
                try:
                    fds = os.listdir("/proc/%d/fd" % pid)
                    if any(os.readlink("/proc/%d/fd/%s" % (pid, fd)) == str(fifo) for fd in fds):
                        return pid
                except OSError:  # gone, or not ours to read
                    pass
            return None

        def open_writer():
            try:
                return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:  # ENXIO: no task reads it yet
                return None

        found = {}
        runner = threading.Thread(target=lambda: found.update(results=strrep.dask.replace_files(
            self.pairs, sources, targets, self.client)))
        runner.start()
        try:
            writer = deadline_wait(open_writer, "a task to open the FIFO")
            os.set_blocking(writer, True)
            os.write(writer, content[:len(content) // 2])
            deadline_wait(lambda: partial.exists() and partial.stat().st_size > 0,
                          "the destination to be half-written")
            victim = deadline_wait(reader, "the worker that reads the FIFO")
            self.assertIn(victim, workers)
            os.replace(whole, fifo)
            os.kill(victim, signal.SIGKILL)
            os.close(writer)
        finally:
            runner.join(120)
        self.assertFalse(runner.is_alive())
        self.assertDone(found["results"], targets, expected)
        self.assertEqual(sorted(os.listdir(self.folder / "out")),
                         sorted(s.name for s in sources))

    def test_the_table_is_built_once_per_worker(self):
        futures = self.client.map(table_of_task, [self.pairs] * 20, pure=False)
        tables = {}
        for pid, table in self.client.gather(futures):
            tables.setdefault(pid, set()).add(table)
        self.assertEqual([len(t) for t in tables.values()], [1] * len(tables))

    def test_partitions_of_a_bag_and_of_a_column(self):
        import dask.bag
        import dask.dataframe
        import pandas
        texts = [self.text(self.generator.randrange(0, 40)) for _ in range(100)]
        expected = [self.pairs.replace(t) for t in texts]
        bag = dask.bag.from_sequence(texts, npartitions=4)
        self.assertEqual(strrep.dask.replace_partitions(self.pairs, bag).compute(), expected)
        words = [t.decode("utf-8", "surrogateescape") for t in texts]
        bag = dask.bag.from_sequence(words, npartitions=3)
        self.assertEqual(strrep.dask.replace_partitions(self.pairs, bag).compute(),
                         [e.decode("utf-8", "surrogateescape") for e in expected])

        frame = pandas.DataFrame({"text": words, "n": range(100)})
        frame.loc[10, "text"] = None
        column = dask.dataframe.from_pandas(frame, npartitions=5)["text"]
        replaced = strrep.dask.replace_partitions(self.pairs, column).compute()
        want = [None if i == 10 else e.decode("utf-8", "surrogateescape")
                for i, e in enumerate(expected)]
        self.assertEqual((list(replaced), list(replaced.index), replaced.name),
                         (want, list(range(100)), "text"))
        with self.assertRaises(TypeError):
            strrep.dask.replace_partitions(self.pairs, texts)

    def test_the_readme_example(self):
        self.write("pairs.txt", b"[cat]{dog} [category]{group}")
        self.write("notes/a.txt", b"a cat")
        self.write("notes/b.txt", b"two cats in a category")
        notes = str(self.folder / "notes")
        example = readme_block("dask_test.py", "python")
        example = example.replace('"scheduler:8786"', repr(self.cluster.scheduler_address))
        example = example.replace("/shared/notes", notes)
        run = subprocess.run([sys.executable, "-c", example], cwd=self.folder,
                             capture_output=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, b"3 replacements\n[b'a dog', b'a group', b'no pet']\n")
        self.assertEqual({n: c for n, c in self.files().items() if n.endswith(".new")},
                         {"notes/a.txt.new": b"a dog", "notes/b.txt.new": b"two dogs in a group"})


if __name__ == "__main__":
    unittest.main()
