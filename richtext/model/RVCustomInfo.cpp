/*
 * Implements the shared base of the styles and the merging of one style collection into another.
 * MergeWith builds a map from incoming indices to indices in the receiving collection, asking the
 * virtual comparison methods of the incoming styles for matches. Copies keep their incoming
 * references until the whole map is known, and a last loop then lets AdjustMergedStyle translate
 * them. A class that overrides none of the comparisons is therefore appended in full by a smart
 * merge.
 */
#include "richtext/model/RVCustomInfo.h"

namespace brimlow {

// --- TCustomRVInfo ---

const TRVPropertyList& TCustomRVInfo::ClassProperties() {
    using C = TCustomRVInfo;
    // The defaults given here repeat the member initializers of the class, so the two have to
    // change together.
    static const TRVPropertyList list{
        RVProperty::Ordinal<C, &C::BaseStyleNo, &C::SetBaseStyleNo>("BaseStyleNo").WithDefault(-1),
        RVProperty::Text<C, &C::StyleName, &C::SetStyleName>("StyleName").WithStoreEmpty(),
        RVProperty::Ordinal<C, &C::Standard, &C::SetStandard>("Standard").WithDefault(1),
        RVProperty::Ordinal<C, &C::StyleTemplateId, &C::SetStyleTemplateId>("StyleTemplateId").WithDefault(-1),
    };
    return list;
}

void TCustomRVInfo::Assign(const TRVPersistent& source) {
    const auto* info = dynamic_cast<const TCustomRVInfo*>(&source);
    if (info == nullptr) {
        TRVPersistent::Assign(source);
        return;
    }
    FBaseStyleNo = info->FBaseStyleNo;
    FStyleName = info->FStyleName;
    FStandard = info->FStandard;
    FStyleTemplateId = info->FStyleTemplateId;
}

// With a result of False in both comparisons, a smart merge finds no match for a plain base style
// and adds a copy of it.
bool TCustomRVInfo::IsSimpleEqual(const TCustomRVInfo&, bool, bool) const { return false; }

bool TCustomRVInfo::IsSimpleEqualEx(const TCustomRVInfo&, const TRVIntegerList&) { return false; }

int32_t TCustomRVInfo::SimilarityValue(const TCustomRVInfo&) const { return 0; }

bool TCustomRVInfo::IsMapCandidate(int pass, const TCustomRVInfo&) const { return pass == 3; }

int32_t TCustomRVInfo::MapReference(int32_t reference, const TRVIntegerList* mapping) {
    if (reference < 0 || mapping == nullptr) return reference;
    // With a map of {4, 7}, reference 1 becomes 7, while reference 2 lies past the end and becomes
    // -1.
    return reference < mapping->Count() ? mapping->Items(reference) : -1;
}

void TCustomRVInfo::AdjustMergedStyle(const TRVIntegerList& mapping, const TRVIntegerList*) {
    FStandard = false;
    FBaseStyleNo = MapReference(FBaseStyleNo, &mapping);
}

// --- TCustomRVInfos ---

std::vector<String> TCustomRVInfos::StyleNames() const {
    std::vector<String> names;
    names.reserve(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i) names.push_back(InfoAt(i).StyleName());
    return names;
}

bool TCustomRVInfos::AcceptsItemsOf(const TRVCollection& source) const {
    // An empty source passes, as there is no item to refuse.
    for (int i = 0; i < source.Count(); ++i)
        if (!IsItemClassOf(source.ItemAt(i))) return false;
    return true;
}

void TCustomRVInfos::MergeWith(TCustomRVInfos& styles, TRVStyleMergeMode mode, TRVIntegerList& mapping,
                               const TRVIntegerList* textStyleMapping, const TRVAfterAddStyle& afterAddStyle) {
    // Both counts are taken before anything is added: oldCount later separates the existing styles
    // from the appended ones.
    const int incomingCount = styles.Count();
    const int oldCount = Count();
    mapping.Clear();
    mapping.SetCapacity(incomingCount);

    auto addCopy = [&](TCustomRVInfo& incoming) -> TCustomRVInfo& {
        auto& added = static_cast<TCustomRVInfo&>(AddItem());
        added.Assign(incoming);
        return added;
    };

    switch (mode) {
    case TRVStyleMergeMode::rvs_merge_Map:
        for (int i = 0; i < incomingCount; ++i) {
            const TCustomRVInfo& incoming = styles.InfoAt(i);
            int best = -1;
            int32_t bestScore = 0;
            // A later pass runs only while nothing has been found, so a weak match in an early
            // pass beats a better score in a later one.
            for (int pass = 0; pass < 4 && best < 0; ++pass) {
                for (int j = 0; j < oldCount; ++j) {
                    const TCustomRVInfo& candidate = InfoAt(j);
                    if (!incoming.IsMapCandidate(pass, candidate)) continue;
                    const int32_t score = incoming.SimilarityValue(candidate);
                    // The first candidate is taken whatever its score, since scores may be
                    // negative; on a tie the lower index stays.
                    if (best < 0 || score > bestScore) {
                        best = j;
                        bestScore = score;
                    }
                }
            }
            mapping.Add(best);
        }
        break;
    case TRVStyleMergeMode::rvs_merge_Append:
        for (int i = 0; i < incomingCount; ++i) {
            // The index is recorded before the copy exists: with 3 styles present, the first
            // incoming one gets 3.
            mapping.Add(Count());
            TCustomRVInfo& added = addCopy(styles.InfoAt(i));
            // The callback sees the style before AdjustMergedStyle, with its references still
            // being incoming indices.
            if (afterAddStyle) afterAddStyle(added);
        }
        break;
    case TRVStyleMergeMode::rvs_merge_SmartMerge: {
        TRVIntegerList matchedOnce; // indices given to incoming styles that may be matched only once
        for (int i = 0; i < incomingCount; ++i) {
            TCustomRVInfo& incoming = styles.InfoAt(i);
            int chosen = -1;
            // The same position is tried first, so that merging an identical sheet maps each index
            // to itself even when equal styles occur twice.
            if (i < Count() && incoming.IsSimpleEqualEx(InfoAt(i), mapping) && matchedOnce.IndexOf(i) < 0)
                chosen = i;
            for (int j = 0; chosen < 0 && j < Count(); ++j)
                if (incoming.IsSimpleEqualEx(InfoAt(j), mapping) && matchedOnce.IndexOf(j) < 0) chosen = j;
            if (chosen < 0) {
                chosen = Count();
                TCustomRVInfo& added = addCopy(incoming);
                incoming.PrepareAddedCopy(added);
                if (afterAddStyle) afterAddStyle(added);
            }
            // Added only after the comparisons, so during step i the map holds exactly the entries
            // of incoming styles 0 to i-1.
            mapping.Add(chosen);
            if (incoming.IsMatchedOnce()) matchedOnce.Add(chosen);
        }
        break;
    }
    }

    // This waits for the complete map because a style may refer to a later incoming one. Styles
    // below oldCount keep their references, and in Map mode the loop has nothing to do.
    for (int k = oldCount; k < Count(); ++k) InfoAt(k).AdjustMergedStyle(mapping, textStyleMapping);
}

} // namespace brimlow
