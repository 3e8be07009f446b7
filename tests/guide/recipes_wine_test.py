"""The guides' recipes that run on a desktop, followed as the pages give
them, under Wine in a Japanese locale:

- the logon script of the administrators' pages and deployment.md, saved
  as the pages say (ANSI, code page 932), run by cmd with a stand-in for
  mivo_xls.exe that ends with each status 0 to 5: the log holds each, and
  the program ran in its own folder; where mivo_xls is not installed the
  script starts nothing and writes nothing;
- the users' pages' dir_data.txt with a comma on line 1, saved as the pages
  say (UTF-8 with a byte order mark), read by the real mivo_xls.exe: the
  box it shows is the one the page shows, with Office's folder there and
  without it.

    recipes_wine_test.py --launcher mivo_xls.exe --exit_standin exit_status_standin.exe
        --standin standin_excel.exe --reader msgbox_reader.exe --wine run-in-wine
        --source DIR --pages BUILD/packaging [-v]"""

import contextlib
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
import wine_harness as harness  # noqa: E402
import recipes  # noqa: E402
from recipes import html_recipe, html_recipes, markdown_blocks  # noqa: E402
from wine_harness import CRLF, Tree, windows_path  # noqa: E402

# What the logon script names, which a site replaces with its own.
INSTALL_DIR = r"C:\Program Files\mivo_xls"
LOG_FILE = r"\\fileserver\logs\mivo_xls.txt"
OFFICE16 = r"C:\Program Files\Microsoft Office\root\Office16"
UTF8_BOM = b"\xef\xbb\xbf"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def page(name):
    """A guide page as the build configured it."""
    return read(os.path.join(harness.ARGS.pages, "guide", name))


def batch_file(text):
    """A script saved as the pages say: ANSI (code page 932), CR LF."""
    return "".join(line + "\r\n" for line in text.split("\n")).encode("cp932")


class LogonScript(unittest.TestCase):
    """The script the pages give for finding the desktops that fail."""

    def setUp(self):
        scripts = {"admin-ja.html": html_recipe(page("admin-ja.html"), "logon", "command"),
                   "admin-en.html": html_recipe(page("admin-en.html"), "logon", "command")}
        scripts["deployment.md"] = [block for block in markdown_blocks(
            read(os.path.join(harness.ARGS.source, "docs", "deployment.md")), "bat")
            if "mivo_xls.exe" in block and "%ERRORLEVEL%" in block]
        self.assertEqual(len(scripts["deployment.md"]), 1, "deployment.md's logon script")
        scripts["deployment.md"] = scripts["deployment.md"][0]
        self.script = scripts["admin-ja.html"]
        for name, script in scripts.items():
            with self.subTest(name):
                self.assertEqual(script, self.script, "every page gives the same script")
        self.assertIn(INSTALL_DIR, self.script)
        self.assertIn(LOG_FILE, self.script)

        self.tree = Tree(self)
        self.install_dir = self.tree.make("Program Files", "mivo_xls")
        self.log = os.path.join(self.tree.make("logs"), "mivo_xls.txt")
        self.cwd_record = os.path.join(self.tree.outside, "cwd.txt")
        self.batch = os.path.join(self.tree.outside, "logon.bat")
        with open(self.batch, "wb") as f:
            f.write(batch_file(self.script.replace(INSTALL_DIR, windows_path(self.install_dir))
                               .replace(LOG_FILE, windows_path(self.log))))

    def run_script(self, status):
        env = dict(os.environ, MIVO_STANDIN_EXIT=str(status),
                   MIVO_STANDIN_CWD=windows_path(self.cwd_record))
        if os.path.exists(self.cwd_record):
            os.remove(self.cwd_record)
        run = subprocess.run([harness.ARGS.wine, "cmd", "/c", windows_path(self.batch)],
                             cwd=self.tree.start, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=harness.LAUNCHER_SECONDS)
        return run.stdout.decode("cp932", errors="replace")

    def log_lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, "rb") as f:
            return f.read().decode("cp932").split("\r\n")

    def test_every_status_reaches_the_log_and_the_program_runs_in_its_folder(self):
        shutil.copy(harness.ARGS.exit_standin, os.path.join(self.install_dir, "mivo_xls.exe"))
        for status in range(6):
            with self.subTest(status=status):
                output = self.run_script(status)
                with open(self.cwd_record, encoding="utf-8") as f:
                    self.assertEqual(f.read(), windows_path(self.install_dir), output)
                lines = self.log_lines()
                self.assertEqual(len(lines), status + 2, lines)  # and the empty last one
                self.assertEqual(lines[-1], "")
                fields = lines[-2].split(" ")
                self.assertEqual(fields[-1], str(status), lines[-2])
                self.assertTrue(fields[-2] and fields[-3], lines[-2])  # user and computer

    def test_where_mivo_xls_is_not_installed_nothing_starts_and_nothing_is_written(self):
        output = self.run_script(0)
        self.assertEqual(self.log_lines(), [], output)
        self.assertFalse(os.path.exists(self.cwd_record))


class SettingsExamples(harness.LauncherAssertions):
    """The users' pages' dir_data.txt, and the one with a comma on line 1
    with the boxes they say it gives."""

    def test_the_pages_sample_is_read_line_by_line_its_first_line_left_out(self):
        for name in ("ja.html", "en.html"):
            with self.subTest(name):
                [sample] = [body for attributes, body in recipes.PRE.findall(page(name))
                            if 'class="example"' in attributes and "data-recipe" not in attributes]
                lines = recipes.html.unescape(sample).split("\n")
                self.assertEqual(len(lines), 3)
                tree = Tree(self)
                tree.settings_bytes(UTF8_BOM + "\r\n".join(lines).encode("utf-8"))
                # Line 3's folder is not there: its box shows line 3 as read.
                self.assertEqual(self.assert_box(tree.run(), 2), harness.stage_2(lines[2]))

    def test_the_real_program_shows_the_boxes_the_pages_show(self):
        for name in ("ja.html", "en.html"):
            text = page(name)
            settings = html_recipe(text, "comma", "example")
            boxes = {}
            for stage in (2, 3):
                [box] = [body for attributes, body in html_recipes(text, "comma")
                         if attributes.get("data-stage") == str(stage)]
                boxes[stage] = box.split("\n")
            self.assertIn(OFFICE16, settings.split("\n")[1], name)
            with self.subTest(page=name, office="missing"):
                self.check(settings, 2, boxes[2])
            with self.subTest(page=name, office="there"), self.office16():
                self.check(settings, 3, boxes[3])

    def check(self, settings, stage, expected):
        tree = Tree(self)
        tree.settings_bytes(UTF8_BOM + batch_file(settings).decode("cp932").encode("utf-8"))
        shown = self.assert_box(tree.run(), stage).split(CRLF)
        if stage == 3:
            # The system's number and text stand where the page has its
            # placeholders.
            self.assertRegex(shown[0], r"^\d+$")
            self.assertTrue(shown[1].strip())
            self.assertRegex(expected[0], r"^<[^<>]+>$")
            self.assertRegex(expected[1], r"^<[^<>]+>$")
            shown, expected = shown[2:], expected[2:]
        self.assertEqual(shown, expected)

    @contextlib.contextmanager
    def office16(self):
        """Office's folder where line 2 of the example names it, made for
        one check and removed after it (the suites that make it hold the
        same lock)."""
        office = harness.drive_c("Program Files", "Microsoft Office", "root", "Office16")
        self.assertFalse(os.path.exists(office), f"{office} is not this test's to make")
        made = office
        while not os.path.exists(os.path.dirname(made)):
            made = os.path.dirname(made)
        os.makedirs(office)
        try:
            self.assertEqual(windows_path(office), OFFICE16)
            yield
        finally:
            shutil.rmtree(made, True)


if __name__ == "__main__":
    sys.exit(harness.main(("launcher", "exit_standin", "standin", "reader", "wine", "source",
                           "pages")))
