// Documents that belong to an item through a list (the cells of a table, in their row): they have no
// window of their own and answer questions about display, links and mouse by passing them to the
// document above, or with a neutral value.
#pragma once

#include "richtext/model/CRVFData.h"

namespace brimlow {

// The list that owns item documents. Flags are the flags its documents answer.
class TRVDataList {
public:
    static constexpr TRVFlags kDefaultFlags{TRVFlag::rvflTrim, TRVFlag::rvflMouseXYAlwaysCorrect,
                                            TRVFlag::rvflCanUseCustomPPI};
    // parentRVData is accepted and not stored (the list answers its parent through GetParentRVData).
    explicit TRVDataList(TCustomRVData* parentRVData = nullptr) { (void)parentRVData; }
    virtual ~TRVDataList() = default;
    TRVDataList(const TRVDataList&) = delete;
    TRVDataList& operator=(const TRVDataList&) = delete;

    TRVFlags Flags = kDefaultFlags;
    // The document that holds the owner of the list; none here.
    virtual TCustomRVData* GetParentRVData() const { return nullptr; }
};

class TRVItemFormattedData : public TCustomRVFormattedData {
public:
    // list: the list that owns the document (not owned; none while the document is kept by an undo
    // record).
    explicit TRVItemFormattedData(TRVDataList* list) : FList(list) {}

    TRVDataList* List() const { return FList; }

    TRVFlags GetFlags() const override { return FList ? FList->Flags : TRVDataList::kDefaultFlags; }
    // Raises ERaveDoveError "This method is not supported for TRVItemFormattedData".
    void SetFlags(TRVFlags value) override;
    TCustomRVData* GetParentData() const override { return FList ? FList->GetParentRVData() : nullptr; }
    TCustomRVData* GetRootData() const override;
    TCustomRVData* GetAbsoluteParentData() const override { return GetParentData(); }
    TCustomRVData* GetAbsoluteRootData() const override;
    // The root document's answer.
    String GetURL(int id) override;

protected:
    TRVDataList* FList;
};

} // namespace brimlow
