/*
 * Undoes and redoes changes to one table of the document: its rows, entries, spans, properties,
 * merges and the content of its cells. TRVUndoTableRecord::Apply finds the table by item number,
 * lets Fits check it, then has ApplyTo trade the record's content with the table's. Records that
 * are not plain swaps carry a flag telling which side holds the cells, and flip it on each
 * application. Cells leaving the grid are told MovingToUndoList, and cells coming back are told
 * MovingFromUndoList once they are in place. TRVUndoMultiCellsModify replaces Apply altogether and
 * runs whole steps inside the cells.
 */
#include "richtext/controls/core/edit/RVUndoTable.h"

#include <algorithm>

#include "richtext/controls/core/RVFormatter.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVPropertyInfo.h"

namespace brimlow {

namespace undo_table_detail {

// Tells the cells of a row that leaves the grid for a record (or comes back).
void RowToRecord(TRVTableItemInfo& t, TRVTableRow& row, TRVUndoInfo* record) {
    // The caller has already taken the row out of the table. Empty entries, such as those covered
    // by a merged cell, are passed over.
    for (int c = 0; c < row.Count(); ++c)
        if (TRVTableCellData* cell = row.Items(c)) {
            t.ForgetChosenCell(cell);
            cell->State.Exclude(TRVState::rvstCompletelySelected);
            cell->MovingToUndoList(record);
        }
}

// The row is back in the grid: its cells find their table (and so the document's numbered lists, in
// document order) before their items come back into those lists.
void RowFromRecord(TRVTableRow& row) {
    for (int c = 0; c < row.Count(); ++c)
        if (TRVTableCellData* cell = row.Items(c)) {
            cell->SetRow(&row);
            cell->MovingFromUndoList();
        }
}

// Moves the last count items of from to the end of to, unchanged (the reverse of to's items drained
// into from); they (and their tables' cells' items) leave the numbered lists and join them again where
// they now stand.
void MoveTailItems(TCustomRVData& from, int count, TCustomRVData& to) {
    const int n = from.ItemCount();
    // Asking for more items than there are moves them all. With 5 items and a count of 2, first is
    // 3 and items 3 and 4 move.
    const int first = std::max(0, n - count);
    std::vector<std::unique_ptr<TCustomRVItemInfo>> moved;
    // Each item leaves the lists and loses its checkpoint while it can still be found by its
    // index. Only then are the items released, and the emptied slots are deleted in one go.
    for (int i = first; i < n; ++i) {
        from.TakeOutOfLists(from.GetItem(i), false);
        from.DetachItemCheckpoint(i);
    }
    for (int i = first; i < n; ++i) moved.push_back(from.Items().Release(i));
    from.Items().DeleteRange(first, n - first);
    for (auto& item : moved) {
        TRVRawByteString text = std::move(item->ItemText);
        to.AddItemAsIsR(std::move(text), std::move(item));
        // The item must already stand in its new document, since both lists are given its index
        // there, the last one.
        to.AddSeqInList(to.ItemCount() - 1);
        to.AddMarkerInList(to.ItemCount() - 1);
    }
}

} // namespace undo_table_detail

// Calls itself for the cells of nested tables, so a cell holding a table is charged for everything
// inside it. Positions without a cell add nothing.
size_t RVCellFootprint(const TRVTableCellData& cell) {
    size_t n = sizeof(cell);
    for (int i = 0; i < cell.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = cell.GetItem(i);
        n += sizeof(*item) + item->ItemText.capacity();
        if (const auto* t = dynamic_cast<const TRVTableItemInfo*>(item))
            for (int r = 0; r < t->RowCount(); ++r)
                for (int c = 0; c < t->ColCount(); ++c)
                    if (const TRVTableCellData* sub = t->GetCells(r, c)) n += RVCellFootprint(*sub);
    }
    return n;
}

// Base -------------------------------------------------------------------------------------------------------

void TRVUndoTableRecord::Apply(IRVUndoTarget& target) {
    TCustomRVData& doc = target.UndoDocument();
    auto* t = ItemNo >= 0 && ItemNo < doc.ItemCount() ? dynamic_cast<TRVTableItemInfo*>(doc.GetItem(ItemNo)) : nullptr;
    // Fits has to refuse before ApplyTo changes anything: a step that fails does not apply the
    // failing record again, so a half-made change would stay.
    if (!t || !Fits(*t)) throw ERaveDoveError(u"The undo list does not match the document");
    // A cell selection names positions that the change may move.
    if (t->State.Contains(TRVTableState::rvtsSelExists)) t->Deselect();
    ApplyTo(*t, target);
    t->Changed();
    // The table keeps its own item number whatever happens to its rows and cells, so the report
    // names one item as both old and new.
    target.UndoItemsChanged(ItemNo, ItemNo, ItemNo);
}

// The column is checked against the count of that very row, which is read only once the row number
// is known to be valid.
bool TRVUndoTableRecord::InGrid(const TRVTableItemInfo& t, int row, int col) {
    return row >= 0 && row < t.RowCount() && col >= 0 && col < t.Rows().Items(row)->Count();
}

// Stricter than InGrid: a position can lie in the grid and hold no cell, as the positions covered
// by a merged cell do.
bool TRVUndoTableRecord::HasCell(const TRVTableItemInfo& t, int row, int col) {
    return InGrid(t, row, col) && t.Rows().Items(row)->Items(col) != nullptr;
}

// Replacing the entry with null keeps the row's width, so the positions to its right do not shift.
// Returns null if the position was already empty. The caller owns the cell.
std::unique_ptr<TRVTableCellData> TRVUndoTableRecord::TakeCell(TRVTableItemInfo& t, int row, int col) {
    std::unique_ptr<TRVTableCellData> cell = t.Rows().Items(row)->Replace(col, nullptr);
    if (cell) {
        t.ForgetChosenCell(cell.get());
        cell->State.Exclude(TRVState::rvstCompletelySelected);
        cell->MovingToUndoList(this);
    }
    return cell;
}

// The position should be empty by now: callers either take the old cell out first or have checked
// in Fits that none is there. A null cell is allowed and leaves the position empty.
void TRVUndoTableRecord::PutCell(TRVTableItemInfo& t, int row, int col, std::unique_ptr<TRVTableCellData> cell) {
    TRVTableCellData* back = cell.get();
    t.Rows().Items(row)->PlaceCell(col, std::move(cell));
    // In the grid, its items come back into the document's numbered lists in document order.
    if (back) back->MovingFromUndoList();
}

void TRVUndoTableRecord::ContentChanged(TRVTableCellData& cell, IRVUndoTarget& target) {
    // Without a formatter, or before the first formatting, there is no layout to bring up to date.
    if (TRVFormatter* f = target.UndoFormatter(); f && f->IsFormatted()) f->SubFormatter(cell).ContentChanged();
}

// Rows -------------------------------------------------------------------------------------------------------

bool TRVUndoTableRows::Fits(const TRVTableItemInfo& t) const {
    if (Index < 0 || Count < 0) return false;
    // The sum is made in 64 bits so that a large Index and Count cannot overflow and pass. Rows 2
    // to 4, Index 2 and Count 3, need a table of at least 5 rows.
    if (!FHeld) return static_cast<int64_t>(Index) + Count <= t.RowCount();
    // Held rows must be as wide as the table's first row. A table without rows gives -1, which
    // accepts any width.
    const int cols = t.RowCount() > 0 ? t.Rows().Items(0)->Count() : -1;
    for (const auto& row : Rows)
        if (cols >= 0 && row->Count() != cols) return false;
    return Index <= t.RowCount();
}

void TRVUndoTableRows::ApplyTo(TRVTableItemInfo& t, IRVUndoTarget&) {
    auto& list = static_cast<TRVList<TRVTableRow>&>(t.Rows());
    if (!FHeld) {
        for (int i = 0; i < Count; ++i) {
            // The index stays the same on each pass because the rows below move up: Index 2 with
            // Count 3 deletes at 2 three times and collects the rows in their order.
            std::unique_ptr<TRVTableRow> row = list.DeleteAsPointer(Index);
            undo_table_detail::RowToRecord(t, *row, this);
            Rows.push_back(std::move(row));
        }
    } else {
        for (int i = 0; i < static_cast<int>(Rows.size()); ++i) {
            // The reference is taken before the pointer is moved into the list; the row object
            // itself stays where it is, so the reference holds afterwards.
            TRVTableRow& row = *Rows[static_cast<size_t>(i)];
            list.Insert(Index + i, std::move(Rows[static_cast<size_t>(i)]));
            undo_table_detail::RowFromRecord(row);
        }
        // Only null pointers are left by now. They must go, or the next removal would append its
        // rows behind them.
        Rows.clear();
    }
    FHeld = !FHeld;
}

size_t TRVUndoTableRows::Footprint() const {
    size_t n = sizeof(*this);
    for (const auto& row : Rows)
        for (int c = 0; c < row->Count(); ++c)
            if (const TRVTableCellData* cell = row->Items(c)) n += RVCellFootprint(*cell);
    return n;
}

// Entries ------------------------------------------------------------------------------------------------------

TRVUndoTableEntries::TRVUndoTableEntries(TCustomRVData* owner, int itemNo, int row, int col, int rowCount, int colCount,
                                         bool held)
    : TRVUndoTableRecord(owner, itemNo), Row(row), Col(col), RowCount(rowCount), ColCount(colCount), FHeld(held) {
    // One slot for each position of the block, row after row: row r, column k of the block is at r
    // * ColCount + k.
    FEntries.resize(static_cast<size_t>(rowCount) * static_cast<size_t>(colCount));
}

// Works out which slot each cell that arrives later through Keep belongs to. The entries are
// listed row by row, each row from its last column to its first. With ColCount 3, entry 0 maps to
// slot 2 and entry 5 to slot 3. Empty entries are left out, as no cell will arrive for them. Call
// it before the first Keep, with no more entries than the block has positions.
void TRVUndoTableEntries::ExpectHeld(std::span<TRVTableCellData* const> entries) {
    for (size_t i = 0; i < entries.size() && ColCount > 0; ++i) {
        const size_t r = i / static_cast<size_t>(ColCount);
        const size_t k = static_cast<size_t>(ColCount) - 1 - i % static_cast<size_t>(ColCount);
        if (entries[i]) FExpected.push_back(r * static_cast<size_t>(ColCount) + k);
    }
}

// Cells carry no position here, so the order of arrival decides: the first goes to the first
// expected slot, and so on. One cell too many raises.
void TRVUndoTableEntries::Keep(std::unique_ptr<TRVTableCellData> cell) {
    if (FKept >= FExpected.size()) throw ERaveDoveError(u"A table cell came to an undo record that expects none");
    FEntries[FExpected[FKept++]] = std::move(cell);
}

bool TRVUndoTableEntries::Fits(const TRVTableItemInfo& t) const {
    if (Row < 0 || Col < 0 || static_cast<int64_t>(Row) + RowCount > t.RowCount()) return false;
    for (int r = Row; r < Row + RowCount; ++r) {
        const int n = t.Rows().Items(r)->Count();
        // To put entries back, a row only has to reach up to Col; to take them out, it must
        // contain all ColCount of them.
        if (FHeld ? Col > n : static_cast<int64_t>(Col) + ColCount > n) return false;
    }
    return true;
}

void TRVUndoTableEntries::ApplyTo(TRVTableItemInfo& t, IRVUndoTarget&) {
    for (int r = 0; r < RowCount; ++r) {
        TRVTableRow* row = t.Rows().Items(Row + r);
        std::unique_ptr<TRVTableCellData>* slots = &FEntries[static_cast<size_t>(r) * static_cast<size_t>(ColCount)];
        if (!FHeld) {
            // DeleteAsPointer shortens the row, so the entries go from right to left to keep the
            // remaining indexes valid. With Col 1 and ColCount 2 it deletes entry 2, then entry 1.
            for (int k = ColCount - 1; k >= 0; --k) {
                std::unique_ptr<TRVTableCellData> cell = row->DeleteAsPointer(Col + k);
                if (cell) {
                    t.ForgetChosenCell(cell.get());
                    cell->State.Exclude(TRVState::rvstCompletelySelected);
                    cell->MovingToUndoList(this);
                }
                // An empty entry is stored as null too, so the row gets back its full width later,
                // with the gap in the same place.
                slots[k] = std::move(cell);
            }
        } else {
            // Going from left to right, each entry is inserted directly after the one before it,
            // which restores the old order.
            for (int k = 0; k < ColCount; ++k) {
                TRVTableCellData* back = slots[k].get();
                row->InsertEntry(Col + k, std::move(slots[k]));
                if (back) back->MovingFromUndoList();
            }
        }
    }
    FHeld = !FHeld;
}

size_t TRVUndoTableEntries::Footprint() const {
    size_t n = sizeof(*this) + FEntries.capacity() * sizeof(FEntries[0]) + FExpected.capacity() * sizeof(size_t);
    for (const auto& cell : FEntries)
        if (cell) n += RVCellFootprint(*cell);
    return n;
}

// Exchanged positions and spans ----------------------------------------------------------------------------------

bool TRVUndoTableSwap::Fits(const TRVTableItemInfo& t) const {
    // A slot needs only a valid position, because either side of the exchange may be empty. The
    // span part does need a cell; a negative SpanRow means there is none to change.
    for (const TSlot& s : Slots)
        if (!InGrid(t, s.Row, s.Col)) return false;
    return SpanRow < 0 || HasCell(t, SpanRow, SpanCol);
}

void TRVUndoTableSwap::ApplyTo(TRVTableItemInfo& t, IRVUndoTarget&) {
    for (TSlot& s : Slots) {
        // The old cell is out before the held one goes in, so both are never at the same position.
        std::unique_ptr<TRVTableCellData> out = TakeCell(t, s.Row, s.Col);
        PutCell(t, s.Row, s.Col, std::move(s.Cell));
        s.Cell = std::move(out);
    }
    if (SpanRow < 0) return;
    // Looked up again because the slots above may just have put another cell, or none, at this
    // position since Fits looked.
    TRVTableCellData* cell = t.GetCells(SpanRow, SpanCol);
    if (!cell) throw ERaveDoveError(u"The undo list does not match the document");
    // The conditional yields the field itself, not a copy, so the swap writes to whichever of the
    // two spans the record is about.
    std::swap(ColSpan ? cell->ColSpan : cell->RowSpan, Span);
    if (HasBest) {
        const int now = BestIsHeight ? cell->BestHeight() : cell->BestWidth();
        if (BestIsHeight) cell->SetBestHeight(Best);
        else cell->SetBestWidth(Best);
        Best = now;
    }
}

size_t TRVUndoTableSwap::Footprint() const {
    size_t n = sizeof(*this) + Slots.capacity() * sizeof(TSlot);
    for (const TSlot& s : Slots)
        if (s.Cell) n += RVCellFootprint(*s.Cell);
    return n;
}

// Styles of a new empty cell -----------------------------------------------------------------------------------

bool TRVUndoChangeEmptyCellStyles::Fits(const TRVTableItemInfo& t) const { return HasCell(t, Row, Col); }

// Only the two style numbers are kept, not the items, so this record suits a cell with no content
// worth restoring.
void TRVUndoChangeEmptyCellStyles::ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) {
    TRVTableCellData* cell = t.GetCells(Row, Col);
    if (!cell) throw ERaveDoveError(u"The undo list does not match the document");
    const TCustomRVItemInfo* first = cell->ItemCount() > 0 ? cell->GetItem(0) : nullptr;
    // Copied out now, since the reset below may replace the item that first points to. A cell
    // without items counts as 0 and 0.
    const int styleNo = first ? first->StyleNo : 0, paraNo = first ? first->ParaNo : 0;
    cell->ResetToEmptyItem(StyleNo, ParaNo);
    StyleNo = styleNo;
    ParaNo = paraNo;
    ContentChanged(*cell, target);
}

// Properties ---------------------------------------------------------------------------------------------------

namespace undo_table_detail {

// A negative row stands for the table itself. The property records use this to serve both a table
// and its cells with the same code.
TRVPersistent& PropertyOwner(TRVTableItemInfo& t, int row, int col) {
    if (row < 0) return t;
    TRVTableCellData* cell = t.GetCells(row, col);
    if (!cell) throw ERaveDoveError(u"The undo list does not match the document");
    return *cell;
}

} // namespace undo_table_detail

// Row is tested first, so for a change to the table itself the cell position is not looked at. The
// next three checks follow the same rule.
bool TRVUndoModifyCellIntProperties::Fits(const TRVTableItemInfo& t) const { return Row < 0 || HasCell(t, Row, Col); }

bool TRVUndoModifyCellStrProperty::Fits(const TRVTableItemInfo& t) const { return Row < 0 || HasCell(t, Row, Col); }

bool TRVUndoModifyVisibleBorders::Fits(const TRVTableItemInfo& t) const { return Row < 0 || HasCell(t, Row, Col); }

bool TRVUndoModifyBackgroundImage::Fits(const TRVTableItemInfo& t) const { return Row < 0 || HasCell(t, Row, Col); }

// Here a negative row has no special meaning, as the value always belongs to a row.
bool TRVUndoRowVAlign::Fits(const TRVTableItemInfo& t) const { return Row >= 0 && Row < t.RowCount(); }

void TRVUndoModifyCellIntProperties::ApplyTo(TRVTableItemInfo& t, IRVUndoTarget&) {
    TRVPersistent& owner = undo_table_detail::PropertyOwner(t, Row, Col);
    // The two notifications frame the whole group of values, not each one, and are made only when
    // the table itself is the owner.
    if (Row < 0) t.BeforeUndoChangeProperty();
    for (auto& [name, value] : Values) {
        const TRVPropertyInfo* p = owner.Properties().Find(name);
        // A property that is unknown, or cannot be both read and written, is skipped and its held
        // value stays as it is.
        if (!p || !p->GetOrdinal || !p->SetOrdinal) continue;
        const int64_t now = p->GetOrdinal(owner);
        p->SetOrdinal(owner, value);
        value = now;
    }
    if (Row < 0) t.AfterUndoChangeProperty();
}

void TRVUndoModifyCellStrProperty::ApplyTo(TRVTableItemInfo& t, IRVUndoTarget&) {
    TRVPersistent& owner = undo_table_detail::PropertyOwner(t, Row, Col);
    const TRVPropertyInfo* p = owner.Properties().Find(Name);
    if (!p || !p->GetString || !p->SetString) return;
    String now = p->GetString(owner);
    p->SetString(owner, Value);
    Value = std::move(now);
}

void TRVUndoModifyVisibleBorders::ApplyTo(TRVTableItemInfo& t, IRVUndoTarget&) {
    // The cast holds because PropertyOwner returns a cell whenever Row is not negative.
    TRVBooleanRect& b = Row < 0 ? t.VisibleBorders()
                                : static_cast<TRVTableCellData&>(undo_table_detail::PropertyOwner(t, Row, Col))
                                      .VisibleBorders();
    // These must be copies: b refers to the live borders, which the next call overwrites. The
    // order is left, top, right, bottom, in Sides as well.
    const std::array<bool, 4> now{b.Left(), b.Top(), b.Right(), b.Bottom()};
    b.SetValues(Sides[0], Sides[1], Sides[2], Sides[3]);
    Sides = now;
}

void TRVUndoModifyBackgroundImage::ApplyTo(TRVTableItemInfo& t, IRVUndoTarget&) {
    if (Row < 0) {
        // The old picture is cloned because the table goes on owning its own, and before the
        // setter, which may free it.
        std::unique_ptr<TGraphic> now = t.BackgroundImage() ? t.BackgroundImage()->Clone() : nullptr;
        t.BeforeUndoChangeProperty();
        t.SetBackgroundImage(Image.get());
        t.AfterUndoChangeProperty();
        // This frees the picture just handed to SetBackgroundImage, so that call must not go on
        // using the pointer it was given.
        Image = std::move(now);
        return;
    }
    auto& cell = static_cast<TRVTableCellData&>(undo_table_detail::PropertyOwner(t, Row, Col));
    std::unique_ptr<TGraphic> now = cell.BackgroundImage() ? cell.BackgroundImage()->Clone() : nullptr;
    cell.SetBackgroundImage(Image.get());
    Image = std::move(now);
}

void TRVUndoRowVAlign::ApplyTo(TRVTableItemInfo& t, IRVUndoTarget&) {
    TRVTableRow* row = t.Rows().Items(Row);
    // The alignment is held as a plain integer and cast on the way in and out.
    const int now = static_cast<int>(row->VAlign);
    row->VAlign = static_cast<TRVCellVAlign>(Value);
    Value = now;
}

// Merge and unmerge ----------------------------------------------------------------------------------------------

TRVUndoMerge::TRVUndoMerge(TCustomRVData* owner, int itemNo, int topRow, int leftCol, int colSpan, int rowSpan,
                           int bestWidth, std::span<const TRVUndoMergeItem> absorbed)
    : TRVUndoTableRecord(owner, itemNo), TopRow(topRow), LeftCol(leftCol), ColSpan(colSpan), RowSpan(rowSpan),
      BestWidth(bestWidth) {
    // The cells start out null and are filled by Keep, which relies on the merge handing them over
    // in this same order.
    for (const TRVUndoMergeItem& a : absorbed)
        Absorbed.push_back({a.Row, a.Col, a.ItemCount, nullptr, a.CompletesMarker});
}

void TRVUndoMerge::Keep(std::unique_ptr<TRVTableCellData> cell) {
    if (FKept >= Absorbed.size()) throw ERaveDoveError(u"A table cell came to an undo record that expects none");
    Absorbed[FKept++].Cell = std::move(cell);
}

bool TRVUndoMerge::Fits(const TRVTableItemInfo& t) const {
    if (!HasCell(t, TopRow, LeftCol)) return false;
    int64_t items = 0;
    for (const TAbsorbed& a : Absorbed) {
        // While merged, the absorbed positions must be empty and the record must own their cells;
        // while not merged, each position must have its cell.
        if (!InGrid(t, a.Row, a.Col) || HasCell(t, a.Row, a.Col) != !FMerged || (FMerged && !a.Cell)) return false;
        items += a.ItemCount + (a.CompletesMarker ? 1 : 0);
    }
    // The main cell must hold at least what will be handed back. Two absorbed cells with 2 and 3
    // items, one of them completing a marker, need 6 items.
    return !FMerged || items <= t.Rows().Items(TopRow)->Items(LeftCol)->ItemCount();
}

void TRVUndoMerge::ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) {
    TRVTableCellData* main = t.GetCells(TopRow, LeftCol);
    if (!main) throw ERaveDoveError(u"The undo list does not match the document");
    if (FMerged) {
        // The merge appended the cells' items in order, so the last cell's items are at the end
        // and must go first. With 1 own item and absorbed cells of 2 and 3 items, the second takes
        // items 3 to 5, then the first takes 1 and 2.
        for (auto it = Absorbed.rbegin(); it != Absorbed.rend(); ++it) {
            // Back in the grid first, so that the items it takes back rejoin the numbered lists in place.
            TRVTableCellData* back = it->Cell.get();
            PutCell(t, it->Row, it->Col, std::move(it->Cell));
            if (it->ItemCount > 0) undo_table_detail::MoveTailItems(*main, it->ItemCount, *back);
            // The empty text item the merge put after a list marker that ended the main cell goes too.
            const int last = main->ItemCount() - 1;
            // Each condition is checked so that only this filler is deleted: a last item that is
            // empty text directly after a list marker. Its turn comes only after the absorbed
            // items behind it have moved away.
            if (it->CompletesMarker && last > 0 && main->GetItem(last)->IsText() &&
                main->GetItem(last)->ItemText.empty() && main->GetItem(last - 1)->StyleNo == rvsnListMarker)
                main->DeleteItems(last, 1);
            ContentChanged(*back, target);
        }
    } else {
        for (TAbsorbed& a : Absorbed) {
            TRVTableCellData* cell = t.GetCells(a.Row, a.Col);
            // The items move while the cell still stands in the grid; afterwards it is taken out.
            // A cell recorded with no items is not drained and keeps whatever it has.
            if (a.ItemCount > 0) main->DrainFrom(cell);
            a.Cell = TakeCell(t, a.Row, a.Col);
        }
    }
    // From here on both directions are alike: the main cell and the record trade spans and
    // preferred width.
    std::swap(main->ColSpan, ColSpan);
    std::swap(main->RowSpan, RowSpan);
    const int width = main->BestWidth();
    main->SetBestWidth(BestWidth);
    BestWidth = width;
    FMerged = !FMerged;
    ContentChanged(*main, target);
}

size_t TRVUndoMerge::Footprint() const {
    size_t n = sizeof(*this) + Absorbed.capacity() * sizeof(TAbsorbed);
    for (const TAbsorbed& a : Absorbed)
        if (a.Cell) n += RVCellFootprint(*a.Cell);
    return n;
}

bool TRVUndoUnmerge::Fits(const TRVTableItemInfo& t) const {
    if (!HasCell(t, Row, Col)) return false;
    // While unmerged, the record holds the spans of the merged cell, and that whole area must lie
    // inside the grid. Row 1 with RowSpan 2 needs at least 3 rows.
    if (FUnmerged)
        return static_cast<int64_t>(Row) + RowSpan <= t.RowCount() &&
               static_cast<int64_t>(Col) + ColSpan <= t.Rows().Items(Row)->Count();
    // In the other direction the held cells go back, so each of their positions must exist and be
    // empty.
    for (const auto& s : FCells)
        if (!InGrid(t, s.Row, s.Col) || HasCell(t, s.Row, s.Col)) return false;
    return true;
}

void TRVUndoUnmerge::ApplyTo(TRVTableItemInfo& t, IRVUndoTarget&) {
    TRVTableCellData* main = t.GetCells(Row, Col);
    if (!main) throw ERaveDoveError(u"The undo list does not match the document");
    if (FUnmerged) {
        // The new cells of the old area leave; the main cell covers it again.
        for (int r = Row; r < Row + RowSpan; ++r)
            for (int c = Col; c < Col + ColSpan; ++c)
                if ((r != Row || c != Col) && t.GetCells(r, c)) FCells.push_back({r, c, TakeCell(t, r, c)});
    } else {
        for (TRVUndoTableSwap::TSlot& s : FCells) PutCell(t, s.Row, s.Col, std::move(s.Cell));
        // Emptied so that the next application collects the cells afresh.
        FCells.clear();
    }
    // Swapped only after the loops above, which use the record's spans to find the area.
    std::swap(main->ColSpan, ColSpan);
    std::swap(main->RowSpan, RowSpan);
    const int width = main->BestWidth(), height = main->BestHeight();
    main->SetBestWidth(BestWidth);
    main->SetBestHeight(BestHeight);
    BestWidth = width;
    BestHeight = height;
    FUnmerged = !FUnmerged;
}

size_t TRVUndoUnmerge::Footprint() const {
    size_t n = sizeof(*this) + FCells.capacity() * sizeof(FCells[0]);
    for (const auto& s : FCells)
        if (s.Cell) n += RVCellFootprint(*s.Cell);
    return n;
}

// Cleared cells --------------------------------------------------------------------------------------------------

TRVUndoCellsClear::TRVUndoCellsClear(TCustomRVData* owner, int itemNo, std::span<const int> rows,
                                     std::span<const int> cols, bool emptiesCells)
    : TRVUndoTableRecord(owner, itemNo), FEmptiesCells(emptiesCells) {
    // Rows and columns are paired by position; if one list is longer, its surplus is ignored.
    for (size_t i = 0; i < rows.size() && i < cols.size(); ++i) FCells.push_back({rows[i], cols[i], nullptr});
}

void TRVUndoCellsClear::Keep(std::unique_ptr<TRVTableCellData> cell) {
    if (FKept >= FCells.size()) throw ERaveDoveError(u"A table cell came to an undo record that expects none");
    FCells[FKept++].Cell = std::move(cell);
}

bool TRVUndoCellsClear::Fits(const TRVTableItemInfo& t) const {
    // Each position needs a cell to exchange. A slot without a held cell is accepted only when the
    // record may make the empty cell itself.
    for (const auto& s : FCells)
        if (!HasCell(t, s.Row, s.Col) || (!s.Cell && !FEmptiesCells)) return false;
    return true;
}

void TRVUndoCellsClear::ApplyTo(TRVTableItemInfo& t, IRVUndoTarget&) {
    for (TRVUndoTableSwap::TSlot& s : FCells) {
        // Happens at most once for a slot: after the first application it holds the cell that was
        // taken out, and later ones are plain exchanges.
        if (!s.Cell) {
            // A filled cell: an empty one like it takes its place.
            const TRVTableCellData& filled = *t.GetCells(s.Row, s.Col);
            int styleNo = 0, paraNo = 0;
            filled.GetFirstStyles(styleNo, paraNo);
            s.Cell = t.Rows().Items(s.Row)->NewCell();
            s.Cell->AssignAttributesFrom(filled, true, 1, 1);
            s.Cell->ResetToEmptyItem(styleNo, paraNo);
            // The new cell was never in the document, but PutCell will tell it that it comes back
            // from the undo list, so it is first told that it went there.
            s.Cell->MovingToUndoList(this);
        }
        std::unique_ptr<TRVTableCellData> out = TakeCell(t, s.Row, s.Col);
        // Spans describe the position in the grid rather than the content, so they pass to the
        // incoming cell; otherwise the covered positions around it would no longer match.
        if (out) {
            // The exchanged cell keeps its place in the grid.
            s.Cell->ColSpan = out->ColSpan;
            s.Cell->RowSpan = out->RowSpan;
        }
        PutCell(t, s.Row, s.Col, std::move(s.Cell));
        s.Cell = std::move(out);
    }
}

size_t TRVUndoCellsClear::Footprint() const {
    size_t n = sizeof(*this) + FCells.capacity() * sizeof(FCells[0]);
    for (const auto& s : FCells)
        if (s.Cell) n += RVCellFootprint(*s.Cell);
    return n;
}

// Edits of cells' content ----------------------------------------------------------------------------------------

namespace undo_table_detail {

// A cell's document as the target of its cell editor's steps.
class TCellTarget : public IRVUndoTarget {
public:
    TCellTarget(TRVTableCellData& cell, TRVFormatter* formatter) : FCell(cell), FFormatter(formatter) {}
    TCustomRVData& UndoDocument() override { return FCell; }
    void UndoItemsChanged(int first, int oldLast, int newLast) override {
        // A null formatter means the cell has no layout, and the steps then change only its items.
        if (FFormatter) FFormatter->ItemsChanged(first, oldLast, newLast);
    }
    // A marker change inside a cell ends here and is not passed on to the outer target.
    void UndoMarkersChanged() override {}
    TRVFormatter* UndoFormatter() override { return FFormatter; }

private:
    TRVTableCellData& FCell;
    TRVFormatter* FFormatter;
};

} // namespace undo_table_detail

// Unlike the other table records, this one has no Fits check: if the item is not a table it
// returns without a change, and FUndone keeps its value.
void TRVUndoMultiCellsModify::Apply(IRVUndoTarget& target) {
    auto* table = ItemNo >= 0 && ItemNo < target.UndoDocument().ItemCount()
                      ? dynamic_cast<TRVTableItemInfo*>(target.UndoDocument().GetItem(ItemNo))
                      : nullptr;
    if (!table) return;
    TRVFormatter* f = target.UndoFormatter();
    auto apply = [&](TEntry& e) {
        // An entry beyond the grid, or one whose position has no cell, is skipped while the others
        // are still applied.
        if (e.Row >= table->RowCount() || e.Col >= table->ColCount()) return;
        TRVTableCellData* cell = table->GetCells(e.Row, e.Col);
        if (!cell) return;
        TRVFormatter* sub = f && f->IsFormatted() ? &f->SubFormatter(*cell) : nullptr;
        undo_table_detail::TCellTarget cellTarget(*cell, sub);
        // Steps have separate Undo and Redo, so the record must remember its direction. Undo runs
        // the cell's steps from the last to the first, Redo from the first to the last.
        if (!FUndone) {
            for (auto it = e.Steps.rbegin(); it != e.Steps.rend(); ++it) (*it)->Undo(cellTarget);
        } else {
            for (auto& step : e.Steps) step->Redo(cellTarget);
        }
        // The layout is updated once, after all the steps of this entry.
        if (sub && sub->IsFormatted()) sub->Update();
    };
    // The entries follow the same rule as their steps, so if a cell is listed twice, its later
    // changes are undone first.
    if (!FUndone) {
        for (auto it = Entries.rbegin(); it != Entries.rend(); ++it) apply(*it);
    } else {
        for (TEntry& e : Entries) apply(e);
    }
    FUndone = !FUndone;
    target.UndoItemsChanged(ItemNo, ItemNo, ItemNo);
}

// The edited cells stay in the table, so only the steps count here.
size_t TRVUndoMultiCellsModify::Footprint() const {
    size_t n = sizeof(*this);
    for (const TEntry& e : Entries)
        for (const auto& s : e.Steps) n += s->Footprint();
    return n;
}

} // namespace brimlow
