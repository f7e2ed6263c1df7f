// Checks a table's grid against its invariants, independently of the table's own code: equal row
// lengths, spans inside the grid, every covered position empty and covered exactly once by a cell above
// or to its left, and the back links of cells, rows and rows list. Answers "" for a sound grid, else
// what is wrong first.
#pragma once

#include <string>
#include <vector>

#include "richtext/model/RVTable.h"

namespace brimlow::testing {

inline std::string CheckTableGrid(const TRVTableItemInfo& table) {
    const TRVTableRows& rows = table.Rows();
    if (rows.FTable != &table) return "rows list does not name its table";
    const int rowCount = rows.Count();
    const int colCount = rowCount == 0 ? 0 : rows.Items(0)->Count();
    std::vector<int> cover(static_cast<size_t>(rowCount) * static_cast<size_t>(colCount), 0);
    auto at = [&](int r, int c) -> int& { return cover[static_cast<size_t>(r) * static_cast<size_t>(colCount) + static_cast<size_t>(c)]; };
    for (int r = 0; r < rowCount; ++r) {
        const TRVTableRow* row = rows.Items(r);
        if (row->Count() != colCount) return "row " + std::to_string(r) + " has " + std::to_string(row->Count()) + " entries";
        if (row->FRows != &rows) return "row " + std::to_string(r) + " does not name its rows list";
        for (int c = 0; c < colCount; ++c) {
            const TRVTableCellData* cell = row->Items(c);
            if (!cell) continue;
            const std::string where = " at (" + std::to_string(r) + "," + std::to_string(c) + ")";
            if (cell->Row() != row || cell->ContainerUndoItem()) return "cell" + where + " is not in its row";
            if (cell->ColSpan < 1 || cell->RowSpan < 1) return "span below 1" + where;
            if (static_cast<long long>(r) + cell->RowSpan > rowCount || static_cast<long long>(c) + cell->ColSpan > colCount)
                return "cell" + where + " reaches beyond the grid";
            for (int rr = r; rr < r + cell->RowSpan; ++rr)
                for (int cc = c; cc < c + cell->ColSpan; ++cc) {
                    if ((rr != r || cc != c) && rows.Items(rr)->Items(cc))
                        return "cell" + where + " covers a cell at (" + std::to_string(rr) + "," + std::to_string(cc) + ")";
                    ++at(rr, cc);
                }
        }
    }
    for (int r = 0; r < rowCount; ++r)
        for (int c = 0; c < colCount; ++c)
            if (at(r, c) != 1)
                return "position (" + std::to_string(r) + "," + std::to_string(c) + ") covered " + std::to_string(at(r, c)) +
                       " times";
    return "";
}

} // namespace brimlow::testing
