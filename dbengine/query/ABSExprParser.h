// The expression grammar's reader (used by TABSExpression's parse entry points only).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "dbengine/query/ABSExpressions.h"

namespace brimlow {

// Value expressions and conditions nest at most this deep (parentheses, CASE, function arguments,
// subqueries, a chain of "*" and "/"); deeper raises 20395.
inline constexpr int32_t kMaxExpressionDepth = 1000;

class TABSExprParser {
public:
    using Node = std::unique_ptr<TABSExprNode>;

    // Reads from the lexer's current command and position; nodes bind to expression.LCursor.
    TABSExprParser(TABSExpression& expression, TABSLexer& lexer);
    ~TABSExprParser();
    TABSExprParser(const TABSExprParser&) = delete;
    TABSExprParser& operator=(const TABSExprParser&) = delete;

    // The entry productions; nullptr when nothing matches. Raise the grammar's errors.
    Node SearchCondition();
    Node ValueExpression();
    // A number followed by "," or ")" (the usual value of a row to insert): its constant, as
    // ValueExpression makes it, without the general productions' bookkeeping; nullptr for anything
    // else, the position unchanged.
    Node LoneNumber();

    TToken Token; // the current token

private:
    struct TMemoEntry {
        Node Result;           // what the production yields here, once Kept (nullptr: nothing)
        int32_t EndTokenNo = 0;
        bool Kept = false;     // Result and EndTokenNo hold the production's outcome
    };
    // Levels of nesting taken while it lives (one at once unless deeper is false, one more per
    // Deeper); 20395 past kMaxExpressionDepth.
    class TNestingLevel {
    public:
        explicit TNestingLevel(const TABSExprParser& parser, bool deeper = true);
        ~TNestingLevel();
        TNestingLevel(const TNestingLevel&) = delete;
        TNestingLevel& operator=(const TNestingLevel&) = delete;
        void Deeper();

    private:
        const TABSExprParser& FParser;
        int32_t FLevels = 0;
    };
    Node Memo(int production, Node (TABSExprParser::*body)());

    void Advance();
    void Reread();
    int32_t Save() const;
    void Restore(int32_t pos);
    bool AtEnd() const;
    bool IsKw(TReservedWord w) const;
    bool IsOp(const char16_t* text) const;
    bool IsLeft() const;
    bool IsRight() const;
    bool IsComma() const;
    bool IsLeftRunBeforeSelect(int32_t& opens);
    bool ComparisonOperator(TABSDataOperator& op);

    [[noreturn]] void RaiseExpected(int32_t code, StringView expected) const;
    [[noreturn]] void RaiseArgument(int32_t code, StringView function) const;
    [[noreturn]] void RaiseFound(int32_t code, const char* fmt) const;
    bool IsArithmeticOperator() const;

    Node SearchConditionBody();
    // Gathers the terms of an OR into its node. The terms that compare the same column (named the
    // same way) with numbers become one IN list of those numbers, at the place of the first of them.
    // A NULL column makes each comparison false, so the list is told to be false there too: the OR
    // keeps its value, and a long chain costs one node per number instead of three (freed as each
    // term is read), and a sorted search per row once the list has served a few rows.
    class TEqualityRuns {
    public:
        explicit TEqualityRuns(TABSExprNodeBoolean& orNode) : FOr(orNode) {}
        void Add(Node term);

    private:
        TABSExprNodeBoolean& FOr;
        std::unordered_map<String, size_t> FColumns; // the OR's child that holds the column's terms
        size_t FLastChild = SIZE_MAX;                 // FColumns' entry of the last column met
        String FLastField, FLastTable;
    };
    Node BooleanTerm();
    Node BooleanFactor();
    Node BooleanTest();
    Node BooleanPrimary();
    // A predicate; when there is none, the row value it read (and the position after it) is left in
    // rowValue and rowValueEnd for the caller's last alternative, the row value alone.
    Node Predicate(Node& rowValue, int32_t& rowValueEnd);
    Node RowValue();
    Node RowValueBody();
    // The predicates after their first row value (taken from left only when they complete).
    Node ComparisonRest(Node& left, TABSDataOperator op);
    Node QuantifiedComparisonRest(Node& left, TABSDataOperator op);
    Node LikePredicateRest(Node& value, bool negate);
    Node NullPredicateRest(Node& value);
    Node BetweenPredicateRest(Node& value, bool negate);
    Node InPredicateRest(Node& value, bool negate);
    Node ExistsPredicate();
    Node ValueExpressionBody();
    Node LoneOperand();
    Node NumericExpression();
    Node NumericExpressionBody();
    Node NumericTerm();
    Node NumericFactor();
    Node NumericPrimary();
    Node Primary();
    Node PrimaryBody();
    Node NumericLiteral();
    [[noreturn]] void RaiseInvalidNumber();
    Node StringLiteral();
    Node TypedLiteral();
    Node ColumnReference();
    Node NumericFunction();
    Node MathFunction();
    Node StringExpression();
    // The rest of a concatenation after its first operand, which it takes; nullptr, first given
    // back, when an operator has no operand.
    Node Concatenation(Node& first);
    Node StringPrimary();
    Node StringFunction();
    Node DatetimePrimary();
    Node DateExpression();
    Node TruthLiteral();
    Node NullLiteral();
    Node Subquery(bool mustHaveOneField, bool mustHaveOneRow);
    std::unique_ptr<TABSExprNodeSubquery> NewSubquery(bool mustHaveOneField, bool mustHaveOneRow);
    Node CountAll();
    Node Aggregate();
    Node Coalesce();
    Node Case();
    Node SimpleCase();
    Node SearchedCase();
    Node CastFunction();
    Node MimeToBinFunction();
    Node ExtractFunction();
    Node RoundFunction();

    TABSExpression& E;
    TABSLexer& L;
    std::unordered_map<uint64_t, TMemoEntry> FMemo;
};

} // namespace brimlow
