/*
 * Draws a formatted document to a canvas and works out which part of each item a selection covers,
 * also as plain text. A painter made for one request lays out the clipped area, sets the clip,
 * fills the background, paints paragraph decorations, and then paints items with their marks on
 * top. Tables draw their own fills, borders and rules, then call RVPaintDocument again for each
 * visible cell with a request shifted into the cell's coordinates. Layout is kept in document
 * coordinates, and the request's origin is subtracted just before drawing. The style sheet's
 * events can replace many of the default drawing steps, and read the current item from fields set
 * just before they are called.
 */
#include "richtext/controls/core/RVPainter.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/RVGraphicInterface.h"
#include "richtext/controls/core/layout/RVTableLayout.h"
#include "richtext/controls/core/print/RVPlacedCanvas.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVControlItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVNonTextItem.h"
#include "richtext/model/RVSymbolFonts.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

void TRVSelection::Ordered(TRVPosition& from, TRVPosition& to) const {
    // Swaps only when the caret is strictly before the anchor, comparing item numbers first and
    // offsets second. An anchor at (5, 3) with a caret at (2, 4) gives from (2, 4) and to (5, 3).
    const bool swap = Caret.ItemNo < Anchor.ItemNo || (Caret.ItemNo == Anchor.ItemNo && Caret.Offs < Anchor.Offs);
    from = swap ? Caret : Anchor;
    to = swap ? Anchor : Caret;
}

bool TRVSelection::Bounds(int& startItemNo, int& startOffs, int& endItemNo, int& endOffs) const {
    // The four outputs keep their old values when nothing is selected.
    if (Empty()) return false;
    TRVPosition a, b;
    Ordered(a, b);
    startItemNo = a.ItemNo;
    startOffs = a.Offs;
    endItemNo = b.ItemNo;
    endOffs = b.Offs;
    return true;
}

// The first and last items are cut at the selection's ends; items between them are covered from
// their before to their after offset. For a selection (2, 4) to (5, 3), item 3 is covered whole
// and a text item 5 gets 1 to 3, its first two characters.
bool RVSelectedPart(const TCustomRVData& doc, const TRVSelection& selection, int itemNo, int& from, int& to) {
    if (selection.Empty()) return false;
    TRVPosition a, b;
    selection.Ordered(a, b);
    if (itemNo < a.ItemNo || itemNo > b.ItemNo) return false;
    from = itemNo == a.ItemNo ? a.Offs : doc.GetOffsBeforeItem(itemNo);
    to = itemNo == b.ItemNo ? b.Offs : doc.GetOffsAfterItem(itemNo);
    // False when the selection merely touches the item, for example when it starts at the item's
    // end. from and to have been written by then all the same.
    return from < to;
}

String RVSelectionText(TCustomRVData& doc, const TRVSelection& selection) {
    String out;
    if (selection.Empty()) return out;
    TRVPosition a, b;
    selection.Ordered(a, b);
    for (int i = a.ItemNo; i <= b.ItemNo; ++i) {
        int from = 0, to = 0;
        const bool selected = RVSelectedPart(doc, selection, i, from, to);
        // Comes before the selected test, so an item that gives no text of its own, such as a list
        // marker, still brings its line break. The first item gets none, as the text starts inside
        // its line.
        if (i > a.ItemNo && doc.IsFromNewLine(i)) out += u"\r\n";
        TCustomRVItemInfo* item = doc.GetItem(i);
        // List markers are numbering, not content: a selection never starts on one either.
        if (!selected || item->StyleNo == rvsnListMarker) continue;
        if (item->IsText()) {
            // Text offsets count from 1 and substr from 0: from 2 and to 4 take two characters
            // starting at index 1.
            const String text = doc.GetItemTextW(i).substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from));
            // Text in a symbol font goes out as the characters its pictures stand for.
            TRVStyle* style = doc.GetRVStyle();
            // The style number is checked against the style sheet, and without a usable style the
            // text goes out unconverted.
            const int styleNo = doc.GetActualStyle(*item);
            out += style && styleNo >= 0 && styleNo < style->TextStyles().Count()
                       ? RVSymbolTextToUnicode(RVSymbolFontOf(style->TextStyles().Items(styleNo).FontName()), text)
                       : text;
        } else {
            // Items that can give UTF-16 do (a table's cells, a label); the others give 8-bit text in the
            // document's code page.
            const bool unicode = item->GetBoolValue(TRVItemBoolProperty::rvbpCanSaveUnicode);
            // The same flag goes to AsText and to RawTextToString, so the bytes are read back in
            // the encoding they were asked for.
            out += RawTextToString(item->AsText(80, &doc, item->ItemText, {}, true, unicode), unicode,
                                   doc.GetDefaultCodePage());
        }
    }
    return out;
}

namespace {

// Paints one request. It keeps references to the formatter, canvas and request, so all of them
// must outlive it, and it uses Style unchecked everywhere below Run, which tests it.
class TPainter {
public:
    TPainter(TRVFormatter& f, TCanvas& canvas, const TRVPaintRequest& r)
        : F(f), Doc(f.Document()), Canvas(canvas), R(r), Style(Doc.GetRVStyle()) {}

    void Run() {
        // Lines broken for another width are never drawn: what shows is laid out first.
        F.LayOutArea(R.Clip.Top, R.Clip.Bottom);
        TRectF clip = R.Clip;
        // The request's clip is in document coordinates, while the canvas needs its own.
        clip.Offset(-R.OriginX, -R.OriginY);
        Canvas.IntersectClip(clip);
        // With clNone whatever is already on the canvas stays visible, which the cells of a table
        // depend on.
        if (R.Background != clNone) {
            Canvas.Brush.Style = TBrushStyle::bsSolid;
            Canvas.Brush.Color = R.Background;
            Canvas.FillRect(clip);
        }
        if (Style && !Doc.Paragraphs.empty()) PaintParagraphs();
        // Matches the IntersectClip above and must be reached on every way through, also when
        // there was nothing to paint.
        Canvas.RestoreClip();
    }

private:
    // With OriginX 500, document x 520 lands at canvas x 20. Every coordinate must pass through
    // this exactly once.
    double X(double x) const { return x - R.OriginX; }
    double Y(double y) const { return y - R.OriginY; }

    // The flags shared by the whole request; hover and selection are added for single items and
    // pieces later.
    TRVTextDrawState BaseState() const {
        TRVTextDrawState s;
        if (R.Focused) s.Include(TRVTextDrawStateFlag::rvtsControlFocused);
        if (R.ShowSpecialCharacters) s.Include(TRVTextDrawStateFlag::rvtsSpecialCharacters);
        if (R.Disabled) s.Include(TRVTextDrawStateFlag::rvtstControlDisabled);
        return s;
    }

    void PaintParagraphs() {
        // Decorations get a pass of their own before any content. In a single pass the background
        // of a later paragraph could cover a float that hangs down from an earlier one.
        int first = Doc.FindParagraphAtY(R.Clip.Top);
        // A border group that starts above the clip is drawn from its first paragraph.
        while (first > 0 && Doc.Paragraphs[static_cast<size_t>(first)].BorderFromPrevious) --first;
        for (size_t i = static_cast<size_t>(first); i < Doc.Paragraphs.size(); ++i) {
            const TRVFormattedParagraph& p = Doc.Paragraphs[i];
            if (p.Top > R.Clip.Bottom && !p.BorderFromPrevious) break;
            PaintDecoration(i);
        }
        // Floats of paragraphs above the clip may reach into it.
        size_t from = static_cast<size_t>(std::max(0, Doc.FindParagraphAtY(R.Clip.Top)));
        while (from > 0 && !Doc.Paragraphs[from - 1].FloatsOut.empty()) --from;
        for (size_t i = from; i < Doc.Paragraphs.size(); ++i) {
            const TRVFormattedParagraph& p = Doc.Paragraphs[i];
            // Paragraphs follow each other downwards, so the first one below the clip ends the
            // pass.
            if (p.Top > R.Clip.Bottom) break;
            if (R.ShowPageBreaks && Doc.GetItem(p.FirstItemNo)->ItemOptions.Contains(TRVItemOption::rvioPageBreakBefore))
                PaintPageBreak(p);
            for (size_t d = 0; d < p.DrawItems.size(); ++d) PaintDrawItem(p, p.DrawItems[d]);
            if (R.ShowSpecialCharacters && !p.DrawItems.empty()) PaintParagraphMark(p);
            if (R.ShowCheckpoints) PaintCheckpoints(p);
        }
        // Drawn after the content so that the lines lie on top of it.
        if (R.ShowPageBreaks) PaintSoftPageBreaks();
        // A checkpoint after the last item marks the document's end: a line without the circle.
        if (R.ShowCheckpoints && Doc.NotAddedCP()) {
            const double y = Doc.DocumentHeight - Doc.GetBottomMargin();
            if (y >= R.Clip.Top - 2 && y <= R.Clip.Bottom + 2)
                PaintCheckpoint(X(Doc.GetLeftMargin()), Y(y), -1, Doc.NotAddedCP()->RaiseEvent);
        }
    }

    // Where the last pagination began pages: a line across the text area in SoftPageBreakColor.
    void PaintSoftPageBreaks() {
        for (const TRVSoftPageBreakInfo& b : Doc.SoftPageBreaks) {
            double y = 0;
            // Breaks without a current place in the layout, or outside the clip, are passed over
            // before any event is raised.
            if (!SoftPageBreakY(b, y) || y < R.Clip.Top || y > R.Clip.Bottom) continue;
            SetDrawingContext(b.ItemNo, b.Offs);
            const double x1 = X(Doc.GetLeftMargin()), x2 = X(TextAreaRight());
            // The handler can clear this to take over the drawing. It stays true when no handler
            // is set.
            bool doDefault = true;
            if (Style->OnDrawPageBreak)
                Style->OnDrawPageBreak(*Style, Canvas, Y(y), x1, x2, TRVPageBreakType::rvpbSoftPageBreak, doDefault);
            if (!doDefault) continue;
            Canvas.Pen = TCanvasPen{Style->SoftPageBreakColor(), 1, TPenStyle::psSolid};
            Canvas.Line(x1, Y(y), x2, Y(y));
        }
    }

    // When the margins exceed the width, the area shrinks to nothing instead of turning inside
    // out: width 30 with margins of 20 gives 20, not 10.
    double TextAreaRight() const { return std::max(Doc.GetLeftMargin(), Doc.FormattedWidth - Doc.GetRightMargin()); }

    // What the style sheet's drawing events are told of the item drawn.
    void SetDrawingContext(int itemNo, int offs) {
        // These fields belong to the style sheet, not to the painter, and keep their values until
        // the next call. They must therefore be set again before each event, above all after a
        // nested cell has been painted.
        Style->ItemNo = itemNo;
        Style->OffsetInItem = offs;
        Style->RVData = &F.Document();
    }

    // The document y of a soft page break: the top of the line that starts at its position, or the
    // item's top moved down by what the item answers for its data (a table: the row's top).
    bool SoftPageBreakY(const TRVSoftPageBreakInfo& b, double& y) const {
        if (b.ItemNo < 0 || b.ItemNo >= Doc.ItemCount()) return false;
        const int pi = Doc.FindParagraphOfItem(b.ItemNo);
        // A paragraph still laid out for an earlier width lies outside the painted area.
        if (pi < 0 || F.IsStale(static_cast<size_t>(pi))) return false;
        const TRVFormattedParagraph& p = Doc.Paragraphs[static_cast<size_t>(pi)];
        // A non-negative ExtraData marks a break inside an item, which only that item can turn
        // into a distance from its top.
        if (b.ExtraData >= 0) {
            for (const TRVDrawLineInfo& d : p.DrawItems)
                if (d.ItemNo == b.ItemNo) {
                    y = p.Top + d.Top + Doc.GetItem(b.ItemNo)->GetSoftPageBreakDY(b.ExtraData);
                    return true;
                }
            return false;
        }
        // Starts from the paragraph's top and moves down while lines begin at or before the break.
        // With lines starting at offsets 1, 40 and 80 of the item, a break at 80 gives the third
        // line and one at 50 the second.
        y = p.Top;
        for (size_t li = 1; li < p.Lines.size(); ++li) {
            const TRVFormattedLine& line = p.Lines[li];
            // A line without display items has no start position to compare, and its FirstDrawItem
            // must not be read.
            if (line.DrawItemCount <= 0) continue;
            const TRVDrawLineInfo& d = p.DrawItems[static_cast<size_t>(line.FirstDrawItem)];
            if (d.ItemNo > b.ItemNo || (d.ItemNo == b.ItemNo && d.Offs > b.Offs)) break;
            y = p.Top + line.Top;
        }
        return true;
    }

    // A dashed line across the text area at the top of a paragraph that starts a page.
    void PaintPageBreak(const TRVFormattedParagraph& p) {
        const double y = Y(p.Top), x1 = X(Doc.GetLeftMargin()), x2 = X(TextAreaRight());
        // Set before the event, so the handler sees the paragraph's first item.
        SetDrawingContext(p.FirstItemNo, Doc.GetOffsBeforeItem(p.FirstItemNo));
        bool doDefault = true;
        if (Style->OnDrawPageBreak) Style->OnDrawPageBreak(*Style, Canvas, y, x1, x2, TRVPageBreakType::rvpbPageBreak, doDefault);
        if (!doDefault) return;
        Canvas.Pen = TCanvasPen{Style->PageBreakColor(), 1, TPenStyle::psDash};
        Canvas.Line(x1, y, x2, y);
    }

    // The checkpoints of a paragraph's items, at the top of the line each item starts on.
    void PaintCheckpoints(const TRVFormattedParagraph& p) {
        for (size_t li = 0; li < p.Lines.size(); ++li) {
            const TRVFormattedLine& line = p.Lines[li];
            for (int d = line.FirstDrawItem; d < line.FirstDrawItem + line.DrawItemCount; ++d) {
                const TRVDrawLineInfo& dli = p.DrawItems[static_cast<size_t>(d)];
                // The preceding display item is looked up across line ends, so an item wrapped
                // over three lines gets one mark, on its first line.
                if (d > 0 && p.DrawItems[static_cast<size_t>(d) - 1].ItemNo == dli.ItemNo) continue; // not its start
                const TRVCPInfo* cp = Doc.GetItem(dli.ItemNo)->Checkpoint.get();
                if (!cp) continue;
                const double y = p.Top + line.Top;
                // The 2 extra units are the circle's reach above and below y, so a circle cut by
                // the clip's edge is still drawn.
                if (y < R.Clip.Top - 2 || y > R.Clip.Bottom + 2) continue;
                PaintCheckpoint(X(dli.Left), Y(y), dli.ItemNo, cp->RaiseEvent);
            }
        }
    }

    void PaintCheckpoint(double x, double y, int itemNo, bool raiseEvent) {
        // The width is a difference of two document values, so it needs no shift by the origin,
        // unlike the left edge.
        const double areaLeft = X(Doc.GetLeftMargin()), areaWidth = TextAreaRight() - Doc.GetLeftMargin();
        // An itemNo of -1 stands for the document's end, which has no item to ask for an offset.
        SetDrawingContext(itemNo, itemNo >= 0 ? Doc.GetOffsBeforeItem(itemNo) : 0);
        bool doDefault = true;
        if (Style->OnDrawCheckpoint)
            Style->OnDrawCheckpoint(*Style, Canvas, x, y, areaLeft, areaWidth, itemNo, raiseEvent, doDefault);
        if (!doDefault) return;
        const TColor color = raiseEvent ? Style->CheckpointEvColor() : Style->CheckpointColor();
        // Without this the ellipse would be filled and hide the text under it.
        Canvas.Brush.Style = TBrushStyle::bsClear;
        Canvas.Pen = TCanvasPen{color, 1, TPenStyle::psSolid};
        if (itemNo >= 0) Canvas.Ellipse(TRectF{x - 2, y - 2, x + 2, y + 2});
        Canvas.Pen.Style = TPenStyle::psDot;
        Canvas.Line(areaLeft, y, areaLeft + areaWidth, y);
        // Leaves a solid pen for whatever is drawn next.
        Canvas.Pen.Style = TPenStyle::psSolid;
    }

    // Background and border of a paragraph (borders once per group, around the whole group).
    void PaintDecoration(size_t index) {
        const TRVFormattedParagraph& p = Doc.Paragraphs[index];
        const TCustomRVItemInfo* first = Doc.GetItem(p.FirstItemNo);
        // A paragraph that begins with a full-width item gets neither background nor border here.
        if (first->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth)) return;
        const TParaInfo& para = Style->ParaStyles().Items(first->ParaNo);
        TRectF content = p.ContentRect;
        // ContentRect is relative to the paragraph's top but already absolute in x, hence the
        // shift in y only.
        content.Offset(0, p.Top);
        if (para.Background().Color() != clNone) {
            TRectF back = content;
            para.Background().PrepareDraw(back);
            back.Offset(-R.OriginX, -R.OriginY);
            bool doDefault = true;
            if (Style->OnDrawParaBack) Style->OnDrawParaBack(*Style, Canvas, first->ParaNo, back, doDefault);
            if (doDefault) para.Background().Draw(back, Canvas, false, TRVColorMode::rvcmColor, Style->GraphicInterface());
        }
        // Only the first paragraph of a group draws the border, which is why PaintParagraphs steps
        // back to that paragraph even when it lies above the clip.
        if (para.Border().Style() != TRVBorderStyle::rvbNone && !p.BorderFromPrevious) {
            TRectF group = content;
            // Takes the bottom of the last joined paragraph; the top and both sides stay those of
            // the first. If 3, 4 and 5 are joined, the frame runs from the top of 3 to the bottom
            // of 5. BorderToNext must be set only where a paragraph follows, because j + 1 is read
            // directly.
            for (size_t j = index; j < Doc.Paragraphs.size() && Doc.Paragraphs[j].BorderToNext; ++j) {
                const TRVFormattedParagraph& next = Doc.Paragraphs[j + 1];
                group.Bottom = next.Top + next.ContentRect.Bottom;
            }
            group.Offset(-R.OriginX, -R.OriginY);
            para.Border().Draw(group, Canvas, Style->GraphicInterface());
        }
    }

    void PaintDrawItem(const TRVFormattedParagraph& p, const TRVDrawLineInfo& dli) {
        TCustomRVItemInfo* item = Doc.GetItem(dli.ItemNo);
        TRVTextDrawState state = BaseState();
        const bool jump = item->GetBoolValueEx(TRVItemBoolPropertyEx::rvbpJump, Style);
        // Compared by number and not by display item, so all pieces of a wrapped link light up
        // together. A negative HoverJumpId means no link is hovered.
        if (jump && R.HoverJumpId >= 0 && Doc.FirstJumpNo() + item->JumpID == R.HoverJumpId)
            state.Include(TRVTextDrawStateFlag::rvtsHover);
        const double top = p.Top + dli.Top;
        // An item that only touches the clip is not drawn: a printed page cut between two lines must not
        // carry the neighbouring line's text, even clipped away (it would still be found in a PDF).
        constexpr double kTouch = 1e-6;
        // The tolerance absorbs rounding: with the clip ending at 100, an item whose top comes out
        // as 99.9999999 still counts as only touching.
        if (top >= R.Clip.Bottom - kTouch || top + dli.Height <= R.Clip.Top + kTouch) return;
        int selFrom = 0, selTo = 0;
        // The selection's item numbers mean something only in the document they were made for, so
        // ownership is tested first.
        const bool selected = OwnSelection() && RVSelectedPart(Doc, R.Selection, dli.ItemNo, selFrom, selTo);
        if (item->StyleNo == rvsnTable)
            if (auto* table = dynamic_cast<TRVTableItemInfo*>(item)) {
                // A table inside the selection is drawn selected whole; one whose cells are selected
                // (the document's selection is then the table) shows those cells.
                PaintTable(*table, dli.Left, top, selected && !table->State.Contains(TRVTableState::rvtsSelExists));
                return;
            }
        if (item->IsText()) {
            PaintText(dli, top, item, state, selected, selFrom, selTo);
            return;
        }
        if (selected) state.Include(TRVTextDrawStateFlag::rvtsSelected);
        // Tested before anything is drawn, so a hidden item gets no current-item frame either.
        if (auto* nonText = dynamic_cast<const TRVNonTextItemInfo*>(item); nonText && nonText->Hidden) return;
        // The print options leave out controls and bullets altogether; on screen they have no
        // effect.
        if (R.Printing && ((!R.Components && dynamic_cast<const TRVControlItemInfo*>(item)) ||
                           (!R.Bullets && dynamic_cast<const TRVBulletItemInfo*>(item))))
            return;
        if (R.Printing)
            if (auto* bullet = dynamic_cast<const TRVBulletItemInfo*>(item)) {
                // A printed page shows the bullet's own image, never the hot one; the bullets option
                // decides, not the pictures one.
                if (const TBitmap* image = bullet->PrintToBitmap()) {
                    const double x = X(dli.Left) + bullet->Spacing, y = Y(top) + bullet->Spacing;
                    auto* placed = dynamic_cast<TRVPlacedCanvas*>(&Canvas);
                    const bool pictures = placed && placed->Pictures();
                    // The canvas may be set to drop pictures, so this is switched on for the
                    // bullet alone and put back after it. On any other kind of canvas there is
                    // nothing to switch.
                    if (placed) placed->SetPictures(true);
                    Canvas.DrawGraphic(*image, TRectF{x, y, x + bullet->GetImageWidth(Style), y + bullet->GetImageHeight(Style)});
                    if (placed) placed->SetPictures(pictures);
                }
                // Returns even when the bullet has no image, so the screen drawing below is not
                // used for bullets on a printed page.
                return;
            }
        if (item->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth)) {
            // PaintFullWidth is handed the visible area in canvas coordinates, like its other
            // positions.
            TRectF clip = R.Clip;
            clip.Offset(-R.OriginX, -R.OriginY);
            item->PaintFullWidth(X(dli.Left), X(dli.Left + dli.Width), Y(top), Canvas, state, *Style, clip, dli, 0, 0);
        } else {
            item->Paint(X(dli.Left), Y(top), Canvas, state, *Style, dli);
            // CurrentItemNo is an item number too, so it counts only in the document that owns the
            // selection.
            if (OwnSelection() && dli.ItemNo == R.CurrentItemNo) PaintCurrentItemFrame(*item, dli, top);
        }
    }

    // The frame round the current item: pictures and controls one pixel outside their spacing, image-list
    // bullets and hotspots round their image and spacing.
    void PaintCurrentItemFrame(const TCustomRVItemInfo& item, const TRVDrawLineInfo& dli, double top) {
        const TColor color = Style->CurrentItemColor();
        if (color == clNone || item.IsText()) return;
        const bool imageList = dynamic_cast<const TRVBulletItemInfo*>(&item) != nullptr;
        // Other kinds of items, tables among them, never show a frame.
        if (!imageList && !dynamic_cast<const TRVGraphicItemInfo*>(&item) && !dynamic_cast<const TRVControlItemInfo*>(&item))
            return;
        TRectF frame{X(dli.Left), Y(top), X(dli.Left + dli.Width), Y(top + dli.Height)};
        // Image-list items keep the frame on their own edge, while the others get it one unit
        // further out.
        if (!imageList) frame.Inflate(1, 1);
        Canvas.Brush.Style = TBrushStyle::bsClear;
        Canvas.Pen = TCanvasPen{color, 1, TPenStyle::psSolid};
        Canvas.Rectangle(frame);
    }

    // Draws one display item of text in up to three pieces, each with its own colours: background
    // first, then the text, the underline and the marks for spaces. All pieces share the positions
    // measured once for the whole display item.
    void PaintText(const TRVDrawLineInfo& dli, double top, const TCustomRVItemInfo* item, TRVTextDrawState state,
                   bool selected, int selFrom, int selTo) {
        const int styleNo = Doc.GetActualStyle(*item);
        const TRVFormatter::TTextStyleInfo& ts = F.TextStyle(styleNo);
        if (ts.Hidden || dli.Length <= 0) return;
        const String text = F.DrawItemText(dli);
        // Fills the member buffer that PaintSpaces also reads, so it must come before the loop. It
        // has to hold one more entry than the text has characters, as the end of the last piece is
        // looked up too.
        F.TextPositions(dli, Xs);
        // Up to three pieces: before, inside and after the selection.
        int cuts[4] = {0, 0, static_cast<int>(text.size()), static_cast<int>(text.size())};
        // For a piece at offset 6 with 10 characters, a selection from 8 to 12 gives the cuts 0,
        // 2, 6, 10. Without a selection they are 0, 0, 10, 10, so the whole text is the middle
        // piece.
        if (selected) {
            cuts[1] = std::clamp(selFrom - dli.Offs, 0, static_cast<int>(text.size()));
            cuts[2] = std::clamp(selTo - dli.Offs, 0, static_cast<int>(text.size()));
        }
        const TFontInfo& font = Style->TextStyles().Items(styleNo);
        for (int piece = 0; piece < 3; ++piece) {
            const int a = cuts[piece], b = cuts[piece + 1];
            if (b <= a) continue;
            TRVTextDrawState s = state;
            // The middle piece is also the one used for unselected text, so its number alone does
            // not mean selected.
            if (piece == 1 && selected) s.Include(TRVTextDrawStateFlag::rvtsSelected);
            // Applied anew for each piece because the drawing below changes the brush and perhaps
            // the font's underline, and those changes must not reach the next piece.
            Style->ApplyStyle(Canvas, styleNo, Doc.GetBiDiMode(), true, nullptr, false, false);
            Style->ApplyStyleColor(Canvas, styleNo, s, false, TRVColorMode::rvcmColor);
            Canvas.SpaceExtra = dli.SpaceExtra;
            // Right-to-left pieces run from x0 leftwards to x1 and are drawn from their left edge.
            if (dli.RTL) Canvas.TextAlign |= TA_RTLREADING;
            else Canvas.TextAlign &= ~TA_RTLREADING;
            const double x0 = std::min(Xs[static_cast<size_t>(a)], Xs[static_cast<size_t>(b)]);
            const double x1 = std::max(Xs[static_cast<size_t>(a)], Xs[static_cast<size_t>(b)]);
            const TRectF box{X(x0), Y(top), X(x1), Y(top + dli.Height)};
            SetDrawingContext(dli.ItemNo, dli.Offs + a);
            // A clear brush after ApplyStyleColor means the text has no background, and then the
            // background event is not raised either.
            if (Canvas.Brush.Style != TBrushStyle::bsClear) {
                bool doDefault = true;
                if (Style->OnDrawTextBack)
                    Style->OnDrawTextBack(*Style, Canvas, styleNo, box.Left, box.Top, box.Width(), box.Height(), s, doDefault);
                if (doDefault) Canvas.FillRect(box);
            }
            // The background is done by now, so the text itself must go out without filling its
            // box again.
            Canvas.Brush.Style = TBrushStyle::bsClear;
            const double baseline = Y(top + dli.BaseLine);
            const StringView part = StringView(text).substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
            if (Style->OnDrawStyleText) {
                bool doDefault = true;
                Style->OnDrawStyleText(*Style, part, Canvas, styleNo, 0, box.Left, box.Top, box.Width(), box.Height(), s,
                                       doDefault);
                // A handler that draws the text itself also takes over the underline and the marks
                // for spaces.
                if (!doDefault) continue;
            }
            // The font draws a plain underline; other kinds and colours, and the underline of a
            // horizontally scaled font, are drawn here.
            const bool hover = s.Contains(TRVTextDrawStateFlag::rvtsHover);
            // The style may ask for an underline that the canvas font lacks, and the canvas font
            // may have one that the style does not name; either is enough.
            const bool underline = Canvas.Font.Underline || font.Style().Contains(TFontStyle::fsUnderline);
            TColor lineColor = hover && font.HoverUnderlineColor() != clNone ? font.HoverUnderlineColor()
                                                                             : font.UnderlineColor();
            const bool ownLine = underline && (!Canvas.Font.Underline || font.UnderlineType() != TRVUnderlineType::rvutNormal ||
                                               lineColor != clNone);
            // The font's own underline is switched off first, else two lines would show. A plain
            // underline with no colour of its own stays with the font, while a coloured or dashed
            // one is drawn below.
            if (ownLine) Canvas.Font.Underline = false;
            Canvas.TextOut(X(x0), baseline, part);
            if (ownLine) {
                // On selected text the line follows the text's colour and not its own, which was
                // chosen for the normal background.
                if (lineColor == clNone || s.Contains(TRVTextDrawStateFlag::rvtsSelected)) lineColor = Canvas.Font.Color;
                PaintUnderline(font.UnderlineType(), lineColor, X(x0), X(x1), baseline, ts.Metrics.Descent);
            }
            if (R.ShowSpecialCharacters) PaintSpaces(text, a, b, baseline);
        }
    }

    // A null SelectionDocument means the selection belongs to the document being painted,
    // whichever that is. PaintCell must therefore clear or replace the selection when it passes
    // such a request down.
    bool OwnSelection() const { return R.SelectionDocument == nullptr || R.SelectionDocument == &Doc; }

    // Tables -------------------------------------------------------------------------------------------
    // A border of width w around r (canvas coordinates, r its outer edge) on the visible sides: the
    // table's own (row and col -1) or a cell's. The table's OnDrawBorder may paint it instead.
    void PaintBorder(TRVTableItemInfo& t, int row, int col, const TRectF& r, double w, TRVTableBorderStyle style,
                     TColor color, TColor light, TColor background, const TRVBooleanRect& visible, bool solid) {
        if (w <= 0) return;
        if (t.OnDrawBorder) {
            bool doDefault = true;
            t.OnDrawBorder(t, Canvas, r, w, light, color, background, style, R.Printing, visible, row, col, doDefault);
            if (!doDefault) return;
        }
        // When solid is set, the switch is skipped and all four sides keep the plain colour, so a
        // raised or lowered border comes out flat.
        TColor topLeft = color, bottomRight = color;
        if (!solid) switch (style) {
        case TRVTableBorderStyle::rvtbRaised: topLeft = clBtnHighlight; bottomRight = clBtnShadow; break;
        case TRVTableBorderStyle::rvtbLowered: topLeft = clBtnShadow; bottomRight = clBtnHighlight; break;
        case TRVTableBorderStyle::rvtbRaisedColor: topLeft = light; bottomRight = color; break;
        case TRVTableBorderStyle::rvtbLoweredColor: topLeft = color; bottomRight = light; break;
        case TRVTableBorderStyle::rvtbColor: break;
        }
        Canvas.Brush.Style = TBrushStyle::bsSolid;
        auto fill = [&](TColor c, TRectF side) {
            Canvas.Brush.Color = c;
            Canvas.FillRect(side);
        };
        // The sides overlap at the corners and later ones win. The bottom and right sides come
        // last, so the top-right and bottom-left corners take the bottomRight colour.
        if (visible.Top()) fill(topLeft, TRectF{r.Left, r.Top, r.Right, r.Top + w});
        if (visible.Left()) fill(topLeft, TRectF{r.Left, r.Top, r.Left + w, r.Bottom});
        if (visible.Bottom()) fill(bottomRight, TRectF{r.Left, r.Bottom - w, r.Right, r.Bottom});
        if (visible.Right()) fill(bottomRight, TRectF{r.Right - w, r.Top, r.Right, r.Bottom});
    }

    void PaintBackgroundPicture(const TRVItemBackground* back, const TRectF& r) {
        // Empty pictures must stop here: the tiling below divides by the size and would never
        // advance with a step of zero.
        if (!back || !back->Image() || back->Image()->Width() <= 0 || back->Image()->Height() <= 0) return;
        const TGraphic& g = *back->Image();
        const double gw = g.Width(), gh = g.Height();
        // A centred picture may be larger than the area, and the last tiles usually run over its
        // edge.
        Canvas.IntersectClip(r);
        switch (back->Style()) {
        case TRVItemBackgroundStyle::rvbsStretched: Canvas.DrawGraphic(g, r); break;
        case TRVItemBackgroundStyle::rvbsCentered: {
            const double x = r.Left + (r.Width() - gw) / 2, y = r.Top + (r.Height() - gh) / 2;
            Canvas.DrawGraphic(g, TRectF{x, y, x + gw, y + gh});
            break;
        }
        default: {
            // Tiled (a picture with the colour style is tiled too): at most 10,000 tiles.
            const double step = std::max(1.0, std::ceil(std::sqrt(r.Width() * r.Height() / (gw * gh) / 10000.0)));
            // Large areas get fewer, enlarged tiles. A 1 x 1 picture on 1000 x 1000 would need
            // 1,000,000 tiles; that is 100 times the limit, so step is 10 and 100 x 100 tiles of
            // 10 x 10 are drawn.
            for (double y = r.Top; y < r.Bottom; y += gh * step)
                for (double x = r.Left; x < r.Right; x += gw * step) Canvas.DrawGraphic(g, TRectF{x, y, x + gw * step, y + gh * step});
            break;
        }
        }
        Canvas.RestoreClip();
    }

    // whole: the table lies inside the selection (every cell and its content drawn selected).
    void PaintTable(TRVTableItemInfo& t, double left, double top, bool whole) {
        const TRVTableItemFormattingInfo& fmt = *t.Fmt;
        const int rows = t.RowCount(), cols = t.ColCount();
        if (fmt.ColStarts.Count() != cols || fmt.RowStarts.Count() != rows) return; // not laid out
        const double x0 = X(left), y0 = Y(top);
        const TRectF outer{x0, y0, x0 + fmt.FWidth, y0 + fmt.FHeight};
        const TParaInfo& para = Style->ParaStyles().Items(t.ParaNo);
        // With the white background option a printed table loses its colours and pictures, but
        // borders, rules and the selection colour are still drawn.
        const bool colours = !R.Printing || !t.PrintOptions().Contains(TRVTablePrintOption::rvtoWhiteBackground);
        const bool solid = R.Printing && !t.PrintOptions().Contains(TRVTablePrintOption::rvtoHalftoneBorders);
        // A table without a colour of its own takes the background of its paragraph style.
        const TColor tableColor = !colours ? clNone : t.Color() != clNone ? t.Color() : para.Background().Color();
        if (tableColor != clNone) {
            Canvas.Brush.Style = TBrushStyle::bsSolid;
            Canvas.Brush.Color = tableColor;
            Canvas.FillRect(outer);
        }
        // Goes over the colour and under the border, so the order of these three steps matters.
        if (colours) PaintBackgroundPicture(t.GetBackground(), outer);
        PaintBorder(t, -1, -1, outer, std::max(0, t.BorderWidth()), t.BorderStyle(), t.BorderColor(),
                    t.BorderLightColor(), tableColor, t.VisibleBorders(), solid);
        const double cbw = std::max(0, t.CellBorderWidth());
        const double hs = std::max(0, t.CellHSpacing()), vs = std::max(0, t.CellVSpacing());
        const double inner = std::max(0, t.BorderWidth());
        for (int r = 0; r < rows; ++r) {
            // The start of a row is where its cells' boxes begin; their borders lie outside, so
            // the row shows from cbw higher up. Rows run downwards, so the first one below the
            // clip ends the loop.
            const double rowTop = y0 + fmt.RowStarts[r] - cbw;
            if (rowTop > Y(R.Clip.Bottom)) break;
            for (int c = 0; c < cols; ++c) {
                TRVTableCellData* cell = t.GetCells(r, c);
                if (!cell) continue;
                const TRectF box{x0 + cell->Left, y0 + cell->Top, x0 + cell->Left + cell->Width, y0 + cell->Top + cell->Height};
                // Goes on to the next cell instead of leaving the row, because a merged cell
                // beside this one may reach further down into the clip. The border and spacing are
                // added so that a rule below the cell is still drawn.
                if (box.Bottom + cbw + vs < Y(R.Clip.Top)) continue;
                const bool selected = whole || cell->State.Contains(TRVState::rvstCompletelySelected);
                // The selection colour replaces the cell's own. With clNone nothing is filled and
                // the table's background shows through.
                const TColor fill = selected ? Style->SelColor() : colours ? cell->Color() : clNone;
                if (fill != clNone) {
                    Canvas.Brush.Style = TBrushStyle::bsSolid;
                    Canvas.Brush.Color = fill;
                    Canvas.FillRect(box);
                }
                // Left out for a selected cell, where it would hide the selection colour just
                // filled.
                if (!selected && colours) PaintBackgroundPicture(cell->GetBackground(), box);
                // Each cell may override the table's cell border colours, and clNone means it does
                // not.
                const TColor bc = cell->BorderColor() != clNone ? cell->BorderColor() : t.CellBorderColor();
                const TColor lc = cell->BorderLightColor() != clNone ? cell->BorderLightColor() : t.CellBorderLightColor();
                // box is the area inside the border, so the border's outer edge lies cbw further
                // out on each side.
                PaintBorder(t, r, c, TRectF{box.Left - cbw, box.Top - cbw, box.Right + cbw, box.Bottom + cbw}, cbw,
                            t.CellBorderStyle(), bc, lc, fill, cell->VisibleBorders(), solid);
                // Rules in the middle of the spacing after the cell.
                const bool lastCol = c + cell->ColSpan >= cols, lastRow = r + cell->RowSpan >= rows;
                // Spans count towards the last column: in a table of 4 columns, a cell in column 2
                // with ColSpan 2 ends at the edge. There the rule is drawn only if the outermost
                // one is asked for.
                if (t.VRuleWidth() > 0 && (!lastCol || t.VOutermostRule())) {
                    // Between cells, a box ending at 100 with a border of 1 and a spacing of 6
                    // puts the rule at 104. At the table's edge it is centred in the border
                    // spacing instead.
                    const double x = lastCol ? outer.Right - inner - std::max(0, t.BorderHSpacing()) / 2.0 : box.Right + cbw + hs / 2;
                    Canvas.Brush.Style = TBrushStyle::bsSolid;
                    Canvas.Brush.Color = t.VRuleColor();
                    // Runs half a spacing past the cell at both ends, so that it meets the rules
                    // of the rows above and below without a gap.
                    Canvas.FillRect(TRectF{x - t.VRuleWidth() / 2.0, box.Top - cbw - vs / 2, x + t.VRuleWidth() / 2.0,
                                           box.Bottom + cbw + vs / 2});
                }
                if (t.HRuleWidth() > 0 && (!lastRow || t.HOutermostRule())) {
                    // Worked out like the vertical rule, with the last row in place of the last
                    // column.
                    const double y = lastRow ? outer.Bottom - inner - std::max(0, t.BorderVSpacing()) / 2.0 : box.Bottom + cbw + vs / 2;
                    Canvas.Brush.Style = TBrushStyle::bsSolid;
                    Canvas.Brush.Color = t.HRuleColor();
                    Canvas.FillRect(TRectF{box.Left - cbw - hs / 2, y - t.HRuleWidth() / 2.0, box.Right + cbw + hs / 2,
                                           y + t.HRuleWidth() / 2.0});
                }
                // A selected cell's content is drawn selected too, so its text stays readable on the fill.
                PaintCell(t, *cell, left, top, box, selected);
            }
        }
    }

    // The cell's document, clipped to its padding box (box, canvas coordinates); whole: all of it
    // drawn selected.
    void PaintCell(TRVTableItemInfo& t, TRVTableCellData& cell, double tableLeft, double tableTop, const TRectF& box,
                   bool whole) {
        double cx = 0, cy = 0;
        RVCellContentOrigin(t, cell, cx, cy);
        const double docX = tableLeft + cx, docY = tableTop + cy; // the cell's origin in this document
        // Copied so that flags such as Printing, Focused and HoverJumpId reach the cell, while the
        // changes below stay out of the outer request.
        TRVPaintRequest sub = R;
        // Chosen so that the cell's zero point lands at its place on the canvas: with OriginX 100
        // and docX 130 the new origin is -30, and cell x 0 is drawn at 30.
        sub.OriginX = R.OriginX - docX;
        sub.OriginY = R.OriginY - docY;
        TRectF clip = box;
        clip.Offset(R.OriginX - docX, R.OriginY - docY); // canvas -> cell coordinates
        // The overlap of the cell's box and the outer clip, both in cell coordinates by now.
        // Nested tables thus never paint outside any of the cells around them.
        sub.Clip = TRectF{std::max(clip.Left, R.Clip.Left - docX), std::max(clip.Top, R.Clip.Top - docY),
                          std::min(clip.Right, R.Clip.Right - docX), std::min(clip.Bottom, R.Clip.Bottom - docY)};
        // Nothing of the cell is visible, so its document is neither laid out nor painted.
        if (sub.Clip.Right <= sub.Clip.Left || sub.Clip.Bottom <= sub.Clip.Top) return;
        // PaintTable has already filled the cell, and a background here would cover that fill and
        // the picture.
        sub.Background = clNone;
        // There are three cases. A cell selected whole gets a selection over all its items. If the
        // selection is the outer document's own, the cell gets none. If SelectionDocument names
        // some document, the request goes down unchanged until the painter of that document
        // recognises itself.
        if (whole && cell.ItemCount() > 0) {
            const int last = cell.ItemCount() - 1;
            sub.Selection = TRVSelection{{0, cell.GetOffsBeforeItem(0)}, {last, cell.GetOffsAfterItem(last)}};
            sub.SelectionDocument = nullptr;
            sub.CurrentItemNo = -1;
        } else if (R.SelectionDocument == nullptr) {
            // The selection and the current item are this document's.
            sub.Selection = TRVSelection{};
            sub.CurrentItemNo = -1;
        }
        // Page-break lines are drawn for the outermost document only.
        sub.ShowPageBreaks = false;
        // Recurses through the public function, so a table inside this cell is handled in the same
        // way.
        RVPaintDocument(F.SubFormatter(cell), Canvas, sub);
    }

    // An underline of kind type from x0 to x1 below the baseline.
    void PaintUnderline(TRVUnderlineType type, TColor color, double x0, double x1, double baseline, double descent) {
        using U = TRVUnderlineType;
        const bool thick = type == U::rvutThick || type == U::rvutThickDotted || type == U::rvutThickDashed ||
                           type == U::rvutThickLongDashed || type == U::rvutThickDashDotted ||
                           type == U::rvutThickDashDotDotted;
        Canvas.Pen.Color = color;
        Canvas.Pen.Width = thick ? 2 : 1;
        switch (type) {
        // Each thick kind shares the pattern of its thin one and differs in pen width alone; long
        // dashes use the same pattern as short ones. Normal, thick and double fall to the solid
        // default.
        case U::rvutDotted: case U::rvutThickDotted: Canvas.Pen.Style = TPenStyle::psDot; break;
        case U::rvutDashed: case U::rvutThickDashed: case U::rvutLongDashed: case U::rvutThickLongDashed:
            Canvas.Pen.Style = TPenStyle::psDash;
            break;
        case U::rvutDashDotted: case U::rvutThickDashDotted: Canvas.Pen.Style = TPenStyle::psDashDot; break;
        case U::rvutDashDotDotted: case U::rvutThickDashDotDotted: Canvas.Pen.Style = TPenStyle::psDashDotDot; break;
        default: Canvas.Pen.Style = TPenStyle::psSolid; break;
        }
        // A third of the descent below the baseline, but at least 1: a descent of 9 gives 3, and a
        // descent of 2 gives 1 instead of 0.67.
        const double y = baseline + std::max(1.0, descent / 3);
        Canvas.Line(x0, y, x1, y);
        if (type == U::rvutDouble) Canvas.Line(x0, y + 2, x1, y + 2);
        // Restores the style and width, as later drawing may change only the pen's colour.
        Canvas.Pen.Style = TPenStyle::psSolid;
        Canvas.Pen.Width = 1;
    }

    // Without a colour for special characters, the marks take that of the text just drawn.
    TColor SpecialColor() const {
        return Style->SpecialCharactersColor() == clNone ? Canvas.Font.Color : Style->SpecialCharactersColor();
    }

    void PaintSpaces(const String& text, int a, int b, double baseline) {
        // Saved because the caller's font is changed only for the marks.
        const TColor keep = Canvas.Font.Color;
        Canvas.Font.Color = SpecialColor();
        for (int k = a; k < b; ++k)
            if (text[static_cast<size_t>(k)] == u' ') {
                // The dot goes to the middle of the space: edges at 40 and 46 give 43, and a dot 2
                // wide starts at 42. A midpoint does not depend on the order of the edges, so
                // right-to-left text needs no case of its own.
                const double cx = (Xs[static_cast<size_t>(k)] + Xs[static_cast<size_t>(k) + 1]) / 2;
                const double w = Canvas.TextWidth(u"\u00B7");
                Canvas.TextOut(X(cx - w / 2), baseline, u"\u00B7");
            }
        Canvas.Font.Color = keep;
    }

    void PaintParagraphMark(const TRVFormattedParagraph& p) {
        const TRVDrawLineInfo& last = p.DrawItems.back();
        if (Doc.GetItem(last.ItemNo)->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth)) return;
        // The mark always uses text style 0, so its look does not depend on the item it follows.
        // The style is applied before any TextWidth call, since that measures with the current
        // font.
        Style->ApplyStyle(Canvas, 0, Doc.GetBiDiMode(), true, nullptr, false, false);
        Canvas.Brush.Style = TBrushStyle::bsClear;
        Canvas.Font.Color = Style->SpecialCharactersColor() == clNone ? Style->TextStyles().Items(0).Color()
                                                                      : Style->SpecialCharactersColor();
        // At the end of the last line: to the left of its leftmost item in a right-to-left paragraph.
        double x = p.RTL ? last.Left - Canvas.TextWidth(u"\u00B6") : last.Left + last.Width;
        // The last display item need not be the outermost one, for example in text of mixed
        // direction, so the whole last line is searched for its far edge.
        if (!p.Lines.empty()) {
            const TRVFormattedLine& line = p.Lines.back();
            for (int d = line.FirstDrawItem; d < line.FirstDrawItem + line.DrawItemCount; ++d) {
                const TRVDrawLineInfo& dli = p.DrawItems[static_cast<size_t>(d)];
                x = p.RTL ? std::min(x, dli.Left - Canvas.TextWidth(u"\u00B6")) : std::max(x, dli.Left + dli.Width);
            }
        }
        // Stands on the baseline of the last display item, even when another item of the line gave
        // the x.
        Canvas.TextOut(X(x), Y(p.Top + last.Top + last.BaseLine), u"\u00B6");
    }

    TRVFormatter& F;
    const TCustomRVFormattedData& Doc;
    TCanvas& Canvas;
    const TRVPaintRequest& R;
    // Initialised from Doc, so it must stay declared after it. It may be null, and Run then paints
    // the background only.
    TRVStyle* Style;
    // Caret positions of the display item being drawn, in document coordinates. Kept as a member
    // so that its memory is reused from item to item.
    std::vector<double> Xs;
};

} // namespace

void RVPaintDocument(TRVFormatter& formatter, TCanvas& canvas, const TRVPaintRequest& request) {
    // The painter lives for this one call, and each nested cell gets a new one with its own
    // position buffer.
    TPainter(formatter, canvas, request).Run();
}

} // namespace brimlow
