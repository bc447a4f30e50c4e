#!/usr/bin/env python3
"""The test command's second run on a test folder of its own: a test that
passes, one that fails once and then passes, and one that always fails."""
import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "ctest_twice")


class SecondRun(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def run_tests(self, tests):
        """tests: name -> shell line. Returns the exit code, the output and
        the names the second-run list holds."""
        with open(os.path.join(self.dir, "CTestTestfile.cmake"), "w", encoding="utf-8") as f:
            for name, line in tests.items():
                f.write(f'add_test({name} "/bin/sh" "-c" "{line}")\n')
        done = subprocess.run([SCRIPT, "-j", "2"], cwd=self.dir, capture_output=True, text=True)
        with open(os.path.join(self.dir, "Testing", "Temporary", "PassedOnSecondRun.log"),
                  encoding="utf-8") as f:
            second = f.read().split()
        return done.returncode, done.stdout, second

    def test_a_flaky_test_passes_but_is_named_at_the_end(self):
        mark = os.path.join(self.dir, "ran_once")
        runs = os.path.join(self.dir, "steady_runs")
        code, out, second = self.run_tests({
            "steady": f"echo >>{runs}",
            "flaky": f"test -e {mark} || {{ touch {mark}; false; }}",
        })
        self.assertEqual(code, 0, out)
        self.assertEqual(second, ["flaky"])
        tail = out[out.rindex("passed only on a second run"):]
        self.assertIn("  flaky", tail)
        self.assertNotIn("steady", tail)
        # Only the failed test runs again.
        with open(runs, encoding="utf-8") as f:
            self.assertEqual(len(f.readlines()), 1)

    def test_a_test_failing_twice_fails_the_run(self):
        mark = os.path.join(self.dir, "ran_once")
        code, out, second = self.run_tests({
            "broken": "false",
            "flaky": f"test -e {mark} || {{ touch {mark}; false; }}",
        })
        self.assertNotEqual(code, 0)
        self.assertEqual(second, ["flaky"])
        self.assertIn("failed both times:\n  broken", out)

    def test_all_passing_runs_once_and_names_nothing(self):
        code, out, second = self.run_tests({"steady": "true", "also": "true"})
        self.assertEqual(code, 0, out)
        self.assertEqual(second, [])
        self.assertNotIn("run again", out)


if __name__ == "__main__":
    unittest.main()
