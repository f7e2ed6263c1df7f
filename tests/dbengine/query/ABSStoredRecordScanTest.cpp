// A filtered walk in physical order while a second multi-user session deletes rows: the rows the
// other session deleted are not shown, and every passing row left after the walk's place still is,
// whether the deleted row is the one the walk stands on, one ahead of it, or every row of the page
// it stands on. Rows ahead that the other session changes are shown as changed (values, and rows
// coming into or leaving the view), and a new filter on another column of the open table walks by
// that column from its first step.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "dbengine/query/ABSTable.h"
#include "SharedFileConnections.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace stored_record_scan_test {

using namespace brimlow::testing;

constexpr int32_t kRows = 300;

// A book at name in dir with T(ID, K, V): ID 1..300, K = ID mod 3, V a short text; no index, pages
// of 512 bytes (a few dozen rows each), open in two multi-user sessions. The first session walks T
// under "K = 1"; the second deletes.
struct SharedBook {
    SharedBook(const TempDir& dir, const char* name) : file(dir.File(name)), connections(file, 512) {
        Other(u"create table T (ID integer, K integer, V varchar(12))");
        std::u16string values;
        for (int32_t id = 1; id <= kRows; ++id)
            values += (id > 1 ? u", (" : u"(") + Utf8ToUtf16(std::to_string(id) + ", " + std::to_string(id % 3)) +
                      u", 'v')";
        Other(u"insert into T values " + values);
    }

    // Runs a statement in the second session.
    static void Other(StringView sql) { SharedFileConnections::Other(sql); }
    // Opens T in the first session, filtered by "K = 1".
    static void OpenWalk(TABSTable& t) {
        t.SetDatabaseName(u"First");
        t.SetTableName(u"T");
        t.SetFilter(u"K = 1");
        t.SetFiltered(true);
        t.Open();
    }

    String file;
    SharedFileConnections connections;
};

TEST(ABSStoredRecordScan, AWalkSeesAnotherSessionsDeletesAndKeepsTheRestOfItsRows) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* file;
        int32_t standOn;             // the ID the walk stands on when the other session deletes
        int32_t deleteFrom, deleteTo; // the IDs it deletes
    };
    const Case cases[] = {
        {"the row the walk stands on", "row.qbk", 100, 100, 100},
        {"a passing row ahead", "ahead.qbk", 100, 130, 130},
        {"every row of the walk's page and of the pages around it", "page.qbk", 100, 60, 160},
        {"the rest of the table", "rest.qbk", 100, 101, kRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedBook book(dir, c.file);
        TABSTable t;
        book.OpenWalk(t);
        std::vector<int32_t> seen;
        for (t.First(); !t.Eof(); t.Next()) {
            const int32_t id = t.FieldByName(u"ID")->AsInteger();
            seen.push_back(id);
            if (id == c.standOn)
                book.Other(u"delete from T where ID >= " + Utf8ToUtf16(std::to_string(c.deleteFrom)) + u" and ID <= " +
                      Utf8ToUtf16(std::to_string(c.deleteTo)));
        }
        std::vector<int32_t> expected;
        for (int32_t id = 1; id <= kRows; ++id)
            if (id % 3 == 1 && (id <= c.standOn || id < c.deleteFrom || id > c.deleteTo)) expected.push_back(id);
        EXPECT_EQ(seen, expected);
        t.Close();
    }
}

// The walk stands on a row while the other session rewrites the text of the rows ahead of it, moves
// one row into the view and one out of it; the rest of the walk shows the rows as they are now.
TEST(ABSStoredRecordScan, AWalkShowsAnotherSessionsChangesToTheRowsAhead) {
    TempDir dir;
    SharedBook book(dir, "changes.qbk");
    TABSTable t;
    book.OpenWalk(t);
    constexpr int32_t kStandOn = 100, kEnters = 131, kLeaves = 133; // 131 mod 3 = 2, 133 mod 3 = 1
    std::vector<std::pair<int32_t, std::string>> seen;
    for (t.First(); !t.Eof(); t.Next()) {
        const int32_t id = t.FieldByName(u"ID")->AsInteger();
        seen.emplace_back(id, Utf16ToUtf8(t.FieldByName(u"V")->AsString()));
        if (id != kStandOn) continue;
        book.Other(u"update T set V = 'changed' where ID > 100 and ID <= 160");
        book.Other(u"update T set K = 1 where ID = 131");
        book.Other(u"update T set K = 0 where ID = 133");
    }
    t.Close();
    std::vector<std::pair<int32_t, std::string>> expected;
    for (int32_t id = 1; id <= kRows; ++id) {
        const bool passes = id == kEnters || (id % 3 == 1 && id != kLeaves);
        if (passes) expected.emplace_back(id, id > kStandOn && id <= 160 ? "changed" : "v");
    }
    EXPECT_EQ(seen, expected);
}

// One open table walked under one filter part of the way, then under filters on other columns (K
// decides the first, ID and V the others), tested on the stored bytes or on decoded records: each
// walk reads the columns its own filter names.
TEST(ABSStoredRecordScan, ANewFilterOnAnotherColumnWalksByThatColumn) {
    TempDir dir;
    SharedBook book(dir, "filters.qbk");
    TABSTable t;
    book.OpenWalk(t);
    t.First();
    for (int i = 0; i < 20 && !t.Eof(); ++i) t.Next();
    ASSERT_EQ(t.FieldByName(u"ID")->AsInteger(), 61); // the 21st row with K = 1
    struct Case {
        const char16_t* filter;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {u"ID > 295", {296, 297, 298, 299, 300}},
        // Column against arithmetic: no test on the stored bytes, each record is decoded and tested.
        {u"ID - 295 > 0", {296, 297, 298, 299, 300}},
        {u"K * 10 + ID < 32 and K = 2", {2, 5, 8, 11}},
        {u"ID + 0 <= 3 and V = 'v'", {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.filter));
        t.SetFilter(c.filter);
        std::vector<int32_t> ids;
        for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName(u"ID")->AsInteger());
        EXPECT_EQ(ids, c.expected);
    }
    t.Close();
}

} // namespace stored_record_scan_test
} // namespace brimlow
