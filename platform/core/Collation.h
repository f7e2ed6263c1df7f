// Locale-aware string comparison and case mapping.
//
// Comparison follows one fixed collation locale (a setting, default "ru"), not the machine's locale, so
// stored string indexes sort the same everywhere. Results are -1 (less), 0 (equal), 1 (greater).
// Case-sensitive comparison orders lower case before upper case when the letters are otherwise equal;
// with ignoreCase letter case (and the other third-level differences such as character width) does not
// count, while accents and letters such as "ё" against "е" still do. Characters the collation ignores
// (most control characters) do not take part, so texts differing only in them compare equal.
//
// Case mapping works per UTF-16 unit and keeps the length: a BMP character with a one-to-one simple case
// mapping is mapped; surrogates and characters whose full mapping would change the length ("ß", "ﬁ")
// stay as they are. The mapping is the same for every locale.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/String.h"

namespace brimlow {

// The collation locale. Thread-safe; changing it takes effect for comparisons that start afterwards.
class CollationSettings {
public:
    static std::string Locale(); // default "ru"
    // Raises EConvertError for a name the collation library rejects. A locale without rules of its own
    // collates by the common root order.
    static void SetLocale(const std::string& locale);
};

// UTF-16 text.
int CollateCompare(StringView a, StringView b, bool ignoreCase = false);
// Compares at most `maxChars` code units of each side (a shorter side takes part as a whole).
int CollateCompareN(StringView a, StringView b, size_t maxChars, bool ignoreCase = false);

// 8-bit text in the system ANSI code page, converted to UTF-16 and compared. `maxChars` counts bytes; a
// lead byte whose trail byte is cut off by it is left out.
int CollateCompare(std::string_view a, std::string_view b, bool ignoreCase = false);
int CollateCompareN(std::string_view a, std::string_view b, size_t maxChars, bool ignoreCase = false);

// The collation's sort key of a text, appended to `out`: a byte string whose unsigned byte order (a
// key that is a prefix of another first) is the order CollateCompare gives with the same ignoreCase,
// and which is the same for texts it calls equal. The key ends with its only zero byte, so no key is a
// prefix of another: keys of several texts can be joined, and every byte of one inverted to reverse
// its order. Sorting many texts on keys made once beats calling the collator per comparison.
void AppendCollationKey(StringView text, bool ignoreCase, std::string& out);
// 8-bit text in the system ANSI code page, converted as CollateCompare converts it.
void AppendCollationKey(std::string_view text, bool ignoreCase, std::string& out);
// Whether two 8-bit texts in the ANSI code page collate equal (CollateCompare(a, b, ignoreCase) == 0),
// decided on their bytes: true with `equal` set when both hold printable ASCII only (0x20-0x7E), the
// code page is a single-byte one that decodes those bytes as themselves, and the current collation
// tells every such character apart from every other and from nothing (with ignoreCase: from all but
// its other case); false when that does not hold, and then CollateCompare must decide.
bool CollateEqualByBytes(std::string_view a, std::string_view b, bool ignoreCase, bool& equal);

// The usual short forms: ...Str is case-sensitive, ...Text ignores case; Same... test for 0.
int AnsiCompareStr(StringView a, StringView b);
int AnsiCompareText(StringView a, StringView b);
bool AnsiSameStr(StringView a, StringView b);
bool AnsiSameText(StringView a, StringView b);
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

// A letter or a decimal digit by the Unicode classification (one UTF-16 unit; surrogates are neither).
bool IsUnicodeLetterOrDigit(char16_t c);
// One UTF-16 unit mapped as described above.
char16_t UnicodeUpper(char16_t c);
char16_t UnicodeLower(char16_t c);
String AnsiUpperCase(StringView s);
String AnsiLowerCase(StringView s);

// 8-bit text in a code page (0, 1, 2 resolve to the settings): each character whose case partner exists
// in the code page with the same number of bytes is replaced by it; everything else stays, so the byte
// length is kept. An unsupported code page changes only ASCII letters.
AnsiString MultiByteUpperCase(int codePage, std::string_view s);
AnsiString MultiByteLowerCase(int codePage, std::string_view s);
// The same in the system ANSI code page.
AnsiString AnsiUpperCase(std::string_view s);
AnsiString AnsiLowerCase(std::string_view s);

} // namespace brimlow
