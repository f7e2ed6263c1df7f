// Statements checked while they are planned (a qualifier that names no table, a WHERE that no row can
// meet the names of, before the rows of a join are made), joins and INTERSECT / EXCEPT that order both
// sides and merge them (texts compared by the collation, also beyond ASCII, a memo column among the
// inputs, outer joins, pairs taken from a comma list's WHERE), and the dialect's rules for grouping by
// an alias, dates and times as texts and the errors that name what is at fault. Rows that SQLite
// shares are compared with its rows (sorted); the dialect's own are written by hand from the Parts and
// the tables of RelatedTablesFixture.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RelatedTablesFixture.h"
#include "testing/EngineErrors.h"

namespace brimlow {
namespace sql_planning_merge_test {

using namespace brimlow::testing;

class ABSSQLPlanningAndMerge : public ABSRelatedTables {
protected:
    void SetUp() override {
        ABSRelatedTables::SetUp();
        // A memo column beside the key; texts beyond ASCII and of both cases (the collation orders
        // "щи" before "Щи", and "red" before "Red").
        Exec("CREATE TABLE notes (id INTEGER, body MEMO, tag VARCHAR(20))");
        PeerExec("CREATE TABLE notes (id INTEGER, body TEXT, tag VARCHAR(20))");
        const char* rows = "INSERT INTO notes VALUES (1, 'soup of the day', 'Щи'), (2, 'cold', 'щи'), (3, NULL, 'red'), "
                           "(4, 'loud', 'Red'), (5, 'plain', NULL), (6, 'again', 'Щи'), (7, 'more', 'green')";
        Exec(rows);
        PeerExec(rows);
    }
    int32_t ErrorOf(const std::string& sql) {
        return NativeErrorOf([&] { Ours(sql); });
    }
};

TEST_F(ABSSQLPlanningAndMerge, AQualifierThatNamesNoTableFails) {
    struct Case {
        const char* rule;
        const char* sql;
        int32_t code;
    };
    const Case cases[] = {
        {"WHERE of one table", "SELECT id FROM items WHERE items.grp = zz.grp", 30144},
        {"a table of the database that is not in FROM", "SELECT id FROM items WHERE groups.lim = 10", 30144},
        {"WHERE of a comma list", "SELECT i.id FROM items i, tags t WHERE i.id = zz.item", 30144},
        {"a column its table lacks, in a comma list", "SELECT i.id FROM items i, tags t WHERE i.id = t.nosuch", 30144},
        {"ON of an inner join", "SELECT i.id FROM items i JOIN tags t ON t.item = zz.id", 20270},
        {"ON of an outer join", "SELECT i.id FROM items i LEFT JOIN tags t ON t.item = i.id AND zz.id > 1", 20270},
        {"HAVING", "SELECT grp, COUNT(*) FROM items GROUP BY grp HAVING zz.grp > 1", 20244},
        {"a subquery's WHERE", "SELECT g.grp FROM groups g WHERE EXISTS (SELECT * FROM items i WHERE i.grp = zz.grp)",
         30144},
        {"WHERE of UPDATE", "UPDATE items SET price = 0 WHERE zz.id = 1", 30144},
        {"WHERE of DELETE", "DELETE FROM items WHERE zz.id = 1", 30144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + ": " + c.sql);
        const std::string sql = c.sql;
        EXPECT_EQ(NativeErrorOf([&] { sql.rfind("SELECT", 0) == 0 ? (void)Ours(sql) : Exec(sql); }), c.code);
    }
    EXPECT_EQ(Ours("SELECT * FROM items"), Peer("SELECT * FROM items")) << "no row changed";
    // Names that do stand for tables: an alias, the table's own name, an enclosing query's.
    ExpectSameRows("qualifiers in scope", "SELECT i.id FROM items i WHERE i.grp = 1 AND EXISTS (SELECT * FROM tags "
                                          "WHERE tags.item = i.id)");
}

TEST_F(ABSSQLPlanningAndMerge, AWhereThatNamesNoColumnFailsBeforeTheTablesAreCombined) {
    // Seven tables of 20 rows: their cross product (1.28e9 rows) is never made.
    std::string from;
    for (int t = 0; t < 7; ++t) {
        const std::string name = "g" + std::to_string(t);
        Exec("CREATE TABLE " + name + " (id INTEGER, v INTEGER)");
        std::string values;
        for (int r = 0; r < 20; ++r) values += (r ? ", (" : "(") + std::to_string(r) + ", " + std::to_string(r * t) + ")";
        Exec("INSERT INTO " + name + " VALUES " + values);
        from += (t ? ", " : "") + name;
    }
    for (const char* where : {"g0.nosuch = 1", "1 = ]", "g3.id = g4.id AND nosuch = 2", "g5.id = zz.id"}) {
        SCOPED_TRACE(where);
        EXPECT_EQ(ErrorOf("SELECT g0.id FROM " + from + " WHERE " + std::string(where)), 30144);
    }
    // Equalities between the tables make each join an inner one over them: the rows come at once.
    EXPECT_EQ(Ours("SELECT g0.id, g6.v FROM " + from + " WHERE g0.id = g1.id AND g1.id = g2.id AND g2.id = g3.id AND "
                   "g3.id = g4.id AND g4.id = g5.id AND g5.id = g6.id AND g0.id > 17"),
              (std::vector<std::string>{"18|108", "19|114"}));
}

TEST_F(ABSSQLPlanningAndMerge, TextKeyJoinsAndSetOperationsGiveThePeersRows) {
    const char* const cases[][2] = {
        {"inner join on texts", "SELECT g.grp, t.id FROM groups g JOIN tags t ON t.tag = g.name"},
        {"beyond ASCII, case told apart", "SELECT n.id, m.id FROM notes n JOIN notes m ON m.tag = n.tag"},
        {"a left join with a residual part", "SELECT n.id, t.id FROM notes n LEFT JOIN tags t ON t.tag = n.tag AND t.id > 1"},
        {"a right join", "SELECT n.id, g.grp FROM notes n RIGHT JOIN groups g ON g.name = n.tag"},
        {"a full join", "SELECT n.id, t.id FROM notes n FULL JOIN tags t ON t.tag = n.tag"},
        {"a memo column on the right", "SELECT g.grp, n.id, n.body FROM groups g LEFT JOIN notes n ON n.tag = g.name"},
        {"a memo column on the left", "SELECT n.body, t.item FROM notes n JOIN tags t ON t.tag = n.tag"},
        {"text and number pairs of a comma list",
         "SELECT g.name, i.id, t.id FROM groups g, items i, tags t WHERE i.grp = g.grp AND t.tag = g.name AND i.price > 5"},
        {"two text pairs", "SELECT a.id, b.id FROM notes a, notes b WHERE a.tag = b.tag AND a.body = b.body"},
        {"INTERSECT of texts", "SELECT tag FROM notes INTERSECT SELECT tag FROM tags"},
        {"EXCEPT of texts", "SELECT tag FROM notes EXCEPT SELECT name FROM groups"},
        {"EXCEPT of a number and a text", "SELECT item, tag FROM tags EXCEPT SELECT grp, name FROM groups"},
        {"NULL equals NULL in INTERSECT", "SELECT lim FROM groups INTERSECT SELECT price FROM items"},
        {"NULL equals NULL in EXCEPT", "SELECT price FROM items EXCEPT SELECT lim FROM groups"},
    };
    for (const auto& c : cases) ExpectSameRows(c[0], c[1]);
}

TEST_F(ABSSQLPlanningAndMerge, DialectRulesOfGroupingDatesAndErrors) {
    // GROUP BY an alias that a column also has groups the computed item: prices 10, 20, 5, NULL, 7, 3
    // give 1, 2, 0, NULL, 0, 0.
    EXPECT_EQ(Ours("SELECT price / 10 AS price, COUNT(*) FROM items GROUP BY price"),
              (std::vector<std::string>{"-|1", "0|3", "1|1", "2|1"}));
    struct Text {
        const char* rule;
        const char* sql;
        const char* row;
    };
    const Text texts[] = {
        {"a time as text", "SELECT TOSTRING(TIME '10:20:30', 'HH24:NN:SS') FROM groups WHERE grp = 1", "10:20:30"},
        {"a time of TODATE as text", "SELECT TOSTRING(TODATE('10:20', 'HH24:NN'), 'HH24:NN') FROM groups WHERE grp = 1", "10:20"},
        {"a year alone is the zero day", "SELECT TOSTRING(TODATE('05', 'YY'), 'YYYY-MM-DD') FROM groups WHERE grp = 1",
         "1899-12-30"},
        {"so is month 00", "SELECT TOSTRING(TODATE('2001-00-05', 'YYYY-MM-DD'), 'YYYY-MM-DD') FROM groups WHERE grp = 1",
         "1899-12-30"},
        {"the current time's hour", "SELECT LENGTH(TOSTRING(CURRENT_TIME, 'HH24')) FROM groups WHERE grp = 1", "2"},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.rule);
        try {
            EXPECT_EQ(Ours(t.sql), std::vector<std::string>{t.row});
        } catch (const std::exception& e) {
            ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
        }
    }
    struct Error {
        const char* sql;
        int32_t code;
        const char16_t* names;
    };
    const Error errors[] = {
        {"SELECT DATE '2001-01-01' + 3000000 FROM groups", 20396,
         u"Invalid date value of DATE '2001-01-01' + 3000000 in function '+'"},
        {"SELECT CURRENT_DATE + 3000000 FROM groups", 20396, u"Invalid date value in function '+'"},
        {"SELECT ROUND(1e300) FROM groups", 20390, u"'ROUND'"},
        {"SELECT CEIL(1e300) FROM groups", 20390, u"'CEIL'"},
        {"SELECT 1e400 FROM groups", 20392, u"'1e400'"},
        {"SELECT 123456789012345678901234567890123 FROM groups", 20392, u"'123456789012345678901234567890123'"},
    };
    for (const Error& e : errors) {
        SCOPED_TRACE(e.sql);
        EXPECT_EQ(ErrorOf(e.sql), e.code);
        EXPECT_NE(ErrorTextOf([&] { Ours(e.sql); }).find(e.names), String::npos) << Utf16ToUtf8(ErrorTextOf([&] { Ours(e.sql); }));
    }
    // One alteration per ALTER TABLE: the rest of the text is refused, nothing is changed.
    EXPECT_EQ(NativeErrorOf([&] { Exec("ALTER TABLE groups ADD (z INTEGER), DROP lim"); }), 20260);
    EXPECT_EQ(Ours("SELECT * FROM groups WHERE grp = 1"), std::vector<std::string>{"1|red|15"});
}

} // namespace sql_planning_merge_test
} // namespace brimlow
