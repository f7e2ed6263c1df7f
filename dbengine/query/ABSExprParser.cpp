// The expression grammar: conditions and predicates, values, literals and functions, read from the
// lexer's tokens into nodes.
//
// The grammar is an ordered choice: a production tries its alternatives in turn from the same token
// position and the first that yields a node wins. Alternatives share their operands (every predicate
// starts with a row value, both numeric and text expressions start with a primary), and parentheses
// nest those choices, so a naive reading re-parses a group once per alternative per level. The
// productions that stand at such branch points remember, per token position, where they ended and,
// once a position is asked for a second time, what they produced; later requests get a copy of the
// remembered tree, so every group is read at most twice. A tree read only once (most of them: the
// whole condition, the operands of long lists and chains) is never copied.
#include "dbengine/query/ABSExprParser.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <unordered_map>

#include "dbengine/query/ABSDateFormat.h"
#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

namespace {

using O = TABSDataOperator;
using RW = TReservedWord;
using TT = TTokenType;

// The productions whose results are remembered per position.
enum class TMemoProduction : uint8_t { SearchCondition, RowValue, ValueExpression, Primary, NumericExpression };

} // namespace

// Construction reads nothing from the lexer, so Token has to be filled through Advance or Reread
// before the first production runs. The productions look at Token first and move on afterwards.
TABSExprParser::TABSExprParser(TABSExpression& expression, TABSLexer& lexer) : E(expression), L(lexer) {}
TABSExprParser::~TABSExprParser() = default;

// --- tokens ----------------------------------------------------------------------------------------

void TABSExprParser::Advance() { L.GetNextToken(Token); }
// Fills Token from the lexer's current position without moving on. It is needed after NewSubquery,
// which hands the lexer itself to the subquery node: Token may then still hold the SELECT while
// the lexer stands elsewhere.
void TABSExprParser::Reread() { L.GetCurrentToken(Token); }
int32_t TABSExprParser::Save() const { return L.GetCurrentTokenNo(); }
// Puts back a position taken with Save and refreshes Token in the same call, so a production that
// backtracks needs no Reread. A production that returns nullptr may leave the position anywhere;
// going back is the caller's task.
void TABSExprParser::Restore(int32_t pos) { L.SetCurrentTokenNo(pos, Token); }
bool TABSExprParser::AtEnd() const { return Token.TokenType == TT::tktNone; }
bool TABSExprParser::IsKw(TReservedWord w) const { return IsReservedWord(Token, w); }
// Compares the whole text, and only for tktString tokens, so a quoted '+' does not pass for the
// operator. Operators share this token type with plain names, which is why the name tests further
// down look at the first character.
bool TABSExprParser::IsOp(const char16_t* text) const {
    return Token.TokenType == TT::tktString && Token.Text == text;
}
bool TABSExprParser::IsLeft() const { return Token.TokenType == TT::tktLeftParenthesis; }
bool TABSExprParser::IsRight() const { return Token.TokenType == TT::tktRightParenthesis; }
bool TABSExprParser::IsComma() const { return Token.TokenType == TT::tktComma; }

// Names the current token and its place, so it has to be called before that token is passed. The
// format puts quotes around expected; a text for several choices therefore carries the inner
// quotes itself: ",' or 'IN" comes out as "Token ',' or 'IN' expected".
void TABSExprParser::RaiseExpected(int32_t code, StringView expected) const {
    throw EABSException(code, "Token '%s' expected, but '%s' found at line %d, column %d", expected, Token.Text,
                        Token.LineNum, Token.ColumnNum);
}
void TABSExprParser::RaiseArgument(int32_t code, StringView function) const {
    throw EABSException(code, "Argument expected for function '%s' at line %d, column %d", function, Token.LineNum,
                        Token.ColumnNum);
}
// The format must take a text and two integers in this order: the token, its line and its column.
void TABSExprParser::RaiseFound(int32_t code, const char* fmt) const {
    throw EABSException(code, fmt, Token.Text, Token.LineNum, Token.ColumnNum);
}

// The first request for a position leaves an empty entry and hands over the tree uncopied. The
// second reads again and keeps a clone, and from the third on the clone is cloned. The body must
// depend on nothing but the position, or a remembered answer would be wrong for a later caller.
TABSExprParser::Node TABSExprParser::Memo(int production, Node (TABSExprParser::*body)()) {
    const int32_t pos = Save();
    // The token position fills the upper bits and the production the low eight. Position 5 with
    // production 2 gives 5 * 256 + 2 = 1282, so two productions at one token do not share an entry
    // as long as their numbers stay below 256.
    const uint64_t key = (uint64_t(uint32_t(pos)) << 8) | uint64_t(production);
    auto [it, first] = FMemo.try_emplace(key);
    // An entry that exists but is not Kept only says that the position was read once before; this
    // request then has to read it itself.
    if (!first && it->second.Kept) {
        // The end position is put back for a remembered failure too, so the caller finds the lexer
        // where the body left it, just as after a real read.
        Restore(it->second.EndTokenNo);
        return it->second.Result ? it->second.Result->Clone() : nullptr;
    }
    // The entry may move while the body fills the table: it is looked up again afterwards.
    Node result = (this->*body)();
    if (!first) {
        TMemoEntry& entry = FMemo[key];
        entry.Kept = true;
        entry.EndTokenNo = Save();
        // The table keeps the clone and the caller gets the original, because callers take trees
        // apart: children are moved out, and constants are shortened for partial compares. A
        // shared tree would be changed under the next reader.
        if (result) entry.Result = result->Clone();
    }
    return result;
}

// --- conditions ------------------------------------------------------------------------------------

// --- nesting ---------------------------------------------------------------------------------------

namespace {
// How deep the value expressions and conditions being read on this thread nest, across the parsers of
// a statement and of its subqueries: every level costs stack in the reading and in every walk of the
// tree afterwards.
thread_local int32_t tExpressionDepth = 0;
} // namespace

// With deeper false the guard starts with no level of its own, and the owner adds levels through
// Deeper as it finds them, as NumericTerm does for its chain of operators.
TABSExprParser::TNestingLevel::TNestingLevel(const TABSExprParser& parser, bool deeper) : FParser(parser) {
    if (deeper) Deeper();
}

void TABSExprParser::TNestingLevel::Deeper() {
    // The test comes before both increments, so a refused level is not counted. This matters in
    // the constructor, where a throw means that the destructor does not run and nothing could take
    // the level back.
    if (tExpressionDepth >= kMaxExpressionDepth)
        throw EABSException(20395, "Expression nested deeper than %d levels at line %d, column %d", kMaxExpressionDepth,
                            FParser.Token.LineNum, FParser.Token.ColumnNum);
    ++tExpressionDepth;
    ++FLevels;
}

// Gives back exactly the levels this guard took, also while an exception unwinds. The counter
// belongs to the thread and outlives the parser: a level left behind would shrink the limit for
// later statements on the same thread.
TABSExprParser::TNestingLevel::~TNestingLevel() { tExpressionDepth -= FLevels; }

// The level is taken before the memo is asked and held while the body runs, so conditions nested
// in parentheses, CASE or subqueries add up in the one counter of the thread.
TABSExprParser::Node TABSExprParser::SearchCondition() {
    TNestingLevel level(*this);
    return Memo(int(TMemoProduction::SearchCondition), &TABSExprParser::SearchConditionBody);
}

TABSExprParser::Node TABSExprParser::SearchConditionBody() {
    // The counter stands in the bodies and not in the memo wrappers, so it grows with the
    // productions really read. An answer from the memo table adds nothing.
    ++E.FProductionCalls;
    Node result = BooleanTerm();
    // A single term is returned as it is, without an OR node around it. The calls from here down
    // give the precedence: "a OR b AND c" becomes OR(a, AND(b, c)), since BooleanTerm takes the
    // AND before this loop sees the next token.
    if (!result || !IsKw(RW::rwOR)) return result;
    // A run of OR is one node, as a run of AND is: "a OR b OR c" is OR(a, b, c), which holds as the
    // nested form does, but stays one level deep however long the run.
    auto orNode = std::make_unique<TABSExprNodeBoolean>(O::doOR, true, false);
    // The helper writes into orNode's children and merges equalities on one column into a list as
    // they arrive, so the number of children can be smaller than the number of terms read.
    TEqualityRuns runs(*orNode);
    runs.Add(std::move(result));
    while (IsKw(RW::rwOR)) {
        Advance();
        Node term = BooleanTerm();
        if (!term) RaiseFound(30070, "Boolean expression expected, but '%s' found at line %d, column %d");
        runs.Add(std::move(term));
    }
    // When the terms have merged into one list, the OR has a single child and is dropped: "a = 1
    // OR a = 2 OR a = 3" returns IN(a, 1, 2, 3) itself.
    if (orNode->Children.size() == 1) return std::move(orNode->Children.front());
    return orNode;
}

namespace {

// For a term "column = number" (either way round, the number a non-null literal): the column's
// node, else nullptr.
TABSExprNodeField* EqualityWithNumber(TABSExprNode& term, size_t& constantChild) {
    // The exact type is compared, so a class derived from the comparison does not match. Partial
    // and quantified comparisons are left out as well, since an element of an IN list has no place
    // for those settings.
    if (typeid(term) != typeid(TABSExprNodeComparison) || term.Operator != O::doEQ || term.FPartialKey ||
        term.Children.size() != 2 || static_cast<TABSExprNodeComparison&>(term).FQuantifier != TABSQuantifier::qUNDEFINED)
        return nullptr;
    // Tries the field on the left, then on the right. For "5 = a" the second round matches with f
    // = 1 and reports constantChild = 0; for "a = 5" the first round reports 1.
    for (size_t f = 0; f < 2; ++f) {
        TABSExprNode& field = *term.Children[f];
        TABSExprNode& constant = *term.Children[1 - f];
        if (typeid(field) != typeid(TABSExprNodeField) || typeid(constant) != typeid(TABSExprNodeConst)) continue;
        if (static_cast<TABSExprNodeField&>(field).FGetFromParent || constant.Value.IsNull() ||
            !constant.Value.IsNumericDataType())
            continue;
        constantChild = 1 - f;
        return &static_cast<TABSExprNodeField&>(field);
    }
    return nullptr;
}

} // namespace

// Merges terms while keeping the place of a column's first one. "a = 1 OR b = 2 OR a = 3" puts a =
// 1 at child 0 and b = 2 at child 1; the third term finds index 0, so the OR ends as IN(a, 1, 3),
// b = 2. Terms that are no such equality are appended unchanged.
void TABSExprParser::TEqualityRuns::Add(Node term) {
    size_t constant = 0;
    TABSExprNodeField* field = EqualityWithNumber(*term, constant);
    if (!field) {
        FOr.AddChild(std::move(term));
        return;
    }
    // A chain mostly names the column of the term before.
    size_t at = FLastChild;
    // SIZE_MAX stands for no column yet. While the names repeat, the map and the building of its
    // key are skipped. Names are compared as written, so two spellings of one column stay separate
    // terms, which costs a merge but does not change the condition.
    if (at == SIZE_MAX || field->FFieldName != FLastField || field->FTableName != FLastTable) {
        // The number of children before the append is the index the term will get. Stored indexes
        // stay right because children are added at the end or replaced in place; removing or
        // reordering one here would make the map point at other terms.
        auto [it, first] = FColumns.try_emplace(field->FTableName + u'.' + field->FFieldName, FOr.Children.size());
        FLastChild = it->second;
        FLastField = field->FFieldName;
        FLastTable = field->FTableName;
        if (first) {
            FOr.AddChild(std::move(term));
            return;
        }
        at = it->second;
    }
    Node& earlier = FOr.Children[at];
    // An index in the map leads to a plain equality or to a list built below, so the operator
    // alone tells whether the list exists already.
    if (earlier->Operator != O::doIN) {
        // The column's second term: its first one becomes the list.
        size_t earlierConstant = 0;
        // The earlier term passed this test when it was added, so the call is made just for the
        // side its constant stands on, which can differ from the side in the new term.
        EqualityWithNumber(*earlier, earlierConstant);
        auto list = std::make_unique<TABSExprNodeBoolean>(O::doIN, true, false);
        // This mark is set on merged lists, while the lists InPredicateRest builds from a written
        // IN do not get it. Code that treats the two alike has to look at it.
        list->FNullIsFalse = true;
        // The column goes first and the constants follow, the same layout as a written IN list.
        // Both children have to be moved out before earlier is replaced, since the old comparison
        // is destroyed by that assignment.
        list->AddChild(std::move(earlier->Children[1 - earlierConstant]));
        list->AddChild(std::move(earlier->Children[earlierConstant]));
        earlier = std::move(list);
    }
    // Just the constant is taken over; the rest of the term, with its own copy of the column node,
    // goes away with the parameter.
    earlier->AddChild(std::move(term->Children[constant]));
}

TABSExprParser::Node TABSExprParser::BooleanTerm() {
    ++E.FProductionCalls;
    Node factor = BooleanFactor();
    if (!factor || !IsKw(RW::rwAND)) return factor;
    auto andNode = std::make_unique<TABSExprNodeBoolean>(O::doAND, true, false);
    andNode->AddChild(std::move(factor));
    // The AND inside BETWEEN does not get here, because BetweenPredicateRest has read it along
    // with the upper bound. In "a BETWEEN 1 AND 2 AND b = 3" this loop sees just the second AND
    // and builds AND(BETWEEN(a, 1, 2), b = 3).
    while (IsKw(RW::rwAND)) {
        Advance();
        Node next = BooleanFactor();
        // After AND a missing operand is an error and not a failed alternative, so the message
        // points at the token where the condition broke off. SearchConditionBody treats OR the
        // same way.
        if (!next) RaiseFound(30069, "Boolean expression expected, but '%s' found at line %d, column %d");
        andNode->AddChild(std::move(next));
    }
    return andNode;
}

// Reads one optional NOT, which applies to the whole test with its IS part: "NOT a IS TRUE"
// negates "a IS TRUE".
TABSExprParser::Node TABSExprParser::BooleanFactor() {
    ++E.FProductionCalls;
    const bool negate = IsKw(RW::rwNOT);
    if (negate) Advance();
    Node test = BooleanTest();
    if (!test || !negate) return test;
    auto notNode = std::make_unique<TABSExprNodeBoolean>(O::doNOT, true, false);
    notNode->AddChild(std::move(test));
    return notNode;
}

TABSExprParser::Node TABSExprParser::BooleanTest() {
    ++E.FProductionCalls;
    Node primary = BooleanPrimary();
    // "IS NULL" after a row value has been read by Predicate at this point. For another word after
    // IS, NullPredicateRest gives up, BooleanPrimary returns the row value with the position set
    // back to IS, and the truth test is read here.
    if (!primary || !IsKw(RW::rwIS)) return primary;
    Advance();
    const bool negate = IsKw(RW::rwNOT);
    if (negate) Advance();
    const bool isTrue = IsKw(RW::rwTRUE), isFalse = IsKw(RW::rwFALSE), isUnknown = IsKw(RW::rwUNKNOWN);
    // The choice is closed: no alternative after this one could read the IS, so "a IS 5" is
    // reported here with the word that was found.
    if (!isTrue && !isFalse && !isUnknown) RaiseExpected(30067, u"TRUE, FALSE or UNKNOWN");
    Advance();
    O op = O::doUNDEFINED;
    if (isUnknown)
        op = negate ? O::doISNOTNULL : O::doISNULL;
    else if (isTrue == negate) // IS NOT TRUE, IS FALSE
        op = O::doNOT;
    if (op == O::doUNDEFINED) return primary;
    auto node = std::make_unique<TABSExprNodeBoolean>(op, true, false);
    node->AddChild(std::move(primary));
    return node;
}

// Tries a predicate, then a condition in parentheses, then a bare row value. The last one lets a
// logical column stand as a condition by itself.
TABSExprParser::Node TABSExprParser::BooleanPrimary() {
    ++E.FProductionCalls;
    const int32_t start = Save();
    Node rowValue;
    int32_t rowValueEnd = start;
    // The predicate has to go before the group. "(a + b) > 3" also starts with a parenthesis, and
    // read as a group it would succeed with a + b alone and leave "> 3" unread.
    if (Node p = Predicate(rowValue, rowValueEnd)) return p;
    Restore(start);
    if (IsLeft()) {
        Advance();
        if (Node c = SearchCondition()) {
            Advance(); // past the token that closes the group
            return c;
        }
    }
    // The row value the predicate read is what reading it again here would give: reading it twice
    // would read every group inside it twice as well, and keep a copy of each.
    if (rowValue) {
        Restore(rowValueEnd);
        return rowValue;
    }
    // Reached when the predicate found no row value to hand over.
    Restore(start);
    return RowValue();
}

// On success the predicate is returned. Otherwise the result is null, and rowValue and rowValueEnd
// are set if a row value was read. For this to work, a continuation may move its left operand away
// only when it can no longer return nullptr, which each of the functions ending in Rest observes.
TABSExprParser::Node TABSExprParser::Predicate(Node& rowValue, int32_t& rowValueEnd) {
    // The ordered choice of truth literal, quantified comparison, comparison, LIKE, IS NULL, BETWEEN,
    // IN and EXISTS. All but the first and the last begin with the same row value, and after it the
    // next token tells which of them can go on: the row value is read once and that one continues
    // (a continuation that cannot complete leaves the row value to the next one, as a restore would).
    ++E.FProductionCalls;
    const int32_t start = Save();
    if (Node n = TruthLiteral()) return n;
    Restore(start);
    Node l = RowValue();
    const int32_t afterRowValue = Save();
    if (l) {
        O op = O::doUNDEFINED;
        if (ComparisonOperator(op)) {
            const int32_t afterOperator = Save();
            // The quantified form goes first, as it is recognised by its keyword. If it fails, the
            // position returns to just behind the operator, and l is still whole for the plain
            // comparison.
            if (Node q = QuantifiedComparisonRest(l, op)) return q;
            Restore(afterOperator);
            if (Node c = ComparisonRest(l, op)) return c;
        } else {
            // NOT may stand before LIKE, BETWEEN and IN, but not before IS, whose own NOT follows
            // it. A NOT that leads to none of them is given back by the Restore below.
            const bool negate = IsKw(RW::rwNOT);
            if (negate) Advance();
            if (IsKw(RW::rwLIKE)) {
                if (Node n = LikePredicateRest(l, negate)) return n;
            } else if (IsKw(RW::rwIS) && !negate) {
                if (Node n = NullPredicateRest(l)) return n;
            } else if (IsKw(RW::rwBETWEEN)) {
                if (Node n = BetweenPredicateRest(l, negate)) return n;
            } else if (IsKw(RW::rwIN)) {
                if (Node n = InPredicateRest(l, negate)) return n;
            }
        }
    }
    Restore(start);
    Node exists = ExistsPredicate();
    if (!exists && l) {
        rowValue = std::move(l);
        rowValueEnd = afterRowValue;
    }
    return exists;
}
TABSExprParser::Node TABSExprParser::RowValue() {
    // A lone operand skips the memo table: reading one token again costs less than an entry.
    if (Node leaf = LoneOperand()) return leaf;
    return Memo(int(TMemoProduction::RowValue), &TABSExprParser::RowValueBody);
}

TABSExprParser::Node TABSExprParser::RowValueBody() {
    ++E.FProductionCalls;
    const int32_t start = Save();
    // A subquery followed by an arithmetic or "||" operator is an operand of a value expression.
    if (Node q = Subquery(true, true); q && !IsArithmeticOperator()) return q;
    Restore(start);
    // A null parameter of whatever type is caught here, before the value grammar tries it as a
    // number or a text.
    if (Node n = NullLiteral()) return n;
    Restore(start);
    return ValueExpression();
}

// True when the current token, after any "(", is SELECT (a subquery); opens counts the "(".
bool TABSExprParser::IsLeftRunBeforeSelect(int32_t& opens) {
    opens = 0;
    while (IsLeft()) {
        ++opens;
        Advance();
    }
    return IsKw(RW::rwSELECT);
}

// Has to agree with the operators that the value productions read and with the list in
// LoneOperand. An operator missing here would leave a subquery standing as the whole row value and
// the rest of the expression unread.
bool TABSExprParser::IsArithmeticOperator() const {
    return IsOp(u"+") || IsOp(u"-") || IsOp(u"*") || IsOp(u"/") || IsOp(u"||");
}

// Steps past the operator when it matches. Without a match neither op nor the position changes, so
// Predicate can go on testing the same token for NOT, LIKE and the others.
bool TABSExprParser::ComparisonOperator(O& op) {
    static const std::pair<const char16_t*, O> ops[] = {{u"=", O::doEQ},  {u"<>", O::doNE}, {u">", O::doGT},
                                                        {u"<", O::doLT},  {u">=", O::doGE}, {u"<=", O::doLE}};
    for (const auto& [text, o] : ops)
        if (IsOp(text)) {
            op = o;
            Advance();
            return true;
        }
    return false;
}

namespace {

// A constant's value as the comparison rules see it at the end of parsing; nullptr for other nodes,
// whose value is then unknown (null).
const TABSVariant* ConstValue(const TABSExprNode* n) {
    // The cast also accepts classes derived from the constant, and gives nullptr for a null node.
    auto* k = dynamic_cast<const TABSExprNodeConst*>(n);
    return k ? &k->Value : nullptr;
}

bool IsTextOrDateConst(const TABSExprNode* n) {
    const TABSVariant* v = ConstValue(n);
    return v && (v->IsStringDataType() || v->IsDateTimeDataType());
}

// A column or function counts as null here, since its value is not known while parsing.
// ComparisonRest relies on this for its second rule.
bool IsNullAtParse(const TABSExprNode* n) {
    const TABSVariant* v = ConstValue(n);
    return !v || v->IsNull();
}

bool IsTextConst(const TABSExprNode* n) {
    const TABSVariant* v = ConstValue(n);
    return v && v->IsStringDataType();
}

// Exactly a constant (not a derived class) holding a text that ends in "*": drops that character.
bool StripPartialKeyStar(TABSExprNode* n) {
    if (!n || typeid(*n) != typeid(TABSExprNodeConst)) return false;
    auto* k = static_cast<TABSExprNodeConst*>(n);
    if (k->Value.IsNull() || !k->Value.IsStringDataType()) return false;
    const String text = k->Value.AsWideString();
    if (text.empty() || text.back() != u'*') return false;
    k->TruncateForPartialCompare();
    return true;
}

} // namespace

// Reads the right side and settles what the comparison node must know: whether it compares
// prefixes, whether it is really a null test, and whether its result is three-valued. If the right
// side is missing, left has not been moved yet and still belongs to the caller.
TABSExprParser::Node TABSExprParser::ComparisonRest(Node& left, O op) {
    ++E.FProductionCalls;
    Node r = RowValue();
    if (!r) return nullptr;
    Node l = std::move(left);
    bool partial = false;
    if (E.FPartialKey) {
        // The two calls are kept apart from the "||" on purpose. They change the constants, and a
        // short circuit after the left one would leave the star on the right one.
        const bool a = StripPartialKeyStar(l.get());
        const bool b = StripPartialKeyStar(r.get());
        partial = a || b;
    }
    // "= ''" or "= :nullTextParam" against a column is IS NULL.
    if (op == O::doEQ || op == O::doNE) {
        // The two rounds swap the roles, so "a = ''" and "'' = a" give the same node, and "<>"
        // gives IS NOT NULL.
        for (int side = 0; side < 2; ++side) {
            Node& f = side == 0 ? l : r;
            Node& k = side == 0 ? r : l;
            // The constant must be null and of a text or date type. The word NULL is typed as an
            // integer by NullLiteral, so "a = NULL" does not match and remains a comparison.
            if (dynamic_cast<TABSExprNodeField*>(f.get()) && dynamic_cast<TABSExprNodeConst*>(k.get()) &&
                k->Value.IsNull() && IsTextOrDateConst(k.get())) {
                auto node = std::make_unique<TABSExprNodeBoolean>(op == O::doEQ ? O::doISNULL : O::doISNOTNULL, true,
                                                                  false);
                node->AddChild(std::move(f));
                return node;
            }
        }
    }
    const bool fieldL = dynamic_cast<TABSExprNodeField*>(l.get()) != nullptr;
    const bool fieldR = dynamic_cast<TABSExprNodeField*>(r.get()) != nullptr;
    const auto constTextDateOrNull = [](const TABSExprNode* n) {
        return ConstValue(n) && (IsTextOrDateConst(n) || ConstValue(n)->IsNull());
    };
    // Starts three-valued and is lowered in two cases: a column against a text, date or null
    // constant, and a text constant against anything whose value is unknown now. So "name = 'x'"
    // and "UPPER(name) = 'X'" become two-valued, while "a = 5" and "'a' = 'b'" stay three-valued.
    bool threeValued = true;
    if ((fieldL && constTextDateOrNull(r.get())) || (fieldR && constTextDateOrNull(l.get()))) threeValued = false;
    if ((IsTextConst(r.get()) && IsNullAtParse(l.get())) || (IsTextConst(l.get()) && IsNullAtParse(r.get())))
        threeValued = false;
    return std::make_unique<TABSExprNodeComparison>(op, std::move(l), std::move(r), threeValued, E.FCaseInsensitive,
                                                    partial);
}

// Reads the pattern and an optional ESCAPE, then chooses between a prefix comparison and a real
// LIKE node. The value is moved once the pattern has been read; from there the function ends with
// a node or an exception.
TABSExprParser::Node TABSExprParser::LikePredicateRest(Node& value, bool negate) {
    ++E.FProductionCalls;
    Advance();
    Node p = RowValue();
    if (!p) return nullptr;
    Node v = std::move(value);
    String escape;
    bool hasEscape = false;
    if (IsKw(RW::rwESCAPE)) {
        Advance();
        hasEscape = true;
        // The escape character may be written out or come from a parameter. Either way it has to
        // be one UTF-16 unit long, and an empty text fails the same test.
        escape = Token.TokenType == TT::tktParameter && Token.ParamValue ? Token.ParamValue->AsWideString() : Token.Text;
        if (escape.size() != 1)
            throw EABSException(20294,
                                "Invalid escape character length (should be a single character) at line %d, column %d",
                                Token.LineNum, Token.ColumnNum);
        Advance();
    }
    auto* k = dynamic_cast<TABSExprNodeConst*>(p.get());
    // With ESCAPE the closing "%" may stand for itself, so such patterns stay with the LIKE node.
    // The pattern must also be a constant: one taken from a column is not known here.
    if (!hasEscape && k && k->IsLikePatternEqualToPartialComparePattern()) {
        // "x LIKE 'Sa%'" is the prefix comparison x = 'Sa', which an index can serve.
        k->TruncateForPartialCompare();
        return std::make_unique<TABSExprNodeComparison>(negate ? O::doNE : O::doEQ, std::move(v), std::move(p), false,
                                                        E.FCaseInsensitive, true);
    }
    auto node = std::make_unique<TABSExprNodeBoolean>(negate ? O::doNOTLIKE : O::doLIKE, E.FCaseInsensitive, false,
                                                      escape);
    node->AddChild(std::move(v));
    node->AddChild(std::move(p));
    return node;
}

// Fails for "IS TRUE" and its like without touching value, which lets BooleanTest read the same
// words afterwards.
TABSExprParser::Node TABSExprParser::NullPredicateRest(Node& value) {
    ++E.FProductionCalls;
    Advance();
    const bool negate = IsKw(RW::rwNOT);
    if (negate) Advance();
    if (!IsKw(RW::rwNULL)) return nullptr;
    Advance();
    auto node = std::make_unique<TABSExprNodeBoolean>(negate ? O::doISNOTNULL : O::doISNULL, true, false);
    node->AddChild(std::move(value));
    return node;
}

TABSExprParser::Node TABSExprParser::BetweenPredicateRest(Node& value, bool negate) {
    ++E.FProductionCalls;
    Advance();
    Node low = RowValue();
    // The AND belongs to the predicate and is required. RowValue stops in front of it because AND
    // is no arithmetic operator, so the lower bound cannot swallow it.
    if (!low || !IsKw(RW::rwAND)) return nullptr;
    Advance();
    Node high = RowValue();
    if (!high) return nullptr;
    auto node = std::make_unique<TABSExprNodeBoolean>(negate ? O::doNOTBETWEEN : O::doBETWEEN, true, false);
    node->AddChild(std::move(value));
    node->AddChild(std::move(low));
    node->AddChild(std::move(high));
    return node;
}

TABSExprParser::Node TABSExprParser::InPredicateRest(Node& value, bool negate) {
    ++E.FProductionCalls;
    Advance();
    if (!IsLeft()) return nullptr;
    Advance();
    // The subquery form asks for one field but sets no limit on the rows. In the node it takes the
    // place that the first list element has otherwise.
    if (IsKw(RW::rwSELECT)) {
        Node query = NewSubquery(true, false);
        Reread();
        if (IsRight()) Advance();
        auto node = std::make_unique<TABSExprNodeBoolean>(negate ? O::doNOTIN : O::doIN, true, false);
        node->AddChild(std::move(value));
        node->AddChild(std::move(query));
        return node;
    }
    std::vector<Node> items;
    for (;;) {
        // Elements are values and not conditions. An empty list and a comma with nothing behind it
        // end here with nullptr, which makes Predicate give up the IN.
        Node item = ValueExpression();
        if (!item) return nullptr;
        items.push_back(std::move(item));
        if (IsComma()) {
            Advance();
            continue;
        }
        if (IsRight()) {
            Advance();
            auto node = std::make_unique<TABSExprNodeBoolean>(negate ? O::doNOTIN : O::doIN, true, false);
            node->Children.reserve(items.size() + 1);
            node->AddChild(std::move(value));
            for (Node& i : items) node->AddChild(std::move(i));
            return node;
        }
        if (AtEnd()) return nullptr;
        // Any other token starts the next element: "IN (1 2)" has two.
    }
}

// Counts the opening parentheses and demands the same number after the query. A missing one is an
// error here, unlike in Subquery, because the word EXISTS leaves no other way to read the text.
// The query may have several fields and rows.
TABSExprParser::Node TABSExprParser::ExistsPredicate() {
    ++E.FProductionCalls;
    if (!IsKw(RW::rwEXISTS)) return nullptr;
    Advance();
    int32_t opens = 0;
    for (; IsLeft(); ++opens) Advance();
    Node query = NewSubquery(false, false);
    Reread();
    for (int32_t i = 0; i < opens; ++i) {
        if (!IsRight())
            throw EABSException(30492, "Missing symbol ')' at line %d, column %d", Token.LineNum, Token.ColumnNum);
        Advance();
    }
    auto node = std::make_unique<TABSExprNodeBoolean>(O::doEXISTS, true, false);
    node->AddChild(std::move(query));
    return node;
}

// ANY and SOME mean the same quantifier. The left operand is moved after the subquery has been
// read, so a nullptr return leaves it to ComparisonRest.
TABSExprParser::Node TABSExprParser::QuantifiedComparisonRest(Node& left, O op) {
    ++E.FProductionCalls;
    TABSQuantifier quantifier = TABSQuantifier::qUNDEFINED;
    if (IsKw(RW::rwALL)) quantifier = TABSQuantifier::qALL;
    else if (IsKw(RW::rwANY) || IsKw(RW::rwSOME)) quantifier = TABSQuantifier::qANY;
    else return nullptr;
    Advance();
    Node r = Subquery(true, false);
    if (!r) return nullptr;
    auto node = std::make_unique<TABSExprNodeComparison>(op, std::move(left), std::move(r), E.F3ValueLogic,
                                                         E.FCaseInsensitive, E.FPartialKey);
    node->FQuantifier = quantifier;
    return node;
}

// The node receives this parser's own lexer, with the current token on the query's first word, and
// reads on from there. Token is not updated by that, so callers follow with Reread before they
// test for a parenthesis.
std::unique_ptr<TABSExprNodeSubquery> TABSExprParser::NewSubquery(bool mustHaveOneField, bool mustHaveOneRow) {
    // A filter or a default value has no statement to run a subquery in when it is evaluated.
    if (!E.LDataset)
        throw EABSException(20290, "Subquery is not allowed here at line %d, column %d", Token.LineNum, Token.ColumnNum);
    return std::make_unique<TABSExprNodeSubquery>(mustHaveOneField, mustHaveOneRow, E.LDataset, &L);
}

TABSExprParser::Node TABSExprParser::Subquery(bool mustHaveOneField, bool mustHaveOneRow) {
    ++E.FProductionCalls;
    const int32_t start = Save();
    int32_t opens = 0;
    if (!IsLeftRunBeforeSelect(opens)) {
        Restore(start);
        return nullptr;
    }
    Node query = NewSubquery(mustHaveOneField, mustHaveOneRow);
    Reread();
    // Fewer ")" than "(": the outer parentheses belong to the value around the subquery.
    for (int32_t i = 0; i < opens; ++i) {
        // In "((SELECT ...) + 1)" two parentheses are open and one is closed before the "+". The
        // attempt fails, Primary reads the outer parenthesis as a group, and the value inside
        // starts with the subquery and its single parenthesis.
        if (!IsRight()) return nullptr;
        Advance();
    }
    return query;
}

// --- values ----------------------------------------------------------------------------------------

TABSExprParser::Node TABSExprParser::LoneNumber() {
    if (Token.TokenType != TT::tktInt && Token.TokenType != TT::tktFloat) return nullptr;
    const TTokenType next = L.NextTokenType();
    if (next != TT::tktComma && next != TT::tktRightParenthesis) return nullptr;
    return NumericLiteral();
}

// Lone operands return before a level is taken, so long lists of simple values cost no depth.
// Other values hold one level until they are read completely.
TABSExprParser::Node TABSExprParser::ValueExpression() {
    if (Node leaf = LoneOperand()) return leaf;
    TNestingLevel level(*this);
    return Memo(int(TMemoProduction::ValueExpression), &TABSExprParser::ValueExpressionBody);
}

namespace {
// A word that reads as a name: a letter, "_" or a character beyond ASCII first (an operator, a number
// or a backquoted name of other characters does not).
bool IsPlainName(const String& text) {
    if (text.empty()) return false;
    const char16_t c = text[0];
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80;
}
} // namespace

TABSExprParser::Node TABSExprParser::LoneOperand() {
    // A number, a quoted text or a column name that no operator, "." or "(" follows is the whole value
    // here: every alternative of the value grammar that succeeds reads it alone and makes this same
    // node. Such operands (most of those of long lists and chains) are read at once, without the
    // alternatives and their bookkeeping.
    const TT type = Token.TokenType;
    // Reserved words and parameters are left to the full grammar: a word may begin a function or
    // literal, and a parameter's meaning depends on the type of its value.
    const bool name = type == TT::tktBracketedString || (type == TT::tktString && IsPlainName(Token.Text));
    if (!name && type != TT::tktInt && type != TT::tktFloat && type != TT::tktQuotedString) return nullptr;
    TToken next;
    // At the end of the text there is no next token and the operand is certainly alone. An
    // operator added to the value grammar must be added to the test below as well, or the operand
    // before it would be taken for the whole value.
    if (L.LookNextToken(next)) {
        if (next.TokenType == TT::tktDot || next.TokenType == TT::tktLeftParenthesis) return nullptr;
        if (next.TokenType == TT::tktString &&
            (next.Text == u"+" || next.Text == u"-" || next.Text == u"*" || next.Text == u"/" || next.Text == u"||"))
            return nullptr;
    }
    if (name) return ColumnReference();
    return type == TT::tktQuotedString ? StringLiteral() : NumericLiteral();
}

// The order decides between readings of the same tokens. A lone NOW fails as a number, fails as
// date arithmetic for want of an operator, and is taken by DatetimePrimary. "'a' || 'b'" fails as
// a number and a date and ends with StringExpression.
TABSExprParser::Node TABSExprParser::ValueExpressionBody() {
    ++E.FProductionCalls;
    const int32_t start = Save();
    Node (TABSExprParser::*const alternatives[])() = {
        &TABSExprParser::NumericExpression, &TABSExprParser::DateExpression, &TABSExprParser::DatetimePrimary,
        &TABSExprParser::StringExpression,  &TABSExprParser::TruthLiteral,   &TABSExprParser::NullLiteral};
    for (auto alternative : alternatives) {
        Restore(start);
        if (Node n = (this->*alternative)()) return n;
    }
    Restore(start);
    return MimeToBinFunction();
}

TABSExprParser::Node TABSExprParser::NumericExpression() {
    return Memo(int(TMemoProduction::NumericExpression), &TABSExprParser::NumericExpressionBody);
}

TABSExprParser::Node TABSExprParser::NumericExpressionBody() {
    ++E.FProductionCalls;
    Node result = NumericTerm();
    if (!result) return nullptr;
    if (IsOp(u"+") || IsOp(u"-")) {
        // The sign stays for the term's factor to read: "a - b + c" is ADD(a, SUB(b), c).
        auto add = std::make_unique<TABSExprNodeArithmetic>(O::doADD, true, false);
        add->AddChild(std::move(result));
        while (IsOp(u"+") || IsOp(u"-")) {
            Node term = NumericTerm();
            // A failed operand gives up the whole sum so that another alternative can read it. In
            // "name + 'x'" the text is no numeric operand, and StringExpression then makes a
            // concatenation of the same tokens.
            if (!term) return nullptr;
            add->AddChild(std::move(term));
        }
        result = std::move(add);
    }
    if (IsOp(u"||")) return nullptr; // a text concatenation
    return result;
}

TABSExprParser::Node TABSExprParser::NumericTerm() {
    ++E.FProductionCalls;
    Node result = NumericFactor();
    // "a * b / c" nests to the left: each operator is one level more.
    TNestingLevel levels(*this, false);
    while (result && (IsOp(u"*") || IsOp(u"/"))) {
        const O op = IsOp(u"*") ? O::doMUL : O::doDIV;
        // One level is added for every operator, and the whole number is given back when the term
        // returns. Sums, AND and OR do not need this, as their nodes keep the operands side by
        // side.
        levels.Deeper();
        Advance();
        Node factor = NumericFactor();
        if (!factor) return nullptr;
        auto node = std::make_unique<TABSExprNodeArithmetic>(op, true, false);
        node->AddChild(std::move(result));
        node->AddChild(std::move(factor));
        result = std::move(node);
    }
    return result;
}

// Takes one optional sign. A minus becomes a SUB node with a single child, also in front of a
// number, so "a = -5" with the sign read here has no constant on its right and is not merged into
// an IN list by TEqualityRuns.
TABSExprParser::Node TABSExprParser::NumericFactor() {
    ++E.FProductionCalls;
    const bool minus = IsOp(u"-");
    if (minus || IsOp(u"+")) Advance();
    Node primary = NumericPrimary();
    if (!primary || !minus) return primary;
    auto neg = std::make_unique<TABSExprNodeArithmetic>(O::doSUB, true, false);
    neg->AddChild(std::move(primary));
    return neg;
}

TABSExprParser::Node TABSExprParser::NumericPrimary() {
    ++E.FProductionCalls;
    const int32_t start = Save();
    Node p = Primary();
    if (!p) {
        Restore(start);
        p = NumericFunction();
    }
    // A text constant is never a numeric operand; a column or a function of any type is.
    if (!p) return p;
    const TABSExprNode& node = *p;
    // The exact type is tested, so just plain constants are refused. A column's type does not
    // matter here.
    if (typeid(node) == typeid(TABSExprNodeConst) && !p->Value.IsNumericDataType()) return nullptr;
    return p;
}

// Remembered because the numeric, text and date alternatives begin with this same primary, and
// nested functions would otherwise repeat it at every level.
TABSExprParser::Node TABSExprParser::Primary() {
    return Memo(int(TMemoProduction::Primary), &TABSExprParser::PrimaryBody);
}

// The place of an alternative matters where two start alike. CountAll precedes Aggregate, which
// would read whatever follows "COUNT(" as its argument, and Subquery precedes the plain group, as
// both open with a parenthesis.
TABSExprParser::Node TABSExprParser::PrimaryBody() {
    ++E.FProductionCalls;
    const int32_t start = Save();
    if (Node n = NumericLiteral()) return n;
    Restore(start);
    if (Node n = StringLiteral()) return n;
    Restore(start);
    if (Node n = ColumnReference()) return n;
    Restore(start);
    if (Node n = CountAll()) return n;
    Restore(start);
    if (Node n = Aggregate()) return n;
    Restore(start);
    if (Node n = Subquery(true, false)) return n;
    Restore(start);
    if (Node n = Coalesce()) return n;
    Restore(start);
    if (Node n = Case()) return n;
    Restore(start);
    // A group is accepted when a value and then ")" follow. "(a = 1)" stops at the "=" and fails
    // here, which sends it back to BooleanPrimary to be read as a condition.
    if (IsLeft()) {
        Advance();
        Node inner = ValueExpression();
        if (inner && IsRight()) {
            Advance();
            return inner;
        }
    }
    Restore(start);
    return CastFunction();
}

TABSExprParser::Node TABSExprParser::CountAll() {
    ++E.FProductionCalls;
    if (!IsKw(RW::rwCOUNT)) return nullptr;
    Advance();
    if (!IsLeft()) return nullptr;
    Advance();
    if (!IsOp(u"*")) return nullptr;
    Advance();
    if (!IsRight()) RaiseExpected(30073, u")");
    Advance();
    return std::make_unique<TABSExprNodeAggregated>(O::doCOUNTALL);
}

TABSExprParser::Node TABSExprParser::Aggregate() {
    ++E.FProductionCalls;
    static const std::pair<RW, O> functions[] = {
        {RW::rwCOUNT, O::doCOUNT}, {RW::rwAVG, O::doAVG}, {RW::rwMAX, O::doMAX}, {RW::rwMIN, O::doMIN}, {RW::rwSUM, O::doSUM}};
    O op = O::doUNDEFINED;
    String name;
    for (const auto& [word, o] : functions)
        if (IsKw(word)) {
            op = o;
            // The text serves the error message below. The table is indexed by the value of the
            // enum, so both must keep the same order.
            name = S(kReservedWordTexts[static_cast<size_t>(word)]);
        }
    if (op == O::doUNDEFINED) return nullptr;
    Advance();
    const bool distinct = IsKw(RW::rwDISTINCT);
    if (distinct) Advance();
    if (!IsLeft()) RaiseExpected(30074, u"(");
    Advance();
    Node arg = ValueExpression();
    if (!arg) RaiseArgument(30102, name);
    if (!IsRight()) RaiseExpected(30075, u")");
    Advance();
    return std::make_unique<TABSExprNodeAggregated>(op, distinct, std::move(arg));
}

TABSExprParser::Node TABSExprParser::Coalesce() {
    ++E.FProductionCalls;
    if (!IsKw(RW::rwCOALESCE)) return nullptr;
    Advance();
    if (!IsLeft()) RaiseExpected(20275, u"(");
    Advance();
    std::vector<Node> args;
    while (!IsRight()) {
        // An argument that is not a value, or one not followed by "," or ")", ends the list with an error.
        Node arg = ValueExpression();
        // This is also how the loop ends when the text runs out: no value can be read there, so
        // the missing ")" is reported.
        if (!arg) RaiseExpected(20275, u")");
        args.push_back(std::move(arg));
        if (IsComma()) Advance();
        else if (!IsRight()) RaiseExpected(20275, u")");
    }
    if (args.empty())
        throw EABSException(20276, "COALESCE arguments are missing at line %d, column %d", Token.LineNum, Token.ColumnNum);
    Advance();
    return TABSExprNodeCase::CreateCoalesce(std::move(args));
}

// WHEN directly after CASE selects the searched form with conditions; anything else is the input
// value of the simple form.
TABSExprParser::Node TABSExprParser::Case() {
    ++E.FProductionCalls;
    if (!IsKw(RW::rwCASE)) return nullptr;
    Advance();
    return IsKw(RW::rwWHEN) ? SearchedCase() : SimpleCase();
}

TABSExprParser::Node TABSExprParser::SimpleCase() {
    Node input = ValueExpression();
    if (!input) RaiseFound(30467, "Input expression for CASE function expected, but '%s' found at line %d, column %d");
    std::unique_ptr<TABSExprNodeCase> node = TABSExprNodeCase::CreateSimpleCase(std::move(input));
    // The loop tests at the end, so at least one WHEN is required. A WHEN value and its result are
    // added in turn, and this order has to be kept for them to stay a pair.
    do {
        if (!IsKw(RW::rwWHEN)) RaiseExpected(30468, u"WHEN");
        Advance();
        Node when = ValueExpression();
        if (!when) RaiseFound(30469, "When Expression for CASE function expected, but '%s' found at line %d, column %d");
        node->AddWhenExpression(std::move(when));
        if (!IsKw(RW::rwTHEN)) RaiseExpected(30470, u"THEN");
        Advance();
        Node result = ValueExpression();
        if (!result) RaiseFound(30469, "When Expression for CASE function expected, but '%s' found at line %d, column %d");
        node->AddResultExpression(std::move(result));
    } while (IsKw(RW::rwWHEN));
    if (IsKw(RW::rwELSE)) {
        Advance();
        Node otherwise = ValueExpression();
        if (!otherwise)
            RaiseFound(30471, "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d");
        node->SetElseResultExpression(std::move(otherwise));
    }
    if (!IsKw(RW::rwEND)) RaiseExpected(30472, u"END");
    Advance();
    return node;
}

TABSExprParser::Node TABSExprParser::SearchedCase() {
    std::unique_ptr<TABSExprNodeCase> node = TABSExprNodeCase::CreateSearchedCase();
    do {
        if (!IsKw(RW::rwWHEN)) RaiseExpected(30473, u"WHEN");
        Advance();
        // Here WHEN holds a full condition with AND, OR and predicates, where the simple form
        // takes a value to compare with the input.
        Node condition = SearchCondition();
        if (!condition)
            RaiseFound(30474, "Search Condition for CASE function expected, but '%s' found at line %d, column %d");
        node->AddWhenExpression(std::move(condition));
        // Brings Token in line with the lexer again before THEN is tested; the same is done after
        // the results.
        Reread();
        if (!IsKw(RW::rwTHEN)) RaiseExpected(30475, u"THEN");
        Advance();
        Node result = ValueExpression();
        if (!result) RaiseFound(30476, "When Expression for CASE function expected, but '%s' found at line %d, column %d");
        node->AddResultExpression(std::move(result));
        Reread();
    } while (IsKw(RW::rwWHEN));
    if (IsKw(RW::rwELSE)) {
        Advance();
        Node otherwise = ValueExpression();
        if (!otherwise)
            RaiseFound(30477, "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d");
        node->SetElseResultExpression(std::move(otherwise));
        Reread();
    }
    if (!IsKw(RW::rwEND)) RaiseExpected(30478, u"END");
    Advance();
    return node;
}

// The type name is looked up by its text and not as a reserved word. The size is optional, and
// size stays null when no parenthesis follows the type.
TABSExprParser::Node TABSExprParser::CastFunction() {
    ++E.FProductionCalls;
    if (!IsKw(RW::rwCAST)) return nullptr;
    Advance();
    if (!IsLeft()) return nullptr;
    Advance();
    const int32_t start = Save();
    Node operand = NullLiteral();
    if (operand) {
        Advance(); // the separator
    } else {
        Restore(start);
        operand = ValueExpression();
        if (!operand) return nullptr;
        if (IsComma() || IsKw(RW::rwAS)) Advance();
    }
    const TABSAdvancedFieldType type = ABSSqlNameToAdvancedFieldType(Token.Text);
    if (!ABSIsCastableAdvancedFieldType(type))
        throw EABSException(30077, "Cannot convert an expression to specified type: '%s'", ABSAdvancedFieldTypeName(type));
    Advance();
    Node size;
    if (IsLeft()) {
        Advance();
        size = NumericExpression();
        // For "CAST(x AS VARCHAR(20))" the size expression ends on the inner ")". This step passes
        // it, and the two tests that follow both look at the outer ")".
        Advance(); // past the size's ")"
        if (!IsRight()) RaiseExpected(30465, u")");
    }
    if (!IsRight()) RaiseExpected(30076, u")");
    Advance();
    return std::make_unique<TABSExprNodeCast>(std::move(operand), type, std::move(size));
}

// Accepts a quoted literal and nothing else as its argument. The text is turned into an 8-bit
// string through a variant before it becomes the child of the blob node.
TABSExprParser::Node TABSExprParser::MimeToBinFunction() {
    ++E.FProductionCalls;
    if (!IsKw(RW::rwMIMETOBIN)) return nullptr;
    Advance();
    if (!IsLeft()) RaiseExpected(30479, u"(");
    Advance();
    if (Token.TokenType != TT::tktQuotedString)
        throw EABSException(30480, "String argument expected for function '%s', but '%s' found at line %d, column %d",
                            String(u"MimeToBin()"), Token.Text, Token.LineNum, Token.ColumnNum);
    auto text = std::make_unique<TABSExprNodeConst>();
    TABSVariant wide;
    wide.SetAsWideString(Token.Text);
    text->Value.SetAsAnsiString(wide.AsAnsiString());
    auto node = std::make_unique<TABSExprNodeBlob>();
    node->AddChild(std::move(text));
    Advance();
    if (!IsRight()) RaiseExpected(30481, u")");
    Advance();
    return node;
}

TABSExprParser::Node TABSExprParser::ExtractFunction() {
    ++E.FProductionCalls;
    if (!IsKw(RW::rwEXTRACT)) return nullptr;
    Advance();
    if (!IsLeft()) RaiseExpected(20277, u"(");
    Advance();
    using X = TABSDateTimeExtractField;
    static const std::pair<RW, X> fields[] = {{RW::rwYEAR, X::dtefYear}, {RW::rwMONTH, X::dtefMonth},
                                              {RW::rwDAY, X::dtefDay},   {RW::rwHOUR, X::dtefHour},
                                              {RW::rwMINUTE, X::dtefMinute}, {RW::rwSECOND, X::dtefSecond}};
    const StringView expected = u"YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
    // Two codes separate a word that is not reserved at all from a reserved word that is no part
    // of a date.
    if (Token.TokenType != TT::tktReservedWord) RaiseExpected(20278, expected);
    const auto* field = std::find_if(std::begin(fields), std::end(fields), [&](const auto& f) { return IsKw(f.first); });
    if (field == std::end(fields)) RaiseExpected(20279, expected);
    Advance();
    if (!IsKw(RW::rwFROM)) RaiseExpected(20280, u"FROM");
    Advance();
    // The source is a single primary, so a sum such as d + 1 needs parentheses of its own: without
    // them the "+" is met where ")" is demanded.
    Node source = Primary();
    if (!source) RaiseArgument(20281, u"EXTRACT (... FROM ...)");
    if (!IsRight()) RaiseExpected(20282, u")");
    Advance();
    return std::make_unique<TABSExprNodeDateFunction>(O::doEXTRACT, field->second, std::move(source));
}

// The number of children tells what was written: the value, then the digits, then the mode. A mode
// cannot be given without digits.
TABSExprParser::Node TABSExprParser::RoundFunction() {
    ++E.FProductionCalls;
    if (!IsKw(RW::rwROUND)) return nullptr;
    Advance();
    if (!IsLeft()) RaiseExpected(30502, u"(");
    Advance();
    auto node = std::make_unique<TABSExprNodeArithmetic>(O::doROUND, true, false);
    Node x = NumericExpression();
    if (!x) RaiseArgument(30503, u"ROUND");
    node->AddChild(std::move(x));
    if (IsComma()) {
        Advance();
        Node digits = NumericExpression();
        if (!digits) RaiseArgument(30504, u"ROUND");
        node->AddChild(std::move(digits));
        if (IsComma()) {
            Advance();
            if (Token.TokenType != TT::tktReservedWord) RaiseArgument(30505, u"ROUND");
            auto mode = std::make_unique<TABSExprNodeConst>();
            // The mode is passed on as the number of its reserved word, so the code that evaluates
            // ROUND depends on the values of that enum.
            mode->Value.SetAsInteger(static_cast<int32_t>(Token.ReservedWord));
            node->AddChild(std::move(mode));
            Advance();
        }
    }
    if (!IsRight()) RaiseExpected(30506, u")");
    Advance();
    return node;
}

void TABSExprParser::RaiseInvalidNumber() {
    // A number the literal's type cannot hold (an integer beyond 64 bits, a float beyond a double).
    throw EABSException(20392, "Invalid %s literal '%s' at line %d, column %d", String(u"numeric"), Token.Text,
                        Token.LineNum, Token.ColumnNum);
}

TABSExprParser::Node TABSExprParser::NumericLiteral() {
    ++E.FProductionCalls;
    if (Token.TokenType != TT::tktInt && Token.TokenType != TT::tktFloat &&
        !(Token.TokenType == TT::tktParameter && Token.ParamValue && Token.ParamValue->IsNumericDataType()))
        return nullptr;
    auto k = std::make_unique<TABSExprNodeConst>();
    if (Token.TokenType == TT::tktInt) {
        // Up to 18 digits cannot overflow: read at once; longer texts go through the conversion, which
        // reports what does not fit.
        int64_t v = 0;
        // The largest text of 18 digits, 999999999999999999, is below the 64-bit limit of
        // 9223372036854775807, which has 19. The digit test keeps other characters away from the
        // loop, which subtracts '0' without looking.
        const bool shortDigits = !Token.Text.empty() && Token.Text.size() <= 18 &&
                                 std::all_of(Token.Text.begin(), Token.Text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
        if (shortDigits) {
            for (const char16_t c : Token.Text) v = v * 10 + (c - u'0');
        } else {
            TABSVariant text;
            text.SetAsWideString(Token.Text);
            // The conversion's own exception knows no position, so it is replaced by one that
            // names the token with its line and column.
            try {
                text.Cast(TABSBaseFieldType::bftSignedInt64);
            } catch (const std::exception&) {
                RaiseInvalidNumber();
            }
            v = text.AsInt64();
        }
        // Both limits are left out of the 32-bit range: 2147483646 is stored as a 32-bit integer,
        // 2147483647 as a 64-bit one.
        if (v < 2147483647 && v > -2147483647) k->Value.SetAsInteger(static_cast<int32_t>(v));
        else k->Value.SetAsInt64(v);
    } else if (Token.TokenType == TT::tktFloat) {
        TABSVariant text;
        text.SetAsWideString(Token.Text);
        try {
            text.Cast(TABSBaseFieldType::bftDouble);
        } catch (const std::exception&) {
            RaiseInvalidNumber();
        }
        // A conversion may answer an oversized number with infinity instead of an exception; this
        // test turns that into the same error.
        if (!std::isfinite(text.AsDouble())) RaiseInvalidNumber();
        k->Value.SetAsDouble(text.AsDouble());
    } else {
        k->Value.Assign(*Token.ParamValue, true);
        // Records which parameter the constant was made from; one written in the text does not get
        // this.
        k->ParameterSource = Token.ParamValue;
    }
    Advance();
    return k;
}

// Reads a quoted text, a text or blob parameter, or, through TypedLiteral, a date or time written
// after its keyword.
TABSExprParser::Node TABSExprParser::StringLiteral() {
    ++E.FProductionCalls;
    if (Token.TokenType == TT::tktQuotedString) {
        auto k = std::make_unique<TABSExprNodeConst>();
        if (Token.Text.empty()) {
            // The null keeps a text type. ComparisonRest needs that type to read "a = ''" as IS
            // NULL.
            k->Value.Clear(TABSBaseFieldType::bftVarchar); // '' is NULL
        } else if (std::all_of(Token.Text.begin(), Token.Text.end(), [](char16_t c) { return c < 0x80; })) {
            // ASCII reads the same in every ANSI code page: the 8-bit text at once (long IN lists
            // hold many of them).
            thread_local std::string ascii; // reused: a long list reads many texts
            ascii.resize(Token.Text.size());
            std::transform(Token.Text.begin(), Token.Text.end(), ascii.begin(), [](char16_t c) { return static_cast<char>(c); });
            k->Value.SetAsAnsiString(ascii);
        } else {
            // Text with other characters is stored wide first and then reduced if possible.
            k->Value.SetAsWideString(Token.Text);
            k->Value.TryToReduceWideStringToAnsiString();
        }
        Advance();
        return k;
    }
    if (Token.TokenType == TT::tktParameter && Token.ParamValue &&
        (Token.ParamValue->IsStringDataType() || Token.ParamValue->IsBlobDataType())) {
        auto k = std::make_unique<TABSExprNodeConst>();
        k->Value.Assign(*Token.ParamValue, true);
        k->ParameterSource = Token.ParamValue;
        Advance();
        return k;
    }
    return TypedLiteral();
}

// One table row holds what sets a kind apart: its keyword, two error codes, the message, the
// format and the functions that parse and store the value. Once the keyword matches, a token that
// is not a quoted text is an error and not a failed alternative.
TABSExprParser::Node TABSExprParser::TypedLiteral() {
    ++E.FProductionCalls;
    struct Kind {
        RW Word;
        int32_t NotQuoted, Malformed;
        const char* NotQuotedText;
        const char16_t* Format;
        bool (*Parse)(StringView, TDateTime&);
        void (TABSVariant::*Set)(TDateTime);
    };
    static const Kind kinds[] = {
        {RW::rwDATE, 20283, 20284, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d",
         u"YYYY-MM-DD", &ABSTryParseDate, &TABSVariant::SetAsTDate},
        {RW::rwTIME, 20285, 20286, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d",
         u"HH:MM:SS", &ABSTryParseTime, &TABSVariant::SetAsTTime},
        {RW::rwTIMESTAMP, 20287, 20288, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d",
         u"YYYY-MM-DD", &ABSTryParseTimestamp, &TABSVariant::SetAsTDateTime},
    };
    for (const Kind& kind : kinds) {
        if (!IsKw(kind.Word)) continue;
        Advance();
        if (Token.TokenType != TT::tktQuotedString) RaiseFound(kind.NotQuoted, kind.NotQuotedText);
        TDateTime value{};
        try {
            // The parser reports trouble in two ways: false for a text of the wrong shape, which
            // is answered with the expected format, and EConvertError for one of the right shape.
            if (!kind.Parse(Token.Text, value)) RaiseExpected(kind.Malformed, kind.Format);
        } catch (const EConvertError&) {
            // Well formed, but no day or time of the calendar (month 13, February 30, 25:00:00).
            throw EABSException(20392, "Invalid %s literal '%s' at line %d, column %d", S(kReservedWordTexts[size_t(kind.Word)]),
                                Token.Text, Token.LineNum, Token.ColumnNum);
        }
        auto k = std::make_unique<TABSExprNodeConst>();
        (k->Value.*kind.Set)(value);
        Advance();
        return k;
    }
    return nullptr;
}

namespace {

// A word written before "(" that names no function of the dialect: a plain name (a letter or "_"
// first, so operators and numbers are not taken for one), or one of the reserved words that are
// functions elsewhere but not here.
bool IsUnknownFunctionName(const TToken& word, const String& name) {
    if (word.TokenType == TT::tktReservedWord)
        switch (word.ReservedWord) {
        case RW::rwNULLIF: case RW::rwCONVERT: case RW::rwTRANSLATE: case RW::rwCHAR_LENGTH:
        case RW::rwCHARACTER_LENGTH: case RW::rwOCTET_LENGTH: case RW::rwBIT_LENGTH: return true;
        default: return false;
        }
    if (word.TokenType != TT::tktString || name.empty()) return false;
    const char16_t c = name[0];
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80;
}

} // namespace

TABSExprParser::Node TABSExprParser::ColumnReference() {
    ++E.FProductionCalls;
    if (Token.TokenType != TT::tktString && Token.TokenType != TT::tktBracketedString &&
        Token.TokenType != TT::tktReservedWord)
        return nullptr;
    // Advance overwrites Token, so the first word is copied. The unknown function error below
    // reports the place of that word and not of the parenthesis.
    const TToken start = Token;
    String name = Token.Text, table;
    const bool reserved = Token.TokenType == TT::tktReservedWord && Token.ReservedWord != RW::rwNone;
    bool qualified = false;
    Advance();
    if (Token.TokenType == TT::tktDot) {
        Advance();
        // After a dot the first word turns out to be the table, and the next token is taken as the
        // column whatever its type, which lets a reserved word serve as a column name there.
        table = std::move(name);
        name = Token.Text;
        qualified = true;
        Advance();
    }
    // A reserved word is a column only in brackets, backquotes or after a table name; a name
    // followed by "(" is a function, and every function the dialect has is a reserved word.
    if (IsLeft() && !qualified && IsUnknownFunctionName(start, name))
        throw EABSException(20393, "Unknown function '%s' at line %d, column %d", name, start.LineNum, start.ColumnNum);
    // "[DATE]" arrives as a bracketed token and does not count as reserved, and "t.DATE" is
    // qualified, so both are columns. A bare DATE is refused, as is a name with "(" behind it that
    // raised no error above.
    if ((reserved && !qualified) || IsLeft()) return nullptr;
    return std::make_unique<TABSExprNodeField>(E.LCursor, name, table);
}

TABSExprParser::Node TABSExprParser::NumericFunction() {
    ++E.FProductionCalls;
    if (IsKw(RW::rwPOSITION) || IsKw(RW::rwPOS)) {
        Advance();
        if (!IsLeft()) RaiseExpected(30078, u"(");
        Advance();
        Node sub = StringExpression();
        if (!sub) RaiseArgument(30079, u"POS");
        // Both "POS(a, b)" and "POSITION(a IN b)" pass here, and the text to look for comes first
        // in either. The text production stops before IN by itself.
        if (!IsComma() && !IsKw(RW::rwIN)) RaiseExpected(30080, u",' or 'IN");
        Advance();
        Node text = StringExpression();
        if (!text) RaiseArgument(30081, u"POS");
        if (!IsRight()) RaiseExpected(30082, u")");
        Advance();
        auto node = std::make_unique<TABSExprNodeStringFunction>(O::doPOS, true, false);
        node->AddChild(std::move(sub));
        node->AddChild(std::move(text));
        return node;
    }
    if (IsKw(RW::rwLENGTH)) {
        Advance();
        if (!IsLeft()) RaiseExpected(30083, u"(");
        Advance();
        Node arg = StringExpression();
        if (!arg) RaiseArgument(30085, u"LENGTH");
        if (!IsRight()) RaiseExpected(30084, u")");
        Advance();
        auto node = std::make_unique<TABSExprNodeStringFunction>(O::doLENGTH, true, false);
        node->AddChild(std::move(arg));
        return node;
    }
    if (IsKw(RW::rwROWNUM)) {
        Advance();
        return std::make_unique<TABSExprNodeSystem>(O::doROWNUM);
    }
    if (Node n = ExtractFunction()) return n;
    if (IsKw(RW::rwLAST_AUTOINC)) {
        // LASTAUTOINC(table [MEMORY], column)
        const TToken word = Token;
        Advance();
        if (!IsLeft()) RaiseExpected(30086, u"(");
        Advance();
        const String table = Token.Text;
        Advance();
        bool inMemory = false;
        if (IsKw(RW::rwMEMORY)) {
            inMemory = true;
            Advance();
        }
        if (!IsComma()) RaiseExpected(30334, u",");
        Advance();
        const String column = Token.Text;
        Advance();
        if (!IsRight()) RaiseExpected(30089, u")");
        Advance();
        // The table is opened through the statement's query component; a filter or a default value
        // has none.
        if (!E.LDataset)
            throw EABSException(20290, "LASTAUTOINC is not allowed here at line %d, column %d", word.LineNum,
                                word.ColumnNum);
        return std::make_unique<TABSExprNodeSystem>(*E.LDataset, table, column, inMemory);
    }
    if (Node n = RoundFunction()) return n;
    return MathFunction();
}

// Functions of one argument share the table and one path, RAND included. POWER is read separately
// for its second argument. Once the word matches, missing parts raise errors, because no other
// production could read that word.
TABSExprParser::Node TABSExprParser::MathFunction() {
    ++E.FProductionCalls;
    static const std::pair<RW, O> oneArgument[] = {
        {RW::rwABS, O::doABS},   {RW::rwACOS, O::doACOS},   {RW::rwASIN, O::doASIN}, {RW::rwATAN, O::doATAN},
        {RW::rwCEIL, O::doCEIL}, {RW::rwCOS, O::doCOS},     {RW::rwEXP, O::doEXP},   {RW::rwFLOOR, O::doFLOOR},
        {RW::rwLOG, O::doLOG},   {RW::rwRAND, O::doRAND},   {RW::rwSIGN, O::doSIGN}, {RW::rwSIN, O::doSIN},
        {RW::rwSQR, O::doSQR},   {RW::rwSQRT, O::doSQRT}};
    for (const auto& [word, op] : oneArgument) {
        if (!IsKw(word)) continue;
        const String name = S(kReservedWordTexts[static_cast<size_t>(word)]);
        Advance();
        if (!IsLeft()) RaiseExpected(20261, u"(");
        Advance();
        Node arg = NumericExpression();
        if (!arg) RaiseArgument(20262, name);
        if (!IsRight()) RaiseExpected(20263, u")");
        Advance();
        auto node = std::make_unique<TABSExprNodeArithmetic>(op, true, false);
        node->AddChild(std::move(arg));
        return node;
    }
    if (!IsKw(RW::rwPOWER)) return nullptr;
    Advance();
    if (!IsLeft()) RaiseExpected(20264, u"(");
    Advance();
    Node base = NumericExpression();
    if (!base) RaiseArgument(20265, u"POWER");
    if (!IsComma())
        throw EABSException(20267, "comma (\",\") expected but not found at line %d, column %d", Token.LineNum,
                            Token.ColumnNum);
    Advance();
    Node exponent = NumericExpression();
    if (!exponent) RaiseArgument(20268, u"POWER");
    if (!IsRight()) RaiseExpected(20266, u")");
    Advance();
    auto node = std::make_unique<TABSExprNodeArithmetic>(O::doPOWER, true, false);
    node->AddChild(std::move(base));
    node->AddChild(std::move(exponent));
    return node;
}

TABSExprParser::Node TABSExprParser::StringExpression() {
    ++E.FProductionCalls;
    // A concatenation, else the string primary it starts with: the primary is read once and serves
    // both (reading it again for the second alternative would double the work at every level of
    // nested functions).
    Node first = StringPrimary();
    if (!first || !(IsOp(u"||") || IsOp(u"+"))) return first;
    const int32_t afterFirst = Save();
    // Concatenation takes the first operand by reference and puts it back if it fails, so first
    // can still be returned below. Restoring the position leaves the operator unread for the
    // caller.
    Node concatenation = Concatenation(first);
    if (concatenation) return concatenation;
    Restore(afterFirst);
    return first;
}

TABSExprParser::Node TABSExprParser::Concatenation(Node& first) {
    ++E.FProductionCalls;
    auto node = std::make_unique<TABSExprNodeStringFunction>(O::doCONCAT, true, false);
    node->AddChild(std::move(first));
    while (IsOp(u"||") || IsOp(u"+")) {
        // Notes one character per operator, in order: "a || b + c" gives "|+". The node thus has
        // one child more than it has characters here, and the two spellings can still be told
        // apart afterwards.
        node->FWrittenOperators += IsOp(u"+") ? u'+' : u'|';
        Advance();
        // An operator without its operand ends nothing: "1 +" is not a value, and the first operand
        // stands alone.
        Node next = StringPrimary();
        if (!next) {
            // The first operand alone goes back to the caller, even if others were read after it:
            // "a || b ||" yields a, and the caller restores the position to the first operator.
            first = std::move(node->Children.front());
            return nullptr;
        }
        node->AddChild(std::move(next));
    }
    return node;
}

// Accepts numbers, columns and dates as well as texts, so "1 || 2" is a concatenation:
// NumericExpression refuses it because of the "||".
TABSExprParser::Node TABSExprParser::StringPrimary() {
    ++E.FProductionCalls;
    const int32_t start = Save();
    if (Node p = Primary()) return p;
    Restore(start);
    if (Node f = StringFunction()) return f;
    Restore(start);
    return DatetimePrimary();
}

TABSExprParser::Node TABSExprParser::StringFunction() {
    ++E.FProductionCalls;
    static const std::pair<RW, O> oneArgument[] = {{RW::rwUPPER, O::doUPPER},
                                                   {RW::rwLOWER, O::doLOWER},
                                                   {RW::rwTRIM, O::doTRIM},
                                                   {RW::rwLTRIM, O::doLTRIM},
                                                   {RW::rwRTRIM, O::doRTRIM}};
    for (const auto& [word, op] : oneArgument) {
        if (!IsKw(word)) continue;
        const String name = S(kReservedWordTexts[static_cast<size_t>(word)]);
        Advance();
        if (!IsLeft()) RaiseExpected(30090, u"(");
        Advance();
        Node arg = StringExpression();
        // The parenthesis is checked before the argument, so "UPPER()" passes this test and is
        // then reported as lacking its string argument.
        if (!IsRight()) RaiseExpected(30091, u")");
        Advance();
        if (!arg)
            throw EABSException(30092, "String argument expected for function '%s', but '%s' found at line %d, column %d",
                                name, Token.Text, Token.LineNum, Token.ColumnNum);
        auto node = std::make_unique<TABSExprNodeStringFunction>(op, true, false);
        node->AddChild(std::move(arg));
        return node;
    }
    if (IsKw(RW::rwTOSTRING)) {
        Advance();
        if (!IsLeft()) RaiseExpected(30093, u"(");
        Advance();
        Node arg = ValueExpression();
        if (!arg) RaiseArgument(30094, u"TOSTRING");
        if (!IsComma() && !IsKw(RW::rwFROM)) RaiseExpected(30095, u",");
        Advance();
        if (Token.TokenType != TT::tktQuotedString)
            RaiseFound(30096, "Const DateFormat string expected, but '%s' found at line %d, column %d");
        // The node is built while Token still holds the format; the Advance below replaces it. The
        // format has to be a quoted literal and cannot be computed.
        auto node = std::make_unique<TABSExprNodeDateFunction>(O::doTOSTRING, std::move(arg), Token.Text);
        Advance();
        if (!IsRight()) RaiseExpected(30097, u")");
        Advance();
        return node;
    }
    if (!IsKw(RW::rwSUBSTRING)) return nullptr;
    Advance();
    if (!IsLeft()) RaiseExpected(30098, u"(");
    Advance();
    Node text = StringExpression();
    if (!text) RaiseArgument(30099, u"SUBSTRING");
    if (!IsComma() && !IsKw(RW::rwFROM)) RaiseExpected(30100, u",' or 'from");
    Advance();
    Node start = NumericExpression();
    if (!start) RaiseArgument(30101, u"SUBSTRING");
    auto node = std::make_unique<TABSExprNodeStringFunction>(O::doSUBSTRING, true, false);
    node->AddChild(std::move(text));
    node->AddChild(std::move(start));
    // The length is optional, so the node has two or three children. Commas and the words FROM and
    // FOR are interchangeable and can be mixed in one call.
    if (IsComma() || IsKw(RW::rwFOR)) {
        Advance();
        Node length = NumericExpression();
        if (!length) RaiseArgument(30101, u"SUBSTRING");
        node->AddChild(std::move(length));
    } else if (!IsRight()) {
        RaiseExpected(30103, u")' or ',' or 'FOR");
    }
    if (!IsRight()) RaiseExpected(30104, u")");
    Advance();
    return node;
}

// SYSDATE, NOW and CURRENT_TIMESTAMP all become doSYSDATE and take no parentheses. TODATE needs a
// quoted format, and a parameter is accepted here when its value has a date or time type.
TABSExprParser::Node TABSExprParser::DatetimePrimary() {
    ++E.FProductionCalls;
    if (IsKw(RW::rwSYSDATE) || IsKw(RW::rwNOW) || IsKw(RW::rwCURRENT_TIMESTAMP) || IsKw(RW::rwCURRENT_TIME) ||
        IsKw(RW::rwCURRENT_DATE)) {
        const O op = IsKw(RW::rwCURRENT_TIME) ? O::doCURRENT_TIME : IsKw(RW::rwCURRENT_DATE) ? O::doCURRENT_DATE : O::doSYSDATE;
        Advance();
        return std::make_unique<TABSExprNodeDateFunction>(op);
    }
    if (IsKw(RW::rwTODATE)) {
        Advance();
        if (!IsLeft()) RaiseExpected(30105, u"(");
        Advance();
        Node arg = StringExpression();
        if (!arg) RaiseArgument(30107, u"ToDate");
        if (!IsComma()) RaiseExpected(30108, u",");
        Advance();
        if (Token.TokenType != TT::tktQuotedString)
            RaiseFound(30109, "Const DateFormat string expected, but '%s' found at line %d, column %d");
        auto node = std::make_unique<TABSExprNodeDateFunction>(O::doTODATE, std::move(arg), Token.Text);
        Advance();
        if (!IsRight()) RaiseExpected(30106, u")");
        Advance();
        return node;
    }
    if (Token.TokenType == TT::tktParameter && Token.ParamValue && Token.ParamValue->IsDateTimeDataType()) {
        auto k = std::make_unique<TABSExprNodeConst>();
        k->Value.Assign(*Token.ParamValue, true);
        k->ParameterSource = Token.ParamValue;
        Advance();
        return k;
    }
    return nullptr;
}

// Reads a date followed by "+" or "-" and a value, or a text or column from which a date is
// subtracted. Anything else returns nullptr.
TABSExprParser::Node TABSExprParser::DateExpression() {
    ++E.FProductionCalls;
    const int32_t start = Save();
    if (Node d = DatetimePrimary()) {
        const bool minus = IsOp(u"-");
        // A date without an operator is turned down here, and ValueExpressionBody takes it with
        // its next alternative.
        if (!minus && !IsOp(u"+")) return nullptr;
        Advance();
        Node v = ValueExpression();
        if (!v) return nullptr;
        // The sign becomes a node of its own, as in numeric sums: "NOW - 1" is ADD(NOW, SUB(1))
        // and "NOW + 1" is ADD(NOW, ADD(1)).
        auto inner = std::make_unique<TABSExprNodeArithmetic>(minus ? O::doSUB : O::doADD, true, false);
        inner->AddChild(std::move(v));
        auto add = std::make_unique<TABSExprNodeArithmetic>(O::doADD, true, false);
        add->AddChild(std::move(d));
        add->AddChild(std::move(inner));
        return add;
    }
    Restore(start);
    // Serves "d - NOW" with a column d. NumericExpression has failed on it because NOW is no
    // numeric operand, and the result is ADD(d, SUB(NOW)).
    Node s = StringExpression();
    if (!s || !IsOp(u"-")) return nullptr;
    Advance();
    Node d = DatetimePrimary();
    if (!d) return nullptr;
    auto neg = std::make_unique<TABSExprNodeArithmetic>(O::doSUB, true, false);
    neg->AddChild(std::move(d));
    auto add = std::make_unique<TABSExprNodeArithmetic>(O::doADD, true, false);
    add->AddChild(std::move(s));
    add->AddChild(std::move(neg));
    return add;
}

// The literals below are tried at every operand: a node is made only once the token matches.
TABSExprParser::Node TABSExprParser::TruthLiteral() {
    ++E.FProductionCalls;
    const bool word = IsKw(RW::rwTRUE) || IsKw(RW::rwFALSE);
    if (!word && !(Token.TokenType == TT::tktParameter && Token.ParamValue &&
                   Token.ParamValue->DataType() == TABSBaseFieldType::bftLogical))
        return nullptr;
    auto k = std::make_unique<TABSExprNodeConst>();
    // A written TRUE or FALSE has no parameter behind it; a logical parameter takes the other
    // branch and records its source.
    if (word) k->Value.SetAsBoolean(IsKw(RW::rwTRUE));
    else {
        k->Value.Assign(*Token.ParamValue, true);
        k->ParameterSource = Token.ParamValue;
    }
    Advance();
    return k;
}

TABSExprParser::Node TABSExprParser::NullLiteral() {
    ++E.FProductionCalls;
    const bool word = IsKw(RW::rwNULL);
    if (!word && !(Token.TokenType == TT::tktParameter && Token.ParamValue && Token.ParamValue->IsNull())) return nullptr;
    auto k = std::make_unique<TABSExprNodeConst>();
    if (word) {
        // The bare word has no type, so it is given an integer one. ComparisonRest depends on that
        // to tell it from an empty text.
        k->Value.Clear(TABSBaseFieldType::bftSignedInt32);
    } else {
        const TABSBaseFieldType t = Token.ParamValue->DataType();
        // A null parameter keeps its own type, so a null text parameter compared with a column
        // turns into IS NULL. A parameter of unknown type is treated like the bare word.
        k->Value.Clear(t == TABSBaseFieldType::bftUnknown ? TABSBaseFieldType::bftSignedInt32 : t);
    }
    Advance();
    return k;
}

} // namespace brimlow
