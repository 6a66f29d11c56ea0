"""The program runs on any x86-64 processor: the instructions of SSSE3 and AVX2 stand
only in the kernels built for them, which the program calls after asking the processor.
A copy of any other function built with those instructions, picked by the linker for
every caller, would stop the program on an older processor."""

import platform
import re
import shutil
import subprocess
import unittest

from harness import BINARY, SANITIZED

# Functions whose names say the instruction set they were built for.
KERNEL = re.compile(r"(Avx2|Ssse3)Vectors")
# AVX instructions are VEX-encoded, with mnemonics beginning with v; pshufb is SSSE3's.
LATER_SET = re.compile(r"^\s*[0-9a-f]+:\s+(v[a-z0-9]+|pshufb)\b")


@unittest.skipUnless(platform.machine() in ("x86_64", "AMD64"), "x86-64 only")
@unittest.skipUnless(shutil.which("objdump"), "objdump is missing")
@unittest.skipIf(SANITIZED, "the sanitizers' own code is not the program's")
class InstructionSetTest(unittest.TestCase):
    def test_later_instructions_only_in_their_kernels(self):
        listing = subprocess.run(["objdump", "-d", "--no-show-raw-insn", "-C", BINARY],
                                 check=True, capture_output=True, text=True).stdout
        function = None
        outside = set()
        kernels = set()
        for line in listing.splitlines():
            header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
            if header:
                function = header.group(1)
            elif function and LATER_SET.match(line):
                (kernels if KERNEL.search(function) else outside).add(function)
        self.assertEqual(sorted(outside), [])
        # The check sees the kernels themselves, so it looks where it should.
        self.assertNotEqual(kernels, set())


if __name__ == "__main__":
    unittest.main()
