/*
 * Gives list styles their copying, comparison and storage, and lets the style sheet's collection
 * find an equal style or append one. The identifier is drawn lazily, so saving a style or
 * comparing identifiers can fill it in even through a const reference. Copying normally leaves the
 * target's identifier alone; only a flag on the target's collection, or PrepareAddedCopy, carries
 * it over. The searches therefore ignore identifiers and go by content.
 */
#include "richtext/model/RVListInfo.h"

#include "platform/core/Random.h"
#include "richtext/formats/RVComponentStream.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {
using C = TRVListInfo;
}

TRVListInfo::TRVListInfo() { FStyleName = u"List Style"; }

TRVListInfo::~TRVListInfo() = default;

const TRVPropertyList& TRVListInfo::ClassProperties() {
    // Levels has a const and a non-const overload; the cast selects the const one, as the bare
    // member name would be ambiguous.
    constexpr auto levels = static_cast<const TRVListLevelCollection& (C::*)() const>(&C::Levels);
    static const TRVPropertyList list{
        TCustomRVInfo::ClassProperties(),
        {
            RVProperty::Object<C, levels>("Levels", true),
            RVProperty::Ordinal<C, &C::OneLevelPreview, &C::SetOneLevelPreview>("OneLevelPreview").WithDefault(0),
        }};
    return list;
}

void TRVListInfo::SetLevels(const TRVListLevelCollection& value) {
    if (&value != &FLevels) FLevels.Assign(value);
}

// Zero marks an identifier not yet drawn, so a drawn 0 is rejected and drawn again. The field is
// mutable because this happens inside a const call.
int32_t TRVListInfo::ListID() const {
    while (FListID == 0) FListID = Random(2147483647);
    return FListID;
}

void TRVListInfo::Assign(const TRVPersistent& source) {
    if (const auto* s = dynamic_cast<const TRVListInfo*>(&source); s && s != this) {
        SetLevels(s->FLevels);
        FOneLevelPreview = s->FOneLevelPreview;
        // The flag is looked up on the collection of the target, not of the source; a style
        // outside a TRVListInfos keeps its own identifier. Reading s->ListID() draws a missing one
        // in the source first, so both end up with the same number.
        const auto* lists = dynamic_cast<const TRVListInfos*>(Collection());
        if (lists && lists->FRaveDoveAllowAssignListID) FListID = s->ListID();
    }
    TCustomRVInfo::Assign(source);
}

void TRVListInfo::DefineProperties(TRVFiler& filer) {
    filer.DefineProperty(
        "LstID", [this](TRVReader& r) { FListID = static_cast<int32_t>(r.ReadInteger()); },
        [this](TRVWriter& w) { w.WriteInteger(ListID()); }, true);
}

bool TRVListInfo::IsSimpleEqual(const TCustomRVInfo& value, bool, bool ignoreID) const {
    const auto* v = dynamic_cast<const TRVListInfo*>(&value);
    if (!v || FOneLevelPreview != v->FOneLevelPreview || FLevels.Count() != v->FLevels.Count()) return false;
    // Skipped entirely with ignoreID, so such a comparison leaves undrawn identifiers at 0.
    if (!ignoreID && ListID() != v->ListID()) return false;
    return FLevels.IsSimpleEqual(v->FLevels);
}

bool TRVListInfo::IsSimpleEqualEx(const TCustomRVInfo& value, const TRVIntegerList&) {
    return IsSimpleEqual(value, true, false);
}

// Higher means more alike, and the result can be negative. Two styles with equal OneLevelPreview,
// different identifiers, and 2 against 3 levels whose first two pairs match fully score 100 + 2 *
// 6300 - 100 = 12600.
int32_t TRVListInfo::SimilarityValue(const TCustomRVInfo& value) const {
    const auto* v = dynamic_cast<const TRVListInfo*>(&value);
    if (!v) return 0;
    int32_t r = FOneLevelPreview == v->FOneLevelPreview ? 100 : 0;
    if (ListID() == v->ListID()) r += 50;
    const int n = std::min(FLevels.Count(), v->FLevels.Count());
    const int m = std::max(FLevels.Count(), v->FLevels.Count());
    for (int i = 0; i < n; ++i) r += FLevels.Items(i).SimilarityValue(v->FLevels.Items(i));
    return r - 100 * (m - n);
}

// Copies the identifier whatever FRaveDoveAllowAssignListID says, unlike Assign.
void TRVListInfo::PrepareAddedCopy(TCustomRVInfo& added) {
    if (auto* a = dynamic_cast<TRVListInfo*>(&added)) a->FListID = ListID();
}

bool TRVListInfo::HasNumbering() const {
    for (int i = 0; i < FLevels.Count(); ++i)
        if (FLevels.Items(i).HasNumbering()) return true;
    return false;
}

bool TRVListInfo::AllNumbered() const {
    for (int i = 0; i < FLevels.Count(); ++i)
        if (!FLevels.Items(i).HasNumbering()) return false;
    return true;
}

bool TRVListInfo::HasVariableWidth() const {
    for (int i = 0; i < FLevels.Count(); ++i)
        if (FLevels.Items(i).HasVariableWidth()) return true;
    return false;
}

// --- TRVListInfos ---

TRVListInfos::TRVListInfos(TRVStyle* owner) : TCustomRVInfos(owner), FStyleSheet(owner) {}

TRVListInfos::~TRVListInfos() = default;

std::unique_ptr<TRVCollectionItem> TRVListInfos::CreateItem() {
    // The style sheet chooses the class of its list styles. It must be TRVListInfo or derived from
    // it, because Items, Add and Insert cast without a check.
    if (FStyleSheet) return FStyleSheet->CreateListStyle();
    return std::make_unique<TRVListInfo>();
}

bool TRVListInfos::IsItemClassOf(const TRVCollectionItem& item) const {
    return dynamic_cast<const TRVListInfo*>(&item) != nullptr;
}

int TRVListInfos::FindSuchStyle(const TRVListInfo& style, bool addIfNotFound) {
    for (int i = 0; i < Count(); ++i)
        if (Items(i).IsSimpleEqual(style, false, true)) return i;
    if (!addIfNotFound) return -1;
    TRVListInfo& added = Add();
    added.Assign(style);
    // Must follow Assign, which also copies the style base's properties and would bring back the
    // Standard value of the source.
    added.SetStandard(false);
    return Count() - 1;
}

int TRVListInfos::FindStyleWithLevels(const TRVListLevelCollection& levels, const String& styleNameForAdding,
                                      bool addIfNotFound) {
    // Only levels count here: a style with another name, OneLevelPreview or identifier still
    // matches.
    for (int i = 0; i < Count(); ++i)
        if (Items(i).Levels().IsSimpleEqual(levels)) return i;
    if (!addIfNotFound) return -1;
    TRVListInfo& added = Add();
    added.SetStandard(false);
    added.SetStyleName(styleNameForAdding);
    added.SetOneLevelPreview(true);
    added.SetLevels(levels);
    return Count() - 1;
}

void TRVListInfos::ImageListRemoved(const TCustomImageList* imageList) {
    for (int i = 0; i < Count(); ++i) {
        TRVListLevelCollection& levels = Items(i).Levels();
        // Image lists are matched by address, and ImageIndex keeps its value.
        for (int j = 0; j < levels.Count(); ++j)
            if (levels.Items(j).ImageList() == imageList) levels.Items(j).SetImageList(nullptr);
    }
}

} // namespace brimlow
