// SELECTs over a book's Recipes table, beside SQLite.
//
// The book: --rows items (10,000) in Recipes as the book defines it (eleven columns, idxID), a tree
// of folders and recipes (testing/BookFile.h), each recipe with a description of --blob / 10 to
// --blob bytes (256) and a short comment, at --page bytes per page (512).
// Ours runs each SQL text through the query component (TABSQuery), in two modes printed apart: live
// (a live result request: the table's own rows where the statement allows; the tree query is the one
// the book window runs this way) and copy (a read-only copy of the result).
// The peer: SQLite 3 through prepared statements, with the schema its users would write (ID INTEGER
// PRIMARY KEY for idxID, the small columns before the four BLOB columns), WAL, the same page size, and
// Name declared COLLATE ENGINE: a collation sequence calling the engine's own text comparison (the same
// collator, at the same cost per comparison), so both order names by the same rule.
// Caches: each side's page cache holds its whole file (the two files lay out the same rows apart: the
// peer keeps the BLOBs inline, so a cache of the same bytes would hold a far smaller share of its
// table); both sizes are printed in the header.
// Each case reads every column of every row (integers as integers, texts as UTF-16 strings: ours from
// its code page, the peer from UTF-8), timed in processor time of the thread from opening the query to
// its last row (the cases only read, and the files stay in the system's memory: wall time would mostly
// measure the neighbours on a shared machine). Both connections stay open between cases. Before the
// timed runs, one untimed run of each mode collects the rows as text and compares them with the peer's
// row by row (in the order of the ORDER BY key where there is one, rows of equal keys in either order;
// a key not in the select list is checked through the same query with the key columns added); a
// difference ends the program. Then --repeat runs (5), the three taking turns in an order that changes
// from run to run. Printed per case: the median time of ours live, ours copy and the peer's, each
// mode's median / the peer's (target at most 1.5), the rows, and on a second line the least and
// greatest time of each.
//
// A second table, Groups (K = row number mod 1,000, V = row number, --rows rows, K indexed in neither
// engine), serves GROUP BY with 1,000 groups and COUNT, SUM and AVG.
//
// --only TEXT runs the cases whose name contains TEXT; --keep leaves both files in DIR, and a later run
// with --keep over the same --rows, --page and --blob opens them instead of building them again (at a
// million rows building takes most of the run). --quick: 2 runs per case.
//
// Statement size: one row's query whose condition carries a list of --terms N terms (1,000, 10,000 and
// 100,000), "ID = <row> and (<list>)", the list being an OR chain of "ID = k" or an IN list of texts
// (the row's Name last, so one row comes back). Printed per size: the statement's bytes and the time
// from opening the query to its row (reading, planning and the one row's test) for both of our
// modes and the peer, and our best per term, which stays flat when the time grows linearly. The
// peer refuses an OR chain deeper than its expression limit (1,000), so it has no figure there.
//
// --side live|copy|peer runs only that side (for profiling one of them; nothing is compared or printed
// as a ratio; the side's rows are read once untimed first, as the check does for the full run). --pairwise-text-sort makes our index builds over text keys compare the keys pair by pair
// instead of sorting on collation keys (the same order; for measuring the difference).
//
// Usage: sql_select [--rows N] [--page 512|4096] [--blob BYTES] [--repeat N] [--quick] [--dir DIR]
//                   [--only TEXT] [--keep] [--side live|copy|peer] [--pairwise-text-sort] [--terms N,N,...]
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSBTreeRecordIndex.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSDiskDatabaseData.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "testing/BookFile.h"
#include "testing/Spread.h"
#include "testing/SqlitePeer.h"

using namespace brimlow;
using namespace brimlow::testing;

namespace {

// Processor time of this thread.
double Now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Case {
    const char* name;
    std::string sql;
    std::vector<int> keys = {}; // the result columns the ORDER BY sorts on (none: rows in any order)
    std::string peerSql = {};   // where the peer's dialect differs (TOP n is its LIMIT n)
    std::string checkSql = {};  // where the ORDER BY key is not selected: the same query selecting it too
    std::string peerCheckSql = {};
    const std::string& Peer() const { return peerSql.empty() ? sql : peerSql; }
};

// Milliseconds of a time in seconds, as text.
std::string Ms(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds * 1e3);
    return text;
}

enum Mode { kLive, kCopy, kPeer };
const char* const kModeNames[] = {"live", "copy", "peer"};

// Reads every row; returns the number of rows (the values go to sink).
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
    sqlite3_stmt* st = PeerPrepare(db, sql);
    int64_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_FLOAT: sink += static_cast<uint64_t>(static_cast<int64_t>(sqlite3_column_double(st, i))); break;
            case SQLITE_TEXT: {
                const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(st, i));
                sink += String(text, static_cast<size_t>(sqlite3_column_bytes16(st, i)) / 2).size();
                break;
            }
            case SQLITE_BLOB: sink += static_cast<uint64_t>(sqlite3_column_bytes(st, i)); break;
            default: sink += static_cast<uint64_t>(sqlite3_column_int64(st, i));
            }
        }
    }
    sqlite3_finalize(st);
    return rows;
}

// Untimed: each mode of ours gives the peer's rows, else the program ends; answers the number of rows,
// or nothing (with the reason printed) when ours does not run the statement.
std::optional<int64_t> CheckCase(const Case& c, sqlite3* peer, const std::string& side) {
    const bool split = !c.checkSql.empty();
    const std::vector<int> none;
    const auto peerRows = [&](const std::string& sql, const std::vector<int>& keys) {
        sqlite3_stmt* st = PeerPrepare(peer, sql);
        ResultRows rows = PeerResultRows(st, keys);
        sqlite3_finalize(st);
        return rows;
    };
    const auto ourRows = [&](const std::string& sql, bool live, const std::vector<int>& keys) {
        TABSQuery q;
        q.SetDatabaseName(u"BENCH");
        q.SetRequestLive(live);
        q.SetSQLText(Utf8ToUtf16(sql));
        q.Open();
        ResultRows rows = OurResultRows(q, keys);
        q.Close();
        return rows;
    };
    const ResultRows theirs = peerRows(c.Peer(), split ? none : c.keys);
    const ResultRows theirsOrdered =
        split ? peerRows(c.peerCheckSql.empty() ? c.checkSql : c.peerCheckSql, c.keys) : ResultRows();
    for (const bool live : {true, false}) {
        if (!side.empty() && side != (live ? "live" : "copy")) continue;
        std::string diff;
        try {
            diff = CompareResultRows(ourRows(c.sql, live, split ? none : c.keys), theirs);
            if (diff.empty() && split) diff = CompareResultRows(ourRows(c.checkSql, live, c.keys), theirsOrdered);
        } catch (const std::exception& e) {
            std::printf("%-38s not run: ours (%s) fails: %s\n", c.name, live ? "live" : "copy", e.what());
            return std::nullopt;
        }
        if (!diff.empty()) {
            std::fprintf(stderr, "%s: ours (%s) and the peer differ: %s\n", c.name, live ? "live" : "copy", diff.c_str());
            std::exit(1);
        }
    }
    return static_cast<int64_t>(theirs.Rows.size());
}

const char* const kPeerRecipes =
    "CREATE TABLE Recipes (ID INTEGER PRIMARY KEY, ParentID INTEGER, ItemType INTEGER, Mark INTEGER, "
    "Name TEXT COLLATE ENGINE, Level INTEGER, SortCode INTEGER, Descr BLOB, Struct BLOB, Cook BLOB, Comment BLOB)";

// Builds both files: Recipes with the book's tree, and Groups.
void BuildFiles(const std::string& ours, const std::string& peerFile, int32_t rows, int32_t page, size_t blob) {
    const std::vector<BookRecipe> items = MakeBookTree(rows, 20261214u, blob);
    {
        BookFile::Create(Utf8ToUtf16(ours), page);
        BookFile book(Utf8ToUtf16(ours));
        for (const BookRecipe& r : items) book.Insert(r);
    }
    sqlite3* peer = PeerOpen(peerFile);
    PeerAddEngineCollation(peer);
    PeerExec(peer, "PRAGMA page_size = " + std::to_string(page));
    PeerExec(peer, "PRAGMA journal_mode = WAL");
    PeerExec(peer, kPeerRecipes);
    PeerExec(peer, "BEGIN");
    {
        sqlite3_stmt* st = PeerPrepare(peer, "INSERT INTO Recipes (ID, ParentID, ItemType, Mark, Name, Descr, Struct, Cook, "
                                             "Comment, Level, SortCode) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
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
            if (sqlite3_step(st) != SQLITE_DONE) PeerFailure("insert");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    PeerExec(peer, "CREATE TABLE Groups (K INTEGER, V INTEGER)");
    {
        sqlite3_stmt* st = PeerPrepare(peer, "INSERT INTO Groups VALUES (?, ?)");
        for (int32_t i = 0; i < rows; ++i) {
            sqlite3_bind_int(st, 1, i % 1000);
            sqlite3_bind_int(st, 2, i);
            if (sqlite3_step(st) != SQLITE_DONE) PeerFailure("insert");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    PeerExec(peer, "COMMIT");
    PeerExec(peer, "PRAGMA wal_checkpoint(TRUNCATE)");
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

std::vector<Case> Cases(int32_t rows) {
    const std::string mid = std::to_string(rows / 2), quarter = std::to_string(rows / 4),
                      quarterEnd = std::to_string(rows / 4 + 1000);
    // A condition of many terms that nearly every row meets: its cost is paid per returned row.
    std::string manyTerms = "select ID, Name from Recipes where Name <> 'no such name 1'";
    for (int k = 2; k <= 40; ++k) manyTerms += " and Name <> 'no such name " + std::to_string(k) + "'";
    return {
        {"tree query", "select ID, ParentID, ItemType, Mark, Name from Recipes order by Level,SortCode", {0, 1}, "",
         "select Recipes.Level, SortCode, ID, ParentID, ItemType, Mark, Name from Recipes order by Level,SortCode"},
        {"ORDER BY indexed ID", "select ID, Name from Recipes order by ID", {0}},
        {"ORDER BY unindexed Name", "select ID, Name from Recipes order by Name", {1}},
        {"TOP 10 ... ORDER BY unindexed Name", "select top 10 ID, Name from Recipes order by Name", {1},
         "select ID, Name from Recipes order by Name limit 10"},
        {"DISTINCT indexed ID", "select distinct ID from Recipes"},
        {"DISTINCT unindexed Mark", "select distinct Mark from Recipes"},
        // About one value in nine rows: the distinct view reads a record for each of many groups.
        {"DISTINCT ParentID, many values", "select distinct ParentID from Recipes"},
        // This dialect writes DISTINCT before the aggregate's parenthesis.
        {"COUNT(DISTINCT unindexed ParentID)", "select count distinct (ParentID) from Recipes", {},
         "select count(distinct ParentID) from Recipes"},
        {"COUNT(*) WHERE ItemType = (no index)", "select count(*) from Recipes where ItemType = 1"},
        {"WHERE ID = (idxID)", "select ID, Name from Recipes where ID = " + mid},
        {"WHERE ID range (idxID)", "select ID, Name from Recipes where ID >= " + quarter + " and ID < " + quarterEnd},
        {"WHERE SortCode = (no index)", "select ID, Name from Recipes where SortCode = 3"},
        {"WHERE SortCode range (no index)", "select ID, Name from Recipes where SortCode >= 10 and SortCode < 12"},
        {"LIKE prefix on Name", "select ID, Name from Recipes where Name like 'recipe 12%'"},
        {"WHERE of 40 terms, all rows (no index)", manyTerms},
        {"GROUP BY 1,000 groups: COUNT, SUM, AVG", "select K, count(*), sum(V), avg(V) from Groups group by K"},
        {"COUNT(*), SUM, AVG of all rows", "select count(*), sum(V), avg(V) from Groups"},
    };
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
            for (int r = 0; r < repeat; ++r)
                for (int k = 0; k < 3; ++k) {
                    // The three sides take turns; each run starts with another one.
                    const Mode mode = static_cast<Mode>((k + r) % 3);
                    if (!side.empty() && side != kModeNames[mode]) continue;
                    if (mode == kPeer && !peerRuns) continue;
                    const double t0 = Now();
                    if (mode == kPeer) peerRows = RunPeer(peer, sql, sink);
                    else if (mode == kLive) liveRows = RunOurs(sql, true, sink);
                    else copyRows = RunOurs(sql, false, sink);
                    const double t = Now() - t0;
                    double& best = mode == kPeer ? bestPeer : mode == kLive ? bestLive : bestCopy;
                    best = std::min(best, t);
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
        if (a == "--quick") {
            repeat = 2;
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
        else if (v && a == "--repeat") repeat = std::max(1, std::atoi(v));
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
            std::fprintf(stderr, "usage: sql_select [--rows N] [--page 512|4096] [--blob BYTES] [--repeat N] [--quick] "
                                 "[--dir DIR] [--only TEXT] [--keep] [--side live|copy|peer] [--pairwise-text-sort] "
                                 "[--terms N,N,...]\n");
            return 2;
        }
    }
    ABSEngineStartup();
    // Kept files carry the settings and the peer's schema version in their names; the mark file is
    // written once both are complete.
    const std::string stem = dir + "/sql_select-v2-" + std::to_string(rows) + "-" + std::to_string(page) + "-" +
                             std::to_string(blob);
    const std::string ours = stem + ".qbk", peerFile = stem + ".sqlite", mark = stem + ".built";
    const bool reuse = keep && std::filesystem::exists(mark) && std::filesystem::exists(ours) &&
                       std::filesystem::exists(peerFile);
    if (!reuse) {
        for (const std::string& f : {mark, ours, peerFile, peerFile + "-wal", peerFile + "-shm"}) std::filesystem::remove(f);
        BuildFiles(ours, peerFile, rows, page, blob);
        if (keep) std::ofstream(mark) << "built\n";
    }
    sqlite3* peer = PeerOpen(peerFile);
    PeerAddEngineCollation(peer);
    // Each cache holds its whole file, with room to spare.
    const int64_t peerFileBytes = static_cast<int64_t>(std::filesystem::file_size(peerFile));
    const int64_t ourFileBytes = static_cast<int64_t>(std::filesystem::file_size(ours));
    const int64_t peerCachePages = peerFileBytes / page + 64, ourCachePages = ourFileBytes / page + 64;
    PeerExec(peer, "PRAGMA cache_size = " + std::to_string(peerCachePages));
    TABSDatabase db;
    db.SetDatabaseName(u"BENCH");
    db.SetDatabaseFileName(Utf8ToUtf16(ours));
    db.Open();
    {
        const auto* session = dynamic_cast<TABSLocalSession*>(db.Handle());
        auto* data = session ? dynamic_cast<TABSDiskDatabaseData*>(session->DatabaseData()) : nullptr;
        if (!data || !data->DiskPageManager()) {
            std::fprintf(stderr, "sql_select: no page manager to size\n");
            return 1;
        }
        data->DiskPageManager()->SetCacheCapacity(static_cast<int32_t>(ourCachePages));
    }

    std::printf("sql_select: %d rows, page %d, blobs up to %zu bytes, %d runs, processor time of the thread (ms): "
                "median, and least-greatest below\n",
                rows, page, blob, repeat);
    std::printf("ours: TABSQuery, live and copy modes apart, file %lld KiB, cache %lld pages (%lld KiB); peer: SQLite "
                "%s, prepared statements, WAL, file %lld KiB, cache_size %lld pages (%lld KiB), small columns before "
                "the BLOBs, Name COLLATE ENGINE (the engine's collator)\n",
                static_cast<long long>(ourFileBytes / 1024), static_cast<long long>(ourCachePages),
                static_cast<long long>(ourCachePages * page / 1024), sqlite3_libversion(),
                static_cast<long long>(peerFileBytes / 1024), static_cast<long long>(peerCachePages),
                static_cast<long long>(peerCachePages * page / 1024));
    std::printf("%-38s %10s %10s %10s %10s %10s %9s\n", "case", "ours live", "ours copy", "peer", "live/peer",
                "copy/peer", "rows");
    uint64_t sink = 0;
    for (const Case& c : Cases(rows)) {
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
        const std::optional<int64_t> checked = side.empty() || side != "peer" ? CheckCase(c, peer, side) : -1;
        if (!checked) continue;
        // The check has read each compared side's rows once, so its cache holds them; the peer run
        // alone gets the same untimed first run.
        if (side == "peer") (void)RunPeer(peer, c.Peer(), sink);
        const int64_t expected = *checked;
        std::vector<double> times[3];
        int64_t got[3] = {expected, expected, expected};
        for (int r = 0; r < repeat; ++r)
            for (int k = 0; k < 3; ++k) {
                const Mode mode = static_cast<Mode>((k + r) % 3);
                if (!side.empty() && side != kModeNames[mode]) continue;
                const double t0 = Now();
                got[mode] = mode == kPeer ? RunPeer(peer, c.Peer(), sink) : RunOurs(c.sql, mode == kLive, sink);
                times[mode].push_back(Now() - t0);
            }
        const Spread spread[3] = {SpreadOf(times[kLive]), SpreadOf(times[kCopy]), SpreadOf(times[kPeer])};
        if (!side.empty()) {
            const Mode mode = side == "live" ? kLive : side == "copy" ? kCopy : kPeer;
            std::printf("%-38s %s %10.2f (%.2f-%.2f) %9lld\n", c.name, side.c_str(), spread[mode].Median * 1e3,
                        spread[mode].Min * 1e3, spread[mode].Max * 1e3, static_cast<long long>(got[mode]));
            continue;
        }
        if (got[kLive] != expected || got[kCopy] != expected || got[kPeer] != expected) {
            std::fprintf(stderr, "%s: rows differ between runs: live %lld, copy %lld, peer %lld, checked %lld\n", c.name,
                         static_cast<long long>(got[kLive]), static_cast<long long>(got[kCopy]),
                         static_cast<long long>(got[kPeer]), static_cast<long long>(expected));
            return 1;
        }
        std::printf("%-38s %10.2f %10.2f %10.2f %10.2f %10.2f %9lld\n", c.name, spread[kLive].Median * 1e3,
                    spread[kCopy].Median * 1e3, spread[kPeer].Median * 1e3, spread[kLive].Median / spread[kPeer].Median,
                    spread[kCopy].Median / spread[kPeer].Median, static_cast<long long>(expected));
        std::printf("%-38s %10s %10s %10s\n", "", (Ms(spread[kLive].Min) + "-" + Ms(spread[kLive].Max)).c_str(),
                    (Ms(spread[kCopy].Min) + "-" + Ms(spread[kCopy].Max)).c_str(),
                    (Ms(spread[kPeer].Min) + "-" + Ms(spread[kPeer].Max)).c_str());
        std::fflush(stdout);
    }
    if (!StatementSizes(peer, terms, std::to_string(rows / 2), repeat, only, side, sink)) return 1;
    std::printf("(rows compared with the peer's row by row; checksum %llu)\n", static_cast<unsigned long long>(sink));
    db.Close();
    sqlite3_close(peer);
    if (!keep)
        for (const std::string& f : {ours, peerFile, peerFile + "-wal", peerFile + "-shm"}) std::filesystem::remove(f);
    ABSEngineShutdown();
    return 0;
}
