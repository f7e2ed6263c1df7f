// Seeded random SELECTs over one table, run by our engine and by SQLite over the same rows. The
// queries stay inside what both dialects read alike: integer + - * and division by a positive
// constant, ||, LOWER, SUBSTRING from the first character, LENGTH, POSITION, comparisons, BETWEEN,
// IN, LIKE (SQLite with case_sensitive_like), AND / OR / NOT, DISTINCT, ORDER BY, TOP n as LIMIT n;
// with the rich maker also CASE, COALESCE, CAST, IN / EXISTS / scalar / ANY / ALL subqueries and
// GROUP BY with aggregates and HAVING. Rewrites for SQLite: COUNT DISTINCT (x) as COUNT(DISTINCT x),
// x op ANY / ALL (subquery) as EXISTS / NOT EXISTS over the subquery's table with the comparison
// inside (ALL also needing a row: ALL over no rows is false here), CAST(x AS VARCHAR(n)) as
// CAST(x AS TEXT). Numbers are compared by value (an average of 3 is "3" here and "3.0" there).
// The rows hold no NULL and only lower-case ASCII text that is never empty. Rows are compared in
// ORDER BY key order (any order among equal keys), else as multisets. BRIMLOW_SQL_SEED and
// BRIMLOW_SQL_QUERIES run other seeds and more queries by hand. Each query runs for a copied and for
// a live result.
// Joins read D and a second table E(ID, A, S): ON (with a residual part), USING, comma lists with
// WHERE, LEFT, RIGHT and FULL outer joins, always naming their columns (SQLite merges USING columns
// in "*"); NULLs of outer joins are compared as NULLs.
// Set operations combine two or three such SELECTs of the same column shape: UNION [ALL], EXCEPT
// (MINUS here, now and then), INTERSECT, also INTERSECT before UNION or EXCEPT (SQLite gives all of
// them one precedence, left to right, which then agrees); compared as multisets.
// Derived tables: plain, grouped and set-operation SELECTs in FROM read through COUNT, "x.*" or
// DISTINCT, a grouped derived table joined to D (inner and outer, with residual parts), and two
// derived tables joined (ON, USING, comma lists); compared as multisets.
// The data statements run as a seeded sequence of INSERT (VALUES and SELECT), UPDATE and DELETE over
// the same table on both sides; after each, the number of rows it changed and the table's rows must
// agree. Values stay small and texts short, so no overflow or field size tells the two apart.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSExcept.h"
#include "testing/TempDir.h"

#include "SqlTextRows.h"

namespace brimlow {
namespace sql_differential_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;
using Rows = TextRows;

// One piece of SQL in both dialects.
struct Sql {
    std::string ours, peer;
};
Sql Same(const std::string& s) { return {s, s}; }
Sql Join(const std::string& before, const Sql& a, const std::string& middle, const Sql& b, const std::string& after) {
    return {before + a.ours + middle + b.ours + after, before + a.peer + middle + b.peer + after};
}
// The pieces one after another.
Sql Cat(std::initializer_list<Sql> pieces) {
    Sql out;
    for (const Sql& p : pieces) {
        out.ours += p.ours;
        out.peer += p.peer;
    }
    return out;
}

class QueryMaker {
public:
    explicit QueryMaker(uint32_t seed, bool richQueries = false) : rng(seed), rich(richQueries) {}

    int Pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
    std::string Word() {
        std::string w;
        for (int i = 0, n = 1 + Pick(3); i < n; ++i) w += static_cast<char>('a' + Pick(3));
        return w;
    }
    Sql Int(int depth) {
        if (rich && depth > 0 && Pick(4) == 0) return RichInt(depth);
        switch (depth <= 0 ? Pick(2) : Pick(9)) {
        case 0: return Same(std::vector<std::string>{"A", "B", "ID"}[static_cast<size_t>(Pick(3))]);
        case 1: return Same("(" + std::to_string(Pick(19) - 9) + ")");
        case 2: return Join("(", Int(depth - 1), " + ", Int(depth - 1), ")");
        case 3: return Join("(", Int(depth - 1), " - ", Int(depth - 1), ")");
        case 4: return Join("(", Int(depth - 1), " * ", Int(depth - 1), ")");
        case 5: return Join("(", Int(depth - 1), " / ", Same(std::to_string(1 + Pick(4))), ")");
        case 6: return Join("LENGTH(", Text(depth - 1), "", Same(""), ")");
        case 7: {
            const Sql part = Same("'" + Word() + "'"), text = Text(depth - 1);
            return {"POSITION(" + part.ours + " IN " + text.ours + ")", "instr(" + text.peer + ", " + part.peer + ")"};
        }
        default: return Int(0);
        }
    }
    Sql Text(int depth) {
        if (rich && depth > 0 && Pick(5) == 0) {
            if (Pick(2)) {
                const Sql n = Int(depth - 1);
                return {"CAST(" + n.ours + " AS VARCHAR(12))", "CAST(" + n.peer + " AS TEXT)"};
            }
            return Cat({Same("CASE WHEN "), Condition(0), Same(" THEN "), Text(depth - 1), Same(" ELSE "),
                        Text(depth - 1), Same(" END")});
        }
        switch (depth <= 0 ? Pick(2) : Pick(5)) {
        case 0: return Same(Pick(2) ? "S" : "U");
        case 1: return Same("'" + Word() + "'");
        case 2: return Join("(", Text(depth - 1), " || ", Text(depth - 1), ")");
        case 3: return Join("LOWER(", Text(depth - 1), "", Same(""), ")");
        default: {
            const std::string n = std::to_string(1 + Pick(3));
            const Sql t = Text(depth - 1);
            return {"SUBSTRING(" + t.ours + ", 1, " + n + ")", "substr(" + t.peer + ", 1, " + n + ")"};
        }
        }
    }
    Sql Condition(int depth) {
        static const char* ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
        if (rich && Pick(4) == 0) return SubqueryCondition();
        switch (depth <= 0 ? Pick(5) : Pick(8)) {
        case 0: return Join("", Int(1), ops[Pick(6)], Int(1), "");
        case 1: return Join("", Text(1), ops[Pick(6)], Same("'" + Word() + "'"), "");
        case 2: {
            const int lo = Pick(15) - 7;
            return Join("", Int(1), " BETWEEN ", Same(std::to_string(lo) + " AND " + std::to_string(lo + Pick(8))), "");
        }
        case 3: {
            if (Pick(2)) return Same(std::string(Pick(2) ? "A" : "B") + " IN (" + std::to_string(Pick(9) - 4) + ", " +
                                     std::to_string(Pick(9) - 4) + ", " + std::to_string(Pick(9) - 4) + ")");
            return Same(std::string(Pick(2) ? "S" : "U") + " IN ('" + Word() + "', '" + Word() + "')");
        }
        case 4: {
            // A pattern that ends in its only "%" is a prefix here, "_" in it compared as itself: the
            // "_" stands where both dialects read it as any character.
            static const char* shapes[] = {"%s%%", "%%%s", "_%s%%_", "%s", "%%%s%%"};
            char pattern[32];
            std::snprintf(pattern, sizeof pattern, shapes[Pick(5)], Word().c_str());
            return Join("", Text(1), " LIKE ", Same(std::string("'") + pattern + "'"), "");
        }
        case 5: return Join("NOT (", Condition(depth - 1), "", Same(""), ")");
        case 6: return Join("(", Condition(depth - 1), " AND ", Condition(depth - 1), ")");
        default: return Join("(", Condition(depth - 1), " OR ", Condition(depth - 1), ")");
        }
    }

    // A whole SELECT; keyColumns receives the output columns of the ORDER BY (empty without one).
    Sql Select(std::vector<size_t>& keyColumns) {
        keyColumns.clear();
        const bool distinct = Pick(10) < 3, top = Pick(10) < 3, ordered = top || Pick(2);
        std::vector<Sql> items;
        for (int i = 0, n = 1 + Pick(3); i < n; ++i) items.push_back(Pick(2) ? Int(2) : Text(2));
        if (top) items.push_back(Same("ID"));
        Sql list = Same("");
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string alias = " AS c" + std::to_string(i);
            list = Join("", list, i ? ", " : "", items[i], alias);
        }
        Sql order = Same("");
        if (ordered) {
            const size_t key = top ? 0 : static_cast<size_t>(Pick(static_cast<int>(items.size())));
            keyColumns.push_back(key);
            const std::string by = Pick(2) ? "c" + std::to_string(key) : std::to_string(key + 1);
            order = Same(" ORDER BY " + by + (Pick(2) ? " DESC" : ""));
            if (top) {
                keyColumns.push_back(items.size() - 1);
                order = Join("", order, ", c", Same(std::to_string(items.size() - 1)), "");
            }
        }
        const Sql where = Pick(5) ? Join(" WHERE ", Condition(2), "", Same(""), "") : Same("");
        const std::string n = std::to_string(Pick(8));
        const std::string head = std::string("SELECT ") + (distinct ? "DISTINCT " : "");
        return {head + (top ? "TOP " + n + " " : "") + list.ours + " FROM D" + where.ours + order.ours,
                head + list.peer + " FROM D" + where.peer + order.peer + (top ? " LIMIT " + n : "")};
    }

    // CASE, COALESCE over a CASE without ELSE, a scalar subquery.
    Sql RichInt(int depth) {
        switch (Pick(4)) {
        case 0:
            return Cat({Same("CASE WHEN "), Condition(0), Same(" THEN "), Int(depth - 1), Same(" ELSE "), Int(depth - 1),
                        Same(" END")});
        case 1: {
            const std::string k = std::to_string(Pick(9) - 4);
            const std::string k2 = std::to_string(Pick(9) - 4);
            return Cat({Same("CASE " + std::string(Pick(2) ? "A" : "B") + " WHEN " + k + " THEN "), Int(depth - 1),
                        Same(" WHEN " + k2 + " THEN "), Int(depth - 1), Same(" ELSE 100 END")});
        }
        case 2: return Cat({Same("COALESCE(CASE WHEN "), Condition(0), Same(" THEN "), Int(depth - 1),
                            Same(" END, " + std::to_string(Pick(9)) + ")")});
        default: {
            static const char* aggregates[] = {"MAX", "MIN", "SUM", "COUNT"};
            return Same(std::string("(SELECT ") + aggregates[Pick(4)] + "(" + (Pick(2) ? "A" : "B") + ") FROM D)");
        }
        }
    }
    // A subquery's condition on its own rows: "X op k" (unqualified for us, over alias q for SQLite).
    Sql InnerCondition() {
        static const char* ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
        const std::string column = std::vector<std::string>{"A", "B", "ID"}[static_cast<size_t>(Pick(3))];
        const std::string rest = ops[Pick(6)] + std::to_string(Pick(19) - 9);
        return {column + rest, "q." + column + rest};
    }
    Sql SubqueryCondition() {
        const std::string outer = Pick(2) ? "A" : "B", inner = Pick(2) ? "A" : "B";
        const Sql where = InnerCondition();
        switch (Pick(4)) {
        case 0: {
            const std::string in = Pick(3) ? " IN " : " NOT IN ";
            return {outer + in + "(SELECT " + inner + " FROM D WHERE " + where.ours + ")",
                    outer + in + "(SELECT q." + inner + " FROM D AS q WHERE " + where.peer + ")"};
        }
        case 1: {
            const std::string no = Pick(2) ? "" : "NOT ";
            return {no + "EXISTS (SELECT * FROM D WHERE " + where.ours + ")",
                    no + "EXISTS (SELECT * FROM D AS q WHERE " + where.peer + ")"};
        }
        case 2: {
            static const char* ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
            const std::string op = ops[Pick(6)];
            return Same(outer + op + "(SELECT " + (Pick(2) ? "MAX" : "MIN") + "(" + inner + ") FROM D)");
        }
        default: {
            static const char* ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
            const std::string op = ops[Pick(6)];
            const bool all = Pick(2);
            const std::string compare = "D." + outer + op + "q." + inner;
            return {outer + op + (all ? "ALL" : "ANY") + " (SELECT " + inner + " FROM D WHERE " + where.ours + ")",
                    // ALL over no rows is false here.
                    all ? "(EXISTS (SELECT 1 FROM D AS q WHERE " + where.peer + ") AND NOT EXISTS (SELECT 1 FROM D AS q WHERE " +
                              where.peer + " AND NOT (" + compare + ")))"
                        : "EXISTS (SELECT 1 FROM D AS q WHERE " + where.peer + " AND " + compare + ")"};
        }
        }
    }
    // A grouped SELECT ordered by its grouping columns (the first keyCount output columns).
    Sql Grouped(std::vector<size_t>& keyColumns) {
        static const char* groupColumns[] = {"A", "B", "S", "U"};
        const int keys = 1 + Pick(2);
        std::vector<std::string> group;
        while (static_cast<int>(group.size()) < keys) {
            const std::string c = groupColumns[Pick(4)];
            if (std::find(group.begin(), group.end(), c) == group.end()) group.push_back(c);
        }
        keyColumns.clear();
        std::string list, by;
        for (size_t i = 0; i < group.size(); ++i) {
            keyColumns.push_back(i);
            list += (i ? ", " : "") + group[i];
            by += (i ? ", " : "") + group[i];
        }
        Sql items = Same(list);
        for (int i = 0, n = 1 + Pick(3); i < n; ++i)
            items = Cat({items, Same(", "), Aggregate(), Same(" AS g" + std::to_string(i))});
        const Sql where = Pick(3) ? Same("") : Cat({Same(" WHERE "), Condition(1)});
        Sql having = Same("");
        if (Pick(2)) {
            static const char* ops[] = {" > ", " < ", " >= "};
            having = Cat({Same(" HAVING "), Aggregate(), Same(ops[Pick(3)] + std::to_string(Pick(10) - 2))});
        }
        return Cat({Same("SELECT "), items, Same(" FROM D"), where, Same(" GROUP BY " + by), having, Same(" ORDER BY " + by)});
    }
    Sql Aggregate() {
        const std::string column = std::vector<std::string>{"A", "B", "ID"}[static_cast<size_t>(Pick(3))];
        switch (Pick(7)) {
        case 0: return Same("COUNT(*)");
        case 1: return Same("COUNT(" + column + ")");
        case 2: return Same("SUM(" + column + ")");
        case 3: return Same(std::string(Pick(2) ? "MIN(" : "MAX(") + (Pick(2) ? column : std::string(Pick(2) ? "S" : "U")) + ")");
        case 4: return Same("AVG(" + column + ")");
        case 5: return {"COUNT DISTINCT (" + column + ")", "COUNT(DISTINCT " + column + ")"};
        default: return {"SUM DISTINCT (" + column + ")", "SUM(DISTINCT " + column + ")"};
        }
    }

    // A join of D and E.
    Sql JoinQuery() {
        static const char* residuals[] = {"", " AND D.B < E.ID", " AND D.S <> E.S", " AND (D.B > 0 OR E.S LIKE 'a%')"};
        const std::string residual = residuals[Pick(4)];
        // Not "||" over a NULL side: it keeps the text here (a kept dialect rule), SQLite gives NULL.
        const std::string items = Pick(2) ? "D.ID, E.ID" : "D.ID, E.ID, D.S, E.S, D.A + E.A";
        const std::string where = Pick(3) == 0 ? " WHERE D.A > " + std::to_string(Pick(9) - 6) : "";
        switch (Pick(7)) {
        case 0: return Same("SELECT " + items + " FROM D JOIN E ON D.A = E.A" + residual + where);
        case 1: return Same("SELECT " + items + " FROM D INNER JOIN E ON E.S = D.U" + residual + where);
        case 2: return Same("SELECT " + items + " FROM D LEFT JOIN E ON D.A = E.A" + residual);
        case 3: return Same("SELECT " + items + " FROM D RIGHT OUTER JOIN E ON D.A = E.A" + residual);
        case 4: return Same("SELECT " + items + " FROM D FULL OUTER JOIN E ON D.A = E.A" + residual);
        case 5: return Same("SELECT " + items + " FROM D JOIN E USING (A)" + where);
        default: return Same("SELECT " + items + " FROM D, E WHERE D.A = E.A" + residual);
        }
    }

    // Two or three SELECTs of one column shape joined by set operators.
    Sql SetOperation() {
        std::vector<bool> ints;
        for (int i = 0, n = 1 + Pick(2); i < n; ++i) ints.push_back(Pick(2) == 0);
        auto operand = [&] {
            Sql list = Same("");
            for (size_t i = 0; i < ints.size(); ++i)
                list = Join("", list, i ? ", " : "", ints[i] ? Int(1) : Text(1), " AS c" + std::to_string(i));
            const Sql where = Pick(4) ? Join(" WHERE ", Condition(1), "", Same(""), "") : Same("");
            return Cat({Same("SELECT "), list, Same(" FROM D"), where});
        };
        auto op = [&]() -> Sql {
            switch (Pick(4)) {
            case 0: return Same(" UNION ");
            case 1: return Same(" UNION ALL ");
            case 2: return Pick(2) ? Sql{" MINUS ", " EXCEPT "} : Same(" EXCEPT ");
            default: return Same(" INTERSECT ");
            }
        };
        if (Pick(3) == 0) return Cat({operand(), Same(" INTERSECT "), operand(), op(), operand()});
        return Cat({operand(), op(), operand()});
    }

    // A SELECT over derived tables (E is the join test's second table).
    Sql DerivedQuery() {
        std::vector<size_t> keys;
        auto wrap = [&](const Sql& inner) -> Sql {
            switch (Pick(3)) {
            case 0: return Cat({Same("SELECT COUNT(*) AS n FROM ("), inner, Same(") x")});
            case 1: return Cat({Same("SELECT x.* FROM ("), inner, Same(") AS x")});
            default: return Cat({Same("SELECT DISTINCT x.c0 FROM ("), inner, Same(") x")});
            }
        };
        const Sql where = Pick(2) ? Cat({Same(" WHERE "), Condition(1)}) : Same("");
        switch (Pick(5)) {
        case 0: return wrap(Select(keys));
        case 1: return wrap(SetOperation());
        case 2: return Cat({Same(Pick(2) ? "SELECT g.* FROM (" : "SELECT COUNT(*) AS n FROM ("), Grouped(keys), Same(") g")});
        case 3: {
            static const char* joins[] = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL OUTER JOIN "};
            static const char* residuals[] = {"", " AND x.n > 1", " AND D.ID < x.m"};
            return Cat({Same(std::string("SELECT D.ID, D.S, x.n, x.m FROM D") + joins[Pick(4)] +
                             "(SELECT A, COUNT(*) AS n, MAX(ID) AS m FROM D"),
                        where, Same(std::string(" GROUP BY A) x ON D.A = x.A") + residuals[Pick(3)])});
        }
        default: {
            const Sql left = Cat({Same("(SELECT ID, A, S FROM D"), where, Same(") x")});
            const Sql right = Same("(SELECT ID, A, S FROM E WHERE ID > " + std::to_string(Pick(20)) + ") y");
            const std::string items = "SELECT x.ID, y.ID, x.S, y.S";
            switch (Pick(3)) {
            case 0: return Cat({Same(items + " FROM "), left, Same(" JOIN "), right, Same(" ON x.A = y.A")});
            case 1: return Cat({Same(items + " FROM "), left, Same(" JOIN "), right, Same(" USING (A)")});
            default: return Cat({Same(items + " FROM "), left, Same(", "), right, Same(" WHERE x.A = y.A AND x.S <> y.S")});
            }
        }
        }
    }

    // A data statement; its values keep integers within a few hundred and texts within 4 letters.
    Sql Change() {
        auto smallInt = [&]() -> Sql {
            switch (Pick(5)) {
            case 0: return Same(std::to_string(Pick(19) - 9));
            case 1: return Same(Pick(2) ? "B" : "A");
            case 2: return Same(std::string(Pick(2) ? "A" : "B") + " + " + std::to_string(Pick(5)));
            case 3: return Same(std::string(Pick(2) ? "A" : "B") + " - " + std::to_string(Pick(5)));
            default: return Join("LENGTH(", Text(1), "", Same(""), ")");
            }
        };
        auto shortText = [&]() -> Sql {
            const Sql t = Text(2);
            return {"SUBSTRING(" + t.ours + ", 1, 4)", "substr(" + t.peer + ", 1, 4)"};
        };
        switch (Pick(4)) {
        case 0: {
            std::string values;
            for (int i = 0, n = 1 + Pick(3); i < n; ++i)
                values += std::string(i ? ", " : "") + "(" + std::to_string(100 + Pick(50)) + ", " +
                          std::to_string(Pick(19) - 9) + ", " + std::to_string(Pick(19) - 9) + ", '" + Word() +
                          "', '" + Word() + "')";
            return Same("INSERT INTO D (ID, A, B, S, U) VALUES " + values);
        }
        case 1:
            return Cat({Same("INSERT INTO D (ID, A, B, S, U) SELECT ID + 200, "), smallInt(), Same(", A, U, "),
                        shortText(), Same(" FROM D WHERE "), Condition(1)});
        case 2:
            return Cat({Same("UPDATE D SET A = "), smallInt(), Same(", S = "), shortText(), Same(" WHERE "),
                        Condition(1)});
        default: return Cat({Same("DELETE FROM D WHERE "), Condition(1)});
        }
    }

private:
    std::mt19937 rng;
    bool rich = false;
};

// Rows in a form both sides share: numbers by value, sorted within runs of equal keys (the whole
// result without keys).
void Normalise(Rows& rows, const std::vector<size_t>& keyColumns) {
    for (auto& row : rows)
        for (std::string& value : row) {
            char* end = nullptr;
            const double number = std::strtod(value.c_str(), &end);
            if (!value.empty() && end && *end == '\0') {
                char text[40];
                std::snprintf(text, sizeof text, "%.12g", number);
                value = text;
            }
        }
    auto sameKey = [&](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        for (size_t k : keyColumns)
            if (a[k] != b[k]) return false;
        return true;
    };
    size_t start = 0;
    for (size_t i = 1; i <= rows.size(); ++i)
        if (i == rows.size() || (!keyColumns.empty() && !sameKey(rows[i], rows[start]))) {
            std::sort(rows.begin() + static_cast<std::ptrdiff_t>(start), rows.begin() + static_cast<std::ptrdiff_t>(i));
            start = i;
        }
}

class ABSSQLDifferential : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"DIFF");
        db->SetDatabaseFileName(dir.File("diff.qbk"));
        db->CreateDatabase();
        db->Open();
        TABSTable t;
        t.SetDatabaseName(u"DIFF");
        t.SetTableName(u"D");
        for (const char16_t* name : {u"ID", u"A", u"B"}) t.AdvFieldDefs().Add(name, A::aftInteger);
        for (const char16_t* name : {u"S", u"U"}) t.AdvFieldDefs().Add(name, A::aftString, 12);
        t.CreateTable();
        t.Open();
        ASSERT_EQ(sqlite3_open(":memory:", &peer), SQLITE_OK);
        Exec("CREATE TABLE D (ID INTEGER, A INTEGER, B INTEGER, S TEXT, U TEXT); PRAGMA case_sensitive_like = ON;");
        QueryMaker values(7u);
        for (int id = 1; id <= 40; ++id) {
            const int a = values.Pick(19) - 9, b = values.Pick(19) - 9;
            const std::string s = values.Word(), u = values.Word();
            t.Append();
            t.FieldByName(u"ID")->SetAsInteger(id);
            t.FieldByName(u"A")->SetAsInteger(a);
            t.FieldByName(u"B")->SetAsInteger(b);
            t.FieldByName(u"S")->SetAsString(Utf8ToUtf16(s));
            t.FieldByName(u"U")->SetAsString(Utf8ToUtf16(u));
            t.Post();
            Exec("INSERT INTO D VALUES (" + std::to_string(id) + ", " + std::to_string(a) + ", " + std::to_string(b) +
                 ", '" + s + "', '" + u + "')");
        }
    }
    void TearDown() override {
        sqlite3_close(peer);
        db->Close();
    }
    void Exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(peer, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

    Rows Ours(const std::string& sql, bool live) { return OurTextRows(u"DIFF", sql, live); }
    Rows Peer(const std::string& sql) { return PeerTextRows(peer, sql); }

    void RunSeeded(bool rich);
    // E(ID, A, S): 25 rows on both sides.
    void MakeSecondTable();
    // count queries of the maker's kind, each compared as a multiset; copied and live results alternate.
    void RunUnordered(uint32_t defaultSeed, int count, Sql (QueryMaker::*make)());
    int64_t OursChanged(const std::string& sql) {
        TABSQuery q;
        q.SetDatabaseName(u"DIFF");
        q.SetSQLText(Utf8ToUtf16(sql));
        q.ExecSQL();
        return q.RowsAffected();
    }

    TempDir dir;
    std::unique_ptr<TABSDatabase> db;
    sqlite3* peer = nullptr;
};

void ABSSQLDifferential::RunSeeded(bool rich) {
    const char* seedText = std::getenv("BRIMLOW_SQL_SEED");
    const char* countText = std::getenv("BRIMLOW_SQL_QUERIES");
    const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 20261214u;
    const int count = countText ? std::atoi(countText) : 300;
    QueryMaker maker(seed, rich);
    int failures = 0;
    for (int i = 0; i < count && failures < 5; ++i) {
        std::vector<size_t> keys;
        const Sql sql = rich && i % 2 ? maker.Grouped(keys) : maker.Select(keys);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", query " + std::to_string(i) + ": " + sql.ours);
        Rows theirs = Peer(sql.peer);
        Normalise(theirs, keys);
        for (bool live : {false, true}) {
            Rows ours;
            try {
                ours = Ours(sql.ours, live);
            } catch (const std::exception& e) {
                ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e)) << (live ? " (live)" : "");
                ++failures;
                continue;
            }
            Normalise(ours, keys);
            if (ours != theirs) ++failures;
            EXPECT_EQ(ours, theirs) << "peer: " << sql.peer << (live ? " (live)" : "");
        }
    }
}

TEST_F(ABSSQLDifferential, SeededSelectsGiveThePeersRows) { RunSeeded(false); }

TEST_F(ABSSQLDifferential, SeededGroupsSubqueriesAndCasesGiveThePeersRows) { RunSeeded(true); }

void ABSSQLDifferential::MakeSecondTable() {
    {
        TABSTable e;
        e.SetDatabaseName(u"DIFF");
        e.SetTableName(u"E");
        e.AdvFieldDefs().Add(u"ID", A::aftInteger);
        e.AdvFieldDefs().Add(u"A", A::aftInteger);
        e.AdvFieldDefs().Add(u"S", A::aftString, 12);
        e.CreateTable();
        e.Open();
        Exec("CREATE TABLE E (ID INTEGER, A INTEGER, S TEXT)");
        QueryMaker values(11u);
        for (int id = 1; id <= 25; ++id) {
            const int a = values.Pick(19) - 9;
            const std::string text = values.Word();
            e.Append();
            e.FieldByName(u"ID")->SetAsInteger(id);
            e.FieldByName(u"A")->SetAsInteger(a);
            e.FieldByName(u"S")->SetAsString(Utf8ToUtf16(text));
            e.Post();
            Exec("INSERT INTO E VALUES (" + std::to_string(id) + ", " + std::to_string(a) + ", '" + text + "')");
        }
    }
}

void ABSSQLDifferential::RunUnordered(uint32_t defaultSeed, int count, Sql (QueryMaker::*make)()) {
    const char* seedText = std::getenv("BRIMLOW_SQL_SEED");
    const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : defaultSeed;
    QueryMaker maker(seed);
    int failures = 0;
    for (int i = 0; i < count && failures < 5; ++i) {
        const Sql sql = (maker.*make)();
        SCOPED_TRACE("seed " + std::to_string(seed) + ", query " + std::to_string(i) + ": " + sql.ours);
        Rows theirs = Peer(sql.peer);
        Normalise(theirs, {});
        Rows ours;
        try {
            ours = Ours(sql.ours, i % 2 == 1);
        } catch (const std::exception& e) {
            ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
            ++failures;
            continue;
        }
        Normalise(ours, {});
        if (ours != theirs) ++failures;
        EXPECT_EQ(ours, theirs) << "peer: " << sql.peer;
    }
}

TEST_F(ABSSQLDifferential, SeededJoinsGiveThePeersRows) {
    MakeSecondTable();
    RunUnordered(20261217u, 60, &QueryMaker::JoinQuery);
}

TEST_F(ABSSQLDifferential, SeededSetOperationsGiveThePeersRows) { RunUnordered(20261216u, 150, &QueryMaker::SetOperation); }

TEST_F(ABSSQLDifferential, SeededDerivedTablesGiveThePeersRows) {
    MakeSecondTable();
    RunUnordered(20261218u, 150, &QueryMaker::DerivedQuery);
}

TEST_F(ABSSQLDifferential, SeededDataStatementsChangeTheSameRows) {
    const char* seedText = std::getenv("BRIMLOW_SQL_SEED");
    const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 20261215u;
    QueryMaker maker(seed);
    const std::string all = "SELECT ID, A, B, S, U FROM D";
    int failures = 0;
    for (int i = 0; i < 120 && failures < 3; ++i) {
        const Sql sql = maker.Change();
        SCOPED_TRACE("seed " + std::to_string(seed) + ", statement " + std::to_string(i) + ": " + sql.ours);
        int64_t ours = -1;
        try {
            ours = OursChanged(sql.ours);
        } catch (const std::exception& e) {
            ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
            ++failures;
            continue;
        }
        ASSERT_EQ(sqlite3_exec(peer, sql.peer.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql.peer;
        EXPECT_EQ(ours, sqlite3_changes(peer)) << "peer: " << sql.peer;
        Rows mine = Ours(all, false), theirs = Peer(all);
        Normalise(mine, {});
        Normalise(theirs, {});
        if (mine != theirs || ours != sqlite3_changes(peer)) ++failures;
        EXPECT_EQ(mine, theirs) << "peer: " << sql.peer;
    }
}

} // namespace
} // namespace brimlow
