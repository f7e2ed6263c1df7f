// The document container: construction, forwarding to the root, adding and deleting items.
#include "richtext/model/CRVData.h"

#include "platform/graphics/Graphic.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVControlItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVTabItem.h"

namespace brimlow {

void CheckTextItem(const TCustomRVItemInfo& item) {
    if (!item.IsText()) RaiseRVError(errRVTypesMismatch);
}

// FOwnItems owns the list, while FItems is the pointer the methods work through, so it can later
// be aimed at another document's list. FOwnItems must stay declared before FItems in the class,
// because members are initialised in declaration order and FItems reads it here.
TCustomRVData::TCustomRVData() : FOwnItems(std::make_unique<TRVItemList>()), FItems(FOwnItems.get()) {}

TCustomRVData::~TCustomRVData() {
    // Clear is virtual: a derived class has already been destroyed here, so the base steps run. A
    // derived class whose Clear does more calls it from its own destructor.
    TCustomRVData::Clear();
}

// Forwarding -----------------------------------------------------------------------------------------------
// A document that is its own root and does not answer a setting itself answers the empty default.

#define BRIMLOW_FORWARD(getter, root, fallback)        \
    const TCustomRVData* r = root();                   \
    if (r == this || !r) return fallback;              \
    return r->getter()

// Each getter's whole body is the macro, which ends in a return. Its r == this test stops the
// recursion: a root that runs this version would otherwise call itself without end. The last
// argument is the answer in that case, here true, so text wraps unless a root says otherwise.
bool TCustomRVData::GetWordWrap() const { BRIMLOW_FORWARD(GetWordWrap, GetAbsoluteRootData, true); }
TRVOptions TCustomRVData::GetOptions() const { BRIMLOW_FORWARD(GetOptions, GetRootData, TRVOptions()); }
TRVFOptions TCustomRVData::GetRVFOptions() const { BRIMLOW_FORWARD(GetRVFOptions, GetRootData, TRVFOptions()); }
TRVRTFOptions TCustomRVData::GetRTFOptions() const { BRIMLOW_FORWARD(GetRTFOptions, GetRootData, TRVRTFOptions()); }
TRVFWarnings TCustomRVData::GetRVFWarnings() const { BRIMLOW_FORWARD(GetRVFWarnings, GetRootData, TRVFWarnings()); }
TRVFReaderStyleMode TCustomRVData::GetRVFTextStylesReadMode() const {
    BRIMLOW_FORWARD(GetRVFTextStylesReadMode, GetRootData, TRVFReaderStyleMode::rvf_sInsertMerge);
}
TRVFReaderStyleMode TCustomRVData::GetRVFParaStylesReadMode() const {
    BRIMLOW_FORWARD(GetRVFParaStylesReadMode, GetRootData, TRVFReaderStyleMode::rvf_sInsertMerge);
}
int TCustomRVData::GetMaxLength() const { BRIMLOW_FORWARD(GetMaxLength, GetAbsoluteRootData, 0); }
// The style sheet is asked of the direct parent and not of the root, so the question climbs one
// level at a time and a document in between can answer with its own.
TRVStyle* TCustomRVData::GetRVStyle() const { BRIMLOW_FORWARD(GetRVStyle, GetParentData, nullptr); }
void* TCustomRVData::GetParentControl() const { BRIMLOW_FORWARD(GetParentControl, GetRootData, nullptr); }
IRVAnimatorFactory* TCustomRVData::GetAnimatorFactory() const {
    BRIMLOW_FORWARD(GetAnimatorFactory, GetAbsoluteRootData, nullptr);
}
TRVBiDiMode TCustomRVData::GetBiDiMode() const {
    BRIMLOW_FORWARD(GetBiDiMode, GetRootData, TRVBiDiMode::rvbdUnspecified);
}
String TCustomRVData::GetDelimiters() const { BRIMLOW_FORWARD(GetDelimiters, GetRootData, String()); }
TRVRTFReaderProperties* TCustomRVData::GetRTFReadProperties() const {
    BRIMLOW_FORWARD(GetRTFReadProperties, GetRootData, nullptr);
}
String TCustomRVData::GetNoteText() const { BRIMLOW_FORWARD(GetNoteText, GetAbsoluteRootData, String()); }

// Climbs parent by parent. rvData and itemNo go up unchanged, so they still name the item the
// question began with. At the top, hint keeps whatever the caller put in it.
void TCustomRVData::GetItemHint(TCustomRVData* rvData, int itemNo, String& hint) const {
    if (const TCustomRVData* parent = GetAbsoluteParentData(); parent && parent != this)
        parent->GetItemHint(rvData, itemNo, hint);
}

#undef BRIMLOW_FORWARD

// The macro takes the argument from a parameter that must be called value in every setter using
// it. A root that runs one of these versions drops the value without an error.
#define BRIMLOW_FORWARD_SET(setter, root) \
    TCustomRVData* r = root();            \
    if (r != this && r) r->setter(value)

void TCustomRVData::SetOptions(TRVOptions value) { BRIMLOW_FORWARD_SET(SetOptions, GetRootData); }
void TCustomRVData::SetRVFOptions(TRVFOptions value) { BRIMLOW_FORWARD_SET(SetRVFOptions, GetRootData); }
void TCustomRVData::SetRTFOptions(TRVRTFOptions value) { BRIMLOW_FORWARD_SET(SetRTFOptions, GetRootData); }
// The picture reader in RVTableStream.cpp adds a warning by reading the set, joining its flag and
// writing it back. Getter and setter must therefore forward to the same root, or warnings from
// nested cells would overwrite each other or get lost.
void TCustomRVData::SetRVFWarnings(TRVFWarnings value) { BRIMLOW_FORWARD_SET(SetRVFWarnings, GetRootData); }

#undef BRIMLOW_FORWARD_SET

// Callers must be ready for null even with allowCreate true: a root that runs this version keeps
// no list and creates none.
TRVSeqList* TCustomRVData::GetSeqList(bool allowCreate) {
    TCustomRVData* r = GetAbsoluteRootData();
    return r != this && r ? r->GetSeqList(allowCreate) : nullptr;
}

TRVMarkerList* TCustomRVData::GetMarkers(bool allowCreate) {
    TCustomRVData* r = GetAbsoluteRootData();
    return r != this && r ? r->GetMarkers(allowCreate) : nullptr;
}

void TCustomRVData::DestroySeqList() {
    TCustomRVData* r = GetAbsoluteRootData();
    if (r != this && r) r->DestroySeqList();
}

void TCustomRVData::DestroyMarkers() {
    TCustomRVData* r = GetAbsoluteRootData();
    if (r != this && r) r->DestroyMarkers();
}

void TCustomRVData::AfterAddStyle(TCustomRVInfo& styleInfo) {
    TCustomRVData* r = GetAbsoluteRootData();
    if (r != this && r) r->AfterAddStyle(styleInfo);
}

// styleNo, itemTag and itemName are in-out values. When there is no other root to ask, they come
// back as the caller set them.
void TCustomRVData::ReadHyperlink(StringView target, StringView extras, TRVLoadFormat docFormat, int& styleNo,
                                  TRVTag& itemTag, TRVRawByteString& itemName) {
    TCustomRVData* r = GetRootData();
    if (r != this && r) r->ReadHyperlink(target, extras, docFormat, styleNo, itemTag, itemName);
}

// invalid is written only by the root that answers. Without one the result is null and invalid is
// untouched, so the caller has to initialise it.
std::unique_ptr<TGraphic> TCustomRVData::ImportPicture(StringView location, int width, int height, bool& invalid) {
    TCustomRVData* r = GetAbsoluteRootData();
    return r != this && r ? r->ImportPicture(location, width, height, invalid) : nullptr;
}

void TCustomRVData::AfterReadNote(TCustomRVData& rvData, int itemNo) {
    TCustomRVData* r = GetAbsoluteRootData();
    if (r != this && r) r->AfterReadNote(rvData, itemNo);
}

bool TCustomRVData::IsAssignedOnProgress() const {
    const TCustomRVData* r = GetAbsoluteRootData();
    return r != this && r && r->IsAssignedOnProgress();
}

void TCustomRVData::DoProgress(TRVLongOperation operation, TRVProgressStage stage, int percentDone) {
    TCustomRVData* r = GetAbsoluteRootData();
    if (r != this && r) r->DoProgress(operation, stage, percentDone);
}

TRVDocParameters* TCustomRVData::GetDocParameters(bool allowCreate) {
    TCustomRVData* r = GetRootData();
    return r != this && r ? r->GetDocParameters(allowCreate) : nullptr;
}

std::unique_ptr<TGraphic> TCustomRVData::RVFPictureNeeded(StringView itemName, const TRVTag& itemTag) {
    TCustomRVData* r = GetRootData();
    return r != this && r ? r->RVFPictureNeeded(itemName, itemTag) : nullptr;
}

std::unique_ptr<TControl> TCustomRVData::RVFControlNeeded(StringView name, const TRVTag& itemTag) {
    TCustomRVData* r = GetRootData();
    return r != this && r ? r->RVFControlNeeded(name, itemTag) : nullptr;
}

TCustomImageList* TCustomRVData::RVFImageListNeeded(int imageListTag) {
    TCustomRVData* r = GetRootData();
    return r != this && r ? r->RVFImageListNeeded(imageListTag) : nullptr;
}

void TCustomRVData::ItemAction(TRVItemAction, TCustomRVItemInfo*, TRVRawByteString&) {}

// The answer of a document that sits in no other document's item: item number -1 and no location.
// Any location passed in is freed.
void TCustomRVData::GetParentInfo(int& parentItemNo, std::unique_ptr<TRVStoreSubRVData>& location) const {
    parentItemNo = -1;
    location.reset();
}

void TCustomRVData::ControlAction(TRVControlAction action, int itemNo, TCustomRVItemInfo* item) {
    // The root's host hears of the controls of every document of the tree.
    TCustomRVData* r = GetAbsoluteRootData();
    if (r != this && r) r->ControlAction(action, itemNo, item);
}

// The scope is ignored here: the range runs from before the first item to after the last one. For
// an empty document the caller gets a default-constructed range, since there is no item 0 to ask
// for offsets.
void TCustomRVData::GetSaveRange(TRVFSaveScope, TRVSaveRange& range) const {
    range = TRVSaveRange{};
    if (ItemCount() == 0) return;
    range.StartItemNo = 0;
    range.EndItemNo = ItemCount() - 1;
    range.StartOffs = GetOffsBeforeItem(0);
    range.EndOffs = GetOffsAfterItem(range.EndItemNo);
}

// A selection wins over a page save. The page flag is read from the absolute root, so a nested
// document, such as a table cell, also reports the page scope while the outermost document saves a
// page.
TRVFSaveScope TCustomRVData::GetRVFSaveScope(bool selectionOnly) const {
    if (selectionOnly) return TRVFSaveScope::rvfss_Selection;
    if (GetAbsoluteRootData()->State.Contains(TRVState::rvstSavingPage)) return TRVFSaveScope::rvfss_FullInPage;
    return TRVFSaveScope::rvfss_Full;
}

// Only the pointer is copied. Both documents then work on one list object, which stays the
// property of its owner and must outlive its use here.
void TCustomRVData::AssignItemsFrom(TCustomRVData& source) { FItems = source.FItems; }

// Works only for a document already set up to share items; any other gets false and stays
// unchanged. Clear comes first to drop the state tied to the old list, and it leaves the items
// themselves alone because they are shared.
bool TCustomRVData::ShareItemsFrom(TCustomRVData& source) {
    if (!ItemsAreShared()) return false;
    Clear();
    AssignItemsFrom(source);
    return true;
}

// Valid numbers run from 0 to ItemCount() - 1, so in an empty document every number raises the
// error.
void TCustomRVData::CheckItemIndex(int itemNo) const {
    if (itemNo < 0 || itemNo >= ItemCount()) RaiseRVError(errRVItemRangeError);
}

// Adding items ---------------------------------------------------------------------------------------------

void TCustomRVData::AddItemR(TRVRawByteString text, std::unique_ptr<TCustomRVItemInfo> item) {
    // A ParaNo of -1 asks to continue the last item's paragraph. This method turns that request
    // into real values and hands over to AddItemAsIsR, which stores the item without adjusting
    // them.
    const int count = ItemCount();
    TCustomRVItemInfo* last = count > 0 ? GetItem(count - 1) : nullptr;
    // With a last item of ParaNo 2, a new item with -1 gets ParaNo 2 and stays in that paragraph.
    // In an empty document, or after a full-width item such as a break, there is nothing to
    // continue, so the other branch starts a paragraph.
    if (item->ParaNo == -1 && last && !last->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth)) {
        item->SetSameAsPrev(true);
        item->ParaNo = last->ParaNo;
    } else {
        // A list marker must not be left alone in its paragraph, so an empty text item in style 0
        // is put after it first. That call comes back here with -1 and has to take the branch
        // above, which relies on a marker not reporting rvbpFullWidth.
        if (last && last->StyleNo == rvsnListMarker) AddNLR(TRVRawByteString(), 0, -1);
        item->SetSameAsPrev(false);
        // Where new paragraphs are not allowed, the item becomes a line break inside the paragraph
        // instead. The first item has no line before it, so it never gets the flag: of two items
        // added with FAllowNewPara false, the first has BR false and the second true.
        if (item->BR() || !FAllowNewPara) item->SetBR(ItemCount() > 0);
        else item->SetBR(false);
        // Reached with -1 only when there was no paragraph to continue. Style 0 is used so that
        // the request value is not stored as a paragraph style.
        if (item->ParaNo == -1) item->ParaNo = 0;
    }
    AddItemAsIsR(std::move(text), std::move(item));
}

void TCustomRVData::AddItemAsIsR(TRVRawByteString text, std::unique_ptr<TCustomRVItemInfo> item) {
    // The checkpoint is moved out of the item before it is registered again, so the item arrives
    // at the steps below without one.
    if (item->Checkpoint) {
        // The carried checkpoint (from another document or a reader) becomes this document's.
        std::unique_ptr<TRVCPInfo> carried = std::move(item->Checkpoint);
        AddNamedCheckpointExTag(carried->Name, carried->RaiseEvent, std::move(carried->Tag));
    }
    // A checkpoint waiting in FNotAddedCP belongs to the next item added, which is this one.
    // FLastCP is passed along as the current end of the checkpoint chain.
    if (FNotAddedCP) SetCP(*item, FLastCP, FNotAddedCP);
    // Has to run before the list takes over, because text and item are both moved away two lines
    // below.
    item->Inserting(this, text, false);
    // item is null after the move, so the address is kept for the Inserted call. The object itself
    // does not move, only its ownership.
    TCustomRVItemInfo* added = item.get();
    FItems->AddObject(std::move(text), std::move(item));
    // Inserted is told the item's final number, which exists only once the list holds the item.
    added->Inserted(this, ItemCount() - 1);
}

void TCustomRVData::AddItem(StringView text, std::unique_ptr<TCustomRVItemInfo> item) {
    // The bytes must match the item's own Unicode flag: UTF-16 bytes for a Unicode item, otherwise
    // text converted to the item's code page. This is worked out while item is still held, before
    // the move below.
    TRVRawByteString raw = item->IsUnicode() ? StringToRawUnicode(text)
                                             : UnicodeToAnsiText(GetItemCodePage2(*item), StringToRawUnicode(text));
    AddItemR(std::move(raw), std::move(item));
    // AddItemR does not make this call itself, so code that adds a sequence item through it
    // directly must see to the registration.
    AddSeqInList(ItemCount() - 1);
}

// The common end of the text adders. No conversion happens here: text must already be in the form
// the style calls for, UTF-16 bytes for a Unicode style and 8-bit text otherwise, because the item
// is flagged from the style alone.
void TCustomRVData::AddNLRTagImpl(TRVRawByteString text, int styleNo, int paraNo, TRVTag tag, bool replaceTabs) {
    std::unique_ptr<TCustomRVItemInfo> item = DefaultTextItemClass().Create(this);
    item->StyleNo = styleNo;
    item->ParaNo = paraNo;
    item->Tag = std::move(tag);
    const TRVStyle* style = GetRVStyle();
    const bool unicode = style && RVTextStyleUnicode(*style, GetActualStyle2(styleNo, paraNo));
    if (unicode) item->ItemOptions.Include(TRVItemOption::rvioUnicode);
    // Comes after the Unicode test because a tab is one byte in 8-bit text and two in UTF-16, and
    // each form has its own replacement.
    if (replaceTabs) ReplaceTabs(text, styleNo, unicode);
    AddItemR(std::move(text), std::move(item));
}

void TCustomRVData::ReplaceTabs(TRVRawByteString& text, int styleNo, bool unicode) const {
    (void)styleNo;
    // A quick way out that looks for a byte 9 in either form. In UTF-16 that byte can also be half
    // of another character, such as U+0905, so a hit only means that the full replacement has to
    // look.
    if (text.find('\t') == TRVRawByteString::npos) return;
    const TRVStyle* style = GetRVStyle();
    // Without a style sheet a tab becomes 8 spaces.
    const int spaces = style ? RVSpacesInTab(*style) : 8;
    text = unicode ? ReplaceTabsW(text, spaces) : ReplaceTabsA(text, spaces);
}

void TCustomRVData::AddNLRTag(TRVRawByteString text, int styleNo, int paraNo, TRVTag tag) {
    AddNLRTagImpl(std::move(text), styleNo, paraNo, std::move(tag), true);
}

void TCustomRVData::AddNLRTagKeepTabs(TRVRawByteString text, int styleNo, int paraNo, TRVTag tag) {
    AddNLRTagImpl(std::move(text), styleNo, paraNo, std::move(tag), false);
}

void TCustomRVData::AddNLR(TRVRawByteString text, int styleNo, int paraNo) {
    AddNLRTag(std::move(text), styleNo, paraNo, TRVTag());
}

void TCustomRVData::AddNLATag(AnsiString text, int styleNo, int paraNo, TRVTag tag) {
    if (styleNo < 0 || styleNo == rvsDefStyle) {
        styleNo = rvsDefStyle;
        if (paraNo == -1) paraNo = ItemCount() > 0 ? GetItem(ItemCount() - 1)->ParaNo : 0;
    }
    const TRVStyle* style = GetRVStyle();
    // The style is resolved with the same styleNo and paraNo that AddNLRTagImpl will use. If the
    // two differed, the text could be converted for one encoding and flagged as the other.
    const int actual = GetActualStyle2(styleNo, paraNo);
    if (style && RVTextStyleUnicode(*style, actual)) text = AnsiToUnicodeText(GetStyleCodePage(actual), text);
    AddNLRTag(std::move(text), styleNo, paraNo, std::move(tag));
}

// text holds UTF-16 bytes. They stay as they are for a Unicode style and are converted to the
// style's code page for an 8-bit one, the reverse of AddNLATag.
void TCustomRVData::AddNLWTagRaw(TRVRawByteString text, int styleNo, int paraNo, TRVTag tag) {
    if (styleNo < 0) styleNo = rvsDefStyle;
    const TRVStyle* style = GetRVStyle();
    const int actual = GetActualStyle2(styleNo, paraNo);
    // Without a style sheet text items are 8-bit (AddNLRTag marks none Unicode): convert as well, or the
    // UTF-16 bytes would be taken for 8-bit characters.
    if (!style || !RVTextStyleUnicode(*style, actual)) text = UnicodeToAnsiText(GetStyleCodePage(actual), text);
    AddNLRTag(std::move(text), styleNo, paraNo, std::move(tag));
}

void TCustomRVData::AddNLWTag(StringView text, int styleNo, int paraNo, TRVTag tag) {
    AddNLWTagRaw(StringToRawUnicode(text), styleNo, paraNo, std::move(tag));
}

void TCustomRVData::AddFmt(StringView formatStr, std::span<const FormatArg> args, int styleNo, int paraNo) {
    AddNLTag(FormatV(formatStr, args), styleNo, paraNo, TRVTag());
}

// Items that are not text --------------------------------------------------------------------------------------

void TCustomRVData::AddTab(int textStyleNo, int paraNo) {
    auto tab = std::make_unique<TRVTabItemInfo>(this);
    tab->StyleNo = rvsnTab;
    // StyleNo is taken by the mark that makes this a tab, so the text style it is drawn in needs a
    // field of its own.
    tab->TextStyleNo = textStyleNo;
    tab->ParaNo = paraNo;
    AddItemR({}, std::move(tab));
}

void TCustomRVData::AddBreakExTag(uint8_t width, TRVBreakStyle style, TColor color, TRVTag tag) {
    auto item = std::make_unique<TRVBreakItemInfo>(this, width, style, color);
    item->SetSameAsPrev(false);
    // A real paragraph number rather than -1 sends AddItemR into its new-paragraph branch, so a
    // break never joins the line before it.
    item->ParaNo = 0;
    item->Tag = std::move(tag);
    AddItemR({}, std::move(item));
}

void TCustomRVData::AddBulletExTag(TRVRawByteString name, int imageIndex, TCustomImageList* imageList, int paraNo,
                                   TRVTag tag) {
    // The name is stored as the item's text. With paraNo -1 the bullet follows the last item on
    // its line, by the rule in AddItemR.
    auto item = std::make_unique<TRVBulletItemInfo>(this, imageIndex, imageList, TRVVAlign::rvvaBaseline);
    item->ParaNo = paraNo;
    item->Tag = std::move(tag);
    AddItemR(std::move(name), std::move(item));
}

void TCustomRVData::AddBulletEx(TRVRawByteString name, int imageIndex, TCustomImageList* imageList, int paraNo) {
    AddBulletExTag(std::move(name), imageIndex, imageList, paraNo, TRVTag());
}

void TCustomRVData::AddHotspotExTag(TRVRawByteString name, int imageIndex, int hotImageIndex,
                                    TCustomImageList* imageList, int paraNo, TRVTag tag) {
    auto item =
        std::make_unique<TRVHotspotItemInfo>(this, imageIndex, hotImageIndex, imageList, TRVVAlign::rvvaBaseline);
    item->ParaNo = paraNo;
    item->Tag = std::move(tag);
    AddItemR(std::move(name), std::move(item));
}

void TCustomRVData::AddHotspotEx(TRVRawByteString name, int imageIndex, int hotImageIndex,
                                 TCustomImageList* imageList, int paraNo) {
    AddHotspotExTag(std::move(name), imageIndex, hotImageIndex, imageList, paraNo, TRVTag());
}

void TCustomRVData::AddPictureExTag(TRVRawByteString name, std::unique_ptr<TGraphic> graphic, int paraNo,
                                    TRVVAlign vAlign, TRVTag tag) {
    // The item takes over the picture, so the caller's pointer is empty afterwards.
    auto item = std::make_unique<TRVGraphicItemInfo>(this, std::move(graphic), vAlign);
    item->ParaNo = paraNo;
    item->Tag = std::move(tag);
    AddItemR(std::move(name), std::move(item));
}

void TCustomRVData::AddPictureEx(TRVRawByteString name, std::unique_ptr<TGraphic> graphic, int paraNo,
                                 TRVVAlign vAlign) {
    AddPictureExTag(std::move(name), std::move(graphic), paraNo, vAlign, TRVTag());
}

void TCustomRVData::AddHotPictureTag(TRVRawByteString name, std::unique_ptr<TGraphic> graphic, int paraNo,
                                     TRVVAlign vAlign, TRVTag tag) {
    auto item = std::make_unique<TRVHotGraphicItemInfo>(this, std::move(graphic), vAlign);
    item->ParaNo = paraNo;
    item->Tag = std::move(tag);
    AddItemR(std::move(name), std::move(item));
}

void TCustomRVData::AddHotPicture(TRVRawByteString name, std::unique_ptr<TGraphic> graphic, int paraNo,
                                  TRVVAlign vAlign) {
    AddHotPictureTag(std::move(name), std::move(graphic), paraNo, vAlign, TRVTag());
}

void TCustomRVData::AddControlExTag(TRVRawByteString name, std::unique_ptr<TControl> control, int paraNo,
                                    TRVVAlign vAlign, TRVTag tag) {
    // Kept because control is moved into the item on the next line, while its parent is set only
    // after the item is in the document. A null control is accepted and simply gets no parent.
    TControl* added = control.get();
    auto item = std::make_unique<TRVControlItemInfo>(this, std::move(control), vAlign);
    item->ParaNo = paraNo;
    item->Tag = std::move(tag);
    AddItemR(std::move(name), std::move(item));
    if (added) added->Parent = GetParentControl();
}

void TCustomRVData::AddControlEx(TRVRawByteString name, std::unique_ptr<TControl> control, int paraNo,
                                 TRVVAlign vAlign) {
    AddControlExTag(std::move(name), std::move(control), paraNo, vAlign, TRVTag());
}

// Deleting items -------------------------------------------------------------------------------------------

void TCustomRVData::DisposeItem(std::unique_ptr<TCustomRVItemInfo> item, bool clearing) {
    if (!item) return;
    // Sequences and markers are removed by the item's address, so this must happen while the item
    // is alive. It is destroyed when this method returns, as the parameter owns it.
    DeleteSeqFromList(item.get(), clearing);
    DeleteMarkerFromList(item.get(), clearing);
    FreeCheckpoint(item->Checkpoint, true, true);
    // The tag (and a string it owns) goes with the item.
}

void TCustomRVData::FreeItem(int itemNo, bool clearing) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    // An empty slot is skipped, so freeing the same number twice does no harm.
    if (!item) return;
    // Both notices go out while the item is still in the list under itemNo, so a handler can look
    // it up. Release then hands over ownership but must leave the slot in place, since DeleteItems
    // and Clear keep counting with unchanged numbers and remove the slots afterwards.
    ItemAction(TRVItemAction::rviaDestroying, item, item->ItemText);
    ControlAction(TRVControlAction::rvcaDestroy, itemNo, item);
    DisposeItem(FItems->Release(itemNo), clearing);
}

void TCustomRVData::DeleteItems(int firstItemNo, int count) {
    // Shared items, a start past the end and a count of zero or less are quietly ignored. A
    // negative start gets through to the index check below.
    if (ItemsAreShared() || firstItemNo >= ItemCount() || count <= 0) return;
    CheckListIndex(firstItemNo, ItemCount());
    // Of 10 items, deleting 5 from number 7 is cut to 3. Comparing with the difference avoids
    // adding firstItemNo and count, which could overflow for a huge count.
    if (count > ItemCount() - firstItemNo) count = ItemCount() - firstItemNo;
    for (int i = firstItemNo; i < firstItemNo + count; ++i) FreeItem(i, false);
    FItems->DeleteRange(firstItemNo, count);
}

void TCustomRVData::DeleteSection(StringView cpName) {
    if (ItemsAreShared()) return;
    // The first checkpoint with the name is taken when several share it.
    TRVCPInfo* cp = FFirstCP;
    while (cp && cp->Name != cpName) cp = cp->Next;
    if (!cp) return;
    const int start = GetItemNo(cp->ItemInfo);
    // Unnamed checkpoints do not end a section. With "A" at item 2, an unnamed one at 4 and "B" at
    // 7, deleting "A" removes items 2 to 6. Without a later named checkpoint the section runs to
    // the end of the document.
    TRVCPInfo* next = cp->Next;
    while (next && next->Name.empty()) next = next->Next;
    // Both ends are found before anything is deleted, because freeing the items also frees their
    // checkpoints.
    const int end = next ? GetItemNo(next->ItemInfo) : ItemCount();
    if (start >= 0 && end > start) DeleteItems(start, end - start);
}

void TCustomRVData::Clear() {
    // A Clear called inside another one finds the flag set and leaves it, so only the outermost
    // call removes it. Restore does this on an exception too.
    const bool wasClearing = State.Contains(TRVState::rvstClearing);
    State.Include(TRVState::rvstClearing);
    struct Restore {
        TCustomRVData* Self;
        bool WasClearing;
        ~Restore() { if (!WasClearing) Self->State.Exclude(TRVState::rvstClearing); }
    } restore{this, wasClearing};
    State.Exclude(TRVState::rvstFirstParaAborted).Exclude(TRVState::rvstLastParaAborted);
    FirstParaListNo = -1;
    FirstParaLevel = -1;
    // Shared items belong to another document, so only this document's own state is reset.
    if (!ItemsAreShared()) {
        for (int i = 0; i < ItemCount(); ++i) FreeItem(i, true);
        FItems->Clear();
    }
    // A waiting checkpoint hangs on no item, so FreeItem has not reached it. It is already
    // included in FCPCount, hence the decrement.
    if (FNotAddedCP) {
        FNotAddedCP.reset();
        --FCPCount;
    }
    // The checkpoints were freed with their items, so the chain's ends would otherwise point to
    // freed memory.
    FFirstCP = nullptr;
    FLastCP = nullptr;
    if (std::vector<String>* props = GetDocProperties()) props->clear();
}

} // namespace brimlow
