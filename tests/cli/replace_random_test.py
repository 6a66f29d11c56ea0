"""The tool against a deliberately simple model of the pair file and the replacement rule,
over many small random pair files and sources."""

import random
import unittest

from harness import CliTestCase, count, summary

BRACKET_BYTES = b"aAbB[]{}\\\x00\r\n\xff"
SOURCE_BYTES = b"aAbB[]{}\\\x00\r\n\xff"


def parse_pairs(data):
    """Pairs in file order and the unmatched counts of a pair file."""
    pairs, unmatched_search, unmatched_replace = [], 0, 0
    expect_search, in_bracket, escaped = True, False, False
    text, pending = bytearray(), None
    for c in data:
        if c == 0x5C and in_bracket and not escaped:
            escaped = True
        elif c == 0x5B and not in_bracket:
            if not expect_search:
                unmatched_search += 1
            expect_search, in_bracket = True, True
        elif c == 0x7B and not in_bracket:
            if expect_search:
                unmatched_replace += 1
            else:
                in_bracket = True
        elif c == 0x5D and in_bracket and expect_search and not escaped:
            pending, text = bytes(text), bytearray()
            in_bracket, expect_search = False, False
        elif c == 0x7D and in_bracket and not expect_search and not escaped:
            pairs.append((pending, bytes(text)))
            text = bytearray()
            in_bracket, expect_search = False, True
        elif in_bracket:
            if c != 0:
                text.append(c)
            escaped = False
    if not expect_search:
        unmatched_search += 1
    return pairs, unmatched_search, unmatched_replace


def fold(data):
    return bytes(c + 32 if 0x41 <= c <= 0x5A else c for c in data)


def replace(pairs, source):
    """At each position the longest matching search string, the first of equal ones."""
    folded = fold(source)
    out, position, replacements = bytearray(), 0, 0
    while position < len(source):
        best = None
        for search, replacement in pairs:
            if search and folded.startswith(fold(search), position):
                if best is None or len(search) > len(best[0]):
                    best = (search, replacement)
        if best:
            out += best[1]
            position += len(best[0])
            replacements += 1
        else:
            out.append(source[position])
            position += 1
    return bytes(out), replacements


def random_pair_file(rng):
    parts = []
    for _ in range(rng.randint(0, 5)):
        search = bytes(rng.choice(BRACKET_BYTES) for _ in range(rng.randint(0, 4)))
        replacement = bytes(rng.choice(BRACKET_BYTES) for _ in range(rng.randint(0, 3)))
        noise = bytes(rng.choice(b" x]}\\\n") for _ in range(rng.randint(0, 2)))
        parts.append(b"[" + search + b"]" + noise + b"{" + replacement + b"}" + noise)
    if rng.random() < 0.2:
        parts.append(bytes(rng.choice(BRACKET_BYTES) for _ in range(rng.randint(1, 6))))
    return b"".join(parts)


class RandomReplaceTest(CliTestCase):

    def test_tool_agrees_with_the_model(self):
        rng = random.Random(20261222)
        for case in range(400):
            pair_file = random_pair_file(rng)
            source = bytes(rng.choice(SOURCE_BYTES) for _ in range(rng.randint(0, 40)))
            pairs, unmatched_search, unmatched_replace = parse_pairs(pair_file)
            expected = summary(len(pairs), unmatched_search, unmatched_replace)
            files = {"pairs": pair_file, "source": source}
            longest = max((len(search) for search, _ in pairs), default=0)
            if source and longest > 0:
                dest, replacements = replace(pairs, source)
                expected += count(replacements)
                files["dest"] = dest
                status = 0
            else:
                status = 1
            with self.subTest(case=case, pair_file=pair_file, source=source):
                dest = self.folder / "dest"
                if dest.exists():
                    dest.unlink()
                run = self.replace(pair_file, source)
                self.assertRun(run, expected, status, files)


if __name__ == "__main__":
    unittest.main()
