/*
 * Copies a checkpoint's content into another record; CreateCopy fills a fresh one, which therefore
 * starts unlinked, without an item and with ItemNo -1.
 */
#include "richtext/model/RVCheckpoint.h"

namespace brimlow {

void TRVCPInfo::Assign(const TRVCPInfo& source, bool tagsArePChars) {
    Name = source.Name;
    RaiseEvent = source.RaiseEvent;
    Persistent = source.Persistent;
    Tag = DuplicateTag(source.Tag, tagsArePChars);
}

std::unique_ptr<TRVCPInfo> TRVCPInfo::CreateCopy(bool tagsArePChars) const {
    auto cp = std::make_unique<TRVCPInfo>();
    cp->Assign(*this, tagsArePChars);
    return cp;
}

} // namespace brimlow
