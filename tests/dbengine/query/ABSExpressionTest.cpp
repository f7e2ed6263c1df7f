// Expressions: parse trees against hand-written ones, the grammar's errors, literal types, the NULL
// rules of comparisons and Boolean operators, function values, and filters, Locate and index use on a
// cursor.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/query/ABSExpressions.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "platform/core/Exceptions.h"
#include "testing/BookSchema.h"
#include "testing/BuildPaths.h"
#include "testing/EngineErrors.h"

namespace brimlow {
namespace expression_test {

using namespace brimlow::testing;
using O = TABSDataOperator;
using BT = TABSBaseFieldType;

// Parses text as a condition and returns the tree in its Describe form, so a test can compare
// whole trees as strings. GetNextCommand must run first, as it gives the parser its tokens. Tokens
// left after the condition are not checked here: "a != 1" comes back as just "a". A grammar error
// leaves as an exception, which the error table below relies on.
std::string Condition(const char* text) {
    TABSExpression e;
    TABSLexer lexer(S(text), nullptr, false);
    lexer.GetNextCommand();
    e.ParseForBooleanExpression(lexer);
    return Utf16ToUtf8(e.Describe());
}

// The same round trip through the value grammar: arithmetic, concatenation, functions and
// literals, with no comparison or Boolean operator at the top.
std::string Value(const char* text) {
    TABSExpression e;
    TABSLexer lexer(S(text), nullptr, false);
    lexer.GetNextCommand();
    e.ParseForValueExpression(lexer);
    return Utf16ToUtf8(e.Describe());
}

// Trees are compared as complete strings, so the number and order of children matter as much as
// the operators. SUB has a single child and means negation: "a - b + c" becomes one ADD over a,
// SUB(b) and c, while products nest to the left, so "a * b / c" is DIV over MUL(a, b) and c.
TEST(ABSExpression, ValueTrees) {
    struct Case {
        // Only names the case in a failure message; it takes no part in the check.
        const char* rule;
        const char* text;
        const char* tree;
    };
    const Case cases[] = {
        {"a minus is an added negation", "a - b + c", "ADD(a, SUB(b), c)"},
        {"products bind tighter", "1 + 2 * 3", "ADD(1, MUL(2, 3))"},
        {"products go left to right", "a * b / c", "DIV(MUL(a, b), c)"},
        {"negation", "-x", "SUB(x)"},
        {"plus on a text is a concatenation", "Name + 'x'", "CONCAT(Name, 'x')"},
        {"plus on a number is an addition", "ID + 1", "ADD(ID, 1)"},
        {"one concatenation node", "a || b + c", "CONCAT(a, b, c)"},
        {"parentheses group", "(a + b) * c", "MUL(ADD(a, b), c)"},
        {"bracketed reserved word", "[Level]", "Level"},
        {"qualified reserved word", "Recipes.Level", "Recipes.Level"},
        {"text functions", "UPPER(TRIM(Name))", "UPPER(TRIM(Name))"},
        {"substring with FROM and FOR", "SUBSTRING(Name FROM 2 FOR 3)", "SUBSTRING(Name, 2, 3)"},
        {"substring with commas", "SUBSTRING(Name, 2)", "SUBSTRING(Name, 2)"},
        {"position with IN", "POSITION('a' IN Name)", "POS('a', Name)"},
        {"length", "LENGTH(Name) * 2", "MUL(LENGTH(Name), 2)"},
        {"math functions", "ABS(-x) + POWER(2, 10)", "ADD(ABS(SUB(x)), POWER(2, 10))"},
        {"rownum", "ROWNUM", "ROWNUM()"},
        {"quote doubled inside a text", "'it''s'", "'it''s'"},
        {"deep parentheses", "((('a')))", "'a'"},
    };
    for (const Case& c : cases) EXPECT_EQ(Value(c.text), c.tree) << c.rule << ": " << c.text;
}

// "~nullfalse" marks a list folded from an OR of equalities. A three-valued equality with NULL
// gives FALSE, but a plain IN with a NULL operand gives NULL, and NOT turns those into TRUE and
// NULL. The mark keeps the folded list giving what the separate comparisons gave.
// NullRulesOfComparisonsAndLogic below holds both values.
TEST(ABSExpression, ConditionTrees) {
    struct Case {
        const char* rule;
        const char* text;
        const char* tree;
    };
    // "~2": two-valued logic (a null is lower than any value); "~partial": a prefix comparison.
    const Case cases[] = {
        {"one OR node", "a = 1 OR b = 2 OR c = 3", "OR(EQ(a, 1), EQ(b, 2), EQ(c, 3))"},
        {"a parenthesised OR stays a child", "(a = 1 OR b = 2) OR c = 3", "OR(OR(EQ(a, 1), EQ(b, 2)), EQ(c, 3))"},
        {"one AND node", "a = 1 AND b = 2 AND c = 3", "AND(EQ(a, 1), EQ(b, 2), EQ(c, 3))"},
        {"nested ANDs move to the root", "(a = 1) AND ((b = 2) AND c = 3)", "AND(EQ(a, 1), EQ(b, 2), EQ(c, 3))"},
        {"AND before OR", "a = 1 OR b = 2 AND c = 3", "OR(EQ(a, 1), AND(EQ(b, 2), EQ(c, 3)))"},
        {"an OR of one column's numbers is one list, false for NULL", "x = 1 OR x = 2.5", "IN(x, 1, 2.5)~nullfalse"},
        {"the list stands where the column's first term stood", "a = 1 OR b = 2 OR 3 = a OR a = 4",
         "OR(IN(a, 1, 3, 4)~nullfalse, EQ(b, 2))"},
        {"other terms of the column stay", "a = 1 OR a > 2 OR a = b OR a = 3",
         "OR(IN(a, 1, 3)~nullfalse, GT(a, 2), EQ(a, b))"},
        {"texts and NULL stay comparisons", "a = 1 OR a = 'x' OR a = NULL OR a = -2",
         "OR(EQ(a, 1), EQ(a, 'x')~2, EQ(a, NULL)~2, EQ(a, SUB(2)))"},
        {"a column named otherwise is another column", "a = 1 OR t.a = 2", "OR(EQ(a, 1), EQ(t.a, 2))"},
        {"a parenthesised OR folds on its own", "(a = 1 OR a = 2) OR a = 3", "OR(IN(a, 1, 2)~nullfalse, EQ(a, 3))"},
        {"NOT over a comparison", "NOT a = 1", "NOT(EQ(a, 1))"},
        {"IS NOT FALSE is the value itself", "x IS NOT FALSE", "x"},
        {"IS FALSE negates", "x IS FALSE", "NOT(x)"},
        {"IS UNKNOWN is IS NULL", "x IS UNKNOWN", "ISNULL(x)"},
        {"IS NULL", "x IS NULL", "ISNULL(x)"},
        {"IS NOT NULL", "x IS NOT NULL", "ISNOTNULL(x)"},
        {"a LIKE prefix is a partial equality", "Name LIKE 'Sa%'", "EQ(Name, 'Sa')~2~partial"},
        {"NOT LIKE prefix", "Name NOT LIKE 'Sa%'", "NE(Name, 'Sa')~2~partial"},
        {"a LIKE with an inner percent stays", "Name LIKE 'S%a%'", "LIKE(Name, 'S%a%')"},
        {"a LIKE with a leading percent stays", "Name LIKE '%a'", "LIKE(Name, '%a')"},
        {"a LIKE with ESCAPE stays", "Name LIKE 'S!%%' ESCAPE '!'", "LIKE(Name, 'S!%%')"},
        {"IN list", "x IN (1, 2, 3)", "IN(x, 1, 2, 3)"},
        {"IN list without commas", "x IN (1 2 3)", "IN(x, 1, 2, 3)"},
        {"NOT IN", "x NOT IN (1)", "NOTIN(x, 1)"},
        {"BETWEEN", "x BETWEEN 1 AND 5", "BETWEEN(x, 1, 5)"},
        {"empty text is IS NULL", "Name = ''", "ISNULL(Name)"},
        {"not empty text is IS NOT NULL", "Name <> ''", "ISNOTNULL(Name)"},
        {"NULL keyword compares in two-valued logic", "x = NULL", "EQ(x, NULL)~2"},
        {"a column against a number is three-valued", "a >= 1", "GE(a, 1)"},
        {"a column against a text is two-valued", "Name = 'x'", "EQ(Name, 'x')~2"},
        {"a function against a text is two-valued", "UPPER(Name) = 'X'", "EQ(UPPER(Name), 'X')~2"},
        {"two columns are three-valued", "a < b", "LT(a, b)"},
        {"\"!=\" is no operator: the condition ends at \"a\"", "a != 1", "a"},
        {"constant on the left", "5 < ID", "LT(5, ID)"},
        {"arithmetic operands", "a + 1 > b * 2", "GT(ADD(a, 1), MUL(b, 2))"},
        {"TRUE", "TRUE", "TRUE"},
        {"a column as a condition", "Done", "Done"},
    };
    for (const Case& c : cases) EXPECT_EQ(Condition(c.text), c.tree) << c.rule << ": " << c.text;
}

// The error code must match exactly, while the text need only contain the given piece. That keeps
// the cases independent of the rest of the message but still pins the position where one is given.
TEST(ABSExpression, GrammarErrorsWithCodeLineAndColumn) {
    struct Case {
        const char* text;
        int32_t code;
        const char* where; // a piece of the message
    };
    // Columns count from 1 and point at the first character of the offending token, the opening
    // quote of a text included. In "x IS MAYBE" the word starts at column 6; in "Name LIKE 'a'
    // ESCAPE 'ab'" the two-character escape text starts at column 22.
    const Case cases[] = {
        {"x IS MAYBE", 30067, "Token 'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE' found at line 1, column 6"},
        {"Name LIKE 'a' ESCAPE 'ab'", 20294, "at line 1, column 22"},
        {"a = 1 OR", 30070, "Boolean expression expected"},
        {"a = 1 AND\n  ;", 30069, "Boolean expression expected"},
        {"NOT NOT a = 1", 30066, "Boolean expression expected, but 'NOT' found at line 1, column 5"},
        {"UPPER() = 'A'", 30092, "String argument expected for function 'UPPER'"},
        {"d = DATE '2024-2-01'", 20284, "Token 'YYYY-MM-DD' expected, but '2024-2-01' found"},
        {"d = DATE 1", 20283, "Date string expected \"YYYY-MM-DD\", but found \"1\" at line 1, column 10"},
        {"ABS 1 > 0", 20261, "Token '(' expected, but '1' found at line 1, column 5"},
        {"POWER(2 3) > 0", 20267, "comma (\",\") expected but not found at line 1, column 9"},
        {"SUBSTRING(a 1) = 'x'", 30100, ""},
        {"COUNT(* x) > 1", 30073, "Token ')' expected, but 'x' found at line 1, column 9"},
        {"CASE x WHEN 1 THEN 2 > 0", 30472, "Token 'END' expected"},
        {"COALESCE(x +) > 0", 20275, "Token ')' expected"},
        {"x IN (SELECT ID FROM t)", 20290, "Subquery is not allowed here at line 1, column 7"},
        {"a = 1 OR frob(a) = 2", 20393, "Unknown function 'frob' at line 1, column 10"},
        {"NULLIF(a, 1) = 2", 20393, "Unknown function 'NULLIF' at line 1, column 1"},
        {"d = DATE '2024-02-30'", 20392, "Invalid DATE literal '2024-02-30' at line 1, column 10"},
        {"d = TIMESTAMP '2024-13-01 10:00:00'", 20392, "Invalid TIMESTAMP literal '2024-13-01 10:00:00'"},
    };
    for (const Case& c : cases) {
        // A parse that returns is recorded as a failure and the loop goes on to the next case. An
        // exception that is not an EABSException is not caught here and ends the test.
        try {
            Condition(c.text);
            ADD_FAILURE() << c.text << " raised nothing";
        } catch (const EABSException& e) {
            EXPECT_EQ(e.NativeError(), c.code) << c.text << ": " << Utf16ToUtf8(e.Message());
            EXPECT_NE(Utf16ToUtf8(e.Message()).find(c.where), std::string::npos)
                << c.text << ": " << Utf16ToUtf8(e.Message());
        }
    }
    // A filter that holds nothing but a comment has no condition to read, which is an error with
    // its own code and not a filter that accepts all rows.
    EXPECT_EQ(NativeErrorOf([] {
                  TABSExpression e;
                  e.ParseForFilter(nullptr, u" -- nothing\n", false, false);
              }),
              30119);
}

// Checks the type a literal gets from its spelling alone, before any column or operator can
// influence it. The type matters later, as it decides the result type of arithmetic and the way
// two operands are compared.
TEST(ABSExpression, LiteralTypes) {
    struct Case {
        const char* text;
        BT type;
        bool isNull;
    };
    // The 32-bit type ends one short of its real maximum: 2147483646 is still a 32-bit literal and
    // 2147483647 is already a 64-bit one. An exponent makes a number floating even when its value
    // is whole. An empty text is a NULL that keeps the text type, while the keyword NULL is a NULL
    // of the 32-bit integer type.
    const Case cases[] = {
        {"2147483646", BT::bftSignedInt32, false}, {"2147483647", BT::bftSignedInt64, false},
        {"1.5", BT::bftDouble, false},             {"1e+5", BT::bftDouble, false},
        {"'abc'", BT::bftVarchar, false},          {"'Щи'", BT::bftVarchar, false},
        {"'漢字'", BT::bftWideVarchar, false},     {"''", BT::bftVarchar, true},
        {"TRUE", BT::bftLogical, false},           {"NULL", BT::bftSignedInt32, true},
    };
    for (const Case& c : cases) {
        TABSExpression e;
        TABSLexer lexer(S(c.text), nullptr, false);
        lexer.GetNextCommand();
        e.ParseForValueExpression(lexer);
        // Fatal, because the next two lines go through the root pointer.
        ASSERT_NE(e.Root(), nullptr) << c.text;
        EXPECT_EQ(e.Root()->Value.DataType(), c.type) << c.text;
        EXPECT_EQ(e.Root()->Value.IsNull(), c.isNull) << c.text;
    }
}

// The grammar's production calls to read text as a condition or as a value (it must read).
int64_t ProductionCallsToRead(const String& text, bool condition) {
    TABSExpression e;
    TABSLexer lexer(text, nullptr, false);
    lexer.GetNextCommand();
    if (condition)
        e.ParseForBooleanExpression(lexer);
    else
        e.ParseForValueExpression(lexer);
    // EXPECT and not ASSERT: the fatal assertions of the test library return without a value, so
    // they cannot be used in a function that returns a count.
    EXPECT_FALSE(e.IsEmpty()) << Utf16ToUtf8(text);
    return e.ProductionCalls();
}

// Counts the grammar's production calls instead of measuring time, so the result does not depend
// on the machine or its load.
TEST(ABSExpression, ParsingIsNotExponentialInNesting) {
    // Each level of parentheses is read once per production: the calls grow at most quadratically.
    const auto calls = [](int depth, bool condition) {
        // Builds depth levels around one operand. For depth 2 the value is (('a')) and the
        // condition is (a = 1 AND (a = 1 AND 'a' = b)).
        String text;
        for (int i = 0; i < depth; ++i) text += condition ? u"(a = 1 AND " : u"(";
        text += u"'a'";
        if (condition) text += u" = b";
        for (int i = 0; i < depth; ++i) text += u")";
        return ProductionCallsToRead(text, condition);
    };
    for (bool condition : {false, true}) {
        const int64_t c5 = calls(5, condition), c10 = calls(10, condition), c20 = calls(20, condition);
        // Doubling the depth multiplies a quadratic cost by four, and the 40 covers the fixed part
        // that weighs most at small depths. A grammar that read each level twice would multiply
        // its calls by about 2 to the power of 5, or 32, between five and ten levels, and fail
        // here.
        EXPECT_LE(c10, 4 * c5 + 40) << condition;
        EXPECT_LE(c20, 4 * c10 + 40) << condition;
    }
    // The deepest nesting of parentheses the limit allows must still parse. A limit that refused
    // it would raise inside the call and fail the test.
    EXPECT_EQ(calls(kMaxSQLNesting, false) > 0, true);
    // A condition that is a value alone (no comparison follows) reads the value once, as a value
    // expression does: reading it again would read every level inside it again and keep a copy of
    // each, a cost that grows with the square of the depth.
    String nested = u"1";
    // Wraps the text from the inside out: the first round gives CASE WHEN x > 0 THEN 1 ELSE 0 END,
    // and the last one, with x > 99, becomes the outermost.
    for (int i = 0; i < 100; ++i) nested = u"CASE WHEN x > " + IntToStr(i) + u" THEN " + nested + u" ELSE 0 END";
    // The condition may cost 16 calls more than the value, a constant for the few productions
    // above it. One extra call per CASE level would already exceed that at 100 levels.
    EXPECT_LE(ProductionCallsToRead(nested, true), ProductionCallsToRead(nested, false) + 16);
}

// A leaf that counts its evaluations and the questions for its type (its value is the text 'a').
class CountingLeaf : public TABSExprNode {
public:
    // The counters belong to the caller and are only referred to, so they must exist whenever the
    // leaf is asked for its value or type.
    CountingLeaf(int64_t& evaluations, int64_t& typeAsks)
        : TABSExprNode(O::doUNDEFINED, true, false), FEvaluations(evaluations), FTypeAsks(typeAsks) {
        Value.SetAsAnsiString("a");
    }
    // Counts the call and hands out the stored value. A parent that asked for its operand twice,
    // for instance once to test for NULL and once to use it, would show up as a second evaluation.
    TABSVariant& GetDataValue() override {
        ++FEvaluations;
        return Value;
    }
    // Type questions are counted apart from evaluations because a parent may need the type before
    // it decides how to combine its operands, and that may happen once per level.
    TABSAdvancedFieldType GetDataType() override {
        ++FTypeAsks;
        return TABSAdvancedFieldType::aftString;
    }
    int32_t GetDataSize() override { return 1; }

protected:
    // A clone counts into the same counters as its source, so work moved to a copy of the tree is
    // not lost from the totals.
    std::unique_ptr<TABSExprNode> CloneOwn() const override {
        return std::make_unique<CountingLeaf>(FEvaluations, FTypeAsks);
    }

private:
    // In the test below the counters are declared after the expression and so go out of scope
    // before the tree that holds the leaf. The leaf's destruction therefore must not touch them.
    int64_t& FEvaluations;
    int64_t& FTypeAsks;
};

// Functions of text nested in their first argument cost what they hold: reading d levels takes at
// most d times the productions of one level, plus a constant (ten levels' worth), and evaluating them
// evaluates the innermost operand once and asks its type at most once per level.
TEST(ABSExpression, NestedFunctionsAreReadAndEvaluatedOncePerLevel) {
    // A form is the text put before and after its first operand at each level. SUBSTRING at depth
    // 2 reads SUBSTRING(SUBSTRING(t FROM 1) FROM 1).
    struct Form {
        const char* name;
        const char16_t *open, *close;
    };
    const Form forms[] = {
        {"UPPER", u"UPPER(", u")"},
        {"TRIM", u"TRIM(", u")"},
        {"SUBSTRING", u"SUBSTRING(", u" FROM 1)"},
        {"||", u"(", u" || 'x')"},
        {"COALESCE", u"COALESCE(", u", 'x')"},
    };
    for (const Form& form : forms) {
        int64_t oneLevel = 0;
        // Depth must start at 1, since that round sets the cost of one level which the bounds of
        // the later rounds use.
        for (int depth = 1; depth <= 30; ++depth) {
            SCOPED_TRACE(std::string(form.name) + " nested " + std::to_string(depth) + " deep");
            String text;
            for (int i = 0; i < depth; ++i) text += form.open;
            text += u"t";
            for (int i = 0; i < depth; ++i) text += form.close;
            TABSExpression e;
            TABSLexer lexer(text, nullptr, false);
            lexer.GetNextCommand();
            e.ParseForValueExpression(lexer);
            ASSERT_NE(e.Root(), nullptr);
            if (depth == 1) oneLevel = e.ProductionCalls();
            // At depth 30 the bound is 40 times the cost of one level. Reading an operand twice
            // per level would need about a billion times that cost, and the assertion stops the
            // test at the first depth that goes over, long before such a parse would start.
            ASSERT_LE(e.ProductionCalls(), (depth + 10) * oneLevel);
            // The column t, the first operand of the innermost level, is replaced by a counting leaf.
            TABSExprNode* level = e.Root();
            // Goes down depth - 1 first operands to reach the innermost level; at depth 3 that is
            // two steps from the root. For "||" this relies on a parenthesised concatenation
            // staying a node of its own: if it were merged into its parent, the walk would go past
            // the column.
            for (int i = 1; i < depth; ++i) level = level->Child(0);
            ASSERT_NE(AsFieldNode(level->Child(0)), nullptr);
            // Both start from zero after the parse, so only the evaluation that follows is
            // counted.
            int64_t evaluations = 0, typeAsks = 0;
            // The assignment destroys the column node and puts the leaf in its place. The tree was
            // parsed without a cursor, so the column has no record to read from, while the leaf
            // carries its own value.
            level->Children[0] = std::make_unique<CountingLeaf>(evaluations, typeAsks);
            e.Root()->GetDataValue();
            ASSERT_EQ(evaluations, 1);
            ASSERT_LE(typeAsks, depth);
        }
    }
}

// Long runs of OR, AND, "+" and list items stay flat, so their length costs no nesting; what nests
// (CASE in CASE, a chain of "*"; parentheses have a lower limit of their own) is refused past a depth the stack
// can hold everywhere the tree is walked, with an error instead of a crash.
TEST(ABSExpression, LongRunsStayFlatAndDeepNestingIsRefused) {
    // Returns the expression itself, so a caller can look at its tree, value or clone after the
    // lexer is gone.
    const auto parse = [](const String& text, bool condition) {
        auto e = std::make_unique<TABSExpression>();
        TABSLexer lexer(text, nullptr, false);
        lexer.GetNextCommand();
        if (condition) e->ParseForBooleanExpression(lexer);
        else e->ParseForValueExpression(lexer);
        return e;
    };
    // Four texts of 20,000 parts each. The IN list uses quoted numbers, so it covers a list of
    // texts, while the OR run uses bare numbers and can be folded into a list.
    String ors, ands, sum, in = u"x IN (";
    for (int i = 0; i < 20000; ++i) {
        const String n = Utf8ToUtf16(std::to_string(i));
        ors += (i ? u" OR x = " : u"x = ") + n;
        ands += (i ? u" AND x <> " : u"x <> ") + n;
        sum += (i ? u" + " : u"") + n;
        in += (i ? u", '" : u"'") + n + u"'";
    }
    auto orTree = parse(ors, true);
    EXPECT_EQ(orTree->Root()->Children.size(), 20001u) << "one list of the column and its 20,000 numbers";
    // Conditions with "<>" are not folded: the AND node holds the 20,000 comparisons side by side.
    EXPECT_EQ(parse(ands, true)->Root()->Children.size(), 20000u);
    EXPECT_EQ(parse(in + u")", true)->Root()->Children.size(), 20001u);
    auto sumTree = parse(sum, false);
    // The numbers 0 to 19999 add up to 199,990,000. Both this sum and the product 19999 * 20000 =
    // 399,980,000 fit a 32-bit integer, so neither side overflows.
    EXPECT_EQ(sumTree->GetValue(true)->AsInteger(), 19999 * 20000 / 2);
    // Cloning and describing walk the tree as well, so they are tried on the long list too.
    EXPECT_FALSE(orTree->Root()->Clone()->Describe().empty());

    // Depth 2 gives CASE WHEN 1 = 1 THEN CASE WHEN 1 = 1 THEN 7 ELSE 0 END ELSE 0 END. The 7 comes
    // out only if every level takes its THEN branch; one wrong branch gives 0.
    const auto nestedCase = [](int depth) {
        String text;
        for (int i = 0; i < depth; ++i) text += u"CASE WHEN 1 = 1 THEN ";
        text += u"7";
        for (int i = 0; i < depth; ++i) text += u" ELSE 0 END";
        return text;
    };
    auto deep = parse(nestedCase(900), false);
    EXPECT_EQ(deep->GetValue(true)->AsInteger(), 7) << "CASE nests 900 deep";
    // The clone must print exactly as its source does at this depth, which shows that copying and
    // printing both get through it.
    EXPECT_EQ(deep->Root()->Clone()->Describe(), deep->Describe());
    // Each "*" takes the product so far as its left operand, so 5,000 of them make a tree about
    // 5,000 levels deep although the text has no parentheses.
    String product = u"1";
    for (int i = 0; i < 5000; ++i) product += u" * 1";
    for (const String& text : {nestedCase(3000), product}) {
        // Both texts are tried as a value and as the right operand of a comparison, because the
        // value and condition grammars enter the nesting by different ways. Only the first 40
        // characters go into the failure message, since the texts are very long.
        EXPECT_EQ(NativeErrorOf([&] { parse(text, false); }), 20395) << Utf16ToUtf8(text.substr(0, 40));
        EXPECT_EQ(NativeErrorOf([&] { parse(u"0 < " + text, true); }), 20395) << Utf16ToUtf8(text.substr(0, 40));
    }
    // This parse uses a new expression and a new lexer, so it can fail only through a depth count
    // that outlives them, left raised by the refused parses above.
    EXPECT_EQ(parse(u"2 * 3", false)->GetValue(true)->AsInteger(), 6) << "the depth is given back after an error";
}

// --- evaluation ------------------------------------------------------------------------------------

std::unique_ptr<TABSExprNode> Int(int32_t v) {
    // These small builders make constant nodes by hand, so the evaluation tests do not depend on
    // the grammar or on the two-valued or three-valued logic it would choose.
    auto k = std::make_unique<TABSExprNodeConst>();
    k->Value.SetAsInteger(v);
    return k;
}
std::unique_ptr<TABSExprNode> Text(const char* v) {
    auto k = std::make_unique<TABSExprNodeConst>();
    k->Value.SetAsAnsiString(v);
    return k;
}
std::unique_ptr<TABSExprNode> Bool(bool v) {
    auto k = std::make_unique<TABSExprNodeConst>();
    k->Value.SetAsBoolean(v);
    return k;
}
// A NULL still has a type, and the operators look at it: the Boolean cases below pass a logical
// NULL, and LIKE needs a text one, as it refuses integers. The default is the type the keyword
// NULL gets.
std::unique_ptr<TABSExprNode> Null(BT type = BT::bftSignedInt32) {
    auto k = std::make_unique<TABSExprNodeConst>();
    k->Value.Clear(type);
    return k;
}
// threeValued picks the NULL rule under test; the two flags after it stay off for all cases here.
std::unique_ptr<TABSExprNode> Cmp(O op, std::unique_ptr<TABSExprNode> l, std::unique_ptr<TABSExprNode> r,
                                  bool threeValued) {
    return std::make_unique<TABSExprNodeComparison>(op, std::move(l), std::move(r), threeValued, false, false);
}
template <typename... N>
std::unique_ptr<TABSExprNode> Logic(O op, N... children) {
    // The children are added in the order of the arguments, and their positions carry meaning: IN
    // takes the tested value first and then its list, BETWEEN the value, the low bound and the
    // high bound. They are taken by value and moved because a node owns its children.
    auto node = std::make_unique<TABSExprNodeBoolean>(op, true, false);
    (node->AddChild(std::move(children)), ...);
    return node;
}

// "T", "F" or "NULL".
std::string Truth(std::unique_ptr<TABSExprNode> root) {
    // The variant lives in the tree, which this function owns until it returns, so the answer is
    // turned into a string here. NULL is tested first because it has no truth value to read.
    TABSVariant& v = root->GetDataValue();
    return v.IsNull() ? "NULL" : v.AsBoolean() ? "T" : "F";
}

// In two-valued logic NULL equals NULL and is lower than any value, so NULL < 5 is TRUE. In
// three-valued logic a comparison with NULL gives FALSE and not NULL; a NULL result comes from
// AND, OR, NOT, IN, BETWEEN and LIKE. A NULL inside an IN list is merely no match: 3 NOT IN (1,
// NULL) is TRUE, where standard SQL gives unknown.
TEST(ABSExpression, NullRulesOfComparisonsAndLogic) {
    struct Case {
        const char* rule;
        std::unique_ptr<TABSExprNode> root;
        const char* expected;
    };
    // Not const, because the loop moves each tree out of its case; a case can be evaluated only
    // once.
    Case cases[] = {
        {"NULL = NULL, two-valued", Cmp(O::doEQ, Null(), Null(), false), "T"},
        {"NULL < 5, two-valued", Cmp(O::doLT, Null(), Int(5), false), "T"},
        {"NULL <> 5, two-valued", Cmp(O::doNE, Null(), Int(5), false), "T"},
        {"NULL = NULL, three-valued", Cmp(O::doEQ, Null(), Null(), true), "F"},
        {"NULL < 5, three-valued", Cmp(O::doLT, Null(), Int(5), true), "F"},
        {"NULL <> 5, three-valued", Cmp(O::doNE, Null(), Int(5), true), "F"},
        {"NULL AND FALSE", Logic(O::doAND, Null(BT::bftLogical), Bool(false)), "F"},
        {"NULL AND TRUE", Logic(O::doAND, Null(BT::bftLogical), Bool(true)), "NULL"},
        {"NULL OR TRUE", Logic(O::doOR, Null(BT::bftLogical), Bool(true)), "T"},
        {"NULL OR FALSE", Logic(O::doOR, Null(BT::bftLogical), Bool(false)), "NULL"},
        {"NOT NULL", Logic(O::doNOT, Null(BT::bftLogical)), "NULL"},
        {"NULL IN (1, 2)", Logic(O::doIN, Null(), Int(1), Int(2)), "NULL"},
        {"3 IN (1, NULL)", Logic(O::doIN, Int(3), Int(1), Null()), "F"},
        {"3 NOT IN (1, NULL)", Logic(O::doNOTIN, Int(3), Int(1), Null()), "T"},
        {"IN lists ignore case", Logic(O::doIN, Text("abc"), Text("x"), Text("ABC")), "T"},
        {"5 BETWEEN 5 AND 5", Logic(O::doBETWEEN, Int(5), Int(5), Int(5)), "T"},
        {"a NULL bound", Logic(O::doBETWEEN, Int(5), Null(), Int(9)), "NULL"},
        {"NOT BETWEEN", Logic(O::doNOTBETWEEN, Int(10), Int(5), Int(9)), "T"},
        {"BETWEEN ignores case", Logic(O::doBETWEEN, Text("b"), Text("A"), Text("C")), "T"},
        {"NULL text LIKE '%'", Logic(O::doLIKE, Null(BT::bftVarchar), Text("%")), "T"},
        {"text LIKE a NULL pattern", Logic(O::doLIKE, Text("a"), Null(BT::bftVarchar)), "NULL"},
        {"LIKE with one-character wildcard", Logic(O::doLIKE, Text("cat"), Text("c_t")), "T"},
        {"IS NULL is never null", Logic(O::doISNULL, Null()), "T"},
        {"IS NOT NULL", Logic(O::doISNOTNULL, Int(1)), "T"},
    };
    for (Case& c : cases) EXPECT_EQ(Truth(std::move(c.root)), c.expected) << c.rule;
    // LIKE does not convert numbers to text: integer operands raise an error.
    EXPECT_EQ(NativeErrorOf([] { Truth(Logic(O::doLIKE, Int(1), Int(2))); }), 30120);
}

// The value of a constant expression as text, through the grammar.
std::string Evaluate(const char* text) {
    // Uses the parse for default values because it reports text that is not exactly one value by
    // returning false, which then appears as a readable marker in the comparison.
    TABSExpression e;
    if (!e.ParseForDefaultValueExpression(S(text))) return "<not one value>";
    TABSVariant* v = e.GetValue(true);
    // A missing value and a NULL value read the same here. An empty text also ends up as NULL, so
    // no case can expect an empty string.
    if (!v || v->IsNull()) return "NULL";
    TABSVariant t;
    t.Assign(*v, true);
    t.Cast(BT::bftWideVarchar);
    return Utf16ToUtf8(t.AsWideString());
}

TEST(ABSExpression, FunctionValues) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Two integers divide as integers, so 7 / 2 is 3, and one floating operand is enough for 3.5.
    // Text positions count from 1, and POS gives 0 for no match. SUBSTRING treats a start of 0
    // like 1. FLOOR goes towards minus infinity, so -1.2 becomes -2. RAND gives 0 for a limit of
    // zero or below.
    const Case cases[] = {
        {"7 / 2", "3"},
        {"7.0 / 2", "3.5"},
        {"1 - 2", "-1"},
        {"2 * 3 + 4", "10"},
        {"'ab' || 'cd' || 'e'", "abcde"},
        {"'ab' + 1", "ab1"},
        {"UPPER('abc')", "ABC"},
        {"LOWER('ÀБВ')", "àбв"},
        {"TRIM('  a b  ')", "a b"},
        {"LTRIM('  a ')", "a "},
        {"RTRIM('  a ')", "  a"},
        {"LENGTH('abc')", "3"},
        {"LENGTH('漢字')", "2"},
        {"POS('c', 'abcd')", "3"},
        {"POS('x', 'abcd')", "0"},
        {"SUBSTRING('abcdef', 0, 2)", "ab"},
        {"SUBSTRING('abcdef' FROM 3)", "cdef"},
        {"SUBSTRING('abcdef', 9, 2)", "NULL"}, // an empty text is NULL
        {"ABS(-5)", "5"},
        {"SQR(7)", "49"},
        {"SIGN(-0.5)", "-1"},
        {"CEIL(1.2)", "2"},
        {"FLOOR(-1.2)", "-2"},
        {"SQRT(16)", "4"},
        {"POWER(2, 10)", "1024"},
        {"RAND(0)", "0"},
        {"RAND(-3)", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
    // Parsing must succeed and the error must come from GetValue. This keeps a fault in the text
    // of a case apart from the failure of the function it is meant to test.
    const auto raises = [](const char* text) {
        TABSExpression e;
        EXPECT_TRUE(e.ParseForDefaultValueExpression(S(text))) << text;
        e.GetValue(true);
    };
    // A result a function or an operator cannot give is an engine error that names it.
    const struct {
        const char* text;
        const char16_t* message;
    } failures[] = {
        {"SQRT(-1)", u"Invalid floating point operation in function 'SQRT' - Native error: 20391"},
        {"LOG(0)", u"Floating point division by zero in function 'LOG' - Native error: 20391"},
        {"LOG(-1)", u"Invalid floating point operation in function 'LOG' - Native error: 20391"},
        {"EXP(1000)", u"Floating point overflow in function 'EXP' - Native error: 20391"},
        {"ACOS(2)", u"Invalid floating point operation in function 'ACOS' - Native error: 20391"},
        {"POWER(10, 400)", u"Floating point overflow in function 'POWER' - Native error: 20391"},
        {"POWER(0, -1)", u"Floating point division by zero in function 'POWER' - Native error: 20391"},
        {"CEIL(1e12)", u"Integer overflow in 'CEIL' - Native error: 20390"},
        {"ROUND(-1e12)", u"Integer overflow in 'ROUND' - Native error: 20390"},
        {"2147483646 + 1 + 1", u"Integer overflow in '+' - Native error: 20390"},
        {"0 - 2147483646 - 2 - 1", u"Integer overflow in '-' - Native error: 20390"},
        {"65536 * 65536", u"Integer overflow in '*' - Native error: 20390"},
        {"7 / 0", u"Division error: Division by zero - Native error: 30128"},
        {"7.5 / 0", u"Division error: Floating point division by zero - Native error: 30128"},
    };
    // The integer cases sit just past the 32-bit range. 2147483646 + 1 still fits as 2147483647
    // and the second + 1 does not; the literal 2147483647 would have been 64-bit and hidden the
    // overflow. 0 - 2147483646 - 2 - 1 would be -2147483649, and 65536 * 65536 is 2 to the power
    // of 32. The whole message is compared, so it must also name the right function or operator.
    for (const auto& f : failures) EXPECT_EQ(ErrorTextOf([&] { raises(f.text); }), f.message) << f.text;
    EXPECT_EQ(Evaluate("0 - 2147483646 - 2"), "-2147483648") << "the smallest value is a difference that fits";
    // The result is random, so only its range can be checked: 0 is possible, 10 is not.
    const int32_t r = std::stoi(Evaluate("RAND(10)"));
    EXPECT_TRUE(r >= 0 && r < 10) << r;
}

// Integer arithmetic takes the result type of tests/dbengine/query/data/integer_arithmetic.tsv.
TEST(ABSExpression, IntegerArithmeticResultTypes) {
    // Maps the type names of the data file to field types. A name that is not listed here makes
    // at() throw and ends the test.
    const std::map<std::string, BT> types = {{"I8", BT::bftSignedInt8},    {"I16", BT::bftSignedInt16},
                                             {"I32", BT::bftSignedInt32},  {"I64", BT::bftSignedInt64},
                                             {"U8", BT::bftUnsignedInt8},  {"U16", BT::bftUnsignedInt16},
                                             {"U32", BT::bftUnsignedInt32}};
    std::ifstream in(testing::SourceDir() + "/tests/dbengine/query/data/integer_arithmetic.tsv");
    ASSERT_TRUE(in) << "data file";
    // Sets the number first and casts afterwards, so the node holds the value in exactly the
    // requested width. The value must fit that type.
    const auto typed = [](BT t, int32_t v) {
        auto k = std::make_unique<TABSExprNodeConst>();
        k->Value.SetAsInteger(v);
        k->Value.Cast(t);
        return k;
    };
    std::vector<std::string> columns;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream split(line);
        for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
        // The line starting with "# left" is the heading: its first cell is dropped and the others
        // name the right operand's type for each column. It has to come before the data rows, as
        // the next line skips it together with the other "#" lines.
        if (line.rfind("# left", 0) == 0) columns.assign(cells.begin() + 1, cells.end());
        if (line.empty() || line[0] == '#') continue;
        // A row is the left operand's type followed by one result type per column. The check also
        // fails when no heading was read, as there are no columns then.
        ASSERT_EQ(cells.size(), columns.size() + 1) << line;
        ++rows;
        for (size_t i = 0; i < columns.size(); ++i) {
            // Addition and multiplication share one expected type per pair of operands.
            for (O op : {O::doADD, O::doMUL}) {
                TABSExprNodeArithmetic node(op, true, false);
                // The operands 3 and 2 give 5 and 6, small enough for all seven types, so the
                // result type alone is under test and nothing can overflow.
                node.AddChild(typed(types.at(cells[0]), 3));
                node.AddChild(typed(types.at(columns[i]), 2));
                TABSVariant& v = node.GetDataValue();
                EXPECT_EQ(v.DataType(), types.at(cells[i + 1])) << cells[0] << " " << ABSDataOperatorId(op) << " " << columns[i];
                EXPECT_EQ(v.AsInt64(), op == O::doADD ? 5 : 6);
            }
        }
    }
    // One row for each type in the map. Without this check, a file with rows missing would pass
    // unnoticed.
    EXPECT_EQ(rows, 7);
    // Every operator of every width gives the exact result where its result type holds it and raises
    // where it does not; nothing wraps. "a - b" is ADD(a, SUB(b)): a difference is computed as one,
    // so it fits where the negation alone would not (an unsigned subtrahend).
    struct Case {
        O op;
        BT left;
        int32_t a;
        BT right; // bftUnknown: a unary minus of the left operand
        int32_t b;
        const char* result; // "+" or "-" or "*" or "/": the operator named by the overflow error
    };
    const BT none = BT::bftUnknown;
    // Most cases come in pairs around a limit: 181 * 181 = 32761 fits 16 bits and 182 * 182 =
    // 33124 does not; 200 + 55 = 255 fits an unsigned byte and 200 + 56 does not. 65536 * 32768 is
    // one more than the 32-bit maximum, while the negative product is exactly the minimum. The
    // minimum is written as -2147483647 - 1 because 2147483648 is not an int literal in C++.
    const Case cases[] = {
        {O::doADD, BT::bftSignedInt8, 100, BT::bftSignedInt8, 27, "127"},
        {O::doADD, BT::bftSignedInt8, 100, BT::bftSignedInt8, 28, "+"},
        {O::doADD, BT::bftSignedInt16, 32767, BT::bftSignedInt8, -1, "32766"},
        {O::doADD, BT::bftSignedInt16, 32767, BT::bftSignedInt16, 1, "+"},
        {O::doADD, BT::bftUnsignedInt8, 200, BT::bftUnsignedInt8, 55, "255"},
        {O::doADD, BT::bftUnsignedInt8, 200, BT::bftUnsignedInt8, 56, "+"},
        {O::doADD, BT::bftSignedInt32, 2147483647, BT::bftSignedInt32, 1, "+"},
        {O::doADD, BT::bftUnsignedInt32, 5, BT::bftUnsignedInt32, 7, "12"},
        {O::doSUB, BT::bftUnsignedInt16, 5, BT::bftUnsignedInt16, 3, "2"},
        {O::doSUB, BT::bftUnsignedInt16, 3, BT::bftUnsignedInt16, 5, "-"},
        {O::doSUB, BT::bftSignedInt32, 10, BT::bftUnsignedInt16, 65535, "-65525"},
        {O::doSUB, BT::bftSignedInt32, -2147483647, BT::bftSignedInt32, 1, "-2147483648"},
        {O::doSUB, BT::bftSignedInt32, -2147483647, BT::bftSignedInt32, 2, "-"},
        {O::doSUB, BT::bftSignedInt32, 0, BT::bftSignedInt32, -2147483647 - 1, "-"},
        {O::doSUB, BT::bftSignedInt32, -2147483647 - 1, none, 0, "-"},
        {O::doSUB, BT::bftSignedInt8, -128, none, 0, "-"},
        {O::doSUB, BT::bftUnsignedInt8, 5, none, 0, "-"},
        {O::doSUB, BT::bftUnsignedInt8, 0, none, 0, "0"},
        {O::doMUL, BT::bftSignedInt16, 181, BT::bftSignedInt16, 181, "32761"},
        {O::doMUL, BT::bftSignedInt16, 182, BT::bftSignedInt16, 182, "*"},
        {O::doMUL, BT::bftSignedInt32, 65536, BT::bftSignedInt32, 32768, "*"},
        {O::doMUL, BT::bftSignedInt32, 65536, BT::bftSignedInt32, -32768, "-2147483648"},
        {O::doMUL, BT::bftSignedInt32, 65536, BT::bftSignedInt64, 65536, "4294967296"},
        {O::doDIV, BT::bftSignedInt8, -128, BT::bftSignedInt8, -1, "/"},
        {O::doDIV, BT::bftSignedInt32, -2147483647 - 1, BT::bftSignedInt32, -1, "/"},
        {O::doDIV, BT::bftSignedInt32, -2147483647 - 1, BT::bftSignedInt32, 2, "-1073741824"},
    };
    for (const Case& c : cases) {
        // "-": ADD(a, SUB(b)), or SUB(a) alone.
        const O op = c.op == O::doSUB && c.right != none ? O::doADD : c.op;
        TABSExprNodeArithmetic node(op, true, false);
        node.AddChild(typed(c.left, c.a));
        if (c.right != none) {
            std::unique_ptr<TABSExprNode> right = typed(c.right, c.b);
            // A subtraction is built as the grammar builds it, with the right operand wrapped in a
            // SUB node under the ADD. Without a right operand the node itself is the SUB and has
            // the left operand as its only child.
            if (c.op == O::doSUB) {
                auto negation = std::make_unique<TABSExprNodeArithmetic>(O::doSUB, true, false);
                negation->AddChild(std::move(right));
                right = std::move(negation);
            }
            node.AddChild(std::move(right));
        }
        const std::string sign = c.result;
        // The result text selects the expectation: a lone sign stands for the overflow error of
        // that operator, "/" for the division error, and other text is the value itself. Whole
        // strings are compared, so "-65525" is not mistaken for the sign "-".
        const String expected = sign == "/" ? u"Division error: Integer overflow - Native error: 30128"
                                : sign == "+" || sign == "-" || sign == "*"
                                    ? u"Integer overflow in '" + S(sign) + u"' - Native error: 20390"
                                    : u"(no error)";
        String value;
        EXPECT_EQ(ErrorTextOf([&] { value = node.GetDataValue().AsWideString(); }), expected)
            << ABSDataOperatorId(c.op) << " " << c.a << " " << c.b;
        // When an error was expected, value was never assigned, so it is compared only in the
        // other cases.
        if (expected == u"(no error)") {
            EXPECT_EQ(Utf16ToUtf8(value), c.result) << ABSDataOperatorId(c.op) << " " << c.a;
        }
    }
}

// A default value must be one complete value. Left-over tokens ("1 2"), a second command ("1; 2")
// and an unfinished sum ("1 +") are answered with false, not with an exception.
TEST(ABSExpression, DefaultValueExpressions) {
    EXPECT_FALSE(TABSExpression().ParseForDefaultValueExpression(u"1 2"));
    EXPECT_FALSE(TABSExpression().ParseForDefaultValueExpression(u"1; 2"));
    EXPECT_FALSE(TABSExpression().ParseForDefaultValueExpression(u"1 +"));
    EXPECT_TRUE(TABSExpression().ParseForDefaultValueExpression(u"1 + 2"));
    // Wraps the text in a text variant, because the check works on a stored default value and only
    // a text can hold an expression; the integer 5 at the end is therefore not one.
    const auto isExpression = [](const char* text) {
        TABSVariant v;
        v.SetAsAnsiString(text);
        return IsDefaultValueExpression(v);
    };
    EXPECT_FALSE(isExpression("123")) << "prints as itself";
    EXPECT_FALSE(isExpression("word")) << "a bare word is a field reference";
    EXPECT_TRUE(isExpression("1 + 2"));
    EXPECT_TRUE(isExpression("UPPER('a')"));
    TABSVariant number;
    number.SetAsInteger(5);
    EXPECT_FALSE(IsDefaultValueExpression(number));
}

// --- on a cursor -----------------------------------------------------------------------------------

// ID, A, B (integers), Name (string 20), Wide (wide string 20), Day (date); idxID on ID, idxAB on (A, B).
void DefineFilterTable(TABSFieldDefs& defs) {
    // The order of these calls fixes the field numbers: the fixture below fills the fields by
    // position, 0 for ID up to 5 for Day. A field inserted in between would shift them.
    AddBookField(defs, u"ID", TABSAdvancedFieldType::aftInteger);
    AddBookField(defs, u"A", TABSAdvancedFieldType::aftInteger);
    AddBookField(defs, u"B", TABSAdvancedFieldType::aftInteger);
    AddBookField(defs, u"Name", TABSAdvancedFieldType::aftString, 20);
    AddBookField(defs, u"Wide", TABSAdvancedFieldType::aftWideString, 20);
    AddBookField(defs, u"Day", TABSAdvancedFieldType::aftDate);
}

// Row i's Day: 2024-01-01 (day number 45292 of the platform's date-times) plus i.
constexpr int32_t kFirstDay = 45292;

// Each test gets a new in-memory table of 60 rows with known values and one open cursor on it. The
// session is declared before the cursor, so it is destroyed after it; the cursor keeps a pointer
// to it.
struct ExpressionCursorTest : ::testing::Test {
    TABSLocalSession session;
    TABSLocalCursor c;
    static constexpr int kRows = 60;

    ExpressionCursorTest() {
        session.DatabaseName = u"MEMORY";
        session.SetConnected(true);
        {
            // A separate cursor creates the table and goes out of scope before c opens it.
            TABSLocalCursor maker;
            Bind(maker);
            TABSFieldDefs f;
            DefineFilterTable(f);
            TABSIndexDefs i;
            DefineRecipesIndexes(i);
            TABSIndexDef* ab = i.AddCreated();
            ab->SetName(u"idxAB");
            // The lists run in parallel, one entry per key column. A comes before B, which decides
            // what the index can serve: A alone or A with B, but not B alone.
            ab->AssignByNames({u"A", u"B"}, {u"ASC", u"ASC"}, {u"", u""});
            maker.CreateTable(f, i, TABSConstraintDefs());
        }
        Bind(c);
        c.OpenTableByFieldDefs(TABSFieldDefs(), TABSIndexDefs(), TABSConstraintDefs());
        c.InternalInitFieldDefs();
        // The cursor reads and writes rows through this buffer. It belongs to the fixture, whose
        // destructor frees it.
        c.FCurrentRecordBuffer = c.AllocateRecordBuffer();
        // Row i: ID i, A i % 5, B i % 7, Name "n<i>" (NULL for every tenth), Wide "Щ<i>".
        for (int32_t i = 1; i <= kRows; ++i) {
            // Starts each row from an initialised record. Rows divisible by ten do not set Name
            // and need it to be NULL; without this step row 10 could keep the "n9" of the row
            // before.
            c.InternalInitRecord(c.FCurrentRecordBuffer, true);
            Set(0, i);
            Set(1, i % 5);
            Set(2, i % 7);
            if (i % 10 != 0) {
                TABSVariant name;
                name.SetAsAnsiString("n" + std::to_string(i));
                c.SetFieldValue(name, 3, true);
            }
            TABSVariant wide;
            wide.SetAsWideString(u"Щ" + S(std::to_string(i)));
            c.SetFieldValue(wide, 4, true);
            TABSVariant day;
            day.SetAsTDate(kFirstDay + i);
            c.SetFieldValue(day, 5, true);
            c.InternalInsert();
            c.InternalPost(true);
        }
    }
    // Takes things down in reverse: the filter goes first, even if a failed test left one active,
    // then the buffer while the cursor is still open, then the table is closed. Only after that
    // does a second cursor delete it.
    ~ExpressionCursorTest() override {
        c.DeactivateFilters();
        c.FreeRecordBuffer(c.FCurrentRecordBuffer);
        c.CloseTable();
        TABSLocalCursor dropper;
        Bind(dropper);
        dropper.DeleteTable();
    }
    void Bind(TABSLocalCursor& cursor) {
        cursor.Session = &session;
        cursor.TableName = u"F";
    }
    void Set(int32_t field, int32_t v) {
        TABSVariant value;
        value.SetAsInteger(v);
        c.SetFieldValue(value, field, true);
    }
    int32_t CurrentID() {
        TABSVariant v;
        c.GetFieldValue(v, 0, true);
        return v.AsInteger();
    }
    // IDs the cursor shows under the filter, and how many records the search read to find them.
    std::vector<int32_t> Filtered(const char16_t* filter, int64_t* read = nullptr, bool caseInsensitive = false,
                                  bool partialKey = false) {
        // Sets the filter, walks from before the first record until no further one is returned,
        // and takes the filter off again so that calls within one test do not affect each other.
        c.ActivateFilters(filter, caseInsensitive, partialKey);
        // The counter keeps running over the life of the table, so the cost of one scan is a
        // difference. It is read after the filter is set, which leaves out whatever setting it may
        // read.
        const int64_t before = c.TableData()->ScanRecordsRead;
        std::vector<int32_t> ids;
        c.InternalFirst();
        while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) ids.push_back(CurrentID());
        if (read) *read = c.TableData()->ScanRecordsRead - before;
        c.DeactivateFilters();
        return ids;
    }
    // The scan conditions of a filter over the table's indexes: the expression's own item first.
    void ScanConditions(TABSExpression& e, TABSScanSearchConditionArray& conditions, const char16_t* filter) {
        // conditions receives a pointer to e, so a caller must declare the expression first to
        // have it outlive the conditions. Item 0 is the expression itself, and the index
        // conditions follow from 1.
        e.ParseForFilter(&c, filter, false, false);
        conditions.AddExpression(&e);
        conditions.CreateIndexScanConditionsFromExpressions(c.FIndexDefs.get(), 0);
    }
    // The IDs of the rows a predicate on (id, a, b, name) accepts.
    template <typename P>
    static std::vector<int32_t> Rows(P p) {
        // Uses the same formulas as the rows written by the constructor; the two must change
        // together. The IDs come in ascending order, and the tests compare order as well, so a
        // search through an index must still give the rows in ID order.
        std::vector<int32_t> ids;
        for (int32_t i = 1; i <= kRows; ++i)
            if (p(i, i % 5, i % 7, i % 10 != 0)) ids.push_back(i);
        return ids;
    }
};

TEST_F(ExpressionCursorTest, FiltersSelectTheRowsTheirConditionsDescribe) {
    using V = std::vector<int32_t>;
    EXPECT_EQ(Filtered(u"ID = 7"), V{7});
    EXPECT_EQ(Filtered(u"A = 1 AND B = 2"), Rows([](int, int a, int b, bool) { return a == 1 && b == 2; }));
    EXPECT_EQ(Filtered(u"A = 1 OR B = 2"), Rows([](int, int a, int b, bool) { return a == 1 || b == 2; }));
    // ID * 2 between 10 and 20 leaves IDs 5 to 10, and B = 0 takes out 7, so 5, 6, 8, 9 and 10
    // remain. The arithmetic on the column must be evaluated row by row.
    EXPECT_EQ(Filtered(u"ID * 2 BETWEEN 10 AND 20 AND NOT B = 0"),
              Rows([](int id, int, int b, bool) { return id * 2 >= 10 && id * 2 <= 20 && b != 0; }));
    EXPECT_EQ(Filtered(u"Name IS NULL"), (V{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(Filtered(u"Name = ''"), (V{10, 20, 30, 40, 50, 60})) << "'' is NULL";
    // ID 50 is missing from the list because its Name is NULL, as for all multiples of ten.
    EXPECT_EQ(Filtered(u"Name LIKE 'n5%'"), (V{5, 51, 52, 53, 54, 55, 56, 57, 58, 59}));
    EXPECT_EQ(Filtered(u"Name LIKE '%9'"), (V{9, 19, 29, 39, 49, 59}));
    EXPECT_EQ(Filtered(u"UPPER(Name) = 'N7'"), V{7});
    EXPECT_EQ(Filtered(u"Name = 'N7'", nullptr, true), V{7}) << "case-insensitive filter";
    EXPECT_EQ(Filtered(u"Name = 'n5*'", nullptr, false, true), (V{5, 51, 52, 53, 54, 55, 56, 57, 58, 59}))
        << "partial key";
    EXPECT_EQ(Filtered(u"Wide = 'Щ12'"), V{12});
    EXPECT_EQ(Filtered(u"Name = 'Щ12'"), V{}) << "a wide text that the 8-bit column cannot hold matches nothing";
    EXPECT_EQ(Filtered(u"ID IN (3, 33, 99) ; ID = 1"), (V{3, 33})) << "only the first command";
    EXPECT_EQ(Filtered(u"ID < 3 junk"), (V{1, 2})) << "tokens after the condition are ignored";
    // A filter has no way to receive parameter values, so a parameter is refused when the filter
    // is set.
    EXPECT_EQ(NativeErrorOf([&] { c.ActivateFilters(u"ID = :p", false, false); }), 30358);
}

TEST_F(ExpressionCursorTest, ComparisonsOnIndexedColumnsScanTheIndex) {
    int64_t read = 0;
    EXPECT_EQ(Filtered(u"ID = 7", &read), std::vector<int32_t>{7});
    EXPECT_LE(read, 2) << "idxID finds the one record";
    // The constant on the left: the index is scanned from ID 55 on (a wide range would be scanned in
    // full, as reading all records costs less there).
    EXPECT_EQ(Filtered(u"55 < ID", &read), Rows([](int id, int, int, bool) { return id > 55; }));
    // Five rows match, 56 to 60, and one more read is allowed for finding the end of the range.
    EXPECT_LE(read, 6) << "the scan starts after ID 55";
    EXPECT_EQ(Filtered(u"ID <= 3", &read), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_LE(read, 4);
    // Both columns of idxAB make one key: only the matching rows are read.
    const auto both = Rows([](int, int a, int b, bool) { return a == 1 && b == 2; });
    EXPECT_EQ(Filtered(u"A = 1 AND B = 2", &read), both);
    // Only IDs 16 and 51 have A = 1 and B = 2, so at most three records may be read. Using A alone
    // would read the 12 rows with A = 1 and fail.
    EXPECT_LE(read, static_cast<int64_t>(both.size()) + 1);
    // A condition no index serves reads every record.
    EXPECT_EQ(Filtered(u"B = 2", &read).size(), Rows([](int, int, int b, bool) { return b == 2; }).size());
    EXPECT_GE(read, kRows);
}

TEST_F(ExpressionCursorTest, AnEqualityAndBoundsOnTheNextColumnReadOnlyTheRowsBetween) {
    // Each case states the same range in another way: two comparisons, BETWEEN, constants on the
    // left or the terms in another order. B runs from 0 to 6, so -1 and 9 stand for a side without
    // a bound, and low 1 with high 0 describes the empty range of BETWEEN 4 AND 2.
    struct Case {
        const char16_t* filter;
        int low, high; // B's bounds under A = 1 (inclusive)
        bool bothBounds;
        int idAbove = 0;
    } cases[] = {
        {u"A = 1 AND B >= 2 AND B <= 4", 2, 4, true},
        {u"A = 1 AND B BETWEEN 2 AND 4", 2, 4, true},
        {u"B > 1 AND 4 >= B AND A = 1", 2, 4, true},
        {u"A = 1 AND B BETWEEN 3 AND 3", 3, 3, true},
        {u"A = 1 AND B BETWEEN 4 AND 2", 1, 0, true},
        {u"A = 1 AND B < 3", -1, 2, false},
        {u"A = 1 AND B > 4", 5, 9, false},
        {u"A = 1 AND B BETWEEN 2 AND 4 AND ID > 20", 2, 4, false, 20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(Utf16ToUtf8(k.filter));
        int64_t read = 0;
        const auto rows =
            Rows([&](int id, int a, int b, bool) { return a == 1 && b >= k.low && b <= k.high && id > k.idAbove; });
        EXPECT_EQ(Filtered(k.filter, &read), rows);
        // A = 1 holds 12 rows: a range over both columns reads those between the bounds alone.
        if (k.bothBounds) {
            // For B from 2 to 4 the rows are 11, 16, 31, 46 and 51, so at most 7 reads are
            // allowed, against the 12 rows with A = 1. The empty range may read two records at
            // most.
            EXPECT_LE(read, static_cast<int64_t>(rows.size()) + 2);
        }
    }
}

TEST_F(ExpressionCursorTest, ScanConditionsFromAnExpression) {
    TABSExpression e;
    TABSScanSearchConditionArray conditions;
    ScanConditions(e, conditions, u"A = 1 AND B = 2 AND ID > 3");
    // The expression's item, idxAB on A extended by B, and idxID on ID.
    ASSERT_EQ(conditions.Count(), 3);
    const int32_t idxAB = c.FIndexDefs->GetIndexDefByName(u"idxAB")->ObjectID;
    const int32_t idxID = c.FIndexDefs->GetIndexDefByName(u"idxID")->ObjectID;
    EXPECT_EQ(conditions.Item(1).IndexID, idxAB);
    // The two equalities become one condition with a two-column key, not two conditions of which
    // one would have to be checked row by row.
    EXPECT_EQ(conditions.Item(1).KeyFieldCount, 2);
    EXPECT_EQ(conditions.Item(1).Condition, TABSSearchCondition::scEqual);
    EXPECT_EQ(conditions.Item(2).IndexID, idxID);
    EXPECT_EQ(conditions.Item(2).Condition, TABSSearchCondition::scGreater);
    // Lending the nodes of the chosen conditions empties the AND down to the rest, and they come back
    // to their places: the order of the parts decides between plans, so a search leaves the tree as
    // it found it, whichever conditions it chose.
    const std::string whole = Utf16ToUtf8(e.Describe());
    EXPECT_EQ(whole, "AND(EQ(A, 1), EQ(B, 2), GT(ID, 3))");
    const struct {
        // The numbers of one or two chosen conditions, with -1 for no second one. Condition 1
        // takes two nodes out of the AND, A and B, and condition 2 takes one, ID. Choosing both is
        // tried in either order, because the nodes must return to their own places whichever was
        // taken first.
        int32_t s, e;
        const char* rest;
    } chosen[] = {{1, -1, "AND(GT(ID, 3))"}, {2, -1, "AND(EQ(A, 1), EQ(B, 2))"}, {1, 2, "AND()"}, {2, 1, "AND()"}};
    // Inside this loop c is the case and not the fixture's cursor, and c.e is a condition number
    // while e is the expression.
    for (const auto& c : chosen) {
        conditions.ExtractChosenConditionsFromExpressions(c.s, c.e);
        EXPECT_EQ(Utf16ToUtf8(e.Describe()), c.rest);
        conditions.ReturnExtractedConditionsToExpressions(c.s, c.e);
        EXPECT_EQ(Utf16ToUtf8(e.Describe()), whole) << c.s << ", " << c.e;
    }
}

// A comparison of ID looks its value up through idxID only where the key, which holds the value in
// the column's type, orders the rows as the comparison does, which compares in the common type of
// both: a whole number the column holds, not a text (compared as texts), a fraction (as floats) or a
// number beyond the column.
TEST_F(ExpressionCursorTest, AComparisonUsesTheIndexOnlyWhereTheKeyComparesAsItDoes) {
    // As texts '10' <= '7' holds, though 10 <= 7 does not, so the order of an integer key would
    // give wrong rows. 4294967298 is 2 to the power of 32 plus 2: cut to the column's 32 bits it
    // would become 2, while the comparison is true for every ID. 2147483647 is a 64-bit literal
    // but fits the column, so the index serves it.
    const struct {
        const char16_t* filter;
        bool indexed;
    } cases[] = {
        {u"ID = 7", true},          {u"7 < ID", true},           {u"ID >= 2147483647", true},
        {u"ID = '7'", false},       {u"'10' <= ID", false},      {u"ID > 2.5", false},
        {u"ID = 7.0", false},       {u"ID < 4294967298", false},
    };
    for (const auto& k : cases) {
        TABSExpression e;
        TABSScanSearchConditionArray conditions;
        ScanConditions(e, conditions, k.filter);
        // The expression's own item is always present, so a count of 2 means that one index
        // condition was added.
        EXPECT_EQ(conditions.Count(), k.indexed ? 2 : 1) << Utf16ToUtf8(k.filter);
    }
}

// A kept key condition of ID = 7 on idxID is re-keyed while idxID alone among the indexes takes ID
// as its first column. What was found of the indexes holds only for the definitions version, the
// session (a temporary index is its own session's) and the index it was found for.
TEST_F(ExpressionCursorTest, AKeptKeyConditionIsReKeyedOnlyWhileItsIndexAloneTakesTheField) {
    TABSExpression e;
    TABSScanSearchConditionArray conditions;
    ScanConditions(e, conditions, u"ID = 7");
    ASSERT_EQ(conditions.Count(), 2);
    const TABSIndexDefs& defs = *c.FIndexDefs;
    const int32_t idxID = defs.GetIndexDefByName(u"idxID")->ObjectID;
    const int32_t idxAB = defs.GetIndexDefByName(u"idxAB")->ObjectID;
    ASSERT_EQ(conditions.Item(1).IndexID, idxID);
    TABSKeptKeyCondition kept;
    // Takes the condition out of the array, so that kept owns it from here on, as it would between
    // two runs of a search.
    kept.Condition = conditions.ReleaseItem(1);
    const int32_t session = 3;

    // The same indexes with one more on ID: a plain one, or a temporary one of another session.
    const auto withIndexOnID = [&](bool temporary) {
        // Starts from a copy of the table's definitions, so idxID keeps its ObjectID and the kept
        // condition still refers to an existing index. The added index gets an ID of its own,
        // 9000.
        auto more = std::make_unique<TABSIndexDefs>();
        more->Assign(defs);
        TABSIndexDef* d = more->AddCreated();
        d->SetName(u"idxIDMore");
        d->AssignByNames({u"ID"}, {u"ASC"}, {u""});
        d->ObjectID = 9000;
        d->Temporary = temporary;
        d->SessionID = temporary ? session + 1 : -1;
        return more;
    };
    // Each set of definitions gets its own version number, since kept remembers its last finding
    // under that number. Passing other definitions under an old number would return the old
    // answer.
    const uint64_t v1 = ABSNewDefinitionsVersion();
    EXPECT_TRUE(e.RekeyKeptCondition(kept, defs, v1, session));
    EXPECT_TRUE(e.RekeyKeptCondition(kept, defs, v1, session)) << "found once, taken again";

    const auto plain = withIndexOnID(false);
    const uint64_t v2 = ABSNewDefinitionsVersion();
    EXPECT_FALSE(e.RekeyKeptCondition(kept, *plain, v2, session)) << "another index takes ID: a new version";
    // Going back to the first definitions must give true again: the refusal just found for v2 may
    // not stick.
    EXPECT_TRUE(e.RekeyKeptCondition(kept, defs, v1, session));
    // Version and session stay the same and only the index changes, so this fails if the
    // remembered answer is not tied to the index as well.
    kept.Condition->IndexID = idxAB;
    EXPECT_FALSE(e.RekeyKeptCondition(kept, defs, v1, session)) << "idxAB starts with A";
    kept.Condition->IndexID = idxID;
    EXPECT_TRUE(e.RekeyKeptCondition(kept, defs, v1, session));

    const auto temporary = withIndexOnID(true);
    const uint64_t v3 = ABSNewDefinitionsVersion();
    EXPECT_TRUE(e.RekeyKeptCondition(kept, *temporary, v3, session)) << "another session's temporary index";
    // Same definitions and version as the line before, with only the session changed. For session
    // 4 the temporary index is visible and takes ID too, so idxID is no longer the only one.
    EXPECT_FALSE(e.RekeyKeptCondition(kept, *temporary, v3, session + 1)) << "its own session's";
    EXPECT_TRUE(e.RekeyKeptCondition(kept, *temporary, v3, session));
}

TEST_F(ExpressionCursorTest, TheFieldsAConditionReadsFollowItsTree) {
    TABSExpression e;
    TABSScanSearchConditionArray conditions;
    ScanConditions(e, conditions, u"A = 1 AND B = 2 AND ID > 3");
    // Counts the fields the tree needs from a record. The count can be remembered between calls,
    // so the steps below change the tree in between and ask again.
    const auto fieldsRead = [&e] {
        std::vector<int32_t> fieldNos;
        EXPECT_TRUE(e.GetBoundFieldsRead(fieldNos));
        return fieldNos.size();
    };
    // Asked first while A and B are lent to a scan, then again with them back and every step after.
    conditions.ExtractChosenConditionsFromExpressions(1, -1);
    // Only GT(ID, 3) is left in the tree while the nodes for A and B are lent out.
    EXPECT_EQ(fieldsRead(), 1u);
    conditions.ReturnExtractedConditionsToExpressions(1, -1);
    // An answer remembered from the lent state would still be 1 here and leave A and B unread,
    // although the condition needs them again.
    EXPECT_EQ(fieldsRead(), 3u);
    conditions.ExtractChosenConditionsFromExpressions(1, -1);
    EXPECT_EQ(fieldsRead(), 3u) << "a scan that lends nodes may read more fields, never fewer";
    conditions.ReturnExtractedConditionsToExpressions(1, -1);
    // A new parse replaces the tree, so the fields of the old one must be forgotten; an empty
    // tree, further down, reads none.
    e.ParseForFilter(&c, u"B = 2", false, false);
    EXPECT_EQ(fieldsRead(), 1u);
    e.SetRoot(nullptr);
    EXPECT_EQ(fieldsRead(), 0u);
}

TEST_F(ExpressionCursorTest, LocateAndRecordMatch) {
    EXPECT_TRUE(c.Locate(u"ID", Variant(int32_t(42)), false, false));
    EXPECT_EQ(CurrentID(), 42);
    // Field names are matched without regard to case or surrounding spaces, and the values pair
    // with them by position. A = 3 and B = 1 is first true for ID 8, as 8 % 5 = 3 and 8 % 7 = 1.
    EXPECT_TRUE(c.Locate(u" a ; b ", VarArrayOf({Variant(int32_t(3)), Variant(int32_t(1))}), false, false));
    EXPECT_EQ(CurrentID(), 8);
    // The first flag ignores case, so "N3" finds "n3"; the second accepts a key that is only the
    // beginning of the value.
    EXPECT_TRUE(c.Locate(u"Name", Variant(String(u"N3")), true, false));
    EXPECT_EQ(CurrentID(), 3);
    EXPECT_TRUE(c.Locate(u"Name", Variant(String(u"n4")), false, true));
    EXPECT_EQ(CurrentID(), 4) << "partial key: the first name starting with n4";
    EXPECT_TRUE(c.Locate(u"Name", Variant::Null(), false, false));
    EXPECT_EQ(CurrentID(), 10) << "a null key finds the first null";
    EXPECT_FALSE(c.Locate(u"ID", Variant(int32_t(999)), false, false));
    // The day number 45292 + 17 belongs to row 17. In the filter below, 2024-01-21 is 20 days
    // after 2024-01-01 and so belongs to row 20.
    EXPECT_TRUE(c.Locate(u"Day", Variant(int32_t(kFirstDay + 17)), false, false)) << "a number is a date on a date field";
    EXPECT_EQ(CurrentID(), 17);
    // DAY is a reserved word: the column is written in brackets.
    EXPECT_EQ(Filtered(u"[Day] = DATE '2024-01-21'"), std::vector<int32_t>{20});
    // Two fields with a single value do not pair up, and an unknown field name is an error;
    // neither is reported as a record not found.
    EXPECT_EQ(NativeErrorOf([&] { c.Locate(u"Name;ID", Variant(int32_t(1)), false, false); }), 30112);
    EXPECT_EQ(NativeErrorOf([&] { c.Locate(u"Nope", Variant(int32_t(1)), false, false); }), 30115);

    TABSVariant v;
    v.SetAsInteger(59);
    // Asks whether at least one row satisfies the comparison. The highest ID is 60, so >= 59 has a
    // match and >= 61 has none.
    EXPECT_TRUE(c.IsAnyRecordMatchCondition(u"ID", O::doGE, v));
    v.SetAsInteger(61);
    EXPECT_FALSE(c.IsAnyRecordMatchCondition(u"ID", O::doGE, v));
}

} // namespace
} // namespace brimlow
