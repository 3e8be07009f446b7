"""Writes a transform (.mst) for a site: the package's Property table with
the site's folders, so a rollout that cannot pass properties (Group Policy
software installation takes transforms, not a command line) installs them.

    make_transform.py --msi mivo_xls-1.01.0005-x64.msi --out site.mst
                      [--excel-dir DIR] [--data-dir DIR] [--install-dir DIR]

--excel-dir sets EXCELDIR (line 2 of dir_data.txt), --data-dir DATADIR
(line 3), --install-dir INSTALLDIR (the program's folder); at least one is
needed. Applied with msiexec /i PACKAGE.msi TRANSFORMS=site.mst.

The transform holds only those rows: the table's other rows, the files and
the actions stay the package's. It is made for the package given and
applies to any version of the product (it checks the upgrade code only), so
the next release takes the same transform. Strings are in code page 932,
which the Japanese folder names a site has need; a value that code page
cannot hold, or one with a double quotation mark or a line end, is refused.

Neither msitools nor Wine's msi.dll can make a transform
(MsiDatabaseGenerateTransform is not implemented in Wine), so this script
writes the file itself: a compound file (compound_file.py) of class
MsiTransform with the transform's own string pool, the Property table's
changed rows and the summary information Windows Installer validates.
"""

import argparse
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compound_file import write_compound_file  # noqa: E402

CLSID_MSI_TRANSFORM = bytes.fromhex("82100c0000000000c000000000000046")
FMTID_SUMMARY = bytes.fromhex("e0859ff2f94f6810ab9108002b27b3d9")
CODEPAGE = 932
OPTIONS = (("excel_dir", "EXCELDIR"), ("data_dir", "DATADIR"), ("install_dir", "INSTALLDIR"))

# A transform's row: a 16-bit mask, then the key columns and the columns the
# mask names. An odd mask inserts a whole row, its high byte the number of
# columns; an even one updates the columns of its bits (1 << column).
INSERT_TWO_COLUMNS = 1 | 2 << 8
UPDATE_VALUE = 1 << 1

# The validation and error flags (PID_CHARCOUNT): check the upgrade code
# only; a code page other than the package's is no error.
VALIDATE_UPGRADECODE = 0x0800
ERROR_CHANGECODEPAGE = 0x0020

PID_CODEPAGE, PID_TITLE, PID_TEMPLATE, PID_LASTAUTHOR, PID_REVNUMBER = 1, 2, 7, 8, 9
PID_PAGECOUNT, PID_CHARCOUNT = 14, 16
VT_I2, VT_I4, VT_LPSTR = 2, 3, 30


def fail(message):
    print(f"make_transform.py: {message}", file=sys.stderr)
    sys.exit(2)


def stream_name(table):
    """The name of a table's stream, as Windows Installer encodes it: a
    prefix, then two characters of [0-9A-Za-z._] to a code unit."""
    digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._"
    out, i = ["\u4840"], 0
    while i < len(table):
        first = digits.index(table[i])
        if i + 1 < len(table):
            out.append(chr(0x3800 + first + (digits.index(table[i + 1]) << 6)))
            i += 2
        else:
            out.append(chr(0x4800 + first))
            i += 1
    return "".join(out)


def properties(msi):
    try:
        exported = subprocess.run(["msiinfo", "export", msi, "Property"], check=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        fail(f"cannot read the Property table of {msi}: {error}")
    lines = exported.decode("utf-8").split("\r\n")[3:]
    return dict(line.split("\t", 1) for line in lines if line)


def summary(values):
    """A property set stream of one section: {pid: (type, value)}."""
    entries = []
    for pid, (kind, value) in sorted(values.items()):
        if kind == VT_LPSTR:
            text = value.encode("ascii") + b"\0"
            data = struct.pack("<II", kind, len(text)) + text
        else:
            data = struct.pack("<Ih" if kind == VT_I2 else "<Ii", kind, value)
        entries.append((pid, data + b"\0" * (-len(data) % 4)))
    offset = 8 + 8 * len(entries)
    index, body = b"", b""
    for pid, data in entries:
        index += struct.pack("<II", pid, offset + len(body))
        body += data
    section = struct.pack("<II", offset + len(body), len(entries)) + index + body
    header = struct.pack("<HHI", 0xFFFE, 0, 0x00020006) + b"\0" * 16 + struct.pack("<I", 1)
    return header + FMTID_SUMMARY + struct.pack("<I", 48) + section


def make_transform(base, rows):
    """The streams of a transform of `base` (the package's properties) that
    sets each of `rows` ({property: value})."""
    strings = []

    def string_id(text):
        if text not in strings:
            strings.append(text)
        return strings.index(text) + 1

    table = b""
    for name, value in rows.items():
        if name in base:
            table += struct.pack("<HHH", UPDATE_VALUE, string_id(name), string_id(value))
        else:
            table += struct.pack("<HHH", INSERT_TWO_COLUMNS, string_id(name), string_id(value))
    encoded = [s.encode("cp932") for s in strings]
    # Each string's count of uses in the rows.
    references = {text: 0 for text in strings}
    for name, value in rows.items():
        references[name] += 1
        references[value] += 1
    pool = struct.pack("<HH", CODEPAGE, 0) + b"".join(
        struct.pack("<HH", len(e), references[s]) for s, e in zip(strings, encoded))

    product = base["ProductCode"] + base["ProductVersion"]
    info = {
        PID_CODEPAGE: (VT_I2, 1252),
        PID_TITLE: (VT_LPSTR, "Transform"),
        PID_TEMPLATE: (VT_LPSTR, "x64;1041"),
        PID_LASTAUTHOR: (VT_LPSTR, "x64;1041"),
        PID_REVNUMBER: (VT_LPSTR, f"{product};{product};{base['UpgradeCode']}"),
        PID_PAGECOUNT: (VT_I4, 500),
        PID_CHARCOUNT: (VT_I4, VALIDATE_UPGRADECODE << 16 | ERROR_CHANGECODEPAGE),
    }
    return {
        stream_name("_StringPool"): pool,
        stream_name("_StringData"): b"".join(encoded),
        stream_name("Property"): table,
        "\x05SummaryInformation": summary(info),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--msi", required=True, help="the package the transform is for")
    parser.add_argument("--out", required=True, help="the transform to write (.mst)")
    for option, name in OPTIONS:
        parser.add_argument("--" + option.replace("_", "-"), help=f"sets {name}")
    args = parser.parse_args()

    rows = {name: getattr(args, option) for option, name in OPTIONS
            if getattr(args, option) is not None}
    if not rows:
        fail("give at least one of --excel-dir, --data-dir, --install-dir")
    for name, value in rows.items():
        if not value.strip():
            fail(f"{name} is empty")
        if '"' in value or any(c in value for c in "\r\n\0"):
            fail(f"{name} holds a double quotation mark or a line end, which no folder has")
        try:
            value.encode("cp932")
        except UnicodeEncodeError:
            fail(f"{name} holds a character code page 932 cannot hold: {value!r}")
    base = properties(args.msi)
    for name in ("ProductCode", "ProductVersion", "UpgradeCode"):
        if name not in base:
            fail(f"{args.msi} has no {name}: not a mivo_xls package")

    temporary = args.out + ".tmp"
    write_compound_file(temporary, CLSID_MSI_TRANSFORM, make_transform(base, rows))
    os.replace(temporary, args.out)
    print(args.out)


if __name__ == "__main__":
    sys.exit(main())
