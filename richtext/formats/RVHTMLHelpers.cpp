#include "richtext/formats/RVHTMLHelpers.h"

namespace brimlow {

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

} // namespace brimlow
