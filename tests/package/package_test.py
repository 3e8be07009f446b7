"""The release as a user and an administrator get it: built by
scripts/package, the zip unpacked and checked entry by entry, the Windows
Installer package installed, reinstalled, upgraded and removed with Wine's
msiexec, the program started through the Start-menu shortcut, and the
signatures checked.

    package_test.py --dump settings_dump.exe --shortcut shortcut_tool.exe
                    --attributes file_attributes.exe --cancel cancel_install.exe
                    --units install_with_units.exe --hold hold_file.exe
                    --standin standin_excel.exe --reader msgbox_reader.exe
                    --wine run-in-wine --source <source tree>
                    --scratch <directory in the build tree> [--built]
                    [unittest args]

Everything is written below --scratch (emptied first) and the Wine prefix:
scripts/package runs with --out and --build-dir there, once in the source
tree (unsigned, then signed) and once in a copy of it (signed, then
unsigned), and both must give the same bytes. The copy holds the source
tree's files as they are at that moment (tracked ones and new ones not
ignored), so uncommitted edits are in both builds alike; it is no git
checkout, so it is given the source tree's commit time as
SOURCE_DATE_EPOCH, which the source tree's build takes from git itself.
A third copy, with CMakeLists.txt's version line changed to NEXT_VERSION,
is the next release (unsigned): its names and version records must all
follow that line, and it is the package an upgrade installs.
The signing certificate is made here with openssl. With --built, the
builds are those the last run without it made, as it recorded them in
--scratch (CTest runs the suite in parts: one builds, the others check).
"""

import dataclasses
import filecmp
import glob
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "guide"))
import icon_pixels  # noqa: E402
import recipes  # noqa: E402
import wine_harness as harness  # noqa: E402
from check_exe import PE, RT_VERSION, manifest, manifest_elements, resource, version_record  # noqa: E402,E501
from wine_harness import Tree, windows_path  # noqa: E402

ZIP = "mivo_xls-1.01.0005-windows-x64.zip"
MSI = "mivo_xls-1.01.0005-x64.msi"
GUIDE = ["guide/ja.html", "guide/admin-ja.html", "guide/en.html", "guide/admin-en.html"]
GUIDE_IMAGES = [f"guide/images/message-stage{n}.png" for n in (1, 2, 3)] + [
    "guide/images/notepad-save-as.png"]
# The licence and the changelog, as text files Windows opens in Notepad.
LICENSE_TEXTS = {"LICENSE.txt": "LICENSE", "CHANGELOG.txt": "CHANGELOG.md"}
ENTRIES = (["mivo_xls.exe", "dir_data.txt", "README-ja.txt"] + list(LICENSE_TEXTS) + GUIDE
           + GUIDE_IMAGES + ["SHA256SUMS"])
# The Start-menu shortcut that opens the Japanese guide page.
GUIDE_LINK = "mivo_xls の使い方.lnk"
FIXED_TIME = (1980, 1, 1, 0, 0, 0)
ARCHIVE_ATTRIBUTE = 0x20
UTF8_BOM = b"\xef\xbb\xbf"
OFFICE16 = r"C:\Program Files\Microsoft Office\root\Office16"
SAMPLE_DATA_DIR = r"C:\mivo_data"
BUILD_SECONDS = 900
INSTALL_SECONDS = 300
PASSWORD = "pfx password 42"
UPGRADE_CODE = "{8F3C2E4A-51D7-4B0E-9C6A-2D7E1F0B5A93}"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PRODUCTS_KEY = r"HKLM\Software\Classes\Installer\Products"
ERROR_SUCCESS = 0
# How far, in steps of 255, a channel of the icon drawn again may be from
# the committed one's.
ICON_TOLERANCE = 4
ERROR_INSTALL_FAILURE = 1603 & 0xFF  # as Wine's msiexec ends: the status's low byte
ERROR_INSTALL_USEREXIT = 1602 & 0xFF  # likewise

# The next release, made by changing CMakeLists.txt's one version line;
# each field differs from this release's. Windows Installer compares the
# first three fields of a version only.
NEXT_VERSION, NEXT_DISPLAY = "1.2.3.4", "1.02.0304"
VERSION_LINE = re.compile(r"^project\(mivo_xls VERSION [0-9.]+ ", re.M)
VERSION = "1.1.0.5"
BUILDS = {}  # name -> output directory of scripts/package
APP_PATHS_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\excel.exe"
REMEMBERED_KEY = r"HKLM\Software\mivo_xls"


def run_package(source, out, build, env=None, sign=None):
    """Runs scripts/package of `source`; gives its output (text)."""
    command = [os.path.join(source, "scripts", "package"), "--out", out, "--build-dir", build]
    if sign:
        command += ["--sign", sign]
    full_env = {k: v for k, v in os.environ.items()
                if k not in ("SOURCE_DATE_EPOCH", "MIVO_SIGN_PASSWORD")}
    full_env.update(env or {})
    result = subprocess.run(command, cwd=source, env=full_env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=BUILD_SECONDS)
    output = result.stdout.decode(errors="replace")
    if result.returncode != 0:
        raise AssertionError(f"scripts/package in {source} failed:\n{output}")
    return output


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


def copy_with_version(source, target, version):
    """A copy of the source tree (copy_sources) with `version` on
    CMakeLists.txt's version line, all else as it is."""
    copy_sources(source, target)
    path = os.path.join(target, "CMakeLists.txt")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text, count = VERSION_LINE.subn(f"project(mivo_xls VERSION {version} ", text)
    assert count == 1, "no version line in CMakeLists.txt"
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def make_certificate(folder):
    """A throwaway code-signing certificate: gives (pfx, cert.pem)."""
    os.makedirs(folder)
    key, cert, pfx = (os.path.join(folder, n) for n in ("key.pem", "cert.pem", "key.pfx"))
    for command in (["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                     "-keyout", key, "-out", cert, "-subj", "/CN=mivo_xls test signer",
                     "-addext", "extendedKeyUsage=codeSigning",
                     "-addext", "keyUsage=digitalSignature"],
                    ["pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pfx,
                     "-passout", "env:MIVO_SIGN_PASSWORD"]):
        made = subprocess.run(["openssl"] + command,
                              env=dict(os.environ, MIVO_SIGN_PASSWORD=PASSWORD),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if made.returncode != 0:
            said = made.stdout.decode(errors="replace")
            raise AssertionError(f"openssl {command[0]} failed:\n{said}")
    return pfx, cert


def setUpModule():
    scratch = harness.ARGS.scratch
    record = os.path.join(scratch, "builds.json")
    if harness.ARGS.built:
        with open(record, encoding="utf-8") as f:
            BUILDS.update(json.load(f))
        return
    shutil.rmtree(scratch, True)
    os.makedirs(scratch)
    source = harness.ARGS.source
    BUILDS["pfx"], BUILDS["cert"] = make_certificate(os.path.join(scratch, "certificate"))
    commit_time = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], check=True,
                                 stdout=subprocess.PIPE).stdout.decode().strip()
    second = os.path.join(scratch, "second-tree")
    copy_sources(source, second)
    signing = {"MIVO_SIGN_PASSWORD": PASSWORD}
    outputs = []
    for name, tree, env, sign in [
            ("unsigned", source, {}, None),
            ("signed", source, signing, BUILDS["pfx"]),
            ("second-signed", second, dict(signing, SOURCE_DATE_EPOCH=commit_time), BUILDS["pfx"]),
            ("second-unsigned", second, {"SOURCE_DATE_EPOCH": commit_time}, None)]:
        out = os.path.join(scratch, "out-" + name)
        build = os.path.join(scratch, "build-" + ("second" if tree == second else "first"))
        outputs.append(run_package(tree, out, build, env, sign))
        BUILDS[name] = out
    next_tree = os.path.join(scratch, "next-tree")
    copy_with_version(source, next_tree, NEXT_VERSION)
    BUILDS["next"] = os.path.join(scratch, "out-next")
    run_package(next_tree, BUILDS["next"], os.path.join(scratch, "build-next"),
                {"SOURCE_DATE_EPOCH": commit_time})
    BUILDS["output"] = "".join(outputs)
    BUILDS["second-build"] = os.path.join(scratch, "build-second")
    BUILDS["commit_time"] = int(commit_time)
    with open(record, "w", encoding="utf-8") as f:
        json.dump(BUILDS, f)


def inject_failure_after_settings(msi):
    """Adds to the package an action that fails after WriteSettings, inside
    the transaction (the custom action's DLL, called without its data), and
    gives it a product code of its own, as another package would have."""
    for query in [
            "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
            "VALUES ('FailAfterSettings', 3073, 'mivo_setup.dll', 'WriteSettings')",
            "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) "
            "VALUES ('FailAfterSettings', 'NOT REMOVE=\"ALL\"', 4020)",
            "UPDATE `Property` SET `Value` = '{0F0F0F0F-1111-4222-8333-444455556666}' "
            "WHERE `Property` = 'ProductCode'"]:
        subprocess.run(["msibuild", msi, "-q", query], check=True)


def package_file(build, name):
    return os.path.join(BUILDS[build], name)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class References(HTMLParser):
    """The href and src values of a page."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.found = []

    def handle_starttag(self, tag, attrs):
        self.found += [value for name, value in attrs if name in ("href", "src")]


def references_of(text):
    parser = References()
    parser.feed(text)
    return parser.found


def listed_as_installed(text, intro):
    """What the list after `intro` on an administrator's page says is
    installed: the names in the install folder, and the names of the
    Start-menu shortcuts (each item's first quoted name)."""
    block = re.search(re.escape(intro) + r".*?<ul>(.*?)</ul>", text, re.S).group(1)
    files, links = [], []
    for item in re.findall(r"<li>(.*?)</li>", block, re.S):
        item = re.sub(r"<[^>]+>", "", item)
        named = re.match(r"C:\\Program Files\\mivo_xls\\([^\\ （(]+)", item)
        if named:
            files.append(named.group(1))
        else:
            links.append(re.search(r"[「\"]([^」\"]+)[」\"]", item).group(1))
    return files, links


def msi_table(msi, table):
    """The rows of an MSI table as msiinfo exports them (header lines off)."""
    text = subprocess.run(["msiinfo", "export", msi, table], check=True,
                          stdout=subprocess.PIPE).stdout.decode("utf-8")
    return [line.split("\t") for line in text.split("\r\n")[3:] if line]


def msi_summary(msi):
    text = subprocess.run(["msiinfo", "suminfo", msi], check=True,
                          stdout=subprocess.PIPE).stdout.decode("utf-8")
    return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)


def msiexec_value(value):
    """A value as msiexec's command line takes it: in quotation marks when
    it is empty or holds a blank, a quotation mark or a character cmd would
    act on, a quotation mark in it doubled."""
    if value and not re.search(r'[\s"&|<>^]', value):
        return value
    if value.endswith("\\"):
        # By the usual Windows rules \" is a quotation mark inside the value.
        raise AssertionError(f"a quoted value ending in a backslash: {value}")
    return '"' + value.replace('"', '""') + '"'


def batch_lines(*lines):
    """A batch file of `lines` as cmd reads it: the system's code page
    (932), CR LF, each % doubled (cmd would expand it) but in %ERRORLEVEL%."""
    text = "".join(line.replace("%", "%%").replace("%%ERRORLEVEL%%", "%ERRORLEVEL%") + "\r\n"
                   for line in lines)
    return text.encode("cp932")


def sample_description():
    with open(os.path.join(harness.ARGS.source, "packaging", "dir_data.txt"),
              encoding="utf-8") as f:
        return f.readline().rstrip("\r\n")


class Package(harness.LauncherAssertions):
    """The zip."""

    def setUp(self):
        # Unpacked on drive C:, where a user would put it.
        self.tree = Tree(self)
        self.folder = self.tree.make("mivo")
        self.zip_path = package_file("unsigned", ZIP)
        with zipfile.ZipFile(self.zip_path) as archive:
            archive.extractall(self.folder)

    def read(self, name):
        return read_bytes(os.path.join(self.folder, name))

    def test_entries_in_order_with_fixed_names_times_and_attributes(self):
        with zipfile.ZipFile(self.zip_path) as archive:
            self.assertIsNone(archive.testzip(), "every entry's CRC holds")
            infos = archive.infolist()
        self.assertEqual([i.filename for i in infos], ENTRIES)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted({entry.split("/")[0] for entry in ENTRIES}))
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
        self.assertEqual([name for _, name in listed], ENTRIES[:-1])
        for digest, name in listed:
            self.assertEqual(digest, hashlib.sha256(self.read(name)).hexdigest(), name)
        # And as the usual tool reads them.
        subprocess.run(["sha256sum", "--check", "--strict", "--quiet", "SHA256SUMS"],
                       cwd=self.folder, check=True)

    def test_texts_are_utf8_with_a_byte_order_mark_and_crlf_line_ends(self):
        for name in ["dir_data.txt", "README-ja.txt"] + GUIDE:
            with self.subTest(name):
                data = self.read(name)
                self.assertTrue(data.startswith(UTF8_BOM), "a UTF-8 byte order mark")
                data[len(UTF8_BOM):].decode("utf-8")  # strict: raises on a bad byte
                self.assertIn(b"\r\n", data)
                self.assertIsNone(re.search(rb"\r(?!\n)|(?<!\r)\n", data),
                                  "a line end that is not CR LF")

    def test_sample_settings_read_as_three_values_by_the_programs_own_reader(self):
        description = sample_description()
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

    def test_the_release_is_the_same_bytes_when_built_again_elsewhere(self):
        self.assertEqual(hashlib.sha256(self.read("mivo_xls.exe")).hexdigest(),
                         hashlib.sha256(read_bytes(os.path.join(
                             BUILDS["second-build"], "mivo_xls.exe"))).hexdigest())
        for build in ("unsigned", "signed"):
            for name in (ZIP, MSI):
                with self.subTest(f"{build} {name}"):
                    self.assertEqual(
                        hashlib.sha256(read_bytes(package_file(build, name))).hexdigest(),
                        hashlib.sha256(read_bytes(package_file("second-" + build, name))).hexdigest())

    def test_release_checksums_list_the_zip_and_the_msi(self):
        for build in ("unsigned", "signed"):
            with self.subTest(build):
                sums = read_bytes(package_file(build, "SHA256SUMS")).decode("ascii")
                listed = [line.split("  ") for line in sums.splitlines()]
                self.assertEqual([name for _, name in listed], [ZIP, MSI])
                for digest, name in listed:
                    self.assertEqual(digest, hashlib.sha256(
                        read_bytes(package_file(build, name))).hexdigest(), name)

    def test_program_carries_its_icon_in_four_sizes(self):
        exe = os.path.join(self.folder, "mivo_xls.exe")
        listing = subprocess.run(["wrestool", "--list", exe], check=True,
                                 stdout=subprocess.PIPE).stdout.decode()
        self.assertRegex(listing, r"--type=14 --name=1 ", "a group icon resource, id 1")
        group = os.path.join(self.tree.outside, "group.ico")
        with open(group, "wb") as f:
            subprocess.run(["wrestool", "--extract", "--type=group_icon", "--name=1", exe],
                           check=True, stdout=f)
        sizes = re.findall(r"--width=(\d+) --height=(\d+)", subprocess.run(
            ["icotool", "--list", group], check=True, stdout=subprocess.PIPE).stdout.decode())
        self.assertEqual(sorted(int(w) for w, h in sizes if w == h), [16, 32, 48, 256])
        self.assertEqual(len(sizes), 4)

    def test_custom_action_dll_carries_the_version_record(self):
        dll = os.path.join(self.tree.outside, "mivo_setup.dll")
        with open(dll, "wb") as f:
            subprocess.run(["msiinfo", "extract", package_file("unsigned", MSI),
                            "Binary.mivo_setup.dll"], check=True, stdout=f)
        record = subprocess.run(["wrestool", "--extract", "--raw", "--type=version", dll], check=True,
                                stdout=subprocess.PIPE).stdout
        for text in ("mivo_setup.dll", "1.01.0005", "mivo_xls"):
            self.assertIn(text.encode("utf-16-le"), record, text)
        # Every entry point the package's DLL actions call (type 1: a
        # function of a DLL in the Binary table), exported by that name and
        # leading to code.
        with open(dll, "rb") as f:
            image = PE(f.read())
        exports = image.exports()
        entries = [target for _, kind, source, target, *_ in msi_table(
            package_file("unsigned", MSI), "CustomAction")
            if int(kind) & 0x3F == 1 and source == "mivo_setup.dll"]
        self.assertEqual(sorted(entries), ["CommitSettings", "ForgetSettingsData", "PrepareRemoval",
                                           "PrepareSettings", "RemoveSettings", "RollbackSettings",
                                           "WriteSettings"])
        for entry in entries:
            with self.subTest(entry):
                self.assertIn(entry, exports)
                self.assertIsInstance(exports[entry], int, "not forwarded to another DLL")
                self.assertTrue(image.executable(exports[entry]),
                                f"{entry} at {exports[entry]:#x}, in no code section")

    def test_icon_is_the_one_scripts_icon_draws_from_the_svg(self):
        drawn = os.path.join(self.tree.outside, "drawn.ico")
        subprocess.run([os.path.join(harness.ARGS.source, "scripts", "icon"), "--out", drawn],
                       check=True, stdout=subprocess.DEVNULL)
        # The same pictures, not the same bytes: rsvg-convert's versions
        # round single channels a step or two apart (2.60 against 2.54).
        committed = icon_pixels.images(read_bytes(os.path.join(
            harness.ARGS.source, "src", "win32", "mivo_xls.ico")))
        self.assertEqual([(w, h, form) for w, h, form, _, _ in committed],
                         [(16, 16, "bmp"), (32, 32, "bmp"), (48, 48, "bmp"), (256, 256, "png")])
        self.assertEqual(icon_pixels.differences(
            committed, icon_pixels.images(read_bytes(drawn)), ICON_TOLERANCE), [])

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


class LicenceAndChangelog(unittest.TestCase):
    """The licence's notice and the changelog go with every copy: in the
    zip as text Notepad opens (UTF-8 with a byte order mark, CR LF, a .txt
    name), and the licence in the .msi, installed beside the program."""

    def windows_text(self, source_name):
        with open(os.path.join(harness.ARGS.source, source_name), encoding="utf-8") as f:
            text = f.read()
        return UTF8_BOM + text.replace("\n", "\r\n").encode("utf-8")

    def test_the_zip_holds_both_as_windows_text(self):
        with zipfile.ZipFile(package_file("unsigned", ZIP)) as archive:
            for name, source_name in LICENSE_TEXTS.items():
                with self.subTest(name):
                    data = archive.read(name)
                    self.assertEqual(data, self.windows_text(source_name))
                    self.assertIsNone(re.search(rb"\r(?!\n)|(?<!\r)\n", data))
        self.assertIn(b"MIT License", self.windows_text("LICENSE"))

    def test_the_msi_installs_the_licence_beside_the_program(self):
        msi = package_file("unsigned", MSI)
        files = {row[0]: row for row in msi_table(msi, "File")}
        components = {row[0]: row for row in msi_table(msi, "Component")}
        licence, program = files["LICENSE.txt"], files["mivo_xls.exe"]
        self.assertEqual(licence[2].split("|")[-1], "LICENSE.txt")
        # In the program's own folder (its component's directory).
        self.assertEqual(components[licence[1]][2], components[program[1]][2])
        self.assertEqual(components[program[1]][2], "INSTALLDIR")
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["msiextract", "-C", folder, msi], check=True, stdout=subprocess.DEVNULL)
            [extracted] = glob.glob(os.path.join(folder, "**", "LICENSE.txt"), recursive=True)
            self.assertEqual(read_bytes(extracted), self.windows_text("LICENSE"))
            with zipfile.ZipFile(package_file("unsigned", ZIP)) as archive:
                self.assertEqual(read_bytes(extracted), archive.read("LICENSE.txt"))


class Version(unittest.TestCase):
    """The version, written once in CMakeLists.txt, in every name and record
    of the release: this one and the next, whose tree differs only in that
    line."""

    def extract(self, msi, stream):
        with tempfile.NamedTemporaryFile() as f:
            subprocess.run(["msiinfo", "extract", msi, stream], check=True, stdout=f)
            return read_bytes(f.name)

    def test_each_name_and_record_follows_the_version_line(self):
        for build, version, display in (("unsigned", "1.1.0.5", "1.01.0005"),
                                        ("next", NEXT_VERSION, NEXT_DISPLAY)):
            with self.subTest(build):
                zip_name = f"mivo_xls-{display}-windows-x64.zip"
                msi = package_file(build, f"mivo_xls-{display}-x64.msi")
                self.assertEqual(sorted(os.listdir(BUILDS[build])),
                                 sorted([zip_name, os.path.basename(msi), "SHA256SUMS"]))
                with zipfile.ZipFile(package_file(build, zip_name)) as archive:
                    exe = PE(archive.read("mivo_xls.exe"))
                    guide = archive.read("README-ja.txt").decode("utf-8-sig")
                dll = PE(self.extract(msi, "Binary.mivo_setup.dll"))
                for name, binary in (("exe", exe), ("dll", dll)):
                    file_version, product_version, tables, _ = version_record(
                        resource(binary.resources(), RT_VERSION))
                    self.assertEqual((file_version, product_version), (version, version), name)
                    self.assertEqual({k: tables["041104B0"][k] for k in (
                        "FileVersion", "ProductVersion")},
                        {"FileVersion": display, "ProductVersion": display}, name)
                root, _ = manifest(exe.resources())
                self.assertEqual([e.get("version") for e in manifest_elements(root, "assemblyIdentity")
                                  if e.get("name") == "mivo_xls"], [version])
                self.assertEqual(dict(msi_table(msi, "Property"))["ProductVersion"], version)
                # File, Component_, FileName, FileSize, Version, Language, ...
                files = {row[0]: row for row in msi_table(msi, "File")}
                self.assertEqual(files["mivo_xls.exe"][4:6], [version, "1041"])
                self.assertTrue(guide.startswith(f"mivo_xls {display} "), guide[:40])
                self.assertIn(f"msiexec /i mivo_xls-{display}-x64.msi ", guide)
                self.assertNotIn("@", guide)


class VersionLine(unittest.TestCase):
    """A version line the names and records cannot carry stops the build at
    configure, with a message."""

    def test_bad_version_lines_stop_the_configure_with_a_message(self):
        for version, message in (("1.1.0", "needs four fields"), ("1.01.0.5", "needs four fields"),
                                 ("1.100.0.5", "up to 255, the others up to 99"),
                                 ("256.1.0.5", "up to 255, the others up to 99")):
            with self.subTest(version):
                tree = os.path.join(harness.ARGS.scratch, "version-" + version)
                shutil.rmtree(tree, True)
                self.addCleanup(shutil.rmtree, tree, True)
                copy_with_version(harness.ARGS.source, tree, version)
                result = subprocess.run(["cmake", "-S", tree, "-B", os.path.join(tree, "build")],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, timeout=BUILD_SECONDS)
                output = result.stdout.decode(errors="replace")
                self.assertNotEqual(result.returncode, 0, output)
                self.assertIn(message, " ".join(output.split()))
                self.assertFalse(os.path.exists(os.path.join(tree, "build", "version.txt")))


def make_transform(arguments):
    """Runs packaging/msi/make_transform.py; gives (status, output)."""
    result = subprocess.run(
        [sys.executable, os.path.join(harness.ARGS.source, "packaging", "msi",
                                          "make_transform.py")] + arguments,
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return result.returncode, result.stdout.decode(errors="replace")


class SiteTransform(unittest.TestCase):
    """The transform a site makes with packaging/msi/make_transform.py, as
    files; installed with it in Installer."""

    def setUp(self):
        self.folder = os.path.join(harness.ARGS.scratch, "transform-" + self._testMethodName)
        shutil.rmtree(self.folder, True)
        os.makedirs(self.folder)
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.out = os.path.join(self.folder, "site.mst")

    def test_holds_the_property_rows_and_checks_the_upgrade_code(self):
        msi = package_file("signed", MSI)
        status, output = make_transform(["--msi", msi, "--out", self.out,
                                         "--data-dir", r"D:\売上", "--excel-dir", r"C:\Office"])
        self.assertEqual(status, 0, output)
        # Read with Debian's olefile, which Debian's own Python has.
        reader = ("import json, olefile, sys\n"
                  "ole = olefile.OleFileIO(sys.argv[1])\n"
                  "summary = ole.getproperties('\\x05SummaryInformation')\n"
                  "print(json.dumps([ole.root.clsid, [n for n, in ole.listdir()],\n"
                  "                  summary[9].decode(), summary[16]]))\n")
        clsid, names, revision, flags = json.loads(subprocess.run(
            ["/usr/bin/python3", "-c", reader, self.out], check=True,
            stdout=subprocess.PIPE).stdout)
        self.assertEqual(clsid, "000C1082-0000-0000-C000-000000000046", "an MsiTransform")
        properties = dict(msi_table(msi, "Property"))
        product = properties["ProductCode"] + properties["ProductVersion"]
        self.assertEqual(revision, f"{product};{product};{properties['UpgradeCode']}")
        self.assertEqual(flags >> 16, 0x0800, "validates the upgrade code only")
        # The string pool and the Property table, under the names the
        # package's own streams have, and the summary.
        self.assertIn("\x05SummaryInformation", names)
        names.remove("\x05SummaryInformation")
        listed = subprocess.run(["/usr/bin/python3", "-c", "import json, olefile, sys\n"
                                 "print(json.dumps([n for n, in olefile.OleFileIO(sys.argv[1])"
                                 ".listdir()]))", msi], check=True, stdout=subprocess.PIPE).stdout
        self.assertEqual(len(names), 3, names)
        self.assertLessEqual(set(names), set(json.loads(listed)))

    def test_bad_requests_fail_with_a_message_and_write_nothing(self):
        msi = package_file("signed", MSI)
        not_a_package = os.path.join(self.folder, "README-ja.txt")
        with open(not_a_package, "w") as f:
            f.write("not a package\n")
        cases = [  # arguments, what the message says
            (["--msi", msi], "give at least one of"),
            (["--msi", msi, "--data-dir", 'D:\\"work"'], "double quotation mark"),
            (["--msi", msi, "--excel-dir", "C:\\a\nb"], "line end"),
            (["--msi", msi, "--data-dir", " "], "DATADIR is empty"),
            (["--msi", msi, "--data-dir", "D:\\\U0001F600"], "code page 932"),
            (["--msi", not_a_package, "--data-dir", "D:\\work"], "cannot read the Property table"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments):
                status, output = make_transform(arguments + ["--out", self.out])
                self.assertEqual(status, 2, output)
                self.assertIn(message, output)
                self.assertEqual(os.listdir(self.folder), ["README-ja.txt"])


class CustomActions(unittest.TestCase):
    """The custom actions as the package's CustomAction table holds them."""

    IN_SCRIPT, NO_IMPERSONATE = 0x400, 0x800  # the deferred actions' bits
    SET_PROPERTY = 51

    def test_immediate_actions_carry_no_deferred_bits(self):
        types = {row[0]: int(row[1]) for row in msi_table(package_file("signed", MSI),
                                                          "CustomAction")}
        setters = {name for name, kind in types.items() if kind & 0x3F == self.SET_PROPERTY}
        self.assertLessEqual({"UseRememberedInstallDir", "SetArpInstallLocation"}, setters)
        # PrepareSettings, PrepareRemoval and ForgetSettingsData, DLL calls, run at once too.
        for name in setters | {"PrepareSettings", "PrepareRemoval", "ForgetSettingsData"}:
            with self.subTest(name):
                self.assertEqual(types[name] & (self.IN_SCRIPT | self.NO_IMPERSONATE), 0,
                                 f"type {types[name]}")
        # The deferred ones keep them: they run as the system.
        for name in ("WriteSettings", "RollbackSettings", "CommitSettings", "RemoveSettings"):
            with self.subTest(name):
                self.assertEqual(types[name] & (self.IN_SCRIPT | self.NO_IMPERSONATE),
                                 self.IN_SCRIPT | self.NO_IMPERSONATE, f"type {types[name]}")


class PropertyRules(unittest.TestCase):
    """Who may set the package's properties, and what the log may show."""

    HIDE_TARGET = 0x2000
    # Chosen by an administrator only: never passed from a user's client to
    # the server of a managed install.
    ADMIN_ONLY = {"INSTALLDIR", "EXCELDIR", "DATADIR", "REMOVESETTINGS", "REMEMBERED_INSTALLDIR"}

    def setUp(self):
        self.properties = dict(msi_table(package_file("signed", MSI), "Property"))

    def test_no_property_of_ours_is_secure_and_users_get_no_control(self):
        secure = set(self.properties["SecureCustomProperties"].split(";"))
        self.assertEqual(secure & self.ADMIN_ONLY, set())
        # The upgrade's found properties must reach the server.
        self.assertLessEqual({"OLDERFOUND", "NEWERFOUND"}, secure)
        self.assertNotIn("EnableUserControl", self.properties)
        self.assertNotIn("AdminUser", self.properties)

    def test_the_actions_carrying_the_file_are_hidden_from_the_log(self):
        hidden = set(self.properties["MsiHiddenProperties"].split(";"))
        self.assertLessEqual({"WriteSettings", "RollbackSettings", "CommitSettings"}, hidden)
        types = {row[0]: int(row[1]) for row in msi_table(package_file("signed", MSI),
                                                          "CustomAction")}
        for name in ("WriteSettings", "RollbackSettings", "CommitSettings"):
            with self.subTest(name):
                self.assertEqual(types[name] & self.HIDE_TARGET, self.HIDE_TARGET, f"type {types[name]}")


class Signature(unittest.TestCase):
    """The signed release, checked against the certificate it was signed
    with."""

    def verify(self, path):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", BUILDS["cert"], "-in", path],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT).returncode

    def signed_files(self, folder):
        """The signed exe (from the zip), the custom-action DLL (from the
        .msi) and the .msi, copied into `folder`."""
        exe = os.path.join(folder, "mivo_xls.exe")
        with zipfile.ZipFile(package_file("signed", ZIP)) as archive:
            with open(exe, "wb") as f:
                f.write(archive.read("mivo_xls.exe"))
        dll = os.path.join(folder, "mivo_setup.dll")
        with open(dll, "wb") as f:
            subprocess.run(["msiinfo", "extract", package_file("signed", MSI),
                            "Binary.mivo_setup.dll"], check=True, stdout=f)
        msi = os.path.join(folder, MSI)
        shutil.copy(package_file("signed", MSI), msi)
        return {"exe": exe, "dll": dll, "msi": msi}

    def setUp(self):
        self.folder = os.path.join(harness.ARGS.scratch, "signature-" + self._testMethodName)
        shutil.rmtree(self.folder, True)
        os.makedirs(self.folder)
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_exe_dll_and_msi_verify_against_the_certificate(self):
        for kind, path in self.signed_files(self.folder).items():
            with self.subTest(kind):
                self.assertEqual(self.verify(path), 0)

    def test_unsigned_release_has_no_signature(self):
        with zipfile.ZipFile(package_file("unsigned", ZIP)) as archive:
            exe = os.path.join(self.folder, "unsigned.exe")
            with open(exe, "wb") as f:
                f.write(archive.read("mivo_xls.exe"))
        for path in (exe, package_file("unsigned", MSI)):
            with self.subTest(path):
                self.assertNotEqual(self.verify(path), 0)

    def test_a_changed_byte_fails_verification(self):
        files = self.signed_files(self.folder)
        # A byte of the program's code; in the .msi, a byte of the custom
        # action's DLL, which the Binary table holds as it is.
        exe = bytearray(read_bytes(files["exe"]))
        code_at = len(exe) // 3  # inside .text, which takes most of the file
        msi = bytearray(read_bytes(files["msi"]))
        dll = read_bytes(files["dll"])
        in_msi = msi.find(dll[len(dll) // 3:len(dll) // 3 + 64])
        self.assertGreater(in_msi, 0, "the .msi holds the DLL as it is")
        self.assertEqual(self.verify(files["msi"]), 0)
        for kind, data, at in (("exe", exe, code_at), ("msi", msi, in_msi + 32)):
            with self.subTest(kind):
                data[at] ^= 0x01
                changed = os.path.join(self.folder, "changed-" + os.path.basename(files[kind]))
                with open(changed, "wb") as f:
                    f.write(data)
                self.assertNotEqual(self.verify(changed), 0)

    def test_signing_time_is_the_commit_time_and_the_password_is_never_shown(self):
        output = subprocess.run(["osslsigncode", "verify", "-CAfile", BUILDS["cert"],
                                 "-in", package_file("signed", MSI)],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()
        t = time.gmtime(BUILDS["commit_time"])
        month = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()[t.tm_mon - 1]
        self.assertIn(f"Signing time: {month} {t.tm_mday:2d} "
                      f"{t.tm_hour:02d}:{t.tm_min:02d}:{t.tm_sec:02d} {t.tm_year} GMT", output)
        self.assertNotIn(PASSWORD, BUILDS["output"])
        for build in ("signed", "second-signed"):
            for name in os.listdir(BUILDS[build]):
                self.assertNotIn(PASSWORD.encode(), read_bytes(package_file(build, name)), name)

    def test_bad_signing_requests_fail_with_a_message_and_write_nothing(self):
        out = os.path.join(self.folder, "out")
        build = os.path.join(harness.ARGS.scratch, "build-first")  # already built
        missing = os.path.join(self.folder, "missing.pfx")
        cases = [  # arguments, environment, status, what the message says
            (["--sign", missing], {"MIVO_SIGN_PASSWORD": PASSWORD}, 2, "cannot read the key file"),
            (["--sign", BUILDS["pfx"]], {}, 2, "set MIVO_SIGN_PASSWORD"),
            (["--sign"], {}, 2, "--sign needs a .pfx file"),
            (["--frobnicate"], {}, 2, "unknown argument"),
            (["--sign", BUILDS["pfx"]], {"MIVO_SIGN_PASSWORD": "wrong " + PASSWORD}, None, ""),
        ]
        for arguments, env, status, message in cases:
            with self.subTest(arguments=arguments, env=env):
                full_env = {k: v for k, v in os.environ.items() if k != "MIVO_SIGN_PASSWORD"}
                full_env.update(env)
                result = subprocess.run(
                    [os.path.join(harness.ARGS.source, "scripts", "package"), "--out", out,
                     "--build-dir", build] + arguments,
                    env=full_env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT, timeout=BUILD_SECONDS)
                output = result.stdout.decode(errors="replace")
                if status is None:
                    self.assertNotEqual(result.returncode, 0, output)
                else:
                    self.assertEqual(result.returncode, status, output)
                self.assertIn(message, output)
                self.assertNotIn(PASSWORD, output)
                self.assertEqual(os.listdir(out) if os.path.exists(out) else [], [])

    def test_signed_program_runs_under_wine(self):
        tree = Tree(self)
        folder = tree.make("signed")
        with zipfile.ZipFile(package_file("signed", ZIP)) as archive:
            archive.extractall(folder)
        tree.settings(["signed", windows_path(tree.office), windows_path(tree.work)])
        run = tree.run(launcher=os.path.join(folder, "mivo_xls.exe"))
        self.assertEqual((run.code, run.box), (0, None), run)
        record = tree.excel_record()
        self.assertIsNotNone(record, "excel.exe did not run")
        self.assertEqual(record["current_dir"], windows_path(tree.work))


# Records what a program was started with, then runs the real one.
RECORDING_WRAPPER = """#!/bin/sh
{ printf 'program %s\\n' "$0"; printf 'argument %s\\n' "$@"; env; } >> "$MIVO_TEST_RECORD"
exec {real} "$@"
"""


class Signers(unittest.TestCase):
    """Every osslsigncode given signs the release: the installed one and
    those MIVO_TEST_OSSLSIGNCODE names (paths, ':' between them, e.g.
    another release's build); the last of them also with a
    key that has no password. None of the programs scripts/package starts
    gets the password on its command line or in its environment,
    osslsigncode included."""

    WRAPPED = ("cmake", "python3", "wixl", "msibuild", "msiinfo", "git")

    def wrap(self, folder, name, real):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(RECORDING_WRAPPER.replace("{real}", shlex.quote(real)))
        os.chmod(path, 0o755)
        return path

    def test_each_osslsigncode_signs_and_no_program_sees_the_password(self):
        extra = [p for p in os.environ.get("MIVO_TEST_OSSLSIGNCODE", "").split(":") if p]
        signers = [shutil.which("osslsigncode")] + [os.path.abspath(p) for p in extra]
        print(f"signing with: {' '.join(signers)}", file=sys.stderr)
        folder = os.path.join(harness.ARGS.scratch, "signers")
        shutil.rmtree(folder, True)
        os.makedirs(folder)
        no_password_pfx = os.path.join(folder, "no-password.pfx")
        certificate = os.path.dirname(BUILDS["pfx"])
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey",
                        os.path.join(certificate, "key.pem"), "-in", BUILDS["cert"],
                        "-out", no_password_pfx, "-passout", "pass:"],
                       check=True, stdin=subprocess.DEVNULL)
        cases = [(signer, BUILDS["pfx"], PASSWORD) for signer in signers]
        cases.append((signers[-1], no_password_pfx, ""))
        for n, (signer, pfx, password) in enumerate(cases):
            with self.subTest(signer=signer, password=password):
                self.assertTrue(os.access(signer, os.X_OK), f"no program {signer}")
                wrappers = os.path.join(folder, f"bin-{n}")
                os.makedirs(wrappers)
                for name in self.WRAPPED:
                    self.wrap(wrappers, name, shutil.which(name))
                record = os.path.join(folder, f"record-{n}")
                out = os.path.join(folder, f"out-{n}")
                env = {"MIVO_SIGN_PASSWORD": password, "MIVO_TEST_RECORD": record,
                       "MIVO_OSSLSIGNCODE": self.wrap(wrappers, "signer", signer),
                       "PATH": wrappers + os.pathsep + os.environ["PATH"]}
                run_package(harness.ARGS.source, out,
                            os.path.join(harness.ARGS.scratch, "build-first"), env, pfx)
                with open(record, encoding="utf-8", errors="replace") as f:
                    started = f.read()
                programs = set(re.findall(r"^program .*/(\S+)$", started, re.M))
                self.assertLessEqual({"signer", "cmake", "python3", "wixl"}, programs)
                self.assertNotIn(PASSWORD, started)
                self.assertNotIn("MIVO_SIGN_PASSWORD", started)
                exe = os.path.join(folder, f"mivo_xls-{n}.exe")
                with zipfile.ZipFile(os.path.join(out, ZIP)) as archive:
                    with open(exe, "wb") as f:
                        f.write(archive.read("mivo_xls.exe"))
                for path in (exe, os.path.join(out, MSI)):
                    verified = subprocess.run(
                        ["osslsigncode", "verify", "-CAfile", BUILDS["cert"], "-in", path],
                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT)
                    self.assertEqual(verified.returncode, 0, verified.stdout.decode())
ANY = object()  # a scenario's outcome that is not checked
JA_DOWNGRADE = "新しいバージョンの mivo_xls がすでにインストールされています。"
JA_PER_MACHINE = "mivo_xls はこのコンピューターのすべての利用者に"


@dataclasses.dataclass
class Scenario:
    """A step of the package's life: what is installed first (package name
    and properties), what the administrator does then, and the install
    under test with what it must leave. Property values and texts may name
    {office}, {work} (a Tree's folders) and {custom} (C:\\Apps\\mivo)."""
    name: str
    first: tuple  # (package, properties) or None
    package: str
    properties: dict
    status: int
    # The settings afterwards: bytes, a function of the test, or None (no file).
    settings: object
    # The package whose program is installed and the only one registered,
    # or None: nothing installed.
    program: object = ANY
    prepare: object = None  # a function of the test, after the first install
    folder: str = "program"  # "program" or "custom": where the program goes
    log: tuple = ()  # texts the log of the install under test holds
    not_in_log: tuple = ()  # and does not
    works: bool = False  # the program, started by its shortcut, starts excel.exe
    check: object = None  # a function of the test, run last
    # Installed with the basic interface: the texts the error box shows
    # (Wine's installer then writes the error to the box only, not the log).
    box: tuple = ()


def utf8_file(*lines):
    return UTF8_BOM + "".join(line + "\r\n" for line in lines).encode("utf-8")


# The message of a site file's value that no line can hold; the package's
# folder has brackets, which the installer would take for a property.
SITE_NEXT_ERROR = ("パッケージと同じフォルダーの C:\\mivo-packages\\site [next]\\mivo_xls-site.txt "
                   "の 3 行目 の値「D:\\a\"b」には二重引用符（\"）か改行があります。")
EDITED = "手で直した設定、1 行目\r\n{office}\r\nD:\\EDITED\r\n4th line, kept\r\n"
MOVED_FROM = "C:\\Program Files\\Microsoft Office\\Office16"  # no excel.exe there

SITE_FILE = "mivo_xls-site.txt"
SITE_LINES = "site\r\n{office}\r\n{work}\r\n"
SITE_IGNORED = "ignored the site file C:\\mivo-packages\\site-signed\\mivo_xls-site.txt: "
# Who may choose what every user starts, and what the system touches.
TRUST_SCENARIOS = [
    Scenario("a dir_data.txt beside the package is no site file",
             None, "site-signed", {"DATADIR": "{work}"}, ERROR_SUCCESS,
             lambda t: t.expected_settings(OFFICE16, t.work), "site-signed",
             prepare=lambda t: t.write_beside("site-signed", "dir_data.txt", t.format(SITE_LINES).encode()),
             log=("ignored C:\\mivo-packages\\site-signed\\dir_data.txt: a site file is named "
                  "mivo_xls-site.txt now", "Excel folder from the sample"),
             not_in_log=("from the site file",)),
    Scenario("a site file in a folder users can write is ignored",
             None, "site-signed", {"DATADIR": "{work}"}, ERROR_SUCCESS,
             lambda t: t.expected_settings(OFFICE16, t.work), "site-signed",
             prepare=lambda t: t.write_site_writable("site-signed", folder_mode=0o777, file_mode=0o644),
             log=(SITE_IGNORED + "its folder can be changed by standard users: it allows Everyone (S-1-1-0)",),
             not_in_log=("from the site file",)),
    Scenario("a site file users can write is ignored",
             None, "site-signed", {"DATADIR": "{work}"}, ERROR_SUCCESS,
             lambda t: t.expected_settings(OFFICE16, t.work), "site-signed",
             prepare=lambda t: t.write_site_writable("site-signed", folder_mode=0o755, file_mode=0o666),
             log=(SITE_IGNORED + "the file can be changed by standard users: it allows Everyone (S-1-1-0)",),
             not_in_log=("from the site file",)),
    Scenario("a site file only administrators can change is read",
             None, "site-signed", {}, ERROR_SUCCESS,
             lambda t: t.expected_settings(t.office, t.work), "site-signed",
             prepare=lambda t: t.write_site_writable("site-signed", folder_mode=0o755, file_mode=0o644),
             log=("line 2 from the site file", "line 3 from the site file"),
             not_in_log=("ignored the site file",), works=True),
    Scenario("a link planted as dir_data.txt is refused and what it points to never touched",
             ("signed", {"EXCELDIR": "{office}", "DATADIR": "{work}"}), "signed",
             {"DATADIR": r"D:\NEW"}, ERROR_INSTALL_FAILURE,
             lambda t: t.VICTIM, "signed",
             prepare=lambda t: t.plant("", link=True),
             log=("を指すリンクです。リンクの先には読み書きしません",),
             not_in_log=("efbbbf", "D:\\victim"),
             check=lambda t: t.assert_link_survives_uninstall()),
    # Under Wine a Unix link is no reparse point: the folder's final path,
    # elsewhere, is what refuses these. (The program check would read the
    # swapped-in folder by its final path; the check below reads all of it.)
    Scenario("an install folder swapped for a link is refused and what it points to never touched",
             ("signed", {"EXCELDIR": "{office}", "DATADIR": "{work}"}), "signed",
             {"DATADIR": r"D:\NEW"}, ERROR_INSTALL_FAILURE,
             lambda t: t.expected_settings(t.office, t.work), ANY,
             prepare=lambda t: t.swap_for_link(t.program_dir),
             log=("C:\\Program Files\\mivo_xls は実際にはほかの場所（",),
             not_in_log=("changing only the lines given",),
             check=lambda t: t.assert_swapped_untouched()),
    Scenario("an install folder whose parent is swapped for a link is refused",
             ("signed", {"INSTALLDIR": "{custom}", "EXCELDIR": "{office}", "DATADIR": "{work}"}),
             "signed", {"DATADIR": r"D:\NEW"}, ERROR_INSTALL_FAILURE,
             lambda t: t.expected_settings(t.office, t.work), ANY, folder="custom",
             prepare=lambda t: t.swap_for_link(os.path.dirname(t.custom_dir)),
             log=("C:\\Apps\\mivo は実際にはほかの場所（",),
             check=lambda t: t.assert_swapped_untouched()),
]

# An edit keeps the file's encoding where it can hold the value, and an
# Excel folder that moved is found again.
EDIT_SCENARIOS = [
    Scenario("a Japanese DATADIR into a code page 932 file is written in code page 932",
             ("signed", {}), "signed", {"DATADIR": "D:\\データ"}, ERROR_SUCCESS,
             lambda t: t.format(EDITED).replace("D:\\EDITED", "D:\\データ").encode("cp932"), "signed",
             prepare=lambda t: t.write_settings(t.format(EDITED).encode("cp932")),
             log=("changing only the lines given",), not_in_log=("rewriting",)),
    # The batch file cmd reads is in code page 932, which has no é: the site
    # file (UTF-8) gives the value.
    Scenario("C:\\Café into a code page 932 file makes all of it UTF-8 with a mark, its text kept",
             ("site-signed", {}), "site-signed", {}, ERROR_SUCCESS,
             lambda t: UTF8_BOM + t.format(EDITED).replace("D:\\EDITED", "C:\\Café").encode("utf-8"),
             "site-signed",
             prepare=lambda t: (t.write_settings(t.format(EDITED).encode("cp932")),
                                t.write_site("site-signed", "site\r\n\r\nC:\\Café\r\n".encode())),
             log=("as UTF-8 with a byte order mark, the text of its other lines kept: code page 932 "
                  "cannot write C:\\Caf",),
             not_in_log=("3 つの値がありません", "changing only the lines given")),
    # ﾐｷ is D0 B7 in code page 932, which is also the UTF-8 of з: in the
    # file's own encoding it would read back as D:\з.
    Scenario("code page 932 bytes that would read as UTF-8 make the file UTF-8 with a mark",
             ("signed", {}), "signed", {"DATADIR": "D:\\ﾐｷ"}, ERROR_SUCCESS,
             lambda t: UTF8_BOM + "x\r\nC:\\Office\r\nD:\\ﾐｷ\r\n".encode("utf-8"), "signed",
             prepare=lambda t: t.write_settings(b"x\r\nC:\\Office\r\nD:\\W\r\n"),
             log=("the text of its other lines kept: the lines given in its own encoding would not "
                  "read back as given",)),
    Scenario("an upgrade finds Excel moved by App Paths, its value with an argument after the path",
             ("signed", {}), "next", {}, ERROR_SUCCESS,
             lambda t: t.format(EDITED).replace("D:\\EDITED", t.work).encode("cp932"), "next",
             prepare=lambda t: (t.write_settings(t.format(EDITED).replace(t.office, MOVED_FROM)
                                                 .replace("D:\\EDITED", t.work).encode("cp932")),
                                t.register_excel("/reg:64", "", "{office}\\EXCEL.EXE /x")),
             log=("line 2 of C:\\Program Files\\mivo_xls\\dir_data.txt (" + MOVED_FROM +
                  ") holds no excel.exe: Excel folder from App Paths (64-bit), default value: {office}",),
             works=True),
]

SCENARIOS = [
    Scenario("a custom folder is kept through an upgrade",
             ("signed", {"INSTALLDIR": "{custom}", "EXCELDIR": "{office}", "DATADIR": "{work}"}),
             "next", {}, ERROR_SUCCESS,
             lambda t: t.expected_settings(t.office, t.work), "next", folder="custom",
             log=("kept {custom}\\dir_data.txt as it is",), works=True),
    Scenario("an upgrade that cannot write the settings leaves the old version working",
             ("signed", {"EXCELDIR": "{office}", "DATADIR": "{work}"}), "next",
             {"DATADIR": r"D:\NEW"}, ERROR_INSTALL_FAILURE,
             lambda t: t.expected_settings(t.office, t.work), "signed",
             prepare=lambda t: os.chmod(t.settings_path, 0o444),
             log=("は読み取り専用です。書き換えられません。",), works=True),
    Scenario("an upgrade whose site file cannot be written leaves the old version working",
             ("signed", {"EXCELDIR": "{office}", "DATADIR": "{work}"}), "site-next",
             {}, ERROR_INSTALL_FAILURE,
             lambda t: t.expected_settings(t.office, t.work), "signed",
             prepare=lambda t: t.write_site("site-next", b'site\r\nC:\\Office\r\nD:\\a"b\r\n'),
             log=(SITE_NEXT_ERROR,), not_in_log=("DATADIR の値",),
             works=True),
    Scenario("an interactive install shows the error in a box",
             ("signed", {"EXCELDIR": "{office}", "DATADIR": "{work}"}), "site-next",
             {}, ERROR_INSTALL_FAILURE,
             lambda t: t.expected_settings(t.office, t.work), "signed",
             prepare=lambda t: t.write_site("site-next", b'site\r\nC:\\Office\r\nD:\\a"b\r\n'),
             box=(SITE_NEXT_ERROR,)),
    Scenario("a failure after the settings are written puts the edited file back",
             ("signed", {"EXCELDIR": "{office}", "DATADIR": "{work}"}), "failing-next",
             {"DATADIR": r"E:\NEW"}, ERROR_INSTALL_FAILURE,
             lambda t: t.format(EDITED).encode("utf-16"),
             prepare=lambda t: t.write_settings(t.format(EDITED).encode("utf-16")),
             log=("put back C:\\Program Files\\mivo_xls\\dir_data.txt",)),
    Scenario("a failure after the settings are written removes the file it made",
             None, "failing-next", {"EXCELDIR": "{office}", "DATADIR": "{work}"},
             ERROR_INSTALL_FAILURE, None, None, log=("removed C:\\Program Files\\mivo_xls\\dir_data.txt",)),
    Scenario("an edited file is kept through a reinstall with one property",
             ("signed", {}), "signed", {"DATADIR": "{work}"}, ERROR_SUCCESS,
             lambda t: t.format(EDITED).replace("D:\\EDITED", t.work).encode("cp932"), "signed",
             prepare=lambda t: t.write_settings(t.format(EDITED).encode("cp932")),
             log=("changing only the lines given",), works=True),
    Scenario("a planted file or link of the old temporary name is never written through",
             ("signed", {"EXCELDIR": "{office}", "DATADIR": "{work}"}), "signed",
             {"DATADIR": r"D:\\NEW"}, ERROR_SUCCESS,
             lambda t: t.expected_settings(t.office, r"D:\\NEW"), "signed",
             prepare=lambda t: t.plant(".new", link=True),
             check=lambda t: t.assert_planted_untouched(".new", link=True)),
    Scenario("a planted file of the old temporary name is left as it is",
             ("signed", {"EXCELDIR": "{office}", "DATADIR": "{work}"}), "signed",
             {"DATADIR": r"D:\\NEW"}, ERROR_SUCCESS,
             lambda t: t.expected_settings(t.office, r"D:\\NEW"), "signed",
             prepare=lambda t: t.plant(".new", link=False),
             check=lambda t: t.assert_planted_untouched(".new", link=False)),
    Scenario("an unreadable file is left, and the install fails, with one property",
             ("signed", {}), "signed", {"DATADIR": "{work}"}, ERROR_INSTALL_FAILURE,
             b"only one line\r\n", "signed",
             prepare=lambda t: t.write_settings(b"only one line\r\n"),
             log=("を設定として読めません（3 つの値がありません）。ファイルはそのままです。",)),
    Scenario("an unreadable file is written anew with both properties",
             ("signed", {}), "signed", {"EXCELDIR": "{office}", "DATADIR": "{work}"}, ERROR_SUCCESS,
             lambda t: t.expected_settings(t.office, t.work), "signed",
             prepare=lambda t: t.write_settings(b"only one line\r\n"), works=True),
    Scenario("Excel's folder from App Paths, 64-bit view, default value in quotation marks",
             None, "signed", {"DATADIR": "{work}"}, ERROR_SUCCESS,
             lambda t: t.expected_settings(t.office, t.work), "signed",
             prepare=lambda t: t.register_excel("/reg:64", "", '"{office}\\EXCEL.EXE"'),
             log=("Excel folder from App Paths (64-bit), default value: {office}",), works=True),
    # Wine keeps one App Paths key for both views (Windows has one each), so
    # what is written in the 32-bit view is found in the 64-bit one first.
    Scenario("Excel's folder from App Paths, 32-bit view, Path value",
             None, "signed", {"DATADIR": "{work}"}, ERROR_SUCCESS,
             lambda t: t.expected_settings(t.office, t.work), "signed",
             prepare=lambda t: t.register_excel("/reg:32", "Path", "{office}\\"),
             log=("-bit), Path value: ",), works=True),
    Scenario("no Excel registered: the sample",
             None, "signed", {"DATADIR": "{work}"}, ERROR_SUCCESS,
             lambda t: t.expected_settings(OFFICE16, t.work), "signed",
             log=("Excel folder from the sample",)),
    Scenario("the site file beside the package gives both lines",
             None, "site-signed", {}, ERROR_SUCCESS,
             lambda t: t.expected_settings(t.office, t.work), "site-signed",
             prepare=lambda t: t.write_site("site-signed", t.format("site\r\n{office}\r\n{work}\r\n").encode()),
             log=("line 2 from the site file", "line 3 from the site file"), works=True),
    Scenario("a property on the command line wins over the site file",
             None, "site-signed", {"DATADIR": "{work}"}, ERROR_SUCCESS,
             lambda t: t.expected_settings(t.office, t.work), "site-signed",
             prepare=lambda t: t.write_site("site-signed", t.format("site\r\n{office}\r\nD:\\SITE\r\n").encode()),
             works=True),
    Scenario("the signed package replaces the unsigned pilot of the same version",
             ("unsigned", {"EXCELDIR": "{office}", "DATADIR": "{work}"}), "signed", {}, ERROR_SUCCESS,
             lambda t: t.expected_settings(t.office, t.work), "signed", works=True),
    Scenario("an older version is refused",
             ("next", {"EXCELDIR": "{office}", "DATADIR": "{work}"}), "signed", {},
             ERROR_INSTALL_FAILURE, lambda t: t.expected_settings(t.office, t.work), "next"),
    Scenario("a per-user install is refused: ALLUSERS empty",
             None, "signed", {"ALLUSERS": ""}, ERROR_INSTALL_FAILURE, None, None),
    Scenario("a per-user install is refused: MSIINSTALLPERUSER",
             None, "signed", {"ALLUSERS": "2", "MSIINSTALLPERUSER": "1"}, ERROR_INSTALL_FAILURE,
             None, None),
    Scenario("a relative DATADIR is refused and nothing is installed",
             None, "signed", {"EXCELDIR": "{office}", "DATADIR": r"work\data"}, ERROR_INSTALL_FAILURE,
             None, None,
             log=("DATADIR の値「work\\data」はフォルダーの完全なパスではありません。",),
             not_in_log=("EXCELDIR の値",)),
    Scenario("an upgrade with excel.exe for EXCELDIR is refused and leaves the old version working",
             ("signed", {"EXCELDIR": "{office}", "DATADIR": "{work}"}), "next",
             {"EXCELDIR": "{office}\\EXCEL.EXE"}, ERROR_INSTALL_FAILURE,
             lambda t: t.expected_settings(t.office, t.work), "signed",
             log=("EXCELDIR の値「{office}\\EXCEL.EXE」はファイルを指しています。"
                  "Excel のフォルダー（「{office}」など",), works=True),
    Scenario("a folder not there yet and an Excel folder without excel.exe are written with warnings",
             None, "signed", {"EXCELDIR": "{work}", "DATADIR": r"C:\not-yet"}, ERROR_SUCCESS,
             lambda t: t.expected_settings(t.work, r"C:\not-yet"), "signed",
             log=("warning: {work} holds no excel.exe; written as given",
                  "warning: C:\\not-yet is no folder here (yet); written as given")),
    *EDIT_SCENARIOS,
    *TRUST_SCENARIOS,
]


class Installer(unittest.TestCase):
    """The signed .msi, as an administrator deploys it: msiexec /qn with the
    site's folders as properties."""

    msi_path = None

    @classmethod
    def setUpClass(cls):
        cls.program_dir = harness.drive_c("Program Files", "mivo_xls")
        cls.settings_path = os.path.join(cls.program_dir, "dir_data.txt")
        cls.common_programs = harness.drive_c("ProgramData", "Microsoft", "Windows",
                                              "Start Menu", "Programs")
        cls.link = os.path.join(cls.common_programs, "mivo_xls.lnk")
        cls.guide_link = os.path.join(cls.common_programs, GUIDE_LINK)
        cls.our_links = sorted([cls.link, cls.guide_link])
        # The package goes where msiexec reads it from drive C:, like a share.
        cls.packages = harness.drive_c("mivo-packages")
        shutil.rmtree(cls.packages, True)
        os.makedirs(cls.packages)
        cls.msi_path = os.path.join(cls.packages, MSI)
        shutil.copy(package_file("signed", MSI), cls.msi_path)
        cls.product_code = dict(msi_table(cls.msi_path, "Property"))["ProductCode"]
        cls.custom_dir = harness.drive_c("Apps", "mivo")
        # The batch files msiexec runs from, in a folder without a blank.
        cls.scripts = os.path.join(cls.packages, "scripts")
        os.makedirs(cls.scripts)
        # Each package of the life-cycle scenarios in a folder of its own, as
        # on a share: "site" ones get a dir_data.txt beside them.
        [following] = glob.glob(os.path.join(BUILDS["next"], "*.msi"))
        sources = {"signed": package_file("signed", MSI), "unsigned": package_file("unsigned", MSI),
                   "next": following, "failing-next": following, "site-signed": package_file("signed", MSI),
                   "site-next": following}
        cls.package_paths = {}
        for name, origin in sources.items():
            folder = os.path.join(cls.packages, name.replace("site-next", "site [next]"))
            os.makedirs(folder)
            cls.package_paths[name] = os.path.join(folder, os.path.basename(origin))
            shutil.copy(origin, cls.package_paths[name])
        inject_failure_after_settings(cls.package_paths["failing-next"])
        cls.codes = {name: dict(msi_table(path, "Property"))["ProductCode"]
                     for name, path in cls.package_paths.items()}
        cls.start_menus = [cls.common_programs] + glob.glob(harness.drive_c(
            "users", "*", "AppData", "Roaming", "Microsoft", "Windows", "Start Menu"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.packages, True)

    def setUp(self):
        self.log_dir = os.path.join(harness.ARGS.scratch, "msi-logs")
        os.makedirs(self.log_dir, exist_ok=True)
        # Left by a run that was cut short.
        self.remove_everything()
        self.addCleanup(self.remove_everything)

    def remove_everything(self):
        # What would stop the uninstall from removing the settings goes
        # first: a folder swapped for a link (the link, not what it points
        # to), a link planted as a file, a read-only file.
        for folder in (self.program_dir, self.custom_dir, os.path.dirname(self.custom_dir)):
            if os.path.islink(folder):
                os.remove(folder)
        for folder in (self.program_dir, self.custom_dir):
            if os.path.exists(folder):
                os.chmod(folder, 0o755)
                for name in os.listdir(folder):
                    path = os.path.join(folder, name)
                    if os.path.islink(path):
                        os.remove(path)
                    else:
                        # A folder keeps the right to enter it: root needs
                        # none, any other user does.
                        os.chmod(path, 0o755 if os.path.isdir(path) else 0o644)
        for code in self.our_products():
            self.msiexec("/x", code, REMOVESETTINGS="1")
        for folder in (self.program_dir, self.custom_dir):
            shutil.rmtree(folder, True)
        for key in (APP_PATHS_KEY, REMEMBERED_KEY):
            for view in ("/reg:64", "/reg:32"):
                self.reg("delete", key, "/f", view)
        for name in ("site-signed", "site-next"):
            os.chmod(os.path.dirname(self.package_paths[name]), 0o755)
            for file_name in (SITE_FILE, "dir_data.txt"):
                site = os.path.join(os.path.dirname(self.package_paths[name]), file_name)
                if os.path.exists(site):
                    os.remove(site)

    def reg(self, *arguments):
        """Runs Wine's reg; gives its output (text)."""
        return subprocess.run([harness.ARGS.wine, "reg"] + list(arguments),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT,
                              timeout=harness.LAUNCHER_SECONDS).stdout.decode(errors="replace")

    def our_products(self):
        """The product codes of every mivo_xls registered."""
        listing = self.reg("query", UNINSTALL_KEY, "/s")
        return [block.strip().splitlines()[0].rsplit("\\", 1)[-1].strip()
                for block in re.split(r"(?:\r?\n){2,}", listing)
                if re.search(r"DisplayName\s+REG_SZ\s+mivo_xls\s*$", block, re.M)]

    def msiexec(self, action, package, ui="/qn", **properties):
        """Runs msiexec with a log, silently unless `ui` says otherwise;
        gives its exit status. Its command line is written as an
        administrator writes it in a login script, `NAME="a value"`, in a
        batch file that cmd runs: Windows' msiexec and Wine's since 10 refuse
        a property quoted whole, `"NAME=a value"` (1639, invalid command
        line), which is how Wine would pass on an argument of its own
        command line with a blank."""
        number = len(os.listdir(self.log_dir))
        log = os.path.join(self.log_dir, f"{self._testMethodName}-{number}.log")
        package = windows_path(package) if os.path.isabs(package) else package
        words = ["msiexec", action, msiexec_value(package), ui, "/l*v", msiexec_value(windows_path(log))]
        words += [f"{name}={msiexec_value(value)}" for name, value in properties.items()]
        script = os.path.join(self.scripts, f"{self._testMethodName}-{number}.bat")
        with open(script, "wb") as f:
            f.write(batch_lines("@" + " ".join(words), "@exit /b %ERRORLEVEL%"))
        command = [harness.ARGS.wine, "cmd", "/c", windows_path(script)]
        self.last_log = log
        result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=INSTALL_SECONDS)
        if not os.path.exists(log):
            # msiexec with /l*v writes its log before anything else: none
            # means it never ran (on a busy machine Wine can end cmd or
            # msiexec before their code runs), so nothing was changed. The
            # run is made once more, and said; a second miss stands.
            print(f"msiexec wrote no log (status {result.returncode}); running it once more:",
                  " ".join(words), file=sys.stderr)
            result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, timeout=INSTALL_SECONDS)
        return result.returncode

    def msiexec_with_box(self, action, package, **properties):
        """Runs msiexec with its basic interface while the box reader waits
        for a message box of msiexec's and presses OK; gives the exit status
        and what the box showed."""
        box = os.path.join(self.tree.outside, "box.json")
        reader = subprocess.Popen(
            [harness.ARGS.wine, harness.ARGS.reader, "--out", windows_path(box),
             "--process", "msiexec.exe", "--timeout", str(harness.LAUNCHER_SECONDS)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            status = self.msiexec(action, package, ui="/qb", **properties)
        finally:
            output = reader.communicate(timeout=harness.LAUNCHER_SECONDS * 2)[0]
        self.assertEqual(reader.returncode, 0, output)
        return status, harness.read_json(box)

    def install(self, package=None, **properties):
        status = self.msiexec("/i", package or self.msi_path, **properties)
        self.assertEqual(status, ERROR_SUCCESS, f"msiexec /i {properties}")

    def settings(self):
        return read_bytes(self.settings_path)

    def expected_settings(self, excel_dir, data_dir):
        def line(value):
            return f'"{value}"' if "," in value else value
        text = "\r\n".join([sample_description(), line(excel_dir), line(data_dir), ""])
        return UTF8_BOM + text.encode("utf-8")

    def registered(self, code):
        return subprocess.run([harness.ARGS.wine, "reg", "query", UNINSTALL_KEY + "\\" + code],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL,
                              timeout=harness.LAUNCHER_SECONDS).returncode == 0

    def read_link(self, tree, link=None):
        out = os.path.join(tree.outside, "link.json")
        status = subprocess.run([harness.ARGS.wine, harness.ARGS.shortcut, "read",
                                 windows_path(link or self.link), windows_path(out)],
                                stdin=subprocess.DEVNULL, timeout=harness.LAUNCHER_SECONDS).returncode
        self.assertEqual(status, 0, "the shortcut cannot be read")
        return harness.read_json(out)

    def test_package_names_the_product_its_version_language_and_upgrade_code(self):
        properties = dict(msi_table(self.msi_path, "Property"))
        self.assertEqual({k: properties.get(k) for k in (
            "ProductName", "ProductVersion", "ProductLanguage", "UpgradeCode", "ALLUSERS",
            "ARPPRODUCTICON", "REINSTALLMODE")},
            {"ProductName": "mivo_xls", "ProductVersion": "1.1.0.5", "ProductLanguage": "1041",
             "UpgradeCode": UPGRADE_CODE, "ALLUSERS": "1", "ARPPRODUCTICON": "mivo_xls.ico",
             "REINSTALLMODE": "emus"})
        # Only an administrator sets them (PropertyRules): none is secure.
        self.assertEqual({"INSTALLDIR", "EXCELDIR", "DATADIR", "REMOVESETTINGS"}
                         & set(properties["SecureCustomProperties"].split(";")), set())
        summary = msi_summary(self.msi_path)
        self.assertEqual(summary["Template"], "x64;1041")
        # Both codes follow the content, so the signed and the unsigned
        # package differ in both (the same bytes again give the same codes:
        # the second tree's build is the same file).
        unsigned = package_file("unsigned", MSI)
        self.assertNotEqual(dict(msi_table(unsigned, "Property"))["ProductCode"], self.product_code)
        self.assertNotEqual(msi_summary(unsigned)["Revision number (UUID)"],
                            summary["Revision number (UUID)"])

    def test_silent_install_with_both_folders_and_the_shortcut_starts_excel(self):
        tree = Tree(self, office="office 16", work="売上,2024")
        excel_dir, data_dir = windows_path(tree.office), windows_path(tree.work)
        self.install(EXCELDIR=excel_dir, DATADIR=data_dir + "\\")

        # A directory property's final backslash is not written; the
        # folder with a comma is quoted.
        self.assertEqual(self.settings(), self.expected_settings(excel_dir, data_dir))
        self.assertEqual(read_bytes(os.path.join(self.program_dir, "mivo_xls.exe")),
                         zipfile.ZipFile(package_file("signed", ZIP)).read("mivo_xls.exe"))

        link = self.read_link(tree)
        self.assertEqual(link["target"], r"C:\Program Files\mivo_xls\mivo_xls.exe")
        self.assertEqual(link["working_dir"].rstrip("\\"), windows_path(self.program_dir))
        self.assertEqual(link["arguments"], "")
        self.assertTrue(link["icon"].lower().endswith("mivo_xls.ico"), link)
        icon = read_bytes(harness.drive_c(*link["icon"][3:].split("\\")))
        self.assertEqual(icon, read_bytes(os.path.join(harness.ARGS.source, "src", "win32",
                                                       "mivo_xls.ico")))

        # The list of installed programs shows the same icon.
        products = subprocess.run([harness.ARGS.wine, "reg", "query", PRODUCTS_KEY, "/s"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  timeout=harness.LAUNCHER_SECONDS).stdout.decode(errors="replace")
        ours = [block for block in re.split(r"(?:\r?\n){2,}", products)
                if re.search(r"ProductName\s+REG_SZ\s+mivo_xls\s*$", block, re.M)]
        self.assertEqual(len(ours), 1, products)
        self.assertRegex(ours[0], r"(?m)ProductIcon\s+REG_SZ\s+" + re.escape(link["icon"]) + r"\s*$")

        # Double-clicked: the shell opens the link.
        self.assert_link_starts_excel(tree)

    def test_silent_install_without_properties_writes_the_sample(self):
        self.install()
        with zipfile.ZipFile(package_file("signed", ZIP)) as archive:
            self.assertEqual(self.settings(), archive.read("dir_data.txt"))
            self.assertEqual(read_bytes(os.path.join(self.program_dir, "README-ja.txt")),
                             archive.read("README-ja.txt"))
        self.assertTrue(os.path.exists(self.link))

    def test_reinstall_keeps_an_edited_file_and_takes_each_property_given(self):
        self.install(EXCELDIR=r"C:\Office", DATADIR=r"D:\WORK")
        edited = "edited by hand\r\nE:\\Excel\r\nE:\\Data\r\n".encode("utf-16")  # with a BOM
        with open(self.settings_path, "wb") as f:
            f.write(edited)
        self.install()
        self.assertEqual(self.settings(), edited, "no property given: the file stays")
        # A property given changes its line only, in the file's encoding.
        self.install(DATADIR=r"\\fileserver\share\work")
        self.assertEqual(self.settings(),
                         "edited by hand\r\nE:\\Excel\r\n\\\\fileserver\\share\\work\r\n"
                         .encode("utf-16"))
        self.install(EXCELDIR=r"C:\Program Files\Microsoft Office\root\Office16",
                     DATADIR=r"D:\売上,2024")
        self.assertEqual(self.settings(),
                         ("edited by hand\r\n" + OFFICE16 + '\r\n"D:\\売上,2024"\r\n').encode("utf-16"))
        self.assertTrue(os.path.exists(os.path.join(self.program_dir, "mivo_xls.exe")))
        self.assertEqual(self.ours_in_start_menus(), self.our_links)

    def test_a_newer_package_replaces_the_old_and_keeps_the_settings(self):
        newer = os.path.join(self.packages, "mivo_xls-newer.msi")
        shutil.copy(package_file("next", f"mivo_xls-{NEXT_DISPLAY}-x64.msi"), newer)
        self.newer_code = dict(msi_table(newer, "Property"))["ProductCode"]
        self.assertNotEqual(self.newer_code, self.product_code)

        self.install(EXCELDIR=r"C:\Office", DATADIR=r"D:\WORK")
        edited = UTF8_BOM + b"edited\r\nC:\\Office\r\nD:\\EDITED\r\n"
        with open(self.settings_path, "wb") as f:
            f.write(edited)
        self.install(newer)
        self.assertFalse(self.registered(self.product_code), "the old version is gone")
        self.assertTrue(self.registered(self.newer_code))
        self.assertEqual(self.settings(), edited)
        self.assertEqual(self.ours_in_start_menus(), self.our_links)

        # An older package does not go over a newer one.
        self.assertNotEqual(self.msiexec("/i", self.msi_path), ERROR_SUCCESS)
        self.assertTrue(self.registered(self.newer_code), self.our_products())

    def listing(self, folder):
        """The names in `folder`, every level down, as a set; empty when
        there is no such folder."""
        return {os.path.relpath(os.path.join(root, name), folder)
                for root, folders, names in os.walk(folder) for name in folders + names}

    def test_nothing_of_the_installers_own_stays_beside_or_in_the_install_folder(self):
        # The installer's check that it can write makes a folder beside the
        # install folder (or a file in it, once it is there) and removes it:
        # after each step Program Files holds what it held and our folder,
        # and our folder what the step leaves.
        parent = os.path.dirname(self.program_dir)
        ours = os.path.basename(self.program_dir)

        def beside_ours():
            return {name for name in self.listing(parent) if name.split(os.sep)[0] != ours}
        before = beside_ours()
        installed = None  # what the install folder holds once installed
        steps = [
            ("a first install that fails and is rolled back", "/i", "failing-next",
             {"EXCELDIR": r"C:\Office", "DATADIR": r"D:\WORK"}, ERROR_INSTALL_FAILURE, "nothing"),
            ("a first install", "/i", "signed",
             {"EXCELDIR": r"C:\Office", "DATADIR": r"D:\WORK"}, ERROR_SUCCESS, "installed"),
            ("a reinstall that edits the settings", "/i", "signed",
             {"DATADIR": r"D:\OTHER"}, ERROR_SUCCESS, "installed"),
            # Wine's rollback leaves out some of the old version's files
            # (the guide): nothing may be there that was not.
            ("an upgrade that fails and is rolled back", "/i", "failing-next",
             {"DATADIR": r"E:\NEW"}, ERROR_INSTALL_FAILURE, "at most installed"),
            ("an upgrade that edits the settings", "/i", "next",
             {"DATADIR": r"D:\WORK"}, ERROR_SUCCESS, "installed"),
            ("an uninstall that keeps the settings", "/x", "next", {}, ERROR_SUCCESS, "settings"),
            ("an install over the kept settings", "/i", "next", {}, ERROR_SUCCESS, "installed"),
            ("an uninstall that removes them", "/x", "next", {"REMOVESETTINGS": "1"},
             ERROR_SUCCESS, "nothing"),
        ]
        for what, action, package, properties, status, left in steps:
            with self.subTest(what):
                target = self.package_paths[package] if action == "/i" else self.codes[package]
                self.assertEqual(self.msiexec(action, target, **properties), status,
                                 self.log_text()[-3000:])
                if left == "installed" and installed is None:
                    installed = self.listing(self.program_dir)
                    self.assertIn("mivo_xls.exe", installed)
                expected = {"nothing": set(), "settings": {"dir_data.txt"},
                            "installed": installed, "at most installed": installed}[left]
                if left == "at most installed":
                    self.assertLessEqual(self.listing(self.program_dir), expected)
                else:
                    self.assertEqual(self.listing(self.program_dir), expected)
                self.assertEqual(os.path.exists(self.program_dir), bool(expected))
                self.assertEqual(beside_ours(), before)

    # What an edit of dir_data.txt carries from the old file to the new one:
    # its attributes (Wine keeps hidden and system; Wine 8 keeps no
    # not-indexed, so that one is checked where Wine keeps it) and its
    # access list.
    FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM = 0x2, 0x4
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000
    KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED

    def file_attributes(self, *arguments):
        """Runs the attributes helper on the settings file; gives its output.
        The helper gives 1 only with its usage line: 1 and nothing said is
        Wine ending it before its code ran (on a busy machine), so it is run
        once more, and said; each of its steps may be run twice."""
        command = [harness.ARGS.wine, harness.ARGS.attributes, arguments[0],
                   windows_path(self.settings_path), *arguments[1:]]
        out = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=harness.LAUNCHER_SECONDS)
        if out.returncode == 1 and not out.stdout:
            print("file_attributes ended with 1 before its code ran; running it once more:",
                  *arguments, file=sys.stderr)
            out = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=harness.LAUNCHER_SECONDS)
        self.assertEqual(out.returncode, 0, out.stdout)
        return out.stdout.decode().strip()

    def test_each_kind_of_edit_keeps_the_old_files_attributes_and_access_list(self):
        # Wine shows a file's Unix mode as its access list: others' write
        # bit as Everyone's right to change it, which a file the installer
        # makes anew does not get.
        cp932 = "x\r\nC:\\Office\r\nD:\\W\r\n".encode("cp932")
        kinds = [
            ("a line changed in the file's own encoding", "signed", {"DATADIR": r"D:\NEW"},
             cp932, ERROR_SUCCESS, "changing only the lines given"),
            ("the file made UTF-8 with a mark", "signed", {"DATADIR": "D:\\ﾐｷ"},
             cp932, ERROR_SUCCESS, "as UTF-8 with a byte order mark"),
            ("an unreadable file written anew", "signed",
             {"EXCELDIR": r"C:\Office", "DATADIR": r"D:\NEW"}, b"only one line\r\n",
             ERROR_SUCCESS, "anew"),
            ("an upgrade's edit", "next", {"DATADIR": r"D:\NEW"}, cp932, ERROR_SUCCESS,
             "changing only the lines given"),
            ("a failed upgrade's file put back", "failing-next", {"DATADIR": r"D:\NEW"}, cp932,
             ERROR_INSTALL_FAILURE, "put back "),
        ]
        for what, package, properties, old, status, log in kinds:
            with self.subTest(what):
                self.remove_everything()
                self.install(self.package_paths["signed"])
                made_anew = self.file_attributes("acl")
                self.write_settings(old)
                os.chmod(self.settings_path, 0o666)
                self.file_attributes("set", str(self.KEPT_ATTRIBUTES))
                attributes = int(self.file_attributes("get")) & self.KEPT_ATTRIBUTES
                self.assertEqual(attributes & ~self.FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
                                 self.FILE_ATTRIBUTE_HIDDEN | self.FILE_ATTRIBUTE_SYSTEM)
                access = self.file_attributes("acl")
                self.assertNotEqual(access, made_anew)
                self.assertEqual(self.msiexec("/i", self.package_paths[package], **properties),
                                 status, self.log_text()[-3000:])
                self.assertIn(log, self.log_text())
                self.assertEqual(self.settings() == old, status != ERROR_SUCCESS)
                self.assertEqual(int(self.file_attributes("get")) & self.KEPT_ATTRIBUTES,
                                 attributes)
                self.assertEqual(self.file_attributes("acl"), access)

    def format(self, text):
        return text.format(office=self.office, work=self.work, custom=windows_path(self.custom_dir))

    def write_settings(self, data):
        with open(self.settings_path, "wb") as f:
            f.write(data)

    def write_site(self, package, data):
        with open(os.path.join(os.path.dirname(self.package_paths[package]), SITE_FILE),
                  "wb") as f:
            f.write(data)

    def register_excel(self, view, name, value):
        value_name = ["/v", name] if name else ["/ve"]
        self.reg("add", APP_PATHS_KEY, *value_name, "/t", "REG_SZ", "/d", self.format(value),
                 "/f", view)

    VICTIM = UTF8_BOM + b"victim\r\nC:\\victim\r\nD:\\victim\r\n"

    def write_beside(self, package, name, data):
        with open(os.path.join(os.path.dirname(self.package_paths[package]), name), "wb") as f:
            f.write(data)

    def write_site_writable(self, package, folder_mode, file_mode):
        """The site file with the site's lines, its folder and itself with
        the Unix modes given (Wine gives others' bits to Everyone)."""
        self.write_site(package, self.format(SITE_LINES).encode())
        folder = os.path.dirname(self.package_paths[package])
        os.chmod(os.path.join(folder, SITE_FILE), file_mode)
        os.chmod(folder, folder_mode)

    def assert_link_survives_uninstall(self):
        """The planted link and what it points to, after the refused install
        and after an uninstall that removes the settings."""
        self.assert_planted_untouched("", link=True)
        # Asked to remove the settings, the uninstall stops before anything
        # is removed and says why; without, it leaves the link.
        status = self.msiexec("/x", self.codes["signed"], REMOVESETTINGS="1")
        self.assertEqual(status, ERROR_INSTALL_FAILURE)
        self.assertIn("。削除しません（エラー 4393）。dir_data.txt を残してよいときは、REMOVESETTINGS を付けずに",
                      self.log_text())
        self.assertEqual(self.our_products(), [self.codes["signed"]])
        self.assertEqual(self.msiexec("/x", self.codes["signed"]), ERROR_SUCCESS)
        self.assertEqual(read_bytes(self.victim), self.VICTIM)
        self.assertTrue(os.path.islink(self.settings_path))

    def swap_for_link(self, folder):
        """Moves `folder` outside and puts a link to it in its place, as a
        user who could rename it would."""
        self.swapped = os.path.join(self.tree.outside, "moved-" + os.path.basename(folder))
        shutil.move(folder, self.swapped)
        os.symlink(self.swapped, folder)
        self.swapped_link = folder
        self.swapped_files = {name: read_bytes(os.path.join(root, name))
                              for root, _, names in os.walk(self.swapped) for name in names}

    def assert_swapped_untouched(self):
        """What the swapped-in link points to is as it was, after the refused
        install; its dir_data.txt after an uninstall that removes the
        settings too."""
        now = {name: read_bytes(os.path.join(root, name))
               for root, _, names in os.walk(self.swapped) for name in names}
        self.assertEqual(now, self.swapped_files)
        self.assertTrue(os.path.islink(self.swapped_link))
        status = self.msiexec("/x", self.codes["signed"], REMOVESETTINGS="1")
        self.assertEqual(status, ERROR_INSTALL_FAILURE)
        self.assertIn("は実際にはほかの場所（", self.log_text())
        self.assertEqual(self.msiexec("/x", self.codes["signed"]), ERROR_SUCCESS)
        [settings] = [os.path.join(root, "dir_data.txt") for root, _, names in os.walk(self.swapped)
                      if "dir_data.txt" in names]
        self.assertEqual(read_bytes(settings), self.swapped_files["dir_data.txt"])

    def plant(self, suffix, link):
        """Puts a file or a link to a file outside at dir_data.txt + suffix."""
        self.victim = os.path.join(self.tree.outside, "victim.txt")
        with open(self.victim, "wb") as f:
            f.write(self.VICTIM)
        planted = self.settings_path + suffix
        if os.path.lexists(planted):
            os.remove(planted)
        if link:
            os.symlink(self.victim, planted)
        else:
            shutil.copy(self.victim, planted)

    def assert_planted_untouched(self, suffix, link):
        """What was planted is as it was (link None: may have been replaced
        by a file of its own), and the file outside too."""
        planted = self.settings_path + suffix
        self.assertEqual(read_bytes(self.victim), self.VICTIM)
        if link is not None:
            self.assertEqual(os.path.islink(planted), link)
            self.assertEqual(read_bytes(planted), self.VICTIM)
        leftovers = [n for n in os.listdir(os.path.dirname(planted)) if n.endswith(".tmp")]
        self.assertEqual(leftovers, [], "no temporary file left")

    def program_zip(self, package):
        build = {"signed": "signed", "site-signed": "signed", "unsigned": "unsigned"}.get(package)
        if build:
            return package_file(build, ZIP)
        [zip_path] = glob.glob(os.path.join(BUILDS["next"], "*.zip"))
        return zip_path

    def log_text(self):
        if not os.path.exists(self.last_log):
            return f"(msiexec wrote no log {self.last_log})"
        return read_bytes(self.last_log).decode("cp932", errors="replace")

    def assert_link_starts_excel(self, tree):
        env = dict(os.environ, MIVO_STANDIN_RECORD=windows_path(tree.record))
        opened = subprocess.run([harness.ARGS.wine, harness.ARGS.shortcut, "open",
                                 windows_path(self.link)], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=harness.LAUNCHER_SECONDS * 2)
        self.assertEqual(opened.returncode, 0, opened.stdout)
        record = tree.excel_record()
        self.assertIsNotNone(record, "excel.exe did not run")
        self.assertEqual(record["command_line"], f'"{windows_path(tree.office)}\\excel.exe" mivo.xls')
        self.assertEqual(record["current_dir"], windows_path(tree.work))

    def test_life_cycle_scenarios(self):
        for scenario in harness.part_of(SCENARIOS):  # CTest runs them in parts
            with self.subTest(scenario.name):
                self.remove_everything()
                self.run_scenario(scenario)
        self.remove_everything()

    def run_scenario(self, scenario):
        tree = self.tree = Tree(self, office="office [16]")
        self.office, self.work = windows_path(tree.office), windows_path(tree.work)
        folder = self.custom_dir if scenario.folder == "custom" else self.program_dir
        self.settings_path = os.path.join(folder, "dir_data.txt")
        self.addCleanup(setattr, self, "settings_path", os.path.join(self.program_dir, "dir_data.txt"))

        def properties(given):
            return {name: self.format(value) for name, value in given.items()}
        if scenario.first:
            package, given = scenario.first
            self.install(self.package_paths[package], **properties(given))
        if scenario.prepare:
            scenario.prepare(self)
        if scenario.box:
            status, box = self.msiexec_with_box("/i", self.package_paths[scenario.package],
                                                **properties(scenario.properties))
            for text in scenario.box:
                self.assertIn(self.format(text), box["text"])
            self.assertNotIn("DATADIR", box["text"])
        else:
            status = self.msiexec("/i", self.package_paths[scenario.package],
                                  **properties(scenario.properties))
        log = self.log_text()
        if scenario.status is not ANY:
            self.assertEqual(status, scenario.status, log[-3000:])
        for text in scenario.log:
            self.assertIn(self.format(text), log)
        for text in scenario.not_in_log:
            self.assertNotIn(text, log)

        expected = scenario.settings(self) if callable(scenario.settings) else scenario.settings
        if expected is ANY:
            pass
        elif expected is None:
            self.assertFalse(os.path.exists(self.settings_path), "no dir_data.txt")
        else:
            self.assertEqual(self.settings(), expected)

        exe = os.path.join(folder, "mivo_xls.exe")
        if scenario.program is None:
            self.assertFalse(os.path.exists(exe))
            self.assertEqual(self.our_products(), [])
            self.assertEqual(self.ours_in_start_menus(), [])
        elif scenario.program is not ANY:
            self.assertEqual(self.our_products(), [self.codes[scenario.program]])
            self.assertEqual(read_bytes(exe), zipfile.ZipFile(
                self.program_zip(scenario.program)).read("mivo_xls.exe"))
            location = self.reg("query", UNINSTALL_KEY + "\\" + self.codes[scenario.program],
                                "/v", "InstallLocation")
            self.assertRegex(location, r"InstallLocation\s+REG_SZ\s+" +
                             re.escape(windows_path(folder) + "\\") + r"\s*$")
            self.assertEqual(self.read_link(tree)["target"], windows_path(exe))
        if scenario.works:
            self.assert_link_starts_excel(tree)
        if scenario.check:
            scenario.check(self)

    def test_the_package_refuses_per_user_installs_and_downgrades_in_japanese(self):
        conditions = dict(msi_table(self.msi_path, "LaunchCondition"))
        self.assertEqual(len(conditions), 2, conditions)
        self.assertIn(JA_DOWNGRADE, conditions["Installed OR NOT NEWERFOUND"])
        [per_machine] = [text for condition, text in conditions.items() if "ALLUSERS" in condition]
        self.assertIn(JA_PER_MACHINE, per_machine)
        codepage = subprocess.run(["msiinfo", "export", self.msi_path, "_ForceCodepage"], check=True,
                                  stdout=subprocess.PIPE).stdout
        self.assertIn(b"932\t_ForceCodepage", codepage)
        upgrades = {row[6]: row for row in msi_table(self.msi_path, "Upgrade")}
        # Every version up to this one, this one included, is replaced.
        self.assertEqual(upgrades["OLDERFOUND"][1:5], ["0.0.0", VERSION, "", str(256 | 512)])
        self.assertEqual(upgrades["NEWERFOUND"][1:5], [VERSION, "", "", "2"])
        sequence = {row[0]: int(row[2]) for row in msi_table(self.msi_path, "InstallExecuteSequence")}
        self.assertLess(sequence["PrepareSettings"], sequence["InstallValidate"])
        self.assertEqual(sequence["RemoveExistingProducts"], sequence["InstallInitialize"] + 1)
        self.assertLess(sequence["RollbackSettings"], sequence["WriteSettings"])
        # Their data is forgotten once all three are scheduled.
        self.assertGreater(sequence["ForgetSettingsData"], max(
            sequence[name] for name in ("RollbackSettings", "WriteSettings", "CommitSettings")))
        types = {row[0]: int(row[1]) for row in msi_table(self.msi_path, "CustomAction")}
        self.assertEqual(types["RollbackSettings"] & 0x500, 0x500, "a rollback action, in the script")
        self.assertEqual(types["CommitSettings"] & 0x700, 0x600, "a commit action, in the script")
        self.assertEqual(types["PrepareSettings"], 1, "a DLL call, immediate")

    def ours_in_start_menus(self):
        return sorted(path for menu in self.start_menus
                      for path in glob.glob(os.path.join(menu, "**", "*"), recursive=True)
                      if "mivo" in os.path.basename(path).lower())

    def test_the_guide_is_installed_as_the_zip_holds_it_opened_from_its_shortcut(self):
        tree = Tree(self)
        self.install()
        installed = sorted(os.path.relpath(os.path.join(folder, name), self.program_dir)
                           .replace(os.sep, "/")
                           for folder, _, names in os.walk(os.path.join(self.program_dir, "guide"))
                           for name in names)
        self.assertEqual(installed, sorted(GUIDE + GUIDE_IMAGES))
        link = self.read_link(tree, self.guide_link)
        self.assertEqual(link["target"], r"C:\Program Files\mivo_xls\guide\ja.html")
        self.assertEqual(link["arguments"], "")
        with zipfile.ZipFile(package_file("signed", ZIP)) as archive:
            for name in GUIDE + GUIDE_IMAGES:
                with self.subTest(name):
                    self.assertEqual(read_bytes(os.path.join(self.program_dir, *name.split("/"))),
                                     archive.read(name))
            self.assertEqual(read_bytes(harness.drive_c(*link["target"][3:].split("\\"))),
                             archive.read("guide/ja.html"), "the link opens the installed page")

        # Every link and picture of the installed pages is a file of the
        # install folder (README-ja.txt beside the guide folder included).
        for page in GUIDE:
            path = os.path.join(self.program_dir, *page.split("/"))
            with open(path, encoding="utf-8-sig") as f:
                text = f.read()
            references = references_of(text)
            self.assertTrue(references, page)
            for reference in references:
                with self.subTest(page=page, reference=reference):
                    self.assert_inside_the_install(path, reference)

        # The administrator's pages list what is installed, all of it.
        shortcuts = sorted(os.path.basename(path)[:-len(".lnk")] for path in self.ours_in_start_menus())
        for page, intro in (("guide/admin-ja.html", "インストールされるもの"),
                            ("guide/admin-en.html", "What is installed")):
            with self.subTest(page):
                with open(os.path.join(self.program_dir, *page.split("/")), encoding="utf-8-sig") as f:
                    files, links = listed_as_installed(f.read(), intro)
                self.assertEqual(sorted(files), sorted(os.listdir(self.program_dir)))
                self.assertEqual(sorted(links), shortcuts)

        self.assertEqual(self.msiexec("/x", self.msi_path), ERROR_SUCCESS)
        self.assertEqual(os.listdir(self.program_dir), ["dir_data.txt"], "the guide is gone")
        self.assertEqual(self.ours_in_start_menus(), [], "and both shortcuts")

    def assert_inside_the_install(self, page, reference):
        """`reference` (an href or src of the file `page`) names a file of
        the install folder, and an id of that file when it names one."""
        parts = urlsplit(reference)
        self.assertEqual((parts.scheme, parts.netloc), ("", ""), "relative")
        target = os.path.realpath(os.path.join(os.path.dirname(page), unquote(parts.path))
                                  if parts.path else page)
        root = os.path.realpath(self.program_dir)
        self.assertEqual(os.path.commonpath([target, root]), root, "inside the install folder")
        self.assertTrue(os.path.isfile(target), "a file installed")
        if parts.fragment:
            with open(target, encoding="utf-8-sig") as f:
                self.assertIn(f'id="{unquote(parts.fragment)}"', f.read())

    def test_silent_uninstall_removes_program_and_shortcut_and_keeps_the_settings(self):
        self.install(EXCELDIR=r"C:\Office", DATADIR=r"D:\WORK")
        settings = self.settings()
        self.assertEqual(self.ours_in_start_menus(), self.our_links)
        self.assertTrue(self.registered(self.product_code))
        self.assertEqual(self.msiexec("/x", self.msi_path), ERROR_SUCCESS)
        self.assertEqual(os.listdir(self.program_dir), ["dir_data.txt"])
        self.assertEqual(self.settings(), settings)
        self.assertFalse(self.registered(self.product_code))
        self.assertEqual(self.ours_in_start_menus(), [], "nothing of ours in any Start menu")
        # Installed again without properties, it takes the site's settings up.
        self.install()
        self.assertEqual(self.settings(), settings)

    def test_a_site_transform_gives_the_folders_and_the_command_line_wins(self):
        # Made by packaging/msi/make_transform.py, put beside the package and
        # named relative to it, as Group Policy names a modification.
        site = harness.drive_c("mivo-site")
        shutil.rmtree(site, True)
        self.addCleanup(shutil.rmtree, site, True)
        transform = os.path.join(self.packages, "site.mst")
        self.addCleanup(lambda: os.path.exists(transform) and os.remove(transform))
        excel_dir, data_dir = r"C:\Office 16", r"\\fileserver\売上,2024"
        make_transform(["--msi", self.msi_path, "--out", transform, "--excel-dir", excel_dir,
                        "--data-dir", data_dir, "--install-dir", windows_path(site)])
        for command_line, expected_data_dir in (({}, data_dir), ({"DATADIR": r"E:\cmd"}, r"E:\cmd")):
            with self.subTest(command_line):
                self.install(TRANSFORMS="site.mst", **command_line)
                self.assertEqual(read_bytes(os.path.join(site, "dir_data.txt")),
                                 self.expected_settings(excel_dir, expected_data_dir))
                self.assertEqual(sorted(os.listdir(site)),
                                 ["LICENSE.txt", "README-ja.txt", "dir_data.txt", "guide",
                                  "mivo_xls.exe"])
                self.assertFalse(os.path.exists(self.program_dir))
                # The uninstall, without the transform, finds the folder the
                # package remembered.
                self.assertEqual(self.msiexec("/x", self.msi_path, REMOVESETTINGS="1"),
                                 ERROR_SUCCESS)
                self.assertEqual(os.listdir(site) if os.path.exists(site) else [], [])

    # The guides' msiexec lines, as each page gives them, in its order.
    RECIPE_PAGES = ("guide/admin-ja.html", "guide/admin-en.html", "README-ja.txt", "docs/deployment.md")

    def guide_text(self, name):
        """A page as the release holds it (the zip's), or deployment.md."""
        if name.startswith("docs/"):
            with open(os.path.join(harness.ARGS.source, *name.split("/")), encoding="utf-8") as f:
                return f.read()
        with zipfile.ZipFile(package_file("signed", ZIP)) as archive:
            return archive.read(name).decode("utf-8-sig").replace("\r\n", "\n")

    def msiexec_lines(self, name):
        text = self.guide_text(name)
        if name.endswith(".html"):
            blocks = recipes.html_blocks(text, "command")
        elif name.endswith(".md"):
            blocks = recipes.markdown_blocks(text, "bat")
        else:
            blocks = ["\n".join(recipes.text_lines(text, "msiexec"))]
        return [line for block in blocks for line in block.split("\n")
                if line.startswith("msiexec ")]

    def run_batch(self, line, encoding):
        """Runs `line` from a batch file saved in `encoding`, in the folder
        of the package, as an administrator following the page does; gives
        msiexec's status."""
        script = os.path.join(self.scripts, f"recipe-{len(os.listdir(self.scripts))}.bat")
        with open(script, "wb") as f:
            f.write((line + "\r\n").encode(encoding))
        return subprocess.run([harness.ARGS.wine, "cmd", "/c", windows_path(script)],
                              cwd=self.packages, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=INSTALL_SECONDS).returncode

    def settings_values(self):
        """Lines 2 and 3 of the installed dir_data.txt, as the program reads them."""
        return self.settings().decode("utf-8-sig").split("\r\n")[1:3]

    def test_the_guides_msiexec_lines_run_from_a_code_page_932_batch_file(self):
        for name in self.RECIPE_PAGES:
            with self.subTest(name):
                lines = self.msiexec_lines(name)
                self.assertTrue(any(" /x " in line for line in lines) or name.endswith(".md"), lines)
                self.assertTrue(re.search(r"EXCELDIR=.*DATADIR=", lines[0]), lines)
                self.remove_everything()
                values = None
                for line in lines:
                    with self.subTest(line=line):
                        self.assertIn(" " + MSI + " ", line, "the package's own name")
                        status = self.run_batch(line, "cp932")
                        self.assertEqual(status, ERROR_SUCCESS)
                        if " /x " in line:
                            self.assertEqual(self.our_products(), [])
                            self.assertEqual(self.settings_values(), values, "dir_data.txt stays")
                            continue
                        self.assertEqual(self.our_products(), [self.product_code])
                        given = dict(re.findall(r' (EXCELDIR|DATADIR)="([^"]*)"', line))
                        values = [given.get("EXCELDIR", values and values[0]),
                                  given.get("DATADIR", values and values[1])]
                        self.assertEqual(self.settings_values(), values)
        self.remove_everything()

    def test_a_batch_file_saved_as_utf8_turns_japanese_into_what_the_pages_say(self):
        text = self.guide_text("guide/admin-ja.html")
        [(written, read)] = re.findall(r"「(\w+)」は「(\w+)」になり", text)
        [line] = [line for line in self.msiexec_lines("guide/admin-ja.html") if written in line]
        self.assertEqual(self.run_batch(line, "utf-8"), ERROR_SUCCESS)
        data_dir = re.search(r' DATADIR="([^"]*)"', line).group(1)
        self.assertEqual(self.settings_values()[1], data_dir.replace(written, read))

    def test_after_an_office_change_a_reinstall_decides_line_2_as_the_pages_say(self):
        # Each case a step further down the installer's order; what line 2
        # then holds is told by where it came from.
        observed = []
        for case in ("property", "site", "excel there", "excel moved", "nothing registered"):
            with self.subTest(case):
                self.remove_everything()
                tree = self.tree = Tree(self, office="office [16]")
                old, new = windows_path(tree.office), windows_path(tree.make("office new"))
                shutil.copy(harness.ARGS.standin, os.path.join(tree.make("office new"), "excel.exe"))
                self.install(EXCELDIR=old, DATADIR=windows_path(tree.work))
                if case in ("excel moved", "nothing registered"):
                    os.remove(os.path.join(tree.office, "excel.exe"))
                if case in ("excel there", "excel moved"):
                    self.reg("add", APP_PATHS_KEY, "/ve", "/t", "REG_SZ", "/d", new + "\\excel.exe",
                             "/f", "/reg:64")
                if case == "site":
                    self.write_site("site-signed", f"site\r\n{new}\r\n\r\n".encode())
                    os.chmod(os.path.join(os.path.dirname(self.package_paths["site-signed"]),
                                          SITE_FILE), 0o644)
                    self.install(self.package_paths["site-signed"])
                elif case == "property":
                    self.install(EXCELDIR=new)
                else:
                    self.install()
                line2, line3 = self.settings_values()
                self.assertEqual(line3, windows_path(tree.work), "line 3 stays")
                observed.append({new: "app-paths" if case == "excel moved" else case,
                                 old: "kept"}[line2])
        self.remove_everything()
        for page in ("guide/admin-ja.html", "guide/admin-en.html"):
            with self.subTest(page):
                [listed] = re.findall(r'<ol class="decision">(.*?)</ol>', self.guide_text(page), re.S)
                self.assertEqual(re.findall(r'<li data-line2="([\w-]+)">', listed), observed)

    def test_deployments_transform_command_makes_the_transform_its_install_takes(self):
        text = self.guide_text("docs/deployment.md")
        [command] = [block for block in recipes.markdown_blocks(text, "sh")
                     if "make_transform.py" in block]
        words = shlex.split(command.replace("\\\n", " "))
        # Run from a clone, the release in its dist/: here the script of the
        # source tree and the package beside the others.
        self.assertEqual(words[:2], ["python3", "packaging/msi/make_transform.py"])
        words[:2] = [sys.executable, os.path.join(harness.ARGS.source, *words[1].split("/"))]
        at = words.index("--msi") + 1
        self.assertEqual(words[at], "dist/" + MSI)
        words[at] = self.msi_path
        options = dict(zip(words[2::2], words[3::2]))
        install_dir = harness.drive_c(*options["--install-dir"][3:].split("\\"))
        self.addCleanup(shutil.rmtree, install_dir, True)
        transform = os.path.join(self.packages, options["--out"])
        self.addCleanup(lambda: os.path.exists(transform) and os.remove(transform))
        made = subprocess.run(words, cwd=self.packages, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(made.returncode, 0, made.stdout)
        # Installed as the page goes on: the transform named beside the package.
        [line] = re.findall(r"`(msiexec /i \S+ /qn TRANSFORMS=\S+)`", text)
        self.assertEqual(self.run_batch(line, "cp932"), ERROR_SUCCESS)
        self.settings_path = os.path.join(install_dir, "dir_data.txt")
        self.addCleanup(setattr, self, "settings_path", os.path.join(self.program_dir, "dir_data.txt"))
        self.assertEqual(self.settings_values(), [options["--excel-dir"], options["--data-dir"]])
        self.assertTrue(os.path.isfile(os.path.join(install_dir, "mivo_xls.exe")))
        self.assertEqual(self.msiexec("/x", self.msi_path, REMOVESETTINGS="1"), ERROR_SUCCESS)
        self.assertFalse(os.path.exists(install_dir))

    def test_silent_uninstall_with_removesettings_leaves_nothing(self):
        self.install(EXCELDIR=r"C:\Office", DATADIR=r"D:\WORK")
        self.assertEqual(self.msiexec("/x", self.msi_path, REMOVESETTINGS="1"), ERROR_SUCCESS)
        self.assertFalse(os.path.exists(self.program_dir),
                         os.listdir(harness.drive_c("Program Files")))
        self.assertFalse(self.registered(self.product_code))
        self.assertEqual(self.ours_in_start_menus(), [])


def its_own_tests_only(cls):
    """A class of Installer's that runs its own tests only: the ones it
    inherits run as Installer's, in their own parts."""
    for name in dir(Installer):
        if name.startswith("test") and name not in vars(cls):
            setattr(cls, name, None)
    return cls


@its_own_tests_only
class Messages(Installer):
    """What an administrator is told when a value, the site file or the
    settings file stops the package: the cause and what to do. Its own
    tests only (the installer's helpers are Installer's)."""

    def site_folder(self):
        return os.path.dirname(self.package_paths["site-signed"])

    def write_trusted_site(self, data):
        """The site file with `data`, it and its folder changeable by
        administrators only."""
        self.write_site("site-signed", data)
        os.chmod(os.path.join(self.site_folder(), SITE_FILE), 0o644)
        os.chmod(self.site_folder(), 0o755)

    def removal_values(self):
        """The REMOVESETTINGS values each page names: those that remove
        dir_data.txt and those that keep it."""
        removes, keeps = [], []
        text = self.guide_text("docs/deployment.md")
        [row] = [line for line in text.splitlines() if line.startswith("| `REMOVESETTINGS` |")]
        removes.append(re.search(r"\| `(\w+)`, `(\w+)` or `(\w+)` \(any case\): ", row).groups())
        keeps.append(re.search(r"; `(\w+)`, `(\w+)`, `(\w+)` or none keeps it", row).groups())
        for page, form in (("guide/admin-ja.html", r"<td>(\w+)（(\w+)、(\w+) でも同じ）にすると"),
                           ("guide/admin-en.html", r"<td>(\w+) \(or (\w+), (\w+)\): "),
                           ("README-ja.txt", r"REMOVESETTINGS +(\w+)（(\w+)、(\w+) でも同じ）にすると")):
            removes.append(re.search(form, self.guide_text(page)).groups())
        self.assertEqual(len(set(removes)), 1, removes)
        return list(removes[0]), list(keeps[0])

    def uninstall_line(self, **properties):
        """The Japanese administrators' page's uninstall line, with
        `properties` added as the page says to add them."""
        [line] = [line for line in self.msiexec_lines("guide/admin-ja.html") if " /x " in line]
        return line + "".join(f" {name}={msiexec_value(value)}" for name, value in properties.items())

    def test_removesettings_takes_what_the_pages_name_in_any_case_and_refuses_the_rest(self):
        removes, keeps = self.removal_values()
        self.assertEqual(removes, ["1", "yes", "true"])
        refused = ["2", "on", "y", "yes please", "はい"]
        self.install(EXCELDIR=r"C:\Office", DATADIR=r"D:\WORK")
        settings = self.settings()
        for value in refused:
            with self.subTest(value=value):
                self.assertEqual(self.run_batch(self.uninstall_line(REMOVESETTINGS=value), "cp932"),
                                 ERROR_INSTALL_FAILURE)
                self.assertEqual(self.our_products(), [self.product_code])
                self.assertEqual(self.settings(), settings)
                self.assertTrue(os.path.exists(os.path.join(self.program_dir, "mivo_xls.exe")))
        # What the log says.
        self.assertEqual(self.msiexec("/x", self.msi_path, REMOVESETTINGS="on"), ERROR_INSTALL_FAILURE)
        self.assertIn("REMOVESETTINGS の値「on」は使えません。", self.log_text())
        self.assertIn("アンインストールは中止しました。何も削除していません。", self.log_text())
        for value, removed in ([(v, True) for v in removes + [v.upper() for v in removes[1:]]] +
                               [(v, False) for v in keeps + [keeps[1].upper(), keeps[2].title()]]):
            with self.subTest(value=value):
                self.remove_everything()
                self.install(EXCELDIR=r"C:\Office", DATADIR=r"D:\WORK")
                self.assertEqual(self.run_batch(self.uninstall_line(REMOVESETTINGS=value), "cp932"),
                                 ERROR_SUCCESS)
                self.assertEqual(self.our_products(), [])
                if removed:
                    self.assertFalse(os.path.exists(self.program_dir))
                else:
                    self.assertEqual(os.listdir(self.program_dir), ["dir_data.txt"])
                    self.assertEqual(self.settings(), settings)

    def test_a_read_only_settings_file_stops_the_uninstall_that_would_remove_it(self):
        self.install(EXCELDIR=r"C:\Office", DATADIR=r"D:\WORK")
        settings = self.settings()
        os.chmod(self.settings_path, 0o444)
        self.assertEqual(self.run_batch(self.uninstall_line(REMOVESETTINGS="1"), "cp932"),
                         ERROR_INSTALL_FAILURE)
        self.assertEqual(self.our_products(), [self.product_code])
        self.assertEqual(self.msiexec("/x", self.msi_path, REMOVESETTINGS="1"), ERROR_INSTALL_FAILURE)
        self.assertIn("C:\\Program Files\\mivo_xls\\dir_data.txt は読み取り専用なので削除できません。"
                      "読み取り専用の属性を外してから、もう一度実行してください。", self.log_text())
        self.assertEqual(self.our_products(), [self.product_code])
        self.assertEqual(self.settings(), settings)
        self.assertEqual(sorted(os.listdir(self.program_dir)),
                         ["LICENSE.txt", "README-ja.txt", "dir_data.txt", "guide", "mivo_xls.exe"])
        self.assertEqual(self.ours_in_start_menus(), self.our_links)
        # Without REMOVESETTINGS it is kept, as always.
        self.assertEqual(self.msiexec("/x", self.msi_path), ERROR_SUCCESS)
        self.assertEqual(self.settings(), settings)

    def test_a_site_file_that_cannot_be_read_says_which_line_is_missing(self):
        what = ("1 行目に説明、2 行目に excel.exe のあるフォルダー、3 行目に mivo.xls のあるフォルダーを"
                "書いてください。")
        lead = ("パッケージと同じフォルダーの C:\\mivo-packages\\site-signed\\mivo_xls-site.txt "
                "を設定として読めません。")
        for data, cause in ((b"", "ファイルが空です（0 バイト）。"),
                            (b"site\r\n", "2 行目と 3 行目がありません（1 行だけです）。"),
                            (b"site\r\nC:\\Office\r\n", "3 行目がありません（2 行だけです）。"),
                            (b"site\r\nC:\\Office\x1a\r\nD:\\WORK\r\n",
                             "3 行目がありません。ファイルの途中に Ctrl-Z（1A、ファイルの終わりの印）があり、"
                             "その先は読みません。")):
            with self.subTest(data=data):
                self.write_trusted_site(data)
                status = self.msiexec("/i", self.package_paths["site-signed"])
                self.assertEqual(status, ERROR_INSTALL_FAILURE)
                self.assertIn(lead + cause + what, self.log_text())
                self.assertNotIn("2 行目と 3 行目の値がありません", self.log_text())
                self.assertEqual(self.our_products(), [])

    def test_a_site_file_saved_with_a_hidden_extension_is_named_with_what_to_do(self):
        doubled = os.path.join(self.site_folder(), SITE_FILE + ".txt")
        self.addCleanup(lambda: os.path.exists(doubled) and os.remove(doubled))
        with open(doubled, "wb") as f:
            f.write(b"site\r\nC:\\Office\r\nD:\\WORK\r\n")
        status = self.msiexec("/i", self.package_paths["site-signed"], DATADIR=r"D:\GIVEN")
        self.assertEqual(status, ERROR_SUCCESS)
        self.assertIn("mivo_setup: ignored C:\\mivo-packages\\site-signed\\mivo_xls-site.txt.txt: it is "
                      "probably the site file saved with a hidden extension (.txt twice); rename it to "
                      "mivo_xls-site.txt", self.log_text())
        self.assertIn("no site file C:\\mivo-packages\\site-signed\\mivo_xls-site.txt", self.log_text())
        self.assertEqual(self.settings_values(), [OFFICE16, r"D:\GIVEN"])

    def test_cancel_from_the_progress_dialog_ends_the_install_as_cancelled(self):
        # A deployment tool's own interface (MsiSetExternalUI) presses Cancel
        # at the custom action's first line, before anything is installed.
        log = os.path.join(self.log_dir, f"{self._testMethodName}.log")
        self.last_log = log
        for attempt in (1, 2):
            ran = subprocess.run([harness.ARGS.wine, harness.ARGS.cancel, windows_path(self.msi_path),
                                  windows_path(log), "mivo_setup: ", r"DATADIR=D:\WORK"],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 timeout=INSTALL_SECONDS)
            said = ran.stdout.decode(errors="replace")
            # cancel_install always says where it cancelled, or "no message":
            # with nothing said, Wine ended it before its code ran (a busy
            # machine), and it is run once more, said.
            if said.strip() or attempt == 2:
                break
            print(f"\ncancel_install ended with {ran.returncode} and said nothing; running it once more",
                  file=sys.stderr, flush=True)
            self.remove_everything()
        self.assertIn("cancelled at: mivo_setup: ", said)
        log = self.log_text()
        if ran.returncode != ERROR_INSTALL_USEREXIT:
            # Wine 10's installer stops at the action's cancel but ends the
            # install with 0 (Windows and Wine 8 with 1602): what is the
            # action's own holds when it was the last action, ended as no
            # success ("戻り値 0", where a success is 1), and nothing ran after.
            wine = subprocess.run([harness.ARGS.wine, "--host", "wine", "--version"], stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True).stdout
            self.assertRegex(wine, r"wine-(1\d|[2-9]\d)\.", said + log[-3000:])
            self.assertEqual(ran.returncode, ERROR_SUCCESS, said + log[-3000:])
            ended = re.findall(r"アクション終了 [\d:]+: (\w+)。 戻り値 (\d)。", log)
            self.assertEqual([ended_as for ended_as in ended if ended_as[0] != "INSTALL"][-1],
                             ("PrepareSettings", "0"), log[-3000:])
        self.assertEqual(self.our_products(), [])
        self.assertFalse(os.path.exists(self.program_dir))
        self.assertNotIn("予期しないエラー", log)

    def test_an_ignored_site_file_is_said_with_what_to_do_as_deployment_md_quotes_it(self):
        text = re.sub(r"\s+", " ", self.guide_text("docs/deployment.md"))
        [quoted] = re.findall(r"the log says why and what to do \(`(mivo_setup: ignored the site file [^`]*)`\)",
                              text)
        # Its folder open to all (Wine gives others' bits to Everyone).
        self.write_trusted_site(b"site\r\nC:\\Office\r\nD:\\SITE\r\n")
        os.chmod(self.site_folder(), 0o777)
        self.assertEqual(self.msiexec("/i", self.package_paths["site-signed"], DATADIR=r"D:\WORK"),
                         ERROR_SUCCESS)
        [line] = [line for line in self.log_text().splitlines() if "ignored the site file" in line]
        # The rights in the example are one folder's; others give others.
        pattern = ".*".join(re.escape(part) for part in quoted.split("..."))
        pattern = re.sub(r"0x[0-9a-f]{8}", "0x[0-9a-f]{8}", pattern)
        self.assertRegex(line, "^" + pattern + "$")
        self.assertNotIn("line 2 from the site file", self.log_text())





def long_folder(units, root="C:\\mivo-long\\"):
    """A whole folder `units` characters long, in names of 100 or fewer."""
    names, left = [], units - len(root)
    while left > 0:
        name = min(100, left)
        names.append("n" * name)
        left -= name + 1
    path = root + "\\".join(names)
    return path + "x" * (units - len(path))


# The values the launcher could never use are refused before anything is
# removed: the old version keeps working, and nothing is installed where
# there was none.
VALUE_SCENARIOS = [
    Scenario("an upgrade with a DATADIR of 259 characters is refused and leaves the old version working",
             ("signed", {"EXCELDIR": "{office}", "DATADIR": "{work}"}), "next",
             {"DATADIR": long_folder(259)}, ERROR_INSTALL_FAILURE,
             lambda t: t.expected_settings(t.office, t.work), "signed",
             log=("DATADIR の値「" + long_folder(259)[:24] + "…」は 259 文字です。Excel を起動するときの作業"
                  "フォルダーにできるのは、Windows の制限（MAX_PATH）により 258 文字までです",
                  "refused: DATADIR is 259 UTF-16 units long"), works=True),
    Scenario("a DATADIR of 300 characters is refused and nothing is installed",
             None, "signed", {"EXCELDIR": "{office}", "DATADIR": long_folder(300)}, ERROR_INSTALL_FAILURE,
             None, None, log=("」は 300 文字です。",)),
    # Long paths are off for these (ValueRefusals.setUp).
    Scenario("an EXCELDIR of 300 characters is refused where long paths are off",
             None, "signed", {"EXCELDIR": long_folder(300), "DATADIR": "{work}"}, ERROR_INSTALL_FAILURE,
             None, None,
             log=("」は 300 文字です。このコンピューターでは、長いパスが有効でないため、MAX_PATH（excel.exe の"
                  "パスで 259 文字）により、Excel のフォルダーは 249 文字までです。",)),
    Scenario("a site file's folder name of 256 characters is refused, naming its line",
             None, "site-signed", {}, ERROR_INSTALL_FAILURE, None, None,
             prepare=lambda t: t.write_site("site-signed", t.format("site\r\n{office}\r\nD:\\" + "n" * 256
                                                                    + "\r\n").encode()),
             log=("mivo_xls-site.txt の 3 行目 の値のフォルダー名「nnnnnnnnnnnnnnnnnnnnnnnn…」は 256 文字です。"
                  "Windows のフォルダー名は 255 文字までです。",)),
    Scenario("an upgrade to an INSTALLDIR with a final dot is refused and leaves the old version working",
             ("signed", {"INSTALLDIR": "{custom}", "EXCELDIR": "{office}", "DATADIR": "{work}"}), "next",
             {"INSTALLDIR": "{custom}."}, ERROR_INSTALL_FAILURE,
             lambda t: t.expected_settings(t.office, t.work), "signed", folder="custom",
             log=("INSTALLDIR の値「{custom}.\\」のフォルダー名「mivo.」は、最後がピリオドか空白です。"
                  "Windows はこの名前を「mivo」に変えるため",), works=True),
    # Wine 8's msiexec drops a final blank of a property before the action
    # sees it, and the upgrade goes into the old folder, as Windows makes of
    # the name; where the blank comes through, the action refuses it. Either
    # way the desktop keeps a working version in that folder.
    Scenario("an upgrade to an INSTALLDIR with a final blank keeps a working version in the old folder",
             ("signed", {"INSTALLDIR": "{custom}", "EXCELDIR": "{office}", "DATADIR": "{work}"}), "next",
             {"INSTALLDIR": "{custom} "}, ANY,
             lambda t: t.expected_settings(t.office, t.work), ANY, folder="custom", works=True,
             check=lambda t: t.assert_refused_or_upgraded("のフォルダー名「mivo 」は、最後がピリオドか空白です。")),
    Scenario("bytes that are no UTF-8 in a site file marked UTF-8 are refused, naming the line and character",
             None, "site-signed", {}, ERROR_INSTALL_FAILURE, None, None,
             prepare=lambda t: t.write_site("site-signed", UTF8_BOM + t.format("site\r\n{office}\r\n")
                                            .encode() + b"D:\\a\xff\r\n"),
             log=("mivo_xls-site.txt の 3 行目 の値の 5 文字目に、UTF-8 ではないバイト（0xFF）があります。",
                  "refused: line 3 of the site file: character 5 is a byte that is no UTF-8 (0xFF)")),
    Scenario("a fresh install refuses an Excel folder from App Paths too long for the program",
             None, "signed", {"DATADIR": "{work}"}, ERROR_INSTALL_FAILURE, None, None,
             prepare=lambda t: t.register_excel("/reg:64", "", t.long_excel_folder(300) + "\\EXCEL.EXE"),
             log=("App Paths の値「" + long_folder(300)[:24] + "…」は 300 文字です。",
                  "refused: App Paths (64-bit), default value is 300 UTF-16 units long")),
    # The site file gives C:\Café, which code page 932 cannot write: the
    # file would become UTF-8, and its line 4 ends in a lead byte alone.
    Scenario("a code page 932 file that must become UTF-8 is left when a line of it is no code page 932 text",
             ("site-signed", {}), "site-signed", {}, ERROR_INSTALL_FAILURE,
             lambda t: t.format(EDITED).encode("cp932") + b"\x81\r\n", "site-signed",
             prepare=lambda t: (t.write_settings(t.format(EDITED).encode("cp932") + b"\x81\r\n"),
                                t.write_site("site-signed", "site\r\n\r\nC:\\Café\r\n".encode())),
             log=("C:\\Program Files\\mivo_xls\\dir_data.txt の 5 行目の 1 文字目は、コード ページ 932 の"
                  "文字ではありません。",)),
]


@its_own_tests_only
class ValueRefusals(Installer):
    """The values the launcher could not use, refused by the package under
    Wine's msiexec. The installer's own tests are left to their class."""

    LONG_PATHS_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\FileSystem"

    def setUp(self):
        super().setUp()
        # Long paths off, whatever the prefix says (where ntdll has no
        # RtlAreLongPathsEnabled, as Wine 8's, they are off anyway).
        before = re.search(r"LongPathsEnabled\s+REG_DWORD\s+(0x[0-9a-f]+)",
                           self.reg("query", self.LONG_PATHS_KEY, "/v", "LongPathsEnabled"))
        self.reg("add", self.LONG_PATHS_KEY, "/v", "LongPathsEnabled", "/t", "REG_DWORD", "/d", "0", "/f")
        if before:
            self.addCleanup(self.reg, "add", self.LONG_PATHS_KEY, "/v", "LongPathsEnabled", "/t", "REG_DWORD",
                            "/d", str(int(before.group(1), 16)), "/f")
        else:
            self.addCleanup(self.reg, "delete", self.LONG_PATHS_KEY, "/v", "LongPathsEnabled", "/f")

    def assert_refused_or_upgraded(self, refusal):
        """The install under test was refused with `refusal`, the old version
        kept, or it went through: one version registered, in the old folder."""
        log = self.log_text()
        if "refused:" in log:
            self.assertIn(refusal, log)
            self.assertEqual(self.our_products(), [self.codes["signed"]])
        else:
            self.assertEqual(self.our_products(), [self.codes["next"]])
            self.assertIn(self.format("kept {custom}\\dir_data.txt as it is"), log)

    def long_excel_folder(self, units):
        """A folder `units` characters long holding excel.exe (long_folder's
        names, under drive C:), removed after the test; its Windows name."""
        folder = long_folder(units)
        linux = harness.drive_c(*folder[3:].split("\\"))
        os.makedirs(linux)
        self.addCleanup(shutil.rmtree, harness.drive_c(folder[3:].split("\\")[0]), True)
        shutil.copy(harness.ARGS.standin, os.path.join(linux, "excel.exe"))
        return folder

    def test_value_refusal_scenarios(self):
        for scenario in VALUE_SCENARIOS:
            with self.subTest(scenario.name):
                self.remove_everything()
                self.run_scenario(scenario)
        self.remove_everything()


    def test_an_upgrade_with_a_surrogate_alone_in_a_property_is_refused_and_keeps_the_old_version(self):
        tree = self.tree = Tree(self, office="office [16]")
        self.install(EXCELDIR=windows_path(tree.office), DATADIR=windows_path(tree.work))
        before = self.settings()
        self.last_log = os.path.join(self.log_dir, f"{self._testMethodName}.log")
        status = subprocess.run([harness.ARGS.wine, harness.ARGS.units, windows_path(self.package_paths["next"]),
                                 windows_path(self.last_log), "DATADIR=D:\\a\\uD800b"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=INSTALL_SECONDS)
        self.assertEqual(status.returncode, ERROR_INSTALL_FAILURE, status.stdout)
        log = self.log_text()
        self.assertIn("DATADIR の値の 5 文字目は、対になっていないサロゲート（U+D800）です。", log)
        self.assertIn("refused: DATADIR: character 5 is a surrogate without its partner (U+D800)", log)
        self.assertEqual(self.settings(), before)
        self.assertEqual(self.our_products(), [self.codes["signed"]])
        self.assert_link_starts_excel(tree)

    # What each administrators' page and deployment.md say of the limits,
    # each figure by its name: line 3's, line 2's without long paths, a
    # folder name's, and the exit status; and that INSTALLDIR's names cannot
    # end in a dot.
    LIMITS = {
        "guide/admin-ja.html": (r"3行目（DATADIR）は(\d+)文字まで",
                                r"2行目（EXCELDIR）は長いパスが有効でないコンピューターでは(\d+)文字まで",
                                r"フォルダー名はどれも(\d+)文字まで", r"終了コード (\d+)",
                                r"INSTALLDIR のフォルダー名は、最後をピリオドにできません。"
                                r"これを超える値では、何も変えずにインストールが失敗します"),
        "guide/admin-en.html": (r"line 3 \(DATADIR\) up to (\d+) characters",
                                r"line 2 \(EXCELDIR\) up to (\d+) on a computer without long paths enabled",
                                r"each folder name up to (\d+)", r"exit status (\d+)",
                                r"A folder name of INSTALLDIR cannot end in a dot\. A value beyond these fails "
                                r"the install \(exit status \d+\) before anything changes"),
        "docs/deployment.md": (r"current folder can hold, (\d+)\s+characters",
                               r"line 2 \(`EXCELDIR`\) beyond (\d+), so that its `excel.exe` fits in\s+MAX_PATH, "
                               r"where long paths are off",
                               r"a folder name longer than (\d+) characters", r"\*\*Refused\*\* \(exit (\d+), nothing changed\)",
                               r"an `INSTALLDIR`\s+with a folder name that ends in a dot"),
    }

    def test_the_pages_limits_are_where_the_installer_starts_refusing(self):
        figures = set()
        for page, patterns in self.LIMITS.items():
            with self.subTest(page):
                text = self.guide_text(page)
                [paragraph] = re.findall(r'<p class="limits">(.*?)</p>', text, re.S) if page.endswith(".html") \
                    else [text]
                *numbers, installdir = [re.search(pattern, paragraph) for pattern in patterns]
                self.assertTrue(all(numbers) and installdir, paragraph)
                figures.add(tuple(int(found.group(1)) for found in numbers))
        [(data_limit, excel_limit, name_limit, status)] = figures
        refused = status & 0xFF  # as Wine's msiexec ends
        tree = self.tree = Tree(self, office="office [16]")
        office = windows_path(tree.office)
        name = "C:\\" + "n" * name_limit
        for properties, ends, values, log in (
                ({"EXCELDIR": office, "DATADIR": long_folder(data_limit)}, ERROR_SUCCESS,
                 [office, long_folder(data_limit)], None),
                ({"EXCELDIR": office, "DATADIR": long_folder(data_limit + 1)}, refused, None,
                 f"文字です。Excel を起動するときの作業フォルダーにできるのは、Windows の制限（MAX_PATH）により "
                 f"{data_limit} 文字までです"),
                ({"EXCELDIR": long_folder(excel_limit), "DATADIR": tree.work}, ERROR_SUCCESS,
                 [long_folder(excel_limit), windows_path(tree.work)], None),
                ({"EXCELDIR": long_folder(excel_limit + 1), "DATADIR": tree.work}, refused, None,
                 f"Excel のフォルダーは {excel_limit} 文字までです。"),
                ({"EXCELDIR": office, "DATADIR": name}, ERROR_SUCCESS, [office, name], None),
                ({"EXCELDIR": office, "DATADIR": name + "n"}, refused, None,
                 f"Windows のフォルダー名は {name_limit} 文字までです。"),
                ({"INSTALLDIR": windows_path(self.custom_dir) + ".", "EXCELDIR": office}, refused, None,
                 "は、最後がピリオドか空白です。")):
            with self.subTest(properties):
                self.remove_everything()
                properties = {key: windows_path(value) if os.path.isabs(value) else value
                              for key, value in properties.items()}
                self.assertEqual(self.msiexec("/i", self.msi_path, **properties), ends, self.log_text()[-3000:])
                if values:
                    self.assertEqual(self.settings_values(), values)
                else:
                    self.assertIn(log, self.log_text())
                    self.assertEqual(self.our_products(), [])
                    self.assertFalse(os.path.exists(self.settings_path))
        self.remove_everything()




def inject_plant_after_settings(msi, planted):
    """Adds to the package, after WriteSettings and before the failure of
    inject_failure_after_settings, a deferred step that moves the file
    `planted` (a Windows path) to the settings file's name, as another
    program or a person may put a file of their own there."""
    command = f'cmd.exe /c move /y "{planted}" "[INSTALLDIR]dir_data.txt"'
    for query in [
            "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
            "VALUES ('PlantSettings', 3106, 'INSTALLDIR', '" + command + "')",
            "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) "
            "VALUES ('PlantSettings', 'NOT REMOVE=\"ALL\"', 4015)"]:
        subprocess.run(["msibuild", msi, "-q", query], check=True)
    inject_failure_after_settings(msi)


def hex_forms(data):
    return [data.hex().encode(), data.hex().upper().encode()]


@its_own_tests_only
class SettingsOwnership(Installer):
    """What an install may do to a settings file that is not only its own:
    nothing while another program holds it open, on a rollback only undo
    the file its own write made, and never show either file's bytes in the
    log."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        folder = os.path.join(cls.packages, "planting-next")
        os.makedirs(folder)
        cls.package_paths["planting-next"] = os.path.join(
            folder, os.path.basename(cls.package_paths["next"]))
        shutil.copy(cls.package_paths["next"], cls.package_paths["planting-next"])
        cls.planted_source = os.path.join(cls.packages, "planted.txt")
        inject_plant_after_settings(cls.package_paths["planting-next"],
                                    windows_path(cls.planted_source))
        cls.codes["planting-next"] = dict(msi_table(cls.package_paths["planting-next"],
                                                    "Property"))["ProductCode"]

    def installed_tree(self):
        """The signed package installed with a Tree's folders."""
        tree = self.tree = Tree(self, office="office [16]")
        self.office, self.work = windows_path(tree.office), windows_path(tree.work)
        self.install(self.package_paths["signed"], EXCELDIR=self.office, DATADIR=self.work)
        return tree

    def hold(self, access, sharing, path):
        """Starts hold_file on `path`; gives a function that lets go, once
        it holds the file (hold_file says so by making its flag file)."""
        flag = os.path.join(self.tree.outside, "held.flag")
        holder = subprocess.Popen([harness.ARGS.wine, harness.ARGS.hold, access, sharing,
                                   windows_path(path), windows_path(flag)],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)

        def let_go():
            if os.path.exists(flag):
                os.remove(flag)
            if holder.returncode is None:
                let_go.output = holder.communicate(timeout=harness.LAUNCHER_SECONDS)[0]
            return holder.returncode, let_go.output
        self.addCleanup(let_go)
        while not os.path.exists(flag):
            if holder.poll() is not None:
                self.fail(f"hold_file ended with {holder.returncode}: {holder.stdout.read()}")
            time.sleep(0.05)
        return let_go

    def assert_our_files_gone(self, folder):
        left = [name for name in os.listdir(folder) if name.startswith("mivo_setup")
                or name.endswith(".tmp")]
        self.assertEqual(left, [], "nothing of the installer's own left")

    HELD = ("はほかのプログラムが開いているため、置き換えられません。そのプログラムを閉じてから、"
            "もう一度インストールしてください。")
    HELD_EN = "is open in another program and cannot be replaced: close that program and run the install again"

    def test_a_settings_file_held_by_another_program_is_refused_before_anything_is_removed(self):
        # As an editor, a backup agent or a virus scanner holds it (open to
        # read, sharing read only, or writing it, or sharing nothing): the
        # old version must stay whole.
        cases = [("an upgrade", "next", "read", "read"), ("a reinstall", "signed", "read", "read"),
                 ("a reinstall, the file held to be written", "signed", "write", "read"),
                 ("a reinstall, the file held sharing nothing", "signed", "read", "none")]
        for what, package, access, sharing in cases:
            with self.subTest(what):
                self.remove_everything()
                tree = self.installed_tree()
                before = self.settings()
                let_go = self.hold(access, sharing, self.settings_path)
                status = self.msiexec("/i", self.package_paths[package], DATADIR=r"D:\NEW")
                log = self.log_text()
                self.assertEqual(let_go(), (0, b""))
                self.assertEqual(status, ERROR_INSTALL_FAILURE, log[-3000:])
                path = windows_path(self.settings_path)
                for said in (path + " " + self.HELD, path + " " + self.HELD_EN):
                    self.assertTrue(said in log, f"{said} not in the log: {log[-3000:]}")
                self.assertEqual(self.settings(), before)
                self.assertEqual(self.our_products(), [self.codes["signed"]])
                self.assertEqual(read_bytes(os.path.join(self.program_dir, "mivo_xls.exe")),
                                 zipfile.ZipFile(package_file("signed", ZIP)).read("mivo_xls.exe"))
                self.assert_link_starts_excel(tree)
        self.remove_everything()

    HELD_AT_REMOVAL = ("はほかのプログラム（エディター、バックアップ、ウイルス対策など）が開いているので"
                       "削除できません。そのプログラムを閉じてから、もう一度実行してください")

    def test_an_uninstall_asked_to_remove_a_held_settings_file_stops_before_anything_is_removed(self):
        # The uninstall's own result says it (1603 and the cause), not only
        # a line of the log after an uninstall that kept the file.
        self.remove_everything()
        tree = self.installed_tree()
        before = self.settings()
        let_go = self.hold("read", "read", self.settings_path)
        status = self.msiexec("/x", self.package_paths["signed"], REMOVESETTINGS="1")
        log = self.log_text()
        self.assertEqual(let_go(), (0, b""))
        self.assertEqual(status, ERROR_INSTALL_FAILURE, log[-3000:])
        said = windows_path(self.settings_path) + " " + self.HELD_AT_REMOVAL
        self.assertTrue(said in log, f"{said} not in the log: {log[-3000:]}")
        self.assertIn("アンインストールは中止しました。何も削除していません。", log)
        self.assertEqual(self.settings(), before)
        self.assertEqual(self.our_products(), [self.codes["signed"]])
        self.assert_link_starts_excel(tree)
        # Once the other program has let go, the same line removes it all.
        self.assertEqual(self.msiexec("/x", self.package_paths["signed"], REMOVESETTINGS="1"), ERROR_SUCCESS)
        self.assertFalse(os.path.exists(self.program_dir))
        self.remove_everything()

    OTHER = UTF8_BOM + b"another program's own\r\nC:\\Other\r\nD:\\Other\r\n"

    def test_a_rollback_leaves_the_file_another_program_put_at_the_settings_name(self):
        # A step after WriteSettings moves another file to the settings
        # file's name, then the install fails: the rollback undoes only what
        # its own write made, by the file's ID, never by its name.
        cases = [
            ("an upgrade's edit", {"DATADIR": r"E:\NEW"}, True),
            ("a first install's new file", {"EXCELDIR": r"C:\Office", "DATADIR": r"D:\WORK"}, False),
        ]
        for what, properties, first in cases:
            with self.subTest(what):
                self.remove_everything()
                if first:
                    self.installed_tree()
                with open(self.planted_source, "wb") as f:
                    f.write(self.OTHER)
                status = self.msiexec("/i", self.package_paths["planting-next"], **properties)
                log = self.log_text()
                self.assertEqual(status, ERROR_INSTALL_FAILURE, log[-3000:])
                self.assertFalse(os.path.exists(self.planted_source), "moved by the injected step")
                self.assertEqual(self.settings(), self.OTHER)
                said = ("left C:\\Program Files\\mivo_xls\\dir_data.txt as it is: "
                        "it is not the file this install wrote")
                self.assertTrue(said in log, f"{said} not in the log: {log[-3000:]}")
                self.assert_our_files_gone(self.program_dir)
        self.remove_everything()

    def test_the_verbose_log_holds_no_byte_of_the_old_or_the_new_settings_file(self):
        # Notes an office keeps on line 1 and from line 4 on.
        old = utf8_file("事務所のメモ old-note-1", OFFICE16, r"D:\OLD", "old-note-4: 内線 1234")
        new = old.replace(b"D:\\OLD", b"D:\\NEW")
        cases = [("a reinstall's edit", "signed", ERROR_SUCCESS, new),
                 ("an upgrade's edit rolled back", "failing-next", ERROR_INSTALL_FAILURE, old)]
        for what, package, status, left in cases:
            with self.subTest(what):
                self.remove_everything()
                self.install(self.package_paths["signed"])
                self.write_settings(old)
                self.assertEqual(self.msiexec("/i", self.package_paths[package], DATADIR=r"D:\NEW"),
                                 status, self.log_text()[-3000:])
                self.assertEqual(self.settings(), left)
                log = read_bytes(self.last_log)
                # The closing list of properties is there, and searched too.
                self.assertIn(b"Property(S): ", log)
                lines = old[len(UTF8_BOM):].split(b"\r\n")
                notes = [lines[0], lines[3]]
                needles = [form for data in [old, new, old[len(UTF8_BOM):], new[len(UTF8_BOM):]] + notes
                           for form in [data] + hex_forms(data)]
                needles += [note.decode("utf-8").encode(encoding) for note in notes
                            for encoding in ("cp932", "utf-16-le")]
                leaked = [needle for needle in needles if needle in log]
                self.assertEqual(leaked, [], "the settings file's bytes in the log")
        self.remove_everything()

if __name__ == "__main__":
    sys.exit(harness.main(("dump", "shortcut", "attributes", "cancel", "units", "hold", "standin", "reader",
                           "wine", "source", "scratch"),
                          flags=("built",)))
