"""The library as its users take it: installed by `cmake --install` into a folder of its own,
then the README's example built against the installed tree, once through find_package(strrep)
and once through pkg-config, and run."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = os.environ.get("STRREP_BUILD_DIR", "")
README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
OUTPUT = b"a dog in a group\n2 replacements\none dog\n"

CONSUMER_CMAKE = """cmake_minimum_required(VERSION 3.16)
project(consumer LANGUAGES CXX)
find_package(strrep REQUIRED)
add_executable(consumer main.cc)
target_link_libraries(consumer PRIVATE strrep::strrep)
"""


def readme_example():
    marker = "<!-- the example of tests/install/consumer_test.py -->"
    block = re.search(re.escape(marker) + r"\s*```cpp\n(.*?)```", README.read_text(), re.S)
    if block is None:
        raise LookupError("the README has no example marked for the consumer test")
    return block.group(1)


class ConsumerTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not BUILD_DIR:
            raise unittest.SkipTest("STRREP_BUILD_DIR is not set")
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix="strrep-install-"))
        cls.prefix = cls.folder / "prefix"
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(cls.prefix)],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
        cls.source = cls.folder / "consumer"
        cls.source.mkdir()
        (cls.source / "main.cc").write_text(readme_example())
        (cls.source / "CMakeLists.txt").write_text(CONSUMER_CMAKE)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_installed_tree_holds_the_library(self):
        libdirs = [p for p in self.prefix.iterdir() if p.name.startswith("lib")]
        names = {p.name for d in libdirs for p in d.rglob("*")}
        self.assertIn("strrep.h", {p.name for p in (self.prefix / "include").rglob("*")})
        self.assertTrue({"libstrrep.a", "libstrrep.so"} & names, names)
        self.assertIn("strrepConfig.cmake", names)
        self.assertIn("strrep.pc", names)

    def test_find_package(self):
        build = self.folder / "with-cmake"
        subprocess.run(["cmake", "-S", str(self.source), "-B", str(build),
                        "-DCMAKE_PREFIX_PATH=" + str(self.prefix)],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
        subprocess.run(["cmake", "--build", str(build)], check=True, stdout=subprocess.DEVNULL,
                       timeout=300)
        run = subprocess.run([str(build / "consumer")], capture_output=True, timeout=60)
        self.assertEqual((run.stdout, run.returncode), (OUTPUT, 0))

    def test_pkg_config(self):
        if shutil.which("pkg-config") is None:
            self.skipTest("pkg-config is not installed")
        pc_dirs = [str(p.parent) for p in self.prefix.rglob("strrep.pc")]
        environment = dict(os.environ, PKG_CONFIG_PATH=":".join(pc_dirs))
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "strrep"],
                               env=environment, capture_output=True, text=True, check=True)
        program = self.folder / "with-pkg-config"
        compiler = os.environ.get("CXX") or shutil.which("c++") or "g++"
        subprocess.run([compiler, "-std=c++17", str(self.source / "main.cc"), "-o",
                        str(program)] + flags.stdout.split(), check=True, timeout=300)
        libdirs = [p for p in flags.stdout.split() if p.startswith("-L")]
        environment = dict(os.environ, LD_LIBRARY_PATH=":".join(d[2:] for d in libdirs))
        run = subprocess.run([str(program)], capture_output=True, env=environment, timeout=60)
        self.assertEqual((run.stdout, run.returncode), (OUTPUT, 0))


if __name__ == "__main__":
    unittest.main()
