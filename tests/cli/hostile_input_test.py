"""Hostile inputs: huge pair tables, every byte value and odd file names.

The source beyond 4 GiB has a module of its own, huge_source_test.py.
"""

import os
import random
import unittest

from harness import CliTestCase, count, open_error, summary
from replace_random_test import parse_pairs, replace


def bracket(text):
    """A bracket's text with the bytes that the pair file gives a meaning escaped."""
    out = bytearray()
    for c in text:
        if c in b"\\]}":
            out.append(0x5C)
        out.append(c)
    return bytes(out)


class HugeTableTest(CliTestCase):

    def test_a_hundred_thousand_pairs(self):
        rng = random.Random(7)
        letters = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
        tokens = {}
        while len(tokens) < 100000:
            token = bytes(rng.choice(letters) for _ in range(rng.randint(5, 9)))
            tokens.setdefault(token.lower(), (token, b"<%d>" % len(tokens)))
        pairs = list(tokens.values())
        # Case-equal duplicates go after their originals and never win.
        extra = [(search.upper(), b"never") for search, _ in pairs[:50]]
        pair_file = b"\n".join(b"[" + s + b"]{" + r + b"}" for s, r in pairs + extra)
        chosen = [rng.choice(pairs)[0] for _ in range(3000)]
        source = b" ".join(c.swapcase() if i % 2 else c for i, c in enumerate(chosen))
        by_folded = {s.lower(): r for s, r in pairs}
        out, replacements, position = bytearray(), 0, 0
        while position < len(source):
            for length in range(9, 4, -1):
                hit = by_folded.get(source[position:position + length].lower())
                if hit is not None:
                    out += hit
                    position += length
                    replacements += 1
                    break
            else:
                out.append(source[position])
                position += 1
        run = self.replace(pair_file, source)
        self.assertEqual(run.stdout, summary(100050) + count(replacements))
        self.assertEqual(run.status, 0)
        self.assertEqual(run.files["dest"], bytes(out))


class EveryByteTest(CliTestCase):

    def test_every_byte_value_in_searches_replacements_and_source(self):
        rng = random.Random(11)
        all_bytes = bytes(range(256))
        pairs = []
        for start in range(0, 256, 16):
            search = bytes(rng.choice(all_bytes[1:]) for _ in range(rng.randint(1, 3)))
            pairs.append((search, all_bytes[start:start + 16]))
        pairs.append((all_bytes[1:], b"ALL"))
        pair_file = b"".join(b"[" + bracket(s) + b"]{" + bracket(r) + b"}\n" for s, r in pairs)
        source = all_bytes * 8 + bytes(rng.choice(all_bytes) for _ in range(20000))
        parsed, unmatched_search, unmatched_replace = parse_pairs(pair_file)
        # The NUL bytes of the replacements are dropped by the pair file format.
        self.assertEqual(parsed, [(s, r.replace(b"\0", b"")) for s, r in pairs])
        dest, replacements = replace(parsed, source)
        run = self.replace(pair_file, source)
        self.assertRun(run, summary(len(pairs)) + count(replacements), 0,
                       {"pairs": pair_file, "source": source, "dest": dest})


class FileNameTest(CliTestCase):

    def test_names_with_spaces_dashes_and_other_bytes(self):
        rows = [
            ("spaces", b"my pairs", b"the source", b"the dest"),
            ("leading dashes", b"--pairs", b"-", b"-d"),
            ("bytes that are not UTF-8", b"p\xff\xfe", b"s\x80", b"d\xc3("),
            ("control bytes", b"p\x1b[31m", b"s\t", b"d\r"),
        ]
        for name, pairs, source, dest in rows:
            with self.subTest(name):
                self.write(os.fsdecode(pairs), b"[a]{b}")
                self.write(os.fsdecode(source), b"aXa")
                run = self.run_tool(pairs, source, dest)
                self.assertEqual(run.stdout, summary(1) + count(2))
                self.assertEqual(run.status, 0)
                self.assertEqual((self.folder / os.fsdecode(dest)).read_bytes(), b"bXb")
                missing = pairs + b".missing"
                run = self.run_tool(missing, source, dest)
                self.assertEqual(run.stdout, open_error(missing))


if __name__ == "__main__":
    unittest.main()
