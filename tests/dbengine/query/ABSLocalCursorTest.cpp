// The local cursor over tables of the MEMORY and TEMP databases: the record layout, table operations,
// opening in and out of design mode, indexes, records with their result codes, and BLOB streams.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSExcept.h"
#include "testing/EngineErrors.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"
#include "testing/BookSchema.h"

namespace brimlow {
namespace local_cursor_test {

using namespace brimlow::testing;

// ID (integer), Name (string 50), Descr (BLOB).
void DefineSmallTable(TABSFieldDefs& defs) {
    AddBookField(defs, u"ID", TABSAdvancedFieldType::aftInteger);
    AddBookField(defs, u"Name", TABSAdvancedFieldType::aftString, 50);
    AddBookField(defs, u"Descr", TABSAdvancedFieldType::aftBlob);
}

// Google Test runs TearDown before the destructor, so leftover record buffers are freed first and
// the tables are dropped afterwards. The session is a member, so it is still connected while the
// destructor body works.
struct LocalCursorTest : ::testing::Test {
    TABSLocalSession session;
    // Owns the buffers that Open allocates. A freed slot stays in the vector as null, which is how
    // TearDown tells it from one it still has to free.
    std::vector<uint8_t*> buffers;

    // TEST_F default-constructs its fixture, so the database name has a default here and a derived
    // fixture passes another one.
    explicit LocalCursorTest(const char16_t* database = u"MEMORY") {
        session.DatabaseName = database;
        session.SetConnected(true);
    }
    ~LocalCursorTest() override {
        // Drops just these three names, so a test that creates a table under another name must
        // drop it itself or add it here. The cursors of a test are locals of its body and are gone
        // by now, which matters because DeleteTable refuses a table that another cursor has open.
        for (const char16_t* t : {u"T", u"U", u"Design"}) {
            if (!session.DatabaseData()->TableExists(t)) continue;
            TABSLocalCursor dropper;
            Bind(dropper, t);
            dropper.DeleteTable();
        }
    }
    void Bind(TABSLocalCursor& c, const char16_t* table) {
        c.Session = &session;
        c.TableName = table;
    }
    // With withIdIndex the table gets the index definitions of the recipes schema, which supply
    // the idxID index on ID that the index tests look up by name. An existing table of the same
    // name is replaced, records included.
    void Create(const char16_t* table, void (*define)(TABSFieldDefs&), bool withIdIndex = false) {
        TABSLocalCursor maker;
        Bind(maker, table);
        TABSFieldDefs f;
        define(f);
        TABSIndexDefs i;
        if (withIdIndex) DefineRecipesIndexes(i);
        maker.CreateTable(f, i, TABSConstraintDefs());
    }
    // Opens the cursor with a current record buffer of the test's (freed with the test).
    void Open(TABSLocalCursor& c, const char16_t* table) {
        Bind(c, table);
        // Empty definitions mean that the table must already exist. For a cursor outside design
        // mode a missing table is an error, 10028.
        c.OpenTableByFieldDefs(TABSFieldDefs(), TABSIndexDefs(), TABSConstraintDefs());
        c.InternalInitFieldDefs();
        c.FCurrentRecordBuffer = c.AllocateRecordBuffer();
        buffers.push_back(c.FCurrentRecordBuffer);
    }
    void Release(TABSLocalCursor& c) {
        // The loop variable is a reference, so FreeRecordBuffer is handed the vector's own slot.
        // That slot must be null afterwards, or TearDown would free the same memory a second time.
        for (uint8_t*& b : buffers)
            if (b == c.FCurrentRecordBuffer) c.FreeRecordBuffer(b);
        c.FCurrentRecordBuffer = nullptr;
    }
    void TearDown() override {
        // Goes through the memory manager and not through a cursor, because the cursors that
        // allocated these buffers have been destroyed with the test body.
        for (uint8_t*& b : buffers)
            if (b) MemoryManager().FreeAndNillMem(b);
    }
    static void SetInt(TABSLocalCursor& c, int32_t field, int32_t v) {
        TABSVariant value;
        value.SetAsInteger(v);
        c.SetFieldValue(value, field, true);
    }
    // Null comes back as -1, so a stored -1 could not be told from null. The tests use positive
    // ids for that reason to hold.
    static int32_t IntOf(TABSLocalCursor& c, int32_t field) {
        TABSVariant value;
        c.GetFieldValue(value, field, true);
        return value.IsNull() ? -1 : value.AsInteger();
    }
    // Runs the whole insert sequence: blank the buffer, set ID, begin the insert, post it. Name
    // and Descr stay null. The cursor reports failure in ErrorCode, and a failed ASSERT_EQ leaves
    // this helper but not the calling test.
    static void Insert(TABSLocalCursor& c, int32_t id) {
        c.InternalInitRecord(c.FCurrentRecordBuffer, true);
        SetInt(c, 0, id);
        c.InternalInsert();
        c.InternalPost(true);
        ASSERT_EQ(c.ErrorCode, 0);
    }
    // InternalFirst stands before the first record, so the first grmNext fetches it. The order is
    // that of the cursor's current index, or physical order without one. The walk overwrites the
    // current record buffer and moves the cursor to the end.
    static std::vector<int32_t> Walk(TABSLocalCursor& c) {
        std::vector<int32_t> ids;
        c.InternalFirst();
        while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) ids.push_back(IntOf(c, 0));
        return ids;
    }
    static std::string ReadAll(TABSStream& s) {
        std::string out(static_cast<size_t>(s.Size()), '\0');
        // The stream may stand anywhere after earlier reads or writes, so the read starts again
        // from the beginning. An empty stream yields an empty string without a read.
        s.Seek(0, TSeekOrigin::soBeginning);
        if (!out.empty()) s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
        return out;
    }
};

TEST_F(LocalCursorTest, RecordLayoutsAsTheFieldsGiveThem) {
    Create(u"T", DefineSmallTable);
    TABSLocalCursor c;
    Open(c, u"T");
    // One byte of null bits covers the three fields, so values start at 1. The integer takes 4
    // bytes (1 to 5), the string of 50 takes 51 (5 to 56) and the BLOB field takes 10 (56 to 66).
    // Seven bytes follow: page number in 4, item number in 2 and a flag in 1, giving 73.
    EXPECT_EQ(c.FFieldValuesOffset, 1);
    EXPECT_EQ(c.FieldDefs.GetFieldDef(0)->MemoryOffset, 1);
    EXPECT_EQ(c.FieldDefs.GetFieldDef(1)->MemoryOffset, 5);
    EXPECT_EQ(c.FieldDefs.GetFieldDef(2)->MemoryOffset, 56);
    EXPECT_EQ(c.FBookmarkOffset, 66);
    EXPECT_EQ(c.FRecordSize, 73);
    EXPECT_EQ(c.FRecordBufferSize, 73);
    EXPECT_EQ(c.FCalculatedFieldsOffset, 73);
    EXPECT_EQ(c.FKeyOffset, 66);
    // The key buffer goes 6 bytes past the key offset, 66 + 6 = 72, one byte less than the record.
    EXPECT_EQ(c.FKeyBufferSize, 72);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(i)->FieldNoReference, i);

    Create(u"U", DefineRecipesFields);
    TABSLocalCursor r;
    Open(r, u"U");
    // The same arithmetic holds for a wider table: 315 + 7 = 322 for the record and 315 + 6 = 321
    // for the key buffer.
    EXPECT_EQ(r.FBookmarkOffset, 315);
    EXPECT_EQ(r.FRecordSize, 322);
    EXPECT_EQ(r.FKeyBufferSize, 321);
}

TEST_F(LocalCursorTest, FieldValuesProjectionsAndIndexNames) {
    Create(u"T", DefineSmallTable, true);
    TABSLocalCursor c;
    Open(c, u"T");
    c.InternalInitRecord(c.FCurrentRecordBuffer, true);
    TABSVariant v;
    // The variant starts out as integer 5 so that the read of a null field has both a value and a
    // type to act on.
    v.SetAsInteger(5);
    c.GetFieldValue(v, 0, true);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.DataType(), TABSBaseFieldType::bftSignedInt32) << "a null field leaves the type alone";
    TABSVariant text;
    text.SetAsWideString(u"not a number");
    EXPECT_THROW(c.SetFieldValue(text, 0, true), Exception);
    EXPECT_FALSE(ABSGetBit(0, c.FCurrentRecordBuffer)) << "the null bit is cleared before the conversion";
    TABSVariant null;
    null.SetNull();
    // Taken after the failed conversion, when the null bit of field 0 is already clear. Setting
    // null must therefore turn that bit from 0 to 1 and leave the value bytes as they were.
    const std::vector<uint8_t> before(c.FCurrentRecordBuffer, c.FCurrentRecordBuffer + c.FRecordSize);
    c.SetFieldValue(null, 0, true);
    std::vector<uint8_t> after(c.FCurrentRecordBuffer, c.FCurrentRecordBuffer + c.FRecordSize);
    EXPECT_TRUE(ABSGetBit(0, after.data()));
    after[0] = before[0];
    after[0] &= 0xFE;
    EXPECT_TRUE(std::equal(after.begin() + 1, after.end(), before.begin() + 1)) << "only the bit changes";

    // Field numbers start at 0, so 3 is the first one past the end of this table. Each combination
    // of read or write with the last argument has its own code.
    EXPECT_EQ(NativeErrorOf([&] { c.GetFieldValue(v, 3, true); }), 20191);
    EXPECT_EQ(NativeErrorOf([&] { c.GetFieldValue(v, 3, false); }), 10317);
    EXPECT_EQ(NativeErrorOf([&] { c.SetFieldValue(v, 3, true); }), 20192);
    EXPECT_EQ(NativeErrorOf([&] { c.SetFieldValue(v, 3, false); }), 20193);

    // Column names match whatever their letter case, so both entries find the physical field 1.
    // The repeated alias N becomes N_1.
    c.ApplyProjection({u"Name", u"name"}, {u"N", u"N"});
    ASSERT_EQ(c.VisibleFieldDefs.Count(), 2);
    EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(0)->Name, u"N");
    EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(1)->Name, u"N_1");
    EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(1)->FieldNoReference, 1);
    // A repeated alias takes the first suffix no earlier field has, whatever the case of its letters.
    c.ApplyProjection({u"Name", u"name", u"ID", u"Name", u"ID"}, {u"N", u"N", u"N_1", u"n", u""});
    std::vector<String> visible;
    for (int32_t i = 0; i < c.VisibleFieldDefs.Count(); ++i) visible.push_back(c.VisibleFieldDefs.GetFieldDef(i)->Name);
    // N is free, and the second N becomes N_1. The alias N_1 is then taken and becomes N_1_1. For
    // n, both n and n_1 are taken when case is ignored, so it becomes n_2. An empty alias keeps
    // the column name, ID. The names are looked up among the physical fields, not among the
    // aliases of the previous projection.
    EXPECT_EQ(visible, (std::vector<String>{u"N", u"N_1", u"N_1_1", u"n_2", u"ID"}));
    // Three separate refusals: lists of different lengths, an empty projection and an unknown
    // column.
    EXPECT_EQ(NativeErrorOf([&] { c.ApplyProjection({u"Name"}, {}); }), 10321);
    EXPECT_EQ(NativeErrorOf([&] { c.ApplyProjection({}, {}); }), 10322);
    EXPECT_EQ(NativeErrorOf([&] { c.ApplyProjection({u"Nope"}, {u""}); }), 10323);

    c.ApplyProjection({u"ID"}, {u"Key"});
    TABSStringList names{u"Key"};
    bool created = false;
    // The lookup accepts the visible name Key, resolves it to ID and finds the existing ascending
    // idxID, so no index is made.
    const String index = c.FindOrCreateIndex(names, {u"ASC"}, {u""}, created);
    EXPECT_EQ(names, TABSStringList{u"ID"}) << "the caller's list holds the physical name";
    EXPECT_EQ(index, u"idxID");
    EXPECT_FALSE(created);
    // An unknown index name does not throw. The name is kept as given and the id becomes -1.
    c.SetIndexName(u"nothing");
    EXPECT_EQ(c.FIndexID, -1);
    EXPECT_EQ(c.IndexName, u"nothing");
    // A fresh list with the alias, because the call above rewrote the other one to the physical
    // name.
    TABSStringList distinct{u"Key"};
    c.ApplyDistinct(distinct, {u"ASC"}, {u""});
    EXPECT_TRUE(c.IsDistinctApplied());
    EXPECT_EQ(c.FIndexID, c.GetIndexDefs().GetIndexDefByName(u"idxID")->ObjectID);

    // Differs from idxID in letter case alone and covers another column, so the refusal comes from
    // the name. The count of 1 afterwards also shows that the distinct step reused idxID and added
    // nothing.
    TABSIndexDef again;
    again.SetName(u"IDXID");
    again.AssignByNames({u"Name"}, {u"ASC"}, {u""});
    EXPECT_EQ(NativeErrorOf([&] { c.AddIndex(again); }), 20022);
    EXPECT_EQ(c.GetIndexDefs().Count(), 1) << "unchanged";
    EXPECT_EQ(NativeErrorOf([&] { c.DeleteIndex(u"none"); }), 20021);
    // Filters go through the installed expression parser, which binds columns while parsing.
    EXPECT_EQ(NativeErrorOf([&] { c.ActivateFilters(u"NoSuchColumn > 1", false, false); }), 30115);
}

TEST_F(LocalCursorTest, TableOperationsAndTheirErrors) {
    Create(u"T", DefineSmallTable);
    {
        // The inner scope ends this cursor before the table is created again, so the table is no
        // longer in use when it is replaced.
        TABSLocalCursor c;
        Open(c, u"T");
        Insert(c, 1);
        EXPECT_TRUE(c.LockTable(TABSLockType::ltRW, 1, 0, true)) << "memory tables need no locks";
        Release(c);
    }
    Create(u"T", DefineSmallTable);
    TABSLocalCursor fresh;
    Open(fresh, u"T");
    EXPECT_EQ(fresh.GetRecordCount(), 0) << "creating a table of an existing name replaces it";

    TABSLocalCursor ops;
    Bind(ops, u"T");
    EXPECT_EQ(NativeErrorOf([&] { ops.DeleteTable(); }), 20017) << "open by another cursor";
    EXPECT_TRUE(session.DatabaseData()->TableExists(u"T"));
    // The buffer is released while the cursor is still open, then the cursor is closed. From here
    // on no cursor holds T, and the renames below can reach their own checks.
    Release(fresh);
    fresh.CloseTable();

    Create(u"U", DefineSmallTable);
    struct Case {
        const char* rule;
        const char16_t* from;
        const char16_t* to;
        int32_t code;
    };
    // The order matters: the last case really renames T to t, so the cases that need T come first.
    // Code 0 stands for no error. An identical name is refused, while a change of letter case goes
    // through.
    const Case cases[] = {
        {"into itself", u"T", u"T", 30452},
        {"onto another table, letter case aside", u"T", u"u", 30451},
        {"a missing table", u"X", u"Y", 20134},
        {"letter case only is a rename", u"T", u"t", 0},
    };
    for (const Case& c : cases) {
        TABSLocalCursor r;
        Bind(r, c.from);
        EXPECT_EQ(NativeErrorOf([&] { r.RenameTable(c.to); }), c.code) << c.rule;
    }
    std::vector<String> tables;
    session.GetTablesList(tables);
    EXPECT_NE(std::find(tables.begin(), tables.end(), String(u"t")), tables.end());
    TABSLocalCursor missing;
    Bind(missing, u"Missing");
    EXPECT_EQ(NativeErrorOf([&] { missing.DeleteTable(); }), 20132);
    EXPECT_EQ(NativeErrorOf([&] { missing.EmptyTable(); }), 20133);
    EXPECT_EQ(NativeErrorOf([&] {
                  missing.OpenTableByFieldDefs(TABSFieldDefs(), TABSIndexDefs(), TABSConstraintDefs());
              }),
              10028);
}

TEST_F(LocalCursorTest, ADesignModeCursorMakesAMissingMemoryTableAndDropsItWithTheLast) {
    TABSFieldDefs f;
    DefineSmallTable(f);
    TABSLocalCursor a, b;
    for (TABSLocalCursor* c : {&a, &b}) {
        Bind(*c, u"Design");
        // Both flags and the field definitions must be in place before the open, since the open
        // decides whether to make the missing table. The first cursor creates it from f, and the
        // second finds it and shares the same table data.
        c->FIsDesignMode = true;
        c->FInMemory = true;
        c->OpenTableByFieldDefs(f, TABSIndexDefs(), TABSConstraintDefs());
        c->InternalInitFieldDefs();
    }
    EXPECT_EQ(a.TableData(), b.TableData());
    a.CloseTable();
    EXPECT_TRUE(session.DatabaseData()->TableExists(u"Design")) << "another cursor has it open";
    b.CloseTable();
    EXPECT_FALSE(session.DatabaseData()->TableExists(u"Design"));
}

// A cursor takes the index definitions its table's last cursor left where they are still the table's:
// after every change made through another cursor, a new cursor's copy is the table's as they are.
TEST_F(LocalCursorTest, EachNewCursorSeesTheIndexesAsTheyAreAfterAnotherCursorsChange) {
    Create(u"T", DefineSmallTable, true);
    TABSLocalCursor writer;
    Open(writer, u"T");
    for (int32_t id : {1, 2, 3}) Insert(writer, id);
    // Flattens the definitions into one string of name, id, root page, table state and columns, so
    // a stale value in any of these shows up as a readable difference.
    const auto describe = [](const TABSIndexDefs& defs) {
        std::string out;
        for (int32_t i = 0; i < defs.Count(); ++i) {
            const TABSIndexDef& d = *defs.GetIndexDef(i);
            out += Utf16ToUtf8(d.Name) + " id " + std::to_string(d.ObjectID) + " root " + std::to_string(d.RootPageNo) +
                   " state " + std::to_string(d.TableState) + " (";
            for (int32_t c = 0; c < d.ColumnCount(); ++c) out += (c ? " " : "") + Utf16ToUtf8(d.GetColumn(c).FieldName);
            out += ");";
        }
        return out;
    };
    // The changes build on each other and run in list order against one table: byName must be
    // added before its column is renamed, and dropped after that.
    struct Change {
        const char* rule;
        std::function<void()> make;
        const char16_t* indexName; // an index the new cursor is set to, with its id expected from the table
    };
    TABSIndexDef byName;
    byName.SetName(u"byName");
    byName.AssignByNames({u"Name"}, {u"ASC"}, {u""});
    const std::vector<Change> changes = {
        {"unchanged", [] {}, u"idxID"},
        {"a record inserted", [&] { Insert(writer, 4); }, u"idxID"},
        {"a record deleted", [&] {
             // Deletes the first record in the writer's order. InternalDelete takes the record
             // from the bookmark in the buffer, so the current id is copied there first: page
             // number in 4 bytes, item number in the next 2.
             writer.InternalFirst();
             ASSERT_EQ(writer.GetRecordBuffer(TABSGetRecordMode::grmNext), TABSGetRecordResult::grrOK);
             StoreLE<int32_t>(writer.FCurrentRecordBuffer + writer.FBookmarkOffset, writer.CurrentRecordID.PageNo);
             StoreLE<uint16_t>(writer.FCurrentRecordBuffer + writer.FBookmarkOffset + 4, writer.CurrentRecordID.PageItemNo);
             writer.InternalDelete();
             ASSERT_EQ(writer.ErrorCode, 0);
         }, u"idxID"},
        {"an index added", [&] { writer.AddIndex(byName); }, u"byName"},
        {"a column of an index renamed", [&] { writer.RenameField(u"Name", u"Title"); }, u"byName"},
        {"a temporary index made", [&] {
             // The column is called Title since the previous step. The descending order keeps
             // byName, which is ascending, from matching, so a new index has to be made.
             TABSStringList fields{u"Title"};
             bool created = false;
             writer.FindOrCreateIndex(fields, {u"DESC"}, {u""}, created);
             ASSERT_TRUE(created);
         }, u"byName"},
        {"an index dropped", [&] { writer.DeleteIndex(u"byName"); }, u"byName"},
        {"the same again", [] {}, u"idxID"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.rule);
        change.make();
        // Twice: the second cursor takes what the first one left.
        for (int run = 0; run < 2; ++run) {
            TABSLocalCursor c;
            Open(c, u"T");
            const TABSIndexDefs& table = c.TableData()->IndexManager()->IndexDefs();
            ASSERT_TRUE(c.FIndexDefs);
            EXPECT_EQ(describe(*c.FIndexDefs), describe(table)) << "run " << run;
            c.SetIndexName(change.indexName);
            const TABSIndexDef* def = table.GetIndexDefByName(change.indexName);
            // Once byName has been dropped the table has no such definition, and the new cursor
            // must end up with -1 and not with the id it had before.
            EXPECT_EQ(c.FIndexID, def ? def->ObjectID : -1) << "run " << run;
            Release(c);
            c.CloseTable();
        }
    }
    Release(writer);
    writer.CloseTable();
}

TEST_F(LocalCursorTest, RecordsAreInsertedFoundEditedAndDeleted) {
    Create(u"T", DefineSmallTable, true);
    TABSLocalCursor c;
    Open(c, u"T");
    // Inserted out of order on purpose, so that physical order (30, 10, 20) and index order (10,
    // 20, 30) differ in the walks below.
    for (int32_t id : {30, 10, 20}) Insert(c, id);
    // The post of an insert writes the record id and flag 3 after the fields.
    EXPECT_EQ(LoadLE<int32_t>(c.FCurrentRecordBuffer + c.FBookmarkOffset), c.CurrentRecordID.PageNo);
    EXPECT_EQ(LoadLE<uint16_t>(c.FCurrentRecordBuffer + c.FBookmarkOffset + 4), c.CurrentRecordID.PageItemNo);
    EXPECT_EQ(c.FCurrentRecordBuffer[c.FBookmarkOffset + 6], 3);
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{30, 10, 20})) << "physical order";
    c.SetIndexName(u"idxID");
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{10, 20, 30}));

    // A search key is laid out like a record. The cursor is pointed at it and told how many
    // leading index fields to compare, here one. SetFieldValue writes into it, and not into the
    // current record, when it is passed as the last argument.
    uint8_t* key = c.AllocateKeyRecordBuffer();
    c.InternalInitKeyBuffer(key);
    c.FKeyBuffer = key;
    c.FKeyFieldCount = 1;
    TABSVariant v;
    v.SetAsInteger(20);
    c.SetFieldValue(v, 0, true, key);
    ASSERT_TRUE(c.FindKey(TABSSearchCondition::scEqual));
    ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmCurrent), TABSGetRecordResult::grrOK);
    EXPECT_EQ(IntOf(c, 0), 20);
    v.SetAsInteger(25);
    c.SetFieldValue(v, 0, true, key);
    EXPECT_FALSE(c.FindKey(TABSSearchCondition::scEqual));
    // With ids 10, 20 and 30, the key 25 has no equal, and the first id not below it is 30. The
    // cursor now stands on that record, which is the one edited below.
    EXPECT_TRUE(c.FindKey(TABSSearchCondition::scGreaterEqual));
    // The qualified call picks the base class version for a buffer that came from
    // AllocateKeyRecordBuffer. FKeyBuffer is cleared next, since it would otherwise point to freed
    // memory.
    c.TABSCursor::FreeRecordBuffer(key);
    c.FKeyBuffer = nullptr;

    // Edit: the post takes the record from the bookmark the owner keeps in its buffer.
    ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmCurrent), TABSGetRecordResult::grrOK);
    const TABSPageItemID id = c.CurrentRecordID;
    StoreLE<int32_t>(c.FCurrentRecordBuffer + c.FBookmarkOffset, id.PageNo);
    StoreLE<uint16_t>(c.FCurrentRecordBuffer + c.FBookmarkOffset + 4, id.PageItemNo);
    c.InternalEdit();
    EXPECT_EQ(c.ErrorCode, 0);
    SetInt(c, 0, 35);
    c.InternalPost(false);
    EXPECT_EQ(c.ErrorCode, 0);
    // The record 30 became 35 and still sorts last, which shows that the index followed the edit.
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{10, 20, 35}));
    EXPECT_EQ(c.CompareRecordsOrder(id, id), 0);

    // Delete the first.
    c.InternalFirst();
    ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmNext), TABSGetRecordResult::grrOK);
    StoreLE<int32_t>(c.FCurrentRecordBuffer + c.FBookmarkOffset, c.CurrentRecordID.PageNo);
    StoreLE<uint16_t>(c.FCurrentRecordBuffer + c.FBookmarkOffset + 4, c.CurrentRecordID.PageItemNo);
    c.InternalDelete();
    EXPECT_EQ(c.ErrorCode, 0);
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{20, 35}));
    EXPECT_EQ(c.GetRecordCount(), 2);

    // An empty name returns to physical order, where the ids themselves are compared. Page 1 comes
    // before page 2 although its item 9 is larger than 0, and within page 2 the item decides. As
    // an unsigned number, page -1 would come last instead of first.
    c.SetIndexName(u"");
    EXPECT_EQ(c.CompareRecordsOrder({1, 9}, {2, 0}), -1) << "physical order: page first";
    EXPECT_EQ(c.CompareRecordsOrder({2, 1}, {2, 0}), 1);
    EXPECT_EQ(c.CompareRecordsOrder({-1, 0}, {0, 0}), -1) << "page numbers are signed";
}

TEST_F(LocalCursorTest, BatchUpdatesWaitForNoTransaction) {
    Create(u"T", DefineSmallTable);
    TABSLocalCursor c;
    Open(c, u"T");
    session.StartTransaction();
    c.BeginBatchUpdate();
    EXPECT_FALSE(c.FBatchUpdate) << "no effect inside a transaction";
    session.Rollback();
    // The call made inside the transaction left the flag off, so the batch is begun again once the
    // transaction is over.
    c.BeginBatchUpdate();
    EXPECT_TRUE(c.FBatchUpdate);
    c.EndBatchUpdate();
    EXPECT_FALSE(c.FBatchUpdate);
}

TEST_F(LocalCursorTest, BlobStreamsOfTheCurrentRecord) {
    Create(u"T", DefineSmallTable);
    TABSLocalCursor c;
    Open(c, u"T");
    c.InternalInitRecord(c.FCurrentRecordBuffer, true);
    SetInt(c, 0, 1);
    // The first two arguments tell an insert (true, false) from an edit (false, true) and from
    // plain reading (false, false). The cursor's stream list owns the result, so the pointer is
    // valid until that stream is closed.
    TABSStream* w = c.InternalCreateBlobStream(true, false, 2, TABSBLOBOpenMode::bomWrite, false);
    ASSERT_NE(w, nullptr);
    // A field open for writing cannot be opened again for reading and writing. The text is
    // compared because code 10115 also stands for a write to a read-only stream, as seen below.
    EXPECT_EQ(ErrorTextOf([&] { c.InternalCreateBlobStream(true, false, 2, TABSBLOBOpenMode::bomReadWrite, false); }),
              u"BLOB field already opened. FieldNo = 2, FieldName = Descr - Native error: 10115");
    const std::string first(5000, 'a');
    w->WriteBuffer(first.data(), static_cast<int64_t>(first.size()));
    c.InternalPost(true);
    ASSERT_EQ(c.ErrorCode, 0);
    EXPECT_TRUE(c.BLOBStreams()->empty()) << "the post closed the writing stream";

    // Read, then edit and rewrite the value, as a book saves a recipe.
    ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmCurrent), TABSGetRecordResult::grrOK);
    TABSStream* r1 = c.InternalCreateBlobStream(false, false, 2, TABSBLOBOpenMode::bomRead, true);
    TABSStream* r2 = c.InternalCreateBlobStream(false, false, 2, TABSBLOBOpenMode::bomRead, true);
    ASSERT_NE(r2, nullptr) << "a second read stream is accepted";
    EXPECT_EQ(ReadAll(*r1), first);
    EXPECT_EQ(ErrorTextOf([&] { r1->WriteBuffer("x", 1); }), u"Cannot write to read only stream - Native error: 10115");
    EXPECT_EQ(NativeErrorOf([&] { r1->SetSize(0); }), 10116);
    // Closes every stream of the field, so r1 and r2 must not be used after this line.
    c.InternalCloseBLOB(2);
    EXPECT_TRUE(c.BLOBStreams()->empty()) << "both read streams closed";
    // Field 3 is one past the last field. Opening and closing report it with different codes.
    EXPECT_EQ(NativeErrorOf([&] { c.InternalCreateBlobStream(false, false, 3, TABSBLOBOpenMode::bomRead, true); }), 10110);
    EXPECT_EQ(NativeErrorOf([&] { c.InternalCloseBLOB(3); }), 10118);

    // The edit finds its record through the bookmark in the buffer, so the id of the record just
    // read is stored there first.
    StoreLE<int32_t>(c.FCurrentRecordBuffer + c.FBookmarkOffset, c.CurrentRecordID.PageNo);
    StoreLE<uint16_t>(c.FCurrentRecordBuffer + c.FBookmarkOffset + 4, c.CurrentRecordID.PageItemNo);
    c.InternalEdit();
    TABSStream* rw = c.InternalCreateBlobStream(false, true, 2, TABSBLOBOpenMode::bomReadWrite, true);
    TABSStream* keep = c.InternalCreateBlobStream(false, true, 2, TABSBLOBOpenMode::bomRead, true);
    // Truncates before writing: the new value has 9 bytes and the old one 5000, so without this
    // the old tail could stay behind the new text.
    rw->SetSize(0);
    const std::string second = "rewritten";
    rw->WriteBuffer(second.data(), static_cast<int64_t>(second.size()));
    // With true the writing stream is closed and the read stream kept; with false both kinds go,
    // as in the calls further down. What was written through rw is not lost, since the post that
    // follows stores it.
    c.ClearBLOBStreams(true);
    ASSERT_EQ(c.BLOBStreams()->size(), 1u) << "the read stream stays";
    EXPECT_EQ((*c.BLOBStreams())[0].get(), keep);
    c.InternalPost(false);
    EXPECT_EQ(c.ErrorCode, 0);
    c.ClearBLOBStreams(false);
    ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmCurrent), TABSGetRecordResult::grrOK);
    TABSStream* check = c.InternalCreateBlobStream(false, false, 2, TABSBLOBOpenMode::bomRead, true);
    EXPECT_EQ(ReadAll(*check), second);
    c.ClearBLOBStreams(false);

    // A cancelled rewrite leaves the stored value.
    c.InternalEdit();
    TABSStream* dropped = c.InternalCreateBlobStream(false, true, 2, TABSBLOBOpenMode::bomWrite, true);
    dropped->WriteBuffer("zzz", 3);
    // Cancels while the writing stream is still open. Reading the record again must give the 9
    // bytes posted before and not zzz.
    c.InternalCancel(false);
    ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmCurrent), TABSGetRecordResult::grrOK);
    check = c.InternalCreateBlobStream(false, false, 2, TABSBLOBOpenMode::bomRead, true);
    EXPECT_EQ(ReadAll(*check), second);
    c.ClearBLOBStreams(false);
    Release(c);
}

// Runs the same helpers and clean-up against the TEMP database.
struct TempCursorTest : LocalCursorTest {
    TempCursorTest() : LocalCursorTest(u"TEMP") {}
};

TEST_F(TempCursorTest, TemporaryTablesRefuseEditsAndDeletes) {
    Create(u"T", DefineSmallTable);
    TABSLocalCursor c;
    Open(c, u"T");
    Insert(c, 1);
    // The post of the insert left the record id in the buffer, so the edit and the delete both
    // have a real record to name. The refusal arrives as a negative ErrorCode and not as an
    // exception, and the record count stays at 1.
    c.InternalEdit();
    EXPECT_EQ(c.ErrorCode, -9);
    c.InternalDelete();
    EXPECT_EQ(c.ErrorCode, -10);
    EXPECT_EQ(c.GetRecordCount(), 1);
}

} // namespace local_cursor_test
} // namespace brimlow
