"""The command line: argument counts, the quiet code, the usage text and open errors."""

import unittest

from harness import CliTestCase, count, open_error, summary, usage


class UsageTest(CliTestCase):

    def test_fewer_than_three_file_names_give_the_usage_text(self):
        rows = [
            ("no arguments", []),
            ("one file name", ["pairs"]),
            ("two file names", ["pairs", "source"]),
            ("the quiet code as the only argument is a file name", ["-24031"]),
            ("three arguments, the last the quiet code", ["pairs", "-24031"]),
        ]
        for name, args in rows:
            with self.subTest(name):
                run = self.run_tool(*args, argv0="./some dir/strrep")
                self.assertRun(run, usage(b"./some dir/strrep"), 1, {})

    def test_argument_zero_is_shown_as_given(self):
        for argv0 in [b"strrep", b"/usr/local/bin/strrep", b"x\xff\x01y"]:
            with self.subTest(argv0):
                run = self.run_tool(argv0=argv0)
                self.assertEqual(run.stdout, usage(argv0))
                self.assertEqual(run.status, 1)


class ArgumentTest(CliTestCase):

    def test_the_fourth_argument_changes_nothing_but_the_banner(self):
        # Without a terminal the banner draws nothing, so every fourth argument, the quiet
        # code, its near misses and extra arguments give the same output and files.
        rows = [
            ("three file names", []),
            ("quiet code", ["-24031"]),
            ("prefix of the quiet code", ["-2403"]),
            ("code with a character added", ["-240310"]),
            ("empty string", [""]),
            ("five arguments", ["-24031", "more", "-x"]),
            ("fifth argument alone", ["nope", "-24031"]),
        ]
        for name, extra in rows:
            with self.subTest(name):
                run = self.replace(b"[cat]{dog}", b"The Cat sat.", *extra)
                self.assertRun(run, summary(1) + count(1), 0,
                               {"pairs": b"[cat]{dog}", "source": b"The Cat sat.",
                                "dest": b"The dog sat."})

    def test_file_names_may_begin_with_a_dash_or_a_slash(self):
        self.write("-p", b"[a]{b}")
        self.write("-s", b"aaa")
        run = self.run_tool("-p", "-s", "-d")
        self.assertRun(run, summary(1) + count(3), 0,
                       {"-p": b"[a]{b}", "-s": b"aaa", "-d": b"bbb"})
        # Absolute names begin with a slash.
        run = self.run_tool(str(self.folder / "-p"), str(self.folder / "-s"),
                            str(self.folder / "-e"))
        self.assertEqual(run.status, 0)
        self.assertEqual(run.files["-e"], b"bbb")


class OpenErrorTest(CliTestCase):

    def test_a_missing_pair_file_is_reported_and_nothing_is_touched(self):
        self.write("source", b"abc")
        self.write("dest", b"keep")
        run = self.run_tool("missing pairs", "source", "dest")
        self.assertRun(run, open_error(b"missing pairs"), 1,
                       {"source": b"abc", "dest": b"keep"})

    def test_a_directory_as_pair_file_cannot_be_opened(self):
        (self.folder / "dir").mkdir()
        self.write("source", b"abc")
        run = self.run_tool("dir", "source", "dest")
        self.assertRun(run, open_error(b"dir"), 1, {"source": b"abc"})

    def test_an_unreadable_pair_file_cannot_be_opened(self):
        import os
        if os.geteuid() == 0:
            self.skipTest("root reads every file")
        path = self.write("pairs", b"[a]{b}")
        path.chmod(0)
        run = self.run_tool("pairs", "source", "dest")
        self.assertEqual(run.stdout, open_error(b"pairs"))
        self.assertEqual(run.status, 1)


if __name__ == "__main__":
    unittest.main()
