// The index manager: open objects, creating (also failing) and dropping indexes, temporary indexes and
// their rebuild when the records changed, change counters of record maintenance, renamed fields, and
// navigation past a record deleted meanwhile.
#include <gtest/gtest.h>

#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSBTreeRecordIndex.h"
#include "dbengine/storage/ABSMemEngine.h"
#include "dbengine/storage/ABSScanConditions.h"
#include "testing/MemoryPageStore.h"
#include "IndexTestSupport.h"
#include "StorageTestSupport.h"

namespace brimlow {
namespace index_manager_test {

using testing::CodeOf;
using testing::WalkCursor;
using testing::MakeIndexDef;
using testing::Row;
using GRM = TABSGetRecordMode;
using GRR = TABSGetRecordResult;

// Fixture that joins one index manager to a record table and two page stores with 512-byte pages,
// one for lasting and one for temporary indexes. Table and manager are changed separately:
// Table.Put stores a record without touching an index, and Manager.InsertRecord changes the
// indexes without storing the record, so a test has to call both. Manager is built from the three
// members above it and therefore has to stay declared after them.
class IndexManagerTest : public ::testing::Test {
protected:
    testing::MemoryPageStore Pages{512};
    testing::MemoryPageStore TempPages{512};
    testing::IndexTestTable Table;
    TABSBaseIndexManager Manager{Table, Pages, TempPages};

    static TABSPageItemID Id(int32_t n) { return {n, 0}; }
    // Row i gets the name "n" + i % 7 and the group i % 3, so both columns repeat: with ten rows,
    // 0 and 7 share "n0". The rows go to the table only, hence tests fill it before they build an
    // index.
    void Fill(int32_t count) {
        for (int32_t i = 0; i < count; ++i) Table.Put(Id(i), {i, "n" + std::to_string(i % 7), i % 3});
    }
    // Builds in session 0 from a walk over the rows present now. The definition passed in dies
    // with this call, so tests read the manager's own definitions through the returned object ID.
    int32_t Create(const char16_t* name, std::vector<testing::ColumnSpec> columns, bool unique = false) {
        auto def = MakeIndexDef(name, columns, unique);
        return Manager.CreateIndex(0, WalkCursor(), *def);
    }
    // Ids in the index's order.
    std::vector<int32_t> Walk(int32_t indexID) {
        std::vector<uint8_t> buffer(static_cast<size_t>(Table.RecordSize()));
        // FirstPosition is set once and never cleared here. The loop advances only because
        // GetRecordBuffer updates info, which carries the position from one call to the next.
        TABSNavigationInfo info;
        info.IndexID = indexID;
        info.GetRecordMode = GRM::grmNext;
        info.RecordBuffer = buffer.data();
        info.FirstPosition = true;
        std::vector<int32_t> ids;
        for (;;) {
            Manager.GetRecordBuffer(0, info, nullptr, Table.TableState);
            if (info.GetRecordResult != GRR::grrOK) return ids;
            // The ID is taken from the record bytes at once, since the next call fills the same
            // buffer again.
            ids.push_back(Table.IDOf(buffer.data()));
        }
    }
};

TEST_F(IndexManagerTest, OneOpenObjectPerIndex) {
    Fill(10);
    const int32_t id = Create(u"byName", {{u"Name"}});
    EXPECT_EQ(id, Table.LastObjectId);
    EXPECT_EQ(Manager.FindOpenIndex(id), nullptr); // creating does not leave it open
    // The references are compared by address, which shows that a second open hands back the same
    // object. After CloseIndex the variable first is no longer used.
    TABSIndex& first = Manager.OpenIndex(id);
    EXPECT_EQ(&Manager.OpenIndex(id), &first);
    EXPECT_EQ(Manager.FindOpenIndex(id), &first);
    Manager.CloseIndex(id);
    EXPECT_EQ(Manager.FindOpenIndex(id), nullptr);
    // A reopened object reads its definition from the list.
    Manager.IndexDefs().GetIndexDefByObjectId(id)->Unique = true;
    EXPECT_TRUE(Manager.OpenIndex(id).IndexDef()->Unique);
    // No index has this object ID, so opening reports an error instead of creating one.
    EXPECT_EQ(CodeOf([&] { Manager.OpenIndex(id + 1000); }), 20018);
    EXPECT_EQ(Manager.GetPageManager(Manager.OpenIndex(id)).PageSize(), 512);
    EXPECT_EQ(&Manager.GetPageManager(Manager.OpenIndex(id)), &Pages);
}

TEST_F(IndexManagerTest, FailedBuildLeavesNoDefinitionAndNoPages) {
    Fill(100);
    Create(u"byID", {{u"ID"}});
    // The pages of byID are applied before counting, so the baseline holds just what a finished
    // index needs.
    Pages.ApplyChanges(0);
    const int32_t pagesBefore = Pages.Allocated;
    auto unknownField = MakeIndexDef(u"bad", {{u"Nope"}});
    EXPECT_EQ(CodeOf([&] { Manager.CreateIndex(0, WalkCursor(), *unknownField); }), 20043);
    // The walk breaks off after 60 of the 100 rows, so the build fails with work already done,
    // unlike the unknown field above, which is wrong whatever the rows are.
    Table.FailWalkAfter = 60;
    auto failingWalk = MakeIndexDef(u"bad2", {{u"Name"}});
    EXPECT_THROW(Manager.CreateIndex(0, WalkCursor(), *failingWalk), std::runtime_error);
    EXPECT_EQ(Manager.IndexDefs().Count(), 1);
    EXPECT_EQ(Manager.IndexDefs().GetIndexDef(0)->Name, u"byID");
    // Applied, not cancelled: pages that a failed build had left allocated would stay and raise
    // the count above the baseline.
    Pages.ApplyChanges(0);
    EXPECT_EQ(Pages.Allocated, pagesBefore);
}

TEST_F(IndexManagerTest, BuildWithoutCursorIsAnEmptyRootLeaf) {
    Fill(20);
    auto def = MakeIndexDef(u"empty", {{u"ID"}});
    // Without a walk function the 20 stored rows are not looked at, and the index starts empty.
    const int32_t id = Manager.CreateIndex(0, nullptr, *def);
    // CreateIndex writes the root page number back into the caller's definition, and the list's
    // copy has to name the same page.
    EXPECT_GE(def->RootPageNo, 0);
    EXPECT_EQ(Manager.IndexDefs().GetIndexDefByObjectId(id)->RootPageNo, def->RootPageNo);
    EXPECT_TRUE(Walk(id).empty());
    const int32_t built = Create(u"full", {{u"ID"}});
    EXPECT_EQ(Walk(built).size(), 20u);
}

TEST_F(IndexManagerTest, TableStateCountsEveryStoredChange) {
    Fill(5);
    const int32_t a = Create(u"a", {{u"ID"}});
    const int32_t b = Create(u"b", {{u"Name"}, {u"Grp"}});
    // Taken after both builds, because the test is about the differences that record maintenance
    // makes and not about the starting values.
    const int32_t before[] = {Manager.IndexDefs().GetIndexDef(0)->TableState, Manager.IndexDefs().GetIndexDef(1)->TableState};
    for (int32_t i = 10; i < 13; ++i) {
        Table.Put(Id(i), {i, "x", 1});
        Manager.InsertRecord(0, Table.Records.at(Id(i)).data(), Id(i));
    }
    // Copied, because the table's bytes are replaced between the two UpdateRecord calls and both
    // need the old values.
    const std::vector<uint8_t> stored = Table.Records.at(Id(10));
    const std::vector<uint8_t> updated = Table.Buffer({10, "y", 2});
    // An update takes two calls with the same buffers: this one with true while the table still
    // holds the old record, the next with false once the new one is stored.
    Manager.UpdateRecord(0, stored.data(), updated.data(), Id(10), true);
    Table.Records[Id(10)] = updated;
    Manager.UpdateRecord(0, stored.data(), updated.data(), Id(10), false);
    // The delete removes the entries with the stored values, not the buffer's unsaved ones.
    std::vector<uint8_t> edited = Table.Buffer({11, "unsaved", 0});
    // Called before Table.Erase, since the stored values have to be read from the table.
    Manager.DeleteRecord(0, edited.data(), Id(11));
    Table.Erase(Id(11));
    // Three inserts, one update and one delete make 5. The two calls of the update count once.
    EXPECT_EQ(Manager.IndexDefs().GetIndexDef(0)->TableState, before[0] + 5);
    EXPECT_EQ(Manager.IndexDefs().GetIndexDef(1)->TableState, before[1] + 5);
    // Five rows plus three inserted less one deleted leave seven. Record 10 keeps its place, as
    // its update changed only the name and the group.
    EXPECT_EQ(Walk(a), (std::vector<int32_t>{0, 1, 2, 3, 4, 10, 12}));
    EXPECT_EQ(Walk(b).size(), 7u);

    // A record that another session already removed changes no index.
    std::vector<uint8_t> gone = Table.Buffer({11, "x", 1});
    Manager.DeleteRecord(0, gone.data(), Id(11));
    EXPECT_EQ(Manager.IndexDefs().GetIndexDef(0)->TableState, before[0] + 5);

    // The counter wraps.
    Manager.IndexDefs().GetIndexDef(0)->TableState = INT32_MAX;
    Table.Put(Id(20), {20, "z", 0});
    Manager.InsertRecord(0, Table.Records.at(Id(20)).data(), Id(20));
    // One step past INT32_MAX gives INT32_MIN. A plain signed increment would be undefined in C++,
    // so the counter has to be advanced in a way that defines the wrap.
    EXPECT_EQ(Manager.IndexDefs().GetIndexDef(0)->TableState, INT32_MIN);
}

TEST_F(IndexManagerTest, TemporaryIndexesAreNamedFoundAndRebuiltWhenStale) {
    Fill(12);
    // Fixed after Fill, because Put raises the state too. The index takes this number with it, and
    // staleness is later judged against it.
    Table.TableState = 7;
    bool created = false;
    const TABSFieldDefs& fields = Table.Fields().FieldDefs();
    const int32_t id = Manager.FindOrCreateIndex(3, WalkCursor(), fields, {u"Grp"}, {u"DESC"}, {u""}, created);
    EXPECT_TRUE(created);
    // This refers into the manager's list and is read again after a second definition has been
    // added, so adding must not move the definitions already there.
    const TABSIndexDef& def = *Manager.IndexDefs().GetIndexDefByObjectId(id);
    EXPECT_EQ(def.Name.substr(0, 16), u"TEMPORARY_INDEX_");
    EXPECT_EQ(def.Name.size(), 16u + 38u);
    EXPECT_TRUE(def.Temporary);
    EXPECT_EQ(def.SessionID, 3);
    EXPECT_EQ(def.TableState, 7);
    TempPages.ApplyChanges(3);
    EXPECT_EQ(&Manager.GetPageManager(Manager.OpenIndex(id)), &TempPages);
    // Same session, field and direction: the existing index is found, its ID returned and created
    // set back to false.
    EXPECT_EQ(Manager.FindOrCreateIndex(3, WalkCursor(), fields, {u"Grp"}, {u"DESC"}, {u""}, created), id);
    EXPECT_FALSE(created);
    // This call does not look for a match. It makes a second index over the same column, which
    // needs a name of its own.
    const int32_t other = Manager.CreateTemporaryIndex(3, WalkCursor(), {u"Grp"}, {u"DESC"}, {u""});
    EXPECT_NE(Manager.IndexDefs().GetIndexDefByObjectId(other)->Name, def.Name);
    Manager.DropIndex(3, other);

    // Starts as true so that the false expected below can come only from the call.
    bool changed = true;
    Manager.SynchronizeTemporaryIndexes(3, WalkCursor(), changed); // state 7: left alone
    EXPECT_FALSE(changed);
    // Only the table is told of record 50. The index lacks it until it is rebuilt.
    Table.Put(Id(50), {50, "new", 9}); // state 8
    Manager.SynchronizeTemporaryIndexes(3, WalkCursor(), changed);
    EXPECT_TRUE(changed);
    TempPages.ApplyChanges(3);
    // The rebuild keeps the object ID, so a caller that holds it goes on using the same index, now
    // marked with state 8.
    EXPECT_EQ(Manager.IndexDefs().GetIndexDefByObjectId(id)->TableState, 8);
    EXPECT_EQ(Walk(id).front(), 50); // the rebuilt index holds the new record first (Grp 9, descending)
    // The list's definition names the rebuilt tree: a fresh open reads the same records.
    Manager.CloseIndex(id);
    EXPECT_EQ(Walk(id).size(), 13u);

    // Called for session 0 although the index carries session 3, and it is dropped all the same.
    // Its pages are then released by applying session 0.
    Manager.DropTemporaryIndexes(0);
    EXPECT_EQ(Manager.IndexDefs().Count(), 0);
    TempPages.ApplyChanges(0);
    EXPECT_EQ(TempPages.Allocated, 0);
}

TEST_F(IndexManagerTest, RenameFieldFollowsColumnsWhateverTheirCase) {
    Fill(3);
    auto def = MakeIndexDef(u"byName", {{u"NAME"}, {u"Grp"}});
    const int32_t id = Manager.CreateIndex(0, WalkCursor(), *def);
    // Opened before the rename, so that the new name has to reach the open object as well as the
    // list.
    Manager.OpenIndex(id);
    Manager.RenameField(u"Name", u"Title");
    EXPECT_EQ(Manager.IndexDefs().GetIndexDefByObjectId(id)->GetColumn(0).FieldName, u"Title");
    EXPECT_EQ(Manager.IndexDefs().GetIndexDefByObjectId(id)->GetColumn(1).FieldName, u"Grp");
    EXPECT_EQ(Manager.OpenIndex(id).IndexDef()->GetColumn(0).FieldName, u"Title");
}

TEST_F(IndexManagerTest, DroppingAndEmptyingEveryIndex) {
    Fill(40);
    const int32_t a = Create(u"a", {{u"ID"}});
    Create(u"b", {{u"Name"}});
    // Emptying keeps the definitions, so the index can still be walked; dropping below removes
    // them along with the last pages.
    Manager.EmptyAllIndexes(0);
    EXPECT_TRUE(Walk(a).empty());
    Manager.DropAllIndexes(0);
    EXPECT_EQ(Manager.IndexDefs().Count(), 0);
    Pages.ApplyChanges(0);
    EXPECT_EQ(Pages.Allocated, 0);
}

// Moving next from a record that was deleted meanwhile goes to the nearest record after its key.
TEST_F(IndexManagerTest, NavigationPastADeletedCurrentRecord) {
    Fill(10);
    const int32_t id = Create(u"byID", {{u"ID"}});
    // A copy of record 4 stands for the reader's current record. Its key stays at hand after the
    // record is gone from the table and the index.
    std::vector<uint8_t> buffer = Table.Records.at(Id(4));
    TABSNavigationInfo info;
    info.IndexID = id;
    info.GetRecordMode = GRM::grmNext;
    info.RecordBuffer = buffer.data();
    info.RecordID = Id(4);
    Manager.DeleteRecord(0, buffer.data(), Id(4));
    Table.Erase(Id(4));
    Manager.GetRecordBuffer(0, info, nullptr, Table.TableState);
    EXPECT_EQ(info.GetRecordResult, GRR::grrOK);
    EXPECT_EQ(Table.IDOf(buffer.data()), 5);
    // The position is now record 5, so going back passes the gap left by 4 and reaches 3.
    info.GetRecordMode = GRM::grmPrior;
    Manager.GetRecordBuffer(0, info, nullptr, Table.TableState);
    EXPECT_EQ(Table.IDOf(buffer.data()), 3);
}

// Over an in-memory table: building with a cursor walks every record through a local cursor of the
// table's own, which leaves the table's cursor list afterwards, also when the walk fails; record
// maintenance through the cursor takes its current record.
TEST(IndexManagerOverATable, BuildingWalksTheRecordsAndLeavesNoCursorBehind) {
    TABSMemoryDatabaseData db;
    TABSBaseSession session;
    db.ConnectSession(&session);
    // This cursor only names the table and session for its creation. The cursor c below is the one
    // that opens it.
    TABSLocalCursor maker;
    maker.TableName = u"T";
    maker.Session = &session;
    TABSFieldDefs defs;
    TABSFieldDef* id = defs.AddCreated();
    id->SetName(u"ID");
    id->SetFieldDefDataType(TABSAdvancedFieldType::aftInteger, 0);
    TABSTableData* table = db.CreateTableData(&maker);
    table->CreateTable(&maker, defs, TABSIndexDefs(), TABSConstraintDefs());
    TABSLocalCursor c;
    c.TableName = u"T";
    c.Session = &session;
    c.OpenTable(table);
    const int32_t offset = c.FieldDefs.GetFieldDef(0)->MemoryOffset;
    for (int32_t v : {30, 10, 20, 40}) {
        // Cleared for each row, so that nothing of the previous one remains outside the field
        // written next.
        std::memset(c.FCurrentRecordBuffer, 0, static_cast<size_t>(c.FRecordSize));
        StoreLE<int32_t>(c.FCurrentRecordBuffer + offset, v);
        TABSCursor* cursor = &c;
        ASSERT_TRUE(table->InsertRecord(cursor));
    }
    // The baseline includes c itself, which stays open for the whole test.
    const size_t cursors = table->CursorList().size();

    testing::MemoryPageStore temp(512);
    TABSBaseIndexManager manager(*table, *table->PageManager(), temp);
    auto def = MakeIndexDef(u"byID", {{u"ID"}});
    const int32_t indexID = manager.CreateIndex(&c, *def);
    EXPECT_EQ(table->CursorList().size(), cursors);
    std::vector<uint8_t> buffer(static_cast<size_t>(c.FRecordSize));
    TABSNavigationInfo info;
    info.IndexID = indexID;
    info.GetRecordMode = GRM::grmNext;
    info.RecordBuffer = buffer.data();
    info.FirstPosition = true;
    std::vector<int32_t> values;
    // The first call finds the lowest key and the loop's step fetches the next one, so a value is
    // stored only after a successful read.
    for (manager.GetRecordBuffer(0, info, nullptr, 0); info.GetRecordResult == GRR::grrOK;
         manager.GetRecordBuffer(0, info, nullptr, 0))
        values.push_back(LoadLE<int32_t>(buffer.data() + offset));
    EXPECT_EQ(values, (std::vector<int32_t>{10, 20, 30, 40}));

    EXPECT_THROW(table->ForEachRecord(&c, {}, [](const uint8_t*, TABSPageItemID) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(table->CursorList().size(), cursors);

    // The cursor's current record joins the index; without a buffer nothing is read.
    std::memset(c.FCurrentRecordBuffer, 0, static_cast<size_t>(c.FRecordSize));
    StoreLE<int32_t>(c.FCurrentRecordBuffer + offset, 5);
    // The table holds no record with this ID. The index takes the key from the buffer and the ID
    // from the cursor.
    c.CurrentRecordID = {77, 0};
    manager.InsertRecord(c);
    TABSIndex& index = manager.OpenIndex(indexID);
    // Record numbers start at 1, and key 5 sorts before 10, 20, 30 and 40.
    EXPECT_EQ(index.GetRecordIDByRecNo(0, 1), (TABSPageItemID{77, 0}));
    // Kept so that the cursor gets its own buffer back after the failing call.
    uint8_t* kept = c.FCurrentRecordBuffer;
    c.FCurrentRecordBuffer = nullptr;
    EXPECT_EQ(CodeOf([&] { manager.InsertRecord(c); }), 10016);
    c.FCurrentRecordBuffer = kept;
    db.DisconnectSession(&session);
}

} // namespace
} // namespace brimlow
