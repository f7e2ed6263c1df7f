// A checkpoint: a named, tagged position attached to one item. A document keeps its checkpoints in a
// doubly linked chain ordered by item index (Next/Prev do not own); the item that a checkpoint belongs
// to owns it, and a checkpoint that waits for the next added item is owned by its document.
#pragma once

#include <memory>

#include "platform/core/String.h"
#include "richtext/model/RVTag.h"

namespace brimlow {

class TCustomRVItemInfo;

class TRVCPInfo {
public:
    String Name;
    TRVCPInfo* Next = nullptr;
    TRVCPInfo* Prev = nullptr;
    bool RaiseEvent = false; // the control raises its checkpoint event for this one
    bool Persistent = false; // kept with the checkpoint and written to RVF
    TCustomRVItemInfo* ItemInfo = nullptr; // the item it belongs to; none while pending
    int ItemNo = -1;                       // cached index of that item, valid right after renumbering
    TRVTag Tag;

    // Copies Name, RaiseEvent, Persistent and the tag (a string tag duplicated); not the links, the item
    // or ItemNo.
    void Assign(const TRVCPInfo& source, bool tagsArePChars);
    std::unique_ptr<TRVCPInfo> CreateCopy(bool tagsArePChars) const;
};

} // namespace brimlow
