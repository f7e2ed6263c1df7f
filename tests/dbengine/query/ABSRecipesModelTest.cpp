// A seeded random sequence of inserts, edits, posts, cancels, deletes, key finds and walks on a book's
// Recipes table in a database file, applied also to an SQLite table of the same rows: every 100 steps
// and after reopening, both hold the same rows (BLOB values byte for byte), and the file passes the
// database check.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "RecipesCursorSupport.h"
#include "RecipesSqlitePeer.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace recipes_model_test {

using namespace brimlow::testing;

// Keeps one table twice, in the database through the cursor rc and in the SQLite peer. Each change
// goes to the cursor first and to the peer only once the cursor has accepted it, so a later
// difference points to the engine's storage or its index order. The parameter is the page size of
// the database file.
class RecipesModel : public ::testing::TestWithParam<int32_t> {
protected:
    TempDir dir;
    String file = dir.File("book.qbk");
    std::unique_ptr<TABSDatabase> db;
    TRecipesCursor rc;
    SqlitePeer peer;
    // The page size also seeds the generator: 512 gives 3585 and 4096 gives 28673, so each size
    // runs its own sequence, the same on every run.
    std::mt19937 rng{GetParam() * 7u + 1u};

    // Pass false while the file has no Recipes table yet; the cursor is then opened separately
    // once the table exists.
    void OpenBook(bool openTable = true) {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"ModelBook");
        db->SetDatabaseFileName(file);
        db->Open();
        if (openTable) rc.Open(db->Handle());
    }
    void CloseBook() {
        // The cursor was opened on db's handle, so it is closed before the database object is
        // destroyed.
        rc.Close();
        db.reset();
    }
    std::string RandomBlob() { return RandomRecipeBlob(rng); }
    // Every row through the cursor, in idxID order, with its values.
    std::map<int64_t, PeerRow> Rows() {
        std::map<int64_t, PeerRow> rows;
        rc.Cursor.InternalFirst();
        // Starting at -1 with a strict comparison lets ID 0 pass, while a repeated or descending
        // ID fails.
        int64_t last = -1;
        while (rc.Move(TABSGetRecordMode::grmNext)) {
            const int64_t id = rc.Int(rfID);
            EXPECT_GT(id, last) << "idxID order";
            last = id;
            PeerRow& r = rows[id];
            r.ParentID = rc.Int(rfParentID);
            r.Mark = rc.Int(rfMark);
            r.Name = rc.Name();
            for (int i = 0; i < 4; ++i) r.Blobs[i] = rc.ReadBlob(kRecipesBlobFields[i]);
        }
        return rows;
    }
    void ExpectSameRows(const char* when) {
        const std::map<int64_t, PeerRow> ours = Rows(), theirs = peer.Rows();
        if (!ExpectSamePeerRows(ours, theirs, when)) return;
        // A backward walk meets the same IDs in reverse.
        std::vector<int64_t> back;
        rc.Cursor.InternalLast();
        while (rc.Move(TABSGetRecordMode::grmPrior)) back.push_back(rc.Int(rfID));
        // Equal sizes are required before the loop, because t is advanced once per ID and would
        // otherwise run past rend().
        ASSERT_EQ(back.size(), theirs.size()) << when;
        auto t = theirs.rbegin();
        for (int64_t id : back) EXPECT_EQ(id, (t++)->first) << when;
    }
};

TEST_P(RecipesModel, RandomChangesMatchSQLiteAndSurviveReopening) {
    {
        // The inner scope destroys this component before OpenBook opens the same file through
        // another one.
        TABSDatabase maker;
        maker.SetDatabaseName(u"Maker");
        maker.SetDatabaseFileName(file);
        maker.SetPageSize(GetParam());
        maker.CreateDatabase();
    }
    OpenBook(false);
    TRecipesCursor::CreateTable(db->Handle());
    rc.Open(db->Handle());
    std::vector<int64_t> ids;
    constexpr int kSteps = 400;
    for (int step = 1; step <= kSteps; ++step) {
        // With fewer than five rows the step is an insert and draws no operation number. A delete
        // therefore leaves at least four IDs, and the rng() % ids.size() below never divides by
        // zero.
        const uint32_t op = ids.size() < 5 ? 0 : rng() % 10;
        if (op <= 2) { // insert
            PeerRow r;
            r.ParentID = rng() % 50;
            r.Name = "recipe " + std::to_string(rng() % 100000);
            rc.Append();
            rc.SetInt(rfParentID, static_cast<int32_t>(r.ParentID));
            rc.SetInt(rfMark, 0);
            rc.SetName(r.Name);
            for (int i = 0; i < 4; ++i) {
                r.Blobs[i] = RandomBlob();
                rc.WriteBlob(kRecipesBlobFields[i], true, r.Blobs[i]);
            }
            ASSERT_EQ(rc.Post(true), 0) << step;
            // The test never sets rfID; the ID is read back from the cursor after the post and
            // becomes the peer's key.
            const int64_t id = rc.Int(rfID);
            peer.Put(id, r);
            ids.push_back(id);
        } else if (op <= 6) { // edit, then post or cancel
            const int64_t id = ids[rng() % ids.size()];
            ASSERT_TRUE(rc.Read(static_cast<int32_t>(id))) << step;
            // Starting from the peer's row carries over ParentID and the BLOBs this edit leaves
            // alone, since Put receives a whole row.
            PeerRow r = peer.Rows()[id];
            ASSERT_EQ(rc.Edit(), 0) << step;
            r.Mark = rng() % 5;
            r.Name = "renamed " + std::to_string(step);
            rc.SetInt(rfMark, static_cast<int32_t>(r.Mark));
            rc.SetName(r.Name);
            const int field = static_cast<int>(rng() % 4);
            if (rng() % 2) {
                r.Blobs[field] = RandomBlob();
                rc.WriteBlob(kRecipesBlobFields[field], false, r.Blobs[field]);
            }
            if (op == 6) {
                // The peer is not told of a cancelled edit, so the next comparison fails if a new
                // name, mark or BLOB stayed in the table.
                rc.Cursor.InternalCancel(false);
                ASSERT_EQ(rc.Cursor.ErrorCode, 0) << step;
            } else {
                ASSERT_EQ(rc.Post(false), 0) << step;
                peer.Put(id, r);
            }
        } else if (op == 7) { // delete
            const size_t at = rng() % ids.size();
            ASSERT_TRUE(rc.Read(static_cast<int32_t>(ids[at]))) << step;
            ASSERT_EQ(rc.Delete(), 0) << step;
            peer.Remove(ids[at]);
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
        } else { // finds: present and absent keys, then a step on
            const int64_t id = ids[rng() % ids.size()];
            ASSERT_TRUE(rc.Read(static_cast<int32_t>(id))) << step;
            EXPECT_EQ(rc.Int(rfID), id);
            EXPECT_FALSE(rc.Read(static_cast<int32_t>(100000 + step)));
            // Also shows that the cursor can be repositioned after the failed find just above.
            rc.Cursor.InternalFirst();
            ASSERT_TRUE(rc.Move(TABSGetRecordMode::grmNext));
            EXPECT_EQ(rc.Int(rfID), peer.Rows().begin()->first) << "First then Next: the lowest ID";
        }
        // Runs at steps 100, 200, 300 and 400, so the final state is compared before the book is
        // closed.
        if (step % 100 == 0) ExpectSameRows(("step " + std::to_string(step)).c_str());
    }
    // The book is closed before the check reads the file by name, and the comparison after
    // reopening then rests on what reached the file.
    CloseBook();
    const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
    EXPECT_TRUE(report.Ok()) << (report.Problems.empty() ? "" : report.Problems.front());
    OpenBook();
    ExpectSameRows("after reopening");
    CloseBook();
}

INSTANTIATE_TEST_SUITE_P(PageSizes, RecipesModel, ::testing::Values(512, 4096));

} // namespace recipes_model_test
} // namespace brimlow
