// Typing, inserting text, new paragraphs and lines, and deleting.
#include "richtext/controls/core/edit/RVEditor.h"

#include <algorithm>

#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVParaInfo.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleAccess.h"

namespace brimlow {

namespace {

// These options describe an item's place in its line, not its content. When an item takes over
// another's place, they move across while its remaining options stay with it.
constexpr TRVItemOptions kLineFlags{TRVItemOption::rvioSameAsPrev, TRVItemOption::rvioBR,
                                    TRVItemOption::rvioPageBreakBefore, TRVItemOption::rvioClearLeft,
                                    TRVItemOption::rvioClearRight};

// Takes the line flags from the second argument and everything else from the first, so a caller
// can pass a whole option set as flags without other options leaking in.
TRVItemOptions WithLineFlags(TRVItemOptions options, TRVItemOptions flags) {
    return (options - kLineFlags) | (flags & kLineFlags);
}

bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n' || c == u'\u2029'; }

// The caret stands inside a text item (not at either end).
bool CaretInsideText(const TCustomRVData& doc, TRVPosition c) {
    // Both comparisons are strict, so an empty item has no inside, and neither has a one-character
    // item with offsets 1 and 2. Callers use this to refuse edits within protected text while
    // still allowing them at its edges.
    const TCustomRVItemInfo* item = doc.GetItem(c.ItemNo);
    return item->IsText() && c.Offs > doc.GetOffsBeforeItem(c.ItemNo) && c.Offs < doc.GetOffsAfterItem(c.ItemNo);
}

} // namespace

// Building blocks ------------------------------------------------------------------------------------------

void TRVEditor::SetLineFlags(int itemNo, TRVItemOptions flags) {
    // Works out flags the item can really have at its index, so callers may pass wished-for flags.
    // The item must already be in its final position, because the answer depends on its index and
    // on the item before it.
    TRVItemOptions options = WithLineFlags(FDoc.GetItem(itemNo)->ItemOptions, flags);
    const bool aloneByWidth = IsFullWidth(itemNo) || (itemNo > 0 && IsFullWidth(itemNo - 1));
    // The first item, a full-width item and an item right after a full-width one have no line to
    // go on in. Dropping both flags makes such an item start a paragraph, whatever was asked for.
    if (itemNo == 0 || aloneByWidth) {
        options.Exclude(TRVItemOption::rvioSameAsPrev);
        options.Exclude(TRVItemOption::rvioBR);
    }
    // An item that continues a line cannot also start one, so going on in the line wins over a
    // line break or a page break.
    if (options.Contains(TRVItemOption::rvioSameAsPrev)) {
        options.Exclude(TRVItemOption::rvioBR);
        options.Exclude(TRVItemOption::rvioPageBreakBefore);
    }
    DoSetOptions(itemNo, options);
}

// Needed after a deletion has merged pieces of different paragraphs, which would otherwise leave
// mixed numbers in one paragraph. Full-width items keep their own number.
void TRVEditor::UnifyParaNo(int paraStart, int paraNo) {
    const int end = ParaEnd(paraStart);
    for (int k = paraStart; k <= end; ++k)
        if (!IsFullWidth(k)) DoSetParaNo(k, paraNo);
}

// Cuts after pos characters, counted from 0, and returns the index of the right half. "hello" cut
// at 2 leaves "he" in place and puts "llo" in the next item, marked as going on in the same line.
// Indexes above itemNo that a caller holds must be raised by one.
int TRVEditor::SplitTextItem(int itemNo, int pos) {
    const TCustomRVItemInfo* item = FDoc.GetItem(itemNo);
    const size_t unit = item->IsUnicode() ? 2 : 1;
    std::unique_ptr<TCustomRVItemInfo> right = DuplicateItem(*item, &FDoc, false);
    // ItemText holds raw bytes, so the character position is scaled by the unit size: position 2
    // is byte 4 in a Unicode item. The right half must be copied before the replacement below cuts
    // it off.
    right->ItemText = item->ItemText.substr(static_cast<size_t>(pos) * unit);
    right->SetSameAsPrev(true);
    const int length = FDoc.ItemLength(itemNo);
    DoReplaceText(itemNo, pos, length, {});
    DoInsertItem(itemNo + 1, std::move(right));
    // Keeps the selection on the same characters. With a cut at 2, offset 5 becomes offset 3 of
    // the new item, while offset 3, exactly at the cut, stays at the end of the left half.
    for (TRVPosition* p : {&FSel.Anchor, &FSel.Caret}) {
        if (p->ItemNo == itemNo && p->Offs - 1 > pos) *p = {itemNo + 1, p->Offs - pos};
        else if (p->ItemNo > itemNo) ++p->ItemNo;
    }
    return itemNo + 1;
}

// Merges item k+1 into k if the document allows it, and returns true when one item has gone. Both
// selection ends are corrected here, but other indexes above k held by a caller are then one too
// high. An empty item with a checkpoint is not removed, as the checkpoint would go with it.
bool TRVEditor::JoinItems(int k) {
    if (k < 0 || k + 1 >= FDoc.ItemCount()) return false;
    TCustomRVItemInfo* a = FDoc.GetItem(k);
    TCustomRVItemInfo* b = FDoc.GetItem(k + 1);
    if (!FDoc.CanConcateItems(k, a, false, b)) return false;
    const int lenA = FDoc.ItemLength(k), lenB = FDoc.ItemLength(k + 1);
    if (lenA == 0 && lenB > 0) {
        // The empty item goes; the other takes its place in the line.
        if (a->Checkpoint) return false;
        // Read before the deletion, which removes the item they belong to. The survivor then sits
        // at index k and must start or continue the line just as the empty item did.
        const TRVItemOptions flags = a->ItemOptions;
        DoDeleteItems(k, 1);
        SetLineFlags(k, flags);
        for (TRVPosition* p : {&FSel.Anchor, &FSel.Caret}) {
            if (p->ItemNo == k) *p = {k, FDoc.GetOffsBeforeItem(k)};
            else if (p->ItemNo > k) --p->ItemNo;
        }
        return true;
    }
    // Also handles two empty items: the second goes and the first keeps its place and line flags.
    if (lenB == 0) {
        if (b->Checkpoint) return false;
        DoDeleteItems(k + 1, 1);
        for (TRVPosition* p : {&FSel.Anchor, &FSel.Caret}) {
            if (p->ItemNo == k + 1) *p = {k, FDoc.GetOffsAfterItem(k)};
            else if (p->ItemNo > k + 1) --p->ItemNo;
        }
        return true;
    }
    const TRVRawByteString tail = b->ItemText;
    DoReplaceText(k, lenA, lenA, tail);
    DoDeleteItems(k + 1, 1);
    // Positions in the second item move up by the first one's length. With "ab" and "cde", offset
    // 2 of the second item becomes offset 4 of the joined one, still between "c" and "d".
    for (TRVPosition* p : {&FSel.Anchor, &FSel.Caret}) {
        if (p->ItemNo == k + 1) *p = {k, lenA + p->Offs};
        else if (p->ItemNo > k + 1) --p->ItemNo;
    }
    return true;
}

// The following item is joined first because that leaves itemNo itself valid for the join with the
// item before it. A run of three joinable items thus becomes one. Callers set the selection
// beforehand, since JoinItems moves it along.
void TRVEditor::JoinAround(int itemNo) {
    if (itemNo < 0 || itemNo >= FDoc.ItemCount()) return;
    JoinItems(itemNo);
    if (itemNo > 0) JoinItems(itemNo - 1);
}

// Makes room at the caret for one new item and returns the index to insert it at, with its line
// flags and paragraph number. The caller must insert straight away, because a line may have lost
// its sole item here. If oldContinues is set, the caller must then mark the item after the new one
// as continuing the line.
int TRVEditor::PrepareInlineInsert(TRVItemOptions& flags, int& paraNo, bool& oldContinues) {
    oldContinues = false;
    const TRVPosition c = FSel.Caret;
    const int i = c.ItemNo;
    const TCustomRVItemInfo* item = FDoc.GetItem(i);
    paraNo = item->ParaNo;
    const int before = FDoc.GetOffsBeforeItem(i), after = FDoc.GetOffsAfterItem(i);
    flags = TRVItemOptions{TRVItemOption::rvioSameAsPrev};
    if (item->IsText() && before == after && !item->Checkpoint) {
        // An empty line: the new item takes its place.
        flags = item->ItemOptions & kLineFlags;
        DoDeleteItems(i, 1);
        return i;
    }
    // The new item goes between the halves. With the caret at offset 3 of item 4, the text is cut
    // after two characters and 5 is returned; the right half ends up at 6, already marked as going
    // on in the line.
    if (item->IsText() && c.Offs > before && c.Offs < after) return SplitTextItem(i, c.Offs - 1);
    // An empty text item has equal start and end offsets and would pass as "at the end". It is
    // kept out here, so one that holds a checkpoint falls through and stays behind the new item.
    if (c.Offs == after && !(item->IsText() && after == before)) {
        if (IsFullWidth(i)) {
            // Text after a horizontal line starts a paragraph of its own.
            flags = {};
            paraNo = FCurParaStyleNo;
        }
        return i + 1;
    }
    // At the start of a line (or in an empty item): the new item takes the line start, the old one goes on
    // after it (marked once the new item stands before it: the first item of the document cannot go on).
    flags = item->ItemOptions & kLineFlags;
    // Before a full-width item the new item gets a paragraph of its own, and oldContinues stays
    // false because the full-width item cannot follow it in a line.
    if (IsFullWidth(i)) {
        flags = {};
        paraNo = FCurParaStyleNo;
        return i;
    }
    oldContinues = true;
    return i;
}

// Puts one run of text at the caret and leaves the caret behind it. It tries the caret's item,
// then the next item in the line, then an empty item that can be restyled, and creates a new item
// if none will do. A tag, even with empty text, rules out the first two. Permission checks are
// left to the callers.
void TRVEditor::InsertTextHere(StringView line, int styleNo, const TRVTag* tag) {
    if (line.empty() && !tag) return;
    const TRVStyle* style = FDoc.GetRVStyle();
    // Text next to protected text is typed in the style that follows it.
    if (style && const_cast<TRVStyle*>(style)->TextStyles().Items(styleNo).Protection().Contains(
                     TRVProtectOption::rvprModifyProtect)) {
        // The replacement is looked up once; a negative result falls back to style 0.
        const int next = RVNextStyleNo(*style, TRVStyleKind::Text, styleNo);
        styleNo = next >= 0 ? next : 0;
    }
    if (FDoc.ItemCount() == 0) {
        std::unique_ptr<TCustomRVItemInfo> item = NewTextItem(styleNo, FCurParaStyleNo, line, tag ? *tag : TRVTag());
        DoInsertItem(0, std::move(item));
        FSel.Anchor = FSel.Caret = {0, FDoc.GetOffsAfterItem(0)};
        return;
    }
    const TRVPosition c = FSel.Caret;
    int i = c.ItemNo;
    // Text goes into an item of its style, but never into a link at the link's edge: a link ends where it
    // ends.
    auto fits = [&](int k) {
        const TCustomRVItemInfo* it = FDoc.GetItem(k);
        // The length test lets text into an empty link item, which would otherwise count as
        // standing at its own edge. For the neighbouring item the edge is tested at its start,
        // where the text would go.
        return !tag && it->IsText() && FDoc.GetActualStyle(*it) == styleNo && !IsTextModifyProtected(k) &&
               !(IsLinkStyle(styleNo) && FDoc.ItemLength(k) > 0 &&
                 AtLinkEdge(k == i ? c : TRVPosition{k, FDoc.GetOffsBeforeItem(k)}));
    };
    int at = -1, offs = 0;
    if (fits(i)) {
        at = i;
        offs = c.Offs;
    } else if (!tag && c.Offs == FDoc.GetOffsAfterItem(i) && i + 1 < FDoc.ItemCount() && !StartsLine(i + 1) &&
               fits(i + 1)) {
        at = i + 1;
        offs = FDoc.GetOffsBeforeItem(i + 1);
    } else if (FDoc.GetItem(i)->IsText() && FDoc.ItemLength(i) == 0 && !FDoc.GetItem(i)->Checkpoint) {
        // An empty item (an empty line) takes the style (and tag) of the text.
        ChangeItemStyle(i, styleNo);
        if (tag) DoSetTag(i, *tag);
        at = i;
        offs = 1;
    }
    if (at >= 0) {
        // An empty range at offs - 1 makes this a pure insertion. The caret moves by characters,
        // not bytes: "abc" in a Unicode item is 6 raw bytes but 3 units, so offset 2 becomes 5.
        const TRVRawByteString raw = RawForItem(at, line);
        DoReplaceText(at, offs - 1, offs - 1, raw);
        const int units = static_cast<int>(raw.size() / (FDoc.GetItem(at)->IsUnicode() ? 2 : 1));
        FSel.Anchor = FSel.Caret = {at, offs + units};
        return;
    }
    TRVItemOptions flags;
    int paraNo = 0;
    bool oldContinues = false;
    const int index = PrepareInlineInsert(flags, paraNo, oldContinues);
    std::unique_ptr<TCustomRVItemInfo> item = NewTextItem(styleNo, paraNo, line, tag ? *tag : TRVTag());
    item->ItemOptions = WithLineFlags(item->ItemOptions, flags);
    DoInsertItem(index, std::move(item));
    // Has to follow the insertion: SetLineFlags strips the continuing flag from item 0, which the
    // old item may have been until now.
    if (oldContinues) SetLineFlags(index + 1, TRVItemOptions{TRVItemOption::rvioSameAsPrev});
    FSel.Anchor = FSel.Caret = {index, FDoc.GetOffsAfterItem(index)};
}

// Typing and inserting ---------------------------------------------------------------------------------------------

void TRVEditor::KeyPressText(StringView text) {
    // Control characters below 0x20 are dropped, except tabs and line ends, which InsertText turns
    // into spaces, tab items or paragraphs. If nothing remains, no undo step is opened.
    String typed;
    for (char16_t ch : text)
        if (ch >= 0x20 || ch == u'\t' || IsLineEnd(ch)) typed.push_back(ch);
    if (typed.empty()) return;
    if (!CanChange()) {
        Refuse();
        return;
    }
    // Typing that goes on where the last typing ended continues its step (to the end of a word).
    const bool startsWord = !FDoc.IsDelimiterW(typed.front());
    // Reopens the last undo record by taking it off the list. Typing "a", "b", a space and "c" one
    // at a time gives two steps: the space still joins "ab" and marks the word as ended, so "c"
    // starts afresh. A moved caret, a selection, a pending redo or an explicitly chosen typing
    // style also prevents the merge.
    if (!FStep && FGroupDepth == 0 && FSel.Empty() && FRedo.Empty() && !FUndo.Empty() &&
        FUndo.Last().Kind == TRVUndoType::rvutTyping && FUndo.Last().TypingEnd == FSel.Caret &&
        !(startsWord && FUndo.Last().TypingWordEnded) && !FTypingStyleSet)
        FStep = FUndo.Pop();
    TStep step(*this, TRVUndoType::rvutTyping);
    if (!InsertText(typed)) return;
    // The kind is checked because typing can happen inside a step of another kind, which must not
    // be given typing data.
    if (FStep && FStep->Kind == TRVUndoType::rvutTyping) {
        FStep->TypingEnd = FSel.Caret;
        FStep->TypingWordEnded = FDoc.IsDelimiterW(typed.back());
    }
}

// Cuts the text at tabs and line ends. Each piece goes through InsertTextHere and each line end
// through SplitParagraphAtCaret; both leave the caret where the next piece belongs. The style is
// fixed once, after the selection is deleted, so the whole text gets the same one.
bool TRVEditor::InsertText(StringView text) {
    if (!CanChange()) {
        Refuse();
        return false;
    }
    TStep step(*this, TRVUndoType::rvutInsert);
    const bool replacing = !FSel.Empty();
    if (replacing && !DeleteSelection()) return false;
    // A link's style taken from a selection that is gone goes on only in a link at the caret.
    if (replacing && !FTypingStyleSet && IsLinkStyle(FCurTextStyleNo)) FollowCaretStyles();
    const int styleNo = TypingStyleNo();
    if (FDoc.ItemCount() > 0 && (IsParaReadOnly(FSel.Caret.ItemNo) ||
                                 (IsTextModifyProtected(FSel.Caret.ItemNo) && CaretInsideText(FDoc, FSel.Caret)))) {
        Refuse();
        return false;
    }
    const TRVStyle* style = FDoc.GetRVStyle();
    const int spaces = style ? RVSpacesInTab(*style) : 8;
    size_t start = 0;
    // The loop runs one past the end to flush the last piece, and end is tested first so that
    // text[k] is not read there. For "ab\r\ncd", k = 2 inserts "ab" and skips the line feed, start
    // becomes 4, and k = 6 inserts "cd".
    for (size_t k = 0; k <= text.size(); ++k) {
        const bool end = k == text.size();
        if (!end && !IsLineEnd(text[k]) && text[k] != u'\t') continue;
        InsertTextHere(text.substr(start, k - start), styleNo, nullptr);
        if (!end && text[k] == u'\t') {
            // InsertTab calls back into InsertText when the style gives a positive number of
            // spaces, and it is called here when that number is not positive. The two tests must
            // stay opposites, or the methods would call each other without end.
            if (spaces > 0) InsertTextHere(String(static_cast<size_t>(spaces), u' '), styleNo, nullptr);
            else InsertTab();
        } else if (!end) {
            if (text[k] == u'\r' && k + 1 < text.size() && text[k + 1] == u'\n') ++k;
            SplitParagraphAtCaret(false);
        }
        start = k + 1;
    }
    JoinAround(FSel.Caret.ItemNo);
    return true;
}

// Line ends are dropped so the text stays in one item with its tag. An empty text still yields a
// tagged item. Unlike InsertText, this does not join the result with its neighbours.
bool TRVEditor::InsertStringTag(StringView text, TRVTag tag) {
    if (!CanChange()) {
        Refuse();
        return false;
    }
    TStep step(*this, TRVUndoType::rvutInsert);
    if (!FSel.Empty() && !DeleteSelection()) return false;
    if (FDoc.ItemCount() > 0 && IsParaReadOnly(FSel.Caret.ItemNo)) {
        Refuse();
        return false;
    }
    String line;
    for (char16_t ch : text)
        if (!IsLineEnd(ch)) line.push_back(ch);
    InsertTextHere(line, FCurTextStyleNo, &tag);
    return true;
}

bool TRVEditor::InsertTab() {
    if (!CanChange()) {
        Refuse();
        return false;
    }
    TStep step(*this, TRVUndoType::rvutInsert);
    if (!FSel.Empty() && !DeleteSelection()) return false;
    const TRVStyle* style = FDoc.GetRVStyle();
    if (style && RVSpacesInTab(*style) > 0) return InsertText(u"\t");
    if (!CanInsertAtCaret()) {
        Refuse();
        return false;
    }
    std::unique_ptr<TCustomRVItemInfo> tab = CreateItemByStyleNo(rvsnTab, &FDoc);
    tab->SetAssociatedTextStyleNo(TypingStyleNo());
    InsertInlineItem(std::move(tab));
    return true;
}

// Paragraphs ---------------------------------------------------------------------------------------------------

int TRVEditor::SplitParagraphAtCaret(bool lineBreak) {
    // Ends the paragraph, or with lineBreak the line, at the caret and returns the index of the
    // first content item after the break, with the caret at its start. An empty document first
    // gets an empty item, so that there is something to split. Callers check permissions
    // beforehand.
    if (FDoc.ItemCount() == 0) {
        int styleNo = FCurTextStyleNo;
        DoInsertItem(0, NewTextItem(styleNo, FCurParaStyleNo, u"", {}));
        FSel.Anchor = FSel.Caret = {0, 1};
    }
    const TRVPosition c = FSel.Caret;
    const int i = c.ItemNo;
    if (IsFullWidth(i)) {
        // Before or after a full-width item: a new empty paragraph there.
        int styleNo = FCurTextStyleNo;
        // Before the item, the new paragraph takes index i and the caret stays in front of the
        // item, now at i + 1. After it, the caret goes into the new paragraph. lineBreak makes no
        // difference here.
        const int at = c.Offs == 0 ? i : i + 1;
        DoInsertItem(at, NewTextItem(styleNo, FCurParaStyleNo, u"", {}));
        FSel.Anchor = FSel.Caret = c.Offs == 0 ? TRVPosition{i + 1, 0} : TRVPosition{at, 1};
        return at;
    }
    const int ps = lineBreak ? LineStart(i) : ParaStart(i);
    int pe = lineBreak ? LineEnd(i) : ParaEnd(i);
    const bool marker = IsMarker(ps);
    const int contentStart = marker ? ps + 1 : ps;
    const int paraNo = FDoc.GetItem(ps)->ParaNo;
    const TCustomRVItemInfo* item = FDoc.GetItem(i);
    int r;
    if (item->IsText() && c.Offs > FDoc.GetOffsBeforeItem(i) && c.Offs < FDoc.GetOffsAfterItem(i)) {
        // From here on, r is the first item that belongs to the right part and pe the last item of
        // the paragraph or line. The split adds an item, so pe must grow with it.
        r = SplitTextItem(i, c.Offs - 1);
        ++pe;
    } else {
        // A caret in an empty text item is both at its start and its end. It counts as the end, so
        // the empty item stays on the left and keeps its line.
        r = c.Offs == FDoc.GetOffsBeforeItem(i) && !(item->IsText() && FDoc.ItemLength(i) == 0) ? i : i + 1;
    }
    auto styleAt = [&](int k) {
        const TCustomRVItemInfo* it = FDoc.GetItem(k);
        return it->IsText() ? FDoc.GetActualStyle(*it) : FCurTextStyleNo;
    };
    // The style comes from the content left of the caret, then from the item right of it, then
    // from the current style. A list marker is skipped because the search stops at contentStart.
    int styleNo = r - 1 >= contentStart ? styleAt(r - 1) : r <= pe ? styleAt(r) : FCurTextStyleNo;
    // An empty paragraph beside a link is no part of it.
    const int typing = TypingStyleNo();
    if (FTypingStyleSet || (IsLinkStyle(styleNo) && !IsLinkStyle(typing))) styleNo = typing;
    // Left part: keep the paragraph (or line) with an empty item when nothing stays before the caret.
    if (r == contentStart) {
        std::unique_ptr<TCustomRVItemInfo> empty = NewTextItem(styleNo, paraNo, u"", {});
        const TRVItemOptions flags =
            marker && !lineBreak ? TRVItemOptions{TRVItemOption::rvioSameAsPrev} : FDoc.GetItem(r)->ItemOptions;
        // The empty item takes over the flags of the item that began the line, including a page
        // break before it. Behind a list marker it goes on in the marker's line instead.
        empty->ItemOptions = WithLineFlags(empty->ItemOptions, r > ps ? TRVItemOptions{TRVItemOption::rvioSameAsPrev}
                                                                      : flags);
        DoInsertItem(r, std::move(empty));
        ++r;
        ++pe;
    }
    const TRVItemOptions startFlags = lineBreak ? TRVItemOptions{TRVItemOption::rvioBR} : TRVItemOptions{};
    const TRVMarkerItemInfo* listMarker =
        marker && !lineBreak ? static_cast<const TRVMarkerItemInfo*>(FDoc.GetItem(ps)) : nullptr;
    int content = r;
    if (r > pe) {
        // Nothing after the caret: a new empty paragraph (or line) in the style that follows.
        const TRVStyle* style = FDoc.GetRVStyle();
        int newPara = paraNo, newStyle = styleNo;
        // A line break stays in its paragraph, so just a new paragraph moves on to the following
        // styles. A number outside the style list keeps the current one, and an explicitly chosen
        // typing style is not replaced.
        if (style && !lineBreak) {
            const int nextPara = RVNextStyleNo(*style, TRVStyleKind::Para, paraNo);
            if (nextPara >= 0 && nextPara < style->ParaStyles().Count()) newPara = nextPara;
            const int nextStyle = RVNextStyleNo(*style, TRVStyleKind::Text, styleNo);
            if (nextStyle >= 0 && nextStyle < style->TextStyles().Count() && !FTypingStyleSet) newStyle = nextStyle;
        }
        std::vector<std::unique_ptr<TCustomRVItemInfo>> items;
        if (listMarker) {
            auto m = std::make_unique<TRVMarkerItemInfo>(&FDoc, listMarker->ListNo, listMarker->Level,
                                                         listMarker->StartFrom, false);
            m->ParaNo = newPara;
            items.push_back(std::move(m));
        }
        std::unique_ptr<TCustomRVItemInfo> empty = NewTextItem(newStyle, newPara, u"", {});
        empty->ItemOptions = WithLineFlags(empty->ItemOptions,
                                           listMarker ? TRVItemOptions{TRVItemOption::rvioSameAsPrev} : startFlags);
        items.push_back(std::move(empty));
        content = r + (listMarker ? 1 : 0);
        DoInsertItems(r, std::move(items));
    } else if (listMarker) {
        // The right part gets a marker with the same list, level and start value. Its first
        // content item then moves to r + 1 and must continue the marker's line.
        auto m = std::make_unique<TRVMarkerItemInfo>(&FDoc, listMarker->ListNo, listMarker->Level, listMarker->StartFrom,
                                                     false);
        m->ParaNo = paraNo;
        DoInsertItem(r, std::move(m));
        content = r + 1;
        SetLineFlags(content, TRVItemOptions{TRVItemOption::rvioSameAsPrev});
    } else {
        // Without a marker no item is added: the items stay where they are, and the changed flags
        // of item r alone make the break.
        SetLineFlags(r, startFlags);
    }
    FSel.Anchor = FSel.Caret = {content, FDoc.GetOffsBeforeItem(content)};
    return content;
}

bool TRVEditor::InsertParagraph(bool lineBreak) {
    if (!CanChange()) {
        Refuse();
        return false;
    }
    TStep step(*this, TRVUndoType::rvutPara);
    if (!FSel.Empty() && !DeleteSelection()) return false;
    const TRVStyle* style = FDoc.GetRVStyle();
    if (FDoc.ItemCount() > 0) {
        const TRVPosition c = FSel.Caret;
        const bool noReturns =
            EditorOptions.Contains(lineBreak ? TRVEditorOption::rvoDoNotWantShiftReturns
                                             : TRVEditorOption::rvoDoNotWantReturns) ||
            (style && const_cast<TRVStyle*>(style)->ParaStyles().Items(FDoc.GetItem(c.ItemNo)->ParaNo).Options().Contains(
                          TRVParaOption::rvpaoDoNotWantReturns));
        if (noReturns || IsParaReadOnly(c.ItemNo) ||
            (IsTextModifyProtected(c.ItemNo) && CaretInsideText(FDoc, c))) {
            Refuse();
            return false;
        }
        // Enter in an empty list item ends the list there.
        const int ps = ParaStart(c.ItemNo);
        // The order of these tests matters: ParaEnd being ps + 1 proves that item ps + 1 exists
        // before it is read.
        if (!lineBreak && IsMarker(ps) && ParaEnd(ps) == ps + 1 && FDoc.GetItem(ps + 1)->IsText() &&
            FDoc.ItemLength(ps + 1) == 0) {
            RemoveMarkerAt(ps);
            return true;
        }
    }
    SplitParagraphAtCaret(lineBreak);
    return true;
}

// Deleting ------------------------------------------------------------------------------------------------------

bool TRVEditor::CheckRangeDeletable(TRVPosition a, TRVPosition b) {
    // Expects a not to lie after b. Items covered whole are tested for delete protection, partly
    // covered text for modify protection. From the middle of item 3 to the end of item 5, item 3
    // is partial and items 4 and 5 are whole. A read-only paragraph anywhere in the range refuses
    // it.
    const bool leftKeep = a.Offs > FDoc.GetOffsBeforeItem(a.ItemNo);
    const bool rightKeep = b.Offs < FDoc.GetOffsAfterItem(b.ItemNo);
    for (int i = a.ItemNo; i <= b.ItemNo; ++i) {
        if (IsParaReadOnly(i)) return false;
        const bool whole = (i > a.ItemNo || !leftKeep) && (i < b.ItemNo || !rightKeep);
        if (whole && IsDeleteProtected(i)) return false;
        if (!whole && FDoc.GetItem(i)->IsText() && IsTextModifyProtected(i)) {
            // Text cut at its very end or start is not changed.
            const bool untouched = (i == a.ItemNo && a.Offs == FDoc.GetOffsAfterItem(i)) ||
                                   (i == b.ItemNo && b.Offs == FDoc.GetOffsBeforeItem(i));
            if (!untouched) return false;
        }
    }
    return true;
}

// Deletes from a to b, with a not after b, or refuses and changes nothing. Across items it trims
// both end items, removes those between, and then repairs the line flags and paragraph numbers
// where the remains meet.
bool TRVEditor::DeleteRange(TRVPosition a, TRVPosition b) {
    if (!CheckRangeDeletable(a, b)) {
        Refuse();
        return false;
    }
    TStep step(*this, TRVUndoType::rvutDelete);
    const int A = a.ItemNo, B = b.ItemNo;
    const TCustomRVItemInfo* itemA = FDoc.GetItem(A);
    if (A == B && itemA->IsText()) {
        // The item stays even if it loses its whole text, so its line does not vanish. JoinAround
        // then removes the empty item if a neighbour can absorb it.
        DoReplaceText(A, a.Offs - 1, b.Offs - 1, {});
        FSel.Anchor = FSel.Caret = NormalizeCaret({A, a.Offs});
        JoinAround(FSel.Caret.ItemNo);
        return true;
    }
    const bool leftKeep = A != B && a.Offs > FDoc.GetOffsBeforeItem(A);
    const bool rightKeep = A != B && b.Offs < FDoc.GetOffsAfterItem(B);
    // What is needed from item A and its surroundings is read now, because A may be deleted below
    // and the indexes shift.
    const TRVItemOptions aFlags = itemA->ItemOptions;
    const int aPara = itemA->ParaNo;
    const bool aStartsLine = StartsLine(A);
    const bool aStartsPara = StartsPara(A);
    const bool markerBefore = A > 0 && IsMarker(A - 1);
    int aStyle = itemA->IsText() ? FDoc.GetActualStyle(*itemA) : FCurTextStyleNo;
    // Whether what follows the deleted part goes on in the line it began in.
    const bool rContinues = rightKeep || (B + 1 < FDoc.ItemCount() && !StartsLine(B + 1));
    // The head of B goes, up to b. This and the cut in A change text but no indexes, so A and B
    // remain valid for the deletion that follows.
    if (rightKeep && FDoc.GetItem(B)->IsText() && b.Offs > FDoc.GetOffsBeforeItem(B))
        DoReplaceText(B, 0, b.Offs - 1, {});
    if (leftKeep && itemA->IsText() && a.Offs < FDoc.GetOffsAfterItem(A))
        DoReplaceText(A, a.Offs - 1, FDoc.ItemLength(A), {});
    // With A = 2 and B = 5 both kept in part, items 3 and 4 go, and r = 3 is then the former item
    // 5. If A and B are neighbours, last is below first and nothing is deleted.
    const int first = leftKeep ? A + 1 : A;
    const int last = rightKeep ? B - 1 : B;
    if (last >= first) DoDeleteItems(first, last - first + 1);
    const int r = first;
    const bool rExists = r < FDoc.ItemCount();
    TRVPosition caret;
    if (leftKeep) {
        caret = {A, a.Offs};
        if (rContinues && rExists) {
            // The rest of the last line is pulled up into A's line. Its items may come from
            // another paragraph, so they take the number of the paragraph they now belong to.
            SetLineFlags(r, TRVItemOptions{TRVItemOption::rvioSameAsPrev});
            UnifyParaNo(ParaStart(r), FDoc.GetItem(ParaStart(r))->ParaNo);
        }
    } else if (rContinues && rExists) {
        // Item r now stands where A stood and inherits its line start. If A began the paragraph, r
        // must get A's paragraph number first, because the next step spreads the number of the
        // paragraph's first item.
        SetLineFlags(r, aFlags);
        if (aStartsPara && !IsFullWidth(r)) DoSetParaNo(r, aPara);
        UnifyParaNo(ParaStart(r), FDoc.GetItem(ParaStart(r))->ParaNo);
        caret = NormalizeCaret({r, FDoc.GetOffsBeforeItem(r)});
    } else if (aStartsLine || markerBefore) {
        // The line is empty now: an empty item keeps it.
        std::unique_ptr<TCustomRVItemInfo> empty = NewTextItem(aStyle, aPara, u"", {});
        empty->ItemOptions = WithLineFlags(empty->ItemOptions, aFlags);
        DoInsertItem(A, std::move(empty));
        caret = {A, 1};
    } else {
        // A did not start a line, so there is an item before it in the same line to hold the
        // caret.
        caret = NormalizeCaret({A - 1, FDoc.GetOffsAfterItem(A - 1)});
    }
    FSel.Anchor = FSel.Caret = caret;
    JoinAround(FSel.Caret.ItemNo);
    return true;
}

// Returns false for an empty selection too, so callers test for one first. Ordered puts the ends
// in document order, which DeleteRange relies on.
bool TRVEditor::DeleteSelection() {
    if (FSel.Empty()) return false;
    if (!CanChange()) {
        Refuse();
        return false;
    }
    TRVPosition a, b;
    FSel.Ordered(a, b);
    return DeleteRange(a, b);
}

// Returns false also when the key just moves the caret, into a table or to the left of a
// full-width item.
bool TRVEditor::Backspace() {
    if (!CanChange()) {
        Refuse();
        return false;
    }
    if (!FSel.Empty()) return DeleteSelection();
    const TRVPosition c = FSel.Caret;
    if (c.ItemNo < 0) return false;
    // At the start of a list item's text: the item leaves the list.
    if (c.Offs == FDoc.GetOffsBeforeItem(c.ItemNo) && c.ItemNo > 0 && IsMarker(c.ItemNo - 1)) {
        if (IsParaReadOnly(c.ItemNo)) {
            Refuse();
            return false;
        }
        TStep step(*this, TRVUndoType::rvutList);
        RemoveMarkerAt(c.ItemNo - 1);
        return true;
    }
    TRVPosition left = StepLeft(c);
    if (left == c) return false;
    // One key never deletes a table: only a selection that holds it does.
    if (IsTable(left.ItemNo) && left.ItemNo != c.ItemNo) return DeleteBesideTable(left.ItemNo, true);
    if (IsTable(c.ItemNo) && c.Offs == 1) {
        EnterItem(c.ItemNo, TRVEnterDirection::rvedRight, 0);
        return false;
    }
    // After any other full-width item the item goes; before one, only an empty paragraph before it does.
    if (IsFullWidth(left.ItemNo) && left.Offs == 1 && left.ItemNo + 1 == c.ItemNo) left.Offs = 0;
    if (IsFullWidth(c.ItemNo) && c.Offs == 0) {
        const bool emptyBefore = FDoc.GetItem(left.ItemNo)->IsText() && FDoc.ItemLength(left.ItemNo) == 0 &&
                                 StartsLine(left.ItemNo) && !IsFullWidth(left.ItemNo);
        if (!emptyBefore) {
            SetCaret(left, false);
            CaretMoved(true);
            return false;
        }
        // The range grows to take in the whole empty paragraph, including its list marker. It ends
        // at offset 0 of the full-width item, which therefore stays.
        left = {left.ItemNo, FDoc.GetOffsBeforeItem(left.ItemNo)};
        if (left.ItemNo > 0 && IsMarker(left.ItemNo - 1)) left = {left.ItemNo - 1, 0};
    }
    return DeleteRange(left, c);
}

bool TRVEditor::DeleteForward() {
    if (!CanChange()) {
        Refuse();
        return false;
    }
    if (!FSel.Empty()) return DeleteSelection();
    const TRVPosition c = FSel.Caret;
    if (c.ItemNo < 0) return false;
    TRVPosition right = StepRight(c);
    if (right == c) return false;
    if (IsTable(right.ItemNo) && right.ItemNo != c.ItemNo) return DeleteBesideTable(right.ItemNo, false);
    if (IsTable(c.ItemNo) && c.Offs == 0) {
        EnterItem(c.ItemNo, TRVEnterDirection::rvedLeft, 0);
        return false;
    }
    // Before any other full-width item the item goes; after one, only an empty paragraph after it does.
    if (IsFullWidth(right.ItemNo) && right.Offs == 0) right.Offs = 1;
    if (IsFullWidth(c.ItemNo) && c.Offs == 1) {
        // The item after must be the sole one in its line; an empty item followed by more content
        // in that line does not count.
        const bool emptyAfter = FDoc.GetItem(right.ItemNo)->IsText() && FDoc.ItemLength(right.ItemNo) == 0 &&
                                (right.ItemNo + 1 >= FDoc.ItemCount() || StartsLine(right.ItemNo + 1));
        if (!emptyAfter) return false;
        right = {right.ItemNo, FDoc.GetOffsAfterItem(right.ItemNo)};
    }
    return DeleteRange(c, right);
}

// Takes away the empty paragraph beside a table, if there is one, and then moves the caret into
// the table. back means the caret came from behind the table. The result tells whether something
// was deleted, not whether the caret moved.
bool TRVEditor::DeleteBesideTable(int tableNo, bool back) {
    // The caret's paragraph: the one right after the table, or right before it.
    const int ps = back ? tableNo + 1 : ParaStart(tableNo - 1);
    const int pe = back ? ParaEnd(tableNo + 1) : tableNo - 1;
    bool empty = true;
    for (int k = ps; k <= pe && empty; ++k) {
        const TCustomRVItemInfo* item = FDoc.GetItem(k);
        empty = IsMarker(k) || (item->IsText() && FDoc.ItemLength(k) == 0 && !item->Checkpoint);
    }
    bool deleted = false;
    // An empty paragraph standing between two tables is kept, so they do not end up side by side.
    if (empty && !IsTable(back ? pe + 1 : ps - 1)) {
        // The range touches the table just at its near edge, offset 1 from behind or 0 from the
        // front, so DeleteRange treats it as partly covered and keeps it.
        const TRVPosition a = back ? TRVPosition{tableNo, 1} : TRVPosition{ps, FDoc.GetOffsBeforeItem(ps)};
        const TRVPosition b = back ? TRVPosition{pe, FDoc.GetOffsAfterItem(pe)} : TRVPosition{tableNo, 0};
        if (!DeleteRange(a, b)) return false;
        deleted = true;
        // The paragraph in front has gone, so the table has moved up to its first index: with
        // items 2 and 3 deleted, a table at 4 is now at 2.
        if (!back) tableNo = ps;
    }
    EnterItem(tableNo, back ? TRVEnterDirection::rvedRight : TRVEnterDirection::rvedLeft, 0);
    return deleted;
}

// A refusal, a selection or a single step (a line start, a list marker, a full-width item) is what
// Backspace and Delete do.
bool TRVEditor::DeleteWordBack() {
    const TRVPosition c = FSel.Caret;
    if (!CanChange() || !FSel.Empty() || c.ItemNo < 0) return Backspace();
    const TRVPosition from = WordLeft(c);
    // A word step no longer than a single step is handed to Backspace, which has the special
    // handling for markers, tables and full-width items.
    if (from == c || from == StepLeft(c)) return Backspace();
    return DeleteRange(from, c);
}

bool TRVEditor::DeleteWordForward() {
    const TRVPosition c = FSel.Caret;
    if (!CanChange() || !FSel.Empty() || c.ItemNo < 0) return DeleteForward();
    // Both targets are compared with the caret and with each other in normalised form, so one
    // place is not mistaken for two.
    const TRVPosition to = NormalizeCaret(WordRight(c));
    if (to == c || to == NormalizeCaret(StepRight(c))) return DeleteForward();
    return DeleteRange(c, to);
}

} // namespace brimlow
