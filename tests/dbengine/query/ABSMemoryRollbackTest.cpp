// A transaction of the in-memory database that ends in a rollback: afterwards the table must agree with
// itself whichever way it is read (its records in stored order, each index, an ordered query, a count),
// and a second change of the same row must work on what the reads show.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QueryRows.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "testing/EngineErrors.h"

namespace brimlow {
namespace memory_rollback_test {

using namespace brimlow::testing;

class ABSMemoryRollback : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"MEMORY");
        db->Open();
        Exec(u"create table MR (ID integer, K integer, M memo, primary key PK (ID))");
        Exec(u"create index IK on MR (K)");
        Exec(u"insert into MR (ID, K, M) values (1, 10, 'one'), (2, 20, 'two'), (3, 20, null), (4, 40, 'four')");
    }
    void TearDown() override {
        if (db->InTransaction()) db->Rollback();
        Exec(u"drop table MR");
        db.reset();
    }
    static int32_t Exec(StringView sql) { return ExecIn(u"MEMORY", sql); }
    static std::string Rows(StringView sql) { return RowLinesIn(u"MEMORY", sql); }
    static std::string Line(TABSTable& t) {
        std::string out;
        for (const char16_t* name : {u"ID", u"K", u"M"}) {
            const TField* f = t.FieldByName(name);
            out += (out.empty() ? "" : "|") + (f->IsNull() ? std::string("-") : Utf16ToUtf8(f->AsString()));
        }
        return out;
    }
    // The rows in the order the named index gives (none: stored order), sorted by ID afterwards, so
    // that every way of reading gives one comparable text.
    std::string ScanSorted(const char16_t* indexName) {
        TABSTable t;
        t.SetDatabaseName(u"MEMORY");
        t.SetTableName(u"MR");
        if (indexName) t.SetIndexName(indexName);
        t.Open();
        std::vector<std::pair<int32_t, std::string>> rows;
        for (t.First(); !t.Eof(); t.Next()) rows.emplace_back(t.FieldByName(u"ID")->AsInteger(), Line(t));
        t.Close();
        std::sort(rows.begin(), rows.end());
        std::string out;
        for (const auto& r : rows) out += (out.empty() ? "" : "\n") + r.second;
        return out;
    }
    // Every row of the stored-order scan looked up by key through the index on field: the row found.
    std::string LookUpEach(const char16_t* indexName, const char16_t* field) {
        TABSTable scan, keyed;
        for (TABSTable* t : {&scan, &keyed}) {
            t->SetDatabaseName(u"MEMORY");
            t->SetTableName(u"MR");
        }
        keyed.SetIndexName(indexName);
        scan.Open();
        keyed.Open();
        std::string out;
        for (scan.First(); !scan.Eof(); scan.Next()) {
            const std::string wanted = Line(scan);
            std::string got = "(not found)";
            // A plain index holds several rows under one key: the wanted one is among them.
            if (keyed.FindKey({scan.FieldByName(field)->AsVariant()}))
                for (; !keyed.Eof() && keyed.FieldByName(field)->AsInteger() == scan.FieldByName(field)->AsInteger();
                     keyed.Next())
                    if (Line(keyed) == wanted) got = wanted;
            out += (out.empty() ? "" : "\n") + got;
        }
        return out;
    }

    // The rows (by ID, "ID|K|M" lines) read in stored order, along each index, looked up through each
    // index, ordered by the plain key and counted.
    void ExpectEveryReadGives(const std::string& expected, const char* when) {
        SCOPED_TRACE(when);
        std::vector<int> ks;
        size_t count = 0;
        for (size_t at = 0; at < expected.size(); ++count) {
            const size_t bar = expected.find('|', at);
            ks.push_back(std::stoi(expected.substr(bar + 1, expected.find('|', bar + 1) - bar - 1)));
            const size_t end = expected.find('\n', at);
            at = end == std::string::npos ? expected.size() : end + 1;
        }
        std::sort(ks.begin(), ks.end());
        std::string byK;
        for (int k : ks) byK += (byK.empty() ? "" : "\n") + std::to_string(k);
        EXPECT_EQ(ScanSorted(nullptr), expected) << "stored order";
        EXPECT_EQ(ScanSorted(u"PK"), expected) << "unique index";
        EXPECT_EQ(ScanSorted(u"IK"), expected) << "plain index";
        EXPECT_EQ(LookUpEach(u"PK", u"ID"), Rows(u"select ID, K, M from MR")) << "unique index lookups";
        EXPECT_EQ(LookUpEach(u"IK", u"K"), Rows(u"select ID, K, M from MR")) << "plain index lookups";
        EXPECT_EQ(Rows(u"select K from MR order by K"), byK) << "ordered by the plain key";
        EXPECT_EQ(Rows(u"select count(*) from MR"), std::to_string(count));
    }

    std::unique_ptr<TABSDatabase> db;
};

// Each change, made in a transaction and rolled back, then read every way. A rollback in the in-memory
// database undoes nothing: its records change in place and its index pages are not given back, so every
// way of reading must show the change. A second change of the same row then brings the table back to
// where it started, and emptying the table afterwards leaves no entry of the change in any index.
TEST_F(ABSMemoryRollback, EveryWayOfReadingAgreesAfterARollback) {
    struct Case {
        const char* what;
        const char16_t* change;
        const char* rows; // by ID, after the rollback
        const char16_t* again;
    };
    const Case cases[] = {
        {"delete a row with a BLOB", u"delete from MR where ID = 2", "1|10|one\n3|20|-\n4|40|four",
         u"insert into MR values (2, 20, 'two')"},
        {"insert a row with a BLOB", u"insert into MR (ID, K, M) values (5, 20, 'five')",
         "1|10|one\n2|20|two\n3|20|-\n4|40|four\n5|20|five", u"delete from MR where ID = 5"},
        {"update the unique key", u"update MR set ID = 7 where ID = 2", "1|10|one\n3|20|-\n4|40|four\n7|20|two",
         u"update MR set ID = 2 where ID = 7"},
        {"update the plain key", u"update MR set K = 5 where ID = 3", "1|10|one\n2|20|two\n3|5|-\n4|40|four",
         u"update MR set K = 20 where ID = 3"},
        {"update a BLOB", u"update MR set M = 'TWO' where ID = 2", "1|10|one\n2|20|TWO\n3|20|-\n4|40|four",
         u"update MR set M = 'two' where ID = 2"},
        {"delete, then insert the same key", u"delete from MR where ID = 4; insert into MR values (4, 1, 'new')",
         "1|10|one\n2|20|two\n3|20|-\n4|1|new", u"update MR set K = 40, M = 'four' where ID = 4"},
    };
    const char* const start = "1|10|one\n2|20|two\n3|20|-\n4|40|four";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Exec(u"start transaction");
        Exec(c.change);
        Exec(u"rollback");
        EXPECT_FALSE(db->InTransaction());
        ExpectEveryReadGives(c.rows, "after the rollback");
        EXPECT_EQ(Exec(c.again), 1);
        ExpectEveryReadGives(start, "after the change of the same row");

        Exec(u"start transaction");
        Exec(c.change);
        Exec(u"rollback");
        {
            TABSTable t;
            t.SetDatabaseName(u"MEMORY");
            t.SetTableName(u"MR");
            t.EmptyTable();
        }
        Exec(u"insert into MR values (9, 90, 'nine')");
        ExpectEveryReadGives("9|90|nine", "after emptying the table");
    }
}

// The same through the components: a live query deletes its current row in a transaction of the
// database component, which rolls it back. The row stays deleted for a new query, for the live one
// opened again and for each index; the live query then adds it again with its BLOB.
TEST_F(ABSMemoryRollback, ALiveQuerysDeleteRolledBackByTheComponent) {
    TABSQuery live;
    live.SetDatabaseName(u"MEMORY");
    live.SetRequestLive(true);
    live.SetSQLText(u"select ID, K, M from MR");
    live.Open();
    ASSERT_TRUE(live.Locate(u"ID", Variant(2), {}));
    TABSDatabase* own = live.Database();
    ASSERT_NE(own, nullptr);
    own->StartTransaction();
    live.Delete();
    own->Rollback();
    EXPECT_FALSE(own->InTransaction());
    ExpectEveryReadGives("1|10|one\n3|20|-\n4|40|four", "after the rollback");
    live.Close();
    live.Open();
    EXPECT_FALSE(live.Locate(u"ID", Variant(2), {}));
    live.Append();
    live.FieldByName(u"ID")->SetAsInteger(2);
    live.FieldByName(u"K")->SetAsInteger(20);
    live.FieldByName(u"M")->SetAsString(u"two");
    live.Post();
    live.Close();
    ExpectEveryReadGives("1|10|one\n2|20|two\n3|20|-\n4|40|four", "after adding the row again");

    // A rollback whose index changes nothing applied afterwards, followed by the table's drop.
    own->StartTransaction();
    live.Open();
    ASSERT_TRUE(live.Locate(u"ID", Variant(3), {}));
    live.Delete();
    live.Close();
    own->Rollback();
    ExpectEveryReadGives("1|10|one\n2|20|two\n4|40|four", "after a second rollback");
}

} // namespace memory_rollback_test
} // namespace brimlow
