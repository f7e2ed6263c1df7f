// Rows of a book's Recipes table in a database file: what the local cursor costs over the table data's
// own operations, with SQLite's figures beside.
//
// 10,000 rows (ID 1..N, Name, Mark; no BLOB values at first) in a file at page size 512 and 4096. Phases:
//   scan     every row in idxID order, reading ID and Name (--scans passes, 10 by default, so the phase is
//            long enough to time at page size 4096)
//   edit     10,000 edits in random ID order: find by ID, change Name and Mark, post outside a transaction
//   rewrite  1,000 rewrites of a 4 KB Descr value of random rows (each round writes other bytes, so
//            every rewrite changes the whole value on both sides)
// Four ways do the same work: the table component as the application drives it (FindKey on idxID, Edit,
// field objects by name, CreateBlobStream with Truncate, Post; the scan reads ID and Name through
// FieldByName on every row); the local cursor as the dataset layer drives it (FindKey, GetRecordBuffer,
// InternalEdit, field data, BLOB streams, InternalPost); the table data's operations called directly
// with the cursor only as their state (FindKey, GetRecordBuffer, UpdateRecord, InternalCreateBlobStream,
// WriteBLOBFieldToRecordBuffer); and SQLite 3 through prepared statements, one statement per edit, in a
// file of the same page size with the schema its users would write (ID INTEGER PRIMARY KEY, the small
// columns before the BLOB columns), WAL with synchronous=NORMAL and the page cache bytes of ours: each
// of our edits commits on its own without a flush through the redo log, each of the peer's in its WAL
// without a sync; both sync only at their checkpoints.
// The scan is timed in processor time (the file stays in the system's memory; on a shared machine wall
// time would mostly measure the neighbours), the edits and rewrites on the wall clock (their writes
// count); every phase runs once untimed and then --repeat times (3); the ways take turns slice by slice
// and the best time of each slice is kept (see RunPageSize). Printed per phase: seconds and rows per
// second of each way, cursor time / table-data time (target: at most 1.2), dataset time / cursor
// time (target: at most 1.3), and cursor time and dataset time / the peer's (target: at most 1.2).
// Every way, the peer's too, starts from the same UTF-16 names and gives UTF-16 names back (our code
// page conversion and the peer's UTF-8 one are part of each). Each scan hashes the ID and every
// character of the name of every row in its order; the hashes of the ways must agree (the last round's
// scans follow the edits of the round before, so they also check that every way made the same edits).
//
// Usage: recipes_rows_bench [--rows N] [--repeat N] [--scans N] [--page 512|4096] [--quick]
//                           [--only dataset|cursor|direct|sqlite] (one way alone, for profiling; no ratios)
//                           [--phases scan,edit,rewrite] (the phases to time; all by default)
// --quick: 2,000 rows, 2 scans, one run.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/CodePage.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSTableData.h"
#include "platform/core/Endian.h"
#include "testing/BookSchema.h"
#include "testing/ProcessClock.h"
#include "testing/SqlitePeer.h"
#include "testing/TempDir.h"

using namespace brimlow;
using namespace brimlow::testing;

namespace {

// Ends the run at once: the books and cursors of the failed run are still open, and the engine's
// teardown at exit is not meant to run under them.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "recipes_rows_bench: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// The hash of a scan so far with one more row: its ID and its name.
uint64_t MixRow(uint64_t h, int32_t id, const String& name) {
    constexpr uint64_t kPrime = 1099511628211ull;
    h = (h ^ static_cast<uint32_t>(id)) * kPrime;
    for (const char16_t c : name) h = (h ^ c) * kPrime;
    return h;
}
constexpr uint64_t kScanStart = 14695981039346656037ull;

String EditedName(int32_t round, int32_t id) {
    return u"edited " + Utf8ToUtf16(std::to_string(round)) + u" " + Utf8ToUtf16(std::to_string(id));
}

struct Work {
    std::vector<int32_t> EditIDs, RewriteIDs;
    std::vector<std::string> Descrs; // the 4 KB value each round writes
};

// The engine side: a book file open through a database component, one cursor on Recipes.
class Book {
public:
    Book(const String& file, int32_t pageSize, int32_t rows) {
        {
            TABSDatabase maker;
            maker.SetDatabaseName(u"Maker");
            maker.SetDatabaseFileName(file);
            maker.SetPageSize(pageSize);
            maker.CreateDatabase();
        }
        FDb.SetDatabaseName(file); // one name per book
        FDb.SetDatabaseFileName(file);
        FDb.Open();
        {
            TABSLocalCursor maker;
            maker.Session = FDb.Handle();
            maker.TableName = u"Recipes";
            TABSFieldDefs f;
            DefineRecipesFields(f);
            TABSIndexDefs i;
            DefineRecipesIndexes(i);
            maker.CreateTable(f, i, TABSConstraintDefs());
        }
        C.Session = FDb.Handle();
        C.TableName = u"Recipes";
        C.OpenTableByFieldDefs(TABSFieldDefs(), TABSIndexDefs(), TABSConstraintDefs());
        C.InternalInitFieldDefs();
        C.FCurrentRecordBuffer = C.AllocateRecordBuffer();
        FEdit = C.AllocateRecordBuffer();
        FKey = C.AllocateKeyRecordBuffer();
        C.SetIndexName(u"idxID");
        for (int32_t n = 1; n <= rows; ++n) {
            C.InternalInitRecord(C.FCurrentRecordBuffer, true);
            SetName("recipe " + std::to_string(n));
            int16_t mark = 0;
            C.SetFieldData(rfMark, &mark, C.FCurrentRecordBuffer);
            C.InternalPost(true);
            if (C.ErrorCode != 0) Fail("insert failed");
        }
        FDb.FlushBuffers();
    }
    ~Book() {
        C.FreeRecordBuffer(C.FCurrentRecordBuffer);
        C.FreeRecordBuffer(FEdit);
        C.TABSCursor::FreeRecordBuffer(FKey);
        C.CloseTable();
    }

    // Field data of a text holds the whole field (256 bytes with the terminating zero).
    void SetName(const std::string& name) { SetName(Utf8ToUtf16(name)); }
    void SetName(const String& name) {
        const AnsiString bytes = StringToAnsi(name);
        char field[256] = {};
        std::memcpy(field, bytes.data(), std::min<size_t>(bytes.size(), 255));
        C.SetFieldData(rfName, field, C.FCurrentRecordBuffer);
    }
    TABSDatabase& Database() { return FDb; }

    // Scan: ID and Name of every row through the cursor, or through the table data. The ways' scans and
    // edits stay out of line, so a profile shows each apart.
    [[gnu::noinline]] uint64_t Scan(bool direct) {
        uint64_t sum = kScanStart;
        char name[256];
        int32_t id = 0;
        C.InternalFirst();
        while ((direct ? C.TableData()->GetRecordBuffer(&C, TABSGetRecordMode::grmNext)
                       : C.GetRecordBuffer(TABSGetRecordMode::grmNext)) == TABSGetRecordResult::grrOK) {
            if (direct) {
                (void)ABSGetFieldDataFromRecordBuffer(rfID, C.FieldDefs, &id, C.FCurrentRecordBuffer);
                (void)ABSGetFieldDataFromRecordBuffer(rfName, C.FieldDefs, name, C.FCurrentRecordBuffer);
            } else {
                (void)C.GetFieldData(rfID, &id, C.FCurrentRecordBuffer);
                (void)C.GetFieldData(rfName, name, C.FCurrentRecordBuffer);
            }
            sum = MixRow(sum, id, AnsiToString(std::string_view(name, strnlen(name, sizeof name))));
        }
        return sum;
    }

    void Find(int32_t id, bool direct) {
        C.InternalInitKeyBuffer(FKey);
        ABSSetFieldDataInRecordBuffer(rfID, C.FieldDefs, &id, FKey);
        C.FKeyBuffer = FKey;
        C.FKeyFieldCount = 1;
        const bool found = direct ? C.TableData()->FindKey(&C, TABSSearchCondition::scEqual)
                                  : C.FindKey(TABSSearchCondition::scEqual);
        if (!found) Fail("row not found");
        if ((direct ? C.TableData()->GetRecordBuffer(&C, TABSGetRecordMode::grmCurrent)
                    : C.GetRecordBuffer(TABSGetRecordMode::grmCurrent)) != TABSGetRecordResult::grrOK)
            Fail("row not read");
        StoreLE<int32_t>(C.FCurrentRecordBuffer + C.FBookmarkOffset, C.CurrentRecordID.PageNo);
        StoreLE<uint16_t>(C.FCurrentRecordBuffer + C.FBookmarkOffset + 4, C.CurrentRecordID.PageItemNo);
    }

    // One edit; a BLOB value when descr is given.
    [[gnu::noinline]] void Edit(int32_t id, const std::string* descr, int32_t round, bool direct) {
        Find(id, direct);
        if (!direct) {
            std::memcpy(FEdit, C.FCurrentRecordBuffer, static_cast<size_t>(C.FRecordBufferSize));
            C.FEditRecordBuffer = FEdit;
            C.InternalEdit();
            if (C.ErrorCode != 0) Fail("edit refused");
        }
        if (descr) {
            TABSStream* s = nullptr;
            std::unique_ptr<TABSStream> own;
            if (direct) {
                own = C.TableData()->InternalCreateBlobStream(&C, false, rfDescr, TABSBLOBOpenMode::bomWrite);
                s = own.get();
            } else {
                s = C.InternalCreateBlobStream(false, true, rfDescr, TABSBLOBOpenMode::bomWrite, false);
            }
            s->WriteBuffer(descr->data(), static_cast<int64_t>(descr->size()));
            if (direct) C.TableData()->WriteBLOBFieldToRecordBuffer(&C, rfDescr, *s);
        } else {
            SetName(EditedName(round, id));
            const int16_t mark = static_cast<int16_t>((id + round) % 5);
            C.SetFieldData(rfMark, &mark, C.FCurrentRecordBuffer);
        }
        if (direct) {
            if (!C.TableData()->UpdateRecord(&C)) Fail("update failed");
        } else {
            C.InternalPost(false);
            if (C.ErrorCode != 0) Fail("post failed");
        }
    }

    TABSLocalCursor C;

private:
    TABSDatabase FDb;
    uint8_t* FEdit = nullptr;
    uint8_t* FKey = nullptr;
};

// The dataset side: the table component on a book of its own, as the application uses it.
class TableWay {
public:
    explicit TableWay(TABSDatabase& db) {
        T.SetDatabaseName(db.DatabaseName());
        T.SetTableName(u"Recipes");
        T.Open();
        T.SetIndexName(u"idxID");
        FDescr = T.FieldByName(u"Descr");
    }
    [[gnu::noinline]] uint64_t Scan() {
        uint64_t sum = kScanStart;
        for (T.First(); !T.Eof(); T.Next()) {
            const int32_t id = T.FieldByName(u"ID")->AsInteger();
            sum = MixRow(sum, id, T.FieldByName(u"Name")->AsString());
        }
        return sum;
    }
    [[gnu::noinline]] void Edit(int32_t id, const std::string* descr, int32_t round) {
        if (!T.FindKey({Variant(id)})) Fail("row not found");
        T.Edit();
        if (descr) {
            std::unique_ptr<TStream> s = T.CreateBlobStream(FDescr, TBlobStreamMode::bmWrite);
            s->SetPosition(0);
            s->SetSize(0);
            s->WriteBuffer(descr->data(), static_cast<int64_t>(descr->size()));
        } else {
            T.FieldByName(u"Name")->SetAsString(EditedName(round, id));
            T.FieldByName(u"Mark")->SetAsInteger((id + round) % 5);
        }
        T.Post();
    }
    TABSTable T;

private:
    TField* FDescr = nullptr;
};

class Peer {
public:
    Peer(const std::string& file, int32_t pageSize, int32_t rows) {
        if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) Fail("sqlite open");
        Exec("PRAGMA page_size=" + std::to_string(pageSize));
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        PeerMatchCache(FDb, pageSize);
        Exec("CREATE TABLE Recipes (ID INTEGER PRIMARY KEY, ParentID INTEGER, ItemType INTEGER, Mark INTEGER, "
             "Name TEXT, Level INTEGER, SortCode INTEGER, Descr BLOB, Struct BLOB, Cook BLOB, Comment BLOB)");
        Exec("BEGIN");
        sqlite3_stmt* ins = Prepare("INSERT INTO Recipes (ID, Name, Mark) VALUES (?, ?, 0)");
        for (int32_t n = 1; n <= rows; ++n) {
            const std::string name = "recipe " + std::to_string(n);
            sqlite3_bind_int(ins, 1, n);
            sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            Step(ins);
        }
        sqlite3_finalize(ins);
        Exec("COMMIT");
        FScan = Prepare("SELECT ID, Name FROM Recipes ORDER BY ID");
        FEdit = Prepare("UPDATE Recipes SET Name = ?, Mark = ? WHERE ID = ?");
        FRewrite = Prepare("UPDATE Recipes SET Descr = ? WHERE ID = ?");
    }
    ~Peer() {
        sqlite3_finalize(FScan);
        sqlite3_finalize(FEdit);
        sqlite3_finalize(FRewrite);
        sqlite3_close(FDb);
    }
    // As Book::Scan: the name as a UTF-16 string.
    [[gnu::noinline]] uint64_t Scan() {
        uint64_t sum = kScanStart;
        while (sqlite3_step(FScan) == SQLITE_ROW) {
            const auto* name = static_cast<const char16_t*>(sqlite3_column_text16(FScan, 1));
            sum = MixRow(sum, sqlite3_column_int(FScan, 0),
                         String(name, static_cast<size_t>(sqlite3_column_bytes16(FScan, 1)) / 2));
        }
        sqlite3_reset(FScan);
        return sum;
    }
    void Edit(int32_t id, int32_t round) {
        const std::string name = Utf16ToUtf8(EditedName(round, id));
        sqlite3_bind_text(FEdit, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(FEdit, 2, (id + round) % 5);
        sqlite3_bind_int(FEdit, 3, id);
        Step(FEdit);
    }
    void Rewrite(int32_t id, const std::string& descr) {
        sqlite3_bind_blob(FRewrite, 1, descr.data(), static_cast<int>(descr.size()), SQLITE_STATIC);
        sqlite3_bind_int(FRewrite, 2, id);
        Step(FRewrite);
    }

private:
    void Exec(const std::string& sql) {
        if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(FDb));
    }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(FDb, sql, -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(FDb));
        return st;
    }
    void Step(sqlite3_stmt* st) {
        if (sqlite3_step(st) != SQLITE_DONE) Fail(sqlite3_errmsg(FDb));
        sqlite3_reset(st);
    }
    sqlite3* FDb = nullptr;
    sqlite3_stmt *FScan = nullptr, *FEdit = nullptr, *FRewrite = nullptr;
};

// The scan in processor time, the writing phases on the wall clock.
double Seconds(bool wall, const std::function<void()>& f) {
    if (!wall) return ProcessCpuSecondsOf(f);
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* const kWayNames[] = {"cursor", "direct", "sqlite", "dataset"};

void RunPageSize(int32_t pageSize, int32_t rows, int32_t repeat, int32_t scans, int only, const bool (&wanted)[3]) {
    TempDir dir;
    std::mt19937 rng(20261214u + static_cast<uint32_t>(pageSize));
    Work w;
    for (int32_t i = 1; i <= rows; ++i) w.EditIDs.push_back(i);
    std::shuffle(w.EditIDs.begin(), w.EditIDs.end(), rng);
    for (int i = 0; i < 1000; ++i) w.RewriteIDs.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(rows)) + 1);
    w.Descrs.resize(static_cast<size_t>(repeat) + 1);
    for (std::string& d : w.Descrs) {
        d.resize(4096);
        for (char& c : d) c = static_cast<char>(rng() % 3 == 0 ? rng() : 'r');
    }

    // Two books, so the cursor and the direct calls each change a file of their own the same way.
    Book viaCursor(dir.File("cursor.qbk"), pageSize, rows);
    Book direct(dir.File("direct.qbk"), pageSize, rows);
    Book viaTable(dir.File("table.qbk"), pageSize, rows);
    TableWay table(viaTable.Database());
    Peer peer(dir.Path() + "/peer.db", pageSize, rows);

    const char* phases[] = {"scan", "edit", "rewrite"};
    // Each phase is cut into slices (one scan pass, 1,000 edits, 100 rewrites) and the ways take turns
    // slice by slice, the first way changing with every slice: a burst of load on the shared machine
    // then falls on one slice of one way, not on a whole phase of one way.
    const int32_t slices[] = {scans, (rows + 999) / 1000, 10};
    auto sliceOf = [](const std::vector<int32_t>& ids, int32_t slice, int32_t count) {
        const size_t per = (ids.size() + static_cast<size_t>(count) - 1) / static_cast<size_t>(count);
        const size_t from = std::min(ids.size(), per * static_cast<size_t>(slice));
        return std::make_pair(ids.begin() + static_cast<std::ptrdiff_t>(from),
                              ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), from + per)));
    };
    uint64_t check[4] = {0, 0, 0, 0};
    auto run = [&](int way, int phase, int32_t slice, int32_t round) {
        if (phase == 0) {
            if (way == 3) check[3] = table.Scan();
            else if (way == 2) check[2] = peer.Scan();
            else check[way] = (way == 0 ? viaCursor : direct).Scan(way == 1);
            return;
        }
        const auto [from, to] = sliceOf(phase == 1 ? w.EditIDs : w.RewriteIDs, slice, slices[phase]);
        const std::string* descr = phase == 2 ? &w.Descrs[static_cast<size_t>(round)] : nullptr;
        for (auto it = from; it != to; ++it) {
            if (way == 3) table.Edit(*it, descr, round);
            else if (way == 2 && descr) peer.Rewrite(*it, *descr);
            else if (way == 2) peer.Edit(*it, round);
            else (way == 0 ? viaCursor : direct).Edit(*it, descr, round, way == 1);
        }
    };
    // A way's time for a phase is the sum over its slices of the best time of each slice over the
    // rounds. Round 0 is an untimed warm-up: the first rewrites write new values where later rounds
    // replace them, and the first edits change the length of every name.
    std::vector<double> bestSlice[4][3];
    for (auto& way : bestSlice)
        for (int p = 0; p < 3; ++p) way[p].assign(static_cast<size_t>(slices[p]), 1e30);
    int32_t turn = 0;
    for (int32_t round = 0; round <= repeat; ++round)
        for (int p = 0; p < 3; ++p)
            for (int32_t slice = 0; wanted[p] && slice < slices[p]; ++slice, ++turn)
                for (int n = 0; n < 4; ++n) {
                    const int way = (n + turn) % 4;
                    if (only >= 0 && way != only) continue;
                    const double t = Seconds(p != 0, [&] { run(way, p, slice, round); });
                    if (round > 0) {
                        double& b = bestSlice[way][p][static_cast<size_t>(slice)];
                        b = std::min(b, t);
                    }
                }
    double best[4][3];
    for (int way = 0; way < 4; ++way)
        for (int p = 0; p < 3; ++p) {
            best[way][p] = 0;
            for (double t : bestSlice[way][p]) best[way][p] += t;
        }
    const int64_t counts[] = {static_cast<int64_t>(rows) * scans, static_cast<int64_t>(w.EditIDs.size()),
                              static_cast<int64_t>(w.RewriteIDs.size())};
    if (only >= 0) {
        std::printf("page size %d, %d rows, %s only, best of %d per slice (processor seconds; rows per second)\n",
                    pageSize, rows, kWayNames[only], repeat);
        for (int p = 0; p < 3; ++p)
            if (wanted[p]) std::printf("%-8s %10.4f | %10.0f\n", phases[p], best[only][p], counts[p] / best[only][p]);
        return;
    }
    if (check[0] != check[1] || check[0] != check[2] || check[0] != check[3]) Fail("the ways read different rows");
    std::printf("page size %d, %d rows, %d scans, best of %d per slice after a warm-up round (seconds: the scan in "
                "processor time, edits and rewrites on the wall clock; rows per second)\n",
                pageSize, rows, scans, repeat);
    std::printf("peer: SQLite %s, prepared statements, WAL, synchronous=NORMAL, %s\n", sqlite3_libversion(),
                PeerCacheText(pageSize).c_str());
    std::printf("%-8s %10s %10s %10s %10s %8s %8s %8s %8s | %10s %10s %10s %10s\n", "phase", "dataset", "cursor",
                "table data", "sqlite", "cur/tab", "ds/cur", "cur/sql", "ds/sql", "dataset/s", "cursor/s", "table/s",
                "sqlite/s");
    for (int p = 0; p < 3; ++p) {
        if (!wanted[p]) continue;
        std::printf("%-8s %10.4f %10.4f %10.4f %10.4f %8.3f %8.3f %8.3f %8.3f | %10.0f %10.0f %10.0f %10.0f\n",
                    phases[p], best[3][p], best[0][p], best[1][p], best[2][p], best[0][p] / best[1][p],
                    best[3][p] / best[0][p], best[0][p] / best[2][p], best[3][p] / best[2][p], counts[p] / best[3][p],
                    counts[p] / best[0][p], counts[p] / best[1][p], counts[p] / best[2][p]);
    }
}

} // namespace

int main(int argc, char** argv) {
    int32_t rows = 10000, repeat = 3, scans = 10, page = 0;
    int only = -1;
    bool wanted[3] = {true, true, true};
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--quick") {
            rows = 2000, scans = 2, repeat = 1;
            --i;
            continue;
        }
        if (i + 1 >= argc) Fail("option " + a + " needs a value");
        const int32_t v = std::atoi(argv[i + 1]);
        if (a == "--rows") rows = std::max(v, 10);
        else if (a == "--repeat") repeat = std::max(v, 1);
        else if (a == "--scans") scans = std::max(v, 1);
        else if (a == "--page") page = v;
        else if (a == "--only") {
            for (int w = 0; w < 4; ++w)
                if (argv[i + 1] == std::string(kWayNames[w])) only = w;
            if (only < 0) Fail("--only takes dataset, cursor, direct or sqlite");
        } else if (a == "--phases") {
            const std::string list = "," + std::string(argv[i + 1]) + ",";
            const char* names[] = {"scan", "edit", "rewrite"};
            for (int p = 0; p < 3; ++p) wanted[p] = list.find("," + std::string(names[p]) + ",") != std::string::npos;
            if (!wanted[0] && !wanted[1] && !wanted[2]) Fail("--phases takes scan, edit and rewrite, comma-separated");
        }
    }
    ABSEngineStartup();
    for (int32_t size : {512, 4096})
        if (page == 0 || page == size) RunPageSize(size, rows, repeat, scans, only, wanted);
    ABSEngineShutdown();
    return 0;
}
