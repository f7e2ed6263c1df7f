/*
 * Converts, measures, cuts, classifies and searches text held as raw bytes, which are either 8-bit
 * characters or UTF-16LE units. Conversions between the two forms meet in raw UTF-16LE: 8-bit
 * bytes are widened to it first, and a String or UTF-8 result is made from that. Byte strings
 * passed in as UTF-16 have their length checked before they are decoded, because the decoder pairs
 * bytes and would drop a last odd one. The functions share no state, so the only order that
 * matters is inside each one. Replacement rests on two templates that serve both String and byte
 * strings.
 */
#include "richtext/model/RVUni.h"

#include <algorithm>
#include <cstring>

#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FileStream.h"
#include "richtext/model/RVError.h"

namespace brimlow {

namespace {

bool IsUnicode(TRVItemOptions options) { return options.Contains(TRVItemOption::rvioUnicode); }

// UTF-16LE bytes -> units, whatever the host byte order.
String UnitsOf(std::string_view bytes) {
    String s(bytes.size() / 2, u'\0');
    // The casts to uint8_t stop a signed char from sign-extending into the high byte. Bytes 41 04
    // give 0x0441.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return s;
}

// The cap on replacements of the restarting replace: far above any real text, it only stops inputs
// whose replacements would keep creating new occurrences.
size_t ReplaceLimit(size_t length) { return 4 * length + 64; }

// Builds the result in a separate string, so inserted text is never searched. An empty oldText
// returns at once, since it would match everywhere without advancing.
template <typename Str, typename View>
void ReplaceForward(Str& s, View oldText, View newText) {
    if (oldText.empty()) return;
    Str out;
    size_t from = 0;
    for (size_t pos = s.find(oldText.data(), 0, oldText.size()); pos != Str::npos;
         pos = s.find(oldText.data(), from, oldText.size())) {
        out.append(s, from, pos - from);
        out.append(newText.data(), newText.size());
        from = pos + oldText.size();
    }
    // A hit leaves from at 1 or more because oldText is not empty, so 0 means there was no match
    // and s stays untouched.
    if (from == 0) return;
    out.append(s, from, Str::npos);
    s = std::move(out);
}

// Replacements can form new matches, and these are replaced too: with "aa" to "a", "aaaa" becomes
// "aaa", "aa" and then "a".
template <typename Str, typename View>
void ReplaceRestarting(Str& s, View oldText, View newText) {
    if (oldText.empty()) return;
    if (View(newText).find(oldText) != View::npos) {
        ReplaceForward(s, oldText, newText);
        return;
    }
    // Searching from the start after each replacement finds the same occurrence as searching from
    // just before the replaced text: nothing before that can have changed.
    size_t limit = ReplaceLimit(s.size());
    size_t pos = s.find(oldText.data(), 0, oldText.size());
    // When the limit runs out the loop simply stops, leaving the remaining occurrences in s.
    while (pos != Str::npos && limit-- > 0) {
        s.replace(pos, oldText.size(), newText.data(), newText.size());
        // A new match can start at most oldText.size() - 1 before pos. Removing "ab" from "aabb"
        // at 1 leaves "ab", found by searching from 0. The comparison with back keeps the unsigned
        // subtraction from wrapping.
        const size_t back = oldText.size() - 1;
        pos = s.find(oldText.data(), pos > back ? pos - back : 0, oldText.size());
    }
}

} // namespace

// Raw text -------------------------------------------------------------------------------------------------

int RawTextLength(const TRVRawByteString& text, TRVItemOptions options) {
    return static_cast<int>(IsUnicode(options) ? text.size() / 2 : text.size());
}

TRVRawByteString CopyRawText(const TRVRawByteString& text, int index, int count, TRVItemOptions options) {
    // 1 .. length + 1 (the end) are positions of the text; the count is cut to what is there.
    const int length = RawTextLength(text, options);
    // The position just past the end is exempt because CheckListIndex tests a 0-based index of an
    // existing character. The check precedes the count test, so a bad index is refused even when
    // count is 0.
    if (index != length + 1) CheckListIndex(static_cast<long long>(index) - 1, length);
    if (count <= 0) return {};
    const size_t unit = IsUnicode(options) ? 2 : 1;
    // Character positions become byte offsets here: in Unicode form index 2 with count 3 starts at
    // byte 2 and asks for 6 bytes. substr shortens the request at the end of the text.
    const size_t start = (static_cast<size_t>(index) - 1) * unit;
    return text.substr(start, static_cast<size_t>(count) * unit);
}

TRVRawByteString StringToRawUnicode(StringView s) {
    TRVRawByteString r(s.size() * 2, '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        r[2 * i] = static_cast<char>(s[i] & 0xFF);
        r[2 * i + 1] = static_cast<char>(s[i] >> 8);
    }
    return r;
}

void CheckRawUnicodeLength(size_t byteLength) {
    if (byteLength % 2 != 0) RaiseRVError(errRVUnicode);
}

String RawUnicodeToString(std::string_view text) {
    CheckRawUnicodeLength(text.size());
    return UnitsOf(text);
}

String RawTextToString(const TRVRawByteString& text, bool isUnicode, int codePage) {
    if (isUnicode) return RawUnicodeToString(text);
    // AnsiToUnicodeText returns two bytes per unit, so the length check in RawUnicodeToString
    // cannot fail on this path.
    return RawUnicodeToString(AnsiToUnicodeText(codePage, text));
}

TRVRawByteString StringToRawText(StringView s, bool isUnicode, int codePage) {
    TRVRawByteString raw = StringToRawUnicode(s);
    return isUnicode ? raw : UnicodeToAnsiText(codePage, raw);
}

// Meant for 8-bit text only: in UTF-16LE the zero high byte of "A" (41 00) would be overwritten,
// turning it into another character.
void ReplaceNulChars(TRVRawByteString& text) { std::replace(text.begin(), text.end(), '\0', '?'); }

// 8-bit text <-> UTF-16 ------------------------------------------------------------------------------------

TRVRawByteString AnsiToUnicodeText(int codePage, std::string_view text) {
    if (text.empty()) return {};
    if (const char16_t* table = SingleByteDecodeTable(codePage)) {
        // Byte by byte into little-endian UTF-16, as the conversion below gives it.
        TRVRawByteString raw(text.size() * 2, '\0');
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t ch = table[static_cast<uint8_t>(text[i])];
            raw[2 * i] = static_cast<char>(ch & 0xFF);
            raw[2 * i + 1] = static_cast<char>(ch >> 8);
        }
        return raw;
    }
    // MultiByteToString falls back to the system ANSI code page for a code page it cannot convert.
    String s = MultiByteToString(codePage, text);
    // An empty result for non-empty input means the conversion failed, so each input byte yields
    // one "?" and the text keeps its length.
    if (s.empty()) s.assign(text.size(), u'?');
    return StringToRawUnicode(s);
}

AnsiString UnicodeToAnsiText(int codePage, std::string_view text) {
    CheckRawUnicodeLength(text.size());
    if (text.empty()) return {};
    const String s = UnitsOf(text);
    AnsiString r = StringToMultiByte(codePage, s);
    // The fallback counts UTF-16 units, so a surrogate pair gives two "?".
    if (r.empty()) r.assign(s.size(), '?');
    return r;
}

AnsiString AnsiToUTF8Text(int codePage, std::string_view text) {
    return Utf16ToUtf8(RawUnicodeToString(AnsiToUnicodeText(codePage, text)));
}

int GetKeyboardCodePage() { return GetACP(); }

TRVRawByteString KeyboardAnsiToUnicode(std::string_view text) {
    return AnsiToUnicodeText(GetKeyboardCodePage(), text);
}

bool IsUnicodeConvertibleToCodePage(StringView, int) { return false; }

// Charsets, code pages, languages --------------------------------------------------------------------------

uint8_t CodePageToCharset(int codePage) {
    switch (codePage) {
    case 1: return 255;
    case 2: return 77;
    case 874: return 222;
    case 932: return 128;
    case 936: return 134;
    case 949: return 129;
    case 950: return 136;
    case 1250: return 238;
    case 1251: return 204;
    case 1252: return 0;
    case 1253: return 161;
    case 1254: return 162;
    case 1255: return 177;
    case 1256: return 178;
    case 1257: return 186;
    case 1258: return 163;
    case 1361: return 130;
    default: return DEFAULT_CHARSET;
    }
}

// Not an exact inverse of CodePageToCharset: charsets 0 and 254 both give 1252, which maps back to
// 0. Unlisted charsets give 0, the system ANSI code page.
int CharsetToCodePage(uint8_t charset) {
    switch (charset) {
    case 0: return 1252;
    // The one answer that depends on the machine rather than on the argument alone.
    case 2: return IsSystemCodePageMultiByte() ? 1252 : 0;
    case 77: return 2;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 1252;
    case 255: return 1;
    default: return 0;
    }
}

// The listed values have the layout RVMakeLangID builds: 2052 is primary 4 with sub 2, and the
// default 1024 is primary 0 with sub 1.
int CharsetToLanguage(uint8_t charset) {
    switch (charset) {
    case 0:
    case 1: return 0;
    case 128: return 1041;
    case 129: return 1042;
    case 130: return 2066;
    case 134: return 2052;
    case 136: return 1028;
    case 161: return 1032;
    case 162: return 1055;
    case 163: return 1066;
    case 177: return 1037;
    case 178:
    case 186: return 0;
    case 204: return 1049;
    case 222: return 1054;
    case 238: return 0;
    default: return 1024;
    }
}

// The primary part must fit in the low 10 bits, or it mixes with sub. Primary 25 and sub 1 give
// 1024 + 25 = 1049.
uint16_t RVMakeLangID(int primary, int sub) {
    return static_cast<uint16_t>((static_cast<unsigned>(sub) << 10) | static_cast<unsigned>(primary));
}

uint32_t RVMakeLCID(int langId, int sortId) {
    // The mask keeps a negative or oversized langId from spilling into the sort part in the upper
    // 16 bits.
    return (static_cast<uint32_t>(sortId) << 16) | (static_cast<uint32_t>(langId) & 0xFFFFu);
}

// Takes a primary language number and supplies sub 1 itself, so 25 gives 1049.
uint32_t LanguageToLocale(int language) { return RVMakeLCID(RVMakeLangID(language, 1), 0); }

// Text kind ------------------------------------------------------------------------------------------------

int DetectStreamTextKind(TStream& stream) {
    try {
        const int64_t size = stream.Size() - stream.Position();
        if (size <= 0) return rvtkEmpty;
        // Decided before any byte is read, so an odd size wins even over a byte-order mark. From
        // here on at least two bytes remain for the mark.
        if (size % 2 != 0) return rvtkOddLength;
        uint8_t mark[2];
        stream.ReadBuffer(mark, 2);
        if ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF)) return rvtkUnicode;
        const int64_t n = std::min<int64_t>(size - 2, 500);
        std::string buf(static_cast<size_t>(n), '\0');
        stream.ReadBuffer(buf.data(), n);
        // This is a heuristic: UTF-16 text with neither a mark nor a zero byte in the sample is
        // reported as 8-bit. With only two bytes in the stream the sample is empty and the answer
        // is also 8-bit.
        return buf.find('\0') != std::string::npos ? rvtkUnicode : rvtkAnsi;
    } catch (...) {
        return rvtkError;
    }
}

int DetectFileTextKind(StringView fileName) {
    try {
        // A file that cannot be opened throws here, outside DetectStreamTextKind, hence the
        // separate catch.
        TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
        return DetectStreamTextKind(f);
    } catch (...) {
        return rvtkError;
    }
}

int DetectStringTextKind(std::string_view text) {
    // Parity must be tested on the whole text, because the cut below would hide it: 501 bytes
    // become an even 500.
    if (text.size() % 2 != 0) return rvtkOddLength;
    TReadOnlyMemoryStream s(text.substr(0, 500));
    return DetectStreamTextKind(s);
}

void SwapUnicodeBytes(std::span<char16_t> units) {
    // The cast drops the bits that the left shift pushes above 16: 0x0441 becomes 0x4104. Swapping
    // twice restores the text.
    for (char16_t& u : units) u = static_cast<char16_t>((u >> 8) | (u << 8));
}

void SkipUnicodeBOM(std::span<char16_t>& units) {
    if (units.empty()) return;
    if (units[0] == 0xFEFF) {
        units = units.subspan(1);
    } else if (units[0] == 0xFFFE) {
        // The mark leaves the span before the swap, so the caller's buffer keeps FFFE in front of
        // units that are changed in place.
        units = units.subspan(1);
        SwapUnicodeBytes(units);
    }
}

// Searching and replacing ----------------------------------------------------------------------------------

const char16_t* RVWStrScan(const char16_t* p, char16_t ch, int count) {
    if (!p) return nullptr;
    for (int i = 0; i < count; ++i)
        if (p[i] == ch) return p + i;
    return nullptr;
}

const char16_t* RVWStrPos(const char16_t* str, const char16_t* subStr, int strLen, int subLen) {
    // The tests also keep negative lengths from reaching the size_t casts, where they would turn
    // into huge values.
    if (!str || !subStr || subLen <= 0 || subLen > strLen) return nullptr;
    const StringView hay(str, static_cast<size_t>(strLen));
    const size_t pos = hay.find(StringView(subStr, static_cast<size_t>(subLen)));
    return pos == StringView::npos ? nullptr : str + pos;
}

int RawUnicodeCharPos(const char16_t* p, int count, char16_t ch) {
    if (!p || count < 0) return 0;
    const char16_t* hit = RVWStrScan(p, ch, count);
    // The third unit (index 2) gives 5, the position of its low byte.
    return hit ? static_cast<int>(hit - p) * 2 + 1 : 0;
}

AnsiString ReplaceTabsA(std::string_view text, int spacesCount) {
    AnsiString r;
    r.reserve(text.size());
    for (char c : text) {
        if (c == '\t') {
            if (spacesCount > 0) r.append(static_cast<size_t>(spacesCount), ' ');
        } else {
            r.push_back(c);
        }
    }
    return r;
}

TRVRawByteString ReplaceTabsW(std::string_view text, int spacesCount) {
    CheckRawUnicodeLength(text.size());
    TRVRawByteString r;
    r.reserve(text.size());
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        // Both bytes are compared, at even offsets only, so a unit such as 0x0109 (bytes 09 01) is
        // not taken for a tab.
        if (text[i] == '\t' && text[i + 1] == '\0') {
            // The explicit length 2 is needed because the space's high byte is a NUL, at which a
            // plain C string would end.
            for (int k = 0; k < spacesCount; ++k) r.append(" \0", 2);
        } else {
            r.append(text.substr(i, 2));
        }
    }
    return r;
}

void ReplaceStrW(String& s, StringView oldText, StringView newText) { ReplaceRestarting(s, oldText, newText); }

void ReplaceAnsiStr(AnsiString& s, std::string_view oldText, std::string_view newText) {
    ReplaceRestarting(s, oldText, newText);
}

// Differs from ReplaceAnsiStr when a replacement creates a new match: "aa" to "a" turns "aaaa"
// into "aa" here, but into "a" there.
void ReplaceAnsiStrForward(AnsiString& s, std::string_view oldText, std::string_view newText) {
    ReplaceForward(s, oldText, newText);
}

} // namespace brimlow
