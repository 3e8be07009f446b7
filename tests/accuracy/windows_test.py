"""What scripts/accuracy takes from Wine: dump_code_page.exe writes a whole
table of code page 932 as the system converts it (with the bytes where it
differs from the C library's Windows-31J), read_values.exe reads
settings files in every form as written, and real_exe_check.py tells a file
that mivo_xls.exe reads as expected from one it reads otherwise.

  windows_test.py RUN_IN_WINE DUMP_CODE_PAGE READ_VALUES LAUNCHER MSGBOX_READER
"""
import json
import os
import subprocess
import sys
import tempfile
import types
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "accuracy")
accuracy = types.ModuleType("accuracy")  # the script, a file without .py, as a module
accuracy.__file__ = SCRIPT
with open(SCRIPT, encoding="utf-8") as _f:
    exec(compile(_f.read(), SCRIPT, "exec"), accuracy.__dict__)
RUN_IN_WINE = DUMP = READ_VALUES = LAUNCHER = MSGBOX_READER = None
REAL_EXE_CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "real_exe_check.py")


class WineCodePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory(dir=os.path.dirname(DUMP)) as d:
            table = os.path.join(d, "cp932.txt")
            subprocess.run([RUN_IN_WINE, DUMP, "Z:" + table.replace("/", "\\")], check=True)
            with open(table, encoding="ascii") as f:
                accuracy.CP932 = accuracy.code_page_932(f)

    def test_bytes_read_as_the_system_reads_them(self):
        cases = [  # bytes, text, whether MB_ERR_INVALID_CHARS takes it
            (b"D:\\", "D:\\", True),
            (b"\x81\x40", "\u3000", True),
            (b"\x95\x5c", "表", True),
            (b"\x87\x40", "①", True),  # NEC row 13
            (b"\xfa\x40", "ⅰ", True),  # IBM extensions
            (b"\xf0\x40", "\ue000", True),  # the user-defined area
            (b"\xa0", "\uf8f0", False),  # glibc's WINDOWS-31J has no A0
            (b"\xfd", "\uf8f1", False),
            (b"\xb1", "ｱ", True),
        ]
        for data, text, valid in cases:
            with self.subTest(data=data):
                self.assertEqual(accuracy.CP932.decode(data), (text, valid))

    def test_characters_written_without_a_stand_in(self):
        cases = [("表", b"\x95\x5c"), ("ｱ", b"\xb1"), ("\uff5e", b"\x81\x60"),
                 ("\u301c", None),  # a best fit for 81 60, not its own form
                 ("é", None), ("𠮷", None), ("鷗", None)]
        for text, data in cases:
            with self.subTest(text=text):
                self.assertEqual(accuracy.CP932.encode(text), data)

    def test_read_values_exe_reads_every_form_as_written(self):
        values = ["x", r"C:\Program Files\Microsoft Office\root\Office16", r"D:\表計算\ﾃﾞｰﾀ"]
        text = "\r\n".join(values) + "\r\n"
        datas = [accuracy.encode(text, form) for form in accuracy.FORMS]
        datas.append(accuracy.encode(text.replace("表計算", "Größ"), "UTF-8"))
        lines = accuracy.run_reader([RUN_IN_WINE, READ_VALUES], datas)
        for form, line in zip(accuracy.FORMS, lines):
            with self.subTest(form=form):
                self.assertEqual(accuracy.values_of(line), values)
        self.assertEqual(accuracy.values_of(lines[-1])[2], r"D:\Größ\ﾃﾞｰﾀ")


class RealExeCheck(unittest.TestCase):
    def test_a_file_read_otherwise_is_named(self):
        data = b"x\r\nC:\\Office\r\nD:\\\x95\x5c\x8c\x76\x8e\x5a\r\n"  # D:\表計算 in code page 932
        cases = [["right", data.hex(), r"D:\表計算"], ["wrong", data.hex(), r"D:\表計"]]
        with tempfile.TemporaryDirectory() as d:
            cases_file, out = os.path.join(d, "cases.json"), os.path.join(d, "out.json")
            with open(cases_file, "w", encoding="utf-8") as f:
                json.dump(cases, f)
            run = subprocess.run([sys.executable, REAL_EXE_CHECK, "--launcher", LAUNCHER, "--reader", MSGBOX_READER,
                                  "--wine", RUN_IN_WINE, "--cases", cases_file, "--out", out],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
            self.assertEqual(run.returncode, 1, run.stdout)
            with open(out, encoding="utf-8") as f:
                differ = json.load(f)
        self.assertEqual([line.split(":")[0] for line in differ], ["wrong"], differ)
        self.assertIn("showed 'check 3gyoume Dir_of_excel_data$ = D:\\\\表計算'", differ[0])


if __name__ == "__main__":
    if len(sys.argv) < 6:
        sys.exit("usage: windows_test.py RUN_IN_WINE DUMP_CODE_PAGE READ_VALUES LAUNCHER MSGBOX_READER"
                 " [unittest arguments]")
    RUN_IN_WINE, DUMP, READ_VALUES, LAUNCHER, MSGBOX_READER = (os.path.abspath(sys.argv.pop(1)) for _ in range(5))
    unittest.main()
