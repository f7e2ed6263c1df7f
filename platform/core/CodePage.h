// Code pages: 8-bit text in a numbered code page <-> UTF-16, the system code page settings, lead-byte
// tests for double-byte code pages, and the font charset <-> code page table.
//
// Code pages carry their Windows numbers (1251, 866, 932, 65001, ...). 0, 1 and 2 are pseudo numbers for
// the system ANSI, OEM and Macintosh code pages, which are settings here (defaults 1251, 866, 10007) so
// that stored text converts the same on every machine. Conversion goes through iconv; 1200/1201 (UTF-16
// LE/BE) and 42 (symbol fonts: bytes 0x20..0xFF <-> U+F020..U+F0FF) are handled directly.
//
// Unmappable and broken input, both directions:
// - Decoding: a byte sequence that is invalid, has no Unicode mapping or is cut off at the end becomes one
//   "?" (U+003F). In a double-byte code page a lead byte followed by a byte of the trail range is one
//   character (one "?"); a lead byte followed by anything else, or standing last, is one "?" and decoding
//   resumes at the next byte, so a broken pair never swallows a following line break or ASCII letter.
//   Elsewhere (UTF-8, ...) each byte of a broken sequence gives one "?".
// - Encoding: each character (code point; a surrogate pair is one) the code page lacks becomes the default
//   character, "?" unless given. An unpaired surrogate counts as unmappable. No best-fit substitution.
// Conversions never read outside the given views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/String.h"

namespace brimlow {

// Pseudo and special code page numbers.
inline constexpr int CP_ACP = 0;      // the system ANSI code page setting
inline constexpr int CP_OEMCP = 1;    // the system OEM code page setting
inline constexpr int CP_MACCP = 2;    // the system Macintosh code page setting
inline constexpr int CP_SYMBOL = 42;  // symbol fonts
inline constexpr int CP_UTF16LE = 1200;
inline constexpr int CP_UTF16BE = 1201;
inline constexpr int CP_UTF7 = 65000;
inline constexpr int CP_UTF8 = 65001;

// The system code pages. Thread-safe. Setters raise EConvertError for a code page that is not supported
// (IsCodePageSupported) or is a pseudo number.
class CodePageSettings {
public:
    static int AnsiCodePage();       // default 1251
    static int OemCodePage();        // default 866
    static int MacCodePage();        // default 10007
    static void SetAnsiCodePage(int codePage);
    static void SetOemCodePage(int codePage);
    static void SetMacCodePage(int codePage);
};
inline int GetACP() { return CodePageSettings::AnsiCodePage(); }
inline int GetOEMCP() { return CodePageSettings::OemCodePage(); }
inline int GetMACCP() { return CodePageSettings::MacCodePage(); }

// 0, 1, 2 -> the settings; any other number unchanged.
int ResolveCodePage(int codePage);
// True when text in this code page can be converted (the iconv name opens, or it is handled directly).
bool IsCodePageSupported(int codePage);
// The byte -> character table of a single-byte code page whose bytes decode one by one, exactly as
// MultiByteToString decodes them; nullptr for any other code page. The table lives until the process
// ends.
const char16_t* SingleByteDecodeTable(int codePage);
// The character -> byte table (65,536 entries) of such a code page: kSingleByteUnmapped for a character
// the table does not decide (StringToMultiByte decides it); nullptr for any other code page. Lives until
// the process ends.
inline constexpr uint16_t kSingleByteUnmapped = 0xFFFF;
const uint16_t* SingleByteEncodeTable(int codePage);
// The iconv name used for a code page (after resolving), or nothing when none opens / none is needed.
std::optional<std::string> CodePageIconvName(int codePage);

// 8-bit text -> UTF-16. Nothing when the code page is not supported.
std::optional<String> TryMultiByteToString(int codePage, std::string_view bytes);
// UTF-16 -> 8-bit text. `defaultChar` replaces what the code page lacks; *usedDefaultChar (when given) is
// set to whether that happened. Nothing when the code page is not supported.
std::optional<AnsiString> TryStringToMultiByte(int codePage, StringView text, char defaultChar = '?',
                                               bool* usedDefaultChar = nullptr);
// As above; an unsupported code page converts with the system ANSI code page instead.
String MultiByteToString(int codePage, std::string_view bytes);
AnsiString StringToMultiByte(int codePage, StringView text, char defaultChar = '?',
                             bool* usedDefaultChar = nullptr);
// The same for the system ANSI code page.
String AnsiToString(std::string_view bytes);
AnsiString StringToAnsi(StringView text);

// True when `text` survives the round trip through the code page unchanged (no default character, no
// change of any character). False for an unsupported code page.
bool IsStringConvertibleToCodePage(StringView text, int codePage);

// Double-byte code pages (932, 936, 949, 950, 1361): characters of one or two bytes, the first of two
// being a lead byte.
bool IsDBCSCodePage(int codePage);
bool IsDBCSLeadByteEx(int codePage, uint8_t byte);
// Largest number of bytes of one character (1 for single-byte code pages; 0 when unsupported).
int CodePageMaxCharSize(int codePage);
// True when the system ANSI code page uses more than one byte for some characters.
bool IsSystemCodePageMultiByte();
// Position of the character after the one at `pos` (pos < bytes.size()): pos + 2 for a lead byte that has
// a byte after it in a double-byte code page, the end of a UTF-8 sequence for 65001 (never past the
// end), pos + 1 otherwise.
size_t NextCharPos(int codePage, std::string_view bytes, size_t pos);
// Number of characters in the sense of NextCharPos.
size_t MultiByteCharCount(int codePage, std::string_view bytes);

// Font charsets.
inline constexpr uint8_t ANSI_CHARSET = 0;
inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr uint8_t SYMBOL_CHARSET = 2;
inline constexpr uint8_t MAC_CHARSET = 77;
inline constexpr uint8_t SHIFTJIS_CHARSET = 128;
inline constexpr uint8_t HANGEUL_CHARSET = 129;
inline constexpr uint8_t JOHAB_CHARSET = 130;
inline constexpr uint8_t GB2312_CHARSET = 134;
inline constexpr uint8_t CHINESEBIG5_CHARSET = 136;
inline constexpr uint8_t GREEK_CHARSET = 161;
inline constexpr uint8_t TURKISH_CHARSET = 162;
inline constexpr uint8_t VIETNAMESE_CHARSET = 163;
inline constexpr uint8_t HEBREW_CHARSET = 177;
inline constexpr uint8_t ARABIC_CHARSET = 178;
inline constexpr uint8_t BALTIC_CHARSET = 186;
inline constexpr uint8_t RUSSIAN_CHARSET = 204;
inline constexpr uint8_t THAI_CHARSET = 222;
inline constexpr uint8_t EASTEUROPE_CHARSET = 238;
inline constexpr uint8_t OEM_CHARSET = 255;

// The platform's charset -> code page table. DEFAULT_CHARSET, MAC_CHARSET and OEM_CHARSET give the
// system ANSI, Macintosh and OEM code page settings; SYMBOL_CHARSET gives 42. Nothing for charsets
// outside the table. (The document model's own CharsetToCodePage rules build on this.)
std::optional<int> CodePageOfCharset(uint8_t charset);
// The reverse: the charset of a code page of the table (0 resolves to the ANSI setting first); 1, the
// OEM setting's number -> OEM_CHARSET; 2 and any Macintosh code page (10000..10099) -> MAC_CHARSET.
// Nothing for other code pages.
std::optional<uint8_t> CharsetOfCodePage(int codePage);

} // namespace brimlow
