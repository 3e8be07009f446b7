"""What the tests that run Windows programs of the build under Wine share:
the messages of mivo_xls.exe, Windows names of Linux paths, a fresh tree
under the prefix's drive C:, one run of the launcher with msgbox_reader.exe
beside it, the checks of its box, and the start of a suite inside one
run-in-wine session.

A suite calls main() with the names of the paths it is given (the programs
among them); they end up as attributes of ARGS, made absolute. PREFIX is
the Wine prefix.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from messages import windows_message  # noqa: E402

ARGS = None
PREFIX = None
CRLF = "\r\n"
DEFAULT_CAPTION = "エラー"  # the system's caption for a box without one
IDOK = 1
# What Wine gives when a program it starts dies before it is running: Wine's
# own failure under load, not the launcher's.
ERROR_INTERNAL_ERROR = 1359
SS_TYPEMASK, SS_ICON = 0x1F, 0x03
# How a started program is asked to show its window: STARTUPINFO's flag that
# makes wShowWindow count, and the normal window that takes the focus.
STARTF_USESHOWWINDOW, SW_SHOWNORMAL = 0x1, 1
LAUNCHER_SECONDS = 60  # the longest any one program may take


def stage_1(code, description, cwd):
    return windows_message(1, code=code, description=description, cwd=cwd)


def stage_2(data):
    return windows_message(2, data=data)


def stage_3(code, description, exe, cwd, data):
    return windows_message(3, code=code, description=description, exe=exe, cwd=cwd, data=data)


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


def drive_c(*parts):
    return os.path.join(PREFIX, "drive_c", *parts)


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


def run_launcher(launcher, cwd, side, env, starter=()):
    """Runs `launcher` in `cwd` with the reader beside it, the reader's
    files in the directory `side`; with `starter`, a Windows program and its
    arguments, through that program, which is given the launcher's Windows
    path last. A box found is left up until the launcher has been seen
    waiting on it, then closed with OK. Every wait is bounded: a launcher
    that hangs is killed and raises TimeoutExpired."""
    box, press, stop = (os.path.join(side, n) for n in ("box.json", "press", "stop"))
    # Output to files, not pipes: a started program may hold them open
    # after the launcher has ended.
    with tempfile.TemporaryFile() as out:
        reader = subprocess.Popen(
            [ARGS.wine, ARGS.reader, "--out", windows_path(box),
             "--process", os.path.basename(launcher),
             "--press-after", windows_path(press), "--stop-file", windows_path(stop),
             "--timeout", str(LAUNCHER_SECONDS)],
            cwd=side, stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        command = [*starter, windows_path(launcher)] if starter else [launcher]
        program = subprocess.Popen([ARGS.wine, *command], cwd=cwd, env=env,
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        try:
            shown, alive = None, None
            deadline = time.monotonic() + LAUNCHER_SECONDS
            while time.monotonic() < deadline:
                if os.path.exists(box):
                    shown = read_json(box)
                    break
                if program.poll() is not None or reader.poll() is not None:
                    break
                time.sleep(0.05)
            if shown is not None:
                # The box is up: the launcher must be waiting for the user.
                alive = program.poll() is None
                time.sleep(1)
                alive = alive and program.poll() is None
                touch(press)
            else:
                touch(stop)
            code = program.wait(timeout=LAUNCHER_SECONDS)
            reader_code = reader.wait(timeout=LAUNCHER_SECONDS)
        finally:
            left = [p for p in (program, reader) if p.poll() is None]
            for p in left:
                p.kill()
                p.wait()
            if left:
                # Killing run-in-wine leaves the Windows program it ran, and a
                # box of it left up would be the next run's: the prefix's
                # programs go with its wineserver.
                subprocess.run([ARGS.wine, "--host", "wineserver", "-k"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=LAUNCHER_SECONDS)
        out.seek(0)
        return Run(code, shown, alive, reader_code, out.read().decode(errors="replace"))


# What msgbox_reader.exe ends with by itself; its 1 (bad arguments) comes
# with its usage line.
READER_STATUSES = (0, 2, 3, 4, 5)


def helper_ended_by_wine(run, starter):
    """Whether Wine, not the helper itself, ended a helper of the test in
    `run`: the box reader with a status it never gives, or the starter with
    no word of the status the launcher ended with (its own status is the
    launcher's only when it says so). The launcher's status is then not
    known, or not what the run gives; a status the starter says the
    launcher ended with is the launcher's."""
    reader_own = run.reader_code in READER_STATUSES or (
        run.reader_code == 1 and "usage: msgbox_reader" in run.output)
    if not reader_own:
        return True
    if not starter:
        return False
    said = re.findall(r"^start_with_env: .* ended with status (\d+)\r?$", run.output, re.M)
    return said != [str(run.code)]


def wine_failed_to_start(run):
    """Whether Wine failed to start a program in `run`: the launcher's stage
    3 message with ERROR_INTERNAL_ERROR, or the starter saying so."""
    shown = run.box["text"].split(CRLF)[0] if run.box else None
    starter = re.search(rf"^start_with_env: cannot start .*: {ERROR_INTERNAL_ERROR}\r?$",
                        run.output, re.M)
    return (run.code == 3 and shown == str(ERROR_INTERNAL_ERROR)) or starter is not None


class Tree:
    """A start directory, an office directory with the stand-in as
    excel.exe and a workbook directory with mivo.xls, under one fresh
    directory `root` of drive C:. What the tests themselves write (the
    stand-in's record, the reader's files) goes to a second fresh directory
    `outside`, so the tree holds only what a user would have."""

    def __init__(self, case, office="office", work="work"):
        base = drive_c("mivo-tests")
        os.makedirs(base, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="t", dir=base)
        case.addCleanup(shutil.rmtree, self.root, True)
        self.outside = tempfile.mkdtemp(prefix="o", dir=base)
        case.addCleanup(shutil.rmtree, self.outside, True)
        self.start = self.make("start")
        self.office = self.make(office)
        self.work = self.make(work)
        self.settings_path = os.path.join(self.start, "dir_data.txt")
        self.record = os.path.join(self.outside, "excel-record.json")
        shutil.copy(ARGS.standin, os.path.join(self.office, "excel.exe"))
        with open(os.path.join(self.work, "mivo.xls"), "w") as f:
            f.write("<table><tr><td>1</td></tr></table>\n")

    def make(self, *parts):
        path = os.path.join(self.root, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def settings(self, values, encoding="utf-8"):
        """Writes dir_data.txt, one value a line; None removes it."""
        if values is None:
            if os.path.exists(self.settings_path):
                os.remove(self.settings_path)
            return
        text = "".join(v + "\r\n" for v in values)
        if encoding == "utf-16-le-bom":
            data = "\ufeff".encode("utf-16-le") + text.encode("utf-16-le")
        else:
            data = text.encode(encoding)
        self.settings_bytes(data)

    def settings_bytes(self, data):
        with open(self.settings_path, "wb") as f:
            f.write(data)

    def run(self, env=None, launcher=None, cwd=None, starter=()):
        """Runs the launcher (ARGS.launcher unless given) in the start
        directory (or `cwd`), through `starter` if given (run_launcher); the
        stand-in records to self.record. A run in which Wine could not start
        a program (wine_failed_to_start), ended a helper of the test
        (helper_ended_by_wine), or the launcher did not end in time, runs
        once more, saying so."""
        full_env = dict(os.environ, MIVO_STANDIN_RECORD=windows_path(self.record), **(env or {}))
        for attempt in (1, 2):
            side = tempfile.mkdtemp(prefix="run", dir=self.outside)
            try:
                run = run_launcher(launcher or ARGS.launcher, cwd or self.start, side, full_env,
                                   starter)
            except subprocess.TimeoutExpired as hung:
                if attempt == 2:
                    raise
                # Seen once on a busy machine: one box never read, its program
                # killed after the wait; a launcher that hangs hangs twice.
                print(f"\nwine_harness: {hung}; running the case once more", file=sys.stderr, flush=True)
                if os.path.exists(self.record):
                    os.remove(self.record)
                continue
            if attempt == 2:
                return run
            if wine_failed_to_start(run):
                why = f"Wine could not start a program (error {ERROR_INTERNAL_ERROR})"
            elif helper_ended_by_wine(run, starter):
                why = "Wine ended a helper of the test, not with a status of the helper's own"
            else:
                return run
            print(f"\nwine_harness: {why}; running the case once more: {run}",
                  file=sys.stderr, flush=True)
            # What the first excel.exe wrote is not the second run's.
            if os.path.exists(self.record):
                os.remove(self.record)

    def excel_record(self, seconds=LAUNCHER_SECONDS):
        if not wait_for(self.record, seconds):
            return None
        return read_json(self.record)


class LauncherAssertions(unittest.TestCase):
    """Checks of what one run of the launcher did."""

    def assert_success(self, run, tree, excel_dir, data_dir):
        """The launcher ended at once with 0 and no box, and excel.exe ran
        as `"<dir>\\excel.exe" mivo.xls` in the data directory, asked for a
        normal window."""
        self.assertEqual((run.code, run.box, run.reader_code), (0, None, 2), run)
        record = tree.excel_record()
        self.assertIsNotNone(record, "excel.exe did not run")
        program = windows_path(excel_dir) + "\\excel.exe"
        self.assertEqual(record["command_line"], f'"{program}" mivo.xls')
        self.assertEqual(record["args"], [program, "mivo.xls"])
        self.assertEqual(record["module"].lower(), program.lower())
        self.assertEqual(record["current_dir"], windows_path(data_dir))
        self.assert_normal_window(record)

    def assert_normal_window(self, record):
        """The stand-in was asked to show a normal window: the show state
        given, and given as SW_SHOWNORMAL."""
        self.assertTrue(record["startup_flags"] & STARTF_USESHOWWINDOW,
                        f"no show state given: {record}")
        self.assertEqual(record["show_window"], SW_SHOWNORMAL, record)

    def assert_box(self, run, stage):
        """One box, OK only, no icon, the system's caption, shown while the
        launcher waits and closed with OK; exit `stage`. Gives its text."""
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
        return box["text"]

    def assert_description(self, text):
        """The system's text for the code, in the user's language, as one
        line: the message's second line. Gives it."""
        lines = text.split(CRLF)
        description = lines[1] if len(lines) > 1 else ""
        self.assertTrue(description.strip(), text)
        self.assertEqual(description, description.rstrip(), text)
        self.assertNotRegex(description, "[\r\n]")
        self.assertTrue(any(ord(c) > 0x7F for c in description),
                        f"not the Japanese text: {description!r}")
        return description

    def assert_failure(self, run, tree, stage, expected):
        """The stage's box (assert_box) whose text is
        `expected(description)`; excel.exe never ran."""
        text = self.assert_box(run, stage)
        description = self.assert_description(text) if stage != 2 else ""
        self.assertEqual(text, expected(description))
        self.assertIsNone(tree.excel_record(seconds=0), "excel.exe must not run")


def _part(text):
    k, n = (int(x) for x in text.split("/"))
    if not 1 <= k <= n:
        raise ValueError(text)
    return k, n


def part_of(rows):
    """The rows of a table that this run checks: with --part K/N the K-th
    of N about equal runs of them, else all."""
    rows = list(rows)
    k, n = ARGS.part
    return rows[(k - 1) * len(rows) // n:k * len(rows) // n]


def build_tree_above(path):
    path = os.path.realpath(path)
    while True:
        if os.path.exists(os.path.join(path, "CMakeCache.txt")):
            return path
        if path == os.path.dirname(path):
            return None
        path = os.path.dirname(path)


def own_prefix_env(suffix):
    """The environment for a suite that runs in a Wine prefix of its own,
    "<prefix><suffix>", made as a copy of the shared prefix (run-in-wine);
    the shared one is MIVO_WINEPREFIX, or else the build tree's above the
    --launcher given."""
    prefix = os.environ.get("MIVO_WINEPREFIX")
    if not prefix:
        build = build_tree_above(os.path.dirname(os.path.abspath(
            sys.argv[sys.argv.index("--launcher") + 1])))
        if not build:
            sys.exit(f"{os.path.basename(sys.argv[0])}: no build tree above the launcher;"
                     " set MIVO_WINEPREFIX")
        prefix = os.path.join(build, "wineprefix")
    return dict(os.environ, MIVO_WINEPREFIX=prefix + suffix, MIVO_WINEPREFIX_TEMPLATE=prefix)


def main(paths, flags=()):
    """Runs the unittest suite of __main__ with a required option --<name>
    for each of `paths`, made absolute in ARGS, an option --<name> that is
    true when given for each of `flags`, --all-but CLASS[.TEST] (again for
    more) to run every test but those, and --part K/N (part_of). `paths[0]`
    is a program of
    the build, whose build tree's prefix is used unless MIVO_WINEPREFIX
    names one. The suite runs once more inside one "run-in-wine --host"
    session, so every program it starts shares one prefix, one wineserver
    and one display, and the wineserver is stopped when it ends."""
    global ARGS, PREFIX
    parser = argparse.ArgumentParser()
    for name in paths:
        parser.add_argument("--" + name, required=True)
    for name in flags:
        parser.add_argument("--" + name, action="store_true")
    # A suite in several parts: one part names its tests (unittest's own
    # arguments), another runs all but those.
    parser.add_argument("--all-but", action="append", default=[], metavar="CLASS[.TEST]")
    # And a long table in parts: see part_of.
    parser.add_argument("--part", type=_part, default=(1, 1), metavar="K/N")
    ARGS, rest = parser.parse_known_args()
    for name in paths:
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))

    if not os.environ.get("MIVO_WINE_SUITE"):
        env = dict(os.environ, MIVO_WINE_SUITE="1")
        if not env.get("MIVO_WINEPREFIX"):
            build = build_tree_above(os.path.dirname(getattr(ARGS, paths[0])))
            if build:
                env["MIVO_WINEPREFIX"] = os.path.join(build, "wineprefix")
        sys.stdout.flush()
        return subprocess.call([ARGS.wine, "--host", sys.executable] + sys.argv, env=env)

    PREFIX = os.environ["WINEPREFIX"]
    program = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, exit=False,
                            testRunner=_CountingRunner)
    # A set-up that failed (of the module or of a class) kept its checks
    # from running: each is named, and counts as failed.
    not_run = [name for name in _ALL if name not in _STARTED]
    for name in not_run:
        print(f"not run (its set-up failed): {name}", file=sys.stderr)
    if not_run:
        print(f"{len(not_run)} of {len(_ALL)} checks not run, counted as failed",
              file=sys.stderr)
    return 0 if program.result.wasSuccessful() and not not_run else 1


_ALL = []  # the ids of the suite's tests
_STARTED = set()  # the ids of those that ran


class _CountingResult(unittest.TextTestResult):
    def startTest(self, test):
        _STARTED.add(test.id())
        super().startTest(test)


class _CountingRunner(unittest.TextTestRunner):
    resultclass = _CountingResult

    def run(self, test):
        left_out = ["__main__." + name for name in ARGS.all_but]

        def named(t, name):  # the test, or a test of the class
            return t.id() == name or t.id().startswith(name + ".")
        unknown = [n for n in left_out if not any(named(t, n) for t in _each_test(test))]
        if unknown:
            raise SystemExit(f"wine_harness: --all-but names no test of the suite: {unknown}")
        if left_out:
            test = unittest.TestSuite(t for t in _each_test(test)
                                      if not any(named(t, n) for n in left_out))
        # Named before the run, which lets go of each test once it ran.
        _ALL.extend(t.id() for t in _each_test(test))
        return super().run(test)


def _each_test(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from _each_test(item)
        else:
            yield item
