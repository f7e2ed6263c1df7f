# What loading a plain text into a document and saving it again must give, computed on its own: every
# line end (CR LF, LF CR, lone CR, lone LF) and every form feed becomes CR LF; tabs stay tabs, or become
# the given number of spaces. Reads lines "<encoding> <spaces in tab> <hex of the input bytes>" from
# stdin and prints the hex of the expected output bytes, one line each. Encodings: cp1251 (saved as
# cp1251), utf16 (UTF-16 with or without a byte-order mark, little-endian without; saved as UTF-16LE
# without a mark).
import re
import sys

for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    encoding, spaces = parts[0], int(parts[1])
    data = bytes.fromhex(parts[2]) if len(parts) > 2 else b""
    if encoding == "cp1251":
        text = data.decode("cp1251")
    elif data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        text = data.decode("utf-16")
    else:
        text = data.decode("utf-16-le")
    text = re.sub(r"\r\n|\n\r|\r|\n|\f", "\r\n", text)
    if spaces > 0:
        text = text.replace("\t", " " * spaces)
    out = text.encode("cp1251" if encoding == "cp1251" else "utf-16-le")
    print(out.hex().upper())
