#include "richtext/formats/RVHTMLHelpers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

namespace {

std::string Decimal(int64_t v) { return std::to_string(v); }

std::string Hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

// Symbol font characters 0x20..0xFE: a one-character entry is written as that character, a longer one as
// an entity reference, an empty one not at all.
const std::array<const char*, 223>& SymbolEntityTable() {
    static const std::array<const char*, 223> table = [] {
        std::array<const char*, 223> t{};
        static const char* const kSame[] = {
            " ", "!", nullptr, "#", nullptr, "%", "amp", nullptr, "(", ")", "*", "+", ",", "-", ".", "/", "0",
            "1",  "2", "3",     "4", "5",     "6", "7",   "8",     "9", ":", ";", "lt", "=", "gt", "?"};
        for (int c = 0x20; c <= 0x3F; ++c) t[c - 0x20] = kSame[c - 0x20];
        t[0x22 - 0x20] = "forall";
        t[0x24 - 0x20] = "exist";
        t[0x27 - 0x20] = "?";
        t[0x40 - 0x20] = "cong";
        static const char* const kUpper[] = {"Alpha", "Beta",  "Chi",   "Delta", "Epsilon", "Phi", "Gamma",
                                             "Eta",   "Iota",  "#977",  "Kappa", "Lambda",  "Mu",  "Nu",
                                             "Omicron", "Pi",  "Theta", "Rho",   "Sigma",   "Tau", "Upsilon",
                                             "sigmaf", "Omega", "Xi",   "Psi",   "Zeta"};
        static const char* const kLower[] = {"alpha", "beta",  "chi",   "delta", "epsilon", "#981", "gamma",
                                             "eta",   "iota",  "phi",   "kappa", "lambda",  "mu",   "nu",
                                             "omicron", "pi",  "theta", "rho",   "sigma",   "tau",  "upsilon",
                                             "#982",  "omega", "xi",    "psi",   "zeta"};
        for (int i = 0; i < 26; ++i) {
            t[0x41 + i - 0x20] = kUpper[i];
            t[0x61 + i - 0x20] = kLower[i];
        }
        t[0x5B - 0x20] = "[";
        t[0x5C - 0x20] = "there4";
        t[0x5D - 0x20] = "]";
        t[0x5E - 0x20] = "perp";
        t[0x5F - 0x20] = "_";
        t[0x60 - 0x20] = "-";
        t[0x7B - 0x20] = "{";
        t[0x7C - 0x20] = "|";
        t[0x7D - 0x20] = "}";
        t[0x7E - 0x20] = "~";
        static const char* const kA1[] = {"#978",  "prime", "le",   "frasl", "infin", "fnof", "clubs", "diams",
                                          "hearts", "spades", "harr", "larr", "uarr",  "rarr", "darr",
                                          "deg",   "plusmn", "Prime", "ge",   "times", "prop", "part",  "#8226",
                                          "divide", "ne",    "equiv", "asymp", "hellip", "|",  "-",     "crarr",
                                          "alefsym", "image", "real", "weierp", "otimes", "oplus", "empty", "cap",
                                          "cup",   "sup",   "supe",  "nsub",  "sub",   "sube", "isin",  "notin",
                                          "ang",   "nabla", "reg",   "copy",  "trade", "prod", "radic", "sdot",
                                          "not",   "and",   "or",    "hArr",  "lArr",  "uArr", "rArr",  "dArr",
                                          "loz",   "lang",  "reg",   "copy",  "trade", "sum",  "/",     "|",
                                          "\\",  "/",     "|",     "\\",  "/",     "{",    "\\",  "|",
                                          "euro",  "rang",  "int",   "#8992", "|",     "#8993", "\\", "|",
                                          "/",     "\\",  "|",     "/",     "\\",  "}",    "/"};
        static_assert(std::size(kA1) == 0xFE - 0xA1 + 1);
        for (int c = 0xA1; c <= 0xFE; ++c) t[c - 0x20] = kA1[c - 0xA1];
        for (int c = 0x7F; c <= 0xA0; ++c) t[c - 0x20] = "";
        return t;
    }();
    return table;
}

void AppendSymbol(AnsiString& out, unsigned code) {
    if (code < 0x20 || code > 0xFE) return;
    const char* entry = SymbolEntityTable()[code - 0x20];
    const std::string_view e = entry ? entry : "";
    if (e.size() == 1) out += e;
    else if (!e.empty()) out.append("&").append(e).append(";");
}

} // namespace

int HexDigitValue(char16_t ch) {
    if (ch >= u'0' && ch <= u'9') return ch - u'0';
    if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
    return 0;
}

bool IsHexDigitW(char16_t ch) {
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
}

String DecodePercentEscapes(StringView s, bool decodeLineBreaks) {
    // One pass: the text after a decoded escape is never looked at again.
    String result;
    result.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == u'%' && i + 2 < s.size() && IsHexDigitW(s[i + 1]) && IsHexDigitW(s[i + 2])) {
            const char16_t v = static_cast<char16_t>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2]));
            if (decodeLineBreaks || (v != 13 && v != 10)) {
                result.push_back(v);
                i += 3;
                continue;
            }
        }
        result.push_back(s[i++]);
    }
    return result;
}

namespace {

// Unit i of little-endian UTF-16 bytes.
inline uint32_t UnitAt(const char* raw, size_t i) {
    return static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint32_t>(static_cast<uint8_t>(raw[2 * i + 1])) << 8);
}

// The code point of a non-ASCII unit at i: a surrogate pair is one character (i moves to its second
// unit), a lone surrogate is U+FFFD.
inline uint32_t CodePointAt(const char* raw, size_t& i, size_t n, uint32_t unit) {
    if (unit < 0xD800 || unit > 0xDFFF) return unit;
    if (unit <= 0xDBFF && i + 1 < n) {
        const uint32_t low = UnitAt(raw, i + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++i;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return 0xFFFD;
}

template <size_t N>
inline char* PutText(char* d, const char (&text)[N]) {
    std::memcpy(d, text, N - 1);
    return d + N - 1;
}

inline char* PutUtf8(char* d, uint32_t cp) {
    if (cp < 0x800) {
        *d++ = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
        *d++ = static_cast<char>(0xE0 | (cp >> 12));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
        *d++ = static_cast<char>(0xF0 | (cp >> 18));
        *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    return d;
}

// An ASCII unit of text (not HTML code): its entity or the character itself, spaces by the space rule
// (plain after a character that was not a plain space and when not the last, else "&nbsp;").
inline char* PutAsciiEscaped(char* d, uint32_t c, size_t i, size_t n, bool& spaceWritten) {
    switch (c) {
    case '&': spaceWritten = false; return PutText(d, "&amp;");
    case '<': spaceWritten = false; return PutText(d, "&lt;");
    case '>': spaceWritten = false; return PutText(d, "&gt;");
    case ' ':
        if (!spaceWritten && i + 1 < n) {
            spaceWritten = true;
            *d++ = ' ';
            return d;
        }
        spaceWritten = false;
        return PutText(d, "&nbsp;");
    default:
        spaceWritten = false;
        *d++ = static_cast<char>(c);
        return d;
    }
}

// A string made by put, which writes at most `most` bytes.
template <typename Put>
std::string MadeBy(size_t most, Put put) {
    std::string out(most, '\0');
    out.resize(static_cast<size_t>(put(&out[0]) - out.data()));
    return out;
}

} // namespace

char* PutHTMLCharRefs(char* d, std::string_view rawUnicode, bool isHTMLCode) {
    CheckRawUnicodeLength(rawUnicode.size());
    const char* raw = rawUnicode.data();
    const size_t n = rawUnicode.size() / 2;
    // At most 8 bytes a unit: "&#65535;", or "&#1114111;" for two.
    bool spaceWritten = true; // a leading space is "&nbsp;"
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = UnitAt(raw, i);
        if (c == 0xA0) {
            d = PutText(d, "&nbsp;");
        } else if (c < 0x80 && isHTMLCode) {
            *d++ = static_cast<char>(c);
            spaceWritten = false;
        } else if (c < 0x80) {
            d = PutAsciiEscaped(d, c, i, n, spaceWritten);
        } else {
            const uint32_t cp = CodePointAt(raw, i, n, c);
            d = PutText(d, "&#");
            d = std::to_chars(d, d + 7, cp).ptr;
            *d++ = ';';
            spaceWritten = false;
        }
    }
    return d;
}

char* PutEscapedHTMLText(char* d, std::string_view rawUnicode, bool isHTMLCode) {
    CheckRawUnicodeLength(rawUnicode.size());
    const char* raw = rawUnicode.data();
    const size_t n = rawUnicode.size() / 2;
    // At most 6 bytes a unit ("&nbsp;"); UTF-8 takes 3 for one unit and 4 for a pair.
    bool spaceWritten = true; // a leading space is "&nbsp;"
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = UnitAt(raw, i);
        if (c < 0x80) {
            if (isHTMLCode) *d++ = static_cast<char>(c);
            else d = PutAsciiEscaped(d, c, i, n, spaceWritten);
        } else if (c == 0xA0 && !isHTMLCode) {
            d = PutText(d, "&nbsp;");
        } else {
            d = PutUtf8(d, CodePointAt(raw, i, n, c));
            spaceWritten = false;
        }
    }
    return d;
}

AnsiString UnicodeToHTMLCharRefs(std::string_view rawUnicode, bool isHTMLCode) {
    CheckRawUnicodeLength(rawUnicode.size());
    return MadeBy(HTMLCharRefsBound(rawUnicode.size()),
                  [&](char* d) { return PutHTMLCharRefs(d, rawUnicode, isHTMLCode); });
}

std::string EscapeHTMLText(std::string_view rawUnicode, bool isHTMLCode) {
    CheckRawUnicodeLength(rawUnicode.size());
    return MadeBy(EscapedHTMLTextBound(rawUnicode.size()),
                  [&](char* d) { return PutEscapedHTMLText(d, rawUnicode, isHTMLCode); });
}

AnsiString EscapeHTMLAnsiText(std::string_view text, bool isHTMLCode) {
    if (isHTMLCode) return AnsiString(text);
    AnsiString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') out += "&amp;";
        else if (c == '>') out += "&gt;";
        else if (c == '<') out += "&lt;";
        else if (c == ' ' && i + 1 < text.size() && text[i + 1] == ' ') out += "&nbsp;";
        else out.push_back(c);
    }
    return out;
}

AnsiString ColorToHTMLA(TColor color, bool quoted) {
    if (color == clNone) return {};
    const int32_t rgb = color == clWindowText ? 0 : ColorToRGB(color);
    // Written by hand: this runs for every table cell and styled span of a page.
    static constexpr char kHex[] = "0123456789abcdef";
    AnsiString out;
    out.reserve(9);
    if (quoted) out += '"';
    out += '#';
    for (const int part : {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)}) {
        out += kHex[(part >> 4) & 15];
        out += kHex[part & 15];
    }
    if (quoted) out += '"';
    return out;
}

String ColorToHTMLW(TColor color, bool quoted) { return Utf8ToUtf16(ColorToHTMLA(color, quoted)); }

AnsiString ColorToCSSA(TColor color) { return color == clNone ? AnsiString("transparent") : ColorToHTMLA(color, false); }

int HTMLFontSizeFromPoints(int points) {
    if (points < 9) return 1;
    if (points <= 10) return 2;
    if (points <= 12) return 3;
    if (points <= 14) return 4;
    if (points <= 18) return 5;
    if (points <= 24) return 6;
    return 7;
}

AnsiString SymbolFontToHTMLEntities(std::string_view text) {
    AnsiString out;
    for (unsigned char c : text) AppendSymbol(out, c);
    return out;
}

AnsiString SymbolRawUnicodeToHTMLEntities(std::string_view rawUnicode) {
    const String text = RawUnicodeToString(rawUnicode);
    AnsiString out;
    for (char16_t c : text) AppendSymbol(out, c >= 0xF000 ? static_cast<char16_t>(c + 0x1000) : c);
    return out;
}

AnsiString SymbolFontToHTMLEntitiesW(StringView text) { return SymbolRawUnicodeToHTMLEntities(StringToRawUnicode(text)); }

AnsiString CharsetToHTMLEncoding(int charset) {
    switch (charset) {
    case 0: return "Windows-1252";
    case 128: return "shift_jis";
    case 129: return "EUC-KR";
    case 130: return "CP1361";
    case 134: return "gb2312";
    case 136: return "big5";
    case 161: return "Windows-1253";
    case 162: return "Windows-1254";
    case 163: return "Windows-1258";
    case 177: return "Windows-1255";
    case 178: return "Windows-1256";
    case 186: return "Windows-1257";
    case 204: return "Windows-1251";
    case 222: return "Windows-874";
    case 238: return "Windows-1250";
    case 255: return "ascii";
    default: return {};
    }
}

AnsiString HTMLEmptyTagEnd(TRVSaveOptions options) {
    return options.Contains(TRVSaveOption::rvsoXHTML) ? AnsiString(" /") : AnsiString();
}

AnsiString HTMLBooleanAttr(std::string_view name, TRVSaveOptions options) {
    if (!options.Contains(TRVSaveOption::rvsoXHTML)) return AnsiString(name);
    return AnsiString(name) + "=\"" + AnsiString(name) + "\"";
}

AnsiString HTMLIntAttrValueA(int64_t value, TRVSaveOptions options) {
    return options.Contains(TRVSaveOption::rvsoXHTML) ? "\"" + Decimal(value) + "\"" : Decimal(value);
}

AnsiString HTMLAttrValueA(std::string_view value, TRVSaveOptions options) {
    if (!options.Contains(TRVSaveOption::rvsoXHTML) ||
        (value.size() >= 2 && value.front() == '"' && value.back() == '"'))
        return AnsiString(value);
    return "\"" + AnsiString(value) + "\"";
}

String BackslashesToSlashes(StringView s) {
    String out(s);
    for (char16_t& c : out)
        if (c == u'\\') c = u'/';
    return out;
}

void AppendWithSeparatorW(String& s, StringView add, StringView separator) {
    if (s.empty()) s = String(add);
    else if (!add.empty()) s.append(separator).append(add);
}

void AppendWithSeparatorA(AnsiString& s, std::string_view add, std::string_view separator) {
    if (s.empty()) s = AnsiString(add);
    else if (!add.empty()) s.append(separator).append(add);
}

// Font and style tags -------------------------------------------------------------------------------------

namespace {

// The four font styles in the order of opening tags, with their tag names.
constexpr std::pair<TFontStyle, const char*> kStyleTags[] = {
    {TFontStyle::fsBold, "b"}, {TFontStyle::fsItalic, "i"}, {TFontStyle::fsUnderline, "u"}, {TFontStyle::fsStrikeOut, "s"}};

// Opening tags of the styles in `open` (bold first), closing tags of those in `close` (strike-out first).
std::string CloseStyleTags(TFontStyles close) {
    std::string out;
    for (int i = 3; i >= 0; --i)
        if (close.Contains(kStyleTags[i].first)) out.append("</").append(kStyleTags[i].second).append(">");
    return out;
}

std::string OpenStyleTags(TFontStyles open) {
    std::string out;
    for (const auto& [style, tag] : kStyleTags)
        if (open.Contains(style)) out.append("<").append(tag).append(">");
    return out;
}

TFontStyles Without(TFontStyles a, TFontStyles b) {
    TFontStyles out;
    for (const auto& [style, tag] : kStyleTags)
        if (a.Contains(style) && !b.Contains(style)) out.Include(style);
    return out;
}

// The attribute list of a font element: size, colour, face, each when `with*` says so.
String FontAttributes(int32_t size, TColor color, StringView face, bool withSize, bool withColor, bool withFace,
                      TRVSaveOptions options) {
    String attrs;
    if (withSize) attrs += u" size=" + Utf8ToUtf16(HTMLIntAttrValueA(HTMLFontSizeFromPoints(size), options));
    if (withColor && color != clNone) attrs += u" color=" + ColorToHTMLW(color, true);
    if (withFace) attrs += u" face=\"" + EscapeHTMLAttrValue(face) + u"\"";
    return attrs;
}

// "sub", "sup" or nothing for the vertical position of a style.
const char* VerticalTag(const TCustomRVFontInfo& style) {
    switch (style.SubSuperScriptType()) {
    case TRVSubSuperScriptType::rvsssSubscript: return "sub";
    case TRVSubSuperScriptType::rvsssSuperScript: return "sup";
    default: break;
    }
    if (style.VShift() < 0) return "sub";
    if (style.VShift() > 0) return "sup";
    return nullptr;
}

struct TFontDifference {
    bool Size, Color, Face;
    bool Any() const { return Size || Color || Face; }
};

TFontDifference Differences(const TCustomRVFontInfo& style, const TCustomRVFontInfo& baseStyle, bool relative) {
    if (!relative) return {true, true, true};
    return {style.Size() != baseStyle.Size(), style.Color() != baseStyle.Color(),
            !AnsiSameText(StringView(style.FontName()), StringView(baseStyle.FontName()))};
}

TFontDifference Differences(const TFontDescription& font, const TCustomRVFontInfo& style, bool withFace) {
    return {font.Size != style.Size(), font.Color != style.Color(),
            withFace && !AnsiSameText(StringView(font.Name), StringView(style.FontName()))};
}

} // namespace

String HTMLOpenFontTags(const TCustomRVFontInfo& style, const TCustomRVFontInfo& baseStyle, bool relative,
                        TRVSaveOptions options) {
    const TFontDifference d = Differences(style, baseStyle, relative);
    const String attrs = FontAttributes(style.Size(), style.Color(), style.FontName(), d.Size, d.Color, d.Face, options);
    String out;
    if (!attrs.empty()) out = u"<font" + attrs + u">";
    std::string tags;
    if (relative) tags = CloseStyleTags(Without(baseStyle.Style(), style.Style())) +
                         OpenStyleTags(Without(style.Style(), baseStyle.Style()));
    else tags = OpenStyleTags(style.Style());
    if (const char* v = VerticalTag(style)) tags.append("<").append(v).append(">");
    return out + Utf8ToUtf16(tags);
}

AnsiString HTMLCloseFontTags(const TCustomRVFontInfo& style, const TCustomRVFontInfo& baseStyle, bool relative) {
    AnsiString out;
    if (const char* v = VerticalTag(style)) out.append("</").append(v).append(">");
    if (relative) out += CloseStyleTags(Without(style.Style(), baseStyle.Style())) +
                         OpenStyleTags(Without(baseStyle.Style(), style.Style()));
    else out += CloseStyleTags(style.Style());
    // The font element was opened exactly when its attribute list was not empty.
    const TFontDifference d = Differences(style, baseStyle, relative);
    if (!FontAttributes(style.Size(), style.Color(), style.FontName(), d.Size, d.Color, d.Face, {}).empty())
        out += "</font>";
    return out;
}

String HTMLOpenFontTagsForFont(const TFontDescription& font, const TCustomRVFontInfo& style, bool withFace,
                               TRVSaveOptions options) {
    const TFontDifference d = Differences(font, style, withFace);
    const String attrs = FontAttributes(font.Size, font.Color, font.Name, d.Size, d.Color, d.Face, options);
    String out;
    if (!attrs.empty()) out = u"<font" + attrs + u">";
    return out + Utf8ToUtf16(CloseStyleTags(Without(style.Style(), font.Style)) +
                             OpenStyleTags(Without(font.Style, style.Style())));
}

AnsiString HTMLCloseFontTagsForFont(const TFontDescription& font, const TCustomRVFontInfo& style, bool withFace) {
    AnsiString out =
        CloseStyleTags(Without(font.Style, style.Style())) + OpenStyleTags(Without(style.Style(), font.Style));
    const TFontDifference d = Differences(font, style, withFace);
    if (!FontAttributes(font.Size, font.Color, font.Name, d.Size, d.Color, d.Face, {}).empty()) out += "</font>";
    return out;
}

String CSSQuotedFontName(StringView name) {
    String out = u"'";
    for (char16_t c : name) {
        switch (c) {
        case u'\'': out += u"\\27 "; break;
        case u'"': out += u"\\22 "; break;
        case u'\\': out += u"\\5c "; break;
        case u'<': out += u"\\3c "; break;
        case u'>': out += u"\\3e "; break;
        case u'&': out += u"\\26 "; break;
        default:
            if (c < 0x20) out += u"\\" + Utf8ToUtf16(Hex(c)) + u" ";
            else out.push_back(c);
        }
    }
    return out + u"'";
}

String FontToCSS(const TFontDescription& font, bool withFamily) {
    String out;
    if (font.Style.Contains(TFontStyle::fsBold)) AppendWithSpaceW(out, u"font-weight: bold;");
    if (font.Style.Contains(TFontStyle::fsItalic)) AppendWithSpaceW(out, u"font-style: italic;");
    if (font.Size >= 1) {
        AppendWithSpaceW(out, u"font-size: " + Utf8ToUtf16(Decimal(font.Size)) + u"pt;");
    } else {
        // A size below 1 point is a height in pixels (its magnitude), as the platform's fonts keep it.
        const int64_t pixels = font.Size == 0 ? 0 : -static_cast<int64_t>(font.Size);
        AppendWithSpaceW(out, u"font-size: " + Utf8ToUtf16(Decimal(pixels)) + u"px;");
    }
    if (withFamily) {
        const bool symbol = AsciiSameText(StringView(font.Name), StringView(u"Symbol")) ||
                            AsciiSameText(StringView(font.Name), StringView(u"Wingdings"));
        AppendWithSpaceW(out, u"font-family: " +
                                  (symbol ? String(u"'Arial Unicode MS', 'Lucida Sans Unicode', 'Arial'")
                                          : CSSQuotedFontName(font.Name)) +
                                  u";");
    }
    String decoration;
    if (font.Style.Contains(TFontStyle::fsUnderline)) AppendWithSpaceW(decoration, u"underline");
    if (font.Style.Contains(TFontStyle::fsStrikeOut)) AppendWithSpaceW(decoration, u"line-through");
    if (!decoration.empty()) AppendWithSpaceW(out, u"text-decoration: " + decoration + u";");
    AppendWithSpaceW(out, u"color: " + ColorToHTMLW(font.Color, false) + u";");
    return out;
}

String EscapeHTMLAttrValue(StringView text) {
    String out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

String EncodeHTMLLocation(StringView location) {
    static constexpr std::u16string_view kEncoded = u"\"'<>&#?%\\() ";
    String out;
    out.reserve(location.size());
    for (char16_t c : location) {
        if (c < 0x20 || c == 0x7F || kEncoded.find(c) != std::u16string_view::npos) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(c & 0xFF));
            out += Utf8ToUtf16(buf);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

AnsiString UnicodeToCSSStr(StringView s, bool utf8, int codePage) {
    // Markup is mostly ASCII, which every 8-bit code page and UTF-8 write byte for byte.
    if (std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; })) return AnsiString(s.begin(), s.end());
    return utf8 ? Utf16ToUtf8(s) : StringToMultiByte(codePage, s);
}

AnsiString UnicodeToHTMLStrCP(StringView s, TRVSaveOptions options, int codePage) {
    return UnicodeToCSSStr(s, options.Contains(TRVSaveOption::rvsoUTF8), codePage);
}

int HTMLPageCodePage(const TRVStyle& rvStyle) {
    const TFontInfos& fonts = rvStyle.TextStyles();
    if (fonts.Count() > 0) {
        const int charset = fonts.At(0).Charset();
        if (!CharsetToHTMLEncoding(charset).empty()) return charset == OEM_CHARSET ? 20127 : CharsetToCodePage(charset);
    }
    return ResolveCodePage(rvStyle.DefCodePage());
}

AnsiString UnicodeToHTMLStr(StringView s, TRVSaveOptions options, const TRVStyle& rvStyle) {
    return UnicodeToHTMLStrCP(s, options, options.Contains(TRVSaveOption::rvsoUTF8) ? 0 : HTMLPageCodePage(rvStyle));
}

} // namespace brimlow
