// Small item kinds for the document tests: the real breaks, markers, sequence fields and notes come
// with their own kinds; these stand in with only what the document code asks of them.
#pragma once

#include <memory>

#include "richtext/model/CRVData.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVSubData.h"
#include "richtext/model/RVTextItem.h"

namespace brimlow::test {

// A full-width item (as breaks and tables are).
class TTestBreakItem : public TCustomRVItemInfo {
public:
    explicit TTestBreakItem(TRVItemHost* d) : TCustomRVItemInfo(d) { StyleNo = rvsnBreak; }
    BRIMLOW_RV_ITEM_CLASS(TTestBreakItem)
    bool GetBoolValue(TRVItemBoolProperty p) const override {
        return p == TRVItemBoolProperty::rvbpFullWidth || TCustomRVItemInfo::GetBoolValue(p);
    }
};

class TTestMarkerItem : public TCustomRVItemInfo {
public:
    explicit TTestMarkerItem(TRVItemHost* d) : TCustomRVItemInfo(d) { StyleNo = rvsnListMarker; }
    BRIMLOW_RV_ITEM_CLASS(TTestMarkerItem)
};

// A sequence field that counts its position in the sequence list.
class TTestSeqItem : public TCustomRVItemInfo {
public:
    explicit TTestSeqItem(TRVItemHost* d) : TCustomRVItemInfo(d) { StyleNo = rvsnSequence; }
    BRIMLOW_RV_ITEM_CLASS(TTestSeqItem)
    bool IsSequenceField() const override { return true; }
};

// An item holding one note document.
class TTestNoteItem : public TCustomRVItemInfo {
public:
    explicit TTestNoteItem(TRVItemHost* d) : TCustomRVItemInfo(d), Note(this, &d->SubDocumentParent()) {
        StyleNo = rvsnFootnote;
    }
    BRIMLOW_RV_ITEM_CLASS(TTestNoteItem)
    TCustomRVData* GetSubRVData(std::unique_ptr<TRVStoreSubRVData>& state, TRVSubRVDataPos pos) override {
        state.reset();
        return pos == TRVSubRVDataPos::rvdFirst || pos == TRVSubRVDataPos::rvdLast ? &Note : nullptr;
    }
    TRVSubData Note;
};

template <typename T>
std::unique_ptr<TCustomRVItemInfo> Make(TCustomRVData& d, int paraNo = 0) {
    auto item = std::make_unique<T>(&d);
    item->ParaNo = paraNo;
    return item;
}

// The options of an item as a short string: S (same as prev), B (BR), P (page break), U (Unicode).
inline std::string Flags(const TCustomRVItemInfo& item) {
    std::string s;
    if (item.SameAsPrev()) s += 'S';
    if (item.BR()) s += 'B';
    if (item.PageBreakBefore()) s += 'P';
    if (item.IsUnicode()) s += 'U';
    return s;
}

// The message of the document error that f raises, or "no error".
template <typename F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const ERaveDoveError& e) {
        return e.what();
    }
    return "no error";
}

} // namespace brimlow::test
