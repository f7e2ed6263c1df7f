// GROUP BY a computed value: by the alias of a computed select-list item (rows compared with SQLite's
// on the related tables), and the forms this dialect refuses, each named in its error: an expression or
// a position in GROUP BY, the alias of an aggregate, HAVING without any grouping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RelatedTablesFixture.h"
#include "testing/EngineErrors.h"

namespace brimlow {
namespace sql_group_by_computed_test {

using namespace brimlow::testing;
using ABSSQLGroupByComputed = ABSRelatedTables;

TEST_F(ABSSQLGroupByComputed, TheAliasOfAComputedItemGroups) {
    const char* const cases[][2] = {
        {"an arithmetic item", "SELECT grp * 10 AS g10, COUNT(*) FROM items GROUP BY g10"},
        {"with an aggregate of another column and HAVING",
         "SELECT grp * 10 AS g10, SUM(price), MIN(label) FROM items GROUP BY g10 HAVING SUM(price) > 5"},
        {"a CASE that puts NULLs into a group of their own",
         "SELECT CASE WHEN price > 8 THEN 'high' WHEN price IS NULL THEN 'none' ELSE 'low' END AS band, COUNT(*), "
         "SUM(id) FROM items WHERE id <> 1 GROUP BY band"},
        {"together with a plain column", "SELECT grp, price - grp AS d, COUNT(*) FROM items GROUP BY grp, d"},
        {"the alias of a correlated scalar",
         "SELECT (SELECT name FROM groups g WHERE g.grp = items.grp) AS n, COUNT(*) FROM items GROUP BY n"},
        {"over a join", "SELECT g.name || '!' AS n, COUNT(*), MAX(i.price) FROM groups g JOIN items i ON i.grp = g.grp "
                        "GROUP BY n"},
    };
    for (const auto& c : cases) ExpectSameRows(c[0], c[1]);
}

TEST_F(ABSSQLGroupByComputed, RefusedFormsAreNamed) {
    struct Case {
        const char* rule;
        const char* sql;
        int32_t code;
        const char* named; // a text the message holds
    };
    const Case cases[] = {
        {"an expression", "SELECT COUNT(*) FROM items GROUP BY grp * 10", 10409, "'grp * 10"},
        {"a position", "SELECT grp, COUNT(*) FROM items GROUP BY 1", 10409, "'1"},
        {"the alias of an aggregate", "SELECT COUNT(*) AS c FROM items GROUP BY c", 20245, "FieldName = 'c'"},
        // A column of the rows comes before an alias of the same name: price is then not grouped.
        {"a column before an alias", "SELECT price AS grp, COUNT(*) FROM items GROUP BY grp", 10342, "'price'"},
        {"HAVING without grouping or aggregate", "SELECT grp FROM items HAVING grp > 1", 20244, "'Having'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + ": " + c.sql);
        EXPECT_EQ(NativeErrorOf([&] { (void)Ours(c.sql); }), c.code);
        const std::string message = Utf16ToUtf8(ErrorTextOf([&] { (void)Ours(c.sql); }));
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
    }
    // HAVING over the one group of an aggregate query stays allowed.
    EXPECT_EQ(Ours("SELECT COUNT(*) FROM items HAVING COUNT(*) > 3"), (std::vector<std::string>{"6"}));
    EXPECT_EQ(Ours("SELECT COUNT(*) FROM items HAVING COUNT(*) > 6"), (std::vector<std::string>{}));
}

} // namespace sql_group_by_computed_test
} // namespace brimlow
