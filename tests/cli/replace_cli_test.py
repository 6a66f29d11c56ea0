"""Whole runs: the destination, the final count, the exit status and the files."""

import unittest

from harness import CliTestCase, count, open_error, summary, write_failure


class WorkedExamplesTest(CliTestCase):

    def test_replacement_rule(self):
        # name, pair file, pairs in it, source, destination, replacements
        rows = [
            ("longest wins", b"[cat]{dog} [category]{group}", 2, b"Category: cat.",
             b"group: dog.", 2),
            ("replaced text is not rescanned", b"[a]{aa}", 1, b"aaa", b"aaaaaa", 3),
            ("matches do not overlap", b"[aba]{x}", 1, b"ababa", b"xba", 1),
            ("first of case-equal strings wins", b"[abc]{1} [ABC]{2}", 2, b"ABCabc", b"11",
             2),
            ("partial match at the end", b"[abc]{x}", 1, b"xxab", b"xxab", 0),
            ("empty replacement", b"[xyz]{}", 1, b"axyzb", b"ab", 1),
            ("replacement keeps its own case", b"[Hello]{Bye}", 1, b"HELLO hello",
             b"Bye Bye", 2),
            ("source shorter than the longest search", b"[abcdefgh]{1} [b]{2}", 2, b"abc",
             b"a2c", 1),
            ("typical run", b"Use [cat]{dog} here", 1, b"The Cat sat.", b"The dog sat.", 1),
            ("no match copies the source", b"[zz]{y}", 1, b"abc\r\ndef\n", b"abc\r\ndef\n",
             0),
            ("only A to Z fold", b"[\x8e]{x}[\xc4]{y}", 2, b"\x84\x8e\xe4\xc4",
             b"\x84x\xe4y", 2),
            ("NUL and 255 pass through", b"[\xff]{\x01}", 1, b"\x00\xff\x00\xff\xff",
             b"\x00\x01\x00\x01\x01", 3),
            ("search string never spans a NUL", b"[ab]{X}", 1, b"a\x00b ab", b"a\x00b X", 1),
            ("escaped brackets", b"[\\[x\\]]{\\{y\\}}", 1, b"[x] [X]", b"{y} {y}", 2),
            ("line breaks inside brackets", b"[\r\n]{\n}", 1, b"a\r\nb\r\n", b"a\nb\n", 2),
            ("digits and punctuation compare exactly", b"[1.]{one}", 1, b"1.1,1.",
             b"one1,one", 2),
            ("bytes next to A to Z do not fold", b"[@[`{]{-}", 1, b"@[`{ `{@[", b"- `{@[", 1),
        ]
        for name, pairs, pairs_found, source, dest, replacements in rows:
            with self.subTest(name):
                run = self.replace(pairs, source)
                self.assertRun(run, summary(pairs_found) + count(replacements), 0,
                               {"pairs": pairs, "source": source, "dest": dest})

    def test_long_search_string(self):
        search = bytes(range(1, 256)) * 2 + b"end"
        pairs = b"[" + search.replace(b"\\", b"\\\\").replace(b"]", b"\\]") + b"]{R}"
        source = b"<" + search + b">" + search.upper() + search[:-1]
        run = self.replace(pairs, source)
        self.assertEqual(run.stdout, summary(1) + count(2))
        self.assertEqual(run.files["dest"], b"<R>R" + search[:-1])

    def test_every_byte_value_passes_through(self):
        source = bytes(range(256)) * 64
        run = self.replace(b"[\\\\]{/}", source)
        self.assertEqual(run.files["dest"], source.replace(b"\\", b"/"))
        self.assertEqual(run.stdout, summary(1) + count(64))

    def test_large_source_across_buffer_sizes(self):
        source = (b"x" * 4093 + b"abc") * 700
        run = self.replace(b"[abc]{Z} [b]{q}", source)
        self.assertEqual(run.files["dest"], source.replace(b"abc", b"Z"))
        self.assertEqual(run.stdout, summary(2) + count(700))


class NothingToProcessTest(CliTestCase):

    def test_no_destination_is_created_or_touched(self):
        rows = [
            ("empty source", b"[a]{b}", b"", summary(1)),
            ("no pairs", b"nothing", b"abc", summary(0)),
            ("only empty search strings", b"[]{x}", b"abc", summary(1)),
        ]
        for name, pairs, source, expected in rows:
            for dest_before in [None, b"keep me"]:
                with self.subTest(name, dest=dest_before):
                    if (self.folder / "dest").exists():
                        (self.folder / "dest").unlink()
                    run = self.replace(pairs, source, dest_before=dest_before)
                    files = {"pairs": pairs, "source": source}
                    if dest_before is not None:
                        files["dest"] = dest_before
                    self.assertRun(run, expected, 1, files)


class FileErrorTest(CliTestCase):

    def test_a_missing_source_is_reported_after_the_summary(self):
        rows = [
            ("with pairs", b"[a]{b}", summary(1)),
            ("without pairs the open error still comes first", b"", summary(0)),
        ]
        for name, pairs, expected in rows:
            with self.subTest(name):
                self.write("pairs", pairs)
                run = self.run_tool("pairs", "no such source", "dest")
                self.assertRun(run, expected + open_error(b"no such source"), 1,
                               {"pairs": pairs})

    def test_a_directory_as_source_cannot_be_opened(self):
        self.write("pairs", b"[a]{b}")
        (self.folder / "dir").mkdir()
        run = self.run_tool("pairs", "dir", "dest")
        self.assertRun(run, summary(1) + open_error(b"dir"), 1, {"pairs": b"[a]{b}"})

    def test_a_destination_that_cannot_be_opened(self):
        rows = [
            ("a directory", "dir"),
            ("under a regular file", "source/dest"),
            ("in a missing folder", "missing/dest"),
        ]
        (self.folder / "dir").mkdir()
        for name, dest in rows:
            with self.subTest(name):
                self.write("pairs", b"[a]{b}")
                self.write("source", b"abc")
                run = self.run_tool("pairs", "source", dest)
                self.assertRun(run, summary(1) + open_error(dest.encode()), 1,
                               {"pairs": b"[a]{b}", "source": b"abc"})

    def test_a_full_device_as_destination_fails_the_run(self):
        self.write("pairs", b"[a]{b}")
        self.write("source", b"a" * 100000)
        run = self.run_tool("pairs", "source", "/dev/full")
        self.assertEqual(run.stdout, summary(1) + count(100000) + write_failure(b"/dev/full"))
        self.assertEqual(run.status, 255)


class PairFileAsAFileOfTheRunTest(CliTestCase):

    def test_the_pair_file_may_be_the_destination(self):
        self.write("pairs", b"[a]{b}")
        self.write("source", b"aaa")
        run = self.run_tool("pairs", "source", "pairs")
        self.assertRun(run, summary(1) + count(3), 0, {"pairs": b"bbb", "source": b"aaa"})

    def test_the_pair_file_may_be_the_source(self):
        self.write("pairs", b"[a]{b}")
        run = self.run_tool("pairs", "pairs", "dest")
        self.assertRun(run, summary(1) + count(1), 0,
                       {"pairs": b"[a]{b}", "dest": b"[b]{b}"})


if __name__ == "__main__":
    unittest.main()
