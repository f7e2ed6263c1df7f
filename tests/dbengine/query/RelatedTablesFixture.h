// Three related tables filled alike in an engine database and in SQLite, for tests that compare a
// statement's rows with SQLite's: groups(grp, name, lim), items(id, grp, price, label) and tags(id,
// item, tag), with NULLs, an item of no group and a group without items. Rows come back as sorted
// "a|b" lines (NULL as "-", numbers by value, so an average of 15 is "15" on both sides).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/storage/ABSExcept.h"
#include "testing/TempDir.h"

namespace brimlow::testing {

// groups(grp, name, lim), items(id, grp, price, label), tags(id, item, tag); "NULL" is a NULL.
inline const char* const kRelatedSchema[] = {"groups(grp INTEGER, name VARCHAR(20), lim INTEGER)",
                               "items(id INTEGER, grp INTEGER, price INTEGER, label VARCHAR(20))",
                               "tags(id INTEGER, item INTEGER, tag VARCHAR(20))"};
inline const char* const kRelatedRows[] = {
    "INSERT INTO groups VALUES (1, 'red', 15), (2, 'green', 5), (3, 'blue', NULL), (4, 'gray', 7)",
    // Item 6 belongs to no group, group 4 has no item; group 2 has a NULL price.
    "INSERT INTO items VALUES (1, 1, 10, 'a'), (2, 1, 20, 'b'), (3, 2, 5, 'c'), (4, 2, NULL, 'd'), (5, 3, 7, 'e'), "
    "(6, 9, 3, 'f')",
    "INSERT INTO tags VALUES (1, 1, 'red'), (2, 1, 'x'), (3, 3, 'green'), (4, 5, 'y'), (5, 6, 'red')",
};

// A number as the same text on both sides (an average of 15 is "15" here and "15.0" there).
inline std::string CanonicalNumber(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) return text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

class ABSRelatedTables : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"CORR");
        db->SetDatabaseFileName(dir.File("corr.qbk"));
        db->CreateDatabase();
        db->Open();
        sqlite3_open(":memory:", &peer);
        for (const char* table : kRelatedSchema) {
            Exec(std::string("CREATE TABLE ") + table);
            PeerExec(std::string("CREATE TABLE ") + table);
        }
        for (const char* rows : kRelatedRows) {
            Exec(rows);
            PeerExec(rows);
        }
    }
    void TearDown() override {
        sqlite3_close(peer);
        db->Close();
    }

    void Exec(const std::string& sql) {
        TABSQuery q;
        q.SetDatabaseName(u"CORR");
        q.SetSQLText(Utf8ToUtf16(sql));
        q.ExecSQL();
    }
    void PeerExec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(peer, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
    }
    // The rows as sorted "a|b" lines, NULL as "-"; live: a live result was asked for (a query of one
    // table then reads the table itself, its WHERE evaluated as the rows are read).
    std::vector<std::string> Ours(const std::string& sql, bool live = false) {
        TABSQuery q;
        q.SetDatabaseName(u"CORR");
        q.SetRequestLive(live);
        q.SetSQLText(Utf8ToUtf16(sql));
        q.Open();
        std::vector<std::string> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            for (int32_t i = 0; i < q.FieldCount(); ++i) {
                const TField* f = q.Fields()[i];
                row += (i ? "|" : "") + (f->IsNull() ? std::string("-") : CanonicalNumber(Utf16ToUtf8(f->AsString())));
            }
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<std::string> Peer(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(peer, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(peer);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                row += (i ? "|" : "") + (text ? CanonicalNumber(text) : std::string("-"));
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // SQLite's rows, for a copied and for a live result.
    void ExpectSameRows(const char* rule, const std::string& sql) {
        const std::vector<std::string> theirs = Peer(sql);
        EXPECT_FALSE(theirs.empty()) << "a case whose answer is no row shows little: " << sql;
        for (bool live : {false, true}) {
            SCOPED_TRACE(std::string(rule) + (live ? " (live): " : ": ") + sql);
            try {
                EXPECT_EQ(Ours(sql, live), theirs);
            } catch (const std::exception& e) {
                ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
            }
        }
    }

    TempDir dir;
    std::unique_ptr<TABSDatabase> db;
    sqlite3* peer = nullptr;
};

} // namespace brimlow::testing
