"""Bad input and faults under Wine, each row against the real mivo_xls.exe
in a fresh tree under drive C:: the stage's message box and exit status, no
crash and no hang, and nothing in the tree created, changed or removed.

    bad_input_wine_test.py --launcher mivo_xls.exe --standin standin_excel.exe
                           --reader msgbox_reader.exe --wine run-in-wine

The rows are those of tests/e2e/bad_input_test.py that mean something on
Windows. Codes are Windows error codes as Wine gives them; the description
line is whatever text Wine has for the code, so only its shape is checked.

A file that may not be read needs a session whose processes, the
wineserver included, cannot override file permissions. Root's can, so as
root the suite runs itself without those capabilities and in a Wine prefix
of its own ("<prefix>-nocaps", copied from the shared one on first use): a
wineserver of the shared prefix may be running for other tests with all of
root's rights, and one started here without them must not serve those tests
either.
"""

import hashlib
import os
import stat
import subprocess
import sys
import time

import wine_harness as harness
from wine_harness import CRLF, Tree, stage_1, stage_2, stage_3, windows_path

CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH = 1, 2

# Windows error codes the rows expect.
ERROR_FILE_NOT_FOUND = 2
ERROR_ACCESS_DENIED = 5
ERROR_INVALID_HANDLE = 6
ERROR_HANDLE_EOF = 38
ERROR_INVALID_NAME = 123
ERROR_BAD_EXE_FORMAT = 193
ERROR_FILENAME_EXCED_RANGE = 206
ERROR_OPEN_FAILED = 110

JUNK = bytes(range(256)) * 4


def snapshot(root):
    """Every entry at or below root: type, mode, and for a file its size and
    the SHA-256 of its contents (of a file nobody may read, only that), for
    a link its target."""
    entries = {}

    def add(path):
        st = os.lstat(path)
        if os.path.islink(path):
            what = ("link", os.readlink(path))
        elif os.path.isdir(path):
            what = ("dir", st.st_mode)
        elif not stat.S_ISREG(st.st_mode):
            what = ("special", st.st_mode)  # a FIFO: reading it could wait forever
        elif not st.st_mode & 0o444:
            what = ("file", st.st_mode, st.st_size, "unreadable")
        else:
            digest = hashlib.sha256()
            with open(path, "rb") as f:
                while block := f.read(1 << 20):
                    digest.update(block)
            what = ("file", st.st_mode, st.st_size, digest.hexdigest())
        entries[os.path.relpath(path, root)] = what

    add(root)
    for directory, subdirs, files in os.walk(root):
        for name in subdirs + files:
            add(os.path.join(directory, name))
    return entries


def exe_path(t):
    return os.path.join(t.office, "excel.exe")


def good_values(t, data=None):
    return ["x", windows_path(t.office), windows_path(data or t.work)]


# How each row lays out its tree. Each may set t.data (the directory excel.exe
# is to run in), t.record (where its record turns up) or return the
# environment of the run.

def settings_is_directory(t):
    os.mkdir(t.settings_path)


def settings_empty(t):
    t.settings_bytes(b"")


def settings_binary_junk(t):
    # Not UTF-8, so read in code page 932: line ends at 0x0A and 0x0D, and
    # the DOS end-of-file mark at 0x1A ends the file, so the third value is
    # the bytes 0x0E to 0x19. Four NULs in 512 units make no UTF-16.
    t.settings_bytes(JUNK)


def settings_nul_in_exe_dir(t):
    office, work = (windows_path(d).encode() for d in (t.office, t.work))
    # Cut at the NUL this would name the real program.
    t.settings_bytes(b"x\r\n" + office + b"\0\\elsewhere\r\n" + work + b"\r\n")


def settings_nul_in_data_dir(t):
    office, work = (windows_path(d).encode() for d in (t.office, t.work))
    t.settings_bytes(b"x\r\n" + office + b"\r\n" + work + b"\0\\elsewhere\r\n")


def settings_lone_cr(t):
    t.settings_bytes("\r".join(good_values(t)).encode() + b"\r")


def settings_big_first_line(t):
    # 20 MB of three-byte characters: the encoding is told from the first
    # block, which ends inside one.
    first = "設定".encode() * ((20 << 20) // 6)
    t.settings_bytes(first + CRLF.join([""] + good_values(t)[1:] + [""]).encode())


def settings_huge_tail(t):
    t.settings(good_values(t))
    with open(t.settings_path, "ab") as f:
        f.truncate(os.path.getsize(t.settings_path) + (1 << 30))  # sparse


def settings_dangling_link(t):
    os.symlink(os.path.join(t.root, "gone.txt"), t.settings_path)


def settings_fifo(t):
    os.mkfifo(t.settings_path)


def settings_fifo_held_open(t):
    # Someone has it open for writing and never writes: a read waits forever.
    settings_fifo(t)
    t.open_fds = [os.open(t.settings_path, os.O_RDWR)]


def settings_link_to_dev_zero(t):
    # Reads forever.
    os.symlink("/dev/zero", t.settings_path)


def settings_unreadable(t):
    t.settings(good_values(t))
    os.chmod(t.settings_path, 0)


def data_dir_is_file(t):
    t.settings(["x", windows_path(t.office), windows_path(t.work) + "\\mivo.xls"])


def long_data_dir(t, length):
    """A real directory whose Windows name is `length` characters."""
    path = t.work
    while len(windows_path(path)) < length:
        left = length - len(windows_path(path)) - 1
        path = os.path.join(path, "d" * (min(left, 60) if left != 61 else 30))
    return path


def data_dir_of(length):
    # A started program inherits the current directory in room for MAX_PATH
    # characters with its final backslash and terminator: at 259 characters
    # and more Excel could not be started there, so the launcher does not
    # enter it, with a stage 2 message.
    def make(t):
        t.data = long_data_dir(t, length)
        os.makedirs(t.data, exist_ok=True)
        t.settings(good_values(t, t.data))
    return make


def excel_is_directory(t):
    os.remove(exe_path(t))
    os.mkdir(exe_path(t))
    t.settings(good_values(t))


def excel_not_a_program(t):
    with open(exe_path(t), "wb") as f:
        f.write(b"this is no program\r\n")
    t.settings(good_values(t))


def excel_fails_at_once(t):
    # The stand-in writes "<record>.tmp" and moves it onto <record>; with a
    # directory there the move fails and it exits at once with 11, the
    # ".tmp" left behind to show that it ran and how.
    target = os.path.join(t.outside, "fails")
    os.mkdir(target)
    t.record = target + ".tmp"
    t.failed_target = target
    t.settings(good_values(t))
    return {"MIVO_STANDIN_RECORD_EXCEL": windows_path(target)}


def wait_for_whole_json(path, seconds=30):
    """Waits until a file another program is still writing reads as JSON."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            harness.read_json(path)
            return
        except (OSError, ValueError):
            time.sleep(0.05)


def message_1(code):
    return lambda t, d: stage_1(code, d, windows_path(t.start))


def message_3(code):
    def text(t, d):
        work = windows_path(t.data)
        return stage_3(code, d, windows_path(t.office), work, work)
    return text


# A NUL in a value shows as the replacement character: the box's text does
# not end there.
def nul_in_exe_dir_message(t, d):
    office, work = windows_path(t.office), windows_path(t.work)
    return stage_3(ERROR_INVALID_NAME, d, office + "\uFFFD\\elsewhere", work, work)


def nul_in_data_dir_message(t, d):
    return stage_2(windows_path(t.work) + "\uFFFD\\elsewhere")


SUCCESS = 0
# Each row: what it is, how to make it, the exit status, and for a failure
# the box's text from the tree and the description line. In groups, one
# test each, so that a run reports as it goes (CTest runs each group as a
# test of its own).
SETTINGS_CONTENTS = [
    ("settings file is a directory", settings_is_directory, 1,
     message_1(ERROR_ACCESS_DENIED)),
    ("settings file is empty", settings_empty, 1, message_1(ERROR_HANDLE_EOF)),
    ("settings file is binary junk", settings_binary_junk, 2,
     lambda t, d: stage_2(JUNK[0x0E:0x1A].decode("ascii"))),
    ("NUL byte inside the excel directory", settings_nul_in_exe_dir, 3,
     nul_in_exe_dir_message),
    ("NUL byte inside the data directory", settings_nul_in_data_dir, 2,
     nul_in_data_dir_message),
    ("lone CR line ends", settings_lone_cr, SUCCESS, None),
]
BIG_SETTINGS_FILES = [
    ("a 20 MB first line", settings_big_first_line, SUCCESS, None),
    ("1 GB after the third line", settings_huge_tail, SUCCESS, None),
]
SETTINGS_FILE_KINDS = [
    ("settings file is a dangling link", settings_dangling_link, 1,
     message_1(ERROR_FILE_NOT_FOUND)),
    ("settings file cannot be read", settings_unreadable, 1, message_1(ERROR_ACCESS_DENIED)),
    # Only a file on a disk is read.
    ("settings file is a FIFO", settings_fifo, 1, message_1(ERROR_OPEN_FAILED)),
    ("settings file is a FIFO held open for writing", settings_fifo_held_open, 1,
     message_1(ERROR_OPEN_FAILED)),
    ("settings file is a link to /dev/zero", settings_link_to_dev_zero, 1,
     message_1(ERROR_OPEN_FAILED)),
]
DATA_DIRECTORIES = [
    ("data directory is a file", data_dir_is_file, 2,
     lambda t, d: stage_2(windows_path(t.work) + "\\mivo.xls")),
    ("data directory of 258 characters, the longest that fits", data_dir_of(258), SUCCESS, None),
    # Longer, it is never entered (long_folders_wine_test.py has them all).
    ("data directory of 259 characters", data_dir_of(259), 2,
     lambda t, d: stage_2(windows_path(t.data))),
]
EXCEL_PROGRAMS = [
    # Windows itself says ERROR_ACCESS_DENIED here.
    ("excel.exe is a directory", excel_is_directory, 3, message_3(ERROR_INVALID_HANDLE)),
    ("excel.exe is not a program", excel_not_a_program, 3, message_3(ERROR_BAD_EXE_FORMAT)),
    ("excel.exe fails at once", excel_fails_at_once, SUCCESS, None),
]


class BadInput(harness.LauncherAssertions):
    """Each row ends with its stage and changes nothing."""

    def test_settings_contents(self):
        self.check_rows(SETTINGS_CONTENTS)

    def test_big_settings_files(self):
        self.check_rows(BIG_SETTINGS_FILES)

    def test_settings_file_kinds(self):
        self.check_rows(SETTINGS_FILE_KINDS)

    def test_data_directories(self):
        self.check_rows(DATA_DIRECTORIES)

    def test_excel_programs(self):
        self.check_rows(EXCEL_PROGRAMS)

    def check_rows(self, rows):
        for what, make, status, message in rows:
            with self.subTest(what):
                self.check_row(make, status, message)

    def check_row(self, make, status, message):
        t = Tree(self)
        t.data = t.work
        env = make(t)
        before = snapshot(t.root)

        try:
            run = t.run(env=env)  # raises TimeoutExpired on a hang
        finally:
            for fd in getattr(t, "open_fds", ()):
                os.close(fd)

        # A crash or a stub Wine lacks says so on the way out.
        self.assertNotRegex(run.output, r"Unhandled|unimplemented|malloc\(\)", run)
        if status == SUCCESS:
            if hasattr(t, "failed_target"):
                wait_for_whole_json(t.record)
            self.assert_success(run, t, t.office, t.data)
            if hasattr(t, "failed_target"):
                self.assertEqual(os.listdir(t.failed_target), [], "the stand-in's move failed")
        else:
            text = self.assert_box(run, status)
            description = self.assert_description(text) if status != 2 else ""
            self.assertEqual(text, message(t, description))
            self.assertIsNone(t.excel_record(seconds=0), "excel.exe must not run")
        self.assertEqual(snapshot(t.root), before, "the tree is as it was")


def effective_capabilities():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("CapEff:"):
                return int(line.split()[1], 16)
    return 0


def main():
    overrides = (1 << CAP_DAC_OVERRIDE) | (1 << CAP_DAC_READ_SEARCH)
    if os.geteuid() == 0 and effective_capabilities() & overrides:
        # Made as a copy of the shared prefix (run-in-wine).
        env = harness.own_prefix_env("-nocaps")
        sys.stdout.flush()
        return subprocess.call(
            ["setpriv", "--bounding-set=-dac_override,-dac_read_search", "--",
             sys.executable] + sys.argv, env=env)
    return harness.main(("launcher", "standin", "reader", "wine"))


if __name__ == "__main__":
    sys.exit(main())
