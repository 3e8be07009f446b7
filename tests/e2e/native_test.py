"""The real launcher on this machine, in fresh temporary trees, with a
stand-in "excel.exe" that records how it was started."""

import os
import resource
import shutil
import signal
import subprocess
import sys
import unittest

import common
from common import STAGE_1, STAGE_2, STAGE_3, Tree, deep_dirs, read_record

# Runs the rest of its arguments after "--" with the directory argv[1]
# open at each descriptor named before "--", its descriptor limit raised to
# pass the highest of them where it is lower.
DESCRIPTORS_AT = """
import os, resource, sys
at = sys.argv.index("--")
numbers = [int(n) for n in sys.argv[2:at]]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
if soft != resource.RLIM_INFINITY and soft <= max(numbers):
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(numbers) + 1, hard))
opened = os.open(sys.argv[1], os.O_RDONLY)
for n in numbers:
    if n != opened:
        os.dup2(opened, n)
    os.set_inheritable(n, True)
os.execv(sys.argv[at + 1], sys.argv[at + 1:])
"""
DEEP_NAME, DEEP_LEVELS = "d" * 200, 25  # 5,025 bytes and more: beyond PATH_MAX
assert len(DEEP_NAME) * DEEP_LEVELS > os.pathconf("/", "PC_PATH_MAX")


class NativeLauncher(unittest.TestCase):
    def setUp(self):
        self.tree = Tree(self)

    def assert_failure(self, result, stage, message):
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(), message)
        self.assertEqual(result.returncode, stage)
        self.assertFalse(os.path.exists(self.tree.record), "excel.exe must not have run")

    def test_success_starts_excel_in_the_workbook_directory_and_ends_quietly(self):
        t = self.tree
        # Backslashes, as the values are written for Windows, work as slashes.
        t.settings(f"x\r\n{t.office}\r\n{t.work.replace('/', chr(92))}\r\n")
        inherited = os.open(t.root, os.O_RDONLY)  # the launcher's own, not the child's
        self.addCleanup(os.close, inherited)
        result = t.run(pass_fds=(inherited,))
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        record = read_record(t.record)
        self.assertEqual(record["arg"], [t.office + "/excel.exe", "mivo.xls"])
        self.assertEqual(record["cwd"], [t.work])
        self.assertEqual(record["sid_is_pid"], ["1"], "a session of its own")
        self.assertEqual(record.get("fd", []), ["0", "1", "2"])
        self.assertEqual(os.listdir(t.start), ["dir_data.txt"])

    def test_descriptors_at_3_and_above_1024_stay_with_the_launcher(self):
        # A starter that leaves descriptors open (a shell's 3<file, a
        # service manager's sockets at high numbers): the lowest one after
        # standard error and one above select's 1,024, where the limit
        # allows that many.
        t = self.tree
        t.good_settings()
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        high = (1 << 16 if hard == resource.RLIM_INFINITY else min(hard, 1 << 16)) - 1
        self.assertGreater(high, 3)
        if high <= 1024:
            print(f"\nthe descriptor limit ({hard}) allows none above 1,024: {high} instead",
                  file=sys.stderr)
        opener = (sys.executable, "-c", DESCRIPTORS_AT, t.root, "3", str(high), "--")
        result = t.run(prefix=opener)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(read_record(t.record).get("fd", []), ["0", "1", "2"])

    def test_launcher_does_not_wait_for_excel(self):
        t = self.tree
        t.settings(f"x\n{t.office}\n{t.work}\n")
        go = os.path.join(t.outside, "go")
        result = t.run(env={"MIVO_STANDIN_WAIT_FOR": go})
        self.assertEqual(result.returncode, 0)
        # The stand-in is still waiting: the launcher has ended before it.
        self.assertFalse(os.path.exists(t.record))
        open(go, "w").close()
        self.assertEqual(read_record(t.record)["cwd"], [t.work])

    def test_signals_the_starter_ignored_or_blocked_are_default_in_excel(self):
        t = self.tree
        t.good_settings()
        signals = (signal.SIGHUP, signal.SIGPIPE, signal.SIGTERM)
        mask = sum(1 << (s - 1) for s in signals)

        def as_nohup_or_a_service_manager_would():
            for s in signals:
                signal.signal(s, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_BLOCK, signals)

        # A program started as it stands keeps them ignored and blocked.
        direct = os.path.join(t.outside, "direct")
        subprocess.run([common.STANDIN], env=dict(os.environ, MIVO_STANDIN_RECORD=direct),
                       preexec_fn=as_nohup_or_a_service_manager_would, check=True, timeout=30)
        record = read_record(direct)
        self.assertEqual(int(record["sig_ignored"][0], 16) & mask, mask)
        self.assertEqual(int(record["sig_blocked"][0], 16) & mask, mask)

        result = t.run(preexec_fn=as_nohup_or_a_service_manager_would)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        record = read_record(t.record)
        # Every signal a program can handle: glibc keeps its own two (32, 33)
        # out of reach and ignores them in whatever posix_spawn starts.
        for what in ("sig_ignored", "sig_blocked"):
            bits = int(record[what][0], 16)
            held = {s for s in signal.valid_signals() if bits >> (s - 1) & 1}
            self.assertEqual(held, set(), what)

    def test_directories_deeper_than_path_max_are_entered_and_left(self):
        for deep in ("start directory", "workbook directory"):
            with self.subTest(deep):
                t = Tree(self)
                work, enter = t.work, None
                if deep == "workbook directory":
                    work = deep_dirs(t.work, DEEP_LEVELS, DEEP_NAME, {"mivo.xls": b"<table/>"})
                    t.settings(f"x\n{t.office}\n{work}\n")
                else:
                    start = deep_dirs(t.start, DEEP_LEVELS, DEEP_NAME, {
                        "dir_data.txt": f"x\n{t.office}\n{work}\n".encode()})

                    def enter():  # one level at a time: the whole is too long
                        for _ in range(DEEP_LEVELS):
                            os.chdir(DEEP_NAME)
                result = t.run(preexec_fn=enter)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
                self.assertEqual(read_record(t.record)["cwd"], [work])

    def test_blanks_in_the_excel_directory_never_run_a_program_at_the_cut(self):
        t = self.tree
        spaced = os.path.join(t.root, "Program Files", "Office")
        os.makedirs(spaced)
        shutil.copy(common.STANDIN, os.path.join(spaced, "excel.exe"))
        planted = os.path.join(t.root, "Program")
        marker = os.path.join(t.root, "planted-ran")
        with open(planted, "w") as f:
            f.write(f"#!/bin/sh\ntouch '{marker}'\n")
        os.chmod(planted, 0o755)
        t.settings(f"x\n{spaced}\n{t.work}\n")
        result = t.run()
        self.assertEqual(result.returncode, 0, result.stderr.decode())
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
    common.main()
