// The peer's form of a book for the benchmarks: the Recipes table in SQLite, filled with the generated
// items in one transaction (the caller opens the file and sets its pragmas).
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "BookWorkload.h"

namespace brimlow::bookbench {

inline void PeerExec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) Fail(std::string("sqlite: ") + (error ? error : sql));
}

inline void InsertPeerRecipes(sqlite3* db, const std::vector<Item>& items) {
    // The small columns before the BLOB columns, as the peer's users would define the table.
    PeerExec(db, "CREATE TABLE Recipes (ID INTEGER PRIMARY KEY, ParentID INTEGER, ItemType INTEGER, Mark INTEGER, "
                 "Name TEXT, Level INTEGER, SortCode INTEGER, Descr BLOB, Struct BLOB, Cook BLOB, Comment BLOB)");
    PeerExec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO Recipes (ID, ParentID, ItemType, Mark, Name, Descr, Struct, Cook, Comment, Level, "
                                "SortCode) VALUES (?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr) != SQLITE_OK)
        Fail("sqlite prepare");
    for (const Item& it : items) {
        sqlite3_bind_int(st, 1, it.ID);
        sqlite3_bind_int(st, 2, it.ParentID);
        sqlite3_bind_int(st, 3, it.ItemType);
        sqlite3_bind_int(st, 4, it.Mark);
        sqlite3_bind_text(st, 5, it.Name.data(), static_cast<int>(it.Name.size()), SQLITE_STATIC);
        for (int k = 0; k < 4; ++k)
            if (it.Parts[k].empty()) sqlite3_bind_null(st, 6 + k);
            else sqlite3_bind_blob(st, 6 + k, it.Parts[k].data(), static_cast<int>(it.Parts[k].size()), SQLITE_STATIC);
        sqlite3_bind_int(st, 10, it.Level);
        sqlite3_bind_int(st, 11, it.SortCode);
        if (sqlite3_step(st) != SQLITE_DONE) Fail("sqlite insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    PeerExec(db, "COMMIT");
}

} // namespace brimlow::bookbench
