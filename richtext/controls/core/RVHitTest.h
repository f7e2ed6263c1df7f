// From a point of the formatted document to a position in it and back.
//
// A position is an item and an offset in it (text: 1 before the first character .. length + 1 after the
// last; any other item: 0 before, 1 after). Where two positions show at the same place (the end of an
// item and the start of the next one on the same line) the hit-test answers the later one, which is
// what RVNormalizePosition gives; inside a text wrapped over two lines the offset at the wrap is shown
// at the start of the second line.
#pragma once

#include <vector>

#include "richtext/controls/core/RVFormatter.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

struct TRVPosition {
    int ItemNo = -1;
    int Offs = 0;
    friend bool operator==(const TRVPosition&, const TRVPosition&) = default;
};

struct TRVHitResult {
    TRVPosition Position;   // the nearest caret position (ItemNo -1 in an empty document)
    int Paragraph = -1;
    int DrawItem = -1;      // index in the paragraph's display items
    bool Inside = false;    // the point lies on that display item
};

// The position nearest to document point (x, y).
TRVHitResult RVHitTest(TRVFormatter& formatter, double x, double y);
// The caret at a position: one pixel wide, the height of its line (document coordinates). Empty when
// the document is not formatted or the position is not in it.
TRectF RVCaretRect(TRVFormatter& formatter, TRVPosition position);
// A table cell under a point of a document (only the table's own cells; a nested table's cells are
// found by asking again with the cell's formatter and the point in the cell's coordinates).
struct TRVCellHit {
    int ItemNo = -1;                     // the table's item number
    TRVTableItemInfo* Table = nullptr;
    int Row = -1, Col = -1;              // the cell (the main cell of a merged area)
    TRVTableCellData* Cell = nullptr;
    double X = 0, Y = 0;                 // the point in the cell document's coordinates
    double OriginX = 0, OriginY = 0;     // the cell document's origin in the asking document
};
// Whether document point (x, y) lies on a table's cell; clamp: a point beside or below a table whose
// line it is on counts for the nearest cell.
bool RVCellAt(TRVFormatter& formatter, double x, double y, TRVCellHit& hit, bool clamp = false);
// The origin of cell (row, col) of the table at itemNo in the document's coordinates; false when the
// table is not laid out.
bool RVCellOrigin(const TCustomRVFormattedData& doc, int itemNo, int row, int col, double& x, double& y);

// One step down a document tree: the cell (Row, Col) of the table at ItemNo (the main cell of a merged
// area).
struct TRVCellStep {
    int ItemNo = -1, Row = -1, Col = -1;
    friend bool operator==(const TRVCellStep&, const TRVCellStep&) = default;
};
// The cells from a root document down to a document of its tree, the outermost first (empty: the root).
using TRVCellPath = std::vector<TRVCellStep>;
// The cell of doc that step names; none when it names no cell (its item is no table, or its row or column
// is outside the table or covered by a merged cell).
TCustomRVFormattedData* RVCellOfStep(TCustomRVFormattedData& doc, const TRVCellStep& step);
// The document path leads to from root (root itself for an empty path); none when a step names no cell.
TCustomRVFormattedData* RVDocumentAtPath(TCustomRVFormattedData& root, const TRVCellPath& path);
// The formatter of the cell document path leads to from the formatter's document (that formatter for
// an empty path) and the cell's origin in that document's coordinates, its tables laid out as needed;
// false when the path leads to no cell or a table on it is not laid out.
bool RVCellPathOrigin(TRVFormatter& formatter, const TRVCellPath& path, TRVFormatter*& cellFormatter, double& x,
                      double& y);

// The later of two positions that show at the same place.
TRVPosition RVNormalizePosition(const TCustomRVFormattedData& doc, TRVPosition position);
// The hypertext target under the point (FirstJumpNo + JumpID), or -1.
int RVJumpAt(TRVFormatter& formatter, double x, double y);
// The item whose jump number is id (FirstJumpNo + JumpID), or -1.
int RVFindJumpItem(const TCustomRVFormattedData& doc, int id);
// The document (root, or a table cell at any depth below it) and item whose jump number is id; false
// when none has it. Cells answer by the numbers the root's layout gave them (RVFormatter.h).
bool RVFindJumpInTree(TCustomRVFormattedData& root, int id, TCustomRVFormattedData*& doc, int& itemNo);
// The mouse cursor over the link whose jump number is id: its item's GetHypertextCursor (a text link:
// its text style's JumpCursor), or the style sheet's JumpCursor when no item has the number.
TCursor RVJumpCursor(TCustomRVFormattedData& root, int id);
// The innermost document under document point (x, y): a table cell (at any depth, up to maxDepth
// levels) or the formatter's own document, with its formatter, the point in its coordinates and the
// cells that lead to it.
// How deep the mouse looks into tables nested in cells.
inline constexpr int kRVMaxCellDepth = 64;
struct TRVInnermostHit {
    TRVFormatter* Formatter = nullptr;
    TCustomRVFormattedData* Document = nullptr;
    double X = 0, Y = 0;
    TRVCellPath Path;
};
TRVInnermostHit RVInnermostDocumentAt(TRVFormatter& formatter, double x, double y, int maxDepth);

} // namespace brimlow
