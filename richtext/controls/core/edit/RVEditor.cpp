// The editor's steps, its recorded primitive changes, undo and redo, and the host it is to the document.
#include "richtext/controls/core/edit/RVEditor.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/core/CodePage.h"
#include "richtext/controls/core/edit/RVUndoTable.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNonTextItem.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVParaInfo.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleAccess.h"

namespace brimlow {

// The host the editor is to its document tree. Tables record the steps of their changes here while one
// of the editor's table commands runs (ChangeTable sets Target: the editor, this one or a cell editor
// below it, whose document holds the table); each request becomes one record of Target's step in
// progress. Outside a command the undo limit answered is 0, so a table changed from outside (while a
// document is built) records nothing.
class TRVEditor::TTableHost : public IRVEditorHost, private IRVUndoRecorder {
public:
    // The reference is only stored here; the editor passes itself in while its own members are
    // still being constructed.
    explicit TTableHost(TRVEditor& editor) : FEditor(editor) {}
    TRVEditor* Target = nullptr;

    // With no Target the answer is 0, whatever limit the user set. With one, the limit is the
    // outer editor's, even when Target is the editor of a cell below it.
    int UndoLimit() const override { return Target ? FEditor.FUndo.Limit : 0; }
    IRVUndoRecorder& UndoRecorder() override { return *this; }
    bool CanChange() override { return !FEditor.ReadOnly; }
    bool CanModifyCell(TRVTableItemInfo&, int, int) override { return !FEditor.ReadOnly; }
    void BeginItemModify(TCustomRVData&, int) override {}
    void EndItemModify(TCustomRVData&, int) override {}
    void Change() override {
        if (FEditor.OnChange) FEditor.OnChange();
    }
    void RestartLiveSpelling(TCustomRVData&, int) override {}
    // The command that changed the table decides which cell is edited after it.
    void CreateInplaceEditor(TRVTableItemInfo&, int, int, bool) override {}
    // The editor whose document holds the note records the change: this one, or the editor of the cell
    // being edited in place (at any depth). A note elsewhere (in a cell not being edited) changes
    // without an undo step.
    void ChangeNoteDocument(TCustomRVData& rvData, int itemNo, const std::function<AnsiString()>& saveOld,
                            const std::function<void()>& change) override {
        // The walk compares document addresses: it starts at this editor and goes down one open
        // cell at a time, so a note in a cell being edited inside another cell is found at the
        // third document tried.
        TRVEditor* ed = &FEditor;
        while (ed && &ed->FDoc != &rvData) ed = ed->FInplace ? ed->FInplace->Editor.get() : nullptr;
        // No editor on the path owns the document, so there is no step to put a record in. The
        // change is still made and the host's listener is told directly.
        if (!ed) {
            change();
            Change();
            return;
        }
        ed->ChangeNoteDocument(itemNo, saveOld, change);
    }

private:
    TCustomRVData* Owner() { return &Target->FDoc; }
    template <typename R, typename... A>
    R& Add(A&&... args) {
        // The check comes before Owner(), which goes through Target. It also makes sure the record
        // is kept, since Record drops what it is given when no step is open.
        if (!Target || !Target->FStep) throw ERaveDoveError(u"A table change was recorded outside an edit");
        auto record = std::make_unique<R>(Owner(), std::forward<A>(args)...);
        // The reference is taken before ownership moves to the step. The record lives on the heap
        // and does not move with its pointer, so callers can go on filling in fields and slots
        // after it has been recorded.
        R& r = *record;
        Target->Record(std::move(record));
        return r;
    }
    // Finds the table in Target's document by item number and throws if the number is out of range
    // or the item is of another kind, so callers can use the result without a test.
    TRVTableItemInfo& Table(int itemNo) {
        auto* t = itemNo >= 0 && itemNo < Target->FDoc.ItemCount()
                      ? dynamic_cast<TRVTableItemInfo*>(Target->FDoc.GetItem(itemNo))
                      : nullptr;
        if (!t) throw ERaveDoveError(u"A table change was recorded for an item that is no table");
        return *t;
    }
    // Fresh cells held for positions that become covered (the cells freed there were fresh).
    void HoldFresh(TRVUndoTableSwap& r, TRVTableItemInfo& t, int row, int col, int rowCount, int colCount) {
        // Adds one slot for each position, row by row: row 2, col 1 with counts 1 and 2 gives
        // slots (2,1) and (2,2). A count of zero or less adds none. Each cell comes from the row
        // it is held for and is told which record holds it before the slot takes ownership.
        for (int i = row; i < row + rowCount; ++i)
            for (int k = col; k < col + colCount; ++k) {
                std::unique_ptr<TRVTableCellData> fresh = t.Rows().Items(i)->NewCell();
                fresh->MovingToUndoList(&r);
                r.Slots.push_back({i, k, std::move(fresh)});
            }
    }

    // The step opened by the running command already groups the records, so the calls a table
    // makes to begin, group or end a sequence have nothing to do here.
    void BeginUndoSequence(TRVUndoType) override {}
    void SetUndoGroupMode(bool) override {}
    void ItemModifyTerminator(int) override {}
    // The name arrives as a view and is copied into a string, because the record outlives the
    // call. The two flags are not used.
    void ModifyItemIntProperty(int itemNo, std::string_view name, int64_t oldValue, bool, bool) override {
        Add<TRVUndoModifyItemIntProperty>(itemNo).Values.emplace_back(std::string(name), oldValue);
    }
    void ModifyCellIntProperty(int itemNo, int row, int col, std::string_view name, int64_t oldValue, bool,
                               bool) override {
        Add<TRVUndoModifyCellIntProperty>(itemNo, row, col).Values.emplace_back(std::string(name), oldValue);
    }
    void ModifyCellStrProperty(int itemNo, int row, int col, std::string_view name, const String& oldValue) override {
        Add<TRVUndoModifyCellStrProperty>(itemNo, row, col, std::string(name), oldValue);
    }
    // The values go into one record, so they are taken back together instead of property by
    // property.
    void ModifyCellIntProperties(int itemNo, int row, int col,
                                 const std::vector<std::pair<std::string_view, int64_t>>& values) override {
        auto& r = Add<TRVUndoModifyCellIntProperties>(itemNo, row, col);
        for (const auto& [name, value] : values) r.Values.emplace_back(std::string(name), value);
    }
    void ModifyVisibleBorders(int itemNo, int row, int col, bool left, bool top, bool right, bool bottom) override {
        Add<TRVUndoModifyVisibleBorders>(itemNo, row, col, std::array<bool, 4>{left, top, right, bottom});
    }
    // The record gets its own copy of the old picture, since the table may drop its picture once
    // the new one is set. Null records that there was none.
    void ModifyBackgroundImage(int itemNo, int row, int col, const TGraphic* oldImage) override {
        Add<TRVUndoModifyBackgroundImage>(itemNo, row, col, oldImage ? oldImage->Clone() : nullptr);
    }
    void RowVAlign(int itemNo, int row, int oldValue) override { Add<TRVUndoRowVAlign>(itemNo, row, oldValue); }
    void InsertTableRows(int itemNo, int row, int count) override { Add<TRVUndoInsertTableRows>(itemNo, row, count); }
    void InsertTableCell(int itemNo, int row, int col) override { Add<TRVUndoInsertTableCell>(itemNo, row, col); }
    // An empty rectangle changes nothing, so it leaves no record behind.
    void InsertEmptyCell(int itemNo, int row, int col, int rowCount, int colCount) override {
        if (rowCount > 0 && colCount > 0) Add<TRVUndoInsertEmptyCell>(itemNo, row, col, rowCount, colCount);
    }
    void FreeEmptyCell(int itemNo, int row, int col, int rowCount, int colCount) override {
        TRVTableItemInfo& t = Table(itemNo);
        HoldFresh(Add<TRVUndoFreeEmptyCell>(itemNo), t, row, col, rowCount, colCount);
    }
    void Span(int itemNo, int row, int col, bool colSpan, int oldValue) override {
        auto& r = Add<TRVUndoSpan>(itemNo);
        r.SpanRow = row;
        r.SpanCol = col;
        r.ColSpan = colSpan;
        r.Span = oldValue;
    }
    void ChangeEmptyCellStyles(int itemNo, int row, int col, int oldStyleNo, int oldParaNo) override {
        Add<TRVUndoChangeEmptyCellStyles>(itemNo, row, col, oldStyleNo, oldParaNo);
    }
    // The span is read from the cell itself, so this must be called before the cell is widened.
    // The cell keeps its own position and the ones to its right become covered: at col 2 with
    // colSpan 3, fresh cells are held for columns 3 and 4.
    void SpreadOverEmptyCells(int itemNo, int row, int col, int colSpan) override {
        TRVTableItemInfo& t = Table(itemNo);
        const TRVTableCellData* cell = t.GetCells(row, col);
        auto& r = Add<TRVUndoSpreadOverEmptyCells>(itemNo);
        r.SpanRow = row;
        r.SpanCol = col;
        r.ColSpan = true;
        // A position without a cell counts as span 1.
        r.Span = cell ? cell->ColSpan : 1;
        HoldFresh(r, t, row, col + 1, 1, colSpan - 1);
    }
    // The slot marks where the new cell starts, and it is empty because nothing stood there before
    // the split. For the cell at row 1, col 2 with newStart 3, a horizontal split gives slot (3,2)
    // and a vertical one (1,3). The span and best size kept are those of the direction being
    // split: row span and height, or column span and width.
    void CellSplit(int itemNo, bool horizontal, int row, int col, int newStart, bool, int oldBest) override {
        const TRVTableCellData* cell = Table(itemNo).GetCells(row, col);
        // The two record types differ, so both are cast to their common base to give the
        // conditional one type.
        TRVUndoTableSwap& r = horizontal ? static_cast<TRVUndoTableSwap&>(Add<TRVUndoCellSpitHorz>(itemNo))
                                         : static_cast<TRVUndoTableSwap&>(Add<TRVUndoCellSpitVert>(itemNo));
        r.Slots.push_back({horizontal ? newStart : row, horizontal ? col : newStart, nullptr});
        r.SpanRow = row;
        r.SpanCol = col;
        r.ColSpan = !horizontal;
        r.Span = cell ? (horizontal ? cell->RowSpan : cell->ColSpan) : 1;
        r.HasBest = true;
        r.BestIsHeight = horizontal;
        r.Best = oldBest;
    }
    // The reference returned is to the record already in the step, so what the caller adds to it
    // is kept with the step.
    TRVUndoInfo& DeleteRows(int itemNo, int index, int count, std::span<TRVTableRow* const>) override {
        return Add<TRVUndoDeleteRows>(itemNo, index, count);
    }
    TRVUndoInfo& DeleteCols(int itemNo, int index, int count, std::span<TRVTableCellData* const> entries) override {
        // The entries are the removed columns' cells for all rows together, so 12 entries for 3
        // columns mean 4 rows. A count of 0 gives 0 rows rather than a division by zero.
        const int rows = count > 0 ? static_cast<int>(entries.size()) / count : 0;
        auto& r = Add<TRVUndoDeleteCols>(itemNo, rows, index, count);
        r.ExpectHeld(entries);
        return r;
    }
    TRVUndoInfo& Merge(int itemNo, int topRow, int leftCol, int oldColSpan, int oldRowSpan, int oldBestWidth, int, int,
                       std::span<const TRVUndoMergeItem> absorbed) override {
        return Add<TRVUndoMerge>(itemNo, topRow, leftCol, oldColSpan, oldRowSpan, oldBestWidth, absorbed);
    }
    void Unmerge(int itemNo, int row, int col, int oldColSpan, int oldRowSpan, bool, bool, int oldBestWidth,
                 int oldBestHeight) override {
        Add<TRVUndoUnmerge>(itemNo, row, col, oldColSpan, oldRowSpan, oldBestWidth, oldBestHeight);
    }
    TRVUndoInfo& CellsClear(int itemNo, std::span<const int> rows, std::span<const int> cols,
                            std::span<TRVTableCellData* const>) override {
        return Add<TRVUndoCellsClear>(itemNo, rows, cols);
    }
    // Uses the same record type as CellsClear; the last argument tells the two cases apart.
    void CellsFilled(int itemNo, std::span<const int> rows, std::span<const int> cols) override {
        Add<TRVUndoCellsClear>(itemNo, rows, cols, true);
    }

    TRVEditor& FEditor;
};

// Returns the previous target so that a command can put it back when it ends, which also works
// when one command runs inside another. Null turns recording off again.
TRVEditor* TRVEditor::SetTableTarget(TRVEditor* target) {
    return std::exchange(FTableHost->Target, target);
}

TRVEditor::TRVEditor(TCustomRVFormattedData& doc, TRVFormatter* formatter, TRVSelection& selection)
    : FDoc(doc), FFormatter(formatter), FSel(selection), FTableHost(std::make_unique<TTableHost>(*this)) {
    // The redo list has its own limit, set once here; SetUndoLimit changes the limit of the undo
    // list and leaves this one alone.
    FRedo.Limit = -1;
    FDoc.SetEditorHost(FTableHost.get());
    // Sets the starting state of steps, selection and typing styles by the same path that a later
    // change of document takes.
    DocumentReplaced();
}

TRVEditor::~TRVEditor() {
    // The cell editor goes first, while the document and the host it works under are still in
    // place.
    FInplace.reset();
    // The document holds a plain pointer to the host. The host is a member, destroyed after this
    // body, so the document has to let go of it here.
    FDoc.SetEditorHost(nullptr);
}

// Steps ------------------------------------------------------------------------------------------------------

void TRVEditor::OpenStep(TRVUndoType kind) {
    // The depth is raised on every call, but a step is made only when none exists. Inside an undo
    // group the depth is back at 0 while FStep is still set, so a new scope joins the group's
    // step, and the step keeps the kind it was opened with.
    if (FStepDepth++ == 0 && !FStep) {
        FStep = std::make_unique<TRVUndoStep>();
        FStep->Kind = kind;
        // Selection and cells are copied before the first change, because changes move item
        // numbers and Undo has to restore what was selected at this moment.
        FStep->SelectionBefore = FSel;
        FStep->CellsBefore = SelectedCells();
    }
}

void TRVEditor::CloseStep() {
    // Inner scopes and scopes inside a group end here; the work below is done once for the whole
    // step.
    if (--FStepDepth > 0 || FGroupDepth > 0) return;
    // The step is taken out of FStep before anything else runs, so the editor counts as idle when
    // the callbacks below are called, and Undo or Redo called from them is not turned away.
    std::unique_ptr<TRVUndoStep> step = std::move(FStep);
    // The recount comes before the layout because it can mark more paragraphs as changed, and
    // those must reach the formatter in the same update.
    if (FMarkersChanged) RecountMarkers();
    if (!FDeferLayout) UpdateLayout();
    // Deferring holds for one step; the next one is laid out as usual unless it is asked for
    // again.
    FDeferLayout = false;
    // A step that recorded nothing is thrown away, so a command without effect does not cost the
    // user the redo list.
    const bool changed = step && !step->Records.empty();
    if (changed) {
        step->SelectionAfter = FSel;
        step->CellsAfter = SelectedCells();
        // With a limit of 0 the step is dropped here. The redo list needs no clearing in that
        // case, since SetUndoLimit(0) has emptied it.
        if (FUndo.Limit != 0) {
            FUndo.Push(std::move(step));
            FRedo.Clear();
        }
    }
    // The flag is read after the recount, which can set it too, and cleared before the callbacks,
    // so that a change made by a handler is counted as new.
    const bool raise = FChanged;
    FChanged = false;
    CaretMoved(true);
    if (raise && OnChange) OnChange();
    ShowCaret();
}

// With no step open the record is destroyed: the change stays in the document but cannot be
// undone. The changed flag is set either way.
void TRVEditor::Record(std::unique_ptr<TRVUndoRecord> record) {
    FChanged = true;
    if (FStep) FStep->Records.push_back(std::move(record));
}

void TRVEditor::Refuse() { FDoc.Beep(); }

void TRVEditor::ChangeNoteDocument(int itemNo, const std::function<AnsiString()>& saveOld,
                                   const std::function<void()>& change) {
    TStep step(*this, TRVUndoType::rvutModifyItem);
    // Saving the old content can be costly, so it is skipped when no undo is kept. Otherwise it
    // must run before the change, as afterwards the old content is gone.
    if (FUndo.Limit == 0) {
        change();
    } else {
        AnsiString old = saveOld();
        change();
        Record(std::make_unique<TRVUndoChangeDocInfo>(&FDoc, itemNo, std::move(old)));
    }
    // The item keeps its number but may now have another size, so it is reported as replaced by
    // itself.
    UndoItemsChanged(itemNo, itemNo, itemNo);
}

// OpenStep raises the depth to 1 and the last line takes it back to 0, while the group count stays
// at 1. That count is what makes CloseStep return early for scopes inside the group.
void TRVEditor::BeginUndoGroup(TRVUndoType kind) {
    OpenStep(kind);
    ++FGroupDepth;
    --FStepDepth; // the group holds the step open, not a scope
}

void TRVEditor::EndUndoGroup() {
    // An end without a matching begin is ignored.
    if (FGroupDepth == 0) return;
    --FGroupDepth;
    // CloseStep lowers the depth by one, so the level given up in BeginUndoGroup is lent back
    // first. With nested groups, or inside a scope still open, CloseStep returns early and the
    // step is finished by whichever ends last.
    ++FStepDepth;
    CloseStep();
}

TRVUndoType TRVEditor::LastUndoKind() const {
    return const_cast<TRVUndoList&>(FUndo).Last().Kind;
}

// Layout -------------------------------------------------------------------------------------------------------

void TRVEditor::UndoItemsChanged(int first, int oldLast, int newLast) {
    FChanged = true;
    // Without a layout there is nothing to bring up to date, so no range is kept; the change
    // itself still counts.
    if (!FFormatter || !FFormatter->IsFormatted()) return;
    if (!FDirty) {
        FDirty = true;
        FDirtyFirst = first;
        FDirtyOldLast = oldLast;
        FDirtyNewLast = newLast;
        return;
    }
    // The changes so far turned old items [F, OL] into the current [F, CL]; this one turns current
    // [first, oldLast] into [first, newLast]. Together they cover the union.
    const int shift = FDirtyNewLast - FDirtyOldLast;
    const int end = std::max(FDirtyNewLast, oldLast);
    if (oldLast > FDirtyNewLast) FDirtyOldLast = oldLast - shift;
    FDirtyNewLast = end + (newLast - oldLast);
    FDirtyFirst = std::min(FDirtyFirst, first);
}

void TRVEditor::UpdateLayout() {
    // A range noted earlier means nothing to a formatter without a layout, so it is forgotten.
    if (!FFormatter || !FFormatter->IsFormatted()) {
        FDirty = false;
        return;
    }
    if (FDirty) {
        FDirty = false;
        FFormatter->ItemsChanged(FDirtyFirst, FDirtyOldLast, FDirtyNewLast);
    }
    // Runs even when no item changed. The listener is called last, when the layout and the
    // inserted controls agree again.
    FFormatter->Update();
    AdjustInserted();
    if (OnLayoutChanged) OnLayoutChanged();
}

bool TRVEditor::Laid() const { return FFormatter && FFormatter->IsFormatted(); }

// Primitive changes ----------------------------------------------------------------------------------------------

void TRVEditor::DoInsertItems(int index, std::vector<std::unique_ptr<TCustomRVItemInfo>> items) {
    const int n = static_cast<int>(items.size());
    if (n == 0) return;
    for (int k = 0; k < n; ++k) {
        std::unique_ptr<TCustomRVItemInfo>& item = items[static_cast<size_t>(k)];
        // The document's list takes the text as a separate argument, so it is moved out of the
        // item before the item itself is handed over.
        TRVRawByteString text = std::move(item->ItemText);
        item->Inserting(&FDoc, text, false);
        // The pointer is needed because the item is moved into the list below, while its Inserted
        // call can be made only once it has a place there.
        TCustomRVItemInfo* added = item.get();
        FDoc.Items().InsertObject(index + k, std::move(text), std::move(item));
        added->Inserted(&FDoc, index + k);
        FDoc.AttachItemCheckpoint(index + k);
        // A marker must also stand in the document's marker list, which the recount works from.
        // The flag puts that recount off until the step closes, so several new markers cost one
        // recount.
        if (added->StyleNo == rvsnListMarker) {
            FDoc.AddMarkerInList(index + k);
            FMarkersChanged = true;
        }
        FDoc.AddSeqInList(index + k);
    }
    // The items are in the document already, so the record is not applied here: it notes the place
    // and the count, and undoing it takes them out. DoDeleteItems makes the same kind of record
    // and applies it at once, which moves the items into it.
    Record(std::make_unique<TRVUndoItems>(&FDoc, index, n));
    // An old range ending before its start stands for no old items: two items inserted at 4 are
    // reported as [4,3] turned into [4,5].
    UndoItemsChanged(index, index - 1, index + n - 1);
}

void TRVEditor::DoInsertItem(int index, std::unique_ptr<TCustomRVItemInfo> item) {
    std::vector<std::unique_ptr<TCustomRVItemInfo>> items;
    // The vector is filled by push_back because a unique pointer cannot be copied out of an
    // initializer list.
    items.push_back(std::move(item));
    DoInsertItems(index, std::move(items));
}

void TRVEditor::DoDeleteItems(int index, int count) {
    if (count <= 0) return;
    auto r = std::make_unique<TRVUndoItems>(&FDoc, index, count);
    r->Apply(*this);
    Record(std::move(r));
}

// Replaces the characters from 'from' up to 'to'. The new text must already be in the item's own
// encoding, as RawForItem returns it.
void TRVEditor::DoReplaceText(int itemNo, int from, int to, const TRVRawByteString& raw) {
    if (from == to && raw.empty()) return;
    // Typing goes on where it ended: the last record grows instead of a new one being made.
    if (FStep && !FStep->Records.empty() && from == to) {
        // The record can grow only if it is the step's latest, is for this item, took no text out,
        // and its inserted text ends exactly here. With Pos 3 and InDoc 2 that is position 5.
        if (auto* last = dynamic_cast<TRVUndoText*>(FStep->Records.back().get());
            last && last->ItemNo == itemNo && last->Held.empty() && last->Pos + last->InDoc == from) {
            TCustomRVItemInfo* item = FDoc.GetItem(itemNo);
            // Positions count characters but the text is stored as bytes, two for each unit of a
            // Unicode item. One such character typed at position 5 goes in at byte 10 and adds 1
            // to InDoc, not 2.
            const size_t unit = item->IsUnicode() ? 2 : 1;
            item->ItemText.insert(static_cast<size_t>(from) * unit, raw);
            last->InDoc += static_cast<int>(raw.size() / unit);
            FChanged = true;
            UndoItemsChanged(itemNo, itemNo, itemNo);
            return;
        }
    }
    auto r = std::make_unique<TRVUndoText>(&FDoc, itemNo, from, to - from, raw);
    r->Apply(*this);
    Record(std::move(r));
}

void TRVEditor::DoSetStyleNo(int itemNo, int styleNo, const TRVRawByteString* newText, bool unicode) {
    // The record is filled with the wanted state and applied, and the same object then goes into
    // the step for undo. The other setters below work in the same way.
    auto r = std::make_unique<TRVUndoItemState>(&FDoc, itemNo);
    r->StyleNo = styleNo;
    // The options start from the item's present ones, so that nothing but the Unicode flag
    // changes.
    TRVItemOptions options = FDoc.GetItem(itemNo)->ItemOptions;
    if (unicode) options.Include(TRVItemOption::rvioUnicode);
    else options.Exclude(TRVItemOption::rvioUnicode);
    r->ItemOptions = options;
    // Style, flag and bytes change in one record, so undo cannot leave text stored in one encoding
    // under a style of another. Without new text the bytes stay as they are.
    if (newText) r->Text = *newText;
    r->Apply(*this);
    Record(std::move(r));
}

void TRVEditor::DoSetParaNo(int itemNo, int paraNo) {
    // Setting the value the item already has makes no record, so a command that changes nothing
    // leaves its step empty and CloseStep drops it. The setters below test for this too.
    if (FDoc.GetItem(itemNo)->ParaNo == paraNo) return;
    auto r = std::make_unique<TRVUndoItemState>(&FDoc, itemNo);
    r->ParaNo = paraNo;
    r->Apply(*this);
    Record(std::move(r));
}

void TRVEditor::DoSetOptions(int itemNo, TRVItemOptions options) {
    if (FDoc.GetItem(itemNo)->ItemOptions == options) return;
    auto r = std::make_unique<TRVUndoItemState>(&FDoc, itemNo);
    r->ItemOptions = options;
    r->Apply(*this);
    Record(std::move(r));
}

void TRVEditor::DoSetTag(int itemNo, TRVTag tag) {
    if (FDoc.GetItem(itemNo)->Tag == tag) return;
    auto r = std::make_unique<TRVUndoItemState>(&FDoc, itemNo);
    r->Tag = std::move(tag);
    r->Apply(*this);
    Record(std::move(r));
}

void TRVEditor::DoSetAssociatedStyle(int itemNo, int styleNo) {
    if (FDoc.GetItem(itemNo)->GetAssociatedTextStyleNo() == styleNo) return;
    auto r = std::make_unique<TRVUndoItemState>(&FDoc, itemNo);
    r->AssociatedTextStyleNo = styleNo;
    r->Apply(*this);
    Record(std::move(r));
}

// Undo and redo ------------------------------------------------------------------------------------------------

void TRVEditor::KeepTableSelectionWithItsCells() {
    // A step made over selected cells remembers the document's selection of their table; restored
    // without those cells selected it would stand for the whole table, and the next key would replace
    // the table. The caret goes before the table instead.
    TRVPosition a, b;
    FSel.Ordered(a, b);
    // Goes on only for a selection that covers exactly one item from offset 0 to 1, which is how a
    // whole table is selected.
    if (a.ItemNo < 0 || a.ItemNo != b.ItemNo || a.ItemNo >= FDoc.ItemCount() || a.Offs != 0 || b.Offs != 1) return;
    if (!dynamic_cast<const TRVTableItemInfo*>(FDoc.GetItem(a.ItemNo))) return;
    int cellsItemNo = -1;
    // The cells of this very table are selected, so the document's selection is right as it is.
    if (CellSelectionTable(&cellsItemNo) && cellsItemNo == a.ItemNo) return;
    SetSelectionRaw(a, a);
}

TRVEditor::TCellSelection TRVEditor::SelectedCells() const { return CellSelectionTable() ? FCells : TCellSelection{}; }

void TRVEditor::SelectCellsOfStep(const TCellSelection& cells) {
    const auto* t = cells.ItemNo >= 0 && cells.ItemNo < FDoc.ItemCount()
                        ? dynamic_cast<const TRVTableItemInfo*>(FDoc.GetItem(cells.ItemNo))
                        : nullptr;
    // The sums are made in 64 bits so that they cannot overflow. Offsets may be negative: row 3
    // with offset -2 reaches row 1. Both corners must lie inside the table as it is now, or the
    // cells are not selected.
    auto inGrid = [t](int64_t r, int64_t c) { return r >= 0 && r < t->RowCount() && c >= 0 && c < t->ColCount(); };
    if (t && inGrid(cells.Row, cells.Col) &&
        inGrid(static_cast<int64_t>(cells.Row) + cells.RowOffs, static_cast<int64_t>(cells.Col) + cells.ColOffs))
        SelectCells(cells.ItemNo, cells.Row, cells.Col, cells.RowOffs, cells.ColOffs);
    // Runs whether or not the cells could be selected; if they were not, it moves the caret off
    // the table.
    KeepTableSelectionWithItsCells();
}

bool TRVEditor::CanUndo() const { return !FUndo.Empty() || (FInplace && FInplace->Editor->CanUndo()); }

bool TRVEditor::CanRedo() const { return !FRedo.Empty() || (FInplace && FInplace->Editor->CanRedo()); }

void TRVEditor::ReopenCellOfStep(const TRVUndoStep& step, bool undone) {
    // A negative item number marks a step that was not made in a cell.
    if (step.CellItemNo < 0 || !IsTable(step.CellItemNo)) return;
    const auto& t = static_cast<const TRVTableItemInfo&>(*FDoc.GetItem(step.CellItemNo));
    // The step may have changed the table's size or merged cells, so the place must still exist
    // and hold a cell of its own.
    if (step.CellRow >= t.RowCount() || step.CellCol >= t.ColCount() || !t.GetCells(step.CellRow, step.CellCol))
        return;
    if (!t.Options().Contains(TRVTableOption::rvtoEditing) || !EditCell(step.CellItemNo, step.CellRow, step.CellCol))
        return;
    const TRVSelection& sel = undone ? step.CellSelectionBefore : step.CellSelectionAfter;
    const TCustomRVData& cell = *FInplace->Cell;
    // Both ends of the remembered selection are checked against the cell's present content; if
    // either does not fit, the selection EditCell left stays.
    auto fits = [&](TRVPosition p) {
        return p.ItemNo >= 0 && p.ItemNo < cell.ItemCount() && p.Offs >= cell.GetOffsBeforeItem(p.ItemNo) &&
               p.Offs <= cell.GetOffsAfterItem(p.ItemNo);
    };
    if (fits(sel.Anchor) && fits(sel.Caret))
        FInplace->Editor->SetSelectionBounds(sel.Anchor.ItemNo, sel.Anchor.Offs, sel.Caret.ItemNo, sel.Caret.Offs);
    FInplace->Editor->SelectCellsOfStep(undone ? step.CellCellsBefore : step.CellCellsAfter);
    FInplace->Editor->ShowCaret();
}

void TRVEditor::Undo() {
    // A step in progress has records that are not on the list yet; taking back an older one
    // beneath them would mix up item numbers.
    if (FStep) return;
    // While a cell is edited, its own steps are taken back there first.
    if (FInplace && FInplace->Editor->CanUndo()) {
        FInplace->Editor->Undo();
        return;
    }
    CloseInplace(); // the cell's pending edits become steps first
    // Tested after the cell is closed, since closing it can add the very step to be undone.
    if (FUndo.Empty()) return;
    std::unique_ptr<TRVUndoStep> step = FUndo.Pop();
    // The step's selection takes the place of the cells selected now.
    DeselectCells();
    try {
        step->Undo(*this);
    } catch (const Exception&) {
        // The step has left the undo list and is destroyed on return, so a step that failed
        // partway cannot be run again.
        UndoListBroken();
        return;
    }
    // The plain selection is set first, because SelectCellsOfStep ends by checking it against the
    // cells that are really selected.
    SetSelectionRaw(step->SelectionBefore.Anchor, step->SelectionBefore.Caret);
    SelectCellsOfStep(step->CellsBefore);
    // Handing the step to the redo list moves its pointer and not the object, so the reference can
    // still be used below.
    const TRVUndoStep& undone = *step;
    FRedo.Push(std::move(step));
    if (FMarkersChanged) RecountMarkers();
    UpdateLayout();
    // The listener is called below in any case; a flag left set would make the next step report a
    // change it did not make.
    FChanged = false;
    CaretMoved(true);
    // The cell is opened after the layout is up to date, since it is placed within that layout.
    ReopenCellOfStep(undone, true);
    if (OnChange) OnChange();
    ShowCaret();
}

void TRVEditor::Redo() {
    if (FStep) return;
    if (FInplace && FInplace->Editor->CanRedo()) {
        FInplace->Editor->Redo();
        return;
    }
    // Closing the cell may add a step, and a new step clears the redo list, so the list is tested
    // after this.
    CloseInplace();
    if (FRedo.Empty()) return;
    std::unique_ptr<TRVUndoStep> step = FRedo.Pop();
    DeselectCells();
    try {
        step->Redo(*this);
    } catch (const Exception&) {
        UndoListBroken();
        return;
    }
    // Takes the state stored when the step was closed, where Undo takes the one stored when it was
    // opened.
    SetSelectionRaw(step->SelectionAfter.Anchor, step->SelectionAfter.Caret);
    SelectCellsOfStep(step->CellsAfter);
    const TRVUndoStep& redone = *step;
    FUndo.Push(std::move(step));
    if (FMarkersChanged) RecountMarkers();
    UpdateLayout();
    FChanged = false;
    CaretMoved(true);
    ReopenCellOfStep(redone, false);
    if (OnChange) OnChange();
    ShowCaret();
}

void TRVEditor::UndoListBroken() {
    // The document was changed without the editor, so its steps no longer fit: they are dropped (the
    // document stays as it is) and the layout is made afresh.
    Refuse();
    FUndo.Clear();
    FRedo.Clear();
    // The changed range and the marker flag may come from a half-done step, so they are dropped
    // and the whole document is formatted at its present width.
    FDirty = false;
    FMarkersChanged = false;
    if (Laid()) {
        FFormatter->Format(FDoc.FormattedWidth);
        AdjustInserted();
        if (OnLayoutChanged) OnLayoutChanged();
    }
    if (OnChange) OnChange();
}

void TRVEditor::SetUndoLimit(int value) {
    FUndo.Limit = value;
    FUndo.Trim();
    // With undo off, CloseStep no longer clears the redo list, so steps left there would stop
    // fitting the document after the next edit.
    if (value == 0) FRedo.Clear();
}

void TRVEditor::ClearUndo() {
    FUndo.Clear();
    FRedo.Clear();
}

void TRVEditor::DocumentReplaced() {
    // The cell editor is dropped without closing the cell in the usual way, which would turn its
    // pending edits into steps for a document that is gone.
    FInplace.reset();
    FCells.ItemNo = -1;
    ClearUndo();
    FStep.reset();
    FStepDepth = FGroupDepth = 0;
    FDirty = false;
    FMarkersChanged = false;
    FChanged = false;
    FTypingStyleSet = false;
    const TRVPosition start = DocStart();
    FSel.Anchor = FSel.Caret = start;
    // The styles of typing come from the new document alone (text style 0 and paragraph style 0 in an empty
    // one), never from the one before.
    const int oldText = FCurTextStyleNo, oldPara = FCurParaStyleNo;
    // The old numbers are kept above and compared at the end, so each listener is called only if
    // its style really differs, and not for the passing value 0.
    FCurTextStyleNo = FCurParaStyleNo = 0;
    FollowCaretStyles(false);
    if (FCurTextStyleNo != oldText && OnCurTextStyleChanged) OnCurTextStyleChanged();
    if (FCurParaStyleNo != oldPara && OnCurParaStyleChanged) OnCurParaStyleChanged();
}

// Numbering ----------------------------------------------------------------------------------------------------

void TRVEditor::RecountMarkers() {
    // Cleared first, so that every way out leaves no recount pending.
    FMarkersChanged = false;
    TRVMarkerList* list = FDoc.GetMarkers(false);
    if (!list || list->Count() == 0) return;
    // The shown text of each marker before the recount, to find the ones that change.
    std::unordered_map<const TRVMarkerItemInfo*, String> before;
    std::vector<int> firstOfList;
    for (int i = 0; i < list->Count(); ++i) {
        TRVMarkerItemInfo* m = list->Marker(i);
        before.emplace(m, m->DisplayString);
        // Notes where each list first appears: markers of lists 2, 2, 5, 2 give places 0 and 2.
        // Each list is then recounted once, from its first marker on. Markers with a negative list
        // number belong to no list and are passed over.
        if (m->ListNo >= 0 && std::none_of(firstOfList.begin(), firstOfList.end(),
                                           [&](int k) { return list->Marker(k)->ListNo == m->ListNo; }))
            firstOfList.push_back(i);
    }
    for (int k : firstOfList) list->RecalcCounters(k, FDoc.GetRVStyle());
    // Paragraphs whose marker shows another text are laid out again.
    bool any = false;
    // A short look at the markers alone saves a walk through the whole document when no text
    // changed.
    for (int i = 0; i < list->Count() && !any; ++i) any = before[list->Marker(i)] != list->Marker(i)->DisplayString;
    if (!any) return;
    for (int i = 0; i < FDoc.ItemCount(); ++i) {
        TCustomRVItemInfo* item = FDoc.GetItem(i);
        // The style number is what makes the cast to a marker below valid.
        if (item->StyleNo != rvsnListMarker) continue;
        auto it = before.find(static_cast<const TRVMarkerItemInfo*>(item));
        if (it != before.end() && it->second != static_cast<TRVMarkerItemInfo*>(item)->DisplayString)
            UndoItemsChanged(i, i, i);
    }
}

// Protection and kinds -------------------------------------------------------------------------------------------

// While cells are selected the document's selection is their table: an edit of the document itself
// (typing, Enter, a paste, a picture) would replace the whole table, so it is refused; commands on the
// selected cells go to the cells.
bool TRVEditor::CanChange() { return !ReadOnly && !CellSelectionTable(); }

bool TRVEditor::IsParaReadOnly(int itemNo) const {
    const TRVStyle* style = FDoc.GetRVStyle();
    // Without styles, or for an item number outside the document, nothing counts as read-only.
    if (!style || itemNo < 0 || itemNo >= FDoc.ItemCount()) return false;
    return const_cast<TRVStyle*>(style)->ParaStyles().Items(FDoc.GetItem(itemNo)->ParaNo).Options().Contains(
        TRVParaOption::rvpaoReadOnly);
}

bool TRVEditor::IsTextModifyProtected(int itemNo) const {
    const TRVStyle* style = FDoc.GetRVStyle();
    const TCustomRVItemInfo* item = FDoc.GetItem(itemNo);
    // Items other than text have no text style to carry this protection, so they are not covered
    // here.
    if (!style || !item->IsText()) return false;
    return const_cast<TRVStyle*>(style)->TextStyles().Items(FDoc.GetActualStyle(*item)).Protection().Contains(
        TRVProtectOption::rvprModifyProtect);
}

bool TRVEditor::IsDeleteProtected(int itemNo) const {
    const TCustomRVItemInfo* item = FDoc.GetItem(itemNo);
    // An item other than text carries its delete protection itself; text takes it from its style.
    if (!item->IsText()) {
        const auto* nonText = dynamic_cast<const TRVNonTextItemInfo*>(item);
        return nonText && nonText->DeleteProtect;
    }
    const TRVStyle* style = FDoc.GetRVStyle();
    return style && const_cast<TRVStyle*>(style)->TextStyles().Items(FDoc.GetActualStyle(*item)).Protection().Contains(
                        TRVProtectOption::rvprDeleteProtect);
}

bool TRVEditor::IsFullWidth(int itemNo) const {
    return FDoc.GetItem(itemNo)->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth);
}

bool TRVEditor::IsMarker(int itemNo) const { return FDoc.GetItem(itemNo)->StyleNo == rvsnListMarker; }

bool TRVEditor::IsTable(int itemNo) const {
    // Accepts any number, so callers may pass one remembered from before a change.
    return itemNo >= 0 && itemNo < FDoc.ItemCount() && dynamic_cast<const TRVTableItemInfo*>(FDoc.GetItem(itemNo));
}

// Styles of new text ---------------------------------------------------------------------------------------------

int TRVEditor::UnicodeTwin(int styleNo) {
    TRVStyle* style = FDoc.GetRVStyle();
    if (!style) return styleNo;
    TFontInfos& fonts = style->TextStyles();
    TFontInfo twin;
    twin.Assign(fonts.Items(styleNo));
    twin.SetUnicode(true);
    // An equal style is looked for first, so that repeated calls reuse one twin instead of adding
    // a style each time. An added style is not recorded in the step and stays after an undo.
    int found = fonts.FindSuchStyle(styleNo, twin, RVAllFontInfoProperties);
    if (found < 0) {
        TFontInfo& added = fonts.Add();
        added.Assign(twin);
        added.SetStandard(false);
        found = fonts.Count() - 1;
    }
    return found;
}

std::unique_ptr<TCustomRVItemInfo> TRVEditor::NewTextItem(int& styleNo, int paraNo, StringView text, TRVTag tag) {
    const TRVStyle* style = FDoc.GetRVStyle();
    // The style number is passed by reference: if the text does not fit the style's code page it
    // becomes that of the Unicode twin, and the caller must go on with the new number. Without
    // styles the text is converted to the code page even if characters are lost.
    bool unicode = style && RVTextStyleUnicode(*style, styleNo);
    TRVRawByteString raw;
    if (!unicode) {
        const int codePage = FDoc.GetStyleCodePage(styleNo);
        if (style && !IsStringConvertibleToCodePage(text, codePage)) {
            styleNo = UnicodeTwin(styleNo);
            unicode = true;
        } else {
            raw = StringToMultiByte(codePage, text);
        }
    }
    if (unicode) raw = StringToRawUnicode(text);
    std::unique_ptr<TCustomRVItemInfo> item = CreateItemByStyleNo(styleNo, &FDoc);
    item->ParaNo = paraNo;
    item->Tag = std::move(tag);
    // The flag must agree with the bytes stored below, because the item's text is read according
    // to it.
    if (unicode) item->ItemOptions.Include(TRVItemOption::rvioUnicode);
    item->ItemText = std::move(raw);
    return item;
}

void TRVEditor::ChangeItemStyle(int itemNo, int styleNo) {
    TCustomRVItemInfo* item = FDoc.GetItem(itemNo);
    const TRVStyle* style = FDoc.GetRVStyle();
    if (!item->IsText() || !style) return;
    const bool wasUnicode = item->IsUnicode();
    bool unicode = RVTextStyleUnicode(*style, styleNo);
    const int oldCodePage = FDoc.GetItemCodePage(itemNo);
    // Text and code page are read while the item still has its old style, which is what tells how
    // its bytes are to be understood.
    const String text = FDoc.GetItemTextW(itemNo);
    if (!unicode && !IsStringConvertibleToCodePage(text, FDoc.GetStyleCodePage(styleNo))) {
        styleNo = UnicodeTwin(styleNo);
        unicode = true;
    }
    // Tested after the twin is chosen, as the twin may be the style the item already has.
    if (styleNo == item->StyleNo) return;
    // The bytes can stay if both styles are Unicode or both use the same code page; otherwise the
    // text is encoded again, so that "abc" grows from 3 bytes to 6 when it becomes Unicode.
    if (unicode == wasUnicode && (unicode || oldCodePage == FDoc.GetStyleCodePage(styleNo))) {
        DoSetStyleNo(itemNo, styleNo, nullptr, unicode);
        return;
    }
    const TRVRawByteString raw = unicode ? StringToRawUnicode(text) : StringToMultiByte(FDoc.GetStyleCodePage(styleNo), text);
    DoSetStyleNo(itemNo, styleNo, &raw, unicode);
}

TRVRawByteString TRVEditor::RawForItem(int itemNo, StringView text) {
    TCustomRVItemInfo* item = FDoc.GetItem(itemNo);
    if (item->IsUnicode()) return StringToRawUnicode(text);
    const int codePage = FDoc.GetItemCodePage(itemNo);
    if (!FDoc.GetRVStyle() || IsStringConvertibleToCodePage(text, codePage)) return StringToMultiByte(codePage, text);
    // The new text does not fit the item's code page, so the whole item is changed to the Unicode
    // twin first. This is a recorded change of its own and must come before the text is inserted,
    // or the item would hold two encodings.
    ChangeItemStyle(itemNo, UnicodeTwin(FDoc.GetActualStyle(*item)));
    return StringToRawUnicode(text);
}

} // namespace brimlow
