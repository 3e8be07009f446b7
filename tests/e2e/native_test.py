"""The real launcher on this machine, in fresh temporary trees, with a
stand-in "excel.exe" that records how it was started."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

LAUNCHER = STANDIN = None

STAGE_1 = ("{code}\n{description}\n\n"
           "ファイル\u3000dir_data.txt を\n"
           "current directoy  の\u3000{cwd}\u3000に置いて下さい。\n")
STAGE_2 = "check 3gyoume Dir_of_excel_data$ = {data}\n"
STAGE_3 = ("{code}\n{description}\n"
           "check excel.exe in {exe}\n\n"
           "check mivo.xls in CurDir$ {cwd}\n\n"
           "check Curdir Dir_of_excel_data$ = {data}\n")


def wait_for(path, seconds=20):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError(f"{path} did not appear in {seconds} s")
        time.sleep(0.02)


def read_record(path):
    wait_for(path)
    facts = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            facts.setdefault(key, []).append(value)
    return facts


class Tree:
    """A start directory, an office directory with excel.exe and a workbook
    directory with mivo.xls, all under one temporary root."""

    def __init__(self, root):
        self.root = root
        self.start = os.path.join(root, "start")
        self.office = os.path.join(root, "office")
        self.work = os.path.join(root, "work")
        self.record = os.path.join(root, "record")
        for d in (self.start, self.office, self.work):
            os.mkdir(d)
        shutil.copy(STANDIN, os.path.join(self.office, "excel.exe"))
        with open(os.path.join(self.work, "mivo.xls"), "w") as f:
            f.write("<table><tr><td>1</td></tr></table>\n")

    def settings(self, text):
        with open(os.path.join(self.start, "dir_data.txt"), "w", encoding="utf-8") as f:
            f.write(text)

    def run(self, env=None, **kwargs):
        """Runs the launcher in the start directory. Its output goes to
        files, not pipes: a started excel.exe inherits them and may hold
        them open long after the launcher has ended."""
        full_env = dict(os.environ, MIVO_STANDIN_RECORD=self.record, **(env or {}))
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run([LAUNCHER], cwd=self.start, env=full_env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err, timeout=30, **kwargs).returncode
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(LAUNCHER, code, out.read().decode(), err.read().decode())


class NativeLauncher(unittest.TestCase):
    def setUp(self):
        self.tree = Tree(tempfile.mkdtemp(prefix="mivo-e2e-"))
        self.addCleanup(shutil.rmtree, self.tree.root)

    def assert_failure(self, result, stage, message):
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr, message)
        self.assertEqual(result.returncode, stage)
        self.assertFalse(os.path.exists(self.tree.record), "excel.exe must not have run")

    def test_success_starts_excel_in_the_workbook_directory_and_ends_quietly(self):
        t = self.tree
        # Backslashes, as the values are written for Windows, work as slashes.
        t.settings(f"x\r\n{t.office}\r\n{t.work.replace('/', chr(92))}\r\n")
        inherited = os.open(t.root, os.O_RDONLY)  # the launcher's own, not the child's
        self.addCleanup(os.close, inherited)
        result = t.run(pass_fds=(inherited,))
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        record = read_record(t.record)
        self.assertEqual(record["arg"], [t.office + "/excel.exe", "mivo.xls"])
        self.assertEqual(record["cwd"], [t.work])
        self.assertEqual(record["sid_is_pid"], ["1"], "a session of its own")
        self.assertEqual(record.get("fd", []), ["0", "1", "2"])
        self.assertEqual(os.listdir(t.start), ["dir_data.txt"])

    def test_launcher_does_not_wait_for_excel(self):
        t = self.tree
        t.settings(f"x\n{t.office}\n{t.work}\n")
        go = os.path.join(t.root, "go")
        result = t.run(env={"MIVO_STANDIN_WAIT_FOR": go})
        self.assertEqual(result.returncode, 0)
        # The stand-in is still waiting: the launcher has ended before it.
        self.assertFalse(os.path.exists(t.record))
        open(go, "w").close()
        self.assertEqual(read_record(t.record)["cwd"], [t.work])

    def test_blanks_in_the_excel_directory_never_run_a_program_at_the_cut(self):
        t = self.tree
        spaced = os.path.join(t.root, "Program Files", "Office")
        os.makedirs(spaced)
        shutil.copy(STANDIN, os.path.join(spaced, "excel.exe"))
        planted = os.path.join(t.root, "Program")
        marker = os.path.join(t.root, "planted-ran")
        with open(planted, "w") as f:
            f.write(f"#!/bin/sh\ntouch '{marker}'\n")
        os.chmod(planted, 0o755)
        t.settings(f"x\n{spaced}\n{t.work}\n")
        result = t.run()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_record(t.record)["arg"], [spaced + "/excel.exe", "mivo.xls"])
        self.assertFalse(os.path.exists(marker))

    def test_failures_show_their_stage_message_and_exit_with_the_stage(self):
        t = self.tree
        missing_dir = os.path.join(t.root, "no such dir")
        cases = [
            ("missing settings file", None, 1,
             STAGE_1.format(code=2, description="No such file or directory", cwd=t.start)),
            ("two lines", f"x\n{t.office}\n", 1,
             STAGE_1.format(code=61, description="End of file reached before the value",
                            cwd=t.start)),
            ("data directory missing", f"x\n{t.office}\n{missing_dir}\n", 2,
             STAGE_2.format(data=missing_dir)),
            ("a drive letter on a host without drives", f"x\n{t.office}\nD:\\WORK\n", 2,
             STAGE_2.format(data="D:\\WORK")),
            ("empty data directory", f"x\n{t.office}\n\n", 2, STAGE_2.format(data="")),
            ("no excel.exe", f"x\n{t.work}\n{t.work}\n", 3,
             STAGE_3.format(code=2, description="No such file or directory", exe=t.work,
                            cwd=t.work, data=t.work)),
            ("empty excel directory", f"x\n\n{t.work}\n", 3,
             STAGE_3.format(code=2, description="No such file or directory", exe="",
                            cwd=t.work, data=t.work)),
        ]
        settings = os.path.join(t.start, "dir_data.txt")
        for what, text, stage, message in cases:
            with self.subTest(what):
                if text is None:
                    if os.path.exists(settings):
                        os.remove(settings)
                else:
                    t.settings(text)
                self.assert_failure(t.run(), stage, message)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--standin", required=True)
    args, rest = parser.parse_known_args()
    LAUNCHER, STANDIN = os.path.abspath(args.launcher), os.path.abspath(args.standin)
    unittest.main(argv=[sys.argv[0]] + rest)
