"""The start-up self-check: an intact executable runs, stripped or not and however it is
started; one with a byte of its code or data changed refuses to."""

import gzip
import os
import pathlib
import shutil
import subprocess
import unittest

from elf_sections import interpreter, sections
from harness import BINARY, CliTestCase, fatal_error, usage

ALTERED = fatal_error(b"executable file has been altered")
# The marker of the stamp field (src/driver/self_check.cc).
STAMP_MARKER = bytes([0x8f, 0x3a, 0xd1, 0x5e, 0x27, 0xc4, 0x9b, 0x60, 0xe2, 0x1d, 0x74, 0xb8,
                      0x0c, 0xf5, 0x46, 0xa9])


def altered_offsets(image):
    """(name, offset) of a byte in each of .text, .rodata and .data; the byte of .data is
    not one of the stamp field's."""
    found = sections(image)
    text_start, text_size = found[".text"]
    data_start, data_size = found[".data"]
    field = image.index(STAMP_MARKER)
    data = next(offset for offset in range(data_start, data_start + data_size)
                if not field <= offset < field + 24)
    return [
        ("a byte of the program's code", text_start + text_size // 2),
        ("a byte of the program's text", image.index(b"considered a comment") + 3),
        ("a byte of the program's data", data),
    ]


class SelfCheckTest(CliTestCase):

    def copy_binary(self, name="strrep"):
        path = self.folder / name
        shutil.copy2(BINARY, path)
        return path

    def run_copy(self, path, loader=None):
        argv = [str(path)] if loader is None else [loader, str(path)]
        result = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                start_new_session=True, timeout=60)
        return result.stdout, result.returncode

    def altered_copy(self, name, offset, source=BINARY):
        path = self.copy_binary(name.replace(" ", "-").replace("'", ""))
        image = bytearray(pathlib.Path(source).read_bytes())
        image[offset] ^= 0x20
        path.write_bytes(bytes(image))
        return path

    def test_an_intact_copy_runs(self):
        path = self.copy_binary()
        self.assertEqual(self.run_copy(path), (usage(str(path).encode()), 1))

    def test_one_changed_byte_of_code_or_data_is_reported(self):
        image = pathlib.Path(BINARY).read_bytes()
        for name, offset in altered_offsets(image):
            with self.subTest(name):
                path = self.altered_copy(name, offset)
                self.assertEqual(self.run_copy(path), (ALTERED, 1))

    def test_what_a_strip_removes_is_not_checked(self):
        # name, command with @IN@ and @OUT@
        rows = [
            ("strip", ["strip", "-o", "@OUT@", "@IN@"]),
            ("strip of the debug sections", ["strip", "--strip-debug", "-o", "@OUT@",
                                             "@IN@"]),
            ("objcopy of the unneeded symbols", ["objcopy", "--strip-unneeded", "@IN@",
                                                 "@OUT@"]),
            ("strip of everything a distribution drops",
             ["strip", "--remove-section=.comment", "--remove-section=.note",
              "--strip-unneeded", "-o", "@OUT@", "@IN@"]),
        ]
        for name, command in rows:
            with self.subTest(name):
                if shutil.which(command[0]) is None:
                    self.skipTest(command[0] + " is not installed")
                out = self.folder / name.replace(" ", "-")
                subprocess.run([str(out) if a == "@OUT@" else BINARY if a == "@IN@" else a
                                for a in command], check=True)
                self.assertLess(os.path.getsize(out), os.path.getsize(BINARY))
                self.assertEqual(self.run_copy(out), (usage(str(out).encode()), 1))

    def test_started_by_another_name_it_checks_its_own_file(self):
        # From the PATH, or under a name of the caller's choice, argv[0] names no
        # file, or another one: an intact copy stands in the folder it runs in.
        image = pathlib.Path(BINARY).read_bytes()
        name, offset = altered_offsets(image)[0]
        bin_dir = self.folder / "bin"
        bin_dir.mkdir()
        altered = self.altered_copy(name, offset)
        shutil.move(altered, bin_dir / "strrep")
        self.copy_binary("strrep")
        env = dict(os.environ, PATH=str(bin_dir) + os.pathsep + os.environ["PATH"])
        for argv, executable in ((["strrep"], None),
                                 ([str(self.folder / "strrep")], bin_dir / "strrep")):
            with self.subTest(argv[0]):
                result = subprocess.run(argv, executable=executable, cwd=self.folder,
                                        env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, start_new_session=True,
                                        timeout=60)
                self.assertEqual((result.stdout, result.returncode), (ALTERED, 1))

    def test_a_stripped_copy_with_a_changed_byte_is_reported(self):
        if shutil.which("strip") is None:
            self.skipTest("strip is not installed")
        stripped = self.folder / "stripped"
        subprocess.run(["strip", "-o", str(stripped), BINARY], check=True)
        image = stripped.read_bytes()
        for name, offset in altered_offsets(image):
            with self.subTest(name):
                path = self.altered_copy("stripped " + name, offset, source=stripped)
                self.assertEqual(self.run_copy(path), (ALTERED, 1))

    def test_started_through_the_dynamic_loader_it_checks_its_own_file(self):
        image = pathlib.Path(BINARY).read_bytes()
        loader = interpreter(image)
        if loader is None or not os.path.exists(loader):
            self.skipTest("no dynamic loader to start it with")
        path = self.copy_binary()
        self.assertEqual(self.run_copy(path, loader), (usage(str(path).encode()), 1))
        name, offset = altered_offsets(image)[1]
        altered = self.altered_copy(name, offset)
        self.assertEqual(self.run_copy(altered, loader), (ALTERED, 1))

    def install(self, *extra):
        build = os.environ.get("STRREP_BUILD_DIR")
        if not build:
            self.skipTest("STRREP_BUILD_DIR is not set")
        prefix = self.folder / ("prefix" + "".join(extra))
        subprocess.run(["cmake", "--install", build, "--prefix", str(prefix), *extra],
                       check=True, stdout=subprocess.DEVNULL)
        return prefix

    def test_the_installed_executable_is_stamped_and_documented(self):
        prefix = self.install()
        installed = prefix / "bin" / "strrep"
        self.assertEqual(self.run_copy(installed), (usage(str(installed).encode()), 1))
        manual = prefix / "share" / "man" / "man1" / "strrep.1.gz"
        self.assertIn(b".SH EXIT STATUS", gzip.decompress(manual.read_bytes()))
        self.assertTrue((prefix / "share" / "doc" / "strrep" / "copyright").is_file())

    def test_the_stripped_installed_executable_runs(self):
        prefix = self.install("--strip")
        installed = prefix / "bin" / "strrep"
        self.assertLess(os.path.getsize(installed), os.path.getsize(BINARY))
        self.assertEqual(self.run_copy(installed), (usage(str(installed).encode()), 1))


if __name__ == "__main__":
    unittest.main()
