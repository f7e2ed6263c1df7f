// Search and navigation of a table data under a cursor's view, for the cases a random model seldom
// reaches: conditions that exclude each other, errors, the ends of a filtered view, a record that left
// the view, and another cursor's change.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dbengine/query/ABSBase.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSMemEngine.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"
#include "platform/core/ScopeGuard.h"
#include "tests/dbengine/storage/SearchTestSupport.h"
#include "tests/dbengine/storage/StorageTestSupport.h"

namespace brimlow {
namespace record_search_test {

using GRM = TABSGetRecordMode;
using GRR = TABSGetRecordResult;
using SC = TABSSearchCondition;

// Table T (ID, Grp) with the unique index idxID and idxGrp over Grp.
class RecordSearch : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the cursor goes before the session, and the
    // session before the database it was connected to.
    TABSMemoryDatabaseData db;
    TABSBaseSession session;
    TABSLocalCursor cursor;
    TABSTableData* table = nullptr;
    // The ObjectID of idxGrp, read back by name after the table is created. Tests put it in
    // FIndexID to search or limit by Grp.
    int32_t idxGrp = -1;

    void SetUp() override {
        db.ConnectSession(&session);
        TABSFieldDefs fields;
        for (const char16_t* name : {u"ID", u"Grp"}) {
            TABSFieldDef* d = fields.AddCreated();
            d->SetName(name);
            d->SetFieldDefDataType(TABSAdvancedFieldType::aftInteger, 0);
        }
        TABSIndexDefs indexes;
        for (const char16_t* name : {u"ID", u"Grp"}) {
            auto* d = static_cast<TABSIndexDef*>(indexes.AddCreated());
            d->SetName(String(u"idx") + name);
            d->AssignByNames({name}, {u"ASC"}, {u""});
            // Wrapping the name in String compares text; comparing two bare char16_t pointers
            // would compare addresses. Grp stays non-unique because the tests need many records
            // with equal Grp.
            d->Unique = String(name) == u"ID";
        }
        cursor.TableName = u"T";
        cursor.Session = &session;
        table = db.CreateTableData(&cursor);
        table->CreateTable(&cursor, fields, indexes, TABSConstraintDefs());
        cursor.OpenTable(table);
        idxGrp = table->IndexManager()->IndexDefs().GetDefByName(u"idxGrp")->ObjectID;
    }
    void TearDown() override {
        // The filter is a local of the test body and is already destroyed here, while the cursor
        // lives on. The pointer is dropped before CloseTable can meet it.
        cursor.FSQLFilterExpression = nullptr;
        cursor.CloseTable();
        db.DisconnectSession(&session);
    }

    void Put(uint8_t* b, int32_t id, int32_t grp) {
        // Zeroing the whole record first keeps bytes of an earlier record out of the new one. The
        // buffer must hold at least FRecordSize bytes.
        std::fill(b, b + cursor.FRecordSize, 0);
        StoreLE<int32_t>(b + cursor.FieldDefs.GetFieldDef(0)->MemoryOffset, id);
        StoreLE<int32_t>(b + cursor.FieldDefs.GetFieldDef(1)->MemoryOffset, grp);
    }
    // Builds the record in the cursor's own current buffer, so whatever the cursor had read there
    // is lost. A failed ASSERT_TRUE leaves this helper, not the calling test.
    void Insert(TABSCursor& c, int32_t id, int32_t grp) {
        Put(c.FCurrentRecordBuffer, id, grp);
        TABSCursor* p = &c;
        ASSERT_TRUE(table->InsertRecord(p));
    }
    // Uses the fixture cursor's offsets for any buffer, which also suits a second cursor opened on
    // the same table.
    int32_t IDOf(const uint8_t* b) const { return LoadLE<int32_t>(b + cursor.FieldDefs.GetFieldDef(0)->MemoryOffset); }
};

TEST_F(RecordSearch, ARangeAndAFilterThatExcludeEachOtherFindNothingWithoutReadingARecord) {
    // IDs 1 to 3 get Grp 10 and ID 4 gets Grp 11. The range Grp > 10 leaves ID 4 and the filter
    // Grp = 10 leaves IDs 1 to 3, so together they leave none.
    for (int32_t id = 1; id <= 4; ++id) Insert(cursor, id, id < 4 ? 10 : 11);
    std::vector<uint8_t> start(static_cast<size_t>(cursor.FRecordBufferSize));
    Put(start.data(), 0, 10);
    testing::FieldFilter equalTen(cursor.FieldDefs, 1, SC::scEqual, 10);
    int filterCalls = 0;
    cursor.FIndexID = idxGrp;
    cursor.FRangeStartBuffer = start.data();
    cursor.FRangeStartExclusive = true;
    cursor.FRangeStartKeyFieldCount = 1;
    cursor.FSQLFilterExpression = &equalTen;
    // Returns true on every call, so it hides nothing and just counts how often a record is
    // offered to it.
    cursor.FilterRecord = [&](uint8_t*, TABSDataSet*) { return ++filterCalls > 0; };
    cursor.FirstPosition = true;
    EXPECT_EQ(table->GetRecordCount(&cursor), 0);
    EXPECT_EQ(table->GetRecordBuffer(&cursor, GRM::grmNext), GRR::grrEOF);
    EXPECT_EQ(table->GetRecNo(&cursor), -1);
    EXPECT_EQ(filterCalls, 0);
    EXPECT_EQ(equalTen.Evaluations, 0);

    // The same range alone shows the one record above 10; the filter alone the three at 10.
    cursor.FSQLFilterExpression = nullptr;
    // The view was changed by writing cursor fields while the table stayed the same, so the bitmap
    // of the former view is emptied before counting again.
    cursor.FRecordBitmap->Clear();
    EXPECT_EQ(table->GetRecordCount(&cursor), 1);
    // A null buffer is enough to switch the range off: the exclusive flag and the key field count
    // stay set, yet the three records at 10 are counted.
    cursor.FRangeStartBuffer = nullptr;
    cursor.FSQLFilterExpression = &equalTen;
    cursor.FRecordBitmap->Clear();
    EXPECT_EQ(table->GetRecordCount(&cursor), 3);
}

TEST_F(RecordSearch, TheEndsOfAFilteredView) {
    // Grp 5 fails the test "greater than 5", so the view is empty although the table holds a
    // record.
    Insert(cursor, 1, 5);
    testing::FieldFilter above(cursor.FieldDefs, 1, SC::scGreater, 5);
    above.OffersConditions = false;
    cursor.FSQLFilterExpression = &above;
    // In an empty view the answer follows the direction asked for, not the end the cursor starts
    // from.
    for (bool fromStart : {true, false}) {
        cursor.FirstPosition = fromStart;
        cursor.LastPosition = !fromStart;
        EXPECT_EQ(table->GetRecordBuffer(&cursor, GRM::grmNext), GRR::grrEOF);
        EXPECT_EQ(table->GetRecordBuffer(&cursor, GRM::grmPrior), GRR::grrBOF);
    }
    // Past the last visible record the cursor stays on it.
    Insert(cursor, 2, 6);
    Insert(cursor, 3, 7);
    // Fails the filter and is inserted last, so the step past ID 3 has a hidden record to pass
    // over before it reports the end.
    Insert(cursor, 4, 1);
    // The loop above ended with LastPosition set, so both flags are put back for a walk from the
    // start.
    cursor.FirstPosition = true;
    cursor.LastPosition = false;
    ASSERT_EQ(table->GetRecordBuffer(&cursor, GRM::grmNext), GRR::grrOK);
    EXPECT_EQ(IDOf(cursor.FCurrentRecordBuffer), 2);
    ASSERT_EQ(table->GetRecordBuffer(&cursor, GRM::grmNext), GRR::grrOK);
    EXPECT_EQ(IDOf(cursor.FCurrentRecordBuffer), 3);
    const TABSPageItemID last = cursor.CurrentRecordID;
    EXPECT_EQ(table->GetRecordBuffer(&cursor, GRM::grmNext), GRR::grrEOF);
    EXPECT_EQ(cursor.CurrentRecordID, last);
    EXPECT_EQ(IDOf(cursor.FCurrentRecordBuffer), 3);
    // The number is a rank among visible records: ID 2 is 1 and ID 3 is 2, with the hidden ID 1
    // not counted.
    EXPECT_EQ(table->GetRecNo(&cursor), 2);
    // A number past the count gives the last visible record.
    table->SetRecNo(&cursor, 99);
    EXPECT_EQ(cursor.CurrentRecordID, last);
}

TEST_F(RecordSearch, ReReadingARecordThatLeftTheViewIsAnError) {
    Insert(cursor, 1, 5);
    Insert(cursor, 2, 6);
    testing::FieldFilter atLeastFive(cursor.FieldDefs, 1, SC::scGreaterEqual, 5);
    cursor.FSQLFilterExpression = &atLeastFive;
    cursor.FirstPosition = true;
    ASSERT_EQ(table->GetRecordBuffer(&cursor, GRM::grmNext), GRR::grrOK);
    const TABSPageItemID first = cursor.CurrentRecordID;
    // UpdateRecord takes the new values from the current buffer. Grp drops from 5 to 4, so the
    // record stays in the table but no longer passes the filter.
    Put(cursor.FCurrentRecordBuffer, 1, 4);
    ASSERT_TRUE(table->UpdateRecord(&cursor));
    // The re-read does not slip to a neighbour: it reports an error and leaves the cursor on the
    // same record id, though ID 2 is still visible.
    EXPECT_EQ(table->GetRecordBuffer(&cursor, GRM::grmCurrent), GRR::grrError);
    EXPECT_EQ(cursor.CurrentRecordID, first);
    EXPECT_EQ(table->GetRecordCount(&cursor), 1);
}

TEST_F(RecordSearch, AnotherCursorsInsertRebuildsTheCountOfAFilteredView) {
    TABSLocalCursor other;
    other.TableName = u"T";
    other.Session = &session;
    other.OpenTable(table);
    Insert(cursor, 1, 5);
    Insert(cursor, 2, 1);
    testing::FieldFilter atLeastFive(other.FieldDefs, 1, SC::scGreaterEqual, 5);
    other.FSQLFilterExpression = &atLeastFive;
    EXPECT_EQ(table->GetRecordCount(&other), 1);
    Insert(cursor, 3, 7);
    // ID 3 passes the filter and ID 4 does not, so the right count is 2. Merely adding the number
    // of inserts to the old count would give 3.
    Insert(cursor, 4, 2);
    EXPECT_EQ(table->GetRecordCount(&other), 2);
    // Deleting through the filtered cursor keeps its bitmap and its count current.
    other.FirstPosition = true;
    ASSERT_EQ(table->GetRecordBuffer(&other, GRM::grmNext), GRR::grrOK);
    ASSERT_TRUE(table->DeleteRecord(&other));
    EXPECT_EQ(table->GetRecordCount(&other), 1);
    // The current record, ID 1, is gone, so re-reading lands on the next visible one. That is ID
    // 3, because ID 2 has Grp 1 and is hidden.
    EXPECT_EQ(table->GetRecordBuffer(&other, GRM::grmCurrent), GRR::grrOK);
    EXPECT_EQ(IDOf(other.FCurrentRecordBuffer), 3);
    // The filter was declared after the cursor and is destroyed first; clearing the pointer keeps
    // the cursor's destructor from seeing a dead filter.
    other.FSQLFilterExpression = nullptr;
}

TEST_F(RecordSearch, Errors) {
    Insert(cursor, 1, 5);
    struct Case {
        const char* Rule;
        std::function<void()> Call;
        int32_t Code;
    };
    // The calls are stored here and run in the loop below, so each lambda makes its own setup.
    // FIndexID is left unset in this test, which is what the key search trips over.
    const std::vector<Case> cases = {
        {"a key search needs the cursor's index", [&] { (void)table->FindKey(&cursor, SC::scEqual); }, 20258},
        {"Locate needs an expression", [&] { (void)table->Locate(&cursor, nullptr); }, 10272},
        {"the record id for the record filter must fit in the cursor's buffer",
         [&] {
             cursor.FilterRecord = [](uint8_t*, TABSDataSet*) { return true; };
             // Leaves three bytes behind the offset, too few for a 32-bit page number and a 16-bit
             // item number.
             cursor.FBookmarkOffset = cursor.FRecordBufferSize - 3;
             // Runs even when the call throws, so the cursor is back to normal for the searches
             // that follow.
             ScopeGuard restore([&] {
                 cursor.FBookmarkOffset = cursor.FRecordSize;
                 cursor.FilterRecord = nullptr;
             });
             cursor.FirstPosition = true;
             (void)table->GetRecordBuffer(&cursor, GRM::grmNext);
         },
         20305},
    };
    for (const Case& c : cases) EXPECT_EQ(testing::CodeOf(c.Call), c.Code) << c.Rule;
    // A failed search changes nothing of the cursor.
    cursor.FirstPosition = false;
    cursor.CurrentRecordID = {0, 0};
    EXPECT_EQ(testing::CodeOf([&] { (void)table->FindKey(&cursor, SC::scEqual); }), 20258);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(cursor.CurrentRecordID, (TABSPageItemID{0, 0}));
}

// FindKey under a record filter that passes one record only: the search goes on through every record
// of an equal key, across leaves, and stops at the end of the key's records; a key that one record
// holds ends right there.
TEST_F(RecordSearch, FindKeyUnderAFilterGoesThroughTheRecordsOfTheKeyOnly) {
    // IDs 1991 to 2000 get Grp 2001 to 2010, one record each, which supplies the keys held by a
    // single record.
    for (int32_t id = 1; id <= 2000; ++id) Insert(cursor, id, id <= 1990 ? id % 3 : 10 + id); // 0-2: ~663 each
    std::vector<uint8_t> key(static_cast<size_t>(cursor.FRecordBufferSize));
    cursor.FIndexID = idxGrp;
    cursor.FKeyBuffer = key.data();
    cursor.FKeyFieldCount = 1;
    // The filter captures this by reference, so each case changes what passes by assigning a new
    // value.
    int32_t wanted = 0;
    cursor.FilterRecord = [&](uint8_t* buffer, TABSDataSet*) { return IDOf(buffer) == wanted; };
    // Also runs when a failed ASSERT_EQ returns early. The key and the wanted ID were declared
    // earlier and are still alive then, and TearDown finds no pointer to them.
    ScopeGuard clear([&] {
        cursor.FilterRecord = nullptr;
        cursor.FKeyBuffer = nullptr;
    });
    // 1988 and 1989 are the last IDs of groups 2 and 0, so those searches must reach the end of
    // the key's records. ID 1989 is not in group 1, and ID 1992 has Grp 2002, so asking for them
    // under 1 and 2001 fails.
    const struct {
        int32_t grp, wanted;
        bool found;
    } cases[] = {
        {1, 1, true},         {1, 1987, true},  {2, 1988, true},     {0, 1989, true},     {1, 1989, false},
        {2001, 1991, true},   {2001, 1992, false}, {2002, 1992, true}, {2005, 1996, false}, {2010, 2000, true},
    };
    for (const auto& c : cases) {
        // The ID of 0 plays no part, since FKeyFieldCount is 1 and the index is over Grp.
        Put(key.data(), 0, c.grp);
        wanted = c.wanted;
        // Puts the cursor back at the start, so no case depends on where the previous search
        // stopped.
        cursor.FirstPosition = true;
        cursor.LastPosition = false;
        EXPECT_EQ(table->FindKey(&cursor, SC::scEqual), c.found) << "Grp " << c.grp << ", ID " << c.wanted;
        if (c.found) {
            ASSERT_EQ(table->GetRecordBuffer(&cursor, GRM::grmCurrent), GRR::grrOK);
            EXPECT_EQ(IDOf(cursor.FCurrentRecordBuffer), c.wanted);
        }
    }
}

} // namespace record_search_test
} // namespace brimlow
