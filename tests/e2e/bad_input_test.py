"""Bad input and faults, each row against the real launcher in a fresh
tree: the stage's message and exit status, no crash and no hang, nothing in
the tree created, changed or removed, and a started program that inherited
no descriptor of the launcher's. A row's maker may give the environment
the run needs."""

import errno
import os
import shutil
import unittest

import common
from common import STAGE_1, STAGE_2, STAGE_3, Tree, deep_dirs, read_record, snapshot

ENODATA_TEXT = "End of file reached before the value"
NOT_REGULAR_TEXT = "Not a regular file"


def settings_is_directory(t):
    os.mkdir(t.settings_path)


def settings_is_fifo(t):
    os.mkfifo(t.settings_path)  # no writer ever comes


def settings_is_endless_device(t):
    os.symlink("/dev/zero", t.settings_path)


def settings_empty(t):
    t.settings(b"")


def settings_binary_junk(t):
    t.settings(bytes(range(256)) * 4)


def settings_nul_in_exe_dir(t):
    # Cut at the NUL this would name a real program.
    t.settings(b"x\n" + t.office.encode() + b"\0/elsewhere\n" + t.work.encode() + b"\n")


def settings_nul_in_data_dir(t):
    t.settings(b"x\n" + t.office.encode() + b"\n" + t.work.encode() + b"\0/elsewhere\n")


def settings_invalid_utf8(t):
    t.settings(b"x\n" + t.office.encode() + b"\n" + t.work.encode() + b"\xff\xfe\n")


def settings_lone_cr(t):
    t.settings(f"x\r{t.office}\r{t.work}\r".encode())


def settings_huge_first_line(t):
    # 200 MB of NUL bytes from a sparse file, then the two values.
    with open(t.settings_path, "wb") as f:
        f.truncate(200 << 20)
        f.seek(0, os.SEEK_END)
        f.write(f"\n{t.office}\n{t.work}\n".encode())


def settings_huge_second_line(t):
    # 300 MB of NUL bytes as the value that names the excel directory.
    with open(t.settings_path, "wb") as f:
        f.write(b"x\n")
        f.truncate(300 << 20)
        f.seek(0, os.SEEK_END)
        f.write(f"\n{t.work}\n".encode())


def settings_full_width_blanks(t):
    blank = "\u3000"
    with open(t.settings_path, "wb") as f:
        f.write(f"x\n{blank} {t.office}{blank}\n{blank}{t.work} {blank}\n".encode())


def settings_huge_tail(t):
    t.good_settings()
    with open(t.settings_path, "ab") as f:
        f.truncate(os.path.getsize(t.settings_path) + (1 << 30))


def settings_link_elsewhere(t):
    target = os.path.join(t.root, "elsewhere.txt")
    with open(target, "w") as f:
        f.write(f"x\n{t.office}\n{t.work}\n")
    os.symlink(target, t.settings_path)


def settings_dangling_link(t):
    os.symlink(os.path.join(t.root, "gone.txt"), t.settings_path)


def settings_unreadable(t):
    t.good_settings()
    os.chmod(t.settings_path, 0)


def data_dir_is_file(t):
    t.settings(f"x\n{t.office}\n{t.work}/mivo.xls\n")


def data_dir_dangling_link(t):
    os.symlink(os.path.join(t.root, "gone"), os.path.join(t.root, "dangling"))
    t.settings(f"x\n{t.office}\n{t.root}/dangling\n")


def data_dir_link_loop(t):
    os.symlink(os.path.join(t.root, "loop_b"), os.path.join(t.root, "loop_a"))
    os.symlink(os.path.join(t.root, "loop_a"), os.path.join(t.root, "loop_b"))
    t.settings(f"x\n{t.office}\n{t.root}/loop_a\n")


def data_dir_too_long(t):
    t.settings(f"x\n{t.office}\n{long_dir(t)}\n")


def long_dir(t):
    return t.work + ("/" + "d" * 200) * 25


def data_dir_deep_missing_at_end(t):
    # Outside the tree: its paths are too long for the snapshot.
    t.settings(f"x\n{t.office}\n{deep_dir_missing_at_end(t)}\n")


def deep_dir_missing_at_end(t):
    deep = os.path.join(t.outside, "deep")
    if not os.path.exists(deep):
        os.mkdir(deep)
        deep_dirs(deep, 25)
    return deep + ("/" + "d" * 200) * 25 + "/missing"


def excel_is_directory(t):
    os.remove(os.path.join(t.office, "excel.exe"))
    os.mkdir(os.path.join(t.office, "excel.exe"))
    t.good_settings()


def excel_not_executable(t):
    os.chmod(os.path.join(t.office, "excel.exe"), 0o644)
    t.good_settings()


def excel_not_a_program(t):
    with open(os.path.join(t.office, "excel.exe"), "wb") as f:
        f.write(b"this is no program\n")
    t.good_settings()


def excel_fails_at_once(t):
    t.good_settings()
    return {"MIVO_STANDIN_EXIT": "3"}


def stage_1(t, code, description):
    return STAGE_1.format(code=code, description=description, cwd=t.start).encode()


def stage_2(t, data):
    return STAGE_2.format(data="{data}").encode().replace(b"{data}", data)


def stage_3(t, code, description):
    return STAGE_3.format(code=code, description=description, exe=t.office, cwd=t.work,
                          data=t.work).encode()


SUCCESS = 0
# Each row: what it is, how to make it, the exit status, the message (from
# the tree) or nothing, and whether the stand-in records a run.
ROWS = [
    ("settings file is a directory", settings_is_directory, 1,
     lambda t: stage_1(t, 21, "Is a directory")),
    ("settings file is a FIFO", settings_is_fifo, 1,
     lambda t: stage_1(t, 22, NOT_REGULAR_TEXT)),
    ("settings file is a link to /dev/zero", settings_is_endless_device, 1,
     lambda t: stage_1(t, 22, NOT_REGULAR_TEXT)),
    ("settings file is empty", settings_empty, 1, lambda t: stage_1(t, 61, ENODATA_TEXT)),
    ("settings file is binary junk", settings_binary_junk, 2, None),
    ("NUL byte inside the excel directory", settings_nul_in_exe_dir, 3,
     lambda t: stage_3(t, 22, "Invalid argument").replace(
         t.office.encode(), t.office.encode() + b"\0/elsewhere", 1)),
    ("NUL byte inside the data directory", settings_nul_in_data_dir, 2,
     lambda t: stage_2(t, t.work.encode() + b"\0/elsewhere")),
    ("invalid UTF-8 in the data directory", settings_invalid_utf8, 2,
     lambda t: stage_2(t, t.work.encode() + b"\xff\xfe")),
    ("lone CR line ends", settings_lone_cr, SUCCESS, None),
    ("a 200 MB first line", settings_huge_first_line, SUCCESS, None),
    ("1 GB after the third line", settings_huge_tail, SUCCESS, None),
    ("a 300 MB second line", settings_huge_second_line, 1,
     lambda t: stage_1(t, errno.ENAMETOOLONG, os.strerror(errno.ENAMETOOLONG))),
    ("full-width blanks around the values", settings_full_width_blanks, SUCCESS, None),
    ("settings file is a link to a file elsewhere", settings_link_elsewhere, SUCCESS, None),
    ("settings file is a dangling link", settings_dangling_link, 1,
     lambda t: stage_1(t, 2, "No such file or directory")),
    ("settings file cannot be read", settings_unreadable, 1,
     lambda t: stage_1(t, 13, "Permission denied")),
    ("data directory is a file", data_dir_is_file, 2,
     lambda t: stage_2(t, f"{t.work}/mivo.xls".encode())),
    ("data directory is a dangling link", data_dir_dangling_link, 2,
     lambda t: stage_2(t, f"{t.root}/dangling".encode())),
    ("data directory is a link loop", data_dir_link_loop, 2,
     lambda t: stage_2(t, f"{t.root}/loop_a".encode())),
    ("data directory longer than PATH_MAX", data_dir_too_long, 2,
     lambda t: stage_2(t, long_dir(t).encode())),
    ("data directory deeper than PATH_MAX, its last one missing", data_dir_deep_missing_at_end,
     2, lambda t: stage_2(t, deep_dir_missing_at_end(t).encode())),
    ("excel.exe is a directory", excel_is_directory, 3,
     lambda t: stage_3(t, 13, "Permission denied")),
    ("excel.exe may not be run", excel_not_executable, 3,
     lambda t: stage_3(t, 13, "Permission denied")),
    ("excel.exe is not a program", excel_not_a_program, 3,
     lambda t: stage_3(t, 8, "Exec format error")),
    ("excel.exe fails at once", excel_fails_at_once, SUCCESS, None),
]


class BadInput(unittest.TestCase):
    def test_each_row_ends_with_its_stage_and_changes_nothing(self):
        for what, make, status, message in ROWS:
            with self.subTest(what):
                self.check_row(make, status, message)

    def check_row(self, make, status, message):
        t = Tree(self)
        env = make(t)
        # As root, permission bits do not stop a read: run as nobody, in a
        # tree nobody may enter.
        prefix = ()
        if os.geteuid() == 0:
            os.chmod(t.root, 0o755)
            prefix = ("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--")
            os.chmod(t.outside, 0o777)
        before = snapshot(t.root)
        inherited = os.open(t.root, os.O_RDONLY)
        self.addCleanup(os.close, inherited)

        result = t.run(env=env, prefix=prefix, pass_fds=(inherited,))

        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(result.stdout, b"")
        if status == SUCCESS:
            self.assertEqual(result.stderr, b"")
        elif message:
            self.assertEqual(result.stderr, message(t))
        else:
            self.assertTrue(result.stderr.startswith(b"check 3gyoume Dir_of_excel_data$ = "))
        if status == SUCCESS:
            record = read_record(t.record)
            self.assertIn("fd", record, "the started program recorded no descriptors")
            self.assertEqual(record["fd"], ["0", "1", "2"])
        else:
            self.assertFalse(os.path.exists(t.record), "nothing may have been started")
        self.assertEqual(snapshot(t.root), before)

    def test_a_300_MB_second_line_fails_in_stage_1_within_a_small_memory_limit(self):
        # The reader keeps no more than the longest path: 64 MiB of address
        # space are plenty. (AddressSanitizer reserves more than that for
        # itself, so its build runs without the limit.)
        with open(common.LAUNCHER, "rb") as program:
            sanitized = b"__asan_init" in program.read()
        t = Tree(self)
        settings_huge_second_line(t)
        prefix = () if sanitized else ("prlimit", f"--as={64 << 20}", "--")
        result = t.run(prefix=prefix)
        self.assertEqual((result.returncode, result.stderr),
                         (1, stage_1(t, errno.ENAMETOOLONG, os.strerror(errno.ENAMETOOLONG))))


if __name__ == "__main__":
    common.main()
