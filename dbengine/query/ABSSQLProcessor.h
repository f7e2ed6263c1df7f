// The SQL processor: runs an SQL text statement by statement. The lexer cuts the text into commands;
// a dispatcher looks at the first word of each command, a factory constructs the command object and
// then lets it parse itself; the command runs, and the last statement's result (for a SELECT, a
// cursor over its rows) goes back to the query component.
//
// A SELECT runs as a tree of relational operators (ABSRelationalAlgebra.h). A result is a live view of
// the base table only when a live result was asked for and the tree is a single table operator;
// otherwise it is a read-only copy in a temporary result table.
//
// This processor knows SELECT over one table (with DISTINCT, TOP, WHERE, GROUP BY, HAVING, ORDER BY
// and subqueries in expressions). Joins, set operations, subqueries in FROM, SELECT ... INTO and the
// other statements raise 20309 "Not implemented yet" with their position.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/query/ABSLexer.h"
#include "dbengine/query/ABSRelationalAlgebra.h"

namespace brimlow {

class TABSDataSet;
class TABSDatabase;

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

    int64_t RowsAffected = 0;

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
    [[noreturn]] void RaiseNotImplemented() const;

    TABSLexer* LLex;
    TToken Token;
    TABSDataSet* LQuery;
};

// One FROM item: a table of the query's database or of a database file named in the SQL text.
struct TABSTableReference {
    String DatabaseName; // a database file named in the SQL text; empty for the query's database
    String TableName;
    String Pseudonym;
    String Password;
    bool InMemory = false;
    std::unique_ptr<TABSDatabase> ExternalDBToFree;
    ~TABSTableReference();
};

// The base of statements with a result: the operator tree, the ORDER BY, locking and execution.
class TABSSQLCursorCommand : public TABSSQLCommand {
public:
    using TABSSQLCommand::TABSSQLCommand;
    ~TABSSQLCursorCommand() override;
    void ExecSQL(bool isRoot, bool requestLive, bool& readOnly) override;
    TABSCursor* GetResultCursor() override;
    TABSTable* GetResultDataset() override;
    virtual std::unique_ptr<TABSAO> BuildAOTree(bool requestLive) = 0;
    TABSAO* RootAO() const { return FRootAO.get(); }

    std::vector<TABSSortSpecification> OrderBySpecs;

protected:
    void ParseOrderBy();
    void ParseSortSpecification();
    // Hands the ORDER BY to the operator (30195 for a column it does not know).
    void ApplyOrderBy(TABSAO& ao);

private:
    void LockOperatorTables();
    std::unique_ptr<TABSAO> FRootAO;
};

class TABSSQLSelect : public TABSSQLCursorCommand {
public:
    using TABSSQLCursorCommand::TABSSQLCursorCommand;
    void Parse() override;
    std::unique_ptr<TABSAO> BuildAOTree(bool requestLive) override;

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
    void ParseTableReference();
    // Select-list aliases in a condition become the items they name.
    void ReplacePseudonyms(TABSExpression& condition);
    std::unique_ptr<TABSAO> TableOperator(TABSTableReference& reference);
};

// A query expression: one SELECT, or (later) set operations of SELECTs.
class TABSSQLUnion : public TABSSQLCursorCommand {
public:
    using TABSSQLCursorCommand::TABSSQLCursorCommand;
    void Parse() override;
    std::unique_ptr<TABSAO> BuildAOTree(bool requestLive) override;

private:
    std::unique_ptr<TABSSQLSelect> FSelect;
};

class TABSSQLProcessor {
public:
    // query (not owned) is the query component the statements run for.
    explicit TABSSQLProcessor(TABSDataSet* query);
    ~TABSSQLProcessor();
    TABSSQLProcessor(const TABSSQLProcessor&) = delete;
    TABSSQLProcessor& operator=(const TABSSQLProcessor&) = delete;

    void PrepareStatement(StringView sqlText) { FSqlText = String(sqlText); }
    // Runs every statement; the last one's result cursor on its first row, or nullptr.
    TABSCursor* OpenQuery();
    void ExecuteQuery() { (void)OpenQuery(); }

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
    std::unique_ptr<TABSLexer> FLex;
    String FSqlText;
    TABSSQLParams FSQLParams;
    std::unique_ptr<TABSSQLCommand> FCommand;
};

} // namespace brimlow
