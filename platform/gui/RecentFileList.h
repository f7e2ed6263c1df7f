// The recently used files: at most MaxCount names, newest first. Two names are one entry when they
// reach the same file (same device and inode) or, when either is missing, when they are equal.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/String.h"

namespace brimlow {

// True when both names reach the same file, or when the names are equal.
bool SameFileOrName(StringView a, StringView b);

class TRecentFileList {
public:
    explicit TRecentFileList(size_t maxCount = 5);

    const std::vector<String>& Items() const { return FItems; }
    size_t MaxCount() const { return FMaxCount; }

    // Puts the name at the top; an entry of the same file moves there; beyond MaxCount the oldest drops.
    void Add(StringView name);
    // Removes the entry of the same file, if any.
    void Remove(StringView name);
    void Clear() { FItems.clear(); }
    // Removes, from the last entry to the first, every entry whose file does not exist.
    void DropMissing();

    // One name per line, each ended by CR LF, newest first; names holding a line break are left out.
    String Text() const;
    // Replaces the entries by the lines of `text` (CR LF, LF or CR), the first line newest; empty lines
    // are skipped, so is a later line of a file already listed, and only the first MaxCount names are kept.
    void SetText(StringView text);

private:
    size_t FMaxCount;
    std::vector<String> FItems;
};

} // namespace brimlow
