// Joins, GROUP BY, set operations and INSERT / UPDATE / DELETE beside SQLite.
//
// The tables (--rows N, 1,000,000 by default), in both engines with the same page size (--page,
// 4096): T(ID, K, V) with ID = 1..N, K = ID mod 1,000, V = ID * 7 mod 1,000,003 and an index on ID
// (idxID; SQLite's INTEGER PRIMARY KEY); U(ID, W) and U2(ID, W) with the same N rows, W = ID mod 97,
// U indexed on ID and U2 not.
// Cases: an equi-join with and without an index on the inner side, a left join, GROUP BY with 1,000
// groups and COUNT, SUM, AVG, UNION and UNION ALL of two halves (every row read); INSERT of 10,000 rows
// one statement each inside a transaction, INSERT ... SELECT of all rows into an empty table, UPDATE
// and DELETE of the 10 % of the rows selected by a range on idxID (each on a fresh copy, made
// untimed). Times are processor time of this thread (the machines are shared), best of --repeat (3)
// runs with the engines taking turns; printed: ours, the peer's, their ratio (target at most 2) and
// the rows (they must agree).
//
// --only TEXT runs the cases whose name contains TEXT (the tables are built in any case).
// --query SQL adds a SELECT of one's own as a further case (to measure a part of a case alone).
// --keep 1 leaves both files in DIR and, when they are there from an earlier run with the same
// --rows and --page, uses them instead of building the tables again.
//
// Usage: sql_rest [--rows N] [--page 512|4096] [--repeat N] [--dir DIR] [--only TEXT] [--query SQL] [--keep 1]
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"

using namespace brimlow;

namespace {

// The values read go here, so that reading them cannot be left out.
volatile uint64_t gSink = 0;

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs a statement; the rows read (a SELECT) or changed.
int64_t Ours(const std::string& sql) {
    TABSQuery q;
    q.SetDatabaseName(u"BENCH");
    q.SetSQLText(Utf8ToUtf16(sql));
    const bool select = sql.rfind("select", 0) == 0;
    if (!select) {
        q.ExecSQL();
        return q.RowsAffected();
    }
    q.Open();
    int64_t rows = 0;
    for (q.First(); !q.Eof(); q.Next()) {
        ++rows;
        for (int32_t i = 0; i < q.FieldCount(); ++i) {
            const TField* f = q.Fields()[i];
            if (f->IsNull()) continue;
            gSink = gSink + (f->DataType() == TFieldType::ftFloat ? static_cast<uint64_t>(static_cast<int64_t>(f->AsFloat()))
                                                                  : static_cast<uint64_t>(f->AsLargeInt()));
        }
    }
    q.Close();
    return rows;
}

int64_t Peer(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "peer: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        std::exit(1);
    }
    int64_t rows = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++rows;
        for (int i = 0, n = sqlite3_column_count(st); i < n; ++i)
            gSink = gSink + static_cast<uint64_t>(sqlite3_column_int64(st, i));
    }
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "peer: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        std::exit(1);
    }
    const bool select = sqlite3_column_count(st) > 0;
    sqlite3_finalize(st);
    return select ? rows : sqlite3_changes(db);
}

void PeerExec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "peer: %s: %s\n", sql.c_str(), error ? error : "?");
        std::exit(1);
    }
}

struct Case {
    const char* name;
    std::function<void()> prepare;    // untimed, before each run of both engines
    std::function<int64_t()> ours;
    std::function<int64_t()> peer;
};

} // namespace

int main(int argc, char** argv) {
    int32_t rows = 1000000, page = 4096, repeat = 3;
    std::string dir = std::filesystem::temp_directory_path().string(), only, query;
    bool keep = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--rows") rows = std::atoi(argv[i + 1]);
        else if (a == "--page") page = std::atoi(argv[i + 1]);
        else if (a == "--repeat") repeat = std::atoi(argv[i + 1]);
        else if (a == "--dir") dir = argv[i + 1];
        else if (a == "--only") only = argv[i + 1];
        else if (a == "--query") query = argv[i + 1];
        else if (a == "--keep") keep = std::atoi(argv[i + 1]) != 0;
        else {
            std::fprintf(stderr, "usage: sql_rest [--rows N] [--page 512|4096] [--repeat N] [--dir DIR] [--only TEXT] "
                                 "[--query SQL] [--keep 1]\n");
            return 2;
        }
    }
    ABSEngineStartup();
    const std::string tag = "_" + std::to_string(rows) + "_" + std::to_string(page);
    const std::string ourFile = dir + "/sql_rest" + tag + ".qbk", peerFile = dir + "/sql_rest" + tag + ".sqlite";
    const bool reuse = keep && std::filesystem::exists(ourFile) && std::filesystem::exists(peerFile);
    if (!reuse) {
        std::filesystem::remove(ourFile);
        std::filesystem::remove(peerFile);
    }
    TABSDatabase db;
    db.SetDatabaseName(u"BENCH");
    db.SetDatabaseFileName(Utf8ToUtf16(ourFile));
    db.SetPageSize(page);
    if (!reuse) db.CreateDatabase();
    db.Open();
    sqlite3* peer = nullptr;
    sqlite3_open(peerFile.c_str(), &peer);
    if (!reuse) PeerExec(peer, "PRAGMA page_size = " + std::to_string(page));
    auto fill = [&](const char16_t* name, const std::vector<const char16_t*>& columns, bool indexed,
                    const std::function<int32_t(int32_t, size_t)>& value) {
        TABSTable t;
        t.SetDatabaseName(u"BENCH");
        t.SetTableName(name);
        for (const char16_t* c : columns) t.AdvFieldDefs().Add(c, TABSAdvancedFieldType::aftInteger);
        if (indexed) t.AdvIndexDefs().Add(u"idxID", u"ID", TIndexOptions{TIndexOption::ixPrimary});
        t.CreateTable();
        t.Open();
        db.StartTransaction();
        for (int32_t id = 1; id <= rows; ++id) {
            t.Append();
            for (size_t c = 0; c < columns.size(); ++c) t.Fields()[static_cast<int32_t>(c)]->SetAsInteger(value(id, c));
            t.Post();
        }
        db.Commit(true);
        t.Close();
        std::string create = "CREATE TABLE " + Utf16ToUtf8(name) + " (";
        for (size_t c = 0; c < columns.size(); ++c)
            create += (c ? ", " : "") + Utf16ToUtf8(columns[c]) + (c == 0 && indexed ? " INTEGER PRIMARY KEY" : " INTEGER");
        PeerExec(peer, create + ")");
        PeerExec(peer, "BEGIN");
        sqlite3_stmt* st = nullptr;
        std::string insert = "INSERT INTO " + Utf16ToUtf8(name) + " VALUES (?";
        for (size_t c = 1; c < columns.size(); ++c) insert += ",?";
        sqlite3_prepare_v2(peer, (insert + ")").c_str(), -1, &st, nullptr);
        for (int32_t id = 1; id <= rows; ++id) {
            for (size_t c = 0; c < columns.size(); ++c) sqlite3_bind_int(st, static_cast<int>(c + 1), value(id, c));
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        PeerExec(peer, "COMMIT");
    };
    if (!reuse) fill(u"T", {u"ID", u"K", u"V"}, true, [](int32_t id, size_t c) {
        return c == 0 ? id : c == 1 ? id % 1000 : static_cast<int32_t>((int64_t{id} * 7) % 1000003);
    });
    if (!reuse) fill(u"U", {u"ID", u"W"}, true, [](int32_t id, size_t c) { return c == 0 ? id : id % 97; });
    if (!reuse) fill(u"U2", {u"ID", u"W"}, false, [](int32_t id, size_t c) { return c == 0 ? id : id % 97; });

    const std::string half = std::to_string(rows / 2), tenth = std::to_string(rows / 10);
    auto both = [&](const std::string& sql) {
        return std::make_pair(std::function<int64_t()>([sql] { return Ours(sql); }),
                              std::function<int64_t()>([peer, sql] { return Peer(peer, sql); }));
    };
    // A fresh copy C of T in both engines (untimed), for the statements that change rows.
    auto freshCopy = [&](bool withRows) {
        TABSTable c;
        c.SetDatabaseName(u"BENCH");
        c.SetTableName(u"C");
        if (c.Exists()) c.DeleteTable();
        Ours("create table C (ID integer, K integer, V integer, primary key (ID))");
        if (withRows) Ours("insert into C select ID, K, V from T");
        PeerExec(peer, "DROP TABLE IF EXISTS C");
        PeerExec(peer, "CREATE TABLE C (ID INTEGER PRIMARY KEY, K INTEGER, V INTEGER)");
        if (withRows) PeerExec(peer, "INSERT INTO C SELECT ID, K, V FROM T");
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, std::function<void()> prepare, const std::string& sql) {
        auto [o, p] = both(sql);
        cases.push_back({name, std::move(prepare), o, p});
    };
    add("equi-join, inner side indexed", nullptr, "select T.ID, U.W from T join U on T.ID = U.ID");
    add("equi-join, inner side not indexed", nullptr, "select T.ID, U2.W from T join U2 on T.ID = U2.ID");
    add("left join", nullptr, "select T.ID, U.W from T left join U on T.K = U.ID");
    add("GROUP BY 1,000 groups", nullptr, "select K, count(*), sum(V), avg(V) from T group by K");
    add("UNION of two halves", nullptr,
        "select ID, V from T where ID <= " + half + " union select ID, V from T where ID > " + half);
    add("UNION ALL of two halves", nullptr,
        "select ID, V from T where ID <= " + half + " union all select ID, V from T where ID > " + half);
    cases.push_back({"INSERT 10,000 rows, one statement each", [&] { freshCopy(false); },
                     [] {
                         Ours("start transaction");
                         for (int i = 1; i <= 10000; ++i)
                             Ours("insert into C values (" + std::to_string(i) + ", " + std::to_string(i % 1000) + ", " +
                                  std::to_string(i * 3) + ")");
                         Ours("commit");
                         return int64_t{10000};
                     },
                     [peer] {
                         PeerExec(peer, "BEGIN");
                         for (int i = 1; i <= 10000; ++i)
                             PeerExec(peer, "INSERT INTO C VALUES (" + std::to_string(i) + ", " + std::to_string(i % 1000) +
                                                ", " + std::to_string(i * 3) + ")");
                         PeerExec(peer, "COMMIT");
                         return int64_t{10000};
                     }});
    add("INSERT ... SELECT of all rows", [&] { freshCopy(false); }, "insert into C select ID, K, V from T");
    add("UPDATE 10 % on idxID", [&] { freshCopy(true); }, "update C set V = V + 1 where ID <= " + tenth);
    add("DELETE 10 % on idxID", [&] { freshCopy(true); }, "delete from C where ID <= " + tenth);
    if (!query.empty()) add("query", nullptr, query);

    std::printf("sql_rest: %d rows, page %d, best of %d (ms, processor time)\n", rows, page, repeat);
    std::printf("%-40s %10s %10s %8s %10s\n", "case", "ours", "peer", "ratio", "rows");
    for (const Case& c : cases) {
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
        double best = 1e99, bestPeer = 1e99;
        int64_t n = 0, nPeer = 0;
        for (int r = 0; r < repeat; ++r) {
            if (c.prepare) c.prepare();
            double t0 = Now();
            n = c.ours();
            double t1 = Now();
            nPeer = c.peer();
            double t2 = Now();
            best = std::min(best, t1 - t0);
            bestPeer = std::min(bestPeer, t2 - t1);
        }
        if (n != nPeer) {
            std::fprintf(stderr, "%s: rows differ: ours %lld, peer %lld\n", c.name, static_cast<long long>(n),
                         static_cast<long long>(nPeer));
            return 1;
        }
        std::printf("%-40s %10.1f %10.1f %8.2f %10lld\n", c.name, best * 1e3, bestPeer * 1e3, best / bestPeer,
                    static_cast<long long>(n));
        std::fflush(stdout);
    }
    db.Close();
    sqlite3_close(peer);
    if (!keep) {
        std::filesystem::remove(ourFile);
        std::filesystem::remove(peerFile);
    }
    ABSEngineShutdown();
    return 0;
}
