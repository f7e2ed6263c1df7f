// Record edits of two connections to one multi-user book file (sessions S1 and S2 of this process,
// each with its own handle and locks on the file): the result codes of changes that meet another
// connection's, and the table and record locks released after every way out of an edit, a post, a
// cancel and a failure, and kept inside a transaction. Lock waits run on a manual clock.
#include <gtest/gtest.h>

#include <memory>

#include "RecipesCursorSupport.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSDiskEngine.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Clock.h"
#include "platform/core/Endian.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace {

using namespace brimlow::testing;

// One connection: a multi-user session and a cursor on Recipes.
struct Connection {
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
    bool Read(int32_t id) { return rc.Read(id); }
    int32_t Edit() { return rc.Edit(); }
    int32_t PostMark(int16_t mark) {
        rc.SetInt(rfMark, mark);
        return rc.Post(false);
    }
    // Without a parent the row breaks the table's NOT NULL constraint on ParentID.
    int32_t Insert(int32_t id, bool withParent = true) {
        rc.Append();
        rc.SetInt(rfID, id);
        if (withParent) rc.SetInt(rfParentID, id);
        return rc.Post(true);
    }
    int32_t Delete() { return rc.Delete(); }
    int32_t Mark() { return static_cast<int32_t>(rc.Int(rfMark)); }
};

struct MultiUserBook : ::testing::Test {
    TempDir dir;
    String file = dir.File("shared.qbk");
    ManualClock clock;
    ScopedClockOverride useClock{clock};
    std::unique_ptr<Connection> s1, s2;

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
        s2 = std::make_unique<Connection>(file, u"S2");
        s2->Open();
    }
};

TEST_F(MultiUserBook, ChangesThatMeetAnotherConnectionsEndInTheirCodes) {
    ASSERT_NE(s1->session.DatabaseData(), s2->session.DatabaseData()) << "two connections to the file";
    ASSERT_TRUE(s1->Read(1));
    ASSERT_TRUE(s2->Read(1));
    EXPECT_EQ(s1->Edit(), 0);
    EXPECT_EQ(s2->Edit(), -12) << "S1 holds the record";
    EXPECT_EQ(s1->PostMark(3), 0);
    // S2 still holds the record as it was before S1's post.
    const std::vector<uint8_t> owners(s2->cursor.FCurrentRecordBuffer,
                                      s2->cursor.FCurrentRecordBuffer + s2->cursor.FRecordBufferSize);
    EXPECT_EQ(s2->Edit(), -4);
    EXPECT_EQ(std::vector<uint8_t>(s2->cursor.FCurrentRecordBuffer,
                                   s2->cursor.FCurrentRecordBuffer + s2->cursor.FRecordBufferSize),
              owners)
        << "the buffer is as the owner had it";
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

TEST_F(MultiUserBook, LocksAreReleasedAfterPostCancelAndFailureAndKeptInATransaction) {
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
    EXPECT_GE(clock.TotalSlept() - slept, 2250u * 40u) << "the post kept trying";
    ASSERT_TRUE(s2->Read(3));
    EXPECT_EQ(s2->Edit(), -13);
    s1->session.Commit(false);
    EXPECT_EQ(s2->Insert(11), 0);
    ASSERT_TRUE(s2->Read(3));
    EXPECT_EQ(s2->Mark(), 2);
}

TEST_F(MultiUserBook, AValueReadThroughAStreamIsRewrittenAndPosted) {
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
    EXPECT_EQ(s2->rc.ReadBlob(rfDescr), "new text");
    EXPECT_EQ(s2->Mark(), 2);
}

} // namespace
} // namespace brimlow
