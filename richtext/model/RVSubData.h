// Documents that belong to an item (the texts of footnotes and endnotes): they keep their own sequence
// and marker lists (note-local numbering) and take everything else from the root of the main document
// they were made for.
#pragma once

#include <memory>

#include "richtext/model/CRVData.h"
#include "richtext/model/RVNumberedLists.h"

namespace brimlow {

class TRVSubData : public TCustomRVData {
public:
    // rvflTrim, rvflMouseXYAlwaysCorrect and rvflCanUseCustomPPI: the value 2084.
    static constexpr TRVFlags kDefaultFlags{TRVFlag::rvflTrim, TRVFlag::rvflMouseXYAlwaysCorrect,
                                            TRVFlag::rvflCanUseCustomPPI};

    // owner: the item holding this document; mainRVData: the document that item lives in. Neither is
    // owned; both must outlive this document.
    TRVSubData(TCustomRVItemInfo* owner, TCustomRVData* mainRVData);
    ~TRVSubData() override;

    TCustomRVItemInfo* Owner() const { return FOwner; }
    TCustomRVData* MainRVData() const { return FMainRVData; }
    // Requires: value is not none and outlives this document.
    void SetMainRVData(TCustomRVData* value) { FMainRVData = value; }

    TRVFlags GetFlags() const override { return FFlags; }
    void SetFlags(TRVFlags value) override { FFlags = value; }
    TCustomRVData* GetParentData() const override { return FMainRVData->GetAbsoluteRootData(); }
    TCustomRVData* GetRootData() const override { return FMainRVData->GetAbsoluteRootData(); }
    TCustomRVData* GetAbsoluteParentData() const override { return FMainRVData->GetAbsoluteRootData(); }
    TCustomRVData* GetAbsoluteRootData() const override { return FMainRVData->GetAbsoluteRootData(); }
    String GetURL(int id) override;
    TRVSeqList* GetSeqList(bool allowCreate) override;
    TRVMarkerList* GetMarkers(bool allowCreate) override;
    void DestroySeqList() override { FSeqList.reset(); }
    void DestroyMarkers() override { FMarkers.reset(); }

private:
    TRVFlags FFlags = kDefaultFlags;
    TCustomRVItemInfo* FOwner;
    std::unique_ptr<TRVSeqList> FSeqList;
    std::unique_ptr<TRVMarkerList> FMarkers;
    TCustomRVData* FMainRVData;
};

} // namespace brimlow
