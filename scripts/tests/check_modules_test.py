#!/usr/bin/env python3
"""Tests of scripts/check-modules: small module trees built in a temporary folder, and the real tree.

Run by ctest (check_modules) or by hand: python3 scripts/tests/check_modules_test.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "check-modules")
REAL_ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))


def run_checker(root):
    result = subprocess.run(
        [sys.executable, CHECKER, root], capture_output=True, text=True, check=False
    )
    return result.returncode, result.stdout


class ModuleTree:
    """Writes files under a temporary root: write("Engine/Low/CMakeLists.txt", "...")."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="km_check_modules_")
        self.root = self._dir.name

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def module(self, directory, call):
        self.write(f"{directory}/CMakeLists.txt", call + "\n")

    def close(self):
        self._dir.cleanup()


def layered_tree():
    """Three modules in a line (km_low <- km_mid <- km_high) with a nested one under Mid."""
    tree = ModuleTree()
    tree.module("Platform/Base", "km_module(platform_base)")
    tree.write("Platform/Base/Base.h", "#pragma once\n")
    tree.module("Engine/Low", "# the bottom\nkm_module(km_low DEPS platform_base Threads::Threads)")
    tree.write("Engine/Low/Low.h", '#pragma once\n#include "Platform/Base/Base.h"\n')
    tree.write("Engine/Low/Low.cpp", '#include "Engine/Low/Low.h"\n#include <vector>\n')
    tree.module("Engine/Mid", "km_module(km_mid\n  DEPS km_low\n  TEST_DEPS km_high)")
    tree.write("Engine/Mid/Mid.h", '#pragma once\n#include "Engine/Low/Low.h"\n')
    tree.module("Engine/Mid/Sub", "km_module(km_mid_sub DEPS km_mid)")
    tree.write("Engine/Mid/Sub/Sub.h", '#pragma once\n#include "Engine/Mid/Mid.h"\n')
    tree.module("Engine/High", "km_module(km_high DEPS km_mid_sub BENCH_DEPS km_extra)")
    # Reaches Low and Platform transitively; names beside the file and missing headers are not
    # module headers.
    tree.write(
        "Engine/High/High.cpp",
        '#include "Engine/Low/Low.h"\n#include "Platform/Base/Base.h"\n'
        '#include "Engine/Mid/Sub/Sub.h"\n#include "Local.h"\n#include "Engine/Gone/Gone.h"\n',
    )
    tree.module("Engine/Extra", "km_module(km_extra)")
    tree.write("Engine/Extra/Extra.h", "#pragma once\n")
    tree.write("Engine/High/bench/HighBench.cpp", '#include "Engine/Extra/Extra.h"\n')
    tree.write("Engine/Mid/tests/MidTests.cpp", '#include "Engine/High/High.cpp"\n')
    return tree


class CheckModulesTests(unittest.TestCase):
    def test_a_sound_tree_passes(self):
        tree = layered_tree()
        try:
            code, out = run_checker(tree.root)
            self.assertEqual(out, "")
            self.assertEqual(code, 0)
        finally:
            tree.close()

    def test_an_include_outside_the_declared_dependencies_fails_and_is_named(self):
        cases = [
            # (file, text, expected line)
            (
                "Engine/Low/Low.cpp",
                '#include "Engine/Low/Low.h"\n#include "Engine/Mid/Mid.h"\n',
                "Engine/Low/Low.cpp:2: includes Engine/Mid/Mid.h (km_mid) but km_low (library)"
                " does not depend on it",
            ),
            # Angle brackets name tree headers too.
            (
                "Engine/Low/Low.cpp",
                "#include <vector>\n#include <Engine/High/High.cpp>\n",
                "Engine/Low/Low.cpp:2: includes Engine/High/High.cpp (km_high) but km_low (library)"
                " does not depend on it",
            ),
            # A parent module's file may not reach into a nested module above it.
            (
                "Engine/Mid/Mid.h",
                '#pragma once\n  #  include "Engine/Mid/Sub/Sub.h"\n',
                "Engine/Mid/Mid.h:2: includes Engine/Mid/Sub/Sub.h (km_mid_sub) but km_mid"
                " (library) does not depend on it",
            ),
            # TEST_DEPS serve tests only, BENCH_DEPS bench programs only.
            (
                "Engine/Mid/bench/MidBench.cpp",
                '#include "Engine/Extra/Extra.h"\n',
                "Engine/Mid/bench/MidBench.cpp:1: includes Engine/Extra/Extra.h (km_extra) but"
                " km_mid (bench) does not depend on it",
            ),
            (
                "Engine/High/tests/HighTests.cpp",
                '#include "Engine/Extra/Extra.h"\n',
                "Engine/High/tests/HighTests.cpp:1: includes Engine/Extra/Extra.h (km_extra) but"
                " km_high (tests) does not depend on it",
            ),
            (
                "Engine/High/fuzz/HighFuzz.cpp",
                '#include "Engine/Extra/Extra.h"\n',
                "Engine/High/fuzz/HighFuzz.cpp:1: includes Engine/Extra/Extra.h (km_extra) but"
                " km_high (fuzz) does not depend on it",
            ),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                tree = layered_tree()
                try:
                    tree.write(path, text)
                    code, out = run_checker(tree.root)
                    self.assertEqual(code, 1)
                    self.assertEqual(out.splitlines(), [expected])
                finally:
                    tree.close()

    def test_a_cycle_fails_and_is_named(self):
        tree = layered_tree()
        try:
            tree.module("Engine/Low", "km_module(km_low DEPS platform_base km_high)")
            code, out = run_checker(tree.root)
            self.assertEqual(code, 1)
            self.assertIn("cycle: km_high -> km_mid_sub -> km_mid -> km_low -> km_high", out)
        finally:
            tree.close()

    def test_a_cycle_and_a_bad_include_are_both_reported(self):
        tree = layered_tree()
        try:
            tree.module("Engine/X", "km_module(km_x DEPS km_y)")
            tree.module("Engine/Y", "km_module(km_y DEPS km_x)")
            tree.write("Engine/Low/Low.cpp", '#include "Engine/High/High.h"\n')
            tree.write("Engine/High/High.h", "#pragma once\n")
            code, out = run_checker(tree.root)
            self.assertEqual(code, 1)
            self.assertEqual(
                sorted(out.splitlines()),
                [
                    "Engine/Low/Low.cpp:1: includes Engine/High/High.h (km_high) but km_low"
                    " (library) does not depend on it",
                    "cycle: km_x -> km_y -> km_x",
                ],
            )
        finally:
            tree.close()

    def test_a_dependency_on_a_missing_module_fails(self):
        tree = layered_tree()
        try:
            tree.module("Engine/Mid", "km_module(km_mid DEPS km_low km_lwo TEST_DEPS km_high)")
            code, out = run_checker(tree.root)
            self.assertEqual(code, 1)
            self.assertEqual(
                out.splitlines(),
                ["Engine/Mid/CMakeLists.txt: km_mid DEPS names km_lwo, which no module declares"],
            )
            # A library declared by hand is a known name.
            tree.write("Engine/Low/CMakeLists.txt",
                       "km_module(km_low DEPS platform_base)\nadd_library(km_lwo OBJECT x.cpp)\n")
            code, out = run_checker(tree.root)
            self.assertEqual((code, out), (0, ""))
        finally:
            tree.close()

    def test_the_real_tree_passes(self):
        code, out = run_checker(REAL_ROOT)
        self.assertEqual(out, "")
        self.assertEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
