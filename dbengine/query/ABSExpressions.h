// Expressions: a tree of nodes that computes a value or a condition from the fields of a record.
//
// Filters, Locate, the engine's record-match test, default values and the clauses of SQL statements
// are each one TABSExpression. The expression owns its root node; a node owns its children. Nodes are
// bound to a cursor (field nodes find their field and then read it from a record buffer given per
// record) and evaluated by asking the root for its value; each node reuses one value object, so
// evaluating a record allocates nothing but texts.
//
// Besides evaluation, an expression offers the storage engine the comparisons of its top-level
// conjuncts on indexed columns as index scan conditions, and lends out the nodes a chosen scan covers.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "dbengine/storage/ABSExpressionIntf.h"
#include "dbengine/query/ABSLexer.h"
#include "dbengine/storage/ABSScanConditions.h"
#include "dbengine/storage/ABSTypes.h"
#include "dbengine/storage/ABSVariant.h"
#include "platform/core/String.h"

namespace brimlow {

class TABSCursor;
class TABSAO;
struct TABSSelectListItem;
class TABSTable;
class TABSIndexDef;
class TABSIndexDefs;

enum class TABSDataOperator : uint8_t {
    doUNDEFINED, doEQ, doNE, doGT, doLT, doGE, doLE, doNOT, doAND, doOR, doIN, doNOTIN, doEXISTS, doBETWEEN,
    doNOTBETWEEN, doLIKE, doNOTLIKE, doISNULL, doISNOTNULL, doTRUE, doFALSE, doADD, doSUB, doMUL, doDIV, doCONCAT,
    doUPPER, doLOWER, doTRIM, doLTRIM, doRTRIM, doLENGTH, doPOS, doSUBSTRING, doSUM, doAVG, doMIN, doMAX, doCOUNT,
    doCOUNTALL, doSYSDATE, doCURRENT_DATE, doCURRENT_TIME, doTODATE, doTOSTRING, doEXTRACT, doCAST, doLASTAUTOINC,
    doMIMETOBIN, doROWNUM, doABS, doACOS, doASIN, doATAN, doCEIL, doCOS, doEXP, doFLOOR, doLOG, doPOWER, doRAND,
    doROUND, doSIGN, doSIN, doSQR, doSQRT,
};
static_assert(static_cast<int>(TABSDataOperator::doLE) == 6 && static_cast<int>(TABSDataOperator::doCONCAT) == 25);
static_assert(static_cast<int>(TABSDataOperator::doROWNUM) == 49 && static_cast<int>(TABSDataOperator::doSQRT) == 65);

// The operator's text in messages ("=", "AND", "||", "COUNT(*)", ...); "unknown" for the rest.
String ABSDataOperatorName(TABSDataOperator op);
// The enumerator's name without "do" ("EQ", "ADD", "ISNULL"): the form of the tree listing.
const char* ABSDataOperatorId(TABSDataOperator op);

// Raises the engine's error for a failure of the platform's arithmetic or conversions met while
// computing `what` (an operator such as "*" or a function such as "SQRT"): 20390 "Integer overflow in
// '%s'" for a result its integer type cannot hold, 30128 "Division error: %s" for an integer division
// by zero, 20391 "%s in function '%s'" for a floating-point failure (an argument outside the
// function's domain, a pole, an overflow), 20396 "%s in function '%s'" for a value the function
// cannot read (a text that is no date of its format). Any other exception passes on unchanged.
[[noreturn]] void ABSRaiseComputeError(const std::exception& e, StringView what);
// Runs compute; an arithmetic failure of the platform becomes the engine's error naming what.
template <typename F>
void ABSComputeNamed(StringView what, F&& compute) {
    try {
        compute();
    } catch (const std::exception& e) {
        ABSRaiseComputeError(e, what);
    }
}

enum class TABSQuantifier : uint8_t { qUNDEFINED, qALL, qANY };

class TABSExpression;
class TABSDataSet;
class TABSSQLUnion;
class TDateFormater;

// --- nodes -----------------------------------------------------------------------------------------

class TABSExprNode {
public:
    TABSExprNode(TABSDataOperator op, bool caseInsensitive, bool partialKey);
    virtual ~TABSExprNode() = default;
    TABSExprNode(const TABSExprNode&) = delete;
    TABSExprNode& operator=(const TABSExprNode&) = delete;

    // A deep copy (children included), bound as this node is.
    std::unique_ptr<TABSExprNode> Clone() const;
    // The tree as text: OP(child, ...), fields by name, constants as literals.
    virtual String Describe() const;

    virtual void AdjustConstantTypes();
    // The node's value, owned by the node and valid until its next evaluation.
    virtual TABSVariant& GetDataValue() = 0;
    // Decides the node's truth on the bound record without making its value, where the node knows a
    // quick way for its operands (both known, not NULL); false leaves the decision to GetDataValue.
    virtual bool QuickTruth(bool& /*result*/) { return false; }
    // Adds the node to the test's current group as a term on the columns it reads from buffer, when
    // it is such a term (ABSStoredRecordTest.h) whose answer is the one the node gives; false (nothing
    // added) otherwise.
    virtual bool AddStoredRecordTerm(const uint8_t* /*buffer*/, TABSStoredRecordTest& /*test*/) const { return false; }
    virtual void AssignCursor(TABSCursor* cursor);
    virtual void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields);
    virtual TABSAdvancedFieldType GetDataType();
    virtual int32_t GetDataSize();
    // Index use (comparison and null tests only; see the comparison node).
    virtual bool CanUseIndex(int32_t indexColumnNo, TABSSearchCondition conditionSoFar, const TABSIndexDef& indexDef,
                             int32_t sessionID);
    virtual void AddAsIndexScanCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& indexDef,
                                         TABSExpression& expression);
    virtual void ExtendIndexScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& indexDef,
                                          TABSExpression& expression);
    // Appends the bounds the node sets on the index column after the equality (its KeyFieldCount-th),
    // each as a copy of the equality one column longer; they stand for no node.
    virtual void AddBoundsAfterEquality(const TABSScanSearchCondition& /*equality*/, const TABSIndexDef& /*indexDef*/,
                                        TABSScanSearchConditionArray& /*conditions*/) {}
    // Re-keys a kept condition of an equality (the comparison node's; other nodes answer false).
    virtual bool RekeyEqualityOnItsIndex(TABSKeptKeyCondition& /*kept*/, const TABSIndexDefs& /*indexDefs*/,
                                         uint64_t /*indexDefsVersion*/, int32_t /*sessionID*/) {
        return false;
    }

    // Grouping slots: a node is aggregated when it or a child is an aggregate; Init starts a group,
    // Accumulate adds the bound record, SetCountAll gives COUNT(*) the row count directly.
    virtual bool IsAggregated() const;
    virtual bool IsAggregatedCountAll() const { return false; }
    virtual void Init();
    virtual void Accumulate();
    virtual void SetCountAll(int64_t recordCount);
    // True when every column the node reads outside aggregates is one of the grouping columns
    // (upper-case names).
    virtual bool CanBeUsedInGroupBy(const std::vector<String>& groupByFields) const;

    void AddChild(std::unique_ptr<TABSExprNode> child) { Children.push_back(std::move(child)); }
    TABSExprNode* Child(size_t i) const { return Children[i].get(); }

    std::vector<std::unique_ptr<TABSExprNode>> Children;
    TABSDataOperator Operator;
    // Column, constant and subquery nodes say so here, for the per-record paths that look at their
    // operands and the walks every run of a statement makes.
    enum class TKind : uint8_t { Other, Field, Constant, Subquery };
    TKind Kind = TKind::Other;
    TABSVariant Value;
    bool FCaseInsensitive;
    bool FPartialKey;

protected:
    // A node of the same class and own fields, without children.
    virtual std::unique_ptr<TABSExprNode> CloneOwn() const = 0;
};

// A literal, a parameter's value or a key value.
class TABSExprNodeConst : public TABSExprNode {
public:
    TABSExprNodeConst() : TABSExprNode(TABSDataOperator::doUNDEFINED, true, false) { Kind = TKind::Constant; }
    String Describe() const override;
    TABSVariant& GetDataValue() override { return Value; }
    TABSAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;
    // A text of more than one character whose only "%" is its last and that has no "_".
    bool IsLikePatternEqualToPartialComparePattern() const;
    // Drops the text's last character.
    void TruncateForPartialCompare();
    bool IsUpperCase() const;
    bool IsLowerCase() const;

    // The statement's parameter whose value the parser gave the constant (nullptr for a literal): a
    // parsed statement run again with new parameter values takes them from it.
    std::shared_ptr<const TABSVariant> ParameterSource;

protected:
    std::unique_ptr<TABSExprNode> CloneOwn() const override;
};

// The contents of BLOB column `physical` (a BLOB, memo or wide memo) of the record in recordBuffer of
// cursor (a local cursor with table data; else 20291): bytes for a BLOB, 8-bit text for a memo, UTF-16
// text for a wide memo, never the reference the record holds. A disk table's record keeps no copy of
// the value read.
void ABSReadBlobValue(TABSCursor& cursor, int32_t physical, uint8_t* recordBuffer, TABSVariant& value);

// A column of a cursor, read from the record buffer bound for each record.
class TABSExprNodeField : public TABSExprNode {
public:
    // Binds at once when cursor is given (30115 for an unknown column).
    TABSExprNodeField(TABSCursor* cursor, StringView fieldName, StringView tableName);
    String Describe() const override;
    TABSVariant& GetDataValue() override;
    void AssignCursor(TABSCursor* cursor) override;
    void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) override;
    TABSAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override { return FFieldSize; }
    bool FindFieldInCursor(TABSCursor* cursor, int32_t& fieldNo) const;
    // Makes the node a column of an enclosing query's row: field fieldNo of cursor, read from buffer
    // (nullptr: the row is not there yet and the value reads as NULL).
    void BindToOuterRow(TABSCursor* cursor, int32_t fieldNo, uint8_t* buffer);
    // The column as an item of a column list: its qualifier and name.
    void FillItem(TABSSelectListItem& item) const;

    TABSCursor* LCursor = nullptr;
    uint8_t* LRecordBuffer = nullptr;
    String FTableName;
    String FFieldName;
    int32_t FFieldNo = -1;
    int32_t FFieldOffsetInBuffer = 0;
    TABSAdvancedFieldType FFieldType = TABSAdvancedFieldType::aftUnknown;
    TABSBaseFieldType FBaseFieldType = TABSBaseFieldType::bftUnknown;
    int32_t FFieldSize = 0;
    bool FGetFromParent = false;

protected:
    std::unique_ptr<TABSExprNode> CloneOwn() const override;

private:
    // A BLOB or memo column's whole contents into Value, read through the cursor's table data.
    void ReadBlob();
};

// The node as a column or as a constant when it is one, by the node's kind (what a dynamic_cast to the
// class would give, without the cast's cost on paths every statement takes).
inline TABSExprNodeField* AsFieldNode(TABSExprNode* node) {
    return node && node->Kind == TABSExprNode::TKind::Field ? static_cast<TABSExprNodeField*>(node) : nullptr;
}
inline const TABSExprNodeField* AsFieldNode(const TABSExprNode* node) {
    return node && node->Kind == TABSExprNode::TKind::Field ? static_cast<const TABSExprNodeField*>(node) : nullptr;
}
inline TABSExprNodeConst* AsConstNode(TABSExprNode* node) {
    return node && node->Kind == TABSExprNode::TKind::Constant ? static_cast<TABSExprNodeConst*>(node) : nullptr;
}
inline bool IsSubqueryNode(const TABSExprNode* node) { return node && node->Kind == TABSExprNode::TKind::Subquery; }

// ROWNUM: 1, 2, 3 ... on successive evaluations. LASTAUTOINC(table [MEMORY], column): the last value
// the table's autoincrement column has given out.
class TABSExprNodeSystem : public TABSExprNode {
public:
    explicit TABSExprNodeSystem(TABSDataOperator op) : TABSExprNode(op, true, false) {}
    // LASTAUTOINC: opens the table read-only through the dataset's session and database (the
    // in-memory database with inMemory); 30337 for a column the table does not have.
    TABSExprNodeSystem(TABSDataSet& dataset, StringView tableName, StringView columnName, bool inMemory);
    ~TABSExprNodeSystem() override;
    TABSVariant& GetDataValue() override;
    TABSAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override { return 0; }
    String Describe() const override;
    int32_t FRowNumValue = 0;
    String FTableName;
    String FColumnName;
    TABSAdvancedFieldType FFieldType = TABSAdvancedFieldType::aftUnknown;
    std::shared_ptr<TABSTable> FTable; // LASTAUTOINC: open while the node (or a copy) lives

protected:
    std::unique_ptr<TABSExprNode> CloneOwn() const override;
};

class TABSExprNodeComparison : public TABSExprNode {
public:
    TABSExprNodeComparison(TABSDataOperator op, std::unique_ptr<TABSExprNode> left, std::unique_ptr<TABSExprNode> right,
                           bool trueFalseNullLogic, bool caseInsensitive, bool partialKey);
    String Describe() const override;
    TABSVariant& GetDataValue() override;
    void AdjustConstantTypes() override;
    TABSAdvancedFieldType GetDataType() override { return TABSAdvancedFieldType::aftBoolean; }
    bool CanUseIndex(int32_t indexColumnNo, TABSSearchCondition conditionSoFar, const TABSIndexDef& indexDef,
                     int32_t sessionID) override;
    void AddAsIndexScanCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& indexDef,
                                 TABSExpression& expression) override;
    void ExtendIndexScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& indexDef,
                                  TABSExpression& expression) override;
    // An equality's condition (kept's) made by AddAsIndexScanCondition on the index condition.IndexID
    // names, its key written anew from the value now (as that writes it), when a plan made now would
    // take this node on that index alone among indexDefs (as CanUseIndex from the first column tells);
    // false, condition unchanged, when it would not, the value is NULL or the condition's key record is
    // not one of the field's cursor. The field and constant nodes are found once for every index; the
    // indexes' part of the check, which no value changes, is taken from kept when it was made for the
    // same definitions version, session, index and field, and recorded there otherwise.
    bool RekeyEqualityOnItsIndex(TABSKeptKeyCondition& kept, const TABSIndexDefs& indexDefs, uint64_t indexDefsVersion,
                                 int32_t sessionID) override;
    // >, <, >= or <= of the column against a value.
    void AddBoundsAfterEquality(const TABSScanSearchCondition& equality, const TABSIndexDef& indexDef,
                                TABSScanSearchConditionArray& conditions) override;

    // A whole-number column against a whole-number constant (as QuickTruth decides it), or = / <> of
    // an 8-bit text column and a text of its type (not a partial key).
    bool AddStoredRecordTerm(const uint8_t* buffer, TABSStoredRecordTest& test) const override;
    // Whether this is an equality of a column of ao1's rows with a column of ao2's (each named once
    // by one side and not by the other; no column of an enclosing query) whose values are of one
    // kind (numbers and dates, texts or logicals, ABSKeyKindOf); the children are put in that order
    // when it is.
    bool IsJoinCondition(TABSAO& ao1, TABSAO& ao2);

    bool F3ValueLogic;
    TABSQuantifier FQuantifier = TABSQuantifier::qUNDEFINED;

protected:
    std::unique_ptr<TABSExprNode> CloneOwn() const override;

private:
    // A whole-number column against a whole-number constant, compared on the record's bytes.
    bool QuickTruth(bool& result) override;
    // The field (possibly under UPPER/LOWER) and the constant of the comparison, or both nullptr.
    void GetFieldAndConstNodes(TABSExprNodeField*& field, TABSExprNode*& constant);
    // The field and constant of a comparison that may use index column indexColumnNo (whatever the
    // columns before it are held to); false when it may not.
    bool FitsIndexColumn(int32_t indexColumnNo, const TABSIndexDef& indexDef, int32_t sessionID,
                         TABSExprNodeField*& field, TABSExprNode*& constant);
    // FitsIndexColumn once the field and constant nodes are found: both parts below.
    bool NodesFitIndexColumn(int32_t indexColumnNo, const TABSIndexDef& indexDef, int32_t sessionID,
                             TABSExprNodeField* field, TABSExprNode* constant);
    // The part that no value changes: the column, its case rule, the field's type, the operator.
    bool IndexColumnTakesField(int32_t indexColumnNo, const TABSIndexDef& indexDef, int32_t sessionID,
                               const TABSExprNodeField& field) const;
    // The part that depends on the value alone (of any index): it fits the column's type and size.
    bool ValueFitsField(const TABSExprNodeField& field, TABSExprNode& constant) const;
    // The operator as seen from the field: "5 < ID" is "ID > 5".
    TABSDataOperator OperatorFromField(const TABSExprNodeField* field);
};

class TABSExprNodeBoolean : public TABSExprNode {
public:
    TABSExprNodeBoolean(TABSDataOperator op, bool caseInsensitive, bool partialKey, StringView escapeStr = {});
    ~TABSExprNodeBoolean() override;
    // "~nullfalse" follows the tree of a list whose NULL value makes it false.
    String Describe() const override;
    TABSVariant& GetDataValue() override;
    // AND of parts that each decide quickly.
    bool QuickTruth(bool& result) override;
    // IS NULL / IS NOT NULL of a column.
    bool AddStoredRecordTerm(const uint8_t* buffer, TABSStoredRecordTest& test) const override;
    // The constants of an IN list read no record: only the value tested against them is bound.
    void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) override;
    TABSAdvancedFieldType GetDataType() override { return TABSAdvancedFieldType::aftBoolean; }
    bool CanUseIndex(int32_t indexColumnNo, TABSSearchCondition conditionSoFar, const TABSIndexDef& indexDef,
                     int32_t sessionID) override;
    void AddAsIndexScanCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& indexDef,
                                 TABSExpression& expression) override;
    void ExtendIndexScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& indexDef,
                                  TABSExpression& expression) override;
    // BETWEEN of a column that is no text against two values: a lower and an upper bound.
    void AddBoundsAfterEquality(const TABSScanSearchCondition& equality, const TABSIndexDef& indexDef,
                                TABSScanSearchConditionArray& conditions) override;

    String EscapeStr;
    // IN: a NULL value makes the test false rather than unknown (the list stands for an OR of
    // equality comparisons, each of which is false for a NULL).
    bool FNullIsFalse = false;

protected:
    std::unique_ptr<TABSExprNode> CloneOwn() const override;

private:
    // Whether child 0's text matches pattern, child 1's value (not NULL), evaluated already.
    bool MatchLike(const TABSVariant& pattern);
    // Whether value equals an item of the IN list (children 1..). A long list of constants is, once it
    // has served a row, brought to the one type its comparisons with that row's value use and sorted
    // (texts by their collation keys): a value of that type then costs log n comparisons instead of n.
    bool ListHolds(const TABSVariant& value);
    struct TSortedItems;
    std::unique_ptr<TSortedItems> SortItems(TABSBaseFieldType valueType);
    TABSVariant TempVal;
    enum class TListOrder : uint8_t { NotYet, Sorted, Unsortable };
    TListOrder FListOrder = TListOrder::NotYet;
    int32_t FListRuns = 0;
    std::unique_ptr<TSortedItems> FSorted; // when FListOrder is Sorted
    size_t FConstantItemsOf = 0;      // Children.size() when FConstantItems was found
    bool FConstantItems = false;      // children 1.. are all constants
};

// + - * / and the mathematical functions.
class TABSExprNodeArithmetic : public TABSExprNode {
public:
    using TABSExprNode::TABSExprNode;
    TABSVariant& GetDataValue() override;
    TABSAdvancedFieldType GetDataType() override;

protected:
    std::unique_ptr<TABSExprNode> CloneOwn() const override;
};

// || and the text functions.
class TABSExprNodeStringFunction : public TABSExprNode {
public:
    using TABSExprNode::TABSExprNode;
    TABSVariant& GetDataValue() override;
    TABSAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;

    // A concatenation's operators as written, one per operand after the first: u'+' for "+", u'|'
    // for "||" (the default for those not given). Its messages show the text as the user wrote it.
    String FWrittenOperators;

protected:
    std::unique_ptr<TABSExprNode> CloneOwn() const override;
};

// SUM, AVG, MIN, MAX, COUNT and COUNT(*) over the records of a group. DISTINCT takes each distinct
// non-null value once (compared as SELECT DISTINCT compares); an integer SUM runs in 64 bits and raises
// EIntOverflow beyond them.
// What an aggregate has gathered over the records of one group.
struct TABSAggregateState {
    int64_t count = 0;
    TABSVariant Value;  // SUM (unless FIntSum), MIN, MAX
    TABSVariant AvgSum;
    std::vector<std::unique_ptr<TABSVariant>> Seen; // DISTINCT: the values met so far, sorted
    // DISTINCT while every value met is an integer: their numbers, hashed (Seen stays empty).
    std::unordered_set<int64_t> SeenIntegers;
    bool SeenOnlyIntegers = true;
    bool IntSum = false;
    int64_t IntSumValue = 0;
    // AVG over values whose sum with a double is a double: the sum is kept as a plain double
    // (AvgSum stays null until another kind of value arrives).
    bool DoubleAvg = false;
    double DoubleAvgSum = 0;
};

class TABSExprNodeAggregated : public TABSExprNode {
public:
    explicit TABSExprNodeAggregated(TABSDataOperator op); // COUNT(*)
    TABSExprNodeAggregated(TABSDataOperator op, bool distinct, std::unique_ptr<TABSExprNode> node);
    ~TABSExprNodeAggregated() override;
    String Describe() const override;
    TABSVariant& GetDataValue() override;
    TABSAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;
    bool IsAggregated() const override { return true; }
    bool IsAggregatedCountAll() const override { return Operator == TABSDataOperator::doCOUNTALL; }
    void Init() override;
    void Accumulate() override;
    void SetCountAll(int64_t recordCount) override { FState->count = recordCount; }
    bool CanBeUsedInGroupBy(const std::vector<String>&) const override { return true; }
    // Init, Accumulate and GetDataValue work on state from now on (nullptr: the node's own). Grouping
    // by hash keeps one state per group and points the node at the group of each record.
    void UseState(TABSAggregateState* state) { FState = state ? state : &FOwnState; }

    bool distinct = false;

protected:
    std::unique_ptr<TABSExprNode> CloneOwn() const override;

private:
    // True when v was seen before in this group (and remembers it otherwise).
    bool SeenBefore(const TABSVariant& v);
    TABSAggregateState FOwnState;
    TABSAggregateState* FState = &FOwnState;
};

// The columns of one query's rows as a query nested in it names them: per column the name and alias
// of its table (the alias qualifies it when there is one, else the name), its name as written, and the
// name of the field of the row cursor that holds it.
struct TABSScopeColumn {
    String TableName;
    String TableAlias;
    String Name;
    String FieldName;
};

class TABSScopeColumns {
public:
    std::vector<TABSScopeColumn> Columns;
    // The column a reference names: its index; -1 when the qualifier names no table here or no
    // column has the name; -2 when the reference fits several columns (also a qualified one: two
    // tables of one alias); -3 when the qualifier names a table here that has no such column.
    // byTableName: the qualifier is matched with the tables' own names, aliases or not.
    int32_t Resolve(StringView qualifier, StringView name, bool byTableName = false) const;
};

class TABSExprNodeSubquery;

// One query enclosing a nested query while the nested one runs: the enclosing query's columns, the
// cursor and record they are read from (the row being evaluated; nullptr while only the nested
// query's shape is wanted), the subquery node that runs the nested query, and the level around the
// enclosing query (nullptr at the statement's own level).
struct TABSOuterScope {
    std::shared_ptr<const TABSScopeColumns> Columns;
    TABSCursor* Cursor = nullptr;
    uint8_t* RecordBuffer = nullptr;
    TABSExprNodeSubquery* Runner = nullptr;
    const TABSOuterScope* Parent = nullptr;
};

// Scoping of the column references of one query's expression: a reference that names no column of
// the query's own rows (local) but a column of an enclosing query (outer; the innermost that has it,
// a qualified name only where its table is) is bound to that query's row, and every subquery node
// that runs a query on behalf of the levels in between is marked correlated. An unqualified name
// that fits several outer columns raises 10331. Subquery nodes of the expression get local as the
// columns their queries see around them and outer as the levels beyond. Either step may be left out
// (nullptr / bindReferences false).
void ABSBindQueryScope(TABSExpression& expression, const std::shared_ptr<const TABSScopeColumns>& local,
                       const TABSOuterScope* outer, bool bindReferences);

// A parenthesised query inside an expression: a scalar value, the list of IN, the rows of EXISTS and of
// a comparison with ANY or ALL, the row of a row assignment. It reads its query text again from the
// statement's lexer when it runs. A query that reads no column of an enclosing query (uncorrelated)
// runs once and its result serves every later evaluation, also for a copy of the node made by running
// the enclosing query again; a correlated one runs again for each evaluation, seeing the enclosing
// query's row bound by AssignCursor / AssignCursorBuffer.
class TABSExprNodeSubquery : public TABSExprNode {
public:
    // Parses the query at the lexer's current token (leaving the lexer after it). dataset is the query
    // component the statement runs for; lexer and dataset must outlive the node.
    TABSExprNodeSubquery(bool mustHaveOneField, bool mustHaveOneRow, TABSDataSet* dataset, TABSLexer* lexer);
    ~TABSExprNodeSubquery() override;
    String Describe() const override;
    TABSVariant& GetDataValue() override;
    void AssignCursor(TABSCursor* cursor) override;
    void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) override;
    TABSAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;
    bool IsAggregated() const override { return false; }
    bool CanBeUsedInGroupBy(const std::vector<String>&) const override { return true; }

    bool Exists();
    // IN: equal to some row's value, case-sensitive, NULL equal to NULL.
    bool IsValueIn(const TABSVariant& value);
    // x op ANY / ALL (subquery), compared as the dialect compares everywhere (case-sensitive, NULL
    // below every value and equal to NULL): ANY holds when x op s holds for some row s, ALL when it
    // fails for none; a subquery without rows gives false for both.
    bool QuantifiedCompare(TABSDataOperator op, TABSQuantifier quantifier, const TABSVariant& value);
    // A row subquery (UPDATE ... SET (a, b) = (query)): the number of output columns, and the value of
    // a column of the first row (NULL when there is no row; nullptr beyond the last column).
    int32_t SubqueryFieldCount();
    TABSVariant* GetSubqueryFieldValue(int32_t fieldNo);
    // The next read runs the query again (its lexer's parameter values have changed meanwhile).
    void ResetSubqueryFieldValues();
    // The columns of the query the node stands in and the levels around that query (see
    // ABSBindQueryScope).
    void SetScope(std::shared_ptr<const TABSScopeColumns> columns, const TABSOuterScope* parent);
    // The node's query reads a column of a query around it (known once it has run or been described).
    bool Correlated() const { return FCorrelated; }
    void MarkCorrelated() { FCorrelated = true; }

    bool FMustHaveOneField;
    bool FMustHaveOneRow;

protected:
    std::unique_ptr<TABSExprNode> CloneOwn() const override;

private:
    // What one run of the query gave.
    struct TResult {
        int32_t FieldCount = 0;
        int64_t RowCount = 0;
        TABSAdvancedFieldType Type = TABSAdvancedFieldType::aftUnknown;
        int32_t Size = 0;
        std::vector<std::unique_ptr<TABSVariant>> Rows;     // the first column, in result order
        std::vector<TABSVariant*> Sorted;                   // the same values sorted for IN
        std::vector<std::unique_ptr<TABSVariant>> FirstRow; // every column of the first row
    };
    // Results of uncorrelated queries, by where their text starts, kept by the node of the
    // statement's own level for the nodes its queries make.
    struct TResultCache;

    TABSExprNodeSubquery(const TABSExprNodeSubquery& other, int); // for CloneOwn: no parse
    // The result for the row now bound: the kept one of an uncorrelated query, else a new run. With
    // shapeOnly (the column's type is wanted before any row is bound) the enclosing row reads as NULLs,
    // and a query that turns out correlated is only described: no rows, and no error of its run.
    const TResult& RunSubquery(bool shapeOnly = false);
    TResultCache& Cache();

    TABSDataSet* LDataset;
    TABSLexer* LLexer;
    int32_t FTokenNo = 0;
    int32_t FCommandNo = 0;
    TABSCursor* LCursor = nullptr;
    uint8_t* LCursorRecordBuffer = nullptr;
    std::shared_ptr<const TABSScopeColumns> FScopeColumns;
    const TABSOuterScope* FParentScope = nullptr;
    bool FCorrelated = false;
    bool FTypeKnown = false;
    TABSAdvancedFieldType FType = TABSAdvancedFieldType::aftUnknown;
    int32_t FSize = 0;
    std::shared_ptr<const TResult> FResult;
    std::unique_ptr<TResultCache> FOwnCache;
};

// The node as a subquery when it is one (by its kind, as AsFieldNode).
inline TABSExprNodeSubquery* AsSubqueryNode(TABSExprNode* node) {
    return IsSubqueryNode(node) ? static_cast<TABSExprNodeSubquery*>(node) : nullptr;
}

// CAST(x AS type[(size)]).
class TABSExprNodeCast : public TABSExprNode {
public:
    // castSizeNode (optional) becomes child 1.
    TABSExprNodeCast(std::unique_ptr<TABSExprNode> node, TABSAdvancedFieldType castType,
                     std::unique_ptr<TABSExprNode> castSizeNode);
    TABSVariant& GetDataValue() override;
    TABSAdvancedFieldType GetDataType() override { return FCastType; }
    int32_t GetDataSize() override;

    TABSAdvancedFieldType FCastType;
    TABSExprNode* LCastSizeNode = nullptr; // child 1 when present
    // Made by an operation to bring an operand to the operation's type, not written by the user.
    bool FImplicit = false;

protected:
    std::unique_ptr<TABSExprNode> CloneOwn() const override;
};

// Simple and searched CASE, and COALESCE. Every branch node is also a child (which owns it).
class TABSExprNodeCase : public TABSExprNode {
public:
    static std::unique_ptr<TABSExprNodeCase> CreateSimpleCase(std::unique_ptr<TABSExprNode> inputExpression);
    static std::unique_ptr<TABSExprNodeCase> CreateSearchedCase();
    static std::unique_ptr<TABSExprNodeCase> CreateCoalesce(std::vector<std::unique_ptr<TABSExprNode>> nodes);
    void AddWhenExpression(std::unique_ptr<TABSExprNode> node);
    void AddResultExpression(std::unique_ptr<TABSExprNode> node);
    void SetElseResultExpression(std::unique_ptr<TABSExprNode> node);

    TABSVariant& GetDataValue() override;
    TABSAdvancedFieldType GetDataType() override;
    // Also casts every branch of another type to the CASE's type, so all branches yield that type.
    int32_t GetDataSize() override;

    // Child numbers of the parts (-1 when absent).
    std::vector<int32_t> FWhenExpressions;
    std::vector<int32_t> FResultExpressions;
    int32_t FElseResultExpression = -1;
    int32_t FInputExpression = -1;
    std::vector<int32_t> FCoalesceNodes;
    bool FIsCoalesceExpression = false;

protected:
    TABSExprNodeCase() : TABSExprNode(TABSDataOperator::doUNDEFINED, true, false) {}
    std::unique_ptr<TABSExprNode> CloneOwn() const override;

private:
    std::vector<int32_t> BranchChildren() const;
    TABSVariant* FResult = nullptr;
};

enum class TABSDateTimeExtractField : uint8_t { dtefYear, dtefMonth, dtefDay, dtefHour, dtefMinute, dtefSecond };

// SYSDATE, CURRENT_DATE, CURRENT_TIME, TODATE, TOSTRING and EXTRACT.
class TABSExprNodeDateFunction : public TABSExprNode {
public:
    explicit TABSExprNodeDateFunction(TABSDataOperator op); // SYSDATE, CURRENT_DATE, CURRENT_TIME
    TABSExprNodeDateFunction(TABSDataOperator op, std::unique_ptr<TABSExprNode> node, StringView formatStr);
    TABSExprNodeDateFunction(TABSDataOperator op, TABSDateTimeExtractField extractField,
                             std::unique_ptr<TABSExprNode> extractSource);
    ~TABSExprNodeDateFunction() override;
    TABSVariant& GetDataValue() override;
    TABSAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;

    std::unique_ptr<TDateFormater> DateFormater;
    String FFormatStr;
    TABSDateTimeExtractField ExtractDateTimeField = TABSDateTimeExtractField::dtefYear;

protected:
    std::unique_ptr<TABSExprNode> CloneOwn() const override;
};

// MIMETOBIN(text): the bytes of a base64 text; NULL for no bytes.
class TABSExprNodeBlob : public TABSExprNode {
public:
    TABSExprNodeBlob() : TABSExprNode(TABSDataOperator::doMIMETOBIN, true, false) {}
    TABSVariant& GetDataValue() override;
    TABSAdvancedFieldType GetDataType() override { return TABSAdvancedFieldType::aftString; }
    // The decoded length (at least 1), so that a result column can hold the bytes.
    int32_t GetDataSize() override;

protected:
    std::unique_ptr<TABSExprNode> CloneOwn() const override;
};

// True for a field node not read from an outer query, or UPPER/LOWER over one.
bool CanUseNodeAsField(const TABSExprNode* node);
// True for a constant (or a field of an outer query).
bool CanUseNodeAsConst(const TABSExprNode* node);

// --- the expression --------------------------------------------------------------------------------

class TABSExpression : public TABSIndexScanExpression {
public:
    TABSExpression() = default;
    explicit TABSExpression(std::unique_ptr<TABSExprNode> root) : FRootExprNode(std::move(root)) {}
    ~TABSExpression() override;
    // A copy of the tree (TABSExprNode::Clone) with the expression's parse settings, bound to no cursor.
    std::unique_ptr<TABSExpression> Clone() const;

    // Equality of each named field (";" separated) with its key value (an array for several).
    void ParseForLocate(TABSCursor* cursor, StringView fieldNames, const Variant& keyValues, bool caseInsensitive,
                        bool partialKey);
    // A condition in the grammar of WHERE clauses; the first command only, trailing tokens ignored.
    void ParseForFilter(TABSCursor* cursor, StringView filter, bool caseInsensitive, bool partialKey);
    void ParseForIsAnyRecordMatchCondition(TABSCursor* cursor, StringView fieldName, TABSDataOperator op,
                                           const TABSVariant& value);
    // A condition or a value read from the lexer's current position; the lexer is left after it.
    void ParseForBooleanExpression(TABSLexer& lexer);
    void ParseForValueExpression(TABSLexer& lexer);
    // True when the whole text is one value expression (errors give false).
    bool ParseForDefaultValueExpression(StringView defaultValue);

    TABSVariant* GetValue(bool trueFalseNullLogic) override;
    bool GetResult() override;
    void AssignCursor(TABSCursor* cursor);
    void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) override;
    bool IsEmpty() const override;
    bool IsField() const;
    bool IsFieldsExpression() const;
    // True when the condition holds for no row at all: a constant that reads no column, runs no query
    // and is false or NULL, or an AND with such a part. A constant that cannot be computed is left to
    // the rows (its error shows when one is read).
    bool HoldsForNoRow() const;
    TABSAdvancedFieldType GetDataType();
    int32_t GetDataSize();
    // Grouping: whether the tree holds an aggregate, starting a group, adding the bound record.
    bool IsAggregated() const;
    bool IsAggregatedCountAll() const;
    void Init();
    void Accumulate();
    void SetCountAll(int64_t recordCount);
    bool CanBeUsedInGroupBy(const std::vector<String>& groupByFields) const;

    // Flattens nested AND nodes into an AND root.
    void MoveAndNodesToRoot();
    // Moves the equalities of a column of ao1 with a column of ao2 (the root's, or those among the
    // parts of a root AND) out of the condition: ao1's column of each is appended to fieldList1, the
    // other to fieldList2, and the nodes are freed. How many it moved; a root left without parts goes.
    int32_t ExtractJoinConditions(TABSAO& ao1, TABSAO& ao2, std::vector<TABSSelectListItem>& fieldList1,
                                  std::vector<TABSSelectListItem>& fieldList2);
    void AddNode(TABSExprNode* node) override;
    void CreateIndexScanConditions(const TABSIndexDefs* indexDefs, TABSScanSearchConditionArray& conditions,
                                   int32_t sessionID) override;
    bool ExtendMultiFieldIndexCondition(TABSScanSearchCondition& condition, const TABSIndexDef& indexDef) override;
    void AddBoundsAfterEquality(const TABSScanSearchCondition& equality, const TABSIndexDef& indexDef,
                                TABSScanSearchConditionArray& conditions) override;
    void RemoveExtractedNodes(TABSScanSearchConditionArray& conditions, int32_t scanConditionNo,
                              int32_t scanEndConditionNo) override;
    bool GetBoundFieldsRead(std::vector<int32_t>& fieldNos) const override;
    // Numbered anew whenever the tree or its binding changes; 0 while a node of an enclosing query's
    // row is in the tree (its value changes from row to row) or nodes are lent out.
    uint64_t ScanConditionsVersion() const override;
    // A root AND gives a group per part, an OR (or a single term) one group; a term is a comparison of
    // a column bound to buffer with a constant (whole numbers, or = / <> of 8-bit texts, not a
    // partial key) or IS [NOT] NULL of such a column.
    bool CompileStoredRecordTest(const uint8_t* buffer, TABSStoredRecordTest& test) const override;
    // The key condition kept lives with the tree: any change of the tree drops it (ForgetFieldsRead),
    // a new binding does not (each use checks it against the binding of the time).
    std::shared_ptr<TABSKeptKeyCondition>* KeptKeyConditionSlot() override { return &FKeptKeyCondition; }
    // A condition the root alone gave, an equality of a column with a value, on the one index it may use.
    bool RekeyKeptCondition(TABSKeptKeyCondition& kept, const TABSIndexDefs& indexDefs, uint64_t indexDefsVersion,
                            int32_t sessionID) override;

    TABSExprNode* Root() const { return FRootExprNode.get(); }
    // Hands the tree over (the expression is empty afterwards) / takes a tree over.
    std::unique_ptr<TABSExprNode> ReleaseRoot() {
        ForgetFieldsRead();
        return std::move(FRootExprNode);
    }
    void SetRoot(std::unique_ptr<TABSExprNode> root) {
        ForgetFieldsRead();
        FRootExprNode = std::move(root);
    }
    // The tree or the binding of its columns has changed other than through this class.
    void ForgetFieldsRead() const {
        FFieldsRead.Valid = false;
        FShapeVersion = 0;
        FKeptKeyCondition.reset();
    }
    // The tree as text ("" when empty).
    String Describe() const;
    // Grammar productions entered by the last parse (a measure of backtracking).
    int64_t ProductionCalls() const { return FProductionCalls; }

    bool FCaseInsensitive = false;
    bool FPartialKey = false;
    bool F3ValueLogic = true;
    TABSCursor* LCursor = nullptr;
    // The query component subqueries run for; without one (filters, defaults) a subquery is refused.
    TABSDataSet* LDataset = nullptr;

private:
    void TryCreateIndexScanConditionsFromNode(TABSExprNode* node, const TABSIndexDefs& indexDefs,
                                              TABSScanSearchConditionArray& conditions, int32_t sessionID);
    bool ExtendFromNode(TABSExprNode* node, TABSScanSearchCondition& condition, const TABSIndexDef& indexDef);
    void Collect(TABSExprNode* node, const TABSIndexDefs& indexDefs, TABSScanSearchConditionArray& conditions,
                 int32_t sessionID);
    bool ExtendWalk(TABSExprNode* node, TABSScanSearchCondition& condition, const TABSIndexDef& indexDef);

    bool WalkFieldsRead(std::vector<int32_t>& fieldNos) const;

    std::unique_ptr<TABSExprNode> FRootExprNode;
    // What GetBoundFieldsRead found for the whole tree (no node lent out), while Valid.
    struct TFieldsRead {
        bool Valid = false;
        bool Known = false;
        std::vector<int32_t> FieldNos;
    };
    mutable TFieldsRead FFieldsRead;
    // ScanConditionsVersion's number for the tree as it is; 0: not numbered since the last change.
    mutable uint64_t FShapeVersion = 0;
    mutable bool FShapeReadsParentRow = false;
    // The key condition a search kept for the next ones (KeptKeyConditionSlot).
    mutable std::shared_ptr<TABSKeptKeyCondition> FKeptKeyCondition;
    // Nodes lent to a scan by RemoveExtractedNodes: owned here until AddNode gives them back to the
    // place they were taken from, so the tree a search leaves is the tree it found (the order of the
    // root's parts decides between plans of equal cost). A search lends one node mostly: the first
    // lent node is kept in place, further ones in FMoreLentNodes.
    struct TLentNode {
        std::unique_ptr<TABSExprNode> Node;
        // The node's place among the root's parts before any of the nodes now lent was taken out;
        // kLentRoot: it was the root.
        size_t Position = 0;
    };
    static constexpr size_t kLentRoot = SIZE_MAX;
    bool HasLentNodes() const { return FLentNode.Node || !FMoreLentNodes.empty(); }
    // Lends node, taken from the root (kLentRoot) or from place position among the root's parts as
    // they are now.
    void Lend(std::unique_ptr<TABSExprNode> node, size_t position);
    // The lent node, taken back, and where it goes now among the root's parts (kLentRoot: as the
    // root); nullptr when node is none of them.
    std::unique_ptr<TABSExprNode> TakeLent(TABSExprNode* node, size_t& position);
    TLentNode FLentNode;
    std::vector<TLentNode> FMoreLentNodes;
    int64_t FProductionCalls = 0;
    friend class TABSExprParser;
};

// Whether a field's default value is an expression to evaluate per new record (not a constant).
bool IsDefaultValueExpression(const TABSVariant& defaultValue);

// Installs the default-value parser and the cursor's parse hooks (called by ABSEngineStartup).
void ABSInstallExpressionParsers();

} // namespace brimlow
