// Book files used from outside one process: a second process (a spawned helper) shares a book with
// this one in multi-user and single-user mode, and qbk-dump prints a book's tables and rows, checked
// by python3's json and hashlib.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/ABSBTreeRecordIndex.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "platform/core/ScopeGuard.h"
#include "testing/BookFile.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "PageStoreTestSupport.h"
#include "tests/dbengine/storage/SearchTestSupport.h"

namespace brimlow {
namespace book_file_test {

using namespace brimlow::testing;

// The book helper on the file in the mode (and "exclusive" or "readonly", when given).
std::unique_ptr<ChildProcess> Helper(const String& file, const char* mode, const char* option = nullptr) {
    std::vector<std::string> args = {HelperProgram("BOOK"), FileSystemName(file), mode};
    if (option) args.push_back(option);
    return std::make_unique<ChildProcess>(args);
}

std::string Ask(ChildProcess& helper, const std::string& command) {
    EXPECT_TRUE(helper.WriteLine(command));
    return helper.ReadLine();
}

TEST(BookFileProcesses, MultiUserChangesAreSeenAtOnceAndExclusiveUseConflicts) {
    TempDir dir;
    const String file = dir.File("shared.qbk");
    BookFile::Create(file, 512);
    {
        BookFile book(file, true);
        auto other = Helper(file, "multi");
        ASSERT_EQ(other->ReadLine(), "open readonly 0");
        EXPECT_EQ(Ask(*other, "insert 5"), "inserted");
        EXPECT_EQ(book.Table().InternalGetRecordCount(&book.Cursor()), 1) << "the other process's insert, at once";
        BookRecipe r;
        r.ID = 6;
        r.Blobs[0] = std::string(3000, 'b');
        book.Insert(r);
        EXPECT_EQ(Ask(*other, "count"), "2");
        ASSERT_TRUE(book.FindID(5));
        EXPECT_EQ(book.Current().Name, "from the helper");

        // This process's cursor holds its shared table lock: exclusive use elsewhere is refused.
        auto exclusive = Helper(file, "multi", "exclusive");
        EXPECT_EQ(exclusive->ReadLine(), "error 20208");
        EXPECT_EQ(exclusive->Finish(), 0);
        EXPECT_EQ(other->Finish(), 0);
    }
    EXPECT_TRUE(CheckDatabaseFile(file).Ok());
}

// An open that asks to write gets the file or an error that says who holds it, never a silent
// read-only open; one that asks to read gets it beside a writer.
TEST(BookFileProcesses, AWriterGetsTheBookOrAClearErrorAndReadersRead) {
    TempDir dir;
    const String file = dir.File("single.qbk");
    BookFile::Create(file, 512);
    {
        BookFile book(file, false);
        EXPECT_FALSE(book.Data().ReadOnly());
        // Within one process a session of the other mode is refused.
        TABSBaseSession multi;
        multi.MultiUser = true;
        EXPECT_EQ(NativeErrorOf([&] { book.Data().ConnectSession(&multi); }), 20235);
        // Across processes: another single-user writer is told that another program holds the book,
        // a multi-user one that the modes differ; a reader reads.
        auto writer = Helper(file, "single");
        EXPECT_EQ(writer->ReadLine(), "error 20330");
        EXPECT_EQ(writer->Finish(), 0);
        auto other = Helper(file, "multi");
        EXPECT_EQ(other->ReadLine(), "error 20235");
        EXPECT_EQ(other->Finish(), 0);
        auto reader = Helper(file, "single", "readonly");
        EXPECT_EQ(reader->ReadLine(), "open readonly 1");
        EXPECT_EQ(Ask(*reader, "count"), "0");
        EXPECT_NE(Ask(*reader, "insert 5"), "inserted");
        // The reader holds no connection: the writer goes on, and a reader that opens later sees it.
        BookRecipe r;
        r.ID = 6;
        book.Insert(r);
        EXPECT_EQ(reader->Finish(), 0);
        auto later = Helper(file, "single", "readonly");
        EXPECT_EQ(later->ReadLine(), "open readonly 1");
        EXPECT_EQ(Ask(*later, "count"), "1");
        EXPECT_EQ(later->Finish(), 0);
    }
    {
        BookFile book(file, true);
        auto single = Helper(file, "single");
        EXPECT_EQ(single->ReadLine(), "error 20235") << "multi-user sessions hold the book";
        EXPECT_EQ(single->Finish(), 0);
        auto reader = Helper(file, "single", "readonly");
        EXPECT_EQ(reader->ReadLine(), "open readonly 1");
        EXPECT_EQ(reader->Finish(), 0);
    }
    {
        BookFile book(file, false, u"Recipes", true); // held exclusively
        auto single = Helper(file, "single");
        EXPECT_EQ(single->ReadLine(), "error 20330");
        EXPECT_EQ(single->Finish(), 0);
    }
    auto writer = Helper(file, "single");
    EXPECT_EQ(writer->ReadLine(), "open readonly 0") << "a book nobody holds";
    EXPECT_EQ(Ask(*writer, "insert 7"), "inserted");
    EXPECT_EQ(writer->Finish(), 0);
}

// Names along an index of the book's cursor, from the first.
std::vector<std::string> NamesAlong(BookFile& book, int32_t indexID) {
    std::vector<std::string> names;
    TABSLocalCursor& c = book.Cursor();
    c.FIndexID = indexID;
    c.FirstPosition = true;
    c.LastPosition = false;
    while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) names.push_back(book.GetString(4));
    c.FIndexID = -1;
    return names;
}

TEST(BookFileSharing, ASessionsTemporaryIndexFollowsAnotherOpenersChanges) {
    TempDir dir;
    const String file = dir.File("temp-index.qbk");
    BookFile::Create(file, 512);
    // Two openers of one file in multi-user mode, each with its own handle, locks and session.
    BookFile a(file, true), b(file, true);
    for (const char* name : {"c", "a", "b"}) {
        BookRecipe r;
        r.ID = name[0];
        r.Name = name;
        a.Insert(r);
    }
    bool created = false;
    const String index = a.Table().FindOrCreateIndex(&a.Cursor(), {u"Name"}, {u"ASC"}, {u""}, created);
    ASSERT_TRUE(created);
    const int32_t id = a.IndexID(index);
    EXPECT_EQ(NamesAlong(a, id), (std::vector<std::string>{"a", "b", "c"}));
    BookRecipe r;
    r.ID = 100;
    r.Name = "ab";
    b.Insert(r);
    EXPECT_EQ(NamesAlong(a, id), (std::vector<std::string>{"a", "ab", "b", "c"})) << "rebuilt after the other's insert";
    EXPECT_EQ(b.IndexID(index), -1) << "the temporary index is the session's own";
    EXPECT_TRUE(CheckDatabaseFile(file).Ok()) << "no page of the temporary index is in the file";
}

// A temporary index keeps a copy of the records it was built from only while all of them fit its
// limit (none over it); the walk along it gives the records either way.
TEST(BookFileTemporaryIndex, KeepsTheRecordsItWasBuiltFromWithinItsLimit) {
    TempDir dir;
    const String file = dir.File("kept.qbk");
    BookFile::Create(file, 512);
    BookFile book(file);
    std::vector<std::string> names;
    for (int32_t id = 1; id <= 40; ++id) {
        BookRecipe r;
        r.ID = id;
        r.Name = "n" + std::to_string(1000 - id * 7 % 40);
        book.Insert(r);
        names.push_back(r.Name);
    }
    std::sort(names.begin(), names.end());
    const size_t recordSize = static_cast<size_t>(book.Table().RecordManager()->RecordBufferSize());
    const size_t saved = TABSBTreeRecordIndex::KeptRecordsLimit();
    ScopeGuard restore([&] { TABSBTreeRecordIndex::SetKeptRecordsLimit(saved); });
    struct Case {
        const char* rule;
        size_t limit;
        bool kept;
    };
    for (const Case& c : {Case{"all records fit", 40 * recordSize, true}, Case{"one record too many", 39 * recordSize, false},
                          Case{"no copies", 0, false}}) {
        TABSBTreeRecordIndex::SetKeptRecordsLimit(c.limit);
        bool created = false;
        const String index = book.Table().FindOrCreateIndex(&book.Cursor(), {u"Name"}, {u"ASC"}, {u""}, created);
        ASSERT_TRUE(created) << c.rule;
        const int32_t id = book.IndexID(index);
        const auto* open = dynamic_cast<const TABSBTreeRecordIndex*>(book.Table().IndexManager()->FindOpenIndex(id));
        EXPECT_EQ(open && open->KeepsRecords(), c.kept) << c.rule;
        EXPECT_EQ(NamesAlong(book, id), names) << c.rule;
        book.Table().DeleteIndex(id, &book.Cursor());
    }
}

// A table opens without a wait while another opener of the book reads the table list (its own open):
// readers share the tables lock.
TEST(BookFileSharing, ATableOpensWhileAnotherOpenerReadsTheTableList) {
    TempDir dir;
    const String file = dir.File("shared-list.qbk");
    BookFile::Create(file, 512);
    BookFile a(file, true), b(file, true);
    BookRecipe r;
    r.ID = 7;
    r.Name = "seven";
    a.Insert(r);
    b.CloseTable();
    ManualClock clock;
    ScopedClockOverride useClock(clock);
    a.Data().LockTables(true);
    b.OpenTable(u"Recipes");
    EXPECT_EQ(clock.TotalSleptMicros(), 0u) << "the open did not wait";
    a.Data().UnlockTables();
    ASSERT_TRUE(b.FindID(7));
    EXPECT_EQ(b.Current(false).Name, "seven");
}

// Rows with values of several pages each at 512 (a record's values on adjacent pages, chains read ahead
// in runs), with the seed's contents.
std::map<int32_t, BookRecipe> ValueRows(uint32_t seed, int32_t count) {
    std::mt19937 rng(seed);
    std::map<int32_t, BookRecipe> rows;
    for (int32_t id = 1; id <= count; ++id) {
        BookRecipe r;
        r.ID = id;
        r.Name = "row " + std::to_string(id);
        const size_t sizes[4] = {100 + rng() % 3000, 50 + rng() % 400, 400 + rng() % 1200, rng() % 2 ? 0 : 1 + rng() % 900};
        for (int k = 0; k < 4; ++k) r.Blobs[k] = RvfLike(rng, sizes[k]);
        rows[id] = r;
    }
    return rows;
}

// Every row read by ID and along the file, against the model.
void ExpectRows(BookFile& book, const std::map<int32_t, BookRecipe>& model, const char* when) {
    for (const auto& [id, r] : model) {
        ASSERT_TRUE(book.FindID(id)) << when;
        EXPECT_TRUE(book.Current() == r) << when << ": row " << id << " by ID";
    }
    TABSLocalCursor& c = book.Cursor();
    c.FIndexID = -1;
    c.FirstPosition = true;
    size_t n = 0;
    while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) {
        const BookRecipe r = book.Current();
        ++n;
        EXPECT_TRUE(model.count(r.ID) && model.at(r.ID) == r) << when << ": row " << r.ID << " along the file";
    }
    EXPECT_EQ(n, model.size()) << when;
}

void Rewrite(BookFile& book, const BookRecipe& r) {
    ASSERT_TRUE(book.FindID(r.ID));
    for (int k = 0; k < 4; ++k) book.SetBlob(kRecipesBlobFields[k], r.Blobs[k]);
    ASSERT_TRUE(book.Post(false));
}

// Pages read ahead in runs are the newest copy of each page: commits not yet flushed (held apart from
// the file until the flush) with a cache too small to keep them, the session's own changes inside a
// transaction and after its rollback, and another opener's commits over pages this one has cached.
TEST(BookFileSharing, ValuesReadAheadAreTheNewestCopyOfEveryPage) {
    TempDir dir;
    const String file = dir.File("read-ahead.qbk");
    BookFile::Create(file, 512);
    std::map<int32_t, BookRecipe> model = ValueRows(1, 40);
    {
        BookFile a(file);
        a.Data().DiskPageManager()->SetCacheCapacity(8); // runs of up to four pages, most pages not cached
        for (const auto& [id, r] : model) a.Insert(r);
        const std::map<int32_t, BookRecipe> changed = ValueRows(2, 40);
        for (int32_t id = 1; id <= 40; id += 3) Rewrite(a, model[id] = changed.at(id));
        ExpectRows(a, model, "committed, not flushed");

        a.Session().InTransaction = true;
        const std::map<int32_t, BookRecipe> inTransaction = ValueRows(3, 40);
        std::map<int32_t, BookRecipe> seen = model;
        for (int32_t id = 2; id <= 40; id += 4) Rewrite(a, seen[id] = inTransaction.at(id));
        ExpectRows(a, seen, "inside the transaction");
        a.Session().InTransaction = false;
        a.Data().Rollback(a.Session().SessionID);
        ExpectRows(a, model, "after the rollback");
        a.Data().FlushBuffers();
    }
    {
        BookFile a(file, true), b(file, true);
        ExpectRows(b, model, "the second opener");
        const std::map<int32_t, BookRecipe> other = ValueRows(4, 40);
        for (int32_t id = 1; id <= 40; id += 2) Rewrite(a, model[id] = other.at(id));
        ExpectRows(b, model, "after the other opener's commits");
    }
    EXPECT_TRUE(CheckDatabaseFile(file).Ok());
}

// The value read through a stream opened on the current row: half of it, then the rest after the
// changes the callback makes.
std::string ReadAcross(BookFile& book, int32_t id, int32_t field, const std::function<void()>& change) {
    EXPECT_TRUE(book.FindID(id));
    auto stream = book.Table().InternalCreateBlobStream(&book.Cursor(), false, field, TABSBLOBOpenMode::bomRead);
    std::string value(static_cast<size_t>(stream->Size()), '\0');
    const int64_t half = stream->Size() / 2;
    EXPECT_EQ(stream->Read(value.data(), half), half);
    change();
    EXPECT_EQ(stream->Read(value.data() + half, stream->Size() - half), stream->Size() - half);
    return value;
}

// A value stream keeps the bytes it opened with while the table changes under it: the row itself and
// its neighbours rewritten and committed (pages freed, used again, small items moved), rewritten inside
// the session's transaction and rolled back; a stream opened inside the transaction reads the
// transaction's bytes, also after the rollback. Rows read afterwards are the newest.
TEST(BookFileSharing, OpenValueStreamsKeepTheirBytesWhileRowsChange) {
    TempDir dir;
    const String file = dir.File("streams.qbk");
    BookFile::Create(file, 512);
    std::map<int32_t, BookRecipe> model = ValueRows(1, 12);
    BookFile a(file);
    for (const auto& [id, r] : model) a.Insert(r);
    const std::map<int32_t, BookRecipe> changed = ValueRows(2, 12), more = ValueRows(3, 12);
    for (int32_t field : {kRecipesBlobFields[0], kRecipesBlobFields[1]}) {
        SCOPED_TRACE(field);
        const int k = field == kRecipesBlobFields[0] ? 0 : 1;
        const std::string before = model[5].Blobs[k];
        EXPECT_EQ(ReadAcross(a, 5, field, [&] {
                      for (int32_t id = 4; id <= 6; ++id) Rewrite(a, model[id] = (k == 0 ? changed : more).at(id));
                      for (int32_t id = 7; id <= 12; ++id) Rewrite(a, model[id] = (k == 0 ? more : changed).at(id));
                  }),
                  before);
        const std::string committed = model[3].Blobs[k];
        EXPECT_EQ(ReadAcross(a, 3, field, [&] {
                      a.Session().InTransaction = true;
                      BookRecipe r = model[3];
                      r.Blobs[k] = "changed in the transaction";
                      Rewrite(a, r);
                      EXPECT_EQ(ReadAcross(a, 3, field, [&] {
                                    a.Session().InTransaction = false;
                                    a.Data().Rollback(a.Session().SessionID);
                                }),
                                r.Blobs[k]);
                  }),
                  committed);
        ExpectRows(a, model, "after the streams");
    }
    a.Data().FlushBuffers();
    EXPECT_TRUE(CheckDatabaseFile(file).Ok());
}

// Rows along the file (physical order) as (record page, ID, Name). With pauseAfter > 0 the walk stops
// after that many rows, runs pause (which may move the cursor) and goes on from the row it stood on.
struct WalkedRow {
    int32_t PageNo;
    int32_t ID;
    std::string Name;
    friend bool operator==(const WalkedRow&, const WalkedRow&) = default;
    friend std::ostream& operator<<(std::ostream& out, const WalkedRow& r) {
        return out << "{page " << r.PageNo << ", ID " << r.ID << ", \"" << r.Name << "\"}";
    }
};
std::vector<WalkedRow> WalkAlong(BookFile& book, size_t pauseAfter = 0, const std::function<void()>& pause = {}) {
    std::vector<WalkedRow> rows;
    TABSLocalCursor& c = book.Cursor();
    c.FIndexID = -1;
    c.FirstPosition = true;
    c.LastPosition = false;
    while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) {
        rows.push_back({c.CurrentRecordID.PageNo, book.Get<int32_t>(0), book.GetString(4)});
        if (rows.size() != pauseAfter) continue;
        const TABSPageItemID at = c.CurrentRecordID;
        pause();
        c.FIndexID = -1;
        c.CurrentRecordID = at;
        c.FirstPosition = false;
        c.LastPosition = false;
    }
    return rows;
}

// The order a walk gives its rows in: along the file (record pages ascending, a page may hold several
// rows) or along idxID (IDs strictly ascending).
enum class WalkOrder { AlongFile, ByID };
int32_t OrderKey(WalkOrder order, const WalkedRow& r) { return order == WalkOrder::ByID ? r.ID : r.PageNo; }

// The rows of a whole walk against the model (ID -> Name), in the walk's order.
void ExpectWalk(const std::vector<WalkedRow>& rows, const std::map<int32_t, std::string>& model, WalkOrder order,
                const char* when) {
    std::map<int32_t, std::string> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(seen.emplace(rows[i].ID, rows[i].Name).second) << when << ": row " << rows[i].ID << " twice";
        if (i > 0 && order == WalkOrder::ByID) {
            EXPECT_LT(rows[i - 1].ID, rows[i].ID) << when;
        } else if (i > 0) {
            EXPECT_LE(rows[i - 1].PageNo, rows[i].PageNo) << when;
        }
    }
    EXPECT_EQ(seen, model) << when;
}

// A walk paused after pauseAfter rows goes on exactly as a fresh walk over the changed table does
// beyond the page (or ID) it stood on.
void ExpectContinued(const std::vector<WalkedRow>& paused, const std::vector<WalkedRow>& fresh, size_t pauseAfter,
                     WalkOrder order, const char* when) {
    ASSERT_GE(paused.size(), pauseAfter) << when;
    const int32_t stoodOn = OrderKey(order, paused[pauseAfter - 1]);
    std::vector<WalkedRow> after(paused.begin() + std::ptrdiff_t(pauseAfter), paused.end()), expected;
    for (const WalkedRow& r : fresh)
        if (OrderKey(order, r) > stoodOn) expected.push_back(r);
    EXPECT_EQ(after, expected) << when;
}

// The book the walk tests walk: 512-byte pages, opened twice (a walks with a tiny cache of 8 pages, b
// changes it), and 60 rows with IDs 1 to 60 added by b in the given order, a value page every few rows.
struct SharedWalkBook {
    TempDir Dir;
    String File;
    std::map<int32_t, std::string> Model;
    std::unique_ptr<BookFile> A, B;

    SharedWalkBook(const char* name, const std::vector<int32_t>& ids) : File(Dir.File(name)) {
        BookFile::Create(File, 512);
        A = std::make_unique<BookFile>(File, true);
        B = std::make_unique<BookFile>(File, true);
        A->Data().DiskPageManager()->SetCacheCapacity(8);
        for (int32_t id : ids) {
            BookRecipe r;
            r.ID = id;
            r.Name = Model[id] = "row " + std::to_string(id);
            if (id % 3 != 0) r.Blobs[0] = std::string(150, char('a' + id % 26));
            B->Insert(r);
        }
    }
    static std::vector<int32_t> Ids(uint32_t shuffleSeed = 0) {
        std::vector<int32_t> ids(60);
        for (int32_t i = 0; i < 60; ++i) ids[size_t(i)] = i + 1;
        if (shuffleSeed != 0) std::shuffle(ids.begin(), ids.end(), std::mt19937(shuffleSeed));
        return ids;
    }
};

// How a walk test walks its book (stopping after pauseAfter rows to run pause) and the order it gives.
struct WalkChecks {
    std::function<std::vector<WalkedRow>(BookFile&, size_t, const std::function<void()>&)> Walk;
    WalkOrder Order;
};

// Rows a paused walk's changes touch, as positions in a walk counted from the row it pauses after
// (kLastRow: the walk's last row).
constexpr size_t kLastRow = SIZE_MAX;
struct PausedWalkChanges {
    std::vector<size_t> OtherDeletes, OtherRenames, OwnDeletes;
    size_t OwnChange;
};

// The change script of the walk tests, on a book that `a` walks and `b` shares: a walk paused after
// pauseAfter rows while the other opener deletes, renames and adds rows, while the walking session
// deletes and changes rows inside its transaction, and over that transaction's rollback. After each
// step a fresh walk matches the model and the paused walk goes on exactly as the fresh one does.
void ExpectPausedWalksSeeTheNewestRows(BookFile& a, BookFile& b, std::map<int32_t, std::string>& model,
                                       size_t pauseAfter, const WalkChecks& w, const PausedWalkChanges& rows) {
    const auto row = [&](const std::vector<WalkedRow>& walk, size_t at) {
        return walk[at == kLastRow ? walk.size() - 1 : pauseAfter + at].ID;
    };
    const std::vector<WalkedRow> first = w.Walk(a, 0, {});
    std::vector<WalkedRow> paused = w.Walk(a, pauseAfter, [&] {
        for (size_t k : rows.OtherDeletes) {
            ASSERT_TRUE(b.FindID(row(first, k)));
            ASSERT_TRUE(b.Table().DeleteRecord(&b.Cursor()));
            model.erase(row(first, k));
        }
        for (size_t k : rows.OtherRenames) {
            ASSERT_TRUE(b.FindID(row(first, k)));
            b.SetString(4, model[row(first, k)] = "renamed " + std::to_string(row(first, k)));
            ASSERT_TRUE(b.Post(false));
        }
        for (int32_t id = 61; id <= 64; ++id) {
            BookRecipe r;
            r.ID = id;
            r.Name = model[id] = "added " + std::to_string(id);
            b.Insert(r);
        }
    });
    std::vector<WalkedRow> fresh = w.Walk(a, 0, {});
    ExpectWalk(fresh, model, w.Order, "after the other opener's commits");
    ExpectContinued(paused, fresh, pauseAfter, w.Order, "a walk paused over the other opener's commits");

    const std::map<int32_t, std::string> committed = model;
    a.Session().InTransaction = true;
    paused = w.Walk(a, pauseAfter, [&] {
        for (size_t k : rows.OwnDeletes) {
            ASSERT_TRUE(a.FindID(row(fresh, k)));
            ASSERT_TRUE(a.Table().DeleteRecord(&a.Cursor()));
            model.erase(row(fresh, k));
        }
        ASSERT_TRUE(a.FindID(row(fresh, rows.OwnChange)));
        a.SetString(4, model[row(fresh, rows.OwnChange)] = "changed in the transaction");
        ASSERT_TRUE(a.Post(false));
    });
    const std::vector<WalkedRow> inTransaction = w.Walk(a, 0, {});
    ExpectWalk(inTransaction, model, w.Order, "inside the transaction");
    ExpectContinued(paused, inTransaction, pauseAfter, w.Order, "a walk paused over the session's own changes");

    paused = w.Walk(a, pauseAfter, [&] {
        a.Session().InTransaction = false;
        a.Data().Rollback(a.Session().SessionID);
    });
    model = committed;
    fresh = w.Walk(a, 0, {});
    ExpectWalk(fresh, model, w.Order, "after the rollback");
    ExpectContinued(paused, fresh, pauseAfter, w.Order, "a walk paused over the rollback");
    ExpectWalk(w.Walk(b, 0, {}), model, w.Order, "the other opener");
}

// A walk along the file reads the record pages ahead in runs (a tiny cache: four pages a run, values on
// pages between the record pages). Whatever changes while a walk stands still — rows deleted, renamed
// and added by another opener's commits, by the walking session inside its transaction, and undone by
// its rollback — the walk goes on over the newest pages, never over pages it listed or read before.
TEST(BookFileSharing, RecordPagesReadAheadAreTheNewestCopyOfEveryPage) {
    SharedWalkBook book("record-runs.qbk", SharedWalkBook::Ids());
    BookFile &a = *book.A, &b = *book.B;
    std::map<int32_t, std::string>& model = book.Model;
    // One row a record page at 512 and four pages a run from the first page on: the 18th row's page
    // opens a run, so the three pages after it were listed and read before the walk stood still.
    const size_t pauseAfter = 18;
    ExpectWalk(WalkAlong(a), model, WalkOrder::AlongFile, "before any change");
    ExpectPausedWalksSeeTheNewestRows(a, b, model, pauseAfter, {WalkAlong, WalkOrder::AlongFile},
                                      {{1, 2, 9}, {0, 3, 5, kLastRow}, {2, 4}, 6});
}

// Rows along idxID as (record page, ID, Name); with pauseAfter > 0 the walk stops after that many rows,
// runs pause (which may move the cursor) and goes on from the row it stood on.
std::vector<WalkedRow> WalkByID(BookFile& book, size_t pauseAfter = 0, const std::function<void()>& pause = {}) {
    std::vector<WalkedRow> rows;
    TABSLocalCursor& c = book.Cursor();
    const int32_t idxID = book.IndexID(u"idxID");
    c.FIndexID = idxID;
    c.FirstPosition = true;
    c.LastPosition = false;
    while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) {
        rows.push_back({c.CurrentRecordID.PageNo, book.Get<int32_t>(0), book.GetString(4)});
        if (rows.size() != pauseAfter) continue;
        const TABSPageItemID at = c.CurrentRecordID;
        pause();
        // The walk goes on from the row it stood on: its id and its record in the cursor's buffer.
        c.FIndexID = -1;
        c.CurrentRecordID = at;
        c.FirstPosition = false;
        c.LastPosition = false;
        EXPECT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmCurrent), TABSGetRecordResult::grrOK);
        c.FIndexID = idxID;
    }
    return rows;
}

// A walk along idxID reads the record pages of its next entries ahead, in page order, when the index
// follows the records' order (rows added by ascending ID; a tiny cache: four pages a read-ahead), and
// backs off when it does not (rows added in a shuffled order). Either way it gives every row once in ID
// order, and a walk that stands still while rows ahead of it are deleted, renamed and added by another
// opener's commits, changed in the walking session's transaction and rolled back goes on over the
// newest rows, never over pages it read ahead before.
TEST(BookFileSharing, IndexWalkReadsRecordPagesAheadAndSeesTheNewestRows) {
    for (const bool shuffled : {false, true}) {
        SCOPED_TRACE(shuffled ? "rows added in a shuffled order" : "rows added by ascending ID");
        SharedWalkBook book("index-walk.qbk", SharedWalkBook::Ids(shuffled ? 44 : 0));
        BookFile &a = *book.A, &b = *book.B;
        std::map<int32_t, std::string>& model = book.Model;
        // One row a record page at 512, four pages a read-ahead from the first row on: with rows in ID
        // order, after the 17th row the pages of the next three were read ahead.
        const size_t pauseAfter = 17;
        const std::vector<WalkedRow> first = WalkByID(a);
        ExpectWalk(first, model, WalkOrder::ByID, "before any change");
        if (!shuffled) {
            WalkByID(a, pauseAfter, [&] {
                for (size_t k = pauseAfter; k < pauseAfter + 3; ++k)
                    EXPECT_TRUE(a.Data().DiskPageManager()->IsPageHeld(a.Session().SessionID, first[k].PageNo))
                        << "row " << first[k].ID;
            });
        }

        ExpectPausedWalksSeeTheNewestRows(
            a, b, model, pauseAfter,
            {WalkByID, WalkOrder::ByID},
            {{0, 1, 9}, {2, 3, 5, kLastRow}, {1, 4}, 6});
    }
}

// A walk along idxID lists the record pages of a run of entries once and reads ahead again when it
// leaves them; a walk started anew from the first row lists its own runs, whatever the walk before it
// left listed (rows by ascending ID, four pages a read-ahead: rows 1-4, 5-8, ... come in a run each).
TEST(BookFileSharing, IndexWalkFromTheStartReadsItsOwnRunsAhead) {
    SharedWalkBook book("index-again.qbk", SharedWalkBook::Ids());
    BookFile& a = *book.A;
    const std::vector<WalkedRow> first = WalkByID(a);
    ExpectWalk(first, book.Model, WalkOrder::ByID, "the first walk");
    // A walk left inside a run (at row 50 of the run 49-52, on another leaf than row 1): its listing
    // still covers rows after it.
    TABSLocalCursor& c = a.Cursor();
    c.FIndexID = a.IndexID(u"idxID");
    c.FirstPosition = true;
    c.LastPosition = false;
    for (int i = 0; i < 50; ++i) ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmNext), TABSGetRecordResult::grrOK);
    ASSERT_EQ(a.Get<int32_t>(0), 50);
    for (const size_t pauseAfter : {size_t(17), size_t(41)}) {
        const std::vector<WalkedRow> again = WalkByID(a, pauseAfter, [&] {
            for (size_t k = pauseAfter; k < pauseAfter + 3; ++k)
                EXPECT_TRUE(a.Data().DiskPageManager()->IsPageHeld(a.Session().SessionID, first[k].PageNo))
                    << "row " << first[k].ID << " after row " << pauseAfter;
        });
        EXPECT_EQ(again, first);
    }
}

// With a cache of forty pages (twenty a read-ahead) a walk along idxID over rows added by ascending ID
// reads the span of pages from a missing record page on in one go: its records, the values and index
// pages between them, up to the end of the file for the last rows. The walk still gives every row once,
// and a walk that stands still inside a span while rows of that span are deleted, renamed and added by
// another opener's commits, changed in the walking session's transaction and rolled back goes on over
// the newest rows, never over the copies the span read.
TEST(BookFileSharing, IndexWalkAlongTheFileReadsSpansAheadAndSeesTheNewestRows) {
    SharedWalkBook book("index-span.qbk", SharedWalkBook::Ids());
    BookFile &a = *book.A, &b = *book.B;
    TABSDiskPageManager& pages = *a.Data().DiskPageManager();
    pages.SetCacheCapacity(40);
    ASSERT_EQ(pages.ReadAheadLimit(), 20);
    const std::vector<WalkedRow> first = WalkByID(a);
    ExpectWalk(first, book.Model, WalkOrder::ByID, "before any change");
    // In a cache that holds only what opening the book read (the first row's page among it), the
    // second row's page opens a span: every page of the twenty from it is cached once the walk stands
    // on that row, whatever the page holds.
    {
        BookFile fresh(book.File, true);
        TABSDiskPageManager& freshPages = *fresh.Data().DiskPageManager();
        freshPages.SetCacheCapacity(40);
        EXPECT_EQ(WalkByID(fresh, 2, [&] {
                      for (int32_t p = first[1].PageNo; p < first[1].PageNo + 20; ++p)
                          EXPECT_TRUE(freshPages.IsPageHeld(fresh.Session().SessionID, p)) << "page " << p;
                  }),
                  first);
    }
    ExpectPausedWalksSeeTheNewestRows(a, b, book.Model, 3, {WalkByID, WalkOrder::ByID},
                                      {{0, 1, 4}, {2, 3, 5, kLastRow}, {1, 6}, 7});
}

// A record page damaged inside a span a walk reads ahead (its page type overwritten in the file) ends
// the walk at that row with the engine's error: the rows before it come in order, the span's other
// pages stay readable (rows after it are found by ID), and the walk changes nothing in the file.
TEST(BookFileSharing, ADamagedPageInsideASpanReadAheadEndsTheWalkThereAndLosesNothing) {
    TempDir dir;
    const String file = dir.File("damaged-span.qbk");
    BookFile::Create(file, 512);
    std::vector<TABSPageItemID> ids;
    {
        BookFile book(file);
        for (int32_t id = 1; id <= 40; ++id) {
            BookRecipe r;
            r.ID = id;
            r.Name = "row " + std::to_string(id);
            ids.push_back(book.Insert(r));
        }
    }
    // The page type: two bytes at offset 8 of the page header (380 bytes of file header before page 0).
    const int32_t damagedRow = 12;
    std::vector<uint8_t> bytes = ReadAllBytes(file);
    StoreLE<uint16_t>(&bytes[size_t(380 + ids[damagedRow - 1].PageNo * 512 + 8)], ptTableBlob);
    WriteAllBytes(file, bytes);

    BookFile book(file);
    book.Data().DiskPageManager()->SetCacheCapacity(40);
    std::vector<int32_t> walked;
    TABSLocalCursor& c = book.Cursor();
    c.FIndexID = book.IndexID(u"idxID");
    c.FirstPosition = true;
    c.LastPosition = false;
    TABSGetRecordResult result;
    while ((result = c.GetRecordBuffer(TABSGetRecordMode::grmNext)) == TABSGetRecordResult::grrOK)
        walked.push_back(book.Get<int32_t>(0));
    std::vector<int32_t> before(damagedRow - 1);
    for (int32_t id = 1; id < damagedRow; ++id) before[size_t(id - 1)] = id;
    EXPECT_EQ(walked, before);
    EXPECT_EQ(result, TABSGetRecordResult::grrError) << "the damaged row ends the walk with an error, not as its end";
    for (int32_t id = damagedRow + 1; id <= 40; ++id) {
        ASSERT_TRUE(book.FindID(id)) << id;
        EXPECT_EQ(book.GetString(4), "row " + std::to_string(id));
    }
    EXPECT_EQ(ReadAllBytes(file), bytes);
}

// The file checker knows tables: each row damages one structure of a small book by hand (offsets
// from the layouts) and names the problem the check must report.
// A book at page size 512 of rows 1..rows named "row N", each with a value page beside its record page.
void CreateBookWithValuePages(const String& file, int32_t rows) {
    BookFile::Create(file, 512);
    BookFile book(file);
    for (int32_t id = 1; id <= rows; ++id) {
        BookRecipe r;
        r.ID = id;
        r.Name = "row " + std::to_string(id);
        r.Blobs[0] = std::string(300, 'v');
        book.Insert(r);
    }
}

// A filtered walk in page order over more record pages than the cache holds, run again: the pages it
// passed leave the full cache first, so the next walk finds most of its pages cached, where
// least-recently-used order alone would push out each page just before the walk came back to it and
// read every page again. The BLOB pages between the record pages, read along with them, are not kept.
// Each walk gives every row of the view once.
TEST(BookFileCache, AFilteredWalkLongerThanTheCacheFindsMostPagesAgain) {
    TempDir dir;
    const String file = dir.File("walk-cache.qbk");
    CreateBookWithValuePages(file, 150);
    BookFile book(file);
    TABSDiskPageManager& pages = *book.Data().DiskPageManager();
    pages.SetCacheCapacity(100);
    TABSLocalCursor& c = book.Cursor();
    FieldFilter fromRow21(c.FieldDefs, 0, TABSSearchCondition::scGreaterEqual, 21);
    c.FSQLFilterExpression = &fromRow21;
    ScopeGuard noFilter([&c] { c.FSQLFilterExpression = nullptr; });
    std::vector<int32_t> expected;
    for (int32_t id = 21; id <= 150; ++id) expected.push_back(id);
    for (int walk = 0; walk < 3; ++walk) {
        const int64_t before = pages.SharedPagesRead();
        c.FirstPosition = true;
        c.LastPosition = false;
        std::vector<int32_t> ids, pageNos;
        while (book.Table().GetRecordBuffer(&c, TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) {
            ids.push_back(book.Get<int32_t>(0));
            pageNos.push_back(c.CurrentRecordID.PageNo);
        }
        ASSERT_EQ(ids, expected) << "walk " << walk;
        ASSERT_GT(pageNos.back() - pageNos.front(), 2 * 129 - 10) << "a value page beside each record page";
        const int64_t read = pages.SharedPagesRead() - before;
        // 130 record pages (one row a page) in a cache of 100: the first walk reads them all, a later
        // one the pages that did not fit and a few the read-ahead brings too soon.
        if (walk == 0)
            EXPECT_GE(read, 130) << walk;
        else
            EXPECT_LE(read, 80) << walk;
        int32_t valuePages = 0;
        for (int32_t p = pageNos.front(); p < pageNos.back(); ++p) {
            if (!pages.IsPageHeld(book.Session().SessionID, p)) continue;
            TABSPageRef page(pages, pages.GetPage(book.Session().SessionID, p, ptAny));
            valuePages += page->PageHeader().PageType() == ptTableBlob;
        }
        EXPECT_EQ(valuePages, 0) << walk;
    }
}

// Other work (rows found one by one by ID) fills the cache before a filtered walk over more record
// pages than the cache holds runs again and again: the pages that work left behind and nobody uses
// any more give way, so that from the third walk on the walk reads little more than the pages that do
// not fit, instead of churning through the few places the other work left free.
TEST(BookFileCache, AWalkAfterOtherWorkFindsMostOfItsPagesAgain) {
    TempDir dir;
    const String file = dir.File("walk-after-work.qbk");
    CreateBookWithValuePages(file, 150);
    BookFile book(file);
    TABSDiskPageManager& pages = *book.Data().DiskPageManager();
    pages.SetCacheCapacity(60);
    for (int32_t id = 1; id <= 75; ++id) {
        ASSERT_TRUE(book.FindID(id));
        EXPECT_EQ(book.GetString(4), "row " + std::to_string(id));
    }
    TABSLocalCursor& c = book.Cursor();
    FieldFilter fromRow76(c.FieldDefs, 0, TABSSearchCondition::scGreaterEqual, 76);
    c.FSQLFilterExpression = &fromRow76;
    ScopeGuard noFilter([&c] { c.FSQLFilterExpression = nullptr; });
    c.FIndexID = -1;
    std::vector<int32_t> expected;
    for (int32_t id = 76; id <= 150; ++id) expected.push_back(id);
    for (int walk = 0; walk < 5; ++walk) {
        const int64_t before = pages.SharedPagesRead();
        c.FirstPosition = true;
        c.LastPosition = false;
        std::vector<int32_t> ids;
        while (book.Table().GetRecordBuffer(&c, TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK)
            ids.push_back(book.Get<int32_t>(0));
        ASSERT_EQ(ids, expected) << "walk " << walk;
        const int64_t read = pages.SharedPagesRead() - before;
        // 75 record pages (one row a page) in a cache of 60: the first walk reads them all, a later one
        // the pages that did not fit, and twice that when the pages it must read again lie at both ends
        // of the walk; never half of them.
        if (walk == 0) {
            EXPECT_GE(read, 75) << walk;
        } else if (walk >= 2) {
            EXPECT_LT(read, 75 / 2) << walk;
        }
    }
}

// A walk of an index range in page order whose first row's page had to be read from the file has the
// pages of the rows after it read at once (neighbours in one call), while a walk over cached pages
// reads nothing. Both give every row of the range once, in page order.
TEST(BookFileCache, AColdIndexRangeWalkReadsTheNextRowsPagesWithItsFirst) {
    TempDir dir;
    const String file = dir.File("range-ahead.qbk");
    CreateBookWithValuePages(file, 120);
    std::vector<int32_t> expected;
    for (int32_t id = 31; id <= 90; ++id) expected.push_back(id);
    std::vector<int32_t> pageNos;
    for (int open = 0; open < 2; ++open) {
        BookFile book(file); // a cache of its own: no record page is held yet
        TABSDiskPageManager& pages = *book.Data().DiskPageManager();
        TABSLocalCursor& c = book.Cursor();
        // ID >= 31 and ID <= 90: one range of idxID.
        c.FFilterExpression = std::make_unique<FieldFilter>(c.FieldDefs, 0, TABSSearchCondition::scGreaterEqual, 31);
        FieldFilter to90(c.FieldDefs, 0, TABSSearchCondition::scLowerEqual, 90);
        c.FSQLFilterExpression = &to90;
        ScopeGuard noFilter([&c] {
            c.FFilterExpression.reset();
            c.FSQLFilterExpression = nullptr;
        });
        for (int walk = 0; walk < 2; ++walk) {
            SCOPED_TRACE("open " + std::to_string(open) + ", walk " + std::to_string(walk));
            c.FirstPosition = true;
            c.LastPosition = false;
            std::vector<int32_t> ids, walkPages;
            const int64_t before = pages.SharedPagesRead();
            while (book.Table().GetRecordBuffer(&c, TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) {
                ids.push_back(book.Get<int32_t>(0));
                walkPages.push_back(c.CurrentRecordID.PageNo);
                if (open == 1 && walk == 0 && ids.size() == 1) {
                    // Only the first row is read: the pages of the next ones are in the cache already.
                    for (size_t k = 1; k < 20; ++k) {
                        EXPECT_TRUE(pages.IsPageHeld(book.Session().SessionID, pageNos[k])) << "row " << 31 + k;
                    }
                }
            }
            ASSERT_EQ(ids, expected);
            EXPECT_TRUE(std::is_sorted(walkPages.begin(), walkPages.end()));
            if (walk == 1) {
                EXPECT_EQ(pages.SharedPagesRead(), before) << "every page of the walk was cached";
            }
            pageNos = walkPages;
        }
    }
}

TEST(BookFileCheck, DamagedTableStructuresAreReported) {
    TempDir dir;
    const String file = dir.File("check.qbk");
    BookFile::Create(file, 512);
    std::vector<TABSPageItemID> ids;
    int32_t idxRoot = -1, descrOffset = -1;
    TABSPageItemID large;
    {
        BookFile book(file);
        // Row 5 keeps the record page that row 4 frees inside the file (closing cuts free pages off its end).
        for (int32_t id : {1, 2, 3, 4, 5}) {
            BookRecipe r;
            r.ID = id;
            r.Blobs[0] = "abc";
            if (id == 2) r.Blobs[2] = std::string(3000, 'L');
            ids.push_back(book.Insert(r));
        }
        ASSERT_TRUE(book.FindID(2));
        large = LoadPageItemID({book.Buffer() + book.Field(7).MemoryOffset, 6}, 0);
        ASSERT_TRUE(book.FindID(4));
        TABSCursor* c = &book.Cursor();
        ASSERT_TRUE(book.Table().DeleteRecord(c)); // its record page goes back to the free pages
        idxRoot = book.Table().IndexManager()->IndexDefs().GetIndexDef(0)->RootPageNo;
        descrOffset = book.Field(5).DiskOffset;
    }
    ASSERT_TRUE(CheckDatabaseFile(file).Ok());
    const std::vector<uint8_t> original = ReadAllBytes(file);
    auto at = [](int32_t page, int32_t offset) { return size_t(380 + page * 512 + 40 + offset); };
    // One Recipes record a page (M = 1, B = 1): the bitmap at data offset 0, the record at 1.
    const struct {
        const char* rule;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* problem;
    } cases[] = {
        {"a record page holds what its index entry says", [&](auto& f) { f[at(ids[0].PageNo, 0)] = 0; },
         "its index entry says 1"},
        {"index entries follow the key order",
         [&](auto& f) {
             const int32_t keySize = LoadLE<uint16_t>(&f[at(idxRoot, 12)]);
             const size_t e0 = at(idxRoot, 18 + keySize), e1 = at(idxRoot, 18 + 2 * keySize + 6);
             for (int k = 0; k < 6; ++k) std::swap(f[e0 + k], f[e1 + k]);
         },
         "out of key order"},
        {"a small value's item exists", [&](auto& f) { f[at(ids[0].PageNo, 1 + descrOffset + 4)] = 77; },
         "is missing or referenced twice"},
        {"a large value's page count fits its size", [&](auto& f) { f[at(large.PageNo, 22 + 6)] += 3; }, "pages for"},
        {"no used page is left without a structure",
         [&](auto& f) { f[at(0, ids[3].PageNo / 8)] |= uint8_t(1 << (ids[3].PageNo % 8)); }, "belongs to no structure"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> damaged = original;
        c.damage(damaged);
        WriteAllBytes(file, damaged);
        const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
        bool named = false;
        for (const std::string& p : report.Problems) named = named || p.find(c.problem) != std::string::npos;
        EXPECT_TRUE(named) << c.rule << ": " << (report.Problems.empty() ? "no problem found" : report.Problems[0]);
    }
}

// A large value whose data ends one to three bytes before the end of its last page starts its page
// list there, and the list goes on from the start of the next page: such a file is well formed.
TEST(BookFileCheck, APageListStartingInTheLastBytesOfAPageIsWellFormed) {
    TempDir dir;
    const String file = dir.File("tail.qbk");
    BookFile::Create(file, 512);
    // 512-byte pages hold 472 data bytes; a large value's first page 440 of them.
    const size_t twoPages = 440 + 472;
    {
        BookFile book(file);
        for (int32_t k = 1; k <= 4; ++k) {
            BookRecipe r;
            r.ID = k;
            r.Blobs[0] = std::string(twoPages - static_cast<size_t>(k), static_cast<char>('a' + k));
            book.Insert(r);
        }
    }
    const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
    EXPECT_TRUE(report.Ok()) << report.Problems.front();
    BookFile book(file);
    for (int32_t k = 1; k <= 4; ++k) {
        ASSERT_TRUE(book.FindID(k));
        EXPECT_EQ(book.GetBlob(5), std::string(twoPages - static_cast<size_t>(k), static_cast<char>('a' + k)));
    }
}

// Reads qbk-dump's lines as JSON and prints, per line, what the test compares: each BLOB value's
// length, whether its SHA-256 is that of the bytes the test stored, and where it is stored.
constexpr const char* kDumpCheck = R"(
import hashlib, json, sys
values = {'': b'', 'a': b'a', 'q': b'q' * 60000, 'xyz': b'xyz' * 149}
by_hash = {hashlib.sha256(v).hexdigest(): k for k, v in values.items()}
for line in open(sys.argv[1], encoding='utf-8'):
    o = json.loads(line)
    if 'fields' in o:
        idx = ';'.join('%s(%s)%s%s root>0:%s' % (i['name'], ','.join(i['columns']), ' unique' if i['unique'] else '',
                       ' primary' if i['primary'] else '', i['root'] > 0) for i in o['indexes'])
        print('table', o['table'], len(o['fields']), o['records'], idx)
        continue
    v = o['values']
    print('row', o['table'], ' '.join('%s=%s' % (k, v[k]) for k in sorted(v)))
    for name, b in sorted(o['blobs'].items()):
        if b is None:
            print(' ', name, 'null')
        elif 'small' in b:
            print(' ', name, b['length'], by_hash.get(b['sha256'], 'unknown'), 'small')
        else:
            L = b['large']
            print(' ', name, b['length'], by_hash.get(b['sha256'], 'unknown'), 'large', len(L['data']),
                  L['data'][0] == L['first'], len(L['list']) > 0)
)";

TEST(QbkDump, PrintsTablesRowsAndWhereEachValueIsStored) {
    TempDir dir;
    const String file = dir.File("dump.qbk");
    BookFile::Create(file, 512);
    {
        BookFile book(file);
        BookRecipe r;
        r.ID = 3;
        r.ParentID = 1;
        r.ItemType = 1;
        r.Mark = 4;
        r.Name = "Soup";
        r.Level = 2;
        r.SortCode = 7;
        r.Blobs[1] = "a";
        r.Blobs[2] = std::string(60000, 'q');
        r.Blobs[3] = "";
        for (int i = 0; i < 149; ++i) r.Blobs[3] += "xyz";
        book.Insert(r);
    }
    ChildProcess dump({HelperProgram("QBK_DUMP"), FileSystemName(file)});
    const std::string out = FileSystemName(dir.File("dump.jsonl"));
    {
        std::ofstream o(out);
        for (std::string line; !(line = dump.ReadLine()).empty();) o << line << "\n";
    }
    EXPECT_EQ(dump.Finish(), 0);
    ChildProcess check({"/usr/bin/python3", "-c", kDumpCheck, out});
    std::vector<std::string> lines;
    for (std::string line; !(line = check.ReadLine()).empty();) lines.push_back(line);
    EXPECT_EQ(check.Finish(), 0);
    // 60,000 bytes in a large value at 512: the first page holds 472 - 32 bytes, each data page 472,
    // so ceil((60000 + 32) / 472) = 128 pages hold the data.
    const std::vector<std::string> expected = {
        "table Recipes 11 1 idxID(ID) unique primary root>0:True",
        "row Recipes ID=3 ItemType=1 Level=2 Mark=4 Name=Soup ParentID=1 SortCode=7",
        "  Comment 447 xyz small",
        "  Cook 60000 q large 128 True True",
        "  Descr null",
        "  Struct 1 a small",
        "table Settings 2 1 ",
        "row Settings Version=6",
        "  Styles null",
    };
    EXPECT_EQ(lines, expected);
}

// The lines qbk-dump prints and its exit code (the environment variable set while it starts).
std::pair<std::vector<std::string>, int> RunQbkDump(std::vector<std::string> args, const char* var = nullptr,
                                                    const char* value = nullptr) {
    args.insert(args.begin(), HelperProgram("QBK_DUMP"));
    if (var) ::setenv(var, value, 1);
    ChildProcess dump(args);
    if (var) ::unsetenv(var);
    std::vector<std::string> lines;
    for (std::string line; !(line = dump.ReadLine()).empty();) lines.push_back(line);
    return {lines, dump.Finish()};
}

// An encrypted book is dumped with its password from the environment or a file (never from the
// command line itself); a book another program holds is dumped when asked only to read; a wrong
// password ends in an error and exit code 1, a password source that is no source in 2.
TEST(QbkDump, TakesAPasswordFromTheEnvironmentOrAFileAndReportsWhatItCannotRead) {
    TempDir dir;
    const String file = dir.File("secret.qbk");
    BookFile::Create(file, 512, "pepper & salt");
    {
        BookFile book(file, BookOpenOptions{.Password = "pepper & salt"});
        for (int32_t id = 1; id <= 3; ++id) {
            BookRecipe r;
            r.ID = id;
            r.Name = "secret " + std::to_string(id);
            book.Insert(r);
        }
    }
    const std::string path = FileSystemName(file), passwordFile = dir.Path() + "/password";
    std::ofstream(passwordFile) << "pepper & salt\n";
    const auto viaEnv = RunQbkDump({"--password", "env:BOOK_PASSWORD", path}, "BOOK_PASSWORD", "pepper & salt");
    EXPECT_EQ(viaEnv.second, 0);
    ASSERT_EQ(viaEnv.first.size(), 6u) << "Recipes, three rows, Settings, its row";
    EXPECT_NE(viaEnv.first[3].find("\"Name\":\"secret 3\""), std::string::npos) << viaEnv.first[3];
    EXPECT_EQ(RunQbkDump({"--password=file:" + passwordFile, path}), viaEnv);
    {
        BookFile holder(file, BookOpenOptions{.Password = "pepper & salt"}); // another program writes it
        EXPECT_EQ(RunQbkDump({"--read-only", "--password", "file:" + passwordFile, path}), viaEnv);
        EXPECT_EQ(RunQbkDump({"--password", "file:" + passwordFile, path}).second, 1) << "asked to write";
    }
    const auto wrong = RunQbkDump({"--password", "env:BOOK_PASSWORD", path}, "BOOK_PASSWORD", "pepper");
    EXPECT_EQ(wrong.second, 1);
    ASSERT_EQ(wrong.first.size(), 1u);
    EXPECT_NE(wrong.first[0].find("incorrect password"), std::string::npos) << wrong.first[0];
    for (const std::string& bad : {std::string("pepper & salt"), std::string("env:NOT_SET_ANYWHERE"),
                                   "file:" + dir.Path() + "/missing"})
        EXPECT_EQ(RunQbkDump({"--password", bad, path}).second, 2) << bad;
}

} // namespace book_file_test
} // namespace brimlow
