// Whole-table transfers of the table component: a recipe book copied between page sizes and back
// (rows byte for byte, definitions, idxID, the autoincrement counter, a clean file check), the copy's
// refusals and stops, the progress triggers and the wait form, import from and export into a dataset of
// another kind, and the restructure that drops, renames and widens fields or keeps the old table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSDiskTableData.h"
#include "platform/core/CodePage.h"
#include "platform/core/Endian.h"
#include "MemoryTables.h"
#include "RecipesMetadataBytes.h"
#include "testing/BookFile.h"
#include "testing/EngineErrors.h"
#include "testing/RecordingEngineUi.h"
#include "testing/TempDir.h"
#include "testing/VectorDataSet.h"

namespace brimlow {
namespace table_copy_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

// A linear congruential generator modulo 2^32 that emits the top byte of each state, so the same
// length and seed give the same bytes again. The tests depend on that: the rows are generated anew
// for filling a book and for checking its copy, and nothing is stored between the two.
std::string Noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 24);
    }
    return s;
}

// A value that starts with a picture field's 8-byte header (1, 0x0100, the length after it).
std::string WithGraphicHeader(size_t payload) {
    // The explicit length 4 is needed because the literal holds zero bytes; without it the string
    // would end after the first byte.
    std::string s("\x01\x00\x00\x01", 4);
    const auto n = static_cast<uint32_t>(payload);
    // The length goes in low byte first whatever the machine's byte order. A payload of 100 gives
    // 64 00 00 00 in hex, and the whole value is 4 + 4 + 100 = 108 bytes.
    for (int i = 0; i < 4; ++i) s += static_cast<char>(n >> (8 * i));
    return s + Noise(payload, 77);
}

// Nine Recipes rows whose BLOBs take every size of interest (0, 1, 447 and 448 bytes round the small
// BLOB limit of 512-byte pages, 4 KB, 60 KB, and one with the graphic header) in every BLOB column;
// rows 3, 8 and 9 are deleted again, so the last ID handed out (9) is above every kept ID.
std::vector<BookRecipe> CopyRows() {
    // The order matters, because rows pick their values by position in this array. The remainder
    // by 7 below has to change together with the number of entries.
    const std::string values[] = {std::string(), Noise(1, 1), Noise(447, 2), Noise(448, 3), Noise(4096, 4),
                                  Noise(60 * 1024, 5), WithGraphicHeader(100)};
    std::vector<BookRecipe> rows;
    for (int32_t id = 1; id <= 9; ++id) {
        BookRecipe r;
        r.ID = id;
        // Integer division makes a small tree: rows 2 and 3 hang under row 1, rows 4 and 5 under
        // row 2, and row 1 gets parent 0, which is no row's ID.
        r.ParentID = id / 2;
        r.ItemType = static_cast<int16_t>(id % 2);
        // Negative marks make a copy that loses the sign of a 16-bit column show up in the
        // comparison.
        r.Mark = static_cast<int16_t>(-id);
        r.Name = "\xF0\xE5\xF6\xE5\xEF\xF2 " + std::to_string(id); // Cyrillic in code page 1251
        // Steps of 2 through seven values give a row four different BLOBs, and consecutive rows
        // shift the choice by one. Row 1 takes entries 1, 3, 5 and 0: one byte, 448 bytes, 60 KB
        // and the empty value.
        for (int k = 0; k < 4; ++k) r.Blobs[k] = values[(id + 2 * k) % 7];
        // The largest level is 9 * 20 = 180, which needs the full unsigned byte and still fits in
        // it.
        r.Level = static_cast<uint8_t>(id * 20);
        r.SortCode = 1000 - id;
        rows.push_back(r);
    }
    return rows;
}
// This list drives the deletions in the source, while Deleted below decides what is expected of
// the copy. The two must name the same IDs. Row 9 has to be among them, or the counter could not
// be told from the highest ID still present.
constexpr int32_t kDeletedIDs[] = {3, 8, 9};

bool Deleted(int32_t id) { return id == 3 || id == 8 || id == 9; }

// The parameter picks the form of CopyTable: true is the full form with a log and a continue flag,
// called on an open table; false is the short form, called on a table that was never opened.
class ABSTableCopyBook : public ::testing::TestWithParam<bool> {
protected:
    // The source book as the application makes and fills it: the tables created from advanced
    // definitions (ID required), the rows appended with their IDs, BLOBs written through streams.
    void MakeSource(const String& file, int32_t pageSize) {
        // The database is declared before both tables, so on return the table components are
        // destroyed first and the database after them. The caller then works on the file through
        // other components.
        TABSDatabase db;
        db.SetDatabaseName(u"made");
        db.SetDatabaseFileName(file);
        db.SetPageSize(pageSize);
        db.CreateDatabase();
        db.Open();
        TABSTable settings;
        settings.SetDatabaseName(u"made");
        settings.SetTableName(u"Settings");
        settings.AdvFieldDefs().Add(u"Version", A::aftSmallint);
        settings.AdvFieldDefs().Add(u"Styles", A::aftBlob);
        settings.CreateTable();
        settings.Open();
        settings.Append();
        settings.FieldByName(u"Version")->SetAsInteger(6);
        settings.Post();
        TABSTable t;
        t.SetDatabaseName(u"made");
        t.SetTableName(u"Recipes");
        TABSAdvFieldDefs& f = t.AdvFieldDefs();
        f.Add(u"ID", A::aftAutoInc, 0, true);
        f.Add(u"ParentID", A::aftInteger);
        f.Add(u"ItemType", A::aftSmallint);
        f.Add(u"Mark", A::aftSmallint);
        f.Add(u"Name", A::aftString, 255);
        for (const char16_t* blob : {u"Descr", u"Struct", u"Cook", u"Comment"}) f.Add(blob, A::aftBlob);
        f.Add(u"Level", A::aftByte);
        f.Add(u"SortCode", A::aftInteger);
        t.IndexDefs().Add(u"idxID", u"ID", TIndexOptions{TIndexOption::ixPrimary, TIndexOption::ixUnique});
        t.CreateTable();
        t.Open();
        const char16_t* blobs[] = {u"Descr", u"Struct", u"Cook", u"Comment"};
        for (const BookRecipe& r : CopyRows()) {
            t.Append();
            // The IDs are assigned rather than drawn from the counter, so the counter has to
            // follow explicit values for the later check of 9 to hold.
            t.FieldByName(u"ID")->SetAsInteger(r.ID);
            t.FieldByName(u"ParentID")->SetAsInteger(r.ParentID);
            t.FieldByName(u"ItemType")->SetAsInteger(r.ItemType);
            t.FieldByName(u"Mark")->SetAsInteger(r.Mark);
            t.FieldByName(u"Name")->SetAsString(AnsiToString(r.Name));
            for (int k = 0; k < 4; ++k) {
                // The stream is local to the loop body, so each one is destroyed before the next
                // column's is created and before the row is posted. An empty value still opens a
                // write stream but writes nothing into it.
                std::unique_ptr<TStream> s = t.CreateBlobStream(t.FieldByName(blobs[k]), TBlobStreamMode::bmWrite);
                if (!r.Blobs[k].empty()) s->WriteBuffer(r.Blobs[k].data(), static_cast<int64_t>(r.Blobs[k].size()));
            }
            t.FieldByName(u"Level")->SetAsInteger(r.Level);
            t.FieldByName(u"SortCode")->SetAsInteger(r.SortCode);
            t.Post();
        }
        // Six rows stay: 1, 2, 4, 5, 6 and 7. The gap at 3 and the two missing at the end let the
        // check tell copied IDs from rows that were merely numbered again.
        for (int32_t id : kDeletedIDs) {
            ASSERT_TRUE(t.Locate(u"ID", Variant(id), {}));
            t.Delete();
        }
    }

    // Save As: a new file at the page size, both tables copied into it with the form under test.
    void Copy(const String& from, const String& to, int32_t pageSize) {
        // The target file must exist before the copy, which does not create a missing destination
        // file. This component only creates it: CopyTable is given the path, not the component's
        // database name.
        TABSDatabase target;
        target.SetDatabaseName(u"target");
        target.SetDatabaseFileName(to);
        target.SetPageSize(pageSize);
        target.CreateDatabase();
        TABSDatabase source;
        source.SetDatabaseName(u"source");
        source.SetDatabaseFileName(from);
        source.Open();
        for (const char16_t* name : {u"Recipes", u"Settings"}) {
            SCOPED_TRACE(Utf16ToUtf8(name));
            TABSTable t;
            t.SetDatabaseName(u"source");
            t.SetTableName(name);
            if (GetParam()) {
                // The full form from an open table on record 5: it stays there.
                t.Open();
                const bool recipes = String(name) == u"Recipes";
                if (recipes) {
                    // A record in the middle is chosen because a copy that walks the source and
                    // leaves it on the first or last row would then be noticed. Settings has a
                    // single row, so the position is tested for Recipes only.
                    ASSERT_TRUE(t.Locate(u"ID", Variant(int32_t(5)), {}));
                }
                String log;
                bool cont = true;
                // With errors not ignored a refusal would raise here, so the checks that follow
                // cover the other results: nothing logged, no stop requested, and the table still
                // open.
                EXPECT_TRUE(t.CopyTable(name, log, cont, to, u"", false, false, true, 0, 100));
                EXPECT_EQ(log, u"");
                EXPECT_TRUE(cont);
                ASSERT_TRUE(t.Active());
                if (recipes) {
                    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 5);
                }
            } else {
                EXPECT_TRUE(t.CopyTable(name, to, u""));
                // The copy has to read the source table, yet a table that was closed before the
                // call must be closed after it.
                EXPECT_FALSE(t.Active());
            }
        }
    }

    // Checks a copied file without the table component: first the structural check of the closed
    // file, then the rows and definitions through BookFile. The expectation is built from
    // CopyRows, not read from the source file, so a mistake made in filling the source cannot hide
    // one in the copy.
    void ExpectBook(const String& file, int32_t pageSize) {
        SCOPED_TRACE(Utf16ToUtf8(file));
        const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
        EXPECT_TRUE(report.Ok()) << (report.Problems.empty() ? "" : report.Problems.front());
        BookFile book(file);
        EXPECT_EQ(book.Data().PageSize(), pageSize);
        int32_t kept = 0;
        for (const BookRecipe& r : CopyRows()) {
            SCOPED_TRACE(r.ID);
            if (Deleted(r.ID)) {
                EXPECT_FALSE(book.FindID(r.ID));
                continue;
            }
            ++kept;
            ASSERT_TRUE(book.FindID(r.ID));
            EXPECT_TRUE(book.Current() == r);
        }
        // Looking up the expected IDs cannot reveal a surplus row, so the total is compared too.
        // It is 6 here, nine rows less the three deleted.
        EXPECT_EQ(book.Table().InternalGetRecordCount(&book.Cursor()), kept);
        // The highest ID present is 7, so a counter rebuilt from the copied rows would give 7 and
        // fail here.
        EXPECT_EQ(book.Table().TableLastAutoincValues().at(0), 9);

        // The stored definitions are a created book's: eleven columns, idxID primary and unique.
        const std::vector<uint8_t> stored = book.Table().ReadMetadataBytes(book.Session().SessionID);
        // The two page roots are read from the last eight bytes below, and a shorter stream would
        // make those reads start before the buffer.
        ASSERT_GE(stored.size(), 8u);
        // Object ids and page roots depend on where this file placed the table, so they are taken
        // from the file itself. The comparison therefore says nothing about those values; it tests
        // the remaining bytes of the definitions against the stream built by hand.
        RecipesStreamForm form;
        form.FirstObjectID = book.Field(0).ObjectID;
        form.TypedNullDefaults = true;
        form.IndexRoot = book.Cursor().FIndexDefs->GetIndexDefByName(u"idxID")->RootPageNo;
        form.RecordPagesRoot = LoadLE<int32_t>(stored.data() + stored.size() - 8);
        form.BlobPagesRoot = LoadLE<int32_t>(stored.data() + stored.size() - 4);
        EXPECT_EQ(std::string(stored.begin(), stored.end()), RecipesBytes(form));

        // From here the book's table, cursor and fields are those of Settings, so the Recipes
        // checks have to come before this call.
        book.OpenTable(u"Settings");
        EXPECT_EQ(book.Table().InternalGetRecordCount(&book.Cursor()), 1);
        ASSERT_EQ(book.Cursor().FieldDefs.Count(), 2);
        EXPECT_EQ(book.Field(0).Name, u"Version");
        EXPECT_EQ(book.Field(1).Name, u"Styles");
    }

    TempDir dir;
};

// Each leg is checked before the next begins, so a failure shows which direction lost data. The
// second copy reads the first copy, not the source, and so also proves that a copied file can
// itself be copied.
TEST_P(ABSTableCopyBook, ABookCopiedFromSmallToLargePagesAndBackKeepsEveryByte) {
    const String source = dir.File("source.qbk"), large = dir.File("large.qbk"), back = dir.File("back.qbk");
    MakeSource(source, 512);
    Copy(source, large, 4096);
    ExpectBook(large, 4096);
    Copy(large, back, 512);
    ExpectBook(back, 512);

    // The counter came along: the next recipe gets 10, never a deleted row's ID.
    TABSDatabase db;
    db.SetDatabaseName(u"back");
    db.SetDatabaseFileName(back);
    db.Open();
    TABSTable t;
    t.SetDatabaseName(u"back");
    t.SetTableName(u"Recipes");
    t.Open();
    t.Append();
    t.FieldByName(u"Name")->SetAsString(u"new");
    t.Post();
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 10);
}

INSTANTIATE_TEST_SUITE_P(Forms, ABSTableCopyBook, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Full" : "Short"; });

// --- copy within the process's databases -----------------------------------------------------------------------

class ABSTableCopy : public ABSMemoryTables {
protected:
    // "src": ID autoincrement (idx), N, Name; IDs 1..count.
    TABSTable& Source(int32_t count) {
        // N is ten times the ID and Name is "n" with the ID, so row 3 holds 30 and "n3". The ID is
        // left to the counter, which ends at count. The table is returned open, standing on the
        // last appended row.
        TABSTable& t = Table(u"src");
        t.AdvFieldDefs().Add(u"ID", A::aftAutoInc);
        t.AdvFieldDefs().Add(u"N", A::aftInteger);
        t.AdvFieldDefs().Add(u"Name", A::aftString, 20);
        t.IndexDefs().Add(u"idx", u"ID", TIndexOptions{TIndexOption::ixPrimary, TIndexOption::ixUnique});
        t.CreateTable();
        t.Open();
        for (int32_t i = 1; i <= count; ++i) {
            t.Append();
            t.FieldByName(u"N")->SetAsInteger(i * 10);
            t.FieldByName(u"Name")->SetAsString(u"n" + Utf8ToUtf16(std::to_string(i)));
            t.Post();
        }
        return t;
    }
    // A table component on an existing table, to read it and drop it at the end.
    TABSTable& Existing(const char16_t* name) {
        TABSTable& t = Table(name);
        return t;
    }
    bool FullCopy(TABSTable& t, const char16_t* name, StringView file, bool ignoreErrors, bool overwrite = false) {
        // Both are reset because CopyTable reports through them and the tests call this helper
        // repeatedly. Otherwise a stop or a message from one call could be taken for the result of
        // the next.
        log.clear();
        cont = true;
        return t.CopyTable(name, log, cont, file, u"", ignoreErrors, overwrite, true, 0, 100);
    }

    String log;
    bool cont = true;
};

TEST_F(ABSTableCopy, RefusalsRaiseOrWithIgnoreErrorsLogAndCopyNothing) {
    TABSTable& src = Source(3);
    // The expected texts show which spelling is reported: the database part as the caller passed
    // it, empty or in its own letter case, and the table part as the source spells it, "src" even
    // when the target was given as "SRC".
    struct Case {
        const char16_t* name;
        const char16_t* file;
        bool overwrite;
        int32_t code;
        const char16_t* logged;
        const char* rule;
    } cases[] = {
        {u"SRC", u"", false, 30447, u"Cannot copy table '.src' into it self", "onto itself, any letter case"},
        {u"Src", u"memory", false, 30447, u"Cannot copy table 'memory.src' into it self",
         "onto itself through the in-memory database's name"},
        {u"src", u"MEMORY", true, 30447, u"Cannot copy table 'MEMORY.src' into it self",
         "overwriting does not make a copy onto itself possible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Each refusal is provoked twice, first as an exception with a native error code, then
        // with errors ignored, where the same refusal becomes a false result and a log text. The
        // source rows are read afterwards, which matters most for the overwriting case.
        EXPECT_EQ(NativeErrorOf([&] { FullCopy(src, c.name, c.file, false, c.overwrite); }), c.code);
        EXPECT_FALSE(FullCopy(src, c.name, c.file, true, c.overwrite));
        EXPECT_EQ(log, c.logged);
        EXPECT_EQ(Ids(src), (std::vector<int32_t>{1, 2, 3}));
    }
}

TEST_F(ABSTableCopy, AnExistingTableIsKeptUnlessOverwritten) {
    TABSTable& src = Source(3);
    TABSTable& other = Table(u"dst");
    // One column here against three in the source makes the field count enough to tell which table
    // stands under the name "dst" afterwards.
    other.AdvFieldDefs().Add(u"X", A::aftInteger);
    other.CreateTable();
    other.Open();
    other.Append();
    other.Post();
    other.Close();

    // The code differs by destination: 10515 within the in-memory database, 30448 when the
    // existing table is in another file, as tested further down.
    EXPECT_EQ(NativeErrorOf([&] { FullCopy(src, u"dst", u"", false); }), 10515);
    EXPECT_FALSE(FullCopy(src, u"dst", u"", true));
    EXPECT_EQ(log, u"Table 'MEMORY.dst' already exists");
    other.Open();
    EXPECT_EQ(other.FieldCount(), 1);
    other.Close();

    EXPECT_TRUE(FullCopy(src, u"dst", u"", false, true));
    EXPECT_EQ(log, u"");
    // The component still holds the definitions of the one-column table it created. Clearing the
    // flag makes it take them again from the table that replaced it.
    other.FieldDefs().Updated = false;
    other.Open();
    EXPECT_EQ(other.FieldCount(), 3);
    EXPECT_EQ(Ids(other), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(ABSTableCopy, TheCounterOfDeletedRowsComesAlong) {
    TABSTable& src = Source(5);
    // Deleting the last row twice removes 5 and 4 while the counter stays at 5. The row appended
    // to the copy must then get 6; a counter derived from the copied rows would hand out 4.
    src.Last();
    src.Delete();
    src.Last();
    src.Delete();
    src.Close();
    EXPECT_TRUE(src.CopyTable(u"copy"));
    TABSTable& copy = Existing(u"copy");
    copy.Open();
    EXPECT_EQ(Ids(copy), (std::vector<int32_t>{1, 2, 3}));
    copy.Append();
    copy.Post();
    EXPECT_EQ(copy.FieldByName(u"ID")->AsInteger(), 6);
}

TEST_F(ABSTableCopy, AStopEndsTheTransferButTheCopyStands) {
    TABSTable& src = Source(5);
    // The handler refuses to go on at its first report. With five rows that comes after the first
    // record, which is why exactly row 1 is in the copy. The call still returns true, so a caller
    // learns of the stop from the continue flag and the log.
    src.OnCopyProgress = [](TComponent*, int32_t, bool& c) { c = false; };
    EXPECT_TRUE(FullCopy(src, u"copy", u"", false));
    EXPECT_FALSE(cont);
    EXPECT_NE(log.find(u"Terminated by User."), String::npos);
    TABSTable& copy = Existing(u"copy");
    copy.Open();
    EXPECT_EQ(Ids(copy), (std::vector<int32_t>{1}));
}

TEST_F(ABSTableCopy, AFieldWithoutFieldObjectIsRefused) {
    TABSTable& src = Source(2);
    // The type is read while the table is open and its definitions are known. The hand-made field
    // object must match the column, so that the refusal comes from the columns without objects and
    // not from this one.
    const TFieldType idType = src.FieldDefs().Items(0)->DataType;
    src.Close();
    std::unique_ptr<TField> id = CreateFieldOfType(idType, 0);
    id->SetFieldName(u"ID");
    // Adding one field object by hand turns off the automatic set, so N and Name have none. The
    // copy raises even though errors are to be ignored, and it does so before any target table
    // exists.
    src.AddField(std::move(id));
    EXPECT_EQ(NativeErrorOf([&] { FullCopy(src, u"copy", u"", true); }), 20297);
    EXPECT_FALSE(Existing(u"copy").Exists());
}

// Which events are assigned, and what the wait form was asked to do.
TEST_F(ABSTableCopy, ProgressGoesToTheEventsOrTheWaitForm) {
    struct Case {
        bool before, progress, after, silent, abort;
        std::vector<String> calls;
        bool contAfter;
        const char* rule;
    } cases[] = {
        {false, false, false, false, false, {u"wait: Copy Table...", u"wait closed"}, true, "no events: the wait form"},
        {false, false, false, false, true, {u"wait: Copy Table...", u"wait closed"}, false, "Abort stops the copy"},
        {false, false, false, true, false, {}, true, "a silent database shows nothing"},
        {true, false, false, false, true, {}, true, "only Before assigned: no wait form, progress changes nothing"},
        {false, true, false, false, true, {u"wait: Copy Table...", u"wait closed"}, true,
         "the Progress event replaces the form's progress"},
    };
    // In each pass three rows are copied and three things compared: the calls made to the user
    // interface, the continue flag, and the events that fired. Abort is also set in passes that
    // show no form or have their own progress event, to prove that it has no effect there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TRecordingEngineUi ui;
        ui.AbortWait = c.abort;
        TABSTable& src = Source(3);
        (void)Existing(u"copy");
        db->SetSilentMode(c.silent);
        std::vector<std::string> events;
        if (c.before) src.BeforeCopy = [&](TComponent* s) { events.push_back(s == &src ? "before" : "?"); };
        if (c.progress) src.OnCopyProgress = [&](TComponent*, int32_t p, bool&) { events.push_back(std::to_string(p)); };
        if (c.after) src.AfterCopy = [&](TComponent*) { events.push_back("after"); };
        EXPECT_TRUE(FullCopy(src, u"copy", u"", false));
        EXPECT_EQ(ui.Calls, c.calls);
        EXPECT_EQ(cont, c.contAfter);
        if (c.before) {
            EXPECT_EQ(events, (std::vector<std::string>{"before"}));
        }
        if (c.progress) {
            // Three rows give a report after each: 1/3, 2/3 and 3/3 rounded to whole percents are
            // 33, 67 and 100.
            EXPECT_EQ(events, (std::vector<std::string>{"33", "67", "100"}));
        }
        // The form's percents are compared only where it was shown, was not replaced by the
        // progress event and was not aborted, since an abort ends the transfer before the full
        // series.
        if (!c.calls.empty() && !c.progress && !c.abort) {
            EXPECT_EQ(ui.WaitPercents, (std::vector<int32_t>{33, 67, 100}));
        }
        db->SetSilentMode(false);
        // The fixture is rebuilt so that the next case can create "src" and "copy" again. This
        // happens inside the loop body, while the recorder and the event list that the handlers
        // refer to still exist. The final SetUp leaves a fixture for the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

TEST_F(ABSTableCopy, ATemporaryTableShowsNoWaitForm) {
    TRecordingEngineUi ui;
    TABSTable& t = Table(u"tmp");
    t.SetTemporary(true);
    t.AdvFieldDefs().Add(u"ID", A::aftInteger);
    t.CreateTable();
    t.Open();
    AddRows(t, {1, 2});
    EXPECT_TRUE(t.CopyTable(u"tmp2"));
    EXPECT_EQ(ui.Calls, std::vector<String>());
    TABSTable& copy = Table(u"tmp2");
    // The copy of a temporary table is looked up as a temporary table too, so this must be set
    // before opening it.
    copy.SetTemporary(true);
    copy.Open();
    EXPECT_EQ(Ids(copy), (std::vector<int32_t>{1, 2}));
}

// --- copy between files ------------------------------------------------------------------------------------------

class ABSTableCopyFiles : public ::testing::Test {
protected:
    void SetUp() override {
        source = dir.File("a.qbk");
        BookFile::Create(source, 4096);
        {
            // The inner block ends the direct access to the file before the database component
            // opens it. No row is deleted in this fixture, so later checks count nine.
            BookFile book(source);
            for (const BookRecipe& r : CopyRows()) book.Insert(r);
        }
        db.SetDatabaseName(u"a");
        db.SetDatabaseFileName(source);
        db.Open();
        recipes.SetDatabaseName(u"a");
        recipes.SetTableName(u"Recipes");
    }
    // Members are destroyed in reverse order: the table, then the database, then the directory
    // with the file they use.
    TempDir dir;
    String source;
    TABSDatabase db;
    TABSTable recipes;
};

TEST_F(ABSTableCopyFiles, TheSameFileUnderAnotherNameIsTheSameDatabase) {
    const String linked = dir.File("linked.qbk");
    // A hard link has a path of its own but shares the file, and the "./" spelling differs only as
    // text. Comparing paths would miss the first, and comparing them as written would miss both.
    ASSERT_EQ(::link(FileSystemName(source).c_str(), FileSystemName(linked).c_str()), 0);
    const String spelled = dir.File("./a.qbk");
    for (const String& name : {linked, spelled}) {
        String log;
        bool cont = true;
        EXPECT_EQ(NativeErrorOf([&] { recipes.CopyTable(u"recipes", log, cont, name, u"", false, false, true, 0, 100); }),
                  30447);
    }
    // Another table name in the same file is an ordinary copy.
    EXPECT_TRUE(recipes.CopyTable(u"Recipes2", linked, u""));
    // The copy was written through the linked name and is read through the database opened under
    // the first one, which shows that both lead to the same tables.
    TABSTable copy;
    copy.SetDatabaseName(u"a");
    copy.SetTableName(u"Recipes2");
    copy.Open();
    EXPECT_EQ(copy.RecordCount(), 9);
}

TEST_F(ABSTableCopyFiles, ManyRowsArriveWholeThroughCommitsOfSeveralRecords) {
    // 250 rows reported on every 30th: the new table's records are committed 30 at a time.
    const String big = dir.File("big.qbk"), copy = dir.File("big-copy.qbk");
    const std::vector<BookRecipe> rows = MakeBookTree(250, 7, 3000);
    BookFile::Create(big, 512);
    {
        BookFile book(big);
        for (const BookRecipe& r : rows) book.Insert(r);
    }
    TABSDatabase target;
    target.SetDatabaseName(u"target");
    target.SetDatabaseFileName(copy);
    target.SetPageSize(4096);
    target.CreateDatabase();
    TABSDatabase bigDb;
    bigDb.SetDatabaseName(u"big");
    bigDb.SetDatabaseFileName(big);
    bigDb.Open();
    TABSTable t;
    t.SetDatabaseName(u"big");
    t.SetTableName(u"Recipes");
    std::vector<int32_t> percents;
    t.OnCopyProgress = [&](TComponent*, int32_t percent, bool&) { percents.push_back(percent); };
    String log;
    bool cont = true;
    EXPECT_TRUE(t.CopyTable(u"Recipes", log, cont, copy, u"", false, false, true, 0, 2));
    // 250 contains eight multiples of 30, from 30 to 240, so nine reports are one more than the
    // full groups. Changing the row count or the percent range passed above changes this number.
    EXPECT_EQ(percents.size(), 9u);
    const TABSDatabaseCheckReport report = CheckDatabaseFile(copy);
    EXPECT_TRUE(report.Ok()) << (report.Problems.empty() ? "" : report.Problems.front());
    BookFile book(copy);
    EXPECT_EQ(book.Table().InternalGetRecordCount(&book.Cursor()), 250);
    for (const BookRecipe& r : rows) {
        ASSERT_TRUE(book.FindID(r.ID)) << r.ID;
        EXPECT_TRUE(book.Current() == r) << r.ID;
    }
}

TEST_F(ABSTableCopyFiles, ADestinationThatCannotBeOpenedEndsTheCopyWithALogLine) {
    const String missing = dir.File("missing.qbk");
    // The helper's text for a call that raised nothing is excluded, so any error message passes;
    // only the logged form below must name the file.
    EXPECT_NE(ErrorTextOf([&] { recipes.CopyTable(u"Recipes", missing, u""); }), u"(no error)");
    String log;
    bool cont = true;
    EXPECT_FALSE(recipes.CopyTable(u"Recipes", log, cont, missing, u"", true, false, true, 0, 100));
    EXPECT_NE(log.find(u"missing.qbk"), String::npos) << Utf16ToUtf8(log);
    // The failed attempt must not leave an empty book at the destination, and the source table it
    // may have opened has to be closed again.
    EXPECT_FALSE(FileExists(missing));
    EXPECT_FALSE(recipes.Active());
}

TEST_F(ABSTableCopyFiles, AnExistingTableInAnotherFileIsNamedWithTheFile) {
    const String other = dir.File("b.qbk");
    BookFile::Create(other, 512);
    String log;
    bool cont = true;
    // BookFile::Create has already put a Recipes table into the file, so the three calls go
    // through the outcomes in turn: raised, logged with a false result, and replaced once
    // overwriting is allowed.
    EXPECT_EQ(NativeErrorOf([&] { recipes.CopyTable(u"Recipes", log, cont, other, u"", false, false, true, 0, 100); }),
              30448);
    EXPECT_FALSE(recipes.CopyTable(u"Recipes", log, cont, other, u"", true, false, true, 0, 100));
    EXPECT_EQ(log, u"Table '" + other + u".Recipes' already exists");
    EXPECT_TRUE(recipes.CopyTable(u"Recipes", log, cont, other, u"", true, true, true, 0, 100));
    BookFile book(other);
    EXPECT_EQ(book.Table().InternalGetRecordCount(&book.Cursor()), 9);
}

// --- import and export -----------------------------------------------------------------------------------------

class ABSTableImportExport : public ABSMemoryTables {
protected:
    void Fill(TVectorDataSet& v, std::initializer_list<std::pair<int32_t, const char16_t*>> rows) {
        // Rows go straight into the dataset's storage, each under a fresh key separate from its
        // ID. That is what allows the duplicate IDs of a later test.
        for (const auto& [id, name] : rows) v.Rows.push_back(VectorRow{v.NextKey++, id, name});
    }
    std::vector<std::pair<int32_t, String>> Rows(TDataSet& t) {
        std::vector<std::pair<int32_t, String>> out;
        for (t.First(); !t.Eof(); t.Next())
            out.emplace_back(t.FieldByName(u"ID")->AsInteger(), t.FieldByName(u"Name")->AsString());
        return out;
    }
};

TEST_F(ABSTableImportExport, ImportFromAnotherKindOfDatasetTakesItsFieldsIndexesAndRows) {
    TVectorDataSet v;
    Fill(v, {{3, u"borscht"}, {1, u"\u0449\u0438"}, {2, u""}});
    v.Open();
    // Standing on the third record makes the later check meaningful, since import has to walk the
    // source from its beginning and then return.
    v.Last();
    TIndexDefs indexes;
    // The primary index is given without a name on purpose; the import is expected to call it
    // idxPrimaryKey.
    indexes.Add(u"", u"ID", TIndexOptions{TIndexOption::ixPrimary, TIndexOption::ixUnique});
    indexes.Add(u"byName", u"Name", TIndexOptions{});
    TABSTable& t = Table(u"imported");
    // Text put in beforehand shows that import adds to the caller's log and does not clear it.
    // With nothing to report it must come back unchanged.
    String log = u"before;";
    EXPECT_TRUE(t.ImportTable(&v, log, &indexes));
    EXPECT_EQ(log, u"before;");
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(v.RecNo(), 3); // the source is back on its record

    t.Open();
    ASSERT_EQ(t.FieldDefs().Count(), 2);
    EXPECT_EQ(t.FieldDefs().Items(1)->DataType, TFieldType::ftWideString);
    EXPECT_EQ(t.FieldDefs().Items(1)->Size, 20);
    t.UpdateIndexDefs();
    ASSERT_NE(t.IndexDefs().Find(u"idxPrimaryKey"), nullptr);
    EXPECT_EQ(t.IndexDefs().Find(u"idxPrimaryKey")->Fields, u"ID");
    EXPECT_NE(t.IndexDefs().Find(u"byName"), nullptr);
    t.SetIndexName(u"idxPrimaryKey");
    EXPECT_EQ(Rows(t), (std::vector<std::pair<int32_t, String>>{{1, u"\u0449\u0438"}, {2, u""}, {3, u"borscht"}}));
}

TEST_F(ABSTableImportExport, ImportReportsWhatItCouldNotTake) {
    TVectorDataSet v;
    // The second record repeats ID 1. A unique index on ID refuses it and leaves records 1 and 3,
    // two rows; without that index all three arrive.
    Fill(v, {{1, u"a"}, {1, u"b"}, {2, u"c"}});
    v.Open();
    struct Case {
        const char16_t* firstIndex;
        const char16_t* fields;
        const char16_t* logStart;
        size_t rows;
        const char* rule;
    } cases[] = {
        {u"", u"", u"Cannot import index ''. Index type is not supported, index skipped", 3,
         "an index without fields is skipped and logged"},
        {u"pk", u"ID", u"Error importing table. Cannot copy data due to error: Error copying table \"imported\". Record #2",
         2, "a record the unique index refuses is left out and logged"},
        {u"bad", u"NoSuchField", u"Error importing table. Cannot create table due to error: ", 0,
         "a table that cannot be created is logged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TIndexDefs indexes;
        indexes.Add(c.firstIndex, c.fields, TIndexOptions{TIndexOption::ixUnique});
        TABSTable& t = Table(u"imported");
        String log;
        EXPECT_FALSE(t.ImportTable(&v, log, &indexes));
        EXPECT_EQ(log.substr(0, String(c.logStart).size()), c.logStart) << Utf16ToUtf8(log);
        // A zero stands for a table that was not created, which could not be opened to count its
        // rows.
        if (c.rows) {
            t.Open();
            EXPECT_EQ(t.RecordCount(), static_cast<int64_t>(c.rows));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(ABSTableImportExport, ATableThatCannotBeCreatedIsNotLeftBehind) {
    TVectorDataSet closed; // no columns until it opens
    TABSTable& t = Table(u"imported");
    String log;
    EXPECT_FALSE(t.ImportTable(&closed, log));
    EXPECT_EQ(log, u"Error importing table. Cannot create table due to error: Error creating table - no fields were "
                   u"specified - Native error: 10025\r\n");
    EXPECT_FALSE(t.Exists());
    EXPECT_EQ(NativeErrorOf([&] { t.Open(); }), 10028);
}

TEST_F(ABSTableImportExport, ImportFromAnEngineTableTakesItsAdvancedDefinitions) {
    TABSTable& src = Keyed(u"src", {{u"Name", A::aftString}, {u"Price", A::aftCurrency}});
    AddRows(src, {5, 6});
    TABSTable& t = Table(u"imported");
    String log;
    ASSERT_TRUE(t.ImportTable(&src, log)) << Utf16ToUtf8(log);
    t.Open();
    EXPECT_EQ(t.AdvFieldDefs().Count(), 3);
    // Currency survives as an advanced type, and the index arrives although no index list was
    // passed: both come from the source's own engine definitions.
    EXPECT_EQ(t.AdvFieldDefs()[2]->DataType, A::aftCurrency);
    t.UpdateIndexDefs();
    EXPECT_NE(t.IndexDefs().Find(u"idx"), nullptr);
    EXPECT_EQ(Ids(t), (std::vector<int32_t>{5, 6}));
}

TEST_F(ABSTableImportExport, ExportFillsTheDestinationThroughItsCreateProcedure) {
    TABSTable& t = Keyed(u"src", {{u"Name", A::aftString}, {u"Extra", A::aftInteger}});
    for (const auto& [id, name] : {std::pair{1, u"one"}, {2, u"\u0434\u0432\u0430"}}) {
        t.Append();
        t.FieldByName(u"ID")->SetAsInteger(id);
        t.FieldByName(u"Name")->SetAsString(name);
        t.Post();
    }
    t.First();
    TVectorDataSet v;
    Fill(v, {{99, u"old"}});
    int creates = 0;
    String log;
    // The source has a column Extra that the destination lacks, and it is left out without an
    // error or a log line. Clearing the old row is the create procedure's task, so that row's
    // absence proves the procedure ran before the rows were written.
    EXPECT_TRUE(t.ExportTable(&v, [&] { ++creates; v.Rows.clear(); }, log));
    EXPECT_EQ(log, u"");
    EXPECT_EQ(creates, 1);
    EXPECT_EQ(v.FieldDefs().Count(), 2); // the dataset's own columns
    EXPECT_EQ(Rows(v), (std::vector<std::pair<int32_t, String>>{{1, u"one"}, {2, u"\u0434\u0432\u0430"}}));
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 1);
}

TEST_F(ABSTableImportExport, ExportFailuresAreLoggedAndAMissingCreateTouchesNothing) {
    TABSTable& t = Keyed(u"src", {{u"Name", A::aftString}});
    AddRows(t, {1});
    TVectorDataSet v;
    Fill(v, {{99, u"old"}});
    v.Open();
    // A missing create procedure is a caller's mistake and raises, before the open destination is
    // closed or changed. A procedure that itself throws is reported by a false result and a log
    // line instead.
    EXPECT_EQ(NativeErrorOf([&] { t.ExportTable(&v, nullptr); }), 10530);
    EXPECT_TRUE(v.Active());
    EXPECT_EQ(v.Rows.size(), 1u);

    String log;
    EXPECT_FALSE(t.ExportTable(&v, [] { throw Exception(u"no room"); }, log));
    EXPECT_EQ(log, u"Error exporting table. Cannot create table due to error: no room\r\n");
    EXPECT_EQ(v.Rows.size(), 1u);
}

// --- restructure ---------------------------------------------------------------------------------------------------

class ABSTableRestructure : public ABSMemoryTables {
protected:
    TABSTable& Recipes() {
        TABSTable& t = Table(u"r");
        t.AdvFieldDefs().Add(u"ID", A::aftAutoInc);
        t.AdvFieldDefs().Add(u"Name", A::aftString, 10);
        t.AdvFieldDefs().Add(u"Kcal", A::aftInteger);
        t.AdvFieldDefs().Add(u"Note", A::aftMemo);
        t.IndexDefs().Add(u"idxID", u"ID", TIndexOptions{TIndexOption::ixPrimary, TIndexOption::ixUnique});
        t.CreateTable();
        t.Open();
        for (int i = 1; i <= 40; ++i) {
            t.Append();
            t.FieldByName(u"Name")->SetAsString(u"name " + Utf8ToUtf16(std::to_string(i)));
            t.FieldByName(u"Kcal")->SetAsInteger(i * 7);
            t.FieldByName(u"Note")->SetAsString(u"note " + Utf8ToUtf16(std::to_string(i)));
            t.Post();
        }
        t.Close();
        // The definitions are read back from the created table, so that the tests edit what is
        // stored there and not what was declared.
        t.FieldDefs().Update();
        t.UpdateIndexDefs();
        return t;
    }
    std::vector<String> TableNames() {
        std::vector<String> names;
        db->GetTablesList(names);
        return names;
    }
    std::vector<String> Column(TABSTable& t, const char16_t* field) {
        std::vector<String> out;
        // The table must be closed on entry and is closed again on return, so the result can be
        // taken before and after a restructure without holding the table open during it.
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field)->AsString());
        t.Close();
        return out;
    }
};

TEST_F(ABSTableRestructure, DroppingRenamingAndWideningKeepTheData) {
    TABSTable& t = Recipes();
    const std::vector<String> names = Column(t, u"Name"), notes = Column(t, u"Note");
    // The edits are made on a separate set of definitions and take effect only in
    // RestructureTable. Renaming through the existing definition keeps its tie to the old column,
    // so the notes are expected under Remark.
    TABSAdvFieldDefs& defs = t.RestructureFieldDefs();
    defs.DeleteFieldDef(u"Kcal");
    defs.Find(u"Name")->Size = 40;
    defs.Find(u"Note")->Name = u"Remark";
    String log;
    EXPECT_TRUE(t.RestructureTable(log)) << Utf16ToUtf8(log);
    EXPECT_EQ(log, u"");
    EXPECT_EQ(t.TableName(), u"r");
    // A single name in the list also shows that no intermediate table stays behind.
    EXPECT_EQ(TableNames(), std::vector<String>{u"r"});
    t.FieldDefs().Updated = false;
    t.Open();
    EXPECT_EQ(t.FieldCount(), 3);
    EXPECT_EQ(t.FindField(u"Kcal"), nullptr);
    EXPECT_EQ(t.FieldDefs().Find(u"Name")->Size, 40);
    t.Close();
    EXPECT_EQ(Column(t, u"Name"), names);
    EXPECT_EQ(Column(t, u"Remark"), notes);
    t.Open();
    // The text is exactly 40 characters, the new width; the former width of 10 could not hold it.
    const String wide = u"a name of forty characters, every one!!!";
    t.Edit();
    t.FieldByName(u"Name")->SetAsString(wide);
    t.Post();
    EXPECT_EQ(t.FieldByName(u"Name")->AsString(), wide);
    t.Append();
    t.Post();
    // Forty rows were numbered before the restructure, so 41 shows that the counter went over to
    // the new table.
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 41);
}

TEST_F(ABSTableRestructure, AFailureKeepsTheOldTableUnderItsName) {
    struct Case {
        std::function<void(TABSTable&)> edit;
        bool raises;
        const char16_t* logStart;
        const char* rule;
    } cases[] = {
        {[](TABSTable& t) { t.RestructureFieldDefs()[1]->Size = 0; }, false,
         u"Error restructuring table. Cannot create table due to error: Cannot create table 'r' with field: Name",
         "new definitions that cannot be created"},
        {[](TABSTable& t) { t.OnRestructureProgress = [](TComponent*, int32_t, bool& c) { c = false; }; }, false,
         u"Terminated by User.", "a stop"},
        {[](TABSTable& t) { t.RestructureFieldDefs()[1]->DataType = A::aftInteger; }, true,
         u"Error copying table", "a value that does not fit the new type passes on"},
    };
    // The three failures come at different stages: creating the new table, a stop at the first
    // report, and converting "name 1" to an integer. Unlike CopyTable, a stop here returns false,
    // because a partly filled table must not replace the full one. The conversion error leaves the
    // call as an exception, yet the log is filled as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TABSTable& t = Recipes();
        const std::vector<String> names = Column(t, u"Name");
        c.edit(t);
        String log;
        if (c.raises) {
            EXPECT_NE(ErrorTextOf([&] { t.RestructureTable(log); }), u"(no error)");
        } else {
            EXPECT_FALSE(t.RestructureTable(log));
        }
        EXPECT_EQ(log.substr(0, String(c.logStart).size()), c.logStart) << Utf16ToUtf8(log);
        EXPECT_EQ(t.TableName(), u"r");
        EXPECT_EQ(TableNames(), std::vector<String>{u"r"});
        t.FieldDefs().Updated = false;
        EXPECT_EQ(Column(t, u"Name"), names);
        // Kcal is read too, because a half-done replacement could keep the names and lose other
        // columns or rows.
        EXPECT_EQ(Column(t, u"Kcal").size(), 40u);
        TearDown();
        SetUp();
    }
}

} // namespace table_copy_test
} // namespace brimlow
