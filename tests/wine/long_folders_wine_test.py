"""Lines 2 and 3 of every length, the folders absent or made, read by the
real mivo_xls.exe under Wine: each run ends in a launch or in the box of the
stage that failed, with that stage's exit status and a code that says why,
and nothing in Wine's output tells of a crash.

    long_folders_wine_test.py --launcher mivo_xls.exe --standin standin_excel.exe
                              --reader msgbox_reader.exe --wine run-in-wine
                              [--part K/N]

MIVO_LONG_FOLDER_LENGTHS sweeps other lengths (lengths_asked).

The folders are ordinary names joined with backslashes, Japanese among
them, made one level at a time (deeper than Linux takes a path whole). The
limits the program keeps to are Windows' own: a started program inherits a
current directory of at most MAX_PATH - 2 characters (without its final
backslash), and without long paths (which Wine does not have) a program
path fits in MAX_PATH with its terminator; a value longer than any Windows
path, 32,767 characters, is not read at all.
"""

import os
import re
import shutil
import sys

import wine_harness as harness
from wine_harness import Tree, stage_1, stage_2, stage_3, windows_path

SUCCESS = 0
ERROR_PATH_NOT_FOUND = 3
ERROR_FILENAME_EXCED_RANGE = 206
MAX_PATH = 260
LONGEST_VALUE = 32767
EXCEL = "\\excel.exe"

# Around each edge: MAX_PATH for the program and the current directory,
# where Wine 8 and 10 broke (from about 400, 1,020 to 1,033, 4,050 to
# 4,100), Linux's PATH_MAX in UTF-8 bytes, and the longest value.
LENGTHS = [200, 249, 250, 258, 259, 260, 400, 600, 700, 1000, 1020, 1025, 1033, 2000, 3000,
           4050, 4100, 8000, 16000, 32767, 32768, 40000]
NAMES = ["Documents", "営業部", "Projects", "2024年度", "売上データ", "archive", "共有フォルダー"]

# What Wine prints when a program crashes.
CRASH = re.compile(r"unhandled (exception|page fault)|stack overflow|winedbg|c0000005|c00000fd",
                   re.I)


def folder_names(base, length):
    """Names that, joined to `base` with backslashes, make `length`
    characters (UTF-16 units: all of NAMES are in the BMP)."""
    names, used, i = [], len(base), 0
    while used < length:
        room = length - used - 1
        if room == 0:  # no room for a backslash and a name: a longer last name
            names[-1] += "x"
            used += 1
            continue
        names.append(NAMES[i % len(NAMES)][:room])
        used += 1 + len(names[-1])
        i += 1
    assert used == length, (base, length, used)
    return names


def make_folders(root, names, file_name, source):
    """Makes root/names... one level at a time and puts a copy of `source`
    there as `file_name`."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for name in names:
            os.mkdir(name, dir_fd=fd)
            inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
        out = os.open(file_name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o755, dir_fd=fd)
        with open(source, "rb") as f, os.fdopen(out, "wb") as target:
            shutil.copyfileobj(f, target)
    finally:
        os.close(fd)


def remove_folders(root, names):
    """Removes root/names... and what the deepest holds, one level at a
    time from the top (shutil.rmtree recurses once a level): each step lifts
    the level below into root and removes the emptied one."""
    root_fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        top = names[0]
        for i, name in enumerate(names[1:]):
            top_fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY, dir_fd=root_fd)
            lifted = f"lifted-{i % 2}"
            os.rename(name, lifted, src_dir_fd=top_fd, dst_dir_fd=root_fd)
            os.close(top_fd)
            os.rmdir(top, dir_fd=root_fd)
            top = lifted
        last_fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY, dir_fd=root_fd)
        try:
            for entry in os.listdir(last_fd):
                os.unlink(entry, dir_fd=last_fd)
        finally:
            os.close(last_fd)
        os.rmdir(top, dir_fd=root_fd)
    finally:
        os.close(root_fd)


def expected(line, length, made):
    """The exit status and the box's code (None for stage 2's box, which
    shows none) of a run with `line` that long."""
    if length > LONGEST_VALUE:
        return 1, ERROR_FILENAME_EXCED_RANGE
    if line == 2:
        if length + len(EXCEL) + 1 > MAX_PATH:
            return 3, ERROR_FILENAME_EXCED_RANGE
        return (SUCCESS, None) if made else (3, ERROR_PATH_NOT_FOUND)
    if length + 2 > MAX_PATH:
        return 2, None
    return (SUCCESS, None) if made else (2, None)




def lengths_asked(text):
    """MIVO_LONG_FOLDER_LENGTHS, for a wider sweep than the table: ranges
    "A-B" or "A-B/STEP" and "random:N" (N lengths from 200 to 40,000, the
    same each time), comma-separated."""
    import random
    lengths = set()
    for part in text.split(","):
        if part.startswith("random:"):
            rng = random.Random(19)
            lengths.update(rng.randint(200, 40000) for _ in range(int(part[7:])))
        else:
            span, _, step = part.partition("/")
            low, _, high = span.partition("-")
            lengths.update(range(int(low), int(high or low) + 1, int(step or 1)))
    return sorted(lengths)


if os.environ.get("MIVO_LONG_FOLDER_LENGTHS"):
    LENGTHS = lengths_asked(os.environ["MIVO_LONG_FOLDER_LENGTHS"])
CASES = [(line, length, made) for line in (2, 3) for length in LENGTHS for made in (False, True)]


class LongFolders(harness.LauncherAssertions):
    def check(self, line, length, made):
        tree = Tree(self)
        base = windows_path(tree.root)
        names = folder_names(base, length)
        value = base + "\\" + "\\".join(names)
        deep = os.path.join(tree.root, *names)
        if made:
            self.addCleanup(remove_folders, tree.root, names)
            if line == 2:
                make_folders(tree.root, names, "excel.exe", harness.ARGS.standin)
            else:
                make_folders(tree.root, names, "mivo.xls", os.path.join(tree.work, "mivo.xls"))
        office, work = windows_path(tree.office), windows_path(tree.work)
        values = ["x", value, work] if line == 2 else ["x", office, value]
        tree.settings(values, encoding="utf-8-sig")

        run = tree.run()
        status, code = expected(line, length, made)
        what = f"line {line} of {length} characters, folders {'made' if made else 'absent'}"
        self.assertNotRegex(run.output, CRASH, what)
        if status == SUCCESS:
            self.assert_success(run, tree, deep if line == 2 else tree.office,
                                deep if line == 3 else tree.work)
        elif status == 1:
            self.assert_failure(run, tree, 1, lambda d: stage_1(code, d, windows_path(tree.start)))
        elif status == 2:
            self.assert_failure(run, tree, 2, lambda d: stage_2(values[2]))
        else:
            self.assert_failure(run, tree, 3,
                                lambda d: stage_3(code, d, values[1], values[2], values[2]))

    def test_every_length_of_lines_2_and_3_ends_in_a_launch_or_its_stage(self):
        for case in harness.part_of(CASES):
            with self.subTest(line=case[0], length=case[1], made=case[2]):
                self.check(*case)


if __name__ == "__main__":
    sys.exit(harness.main(("launcher", "standin", "reader", "wine")))
