"""The mutation tool on a project of one function and one test: a mutant
the test notices is killed, one it misses survives and is named by file,
line and mutation, a known equivalent one is reported apart, and the file
is left as it was."""
import os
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
CMAKE = """\
cmake_minimum_required(VERSION 3.16)
project(fixture CXX)
enable_testing()
add_executable(check check.cpp lib.cpp)
add_test(NAME check COMMAND check)
"""


class mutate_tool(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mutate-test-")
        for name, text in (("lib.cpp", LIB), ("check.cpp", CHECK), ("CMakeLists.txt", CMAKE)):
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
        self.assertIn("lib.cpp:2: '>' -> '>='\n", out)
        self.assertIn("lib.cpp:2: 10 -> 9\n", out)  # the first 10 of the line
        self.assertNotIn("lib.cpp:2: 10 -> 9 (#2)", out)  # the second: capped(11) is 9
        # These the test notices.
        self.assertNotIn("lib.cpp:2: '>' -> '<'\n", out)
        self.assertNotIn("lib.cpp:2: if condition negated", out)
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
        self.assertIn("(equivalent)", result.stdout)

    def test_lists_without_trying(self):
        result = self.run_tool("--list")
        self.assertEqual(result.returncode, 0)
        self.assertIn("lib.cpp:2: '>' -> '>='", result.stdout)
        self.assertIn("lib.cpp:2: 10 -> 11 (#2)", result.stdout)
        self.assertNotIn("lib.cpp:3:", result.stdout)  # a return is not dropped
        self.assertTrue(result.stdout.endswith("7 mutants\n"), result.stdout)


if __name__ == "__main__":
    unittest.main()
