// Processes that share a book in multi-user mode commit through one redo log that each of them
// follows: a commit of one is read by the others' next read (also after a checkpoint wrote the log
// back to the book and reset it meanwhile), an unflushed commit neither writes nor syncs the book, a
// process killed while it commits leaves the earlier commits to the others and to the next opener (the
// pages it handed out and never filled go back once no live process shares the book), and the last
// process to close puts the log in the book and removes it. One connection lives in this
// process, the others in spawned cursor helpers. Lock waits run on a manual clock.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "CursorHelperProcess.h"
#include "RecipesCursorSupport.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace multi_user_redo_log {

using namespace brimlow::testing;

// The bytes before page 0 of a book whose header stands at its start.
constexpr int64_t kLogHeaderArea = kDBHeaderSize + kCryptoHeaderSize + kLockedByteSize + kLastObjectIDSize;

// MarkOf of a row inserted without a Mark (null), and of a row that is not there.
constexpr int32_t kNoMark = -1;
constexpr int32_t kAbsent = -100;

// A multi-user connection of this process with a cursor on Recipes.
struct Connection {
    TABSLocalSession session;
    TRecipesCursor rc;

    Connection(const String& file, const char16_t* name, bool multiUser = true) {
        session.DatabaseName = u"Book";
        session.DatabaseFileName = file;
        session.MultiUser = multiUser;
        session.SessionName = name;
        session.SetConnected(true);
    }
    void Open() { rc.Open(&session); }
    int32_t Insert(int32_t id) {
        rc.Append();
        rc.SetInt(rfID, id);
        rc.SetInt(rfParentID, id);
        return rc.Post(true);
    }
    int32_t SetMark(int32_t id, int16_t mark) {
        if (!rc.Read(id)) return kAbsent;
        if (const int32_t code = rc.Edit(); code != 0) return code;
        rc.SetInt(rfMark, mark);
        return rc.Post(false);
    }
    int32_t MarkOf(int32_t id) { return rc.Read(id) ? static_cast<int32_t>(rc.Int(rfMark)) : kAbsent; }
};

// A connection of a spawned cursor helper.
struct Helper : CursorHelperProcess {
    using CursorHelperProcess::CursorHelperProcess;
    int32_t MarkOf(int32_t id) { return Code("read " + std::to_string(id)) == 1 ? Code("mark") : kAbsent; }
    int32_t SetMark(int32_t id, int16_t mark) {
        if (Code("read " + std::to_string(id)) != 1) return kAbsent;
        if (const int32_t code = Code("edit"); code != 0) return code;
        return Code("post " + std::to_string(mark));
    }
};

// Records the syncs made to one file and its writes of pages and of the header area.
struct FileOps : IABSFileOpRecorder {
    std::string path;
    int64_t pageSize;
    int writes = 0, syncs = 0;
    FileOps(std::string p, int64_t size) : path(std::move(p)), pageSize(size) { ABSSetFileOpRecorder(this); }
    ~FileOps() override { ABSSetFileOpRecorder(nullptr); }
    void RecordFileOp(const TABSFileOp& op) override {
        if (op.Path != path) return;
        if (op.Kind == TABSFileOpKind::fokSync) ++syncs;
        // Lock-file regions are written at once by design; a commit writes pages and the header area.
        if ((op.Kind == TABSFileOpKind::fokWrite && (op.Offset < kLogHeaderArea || int64_t(op.Data.size()) >= pageSize)) ||
            op.Kind == TABSFileOpKind::fokSetSize)
            ++writes;
    }
};

// The checkpoint bound of this process, put back at the end of a test.
struct CheckpointBound {
    int64_t saved = TABSDiskPageManager::RedoLogCheckpointBytes();
    ~CheckpointBound() { TABSDiskPageManager::SetRedoLogCheckpointBytes(saved); }
};

struct MultiUserRedoLog : ::testing::TestWithParam<int32_t> {
    TempDir dir;
    String file = dir.File("shared.qbk");
    ManualClock clock;
    ScopedClockOverride useClock{clock};
    CheckpointBound bound;
    std::unique_ptr<Connection> here;

    MultiUserRedoLog() {
        {
            TABSDatabase maker;
            maker.SetDatabaseName(u"Maker");
            maker.SetDatabaseFileName(file);
            maker.SetPageSize(GetParam());
            maker.CreateDatabase();
        }
        here = std::make_unique<Connection>(file, u"Here");
        TRecipesCursor::CreateTable(&here->session);
        here->Open();
        for (int32_t id : {1, 2, 3}) EXPECT_EQ(here->Insert(id), 0);
    }
    bool LogHasContent() const { return TABSRedoLog(file).HasContent(); }
    // The last close puts the log in the book and removes it, and the book passes the file check: a
    // page a process killed meanwhile handed out (in a commit of its own) and never filled is given
    // back by the last process to close or, after every process died, by the next one to open.
    void ExpectSoundAfterClose() {
        here.reset();
        EXPECT_FALSE(FileExists(TABSRedoLog::PathFor(file))) << "the last close puts the log in the book and removes it";
        const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
        for (const std::string& problem : report.Problems) ADD_FAILURE() << problem;
    }
};

TEST_P(MultiUserRedoLog, ACommitOfOneProcessIsReadByTheOthersNextRead) {
    Helper other(file);
    for (int16_t round = 1; round <= 4; ++round) {
        // Each side reads what the other committed last, from pages it holds cached meanwhile.
        ASSERT_EQ(here->SetMark(2, round), 0);
        EXPECT_EQ(other.MarkOf(2), round);
        ASSERT_EQ(other.SetMark(3, int16_t(100 + round)), 0);
        EXPECT_EQ(here->MarkOf(3), 100 + round);
        ASSERT_EQ(other.Code("insert " + std::to_string(10 + round)), 0);
        EXPECT_EQ(here->MarkOf(10 + round), kNoMark) << "the row the other process inserted";
        ASSERT_EQ(here->Insert(20 + round), 0);
        EXPECT_EQ(other.Code("read " + std::to_string(20 + round)), 1);
    }
    EXPECT_TRUE(LogHasContent()) << "the commits wait in the log, not in the book";
    // An unflushed commit neither writes nor syncs the book; a durable one syncs the log.
    {
        FileOps book(FileSystemName(file), GetParam());
        ASSERT_EQ(here->SetMark(1, 7), 0);
        EXPECT_EQ(book.writes, 0);
        EXPECT_EQ(book.syncs, 0);
    }
    {
        FileOps log(FileSystemName(TABSRedoLog::PathFor(file)), GetParam());
        here->session.StartTransaction();
        ASSERT_EQ(here->SetMark(1, 8), 0);
        here->session.Commit(true);
        EXPECT_GE(log.syncs, 1);
    }
    EXPECT_EQ(other.MarkOf(1), 8);
    // A process that opens now reads every commit, the log's frames over the book's bytes.
    {
        Helper later(file);
        EXPECT_EQ(later.MarkOf(3), 104);
        EXPECT_EQ(later.Code("read 24"), 1);
        EXPECT_EQ(later.child.Finish(), 0);
    }
    EXPECT_EQ(other.child.Finish(), 0);
    EXPECT_TRUE(LogHasContent()) << "this process still shares the log";
    ExpectSoundAfterClose();
    Connection reopened(file, u"Reopened");
    reopened.Open();
    EXPECT_EQ(reopened.MarkOf(2), 4);
    EXPECT_EQ(reopened.MarkOf(3), 104);
    EXPECT_EQ(reopened.MarkOf(1), 8);
    EXPECT_EQ(reopened.MarkOf(14), kNoMark);
}

TEST_P(MultiUserRedoLog, ACheckpointBetweenTwoReadsOfAnotherProcessLeavesItReadingTheNewestCommits) {
    Helper other(file);
    EXPECT_EQ(other.MarkOf(2), kNoMark);
    // A commit that stays in the log: the other process takes it into its view of the book.
    ASSERT_EQ(here->SetMark(2, 5), 0);
    EXPECT_EQ(other.MarkOf(2), 5);
    EXPECT_EQ(other.MarkOf(3), kNoMark);
    // Commits that write the log back to the book and reset it: what the other process took from the
    // log is in the book now, and the newer commits are only there.
    TABSDiskPageManager::SetRedoLogCheckpointBytes(0);
    ASSERT_EQ(here->SetMark(3, 6), 0);
    ASSERT_EQ(here->SetMark(2, 9), 0);
    EXPECT_EQ(TABSRedoLog(file).CountFrames(GetParam(), kLogHeaderArea), 0) << "reset at the checkpoint";
    EXPECT_EQ(other.MarkOf(2), 9);
    EXPECT_EQ(other.MarkOf(3), 6);
    // The other process commits to the log that was reset, then reads between this process's
    // checkpoints again.
    ASSERT_EQ(other.SetMark(1, 11), 0);
    EXPECT_EQ(here->MarkOf(1), 11);
    for (int16_t round = 1; round <= 3; ++round) {
        TABSDiskPageManager::SetRedoLogCheckpointBytes(round % 2 == 0 ? 0 : int64_t(1) << 30);
        ASSERT_EQ(here->SetMark(2, int16_t(20 + round)), 0);
        EXPECT_EQ(other.MarkOf(2), 20 + round);
        ASSERT_EQ(other.SetMark(3, int16_t(30 + round)), 0);
        EXPECT_EQ(here->MarkOf(3), 30 + round);
    }
    EXPECT_EQ(other.child.Finish(), 0);
    ExpectSoundAfterClose();
}

TEST_P(MultiUserRedoLog, AProcessKilledWhileCommittingLeavesTheEarlierCommitsToTheOthersAndTheNextOpener) {
    const std::string logPath = FileSystemName(TABSRedoLog::PathFor(file));
    int32_t seen = 0; // the last row the killed process reported committed
    {
        Helper streaming(file);
        ASSERT_TRUE(streaming.child.WriteLine("stream 1000"));
        for (int i = 0; i < 40; ++i) {
            const std::string line = streaming.child.ReadLine();
            ASSERT_EQ(line.rfind("committed ", 0), 0u) << line;
            seen = std::stoi(line.substr(10));
        }
        streaming.child.Kill();
    }
    // Whatever the kill cut short, a frame of it cut short is at the log's end too: the rows
    // committed before it are all there, in one run, and none after it.
    {
        std::ofstream tail(logPath, std::ios::binary | std::ios::app);
        const std::string torn(300, '\x5A');
        tail.write(torn.data(), std::streamsize(torn.size()));
    }
    int32_t last = 999;
    while (here->MarkOf(last + 1) == kNoMark) ++last;
    EXPECT_GE(last, seen);
    for (int32_t id = last + 1; id <= last + 3; ++id) EXPECT_EQ(here->MarkOf(id), kAbsent) << id;
    for (int32_t id = 1000; id <= last; id += 7) EXPECT_EQ(here->MarkOf(id), kNoMark) << id;
    // A process that opens now reads the same, and both commit after the cut-short frame.
    {
        Helper later(file);
        EXPECT_EQ(later.Code("read " + std::to_string(last)), 1);
        EXPECT_EQ(later.Code("read " + std::to_string(last + 1)), 0);
        ASSERT_EQ(later.Code("insert 5000"), 0);
        ASSERT_EQ(here->Insert(5001), 0);
        EXPECT_EQ(later.Code("read 5001"), 1);
        EXPECT_EQ(later.child.Finish(), 0);
    }
    EXPECT_EQ(here->MarkOf(5000), kNoMark);
    ExpectSoundAfterClose();
    Connection reopened(file, u"Reopened");
    reopened.Open();
    EXPECT_EQ(reopened.MarkOf(last), kNoMark);
    EXPECT_EQ(reopened.MarkOf(last + 1), kAbsent);
    EXPECT_EQ(reopened.MarkOf(5000), kNoMark);
    EXPECT_EQ(reopened.MarkOf(5001), kNoMark);
}

// Every process that shared the log is killed: the next opener writes the log's complete frames to the
// book and removes the log.
TEST_P(MultiUserRedoLog, TheNextOpenerAfterEveryProcessDiedWritesTheLogBack) {
    here.reset();
    int32_t seen = 0;
    {
        Helper streaming(file);
        ASSERT_TRUE(streaming.child.WriteLine("stream 1000"));
        for (int i = 0; i < 20; ++i) {
            const std::string line = streaming.child.ReadLine();
            ASSERT_EQ(line.rfind("committed ", 0), 0u) << line;
            seen = std::stoi(line.substr(10));
        }
        streaming.child.Kill();
    }
    ASSERT_GE(TABSRedoLog(file).CountFrames(GetParam(), kLogHeaderArea), 20) << "the commits were in the log only";
    here = std::make_unique<Connection>(file, u"Next");
    here->Open();
    // Written back at the open; a commit that gives back the pages the killed process handed out and
    // never filled may follow in a new log.
    EXPECT_LE(TABSRedoLog(file).CountFrames(GetParam(), kLogHeaderArea), 1) << "written back at the open";
    int32_t last = 999;
    while (here->MarkOf(last + 1) == kNoMark) ++last;
    EXPECT_GE(last, seen);
    EXPECT_EQ(here->MarkOf(3), kNoMark);
    ExpectSoundAfterClose();
}

// A process killed inside a transaction leaves the pages it handed out (each in a commit of its own)
// counted as used and holding nothing: a process that shares the book and closes last gives them
// back, and so does the next opener (here a single-user one) once every process died.
TEST_P(MultiUserRedoLog, PagesAProcessKilledInATransactionHandedOutGoBack) {
    for (const bool survivor : {true, false}) {
        SCOPED_TRACE(survivor ? "a survivor closes last" : "the next opener after every process died");
        if (!survivor) here.reset(); // gone already after the first case
        {
            Helper killed(file);
            ASSERT_EQ(killed.Ask("start"), "ok");
            for (int32_t id = 100; id < 160; ++id) ASSERT_EQ(killed.Code("insert " + std::to_string(id)), 0) << id;
            killed.child.Kill();
        }
        if (!survivor) {
            Connection next(file, u"Next", false);
            next.Open();
            EXPECT_EQ(next.MarkOf(1), kNoMark);
        }
        ExpectSoundAfterClose();
        Connection reopened(file, u"Reopened");
        reopened.Open();
        EXPECT_EQ(reopened.MarkOf(3), kNoMark);
        EXPECT_EQ(reopened.MarkOf(100), kAbsent) << "the transaction was cut short";
    }
}

// A page another process handed out and has yet to fill stays its own: a process that closes while
// that one lives (with its transaction open) gives nothing back, and the transaction's commit holds
// its rows.
TEST_P(MultiUserRedoLog, PagesALiveProcessHandedOutAreLeftToItWhenAnotherCloses) {
    Helper inserting(file);
    ASSERT_EQ(inserting.Ask("start"), "ok");
    for (int32_t id = 100; id < 160; ++id) ASSERT_EQ(inserting.Code("insert " + std::to_string(id)), 0) << id;
    here.reset(); // not the last: the helper shares the log
    {
        Connection between(file, u"Between");
        between.Open();
    } // nor this one
    ASSERT_EQ(inserting.Ask("commit"), "ok");
    EXPECT_EQ(inserting.child.Finish(), 0);
    ExpectSoundAfterClose();
    Connection reopened(file, u"Reopened");
    reopened.Open();
    for (int32_t id = 100; id < 160; ++id) EXPECT_EQ(reopened.MarkOf(id), kNoMark) << id;
}

INSTANTIATE_TEST_SUITE_P(PageSizes, MultiUserRedoLog, ::testing::Values(512, 4096));

} // namespace multi_user_redo_log
} // namespace brimlow
