"""The real mivo_xls.exe under Wine, on a Japanese system, in fresh trees
under the Wine prefix's drive C:. A stand-in "excel.exe" records how it was
started; msgbox_reader.exe, run beside the launcher, reads any message box
the launcher shows and presses its OK button.

    wine_test.py --launcher mivo_xls.exe --standin standin_excel.exe
                 --reader msgbox_reader.exe --wine run-in-wine
                 --starter start_with_env.exe [unittest args]

The suite runs itself through "run-in-wine --host", so every program it
starts shares one prefix, one wineserver and one display, and the
wineserver is stopped when the suite ends. With MIVO_SHOW_BOXES=1 it prints
the text of each box it checks.
"""

import os
import shutil
import sys
import tempfile
import time

import wine_harness as harness
from wine_harness import Tree, drives, free_letters, stage_1, stage_2, stage_3, windows_path


class MappedDrives(harness.LauncherAssertions):
    """Tests that map drive letters of their own."""

    def map_drive(self):
        """Maps a free drive letter to a fresh directory for this test."""
        letter = free_letters()[-1]
        target = tempfile.mkdtemp(prefix=f"drive-{letter.lower()}-",
                                  dir=os.path.dirname(harness.PREFIX))
        link = os.path.join(harness.PREFIX, "dosdevices", letter.lower() + ":")
        os.symlink(target, link)
        self.addCleanup(shutil.rmtree, target, True)
        self.addCleanup(os.remove, link)
        return letter


class OtherDrives(MappedDrives):
    """The workbook on another drive than the start directory."""

    def test_success_with_the_data_directory_on_another_drive(self):
        tree = Tree(self)
        letter = self.map_drive()
        data = os.path.join(drives()[letter], "work")
        os.mkdir(data)
        self.addCleanup(shutil.rmtree, data, True)
        tree.settings(["x", windows_path(tree.office), f"{letter}:\\work"])
        self.assertTrue(windows_path(tree.start).startswith("C:\\"))
        self.assert_success(tree.run(), tree, tree.office, data)

    def test_a_remembered_directory_that_is_gone_fails_neither_way(self):
        # cmd.exe hands on the directory it remembers for each drive as an
        # entry "=X:=X:\dir"; the system enters it when "X:" is made
        # current. When it is gone, the drive's root is entered instead.
        tree = Tree(self)
        letter = self.map_drive()
        data = os.path.join(drives()[letter], "work")
        os.mkdir(data)
        tree.settings(["x", windows_path(tree.office), f"{letter}:\\work"])
        self.assertTrue(windows_path(tree.start).startswith("C:\\"))
        for what, drive in (("the workbook's drive", letter), ("the start drive", "C")):
            with self.subTest(what):
                self.assertFalse(os.path.exists(os.path.join(drives()[drive], "gone")))
                if os.path.exists(tree.record):
                    os.remove(tree.record)
                starter = [harness.ARGS.starter, f"={drive}:={drive}:\\gone", "--"]
                self.assert_success(tree.run(starter=starter), tree, tree.office, data)


class Failures(MappedDrives):
    """A message and the stage's status for each stage's failure."""

    def check_failures_of(self, stages):
        """The cases of the stages `stages` show the stage's message and
        exit with the stage."""
        tree = Tree(self)
        letter = self.map_drive()
        start, office, work = (windows_path(d) for d in (tree.start, tree.office, tree.work))
        missing_drive = free_letters()[0]
        no_dir = work + "\\no such dir"
        empty_root = f"{letter}:\\"
        self.assertEqual((start[:3], work[:3]), ("C:\\", "C:\\"), "on the current drive")
        cases = [
            ("no settings file", None, 1,
             lambda d: stage_1(2, d, start)),
            ("settings file ends before the third value", ["x", office], 1,
             lambda d: stage_1(38, d, start)),
            ("data directory missing", ["x", office, no_dir], 2,
             lambda d: stage_2(no_dir)),
            ("data drive missing", ["x", office, f"{missing_drive}:\\nowhere"], 2,
             lambda d: stage_2(f"{missing_drive}:\\nowhere")),
            # No drive and no server: the folder is there on the current
            # drive, but a line 3 names no drive to change to.
            ("data directory without a drive", ["x", office, work[2:]], 2,
             lambda d: stage_2(work[2:])),
            ("no excel.exe in the directory", ["x", work, work], 3,
             lambda d: stage_3(2, d, work, work, work)),
            # "\excel.exe" on the data drive, whose root has none.
            ("empty excel directory", ["x", "", empty_root], 3,
             lambda d: stage_3(2, d, "", empty_root, empty_root)),
        ]
        for what, values, stage, expected in cases:
            if stage not in stages:
                continue
            with self.subTest(what):
                tree.settings(values)
                self.assert_failure(tree.run(), tree, stage, expected)


class SettingsFailures(Failures):
    def test_a_missing_or_short_settings_file_shows_stage_1(self):
        self.check_failures_of({1})


class StartFailures(Failures):
    def test_a_missing_folder_or_program_shows_its_stage(self):
        self.check_failures_of({2, 3})


class Names(harness.LauncherAssertions):
    """The program started under the name it has, from any encoding."""

    def test_blanks_in_the_excel_directory_never_start_the_program_at_the_cut(self):
        tree = Tree(self, office=os.path.join("Program Files", "Office"))
        planted = os.path.join(tree.root, "Program.exe")
        planted_record = os.path.join(tree.root, "planted-record.json")
        shutil.copy(harness.ARGS.standin, planted)
        tree.settings(["x", windows_path(tree.office), windows_path(tree.work)])
        run = tree.run(env={"MIVO_STANDIN_RECORD_PROGRAM": windows_path(planted_record)})
        self.assert_success(run, tree, tree.office, tree.work)
        time.sleep(1)
        self.assertFalse(os.path.exists(planted_record), "the planted Program.exe ran")

    def test_settings_in_each_encoding_with_japanese_directory_names(self):
        # 表 is 0x95 0x5C and ソ 0x83 0x5C in CP932: a trail byte that is
        # a backslash in ASCII.
        for encoding in ("cp932", "utf-8-sig", "utf-8", "utf-16-le-bom"):
            with self.subTest(encoding):
                tree = Tree(self, office="表計算ソフト", work="データ")
                tree.settings(["x", windows_path(tree.office), windows_path(tree.work)],
                              encoding)
                self.assert_success(tree.run(), tree, tree.office, tree.work)


if __name__ == "__main__":
    sys.exit(harness.main(("launcher", "standin", "reader", "wine", "starter")))
