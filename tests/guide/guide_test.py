"""The HTML guide as the release zip holds it, checked in a real browser.

The zip is written by packaging/make_package.py from the build's configured
pages (a stand-in file for the program), unpacked, and each page opened in
Debian's headless Chromium, driven over its DevTools pipe (no network, no
port). At 1280x800 and 800x600 each page must fit its width (no horizontal
scrolling), every picture must load, every link must name a file of the
package (and an id on that page), nothing may be fetched from outside the
package, and the Japanese text must be drawn in a system font that fontconfig
lists for Japanese. Without a browser, the pages must hold no script and no
outside address, and the boxes' texts they quote must be the program's.

    guide_test.py --source DIR --build DIR [-v]

Chromium and the fonts come from `scripts/setup all` (or `scripts/setup
guide`). When Chromium ends at once, the failure says why: its sandbox (and
what to do), or what it said."""

import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
from unittest import mock
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from messages import STAGE_LINES  # noqa: E402

PAGES = ["ja.html", "admin-ja.html", "en.html", "admin-en.html"]
# The pictures each user page shows, in order: the three boxes, then
# Notepad's "Save As".
USER_IMAGES = ["message-stage1.png", "message-stage2.png", "message-stage3.png",
               "notepad-save-as.png"]
VIEWPORTS = [(1280, 800), (800, 600)]
JAPANESE = re.compile(r"[\u3040-\u30ff\u3400-\u9fff\uff00-\uffef\U00020000-\U0003ffff]")
ARGS = None


class Page(HTMLParser):
    """The parts of a page the static checks read."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.tags, self.urls, self.messages = [], [], []
        self._message = None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append((tag, attrs))
        for name in ("href", "src"):
            if name in attrs:
                self.urls.append(attrs[name])
        if tag == "pre" and attrs.get("class") == "message" and "data-recipe" not in attrs:
            # The boxes as the program shows them, a placeholder for each
            # value (a recipe's boxes show the recipe's own values).
            self._message = [int(attrs["data-stage"]), ""]

    def handle_endtag(self, tag):
        if tag == "pre" and self._message:
            self.messages.append(tuple(self._message))
            self._message = None

    def handle_data(self, data):
        if self._message:
            self._message[1] += data


def message_pattern(stage):
    """The stage's box as a pattern: the program's texts as they are, a
    placeholder <...> where the run's values go."""
    lines = []
    for line in STAGE_LINES[stage]:
        parts = re.split(r"\{\w+\}", line)
        lines.append("<[^<>\n]+>".join(re.escape(p) for p in parts))
    return re.compile(r"\A" + r"\n".join(lines) + r"\Z")


class DevTools:
    """Chromium's DevTools protocol on the pipe of --remote-debugging-pipe:
    JSON messages ended by NUL, commands on its fd 3, answers on its fd 4."""

    def __init__(self, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--hide-scrollbars", "--remote-debugging-pipe",
                 # Else, run as root, it makes its folder of outside extensions
                 # (/usr/lib/chromium/extensions).
                 "--disable-extensions",
                 f"--user-data-dir={profile}"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium will not start as root without it

        def pipes():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)
        browser = os.environ.get("MIVO_CHROMIUM") or shutil.which("chromium")
        if not browser:
            raise RuntimeError("no chromium on PATH (scripts/setup all installs Debian's)")
        # Chromium writes its crash reports and dconf's cache below the home
        # whatever the profile: a home of its own, in the profile.
        home = os.path.join(profile, "home")
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        # What Chromium says, for the message when it ends at once.
        self.log = os.path.join(profile, "chromium.log")
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen([browser, *flags, "about:blank"], pass_fds=(3, 4),
                                            preexec_fn=pipes, env=env, stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer, self.events, self.next_id = b"", [], 0

    def close(self):
        try:
            self.call("Browser.close")
        except (OSError, RuntimeError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)

    def _read(self):
        while b"\0" not in self.buffer:
            data = os.read(self.from_browser, 1 << 16)
            if not data:
                raise RuntimeError(self.why_closed())
            self.buffer += data
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def why_closed(self):
        """Why Chromium went away: its sandbox, or in its own words."""
        try:
            status = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            status = "none yet"
        with open(self.log, encoding="utf-8", errors="replace") as f:
            said = "\n".join(f.read().splitlines()[-10:])
        if re.search(r"sandbox", said, re.I):
            return ("Chromium could not start its sandbox. As a user other than root it needs "
                    "unprivileged user namespaces, which a chroot, some containers, or a kernel "
                    "or AppArmor setting turn off: run the test where they are allowed "
                    "(sysctl user.max_user_namespaces above 0; on Ubuntu, AppArmor's "
                    "kernel.apparmor_restrict_unprivileged_userns=0), e.g. in a container "
                    f"with its own root (pivot_root), not a chroot. Chromium said:\n{said}")
        return f"Chromium ended before it answered (exit status {status}); it said:\n{said}"

    def call(self, method, session=None, **params):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params}
        if session:
            command["sessionId"] = session
        try:
            os.write(self.to_browser, json.dumps(command).encode() + b"\0")
        except BrokenPipeError:
            raise RuntimeError(self.why_closed()) from None
        while True:
            message = self._read()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message["result"]
            if "method" in message:
                self.events.append(message)

    def wait_for(self, method, session):
        while True:
            for i, event in enumerate(self.events):
                if event["method"] == method and event.get("sessionId") == session:
                    return self.events.pop(i)
            self.events.append(self._read())


# What the page reports of itself after loading: widths, pictures, links, ids.
REPORT = """JSON.stringify({
  scrollWidth: document.documentElement.scrollWidth,
  clientWidth: document.documentElement.clientWidth,
  bodyScrollWidth: document.body.scrollWidth,
  wide: [...document.querySelectorAll('body *')].filter(
    e => !e.closest('pre *') &&
      e.getBoundingClientRect().right > document.documentElement.clientWidth + 0.5)
    .map(e => e.tagName + ': ' + e.textContent.slice(0, 40)),
  images: [...document.images].map(i => ({src: i.src, complete: i.complete,
    width: i.naturalWidth, shown: i.getBoundingClientRect().width})),
  links: [...document.querySelectorAll('a[href]')].map(a => a.href),
  ids: [...document.querySelectorAll('[id]')].map(e => e.id)
})"""


# What the page draws against its own lines, measured character by
# character with ranges: a word marked as one (class "nw") broken across
# lines, and a line of a <pre> drawn on more than one.
LAYOUT = r"""(() => {
  const range = document.createRange();
  const problems = [];
  // The characters of a text node with their boxes; a pair of surrogates
  // is one character.
  const characters = node => {
    const found = [];
    for (let i = 0; i < node.data.length; ) {
      const width = node.data.codePointAt(i) > 0xFFFF ? 2 : 1;
      range.setStart(node, i);
      range.setEnd(node, i + width);
      found.push({text: node.data.substr(i, width), box: range.getBoundingClientRect()});
      i += width;
    }
    return found;
  };
  const texts = root => {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    const found = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) found.push(n);
    return found;
  };
  for (const word of document.querySelectorAll('.nw')) {
    if (word.getClientRects().length !== 1) problems.push('word broken: ' + word.textContent);
  }
  for (const pre of document.querySelectorAll('pre')) {
    const lines = [[]];
    for (const node of texts(pre)) {
      for (const c of characters(node)) {
        if (c.text === '\n') lines.push([]);
        else if (c.box.height > 0) lines[lines.length - 1].push(c.box);
      }
    }
    lines.forEach((boxes, number) => {
      if (!boxes.length) return;
      const tops = boxes.map(b => b.top);
      if (Math.max(...tops) - Math.min(...tops) > boxes[0].height / 2)
        problems.push('pre line wrapped: ' + pre.textContent.split('\n')[number]);
    });
  }
  return JSON.stringify(problems);
})()"""


def japanese_fonts(scratch):
    """The families fontconfig has for Japanese, less the regional cuts of
    a CJK family for another language (Noto Sans CJK KR, SC, TC, HK), whose
    kanji have that language's forms. fontconfig caches what it reads below
    the home: a home in scratch."""
    home = os.path.join(scratch, "fc-home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"))
    listed = subprocess.run(["fc-list", ":lang=ja", "family"], check=True, env=env,
                            capture_output=True, text=True).stdout
    names = {name.strip() for line in listed.splitlines() for name in line.split(",")}
    return {name for name in names if name and not re.search(r" (KR|SC|TC|HK)$", name)}


class Guide(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="mivo-guide-")
        program = os.path.join(cls.scratch, "mivo_xls.exe")
        with open(program, "wb") as f:
            f.write(b"MZ stand-in")
        zip_path = os.path.join(cls.scratch, "release.zip")
        subprocess.run([sys.executable, os.path.join(ARGS.source, "packaging", "make_package.py"),
                        program, os.path.join(ARGS.source, "packaging", "dir_data.txt"),
                        os.path.join(ARGS.build, "packaging", "README-ja.txt"),
                        os.path.join(ARGS.source, "LICENSE"),
                        os.path.join(ARGS.source, "CHANGELOG.md"),
                        os.path.join(ARGS.build, "packaging", "guide"),
                        os.path.join(ARGS.source, "docs", "images"), zip_path],
                       check=True, stdout=subprocess.DEVNULL)
        cls.package = os.path.join(cls.scratch, "package")
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(cls.package)
        cls.texts = {}
        for page in PAGES:
            with open(os.path.join(cls.package, "guide", page), encoding="utf-8-sig") as f:
                cls.texts[page] = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_pages_hold_no_script_and_no_outside_address(self):
        for page, text in self.texts.items():
            with self.subTest(page):
                parsed = Page(text)
                tags = {tag for tag, _ in parsed.tags}
                self.assertFalse(tags & {"script", "iframe", "object", "embed", "link", "base"}, tags)
                for tag, attrs in parsed.tags:
                    self.assertFalse([a for a in attrs if a.startswith("on")], (tag, attrs))
                for url in parsed.urls:
                    self.assertIsNone(re.match(r"[a-z][a-z0-9+.-]*:|//", url, re.I), url)
                self.assertNotRegex(text, r"url\(|@import|@font-face|javascript:")
                self.assertNotIn("@MIVO_", text, "every placeholder configured")
                if page.startswith("admin"):
                    self.assertIn("mivo_xls-1.01.0005-x64.msi", text, "the package's name")

    def test_each_user_page_quotes_the_three_boxes_as_the_program_shows_them(self):
        for page in ("ja.html", "en.html"):
            with self.subTest(page):
                messages = Page(self.texts[page]).messages
                self.assertEqual([stage for stage, _ in messages], [1, 2, 3])
                for stage, text in messages:
                    self.assertRegex(text, message_pattern(stage), f"stage {stage}")

    def test_the_helpdesk_page_quotes_each_box_once_and_every_exit_status(self):
        with open(os.path.join(ARGS.source, "docs", "messages.md"), encoding="utf-8") as f:
            text = f.read()
        blocks = re.findall(r"^```\n(.*?)\n```$", text, re.S | re.M)
        for stage in STAGE_LINES:
            with self.subTest(stage=stage):
                self.assertEqual(len([b for b in blocks if message_pattern(stage).match(b)]), 1)
        for page, source in [("docs/messages.md", text)] + [
                (page, self.texts[page]) for page in PAGES]:
            with self.subTest(page):
                if page.endswith(".md"):
                    tables = [re.findall(r"^\| (\d+) \|", source, re.M)]
                else:  # each table headed by the exit status
                    tables = [re.findall(r"<tr><td>(\d+)</td>", table) for table in re.findall(
                        r"<table>\s*<tr><th>(?:<span[^>]*>)?(?:終了コード|exit status)\b.*?</table>",
                        source, re.S)]
                self.assertEqual(tables, [["0", "1", "2", "3", "70"]])

    def test_each_picture_is_given_its_own_size(self):
        for page, text in self.texts.items():
            for tag, attrs in Page(text).tags:
                if tag != "img":
                    continue
                with self.subTest(page=page, src=attrs["src"]):
                    with open(os.path.join(self.package, "guide", attrs["src"]), "rb") as f:
                        header = f.read(24)
                    self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
                    self.assertEqual((int(attrs["width"]), int(attrs["height"])),
                                     struct.unpack(">II", header[16:24]))

    def test_each_picture_says_windows_draws_it_otherwise_and_notepads_names_what_it_shows(self):
        # scripts/screenshots selects this item in the dialogue it saves.
        with open(os.path.join(ARGS.source, "scripts", "screenshots"), encoding="utf-8") as f:
            [chosen] = re.findall(r"""wine "\$save_as_helper" '([^']+)'""", f.read())
        own_style = {"ja.html": "お使いの Windows", "en.html": "Your Windows"}
        for page, phrase in own_style.items():
            captions = dict(re.findall(r'<img src="images/([^"]+)"[^>]*>\s*'
                                       r'<figcaption>(.*?)</figcaption>', self.texts[page], re.S))
            self.assertEqual(sorted(captions), sorted(USER_IMAGES), page)
            for image, caption in captions.items():
                with self.subTest(page=page, image=image):
                    self.assertIn(phrase, caption)
                    self.assertNotIn("Wine", caption, "the pictures' captions name no test tool")
            self.assertIn(chosen, captions["notepad-save-as.png"])

    def test_japanese_pages_say_they_are_japanese(self):
        for page in PAGES:
            with self.subTest(page):
                lang = re.search(r'<html lang="(\w+)">', self.texts[page]).group(1)
                self.assertEqual(lang, "ja" if "ja" in page else "en")

    def test_in_chromium_each_page_fits_loads_its_pictures_and_links_inside_the_package(self):
        fonts = japanese_fonts(self.scratch)
        self.assertTrue(fonts, "fontconfig lists a Japanese font")
        profile = os.path.join(self.scratch, "profile")
        browser = DevTools(profile)
        try:
            target = browser.call("Target.createTarget", url="about:blank")["targetId"]
            session = browser.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
            for domain in ("Page", "Network", "DOM", "CSS"):
                browser.call(f"{domain}.enable", session)
            for page in PAGES:
                for width, height in VIEWPORTS:
                    with self.subTest(page=page, size=f"{width}x{height}"):
                        self.check_page(browser, session, page, width, height, fonts)
        finally:
            browser.close()

    def check_page(self, browser, session, page, width, height, fonts):
        browser.call("Emulation.setDeviceMetricsOverride", session, width=width, height=height,
                     deviceScaleFactor=1, mobile=False)
        browser.events.clear()
        url = "file://" + os.path.join(self.package, "guide", page)
        browser.call("Page.navigate", session, url=url)
        browser.wait_for("Page.loadEventFired", session)
        requested = [e["params"]["request"]["url"] for e in browser.events
                     if e["method"] == "Network.requestWillBeSent"]
        for request in requested:
            self.assertTrue(request.startswith(("file://", "data:")), request)
        report = json.loads(browser.call("Runtime.evaluate", session, expression=REPORT,
                                         returnByValue=True)["result"]["value"])
        self.assertLessEqual(report["scrollWidth"], report["clientWidth"], report["wide"])
        self.assertLessEqual(report["bodyScrollWidth"], report["clientWidth"], report["wide"])
        self.assertEqual(report["wide"], [])
        if page in ("ja.html", "en.html"):
            self.assertEqual([os.path.basename(unquote(urlsplit(i["src"]).path))
                              for i in report["images"]], USER_IMAGES)
        for image in report["images"]:
            self.assertTrue(image["complete"] and image["width"] > 0, image)
            self.assertGreater(image["shown"], 0, image)
            self.assertTrue(self.inside_the_package(image["src"]), image["src"])
        self.assertTrue(report["links"])
        for link in report["links"]:
            self.check_link(link, url, report["ids"])
        self.check_fonts(browser, session, page, fonts)
        evaluated = browser.call("Runtime.evaluate", session, expression=LAYOUT, returnByValue=True)
        self.assertNotIn("exceptionDetails", evaluated)
        problems = json.loads(evaluated["result"]["value"])
        self.assertEqual(problems, [])

    def inside_the_package(self, url):
        parts = urlsplit(url)
        path = os.path.realpath(unquote(parts.path))
        return (parts.scheme == "file" and os.path.isfile(path)
                and os.path.commonpath([path, os.path.realpath(self.package)])
                == os.path.realpath(self.package))

    def check_link(self, link, page_url, ids):
        parts = urlsplit(link)
        self.assertTrue(self.inside_the_package(link), link)
        if parts.fragment:
            if urlsplit(page_url).path == parts.path:
                target_ids = ids
            else:
                target_ids = re.findall(r'\bid="([^"]+)"', self.texts[os.path.basename(parts.path)])
            self.assertIn(unquote(parts.fragment), target_ids, link)

    def check_fonts(self, browser, session, page, fonts):
        """Every element whose own text is Japanese is drawn in one system
        font that fontconfig has for Japanese: no character of it (𠮷, say)
        in a fallback font of other metrics, smaller or larger than its
        line."""
        root = browser.call("DOM.getDocument", session, depth=-1)["root"]
        checked = 0
        stack = [root]
        while stack:
            node = stack.pop()
            stack.extend(node.get("children", []))
            own = "".join(c.get("nodeValue", "") for c in node.get("children", [])
                          if c.get("nodeType") == 3)
            if node.get("nodeType") != 1 or not JAPANESE.search(own) or node["nodeName"] in (
                    "TITLE", "STYLE"):
                continue
            used = browser.call("CSS.getPlatformFontsForNode", session,
                                nodeId=node["nodeId"])["fonts"]
            self.assertEqual(len(used), 1, (page, own[:30], used))
            for font in used:
                self.assertFalse(font["isCustomFont"], font)
                self.assertIn(font["familyName"], fonts, (page, own[:30]))
            checked += 1
        self.assertGreater(checked, 5 if "ja" in page else 0, page)


class ChromiumThatEnds(unittest.TestCase):
    """A Chromium that ends at once fails the test with why: its sandbox,
    with what to do, or what it said; whether it was gone before the first
    command or went after reading it."""

    CASES = [
        ("no sandbox", "echo '[1:1:FATAL:zygote_host_impl_linux.cc(127)] No usable sandbox!' >&2",
         133, ["could not start its sandbox", "user namespaces", "No usable sandbox!"]),
        ("another fault", "echo 'Missing X server or $DISPLAY' >&2", 1,
         ["exit status 1", "Missing X server or $DISPLAY"]),
    ]
    # Gone before the first command, or its answers' pipe closed and gone
    # once it has read a byte of the command.
    WHEN = [("gone before", ""), ("gone after reading", "exec 4>&-; head -c 1 <&3 >/dev/null; ")]

    def test_the_failure_says_why(self):
        for what, says, status, wanted in self.CASES:
            for when, then in self.WHEN:
                with self.subTest(what=what, when=when):
                    folder = tempfile.mkdtemp(prefix="mivo-guide-")
                    self.addCleanup(shutil.rmtree, folder, True)
                    fake = os.path.join(folder, "chromium")
                    with open(fake, "w") as f:
                        f.write(f"#!/bin/sh\n{says}\n{then}exit {status}\n")
                    os.chmod(fake, 0o755)
                    with mock.patch.dict(os.environ, MIVO_CHROMIUM=fake):
                        browser = DevTools(os.path.join(folder, "profile"))
                    self.addCleanup(browser.close)
                    if not then:
                        browser.process.wait()
                    with self.assertRaises(RuntimeError) as raised:
                        browser.call("Browser.getVersion")
                    for text in wanted:
                        self.assertIn(text, str(raised.exception))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
