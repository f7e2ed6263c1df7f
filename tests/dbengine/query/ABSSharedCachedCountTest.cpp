// Two multi-user connections to one book: the first counts rows (and so keeps the table's pages
// cached between its counts), the second changes the table in between. Every count sees exactly what
// the second committed: a change on a page the first had cached, pages freed and handed out again,
// a table grown far past and shrunk back, and all of it again with a checkpoint after every commit
// (the shared log starts over, so the first connection cannot tell which pages changed).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "SharedFileConnections.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "platform/core/ScopeGuard.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace shared_cached_count_test {

using namespace brimlow::testing;

void InsertRows(int32_t from, int32_t to) {
    std::u16string values;
    for (int32_t id = from; id <= to; ++id) {
        const std::string b = id % 3 == 0 ? "'blob of row " + std::to_string(id) + "'" : "null";
        values += (id > from ? u", (" : u"(") +
                  Utf8ToUtf16(std::to_string(id) + ", " + std::to_string(id % 4) + ", 'n" + std::to_string(id) + "', " + b) +
                  u")";
    }
    SharedFileConnections::Other(u"insert into T values " + values);
}

// T(ID, K, N, B): ID 1..rows, K = ID mod 4, B a short BLOB on every third row (its pages lie between
// the record pages); pages of 512 bytes.
void MakeTable(int32_t rows) {
    SharedFileConnections::Other(u"create table T (ID integer, K integer, N varchar(20), B blob)");
    InsertRows(1, rows);
}

// The first connection's count of the rows with K = k, through one prepared query.
int64_t Count(TABSQuery& q, int32_t k) {
    TParam* p = q.ParamByName(u"k");
    p->DataType = TFieldType::ftInteger;
    p->Value = Variant(k);
    q.Open();
    const int64_t n = q.Fields()[0]->AsLargeInt();
    q.Close();
    return n;
}

// Rows with ID in [from, to] and K = k (K = ID mod 4).
int64_t Expected(int32_t from, int32_t to, int32_t k) {
    int64_t n = 0;
    for (int32_t id = from; id <= to; ++id) n += id % 4 == k;
    return n;
}

struct Step {
    const char* what;
    const char16_t* sql; // run by the second connection; nullptr: insert rows insertFrom..insertTo
    int32_t insertFrom, insertTo;
    int64_t k0, k1; // counts of K = 0 and K = 1 afterwards, worked out from the rows
};

void RunSteps(const char* file, bool checkpointEveryCommit) {
    TempDir dir;
    const int64_t bound = TABSDiskPageManager::RedoLogCheckpointBytes();
    if (checkpointEveryCommit) TABSDiskPageManager::SetRedoLogCheckpointBytes(0);
    ScopeGuard restore([bound] { TABSDiskPageManager::SetRedoLogCheckpointBytes(bound); });
    SharedFileConnections connections(dir.File(file), 512);
    MakeTable(400);
    // The first connection opens again with the table made: what it caches from here on is the table's.
    connections.dbs[0]->Close();
    connections.dbs[0]->Open();
    TABSQuery q;
    q.SetDatabaseName(u"First");
    q.SetSQLText(u"select count(*) from T where K = :k");
    q.Prepare();
    ASSERT_EQ(Count(q, 0), Expected(1, 400, 0));
    ASSERT_EQ(Count(q, 1), Expected(1, 400, 1));
    const Step steps[] = {
        {"a changed row on a cached page", u"update T set K = 0 where ID = 5", 0, 0, Expected(1, 400, 0) + 1,
         Expected(1, 400, 1) - 1},
        {"rows deleted: their pages freed", u"delete from T where ID > 200", 0, 0, Expected(1, 200, 0) + 1,
         Expected(1, 200, 1) - 1},
        {"rows inserted into the freed pages", nullptr, 1001, 1200, Expected(1, 200, 0) + 1 + Expected(1001, 1200, 0),
         Expected(1, 200, 1) - 1 + Expected(1001, 1200, 1)},
        {"the table grown far past its size", nullptr, 2001, 4000,
         Expected(1, 200, 0) + 1 + Expected(1001, 1200, 0) + Expected(2001, 4000, 0),
         Expected(1, 200, 1) - 1 + Expected(1001, 1200, 1) + Expected(2001, 4000, 1)},
        {"and shrunk back to a few rows", u"delete from T where ID > 10", 0, 0, Expected(1, 10, 0) + 1,
         Expected(1, 10, 1) - 1},
        {"every row gone", u"delete from T", 0, 0, 0, 0},
        {"a row again", nullptr, 9, 9, 0, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.sql != nullptr)
            SharedFileConnections::Other(s.sql);
        else
            InsertRows(s.insertFrom, s.insertTo);
        EXPECT_EQ(Count(q, 0), s.k0);
        EXPECT_EQ(Count(q, 1), s.k1);
    }
    q.UnPrepare();
}

TEST(SharedCachedCount, ACountSeesEveryCommitOfTheOtherConnection) { RunSteps("follow.qbk", false); }

TEST(SharedCachedCount, ACountSeesEveryCommitWhenEachCommitCheckpoints) { RunSteps("checkpoint.qbk", true); }

} // namespace shared_cached_count_test
} // namespace brimlow
