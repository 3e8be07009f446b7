"""The commands and files the guides tell a person to type or save, taken
from the pages' own text: in the HTML pages a <pre> with data-recipe="NAME"
(its text, tags dropped, entities read), in Markdown a fenced block whose
info string is "bat" (the batch lines an administrator saves), in the plain
text guide each line that starts with the command's name."""

import html
import re

PRE = re.compile(r"<pre\b([^>]*)>(.*?)</pre>", re.S)
ATTRIBUTE = re.compile(r'([\w-]+)="([^"]*)"')


def html_recipes(text, name):
    """[(attributes, text)] of each <pre> of the page marked as recipe
    `name`, in the page's order."""
    found = []
    for attributes, body in PRE.findall(text):
        attributes = dict(ATTRIBUTE.findall(attributes))
        if attributes.get("data-recipe") == name:
            found.append((attributes, html.unescape(re.sub(r"<[^>]+>", "", body))))
    return found


def html_recipe(text, name, css_class):
    """The one recipe `name` of the page whose class is `css_class`."""
    blocks = [body for attributes, body in html_recipes(text, name)
              if attributes.get("class") == css_class]
    if len(blocks) != 1:
        raise AssertionError(f"{len(blocks)} blocks of class {css_class} for recipe {name}")
    return blocks[0]


def html_blocks(text, css_class):
    """The text of each <pre> of the page whose class is `css_class`."""
    return [html.unescape(re.sub(r"<[^>]+>", "", body)) for attributes, body in PRE.findall(text)
            if dict(ATTRIBUTE.findall(attributes)).get("class") == css_class]


def markdown_blocks(text, info):
    """The fenced blocks of a Markdown text whose info string is `info`."""
    return re.findall(rf"^```{re.escape(info)}\n(.*?)\n```$", text, re.S | re.M)


def text_lines(text, command):
    """The lines of a plain text that start (after their indentation) with
    `command` and a blank: the commands it gives."""
    return [line.strip() for line in text.splitlines()
            if line.strip().startswith(command + " ")]
