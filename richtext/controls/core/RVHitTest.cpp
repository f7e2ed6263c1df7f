/*
 * Turns a point of a laid-out document into a caret position, a table cell or a hypertext number,
 * and turns positions and cell paths back into coordinates. A lookup goes from the paragraph at y
 * to a line, to a display item and then to an offset, and positions between two items are settled
 * by RVNormalizePosition. Tables are handled one level at a time: RVCellAt yields a cell and the
 * point in that cell's coordinates, and the walkers repeat this with the cell's own formatter.
 * Jump lookups rely on the numbers layout stored in FirstJumpNo, JumpCount and JumpID.
 */
#include "richtext/controls/core/RVHitTest.h"

#include <algorithm>
#include <cmath>

#include "richtext/controls/core/layout/RVTableLayout.h"
#include "richtext/model/RVNonTextItem.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

// The line of paragraph p nearest to y (relative to the paragraph).
int LineAt(const TRVFormattedParagraph& p, double y) {
    if (p.Lines.empty()) return -1;
    auto it = std::upper_bound(p.Lines.begin(), p.Lines.end(), y,
                               [](double v, const TRVFormattedLine& l) { return v < l.Top + l.Height; });
    // Below the last bottom the search ends past the list, so the last line is taken.
    if (it == p.Lines.end()) --it;
    return static_cast<int>(it - p.Lines.begin());
}

int LineOfDrawItem(const TRVFormattedParagraph& p, int local) {
    auto it = std::upper_bound(p.Lines.begin(), p.Lines.end(), local,
                               [](int v, const TRVFormattedLine& l) { return v < l.FirstDrawItem; });
    return static_cast<int>(it - p.Lines.begin()) - 1;
}

} // namespace

bool RVCellOrigin(const TCustomRVFormattedData& doc, int itemNo, int row, int col, double& x, double& y) {
    if (itemNo < 0 || itemNo >= doc.ItemCount()) return false;
    auto* table = dynamic_cast<TRVTableItemInfo*>(doc.GetItem(itemNo));
    const int para = doc.FindParagraphOfItem(itemNo);
    if (!table || para < 0 || row < 0 || col < 0 || row >= table->RowCount() || col >= table->ColCount()) return false;
    const TRVFormattedParagraph& p = doc.Paragraphs[static_cast<size_t>(para)];
    const TRVTableCellData* cell = table->GetCells(row, col);
    // A RowStarts count equal to the row count is the sign that the table has been laid out. x and
    // y are left untouched on each failing path.
    if (!cell || p.DrawItems.empty() || table->Fmt->RowStarts.Count() != table->RowCount()) return false;
    double cx = 0, cy = 0;
    RVCellContentOrigin(*table, *cell, cx, cy);
    // The table's place is read from the paragraph's first display item, so the table must stand
    // first in its paragraph.
    x = p.DrawItems.front().Left + cx;
    y = p.Top + p.DrawItems.front().Top + cy;
    return true;
}

bool RVCellAt(TRVFormatter& f, double x, double y, TRVCellHit& hit, bool clamp) {
    const TCustomRVFormattedData& doc = f.Document();
    const int para = f.LaidOutParagraphAtY(y);
    if (para < 0) return false;
    const TRVFormattedParagraph& p = doc.Paragraphs[static_cast<size_t>(para)];
    // Only a paragraph made of one item shown as one display item can be a table here.
    if (p.DrawItems.size() != 1 || p.FirstItemNo != p.LastItemNo) return false;
    auto* table = dynamic_cast<TRVTableItemInfo*>(doc.GetItem(p.FirstItemNo));
    if (!table) return false;
    const TRVDrawLineInfo& dli = p.DrawItems.front();
    double tx = x - dli.Left, ty = y - (p.Top + dli.Top);
    if (clamp) {
        // With a table at Left 10 and 200 wide, x = 500 gives 490 and is pulled back to 199,
        // inside the last column. The inner max keeps the upper bound from dropping below 0, which
        // std::clamp does not allow.
        tx = std::clamp(tx, 0.0, std::max(0.0, dli.Width - 1));
        ty = std::clamp(ty, 0.0, std::max(0.0, dli.Height - 1));
    }
    int row = -1, col = -1;
    if (!RVTableCellAt(*table, tx, ty, row, col)) return false;
    hit.ItemNo = p.FirstItemNo;
    hit.Table = table;
    hit.Row = row;
    hit.Col = col;
    hit.Cell = table->GetCells(row, col);
    double cx = 0, cy = 0;
    RVCellContentOrigin(*table, *hit.Cell, cx, cy);
    hit.OriginX = dli.Left + cx;
    hit.OriginY = p.Top + dli.Top + cy;
    // Taken from the original point, not the clamped one, so with clamp the result may be negative
    // or lie beyond the cell.
    hit.X = x - hit.OriginX;
    hit.Y = y - hit.OriginY;
    return true;
}

// Moves at most one item forward, and only from the very end of an item. If item 4 is the text
// "abc", offset 4 becomes the position before item 5 when item 5 goes on in the same line. The
// last item's end and numbers outside the document come back unchanged.
TRVPosition RVNormalizePosition(const TCustomRVFormattedData& doc, TRVPosition pos) {
    if (pos.ItemNo < 0 || pos.ItemNo + 1 >= doc.ItemCount()) return pos;
    if (pos.Offs != doc.GetOffsAfterItem(pos.ItemNo)) return pos;
    // The next item continues the same display line when its first piece is not at a line start.
    const int para = doc.FindParagraphOfItem(pos.ItemNo + 1);
    if (para < 0) return pos;
    const TRVFormattedParagraph& p = doc.Paragraphs[static_cast<size_t>(para)];
    for (const TRVDrawLineInfo& d : p.DrawItems)
        if (d.ItemNo == pos.ItemNo + 1) {
            // The first piece of the next item decides; its later pieces may well start lines of
            // their own.
            if (d.FromNewLine) return pos;
            return TRVPosition{pos.ItemNo + 1, doc.GetOffsBeforeItem(pos.ItemNo + 1)};
        }
    return pos;
}

TRVHitResult RVHitTest(TRVFormatter& f, double x, double y) {
    TRVHitResult r;
    const TCustomRVFormattedData& doc = f.Document();
    const int para = f.LaidOutParagraphAtY(y);
    if (para < 0) return r;
    const TRVFormattedParagraph& p = doc.Paragraphs[static_cast<size_t>(para)];
    // A float reaches past its line, and past its paragraph: it is found wherever it stands.
    int floatsFrom = para;
    while (floatsFrom > 0 && !doc.Paragraphs[static_cast<size_t>(floatsFrom) - 1].FloatsOut.empty()) --floatsFrom;
    // The search starts at the top of the unbroken run of paragraphs with FloatsOut just above
    // this one. If 5 and 6 have them and 4 does not, a point in 7 is tried against 5, 6 and 7,
    // before any line is looked at.
    for (int fp = floatsFrom; fp <= para; ++fp) {
        const TRVFormattedParagraph& q = doc.Paragraphs[static_cast<size_t>(fp)];
        for (size_t d = 0; d < q.DrawItems.size(); ++d) {
            const TRVDrawLineInfo& dli = q.DrawItems[d];
            const double absTop = q.Top + dli.Top;
            // The right and bottom edges are excluded, so a point on a shared edge belongs to one
            // neighbour only.
            if (x < dli.Left || x >= dli.Left + dli.Width || y < absTop || y >= absTop + dli.Height) continue;
            const auto* rect = dynamic_cast<const TRVRectItemInfo*>(doc.GetItem(dli.ItemNo));
            if (!rect || (rect->VAlign != TRVVAlign::rvvaLeft && rect->VAlign != TRVVAlign::rvvaRight)) continue;
            r.Paragraph = fp;
            r.DrawItem = static_cast<int>(d);
            r.Inside = true;
            r.Position = RVNormalizePosition(doc, TRVPosition{dli.ItemNo, x < dli.Left + dli.Width / 2 ? 0 : 1});
            return r;
        }
    }
    const int lineNo = LineAt(p, y - p.Top);
    if (lineNo < 0) return r;
    const TRVFormattedLine& line = p.Lines[static_cast<size_t>(lineNo)];
    // Leaves the result at its defaults, with ItemNo -1.
    if (line.DrawItemCount == 0) return r;
    // The display item under x, else the nearest one (display items of a line may run right to left,
    // and floats stand apart from the others).
    int local = line.FirstDrawItem;
    double nearest = -1;
    for (int d = line.FirstDrawItem; d < line.FirstDrawItem + line.DrawItemCount; ++d) {
        const TRVDrawLineInfo& dli = p.DrawItems[static_cast<size_t>(d)];
        // The tiny addend keeps a point on the right edge from counting as inside. At x = 50 an
        // item 10..50 gets 1e-9 and one starting at 50 gets 0, so the latter wins.
        const double dist = x < dli.Left ? dli.Left - x : x >= dli.Left + dli.Width ? x - (dli.Left + dli.Width) + 1e-9 : 0;
        // Of two items with the same nonzero distance, such as two ending at the same x, the later
        // one wins if x is not left of it. At distance 0 the first found stays.
        if (nearest < 0 || dist < nearest || (dist == nearest && dist > 0 && x >= dli.Left)) {
            nearest = dist;
            local = d;
        }
    }
    const TRVDrawLineInfo& dli = p.DrawItems[static_cast<size_t>(local)];
    r.Paragraph = para;
    r.DrawItem = local;
    const double absTop = p.Top + dli.Top;
    // Checked again because the nearest item need not contain the point: x may lie beside it, and
    // its line may be taller than it is.
    r.Inside = x >= dli.Left && x < dli.Left + dli.Width && y >= absTop && y < absTop + dli.Height;
    r.Position.ItemNo = dli.ItemNo;
    const TCustomRVItemInfo* item = doc.GetItem(dli.ItemNo);
    if (item->IsText()) {
        if (dli.Length <= 0) {
            r.Position.Offs = dli.Offs;
            return r;
        }
        std::vector<double> xs;
        std::vector<uint8_t> stops;
        f.TextPositions(dli, xs);
        f.TextStops(dli, stops);
        int best = 0;
        double bestDist = std::fabs(x - xs[0]);
        // The whole list is scanned, as positions need not grow with k in right-to-left text.
        // Entries with no stop are passed over; entry 0 is the starting candidate without that
        // check.
        for (size_t k = 1; k < xs.size(); ++k) {
            if (!stops[k]) continue;
            const double dist = std::fabs(x - xs[k]);
            if (dist < bestDist) {
                best = static_cast<int>(k);
                bestDist = dist;
            }
        }
        r.Position.Offs = dli.Offs + best;
    } else {
        // In left-to-right order the left half gives 0 and the right half 1; RTL swaps the two.
        r.Position.Offs = (x < dli.Left + dli.Width / 2) != dli.RTL ? 0 : 1;
    }
    r.Position = RVNormalizePosition(doc, r.Position);
    return r;
}

TRectF RVCaretRect(TRVFormatter& f, TRVPosition pos) {
    const TCustomRVFormattedData& doc = f.Document();
    if (pos.ItemNo < 0 || pos.ItemNo >= doc.ItemCount()) return {};
    const int para = f.LaidOutParagraphOfItem(pos.ItemNo);
    if (para < 0) return {};
    const TRVFormattedParagraph& p = doc.Paragraphs[static_cast<size_t>(para)];
    const bool text = doc.GetItem(pos.ItemNo)->IsText();
    int chosen = -1;
    for (size_t d = 0; d < p.DrawItems.size(); ++d) {
        const TRVDrawLineInfo& dli = p.DrawItems[d];
        if (dli.ItemNo != pos.ItemNo) continue;
        chosen = static_cast<int>(d); // the last piece, unless an earlier one holds the offset
        // With pieces covering offsets 1..5 and 6..10, offset 6 falls in the second piece, while
        // 11 matches neither and stays with the last. max(1, Length) lets an empty piece hold its
        // own offset.
        if (!text || (pos.Offs >= dli.Offs && pos.Offs < dli.Offs + std::max(1, dli.Length))) break;
    }
    if (chosen < 0) return {};
    const TRVDrawLineInfo& dli = p.DrawItems[static_cast<size_t>(chosen)];
    double x = dli.Left;
    if (text) {
        std::vector<double> xs;
        f.TextPositions(dli, xs);
        // An offset beyond the piece is drawn at its nearest end instead of indexing outside xs.
        const int k = std::clamp(pos.Offs - dli.Offs, 0, static_cast<int>(xs.size()) - 1);
        x = xs[static_cast<size_t>(k)];
    } else if ((pos.Offs >= 1) != dli.RTL) {
        x = dli.Left + dli.Width;
    }
    const TRVFormattedLine& line = p.Lines[static_cast<size_t>(LineOfDrawItem(p, chosen))];
    return TRectF{x, p.Top + line.Top, x + 1, p.Top + line.Top + line.Height};
}

int RVJumpAt(TRVFormatter& f, double x, double y) {
    const TRVHitResult hit = RVHitTest(f, x, y);
    if (!hit.Inside) return -1;
    const TCustomRVFormattedData& doc = f.Document();
    const TRVDrawLineInfo& dli = doc.Paragraphs[static_cast<size_t>(hit.Paragraph)].DrawItems[static_cast<size_t>(hit.DrawItem)];
    const TCustomRVItemInfo* item = doc.GetItem(dli.ItemNo);
    // The property is tested first, so the JumpID of an item that is no link is not reported.
    if (!item->GetBoolValueEx(TRVItemBoolPropertyEx::rvbpJump, doc.GetRVStyle())) return -1;
    return doc.FirstJumpNo() + item->JumpID;
}

int RVFindJumpItem(const TCustomRVFormattedData& doc, int id) {
    const int jumpId = id - doc.FirstJumpNo();
    if (jumpId < 0) return -1;
    int before = 0;
    for (const TRVFormattedParagraph& p : doc.Paragraphs) {
        // Skips whole paragraphs by their counts, which needs JumpIDs to rise through the
        // document. With FirstJumpNo 100 and counts 3, 2, 4, id 107 becomes 7; before goes to 3,
        // then 5, and the third paragraph is searched.
        if (jumpId >= before + p.JumpCount) {
            before += p.JumpCount;
            continue;
        }
        for (int i = p.FirstItemNo; i <= p.LastItemNo; ++i) {
            const TCustomRVItemInfo* item = doc.GetItem(i);
            if (item->JumpID == jumpId && item->GetBoolValueEx(TRVItemBoolPropertyEx::rvbpJump, doc.GetRVStyle()))
                return i;
        }
        // No other paragraph can hold this number, so the search ends here.
        return -1;
    }
    return -1;
}

namespace {

// Searches depth first: each cell's own items, then the tables inside that cell. found and itemNo
// are set only on success.
bool FindJumpInCells(TCustomRVFormattedData& doc, int id, TCustomRVFormattedData*& found, int& itemNo, int depth) {
    if (depth > 1000) return false;
    for (int i = 0; i < doc.ItemCount(); ++i) {
        if (doc.GetItem(i)->StyleNo != rvsnTable) continue;
        auto* table = dynamic_cast<TRVTableItemInfo*>(doc.GetItem(i));
        if (!table) continue;
        for (int r = 0; r < table->RowCount(); ++r)
            for (int c = 0; c < table->ColCount(); ++c) {
                TRVTableCellData* cell = table->GetCells(r, c);
                // A cell whose numbers start above id is skipped with all its nested tables, which
                // takes it that those are numbered no lower than the cell.
                if (!cell || id < cell->FirstJumpNo()) continue;
                if (const int k = RVFindJumpItem(*cell, id); k >= 0) {
                    found = cell;
                    itemNo = k;
                    return true;
                }
                if (FindJumpInCells(*cell, id, found, itemNo, depth + 1)) return true;
            }
    }
    return false;
}

} // namespace

bool RVFindJumpInTree(TCustomRVFormattedData& root, int id, TCustomRVFormattedData*& doc, int& itemNo) {
    doc = nullptr;
    itemNo = -1;
    if (id < 0) return false;
    if (const int k = RVFindJumpItem(root, id); k >= 0) {
        doc = &root;
        itemNo = k;
        return true;
    }
    return FindJumpInCells(root, id, doc, itemNo, 0);
}

TRVInnermostHit RVInnermostDocumentAt(TRVFormatter& formatter, double x, double y, int maxDepth) {
    TRVInnermostHit out{&formatter, &formatter.Document(), x, y, {}};
    for (int depth = 0; depth < maxDepth; ++depth) {
        TRVCellHit cell;
        // Each round asks with the previous round's formatter and point, so all four fields and
        // the path must advance together. A maxDepth of 0 returns the starting document.
        if (!RVCellAt(*out.Formatter, out.X, out.Y, cell)) break;
        out.Formatter = &out.Formatter->SubFormatter(*cell.Cell);
        out.Document = cell.Cell;
        out.X = cell.X;
        out.Y = cell.Y;
        out.Path.push_back({cell.ItemNo, cell.Row, cell.Col});
    }
    return out;
}

TCustomRVFormattedData* RVCellOfStep(TCustomRVFormattedData& doc, const TRVCellStep& step) {
    auto* table = step.ItemNo >= 0 && step.ItemNo < doc.ItemCount()
                      ? dynamic_cast<TRVTableItemInfo*>(doc.GetItem(step.ItemNo))
                      : nullptr;
    if (!table || step.Row < 0 || step.Col < 0 || step.Row >= table->RowCount() || step.Col >= table->ColCount())
        return nullptr;
    return table->GetCells(step.Row, step.Col);
}

TCustomRVFormattedData* RVDocumentAtPath(TCustomRVFormattedData& root, const TRVCellPath& path) {
    TCustomRVFormattedData* doc = &root;
    for (const TRVCellStep& step : path) {
        doc = RVCellOfStep(*doc, step);
        if (!doc) return nullptr;
    }
    return doc;
}

bool RVCellPathOrigin(TRVFormatter& formatter, const TRVCellPath& path, TRVFormatter*& cellFormatter, double& x,
                      double& y) {
    cellFormatter = &formatter;
    x = y = 0;
    for (const TRVCellStep& step : path) {
        TCustomRVFormattedData& doc = cellFormatter->Document();
        double cx = 0, cy = 0;
        // This call comes first because RVCellOrigin only reads the layout and fails if there is
        // none.
        if (cellFormatter->LaidOutParagraphOfItem(step.ItemNo) < 0 ||
            !RVCellOrigin(doc, step.ItemNo, step.Row, step.Col, cx, cy))
            return false;
        // Origins add up level by level: a cell at (10, 40) holding a nested cell at (5, 8) gives
        // (15, 48). After a failure the outputs hold the sums so far and must not be used.
        x += cx;
        y += cy;
        // RVCellOrigin found the table and the cell.
        auto& table = static_cast<TRVTableItemInfo&>(*doc.GetItem(step.ItemNo));
        cellFormatter = &cellFormatter->SubFormatter(*table.GetCells(step.Row, step.Col));
    }
    return true;
}

TCursor RVJumpCursor(TCustomRVFormattedData& root, int id) {
    TCustomRVFormattedData* doc = nullptr;
    int itemNo = -1;
    if (RVFindJumpInTree(root, id, doc, itemNo)) return doc->GetItem(itemNo)->GetHypertextCursor(doc->GetRVStyle());
    const TRVStyle* style = root.GetRVStyle();
    return style ? style->JumpCursor() : crJump;
}

} // namespace brimlow
