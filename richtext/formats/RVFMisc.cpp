/*
 * Converts values to the fields, data lines and counted blocks of RVF and back again. The Make
 * functions return one field's text without a separating space, and the header-line readers
 * advance the caller's cursor past a field and one following space, so fields must be read in the
 * order they were written. A string field is encoded first and quoted second; reading unquotes
 * first and decodes second. Binary data travels either as hexadecimal text or behind a signed
 * 32-bit count. Nothing is remembered between calls: all state is in the streams and cursors
 * passed in.
 */
#include "richtext/formats/RVFMisc.h"

#include <algorithm>

#include "platform/core/CodePage.h"
#include "platform/core/Endian.h"
#include "platform/core/Exceptions.h"
#include "platform/graphics/Graphic.h"
#include "richtext/model/RVClasses.h"
#include "richtext/model/RVItemHost.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVStrFuncs.h"

namespace brimlow {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Takes both letter cases, although the writers here produce upper case. The failure value -1 lies
// outside 0..15, so callers only test the sign.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Doubling inner quotes lets ReadRVFQuotedString tell them from the closing one: a"b becomes
// "a""b".
AnsiString Quoted(std::string_view s) {
    AnsiString r = "\"";
    for (char c : s) {
        r.push_back(c);
        if (c == '"') r.push_back('"');
    }
    r.push_back('"');
    return r;
}

AnsiString QuotedEncoded(StringView ws) {
    // Quoting before or after encoding gives the same bytes: the encoding keeps the quote character.
    return Quoted(EncodeRVFString(ws));
}

} // namespace

void WriteRVFString(TStream& stream, std::string_view s) {
    stream.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
}

void WriteRVFLine(TStream& stream, std::string_view s) {
    WriteRVFString(stream, s);
    WriteRVFString(stream, RVFLineEnd);
}

void WriteRVFTextLine(TStream& stream, std::string_view s, bool unicode, bool hex) {
    AnsiString line(s);
    if (!unicode) {
        // The reader ends a text line at a NUL, so one left in the text would cut the line short.
        for (char& c : line)
            if (c == '\0') c = '?';
        WriteRVFLine(stream, line);
        return;
    }
    // Checked before anything is written, so a bad length leaves the stream as it was.
    CheckRawUnicodeLength(line.size());
    // Works on whole code units: 00 00 becomes 3F 00, which is "?" in UTF-16LE, while the zero
    // byte in 41 00 stays. The reader would take a zero unit for the end of the line.
    for (size_t i = 0; i + 1 < line.size(); i += 2)
        if (line[i] == '\0' && line[i + 1] == '\0') line[i] = '?';
    if (hex) {
        WriteRVFLine(stream, StringToHexText(line));
    } else {
        WriteRVFString(stream, line);
        WriteRVFString(stream, std::string_view("\x29\x20", 2));
    }
}

void WriteSizedStream(TStream& source, TStream& dest) {
    const int64_t size = source.Size();
    // Tested before the count is written, so an oversized source leaves dest unchanged.
    if (size > INT32_MAX) throw EWriteError(u"Stream write error");
    WriteLE<int32_t>(dest, static_cast<int32_t>(size));
    if (size > 0) {
        source.SetPosition(0);
        dest.CopyFrom(source, size);
    }
}

int64_t BeginRVFSizedBlock(TStream& stream) {
    const int64_t start = stream.Position();
    WriteLE<int32_t>(stream, 0);
    return start;
}

void EndRVFSizedBlock(TStream& stream, int64_t start) {
    const int64_t end = stream.Position();
    // The 4 bytes of the count itself are not counted: a block begun at 100 and ended at 110
    // stores 6.
    const int64_t count = end - start - 4;
    if (count < 0 || count > INT32_MAX) throw EWriteError(u"Stream write error");
    stream.SetPosition(start);
    WriteLE<int32_t>(stream, static_cast<int32_t>(count));
    // Without going back to the end, the next write would overwrite the block's content.
    stream.SetPosition(end);
}

AnsiString StringToHexText(std::string_view s) {
    AnsiString r(s.size() * 2, '0');
    for (size_t i = 0; i < s.size(); ++i) {
        // Plain char may be signed; as a negative number, byte E9 would index outside the digit
        // table. Unsigned, it gives "E" and "9".
        const auto b = static_cast<uint8_t>(s[i]);
        r[2 * i] = kHexDigits[b >> 4];
        r[2 * i + 1] = kHexDigits[b & 15];
    }
    return r;
}

AnsiString HexTextToString(std::string_view s) {
    AnsiString r;
    if (s.size() % 2 != 0) return r;
    r.reserve(s.size() / 2);
    for (size_t i = 0; i < s.size(); i += 2) {
        const int hi = HexValue(s[i]), lo = HexValue(s[i + 1]);
        if (hi < 0 || lo < 0) break;
        r.push_back(static_cast<char>(hi * 16 + lo));
    }
    return r;
}

AnsiString StreamToHexText(const TCustomMemoryStream& stream) { return StringToHexText(stream.View()); }

bool HexTextToStream(std::string_view s, TMemoryStream& stream) {
    if (s.size() % 2 != 0) return false;
    stream.SetSize(static_cast<int64_t>(s.size() / 2));
    uint8_t* out = stream.Memory();
    for (size_t i = 0; i < s.size(); i += 2) {
        const int hi = HexValue(s[i]), lo = HexValue(s[i + 1]);
        // The stream keeps its full new size here, so "414Z" leaves two bytes of which only the
        // first was decoded.
        if (hi < 0 || lo < 0) return false;
        out[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

AnsiString UnicodeToHexText(StringView ws) {
    AnsiString r(ws.size() * 4, '0');
    for (size_t i = 0; i < ws.size(); ++i) {
        const uint16_t u = ws[i];
        // The shifts run 12, 8, 4, 0, so unit 0x20AC gives "20AC".
        for (int d = 0; d < 4; ++d) r[4 * i + static_cast<size_t>(d)] = kHexDigits[(u >> (12 - 4 * d)) & 15];
    }
    return r;
}

String HexTextToUnicode(std::string_view s) {
    String r;
    if (s.size() % 4 != 0) return r;
    r.reserve(s.size() / 4);
    for (size_t i = 0; i < s.size(); i += 4) {
        int u = 0;
        for (size_t d = 0; d < 4; ++d) {
            const int v = HexValue(s[i + d]);
            if (v < 0) return r;
            u = u * 16 + v;
        }
        // Four digits give at most 65535, so the cast loses nothing. Surrogate halves pass through
        // as separate units.
        r.push_back(static_cast<char16_t>(u));
    }
    return r;
}

std::unique_ptr<TRVMemoryStream> BinaryStringToStream(std::string_view s) {
    auto stream = std::make_unique<TRVMemoryStream>();
    if (!s.empty()) stream->WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
    stream->SetPosition(0);
    return stream;
}

AnsiString EncodeRVFString(StringView ws) {
    AnsiString s = Utf16ToUtf8(ws);
    // Replacing after the conversion cannot damage a character: the bytes of a multi-byte UTF-8
    // sequence are all 0x80 or above.
    for (char& c : s) {
        if (c == '\r') c = '\x01';
        else if (c == '\n') c = '\x02';
        else if (c == '\0') c = '?'; // a NUL would end the line, as in text
    }
    return s;
}

String DecodeRVFString(std::string_view s, bool utf8) {
    AnsiString t(s);
    for (char& c : t) {
        if (c == '\x01') c = '\r';
        else if (c == '\x02') c = '\n';
    }
    return utf8 ? Utf8ToUtf16(t) : AnsiToString(t);
}

AnsiString MakeRVFTagStr(bool tagsArePChars, const TRVTag& tag) {
    // Numbers are written without quotes. That is how ReadRVFTag tells "no tag" (0) from a string
    // tag whose text is 0, which is written as "0" in quotes.
    if (!tagsArePChars || !tag.IsString()) return RVIntToStr(tag.AsInteger());
    if (tag.AsString().empty()) return "0";
    return QuotedEncoded(tag.AsString());
}

AnsiString MakeRVFTextStyleRef(const TRVStyle* rvStyle, bool useStyleNames, int styleNo) {
    // Negative numbers and rvsDefStyle are no indexes into the text styles, so there is no name to
    // look up and they stay numbers.
    if (useStyleNames && rvStyle && styleNo >= 0 && styleNo != rvsDefStyle)
        return QuotedEncoded(RVStyleName(*rvStyle, TRVStyleKind::Text, styleNo));
    return RVIntToStr(styleNo);
}

AnsiString MakeRVFParaStyleRef(const TRVStyle* rvStyle, bool useStyleNames, int paraNo) {
    if (useStyleNames && rvStyle && paraNo >= 0) return QuotedEncoded(RVStyleName(*rvStyle, TRVStyleKind::Para, paraNo));
    return RVIntToStr(paraNo);
}

AnsiString MakeRVFNameLine(std::string_view name) {
    AnsiString line(name);
    // The same replacements as in EncodeRVFString, but on the bytes as they are, without a
    // conversion to UTF-8.
    for (char& c : line) {
        if (c == '\r') c = '\x01';
        else if (c == '\n') c = '\x02';
        else if (c == '\0') c = '?';
    }
    return line;
}

AnsiString MakeRVFItemParaRef(int paraNo, const TRVItemHost& rvData, bool forceSameAsPrev) {
    return MakeRVFParaStyleRef(rvData.GetRVStyle(), rvData.GetRVFOptions().Contains(TRVFOption::rvfoUseStyleNames),
                               forceSameAsPrev ? -1 : paraNo);
}

// p and value change only once the whole field has passed, so ReadStyleRef can try the quoted form
// at the same place after a failure. From "-12 7" it gives -12 and leaves p at "7".
bool ReadRVFInteger(std::string_view& p, int32_t& value) {
    if (p.empty() || (p[0] != '-' && (p[0] < '0' || p[0] > '9'))) return false;
    size_t i = 0;
    const bool negative = p[0] == '-';
    if (negative) ++i;
    int64_t v = 0;
    for (; i < p.size() && p[i] != ' '; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
        // Testing after each digit keeps v far from 64-bit overflow. 2147483648 must pass here
        // because it is the size of the smallest negative number; without a minus sign it is
        // refused below.
        if (v > int64_t(1) << 31) return false; // no 32-bit number
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    p.remove_prefix(i);
    if (!p.empty() && p[0] == ' ') p.remove_prefix(1);
    return true;
}

bool ReadRVFWord(std::string_view& p, AnsiString& s) {
    // With no space left, find gives npos and the word runs to the end of the line.
    const size_t end = std::min(p.find(' '), p.size());
    s.assign(p.substr(0, end));
    p.remove_prefix(end);
    if (!p.empty() && p[0] == ' ') p.remove_prefix(1);
    return !s.empty();
}

AnsiString ReadRVFQuotedString(std::string_view& p) {
    AnsiString r;
    if (p.empty() || p[0] != '"') return r;
    size_t i = 1;
    while (i < p.size()) {
        // A quote followed by another is text, a single one closes the string. From "a""b" 5 the
        // result is a"b and p is left at 5.
        if (p[i] == '"') {
            if (i + 1 < p.size() && p[i + 1] == '"') {
                r.push_back('"');
                i += 2;
                continue;
            }
            ++i; // the closing quote
            break;
        }
        r.push_back(p[i++]);
    }
    p.remove_prefix(i);
    if (!p.empty() && p[0] == ' ') p.remove_prefix(1);
    return r;
}

bool ReadRVFTag(std::string_view& p, bool tagsArePChars, bool allowQuoted, bool utf8, TRVTag& tag) {
    AnsiString word;
    const bool quoted = allowQuoted && !p.empty() && p[0] == '"';
    if (quoted) word = ReadRVFQuotedString(p);
    else if (!ReadRVFWord(p, word)) return false;
    if (!tagsArePChars) {
        tag = TRVTag(RVStrToInt(word));
        return true;
    }
    // The unquoted 0 is no tag; so is an empty text, which is written as that 0.
    if ((!quoted && word == "0") || word.empty()) tag = TRVTag();
    else tag = TRVTag::FromString(DecodeRVFString(word, utf8));
    return true;
}

namespace {

bool ReadStyleRef(const TRVStyle* rvStyle, TRVStyleKind kind, std::string_view& p, int32_t& no, bool& nameUsed,
                  bool utf8) {
    nameUsed = false;
    // A number is tried first; when that fails p has not moved, so the quote test sees the same
    // field.
    if (ReadRVFInteger(p, no)) return true;
    if (p.empty() || p[0] != '"') return false;
    const String name = DecodeRVFString(ReadRVFQuotedString(p), utf8);
    // Set even when the name is not found or there is no style sheet: the result is then an index
    // into this document's styles and must not go through the stream's style map.
    nameUsed = true;
    no = 0;
    if (rvStyle) {
        const int count = RVStyleCount(*rvStyle, kind);
        for (int i = 0; i < count; ++i)
            if (RVStyleName(*rvStyle, kind, i) == name) {
                no = i;
                break;
            }
    }
    return true;
}

} // namespace

bool ReadRVFTextStyleRef(const TRVStyle* rvStyle, std::string_view& p, int32_t& styleNo, bool& nameUsed, bool utf8) {
    return ReadStyleRef(rvStyle, TRVStyleKind::Text, p, styleNo, nameUsed, utf8);
}

bool ReadRVFParaStyleRef(const TRVStyle* rvStyle, std::string_view& p, int32_t& paraNo, bool& nameUsed, bool utf8) {
    return ReadStyleRef(rvStyle, TRVStyleKind::Para, p, paraNo, nameUsed, utf8);
}

// Pictures -----------------------------------------------------------------------------------------------

AnsiString PictureToBinaryString(const TGraphic& graphic) {
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return AnsiString(stream.View());
}

AnsiString PictureToHexText(const TGraphic& graphic) { return StringToHexText(PictureToBinaryString(graphic)); }

bool HexTextToPicture(std::string_view s, TGraphic& graphic) {
    TMemoryStream stream;
    const bool valid = HexTextToStream(s, stream);
    // Decoding fails for an odd length with the stream still empty; the picture is asked to load
    // in that case too.
    stream.SetPosition(0);
    graphic.LoadFromStream(stream);
    return valid;
}

void BinaryStringToPicture(std::string_view s, TGraphic& graphic) { graphic.LoadFromBytes(s); }

void ReadSizedPicture(TStream& stream, TGraphic& graphic) {
    const int32_t size = ReadLE<int32_t>(stream);
    // Checked before the buffer is allocated, so a damaged count cannot ask for more memory than
    // the stream has bytes left.
    if (size < 0 || size > stream.Size() - stream.Position()) throw EReadError("Stream read error");
    AnsiString bytes(static_cast<size_t>(size), '\0');
    stream.ReadBuffer(bytes.data(), size);
    graphic.LoadFromBytes(bytes);
}

} // namespace brimlow
