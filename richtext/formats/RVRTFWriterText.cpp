// RTF text escaping, the font table and the shared tables of an RTF save (RVRTFWriter.h).
#include <algorithm>
#include <limits>

#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Stream.h"
#include "richtext/formats/RVRTFWriter.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVMarkerFont.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";

// The units written by name unless the text is RTF code.
const char* NamedRTFCharacter(char16_t c) {
    switch (c) {
    case 0x2013: return "\\endash ";
    case 0x2014: return "\\emdash ";
    case 0x2018: return "\\lquote ";
    case 0x2019: return "\\rquote ";
    case 0x201C: return "\\ldblquote ";
    case 0x201D: return "\\rdblquote ";
    case 0x2002: return "{\\enspace }";
    case 0x2003: return "{\\emspace }";
    case 0x2005: return "{\\qmspace }";
    case 0x0095: return "\\bullet ";
    case 0x00A0: return "\\~";
    case 0x00AD: return "\\-";
    default: return nullptr;
    }
}

} // namespace

void WriteRTF(TStream& stream, std::string_view bytes) {
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

int TRVRTFFontTable::Find(StringView fontName, uint8_t charset) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Charset == charset && AnsiSameText(FItems[i].FontName, fontName)) return static_cast<int>(i);
    return -1;
}

int TRVRTFFontTable::AddUnique(StringView fontName, uint8_t charset) {
    const int index = Find(fontName, charset);
    if (index >= 0) return index;
    FItems.push_back({String(fontName), charset});
    return Count() - 1;
}

int TRVRTFTables::ColorIndex(TColor color) const {
    if (color == clNone) return 0;
    return std::max(0, ColorList.IndexOf(static_cast<int32_t>(color)));
}

int TRVRTFTables::Twips(int64_t pixels) const {
    const long double v = static_cast<long double>(pixels) * TwipsPerPixel;
    constexpr long double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return static_cast<int>(RoundHalfEven(std::clamp(v, lo, hi)));
}

AnsiString EscapeRTFAnsiText(std::string_view text, bool rtfCode, bool specialChars) {
    AnsiString out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto b = static_cast<uint8_t>(ch);
        if (!rtfCode && (ch == '\\' || ch == '{' || ch == '}')) {
            out += '\\';
            out += ch;
        } else if (specialChars && b == 149) {
            out += "\\bullet ";
        } else if (specialChars && b == 160) {
            out += "\\~";
        } else if (b < 32 || b >= 128) {
            out += "\\'";
            out += kHexLower[b >> 4];
            out += kHexLower[b & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

void EscapeRTFText(TStream& stream, StringView text, int codePage, bool duplicateUnicode, bool forceAnsi,
                   bool rtfCode, bool doubleBackslash) {
    const int startU = duplicateUnicode ? 1 : 0;
    const bool duplicates = duplicateUnicode || forceAnsi;
    int u = startU;
    AnsiString out;
    for (const char16_t c : text) {
        if (c >= 1 && c <= 127) {
            if (doubleBackslash && !rtfCode && c == u'\\') out += "\\\\\\\\";
            else out += EscapeRTFAnsiText(std::string(1, static_cast<char>(c)), rtfCode, true);
            continue;
        }
        if (!rtfCode)
            if (const char* named = NamedRTFCharacter(c)) {
                out += named;
                continue;
            }
        AnsiString ansi;
        if (duplicates) {
            ansi = StringToMultiByte(ResolveCodePage(codePage), StringView(&c, 1), '?');
            if (static_cast<int>(ansi.size()) != u) {
                u = static_cast<int>(ansi.size());
                out += "\\uc" + std::to_string(u);
            }
        }
        out += "\\u" + std::to_string(static_cast<int>(c)) + " ";
        if (duplicates) out += EscapeRTFAnsiText(ansi, false, true);
    }
    if (u != startU) out += "\\uc" + std::to_string(startU);
    WriteRTF(stream, out);
}

AnsiString MakeRTFTextW(StringView text, int codePage, bool duplicateUnicode, bool rtfCode, bool forceAnsi) {
    TMemoryStream s;
    EscapeRTFText(s, text, codePage, duplicateUnicode, forceAnsi, rtfCode, false);
    return AnsiString(s.View());
}

String MakeRTFBookmarkName(StringView name) {
    String out(name);
    for (char16_t& c : out)
        if (!IsUnicodeLetterOrDigit(c)) c = u'_';
    return out;
}

uint8_t DefaultTextCharset(const TRVStyle* style) {
    return style && style->TextStyles().Count() > 0 ? const_cast<TRVStyle*>(style)->TextStyles().Items(0).Charset() : 1;
}

void WriteRTFFontProperties(TStream& stream, const TRVMarkerFont& font, const TRVRTFTables& tables,
                            const TRVStyle* style) {
    std::string s;
    if (const int index = tables.FontTable.Find(font.Name(), font.Charset()); index >= 0)
        s += "\\f" + std::to_string(index);
    if (font.Style().Contains(TFontStyle::fsBold)) s += "\\b";
    if (font.Style().Contains(TFontStyle::fsItalic)) s += "\\i";
    if (font.Style().Contains(TFontStyle::fsUnderline)) s += "\\ul";
    if (font.Style().Contains(TFontStyle::fsStrikeOut)) s += "\\strike";
    s += "\\fs" + std::to_string(static_cast<int64_t>(font.Size()) * 2);
    if (font.Charset() != 1 && font.Charset() != DefaultTextCharset(style))
        if (const int lang = CharsetToLanguage(font.Charset()); lang != 0) s += "\\lang" + std::to_string(lang);
    if (font.Color() != clWindowText) s += "\\cf" + std::to_string(tables.ColorIndex(font.Color()));
    WriteRTF(stream, s);
}

} // namespace brimlow
