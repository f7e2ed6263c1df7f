// The redo log of a book opened as the program opens it (single-user share mode, not exclusive), seen
// by other openers: while its writer lives, readers in other processes and other handles of this one
// open the book and read the newest commits (the log's frames are already in the book) and leave the
// log alone; once the writer is killed, a read-only opener refuses and a writable one replays it, also
// a handle that was open before the writer died.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "platform/core/Files.h"
#include "testing/BookFile.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/CommitStream.h"
#include "testing/TempDir.h"
#include "PageStoreTestSupport.h"

namespace brimlow {
namespace redo_log_sharing {

using namespace brimlow::testing;

bool LogHasContent(const String& book) { return TABSRedoLog(book).HasContent(); }

std::string AskHelper(ChildProcess& helper, const std::string& command) {
    EXPECT_TRUE(helper.WriteLine(command));
    return helper.ReadLine();
}

// Opens the book's page manager alone (no session slots), read-only or for writing; answers the engine
// error of the open, 0 when it opened.
int32_t OpenPagesAlone(const String& book, bool readOnly) {
    TABSDiskPageManager pm;
    bool ro = readOnly, repair = false, multi = false;
    return NativeErrorOf([&] { pm.OpenDatabase(book, TABSPassword(), ro, repair, false, multi); });
}

int64_t RowCount(BookFile& book) { return book.Table().InternalGetRecordCount(&book.Cursor()); }

class RedoLogSharing : public ::testing::TestWithParam<int32_t> {};

TEST_P(RedoLogSharing, OpenersOfALiveWritersBookReadItsNewestCommitsAndLeaveItsLog) {
    TempDir dir;
    const String file = dir.File("live.qbk");
    BookFile::Create(file, GetParam());
    {
        BookFile writer(file);
        ASSERT_FALSE(writer.Data().ReadOnly());
        for (int32_t id = 1; id <= 3; ++id) {
            BookRecipe r;
            r.ID = id;
            r.Name = "row " + std::to_string(id);
            r.Blobs[0] = std::string(size_t(GetParam()) * 3, char('a' + id));
            writer.Insert(r);
        }
        writer.Data().FlushBuffers();
        ASSERT_TRUE(LogHasContent(file)) << "the book's only writer commits through its redo log";

        // Another process that asks to read reads the writer's last commit.
        auto reader = ChildProcess({HelperProgram("BOOK"), FileSystemName(file), "single", "readonly"});
        ASSERT_EQ(reader.ReadLine(), "open readonly 1");
        EXPECT_EQ(AskHelper(reader, "count"), "3");
        EXPECT_EQ(reader.Finish(), 0);

        // Other handles of this process: a second book (its own file handle and locks) and page
        // managers opened read-only and for writing all open without refusing or replaying.
        {
            BookFile second(file, BookOpenOptions{.ReadOnly = true});
            EXPECT_TRUE(second.Data().ReadOnly());
            EXPECT_EQ(RowCount(second), 3);
            ASSERT_TRUE(second.FindID(2));
            EXPECT_EQ(second.Current().Name, "row 2");
        }
        EXPECT_EQ(OpenPagesAlone(file, true), 0);
        EXPECT_EQ(OpenPagesAlone(file, false), 0);
        EXPECT_TRUE(LogHasContent(file)) << "a live writer's log is left alone";

        // The writer goes on through the same log; a reader sees that commit too.
        BookRecipe r;
        r.ID = 4;
        writer.Insert(r);
        auto later = ChildProcess({HelperProgram("BOOK"), FileSystemName(file), "single", "readonly"});
        ASSERT_EQ(later.ReadLine(), "open readonly 1");
        EXPECT_EQ(AskHelper(later, "count"), "4");
        EXPECT_EQ(later.Finish(), 0);
    }
    EXPECT_FALSE(FileExists(TABSRedoLog::PathFor(file))) << "the close puts the log in the book and removes it";
    BookFile reopened(file);
    EXPECT_EQ(RowCount(reopened), 4);
    const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
    EXPECT_TRUE(report.Ok()) << report.Problems.front();
}

INSTANTIATE_TEST_SUITE_P(PageSizes, RedoLogSharing, ::testing::Values(512, 4096));

// A helper process makes commits of the seeded stream (each through the log, without a flush) and is
// killed after `commits` reports; answers the commits it reported.
int32_t KillStreamWriter(const String& book, uint32_t seed, int32_t commits) {
    ChildProcess writer({HelperProgram("BOOK"), FileSystemName(book), "stream", std::to_string(seed), "0"});
    EXPECT_TRUE(writer.Started());
    int32_t reported = 0;
    for (int32_t i = 0; i < commits; ++i) {
        const std::string line = writer.ReadLine();
        EXPECT_EQ(line.rfind("committed ", 0), 0u) << line;
        if (line.rfind("committed ", 0) == 0) reported = std::stoi(line.substr(10));
    }
    EXPECT_EQ(writer.Kill(), 100 + SIGKILL);
    return reported;
}

// The rows of the book are those after some commit of the stream at or past `reported`.
void ExpectRowsOfTheStream(BookFile& book, const CommitStream& stream, int32_t reported) {
    const BookRows rows = ReadBookRows(book);
    BookRows expected = stream.RowsAfter(reported);
    int32_t held = reported;
    while (rows != expected && held < reported + 100) stream.Commit(held++, expected, nullptr);
    EXPECT_EQ(rows, expected) << "not the rows after any commit from " << reported;
}

TEST(RedoLogSharingKilled, AKilledWritersLogIsRefusedByAReadOnlyOpenerAndReplayedByAWritableOne) {
    TempDir dir;
    const String file = dir.File("killed.qbk");
    BookFile::Create(file, 512);
    const uint32_t seed = 53;
    const int32_t reported = KillStreamWriter(file, seed, 5);
    ASSERT_TRUE(LogHasContent(file)) << "the killed writer's frames stay in its log";

    EXPECT_EQ(OpenPagesAlone(file, true), 20312) << "a read-only opener cannot write the frames";
    EXPECT_TRUE(LogHasContent(file));
    {
        BookFile opened(file);
        EXPECT_FALSE(opened.Session().RepairNeeded);
        EXPECT_FALSE(FileExists(TABSRedoLog::PathFor(file))) << "replayed and removed at the open";
        ExpectRowsOfTheStream(opened, CommitStream(seed), reported);
    }
    const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
    EXPECT_TRUE(report.Ok()) << report.Problems.front();
}

// A multi-user handle opened while the writer lived found its log in use and left it (its session
// slots were taken then); when it writes after the writer died, the log is replayed before anything
// of its own reaches the book.
TEST(RedoLogSharingKilled, AHandleOpenedBeforeTheWriterDiedReplaysItsLogBeforeItWrites) {
    TempDir dir;
    const String file = dir.File("raced.qbk");
    BookFile::Create(file, 512);
    const uint32_t seed = 77;
    ChildProcess writer({HelperProgram("BOOK"), FileSystemName(file), "stream", std::to_string(seed), "0"});
    ASSERT_TRUE(writer.Started());
    int32_t reported = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string line = writer.ReadLine();
        ASSERT_EQ(line.rfind("committed ", 0), 0u) << line;
        reported = std::stoi(line.substr(10));
    }
    {
        TABSDiskPageManager pm;
        bool ro = false, repair = false, multi = true;
        pm.OpenDatabase(file, TABSPassword(), ro, repair, false, multi);
        ASSERT_FALSE(ro);
        EXPECT_EQ(writer.Kill(), 100 + SIGKILL);
        ASSERT_TRUE(LogHasContent(file));
        // The first write finds the dead writer's log: its staged allocation, made from pages the log
        // may still have to put in place, is given up, and the log is written to the book.
        const int32_t first = NativeErrorOf([&] {
            TABSPageRef(pm, pm.AddPage(0, ptTableRecord));
            pm.ApplyChanges(0);
        });
        EXPECT_TRUE(first == 0 || first == 20311) << first;
        EXPECT_FALSE(FileExists(TABSRedoLog::PathFor(file))) << "the dead writer's log is replayed first";
        EXPECT_EQ(NativeErrorOf([&] {
                      TABSPageRef(pm, pm.AddPage(0, ptTableRecord));
                      pm.ApplyChanges(0);
                  }),
                  0);
        pm.CloseDatabase();
    }
    BookFile opened(file);
    EXPECT_FALSE(opened.Session().RepairNeeded);
    ExpectRowsOfTheStream(opened, CommitStream(seed), reported);
}

} // namespace redo_log_sharing
} // namespace brimlow
