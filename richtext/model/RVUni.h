// Raw item text and code pages. Item text is kept as raw bytes: 8-bit characters in the code page of
// the text style, or UTF-16LE code units (two bytes, low byte first) when the item is Unicode. Lengths
// and 1-based positions count characters: code units in Unicode form, bytes otherwise.
//
// Code pages are the platform's numbers; 0, 1 and 2 stand for the system ANSI, OEM and Macintosh code
// pages (platform/core/CodePage.h). Conversions never fail: an unsupported code page converts with the
// system ANSI code page, and what cannot be mapped becomes "?".
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/Stream.h"
#include "platform/core/String.h"
#include "richtext/model/RVStrFuncs.h"
#include "richtext/model/RVTypes.h"

namespace brimlow {

// Raw text -----------------------------------------------------------------------------------------------
int RawTextLength(const TRVRawByteString& text, TRVItemOptions options);
// Characters index .. index + count - 1 (1-based), the count cut to the text. Requires (checked,
// EListError): 1 <= index <= length + 1.
TRVRawByteString CopyRawText(const TRVRawByteString& text, int index, int count, TRVItemOptions options);
TRVRawByteString StringToRawUnicode(StringView s);
// Raises ERaveDoveError "Can't perform Unicode operation" for an odd byte length.
String RawUnicodeToString(std::string_view text);
void CheckRawUnicodeLength(size_t byteLength);
String RawTextToString(const TRVRawByteString& text, bool isUnicode, int codePage);
TRVRawByteString StringToRawText(StringView s, bool isUnicode, int codePage);
// Every byte 0 of 8-bit text becomes "?".
void ReplaceNulChars(TRVRawByteString& text);

// 8-bit text <-> UTF-16 ------------------------------------------------------------------------------------
TRVRawByteString AnsiToUnicodeText(int codePage, std::string_view text);
// Raises ERaveDoveError "Can't perform Unicode operation" for an odd byte length.
AnsiString UnicodeToAnsiText(int codePage, std::string_view text);
AnsiString AnsiToUTF8Text(int codePage, std::string_view text);
// There is no keyboard layout to consult: the system ANSI code page.
int GetKeyboardCodePage();
TRVRawByteString KeyboardAnsiToUnicode(std::string_view text);
bool IsUnicodeConvertibleToCodePage(StringView text, int codePage); // always false

// Charsets, code pages, languages --------------------------------------------------------------------------
uint8_t CodePageToCharset(int codePage);
int CharsetToCodePage(uint8_t charset);
int CharsetToLanguage(uint8_t charset);
uint16_t RVMakeLangID(int primary, int sub);
uint32_t RVMakeLCID(int langId, int sortId);
uint32_t LanguageToLocale(int language);

// Text kind of a stream or string --------------------------------------------------------------------------
enum : int { rvtkOddLength = 0, rvtkUnicode = 1, rvtkAnsi = 2, rvtkEmpty = 3, rvtkError = 4 };
// Reads from the stream's position: 3 empty, 0 odd size, 1 UTF-16 (a byte-order mark, or a byte 0 in
// the first 502 bytes), 2 8-bit, 4 when reading fails. The stream stays where reading ended.
int DetectStreamTextKind(TStream& stream);
int DetectFileTextKind(StringView fileName);
int DetectStringTextKind(std::string_view text);
// Swaps the two bytes of each unit.
void SwapUnicodeBytes(std::span<char16_t> units);
// Drops a leading FEFF; a leading FFFE is dropped and the rest byte-swapped. `units` shrinks to the text.
void SkipUnicodeBOM(std::span<char16_t>& units);

// Searching and replacing ----------------------------------------------------------------------------------
// The first unit equal to ch among count units; none when count is 0 or there is none.
const char16_t* RVWStrScan(const char16_t* p, char16_t ch, int count);
// The first occurrence of subLen units of subStr within strLen units of str; none when either is
// missing, subLen is 0 or above strLen.
const char16_t* RVWStrPos(const char16_t* str, const char16_t* subStr, int strLen, int subLen);
// 1-based byte position (2 * index + 1) of the first unit equal to ch, 0 when none.
int RawUnicodeCharPos(const char16_t* p, int count, char16_t ch);
// Each tab character replaced by spacesCount spaces (removed for 0 or less).
AnsiString ReplaceTabsA(std::string_view text, int spacesCount);
TRVRawByteString ReplaceTabsW(std::string_view text, int spacesCount);
// Every occurrence of oldText replaced by newText, searching again over the changed text after each
// replacement. When newText contains oldText (the search could never end) the replacement is one
// left-to-right pass; the number of replacements is bounded in any case.
void ReplaceStrW(String& s, StringView oldText, StringView newText);
void ReplaceAnsiStr(AnsiString& s, std::string_view oldText, std::string_view newText);
// One left-to-right pass: the search continues after each inserted text.
void ReplaceAnsiStrForward(AnsiString& s, std::string_view oldText, std::string_view newText);

} // namespace brimlow
