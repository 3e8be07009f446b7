"""Writes the release zip: the program, the sample settings file, the
Japanese guide, the licence and the changelog (as Notepad saves text: UTF-8
with a byte order mark and CR LF, the last two as .txt files Windows opens
in Notepad), the HTML guide in guide/ (its pages and, in guide/images/, the
pictures of the messages and of Notepad's "Save As"), and the SHA-256 sums
of all of them. The zip is the same bytes for the same inputs: fixed entry
order, time stamps and permissions.

    make_package.py PROGRAM.exe dir_data.txt README-ja.txt LICENSE CHANGELOG.md GUIDE_DIR IMAGES_DIR OUT.zip

README-ja.txt and the pages in GUIDE_DIR are as the build configured them,
with the version; IMAGES_DIR holds the pictures (docs/images)."""

import hashlib
import os
import sys
import zipfile

FIXED_TIME = (1980, 1, 1, 0, 0, 0)  # the earliest a zip can hold
# The texts that go beside the program, in the zip and in the install
# folder: the name each has there.
LICENSE_NAME = "LICENSE.txt"
CHANGELOG_NAME = "CHANGELOG.txt"
# The HTML guide's pages, Japanese first, and the pictures they show.
GUIDE_PAGES = ["ja.html", "admin-ja.html", "en.html", "admin-en.html"]
GUIDE_IMAGES = ["message-stage1.png", "message-stage2.png", "message-stage3.png",
                "notepad-save-as.png"]


def windows_text(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return b"\xef\xbb\xbf" + text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def main(exe, settings, readme, licence, changelog, guide, images, out_zip):
    files = [("mivo_xls.exe", read_bytes(exe))]
    files.append(("dir_data.txt", windows_text(settings)))
    files.append(("README-ja.txt", windows_text(readme)))
    files.append((LICENSE_NAME, windows_text(licence)))
    files.append((CHANGELOG_NAME, windows_text(changelog)))
    files += [(f"guide/{page}", windows_text(os.path.join(guide, page))) for page in GUIDE_PAGES]
    files += [(f"guide/images/{image}", read_bytes(os.path.join(images, image)))
              for image in GUIDE_IMAGES]
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files)
    files.append(("SHA256SUMS", sums.encode("ascii")))

    os.makedirs(os.path.dirname(os.path.abspath(out_zip)), exist_ok=True)
    temporary = out_zip + ".tmp"
    with zipfile.ZipFile(temporary, "w") as archive:
        for name, data in files:
            entry = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 0  # MS-DOS: no Unix owner or mode bits
            entry.external_attr = 0x20  # the archive attribute only
            archive.writestr(entry, data, compresslevel=9)
    os.replace(temporary, out_zip)
    print(out_zip)


if __name__ == "__main__":
    main(*sys.argv[1:])
