"""Settings files as Japanese desktops write them, read by the real
mivo_xls.exe under Wine: the bytes Notepad saves in each of its encodings,
the file that "cmd /u" writes (made here by Wine's own cmd.exe), code page
932 that happens to be valid UTF-8, a long first line before code page 932
and in UTF-16 without a mark, stray NULs, the DOS end-of-file mark,
full-width blanks, and a value longer than any Windows path.

    settings_files_wine_test.py --launcher mivo_xls.exe --standin standin_excel.exe
                                --reader msgbox_reader.exe --wine run-in-wine
"""

import os
import subprocess
import sys

import wine_harness as harness
from wine_harness import Tree, stage_1, stage_2, windows_path

BLANK = "\u3000"  # the full-width blank of a Japanese input method
ERROR_HANDLE_EOF = 38
ERROR_FILENAME_EXCED_RANGE = 206


def lines(values):
    return "".join(v + "\r\n" for v in values)


def utf16_be_with_mark(values):
    return "\ufeff".encode("utf-16-be") + lines(values).encode("utf-16-be")


def utf16_be_without_mark(values):
    return lines(values).encode("utf-16-be")


def written_by_cmd_u(values):
    """What `cmd /u /c "echo ...> dir_data.txt"` writes: UTF-16 LE, no mark."""
    out = harness.drive_c("mivo-tests", f"cmd-u-{os.getpid()}.txt")
    target = windows_path(os.path.dirname(out)) + "\\" + os.path.basename(out)
    # Wine's cmd.exe takes no quotation marks around a redirection's target;
    # this one has no blanks.
    script = "&".join(f"echo {v}{'>' if i == 0 else '>>'} {target}" for i, v in enumerate(values))
    subprocess.run([harness.ARGS.wine, "cmd.exe", "/u", "/c", script], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   timeout=harness.LAUNCHER_SECONDS)
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    assert data[:2] != b"\xff\xfe" and data[1:2] == b"\0", f"not what cmd /u writes: {data[:8]!r}"
    return data


def cp932(values):
    return lines(values).encode("cp932")


def utf8(values):
    return lines(values).encode("utf-8")


def utf8_with_mark(values):
    return lines(values).encode("utf-8-sig")


def long_first_line_then_cp932(values):
    return ("a" * 70000 + "\r\n" + lines(values[1:])).encode("cp932")


def long_first_line_utf16_le_without_mark(values):
    """A first line of 5,000 characters, longer than the first look."""
    return ("a" * 5000 + "\r\n" + lines(values[1:])).encode("utf-16-le")


def cp932_then_nul(values):
    """Code page 932 and one NUL after it, the last line feed at an even
    offset, so the two make a UTF-16 LE line end."""
    data = cp932(values)
    if len(data) % 2 == 0:
        data = cp932(["xx"] + values[1:])
    return data + b"\0"


def cp932_ctrl_z_after_last_value(values):
    return lines(values).rstrip("\r\n").encode("cp932") + b"\x1a"


class SettingsFiles(harness.LauncherAssertions):
    def test_every_form_a_desktop_saves_starts_excel_in_the_workbook_folder(self):
        # (what, office folder, workbook folder, the file's bytes from its
        # three values, a wrapping of the two folder values)
        cases = [
            ("UTF-16 BE with a mark", "表計算ソフト", "データ", utf16_be_with_mark, None),
            ("UTF-16 BE without a mark", "表計算ソフト", "データ", utf16_be_without_mark, None),
            ("UTF-16 LE without a mark, written by cmd /u", "表計算ソフト", "データ", written_by_cmd_u, None),
            ("code page 932, half-width katakana that is also valid UTF-8", "office", "ﾌｼﾞｲ", cp932, None),
            ("UTF-16 LE without a mark, written by cmd /u, D:\\一丁目", "office", "一丁目",
             written_by_cmd_u, None),
            ("UTF-16 LE without a mark, a first line longer than the first look", "表計算ソフト",
             "一丁目", long_first_line_utf16_le_without_mark, None),
            ("code page 932 莉子, the UTF-8 of 从q", "office", "Users/莉子/Documents/mivo", cp932, None),
            ("code page 932 ﾅｶ, the UTF-8 of Ŷ", "office", "ﾅｶ", cp932, None),
            ("code page 932 and a stray NUL after it", "表計算ソフト", "データ", cp932_then_nul, None),
            ("code page 932 ending in Ctrl-Z", "表計算ソフト", "ﾅｶ", cp932_ctrl_z_after_last_value, None),
            ("UTF-8 with a mark, a Latin accent", "Café", "work", utf8_with_mark, None),
            ("UTF-8 without a mark, Japanese", "表計算ソフト", "ﾌｼﾞｲ", utf8, None),
            ("UTF-8 without a mark, 莉子, データ, ﾃﾞｰﾀ", "莉子", "データ/ﾃﾞｰﾀ", utf8, None),
            ("a 70,000-byte first line, then code page 932", "表計算ソフト", "ﾌｼﾞｲ",
             long_first_line_then_cp932, None),
            # Once misread value by value; now decided on the whole file.
            ("UTF-8 without a mark, Größ (ﾃｶﾃ歃 swallowed the backslash)", "office", "Users/Größ/Desktop",
             utf8, None),
            ("UTF-8 without a mark, Équipe", "office", "Documentos/Équipe", utf8, None),
            ("UTF-8 without a mark, 黒𥔎, which code page 932 lacks", "office", "黒𥔎/ねぐら", utf8, None),
            ("UTF-8 without a mark, a lone 侘 before a backslash", "office", "侘/x", utf8, None),
            ("UTF-8 without a mark, 翔", "office", "Users/翔/Documents", utf8, None),
            ("UTF-8 without a mark, Cyrillic Ч", "office", "Ч/x", utf8, None),
            ("UTF-8 without a mark, 薔薇", "office", "薔薇", utf8, None),
            ("UTF-8 without a mark, 崔_79", "office", "崔_79", utf8, None),
            ("code page 932 莉絵, not 今G", "office", "莉絵", cp932, None),
            ("code page 932 隨處, not 笙|", "office", "隨處", cp932, None),
            ("code page 932 閨房, not 聖[", "office", "閨房", cp932, None),
            ("UTF-8 without a mark, Cyrillic з, not ﾐｷ", "office", "з", utf8, None),
            ("UTF-8 without a mark, ××, not ﾃ療予 (the backslash swallowed)", "office", "××/x", utf8, None),
            # Names in scripts code page 932 cannot write, a `\\` the other
            # reading swallows, a control it makes, two half-width letters.
            ("UTF-8 without a mark, лів, not ﾐｻﾑ孟ｲ", "office", "лів", utf8, None),
            ("UTF-8 without a mark, 华为, not 蜊惹ｸｺ", "office", "华为", utf8, None),
            ("UTF-8 without a mark, Σάβ and 테켐트", "office", "Σάβ/테켐트", utf8, None),
            ("UTF-8 without a mark, Кьєті\\data, not ﾐ墫袴飯び暴data", "office", "Кьєті/data", utf8, None),
            ("UTF-8 without a mark, тір, not ﾑび毛 and U+0080", "office", "тір", utf8, None),
            ("code page 932 ﾃｽ, not ý", "office", "ﾃｽ", cp932, None),
            ("full-width blanks around unquoted values, code page 932", "表計算ソフト", "データ", cp932,
             lambda v: BLANK + v + BLANK),
            ("full-width blanks around unquoted values, UTF-8", "表計算ソフト", "データ", utf8,
             lambda v: BLANK + " " + v + " " + BLANK),
        ]
        for what, office, work, encode, wrap in cases:
            with self.subTest(what):
                tree = Tree(self, office=office, work=work)
                values = [windows_path(tree.office), windows_path(tree.work)]
                if wrap:
                    values = [wrap(v) for v in values]
                tree.settings_bytes(encode(["x"] + values))
                self.assert_success(tree.run(), tree, tree.office, tree.work)

    def test_a_latin_accent_in_utf8_without_a_mark_reads_as_written(self):
        # "é" (c3 a9) is also ﾃｩ in code page 932; the whole file decides.
        tree = Tree(self, work="Café")
        tree.settings_bytes(utf8(["x", windows_path(tree.office), windows_path(tree.work)]))
        self.assert_success(tree.run(), tree, tree.office, tree.work)

    def test_a_nul_at_the_start_of_line_3_fails_in_stage_2_with_the_value_shown(self):
        tree = Tree(self)
        tree.settings_bytes(cp932(["x", windows_path(tree.office), "\0" + windows_path(tree.work)]))
        self.assert_failure(tree.run(), tree, 2, lambda d: stage_2("\ufffd" + windows_path(tree.work)))

    def test_ctrl_z_after_two_lines_is_the_end_of_the_file(self):
        tree = Tree(self)
        start = windows_path(tree.start)
        tree.settings_bytes(cp932(["x", windows_path(tree.office)]) + b"\x1a" +
                            cp932([windows_path(tree.work)]))
        self.assert_failure(tree.run(), tree, 1, lambda d: stage_1(ERROR_HANDLE_EOF, d, start))

    def test_a_quoted_full_width_blank_is_kept_and_shown(self):
        tree = Tree(self)
        data = windows_path(tree.work) + BLANK
        tree.settings_bytes(cp932(["x", windows_path(tree.office), f'"{data}"']))
        self.assert_failure(tree.run(), tree, 2, lambda d: stage_2(data))

    def test_a_value_longer_than_any_windows_path_fails_in_stage_1(self):
        tree = Tree(self)
        start = windows_path(tree.start)
        too_long = "C:\\" + "a" * 32765  # 32,768 characters
        # 32,768 UTF-16 units in 16,384 four-byte characters (65,536 bytes)
        too_long_4 = "\U0001F600" * 16384
        for what, encode, value in [("UTF-8", utf8, too_long), ("UTF-16 BE", utf16_be_with_mark, too_long),
                                    ("UTF-8, four-byte characters", utf8_with_mark, too_long_4)]:
            with self.subTest(what):
                tree.settings_bytes(encode(["x", value, windows_path(tree.work)]))
                self.assert_failure(tree.run(), tree, 1,
                                    lambda d: stage_1(ERROR_FILENAME_EXCED_RANGE, d, start))


if __name__ == "__main__":
    sys.exit(harness.main(("launcher", "standin", "reader", "wine")))
