#!/usr/bin/env python3
"""The README's commands as a newcomer types them: the switches they use
are in the program's usage line, a virtual display is one of its own, a
build builds only what the command runs, a test command runs from where it
says, and each "(see X)" leads to a section X.

    readme_test.py README.md path/to/cindrath
"""
import re
import subprocess
import sys
import unittest

README = ""
PROGRAM = ""


def commands():
    """Every command the README shows: code spans and indented lines."""
    spans = re.findall(r"`([^`\n]+)`", README.replace("``", ""))
    indented = [line.strip() for line in README.splitlines() if line.startswith("    ")]
    return spans + indented


class ReadmeCommands(unittest.TestCase):
    def test_every_switch_a_run_command_uses_is_in_the_usage_line(self):
        usage = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True,
                               timeout=60).stdout
        used = set()
        for c in commands():
            m = re.search(r"(?:scripts/run|cindrath)((?: +[^ |&;]+)*)", c)
            if m:
                used.update(w for w in m.group(1).split() if re.fullmatch(r"-[a-z]+", w))
        self.assertIn("-notracker", used)
        missing = sorted(s for s in used if not re.search(r"\[" + s + r"[] ]", usage))
        self.assertEqual(missing, [], usage)

    def test_a_virtual_display_picks_a_free_server_number(self):
        runs = [c for c in commands() if "xvfb-run" in c]
        self.assertTrue(runs)
        for c in runs:
            self.assertRegex(c, r"xvfb-run( -[a-z] \S+)* -a\b", c)

    def test_a_build_command_builds_only_what_it_runs(self):
        for c in commands():
            if "cmake --build" in c:
                self.assertIn("--target", c, c)

    def test_ctest_runs_only_from_the_folder_it_names(self):
        for c in commands():
            if re.match(r"ctest\b", c):
                self.fail(f"`{c}` says no folder: give it as `cd build/... && {c}`")

    def test_every_see_leads_to_a_section(self):
        sections = set(re.findall(r"^## (.+)$", README, re.M))
        for name in re.findall(r"\(see ([A-Z][A-Za-z ]*)\)", README):
            self.assertIn(name, sections)


if __name__ == "__main__":
    README = open(sys.argv[1], encoding="utf-8").read()
    PROGRAM = sys.argv[2]
    unittest.main(argv=sys.argv[:1])
