#!/usr/bin/env python3
"""The build's constants (version, rendezvous base, update key, feed and download page) reach the
sources through the generated header BuildConfig.hpp alone: no compile command defines one, so
changing one recompiles only the files that include the header, and exactly the files that read a
constant include it.

Usage: build_config_test.py BUILD_FOLDER"""
import json
import os
import re
import sys
import unittest

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
NAMES = ["TOVI_VERSION", "TOVI_RENDEZVOUS_DEFAULT_BASE", "TOVI_UPDATE_PUBLIC_KEY", "TOVI_UPDATE_FEED_URL",
         "TOVI_DOWNLOAD_PAGE"]
USES = re.compile(r"\b(" + "|".join(NAMES) + r")\b")
INCLUDES = re.compile(r'^\s*#\s*include\s*"BuildConfig\.hpp"', re.M)
BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(REPO, "build", "test")


def code(path):
    """The file's text without its comment lines."""
    with open(path, encoding="utf-8", errors="replace") as file:
        return "\n".join(line for line in file.read().splitlines() if not line.lstrip().startswith("//"))


class BuildConfigTest(unittest.TestCase):
    def test_no_compile_command_defines_a_constant(self):
        with open(os.path.join(BUILD, "compile_commands.json")) as file:
            commands = json.load(file)
        self.assertTrue(any("ToviApp" in entry["file"] for entry in commands))
        for entry in commands:
            for name in NAMES:
                self.assertNotIn(f"-D{name}=", entry["command"], entry["file"])

    def test_the_generated_header_defines_every_constant(self):
        text = code(os.path.join(BUILD, "ToviApp", "generated", "BuildConfig.hpp"))
        for name in NAMES:
            self.assertRegex(text, rf'#define {name} "[^"]*"')

    def test_exactly_the_readers_include_the_header(self):
        for tree in ("ToviApp", "tests", "bench"):
            for folder, _, files in os.walk(os.path.join(REPO, tree)):
                for name in files:
                    if not name.endswith((".cpp", ".hpp")):
                        continue
                    path = os.path.join(folder, name)
                    text = code(path)
                    with self.subTest(os.path.relpath(path, REPO)):
                        self.assertEqual(bool(INCLUDES.search(text)), bool(USES.search(text)))


if __name__ == "__main__":
    unittest.main()
