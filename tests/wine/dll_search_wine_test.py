"""No DLL comes from the workbook's folder: the real mivo_xls.exe, failing in
stage 3 after it moved there (a share that users can write), shows its box
without loading a DLL planted there under a name that the box loads.

    dll_search_wine_test.py --launcher mivo_xls.exe --standin standin_excel.exe
                            --reader msgbox_reader.exe --wine run-in-wine
                            --planted planted_dll.dll
                            --default_search mivo_xls_default_dll_search.exe

Wine prefers its own DLLs, which stand in its system folder, so the search
never got as far as the current folder. The suite runs in a prefix of its
own ("<prefix>-planted", copied from the shared one) whose system folder
lacks uxtheme.dll, which the box loads, and asks Wine for the native
uxtheme.dll: a program that searches the current folder loads the planted
one. The test build --default_search, which leaves the system's search as
it is, shows that it would.
"""

import os
import re
import shutil
import sys

import wine_harness as harness
from wine_harness import Tree, stage_3, windows_path

ERROR_FILE_NOT_FOUND = 2
PLANTED = "uxtheme.dll"
LOADED = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"([^"]*)"', re.M)
# 00d0:00d4:trace:module:load_dll looking for L"uxtheme.dll" in L"C:\\windows\\system32\\"
# ("in (null)": a load along Wine's own default path, for delayed imports)
SEARCHED = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:module:load_dll looking for L"([^"]*)" in L"([^"]*)"',
                      re.M)


def unescape(path):
    return path.replace("\\\\", "\\")


def searched_in(output, program, folders):
    """The (DLL, folder) pairs of the searches that the process whose first
    load was `program` made through any of `folders`; "." is the current
    folder."""
    loads = LOADED.findall(output)
    pids = [pid for pid, path in loads if unescape(path).lower().endswith("\\" + program.lower())]
    if not pids:
        raise AssertionError(f"Wine did not report loading {program}")
    wanted = {f.lower().rstrip("\\") for f in folders}
    return [(dll, folder) for pid, dll, path in SEARCHED.findall(output) if pid == pids[0]
            for folder in unescape(path).split(";") if folder.lower().rstrip("\\") in wanted]


def setUpModule():
    # A hard link of the shared prefix's file: only this prefix loses it.
    path = os.path.join(harness.PREFIX, "drive_c", "windows", "system32", PLANTED)
    if os.path.exists(path):
        os.remove(path)


class DllSearch(harness.LauncherAssertions):
    def run_with_planted_dll(self, launcher):
        tree = Tree(self)
        os.remove(os.path.join(tree.office, "excel.exe"))
        shutil.copy(harness.ARGS.planted, os.path.join(tree.work, PLANTED))
        tree.settings(["x", windows_path(tree.office), windows_path(tree.work)])
        run = tree.run(launcher=launcher, env={"MIVO_WINEDEBUG": "+pid,+loaddll,+module",
                                               "MIVO_WINEDLLOVERRIDES": "uxtheme=n"})
        name = os.path.basename(launcher)
        marks = [f for f in os.listdir(tree.work) if f.startswith(PLANTED + ".loaded-by-")]
        loaded_there = [path for _, path in LOADED.findall(run.output)
                        if path.replace("\\\\", "\\").lower().startswith(windows_path(tree.work).lower())]
        return tree, run, name, marks, loaded_there

    def test_the_box_loads_no_dll_from_the_workbook_folder(self):
        tree, run, name, marks, loaded_there = self.run_with_planted_dll(harness.ARGS.launcher)
        work = windows_path(tree.work)
        office = windows_path(tree.office)
        self.assert_failure(run, tree, 3, lambda d: stage_3(ERROR_FILE_NOT_FOUND, d, office, work, work))
        self.assertNotIn(PLANTED + ".loaded-by-" + name, marks)
        self.assertEqual(loaded_there, [], run.output[-3000:])
        # No search the program's process makes through the system's
        # directories names the current folder.
        self.assertEqual(searched_in(run.output, name, [".", work]), [])

    def test_a_program_that_searches_the_current_folder_loads_the_planted_dll(self):
        tree, run, name, marks, loaded_there = self.run_with_planted_dll(harness.ARGS.default_search)
        self.assertIn(PLANTED + ".loaded-by-" + name, marks, run.output[-3000:])
        self.assertNotEqual(loaded_there, [])
        self.assertNotEqual(searched_in(run.output, name, ["."]), [])


def main():
    if not os.environ.get("MIVO_WINE_SUITE"):
        os.environ.update(harness.own_prefix_env("-planted"))
    return harness.main(("launcher", "standin", "reader", "wine", "planted", "default_search"))


if __name__ == "__main__":
    sys.exit(main())
