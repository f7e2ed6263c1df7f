// Where each row of a book's tree query goes in the tree. The rows come ordered by (Level, SortCode),
// so a sound book names every parent before its children and each row goes under its parent as it is
// read. Over damaged rows (overwritten bytes that still read as values) that order no longer holds, and
// the plan keeps the tree whole instead of trusting it:
// - a row whose parent section is read later is put under that section once every row is read, after
//   the children read after the section;
// - a row whose ParentID names no row, or names a recipe, goes to the top level where it was read;
// - rows whose parents name each other in a circle go to the top level where they were read, and the
//   rows under them follow them there.
// Every row placed so is listed by how, so that the damage can be reported with the items' names.
#pragma once

#include <cstdint>
#include <vector>

namespace brimlow {

struct TTreeRow {
    int32_t ID = 0;
    int32_t ParentID = 0; // 0: the top level
    bool Section = false;
};

enum class TTreePlacement : uint8_t {
    tpInOrder,         // under its parent as read, or at the top level as the row says
    tpParentReadLater, // under its parent section, which was read after it
    tpNoSection,       // at the top level: its ParentID names no row, or a recipe
    tpCircle,          // at the top level: its parent chain comes back to it
};

struct TTreePlan {
    std::vector<TTreePlacement> How; // per row, in the rows' order
    // The rows of the top level and of each row, in their order in the tree; Children[r] is empty for
    // every row that is not a section.
    std::vector<int> TopLevel;
    std::vector<std::vector<int>> Children;
};

// Plans the tree of these rows (in the query's order). Where rows share an ID, a ParentID names the last
// of them read before it, else the first read after it. Linear in the number of rows.
TTreePlan PlanTree(const std::vector<TTreeRow>& rows);

} // namespace brimlow
