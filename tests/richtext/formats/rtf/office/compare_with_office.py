#!/usr/bin/python3
"""Compares documents imported from RTF with what LibreOffice made of the same RTF files.

Usage: compare_with_office.py DIR NAME...
For each NAME, DIR holds NAME.fodt (LibreOffice's conversion) and NAME.json (the import's outline:
paragraphs, links, pictures, tables and notes). Prints every difference; exits 1 when there is one.

What is compared:
  - the texts of the body's paragraphs in order (outside tables and notes; list markers, pictures and
    note marks are not text; tabs are "\t", line breaks "\n"; trailing empty paragraphs dropped);
  - hyperlinks: their text and target, in order;
  - pictures: their number, and for each the pixels (decoded with PIL; Windows and enhanced metafiles
    by the bitmap their records draw, when they draw one); when the outline has "picture_sizes", the
    size each picture is shown at, in pixels at 96 per inch (within one pixel);
  - tables: their grids (rows of cells with column and row spans, nested tables by their own grids,
    cell texts);
  - notes: kind (footnote or endnote) and text, in order (without empty paragraphs at their ends).
"""
import base64
import io
import json
import struct
import sys
import xml.etree.ElementTree as ET

from PIL import Image

NS = {
    'office': 'urn:oasis:names:tc:opendocument:xmlns:office:1.0',
    'text': 'urn:oasis:names:tc:opendocument:xmlns:text:1.0',
    'table': 'urn:oasis:names:tc:opendocument:xmlns:table:1.0',
    'draw': 'urn:oasis:names:tc:opendocument:xmlns:drawing:1.0',
    'xlink': 'http://www.w3.org/1999/xlink',
    'svg': 'urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0',
}

UNITS_PER_INCH = {'in': 1.0, 'cm': 2.54, 'mm': 25.4, 'pt': 72.0, 'pc': 6.0, 'px': 96.0}


def length_in_pixels(text):
    """An ODF length ("1.6665in", "4.233cm") in pixels at 96 per inch; None when it has no unit known."""
    for unit, per_inch in UNITS_PER_INCH.items():
        if text.endswith(unit):
            try:
                return float(text[:-len(unit)]) * 96.0 / per_inch
            except ValueError:
                return None
    return None


def q(prefix, name):
    return '{%s}%s' % (NS[prefix], name)


class Outline:
    def __init__(self):
        self.paragraphs = []
        self.links = []
        self.pictures = []
        self.picture_sizes = []
        self.tables = []
        self.notes = []


def inline_text(elem, out, outline, link_stack):
    """Text of a paragraph's content; collects links, pictures and notes on the way."""
    if elem.text:
        out.append(elem.text)
        for target in link_stack:
            target[1].append(elem.text)
    for child in elem:
        tag = child.tag
        if tag == q('text', 's'):
            n = int(child.get(q('text', 'c'), '1'))
            out.append(' ' * n)
            for target in link_stack:
                target[1].append(' ' * n)
        elif tag == q('text', 'tab'):
            out.append('\t')
        elif tag == q('text', 'line-break'):
            out.append('\n')
        elif tag == q('text', 'a'):
            entry = [child.get(q('xlink', 'href'), ''), []]
            link_stack.append(entry)
            inline_text(child, out, outline, link_stack)
            link_stack.pop()
            outline.links.append((''.join(entry[1]), entry[0]))
        elif tag == q('text', 'note'):
            cls = child.get(q('text', 'note-class'), 'footnote')
            body = child.find(q('text', 'note-body'))
            texts = []
            if body is not None:
                for p in body.iter():
                    if p.tag in (q('text', 'p'), q('text', 'h')):
                        t = []
                        inline_text(p, t, Outline(), [])
                        texts.append(''.join(t))
            outline.notes.append((cls, '\n'.join(texts).strip('\n')))
        elif tag == q('draw', 'frame'):
            # The first image is the picture; others are renderings of it for readers without the format.
            image = child.find(q('draw', 'image'))
            if image is not None:
                outline.picture_sizes.append([length_in_pixels(child.get(q('svg', 'width'), '')),
                                              length_in_pixels(child.get(q('svg', 'height'), ''))])
                data = image.find(q('office', 'binary-data'))
                outline.pictures.append(base64.b64decode(data.text) if data is not None and data.text else b'')
        elif tag in (q('text', 'bookmark'), q('text', 'bookmark-start'), q('text', 'bookmark-end'),
                     q('text', 'soft-page-break')):
            pass
        else:
            inline_text(child, out, outline, link_stack)
        if child.tail:
            out.append(child.tail)
            for target in link_stack:
                target[1].append(child.tail)


def table_grid(table, outline):
    rows = []
    for row in table.iter(q('table', 'table-row')):
        if row_owner(row, table) is not table:
            continue
        cells = []
        for cell in row:
            if cell.tag == q('table', 'table-cell'):
                cols = int(cell.get(q('table', 'number-columns-spanned'), '1'))
                rws = int(cell.get(q('table', 'number-rows-spanned'), '1'))
                cells.append({'cols': cols, 'rows': rws, 'content': block_content(cell, outline)})
            elif cell.tag == q('table', 'covered-table-cell'):
                cells.append(None)
        rows.append(cells)
    return rows


_parents = {}


def row_owner(row, table):
    p = _parents.get(row)
    while p is not None and p.tag != q('table', 'table'):
        p = _parents.get(p)
    return p


def block_content(elem, outline):
    """Paragraph texts and nested tables of a container, in order."""
    content = []
    for child in elem:
        if child.tag in (q('text', 'p'), q('text', 'h')):
            t = []
            inline_text(child, t, outline, [])
            content.append(''.join(t))
        elif child.tag == q('table', 'table'):
            content.append({'table': table_grid(child, outline)})
        elif child.tag in (q('text', 'list'), q('text', 'list-item'), q('text', 'section')):
            content.extend(block_content(child, outline))
    return content


def office_outline(path):
    tree = ET.parse(path)
    for parent in tree.iter():
        for child in parent:
            _parents[child] = parent
    body = tree.getroot().find('office:body/office:text', NS)
    outline = Outline()
    for item in block_content(body, outline):
        if isinstance(item, dict):
            outline.tables.append(item['table'])
        else:
            outline.paragraphs.append(item)
    return outline


def our_outline(path):
    with open(path, encoding='utf-8') as f:
        d = json.load(f)
    outline = Outline()
    outline.paragraphs = d['paragraphs']
    outline.links = [tuple(x) for x in d['links']]
    outline.pictures = [base64.b64decode(p) for p in d['pictures']]
    outline.tables = d.get('tables', [])
    # Empty paragraphs at the ends of note texts are dropped on both sides, as in the office outline.
    outline.notes = [(kind, text.strip('\n')) for kind, text in d.get('notes', [])]
    outline.picture_sizes = d.get('picture_sizes')
    return outline


def strip_trailing_empty(paragraphs):
    paragraphs = list(paragraphs)
    while paragraphs and paragraphs[-1] == '':
        paragraphs.pop()
    return paragraphs


def wmf_bitmap(data):
    """The bitmap a Windows metafile draws with a DIB record (placeable header or not), or None."""
    pos = 22 if data[:4] == b'\xd7\xcd\xc6\x9a' else 0
    if len(data) < pos + 18:
        return None
    pos += struct.unpack_from('<H', data, pos + 2)[0] * 2
    while pos + 6 <= len(data):
        words, function = struct.unpack_from('<IH', data, pos)
        if words < 3:
            return None
        record = data[pos:pos + words * 2]
        offsets = {0x0F43: 28, 0x0D33: 24, 0x0B41: 26, 0x0940: 22}
        if function in offsets and len(record) > offsets[function]:
            return dib_image(record[offsets[function]:])
        if function == 0:
            return None
        pos += words * 2
    return None


def emf_bitmap(data):
    """The bitmap an enhanced metafile draws with a StretchDIBits record, or None."""
    pos = 0
    while pos + 8 <= len(data):
        kind, size = struct.unpack_from('<II', data, pos)
        if size < 8:
            return None
        if kind == 81 and size >= 80:
            off_bmi, cb_bmi, off_bits, cb_bits = struct.unpack_from('<IIII', data, pos + 48)
            info = data[pos + off_bmi:pos + off_bmi + cb_bmi]
            bits = data[pos + off_bits:pos + off_bits + cb_bits]
            return dib_image(info + bits)
        if kind == 14:
            return None
        pos += size
    return None


def dib_image(dib):
    header = struct.unpack_from('<I', dib, 0)[0]
    bpp = struct.unpack_from('<H', dib, 14)[0]
    used = struct.unpack_from('<I', dib, 32)[0] if header >= 40 else 0
    colors = used if used else (1 << bpp if bpp <= 8 else 0)
    offset = 14 + header + colors * 4
    bmp = b'BM' + struct.pack('<IHHI', 14 + len(dib), 0, 0, offset) + dib
    return Image.open(io.BytesIO(bmp))


def pixels(data):
    if data[:4] in (b'\xd7\xcd\xc6\x9a', b'\x01\x00\x09\x00', b'\x02\x00\x09\x00'):
        image = wmf_bitmap(data)
    elif data[:4] == b'\x01\x00\x00\x00' and data[40:44] == b' EMF':
        image = emf_bitmap(data)
    elif data[:2] == b'BM':
        # The pixels are found from the info header: LibreOffice writes a pixel offset of 14 into the
        # file header of bitmaps it read from RTF.
        image = dib_image(data[14:])
    else:
        try:
            image = Image.open(io.BytesIO(data))
        except Exception:
            return None
    if image is None:
        return None
    image = image.convert('RGB')
    return image.size, list(image.getdata())


def compare(name, ours, office, out):
    def report(what, mine, theirs):
        out.append('%s: %s differ\n  ours:   %r\n  office: %r' % (name, what, mine, theirs))

    if strip_trailing_empty(ours.paragraphs) != strip_trailing_empty(office.paragraphs):
        report('paragraphs', ours.paragraphs, office.paragraphs)
    if ours.links != office.links:
        report('links', ours.links, office.links)
    if len(ours.pictures) != len(office.pictures):
        report('picture counts', len(ours.pictures), len(office.pictures))
    else:
        for i, (mine, theirs) in enumerate(zip(ours.pictures, office.pictures)):
            a, b = pixels(mine), pixels(theirs)
            if a is None or b is None:
                out.append('%s: picture %d could not be decoded (ours %s, office %s)' % (name, i, a is not None, b is not None))
            elif a != b:
                report('pixels of picture %d' % i, a[0], b[0])
    if ours.picture_sizes is not None:
        theirs = office.picture_sizes
        if len(theirs) != len(ours.picture_sizes) or any(
                t is None or abs(t - m) > 1 for mine, shown in zip(ours.picture_sizes, theirs) for m, t in zip(mine, shown)):
            report('picture sizes (pixels)', ours.picture_sizes, theirs)
    if ours.tables != office.tables:
        report('tables', ours.tables, office.tables)
    if ours.notes != office.notes:
        report('notes', ours.notes, office.notes)


def main():
    folder, names = sys.argv[1], sys.argv[2:]
    problems = []
    for name in names:
        compare(name, our_outline('%s/%s.json' % (folder, name)), office_outline('%s/%s.fodt' % (folder, name)), problems)
    for p in problems:
        print(p)
    print('%d documents compared, %d differences' % (len(names), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
