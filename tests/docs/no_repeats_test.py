"""The docs set says each thing once: no paragraph of README.md, docs/*.md
and packaging/README-ja.txt is the same as another, or nearly (difflib's
ratio of their normalised texts 0.9 or more), wherever the two stand.

A paragraph is a block between blank lines, each item of a list, and each
table as a whole; headings are not paragraphs, and neither is one shorter
than MIN_LENGTH characters once normalised ("Check, in this order:").
Fenced code blocks are left out: they quote a command or a file's lines
where a task needs them, to be copied, and the same command serves several
tasks.

    no_repeats_test.py --source DIR [-v]"""

import argparse
import difflib
import glob
import os
import re
import sys
import unittest

MIN_LENGTH = 80
RATIO = 0.9
ARGS = None

LIST_ITEM = re.compile(r"^\s*(?:[-*+]|\d+\.|\(\d+\))\s+")
HEADING = re.compile(r"^(?:#{1,6}\s|=+$|-+$)")


def paragraphs(text):
    """(line number, text) of each paragraph of a Markdown or plain text,
    in order; fenced code blocks left out."""
    found, block, start, fenced = [], [], 0, False

    def close():
        if block:
            found.append((start, "\n".join(block)))
            block.clear()

    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            close()
            fenced = not fenced
            continue
        if fenced:
            continue
        if not line.strip() or HEADING.match(line.strip()) or line.startswith("<!--"):
            close()
            continue
        table = line.lstrip().startswith("|")
        in_table = bool(block) and block[-1].lstrip().startswith("|")
        if LIST_ITEM.match(line) or table != in_table:
            close()
        if not block:
            start = number
        block.append(line)
    close()
    return found


def normalised(paragraph):
    """The words of a paragraph without its markup: links by their text,
    no list marker, emphasis or code marks, blanks collapsed, lower case."""
    text = LIST_ITEM.sub("", paragraph)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[`*_|]|-{3,}", " ", text)
    return re.sub(r"\s+", " ", text).strip().lower()


def similarity(a, b):
    """difflib's ratio of two normalised paragraphs, 0 where its cheap
    bounds already show it below RATIO."""
    matcher = difflib.SequenceMatcher(None, a, b, autojunk=False)
    if matcher.real_quick_ratio() < RATIO or matcher.quick_ratio() < RATIO:
        return 0.0
    return matcher.ratio()


def repeats(files):
    """Each pair of paragraphs, in the given {name: text}, that says the
    same thing: (name, line, name, line, ratio)."""
    found = []
    seen = []
    for name, text in files.items():
        for line, paragraph in paragraphs(text):
            words = normalised(paragraph)
            if len(words) < MIN_LENGTH:
                continue
            for other_name, other_line, other_words in seen:
                ratio = similarity(words, other_words)
                if ratio >= RATIO:
                    found.append((other_name, other_line, name, line, round(ratio, 2)))
            seen.append((name, line, words))
    return found


def docs_set(source):
    names = (["README.md"] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
             + [os.path.join(source, "packaging", "README-ja.txt")])
    files = {}
    for name in names:
        path = os.path.join(source, name)
        with open(path, encoding="utf-8") as f:
            files[os.path.relpath(path, source)] = f.read()
    return files


LONG = ("The launcher reads dir_data.txt in the folder it was started in, enters "
        "the folder on line 3 and starts excel.exe from the folder on line 2.")
JA = ("dir_data.txt の3行目のフォルダーに移れませんでした。全角の「￥」や「：」はフォルダーの"
      "区切りになりません。半角の「\\」と「:」で書きます。ネットワーク ドライブはつながっていますか。")


class TheCheck(unittest.TestCase):
    """The check itself, on texts made to repeat or not."""

    def test_cases(self):
        cases = [
            # (files, the pairs of lines found)
            ({"a.md": LONG, "b.md": LONG}, [("a.md", 1, "b.md", 1)]),
            ({"a.md": LONG, "b.md": LONG.replace("started in", "run from")},
             [("a.md", 1, "b.md", 1)]),
            ({"a.md": LONG, "b.md": "- " + LONG.replace("`", "")}, [("a.md", 1, "b.md", 1)]),
            ({"a.md": LONG, "b.md": LONG.replace("dir_data.txt", "[`dir_data.txt`](x.md)")},
             [("a.md", 1, "b.md", 1)]),
            ({"a.md": f"intro\n\n{LONG}\n\nend {LONG}"}, [("a.md", 3, "a.md", 5)]),
            ({"a.txt": JA, "b.txt": "  " + JA.replace("つながって", "接続されて")},
             [("a.txt", 1, "b.txt", 1)]),
            ({"a.md": "- " + LONG + "\n- other", "b.md": "text\n\n* " + LONG},
             [("a.md", 1, "b.md", 3)]),
            ({"a.md": f"| x | {LONG} |\n| --- | --- |", "b.md": f"| x | {LONG} |"},
             [("a.md", 1, "b.md", 1)]),
            # Not repeats: another paragraph, a short one, a fenced block.
            ({"a.md": LONG, "b.md": JA}, []),
            ({"a.md": LONG, "b.md": "The installer writes dir_data.txt from the properties "
                                    "EXCELDIR and DATADIR, or from a site file beside it."}, []),
            ({"a.md": "Check, in this order:", "b.md": "Check, in this order:"}, []),
            ({"a.md": f"```\n{LONG}\n```", "b.md": f"```sh\n{LONG}\n```"}, []),
            ({"a.md": f"# {LONG}", "b.md": f"## {LONG}"}, []),
        ]
        for files, expected in cases:
            with self.subTest(files=files):
                self.assertEqual([found[:4] for found in repeats(files)], expected)


class TheDocs(unittest.TestCase):
    def test_no_paragraph_is_said_twice(self):
        files = docs_set(ARGS.source)
        found = repeats(files)
        self.assertEqual(found, [], "\n".join(
            f"{a}:{la} and {b}:{lb} ({ratio})" for a, la, b, lb, ratio in found))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
