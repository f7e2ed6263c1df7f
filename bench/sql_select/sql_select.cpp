// SELECTs over a book's Recipes table, beside SQLite.
//
// The book: --rows items (10,000) in Recipes as the book defines it (eleven columns, idxID), a tree
// of folders and recipes (testing/BookFile.h), each recipe with a description of --blob / 10 to
// --blob bytes (256) and a short comment, at --page bytes per page (512). The peer: SQLite 3 with the
// same columns in the same order, ID INTEGER PRIMARY KEY (its idxID), the same rows and page size.
// Each case runs one SQL text and reads every column of every row (integers as integers, texts as
// texts), timed in processor time from opening the query to its last row; both connections stay open between cases.
// Our query runs once with a live result request (the table's own rows where the statement allows)
// and once without (a read-only copy); the engines take turns, --repeat runs (5) of each and the
// best time is kept. Printed per case: ours live, ours copy, the peer's, and our best / the peer's
// (at most 2 is the target), and the rows each side read (they must agree).
//
// A second table, Groups (K = row number mod 1,000, V = row number, --rows rows, K indexed in neither
// engine), serves GROUP BY with 1,000 groups and COUNT, SUM and AVG.
//
// --only TEXT runs the cases whose name contains TEXT; --keep leaves both files in DIR, and a later run
// with --keep over the same --rows, --page and --blob opens them instead of building them again (at a
// million rows building takes most of the run).
//
// Statement size: one row's query whose condition carries a list of --terms N terms (1,000, 10,000 and
// 100,000), "ID = <row> and (<list>)", the list being an OR chain of "ID = k" or an IN list of texts
// (the row's Name last, so one row comes back). Printed per size: the statement's bytes and the time
// from opening the query to its row (reading, planning and the one row's test) for both of our
// modes and the peer, and our best per term, which stays flat when the time grows linearly. The
// peer refuses an OR chain deeper than its expression limit (1,000), so it has no figure there.
//
// --side live|copy|peer runs only that side (for profiling one of them; no ratio is printed).
// --pairwise-text-sort makes our index builds over text keys compare the keys pair by pair instead of
// sorting on collation keys (the same order; for measuring the difference).
//
// Usage: sql_select [--rows N] [--page 512|4096] [--blob BYTES] [--repeat N] [--dir DIR] [--only TEXT] [--keep]
//                   [--side live|copy|peer] [--pairwise-text-sort] [--terms N,N,...]
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSBTreeRecordIndex.h"
#include "testing/BookFile.h"

using namespace brimlow;
using brimlow::testing::BookFile;
using brimlow::testing::BookRecipe;

namespace {

// Processor time of this thread: the machines these run on are shared, and the cases read files the
// system holds in memory, so wall time would mostly measure the neighbours.
struct Clock {
    static double now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};

double Seconds(double a, double b) { return b - a; }

struct Case {
    const char* name;
    std::string sql;
};

// Reads every row; returns the number of rows (a checksum of the values goes to sink).
int64_t RunOurs(const std::string& sql, bool live, uint64_t& sink) {
    TABSQuery q;
    q.SetDatabaseName(u"BENCH");
    q.SetRequestLive(live);
    q.SetSQLText(Utf8ToUtf16(sql));
    q.Open();
    std::vector<TField*> fields;
    for (int32_t i = 0; i < q.FieldCount(); ++i) fields.push_back(q.Fields()[i]);
    int64_t rows = 0;
    for (q.First(); !q.Eof(); q.Next()) {
        ++rows;
        for (TField* f : fields) {
            switch (f->DataType()) {
            case TFieldType::ftString: sink += f->AsString().size(); break;
            case TFieldType::ftFloat: sink += static_cast<uint64_t>(static_cast<int64_t>(f->AsFloat())); break;
            case TFieldType::ftBlob: case TFieldType::ftMemo: sink += static_cast<TBlobField*>(f)->AsBytes().size(); break;
            default: sink += static_cast<uint64_t>(f->AsLargeInt());
            }
        }
    }
    q.Close();
    return rows;
}

int64_t RunPeer(sqlite3* db, const std::string& sql, uint64_t& sink) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "peer: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        std::exit(1);
    }
    int64_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_FLOAT: sink += static_cast<uint64_t>(static_cast<int64_t>(sqlite3_column_double(st, i))); break;
            case SQLITE_TEXT: sink += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); break;
            case SQLITE_BLOB: sink += static_cast<uint64_t>(sqlite3_column_bytes(st, i)); break;
            default: sink += static_cast<uint64_t>(sqlite3_column_int64(st, i));
            }
        }
    }
    sqlite3_finalize(st);
    return rows;
}

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "peer: %s: %s\n", sql.c_str(), error ? error : "?");
        std::exit(1);
    }
}

// Builds both files: Recipes with the book's tree, and Groups.
void BuildFiles(const std::string& ours, const std::string& peerFile, int32_t rows, int32_t page, size_t blob) {
    const std::vector<BookRecipe> items = testing::MakeBookTree(rows, 20261214u, blob);
    {
        BookFile::Create(Utf8ToUtf16(ours), page);
        BookFile book(Utf8ToUtf16(ours));
        for (const BookRecipe& r : items) book.Insert(r);
    }
    sqlite3* peer = nullptr;
    sqlite3_open(peerFile.c_str(), &peer);
    Exec(peer, "PRAGMA page_size = " + std::to_string(page));
    Exec(peer, "CREATE TABLE Recipes (ID INTEGER PRIMARY KEY, ParentID INTEGER, ItemType INTEGER, Mark INTEGER, "
               "Name TEXT, Descr BLOB, Struct BLOB, Cook BLOB, Comment BLOB, Level INTEGER, SortCode INTEGER)");
    Exec(peer, "BEGIN");
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(peer, "INSERT INTO Recipes VALUES (?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
        for (const BookRecipe& r : items) {
            sqlite3_bind_int(st, 1, r.ID);
            sqlite3_bind_int(st, 2, r.ParentID);
            sqlite3_bind_int(st, 3, r.ItemType);
            sqlite3_bind_int(st, 4, r.Mark);
            sqlite3_bind_text(st, 5, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
            for (int k = 0; k < 4; ++k) {
                if (r.Blobs[k].empty()) sqlite3_bind_null(st, 6 + k);
                else sqlite3_bind_blob(st, 6 + k, r.Blobs[k].data(), static_cast<int>(r.Blobs[k].size()), SQLITE_STATIC);
            }
            sqlite3_bind_int(st, 10, r.Level);
            sqlite3_bind_int(st, 11, r.SortCode);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    Exec(peer, "CREATE TABLE Groups (K INTEGER, V INTEGER)");
    for (int32_t i = 0; i < rows; ++i)
        Exec(peer, "INSERT INTO Groups VALUES (" + std::to_string(i % 1000) + ", " + std::to_string(i) + ")");
    Exec(peer, "COMMIT");
    sqlite3_close(peer);

    TABSDatabase db;
    db.SetDatabaseName(u"BENCH");
    db.SetDatabaseFileName(Utf8ToUtf16(ours));
    db.Open();
    {
        TABSTable groups;
        groups.SetDatabaseName(u"BENCH");
        groups.SetTableName(u"Groups");
        groups.AdvFieldDefs().Add(u"K", TABSAdvancedFieldType::aftInteger);
        groups.AdvFieldDefs().Add(u"V", TABSAdvancedFieldType::aftInteger);
        groups.CreateTable();
        groups.Open();
        for (int32_t i = 0; i < rows; ++i) {
            groups.Append();
            groups.FieldByName(u"K")->SetAsInteger(i % 1000);
            groups.FieldByName(u"V")->SetAsInteger(i);
            groups.Post();
        }
    }
    db.Close();
}

// The statement-size rows (see the header); false when the two sides disagree.
bool StatementSizes(sqlite3* peer, const std::vector<long>& terms, const std::string& row, int repeat,
                    const std::string& only, const std::string& side, uint64_t& sink) {
    if (!only.empty() && std::string("statement size").find(only) == std::string::npos) return true;
    std::string name;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(peer, ("select Name from Recipes where ID = " + row).c_str(), -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    std::string quoted;
    for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    std::printf("\nstatement size (ms; us per term of our best)\n");
    std::printf("%-22s %9s %10s %10s %10s %8s %9s\n", "list", "bytes", "ours live", "ours copy", "peer", "us/term", "rows");
    for (const bool inList : {false, true})
        for (const long n : terms) {
            std::string sql = "select ID, Name from Recipes where ID = " + row + " and (";
            if (inList) {
                sql += "Name in (";
                for (long k = 1; k < n; ++k) sql += "'no such name " + std::to_string(k) + "', ";
                sql += "'" + quoted + "'))";
            } else {
                for (long k = 1; k < n; ++k) sql += "ID = " + std::to_string(1000000 + k) + " or ";
                sql += "ID = " + row + ")";
            }
            double bestLive = 1e99, bestCopy = 1e99, bestPeer = 1e99;
            int64_t liveRows = 0, copyRows = 0, peerRows = -1;
            const bool peerRuns = inList && (side.empty() || side == "peer");
            for (int r = 0; r < repeat; ++r) {
                auto t0 = Clock::now();
                if (side.empty() || side == "live") liveRows = RunOurs(sql, true, sink);
                auto t1 = Clock::now();
                if (peerRuns) peerRows = RunPeer(peer, sql, sink);
                auto t2 = Clock::now();
                if (side.empty() || side == "copy") copyRows = RunOurs(sql, false, sink);
                auto t3 = Clock::now();
                bestLive = std::min(bestLive, Seconds(t0, t1));
                bestPeer = std::min(bestPeer, Seconds(t1, t2));
                bestCopy = std::min(bestCopy, Seconds(t2, t3));
            }
            if (side.empty() && (liveRows != 1 || copyRows != 1 || (peerRuns && peerRows != 1))) {
                std::fprintf(stderr, "statement size %ld: rows differ: live %lld, copy %lld, peer %lld\n", n,
                             static_cast<long long>(liveRows), static_cast<long long>(copyRows),
                             static_cast<long long>(peerRows));
                return false;
            }
            char peerText[32] = "-";
            if (peerRuns) std::snprintf(peerText, sizeof peerText, "%.2f", bestPeer * 1e3);
            const double ours = side == "copy" ? bestCopy : side == "live" ? bestLive : std::min(bestLive, bestCopy);
            std::printf("%-22s %9zu %10.2f %10.2f %10s %8.3f %9lld\n",
                        ((inList ? "IN list of " : "OR chain of ") + std::to_string(n)).c_str(), sql.size(),
                        bestLive * 1e3, bestCopy * 1e3, peerText, ours * 1e6 / static_cast<double>(n),
                        static_cast<long long>(std::max(liveRows, copyRows)));
        }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int32_t rows = 10000, page = 512, repeat = 5;
    size_t blob = 256;
    std::string dir = std::filesystem::temp_directory_path().string(), only, side;
    bool keep = false;
    std::vector<long> terms = {1000, 10000, 100000};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keep") {
            keep = true;
            continue;
        }
        if (a == "--pairwise-text-sort") {
            TABSBTreeRecordIndex::SetBuildOnByteKeys(false);
            continue;
        }
        const char* v = i + 1 < argc ? argv[++i] : nullptr;
        if (v && a == "--rows") rows = std::atoi(v);
        else if (v && a == "--page") page = std::atoi(v);
        else if (v && a == "--blob") blob = static_cast<size_t>(std::atol(v));
        else if (v && a == "--repeat") repeat = std::atoi(v);
        else if (v && a == "--dir") dir = v;
        else if (v && a == "--only") only = v;
        else if (v && a == "--terms") {
            terms.clear();
            for (char* t = const_cast<char*>(v); *t;) {
                const long n = std::strtol(t, &t, 10);
                if (n > 0) terms.push_back(n);
                if (*t) ++t;
            }
        }
        else if (v && a == "--side" && (std::strcmp(v, "live") == 0 || std::strcmp(v, "copy") == 0 ||
                                         std::strcmp(v, "peer") == 0))
            side = v;
        else {
            std::fprintf(stderr, "usage: sql_select [--rows N] [--page 512|4096] [--blob BYTES] [--repeat N] [--dir DIR] "
                                 "[--only TEXT] [--keep] [--side live|copy|peer] [--pairwise-text-sort] "
                                 "[--terms N,N,...]\n");
            return 2;
        }
    }
    ABSEngineStartup();
    // Kept files carry the settings in their names; the mark file is written once both are complete.
    const std::string stem = dir + "/sql_select-" + std::to_string(rows) + "-" + std::to_string(page) + "-" +
                             std::to_string(blob);
    const std::string ours = stem + ".qbk", peerFile = stem + ".sqlite", mark = stem + ".built";
    const bool reuse = keep && std::filesystem::exists(mark) && std::filesystem::exists(ours) &&
                       std::filesystem::exists(peerFile);
    if (!reuse) {
        std::filesystem::remove(mark);
        std::filesystem::remove(ours);
        std::filesystem::remove(peerFile);
    }
    if (!reuse) {
        BuildFiles(ours, peerFile, rows, page, blob);
        if (keep) std::ofstream(mark) << "built\n";
    }
    sqlite3* peer = nullptr;
    sqlite3_open(peerFile.c_str(), &peer);
    TABSDatabase db;
    db.SetDatabaseName(u"BENCH");
    db.SetDatabaseFileName(Utf8ToUtf16(ours));
    db.Open();

    const std::string mid = std::to_string(rows / 2), quarter = std::to_string(rows / 4),
                      quarterEnd = std::to_string(rows / 4 + 1000);
    const std::vector<Case> cases = {
        {"tree query", "select ID, ParentID, ItemType, Mark, Name from Recipes order by Level,SortCode"},
        {"ORDER BY indexed ID", "select ID, Name from Recipes order by ID"},
        {"ORDER BY unindexed Name", "select ID, Name from Recipes order by Name"},
        {"DISTINCT indexed ID", "select distinct ID from Recipes"},
        {"DISTINCT unindexed Mark", "select distinct Mark from Recipes"},
        {"WHERE ID = (idxID)", "select ID, Name from Recipes where ID = " + mid},
        {"WHERE ID range (idxID)", "select ID, Name from Recipes where ID >= " + quarter + " and ID < " + quarterEnd},
        {"WHERE SortCode = (no index)", "select ID, Name from Recipes where SortCode = 3"},
        {"WHERE SortCode range (no index)", "select ID, Name from Recipes where SortCode >= 10 and SortCode < 12"},
        {"LIKE prefix on Name", "select ID, Name from Recipes where Name like 'recipe 12%'"},
        {"GROUP BY 1,000 groups: COUNT, SUM, AVG", "select K, count(*), sum(V), avg(V) from Groups group by K"},
        {"COUNT(*), SUM, AVG of all rows", "select count(*), sum(V), avg(V) from Groups"},
    };
    std::printf("sql_select: %d rows, page %d, blobs up to %zu bytes, best of %d (ms)\n", rows, page, blob, repeat);
    std::printf("%-34s %10s %10s %10s %8s %9s\n", "case", "ours live", "ours copy", "peer", "ratio", "rows");
    uint64_t sink = 0;
    for (const Case& c : cases) {
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
        double bestLive = 1e99, bestCopy = 1e99, bestPeer = 1e99;
        int64_t liveRows = 0, copyRows = 0, peerRows = 0;
        for (int r = 0; r < repeat; ++r) {
            auto t0 = Clock::now();
            if (side.empty() || side == "live") liveRows = RunOurs(c.sql, true, sink);
            auto t1 = Clock::now();
            if (side.empty() || side == "peer") peerRows = RunPeer(peer, c.sql, sink);
            auto t2 = Clock::now();
            if (side.empty() || side == "copy") copyRows = RunOurs(c.sql, false, sink);
            auto t3 = Clock::now();
            bestLive = std::min(bestLive, Seconds(t0, t1));
            bestPeer = std::min(bestPeer, Seconds(t1, t2));
            bestCopy = std::min(bestCopy, Seconds(t2, t3));
        }
        if (!side.empty()) {
            std::printf("%-34s %s %10.2f %9lld\n", c.name, side.c_str(),
                        (side == "live" ? bestLive : side == "copy" ? bestCopy : bestPeer) * 1e3,
                        static_cast<long long>(std::max({liveRows, copyRows, peerRows})));
            continue;
        }
        if (liveRows != peerRows || copyRows != peerRows) {
            std::fprintf(stderr, "%s: rows differ: live %lld, copy %lld, peer %lld\n", c.name,
                         static_cast<long long>(liveRows), static_cast<long long>(copyRows),
                         static_cast<long long>(peerRows));
            return 1;
        }
        std::printf("%-34s %10.2f %10.2f %10.2f %8.2f %9lld\n", c.name, bestLive * 1e3, bestCopy * 1e3, bestPeer * 1e3,
                    std::min(bestLive, bestCopy) / bestPeer, static_cast<long long>(peerRows));
    }
    if (!StatementSizes(peer, terms, mid, repeat, only, side, sink)) return 1;
    std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sink));
    db.Close();
    sqlite3_close(peer);
    if (!keep) {
        std::filesystem::remove(ours);
        std::filesystem::remove(peerFile);
    }
    ABSEngineShutdown();
    return 0;
}
