// List styles: a named style of the style sheet that owns an ordered collection of levels
// (RVListLevel.h), and the style sheet's collection of them (TRVStyle::ListStyles).
//
// Published, in stored order: the style base's BaseStyleNo, StyleName, Standard, StyleTemplateId, then
// Levels (always written) and OneLevelPreview (False). Defined property "LstID": the list identifier,
// always written. A list style's identifier is 0 until first read, then a lasting random number in
// 1 .. 2147483646 drawn from the process-wide random source.
#pragma once

#include <memory>

#include "richtext/model/RVCustomInfo.h"
#include "richtext/model/RVListLevel.h"

namespace brimlow {

class TRVStyle;
class TCustomRVData;

class TRVListInfo : public TCustomRVInfo {
public:
    // Named "List Style", no levels.
    TRVListInfo();
    ~TRVListInfo() override;
    const char* ClassName() const override { return "TRVListInfo"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    TRVListLevelCollection& Levels() { return FLevels; }
    const TRVListLevelCollection& Levels() const { return FLevels; }
    // Copies the levels (nothing when given the own collection).
    void SetLevels(const TRVListLevelCollection& value);
    bool OneLevelPreview() const { return FOneLevelPreview; }
    void SetOneLevelPreview(bool v) { FOneLevelPreview = v; }
    // Draws the identifier when it is still 0.
    int32_t ListID() const;
    // The stored identifier, 0 while none has been drawn.
    int32_t ListIDField() const { return FListID; }
    // Sets the stored identifier (0: none drawn yet).
    void SetListIDField(int32_t v) { FListID = v; }

    // From another list style: levels, OneLevelPreview, the identifier only when this style's
    // collection allows it (FRaveDoveAllowAssignListID), then the style base's properties.
    void Assign(const TRVPersistent& source) override;
    void DefineProperties(TRVFiler& filer) override;

    // Equal OneLevelPreview and level count, equal identifiers (unless ignoreID; both are drawn), equal
    // levels. Names are not compared.
    bool IsSimpleEqual(const TCustomRVInfo& value, bool ignoreReferences, bool ignoreID) const override;
    bool IsSimpleEqualEx(const TCustomRVInfo& value, const TRVIntegerList& mapping) override;
    int32_t SimilarityValue(const TCustomRVInfo& value) const override;
    bool IsMatchedOnce() const override { return HasNumbering(); }
    void PrepareAddedCopy(TCustomRVInfo& added) override;

    bool HasNumbering() const;
    // True also for a list style without levels.
    bool AllNumbered() const;
    bool HasVariableWidth() const;

private:
    TRVListLevelCollection FLevels{this};
    bool FOneLevelPreview = false;
    mutable int32_t FListID = 0;
};

class TRVListInfos : public TCustomRVInfos {
public:
    explicit TRVListInfos(TRVStyle* owner);
    ~TRVListInfos() override;
    const char* ClassName() const override { return "TRVListInfos"; }

    // Requires: 0 <= index < Count (else EListError).
    TRVListInfo& Items(int index) const { return static_cast<TRVListInfo&>(ItemAt(index)); }
    TRVListInfo& operator[](int index) const { return Items(index); }
    // Assigns value into list style index. Requires: 0 <= index < Count.
    void SetItem(int index, const TRVListInfo& value) { Items(index).Assign(value); }
    TRVListInfo& Add() { return static_cast<TRVListInfo&>(AddItem()); }
    TRVListInfo& Insert(int index) { return static_cast<TRVListInfo&>(InsertItem(index)); }

    // The first list style equal to style (identifiers ignored); when none and addIfNotFound, a copy is
    // appended (not Standard). -1 when none.
    int FindSuchStyle(const TRVListInfo& style, bool addIfNotFound);
    // The first list style whose levels equal levels; when none and addIfNotFound, a new one named
    // styleNameForAdding with OneLevelPreview and a copy of the levels is appended (not Standard).
    int FindStyleWithLevels(const TRVListLevelCollection& levels, const String& styleNameForAdding,
                            bool addIfNotFound);
    // Every level that refers to the image list forgets it.
    void ImageListRemoved(const TCustomImageList* imageList);

    // The document whose RVF is being read or written (set by the RVF code around the collection's
    // component stream), or none.
    TCustomRVData* FRVData = nullptr;
    // Assignments copy list identifiers while set (the RVF reader replacing the style sheet's lists).
    bool FRaveDoveAllowAssignListID = false;

protected:
    std::unique_ptr<TRVCollectionItem> CreateItem() override;
    bool IsItemClassOf(const TRVCollectionItem& item) const override;

private:
    TRVStyle* FStyleSheet;
};

} // namespace brimlow
