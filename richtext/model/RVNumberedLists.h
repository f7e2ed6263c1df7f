// The two numbered lists a document tree keeps in document order: the sequence fields (numbered
// fields, footnotes, endnotes) and the list markers. The lists own nothing; the items belong to their
// documents, which remove them from the list before freeing them. Recounting (RecalcCounters) is the
// business of the sequence and marker kinds, which override it.
#pragma once

#include <vector>

#include "richtext/model/RVItem.h"

namespace brimlow {

class TRVNumberedItemList {
public:
    TRVNumberedItemList() = default;
    virtual ~TRVNumberedItemList() = default;
    TRVNumberedItemList(const TRVNumberedItemList&) = delete;
    TRVNumberedItemList& operator=(const TRVNumberedItemList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Requires (checked, EListError): 0 <= index < Count.
    TCustomRVItemInfo* Items(int index) const;
    int IndexOf(const TCustomRVItemInfo* item) const;
    // Inserts item right after `after` (at the start when after is none or absent); answers the index.
    int InsertAfter(TCustomRVItemInfo* item, const TCustomRVItemInfo* after);
    void Delete(int index);
    // Recounts from list index startFrom to the end (nothing here; the kinds' lists count).
    virtual void RecalcCounters(int startFrom, TRVStyle* rvStyle) { (void)startFrom; (void)rvStyle; }

private:
    std::vector<TCustomRVItemInfo*> FItems;
};

class TRVSeqList : public TRVNumberedItemList {};

class TRVMarkerList : public TRVNumberedItemList {
public:
    // The marker list of the document part before this one (parent markers are searched there).
    TRVMarkerList* PrevMarkerList = nullptr;
};

} // namespace brimlow
