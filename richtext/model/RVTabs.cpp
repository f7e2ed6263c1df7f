/*
 * Keeps a list of tab stops in order of position, so that stops can be looked up by binary search.
 * Changing a stop's position makes the stop ask its collection to sort itself again, and assigning
 * one stop to another takes the same path. Merging, intersecting and deleting by position all rest
 * on that lookup and therefore need sorted lists. Comparison and similarity scoring pair stops by
 * index instead, which also presumes the same order on both sides.
 */
#include "richtext/model/RVTabs.h"

#include <cstdlib>

#include "richtext/model/RVSimilarity.h"

namespace brimlow {

// --- TRVTabInfo ---

const TRVPropertyList& TRVTabInfo::ClassProperties() {
    using C = TRVTabInfo;
    static const TRVPropertyList list{
        RVProperty::Ordinal<C, &C::Align, &C::SetAlign>("Align", TRVTabAlignNames).WithDefault(0),
        RVProperty::Ordinal<C, &C::Position, &C::SetPosition>("Position"),
        RVProperty::Text<C, &C::Leader, &C::SetLeader>("Leader"),
    };
    return list;
}

// Re-sorts also when the value stays: a stop added at 0 and set to 0 must still move into order.
void TRVTabInfo::SetPosition(int32_t v) {
    FPosition = v;
    // The cast gives null for a stop outside a TRVTabInfos, and then the position is just stored.
    // Otherwise the sort may give this stop a new index, so an index taken before the call may be
    // stale.
    if (auto* tabs = dynamic_cast<TRVTabInfos*>(Collection())) {
        tabs->BeginUpdate();
        tabs->SortTabs();
        tabs->EndUpdate();
    }
}

void TRVTabInfo::Assign(const TRVPersistent& source) {
    const auto* tab = dynamic_cast<const TRVTabInfo*>(&source);
    if (tab == nullptr) {
        TRVPersistent::Assign(source);
        return;
    }
    // Uses the setter, not the field, so that the collection is re-sorted; alignment and leader
    // play no part in the order and can be copied directly.
    SetPosition(tab->FPosition);
    FAlign = tab->FAlign;
    FLeader = tab->FLeader;
}

bool TRVTabInfo::IsEqual(const TRVTabInfo& value) const {
    return FPosition == value.FPosition && FAlign == value.FAlign && FLeader == value.FLeader;
}

int32_t TRVTabInfo::SimilarityValue(const TRVTabInfo& value) const {
    int64_t score = IntSimilarity(FPosition, value.FPosition, 200);
    if (FAlign == value.FAlign) score += 100;
    if (FLeader == value.FLeader) score += 50;
    return SaturateScore(score);
}

String TRVTabInfo::GetDisplayName() const {
    // Indexed by the ordinal of FAlign, so the words must stay in the order of TRVTabAlign.
    static const char16_t* const words[] = {u"left", u"right", u"center"};
    String s = words[static_cast<int>(FAlign)];
    s += u" at ";
    s += IntToStr(FPosition);
    if (!FLeader.empty()) {
        s += u" (";
        for (int i = 0; i < 5; ++i) s += FLeader;
        s += u")";
    }
    return s;
}

// --- TRVTabInfos ---

std::unique_ptr<TRVCollectionItem> TRVTabInfos::CreateItem() { return std::make_unique<TRVTabInfo>(); }

bool TRVTabInfos::AcceptsItemsOf(const TRVCollection& source) const {
    return dynamic_cast<const TRVTabInfos*>(&source) != nullptr;
}

void TRVTabInfos::SortTabs() {
    SortItems([](const TRVCollectionItem& a, const TRVCollectionItem& b) {
        return static_cast<const TRVTabInfo&>(a).Position() < static_cast<const TRVTabInfo&>(b).Position();
    });
}

// Narrows lo and hi until they are neighbours, then tests both. For 30 in 10, 20, 30, 40: mid 1
// holds 20, so lo = 1; mid 2 holds 30, so hi = 2; lo fails and hi matches, giving 2. Among equal
// positions the first index is returned, because hi also moves on equality and lo is tested first.
int TRVTabInfos::Find(int32_t position) const {
    if (Count() == 0) return -1;
    int lo = 0, hi = Count() - 1;
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (Items(mid).Position() >= position) hi = mid;
        else lo = mid;
    }
    if (Items(lo).Position() == position) return lo;
    if (Items(hi).Position() == position) return hi;
    return -1;
}

bool TRVTabInfos::IsEqual(const TRVTabInfos& value) const {
    if (Count() != value.Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (!Items(i).IsEqual(value.Items(i))) return false;
    return true;
}

void TRVTabInfos::Intersect(const TRVTabInfos& value) {
    // Runs backwards so that a deletion shifts only stops already checked.
    for (int i = Count() - 1; i >= 0; --i) {
        const int j = value.Find(Items(i).Position());
        if (j < 0 || !Items(i).IsEqual(value.Items(j))) Delete(i);
    }
}

void TRVTabInfos::AddFrom(const TRVTabInfos& source) {
    if (&source == this) return;
    for (int i = 0; i < source.Count(); ++i) {
        const TRVTabInfo& stop = source.Items(i);
        const int j = Find(stop.Position());
        // An added stop sits at the end with position 0 until Assign sets its position and sorts,
        // which has the list in order again for the next Find.
        TRVTabInfo& target = j >= 0 ? Items(j) : Add();
        target.Assign(stop);
    }
}

void TRVTabInfos::DeleteList(const TRVIntegerList& positions) {
    for (int32_t position : positions.Values()) {
        // A listed position without a stop is ignored, and each listing removes at most one stop.
        const int j = Find(position);
        if (j >= 0) Delete(j);
    }
}

int32_t TRVTabInfos::SimilarityValue(const TRVTabInfos& value) const {
    const int common = std::min(Count(), value.Count());
    int64_t score = 0;
    for (int i = 0; i < common; ++i) score += Items(i).SimilarityValue(value.Items(i));
    // One of the two differences is zero. With 3 and 5 stops, common is 3 and the penalty is 400 *
    // 2 = 800.
    score -= int64_t(400) * (Count() - common + value.Count() - common);
    return SaturateScore(score);
}

} // namespace brimlow
