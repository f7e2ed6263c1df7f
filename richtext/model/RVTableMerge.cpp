// Merging a rectangle of cells into one, unmerging a merged cell into single cells, and splitting cells
// into several columns or rows (inserting columns or rows where a cell has too few and merging the
// neighbours back, so that only the split cells are divided).
#include <algorithm>
#include <limits>
#include <vector>

#include "richtext/model/RVEditorHost.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVTableRecording.h"

namespace brimlow {

namespace {

// Span and width sums here are taken in 64 bits, and this brings a sum back into int range by
// pinning it to the nearest limit instead of letting it wrap.
int ClampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The BestWidth of a merged cell: per row of the rectangle the sum of its cells' widths (pixel widths
// while the sum is not negative; the first percent width drops a pixel sum and percents add up); over
// the rows the most negative sum when there is one, else the largest.
int WidestRow(const TRVTableRows& rows, int top, int left, int colSpan, int rowSpan) {
    // Zero in mostNegative means that no row has given a percent sum yet. Example: a row of 100,
    // -30, 50, -20 runs 100, then 0 - 30 = -30, ignores the 50, and ends at -50. If another row
    // adds up to 200, the result is still -50, because one percent row outweighs the pixel rows.
    int64_t mostNegative = 0, largest = 0;
    for (int r = top; r < top + rowSpan; ++r) {
        int64_t sum = 0;
        for (int c = left; c < left + colSpan; ++c) {
            const TRVTableCellData* cell = rows.Items(r)->Items(c);
            // A slot is empty where a span covers it; the covering cell's width was counted at its
            // own slot.
            if (!cell) continue;
            const int64_t w = cell->BestWidth();
            if (w > 0) {
                if (sum >= 0) sum += w;
            } else if (w < 0) {
                if (sum > 0) sum = 0;
                sum += w;
            }
        }
        if (sum < 0) mostNegative = std::min(mostNegative, sum);
        else largest = std::max(largest, sum);
    }
    return ClampInt(mostNegative < 0 ? mostNegative : largest);
}

} // namespace

// --- merging ---------------------------------------------------------------------------------------------------

namespace {

// Silent means there is nothing to merge and the user hears nothing; Refused makes MergeCells
// beep; only Possible lets the grid be changed.
enum class TMergeCheck { Silent, Refused, Possible };

// The checks of a merge; colSpan and rowSpan are cut to the grid.
TMergeCheck CheckMerge(const TRVTableRows& rows, int top, int left, int& colSpan, int& rowSpan, bool allowMergeRC) {
    // Requires top to be an existing row, since the row is read before anything is cut. The spans
    // are written back to the caller: with 5 rows, top 3 and rowSpan 4 leave rowSpan 2.
    const TRVTableRow* topRow = rows.Items(top);
    rowSpan = static_cast<int>(std::min<int64_t>(rowSpan, static_cast<int64_t>(rows.Count()) - top));
    colSpan = static_cast<int>(std::min<int64_t>(colSpan, static_cast<int64_t>(topRow->Count()) - left));
    if (colSpan < 2 && rowSpan < 2) return TMergeCheck::Silent;
    // Reached when one span is at least 2 and the other below 1, for example colSpan 0 with
    // rowSpan 3. That is a caller's error, so it raises instead of returning a result.
    if (colSpan < 1 || rowSpan < 1) RaiseRVError(errRVTableMerge);
    const TRVTableCellData* first = topRow->Items(left);
    if (!first) return TMergeCheck::Silent;
    // The cell at the corner already spans the whole rectangle, so merging would change nothing.
    if (first->RowSpan >= rowSpan && first->ColSpan >= colSpan) return TMergeCheck::Silent;
    bool several = false;
    for (int r = top; r < top + rowSpan; ++r)
        for (int c = left; c < left + colSpan; ++c) {
            int mr = 0, mc = 0;
            // Covered slots are empty, so the cell that owns the slot is looked up together with
            // its position, which may lie outside the rectangle.
            const TRVTableCellData* cell = rows.GetMainCell(r, c, mr, mc);
            // A cell that sticks out on any side refuses the merge, as its span would overlap the
            // merged one. Example: top 1 and rowSpan 2 end at row 3; a cell at row 2 with RowSpan
            // 2 ends at row 4 and is refused.
            if (mr < top || mc < left || static_cast<int64_t>(mr) + cell->RowSpan > static_cast<int64_t>(top) + rowSpan ||
                static_cast<int64_t>(mc) + cell->ColSpan > static_cast<int64_t>(left) + colSpan)
                return TMergeCheck::Refused;
            several = several || cell != first;
        }
    if (allowMergeRC) return several ? TMergeCheck::Possible : TMergeCheck::Refused;
    // Without AllowMergeRC no column or row may be left without any cell.
    for (int c = left + 1; c < left + colSpan; ++c) {
        bool hasCell = false;
        for (int r = 0; r < rows.Count() && !hasCell; ++r)
            hasCell = (r < top || r >= top + rowSpan) && rows.Items(r)->Items(c);
        if (!hasCell) return TMergeCheck::Refused;
    }
    // The same test for rows, with the top row skipped. A slot covered from above counts as having
    // no cell, even though something is displayed there.
    for (int r = top + 1; r < top + rowSpan; ++r) {
        bool hasCell = false;
        const TRVTableRow* row = rows.Items(r);
        for (int c = 0; c < row->Count() && !hasCell; ++c) hasCell = (c < left || c >= left + colSpan) && row->Items(c);
        if (!hasCell) return TMergeCheck::Refused;
    }
    return TMergeCheck::Possible;
}

} // namespace

bool TRVTableRows::CanMergeCells(int topRow, int leftCol, int colSpan, int rowSpan, bool allowMergeRC) const {
    // The spans are this method's own copies, so cutting them to the grid does not reach the
    // caller. Like MergeCells, it can raise for a span below 1.
    return CheckMerge(*this, topRow, leftCol, colSpan, rowSpan, allowMergeRC) == TMergeCheck::Possible;
}

void TRVTableRows::MergeCells(int topRow, int leftCol, int colSpan, int rowSpan, bool allowMergeRC,
                              bool changeBestWidth) {
    // From here on colSpan and rowSpan are the values cut to the grid, and the loops and the final
    // spans below rely on that.
    const TMergeCheck check = CheckMerge(*this, topRow, leftCol, colSpan, rowSpan, allowMergeRC);
    if (check == TMergeCheck::Silent) return;
    TRVTableItemInfo& table = *FTable;
    if (check == TMergeCheck::Refused) {
        if (FMainRVData) FMainRVData->Beep();
        return;
    }
    TRVTableRowRecording rec(table);
    TRVTableCellData& main = *Items(topRow)->Items(leftCol);
    // Cells are gathered row by row from left to right, which is the order their items are
    // appended to the main cell. A cell without data gets ItemCount 0, so its empty text item is
    // not carried over.
    std::vector<TRVUndoMergeItem> absorbed;
    for (int r = topRow; r < topRow + rowSpan; ++r)
        for (int c = leftCol; c < leftCol + colSpan; ++c)
            if (TRVTableCellData* cell = Items(r)->Items(c); cell && cell != &main)
                absorbed.push_back({r, c, cell->HasData(false) ? cell->ItemCount() : 0, cell});
    // The main cell's last item when each cell's items come: a list marker ending it is completed first.
    const TCustomRVItemInfo* last = main.ItemCount() > 0 ? main.GetItem(main.ItemCount() - 1) : nullptr;
    // Works out in advance what each drain will meet, as the undo record needs the answer before
    // any item moves. Cells that bring no items leave the last item as it was.
    for (TRVUndoMergeItem& a : absorbed) {
        if (a.ItemCount == 0) continue;
        a.CompletesMarker = TCustomRVData::DrainCompletesMarker(last, *a.Cell);
        last = a.Cell->GetItem(a.ItemCount - 1);
    }
    TRVUndoInfo* record = nullptr;
    // Recorded before any change: the main cell's spans and width passed here are still the old
    // ones, next to the new spans.
    if (rec)
        record = &rec->Merge(rec.ItemNo, topRow, leftCol, main.ColSpan, main.RowSpan, main.BestWidth(), colSpan, rowSpan,
                             absorbed);
    // Has to come after the record, which takes the old width, and before the loop below, which
    // empties the slots whose widths are summed.
    if (changeBestWidth) main.SetBestWidth(WidestRow(*this, topRow, leftCol, colSpan, rowSpan));
    for (const TRVUndoMergeItem& a : absorbed) {
        if (a.ItemCount > 0) main.DrainFrom(a.Cell);
        // Ownership leaves the grid here. Without a record the cell is destroyed at the end of
        // this pass, so the pointers in absorbed must not be used after the loop.
        std::unique_ptr<TRVTableCellData> cell = Items(a.Row)->Replace(a.Col, nullptr);
        // The table must not go on pointing to a cell that is leaving the grid.
        table.ForgetChosenCell(cell.get());
        if (record) {
            cell->State.Exclude(TRVState::rvstCompletelySelected);
            // The cell is told of its record while this method still owns it; Keep then takes the
            // ownership.
            cell->MovingToUndoList(record);
            record->Keep(std::move(cell));
        }
    }
    // The spans grow last, once the slots they cover are empty. The main cell's BestHeight is left
    // as it was.
    main.ColSpan = colSpan;
    main.RowSpan = rowSpan;
}

// --- unmerging -------------------------------------------------------------------------------------------------

void TRVTableRows::UnmergeCell(int row, int col, bool unmergeRows, bool unmergeCols) {
    TRVTableCellData* main = Items(row)->Items(col);
    if (!main) return;
    // Leaves before the recording starts when no requested direction has a span to divide, so such
    // a call adds no undo record.
    if (!(unmergeRows && main->RowSpan > 1) && !(unmergeCols && main->ColSpan > 1)) return;
    TRVTableRowRecording rec(*FTable);
    if (rec)
        rec->Unmerge(rec.ItemNo, row, col, main->ColSpan, main->RowSpan, unmergeRows, unmergeCols, main->BestWidth(),
                     main->BestHeight());
    // Copies, because the main cell's own spans are reset below while the loops still need the old
    // values.
    const int colSpan = main->ColSpan, rowSpan = main->RowSpan;
    int w = main->BestWidth();
    if (unmergeCols) {
        // Whole division drops the remainder: 100 over 3 columns gives 33 each. A result of 0
        // would turn a set width into an automatic one, so 3 pixels over 5 columns become 1 and -2
        // percent over 3 columns becomes -1.
        w = main->BestWidth() / colSpan;
        if (w == 0 && main->BestWidth() != 0) w = main->BestWidth() > 0 ? 1 : -1;
    }
    // Fresh cells to the right of (r, col) in one row, each with the main cell's attributes.
    auto splitColumns = [&](int r, int newRowSpan) {
        TRVTableRow* line = Items(r);
        // The slots to the right are empty, being covered by the old span. The size is left out of
        // the attribute copy; the width comes from w and the main cell's height is not passed on.
        for (int c = col + 1; c < col + colSpan; ++c) {
            line->PlaceCell(c, line->NewCell());
            TRVTableCellData& cell = *line->Items(c);
            cell.AssignAttributesFrom(*main, false, 1, 1);
            cell.SetBestWidth(w);
            cell.RowSpan = newRowSpan;
        }
        // In the main cell's row this is the main cell itself; in the rows below it is the cell
        // that the row step has just placed.
        TRVTableCellData& first = *line->Items(col);
        first.ColSpan = 1;
        first.SetBestWidth(w);
    };
    // Rows are divided first: each new cell takes the full column span, and then every row is
    // divided into columns on its own.
    if (unmergeRows) {
        for (int r = row + 1; r < row + rowSpan; ++r) {
            TRVTableRow* line = Items(r);
            line->PlaceCell(col, line->NewCell());
            TRVTableCellData& cell = *line->Items(col);
            // Divides the main cell's BestHeight by rowSpan, so it must run before that height is
            // reduced below. With 60 over 3 rows each cell gets 20; in the other order the new
            // cells would get 20 / 3 = 6.
            cell.AssignAttributesFrom(*main, true, 1, rowSpan);
            cell.ColSpan = colSpan;
        }
        main->RowSpan = 1;
        main->SetBestHeight(main->BestHeight() / rowSpan);
        if (unmergeCols && colSpan > 1)
            for (int r = row; r < row + rowSpan; ++r) splitColumns(r, 1);
    } else {
        // Only columns are divided here; the check at the top ensures colSpan is above 1. Each new
        // cell keeps the full row span.
        splitColumns(row, rowSpan);
    }
}

void TRVTableRows::UnmergeCells(int topRow, int leftCol, int colSpan, int rowSpan, bool unmergeRows, bool unmergeCols) {
    // Runs from the bottom right corner back, so the fresh cells, which appear to the right and
    // below, are not visited again. The 64-bit sum keeps a huge span from overflowing before it is
    // cut to the grid. Only cells whose own slot lies in the rectangle are unmerged.
    for (int r = std::min<int64_t>(static_cast<int64_t>(topRow) + rowSpan, Count()) - 1; r >= topRow && r >= 0; --r) {
        const TRVTableRow* line = Items(r);
        for (int c = std::min<int64_t>(static_cast<int64_t>(leftCol) + colSpan, line->Count()) - 1; c >= leftCol && c >= 0; --c)
            if (line->Items(c)) UnmergeCell(r, c, unmergeRows, unmergeCols);
    }
}

// --- splitting -------------------------------------------------------------------------------------------------

int TRVTableRows::SplitCellVertically(int row, int col, int colCount) {
    // Returns the number of columns added to the table. A merged cell is first taken apart into
    // its k single columns, keeping its row span; these are then either divided further or grouped
    // again.
    TRVTableCellData* cell = Items(row)->Items(col);
    if (!cell || colCount < 1) return 0;
    const int k = cell->ColSpan;
    if (k > 1) UnmergeCell(row, col, false, true);
    if (k < colCount) {
        // Shares colCount among the k columns, from the right so that insertions do not move the
        // columns still to come. Example: k 2 and colCount 5 give q = 5 / 2 = 2 for the right
        // column, then 3 / 1 = 3 for the left; 1 + 2 = 3 columns are inserted, which is colCount -
        // k.
        int m = colCount, j = k;
        for (int c = col + k - 1; c >= col; --c, --j) {
            const int q = m / j;
            if (q > 1) {
                InsertCols(c + 1, q - 1, c, true);
                // The other rows' cells that the insertion cut are merged again over the new columns.
                for (int r = Count() - 1; r >= 0;) {
                    int mr = 0, mc = 0;
                    TRVTableCellData* other = GetMainCell(r, c, mr, mc);
                    // The row being split keeps its new cells apart. Elsewhere the merge runs from
                    // the owner of column c to the end of the cell at the last new column: single
                    // cells at columns 1 to 3 give 3 + 1 - 1 = 3. A cell that already spans them
                    // all makes MergeCells return silently.
                    if (mr != row) {
                        int er = 0, ec = 0;
                        const TRVTableCellData* end = GetMainCell(mr, c + q - 1, er, ec);
                        MergeCells(mr, mc, ec + end->ColSpan - mc, other->RowSpan, true, true);
                    }
                    // Jumps above the whole cell just handled, so one spanning several rows is
                    // merged once.
                    r = mr - 1;
                }
            }
            m -= q;
        }
        return colCount - k;
    }
    // Enough columns exist, so they are grouped from the right and none is inserted. Example: k 5
    // and colCount 3 give groups of 5 / 3 = 1, 4 / 2 = 2 and 2 / 1 = 2. When k equals colCount
    // each group is one column and the merges do nothing.
    int j = k, m = colCount;
    for (int c = col + k - 1; c >= col && m > 0; --m) {
        const int q = j / m;
        const int start = c - q + 1;
        MergeCells(row, start, q, Items(row)->Items(start)->RowSpan, true, true);
        j -= q;
        c = start - 1;
    }
    return 0;
}

int TRVTableRows::SplitCellHorizontally(int row, int col, int rowCount) {
    // The counterpart of SplitCellVertically for rows; returns the number of rows added to the
    // table.
    TRVTableCellData* cell = Items(row)->Items(col);
    if (!cell || rowCount < 1) return 0;
    const int k = cell->RowSpan;
    if (k > 1) UnmergeCell(row, col, true, false);
    if (k < rowCount) {
        // Goes from the bottom up, so inserted rows do not shift those still to be divided. One
        // row split into 3 gives q 3, inserts 2 rows and returns 2.
        int m = rowCount, j = k;
        for (int r = row + k - 1; r >= row; --r, --j) {
            const int q = m / j;
            if (q > 1) {
                InsertRows(r + 1, q - 1, r, true);
                // The first row's slot count stands for every row's, so the grid must be
                // rectangular.
                for (int c = Items(0)->Count() - 1; c >= 0;) {
                    int mr = 0, mc = 0;
                    TRVTableCellData* other = GetMainCell(r, c, mr, mc);
                    if (mc != col) {
                        int er = 0, ec = 0;
                        const TRVTableCellData* end = GetMainCell(r + q - 1, mc, er, ec);
                        MergeCells(mr, mc, other->ColSpan, er + end->RowSpan - mr, true, true);
                    }
                    // Continues left of the whole cell, so a cell spanning several columns is
                    // handled once.
                    c = mc - 1;
                }
            }
            m -= q;
        }
        return rowCount - k;
    }
    // Groups existing rows from the bottom: k 4 and rowCount 3 give groups of 1, 1 and, at the
    // top, 2.
    int j = k, m = rowCount;
    for (int r = row + k - 1; r >= row && m > 0; --m) {
        const int q = j / m;
        const int start = r - q + 1;
        MergeCells(start, col, Items(start)->Items(col)->ColSpan, q, true, true);
        j -= q;
        r = start - 1;
    }
    return 0;
}

int TRVTableRows::SplitCellsVertically(int topRow, int leftCol, int colSpan, int rowSpan, int colCount) {
    // Columns run from the right, as insertions push later columns along. Within a column only the
    // first row normally inserts: with two single cells and colCount 3 it adds 2 columns, the
    // second cell is merged back to ColSpan 3, and its own split then just unmerges it and adds 0.
    int inserted = 0;
    for (int c = leftCol + colSpan - 1; c >= leftCol; --c)
        for (int r = topRow; r < topRow + rowSpan && r < Count(); ++r)
            if (c < Items(r)->Count() && Items(r)->Items(c)) inserted += SplitCellVertically(r, c, colCount);
    return inserted;
}

int TRVTableRows::SplitCellsHorizontally(int topRow, int leftCol, int colSpan, int rowSpan, int rowCount) {
    // Rows run from the bottom for the same reason, and neighbours in a row share the rows that
    // the first split inserted, so these are not counted twice.
    int inserted = 0;
    for (int r = topRow + rowSpan - 1; r >= topRow; --r)
        for (int c = leftCol; c < leftCol + colSpan && r < Count() && c < Items(r)->Count(); ++c)
            if (Items(r)->Items(c)) inserted += SplitCellHorizontally(r, c, rowCount);
    return inserted;
}

// --- table level -------------------------------------------------------------------------------------------------

bool TRVTableItemInfo::CanMergeCells(int topRow, int leftCol, int colSpan, int rowSpan, bool allowMergeRC) const {
    return FRows->CanMergeCells(topRow, leftCol, colSpan, rowSpan, allowMergeRC);
}

void TRVTableItemInfo::MergeCells(int topRow, int leftCol, int colSpan, int rowSpan, bool allowMergeRC) {
    // While the in-place editor edits a cell it holds that cell's content, so it has to go before
    // items move between cells.
    DestroyInplace(true);
    TRVTableUndoBracket bracket(*this);
    FRows->MergeCells(topRow, leftCol, colSpan, rowSpan, allowMergeRC, true);
    RestartLiveSpelling();
    Changed();
}

bool TRVTableItemInfo::CanMergeSelectedCells(bool allowMergeRC) {
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    // Merging insists on an existing selection of cells, whereas the unmerge and split commands
    // ask only for the bounds.
    if (!State.Contains(TRVTableState::rvtsSelExists) || !GetNormalizedSelectionBounds(false, top, left, colSpan, rowSpan))
        return false;
    return CanMergeCells(top, left, colSpan, rowSpan, allowMergeRC);
}

void TRVTableItemInfo::MergeSelectedCells(bool allowMergeRC) {
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    if (!State.Contains(TRVTableState::rvtsSelExists) || !GetNormalizedSelectionBounds(false, top, left, colSpan, rowSpan))
        return;
    MergeCells(top, left, colSpan, rowSpan, allowMergeRC);
}

void TRVTableItemInfo::UnmergeCells(int topRow, int leftCol, int colSpan, int rowSpan, bool unmergeRows,
                                    bool unmergeCols) {
    // Editing can be resumed afterwards, unlike after a merge, because unmerging leaves the main
    // cell in its slot. The undo bracket is closed before the editor comes back.
    SaveInplace();
    {
        TRVTableUndoBracket bracket(*this);
        FRows->UnmergeCells(topRow, leftCol, colSpan, rowSpan, unmergeRows, unmergeCols);
    }
    RestoreInplace();
    RestartLiveSpelling();
    Changed();
}

void TRVTableItemInfo::UnmergeSelectedCells(bool unmergeRows, bool unmergeCols) {
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    if (GetNormalizedSelectionBounds(true, top, left, colSpan, rowSpan))
        UnmergeCells(top, left, colSpan, rowSpan, unmergeRows, unmergeCols);
}

void TRVTableItemInfo::SplitSelectedCellsVertically(int colCount) {
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    if (!GetNormalizedSelectionBounds(true, top, left, colSpan, rowSpan)) return;
    DestroyInplace(true);
    int inserted = 0;
    {
        TRVTableUndoBracket bracket(*this);
        inserted = FRows->SplitCellsVertically(top, left, colSpan, rowSpan, colCount);
    }
    // Selects the split cells again; the last two arguments are extents beyond the first cell. Two
    // single columns split into 3 each insert 4, so the extent is 2 + 4 - 1 = 5, covering 6
    // columns.
    Select(top, left, rowSpan - 1, colSpan + inserted - 1);
    RestartLiveSpelling();
    Changed();
}

void TRVTableItemInfo::SplitSelectedCellsHorizontally(int rowCount) {
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    if (!GetNormalizedSelectionBounds(true, top, left, colSpan, rowSpan)) return;
    DestroyInplace(true);
    int inserted = 0;
    {
        TRVTableUndoBracket bracket(*this);
        inserted = FRows->SplitCellsHorizontally(top, left, colSpan, rowSpan, rowCount);
    }
    // Here the row extent grows instead: one row split into 3 inserts 2, giving 1 + 2 - 1 = 2
    // further rows.
    Select(top, left, rowSpan + inserted - 1, colSpan - 1);
    RestartLiveSpelling();
    Changed();
}

} // namespace brimlow
