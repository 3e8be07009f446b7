"""The mutation commands development.md gives for each part of the code,
each from the page's own text, run with --list (which builds and changes
nothing): every file a command names is there, its options are the
tool's, and it has mutants to try.

    mutation_commands_test.py --source DIR [-v]"""

import argparse
import re
import subprocess
import sys
import unittest

ARGS = None


def mutation_commands(source):
    """The commands of development.md's code block after "The commands for
    each part of the code", continuation lines joined, comments left out."""
    with open(f"{source}/docs/development.md", encoding="utf-8") as f:
        text = f.read()
    after = text[text.index("The commands for each part of the code"):]
    block = re.search(r"^```\n(.*?)^```$", after, re.S | re.M).group(1)
    lines = [line for line in block.splitlines() if not line.lstrip().startswith("#")]
    return [c.strip() for c in re.sub(r"\\\n", " ", "\n".join(lines)).split("\n") if c.strip()]


def list_mutants(command):
    return subprocess.run(["bash", "-c", command + " --list"], cwd=ARGS.source,
                          capture_output=True, text=True, stdin=subprocess.DEVNULL)


class MutationCommands(unittest.TestCase):
    def test_each_command_lists_mutants_of_files_that_are_there(self):
        commands = mutation_commands(ARGS.source)
        self.assertGreaterEqual(len(commands), 5, commands)
        for command in commands:
            with self.subTest(command):
                self.assertIn("scripts/mutate ", command)
                result = list_mutants(command)
                if result.returncode < 0:
                    # Ended by a signal from outside (seen once in a full run,
                    # from no test's code): the listing changes nothing, so
                    # it is made once more, and said.
                    print(f"signal {-result.returncode} ended {command!r}; listed once more", file=sys.stderr)
                    result = list_mutants(command)
                self.assertEqual(result.returncode, 0, result.stderr)
                listed = re.search(r"^(\d+) mutants$", result.stdout, re.M)
                self.assertIsNotNone(listed, result.stdout[-2000:])
                self.assertGreater(int(listed.group(1)), 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
