// The SQL processor: runs an SQL text statement by statement. The lexer cuts the text into commands;
// a dispatcher looks at the first word of each command, a factory constructs the command object and
// then lets it parse itself; the command runs, and the last statement's result (for a SELECT, a
// cursor over its rows) goes back to the query component.
//
// A SELECT runs as a tree of relational operators (ABSRelationalAlgebra.h). A result is a live view of
// the base table only when a live result was asked for and the tree is a single table operator;
// otherwise it is a read-only copy in a temporary result table.
//
// Statements: SELECT (with DISTINCT, TOP, WHERE, GROUP BY, HAVING, ORDER BY, INTO and
// subqueries in expressions, which may read the row of the query around them: each SELECT scopes its
// expressions over its FROM operator's columns, see ABSBindQueryScope); INSERT, UPDATE, DELETE
// (ABSSQLDataStatements.cpp); CREATE, DROP,
// TRUNCATE and ALTER TABLE, RENAME TABLE, CREATE and DROP INDEX, START TRANSACTION, COMMIT and
// ROLLBACK (ABSSQLDefinitionStatements.cpp). FROM takes tables, joins and derived tables
// ("(SELECT ...) [AS] alias"): a derived table's query runs while the operator tree is built and its
// rows are copied into a temporary table, which the outer query reads like a base table (never as a
// live result).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/query/ABSLexer.h"
#include "dbengine/query/ABSRelationalAlgebra.h"

namespace brimlow {

class TABSDataSet;
class TABSDatabase;
class TABSSQLUnion;
class TField;

struct TABSSortSpecification {
    String TableName;
    String ColumnName;
    bool Descending = false;
};

// The base of every statement. The factory constructs, then calls Parse.
class TABSSQLCommand {
public:
    // lexer and query are not owned; query supplies the session, database and in-memory flag.
    TABSSQLCommand(TABSLexer& lexer, TABSDataSet* query);
    virtual ~TABSSQLCommand() = default;
    TABSSQLCommand(const TABSSQLCommand&) = delete;
    TABSSQLCommand& operator=(const TABSSQLCommand&) = delete;

    // Parses from the lexer's current token.
    virtual void Parse() = 0;
    // Runs the statement; readOnly receives whether the result may be edited.
    virtual void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) = 0;
    virtual TABSCursor* GetResultCursor() { return nullptr; }
    virtual TABSTable* GetResultDataset() { return nullptr; }
    // After a run, with the lexer rewound to the parameters' current values: makes the parsed
    // statement ready to run again with those values and says so; false when it must be parsed anew
    // (a statement whose run uses up what it parsed, a parameter of another type or nullness than at
    // the parse, or one read as anything but a value of its own).
    virtual bool ReadyToRunAgain() { return false; }
    // When the query closes: frees the run's result (closing the tables it opened) and says whether
    // the parsed statement stays for the next run; false: the statement is freed whole.
    virtual bool KeepParsedAtClose() { return false; }
    // Whether the statement may use a table kept open by the statement before it (an INSERT's
    // target): every other statement has the thread's kept tables closed before it runs.
    virtual bool UsesKeptTables() const { return false; }

    int64_t RowsAffected = 0;
    bool IntoMemory = false;

protected:
    bool ReadCurrentToken();
    bool ReadNextToken();
    // Reads the next token: none raises 30161 (unless errorCode is -1); a type outside types raises
    // errorCode with message formatted with the token's text, line and column.
    bool ReadNextTokenChecked(TTokenTypes types, int32_t errorCode, const char* message);
    // An alias: AS and a name or quoted text, or directly a name; false when none.
    bool CheckPseudonym(String& pseudonym);
    // A name token's text; a parameter gives its value as text.
    String TokenName() const;
    [[noreturn]] void RaiseAtToken(int32_t code, const char* message) const;
    // "Token '%s' expected, but '%s' found at line %d, column %d" with expected and the current token.
    [[noreturn]] void RaiseTokenExpected(int32_t code, const char16_t* expected) const;
    [[noreturn]] void RaiseNotImplemented() const;
    // [MEMORY] name [. name] [alias] [PASSWORD 'text'] from the current token (30230, 30231, 30238). A
    // parameter names a table of the query's own database, never a database file.
    void ParseTableName(String& databaseName, String& tableName, String& pseudonym, String& password, bool& inMemory);
    // Names separated by commas, starting at the token after the current one (10408, 10406); the
    // token after the list is current afterwards.
    void ParseFieldNameList(std::vector<String>& list);
    // The components through which a statement reads or writes one named table: a database component
    // of its own when databaseFileName is given (else database stays empty) and a closed table.
    void CreateTableForReference(StringView databaseFileName, StringView tableName, StringView password, bool inMemory,
                                 std::unique_ptr<TABSTable>& table, std::unique_ptr<TABSDatabase>& database) const;

    TABSLexer* LLex;
    TToken Token;
    TABSDataSet* LQuery;
};

enum class TABSTableType : uint8_t { attTable, attJoinedTable, attSubQuery };

// One FROM item: a table of the query's database or of a database file named in the SQL text, a
// join of two items, or a derived table (a query in parentheses, named by its alias).
struct TABSTableReference {
    TABSTableType TableType = TABSTableType::attTable;
    String DatabaseName; // a database file named in the SQL text; empty for the query's database
    String TableName;
    String Pseudonym;
    String Password;
    bool InMemory = false;
    // A joined reference: its two sides, the join, its USING names and its ON condition.
    std::unique_ptr<TABSTableReference> LeftTable, RightTable;
    TABSJoinType JoinType = TABSJoinType::ajtCross;
    bool NaturalJoin = false;
    bool HasUsing = false;
    std::vector<String> UsingFields;
    std::unique_ptr<TABSExpression> SearchCondition;
    std::unique_ptr<TABSSQLUnion> SubQuery; // a derived table's query
    std::unique_ptr<TABSDatabase> ExternalDBToFree;
    TABSTableReference();
    ~TABSTableReference();
};

// The base of statements with a result: the operator tree, the ORDER BY, locking and execution.
class TABSSQLCursorCommand : public TABSSQLCommand {
public:
    using TABSSQLCommand::TABSSQLCommand;
    ~TABSSQLCursorCommand() override;
    // BuildTree, then ExecuteTree.
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;
    // The operator tree, built but not run: its columns and their types are known.
    void BuildTree(bool requestLive);
    // Runs the tree BuildTree built.
    void ExecuteTree(bool isRoot, bool requestLive, bool& readOnly);
    // The result's cursor (a live result's dataset stays closed: the query reads the cursor).
    TABSCursor* GetResultCursor() override;
    // The result as an open dataset (a live result's table component opens here).
    TABSTable* GetResultDataset() override;
    virtual std::unique_ptr<TABSAO> BuildAOTree(bool requestLive) = 0;
    TABSAO* RootAO() const { return FRootAO.get(); }
    // Frees the operator tree and its result.
    void ReleaseResult() { FRootAO.reset(); }

    std::vector<TABSSortSpecification> OrderBySpecs;
    // The queries around this one while it runs nested in an expression (nullptr for a statement);
    // set before Parse.
    const TABSOuterScope* LOuterScope = nullptr;
    // SELECT ... INTO: the table the result is copied into.
    String IntoDatabase;
    String IntoTable;
    bool IntoImmediate = false;

protected:
    void ParseOrderBy();
    void ParseSortSpecification();
    // Hands the ORDER BY to the operator (30195 for a column it does not know).
    void ApplyOrderBy(TABSAO& ao);

private:
    void LockOperatorTables();
    void CopyResultIntoTable();
    std::unique_ptr<TABSAO> FRootAO;
};

class TABSSQLSelect : public TABSSQLCursorCommand {
public:
    using TABSSQLCursorCommand::TABSSQLCursorCommand;
    void Parse() override;
    std::unique_ptr<TABSAO> BuildAOTree(bool requestLive) override;
    // Right after Parse, for the statement's command: whether the parsed statement can run again with
    // new parameter values. It can when it reads one table of the query's database with plain columns
    // (no grouping, INTO or subquery) and every parameter of the command is a constant compared with
    // a column in the WHERE; the WHERE is then kept as parsed and each run builds its operators over
    // a copy of it.
    bool PrepareToRunAgain(const TSQLCommand& command);
    // Each kept parameter constant takes its parameter's current value; false when one has another
    // type or nullness than at the parse (the text must then be parsed anew).
    bool TakeParameterValues();
    bool RunsAgain() const { return FRunsAgain; }

    bool Distinct = false;
    int64_t TopRowCount = -1;
    int64_t FirstRowNo = -1;
    bool AllFields = false;
    TABSSelectList SelectList;
    std::vector<std::unique_ptr<TABSTableReference>> FromTables;
    std::unique_ptr<TABSExpression> SearchCondition;
    // The GROUP BY columns (qualifier and name only).
    TABSSelectList GroupByFields;
    std::unique_ptr<TABSExpression> HavingCondition;

private:
    void ParseSelectList();
    void ParseInto();
    void ParseTableReference();
    std::unique_ptr<TABSTableReference> ParseSingleReference(int32_t code);
    // The joins that follow a reference, with it as their left side.
    std::unique_ptr<TABSTableReference> ParseJoins(std::unique_ptr<TABSTableReference> left);
    std::unique_ptr<TABSAO> ReferenceOperator(TABSTableReference& reference);
    // Whether the tokens from the current one on open a query: SELECT after any number of "(".
    bool AtQueryStart() const;
    // Runs a derived table's query and copies its rows into a temporary table read by a table
    // operator under the reference's alias.
    std::unique_ptr<TABSAO> DerivedTableOperator(TABSTableReference& reference);
    // The FROM list of several items or of joins: a join operator, with the statement's column
    // references renamed to its columns.
    std::unique_ptr<TABSAO> JoinOperator();
    // Scopes the statement's expressions over the FROM operator's columns (ABSBindQueryScope): column
    // references to enclosing queries are bound (a plain select-list column of an enclosing query
    // becomes an expression item), and subqueries learn this query's columns.
    void BindScope(TABSAO& from);
    // GROUP BY the alias of a computed select-list item: the item is computed by a copy below the
    // grouping, which passes every other column on, and the select list names it by its alias.
    std::unique_ptr<TABSAO> ComputeGroupedAliases(std::unique_ptr<TABSAO> ao, bool joined);
    // Select-list aliases in a condition become the items they name; with columns given, a name that
    // is one of those columns stays the column (a WHERE or ON names the rows' columns first), with
    // columnsInAggregatesOnly only inside an aggregate's argument.
    void ReplacePseudonyms(TABSExpression& condition, const TABSScopeColumns* columns = nullptr,
                           bool columnsInAggregatesOnly = false);
    // The aliases of the WHERE and HAVING conditions, over the FROM operator's columns.
    void ReplaceConditionsPseudonyms(TABSAO& from);
    // Before any row is made: a column reference of the WHERE (outside its subqueries) that names no
    // column of the rows in scope (columns) nor of a query around this one raises 30144; a qualifier
    // of the HAVING that names no table here or around raises 20244.
    void CheckConditionColumns(const TABSScopeColumns& columns) const;
    bool HasPseudonyms() const; // some select-list item has an alias (and the list is not "*")
    std::unique_ptr<TABSAO> TableOperator(TABSTableReference& reference);

    // The WHERE holds for no row (WHERE 1 = 0): the tables of a join are read as empty, so no
    // combination of their rows is made before the condition would drop it.
    bool FReadsNoRows = false;
    // The WHERE's aliases were replaced over the FROM items' columns before they were joined.
    bool FWhereAliasesReplaced = false;
    // PrepareToRunAgain: the WHERE as parsed (never bound or handed out) and its parameter constants
    // with the type each parameter had at the parse.
    std::unique_ptr<TABSExpression> FParsedWhere;
    bool FRunsAgain = false;
    // The field definitions version (TABSCursor::FieldDefsVersion) of the table whose columns the WHERE
    // was last checked against and found in; 0: none.
    uint64_t FCheckedFieldsVersion = 0;
    struct TParameterConstant {
        TABSExprNodeConst* Node = nullptr;
        TABSBaseFieldType Type = TABSBaseFieldType::bftUnknown;
    };
    std::vector<TParameterConstant> FParameterConstants;
    // The result table of the last run, closed, for the next run of a statement that runs again.
    TABSSpareResultTable FSpareResult;
    // The table component its last run read the table through, closed, and that run's table operator
    // as its build left it (TABSAOTable::ReturnTableWhenFreed), for a run asking for the same kind of
    // result (live or copied).
    TABSKeptTableOperator FKeptTable;
    bool FKeptTableLive = false;
    // The links of the last run's copy of the kept table operator's rows (TABSAOTableExpr::TakeBackLinks),
    // and this run's copy whose links may be kept so (TABSAOTableExpr::NoteChildLinks); nullptr: none.
    TABSKeptCopyLinks FKeptCopy;
    TABSAO* FNotedCopy = nullptr;
    // The WHERE holds nothing but columns, constants, comparisons and logical operators: a copy of
    // it kept from a run answers the next run as a new copy would once its parameters are set.
    bool FWhereKeepable = false;

public:
    // After a run of a statement that runs again: its closed result table, for the next run.
    // True when it was kept.
    bool KeepSpareResult(TABSSpareResultTable spare) {
        if (!FRunsAgain || !spare.Table) return false;
        FSpareResult = std::move(spare);
        return true;
    }
    // After a run of a statement that runs again, root being its operator tree (unordered: nothing
    // around the SELECT ordered it): the links of its copy, where they can serve the next run. gaveSpare:
    // root has just given back its result table (KeepSpareResult), made from those links.
    void KeepCopyLinks(TABSAO& root, bool unordered, bool gaveSpare);
};

enum class TABSQueryExprType : uint8_t { qetSelect, qetUnion, qetExcept, qetIntersect };

// A node of a query expression: a SELECT (a leaf) or a set operation of two nodes.
struct TABSQueryExprNode {
    TABSQueryExprType NodeType = TABSQueryExprType::qetSelect;
    std::unique_ptr<TABSQueryExprNode> Left, Right;
    bool All = false;
    bool Corresponding = false;
    bool HasCorrespondingFields = false; // CORRESPONDING BY (...)
    std::vector<String> CorrespondingFields;
    std::unique_ptr<TABSSQLSelect> SelectCommand;
    // Whether a SELECT of the tree has an INTO table.
    bool HasInto() const;
};

// A query expression: SELECTs combined by UNION, EXCEPT (MINUS) and INTERSECT (which binds tighter),
// left to right, with parentheses; an ORDER BY after the last SELECT orders the whole result.
class TABSSQLUnion : public TABSSQLCursorCommand {
public:
    using TABSSQLCursorCommand::TABSSQLCursorCommand;
    ~TABSSQLUnion() override;
    void Parse() override;
    std::unique_ptr<TABSAO> BuildAOTree(bool requestLive) override;
    // A statement of its own that is a single SELECT: TABSSQLSelect::PrepareToRunAgain.
    void PrepareToRunAgain(const TSQLCommand& command);
    bool ReadyToRunAgain() override;
    bool KeepParsedAtClose() override;

private:
    std::unique_ptr<TABSQueryExprNode> ParseQueryExpression();
    std::unique_ptr<TABSQueryExprNode> ParseTerm();
    std::unique_ptr<TABSQueryExprNode> ParsePrimary();
    // ALL and CORRESPONDING [BY (names)] after a set operator, then its right operand.
    std::unique_ptr<TABSQueryExprNode> Combine(std::unique_ptr<TABSQueryExprNode> left, TABSQueryExprType type, bool term);
    std::unique_ptr<TABSAO> BuildNode(TABSQueryExprNode& node, bool requestLive);
    std::unique_ptr<TABSQueryExprNode> FRootNode;
};

// The columns of an operator's rows as the queries nested in its statement name them (a join's
// by their tables and names, a table's by its name or alias).
std::shared_ptr<const TABSScopeColumns> ScopeColumnsOf(TABSAO& ao);
// The columns of a table's cursor, qualified by the table's name or alias.
std::shared_ptr<const TABSScopeColumns> ScopeColumnsOfTable(TABSCursor& cursor, StringView tableName,
                                                            StringView tableAlias);

// --- data statements (ABSSQLDataStatements.cpp) ----------------------------------------------------------

// Appends every row of a statement's result (read by its visible columns) to the open target; column
// i goes into target field targetFields[i], or i without a map. The number of rows.
// inserted, when given, receives the bookmark of each row stored.
int64_t CopyResultRows(TABSTable& result, TABSTable& target, const std::vector<int32_t>* targetFields = nullptr,
                       std::vector<TBookmark>* inserted = nullptr);

// Stores an engine value into a dataset field: no value raises 30359 "Value is Null", NULL clears it.
void AssignValueToField(const TABSVariant* value, TField* field);

// INSERT INTO [MEMORY] [file.]table [PASSWORD 'p'] [(columns)] VALUES (...)[, (...)] | [(]SELECT ...[)]
class TABSSQLInsert : public TABSSQLCommand {
public:
    using TABSSQLCommand::TABSSQLCommand;
    ~TABSSQLInsert() override;
    void Parse() override;
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;
    // A VALUES statement whose every parameter is a whole value of its own: each such value takes the
    // parameter's new value.
    bool ReadyToRunAgain() override;
    bool UsesKeptTables() const override { return true; }

    String TableName;
    String DatabaseFileName;
    String Password;
    std::vector<String> FieldNames;
    std::vector<std::vector<std::unique_ptr<TABSExpression>>> FieldValues;
    // The rows' query: a query expression, so that UNION, EXCEPT and INTERSECT give all their rows.
    std::unique_ptr<TABSSQLUnion> InternalSelecter;

private:
    void RefuseTrailingTokens();
    void InsertValueRows(TABSTable& target);
    void InsertSelectedRows(TABSTable& target, bool isRoot, bool& readOnly);
    // Runs insert: inside a transaction, or for a single row (batch false), as it is; otherwise in one
    // batch under the table's ltRW lock, whose rows are applied (keepPosted: the rows posted before a
    // failing one stay) or discarded when insert fails.
    template <typename Insert>
    void RunRows(TABSTable& target, bool batch, bool keepPosted, Insert insert);
    // False only when no token of the statement but the target's own names the target table and no
    // parameter names a table: the SELECT then cannot read the rows being inserted.
    bool FSelectMayReadTarget = true;
    // A parameter that is a whole value of VALUES: its place, the lexer's value it was parsed from and
    // that value's type and nullness then.
    struct TParameterValue {
        size_t Row = 0, Column = 0;
        std::shared_ptr<const TABSVariant> Source;
        TABSBaseFieldType Type = TABSBaseFieldType::bftUnknown;
        bool Null = false;
    };
    std::vector<TParameterValue> FParameterValues;
    bool FRunsAgain = false; // every parameter of the statement is in FParameterValues
};

// UPDATE [file.]table [alias] SET column = value, ... [WHERE ...], or SET (column, ...) = (query)
// [WHERE ...]. The rows are found by the SELECT * FROM table WHERE ... built from the statement's
// tokens in a lexer of its own. The row form takes the query's first row (NULLs when it has none);
// its query has a lexer of its own too, in which each reference "table.column" or "alias.column" to the
// updated table (unless the query names that table or alias itself) is a parameter token whose shared
// value is set from each row before the query runs again for it.
class TABSSQLUpdate : public TABSSQLCommand {
public:
    using TABSSQLCommand::TABSSQLCommand;
    ~TABSSQLUpdate() override;
    void Parse() override;
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;

    String DatabaseFileName;
    String TableName;
    String Password;
    std::vector<String> FieldNames;
    std::vector<std::unique_ptr<TABSExpression>> FieldValues;
    bool IsFieldValuesSubquery = false;

private:
    // A column of the updated row that the row form's query reads.
    struct TOuterReference {
        String FieldName;
        std::shared_ptr<TABSVariant> Value; // shared with the parameter token standing for it
        int32_t FieldNo = -1;               // in the target table, found when the statement runs
        TABSBaseFieldType BaseType = TABSBaseFieldType::bftUnknown; // of that column: a NULL keeps it
    };
    // A SET column: a name, or the table's own name, "." and a name.
    void ReadSetColumn();
    // The row form after SET: "(columns) = (query)"; the token after the query is current.
    void ParseRowAssignment();
    // Parses the row form's query from its own lexer into FieldValuesSubqueryExpr.
    void ParseRowQuery();
    // The row form: reads the query's first row for the target's current record, before any column
    // changes.
    void LoadRowValues(TABSTable& target);
    void UpdateRows(TABSTable& source, TABSTable& target);
    // Whether the rows can be changed through the target's cursor directly: the SET values are
    // expressions (not the row form's query), no SET column is a BLOB, and the target may be changed.
    bool ChangesInPlace(TABSTable& target) const;
    void UpdateRowsInPlace(TABSCursor& sourceCursor, TABSTable& target);
    std::unique_ptr<TABSLexer> FSelectLexer; // declared first: it outlives the SELECT that reads it
    std::unique_ptr<TABSSQLSelect> InternalSelecter;
    std::unique_ptr<TABSLexer> FRowLexer;    // outlives the row form's query node below
    std::unique_ptr<TABSExprNodeSubquery> FieldValuesSubqueryExpr;
    std::vector<TOuterReference> FOuterReferences;
    String FTablePseudonym;
};

// DELETE FROM ... : the rows of SELECT * FROM ... are deleted.
class TABSSQLDelete : public TABSSQLCommand {
public:
    using TABSSQLCommand::TABSSQLCommand;
    ~TABSSQLDelete() override;
    void Parse() override;
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;

private:
    std::unique_ptr<TABSLexer> FSelectLexer;
    std::unique_ptr<TABSSQLSelect> InternalSelecter;
};

// --- definition and transaction statements (ABSSQLDefinitionStatements.cpp) ------------------------------

// One column of CREATE TABLE or ALTER TABLE ADD/MODIFY; only the attributes written are "given".
struct TSQLFieldDef {
    String FieldName;
    bool CreateIfNotExists = false;
    bool newFieldType = false;
    TABSAdvancedFieldType FieldType = TABSAdvancedFieldType::aftUnknown;
    bool newLength = false;
    int32_t Length = 0;
    bool newRequired = false, Required = false;
    bool newAutoincIncrement = false;
    int64_t AutoincIncrement = 0;
    bool newAutoincLastValue = false;
    int64_t AutoincLastValue = 0;
    bool newAutoincMinValue = false;
    int64_t AutoincMinValue = 0;
    bool newAutoincMaxValue = false;
    int64_t AutoincMaxValue = 0;
    bool newAutoincCycled = false, AutoincCycled = false;
    bool newBlobBlockSize = false;
    int32_t BlobBlockSize = 0;
    bool newBlobCompressionAlgorithm = false;
    TCompressionAlgorithm BlobCompressionAlgorithm = TCompressionAlgorithm::caNone;
    bool newBlobCompressionMode = false;
    uint8_t BlobCompressionMode = 0;
    bool newDefaultValue = false;
    bool defaultIsExpression = false; // the default was parsed as an expression (a second one: 30299)
    TABSVariant DefaultValue;
    bool newMinValue = false;
    TABSVariant MinValue;
    bool newMaxValue = false;
    TABSVariant MaxValue;
};

struct TABSIndexField {
    String FieldName;
    bool desc = false;
    bool nocase = false;
};

// A key or index clause of a table statement (the storage engine has its own TABSIndex).
struct TABSDDLIndex {
    String IndexName;
    bool Unique = false;
    bool Primary = false;
    std::vector<TABSIndexField> IndexFields;
};

// The table statements: the table name, the column definitions and the key and index clauses.
class TABSDDLTableManipulation : public TABSSQLCommand {
public:
    using TABSSQLCommand::TABSSQLCommand;
    String Password;
    String DatabaseName;
    String TableName;
    String TableAlias;
    std::vector<std::unique_ptr<TSQLFieldDef>> SQLFieldDefs;
    std::vector<TABSDDLIndex> Indexes;

protected:
    void ParseTableNameStep();
    // "(" column, key and index items ")"; the token after it is current.
    void ParseColumnDefinitions();
    // 30246 when a token follows.
    void CheckEnd();
    // A table component for the statement's table (fillFieldDefs: with the statement's columns).
    void MakeTable(bool fillFieldDefs, std::unique_ptr<TABSTable>& table, std::unique_ptr<TABSDatabase>& database) const;
    static void CopyFieldDef(const TSQLFieldDef& source, TABSAdvFieldDef& dest);
    // The statement's keys and indexes as advanced index definitions of the table (intoRestructure:
    // into the restructure definitions too).
    void BuildIndexDefs(TABSTable& table, bool intoRestructure) const;

private:
    void ParseColumnType(TSQLFieldDef& def);
    void ParseColumnOptions(TSQLFieldDef& def);
    void ParseIndexFieldList(TABSDDLIndex& index);
    int64_t ReadInteger(int32_t code);
};

class TABSDDLCreateTable : public TABSDDLTableManipulation {
public:
    using TABSDDLTableManipulation::TABSDDLTableManipulation;
    void Parse() override;
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;
    bool FCreateIfNotExists = false;
};

class TABSDDLDropTable : public TABSDDLTableManipulation {
public:
    using TABSDDLTableManipulation::TABSDDLTableManipulation;
    void Parse() override;
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;
};

class TABSDDLTruncateTable : public TABSDDLTableManipulation {
public:
    using TABSDDLTableManipulation::TABSDDLTableManipulation;
    void Parse() override;
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;
};

enum class TAlterType : uint8_t { atAdd, atDrop, atModify, atRenameColumn, atRenameTable };

class TABSDDLAlterTable : public TABSDDLTableManipulation {
public:
    using TABSDDLTableManipulation::TABSDDLTableManipulation;
    void Parse() override;
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;

    TAlterType AlterType = TAlterType::atAdd;
    std::vector<String> DropColumnNamesList;
    std::vector<String> RenameColumnOldNamesList;
    std::vector<String> RenameColumnNewNamesList;
    String NewTableName;
};

class TABSDDLRenameTable : public TABSDDLAlterTable {
public:
    using TABSDDLAlterTable::TABSDDLAlterTable;
    void Parse() override;
};

class TABSDDLCreateIndex : public TABSSQLCommand {
public:
    using TABSSQLCommand::TABSSQLCommand;
    void Parse() override;
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;

    bool Unique = false;
    String IndexName, DatabaseFileName, TableName, TableAlias, Password;
    bool InMemory = false;
    std::vector<TABSIndexField> ABSIndexFields;
};

class TABSDDLDropIndex : public TABSSQLCommand {
public:
    using TABSSQLCommand::TABSSQLCommand;
    void Parse() override;
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;

    String IndexName, DatabaseFileName, TableName, TableAlias, Password;
    bool InMemory = false;
};

class TABSSQLStartTransaction : public TABSSQLCommand {
public:
    using TABSSQLCommand::TABSSQLCommand;
    void Parse() override;
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;
};

// COMMIT [WORK] [FLUSH]
class TABSSQLCommit : public TABSSQLCommand {
public:
    using TABSSQLCommand::TABSSQLCommand;
    void Parse() override;
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;
    bool FFlush = false;
};

class TABSSQLRollback : public TABSSQLCommand {
public:
    using TABSSQLCommand::TABSSQLCommand;
    void Parse() override;
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;
};

class TABSSQLProcessor {
public:
    // query (not owned) is the query component the statements run for.
    explicit TABSSQLProcessor(TABSDataSet* query);
    ~TABSSQLProcessor();
    TABSSQLProcessor(const TABSSQLProcessor&) = delete;
    TABSSQLProcessor& operator=(const TABSSQLProcessor&) = delete;

    void PrepareStatement(std::shared_ptr<const String> sqlText) {
        FCommand.reset();
        FLex.reset();
        FSqlText = std::move(sqlText);
    }
    // Runs every statement; the last one's result cursor on its first row, or nullptr.
    TABSCursor* OpenQuery();
    void ExecuteQuery() { (void)OpenQuery(); }
    // Frees the last run's statements and result (the tables they opened close); the text stays
    // prepared (its tokens kept for the next run) and RowsAffected keeps its count. A single SELECT
    // that can run again keeps its parse (KeepParsedAtClose), not its result. Requires: nothing
    // reads the result cursor any more.
    void CloseQuery() {
        if (FCommand && !FCommand->KeepParsedAtClose()) FCommand.reset();
    }

    bool ReadOnly() const { return FReadOnly; }
    bool RequestLive() const { return FRequestLive; }
    void SetRequestLive(bool value) { FRequestLive = value; }
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool value) { FInMemory = value; }
    int64_t RowsAffected() const { return FRowsAffected; }
    TABSSQLParams& SQLParams() { return FSQLParams; }
    // The command that ran last (nullptr before a run).
    TABSSQLCommand* Command() const { return FCommand.get(); }

private:
    // The dispatcher: the command the lexer's next command starts, or nullptr when none is left.
    std::unique_ptr<TABSSQLCommand> ParseNextCommand();

    TABSDataSet* FQuery;
    bool FReadOnly = true;
    bool FRequestLive = false;
    bool FInMemory = false;
    int64_t FRowsAffected = 0;
    std::unique_ptr<TABSLexer> FLex;        // the text's tokens, scanned at the first run
    std::shared_ptr<const String> FSqlText; // shared with the lexer
    TABSSQLParams FSQLParams;
    std::unique_ptr<TABSSQLCommand> FCommand;
};

} // namespace brimlow
