// The expression grammar's reader (used by TABSExpression's parse entry points only).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "dbengine/query/ABSExpressions.h"

namespace brimlow {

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
    struct TMemoEntry;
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
    Node BooleanTerm();
    Node BooleanFactor();
    Node BooleanTest();
    Node BooleanPrimary();
    Node Predicate();
    Node RowValue();
    Node RowValueBody();
    Node Comparison();
    Node LikePredicate();
    Node NullPredicate();
    Node BetweenPredicate();
    Node InPredicate();
    Node ExistsPredicate();
    Node ValueExpressionBody();
    Node NumericExpression();
    Node NumericExpressionBody();
    Node NumericTerm();
    Node NumericFactor();
    Node NumericPrimary();
    Node Primary();
    Node PrimaryBody();
    Node NumericLiteral();
    Node StringLiteral();
    Node TypedLiteral();
    Node ColumnReference();
    Node NumericFunction();
    Node MathFunction();
    Node StringExpression();
    Node Concatenation();
    Node StringPrimary();
    Node StringFunction();
    Node DatetimePrimary();
    Node DateExpression();
    Node TruthLiteral();
    Node NullLiteral();
    Node QuantifiedComparison();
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
    std::unordered_map<uint64_t, std::unique_ptr<TMemoEntry>> FMemo;
};

} // namespace brimlow
