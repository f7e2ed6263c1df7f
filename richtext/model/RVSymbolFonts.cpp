/*
 * Translates text set in a symbol font into ordinary Unicode characters. A font name is first
 * reduced to one of the known fonts; each character is then brought back to its 8-bit font code,
 * and the code is looked up in the table for Symbol or in the switch for Wingdings. Characters
 * without a code, and codes without an entry in the Symbol table, pass through unchanged.
 */
#include "richtext/model/RVSymbolFonts.h"

#include <array>

#include "platform/core/CodePage.h"

namespace brimlow {

namespace {

// Symbol font codes 0x20..0xFF. 0 marks a code without a picture of its own (kept as it is).
constexpr std::array<char16_t, 0xE0> kSymbol = {
    // 0x20
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212,
    0x002E, 0x002F,
    // 0x30
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D,
    0x003E, 0x003F,
    // 0x40: capital Greek
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C,
    0x039D, 0x039F,
    // 0x50
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D,
    0x22A5, 0x005F,
    // 0x60: small Greek
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03D5, 0x03B3, 0x03B7, 0x03B9, 0x03C6, 0x03BA, 0x03BB, 0x03BC,
    0x03BD, 0x03BF,
    // 0x70
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D,
    0x223C, 0,
    // 0x80, 0x90: nothing
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191,
    0x2192, 0x2193,
    // 0xB0
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0,
    0x23AF, 0x21B5,
    // 0xC0
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286,
    0x2208, 0x2209,
    // 0xD0
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1,
    0x21D2, 0x21D3,
    // 0xE0
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8,
    0x23A9, 0x23AA,
    // 0xF0
    0x20AC, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC,
    0x23AD, 0};

} // namespace

// Several codes share a mark, for example 109 and 161 both give 9675, so the result cannot be
// turned back into a code.
char16_t RVWingdingsToUnicode(unsigned c) {
    switch (c) {
    case 40: return 9742;
    case 69: return 9756;
    case 70: return 9758;
    case 74: return 9786;
    case 82: return 9788;
    case 92: return 2384;
    case 107: return 38;
    case 108: return 9679;
    case 109: case 161: case 162: case 163: case 166: return 9675;
    case 110: return 9632;
    case 111: case 112: case 113: case 114: case 120: case 121: case 122: case 127: case 168: case 253: case 254:
    case 255: return 9633;
    case 115: case 116: case 119: return 9830;
    case 117: case 118: return 9670;
    case 158: return 183;
    case 160: case 167: return 9642;
    case 164: case 165: return 9678;
    case 213: case 215: case 219: case 223: case 231: case 239: return 9668;
    case 214: case 216: case 220: case 224: case 232: case 240: return 9658;
    case 217: case 221: case 225: case 233: case 241: return 9650;
    case 218: case 222: case 226: case 234: case 242: return 9660;
    case 249: case 250: return 9643;
    default: break;
    }
    // This run and the next both start at the digit 0: 128 - 80 and 139 - 91 are each 48.
    if (c >= 128 && c <= 138) return static_cast<char16_t>(c - 80);
    if (c >= 139 && c <= 149) return static_cast<char16_t>(c - 91);
    if (c >= 183 && c <= 194) return 9678;
    if (c >= 169 && c <= 182) return 9733;
    return 8226;
}

TRVSymbolFont RVSymbolFontOf(StringView fontName) {
    if (AsciiSameText(fontName, StringView(u"Symbol"))) return TRVSymbolFont::Symbol;
    if (AsciiSameText(fontName, StringView(u"Wingdings"))) return TRVSymbolFont::Wingdings;
    return TRVSymbolFont::None;
}

int RVSymbolFontCode(char16_t ch) {
    if (ch >= 0xF000 && ch <= 0xF0FF) return ch - 0xF000;
    // Tested before the code page, so a character up to U+00FF is its own code whatever the
    // system's code page is.
    if (ch <= 0xFF) return ch;
    // A missing table or an entry above 0xFF means there is no code. Under code page 1251, U+0430
    // has the byte 0xE0, which Symbol shows as U+25CA.
    if (const uint16_t* table = SingleByteEncodeTable(GetACP()); table && table[ch] <= 0xFF) return table[ch];
    return -1;
}

char16_t RVSymbolCodeToUnicode(TRVSymbolFont font, unsigned code) {
    // Guards the table index: kSymbol has 0xE0 entries, for 0x20 to 0xFF, and a smaller code would
    // wrap round in the unsigned subtraction.
    if (code < 0x20 || code > 0xFF) return static_cast<char16_t>(code);
    switch (font) {
    case TRVSymbolFont::Symbol: {
        const char16_t u = kSymbol[code - 0x20];
        return u ? u : static_cast<char16_t>(code);
    }
    // The space is handled here because the Wingdings switch has no case for 32 and would return a
    // bullet.
    case TRVSymbolFont::Wingdings: return code == 0x20 ? u' ' : RVWingdingsToUnicode(code);
    case TRVSymbolFont::None: break;
    }
    return static_cast<char16_t>(code);
}

String RVSymbolTextToUnicode(TRVSymbolFont font, StringView text) {
    String out(text);
    if (font == TRVSymbolFont::None) return out;
    // Replaces in place: U+F0B7 gives code 0xB7, entry 0x97 of the table, U+2022. Control
    // characters and those with code -1 stay. Convert a text only once: Symbol's 0xD2 becomes
    // U+00AE, and a second pass would make that U+2192.
    for (char16_t& ch : out)
        if (const int code = RVSymbolFontCode(ch); code >= 0x20) ch = RVSymbolCodeToUnicode(font, static_cast<unsigned>(code));
    return out;
}

} // namespace brimlow
