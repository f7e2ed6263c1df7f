// The space of a database file after SQL writes: the pages a DELETE frees are taken again by the
// next INSERT, the file ends at its last used page once its writer closes it, and a BLOB value that an
// update clears leaves the file with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/Variant.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace file_space_test {

using namespace brimlow::testing;

// The file's length and its header's TotalPageCount and LastUsedPageNo (offsets 30 and 34).
struct FileShape {
    int64_t Bytes = 0;
    int32_t TotalPageCount = 0;
    int32_t LastUsedPageNo = 0;
};

FileShape ShapeOf(const String& file) {
    std::ifstream in(FileSystemName(file), std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto at = [&](size_t o) {
        return static_cast<int32_t>(uint32_t(uint8_t(b.at(o))) | uint32_t(uint8_t(b.at(o + 1))) << 8 |
                                    uint32_t(uint8_t(b.at(o + 2))) << 16 | uint32_t(uint8_t(b.at(o + 3))) << 24);
    };
    return {static_cast<int64_t>(b.size()), at(30), at(34)};
}

// Opens the database SPACE on the file; create makes the file first, with 4096-byte pages.
void OpenSpace(TABSDatabase& db, const String& file, bool create, bool multiUser = false) {
    db.SetDatabaseName(u"SPACE");
    db.SetDatabaseFileName(file);
    db.SetMultiUser(multiUser);
    if (create) {
        db.SetPageSize(4096);
        db.CreateDatabase();
    }
    db.Open();
}

void Exec(const std::string& sql) {
    TABSQuery q;
    q.SetDatabaseName(u"SPACE");
    q.SetSQLText(Utf8ToUtf16(sql));
    q.ExecSQL();
}

std::string Row(const std::string& sql) {
    TABSQuery q;
    q.SetDatabaseName(u"SPACE");
    q.SetSQLText(Utf8ToUtf16(sql));
    q.Open();
    std::string line;
    for (int32_t i = 0; i < q.FieldCount(); ++i) line += (i ? "|" : "") + Utf16ToUtf8(q.Fields()[i]->AsString());
    return line;
}

} // namespace file_space_test

using namespace file_space_test;

TEST(ABSFileSpace, DeletedRowsSpaceIsTakenAgainAndTheClosedFileEndsAtItsLastUsedPage) {
    TempDir dir;
    const String file = dir.File("space.qbk");
    TABSDatabase db;
    OpenSpace(db, file, true);
    Exec("create table C (ID integer, K integer, V integer, primary key (ID))");
    auto insert = [&](int32_t from, int32_t to) {
        TABSTable t;
        t.SetDatabaseName(u"SPACE");
        t.SetTableName(u"C");
        t.Open();
        db.StartTransaction();
        for (int32_t id = from; id <= to; ++id) {
            t.Append();
            t.Fields()[0]->SetAsInteger(id);
            t.Fields()[1]->SetAsInteger(id % 1000);
            t.Fields()[2]->SetAsInteger(id * 7);
            t.Post();
        }
        db.Commit(true);
        t.Close();
    };
    insert(1, 20000);
    db.Close();
    const FileShape filled = ShapeOf(file);
    EXPECT_EQ(filled.TotalPageCount, filled.LastUsedPageNo + 1) << "no unused page at the end";
    EXPECT_EQ(filled.Bytes, 380 + int64_t(filled.TotalPageCount) * 4096);

    db.Open();
    Exec("delete from C where ID <= 10000");
    insert(20001, 30000);
    EXPECT_EQ(Row("select count(*), min(ID), max(ID), sum(V) from C"),
              "20000|10001|30000|2800070000"); // python3: sum(range(10001, 30001)) * 7
    db.Close();
    const FileShape refilled = ShapeOf(file);
    EXPECT_LE(refilled.Bytes, filled.Bytes) << "the inserted rows took the pages the delete freed";
    EXPECT_EQ(refilled.TotalPageCount, refilled.LastUsedPageNo + 1);
    const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
    EXPECT_TRUE(report.Ok()) << report.Problems.front();
}

// A row's BLOB value cleared by an update, in every way a null reaches the field (SQL NULL, an empty
// text, the table component's Clear), is deleted with the update: a small value's item leaves its page,
// a large value's pages are freed. Once every value is cleared no BLOB page is left, and deleting the
// rows afterwards leaves the file check clean (a value left behind would be an item or pages that no
// record names). Single-user and multi-user sessions alike.
TEST(ABSFileSpace, ABlobValueClearedByAnUpdateLeavesTheFile) {
    struct Case {
        const char* Way;
        std::function<void(int32_t id)> Clear;
    };
    const std::vector<Case> ways = {
        {"UPDATE SET B = NULL", [](int32_t id) { Exec("update T set B = NULL where ID = " + std::to_string(id)); }},
        {"UPDATE SET B = ''", [](int32_t id) { Exec("update T set V = 'u', B = '' where ID = " + std::to_string(id)); }},
        {"Clear through the table component",
         [](int32_t id) {
             TABSTable t;
             t.SetDatabaseName(u"SPACE");
             t.SetTableName(u"T");
             t.Open();
             ASSERT_TRUE(t.Locate(u"ID", Variant(id), {}));
             t.Edit();
             t.FieldByName(u"B")->Clear();
             t.Post();
         }},
    };
    // 300 bytes share a page with other small values; 9000 take a chain of pages of their own.
    const std::vector<int32_t> sizes = {300, 9000};
    for (const bool multiUser : {false, true}) {
        for (const Case& way : ways) {
            SCOPED_TRACE(std::string(way.Way) + (multiUser ? ", multi-user" : ", single-user"));
            TempDir dir;
            const String file = dir.File("cleared.qbk");
            {
                TABSDatabase db;
                OpenSpace(db, file, true, multiUser);
                Exec("create table T (ID integer, V varchar(10), B blob, primary key (ID))");
                for (size_t i = 0; i < sizes.size(); ++i)
                    Exec("insert into T (ID, V, B) values (" + std::to_string(i + 1) + ", 'v', '" +
                         std::string(size_t(sizes[i]), char('a' + i)) + "')");
                for (size_t i = 0; i < sizes.size(); ++i) way.Clear(int32_t(i + 1));
                EXPECT_EQ(Row("select count(*), count(B) from T"), "2|0");
                db.Close();
            }
            const TABSDatabaseCheckReport cleared = CheckDatabaseFile(file);
            for (const std::string& problem : cleared.Problems) ADD_FAILURE() << problem;
            EXPECT_EQ(cleared.Census.BlobPages, 0) << "every value was cleared";
            {
                TABSDatabase db;
                OpenSpace(db, file, false, multiUser);
                Exec("delete from T");
                db.Close();
            }
            const TABSDatabaseCheckReport deleted = CheckDatabaseFile(file);
            for (const std::string& problem : deleted.Problems) ADD_FAILURE() << problem;
        }
    }
}

} // namespace brimlow
