"""The quick loop the README gives, each command from the page's own text,
run against the native build in the form that changes nothing: the build
asked what it would do (make -n: nothing to compile or link), CTest only to list the tests
it would run (-N), the unit test program only to list the tests its filter
selects. Each must select something.

    quick_loop_test.py --source DIR [-v]"""

import argparse
import re
import shlex
import subprocess
import sys
import unittest

ARGS = None


def quick_loop_commands(source):
    """The commands of the README's code block after "the quick loop"."""
    with open(f"{source}/README.md", encoding="utf-8") as f:
        text = f.read()
    after = text[text.index("the quick loop"):]
    block = re.search(r"^```sh\n(.*?)^```$", after, re.S | re.M).group(1)
    commands = []
    for line in block.splitlines():
        line = line.split("#", 1)[0].strip()
        commands += [shlex.split(part) for part in line.split("&&") if part.strip()]
    return commands


def run(argv):
    return subprocess.run(argv, cwd=ARGS.source, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)


class QuickLoop(unittest.TestCase):
    def test_each_command_selects_something_of_the_native_build(self):
        commands = quick_loop_commands(ARGS.source)
        self.assertEqual({c[0] for c in commands},
                         {"cmake", "ctest", "build/native/tests/mivo_unit_tests"})
        for argv in commands:
            with self.subTest(" ".join(argv)):
                if argv[0] == "cmake":
                    self.assertEqual(argv[1:], ["--build", "--preset", "native"])
                    result = run(argv + ["--", "-n"])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertNotRegex(result.stdout, r"Building CXX|Linking CXX",
                                        "the build is up to date")
                elif argv[0] == "ctest":
                    result = run(argv + ["-N"])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    total = re.search(r"Total Tests: (\d+)", result.stdout)
                    self.assertGreater(int(total.group(1)), 0, result.stdout)
                else:
                    result = run(argv + ["--gtest_list_tests"])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    listed = [line for line in result.stdout.splitlines() if line.startswith("  ")]
                    self.assertTrue(listed, result.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
