// Lays a table out: column widths from the content and width rules of its cells and of the table, row
// heights from the cells laid out at those widths, and every cell's rectangle; each cell's document is
// laid out by a formatter of its own (TRVFormatter::SubFormatter), so cells hold the same layout as any
// document and nested tables lay themselves out the same way.
//
// Horizontally, from the table's left edge: the outer border (BorderWidth), BorderHSpacing, then for
// every column its cell border (CellBorderWidth), padding (CellHPadding), content (ColWidths), padding,
// cell border, with CellHSpacing between columns, and BorderHSpacing and the outer border after the last.
// ColStarts holds each column's padding-box x; a cell's Left, Top, Width and Height are its padding box
// (its content starts CellHPadding, CellVPadding inside, moved down by its vertical alignment). Rows
// are the same vertically (BorderVSpacing, CellVPadding, CellVSpacing, RowHeights of content, RowStarts).
//
// Column widths: each column lies between a minimum (the widest unbreakable content of its one-column
// cells, or a larger pixel BestWidth) and a preferred width (the unwrapped content, or the pixel
// BestWidth); a spanning cell's excess over its columns goes to them in proportion to their preferred
// widths. A percent BestWidth of a cell is taken of the content width the table can have. The table's
// BestWidth (pixels, or percent of the available width) counts all but its outer border and fixes its
// width; an automatic one takes its preferred width up to the available one. Surplus is shared in
// proportion to the preferred widths, shortage in proportion to (preferred - minimum), never below the
// minimums; shares are whole pixels, remainders go one pixel each from the left.
//
// Measures of a cell (its minimum and preferred widths) are cached with the cell until it changes or
// the root formats again, so tables nested to any depth lay out in time linear in their cells.
#pragma once

#include "richtext/controls/core/RVFormatter.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

// The narrowest and the preferred width of the whole table (outer border included).
void RVTableWidths(TRVFormatter& formatter, TRVTableItemInfo& table, int& minWidth, int& prefWidth);

// Lays the table out for `available` pixels: fills table.Fmt (ColWidths, ColStarts, RowHeights,
// RowStarts, FWidth, FHeight), every cell's rectangle, and lays out every cell's document. formatter is
// the formatter of the document that holds the table.
void RVLayOutTable(TRVFormatter& formatter, TRVTableItemInfo& table, double available);

// The cell's formatter's document coordinates inside the table: content origin relative to the table's
// top-left corner.
void RVCellContentOrigin(const TRVTableItemInfo& table, const TRVTableCellData& cell, double& x, double& y);

// The cell whose padding box (or the spacing around it, half to each side) holds point (x, y) relative
// to the table's top-left corner; false outside the grid. Answers the main cell of merged areas.
bool RVTableCellAt(const TRVTableItemInfo& table, double x, double y, int& row, int& col);

} // namespace brimlow
