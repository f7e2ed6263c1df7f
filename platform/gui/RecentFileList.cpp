/*
 * Keeps a short list of file names, newest first, and turns it into text and back. Both ways of
 * adding names compare them through SameFileOrName and respect FMaxCount, so a name that reaches a
 * listed file does not become a second entry.
 */
#include "platform/gui/RecentFileList.h"

#include <algorithm>

#include "platform/core/Files.h"

namespace brimlow {

bool SameFileOrName(StringView a, StringView b) { return a == b || SameFile(a, b); }

TRecentFileList::TRecentFileList(size_t maxCount) : FMaxCount(maxCount) {}

void TRecentFileList::Add(StringView name) {
    Remove(name);
    FItems.insert(FItems.begin(), String(name));
    if (FItems.size() > FMaxCount) FItems.resize(FMaxCount);
}

void TRecentFileList::Remove(StringView name) {
    std::erase_if(FItems, [&](const String& item) { return SameFileOrName(item, name); });
}

void TRecentFileList::DropMissing() {
    // Going backwards, an erase shifts only entries already checked.
    for (size_t i = FItems.size(); i-- > 0;)
        if (!FileExists(FItems[i])) FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(i));
}

String TRecentFileList::Text() const {
    String text;
    for (const String& item : FItems)
        if (item.find_first_of(u"\r\n") == String::npos) text += item + u"\r\n";
    return text;
}

void TRecentFileList::SetText(StringView text) {
    FItems.clear();
    size_t pos = 0;
    while (pos < text.size() && FItems.size() < FMaxCount) {
        size_t end = text.find_first_of(u"\r\n", pos);
        if (end == StringView::npos) end = text.size();
        const StringView line = text.substr(pos, end - pos);
        if (!line.empty() &&
            std::none_of(FItems.begin(), FItems.end(), [&](const String& i) { return SameFileOrName(i, line); }))
            FItems.emplace_back(line);
        // For "a", CR LF, "b" the first line ends at 1 and the two steps move pos to 3, where "b"
        // starts; LF CR yields one more empty line, which is skipped.
        pos = end;
        if (pos < text.size() && text[pos] == u'\r') ++pos;
        if (pos < text.size() && text[pos] == u'\n') ++pos;
    }
}

} // namespace brimlow
