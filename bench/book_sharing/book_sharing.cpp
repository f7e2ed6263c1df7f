// Processes sharing one book, beside SQLite processes sharing one file.
//
// The book: Recipes as the book defines it (testing/BookFile.h) with --items items (10,000; the tree of
// MakeBookTree with short texts) at --page bytes per page (4096). --processes processes (6) open it at
// once and each runs --ops operations (2,000), drawn from its own seed: 40 % inserts of a new item (its
// own IDs), 30 % updates of one of ten shared items (SortCode = SortCode + 1), 15 % deletes of an item it
// inserted earlier, 15 % counts of the items under a folder. Every operation is one statement committed
// on its own, through SQL on both sides with parameters, each text prepared once per process.
// Ours: brimlow's query component on a database component in multi-user mode (commits without a flush:
// each is atomic against a power loss but may be lost by one; processes that share a file for writing
// append each commit to one redo log that every one of them follows, with no sync per commit, and a
// checkpoint writes the log back to the book and syncs it once the log passes its bound; a writer
// that meets a lock waits and retries within the engine's own settings); an operation
// that still fails is counted and the process goes on. The peer: SQLite 3 in WAL with
// synchronous=NORMAL (the same guarantee, which its log gives without a sync per commit), a busy
// timeout of 10 s, the page cache bytes of ours, a checkpoint at the log size in bytes of ours.
// A run starts every process, lets them open the file, then starts their work at once and times on the
// wall clock until the last one ends. Every run works on a fresh copy of the book (made untimed); the
// engines take turns run by run (the first changing), --repeat runs (3). After each run
// the shared items' SortCodes must have grown by exactly the updates the processes report done (no
// update lost) and the item count must match the inserts and deletes done. Printed: operations per
// second of both (least, median and greatest of the runs), the ratio of the medians, our rate / the
// peer's (target at least 0.7), failed operations, and the machine's load average; then of ours' shared
// redo log the frames all runs appended, their mean size and the checkpoints per 2,000 operations.
//
// Usage: book_sharing [--processes N] [--ops N] [--items N] [--page 512|4096] [--repeat N] [--quick]
//        (--quick: 3 processes, 300 operations, 2,000 items, one run)
// A process of a run: book_sharing --worker ours|peer FILE INDEX OPS (reads one line from its standard
// input before it starts; prints "done INSERTED DELETED FAILED UPDATES_1 .. UPDATES_10 FRAMES BYTES
// CHECKPOINTS", the last three of ours' shared redo log, 0 for the peer).
// book_sharing --make-books DIR [--items N] [--page N] makes the two books a run starts from in DIR and
// keeps them (to profile one worker on a copy).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSDiskDatabaseData.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "testing/BookFile.h"
#include "testing/ChildProcess.h"
#include "testing/Spread.h"
#include "testing/SqlitePeer.h"

using namespace brimlow;
using namespace brimlow::testing;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "book_sharing: %s\n", what.c_str());
    std::exit(1);
}

constexpr int kShared = 10; // items 1..10 are the shared ones

// What one process did.
struct Done {
    int64_t Inserted = 0, Deleted = 0, Failed = 0;
    int64_t Updates[kShared] = {};
    // Ours: the frames the process appended to the shared redo log, their bytes, its checkpoints.
    int64_t LogFrames = 0, LogBytes = 0, Checkpoints = 0;
};

// The operations of process `index`, the same for both engines.
enum class Op { Insert, Update, Delete, Count };

template <typename Engine>
Done Work(Engine& e, int index, int ops) {
    std::mt19937 rng(1000u + static_cast<uint32_t>(index));
    Done d;
    std::vector<int32_t> mine;
    int32_t next = 10000000 + index * 1000000;
    for (int i = 0; i < ops; ++i) {
        const uint32_t pick = rng() % 100;
        const Op op = pick < 40 ? Op::Insert : pick < 70 ? Op::Update : pick < 85 ? Op::Delete : Op::Count;
        const int32_t shared = static_cast<int32_t>(rng() % kShared) + 1, folder = static_cast<int32_t>(rng() % 50) + 1;
        const size_t victim = rng();
        bool ok = true;
        switch (op) {
        case Op::Insert:
            ok = e.Insert(next, folder);
            if (ok) mine.push_back(next), ++d.Inserted;
            ++next;
            break;
        case Op::Update:
            ok = e.Update(shared);
            if (ok) ++d.Updates[shared - 1];
            break;
        case Op::Delete:
            if (mine.empty()) break;
            ok = e.Delete(mine[victim % mine.size()]);
            if (ok) mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(victim % mine.size())), ++d.Deleted;
            break;
        case Op::Count: ok = e.Count(folder); break;
        }
        if (!ok) ++d.Failed;
    }
    return d;
}

const char* const kInsert = "insert into Recipes (ID, ParentID, ItemType, Mark, Name, Level, SortCode) values "
                            "(:id, :parent, 1, 0, :name, 1, 0)";
const char* const kUpdate = "update Recipes set SortCode = SortCode + 1 where ID = :id";
const char* const kDelete = "delete from Recipes where ID = :id";
const char* const kCount = "select count(*) from Recipes where ParentID = :parent";

class OurWorker {
public:
    explicit OurWorker(const std::string& file) {
        FDb.SetDatabaseName(u"SHARED");
        FDb.SetDatabaseFileName(Utf8ToUtf16(file));
        FDb.SetMultiUser(true);
        FDb.Open();
        for (const char* sql : {kInsert, kUpdate, kDelete, kCount}) {
            auto q = std::make_unique<TABSQuery>();
            q->SetDatabaseName(u"SHARED");
            q->SetSQLText(Utf8ToUtf16(sql));
            q->Prepare(); // once, as the peer prepares each text once
            FQueries[sql] = std::move(q);
        }
    }
    ~OurWorker() {
        FQueries.clear();
        FDb.Close();
    }
    // What the process's page manager counted of the shared redo log.
    void LogFigures(Done& d) const {
        const auto* session = dynamic_cast<TABSLocalSession*>(FDb.Handle());
        const auto* data = session ? dynamic_cast<TABSDiskDatabaseData*>(session->DatabaseData()) : nullptr;
        if (const TABSDiskPageManager* pages = data ? data->DiskPageManager() : nullptr) {
            d.LogFrames = pages->SharedLogFrames;
            d.LogBytes = pages->SharedLogFrameBytes;
            d.Checkpoints = pages->SharedLogCheckpoints;
        }
    }
    bool Insert(int32_t id, int32_t parent) {
        return Exec(kInsert, {{u"id", id}, {u"parent", parent}}, u"item " + Utf8ToUtf16(std::to_string(id)));
    }
    bool Update(int32_t id) { return Exec(kUpdate, {{u"id", id}}) ; }
    bool Delete(int32_t id) { return Exec(kDelete, {{u"id", id}}); }
    bool Count(int32_t parent) {
        TABSQuery& q = *FQueries[kCount];
        try {
            SetInt(q, u"parent", parent);
            q.Open();
            volatile int64_t n = q.Fields()[0]->AsLargeInt();
            (void)n;
            q.Close();
            return true;
        } catch (const std::exception&) {
            if (q.Active()) q.Close();
            return false;
        }
    }

private:
    static void SetInt(TABSQuery& q, StringView name, int32_t v) {
        TParam* p = q.ParamByName(name);
        p->DataType = TFieldType::ftInteger;
        p->Value = Variant(v);
    }
    bool Exec(const char* sql, std::initializer_list<std::pair<const char16_t*, int32_t>> ints, const String& name = {}) {
        TABSQuery& q = *FQueries[sql];
        try {
            for (const auto& [param, v] : ints) SetInt(q, param, v);
            if (!name.empty()) {
                TParam* p = q.ParamByName(u"name");
                p->DataType = TFieldType::ftString;
                p->Value = Variant(name);
            }
            q.ExecSQL();
            return q.RowsAffected() == 1;
        } catch (const std::exception&) {
            return false;
        }
    }

    TABSDatabase FDb;
    std::map<std::string, std::unique_ptr<TABSQuery>> FQueries;
};

class PeerWorker {
public:
    explicit PeerWorker(const std::string& file) {
        FDb = PeerOpen(file);
        sqlite3_busy_timeout(FDb, 10000);
        PeerExec(FDb, "PRAGMA synchronous=NORMAL");
        const auto pageSize = static_cast<int32_t>(PeerValue(FDb, "PRAGMA page_size"));
        PeerMatchCache(FDb, pageSize);
        PeerMatchCheckpoint(FDb, pageSize);
        for (const char* sql : {kInsert, kUpdate, kDelete, kCount}) FStatements[sql] = PeerPrepare(FDb, sql);
    }
    ~PeerWorker() {
        for (auto& [sql, st] : FStatements) sqlite3_finalize(st);
        sqlite3_close(FDb);
    }
    bool Insert(int32_t id, int32_t parent) {
        sqlite3_stmt* st = FStatements[kInsert];
        const std::string name = "item " + std::to_string(id);
        sqlite3_bind_int(st, 1, id);
        sqlite3_bind_int(st, 2, parent);
        sqlite3_bind_text(st, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        return Step(st, true);
    }
    bool Update(int32_t id) { return Bind1(kUpdate, id, true); }
    bool Delete(int32_t id) { return Bind1(kDelete, id, true); }
    bool Count(int32_t parent) { return Bind1(kCount, parent, false); }

private:
    bool Bind1(const char* sql, int32_t v, bool changes) {
        sqlite3_stmt* st = FStatements[sql];
        sqlite3_bind_int(st, 1, v);
        return Step(st, changes);
    }
    bool Step(sqlite3_stmt* st, bool changes) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            volatile int64_t n = sqlite3_column_int64(st, 0);
            (void)n;
        }
        sqlite3_reset(st);
        return rc == SQLITE_DONE && (!changes || sqlite3_changes(FDb) == 1);
    }
    sqlite3* FDb = nullptr;
    std::map<std::string, sqlite3_stmt*> FStatements;
};

int WorkerMain(const std::string& engine, const std::string& file, int index, int ops) {
    ABSEngineStartup();
    Done d;
    {
        std::unique_ptr<OurWorker> ours;
        std::unique_ptr<PeerWorker> peer;
        if (engine == "ours") ours = std::make_unique<OurWorker>(file);
        else peer = std::make_unique<PeerWorker>(file);
        std::cout << "ready" << std::endl;
        std::string go;
        std::getline(std::cin, go); // every process starts its work at once
        d = ours ? Work(*ours, index, ops) : Work(*peer, index, ops);
        if (ours) ours->LogFigures(d);
    }
    std::cout << "done " << d.Inserted << ' ' << d.Deleted << ' ' << d.Failed;
    for (const int64_t u : d.Updates) std::cout << ' ' << u;
    std::cout << ' ' << d.LogFrames << ' ' << d.LogBytes << ' ' << d.Checkpoints << std::endl;
    ABSEngineShutdown();
    return 0;
}

// --- the driver ---

struct Book {
    std::string Ours, Peer;
    int32_t Items = 0;
};

Book MakeBooks(const std::string& dir, int32_t items, int32_t page) {
    Book b{dir + "/book_sharing-base.qbk", dir + "/book_sharing-base.sqlite", items};
    const std::vector<BookRecipe> rows = MakeBookTree(items, 20261214u, 256);
    std::filesystem::remove(b.Ours);
    BookFile::Create(Utf8ToUtf16(b.Ours), page);
    {
        BookFile book(Utf8ToUtf16(b.Ours));
        for (const BookRecipe& r : rows) book.Insert(r);
        book.Data().FlushBuffers();
    }
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(b.Peer + suffix);
    sqlite3* db = PeerOpen(b.Peer);
    PeerExec(db, "PRAGMA page_size=" + std::to_string(page));
    PeerExec(db, "PRAGMA journal_mode=WAL");
    PeerExec(db, "CREATE TABLE Recipes (ID INTEGER PRIMARY KEY, ParentID INTEGER, ItemType SMALLINT, Mark SMALLINT, "
                 "Name VARCHAR(255), Level TINYINT, SortCode INTEGER, Descr BLOB, Struct BLOB, Cook BLOB, Comment BLOB)");
    PeerExec(db, "CREATE TABLE Settings (Version SMALLINT NOT NULL, Styles BLOB)");
    PeerExec(db, "INSERT INTO Settings VALUES (6, NULL)");
    PeerExec(db, "BEGIN");
    sqlite3_stmt* st = PeerPrepare(db, "INSERT INTO Recipes (ID, ParentID, ItemType, Mark, Name, Level, SortCode, Descr, "
                                       "Comment) VALUES (?,?,?,?,?,?,?,?,?)");
    for (const BookRecipe& r : rows) {
        const int values[] = {r.ID, r.ParentID, r.ItemType, r.Mark};
        for (int i = 0; i < 4; ++i) sqlite3_bind_int(st, i + 1, values[i]);
        sqlite3_bind_text(st, 5, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
        sqlite3_bind_int(st, 6, r.Level);
        sqlite3_bind_int(st, 7, r.SortCode);
        for (int k : {0, 3}) {
            if (r.Blobs[k].empty()) sqlite3_bind_null(st, k == 0 ? 8 : 9);
            else sqlite3_bind_blob(st, k == 0 ? 8 : 9, r.Blobs[k].data(), static_cast<int>(r.Blobs[k].size()), SQLITE_STATIC);
        }
        if (sqlite3_step(st) != SQLITE_DONE) Fail("peer insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    PeerExec(db, "COMMIT");
    PeerExec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    return b;
}

// The SortCodes of the shared items and the number of items, read after a run.
struct State {
    int64_t SortCodes[kShared] = {};
    int64_t Items = 0;
};

State OurState(const std::string& file) {
    State s;
    BookFile book(Utf8ToUtf16(file));
    TABSLocalCursor& c = book.Cursor();
    c.FIndexID = -1;
    c.FirstPosition = true;
    while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) {
        const BookRecipe r = book.Current(false);
        if (r.ID >= 1 && r.ID <= kShared) s.SortCodes[r.ID - 1] = r.SortCode;
        ++s.Items;
    }
    return s;
}

State PeerState(const std::string& file) {
    State s;
    sqlite3* db = PeerOpen(file);
    sqlite3_stmt* st = PeerPrepare(db, "SELECT ID, SortCode FROM Recipes WHERE ID <= " + std::to_string(kShared));
    while (sqlite3_step(st) == SQLITE_ROW) s.SortCodes[sqlite3_column_int(st, 0) - 1] = sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);
    s.Items = PeerValue(db, "SELECT COUNT(*) FROM Recipes");
    sqlite3_close(db);
    return s;
}

struct RunResult {
    double Seconds = 0;
    Done Total;
};

RunResult RunEngine(const std::string& self, const std::string& engine, const Book& b, int processes, int ops) {
    const bool ours = engine == "ours";
    const std::string file = (ours ? b.Ours : b.Peer) + "-run";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    std::filesystem::copy_file(ours ? b.Ours : b.Peer, file);
    const State before = ours ? OurState(file) : PeerState(file);
    std::vector<std::unique_ptr<ChildProcess>> workers;
    for (int i = 0; i < processes; ++i) {
        workers.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{self, "--worker", engine, file, std::to_string(i), std::to_string(ops)}));
        if (!workers.back()->Started()) Fail("a worker did not start");
    }
    for (auto& w : workers)
        if (w->ReadLine() != "ready") Fail(engine + ": a worker could not open the file");
    const auto start = std::chrono::steady_clock::now();
    for (auto& w : workers) w->WriteLine("go");
    RunResult r;
    for (auto& w : workers) {
        std::istringstream line(w->ReadLine());
        std::string word;
        Done d;
        line >> word >> d.Inserted >> d.Deleted >> d.Failed;
        for (int64_t& u : d.Updates) line >> u;
        line >> d.LogFrames >> d.LogBytes >> d.Checkpoints;
        if (word != "done" || !line) Fail(engine + ": a worker ended without its report");
        r.Total.LogFrames += d.LogFrames;
        r.Total.LogBytes += d.LogBytes;
        r.Total.Checkpoints += d.Checkpoints;
        r.Total.Inserted += d.Inserted;
        r.Total.Deleted += d.Deleted;
        r.Total.Failed += d.Failed;
        for (int k = 0; k < kShared; ++k) r.Total.Updates[k] += d.Updates[k];
    }
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto& w : workers)
        if (w->Finish() != 0) Fail(engine + ": a worker failed");
    const State after = ours ? OurState(file) : PeerState(file);
    for (int k = 0; k < kShared; ++k)
        if (after.SortCodes[k] - before.SortCodes[k] != r.Total.Updates[k])
            Fail(engine + ": item " + std::to_string(k + 1) + " grew by " + std::to_string(after.SortCodes[k] - before.SortCodes[k]) +
                 " where " + std::to_string(r.Total.Updates[k]) + " updates were done: updates were lost");
    if (after.Items != before.Items + r.Total.Inserted - r.Total.Deleted)
        Fail(engine + ": " + std::to_string(after.Items) + " items after the run, " +
             std::to_string(before.Items + r.Total.Inserted - r.Total.Deleted) + " expected");
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--worker") == 0)
        return WorkerMain(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    int processes = 6, ops = 2000, repeat = 3;
    int32_t items = 10000, page = 4096;
    std::string makeBooksIn;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            processes = 3, ops = 300, items = 2000, repeat = 1;
            continue;
        }
        const char* v = i + 1 < argc ? argv[++i] : nullptr;
        if (v && a == "--processes") processes = std::max(1, std::atoi(v));
        else if (v && a == "--ops") ops = std::max(1, std::atoi(v));
        else if (v && a == "--items") items = std::max(kShared, std::atoi(v));
        else if (v && a == "--page") page = std::atoi(v);
        else if (v && a == "--repeat") repeat = std::max(1, std::atoi(v));
        else if (v && a == "--make-books") makeBooksIn = v;
        else Fail("usage: book_sharing [--processes N] [--ops N] [--items N] [--page 512|4096] [--repeat N] [--quick] "
                  "| --make-books DIR [--items N] [--page N]");
    }
    ABSEngineStartup();
    if (!makeBooksIn.empty()) {
        const Book b = MakeBooks(makeBooksIn, items, page);
        std::printf("%s\n%s\n", b.Ours.c_str(), b.Peer.c_str());
        ABSEngineShutdown();
        return 0;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // A folder of this run's own: two runs at once must not share (and delete) each other's books.
    std::string dirTemplate = (std::filesystem::temp_directory_path() / "book_sharing-XXXXXX").string();
    if (!mkdtemp(dirTemplate.data())) Fail("cannot make a folder in " + std::filesystem::temp_directory_path().string());
    const std::string runDir = dirTemplate;
    const Book b = MakeBooks(runDir, items, page);
    std::printf("book_sharing: %d processes x %d operations on a book of %d items, page %d, %d runs of each engine taking "
                "turns, wall clock\n",
                processes, ops, items, page, repeat);
    std::printf("ours: TABSQuery, multi-user mode, commits without a flush; peer: SQLite %s, prepared statements, WAL, "
                "synchronous=NORMAL, busy timeout 10 s, %s, wal_autocheckpoint at %lld KiB of log as ours\n",
                sqlite3_libversion(), PeerCacheText(page).c_str(),
                static_cast<long long>(TABSDiskPageManager::RedoLogCheckpointBytes() / 1024));
    const double total = double(processes) * ops;
    std::vector<double> rates[2];
    int64_t failed[2] = {0, 0};
    Done log; // ours, over every run
    for (int r = 0; r < repeat; ++r)
        for (int k = 0; k < 2; ++k) {
            const int side = (k + r) % 2;
            const RunResult res = RunEngine(self, side == 0 ? "ours" : "peer", b, processes, ops);
            rates[side].push_back(total / res.Seconds);
            failed[side] = std::max(failed[side], res.Total.Failed);
            if (side == 0) {
                log.LogFrames += res.Total.LogFrames;
                log.LogBytes += res.Total.LogBytes;
                log.Checkpoints += res.Total.Checkpoints;
            }
        }
    const Spread ours = SpreadOf(rates[0]), peer = SpreadOf(rates[1]);
    double load[3] = {0, 0, 0};
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = -1;
        std::fclose(f);
    }
    std::printf("operations per second (least/median/greatest): ours %.0f/%.0f/%.0f, peer %.0f/%.0f/%.0f\n", ours.Min,
                ours.Median, ours.Max, peer.Min, peer.Median, peer.Max);
    std::printf("ours/peer (medians) %.3f (target at least 0.7); failed operations (most in a run): ours %lld, peer "
                "%lld; no update lost; load average %.2f %.2f %.2f\n",
                ours.Median / peer.Median, static_cast<long long>(failed[0]), static_cast<long long>(failed[1]), load[0],
                load[1], load[2]);
    std::printf("ours' shared redo log: %lld frames, %.0f bytes a frame, %.2f checkpoints per 2,000 operations\n",
                static_cast<long long>(log.LogFrames), log.LogFrames ? double(log.LogBytes) / double(log.LogFrames) : 0.0,
                double(log.Checkpoints) * 2000.0 / (total * repeat));
    std::filesystem::remove_all(runDir);
    ABSEngineShutdown();
    return 0;
}
