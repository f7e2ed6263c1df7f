// Small helpers that HTML output and link targets share: text escaping in the three storage forms
// (8-bit text, raw UTF-16, UTF-16 strings), colours as HTML and CSS values, Symbol-font characters as
// entity references, encoding names, attribute syntax of HTML 4 and XHTML, and percent-decoding.
// Output is 8-bit text whose bytes are already in the output encoding.
#pragma once

#include "platform/core/Color.h"
#include "platform/core/String.h"
#include "platform/core/EnumSet.h"
#include "richtext/model/RVFont.h"
#include "richtext/model/RVTypes.h"

namespace brimlow {

class TCustomRVFontInfo;
class TRVStyle;


// 0-9 for the digits, 10-15 for A-F and a-f, 0 for any other character.
int HexDigitValue(char16_t ch);
// True for the 22 hexadecimal digit characters.
bool IsHexDigitW(char16_t ch);
// Replaces every "%" followed by two hexadecimal digits by the character of that value, scanning once
// from the start (a decoded "%" is not decoded again). With decodeLineBreaks False, %0D and %0A stay
// encoded.
String DecodePercentEscapes(StringView s, bool decodeLineBreaks);

// Text escaping. isHTMLCode: the text is HTML code and passes unescaped. A space is "&nbsp;" at the
// start, at the end and after another space that was written plain; "&", "<", ">" and U+00A0 become
// entities.
// Raw UTF-16 as 7-bit text: other characters as "&#N;" (a surrogate pair as one reference to its code
// point, a lone surrogate as &#65533;). Raises ERaveDoveError for an odd byte length.
AnsiString UnicodeToHTMLCharRefs(std::string_view rawUnicode, bool isHTMLCode);
// Raw UTF-16 as UTF-8 (lone surrogates as U+FFFD). Raises ERaveDoveError for an odd byte length.
std::string EscapeHTMLText(std::string_view rawUnicode, bool isHTMLCode);
// The same two escapes written from d on, which has room for the bound of the raw text's byte length;
// they answer the end of what they wrote (the writers put text straight into their output). An odd
// length raises before anything is written.
inline size_t HTMLCharRefsBound(size_t rawBytes) { return rawBytes / 2 * 8; }
char* PutHTMLCharRefs(char* d, std::string_view rawUnicode, bool isHTMLCode);
inline size_t EscapedHTMLTextBound(size_t rawBytes) { return rawBytes / 2 * 6; }
char* PutEscapedHTMLText(char* d, std::string_view rawUnicode, bool isHTMLCode);
// 8-bit text: "&", ">", "<" as entities, a run of n >= 2 spaces as n-1 "&nbsp;" and one space.
AnsiString EscapeHTMLAnsiText(std::string_view text, bool isHTMLCode);

// Colours: clWindowText is black, clNone empty (also when quoted), others "#rrggbb" in lower case.
AnsiString ColorToHTMLA(TColor color, bool quoted);
String ColorToHTMLW(TColor color, bool quoted);
// "transparent" for clNone, else the unquoted ColorToHTMLA.
AnsiString ColorToCSSA(TColor color);

// The HTML font size 1..7 of a point size.
int HTMLFontSizeFromPoints(int points);

// Symbol-font characters 0x20..0xFE as entity references or characters ("&", "<", ">" and the degree
// sign as entities); others are dropped. UTF-16 units from U+F000 are first folded to 0x00..0xFF.
AnsiString SymbolFontToHTMLEntities(std::string_view text);
// Raises ERaveDoveError for an odd byte length.
AnsiString SymbolRawUnicodeToHTMLEntities(std::string_view rawUnicode);
AnsiString SymbolFontToHTMLEntitiesW(StringView text);

// The encoding name of a font charset ("Windows-1251" for 204), empty for charsets without one.
AnsiString CharsetToHTMLEncoding(int charset);

// Attribute syntax: " /" before the end of empty elements under XHTML; a Boolean attribute as name or
// name="name"; numbers and values quoted under XHTML (a value already in double quotes stays as it is).
AnsiString HTMLEmptyTagEnd(TRVSaveOptions options);
AnsiString HTMLBooleanAttr(std::string_view name, TRVSaveOptions options);
AnsiString HTMLIntAttrValueA(int64_t value, TRVSaveOptions options);
AnsiString HTMLAttrValueA(std::string_view value, TRVSaveOptions options);

// Every backslash as a slash.
String BackslashesToSlashes(StringView s);
// s, then separator and add when both are not empty (add alone when s is empty).
void AppendWithSeparatorW(String& s, StringView add, StringView separator);
void AppendWithSeparatorA(AnsiString& s, std::string_view add, std::string_view separator);
inline void AppendWithSpaceW(String& s, StringView add) { AppendWithSeparatorW(s, add, u" "); }
inline void AppendWithSpaceA(AnsiString& s, std::string_view add) { AppendWithSeparatorA(s, add, " "); }

// Font and style tags of the writer without CSS (UTF-16 where a face name may stand in them). Relative
// tags switch from baseStyle to style and back: only what differs is opened and closed. The face name
// is written with "&", "<", ">" and '"' as entities.
String HTMLOpenFontTags(const TCustomRVFontInfo& style, const TCustomRVFontInfo& baseStyle, bool relative,
                        TRVSaveOptions options);
AnsiString HTMLCloseFontTags(const TCustomRVFontInfo& style, const TCustomRVFontInfo& baseStyle, bool relative);
// The tags that switch from text style `style` to the font `font` (a list marker's own font) and back.
String HTMLOpenFontTagsForFont(const TFontDescription& font, const TCustomRVFontInfo& style, bool withFace,
                               TRVSaveOptions options);
AnsiString HTMLCloseFontTagsForFont(const TFontDescription& font, const TCustomRVFontInfo& style, bool withFace);
// The CSS declarations of a font ("font-weight: bold; font-size: 11pt; ... color: #000000;").
String FontToCSS(const TFontDescription& font, bool withFamily);
// A font name as a CSS string in single quotes, with quotes, backslashes and markup characters escaped.
String CSSQuotedFontName(StringView name);
// Text with "&", "<", ">" and '"' as entities, for attribute values taken from documents or hosts.
String EscapeHTMLAttrValue(StringView text);
// Percent-encodes what may not stand raw in a picture location (src, background, url('...')): quotes,
// markup characters, "&", "#", "?", "%", backslash, parentheses, space and control characters.
String EncodeHTMLLocation(StringView location);

// The code page of a page written without UTF-8: that of the encoding its charset line names (text
// style 0's charset when the charset table has it, else the style sheet's code page). Text in any other
// code page is converted into it, or written as character references.
int HTMLPageCodePage(const TRVStyle& rvStyle);
// s in the page's encoding (UTF-8, or HTMLPageCodePage with "?" for what it lacks).
AnsiString UnicodeToHTMLStr(StringView s, TRVSaveOptions options, const TRVStyle& rvStyle);
// UTF-16 text as output bytes: UTF-8 under rvsoUTF8, else the code page (0 is the system code page),
// "?" for what it lacks.
AnsiString UnicodeToHTMLStrCP(StringView s, TRVSaveOptions options, int codePage);
AnsiString UnicodeToCSSStr(StringView s, bool utf8, int codePage);

} // namespace brimlow
