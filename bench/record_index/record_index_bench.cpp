// Record search and navigation of an in-memory table beside SQLite's in-memory database.
//
// 100,000 recipe-like rows (ID, ParentID, ItemType, Level, SortCode, Name) in a table with the indexes
// idxID (unique, ID) and idxLevelSort (Level, SortCode), at index page sizes 512 and 4096. The work,
// the same on both sides, every record read whole:
//   walk      every row in idxLevelSort order, forward and backward (ORDER BY Level, SortCode [DESC])
//   findkey   10,000 random IDs through idxID (WHERE ID = ?)
//   range     1,000 ranges of about 100 rows on (Level, SortCode) (WHERE Level = ? AND SortCode
//             BETWEEN ? AND ? ORDER BY Level, SortCode)
//   count     the rows of each ItemType under a filter (SELECT COUNT(*) WHERE ItemType = ?)
//   recno     1,000 record numbers set and read back in idxLevelSort order (LIMIT 1 OFFSET ? and
//             COUNT(*) of the rows before); ours walk the leaf chain by design: printed, no target
// The peer is SQLite 3 with ":memory:" and the same page size, a rowid table with the same two
// indexes, prepared statements. Phases are timed by processor time (the machine may be shared), the
// engines take turns, every phase runs --repeat times (5) and the best time is kept; printed: ours,
// the peer's and peer time / our time (above 1: ours is faster).
//
// Usage: record_index_bench [--rows N] [--repeat N] [--page 512|4096] [--only PHASE,...]
// (PHASE: walk, findkey, range, count, recno; the others are not run)
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbengine/query/ABSBase.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSMemEngine.h"
#include "dbengine/storage/ABSRecordBitmap.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"
#include "testing/ProcessClock.h"

using namespace brimlow;

namespace {

double Seconds(const std::function<void()>& f) { return brimlow::testing::ProcessCpuSecondsOf(f); }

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

struct Times {
    std::map<std::string, double> Best; // seconds
    void Keep(const std::string& phase, double s) {
        auto it = Best.find(phase);
        if (it == Best.end() || s < it->second) Best[phase] = s;
    }
};

// Totals each phase computes, compared between the engines so that both did the same work.
struct Checks {
    std::map<std::string, int64_t> Sum;
};

// --- ours ---

// ItemType = value over a memory record buffer, as a filter expression.
class ItemTypeIs : public TABSBaseExpression {
public:
    ItemTypeIs(int32_t offset, int32_t value) : FOffset(offset), FValue(value) {}
    TABSVariant* GetValue(bool) override { return nullptr; }
    bool GetResult() override { return !ABSGetBit(2, FBuffer) && LoadLE<int32_t>(FBuffer + FOffset) == FValue; }
    void AssignCursorBuffer(uint8_t* buffer, bool) override { FBuffer = buffer; }
    bool IsEmpty() const override { return false; }

private:
    int32_t FOffset, FValue;
    uint8_t* FBuffer = nullptr;
};

class Ours {
public:
    Ours(const std::vector<Row>& rows, uint16_t pageSize) {
        FDb.ConnectSession(&FSession);
        TABSFieldDefs fields;
        for (const char16_t* name : {u"ID", u"ParentID", u"ItemType", u"Level", u"SortCode"}) {
            TABSFieldDef* d = fields.AddCreated();
            d->SetName(name);
            d->SetFieldDefDataType(TABSAdvancedFieldType::aftInteger, 0);
        }
        TABSFieldDef* name = fields.AddCreated();
        name->SetName(u"Name");
        name->SetFieldDefDataType(TABSAdvancedFieldType::aftString, 40);
        TABSIndexDefs indexes;
        auto* byID = static_cast<TABSIndexDef*>(indexes.AddCreated());
        byID->SetName(u"idxID");
        byID->AssignByNames({u"ID"}, {u"ASC"}, {u""});
        byID->Unique = true;
        auto* byLevel = static_cast<TABSIndexDef*>(indexes.AddCreated());
        byLevel->SetName(u"idxLevelSort");
        byLevel->AssignByNames({u"Level", u"SortCode"}, {u"ASC", u"ASC"}, {u"", u""});
        FTable = static_cast<TABSMemoryTableData*>(
            FDb.AddTableData(std::make_unique<TABSMemoryTableData>(&FDb, 4096, pageSize)));
        FCursor.TableName = u"Recipes";
        FCursor.Session = &FSession;
        FTable->CreateTable(&FCursor, fields, indexes, TABSConstraintDefs());
        FCursor.OpenTable(FTable);
        FIdxID = FTable->IndexManager()->IndexDefs().GetDefByName(u"idxID")->ObjectID;
        FIdxLevel = FTable->IndexManager()->IndexDefs().GetDefByName(u"idxLevelSort")->ObjectID;
        for (int32_t f = 0; f < 6; ++f) FOffset[f] = FCursor.FieldDefs.GetFieldDef(f)->MemoryOffset;
        FKey.resize(static_cast<size_t>(FCursor.FRecordBufferSize));
        FStart.resize(FKey.size());
        FEnd.resize(FKey.size());
        LoadSeconds = Seconds([&] {
            for (const Row& r : rows) {
                Put(FCursor.FCurrentRecordBuffer, r);
                TABSCursor* c = &FCursor;
                if (!FTable->InsertRecord(c)) Fail("insert failed");
            }
        });
    }
    ~Ours() {
        FCursor.CloseTable();
        FDb.DisconnectSession(&FSession);
    }

    double LoadSeconds = 0;

    void Run(const Work& w, Times& t, Checks& k) {
        for (bool forward : {true, false}) {
            int64_t sum = 0;
            if (Runs("walk")) t.Keep(forward ? "walk forward" : "walk backward", Seconds([&] { sum = Walk(FIdxLevel, forward); }));
            k.Sum[forward ? "walk forward" : "walk backward"] = sum;
        }
        int64_t found = 0;
        if (Runs("findkey")) t.Keep("findkey", Seconds([&] {
                   FCursor.FIndexID = FIdxID;
                   FCursor.FKeyBuffer = FKey.data();
                   FCursor.FKeyFieldCount = 1;
                   for (int32_t id : w.FindIDs) {
                       SetInt(FKey.data(), 0, id);
                       if (!FTable->FindKey(&FCursor, TABSSearchCondition::scEqual)) continue;
                       if (FTable->GetRecordBuffer(&FCursor, TABSGetRecordMode::grmCurrent) != TABSGetRecordResult::grrOK)
                           Fail("a found record cannot be read");
                       found += Int(FCursor.FCurrentRecordBuffer, 4);
                   }
                   FCursor.FKeyBuffer = nullptr;
               }));
        k.Sum["findkey"] = found;
        int64_t inRanges = 0;
        if (Runs("range")) t.Keep("range", Seconds([&] {
                   FCursor.FIndexID = FIdxLevel;
                   FCursor.FRangeStartBuffer = FStart.data();
                   FCursor.FRangeEndBuffer = FEnd.data();
                   FCursor.FRangeStartKeyFieldCount = FCursor.FRangeEndKeyFieldCount = 2;
                   for (const Work::Range& r : w.Ranges) {
                       SetInt(FStart.data(), 3, r.Level);
                       SetInt(FStart.data(), 4, r.From);
                       SetInt(FEnd.data(), 3, r.Level);
                       SetInt(FEnd.data(), 4, r.To);
                       FCursor.FRecordBitmap.reset();
                       FCursor.FirstPosition = true;
                       FCursor.LastPosition = false;
                       while (FTable->GetRecordBuffer(&FCursor, TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK)
                           inRanges += Int(FCursor.FCurrentRecordBuffer, 0);
                   }
                   FCursor.FRangeStartBuffer = FCursor.FRangeEndBuffer = nullptr;
               }));
        k.Sum["range"] = inRanges;
        int64_t counted = 0;
        if (Runs("count")) t.Keep("count", Seconds([&] {
                   FCursor.FIndexID = -1;
                   for (int32_t type = 0; type < 4; ++type) {
                       FCursor.FFilterExpression = std::make_unique<ItemTypeIs>(FOffset[2], type);
                       FCursor.FRecordBitmap.reset();
                       counted += FTable->GetRecordCount(&FCursor) * (type + 1);
                   }
                   FCursor.FFilterExpression.reset();
                   FCursor.FRecordBitmap.reset();
               }));
        k.Sum["count"] = counted;
        int64_t numbers = 0;
        if (Runs("recno")) t.Keep("recno", Seconds([&] {
                   FCursor.FIndexID = FIdxLevel;
                   for (int64_t recNo : w.RecNos) {
                       FTable->SetRecNo(&FCursor, recNo);
                       numbers += FTable->GetRecNo(&FCursor);
                   }
               }));
        k.Sum["recno"] = numbers;
    }

private:
    void SetInt(uint8_t* b, int32_t field, int32_t v) {
        ABSSetBit(false, field, b);
        StoreLE<int32_t>(b + FOffset[field], v);
    }
    int32_t Int(const uint8_t* b, int32_t field) const { return LoadLE<int32_t>(b + FOffset[field]); }
    void Put(uint8_t* b, const Row& r) {
        std::memset(b, 0, static_cast<size_t>(FCursor.FRecordSize));
        const int32_t values[] = {r.ID, r.ParentID, r.ItemType, r.Level, r.SortCode};
        for (int32_t f = 0; f < 5; ++f) SetInt(b, f, values[f]);
        std::memcpy(b + FOffset[5], r.Name.data(), std::min<size_t>(r.Name.size(), 40));
    }
    // Every record in the index's order; the sum of IDs weighted by position tells that both engines
    // met the rows in the same order.
    int64_t Walk(int32_t indexID, bool forward) {
        FCursor.FIndexID = indexID;
        FCursor.FirstPosition = forward;
        FCursor.LastPosition = !forward;
        int64_t sum = 0, i = 0;
        while (FTable->GetRecordBuffer(&FCursor, forward ? TABSGetRecordMode::grmNext : TABSGetRecordMode::grmPrior) ==
               TABSGetRecordResult::grrOK)
            sum += (++i % 7) * Int(FCursor.FCurrentRecordBuffer, 4);
        return sum;
    }

    TABSMemoryDatabaseData FDb;
    TABSBaseSession FSession;
    TABSLocalCursor FCursor;
    TABSMemoryTableData* FTable = nullptr;
    int32_t FIdxID = -1, FIdxLevel = -1;
    int32_t FOffset[6] = {};
    std::vector<uint8_t> FKey, FStart, FEnd;
};

// --- the peer ---

class Peer {
public:
    Peer(const std::vector<Row>& rows, int32_t pageSize) {
        if (sqlite3_open(":memory:", &FDb) != SQLITE_OK) Fail("sqlite3_open");
        Exec("PRAGMA page_size=" + std::to_string(pageSize));
        Exec("CREATE TABLE Recipes(ID INTEGER, ParentID INTEGER, ItemType INTEGER, Level INTEGER, SortCode INTEGER,"
             " Name TEXT)");
        Exec("CREATE UNIQUE INDEX idxID ON Recipes(ID)");
        Exec("CREATE INDEX idxLevelSort ON Recipes(Level, SortCode)");
        sqlite3_stmt* insert = Prepare("INSERT INTO Recipes VALUES(?,?,?,?,?,?)");
        LoadSeconds = Seconds([&] {
            Exec("BEGIN");
            for (const Row& r : rows) {
                const int32_t values[] = {r.ID, r.ParentID, r.ItemType, r.Level, r.SortCode};
                for (int i = 0; i < 5; ++i) sqlite3_bind_int(insert, i + 1, values[i]);
                sqlite3_bind_text(insert, 6, r.Name.c_str(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
                if (sqlite3_step(insert) != SQLITE_DONE) Fail("insert");
                sqlite3_reset(insert);
            }
            Exec("COMMIT");
        });
        sqlite3_finalize(insert);
    }
    ~Peer() { sqlite3_close(FDb); }

    double LoadSeconds = 0;

    void Run(const Work& w, Times& t, Checks& k) {
        for (bool forward : {true, false}) {
            int64_t sum = 0;
            sqlite3_stmt* s = Prepare(forward ? "SELECT * FROM Recipes ORDER BY Level, SortCode"
                                              : "SELECT * FROM Recipes ORDER BY Level DESC, SortCode DESC");
            if (Runs("walk")) t.Keep(forward ? "walk forward" : "walk backward", Seconds([&] {
                       int64_t i = 0;
                       while (sqlite3_step(s) == SQLITE_ROW) {
                           ReadRow(s);
                           sum += (++i % 7) * sqlite3_column_int(s, 4);
                       }
                   }));
            sqlite3_finalize(s);
            k.Sum[forward ? "walk forward" : "walk backward"] = sum;
        }
        int64_t found = 0;
        sqlite3_stmt* byID = Prepare("SELECT * FROM Recipes WHERE ID = ?");
        if (Runs("findkey")) t.Keep("findkey", Seconds([&] {
                   for (int32_t id : w.FindIDs) {
                       sqlite3_bind_int(byID, 1, id);
                       if (sqlite3_step(byID) == SQLITE_ROW) {
                           ReadRow(byID);
                           found += sqlite3_column_int(byID, 4);
                       }
                       sqlite3_reset(byID);
                   }
               }));
        sqlite3_finalize(byID);
        k.Sum["findkey"] = found;
        int64_t inRanges = 0;
        sqlite3_stmt* range =
            Prepare("SELECT * FROM Recipes WHERE Level = ? AND SortCode BETWEEN ? AND ? ORDER BY Level, SortCode");
        if (Runs("range")) t.Keep("range", Seconds([&] {
                   for (const Work::Range& r : w.Ranges) {
                       sqlite3_bind_int(range, 1, r.Level);
                       sqlite3_bind_int(range, 2, r.From);
                       sqlite3_bind_int(range, 3, r.To);
                       while (sqlite3_step(range) == SQLITE_ROW) {
                           ReadRow(range);
                           inRanges += sqlite3_column_int(range, 0);
                       }
                       sqlite3_reset(range);
                   }
               }));
        sqlite3_finalize(range);
        k.Sum["range"] = inRanges;
        int64_t counted = 0;
        sqlite3_stmt* count = Prepare("SELECT COUNT(*) FROM Recipes WHERE ItemType = ?");
        if (Runs("count")) t.Keep("count", Seconds([&] {
                   for (int32_t type = 0; type < 4; ++type) {
                       sqlite3_bind_int(count, 1, type);
                       if (sqlite3_step(count) != SQLITE_ROW) Fail("count");
                       counted += sqlite3_column_int64(count, 0) * (type + 1);
                       sqlite3_reset(count);
                   }
               }));
        sqlite3_finalize(count);
        k.Sum["count"] = counted;
        int64_t numbers = 0;
        // Rows were inserted in ID order, so the rowid is the ID and ties in the index go by it.
        sqlite3_stmt* at =
            Prepare("SELECT Level, SortCode, rowid FROM Recipes ORDER BY Level, SortCode, rowid LIMIT 1 OFFSET ?");
        sqlite3_stmt* before = Prepare("SELECT COUNT(*) FROM Recipes WHERE (Level, SortCode, rowid) <= (?1, ?2, ?3)");
        if (Runs("recno")) t.Keep("recno", Seconds([&] {
                   for (int64_t recNo : w.RecNos) {
                       sqlite3_bind_int64(at, 1, recNo - 1);
                       if (sqlite3_step(at) != SQLITE_ROW) Fail("recno");
                       for (int i = 0; i < 3; ++i) sqlite3_bind_int(before, i + 1, sqlite3_column_int(at, i));
                       sqlite3_reset(at);
                       if (sqlite3_step(before) != SQLITE_ROW) Fail("recno count");
                       numbers += sqlite3_column_int64(before, 0);
                       sqlite3_reset(before);
                   }
               }));
        sqlite3_finalize(at);
        sqlite3_finalize(before);
        k.Sum["recno"] = numbers;
    }

private:
    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) Fail(sql + ": " + (error ? error : ""));
    }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(FDb, sql, -1, &s, nullptr) != SQLITE_OK) Fail(std::string("prepare: ") + sql);
        return s;
    }
    // Every column of the row, as our side has the whole record.
    static void ReadRow(sqlite3_stmt* s) {
        volatile int64_t sink = 0;
        for (int i = 0; i < 5; ++i) sink = sink + sqlite3_column_int(s, i);
        sink = sink + sqlite3_column_bytes(s, 5);
        (void)sqlite3_column_text(s, 5);
    }

    sqlite3* FDb = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    int32_t rows = 100000, repeat = 5;
    std::vector<uint16_t> pages = {512, 4096};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--rows") rows = std::atoi(argv[i + 1]);
        else if (a == "--repeat") repeat = std::atoi(argv[i + 1]);
        else if (a == "--page") pages = {static_cast<uint16_t>(std::atoi(argv[i + 1]))};
        else if (a == "--only") gOnly = argv[i + 1];
        else Fail("unknown option " + a);
    }
    if (rows < 1000 || repeat < 1) Fail("--rows must be at least 1000, --repeat at least 1");
    const std::vector<Row> data = MakeRows(rows);
    const Work work = MakeWork(rows);
    const char* phases[] = {"walk forward", "walk backward", "findkey", "range", "count", "recno"};
    std::printf("%d rows, best of %d runs, processor time; ratio = peer time / our time (above 1: ours is faster)\n",
                rows, repeat);
    std::printf("%-14s %5s %12s %12s %7s\n", "phase", "page", "ours ms", "peer ms", "ratio");
    for (uint16_t page : pages) {
        Ours ours(data, page);
        Peer peer(data, page);
        Times ourTimes, peerTimes;
        Checks ourChecks, peerChecks;
        for (int r = 0; r < repeat; ++r) {
            ours.Run(work, ourTimes, ourChecks);
            peer.Run(work, peerTimes, peerChecks);
        }
        for (const char* phase : phases)
            if (ourChecks.Sum[phase] != peerChecks.Sum[phase])
                Fail(std::string("the engines disagree on ") + phase + ": " + std::to_string(ourChecks.Sum[phase]) +
                     " against " + std::to_string(peerChecks.Sum[phase]));
        std::printf("%-14s %5d %12.1f %12.1f %7.2f\n", "load", page, ours.LoadSeconds * 1e3, peer.LoadSeconds * 1e3,
                    peer.LoadSeconds / ours.LoadSeconds);
        for (const char* phase : phases)
            if (ourTimes.Best.count(phase) != 0)
                std::printf("%-14s %5d %12.1f %12.1f %7.2f\n", phase, page, ourTimes.Best[phase] * 1e3,
                            peerTimes.Best[phase] * 1e3, peerTimes.Best[phase] / ourTimes.Best[phase]);
    }
    return 0;
}
