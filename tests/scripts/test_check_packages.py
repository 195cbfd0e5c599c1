"""scripts/check-packages catches a package left out of the bootstrap's list.

Run with the configured build folder as the first argument."""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(TOP, "scripts", "check-packages")
BUILD = None


def load_check():
    loader = importlib.machinery.SourceFileLoader("check_packages", CHECK)
    spec = importlib.util.spec_from_loader("check_packages", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


class CheckPackages(unittest.TestCase):
    def run_check(self, packages):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write("\n".join(packages) + "\n")
        try:
            return subprocess.run([sys.executable, CHECK, "--packages", f.name, "--build", BUILD],
                                  capture_output=True, text=True)
        finally:
            os.unlink(f.name)

    def test_a_package_left_out_is_named_with_what_uses_it(self):
        listed = load_check().read_package_list(os.path.join(TOP, "scripts", "bootstrap"))
        cases = [
            # (label, package left out, words the failure must name)
            ("pkg-config module", "libayatana-appindicator3-dev",
             ["ayatana-appindicator3-0.1", "libayatana-appindicator3-dev"]),
            ("program a test starts", "poppler-utils", ["pdftotext", "poppler-utils"]),
            ("python module of the local cloud", "python3-aiohttp", ["aiohttp", "python3-aiohttp"]),
        ]
        for label, left_out, words in cases:
            with self.subTest(label):
                self.assertIn(left_out, listed)
                proc = self.run_check([p for p in listed if p != left_out])
                self.assertEqual(proc.returncode, 1, proc.stdout + proc.stderr)
                for word in words:
                    self.assertIn(word, proc.stdout)

    def test_the_full_list_passes(self):
        listed = load_check().read_package_list(os.path.join(TOP, "scripts", "bootstrap"))
        proc = self.run_check(listed)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)

    def test_dependencies_follow_alternatives_and_virtual_packages(self):
        check = load_check()
        installed = {
            "root": {"Depends": "a (>= 1) | b, virt, c:any"},
            "a": {},  # "b" is not installed: the alternative "a" counts
            "provider": {"Provides": "virt (= 2)"},
            "c": {"Pre-Depends": "d"},
            "d": {},
            "unrelated": {},
        }
        self.assertEqual(check.provided_closure(["root"], installed), {"root", "a", "provider", "c", "d"})


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    unittest.main()
