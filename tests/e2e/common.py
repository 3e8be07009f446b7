"""What the end-to-end tests of the native launcher share: a temporary tree
with a start, an office and a workbook directory, and the messages."""

import argparse
import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from messages import posix_template  # noqa: E402

LAUNCHER = STANDIN = None

# The messages as str.format templates: {code}, {description}, {cwd},
# {exe}, {data}.
STAGE_1, STAGE_2, STAGE_3 = (posix_template(stage) for stage in (1, 2, 3))


def wait_for(path, seconds=20):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError(f"{path} did not appear in {seconds} s")
        time.sleep(0.02)


def read_record(path):
    """What the stand-in excel.exe wrote: each key with its values."""
    wait_for(path)
    facts = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            facts.setdefault(key, []).append(value)
    return facts


def snapshot(root):
    """Every entry below root with its type, mode, size and contents (large
    and unreadable files by size and modification time), to show that
    nothing changed."""
    entries = {}
    for directory, subdirs, files in os.walk(root):
        for name in subdirs + files:
            path = os.path.join(directory, name)
            st = os.lstat(path)
            if os.path.islink(path):
                what = ("link", os.readlink(path))
            elif os.path.isdir(path):
                what = ("dir", st.st_mode)
            elif not stat.S_ISREG(st.st_mode):  # a FIFO is never opened here
                what = ("special", st.st_mode)
            elif st.st_size > 1 << 20 or not os.access(path, os.R_OK):
                # Large files, and those the test made unreadable, by their
                # size and time.
                what = ("file", st.st_mode, st.st_size, st.st_mtime_ns)
            else:
                with open(path, "rb") as f:
                    what = ("file", st.st_mode, hashlib.sha256(f.read()).hexdigest())
            entries[os.path.relpath(path, root)] = what
    return entries


def deep_dirs(base, depth, name="d" * 200, files=None):
    """Makes depth directories, each in the one before, below base, however
    long the path gets, writes files ({name: bytes}) into the last one, and
    gives its path."""
    fd = os.open(base, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for _ in range(depth):
            os.mkdir(name, dir_fd=fd)
            inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
        for file_name, data in (files or {}).items():
            out = os.open(file_name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=fd)
            with os.fdopen(out, "wb") as f:
                f.write(data)
    finally:
        os.close(fd)
    return base + ("/" + name) * depth


class Tree:
    """A start directory, an office directory with excel.exe and a workbook
    directory with mivo.xls under one temporary root; the stand-in's record
    goes to a directory of its own beside it."""

    def __init__(self, test):
        self.root = tempfile.mkdtemp(prefix="mivo-e2e-")
        self.outside = tempfile.mkdtemp(prefix="mivo-e2e-record-")
        test.addCleanup(shutil.rmtree, self.root)
        test.addCleanup(shutil.rmtree, self.outside)
        self.start = os.path.join(self.root, "start")
        self.office = os.path.join(self.root, "office")
        self.work = os.path.join(self.root, "work")
        self.settings_path = os.path.join(self.start, "dir_data.txt")
        self.record = os.path.join(self.outside, "record")
        for d in (self.start, self.office, self.work):
            os.mkdir(d)
        shutil.copy(STANDIN, os.path.join(self.office, "excel.exe"))
        with open(os.path.join(self.work, "mivo.xls"), "w") as f:
            f.write("<table><tr><td>1</td></tr></table>\n")

    def settings(self, text):
        data = text if isinstance(text, bytes) else text.encode()
        with open(self.settings_path, "wb") as f:
            f.write(data)

    def good_settings(self):
        self.settings(f"x\n{self.office}\n{self.work}\n")

    def run(self, env=None, prefix=(), **kwargs):
        """Runs the launcher in the start directory and gives its exit
        status and output as bytes. The output goes to files, not pipes: a
        started excel.exe inherits them and may hold them open long after
        the launcher has ended."""
        full_env = dict(os.environ, MIVO_STANDIN_RECORD=self.record, **(env or {}))
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run([*prefix, LAUNCHER], cwd=self.start, env=full_env,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=30, **kwargs).returncode
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(LAUNCHER, code, out.read(), err.read())


def main():
    global LAUNCHER, STANDIN
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--standin", required=True)
    args, rest = parser.parse_known_args()
    LAUNCHER, STANDIN = os.path.abspath(args.launcher), os.path.abspath(args.standin)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest)
