// Pictures, tags, extra properties, horizontal lines, page breaks and inserted documents.
#include "richtext/controls/core/edit/RVEditor.h"

#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

// Inserts pictures, horizontal lines, page breaks and whole documents at the caret, and changes
// the picture, tag and extra properties of existing items. The edits follow one order: check that
// the change is allowed or call Refuse, open a TStep, delete the selection when inserting, change
// the items, and place the caret. Inserted items have to take over the line flags of their place,
// and what stood to the right must be told that it continues the line. Reading from a stream
// builds a separate document first and hands it to InsertDocument.
constexpr TRVItemOptions kLineFlags{TRVItemOption::rvioSameAsPrev, TRVItemOption::rvioBR,
                                    TRVItemOption::rvioPageBreakBefore, TRVItemOption::rvioClearLeft,
                                    TRVItemOption::rvioClearRight};

} // namespace

// Only answers the question; the callers call Refuse. Protected text blocks an insertion strictly
// inside it, which would split it: in "abc" offsets 2 and 3 are refused, while 1 and 4 are
// allowed.
bool TRVEditor::CanInsertAtCaret() {
    if (!CanChange()) return false;
    if (FDoc.ItemCount() == 0) return true;
    const TRVPosition c = FSel.Caret;
    if (IsParaReadOnly(c.ItemNo)) return false;
    const TCustomRVItemInfo* item = FDoc.GetItem(c.ItemNo);
    const bool inside = item->IsText() && c.Offs > FDoc.GetOffsBeforeItem(c.ItemNo) &&
                        c.Offs < FDoc.GetOffsAfterItem(c.ItemNo);
    return !(inside && IsTextModifyProtected(c.ItemNo));
}

// Takes an item that is no text, since offset 1 is used as the place after it. The callers have
// already opened the step and deleted the selection.
void TRVEditor::InsertInlineItem(std::unique_ptr<TCustomRVItemInfo> item) {
    if (FDoc.ItemCount() == 0) {
        item->ParaNo = FCurParaStyleNo;
        DoInsertItem(0, std::move(item));
        FSel.Anchor = FSel.Caret = {0, 1};
        return;
    }
    TRVItemOptions flags;
    int paraNo = 0;
    bool oldContinues = false;
    const int index = PrepareInlineInsert(flags, paraNo, oldContinues);
    item->ParaNo = paraNo;
    // The item's own line flags are replaced by those of the place where it goes, and its other
    // options are kept. Without this it could break the line or lose a page break that stood
    // there.
    item->ItemOptions = (item->ItemOptions - kLineFlags) | (flags & kLineFlags);
    DoInsertItem(index, std::move(item));
    // The old item has moved one place up to index + 1 and must now continue the line behind the
    // new one.
    if (oldContinues) SetLineFlags(index + 1, TRVItemOptions{TRVItemOption::rvioSameAsPrev});
    FSel.Anchor = FSel.Caret = {index, 1};
}

// The graphic is taken over only once the item is built. If the insertion is refused or the
// selection cannot be deleted, the caller still owns it.
bool TRVEditor::InsertPicture(AnsiString name, std::unique_ptr<TGraphic>& graphic, TRVVAlign vAlign) {
    if (!graphic) return false;
    if (!CanInsertAtCaret()) {
        Refuse();
        return false;
    }
    TStep step(*this, TRVUndoType::rvutInsert);
    if (!FSel.Empty() && !DeleteSelection()) return false;
    auto item = std::make_unique<TRVGraphicItemInfo>(&FDoc, std::move(graphic), vAlign);
    item->ItemText = std::move(name);
    InsertInlineItem(std::move(item));
    return true;
}

bool TRVEditor::SetPictureInfoEd(int itemNo, AnsiString name, std::unique_ptr<TGraphic> graphic, TRVVAlign vAlign,
                                 TRVTag tag) {
    if (itemNo < 0 || itemNo >= FDoc.ItemCount() || !dynamic_cast<TRVGraphicItemInfo*>(FDoc.GetItem(itemNo)))
        return false;
    if (!CanChange() || IsParaReadOnly(itemNo)) {
        Refuse();
        return false;
    }
    // The item's own picture handed back keeps it (the step swaps none): one owner, never two.
    if (graphic && graphic.get() == static_cast<TRVGraphicItemInfo*>(FDoc.GetItem(itemNo))->Image.get())
        (void)graphic.release();
    TStep step(*this, TRVUndoType::rvutModifyItem);
    // The record carries the new values and is applied itself, so the first change and the undo
    // history go through the same code.
    auto r = std::make_unique<TRVUndoPicture>(&FDoc, itemNo);
    r->Name = std::move(name);
    r->Graphic = std::move(graphic);
    r->VAlign = vAlign;
    r->Tag = std::move(tag);
    r->Apply(*this);
    Record(std::move(r));
    return true;
}

bool TRVEditor::SetCurrentPictureInfo(AnsiString name, std::unique_ptr<TGraphic> graphic, TRVVAlign vAlign,
                                      TRVTag tag) {
    return SetPictureInfoEd(FSel.Caret.ItemNo, std::move(name), std::move(graphic), vAlign, std::move(tag));
}

bool TRVEditor::GetCurrentPictureInfo(AnsiString& name, TGraphic*& graphic, TRVVAlign& vAlign, TRVTag& tag) const {
    const auto* pic = dynamic_cast<const TRVGraphicItemInfo*>(GetCurrentItem());
    if (!pic) return false;
    name = pic->ItemText;
    // The item goes on owning the picture: the caller gets a plain pointer that must not be
    // deleted.
    graphic = pic->Image.get();
    vAlign = pic->VAlign;
    tag = pic->Tag;
    return true;
}

bool TRVEditor::SetCurrentItemExtraIntProperty(TRVExtraItemProperty prop, int value, bool autoReformat) {
    const int itemNo = FSel.Caret.ItemNo;
    int old = 0;
    // Reading the old value is also the test of whether the item has such a property; if not,
    // nothing is changed and Refuse is not called.
    if (itemNo < 0 || !FDoc.GetItemExtraIntProperty(itemNo, prop, old)) return false;
    if (!CanChange() || IsParaReadOnly(itemNo)) {
        Refuse();
        return false;
    }
    if (old == value) return true;
    // Comes after the early returns, so a call that changes nothing does not touch the flag, and
    // before the step, so the flag is already on when the step opens.
    if (!autoReformat) FDeferLayout = true;
    TStep step(*this, TRVUndoType::rvutModifyItem);
    auto r = std::make_unique<TRVUndoExtraInt>(&FDoc, itemNo, prop, value);
    r->Apply(*this);
    Record(std::move(r));
    return true;
}

bool TRVEditor::GetCurrentItemExtraIntProperty(TRVExtraItemProperty prop, int& value) const {
    const int itemNo = FSel.Caret.ItemNo;
    return itemNo >= 0 && FDoc.GetItemExtraIntProperty(itemNo, prop, value);
}

bool TRVEditor::SetItemTagEd(int itemNo, TRVTag tag) {
    if (itemNo < 0 || itemNo >= FDoc.ItemCount()) return false;
    if (!CanChange() || IsParaReadOnly(itemNo)) {
        Refuse();
        return false;
    }
    TStep step(*this, TRVUndoType::rvutTag);
    DoSetTag(itemNo, std::move(tag));
    return true;
}

bool TRVEditor::SetCurrentTag(TRVTag tag) { return SetItemTagEd(FSel.Caret.ItemNo, std::move(tag)); }

// Lines and page breaks -------------------------------------------------------------------------------------------

bool TRVEditor::InsertBreak(uint8_t width, TRVBreakStyle style, TColor color) {
    if (!CanInsertAtCaret()) {
        Refuse();
        return false;
    }
    TStep step(*this, TRVUndoType::rvutInsert);
    if (!FSel.Empty() && !DeleteSelection()) return false;
    auto item = std::make_unique<TRVBreakItemInfo>(&FDoc, width, style, color);
    if (FDoc.ItemCount() == 0) {
        DoInsertItem(0, std::move(item));
        // A line that ends the document would leave no paragraph below it for the caret, so one is
        // split off behind it.
        SplitParagraphAtCaretAfterBreak(0);
        return true;
    }
    const TRVPosition c = FSel.Caret;
    int at;
    if (IsFullWidth(c.ItemNo)) {
        // Next to another full-width item no paragraph has to be split: offset 0 puts the line
        // before that item, offset 1 after it.
        at = c.Offs == 0 ? c.ItemNo : c.ItemNo + 1;
    } else {
        const int ps = ParaStart(c.ItemNo);
        const int content = IsMarker(ps) ? ps + 1 : ps;
        // At the very start of a paragraph the line goes above it without a split. Paragraphs with
        // a marker and empty ones are split instead, so they stay above the line.
        if (c.ItemNo == content && c.Offs == FDoc.GetOffsBeforeItem(c.ItemNo) && !IsMarker(ps) &&
            !(FDoc.GetItem(c.ItemNo)->IsText() && FDoc.ItemLength(c.ItemNo) == 0)) {
            at = ps; // before the paragraph
        } else {
            // The line goes between the two halves. If the second half starts at item 1, the line
            // becomes item 1, the half moves to 2 and the caret follows it there.
            at = ParaStart(SplitParagraphAtCaret(false));
        }
    }
    DoInsertItem(at, std::move(item));
    // The caret goes on after the line.
    if (at + 1 >= FDoc.ItemCount()) SplitParagraphAtCaretAfterBreak(at);
    else FSel.Anchor = FSel.Caret = NormalizeCaret({at + 1, FDoc.GetOffsBeforeItem(at + 1)});
    return true;
}

void TRVEditor::SplitParagraphAtCaretAfterBreak(int breakNo) {
    FSel.Anchor = FSel.Caret = {breakNo, 1};
    SplitParagraphAtCaret(false);
}

// A page break is no item but a flag on the first item of a paragraph. With the caret inside a
// paragraph, the paragraph is split and the second half gets the flag; at its start, or on a
// full-width item, the paragraph itself does.
bool TRVEditor::InsertPageBreak() {
    if (!CanInsertAtCaret() || !FDoc.AllowsPageBreaks()) {
        Refuse();
        return false;
    }
    TStep step(*this, TRVUndoType::rvutInsertPageBreak);
    if (!FSel.Empty() && !DeleteSelection()) return false;
    // Deleting the selection may have emptied the document, and then no paragraph is left to carry
    // the flag.
    if (FDoc.ItemCount() == 0) return false;
    const TRVPosition c = FSel.Caret;
    const int ps = ParaStart(c.ItemNo);
    const int content = IsMarker(ps) ? ps + 1 : ps;
    int target = ps;
    if (!(c.ItemNo == content && c.Offs == FDoc.GetOffsBeforeItem(c.ItemNo)) && !IsFullWidth(c.ItemNo))
        target = ParaStart(SplitParagraphAtCaret(false));
    TRVItemOptions options = FDoc.GetItem(target)->ItemOptions;
    options.Include(TRVItemOption::rvioPageBreakBefore);
    DoSetOptions(target, options);
    return true;
}

bool TRVEditor::RemoveCurrentPageBreak() {
    if (FDoc.ItemCount() == 0 || FSel.Caret.ItemNo < 0) return false;
    const int ps = ParaStart(FSel.Caret.ItemNo);
    TRVItemOptions options = FDoc.GetItem(ps)->ItemOptions;
    // Tested before the permission, so a paragraph without a page break gives false and no
    // refusal.
    if (!options.Contains(TRVItemOption::rvioPageBreakBefore)) return false;
    if (!CanChange() || IsParaReadOnly(ps)) {
        Refuse();
        return false;
    }
    TStep step(*this, TRVUndoType::rvutRemovePageBreak);
    options.Exclude(TRVItemOption::rvioPageBreakBefore);
    DoSetOptions(ps, options);
    return true;
}

// Inserted documents ---------------------------------------------------------------------------------------------

bool TRVEditor::InsertDocument(TCustomRVData& source) {
    if (source.ItemCount() == 0) return false;
    if (!CanInsertAtCaret()) {
        Refuse();
        return false;
    }
    TStep step(*this, TRVUndoType::rvutInsert);
    if (!FSel.Empty() && !DeleteSelection()) return false;
    // The source's items leave it: out of its chain of checkpoints and its numbered lists (with the items
    // of their tables' cells, which join this document's lists when their table is inserted).
    std::vector<std::unique_ptr<TCustomRVItemInfo>> items;
    for (int i = 0; i < source.ItemCount(); ++i) {
        // Done for all items while they are still in the source, because both calls need them in
        // place there.
        source.DetachItemCheckpoint(i);
        source.TakeOutOfLists(source.GetItem(i), true);
    }
    // The bound is ItemCount(), so this relies on Release leaving the slots in place; Clear drops
    // them afterwards.
    for (int i = 0; i < source.ItemCount(); ++i) items.push_back(source.Items().Release(i));
    source.Items().Clear();
    source.Clear();
    const int n = static_cast<int>(items.size());

    int at = 0;
    bool atLineStart = true, rightOnLine = false;
    TRVItemOptions lineFlags;
    if (FDoc.ItemCount() > 0) {
        const TRVPosition c = FSel.Caret;
        const TCustomRVItemInfo* item = FDoc.GetItem(c.ItemNo);
        if (item->IsText() && FDoc.ItemLength(c.ItemNo) == 0 && !item->Checkpoint) {
            // An empty line: the inserted items take its place.
            lineFlags = item->ItemOptions & kLineFlags;
            at = c.ItemNo;
            DoDeleteItems(at, 1);
            atLineStart = !lineFlags.Contains(TRVItemOption::rvioSameAsPrev);
            rightOnLine = at < FDoc.ItemCount() && !StartsLine(at);
        } else if (item->IsText() && c.Offs > FDoc.GetOffsBeforeItem(c.ItemNo) &&
                   c.Offs < FDoc.GetOffsAfterItem(c.ItemNo)) {
            // Offsets count from 1, so Offs - 1 is the number of characters that stay on the left:
            // offset 3 in "abcd" leaves "ab".
            at = SplitTextItem(c.ItemNo, c.Offs - 1);
            atLineStart = false;
            rightOnLine = true;
        } else if (c.Offs == FDoc.GetOffsBeforeItem(c.ItemNo) && StartsLine(c.ItemNo) && !IsFullWidth(c.ItemNo)) {
            at = c.ItemNo;
            // The first new item inherits how the line began, a page break before it for example,
            // and the old item becomes a continuation.
            lineFlags = item->ItemOptions & kLineFlags;
            rightOnLine = true;
        } else if (c.Offs == FDoc.GetOffsBeforeItem(c.ItemNo) && c.ItemNo > 0 && IsMarker(c.ItemNo - 1)) {
            at = c.ItemNo;
            atLineStart = false;
            rightOnLine = true;
        } else if (IsFullWidth(c.ItemNo)) {
            // Before or after a full-width item: paragraphs of their own.
            at = c.Offs == 0 ? c.ItemNo : c.ItemNo + 1;
        } else {
            // At the end of an item: the line goes on after it.
            at = c.ItemNo + 1;
            atLineStart = false;
            rightOnLine = at < FDoc.ItemCount() && !StartsLine(at);
        }
    }
    const bool firstAlone = items.front()->StyleNo == rvsnListMarker ||
                            items.front()->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth);
    if (firstAlone && at > 0 && IsMarker(at - 1)) {
        // A marker must keep an item of its own before a paragraph that starts with a marker or a line.
        int styleNo = FCurTextStyleNo;
        std::unique_ptr<TCustomRVItemInfo> empty = NewTextItem(styleNo, FDoc.GetItem(at - 1)->ParaNo, u"", {});
        empty->SetSameAsPrev(true);
        DoInsertItem(at, std::move(empty));
        // The filler took the index, so the inserted items start one further on.
        ++at;
        rightOnLine = false;
    }
    DoInsertItems(at, std::move(items));
    const int first = at, last = at + n - 1;
    // A first item that is a marker or full-width keeps its own flags, since it begins a paragraph
    // by itself.
    if (!firstAlone) SetLineFlags(first, atLineStart ? lineFlags : TRVItemOptions{TRVItemOption::rvioSameAsPrev});
    if (rightOnLine && last + 1 < FDoc.ItemCount()) SetLineFlags(last + 1, TRVItemOptions{TRVItemOption::rvioSameAsPrev});
    // Each paragraph that the insertion touched takes the style of its first item.
    const int to = rightOnLine ? ParaEnd(std::min(last + 1, FDoc.ItemCount() - 1)) : last;
    for (int ps = ParaStart(first); ps <= to; ps = ParaEnd(ps) + 1)
        if (!IsFullWidth(ps)) UnifyParaNo(ps, FDoc.GetItem(ps)->ParaNo);
    // Set while last is still a valid index; the joins below can renumber the items.
    FSel.Anchor = FSel.Caret = {last, FDoc.GetOffsAfterItem(last)};
    // The right end is joined first. Joining at first - 1 would remove an item and make last point
    // one too far.
    JoinItems(last);
    if (first > 0) JoinItems(first - 1);
    FSel.Anchor = FSel.Caret = NormalizeCaret(FSel.Caret);
    return true;
}

// Permission is checked before reading, so a refused call leaves the stream where it was. If
// reading fails, this document has not been changed.
bool TRVEditor::InsertRVFFromStreamEd(TStream& stream) {
    if (!CanInsertAtCaret()) {
        Refuse();
        return false;
    }
    // The options and read modes must be set before the stream is read, so that its styles are
    // treated as this document would treat them.
    TRVRootData part(FDoc.GetRVStyle());
    part.SetOptions(FDoc.GetOptions());
    part.SetRVFOptions(FDoc.GetRVFOptions());
    part.SetRVFTextStylesReadMode(FDoc.GetRVFTextStylesReadMode());
    part.SetRVFParaStylesReadMode(FDoc.GetRVFParaStylesReadMode());
    TColor color = clNone;
    if (!part.InsertRVFFromStream(stream, 0, color, nullptr, nullptr, false)) return false;
    return InsertDocument(part);
}

} // namespace brimlow
