// The base of every style of a style sheet (text, paragraph and list styles) and of the style
// collections, with the merging of a collection read from a stream into an existing one.
#pragma once

#include <functional>
#include <vector>

#include "richtext/model/RVClasses.h"
#include "richtext/model/RVCollection.h"
#include "richtext/model/RVStyleTypes.h"

namespace brimlow {

class TCustomRVInfo : public TRVCollectionItem {
public:
    TCustomRVInfo() = default;

    // Published: BaseStyleNo (-1), StyleName (set by each class), Standard (True), StyleTemplateId (-1).
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    int32_t BaseStyleNo() const { return FBaseStyleNo; }
    void SetBaseStyleNo(int32_t value) { FBaseStyleNo = value; }
    const String& StyleName() const { return FStyleName; }
    void SetStyleName(const String& value) { FStyleName = value; }
    bool Standard() const { return FStandard; }
    void SetStandard(bool value) { FStandard = value; }
    int32_t StyleTemplateId() const { return FStyleTemplateId; }
    void SetStyleTemplateId(int32_t value) { FStyleTemplateId = value; }

    // From another style: the four properties above; otherwise the assignment error.
    void Assign(const TRVPersistent& source) override;
    virtual String GetDisplayName() const { return FStyleName; }

    // Merge comparisons, called on an incoming style with an existing one as value (False, False, 0
    // here). IsSimpleEqual: the two look the same (references to other styles left out when
    // ignoreReferences). IsSimpleEqualEx: the same while a merge runs, references judged through the
    // part of the map already filled; it may reset a reference of this (incoming) style to -1.
    // SimilarityValue: higher the closer the styles are; may be negative.
    virtual bool IsSimpleEqual(const TCustomRVInfo& value, bool ignoreReferences, bool ignoreID) const;
    virtual bool IsSimpleEqualEx(const TCustomRVInfo& value, const TRVIntegerList& mapping);
    virtual int32_t SimilarityValue(const TCustomRVInfo& value) const;

    // Hooks of TCustomRVInfos::MergeWith.
    // Map mode searches candidates in passes 0..3 until one finds any; the base takes part in pass 3.
    virtual bool IsMapCandidate(int pass, const TCustomRVInfo& candidate) const;
    // A style that may be matched by at most one incoming style (numbered list styles).
    virtual bool IsMatchedOnce() const { return false; }
    // Called on the incoming style after its copy `added` joined the collection (list identifiers).
    virtual void PrepareAddedCopy(TCustomRVInfo& added) { (void)added; }
    // Called on every appended style once the map is complete: Standard := False and each reference
    // to a style (an incoming index) replaced by its map entry; references outside the map become -1.
    virtual void AdjustMergedStyle(const TRVIntegerList& mapping, const TRVIntegerList* textStyleMapping);

protected:
    // The map entry for an incoming reference (negative references stay; absent ones give -1).
    static int32_t MapReference(int32_t reference, const TRVIntegerList* mapping);

    String FStyleName;

private:
    int32_t FBaseStyleNo = -1;
    bool FStandard = true;
    int32_t FStyleTemplateId = -1;
};

// Called with each style a merge adds (the receiving document's AfterAddStyle).
using TRVAfterAddStyle = std::function<void(TCustomRVInfo& style)>;

class TCustomRVInfos : public TRVCollection {
public:
    using TRVCollection::TRVCollection;

    // Requires: 0 <= index < Count (else EListError).
    TCustomRVInfo& InfoAt(int index) const { return static_cast<TCustomRVInfo&>(ItemAt(index)); }
    // The StyleName of every style, in order.
    std::vector<String> StyleNames() const;

    // Merges `styles` (incoming, as read from a stream) into this collection. mapping is cleared and
    // receives, for each incoming style, the index standing for it here afterwards (-1 for none).
    // textStyleMapping: the map of an earlier text style merge, for the default text style of paragraph
    // styles (may be null). afterAddStyle is told of each added style (may be empty). Incoming styles
    // may have references reset (IsSimpleEqualEx) or identifiers drawn (list styles).
    void MergeWith(TCustomRVInfos& styles, TRVStyleMergeMode mode, TRVIntegerList& mapping,
                   const TRVIntegerList* textStyleMapping = nullptr, const TRVAfterAddStyle& afterAddStyle = {});

protected:
    bool AcceptsItemsOf(const TRVCollection& source) const override;
    // The most derived style class that the collection's items share; sources must hold items of it.
    virtual bool IsItemClassOf(const TRVCollectionItem& item) const = 0;
};

} // namespace brimlow
