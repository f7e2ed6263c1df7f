// Target tables that INSERT ... VALUES statements keep open between statements of a transaction.
//
// Opening a table (its definitions, fields, record and key buffers) costs more than adding a row, so
// a run of INSERTs into one table inside a transaction of a single-user database (a file's or the
// in-memory one) opens the table once:
// the first INSERT keeps its opened table for its database component, the next ones into the same
// table reuse it. A kept table is closed again
// - when its database component, or one sharing its connection, starts, commits or rolls back a
//   transaction, or closes;
// - before any other statement of this thread runs (anything else may read or change the table);
// - before an operation needs a table alone (drop, empty, rename, restructure, index changes, an
//   exclusive open), so a kept table never makes one of them fail;
// - when an INSERT using it fails.
// A kept table in use by a statement is closed when that statement is done with it.
#pragma once

#include <memory>

#include "platform/core/String.h"

namespace brimlow {

class TABSDatabase;
class TABSTable;

// Marks a kept table as used by the statement for the guard's lifetime.
class TABSKeptTableUse {
public:
    TABSKeptTableUse() = default;
    ~TABSKeptTableUse();
    TABSKeptTableUse(const TABSKeptTableUse&) = delete;
    TABSKeptTableUse& operator=(const TABSKeptTableUse&) = delete;

    TABSTable* Table() const { return FTable; }

private:
    friend TABSKeptTableUse ABSUseKeptTable(const TABSDatabase* database, StringView tableName);
    TABSKeptTableUse(TABSKeptTableUse&& other) noexcept : FTable(other.FTable) { other.FTable = nullptr; }
    TABSTable* FTable = nullptr;
};

// The open table kept by this thread for database under exactly tableName, marked as in use; an
// empty use when there is none.
TABSKeptTableUse ABSUseKeptTable(const TABSDatabase* database, StringView tableName);
// Keeps the open table for database (for this thread), closing the one kept before.
void ABSKeepTable(const TABSDatabase* database, std::unique_ptr<TABSTable> table);
// Closes the tables kept for database.
void ABSReleaseKeptTables(const TABSDatabase* database);
// Closes the tables this thread keeps.
void ABSReleaseKeptTablesOfThread();

} // namespace brimlow
