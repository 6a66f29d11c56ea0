"""The package as `cmake --install` lays it out: the component python alone, installed into a
folder of its own, imported from the interpreter's site-packages layout under that prefix."""

import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest

BUILD_DIR = os.environ.get("STRREP_BUILD_DIR", "")


class InstallTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not BUILD_DIR:
            raise unittest.SkipTest("STRREP_BUILD_DIR is not set")
        cls.prefix = pathlib.Path(tempfile.mkdtemp(prefix="strrep-python-install-"))
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(cls.prefix),
                        "--component", "python"], check=True, stdout=subprocess.DEVNULL,
                       timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_the_package_lies_in_site_packages(self):
        site = pathlib.Path(sysconfig.get_path("platlib", "posix_prefix",
                                               {"base": str(self.prefix),
                                                "platbase": str(self.prefix)}))
        self.assertEqual(site.name, "site-packages")
        names = {str(p.relative_to(self.prefix)) for p in self.prefix.rglob("*") if p.is_file()}
        package = str(site.relative_to(self.prefix) / "strrep")
        expected = {package + "/" + n for n in ("__init__.py", "__init__.pyi", "__main__.py",
                                                 "dask.py", "dask.pyi", "py.typed")}
        self.assertLessEqual(expected, names)
        modules = [n for n in names if n.startswith(package + "/_strrep.")
                   and n.endswith(".so")]
        self.assertEqual(len(modules), 1, names)
        metadata = [n for n in names if n.endswith(".dist-info/METADATA")]
        self.assertEqual(len(metadata), 1, names)
        self.assertIn("License: MIT\n", (self.prefix / metadata[0]).read_text())
        # The component is the package alone: the program and the library are others.
        self.assertEqual(len(names), len(expected) + 2, names)

        program = ("import strrep, sys; p = strrep.Pairs(b'[cat]{dog}'); "
                   "print(strrep.__file__); sys.stdout.write(p.replace('a cat'))")
        environment = dict(os.environ, PYTHONPATH=str(site))
        run = subprocess.run([sys.executable, "-c", program], env=environment, cwd=self.prefix,
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.stderr, "")
        self.assertEqual(run.stdout, "%s\na dog" % (site / "strrep" / "__init__.py"))


if __name__ == "__main__":
    unittest.main()
