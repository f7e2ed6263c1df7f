// Subqueries that read the row of the query around them: scalar values in the select list, in WHERE,
// in HAVING and in an ON condition, EXISTS, IN, nesting over two levels, references resolved by scope
// (the innermost query first; a qualified name to the table it names), UPDATE ... SET and DELETE with
// such subqueries. Three related tables are filled alike here and in SQLite, and each statement's rows
// are compared with SQLite's (as sorted rows, numbers by value); the rules SQLite does not share
// (ANY / ALL, this dialect's errors) have their rows written by hand from the tables below.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RelatedTablesFixture.h"
#include "testing/EngineErrors.h"

namespace brimlow {
namespace sql_correlated_test {

using namespace brimlow::testing;
using ABSSQLCorrelated = ABSRelatedTables;

TEST_F(ABSSQLCorrelated, SubqueriesSeeTheRowOfTheQueryAroundThem) {
    const char* const cases[][2] = {
        {"a scalar in the select list counts per outer row, the inner table having a column of the same name",
         "SELECT g.grp, (SELECT COUNT(*) FROM items i WHERE i.grp = g.grp) FROM groups g"},
        {"the outer table qualified by its name",
         "SELECT grp, (SELECT MAX(price) FROM items i WHERE i.grp = groups.grp) FROM groups"},
        {"EXISTS", "SELECT g.name FROM groups g WHERE EXISTS (SELECT * FROM items i WHERE i.grp = g.grp AND i.price > 8)"},
        {"NOT EXISTS", "SELECT g.name FROM groups g WHERE NOT EXISTS (SELECT 1 FROM items i WHERE i.grp = g.grp)"},
        {"the same table inside and outside, told apart by alias",
         "SELECT i.id FROM items i WHERE i.price > (SELECT AVG(price) FROM items j WHERE j.grp = i.grp)"},
        {"an unqualified name is the inner query's own column",
         "SELECT i.id FROM items i WHERE i.price = (SELECT MAX(price) FROM items WHERE grp = i.grp)"},
        {"a table's own name is the outer table's where the inner one goes by an alias",
         "SELECT id FROM items WHERE price = (SELECT MAX(price) FROM items j WHERE j.grp = items.grp)"},
        {"an unqualified name the inner table lacks is the outer query's",
         "SELECT g.grp FROM groups g WHERE EXISTS (SELECT * FROM items WHERE price < lim AND items.grp = g.grp)"},
        {"IN over a correlated list", "SELECT g.grp FROM groups g WHERE g.lim IN (SELECT price FROM items i WHERE i.grp = g.grp)"},
        {"two levels: the innermost query reads both enclosing rows",
         "SELECT g.name FROM groups g WHERE EXISTS (SELECT * FROM items i WHERE i.grp = g.grp AND EXISTS "
         "(SELECT * FROM tags t WHERE t.item = i.id AND t.tag <> g.name))"},
        {"a correlated scalar whose condition holds a scalar of the outermost row",
         "SELECT o.id, (SELECT name FROM groups g WHERE g.grp = (SELECT grp FROM items i WHERE i.id = o.id)) FROM "
         "items o"},
        {"an uncorrelated query inside a correlated one",
         "SELECT g.grp FROM groups g WHERE EXISTS (SELECT * FROM items i WHERE i.grp = g.grp AND i.price >= "
         "(SELECT AVG(price) FROM items))"},
        {"an enclosing row's column in the subquery's select list",
         "SELECT g.grp, (SELECT MAX(g.lim + i.price) FROM items i WHERE i.grp = g.grp) FROM groups g"},
        {"a union whose two sides read the outer row",
         "SELECT g.grp FROM groups g WHERE g.lim IN (SELECT price FROM items i WHERE i.grp = g.grp UNION "
         "SELECT id + 3 FROM tags t WHERE t.item = g.grp + 1)"},
        {"the rows of a join around the subquery",
         "SELECT g.name, i.id, (SELECT COUNT(*) FROM tags t WHERE t.item = i.id) FROM groups g JOIN items i ON "
         "i.grp = g.grp"},
        {"an ON condition with a correlated scalar",
         "SELECT g.grp, i.id FROM groups g JOIN items i ON i.grp = g.grp AND i.price = (SELECT MAX(price) FROM "
         "items k WHERE k.grp = g.grp)"},
        {"a grouped query's select list reads the group's column",
         "SELECT grp, COUNT(*), (SELECT name FROM groups g WHERE g.grp = items.grp) FROM items GROUP BY grp"},
        {"HAVING compares with a value of the group's row",
         "SELECT grp, COUNT(*) FROM items i GROUP BY grp HAVING COUNT(*) >= (SELECT COUNT(*) FROM groups g "
         "WHERE g.grp <= i.grp)"},
        {"a WHERE of a joined query with a correlated EXISTS",
         "SELECT g.grp, i.id FROM groups g, items i WHERE i.grp = g.grp AND EXISTS (SELECT * FROM tags t WHERE "
         "t.item = i.id AND t.tag <> g.name)"},
    };
    for (const auto& c : cases) ExpectSameRows(c[0], c[1]);
}

TEST_F(ABSSQLCorrelated, ChangesThatReadTheChangedRow) {
    const char* const cases[][2] = {
        {"UPDATE sets each row from its own subquery",
         "UPDATE groups SET lim = (SELECT MAX(price) FROM items i WHERE i.grp = groups.grp)"},
        {"UPDATE with correlated SET and WHERE EXISTS",
         "UPDATE groups SET name = (SELECT MIN(label) FROM items i WHERE i.grp = groups.grp) WHERE EXISTS "
         "(SELECT * FROM tags t, items i WHERE i.id = t.item AND i.grp = groups.grp)"},
        {"UPDATE of a table from a subquery over the same table",
         "UPDATE items SET price = (SELECT MAX(price) FROM items j WHERE j.grp = items.grp)"},
        {"DELETE ... WHERE EXISTS", "DELETE FROM items WHERE EXISTS (SELECT * FROM tags t WHERE t.item = items.id)"},
        {"DELETE ... WHERE NOT EXISTS",
         "DELETE FROM tags WHERE NOT EXISTS (SELECT * FROM items i WHERE i.id = tags.item)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c[0]) + ": " + c[1]);
        try {
            Exec(c[1]);
        } catch (const std::exception& e) {
            ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
        }
        PeerExec(c[1]);
        for (const char* table : {"groups", "items", "tags"}) {
            const std::string all = std::string("SELECT * FROM ") + table;
            EXPECT_EQ(Ours(all), Peer(all)) << table;
        }
    }
    // An alias of the updated table qualifies its columns too (SQLite has no alias here): the items
    // left are 2 (group 1) and 4 (group 2).
    Exec("UPDATE groups g SET lim = (SELECT COUNT(*) FROM items i WHERE i.grp = g.grp)");
    EXPECT_EQ(Ours("SELECT grp, lim FROM groups"), (std::vector<std::string>{"1|1", "2|1", "3|0", "4|0"}));
}

TEST_F(ABSSQLCorrelated, QuantifiedComparisonsCompareAsTheDialectDoesEverywhere) {
    // Written by hand from the tables above. Each row of the subquery is compared as the dialect
    // compares elsewhere: NULL below every value and equal to NULL, so no comparison is unknown. ANY
    // holds when some row satisfies it, ALL when none fails it; a subquery without rows gives false
    // for both.
    struct Case {
        const char* rule;
        const char* sql;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"x > ALL of the other prices of the group: a NULL price is below 5, an empty group fails",
         "SELECT i.id FROM items i WHERE i.price > ALL (SELECT price FROM items j WHERE j.grp = i.grp AND j.id <> i.id)",
         {"2", "3"}},
        {"a NULL x is not above ALL of a list", "SELECT id FROM items WHERE price > ALL (SELECT lim FROM groups WHERE grp = 2)",
         {"1", "2", "5"}},
        {"so its negation holds for it", "SELECT id FROM items WHERE NOT (price > ALL (SELECT lim FROM groups WHERE grp = 2))",
         {"3", "4", "6"}},
        {"ALL over no rows is false", "SELECT id FROM items WHERE price > ALL (SELECT lim FROM groups WHERE grp = 0)", {}},
        {"ANY over no rows is false", "SELECT id FROM items WHERE price > ANY (SELECT lim FROM groups WHERE grp = 0)", {}},
        {"every value is above a NULL row, a NULL x is not", "SELECT id FROM items WHERE price > ANY (SELECT lim FROM groups)",
         {"1", "2", "3", "5", "6"}},
        {"ALL with a NULL among the rows", "SELECT id FROM items WHERE price > ALL (SELECT lim FROM groups)", {"2"}},
        {"no value is below a NULL row", "SELECT id FROM items WHERE NOT (price < ALL (SELECT lim FROM groups WHERE grp <> 2))",
         {"1", "2", "3", "4", "5", "6"}},
        {"SOME is ANY; a NULL x equals a NULL row", "SELECT id FROM items WHERE price = SOME (SELECT lim FROM groups WHERE grp = 3)",
         {"4"}},
        {"<> ALL: NULL differs from every value", "SELECT grp FROM groups WHERE lim <> ALL (SELECT price FROM items WHERE grp = 2)",
         {"1", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + ": " + c.sql);
        try {
            EXPECT_EQ(Ours(c.sql), c.rows);
        } catch (const std::exception& e) {
            ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
        }
    }
}

TEST_F(ABSSQLCorrelated, ATablesOwnNameReachesItWhereItGoesByAnAlias) {
    // SQLite refuses these; the rows are written by hand. Items above 6 are 1, 2 (group 1) and 5 (group 3).
    EXPECT_EQ(Ours("SELECT g.grp FROM groups g WHERE EXISTS (SELECT * FROM items i WHERE groups.grp = i.grp AND "
                   "i.price > 6)"),
              (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(Ours("SELECT g.grp, (SELECT COUNT(*) FROM items i WHERE i.grp = groups.grp) FROM groups g"),
              (std::vector<std::string>{"1|2", "2|2", "3|1", "4|0"}));
    // The inner table's own name is still its own where no enclosing table has that name.
    EXPECT_EQ(Ours("SELECT g.grp FROM groups g WHERE EXISTS (SELECT * FROM items i WHERE items.grp = g.grp AND "
                   "items.price > 6)"),
              (std::vector<std::string>{"1", "3"}));
}

TEST_F(ABSSQLCorrelated, ErrorsOfScalarsAndScopes) {
    struct Case {
        const char* rule;
        const char* sql;
        int32_t code;
    };
    const Case cases[] = {
        {"several rows of a scalar in the select list", "SELECT g.grp, (SELECT price FROM items i WHERE i.grp = g.grp) FROM groups g",
         20247},
        {"several rows of a scalar in WHERE", "SELECT grp FROM groups WHERE lim = (SELECT price FROM items)", 20247},
        {"several rows of a scalar in an expression", "SELECT 1 + (SELECT id FROM tags) FROM groups", 20247},
        {"a scalar of two columns", "SELECT (SELECT id, item FROM tags WHERE id = 1) FROM groups", 20246},
        {"an unqualified name that fits two columns of the rows around",
         "SELECT g.grp FROM groups g JOIN items i ON i.grp = g.grp WHERE EXISTS (SELECT * FROM tags t WHERE t.item = grp)",
         30115},
        // An alias two tables go by names each column of that table twice: a name under it is
        // ambiguous, as an unqualified one of both tables is, counts as not found, and no column is picked.
        {"a column under an alias two tables go by", "SELECT g.grp FROM groups g JOIN groups g", 10305},
        {"the same in WHERE", "SELECT COUNT(*) FROM groups g, groups g WHERE g.grp = 1", 30144},
        {"the same in a subquery", "SELECT COUNT(*) FROM groups g, groups g WHERE EXISTS (SELECT * FROM items i WHERE i.grp = g.grp)",
         30115},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + ": " + c.sql);
        EXPECT_EQ(NativeErrorOf([&] { (void)Ours(c.sql); }), c.code);
    }
    // A name qualified by the inner table that has no such column is not looked for outside.
    EXPECT_NE(NativeErrorOf([&] { (void)Ours("SELECT grp FROM groups g WHERE EXISTS (SELECT * FROM items i WHERE i.lim = 7)"); }),
              0);
    // One row of one column is the value; no row gives NULL in the select list.
    EXPECT_EQ(Ours("SELECT g.grp, (SELECT label FROM items i WHERE i.grp = g.grp AND i.price > 15) FROM groups g"),
              (std::vector<std::string>{"1|b", "2|-", "3|-", "4|-"}));
}

} // namespace sql_correlated_test
} // namespace brimlow
