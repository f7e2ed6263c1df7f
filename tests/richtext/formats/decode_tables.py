#!/usr/bin/python3
# An independent reader of the tables in RVF documents, written from the record frame, the text records,
# the table record and the component stream as the format describes them (struct only).
#
#   decode_tables.py check DIR    for every DIR/NAME.rvf with a DIR/NAME.json beside it: decodes the
#                                 tables of the RVF and compares them with the JSON; prints each
#                                 difference and exits 1 when there was one
#   decode_tables.py dump FILE    prints the tables of FILE as JSON
#
# A document decodes to the list of its items: text items as strings, tables as objects
#   {"rows", "cols", "props", "rowvalign", "rowbreaks", "cells": [{"row", "col", "colspan", "rowspan",
#    "props", "items"}]}
# with every table and cell property given (the defaults filled in) and colours, enumerations and sets
# as numbers.
import json
import os
import struct
import sys

# --- the record frame ----------------------------------------------------------------------------------


class Stream:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def at_end(self):
        return self.pos >= len(self.data)

    def text_line(self):
        end = self.data.find(b"\r\n", self.pos)
        if end < 0:
            raise ValueError("a line without its end")
        line = self.data[self.pos:end]
        self.pos = end + 2
        return line

    def block(self):
        (n,) = struct.unpack_from("<i", self.data, self.pos)
        if n < 0 or self.pos + 4 + n > len(self.data):
            raise ValueError("a data block past the end")
        b = self.data[self.pos + 4:self.pos + 4 + n]
        self.pos += 4 + n
        return b

    def unicode_line(self):
        # Raw UTF-16LE up to the character U+2029 (bytes 29 20).
        p = self.pos
        while True:
            if p + 1 >= len(self.data):
                raise ValueError("unterminated Unicode line")
            if self.data[p] == 0x29 and self.data[p + 1] == 0x20:
                break
            p += 2
        line = self.data[self.pos:p]
        self.pos = p + 2
        return line


def decode_rvf(data):
    """The items of an RVF stream: text items as strings, tables as dicts."""
    s = Stream(data)
    items = []
    while not s.at_end():
        fields = s.text_line().split(b" ")
        kind = int(fields[0])
        if kind == -8:  # version: no data lines
            continue
        count, options, read_mode = int(fields[1]), int(fields[3]), int(fields[4])
        lines = []
        for i in range(count):
            if read_mode == 2 and i == count - 1:
                lines.append(s.block())
            elif kind >= 0 and options & 8 and read_mode != 3:
                lines.append(s.unicode_line())
            else:
                lines.append(s.text_line())
        if kind >= 0:
            for line in lines:
                if options & 8:
                    raw = bytes.fromhex(line.decode("ascii")) if read_mode == 3 else line
                    items.append(raw.decode("utf-16-le"))
                else:
                    items.append(line.decode("cp1251"))
        elif kind == -60:
            items.append(decode_table_record(lines, read_mode, fields))
    return items


def decode_rvf_string(b):
    return b.replace(b"\x01", b"\r").replace(b"\x02", b"\n").decode("utf-8")


def decode_table_record(lines, read_mode, header):
    if len(lines) < 3 or lines[-2] != b"1":
        raise ValueError("a table record without its lines")
    stream = lines[-1] if read_mode == 2 else bytes.fromhex(lines[-1].decode("ascii"))
    table = decode_table_stream(stream)
    extras = {}
    for line in lines[1:-2]:
        name, _, value = line.partition(b"=")
        extras[name.decode("ascii")] = value
    table["props"]["Hint"] = decode_rvf_string(extras["hint"]) if "hint" in extras else ""
    table["props"]["BackgroundImageFileName"] = decode_rvf_string(extras["filename"]) if "filename" in extras else ""
    table["props"]["DeleteProtect"] = extras.get("unremovable") == b"1"
    table["props"]["ParaNo"] = int(header[2])
    return table


# --- the component stream ------------------------------------------------------------------------------

COLOURS = {
    "clBlack": 0x000000, "clMaroon": 0x000080, "clGreen": 0x008000, "clOlive": 0x008080, "clNavy": 0x800000,
    "clPurple": 0x800080, "clTeal": 0x808000, "clGray": 0x808080, "clSilver": 0xC0C0C0, "clRed": 0x0000FF,
    "clLime": 0x00FF00, "clYellow": 0x00FFFF, "clBlue": 0xFF0000, "clFuchsia": 0xFF00FF, "clAqua": 0xFFFF00,
    "clWhite": 0xFFFFFF, "clMoneyGreen": 0xC0DCC0, "clSkyBlue": 0xF0CAA6, "clCream": 0xF0FBFF,
    "clMedGray": 0xA4A0A0, "clNone": 0x1FFFFFFF, "clDefault": 0x20000000,
}
for i, name in enumerate(["clScrollBar", "clBackground", "clActiveCaption", "clInactiveCaption", "clMenu",
                          "clWindow", "clWindowFrame", "clMenuText", "clWindowText", "clCaptionText",
                          "clActiveBorder", "clInactiveBorder", "clAppWorkSpace", "clHighlight",
                          "clHighlightText", "clBtnFace", "clBtnShadow", "clGrayText", "clBtnText",
                          "clInactiveCaptionText", "clBtnHighlight", "cl3DDkShadow", "cl3DLight", "clInfoText",
                          "clInfoBk", None, "clHotLight", "clGradientActiveCaption",
                          "clGradientInactiveCaption", "clMenuHighlight", "clMenuBar"]):
    if name:
        COLOURS[name] = -0x1000000 + i  # 0xFF000000 + i as a signed 32-bit number

ENUMS = {
    "Options": ["rvtoEditing", "rvtoRowSizing", "rvtoColSizing", "rvtoRowSelect", "rvtoColSelect",
                "rvtoNoCellSelect", "rvtoRTFSaveCellPixelBestWidth", "rvtoRTFAllowAutofit", "rvtoHideGridLines",
                "rvtoOverlappingCorners", "rvtoCellBelowBorders", "rvtoIgnoreContentWidth",
                "rvtoIgnoreContentHeight"],
    "PrintOptions": ["rvtoHalftoneBorders", "rvtoRowsSplit", "rvtoWhiteBackground"],
    "BorderStyle": ["rvtbRaised", "rvtbLowered", "rvtbColor", "rvtbRaisedColor", "rvtbLoweredColor"],
    "CellBorderStyle": ["rvtbRaised", "rvtbLowered", "rvtbColor", "rvtbRaisedColor", "rvtbLoweredColor"],
    "BackgroundStyle": ["rvbsColor", "rvbsStretched", "rvbsTiled", "rvbsCentered"],
    "VAlign": ["rvcTop", "rvcMiddle", "rvcBottom", "rvcVDefault"],
}
WINDOW, WINDOW_TEXT, BTN_HIGHLIGHT = COLOURS["clWindow"], COLOURS["clWindowText"], COLOURS["clBtnHighlight"]
TABLE_DEFAULTS = {
    "Options": 31, "PrintOptions": 3, "BestWidth": 0, "Color": WINDOW, "BackgroundStyle": 0,
    "HeadingRowCount": 0, "TextRowSeparator": "\r\n", "TextColSeparator": "\r\n", "BorderWidth": 0,
    "BorderColor": WINDOW_TEXT, "BorderLightColor": BTN_HIGHLIGHT, "BorderStyle": 0, "BorderVSpacing": 2,
    "BorderHSpacing": 2, "VisibleBorders.Left": True, "VisibleBorders.Top": True, "VisibleBorders.Right": True,
    "VisibleBorders.Bottom": True, "CellBorderWidth": 0, "CellBorderColor": WINDOW_TEXT,
    "CellBorderLightColor": BTN_HIGHLIGHT, "CellHPadding": 1, "CellVPadding": 1, "CellBorderStyle": 1,
    "VRuleWidth": 0, "VRuleColor": WINDOW_TEXT, "HRuleWidth": 0, "HRuleColor": WINDOW_TEXT, "CellVSpacing": 2,
    "CellHSpacing": 2, "VOutermostRule": False, "HOutermostRule": False, "BackgroundImg": None,
}
CELL_DEFAULTS = {
    "Color": 0x1FFFFFFF, "BorderColor": 0x1FFFFFFF, "BorderLightColor": 0x1FFFFFFF, "BestWidth": 0,
    "BestHeight": 0, "VisibleBorders.Left": True, "VisibleBorders.Top": True, "VisibleBorders.Right": True,
    "VisibleBorders.Bottom": True, "VAlign": 3, "BackgroundStyle": 0, "BackgroundImageFileName": "", "Hint": "",
    "BackgroundImg": None,
}


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def byte(self):
        b = self.data[self.pos]
        self.pos += 1
        return b

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("past the end of the stream")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def short_string(self):
        return self.take(self.byte()).decode("utf-8")

    def unpack(self, fmt):
        (v,) = struct.unpack_from(fmt, self.take(struct.calcsize(fmt)))
        return v

    def value(self):
        t = self.byte()
        if t == 0:
            return None
        if t == 1:
            items = []
            while self.data[self.pos] != 0:
                items.append(self.value())
            self.pos += 1
            return items
        if t == 2:
            return self.unpack("<b")
        if t == 3:
            return self.unpack("<h")
        if t == 4:
            return self.unpack("<i")
        if t == 5:
            self.take(10)
            return ("extended",)
        if t == 6:
            return self.take(self.byte()).decode("cp1251")
        if t == 7:
            return ("ident", self.short_string())
        if t == 8:
            return False
        if t == 9:
            return True
        if t == 10:
            return ("binary", self.take(self.unpack("<i")))
        if t == 11:
            names = []
            while True:
                name = self.short_string()
                if not name:
                    return ("set", names)
                names.append(name)
        if t == 12:
            return self.take(self.unpack("<i")).decode("cp1251")
        if t == 18:
            return self.take(2 * self.unpack("<i")).decode("utf-16-le")
        if t == 19:
            return self.unpack("<q")
        if t == 20:
            return self.take(self.unpack("<i")).decode("utf-8")
        raise ValueError("value type %d" % t)


def normalise(name, value):
    """A property value as a number, Boolean or string."""
    if isinstance(value, tuple):
        if value[0] == "ident":
            if value[1] in COLOURS:
                return COLOURS[value[1]]
            return ENUMS[name].index(value[1])
        if value[0] == "set":
            return sum(1 << ENUMS[name].index(n) for n in value[1])
    return value


def background_image(data):
    (n,) = struct.unpack_from("<i", data, 0)
    class_name = data[4:4 + n].decode("ascii")
    (size,) = struct.unpack_from("<i", data, 4 + n)
    picture = data[8 + n:8 + n + size]
    if len(picture) != size:
        raise ValueError("a background picture past the end")
    return [class_name, picture.hex()]


def read_properties(r, prefix, defaults, on_special):
    """Property records up to byte 0: those named prefix + name fill a copy of defaults; others go to
    on_special(name)."""
    props = dict(defaults)
    while r.data[r.pos] != 0:
        full = r.short_string()
        if full.startswith(prefix):
            name = full[len(prefix):]
            value = r.value()
            if name == "BackgroundImg":
                props[name] = background_image(value[1])
            elif name == "Data":
                props["items"] = decode_nested(value[1])
            elif name == "CellPadding":
                props["CellHPadding"] = props["CellVPadding"] = value
            else:
                if name not in defaults:
                    raise ValueError("unknown property " + full)
                props[name] = normalise(name, value)
        else:
            on_special(full)
    r.pos += 1
    return props


def decode_nested(data):
    (n,) = struct.unpack_from("<i", data, 0)
    if n != len(data) - 4:
        raise ValueError("a nested document of the wrong size")
    return decode_rvf(data[4:])


def decode_table_stream(data):
    r = Reader(data)
    if r.take(4) != b"TPF0":
        raise ValueError("no signature")
    if r.short_string() != "TRVTableSW" or r.short_string() != "":
        raise ValueError("not a table stream")
    table = {"rowvalign": None, "rowbreaks": None}

    def special(name):
        if name == "C":
            read_cells(r, table)
        elif name == "RowVAlign":
            table["rowvalign"] = r.value()
        elif name == "RowPageBreakBefore":
            table["rowbreaks"] = r.value()
        else:
            raise ValueError("unknown property " + name)

    table["props"] = read_properties(r, "T.", TABLE_DEFAULTS, special)
    if r.byte() != 0 or r.pos != len(data):
        raise ValueError("bytes after the table")
    rows = table["rows"]
    table["rowvalign"] = table["rowvalign"] or [0] * rows
    table["rowbreaks"] = table["rowbreaks"] or [False] * rows
    return table


def read_cells(r, table):
    rows = r.value()
    table["rows"], table["cols"], table["cells"] = rows, 0, []
    if rows == 0:
        return
    cols = r.value()
    table["cols"] = cols
    if r.byte() != 1:
        raise ValueError("no list start")
    covered = [[False] * cols for _ in range(rows)]
    for row in range(rows):
        for col in range(cols):
            if covered[row][col]:
                continue
            colspan, rowspan = r.value(), r.value()
            for rr in range(row, row + rowspan):
                for cc in range(col, col + colspan):
                    covered[rr][cc] = True
            if r.short_string() != "TD" or r.short_string() != "":
                raise ValueError("not a cell wrapper")
            props = read_properties(r, "C.", CELL_DEFAULTS, lambda name: (_ for _ in ()).throw(ValueError(name)))
            if r.byte() != 0:
                raise ValueError("a cell wrapper with children")
            items = props.pop("items", [""])
            table["cells"].append({"row": row, "col": col, "colspan": colspan, "rowspan": rowspan,
                                   "props": props, "items": items})
    if r.byte() != 0:
        raise ValueError("no list end")


# --- the command line --------------------------------------------------------------------------------------


def differences(a, b, path="$"):
    if isinstance(a, dict) and isinstance(b, dict):
        out = []
        for k in sorted(set(a) | set(b)):
            if k not in a or k not in b:
                out.append("%s.%s: only in %s" % (path, k, "decoded" if k in a else "expected"))
            else:
                out += differences(a[k], b[k], "%s.%s" % (path, k))
        return out
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            return ["%s: %d entries decoded, %d expected" % (path, len(a), len(b))]
        out = []
        for i, (x, y) in enumerate(zip(a, b)):
            out += differences(x, y, "%s[%d]" % (path, i))
        return out
    return [] if a == b else ["%s: decoded %r, expected %r" % (path, a, b)]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "dump":
        with open(sys.argv[2], "rb") as f:
            print(json.dumps(decode_rvf(f.read()), indent=1, ensure_ascii=False))
        return 0
    if len(sys.argv) != 3 or sys.argv[1] != "check":
        print(__doc__)
        return 2
    failed = checked = 0
    folder = sys.argv[2]
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".rvf"):
            continue
        base = os.path.join(folder, name[:-4])
        with open(base + ".rvf", "rb") as f:
            data = f.read()
        with open(base + ".json", encoding="utf-8") as f:
            expected = json.load(f)
        try:
            decoded = decode_rvf(data)
            diffs = differences(decoded, expected)
        except Exception as e:  # a stream the decoder cannot read is a difference too
            diffs = ["cannot decode: %r" % (e,)]
        checked += 1
        if diffs:
            failed += 1
            print(name + ":\n  " + "\n  ".join(diffs[:20]))
    print("%d documents checked, %d differ" % (checked, failed))
    return 1 if failed or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
