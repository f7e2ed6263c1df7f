// Item access: styles, tags, texts in their three forms, code pages, reading direction, paragraph
// ranges, word delimiters and caret steps.
#include <algorithm>

#include "platform/core/CodePage.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVControlItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVTabItem.h"

namespace brimlow {

// Reads and changes single items by number, turning stored values into the ones in effect. A
// default style, an unspecified reading direction or a default charset is resolved step by step,
// from the text style through the paragraph to the style sheet or document; here rvsDefStyle
// becomes the paragraph's default style, or 0 when there is none. Item text is kept as raw bytes,
// UTF-16 or 8-bit by the item's own flag, and the A and W methods convert on the way in and out.
// The methods for one kind of item check the kind before they touch anything, and set tags through
// SetItemTag.
int TCustomRVData::GetActualStyle2(int styleNo, int paraNo) const {
    if (styleNo != rvsDefStyle) return styleNo;
    const TRVStyle* style = GetRVStyle();
    const int def = style ? RVParaDefStyleNo(*style, paraNo) : -1;
    return def >= 0 ? def : 0;
}

void TCustomRVData::SetItemTag(int itemNo, TRVTag tag) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    // Setting the very tag the item holds keeps it (a string it owns is not freed).
    if (tag.IsString() && item->Tag.IsString() && tag.AsString().data() == item->Tag.AsString().data()) return;
    item->Tag = std::move(tag);
}

// An item that begins a line after a line break inside a paragraph has BR set, so it is no
// paragraph start, though IsFromNewLine is true for it.
bool TCustomRVData::IsParaStart(int itemNo) const {
    const TCustomRVItemInfo* item = GetItem(itemNo);
    return !item->SameAsPrev() && !item->BR();
}

bool TCustomRVData::IsFromNewLine(int itemNo) const { return !GetItem(itemNo)->SameAsPrev(); }

bool TCustomRVData::GetPageBreakBefore(int itemNo) const {
    CheckItemIndex(itemNo);
    return GetItem(itemNo)->PageBreakBefore();
}

void TCustomRVData::SetPageBreakBefore(int itemNo, bool value) {
    CheckItemIndex(itemNo);
    TCustomRVItemInfo* target = GetItem(itemNo);
    // When a list marker stands before the item, the marker is the one that gets the flag.
    if (itemNo > 0 && GetItem(itemNo - 1)->StyleNo == rvsnListMarker) target = GetItem(itemNo - 1);
    target->SetPageBreakBefore(value);
}

void TCustomRVData::SetGrouped(int itemNo, bool value) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    if (value) item->ItemOptions.Include(TRVItemOption::rvioGroupWithNext);
    else item->ItemOptions.Exclude(TRVItemOption::rvioGroupWithNext);
}

// Offsets in a text item count the gaps between characters from 1, so "abc" runs from 1 to 4. Any
// other item has 0 before it and 1 after it.
int TCustomRVData::GetOffsBeforeItem(int itemNo) const { return GetItem(itemNo)->IsText() ? 1 : 0; }

int TCustomRVData::GetOffsAfterItem(int itemNo) const {
    const TCustomRVItemInfo* item = GetItem(itemNo);
    return item->IsText() ? RawTextLength(item->ItemText, item->ItemOptions) + 1 : 1;
}

int TCustomRVData::ItemLength(int itemNo) const {
    const TCustomRVItemInfo* item = GetItem(itemNo);
    return item->IsText() ? RawTextLength(item->ItemText, item->ItemOptions) : 1;
}

void TCustomRVData::SetItemTextR(int itemNo, TRVRawByteString text) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    // Checked before the text is replaced, so that if the check raises, the item keeps its old
    // text.
    if (item->IsUnicode()) CheckRawUnicodeLength(text.size());
    item->ItemText = std::move(text);
}

// Text that is not Unicode comes back as its stored bytes, without regard to code page; just
// Unicode text is converted, to the item's code page.
AnsiString TCustomRVData::GetItemTextA(int itemNo) const {
    const TCustomRVItemInfo* item = GetItem(itemNo);
    if (!item->IsUnicode()) return item->ItemText;
    return UnicodeToAnsiText(GetItemCodePage2(*item), item->ItemText);
}

void TCustomRVData::SetItemTextA(int itemNo, std::string_view text) {
    SetItemTextR(itemNo, GetTextInItemFormatA(itemNo, text));
}

String TCustomRVData::GetItemTextW(int itemNo) const {
    const TCustomRVItemInfo* item = GetItem(itemNo);
    return RawTextToString(item->ItemText, item->IsUnicode(), GetItemCodePage2(*item));
}

void TCustomRVData::SetItemTextW(int itemNo, StringView text) {
    SetItemTextR(itemNo, GetTextInItemFormatW(itemNo, text));
}

// Gives the bytes in the form item itemNo stores, without changing the item. An item that is not
// Unicode text takes them as they are, so they should be in its code page already.
TRVRawByteString TCustomRVData::GetTextInItemFormatA(int itemNo, std::string_view text) const {
    const TCustomRVItemInfo* item = GetItem(itemNo);
    if (item->IsText() && item->IsUnicode()) return AnsiToUnicodeText(GetItemCodePage2(*item), text);
    return TRVRawByteString(text);
}

TRVRawByteString TCustomRVData::GetTextInItemFormatW(int itemNo, StringView text) const {
    const TCustomRVItemInfo* item = GetItem(itemNo);
    if (item->IsText() && item->IsUnicode()) return StringToRawUnicode(text);
    // The 8-bit form is reached through raw UTF-16, because UnicodeToAnsiText takes its input in
    // that form.
    return UnicodeToAnsiText(GetItemCodePage2(*item), StringToRawUnicode(text));
}

// A negative style number, or a text style with DEFAULT_CHARSET, falls back to the style sheet's
// default code page. Without a style sheet the result is 0.
int TCustomRVData::GetStyleCodePage(int styleNo) const {
    const TRVStyle* style = GetRVStyle();
    if (!style) return 0;
    if (styleNo >= 0) {
        const uint8_t charset = RVTextStyleCharset(*style, styleNo);
        if (charset != DEFAULT_CHARSET) return CharsetToCodePage(charset);
    }
    return RVDefCodePage(*style);
}

uint32_t TCustomRVData::GetStyleLocale(int styleNo) const {
    const TRVStyle* style = GetRVStyle();
    // Without a style sheet or a real text style there is no charset to go by, so the locale is
    // made from language 0.
    if (!style || styleNo < 0) return LanguageToLocale(0);
    return LanguageToLocale(CharsetToLanguage(RVTextStyleCharset(*style, styleNo)));
}

int TCustomRVData::GetDefaultCodePage() const {
    const TRVStyle* style = GetRVStyle();
    return style ? RVDefCodePage(*style) : 0;
}

// The first setting that is not rvbdUnspecified wins: the text style, for text items, then the
// paragraph style, then the document's own mode. The style number goes through GetActualStyle
// first, so a default style is judged by the style it stands for.
TRVBiDiMode TCustomRVData::GetItemBiDiMode(int itemNo) const {
    const TCustomRVItemInfo* item = GetItem(itemNo);
    const TRVStyle* style = GetRVStyle();
    if (style && item->IsText()) {
        const TRVBiDiMode mode = RVTextStyleBiDiMode(*style, GetActualStyle(*item));
        if (mode != TRVBiDiMode::rvbdUnspecified) return mode;
    }
    return GetParaBiDiMode(item->ParaNo);
}

TRVBiDiMode TCustomRVData::GetParaBiDiMode(int paraNo) const {
    if (const TRVStyle* style = GetRVStyle()) {
        const TRVBiDiMode mode = RVParaBiDiMode(*style, paraNo);
        if (mode != TRVBiDiMode::rvbdUnspecified) return mode;
    }
    return GetBiDiMode();
}

// The byte is decoded to UTF-16 so that the one delimiter list serves both text forms. A byte that
// decodes to nothing is no delimiter.
bool TCustomRVData::IsDelimiterA(char ch, int codePage) const {
    const String s = RawUnicodeToString(AnsiToUnicodeText(codePage, std::string_view(&ch, 1)));
    return !s.empty() && IsDelimiterW(s[0]);
}

bool TCustomRVData::IsDelimiterW(char16_t ch) const { return GetDelimiters().find(ch) != String::npos; }

// The index counts characters from 1, not bytes. Unicode text of 6 bytes has 3 characters, so
// index 3 becomes i = 2 and reads bytes 4 and 5, low byte first.
bool TCustomRVData::IsDelimiterAt(std::string_view text, int index, int codePage, TRVItemOptions itemOptions) const {
    const bool unicode = itemOptions.Contains(TRVItemOption::rvioUnicode);
    // Widened before 1 is subtracted, so even the smallest int cannot overflow on its way to the
    // range check.
    CheckListIndex(static_cast<long long>(index) - 1, static_cast<long long>(unicode ? text.size() / 2 : text.size()));
    const size_t i = static_cast<size_t>(index) - 1;
    if (unicode) {
        return IsDelimiterW(static_cast<char16_t>(static_cast<uint8_t>(text[2 * i]) |
                                                  (static_cast<uint8_t>(text[2 * i + 1]) << 8)));
    }
    return IsDelimiterA(text[i], codePage);
}

// Caret steps move one character; the control may step over combined characters, which it tells
// through its own documents.
int TCustomRVData::GetNextCharPos(std::string_view, int, int offset) const { return offset + 1; }

int TCustomRVData::GetPrevCharPos(std::string_view, int, int offset) const { return offset - 1; }

int TCustomRVData::FindParaStart(int itemNo) const {
    GetItem(itemNo);
    while (itemNo > 0 && !IsParaStart(itemNo)) --itemNo;
    return itemNo;
}

int TCustomRVData::FindLineStart(int itemNo) const {
    GetItem(itemNo);
    while (itemNo > 0 && !IsFromNewLine(itemNo)) --itemNo;
    return itemNo;
}

// The two ends are widened separately, so a range over several paragraphs takes in all of them. If
// item 0 starts a paragraph, 1 continues its line, 2 follows a line break and 3 starts a
// paragraph, then 1 to 1 becomes 0 to 2, while ExpandToParaSection stops at the line break and
// gives 0 to 1.
void TCustomRVData::ExpandToPara(int startItemNo, int endItemNo, int& paraStart, int& paraEnd) const {
    paraStart = FindParaStart(startItemNo);
    GetItem(endItemNo);
    paraEnd = endItemNo;
    while (paraEnd + 1 < ItemCount() && !IsParaStart(paraEnd + 1)) ++paraEnd;
}

void TCustomRVData::ExpandToParaSection(int startItemNo, int endItemNo, int& paraStart, int& paraEnd) const {
    paraStart = FindLineStart(startItemNo);
    GetItem(endItemNo);
    paraEnd = endItemNo;
    while (paraEnd + 1 < ItemCount() && !IsFromNewLine(paraEnd + 1)) ++paraEnd;
}

void TCustomRVData::AdjustInItemsRange(int& itemNo) const {
    // The inner max keeps the upper bound from going below the lower one, which std::clamp
    // requires. In an empty document the result is 0, which is not an existing item, so callers
    // must still check ItemCount.
    itemNo = std::clamp(itemNo, 0, std::max(ItemCount() - 1, 0));
}

// Breaks keep the paragraph style they have.
void TCustomRVData::SetParagraphStyleToAll(int paraNo) {
    for (int i = 0; i < ItemCount(); ++i)
        if (GetItem(i)->StyleNo != rvsnBreak) GetItem(i)->ParaNo = paraNo;
}

// The paragraph's first item decides: its ParaNo is copied to the others, whichever of them itemNo
// names.
void TCustomRVData::UnifyParaNo(int itemNo) {
    int start, end;
    ExpandToPara(itemNo, itemNo, start, end);
    const int paraNo = GetItem(start)->ParaNo;
    for (int i = start + 1; i <= end; ++i) GetItem(i)->ParaNo = paraNo;
}

void TCustomRVData::Beep() {
    // Only the root document has a host that can sound; cells and note texts ask it.
    if (const TRVStyle* style = GetRVStyle(); style && RVUseSound(*style)) GetAbsoluteRootData()->DoBeep();
}

void TCustomRVData::GetTextInfo(int itemNo, String& text, TRVTag& tag) const {
    const TCustomRVItemInfo* item = GetItem(itemNo);
    // Comes before the outputs are written, so if it raises, text and tag still hold what the
    // caller put there.
    CheckTextItem(*item);
    text = GetItemTextW(itemNo);
    tag = item->Tag;
}

// Properties of one kind -----------------------------------------------------------------------------------------

namespace {

// The item as kind T (or a kind derived from it); ERaveDoveError for any other kind.
template <typename T>
T& ItemOfKind(TCustomRVItemInfo* item) {
    auto* kind = dynamic_cast<T*>(item);
    if (!kind) RaiseRVError(errRVTypesMismatch);
    return *kind;
}

} // namespace

void TCustomRVData::GetBreakInfo(int itemNo, uint8_t& width, TRVBreakStyle& style, TColor& color, TRVTag& tag) const {
    const auto& item = ItemOfKind<TRVBreakItemInfo>(GetItem(itemNo));
    width = item.LineWidth;
    style = item.Style;
    color = item.Color;
    tag = item.Tag;
}

void TCustomRVData::SetBreakInfo(int itemNo, uint8_t width, TRVBreakStyle style, TColor color, TRVTag tag) {
    // The kind is checked before the first assignment, so a wrong item number raises with nothing
    // changed.
    auto& item = ItemOfKind<TRVBreakItemInfo>(GetItem(itemNo));
    item.LineWidth = width;
    item.Style = style;
    item.Color = color;
    SetItemTag(itemNo, std::move(tag));
}

// The name of a bullet is kept in its ItemText. The image list is handed out as the pointer the
// item holds.
void TCustomRVData::GetBulletInfo(int itemNo, TRVRawByteString& name, int& imageIndex, TCustomImageList*& imageList,
                                  TRVTag& tag) const {
    const auto& item = ItemOfKind<TRVBulletItemInfo>(GetItem(itemNo));
    name = item.ItemText;
    imageIndex = item.ImageIndex;
    imageList = item.ImageList;
    tag = item.Tag;
}

// The image list argument is not stored: the item keeps the list it has, and imageIndex refers to
// that one.
void TCustomRVData::SetBulletInfo(int itemNo, TRVRawByteString name, int imageIndex, TCustomImageList*, TRVTag tag) {
    auto& item = ItemOfKind<TRVBulletItemInfo>(GetItem(itemNo));
    item.ImageIndex = imageIndex;
    SetItemTag(itemNo, std::move(tag));
    item.ItemText = std::move(name);
}

void TCustomRVData::GetHotspotInfo(int itemNo, TRVRawByteString& name, int& imageIndex, int& hotImageIndex,
                                   TCustomImageList*& imageList, TRVTag& tag) const {
    const auto& item = ItemOfKind<TRVHotspotItemInfo>(GetItem(itemNo));
    name = item.ItemText;
    imageIndex = item.ImageIndex;
    hotImageIndex = item.HotImageIndex;
    imageList = item.ImageList;
    tag = item.Tag;
}

// As with bullets, the image list passed in is ignored and both indexes refer to the item's own
// list.
void TCustomRVData::SetHotspotInfo(int itemNo, TRVRawByteString name, int imageIndex, int hotImageIndex,
                                   TCustomImageList*, TRVTag tag) {
    auto& item = ItemOfKind<TRVHotspotItemInfo>(GetItem(itemNo));
    item.ImageIndex = imageIndex;
    item.HotImageIndex = hotImageIndex;
    SetItemTag(itemNo, std::move(tag));
    item.ItemText = std::move(name);
}

void TCustomRVData::GetPictureInfo(int itemNo, TRVRawByteString& name, TGraphic*& graphic, TRVVAlign& vAlign,
                                   TRVTag& tag) const {
    const auto& item = ItemOfKind<TRVGraphicItemInfo>(GetItem(itemNo));
    name = item.ItemText;
    // The item still owns the picture, so the pointer must not be freed and is good just until the
    // picture is replaced or the item goes.
    graphic = item.Image.get();
    vAlign = item.VAlign;
    tag = item.Tag;
}

bool TCustomRVData::SetPictureInfo(int itemNo, TRVRawByteString name, std::unique_ptr<TGraphic> graphic,
                                   TRVVAlign vAlign, TRVTag tag) {
    auto& item = ItemOfKind<TRVGraphicItemInfo>(GetItem(itemNo));
    // The result tells whether the alignment or the picture's size changed. A null graphic leaves
    // the current picture in place, so then the alignment alone decides.
    bool resized = item.VAlign != vAlign;
    // The item's own picture handed back (as GetPictureInfo shows it) stays the item's: the pointer
    // given up here is not a second owner.
    if (graphic && graphic.get() == item.Image.get()) (void)graphic.release();
    if (graphic) {
        const TGraphic* old = item.Image.get();
        // Compared while the old picture still exists, since the move below frees it. Replacing 32
        // by 32 with another 32 by 32 does not count as a resize, but 32 by 48 does, and so does a
        // first picture.
        resized = resized || !old || old->Width() != graphic->Width() || old->Height() != graphic->Height();
        item.Image = std::move(graphic);
        // Cleared before UpdateAnimator runs, so that it meets the item with its new picture and
        // no earlier copy.
        item.ImageCopy.reset();
        item.UpdateAnimator(this);
    }
    item.VAlign = vAlign;
    SetItemTag(itemNo, std::move(tag));
    item.ItemText = std::move(name);
    return resized;
}

void TCustomRVData::GetControlInfo(int itemNo, TRVRawByteString& name, TControl*& control, TRVVAlign& vAlign,
                                   TRVTag& tag) const {
    const auto& item = ItemOfKind<TRVControlItemInfo>(GetItem(itemNo));
    name = item.ItemText;
    // Lent, not given: the item goes on owning the control.
    control = item.Control.get();
    vAlign = item.VAlign;
    tag = item.Tag;
}

// Returns true just when the alignment changed; a new name or tag alone gives false.
bool TCustomRVData::SetControlInfo(int itemNo, TRVRawByteString name, TRVVAlign vAlign, TRVTag tag) {
    auto& item = ItemOfKind<TRVControlItemInfo>(GetItem(itemNo));
    const bool changed = item.VAlign != vAlign;
    item.VAlign = vAlign;
    SetItemTag(itemNo, std::move(tag));
    item.ItemText = std::move(name);
    return changed;
}

namespace {

// The inline item whose alignment may be read and set: not a tab, not a list marker.
TRVRectItemInfo& AlignedItem(TCustomRVItemInfo* item) {
    // Tested first, because the cast below accepts every kind derived from TRVRectItemInfo and so
    // cannot be relied on to refuse these two.
    if (dynamic_cast<const TRVTabItemInfo*>(item) || dynamic_cast<const TRVMarkerItemInfo*>(item))
        RaiseRVError(errRVTypesMismatch);
    return ItemOfKind<TRVRectItemInfo>(item);
}

} // namespace

TRVVAlign TCustomRVData::GetItemVAlign(int itemNo) const { return AlignedItem(GetItem(itemNo)).VAlign; }

void TCustomRVData::SetItemVAlign(int itemNo, TRVVAlign vAlign) { AlignedItem(GetItem(itemNo)).VAlign = vAlign; }

bool TCustomRVData::GetItemExtraIntProperty(int itemNo, TRVExtraItemProperty prop, int& value) const {
    return GetItem(itemNo)->GetExtraIntProperty(prop, value);
}

bool TCustomRVData::SetItemExtraIntProperty(int itemNo, TRVExtraItemProperty prop, int value) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    const bool done = item->SetExtraIntProperty(prop, value);
    // The animator is brought up to date after the value is stored, and just for these three
    // properties. A property the item refuses changes nothing, so it needs no update.
    if (done && (prop == TRVExtraItemProperty::rvepImageWidth || prop == TRVExtraItemProperty::rvepImageHeight ||
                 prop == TRVExtraItemProperty::rvepAnimationInterval))
        item->UpdateAnimator(this);
    return done;
}

bool TCustomRVData::GetItemExtraStrProperty(int itemNo, TRVExtraItemStrProperty prop, String& value) const {
    return GetItem(itemNo)->GetExtraStrProperty(prop, value);
}

bool TCustomRVData::SetItemExtraStrProperty(int itemNo, TRVExtraItemStrProperty prop, StringView value) {
    return GetItem(itemNo)->SetExtraStrProperty(prop, value);
}

} // namespace brimlow
