/*
 * Expands a list level's format string in one left-to-right pass, fetching argument texts through
 * a callback; a rejected string gives up at once with an empty result.
 */
#include "richtext/model/RVListFormat.h"

namespace brimlow {

String RVFormatListString(StringView format, int64_t argCount, const std::function<String(int64_t)>& arg) {
    String r;
    int64_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (c != u'%') {
            r.push_back(c);
        } else {
            if (++i >= format.size()) return {};
            if (format[i] == u'%') {
                r.push_back(u'%');
            } else {
                int64_t index = next;
                if (format[i] >= u'0' && format[i] <= u'9') {
                    index = 0;
                    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
                        index = index * 10 + (format[i] - u'0');
                        // Testing after each digit keeps index below argCount, so a long run of
                        // digits cannot overflow: with argCount 9, "%12:s" fails as soon as the 2
                        // makes index 12.
                        if (index >= argCount) return {};
                        ++i;
                    }
                    if (i >= format.size() || format[i] != u':') return {};
                    ++i;
                }
                if (i >= format.size() || (format[i] != u's' && format[i] != u'S') || index >= argCount) return {};
                r += arg(index);
                next = index + 1;
            }
        }
        // Checked after each piece, so r outgrows the limit by one argument at most.
        if (r.size() > kRVMaxMarkerText) return {};
    }
    return r;
}

} // namespace brimlow
