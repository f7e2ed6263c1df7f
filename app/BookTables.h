// The two tables of a recipe book file and the making of new book files.
//
// Recipes, one row per tree item (columns in definition order; size 0, not required, no BLOB
// compression unless noted):
//   ID        AutoInc   required  the item's identifier, given by the engine on insert
//   ParentID  Integer             ID of the enclosing section; 0 at the top level
//   ItemType  Smallint            0 section, 1 recipe
//   Mark      Smallint            rating 0..4; 0 for sections and new recipes
//   Name      String    255       the name the tree shows
//   Descr     Blob                description (binary RVF without styles, like the three below)
//   Struct    Blob                ingredients (recipes)
//   Cook      Blob                preparation (recipes)
//   Comment   Blob                note (recipes)
//   Level     Byte                number of ancestors
//   SortCode  Integer             place among the siblings when the row was last positioned
// with the index idxID over ID, primary and unique.
// Settings, exactly one row:
//   Version   Smallint  required  kBookFormatVersion, written when the table is made
//   Styles    Blob                the book's style sheet: RVF of one text item " " with the styles
//
// Invariants kept by the book window: a non-zero ParentID names a section; reading the rows in the order
// (Level, SortCode) gives every parent before its children and siblings in tree order; only the relative
// order of sibling SortCodes matters.
#pragma once

#include "platform/core/String.h"

namespace brimlow {

class TABSTable;

inline constexpr int kBookFormatVersion = 6;
// The page size of books made by New; Save As leaves the engine's default.
inline constexpr int kNewBookPageSize = 512;

// Defines and creates Recipes on the component (which names the table and its database).
void CreateRecipesTable(TABSTable& Table);
// Defines and creates Settings, opens it and inserts its one row with Version 6; the table stays open.
void CreateSettingsTable(TABSTable& Table);
void CreateBookTables(TABSTable& Recipes, TABSTable& Settings);

// A name for a database component that lives only for one operation: Prefix and a pseudo-random
// number 0..65534, drawn again (a bounded number of times) while the default session has a database of
// that name. Raises EABSException when no free name is found.
String TemporaryDatabaseName(StringView Prefix);

// Creates an empty book file (pageSize bytes per page) with both tables; true when a file of that name
// exists afterwards. The engine's failures pass to the caller; a file this call started is removed
// again when a later step fails.
bool CreateNewBook(const String& FileName, int pageSize = kNewBookPageSize);

// Makes the file's bytes (or, for a folder, its entries) durable. Raises EWriteError when that fails.
void SyncToDisk(const String& path, bool folder);

} // namespace brimlow
