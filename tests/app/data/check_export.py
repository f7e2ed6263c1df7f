#!/usr/bin/python3
"""Checks an exported recipe against the older-format generator's manifest, independently of the program.

  check_export.py MANIFEST ID FILE.html FILE.rtf FILE.txt [OFFICE.txt]

The composed text is built here from the manifest: the name, the description's paragraphs and, for a
recipe, each non-empty part under its header ("Состав", "Приготовление", "Примечание"). Each exported file
must hold these texts in this order: the HTML as parsed by html5lib (else html.parser), the RTF through a
small reader of its text (\\'xx in code page 1251, \\uN, destinations skipped), the text file in code page
1251. The HTML's pictures must be files beside it whose names start with its base name, in the manifest's
order: a JPEG equal by SHA-256, another picture a JPEG of its pixels (python3-pil, mean error <= 8). A web
link must be there with its target; a "recipe:" link, which nothing outside the program can follow, must
be plain text in the HTML and the RTF (a link to the exported item itself may lead to "#" in the HTML).
OFFICE.txt, when given, is LibreOffice's UTF-8 text of the RTF file: it must hold the texts in order too.
Prints "ok" or the faults.
"""
import hashlib
import json
import os
import re
import sys

HEADERS = ["Состав", "Приготовление", "Примечание"]


def composed(row):
    texts = [row["Name"]]
    parts = row["parts"]
    groups = [(None, parts[0])] + ([(HEADERS[k - 1], parts[k]) for k in (1, 2, 3)] if row["ItemType"] == 1 else [])
    pictures, links = [], []
    for header, part in groups:
        if not part:
            continue
        if header:
            texts.append(header)
        for para in part["paragraphs"]:
            text = "".join(r.get("text", "") for r in para)
            if text.strip():
                texts.append(text.strip())
            pictures += [r for r in para if "picture" in r]
            links += [(r["text"], r["tag"]) for r in para if "tag" in r]
    return texts, pictures, links


def picture_close(written, original):
    """Same size, and a mean error per channel of at most 8, when written is a JPEG of original's pixels."""
    import io
    from PIL import Image
    if not written.startswith(b"\xff\xd8") or original.startswith(b"\xff\xd8"):
        return False
    a, b = Image.open(io.BytesIO(written)).convert("RGB"), Image.open(io.BytesIO(original)).convert("RGB")
    if a.size != b.size:
        return False
    diffs = [abs(x - y) for p, q in zip(a.getdata(), b.getdata()) for x, y in zip(p, q)]
    error = sum(diffs) / len(diffs)
    if error > 8:
        sys.stderr.write("mean error %.2f\n" % error)
    return error <= 8


def in_order(texts, haystack):
    norm = lambda s: re.sub(r"\s+", " ", s).strip()
    haystack, at, faults = norm(haystack), 0, []
    for t in texts:
        i = haystack.find(norm(t), at)
        if i < 0:
            faults.append("missing or out of order: %r" % t)
        else:
            at = i + len(norm(t))
    return faults


def html_parts(path):
    data = open(path, "rb").read()
    texts, images, anchors = [], [], []
    try:
        import html5lib
        doc = html5lib.parse(data, namespaceHTMLElements=False)
        body = doc.find("body")
        for el in body.iter():
            if el.tag == "img":
                images.append(el.get("src"))
            if el.tag == "a" and el.get("href"):
                anchors.append((el.get("href"), "".join(el.itertext())))
        text = " ".join(body.itertext())
    except ImportError:
        from html.parser import HTMLParser

        class P(HTMLParser):
            def handle_starttag(self, tag, attrs):
                a = dict(attrs)
                if tag == "img":
                    images.append(a.get("src"))
                if tag == "a" and a.get("href"):
                    anchors.append((a["href"], ""))

            def handle_data(self, d):
                texts.append(d)

        m = re.search(rb'charset=([\w-]+)', data)
        P().feed(data.decode(m.group(1).decode() if m else "utf-8", "replace"))
        text = " ".join(texts)
    return text, images, anchors


def rtf_text(data):
    out, stack, skip, i = [], [], False, 0
    s = data.decode("latin-1")
    uc, pending_skip = 1, 0
    while i < len(s):
        c = s[i]
        if c == "{":
            stack.append((skip, uc))
            if s.startswith("{\\*", i) or re.match(r"\{\\(fonttbl|colortbl|stylesheet|pict|info|listtable|listoverridetable)\b", s[i:]):
                skip = True
            i += 1
        elif c == "}":
            skip, uc = stack.pop() if stack else (False, 1)
            i += 1
        elif c == "\\":
            m = re.match(r"\\([a-z]+)(-?\d+)? ?|\\'([0-9a-fA-F]{2})|\\(.)", s[i:])
            word, num, hexa, sym = m.groups()
            i += m.end()
            if hexa and not skip:
                if pending_skip:
                    pending_skip -= 1
                else:
                    out.append(bytes([int(hexa, 16)]).decode("cp1251"))
            elif word == "u" and not skip:
                out.append(chr(int(num) % 65536))
                pending_skip = uc
            elif word == "uc":
                uc = int(num)
            elif word in ("par", "line", "tab") and not skip:
                out.append("\n")
            elif sym and sym in "\\{}" and not skip:
                out.append(sym)
        else:
            if not skip and c not in "\r\n":
                if pending_skip:
                    pending_skip -= 1
                else:
                    out.append(c)
            i += 1
    return "".join(out)


def main(manifest, item_id, html, rtf, txt, office_txt=None):
    rows = {r["ID"]: r for r in json.load(open(manifest, encoding="utf-8"))["rows"]}
    texts, pictures, links = composed(rows[int(item_id)])
    faults = []
    text, images, anchors = html_parts(html)
    faults += ["html: " + f for f in in_order(texts, text)]
    folder, base = os.path.dirname(html), os.path.splitext(os.path.basename(html))[0]
    if len(images) != len(pictures):
        faults.append("html: %d pictures, expected %d" % (len(images), len(pictures)))
    for src, want in zip(images, pictures):
        path = os.path.join(folder, src)
        if not os.path.basename(src).startswith(base) or os.path.dirname(src):
            faults.append("html: picture %s not named after %s" % (src, base))
        elif not os.path.exists(path):
            faults.append("html: picture %s missing" % src)
        elif hashlib.sha256(open(path, "rb").read()).hexdigest() != want["picture"]:
            # A picture that is no JPEG is written as one: the same pixels, up to the JPEG's error.
            if not picture_close(open(path, "rb").read(), bytes.fromhex(want["bytes"])):
                faults.append("html: picture %s differs" % src)
    for link_text, target in links:
        if target.lower().startswith("recipe:"):
            allowed = {"#"} if target[len("recipe:"):] == str(item_id) else set()
            if any(href.lower().startswith("recipe:") or (href not in allowed and text == link_text)
                   for href, text in anchors):
                faults.append("html: %r is still a link" % link_text)
        elif not any(href == target for href, _ in anchors):
            faults.append("html: no link to %s" % target)
    rtf_bytes = open(rtf, "rb").read()
    if re.search(rb"HYPERLINK\s+\"?recipe:", rtf_bytes, re.I):
        faults.append("rtf: a recipe link is still a field")
    faults += ["rtf: " + f for f in in_order(texts, rtf_text(rtf_bytes))]
    if office_txt:
        office = open(office_txt, "rb").read().decode("utf-8-sig")
        faults += ["rtf (LibreOffice): " + f for f in in_order(texts, office)]
    faults += ["txt: " + f for f in in_order(texts, open(txt, "rb").read().decode("cp1251"))]
    print("\n".join(faults) if faults else "ok")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:7]))
