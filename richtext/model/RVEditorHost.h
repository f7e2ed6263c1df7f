// What the document model asks of the editor that owns a document tree. The editor control (its undo
// list, in-place cell editors, item-modify brackets and change notices) is not part of the model: a
// document reaches it through TCustomRVFormattedData::GetEditorHost, and a tree without a host is not an
// editor's, so nothing is recorded.
//
// Recording. An operation records only when its table lies in an editor's document and the editor's
// undo limit is not 0. Each record receives its data before the change it describes is made. Objects an
// operation takes out of a document (table rows, cells) are not freed while recording: they move into the
// record (TRVUndoInfo::Keep) and the record frees them with itself; without recording they are freed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/String.h"

namespace brimlow {

class TCustomRVData;
class TGraphic;
class TRVTableItemInfo;
class TRVTableRow;
class TRVTableCellData;

// The kinds of undo step: what the model begins (rvutModifyItem) and what the editor records.
enum class TRVUndoType : uint8_t {
    rvutModifyItem, rvutTyping, rvutInsert, rvutDelete, rvutPara, rvutStyleNo, rvutTag, rvutList,
    rvutInsertPageBreak, rvutRemovePageBreak, rvutCustom
};

// An undo record of the editor, opaque to the model.
class TRVUndoInfo {
public:
    virtual ~TRVUndoInfo() = default;
    // The document whose undo list holds the record: cells kept in it take their options from there.
    virtual TCustomRVData* GetUndoListOwnerRVData() const = 0;
    // Takes over a row or a cell that the recorded operation removed; freed with the record.
    virtual void Keep(std::unique_ptr<TRVTableRow> row) = 0;
    virtual void Keep(std::unique_ptr<TRVTableCellData> cell) = 0;
};

// One cell absorbed by a merge: where it stood, how many items it gave to the main cell, the cell, and
// whether the main cell put an empty text item before them (completing a list marker that ended it).
struct TRVUndoMergeItem {
    int Row, Col, ItemCount;
    TRVTableCellData* Cell;
    bool CompletesMarker = false;
};

// The records a table asks for (one operation per record kind). itemNo is the table's index in its
// document; row and column -1 name the table itself.
class IRVUndoRecorder {
public:
    virtual ~IRVUndoRecorder() = default;

    virtual void BeginUndoSequence(TRVUndoType kind) = 0;
    virtual void SetUndoGroupMode(bool on) = 0;
    virtual void ItemModifyTerminator(int itemNo) = 0;

    // Property changes: the old value is recorded, then the model sets the new one.
    virtual void ModifyItemIntProperty(int itemNo, std::string_view name, int64_t oldValue, bool affectsSize,
                                       bool affectsWidth) = 0;
    virtual void ModifyCellIntProperty(int itemNo, int row, int col, std::string_view name, int64_t oldValue,
                                       bool affectsSize, bool affectsWidth) = 0;
    virtual void ModifyCellStrProperty(int itemNo, int row, int col, std::string_view name,
                                       const String& oldValue) = 0;
    // name=value pairs of the integer attributes copied into a cell.
    virtual void ModifyCellIntProperties(int itemNo, int row, int col,
                                         const std::vector<std::pair<std::string_view, int64_t>>& values) = 0;
    virtual void ModifyVisibleBorders(int itemNo, int row, int col, bool left, bool top, bool right,
                                      bool bottom) = 0;
    // oldImage: the picture being replaced (none when there was none); valid during the call only.
    virtual void ModifyBackgroundImage(int itemNo, int row, int col, const TGraphic* oldImage) = 0;
    virtual void RowVAlign(int itemNo, int row, int oldValue) = 0;

    // Structure changes.
    virtual void InsertTableRows(int itemNo, int row, int count) = 0;
    virtual void InsertTableCell(int itemNo, int row, int col) = 0;
    virtual void InsertEmptyCell(int itemNo, int row, int col, int rowCount, int colCount) = 0;
    virtual void FreeEmptyCell(int itemNo, int row, int col, int rowCount, int colCount) = 0;
    virtual void Span(int itemNo, int row, int col, bool colSpan, int oldValue) = 0;
    virtual void ChangeEmptyCellStyles(int itemNo, int row, int col, int oldStyleNo, int oldParaNo) = 0;
    virtual void SpreadOverEmptyCells(int itemNo, int row, int col, int colSpan) = 0;
    // A merged cell cut at a row (horizontal) or a column: its position, where the new part starts,
    // whether the old part's size is decreased, and the old best height (width).
    virtual void CellSplit(int itemNo, bool horizontal, int row, int col, int newStart, bool decrease,
                           int oldBest) = 0;
    // The rows (still in the table) about to be removed; they move into the answered record.
    virtual TRVUndoInfo& DeleteRows(int itemNo, int index, int count, std::span<TRVTableRow* const> rows) = 0;
    // The entries (cells or none), row by row, last deleted column first.
    virtual TRVUndoInfo& DeleteCols(int itemNo, int index, int count,
                                    std::span<TRVTableCellData* const> entries) = 0;
    virtual TRVUndoInfo& Merge(int itemNo, int topRow, int leftCol, int oldColSpan, int oldRowSpan,
                               int oldBestWidth, int newColSpan, int newRowSpan,
                               std::span<const TRVUndoMergeItem> absorbed) = 0;
    virtual void Unmerge(int itemNo, int row, int col, int oldColSpan, int oldRowSpan, bool unmergeRows,
                         bool unmergeCols, int oldBestWidth, int oldBestHeight) = 0;
    // The cleared cells (still in the grid), with their rows and columns.
    virtual TRVUndoInfo& CellsClear(int itemNo, std::span<const int> rows, std::span<const int> cols,
                                    std::span<TRVTableCellData* const> cells) = 0;
    // Cells that were filled (their content stays): undoing the record empties them.
    virtual void CellsFilled(int itemNo, std::span<const int> rows, std::span<const int> cols) = 0;
};

// The cell an in-place editor edits and its selection (item numbers and offsets in the cell's document).
struct TRVInplaceSelection {
    int Row = -1, Col = -1;
    int StartNo = 0, StartOffs = 0, EndNo = 0, EndOffs = 0;
};

// The editor control as the model sees it.
class IRVEditorHost {
public:
    virtual ~IRVEditorHost() = default;

    // 0: the editor keeps no undo.
    virtual int UndoLimit() const = 0;
    virtual IRVUndoRecorder& UndoRecorder() = 0;
    // Whether the editor lets its document change (a read-only editor refuses).
    virtual bool CanChange() = 0;
    // Whether the editor lets the content of this cell change.
    virtual bool CanModifyCell(TRVTableItemInfo& table, int row, int col) = 0;
    // The editor's bracket around a change of item itemNo of rvData.
    virtual void BeginItemModify(TCustomRVData& rvData, int itemNo) = 0;
    virtual void EndItemModify(TCustomRVData& rvData, int itemNo) = 0;
    // The document changed (the editor's change notice).
    virtual void Change() = 0;
    // Live spelling must check item itemNo of rvData again.
    virtual void RestartLiveSpelling(TCustomRVData& rvData, int itemNo) = 0;
    // Opens the in-place editor on a cell of a table in the editor's document (caret at the start or
    // at the end of the cell).
    virtual void CreateInplaceEditor(TRVTableItemInfo& table, int row, int col, bool caretAtStart) = 0;
    // The in-place editor open on a cell of table: whether there is one, and its cell and selection. An
    // editor that keeps its cell editors to itself answers none (the defaults), and the table's own
    // in-place operations then do nothing.
    virtual bool GetInplaceEditor(const TRVTableItemInfo& table, TRVInplaceSelection& state) {
        (void)table;
        state = TRVInplaceSelection();
        return false;
    }
    // Closes the in-place editor open on a cell of table (its pending edits become a step of the editor).
    virtual void CloseInplaceEditor(TRVTableItemInfo& table) { (void)table; }
    // The document of the note item at itemNo of rvData (a document of the editor's tree) is replaced by
    // change; saveOld answers the old document as RVF. The editor records the replacement as an undo step
    // of the document that holds the note (undo puts the old document back) and raises its change
    // notice. Without an editor the change is simply made.
    virtual void ChangeNoteDocument(TCustomRVData& rvData, int itemNo, const std::function<AnsiString()>& saveOld,
                                    const std::function<void()>& change) {
        (void)rvData, (void)itemNo, (void)saveOld;
        change();
    }
    // Selects in the in-place editor open on a cell of table (positions valid in the cell's document).
    virtual void SetInplaceSelection(TRVTableItemInfo& table, int startNo, int startOffs, int endNo, int endOffs) {
        (void)table, (void)startNo, (void)startOffs, (void)endNo, (void)endOffs;
    }
};

} // namespace brimlow
