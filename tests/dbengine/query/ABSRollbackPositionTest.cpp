// A cursor's remembered index position must not outlive a rollback: the rollback brings back an older
// change counter, and new changes then reach the remembered number again with other contents.
#include <gtest/gtest.h>

#include <memory>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace rollback_position_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

TEST(ABSRollbackPosition, ACursorStepsCorrectlyAfterARollbackAndAsManyNewChanges) {
    TempDir dir;
    TABSDatabase db;
    db.SetDatabaseName(u"Rollback");
    db.SetDatabaseFileName(dir.File("rollback.qbk"));
    db.SetPageSize(512);
    db.CreateDatabase();
    db.Open();
    TABSTable writer;
    writer.SetDatabaseName(u"Rollback");
    writer.SetTableName(u"T");
    writer.AdvFieldDefs().Add(u"ID", A::aftInteger);
    writer.IndexDefs().Add(u"idxID", u"ID", TIndexOptions{TIndexOption::ixPrimary, TIndexOption::ixUnique});
    writer.CreateTable();
    writer.Open();
    for (int id = 1; id <= 6; ++id) {
        writer.Insert();
        writer.FieldByName(u"ID")->SetAsInteger(id * 10);
        writer.Post();
    }
    TABSTable reader;
    reader.SetDatabaseName(u"Rollback");
    reader.SetTableName(u"T");
    reader.SetIndexName(u"idxID");
    reader.Open();

    db.StartTransaction();
    writer.SetIndexName(u"idxID");
    ASSERT_TRUE(writer.FindKey({Variant(40)}));
    writer.Delete(); // the change counter moves once
    reader.First();
    reader.Next();
    ASSERT_EQ(reader.FieldByName(u"ID")->AsInteger(), 20); // remembered under the moved counter
    db.Rollback();   // the counter is back where it was, row 40 is back
    writer.Insert(); // one change again: the counter reaches the remembered number
    writer.FieldByName(u"ID")->SetAsInteger(5);
    writer.Post();
    reader.Next();
    EXPECT_EQ(reader.FieldByName(u"ID")->AsInteger(), 30);
    reader.Next();
    EXPECT_EQ(reader.FieldByName(u"ID")->AsInteger(), 40);
}

} // namespace rollback_position_test
} // namespace brimlow
