// The SQLite peer of the Recipes model tests: a table with the same columns, changed statement by
// statement, and its rows in ID order.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace brimlow::testing {

struct PeerRow {
    int64_t ParentID = 0, Mark = 0;
    std::string Name;
    std::string Blobs[4];
};

// The peer: an SQLite table with the same columns, changed statement by statement.
class SqlitePeer {
public:
    SqlitePeer() {
        sqlite3_open(":memory:", &FDb);
        Exec("CREATE TABLE Recipes (ID INTEGER PRIMARY KEY, ParentID INTEGER, Mark INTEGER, Name TEXT, "
             "Descr BLOB, Struct BLOB, Cook BLOB, Comment BLOB)");
    }
    ~SqlitePeer() { sqlite3_close(FDb); }
    void Put(int64_t id, const PeerRow& r) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(FDb, "INSERT OR REPLACE INTO Recipes VALUES (?,?,?,?,?,?,?,?)", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, id);
        sqlite3_bind_int64(st, 2, r.ParentID);
        sqlite3_bind_int64(st, 3, r.Mark);
        sqlite3_bind_text(st, 4, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_TRANSIENT);
        for (int i = 0; i < 4; ++i)
            sqlite3_bind_blob(st, 5 + i, r.Blobs[i].data(), static_cast<int>(r.Blobs[i].size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }
    void Remove(int64_t id) { Exec("DELETE FROM Recipes WHERE ID = " + std::to_string(id)); }
    std::map<int64_t, PeerRow> Rows() {
        std::map<int64_t, PeerRow> rows;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(FDb, "SELECT * FROM Recipes ORDER BY ID", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            PeerRow& r = rows[sqlite3_column_int64(st, 0)];
            r.ParentID = sqlite3_column_int64(st, 1);
            r.Mark = sqlite3_column_int64(st, 2);
            r.Name = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
            for (int i = 0; i < 4; ++i) {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(st, 4 + i));
                r.Blobs[i].assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, 4 + i)));
            }
        }
        sqlite3_finalize(st);
        return rows;
    }

private:
    void Exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK); }
    sqlite3* FDb = nullptr;
};

// Expects the same rows on both sides, field by field; false (after a failure) when the IDs differ.
inline bool ExpectSamePeerRows(const std::map<int64_t, PeerRow>& ours, const std::map<int64_t, PeerRow>& theirs,
                               const std::string& when) {
    EXPECT_EQ(ours.size(), theirs.size()) << when;
    if (ours.size() != theirs.size()) return false;
    for (auto a = ours.begin(), b = theirs.begin(); a != ours.end(); ++a, ++b) {
        EXPECT_EQ(a->first, b->first) << when;
        if (a->first != b->first) return false;
        EXPECT_EQ(a->second.ParentID, b->second.ParentID) << when;
        EXPECT_EQ(a->second.Mark, b->second.Mark) << when;
        EXPECT_EQ(a->second.Name, b->second.Name) << when;
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(a->second.Blobs[i] == b->second.Blobs[i]) << when << " BLOB " << i;
    }
    return true;
}

// A BLOB value of the model tests: 0, 447, 448 or 4096 bytes, now and then 200 KB; compressible, like RVF.
inline std::string RandomRecipeBlob(std::mt19937& rng) {
    static const size_t sizes[] = {0, 447, 448, 4096, 200 * 1024};
    const size_t size = sizes[rng() % (rng() % 20 == 0 ? 5 : 4)];
    std::string b(size, '\0');
    for (char& c : b) c = static_cast<char>(rng() % 7 == 0 ? rng() : 'r');
    return b;
}

} // namespace brimlow::testing
