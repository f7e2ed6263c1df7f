// Record search and navigation of an in-memory table beside SQLite's in-memory database, both through
// SQL.
//
// 100,000 recipe-like rows (ID, ParentID, ItemType, Level, SortCode, Name) in a table with the indexes
// idxID (unique, ID) and idxLevelSort (Level, SortCode). The work, the same SQL text on both sides
// (ours' TOP 1, n where the peer writes LIMIT 1 OFFSET n - 1), every column of every row read:
//   load      the rows inserted by one INSERT with parameters per row, in one transaction
//   walk      every row in idxLevelSort order, forward and backward (ORDER BY Level, SortCode [DESC])
//   findkey   10,000 random IDs through idxID (WHERE ID = :id); ours twice, printed apart: its result
//             copied (the query component's default) and live (RequestLive: the table's own rows)
//   range     1,000 ranges of about 100 rows on (Level, SortCode) (WHERE Level = :l AND SortCode
//             BETWEEN :a AND :b ORDER BY Level, SortCode)
//   count     the rows of each ItemType (SELECT COUNT(*) WHERE ItemType = :t; ItemType has no index)
//   recno     1,000 positions in (Level, SortCode) order: the row at the position and the count of the
//             rows up to its key, as a grid's record number is set and read back
// Ours: the query component (TABSQuery) on a table of the in-memory database (MEMORY, whose index
// pages are 4,096 bytes), each text prepared once with its parameters and opened per operation. The
// peer: SQLite 3 ":memory:" with page size 4,096, a rowid table with the same two indexes, each text
// prepared once, parameters bound per operation. Processor time (nothing waits for a device); the
// engines take turns phase by phase (the load too: the table is made anew for each), the first
// changing from run to run; every phase runs --repeat times (5); printed are the median, least and
// greatest time of each. Each phase sums a hash of every row it read (all columns; the
// walks also hash the keys in their order, so rows of equal keys may come in either order); the sums
// of both engines must agree. Printed: ours,
// the peer's and our time / the peer's (below 1: ours is faster).
//
// Usage: record_index_bench [--rows N[,N...]] [--repeat N] [--quick] [--only PHASE,...]
// (PHASE: walk, findkey, range, count, recno; the others are not run; findkey runs both of our modes). --quick: 20,000 rows, 2 runs.
// With several sizes (--rows 20000,100000) every size is run in turn in the one process, each as a
// single size would be, and a last table gives the time per query of findkey and range at each size and
// the largest size's over the smallest's, for both engines: how the work per query grows with the table,
// measured alike for both sizes (the same process, warmed the same way).
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSQuery.h"
#include "testing/ProcessClock.h"
#include "testing/Spread.h"
#include "testing/SqlitePeer.h"

using namespace brimlow;
using namespace brimlow::testing;

namespace {

double Seconds(const std::function<void()>& f) { return ProcessCpuSecondsOf(f); }

// The phases to run (--only, comma-separated; empty: all). "walk" runs both walks.
std::string gOnly;
bool Runs(const std::string& phase) {
    return gOnly.empty() || ("," + gOnly + ",").find("," + phase + ",") != std::string::npos;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "record_index_bench: %s\n", what.c_str());
    std::exit(1);
}

struct Row {
    int32_t ID, ParentID, ItemType, Level, SortCode;
    std::string Name;
};

constexpr int32_t kLevels = 5;
constexpr int32_t kSortCodes = 1000000;

std::vector<Row> MakeRows(int32_t n) {
    std::mt19937 rng(20261214u);
    const char* words[] = {"soup", "borscht", "pie", "salad", "cake", "dumplings", "sauce", "bread", "stew", "jam"};
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        Row r;
        r.ID = i + 1;
        r.ParentID = i == 0 ? 0 : static_cast<int32_t>(rng() % static_cast<uint32_t>(i)) + 1;
        r.ItemType = static_cast<int32_t>(rng() % 4);
        r.Level = static_cast<int32_t>(rng() % kLevels);
        r.SortCode = static_cast<int32_t>(rng() % kSortCodes);
        r.Name = std::string(words[rng() % 10]) + " " + words[rng() % 10] + " " + std::to_string(rng() % 1000);
        rows.push_back(std::move(r));
    }
    return rows;
}

// The work of the phases, drawn once so both engines do the same.
struct Work {
    std::vector<int32_t> FindIDs;
    struct Range {
        int32_t Level, From, To;
    };
    std::vector<Range> Ranges;
    std::vector<int64_t> RecNos;
};

Work MakeWork(int32_t rows) {
    std::mt19937 rng(7u);
    Work w;
    for (int i = 0; i < 10000; ++i) w.FindIDs.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(rows)) + 1);
    // About 100 rows: rows per level / sort codes x width = 100.
    const int32_t width = static_cast<int32_t>(int64_t(100) * kSortCodes * kLevels / rows);
    for (int i = 0; i < 1000; ++i) {
        const int32_t from = static_cast<int32_t>(rng() % static_cast<uint32_t>(kSortCodes - width));
        w.Ranges.push_back({static_cast<int32_t>(rng() % kLevels), from, from + width - 1});
    }
    for (int i = 0; i < 1000; ++i) w.RecNos.push_back(static_cast<int64_t>(rng() % static_cast<uint32_t>(rows)) + 1);
    return w;
}

// The SQL of the phases (Level is a reserved word of ours in expressions: there it is named with its
// table).
const char* const kCreate = "create table Recipes (ID integer, ParentID integer, ItemType integer, Level integer, "
                            "SortCode integer, Name varchar(40))";
const char* const kIndexes[] = {"create unique index idxID on Recipes (ID)",
                                "create index idxLevelSort on Recipes (Level, SortCode)"};
const char* const kInsert = "insert into Recipes (ID, ParentID, ItemType, Level, SortCode, Name) values "
                            "(:id, :parent, :type, :level, :sort, :name)";
const char* const kWalkForward = "select * from Recipes order by Level, SortCode";
const char* const kWalkBackward = "select * from Recipes order by Level desc, SortCode desc";
const char* const kFind = "select * from Recipes where ID = :id";
const char* const kRange =
    "select * from Recipes where Recipes.Level = :level and SortCode between :low and :high order by Level, SortCode";
const char* const kCount = "select count(*) from Recipes where ItemType = :type";
const char* const kAtOurs = "select top 1, :n Recipes.Level, SortCode from Recipes order by Level, SortCode";
const char* const kAtPeer = "select Recipes.Level, SortCode from Recipes order by Level, SortCode limit 1 offset :n - 1";
const char* const kUpTo = "select count(*) from Recipes where Recipes.Level < :level or (Recipes.Level = :level and "
                          "SortCode <= :sort)";

struct Times {
    std::map<std::string, std::vector<double>> Runs; // seconds
    void Keep(const std::string& phase, double s) { Runs[phase].push_back(s); }
};

// One value more in a row's hash.
uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }
constexpr uint64_t kHashStart = 14695981039346656037ull;

// Totals each phase computes, compared between the engines so that both did the same work.
using Checks = std::map<std::string, uint64_t>;

// A phase's work on one engine: it runs, timed, and leaves its total.
using Phase = std::function<uint64_t()>;

// --- ours ---

class Ours {
public:
    Ours() = default;
    ~Ours() {
        try {
            FQueries.clear();
            Drop();
        } catch (...) { // the process ends next
        }
    }

    // The table made anew and the rows inserted by one INSERT with parameters per row, in one
    // transaction; the seconds of the inserts.
    double Load(const std::vector<Row>& rows) {
        FQueries.clear();
        if (FLoaded) Drop();
        for (const char* sql : {kCreate, kIndexes[0], kIndexes[1]}) Query(sql).ExecSQL();
        FLoaded = true;
        TABSQuery& insert = Query(kInsert);
        // The parameters are found once, as the peer binds its by position.
        TParam* numbers[5];
        const char16_t* names[] = {u"id", u"parent", u"type", u"level", u"sort"};
        for (int i = 0; i < 5; ++i) {
            numbers[i] = insert.ParamByName(names[i]);
            numbers[i]->DataType = TFieldType::ftInteger;
        }
        TParam* name = insert.ParamByName(u"name");
        name->DataType = TFieldType::ftString;
        return Seconds([&] {
            Query("start transaction").ExecSQL();
            for (const Row& r : rows) {
                const int32_t values[] = {r.ID, r.ParentID, r.ItemType, r.Level, r.SortCode};
                for (int i = 0; i < 5; ++i) numbers[i]->Value = Variant(values[i]);
                name->Value = Variant(Utf8ToUtf16(r.Name));
                insert.ExecSQL();
            }
            Query("commit").ExecSQL();
        });
    }

    std::map<std::string, Phase> Phases(const Work& w) {
        std::map<std::string, Phase> p;
        p["walk forward"] = [this] { return Walk(Query(kWalkForward)); };
        p["walk backward"] = [this] { return Walk(Query(kWalkBackward)); };
        for (const bool live : {false, true})
            p[live ? "findkey live" : "findkey"] = [this, &w, live] {
                TABSQuery& q = Query(kFind, live);
                uint64_t sum = 0;
                for (const int32_t id : w.FindIDs) {
                    Set(q, u"id", id);
                    sum += ReadAll(q);
                }
                return sum;
            };
        p["range"] = [this, &w] {
            TABSQuery& q = Query(kRange);
            uint64_t sum = 0;
            for (const Work::Range& r : w.Ranges) {
                Set(q, u"level", r.Level);
                Set(q, u"low", r.From);
                Set(q, u"high", r.To);
                sum += ReadAll(q);
            }
            return sum;
        };
        p["count"] = [this] {
            TABSQuery& q = Query(kCount);
            uint64_t sum = 0;
            for (int32_t type = 0; type < 4; ++type) {
                Set(q, u"type", type);
                sum += ReadAll(q) * static_cast<uint64_t>(type + 1);
            }
            return sum;
        };
        p["recno"] = [this, &w] {
            TABSQuery& at = Query(kAtOurs);
            TABSQuery& upTo = Query(kUpTo);
            uint64_t sum = 0;
            for (const int64_t recNo : w.RecNos) {
                Set(at, u"n", static_cast<int32_t>(recNo));
                at.Open();
                if (at.Eof()) Fail("ours: no row at " + std::to_string(recNo));
                const int32_t level = static_cast<int32_t>(at.Fields()[0]->AsLargeInt());
                const int32_t sort = static_cast<int32_t>(at.Fields()[1]->AsLargeInt());
                at.Close();
                Set(upTo, u"level", level);
                Set(upTo, u"sort", sort);
                sum += static_cast<uint64_t>(level * int64_t{kSortCodes} + sort) + ReadAll(upTo);
            }
            return sum;
        };
        return p;
    }

private:
    // The query of a text (with a live result or a copied one), prepared once and kept.
    TABSQuery& Query(const char* sql, bool live = false) {
        std::unique_ptr<TABSQuery>& q = FQueries[std::string(sql) + (live ? " (live)" : "")];
        if (!q) {
            q = std::make_unique<TABSQuery>();
            q->SetDatabaseName(u"MEMORY");
            q->SetRequestLive(live);
            q->SetSQLText(Utf8ToUtf16(sql));
            q->Prepare(); // once, as the peer prepares each text once
        }
        return *q;
    }
    static void Set(TABSQuery& q, StringView name, int32_t v) {
        TParam* p = q.ParamByName(name);
        p->DataType = TFieldType::ftInteger;
        p->Value = Variant(v);
    }
    // The current row's hash (texts as UTF-16 strings).
    static uint64_t RowHash(TABSQuery& q) {
        uint64_t h = kHashStart;
        for (int32_t i = 0; i < q.FieldCount(); ++i) {
            const TField* f = q.Fields()[i];
            if (f->DataType() == TFieldType::ftString) {
                for (const char16_t c : f->AsString()) h = Mix(h, c);
            } else {
                h = Mix(h, static_cast<uint64_t>(f->AsLargeInt()));
            }
        }
        return h;
    }
    // Opens the query, reads every column of every row and closes it; the sum of the rows' hashes.
    static uint64_t ReadAll(TABSQuery& q) {
        q.Open();
        uint64_t sum = 0;
        for (q.First(); !q.Eof(); q.Next()) sum += RowHash(q);
        q.Close();
        return sum;
    }
    // Every row in the query's order: the sum of the rows' hashes and a hash of the keys in their order
    // (rows of equal keys may come in either order).
    static uint64_t Walk(TABSQuery& q) {
        q.Open();
        uint64_t sum = 0, keys = kHashStart;
        for (q.First(); !q.Eof(); q.Next()) {
            sum += RowHash(q);
            keys = Mix(Mix(keys, static_cast<uint64_t>(q.Fields()[3]->AsLargeInt())),
                       static_cast<uint64_t>(q.Fields()[4]->AsLargeInt()));
        }
        q.Close();
        return sum + keys;
    }

    void Drop() {
        TABSQuery drop;
        drop.SetDatabaseName(u"MEMORY");
        drop.SetSQLText(u"drop table Recipes");
        drop.ExecSQL();
        FLoaded = false;
    }

    std::map<std::string, std::unique_ptr<TABSQuery>> FQueries;
    bool FLoaded = false;
};

// --- the peer ---

class Peer {
public:
    Peer() {
        FDb = PeerOpen(":memory:");
        PeerExec(FDb, "PRAGMA page_size=4096");
        PeerMatchCache(FDb, 4096);
    }
    // As Ours::Load.
    double Load(const std::vector<Row>& rows) {
        for (auto& [sql, st] : FStatements) sqlite3_finalize(st);
        FStatements.clear();
        PeerExec(FDb, "DROP TABLE IF EXISTS Recipes");
        for (const char* sql : {kCreate, kIndexes[0], kIndexes[1]}) PeerExec(FDb, sql);
        sqlite3_stmt* insert = Statement(kInsert);
        return Seconds([&] {
            PeerExec(FDb, "BEGIN");
            for (const Row& r : rows) {
                const int32_t values[] = {r.ID, r.ParentID, r.ItemType, r.Level, r.SortCode};
                for (int i = 0; i < 5; ++i) sqlite3_bind_int(insert, i + 1, values[i]);
                sqlite3_bind_text(insert, 6, r.Name.c_str(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
                if (sqlite3_step(insert) != SQLITE_DONE) Fail("peer insert");
                sqlite3_reset(insert);
            }
            PeerExec(FDb, "COMMIT");
        });
    }
    ~Peer() {
        for (auto& [sql, st] : FStatements) sqlite3_finalize(st);
        sqlite3_close(FDb);
    }

    std::map<std::string, Phase> Phases(const Work& w) {
        std::map<std::string, Phase> p;
        p["walk forward"] = [this] { return Walk(Statement(kWalkForward)); };
        p["walk backward"] = [this] { return Walk(Statement(kWalkBackward)); };
        // The same work for both of our modes.
        for (const char* phase : {"findkey", "findkey live"})
            p[phase] = [this, &w] {
                sqlite3_stmt* s = Statement(kFind);
                uint64_t sum = 0;
                for (const int32_t id : w.FindIDs) {
                    sqlite3_bind_int(s, 1, id);
                    sum += ReadAll(s);
                }
                return sum;
            };
        p["range"] = [this, &w] {
            sqlite3_stmt* s = Statement(kRange);
            uint64_t sum = 0;
            for (const Work::Range& r : w.Ranges) {
                sqlite3_bind_int(s, 1, r.Level);
                sqlite3_bind_int(s, 2, r.From);
                sqlite3_bind_int(s, 3, r.To);
                sum += ReadAll(s);
            }
            return sum;
        };
        p["count"] = [this] {
            sqlite3_stmt* s = Statement(kCount);
            uint64_t sum = 0;
            for (int32_t type = 0; type < 4; ++type) {
                sqlite3_bind_int(s, 1, type);
                sum += ReadAll(s) * static_cast<uint64_t>(type + 1);
            }
            return sum;
        };
        p["recno"] = [this, &w] {
            sqlite3_stmt* at = Statement(kAtPeer);
            sqlite3_stmt* upTo = Statement(kUpTo);
            uint64_t sum = 0;
            for (const int64_t recNo : w.RecNos) {
                sqlite3_bind_int64(at, 1, recNo);
                if (sqlite3_step(at) != SQLITE_ROW) Fail("peer: no row at " + std::to_string(recNo));
                const int32_t level = sqlite3_column_int(at, 0), sort = sqlite3_column_int(at, 1);
                sqlite3_reset(at);
                sqlite3_bind_int(upTo, 1, level);
                sqlite3_bind_int(upTo, 2, sort);
                sum += static_cast<uint64_t>(level * int64_t{kSortCodes} + sort) + ReadAll(upTo);
            }
            return sum;
        };
        return p;
    }

private:
    sqlite3_stmt* Statement(const char* sql) {
        sqlite3_stmt*& st = FStatements[sql];
        if (st == nullptr) st = PeerPrepare(FDb, sql);
        return st;
    }
    // As Ours: the row's hash, its texts as UTF-16 strings.
    static uint64_t RowHash(sqlite3_stmt* s) {
        uint64_t h = kHashStart;
        for (int i = 0, n = sqlite3_column_count(s); i < n; ++i) {
            if (sqlite3_column_type(s, i) == SQLITE_TEXT) {
                const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(s, i));
                for (const char16_t c : String(text, static_cast<size_t>(sqlite3_column_bytes16(s, i)) / 2)) h = Mix(h, c);
            } else {
                h = Mix(h, static_cast<uint64_t>(sqlite3_column_int64(s, i)));
            }
        }
        return h;
    }
    static uint64_t ReadAll(sqlite3_stmt* s) {
        uint64_t sum = 0;
        while (sqlite3_step(s) == SQLITE_ROW) sum += RowHash(s);
        sqlite3_reset(s);
        return sum;
    }
    static uint64_t Walk(sqlite3_stmt* s) {
        uint64_t sum = 0, keys = kHashStart;
        while (sqlite3_step(s) == SQLITE_ROW) {
            sum += RowHash(s);
            keys = Mix(Mix(keys, static_cast<uint64_t>(sqlite3_column_int64(s, 3))),
                       static_cast<uint64_t>(sqlite3_column_int64(s, 4)));
        }
        sqlite3_reset(s);
        return sum + keys;
    }

    sqlite3* FDb = nullptr;
    std::map<std::string, sqlite3_stmt*> FStatements;
};

} // namespace

namespace {

// Our and the peer's median seconds of each phase at one table size.
struct SizeMedians {
    int32_t Rows = 0;
    std::map<std::string, double> Ours, Peer;
};

SizeMedians RunSize(int32_t rows, int32_t repeat) {
    const std::vector<Row> data = MakeRows(rows);
    const Work work = MakeWork(rows);
    const char* phases[] = {"walk forward", "walk backward", "findkey", "findkey live", "range", "count", "recno"};
    std::printf("record_index: %d rows, %d runs, processor time: median (least-greatest); ratio = our median / the "
                "peer's (below 1: ours is faster)\n",
                rows, repeat);
    std::printf("ours: TABSQuery on a MEMORY table, texts prepared once with parameters; peer: SQLite %s \":memory:\", "
                "page size 4096, prepared statements, %s\n",
                sqlite3_libversion(), PeerCacheText(4096).c_str());
    std::printf("%-14s %24s %24s %7s\n", "phase", "ours ms", "peer ms", "ratio");
    SizeMedians medians;
    medians.Rows = rows;
    Ours ours;
    Peer peer;
    Times ourTimes, peerTimes;
    // The loads take turns as the phases do; the phases run on the last load.
    for (int r = 0; r < repeat; ++r)
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == (r % 2 == 0)) ourTimes.Keep("load", ours.Load(data));
            else peerTimes.Keep("load", peer.Load(data));
        }
    std::map<std::string, Phase> ourPhases = ours.Phases(work), peerPhases = peer.Phases(work);
    Checks ourChecks, peerChecks;
    for (int r = 0; r < repeat; ++r)
        for (const char* phase : phases) {
            const std::string name = phase;
            if (!Runs(name.rfind("walk", 0) == 0 ? "walk" : name.rfind("findkey", 0) == 0 ? "findkey" : name)) continue;
            for (int k = 0; k < 2; ++k) {
                const bool oursNow = (k == 0) == (r % 2 == 0);
                uint64_t total = 0;
                const double t = Seconds([&] { total = (oursNow ? ourPhases : peerPhases)[phase](); });
                (oursNow ? ourTimes : peerTimes).Keep(phase, t);
                (oursNow ? ourChecks : peerChecks)[phase] = total;
            }
        }
    for (const char* phase : phases)
        if (ourChecks[phase] != peerChecks[phase])
            Fail(std::string("the engines disagree on ") + phase + ": " + std::to_string(ourChecks[phase]) +
                 " against " + std::to_string(peerChecks[phase]));
    const auto figure = [](const Spread& s) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f (%.1f-%.1f)", s.Median * 1e3, s.Min * 1e3, s.Max * 1e3);
        return std::string(text);
    };
    std::vector<const char*> printed = {"load"};
    printed.insert(printed.end(), std::begin(phases), std::end(phases));
    for (const char* phase : printed)
        if (ourTimes.Runs.count(phase) != 0) {
            const Spread o = SpreadOf(ourTimes.Runs[phase]), p = SpreadOf(peerTimes.Runs[phase]);
            std::printf("%-14s %24s %24s %7.2f\n", phase, figure(o).c_str(), figure(p).c_str(), o.Median / p.Median);
            medians.Ours[phase] = o.Median;
            medians.Peer[phase] = p.Median;
        }
    return medians;
}

// The time per query of the phases that run a query per key or range, at each size, and the growth
// from the smallest size to the largest.
void PrintPerQuery(const std::vector<SizeMedians>& sizes) {
    const std::pair<const char*, double> perQuery[] = {{"findkey", 10000}, {"findkey live", 10000}, {"range", 1000}};
    std::printf("\ntime per query (us, medians above) by table size; growth = at %d rows / at %d rows\n",
                sizes.back().Rows, sizes.front().Rows);
    std::printf("%-14s", "phase");
    for (const SizeMedians& s : sizes)
        std::printf(" %15s %15s", (std::to_string(s.Rows) + " ours").c_str(), (std::to_string(s.Rows) + " peer").c_str());
    std::printf(" %12s %12s\n", "ours growth", "peer growth");
    for (const auto& [phase, queries] : perQuery) {
        if (sizes.front().Ours.count(phase) == 0) continue;
        std::printf("%-14s", phase);
        for (const SizeMedians& s : sizes)
            std::printf(" %15.2f %15.2f", s.Ours.at(phase) / queries * 1e6, s.Peer.at(phase) / queries * 1e6);
        std::printf(" %12.2f %12.2f\n", sizes.back().Ours.at(phase) / sizes.front().Ours.at(phase),
                    sizes.back().Peer.at(phase) / sizes.front().Peer.at(phase));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int32_t> sizes = {100000};
    int32_t repeat = 5;
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--quick") {
            sizes = {20000}, repeat = 2;
            --i;
            continue;
        }
        if (i + 1 >= argc) Fail("option " + a + " needs a value");
        if (a == "--rows") {
            sizes.clear();
            const std::string list = argv[i + 1];
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                sizes.push_back(std::atoi(list.substr(at, comma - at).c_str()));
                at = comma + 1;
            }
        } else if (a == "--repeat") repeat = std::atoi(argv[i + 1]);
        else if (a == "--only") gOnly = argv[i + 1];
        else Fail("unknown option " + a);
    }
    for (const int32_t rows : sizes)
        if (rows < 1000) Fail("--rows must be at least 1000");
    if (repeat < 1) Fail("--repeat must be at least 1");
    ABSEngineStartup();
    std::vector<SizeMedians> medians;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0) std::printf("\n");
        medians.push_back(RunSize(sizes[i], repeat));
    }
    if (medians.size() > 1) PrintPerQuery(medians);
    ABSEngineShutdown();
    return 0;
}
