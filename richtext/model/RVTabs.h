// Tab stops of a paragraph style, kept in ascending order of position.
#pragma once

#include "richtext/model/RVClasses.h"
#include "richtext/model/RVCollection.h"
#include "richtext/model/RVStyleTypes.h"

namespace brimlow {

// Published: Align (rvtaLeft), Position (no default: always stored), Leader (stored when not empty).
class TRVTabInfo : public TRVCollectionItem {
public:
    const char* ClassName() const override { return "TRVTabInfo"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    TRVTabAlign Align() const { return FAlign; }
    void SetAlign(TRVTabAlign v) { FAlign = v; }
    // Pixels from the left edge of the text area. Setting it re-sorts the collection.
    int32_t Position() const { return FPosition; }
    void SetPosition(int32_t v);
    // Characters that fill the space before the stop.
    const String& Leader() const { return FLeader; }
    void SetLeader(const String& v) { FLeader = v; }

    void Assign(const TRVPersistent& source) override;
    // Position, Align and Leader (case counts) equal.
    bool IsEqual(const TRVTabInfo& value) const;
    // IntSimilarity (this position first, weight 200), +100 for equal Align, +50 for equal Leader.
    int32_t SimilarityValue(const TRVTabInfo& value) const;
    // "right at 150 (.....)": alignment word, " at ", position, and the leader five times in brackets.
    String GetDisplayName() const;

private:
    TRVTabAlign FAlign = TRVTabAlign::rvtaLeft;
    int32_t FPosition = 0;
    String FLeader;
};

class TRVTabInfos : public TRVCollection {
public:
    // owner: the paragraph style (may be null).
    explicit TRVTabInfos(TRVPersistent* owner) : TRVCollection(owner) {}
    const char* ClassName() const override { return "TRVTabInfos"; }

    // Requires: 0 <= index < Count (else EListError).
    TRVTabInfo& Items(int index) const { return static_cast<TRVTabInfo&>(ItemAt(index)); }
    TRVTabInfo& operator[](int index) const { return Items(index); }
    // Appends a stop at position 0 without sorting; set its position next.
    TRVTabInfo& Add() { return static_cast<TRVTabInfo&>(AddItem()); }
    // Orders the stops by ascending position.
    void SortTabs();
    // Index of the stop at that position, -1 when none (binary search).
    int Find(int32_t position) const;
    // Same count and equal stops at each index.
    bool IsEqual(const TRVTabInfos& value) const;
    // Removes every stop that has no equal stop at the same position in value.
    void Intersect(const TRVTabInfos& value);
    // Each stop of source replaces the stop at its position here, or is added.
    void AddFrom(const TRVTabInfos& source);
    // Removes the stops at the given positions.
    void DeleteList(const TRVIntegerList& positions);
    // Stops paired by index summed, -400 for each stop beyond the smaller count.
    int32_t SimilarityValue(const TRVTabInfos& value) const;

protected:
    std::unique_ptr<TRVCollectionItem> CreateItem() override;
    bool AcceptsItemsOf(const TRVCollection& source) const override;
};

} // namespace brimlow
