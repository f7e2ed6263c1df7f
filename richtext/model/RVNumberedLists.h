// The two numbered lists a document tree keeps in document order: the sequence fields (numbered
// fields, footnotes, endnotes) and the list markers. The lists own nothing; the items belong to their
// documents, which remove them from the list before freeing them. Recounting (RecalcCounters) is the
// business of the sequence and marker kinds, which override it.
#pragma once

#include <memory>
#include <string_view>
#include <unordered_set>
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
    bool Contains(const TCustomRVItemInfo* item) const { return FMembers.contains(item); }
    // Inserts item right after `after` (at the start when after is none or absent); answers the index.
    int InsertAfter(TCustomRVItemInfo* item, const TCustomRVItemInfo* after);
    // Appends item; answers its index.
    int Append(TCustomRVItemInfo* item);
    void Delete(int index);
    // Removes every entry (the items are not freed).
    void Clear();
    // Recounts from list index startFrom to the end (nothing here; the kinds' lists count).
    virtual void RecalcCounters(int startFrom, TRVStyle* rvStyle) { (void)startFrom; (void)rvStyle; }

private:
    std::vector<TCustomRVItemInfo*> FItems;
    std::unordered_set<const TCustomRVItemInfo*> FMembers; // the entries, for answering IndexOf quickly
};

class TRVSeqItemInfo;

// The sequence fields of a document tree in document order, with their numbering (RVSeqItem.cpp).
class TRVSeqList : public TRVNumberedItemList {
public:
    // Requires: 0 <= index < Count. None for an entry of another kind.
    TRVSeqItemInfo* Seq(int index) const;
    // Numbers the fields of the name of the field at startFrom (compared without case), from there to
    // the end, each one more than the last before it of that name, or its StartFrom when it resets;
    // recomputes their display strings. Nothing for an index beyond the list.
    void RecalcCounters(int startFrom, TRVStyle* rvStyle) override;
    // Recomputes the display string of every field in list order.
    void RecalcDisplayStrings(TRVStyle* rvStyle);
};

class TRVMarkerItemInfo;
class TRVItemHost;

// The list markers of a document tree in document order, with their numbering (RVMarkerList.cpp).
//
// Marker-list record (RVF special record 6), little-endian:
//   size       int32   only in the sized form: the number of bytes that follow, 17 * N + 8
//   reserved   int32   0 on writing, ignored on reading
//   N          int32   number of markers
//   per marker: ListNo int32, Level int32, Reset byte (0 or 1), StartFrom int32, Counter int32
// Text RVF carries the unsized form as one line of hexadecimal text. A count that is negative or does
// not fit the bytes that are there ends the read (EReadError) before anything is allocated.
class TRVMarkerList : public TRVNumberedItemList {
public:
    TRVMarkerList();
    ~TRVMarkerList() override;

    // The marker list of the document part before this one (parent markers are searched there).
    TRVMarkerList* PrevMarkerList = nullptr;

    // Requires: 0 <= index < Count.
    TRVMarkerItemInfo* Marker(int index) const;
    // Numbers the markers of the list style of the marker at startIndex, from there to the end, and
    // recomputes their display strings. Nothing for an index beyond the list or a marker without list.
    void RecalcCounters(int startFrom, TRVStyle* rvStyle) override;
    void RecalcDisplayStrings(TRVStyle* rvStyle);
    // The nearest marker before index (marker: the one whose parent is sought; none: the marker at
    // index) of the same list with a smaller level, searching this list backwards, then the earlier
    // lists from their ends. Answers the list and index where it was found, or false, none and -1.
    bool FindParentMarker(int index, const TRVMarkerItemInfo* marker, const TRVMarkerList*& parentList,
                          int& parentIndex) const;

    // The record of the first count markers (all when count is beyond the list).
    void SaveToStream(TStream& stream, int count, bool withSize) const;
    // The unsized record as hexadecimal text, then CR LF.
    void SaveTextToStream(TStream& stream, int count) const;
    // Replaces the entries by new markers read from the record (owned by this list).
    void LoadFromStream(TStream& stream, TRVItemHost* rvData, bool withSize);
    void LoadBinary(std::string_view bytes, TRVItemHost* rvData);
    void LoadText(std::string_view hexText, TRVItemHost* rvData);
    // Removes every entry and frees the markers the list read itself.
    void ClearAndFree();

private:
    std::vector<std::unique_ptr<TRVMarkerItemInfo>> FOwnMarkers;
};

} // namespace brimlow
