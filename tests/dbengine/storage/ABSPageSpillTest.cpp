// A transaction whose changed pages outgrow the dirty page budget: the book's only writer writes the
// least recently used of them out ahead of the commit (through its redo log as pending frames,
// through the rollback journal to the book under an open journal), reads them back from there, and
// commits or rolls back to the same rows as a transaction held in memory; other openers and a crash
// never see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "dbengine/storage/ABSRollbackJournal.h"
#include "platform/core/Files.h"
#include "testing/BookFile.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/CommitStream.h"
#include "testing/CrashImages.h"
#include "testing/CrashSweep.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace page_spill_test {

using namespace brimlow::testing;

constexpr int32_t kBudget = 8;

struct BudgetScope {
    int32_t Saved = TABSPageManager::DirtyPageBudget();
    explicit BudgetScope(int32_t pages) { TABSPageManager::SetDirtyPageBudget(pages); }
    ~BudgetScope() { TABSPageManager::SetDirtyPageBudget(Saved); }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
};

enum class Mode { Log, ExclusiveLog, Journal };

struct Case {
    Mode M;
    int32_t PageSize;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const char* mode = info.param.M == Mode::Log ? "Log" : info.param.M == Mode::ExclusiveLog ? "ExclusiveLog" : "Journal";
    return std::string(mode) + std::to_string(info.param.PageSize);
}

BookRecipe Row(int32_t id, int32_t pageSize, char fill) {
    BookRecipe r;
    r.ID = id;
    r.ParentID = id % 7;
    r.ItemType = 1;
    r.Name = "recipe " + std::to_string(id) + fill;
    r.Blobs[0] = std::string(size_t(pageSize) * 2 + size_t(id), fill);
    r.Blobs[2] = std::string(size_t(100 + id), char(fill + 1));
    r.Level = uint8_t(id % 5);
    r.SortCode = id * 3;
    return r;
}

void Update(BookFile& book, const BookRecipe& r) {
    ASSERT_TRUE(book.FindID(r.ID));
    book.Fill(r);
    ASSERT_TRUE(book.Post(false));
}

void Delete(BookFile& book, int32_t id) {
    ASSERT_TRUE(book.FindID(id));
    ASSERT_TRUE(book.Table().DeleteRecord(&book.Cursor()));
}

TABSPageManager& Pages(BookFile& book) { return *book.Data().PageManager(); }

// One large transaction on the book (left open): rows first..first+count-1 inserted, then every third
// row of the book before it rewritten (its pages read back from where they went) and every seventh
// deleted. Answers the most changed pages the session held in memory between rows.
int32_t LargeTransaction(BookFile& book, BookRows& rows, int32_t first, int32_t count, int32_t pageSize, char fill) {
    book.Session().InTransaction = true;
    const int32_t session = book.Session().SessionID;
    int32_t most = 0;
    const BookRows before = rows;
    for (int32_t id = first; id < first + count; ++id) {
        const BookRecipe r = Row(id, pageSize, fill);
        book.Insert(r);
        rows[id] = r;
        most = std::max(most, Pages(book).DirtyPageCount(session));
    }
    int32_t n = 0;
    for (const auto& [id, old] : before) {
        if (++n % 7 == 0) {
            Delete(book, id);
            rows.erase(id);
        } else if (n % 3 == 0) {
            const BookRecipe r = Row(id, pageSize, char(fill + 2));
            Update(book, r);
            rows[id] = r;
        }
        most = std::max(most, Pages(book).DirtyPageCount(session));
    }
    return most;
}

class PageSpill : public ::testing::TestWithParam<Case> {};

TEST_P(PageSpill, CommitAndRollbackGiveTheRowsOfATransactionHeldInMemory) {
    const Case c = GetParam();
    const BudgetScope budget(kBudget);
    const RedoLogAllowedScope log(c.M != Mode::Journal);
    TempDir dir;
    const String file = dir.File("spill.qbk");
    BookFile::Create(file, c.PageSize);
    BookRows rows;
    {
        BookFile book(file, false, u"Recipes", c.M == Mode::ExclusiveLog);
        const int32_t session = book.Session().SessionID;
        const int32_t most = LargeTransaction(book, rows, 1, 40, c.PageSize, 'a');
        EXPECT_LE(most, kBudget) << "the changed pages held in memory stay within the budget";
        EXPECT_GT(Pages(book).SpilledPageCount(session), 0);
        EXPECT_EQ(ReadBookRows(book), rows) << "the session reads its own pages back";
        book.Session().InTransaction = false;
        book.Data().Commit(session, true);
        EXPECT_EQ(Pages(book).SpilledPageCount(session), 0);
        EXPECT_EQ(ReadBookRows(book), rows);

        // A second one, rolled back: the rows of the first stay.
        const BookRows committed = rows;
        LargeTransaction(book, rows, 100, 30, c.PageSize, 'k');
        EXPECT_GT(Pages(book).SpilledPageCount(session), 0);
        book.Data().Rollback(session);
        book.Session().InTransaction = false;
        rows = committed;
        EXPECT_EQ(ReadBookRows(book), rows);

        // And the book takes a commit after the rollback.
        LargeTransaction(book, rows, 200, 20, c.PageSize, 'p');
        book.Session().InTransaction = false;
        book.Data().Commit(session, false);
        EXPECT_EQ(ReadBookRows(book), rows);
    }
    EXPECT_FALSE(FileExists(TABSRedoLog::PathFor(file)));
    EXPECT_FALSE(FileExists(TABSRollbackJournal::PathFor(file)));
    const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
    EXPECT_TRUE(report.Ok()) << (report.Problems.empty() ? std::string() : report.Problems.front());
    BookFile reopened(file);
    EXPECT_EQ(ReadBookRows(reopened), rows);
}

INSTANTIATE_TEST_SUITE_P(ModesAndPageSizes, PageSpill,
                         ::testing::Values(Case{Mode::Log, 512}, Case{Mode::Log, 4096}, Case{Mode::ExclusiveLog, 512},
                                           Case{Mode::ExclusiveLog, 4096}, Case{Mode::Journal, 512},
                                           Case{Mode::Journal, 4096}),
                         CaseName);

class PageSpillOthers : public ::testing::TestWithParam<int32_t> {};

// While pages of an open transaction are in the log, a reader in another process and another handle
// of this one count the committed rows only, and a crash (the files as a kill leaves them) opens with
// them; once committed, the copy of the book alone holds every row.
TEST_P(PageSpillOthers, ReadersAndACrashSeeNoPageOfAnOpenTransaction) {
    const int32_t pageSize = GetParam();
    const BudgetScope budget(kBudget);
    TempDir dir;
    const String file = dir.File("open.qbk");
    BookFile::Create(file, pageSize);
    BookRows rows;
    BookFile writer(file);
    const int32_t session = writer.Session().SessionID;
    for (int32_t id = 1; id <= 3; ++id) {
        rows[id] = Row(id, pageSize, 'x');
        writer.Insert(rows[id]);
    }
    const BookRows committed = rows;
    LargeTransaction(writer, rows, 10, 30, pageSize, 'q');
    ASSERT_GT(Pages(writer).SpilledPageCount(session), 0);
    ASSERT_TRUE(TABSRedoLog(file).HasContent());

    auto reader = ChildProcess({HelperProgram("BOOK"), FileSystemName(file), "single", "readonly"});
    ASSERT_EQ(reader.ReadLine(), "open readonly 1");
    EXPECT_TRUE(reader.WriteLine("count"));
    EXPECT_EQ(reader.ReadLine(), "3");
    EXPECT_EQ(reader.Finish(), 0);
    {
        BookFile second(file, BookOpenOptions{.ReadOnly = true});
        EXPECT_EQ(ReadBookRows(second), committed);
    }

    const auto crashCopy = [&](const char* name) {
        const String copy = dir.File(name);
        WriteAllBytes(copy, ReadAllBytes(file));
        if (TABSRedoLog(file).HasContent())
            WriteAllBytes(TABSRedoLog::PathFor(copy), ReadAllBytes(TABSRedoLog::PathFor(file)));
        return copy;
    };
    {
        const String copy = crashCopy("killed.qbk");
        {
            BookFile opened(copy);
            EXPECT_EQ(ReadBookRows(opened), committed) << "the open transaction's frames are not replayed";
        }
        EXPECT_TRUE(CheckDatabaseFile(copy).Ok());
    }
    writer.Session().InTransaction = false;
    writer.Data().Commit(session, true);
    {
        const String copy = crashCopy("committed.qbk");
        BookFile opened(copy);
        EXPECT_EQ(ReadBookRows(opened), rows);
    }
}

INSTANTIATE_TEST_SUITE_P(PageSizes, PageSpillOthers, ::testing::Values(512, 4096));

class PageSpillJournalOthers : public ::testing::TestWithParam<int32_t> {};

// Through the rollback journal the pages go to the book itself, under the header lock the transaction
// holds: a reader in another process that opens meanwhile waits for the commit and then counts every
// row of it, never the pages of the open transaction; a crash (the book and journal as a kill leaves
// them) opens with the committed rows.
TEST_P(PageSpillJournalOthers, AReaderWaitsForTheCommitAndACrashRollsBack) {
    const int32_t pageSize = GetParam();
    const BudgetScope budget(kBudget);
    const RedoLogAllowedScope journalOnly(false);
    TempDir dir;
    const String file = dir.File("open.qbk");
    const String journal = TABSRollbackJournal::PathFor(file);
    BookFile::Create(file, pageSize);
    BookRows rows;
    BookFile writer(file);
    const int32_t session = writer.Session().SessionID;
    for (int32_t id = 1; id <= 3; ++id) {
        rows[id] = Row(id, pageSize, 'x');
        writer.Insert(rows[id]);
    }
    const BookRows committed = rows;
    const std::vector<uint8_t> committedBook = ReadAllBytes(file);
    LargeTransaction(writer, rows, 10, 30, pageSize, 'q');
    ASSERT_GT(Pages(writer).SpilledPageCount(session), 0);
    EXPECT_NE(ReadAllBytes(file), committedBook) << "the pages went to the book";
    ASSERT_TRUE(FileExists(journal));

    const auto crashCopy = [&](const char* name) {
        const String copy = dir.File(name);
        WriteAllBytes(copy, ReadAllBytes(file));
        WriteAllBytes(TABSRollbackJournal::PathFor(copy), ReadAllBytes(journal));
        return copy;
    };
    {
        const String copy = crashCopy("killed.qbk");
        {
            BookFile opened(copy);
            EXPECT_FALSE(opened.Session().RepairNeeded);
            EXPECT_EQ(ReadBookRows(opened), committed) << "the journal takes the pages written ahead back";
        }
        EXPECT_TRUE(CheckDatabaseFile(copy).Ok());
        EXPECT_FALSE(FileExists(TABSRollbackJournal::PathFor(copy)) &&
                     FileSize(TABSRollbackJournal::PathFor(copy)) > 0);
    }

    // The reader starts while the transaction is open: it cannot open before the commit. It waits on
    // the real clock: with lock waits answered at once it could give up before the commit comes.
    auto reader = ChildProcess({HelperProgram("BOOK"), FileSystemName(file), "single", "readonly", "wait"});
    ASSERT_TRUE(reader.Started());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    writer.Session().InTransaction = false;
    writer.Data().Commit(session, false);
    ASSERT_EQ(reader.ReadLine(), "open readonly 1");
    EXPECT_TRUE(reader.WriteLine("count"));
    EXPECT_EQ(reader.ReadLine(), std::to_string(rows.size())) << "the commit whole, once it stands";
    EXPECT_EQ(reader.Finish(), 0);
    EXPECT_EQ(ReadBookRows(writer), rows);
}

// A reader that opened the book in the single-user share mode before another process's transaction
// began reads only whole commits: while the transaction has pages in the book it is refused (the
// header lock; lock waits pass at once in the helper), never shown those pages, and after the commit
// it reads every row of it, not what it cached or knew of the table before. The same through the redo
// log, whose pending frames a reader never takes up.
TEST_P(PageSpillJournalOthers, AReaderOpenBeforeTheTransactionReadsOnlyWholeCommits) {
    const int32_t pageSize = GetParam();
    const BudgetScope budget(kBudget);
    for (const bool throughLog : {false, true}) {
        SCOPED_TRACE(throughLog ? "through the redo log" : "through the journal");
        const RedoLogAllowedScope commitPath(throughLog);
        TempDir dir;
        const String file = dir.File("follow.qbk");
        BookFile::Create(file, pageSize);
        BookRows rows;
        BookFile writer(file);
        const int32_t session = writer.Session().SessionID;
        for (int32_t id = 1; id <= 3; ++id) {
            rows[id] = Row(id, pageSize, 'x');
            writer.Insert(rows[id]);
        }
        const auto line = [](const BookRows& r) { return std::to_string(r.size()) + " " + BookRowsLine(r); };
        auto reader = ChildProcess({HelperProgram("BOOK"), FileSystemName(file), "single", "readonly"});
        ASSERT_TRUE(reader.Started());
        ASSERT_EQ(reader.ReadLine(), "open readonly 1");
        ASSERT_TRUE(reader.WriteLine("rows"));
        EXPECT_EQ(reader.ReadLine(), line(rows)) << "the rows committed before";

        // A second reader has read nothing yet: every page it reads comes from the book.
        auto fresh = ChildProcess({HelperProgram("BOOK"), FileSystemName(file), "single", "readonly"});
        ASSERT_TRUE(fresh.Started());
        ASSERT_EQ(fresh.ReadLine(), "open readonly 1");

        const BookRows committed = rows;
        LargeTransaction(writer, rows, 10, 30, pageSize, 'q');
        ASSERT_GT(Pages(writer).SpilledPageCount(session), 0);
        for (ChildProcess* r : {&reader, &fresh}) {
            ASSERT_TRUE(r->WriteLine("rows"));
            const std::string during = r->ReadLine();
            EXPECT_TRUE(during.rfind("error ", 0) == 0 || during == line(committed))
                << "while the transaction has pages in the book: " << during.substr(0, 200);
        }
        writer.Session().InTransaction = false;
        writer.Data().Commit(session, false);
        ASSERT_TRUE(reader.WriteLine("rows"));
        EXPECT_EQ(reader.ReadLine(), line(rows)) << "every row of the commit";

        // A second commit, without pages written ahead, is taken up too.
        rows[100] = Row(100, pageSize, 'z');
        writer.Insert(rows[100]);
        ASSERT_TRUE(reader.WriteLine("rows"));
        EXPECT_EQ(reader.ReadLine(), line(rows)) << "a commit made while the reader idled";
        ASSERT_TRUE(fresh.WriteLine("rows"));
        EXPECT_EQ(fresh.ReadLine(), line(rows));
        EXPECT_EQ(reader.Finish(), 0);
        EXPECT_EQ(fresh.Finish(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(PageSizes, PageSpillJournalOthers, ::testing::Values(512, 4096));

// Counts the writes that reach the book; from the one numbered FailAt on (counting from 1), each
// write that reaches it fails after landing, so that the writes after it never do.
struct BookWriteFault : IABSFileOpRecorder {
    std::string Book;
    int32_t FailAt = 0; // 0: none fails
    int32_t Writes = 0;
    void RecordFileOp(const TABSFileOp& op) override {
        if (op.Kind != TABSFileOpKind::fokWrite || op.Path != Book) return;
        if (++Writes >= FailAt && FailAt > 0) RaiseABSError(10469, "Injected write failure");
    }
};

struct RecorderScope {
    explicit RecorderScope(IABSFileOpRecorder* r) { ABSSetFileOpRecorder(r); }
    ~RecorderScope() { ABSSetFileOpRecorder(nullptr); }
    RecorderScope(const RecorderScope&) = delete;
    RecorderScope& operator=(const RecorderScope&) = delete;
};

// Fails the write to the book numbered FailAt (counting from 1) after it lands, and, with Always,
// every later one too.
struct BookWriteFailure : IABSFileOpRecorder {
    std::string Book;
    int32_t FailAt = 0;
    bool Always = false;
    int32_t Writes = 0;
    void RecordFileOp(const TABSFileOp& op) override {
        if (op.Kind != TABSFileOpKind::fokWrite || op.Path != Book) return;
        ++Writes;
        if (Writes == FailAt || (Always && Writes > FailAt && FailAt > 0)) RaiseABSError(10469, "Injected write failure");
    }
};

// Through the journal, a commit that fails after pages went ahead leaves the book as the last commit
// left it and the handle goes on; a rollback whose write-back fails leaves the journal for the next
// open, and the handle reads and commits nothing more meanwhile (the book holds pages of neither).
TEST(PageSpillJournalFailure, AFailedCommitOrRollbackLeavesTheLastCommit) {
    const BudgetScope budget(kBudget);
    const RedoLogAllowedScope journalOnly(false);
    struct Case {
        const char* Rule;
        bool FailRollback;
    };
    for (const Case c : {Case{"failed commit", false}, Case{"failed rollback", true}}) {
        SCOPED_TRACE(c.Rule);
        TempDir dir;
        const String file = dir.File("fail.qbk");
        BookFile::Create(file, 512);
        BookRows rows;
        {
            BookFile book(file);
            const int32_t session = book.Session().SessionID;
            for (int32_t id = 1; id <= 5; ++id) {
                rows[id] = Row(id, 512, 'x');
                book.Insert(rows[id]);
            }
            const BookRows committed = rows;
            LargeTransaction(book, rows, 10, 40, 512, 'a');
            ASSERT_GT(Pages(book).SpilledPageCount(session), 0);
            BookWriteFailure fault;
            fault.Book = FileSystemName(file);
            fault.FailAt = 1;
            fault.Always = c.FailRollback;
            {
                const RecorderScope recording(&fault);
                book.Session().InTransaction = false;
                if (c.FailRollback)
                    EXPECT_EQ(NativeErrorOf([&] { book.Data().Rollback(session); }), 20311) << "reported";
                else
                    EXPECT_EQ(NativeErrorOf([&] { book.Data().Commit(session, true); }), 10469);
            }
            ASSERT_GT(fault.Writes, 0);
            rows = committed;
            if (c.FailRollback) {
                EXPECT_EQ(NativeErrorOf([&] { book.Insert(Row(300, 512, 'z')); }), 20311) << "no further read or commit";
            } else {
                book.Data().Rollback(session);
                EXPECT_EQ(ReadBookRows(book), rows);
                rows[300] = Row(300, 512, 'z');
                book.Insert(rows[300]);
                EXPECT_EQ(ReadBookRows(book), rows);
            }
        }
        EXPECT_EQ(FileExists(TABSRollbackJournal::PathFor(file)), c.FailRollback) << "the journal waits for the open";
        {
            BookFile reopened(file);
            EXPECT_FALSE(reopened.Session().RepairNeeded);
            EXPECT_EQ(ReadBookRows(reopened), rows);
        }
        EXPECT_TRUE(CheckDatabaseFile(file).Ok());
    }
}

// A commit whose pages written out ahead cannot be copied from the log to the book stands: the
// handle reads every row it committed (the pages the book lacks come from the log), refuses further
// commits, and the next open replays the log to the same rows. The copy fails at its first write to
// the book and at one half-way through its writes.
TEST(PageSpillCopyFailure, TheHandleReadsTheCommitFromTheLogUntilItCloses) {
    const BudgetScope budget(kBudget);
    for (const int32_t pageSize : {512, 4096}) {
        // The book writes such a commit makes, counted on a book of its own.
        int32_t commitWrites = 0;
        {
            TempDir dir;
            const String file = dir.File("count.qbk");
            BookFile::Create(file, pageSize);
            BookRows rows;
            BookFile book(file);
            LargeTransaction(book, rows, 1, 40, pageSize, 'a');
            BookWriteFault counter;
            counter.Book = FileSystemName(file);
            const RecorderScope recording(&counter);
            book.Session().InTransaction = false;
            book.Data().Commit(book.Session().SessionID, true);
            commitWrites = counter.Writes;
        }
        ASSERT_GT(commitWrites, 4);
        for (const int32_t failAt : {1, commitWrites / 2}) {
            SCOPED_TRACE("page size " + std::to_string(pageSize) + ", write " + std::to_string(failAt) + " of " +
                         std::to_string(commitWrites));
            TempDir dir;
            const String file = dir.File("fail.qbk");
            BookFile::Create(file, pageSize);
            BookRows rows;
            {
                BookFile book(file);
                const int32_t session = book.Session().SessionID;
                for (int32_t id = 1; id <= 5; ++id) {
                    rows[id] = Row(id, pageSize, 'x');
                    book.Insert(rows[id]);
                }
                LargeTransaction(book, rows, 10, 40, pageSize, 'a');
                ASSERT_GT(Pages(book).SpilledPageCount(session), 0);
                {
                    BookWriteFault fault;
                    fault.Book = FileSystemName(file);
                    fault.FailAt = failAt;
                    const RecorderScope recording(&fault);
                    book.Session().InTransaction = false;
                    book.Data().Commit(session, true);
                    EXPECT_EQ(fault.Writes, failAt) << "the copy stops at the failed write";
                }
                EXPECT_TRUE(TABSRedoLog(file).HasContent());
                EXPECT_EQ(ReadBookRows(book), rows) << "the committed pages the book lacks are read from the log";
                const BookRecipe more = Row(300, pageSize, 'z');
                EXPECT_EQ(NativeErrorOf([&] { book.Insert(more); }), 20311) << "no further read or commit";
            }
            EXPECT_TRUE(FileExists(TABSRedoLog::PathFor(file))) << "the log stays for the next open";
            BookFile reopened(file);
            EXPECT_EQ(ReadBookRows(reopened), rows);
            EXPECT_FALSE(reopened.FindID(300));
        }
    }
}

} // namespace page_spill_test
} // namespace brimlow
