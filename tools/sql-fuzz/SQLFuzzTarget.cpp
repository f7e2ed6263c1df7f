// Fuzz target: the first byte chooses the options, the rest is UTF-8 text.
//   bit 0: ":" and "?" are parameters (a list of three is given), else ordinary characters;
//   bit 1: each command is read as a value expression, else as a condition;
//   bit 2: comparisons are case-insensitive; bit 3: partial keys;
//   bit 4: the tree is evaluated (fields are unbound, so most evaluations refuse; constants compute);
//   bit 5: each command is also read as a statement (SELECT and its clauses; nothing is run, no
//          database is named, so subqueries refuse).
// For every command the lexer cut, the grammar reads from each token position. A tree that was read
// must copy to a tree listed the same way (anything else aborts: a finding). Exceptions are the
// parser's normal way to refuse input; crashes, sanitizer reports, hangs and huge allocations are
// findings.
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "dbengine/query/ABSExpressions.h"
#include "dbengine/query/ABSSQLProcessor.h"
#include "platform/core/String.h"

namespace {

using namespace brimlow;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "finding: %s\n", what);
        std::abort();
    }
}

void ParseFrom(TABSLexer& lexer, int32_t tokenNo, uint8_t options) {
    TABSExpression e;
    e.FCaseInsensitive = (options & 4) != 0;
    e.FPartialKey = (options & 8) != 0;
    lexer.SetCurrentTokenNo(tokenNo);
    try {
        if (options & 2)
            e.ParseForValueExpression(lexer);
        else
            e.ParseForBooleanExpression(lexer);
    } catch (const std::exception&) {
        return;
    }
    if (e.Root()) Check(e.Root()->Clone()->Describe() == e.Describe(), "a copy of the tree lists differently");
    if (options & 16) {
        try {
            (void)e.GetValue(true);
        } catch (const std::exception&) {
        }
    }
}

void ParseStatement(TABSLexer& lexer) {
    lexer.SetCurrentTokenNo(0);
    TABSSQLUnion statement(lexer, nullptr);
    try {
        statement.Parse();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 64 * 1024) return 0;
    const uint8_t options = data[0];
    const String text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    TABSSQLParams params;
    TABSSQLParam& p1 = params.AddCreated();
    p1.Name = u"P1";
    p1.SetAsInteger(7);
    TABSSQLParam& p2 = params.AddCreated();
    p2.Name = u"name";
    p2.SetAsWideString(u"Щи");
    TABSSQLParam& p3 = params.AddCreated();
    p3.Name = u"empty";
    p3.Clear(TABSBaseFieldType::bftVarchar);
    try {
        TABSLexer lexer(text, (options & 1) ? &params : nullptr, (options & 1) == 0);
        while (lexer.GetNextCommand()) {
            const int32_t tokens = lexer.Command(lexer.CurrentCommandNo()).NumTokens();
            if (options & 32) ParseStatement(lexer);
            // Every start position for short commands; the first few for long ones.
            for (int32_t t = 0; t < tokens && t < 24; ++t) ParseFrom(lexer, t, options);
        }
    } catch (const std::exception&) {
    }
    return 0;
}

namespace brimlow::fuzz {

std::vector<std::string> SeedInputs() {
    const char* texts[] = {
        "select ID, ParentID, ItemType, Mark, Name from Recipes order by Level,SortCode",
        "a = 1 AND b = 2 OR NOT c IS NULL",
        "Name LIKE 'Sa%' AND x IN (1 2, 3) AND y NOT BETWEEN 1 AND 5",
        "((('a'))) || UPPER(TRIM(Name)) + SUBSTRING(x FROM 2 FOR 3)",
        "ABS(-x) + POWER(2, 10) * SQRT(4) / (a - b + c)",
        "x = :P1 OR y = ? OR z = :[name] OR w = :empty",
        "d = DATE '2024-02-01' AND t = TIME '12:00:00' AND s = TIMESTAMP '2024-02-01 12:00:00'",
        "x IS NOT FALSE; [Level] = 1; Recipes.Level <> 2 -- comment\n/* block */ a",
        "POSITION('a' IN Name) > LENGTH('abc') AND ROWNUM < 5",
        "1e+5 + .5 - 3.14 * 2147483647 + 'it''s' + \"q\" + `back\\`quote`",
        "select distinct top 5, 2 ID, Name as N, Mark * 2 M2 from Recipes r where [Level] > 1 and N like 'a%' "
        "group by ID, r.Name having count(*) > 1 order by 2 desc, Name",
        "select all r.*, ID ID, ID from \"book.qbk\".[Recipes] r password 'secret' order by 1",
        "select count distinct (Mark), sum(ID), avg(ID), min(Name), max(Name) from :P1 group by Mark",
        "select case when a > 1 then 'x' else coalesce(b, 'y') end, cast(ID as varchar(10)) from t where "
        "ID in (select ID from u) and exists (select * from v)",
    };
    std::vector<std::string> out;
    for (uint8_t options : {0, 1, 2, 3, 7, 11, 17, 18, 19, 32, 33, 34}) {
        for (const char* t : texts) out.push_back(std::string(1, static_cast<char>(options)) + t);
    }
    // Escapes, names that are no function, results no type holds; long flat runs and deep nesting
    // (the last one past the nesting limit).
    std::vector<std::string> more = {
        "Name LIKE '50%%' ESCAPE '%' OR Name LIKE 'a!_b' ESCAPE '!' OR Name LIKE 'x\\' ESCAPE '\\'",
        "frob(x) = 1 OR NULLIF(a, b) = 2 OR d = DATE '2024-02-30'",
        "2147483646 + 1 + 1 - 0 - 2147483646 * 65536 / 0 + LOG(0) + SQRT(-1) + CEIL(1e12)",
    };
    std::string ors = "x = 0", nested = "1", product = "x";
    for (int i = 1; i < 2000; ++i) ors += " OR x = " + std::to_string(i);
    for (int i = 0; i < 300; ++i) nested = "CASE WHEN x > " + std::to_string(i) + " THEN " + nested + " ELSE 0 END";
    for (int i = 0; i < 1200; ++i) product += " * 2";
    for (const std::string& t : {ors, nested, product}) more.push_back(t);
    for (uint8_t options : {0, 2, 18, 34})
        for (const std::string& t : more) out.push_back(std::string(1, static_cast<char>(options)) + t);
    return out;
}

} // namespace brimlow::fuzz
