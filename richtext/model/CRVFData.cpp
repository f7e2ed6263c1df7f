/*
 * Keeps the laid-out form of a document as a sorted list of paragraphs with their draw items, and
 * answers which paragraph or draw item belongs to an item number, a draw item number or a height.
 * It also holds the state of interaction: the focused item, the partially selected item, and the
 * chosen sub-document with the item that contains it. These are plain pointers and numbers into
 * the document, so they are dropped when items are destroyed or the document is cleared. Requests
 * that concern the whole view, such as showing a rectangle or finding the editor host, are passed
 * to the root document.
 */
#include "richtext/model/CRVFData.h"

#include <algorithm>

#include "richtext/model/RVStyle.h"

namespace brimlow {

TCustomRVFormattedData::TCustomRVFormattedData() = default;
TCustomRVFormattedData::~TCustomRVFormattedData() = default;

// A binary search that needs paragraphs in ascending item order. It finds the first paragraph
// starting after itemNo and steps back one: with paragraphs 0 to 2 and 3 to 5, item 4 gives index
// 1. An item outside the paragraph found, such as one not laid out yet, gives -1.
int TCustomRVFormattedData::FindParagraphOfItem(int itemNo) const {
    auto it = std::upper_bound(Paragraphs.begin(), Paragraphs.end(), itemNo,
                               [](int n, const TRVFormattedParagraph& p) { return n < p.FirstItemNo; });
    if (it == Paragraphs.begin()) return -1;
    --it;
    return itemNo <= it->LastItemNo ? static_cast<int>(it - Paragraphs.begin()) : -1;
}

// Finds the first paragraph whose bottom edge lies below y. A height above the document gives the
// first paragraph and one below it the last, so -1 occurs only without a layout. A bottom edge
// belongs to the next paragraph: with 0 to 20 followed by 20 to 40, y = 20 gives index 1.
int TCustomRVFormattedData::FindParagraphAtY(double y) const {
    if (Paragraphs.empty()) return -1;
    auto it = std::upper_bound(Paragraphs.begin(), Paragraphs.end(), y,
                               [](double v, const TRVFormattedParagraph& p) { return v < p.Top + p.Height; });
    if (it == Paragraphs.end()) return static_cast<int>(Paragraphs.size()) - 1;
    return static_cast<int>(it - Paragraphs.begin());
}

// FirstDrawItemNo is a running number across paragraphs, so the last paragraph alone is enough for
// the total.
int TCustomRVFormattedData::DrawItemCount() const {
    if (Paragraphs.empty()) return 0;
    const TRVFormattedParagraph& last = Paragraphs.back();
    return last.FirstDrawItemNo + static_cast<int>(last.DrawItems.size());
}

bool TCustomRVFormattedData::LocateDrawItem(int drawItemNo, int& paragraph, int& local) const {
    if (drawItemNo < 0 || drawItemNo >= DrawItemCount()) return false;
    auto it = std::upper_bound(Paragraphs.begin(), Paragraphs.end(), drawItemNo,
                               [](int n, const TRVFormattedParagraph& p) { return n < p.FirstDrawItemNo; });
    // Stepping back gives the last paragraph that starts at or before the number, which also
    // passes over paragraphs without draw items: with starting numbers 0, 5, 5, draw item 5 is
    // found in the third.
    --it;
    paragraph = static_cast<int>(it - Paragraphs.begin());
    local = drawItemNo - it->FirstDrawItemNo;
    return true;
}

TRectF TCustomRVFormattedData::DrawItemRect(int paragraph, int local) const {
    const TRVFormattedParagraph& p = Paragraphs[static_cast<size_t>(paragraph)];
    const TRVDrawLineInfo& d = p.DrawItems[static_cast<size_t>(local)];
    // Draw items store their top relative to the paragraph, so a paragraph can move vertically
    // without changes to them; Left is used as it is.
    return TRectF{d.Left, p.Top + d.Top, d.Left + d.Width, p.Top + d.Top + d.Height};
}

void TCustomRVFormattedData::ClearSoftPageBreaks() {
    SoftPageBreaks.clear();
    for (int i = 0; i < ItemCount(); ++i) GetItem(i)->ClearSoftPageBreaks();
}

// Moves the focus one step and answers whether a place was found. An item that already has the
// focus may first move it within itself; only when it cannot does the search go on to its
// neighbours.
bool TCustomRVFormattedData::FocusNextItem(bool goForward, TCustomRVData*& topLevelRVData, int& topLevelItemNo) {
    const int n = ItemCount();
    // The stored number may be out of date after items were deleted; one past the end counts as no
    // focus.
    if (FocusedItemNo >= n) FocusedItemNo = -1;
    if (FocusedItemNo >= 0 && GetItem(FocusedItemNo)->MoveFocus(goForward, topLevelRVData, topLevelItemNo)) return true;
    const TRVStyle* style = GetRVStyle();
    const int step = goForward ? 1 : -1;
    // Without a focused item the search starts at the end it moves away from: with 5 items, 0
    // going forward and 4 going backward. From item 2 it continues with 3 or 1.
    for (int i = FocusedItemNo >= 0 ? FocusedItemNo + step : (goForward ? 0 : n - 1); i >= 0 && i < n; i += step) {
        TCustomRVItemInfo* item = GetItem(i);
        if (item->GetBoolValueEx(TRVItemBoolPropertyEx::rvbpAllowsFocus, style)) {
            FocusedItemNo = i;
            topLevelRVData = this;
            topLevelItemNo = i;
            return true;
        }
        // An item entered afresh starts its own search from its first (last) focusable item.
        item->ClearFocus();
        if (item->MoveFocus(goForward, topLevelRVData, topLevelItemNo)) {
            FocusedItemNo = i;
            return true;
        }
    }
    // Running off the end forgets the focus, so the next call on this document starts again from
    // the first or last item.
    FocusedItemNo = -1;
    return false;
}

void TCustomRVFormattedData::ClearFocus() {
    if (FocusedItemNo >= 0 && FocusedItemNo < ItemCount()) GetItem(FocusedItemNo)->ClearFocus();
    FocusedItemNo = -1;
}

void TCustomRVFormattedData::AdjustFocus(int newFocusedItemNo, TCustomRVData* topLevelRVData, int topLevelItemNo) {
    (void)topLevelRVData;
    (void)topLevelItemNo;
    FocusedItemNo = newFocusedItemNo;
}

void TCustomRVFormattedData::ClearLayout() {
    Paragraphs.clear();
    DocumentWidth = DocumentHeight = FormattedWidth = 0;
}

// Gives the position of the first draw item of itemNo, with fractions cut off. An item that is not
// laid out gives 0, 0, which cannot be told apart from one that really stands there.
void TCustomRVFormattedData::GetItemDrawOrigin(int itemNo, int& left, int& top) const {
    left = 0;
    top = 0;
    const int p = FindParagraphOfItem(itemNo);
    if (p < 0) return;
    const TRVFormattedParagraph& para = Paragraphs[static_cast<size_t>(p)];
    for (const TRVDrawLineInfo& d : para.DrawItems)
        if (d.ItemNo == itemNo) {
            left = static_cast<int>(d.Left);
            top = static_cast<int>(para.Top + d.Top);
            return;
        }
}


void TCustomRVFormattedData::GetOrigin(int& left, int& top) const {
    left = 0;
    top = 0;
}

void TCustomRVFormattedData::SetDocumentAreaSize(int, int, bool) {}
void TCustomRVFormattedData::ScrollTo(int, bool) {}
void TCustomRVFormattedData::HScrollTo(int) {}

void TCustomRVFormattedData::ShowRectangle(int left, int top, int width, int height) {
    auto* root = dynamic_cast<TCustomRVFormattedData*>(GetAbsoluteRootData());
    // The root ends the chain here; without this test it would call itself without end.
    if (!root || root == this) return;
    int x = 0, y = 0;
    GetOrigin(x, y);
    // The rectangle goes straight to the root, so GetOrigin has to cover the whole offset from
    // this document to the root and not just the step to the parent.
    root->ShowRectangle(left + x, top + y, width, height);
}

void TCustomRVFormattedData::GetItemBackground(int itemNo, TRVIntRect&, bool, TRVItemBackgroundInfo& info) {
    info.UseBitmap = false;
    info.Layers.clear();
    info.Color = clNone;
    TRVStyle* style = GetRVStyle();
    const int paraNo = GetItemPara(itemNo);
    // The paragraph style's background comes first, and the document's colour fills in when there
    // is no usable style or its background is clNone.
    if (style && paraNo >= 0 && paraNo < style->ParaStyles().Count())
        info.Color = style->ParaStyles()[paraNo].Background().Color();
    if (info.Color == clNone) info.Color = GetColor();
}

void TCustomRVFormattedData::Deselect(TCustomRVItemInfo* newPartiallySelected, bool makeEvent) {
    if (FPartialSelectedItem && FPartialSelectedItem != newPartiallySelected) {
        TCustomRVItemInfo* item = FPartialSelectedItem;
        // The pointer is cleared before the item is told, so a call that comes back here during
        // DeselectPartial finds nothing left to deselect.
        FPartialSelectedItem = nullptr;
        item->DeselectPartial();
    }
    if (makeEvent) DoSelect();
}

void TCustomRVFormattedData::SetPartialSelectedItem(TCustomRVItemInfo* item) {
    if (FPartialSelectedItem == item) return;
    // Passing the new item makes Deselect release just the former one; the event is held back
    // because the selection is only changing hands.
    Deselect(item, false);
    FPartialSelectedItem = item;
}

void TCustomRVFormattedData::AssignChosenRVData(TCustomRVFormattedData* rvData, TCustomRVItemInfo* item) {
    // The former document is released while FChosenItem still names its item, as
    // UnassignChosenRVData needs that item for the clean-up.
    if (FChosenRVData && FChosenRVData != rvData) UnassignChosenRVData(FChosenRVData);
    FChosenRVData = rvData;
    FChosenItem = rvData ? item : nullptr;
}

void TCustomRVFormattedData::UnassignChosenRVData(TCustomRVData* rvData) {
    // Clean-up can lead back to this function, so a call made while one is running is ignored.
    if (!FChosenRVData || FUnassigning) return;
    if (FChosenRVData != rvData && FChosenRVData->GetRVData() != rvData) return;
    FUnassigning = true;
    // The destructor lowers the flag on every way out, exceptions included; a flag left set would
    // block all later calls.
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } reset{FUnassigning};
    // Local copies are used for the clean-up and the fields are emptied first, so code called from
    // it already sees that nothing is chosen.
    TCustomRVFormattedData* chosen = FChosenRVData;
    TCustomRVItemInfo* item = FChosenItem;
    FChosenRVData = nullptr;
    FChosenItem = nullptr;
    if (auto* worked = dynamic_cast<TCustomRVFormattedData*>(chosen->GetRVData())) worked->Deselect(nullptr, false);
    if (item) item->CleanUpChosen();
}

// Exchanges the document without deselecting or cleaning up the old one. The chosen item stays for
// a new document and is dropped only with a null one.
void TCustomRVFormattedData::SilentReplaceChosenRVData(TCustomRVFormattedData* rvData) {
    FChosenRVData = rvData;
    if (!rvData) FChosenItem = nullptr;
}

IRVEditorHost* TCustomRVFormattedData::GetEditorHost() const {
    const auto* root = dynamic_cast<const TCustomRVFormattedData*>(GetRootData());
    // A nested document uses the host of its root; its own FEditorHost counts only when it is the
    // root or has none of this type.
    if (root && root != this) return root->GetEditorHost();
    return FEditorHost;
}

// Compares pointers only and calls nothing on the item, which may be in the middle of its
// destruction.
void TCustomRVFormattedData::ForgetItem(const TCustomRVItemInfo* item) {
    if (!item) return;
    if (item == FPartialSelectedItem) FPartialSelectedItem = nullptr;
    if (item == FChosenItem) {
        FChosenItem = nullptr;
        FChosenRVData = nullptr;
    }
}

void TCustomRVFormattedData::ItemAction(TRVItemAction action, TCustomRVItemInfo* item, TRVRawByteString& text) {
    // An item moved to the undo list still exists but no longer belongs to the document, so
    // references to it are dropped just as for a destroyed one.
    if (action == TRVItemAction::rviaDestroying || action == TRVItemAction::rviaMovingToUndoList) ForgetItem(item);
    TCustomRVData::ItemAction(action, item, text);
}

void TCustomRVFormattedData::Clear() {
    // The pointers are dropped before the base class removes the items they refer to, and no
    // deselection is run for them.
    FPartialSelectedItem = nullptr;
    FChosenRVData = nullptr;
    FChosenItem = nullptr;
    TCustomRVData::Clear();
}

IRVAnimatorFactory* TCustomRVFormattedData::GetAnimatorFactory() const {
    if (GetAbsoluteRootData() != this) return TCustomRVData::GetAnimatorFactory();
    return FAnimatorFactory;
}

// A page is answered by the handler when one is set, and other scopes except the selection go to
// the base class. A selection is tried from the narrowest form outwards: a chosen item, a partly
// selected item, then the bounds from the handler. When none applies, the range stays as first
// constructed.
void TCustomRVFormattedData::GetSaveRange(TRVFSaveScope saveScope, TRVSaveRange& range) const {
    if (saveScope == TRVFSaveScope::rvfss_Page && OnGetPageRange) {
        range = TRVSaveRange{};
        OnGetPageRange(range);
        return;
    }
    if (saveScope != TRVFSaveScope::rvfss_Selection) {
        TCustomRVData::GetSaveRange(saveScope, range);
        return;
    }
    range = TRVSaveRange{};
    // A chosen item is saved whole only when no sub-document is chosen inside it.
    if (GetChosenItem() && !GetChosenRVData()) {
        range.ChosenItem = GetChosenItem();
        return;
    }
    // A table with selected cells answers for itself (its record holds the selected cells).
    if (TCustomRVItemInfo* partial = GetPartialSelectedItem(); partial && partial->PartiallySelected() && !GetChosenRVData()) {
        range.ChosenItem = partial;
        return;
    }
    int startItemNo = -1, startOffs = 0, endItemNo = -1, endOffs = 0;
    if (!OnGetSelectionBounds || !OnGetSelectionBounds(startItemNo, startOffs, endItemNo, endOffs)) return;
    // A range that does not fit the document is taken as no selection.
    if (startItemNo < 0 || endItemNo < startItemNo || endItemNo >= ItemCount()) return;
    range.StartItemNo = startItemNo;
    range.StartOffs = startOffs;
    range.EndItemNo = endItemNo;
    range.EndOffs = endOffs;
}

} // namespace brimlow
