"""The real mivo_xls.exe under Wine, on a Japanese system, in fresh trees
under the Wine prefix's drive C:. A stand-in "excel.exe" records how it was
started; msgbox_reader.exe, run beside the launcher, reads any message box
the launcher shows and presses its OK button.

    wine_test.py --launcher mivo_xls.exe --standin standin_excel.exe
                 --reader msgbox_reader.exe --wine run-in-wine [unittest args]

The suite runs itself through "run-in-wine --host", so every program it
starts shares one prefix, one wineserver and one display, and the
wineserver is stopped when the suite ends. With MIVO_SHOW_BOXES=1 it prints
the text of each box it checks.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
PREFIX = None
CRLF = "\r\n"
DEFAULT_CAPTION = "エラー"  # the system's caption for a box without one
IDOK = 1
SS_TYPEMASK, SS_ICON = 0x1F, 0x03


def stage_1(code, description, cwd):
    return CRLF.join([str(code), description, "",
                      "ファイル\u3000dir_data.txt を",
                      f"current directoy  の\u3000{cwd}\u3000に置いて下さい。"])


def stage_2(data):
    return f"check 3gyoume Dir_of_excel_data$ = {data}"


def stage_3(code, description, exe, cwd, data):
    return CRLF.join([str(code), description, f"check excel.exe in {exe}", "",
                      f"check mivo.xls in CurDir$ {cwd}", "",
                      f"check Curdir Dir_of_excel_data$ = {data}"])


def drives():
    """Drive letter -> the Linux directory it stands for, from dosdevices."""
    found = {}
    dosdevices = os.path.join(PREFIX, "dosdevices")
    for name in os.listdir(dosdevices):
        if len(name) == 2 and name[1] == ":" and name[0].isalpha():
            found[name[0].upper()] = os.path.realpath(os.path.join(dosdevices, name))
    return found


def windows_path(path):
    """The Windows name of a Linux path: through the drive whose directory
    is the deepest one holding it."""
    path = os.path.realpath(path)
    best = None
    for letter, root in drives().items():
        if path == root or path.startswith(root.rstrip("/") + "/"):
            if best is None or len(root) > len(best[1]):
                best = (letter, root)
    if best is None:
        raise AssertionError(f"no drive holds {path}")
    rest = os.path.relpath(path, best[1])
    return best[0] + ":\\" + ("" if rest == "." else rest.replace("/", "\\"))


def free_letters():
    used = set(drives())
    return [c for c in "MNOPQRSTUVWXY" if c not in used]


def wait_for(path, seconds=30):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def touch(path):
    open(path, "w").close()


class Run:
    """What one run of the launcher did."""

    def __init__(self, code, box, alive_while_shown, reader_code, output):
        self.code = code
        self.box = box  # the reader's record of the box, or None
        self.alive_while_shown = alive_while_shown
        self.reader_code = reader_code
        self.output = output

    def __repr__(self):
        return (f"exit {self.code}, reader exit {self.reader_code}, box {self.box!r}, "
                f"output {self.output!r}")


class Tree:
    """A start directory, an office directory with the stand-in as
    excel.exe and a workbook directory with mivo.xls, under one fresh
    directory of drive C:."""

    def __init__(self, case, office="office", work="work"):
        base = os.path.join(PREFIX, "drive_c", "mivo-tests")
        os.makedirs(base, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="t", dir=base)
        case.addCleanup(shutil.rmtree, self.root, True)
        self.start = self.make("start")
        self.office = self.make(office)
        self.work = self.make(work)
        self.record = os.path.join(self.root, "excel-record.json")
        shutil.copy(ARGS.standin, os.path.join(self.office, "excel.exe"))
        with open(os.path.join(self.work, "mivo.xls"), "w") as f:
            f.write("<table><tr><td>1</td></tr></table>\n")

    def make(self, *parts):
        path = os.path.join(self.root, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def settings(self, values, encoding="utf-8"):
        """Writes dir_data.txt, one value a line; None removes it."""
        path = os.path.join(self.start, "dir_data.txt")
        if values is None:
            if os.path.exists(path):
                os.remove(path)
            return
        text = "".join(v + "\r\n" for v in values)
        if encoding == "utf-16-le-bom":
            data = "\ufeff".encode("utf-16-le") + text.encode("utf-16-le")
        else:
            data = text.encode(encoding)
        with open(path, "wb") as f:
            f.write(data)

    def run(self, env=None):
        """Runs the launcher in the start directory with the reader beside
        it. A box found is left up until the launcher has been seen waiting
        on it, then closed with OK."""
        side = tempfile.mkdtemp(prefix="run", dir=self.root)
        box, press, stop = (os.path.join(side, n) for n in ("box.json", "press", "stop"))
        full_env = dict(os.environ, MIVO_STANDIN_RECORD=windows_path(self.record), **(env or {}))
        # Output to files, not pipes: a started program may hold them open
        # after the launcher has ended.
        with tempfile.TemporaryFile() as out:
            return self._run(out, box, press, stop, full_env)

    def _run(self, out, box, press, stop, full_env):
        reader = subprocess.Popen(
            [ARGS.wine, ARGS.reader, "--out", windows_path(box),
             "--process", os.path.basename(ARGS.launcher),
             "--press-after", windows_path(press), "--stop-file", windows_path(stop),
             "--timeout", "60"],
            cwd=self.root, stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        launcher = subprocess.Popen([ARGS.wine, ARGS.launcher], cwd=self.start, env=full_env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        try:
            shown, alive = None, None
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if os.path.exists(box):
                    shown = read_json(box)
                    break
                if launcher.poll() is not None or reader.poll() is not None:
                    break
                time.sleep(0.05)
            if shown is not None:
                # The box is up: the launcher must be waiting for the user.
                alive = launcher.poll() is None
                time.sleep(1)
                alive = alive and launcher.poll() is None
                touch(press)
            else:
                touch(stop)
            code = launcher.wait(timeout=60)
            reader_code = reader.wait(timeout=60)
        finally:
            for p in (launcher, reader):
                if p.poll() is None:
                    p.kill()
                    p.wait()
        out.seek(0)
        return Run(code, shown, alive, reader_code, out.read().decode(errors="replace"))

    def excel_record(self, seconds=30):
        if not wait_for(self.record, seconds):
            return None
        return read_json(self.record)


class WineLauncher(unittest.TestCase):
    def assert_success(self, run, tree, excel_dir, data_dir):
        """The launcher ended at once with 0 and no box, and excel.exe ran
        as `"<dir>\\excel.exe" mivo.xls` in the data directory."""
        self.assertEqual((run.code, run.box, run.reader_code), (0, None, 2), run)
        record = tree.excel_record()
        self.assertIsNotNone(record, "excel.exe did not run")
        program = windows_path(excel_dir) + "\\excel.exe"
        self.assertEqual(record["command_line"], f'"{program}" mivo.xls')
        self.assertEqual(record["args"], [program, "mivo.xls"])
        self.assertEqual(record["module"].lower(), program.lower())
        self.assertEqual(record["current_dir"], windows_path(data_dir))

    def assert_failure(self, run, tree, stage, expected):
        """One box, OK only, no icon, the system's caption, shown while the
        launcher waits; `expected(description)` is its text; exit `stage`;
        excel.exe never ran."""
        self.assertIsNotNone(run.box, f"no message box: {run}")
        box = run.box
        if os.environ.get("MIVO_SHOW_BOXES"):
            print(f"\n{box['caption']}: {box['text']!r}", file=sys.stderr)
        self.assertEqual(box["caption"], DEFAULT_CAPTION)
        buttons = [(c["id"], c["text"]) for c in box["controls"] if c["class"] == "Button"]
        self.assertEqual(buttons, [(IDOK, "OK")])
        icons = [c for c in box["controls"]
                 if c["class"] == "Static" and c["style"] & SS_TYPEMASK == SS_ICON and c["icon"]]
        self.assertEqual(icons, [], "the box shows no icon")
        self.assertTrue(run.alive_while_shown, "the launcher ended while its box was up")
        self.assertEqual(run.reader_code, 0, "the box closed with OK")
        self.assertEqual(run.code, stage, run)

        text = box["text"]
        lines = text.split(CRLF)
        description = lines[1] if stage != 2 and len(lines) > 1 else ""
        if stage != 2:
            # The system's text in the user's language, as one line.
            self.assertTrue(description.strip(), text)
            self.assertEqual(description, description.rstrip(), text)
            self.assertNotRegex(description, "[\r\n]")
            self.assertTrue(any(ord(c) > 0x7F for c in description),
                            f"not the Japanese text: {description!r}")
        self.assertEqual(text, expected(description))
        self.assertIsNone(tree.excel_record(seconds=0), "excel.exe must not run")

    def test_success_with_the_data_directory_on_another_drive(self):
        tree = Tree(self)
        letter = self.map_drive()
        data = os.path.join(drives()[letter], "work")
        os.mkdir(data)
        self.addCleanup(shutil.rmtree, data, True)
        tree.settings(["x", windows_path(tree.office), f"{letter}:\\work"])
        self.assertTrue(windows_path(tree.start).startswith("C:\\"))
        self.assert_success(tree.run(), tree, tree.office, data)

    def test_failures_show_the_stage_message_and_exit_with_the_stage(self):
        tree = Tree(self)
        letter = self.map_drive()
        start, office, work = (windows_path(d) for d in (tree.start, tree.office, tree.work))
        missing_drive = free_letters()[0]
        no_dir = work + "\\no such dir"
        empty_root = f"{letter}:\\"
        cases = [
            ("no settings file", None, 1,
             lambda d: stage_1(2, d, start)),
            ("settings file ends before the third value", ["x", office], 1,
             lambda d: stage_1(38, d, start)),
            ("data directory missing", ["x", office, no_dir], 2,
             lambda d: stage_2(no_dir)),
            ("data drive missing", ["x", office, f"{missing_drive}:\\nowhere"], 2,
             lambda d: stage_2(f"{missing_drive}:\\nowhere")),
            ("no excel.exe in the directory", ["x", work, work], 3,
             lambda d: stage_3(2, d, work, work, work)),
            # "\excel.exe" on the data drive, whose root has none.
            ("empty excel directory", ["x", "", empty_root], 3,
             lambda d: stage_3(2, d, "", empty_root, empty_root)),
        ]
        for what, values, stage, expected in cases:
            with self.subTest(what):
                tree.settings(values)
                self.assert_failure(tree.run(), tree, stage, expected)

    def test_blanks_in_the_excel_directory_never_start_the_program_at_the_cut(self):
        tree = Tree(self, office=os.path.join("Program Files", "Office"))
        planted = os.path.join(tree.root, "Program.exe")
        planted_record = os.path.join(tree.root, "planted-record.json")
        shutil.copy(ARGS.standin, planted)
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

    def map_drive(self):
        """Maps a free drive letter to a fresh directory for this test."""
        letter = free_letters()[-1]
        target = tempfile.mkdtemp(prefix=f"drive-{letter.lower()}-",
                                  dir=os.path.dirname(PREFIX))
        link = os.path.join(PREFIX, "dosdevices", letter.lower() + ":")
        os.symlink(target, link)
        self.addCleanup(shutil.rmtree, target, True)
        self.addCleanup(os.remove, link)
        return letter


def build_tree_above(path):
    path = os.path.realpath(path)
    while True:
        if os.path.exists(os.path.join(path, "CMakeCache.txt")):
            return path
        if path == os.path.dirname(path):
            return None
        path = os.path.dirname(path)


def main():
    global ARGS, PREFIX
    parser = argparse.ArgumentParser()
    for name in ("launcher", "standin", "reader", "wine"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("launcher", "standin", "reader", "wine"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))

    if not os.environ.get("MIVO_WINE_SUITE"):
        # Once more, inside one run-in-wine session: the prefix of the
        # launcher's build tree unless one is given.
        env = dict(os.environ, MIVO_WINE_SUITE="1")
        if not env.get("MIVO_WINEPREFIX"):
            build = build_tree_above(os.path.dirname(ARGS.launcher))
            if build:
                env["MIVO_WINEPREFIX"] = os.path.join(build, "wineprefix")
        sys.stdout.flush()
        return subprocess.call([ARGS.wine, "--host", sys.executable] + sys.argv, env=env)

    PREFIX = os.environ["WINEPREFIX"]
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
