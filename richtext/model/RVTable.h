// Tables: one document item (StyleNo -60) that stands on a line of its own and holds a grid of rows and
// cells; every cell is a document of its own (RVTableCellData.h) that can hold any items, tables too.
//
// Grid invariants (every operation below keeps them):
//   1. All rows have the same number of entries, ColCount.
//   2. An entry is a cell or none. A cell at (r, c) covers rows r .. r+RowSpan-1 and columns
//      c .. c+ColSpan-1; every other position of that area is none, and every position that is none lies
//      in the area of exactly one cell, which stands above it, to its left, or both.
//   3. Each cell's list is its row, each row's Rows is the table's Rows, Rows.Table is the table; while
//      the table is in a document, Rows.MainRVData is that document.
//
// The operations live in files named for them: RVTable.cpp (construction, access, queries, properties,
// the item's answers), RVTableStructure.cpp (rows and columns, the cell selection, clearing cells),
// RVTableMerge.cpp (merging, unmerging, splitting) and richtext/formats/RVTableStream.cpp (RVF records
// and the component stream). Changes are recorded for undo through the document's editor host
// (RVEditorHost.h) when the table lies in an editor's document.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "richtext/model/RVClasses.h"
#include "richtext/model/RVNonTextItem.h"
#include "richtext/model/RVTableCellData.h"

namespace brimlow {

class TRVTableItemInfo;
class TRVTableRows;
class TRVTableStreamSaveInfo;
class IRVEditorHost;
class IRVUndoRecorder;
class TCanvas;
struct TRectF;

enum class TRVTableOption : uint8_t {
    rvtoEditing, rvtoRowSizing, rvtoColSizing, rvtoRowSelect, rvtoColSelect, rvtoNoCellSelect,
    rvtoRTFSaveCellPixelBestWidth, rvtoRTFAllowAutofit, rvtoHideGridLines, rvtoOverlappingCorners,
    rvtoCellBelowBorders, rvtoIgnoreContentWidth, rvtoIgnoreContentHeight
};
BRIMLOW_ENUM_LAST(TRVTableOption, TRVTableOption::rvtoIgnoreContentHeight)
using TRVTableOptions = EnumSet<TRVTableOption, uint16_t>;
static_assert(static_cast<int>(TRVTableOption::rvtoIgnoreContentHeight) == 12);

enum class TRVTablePrintOption : uint8_t { rvtoHalftoneBorders, rvtoRowsSplit, rvtoWhiteBackground };
BRIMLOW_ENUM_LAST(TRVTablePrintOption, TRVTablePrintOption::rvtoWhiteBackground)
using TRVTablePrintOptions = EnumSet<TRVTablePrintOption>;

enum class TRVTableBorderStyle : uint8_t { rvtbRaised, rvtbLowered, rvtbColor, rvtbRaisedColor, rvtbLoweredColor };
static_assert(static_cast<int>(TRVTableBorderStyle::rvtbLoweredColor) == 4);

enum class TRVTableState : uint8_t {
    rvtsInserted, rvtsEditMode, rvtsModified, rvtsFormatInplace, rvtsVerticalDraggedRule, rvtsDRChangeTableWidth,
    rvtsJustCreated, rvtsInplaceIsReformatting, rvtsSelExists
};
BRIMLOW_ENUM_LAST(TRVTableState, TRVTableState::rvtsSelExists)
using TRVTableStates = EnumSet<TRVTableState, uint16_t>;

enum class TRVCellDirection : uint8_t { rvcdLeft, rvcdUp, rvcdRight, rvcdDown, rvcdDocTop, rvcdDocBottom, rvcdNext, rvcdPrev };

// What reading a table from a stream may build: columns per table, and grid positions over one read
// (all tables, nested ones included).
inline constexpr int kMaxTableColumns = 1024;
inline constexpr int kMaxTablePositions = 250000;

inline constexpr TRVTableOptions kRVTableDefaultOptions{TRVTableOption::rvtoEditing, TRVTableOption::rvtoRowSizing,
                                                       TRVTableOption::rvtoColSizing, TRVTableOption::rvtoRowSelect,
                                                       TRVTableOption::rvtoColSelect};
inline constexpr TRVTablePrintOptions kRVTableDefaultPrintOptions{TRVTablePrintOption::rvtoHalftoneBorders,
                                                                  TRVTablePrintOption::rvtoRowsSplit};
static_assert(kRVTableDefaultOptions.toBits() == 31 && kRVTableDefaultPrintOptions.toBits() == 3);

// One row: its entries (a cell, or none where a merged cell covers the position), in column order.
class TRVTableRow : public TRVDataList, public TRVList<TRVTableCellData> {
public:
    // A row of nCols fresh cells.
    TRVTableRow(int nCols, TRVTableRows* rows);
    ~TRVTableRow() override;

    TRVTableRows* FRows;
    TRVCellVAlign VAlign = TRVCellVAlign::rvcTop;
    bool PageBreakBefore = false;

    // The document that holds the table.
    TCustomRVData* GetParentRVData() const override;
    // A fresh cell (one empty text item) at the end / at index, answered.
    TRVTableCellData* AddCell();
    TRVTableCellData* InsertCell(int index);
    // Puts cell (or none) at index, freeing what was there; the cell's list becomes this row.
    void PlaceCell(int index, std::unique_ptr<TRVTableCellData> cell);
    // Inserts cell (or none) at index; the cell's list becomes this row.
    void InsertEntry(int index, std::unique_ptr<TRVTableCellData> cell);
    // The largest BestHeight of the cells with RowSpan 1 (0 when none).
    int GetBestHeight() const;
    // The largest cell height of the cells with RowSpan 1; 10 when that is 0 or the row is empty.
    int GetHeight(bool ignoreContentHeight) const;

    // A fresh cell for this row: one empty text item of text style 0 and paragraph style 0.
    std::unique_ptr<TRVTableCellData> NewCell();
};

// The rows of a table (owned).
class TRVTableRows : public TRVList<TRVTableRow> {
public:
    TRVTableRows(int nRows, int nCols, TCustomRVData* mainRVData, TRVTableItemInfo* table);
    ~TRVTableRows() override;

    TCustomRVData* FMainRVData; // the document that holds the table (not owned), or none
    TRVTableItemInfo* FTable;

    // Empties the list, then adds nRows rows of nCols fresh cells.
    void Reset(int nRows, int nCols);
    TRVTableRow* Add(int nCols);
    TRVTableRow* Insert(int index, int nCols);
    // No rows, or row 0 has no entries.
    bool Empty() const { return Count() == 0 || Items(0)->Count() == 0; }
    // Row index (the list's index error outside).
    TRVTableRow* GetItem(int index) const { return Items(index); }
    // The cell covering (aRow, aCol) and its position. Raises ERaveDoveError "Internal error" when the
    // grid breaks its invariants so that none is found.
    TRVTableCellData* GetMainCell(int aRow, int aCol, int& mRow, int& mCol) const;

    // Row-level structure operations (RVTableStructure.cpp, RVTableMerge.cpp). Indexes and counts are
    // checked: ERaveDoveError "Invalid row or column index". itemNo: the recording item number, -1 for
    // none.
    void InsertRows(int index, int count, int copyIndex, bool divideHeights);
    void InsertCols(int index, int count, int copyIndex, bool divideWidths);
    void DeleteRows(int index, int count, bool decreaseHeight);
    void DeleteCols(int index, int count, bool decreaseWidth);
    // Raises ERaveDoveError "Parameters for cell merging are not correct" for bad sizes after cutting.
    bool CanMergeCells(int topRow, int leftCol, int colSpan, int rowSpan, bool allowMergeRC) const;
    void MergeCells(int topRow, int leftCol, int colSpan, int rowSpan, bool allowMergeRC, bool changeBestWidth);
    void UnmergeCell(int row, int col, bool unmergeRows, bool unmergeCols);
    void UnmergeCells(int topRow, int leftCol, int colSpan, int rowSpan, bool unmergeRows, bool unmergeCols);
    // Split one cell into colCount columns (rowCount rows); answers the number of inserted columns (rows).
    int SplitCellVertically(int row, int col, int colCount);
    int SplitCellsVertically(int topRow, int leftCol, int colSpan, int rowSpan, int colCount);
    int SplitCellHorizontally(int row, int col, int rowCount);
    int SplitCellsHorizontally(int topRow, int leftCol, int colSpan, int rowSpan, int rowCount);

private:
    enum class TCutMode { Rows, Cols };
    int CheckedCount(int index, int count, int limit) const;
    void CutMergedCells(TCutMode mode, int index, int count, bool decrease);
    void ShortenSpans(TCutMode mode, int index, int count, bool decrease);
    // The main cell that starts at (r, c) with its spans: a fresh cell with the source's attributes.
    void CopyCellAttributes(TRVTableCellData& cell, int row, int col, const TRVTableCellData& source, bool includeSize,
                            int divColSpan, int divRowSpan, bool restyle);
};

// Formatting results of a table (filled by the display code).
class TRVTableItemFormattingInfo {
public:
    explicit TRVTableItemFormattingInfo(bool createRows = false);
    TRVIntegerList ColWidths, RowHeights, ColStarts, RowStarts;
    int32_t FWidth = 0, FHeight = 0;
    std::unique_ptr<TRVList<TRVIntegerList>> Rows;
    void Clear();
    void QuickClear() { Clear(); }
};

// A cell position handed to the document tree.
class TRVTableStoreSubRVData : public TRVStoreSubRVData {
public:
    TRVTableStoreSubRVData(int row, int col) : Row(row), Col(col) {}
    int Row, Col;
    std::unique_ptr<TRVStoreSubRVData> Duplicate() const override {
        return std::make_unique<TRVTableStoreSubRVData>(Row, Col);
    }
    int Compare(const TRVStoreSubRVData& other) const override;
};

// The in-place editing position a table keeps across a structure change.
struct TRVTableInplaceParamStorage {
    bool Stored = false;
    int StartNo = 0, EndNo = 0, StartOffs = 0, EndOffs = 0, Row = -1, Col = -1;
    TCustomRVItemInfo* PartialSelected = nullptr;
};

class TRVTableItemInfo : public TRVFullLineItemInfo, public TRVPersistent {
public:
    // A table of 1 row and 1 column for the document rvData (the constructor of the kind) / of nRows rows
    // of nCols fresh cells.
    explicit TRVTableItemInfo(TRVItemHost* rvData);
    TRVTableItemInfo(int nRows, int nCols, TCustomRVData* mainRVData);
    ~TRVTableItemInfo() override;
    BRIMLOW_RV_ITEM_CLASS(TRVTableItemInfo)

    const char* ClassName() const override { return "TRVTableItemInfo"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }
    // "BackgroundImg" (RVTableStream.cpp).
    void DefineProperties(TRVFiler& filer) override;

    // Grid ----------------------------------------------------------------------------------------------------
    TRVTableRows& Rows() { return *FRows; }
    const TRVTableRows& Rows() const { return *FRows; }
    int RowCount() const { return FRows->Count(); }
    // Entries of row 0 (0 without rows).
    int ColCount() const { return FRows->Count() == 0 ? 0 : FRows->Items(0)->Count(); }
    // The entry at (row, col): a cell or none (the list's index error outside the grid).
    TRVTableCellData* GetCells(int row, int col) const { return FRows->Items(row)->Items(col); }
    TRVTableCellData* Cells(int row, int col) const { return GetCells(row, col); }
    // The position of a cell object; (-1, -1) when it is not in the grid.
    void GetCellPosition(const TRVTableCellData* cell, int& row, int& col) const;
    // The table's index in its document (cached); -1 when it is in none.
    int GetMyItemNo() const;
    TRVTableStates State;
    void Changed() { State.Include(TRVTableState::rvtsModified); }
    void StartExport() { ++BusyCount; }
    void EndExport() { --BusyCount; }
    // Whether the heading rows can repeat: false when there are none or a merged cell crosses their
    // lower edge.
    bool CanUseHeadingRowCount() const;
    // Whether any row in firstRow..lastRow has PageBreakBefore (defaults: HeadingRowCount + 1 and the
    // last row).
    bool RowsHavePageBreaks(int firstRow = -1, int lastRow = -1) const;
    // Copies the published properties (through the setters) and BackgroundImageFileName; neither the
    // visible borders nor rows and cells.
    void AssignProperties(const TRVTableItemInfo& source);
    // A full copy: properties, visible borders, background file name, rows and cells with their
    // documents.
    void Assign(const TCustomRVItemInfo& source) override;

    // Published properties ------------------------------------------------------------------------------------
    TRVTableOptions Options() const { return FOptions; }
    void SetOptions(TRVTableOptions value) { FOptions = value; }
    TRVTablePrintOptions PrintOptions() const { return FPrintOptions; }
    void SetPrintOptions(TRVTablePrintOptions value) { FPrintOptions = value; }
    TRVHTMLLength BestWidth() const { return FBestWidth; }
    void SetBestWidth(TRVHTMLLength value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    const TGraphic* BackgroundImage() const { return FBackground ? FBackground->Image() : nullptr; }
    void SetBackgroundImage(const TGraphic* value);
    TRVItemBackgroundStyle BackgroundStyle() const;
    void SetBackgroundStyle(TRVItemBackgroundStyle value);
    int32_t HeadingRowCount() const { return FHeadingRowCount; }
    void SetHeadingRowCount(int32_t value);
    const String& TextRowSeparator() const { return FTextRowSeparator; }
    void SetTextRowSeparator(String value) { FTextRowSeparator = std::move(value); }
    const String& TextColSeparator() const { return FTextColSeparator; }
    void SetTextColSeparator(String value) { FTextColSeparator = std::move(value); }
    int32_t BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int32_t value);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor value);
    TColor BorderLightColor() const { return FBorderLightColor; }
    void SetBorderLightColor(TColor value);
    TRVTableBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TRVTableBorderStyle value);
    int32_t BorderVSpacing() const { return FBorderVSpacing; }
    void SetBorderVSpacing(int32_t value);
    int32_t BorderHSpacing() const { return FBorderHSpacing; }
    void SetBorderHSpacing(int32_t value);
    const TRVBooleanRect& VisibleBorders() const { return FVisibleBorders; }
    TRVBooleanRect& VisibleBorders() { return FVisibleBorders; }
    // Recorded for undo inside an editor, only when a value changes.
    void SetTableVisibleBorders(bool left, bool top, bool right, bool bottom);
    int32_t CellBorderWidth() const { return FCellBorderWidth; }
    void SetCellBorderWidth(int32_t value);
    TColor CellBorderColor() const { return FCellBorderColor; }
    void SetCellBorderColor(TColor value);
    TColor CellBorderLightColor() const { return FCellBorderLightColor; }
    void SetCellBorderLightColor(TColor value);
    int32_t CellHPadding() const { return FCellHPadding; }
    void SetCellHPadding(int32_t value);
    int32_t CellVPadding() const { return FCellVPadding; }
    void SetCellVPadding(int32_t value);
    // (CellHPadding + CellVPadding) / 2, halves to even; setting sets both.
    int32_t CellPadding() const;
    void SetCellPadding(int32_t value);
    TRVTableBorderStyle CellBorderStyle() const { return FCellBorderStyle; }
    void SetCellBorderStyle(TRVTableBorderStyle value);
    int32_t VRuleWidth() const { return FVRuleWidth; }
    void SetVRuleWidth(int32_t value);
    TColor VRuleColor() const { return FVRuleColor; }
    void SetVRuleColor(TColor value);
    int32_t HRuleWidth() const { return FHRuleWidth; }
    void SetHRuleWidth(int32_t value);
    TColor HRuleColor() const { return FHRuleColor; }
    void SetHRuleColor(TColor value);
    int32_t CellVSpacing() const { return FCellVSpacing; }
    void SetCellVSpacing(int32_t value);
    int32_t CellHSpacing() const { return FCellHSpacing; }
    void SetCellHSpacing(int32_t value);
    bool VOutermostRule() const { return FVOutermostRule; }
    void SetVOutermostRule(bool value);
    bool HOutermostRule() const { return FHOutermostRule; }
    void SetHOutermostRule(bool value);
    String BackgroundImageFileName;

    // Cell properties recorded for undo inside an editor (outside, set and marked changed).
    void SetCellBestWidth(TRVHTMLLength value, int row, int col);
    void SetCellBestHeight(int32_t value, int row, int col);
    void SetCellVAlign(TRVCellVAlign value, int row, int col);
    void SetCellColor(TColor value, int row, int col);
    void SetCellBackgroundStyle(TRVItemBackgroundStyle value, int row, int col);
    void SetCellBorderColor(TColor value, int row, int col);
    void SetCellBorderLightColor(TColor value, int row, int col);
    void SetCellBackgroundImageFileName(const String& value, int row, int col);
    void SetCellHint(const String& value, int row, int col);
    void SetCellVisibleBorders(bool left, bool top, bool right, bool bottom, int row, int col);
    void SetCellBackgroundImage(const TGraphic* value, int row, int col);
    void SetRowVAlign(TRVCellVAlign value, int row);

    // Item answers ------------------------------------------------------------------------------------------
    bool GetBoolValue(TRVItemBoolProperty prop) const override;
    bool GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const override;
    int Height() const override { return Fmt->FHeight; }
    int Width() const override { return Fmt->FWidth; }
    bool GetExtraStrProperty(TRVExtraItemStrProperty prop, String& value) const override;
    bool SetExtraStrProperty(TRVExtraItemStrProperty prop, StringView value) override;
    void MarkStylesInUse(TRVDeleteUnusedStylesData& data) override;
    void UpdateStyles(TRVDeleteUnusedStylesData& data) override;
    void Inserting(TRVItemHost* rvData, TRVRawByteString& text, bool safe) override;
    void Inserted(TRVItemHost* rvData, int itemNo) override;
    void BeforeLoading(TRVLoadFormat fileFormat) override;
    void AfterLoading(TRVLoadFormat fileFormat) override;
    void MovingToUndoList(int itemNo, TRVItemHost& rvData, TRVUndoInfo* containerUndoItem) override;
    void MovingFromUndoList(int itemNo, TRVItemHost& rvData) override;
    // The cells' items (nested tables' too) leave the numbered lists; inserted into a document, the
    // table registers them there as a new table does.
    void LeavingDocument(bool clearing) override;
    TCustomRVData* GetSubRVData(std::unique_ptr<TRVStoreSubRVData>& storeState, TRVSubRVDataPos position) override;
    void DeselectPartial() override { Deselect(); }
    bool PartiallySelected() const override { return State.Contains(TRVTableState::rvtsSelExists); }
    bool CanDeletePartiallySelected() override;
    void DeletePartiallySelected() override;
    void CleanUpChosen() override;
    // Keyboard focus among the focusable items of the cells (FocusedCellRow/FocusedCellCol: the cell whose
    // document holds the focused item; reset to (-1, -1) when outside the grid or covered). MoveFocus
    // goes on in the focused cell's document, then through the cells in reading order (backward: from
    // the last cell); past the last (first) cell the focused cell becomes (-1, -1) and the answer false.
    bool MoveFocus(bool goForward, TCustomRVData*& topLevelRVData, int& topLevelItemNo) override;
    void ClearFocus() override;
    // Focuses the cell and item holding control; the top level is that cell's document and item when
    // the item is the control's own (a nested table answers its own cell).
    bool AdjustFocusToControl(const TControl* control, TCustomRVData*& topLevelRVData, int& topLevelItemNo) override;
    bool OwnsControl(const TControl* control) const override;
    // The first cell (row by row) whose document holds an item owning control, and that item's index.
    bool GetCellWhichOwnsControl(const TControl* control, int& row, int& col, int& itemNo) const;
    // The formatted top of row data (the table's height past the last row); 0 before formatting.
    int GetSoftPageBreakDY(int data) const override;
    void ClearSoftPageBreaks() override;

    // Plain text (RVTableText.cpp): each cell's document as text, the cells of a row joined by
    // TextColSeparator (also after a covered position), the rows by TextRowSeparator; the selection
    // form writes only the selected cells, each row of them ended by the row separator.
    AnsiString AsText(int lineWidth, TRVItemHost* rvData, const TRVRawByteString& text, StringView path, bool textOnly,
                      bool unicode) override;
    void SaveTextSelection(TStream& stream, TRVItemHost* rvData, int lineWidth, StringView path, bool textOnly,
                           bool unicode) override;

    // RTF (richtext/formats/RVRTFWriterTable.cpp): the table's and cells' colours and the cells' lists;
    // the rows with their cells' documents one nesting level deeper. A table that was never formatted
    // is laid out for the document's width (600 pixels without one).
    void FillRTFTables(TRVColorList& colorList, TRVIntegerList& listOverrideCountList, TCustomRVData& rvData) override;
    // HTML (richtext/formats/RVHTMLTable.cpp): the table element; each cell's document is written by the
    // page's writer into the same stream.
    void SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo, const TRVRawByteString& text,
                    StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                    TRVSaveOptions saveOptions, bool useCSS, TRVHTMLBullets* bullets) override;
    void SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int itemNo, int level,
                 TRVRTFTables& tables) override;

    // RVF (richtext/formats/RVTableStream.cpp) ----------------------------------------------------------------
    int GetRVFExtraLineCount() const override;
    void SaveRVFExtraLines(TStream& stream) const override;
    void SaveRVF(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo, const TRVRawByteString& name,
                 TRVMultiDrawItemPart* part, bool forceSameAsPrev) override;
    // The record of the selected cells: the rectangle of every cell on the selection's edges (the whole
    // table without a cell selection), the content of cells outside the selection left out.
    void SaveRVFSelection(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo) override;
    // A record of fewer than three lines fails.
    bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) override;
    bool ReadRVFLine(std::string_view s, TRVFRecordState& state) override;
    // The table's own stream form (the component stream with its signature).
    void SaveToStream(TStream& stream);
    void SaveRowsToStream(TStream& stream, int index, int count);
    // Raises ERaveDoveError "RaveDove Error" while another stream operation of the table runs.
    void SaveRectangleToStream(TStream& stream, int topRow, int leftCol, int rowCount, int colCount, bool selectionOnly);
    void LoadFromStream(TStream& stream) { LoadFromStreamEx(stream, 0); }
    // startRow 0 rebuilds the grid; above 0 the cells are read into existing rows from startRow on.
    void LoadFromStreamEx(TStream& stream, int startRow);

    // Structure (RVTableStructure.cpp, RVTableMerge.cpp) --------------------------------------------------------
    void InsertRows(int index, int count, int copyIndex, bool select);
    void InsertCols(int index, int count, int copyIndex, bool select);
    void InsertRowsAbove(int count);
    void InsertRowsBelow(int count);
    void InsertColsLeft(int count);
    void InsertColsRight(int count);
    void DeleteRows(int index, int count, bool decreaseHeight);
    void DeleteCols(int index, int count, bool decreaseWidth);
    void DeleteSelectedRows();
    void DeleteSelectedCols();
    void DeleteEmptyRows();
    void DeleteEmptyCols();
    bool CanMergeCells(int topRow, int leftCol, int colSpan, int rowSpan, bool allowMergeRC) const;
    void MergeCells(int topRow, int leftCol, int colSpan, int rowSpan, bool allowMergeRC);
    bool CanMergeSelectedCells(bool allowMergeRC);
    void MergeSelectedCells(bool allowMergeRC);
    void UnmergeCells(int topRow, int leftCol, int colSpan, int rowSpan, bool unmergeRows, bool unmergeCols);
    void UnmergeSelectedCells(bool unmergeRows, bool unmergeCols);
    void SplitSelectedCellsVertically(int colCount);
    void SplitSelectedCellsHorizontally(int rowCount);

    // Cell selection --------------------------------------------------------------------------------------------
    void Select(int startRow, int startCol, int rowOffs, int colOffs);
    void SelectRows(int startRow, int count);
    void SelectCols(int startCol, int count);
    void Deselect();
    bool GetSelectionBounds(int& startRow, int& startCol, int& rowOffs, int& colOffs) const;
    bool GetNormalizedSelectionBounds(bool includeEditedCell, int& topRow, int& leftCol, int& colSpan, int& rowSpan);
    // The stricter rectangle of the RVF selection writer (widened by the main cells on its four edges).
    bool GetNormalizedSelectionBoundsForSaving(int& topRow, int& leftCol, int& colSpan, int& rowSpan);
    bool IsCellSelected(int row, int col);
    // Whether the editor has an in-place editor open on a cell of the table, and that cell ((-1, -1)
    // while none edits).
    bool GetEditedCell(int& row, int& col) const;

    // Navigation (the document tree) -------------------------------------------------------------------------
    // The cell reached from (row, col) in direction dir (no rows are added here).
    bool GetCellTo(int row, int col, TRVCellDirection dir, int& newRow, int& newCol, bool quiet) const;
    // The same; with canAddRow, rvcdNext from the last cell of a table in an editor's document that lets
    // it change appends a row like the last one (one item-modify bracket, then the change notice) and
    // answers its first cell.
    bool GetCellTo(int row, int col, TRVCellDirection dir, int& newRow, int& newCol, bool quiet, bool canAddRow);
    // A cell selection anchored at (row, col): false when the document allows no selection or the table
    // no cell selection. The open in-place editor's cell and selection are stored first (and the editor
    // closed); fromKeyboard: the selection exists at once (with the mouse it grows while the button is
    // held: FMakingSelection).
    bool StartSelecting(int row, int col, bool fromKeyboard);
    // A key while a keyboard cell selection exists: the arrows (37 left, 38 up, 39 right, 40 down) move
    // its far corner within the grid, other keys leave it. When the corner comes back onto the anchor
    // and an in-place editor was stored, the selection ends and that editor is opened again.
    void KeyDown(uint16_t key, bool shift);
    // Opens the in-place editor on the cell through the editor host (nothing outside an editor).
    void EditCell(int row, int col);

    // Events (raised by the editing and display controls; unassigned: nothing) --------------------------------
    // Asked before a cell editor opens on cell (row, col); clearing allowEdit keeps the cell closed.
    std::function<void(TRVTableItemInfo& sender, int row, int col, bool& allowEdit)> OnCellEditing;
    // The cell editor of (row, col) has closed; clearing: it went because the document was being
    // cleared (or replaced) or the control was going, not because the user left the cell.
    std::function<void(TRVTableItemInfo& sender, int row, int col, bool clearing)> OnCellEndEdit;
    // A border is about to be painted: the table's own (row and col -1) or cell (row, col)'s. rect is its
    // outer edge on the canvas, width its line width, color and lightColor its two colours as the style
    // uses them, backgroundColor the colour inside it (clNone: transparent). A handler that paints the
    // border itself clears doDefault.
    std::function<void(TRVTableItemInfo& sender, TCanvas& canvas, const TRectF& rect, double width, TColor lightColor,
                       TColor color, TColor backgroundColor, TRVTableBorderStyle style, bool printing,
                       const TRVBooleanRect& visibleBorders, int row, int col, bool& doDefault)>
        OnDrawBorder;
    // The control filled count rows from row (cut to the table) with content: inside an editor's table
    // change, a step is recorded whose undo empties their cells again (and whose redo refills them).
    void DoAfterFillingRows(int row, int count);

    // Fields of the display, selection and editing state ------------------------------------------------------
    int FSelStartRow = -1, FSelStartCol = -1, FSelRowOffs = 0, FSelColOffs = 0;
    int FocusedCellRow = -1, FocusedCellCol = -1, ChosenCellRow = -1, ChosenCellCol = -1;
    TRVTableInplaceParamStorage FStoredInplace;
    TRVTableStreamSaveInfo* FStreamSaveInfo = nullptr;
    std::unique_ptr<TRVTableItemFormattingInfo> Fmt;
    int BusyCount = 0;
    mutable int CachedItemNo = -1;
    bool FMakingSelection = false;

    // The editor of the table's document (none outside an editor).
    IRVEditorHost* EditorHost() const;
    // The recording item number: the table's index when it is in an editor's document whose undo limit
    // is not 0, else -1.
    int RecordingItemNo() const;
    // The editor's recorder while recording (itemNo not -1).
    IRVUndoRecorder* Recorder() const;

    // Copies source's attributes into the cell at (row, col), recording the changes (see the source).
    void AssignCellAttributes(int itemNo, int row, int col, const TRVTableCellData& source, bool includeSize,
                              int divColSpan, int divRowSpan);
    // Changes a cell's span, recording the old value when it changes.
    void SetCellSpan(int itemNo, int row, int col, bool colSpan, int value);
    // Changes a cell's best height (width), recording the old value.
    void SetCellBestSize(int itemNo, int row, int col, bool height, int value);
    // A cell about to leave the grid stops being the document's chosen sub-document.
    void ForgetChosenCell(const TRVTableCellData* cell);
    // Closes the in-place editor (nothing while none exists).
    void DestroyInplace(bool reformat);
    // Remembers the in-place editor's cell and selection and closes it (Stored only when one was open).
    void SaveInplace();
    // While Stored: opens the in-place editor on the stored cell again with the stored selection, and
    // clears Stored. A stored cell that has left the grid (or is covered now) opens nothing; a stored
    // selection that no longer fits the cell's document is not set (the caret stays at the start).
    void RestoreInplace();
    // While an in-place editor is open on the stored cell, the stored selection becomes its selection.
    void UpdateStoredInplaceSelection();
    // The editor's undo and redo of a recorded property change: the property is stored directly between
    // the two calls, and the table is marked changed after.
    void BeforeUndoChangeProperty() { State.Exclude(TRVTableState::rvtsInserted); }
    void AfterUndoChangeProperty() {
        State.Include(TRVTableState::rvtsInserted);
        Changed();
    }
    // Marks the cells' selected state after the selection changed.
    void UpdateCellSelection();
    // Live spelling of the table is checked again (through the editor host).
    void RestartLiveSpelling();

    // Begins / ends the undo bracket of a table-level operation (TRVTableUndoBracket).
    void BeginUndoBracket();
    void EndUndoBracket();
    // The background object (none when it would be empty).
    const TRVItemBackground* GetBackground() const { return FBackground.get(); }

private:
    // Resets the focused cell to (-1, -1) when it lies outside the grid or on a covered position.
    void ValidateFocusedCell();
    // The RVF record whose stream holds the rectangle of info.
    void WriteRVFRecord(TStream& stream, TRVItemHost& rvData, int paraNo, const TRVRawByteString& name,
                        TRVTableStreamSaveInfo& info);
    // A property change through the three paths: no document (store), a document that is not an
    // editor's (store, Changed), an editor's (record the old value, store, Changed).
    template <typename T>
    void ChangeProperty(const char* name, T& field, T value, bool affectsSize, bool affectsWidth);
    template <typename T>
    void ChangeCellProperty(const char* name, int row, int col, T (TRVTableCellData::*get)() const,
                            void (TRVTableCellData::*set)(T), T value, bool affectsSize, bool affectsWidth);
    void DropEmptyBackground();

    std::unique_ptr<TRVTableRows> FRows;
    TRVTableOptions FOptions = kRVTableDefaultOptions;
    TRVTablePrintOptions FPrintOptions = kRVTableDefaultPrintOptions;
    TRVHTMLLength FBestWidth = 0;
    TColor FColor = clWindow;
    int32_t FHeadingRowCount = 0;
    String FTextRowSeparator = u"\r\n";
    String FTextColSeparator = u"\r\n";
    int32_t FBorderWidth = 0;
    TColor FBorderColor = clWindowText;
    TColor FBorderLightColor = clBtnHighlight;
    TRVTableBorderStyle FBorderStyle = TRVTableBorderStyle::rvtbRaised;
    int32_t FBorderVSpacing = 2;
    int32_t FBorderHSpacing = 2;
    TRVBooleanRect FVisibleBorders;
    int32_t FCellBorderWidth = 0;
    TColor FCellBorderColor = clWindowText;
    TColor FCellBorderLightColor = clBtnHighlight;
    int32_t FCellHPadding = 1;
    int32_t FCellVPadding = 1;
    TRVTableBorderStyle FCellBorderStyle = TRVTableBorderStyle::rvtbLowered;
    int32_t FVRuleWidth = 0;
    TColor FVRuleColor = clWindowText;
    int32_t FHRuleWidth = 0;
    TColor FHRuleColor = clWindowText;
    int32_t FCellVSpacing = 2;
    int32_t FCellHSpacing = 2;
    bool FVOutermostRule = false;
    bool FHOutermostRule = false;
    std::unique_ptr<TRVItemBackground> FBackground;
};

} // namespace brimlow
