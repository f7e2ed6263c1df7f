// Record edits of two connections to one multi-user book file, each with its own handle and locks on
// the file: S1 in this process, and S2 either a second session of this process or a spawned process.
// The result codes of changes that meet another connection's, and the table and record locks released
// after every way out of an edit, a post, a cancel and a failure, and kept inside a transaction. Lock
// waits run on manual clocks.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "CursorHelperProcess.h"
#include "RecipesCursorSupport.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSDiskEngine.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSDiskTableData.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Clock.h"
#include "platform/core/Endian.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace local_cursor_multi_user_test {

using namespace brimlow::testing;

// The second connection's side of the tests, in this process or in another.
struct OtherConnection {
    virtual ~OtherConnection() = default;
    virtual bool Read(int32_t id) = 0;
    virtual int32_t Edit() = 0;
    virtual int32_t PostMark(int16_t mark) = 0;
    virtual void Cancel() = 0;
    virtual int32_t Insert(int32_t id) = 0;
    virtual int32_t Delete() = 0;
    virtual int32_t Mark() = 0;
    virtual std::string Descr() = 0;
};

// One connection of this process: a multi-user session and a cursor on Recipes.
struct Connection : OtherConnection {
    TABSLocalSession session;
    TRecipesCursor rc;
    TABSLocalCursor& cursor = rc.Cursor;

    Connection(const String& file, const char16_t* name) {
        session.DatabaseName = u"Book";
        session.DatabaseFileName = file;
        session.MultiUser = true;
        session.SessionName = name;
        session.SetConnected(true);
    }
    void Open() { rc.Open(&session); }
    bool Read(int32_t id) override { return rc.Read(id); }
    int32_t Edit() override { return rc.Edit(); }
    int32_t PostMark(int16_t mark) override {
        rc.SetInt(rfMark, mark);
        return rc.Post(false);
    }
    void Cancel() override { cursor.InternalCancel(false); }
    int32_t Insert(int32_t id) override { return Insert(id, true); }
    // Without a parent the row breaks the table's NOT NULL constraint on ParentID.
    int32_t Insert(int32_t id, bool withParent) {
        rc.Append();
        rc.SetInt(rfID, id);
        if (withParent) rc.SetInt(rfParentID, id);
        return rc.Post(true);
    }
    int32_t Delete() override { return rc.Delete(); }
    int32_t Mark() override { return static_cast<int32_t>(rc.Int(rfMark)); }
    std::string Descr() override { return rc.ReadBlob(rfDescr); }
};

// A connection of a spawned process (the cursor helper), asked one command a line.
struct SpawnedConnection : OtherConnection, CursorHelperProcess {
    using CursorHelperProcess::CursorHelperProcess;
    bool Read(int32_t id) override { return Code("read " + std::to_string(id)) == 1; }
    int32_t Edit() override { return Code("edit"); }
    int32_t PostMark(int16_t mark) override { return Code("post " + std::to_string(mark)); }
    void Cancel() override { EXPECT_EQ(Ask("cancel"), "ok"); }
    int32_t Insert(int32_t id) override { return Code("insert " + std::to_string(id)); }
    int32_t Delete() override { return Code("delete"); }
    int32_t Mark() override { return Code("mark"); }
    std::string Descr() override { return Ask("descr"); }
};

// The parameter: whether S2 is a spawned process.
struct MultiUserBook : ::testing::TestWithParam<bool> {
    TempDir dir;
    String file = dir.File("shared.qbk");
    ManualClock clock;
    ScopedClockOverride useClock{clock};
    std::unique_ptr<Connection> s1;
    std::unique_ptr<OtherConnection> s2;
    Connection* s2Here = nullptr; // S2 when it is a session of this process

    MultiUserBook() {
        {
            TABSDatabase maker;
            maker.SetDatabaseName(u"Maker");
            maker.SetDatabaseFileName(file);
            maker.SetPageSize(512);
            maker.CreateDatabase();
        }
        s1 = std::make_unique<Connection>(file, u"S1");
        TABSConstraintDefs k;
        TABSConstraintDefNotNull* parent = k.AddNotNull();
        parent->SetName(u"ParentNeeded");
        parent->SetNames(u"ParentID", u"Recipes", u"");
        TRecipesCursor::CreateTable(&s1->session, k);
        s1->Open();
        for (int32_t id : {1, 2, 3}) EXPECT_EQ(s1->Insert(id), 0);
        if (GetParam()) {
            s2 = std::make_unique<SpawnedConnection>(file);
        } else {
            auto here = std::make_unique<Connection>(file, u"S2");
            here->Open();
            s2Here = here.get();
            s2 = std::move(here);
        }
    }
};

TEST_P(MultiUserBook, ChangesThatMeetAnotherConnectionsEndInTheirCodes) {
    if (s2Here) {
        ASSERT_NE(s1->session.DatabaseData(), s2Here->session.DatabaseData()) << "two connections to the file";
    }
    ASSERT_TRUE(s1->Read(1));
    ASSERT_TRUE(s2->Read(1));
    EXPECT_EQ(s1->Edit(), 0);
    EXPECT_EQ(s2->Edit(), -12) << "S1 holds the record";
    EXPECT_EQ(s1->PostMark(3), 0);
    // S2 still holds the record as it was before S1's post.
    if (s2Here) {
        TABSLocalCursor& c = s2Here->cursor;
        const std::vector<uint8_t> owners(c.FCurrentRecordBuffer, c.FCurrentRecordBuffer + c.FRecordBufferSize);
        EXPECT_EQ(s2->Edit(), -4);
        EXPECT_EQ(std::vector<uint8_t>(c.FCurrentRecordBuffer, c.FCurrentRecordBuffer + c.FRecordBufferSize), owners)
            << "the buffer is as the owner had it";
    } else {
        EXPECT_EQ(s2->Edit(), -4);
    }
    EXPECT_EQ(s2->Delete(), -5);
    // Its locks went with the failures: S1 edits the record again.
    ASSERT_TRUE(s1->Read(1));
    EXPECT_EQ(s1->Edit(), 0);
    s1->cursor.InternalCancel(false);

    ASSERT_TRUE(s2->Read(2));
    ASSERT_TRUE(s1->Read(2));
    EXPECT_EQ(s1->Delete(), 0);
    EXPECT_EQ(s2->Edit(), -6);
    EXPECT_EQ(s2->Delete(), -7);
    ASSERT_TRUE(s2->Read(3));
    EXPECT_EQ(s2->Edit(), 0) << "nothing was left locked";
    EXPECT_EQ(s2->PostMark(4), 0);
    ASSERT_TRUE(s1->Read(3));
    EXPECT_EQ(s1->Mark(), 4) << "S1 sees S2's change at once";
}

TEST_P(MultiUserBook, LocksAreReleasedAfterPostCancelAndFailureAndKeptInATransaction) {
    ASSERT_TRUE(s1->Read(1));
    EXPECT_EQ(s1->Edit(), 0);
    s1->cursor.InternalCancel(false);
    ASSERT_TRUE(s2->Read(1));
    EXPECT_EQ(s2->Edit(), 0) << "cancel released the record";
    EXPECT_EQ(s2->PostMark(1), 0);

    // A post that fails in its preparation (a broken constraint) releases the table too.
    EXPECT_EQ(s1->Insert(5, false), -8);
    EXPECT_EQ(s1->cursor.ErrorMessage,
              u"Constraint 'ParentNeeded' violated. Value in field 'ParentID' cannot be null - Native error: 30026");
    EXPECT_EQ(s2->Insert(10), 0) << "S1's failed post left no table lock";

    // Inside a transaction the post's lock stays until the commit.
    s1->session.StartTransaction();
    ASSERT_TRUE(s1->Read(3));
    EXPECT_EQ(s1->Edit(), 0);
    EXPECT_EQ(s1->PostMark(2), 0);
    const uint64_t slept = clock.TotalSlept();
    EXPECT_EQ(s2->Insert(11), -13) << "the table is held by S1's transaction";
    if (s2Here) {
        EXPECT_GE(clock.TotalSlept() - slept, 2250u * 40u) << "the post kept trying";
    }
    ASSERT_TRUE(s2->Read(3));
    EXPECT_EQ(s2->Edit(), -13);
    s1->session.Commit(false);
    EXPECT_EQ(s2->Insert(11), 0);
    ASSERT_TRUE(s2->Read(3));
    EXPECT_EQ(s2->Mark(), 2);
}

// A transaction's changes hold the table with a lock that is no shared or read-write lock; the state
// they load is taken up anew in each transaction, so another connection's rows committed between two
// transactions are kept and counted.
TEST_P(MultiUserBook, ATransactionTakesUpRowsCommittedSinceTheLastOne) {
    s1->session.StartTransaction();
    EXPECT_EQ(s1->Insert(5), 0);
    s1->session.Commit(false);
    EXPECT_EQ(s2->Insert(6), 0);
    s1->session.StartTransaction();
    EXPECT_EQ(s1->Insert(7), 0);
    EXPECT_EQ(s1->Insert(9), 0);
    s1->session.Commit(false);
    EXPECT_EQ(s2->Insert(8), 0);
    s1->session.StartTransaction();
    ASSERT_TRUE(s1->Read(6));
    EXPECT_EQ(s1->Delete(), 0);
    s1->session.Commit(false);
    for (int32_t id : {1, 2, 3, 5, 7, 8, 9}) {
        EXPECT_TRUE(s1->Read(id)) << id;
        EXPECT_TRUE(s2->Read(id)) << id;
    }
    EXPECT_FALSE(s2->Read(6));
    EXPECT_EQ(s1->cursor.GetRecordCount(), 7);
}

TEST_P(MultiUserBook, AValueReadThroughAStreamIsRewrittenAndPosted) {
    ASSERT_TRUE(s1->Read(2));
    EXPECT_EQ(s1->Edit(), 0);
    s1->rc.WriteBlob(rfDescr, false, std::string(3000, 'd'));
    EXPECT_EQ(s1->PostMark(1), 0);

    // The book window shows the recipe it just saved (a stream reads the value), then saves it again.
    EXPECT_EQ(s1->rc.ReadBlob(rfDescr), std::string(3000, 'd'));
    EXPECT_EQ(s1->Edit(), 0) << "a value read into this process is no change by another";
    s1->rc.WriteBlob(rfDescr, false, "new text");
    EXPECT_EQ(s1->PostMark(2), 0);
    ASSERT_TRUE(s2->Read(2));
    EXPECT_EQ(s2->Descr(), "new text");
    EXPECT_EQ(s2->Mark(), 2);
}

// Connections opened while another process keeps committing rows find the table sound: the stored
// record count and the record page index it is checked against are read under a shared table lock,
// never one before and the other after the writer's commit (which reported a sound table as damaged,
// 20292). Lock waits here run on the system clock.
int32_t IDOf(TABSLocalCursor& c, const uint8_t* record) {
    return LoadLE<int32_t>(record + c.FieldDefs.GetFieldDef(rfID)->MemoryOffset);
}

// A count of a filtered view walks the table under the table's read lock, as the count of the whole
// table does: while another connection holds the table for writing (the lock an UPDATE or DELETE
// statement holds), both wait and end in "Table is locked"; once it lets go, both count what is there.
TEST_P(MultiUserBook, CountsOfAFilteredViewWaitForAWritersTableLockAsWholeCountsDo) {
    if (!s2Here) GTEST_SKIP() << "the counting connection is a session of this process";
    TABSLocalCursor& counter = s2Here->cursor;
    ASSERT_TRUE(s1->cursor.LockTable(TABSLockType::ltRW, 1, 0, true));
    struct Case {
        const char* view;
        bool filtered;
        int64_t count; // of IDs 1, 2, 3
    };
    for (const Case c : {Case{"whole table", false, 3}, Case{"IDs above 1", true, 2}}) {
        counter.FRecordBitmap.reset();
        counter.FilterRecord = nullptr;
        if (c.filtered) counter.FilterRecord = [&](uint8_t* b, TABSDataSet*) { return IDOf(counter, b) > 1; };
        try {
            (void)counter.GetRecordCount();
            ADD_FAILURE() << c.view << ": counted while the table was held for writing";
        } catch (const EABSException& e) {
            EXPECT_EQ(e.NativeError(), 20218) << c.view;
        }
    }
    ASSERT_TRUE(s1->cursor.UnlockTable(TABSLockType::ltRW, false));
    for (const Case c : {Case{"whole table", false, 3}, Case{"IDs above 1", true, 2}}) {
        counter.FRecordBitmap.reset();
        counter.FilterRecord = nullptr;
        if (c.filtered) counter.FilterRecord = [&](uint8_t* b, TABSDataSet*) { return IDOf(counter, b) > 1; };
        EXPECT_EQ(counter.GetRecordCount(), c.count) << c.view;
    }
}

// Under a table lock that keeps every other connection from committing to the table, loading the
// table's state looks at the shared redo log once, not once for each page of the state, and the state
// it loads holds the other connection's commit made before the lock; loaded again within the same
// hold of the lock, it looks at the log no more.
TEST_P(MultiUserBook, TheTableStateLoadedUnderTheTablesLockFollowsTheLogOnce) {
    ASSERT_EQ(s2->Insert(4), 0);
    TABSLocalCursor& c = s1->cursor;
    auto* data = dynamic_cast<TABSDiskTableData*>(c.TableData());
    ASSERT_NE(data, nullptr);
    auto* pages = dynamic_cast<TABSDiskPageManager*>(data->PageManager());
    ASSERT_NE(pages, nullptr);
    if (!pages->SharesRedoLog()) GTEST_SKIP() << "this connection follows no shared redo log";
    const int32_t session = c.Session->SessionID;
    ASSERT_TRUE(c.LockTable(TABSLockType::ltS, 1, 0, true));
    int64_t before = pages->SharedLogChecks;
    data->LoadMostUpdated(session);
    EXPECT_EQ(pages->SharedLogChecks - before, 1) << "the first load of the lock's hold";
    EXPECT_EQ(c.GetRecordCount(), 4) << "the other connection's row is in the state";
    before = pages->SharedLogChecks;
    data->LoadMostUpdated(session);
    EXPECT_EQ(pages->SharedLogChecks - before, 0) << "loaded again under the same hold";
    ASSERT_TRUE(c.UnlockTable(TABSLockType::ltS, false));
    // Without the lock another commit comes in, and the next hold's load takes it up.
    ASSERT_TRUE(s2->Read(4));
    ASSERT_EQ(s2->Delete(), 0);
    ASSERT_TRUE(c.LockTable(TABSLockType::ltS, 1, 0, true));
    before = pages->SharedLogChecks;
    data->LoadMostUpdated(session);
    EXPECT_EQ(pages->SharedLogChecks - before, 1) << "the first load of the next hold";
    EXPECT_EQ(c.GetRecordCount(), 3) << "the other connection's delete is in the state";
    ASSERT_TRUE(c.UnlockTable(TABSLockType::ltS, false));
}

// Opened again after its last cursor closed, the table takes its kept managers back and looks at the
// shared redo log twice: when the tables lock is taken (the table list and the table's state are read
// under it), and for the metadata's change stamp under the table lock. What it reads holds the other
// connection's commit made while it was closed.
TEST_P(MultiUserBook, ReopeningTheTableLooksAtTheLogOnceForTheListAndStateAndOnceForTheMetadata) {
    TABSLocalCursor& c = s1->cursor;
    auto* data = dynamic_cast<TABSDiskTableData*>(c.TableData());
    ASSERT_NE(data, nullptr);
    auto* pages = dynamic_cast<TABSDiskPageManager*>(data->PageManager());
    ASSERT_NE(pages, nullptr);
    if (!pages->SharesRedoLog()) GTEST_SKIP() << "this connection follows no shared redo log";
    s1->rc.Close();
    ASSERT_EQ(s2->Insert(4), 0);
    const int64_t checks = pages->SharedLogChecks, loads = data->MetadataLoads;
    s1->Open();
    EXPECT_EQ(pages->SharedLogChecks - checks, 2);
    EXPECT_EQ(data->MetadataLoads, loads) << "the kept managers were taken back";
    EXPECT_EQ(c.GetRecordCount(), 4) << "the other connection's row is in the state";
    ASSERT_TRUE(s1->Read(4));
    EXPECT_EQ(s1->Edit(), 0);
    EXPECT_EQ(s1->PostMark(9), 0);
    ASSERT_TRUE(s2->Read(4));
    EXPECT_EQ(s2->Mark(), 9);
}

TEST(MultiUserBookOpen, ConnectionsOpenedWhileAnotherProcessCommitsFindTheTableSound) {
    TempDir dir;
    const String file = dir.File("shared.qbk");
    {
        TABSDatabase maker;
        maker.SetDatabaseName(u"Maker");
        maker.SetDatabaseFileName(file);
        maker.SetPageSize(512);
        maker.CreateDatabase();
    }
    // Enough rows that the record page index has many leaves to walk.
    constexpr int32_t kStored = 3000;
    {
        Connection first(file, u"First");
        TRecipesCursor::CreateTable(&first.session);
        first.Open();
        first.session.StartTransaction();
        for (int32_t id = 1; id <= kStored; ++id) ASSERT_EQ(first.Insert(id), 0);
        first.session.Commit(false);
    }
    SpawnedConnection writer(file);
    constexpr int32_t kRows = 300;
    for (int32_t id = kStored + 1; id <= kStored + kRows; ++id)
        ASSERT_TRUE(writer.child.WriteLine("insert " + std::to_string(id)));
    for (int round = 0; round < 80; ++round) {
        Connection reader(file, u"Reader");
        try {
            reader.Open();
        } catch (const EABSException& e) {
            ADD_FAILURE() << "open " << round << ": " << e.what();
            break;
        }
    }
    for (int32_t id = kStored + 1; id <= kStored + kRows; ++id) ASSERT_EQ(writer.child.ReadLine(), "0") << "insert " << id;
    Connection last(file, u"Last");
    last.Open();
    for (const int32_t id : {1, kStored + 1, kStored + kRows}) EXPECT_TRUE(last.Read(id)) << id;
}

// A record lock another process holds while this one starts an edit or a delete, on the system
// clock: the writer waits for it (15 tries 100 ms apart) and then checks the row against what it read.
// The other process gives the record up after a while, by a cancel (the row as it was: the change
// goes through) or by a post (the row changed underneath: the conflict is reported and the other
// process's value stays), or keeps it past the wait (the record is locked).
struct MultiUserRecordWait : ::testing::Test {
    TempDir dir;
    String file = dir.File("shared.qbk");
    std::unique_ptr<Connection> here;
    std::unique_ptr<SpawnedConnection> other;

    MultiUserRecordWait() {
        {
            TABSDatabase maker;
            maker.SetDatabaseName(u"Maker");
            maker.SetDatabaseFileName(file);
            maker.SetPageSize(512);
            maker.CreateDatabase();
        }
        here = std::make_unique<Connection>(file, u"Here");
        TRecipesCursor::CreateTable(&here->session);
        here->Open();
        for (int32_t id : {1, 2}) EXPECT_EQ(here->Insert(id), 0);
        other = std::make_unique<SpawnedConnection>(file);
    }
    // The other process's next command, sent after the pause while this thread waits in a lock; its
    // answer, read once the caller's wait is over.
    struct Later {
        std::thread sender;
        Later(SpawnedConnection& to, std::string command, int pauseMs)
            : sender([&to, command, pauseMs] {
                  std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                  EXPECT_TRUE(to.child.WriteLine(command)) << command;
              }) {}
        ~Later() {
            if (sender.joinable()) sender.join();
        }
        std::string Answer(SpawnedConnection& to) {
            sender.join();
            return to.child.ReadLine();
        }
    };
    static int64_t MsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }
};

TEST_F(MultiUserRecordWait, AWriterWaitsForARecordLockAndThenChecksTheRowItRead) {
    struct Case {
        const char* rule;
        bool del;                 // this process deletes the row, else edits and posts it
        const char* othersEnd;    // how the other process gives the row up
        int32_t expected;         // this process's result code
    };
    const Case cases[] = {
        {"an edit waits for a cancelled edit and goes through", false, "cancel", 0},
        {"an edit that waited for a posted edit meets the changed row", false, "post 7", -4},
        {"a delete waits for a cancelled edit and goes through", true, "cancel", 0},
        {"a delete that waited for a posted edit meets the changed row", true, "post 7", -5},
    };
    int32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // A fresh row for every case, read by both before the other process takes it.
        id = 100 + static_cast<int32_t>(&c - cases);
        ASSERT_EQ(here->Insert(id), 0);
        ASSERT_TRUE(here->Read(id));
        ASSERT_TRUE(other->Read(id));
        ASSERT_EQ(other->Edit(), 0);
        const std::string othersEnd = c.othersEnd;
        const auto start = std::chrono::steady_clock::now();
        int32_t code;
        {
            Later release(*other, othersEnd, 300);
            code = c.del ? here->Delete() : here->Edit();
            const std::string answer = release.Answer(*other);
            EXPECT_EQ(answer, othersEnd == "cancel" ? "ok" : "0");
        }
        EXPECT_EQ(code, c.expected);
        EXPECT_GE(MsSince(start), 250) << "the writer waited for the lock";
        if (!c.del && code == 0) {
            EXPECT_EQ(here->PostMark(5), 0);
        }
        // What the other process sees now: this process's change, or its own post kept.
        const bool otherKept = othersEnd != "cancel";
        if (c.del && !otherKept) {
            EXPECT_FALSE(other->Read(id)) << "the row was deleted";
        } else {
            ASSERT_TRUE(other->Read(id));
            EXPECT_EQ(other->Mark(), otherKept ? 7 : 5) << (otherKept ? "never overwritten" : "the change went through");
        }
        // No lock is left behind: after reading the row again this process changes it.
        if (c.del && !otherKept) continue;
        ASSERT_TRUE(here->Read(id));
        EXPECT_EQ(here->Edit(), 0);
        EXPECT_EQ(here->PostMark(9), 0);
        ASSERT_TRUE(other->Read(id));
        EXPECT_EQ(other->Mark(), 9);
    }
}

TEST_F(MultiUserRecordWait, ALockHeldPastTheWaitEndsTheWriteWithRecordLocked) {
    ASSERT_TRUE(here->Read(1));
    ASSERT_TRUE(other->Read(1));
    ASSERT_EQ(other->Edit(), 0);
    for (const bool del : {false, true}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(del ? here->Delete() : here->Edit(), -12) << (del ? "delete" : "edit");
        EXPECT_GE(MsSince(start), 1400) << "the whole wait was spent";
    }
    EXPECT_EQ(other->PostMark(3), 0) << "the other process's edit goes on";
    ASSERT_TRUE(here->Read(1));
    EXPECT_EQ(here->Mark(), 3);
}

INSTANTIATE_TEST_SUITE_P(SecondConnection, MultiUserBook, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "OtherProcess" : "SameProcess"; });

} // namespace local_cursor_multi_user_test
} // namespace brimlow
