// Checkpoints of a document: the chain ordered by item index and the pending checkpoint.
// Invariants: the chain holds exactly the checkpoints attached to items, in ascending item order, and
// each chained checkpoint is its item's Checkpoint; the number of a checkpoint is its position in the
// chain, and the pending one (after all chained ones) has number CPCount - 1.
#include "platform/core/Format.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVError.h"

namespace brimlow {

// Keeps a document's checkpoints in step with its items. A new checkpoint first waits in
// FNotAddedCP, which counts in FCPCount but is not in the chain; TakeNotAddedCP hands it out and
// LinkCheckpoint ties a checkpoint to an item. InsertCheckpoint and AttachItemCheckpoint go
// through UpdateCPPos, which finds the place in the chain by item number. Items own their
// checkpoints, while FFirstCP, FLastCP, Prev and Next are plain pointers, so a checkpoint must be
// unlinked before it is freed. While one is pending, adding another returns the pending number and
// changes nothing.
int TCustomRVData::AddNamedCheckpointExTag(StringView name, bool raiseEvent, TRVTag tag) {
    if (FNotAddedCP) return FCPCount - 1;
    FNotAddedCP = std::make_unique<TRVCPInfo>();
    FNotAddedCP->Name.assign(name);
    FNotAddedCP->RaiseEvent = raiseEvent;
    FNotAddedCP->Tag = std::move(tag);
    return FCPCount++;
}

// The count drops together with the pending checkpoint, so the result can go to LinkCheckpoint,
// which adds one again, without being counted twice.
std::unique_ptr<TRVCPInfo> TCustomRVData::TakeNotAddedCP() {
    if (FNotAddedCP) --FCPCount;
    return std::move(FNotAddedCP);
}

// Adds to FCPCount itself, so the checkpoint passed in must not be counted already. Null is
// ignored, and a second pending checkpoint raises before the first is touched.
void TCustomRVData::SetNotAddedCP(std::unique_ptr<TRVCPInfo> cp) {
    if (!cp) return;
    if (FNotAddedCP) throw EInvalidOperation("A checkpoint is pending already");
    FNotAddedCP = std::move(cp);
    ++FCPCount;
}

// Moves prevCP on to the new link, so a caller adding items in order can pass the same variable
// each time. The raw pointer is taken before SetCP, which empties cp.
void TCustomRVData::LinkCheckpoint(TCustomRVItemInfo& item, TRVCPInfo*& prevCP, std::unique_ptr<TRVCPInfo> cp) {
    if (!cp) return;
    ++FCPCount;
    TRVCPInfo* linked = cp.get();
    SetCP(item, prevCP, cp);
    prevCP = linked;
}

// Links cp right after prevCP, or at the head when prevCP is null, and leaves FCPCount to the
// caller.
void TCustomRVData::SetCP(TCustomRVItemInfo& item, TRVCPInfo*& prevCP, std::unique_ptr<TRVCPInfo>& cp) {
    if (!cp) return;
    TRVCPInfo* p = cp.get();
    p->ItemInfo = &item;
    p->Prev = prevCP;
    if (prevCP) {
        p->Next = prevCP->Next;
        if (p->Next) p->Next->Prev = p;
        prevCP->Next = p;
    } else {
        p->Next = FFirstCP;
        if (FFirstCP) FFirstCP->Prev = p;
        FFirstCP = p;
    }
    // In an empty chain both are null, so the first checkpoint becomes the last one too.
    if (prevCP == FLastCP) FLastCP = p;
    item.Checkpoint = std::move(cp);
}

void TCustomRVData::SetCheckpointInfo(int itemNo, TRVTag tag, StringView name, bool raiseEvent) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    if (!item->Checkpoint) {
        InsertCheckpoint(itemNo, std::move(tag), name, raiseEvent);
        return;
    }
    item->Checkpoint->Tag = std::move(tag);
    item->Checkpoint->Name.assign(name);
    item->Checkpoint->RaiseEvent = raiseEvent;
}

void TCustomRVData::InsertCheckpoint(int itemNo, TRVTag tag, StringView name, bool raiseEvent) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    if (item->Checkpoint) RaiseRVError(errRVCPExists);
    auto cp = std::make_unique<TRVCPInfo>();
    cp->Tag = std::move(tag);
    cp->Name.assign(name);
    cp->RaiseEvent = raiseEvent;
    cp->ItemInfo = item;
    TRVCPInfo* p = cp.get();
    item->Checkpoint = std::move(cp);
    // Counted before UpdateCPPos, because RenumberCheckpoints stops once it has met FCPCount
    // checkpoints and would otherwise miss the last one.
    ++FCPCount;
    UpdateCPPos(p, itemNo);
}

// Needs the chained ItemNo values to be current, hence the renumbering first. With checkpoints at
// items 2 and 9 and a new one at 5, the walk stops at 2 because 9 is greater than 5, and the new
// one goes between them.
void TCustomRVData::UpdateCPPos(TRVCPInfo* cp, int itemNo) {
    if (itemNo == -1 || !cp) return;
    RenumberCheckpoints();
    cp->ItemNo = itemNo;
    cp->Next = nullptr;
    cp->Prev = nullptr;
    if (!FFirstCP) {
        FFirstCP = FLastCP = cp;
    } else if (FFirstCP->ItemNo > itemNo) {
        cp->Next = FFirstCP;
        FFirstCP->Prev = cp;
        FFirstCP = cp;
    } else if (FLastCP->ItemNo > itemNo) {
        TRVCPInfo* at = FFirstCP;
        while (at->Next && at->Next->ItemNo <= itemNo) at = at->Next;
        cp->Next = at->Next;
        cp->Prev = at;
        if (at->Next) at->Next->Prev = cp;
        at->Next = cp;
    } else {
        cp->Prev = FLastCP;
        FLastCP->Next = cp;
        FLastCP = cp;
    }
}

bool TCustomRVData::RemoveCheckpoint(int itemNo) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    if (!item->Checkpoint) return false;
    FreeCheckpoint(item->Checkpoint, true, true);
    return true;
}

void TCustomRVData::FreeCheckpoint(std::unique_ptr<TRVCPInfo>& cp, bool adjustLinks, bool decCPCount) {
    if (!cp) return;
    // The count is left alone here because decCPCount below takes care of it; doing both would
    // subtract two.
    if (adjustLinks) UnlinkCheckpoint(cp.get(), false);
    cp.reset();
    if (decCPCount) --FCPCount;
}

// The item goes on owning its checkpoint; just the chain and the count let go of it, until
// AttachItemCheckpoint puts it back under the item's number at that time.
void TCustomRVData::DetachItemCheckpoint(int itemNo) {
    if (TRVCPInfo* cp = GetItem(itemNo)->Checkpoint.get()) UnlinkCheckpoint(cp, true);
}

void TCustomRVData::AttachItemCheckpoint(int itemNo) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    TRVCPInfo* cp = item->Checkpoint.get();
    if (!cp) return;
    cp->ItemInfo = item;
    ++FCPCount; // counted first, so that renumbering meets every checkpoint of the chain
    UpdateCPPos(cp, itemNo);
}

// The Prev and Next of cp itself stay set, and UpdateCPPos or SetCP overwrites them on relinking.
// The cleared ItemInfo makes GetCheckpointItemNo raise for a detached checkpoint.
void TCustomRVData::UnlinkCheckpoint(TRVCPInfo* cp, bool decCPCount) {
    if (!cp) return;
    cp->ItemInfo = nullptr;
    if (FFirstCP == cp) FFirstCP = cp->Next;
    if (FLastCP == cp) FLastCP = cp->Prev;
    if (cp->Prev) cp->Prev->Next = cp->Next;
    if (cp->Next) cp->Next->Prev = cp->Prev;
    if (decCPCount) --FCPCount;
}

TRVCPInfo* TCustomRVData::GetFirstCheckpoint() const { return FFirstCP ? FFirstCP : FNotAddedCP.get(); }

TRVCPInfo* TCustomRVData::GetLastCheckpoint() const { return FNotAddedCP ? FNotAddedCP.get() : FLastCP; }

TRVCPInfo* TCustomRVData::GetNextCheckpoint(const TRVCPInfo* cp) const {
    if (!cp) RaiseRVError(errRVNil);
    if (cp == FNotAddedCP.get()) return nullptr;
    if (cp->Next) return cp->Next;
    return cp == FLastCP ? FNotAddedCP.get() : nullptr;
}

TRVCPInfo* TCustomRVData::GetPrevCheckpoint(const TRVCPInfo* cp) const {
    if (!cp) RaiseRVError(errRVNil);
    if (cp == FNotAddedCP.get()) return FLastCP;
    return cp->Prev;
}

TRVCPInfo* TCustomRVData::GetCheckpointByNo(int no) const {
    if (no < 0 || no >= FCPCount) throw ERaveDoveError(Format(S(errRVCPByIndex), no));
    // With two chained checkpoints and a pending one FCPCount is 3, so number 2 is the pending one
    // and 0 and 1 are found by walking the chain.
    if (no == FCPCount - 1 && FNotAddedCP) return FNotAddedCP.get();
    TRVCPInfo* cp = FFirstCP;
    for (int i = 0; i < no && cp; ++i) cp = cp->Next;
    return cp;
}

int TCustomRVData::GetCheckpointNo(const TRVCPInfo* cp) const {
    if (!cp) RaiseRVError(errRVNil);
    if (cp == FNotAddedCP.get()) return FCPCount - 1;
    int no = 0;
    for (const TRVCPInfo* p = FFirstCP; p; p = p->Next, ++no)
        if (p == cp) return no;
    RaiseRVError(errRVInvalidCP);
}

int TCustomRVData::GetCheckpointItemNo(const TRVCPInfo* cp) const {
    if (!cp) RaiseRVError(errRVNil);
    if (cp == FNotAddedCP.get()) return -1;
    const int itemNo = cp->ItemInfo ? GetItemNo(cp->ItemInfo) : -1;
    if (itemNo < 0) RaiseRVError(errRVInvalidCP);
    return itemNo;
}

void TCustomRVData::GetCheckpointInfo(const TRVCPInfo* cp, TRVTag& tag, String& name, bool& raiseEvent) const {
    if (!cp) RaiseRVError(errRVNil);
    tag = cp->Tag;
    name = cp->Name;
    raiseEvent = cp->RaiseEvent;
}

TRVCPInfo* TCustomRVData::GetItemCheckpoint(int itemNo) const { return GetItem(itemNo)->Checkpoint.get(); }

TRVCPInfo* TCustomRVData::FindCheckpointByName(StringView name) const {
    for (TRVCPInfo* p = FFirstCP; p; p = p->Next)
        if (p->Name == name) return p;
    return FNotAddedCP && FNotAddedCP->Name == name ? FNotAddedCP.get() : nullptr;
}

TRVCPInfo* TCustomRVData::FindCheckpointByTag(const TRVTag& tag) const {
    const bool pchars = TagsArePChars();
    for (TRVCPInfo* p = FFirstCP; p; p = p->Next)
        if (AreTagsEqual(p->Tag, tag, pchars)) return p;
    return FNotAddedCP && AreTagsEqual(FNotAddedCP->Tag, tag, pchars) ? FNotAddedCP.get() : nullptr;
}

// Finds the last chained checkpoint strictly before the item. With checkpoints at items 2 and 5,
// item 5 gives the one at 2 and item 6 the one at 5.
TRVCPInfo* TCustomRVData::FindCPBeforeItem(int itemNo) {
    RenumberCheckpoints();
    if (!FFirstCP || FFirstCP->ItemNo >= itemNo) return nullptr;
    TRVCPInfo* cp = FFirstCP;
    while (cp->Next && cp->Next->ItemNo < itemNo) cp = cp->Next;
    return cp;
}

// A pending checkpoint is counted but belongs to no item, so while there is one the early stop is
// not reached and the scan runs over the whole document.
void TCustomRVData::RenumberCheckpoints() {
    if (FCPCount == 0) return;
    int met = 0;
    for (int i = 0; i < ItemCount() && met < FCPCount; ++i)
        if (TRVCPInfo* cp = GetItem(i)->Checkpoint.get()) {
            cp->ItemNo = i;
            ++met;
        }
}

} // namespace brimlow
