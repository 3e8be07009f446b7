"""The Japanese guides keep one rule for Latin words and numbers: a Latin
word stands apart from kana and kanji by a half-width space on each side
(dir_data.txt を, Excel が), and a number joins the counter after it
(3行目, 249文字, 64ビット), never "3 行目".

    japanese_spacing_test.py --source DIR [-v]"""

import argparse
import os
import re
import sys
import unittest

PAGES = ["packaging/README-ja.txt", "packaging/guide/ja.html", "packaging/guide/admin-ja.html"]
KANA_OR_KANJI = r"[\u3041-\u309f\u30a1-\u30ff\u3400-\u9fff\U00020000-\U0002ffff]"
COUNTERS = r"(?:行|文字|台|ビット|種類|段階)"
BROKEN = re.compile(rf"{KANA_OR_KANJI}[A-Za-z]|[A-Za-z]{KANA_OR_KANJI}|\d {COUNTERS}")
ARGS = None


def broken(text):
    """The places of a text, as (line, what), that break the rule; the
    tags of a page stand apart from its text."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        line = re.sub(r"<[^>]*>", " ", line)
        found += [(number, m.group()) for m in BROKEN.finditer(line)]
    return found


class TheRule(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("dir_data.txt を読みます。", []),
            ("dir_data.txtを読みます。", [(1, "tを")]),
            ("mivo.xls のあるフォルダー", []),
            ("Excelが開きます", [(1, "lが")]),
            ("これはExcel です", [(1, "はE")]),
            ("3行目と249文字、64ビット", []),
            ("3 行目", [(1, "3 行")]),
            ("249 文字まで", [(1, "9 文字")]),
            ("番号 38 のとき、終了コード 3", []),
            ("「OK」を押します。（Shift_JIS）で", []),
            ("<td>EXCELDIR</td><td>2行目</td>", []),
            ("ファイル　dir_data.txt を", []),
            ("一行目\nそしてExcel", [(2, "てE")]),
        ]
        for text, expected in cases:
            with self.subTest(text):
                self.assertEqual(broken(text), expected)


class ThePages(unittest.TestCase):
    def test_each_page_keeps_the_rule(self):
        for page in PAGES:
            with self.subTest(page):
                with open(os.path.join(ARGS.source, page), encoding="utf-8") as f:
                    self.assertEqual(broken(f.read()), [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
