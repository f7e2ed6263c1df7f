// Physical scans of a file table that decode only the fields their condition reads before the whole
// record: every query runs with that off and on and must give the rows a model of the table gives,
// with every column equal both ways (the memo column, which conditions cannot read, included).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSTableData.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace condition_fields_scan_test {

using A = TABSAdvancedFieldType;

struct ModelRow {
    int32_t id = 0;
    std::optional<int32_t> n;
    std::optional<std::u16string> s;
    std::optional<std::string> memo;
    std::optional<int32_t> k;
};

using Rows = std::vector<std::vector<String>>;

Rows ReadAll(TDataSet& d) {
    Rows out;
    for (d.First(); !d.Eof(); d.Next()) {
        auto& row = out.emplace_back();
        for (int32_t i = 0; i < d.FieldCount(); ++i)
            row.push_back(d.Fields()[i]->IsNull() ? String(u"NULL") : d.Fields()[i]->AsString());
    }
    return out;
}

std::vector<String> IdsOf(const std::vector<ModelRow>& model, const std::function<bool(const ModelRow&)>& pass) {
    std::vector<String> ids;
    for (const ModelRow& r : model)
        if (pass(r)) ids.push_back(Utf8ToUtf16(std::to_string(r.id)));
    return ids;
}

class ABSConditionFieldsScan : public ::testing::Test {
protected:
    void SetUp() override {
        db.SetDatabaseName(u"SCANFIELDS");
        db.SetDatabaseFileName(dir.File("scan.qbk"));
        db.CreateDatabase();
        db.Open();
        for (const char16_t* name : {u"R", u"E"}) {
            TABSTable t;
            t.SetDatabaseName(u"SCANFIELDS");
            t.SetTableName(name);
            t.AdvFieldDefs().Add(u"ID", A::aftInteger);
            t.AdvFieldDefs().Add(u"N", A::aftInteger);
            t.AdvFieldDefs().Add(u"S", A::aftString, 12);
            t.AdvFieldDefs().Add(u"M", A::aftMemo);
            t.AdvFieldDefs().Add(u"K", A::aftSmallint);
            t.CreateTable();
        }
        TABSTable t;
        t.SetDatabaseName(u"SCANFIELDS");
        t.SetTableName(u"R");
        t.Open();
        std::mt19937 rng(43);
        const char16_t* texts[] = {u"abc", u"ABC", u"Abd", u"b", u"B", u"abcdefghijkl", u"ёлка"};
        for (int32_t id = 1; id <= 600; ++id) {
            ModelRow r;
            r.id = id;
            if (rng() % 6) r.n = static_cast<int32_t>(rng() % 7) - 3;
            if (rng() % 5) r.s = texts[rng() % 7];
            // Long enough now and then to leave the record for BLOB pages.
            if (rng() % 3) r.memo = std::string(1 + rng() % 300, static_cast<char>('a' + rng() % 3));
            if (rng() % 4) r.k = static_cast<int32_t>(rng() % 5);
            t.Append();
            t.FieldByName(u"ID")->SetAsInteger(id);
            if (r.n) t.FieldByName(u"N")->SetAsInteger(*r.n);
            if (r.s) t.FieldByName(u"S")->SetAsString(*r.s);
            if (r.memo) t.FieldByName(u"M")->SetAsString(Utf8ToUtf16(*r.memo));
            if (r.k) t.FieldByName(u"K")->SetAsInteger(*r.k);
            t.Post();
            model.push_back(r);
        }
        probe.SetDatabaseName(u"SCANFIELDS");
        probe.SetTableName(u"R");
        probe.Open();
    }
    void TearDown() override { TABSTableData::ScanDecodesConditionFieldsOnly() = true; }

    // Records of R the scans decoded in part so far (the table data all cursors on R share).
    int64_t ReadInPart() {
        auto* cursor = dynamic_cast<TABSLocalCursor*>(probe.Handle());
        return cursor ? cursor->TableData()->ScanRecordsReadInPart : -1;
    }

    Rows Query(const std::u16string& sql, bool live) {
        TABSQuery q;
        q.SetDatabaseName(u"SCANFIELDS");
        q.SetSQLText(sql);
        q.SetRequestLive(live);
        q.Open();
        return ReadAll(q);
    }

    testing::TempDir dir;
    TABSDatabase db;
    TABSTable probe;
    std::vector<ModelRow> model;
};

TEST_F(ABSConditionFieldsScan, QueriesGiveTheModelsRowsWithAndWithoutIt) {
    using M = const ModelRow&;
    struct Case {
        const char16_t* where;
        std::function<bool(M)> pass;
    };
    const Case cases[] = {
        {u"N = 2", [](M r) { return r.n == 2; }},
        {u"N is null", [](M r) { return !r.n; }},
        {u"N >= 1 and N < 3", [](M r) { return r.n && *r.n >= 1 && *r.n < 3; }},
        {u"S = 'abc'", [](M r) { return r.s == u"abc"; }},
        {u"S like 'ab%'", [](M r) { return r.s && r.s->rfind(u"ab", 0) == 0; }},
        {u"upper(S) = 'ABC'", [](M r) { return r.s == u"abc" || r.s == u"ABC"; }},
        {u"S in ('ABC', 'b')", [](M r) { return r.s == u"abc" || r.s == u"ABC" || r.s == u"b" || r.s == u"B"; }},
        {u"S like 'Ab%'", [](M r) { return r.s == u"Abd"; }},
        {u"K = 0 or N = -3", [](M r) { return r.k == 0 || r.n == -3; }},
        {u"N + K > 4 and not (S = 'b')",
         [](M r) { return r.n && r.k && *r.n + *r.k > 4 && !(r.s && *r.s == u"b"); }},
        // Conditions a scan decides on the stored record: NULLs, the constant's side, ranges at
        // the ends of 64 bits, constants of other types, and groups of terms.
        {u"N <> 2", [](M r) { return r.n && *r.n != 2; }},
        {u"1 < N", [](M r) { return r.n && *r.n > 1; }},
        {u"N >= -2 and N <= 1 and K <> 4", [](M r) { return r.n && *r.n >= -2 && *r.n <= 1 && r.k && *r.k != 4; }},
        {u"N < 3000000000 and K > -3000000000", [](M r) { return r.n && r.k; }},
        {u"N > 9223372036854775807 or N < -9223372036854775807", [](M) { return false; }},
        {u"N = 2.0", [](M r) { return r.n == 2; }},
        {u"N > 1.5", [](M r) { return r.n && *r.n >= 2; }},
        {u"K is null or N >= 2", [](M r) { return !r.k || (r.n && *r.n >= 2); }},
        {u"S is not null and S <> 'b' and K is not null", [](M r) { return r.s && *r.s != u"b" && r.k; }},
        {u"S = 'abc' or S = 'b' or N = 3", [](M r) { return r.s == u"abc" || r.s == u"b" || r.n == 3; }},
        {u"S = 'ёлка' or K = 1", [](M r) { return r.s == u"ёлка" || r.k == 1; }},
        // LIKE prefixes decided on the stored bytes: longer than the column, its whole width, a text
        // the bytes cannot decide, negated, and beside other terms.
        {u"S like 'abcdefghijklm%'", [](M) { return false; }},
        {u"S like 'abcdefghijkl%'", [](M r) { return r.s == u"abcdefghijkl"; }},
        {u"S like 'abcd%' and N >= 0", [](M r) { return r.s == u"abcdefghijkl" && r.n && *r.n >= 0; }},
        {u"S like 'ёл%'", [](M r) { return r.s == u"ёлка"; }},
        {u"S is not null and S not like 'ab%'", [](M r) { return r.s && r.s->rfind(u"ab", 0) != 0; }},
        {u"S like 'b%' or K = 2", [](M r) { return r.s == u"b" || r.k == 2; }},
        {u"ID in (select N from R where S = 'B')",
         [&](M r) {
             for (const ModelRow& o : model)
                 if (o.s == u"B" && o.n == r.id) return true;
             return false;
         },
        },
    };
    for (const Case& c : cases) {
        const std::u16string sql = std::u16string(u"select * from R where ") + c.where;
        SCOPED_TRACE(Utf16ToUtf8(sql));
        for (bool live : {true, false}) {
            TABSTableData::ScanDecodesConditionFieldsOnly() = false;
            const int64_t before = ReadInPart();
            const Rows whole = Query(sql, live);
            EXPECT_EQ(ReadInPart(), before) << "switched off";
            TABSTableData::ScanDecodesConditionFieldsOnly() = true;
            const Rows inPart = Query(sql, live);
            EXPECT_GE(ReadInPart() - before, 600) << "the scan decoded in part";
            EXPECT_EQ(inPart, whole);
            std::vector<String> ids;
            for (const auto& row : inPart) ids.push_back(row[0]);
            EXPECT_EQ(ids, IdsOf(model, c.pass));
        }
        // A count reads every record of the table into the cursor's bitmap.
        const std::u16string count = std::u16string(u"select count(*) from R where ") + c.where;
        const String expected = Utf8ToUtf16(std::to_string(IdsOf(model, c.pass).size()));
        for (bool inPart : {false, true}) {
            TABSTableData::ScanDecodesConditionFieldsOnly() = inPart;
            EXPECT_EQ(Query(count, true), Rows{{expected}}) << "decoded in part: " << inPart;
        }
    }
    // The BLOB column of a passing row is the stored text.
    const Rows memo = Query(u"select ID, M from R where N = 1", true);
    ASSERT_FALSE(memo.empty());
    for (const auto& row : memo) {
        const ModelRow& r = model[static_cast<size_t>(std::stoi(Utf16ToUtf8(row[0]))) - 1];
        EXPECT_EQ(row[1], r.memo ? Utf8ToUtf16(*r.memo) : String(u"NULL"));
    }
    EXPECT_TRUE(Query(u"select * from E where N = 1", true).empty());
    EXPECT_TRUE(Query(u"select * from E where N = 1", false).empty());
}

// A table component's filter scans in part too; a record handler sees the whole record, so with one
// the scan decodes every field.
TEST_F(ABSConditionFieldsScan, FiltersAndRecordHandlers) {
    TABSTable t;
    t.SetDatabaseName(u"SCANFIELDS");
    t.SetTableName(u"R");
    t.Open();
    t.SetFilter(u"K = 3");
    t.SetFiltered(true);
    int64_t before = ReadInPart();
    const Rows filtered = ReadAll(t);
    EXPECT_GT(ReadInPart(), before);
    std::vector<String> ids;
    for (const auto& row : filtered) ids.push_back(row[0]);
    EXPECT_EQ(ids, IdsOf(model, [](const ModelRow& r) { return r.k == 3; }));

    int handled = 0;
    t.SetOnFilterRecord([&](TDataSet* d, bool& accept) {
        ++handled;
        // The handler reads a field the filter does not name.
        accept = !d->FieldByName(u"S")->IsNull() && d->FieldByName(u"S")->AsString() == u"B";
    });
    t.SetFiltered(false);
    t.SetFiltered(true);
    before = ReadInPart();
    ids.clear();
    for (const auto& row : ReadAll(t)) ids.push_back(row[0]);
    EXPECT_EQ(ReadInPart(), before);
    EXPECT_GT(handled, 0);
    EXPECT_EQ(ids, IdsOf(model, [](const ModelRow& r) { return r.k == 3 && r.s == u"B"; }));
}

} // namespace condition_fields_scan_test
} // namespace brimlow
