// Table structure: inserting and deleting rows and columns, dropping rows and columns that no cell starts
// in, the cell selection, and clearing the contents of selected cells. Every operation keeps the grid
// invariants of RVTable.h; inside an editor's document each step is recorded before it is made.
#include <algorithm>
#include <limits>
#include <vector>

#include "richtext/model/RVEditorHost.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVTableRecording.h"

namespace brimlow {

namespace {

// This is a 64-bit constant so that sums such as the row count plus an insert count are compared
// in 64 bits and cannot wrap before the check.
constexpr int64_t kMaxInt = std::numeric_limits<int32_t>::max();

int ClampInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), kMaxInt)); }

// a * b / c in 64 bits, clamped to 32 bits (c below 1 counts as 1).
int MulDivClamped(int64_t a, int64_t b, int64_t c) { return ClampInt(a * b / std::max<int64_t>(c, 1)); }

// Both conditions are needed: a table can carry the inserted flag without an editor host, and such
// a table is treated as outside an editor.
bool InEditor(const TRVTableItemInfo& table) {
    return table.State.Contains(TRVTableState::rvtsInserted) && table.EditorHost();
}

} // namespace

// --- copying a cell into a new one ---------------------------------------------------------------------------

void TRVTableRows::CopyCellAttributes(TRVTableCellData& cell, int row, int col, const TRVTableCellData& source,
                                      bool includeSize, int divColSpan, int divRowSpan, bool restyle) {
    // The row and column must be the position of the given cell, because the attributes are
    // assigned through the table by position while the restyling below works on the cell itself.
    TRVTableItemInfo& table = *FTable;
    const int itemNo = table.RecordingItemNo();
    table.AssignCellAttributes(itemNo, row, col, source, includeSize, divColSpan, divRowSpan);
    if (restyle && InEditor(table)) {
        int styleNo = 0, paraNo = 0;
        source.GetFirstStyles(styleNo, paraNo);
        // The change is recorded with the styles of the item that is still in the cell, or zeros
        // when it has none. ResetToEmptyItem replaces that item, so recording after it would store
        // the new styles instead of the old ones.
        if (itemNo >= 0) {
            const TCustomRVItemInfo* first = cell.ItemCount() > 0 ? cell.GetItem(0) : nullptr;
            table.Recorder()->ChangeEmptyCellStyles(itemNo, row, col, first ? first->StyleNo : 0, first ? first->ParaNo : 0);
        }
        cell.ResetToEmptyItem(styleNo, paraNo);
    }
}

// --- inserting -----------------------------------------------------------------------------------------------------

void TRVTableRows::InsertRows(int index, int count, int copyIndex, bool divideHeights) {
    // An index equal to the row count is valid and appends. A copyIndex of -1 means there is no
    // source row, and the new cells stay as they were created.
    if (index < 0 || index > Count() || copyIndex < -1 || copyIndex >= Count() || count < 1 ||
        static_cast<int64_t>(Count()) + count > kMaxInt)
        RaiseRVError(errRVTableIndex);
    TRVTableItemInfo& table = *FTable;
    TRVTableRowRecording rec(table);
    // The width is taken from row 0, which relies on every row having the same number of slots. An
    // empty table gives 0, so rows inserted into it have no slots.
    const int cols = Count() > 0 ? Items(0)->Count() : 0;
    // Holds one flag per column: set when the slots of the new rows there belong to a cell that
    // starts above them and must therefore end up null.
    std::vector<char> spanned(static_cast<size_t>(cols), 0);
    // Cells that start above index and reach it grow over the new rows.
    if (index < Count())
        for (int c = cols - 1; c >= 0;) {
            int mr = 0, mc = 0;
            TRVTableCellData* cell = GetMainCell(index, c, mr, mc);
            if (mr < index) {
                for (int k = mc; k < mc + cell->ColSpan && k < cols; ++k) spanned[static_cast<size_t>(k)] = 1;
                // With 2 rows inserted at index 2, a cell at row 1 with RowSpan 3 gets RowSpan 5
                // and covers rows 1 to 5. A cell that starts exactly at index is not grown; it
                // moves down with its row.
                table.SetCellSpan(rec.ItemNo, mr, mc, false, ClampInt(static_cast<int64_t>(cell->RowSpan) + count));
            }
            // Jumping to the column left of the main cell visits each merged cell once. Stepping
            // by single columns would grow the same cell again for each further column it covers.
            c = mc - 1;
        }
    // The caller's copyIndex uses the numbering from before the insertion. Inserting 2 rows at 3
    // while copying row 3 moves the source to row 5, which is where it is read below.
    if (copyIndex >= index) copyIndex += count;
    if (rec) rec->InsertTableRows(rec.ItemNo, index, count);
    for (int i = 0; i < count; ++i) Insert(index + i, cols);
    for (int c = 0; c < cols;) {
        if (spanned[static_cast<size_t>(c)]) {
            // Insert filled these slots with cells too, so they are emptied here to keep one owner
            // per slot. The record describes the whole block, count rows by one column, before it
            // is changed.
            if (rec) rec->FreeEmptyCell(rec.ItemNo, index, c, count, 1);
            for (int i = 0; i < count; ++i) Items(index + i)->PlaceCell(c, nullptr);
            ++c;
            continue;
        }
        // The source is null when there is no copy row, or when the slot in the copy row is
        // covered by a cell that starts elsewhere. The new cells in that column then stay plain,
        // one by one.
        TRVTableCellData* source = copyIndex != -1 ? Items(copyIndex)->Items(c) : nullptr;
        if (!source) {
            ++c;
            continue;
        }
        // The source keeps RowSpan out of RowSpan + count parts of its height: a best height of 60
        // with RowSpan 1 and 2 new rows becomes 20. This runs before the copying below, so the new
        // cells start from the reduced value.
        if (divideHeights)
            table.SetCellBestSize(rec.ItemNo, copyIndex, c, true,
                                  MulDivClamped(source->BestHeight(), source->RowSpan,
                                                static_cast<int64_t>(source->RowSpan) + count));
        // The new cells cover the source's columns as far as no cell from above covers them.
        int span = 1;
        while (span < source->ColSpan && c + span < cols && !spanned[static_cast<size_t>(c + span)]) ++span;
        for (int i = 0; i < count; ++i) {
            const int row = index + i;
            TRVTableCellData& cell = *Items(row)->Items(c);
            // The row divisor is the source's RowSpan because each new cell is one row tall; the
            // column divisor is 1 because the new cell takes over the source's width.
            CopyCellAttributes(cell, row, c, *source, true, 1, source->RowSpan, true);
            if (span > 1) {
                // The merge is recorded while the slots to the right still hold their empty cells.
                // Setting them to null afterwards leaves the new cell as their sole cover.
                if (rec) rec->SpreadOverEmptyCells(rec.ItemNo, row, c, span);
                cell.ColSpan = span;
                for (int k = c + 1; k < c + span; ++k) Items(row)->PlaceCell(k, nullptr);
            }
        }
        // Moves past the slots that were just merged; they are null in the new rows and must not
        // be handled as starting points.
        c += span;
    }
}

// The column counterpart of InsertRows. Slots are stored per row, so the work goes row by row, and
// each pass must leave a row exactly count slots wider or the rows would differ in length. A
// source with RowSpan 3 yields new cells merged over the same 3 rows, unless a cell from the left
// interrupts them.
void TRVTableRows::InsertCols(int index, int count, int copyIndex, bool divideWidths) {
    const int cols = Count() > 0 ? Items(0)->Count() : 0;
    if (index < 0 || index > cols || copyIndex < -1 || copyIndex >= cols || count < 1 ||
        static_cast<int64_t>(cols) + count > kMaxInt)
        RaiseRVError(errRVTableIndex);
    TRVTableItemInfo& table = *FTable;
    TRVTableRowRecording rec(table);
    // Holds one flag per row: set when a cell from the left reaches across index there, so that
    // the row gets null slots instead of new cells.
    std::vector<char> spanned(static_cast<size_t>(Count()), 0);
    // Cells that start left of index and reach it grow over the new columns.
    if (index < cols)
        for (int r = Count() - 1; r >= 0;) {
            int mr = 0, mc = 0;
            TRVTableCellData* cell = GetMainCell(r, index, mr, mc);
            if (mc < index) {
                for (int k = mr; k < mr + cell->RowSpan && k < Count(); ++k) spanned[static_cast<size_t>(k)] = 1;
                table.SetCellSpan(rec.ItemNo, mr, mc, true, ClampInt(static_cast<int64_t>(cell->ColSpan) + count));
            }
            // Continues above the main cell, so a cell that covers several rows is widened once.
            r = mr - 1;
        }
    // Adds the null slots of a row whose new columns are covered by another cell, recorded as one
    // block of 1 row by count columns.
    auto insertCovered = [&](int r) {
        if (rec) rec->InsertEmptyCell(rec.ItemNo, r, index, 1, count);
        for (int i = 0; i < count; ++i) Items(r)->InsertEntry(index, nullptr);
    };
    for (int r = 0; r < Count();) {
        if (spanned[static_cast<size_t>(r)]) {
            insertCovered(r);
            ++r;
            continue;
        }
        TRVTableCellData* source = copyIndex != -1 ? Items(r)->Items(copyIndex) : nullptr;
        if (source && divideWidths)
            table.SetCellBestSize(rec.ItemNo, r, copyIndex, false,
                                  MulDivClamped(source->BestWidth(), source->ColSpan,
                                                static_cast<int64_t>(source->ColSpan) + count));
        // The new cells cover the source's rows as far as no cell from the left covers them.
        int span = 1;
        if (source)
            while (span < source->RowSpan && r + span < Count() && !spanned[static_cast<size_t>(r + span)]) ++span;
        // Every new cell goes in at the same index and pushes the earlier ones to the right. As
        // they all copy the same source, their order makes no difference.
        for (int i = 0; i < count; ++i) {
            if (rec) rec->InsertTableCell(rec.ItemNo, r, index);
            TRVTableCellData& cell = *Items(r)->InsertCell(index);
            if (!source) continue;
            CopyCellAttributes(cell, r, index, *source, true, source->ColSpan, 1, true);
            // The RowSpan is set while the rows below have not yet received their slots; the
            // insertCovered calls after this loop add them. Between the two steps the grid is
            // inconsistent.
            table.SetCellSpan(rec.ItemNo, r, index, false, span);
        }
        for (int k = r + 1; k < r + span; ++k) insertCovered(k);
        r += span;
    }
}

// --- deleting --------------------------------------------------------------------------------------------------

int TRVTableRows::CheckedCount(int index, int count, int limit) const {
    // Too large a count is refused at index 0 but clipped elsewhere. With a limit of 5, index 3
    // and count 10 give 2, while index 0 and count 6 raise the error. A limit of 0 is refused for
    // any index, so the delete methods go on with at least one row or column.
    if (index < 0 || index >= limit || count < 1 || (index == 0 && count > limit)) RaiseRVError(errRVTableIndex);
    return static_cast<int>(std::min<int64_t>(count, static_cast<int64_t>(limit) - index));
}

// Splits cells that start inside the range and extend past it, so that the part outside the range
// survives as a cell of its own. Deleting rows 2 and 3 gives edge 4; a cell at row 3 with RowSpan
// 3 keeps span 1, and a new cell with RowSpan 2 is placed at row 4. Without this, the slots after
// the range would lose the cell that covers them.
void TRVTableRows::CutMergedCells(TCutMode mode, int index, int count, bool decrease) {
    TRVTableItemInfo& table = *FTable;
    const int itemNo = table.RecordingItemNo();
    const bool rows = mode == TCutMode::Rows;
    const int edge = index + count; // the first row (column) after the range
    // Reading row 0 relies on CheckedCount having refused an empty table before this is called.
    const int across = rows ? Items(0)->Count() : Count();
    for (int k = across - 1; k >= 0;) {
        // Looking at the last row or column of the range is enough, because a cell that starts
        // inside the range and crosses its edge must cover that line.
        int mr = 0, mc = 0;
        TRVTableCellData* cell = rows ? GetMainCell(edge - 1, k, mr, mc) : GetMainCell(k, edge - 1, mr, mc);
        const int start = rows ? mr : mc;
        const int span = rows ? cell->RowSpan : cell->ColSpan;
        if (start >= index && static_cast<int64_t>(start) + span > edge) {
            // The old size is read first, because it goes into the undo record and both parts are
            // computed from it after the cell itself may have been reduced.
            const int oldBest = rows ? cell->BestHeight() : cell->BestWidth();
            if (itemNo >= 0) table.Recorder()->CellSplit(itemNo, rows, mr, mc, edge, decrease, oldBest);
            const int newSpan = start + span - edge;
            const int nr = rows ? edge : mr, nc = rows ? mc : edge;
            TRVTableRow* row = Items(nr);
            row->PlaceCell(nc, row->NewCell());
            TRVTableCellData& lower = *row->Items(nc);
            lower.AssignAttributesFrom(*cell, true, 1, 1);
            if (rows) {
                lower.ColSpan = cell->ColSpan;
                lower.RowSpan = newSpan;
                // The new part gets its share of the old size: 90 over 3 rows with 2 left below
                // gives 60. With decrease set the upper part drops to 30, otherwise it keeps 90.
                lower.SetBestHeight(MulDivClamped(oldBest, newSpan, span));
                if (decrease) cell->SetBestHeight(MulDivClamped(span - newSpan, oldBest, span));
                cell->RowSpan = span - newSpan;
            } else {
                lower.RowSpan = cell->RowSpan;
                lower.ColSpan = newSpan;
                lower.SetBestWidth(MulDivClamped(oldBest, newSpan, span));
                if (decrease) cell->SetBestWidth(MulDivClamped(span - newSpan, oldBest, span));
                cell->ColSpan = span - newSpan;
            }
        }
        k = (rows ? mc : mr) - 1;
    }
}

// Handles the cells CutMergedCells leaves alone: those that start before the range and reach into
// it. They stay in the grid and lose as much span as the range takes from them.
void TRVTableRows::ShortenSpans(TCutMode mode, int index, int count, bool decrease) {
    TRVTableItemInfo& table = *FTable;
    const int itemNo = table.RecordingItemNo();
    const bool rows = mode == TCutMode::Rows;
    const int across = rows ? Items(0)->Count() : Count();
    for (int k = across - 1; k >= 0;) {
        int mr = 0, mc = 0;
        TRVTableCellData* cell = rows ? GetMainCell(index, k, mr, mc) : GetMainCell(k, index, mr, mc);
        const int start = rows ? mr : mc;
        if (start < index) {
            const int span = rows ? cell->RowSpan : cell->ColSpan;
            // For a range of rows 3 and 4, a cell at row 1 with RowSpan 5 reaches past the range
            // and loses both rows, giving 3. One with RowSpan 3 ends inside the range and is cut
            // back to index - start, which is 2.
            const int newSpan = static_cast<int64_t>(start) + span > static_cast<int64_t>(index) + count
                                    ? span - count
                                    : index - start;
            if (decrease) {
                const int best = rows ? cell->BestHeight() : cell->BestWidth();
                table.SetCellBestSize(itemNo, mr, mc, rows, MulDivClamped(best, newSpan, span));
            }
            // The two setters read their flag in opposite ways: true means height for
            // SetCellBestSize but column span for SetCellSpan, hence rows there and !rows here.
            table.SetCellSpan(itemNo, mr, mc, !rows, newSpan);
        }
        k = (rows ? mc : mr) - 1;
    }
}

void TRVTableRows::DeleteRows(int index, int count, bool decreaseHeight) {
    count = CheckedCount(index, count, Count());
    TRVTableItemInfo& table = *FTable;
    TRVTableRowRecording rec(table);
    // Both passes must run before any row is removed. They look up main cells by the old row
    // numbers, and a cell inside the range is needed as the source for the part split off from it.
    CutMergedCells(TCutMode::Rows, index, count, decreaseHeight);
    ShortenSpans(TCutMode::Rows, index, count, decreaseHeight);
    if (rec) {
        std::vector<TRVTableRow*> gone;
        for (int i = 0; i < count; ++i) gone.push_back(Items(index + i));
        // The record is made from plain pointers while the rows are still in the table. The loop
        // below then hands over ownership, row by row, to the same record.
        TRVUndoInfo& record = rec->DeleteRows(rec.ItemNo, index, count, gone);
        for (int i = 0; i < count; ++i) {
            // The index stays the same on each pass because the following rows move up after every
            // removal.
            std::unique_ptr<TRVTableRow> row = DeleteAsPointer(index);
            for (int c = 0; c < row->Count(); ++c)
                if (TRVTableCellData* cell = row->Items(c)) {
                    table.ForgetChosenCell(cell);
                    cell->MovingToUndoList(&record);
                }
            record.Keep(std::move(row));
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<TRVTableRow> row = DeleteAsPointer(index);
        // ForgetChosenCell accepts null, so covered slots need no test here. The row and its cells
        // are destroyed at the end of each pass.
        for (int c = 0; c < row->Count(); ++c) table.ForgetChosenCell(row->Items(c));
    }
}

void TRVTableRows::DeleteCols(int index, int count, bool decreaseWidth) {
    count = CheckedCount(index, count, Count() > 0 ? Items(0)->Count() : 0);
    TRVTableItemInfo& table = *FTable;
    TRVTableRowRecording rec(table);
    CutMergedCells(TCutMode::Cols, index, count, decreaseWidth);
    ShortenSpans(TCutMode::Cols, index, count, decreaseWidth);
    TRVUndoInfo* record = nullptr;
    if (rec) {
        std::vector<TRVTableCellData*> gone;
        for (int r = 0; r < Count(); ++r)
            for (int c = index + count - 1; c >= index; --c) gone.push_back(Items(r)->Items(c));
        record = &rec->DeleteCols(rec.ItemNo, index, count, gone);
    }
    for (int r = 0; r < Count(); ++r) {
        TRVTableRow* row = Items(r);
        // Going from right to left keeps the remaining column indexes valid while entries are
        // removed.
        for (int c = index + count - 1; c >= index; --c) {
            std::unique_ptr<TRVTableCellData> cell = row->DeleteAsPointer(c);
            if (!cell) continue;
            table.ForgetChosenCell(cell.get());
            // Without a record the unique_ptr destroys the cell at the end of the pass, which is
            // why ForgetChosenCell must come first.
            if (record) {
                cell->MovingToUndoList(record);
                record->Keep(std::move(cell));
            }
        }
    }
}

// --- table level -------------------------------------------------------------------------------------------------

void TRVTableItemInfo::InsertRows(int index, int count, int copyIndex, bool select) {
    // The arguments are checked before DestroyInplace, so a refused call leaves cell editing as it
    // was.
    if (index < 0 || index > RowCount() || copyIndex < -1 || copyIndex >= RowCount() || count < 1)
        RaiseRVError(errRVTableIndex);
    DestroyInplace(true);
    TRVTableUndoBracket bracket(*this);
    FRows->InsertRows(index, count, copyIndex, false);
    // Selecting comes after the insertion because the range refers to the new rows, and Select
    // checks it against the current row count.
    if (select) SelectRows(index, count);
    RestartLiveSpelling();
    Changed();
}

void TRVTableItemInfo::InsertCols(int index, int count, int copyIndex, bool select) {
    if (index < 0 || index > ColCount() || copyIndex < -1 || copyIndex >= ColCount() || count < 1)
        RaiseRVError(errRVTableIndex);
    DestroyInplace(true);
    TRVTableUndoBracket bracket(*this);
    FRows->InsertCols(index, count, copyIndex, false);
    if (select) SelectCols(index, count);
    RestartLiveSpelling();
    Changed();
}

namespace {

// The normalised selection including the edited cell; beeps when there is none.
bool SelectionOrBeep(TRVTableItemInfo& table, int& top, int& left, int& colSpan, int& rowSpan) {
    // Passing true lets the cell being edited stand in when there is no cell selection, so the
    // commands below also work with just a caret in a cell.
    if (table.GetNormalizedSelectionBounds(true, top, left, colSpan, rowSpan)) return true;
    if (TCustomRVData* data = table.Rows().FMainRVData) data->Beep();
    return false;
}

} // namespace

void TRVTableItemInfo::InsertRowsAbove(int count) {
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    // The new rows copy the first selected row. That row moves down during the insertion, and
    // TRVTableRows::InsertRows adjusts the copy index for it.
    if (SelectionOrBeep(*this, top, left, colSpan, rowSpan)) InsertRows(top, count, top, true);
}

void TRVTableItemInfo::InsertRowsBelow(int count) {
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    // With rows 2 and 3 selected, the new rows go in at 4 and copy row 3.
    if (SelectionOrBeep(*this, top, left, colSpan, rowSpan)) InsertRows(top + rowSpan, count, top + rowSpan - 1, true);
}

void TRVTableItemInfo::InsertColsLeft(int count) {
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    if (SelectionOrBeep(*this, top, left, colSpan, rowSpan)) InsertCols(left, count, left, true);
}

void TRVTableItemInfo::InsertColsRight(int count) {
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    // With left 1 and colSpan 2, the new columns go in at 3 and copy column 2.
    if (SelectionOrBeep(*this, top, left, colSpan, rowSpan)) InsertCols(left + colSpan, count, left + colSpan - 1, true);
}

void TRVTableItemInfo::DeleteRows(int index, int count, bool decreaseHeight) {
    if (FRows->Empty()) return;
    if (index < 0 || index >= RowCount() || count < 1 || (index == 0 && count > RowCount()))
        RaiseRVError(errRVTableIndex);
    int editedRow = -1, editedCol = -1;
    GetEditedCell(editedRow, editedCol);
    // An edited row below the range moves up: row 7 becomes 4 when 3 rows are deleted at 2. An
    // edited row inside the range keeps its number, so editing later resumes in the row that took
    // its place. GetEditedCell must be called before DestroyInplace ends the editing.
    if (editedRow >= index + static_cast<int64_t>(count)) editedRow -= count;
    DestroyInplace(false);
    // The selection is dropped while its row numbers still match the grid.
    Deselect();
    {
        // The inner block closes the undo bracket before editing starts again in a cell.
        TRVTableUndoBracket bracket(*this);
        FRows->DeleteRows(index, count, decreaseHeight);
    }
    if (RowCount() > 0 && FOptions.Contains(TRVTableOption::rvtoEditing) && State.Contains(TRVTableState::rvtsEditMode)) {
        // The row is limited to the last one left, for the case where the end of the table was
        // deleted. Without an edited cell, editing starts at index, in column 0.
        int r = std::min(editedRow >= 0 ? editedRow : index, RowCount() - 1);
        int c = editedRow >= 0 ? editedCol : 0;
        int mr = 0, mc = 0;
        // The slot may now be covered by a merged cell, so the main cell is the one opened for
        // editing.
        FRows->GetMainCell(r, c, mr, mc);
        EditCell(mr, mc);
    }
    RestartLiveSpelling();
    Changed();
}

void TRVTableItemInfo::DeleteCols(int index, int count, bool decreaseWidth) {
    if (FRows->Empty()) return;
    if (index < 0 || index >= ColCount() || count < 1 || (index == 0 && count > ColCount()))
        RaiseRVError(errRVTableIndex);
    int editedRow = -1, editedCol = -1;
    GetEditedCell(editedRow, editedCol);
    if (editedCol >= index + static_cast<int64_t>(count)) editedCol -= count;
    DestroyInplace(false);
    Deselect();
    {
        TRVTableUndoBracket bracket(*this);
        FRows->DeleteCols(index, count, decreaseWidth);
    }
    // The column count is tested as well because deleting every column leaves rows without slots,
    // and there is then no cell to edit.
    if (RowCount() > 0 && ColCount() > 0 && FOptions.Contains(TRVTableOption::rvtoEditing) &&
        State.Contains(TRVTableState::rvtsEditMode)) {
        int c = std::min(editedCol >= 0 ? editedCol : index, ColCount() - 1);
        int r = editedCol >= 0 ? editedRow : 0;
        int mr = 0, mc = 0;
        FRows->GetMainCell(r, c, mr, mc);
        EditCell(mr, mc);
    }
    RestartLiveSpelling();
    Changed();
}

void TRVTableItemInfo::DeleteSelectedRows() {
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    // Merged cells that lose rows here also give up a matching part of their best height, whereas
    // DeleteEmptyRows leaves sizes alone.
    if (SelectionOrBeep(*this, top, left, colSpan, rowSpan)) DeleteRows(top, rowSpan, true);
}

void TRVTableItemInfo::DeleteSelectedCols() {
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    if (SelectionOrBeep(*this, top, left, colSpan, rowSpan)) DeleteCols(left, colSpan, true);
}

void TRVTableItemInfo::DeleteEmptyRows() {
    // Going from the bottom up keeps the numbers of the rows still to be checked valid after a
    // deletion.
    for (int r = RowCount() - 1; r >= 0; --r) {
        const TRVTableRow* row = FRows->Items(r);
        bool empty = true;
        for (int c = 0; c < row->Count() && empty; ++c) empty = row->Items(c) == nullptr;
        // A row with no cell starting in it is covered entirely from above, so deleting it just
        // shortens the spans of those cells. Each such row goes through DeleteRows and gets an
        // undo bracket of its own.
        if (empty && row->Count() > 0) DeleteRows(r, 1, false);
    }
}

void TRVTableItemInfo::DeleteEmptyCols() {
    if (FRows->Empty()) return;
    for (int c = ColCount() - 1; c >= 0; --c) {
        bool empty = true;
        for (int r = 0; r < RowCount() && empty; ++r) empty = GetCells(r, c) == nullptr;
        if (empty) DeleteCols(c, 1, false);
    }
}

// --- the cell selection ----------------------------------------------------------------------------------------

void TRVTableItemInfo::ForgetChosenCell(const TRVTableCellData* cell) {
    // Called for cells about to leave the grid, so that the document does not go on pointing to a
    // cell that is destroyed or held by an undo record.
    if (!cell) return;
    if (auto* data = dynamic_cast<TCustomRVFormattedData*>(FRows->FMainRVData); data && data->GetChosenRVData() == cell)
        data->SilentReplaceChosenRVData(nullptr);
}

void TRVTableItemInfo::UpdateCellSelection() {
    const bool selExists = State.Contains(TRVTableState::rvtsSelExists);
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    // This call can itself drop an invalid selection, which is why its result decides below and
    // not the flag read before it.
    const bool normalized = selExists && GetNormalizedSelectionBounds(false, top, left, colSpan, rowSpan);
    for (int r = 0; r < RowCount(); ++r) {
        const TRVTableRow* row = FRows->Items(r);
        for (int c = 0; c < row->Count(); ++c) {
            TRVTableCellData* cell = row->Items(c);
            if (!cell) continue;
            // A cell is selected as soon as its area overlaps the selection in both directions.
            // With selected columns 2 and 3, a cell at column 1 with ColSpan 2 counts, since 1 + 2
            // > 2 and 2 + 2 > 1.
            const bool selected = normalized && c + static_cast<int64_t>(cell->ColSpan) > left &&
                                  static_cast<int64_t>(left) + colSpan > c &&
                                  r + static_cast<int64_t>(cell->RowSpan) > top && static_cast<int64_t>(top) + rowSpan > r;
            if (selected) {
                cell->State.Include(TRVState::rvstCompletelySelected);
            } else if (r != FSelStartRow || c != FSelStartCol) {
                // The cell at the start position is passed over, so that its own inner selection
                // stays. Deselect sets the start to -1 first, and then no cell is passed over.
                cell->State.Exclude(TRVState::rvstCompletelySelected);
                cell->Deselect(nullptr, false);
            }
        }
    }
}

void TRVTableItemInfo::Select(int startRow, int startCol, int rowOffs, int colOffs) {
    auto* data = dynamic_cast<TCustomRVFormattedData*>(FRows->FMainRVData);
    if (!State.Contains(TRVTableState::rvtsInserted) || !data ||
        !data->GetOptions().Contains(TRVOption::rvoAllowSelection))
        return;
    // The offsets are signed and inclusive: starting at row 4 with a row offset of -2 spans rows 2
    // to 4. The sums are made in 64 bits so that large offsets fail the range check instead of
    // wrapping.
    const int64_t farRow = static_cast<int64_t>(startRow) + rowOffs, farCol = static_cast<int64_t>(startCol) + colOffs;
    if (startRow < 0 || startRow >= RowCount() || startCol < 0 || startCol >= ColCount() || farRow < 0 ||
        farRow >= RowCount() || farCol < 0 || farCol >= ColCount())
        RaiseRVError(errRVTableIndex);
    DestroyInplace(true);
    data->SetPartialSelectedItem(this);
    // The flag and all four fields must be set before UpdateCellSelection, which reads them to
    // mark the cells.
    State.Include(TRVTableState::rvtsSelExists);
    FSelStartRow = startRow;
    FSelStartCol = startCol;
    FSelRowOffs = rowOffs;
    FSelColOffs = colOffs;
    UpdateCellSelection();
    data->Invalidate();
    data->DoSelect();
}

// Offsets count from the first row, so 2 rows from row 3 give an offset of 1.
void TRVTableItemInfo::SelectRows(int startRow, int count) { Select(startRow, 0, count - 1, ColCount() - 1); }

void TRVTableItemInfo::SelectCols(int startCol, int count) { Select(0, startCol, RowCount() - 1, count - 1); }

void TRVTableItemInfo::Deselect() {
    DestroyInplace(true);
    State.Exclude(TRVTableState::rvtsSelExists);
    FSelStartRow = -1;
    FSelStartCol = -1;
    FSelRowOffs = 0;
    FSelColOffs = 0;
    FMakingSelection = false;
    UpdateCellSelection();
    auto* data = dynamic_cast<TCustomRVFormattedData*>(FRows->FMainRVData);
    if (data && data->GetChosenItem() == this) data->UnassignChosenRVData(data->GetChosenRVData());
    ChosenCellRow = -1;
    ChosenCellCol = -1;
    if (data) {
        data->Invalidate();
        data->DoSelect();
    }
}

// Returns the raw anchor and offsets, which may be negative and may point into covered slots. The
// outputs are filled even when the result is false.
bool TRVTableItemInfo::GetSelectionBounds(int& startRow, int& startCol, int& rowOffs, int& colOffs) const {
    startRow = FSelStartRow;
    startCol = FSelStartCol;
    rowOffs = FSelRowOffs;
    colOffs = FSelColOffs;
    return State.Contains(TRVTableState::rvtsSelExists);
}

namespace {

bool InGrid(const TRVTableItemInfo& t, int64_t r, int64_t c) {
    return r >= 0 && r < t.RowCount() && c >= 0 && c < t.ColCount();
}

} // namespace

// Gives the selection as a top-left cell and positive spans. It is not a pure query: a selection
// whose corners no longer lie in the grid is discarded on the way, so the state may differ after
// the call.
bool TRVTableItemInfo::GetNormalizedSelectionBounds(bool includeEditedCell, int& topRow, int& leftCol, int& colSpan,
                                                    int& rowSpan) {
    const int64_t farRow = static_cast<int64_t>(FSelStartRow) + FSelRowOffs;
    const int64_t farCol = static_cast<int64_t>(FSelStartCol) + FSelColOffs;
    if (State.Contains(TRVTableState::rvtsSelExists) &&
        (!InGrid(*this, FSelStartRow, FSelStartCol) || !InGrid(*this, farRow, farCol))) {
        // A selection without a valid anchor (or corner) is dropped.
        State.Exclude(TRVTableState::rvtsSelExists);
        if (auto* data = dynamic_cast<TCustomRVFormattedData*>(FRows->FMainRVData)) {
            data->ReleaseMouseCapture(this);
            data->SilentReplaceChosenRVData(nullptr);
        }
        FMakingSelection = false;
    }
    if (State.Contains(TRVTableState::rvtsSelExists)) {
        int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        const TRVTableCellData* a = FRows->GetMainCell(FSelStartRow, FSelStartCol, r1, c1);
        // Narrowing to int is valid here because the far corner was found to lie inside the grid
        // above.
        const TRVTableCellData* b = FRows->GetMainCell(static_cast<int>(farRow), static_cast<int>(farCol), r2, c2);
        topRow = std::min(r1, r2);
        leftCol = std::min(c1, c2);
        // Both corners count with their full merged size. An anchor at row 1, column 1 with
        // ColSpan 2 and a far corner at row 3, column 0 give top 1, left 0, and 3 rows by 3
        // columns.
        const int64_t bottom = std::max<int64_t>(static_cast<int64_t>(r1) + a->RowSpan, static_cast<int64_t>(r2) + b->RowSpan) - 1;
        const int64_t right = std::max<int64_t>(static_cast<int64_t>(c1) + a->ColSpan, static_cast<int64_t>(c2) + b->ColSpan) - 1;
        colSpan = static_cast<int>(right - leftCol + 1);
        rowSpan = static_cast<int>(bottom - topRow + 1);
        return true;
    }
    int row = -1, col = -1;
    // The edited cell is considered only when no selection is left, including one that was just
    // dropped.
    if (includeEditedCell && GetEditedCell(row, col) && row >= 0) {
        const TRVTableCellData* cell = GetCells(row, col);
        topRow = row;
        leftCol = col;
        colSpan = cell->ColSpan;
        rowSpan = cell->RowSpan;
        return true;
    }
    return false;
}

bool TRVTableItemInfo::GetNormalizedSelectionBoundsForSaving(int& topRow, int& leftCol, int& colSpan, int& rowSpan) {
    int t = 0, l = 0, cs = 0, rs = 0;
    // This also ensures that both raw corners lie in the grid, which the sums and lookups below
    // depend on.
    if (!GetNormalizedSelectionBounds(false, t, l, cs, rs)) return false;
    const int r1 = std::min(FSelStartRow, FSelStartRow + FSelRowOffs), r2 = std::max(FSelStartRow, FSelStartRow + FSelRowOffs);
    const int c1 = std::min(FSelStartCol, FSelStartCol + FSelColOffs), c2 = std::max(FSelStartCol, FSelStartCol + FSelColOffs);
    // Starts as an inverted, empty box, so the first call of widen sets all four sides.
    int64_t top = RowCount(), left = ColCount(), bottom = -1, right = -1;
    auto widen = [&](int r, int c) {
        int mr = 0, mc = 0;
        const TRVTableCellData* cell = FRows->GetMainCell(r, c, mr, mc);
        top = std::min<int64_t>(top, mr);
        left = std::min<int64_t>(left, mc);
        bottom = std::max<int64_t>(bottom, static_cast<int64_t>(mr) + cell->RowSpan - 1);
        right = std::max<int64_t>(right, static_cast<int64_t>(mc) + cell->ColSpan - 1);
    };
    // Walking the border of the raw rectangle suffices, since a cell sticking out of it must cover
    // a border slot. If row 1 is selected over columns 0 to 2 and column 1 is covered by a cell
    // from row 0, top becomes 0, although the two corners alone would give 1.
    for (int c = c1; c <= c2; ++c) {
        widen(r1, c);
        widen(r2, c);
    }
    for (int r = r1; r <= r2; ++r) {
        widen(r, c1);
        widen(r, c2);
    }
    topRow = static_cast<int>(top);
    leftCol = static_cast<int>(left);
    colSpan = static_cast<int>(right - left + 1);
    rowSpan = static_cast<int>(bottom - top + 1);
    return true;
}

bool TRVTableItemInfo::IsCellSelected(int row, int col) {
    if (!State.Contains(TRVTableState::rvtsSelExists)) return false;
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    if (!GetNormalizedSelectionBounds(false, top, left, colSpan, rowSpan)) return false;
    int mr = 0, mc = 0;
    // Using the main cell gives the same answer for every slot of a merged cell.
    const TRVTableCellData* cell = FRows->GetMainCell(row, col, mr, mc);
    return mc + static_cast<int64_t>(cell->ColSpan) > left && static_cast<int64_t>(left) + colSpan > mc &&
           mr + static_cast<int64_t>(cell->RowSpan) > top && static_cast<int64_t>(top) + rowSpan > mr;
}

// --- rows filled by the control -------------------------------------------------------------------------------------

void TRVTableItemInfo::DoAfterFillingRows(int row, int count) {
    if (row < 0 || row >= RowCount() || count <= 0) return;
    // A count that runs past the end is cut to the rows that exist.
    count = static_cast<int>(std::min<int64_t>(count, RowCount() - row));
    const int itemNo = RecordingItemNo();
    if (itemNo < 0) return;
    // The two lists run in parallel: entry i of both names one cell. Covered slots are left out.
    std::vector<int> rows, cols;
    for (int r = row; r < row + count; ++r)
        for (int c = 0; c < ColCount(); ++c)
            if (GetCells(r, c)) {
                rows.push_back(r);
                cols.push_back(c);
            }
    if (!rows.empty()) Recorder()->CellsFilled(itemNo, rows, cols);
}

// --- clearing selected cells ---------------------------------------------------------------------------------------

bool TRVTableItemInfo::CanDeletePartiallySelected() {
    if (!FOptions.Contains(TRVTableOption::rvtoEditing)) return false;
    // Without an editor or a selection there is no cell that could refuse, so the answer is true.
    if (!InEditor(*this) || !State.Contains(TRVTableState::rvtsSelExists)) return true;
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < ColCount(); ++c)
            if (const TRVTableCellData* cell = GetCells(r, c); cell && IsCellSelected(r, c) && !cell->CanDeleteContent())
                return false;
    return true;
}

void TRVTableItemInfo::DeletePartiallySelected() {
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    if (!GetNormalizedSelectionBounds(false, top, left, colSpan, rowSpan)) return;
    IRVEditorHost* host = InEditor(*this) ? EditorHost() : nullptr;
    if (!host || !host->CanChange()) return;
    // The three lists run in parallel. They are collected before anything changes, because one
    // undo record describes all cells and must exist before the first is cleared.
    std::vector<int> rows, cols;
    std::vector<TRVTableCellData*> cells;
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < ColCount(); ++c)
            if (TRVTableCellData* cell = GetCells(r, c); cell && IsCellSelected(r, c) && host->CanModifyCell(*this, r, c)) {
                rows.push_back(r);
                cols.push_back(c);
                cells.push_back(cell);
            }
    // Nothing to clear means no modify notifications and no empty undo step.
    if (cells.empty()) return;
    TCustomRVData& data = *FRows->FMainRVData;
    const int tableNo = GetMyItemNo();
    host->BeginItemModify(data, tableNo);
    {
        TRVTableUndoBracket bracket(*this);
        const int itemNo = RecordingItemNo();
        TRVUndoInfo* record = itemNo >= 0 ? &Recorder()->CellsClear(itemNo, rows, cols, cells) : nullptr;
        for (size_t i = 0; i < cells.size(); ++i) {
            TRVTableCellData* cell = cells[i];
            int styleNo = 0, paraNo = 0;
            cell->GetFirstStyles(styleNo, paraNo);
            // When recording, the old cell object goes into the undo record with its contents, and
            // a fresh cell takes its slot. Otherwise the cell is emptied in place.
            if (record) {
                TRVTableRow* row = FRows->Items(rows[i]);
                std::unique_ptr<TRVTableCellData> fresh = row->NewCell();
                fresh->AssignAttributesFrom(*cell, true, 1, 1);
                fresh->Left = cell->Left;
                fresh->Top = cell->Top;
                fresh->Width = cell->Width;
                fresh->Height = cell->Height;
                // The spans must match the old cell, because the slots it covers stay null and
                // need the same cover.
                fresh->ColSpan = cell->ColSpan;
                fresh->RowSpan = cell->RowSpan;
                // The plain pointer is taken before the unique_ptr is moved from; it is used for
                // the chosen cell and for the reset below.
                TRVTableCellData* placed = fresh.get();
                cell->Deselect(nullptr, false);
                cell->State.Exclude(TRVState::rvstCompletelySelected);
                auto* formatted = dynamic_cast<TCustomRVFormattedData*>(&data);
                // Determined before Replace, while the old cell is still in the grid; afterwards
                // the chosen pointer is moved to the replacement.
                const bool wasChosen = formatted && formatted->GetChosenRVData() == cell;
                std::unique_ptr<TRVTableCellData> old = row->Replace(cols[i], std::move(fresh));
                old->MovingToUndoList(record);
                record->Keep(std::move(old));
                if (wasChosen) formatted->SilentReplaceChosenRVData(placed);
                cell = placed;
            }
            // Both paths end here with the styles read from the old contents, so new text typed in
            // the cleared cell starts with the former first styles.
            cell->ResetToEmptyItem(styleNo, paraNo);
        }
    }
    RestartLiveSpelling();
    // The notifications come after the inner block, when the undo bracket is closed and all cells
    // have their final contents.
    host->EndItemModify(data, tableNo);
    host->Change();
}

} // namespace brimlow
