"""Which DLLs the real mivo_xls.exe loads under Wine, as Wine's loader
names them (WINEDEBUG=+pid,+loaddll): a successful run loads no part of
the window system; a run that shows its message loads user32 for the box
alone, and the box still appears and waits for OK; where user32 cannot be
loaded, a failed run shows nothing and still ends with its stage's status;
where the system refuses LOAD_LIBRARY_SEARCH_SYSTEM32 (the test build
--fallback, whose first attempt the system refuses as Vista or an unpatched
Windows 7 refuses that flag), the box still appears, with user32 loaded by
its full path in the system folder. And a run whose folders are entered
through the directory remembered for their drive asks the system for no
drive type (under Wine a question to its mount manager, another process),
whatever the case of the drive's letter.

    loaded_dlls_test.py --launcher mivo_xls.exe --standin standin_excel.exe
                        --reader msgbox_reader.exe --wine run-in-wine
                        --fallback mivo_xls_search_refused.exe
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import wine_harness as harness
from wine_harness import Tree, stage_1, windows_path

# The window system: user32 and what Wine loads with it.
WINDOW_SYSTEM = {"user32.dll", "gdi32.dll", "win32u.dll", "imm32.dll"}

# 0104:0108:trace:loaddll:build_module Loaded L"C:\\windows\\system32\\kernel32.dll" at ...
LOADED = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"([^"]*)"', re.M)

# Wine's relay trace of LoadLibraryExW alone (RelayInclude), one line for
# the call and one for its return:
# 0108:Call KERNEL32.LoadLibraryExW(14002d000 L"user32.dll",00000000,00000808) ret=14001301c
# 0108:Ret  KERNEL32.LoadLibraryExW() retval=00000000 ret=14001301c
RELAY_KEY = r"HKCU\Software\Wine\Debug"
LOAD_LIBRARY = "KERNEL32.LoadLibraryExW"
CALLED = re.compile(r'^[0-9a-f:]+:Call KERNEL32\.LoadLibraryExW\([0-9a-f]+ L"((?:[^"\\]|\\.)*)",'
                    r'[0-9a-f]+,([0-9a-f]+)\)', re.M)
RETURNED = re.compile(r'^[0-9a-f:]+:Ret  KERNEL32\.LoadLibraryExW\(\) retval=([0-9a-f]+)', re.M)
LOAD_LIBRARY_SEARCH_SYSTEM32, LOAD_WITH_ALTERED_SEARCH_PATH = 0x800, 0x8
# The drive's type, and the directory changes beside it, which show that
# the trace sees the program's calls.
DRIVE_CALLS = "KERNEL32.GetDriveTypeW;KERNEL32.SetCurrentDirectoryW"


def dlls_of_program(output, program):
    """The DLLs (lower-case file names) that the process whose first load
    was `program` loaded; the program started by it is another process."""
    loads = [(pid, path.replace("\\\\", "\\")) for pid, path in LOADED.findall(output)]
    pids = [pid for pid, path in loads if path.lower().endswith("\\" + program.lower())]
    if not pids:
        raise AssertionError(f"Wine did not report loading {program}: {output!r}")
    names = [path.rsplit("\\", 1)[-1].lower() for pid, path in loads if pid == pids[0]]
    return {name for name in names if name.endswith(".dll")}


def reg(*args):
    subprocess.run([harness.ARGS.wine, "reg", *args], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=harness.LAUNCHER_SECONDS)


class LoadedDlls(harness.LauncherAssertions):
    def run_traced(self, tree, launcher=None):
        return tree.run(env={"MIVO_WINEDEBUG": "+pid,+loaddll"}, launcher=launcher)

    def test_a_successful_run_loads_no_window_system(self):
        tree = Tree(self)
        tree.settings(["x", windows_path(tree.office), windows_path(tree.work)])
        run = self.run_traced(tree)
        self.assert_success(run, tree, tree.office, tree.work)
        dlls = dlls_of_program(run.output, "mivo_xls.exe")
        self.assertIn("kernel32.dll", dlls)
        self.assertEqual(dlls & WINDOW_SYSTEM, set(), f"loaded {sorted(dlls)}")

    def test_a_message_loads_user32_for_its_box(self):
        tree = Tree(self)
        tree.settings(None)
        run = self.run_traced(tree)
        self.assert_failure(run, tree, 1, lambda d: stage_1(2, d, windows_path(tree.start)))
        self.assertIn("user32.dll", dlls_of_program(run.output, "mivo_xls.exe"))

    def test_without_user32_a_failure_ends_with_its_stage_and_no_box(self):
        tree = Tree(self)
        tree.settings(None)
        # A copy under a name of its own, for which Wine refuses user32.
        launcher = os.path.join(tree.outside, "no_user32.exe")
        shutil.copy(harness.ARGS.launcher, launcher)
        app = r"HKCU\Software\Wine\AppDefaults\no_user32.exe"
        reg("add", app + r"\DllOverrides", "/v", "user32", "/t", "REG_SZ", "/d", "", "/f")
        self.addCleanup(reg, "delete", app, "/f")
        run = self.run_traced(tree, launcher)
        self.assertEqual((run.code, run.box), (1, None), run)
        self.assertNotIn("user32.dll", dlls_of_program(run.output, "no_user32.exe"))

    def test_a_run_that_enters_the_drives_remembered_folder_asks_for_no_drive_type(self):
        reg("add", RELAY_KEY, "/v", "RelayInclude", "/t", "REG_SZ", "/d", DRIVE_CALLS, "/f")
        self.addCleanup(reg, "delete", RELAY_KEY, "/v", "RelayInclude", "/f")
        # The workbook's folder on drive C: as it is and with the letter in
        # lower case, from the start folder on C:; and through drive Z: (the
        # Linux root) in lower case, from a start folder that Wine names on
        # Z: in upper case.
        for lower, on_z in ((False, False), (True, False), (True, True)):
            with self.subTest(lower=lower, on_z=on_z):
                tree = Tree(self)
                work = windows_path(tree.work)
                start = None
                if on_z:
                    work = "Z:" + os.path.realpath(tree.work).replace("/", "\\")
                    start = tempfile.mkdtemp(prefix="mivo-start-", dir="/tmp")
                    self.addCleanup(shutil.rmtree, start, True)
                    self.assertTrue(windows_path(start).startswith("Z:\\"), windows_path(start))
                if lower:
                    work = work[0].lower() + work[1:]
                tree.settings(["x", windows_path(tree.office), work])
                if start:
                    shutil.copy(tree.settings_path, start)
                run = tree.run(env={"MIVO_WINEDEBUG": "+relay"}, cwd=start)
                self.assertEqual((run.code, run.box), (0, None), run)
                record = tree.excel_record()
                self.assertIsNotNone(record, "excel.exe did not run")
                self.assertEqual(record["current_dir"].lower(), work.lower())
                self.assertIn("Call KERNEL32.SetCurrentDirectoryW(", run.output)
                self.assertNotIn("Call KERNEL32.GetDriveTypeW(", run.output)

    def test_where_the_search_flag_is_refused_the_box_comes_from_the_system_folder(self):
        tree = Tree(self)
        tree.settings(None)
        reg("add", RELAY_KEY, "/v", "RelayInclude", "/t", "REG_SZ", "/d", LOAD_LIBRARY, "/f")
        self.addCleanup(reg, "delete", RELAY_KEY, "/v", "RelayInclude", "/f")
        run = tree.run(env={"MIVO_WINEDEBUG": "+pid,+relay,+loaddll"}, launcher=harness.ARGS.fallback)
        self.assert_failure(run, tree, 1, lambda d: stage_1(2, d, windows_path(tree.start)))

        calls = [(name.replace("\\\\", "\\").lower(), int(flags, 16))
                 for name, flags in CALLED.findall(run.output)]
        results = [int(value, 16) for value in RETURNED.findall(run.output)]
        system32 = r"c:\windows\system32\user32.dll"
        self.assertEqual(calls[:2], [
            ("user32.dll", LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_WITH_ALTERED_SEARCH_PATH),
            (system32, LOAD_WITH_ALTERED_SEARCH_PATH)], run.output[-4000:])
        self.assertEqual(results[0], 0, "the first attempt is refused")
        self.assertNotEqual(results[1], 0, "the full path loads")
        loaded = [path.replace("\\\\", "\\").lower() for _, path in LOADED.findall(run.output)]
        self.assertIn(system32, loaded)


if __name__ == "__main__":
    sys.exit(harness.main(("launcher", "standin", "reader", "wine", "fallback")))
