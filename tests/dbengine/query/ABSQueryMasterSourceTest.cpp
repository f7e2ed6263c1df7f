// A query whose parameters come from a master dataset through DataSource: the parameters take the
// master's fields of the same names, the open query runs again when the master moves or opens, a
// bound parameter keeps its own value, a NULL master value is an integer NULL, and a circular link is
// refused. Rows written by hand from the related tables (RelatedTablesFixture.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RelatedTablesFixture.h"
#include "dbengine/query/ABSTable.h"
#include "platform/dataset/DataSource.h"

namespace brimlow {
namespace query_master_source_test {

using namespace brimlow::testing;

class ABSQueryMasterSource : public ABSRelatedTables {
protected:
    // A query of the tables whose parameters come from source's dataset.
    void Follow(TABSQuery& q, const char16_t* sql, TDataSource& source) {
        q.SetDatabaseName(u"CORR");
        q.SetSQLText(sql);
        q.SetDataSource(&source);
    }
};

std::string Ids(TABSQuery& q) {
    std::string out;
    for (q.First(); !q.Eof(); q.Next()) out += (out.empty() ? "" : ",") + Utf16ToUtf8(q.Fields()[0]->AsString());
    return out;
}

TEST_F(ABSQueryMasterSource, TheDetailFollowsTheMastersRecord) {
    TABSTable master;
    master.SetDatabaseName(u"CORR");
    master.SetTableName(u"groups");
    TDataSource source;
    source.SetDataSet(&master);
    TABSQuery detail;
    Follow(detail, u"SELECT id FROM items WHERE grp = :GRP AND id > :least ORDER BY id", source);
    detail.ParamByName(u"least")->Value = Variant(int32_t(1));
    detail.ParamByName(u"least")->Bound = true; // its own value: not taken from the master
    master.Open();
    detail.Open();
    master.First();
    EXPECT_EQ(Ids(detail), "2"); // group 1: items 1 and 2, of which id > 1
    master.Next();
    EXPECT_EQ(Ids(detail), "3,4"); // group 2
    master.Next();
    EXPECT_EQ(Ids(detail), "5");
    master.Next();
    EXPECT_EQ(Ids(detail), ""); // group 4 has no item
    // The detail's fields of the names the parameters give, and the master's.
    std::vector<TField*> masterFields, detailFields;
    detail.GetDetailLinkFields(masterFields, detailFields);
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(masterFields[0]->FieldName()), "grp");
    EXPECT_TRUE(detailFields.empty());
    detail.Close();
    master.Close();
}

TEST_F(ABSQueryMasterSource, ANullMasterValueAndACircularLink) {
    Exec("UPDATE groups SET grp = NULL WHERE grp = 3");
    Exec("INSERT INTO items VALUES (7, NULL, 1, 'n')");
    TABSQuery master;
    master.SetDatabaseName(u"CORR");
    master.SetSQLText(u"SELECT grp FROM groups WHERE grp IS NULL");
    TDataSource source;
    source.SetDataSet(&master);
    TABSQuery detail;
    Follow(detail, u"SELECT id FROM items WHERE grp = :grp", source);
    master.Open();
    detail.Open();
    // The parameter is an integer NULL, and "x = NULL" holds for a NULL x in this dialect.
    EXPECT_EQ(Ids(detail), "7");
    EXPECT_EQ(detail.ParamByName(u"grp")->DataType, TFieldType::ftInteger);
    // A master may not follow its own detail.
    TDataSource back;
    back.SetDataSet(&detail);
    EXPECT_THROW(master.SetDataSource(&back), EDatabaseError);
    // A statement without a result takes its parameters from the master too.
    TABSQuery change;
    Follow(change, u"DELETE FROM items WHERE grp IS NULL AND :grp IS NULL", source);
    change.ExecSQL();
    EXPECT_EQ(change.RowsAffected(), 1);
}

} // namespace query_master_source_test
} // namespace brimlow
