// IN and NOT IN over a list of constants: a short list is tested item by item, a long one (more than
// 32 items) is searched in sorted order from its second row on. Every case runs in both forms, the
// long one padded with items that match no row, and must give the same rows: texts ignoring case but
// not accents, NULL items that never match, a NULL value that is neither IN nor NOT IN, numbers and
// texts compared in their common type, dates against timestamps, duplicate items. Expected rows are
// worked out by hand from the table below.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "platform/core/Files.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace {

using namespace brimlow::testing;

class ABSSQLInList : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"INDB");
        db->SetDatabaseFileName(dir.File("in.qbk"));
        db->CreateDatabase();
        db->Open();
        Exec("CREATE TABLE L (ID INTEGER, S VARCHAR(20), N INTEGER, F FLOAT, D DATE)");
        // Row 1 matches no case's items, so that the rows that do are read once the long list is sorted.
        Exec("INSERT INTO L VALUES (1, 'ни то ни сё', 0, 0.5, DATE '1990-01-01'), "
             "(2, 'pear', 3, 1.5, DATE '2024-02-29'), (3, 'PEAR', 1, 2.25, DATE '2000-01-01'), "
             "(4, 'Ёлка', 4, 3, NULL), (5, NULL, 5, NULL, DATE '1999-12-31'), "
             "(6, '10', 10, -1, DATE '2024-03-01'), (7, 'елка', 2, 10, DATE '2000-01-01'), "
             "(8, 'ЁЛКА', NULL, 1.5, DATE '2024-02-29')");
    }
    void TearDown() override { db->Close(); }
    void Exec(const std::string& sql) {
        TABSQuery q;
        q.SetDatabaseName(u"INDB");
        q.SetSQLText(Utf8ToUtf16(sql));
        q.ExecSQL();
    }
    // The IDs of the rows, in ID order, joined by ",".
    std::string Ids(const std::string& where) {
        TABSQuery q;
        q.SetDatabaseName(u"INDB");
        q.SetSQLText(Utf8ToUtf16("SELECT ID FROM L WHERE " + where + " ORDER BY ID"));
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) out += (out.empty() ? "" : ",") + Utf16ToUtf8(q.Fields()[0]->AsString());
        return out;
    }

    TempDir dir;
    std::unique_ptr<TABSDatabase> db;
};

// 40 items of one kind (text, number, date or timestamp) that match no row.
std::string Padding(const char* kind) {
    std::string items;
    for (int i = 0; i < 40; ++i) {
        char item[48];
        if (std::string(kind) == "text")
            std::snprintf(item, sizeof item, "'нет %d', ", i);
        else if (std::string(kind) == "number")
            std::snprintf(item, sizeof item, "%d, ", 1000 + i);
        else if (std::string(kind) == "date")
            std::snprintf(item, sizeof item, "DATE '1950-01-%02d', ", 1 + i % 28);
        else
            std::snprintf(item, sizeof item, "TIMESTAMP '1950-01-%02d 12:00:00', ", 1 + i % 28);
        items += item;
    }
    return items;
}

TEST_F(ABSSQLInList, ShortAndLongListsFindTheSameRows) {
    const struct {
        const char* rule;
        const char* column;
        const char* op; // "IN" or "NOT IN"
        const char* items;
        const char* padding;
        const char* ids;
    } cases[] = {
        {"texts ignore case", "S", "IN", "'pear', 'ёлка'", "text", "2,3,4,8"},
        {"ё and е stay apart", "S", "IN", "'ЕЛКА'", "text", "7"},
        {"a NULL item never matches", "S", "IN", "NULL, 'pear'", "text", "2,3"},
        {"NOT IN with a NULL item keeps the other texts", "S", "NOT IN", "'pear', NULL", "text", "1,4,6,7,8"},
        {"the empty text is a NULL item", "S", "NOT IN", "''", "text", "1,2,3,4,6,7,8"},
        {"duplicate items", "S", "IN", "'pear', 'PEAR', 'pear'", "text", "2,3"},
        {"a number against texts compares as text", "S", "IN", "10, 'pear'", "text", "2,3,6"},
        {"texts against an integer column compare as text", "N", "IN", "'03', '10'", "text", "6"},
        {"numbers mixed with texts", "N", "IN", "1, '4', 5.0", "number", "3,4,5"},
        {"a NULL value is neither IN", "N", "IN", "1, 2", "number", "3,7"},
        {"nor NOT IN", "N", "NOT IN", "1, 2", "number", "1,2,4,5,6"},
        {"integers against a float column", "F", "IN", "3, 10, 1.5", "number", "2,4,7,8"},
        {"dates", "D", "IN", "DATE '2000-01-01', DATE '2024-02-29'", "date", "2,3,7,8"},
        {"a date equals the timestamp at its midnight", "D", "IN", "TIMESTAMP '2000-01-01 00:00:00'", "timestamp", "3,7"},
        {"but no other timestamp of its day", "D", "IN", "TIMESTAMP '2000-01-01 12:00:00'", "timestamp", ""},
        {"NOT IN leaves out a NULL date", "D", "NOT IN", "DATE '2000-01-01'", "date", "1,2,5,6,8"},
    };
    for (const auto& c : cases)
        for (bool padded : {false, true}) {
            const std::string list = (padded ? Padding(c.padding) : std::string()) + c.items;
            SCOPED_TRACE(std::string(c.rule) + (padded ? " (long list)" : " (short list)"));
            try {
                EXPECT_EQ(Ids(std::string(c.column) + " " + c.op + " (" + list + ")"), c.ids);
            } catch (const std::exception& e) {
                ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
            }
        }
}

} // namespace
} // namespace brimlow
