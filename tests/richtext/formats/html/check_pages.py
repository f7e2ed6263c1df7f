#!/usr/bin/python3
"""Checks HTML pages written by the HTML writers with outside tools.

Usage: check_pages.py DIR [ARTIFACTS]   (DIR/pages.json lists the pages and what each must hold)

For every page: html5lib parses it (the encoding found from its meta line or xml declaration) with no
parse error other than its notes on the doctype and the xml declaration; the visible characters of the
body (white space removed) are the expected text; the title, the link targets, the anchors that local
links point to, the alt texts and the tables' grids (colspan and rowspan of every cell, nested tables
after their parent) come back as written. XHTML pages must be well-formed for xmllint;
pages marked "sgml" must validate against HTML 4.01 Transitional with onsgmls. Pages marked "browser"
are loaded by a headless browser: the DOM it dumps gives the same title and body text, and its screenshot
(saved into ARTIFACTS) is not blank. Prints "checked N pages" and exits 0 when all pass.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import html5lib

# Notes html5lib gives on the doctypes and the xml declaration the writers put first.
ALLOWED_ERRORS = {
    "unknown-doctype",
    "expected-doctype-but-got-start-tag",
    "expected-tag-name-but-got-question-mark",
}
SGML_DIR = "/usr/share/xml/w3c-sgml-lib/schema/dtd"
NS = "{http://www.w3.org/1999/xhtml}"


def strip_ns(tag):
    return tag[len(NS):] if isinstance(tag, str) and tag.startswith(NS) else tag


def squeeze(text):
    return re.sub(r"[\s\u00a0]+", "", text)


def body_text(element):
    parts = []

    def walk(e):
        tag = strip_ns(e.tag)
        if tag in ("script", "style", "title", "head"):
            if e.tail:
                parts.append(e.tail)
            return
        if e.text:
            parts.append(e.text)
        for child in e:
            walk(child)
        if e.tail:
            parts.append(e.tail)

    walk(element)
    return "".join(parts)


def check_page(directory, page):
    problems = []
    path = os.path.join(directory, page["file"])
    with open(path, "rb") as f:
        data = f.read()
    parser = html5lib.HTMLParser(strict=False, namespaceHTMLElements=True)
    document = parser.parse(data)
    for position, code, details in parser.errors:
        if code not in ALLOWED_ERRORS:
            problems.append("parse error %s at %s %s" % (code, position, details))
    head = document.find(NS + "head")
    body = document.find(NS + "body")
    title = head.find(NS + "title") if head is not None else None
    if title is None or (title.text or "") != page["title"]:
        problems.append("title %r, expected %r" % (None if title is None else title.text, page["title"]))
    if body is None:
        problems.append("no body")
        return problems
    text = squeeze(body_text(body))
    if text != squeeze(page["text"]):
        problems.append("text %r\n   expected %r" % (text, squeeze(page["text"])))
    anchors = [a for a in body.iter(NS + "a")]
    names = {a.get("name") for a in anchors if a.get("name")}
    targets = [a.get("href") for a in anchors if a.get("href") and not a.get("href").startswith("#")]
    if targets != page["targets"]:
        problems.append("link targets %r, expected %r" % (targets, page["targets"]))
    for a in anchors:
        href = a.get("href") or ""
        if href.startswith("#") and href[1:] not in names:
            problems.append("no anchor for %s" % href)
    alts = [img.get("alt") for img in body.iter(NS + "img") if img.get("alt")]
    if alts != page["alts"]:
        problems.append("alt texts %r, expected %r" % (alts, page["alts"]))
    grids = []
    for table in body.iter(NS + "table"):
        rows = []
        for section in table:
            for tr in (section if strip_ns(section.tag) in ("tbody", "thead", "tfoot") else [section]):
                if strip_ns(tr.tag) != "tr":
                    continue
                rows.append([[int(td.get("colspan", "1")), int(td.get("rowspan", "1"))]
                             for td in tr if strip_ns(td.tag) in ("td", "th")])
        grids.append(rows)
    if grids != page["grids"]:
        problems.append("table grids %r, expected %r" % (grids, page["grids"]))
    if page["xhtml"]:
        # The document type's entities come from the local copy of the W3C DTDs, never the network.
        env = dict(os.environ, XML_CATALOG_FILES=os.path.join(SGML_DIR, "catalog.xml"))
        r = subprocess.run(["xmllint", "--noout", "--loaddtd", "--nonet", path], capture_output=True, text=True,
                           env=env)
        if r.returncode != 0:
            problems.append("xmllint: " + r.stderr.strip())
    if page["sgml"]:
        problems += validate_sgml(data)
    if page.get("browser"):
        problems += check_in_browser(path, page)
    return problems


BROWSER = "chromium-headless-shell"
ARTIFACTS = None


def run_browser(args, profile):
    # Our own local pages only; the sandbox needs user namespaces that CI's root shell may lack.
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="disabled:")
    return subprocess.run([BROWSER, "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile] + args,
                          capture_output=True, timeout=180, env=env)


def check_in_browser(path, page):
    problems = []
    url = "file://" + os.path.abspath(path)
    with tempfile.TemporaryDirectory() as profile:
        r = run_browser(["--dump-dom", url], profile)
        if r.returncode != 0:
            return ["browser exit code %d: %s" % (r.returncode, r.stderr.decode("utf-8", "replace")[-500:])]
        dom = html5lib.HTMLParser(namespaceHTMLElements=True).parse(r.stdout.decode("utf-8"))
        title = dom.find(NS + "head/" + NS + "title")
        if title is None or (title.text or "") != page["title"]:
            problems.append("browser title %r, expected %r" % (None if title is None else title.text, page["title"]))
        body = dom.find(NS + "body")
        text = squeeze(body_text(body)) if body is not None else ""
        if text != squeeze(page["text"]):
            problems.append("browser text %r\n   expected %r" % (text, squeeze(page["text"])))
        if ARTIFACTS:
            os.makedirs(ARTIFACTS, exist_ok=True)
            shot = os.path.join(ARTIFACTS, os.path.splitext(page["file"])[0] + ".png")
            if os.path.exists(shot):
                os.unlink(shot)
            run_browser(["--screenshot=" + shot, "--window-size=800,600", url], profile)
            problems += check_screenshot(shot)
    return problems


def check_screenshot(shot):
    if not os.path.exists(shot):
        return ["no screenshot " + shot]
    from PIL import Image
    with Image.open(shot) as image:
        colours = image.convert("L").getcolors(maxcolors=1 << 16)
    if colours is not None and len(colours) < 3:
        return ["screenshot %s is blank" % shot]
    return []


def validate_sgml(data):
    """onsgmls with the HTML 4.01 catalog, after decoding the page in the charset its meta line names."""
    m = re.search(rb'charset=([A-Za-z0-9_-]+)', data)
    text = data.decode(m.group(1).decode("ascii") if m else "utf-8")
    with tempfile.NamedTemporaryFile("wb", suffix=".html", delete=False) as f:
        f.write(text.encode("utf-8"))
        name = f.name
    try:
        env = dict(os.environ, SP_CHARSET_FIXED="YES", SP_ENCODING="utf-8",
                   SGML_CATALOG_FILES=os.path.join(SGML_DIR, "sgml.soc"))
        r = subprocess.run(["onsgmls", "-s", "-E50", os.path.join(SGML_DIR, "sgml.dcl"), name],
                           capture_output=True, text=True, env=env)
    finally:
        os.unlink(name)
    if r.returncode != 0 or r.stderr.strip():
        return ["onsgmls: " + r.stderr.strip()]
    return []


def main():
    global ARTIFACTS
    directory = sys.argv[1]
    ARTIFACTS = sys.argv[2] if len(sys.argv) > 2 else None
    with open(os.path.join(directory, "pages.json"), encoding="utf-8") as f:
        pages = json.load(f)
    failed = 0
    for page in pages:
        problems = check_page(directory, page)
        if problems:
            failed += 1
            print("%s:" % page["file"])
            for p in problems:
                print("  " + p)
    print("checked %d pages, %d failed" % (len(pages), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
