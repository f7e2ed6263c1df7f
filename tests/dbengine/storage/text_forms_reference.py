#!/usr/bin/python3
"""An independent reference for the text forms and CRC-16: reads lines of hex ("-" for no bytes) from
the file named by argv[1] and prints, per line, space-separated:
  upper-case hex, lower-case hex, Base64, UU, XX, CRC-16 from 0, CRC-16 from 0x1234
UU and XX write lines of at most 45 bytes one after another without line breaks (UU with "`" for zero
bits); XX is the UU text translated through the XX alphabet. The CRC-16 is crcmod's "crc-16", the ARC definition
(polynomial 0x18005 reflected, no final xor).
"""
import base64
import binascii
import sys

import crcmod
import crcmod.predefined

UU_DIGITS = "`" + "".join(chr(c) for c in range(33, 96))
XX_DIGITS = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
TO_XX = str.maketrans(UU_DIGITS, XX_DIGITS)

crc16_arc = crcmod.predefined.mkPredefinedCrcFun("crc-16")  # the ARC CRC-16
crc16_from_1234 = crcmod.mkCrcFun(0x18005, initCrc=0x1234, rev=True, xorOut=0)


def uu(data):
    lines = []
    for i in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[i:i + 45], backtick=True).decode("ascii").rstrip("\n"))
    return "".join(lines)


def dash(text):
    return text if text else "-"


def main():
    with open(sys.argv[1]) as f:
        for line in f:
            line = line.strip()
            data = b"" if line == "-" else bytes.fromhex(line)
            u = uu(data)
            print(dash(data.hex().upper()), dash(data.hex()), dash(base64.b64encode(data).decode("ascii")),
                  dash(u), dash(u.translate(TO_XX)), crc16_arc(data), crc16_from_1234(data))


if __name__ == "__main__":
    main()
