"""scripts/as-clone-owner, as scripts/test and scripts/demo use it, on a
stand-in clone in a fresh folder: a script that sources it and then writes
into build/. Run as root in a clone of another user's, what it writes is
that user's, and what root left in build/ before becomes the user's too;
run as that user with a path in build/ that is root's, it stops with the
command to paste. All but the last case need root (they make the files of
two users).

    as_clone_owner_test.py --source DIR [-v]"""

import argparse
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None

# What the scripts do after scripts/setup: hand over, then write.
SCRIPT = """#!/usr/bin/env bash
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/scripts/as-clone-owner"
as_clone_owner "$repo/scripts/writes" "$@"
mkdir -p "$repo/build/logs"
echo "$HOME" > "$repo/build/logs/home"
"""


ROOT = os.geteuid() == 0
needs_root = unittest.skipUnless(ROOT, "makes the files of two users: run as root")


class AsCloneOwner(unittest.TestCase):
    def setUp(self):
        self.user = pwd.getpwnam("nobody") if ROOT else pwd.getpwuid(os.geteuid())
        scratch = tempfile.mkdtemp(prefix="mivo-owner-")
        self.addCleanup(shutil.rmtree, scratch)
        os.chmod(scratch, 0o755)
        self.repo = os.path.join(scratch, "clone")
        os.makedirs(os.path.join(self.repo, "scripts"))
        shutil.copy(os.path.join(ARGS.source, "scripts", "as-clone-owner"),
                    os.path.join(self.repo, "scripts"))
        self.script = os.path.join(self.repo, "scripts", "writes")
        with open(self.script, "w") as f:
            f.write(SCRIPT)
        os.chmod(self.script, 0o755)
        if ROOT:
            self.chown(self.user.pw_uid, self.user.pw_gid)

    def chown(self, uid, gid):
        for directory, _, files in os.walk(self.repo):
            for path in [directory] + [os.path.join(directory, f) for f in files]:
                os.chown(path, uid, gid)

    def run_script(self, as_user):
        prefix = (["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}",
                   "--clear-groups"] if as_user and ROOT else [])
        return subprocess.run(prefix + [self.script], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, env=dict(os.environ, HOME="/root"))

    def owners(self):
        found = set()
        for directory, _, files in os.walk(os.path.join(self.repo, "build")):
            for path in [directory] + [os.path.join(directory, f) for f in files]:
                found.add(os.lstat(path).st_uid)
        return found

    @needs_root
    def test_as_root_it_writes_as_the_owner_and_gives_back_what_root_left(self):
        os.makedirs(os.path.join(self.repo, "build", "left"))  # root's, as an old run left it
        result = self.run_script(as_user=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("going on as nobody", result.stdout)
        self.assertEqual(self.owners(), {self.user.pw_uid})
        with open(os.path.join(self.repo, "build", "logs", "home")) as f:
            self.assertEqual(f.read().strip(), self.user.pw_dir)

    @needs_root
    def test_as_the_owner_a_path_of_roots_in_build_stops_it_with_the_command(self):
        os.makedirs(os.path.join(self.repo, "build", "left"))  # build/ and build/left, root's
        result = self.run_script(as_user=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("build/ has paths that are not yours (2, left by a run as root)",
                      result.stderr)
        self.assertIn(f"    sudo chown -R nobody: {self.repo}/build\n", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.repo, "build", "logs")))

    def test_as_the_owner_with_its_own_build_it_writes(self):
        result = self.run_script(as_user=True)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(self.owners(), {self.user.pw_uid})

    @needs_root
    def test_in_roots_own_clone_root_writes_as_root(self):
        self.chown(0, 0)
        result = self.run_script(as_user=False)
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
        self.assertEqual(self.owners(), {0})


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
