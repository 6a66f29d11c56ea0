"""The pair phase seen from the command line: the summary and the pair file's limits."""

import unittest

from harness import CliTestCase, count, fatal_error, summary

TOO_LONG = fatal_error(b"pair file string longer than 1023 bytes")


class PairSummaryTest(CliTestCase):

    def test_summary_bytes(self):
        # The source has no match, so every run that gets past the pair phase copies it.
        rows = [
            ("two pairs", b"[a]{1} [b]{2}", summary(2)),
            ("commentary around a pair", b"Replace [cat] by {dog} please", summary(1)),
            ("abandoned search string", b"[a][b]{z}", summary(1, 1)),
            ("replacement before a pair", b"{x}[a]{b}", summary(1, 0, 1)),
            ("many unmatched", b"{a}{b}{c}[d][e]{f}[g]", summary(1, 2, 3)),
        ]
        for name, pairs, expected in rows:
            with self.subTest(name):
                run = self.replace(pairs, b"qqq")
                self.assertEqual(run.stdout, expected + count(0))
                self.assertEqual(run.status, 0)

    def test_no_pairs_stops_after_the_summary(self):
        rows = [
            ("empty pair file", b"", summary(0)),
            ("commentary only", b"no brackets here ] } \\", summary(0)),
            ("unfinished search bracket", b"[abc", summary(0)),
            ("only empty search strings", b"[]{x}[]{}", summary(2)),
            ("search string without replacement", b"[a]{b", summary(0, 1)),
            ("search bracket inside a stray replacement", b"{x[y]z}", summary(0, 1, 1)),
        ]
        for name, pairs, expected in rows:
            with self.subTest(name):
                run = self.replace(pairs, b"abc", dest_before=b"old")
                self.assertRun(run, expected, 1,
                               {"pairs": pairs, "source": b"abc", "dest": b"old"})


class BracketLimitTest(CliTestCase):

    def test_a_bracket_of_1023_bytes_is_read_whole(self):
        rows = [
            ("search", b"[" + b"x" * 1023 + b"]{y}", b"x" * 1023, b"y"),
            ("replacement", b"[y]{" + b"x" * 1023 + b"}", b"y", b"x" * 1023),
            ("escaped bytes", b"[" + b"\\]" * 1023 + b"]{y}", b"]" * 1023, b"y"),
            ("with NUL bytes dropped", b"[" + b"\0x" * 1023 + b"]{y}", b"x" * 1023, b"y"),
        ]
        for name, pairs, source, dest in rows:
            with self.subTest(name):
                run = self.replace(pairs, source)
                self.assertRun(run, summary(1) + count(1), 0,
                               {"pairs": pairs, "source": source, "dest": dest})

    def test_a_bracket_of_1024_bytes_ends_the_run(self):
        rows = [
            ("search", b"[" + b"x" * 1024 + b"]{y}"),
            ("replacement", b"[y]{" + b"x" * 1024 + b"}"),
            ("unfinished search", b"[" + b"x" * 1024),
            ("unfinished replacement", b"[y]{" + b"x" * 2000),
            ("escaped bytes", b"[" + b"\\\\" * 1024 + b"]{y}"),
        ]
        for name, pairs in rows:
            with self.subTest(name):
                run = self.replace(pairs, b"xy", dest_before=b"old")
                self.assertRun(run, TOO_LONG, 1,
                               {"pairs": pairs, "source": b"xy", "dest": b"old"})

    def test_a_long_stray_replacement_is_commentary(self):
        pairs = b"{" + b"x" * 5000 + b"}[a]{b}"
        run = self.replace(pairs, b"a")
        self.assertEqual(run.stdout, summary(1, 0, 1) + count(1))


if __name__ == "__main__":
    unittest.main()
