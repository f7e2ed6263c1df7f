// The caret and the selection: positions, movement by characters, words, lines and pages, and the
// styles of typing that follow the caret.
#include "richtext/controls/core/edit/RVEditor.h"

#include <algorithm>
#include <cmath>

#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

// Keeps the caret and the selection as pairs of item and offset, and turns moves, word selection
// and searches into new pairs. Offsets in text count from 1, so the character after offset n is
// text[n - 1]; any other item has 0 before it and 1 after it. Where two items meet on a line one
// place has two spellings, and NormalizeCaret picks the one the step functions rely on. A move
// finds its target first, SetSelectionRaw stores it and raises the selection events, and
// CaretMoved then lets the typing styles follow. Line and page moves read the layout, and an open
// cell editor works on its own document with its own selection.
constexpr char16_t kObjectChar = u'\uFFFC';
// A character beyond U+FFFF takes two UTF-16 units, a high one and then a low one; StepRight and
// StepLeft test for the pair to cross both units at once.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

} // namespace

// Line and paragraph starts, as the layout sees them: flags, and full-width items standing alone.
bool TRVEditor::StartsPara(int itemNo) const { return RVStartsPara(FDoc, itemNo); }

// A line here is a run of items up to a forced break. Wrapping is unknown at this level, so
// LineBoundary asks the layout for the lines as they are displayed.
bool TRVEditor::StartsLine(int itemNo) const { return StartsPara(itemNo) || !FDoc.GetItem(itemNo)->SameAsPrev(); }

// Item 0 ends the walk whatever its flags say, so the result is a valid index for any valid
// itemNo. It may be a list marker, and callers that want the text step over it.
int TRVEditor::ParaStart(int itemNo) const {
    while (itemNo > 0 && !StartsPara(itemNo)) --itemNo;
    return itemNo;
}

int TRVEditor::ParaEnd(int itemNo) const {
    while (itemNo + 1 < FDoc.ItemCount() && !StartsPara(itemNo + 1)) ++itemNo;
    return itemNo;
}

int TRVEditor::LineStart(int itemNo) const {
    while (itemNo > 0 && !StartsLine(itemNo)) --itemNo;
    return itemNo;
}

// Looks one item ahead and stops before the next line start, so an item that fills its line alone
// is returned unchanged.
int TRVEditor::LineEnd(int itemNo) const {
    while (itemNo + 1 < FDoc.ItemCount() && !StartsLine(itemNo + 1)) ++itemNo;
    return itemNo;
}

// Positions ---------------------------------------------------------------------------------------------------

TRVPosition TRVEditor::NormalizeCaret(TRVPosition pos) const {
    // The item number is clamped before the offset, because the offset's range depends on the
    // item. In an empty document the result is a default position, which the rest of the code
    // recognises by its negative ItemNo.
    const int count = FDoc.ItemCount();
    if (count == 0) return {};
    pos.ItemNo = std::clamp(pos.ItemNo, 0, count - 1);
    pos.Offs = std::clamp(pos.Offs, FDoc.GetOffsBeforeItem(pos.ItemNo), FDoc.GetOffsAfterItem(pos.ItemNo));
    // A marker holds no position: the start of the item after it.
    if (IsMarker(pos.ItemNo)) {
        // A marker that ends the document has no item after it, so the position stays on the
        // marker itself.
        if (pos.ItemNo + 1 >= count) return pos;
        ++pos.ItemNo;
        pos.Offs = FDoc.GetOffsBeforeItem(pos.ItemNo);
        return pos;
    }
    // The start of an item inside a line is the end of the item before it.
    while (pos.Offs == FDoc.GetOffsBeforeItem(pos.ItemNo) && pos.ItemNo > 0 && !StartsLine(pos.ItemNo) &&
           !IsMarker(pos.ItemNo - 1)) {
        // With "ab" and "cd" on one line, {1, 1} becomes {0, 3}. The loop goes on through empty
        // text items, whose start and end are the same offset, and stops at a line start or behind
        // a marker.
        --pos.ItemNo;
        pos.Offs = FDoc.GetOffsAfterItem(pos.ItemNo);
    }
    return pos;
}

// Checks that both ends lie inside the document as it is now, without changing them. An empty
// document fits only a selection whose item numbers are negative. A position that fits need not be
// in NormalizeCaret's form.
bool TRVEditor::SelectionFits() const {
    const int count = FDoc.ItemCount();
    auto fits = [&](TRVPosition pos) {
        if (count == 0) return pos.ItemNo < 0;
        return pos.ItemNo >= 0 && pos.ItemNo < count && pos.Offs >= FDoc.GetOffsBeforeItem(pos.ItemNo) &&
               pos.Offs <= FDoc.GetOffsAfterItem(pos.ItemNo);
    };
    return fits(FSel.Anchor) && fits(FSel.Caret);
}

TRVPosition TRVEditor::DocStart() const { return NormalizeCaret({0, 0}); }

// The end of the last item, passed through NormalizeCaret so that empty items closing the last
// line give way to the item before them.
TRVPosition TRVEditor::DocEnd() const {
    const int last = FDoc.ItemCount() - 1;
    if (last < 0) return {};
    return NormalizeCaret({last, FDoc.GetOffsAfterItem(last)});
}

// Moves one character or one item to the right; at the document's end pos comes back unchanged.
// The result can be the end of an empty item, which is why MoveCaret normalizes it.
TRVPosition TRVEditor::StepRight(TRVPosition pos) const {
    if (pos.ItemNo < 0) return pos;
    const TCustomRVItemInfo* item = FDoc.GetItem(pos.ItemNo);
    const int after = FDoc.GetOffsAfterItem(pos.ItemNo);
    if (pos.Offs < after) {
        if (item->IsText()) {
            const TRVRawByteString& raw = item->ItemText;
            int next = pos.Offs + 1;
            if (item->IsUnicode() && next < after) {
                const auto* units = reinterpret_cast<const char16_t*>(raw.data());
                // In a text of one plain character and one surrogate pair, a step from offset 2
                // finds the high unit at index 1 and the low one at index 2, and so goes to 4
                // instead of 3.
                if (IsHighSurrogate(units[pos.Offs - 1]) && IsLowSurrogate(units[pos.Offs])) ++next;
            }
            return {pos.ItemNo, next};
        }
        return {pos.ItemNo, 1};
    }
    int j = pos.ItemNo + 1;
    if (j >= FDoc.ItemCount()) return pos;
    // Offset 0 of the marker is only a way to name it: NormalizeCaret turns it into the start of
    // the item behind the marker.
    if (IsMarker(j)) return NormalizeCaret({j, 0});
    // The start of a new line is a different place from the end of the line before, so reaching it
    // uses up the whole step.
    if (StartsLine(j)) return {j, FDoc.GetOffsBeforeItem(j)};
    // (pos) and the start of j are one place: one step into j.
    if (FDoc.GetItem(j)->IsText() && FDoc.ItemLength(j) == 0) return StepRight({j, FDoc.GetOffsAfterItem(j)});
    return StepRight({j, FDoc.GetOffsBeforeItem(j)});
}

// Expects a normalized position. From an item's start inside a line it would only return the end
// of the item before, which is the same place.
TRVPosition TRVEditor::StepLeft(TRVPosition pos) const {
    if (pos.ItemNo < 0) return pos;
    const TCustomRVItemInfo* item = FDoc.GetItem(pos.ItemNo);
    const int before = FDoc.GetOffsBeforeItem(pos.ItemNo);
    if (pos.Offs > before) {
        int prev = pos.Offs - 1;
        if (item->IsText() && item->IsUnicode() && prev > before) {
            const auto* units = reinterpret_cast<const char16_t*>(item->ItemText.data());
            // The mirror of StepRight: from offset 4 behind a pair at indexes 1 and 2, prev is 3,
            // both units are recognised and the caret goes to 2.
            if (IsLowSurrogate(units[prev - 1]) && IsHighSurrogate(units[prev - 2])) --prev;
        }
        return NormalizeCaret({pos.ItemNo, prev});
    }
    // At the start of a line: the end of the line before.
    int j = pos.ItemNo - 1;
    // The caret has no place on a marker, so the step crosses it to the paragraph above. If the
    // marker opens the document there is nowhere to go and pos stays.
    if (j >= 0 && IsMarker(j)) --j;
    if (j < 0) return pos;
    return {j, FDoc.GetOffsAfterItem(j)};
}

// Looks only inside the item of pos: at the item's end the answer is 0 even if the line goes on in
// the next item. Items that are no text answer with a tab or the object character, so word moves
// can classify them.
char16_t TRVEditor::CharAfter(TRVPosition pos) const {
    if (pos.ItemNo < 0) return 0;
    const TCustomRVItemInfo* item = FDoc.GetItem(pos.ItemNo);
    if (pos.Offs >= FDoc.GetOffsAfterItem(pos.ItemNo)) return 0;
    if (!item->IsText()) return item->StyleNo == rvsnTab ? u'\t' : kObjectChar;
    const String text = FDoc.GetItemTextW(pos.ItemNo);
    return text[static_cast<size_t>(pos.Offs - 1)];
}

char16_t TRVEditor::CharBefore(TRVPosition pos) const {
    if (pos.ItemNo < 0) return 0;
    const TCustomRVItemInfo* item = FDoc.GetItem(pos.ItemNo);
    if (pos.Offs <= FDoc.GetOffsBeforeItem(pos.ItemNo)) return 0;
    if (!item->IsText()) return item->StyleNo == rvsnTab ? u'\t' : kObjectChar;
    const String text = FDoc.GetItemTextW(pos.ItemNo);
    // Offs is one past the index of the character after it, so the character before it is two
    // back: in "abc", offset 3 gives text[1], the b.
    return text[static_cast<size_t>(pos.Offs - 2)];
}

// Words: a step over the word (characters that are no delimiters) and the delimiters after it; a line
// end is a stop of its own. A tab is a delimiter too.
bool TRVEditor::IsWordStop(char16_t ch) const { return ch == u'\t' || FDoc.IsDelimiterW(ch); }

// In "foo bar" a move from offset 1 crosses foo and the space and stops at 5, before the b. From
// the end of a line it goes to the start of the next and no further.
TRVPosition TRVEditor::WordRight(TRVPosition pos) const {
    auto atLineEnd = [&](TRVPosition p) {
        if (p.Offs < FDoc.GetOffsAfterItem(p.ItemNo)) return false;
        const int j = p.ItemNo + 1;
        return j >= FDoc.ItemCount() || StartsLine(j) || IsMarker(j);
    };
    if (pos.ItemNo < 0) return pos;
    if (atLineEnd(pos)) return StepRight(pos);
    auto charRight = [&](TRVPosition p) {
        const TRVPosition next = StepRight(p);
        // CharAfter answers 0 at an item's end, so when the step enters another item the character
        // crossed is read backwards from where the step landed. This lets a word made of several
        // items count as one.
        if (next.ItemNo == p.ItemNo) return CharAfter(p);
        return CharBefore(next);
    };
    TRVPosition p = pos;
    while (!atLineEnd(p) && !IsWordStop(charRight(p))) p = StepRight(p);
    while (!atLineEnd(p) && IsWordStop(charRight(p))) p = StepRight(p);
    return p;
}

// The order is the reverse of WordRight's, delimiters first and then the word: in "foo bar " a
// move from offset 9 passes the space, then bar, and stops at 5.
TRVPosition TRVEditor::WordLeft(TRVPosition pos) const {
    auto atLineStart = [&](TRVPosition p) {
        // The start of the item behind a marker counts as a line start although that item does not
        // begin a line by its flags.
        return p.Offs == FDoc.GetOffsBeforeItem(p.ItemNo) && (StartsLine(p.ItemNo) || IsMarker(p.ItemNo - 1));
    };
    if (pos.ItemNo < 0) return pos;
    if (atLineStart(pos)) return StepLeft(pos);
    // At an item's start the step left lands on the same place at the end of the item before.
    auto charLeft = [&](TRVPosition p) {
        return p.Offs > FDoc.GetOffsBeforeItem(p.ItemNo) ? CharBefore(p) : CharBefore(StepLeft(p));
    };
    TRVPosition p = pos;
    while (!atLineStart(p) && IsWordStop(charLeft(p))) p = StepLeft(p);
    while (!atLineStart(p) && !IsWordStop(charLeft(p))) p = StepLeft(p);
    return p;
}

// Selects within one item only, so of a word spread over several items just the part in this one
// is taken. An item that is no text is selected whole. Between two delimiters both searches stop
// at once and the selection is empty.
void TRVEditor::SelectWordAt(TRVPosition pos) {
    pos = NormalizeCaret(pos);
    if (pos.ItemNo < 0) return;
    if (!FDoc.GetItem(pos.ItemNo)->IsText()) {
        SetSelectionRaw(NormalizeCaret({pos.ItemNo, 0}), {pos.ItemNo, 1});
        CaretMoved(true);
        return;
    }
    const String text = FDoc.GetItemTextW(pos.ItemNo);
    int from = pos.Offs - 1, to = pos.Offs - 1;
    while (from > 0 && !FDoc.IsDelimiterW(text[static_cast<size_t>(from - 1)])) --from;
    while (to < static_cast<int>(text.size()) && !FDoc.IsDelimiterW(text[static_cast<size_t>(to)])) ++to;
    // from and to are indexes into text and offsets are one higher: for "foo bar" with the caret
    // at 2 they end as 0 and 3, which select offsets 1 to 4. Only the start is normalized, because
    // the end is already in its preferred form.
    SetSelectionRaw(NormalizeCaret({pos.ItemNo, from + 1}), {pos.ItemNo, to + 1});
    CaretMoved(true);
}

// Lines (the layout decides where they wrap) ------------------------------------------------------------------

namespace {

// The display item that shows pos, its paragraph and local index; false when not laid out.
bool LocateCaret(const TCustomRVFormattedData& doc, TRVPosition pos, int& para, int& local) {
    para = doc.FindParagraphOfItem(pos.ItemNo);
    if (para < 0) return false;
    const TRVFormattedParagraph& p = doc.Paragraphs[static_cast<size_t>(para)];
    const bool text = doc.GetItem(pos.ItemNo)->IsText();
    local = -1;
    for (size_t d = 0; d < p.DrawItems.size(); ++d) {
        const TRVDrawLineInfo& dli = p.DrawItems[d];
        if (dli.ItemNo != pos.ItemNo) continue;
        local = static_cast<int>(d);
        // A piece owns its first offset but not the one after its last character. With pieces at 1
        // of length 10 and at 11 of length 5, offset 11 belongs to the second. Offset 16 matches
        // neither, and local then keeps the last piece seen, which is the right one for the item's
        // end.
        if (!text || (pos.Offs >= dli.Offs && pos.Offs < dli.Offs + std::max(1, dli.Length))) break;
    }
    return local >= 0;
}

int LineOf(const TRVFormattedParagraph& p, int local) {
    for (size_t l = 0; l < p.Lines.size(); ++l)
        if (local < p.Lines[l].FirstDrawItem + p.Lines[l].DrawItemCount) return static_cast<int>(l);
    return static_cast<int>(p.Lines.size()) - 1;
}

} // namespace

TRVPosition TRVEditor::LineBoundary(TRVPosition pos, bool end) {
    if (pos.ItemNo < 0) return pos;
    int para = 0, local = 0;
    // The paragraph is laid out before its lines are read; the returned number is not needed,
    // since LocateCaret looks it up again.
    if (Laid()) FFormatter->LaidOutParagraphOfItem(pos.ItemNo);
    if (!Laid() || !LocateCaret(FDoc, pos, para, local)) {
        // Without a layout the line is the run of items between forced breaks, and wrapping is
        // ignored.
        const int i = end ? LineEnd(pos.ItemNo) : LineStart(pos.ItemNo);
        return NormalizeCaret({i, end ? FDoc.GetOffsAfterItem(i) : FDoc.GetOffsBeforeItem(i)});
    }
    const TRVFormattedParagraph& p = FDoc.Paragraphs[static_cast<size_t>(para)];
    const TRVFormattedLine& line = p.Lines[static_cast<size_t>(LineOf(p, local))];
    if (!end) {
        const TRVDrawLineInfo& d = p.DrawItems[static_cast<size_t>(line.FirstDrawItem)];
        const bool text = FDoc.GetItem(d.ItemNo)->IsText();
        // If the line begins with a marker, NormalizeCaret moves this position on to the item
        // behind it.
        return NormalizeCaret({d.ItemNo, text ? d.Offs : 0});
    }
    const TRVDrawLineInfo& d = p.DrawItems[static_cast<size_t>(line.FirstDrawItem + line.DrawItemCount - 1)];
    if (!FDoc.GetItem(d.ItemNo)->IsText()) return NormalizeCaret({d.ItemNo, 1});
    int offs = d.Offs + d.Length;
    // A line that wraps inside the item ends before its last (hanging) space: the offset after it is the
    // start of the next line.
    if (offs < FDoc.GetOffsAfterItem(d.ItemNo) && d.Length > 0 && CharBefore({d.ItemNo, offs}) == u' ') --offs;
    return NormalizeCaret({d.ItemNo, offs});
}

// For a move by lines only the sign of dy counts; for a move by pages it is the distance. The
// target is a height in the document, and hit testing at the remembered x turns it into a
// position. Every case that finds no target returns pos.
TRVPosition TRVEditor::VerticalMove(TRVPosition pos, double dy, bool byPage) {
    if (pos.ItemNo < 0 || !Laid()) return pos;
    int para = 0, local = 0;
    // The lines of the caret's paragraph and of those beside it are read.
    const int caretPara = FFormatter->LaidOutParagraphOfItem(pos.ItemNo);
    FFormatter->LayOutParagraphs(caretPara - 1, caretPara + 1);
    if (!LocateCaret(FDoc, pos, para, local)) return pos;
    const TRectF r = RVCaretRect(*FFormatter, pos);
    // A negative value means none is remembered. The x is taken at the first vertical move and
    // kept through those that follow, so the caret returns to its column after passing a short
    // line.
    if (FRememberedX < 0) FRememberedX = r.Left;
    double y;
    if (byPage) {
        y = std::clamp((r.Top + r.Bottom) / 2 + dy, 0.0, std::max(0.0, FDoc.DocumentHeight - 1));
    } else {
        const TRVFormattedParagraph& p = FDoc.Paragraphs[static_cast<size_t>(para)];
        int lineNo = LineOf(p, local) + (dy < 0 ? -1 : 1);
        int paraNo = para;
        // Above the first line or below the last: the document's start or end; a cell's editor stays, so
        // that the key goes on to the cell above or below.
        if (lineNo < 0) {
            if (--paraNo < 0) return FOwner ? pos : DocStart();
            // Going up enters the paragraph above at its last line, as going down enters the next
            // one at its first.
            lineNo = static_cast<int>(FDoc.Paragraphs[static_cast<size_t>(paraNo)].Lines.size()) - 1;
        } else if (lineNo >= static_cast<int>(p.Lines.size())) {
            if (++paraNo >= static_cast<int>(FDoc.Paragraphs.size())) return FOwner ? pos : DocEnd();
            lineNo = 0;
        }
        const TRVFormattedParagraph& q = FDoc.Paragraphs[static_cast<size_t>(paraNo)];
        // Must come before the line is read: for a paragraph without lines lineNo is -1 when
        // moving up.
        if (q.Lines.empty()) return pos;
        const TRVFormattedLine& line = q.Lines[static_cast<size_t>(lineNo)];
        // Aims at the middle of the line, so that the hit does not fall on the border with a
        // neighbouring line.
        y = q.Top + line.Top + line.Height / 2;
    }
    const TRVHitResult hit = RVHitTest(*FFormatter, FRememberedX, y);
    if (hit.Position.ItemNo < 0) return pos;
    return NormalizeCaret(hit.Position);
}

TRectF TRVEditor::CaretRect() const {
    // Cells selected as cells: the document's selection is their table, and it has no caret.
    if (CellSelectionTable()) return {};
    if (const TRVEditor* in = InplaceEditor()) {
        // The inner editor answers in its own coordinates, and each level adds its bounds and
        // margins on the way out. An inner left of 5 in a cell editor at 100 with a margin of 2
        // becomes 107.
        TRectF r = in->CaretRect();
        const TRectF& b = FInplace->Bounds;
        if (r.Right <= r.Left || b.IsEmpty()) return {};
        r.Offset(b.Left + FInplace->MarginX, b.Top + FInplace->MarginY);
        // The caret is clipped to the cell editor's bounds.
        r = TRectF{std::max(r.Left, b.Left), std::max(r.Top, b.Top), std::min(r.Right, b.Right), std::min(r.Bottom, b.Bottom)};
        return r.IsEmpty() ? TRectF{} : r;
    }
    if (!Laid() || FSel.Caret.ItemNo < 0) return {};
    return RVCaretRect(*FFormatter, FSel.Caret);
}

void TRVEditor::ShowCaret() {
    if (!OnShowRectangle) return;
    const TRectF r = CaretRect();
    if (r.Right > r.Left) OnShowRectangle(r);
}

// Movement and selection -----------------------------------------------------------------------------------------

void TRVEditor::MoveCaret(TMove move, bool extend, double pageHeight) {
    TRVPosition from = FSel.Caret;
    if (from.ItemNo < 0) return;
    // A collapsing left or right move without extend stops at the selection's end it goes to.
    if (!extend && !FSel.Empty() && (move == TMove::Left || move == TMove::Right)) {
        TRVPosition a, b;
        FSel.Ordered(a, b);
        // Ordered puts the earlier end in a whichever way the selection was made, so Left goes to
        // its start and Right to its end.
        SetCaret(move == TMove::Left ? a : b, false);
        CaretMoved(true);
        ShowCaret();
        return;
    }
    TRVPosition to = from;
    bool resetX = true;
    switch (move) {
    case TMove::Left: to = StepLeft(from); break;
    // StepRight may stop on a spelling of the place that the rest of the code does not expect, so
    // moves to the right are normalized before they are stored.
    case TMove::Right: to = NormalizeCaret(StepRight(from)); break;
    case TMove::WordLeft: to = WordLeft(from); break;
    case TMove::WordRight: to = NormalizeCaret(WordRight(from)); break;
    case TMove::LineStart: to = LineBoundary(from, false); break;
    case TMove::LineEnd: to = LineBoundary(from, true); break;
    // Vertical moves keep the remembered x; the other moves leave resetX true and so forget it.
    case TMove::Up: to = VerticalMove(from, -1, false); resetX = false; break;
    case TMove::Down: to = VerticalMove(from, 1, false); resetX = false; break;
    case TMove::PageUp: to = VerticalMove(from, -pageHeight, true); resetX = false; break;
    case TMove::PageDown: to = VerticalMove(from, pageHeight, true); resetX = false; break;
    case TMove::DocStart: to = DocStart(); break;
    case TMove::DocEnd: to = DocEnd(); break;
    }
    SetCaret(to, extend);
    // Runs after SetCaret because the styles are read at the new caret. It runs even if the caret
    // could not move, so a chosen typing style is dropped then too.
    CaretMoved(resetX);
    ShowCaret();
}

void TRVEditor::SetCaret(TRVPosition caret, bool extend) {
    const TRVPosition anchor = extend ? FSel.Anchor : caret;
    SetSelectionRaw(anchor, caret);
}

// Stores both ends as given; callers normalize them. Without a valid anchor the selection
// collapses to the caret. The selection events are raised when it appears, disappears or changes
// while not empty, so plain caret movement raises none.
void TRVEditor::SetSelectionRaw(TRVPosition anchor, TRVPosition caret) {
    const TRVSelection before = FSel;
    FSel.Anchor = anchor.ItemNo < 0 ? caret : anchor;
    FSel.Caret = caret;
    const bool was = !before.Empty(), now = !FSel.Empty();
    if (was != now || (now && !(before.Anchor == FSel.Anchor && before.Caret == FSel.Caret))) {
        FDoc.DoSelect();
        if (OnSelect) OnSelect();
    }
}

void TRVEditor::CaretMoved(bool resetX) {
    if (resetX) FRememberedX = -1;
    // Cleared before the styles are followed, so a handler called from there that asks for
    // TypingStyleNo does not find the old choice still in force.
    FTypingStyleSet = false;
    FollowCaretStyles();
    if (OnCaretMove) OnCaretMove();
}

bool TRVEditor::IsLinkStyle(int styleNo) const {
    TRVStyle* style = FDoc.GetRVStyle();
    return style && styleNo >= 0 && styleNo < style->TextStyles().Count() && style->TextStyles().Items(styleNo).Jump();
}

bool TRVEditor::AtLinkEdge(TRVPosition pos) const {
    if (pos.ItemNo < 0 || pos.ItemNo >= FDoc.ItemCount()) return false;
    const TCustomRVItemInfo* item = FDoc.GetItem(pos.ItemNo);
    if (!item->IsText() || !IsLinkStyle(FDoc.GetActualStyle(*item))) return false;
    return pos.Offs <= FDoc.GetOffsBeforeItem(pos.ItemNo) || pos.Offs >= FDoc.GetOffsAfterItem(pos.ItemNo);
}

// Needs a position AtLinkEdge has accepted, since the item is read without a range check. It looks
// for plain text only within the paragraph and falls back to style 0, or to the item's own style
// when style 0 is a link too.
int TRVEditor::LinkEdgeStyle(TRVPosition pos) const {
    const int i = pos.ItemNo;
    auto plainAt = [&](int k) {
        const TCustomRVItemInfo* it = FDoc.GetItem(k);
        return it->IsText() && !IsLinkStyle(FDoc.GetActualStyle(*it)) ? FDoc.GetActualStyle(*it) : -1;
    };
    const int first = ParaStart(i), last = ParaEnd(i);
    const bool atEnd = pos.Offs >= FDoc.GetOffsAfterItem(i) && FDoc.ItemLength(i) > 0;
    // The side the caret stands on first, then the other side of the paragraph.
    for (int pass = 0; pass < 2; ++pass) {
        // At the link's end the first pass looks to the right and the second to the left; at its
        // start the order is reversed. An empty link item counts as a start.
        if ((pass == 0) == atEnd) {
            for (int k = i + 1; k <= last; ++k)
                if (const int s = plainAt(k); s >= 0) return s;
        } else {
            for (int k = i - 1; k >= first; --k)
                if (const int s = plainAt(k); s >= 0) return s;
        }
    }
    return IsLinkStyle(0) ? FDoc.GetActualStyle(*FDoc.GetItem(i)) : 0;
}

// FCurTextStyleNo keeps the link's style at the edge, so the style used for typing can differ from
// the one reported as current.
int TRVEditor::TypingStyleNo() const {
    // A link ends where it ends: at its edge text is typed in the style around it, unless a style of typing
    // was set.
    if (FTypingStyleSet || !FSel.Empty() || !IsLinkStyle(FCurTextStyleNo) || !AtLinkEdge(FSel.Caret))
        return FCurTextStyleNo;
    return LinkEdgeStyle(FSel.Caret);
}

// Takes the styles from the caret's item. Text whose style forbids automatic switching, and items
// without an associated text style, leave the current text style as it was, while the paragraph
// style is followed regardless. With notify false the fields change silently.
void TRVEditor::FollowCaretStyles(bool notify) {
    const int i = FSel.Caret.ItemNo;
    if (i < 0 || i >= FDoc.ItemCount()) return;
    const TCustomRVItemInfo* item = FDoc.GetItem(i);
    int textStyle = FCurTextStyleNo;
    if (item->IsText()) {
        const int s = FDoc.GetActualStyle(*item);
        const TRVStyle* style = FDoc.GetRVStyle();
        const bool noSwitch = style && const_cast<TRVStyle*>(style)->TextStyles().Items(s).Protection().Contains(
                                           TRVProtectOption::rvprDoNotAutoSwitch);
        if (!noSwitch) textStyle = s;
    } else if (item->GetBoolValue(TRVItemBoolProperty::rvbpSwitchToAssStyleNo) && item->GetAssociatedTextStyleNo() >= 0) {
        textStyle = FDoc.GetActualStyle2(item->GetAssociatedTextStyleNo(), item->ParaNo);
    }
    if (textStyle != FCurTextStyleNo) {
        FCurTextStyleNo = textStyle;
        if (notify && OnCurTextStyleChanged) OnCurTextStyleChanged();
    }
    const int paraNo = item->ParaNo;
    if (paraNo != FCurParaStyleNo) {
        FCurParaStyleNo = paraNo;
        if (notify && OnCurParaStyleChanged) OnCurParaStyleChanged();
    }
}

void TRVEditor::SetCurTextStyleNo(int value) {
    // Set even if the value is unchanged: choosing the link's style again at its edge makes
    // TypingStyleNo keep it there. The next CaretMoved clears the flag.
    FTypingStyleSet = true;
    if (value == FCurTextStyleNo) return;
    FCurTextStyleNo = value;
    if (OnCurTextStyleChanged) OnCurTextStyleChanged();
}

void TRVEditor::DoCurTextStyleChanged() {
    if (OnCurTextStyleChanged) OnCurTextStyleChanged();
}

// For changes written to FSel directly. The old selection is gone by now and cannot be compared,
// so the events are raised without a test. The caret is normalized first because a missing anchor
// copies it.
void TRVEditor::SelectionChangedOutside() {
    FSel.Caret = NormalizeCaret(FSel.Caret);
    FSel.Anchor = FSel.Anchor.ItemNo < 0 ? FSel.Caret : NormalizeCaret(FSel.Anchor);
    FDoc.DoSelect();
    if (OnSelect) OnSelect();
    CaretMoved(true);
}

void TRVEditor::SelectAll() {
    // The whole document, the tables in it too: the cell editor and the cell selection end.
    CloseInplace();
    DeselectCells();
    if (FDoc.ItemCount() == 0) return;
    const int last = FDoc.ItemCount() - 1;
    // The start is not normalized, so a marker that opens the document is inside the selection.
    SetSelectionRaw({0, FDoc.GetOffsBeforeItem(0)}, {last, FDoc.GetOffsAfterItem(last)});
    CaretMoved(true);
}

// The caret stays where it is, so CaretMoved is not called: the remembered x and a chosen typing
// style survive.
void TRVEditor::Deselect() {
    SetSelectionRaw(FSel.Caret, FSel.Caret);
}

// The start becomes the anchor and the end the caret, so a start behind the end gives a backward
// selection. Numbers out of range are clamped by NormalizeCaret.
void TRVEditor::SetSelectionBounds(int startItemNo, int startOffs, int endItemNo, int endOffs) {
    if (FDoc.ItemCount() == 0) return;
    SetSelectionRaw(NormalizeCaret({startItemNo, startOffs}), NormalizeCaret({endItemNo, endOffs}));
    CaretMoved(true);
}

void TRVEditor::GetSelectionBounds(int& startItemNo, int& startOffs, int& endItemNo, int& endOffs,
                                   bool normalize) const {
    TRVPosition a = FSel.Anchor, b = FSel.Caret;
    if (normalize) FSel.Ordered(a, b);
    startItemNo = a.ItemNo;
    startOffs = a.Offs;
    endItemNo = b.ItemNo;
    endOffs = b.Offs;
}

String TRVEditor::GetSelText() const { return RVSelectionText(FDoc, FSel); }

TCustomRVItemInfo* TRVEditor::GetCurrentItem() const {
    const int i = FSel.Caret.ItemNo;
    return i >= 0 && i < FDoc.ItemCount() ? FDoc.GetItem(i) : nullptr;
}

TRVTag TRVEditor::GetCurrentTag() const {
    const TCustomRVItemInfo* item = GetCurrentItem();
    return item ? item->Tag : TRVTag();
}

// Search ----------------------------------------------------------------------------------------------------------

bool TRVEditor::SearchText(StringView text, TRVESearchOptions options) {
    // From the selection of the innermost cell editor open below this one, through the cells of tables
    // that may be edited.
    TRVCellPath path;
    const TRVEditor* at = this;
    for (; at->FInplace; at = at->FInplace->Editor.get()) {
        const TCellRef& ref = at->FInplace->Ref;
        path.push_back({ref.ItemNo, ref.Row, ref.Col});
    }
    TRVSelection start = at->FSel;
    const TRVCellFilter editable = [](const TRVTableItemInfo& t, int, int) {
        return t.Options().Contains(TRVTableOption::rvtoEditing);
    };
    TRVCellPath hitPath;
    TRVPosition from, to;
    while (RVFindTextInTree(FDoc, path, start, text, options, editable, hitPath, from, to)) {
        // The cell editors down to the hit open (those open on its cells stay).
        TRVEditor* ed = this;
        size_t k = 0;
        // Each step opens the next cell of the path inside the editor opened before it; k counts
        // the cells that did open.
        while (k < hitPath.size() && ed->EditCell(hitPath[k].ItemNo, hitPath[k].Row, hitPath[k].Col)) {
            ed = ed->FInplace->Editor.get();
            ++k;
        }
        if (k == hitPath.size()) {
            ed->CloseInplace();
            ed->DeselectCells();
            ed->SetSelectionRaw(ed->NormalizeCaret(from), to);
            ed->CaretMoved(true);
            ed->ShowCaret();
            return true;
        }
        // The table keeps that cell closed: the search goes on past it.
        path.assign(hitPath.begin(), hitPath.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        TCustomRVFormattedData* cell = RVDocumentAtPath(FDoc, path);
        if (!cell || cell->ItemCount() == 0) return false;
        const int last = cell->ItemCount() - 1;
        // Starts at the far end of the refused cell in the direction of the search, so that its
        // text cannot be hit again and the loop moves forward.
        const TRVPosition past = options.Contains(TRVESearchOption::rvseoDown)
                                     ? TRVPosition{last, cell->GetOffsAfterItem(last)}
                                     : TRVPosition{0, cell->GetOffsBeforeItem(0)};
        start = TRVSelection{past, past};
    }
    return false;
}

} // namespace brimlow
