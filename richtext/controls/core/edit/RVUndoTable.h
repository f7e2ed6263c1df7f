// The editor's undo records of table changes: structure and properties, and the content of cells.
//
// A table in the editor's document asks for one record before each step of a structure or property
// change (RVEditorHost.h lists the requests). Each record holds only what its step changes: the old value
// of a property or span, the rows, cells or covered entries that the step put into or took out of the
// grid, and the items a merge moved between cells. Like every record of RVUndo.h, applying a record makes
// the change it holds and keeps what reverses it, so undo and redo run the same code; records apply in
// strict reverse order of recording, so each finds the table exactly as its step left it (undo) or found
// it (redo).
//
// Rows and cells that leave the grid move into the record (MovingToUndoList) and come back from it
// (MovingFromUndoList); the record frees what it still holds with itself. Records name the table by its
// item number in the editor's document and cells by row and column.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "richtext/controls/core/edit/RVUndo.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

// The base of the table records: the table at ItemNo of the undo target's document.
class TRVUndoTableRecord : public TRVUndoRecord {
public:
    TRVUndoTableRecord(TCustomRVData* owner, int itemNo) : TRVUndoRecord(owner), ItemNo(itemNo) {}
    void Apply(IRVUndoTarget& target) final;
    int ItemNo;

protected:
    // Whether t is as the record expects it (every row, column and cell it names exists); checked
    // before anything changes, so a record that does not fit raises and changes nothing.
    virtual bool Fits(const TRVTableItemInfo& t) const = 0;
    // The change itself, on table t.
    virtual void ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) = 0;
    // Whether (row, col) lies in t's grid, and whether a cell stands there.
    static bool InGrid(const TRVTableItemInfo& t, int row, int col);
    static bool HasCell(const TRVTableItemInfo& t, int row, int col);
    // Takes the entry at (row, col) out of the grid into the record (none stays there).
    std::unique_ptr<TRVTableCellData> TakeCell(TRVTableItemInfo& t, int row, int col);
    // Puts a held cell (or none) at (row, col), replacing none.
    void PutCell(TRVTableItemInfo& t, int row, int col, std::unique_ptr<TRVTableCellData> cell);
    // A cell whose items changed is laid out afresh.
    static void ContentChanged(TRVTableCellData& cell, IRVUndoTarget& target);
};

// Rows Index .. Index + Count - 1: in the grid or held. Inserting rows records them in the grid (undo
// takes them out); deleting rows records them held (Keep receives them in order).
class TRVUndoTableRows : public TRVUndoTableRecord {
public:
    TRVUndoTableRows(TCustomRVData* owner, int itemNo, int index, int count, bool held)
        : TRVUndoTableRecord(owner, itemNo), Index(index), Count(count), FHeld(held) {}
    void Keep(std::unique_ptr<TRVTableRow> row) override { Rows.push_back(std::move(row)); }
    size_t Footprint() const override;

    int Index, Count;
    std::vector<std::unique_ptr<TRVTableRow>> Rows;

protected:
    bool Fits(const TRVTableItemInfo& t) const override;
    void ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) override;

private:
    bool FHeld;
};

class TRVUndoInsertTableRows : public TRVUndoTableRows {
public:
    TRVUndoInsertTableRows(TCustomRVData* owner, int itemNo, int index, int count)
        : TRVUndoTableRows(owner, itemNo, index, count, false) {}
};

class TRVUndoDeleteRows : public TRVUndoTableRows {
public:
    TRVUndoDeleteRows(TCustomRVData* owner, int itemNo, int index, int count)
        : TRVUndoTableRows(owner, itemNo, index, count, true) {}
};

// Entries Col .. Col + ColCount - 1 of rows Row .. Row + RowCount - 1 (cells or none): in the grid or
// held (per row, in column order). Inserting a cell or covered entries records them in the grid;
// deleting columns records them held (Keep receives the cells row by row, last column first).
class TRVUndoTableEntries : public TRVUndoTableRecord {
public:
    TRVUndoTableEntries(TCustomRVData* owner, int itemNo, int row, int col, int rowCount, int colCount, bool held);
    void Keep(std::unique_ptr<TRVTableCellData> cell) override;
    size_t Footprint() const override;

    int Row, Col, RowCount, ColCount;
    // Requires (deleting columns): the entries the deletion takes, row by row, last column first.
    void ExpectHeld(std::span<TRVTableCellData* const> entries);

protected:
    bool Fits(const TRVTableItemInfo& t) const override;
    void ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) override;

private:
    bool FHeld;
    std::vector<std::unique_ptr<TRVTableCellData>> FEntries; // RowCount x ColCount, row-major
    std::vector<size_t> FExpected;                           // slots that Keep fills, in its order
    size_t FKept = 0;
};

class TRVUndoInsertTableCell : public TRVUndoTableEntries {
public:
    TRVUndoInsertTableCell(TCustomRVData* owner, int itemNo, int row, int col)
        : TRVUndoTableEntries(owner, itemNo, row, col, 1, 1, false) {}
};

class TRVUndoInsertEmptyCell : public TRVUndoTableEntries {
public:
    TRVUndoInsertEmptyCell(TCustomRVData* owner, int itemNo, int row, int col, int rowCount, int colCount)
        : TRVUndoTableEntries(owner, itemNo, row, col, rowCount, colCount, false) {}
};

class TRVUndoDeleteCols : public TRVUndoTableEntries {
public:
    TRVUndoDeleteCols(TCustomRVData* owner, int itemNo, int rowCount, int index, int count)
        : TRVUndoTableEntries(owner, itemNo, 0, index, rowCount, count, true) {}
};

// Grid positions whose entries are exchanged with held ones, and optionally a span of one cell. Freeing
// new cells for covered entries and spreading a new cell over its neighbours hold fresh cells for the
// positions that become covered (the freed cells were fresh); cutting a merged cell at a row or column
// holds none for the place where the lower (right) part appears, and the old cell's span and best size.
class TRVUndoTableSwap : public TRVUndoTableRecord {
public:
    TRVUndoTableSwap(TCustomRVData* owner, int itemNo) : TRVUndoTableRecord(owner, itemNo) {}
    size_t Footprint() const override;

    struct TSlot {
        int Row, Col;
        std::unique_ptr<TRVTableCellData> Cell;
    };
    std::vector<TSlot> Slots;
    // The cell whose span (and best size) is exchanged; Row -1 for none.
    int SpanRow = -1, SpanCol = -1;
    bool ColSpan = false;
    int Span = 1;
    bool HasBest = false, BestIsHeight = false;
    int Best = 0;

protected:
    bool Fits(const TRVTableItemInfo& t) const override;
    void ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) override;
};

class TRVUndoFreeEmptyCell : public TRVUndoTableSwap {
public:
    using TRVUndoTableSwap::TRVUndoTableSwap;
};
class TRVUndoSpreadOverEmptyCells : public TRVUndoTableSwap {
public:
    using TRVUndoTableSwap::TRVUndoTableSwap;
};
class TRVUndoCellSpitHorz : public TRVUndoTableSwap {
public:
    using TRVUndoTableSwap::TRVUndoTableSwap;
};
class TRVUndoCellSpitVert : public TRVUndoTableSwap {
public:
    using TRVUndoTableSwap::TRVUndoTableSwap;
};
class TRVUndoSpan : public TRVUndoTableSwap {
public:
    using TRVUndoTableSwap::TRVUndoTableSwap;
};

// A new empty cell's one empty item takes other styles: its text and paragraph style are exchanged.
class TRVUndoChangeEmptyCellStyles : public TRVUndoTableRecord {
public:
    TRVUndoChangeEmptyCellStyles(TCustomRVData* owner, int itemNo, int row, int col, int styleNo, int paraNo)
        : TRVUndoTableRecord(owner, itemNo), Row(row), Col(col), StyleNo(styleNo), ParaNo(paraNo) {}
    int Row, Col, StyleNo, ParaNo;

protected:
    bool Fits(const TRVTableItemInfo& t) const override;
    void ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) override;
};

// Integer properties (by their published names) of a cell, or of the table when Row is -1.
class TRVUndoModifyCellIntProperties : public TRVUndoTableRecord {
public:
    TRVUndoModifyCellIntProperties(TCustomRVData* owner, int itemNo, int row, int col)
        : TRVUndoTableRecord(owner, itemNo), Row(row), Col(col) {}
    size_t Footprint() const override { return sizeof(*this) + Values.capacity() * sizeof(Values[0]); }
    int Row, Col;
    std::vector<std::pair<std::string, int64_t>> Values;

protected:
    bool Fits(const TRVTableItemInfo& t) const override;
    void ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) override;
};

class TRVUndoModifyCellIntProperty : public TRVUndoModifyCellIntProperties {
public:
    using TRVUndoModifyCellIntProperties::TRVUndoModifyCellIntProperties;
};
class TRVUndoModifyItemIntProperty : public TRVUndoModifyCellIntProperties {
public:
    TRVUndoModifyItemIntProperty(TCustomRVData* owner, int itemNo)
        : TRVUndoModifyCellIntProperties(owner, itemNo, -1, -1) {}
};

// A string property (by its published name) of a cell.
class TRVUndoModifyCellStrProperty : public TRVUndoTableRecord {
public:
    TRVUndoModifyCellStrProperty(TCustomRVData* owner, int itemNo, int row, int col, std::string name, String value)
        : TRVUndoTableRecord(owner, itemNo), Row(row), Col(col), Name(std::move(name)), Value(std::move(value)) {}
    size_t Footprint() const override { return sizeof(*this) + Value.capacity() * 2; }
    int Row, Col;
    std::string Name;
    String Value;

protected:
    bool Fits(const TRVTableItemInfo& t) const override;
    void ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) override;
};

// The visible borders of a cell, or of the table when Row is -1 (left, top, right, bottom).
class TRVUndoModifyVisibleBorders : public TRVUndoTableRecord {
public:
    TRVUndoModifyVisibleBorders(TCustomRVData* owner, int itemNo, int row, int col, std::array<bool, 4> sides)
        : TRVUndoTableRecord(owner, itemNo), Row(row), Col(col), Sides(sides) {}
    int Row, Col;
    std::array<bool, 4> Sides;

protected:
    bool Fits(const TRVTableItemInfo& t) const override;
    void ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) override;
};

// The background picture of a cell, or of the table when Row is -1 (a copy; none for no picture).
class TRVUndoModifyBackgroundImage : public TRVUndoTableRecord {
public:
    TRVUndoModifyBackgroundImage(TCustomRVData* owner, int itemNo, int row, int col, std::unique_ptr<TGraphic> image)
        : TRVUndoTableRecord(owner, itemNo), Row(row), Col(col), Image(std::move(image)) {}
    size_t Footprint() const override { return sizeof(*this) + (Image ? Image->Data().size() : 0); }
    int Row, Col;
    std::unique_ptr<TGraphic> Image;

protected:
    bool Fits(const TRVTableItemInfo& t) const override;
    void ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) override;
};

// The vertical alignment of a row.
class TRVUndoRowVAlign : public TRVUndoTableRecord {
public:
    TRVUndoRowVAlign(TCustomRVData* owner, int itemNo, int row, int value)
        : TRVUndoTableRecord(owner, itemNo), Row(row), Value(value) {}
    int Row, Value;

protected:
    bool Fits(const TRVTableItemInfo& t) const override;
    void ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) override;
};

// A merge: the absorbed cells (held while merged) with the number of items each gave to the main cell
// (moved to the end of its document, after an empty text item when they followed a list marker that
// ended it), and the main cell's spans and best width.
class TRVUndoMerge : public TRVUndoTableRecord {
public:
    TRVUndoMerge(TCustomRVData* owner, int itemNo, int topRow, int leftCol, int colSpan, int rowSpan, int bestWidth,
                 std::span<const TRVUndoMergeItem> absorbed);
    void Keep(std::unique_ptr<TRVTableCellData> cell) override;
    size_t Footprint() const override;

    struct TAbsorbed {
        int Row, Col, ItemCount;
        std::unique_ptr<TRVTableCellData> Cell;
        bool CompletesMarker = false;
    };
    int TopRow, LeftCol, ColSpan, RowSpan, BestWidth;
    std::vector<TAbsorbed> Absorbed;

protected:
    bool Fits(const TRVTableItemInfo& t) const override;
    void ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) override;

private:
    bool FMerged = true;
    size_t FKept = 0;
};

// An unmerge: the main cell's spans and best sizes, and the new cells of its old area (held while it
// is merged again).
class TRVUndoUnmerge : public TRVUndoTableRecord {
public:
    TRVUndoUnmerge(TCustomRVData* owner, int itemNo, int row, int col, int colSpan, int rowSpan, int bestWidth,
                   int bestHeight)
        : TRVUndoTableRecord(owner, itemNo), Row(row), Col(col), ColSpan(colSpan), RowSpan(rowSpan),
          BestWidth(bestWidth), BestHeight(bestHeight) {}
    size_t Footprint() const override;
    int Row, Col, ColSpan, RowSpan, BestWidth, BestHeight;

protected:
    bool Fits(const TRVTableItemInfo& t) const override;
    void ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) override;

private:
    bool FUnmerged = true;
    std::vector<TRVUndoTableSwap::TSlot> FCells;
};

// Cleared cells: each old cell (held) and the empty cell that took its place are exchanged. Made for
// filled cells (emptiesCells), it holds no cells at first: applying it the first time puts an empty cell
// (with the filled one's attributes and first styles) in the place of each filled one.
class TRVUndoCellsClear : public TRVUndoTableRecord {
public:
    TRVUndoCellsClear(TCustomRVData* owner, int itemNo, std::span<const int> rows, std::span<const int> cols,
                      bool emptiesCells = false);
    void Keep(std::unique_ptr<TRVTableCellData> cell) override;
    size_t Footprint() const override;

protected:
    bool Fits(const TRVTableItemInfo& t) const override;
    void ApplyTo(TRVTableItemInfo& t, IRVUndoTarget& target) override;

private:
    std::vector<TRVUndoTableSwap::TSlot> FCells;
    size_t FKept = 0;
    bool FEmptiesCells = false;
};

// Edits of the content of cells made by cell editors: for each cell (row, column) the cell editor's
// steps, oldest first. Applying the record undoes every cell's steps (last cell first); applying it
// again redoes them. A style applied over several selected cells makes one such record.
class TRVUndoMultiCellsModify : public TRVUndoRecord {
public:
    struct TEntry {
        int Row = 0, Col = 0;
        std::vector<std::unique_ptr<TRVUndoStep>> Steps;
    };
    TRVUndoMultiCellsModify(TCustomRVData* owner, int itemNo) : TRVUndoRecord(owner), ItemNo(itemNo) {}
    void Apply(IRVUndoTarget& target) override;
    size_t Footprint() const override;
    // The cells' steps are taken back already: the record goes to a redo list, and applying it redoes them.
    void MarkUndone() { FUndone = true; }

    int ItemNo;
    std::vector<TEntry> Entries;

private:
    bool FUndone = false;
};

// The steps of the in-place editor of one cell, folded into one record of the editor that owns it.
class TRVUndoCellModify : public TRVUndoMultiCellsModify {
public:
    using TRVUndoMultiCellsModify::TRVUndoMultiCellsModify;
};

// The bytes a cell held out of the grid keeps (items and text; a rough figure).
size_t RVCellFootprint(const TRVTableCellData& cell);

} // namespace brimlow
