"""The mutation tool on a project of one function and one test: a mutant
the test notices is killed, one it misses survives and is named by file,
line and mutation, a known equivalent one is reported apart, each outcome
is printed as it is known, the unit tests can be chosen by a GoogleTest
filter, every file given is named in the figures, a build by a preset runs
its unit test program through the emulator its tests run it through, and
the file is left as it was."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

MUTATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "mutate")

LIB = """\
int capped(int x) {
    if (x > 10) return 10;
    return x;
}
"""
CHECK = """\
int capped(int x);
int main() { return capped(11) == 10 && capped(5) == 5 ? 0 : 1; }
"""
# A unit test program as GoogleTest's command line has it: two suites,
# --gtest_filter naming which run (here any filter holding a suite's name
# runs it), and GoogleTest's closing line of the tests passed.
UNIT = """\
#include <cstdio>
#include <cstring>
int capped(int x);
int main(int argc, char** argv) {
    const char* filter = argc > 1 && !std::strncmp(argv[1], "--gtest_filter=", 15) ? argv[1] + 15 : "*";
    bool all = !std::strcmp(filter, "*");
    int passed = 0;
    if (all || std::strstr(filter, "upper")) {  // upper.at_and_past_the_cap
        if (capped(10) != 10 || capped(11) != 10) return 1;
        ++passed;
    }
    if (all || std::strstr(filter, "lower")) {  // lower.below_the_cap
        if (capped(5) != 5) return 1;
        ++passed;
    }
    std::printf("[  PASSED  ] %d tests.\\n", passed);
    return 0;
}
"""
CMAKE = """\
cmake_minimum_required(VERSION 3.16)
project(fixture CXX)
enable_testing()
add_executable(check check.cpp lib.cpp)
add_test(NAME check COMMAND check)
add_executable(unit unit.cpp lib.cpp)
add_test(NAME unit COMMAND unit)
"""
# A preset whose build runs its programs through an emulator, as a cross
# build does: a script that notes each run and runs the program.
PRESETS = """\
{"version": 3, "configurePresets": [
  {"name": "base", "binaryDir": "${sourceDir}/build/emulated", "generator": "Unix Makefiles"},
  {"name": "emulated", "inherits": "base",
   "cacheVariables": {"CMAKE_CROSSCOMPILING_EMULATOR": "${sourceDir}/emulator.sh"}}]}
"""


class mutate_tool(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mutate-test-")
        for name, text in (("lib.cpp", LIB), ("check.cpp", CHECK), ("unit.cpp", UNIT),
                           ("CMakeLists.txt", CMAKE)):
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_tool(self, *extra):
        return subprocess.run([sys.executable, MUTATE, "lib.cpp", "--source", self.dir, "--jobs", "2", *extra],
                              cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def test_names_the_survivors_and_restores_the_file(self):
        result = self.run_tool()
        out = result.stdout
        self.assertEqual(result.returncode, 1, out)
        # capped(10) is never checked: the boundary moved by one survives.
        self.assertIn("\nlib.cpp:2: '>' -> '>='\n", out)
        self.assertIn("\nlib.cpp:2: 10 -> 9\n", out)  # the first 10 of the line
        self.assertIn("\nlib.cpp:2: 10 -> 9 (#2)  [killed, ", out)  # the second: capped(11) is 9
        self.assertNotIn("\nlib.cpp:2: 10 -> 9 (#2)\n", out)
        # These the test notices.
        self.assertIn("\nlib.cpp:2: '>' -> '<'  [killed, ", out)
        self.assertNotIn("\nlib.cpp:2: '>' -> '<'\n", out)
        self.assertNotIn("\nlib.cpp:2: if condition negated\n", out)
        # Each of the seven as it is known, before the survivors.
        progress = re.findall(r"^lib\.cpp:2: .*  \[(killed|survived), (\d)/7\]$", out, re.M)
        self.assertEqual(sorted(int(n) for _, n in progress), list(range(1, 8)), out)
        self.assertLess(out.index("/7]"), out.index("\nlib.cpp:2: '>' -> '>='\n"))
        self.assertIn("mutate: lib.cpp: 7 mutants, 5 killed, 2 survived, 0 equivalent", out)
        self.assertRegex(out, r"mutate: \d+ mutants: [1-9]\d* killed, [1-9]\d* survived")
        with open(os.path.join(self.dir, "lib.cpp")) as f:
            self.assertEqual(f.read(), LIB)

    def test_a_listed_equivalent_mutant_is_reported_apart(self):
        listed = os.path.join(self.dir, "equivalent.txt")
        survivors = [line for line in self.run_tool().stdout.splitlines() if line.startswith("lib.cpp:")]
        with open(listed, "w") as f:
            f.write("\n".join(survivors) + "\n")
        result = self.run_tool("--equivalent", listed)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("lib.cpp:2: '>' -> '>='  [equivalent, ", result.stdout)
        self.assertIn("\nlib.cpp:2: '>' -> '>='  (equivalent)\n", result.stdout)

    def test_runs_the_unit_tests_a_filter_names(self):
        # The upper suite sees the cap moved; the lower one alone does not.
        result = self.run_tool("--tests", "upper.*:lower.*", "--unit", "unit")
        self.assertIn("building 2 copies (unit)", result.stdout)
        self.assertIn("\nlib.cpp:2: 10 -> 11  [killed, ", result.stdout)
        self.assertNotIn("\nlib.cpp:2: 10 -> 11\n", result.stdout)
        result = self.run_tool("--tests", "lower", "--unit", "unit")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("\nlib.cpp:2: '>' -> '>='\n", result.stdout)
        self.assertIn("\nlib.cpp:2: 10 -> 11\n", result.stdout)  # capped(11) is looked at no more
        result = self.run_tool("--tests", "nothing.*", "--unit", "unit")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no unit test matches 'nothing.*'", result.stdout)

    def test_a_preset_builds_the_copies_and_its_emulator_runs_the_unit_tests(self):
        with open(os.path.join(self.dir, "CMakePresets.json"), "w") as f:
            f.write(PRESETS)
        emulator = os.path.join(self.dir, "emulator.sh")
        log = os.path.join(self.dir, "emulated.log")
        with open(emulator, "w") as f:
            f.write(f'#!/bin/sh\necho "$1" >> {log}\nexec "$@"\n')
        os.chmod(emulator, 0o755)
        result = self.run_tool("--preset", "emulated", "--tests", "upper", "--unit", "unit")
        self.assertIn("\nlib.cpp:2: 10 -> 11  [killed, ", result.stdout)
        self.assertIn("mutate: lib.cpp: 7 mutants, 5 killed, 2 survived", result.stdout)
        with open(log) as f:
            runs = f.read().split()
        # Each copy's own program, in its preset's build folder.
        self.assertTrue(runs and all(run.endswith(os.path.join("build", "emulated", "unit")) for run in runs), runs)
        result = self.run_tool("--preset", "nowhere")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no configure preset 'nowhere'", result.stdout)

    def test_the_copy_of_a_git_checkout_is_one_at_its_last_commit_time(self):
        # The package's build asks git for the release time: a copy that is
        # no checkout fails its tests before any mutation.
        with open(os.path.join(self.dir, "CMakeLists.txt"), "a") as f:
            f.write('add_test(NAME release_time COMMAND sh -c "test \\"$(git log -1 --format=%ct)\\" = 1700000000")\n')
        env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
                   GIT_COMMITTER_EMAIL="t@t", GIT_AUTHOR_DATE="@1700000000 +0000",
                   GIT_COMMITTER_DATE="@1700000000 +0000")
        for command in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "fixture"]):
            subprocess.run(["git", "-C", self.dir] + command, env=env, check=True)
        result = self.run_tool("--ctest", "release_time")
        self.assertIn("mutate: lib.cpp: 7 mutants, 0 killed, 7 survived", result.stdout)
        log = subprocess.run(["git", "-C", self.dir, "log", "--format=%s"], stdout=subprocess.PIPE, text=True)
        self.assertEqual(log.stdout, "fixture\n")  # the source's repository as it was

    def test_names_a_file_without_mutants_in_the_figures(self):
        with open(os.path.join(self.dir, "lib.h"), "w") as f:
            f.write("#pragma once\nint capped(int x);\n")
        result = subprocess.run([sys.executable, MUTATE, "lib.h", "lib.cpp", "--source", self.dir, "--jobs", "2"],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertIn("mutate: 7 mutants of 2 files", result.stdout)
        self.assertIn("\nmutate: lib.h: 0 mutants, 0 killed, 0 survived, 0 equivalent, 0 not built\n", result.stdout)
        self.assertIn("\nmutate: lib.cpp: 7 mutants, 5 killed, 2 survived", result.stdout)

    def test_lists_without_trying(self):
        result = self.run_tool("--list")
        self.assertEqual(result.returncode, 0)
        self.assertIn("lib.cpp:2: '>' -> '>='", result.stdout)
        self.assertIn("lib.cpp:2: 10 -> 11 (#2)", result.stdout)
        self.assertNotIn("lib.cpp:3:", result.stdout)  # a return is not dropped
        self.assertTrue(result.stdout.endswith("7 mutants\n"), result.stdout)

    def test_a_sample_is_spread_over_the_mutants(self):
        every = [line for line in self.run_tool("--list").stdout.splitlines() if line.startswith("lib.cpp:")]
        result = self.run_tool("--list", "--sample", "3")
        self.assertIn("a sample of 3 of the 7 mutants", result.stdout)
        sampled = [line for line in result.stdout.splitlines() if line.startswith("lib.cpp:")]
        self.assertEqual(sampled, [every[0], every[2], every[4]], result.stdout)
        tried = self.run_tool("--sample", "3")
        self.assertIn("mutate: lib.cpp: 3 mutants, ", tried.stdout)
        self.assertEqual(len(re.findall(r"\[(killed|survived), \d/3\]$", tried.stdout, re.M)), 3, tried.stdout)


if __name__ == "__main__":
    unittest.main()
