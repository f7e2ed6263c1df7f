/*
 * Builds short strings and a font size from plain values, keeping no state between calls.
 */
#include "richtext/model/RVFuncs.h"

#include <algorithm>

namespace brimlow {

String MakeHintAttribute(TRVSaveFormat saveFormat, StringView hint) {
    if (hint.empty()) return {};
    if (saveFormat != TRVSaveFormat::rvsfHTML && saveFormat != TRVSaveFormat::rvsfRTF) return String(hint);
    String h(hint);
    std::replace(h.begin(), h.end(), u'"', u'\'');
    if (saveFormat == TRVSaveFormat::rvsfHTML) {
        // Markup characters of the hint stay text inside the attribute.
        String escaped;
        // One pass over the characters, so the ampersand of an entity just added is not escaped
        // again.
        for (char16_t c : h) {
            if (c == u'&') escaped += u"&amp;";
            else if (c == u'<') escaped += u"&lt;";
            else if (c == u'>') escaped += u"&gt;";
            else escaped.push_back(c);
        }
        return u"title=\"" + escaped + u"\"";
    }
    return u"\\o \"" + h + u"\"";
}

// Size 10 rounds up to 12 and gives 7; the sign test makes negative sizes mirror this, so -10
// gives -7.
int SubSuperScriptFontSize(int size) {
    if (size % 3 == 0) return 2 * size / 3;
    const int up = (size / 3 + (size > 0 ? 1 : 0)) * 3;
    return 2 * up / 3 - 1;
}

String RomanNumber(int n) {
    if (n < 1) return u"?";
    // Descending order with the subtractive pairs makes the greedy loop work: 1994 becomes M, CM,
    // XC, IV.
    static constexpr struct { int Value; const char16_t* Letters; } kRoman[] = {
        {1000, u"M"}, {900, u"CM"}, {500, u"D"}, {400, u"CD"}, {100, u"C"}, {90, u"XC"}, {50, u"L"},
        {40, u"XL"}, {10, u"X"}, {9, u"IX"}, {5, u"V"}, {4, u"IV"}, {1, u"I"}};
    String r;
    for (const auto& step : kRoman)
        while (n >= step.Value) {
            r += step.Letters;
            n -= step.Value;
        }
    return r;
}

String AlphaNumber(int n) {
    String r;
    while (n > 0) {
        // There is no zero digit, hence n - 1: 28 gives B, then 1 gives A, so "AB".
        r.insert(r.begin(), static_cast<char16_t>(u'A' + (n - 1) % 26));
        n = (n - 1) / 26;
    }
    return r;
}

} // namespace brimlow
