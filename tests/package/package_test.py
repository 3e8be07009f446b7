"""The release package as a user gets it: built by scripts/package, unpacked,
checked entry by entry, and its mivo_xls.exe run under Wine from the
unpacked folder with its own dir_data.txt.

    package_test.py --dump settings_dump.exe --standin standin_excel.exe
                    --reader msgbox_reader.exe --wine run-in-wine
                    --source <source tree> [unittest args]

The package is built twice, in the source tree and in a copy of it in
another directory, and the two must be the same bytes. The copy holds the
source tree's files as they are at that moment (tracked ones and new ones
not ignored), so uncommitted edits are in both builds alike.
"""

import filecmp
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import wine_harness as harness  # noqa: E402
from wine_harness import Tree, windows_path  # noqa: E402

ZIP = os.path.join("dist", "mivo_xls-1.01.0005-windows-x64.zip")
RELEASE_EXE = os.path.join("build", "windows-release", "mivo_xls.exe")
ENTRIES = ["mivo_xls.exe", "dir_data.txt", "README-ja.txt", "SHA256SUMS"]
FIXED_TIME = (1980, 1, 1, 0, 0, 0)
ARCHIVE_ATTRIBUTE = 0x20
UTF8_BOM = b"\xef\xbb\xbf"
OFFICE16 = r"C:\Program Files\Microsoft Office\root\Office16"
SAMPLE_DATA_DIR = r"C:\mivo_data"
BUILD_SECONDS = 900


def build_package(source):
    """Runs scripts/package in `source`; gives the zip's bytes."""
    result = subprocess.run([os.path.join(source, "scripts", "package")], cwd=source,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=BUILD_SECONDS)
    if result.returncode != 0:
        raise AssertionError(f"scripts/package in {source} failed:\n"
                             + result.stdout.decode(errors="replace"))
    with open(os.path.join(source, ZIP), "rb") as f:
        return f.read()


def copy_sources(source, target):
    """The files of the source tree that git would see, as they are now."""
    listed = subprocess.run(
        ["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        check=True, stdout=subprocess.PIPE).stdout
    for name in sorted(set(listed.decode().split("\0")) - {""}):
        origin = os.path.join(source, name)
        if not os.path.lexists(origin):
            continue  # deleted and not yet committed
        os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
        shutil.copy2(origin, os.path.join(target, name), follow_symlinks=False)


class Package(harness.LauncherAssertions):
    @classmethod
    def setUpClass(cls):
        source = harness.ARGS.source
        cls.scratch = tempfile.mkdtemp(prefix="mivo-package-")
        second = os.path.join(cls.scratch, "second-tree")
        copy_sources(source, second)
        cls.zip_bytes = build_package(source)
        cls.second_zip_bytes = build_package(second)
        with open(os.path.join(second, RELEASE_EXE), "rb") as f:
            cls.second_exe = f.read()
        cls.zip_path = os.path.join(cls.scratch, os.path.basename(ZIP))
        with open(cls.zip_path, "wb") as f:
            f.write(cls.zip_bytes)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, True)

    def setUp(self):
        # Unpacked on drive C:, where a user would put it.
        self.tree = Tree(self)
        self.folder = self.tree.make("mivo")
        with zipfile.ZipFile(self.zip_path) as archive:
            archive.extractall(self.folder)

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def test_entries_in_order_with_fixed_names_times_and_attributes(self):
        with zipfile.ZipFile(self.zip_path) as archive:
            self.assertIsNone(archive.testzip(), "every entry's CRC holds")
            infos = archive.infolist()
        self.assertEqual([i.filename for i in infos], ENTRIES)
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(ENTRIES))
        for info in infos:
            with self.subTest(info.filename):
                self.assertTrue(info.filename.isascii())
                self.assertFalse(info.flag_bits & 0x800, "no UTF-8 name flag")
                self.assertEqual(info.date_time, FIXED_TIME)
                self.assertEqual(info.create_system, 0, "MS-DOS: no owner or mode")
                self.assertEqual(info.external_attr, ARCHIVE_ATTRIBUTE)
                self.assertEqual(info.extra, b"")
        attributes = {(i.create_system, i.create_version, i.extract_version, i.flag_bits,
                       i.compress_type, i.internal_attr, i.external_attr) for i in infos}
        self.assertEqual(len(attributes), 1, f"the same for every entry: {attributes}")

    def test_checksums_match_the_other_entries(self):
        sums = self.read("SHA256SUMS").decode("ascii")
        self.assertRegex(sums, r"\A([0-9a-f]{64}  \S+\n)+\Z")
        listed = [line.split("  ") for line in sums.splitlines()]
        self.assertEqual([name for _, name in listed], ENTRIES[:3])
        for digest, name in listed:
            self.assertEqual(digest, hashlib.sha256(self.read(name)).hexdigest(), name)
        # And as the usual tool reads them.
        subprocess.run(["sha256sum", "--check", "--strict", "--quiet", "SHA256SUMS"],
                       cwd=self.folder, check=True)

    def test_texts_are_utf8_with_a_byte_order_mark_and_crlf_line_ends(self):
        for name in ("dir_data.txt", "README-ja.txt"):
            with self.subTest(name):
                data = self.read(name)
                self.assertTrue(data.startswith(UTF8_BOM), "a UTF-8 byte order mark")
                data[len(UTF8_BOM):].decode("utf-8")  # strict: raises on a bad byte
                self.assertIn(b"\r\n", data)
                self.assertIsNone(re.search(rb"\r(?!\n)|(?<!\r)\n", data),
                                  "a line end that is not CR LF")

    def test_sample_settings_read_as_three_values_by_the_programs_own_reader(self):
        with open(os.path.join(harness.ARGS.source, "packaging", "dir_data.txt"),
                  encoding="utf-8") as f:
            description = f.readline().rstrip("\r\n")
        self.assertTrue(any(ord(c) > 0x7F for c in description), description)
        out = os.path.join(self.tree.outside, "values.txt")
        dump = subprocess.run(
            [harness.ARGS.wine, harness.ARGS.dump,
             windows_path(os.path.join(self.folder, "dir_data.txt")), windows_path(out)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            timeout=harness.LAUNCHER_SECONDS)
        self.assertEqual(dump.returncode, 0, dump.stdout)
        with open(out, "rb") as f:
            values = f.read().decode("utf-8").split("\n")
        self.assertEqual(values, [description, OFFICE16, SAMPLE_DATA_DIR, ""])

    def test_program_is_the_same_bytes_when_built_again_elsewhere(self):
        self.assertEqual(hashlib.sha256(self.read("mivo_xls.exe")).hexdigest(),
                         hashlib.sha256(self.second_exe).hexdigest())
        self.assertEqual(hashlib.sha256(self.zip_bytes).hexdigest(),
                         hashlib.sha256(self.second_zip_bytes).hexdigest(),
                         "the zip as a whole too")

    def test_unpacked_program_starts_excel_with_its_own_settings(self):
        # excel.exe where the sample's second line says, made for this test
        # and removed after it.
        office = harness.drive_c("Program Files", "Microsoft Office", "root", "Office16")
        excel = os.path.join(office, "excel.exe")
        made = office
        while not os.path.exists(os.path.dirname(made)):
            made = os.path.dirname(made)
        if os.path.exists(made):
            # Left by an earlier run that was cut short, or someone else's.
            self.assertTrue(filecmp.cmp(excel, harness.ARGS.standin, shallow=False),
                            f"{excel} is not this test's to replace")
            self.addCleanup(os.remove, excel)
        else:
            self.addCleanup(shutil.rmtree, made, True)
        os.makedirs(office, exist_ok=True)
        shutil.copy(harness.ARGS.standin, excel)
        self.assertEqual(windows_path(office), OFFICE16)

        # The third line rewritten to a real folder, the file kept as it was
        # saved: UTF-8 with a byte order mark, CR LF.
        settings = os.path.join(self.folder, "dir_data.txt")
        lines = self.read("dir_data.txt").split(b"\r\n")
        self.assertEqual(lines[2], SAMPLE_DATA_DIR.encode())
        lines[2] = windows_path(self.tree.work).encode("utf-8")
        with open(settings, "wb") as f:
            f.write(b"\r\n".join(lines))

        run = self.tree.run(launcher=os.path.join(self.folder, "mivo_xls.exe"), cwd=self.folder)
        self.assert_success(run, self.tree, office, self.tree.work)


if __name__ == "__main__":
    sys.exit(harness.main(("dump", "standin", "reader", "wine", "source")))
