/*
 * Turns a style number into the class object that makes items of that kind, then creates or copies
 * items through it. The lookup data sits in statics inside functions, built on first use, so it is
 * ready even for a caller that runs during static initialisation. The setters and RegisterItemType
 * change that data, and CreateItemByStyleNo reads it. DuplicateItem bypasses it and uses the class
 * of the source item. Classes are held by address only, so a class object passed in must outlive
 * its use here.
 */
#include "richtext/model/RVItemRegistry.h"

#include <vector>

#include "richtext/model/RVItemHost.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVControlItem.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVLabelItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVSeqItem.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVTabItem.h"
#include "richtext/model/RVTextItem.h"

namespace brimlow {

namespace {

struct TRVItemTypeInfo {
    int StyleNo;
    const TRVItemClass* ItemClass;
};

// The registry starts with the kinds of the model itself, in the order start-up registers them:
// endnotes, footnotes, note references, labels, sequence fields.
std::vector<TRVItemTypeInfo>& ItemTypeRegistry() {
    static std::vector<TRVItemTypeInfo> registry{
        {rvsnEndnote, &RVItemClassOf<TRVEndnoteItemInfo>("TRVEndnoteItemInfo")},
        {rvsnFootnote, &RVItemClassOf<TRVFootnoteItemInfo>("TRVFootnoteItemInfo")},
        {rvsnNoteReference, &RVItemClassOf<TRVNoteReferenceItemInfo>("TRVNoteReferenceItemInfo")},
        {rvsnLabel, &RVItemClassOf<TRVLabelItemInfo>("TRVLabelItemInfo")},
        {rvsnSequence, &RVItemClassOf<TRVSeqItemInfo>("TRVSeqItemInfo")},
    };
    return registry;
}

// The position of a number here is its slot in BuiltInClass, so the two lists must change
// together, along with the 8 in the loop and in the array size.
constexpr int kBuiltInNumbers[] = {rvsnBreak, rvsnPicture, rvsnHotspot, rvsnControl,
                                   rvsnBullet, rvsnHotPicture, rvsnListMarker, rvsnTab};

int BuiltInSlot(int styleNo) {
    for (int i = 0; i < 8; ++i)
        if (kBuiltInNumbers[i] == styleNo) return i;
    return -1;
}

// In the order of kBuiltInNumbers.
const TRVItemClass*& BuiltInClass(int slot) {
    // The slot is returned by reference so that SetBuiltInItemClass can replace the pointer in
    // place. The index is not checked: callers must rule out -1 first.
    static const TRVItemClass* classes[8] = {
        &RVItemClassOf<TRVBreakItemInfo>("TRVBreakItemInfo"), &RVItemClassOf<TRVGraphicItemInfo>("TRVGraphicItemInfo"),
        &RVItemClassOf<TRVHotspotItemInfo>("TRVHotspotItemInfo"),
        &RVItemClassOf<TRVControlItemInfo>("TRVControlItemInfo"),
        &RVItemClassOf<TRVBulletItemInfo>("TRVBulletItemInfo"),
        &RVItemClassOf<TRVHotGraphicItemInfo>("TRVHotGraphicItemInfo"),
        &RVItemClassOf<TRVMarkerItemInfo>("TRVMarkerItemInfo"), &RVItemClassOf<TRVTabItemInfo>("TRVTabItemInfo")};
    return classes[slot];
}

const TRVItemClass*& DefaultTextClassSlot() {
    static const TRVItemClass* cls = &RVItemClassOf<TRVTextItemInfo>("TRVTextItemInfo");
    return cls;
}

} // namespace

const TRVItemClass& DefaultTextItemClass() { return *DefaultTextClassSlot(); }

void SetDefaultTextItemClass(const TRVItemClass& itemClass) { DefaultTextClassSlot() = &itemClass; }

void SetBuiltInItemClass(int styleNo, const TRVItemClass& itemClass) {
    const int slot = BuiltInSlot(styleNo);
    if (slot < 0) throw EInvalidOperation("Not a built-in item kind");
    BuiltInClass(slot) = &itemClass;
}

void RegisterItemType(int styleNo, const TRVItemClass& itemClass) {
    if (styleNo >= -9) RaiseRVError(errRVItemReg2);
    for (const TRVItemTypeInfo& info : ItemTypeRegistry())
        if (info.StyleNo == styleNo) {
            // Classes are compared by address, which is what lets RegisterRVItemTypes run twice
            // without an error or a second entry.
            if (info.ItemClass == &itemClass) return;
            RaiseRVError(errRVItemReg2);
        }
    ItemTypeRegistry().push_back({styleNo, &itemClass});
}

void RegisterRVItemTypes() { RegisterItemType(rvsnTable, RVItemClassOf<TRVTableItemInfo>("TRVTableItemInfo")); }

const TRVItemClass* FindRegisteredItemType(int styleNo) {
    for (const TRVItemTypeInfo& info : ItemTypeRegistry())
        if (info.StyleNo == styleNo) return info.ItemClass;
    return nullptr;
}

// Includes the kinds the registry starts with: 5 before RegisterRVItemTypes, 6 after it if nothing
// else was registered.
int RegisteredItemTypeCount() { return static_cast<int>(ItemTypeRegistry().size()); }

// Built-in numbers are tried before the registry. The result can be null, so callers must test it.
std::unique_ptr<TCustomRVItemInfo> CreateItemByStyleNo(int styleNo, TRVItemHost* rvData) {
    const TRVItemClass* cls = nullptr;
    if (styleNo >= 0) {
        cls = &DefaultTextItemClass();
    } else if (const int slot = BuiltInSlot(styleNo); slot >= 0) {
        cls = BuiltInClass(slot);
    } else {
        cls = FindRegisteredItemType(styleNo);
    }
    if (!cls) return nullptr;
    std::unique_ptr<TCustomRVItemInfo> item = cls->Create(rvData);
    // Set after construction because one class serves many numbers: text style 3 and text style 7
    // both come from the default text class.
    item->StyleNo = styleNo;
    return item;
}

std::unique_ptr<TCustomRVItemInfo> DuplicateItem(const TCustomRVItemInfo& source, TRVItemHost* rvData,
                                                 bool copyCheckpoint) {
    // Uses the source's own class, so the copy has the same type even if the class set for that
    // number has been replaced since.
    std::unique_ptr<TCustomRVItemInfo> item = source.ItemClass().Create(rvData);
    item->StyleNo = source.StyleNo;
    item->Assign(source);
    const bool tagsArePChars = rvData && rvData->TagsArePChars();
    if (copyCheckpoint && source.Checkpoint) item->Checkpoint = source.Checkpoint->CreateCopy(tagsArePChars);
    // The tag is duplicated after Assign so that this value is the one that stays. Without a
    // document, tags are treated as not being PChars.
    item->Tag = DuplicateTag(source.Tag, tagsArePChars);
    return item;
}

} // namespace brimlow
