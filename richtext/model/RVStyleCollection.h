// The part that the text and paragraph style collections share: typed access in which an index out of
// range reads the collection's invalid style, and the look-up of an equal style.
#pragma once

#include <memory>

#include "platform/core/Exceptions.h"
#include "richtext/model/RVCustomInfo.h"

namespace brimlow {

// TStyle: the collection's style class; TBase: the class whose styles it accepts from other
// collections; TProps: the property switch set of IsEqual.
template <typename TStyle, typename TBase, typename TProps>
class TRVStyleCollection : public TCustomRVInfos {
public:
    using TCustomRVInfos::TCustomRVInfos;

    // The style at index; InvalidItem for an index out of range.
    TStyle& Items(int index) {
        if (index < 0 || index >= Count()) return InvalidItem();
        return static_cast<TStyle&>(ItemAt(index));
    }
    TStyle& operator[](int index) { return Items(index); }
    // Read access to a style in range. Requires: 0 <= index < Count (else EListError).
    const TStyle& At(int index) const {
        CheckListIndex(index, Count());
        return static_cast<const TStyle&>(ItemAt(index));
    }
    // Copies value into style index. Requires: 0 <= index < Count (else EListError).
    void SetItem(int index, const TStyle& value) {
        CheckListIndex(index, Count());
        ItemAt(index).Assign(value);
    }
    // Appends a style with the defaults of a new style.
    TStyle& Add() { return static_cast<TStyle&>(AddItem()); }
    // The style shown for a bad style number: created on first use (not part of the collection), from
    // style 0 when there is one, then marked (MarkInvalid). Writing it assigns into it.
    TStyle& InvalidItem() {
        if (!FInvalidItem) {
            FInvalidItem = NewStyle();
            if (Count() > 0) FInvalidItem->Assign(ItemAt(0));
            MarkInvalid(*FInvalidItem);
        }
        return *FInvalidItem;
    }
    void SetInvalidItem(const TStyle& value) { InvalidItem().Assign(value); }

    // The style equal to style in the properties of mask: baseStyle when it is (an out-of-range
    // baseStyle compares with InvalidItem), else the lowest other index, else -1. style's IsEqual runs.
    int FindSuchStyle(int baseStyle, const TStyle& style, TProps mask) {
        const TProps ignore = TProps::fromBits(~uint64_t(mask.toBits()));
        if (style.IsEqual(Items(baseStyle), ignore)) return baseStyle;
        for (int i = 0; i < Count(); ++i)
            if (i != baseStyle && style.IsEqual(Items(i), ignore)) return i;
        return -1;
    }

protected:
    // A new free-standing style of the collection's class.
    virtual std::unique_ptr<TStyle> NewStyle() const = 0;
    // Gives the invalid style its look.
    virtual void MarkInvalid(TStyle& style) = 0;

    std::unique_ptr<TRVCollectionItem> CreateItem() override { return NewStyle(); }
    bool IsItemClassOf(const TRVCollectionItem& item) const override {
        return dynamic_cast<const TBase*>(&item) != nullptr;
    }

private:
    std::unique_ptr<TStyle> FInvalidItem;
};

} // namespace brimlow
