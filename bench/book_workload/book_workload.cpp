// A recipe book's life in a database file, beside SQLite.
//
// The book: --rows recipes (10,000) in Recipes as the book defines it (eleven columns, idxID), each
// with four BLOB values of 1 to 8 KB of RVF-like bytes, 2% with a 60 KB picture in Descr. Phases, the
// same work on both sides:
//   1 tx    every row inserted in one transaction, committed durably, in a file of its own
//   tx/500  every row inserted in transactions of 500 rows (as an import commits), each durable
//   insert  every row on its own, as the book's import posts them: each row committed without a flush,
//           one flush at the end (peer: a transaction per row with synchronous=NORMAL, then a full
//           checkpoint)
//   read    reopen, then ID, ParentID, ItemType, Mark, Name, Level and SortCode of every row
//   tree    the book window's tree query: the items' heads in (Level, SortCode) order (ours live
//           through the query component, as the window runs it; the dataset road only)
//   show    10,000 random items found by ID through idxID with their four BLOB values read whole
//   save    1,000 durable saves: a random item's name and four values rewritten (new sizes from the same
//           distribution), each one durable commit (through the redo log, on the device when the
//           commit returns); the peer: synchronous=FULL, an UPDATE per save, in WAL and
//           again from the same state in its rollback journal (journal_mode=DELETE)
//   unflushed 1,000 more saves of the same kind (other items, other values), each committed without a
//           flush, as the book window commits on every item switch (atomic, not durable); the peer:
//           WAL with synchronous=NORMAL
//   scan    every BLOB value of every row read whole, in storage order
// and the file sizes after the insert and after the saves (the peer's after a truncating checkpoint).
// The two transaction phases run each engine in a forked child process of its own (testing/ForkedRun.h)
// and print the peak memory each added; a durable commit is ours through its redo log, the peer's in WAL
// with synchronous=FULL; timed from the first insert to the file closed.
// Ours runs the program's own road: the dataset layer (TABSDatabase, TABSTable with its fields and
// BLOB streams, FindKey on idxID, TABSQuery for the read phase, transactions through the database
// component), as app/BookTables.cpp, app/BookRows.cpp and the book window do; --road storage runs
// the storage engine's table data directly instead (testing/BookFile.h: records, BLOB streams,
// idxID), to tell the two layers' shares apart. It opens the book in every phase as the program
// does: single-user share mode, not exclusive (its only writer commits through the redo log);
// --exclusive holds it exclusively from the show phase on, --journal turns the redo log off
// (commits through the rollback journal).
// The peer is SQLite 3 through prepared statements, with the schema its users would write: ID INTEGER
// PRIMARY KEY, the small columns (Level, SortCode among them) before the four BLOB columns, so that
// reading them does not walk a row's overflow pages; WAL (for the saves also the rollback journal),
// the same page size, the page cache bytes of ours (cache_size set to our page manager's pages
// times the page size), and a WAL checkpoint at the log size in bytes at which ours checkpoints.
// The read, show and scan phases sum a hash per row (rows come in storage order, which differs
// between the engines) and the sums must agree; after the phases, untimed, every row of both files is
// read back and compared with the row the work leaves (after the transaction phases, with the row
// inserted). A difference ends the program with an error.
// Every phase is timed on the wall clock (the saves wait for the disk). The engines take turns at every
// phase (the first changes from run to run) and at every 100 saves, so both meet the machine and the
// disk in the same state (the disk's speed drifts by tens of percent within seconds); the peer's saves
// in its rollback journal follow the turns. --repeat runs (3), the median time of each phase printed
// (and the least and greatest below each page size's table); printed: ours, the peer's
// and our time / the peer's (below 1: ours is faster); the saves also against the peer's rollback
// journal.
//
// Usage: book_workload [--rows N] [--repeat N] [--page 512|4096] [--dir DIR] [--engine ours|peer]
// [--saves N] [--exclusive] [--journal] [--latency] [--checkpoint BYTES] [--phases LIST] [--quick]
// [--road dataset|storage]
// (--engine runs one side alone, for profiling; nothing is compared then; --saves below
// 1000 shortens the save phase while working on the other phases; --checkpoint sets the bound of the
// redo log's frames at which a commit checkpoints) [--clock cpu] (the phases in the
// CPU time of the thread, user and system, instead of the wall clock: steadier than the wall clock on
// a busy machine, where the wall clock follows the load; meaningless for the saves, which wait for the
// disk). --phases onetx,batches,insert,read,tree,show,save,unflushed,scan runs only the phases listed (the insert
// always runs, as it builds the book, but is reported only when listed; the rows are still checked at
// the end): for profiling one phase. --latency prints each run's percentiles of the single saves' wall
// times. --quick: 2,000 rows, 200 saves, one run.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "platform/core/Stream.h"
#include "testing/BookFile.h"
#include "testing/ForkedRun.h"
#include "testing/Spread.h"
#include "testing/SqlitePeer.h"

using namespace brimlow;
using brimlow::testing::BookFile;
using brimlow::testing::BookRecipe;
using brimlow::testing::RvfLike;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "book_workload: %s\n", what.c_str());
    std::exit(1);
}

// --clock cpu: phases timed in the CPU time of this thread (user and system, the kernel's copies of
// the file included) instead of the wall clock.
bool gCpuClock = false;
// --exclusive: the book is held exclusively for show, save and scan.
bool gExclusiveBook = false;
// --road storage: ours runs the storage engine's table data directly (testing/BookFile.h) instead of
// the dataset layer the program reads and writes its books through.
bool gDatasetRoad = true;
// --phases: the phases to run (all by default).
std::set<std::string> gPhases = {"insert", "read", "tree", "show", "save", "unflushed", "scan", "onetx", "batches"};
bool Runs(const char* phase) { return gPhases.count(phase) != 0; }
// --latency: each save's wall time, printed as percentiles per engine and run.
bool gSaveLatency = false;
// The saves take turns between the engines every this many saves.
constexpr size_t kSaveTurn = 100;
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
void PrintSaveLatency(const char* who, std::vector<double>& times) {
    if (!gSaveLatency || times.empty()) return;
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[std::min(times.size() - 1, size_t(q * double(times.size())))] * 1e3; };
    // The slow saves (over 3 ms: checkpoints, the log's growth) apart from the rest.
    double sum = 0, slowSum = 0;
    int slow = 0;
    for (const double t : times) {
        sum += t;
        if (t > 3e-3) ++slow, slowSum += t;
    }
    std::printf("  save latency %-4s ms: p10 %.3f  p50 %.3f  p90 %.3f  p99 %.3f  max %.3f  sum %.3f s (%d over 3 ms: %.3f s)\n",
                who, at(0.1), at(0.5), at(0.9), at(0.99), times.back() * 1e3, sum, slow, slowSum);
    times.clear();
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(const std::function<void()>& f) {
    if (gCpuClock) {
        const double start = ThreadCpuSeconds();
        f();
        return ThreadCpuSeconds() - start;
    }
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// RVF-like bytes: text records of words and style numbers with a little binary among them.
BookRecipe MakeRecipe(std::mt19937& rng, int32_t id) {
    BookRecipe r;
    r.ID = id;
    r.ParentID = id <= 10 ? 0 : static_cast<int32_t>(rng() % 10) + 1;
    r.ItemType = id <= 10 ? 0 : 1;
    r.Mark = static_cast<int16_t>(rng() % 5);
    r.Name = "recipe " + std::to_string(id) + " " + std::to_string(rng() % 100000);
    r.Level = id <= 10 ? 0 : 1;
    r.SortCode = id;
    for (auto& b : r.Blobs) b = RvfLike(rng, 1024 + rng() % (7 * 1024 + 1));
    if (rng() % 50 == 0) r.Blobs[0] += RvfLike(rng, 60 * 1024);
    return r;
}

struct Work {
    std::vector<BookRecipe> Rows;
    std::vector<int32_t> Show;
    std::vector<BookRecipe> Saves; // the new contents, by ID
    std::vector<BookRecipe> UnflushedSaves; // those of the saves without a flush, made after Saves
    std::map<int32_t, BookRecipe> Final; // every row as the saves leave it
};

Work MakeWork(int32_t rows, int32_t saves, int32_t unflushedSaves) {
    std::mt19937 rng(20261214u);
    Work w;
    for (int32_t i = 1; i <= rows; ++i) w.Rows.push_back(MakeRecipe(rng, i));
    for (int i = 0; i < 10000; ++i) w.Show.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(rows)) + 1);
    for (int i = 0; i < 1000; ++i) {
        BookRecipe r = MakeRecipe(rng, static_cast<int32_t>(rng() % static_cast<uint32_t>(rows)) + 1);
        if (i < saves) w.Saves.push_back(std::move(r));
    }
    for (int i = 0; i < 1000; ++i) {
        BookRecipe r = MakeRecipe(rng, static_cast<int32_t>(rng() % static_cast<uint32_t>(rows)) + 1);
        if (i < unflushedSaves) w.UnflushedSaves.push_back(std::move(r));
    }
    for (const BookRecipe& r : w.Rows) w.Final[r.ID] = r;
    for (const auto* list : {&w.Saves, &w.UnflushedSaves})
        for (const BookRecipe& r : *list) {
            BookRecipe& to = w.Final[r.ID];
            to.Name = r.Name;
            for (int k = 0; k < 4; ++k) to.Blobs[k] = r.Blobs[k];
        }
    return w;
}

// A phase run in a child process of its own: its time and the most memory it added.
struct ChildFigures {
    double Seconds = 1e9;
    int64_t AddedBytes = 0;
};

struct Figures {
    double Insert = 1e9, Read = 1e9, Tree = 1e9, Show = 1e9, Save = 1e9, Unflushed = 1e9, Scan = 1e9;
    ChildFigures OneTransaction, Batches; // the rows inserted in one transaction, in transactions of kBatchRows
    double SaveRollback = 1e9; // the peer's saves in its rollback journal
    int64_t SizeAfterInsert = 0, SizeAfterSaves = 0;
    // Per phase: the sum of one hash per row, so the order rows come in does not matter.
    uint64_t ReadSum = 0, TreeSum = 0, ShowSum = 0, ScanSum = 0;
    // Every run's time of each phase; after Keep the phases' fields hold their medians.
    std::map<std::string, std::vector<double>> Runs;
    void Keep(const Figures& f) {
        const std::pair<const char*, double Figures::*> phases[] = {
            {"insert", &Figures::Insert}, {"read", &Figures::Read},           {"tree", &Figures::Tree},
            {"show", &Figures::Show},
            {"save", &Figures::Save},     {"unflushed", &Figures::Unflushed}, {"rollback", &Figures::SaveRollback},
            {"scan", &Figures::Scan}};
        for (const auto& [name, field] : phases) {
            Runs[name].push_back(f.*field);
            this->*field = testing::SpreadOf(Runs[name]).Median;
        }
        for (auto [name, field] : {std::pair{"1 tx", &Figures::OneTransaction}, std::pair{"tx/500", &Figures::Batches}}) {
            Runs[name].push_back((f.*field).Seconds);
            (this->*field).Seconds = testing::SpreadOf(Runs[name]).Median;
            (this->*field).AddedBytes = std::max((this->*field).AddedBytes, (f.*field).AddedBytes);
        }
        SizeAfterInsert = f.SizeAfterInsert;
        SizeAfterSaves = f.SizeAfterSaves;
        ReadSum = f.ReadSum;
        TreeSum = f.TreeSum;
        ShowSum = f.ShowSum;
        ScanSum = f.ScanSum;
    }
    // "least-greatest" of a phase's runs in seconds.
    std::string Range(const char* phase) const {
        const auto it = Runs.find(phase);
        if (it == Runs.end() || it->second.empty() || it->second.front() >= 1e9) return "-";
        const testing::Spread spread = testing::SpreadOf(it->second);
        char text[48];
        std::snprintf(text, sizeof text, "%.3f-%.3f", spread.Min, spread.Max);
        return text;
    }
};

// Eight bytes per step: the hash costs both sides the same, and little beside reading the values
// (a byte at a time it took about two thirds of the scan phase on both sides).
uint64_t Mix(uint64_t h, std::string_view s) {
    const char* p = s.data();
    size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 1099511628211ull;
    }
    for (; n > 0; ++p, --n) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    return h;
}

constexpr uint64_t kHashStart = 14695981039346656037ull;

uint64_t RowHash(int64_t a, int64_t b, int64_t c, int64_t d, std::string_view name, int64_t e, int64_t g) {
    uint64_t h = Mix(kHashStart, name);
    for (int64_t v : {a, b, c, d, e, g}) h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ull;
    return h;
}

// The tree query of the book window: the items' heads in (Level, SortCode) order, as both engines run
// it; its rows are hashed in their order (SortCode is unique in the work, so the order is one).
const char* const kTreeQuery = "select ID, ParentID, ItemType, Mark, Name from Recipes order by Recipes.Level, SortCode";
const char* const kPeerTreeQuery = "SELECT ID, ParentID, ItemType, Mark, Name FROM Recipes ORDER BY Level, SortCode";
uint64_t TreeHash(uint64_t h, int64_t id, int64_t parent, int64_t type, int64_t mark, std::string_view name) {
    return (h ^ RowHash(id, parent, type, mark, name, 0, 0)) * 1099511628211ull;
}

// Untimed, after the phases: every row read back equals the row the work leaves (asInserted: the row
// as the work inserts it, before the saves), each exactly once.
class RowCheck {
public:
    RowCheck(const Work& w, const char* who, bool asInserted = false) : W(w), Who(who), AsInserted(asInserted) {}
    void Row(const BookRecipe& r) {
        const BookRecipe* expected = nullptr;
        if (AsInserted) {
            if (r.ID >= 1 && static_cast<size_t>(r.ID) <= W.Rows.size()) expected = &W.Rows[static_cast<size_t>(r.ID) - 1];
        } else if (const auto it = W.Final.find(r.ID); it != W.Final.end()) {
            expected = &it->second;
        }
        if (expected == nullptr || !Seen.insert(r.ID).second) Fail(std::string(Who) + " read row " + std::to_string(r.ID) + " twice or unknown");
        if (!(*expected == r)) Fail(std::string(Who) + " read row " + std::to_string(r.ID) + " unlike the row written");
    }
    void End() const {
        if (Seen.size() != W.Rows.size()) Fail(std::string(Who) + " read " + std::to_string(Seen.size()) + " rows");
    }

private:
    const Work& W;
    const char* Who;
    const bool AsInserted;
    std::set<int32_t> Seen;
};

// --- ours ---

// A stream's value read whole into the caller's buffer, kept from row to row (the peer likewise keeps a
// result column's buffer between rows): the buffer grows when a value is longer than any before, so no
// row pays an allocation or a clearing of its bytes.
template <class Stream>
std::string_view ReadWholeStream(Stream& blob, std::string& buffer) {
    const int64_t size = blob.Size();
    if (size < 0 || size > (int64_t(1) << 30)) Fail("ours read a value of " + std::to_string(size) + " bytes");
    if (static_cast<int64_t>(buffer.size()) < size) buffer.resize(static_cast<size_t>(size));
    int64_t done = 0;
    while (done < size) {
        const int64_t n = blob.Read(buffer.data() + done, size - done);
        if (n <= 0) break;
        done += n;
    }
    return {buffer.data(), static_cast<size_t>(done)};
}

// A field's value read whole through the engine's stream.
std::string_view ReadBlob(BookFile& book, int32_t field, std::string& buffer) {
    if (ABSGetBit(field, book.Buffer())) return {};
    auto blob = book.Table().InternalCreateBlobStream(&book.Cursor(), false, field, TABSBLOBOpenMode::bomRead);
    return ReadWholeStream(*blob, buffer);
}

// The book as the program reads and writes it (app/BookTables.cpp, app/BookRows.cpp): a database
// component over the file and the Recipes table through the dataset layer; rows posted through the
// table's fields and BLOB streams, found by FindKey on idxID, committed through the component.
class DatasetBook {
public:
    explicit DatasetBook(const std::string& path, bool exclusive = false) {
        static int opened = 0;
        FName = u"WORKLOAD" + Utf8ToUtf16(std::to_string(++opened));
        FDb.SetDatabaseName(FName);
        FDb.SetDatabaseFileName(Utf8ToUtf16(path));
        FDb.SetExclusive(exclusive);
        FDb.Open();
        FTable.SetDatabaseName(FName);
        FTable.SetTableName(u"Recipes");
        FTable.Open();
        for (int32_t f = 0; f < 11; ++f) FFields[f] = FTable.Fields()[f];
    }
    ~DatasetBook() {
        FTable.Close();
        FDb.Close();
    }
    DatasetBook(const DatasetBook&) = delete;
    DatasetBook& operator=(const DatasetBook&) = delete;

    TABSDatabase& Database() { return FDb; }
    TABSTable& Table() { return FTable; }

    void Insert(const BookRecipe& r) {
        FTable.Insert();
        FFields[0]->SetAsInteger(r.ID);
        FFields[1]->SetAsInteger(r.ParentID);
        FFields[2]->SetAsInteger(r.ItemType);
        FFields[3]->SetAsInteger(r.Mark);
        FFields[4]->SetAsString(Utf8ToUtf16(r.Name));
        FFields[9]->SetAsInteger(r.Level);
        FFields[10]->SetAsInteger(r.SortCode);
        for (int k = 0; k < 4; ++k)
            if (!r.Blobs[k].empty()) WriteBlob(k, r.Blobs[k]);
        FTable.Post();
    }
    bool FindID(int32_t id) {
        if (FTable.IndexName() != u"idxID") FTable.SetIndexName(u"idxID");
        return FTable.FindKey({Variant(id)});
    }
    // The current row's name and four values rewritten, as the book window saves an item.
    void Save(const BookRecipe& r) {
        FTable.Edit();
        FFields[4]->SetAsString(Utf8ToUtf16(r.Name));
        for (int k = 0; k < 4; ++k) WriteBlob(k, r.Blobs[k]);
        FTable.Post();
    }
    // The current row's value k (0..3) read whole through its BLOB stream into a buffer kept from row
    // to row.
    std::string_view ReadBlob(int k, std::string& buffer) {
        TField* field = FFields[testing::kRecipesBlobFields[k]];
        if (field->IsNull()) return {};
        std::unique_ptr<TStream> blob = FTable.CreateBlobStream(field, TBlobStreamMode::bmRead);
        return ReadWholeStream(*blob, buffer);
    }
    BookRecipe Current() {
        BookRecipe r;
        r.ID = FFields[0]->AsInteger();
        r.ParentID = FFields[1]->AsInteger();
        r.ItemType = static_cast<int16_t>(FFields[2]->AsInteger());
        r.Mark = static_cast<int16_t>(FFields[3]->AsInteger());
        r.Name = Utf16ToUtf8(FFields[4]->AsString());
        std::string buffer;
        for (int k = 0; k < 4; ++k) r.Blobs[k] = std::string(ReadBlob(k, buffer));
        r.Level = static_cast<uint8_t>(FFields[9]->AsInteger());
        r.SortCode = FFields[10]->AsInteger();
        return r;
    }
    // Every row in storage order (no index), untimed checks.
    template <typename F>
    void EachRow(F&& row) {
        FTable.SetIndexName(u"");
        for (FTable.First(); !FTable.Eof(); FTable.Next()) row();
    }

private:
    void WriteBlob(int k, const std::string& bytes) {
        std::unique_ptr<TStream> blob =
            FTable.CreateBlobStream(FFields[testing::kRecipesBlobFields[k]], TBlobStreamMode::bmWrite);
        blob->SetPosition(0);
        blob->SetSize(0);
        if (!bytes.empty()) blob->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }

    String FName;
    TABSDatabase FDb;
    TABSTable FTable;
    TField* FFields[11] = {};
};

// Writes the files of earlier runs out before a run starts: their writeback would otherwise fall
// into this run's phases (a run right after another measured up to 40 % slower).
void SettleDisk() { ::sync(); }

// --- inserting in transactions ---

// Every row inserted inside transactions of `batch` rows (all of them: one transaction), each commit
// durable (ours through its redo log; the peer in WAL with synchronous=FULL), timed from the first
// insert to the file closed. Each engine's phase runs in a forked child process (testing/ForkedRun.h),
// so that the peak memory it adds is its own.
constexpr size_t kBatchRows = 500;

template <typename Insert>
ChildFigures InChild(const char* who, size_t batch, Insert insert) {
    const testing::ForkedRunResult r = testing::RunForked(insert);
    if (!r.Ok) Fail(std::string(who) + ", transactions of " + std::to_string(batch) + " rows: " + r.Error);
    return {r.Value, r.AddedBytes};
}

double OursInsertInTransactions(const Work& w, int32_t pageSize, const std::string& path, size_t batch) {
    std::filesystem::remove(path);
    const String file = Utf8ToUtf16(path);
    BookFile::Create(file, pageSize);
    SettleDisk();
    if (gDatasetRoad)
        return Seconds([&] {
            DatasetBook book(path);
            for (size_t i = 0; i < w.Rows.size(); ++i) {
                if (i % batch == 0) book.Database().StartTransaction();
                book.Insert(w.Rows[i]);
                if ((i + 1) % batch == 0 || i + 1 == w.Rows.size()) book.Database().Commit(true);
            }
        });
    return Seconds([&] {
        BookFile book(file);
        TABSBaseSession& session = book.Session();
        for (size_t i = 0; i < w.Rows.size(); ++i) {
            if (i % batch == 0) session.InTransaction = true;
            book.Insert(w.Rows[i]);
            if ((i + 1) % batch == 0 || i + 1 == w.Rows.size()) {
                session.InTransaction = false;
                book.Data().Commit(session.SessionID, true);
            }
        }
    });
}

double PeerInsertInTransactions(const Work& w, int32_t pageSize, const std::string& path, size_t batch);

// One run of ours, phase by phase (the driver lets the engines take turns at every phase).
class OursRun {
public:
    OursRun(const Work& w, int32_t pageSize, std::string path)
        : W(w), PageSize(pageSize), Path(std::move(path)), File(Utf8ToUtf16(Path)) {}

    // Every row inserted in transactions of `batch` rows into a file of its own, in a child process.
    void Transactions(size_t batch) {
        const std::string path = Path.substr(0, Path.size() - 4) + "-tx.qbk";
        const ChildFigures f = InChild("ours", batch, [&] { return OursInsertInTransactions(W, PageSize, path, batch); });
        (batch >= W.Rows.size() ? F.OneTransaction : F.Batches) = f;
        if (gDatasetRoad) {
            DatasetBook book(path);
            RowCheck check(W, "ours (transactions)", true);
            book.EachRow([&] { check.Row(book.Current()); });
            check.End();
        } else {
            BookFile book(Utf8ToUtf16(path));
            RowCheck check(W, "ours (transactions)", true);
            TABSLocalCursor& c = book.Cursor();
            c.FIndexID = -1;
            c.FirstPosition = true;
            while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) check.Row(book.Current());
            check.End();
        }
        std::filesystem::remove(path);
    }

    void Insert() {
        std::filesystem::remove(Path);
        SettleDisk();
        BookFile::Create(File, PageSize);
        if (gDatasetRoad) {
            // Each row committed without a flush, one flush at the end.
            F.Insert = Seconds([&] {
                DatasetBook book(Path);
                for (const BookRecipe& r : W.Rows) {
                    book.Database().StartTransaction();
                    book.Insert(r);
                    book.Database().Commit(false);
                }
                book.Database().FlushBuffers();
            });
        } else {
            F.Insert = Seconds([&] {
                BookFile book(File);
                for (const BookRecipe& r : W.Rows) book.Insert(r);
                book.Data().FlushBuffers();
            });
        }
        F.SizeAfterInsert = static_cast<int64_t>(std::filesystem::file_size(Path));
    }

    void Read() {
        if (gDatasetRoad) {
            // The columns through a query, as the book's tree reads them (in storage order, as the
            // peer's SELECT without ORDER BY).
            F.Read = Seconds([&] {
                DatasetBook reopened(Path); // the book is opened again, its caches cold
                TABSQuery q;
                q.SetDatabaseName(reopened.Database().DatabaseName());
                q.SetSQLText(u"select ID, ParentID, ItemType, Mark, Name, Recipes.Level, SortCode from Recipes");
                q.Open();
                TField* f[7];
                for (int32_t i = 0; i < 7; ++i) f[i] = q.Fields()[i];
                int64_t n = 0;
                std::string name;
                for (q.First(); !q.Eof(); q.Next()) {
                    name = Utf16ToUtf8(f[4]->AsString());
                    F.ReadSum += RowHash(f[0]->AsInteger(), f[1]->AsInteger(), f[2]->AsInteger(), f[3]->AsInteger(), name,
                                         f[5]->AsInteger(), f[6]->AsInteger());
                    ++n;
                }
                q.Close();
                if (n != static_cast<int64_t>(W.Rows.size())) Fail("ours read " + std::to_string(n) + " rows");
            });
            return;
        }
        F.Read = Seconds([&] {
            BookFile reopened(File); // the book is opened again, its caches cold
            TABSLocalCursor& rc = reopened.Cursor();
            rc.FirstPosition = true;
            int64_t n = 0;
            while (rc.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) {
                // The columns read in place, as the peer's are (its text through a pointer, no copy).
                const BookFile& b = reopened;
                F.ReadSum += RowHash(b.Get<int32_t>(0), b.Get<int32_t>(1), b.Get<int16_t>(2), b.Get<int16_t>(3),
                                     b.GetStringView(4), b.Get<uint8_t>(9), b.Get<int32_t>(10));
                ++n;
            }
            if (n != static_cast<int64_t>(W.Rows.size())) Fail("ours read " + std::to_string(n) + " rows");
        });
    }

    // The book stays open from here to the end of the run.
    void Open() {
        if (gDatasetRoad) Dataset = std::make_unique<DatasetBook>(Path, gExclusiveBook);
        else Book = std::make_unique<BookFile>(File, false, u"Recipes", gExclusiveBook);
    }

    // The book window's tree query through the query component, live as the window runs it (the
    // dataset road only: the storage road has no query).
    void Tree() {
        if (!gDatasetRoad) return;
        F.Tree = Seconds([&] {
            TABSQuery q;
            q.SetDatabaseName(Dataset->Database().DatabaseName());
            q.SetRequestLive(true);
            q.SetSQLText(Utf8ToUtf16(kTreeQuery));
            q.Open();
            TField* f[5];
            for (int32_t i = 0; i < 5; ++i) f[i] = q.Fields()[i];
            uint64_t h = kHashStart;
            int64_t n = 0;
            std::string name;
            for (q.First(); !q.Eof(); q.Next()) {
                name = Utf16ToUtf8(f[4]->AsString());
                h = TreeHash(h, f[0]->AsInteger(), f[1]->AsInteger(), f[2]->AsInteger(), f[3]->AsInteger(), name);
                ++n;
            }
            q.Close();
            if (n != static_cast<int64_t>(W.Rows.size())) Fail("ours' tree query gave " + std::to_string(n) + " rows");
            F.TreeSum = h;
        });
    }

    void Show() {
        if (gDatasetRoad) {
            F.Show = Seconds([&] {
                for (int32_t id : W.Show) {
                    if (!Dataset->FindID(id)) Fail("ours cannot find " + std::to_string(id));
                    uint64_t h = kHashStart;
                    for (int k = 0; k < 4; ++k) h = Mix(h, Dataset->ReadBlob(k, Buffers[k])) * 31;
                    F.ShowSum += h;
                }
            });
            return;
        }
        F.Show = Seconds([&] {
            for (int32_t id : W.Show) {
                if (!Book->FindID(id)) Fail("ours cannot find " + std::to_string(id));
                uint64_t h = kHashStart;
                for (int k = 0; k < 4; ++k) h = Mix(h, ReadBlob(*Book, testing::kRecipesBlobFields[k], Buffers[k])) * 31;
                F.ShowSum += h;
            }
        });
    }

    // Saves [from, to) of the work's saves; the phase's time is the sum over the calls.
    void Saves(size_t from, size_t to, bool durable = true) {
        if (gDatasetRoad) {
            const double t = Seconds([&] {
                for (size_t i = from; i < to; ++i) {
                    const BookRecipe& r = durable ? W.Saves[i] : W.UnflushedSaves[i];
                    const double started = gSaveLatency ? Now() : 0;
                    if (!Dataset->FindID(r.ID)) Fail("ours cannot find " + std::to_string(r.ID));
                    Dataset->Database().StartTransaction();
                    Dataset->Save(r);
                    Dataset->Database().Commit(durable);
                    if (gSaveLatency) SaveTimes.push_back(Now() - started);
                }
            });
            double& phase = durable ? F.Save : F.Unflushed;
            phase = (from == 0 ? 0 : phase) + t;
            return;
        }
        BookFile& book = *Book;
        const double t = Seconds([&] {
            for (size_t i = from; i < to; ++i) {
                const BookRecipe& r = durable ? W.Saves[i] : W.UnflushedSaves[i];
                const double started = gSaveLatency ? Now() : 0;
                if (!book.FindID(r.ID)) Fail("ours cannot find " + std::to_string(r.ID));
                book.Session().InTransaction = true;
                book.SetString(4, r.Name);
                for (int k = 0; k < 4; ++k) book.SetBlob(testing::kRecipesBlobFields[k], r.Blobs[k]);
                if (!book.Post(false)) Fail("ours refused a save");
                book.Session().InTransaction = false;
                book.Data().Commit(book.Session().SessionID, durable);
                if (gSaveLatency) SaveTimes.push_back(Now() - started);
            }
        });
        double& phase = durable ? F.Save : F.Unflushed;
        phase = (from == 0 ? 0 : phase) + t;
    }
    void PrintLatency() { PrintSaveLatency("ours", SaveTimes); }

    void Scan() {
        if (gDatasetRoad) {
            TABSTable& t = Dataset->Table();
            F.Scan = Seconds([&] {
                t.SetIndexName(u"");
                for (t.First(); !t.Eof(); t.Next()) {
                    uint64_t h = kHashStart;
                    for (int k = 0; k < 4; ++k) h = Mix(h, Dataset->ReadBlob(k, Buffers[k])) * 31;
                    F.ScanSum += h;
                }
            });
            return;
        }
        TABSLocalCursor& c = Book->Cursor();
        F.Scan = Seconds([&] {
            c.FIndexID = -1;
            c.FirstPosition = true;
            while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) {
                uint64_t h = kHashStart;
                for (int k = 0; k < 4; ++k) h = Mix(h, ReadBlob(*Book, testing::kRecipesBlobFields[k], Buffers[k])) * 31;
                F.ScanSum += h;
            }
        });
    }

    // Untimed: the size after the saves, and every row as the work leaves it.
    Figures Finish() {
        F.SizeAfterSaves = static_cast<int64_t>(std::filesystem::file_size(Path));
        if (gDatasetRoad) {
            RowCheck check(W, "ours");
            Dataset->EachRow([&] { check.Row(Dataset->Current()); });
            check.End();
            Dataset.reset();
            return F;
        }
        TABSLocalCursor& c = Book->Cursor();
        RowCheck check(W, "ours");
        c.FIndexID = -1;
        c.FirstPosition = true;
        while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) check.Row(Book->Current());
        check.End();
        Book.reset();
        return F;
    }

private:
    const Work& W;
    const int32_t PageSize;
    const std::string Path;
    const String File;
    Figures F;
    std::unique_ptr<BookFile> Book;
    std::unique_ptr<DatasetBook> Dataset;
    std::string Buffers[4];
    std::vector<double> SaveTimes;
};

// --- the peer ---

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) Fail(std::string(sql) + ": " + (error ? error : "?"));
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) Fail(std::string(sql) + ": " + sqlite3_errmsg(db));
    return st;
}

// Opens the peer's file with the page cache of ours in bytes (at the file's page size).
sqlite3* OpenPeer(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("sqlite3_open");
    const auto pageSize = static_cast<int32_t>(testing::PeerValue(db, "PRAGMA page_size"));
    testing::PeerMatchCache(db, pageSize);
    testing::PeerMatchCheckpoint(db, pageSize);
    return db;
}

// The peer's book as its users would define it: the small columns before the BLOB columns, so that
// reading them does not walk the rows' overflow pages. Its rows are written and read with the columns
// named, in the order of ours.
void CreatePeerTables(sqlite3* db) {
    Exec(db, "CREATE TABLE Recipes (ID INTEGER PRIMARY KEY, ParentID INTEGER, ItemType SMALLINT, Mark SMALLINT, "
             "Name VARCHAR(255), Level TINYINT, SortCode INTEGER, Descr BLOB, Struct BLOB, Cook BLOB, Comment BLOB)");
    Exec(db, "CREATE TABLE Settings (Version SMALLINT NOT NULL, Styles BLOB)");
    Exec(db, "INSERT INTO Settings VALUES (6, NULL)");
}
constexpr const char* kPeerColumns = "ID, ParentID, ItemType, Mark, Name, Descr, Struct, Cook, Comment, Level, SortCode";
const std::string kPeerInsert = std::string("INSERT INTO Recipes (") + kPeerColumns + ") VALUES (?,?,?,?,?,?,?,?,?,?,?)";
const std::string kPeerSelect = std::string("SELECT ") + kPeerColumns + " FROM Recipes";

std::string_view BlobOf(sqlite3_stmt* st, int col) {
    const void* p = sqlite3_column_blob(st, col);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, col))) : std::string_view();
}

void BindRecipe(sqlite3_stmt* st, const BookRecipe& r, bool withID) {
    int i = 1;
    if (withID) sqlite3_bind_int(st, i++, r.ID);
    sqlite3_bind_int(st, i++, r.ParentID);
    sqlite3_bind_int(st, i++, r.ItemType);
    sqlite3_bind_int(st, i++, r.Mark);
    sqlite3_bind_text(st, i++, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
    for (const std::string& b : r.Blobs) {
        if (b.empty())
            sqlite3_bind_null(st, i++);
        else
            sqlite3_bind_blob(st, i++, b.data(), static_cast<int>(b.size()), SQLITE_STATIC);
    }
    sqlite3_bind_int(st, i++, r.Level);
    sqlite3_bind_int(st, i++, r.SortCode);
}

int64_t PeerSize(const std::string& path) {
    int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
    if (std::filesystem::exists(path + "-wal")) size += static_cast<int64_t>(std::filesystem::file_size(path + "-wal"));
    return size;
}

void CheckPeerRows(const Work& w, const std::string& path, const char* who, bool asInserted = false);

// One run of the peer, phase by phase, as OursRun.
class PeerRun {
public:
    PeerRun(const Work& w, int32_t pageSize, std::string path) : W(w), PageSize(pageSize), Path(std::move(path)) {}

    // As OursRun::Transactions.
    void Transactions(size_t batch) {
        const std::string path = Path + "-tx";
        const ChildFigures f = InChild("peer", batch, [&] { return PeerInsertInTransactions(W, PageSize, path, batch); });
        (batch >= W.Rows.size() ? F.OneTransaction : F.Batches) = f;
        CheckPeerRows(W, path, "peer (transactions)", true);
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    }
    ~PeerRun() {
        for (sqlite3_stmt* st : {SaveStatement, RollbackStatement})
            if (st != nullptr) sqlite3_finalize(st);
        if (Rollback != nullptr) sqlite3_close(Rollback);
        if (Db != nullptr) sqlite3_close(Db);
    }

    void Insert() {
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(Path + suffix);
        SettleDisk();
        {
            sqlite3* db = OpenPeer(Path);
            Exec(db, ("PRAGMA page_size=" + std::to_string(PageSize)).c_str());
            Exec(db, "PRAGMA journal_mode=WAL");
            CreatePeerTables(db);
            sqlite3_close(db);
        }
        F.Insert = Seconds([&] {
            sqlite3* db = OpenPeer(Path);
            Exec(db, "PRAGMA synchronous=NORMAL");
            sqlite3_stmt* st = Prepare(db, kPeerInsert.c_str());
            for (const BookRecipe& r : W.Rows) {
                Exec(db, "BEGIN");
                BindRecipe(st, r, true);
                if (sqlite3_step(st) != SQLITE_DONE) Fail("peer insert");
                sqlite3_reset(st);
                Exec(db, "COMMIT");
            }
            sqlite3_finalize(st);
            Exec(db, "PRAGMA wal_checkpoint(FULL)");
            sqlite3_close(db);
        });
        F.SizeAfterInsert = PeerSize(Path);
    }

    void Read() {
        F.Read = Seconds([&] {
            sqlite3* reopened = OpenPeer(Path);
            sqlite3_stmt* st = Prepare(reopened, "SELECT ID, ParentID, ItemType, Mark, Name, Level, SortCode FROM Recipes");
            int64_t n = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 4));
                F.ReadSum += RowHash(sqlite3_column_int(st, 0), sqlite3_column_int(st, 1), sqlite3_column_int(st, 2),
                                     sqlite3_column_int(st, 3), name ? name : "", sqlite3_column_int(st, 5),
                                     sqlite3_column_int(st, 6));
                ++n;
            }
            sqlite3_finalize(st);
            sqlite3_close(reopened);
            if (n != static_cast<int64_t>(W.Rows.size())) Fail("peer read " + std::to_string(n) + " rows");
        });
    }

    // The file stays open from here to the end of the run.
    void Open() { Db = OpenPeer(Path); }

    void Tree() {
        F.Tree = Seconds([&] {
            sqlite3_stmt* st = Prepare(Db, kPeerTreeQuery);
            uint64_t h = kHashStart;
            int64_t n = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 4));
                h = TreeHash(h, sqlite3_column_int(st, 0), sqlite3_column_int(st, 1), sqlite3_column_int(st, 2),
                             sqlite3_column_int(st, 3), name ? name : "");
                ++n;
            }
            sqlite3_finalize(st);
            if (n != static_cast<int64_t>(W.Rows.size())) Fail("peer's tree query gave " + std::to_string(n) + " rows");
            F.TreeSum = h;
        });
    }

    void Show() {
        F.Show = Seconds([&] {
            sqlite3_stmt* st = Prepare(Db, (kPeerSelect + " WHERE ID = ?").c_str());
            for (int32_t id : W.Show) {
                sqlite3_bind_int(st, 1, id);
                if (sqlite3_step(st) != SQLITE_ROW) Fail("peer cannot find " + std::to_string(id));
                uint64_t h = kHashStart;
                for (int col = 5; col <= 8; ++col) h = Mix(h, BlobOf(st, col)) * 31;
                F.ShowSum += h;
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
        });
    }

    // Untimed: the same saves from the same state also go through the rollback journal, in a copy of
    // the checkpointed file; both with synchronous=FULL.
    void PrepareSaves(bool withRollback) {
        Exec(Db, "PRAGMA wal_checkpoint(TRUNCATE)");
        SaveStatement = PrepareSaveStatement(Db);
        if (!withRollback) return;
        std::filesystem::copy_file(Path, RollbackPath(), std::filesystem::copy_options::overwrite_existing);
        Rollback = OpenPeer(RollbackPath());
        Exec(Rollback, "PRAGMA journal_mode=DELETE");
        RollbackStatement = PrepareSaveStatement(Rollback);
    }

    // Saves [from, to) in WAL, as OursRun::Saves.
    void Saves(size_t from, size_t to) {
        const double t = Seconds([&] { SaveRange(Db, SaveStatement, W.Saves, from, to, &SaveTimes); });
        F.Save = (from == 0 ? 0 : F.Save) + t;
    }
    // The same saves, with synchronous=NORMAL.
    void UnflushedSaves(size_t from, size_t to) {
        if (from == 0) Exec(Db, "PRAGMA synchronous=NORMAL");
        const double t = Seconds([&] { SaveRange(Db, SaveStatement, W.UnflushedSaves, from, to, nullptr); });
        F.Unflushed = (from == 0 ? 0 : F.Unflushed) + t;
    }
    void RollbackSaves(size_t from, size_t to) {
        const double t = Seconds([&] { SaveRange(Rollback, RollbackStatement, W.Saves, from, to, nullptr); });
        F.SaveRollback = (from == 0 ? 0 : F.SaveRollback) + t;
    }
    void PrintLatency() { PrintSaveLatency("peer", SaveTimes); }

    void Scan() {
        F.Scan = Seconds([&] {
            sqlite3_stmt* st = Prepare(Db, "SELECT Descr, Struct, Cook, Comment FROM Recipes");
            while (sqlite3_step(st) == SQLITE_ROW) {
                uint64_t h = kHashStart;
                for (int col = 0; col < 4; ++col) h = Mix(h, BlobOf(st, col)) * 31;
                F.ScanSum += h;
            }
            sqlite3_finalize(st);
        });
    }

    // Untimed: the sizes after the saves, and every row of both files as the work leaves it.
    Figures Finish() {
        // The rollback journal's copy takes the saves without a flush too (untimed), so that it holds
        // the rows the work leaves.
        if (Rollback != nullptr) SaveRange(Rollback, RollbackStatement, W.UnflushedSaves, 0, W.UnflushedSaves.size(), nullptr);
        for (sqlite3_stmt** st : {&SaveStatement, &RollbackStatement}) {
            if (*st != nullptr) sqlite3_finalize(*st);
            *st = nullptr;
        }
        if (Rollback != nullptr) {
            sqlite3_close(Rollback);
            Rollback = nullptr;
            CheckPeerRows(W, RollbackPath(), "peer (rollback journal)");
            std::filesystem::remove(RollbackPath());
        }
        Exec(Db, "PRAGMA wal_checkpoint(TRUNCATE)");
        sqlite3_close(Db);
        Db = nullptr;
        F.SizeAfterSaves = PeerSize(Path);
        CheckPeerRows(W, Path, "peer");
        return F;
    }

private:
    std::string RollbackPath() const { return Path + "-rollback"; }

    static sqlite3_stmt* PrepareSaveStatement(sqlite3* db) {
        Exec(db, "PRAGMA synchronous=FULL");
        return Prepare(db, "UPDATE Recipes SET Name = ?5, Descr = ?6, Struct = ?7, Cook = ?8, Comment = ?9 WHERE ID = ?1");
    }

    // Durable saves, an UPDATE each.
    void SaveRange(sqlite3* db, sqlite3_stmt* st, const std::vector<BookRecipe>& saves, size_t from, size_t to,
                   std::vector<double>* times) {
        for (size_t i = from; i < to; ++i) {
            const BookRecipe& r = saves[i];
            const double started = times != nullptr && gSaveLatency ? Now() : 0;
            sqlite3_bind_int(st, 1, r.ID);
            sqlite3_bind_text(st, 5, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
            for (int k = 0; k < 4; ++k)
                sqlite3_bind_blob(st, 6 + k, r.Blobs[k].data(), static_cast<int>(r.Blobs[k].size()), SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_DONE || sqlite3_changes(db) != 1) Fail("peer save");
            sqlite3_reset(st);
            if (times != nullptr && gSaveLatency) times->push_back(Now() - started);
        }
    }

    const Work& W;
    const int32_t PageSize;
    const std::string Path;
    Figures F;
    sqlite3* Db = nullptr;
    sqlite3* Rollback = nullptr;
    sqlite3_stmt* SaveStatement = nullptr;
    sqlite3_stmt* RollbackStatement = nullptr;
    std::vector<double> SaveTimes;
};

// Untimed: every row of the peer's file is the row the work leaves.
void CheckPeerRows(const Work& w, const std::string& path, const char* who, bool asInserted) {
    sqlite3* db = OpenPeer(path);
    RowCheck check(w, who, asInserted);
    sqlite3_stmt* st = Prepare(db, kPeerSelect.c_str());
    while (sqlite3_step(st) == SQLITE_ROW) {
        BookRecipe r;
        r.ID = sqlite3_column_int(st, 0);
        r.ParentID = sqlite3_column_int(st, 1);
        r.ItemType = static_cast<int16_t>(sqlite3_column_int(st, 2));
        r.Mark = static_cast<int16_t>(sqlite3_column_int(st, 3));
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 4));
        r.Name = name ? name : "";
        for (int k = 0; k < 4; ++k) r.Blobs[k] = std::string(BlobOf(st, 5 + k));
        r.Level = static_cast<uint8_t>(sqlite3_column_int(st, 9));
        r.SortCode = sqlite3_column_int(st, 10);
        check.Row(r);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    check.End();
}

double PeerInsertInTransactions(const Work& w, int32_t pageSize, const std::string& path, size_t batch) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    {
        sqlite3* db = OpenPeer(path);
        Exec(db, ("PRAGMA page_size=" + std::to_string(pageSize)).c_str());
        Exec(db, "PRAGMA journal_mode=WAL");
        CreatePeerTables(db);
        sqlite3_close(db);
    }
    SettleDisk();
    return Seconds([&] {
        sqlite3* db = OpenPeer(path);
        Exec(db, "PRAGMA synchronous=FULL");
        sqlite3_stmt* st = Prepare(db, kPeerInsert.c_str());
        for (size_t i = 0; i < w.Rows.size(); ++i) {
            if (i % batch == 0) Exec(db, "BEGIN");
            BindRecipe(st, w.Rows[i], true);
            if (sqlite3_step(st) != SQLITE_DONE) Fail("peer insert");
            sqlite3_reset(st);
            if ((i + 1) % batch == 0 || i + 1 == w.Rows.size()) Exec(db, "COMMIT");
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    });
}

void Print(const char* phase, double ours, double peer) {
    std::printf("  %-9s ours %9.3f s   peer %9.3f s   ours/peer %6.2f\n", phase, ours, peer, ours / peer);
}

void PrintTransactions(const char* phase, const ChildFigures& ours, const ChildFigures& peer) {
    std::printf("  %-9s ours %9.3f s   peer %9.3f s   ours/peer %6.2f   peak memory added: ours %.1f MB, peer %.1f MB\n",
                phase, ours.Seconds, peer.Seconds, ours.Seconds / peer.Seconds, ours.AddedBytes / 1e6,
                peer.AddedBytes / 1e6);
}

void PrintOne(const char* who, const Figures& f) {
    std::printf("  %s: insert %.3f s, read %.3f s, show %.3f s, save %.3f s (rollback journal %.3f s), unflushed save %.3f s, "
                "scan %.3f s; size %lld after insert, %lld after saves\n",
                who, f.Insert, f.Read, f.Show, f.Save, f.SaveRollback, f.Unflushed, f.Scan, static_cast<long long>(f.SizeAfterInsert),
                static_cast<long long>(f.SizeAfterSaves));
}

} // namespace

int main(int argc, char** argv) {
    int32_t rows = 10000, repeat = 3, saves = 1000;
    std::vector<int32_t> pages = {512, 4096};
    std::string dir = std::filesystem::temp_directory_path().string();
    std::string engine = "both";
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--exclusive" || a == "--journal" || a == "--latency" || a == "--quick") {
            if (a == "--exclusive") gExclusiveBook = true;
            else if (a == "--latency") gSaveLatency = true;
            else if (a == "--quick") rows = 2000, saves = 200, repeat = 1;
            else TABSDiskPageManager::SetRedoLogAllowed(false);
            --i;
            continue;
        }
        if (i + 1 >= argc) Fail("option " + a + " needs a value");
        if (a == "--rows") rows = std::atoi(argv[i + 1]);
        else if (a == "--repeat") repeat = std::atoi(argv[i + 1]);
        else if (a == "--page") pages = {std::atoi(argv[i + 1])};
        else if (a == "--dir") dir = argv[i + 1];
        else if (a == "--engine") engine = argv[i + 1];
        else if (a == "--saves") saves = std::atoi(argv[i + 1]);
        else if (a == "--checkpoint") TABSDiskPageManager::SetRedoLogCheckpointBytes(std::atoll(argv[i + 1]));
        else if (a == "--clock") gCpuClock = std::string(argv[i + 1]) == "cpu";
        else if (a == "--road") gDatasetRoad = std::string(argv[i + 1]) != "storage";
        else if (a == "--phases") {
            gPhases.clear();
            std::string list = argv[i + 1];
            for (size_t at = 0; at <= list.size();) {
                const size_t end = std::min(list.find(',', at), list.size());
                const std::string phase = list.substr(at, end - at);
                if (phase != "insert" && phase != "read" && phase != "tree" && phase != "show" && phase != "save" && phase != "unflushed" && phase != "scan" &&
                    phase != "onetx" && phase != "batches")
                    Fail("unknown phase " + phase);
                gPhases.insert(phase);
                at = end + 1;
            }
        }
        else Fail("unknown option " + a);
    }
    if (rows < 1 || repeat < 1) Fail("--rows and --repeat must be positive");
    if (engine != "both" && engine != "ours" && engine != "peer") Fail("--engine is ours or peer");
    if (saves < 0 || saves > 1000) Fail("--saves is 0 to 1000");
    ABSEngineStartup();
    // The rows are checked against the saves made.
    const Work w = MakeWork(rows, Runs("save") ? saves : 0, Runs("unflushed") ? saves : 0);
    std::map<int32_t, Figures> ours, peer;
    for (int r = 0; r < repeat; ++r)
        for (int32_t page : pages) {
            const std::string base = dir + "/book_workload_" + std::to_string(page);
            const bool withOurs = engine != "peer", withPeer = engine != "ours";
            OursRun o(w, page, base + ".qbk");
            PeerRun p(w, page, base + ".sqlite");
            // The engines take turns at every phase, the first changing from run to run, so that both
            // meet the machine's and the disk's state of the same moment; the saves take turns every
            // kSaveTurn saves (the disk's speed drifts within seconds).
            const auto turn = [&](const std::function<void()>& ours, const std::function<void()>& peer) {
                if (r % 2 == 0) {
                    if (withOurs) ours();
                    if (withPeer) peer();
                } else {
                    if (withPeer) peer();
                    if (withOurs) ours();
                }
            };
            if (Runs("onetx")) turn([&] { o.Transactions(w.Rows.size()); }, [&] { p.Transactions(w.Rows.size()); });
            if (Runs("batches")) turn([&] { o.Transactions(kBatchRows); }, [&] { p.Transactions(kBatchRows); });
            turn([&] { o.Insert(); }, [&] { p.Insert(); });
            if (Runs("read")) turn([&] { o.Read(); }, [&] { p.Read(); });
            turn([&] { o.Open(); }, [&] { p.Open(); });
            if (Runs("tree") && gDatasetRoad) turn([&] { o.Tree(); }, [&] { p.Tree(); });
            if (Runs("show")) turn([&] { o.Show(); }, [&] { p.Show(); });
            if (withPeer && (Runs("save") || Runs("unflushed"))) p.PrepareSaves(Runs("save"));
            if (Runs("save")) {
                for (size_t from = 0; from < w.Saves.size(); from += kSaveTurn) {
                    const size_t to = std::min(w.Saves.size(), from + kSaveTurn);
                    turn([&] { o.Saves(from, to); }, [&] { p.Saves(from, to); });
                }
                if (withOurs) o.PrintLatency();
                if (withPeer) p.PrintLatency();
                // The peer's rollback journal is compared with ours' saves above.
                if (withPeer) p.RollbackSaves(0, w.Saves.size());
            }
            if (Runs("unflushed"))
                for (size_t from = 0; from < w.UnflushedSaves.size(); from += kSaveTurn) {
                    const size_t to = std::min(w.UnflushedSaves.size(), from + kSaveTurn);
                    turn([&] { o.Saves(from, to, false); }, [&] { p.UnflushedSaves(from, to); });
                }
            if (Runs("scan")) turn([&] { o.Scan(); }, [&] { p.Scan(); });
            if (withOurs) ours[page].Keep(o.Finish());
            if (withPeer) peer[page].Keep(p.Finish());
        }
    std::printf("book_workload: %d recipes, median of %d runs (%s)\n", rows, repeat,
                gCpuClock ? "CPU time of the thread" : "wall clock");
    std::printf("ours: %s, single-user share mode%s, %s; peer: SQLite %s, prepared "
                "statements, small columns before the BLOBs, WAL, the page cache bytes of ours (%d pages), a "
                "checkpoint at %lld KiB of log as ours\n",
                gDatasetRoad ? "the dataset layer (TABSDatabase, TABSTable, TABSQuery), as the program"
                             : "the storage engine's table data",
                gExclusiveBook ? " (held exclusively for show, save and scan)" : "",
                TABSDiskPageManager::RedoLogAllowed() ? "redo log" : "rollback journal", sqlite3_libversion(),
                testing::OurCachePages(), static_cast<long long>(TABSDiskPageManager::RedoLogCheckpointBytes() / 1024));
    for (int32_t page : pages) {
        const Figures& o = ours[page];
        const Figures& p = peer[page];
        std::printf("page size %d\n", page);
        if (engine != "both") {
            PrintOne(engine.c_str(), engine == "ours" ? o : p);
            continue;
        }
        if (Runs("onetx")) PrintTransactions("1 tx", o.OneTransaction, p.OneTransaction);
        if (Runs("batches")) PrintTransactions("tx/500", o.Batches, p.Batches);
        if (Runs("insert")) Print("insert", o.Insert, p.Insert);
        if (Runs("read")) Print("read", o.Read, p.Read);
        if (Runs("tree") && gDatasetRoad) Print("tree", o.Tree, p.Tree);
        if (Runs("show")) Print("show", o.Show, p.Show);
        if (Runs("save")) {
            Print("save", o.Save, p.Save);
            std::printf("  %-9s ours %9.3f s   peer %9.3f s   ours/peer %6.2f (rollback journal; target at most 1.20)\n",
                        "save", o.Save, p.SaveRollback, o.Save / p.SaveRollback);
        }
        if (Runs("unflushed")) Print("unflushed", o.Unflushed, p.Unflushed);
        if (Runs("scan")) Print("scan", o.Scan, p.Scan);
        std::printf("  least-greatest of the runs (s):");
        for (const char* phase : {"1 tx", "tx/500", "insert", "read", "tree", "show", "save", "unflushed", "scan"})
            if (Runs(phase == std::string("1 tx") ? "onetx" : phase == std::string("tx/500") ? "batches" : phase))
                std::printf(" %s ours %s peer %s;", phase, o.Range(phase).c_str(), p.Range(phase).c_str());
        std::printf("\n");
        std::printf("  size after insert: ours %lld, peer %lld, ours/peer %.3f\n", static_cast<long long>(o.SizeAfterInsert),
                    static_cast<long long>(p.SizeAfterInsert), double(o.SizeAfterInsert) / double(p.SizeAfterInsert));
        std::printf("  size after saves:  ours %lld (+%.2f%%), peer %lld (+%.2f%%)\n",
                    static_cast<long long>(o.SizeAfterSaves), 100.0 * (double(o.SizeAfterSaves) / double(o.SizeAfterInsert) - 1),
                    static_cast<long long>(p.SizeAfterSaves), 100.0 * (double(p.SizeAfterSaves) / double(p.SizeAfterInsert) - 1));
        if (o.ReadSum != p.ReadSum || o.TreeSum != p.TreeSum || o.ShowSum != p.ShowSum || o.ScanSum != p.ScanSum) {
            std::printf("  CHECKSUM MISMATCH (read %s, tree %s, show %s, scan %s)\n", o.ReadSum == p.ReadSum ? "same" : "differs",
                        o.TreeSum == p.TreeSum ? "same" : "differs",
                        o.ShowSum == p.ShowSum ? "same" : "differs", o.ScanSum == p.ScanSum ? "same" : "differs");
            return 1;
        }
    }
    ABSEngineShutdown();
    return 0;
}
