"""The accuracy the guides quote is the one scripts/accuracy measured: the
figures in ja.html and en.html are read back from the table it writes into
docs/settings-file.md."""
import argparse
import os
import re
import sys
import unittest

ARGS = None


def program_rows(markdown):
    """{set name: [cells]} of the table's rows for the program itself."""
    rows = {}
    for line in markdown.splitlines():
        m = re.match(r"\| (.+?): \*\*the program\*\*([^|]*)\|(.*)\|$", line)
        if m:
            cells = [c.strip() for c in m.group(3).split("|")]
            rows[(m.group(1) + m.group(2)).strip()] = [c for c in cells if c != "–"]
    return rows


GUIDES = {
    # page: (the dictionary's UTF-8 figure, its ANSI figure); the pages
    # name no corpus sizes
    "ja.html": r"辞書のすべての単語は「UTF-8」で ([\d.]+%)、「ANSI」で ([\d.]+%)",
    "en.html": r"every word of the dictionaries ([\d.]+%) as \"UTF-8\" and ([\d.]+%) as \"ANSI\"",
}
EVERY_FORM = {  # page: the sentence that says every form of these sets read right
    "ja.html": "日本語のフォルダー名とヨーロッパの名前や言葉はどの文字コードでも 100%",
    "en.html": "Japanese folder names and European names and words were read right in every "
               "encoding (100%)",
}


def read(*parts):
    with open(os.path.join(ARGS.source, *parts), encoding="utf-8") as f:
        return f.read()


class ProgramRows(unittest.TestCase):
    def test_rows_are_found_with_their_cells(self):
        table = ("| Japanese paths: **the program** | 100% | 99.99% | – |\n"
                 "| Japanese paths: chardet | 44.16% | 99.95% | – |\n"
                 "| every word: **the program**, all 455,564 | 99.99% | 100% | – |\n")
        self.assertEqual(program_rows(table), {"Japanese paths": ["100%", "99.99%"],
                                               "every word, all 455,564": ["99.99%", "100%"]})


class GuideFigures(unittest.TestCase):
    def setUp(self):
        self.rows = program_rows(read("docs", "settings-file.md"))

    def test_every_form_of_the_japanese_and_european_sets_is_100_percent(self):
        for page, sentence in EVERY_FORM.items():
            with self.subTest(page):
                self.assertIn(sentence, read("packaging", "guide", page))
        # the two sets by their names, not the one of characters the code page lacks
        for name in ("Japanese paths", "European names and words ("):
            row = [cells for set_name, cells in self.rows.items()
                   if set_name == name or name.endswith("(") and set_name.startswith(name)]
            self.assertEqual(len(row), 1, name)
            self.assertEqual(set(row[0]), {"100%"}, name)

    def test_the_dictionary_figures_are_the_tables(self):
        whole = [(set_name, cells) for set_name, cells in self.rows.items()
                 if ", all " in set_name and set_name.startswith("every word of SKK-JISYO.L")]
        self.assertEqual(len(whole), 1)
        _, (ansi, utf8) = whole[0]
        for page, pattern in GUIDES.items():
            with self.subTest(page):
                m = re.search(pattern, read("packaging", "guide", page))
                self.assertIsNotNone(m, f"{page}: the dictionary's figures are not where they were")
                self.assertEqual(m.groups(), (utf8, ansi))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
