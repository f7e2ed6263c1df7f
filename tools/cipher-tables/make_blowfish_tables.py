#!/usr/bin/env python3
"""Writes dbengine/storage/ABSCipherBlowfishTables.cpp: Blowfish's initial P-array and S-boxes, which
are the fractional part of pi in hexadecimal, 32 bits per word (18 + 4 x 256 words). Pi is computed here
with Machin's formula in exact integer arithmetic."""
import sys

WORDS = 18 + 4 * 256
BITS = WORDS * 32 + 64  # guard bits below the last word


def arctan_inverse(x, one):
    total = term = one // x
    x2, n, sign = x * x, 1, -1
    while term:
        term //= x2
        total += sign * (term // (2 * n + 1))
        sign, n = -sign, n + 1
    return total


def pi_fraction_words():
    one = 1 << BITS
    pi = 16 * arctan_inverse(5, one) - 4 * arctan_inverse(239, one)
    fraction = pi - 3 * one
    return [(fraction >> (BITS - 32 * (i + 1))) & 0xFFFFFFFF for i in range(WORDS)]


def table(name, words):
    lines = [f"const uint32_t {name}[{len(words)}] = {{"]
    for i in range(0, len(words), 6):
        lines.append("    " + " ".join(f"0x{w:08X}," for w in words[i:i + 6]))
    lines.append("};")
    return "\n".join(lines)


def main():
    w = pi_fraction_words()
    assert w[0] == 0x243F6A88  # pi = 3.243F6A88...
    out = [
        "// Blowfish's initial P-array and S-boxes: the hexadecimal digits of the fractional part of pi,",
        "// 32 bits per word. Written by tools/cipher-tables/make_blowfish_tables.py.",
        '#include "dbengine/storage/ABSCipherBlowfish.h"',
        "",
        "namespace brimlow {",
        "",
        table("kBlowfishInitialP", w[:18]),
        "",
        table("kBlowfishInitialS", w[18:]),
        "",
        "} // namespace brimlow",
        "",
    ]
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
