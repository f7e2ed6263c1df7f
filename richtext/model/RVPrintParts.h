// The printed pieces of items that page boundaries split, as the page layout of a control hands them to
// the RVF writer when it saves one printed page (the page's first and last items may be such pieces).
// The model only reads them: which rows of a table stand on the page, and, for a cell cut by a page
// boundary, what of its content stands on a page.
#pragma once

#include <vector>

namespace brimlow {

class TCustomRVItemInfo;
class TStream;

// One printed piece of an item split across pages.
class TRVMultiDrawItemPart {
public:
    virtual ~TRVMultiDrawItemPart() = default;
    int Height = 0;
    // The soft page break the piece starts with (-1: none).
    virtual int GetSoftPageBreakInfo() const { return -1; }
    virtual bool IsComplexSoftPageBreak() const { return false; }
    virtual int GetImageHeight() const { return 0; }
    virtual void AssignSoftPageBreaksToItem(TCustomRVItemInfo* item) { (void)item; }
};

// What the page layout keeps of a table cell: whether its content was cut into pages, and the RVF of the
// part of it on one of them.
class TRVCellPrintData {
public:
    virtual ~TRVCellPrintData() = default;
    // Whether the cell's content is kept page by page (a page boundary cuts the cell).
    virtual bool SavesPageWise() const = 0;
    // Writes the cell's content on page `page` (1: the first page the cell stands on) as RVF with a layout
    // block telling whether its first and last paragraphs go on beyond the page; false when it could not.
    virtual bool SavePageAsRVF(TStream& stream, int page) = 0;
};

// The rows of a table on one printed page.
class TRVTablePrintPart : public TRVMultiDrawItemPart {
public:
    // The page's rows as row indexes: the first row, ..., and after them the row after the last one (so
    // the page holds Rows.size() - 1 rows from Rows[0]); heading rows repeated atop the page are not
    // counted here.
    std::vector<int> Rows;
    // Per column, the page of the cell's own content that the page's first row shows (1 when the cell
    // starts on this page, 2 for the second page of a cell cut by a page boundary, ...); empty when no
    // cell of the first row began on an earlier page.
    std::vector<int> TopCutLines;
    // The page layout's data of cell (row, col) (the main cell of a merged area); none when it keeps no
    // pages of that cell.
    virtual TRVCellPrintData* GetCellPrintData(int row, int col) const {
        (void)row;
        (void)col;
        return nullptr;
    }
};

} // namespace brimlow
