// Copied (not live) SELECT results run at once by several threads, each with its own session and
// database component on one database: a file, or the process's in-memory database. The result tables
// of all of them live in the process's temporary database, which keeps dropped ones as spares for the
// next result of the same columns, so the shapes below pass tables from one thread to another. Every
// result is checked row by row against rows worked out here from the inserted data, and a result kept
// open while others come and go must keep its own rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSTempEngine.h"
#include "QueryRows.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace sql_select_threads_test {

using namespace brimlow::testing;

constexpr int32_t kRowCount = 120;
constexpr int kThreads = 4;
constexpr int kRunsPerThread = 200;

// Names repeat (40 of them over 120 rows) and do not follow the ID order.
std::string NameOf(int32_t id) {
    const int32_t n = id * 7 % 40;
    return std::string("n") + char('0' + n / 10) + char('0' + n % 10);
}

// The result shapes: three of them have the same columns, ID and Name.
enum Shape { Range, RangeByName, RangeDesc, DistinctNames, kShapeCount };

struct Run {
    std::u16string sql;
    std::string rows; // RowLines of the result
};

Run MakeRun(Shape shape, int32_t a, int32_t b) {
    const std::string range = " from ThreadRows where ID between " + std::to_string(a) + " and " + std::to_string(b);
    std::vector<int32_t> ids;
    for (int32_t id = std::max(a, 1); id <= std::min(b, kRowCount); ++id) ids.push_back(id);
    std::string sql, rows;
    const auto line = [&rows](const std::string& text) { rows += (rows.empty() ? "" : "\n") + text; };
    switch (shape) {
    case Range:
    case RangeByName:
    case RangeDesc:
        if (shape == RangeByName)
            std::stable_sort(ids.begin(), ids.end(), [](int32_t x, int32_t y) { return NameOf(x) < NameOf(y); });
        if (shape == RangeDesc) std::reverse(ids.begin(), ids.end());
        sql = "select ID, Name" + range +
              (shape == RangeByName ? " order by Name, ID" : shape == RangeDesc ? " order by ID desc" : "");
        for (int32_t id : ids) line(std::to_string(id) + "|" + NameOf(id));
        break;
    default: {
        std::set<std::string> names;
        for (int32_t id : ids) names.insert(NameOf(id));
        sql = "select distinct Name" + range + " order by Name";
        for (const std::string& n : names) line(n);
        break;
    }
    }
    return {Utf8ToUtf16(sql), rows};
}

void Exec(const char16_t* databaseName, const std::string& sql) {
    TABSQuery q;
    q.SetDatabaseName(databaseName);
    q.SetSQLText(Utf8ToUtf16(sql));
    q.ExecSQL();
}

void FillTable(const char16_t* databaseName) {
    Exec(databaseName, "create table ThreadRows (ID integer, Name varchar(20))");
    for (int32_t id = 1; id <= kRowCount; ++id)
        Exec(databaseName, "insert into ThreadRows (ID, Name) values (" + std::to_string(id) + ", '" + NameOf(id) + "')");
}

// One thread's work: its own session and database component; two queries, one of which stays open
// (and is read again) while the other runs the next result.
void Worker(int index, const String& file, std::atomic<int>& failures) {
    const String sessionName = u"Reader" + Utf8ToUtf16(std::to_string(index));
    try {
        TABSSession session;
        session.SetSessionName(sessionName);
        String databaseName = u"MEMORY";
        if (!file.empty()) {
            databaseName = u"Book";
            auto* db = new TABSDatabase(&session); // owned by the session
            db->SetDatabaseName(databaseName);
            db->SetDatabaseFileName(file);
            db->Open();
        }
        TABSQuery queries[2];
        Run expected[2];
        uint32_t seed = 2654435761u * static_cast<uint32_t>(index + 1);
        for (int run = 0; run < kRunsPerThread && failures.load() == 0; ++run) {
            seed = seed * 1103515245u + 12345u;
            const int32_t a = static_cast<int32_t>(seed >> 8) % (kRowCount + 10) - 5;
            const int32_t b = a + static_cast<int32_t>(seed >> 20) % 40;
            // The threads go through the shapes from different starting points.
            const Shape shape = static_cast<Shape>((run + index) % kShapeCount);
            TABSQuery& q = queries[run % 2];
            Run& e = expected[run % 2];
            TABSQuery& other = queries[(run + 1) % 2];
            q.Close();
            e = MakeRun(shape, a, b);
            q.SetSessionName(sessionName);
            q.SetDatabaseName(databaseName);
            q.SetRequestLive(false);
            q.SetSQLText(e.sql);
            q.Open();
            const std::string rows = RowLines(q);
            if (rows != e.rows) {
                ADD_FAILURE() << "thread " << index << " run " << run << ": " << Utf16ToUtf8(e.sql) << "\n got\n"
                              << rows << "\n expected\n" << e.rows;
                ++failures;
            }
            const Run& kept = expected[(run + 1) % 2];
            if (other.Active() && RowLines(other) != kept.rows) {
                ADD_FAILURE() << "thread " << index << " run " << run << ": the open result of "
                              << Utf16ToUtf8(kept.sql) << " changed";
                ++failures;
            }
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "thread " << index << ": " << Utf16ToUtf8(ExceptionMessage(e));
        ++failures;
    }
}

// The parameter: whether the rows live in a file (else in the in-memory database).
class ABSSQLSelectThreads : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override {
        if (!GetParam()) Exec(u"MEMORY", "drop table ThreadRows");
    }
    TempDir dir;
};

TEST_P(ABSSQLSelectThreads, CopiedResultsOfSessionsInSeveralThreadsKeepTheirOwnRows) {
    String file;
    if (GetParam()) {
        file = dir.File("threads.qbk");
        TABSDatabase maker;
        maker.SetDatabaseName(u"ThreadsMaker");
        maker.SetDatabaseFileName(file);
        maker.SetPageSize(4096);
        maker.CreateDatabase();
        maker.Open();
        FillTable(u"ThreadsMaker");
        maker.Close();
    } else {
        FillTable(u"MEMORY");
    }
    // The expectations themselves: a few fixed runs written out by hand.
    EXPECT_EQ(MakeRun(RangeByName, 1, 6).rows, "6|n02\n1|n07\n2|n14\n3|n21\n4|n28\n5|n35");
    EXPECT_EQ(MakeRun(DistinctNames, 39, 42).rows, "n00\nn07\nn14\nn33");

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(Worker, i, std::cref(file), std::ref(failures));
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    TABSLocalSession temp;
    temp.DatabaseName = u"TEMP";
    auto* tempData = dynamic_cast<TABSTemporaryDatabaseData*>(DatabaseDataList().FindForSession(temp));
    ASSERT_NE(tempData, nullptr);
    EXPECT_GT(tempData->SpareTableCount(), 0u) << "the results' tables were kept as spares";
}

INSTANTIATE_TEST_SUITE_P(Databases, ABSSQLSelectThreads, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "File" : "Memory"; });

} // namespace sql_select_threads_test
} // namespace brimlow
