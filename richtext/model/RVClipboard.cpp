/*
 * Finds a format's name by comparing in turn, because the four identifiers are variables and
 * cannot be switch labels.
 */
#include "richtext/model/RVClipboard.h"

namespace brimlow {

StringView RVClipboardFormatName(uint16_t format) {
    if (format == ClipboardFormatRVF) return u"RaveDove Format";
    if (format == ClipboardFormatRTF) return u"Rich Text Format";
    if (format == ClipboardFormatURL) return u"UniformResourceLocator";
    if (format == ClipboardFormatHTML) return u"HTML Format";
    return {};
}

} // namespace brimlow
