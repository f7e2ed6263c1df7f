// Characters of the symbol fonts (Symbol, Wingdings) as Unicode. Such a font draws pictures of its own
// for the codes 0x20..0xFF; where the font itself is missing, text in it is measured, drawn, printed and
// copied as the Unicode characters those pictures stand for (Symbol's 0xB7 is a bullet "•", its "a" an
// alpha).
//
// A document holds a symbol font's code in one of three forms: the private-use character U+F000 + code
// (RTF's Unicode form), the character U+0000..U+00FF equal to the code (list markers read from RTF), or
// the character that the system's 8-bit code page gives the code's byte (8-bit text).
#pragma once

#include <cstdint>

#include "platform/core/String.h"

namespace brimlow {

enum class TRVSymbolFont : uint8_t { None, Symbol, Wingdings };

// The symbol font a font name names (ignoring case); None for any other font.
TRVSymbolFont RVSymbolFontOf(StringView fontName);
// The font code of a character of text in a symbol font (see above); -1 when it has none.
int RVSymbolFontCode(char16_t ch);
// The Unicode character that code (0..255) stands for in font; codes without a picture of their own
// (controls, Symbol's 0x7F..0x9F) give the code itself.
char16_t RVSymbolCodeToUnicode(TRVSymbolFont font, unsigned code);
// The Wingdings table of list markers: the marks they use, any other code a bullet (U+2022).
char16_t RVWingdingsToUnicode(unsigned code);
// Text in font as Unicode, one UTF-16 unit for each (so positions stay); text in another font as it is.
String RVSymbolTextToUnicode(TRVSymbolFont font, StringView text);

} // namespace brimlow
