// Joins, GROUP BY, set operations, counts and INSERT / UPDATE / DELETE beside SQLite.
//
// The tables (--rows N, 1,000,000 by default), in both engines with the same page size (--page,
// 4096): T(ID, K, V) with ID = 1..N, K = ID mod 1,000, V = ID * 7 mod 1,000,003 and an index on ID
// (idxID; SQLite's INTEGER PRIMARY KEY); U(ID, W) and U2(ID, W) with the same N rows, W = ID mod 97,
// U indexed on ID and U2 not; S(ID, NAME) and S2(ID, NAME), N rows each, NAME a text of 9 characters
// (about half of S2's names are S's), no index.
// Cases: an equi-join with and without an index on the inner side, a left join, a comma join whose
// WHERE equality pairs the rows, a join on the text key, INTERSECT and EXCEPT of the texts, GROUP BY with 1,000
// groups and COUNT, SUM, AVG, UNION and UNION ALL of two halves (every row read), TOP 10 by an
// unindexed column, COUNT(DISTINCT) and COUNT with a WHERE on unindexed columns; INSERT of 10,000 rows
// one statement each inside a transaction, INSERT ... SELECT of all rows into an empty table, UPDATE
// (of V, and of the key ID itself, moved past the last row) and DELETE of the 10 % of the rows
// selected by a range on idxID (each on a fresh copy, made untimed).
// Ours runs each text through the query component (TABSQuery); the peer is SQLite 3 with prepared
// statements (each text prepared once per run, as ours parses it once per run), WAL with
// synchronous=NORMAL and the page cache bytes of ours: neither syncs a commit (ours commits its
// statements and its COMMIT without a flush, through its redo log), both sync at their checkpoints.
// The reading cases are timed in processor time of the thread (the files stay in the system's memory;
// on a shared machine wall time would mostly measure the neighbours), the writing cases on the wall
// clock (their writes and syncs count). --repeat runs (3) of each case, the engines taking turns (the
// first changing from run to run), the best time kept. Before the timed runs of a reading case one
// untimed run of each side collects the rows as text and compares them row by row (in the order of the
// ORDER BY key where there is one); after a writing case the table it changed is compared row by row.
// A difference ends the program. Printed: ours, the peer's, their ratio (target at most 1.5), the rows,
// the clock; at the end the size of both files.
//
// --clock cpu times the writing cases in processor time of the process (user and system, its syncs
// excluded) as well as on the wall clock, for a machine too busy for wall times to mean much; each
// clock is printed on its own row.
// --only TEXT runs the cases whose name contains TEXT (the tables are built in any case).
// --query SQL adds a SELECT of one's own as a further case (to measure a part of a case alone).
// --census 1 checks our file after the cases (the file check, untimed) and prints where its pages go:
// record pages and their fill, index leaves and nodes, page indexes, BLOB pages, internal files, free
// pages; a problem the check finds ends the program.
// --keep 1 leaves both files in DIR and, when they are there from an earlier run with the same
// --rows and --page, uses them instead of building the tables again. --quick: 100,000 rows, 2 runs.
//
// Usage: sql_rest [--rows N] [--page 512|4096] [--repeat N] [--quick] [--dir DIR] [--only TEXT]
//                 [--query SQL] [--keep 1] [--clock wall|cpu] [--census 1]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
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
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "testing/SqlitePeer.h"

using namespace brimlow;
using namespace brimlow::testing;

namespace {

// The values read go here, so that reading them cannot be left out.
volatile uint64_t gSink = 0;

double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ProcessSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

bool IsSelect(const std::string& sql) { return sql.rfind("select", 0) == 0; }

// Runs a statement; the rows read (a SELECT) or changed.
int64_t Ours(const std::string& sql) {
    TABSQuery q;
    q.SetDatabaseName(u"BENCH");
    q.SetSQLText(Utf8ToUtf16(sql));
    if (!IsSelect(sql)) {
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
            if (f->DataType() == TFieldType::ftString || f->DataType() == TFieldType::ftWideString) {
                gSink = gSink + f->AsString().size();
                continue;
            }
            gSink = gSink + (f->DataType() == TFieldType::ftFloat ? static_cast<uint64_t>(static_cast<int64_t>(f->AsFloat()))
                                                                  : static_cast<uint64_t>(f->AsLargeInt()));
        }
    }
    q.Close();
    return rows;
}

int64_t Peer(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = PeerPrepare(db, sql);
    int64_t rows = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++rows;
        for (int i = 0, n = sqlite3_column_count(st); i < n; ++i)
            gSink = gSink + (sqlite3_column_type(st, i) == SQLITE_TEXT ? static_cast<uint64_t>(sqlite3_column_bytes(st, i))
                                                                       : static_cast<uint64_t>(sqlite3_column_int64(st, i)));
    }
    if (rc != SQLITE_DONE) PeerFailure(sql + ": " + sqlite3_errmsg(db));
    const bool select = sqlite3_column_count(st) > 0;
    sqlite3_finalize(st);
    return select ? rows : sqlite3_changes(db);
}

ResultRows OurRows(const std::string& sql, const std::vector<int>& keys) {
    TABSQuery q;
    q.SetDatabaseName(u"BENCH");
    q.SetSQLText(Utf8ToUtf16(sql));
    q.Open();
    ResultRows rows = OurResultRows(q, keys);
    q.Close();
    return rows;
}

ResultRows PeerRows(sqlite3* db, const std::string& sql, const std::vector<int>& keys) {
    sqlite3_stmt* st = PeerPrepare(db, sql);
    ResultRows rows = PeerResultRows(st, keys);
    sqlite3_finalize(st);
    return rows;
}

struct Case {
    const char* name;
    std::function<void()> prepare;     // untimed, before each run of both engines
    std::function<int64_t()> ours;
    std::function<int64_t()> peer;
    bool writes = false;               // timed on the wall clock; the table C compared after it
    std::function<void()> check;       // untimed, before the timed runs: the rows compared
};

int64_t FileBytes(const std::string& path) {
    std::error_code e;
    const auto n = std::filesystem::file_size(path, e);
    return e ? 0 : static_cast<int64_t>(n);
}

// The file check's census of our file; false (with the first problem) when the check finds one.
bool PrintCensus(const std::string& file, int32_t page) {
    const TABSDatabaseCheckReport r = CheckDatabaseFile(Utf8ToUtf16(file));
    if (!r.Ok()) {
        std::fprintf(stderr, "the file check finds %zu problems in ours, the first: %s\n", r.Problems.size(),
                     r.Problems.front().c_str());
        return false;
    }
    const TABSPageCensus& c = r.Census;
    const double mb = page / 1e6;
    const double leafArea = double(page - kDiskPageHeaderSize - 18) * std::max(1, c.IndexLeafPages);
    std::printf("census of ours (%d pages of %d bytes):\n", r.TotalPageCount, page);
    std::printf("  record pages       %8d %7.1f MB  %lld records in %lld slots, %.2f full\n", c.RecordPages, c.RecordPages * mb,
                static_cast<long long>(c.Records), static_cast<long long>(c.RecordSlots),
                double(c.Records) / double(std::max<int64_t>(1, c.RecordSlots)));
    std::printf("  index leaves       %8d %7.1f MB  %lld entries of %.1f bytes, %.2f full\n", c.IndexLeafPages,
                c.IndexLeafPages * mb, static_cast<long long>(c.IndexEntries),
                double(c.IndexEntryBytes) / double(std::max<int64_t>(1, c.IndexEntries)), double(c.IndexEntryBytes) / leafArea);
    std::printf("  index nodes        %8d %7.1f MB\n", c.IndexNodePages, c.IndexNodePages * mb);
    std::printf("  page-index pages   %8d %7.1f MB\n", c.PageIndexPages, c.PageIndexPages * mb);
    std::printf("  BLOB pages         %8d %7.1f MB\n", c.BlobPages, c.BlobPages * mb);
    std::printf("  internal files     %8d %7.1f MB\n", c.InternalFilePages, c.InternalFilePages * mb);
    std::printf("  system pages       %8d %7.1f MB\n", r.SystemPageCount, r.SystemPageCount * mb);
    std::printf("  free pages         %8d %7.1f MB\n", c.FreePages, c.FreePages * mb);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int32_t rows = 1000000, page = 4096, repeat = 3;
    std::string dir = std::filesystem::temp_directory_path().string(), only, query;
    bool keep = false, writesInCpu = false, census = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            rows = 100000;
            repeat = 2;
            continue;
        }
        const char* v = i + 1 < argc ? argv[++i] : nullptr;
        if (v && a == "--rows") rows = std::atoi(v);
        else if (v && a == "--page") page = std::atoi(v);
        else if (v && a == "--repeat") repeat = std::max(1, std::atoi(v));
        else if (v && a == "--dir") dir = v;
        else if (v && a == "--only") only = v;
        else if (v && a == "--query") query = v;
        else if (v && a == "--keep") keep = std::atoi(v) != 0;
        else if (v && a == "--census") census = std::atoi(v) != 0;
        else if (v && a == "--clock" && (std::string(v) == "wall" || std::string(v) == "cpu")) writesInCpu = std::string(v) == "cpu";
        else {
            std::fprintf(stderr, "usage: sql_rest [--rows N] [--page 512|4096] [--repeat N] [--quick] [--dir DIR] "
                                 "[--only TEXT] [--query SQL] [--keep 1] [--clock wall|cpu] [--census 1]\n");
            return 2;
        }
    }
    ABSEngineStartup();
    const std::string tag = "_v3_" + std::to_string(rows) + "_" + std::to_string(page);
    const std::string ourFile = dir + "/sql_rest" + tag + ".qbk", peerFile = dir + "/sql_rest" + tag + ".sqlite";
    const bool reuse = keep && std::filesystem::exists(ourFile) && std::filesystem::exists(peerFile);
    if (!reuse)
        for (const std::string& f : {ourFile, peerFile, peerFile + "-wal", peerFile + "-shm"}) std::filesystem::remove(f);
    TABSDatabase db;
    db.SetDatabaseName(u"BENCH");
    db.SetDatabaseFileName(Utf8ToUtf16(ourFile));
    db.SetPageSize(page);
    if (!reuse) db.CreateDatabase();
    db.Open();
    sqlite3* peer = PeerOpen(peerFile);
    if (!reuse) PeerExec(peer, "PRAGMA page_size = " + std::to_string(page));
    PeerExec(peer, "PRAGMA journal_mode = WAL");
    PeerExec(peer, "PRAGMA synchronous = NORMAL");
    PeerMatchCache(peer, page);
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
        std::string insert = "INSERT INTO " + Utf16ToUtf8(name) + " VALUES (?";
        for (size_t c = 1; c < columns.size(); ++c) insert += ",?";
        sqlite3_stmt* st = PeerPrepare(peer, insert + ")");
        for (int32_t id = 1; id <= rows; ++id) {
            for (size_t c = 0; c < columns.size(); ++c) sqlite3_bind_int(st, static_cast<int>(c + 1), value(id, c));
            if (sqlite3_step(st) != SQLITE_DONE) PeerFailure("insert");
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
    // S(ID, NAME) and S2(ID, NAME), no index: NAME of S is "k" and 8 digits of a permutation of 0..N-1,
    // of S2 of id * 7919 mod 2N, so about half of S2's names are S's.
    auto fillNames = [&](const char16_t* name, const std::function<int64_t(int32_t)>& key) {
        auto text = [&](int32_t id) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "k%08lld", static_cast<long long>(key(id)));
            return std::string(buf);
        };
        TABSTable t;
        t.SetDatabaseName(u"BENCH");
        t.SetTableName(name);
        t.AdvFieldDefs().Add(u"ID", TABSAdvancedFieldType::aftInteger);
        t.AdvFieldDefs().Add(u"NAME", TABSAdvancedFieldType::aftString, 20);
        t.CreateTable();
        t.Open();
        db.StartTransaction();
        for (int32_t id = 1; id <= rows; ++id) {
            t.Append();
            t.Fields()[0]->SetAsInteger(id);
            t.Fields()[1]->SetAsString(Utf8ToUtf16(text(id)));
            t.Post();
        }
        db.Commit(true);
        t.Close();
        PeerExec(peer, "CREATE TABLE " + Utf16ToUtf8(name) + " (ID INTEGER, NAME VARCHAR(20))");
        PeerExec(peer, "BEGIN");
        sqlite3_stmt* st = PeerPrepare(peer, "INSERT INTO " + Utf16ToUtf8(name) + " VALUES (?, ?)");
        for (int32_t id = 1; id <= rows; ++id) {
            const std::string v = text(id);
            sqlite3_bind_int(st, 1, id);
            sqlite3_bind_text(st, 2, v.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) != SQLITE_DONE) PeerFailure("insert");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        PeerExec(peer, "COMMIT");
    };
    if (!reuse) fillNames(u"S", [&](int32_t id) { return int64_t{id} * 104729 % rows; });
    if (!reuse) fillNames(u"S2", [&](int32_t id) { return int64_t{id} * 7919 % (2 * int64_t{rows}); });

    const std::string half = std::to_string(rows / 2), tenth = std::to_string(rows / 10);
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
    auto compare = [&](const char* name, const std::string& ourSql, const std::string& peerSql, const std::vector<int>& keys) {
        const std::string diff = CompareResultRows(OurRows(ourSql, keys), PeerRows(peer, peerSql, keys));
        if (!diff.empty()) {
            std::fprintf(stderr, "%s: ours and the peer differ: %s\n", name, diff.c_str());
            std::exit(1);
        }
    };
    std::vector<Case> cases;
    // A SELECT; the peer's text where its dialect differs; keys: the result columns its ORDER BY sorts on.
    auto select = [&](const char* name, const std::string& sql, const std::string& peerSql = {},
                      const std::vector<int>& keys = {}) {
        const std::string theirs = peerSql.empty() ? sql : peerSql;
        cases.push_back({name, nullptr, [sql] { return Ours(sql); }, [peer, theirs] { return Peer(peer, theirs); }, false,
                         [=] { compare(name, sql, theirs, keys); }});
    };
    // A statement that changes C, on a fresh copy each run.
    auto write = [&](const char* name, bool withRows, const std::string& sql) {
        cases.push_back({name, [=] { freshCopy(withRows); }, [sql] { return Ours(sql); },
                         [peer, sql] { return Peer(peer, sql); }, true, nullptr});
    };
    select("equi-join, inner side indexed", "select T.ID, U.W from T join U on T.ID = U.ID");
    select("equi-join, inner side not indexed", "select T.ID, U2.W from T join U2 on T.ID = U2.ID");
    select("left join", "select T.ID, U.W from T left join U on T.K = U.ID");
    select("comma join, WHERE equality", "select T.ID, U2.W from T, U2 where T.ID = U2.ID");
    select("text-key join", "select S.ID, S2.ID from S join S2 on S.NAME = S2.NAME");
    select("INTERSECT of texts", "select NAME from S intersect select NAME from S2");
    select("EXCEPT of texts", "select NAME from S except select NAME from S2");
    select("GROUP BY 1,000 groups", "select K, count(*), sum(V), avg(V) from T group by K");
    select("UNION of two halves", "select ID, V from T where ID <= " + half + " union select ID, V from T where ID > " + half);
    select("UNION ALL of two halves",
           "select ID, V from T where ID <= " + half + " union all select ID, V from T where ID > " + half);
    select("TOP 10 ... ORDER BY unindexed V", "select top 10 ID, V from T order by V",
           "select ID, V from T order by V limit 10", {1});
    // This dialect writes DISTINCT before the aggregate's parenthesis.
    select("COUNT(DISTINCT unindexed K)", "select count distinct (K) from T", "select count(distinct K) from T");
    select("COUNT(*) WHERE unindexed K < 100", "select count(*) from T where K < 100");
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
                     },
                     true, nullptr});
    write("INSERT ... SELECT of all rows", false, "insert into C select ID, K, V from T");
    write("UPDATE 10 % on idxID", true, "update C set V = V + 1 where ID <= " + tenth);
    write("UPDATE 10 % of the idxID key", true, "update C set ID = ID + " + std::to_string(rows) + " where ID <= " + tenth);
    write("DELETE 10 % on idxID", true, "delete from C where ID <= " + tenth);
    if (!query.empty()) select("query", query);

    std::printf("sql_rest: %d rows, page %d, best of %d (ms; reads in processor time of the thread, writes on the wall "
                "clock)\n",
                rows, page, repeat);
    std::printf("ours: TABSQuery, commits without a flush; peer: SQLite %s, prepared statements, WAL, synchronous=NORMAL, "
                "%s\n",
                sqlite3_libversion(), PeerCacheText(page).c_str());
    std::printf("%-40s %10s %10s %8s %10s  %s\n", "case", "ours", "peer", "ratio", "rows", "clock");
    for (const Case& c : cases) {
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
        double best = 1e99, bestPeer = 1e99, bestCpu = 1e99, bestPeerCpu = 1e99;
        int64_t n = 0, nPeer = 0;
        const auto now = c.writes ? WallSeconds : ThreadSeconds;
        const bool cpuToo = c.writes && writesInCpu;
        try { // a statement ours does not run is reported and skipped (the peer's failures end the program)
            if (c.check) c.check();
            for (int r = 0; r < repeat; ++r) {
                if (c.prepare) c.prepare();
                for (int k = 0; k < 2; ++k) {
                    const bool oursNow = (k == 0) == (r % 2 == 0);
                    const double c0 = cpuToo ? ProcessSeconds() : 0;
                    const double t0 = now();
                    (oursNow ? n : nPeer) = oursNow ? c.ours() : c.peer();
                    const double t = now() - t0;
                    const double cpu = cpuToo ? ProcessSeconds() - c0 : 0;
                    (oursNow ? best : bestPeer) = std::min(oursNow ? best : bestPeer, t);
                    (oursNow ? bestCpu : bestPeerCpu) = std::min(oursNow ? bestCpu : bestPeerCpu, cpu);
                }
            }
        } catch (const std::exception& e) {
            std::printf("%-40s not run: ours fails: %s\n", c.name, e.what());
            continue;
        }
        if (n != nPeer) {
            std::fprintf(stderr, "%s: rows differ: ours %lld, peer %lld\n", c.name, static_cast<long long>(n),
                         static_cast<long long>(nPeer));
            return 1;
        }
        if (c.writes) compare(c.name, "select ID, K, V from C", "SELECT ID, K, V FROM C", {});
        std::printf("%-40s %10.1f %10.1f %8.2f %10lld  %s\n", c.name, best * 1e3, bestPeer * 1e3, best / bestPeer,
                    static_cast<long long>(n), c.writes ? "wall" : "cpu");
        if (cpuToo)
            std::printf("%-40s %10.1f %10.1f %8.2f %10lld  %s\n", c.name, bestCpu * 1e3, bestPeerCpu * 1e3,
                        bestCpu / bestPeerCpu, static_cast<long long>(n), "process cpu");
        std::fflush(stdout);
    }
    db.Close();
    PeerExec(peer, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(peer);
    const int64_t ourBytes = FileBytes(ourFile), peerBytes = FileBytes(peerFile) + FileBytes(peerFile + "-wal");
    std::printf("file size after the cases: ours %.1f MB, peer %.1f MB, ours/peer %.2f\n", ourBytes / 1e6, peerBytes / 1e6,
                double(ourBytes) / double(std::max<int64_t>(1, peerBytes)));
    if (census && !PrintCensus(ourFile, page)) return 1;
    if (!keep)
        for (const std::string& f : {ourFile, peerFile, peerFile + "-wal", peerFile + "-shm"}) std::filesystem::remove(f);
    ABSEngineShutdown();
    return 0;
}
