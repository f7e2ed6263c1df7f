#!/usr/bin/python3
"""Compares the text LibreOffice reads from two RTF files of each pair: an original, and the same
document imported and written again as RTF.

Usage: compare_office_text.py DIR MIN NAME[:MIN]...
For each NAME, DIR holds orig_NAME.fodt and ours_NAME.fodt (LibreOffice's conversions of the two files);
a NAME followed by ":" and a number must reach that agreement instead of MIN.
The text of a document is what compare_with_office.py reads from it: the body's paragraphs, the cells
of its tables and the texts of its notes, in order; list numbers and bullets are numbering, not text.
A character of a symbol font, which LibreOffice keeps as U+F000 plus its code in one file and as the
code itself in another, counts as the code, and twice the same such character as once (LibreOffice
shows a SYMBOL field's character beside its result). A note whose text LibreOffice reads empty from
the original (it does so for notes in table cells whose paragraphs say \intbl) leaves its text out of
both sides: there is nothing to compare it with. The agreement of a pair is difflib's ratio of their word
sequences (2 x words in common, in order, over the words of both). Prints every pair's agreement;
exits 1 when one is below MIN.
"""
import difflib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_with_office import office_outline  # noqa: E402


def texts(value, out):
    """Every string inside a table grid (cells, their contents, nested tables), in order."""
    if isinstance(value, str):
        out.append(value)
    elif isinstance(value, dict):
        texts(value.get('content', value.get('table', [])), out)
    elif isinstance(value, list):
        for item in value:
            texts(item, out)


def symbol_codes(text):
    out = []
    for c in text:
        symbol = 0xF020 <= ord(c) <= 0xF0FF
        if symbol:
            c = chr(ord(c) - 0xF000)
        if not (symbol and out and out[-1] == c):
            out.append(c)
    return ''.join(out)


def outline_words(outline, note_texts):
    parts = list(outline.paragraphs)
    texts(outline.tables, parts)
    parts.extend(note_texts)
    return symbol_codes(' '.join(parts)).split()


def pair_words(original_path, ours_path):
    original, ours = office_outline(original_path), office_outline(ours_path)
    kept = [k for k, (_, text) in enumerate(original.notes) if text.strip()]
    return (outline_words(original, [original.notes[k][1] for k in kept]),
            outline_words(ours, [ours.notes[k][1] for k in kept if k < len(ours.notes)] +
                          [text for _, text in ours.notes[len(original.notes):]]))


def main():
    folder, least, names = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    failed = 0
    for entry in names:
        name, _, own = entry.partition(':')
        need = float(own) if own else least
        original, ours = pair_words('%s/orig_%s.fodt' % (folder, name), '%s/ours_%s.fodt' % (folder, name))
        if not original and not ours:
            ratio = 1.0
        else:
            ratio = difflib.SequenceMatcher(None, original, ours, autojunk=False).ratio()
        verdict = 'ok' if ratio >= need else 'BELOW %.4f' % need
        print('%-40s %.4f (%d words, %d ours) %s' % (name, ratio, len(original), len(ours), verdict))
        if ratio < need:
            failed += 1
            for line in difflib.unified_diff(original, ours, 'original', 'ours', n=2, lineterm=''):
                print('    ' + line)
    print('%d files compared, %d below what they must reach' % (len(names), failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
