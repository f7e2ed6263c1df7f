// RTF text escaping, the font table and the shared tables of an RTF save (RVRTFWriter.h).
#include <algorithm>
#include <charconv>
#include <cstring>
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

namespace {

// One 8-bit byte as RTF at p (the rules of EscapeRTFAnsiText); at most 8 bytes. Returns the end.
inline char* PutRTFAnsiByte(char* p, char ch, bool rtfCode, bool specialChars) {
    const auto b = static_cast<uint8_t>(ch);
    if (!rtfCode && (ch == '\\' || ch == '{' || ch == '}')) {
        *p++ = '\\';
        *p++ = ch;
    } else if (specialChars && b == 149) {
        std::memcpy(p, "\\bullet ", 8);
        p += 8;
    } else if (specialChars && b == 160) {
        *p++ = '\\';
        *p++ = '~';
    } else if (b < 32 || b >= 128) {
        *p++ = '\\';
        *p++ = '\'';
        *p++ = kHexLower[b >> 4];
        *p++ = kHexLower[b & 15];
    } else {
        *p++ = ch;
    }
    return p;
}

// Bytes at p; returns the end.
inline char* PutBytes(char* p, std::string_view bytes) {
    std::memcpy(p, bytes.data(), bytes.size());
    return p + bytes.size();
}

// A decimal number at p (at most 11 bytes); returns the end.
inline char* PutDecimal(char* p, int v) { return std::to_chars(p, p + 11, v).ptr; }

// The most one UTF-16 unit takes with a one-byte duplicate: "\uc1" "\u65535 " "\bullet ".
constexpr size_t kMaxBytesPerUnit = 4 + 8 + 8;

} // namespace

AnsiString EscapeRTFAnsiText(std::string_view text, bool rtfCode, bool specialChars) {
    AnsiString out;
    out.reserve(text.size());
    char piece[8];
    for (const char ch : text) out.append(piece, static_cast<size_t>(PutRTFAnsiByte(piece, ch, rtfCode, specialChars) - piece));
    return out;
}

void EscapeRTFText(TStream& stream, StringView text, int codePage, bool duplicateUnicode, bool forceAnsi,
                   bool rtfCode, bool doubleBackslash) {
    const int startU = duplicateUnicode ? 1 : 0;
    const bool duplicates = duplicateUnicode || forceAnsi;
    int u = startU;
    // The text is written into a reused 64 KiB block that goes to the stream whenever the next unit
    // might not fit, and at the end; nothing here calls out, so one block per thread is enough.
    thread_local std::string block(size_t{64} * 1024, '\0');
    char* p = block.data();
    // Makes room for `need` more bytes: what is gathered goes to the stream first when they do not fit.
    const auto room = [&](size_t need) {
        const size_t used = static_cast<size_t>(p - block.data());
        if (block.size() - used >= need) return;
        WriteRTF(stream, std::string_view(block.data(), used));
        if (block.size() < need) block.resize(need);
        p = block.data();
    };
    // Single-byte code pages give a unit's duplicate from their table; other units and code pages go
    // through the general conversion.
    const int resolved = duplicates ? ResolveCodePage(codePage) : 0;
    const uint16_t* table = nullptr;
    bool tableLooked = false;
    for (const char16_t c : text) {
        room(kMaxBytesPerUnit);
        if (c >= 1 && c <= 127) {
            if (doubleBackslash && !rtfCode && c == u'\\') p = PutBytes(p, "\\\\\\\\");
            else p = PutRTFAnsiByte(p, static_cast<char>(c), rtfCode, true);
            continue;
        }
        if (!rtfCode)
            if (const char* named = NamedRTFCharacter(c)) {
                p = PutBytes(p, named);
                continue;
            }
        char single = 0;
        AnsiString ansi;
        bool isSingle = false;
        if (duplicates) {
            if (!tableLooked) {
                table = SingleByteEncodeTable(resolved);
                tableLooked = true;
            }
            if (table && table[c] != kSingleByteUnmapped) {
                single = static_cast<char>(table[c]);
                isSingle = true;
            } else {
                ansi = StringToMultiByte(resolved, StringView(&c, 1), '?');
                // "\ucN" "\uN " and each byte of the duplicate as "\'hh".
                room(16 + 8 + ansi.size() * 8);
            }
            const int length = isSingle ? 1 : static_cast<int>(ansi.size());
            if (length != u) {
                u = length;
                p = PutBytes(p, "\\uc");
                p = PutDecimal(p, u);
            }
        }
        p = PutBytes(p, "\\u");
        p = PutDecimal(p, static_cast<int>(c));
        *p++ = ' ';
        // The duplicate's bytes in hexadecimal, never as a named character ("\bullet ", "\~"): readers
        // that skip the duplicate character by character would keep a named one and lose what follows.
        if (isSingle) p = PutRTFAnsiByte(p, single, false, false);
        else if (duplicates)
            for (const char ch : ansi) p = PutRTFAnsiByte(p, ch, false, false);
    }
    room(16);
    if (u != startU) {
        p = PutBytes(p, "\\uc");
        p = PutDecimal(p, startU);
    }
    WriteRTF(stream, std::string_view(block.data(), static_cast<size_t>(p - block.data())));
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
