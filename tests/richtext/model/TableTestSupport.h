// Helpers of the table tests: a document with a style sheet, tables filled with texts, the texts of a
// cell, and a fake editor that records every undo record asked for (with the table's state at that
// moment, so tests can tell that a record came before its change).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/String.h"
#include "richtext/model/RVEditorHost.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"
#include "testing/TableGrid.h"

namespace brimlow::test {

// A root document with a style sheet (text styles 0..3, paragraph styles 0..2).
struct TableDoc {
    // Must stand before Doc: members are built in this order and destroyed in reverse, so the
    // address that Doc is given stays valid for Doc's whole life.
    TRVStyle Style;
    TRVRootData Doc{&Style};
    TableDoc() {
        while (Style.TextStyles().Count() < 4) Style.AddTextStyle();
        while (Style.ParaStyles().Count() < 3) Style.ParaStyles().Add();
    }
    // A new table of the document's own (not yet inserted).
    std::unique_ptr<TRVTableItemInfo> NewTable(int rows, int cols) {
        // Doc's address goes into the table although its item list does not hold it yet. The
        // caller owns the table until Add and must not let it outlive this TableDoc.
        return std::make_unique<TRVTableItemInfo>(rows, cols, &Doc);
    }
    // Appends the table; answers it.
    TRVTableItemInfo& Add(std::unique_ptr<TRVTableItemInfo> table) {
        // Taken before the move, since the pointer is null afterwards. Moving the pointer leaves
        // the table where it is in memory, so the reference lasts as long as the table itself.
        TRVTableItemInfo& t = *table;
        Doc.AddItemR({}, std::move(table));
        return t;
    }
};

// The texts of a cell's items, "|" between them.
inline std::string CellText(const TRVTableCellData& cell) {
    // An item border shows as "|": items "a" and "b" give "a|b", one item "ab" gives "ab". No
    // items and one empty item both give "", so a test that must tell these apart has to look at
    // ItemCount.
    std::string s;
    for (int i = 0; i < cell.ItemCount(); ++i) {
        if (i > 0) s += "|";
        s += Utf16ToUtf8(const_cast<TRVTableCellData&>(cell).GetItemText(i));
    }
    return s;
}

// Replaces the content of a cell by one text item.
inline void SetCellText(TRVTableCellData& cell, const std::string& text, int styleNo = 0) {
    // AddNL appends, so without Clear the old items would stay and CellText would answer
    // "old|new".
    cell.Clear();
    cell.AddNL(Utf8ToUtf16(text), styleNo, 0);
}

// Gives every cell of the table the text "<prefix>r,c".
inline void FillTable(TRVTableItemInfo& table, const std::string& prefix = "") {
    // GetCells can answer null where a position has no cell of its own; the position is skipped
    // but still counted, so a text names the grid position. In a 2x2 table without a cell at 0,1
    // the texts are "0,0", "1,0" and "1,1".
    for (int r = 0; r < table.RowCount(); ++r)
        for (int c = 0; c < table.ColCount(); ++c)
            if (TRVTableCellData* cell = table.GetCells(r, c)) SetCellText(*cell, prefix + std::to_string(r) + "," + std::to_string(c));
}

// An undo record that keeps what it is given.
class TFakeUndoInfo : public TRVUndoInfo {
public:
    explicit TFakeUndoInfo(TCustomRVData* owner) : Owner(owner) {}
    TCustomRVData* GetUndoListOwnerRVData() const override { return Owner; }
    // Takes the row over: it lives on in Rows until the record is destroyed, so a test can look at
    // what was removed.
    void Keep(std::unique_ptr<TRVTableRow> row) override { Rows.push_back(std::move(row)); }
    void Keep(std::unique_ptr<TRVTableCellData> cell) override { Cells.push_back(std::move(cell)); }
    TCustomRVData* Owner;
    std::vector<std::unique_ptr<TRVTableRow>> Rows;
    std::vector<std::unique_ptr<TRVTableCellData>> Cells;
};

// An editor host that writes each request as one line of Log. Table (when set) is the table whose
// row and column count each structure record notes as "[rows x cols]".
class TRecordingEditor : public IRVEditorHost, public IRVUndoRecorder {
public:
    explicit TRecordingEditor(TCustomRVData* owner) : Owner(owner) {}
    std::vector<std::string> Log;
    std::vector<std::unique_ptr<TFakeUndoInfo>> Records;
    // Not owned; while it is null the structure records carry no size. A test that sets it must
    // keep the table alive for as long as requests come in, since Shape reads it anew for each
    // structure record.
    const TRVTableItemInfo* Table = nullptr;
    int Limit = 100;
    bool AllowChange = true;

    // IRVEditorHost
    int UndoLimit() const override { return Limit; }
    // Host and recorder are one object, so both kinds of request go into the one Log in the order
    // they were made, and a test can check, say, that an undo record stands between
    // BeginItemModify and EndItemModify.
    IRVUndoRecorder& UndoRecorder() override { return *this; }
    bool CanChange() override { return AllowChange; }
    bool CanModifyCell(TRVTableItemInfo&, int, int) override { return true; }
    void BeginItemModify(TCustomRVData&, int itemNo) override { Add("BeginItemModify " + N(itemNo)); }
    void EndItemModify(TCustomRVData&, int itemNo) override { Add("EndItemModify " + N(itemNo)); }
    void Change() override { Add("Change"); }
    void RestartLiveSpelling(TCustomRVData&, int) override {}
    void CreateInplaceEditor(TRVTableItemInfo& table, int row, int col, bool) override {
        // Logged whether or not the editor is kept. Without KeepsInplace, Inplace stays empty,
        // GetInplaceEditor answers false, and closing or selecting leaves no line.
        Add("Edit " + N(row) + " " + N(col));
        // Start and end are both item 0, offset 1, so nothing is selected. A cell editor that was
        // open before is replaced without a "Close" line.
        if (KeepsInplace) Inplace = TOpenInplace{&table, TRVInplaceSelection{row, col, 0, 1, 0, 1}};
    }
    // With KeepsInplace the editor keeps the cell editor that CreateInplaceEditor opens (caret at the
    // cell's start), answers it and logs closing it and selecting in it.
    bool KeepsInplace = false;
    struct TOpenInplace {
        const TRVTableItemInfo* Table = nullptr;
        TRVInplaceSelection Sel;
    } Inplace;
    bool GetInplaceEditor(const TRVTableItemInfo& table, TRVInplaceSelection& state) override {
        // The out value is written in both cases: a table without the open editor gets a default
        // selection, not what the caller had in it.
        state = Inplace.Table == &table ? Inplace.Sel : TRVInplaceSelection();
        return Inplace.Table == &table;
    }
    void CloseInplaceEditor(TRVTableItemInfo& table) override {
        if (Inplace.Table != &table) return;
        // Written before the reset, which wipes the row and column it names.
        Add("Close " + N(Inplace.Sel.Row) + " " + N(Inplace.Sel.Col));
        Inplace = TOpenInplace();
    }
    void SetInplaceSelection(TRVTableItemInfo& table, int startNo, int startOffs, int endNo, int endOffs) override {
        if (Inplace.Table != &table) return;
        Inplace.Sel.StartNo = startNo;
        Inplace.Sel.StartOffs = startOffs;
        Inplace.Sel.EndNo = endNo;
        Inplace.Sel.EndOffs = endOffs;
        Add("Select " + N(startNo) + ":" + N(startOffs) + " " + N(endNo) + ":" + N(endOffs));
    }

    // IRVUndoRecorder
    void BeginUndoSequence(TRVUndoType) override { Add("BeginUndoSequence"); }
    void SetUndoGroupMode(bool on) override { Add(on ? "Group on" : "Group off"); }
    void ItemModifyTerminator(int itemNo) override { Add("Terminator " + N(itemNo)); }
    void ModifyItemIntProperty(int itemNo, std::string_view name, int64_t oldValue, bool size, bool width) override {
        Add("ModifyItemIntProperty " + N(itemNo) + " " + std::string(name) + " " + std::to_string(oldValue));
        // The flags go into Effects and not into Log, so tests that compare log lines do not
        // depend on them.
        AddEffects(name, size, width);
    }
    void ModifyCellIntProperty(int itemNo, int row, int col, std::string_view name, int64_t oldValue, bool size,
                               bool width) override {
        Add("ModifyCellIntProperty " + N(itemNo) + " " + N(row) + " " + N(col) + " " + std::string(name) + " " +
            std::to_string(oldValue));
        AddEffects(name, size, width);
    }
    // For each recorded integer property change: "<name> size width" with the flags that are set.
    std::vector<std::string> Effects;
    void ModifyCellStrProperty(int itemNo, int row, int col, std::string_view name, const String&) override {
        Add("ModifyCellStrProperty " + N(itemNo) + " " + N(row) + " " + N(col) + " " + std::string(name));
    }
    void ModifyCellIntProperties(int itemNo, int row, int col,
                                 const std::vector<std::pair<std::string_view, int64_t>>& values) override {
        std::string s = "ModifyCellIntProperties " + N(itemNo) + " " + N(row) + " " + N(col);
        for (auto& [name, value] : values) s += " " + std::string(name);
        Add(s);
    }
    void ModifyVisibleBorders(int itemNo, int row, int col, bool, bool, bool, bool) override {
        Add("ModifyVisibleBorders " + N(itemNo) + " " + N(row) + " " + N(col));
    }
    void ModifyBackgroundImage(int itemNo, int row, int col, const TGraphic*) override {
        Add("ModifyBackgroundImage " + N(itemNo) + " " + N(row) + " " + N(col));
    }
    void RowVAlign(int itemNo, int row, int oldValue) override {
        Add("RowVAlign " + N(itemNo) + " " + N(row) + " " + N(oldValue));
    }
    void InsertTableRows(int itemNo, int row, int count) override {
        // The size at the end is read during the call. Inserting 2 rows at row 1 of a 3x4 table,
        // item 0, gives "InsertTableRows 0 1 2 [3x4]" when the record comes before the change and
        // "[5x4]" when it comes after.
        Add("InsertTableRows " + N(itemNo) + " " + N(row) + " " + N(count) + Shape());
    }
    void InsertTableCell(int itemNo, int row, int col) override {
        Add("InsertTableCell " + N(itemNo) + " " + N(row) + " " + N(col) + Shape());
    }
    void InsertEmptyCell(int itemNo, int row, int col, int rowCount, int colCount) override {
        Add("InsertEmptyCell " + N(itemNo) + " " + N(row) + " " + N(col) + " " + N(rowCount) + " " + N(colCount) + Shape());
    }
    void FreeEmptyCell(int itemNo, int row, int col, int rowCount, int colCount) override {
        Add("FreeEmptyCell " + N(itemNo) + " " + N(row) + " " + N(col) + " " + N(rowCount) + " " + N(colCount) + Shape());
    }
    void Span(int itemNo, int row, int col, bool colSpan, int oldValue) override {
        Add(std::string("Span ") + N(itemNo) + " " + N(row) + " " + N(col) + (colSpan ? " col " : " row ") + N(oldValue) + Shape());
    }
    void ChangeEmptyCellStyles(int itemNo, int row, int col, int oldStyleNo, int oldParaNo) override {
        Add("ChangeEmptyCellStyles " + N(itemNo) + " " + N(row) + " " + N(col) + " " + N(oldStyleNo) + " " + N(oldParaNo));
    }
    void SpreadOverEmptyCells(int itemNo, int row, int col, int colSpan) override {
        Add("SpreadOverEmptyCells " + N(itemNo) + " " + N(row) + " " + N(col) + " " + N(colSpan));
    }
    void CellSplit(int itemNo, bool horizontal, int row, int col, int newStart, bool decrease, int oldBest) override {
        Add(std::string(horizontal ? "CellSplitHorz " : "CellSplitVert ") + N(itemNo) + " " + N(row) + " " + N(col) + " " +
            N(newStart) + (decrease ? " decrease " : " keep ") + N(oldBest) + Shape());
    }
    TRVUndoInfo& DeleteRows(int itemNo, int index, int count, std::span<TRVTableRow* const> rows) override {
        // Writes the count asked for and the number of rows passed, so a difference between them
        // shows in the log. The rows themselves are not taken here; they can be handed over
        // through Keep on the record returned.
        Add("DeleteRows " + N(itemNo) + " " + N(index) + " " + N(count) + " rows " + N(static_cast<int>(rows.size())) + Shape());
        return NewRecord();
    }
    TRVUndoInfo& DeleteCols(int itemNo, int index, int count, std::span<TRVTableCellData* const> entries) override {
        Add("DeleteCols " + N(itemNo) + " " + N(index) + " " + N(count) + " entries " +
            N(static_cast<int>(entries.size())) + Shape());
        return NewRecord();
    }
    TRVUndoInfo& Merge(int itemNo, int topRow, int leftCol, int oldColSpan, int oldRowSpan, int oldBestWidth,
                       int newColSpan, int newRowSpan, std::span<const TRVUndoMergeItem> absorbed) override {
        // Spans are written columns first, the other way round from the size that Shape adds: "new
        // 2x1" is two columns wide and one row high, while "[2x1]" is two rows and one column.
        std::string s = "Merge " + N(itemNo) + " " + N(topRow) + " " + N(leftCol) + " old " + N(oldColSpan) + "x" +
                        N(oldRowSpan) + " bw " + N(oldBestWidth) + " new " + N(newColSpan) + "x" + N(newRowSpan);
        // An absorbed cell at row 0, column 1 with 3 items adds " (0,1:3)".
        for (const TRVUndoMergeItem& a : absorbed) s += " (" + N(a.Row) + "," + N(a.Col) + ":" + N(a.ItemCount) + ")";
        Add(s + Shape());
        return NewRecord();
    }
    void Unmerge(int itemNo, int row, int col, int oldColSpan, int oldRowSpan, bool rows, bool cols, int oldBestWidth,
                 int oldBestHeight) override {
        Add("Unmerge " + N(itemNo) + " " + N(row) + " " + N(col) + " old " + N(oldColSpan) + "x" + N(oldRowSpan) +
            (rows ? " rows" : "") + (cols ? " cols" : "") + " bw " + N(oldBestWidth) + " bh " + N(oldBestHeight) + Shape());
    }
    TRVUndoInfo& CellsClear(int itemNo, std::span<const int> rows, std::span<const int> cols,
                            std::span<TRVTableCellData* const> cells) override {
        std::string s = "CellsClear " + N(itemNo);
        // rows and cols are parallel: entry i of both gives one cell. The loop runs over rows, so
        // cols must be at least as long.
        for (size_t i = 0; i < rows.size(); ++i) s += " (" + N(rows[i]) + "," + N(cols[i]) + ")";
        (void)cells;
        Add(s);
        return NewRecord();
    }
    void CellsFilled(int itemNo, std::span<const int> rows, std::span<const int> cols) override {
        std::string s = "CellsFilled " + N(itemNo);
        for (size_t i = 0; i < rows.size(); ++i) s += " (" + N(rows[i]) + "," + N(cols[i]) + ")";
        Add(s);
    }

private:
    static std::string N(int v) { return std::to_string(v); }
    std::string Shape() const {
        if (!Table) return "";
        std::string s = " [" + N(Table->RowCount()) + "x" + N(Table->ColCount());
        return s + "]";
    }
    void Add(std::string s) { Log.push_back(std::move(s)); }
    void AddEffects(std::string_view name, bool size, bool width) {
        Effects.push_back(std::string(name) + (size ? " size" : "") + (width ? " width" : ""));
    }
    TFakeUndoInfo& NewRecord() {
        // On the heap, so the reference answered stays valid when Records grows and moves its
        // pointers. A new record per request keeps the rows and cells of two requests apart.
        Records.push_back(std::make_unique<TFakeUndoInfo>(Owner));
        return *Records.back();
    }
    TCustomRVData* Owner;
};

} // namespace brimlow::test
