// The rows of a book's Recipes table as the storage tests compare them.
#pragma once

#include <map>

#include "testing/BookFile.h"

namespace brimlow::testing {

// Reads the rows along the file (physical order) from the first into rows, by ID; a read error
// passes on, the rows read before it kept.
inline void ReadRowsAlongFile(BookFile& book, std::map<int32_t, BookRecipe>& rows) {
    TABSLocalCursor& c = book.Cursor();
    c.FIndexID = -1;
    c.FirstPosition = true;
    while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) rows[book.Get<int32_t>(0)] = book.Current();
}

inline std::map<int32_t, BookRecipe> RowsAlongFile(BookFile& book) {
    std::map<int32_t, BookRecipe> rows;
    ReadRowsAlongFile(book, rows);
    return rows;
}

} // namespace brimlow::testing
