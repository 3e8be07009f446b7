"""Writes the Windows Installer package with wixl (Debian's msitools) from
mivo_xls.wxs, the same bytes for the same inputs:

- every file goes into the cabinet with one fixed time stamp;
- the product code and the package code (the summary's revision number)
  are both derived from everything that goes into the package: the wxs
  text, the version and each file's bytes. Packages that differ differ in
  both, so the signed build of a version is another product than the
  unsigned pilot of it, and replaces it as an upgrade of the same version
  (the Upgrade table takes versions up to this one, this one included);
  the same inputs give the same codes;
- the summary's creation and save times, which wixl sets to the present,
  are set to the given time (the commit's).

It also keeps the package's own public properties (INSTALLDIR, EXCELDIR,
DATADIR, REMOVESETTINGS, REMEMBERED_INSTALLDIR) out of
SecureCustomProperties, so that in a managed install a user who is no
administrator cannot set them; hides the custom actions' data from the log
(MsiHiddenProperties and the hidden-target bit); gives mivo_xls.exe's row of the File table the program's own
version and language (wixl leaves them empty), so the installer's file
versioning rules see a versioned file; and sets what wixl cannot write: the
database's code page (932) with the Japanese messages of the launch
conditions and of the guide's shortcut, the rollback type of
RollbackSettings and the inclusive maximum of the upgrade's version range.

    make_msi.py --version 1.1.0.5 --time UNIX_SECONDS --out OUT.msi
                --exe mivo_xls.exe --dll mivo_setup.dll --icon mivo_xls.ico
                --readme README-ja.txt --license LICENSE
                --guide GUIDE_DIR --images IMAGES_DIR

README-ja.txt, the licence (as LICENSE.txt, beside the program) and the
HTML guide (the pages in GUIDE_DIR, the pictures in IMAGES_DIR) are written
as they go into the zip (make_package.py's form, names and list); the
package must install exactly those files.
Needs python3-olefile, which rewrites the summary stream in place.
"""

import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import uuid

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from make_package import GUIDE_IMAGES, GUIDE_PAGES, LICENSE_NAME, windows_text  # noqa: E402
WXS = os.path.join(HERE, "mivo_xls.wxs")
# The namespace of the codes this project derives (a fixed random UUID).
NAMESPACE = uuid.UUID("6d1f3a52-8c0e-4f7b-a9d4-3e5b2c71f608")
SUMMARY = "\x05SummaryInformation"
PID_TEMPLATE, PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 7, 9, 12, 13
TEMPLATE = "x64;1041"  # wixl writes 1033 whatever the package says
VT_LPSTR, VT_FILETIME = 30, 64
# Set by an administrator only: on the command line of an elevated msiexec,
# in a transform, or found by the server's own AppSearch. Never listed as
# secure, since Windows Installer passes a secure property from any user's
# client to the server of a managed install ("Restricted Public
# Properties").
ADMIN_PROPERTIES = ("INSTALLDIR", "EXCELDIR", "DATADIR", "REMOVESETTINGS", "REMEMBERED_INSTALLDIR")
# The properties whose values are the deferred actions' CustomActionData
# (the settings file's bytes), kept out of the log.
HIDDEN_PROPERTIES = ("WriteSettings", "RollbackSettings", "CommitSettings")
PROGRAM_LANGUAGE = "1041"  # the language of mivo_xls.exe's version record
CODE_PAGE = 932  # the messages are Japanese
# The launch conditions' messages, by the name the wxs gives them.
MESSAGES = {
    "!newer": "新しいバージョンの mivo_xls がすでにインストールされています。"
              "古いバージョンはインストールできません。",
    "!per-machine": "mivo_xls はこのコンピューターのすべての利用者に（ALLUSERS=1 で）、"
                    "管理者の権限でだけインストールできます。利用者ごとのインストール"
                    "（ALLUSERS=\"\" や MSIINSTALLPERUSER=1）はできません。",
}
# The Japanese names of the shortcuts, by the name the wxs gives them: a
# short name for the systems that ask for one, and the long name.
SHORTCUT_NAMES = {"guide": "mivoguid|mivo_xls の使い方"}
# The components of the files the zip ships too, and the names each installs.
SHIPPED_COMPONENTS = {"Program": ["mivo_xls.exe", "README-ja.txt", LICENSE_NAME],
                      "Guide": GUIDE_PAGES, "GuideImages": GUIDE_IMAGES}
# Custom action types wixl cannot express: RollbackSettings runs only on a
# rollback (1 DLL + 64 return ignored + 256 rollback + 1024 in-script +
# 2048 no impersonation), CommitSettings only once the install succeeded
# (512 commit); the deferred actions have the hidden-target bit (8192),
# which keeps their CustomActionData out of the log.
HIDE_TARGET = 8192
ACTION_TYPES = {"RollbackSettings": 1 + 64 + 256 + 1024 + 2048 + HIDE_TARGET,
                "CommitSettings": 1 + 64 + 512 + 1024 + 2048 + HIDE_TARGET,
                "WriteSettings": 1 + 1024 + 2048 + HIDE_TARGET}
# msidbUpgradeAttributesVersionMinInclusive | VersionMaxInclusive
BOTH_ENDS_INCLUSIVE = 256 | 512
FILETIME_OF_1970 = 116444736000000000  # 100 ns steps from 1601 to 1970


def guid(name):
    return str(uuid.uuid5(NAMESPACE, name)).upper()


def set_string(data, at, text):
    (size,) = struct.unpack_from("<I", data, at + 4)
    text = text.encode("ascii") + b"\0"
    assert size == len(text), (size, text)
    data[at + 8:at + 8 + size] = text


def set_summary(data, revision, filetime):
    """The summary property set `data` with the platform and language, the
    revision number and both time stamps replaced, each in place (same
    size)."""
    data = bytearray(data)
    (section,) = struct.unpack_from("<I", data, 44)  # the one section's offset
    _, count = struct.unpack_from("<II", data, section)
    seen = set()
    for i in range(count):
        pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * i)
        at = section + offset
        (kind,) = struct.unpack_from("<I", data, at)
        if pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM):
            assert kind == VT_FILETIME, (pid, kind)
            struct.pack_into("<Q", data, at + 4, filetime)
        elif pid in (PID_REVNUMBER, PID_TEMPLATE):
            assert kind == VT_LPSTR, kind
            set_string(data, at, "{" + revision + "}" if pid == PID_REVNUMBER else TEMPLATE)
        else:
            continue
        seen.add(pid)
    assert seen == {PID_TEMPLATE, PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM}, seen
    return bytes(data)


def file_version(path):
    """The file version of a Windows binary's version record ("1.1.0.5"):
    the fields of its VS_FIXEDFILEINFO, found by its signature."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0 or data.find(struct.pack("<I", 0xFEEF04BD), at + 4) >= 0:
        raise SystemExit(f"make_msi.py: {path} has not exactly one version record")
    file_ms, file_ls = struct.unpack_from("<II", data, at + 8)
    return f"{file_ms >> 16}.{file_ms & 0xFFFF}.{file_ls >> 16}.{file_ls & 0xFFFF}"


def version_program_file(msi, exe):
    """mivo_xls.exe's File row with the program's version and language."""
    subprocess.run(["msibuild", msi, "-q",
                    "UPDATE `File` SET `Version` = '" + file_version(exe) + "', `Language` = '"
                    + PROGRAM_LANGUAGE + "' WHERE `File` = 'mivo_xls.exe'"], check=True)


def secure_and_hidden_properties(msi):
    """SecureCustomProperties as wixl writes it (the upgrade's found
    properties), with none of ADMIN_PROPERTIES; MsiHiddenProperties with
    HIDDEN_PROPERTIES."""
    exported = subprocess.run(["msiinfo", "export", msi, "Property"], check=True,
                              stdout=subprocess.PIPE).stdout.decode("utf-8")
    rows = dict(line.split("\t", 1) for line in exported.split("\r\n")[3:] if line)
    names = set(filter(None, rows.get("SecureCustomProperties", "").split(";")))
    names -= set(ADMIN_PROPERTIES)
    sql(msi, "UPDATE `Property` SET `Value` = " + quoted(";".join(sorted(names))) +
        " WHERE `Property` = 'SecureCustomProperties'")
    assert "MsiHiddenProperties" not in rows and "EnableUserControl" not in rows, rows
    sql(msi, "INSERT INTO `Property` (`Property`, `Value`) VALUES ('MsiHiddenProperties', " +
        quoted(";".join(HIDDEN_PROPERTIES)) + ")")


def sql(msi, query):
    subprocess.run(["msibuild", msi, "-q", query], check=True)


def export_rows(msi, table):
    text = subprocess.run(["msiinfo", "export", msi, table], check=True,
                          stdout=subprocess.PIPE).stdout.decode("utf-8")
    return [line.split("\t") for line in text.split("\r\n")[3:] if line]


def quoted(text):
    assert "'" not in text, text
    return "'" + text + "'"


def set_what_wixl_cannot(msi, stage):
    """The code page, the Japanese messages and shortcut names, the rollback
    action's type and the upgrade range's inclusive maximum."""
    codepage = os.path.join(stage, "_ForceCodepage.idt")
    with open(codepage, "wb") as f:
        f.write(b"\r\n\r\n%d\t_ForceCodepage\r\n" % CODE_PAGE)
    subprocess.run(["msibuild", msi, "-i", codepage], check=True)
    for name, text in MESSAGES.items():
        sql(msi, "UPDATE `LaunchCondition` SET `Description` = " + quoted(text) +
            " WHERE `Description` = " + quoted(name))
    for key, name in SHORTCUT_NAMES.items():
        sql(msi, "UPDATE `Shortcut` SET `Name` = " + quoted(name) + " WHERE `Name` = " + quoted(key))
    for action, kind in ACTION_TYPES.items():
        sql(msi, f"UPDATE `CustomAction` SET `Type` = {kind} WHERE `Action` = " + quoted(action))
    # Attributes is part of the key: the row is written again.
    rows = [row for row in export_rows(msi, "Upgrade") if row[6] == "OLDERFOUND"]
    assert len(rows) == 1, rows
    code, low, high = rows[0][:3]
    sql(msi, "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'OLDERFOUND'")
    sql(msi, "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, `VersionMax`, `Attributes`, "
        "`ActionProperty`) VALUES (" + ", ".join(map(quoted, (code, low, high))) +
        f", {BOTH_ENDS_INCLUSIVE}, 'OLDERFOUND')")
    conditions = subprocess.run(["msiinfo", "export", msi, "LaunchCondition"], check=True,
                                stdout=subprocess.PIPE).stdout
    assert b"\t!" not in conditions, "a message left unset"
    names = [row[2] for row in export_rows(msi, "Shortcut")]
    assert not set(names) & set(SHORTCUT_NAMES), ("a shortcut's name left unset", names)


def check_shipped_files(msi):
    """The package installs the program's texts and the guide files the
    zip ships, no more, no fewer (the wxs names them one by one)."""
    installed = {}
    for row in export_rows(msi, "File"):
        if row[1] in SHIPPED_COMPONENTS:
            installed.setdefault(row[1], []).append(row[2].split("|")[-1])
    for component, names in SHIPPED_COMPONENTS.items():
        if sorted(installed.get(component, [])) != sorted(names):
            raise SystemExit(f"make_msi.py: mivo_xls.wxs installs {installed.get(component)} as "
                             f"{component}, the zip ships {names} (make_package.py)")


def main():
    parser = argparse.ArgumentParser()
    for name in ("version", "time", "out", "exe", "dll", "icon", "readme", "license", "guide",
                 "images"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    seconds = int(args.time)

    stage = tempfile.mkdtemp(prefix="mivo-msi-")
    try:
        sources = os.path.join(stage, "sources")
        os.makedirs(sources)
        readme = os.path.join(sources, "README-ja.txt")
        with open(readme, "wb") as f:
            f.write(windows_text(args.readme))
        licence = os.path.join(sources, LICENSE_NAME)
        with open(licence, "wb") as f:
            f.write(windows_text(args.license))
        files = {"mivo_xls.exe": args.exe, "mivo_setup.dll": args.dll,
                 "mivo_xls.ico": args.icon, "README-ja.txt": readme, LICENSE_NAME: licence}
        for page in GUIDE_PAGES:
            files[f"guide/{page}"] = os.path.join(sources, page)
            with open(files[f"guide/{page}"], "wb") as f:
                f.write(windows_text(os.path.join(args.guide, page)))
        for image in GUIDE_IMAGES:
            files[f"guide/images/{image}"] = os.path.join(args.images, image)
        content = hashlib.sha256()
        with open(WXS, "rb") as f:
            content.update(f.read())
        content.update(args.version.encode())
        for name in sorted(files):
            target = os.path.join(stage, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(files[name], target)
            os.utime(target, (seconds, seconds))
            with open(target, "rb") as f:
                content.update(name.encode() + b"\0" + hashlib.sha256(f.read()).digest())

        # wixl takes the files by names relative to the folder it runs in.
        built = os.path.join(stage, "package.msi")
        shutil.copyfile(WXS, os.path.join(stage, "mivo_xls.wxs"))
        subprocess.run(["wixl", "--arch", "x64", "--output", "package.msi",
                        "--define", "ProductCode=" + guid("mivo_xls x64 product " + content.hexdigest()),
                        "--define", "Version=" + args.version,
                        "--define", "Stage=.", "mivo_xls.wxs"],
                       cwd=stage, check=True, stdout=subprocess.DEVNULL)

        secure_and_hidden_properties(built)
        version_program_file(built, args.exe)
        set_what_wixl_cannot(built, stage)
        check_shipped_files(built)

        package = olefile.OleFileIO(built, write_mode=True)
        summary = package.openstream(SUMMARY).read()
        package.write_stream(SUMMARY, set_summary(
            summary, guid("mivo_xls package " + content.hexdigest()),
            FILETIME_OF_1970 + seconds * 10_000_000))
        package.close()

        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        shutil.move(built, args.out + ".tmp")
        os.replace(args.out + ".tmp", args.out)
    finally:
        shutil.rmtree(stage, True)
    print(args.out)


if __name__ == "__main__":
    sys.exit(main())
