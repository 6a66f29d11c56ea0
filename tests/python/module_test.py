"""The strrep module: texts as bytes and str, the table, the errors with the program's texts,
pickling and the cache of tables, many texts and many files at once, and the README's example.
"""

import errno
import os
import pickle
import random
import stat
import subprocess
import sys
import threading
import time
import unittest

import strrep
from support import BINARY, FolderTestCase, readme_block, run_program

PAIRS = b"[cat]{dog} [category]{group} [A]{x} [caf\xc3\xa9]{coffee}"


class ReplaceTest(unittest.TestCase):
    """One text at a time, as bytes, as any bytes-like object and as str."""

    pairs = strrep.Pairs(PAIRS)

    # name, text, replaced, counts in table order (category, cat, caf\xc3\xa9, A)
    ROWS = [
        ("the longest wins", b"Category: cat.", b"group: dog.", (1, 1, 0, 0)),
        ("A to Z fold", b"CAT a", b"dog x", (0, 1, 0, 1)),
        ("nothing else folds", "CAFÉ café".encode(), b"CxF\xc3\x89 coffee", (0, 0, 1, 1)),
        ("replaced text is not scanned again", b"aaa", b"xxx", (0, 0, 0, 3)),
        ("no match", b"bird", b"bird", (0, 0, 0, 0)),
        ("empty", b"", b"", (0, 0, 0, 0)),
    ]

    def test_bytes_in_bytes_out(self):
        for name, text, replaced, counts in self.ROWS:
            for kind in (bytes, bytearray, memoryview):
                with self.subTest(name, kind=kind.__name__):
                    out = self.pairs.replace(kind(text))
                    self.assertEqual((type(out), out), (bytes, replaced))
                    out, result = self.pairs.replace_counted(kind(text))
                    self.assertEqual((out, result.replacements, result.pair_counts),
                                     (replaced, sum(counts), counts))

    def test_str_in_str_out(self):
        for name, text, replaced, counts in self.ROWS:
            with self.subTest(name):
                out = self.pairs.replace(text.decode())
                self.assertEqual((type(out), out), (str, replaced.decode()))
                out, result = self.pairs.replace_counted(text.decode())
                self.assertEqual((out, result.pair_counts), (replaced.decode(), counts))

    def test_str_goes_through_utf8_with_surrogateescape(self):
        rows = [
            # name, pair file, text, replaced
            ("a byte that is no UTF-8 comes and goes as its escape",
             b"[cat]{dog}", "cat\udcff", "dog\udcff"),
            ("a pair that cuts a character gives an escape back",
             b"[\xc3]{}", "café", "caf\udca9"),
            ("every byte value of bytes passes", b"[cat]{dog}",
             bytes(range(256)).decode("utf-8", "surrogateescape"),
             bytes(range(256)).decode("utf-8", "surrogateescape")),
        ]
        for name, pair_file, text, replaced in rows:
            with self.subTest(name):
                self.assertEqual(strrep.Pairs(pair_file).replace(text), replaced)
        with self.assertRaises(UnicodeEncodeError):
            self.pairs.replace("\ud800 is no escape")

    def test_bytes_of_every_value(self):
        # A NUL byte in a pair file is dropped; in the text it is a byte like any other.
        pairs = strrep.Pairs(b"[\x01\xff]{\xff\x00\x02}")
        self.assertEqual(pairs.replace(b"\x00\x01\xff\x01\x01\xff\xfe"),
                         b"\x00\xff\x02\x01\xff\x02\xfe")

    def test_many_texts_equal_each_replaced_alone(self):
        generator = random.Random(21)
        words = [b"cat", b"CAT", b"category", b"Categ", b"a", b"caf\xc3\xa9", b" ", b"\x00",
                 b"\xff", b"dog"]
        docs = [b"".join(generator.choices(words, k=generator.randrange(0, 60)))
                for _ in range(2000)]
        docs += [b"cat" * 300000]  # a text of more than two blocks
        mixed = [d.decode("utf-8", "surrogateescape") if i % 3 == 0 else d
                 for i, d in enumerate(docs)]
        alone = [self.pairs.replace(d) for d in mixed]
        counted = [self.pairs.replace_counted(d)[1] for d in mixed]
        for threads in (0, 1, 3):
            with self.subTest(threads=threads):
                self.assertEqual(self.pairs.replace_many(mixed, threads=threads), alone)
                outs, results = self.pairs.replace_many_counted(mixed, threads=threads)
                self.assertEqual((outs, results), (alone, counted))
        self.assertEqual(self.pairs.replace_many(iter([])), [])

    def test_the_lock_is_released_while_the_engine_runs(self):
        # A thread that kept the lock for the whole replacement would stop the loop below
        # for about all of it; with the lock released, the loop waits only while the text
        # is taken and the output made into bytes.
        text = b"a cat and a category. " * 4_000_000
        done = threading.Event()
        worker = threading.Thread(target=lambda: (self.pairs.replace_many([text], threads=1),
                                                  done.set()))
        start = last = time.monotonic()
        longest = 0.0
        worker.start()
        while not done.is_set():
            now = time.monotonic()
            longest = max(longest, now - last)
            last = now
        end = time.monotonic()
        longest = max(longest, end - last)
        worker.join()
        self.assertLess(longest, (end - start) / 2, "the longest wait of %.3f s" % longest)


class TableTest(FolderTestCase):
    """The table: its pairs, its counts, its errors."""

    def test_pairs_in_table_order(self):
        rows = [
            # name, pair file, pairs, unmatched searches, unmatched replaces
            ("descending, A to Z as a to z, a string before its prefixes",
             b"[cat]{dog} [category]{group} [CAT]{x}",
             ((b"category", b"group"), (b"cat", b"dog"), (b"CAT", b"x")), 0, 0),
            ("escapes and commentary", b"rename: [\\]\\\\]{\\}} and [a]{b}",
             ((b"a", b"b"), (b"]\\", b"}")), 0, 0),
            ("unmatched strings", b"[cat] {x} [a]{b}", ((b"cat", b"x"), (b"a", b"b")), 0, 0),
            ("a search without replacement", b"[a]{b} [lone]", ((b"a", b"b"),), 1, 0),
            ("a replacement without search", b"{lone} [a]{b}", ((b"a", b"b"),), 0, 1),
            ("no pairs", b"just words", (), 0, 0),
        ]
        for name, pair_file, pairs, searches, replaces in rows:
            with self.subTest(name):
                table = strrep.Pairs(pair_file)
                self.assertEqual((len(table), table.pairs, table.unmatched_searches,
                                  table.unmatched_replaces),
                                 (len(pairs), pairs, searches, replaces))
                self.assertEqual(table.pair_file, pair_file)

    def test_errors_carry_the_programs_texts(self):
        missing = self.folder / "missing.txt"
        source = self.write("in.txt", b"a cat")
        pairs = strrep.Pairs(b"[cat]{dog}")
        rows = [
            # name, call, exception, errno, file name, text
            ("a string too long", lambda: strrep.Pairs(b"[" + b"x" * 1024 + b"]{y}"),
             strrep.PairFileError, None, None, "pair file string longer than 1023 bytes"),
            ("no pair file", lambda: strrep.Pairs.load(missing), FileNotFoundError,
             errno.ENOENT, str(missing), "unable to open %s: No such file or directory" % missing),
            ("a folder for a pair file", lambda: strrep.Pairs.load(self.folder),
             IsADirectoryError, errno.EISDIR, str(self.folder),
             "unable to open %s: Is a directory" % self.folder),
            ("no source", lambda: pairs.replace_file(missing, self.folder / "out.txt"),
             FileNotFoundError, errno.ENOENT, str(missing),
             "unable to open %s: No such file or directory" % missing),
            ("no folder for the destination",
             lambda: pairs.replace_file(source, self.folder / "no" / "out.txt"),
             FileNotFoundError, errno.ENOENT, str(self.folder / "no" / "out.txt"),
             "unable to open %s: No such file or directory" % (self.folder / "no" / "out.txt")),
        ]
        for name, call, exception, code, filename, text in rows:
            with self.subTest(name):
                with self.assertRaises(exception) as caught:
                    call()
                error = caught.exception
                if isinstance(error, OSError):
                    self.assertEqual((error.errno, error.filename, error.strerror),
                                     (code, filename, text))
                else:
                    self.assertEqual(str(error), text)
        self.assertTrue(issubclass(strrep.PairFileError, strrep.Error))

    def test_a_name_is_no_pair_file(self):
        for name in ("pairs.txt", self.folder / "pairs.txt"):
            with self.subTest(name=name), self.assertRaises(TypeError):
                strrep.Pairs(name)

    def test_load_reads_what_the_bytes_give(self):
        path = self.write("pairs.txt", PAIRS)
        for name in (str(path), bytes(path), path):
            with self.subTest(type(name).__name__):
                loaded = strrep.Pairs.load(name)
                self.assertEqual((loaded.pair_file, loaded.pairs),
                                 (PAIRS, strrep.Pairs(PAIRS).pairs))


class PickleTest(FolderTestCase):
    """A Pairs pickles as its pair file, and a table built once in a process is built once."""

    def test_unpickling_gives_the_table_built_already(self):
        pair_file = b"[pickle]{jar} [a]{b}"
        pairs = strrep.Pairs(pair_file)
        self.assertEqual(pickle.dumps(pairs), pickle.dumps(pairs))
        for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1):
            with self.subTest(protocol=protocol):
                again = pickle.loads(pickle.dumps(pairs, protocol))
                self.assertEqual(again, pairs)
                self.assertIs(again._table, pairs._table)
        self.assertIs(strrep.Pairs(pair_file)._table, pairs._table)
        self.assertIs(strrep.Pairs.load(self.write("p.txt", pair_file))._table, pairs._table)

    def test_another_process_builds_its_own(self):
        pairs = strrep.Pairs(b"[cat]{dog}")
        program = ("import pickle, sys; p = pickle.loads(sys.stdin.buffer.read()); "
                   "sys.stdout.buffer.write(p.replace(b'a cat'))")
        run = subprocess.run([sys.executable, "-c", program], input=pickle.dumps(pairs),
                             capture_output=True, timeout=60, check=True)
        self.assertEqual(run.stdout, b"a dog")

    def test_the_tables_of_the_last_eight_pair_files_are_kept(self):
        first = strrep.Pairs(b"[first]{1}")._table
        for i in range(7):
            strrep.Pairs(b"[other %d]{x}" % i)
        self.assertIs(strrep.Pairs(b"[first]{1}")._table, first)  # kept, and used last
        for i in range(8):
            strrep.Pairs(b"[more %d]{x}" % i)
        self.assertIsNot(strrep.Pairs(b"[first]{1}")._table, first)

    def test_results_pickle(self):
        pairs = strrep.Pairs(b"[cat]{dog}")
        result = pairs.replace_counted(b"cat cat")[1]
        failed = pairs.replace_files([self.folder / "missing"])[0]
        for value in (result, failed):
            with self.subTest(type(value).__name__):
                self.assertEqual(pickle.loads(pickle.dumps(value)), value)


class FileTest(FolderTestCase):
    """Files: one into another as the program writes it, in place, and many at once."""

    pairs = strrep.Pairs(b"[cat]{dog} [category]{group}")

    def test_a_file_as_the_program_writes_it(self):
        if not BINARY:
            self.skipTest("STRREP_BINARY is not set")
        pair_file = self.write("pairs.txt", b"[cat]{dog} [category]{group}")
        generator = random.Random(7)
        content = b"".join(generator.choices([b"cat", b"Category", b"c", b"\n", b"\xff"],
                                             k=400000))
        source = self.write("in.txt", content)
        count = run_program(pair_file, source, self.folder / "expected.txt")
        result = self.pairs.replace_file(source, self.folder / "out.txt", threads=4)
        self.assertEqual(result.replacements, count)
        self.assertEqual(sum(result.pair_counts), count)
        self.assertEqual((self.folder / "out.txt").read_bytes(),
                         (self.folder / "expected.txt").read_bytes())

    def test_in_place(self):
        rows = [
            # name, mode, content, replaced, count
            ("a file of mode 640", 0o640, b"a cat", b"a dog", 1),
            ("an executable of mode 750", 0o750, b"#!/bin/sh\necho cat\n",
             b"#!/bin/sh\necho dog\n", 1),
            ("set-group-ID, sticky", 0o3644, b"Category", b"group", 1),
            ("nothing to replace", 0o600, b"bird", b"bird", 0),
        ]
        for name, mode, content, replaced, count in rows:
            with self.subTest(name):
                path = self.write("f.txt", content, mode)
                result = self.pairs.replace_file(path, path)
                self.assertEqual((result.replacements, path.read_bytes()), (count, replaced))
                self.assertEqual(stat.S_IMODE(path.stat().st_mode), mode)
                self.assertEqual(sorted(os.listdir(self.folder)), ["f.txt"])

    def test_in_place_through_another_name(self):
        path = self.write("real/f.txt", b"a cat")
        link = self.folder / "link.txt"
        link.symlink_to(path)
        self.pairs.replace_file(link, self.folder / "real" / ".." / "real" / "f.txt")
        self.assertEqual((path.read_bytes(), link.is_symlink()), (b"a dog", True))

    def test_an_empty_source_writes_nothing(self):
        source = self.write("empty.txt", b"")
        result = self.pairs.replace_file(source, self.folder / "out.txt")
        self.assertEqual((result.replacements, self.files()), (0, {"empty.txt": b""}))

    def test_many_files_in_place_one_missing(self):
        names = ["f%03d.txt" % i for i in range(300)]
        contents = {n: b"cat " * i + b"category" for i, n in enumerate(names)}
        self.write("empty.txt", b"")
        paths = [self.folder / n for n in names[:150]] + [self.folder / "missing.txt"] + \
                [self.folder / n for n in names[150:]] + [self.folder / "empty.txt"]
        for threads in (0, 2):
            with self.subTest(threads=threads):
                for name in names:
                    self.write(name, contents[name], 0o640)
                results = self.pairs.replace_files(paths, threads=threads)
                self.assertEqual([r.source for r in results], paths)
                failed = [r for r in results if not r.ok]
                self.assertEqual(len(failed), 1)
                self.assertIsInstance(failed[0].error, FileNotFoundError)
                self.assertEqual(failed[0].error.filename, str(self.folder / "missing.txt"))
                self.assertEqual((failed[0].replacements, failed[0].pair_counts), (0, ()))
                done = {os.path.basename(r.source): r.replacements for r in results if r.ok}
                self.assertEqual(done, dict({n: i + 1 for i, n in enumerate(names)},
                                            **{"empty.txt": 0}))
                self.assertEqual(results[0].pair_counts, (1, 0))
                for name in names:
                    self.assertEqual(stat.S_IMODE((self.folder / name).stat().st_mode), 0o640)
                    self.assertEqual((self.folder / name).read_bytes(),
                                     b"dog " * int(name[1:4]) + b"group")

    def test_many_files_into_destinations(self):
        sources = [self.write("in/%d.txt" % i, b"cat" * i) for i in range(20)]
        (self.folder / "out").mkdir()
        targets = [self.folder / "out" / ("%d.txt" % i) for i in range(20)]
        results = self.pairs.replace_files(sources, targets)
        self.assertTrue(all(r.ok for r in results))
        self.assertEqual([t.read_bytes() for t in targets[1:]],
                         [b"dog" * i for i in range(1, 20)])
        with self.assertRaises(ValueError):
            self.pairs.replace_files(sources, targets[1:])


class ReadmeTest(FolderTestCase):
    """The README's Python example, run in a folder with its files."""

    def test_the_readme_example(self):
        self.write("pairs.txt", b"[cat]{dog} [category]{group}")
        self.write("in.txt", b"a cat and a category")
        self.write("a.txt", b"one cat")
        self.write("b.txt", b"two cats in a category")
        run = subprocess.run([sys.executable, "-c", readme_block("module_test.py", "python")],
                             cwd=self.folder, capture_output=True, timeout=60)
        self.assertEqual(run.stderr, b"")
        self.assertEqual(run.stdout.decode(), "\n".join([
            "b'a dog in a group'",
            "le dog, café",
            "[b'dog', 'dog']",
            "2 ((b'category', b'group'), (b'cat', b'dog'))",
            "2 (1, 1)",
            "a.txt 1",
            "b.txt 2",
            "missing.txt unable to open missing.txt: No such file or directory",
        ]) + "\n")
        self.assertEqual(self.files()["out.txt"], b"a dog and a group")


if __name__ == "__main__":
    unittest.main()
