// The space of a database file after SQL writes: the pages a DELETE frees are taken again by the
// next INSERT, and the file ends at its last used page once its writer closes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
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
    db.SetDatabaseName(u"SPACE");
    db.SetDatabaseFileName(file);
    db.SetPageSize(4096);
    db.CreateDatabase();
    db.Open();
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

} // namespace brimlow
