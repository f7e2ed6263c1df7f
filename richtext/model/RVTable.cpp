// Tables: construction, rows and access, queries, properties with their three setting paths, and the
// item's answers to the document (insertion, loading, style usage, the document tree, undo records).
#include "richtext/model/RVTable.h"

#include <algorithm>
#include <limits>

#include "platform/core/MathUtil.h"
#include "richtext/model/RVEditorHost.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleUsage.h"

namespace brimlow {

// --- TRVTableRow -------------------------------------------------------------------------------------------

TRVTableRow::TRVTableRow(int nCols, TRVTableRows* rows) : FRows(rows) {
    // FRows is set by the initializer list before this body runs, so the cells made below can
    // reach their table and document through the row from the start.
    SetCapacity(nCols);
    for (int i = 0; i < nCols; ++i) AddCell();
}

TRVTableRow::~TRVTableRow() {
    // The cells go while they can still reach their row and table.
    Clear();
}

// The row keeps no document pointer of its own but reads the one in its row list, so Inserting,
// MovingToUndoList and MovingFromUndoList redirect every row by changing that single field.
TCustomRVData* TRVTableRow::GetParentRVData() const { return FRows ? FRows->FMainRVData : nullptr; }

// A new cell gets one empty text item at once, because a cell's document is expected to hold at
// least one item; Inserting restores the same state for a cell that arrives with none.
std::unique_ptr<TRVTableCellData> TRVTableRow::NewCell() {
    auto cell = std::make_unique<TRVTableCellData>(this);
    cell->AddNLR(TRVRawByteString(), 0, 0);
    return cell;
}

TRVTableCellData* TRVTableRow::AddCell() {
    std::unique_ptr<TRVTableCellData> cell = NewCell();
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. The list
    // owns the cell and the returned pointer is only borrowed.
    TRVTableCellData* added = cell.get();
    Add(std::move(cell));
    return added;
}

TRVTableCellData* TRVTableRow::InsertCell(int index) {
    std::unique_ptr<TRVTableCellData> cell = NewCell();
    TRVTableCellData* added = cell.get();
    Insert(index, std::move(cell));
    return added;
}

// Puts a ready cell, or null, in the place of an existing entry. Null marks a position covered by
// a merged cell. The row is set before the cell enters the list, and the old cell is destroyed
// only once the new entry is in its place.
void TRVTableRow::PlaceCell(int index, std::unique_ptr<TRVTableCellData> cell) {
    if (cell) cell->SetRow(this);
    std::unique_ptr<TRVTableCellData> old = Replace(index, std::move(cell));
    old.reset();
}

// Unlike InsertCell this adds an entry supplied by the caller, and null is accepted: it widens the
// row by a covered position without creating a document for it.
void TRVTableRow::InsertEntry(int index, std::unique_ptr<TRVTableCellData> cell) {
    if (cell) cell->SetRow(this);
    Insert(index, std::move(cell));
}

// The largest preferred height among the cells that lie in this row alone. Cells with a larger
// RowSpan share their height with the rows below and are left out: with heights 20, 35 (RowSpan 2)
// and 25 the answer is 25. Without a single-row cell it is 0.
int TRVTableRow::GetBestHeight() const {
    int best = 0;
    for (int i = 0; i < Count(); ++i)
        if (const TRVTableCellData* cell = Items(i); cell && cell->RowSpan == 1) best = std::max(best, cell->BestHeight());
    return best;
}

int TRVTableRow::GetHeight(bool ignoreContentHeight) const {
    int height = 0;
    for (int i = 0; i < Count(); ++i)
        if (const TRVTableCellData* cell = Items(i); cell && cell->RowSpan == 1)
            height = std::max(height, cell->GetCellHeight(ignoreContentHeight));
    // A row without single-row cells, or with only zero heights, still gets 10, so it never
    // collapses to nothing.
    return height == 0 ? 10 : height;
}

// --- TRVTableRows ------------------------------------------------------------------------------------------

TRVTableRows::TRVTableRows(int nRows, int nCols, TCustomRVData* mainRVData, TRVTableItemInfo* table)
    : FMainRVData(mainRVData), FTable(table) {
    Reset(nRows, nCols);
}

// Clearing here, and not in the base list's destructor, lets the rows and cells go while
// FMainRVData and FTable are still alive for them to read.
TRVTableRows::~TRVTableRows() { Clear(); }

// Drops all present rows with their cells and builds a full grid of nRows by nCols fresh cells,
// with no covered positions. Pointers to earlier cells are dead afterwards, and nothing is
// recorded for undo.
void TRVTableRows::Reset(int nRows, int nCols) {
    Clear();
    SetCapacity(nRows);
    for (int i = 0; i < nRows; ++i) Add(nCols);
}

TRVTableRow* TRVTableRows::Add(int nCols) {
    auto row = std::make_unique<TRVTableRow>(nCols, this);
    TRVTableRow* added = row.get();
    // The base class is named explicitly because Add(int) of this class hides the list's own Add,
    // which takes the finished row.
    TRVList<TRVTableRow>::Add(std::move(row));
    return added;
}

TRVTableRow* TRVTableRows::Insert(int index, int nCols) {
    auto row = std::make_unique<TRVTableRow>(nCols, this);
    TRVTableRow* added = row.get();
    TRVList<TRVTableRow>::Insert(index, std::move(row));
    return added;
}

// Finds the cell that owns a grid position, which may be covered by a merged cell. For (2,2) under
// a cell at (1,1) spanning 2 by 2: row 2 holds nothing at columns 2 and 1, and the cell at (2,0)
// with ColSpan 1 does not reach; in row 1 the walk stops at (1,1), where ColSpan 2 > 1 and RowSpan
// 2 > 1, so mRow and mCol become 1 and 1.
TRVTableCellData* TRVTableRows::GetMainCell(int aRow, int aCol, int& mRow, int& mCol) const {
    mRow = aRow;
    mCol = aCol;
    // A position with a cell of its own answers itself, so the search below runs only for covered
    // positions.
    if (TRVTableCellData* cell = Items(aRow)->Items(aCol)) return cell;
    while (mRow >= 0) {
        const TRVTableRow* row = Items(mRow);
        while (mCol >= 1 && !row->Items(mCol)) --mCol;
        // Only the nearest cell to the left is tested in each row; in a consistent grid a cell
        // further left cannot reach across it. Both spans must extend past the distance to the
        // asked position.
        if (TRVTableCellData* cell = row->Items(mCol);
            cell && cell->ColSpan > aCol - mCol && cell->RowSpan > aRow - mRow)
            return cell;
        // The next row up is searched from the asked column again, not from where the walk to the
        // left ended.
        mCol = aCol;
        --mRow;
    }
    // Reached when no span covers the position, which means the null entries and the spans
    // disagree. The method therefore never returns null, and callers such as CanUseHeadingRowCount
    // use the result without a test.
    RaiseRVError(errRVInternal);
}

// --- formatting information and positions ---------------------------------------------------------------------

TRVTableItemFormattingInfo::TRVTableItemFormattingInfo(bool createRows) {
    // Rows is created only on request, so code that uses it must know which way the object was
    // built.
    if (createRows) Rows = std::make_unique<TRVList<TRVIntegerList>>();
}

// Only the widths, heights and start positions are emptied; Rows and FHeight keep what they held.
void TRVTableItemFormattingInfo::Clear() {
    ColWidths.Clear();
    RowHeights.Clear();
    ColStarts.Clear();
    RowStarts.Clear();
}

// Orders two positions in reading order, by row and then by column: (1,5) comes before (2,0). A
// position of another kind cannot be ordered against a table cell and compares as equal.
int TRVTableStoreSubRVData::Compare(const TRVStoreSubRVData& other) const {
    const auto* o = dynamic_cast<const TRVTableStoreSubRVData*>(&other);
    if (!o) return 0;
    if (Row != o->Row) return Row < o->Row ? -1 : 1;
    if (Col != o->Col) return Col < o->Col ? -1 : 1;
    return 0;
}

// --- construction --------------------------------------------------------------------------------------------

TRVTableItemInfo::TRVTableItemInfo(TRVItemHost* rvData)
    : TRVTableItemInfo(1, 1, rvData ? &rvData->SubDocumentParent() : nullptr) {}

TRVTableItemInfo::TRVTableItemInfo(int nRows, int nCols, TCustomRVData* mainRVData)
    : TRVFullLineItemInfo(mainRVData), Fmt(std::make_unique<TRVTableItemFormattingInfo>()) {
    StyleNo = rvsnTable;
    // The flag says that the cells' items are not yet registered in the numbered lists of a
    // document. Inserted does that work and removes the flag; BeforeLoading removes it when
    // AfterLoading will do the work instead.
    State.Include(TRVTableState::rvtsJustCreated);
    // Zero rows or columns are accepted; only negative counts raise an error, before any grid
    // exists.
    if (nRows < 0 || nCols < 0) RaiseRVError(errRVTableIndex);
    // The row list is built empty and stored in FRows first, and filled by Reset afterwards. Cells
    // created during Reset can then already ask this table about its rows.
    FRows = std::make_unique<TRVTableRows>(0, 0, mainRVData, this);
    FRows->Reset(nRows, nCols);
}

TRVTableItemInfo::~TRVTableItemInfo() {
    // An in-place editor never outlives its table's place in the document: the editor closes it before
    // the table leaves, so nothing is asked of the editor here.
    Fmt->Clear();
    // Cells leave while the table still answers them (their items leave the tree's numbered lists).
    FRows->Clear();
}

// --- access and queries ------------------------------------------------------------------------------------------

void TRVTableItemInfo::GetCellPosition(const TRVTableCellData* cell, int& row, int& col) const {
    // Both outputs are -1 unless the cell is found, also when cell is null.
    row = -1;
    col = -1;
    if (!cell) return;
    // A cell in its row: two searches along one row and one column instead of the whole grid.
    if (const TRVTableRow* owner = cell->ContainerUndoItem() ? nullptr : cell->Row(); owner && owner->FRows == FRows.get()) {
        // The row is known to belong to this table here, so a cell that its own row does not
        // contain is reported as missing without searching the rest of the grid.
        const int r = FRows->IndexOf(owner);
        const int c = r >= 0 ? owner->IndexOf(cell) : -1;
        if (c >= 0) {
            row = r;
            col = c;
        }
        return;
    }
    // The full search remains for cells that belong to an undo item or whose row is in another
    // list, because their row pointer says nothing about a place in this table.
    for (int r = 0; r < RowCount(); ++r)
        if (const int c = FRows->Items(r)->IndexOf(cell); c >= 0) {
            row = r;
            col = c;
            return;
        }
}

// The table's index in its document, or -1 without a document. The cached number is trusted only
// while that slot still holds this very object: if the cache says 4 and an item was added in
// front, slot 4 holds something else and the search finds 5 and caches it.
int TRVTableItemInfo::GetMyItemNo() const {
    const TCustomRVData* data = FRows->FMainRVData;
    if (!data) return -1;
    const TRVItemList& items = data->Items();
    if (CachedItemNo >= 0 && CachedItemNo < items.Count() && items.Items(CachedItemNo) == this) return CachedItemNo;
    CachedItemNo = items.IndexOfObject(this);
    return CachedItemNo;
}

// Tells whether the heading rows can be separated from the rest, which fails when a merged cell
// crosses their lower edge. With two heading rows and a cell at (1,0) of RowSpan 2, 1 + 2 = 3 is
// more than 2 and the answer is false.
bool TRVTableItemInfo::CanUseHeadingRowCount() const {
    const int n = std::min(FHeadingRowCount, RowCount());
    if (n <= 0) return false;
    // Checking row n - 1 is enough: a cell that starts higher and crosses the edge also covers a
    // position in this row, and GetMainCell leads to it. The sum below is 64-bit so that a huge
    // RowSpan cannot overflow.
    for (int c = 0; c < ColCount(); ++c) {
        int mr = 0, mc = 0;
        const TRVTableCellData* cell = FRows->GetMainCell(n - 1, c, mr, mc);
        if (static_cast<int64_t>(mr) + cell->RowSpan > n) return false;
    }
    return true;
}

bool TRVTableItemInfo::RowsHavePageBreaks(int firstRow, int lastRow) const {
    // A negative firstRow selects the default start. With one heading row the check begins at row
    // 2, so a break before row 1, the first row after the heading, does not count; without heading
    // rows it begins at row 1.
    if (firstRow < 0) firstRow = FHeadingRowCount + 1;
    if (lastRow < 0) lastRow = RowCount() - 1;
    firstRow = std::max(firstRow, 0);
    // Both ends are clipped to the grid, so an empty table or a reversed range runs no step of the
    // loop and yields false.
    lastRow = std::min(lastRow, RowCount() - 1);
    for (int r = firstRow; r <= lastRow; ++r)
        if (FRows->Items(r)->PageBreakBefore) return true;
    return false;
}

// --- the editor ------------------------------------------------------------------------------------------------

IRVEditorHost* TRVTableItemInfo::EditorHost() const {
    // Null when the table is in no document, when the document is not a formatted one, or when no
    // editor shows it. Callers treat all three alike: nothing to record and no cell editor.
    auto* data = dynamic_cast<TCustomRVFormattedData*>(FRows->FMainRVData);
    return data ? data->GetEditorHost() : nullptr;
}

// The item number to give to the methods that record on request (AssignCellAttributes,
// SetCellSpan, SetCellBestSize), or -1 when nothing should be recorded: the table is not inserted,
// has no editor, or the editor keeps no undo. They take a negative number as "change only".
int TRVTableItemInfo::RecordingItemNo() const {
    if (!State.Contains(TRVTableState::rvtsInserted)) return -1;
    const IRVEditorHost* host = EditorHost();
    if (!host || host->UndoLimit() == 0) return -1;
    return GetMyItemNo();
}

IRVUndoRecorder* TRVTableItemInfo::Recorder() const {
    IRVEditorHost* host = EditorHost();
    return host ? &host->UndoRecorder() : nullptr;
}

// Opens an undo sequence and turns on group mode, which stays on until EndUndoBracket. Both
// methods do nothing unless rvtsInserted is set, so the flag has to be the same at both calls or
// group mode is left on.
void TRVTableItemInfo::BeginUndoBracket() {
    if (!State.Contains(TRVTableState::rvtsInserted)) return;
    if (IRVEditorHost* host = EditorHost()) {
        host->UndoRecorder().BeginUndoSequence(TRVUndoType::rvutModifyItem);
        host->UndoRecorder().SetUndoGroupMode(true);
    }
}

void TRVTableItemInfo::EndUndoBracket() {
    if (!State.Contains(TRVTableState::rvtsInserted)) return;
    if (IRVEditorHost* host = EditorHost()) host->UndoRecorder().SetUndoGroupMode(false);
}

void TRVTableItemInfo::RestartLiveSpelling() {
    if (IRVEditorHost* host = EditorHost())
        if (const int itemNo = GetMyItemNo(); itemNo >= 0) host->RestartLiveSpelling(*FRows->FMainRVData, itemNo);
}

void TRVTableItemInfo::DestroyInplace(bool) {
    if (!State.Contains(TRVTableState::rvtsInserted)) return;
    IRVEditorHost* host = EditorHost();
    // The selection is not used here; it is passed only because the host tells through
    // GetInplaceEditor whether a cell of this table is being edited.
    TRVInplaceSelection open;
    if (host && host->GetInplaceEditor(*this, open)) host->CloseInplaceEditor(*this);
}

void TRVTableItemInfo::SaveInplace() {
    // The old storage is wiped first, so Stored stays false when no cell editor is open and a
    // later RestoreInplace cannot return to an outdated place.
    FStoredInplace = TRVTableInplaceParamStorage();
    IRVEditorHost* host = State.Contains(TRVTableState::rvtsInserted) ? EditorHost() : nullptr;
    TRVInplaceSelection open;
    if (!host || !host->GetInplaceEditor(*this, open)) return;
    FStoredInplace.Stored = true;
    FStoredInplace.Row = open.Row;
    FStoredInplace.Col = open.Col;
    FStoredInplace.StartNo = open.StartNo;
    FStoredInplace.StartOffs = open.StartOffs;
    FStoredInplace.EndNo = open.EndNo;
    FStoredInplace.EndOffs = open.EndOffs;
    // Closing comes last, since the host can report the editor's cell and selection only while the
    // editor is open.
    host->CloseInplaceEditor(*this);
}

void TRVTableItemInfo::RestoreInplace() {
    if (!FStoredInplace.Stored) return;
    // The stored place is used up before anything else happens, so a second call does nothing. The
    // values are then copied, because EditCell runs host code that may come back to this table.
    FStoredInplace.Stored = false;
    const TRVTableInplaceParamStorage s = FStoredInplace;
    // Rows or columns may have been deleted, or the cell merged into another, since SaveInplace;
    // in those cases no editor is opened.
    if (s.Row < 0 || s.Row >= RowCount() || s.Col < 0 || s.Col >= ColCount()) return;
    const TRVTableCellData* cell = GetCells(s.Row, s.Col);
    if (!cell) return;
    EditCell(s.Row, s.Col);
    IRVEditorHost* host = EditorHost();
    TRVInplaceSelection open;
    // EditCell gives no result and may decline, for example when rvtoEditing is off, so the host
    // is asked again whether the editor really stands in the wanted cell before its selection is
    // touched.
    if (!host || !host->GetInplaceEditor(*this, open) || open.Row != s.Row || open.Col != s.Col) return;
    // The cell may have changed since: a selection is set only where both ends are positions of its
    // document.
    auto fits = [&](int itemNo, int offs) {
        return itemNo >= 0 && itemNo < cell->ItemCount() && offs >= cell->GetOffsBeforeItem(itemNo) &&
               offs <= cell->GetOffsAfterItem(itemNo);
    };
    if (fits(s.StartNo, s.StartOffs) && fits(s.EndNo, s.EndOffs))
        host->SetInplaceSelection(*this, s.StartNo, s.StartOffs, s.EndNo, s.EndOffs);
}

// Refreshes only the selection part of the stored place, and only while the open editor is in the
// stored cell. Row, Col and Stored are left alone.
void TRVTableItemInfo::UpdateStoredInplaceSelection() {
    IRVEditorHost* host = State.Contains(TRVTableState::rvtsInserted) ? EditorHost() : nullptr;
    TRVInplaceSelection open;
    if (!host || !host->GetInplaceEditor(*this, open) || open.Row != FStoredInplace.Row ||
        open.Col != FStoredInplace.Col)
        return;
    FStoredInplace.StartNo = open.StartNo;
    FStoredInplace.StartOffs = open.StartOffs;
    FStoredInplace.EndNo = open.EndNo;
    FStoredInplace.EndOffs = open.EndOffs;
}

bool TRVTableItemInfo::GetEditedCell(int& row, int& col) const {
    row = -1;
    col = -1;
    IRVEditorHost* host = State.Contains(TRVTableState::rvtsInserted) ? EditorHost() : nullptr;
    TRVInplaceSelection open;
    if (!host || !host->GetInplaceEditor(*this, open)) return false;
    row = open.Row;
    col = open.Col;
    return true;
}

// Edit mode is set by Inserting when the document has an editor. Then the host creates an in-place
// editor, provided rvtoEditing allows it. In a document without an editor the cell becomes the
// chosen document instead, so that text in it can be selected.
void TRVTableItemInfo::EditCell(int row, int col) {
    if (!State.Contains(TRVTableState::rvtsInserted)) return;
    if (State.Contains(TRVTableState::rvtsEditMode)) {
        if (!FOptions.Contains(TRVTableOption::rvtoEditing)) return;
        if (IRVEditorHost* host = EditorHost()) host->CreateInplaceEditor(*this, row, col, true);
        return;
    }
    if (auto* data = dynamic_cast<TCustomRVFormattedData*>(FRows->FMainRVData))
        if (TRVTableCellData* cell = GetCells(row, col)) data->AssignChosenRVData(cell, this);
}


// --- properties ---------------------------------------------------------------------------------------------------

namespace {

// Undo records carry old values as 64-bit integers, so enumerations, colours, lengths and booleans
// all pass through this one conversion.
template <typename T>
int64_t OrdinalOf(const T& value) {
    if constexpr (std::is_enum_v<T>) return static_cast<int64_t>(value);
    else return static_cast<int64_t>(value);
}

// The names go to the property list without numbers, so each stands for a value by its position
// alone. Inserting or moving one shifts the meaning of those after it.
constexpr const char* kTableOptionNames[] = {
    "rvtoEditing", "rvtoRowSizing", "rvtoColSizing", "rvtoRowSelect", "rvtoColSelect", "rvtoNoCellSelect",
    "rvtoRTFSaveCellPixelBestWidth", "rvtoRTFAllowAutofit", "rvtoHideGridLines", "rvtoOverlappingCorners",
    "rvtoCellBelowBorders", "rvtoIgnoreContentWidth", "rvtoIgnoreContentHeight"};
constexpr const char* kTablePrintOptionNames[] = {"rvtoHalftoneBorders", "rvtoRowsSplit", "rvtoWhiteBackground"};
// Shared by BorderStyle and CellBorderStyle, so a change here affects both properties.
constexpr const char* kTableBorderStyleNames[] = {"rvtbRaised", "rvtbLowered", "rvtbColor", "rvtbRaisedColor",
                                                  "rvtbLoweredColor"};

// The three padding tests keep one form of the padding in storage. With both paddings at 3 only
// CellPadding is written; with 1 and 4 CellPadding is left out and only CellVPadding is written. A
// value of 1, the default declared for CellPadding, is not written in either form.
bool PaddingHStored(const TRVPersistent& o) {
    const auto& t = static_cast<const TRVTableItemInfo&>(o);
    return t.CellHPadding() != t.CellVPadding() && t.CellHPadding() != 1;
}
bool PaddingVStored(const TRVPersistent& o) {
    const auto& t = static_cast<const TRVTableItemInfo&>(o);
    return t.CellHPadding() != t.CellVPadding() && t.CellVPadding() != 1;
}
bool PaddingStored(const TRVPersistent& o) {
    const auto& t = static_cast<const TRVTableItemInfo&>(o);
    return t.CellHPadding() == t.CellVPadding() && t.CellHPadding() != 1;
}

} // namespace

const TRVPropertyList& TRVTableItemInfo::ClassProperties() {
    using C = TRVTableItemInfo;
    // Built on the first call and shared by all tables afterwards. Every entry pairs a getter with
    // the ordinary setter, so a value set through the list takes the same path as one set by code.
    // The casts choose the one-argument setters of the cell border colours, and the const getter
    // of VisibleBorders, among overloads.
    static const TRVPropertyList list{
        RVProperty::Ordinal<C, &C::Options, &C::SetOptions>("Options", kTableOptionNames)
            .WithDefault(kRVTableDefaultOptions.toBits()),
        RVProperty::Ordinal<C, &C::PrintOptions, &C::SetPrintOptions>("PrintOptions", kTablePrintOptionNames)
            .WithDefault(kRVTableDefaultPrintOptions.toBits()),
        RVProperty::Ordinal<C, &C::BestWidth, &C::SetBestWidth>("BestWidth").WithDefault(0),
        RVProperty::Color<C, &C::Color, &C::SetColor>("Color").WithDefault(clWindow),
        RVProperty::Ordinal<C, &C::BackgroundStyle, &C::SetBackgroundStyle>("BackgroundStyle",
                                                                          RVItemBackgroundStyleNames)
            .WithDefault(0),
        RVProperty::Ordinal<C, &C::HeadingRowCount, &C::SetHeadingRowCount>("HeadingRowCount").WithDefault(0),
        // The separators start as CR LF: an empty one is stored too, or it would read back as CR LF.
        RVProperty::Text<C, &C::TextRowSeparator, &C::SetTextRowSeparator>("TextRowSeparator").WithStoreEmpty(),
        RVProperty::Text<C, &C::TextColSeparator, &C::SetTextColSeparator>("TextColSeparator").WithStoreEmpty(),
        RVProperty::Ordinal<C, &C::BorderWidth, &C::SetBorderWidth>("BorderWidth").WithDefault(0),
        RVProperty::Color<C, &C::BorderColor, &C::SetBorderColor>("BorderColor").WithDefault(clWindowText),
        RVProperty::Color<C, &C::BorderLightColor, &C::SetBorderLightColor>("BorderLightColor")
            .WithDefault(clBtnHighlight),
        RVProperty::Ordinal<C, &C::BorderStyle, &C::SetBorderStyle>("BorderStyle", kTableBorderStyleNames)
            .WithDefault(static_cast<int>(TRVTableBorderStyle::rvtbRaised)),
        RVProperty::Ordinal<C, &C::BorderVSpacing, &C::SetBorderVSpacing>("BorderVSpacing").WithDefault(2),
        RVProperty::Ordinal<C, &C::BorderHSpacing, &C::SetBorderHSpacing>("BorderHSpacing").WithDefault(2),
        RVProperty::Object<C, static_cast<const TRVBooleanRect& (C::*)() const>(&C::VisibleBorders)>("VisibleBorders"),
        RVProperty::Ordinal<C, &C::CellBorderWidth, &C::SetCellBorderWidth>("CellBorderWidth").WithDefault(0),
        RVProperty::Color<C, &C::CellBorderColor, static_cast<void (C::*)(TColor)>(&C::SetCellBorderColor)>(
            "CellBorderColor")
            .WithDefault(clWindowText),
        RVProperty::Color<C, &C::CellBorderLightColor, static_cast<void (C::*)(TColor)>(&C::SetCellBorderLightColor)>(
            "CellBorderLightColor")
            .WithDefault(clBtnHighlight),
        RVProperty::Ordinal<C, &C::CellHPadding, &C::SetCellHPadding>("CellHPadding").WithStored(PaddingHStored),
        RVProperty::Ordinal<C, &C::CellVPadding, &C::SetCellVPadding>("CellVPadding").WithStored(PaddingVStored),
        RVProperty::Ordinal<C, &C::CellPadding, &C::SetCellPadding>("CellPadding").WithDefault(1).WithStored(PaddingStored),
        RVProperty::Ordinal<C, &C::CellBorderStyle, &C::SetCellBorderStyle>("CellBorderStyle", kTableBorderStyleNames)
            .WithDefault(static_cast<int>(TRVTableBorderStyle::rvtbLowered)),
        RVProperty::Ordinal<C, &C::VRuleWidth, &C::SetVRuleWidth>("VRuleWidth").WithDefault(0),
        RVProperty::Color<C, &C::VRuleColor, &C::SetVRuleColor>("VRuleColor").WithDefault(clWindowText),
        RVProperty::Ordinal<C, &C::HRuleWidth, &C::SetHRuleWidth>("HRuleWidth").WithDefault(0),
        RVProperty::Color<C, &C::HRuleColor, &C::SetHRuleColor>("HRuleColor").WithDefault(clWindowText),
        RVProperty::Ordinal<C, &C::CellVSpacing, &C::SetCellVSpacing>("CellVSpacing").WithDefault(2),
        RVProperty::Ordinal<C, &C::CellHSpacing, &C::SetCellHSpacing>("CellHSpacing").WithDefault(2),
        RVProperty::Ordinal<C, &C::VOutermostRule, &C::SetVOutermostRule>("VOutermostRule").WithDefault(0),
        RVProperty::Ordinal<C, &C::HOutermostRule, &C::SetHOutermostRule>("HOutermostRule").WithDefault(0),
    };
    return list;
}

// The common path of the table's simple setters. Outside a document the field is just stored; in a
// document without an editor Changed follows; inside an editor the old value is recorded first, so
// a BorderWidth going from 1 to 3 leaves a record holding 1. Equal values are not filtered out:
// setting the present value again is recorded too.
template <typename T>
void TRVTableItemInfo::ChangeProperty(const char* name, T& field, T value, bool affectsSize, bool affectsWidth) {
    if (!State.Contains(TRVTableState::rvtsInserted)) {
        field = value;
        return;
    }
    IRVEditorHost* host = EditorHost();
    if (!host) {
        field = value;
        Changed();
        return;
    }
    // Nested setters store directly while the change is recorded.
    State.Exclude(TRVTableState::rvtsInserted);
    // A destructor puts the flag back, so the table counts as inserted again even if the recorder
    // or one of the calls below throws.
    struct Reinsert {
        TRVTableItemInfo& Table;
        ~Reinsert() { Table.State.Include(TRVTableState::rvtsInserted); }
    } reinsert{*this};
    IRVUndoRecorder& recorder = host->UndoRecorder();
    recorder.BeginUndoSequence(TRVUndoType::rvutModifyItem);
    // With an undo limit of zero the sequence is still begun, but no old value is kept. The record
    // must be made before the assignment below, as it reads the field.
    if (host->UndoLimit() != 0)
        recorder.ModifyItemIntProperty(GetMyItemNo(), name, OrdinalOf(field), affectsSize, affectsWidth);
    field = value;
    if (auto* data = dynamic_cast<TCustomRVFormattedData*>(FRows->FMainRVData)) data->Invalidate();
    Changed();
}

// The two flags are handed on to the undo record and say whether undoing the change alters the
// table's size and whether it alters its width. Colours pass neither, vertical spacing only the
// first, horizontal spacing both.
void TRVTableItemInfo::SetBestWidth(TRVHTMLLength v) { ChangeProperty("BestWidth", FBestWidth, v, true, true); }
void TRVTableItemInfo::SetColor(TColor v) {
    ChangeProperty("Color", FColor, v, false, false);
    if (auto* data = dynamic_cast<TCustomRVFormattedData*>(FRows->FMainRVData)) data->ResetAniBackground();
}
void TRVTableItemInfo::SetHeadingRowCount(int32_t v) { ChangeProperty("HeadingRowCount", FHeadingRowCount, v, false, false); }
void TRVTableItemInfo::SetBorderWidth(int32_t v) { ChangeProperty("BorderWidth", FBorderWidth, v, true, true); }
void TRVTableItemInfo::SetBorderColor(TColor v) { ChangeProperty("BorderColor", FBorderColor, v, false, false); }
void TRVTableItemInfo::SetBorderLightColor(TColor v) {
    ChangeProperty("BorderLightColor", FBorderLightColor, v, false, false);
}
void TRVTableItemInfo::SetBorderStyle(TRVTableBorderStyle v) { ChangeProperty("BorderStyle", FBorderStyle, v, false, false); }
void TRVTableItemInfo::SetBorderVSpacing(int32_t v) { ChangeProperty("BorderVSpacing", FBorderVSpacing, v, true, false); }
void TRVTableItemInfo::SetBorderHSpacing(int32_t v) { ChangeProperty("BorderHSpacing", FBorderHSpacing, v, true, true); }
void TRVTableItemInfo::SetCellBorderWidth(int32_t v) { ChangeProperty("CellBorderWidth", FCellBorderWidth, v, true, true); }
void TRVTableItemInfo::SetCellBorderColor(TColor v) { ChangeProperty("CellBorderColor", FCellBorderColor, v, false, false); }
void TRVTableItemInfo::SetCellBorderLightColor(TColor v) {
    ChangeProperty("CellBorderLightColor", FCellBorderLightColor, v, false, false);
}
void TRVTableItemInfo::SetCellHPadding(int32_t v) {
    ChangeProperty("CellHPadding", FCellHPadding, v, true, true);
    // Raised on every path, also when the table is in no document or the value did not change.
    State.Include(TRVTableState::rvtsFormatInplace);
}
void TRVTableItemInfo::SetCellVPadding(int32_t v) {
    ChangeProperty("CellVPadding", FCellVPadding, v, true, true);
    State.Include(TRVTableState::rvtsFormatInplace);
}
// The mean of both paddings, with a half rounded to the even neighbour: 2 and 3 give 2, while 3
// and 4 give 4. The sum is formed in long double, so two large values do not overflow.
int32_t TRVTableItemInfo::CellPadding() const {
    return static_cast<int32_t>(RoundHalfEven((static_cast<long double>(FCellHPadding) + FCellVPadding) / 2));
}
// Two separate property changes, so inside an editor each padding begins its own undo sequence
// unless the caller groups them with BeginUndoBracket.
void TRVTableItemInfo::SetCellPadding(int32_t v) {
    SetCellHPadding(v);
    SetCellVPadding(v);
}
void TRVTableItemInfo::SetCellBorderStyle(TRVTableBorderStyle v) {
    ChangeProperty("CellBorderStyle", FCellBorderStyle, v, false, false);
}
void TRVTableItemInfo::SetVRuleWidth(int32_t v) { ChangeProperty("VRuleWidth", FVRuleWidth, v, false, false); }
void TRVTableItemInfo::SetVRuleColor(TColor v) { ChangeProperty("VRuleColor", FVRuleColor, v, false, false); }
void TRVTableItemInfo::SetHRuleWidth(int32_t v) { ChangeProperty("HRuleWidth", FHRuleWidth, v, false, false); }
void TRVTableItemInfo::SetHRuleColor(TColor v) { ChangeProperty("HRuleColor", FHRuleColor, v, false, false); }
void TRVTableItemInfo::SetCellVSpacing(int32_t v) { ChangeProperty("CellVSpacing", FCellVSpacing, v, true, false); }
void TRVTableItemInfo::SetCellHSpacing(int32_t v) { ChangeProperty("CellHSpacing", FCellHSpacing, v, true, true); }
void TRVTableItemInfo::SetVOutermostRule(bool v) { ChangeProperty("VOutermostRule", FVOutermostRule, v, false, false); }
void TRVTableItemInfo::SetHOutermostRule(bool v) { ChangeProperty("HOutermostRule", FHOutermostRule, v, false, false); }

// A table without a background object has the plain colour style. The object exists only when
// there is something to keep, which DropEmptyBackground restores after each change.
TRVItemBackgroundStyle TRVTableItemInfo::BackgroundStyle() const {
    return FBackground ? FBackground->Style() : TRVItemBackgroundStyle::rvbsColor;
}

void TRVTableItemInfo::DropEmptyBackground() {
    if (FBackground && FBackground->Empty()) FBackground.reset();
}

void TRVTableItemInfo::SetBackgroundStyle(TRVItemBackgroundStyle value) {
    // The style lives inside the optional background object, so there is no field to pass to
    // ChangeProperty. A local copy takes its place: its old value is recorded, it receives the new
    // one, and the result is then written to the object.
    TRVItemBackgroundStyle style = BackgroundStyle();
    ChangeProperty("BackgroundStyle", style, value, false, false);
    // An object is created only for a style other than plain colour, as its absence already means
    // rvbsColor.
    if (!FBackground && style != TRVItemBackgroundStyle::rvbsColor) FBackground = std::make_unique<TRVItemBackground>();
    if (FBackground) FBackground->SetStyle(style);
    DropEmptyBackground();
    if (auto* data = dynamic_cast<TCustomRVFormattedData*>(FRows->FMainRVData)) data->ResetAniBackground();
}

void TRVTableItemInfo::SetBackgroundImage(const TGraphic* value) {
    // Compares the objects and not the pictures: passing the image already in use is a no-op,
    // while an equal picture in another object is recorded and assigned as a change.
    if (value == BackgroundImage()) return;
    if (State.Contains(TRVTableState::rvtsInserted))
        if (IRVEditorHost* host = EditorHost()) {
            host->UndoRecorder().BeginUndoSequence(TRVUndoType::rvutModifyItem);
            // A row and column of -1 name the table's own background; SetCellBackgroundImage
            // passes a real position through the same record. The old image has to be recorded
            // before AssignImage replaces it.
            if (host->UndoLimit() != 0) host->UndoRecorder().ModifyBackgroundImage(GetMyItemNo(), -1, -1, BackgroundImage());
        }
    if (!FBackground && value && !value->Empty()) FBackground = std::make_unique<TRVItemBackground>();
    if (FBackground) FBackground->AssignImage(value);
    DropEmptyBackground();
    if (State.Contains(TRVTableState::rvtsInserted)) Changed();
    if (auto* data = dynamic_cast<TCustomRVFormattedData*>(FRows->FMainRVData)) data->ResetAniBackground();
}

void TRVTableItemInfo::SetTableVisibleBorders(bool left, bool top, bool right, bool bottom) {
    // Unchanged borders return early, so they leave neither an undo sequence nor a change notice
    // behind.
    if (FVisibleBorders.IsEqual2(left, top, right, bottom)) return;
    if (State.Contains(TRVTableState::rvtsInserted))
        if (IRVEditorHost* host = EditorHost()) {
            host->UndoRecorder().BeginUndoSequence(TRVUndoType::rvutModifyItem);
            if (host->UndoLimit() != 0)
                host->UndoRecorder().ModifyVisibleBorders(GetMyItemNo(), -1, -1, FVisibleBorders.Left(),
                                                          FVisibleBorders.Top(), FVisibleBorders.Right(),
                                                          FVisibleBorders.Bottom());
        }
    FVisibleBorders.SetValues(left, top, right, bottom);
    if (State.Contains(TRVTableState::rvtsInserted)) Changed();
}

// Copies through the setters, so each one records and notifies when this table is inside an
// editor. The visible borders are not among these properties; Assign copies them itself, without a
// record.
void TRVTableItemInfo::AssignProperties(const TRVTableItemInfo& s) {
    SetOptions(s.Options());
    SetPrintOptions(s.PrintOptions());
    SetBestWidth(s.BestWidth());
    SetColor(s.Color());
    SetBackgroundImage(s.BackgroundImage());
    SetBackgroundStyle(s.BackgroundStyle());
    BackgroundImageFileName = s.BackgroundImageFileName;
    SetHeadingRowCount(s.HeadingRowCount());
    SetTextRowSeparator(s.TextRowSeparator());
    SetTextColSeparator(s.TextColSeparator());
    SetBorderWidth(s.BorderWidth());
    SetBorderColor(s.BorderColor());
    SetBorderLightColor(s.BorderLightColor());
    SetBorderStyle(s.BorderStyle());
    SetBorderVSpacing(s.BorderVSpacing());
    SetBorderHSpacing(s.BorderHSpacing());
    SetCellBorderWidth(s.CellBorderWidth());
    SetCellBorderColor(s.CellBorderColor());
    SetCellBorderLightColor(s.CellBorderLightColor());
    SetCellHPadding(s.CellHPadding());
    SetCellVPadding(s.CellVPadding());
    SetCellBorderStyle(s.CellBorderStyle());
    SetVRuleWidth(s.VRuleWidth());
    SetVRuleColor(s.VRuleColor());
    SetHRuleWidth(s.HRuleWidth());
    SetHRuleColor(s.HRuleColor());
    SetCellVSpacing(s.CellVSpacing());
    SetCellHSpacing(s.CellHSpacing());
    SetVOutermostRule(s.VOutermostRule());
    SetHOutermostRule(s.HOutermostRule());
}

void TRVTableItemInfo::Assign(const TCustomRVItemInfo& source) {
    // Assigning a table to itself or from another kind of item skips the grid; only the base part
    // below runs. The test for the table itself matters because Reset would destroy the cells
    // about to be copied.
    if (const auto* s = dynamic_cast<const TRVTableItemInfo*>(&source); s && s != this) {
        AssignProperties(*s);
        FVisibleBorders.Assign(s->FVisibleBorders);
        // The selection goes before the grid is replaced, since its row and column numbers belong
        // to the old grid.
        Deselect();
        FRows->Reset(s->RowCount(), s->ColCount());
        for (int r = 0; r < s->RowCount(); ++r) {
            const TRVTableRow* from = s->FRows->Items(r);
            TRVTableRow* to = FRows->Items(r);
            to->VAlign = from->VAlign;
            to->PageBreakBefore = from->PageBreakBefore;
            for (int c = 0; c < from->Count(); ++c) {
                const TRVTableCellData* cell = from->Items(c);
                if (!cell) {
                    // Reset made a cell for every position, so a position covered in the source
                    // has to be emptied here for the copied spans to agree with the grid.
                    to->PlaceCell(c, nullptr);
                    continue;
                }
                TRVTableCellData* copy = to->Items(c);
                copy->AssignAttributesFrom(*cell, true, 1, 1);
                copy->ColSpan = cell->ColSpan;
                copy->RowSpan = cell->RowSpan;
                // The document item by item (nested tables through their own Assign).
                copy->Clear();
                // Clear has removed the empty item that every new cell starts with; without that
                // step the copied text would follow an extra empty paragraph.
                copy->AppendFrom(*const_cast<TRVTableCellData*>(cell));
            }
        }
    }
    TRVFullLineItemInfo::Assign(source);
}

// --- cell properties with undo ---------------------------------------------------------------------------------

template <typename T>
void TRVTableItemInfo::ChangeCellProperty(const char* name, int row, int col, T (TRVTableCellData::*get)() const,
                                          void (TRVTableCellData::*set)(T), T value, bool affectsSize,
                                          bool affectsWidth) {
    // A covered position has no cell and is skipped without a record. The getter and setter arrive
    // as member pointers, so one body serves all integer-like properties: it records the old value
    // when an editor keeps undo, then sets the new one.
    TRVTableCellData* cell = GetCells(row, col);
    if (!cell) return;
    if (State.Contains(TRVTableState::rvtsInserted))
        if (IRVEditorHost* host = EditorHost()) {
            host->UndoRecorder().BeginUndoSequence(TRVUndoType::rvutModifyItem);
            if (host->UndoLimit() != 0)
                host->UndoRecorder().ModifyCellIntProperty(GetMyItemNo(), row, col, name, OrdinalOf((cell->*get)()),
                                                           affectsSize, affectsWidth);
        }
    (cell->*set)(value);
    // Called whether or not the table is in a document, unlike in ChangeProperty, which stays
    // silent outside one.
    Changed();
}

void TRVTableItemInfo::SetCellBestWidth(TRVHTMLLength v, int row, int col) {
    ChangeCellProperty<TRVHTMLLength>("BestWidth", row, col, &TRVTableCellData::BestWidth,
                                      &TRVTableCellData::SetBestWidth, v, true, true);
}
void TRVTableItemInfo::SetCellBestHeight(int32_t v, int row, int col) {
    ChangeCellProperty<int32_t>("BestHeight", row, col, &TRVTableCellData::BestHeight, &TRVTableCellData::SetBestHeight,
                                v, true, false);
}
void TRVTableItemInfo::SetCellVAlign(TRVCellVAlign v, int row, int col) {
    ChangeCellProperty<TRVCellVAlign>("VAlign", row, col, &TRVTableCellData::VAlign, &TRVTableCellData::SetVAlign, v,
                                      true, false);
}
void TRVTableItemInfo::SetCellColor(TColor v, int row, int col) {
    ChangeCellProperty<TColor>("Color", row, col, &TRVTableCellData::Color, &TRVTableCellData::SetColor, v, false, false);
}
void TRVTableItemInfo::SetCellBackgroundStyle(TRVItemBackgroundStyle v, int row, int col) {
    ChangeCellProperty<TRVItemBackgroundStyle>("BackgroundStyle", row, col, &TRVTableCellData::BackgroundStyle,
                                               &TRVTableCellData::SetBackgroundStyle, v, false, false);
}
void TRVTableItemInfo::SetCellBorderColor(TColor v, int row, int col) {
    ChangeCellProperty<TColor>("BorderColor", row, col, &TRVTableCellData::BorderColor, &TRVTableCellData::SetBorderColor,
                               v, false, false);
}
void TRVTableItemInfo::SetCellBorderLightColor(TColor v, int row, int col) {
    ChangeCellProperty<TColor>("BorderLightColor", row, col, &TRVTableCellData::BorderLightColor,
                               &TRVTableCellData::SetBorderLightColor, v, false, false);
}

namespace {

// A string property of a cell, recorded inside an editor.
void ChangeCellString(TRVTableItemInfo& table, const char* name, int row, int col, const String& (TRVTableCellData::*get)() const,
                      void (TRVTableCellData::*set)(String), const String& value) {
    // Works like ChangeCellProperty, but the old value is kept as a string and the record carries
    // no size flags.
    TRVTableCellData* cell = table.GetCells(row, col);
    if (!cell) return;
    if (table.State.Contains(TRVTableState::rvtsInserted))
        if (IRVEditorHost* host = table.EditorHost()) {
            host->UndoRecorder().BeginUndoSequence(TRVUndoType::rvutModifyItem);
            if (host->UndoLimit() != 0)
                host->UndoRecorder().ModifyCellStrProperty(table.GetMyItemNo(), row, col, name, (cell->*get)());
        }
    (cell->*set)(value);
    table.Changed();
}

} // namespace

void TRVTableItemInfo::SetCellBackgroundImageFileName(const String& v, int row, int col) {
    ChangeCellString(*this, "BackgroundImageFileName", row, col, &TRVTableCellData::BackgroundImageFileName,
                     &TRVTableCellData::SetBackgroundImageFileName, v);
}
void TRVTableItemInfo::SetCellHint(const String& v, int row, int col) {
    ChangeCellString(*this, "Hint", row, col, &TRVTableCellData::Hint, &TRVTableCellData::SetHint, v);
}

void TRVTableItemInfo::SetCellVisibleBorders(bool left, bool top, bool right, bool bottom, int row, int col) {
    TRVTableCellData* cell = GetCells(row, col);
    // A covered position and unchanged borders both end here, before an undo sequence is begun.
    if (!cell || cell->VisibleBorders().IsEqual2(left, top, right, bottom)) return;
    if (State.Contains(TRVTableState::rvtsInserted))
        if (IRVEditorHost* host = EditorHost()) {
            host->UndoRecorder().BeginUndoSequence(TRVUndoType::rvutModifyItem);
            // This is a reference to the cell's live borders, not a copy, so the record has to be
            // written before SetValues overwrites them.
            const TRVBooleanRect& b = cell->VisibleBorders();
            if (host->UndoLimit() != 0)
                host->UndoRecorder().ModifyVisibleBorders(GetMyItemNo(), row, col, b.Left(), b.Top(), b.Right(), b.Bottom());
        }
    cell->VisibleBorders().SetValues(left, top, right, bottom);
    Changed();
}

void TRVTableItemInfo::SetCellBackgroundImage(const TGraphic* value, int row, int col) {
    TRVTableCellData* cell = GetCells(row, col);
    if (!cell || value == cell->BackgroundImage()) return;
    if (State.Contains(TRVTableState::rvtsInserted))
        if (IRVEditorHost* host = EditorHost()) {
            host->UndoRecorder().BeginUndoSequence(TRVUndoType::rvutModifyItem);
            if (host->UndoLimit() != 0)
                host->UndoRecorder().ModifyBackgroundImage(GetMyItemNo(), row, col, cell->BackgroundImage());
        }
    cell->SetBackgroundImage(value);
    Changed();
}

void TRVTableItemInfo::SetRowVAlign(TRVCellVAlign value, int row) {
    // The row number is used as given, so the caller must pass a row that exists. An unchanged
    // alignment is neither recorded nor reported.
    TRVTableRow* r = FRows->Items(row);
    if (r->VAlign == value) return;
    if (State.Contains(TRVTableState::rvtsInserted))
        if (IRVEditorHost* host = EditorHost()) {
            host->UndoRecorder().BeginUndoSequence(TRVUndoType::rvutModifyItem);
            if (host->UndoLimit() != 0) host->UndoRecorder().RowVAlign(GetMyItemNo(), row, static_cast<int>(r->VAlign));
        }
    r->VAlign = value;
    Changed();
}

// Copies another cell's attributes, recording the old ones first when itemNo is not negative. It
// begins no undo sequence and calls no Changed; both are left to the caller, which makes it usable
// as one step of a larger operation. The position must hold a cell, not be covered.
void TRVTableItemInfo::AssignCellAttributes(int itemNo, int row, int col, const TRVTableCellData& source,
                                            bool includeSize, int divColSpan, int divRowSpan) {
    TRVTableCellData* cell = GetCells(row, col);
    if (itemNo < 0) {
        cell->AssignAttributesFrom(source, includeSize, divColSpan, divRowSpan);
        return;
    }
    // A non-negative itemNo must come from a table inside an editor, as RecordingItemNo
    // guarantees; otherwise there is no recorder to refer to.
    IRVUndoRecorder& recorder = *Recorder();
    const TRVBooleanRect& b = cell->VisibleBorders();
    // Borders and the image are recorded only when they differ, while the strings and the numbers
    // below are recorded in any case.
    if (!b.IsEqual(source.VisibleBorders()))
        recorder.ModifyVisibleBorders(itemNo, row, col, b.Left(), b.Top(), b.Right(), b.Bottom());
    if (cell->BackgroundImage() != source.BackgroundImage())
        recorder.ModifyBackgroundImage(itemNo, row, col, cell->BackgroundImage());
    recorder.ModifyCellStrProperty(itemNo, row, col, "BackgroundImageFileName", cell->BackgroundImageFileName());
    recorder.ModifyCellStrProperty(itemNo, row, col, "Hint", cell->Hint());
    std::vector<std::pair<std::string_view, int64_t>> values{
        {"Color", cell->Color()},
        {"BorderColor", cell->BorderColor()},
        {"BorderLightColor", cell->BorderLightColor()},
        {"VAlign", static_cast<int64_t>(cell->VAlign())},
        {"BackgroundStyle", static_cast<int64_t>(cell->BackgroundStyle())}};
    // The sizes join the record only when the copy below will replace them, so undo does not write
    // back sizes that this step left alone.
    if (includeSize) {
        values.emplace_back("BestWidth", cell->BestWidth());
        values.emplace_back("BestHeight", cell->BestHeight());
    }
    recorder.ModifyCellIntProperties(itemNo, row, col, values);
    cell->AssignAttributesFrom(source, includeSize, divColSpan, divRowSpan);
}

// Changes one number only. The caller must also empty or fill the neighbouring entries, because
// GetMainCell relies on spans and null entries agreeing. A negative itemNo means no undo record.
void TRVTableItemInfo::SetCellSpan(int itemNo, int row, int col, bool colSpan, int value) {
    TRVTableCellData* cell = GetCells(row, col);
    // A reference to the chosen span lets the comparison, the record of the old value and the
    // assignment share the same code for both directions.
    int32_t& span = colSpan ? cell->ColSpan : cell->RowSpan;
    if (span == value) return;
    if (itemNo >= 0) Recorder()->Span(itemNo, row, col, colSpan, span);
    span = value;
}

// A preferred width is recorded as affecting size and width, a preferred height as affecting size
// only, which is why the last argument of the record is !height.
void TRVTableItemInfo::SetCellBestSize(int itemNo, int row, int col, bool height, int value) {
    TRVTableCellData* cell = GetCells(row, col);
    const int old = height ? cell->BestHeight() : cell->BestWidth();
    if (old == value) return;
    if (itemNo >= 0)
        Recorder()->ModifyCellIntProperty(itemNo, row, col, height ? "BestHeight" : "BestWidth", old, true, !height);
    if (height) cell->SetBestHeight(value);
    else cell->SetBestWidth(value);
}

// --- item answers ----------------------------------------------------------------------------------------------

bool TRVTableItemInfo::GetBoolValue(TRVItemBoolProperty prop) const {
    switch (prop) {
    case TRVItemBoolProperty::rvbpDrawingChangesFont:
    case TRVItemBoolProperty::rvbpCanSaveUnicode:
    case TRVItemBoolProperty::rvbpAlwaysInText:
    case TRVItemBoolProperty::rvbpHasSubRVData:
    case TRVItemBoolProperty::rvbpNoHTML_P: return true;
    default: return TRVFullLineItemInfo::GetBoolValue(prop);
    }
}

bool TRVTableItemInfo::GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const {
    if (prop == TRVItemBoolPropertyEx::rvbpPrintToBMP) return false;
    return TRVFullLineItemInfo::GetBoolValueEx(prop, rvStyle);
}

bool TRVTableItemInfo::GetExtraStrProperty(TRVExtraItemStrProperty prop, String& value) const {
    // The general image file name property of items is mapped to the table's background image file
    // name, so code that knows nothing of tables can read it.
    if (prop == TRVExtraItemStrProperty::rvespImageFileName) {
        value = BackgroundImageFileName;
        return true;
    }
    return TRVFullLineItemInfo::GetExtraStrProperty(prop, value);
}

bool TRVTableItemInfo::SetExtraStrProperty(TRVExtraItemStrProperty prop, StringView value) {
    if (prop == TRVExtraItemStrProperty::rvespImageFileName) {
        // Stored directly: this path makes no undo record and gives no change notice.
        BackgroundImageFileName = String(value);
        return true;
    }
    return TRVFullLineItemInfo::SetExtraStrProperty(prop, value);
}

namespace {

// Calls f(cell) for every cell of the grid, row by row.
template <typename F>
void ForEachCell(const TRVTableRows& rows, F f) {
    // Covered positions are skipped, and f also receives the row and column. The grid must keep
    // its shape while f runs, since the row and cell pointers are borrowed from it.
    for (int r = 0; r < rows.Count(); ++r) {
        const TRVTableRow* row = rows.Items(r);
        for (int c = 0; c < row->Count(); ++c)
            if (TRVTableCellData* cell = row->Items(c)) f(*cell, r, c);
    }
}

} // namespace

void TRVTableItemInfo::MarkStylesInUse(TRVDeleteUnusedStylesData& data) {
    TRVFullLineItemInfo::MarkStylesInUse(data);
    // The cells' items; the document that holds the table follows the references between styles.
    ForEachCell(*FRows, [&](TRVTableCellData& cell, int, int) {
        for (int i = 0; i < cell.ItemCount(); ++i) cell.GetItem(i)->MarkStylesInUse(data);
    });
}

// The counterpart of MarkStylesInUse. It must reach exactly the same items, or an item could keep
// a style number that no longer fits after the deletion. Tables nested in cells are reached
// through their own version of this method.
void TRVTableItemInfo::UpdateStyles(TRVDeleteUnusedStylesData& data) {
    TRVFullLineItemInfo::UpdateStyles(data);
    ForEachCell(*FRows, [&](TRVTableCellData& cell, int, int) {
        for (int i = 0; i < cell.ItemCount(); ++i) cell.GetItem(i)->UpdateStyles(data);
    });
}

// Prepares the table for a document before it takes its place there; Inserted follows once the
// item number is known. A null host leaves the table without a document, and both state flags are
// then cleared.
void TRVTableItemInfo::Inserting(TRVItemHost* host, TRVRawByteString& text, bool safe) {
    TCustomRVData* rvData = host ? &host->SubDocumentParent() : nullptr;
    // Set before the cells are visited, because rows and cells find the document through this
    // field.
    FRows->FMainRVData = rvData;
    if (rvData) State.Include(TRVTableState::rvtsInserted);
    else State.Exclude(TRVTableState::rvtsInserted);
    auto* formatted = dynamic_cast<TCustomRVFormattedData*>(rvData);
    // Edit mode depends on an editor being attached at this moment; EditCell later uses the flag
    // to choose between an in-place editor and the chosen document.
    if (formatted && formatted->GetEditorHost()) State.Include(TRVTableState::rvtsEditMode);
    else State.Exclude(TRVTableState::rvtsEditMode);
    for (int r = 0; r < RowCount(); ++r) {
        TRVTableRow* row = FRows->Items(r);
        for (int c = 0; c < row->Count(); ++c)
            if (TRVTableCellData* cell = row->Items(c)) {
                cell->SetRow(row);
                // Keeps the rule that every cell holds at least one item, so that there is always
                // a place for text in it.
                if (cell->ItemCount() == 0) cell->AddNLR(TRVRawByteString(), 0, 0);
                // The qualified name calls the document class's own version directly instead of
                // dispatching to an override in the cell class.
                cell->TCustomRVData::Inserting(cell, safe);
            }
    }
    TRVFullLineItemInfo::Inserting(host, text, safe);
}

namespace {

// Registers every item of the cells in the numbered lists of its document and tells it it was inserted.
void RegisterCellItems(TRVTableRows& rows, bool afterLoading) {
    // The item enters the numbering and marker lists first and is notified afterwards, so it
    // already has its place when it reacts. For a nested table the notification leads back here
    // for its own cells, which is how the whole tree gets registered.
    ForEachCell(rows, [&](TRVTableCellData& cell, int, int) {
        for (int i = 0; i < cell.ItemCount(); ++i) {
            cell.AddSeqInList(i);
            cell.AddMarkerInList(i);
            if (afterLoading) cell.GetItem(i)->AfterLoading(TRVLoadFormat::rvlfRVF);
            else cell.GetItem(i)->Inserted(&cell, i);
        }
    });
}

} // namespace

void TRVTableItemInfo::Inserted(TRVItemHost* host, int itemNo) {
    TRVFullLineItemInfo::Inserted(host, itemNo);
    // Filled in straight away, so the next GetMyItemNo can confirm the number without searching.
    CachedItemNo = itemNo;
    // Without the flag the items are registered already, or a loader will do it in AfterLoading.
    // Going on would enter them in the lists a second time.
    if (!State.Contains(TRVTableState::rvtsJustCreated)) return;
    // A table inside a cell of a table that is in no document yet waits for that table's insertion.
    if (TCustomRVData* rvData = host ? &host->SubDocumentParent() : nullptr; rvData && rvData->GetAbsoluteParentData()) {
        int parentItemNo = -1;
        std::unique_ptr<TRVStoreSubRVData> location;
        rvData->GetParentInfo(parentItemNo, location);
        // The flag stays set on this exit. When the outer table is inserted later, its
        // RegisterCellItems calls Inserted here again and the work is done then.
        if (parentItemNo < 0) return;
    }
    RegisterCellItems(*FRows, false);
    State.Exclude(TRVTableState::rvtsJustCreated);
}

// For these formats the items are to be registered by AfterLoading, once they are complete.
// Removing the flag keeps Inserted from doing it too early and a second time.
void TRVTableItemInfo::BeforeLoading(TRVLoadFormat fileFormat) {
    if (fileFormat == TRVLoadFormat::rvlfRTF || fileFormat == TRVLoadFormat::rvlfRVF ||
        fileFormat == TRVLoadFormat::rvlfOther)
        State.Exclude(TRVTableState::rvtsJustCreated);
}

void TRVTableItemInfo::AfterLoading(TRVLoadFormat) { RegisterCellItems(*FRows, true); }

// The order matters: the cell editor is closed while the host can still be reached through
// FMainRVData, then the cells leave, and only then is the document pointer cleared. From then on
// EditorHost gives null and GetMyItemNo gives -1.
void TRVTableItemInfo::MovingToUndoList(int itemNo, TRVItemHost& rvData, TRVUndoInfo* containerUndoItem) {
    DestroyInplace(false);
    ForEachCell(*FRows, [&](TRVTableCellData& cell, int, int) { cell.MovingToUndoList(containerUndoItem); });
    FRows->FMainRVData = nullptr;
    TRVFullLineItemInfo::MovingToUndoList(itemNo, rvData, containerUndoItem);
}

void TRVTableItemInfo::LeavingDocument(bool clearing) {
    ForEachCell(*FRows, [&](TRVTableCellData& cell, int, int) {
        for (int i = 0; i < cell.ItemCount(); ++i) cell.TakeOutOfLists(cell.GetItem(i), clearing);
    });
    // The items are out of the lists now, so the table counts as just created again and the next
    // Inserted will register them anew.
    State.Include(TRVTableState::rvtsJustCreated);
}

void TRVTableItemInfo::MovingFromUndoList(int itemNo, TRVItemHost& rvData) {
    // Reverses MovingToUndoList: the document pointer returns first, then the cells, and the base
    // class comes last.
    FRows->FMainRVData = &rvData.SubDocumentParent();
    for (int r = 0; r < RowCount(); ++r) {
        TRVTableRow* row = FRows->Items(r);
        for (int c = 0; c < row->Count(); ++c)
            if (TRVTableCellData* cell = row->Items(c)) {
                // The cell finds its table (and so the document's numbered lists) before its items
                // come back into those lists.
                cell->SetRow(row);
                cell->MovingFromUndoList();
            }
    }
    TRVFullLineItemInfo::MovingFromUndoList(itemNo, rvData);
}

void TRVTableItemInfo::CleanUpChosen() {
    // The remembered cell may lie outside the grid by now or be covered, so it is checked before
    // being deselected; the numbers are reset in either case.
    if (ChosenCellRow >= 0 && ChosenCellRow < RowCount() && ChosenCellCol >= 0 && ChosenCellCol < ColCount())
        if (TRVTableCellData* cell = GetCells(ChosenCellRow, ChosenCellCol)) cell->Deselect(nullptr, false);
    ChosenCellRow = -1;
    ChosenCellCol = -1;
    DestroyInplace(false);
}

// --- the document tree -----------------------------------------------------------------------------------------

bool TRVTableItemInfo::GetCellTo(int row, int col, TRVCellDirection dir, int& newRow, int& newCol, bool quiet) const {
    // row and col are passed by value, so callers may use the same variables for the start and the
    // result, as MoveFocus and GetSubRVData do. On failure both outputs stay -1.
    newRow = -1;
    newCol = -1;
    if (FRows->Empty()) return false;
    const TRVTableCellData* cell = GetCells(row, col);
    // A covered start position is treated as a single cell of one row and one column.
    const int colSpan = cell ? cell->ColSpan : 1, rowSpan = cell ? cell->RowSpan : 1;
    auto beep = [&] {
        if (!quiet && FRows->FMainRVData) FRows->FMainRVData->Beep();
    };
    switch (dir) {
    case TRVCellDirection::rvcdLeft:
        // From the first column the move continues with the last cell before this row; at the
        // top-left cell there is nowhere to go. GetMainCell turns a covered target into the cell
        // that covers it.
        if (col == 0) return row == 0 ? false : GetCellTo(row, col, TRVCellDirection::rvcdPrev, newRow, newCol, true);
        FRows->GetMainCell(row, col - 1, newRow, newCol);
        return true;
    case TRVCellDirection::rvcdUp:
        if (row == 0) return false;
        FRows->GetMainCell(row - 1, col, newRow, newCol);
        return true;
    case TRVCellDirection::rvcdRight:
        // Past the right edge the move wraps to the next cell in reading order, unless the cell
        // also touches the bottom. In a table of 3 columns a cell at column 1 with ColSpan 2 is at
        // the edge, as 1 + 2 >= 3. The sums are 64-bit so that large spans do not overflow.
        if (static_cast<int64_t>(col) + colSpan >= ColCount() && static_cast<int64_t>(row) + rowSpan >= RowCount())
            return false;
        if (static_cast<int64_t>(col) + colSpan >= ColCount())
            return GetCellTo(row, col, TRVCellDirection::rvcdNext, newRow, newCol, true);
        FRows->GetMainCell(row, col + colSpan, newRow, newCol);
        return true;
    case TRVCellDirection::rvcdDown:
        if (static_cast<int64_t>(row) + rowSpan >= RowCount()) return false;
        // The step is as tall as the cell: from row 1 with RowSpan 2 the target is row 3, not row
        // 2, which the cell itself covers.
        FRows->GetMainCell(row + rowSpan, col, newRow, newCol);
        return true;
    case TRVCellDirection::rvcdNext: {
        int r = row, c = col + 1;
        // Reading order, skipping covered positions. The column restarts at 0 only after the first
        // row, which is searched from the right neighbour on. Next and Prev are the only
        // directions that beep when nothing is found.
        for (; r < RowCount(); ++r, c = 0)
            for (; c < ColCount(); ++c)
                if (GetCells(r, c)) {
                    newRow = r;
                    newCol = c;
                    return true;
                }
        beep();
        return false;
    }
    case TRVCellDirection::rvcdPrev: {
        int r = row, c = col - 1;
        // From column 0 the search column is -1, so the inner loop is skipped and the row above is
        // searched from its last column.
        for (; r >= 0; --r, c = ColCount() - 1)
            for (; c >= 0; --c)
                if (GetCells(r, c)) {
                    newRow = r;
                    newCol = c;
                    return true;
                }
        beep();
        return false;
    }
    default: return false;
    }
}

bool TRVTableItemInfo::GetCellTo(int row, int col, TRVCellDirection dir, int& newRow, int& newCol, bool quiet,
                                 bool canAddRow) {
    const TRVTableItemInfo& self = *this;
    if (dir != TRVCellDirection::rvcdNext || !canAddRow) return self.GetCellTo(row, col, dir, newRow, newCol, quiet);
    // The first try is silent, as failing here is no error yet: a row may still be added.
    if (self.GetCellTo(row, col, dir, newRow, newCol, true)) return true;
    IRVEditorHost* host = State.Contains(TRVTableState::rvtsInserted) ? EditorHost() : nullptr;
    const int itemNo = host ? GetMyItemNo() : -1;
    // A row can be added only in an inserted table with at least one row, inside an editor that
    // permits changes; otherwise the user just hears the beep.
    if (itemNo < 0 || FRows->Empty() || !host->CanChange()) {
        if (!quiet && FRows->FMainRVData) FRows->FMainRVData->Beep();
        return false;
    }
    TCustomRVData& doc = *FRows->FMainRVData;
    // The insertion has to stand between BeginItemModify and EndItemModify for the same document
    // and item number, and Change is announced after the pair is closed.
    host->BeginItemModify(doc, itemNo);
    InsertRows(RowCount(), 1, RowCount() - 1, false);
    host->EndItemModify(doc, itemNo);
    host->Change();
    // The search is repeated over the longer grid. Row adding is switched off this time, so one
    // call never adds more than one row.
    return GetCellTo(row, col, dir, newRow, newCol, quiet, false);
}

// --- focus among focusable items -------------------------------------------------------------------------------

// The document that holds the content of the cell at (row, col) (the in-place editor's while it edits
// the cell); none for a covered position.
static TCustomRVFormattedData* CellFocusDocument(const TRVTableItemInfo& table, int row, int col) {
    TRVTableCellData* cell = table.GetCells(row, col);
    return cell ? dynamic_cast<TCustomRVFormattedData*>(cell->GetRVData()) : nullptr;
}

void TRVTableItemInfo::ValidateFocusedCell() {
    // After this, FocusedCellRow >= 0 means that the pair names an existing cell. Edits to the
    // grid may have removed or covered the cell that was remembered.
    if (FocusedCellRow < 0 || FocusedCellRow >= RowCount() || FocusedCellCol < 0 || FocusedCellCol >= ColCount() ||
        !GetCells(FocusedCellRow, FocusedCellCol)) {
        FocusedCellRow = -1;
        FocusedCellCol = -1;
    }
}

bool TRVTableItemInfo::MoveFocus(bool goForward, TCustomRVData*& topLevelRVData, int& topLevelItemNo) {
    // Moves the focus to the next focusable item among the cells, entering the table if no cell
    // has it. A false result means that the cells are exhausted in this direction, and the
    // remembered cell is reset so that the next entry starts from the edge again.
    ValidateFocusedCell();
    if (FocusedCellRow < 0) {
        if (FRows->Empty() || ColCount() == 0) return false;
        int row = 0, col = 0;
        // Backward the search starts at the last cell in reading order (the bottom-right entry, or the
        // cell before it when a merged cell covers it), so that no cell after a tall merged one is missed.
        if (!goForward) {
            row = RowCount() - 1;
            col = ColCount() - 1;
            // The two calls share row and col as input and output; if the bottom-right entry is
            // covered they receive the nearest real cell before it.
            if (!GetCells(row, col) && !GetCellTo(row, col, TRVCellDirection::rvcdPrev, row, col, true)) return false;
        }
        FocusedCellRow = row;
        FocusedCellCol = col;
        // A focus left in the cell from an earlier visit is cleared, so the search in it starts at
        // its edge and not in the middle.
        if (TCustomRVFormattedData* data = CellFocusDocument(*this, row, col)) data->ClearFocus();
    }
    for (;;) {
        TCustomRVFormattedData* data = CellFocusDocument(*this, FocusedCellRow, FocusedCellCol);
        // The cell's own document is asked first, and the table moves to a neighbour only when
        // that one has no further item. Each round moves one cell on, so the loop ends at the edge
        // of the grid at the latest.
        if (data && data->FocusNextItem(goForward, topLevelRVData, topLevelItemNo)) return true;
        int row = -1, col = -1;
        if (!GetCellTo(FocusedCellRow, FocusedCellCol,
                       goForward ? TRVCellDirection::rvcdNext : TRVCellDirection::rvcdPrev, row, col, true)) {
            FocusedCellRow = -1;
            FocusedCellCol = -1;
            return false;
        }
        FocusedCellRow = row;
        FocusedCellCol = col;
        if (TCustomRVFormattedData* next = CellFocusDocument(*this, row, col)) next->ClearFocus();
    }
}

void TRVTableItemInfo::ClearFocus() {
    ValidateFocusedCell();
    if (FocusedCellRow >= 0)
        if (TCustomRVFormattedData* data = CellFocusDocument(*this, FocusedCellRow, FocusedCellCol)) data->ClearFocus();
    FocusedCellRow = -1;
    FocusedCellCol = -1;
}

bool TRVTableItemInfo::GetCellWhichOwnsControl(const TControl* control, int& row, int& col, int& itemNo) const {
    row = col = itemNo = -1;
    if (!control) return false;
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < FRows->Items(r)->Count(); ++c) {
            TRVTableCellData* cell = GetCells(r, c);
            // GetRVData and not the cell itself is searched, because during in-place editing the
            // content and its controls are in the editor's document. The item number returned
            // counts within that document.
            TCustomRVData* data = cell ? cell->GetRVData() : nullptr;
            const int i = data ? data->FindControlItemNo(control) : -1;
            if (i >= 0) {
                row = r;
                col = c;
                itemNo = i;
                return true;
            }
        }
    return false;
}

bool TRVTableItemInfo::OwnsControl(const TControl* control) const {
    int row = -1, col = -1, itemNo = -1;
    return GetCellWhichOwnsControl(control, row, col, itemNo);
}

bool TRVTableItemInfo::AdjustFocusToControl(const TControl* control, TCustomRVData*& topLevelRVData,
                                            int& topLevelItemNo) {
    int row = -1, col = -1, itemNo = -1;
    if (!GetCellWhichOwnsControl(control, row, col, itemNo)) return false;
    TCustomRVFormattedData* data = CellFocusDocument(*this, row, col);
    if (!data) return false;
    FocusedCellRow = row;
    FocusedCellCol = col;
    // The cell's document remembers the item directly inside it, which for a control in a nested
    // table is that table. The top-level outputs then come from the innermost document.
    data->FocusedItemNo = itemNo;
    // A nested table answers the cell that holds the control itself; the control's own item is the
    // top level otherwise.
    if (data->GetItem(itemNo)->AdjustFocusToControl(control, topLevelRVData, topLevelItemNo)) return true;
    topLevelRVData = data;
    topLevelItemNo = itemNo;
    return true;
}

// Anchors a cell selection at an existing position and gives false, changing nothing, if the
// document or table does not allow one. Any open cell editor is closed, with its place stored so
// that KeyDown can return to it.
bool TRVTableItemInfo::StartSelecting(int row, int col, bool fromKeyboard) {
    auto* data = dynamic_cast<TCustomRVFormattedData*>(FRows->FMainRVData);
    if (!data || !data->GetOptions().Contains(TRVOption::rvoAllowSelection) ||
        FOptions.Contains(TRVTableOption::rvtoNoCellSelect) || row < 0 || row >= RowCount() || col < 0 ||
        col >= ColCount())
        return false;
    SaveInplace();
    FSelStartRow = row;
    FSelStartCol = col;
    // The offsets are the signed distance from the anchor to the far corner, so zero in both means
    // the anchor alone.
    FSelRowOffs = 0;
    FSelColOffs = 0;
    // From the keyboard the selection exists at once. With the mouse it does not exist yet, and
    // FMakingSelection marks it as still being made.
    if (fromKeyboard) State.Include(TRVTableState::rvtsSelExists);
    else State.Exclude(TRVTableState::rvtsSelExists);
    data->SetPartialSelectedItem(this);
    UpdateCellSelection();
    FMakingSelection = !fromKeyboard;
    return true;
}

void TRVTableItemInfo::KeyDown(uint16_t key, bool) {
    auto* data = dynamic_cast<TCustomRVFormattedData*>(FRows->FMainRVData);
    if (!State.Contains(TRVTableState::rvtsSelExists) || !data ||
        !data->GetOptions().Contains(TRVOption::rvoAllowSelection) || FOptions.Contains(TRVTableOption::rvtoNoCellSelect))
        return;
    // The far corner is the anchor plus the offsets, widened to 64 bits. The keys below move it by
    // one step and stop at the edges: with 4 columns, an anchor at 2 and an offset of 1 it stands
    // at column 3 and goes no further right.
    const int64_t farRow = static_cast<int64_t>(FSelStartRow) + FSelRowOffs;
    const int64_t farCol = static_cast<int64_t>(FSelStartCol) + FSelColOffs;
    switch (key) {
    case 37: if (farCol >= 1) --FSelColOffs; break;
    case 38: if (farRow >= 1) --FSelRowOffs; break;
    case 39: if (farCol < ColCount() - 1) ++FSelColOffs; break;
    case 40: if (farRow < RowCount() - 1) ++FSelRowOffs; break;
    default: break;
    }
    // Returning to the anchor ends the selection only if a cell editor was stored and can take
    // over; otherwise the single cell stays selected.
    if (FSelRowOffs == 0 && FSelColOffs == 0 && FStoredInplace.Stored) State.Exclude(TRVTableState::rvtsSelExists);
    else State.Include(TRVTableState::rvtsSelExists);
    UpdateCellSelection();
    data->Invalidate();
    if (!State.Contains(TRVTableState::rvtsSelExists)) {
        // Back on the anchor: the cell editor that was open there comes back.
        FSelStartRow = FSelStartCol = -1;
        RestoreInplace();
    }
}

int TRVTableItemInfo::GetSoftPageBreakDY(int data) const {
    // data is a row index and the answer is the top of that row. With three entries in RowStarts,
    // 1 gives RowStarts[1], while 3 or more gives the full height; a negative index gives 0.
    if (data >= 0 && data < Fmt->RowStarts.Count()) return Fmt->RowStarts[data];
    return data >= 0 ? Fmt->FHeight : 0;
}

void TRVTableItemInfo::ClearSoftPageBreaks() {
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < ColCount(); ++c)
            if (TRVTableCellData* cell = GetCells(r, c)) cell->ClearSoftPageBreaks();
}

// Lets a caller walk the cell documents without knowing about tables: the position is kept in
// storeState between calls. First, last and chosen positions replace that object, while next and
// previous move the one the caller passes back in. Null means that there is no such cell.
TCustomRVData* TRVTableItemInfo::GetSubRVData(std::unique_ptr<TRVStoreSubRVData>& storeState,
                                              TRVSubRVDataPos position) {
    int row = -1, col = -1;
    switch (position) {
    case TRVSubRVDataPos::rvdFirst:
        storeState.reset();
        if (FRows->Empty()) return nullptr;
        row = 0;
        col = 0;
        break;
    case TRVSubRVDataPos::rvdLast:
        storeState.reset();
        if (FRows->Empty()) return nullptr;
        row = RowCount() - 1;
        col = ColCount() - 1;
        if (!GetCells(row, col) && !GetCellTo(row, col, TRVCellDirection::rvcdPrev, row, col, true)) return nullptr;
        break;
    case TRVSubRVDataPos::rvdChosenUp:
    case TRVSubRVDataPos::rvdChosenDown: {
        storeState.reset();
        int top = 0, left = 0, colSpan = 0, rowSpan = 0;
        // Selected cells take precedence over the chosen cell. For a selection of 2 rows and 3
        // columns from (1,0), rvdChosenUp looks up (2,2), the last position, and rvdChosenDown
        // looks up (1,0); GetMainCell then leads from a covered position to its cell.
        if (GetNormalizedSelectionBounds(true, top, left, colSpan, rowSpan)) {
            if (position == TRVSubRVDataPos::rvdChosenUp) FRows->GetMainCell(top + rowSpan - 1, left + colSpan - 1, row, col);
            else FRows->GetMainCell(top, left, row, col);
        } else {
            if (ChosenCellRow < 0 || ChosenCellRow >= RowCount() || ChosenCellCol < 0 || ChosenCellCol >= ColCount())
                return nullptr;
            FRows->GetMainCell(ChosenCellRow, ChosenCellCol, row, col);
        }
        break;
    }
    case TRVSubRVDataPos::rvdNext:
    case TRVSubRVDataPos::rvdPrev: {
        auto* state = dynamic_cast<TRVTableStoreSubRVData*>(storeState.get());
        // Also rejects a missing state, one made by another kind of item, and a position that no
        // longer lies in the grid.
        if (!state || state->Row < 0 || state->Row >= RowCount() || state->Col < 0 || state->Col >= ColCount())
            return nullptr;
        if (!GetCellTo(state->Row, state->Col,
                       position == TRVSubRVDataPos::rvdNext ? TRVCellDirection::rvcdNext : TRVCellDirection::rvcdPrev,
                       row, col, true))
            return nullptr;
        // The caller's object is updated only after a cell was found, so at the end of the walk it
        // still names the last cell visited.
        state->Row = row;
        state->Col = col;
        return GetCells(row, col)->GetRVData();
    }
    }
    storeState = std::make_unique<TRVTableStoreSubRVData>(row, col);
    return GetCells(row, col)->GetRVData();
}

} // namespace brimlow
