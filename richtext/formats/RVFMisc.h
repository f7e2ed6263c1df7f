// RVF line helpers shared by the RVF writer and reader and by every item kind's record.
//
// An RVF line is 8-bit text ended by CR LF (bytes 13 10). Unicode strings go into lines encoded by
// EncodeRVFString: UTF-8, then each CR byte replaced by byte 1 and each LF byte by byte 2, so an encoded
// string never holds a line end. Binary data in text RVF is hexadecimal text, two upper-case digits per
// byte. The header-line readers work on a cursor `p` (the unread rest of the line, with its bounds): a
// field ends at a space or at the end of the line, and one space after it is skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/core/Stream.h"
#include "platform/core/String.h"
#include "richtext/model/RVTag.h"

namespace brimlow {

class TRVStyle;
class TRVItemHost;
class TGraphic;
class TMemoryStream;
class TCustomMemoryStream;
class TRVMemoryStream;

inline constexpr std::string_view RVFLineEnd = "\r\n";

// Writing -------------------------------------------------------------------------------------------------
void WriteRVFString(TStream& stream, std::string_view s);
void WriteRVFLine(TStream& stream, std::string_view s);
// The data line of a text item. 8-bit text: NUL bytes as "?", then CR LF. Unicode text (UTF-16LE
// bytes): code units 0 as "?"; with hex, hexadecimal text and CR LF; without, the raw bytes and the
// two bytes 29 20 (U+2029). Requires for Unicode: an even byte length (else ERaveDoveError).
void WriteRVFTextLine(TStream& stream, std::string_view s, bool unicode, bool hex);

// Writes source's size as a 32-bit count, then all of source from its beginning.
void WriteSizedStream(TStream& source, TStream& dest);

// Sized blocks: a 32-bit little-endian count placeholder, the content written straight into the
// stream, then the count patched with the number of bytes after it and the stream left at the end.
//     const int64_t start = BeginRVFSizedBlock(stream); ...write...; EndRVFSizedBlock(stream, start);
// EndRVFSizedBlock raises EWriteError when the content does not fit a signed 32-bit count.
int64_t BeginRVFSizedBlock(TStream& stream);
void EndRVFSizedBlock(TStream& stream, int64_t start);

// Hexadecimal text ----------------------------------------------------------------------------------------
AnsiString StringToHexText(std::string_view s);
// Empty for an odd length; decoding stops at the first pair that is not hexadecimal.
AnsiString HexTextToString(std::string_view s);
// All bytes of the stream, from its start whatever its position.
AnsiString StreamToHexText(const TCustomMemoryStream& stream);
// False at once (stream untouched) for an odd length. Otherwise the stream's size becomes half the
// length and the pairs are decoded into it; a pair that is not hexadecimal stops decoding with false
// (the bytes before it are decoded). Empty text: true, size 0.
bool HexTextToStream(std::string_view s, TMemoryStream& stream);
// Four digits per UTF-16 unit, most significant first.
AnsiString UnicodeToHexText(StringView ws);
// Empty unless the length is a multiple of 4; decoding stops at the first group that is not hex.
String HexTextToUnicode(std::string_view s);
// A new memory stream holding the bytes of s, positioned at 0.
std::unique_ptr<TRVMemoryStream> BinaryStringToStream(std::string_view s);

// Strings in lines ----------------------------------------------------------------------------------------
// UTF-8 with CR as byte 1 and LF as byte 2; a NUL character becomes "?" (it would end the line).
AnsiString EncodeRVFString(StringView ws);
// Bytes 1 and 2 back to CR and LF, then UTF-8 (utf8) or the system 8-bit code page.
String DecodeRVFString(std::string_view s, bool utf8);

// Making fields --------------------------------------------------------------------------------------------
// Integer tags: the decimal number. String tags (tagsArePChars): "0" for no tag or an empty one, else the
// text in double quotes (inner quotes doubled), encoded.
AnsiString MakeRVFTagStr(bool tagsArePChars, const TRVTag& tag);
// The quoted, encoded style name when useStyleNames and the number names a style (never for
// rvsDefStyle); else the decimal number.
AnsiString MakeRVFTextStyleRef(const TRVStyle* rvStyle, bool useStyleNames, int styleNo);
AnsiString MakeRVFParaStyleRef(const TRVStyle* rvStyle, bool useStyleNames, int paraNo);
// An item's name as a data line: its bytes, with CR, LF and NUL (which would end the line early)
// written as bytes 1, 2 and "?".
AnsiString MakeRVFNameLine(std::string_view name);
// The paragraph reference of an item record: paraNo, or -1 when forceSameAsPrev.
AnsiString MakeRVFItemParaRef(int paraNo, const TRVItemHost& rvData, bool forceSameAsPrev);

// Header-line fields ---------------------------------------------------------------------------------------
// Lines reach the readers without their line end, so a line "ends" where its view ends.
// An optional "-" and decimal digits; false (p unchanged) when p does not start with "-" or a digit or
// the field holds anything else. "-" alone gives 0.
bool ReadRVFInteger(std::string_view& p, int32_t& value);
// The bytes up to a space or the end; true when not empty.
bool ReadRVFWord(std::string_view& p, AnsiString& s);
// A double-quoted string in which a doubled quote stands for one; empty (p unchanged) when p is not at
// a quote; an unterminated string runs to the end of the line.
AnsiString ReadRVFQuotedString(std::string_view& p);
// The tag field: a quoted string when allowQuoted and p is at a quote, else a word (false when empty).
// Integer tags: the number (EConvertError when the text is no 32-bit number). String tags: the decoded
// text, except that the unquoted word 0 and an empty quoted text give no tag (an empty tag is written
// as 0).
bool ReadRVFTag(std::string_view& p, bool tagsArePChars, bool allowQuoted, bool utf8, TRVTag& tag);
// A number (nameUsed false), or a quoted style name (nameUsed true) looked up among the text (para)
// styles: the first equal name, case-sensitive, gives its index, none gives 0. False when the field is
// neither a number nor a quoted string.
bool ReadRVFTextStyleRef(const TRVStyle* rvStyle, std::string_view& p, int32_t& styleNo, bool& nameUsed, bool utf8);
bool ReadRVFParaStyleRef(const TRVStyle* rvStyle, std::string_view& p, int32_t& paraNo, bool& nameUsed, bool utf8);

// Pictures (any class with SaveToStream / LoadFromStream) -------------------------------------------------
// The picture's own stream form behind a 32-bit count.
template <typename TGraphicT>
void WriteSizedPicture(TStream& stream, const TGraphicT& graphic) {
    const int64_t start = BeginRVFSizedBlock(stream);
    graphic.SaveToStream(stream);
    EndRVFSizedBlock(stream, start);
}

// Pictures of the platform's picture classes (platform/graphics): their stream form as hexadecimal
// text or as the bytes of a data line.
AnsiString PictureToHexText(const TGraphic& graphic);
AnsiString PictureToBinaryString(const TGraphic& graphic);
// Decodes the text and lets the picture load whatever was decoded; answers whether the text was valid
// hexadecimal. Raises what the picture's loading raises.
bool HexTextToPicture(std::string_view s, TGraphic& graphic);
void BinaryStringToPicture(std::string_view s, TGraphic& graphic);
// A 32-bit count (checked against the bytes left) and that many bytes, loaded into the picture.
void ReadSizedPicture(TStream& stream, TGraphic& graphic);

} // namespace brimlow
