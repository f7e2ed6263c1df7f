// A seeded random sequence of the application's operations on a book's Recipes table through the
// table component (append, edit with BLOBs rewritten through streams, post, cancel, delete, FindKey,
// First and Next), applied also to an SQLite table of the same rows: every 100 steps and after
// reopening both hold the same rows (BLOBs byte for byte), and the file passes the database check.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

#include "RecipesSqlitePeer.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "testing/BookSchema.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace table_recipes_model_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

// A name's position here is also its index in PeerRow::Blobs. Rows, the append and the edit all
// pair a column with its bytes that way, so reordering or adding a name must keep both in step
// with the loops' bound of 4.
const char16_t* const kBlobNames[] = {u"Descr", u"Struct", u"Cook", u"Comment"};

class TableRecipesModel : public ::testing::TestWithParam<int32_t> {
protected:
    TempDir dir;
    String file = dir.File("book.qbk");
    std::unique_ptr<TABSDatabase> db;
    // Declared after db, so it is also destroyed before db when a failed ASSERT leaves the test
    // without reaching CloseBook.
    std::unique_ptr<TABSTable> t;
    SqlitePeer peer;
    // Seeded from the page size alone, so a failing run repeats exactly: 512 gives the seed 6661
    // and 4096 gives 53253.
    std::mt19937 rng{GetParam() * 13u + 5u};

    // Leaves t closed, because the first use must still create the table; callers call t->Open()
    // themselves.
    void OpenBook() {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"TableModel");
        db->SetDatabaseFileName(file);
        db->Open();
        t = std::make_unique<TABSTable>();
        t->SetDatabaseName(u"TableModel");
        t->SetTableName(u"Recipes");
    }
    void CloseBook() {
        t.reset();
        db.reset();
    }
    std::string RandomBlob() { return RandomRecipeBlob(rng); }
    // The row must already be in Append or Edit. The stream is freed on return, so the value is
    // finished before the caller posts or cancels.
    void WriteBlob(const char16_t* field, const std::string& bytes) {
        TMemoryStream source;
        if (!bytes.empty()) source.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Writing left the position at the end, and CopyFrom reads from the current position.
        source.SetPosition(0);
        std::unique_ptr<TStream> s = t->CreateBlobStream(t->FieldByName(field), TBlobStreamMode::bmWrite);
        s->SetPosition(0);
        // Cuts the old value to zero length at position 0. Without this a shorter new value would
        // keep the tail of the old one, and an empty one would change nothing.
        s->SetSize(s->Position());
        if (!bytes.empty()) s->CopyFrom(source, static_cast<int64_t>(bytes.size()));
    }
    // Walks the table's own cursor and leaves it at Eof, so no caller may count on the current row
    // afterwards. Keying by ID makes the comparison independent of the order of the walk.
    std::map<int64_t, PeerRow> Rows() {
        std::map<int64_t, PeerRow> rows;
        for (t->First(); !t->Eof(); t->Next()) {
            PeerRow& r = rows[t->FieldByName(u"ID")->AsInteger()];
            r.ParentID = t->FieldByName(u"ParentID")->AsInteger();
            r.Mark = t->FieldByName(u"Mark")->AsInteger();
            r.Name = Utf16ToUtf8(t->FieldByName(u"Name")->AsString());
            for (int i = 0; i < 4; ++i) r.Blobs[i] = static_cast<TBlobField*>(t->FieldByName(kBlobNames[i]))->AsBytes();
        }
        return rows;
    }
    void ExpectSameRows(const std::string& when) {
        const std::map<int64_t, PeerRow> ours = Rows(), theirs = peer.Rows();
        if (!ExpectSamePeerRows(ours, theirs, when)) return;
    }
};

TEST_P(TableRecipesModel, RandomChangesMatchSQLiteAndSurviveReopening) {
    {
        TABSDatabase maker;
        maker.SetDatabaseName(u"Maker");
        maker.SetDatabaseFileName(file);
        maker.SetPageSize(GetParam());
        maker.CreateDatabase();
    }
    OpenBook();
    TABSAdvFieldDefs& f = t->AdvFieldDefs();
    f.Add(u"ID", A::aftAutoInc, 0, true);
    f.Add(u"ParentID", A::aftInteger);
    f.Add(u"ItemType", A::aftSmallint);
    f.Add(u"Mark", A::aftSmallint);
    f.Add(u"Name", A::aftString, 255);
    for (const char16_t* b : kBlobNames) f.Add(b, A::aftBlob);
    f.Add(u"Level", A::aftByte);
    f.Add(u"SortCode", A::aftInteger);
    t->IndexDefs().Add(u"idxID", u"ID", TIndexOptions{TIndexOption::ixPrimary, TIndexOption::ixUnique});
    t->CreateTable();
    t->Open();
    // With this index FindKey's single value is an ID, and First lands on the smallest ID, which
    // the walk below compares with the peer's first key.
    t->SetIndexName(u"idxID");
    std::vector<int64_t> ids;
    constexpr int kSteps = 300;
    // A fatal failure inside a called helper returns only from that helper, so the loop has to
    // test for it.
    for (int step = 1; step <= kSteps && !HasFatalFailure(); ++step) {
        // Below five rows every step appends, so ids is never empty where rng() % ids.size() picks
        // a row. Otherwise 0 to 2 append, 3 to 5 edit and post, 6 edits and cancels, 7 deletes,
        // and 8 and 9 search.
        const uint32_t op = ids.size() < 5 ? 0 : rng() % 10;
        if (op <= 2) { // append
            PeerRow r;
            r.ParentID = rng() % 50;
            r.Name = "рецепт " + std::to_string(rng() % 100000);
            t->Append();
            t->FieldByName(u"ParentID")->SetAsInteger(static_cast<int32_t>(r.ParentID));
            t->FieldByName(u"Mark")->SetAsInteger(0);
            t->FieldByName(u"Name")->SetAsString(Utf8ToUtf16(r.Name));
            for (int i = 0; i < 4; ++i) {
                r.Blobs[i] = RandomBlob();
                WriteBlob(kBlobNames[i], r.Blobs[i]);
            }
            t->Post();
            // The engine assigns the ID, so it is read back from the posted row and becomes the
            // key on the peer's side.
            const int64_t id = t->FieldByName(u"ID")->AsInteger();
            peer.Put(id, r);
            ids.push_back(id);
        } else if (op <= 6) { // edit after reading the BLOBs, then post or cancel
            const int64_t id = ids[rng() % ids.size()];
            ASSERT_TRUE(t->FindKey({Variant(static_cast<int32_t>(id))})) << step;
            // A copy: the changes below reach the peer only through Put, so after a cancel the
            // peer still holds the old row.
            PeerRow r = peer.Rows()[id];
            const int field = static_cast<int>(rng() % 4);
            ASSERT_EQ(static_cast<TBlobField*>(t->FieldByName(kBlobNames[field]))->AsBytes(), r.Blobs[field]);
            t->Edit();
            r.Mark = rng() % 5;
            r.Name = "переименован " + std::to_string(step);
            t->FieldByName(u"Mark")->SetAsInteger(static_cast<int32_t>(r.Mark));
            t->FieldByName(u"Name")->SetAsString(Utf8ToUtf16(r.Name));
            // About half of the edits leave the BLOB alone, and a post must then keep its earlier
            // bytes.
            if (rng() % 2) {
                r.Blobs[field] = RandomBlob();
                WriteBlob(kBlobNames[field], r.Blobs[field]);
            }
            if (op == 6) {
                t->Cancel();
            } else {
                t->Post();
                peer.Put(id, r);
            }
        } else if (op == 7) { // delete
            const size_t at = rng() % ids.size();
            ASSERT_TRUE(t->FindKey({Variant(static_cast<int32_t>(ids[at]))})) << step;
            t->Delete();
            peer.Remove(ids[at]);
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
        } else { // finds, present and absent, and a walk from the first row
            const int64_t id = ids[rng() % ids.size()];
            ASSERT_TRUE(t->FindKey({Variant(static_cast<int32_t>(id))})) << step;
            EXPECT_FALSE(t->FindKey({Variant(100000 + step)}));
            // The failed search must leave the cursor on the row found before it.
            EXPECT_EQ(t->FieldByName(u"ID")->AsInteger(), id);
            t->First();
            EXPECT_EQ(t->FieldByName(u"ID")->AsInteger(), peer.Rows().begin()->first);
            t->Next();
        }
        if (step % 100 == 0) ExpectSameRows("step " + std::to_string(step));
    }
    CloseBook();
    const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
    EXPECT_TRUE(report.Ok()) << (report.Problems.empty() ? "" : report.Problems.front());
    OpenBook();
    t->Open();
    // The new table object has no index selected, which does not matter because Rows sorts by ID.
    // The peer has stayed open throughout and still holds the expected rows.
    ExpectSameRows("after reopening");
    CloseBook();
}

INSTANTIATE_TEST_SUITE_P(PageSizes, TableRecipesModel, ::testing::Values(512, 4096));

} // namespace table_recipes_model_test
} // namespace brimlow
