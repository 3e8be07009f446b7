"""The parts of scripts/accuracy, on small tables and files of their own: the
code page table it reads (and read_values with it), how a reading is judged
right or losing a `\\`, the checks that fail a run, the sample the Windows
build reads, the rows of the table, and the word lists' readers.

  accuracy_test.py READ_VALUES
"""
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
READ_VALUES = None


def units(text):
    data = text.encode("utf-16-le")
    return "+".join(f"{int.from_bytes(data[i:i + 2], 'little'):x}" for i in range(0, len(data), 2)) or "-"


def table_lines(decode, written, leads):
    """A table in dump_code_page.exe's format, from a decoder that gives
    (text, valid) and the characters to write."""
    lines = []
    for b in range(256):
        text, valid = decode(bytes([b]))
        lines.append(f"m {b:02x} {int(valid)} {units(text)}")
        if b in leads:
            for t in range(256):
                text, valid = decode(bytes([b, t]))
                lines.append(f"m {b:02x}{t:02x} {int(valid)} {units(text)}")
    lines += [f"w {ord(c):x} {data.hex()}" for c, data in written.items()]
    return lines


def python_cp932(data):
    try:
        return data.decode("cp932"), True
    except UnicodeDecodeError:
        return data.decode("cp932", "replace"), False


def python_table():
    """Code page 932 as Python's codec has it, in the dump's format."""
    leads = {b for b in range(256) if python_cp932(bytes([b]))[0] == "\ufffd"} - {0x80, 0xA0, 0xFD, 0xFE, 0xFF}
    written = {}
    for point in list(range(0x3400)) + list(range(0x4E00, 0xA000)) + list(range(0xFF00, 0xFFF0)):
        try:
            written[chr(point)] = chr(point).encode("cp932")
        except UnicodeEncodeError:
            pass
    return table_lines(python_cp932, written, leads)


# A small table: ASCII, 81 a lead byte of which only 81 40 (U+3000) is
# text, A0 a character that MB_ERR_INVALID_CHARS refuses.
def small_decode(data):
    if data == b"\x81\x40":
        return "\u3000", True
    if data[0] == 0x81:
        return "\u30fb" + ("\x00" if data[1:] == b"\x00" else ""), False
    if data == b"\xa0":
        return "\uf8f0", False
    return (data.decode("ascii"), True) if data[0] < 0x80 else ("\u30fb", False)


SMALL = accuracy.code_page_932(table_lines(small_decode, {"\u3000": b"\x81\x40", "D": b"D", "\\": b"\\"}, {0x81}))


class CodePageTable(unittest.TestCase):
    def test_decoding_takes_a_lead_byte_and_the_next_together(self):
        cases = [  # bytes, text, whether MB_ERR_INVALID_CHARS takes it
            (b"D:\\", "D:\\", True),
            (b"\x81\x40D", "\u3000D", True),
            (b"\x81", "\u30fb", False),
            (b"\x81\x5c", "\u30fb", False),  # the \ swallowed into the pair
            (b"\x81\x00D", "\u30fb\x00D", False),
            (b"\xa0", "\uf8f0", False),
            (b"", "", True),
        ]
        for data, text, valid in cases:
            with self.subTest(data=data):
                self.assertEqual(SMALL.decode(data), (text, valid))

    def test_encoding_and_what_is_writable(self):
        cases = [("D\u3000\\", b"D\x81\x40\\", True), ("\u00e9", None, False), ("D\u00e9", None, False)]
        for text, data, writable in cases:
            with self.subTest(text=text):
                self.assertEqual(SMALL.encode(text), data)
                self.assertEqual(SMALL.writable(text), writable)

    def test_a_table_without_every_byte_is_refused(self):
        lines = table_lines(small_decode, {"D": b"D"}, set())
        for broken in (lines[1:], [l for l in lines if not l.startswith("w")]):
            with self.assertRaises(ValueError):
                accuracy.code_page_932(broken)


class ReadValues(unittest.TestCase):
    """read_values, natively, with a table of Python's code page 932."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.table = os.path.join(cls.dir.name, "cp932.txt")
        with open(cls.table, "w", encoding="ascii") as f:
            f.write("\n".join(python_table()) + "\n")
        with open(cls.table, encoding="ascii") as f:
            accuracy.CP932 = accuracy.code_page_932(f)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_each_form_reads_as_written_with_the_table(self):
        cases = [  # form, values
            ("CP932", ["x", r"C:\Office", r"D:\表計算"]),
            ("CP932", ["x", r"C:\Office", r"D:\ﾃﾞｰﾀ\資料"]),
            ("UTF-8", ["x", r"C:\Office", r"C:\Users\Größ\Desktop"]),
            ("UTF-8", ["設定", r"C:\Office", r"F:\黒𥔎\ねぐら"]),
            ("UTF-8 BOM", ["x", r"C:\Office", r"D:\表計算"]),
            ("UTF-16 LE", ["x", r"C:\Office", r"D:\一丁目"]),
            ("UTF-16 BE BOM", ["x", r"C:\Office", r"\\nas01\共有"]),
        ]
        files = [(values, "\r\n".join(values) + "\r\n") for _, values in cases]
        datas = [accuracy.encode(text, form) for (form, _), (_, text) in zip(cases, files)]
        with_table = accuracy.run_reader([READ_VALUES, "--code-page-table", self.table], datas)
        with_iconv = accuracy.run_reader([READ_VALUES], datas)
        for (form, values), line, iconv_line in zip(cases, with_table, with_iconv):
            with self.subTest(form=form, values=values):
                self.assertEqual(accuracy.values_of(line), values)
                self.assertEqual(line, iconv_line)
        self.assertEqual(accuracy.judge(files, with_table), (len(files), 0))

    def test_a_broken_table_is_refused_with_a_message(self):
        broken = os.path.join(self.dir.name, "broken.txt")
        with open(broken, "w", encoding="ascii") as f:
            f.write("\n".join(python_table()[5:]) + "\n")
        run = subprocess.run([READ_VALUES, "--code-page-table", broken], input=b"1\nx",
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(run.returncode, 2)
        self.assertIn(b"not a whole table", run.stderr)

    def test_the_detectors_cp932_is_the_table(self):
        data = accuracy.encode(r"D:\表計算", "CP932")
        self.assertEqual(accuracy.named_right("Shift_JIS", data, r"D:\表計算"), (True, False))
        self.assertEqual(accuracy.named_right("utf-8", data, r"D:\表計算"), (False, False))
        self.assertEqual(accuracy.named_right("ascii", b"D:\\a", r"D:\a\b"), (False, True))


class Judging(unittest.TestCase):
    def test_right_wrong_and_losing_a_backslash(self):
        hexed = lambda values: "\t".join(v.encode().hex() for v in values)  # noqa: E731
        written = ["x", r"C:\Office", r"D:\a\b"]
        cases = [  # values read, right, lost
            (written, 1, 0),
            (["x", r"C:\Office", r"D:\a\c"], 0, 0),
            (["x", r"C:\Office", r"D:\a歃b"], 0, 1),
            (["x", r"C:\Office", r"D:\a\b\\"], 0, 1),
            (["x", r"C:\Office", ""], 0, 1),
        ]
        for got, right, lost in cases:
            with self.subTest(got=got):
                misses = []
                self.assertEqual(accuracy.judge([(written, "")], [hexed(got)], misses=misses), (right, lost))
                self.assertEqual(misses, [] if right else [0])

    def test_a_control_character_the_file_does_not_hold(self):
        hexed = lambda values: "\t".join(v.encode().hex() for v in values)  # noqa: E731
        cases = [  # written, read, gains one
            (["x", "C:\\a", "D:\\тір"], ["x", "C:\\a", "D:\\тір"], False),
            (["x", "C:\\a", "D:\\тір"], ["x", "C:\\a", "D:\\ﾑぱ蔓\x80"], True),
            (["x", "C:\\a", "D:\\a"], ["x\x1f", "C:\\a", "D:\\a"], True),
            (["x\x1f", "C:\\a", "D:\\a"], ["x\x1f", "C:\\a", "D:\\a"], False),
            (["x", "C:\\a", "D:\\ý"], ["x", "C:\\a", "D:\\ﾃｽ"], False),
        ]
        for written, got, gains in cases:
            with self.subTest(got=got):
                controls = []
                accuracy.judge([(written, "")], [hexed(got)], controls=controls)
                self.assertEqual(controls, [0] if gains else [])


def measured(realistic=True, program=(1000, 0), probe=None, detector=(990, 0), total=1000, controls=0):
    s = accuracy.measured_set("a set", realistic)
    s.program = {"UTF-8": program + (total,)}
    s.controls = {"UTF-8": controls}
    s.program_on_probe = s.program if probe is None else {"UTF-8": probe + (100,)}
    for d in accuracy.DETECTORS:
        s.detectors[d] = {"UTF-8": (detector + ((total if probe is None else 100),))}
    return s


class Checks(unittest.TestCase):
    def test_what_fails_a_run(self):
        cases = [  # the set, what the failures say (nothing: none)
            (measured(), []),
            (measured(program=(999, 0)), []),
            (measured(program=(998, 0), detector=(900, 0)), ["below 99.9%"]),
            (measured(program=(995, 0), detector=(996, 0)), ["below 99.9%", "below chardet"]),
            (measured(program=(999, 0), detector=(1000, 0)), ["below chardet"]),
            (measured(program=(1000, 1)), ["1 files lose a `\\`"]),
            (measured(realistic=False, program=(1000, 1)), []),
            (measured(controls=1), ["1 files read with a control character they do not hold"]),
            (measured(realistic=False, controls=2), ["2 files read with a control character they do not hold"]),
            (measured(realistic=False, program=(1000, 0), probe=(99, 0), detector=(100, 0)), ["below chardet"]),
            (measured(realistic=False, program=(999, 0), probe=(100, 0), detector=(100, 0)), []),
        ]
        for s, said in cases:
            with self.subTest(program=s.program, probe=s.program_on_probe):
                found = accuracy.failures([s])
                if not said:
                    self.assertEqual(found, [])
                for words in said:
                    self.assertTrue(any(words in f and f.startswith("a set, UTF-8: ") for f in found), found)


class WordLists(unittest.TestCase):
    def test_names_are_words_of_letters_and_their_marks(self):
        cases = [("лів", True), ("п'ять", True), ("ข้า", True), ("华为", True), ("Größ", True), ("abc", False),
                 ("", False), ("a b", False), ("a\\b", False), ("x:y", False), ("١٢", False), ("a\x85", False),
                 ("é1", False), ("é_", False)]
        for word, name in cases:
            with self.subTest(word=word):
                self.assertEqual(bool(accuracy.name_word(word)), name)

    def test_hunspell_stems_in_the_encoding_the_aff_names_and_the_chinese_table(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "el.aff"), "wb") as f:
                f.write(b"# a comment\nSET ISO8859-7\nTRY abc\n")
            with open(os.path.join(d, "el.dic"), "wb") as f:
                f.write("3\nΣάβ/12\nάλφα\nΑθήνα/3\n".encode("iso8859-7"))
            table = os.path.join(d, "t.dict.yaml")
            with open(table, "w", encoding="utf-8") as f:
                f.write("---\nname: t\n# 華\tno\n...\n华为\thua wei\t12\n为\twei\n\n县\n")
            saved = accuracy.HUNSPELL, accuracy.PINYIN
            accuracy.HUNSPELL, accuracy.PINYIN = d, table
            try:
                self.assertEqual(accuracy.hunspell_words("el"), ["Σάβ", "άλφα", "Αθήνα"])
                self.assertEqual(accuracy.pinyin_words(), ["华为", "为"])
            finally:
                accuracy.HUNSPELL, accuracy.PINYIN = saved


class Table(unittest.TestCase):
    def test_cells_and_rows(self):
        cases = [((20000, 0, 20000), "100%"), ((19999, 0, 20000), "99.99%"), ((199999, 0, 200000), "99.99%"),
                 ((9968, 1054, 10000), "99.68% (1,054 lose a `\\`)"), (None, "–")]
        for result, text in cases:
            with self.subTest(result=result):
                self.assertEqual(accuracy.cell(result), text)
        rows = accuracy.table_rows([measured(realistic=False, probe=(99, 0))])
        self.assertTrue(rows[0].startswith("| a set: **the program**, all 1,000 | – | 100% |"), rows[0])
        self.assertTrue(rows[1].startswith("| a set: **the program**, the detectors' 100 | – | 99.00% |"), rows[1])
        self.assertEqual(len(rows), 2 + len(accuracy.DETECTORS))

    def test_the_windows_sample_is_fixed_and_bounded(self):
        files = list(range(1000))
        first = accuracy.sample_for_windows(files, "20/0/1")
        self.assertEqual(first, accuracy.sample_for_windows(files, "20/0/1"))
        self.assertEqual(len(first), accuracy.WINDOWS_SAMPLE)
        self.assertNotEqual(first, accuracy.sample_for_windows(files, "20/0/2"))
        self.assertEqual(accuracy.sample_for_windows(files[:5], "20/0/1"), [0, 1, 2, 3, 4])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: accuracy_test.py READ_VALUES [unittest arguments]")
    READ_VALUES = sys.argv.pop(1)
    unittest.main()
