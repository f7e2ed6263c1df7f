// The editor's tables: the in-place editor of a cell (an editor of its own over the cell's document,
// whose steps fold into one step of the editor that owns it), moving between cells, cell selections,
// commands over selected cells, and structure changes of a table as one undo step each.
#include <algorithm>

#include "richtext/controls/core/edit/RVEditor.h"
#include "richtext/controls/core/edit/RVUndoTable.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

namespace {

// Of the moves, these four are the ones that may carry the caret over a cell's edge or into a
// table. KeyMove and ArrowInTable leave the others within the document they started in.
bool IsArrow(TRVEditor::TMove move) {
    using M = TRVEditor::TMove;
    return move == M::Left || move == M::Right || move == M::Up || move == M::Down;
}

} // namespace

TRVEditor* TRVEditor::InplaceEditor() const { return FInplace ? FInplace->Editor.get() : nullptr; }

// With no cell open the result is a default reference; callers here read a negative ItemNo as "no
// cell is edited".
TRVEditor::TCellRef TRVEditor::EditedCell() const { return FInplace ? FInplace->Ref : TCellRef{}; }

// Follows the chain of cell editors down to the innermost one: with a table inside an edited cell
// and one of its cells open, that is the editor two levels below this one. With nothing open it is
// this editor itself.
TRVEditor& TRVEditor::Active() { return FInplace ? FInplace->Editor->Active() : *this; }

// Opens a cell in three stages: check the target and ask the table's handler, close whatever was
// open or selected, then build the cell's editor and install it in FInplace. The result is also
// true when the cell was open already. A bad target or a table without rvtoEditing is refused
// through Refuse(); a handler's "no" just gives false.
bool TRVEditor::EditCell(int itemNo, int row, int col, bool atEnd) {
    auto* table = itemNo >= 0 && itemNo < FDoc.ItemCount() ? dynamic_cast<TRVTableItemInfo*>(FDoc.GetItem(itemNo)) : nullptr;
    if (!table || row < 0 || col < 0 || row >= table->RowCount() || col >= table->ColCount() ||
        !table->Options().Contains(TRVTableOption::rvtoEditing)) {
        Refuse();
        return false;
    }
    // A position inside a merged area stands for the area's main cell. If the cell at (1,1) spans
    // two rows and two columns, asking for (2,2) opens (1,1), and Ref keeps 1,1.
    int mr = row, mc = col;
    TRVTableCellData* cell = table->Rows().GetMainCell(row, col, mr, mc);
    // Already open: the handler is not asked again and the caret stays put, even with atEnd.
    if (FInplace && FInplace->Cell == cell) return true;
    // The table's owner may keep the cell closed (no beep: it was asked, not refused by protection).
    if (table->OnCellEditing) {
        bool allow = true;
        table->OnCellEditing(*table, mr, mc, allow);
        if (!allow) return false;
        // The handler may have changed the document: the cell is looked up again.
        if (itemNo >= FDoc.ItemCount() || FDoc.GetItem(itemNo) != table || mr >= table->RowCount() ||
            mc >= table->ColCount() || table->GetCells(mr, mc) != cell)
            return false;
    }
    // An editor has at most one cell open, and never an open cell together with selected cells.
    // Closing the old cell here also moves its undo steps into this editor's list before the new
    // cell can add any.
    CloseInplace();
    DeselectCells();
    // The styles of typing shown so far are this editor's; the cell's are told when they differ.
    const int shownText = FCurTextStyleNo, shownPara = FCurParaStyleNo;
    auto in = std::make_unique<TInplace>();
    in->Ref = TCellRef{itemNo, mr, mc};
    in->Table = table;
    in->Cell = cell;
    // Without a finished layout the cell's editor gets no formatter, and AdjustInserted leaves its
    // bounds empty.
    TRVFormatter* sub = FFormatter && FFormatter->IsFormatted() ? &FFormatter->SubFormatter(*cell) : nullptr;
    // The editor works directly on in->Sel, and the selection callback set further down points to
    // it too. Both stay valid when the TInplace is moved into FInplace, because only the owning
    // pointer moves, not the object.
    in->Editor = std::make_unique<TRVEditor>(*cell, sub, in->Sel);
    // A new number for each opening and closing lets a queued edge crossing see that the cell
    // editor it was meant for is gone.
    ++FInplaceSerial;
    TRVEditor& ed = *in->Editor;
    // The owner link is what RootEditor and QueueCall climb. It is set before the events are
    // wired, so the cell editor belongs to this one from its first notification.
    ed.FOwner = this;
    // These settings and the two conversion handlers are copied at opening, while the events below
    // go through this editor's handlers as they are at the time of the call.
    ed.ReadOnly = ReadOnly;
    ed.EditorOptions = EditorOptions;
    ed.OnStyleConversion = OnStyleConversion;
    ed.OnParaStyleConversion = OnParaStyleConversion;
    // Events climb one level at a time: a cell inside a cell tells its owner's handler, which
    // tells the next one up, so the outermost editor's user hears of changes at any depth.
    ed.OnChange = [this] {
        if (OnChange) OnChange();
    };
    ed.OnCaretMove = [this] {
        if (OnCaretMove) OnCaretMove();
    };
    ed.OnSelect = [this] {
        if (OnSelect) OnSelect();
    };
    ed.OnCurTextStyleChanged = [this] {
        if (OnCurTextStyleChanged) OnCurTextStyleChanged();
    };
    ed.OnCurParaStyleChanged = [this] {
        if (OnCurParaStyleChanged) OnCurParaStyleChanged();
    };
    // A change of layout in the cell can resize the table around it. The formatter is updated
    // first, then the in-place bounds are read from the new layout, and the handler comes last so
    // that it finds both up to date.
    ed.OnLayoutChanged = [this, cell] {
        if (FFormatter && FFormatter->IsFormatted()) {
            FFormatter->SubDocumentChanged(*cell);
            FFormatter->Update();
        }
        AdjustInserted();
        if (OnLayoutChanged) OnLayoutChanged();
    };
    ed.OnShowRectangle = [this](const TRectF& r) {
        // Empty bounds mean the cell has no known place in the layout, so there is nothing to
        // translate the rectangle by.
        if (!OnShowRectangle || !FInplace || FInplace->Bounds.IsEmpty()) return;
        TRectF moved = r;
        // From the cell's coordinates to this document's: with Bounds.Left 100 and MarginX 2, a
        // rectangle starting at 10 in the cell starts at 112 here. Nested cells add their offset
        // at each level.
        moved.Offset(FInplace->Bounds.Left + FInplace->MarginX, FInplace->Bounds.Top + FInplace->MarginY);
        OnShowRectangle(moved);
    };
    // The cell is the document's chosen sub-document: a selection save (copy) takes the in-place
    // selection.
    FDoc.AssignChosenRVData(cell, table);
    // The table keeps the main cell's position for as long as the cell is open; CloseInplace sets
    // both back to -1.
    table->ChosenCellRow = mr;
    table->ChosenCellCol = mc;
    TRVSelection* sel = &in->Sel;
    cell->OnGetSelectionBounds = [sel](int& startItemNo, int& startOffs, int& endItemNo, int& endOffs) {
        return sel->Bounds(startItemNo, startOffs, endItemNo, endOffs);
    };
    // From here on the cell counts as open. AdjustInserted and the notifications below read
    // FInplace, so they must come after this line.
    FInplace = std::move(in);
    AdjustInserted();
    // While a cell is edited, this editor's own caret rests just before the table. The undo steps
    // folded in from the cell take this as their outer selection.
    SetSelectionRaw({itemNo, 0}, {itemNo, 0});
    if (atEnd) ed.MoveCaret(TMove::DocEnd, false);
    if (OnSelect) OnSelect();
    TellStylesOfTyping(shownText, shownPara);
    return true;
}

// Compares the styles of the innermost editor with those shown before a switch and tells only the
// differences. If text style 0 was shown and the cell's caret has 3, the text event fires; an
// equal paragraph style stays silent. It must run after FInplace has changed, since Active()
// depends on it.
void TRVEditor::TellStylesOfTyping(int shownText, int shownPara) {
    const TRVEditor& active = Active();
    if (active.FCurTextStyleNo != shownText && OnCurTextStyleChanged) OnCurTextStyleChanged();
    if (active.FCurParaStyleNo != shownPara && OnCurParaStyleChanged) OnCurParaStyleChanged();
}

// Empties the cell editor's undo and redo lists into this editor's, wrapping each step in a record
// that names the cell. It must run before the cell editor is destroyed, or the steps would go with
// it.
void TRVEditor::FinalizeUndoGroup() {
    if (!FInplace) return;
    TRVEditor& ed = *FInplace->Editor;
    // Goes down first: steps of a cell inside this cell are folded into the cell's editor, then
    // wrapped once more here, so each level of nesting adds one wrapping.
    ed.FinalizeUndoGroup();
    // An undo group still open in the cell (the cell closed before its end) ends with it.
    while (ed.FGroupDepth > 0) ed.EndUndoGroup();
    // With no steps to take over, this editor's lists stay untouched. Without this return, merely
    // visiting a cell would clear the redo list further down.
    if (ed.FUndo.Empty() && ed.FRedo.Empty()) return;
    // Each step made in the cell stays a step of its own (a caret move between edits ends a step in a
    // cell as it does in the text around the table); steps undone in the cell stay to be redone.
    const TInplace& in = *FInplace;
    auto rootStep = [&](std::unique_ptr<TRVUndoStep> cellStep, bool undone) {
        auto step = std::make_unique<TRVUndoStep>();
        step->Kind = cellStep->Kind;
        // The outer selection does not move during an edit in the cell, so before and after are
        // the same. The selections inside the cell are kept in the Cell fields, next to the cell's
        // position.
        step->SelectionBefore = step->SelectionAfter = FSel;
        step->CellItemNo = in.Ref.ItemNo;
        step->CellRow = in.Ref.Row;
        step->CellCol = in.Ref.Col;
        step->CellSelectionBefore = cellStep->SelectionBefore;
        step->CellSelectionAfter = cellStep->SelectionAfter;
        step->CellCellsBefore = cellStep->CellsBefore;
        step->CellCellsAfter = cellStep->CellsAfter;
        auto record = std::make_unique<TRVUndoCellModify>(&FDoc, in.Ref.ItemNo);
        // A step from the cell's redo list has already been undone, and the record has to know
        // that before it goes on the redo list here.
        if (undone) record->MarkUndone();
        TRVUndoMultiCellsModify::TEntry entry;
        entry.Row = in.Ref.Row;
        entry.Col = in.Ref.Col;
        entry.Steps.push_back(std::move(cellStep));
        record->Entries.push_back(std::move(entry));
        step->Records.push_back(std::move(record));
        return step;
    };
    // Popped: the latest step first (of the undo list), the next to redo first (of the redo list).
    std::vector<std::unique_ptr<TRVUndoStep>> done, undone;
    while (!ed.FUndo.Empty()) done.push_back(ed.FUndo.Pop());
    while (!ed.FRedo.Empty()) undone.push_back(ed.FRedo.Pop());
    // With no undo kept, the steps already taken from the cell are dropped here; the cell's lists
    // are empty either way.
    if (FUndo.Limit == 0) return;
    // The cell's steps are newer than anything this editor had left to redo, so the old redo list
    // no longer fits the document.
    FRedo.Clear();
    for (auto it = done.rbegin(); it != done.rend(); ++it) FUndo.Push(rootStep(std::move(*it), false));
    for (auto it = undone.rbegin(); it != undone.rend(); ++it) FRedo.Push(rootStep(std::move(*it), true));
}

// Takes the cell editor apart in a fixed order: save its undo steps, close cells nested in it,
// detach what points to it, destroy it, then notify. With no cell open it does nothing, so callers
// need not check.
void TRVEditor::CloseInplace(bool clearing) {
    if (!FInplace) return;
    // Clearing of the whole document is noticed even when the caller did not say so. The flag goes
    // to nested editors and to OnCellEndEdit, and it silences the style events.
    clearing = clearing || FDoc.GetAbsoluteRootData()->State.Contains(TRVState::rvstClearing);
    FinalizeUndoGroup();
    FInplace->Editor->CloseInplace(clearing);
    // Read after the nested editors have closed and before this one is destroyed: these are the
    // styles last in force in the cell.
    const int shownText = FInplace->Editor->FCurTextStyleNo, shownPara = FInplace->Editor->FCurParaStyleNo;
    // This callback holds a bare pointer to the selection inside the TInplace and must be gone
    // before that is destroyed.
    FInplace->Cell->OnGetSelectionBounds = nullptr;
    // FInplace is emptied before any handler runs. A handler that asks sees no open cell, and one
    // that calls CloseInplace again returns at once.
    std::unique_ptr<TInplace> in = std::move(FInplace);
    ++FInplaceSerial;
    // The choice is withdrawn only if it is still this cell; another sub-document chosen meanwhile
    // is left alone.
    if (FDoc.GetChosenRVData() == in->Cell) FDoc.UnassignChosenRVData(in->Cell);
    TRVTableItemInfo* table = in->Table;
    const TCellRef ref = in->Ref;
    if (table) table->ChosenCellRow = table->ChosenCellCol = -1;
    // The editor goes before OnCellEndEdit is called, so the handler finds the cell no longer
    // edited. Row and column come from the copy in ref.
    in.reset();
    if (table && table->OnCellEndEdit) table->OnCellEndEdit(*table, ref.Row, ref.Col, clearing);
    if (OnSelect) OnSelect();
    // The styles of typing are this editor's again (not told while the document goes).
    if (!clearing) TellStylesOfTyping(shownText, shownPara);
}

// The cell editor's bounds --------------------------------------------------------------------------------------

TRectF TRVEditor::InplaceBounds() const { return FInplace ? FInplace->Bounds : TRectF{}; }

void TRVEditor::InplaceMargins(double& x, double& y) const {
    x = FInplace ? FInplace->MarginX : 0;
    y = FInplace ? FInplace->MarginY : 0;
}

bool TRVEditor::InplaceWiderThanBounds() const { return FInplace && FInplace->WiderThanBounds; }

// Stores the place of the cell editor in this document's coordinates. The width is held between 0
// and 10000 and the height is never negative.
void TRVEditor::SetInplaceBounds(double left, double top, double width, double height) {
    if (!FInplace) return;
    constexpr double kMaxInplaceWidth = 10000;
    const double content = FInplace->Cell->DocumentWidth + 2 * FInplace->MarginX;
    // Judged on the width as asked for, so it has to come before the clamp. With a document width
    // of 300 and margins of 2 the content takes 304, and a cell 250 wide sets the flag; a width of
    // 12000 sets it whatever the content.
    FInplace->WiderThanBounds = width > kMaxInplaceWidth || content > std::min(width, kMaxInplaceWidth);
    width = std::clamp(width, 0.0, kMaxInplaceWidth);
    FInplace->Bounds = TRectF{left, top, left + width, top + std::max(0.0, height)};
    FInplace->Table->State.Exclude(TRVTableState::rvtsFormatInplace);
}

// Recomputes where the open cell lies from the current layout, then does the same for cells nested
// in it. It has to run again after a layout change.
void TRVEditor::AdjustInserted() {
    if (!FInplace) return;
    // Emptied first, so that every early return below leaves empty bounds. The methods that
    // convert coordinates test for that and do nothing.
    FInplace->Bounds = TRectF{};
    const TCellRef ref = FInplace->Ref;
    const TRVTableItemInfo& t = *FInplace->Table;
    const int para = Laid() ? FDoc.FindParagraphOfItem(ref.ItemNo) : -1;
    // A row count that differs from the laid-out one means the table changed since it was last
    // formatted; the cell's coordinates are then out of date.
    if (para < 0 || t.Fmt->RowStarts.Count() != t.RowCount()) return;
    const TRVFormattedParagraph& p = FDoc.Paragraphs[static_cast<size_t>(para)];
    if (p.DrawItems.empty()) return;
    // The table's place in the document; the cell's rectangle inside the table.
    const double x = p.DrawItems.front().Left, y = p.Top + p.DrawItems.front().Top;
    const TRVTableCellData& cell = *FInplace->Cell;
    const double extra = cell.GetExtraVOffs();
    FInplace->MarginX = std::max(0, t.CellHPadding());
    FInplace->MarginY = std::max(0, t.CellVPadding());
    // The extra offset moves the top down and shortens the height by the same amount, so the
    // bottom edge stays. With y 100, cell top 40, height 50 and extra 10, the editor runs from 150
    // to 190, and the cell also ends at 190.
    SetInplaceBounds(cell.Left + x, cell.Top + extra + y, cell.Width, cell.Height - extra);
    FInplace->Editor->AdjustInserted();
}

// Opens the cell of a table that a moving caret meets first. False means the caret was not taken
// in: the item is no editable table with rows, or the cell did not open.
bool TRVEditor::EnterItem(int itemNo, TRVEnterDirection from, double x) {
    auto* t = itemNo >= 0 && itemNo < FDoc.ItemCount() ? dynamic_cast<TRVTableItemInfo*>(FDoc.GetItem(itemNo)) : nullptr;
    if (!t || t->Rows().Empty() || !t->Options().Contains(TRVTableOption::rvtoEditing)) return false;
    const int lastRow = t->RowCount() - 1, lastCol = t->ColCount() - 1;
    int row = 0, col = 0;
    switch (from) {
    case TRVEnterDirection::rvedLeft: return EditCell(itemNo, 0, 0, false);
    case TRVEnterDirection::rvedRight: return EditCell(itemNo, lastRow, lastCol, true);
    case TRVEnterDirection::rvedTop:
    case TRVEnterDirection::rvedBottom: {
        const bool bottom = from == TRVEnterDirection::rvedBottom;
        row = bottom ? lastRow : 0;
        col = ColumnAtX(itemNo, *t, x);
        if (!EditCell(itemNo, row, col, bottom)) return false;
        // The caret can be placed by x only once the cell is open, since the position is worked
        // out in the cell's own editor.
        PlaceInplaceCaret(x, bottom);
        return true;
    }
    }
    return false;
}

// Finds the column under a document x. Points left of the table give the first column and points
// right of it the last. Without a layout that matches the table's columns the answer is column 0.
int TRVEditor::ColumnAtX(int itemNo, const TRVTableItemInfo& t, double x) const {
    int col = 0;
    const int para = Laid() ? FDoc.FindParagraphOfItem(itemNo) : -1;
    const TRVFormattedParagraph* p = para >= 0 ? &FDoc.Paragraphs[static_cast<size_t>(para)] : nullptr;
    if (p && !p->DrawItems.empty() && t.Fmt->ColStarts.Count() == t.ColCount()) {
        // The border between two columns lies in the middle of the gap. With columns starting at
        // 0, 100 and 200 and a spacing of 4, the first border is at 98: an x of 97 gives column 0
        // and 99 gives column 1.
        const double tx = x - p->DrawItems.front().Left;
        while (col < t.ColCount() - 1 && tx >= t.Fmt->ColStarts[col + 1] - std::max(0, t.CellHSpacing()) / 2.0) ++col;
    }
    return col;
}

// Puts the caret of the open cell on its first or last line, as near as possible to an x of this
// document. If the cell has no bounds or no lines, the caret stays where EditCell left it.
void TRVEditor::PlaceInplaceCaret(double x, bool lastLine) {
    if (!FInplace || FInplace->Bounds.IsEmpty()) return;
    TRVEditor& in = *FInplace->Editor;
    if (!in.Laid() || in.FDoc.Paragraphs.empty()) return;
    const double cx = x - FInplace->Bounds.Left - FInplace->MarginX;
    const int para = lastLine ? static_cast<int>(in.FDoc.Paragraphs.size()) - 1 : 0;
    // The paragraph is laid out before its lines are read, so that the first or last line is there
    // to aim at.
    in.FFormatter->LayOutParagraphs(para, para);
    const TRVFormattedParagraph& p = in.FDoc.Paragraphs[static_cast<size_t>(para)];
    if (p.Lines.empty()) return;
    const TRVFormattedLine& line = lastLine ? p.Lines.back() : p.Lines.front();
    // Aims at half the line's height, which keeps the hit on this line and off its neighbours.
    const TRVHitResult hit = RVHitTest(*in.FFormatter, cx, p.Top + line.Top + line.Height / 2);
    if (hit.Position.ItemNo < 0) return;
    in.SetCaret(in.NormalizeCaret(hit.Position), false);
    // The wanted x is kept in the cell's own coordinates rather than taken from where the caret
    // landed, so a short line does not shift the column of later up and down moves.
    in.FRememberedX = cx;
    in.CaretMoved(false);
    in.ShowCaret();
    // A line that is a table inside the cell: the caret goes on into it from the same side.
    const int i = in.FSel.Caret.ItemNo;
    if (in.IsTable(i)) in.EnterItem(i, lastLine ? TRVEnterDirection::rvedBottom : TRVEnterDirection::rvedTop, cx);
}

// Gives the x that up and down moves should hold, in this editor's coordinates. It asks the
// innermost editor and adds each cell's offset on the way out: 15 in the cell, bounds at 100 and a
// margin of 2 give 117. A negative FRememberedX means none is kept, and the caret's own left edge
// is used.
double TRVEditor::VerticalMoveX() const {
    if (FInplace) {
        const TRVEditor& in = *FInplace->Editor;
        const double cx = in.FInplace ? in.VerticalMoveX() : in.FRememberedX >= 0 ? in.FRememberedX : in.CaretRect().Left;
        return cx + FInplace->Bounds.Left + FInplace->MarginX;
    }
    return FRememberedX >= 0 ? FRememberedX : CaretRect().Left;
}

// A plain click in an editable table opens the cell and is passed on in the cell's coordinates, so
// nested tables are reached by recursion. An extending click with a cell open stays in that cell.
// Any other click leaves the table and sets or extends the selection of this document.
void TRVEditor::ClickAt(double x, double y, bool extend) {
    if (!Laid()) return;
    TRVCellHit hit;
    if (!extend && RVCellAt(*FFormatter, x, y, hit) && hit.Table->Options().Contains(TRVTableOption::rvtoEditing)) {
        // A cell the table keeps closed takes no click: the caret (or the cell editor) stays where it was.
        if (EditCell(hit.ItemNo, hit.Row, hit.Col)) FInplace->Editor->ClickAt(hit.X, hit.Y, false);
        return;
    }
    if (FInplace && extend) {
        // The in-place selection grows, the point taken into the cell (a drag over other cells selects
        // cells: DragTo).
        const TRectF& b = FInplace->Bounds;
        if (!b.IsEmpty())
            FInplace->Editor->ClickAt(x - b.Left - FInplace->MarginX, y - b.Top - FInplace->MarginY, true);
        return;
    }
    CloseInplace();
    DeselectCells();
    const TRVHitResult h = RVHitTest(*FFormatter, x, y);
    if (h.Position.ItemNo < 0) return;
    SetCaret(NormalizeCaret(h.Position), extend);
    CaretMoved(true);
}

// Decides on each move of the drag whether text or cells are being selected. The anchor is the
// open cell or, once that has been closed by a cell selection, the cell kept in FCells; with
// neither, the drag selects text in this document.
void TRVEditor::DragTo(double x, double y) {
    if (!Laid()) return;
    TCellRef anchor = FInplace ? FInplace->Ref : TCellRef{FCells.ItemNo, FCells.Row, FCells.Col};
    if (anchor.ItemNo < 0) {
        ClickAt(x, y, true);
        return;
    }
    TRVCellHit hit;
    if (!RVCellAt(*FFormatter, x, y, hit, true) || hit.ItemNo != anchor.ItemNo) {
        // The pointer has left the anchor's table: a text selection in the cell still follows it,
        // while a cell selection stays as it was.
        if (FInplace) ClickAt(x, y, true);
        return;
    }
    if (FInplace && hit.Row == anchor.Row && hit.Col == anchor.Col) {
        // Back over the anchor cell itself. If a table inside that cell is in use, the same
        // decision is made again one level down; otherwise the text selection is extended.
        if (FInplace->Editor->FInplace || FInplace->Editor->FCells.ItemNo >= 0) FInplace->Editor->DragTo(hit.X, hit.Y);
        else FInplace->Editor->ClickAt(hit.X, hit.Y, true);
        return;
    }
    // The offsets are signed: from anchor (1,1) to a pointer over (3,0) they are 2 and -1. This
    // closes the cell editor, so from the next move on the anchor is taken from FCells.
    SelectCells(anchor.ItemNo, anchor.Row, anchor.Col, hit.Row - anchor.Row, hit.Col - anchor.Col);
}

// True means the key was used up, even if nothing moved; false means no cell is open and the
// caller may treat Tab as usual. The innermost table gets the key.
bool TRVEditor::TabInTable(bool back) {
    if (!FInplace) return false;
    if (FInplace->Editor->FInplace) return FInplace->Editor->TabInTable(back);
    const TCellRef ref = FInplace->Ref;
    TRVTableItemInfo& t = *FInplace->Table;
    int nr = -1, nc = -1;
    if (t.GetCellTo(ref.Row, ref.Col, back ? TRVCellDirection::rvcdPrev : TRVCellDirection::rvcdNext, nr, nc, true)) {
        // A cell the table keeps closed leaves the caret where it is.
        EditCell(ref.ItemNo, nr, nc);
        return true;
    }
    // Going back from the first cell, or on from the last in a read-only document, is refused but
    // still counts as handled.
    if (back || ReadOnly) {
        Refuse();
        return true;
    }
    // Tab in the last cell: a new row like the last one.
    const int newRow = t.RowCount();
    if (!ChangeTable(ref.ItemNo, [](TRVTableItemInfo& table) {
            table.InsertRows(table.RowCount(), 1, table.RowCount() - 1, false);
            return true;
        }))
        return true;
    EditCell(ref.ItemNo, newRow, 0);
    return true;
}

// Tables get the key first; if none takes it, the caret moves in this document's text, and an
// arrow that lands it on a table carries it on into a cell.
void TRVEditor::KeyMove(TMove move, bool extend, double pageHeight) {
    if (ArrowInTable(move, extend)) return;
    const TRVPosition before = FSel.Caret;
    // Read before the move: once the caret stands on the table, its rectangle no longer tells
    // where it came from.
    const double x = CaretRect().Left;
    MoveCaret(move, extend, pageHeight);
    const int i = FSel.Caret.ItemNo;
    // Extending moves, non-arrow moves and moves that went nowhere do not enter a table.
    if (extend || !IsArrow(move) || FSel.Caret == before || i < 0 || i >= FDoc.ItemCount()) return;
    if (!dynamic_cast<TRVTableItemInfo*>(FDoc.GetItem(i))) return;
    // Entering a table: from the left its first cell, from the right its last; from above the cell of
    // its first row under the caret, from below that of its last row.
    TRVEnterDirection from = TRVEnterDirection::rvedLeft;
    if (move == TMove::Left) from = TRVEnterDirection::rvedRight;
    if (move == TMove::Down) from = TRVEnterDirection::rvedTop;
    if (move == TMove::Up) from = TRVEnterDirection::rvedBottom;
    EnterItem(i, from, FRememberedX >= 0 ? FRememberedX : x);
}

// Handles a key while cells are selected or a cell is open, and returns true if it was used up.
// Non-arrow moves are handled here too. With selected cells an extending arrow resizes the
// selection and a plain key ends it; with an open cell the key goes to the cell's editor.
bool TRVEditor::ArrowInTable(TMove move, bool extend) {
    if (FCells.ItemNo >= 0) {
        TRVTableItemInfo* t = CellSelectionTable();
        if (!t) {
            // The table no longer holds the selection, so the note of it is dropped and the key is
            // treated as if there were none.
            FCells.ItemNo = -1;
            return false;
        }
        if (!extend) {
            // Copied first, because DeselectCells resets FCells. If the anchor cell does not open,
            // the false result lets KeyMove move the caret in the text instead.
            const TCellSelection anchor = FCells;
            DeselectCells();
            return EditCell(anchor.ItemNo, anchor.Row, anchor.Col);
        }
        if (!IsArrow(move)) return true;
        // The far corner moves one cell, within the grid.
        int r = FCells.Row + FCells.RowOffs, c = FCells.Col + FCells.ColOffs;
        if (move == TMove::Left && c >= 1) --c;
        if (move == TMove::Right && c < t->ColCount() - 1) ++c;
        if (move == TMove::Up && r >= 1) --r;
        if (move == TMove::Down && r < t->RowCount() - 1) ++r;
        // A copy, because DeselectCells below withdraws the stored state. The state exists only
        // for selections begun with the keyboard from an open cell; in others, coming back to the
        // anchor leaves that one cell selected.
        const TStoredInplace stored = FStoredInplace;
        if (r == FCells.Row && c == FCells.Col && stored.Stored && stored.Ref.ItemNo == FCells.ItemNo) {
            // Back on the anchor: the selection ends and the cell editor it closed opens again.
            DeselectCells();
            if (EditCell(stored.Ref.ItemNo, stored.Ref.Row, stored.Ref.Col)) {
                TRVEditor& in = *FInplace->Editor;
                const int n = FInplace->Cell->ItemCount();
                auto fits = [&](TRVPosition p) {
                    return p.ItemNo >= 0 && p.ItemNo < n && p.Offs >= FInplace->Cell->GetOffsBeforeItem(p.ItemNo) &&
                           p.Offs <= FInplace->Cell->GetOffsAfterItem(p.ItemNo);
                };
                // The stored selection is restored only if both ends are still valid positions in
                // the cell; otherwise the cell simply stays open with the caret where EditCell put
                // it.
                if (fits(stored.Sel.Anchor) && fits(stored.Sel.Caret))
                    in.SetSelectionBounds(stored.Sel.Anchor.ItemNo, stored.Sel.Anchor.Offs, stored.Sel.Caret.ItemNo,
                                          stored.Sel.Caret.Offs);
            }
            return true;
        }
        SelectCells(FCells.ItemNo, FCells.Row, FCells.Col, r - FCells.Row, c - FCells.Col);
        // SelectCells withdraws the stored state but leaves its contents, so setting the flag
        // again is enough to keep the way back to the cell editor.
        FStoredInplace.Stored = stored.Stored;
        return true;
    }
    if (!FInplace) return false;
    TRVEditor& in = *FInplace->Editor;
    // Something deeper is in use, and that level decides about its own edges; this one takes no
    // further part in the key.
    if (in.FInplace || in.FCells.ItemNo >= 0) {
        in.KeyMove(move, extend);
        return true;
    }
    // Inside the cell the caret moves as in the main text, into a table it lands on too.
    const TRVPosition before = in.Caret();
    in.KeyMove(move, extend);
    // An arrow that did not move the in-place caret is the sign that it stands at the edge of the
    // cell.
    if (!IsArrow(move) || !(in.Caret() == before)) return true;
    // The in-place caret stands at the cell's edge in the key's direction: the move over it comes after
    // this key, and only while the same cell editor is open on the same table.
    const std::weak_ptr<char> alive = FAlive;
    const unsigned serial = FInplaceSerial;
    const TRVTableItemInfo* table = FInplace->Table;
    QueueCall([this, alive, serial, table, move, extend] {
        // The liveness test must come first: if the editor has been destroyed, the members read
        // after it no longer exist.
        if (alive.expired() || !FInplace || FInplaceSerial != serial || FInplace->Table != table) return;
        const int itemNo = FInplace->Ref.ItemNo;
        if (itemNo < 0 || itemNo >= FDoc.ItemCount() || FDoc.GetItem(itemNo) != table) return;
        CrossCellEdge(move, extend);
    });
    return true;
}

// Calls gather in the outermost editor, so cells at any depth share one queue. Without an
// OnCallQueued handler nobody would run the queue, and the call is made at once.
void TRVEditor::QueueCall(std::function<void()> call) {
    if (FOwner) {
        FOwner->QueueCall(std::move(call));
        return;
    }
    if (!OnCallQueued) {
        call();
        return;
    }
    FQueued.push_back(std::move(call));
    // Only the first call of a round is announced; later ones are run by the same RunQueuedCalls.
    if (FQueued.size() == 1) OnCallQueued();
}

void TRVEditor::RunQueuedCalls() {
    // Calls queued while these run wait for the next round (the control is told again).
    std::vector<std::function<void()>> calls;
    calls.swap(FQueued);
    const std::weak_ptr<char> alive = FAlive;
    for (auto& call : calls) {
        call();
        // A call may destroy this editor. The list being walked is local, so the loop can stop
        // here without touching a member.
        if (alive.expired()) return;
    }
}

// Takes the caret out of the open cell in the direction of the key: to a neighbouring cell, into a
// cell selection when extending, or out of the table. A cell must be open, as ref and the table
// are read from FInplace at once.
void TRVEditor::CrossCellEdge(TMove move, bool extend) {
    const TCellRef ref = FInplace->Ref;
    TRVTableItemInfo& t = *FInplace->Table;
    const bool vertical = move == TMove::Up || move == TMove::Down;
    // Up and down go to the row above or below at the caret's x (the x kept over earlier moves).
    const double x = VerticalMoveX();
    int nr = -1, nc = -1;
    bool found = false;
    if (vertical) {
        // Down passes over all rows the cell covers: a cell in row 1 with a RowSpan of 2 leads to
        // row 3. The column comes from the caret's x, so under a wide cell the move lands below
        // the caret and not below the cell's first column.
        nr = move == TMove::Up ? ref.Row - 1 : ref.Row + FInplace->Cell->RowSpan;
        nc = ColumnAtX(ref.ItemNo, t, x);
        found = nr >= 0 && nr < t.RowCount();
    } else {
        found = t.GetCellTo(ref.Row, ref.Col, move == TMove::Right ? TRVCellDirection::rvcdRight : TRVCellDirection::rvcdLeft,
                            nr, nc, true);
    }
    if (extend) {
        if (t.Options().Contains(TRVTableOption::rvtoNoCellSelect)) return;
        // Right and Down step over the whole span of the cell: from column 1 with a ColSpan of 2
        // the corner goes to column 3, provided the table has one. Otherwise the corner stays, and
        // a key that changes nothing is dropped.
        int r = ref.Row, c = ref.Col;
        if (move == TMove::Left && c >= 1) --c;
        if (move == TMove::Right && c + t.GetCells(ref.Row, ref.Col)->ColSpan < t.ColCount()) c += t.GetCells(ref.Row, ref.Col)->ColSpan;
        if (move == TMove::Up && r >= 1) --r;
        if (move == TMove::Down && r + t.GetCells(ref.Row, ref.Col)->RowSpan < t.RowCount()) r += t.GetCells(ref.Row, ref.Col)->RowSpan;
        if (r == ref.Row && c == ref.Col) return;
        // The cell editor and its selection are kept for the selection's return to this cell.
        const TStoredInplace stored{true, ref, FInplace->Sel};
        SelectCells(ref.ItemNo, ref.Row, ref.Col, r - ref.Row, c - ref.Col);
        FStoredInplace = stored;
        return;
    }
    if (found) {
        // Moving left or up enters at the cell's end, otherwise at its start. For vertical moves
        // the caret is then placed at x on the nearest line.
        if (EditCell(ref.ItemNo, nr, nc, move == TMove::Left || move == TMove::Up) && vertical)
            PlaceInplaceCaret(x, move == TMove::Up);
        return;
    }
    // Out of the table into the document before or after it: up and down to the line above or below at
    // the caret's x (into a table there as from that side), left and right to the text beside it.
    CloseInplace();
    const bool forward = move == TMove::Right || move == TMove::Down;
    const int next = ref.ItemNo + (forward ? 1 : -1);
    if (next < 0 || next >= FDoc.ItemCount()) {
        // The table is the first or last item, so the caret stops beside it: offset 1 after the
        // table, offset 0 before it.
        SetCaret({ref.ItemNo, forward ? 1 : 0}, false);
    } else if (vertical && Laid()) {
        FRememberedX = x;
        SetCaret(VerticalMove({ref.ItemNo, forward ? 1 : 0}, forward ? 1 : -1, false), false);
    } else {
        SetCaret(NormalizeCaret({next, forward ? FDoc.GetOffsBeforeItem(next) : FDoc.GetOffsAfterItem(next)}), false);
    }
    CaretMoved(!vertical);
    ShowCaret();
    const int i = FSel.Caret.ItemNo;
    // The caret may still stand on the table it just left if there was no line to go to; testing
    // for another item keeps it from going straight back in.
    if (vertical && i != ref.ItemNo && IsTable(i))
        EnterItem(i, forward ? TRVEnterDirection::rvedTop : TRVEnterDirection::rvedBottom, x);
}

// Selects a rectangle of cells from an anchor and signed offsets to the opposite corner. Any open
// cell is closed and a selection in another table is dropped.
void TRVEditor::SelectCells(int itemNo, int row, int col, int rowOffs, int colOffs) {
    auto* t = itemNo >= 0 && itemNo < FDoc.ItemCount() ? dynamic_cast<TRVTableItemInfo*>(FDoc.GetItem(itemNo)) : nullptr;
    if (!t) return;
    // A stored cell editor belongs to the selection it was stored for, so a new one starts without
    // it. Callers that continue the old selection put it back afterwards.
    FStoredInplace.Stored = false;
    CloseInplace();
    if (FCells.ItemNo >= 0 && FCells.ItemNo != itemNo) DeselectCells();
    t->Select(row, col, rowOffs, colOffs);
    // The table has the last word: FCells is updated only if the table now reports a selection.
    if (!t->State.Contains(TRVTableState::rvtsSelExists)) return;
    FCells = TCellSelection{itemNo, row, col, rowOffs, colOffs};
    // The document's selection is the table: a selection save (copy) writes its selected cells.
    SetSelectionRaw({itemNo, 0}, {itemNo, 1});
    FDoc.Invalidate();
    if (OnSelect) OnSelect();
}

void TRVEditor::DeselectCells() {
    // Withdrawn even when no cells are selected, so this line stays ahead of the return.
    FStoredInplace.Stored = false;
    if (FCells.ItemNo < 0) return;
    const int itemNo = FCells.ItemNo;
    if (TRVTableItemInfo* t = CellSelectionTable()) t->Deselect();
    FCells.ItemNo = -1;
    // The selection shrinks to a caret before the table, but only if the caret is still on that
    // table; one moved elsewhere is left alone.
    if (FSel.Caret.ItemNo == itemNo) SetSelectionRaw({itemNo, 0}, {itemNo, 0});
    FDoc.Invalidate();
    if (OnSelect) OnSelect();
}

// Looks in order at the open cell, the selected cells and the caret standing on a table; -1 if
// none of them names one.
int TRVEditor::CurrentTableNo() const {
    int itemNo = EditedCell().ItemNo;
    if (itemNo < 0) CellSelectionTable(&itemNo);
    if (itemNo < 0 && FSel.Caret.ItemNo >= 0 && FSel.Caret.ItemNo < FDoc.ItemCount() &&
        dynamic_cast<const TRVTableItemInfo*>(FDoc.GetItem(FSel.Caret.ItemNo)))
        itemNo = FSel.Caret.ItemNo;
    return itemNo;
}

bool TRVEditor::SelectCurrentTable() {
    // The caret in a table inside the edited cell: that table, the innermost, is the one meant.
    if (FInplace && FInplace->Editor->CurrentTableNo() >= 0) return FInplace->Editor->SelectCurrentTable();
    // Looked up before CloseInplace and DeselectCells, which remove what the answer may rest on.
    const int itemNo = CurrentTableNo();
    if (itemNo < 0) {
        Refuse();
        return false;
    }
    CloseInplace();
    DeselectCells();
    SetSelectionBounds(itemNo, FDoc.GetOffsBeforeItem(itemNo), itemNo, FDoc.GetOffsAfterItem(itemNo));
    return true;
}

// FCells alone is not proof of a selection, so the item must still be a table and that table must
// still report one. itemNo is written only on success, and CurrentTableNo relies on its value
// surviving a failure.
TRVTableItemInfo* TRVEditor::CellSelectionTable(int* itemNo) const {
    if (FCells.ItemNo < 0 || FCells.ItemNo >= FDoc.ItemCount()) return nullptr;
    auto* t = dynamic_cast<TRVTableItemInfo*>(FDoc.GetItem(FCells.ItemNo));
    if (!t || !t->State.Contains(TRVTableState::rvtsSelExists)) return nullptr;
    if (itemNo) *itemNo = FCells.ItemNo;
    return t;
}

// Runs a command in a temporary editor over each chosen cell and gathers the undo steps of those
// editors in one record, so the whole command is undone at once. Cells are visited row by row, and
// which is asked about a cell just before the command runs there.
void TRVEditor::ApplyToCells(int itemNo, TRVTableItemInfo& t, const std::function<bool(int row, int col)>& which,
                             const std::function<void(TRVEditor& cellEditor)>& command) {
    TStep step(*this, TRVUndoType::rvutStyleNo);
    auto record = std::make_unique<TRVUndoMultiCellsModify>(&FDoc, itemNo);
    for (int r = 0; r < t.RowCount(); ++r)
        for (int c = 0; c < t.ColCount(); ++c) {
            TRVTableCellData* cell = t.GetCells(r, c);
            if (!cell || !which(r, c)) continue;
            // The temporary editor's selection disturbs this flag of the cell, so it is noted here
            // and put back once that editor is gone.
            const bool selected = cell->State.Contains(TRVState::rvstCompletelySelected);
            TRVSelection sel;
            TRVFormatter* sub = FFormatter && FFormatter->IsFormatted() ? &FFormatter->SubFormatter(*cell) : nullptr;
            {
                TRVEditor ed(*cell, sub, sel);
                ed.ReadOnly = ReadOnly;
                ed.EditorOptions = EditorOptions;
                ed.OnStyleConversion = OnStyleConversion;
                ed.OnParaStyleConversion = OnParaStyleConversion;
                // The whole cell is selected, so commands that work on a selection reach all of
                // its content.
                ed.SelectAll();
                command(ed);
                TRVUndoMultiCellsModify::TEntry entry;
                entry.Row = r;
                entry.Col = c;
                while (!ed.FUndo.Empty()) entry.Steps.push_back(ed.FUndo.Pop());
                // Popping gave the latest step first; the entry keeps them in the order made, so
                // 3, 2, 1 becomes 1, 2, 3.
                std::reverse(entry.Steps.begin(), entry.Steps.end());
                if (!entry.Steps.empty()) record->Entries.push_back(std::move(entry));
            }
            // The cell editor leaves: the cell is the table's again (its selection state stays the table's).
            if (selected) cell->State.Include(TRVState::rvstCompletelySelected);
        }
    if (record->Entries.empty()) return;
    Record(std::move(record));
    UndoItemsChanged(itemNo, itemNo, itemNo);
}

// If no cells are selected at this level, the call goes down through the open cells; where there
// is no cell selection at all, the command runs once, on the innermost editor.
void TRVEditor::ApplyToSelectedCells(const std::function<void(TRVEditor& cellEditor)>& command) {
    int itemNo = -1;
    TRVTableItemInfo* t = CellSelectionTable(&itemNo);
    if (!t) {
        if (FInplace) {
            FInplace->Editor->ApplyToSelectedCells(command);
        } else {
            command(*this);
        }
        return;
    }
    ApplyToCells(itemNo, *t, [t](int r, int c) { return t->IsCellSelected(r, c); }, command);
}

bool TRVEditor::ApplyStyleConversionToSubRVDatas(int userData, bool selectedOnly, TRVEStyleConversionType convType) {
    // A cell edited below a cell: the innermost table is the one meant.
    if (FInplace && (FInplace->Editor->FInplace || FInplace->Editor->FCells.ItemNo >= 0))
        return FInplace->Editor->ApplyStyleConversionToSubRVDatas(userData, selectedOnly, convType);
    using K = TRVEStyleConversionType;
    const TRVStyle* style = FDoc.GetRVStyle();
    int count = -1; // the number of things userData may name; -1: any value
    if (convType == K::rvscTextStyle) count = style ? style->TextStyles().Count() : 0;
    if (convType == K::rvscParaStyle) count = style ? style->ParaStyles().Count() : 0;
    if (convType == K::rvscTextStyleTemplate || convType == K::rvscParaStyleTemplate)
        count = style ? style->StyleTemplates().Count() : 0;
    int itemNo = -1, top = 0, left = 0, rows = 0, cols = 0;
    // The target is needed even when selectedOnly is false, as it tells which table is meant.
    const bool target = TargetCells(itemNo, top, left, rows, cols);
    auto* t = target ? dynamic_cast<TRVTableItemInfo*>(FDoc.GetItem(itemNo)) : nullptr;
    if (!t || !t->Options().Contains(TRVTableOption::rvtoEditing) || ReadOnly || (count >= 0 && (userData < 0 || userData >= count))) {
        Refuse();
        return false;
    }
    // Both facts are taken before the cell is closed; afterwards the edited cell could no longer
    // be told.
    const bool cellsSelected = CellSelectionTable() != nullptr;
    const TCellRef edited = EditedCell();
    CloseInplace();
    const std::function<bool(int, int)> which = [&](int r, int c) {
        if (!selectedOnly) return true;
        // Without selected cells, the cell that was being edited is the only one that counts as
        // selected.
        return cellsSelected ? t->IsCellSelected(r, c) : r == edited.Row && c == edited.Col;
    };
    ApplyToCells(itemNo, *t, which, [&](TRVEditor& ed) {
        switch (convType) {
        case K::rvscParaStyle: ed.ApplyParaStyle(userData); break;
        case K::rvscTextStyle: ed.ApplyTextStyle(userData); break;
        case K::rvscParaStyleConversion: ed.ApplyParaStyleConversion(userData); break;
        case K::rvscTextStyleConversion: ed.ApplyStyleConversion(userData); break;
        case K::rvscParaStyleTemplate: ed.ApplyParaStyleTemplate(userData); break;
        case K::rvscTextStyleTemplate: ed.ApplyTextStyleTemplate(userData); break;
        }
    });
    // Opened again only if a cell was edited before; a cell selection was never given up and needs
    // nothing.
    if (edited.ItemNo >= 0) EditCell(edited.ItemNo, edited.Row, edited.Col);
    return true;
}

// False if no cells are selected or if some cell would not be emptied; the others are cleared all
// the same.
bool TRVEditor::ClearSelectedCells() {
    if (FInplace) return FInplace->Editor->ClearSelectedCells();
    if (!CellSelectionTable()) return false;
    bool refused = false;
    ApplyToSelectedCells([&](TRVEditor& ed) {
        // An empty cell has no selection even after SelectAll, and that is not a refusal.
        if (ed.SelectionExists() && !ed.DeleteSelection()) refused = true;
    });
    return !refused;
}

// Empties the selected cells and types the text into the first of them as one undo step. False
// means no cells are selected and the text is still to be typed; in a read-only document the
// typing is refused, but counts as handled.
bool TRVEditor::TypeIntoSelectedCells(StringView text) {
    if (FInplace) return FInplace->Editor->TypeIntoSelectedCells(text);
    int itemNo = -1;
    TRVTableItemInfo* t = CellSelectionTable(&itemNo);
    if (!t) return false;
    if (ReadOnly) {
        Refuse();
        return true;
    }
    int firstRow = -1, firstCol = -1;
    ApplyToCells(
        itemNo, *t,
        [&](int r, int c) {
            if (!t->IsCellSelected(r, c)) return false;
            // Cells are asked about row by row, so the first hit is the topmost row's leftmost
            // selected cell. It is known before the command runs on that cell, which compares
            // itself with it.
            if (firstRow < 0) {
                firstRow = r;
                firstCol = c;
            }
            return true;
        },
        [&](TRVEditor& ed) {
            if (ed.SelectionExists()) ed.DeleteSelection();
            if (&ed.Document() == t->GetCells(firstRow, firstCol)) ed.KeyPressText(text);
        });
    DeselectCells();
    // Opened at its end, so that typing goes on behind the new text.
    if (firstRow >= 0) EditCell(itemNo, firstRow, firstCol, true);
    return true;
}

bool TRVEditor::ApplyToTableCells(int itemNo, const std::function<void(TRVEditor& cellEditor)>& command) {
    auto* t = itemNo >= 0 && itemNo < FDoc.ItemCount() ? dynamic_cast<TRVTableItemInfo*>(FDoc.GetItem(itemNo)) : nullptr;
    if (!t || !t->Options().Contains(TRVTableOption::rvtoEditing)) return false;
    ApplyToCells(itemNo, *t, [](int, int) { return true; }, command);
    return true;
}

// Gives the rectangle a table command works on: the bounds of the selected cells, otherwise the
// whole span of the open cell. An open cell at (2,1) with a RowSpan of 2 gives top 2 and rows 2.
// After a false result the outputs must not be used.
bool TRVEditor::TargetCells(int& itemNo, int& top, int& left, int& rows, int& cols) {
    if (TRVTableItemInfo* t = CellSelectionTable(&itemNo))
        return t->GetNormalizedSelectionBounds(false, top, left, cols, rows);
    if (!FInplace) return false;
    itemNo = FInplace->Ref.ItemNo;
    top = FInplace->Ref.Row;
    left = FInplace->Ref.Col;
    rows = FInplace->Cell->RowSpan;
    cols = FInplace->Cell->ColSpan;
    return true;
}

// Runs a structure change as one undo step, or not at all: if the change returns false or throws
// ERaveDoveError, its records are reverted and it is refused. A negative itemNo means the table
// with the selected or open cell. Afterwards the caret is before the table and no cell is open.
bool TRVEditor::ChangeTable(int itemNo, const std::function<bool(TRVTableItemInfo& table)>& change) {
    if (itemNo < 0) {
        int top = 0, left = 0, rows = 0, cols = 0;
        if (!TargetCells(itemNo, top, left, rows, cols)) itemNo = -1;
    }
    auto* table = itemNo >= 0 && itemNo < FDoc.ItemCount() ? dynamic_cast<TRVTableItemInfo*>(FDoc.GetItem(itemNo)) : nullptr;
    if (!table || ReadOnly || IsDeleteProtected(itemNo)) {
        Refuse();
        return false;
    }
    // The change may remove the very cell being edited, so its editor goes first, and its steps
    // land in the undo list ahead of the table's. Callers must have worked out their rows and
    // columns by now, as the selection is gone after this.
    CloseInplace();
    DeselectCells();
    // The table records each step of the change in this step (TTableHost); a table that cannot record
    // (it does not know itself as this document's item) is not changed.
    TRVEditor& root = RootEditor();
    TRVEditor* const previous = root.SetTableTarget(this);
    if (RootEditor().FUndo.Limit != 0 && table->RecordingItemNo() != itemNo) {
        root.SetTableTarget(previous);
        Refuse();
        return false;
    }
    TStep step(*this, TRVUndoType::rvutModifyItem);
    // The step may already hold records from an enclosing group; remembering the count keeps a
    // refusal from reverting those too.
    const size_t before = FStep ? FStep->Records.size() : 0;
    bool ok = false;
    try {
        ok = change(*table);
    } catch (const ERaveDoveError&) {
        ok = false;
    }
    // Put back on success and on refusal alike, and before the records are reverted.
    root.SetTableTarget(previous);
    if (!ok) {
        // What was changed before the refusal is taken back.
        if (FStep) {
            while (FStep->Records.size() > before) {
                // Newest first, since each record expects the table as it was right after its own
                // change.
                FStep->Records.back()->Apply(*this);
                FStep->Records.pop_back();
            }
        }
        Refuse();
        return false;
    }
    UndoItemsChanged(itemNo, itemNo, itemNo);
    SetSelectionRaw({itemNo, 0}, {itemNo, 0});
    return true;
}

TRVEditor& TRVEditor::RootEditor() {
    TRVEditor* e = this;
    while (e->FOwner) e = e->FOwner;
    return *e;
}

// With top 1 and rows 2, inserting below puts the new rows at 3, modelled on row 2; inserting
// above puts them at 1, modelled on row 1. The bounds are read before ChangeTable, which drops the
// selection they come from.
bool TRVEditor::InsertRows(bool below, int count) {
    int itemNo = -1, top = 0, left = 0, rows = 0, cols = 0;
    if (!TargetCells(itemNo, top, left, rows, cols)) return false;
    return ChangeTable(itemNo, [&](TRVTableItemInfo& t) {
        t.InsertRows(below ? top + rows : top, count, below ? top + rows - 1 : top, false);
        return true;
    });
}

bool TRVEditor::InsertCols(bool right, int count) {
    int itemNo = -1, top = 0, left = 0, rows = 0, cols = 0;
    if (!TargetCells(itemNo, top, left, rows, cols)) return false;
    return ChangeTable(itemNo, [&](TRVTableItemInfo& t) {
        // As for rows: with left 1 and cols 2, the new columns go in at 3 after the model of
        // column 2, or at 1 after that of column 1.
        t.InsertCols(right ? left + cols : left, count, right ? left + cols - 1 : left, false);
        return true;
    });
}

bool TRVEditor::DeleteRows() {
    int itemNo = -1, top = 0, left = 0, rows = 0, cols = 0;
    if (!TargetCells(itemNo, top, left, rows, cols)) return false;
    return ChangeTable(itemNo, [&](TRVTableItemInfo& t) {
        if (rows >= t.RowCount()) return false; // a table keeps at least one row
        t.DeleteRows(top, rows, true);
        return true;
    });
}

bool TRVEditor::DeleteCols() {
    int itemNo = -1, top = 0, left = 0, rows = 0, cols = 0;
    if (!TargetCells(itemNo, top, left, rows, cols)) return false;
    return ChangeTable(itemNo, [&](TRVTableItemInfo& t) {
        // Deleting every column is refused as a whole, not cut down to what could go.
        if (cols >= t.ColCount()) return false;
        t.DeleteCols(left, cols, true);
        return true;
    });
}

bool TRVEditor::MergeCells() {
    int itemNo = -1, top = 0, left = 0, rows = 0, cols = 0;
    if (!TargetCells(itemNo, top, left, rows, cols)) return false;
    return ChangeTable(itemNo, [&](TRVTableItemInfo& t) {
        // The table is asked before anything is touched; a "no" ends as a refusal with the table
        // unchanged. Both calls take cols before rows.
        if (!t.CanMergeCells(top, left, cols, rows, true)) return false;
        t.Rows().MergeCells(top, left, cols, rows, true, true);
        return true;
    });
}

bool TRVEditor::UnmergeCells() {
    int itemNo = -1, top = 0, left = 0, rows = 0, cols = 0;
    if (!TargetCells(itemNo, top, left, rows, cols)) return false;
    return ChangeTable(itemNo, [&](TRVTableItemInfo& t) {
        bool any = false;
        for (int r = top; r < top + rows; ++r)
            for (int c = left; c < left + cols; ++c)
                if (const TRVTableCellData* cell = t.GetCells(r, c); cell && (cell->RowSpan > 1 || cell->ColSpan > 1)) any = true;
        // With no spanning cell in the area there is nothing to undo a merge of, and the command
        // is refused rather than accepted without effect.
        if (!any) return false;
        t.UnmergeCells(top, left, cols, rows, true, true);
        return true;
    });
}

bool TRVEditor::SplitCells(bool vertically, int count) {
    int itemNo = -1, top = 0, left = 0, rows = 0, cols = 0;
    // Splitting into fewer than two parts is turned down quietly, before any cell is closed.
    if (count < 2 || !TargetCells(itemNo, top, left, rows, cols)) return false;
    return ChangeTable(itemNo, [&](TRVTableItemInfo& t) {
        if (vertically) t.Rows().SplitCellsVertically(top, left, cols, rows, count);
        else t.Rows().SplitCellsHorizontally(top, left, cols, rows, count);
        return true;
    });
}

bool TRVEditor::SetCellColor(TColor color) {
    int itemNo = -1, top = 0, left = 0, rows = 0, cols = 0;
    if (!TargetCells(itemNo, top, left, rows, cols)) return false;
    return ChangeTable(itemNo, [&](TRVTableItemInfo& t) {
        // The rectangle is cut off at the table's edges, and positions without a cell are passed
        // over. The single colour changes are made inside one ChangeTable call, so they are undone
        // together.
        for (int r = top; r < top + rows && r < t.RowCount(); ++r)
            for (int c = left; c < left + cols && c < t.ColCount(); ++c)
                if (t.GetCells(r, c)) t.SetCellColor(color, r, c);
        return true;
    });
}

} // namespace brimlow
