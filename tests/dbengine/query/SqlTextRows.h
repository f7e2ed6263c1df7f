// The rows of a query as text, from the engine and from SQLite, for the tests that compare the two: each
// field as its text, a NULL as the mark given. Test-only: the peer's failures are test failures.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "dbengine/query/ABSQuery.h"
#include "platform/core/String.h"

namespace brimlow::testing {

using TextRows = std::vector<std::vector<std::string>>;

// Our rows of sql, run in the database named, from the first to the last.
inline TextRows OurTextRows(StringView database, const std::string& sql, bool live = false,
                            const char* null = "<null>") {
    TABSQuery q;
    q.SetDatabaseName(database);
    q.SetRequestLive(live);
    q.SetSQLText(Utf8ToUtf16(sql));
    q.Open();
    TextRows rows;
    for (q.First(); !q.Eof(); q.Next()) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int32_t i = 0; i < q.FieldCount(); ++i)
            row.push_back(q.Fields()[i]->IsNull() ? null : Utf16ToUtf8(q.Fields()[i]->AsString()));
    }
    return rows;
}

// The peer's rows of sql, stepped to the end.
inline TextRows PeerTextRows(sqlite3* peer, const std::string& sql, const char* null = "<null>") {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(peer, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(peer);
    TextRows rows;
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const unsigned char* text = sqlite3_column_text(st, i);
            row.push_back(text ? reinterpret_cast<const char*>(text) : null);
        }
    }
    sqlite3_finalize(st);
    return rows;
}

} // namespace brimlow::testing
