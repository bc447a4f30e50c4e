#!/usr/bin/env python3
"""The folder-order check on a small tree of its own: three folders in the
order low, mid, high."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "gamesrc_order")
ORDER = "# Order\n\n1. `low` — bottom.\n2. `mid` — middle.\n3. `high` — top.\n"


class OrderCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        for d in ("docs", "scripts", "gamesrc/low", "gamesrc/mid", "gamesrc/high"):
            os.makedirs(os.path.join(self.root, d))
        self.write("docs/gamesrc-order.md", ORDER)
        self.write("gamesrc/low/low.h", "#pragma once\n")
        self.write("gamesrc/high/high.h", '#include "gamesrc/mid/mid.h"\n')
        self.write("gamesrc/mid/mid.h", '#include "gamesrc/low/low.h"\n')

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, rel, text):
        with open(os.path.join(self.root, rel), "w", encoding="utf-8") as f:
            f.write(text)

    def read(self, rel):
        with open(os.path.join(self.root, rel), encoding="utf-8") as f:
            return f.read()

    def run_script(self, *args):
        done = subprocess.run([sys.executable, SCRIPT, "--root", self.root, *args],
                              capture_output=True, text=True)
        return done.returncode, done.stdout

    def assert_fault(self, message):
        code, out = self.run_script()
        self.assertEqual(code, 1)
        self.assertIn(message, out)

    def test_downward_includes_pass(self):
        self.assertEqual(self.run_script(), (0, ""))

    def test_upward_include_fails_unless_listed(self):
        self.write("gamesrc/low/low.cpp", '#include "gamesrc/low/low.h"\n'
                   '  #  include "gamesrc/high/high.h"\n')
        self.assert_fault("gamesrc/low/low.cpp: includes gamesrc/high/high.h")
        self.write("scripts/gamesrc_order.kept",
                   "# kept\ngamesrc/low/low.cpp -> gamesrc/high/high.h\n")
        self.assertEqual(self.run_script(), (0, ""))

    def test_list_lines_that_no_longer_hold_fail(self):
        cases = [
            ("gamesrc/mid/mid.h -> gamesrc/low/low.h\n", "no longer an upward include"),
            ("gamesrc/low/gone.cpp -> gamesrc/high/high.h\n", "no longer an upward include"),
            ("gamesrc/low/low.h gamesrc/high/high.h\n", "not \"file -> header\""),
        ]
        for line, message in cases:
            with self.subTest(line=line):
                self.write("scripts/gamesrc_order.kept", line)
                self.assert_fault(message)

    def test_order_must_name_every_folder_once(self):
        cases = [
            (ORDER.replace("3. `high` — top.\n", ""), "gamesrc/high has no place"),
            (ORDER + "4. `side` — stray.\n", "`side` is no folder"),
            (ORDER + "4. `low` — again.\n", "`low` is placed twice"),
        ]
        for order, message in cases:
            with self.subTest(message=message):
                self.write("docs/gamesrc-order.md", order)
                self.assert_fault(message)

    def test_another_layer_is_checked_against_its_own_order(self):
        os.makedirs(os.path.join(self.root, "ysdk/low"))
        os.makedirs(os.path.join(self.root, "ysdk/high"))
        self.write("docs/ysdk-order.md", "1. `low` — bottom.\n2. `high` — top.\n")
        self.write("ysdk/high/high.h", '#include "ysdk/low/low.h"\n')
        self.write("ysdk/low/low.h", '#include "gamesrc/high/high.h"\n')
        self.assertEqual(self.run_script("--layer", "ysdk"), (0, ""))
        self.write("ysdk/low/low.cpp", '#include "ysdk/high/high.h"\n')
        code, out = self.run_script("--layer", "ysdk")
        self.assertEqual(code, 1)
        self.assertIn("ysdk/low/low.cpp: includes ysdk/high/high.h, which is higher in "
                      "docs/ysdk-order.md", out)
        self.assertEqual(self.run_script(), (0, ""))

    def test_prune_drops_only_lines_that_no_longer_hold(self):
        self.write("gamesrc/low/low.cpp", '#include "gamesrc/mid/mid.h"\n')
        self.write("scripts/gamesrc_order.kept",
                   "# kept\ngamesrc/low/low.cpp -> gamesrc/mid/mid.h\n"
                   "gamesrc/low/low.cpp -> gamesrc/high/high.h\n")
        self.assertEqual(self.run_script("--prune")[0], 0)
        self.assertEqual(self.read("scripts/gamesrc_order.kept"),
                         "# kept\ngamesrc/low/low.cpp -> gamesrc/mid/mid.h\n")
        self.assertEqual(self.run_script(), (0, ""))

    def test_figures_count_pairs_and_upward_includes(self):
        self.write("gamesrc/low/low.cpp", '#include "gamesrc/mid/mid.h"\n'
                   '#include "gamesrc/low/low.h"\n')
        code, out = self.run_script("--figures")
        self.assertEqual(code, 0)
        self.assertEqual(out, "cross-folder includes: 3\n"
                         "folder pairs that include each other: 1\n"
                         "upward includes: 1\n")

    def test_figures_count_hooks_declared_and_filled_inside_gamesrc(self):
        os.makedirs(os.path.join(self.root, "gamesrc/zq"))
        self.write("gamesrc/zq/zq_seams.cpp",
                   "namespace calls {\nusing T = low_hooks;\nconstexpr member m[] = "
                   "{M(a), M(b), M(c)};\n} // namespace calls\n"
                   "namespace below {\nusing T = os_hooks;\nconstexpr member m[] = "
                   "{M(a)};\n} // namespace below\n"
                   '{"low_hook", calls::m, &low_hook},\n{"os_hook", below::m, &os_hook},\n')
        self.write("docs/gamesrc-order.md", ORDER + "4. `zq` — program.\n")
        self.write("gamesrc/low/low.h", "extern low_hooks low_hook;\n")
        self.write("gamesrc/high/high.cpp",
                   "void high_install() {\n    HOOK(low_hook, a, high_a);\n"
                   "    HOOK(low_hook, b, high_b);\n    HOOK(os_hook, a, high_os);\n}\n")
        self.write("gamesrc/mid/mid.cpp",
                   "void f() {\n    if (low_hook.a) low_hook.a();\n    low_hook.b();\n"
                   "    if (low_hook.c) low_hook.c();\n}\n")
        out = self.run_script("--figures")[1]
        self.assertIn("hook members declared and filled inside gamesrc/: 2 in 1 tables, "
                      "null tests: 1\n  low_hook: 2 members, 1 null tests\n", out)
        self.assertIn("gamesrc/zq/zq_seams.cpp: 10 lines", out)


if __name__ == "__main__":
    unittest.main()
