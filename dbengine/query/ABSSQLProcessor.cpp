// The SQL processor, the dispatcher, the command bases and SELECT over one table.
#include "dbengine/query/ABSSQLProcessor.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSDataSet.h"
#include "dbengine/query/ABSKeptTables.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Clock.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
using TT = TTokenType;
using RW = TReservedWord;

const TTokenTypes kNameTypes{TT::tktString, TT::tktQuotedString, TT::tktBracketedString};
const TTokenTypes kTableNameTypes{TT::tktString, TT::tktQuotedString, TT::tktBracketedString, TT::tktReservedWord,
                                  TT::tktParameter};

bool SameName(StringView a, StringView b) { return AsciiCompareText(a, b) == 0; }

// A table name and a column name as one key, letters a to z upper-cased as SameName compares them.
String NameKey(StringView table, StringView name) {
    String key;
    key.reserve(table.size() + name.size() + 1);
    for (char16_t c : table) key += c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    key += u'\x1F';
    for (char16_t c : name) key += c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    return key;
}

// A table lock is tried this many times, this long apart, before a statement gives up.
constexpr int32_t kLockTries = 900;
constexpr uint32_t kLockRetryMs = 100;
} // namespace

// --- the command base ------------------------------------------------------------------------------------

TABSSQLCommand::TABSSQLCommand(TABSLexer& lexer, TABSDataSet* query) : LLex(&lexer), LQuery(query) {}

bool TABSSQLCommand::ReadCurrentToken() { return LLex->GetCurrentToken(Token); }

bool TABSSQLCommand::ReadNextToken() {
    // Read in place; past the end the token is none, at the last token's position.
    const bool found = LLex->GetNextToken(Token);
    if (!found) {
        Token.TokenType = TT::tktNone;
        Token.ReservedWord = RW::rwNone;
        Token.Text.clear();
        Token.ParamValue.reset();
    }
    return found;
}

bool TABSSQLCommand::ReadNextTokenChecked(TTokenTypes types, int32_t errorCode, const char* message) {
    const bool found = ReadNextToken();
    if (errorCode == -1 || types.Empty()) return found;
    if (!found) RaiseABSError(30161, "Unexpected end of SQL command found at line %d, column %d", Token.LineNum, Token.ColumnNum);
    if (!types.Contains(Token.TokenType)) RaiseAtToken(errorCode, message);
    return true;
}

void TABSSQLCommand::RaiseAtToken(int32_t code, const char* message) const {
    throw EABSException(code, message, Token.Text, Token.LineNum, Token.ColumnNum);
}

void TABSSQLCommand::RaiseTokenExpected(int32_t code, const char16_t* expected) const {
    throw EABSException(code, "Token '%s' expected, but '%s' found at line %d, column %d", String(expected), Token.Text,
                        Token.LineNum, Token.ColumnNum);
}

void TABSSQLCommand::RaiseNotImplemented() const {
    throw EABSException(20309, "Not implemented yet: '%s' at line %d, column %d", Token.Text, Token.LineNum,
                        Token.ColumnNum);
}

String TABSSQLCommand::TokenName() const {
    if (Token.TokenType == TT::tktParameter && Token.ParamValue)
        return Token.ParamValue->IsNull() ? String() : Token.ParamValue->AsWideString();
    return Token.Text;
}

bool TABSSQLCommand::CheckPseudonym(String& pseudonym) {
    if (IsReservedWord(Token, RW::rwAS)) {
        ReadNextTokenChecked({TT::tktString, TT::tktQuotedString, TT::tktBracketedString, TT::tktParameter}, 30177,
                             "Field pseudonym expected, but '%s' found at line %d, column %d");
    } else if (Token.TokenType != TT::tktString && Token.TokenType != TT::tktBracketedString &&
               Token.TokenType != TT::tktParameter) {
        return false;
    }
    pseudonym = TokenName();
    ReadNextToken();
    return true;
}

void TABSSQLCommand::ParseTableName(String& databaseName, String& tableName, String& pseudonym, String& password,
                                    bool& inMemory) {
    databaseName.clear();
    password.clear();
    inMemory = false;
    const char* const tableExpected = "Table name expected, but '%s' found at line %d, column %d";
    if (!kTableNameTypes.Contains(Token.TokenType)) RaiseAtToken(30230, tableExpected);
    if (IsReservedWord(Token, RW::rwMEMORY)) {
        inMemory = true;
        ReadNextTokenChecked(kTableNameTypes, 30231, tableExpected);
    }
    const bool fromParameter = Token.TokenType == TT::tktParameter;
    tableName = TokenName();
    if (tableName.empty()) RaiseAtToken(30230, tableExpected);
    if (ReadNextToken() && Token.TokenType == TT::tktDot) {
        if (fromParameter || inMemory) RaiseAtToken(30230, tableExpected);
        databaseName = tableName;
        ReadNextTokenChecked({TT::tktString, TT::tktQuotedString, TT::tktBracketedString, TT::tktReservedWord}, 30230,
                             tableExpected);
        tableName = Token.Text;
        ReadNextToken();
    }
    pseudonym.clear();
    if (!IsReservedWord(Token, RW::rwPASSWORD) && !CheckPseudonym(pseudonym)) pseudonym.clear();
    if (IsReservedWord(Token, RW::rwPASSWORD)) {
        ReadNextToken();
        if (Token.TokenType != TT::tktQuotedString && Token.TokenType != TT::tktParameter)
            throw EABSException(30238, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d",
                                String(u"***"), Token.LineNum, Token.ColumnNum);
        password = TokenName();
        ReadNextToken();
    }
}

void TABSSQLCommand::ParseFieldNameList(std::vector<String>& list) {
    ReadNextToken();
    if (!kNameTypes.Contains(Token.TokenType))
        RaiseAtToken(10408, "Field name expected, but expression '%s...' found at line %d, column %d");
    while (true) {
        list.push_back(Token.Text);
        ReadNextToken();
        if (Token.TokenType != TT::tktComma) break;
        ReadNextTokenChecked(kNameTypes, 10406, "Unexpected token '%s' found at line %d, column %d");
    }
}

void TABSSQLCommand::CreateTableForReference(StringView databaseFileName, StringView tableName, StringView password,
                                             bool inMemory, std::unique_ptr<TABSTable>& table,
                                             std::unique_ptr<TABSDatabase>& database) const {
    table = std::make_unique<TABSTable>();
    table->SetSessionName(LQuery->SessionName());
    if (!databaseFileName.empty()) {
        database = std::make_unique<TABSDatabase>();
        if (TABSDatabase* own = LQuery->Database()) {
            database->SetMultiUser(own->MultiUser());
            database->SetDisableTempFiles(own->DisableTempFiles());
        }
        database->SetDatabaseFileName(databaseFileName);
        database->SetSessionName(LQuery->SessionName());
        // The generated name is taken again only when it clashes with another database's.
        for (int32_t attempt = 1;; ++attempt) {
            try {
                database->SetDatabaseName(ABSGenerateTemporaryName(u"TEMP_DB"));
                break;
            } catch (const EABSException&) {
                if (attempt >= 100) throw;
            }
        }
        database->SetPassword(password);
        database->SetSilentMode(true);
        table->SetDatabaseName(database->DatabaseName());
    } else {
        table->SetDatabaseName(LQuery->DatabaseName());
    }
    table->SetTableName(tableName);
    if (inMemory || LQuery->InMemory()) table->SetInMemory(true);
}

// --- scopes -----------------------------------------------------------------------------------------------

std::shared_ptr<const TABSScopeColumns> ScopeColumnsOf(TABSAO& ao) {
    auto scope = std::make_shared<TABSScopeColumns>();
    if (auto* join = dynamic_cast<TABSAOJoin*>(&ao)) {
        for (int32_t k = 0; k < static_cast<int32_t>(join->Columns().size()); ++k) {
            const TABSJoinColumn& c = join->Columns()[static_cast<size_t>(k)];
            scope->Columns.push_back(TABSScopeColumn{c.Qualifier, String(), c.FieldName, join->Link(k).FieldName});
        }
        return scope;
    }
    TABSCursor* cursor = ao.SourceCursor();
    return cursor ? ScopeColumnsOfTable(*cursor, ao.TableName(), ao.TableAlias()) : scope;
}

std::shared_ptr<const TABSScopeColumns> ScopeColumnsOfTable(TABSCursor& cursor, StringView tableName,
                                                            StringView tableAlias) {
    auto scope = std::make_shared<TABSScopeColumns>();
    scope->Columns.reserve(static_cast<size_t>(cursor.FieldDefs.Count()));
    for (int32_t i = 0; i < cursor.FieldDefs.Count(); ++i) {
        const String& name = cursor.FieldDefs.GetFieldDef(i)->Name;
        scope->Columns.push_back(TABSScopeColumn{String(tableName), String(tableAlias), name, name});
    }
    return scope;
}

// --- table references ---------------------------------------------------------------------------------------

TABSTableReference::TABSTableReference() = default;
TABSTableReference::~TABSTableReference() = default;

// --- the cursor command ---------------------------------------------------------------------------------------

TABSSQLCursorCommand::~TABSSQLCursorCommand() = default;

void TABSSQLCursorCommand::ParseOrderBy() {
    if (!IsReservedWord(Token, RW::rwORDER)) return;
    ReadNextToken();
    if (!IsReservedWord(Token, RW::rwBY))
        throw EABSException(30188, "Token '%s' expected, but '%s' found at line %d, column %d", String(u"BY"),
                            Token.Text, Token.LineNum, Token.ColumnNum);
    ReadNextToken();
    while (true) {
        ParseSortSpecification();
        if (Token.TokenType != TT::tktComma) break;
        ReadNextTokenChecked({TT::tktString, TT::tktQuotedString, TT::tktBracketedString, TT::tktInt, TT::tktReservedWord},
                             30189, "Unexpected token '%s' found at line %d, column %d");
    }
}

void TABSSQLCursorCommand::ParseSortSpecification() {
    const TTokenTypes columnTypes{TT::tktString, TT::tktQuotedString, TT::tktBracketedString, TT::tktInt,
                                  TT::tktReservedWord, TT::tktParameter};
    if (!columnTypes.Contains(Token.TokenType))
        RaiseAtToken(30187, "Field name expected, but '%s' found at line %d, column %d");
    TABSSortSpecification spec;
    spec.ColumnName = TokenName();
    if (Token.TokenType == TT::tktInt) spec.ColumnName = Token.Text;
    ReadNextToken();
    if (Token.TokenType == TT::tktDot) {
        spec.TableName = spec.ColumnName;
        ReadNextTokenChecked(kTableNameTypes, 30186, "Unexpected token '%s' found at line %d, column %d");
        spec.ColumnName = TokenName();
        ReadNextToken();
    }
    if (IsReservedWord(Token, RW::rwASC)) {
        ReadNextToken();
    } else if (IsReservedWord(Token, RW::rwDESC)) {
        spec.Descending = true;
        ReadNextToken();
    }
    OrderBySpecs.push_back(std::move(spec));
}

void TABSSQLCursorCommand::ApplyOrderBy(TABSAO& ao) {
    if (OrderBySpecs.empty()) return;
    String fields, desc;
    for (const TABSSortSpecification& spec : OrderBySpecs) {
        String column = spec.ColumnName;
        const bool number = !column.empty() && std::all_of(column.begin(), column.end(),
                                                           [](char16_t c) { return c >= u'0' && c <= u'9'; });
        std::vector<int32_t> numbers;
        if (spec.TableName.empty() && number) {
            const int64_t n = column.size() > 9 ? INT32_MAX : std::stoll(Utf16ToUtf8(column));
            // Without a result order ("*") the n-th column of the operator's own columns.
            if (ao.ResultFieldsOrder().empty()) {
                if (n < 1 || n > ao.FieldCount())
                    RaiseABSError(20243, "Invalid field number in ORDER BY clause: %d", static_cast<int32_t>(n));
                column = ao.Link(static_cast<int32_t>(n - 1)).FieldName;
            } else {
                column = ao.GetFieldNameByVisibleNumber(static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX) - 1));
                // The n-th output column itself: its name may be another column's too ("S as ID, ID as S").
                numbers.push_back(ao.ResultFieldsOrder()[static_cast<size_t>(n - 1)]);
            }
        }
        if (numbers.empty() && ao.FieldExists(column, spec.TableName, true, &numbers, false, false) == 0)
            RaiseABSError(30195, "Column '%s' from ORDER BY clause not found", column);
        const String name = ao.GetFieldName(numbers.front(), true);
        fields += (fields.empty() ? u"" : u";") + name;
        if (spec.Descending) desc += (desc.empty() ? u"" : u";") + name;
    }
    ao.SetIndex(fields, desc, u"");
}

void TABSSQLCursorCommand::LockOperatorTables() {
    if (!FRootAO->OpenTables()) RaiseABSError(20225, "Table is locked");
    // One try: every table locked, or none.
    const auto lockAll = [this] {
        if (FRootAO->LockTables()) return true;
        if (!FRootAO->UnlockTables()) RaiseABSError(20226, "Cannot unlock table");
        return false;
    };
    for (int32_t attempt = 0; attempt < kLockTries; ++attempt) {
        if (lockAll() || ABSPauseUntil(kLockRetryMs, lockAll)) return;
    }
    RaiseABSError(20225, "Table is locked");
}

void TABSSQLCursorCommand::ExecSQL(bool isRoot, bool requestLive, bool& readOnly) {
    BuildTree(requestLive);
    ExecuteTree(isRoot, requestLive, readOnly);
}

void TABSSQLCursorCommand::BuildTree(bool requestLive) {
    RowsAffected = 0;
    FRootAO.reset();
    // SELECT ... INTO copies a result of exactly the selected columns and rows.
    if (!IntoTable.empty()) requestLive = false;
    FRootAO = BuildAOTree(requestLive);
}

void TABSSQLCursorCommand::ExecuteTree(bool isRoot, bool requestLive, bool& readOnly) {
    if (!IntoTable.empty()) requestLive = false;
    LockOperatorTables();
    {
        ScopeGuard unlock([this] { (void)FRootAO->UnlockTables(); });
        FRootAO->Execute(isRoot);
    }
    if (!FRootAO->UnlockTables()) RaiseABSError(20227, "Cannot unlock table");
    if (isRoot) {
        readOnly = !requestLive || !FRootAO->IsAOTable();
        if (TABSCursor* c = GetResultCursor()) c->FReadOnly = c->FReadOnly || readOnly;
    }
    if (!IntoTable.empty()) CopyResultIntoTable();
}

void TABSSQLCursorCommand::CopyResultIntoTable() {
    TABSTable* result = GetResultDataset();
    if (!result || !result->Handle()) RaiseABSError(20360, "Nil pointer occured");
    const bool inMemory = IntoMemory || LQuery->InMemory();
    std::unique_ptr<TABSTable> table;
    std::unique_ptr<TABSDatabase> database;
    CreateTableForReference(inMemory ? StringView() : StringView(IntoDatabase), IntoTable, u"", inMemory, table, database);
    TABSDatabase* own = LQuery->Database();
    const bool silent = own && own->SilentMode();
    if (own) own->SetSilentMode(true);
    ScopeGuard restore([&] {
        if (own) own->SetSilentMode(silent);
        if (table) table->Close();
    });
    try {
        // The result's visible columns (in their order) become the new table's columns.
        TABSCursor& c = *result->Handle();
        const TABSConstraintDefs none;
        ABSFieldDefsToAdvFieldDefs(c.VisibleFieldDefs, c.FieldDefs, c.FConstraintDefs ? *c.FConstraintDefs : none,
                                   table->AdvFieldDefs());
        table->CreateTable();
        table->Open();
        CopyResultRows(*result, *table);
    } catch (const Exception& e) {
        RaiseABSError(10403, "Error importing table. Cannot copy data due to error: %s\r\n", e.Message());
    }
}

int64_t CopyResultRows(TABSTable& result, TABSTable& target, const std::vector<int32_t>* targetFields,
                       std::vector<TBookmark>* inserted) {
    const int32_t columns = result.Handle()->VisibleFieldDefs.Count();
    int64_t rows = 0;
    TABSVariant value;
    for (result.First(); !result.Eof(); result.Next()) {
        target.Insert();
        try {
            for (int32_t i = 0; i < columns; ++i) {
                result.GetFieldValue(value, i, false);
                ABSTrimTextToLength(value);
                const int32_t into = targetFields ? (*targetFields)[static_cast<size_t>(i)] : i;
                if (value.IsNull()) target.Fields()[into]->Clear();
                else target.SetFieldValue(value, into, false);
            }
            target.Post();
        } catch (...) {
            try {
                target.Cancel();
            } catch (...) {
            }
            throw;
        }
        if (inserted) inserted->push_back(target.GetBookmark());
        ++rows;
    }
    return rows;
}

TABSCursor* TABSSQLCursorCommand::GetResultCursor() {
    TABSTable* t = FRootAO ? FRootAO->ResultDataset() : nullptr;
    return t ? t->Handle() : nullptr;
}

TABSTable* TABSSQLCursorCommand::GetResultDataset() { return FRootAO ? FRootAO->OpenResultDataset() : nullptr; }

// --- SELECT ---------------------------------------------------------------------------------------------------

void TABSSQLSelect::Parse() {
    if (!ReadCurrentToken()) RaiseABSError(30155, "Blank SQL command");
    if (!IsReservedWord(Token, RW::rwSELECT)) RaiseAtToken(30156, "SQL token expected, but '%s' found at line %d, column %d");
    ReadNextToken();
    if (IsReservedWord(Token, RW::rwDISTINCT)) {
        Distinct = true;
        ReadNextToken();
    } else if (IsReservedWord(Token, RW::rwALL)) {
        ReadNextToken();
    }
    if (IsReservedWord(Token, RW::rwTOP)) {
        auto readCount = [&](int32_t code) {
            ReadNextToken();
            if (Token.TokenType != TT::tktInt && Token.TokenType != TT::tktParameter)
                RaiseAtToken(code, "Integer expected, but '%s' found at line %d, column %d");
            int64_t value = 0;
            if (Token.TokenType == TT::tktParameter) {
                if (!Token.ParamValue || Token.ParamValue->IsNull())
                    RaiseAtToken(code, "Integer expected, but '%s' found at line %d, column %d");
                value = Token.ParamValue->AsInt64();
            } else {
                value = Token.Text.size() > 18 ? INT64_MAX : std::stoll(Utf16ToUtf8(Token.Text));
            }
            if (value < 0) RaiseAtToken(code, "Integer expected, but '%s' found at line %d, column %d");
            return value;
        };
        TopRowCount = readCount(30158);
        ReadNextToken();
        if (Token.TokenType == TT::tktComma) {
            FirstRowNo = readCount(30159);
            ReadNextToken();
        }
    }
    ParseSelectList();
    ParseInto();
    if (!IsReservedWord(Token, RW::rwFROM))
        throw EABSException(30184, "Token '%s' expected, but '%s' found at line %d, column %d", String(u"FROM"),
                            Token.Text, Token.LineNum, Token.ColumnNum);
    ReadNextTokenChecked(kTableNameTypes | TTokenTypes{TT::tktLeftParenthesis}, 30180,
                         "Table name expected, but '%s' found at line %d, column %d");
    ParseTableReference();
    if (Token.TokenType == TT::tktComma) RaiseNotImplemented();
    if (IsReservedWord(Token, RW::rwWHERE)) {
        ReadNextToken();
        SearchCondition = std::make_unique<TABSExpression>();
        SearchCondition->LDataset = LQuery;
        SearchCondition->ParseForBooleanExpression(*LLex);
        ReadCurrentToken();
        // Select-list aliases in it are replaced once the FROM operator knows the rows' columns.
    }
    if (IsReservedWord(Token, RW::rwGROUP)) {
        ReadNextToken();
        if (!IsReservedWord(Token, RW::rwBY))
            throw EABSException(30185, "Token '%s' expected, but '%s' found at line %d, column %d", String(u"BY"),
                                Token.Text, Token.LineNum, Token.ColumnNum);
        ReadNextToken();
        while (true) {
            const TToken first = Token;
            const int32_t firstNo = LLex->GetCurrentTokenNo();
            TABSExpression column;
            column.ParseForValueExpression(*LLex);
            ReadCurrentToken();
            const auto* field = dynamic_cast<const TABSExprNodeField*>(column.Root());
            if (!field) {
                // Grouping is by columns and select-list aliases; the error names the expression
                // written instead (a position is an expression here too).
                const TSQLCommand& command = LLex->Command(LLex->CurrentCommandNo());
                String text;
                const int32_t end = std::max(LLex->GetCurrentTokenNo(), firstNo + 1);
                for (int32_t i = firstNo; i < end && i < command.NumTokens(); ++i)
                    text += (text.empty() ? u"" : u" ") + command.Token(i).Text;
                throw EABSException(10409, "Field name expected, but expression '%s...' found at line %d, column %d",
                                    text, first.LineNum, first.ColumnNum);
            }
            TABSSelectListItem item;
            item.TableName = field->FTableName;
            item.FieldName = field->FFieldName;
            GroupByFields.push_back(std::move(item));
            if (Token.TokenType != TT::tktComma) break;
            ReadNextTokenChecked({TT::tktString, TT::tktQuotedString, TT::tktBracketedString, TT::tktReservedWord},
                                 10410, "Unexpected token '%s' found at line %d, column %d");
        }
    }
    if (IsReservedWord(Token, RW::rwHAVING)) {
        ReadNextToken();
        HavingCondition = std::make_unique<TABSExpression>();
        HavingCondition->LDataset = LQuery;
        HavingCondition->ParseForBooleanExpression(*LLex);
        ReadCurrentToken();
        // Select-list aliases in it are replaced once the FROM operator knows the rows' columns.
    }
    ParseOrderBy();
}

void TABSSQLSelect::ParseSelectList() {
    if (Token.TokenType == TT::tktString && Token.Text == u"*") {
        AllFields = true;
        ReadNextToken();
        return;
    }
    // Table and column (or alias) of the items so far, as keys that compare names as SameName does.
    std::unordered_set<String> plainColumns, takenNames;
    std::unordered_map<String, int32_t> nextSuffix; // the last suffix given to a repeated column
    while (true) {
        TABSSelectListItem item;
        // "T.*": every column of one table.
        TToken next;
        if (kNameTypes.Contains(Token.TokenType) && LLex->LookNextToken(next) && next.TokenType == TT::tktDot) {
            const int32_t at = LLex->GetCurrentTokenNo();
            TToken star;
            LLex->SetCurrentTokenNo(at + 2, star);
            if (star.TokenType == TT::tktString && star.Text == u"*") {
                item.TableName = Token.Text;
                item.FieldName = u"*";
                item.AllFields = true;
                ReadNextToken();
            } else {
                LLex->SetCurrentTokenNo(at, Token);
            }
        }
        if (!item.AllFields) {
            auto expr = std::make_unique<TABSExpression>();
            expr->LDataset = LQuery;
            expr->ParseForValueExpression(*LLex);
            ReadCurrentToken();
            if (expr->IsEmpty()) RaiseAtToken(30160, "Expression expected, but '%s' found at line %d, column %d");
            item.ValueExpr = std::move(expr);
        }
        if (IsReservedWord(Token, RW::rwAS)) {
            ReadNextTokenChecked(kNameTypes, 30162, "Field pseudonym expected, but '%s' found at line %d, column %d");
            item.Pseudonym = Token.Text;
            ReadNextToken();
        } else if (kNameTypes.Contains(Token.TokenType) && !(Token.TokenType == TT::tktString && Token.Text == u"*")) {
            item.Pseudonym = Token.Text;
            ReadNextToken();
        }
        if (item.ValueExpr) {
            const auto* field = dynamic_cast<const TABSExprNodeField*>(item.ValueExpr->Root());
            item.IsExpression = field == nullptr;
            if (field) {
                const String key = NameKey(field->FTableName, field->FFieldName);
                if (plainColumns.count(key)) {
                    // A column selected again is an expression named after it: the first of
                    // NAME_1, NAME_2, ... that no earlier column's name or alias of its table takes.
                    item.IsExpression = true;
                    item.IsDuplicatedField = true;
                    for (int32_t& n = nextSuffix[key]; item.Pseudonym.empty();) {
                        const String candidate = field->FFieldName + u"_" + Utf8ToUtf16(std::to_string(++n));
                        if (!takenNames.count(NameKey(field->FTableName, candidate))) item.Pseudonym = candidate;
                    }
                } else {
                    item.TableName = field->FTableName;
                    item.FieldName = field->FFieldName;
                    item.ValueExpr.reset();
                }
            }
        }
        if (!item.IsExpression && !item.AllFields) plainColumns.insert(NameKey(item.TableName, item.FieldName));
        takenNames.insert(NameKey(item.TableName, item.FieldName));
        if (!item.Pseudonym.empty()) takenNames.insert(NameKey(item.TableName, item.Pseudonym));
        SelectList.push_back(std::move(item));
        if (Token.TokenType != TT::tktComma) break;
        ReadNextToken();
    }
}

void TABSSQLSelect::ParseInto() {
    IntoTable.clear();
    IntoDatabase.clear();
    IntoMemory = false;
    IntoImmediate = false;
    if (!IsReservedWord(Token, RW::rwINTO)) return;
    const char* const tableExpected = "Table name expected, but '%s' found at line %d, column %d";
    ReadNextTokenChecked(kTableNameTypes, 30165, tableExpected);
    if (IsReservedWord(Token, RW::rwMEMORY)) {
        IntoMemory = true;
        ReadNextTokenChecked(kTableNameTypes, 30165, tableExpected);
        if (IsReservedWord(Token, RW::rwIMMEDIATE)) {
            IntoImmediate = true;
            ReadNextTokenChecked(kTableNameTypes, 30165, tableExpected);
        }
    }
    const bool fromParameter = Token.TokenType == TT::tktParameter;
    IntoTable = TokenName();
    if (IntoTable.empty()) RaiseAtToken(30165, tableExpected);
    ReadNextToken();
    if (Token.TokenType == TT::tktDot) {
        // A parameter names a table of the query's database, never a database file.
        if (fromParameter || IntoMemory) RaiseAtToken(30166, tableExpected);
        IntoDatabase = IntoTable;
        ReadNextTokenChecked(kNameTypes | TTokenTypes{TT::tktParameter}, 30166, tableExpected);
        IntoTable = TokenName();
        ReadNextToken();
    }
}

void TABSSQLSelect::ParseTableReference() {
    FromTables.push_back(ParseJoins(ParseSingleReference(30180)));
    while (Token.TokenType == TT::tktComma) {
        ReadNextTokenChecked(kTableNameTypes | TTokenTypes{TT::tktLeftParenthesis}, 30181,
                             "Table name expected, but '%s' found at line %d, column %d");
        FromTables.push_back(ParseJoins(ParseSingleReference(30181)));
    }
}

std::unique_ptr<TABSTableReference> TABSSQLSelect::ParseSingleReference(int32_t code) {
    const char* const tableExpected = "Table name expected, but '%s' found at line %d, column %d";
    if (Token.TokenType == TT::tktLeftParenthesis) {
        ReadNextToken();
        if (AtQueryStart()) {
            // A derived table: the query expression up to the matching ")", then its alias.
            auto ref = std::make_unique<TABSTableReference>();
            ref->TableType = TABSTableType::attSubQuery;
            const TToken start = Token;
            ref->SubQuery = std::make_unique<TABSSQLUnion>(*LLex, LQuery);
            // A derived table runs once for this query, so it sees the same enclosing queries.
            ref->SubQuery->LOuterScope = LOuterScope;
            ref->SubQuery->Parse();
            if (!ref->SubQuery->IntoTable.empty())
                throw EABSException(20380, "A query in FROM cannot have an INTO clause (at line %d, column %d)",
                                    start.LineNum, start.ColumnNum);
            ReadCurrentToken();
            if (Token.TokenType != TT::tktRightParenthesis)
                RaiseABSError(20256, "Missing symbol ')' at line %d, column %d", Token.LineNum, Token.ColumnNum);
            ReadNextToken();
            (void)CheckPseudonym(ref->Pseudonym);
            return ref;
        }
        std::unique_ptr<TABSTableReference> inner = ParseJoins(ParseSingleReference(30179));
        if (Token.TokenType == TT::tktRightParenthesis) ReadNextToken();
        String alias;
        if (CheckPseudonym(alias)) inner->Pseudonym = alias;
        return inner;
    }
    // A query in FROM stands in parentheses.
    if (IsReservedWord(Token, RW::rwSELECT) || !kTableNameTypes.Contains(Token.TokenType))
        RaiseAtToken(code, tableExpected);
    auto ref = std::make_unique<TABSTableReference>();
    if (IsReservedWord(Token, RW::rwMEMORY)) {
        ref->InMemory = true;
        ReadNextTokenChecked(kTableNameTypes, code, tableExpected);
    }
    // A parameter names a table of the query's own database: never a file, never split.
    const bool fromParameter = Token.TokenType == TT::tktParameter;
    ref->TableName = TokenName();
    if (ref->TableName.empty()) RaiseAtToken(code, tableExpected);
    ReadNextToken();
    if (Token.TokenType == TT::tktDot) {
        if (fromParameter || ref->InMemory) RaiseAtToken(code, tableExpected);
        ref->DatabaseName = ref->TableName;
        ReadNextTokenChecked({TT::tktString, TT::tktQuotedString, TT::tktBracketedString, TT::tktReservedWord}, code,
                             tableExpected);
        ref->TableName = Token.Text;
        ReadNextToken();
    }
    if (!IsReservedWord(Token, RW::rwPASSWORD)) (void)CheckPseudonym(ref->Pseudonym);
    if (IsReservedWord(Token, RW::rwPASSWORD)) {
        ReadNextToken();
        if (Token.TokenType != TT::tktQuotedString && Token.TokenType != TT::tktParameter)
            throw EABSException(30178, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d",
                                String(u"***"), Token.LineNum, Token.ColumnNum);
        ref->Password = TokenName();
        ReadNextToken();
    }
    return ref;
}

std::unique_ptr<TABSTableReference> TABSSQLSelect::ParseJoins(std::unique_ptr<TABSTableReference> left) {
    const char* const unexpected = "Unexpected token '%s' found at line %d, column %d";
    auto isJoinWord = [&] {
        if (Token.TokenType != TT::tktReservedWord) return false;
        switch (Token.ReservedWord) {
        case RW::rwCROSS: case RW::rwNATURAL: case RW::rwINNER: case RW::rwLEFT: case RW::rwRIGHT: case RW::rwFULL:
        case RW::rwOUTER: case RW::rwJOIN: return true;
        default: return false;
        }
    };
    while (isJoinWord()) {
        auto join = std::make_unique<TABSTableReference>();
        join->TableType = TABSTableType::attJoinedTable;
        join->JoinType = TABSJoinType::ajtInner;
        bool word = false;
        if (IsReservedWord(Token, RW::rwCROSS)) {
            join->JoinType = TABSJoinType::ajtCross;
            ReadNextTokenChecked({TT::tktReservedWord}, 30168, unexpected);
            word = true;
        } else {
            if (IsReservedWord(Token, RW::rwNATURAL)) {
                join->NaturalJoin = true;
                ReadNextTokenChecked({TT::tktReservedWord}, 30169, unexpected);
                word = true;
            }
            if (IsReservedWord(Token, RW::rwINNER)) {
                ReadNextTokenChecked({TT::tktReservedWord}, 30170, unexpected);
                word = true;
            } else if (IsReservedWord(Token, RW::rwLEFT) || IsReservedWord(Token, RW::rwRIGHT) ||
                       IsReservedWord(Token, RW::rwFULL)) {
                join->JoinType = IsReservedWord(Token, RW::rwLEFT)    ? TABSJoinType::ajtLeftOuter
                                 : IsReservedWord(Token, RW::rwRIGHT) ? TABSJoinType::ajtRightOuter
                                                                      : TABSJoinType::ajtFullOuter;
                ReadNextTokenChecked({TT::tktReservedWord}, IsReservedWord(Token, RW::rwLEFT) ? 30171
                                                             : IsReservedWord(Token, RW::rwRIGHT) ? 30172 : 30173,
                                     unexpected);
                word = true;
                if (IsReservedWord(Token, RW::rwOUTER)) ReadNextTokenChecked({TT::tktReservedWord}, 30174, unexpected);
            }
        }
        if (!IsReservedWord(Token, RW::rwJOIN)) {
            if (word) RaiseTokenExpected(30175, u"JOIN");
            break;
        }
        ReadNextTokenChecked(kTableNameTypes | TTokenTypes{TT::tktLeftParenthesis}, 30176,
                             "Table name expected, but '%s' found at line %d, column %d");
        join->RightTable = ParseSingleReference(30176);
        if (IsReservedWord(Token, RW::rwON)) {
            ReadNextToken();
            join->SearchCondition = std::make_unique<TABSExpression>();
            join->SearchCondition->LDataset = LQuery;
            join->SearchCondition->ParseForBooleanExpression(*LLex);
            ReadCurrentToken();
        } else if (IsReservedWord(Token, RW::rwUSING)) {
            ReadNextToken();
            if (Token.TokenType != TT::tktLeftParenthesis) RaiseTokenExpected(30167, u"(");
            join->HasUsing = true;
            ParseFieldNameList(join->UsingFields);
            if (Token.TokenType == TT::tktRightParenthesis) ReadNextToken();
        }
        join->LeftTable = std::move(left);
        left = std::move(join);
    }
    return left;
}

bool TABSSQLSelect::HasPseudonyms() const {
    return !AllFields && std::any_of(SelectList.begin(), SelectList.end(),
                                     [](const TABSSelectListItem& i) { return !i.Pseudonym.empty(); });
}

void TABSSQLSelect::ReplacePseudonyms(TABSExpression& condition, const TABSScopeColumns* columns,
                                      bool columnsInAggregatesOnly) {
    if (!HasPseudonyms()) return;
    // rowColumns: the columns that come before the aliases where the node is read.
    std::function<void(std::unique_ptr<TABSExprNode>&, const TABSScopeColumns*)> walk =
        [&](std::unique_ptr<TABSExprNode>& node, const TABSScopeColumns* rowColumns) {
        if (auto* field = dynamic_cast<TABSExprNodeField*>(node.get()); field && field->FTableName.empty()) {
            if (rowColumns && rowColumns->Resolve(u"", field->FFieldName) >= 0) return; // one column of that name
            for (const TABSSelectListItem& item : SelectList) {
                if (item.Pseudonym.empty() || !SameName(item.Pseudonym, field->FFieldName)) continue;
                if (item.ValueExpr && item.ValueExpr->Root()) {
                    node = item.ValueExpr->Root()->Clone();
                } else if (!item.AllFields) {
                    field->FFieldName = item.FieldName;
                    field->FTableName = item.TableName;
                }
                return;
            }
            return;
        }
        // An aggregate's argument is read from the rows being grouped.
        if (dynamic_cast<const TABSExprNodeAggregated*>(node.get())) rowColumns = columns;
        for (auto& child : node->Children) walk(child, rowColumns);
    };
    std::unique_ptr<TABSExprNode> root = condition.ReleaseRoot();
    if (root) walk(root, columnsInAggregatesOnly ? nullptr : columns);
    condition.SetRoot(std::move(root));
}

void TABSSQLSelect::ReplaceConditionsPseudonyms(TABSAO& from) {
    if (!HasPseudonyms() || (!SearchCondition && !HavingCondition)) return;
    const std::shared_ptr<const TABSScopeColumns> columns = ScopeColumnsOf(from);
    if (SearchCondition && !FWhereAliasesReplaced) ReplacePseudonyms(*SearchCondition, columns.get());
    // HAVING reads the groups, whose columns are the select list's: an alias names its item there,
    // except inside an aggregate, whose argument reads the rows as WHERE does.
    if (HavingCondition) ReplacePseudonyms(*HavingCondition, columns.get(), true);
}

std::unique_ptr<TABSAO> TABSSQLSelect::ComputeGroupedAliases(std::unique_ptr<TABSAO> ao, bool joined) {
    TABSSelectList computed;
    for (TABSSelectListItem& g : GroupByFields) {
        // The alias of a computed item names that item, also where a column of the rows has the same
        // name: the item is computed over the rows and grouped by.
        if (!g.TableName.empty()) continue;
        for (TABSSelectListItem& item : SelectList) {
            if (item.Pseudonym.empty() || !SameName(item.Pseudonym, g.FieldName)) continue;
            if (!item.IsExpression || !item.ValueExpr || item.ValueExpr->IsAggregated()) break;
            TABSSelectListItem column;
            column.IsExpression = true;
            column.ValueExpr = std::move(item.ValueExpr);
            // Beside a column of that name the computed one goes by a name of its own.
            column.Pseudonym = ao->FieldExists(item.Pseudonym, u"", false, nullptr, false, false) > 0
                                   ? ABSGenerateTemporaryName(u"Expr")
                                   : item.Pseudonym;
            item.IsExpression = false;
            item.IsDuplicatedField = false;
            item.FieldName = column.Pseudonym;
            item.TableName.clear();
            g.FieldName = column.Pseudonym;
            computed.push_back(std::move(column));
            break;
        }
    }
    if (computed.empty()) return ao;
    // Over a join the copy that applies the WHERE is there already.
    if (!joined) ao = std::make_unique<TABSAOTableExpr>(std::move(ao));
    TABSSelectList columns;
    TABSSelectListItem all;
    all.AllFields = true;
    all.FieldName = u"*";
    columns.push_back(std::move(all));
    for (TABSSelectListItem& c : computed) columns.push_back(std::move(c));
    ao->SetResultFields(columns, false);
    return ao;
}

namespace {
bool HoldsSubquery(const TABSExprNode* node) {
    if (!node) return false;
    if (IsSubqueryNode(node)) return true;
    for (const auto& child : node->Children)
        if (HoldsSubquery(child.get())) return true;
    return false;
}
} // namespace

void TABSSQLSelect::BindScope(TABSAO& from) {
    // The columns in scope are read by subqueries and by references to an enclosing query only: a
    // statement with neither (most) binds without listing them.
    bool needsColumns = LOuterScope != nullptr;
    for (const TABSSelectListItem& item : SelectList)
        needsColumns = needsColumns || (item.ValueExpr && HoldsSubquery(item.ValueExpr->Root()));
    for (const TABSExpression* e : {SearchCondition.get(), HavingCondition.get()})
        needsColumns = needsColumns || (e && HoldsSubquery(e->Root()));
    const std::shared_ptr<const TABSScopeColumns> local = needsColumns ? ScopeColumnsOf(from) : nullptr;
    for (TABSSelectListItem& item : SelectList) {
        if (!item.ValueExpr && !item.AllFields && LOuterScope && local->Resolve(item.TableName, item.FieldName) == -1) {
            // A plain column that is not this query's: an enclosing query's value, computed per row.
            auto expr = std::make_unique<TABSExpression>();
            expr->LDataset = LQuery;
            expr->SetRoot(std::make_unique<TABSExprNodeField>(nullptr, item.FieldName, item.TableName));
            ABSBindQueryScope(*expr, local, LOuterScope, true);
            if (!static_cast<const TABSExprNodeField*>(expr->Root())->FGetFromParent) continue;
            if (item.Pseudonym.empty()) item.Pseudonym = item.FieldName;
            item.ValueExpr = std::move(expr);
            item.IsExpression = true;
            item.TableName.clear();
            continue;
        }
        if (item.ValueExpr) ABSBindQueryScope(*item.ValueExpr, local, LOuterScope, true);
    }
    if (SearchCondition) ABSBindQueryScope(*SearchCondition, local, LOuterScope, true);
    if (HavingCondition) ABSBindQueryScope(*HavingCondition, local, LOuterScope, true);
}

std::unique_ptr<TABSAO> TABSSQLSelect::TableOperator(TABSTableReference& ref) {
    // A statement that runs again reads its table through the component its last run closed, while the
    // query names the same session and database (it reads no database file of its own).
    bool reuse = false;
    if (FRunsAgain && FKeptTable.Table && ref.DatabaseName.empty() &&
        FKeptTable.Table->SessionName() == LQuery->SessionName()) {
        const TABSTable& spare = *FKeptTable.Table;
        const bool inMemory = ref.InMemory || LQuery->InMemory();
        reuse = spare.InMemory() == inMemory &&
                (inMemory ? spare.DatabaseName() == u"MEMORY" : spare.DatabaseName() == LQuery->DatabaseName()) &&
                spare.TableName() == ref.TableName;
    }
    std::unique_ptr<TABSAOTable> ao;
    if (reuse) {
        ao = std::make_unique<TABSAOTable>(ref.TableName, ref.Pseudonym, FKeptTable);
    } else {
        FKeptTable.Table.reset();
        FKeptTable.DropBuild();
        std::unique_ptr<TABSTable> table;
        CreateTableForReference(ref.DatabaseName, ref.TableName, ref.Password, ref.InMemory, table, ref.ExternalDBToFree);
        ao = std::make_unique<TABSAOTable>(ref.TableName, ref.Pseudonym, ref.ExternalDBToFree.get(), std::move(table));
    }
    if (FRunsAgain && ref.DatabaseName.empty()) ao->ReturnTableWhenFreed(&FKeptTable);
    return ao;
}

bool TABSSQLSelect::AtQueryStart() const {
    const TSQLCommand& command = LLex->Command(LLex->CurrentCommandNo());
    for (int32_t i = LLex->GetCurrentTokenNo(); i < command.NumTokens(); ++i) {
        const TToken t = command.Token(i);
        if (t.TokenType != TT::tktLeftParenthesis) return IsReservedWord(t, RW::rwSELECT);
    }
    return false;
}

std::unique_ptr<TABSAO> TABSSQLSelect::DerivedTableOperator(TABSTableReference& ref) {
    TABSSQLUnion& query = *ref.SubQuery;
    bool readOnly = true;
    query.ExecSQL(false, false, readOnly);
    ScopeGuard release([&] { query.ReleaseResult(); });
    TABSTable* result = query.GetResultDataset();
    if (!result || !result->Handle()) RaiseABSError(20360, "Nil pointer occured");
    // The query's output columns, by their output names and in their order, become the columns of a
    // temporary table of their own: the outer query sees no hidden or internal column of the result.
    auto table = std::make_unique<TABSTable>();
    table->SetTemporary(true);
    table->SetDisableTempFiles(LQuery->InMemory() || (LQuery->Database() && LQuery->Database()->DisableTempFiles()));
    table->SetSessionName(LQuery->SessionName());
    table->SetTableName(ABSGenerateTemporaryName(u"TEMPORARY_TABLE_"));
    TABSCursor& c = *result->Handle();
    const TABSConstraintDefs none;
    ABSFieldDefsToAdvFieldDefs(c.VisibleFieldDefs, c.FieldDefs, none, table->AdvFieldDefs());
    table->CreateTable();
    try {
        table->Open();
        CopyResultRows(*result, *table);
    } catch (...) {
        try {
            table->Close();
            table->DeleteTable();
        } catch (...) {
        }
        throw;
    }
    return std::make_unique<TABSAOTable>(ref.Pseudonym, ref.Pseudonym, nullptr, std::move(table));
}

namespace {
// Whether a column reference names a column of the rows in scope or of a query around them (a level
// whose columns are not known counts as having it).
bool NamesColumnInScope(const TABSExprNodeField& field, const TABSScopeColumns& local, const TABSOuterScope* outer) {
    auto resolves = [&](const TABSScopeColumns& columns) {
        const int32_t k = columns.Resolve(field.FTableName, field.FFieldName);
        if (k >= 0 || k == -2) return true;
        // A table's own name where it goes by an alias.
        return k == -1 && !field.FTableName.empty() && columns.Resolve(field.FTableName, field.FFieldName, true) >= 0;
    };
    if (resolves(local)) return true;
    for (const TABSOuterScope* level = outer; level; level = level->Parent)
        if (!level->Columns || resolves(*level->Columns)) return true;
    return false;
}

// Whether a qualifier names a table of the rows in scope or of a query around them.
bool NamesTableInScope(StringView qualifier, const TABSScopeColumns& local, const TABSOuterScope* outer) {
    auto names = [&](const TABSScopeColumns& columns) {
        for (const TABSScopeColumn& c : columns.Columns)
            if (SameName(c.TableAlias.empty() ? c.TableName : c.TableAlias, qualifier) || SameName(c.TableName, qualifier))
                return true;
        return false;
    };
    if (names(local)) return true;
    for (const TABSOuterScope* level = outer; level; level = level->Parent)
        if (!level->Columns || names(*level->Columns)) return true;
    return false;
}

// Whether every column reference of a tree (outside its subqueries, which scope their own) names a
// column in scope; with qualifiersOnly, whether every qualifier names a table in scope.
bool AllColumnsInScope(const TABSExprNode* node, const TABSScopeColumns& local, const TABSOuterScope* outer,
                       bool qualifiersOnly = false) {
    if (!node || IsSubqueryNode(node)) return true;
    if (auto* field = AsFieldNode(node); field && !field->FGetFromParent) {
        const bool known = qualifiersOnly ? field->FTableName.empty() || NamesTableInScope(field->FTableName, local, outer)
                                          : NamesColumnInScope(*field, local, outer);
        if (!known) return false;
    }
    for (const auto& child : node->Children)
        if (!AllColumnsInScope(child.get(), local, outer, qualifiersOnly)) return false;
    return true;
}
} // namespace

std::unique_ptr<TABSAO> TABSSQLSelect::ReferenceOperator(TABSTableReference& ref) {
    if (ref.TableType != TABSTableType::attJoinedTable) {
        std::unique_ptr<TABSAO> table = ref.TableType == TABSTableType::attTable ? TableOperator(ref) : DerivedTableOperator(ref);
        if (FReadsNoRows) table->ReadNoRows();
        return table;
    }
    std::unique_ptr<TABSAO> left = ReferenceOperator(*ref.LeftTable);
    std::unique_ptr<TABSAO> right = ReferenceOperator(*ref.RightTable);
    // The ON condition sees the two sides' columns; the names it gives no side are an enclosing
    // query's.
    if (ref.SearchCondition) {
        auto sides = std::make_shared<TABSScopeColumns>(*ScopeColumnsOf(*left));
        const std::shared_ptr<const TABSScopeColumns> rightColumns = ScopeColumnsOf(*right);
        for (const TABSScopeColumn& c : rightColumns->Columns) sides->Columns.push_back(c);
        if (HasPseudonyms()) ReplacePseudonyms(*ref.SearchCondition, sides.get());
        // A qualifier that names no table here or around (a column its table lacks is named by the
        // binding below).
        if (!AllColumnsInScope(ref.SearchCondition->Root(), *sides, LOuterScope, true))
            RaiseABSError(20270, "ON condition for JOIN is not applicable");
        ABSBindQueryScope(*ref.SearchCondition, sides, LOuterScope, true);
    }
    auto join = std::make_unique<TABSAOJoin>(std::move(left), std::move(right), ref.JoinType, ref.NaturalJoin,
                                             ref.HasUsing ? &ref.UsingFields : nullptr, std::move(ref.SearchCondition));
    // Its subqueries run over the join's rows.
    if (TABSExpression* on = join->Condition()) ABSBindQueryScope(*on, ScopeColumnsOf(*join), LOuterScope, false);
    return join;
}


void TABSSQLSelect::CheckConditionColumns(const TABSScopeColumns& columns) const {
    if (SearchCondition && !AllColumnsInScope(SearchCondition->Root(), columns, LOuterScope))
        RaiseABSError(30144, "Search condition is not applicable");
    // HAVING also names the select list's items: only its qualifiers are checked here.
    if (HavingCondition && !AllColumnsInScope(HavingCondition->Root(), columns, LOuterScope, true))
        RaiseABSError(20244, "'Having' condition is not applicable");
}

std::unique_ptr<TABSAO> TABSSQLSelect::JoinOperator() {
    // Every item of the FROM list first (a table is opened, a join of its own or a derived table
    // made); the WHERE's columns are checked against theirs before their rows are combined.
    std::vector<std::unique_ptr<TABSAO>> items;
    auto columns = std::make_shared<TABSScopeColumns>();
    for (const auto& ref : FromTables) {
        items.push_back(ReferenceOperator(*ref));
        const std::shared_ptr<const TABSScopeColumns> own = ScopeColumnsOf(*items.back());
        columns->Columns.insert(columns->Columns.end(), own->Columns.begin(), own->Columns.end());
    }
    if (SearchCondition && HasPseudonyms()) {
        ReplacePseudonyms(*SearchCondition, columns.get());
        FWhereAliasesReplaced = true;
    }
    CheckConditionColumns(*columns);
    // Each further item joins the rows so far: inner over the WHERE's equalities between the two
    // (taken out of the WHERE), else the cross product.
    std::unique_ptr<TABSAO> ao = std::move(items.front());
    for (size_t i = 1; i < items.size(); ++i) {
        TABSSelectList left, right;
        if (SearchCondition) SearchCondition->ExtractJoinConditions(*ao, *items[i], left, right);
        const bool paired = !left.empty();
        ao = std::make_unique<TABSAOJoin>(std::move(ao), std::move(items[i]),
                                          paired ? TABSJoinType::ajtInner : TABSJoinType::ajtCross, false, nullptr,
                                          nullptr, paired ? &left : nullptr, paired ? &right : nullptr);
    }
    if (SearchCondition && SearchCondition->IsEmpty()) SearchCondition.reset();
    auto& join = static_cast<TABSAOJoin&>(*ao);
    ReplaceConditionsPseudonyms(join);
    BindScope(join);
    // Column references of the statement name the join's columns from now on.
    auto rename = [&](String& table, String& field) {
        const int32_t k = join.ResolveColumn(table, field);
        // A name that fits two of the join's columns is ambiguous and counts as not found.
        if (k == -2) RaiseABSError(10305, "Cannot find field %s", field);
        if (k < 0) return;
        field = join.Link(k).FieldName;
        table.clear();
    };
    for (TABSSelectListItem& item : SelectList) {
        if (item.ValueExpr) join.RenameReferences(*item.ValueExpr);
        else if (!item.AllFields) rename(item.TableName, item.FieldName);
    }
    for (TABSSelectListItem& item : GroupByFields) rename(item.TableName, item.FieldName);
    if (SearchCondition) {
        // An unknown column makes the condition inapplicable, as when it is bound below.
        try {
            join.RenameReferences(*SearchCondition);
        } catch (const EABSException& e) {
            if (e.NativeError() != 30115) throw;
            RaiseABSError(30144, "Search condition is not applicable");
        }
    }
    if (HavingCondition) join.RenameReferences(*HavingCondition);
    for (TABSSortSpecification& spec : OrderBySpecs) rename(spec.TableName, spec.ColumnName);
    return ao;
}

namespace {
// Calls visit(node, parent) for every node of the tree under root (parent nullptr for the root).
template <typename Visit>
void VisitExprNodes(TABSExprNode* node, TABSExprNode* parent, Visit& visit) {
    visit(node, parent);
    for (size_t i = 0; i < node->Children.size(); ++i) VisitExprNodes(node->Child(i), node, visit);
}
} // namespace

bool TABSSQLSelect::PrepareToRunAgain(const TSQLCommand& command) {
    FRunsAgain = false;
    FWhereKeepable = false;
    FParsedWhere.reset();
    FParameterConstants.clear();
    if (!IntoTable.empty() || LOuterScope || FromTables.size() != 1 || !GroupByFields.empty() || HavingCondition)
        return false;
    const TABSTableReference& from = *FromTables.front();
    if (from.TableType != TABSTableType::attTable || !from.DatabaseName.empty()) return false;
    // Items of the select list hand their expressions to the operators: only plain columns stay as parsed.
    for (const TABSSelectListItem& item : SelectList)
        if (item.IsExpression || item.ValueExpr) return false;
    // The value of every parameter token of the command, once per token.
    std::vector<const TABSVariant*> tokens, found;
    TToken token;
    for (int32_t i = 0; i < command.NumTokens(); ++i) {
        if (command.TokenType(i) != TT::tktParameter) continue;
        command.GetToken(i, token);
        if (!token.ParamValue) return false;
        tokens.push_back(token.ParamValue.get());
    }
    std::vector<TParameterConstant> constants;
    bool plain = true;
    if (SearchCondition && SearchCondition->Root()) {
        auto visit = [&](TABSExprNode* node, TABSExprNode* parent) {
            if (dynamic_cast<TABSExprNodeSubquery*>(node)) plain = false;
            if (node->Kind == TABSExprNode::TKind::Field && static_cast<TABSExprNodeField*>(node)->FGetFromParent)
                plain = false;
            if (node->Kind != TABSExprNode::TKind::Constant) return;
            auto* k = static_cast<TABSExprNodeConst*>(node);
            if (!k->ParameterSource) return;
            // A value compared with a column as it stands: the parse made nothing of the value itself
            // (a LIKE prefix, an IS NULL of an empty text and a folded expression are made at the parse).
            auto* comparison = dynamic_cast<TABSExprNodeComparison*>(parent);
            using O = TABSDataOperator;
            const O op = comparison ? comparison->Operator : O::doUNDEFINED;
            if (!comparison || comparison->Children.size() != 2 || comparison->FPartialKey ||
                comparison->FQuantifier != TABSQuantifier::qUNDEFINED ||
                !(op == O::doEQ || op == O::doNE || op == O::doLT || op == O::doGT || op == O::doLE || op == O::doGE) ||
                comparison->Child(comparison->Child(0) == node ? 1 : 0)->Kind != TABSExprNode::TKind::Field ||
                k->ParameterSource->IsNull()) {
                plain = false;
                return;
            }
            found.push_back(k->ParameterSource.get());
            constants.push_back({k, k->ParameterSource->DataType()});
        };
        VisitExprNodes(SearchCondition->Root(), nullptr, visit);
    }
    std::sort(tokens.begin(), tokens.end());
    std::sort(found.begin(), found.end());
    if (!plain || tokens != found) return false;
    FParsedWhere = std::move(SearchCondition);
    FParameterConstants = std::move(constants);
    FRunsAgain = true;
    // A node that keeps something from one run to the next (a row count, a value drawn, a table it
    // opened) would not start the next run anew in a kept copy of the WHERE.
    FWhereKeepable = true;
    if (FParsedWhere && FParsedWhere->Root()) {
        auto stateless = [&](TABSExprNode* node, TABSExprNode*) {
            using O = TABSDataOperator;
            const bool logical = dynamic_cast<TABSExprNodeBoolean*>(node) &&
                                 (node->Operator == O::doAND || node->Operator == O::doOR || node->Operator == O::doNOT ||
                                  node->Operator == O::doISNULL || node->Operator == O::doISNOTNULL);
            if (!(node->Kind == TABSExprNode::TKind::Field || node->Kind == TABSExprNode::TKind::Constant || logical ||
                  dynamic_cast<TABSExprNodeComparison*>(node)))
                FWhereKeepable = false;
        };
        VisitExprNodes(FParsedWhere->Root(), nullptr, stateless);
    }
    return true;
}

void TABSSQLSelect::KeepCopyLinks(TABSAO& root, bool unordered, bool gaveSpare) {
    FKeptCopy.Clear();
    if (FRunsAgain && unordered && &root == FNotedCopy && static_cast<TABSAOTableExpr&>(root).TakeBackLinks(FKeptCopy))
        FKeptCopy.MadeSpare = gaveSpare && FSpareResult.Table;
    FNotedCopy = nullptr;
}

bool TABSSQLSelect::TakeParameterValues() {
    if (!FRunsAgain) return false;
    for (const TParameterConstant& p : FParameterConstants)
        if (p.Node->ParameterSource->DataType() != p.Type || p.Node->ParameterSource->IsNull()) return false;
    for (const TParameterConstant& p : FParameterConstants) p.Node->Value.Assign(*p.Node->ParameterSource, true);
    return true;
}

std::unique_ptr<TABSAO> TABSSQLSelect::BuildAOTree(bool requestLive) {
    FNotedCopy = nullptr;
    TABSTableReference& first = *FromTables.front();
    const bool joined = FromTables.size() > 1 || first.TableType == TABSTableType::attJoinedTable;
    // A derived table is a copy of its query's rows: the result is never a live view of it.
    if (first.TableType == TABSTableType::attSubQuery) requestLive = false;
    // A statement run again (one table, never joined) takes up its last run's table operator where
    // that run asked for the same kind of result and the table's definitions are the same.
    if (FRunsAgain && FKeptTableLive != requestLive) FKeptTable.DropBuild();
    FKeptTableLive = requestLive;
    FReadsNoRows = joined && SearchCondition && SearchCondition->HoldsForNoRow();
    std::unique_ptr<TABSAO> ao = joined ? JoinOperator() : ReferenceOperator(first);
    TABSAOTable* keptTable =
        FRunsAgain && ao->IsAOTable() && static_cast<TABSAOTable*>(ao.get())->BuildKept() ? static_cast<TABSAOTable*>(ao.get())
                                                                                         : nullptr;
    // Otherwise it builds over a copy of its WHERE as parsed (the operators take it over).
    if (FParsedWhere && !keptTable) SearchCondition = FParsedWhere->Clone();
    if (keptTable) {
        // Its WHERE is the kept copy: its parameter constants take this run's values.
        if (TABSExpression* where = keptTable->Filter(); where && where->Root()) {
            auto take = [](TABSExprNode* node, TABSExprNode*) {
                if (TABSExprNodeConst* k = AsConstNode(node); k && k->ParameterSource) k->Value.Assign(*k->ParameterSource, true);
            };
            VisitExprNodes(where->Root(), nullptr, take);
        }
    } else if (!joined) {
        ReplaceConditionsPseudonyms(*ao);
        // A statement that runs again has no subquery, no computed item and no query around it: its
        // scope binds nothing (the WHERE is a fresh copy with nothing read yet). Its WHERE's columns,
        // once found among its table's, are there again while the table's fields are the same ones.
        const TABSCursor* cursor = FRunsAgain ? ao->SourceCursor() : nullptr;
        const uint64_t fields = cursor ? cursor->FieldDefsVersion() : 0;
        if (!FRunsAgain) BindScope(*ao);
        if ((SearchCondition || HavingCondition) && (fields == 0 || fields != FCheckedFieldsVersion)) {
            FCheckedFieldsVersion = 0;
            CheckConditionColumns(*ScopeColumnsOf(*ao));
            FCheckedFieldsVersion = fields;
        }
    }
    bool aggregating = !GroupByFields.empty();
    bool computed = false;
    for (const TABSSelectListItem& item : SelectList) {
        const bool aggregated = item.ValueExpr && item.ValueExpr->IsAggregated();
        aggregating = aggregating || (!AllFields && aggregated);
        computed = computed || (item.IsExpression && !aggregated);
    }
    // Joins: one copy over the join's rows applies the WHERE and computes the columns.
    if (joined) ao = std::make_unique<TABSAOTableExpr>(std::move(ao));
    TABSAO* leaf = ao.get();
    TABSCursor* rows = joined ? ao->SourceCursor() : static_cast<TABSAOTable*>(leaf)->Cursor();
    if (computed && !aggregating && !joined) ao = std::make_unique<TABSAOTableExpr>(std::move(ao));
    if (SearchCondition && !SearchCondition->IsEmpty()) {
        try {
            SearchCondition->AssignCursor(rows);
        } catch (const EABSException& e) {
            if (e.NativeError() != 30115) throw;
            RaiseABSError(30144, "Search condition is not applicable");
        }
        leaf->SetFilter(std::move(SearchCondition));
    }
    TABSAO* group = nullptr;
    if (aggregating) {
        ao = ComputeGroupedAliases(std::move(ao), joined);
        ao = std::make_unique<TABSAOGroupBy>(std::move(ao), SelectList, GroupByFields);
        group = ao.get();
    }
    const bool copyAtEnd = !requestLive && ao->IsAOTable() && TopRowCount < 0;
    if (!keptTable) ao->SetResultFields(SelectList, Distinct && !copyAtEnd);
    // HAVING filters the groups; a query without grouping has none to filter.
    if (HavingCondition && !HavingCondition->IsEmpty()) {
        if (!group) RaiseABSError(20244, "'Having' condition is not applicable");
        group->SetFilter(std::move(HavingCondition));
    }
    ApplyOrderBy(*ao);
    if (TopRowCount >= 0) {
        ao = std::make_unique<TABSAOSQLTopRowCount>(std::move(ao));
        ao->SetTopRowCount(FirstRowNo, TopRowCount);
    }
    if (copyAtEnd && keptTable && !FKeptCopy.Empty()) {
        // The copy's links as the last run's copy over the same table operator build had them.
        ao = std::make_unique<TABSAOTableExpr>(std::move(ao), std::move(FSpareResult), FKeptCopy);
    } else if (copyAtEnd) {
        ao = FSpareResult.Table ? std::make_unique<TABSAOTableExpr>(std::move(ao), std::move(FSpareResult))
                                : std::make_unique<TABSAOTableExpr>(std::move(ao));
        ao->SetResultFields(SelectList, Distinct);
    }
    FKeptCopy.Clear();
    if (FSpareResult.Table) FSpareResult = {}; // a spare not offered is not kept for a later run
    // The build is complete: the table operator's part of it may serve the next run, and so may the
    // links of a copy of its rows that only shows columns (no order of its own).
    if (FRunsAgain && FWhereKeepable && !Distinct && TopRowCount < 0 && leaf->IsAOTable()) {
        static_cast<TABSAOTable*>(leaf)->KeepBuildWhenFreed();
        if (copyAtEnd && OrderBySpecs.empty() && static_cast<TABSAOTableExpr&>(*ao).NoteChildLinks()) FNotedCopy = ao.get();
    }
    return ao;
}

// --- query expressions ----------------------------------------------------------------------------------------

bool TABSQueryExprNode::HasInto() const {
    if (NodeType == TABSQueryExprType::qetSelect) return SelectCommand && !SelectCommand->IntoTable.empty();
    return (Left && Left->HasInto()) || (Right && Right->HasInto());
}

void TABSSQLUnion::Parse() {
    if (!ReadCurrentToken()) RaiseABSError(30155, "Blank SQL command");
    FRootNode = ParseQueryExpression();
    ReadCurrentToken();
    ParseOrderBy();
    // "select ... union select ... order by ...": the last SELECT's ORDER BY orders the whole result.
    if (OrderBySpecs.empty() && FRootNode->NodeType != TABSQueryExprType::qetSelect &&
        FRootNode->Right->NodeType == TABSQueryExprType::qetSelect) {
        OrderBySpecs = std::move(FRootNode->Right->SelectCommand->OrderBySpecs);
        FRootNode->Right->SelectCommand->OrderBySpecs.clear();
    }
    if (FRootNode->NodeType != TABSQueryExprType::qetSelect) {
        if (FRootNode->HasInto())
            RaiseABSError(20272, "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... "
                                 "union select ...) instead");
        return;
    }
    const TABSSQLSelect& select = *FRootNode->SelectCommand;
    IntoTable = select.IntoTable;
    IntoDatabase = select.IntoDatabase;
    IntoMemory = select.IntoMemory;
    IntoImmediate = select.IntoImmediate;
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseQueryExpression() {
    std::unique_ptr<TABSQueryExprNode> node = ParseTerm();
    while (Token.TokenType == TT::tktReservedWord) {
        if (Token.ReservedWord == RW::rwUNION) node = Combine(std::move(node), TABSQueryExprType::qetUnion, false);
        else if (Token.ReservedWord == RW::rwEXCEPT || Token.ReservedWord == RW::rwMINUS)
            node = Combine(std::move(node), TABSQueryExprType::qetExcept, false);
        else break;
    }
    return node;
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseTerm() {
    std::unique_ptr<TABSQueryExprNode> node = ParsePrimary();
    while (IsReservedWord(Token, RW::rwINTERSECT)) node = Combine(std::move(node), TABSQueryExprType::qetIntersect, true);
    return node;
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParsePrimary() {
    if (Token.TokenType == TT::tktLeftParenthesis) {
        ReadNextToken();
        std::unique_ptr<TABSQueryExprNode> node = ParseQueryExpression();
        if (Token.TokenType == TT::tktRightParenthesis) ReadNextToken();
        return node;
    }
    if (!IsReservedWord(Token, RW::rwSELECT)) RaiseTokenExpected(30194, u"SELECT");
    auto node = std::make_unique<TABSQueryExprNode>();
    node->SelectCommand = std::make_unique<TABSSQLSelect>(*LLex, LQuery);
    node->SelectCommand->LOuterScope = LOuterScope;
    node->SelectCommand->Parse();
    ReadCurrentToken();
    return node;
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::Combine(std::unique_ptr<TABSQueryExprNode> left,
                                                          TABSQueryExprType type, bool term) {
    auto node = std::make_unique<TABSQueryExprNode>();
    node->NodeType = type;
    ReadNextToken();
    if (IsReservedWord(Token, RW::rwALL)) {
        node->All = true;
        ReadNextToken();
    }
    if (IsReservedWord(Token, RW::rwCORRESPONDING)) {
        node->Corresponding = true;
        ReadNextToken();
        if (IsReservedWord(Token, RW::rwBY)) {
            ReadNextToken();
            if (Token.TokenType != TT::tktLeftParenthesis) RaiseTokenExpected(30193, u"(");
            node->HasCorrespondingFields = true;
            ParseFieldNameList(node->CorrespondingFields);
            if (Token.TokenType == TT::tktRightParenthesis) ReadNextToken();
        }
    }
    node->Left = std::move(left);
    node->Right = term ? ParsePrimary() : ParseTerm();
    return node;
}

std::unique_ptr<TABSAO> TABSSQLUnion::BuildNode(TABSQueryExprNode& node, bool requestLive) {
    if (node.NodeType == TABSQueryExprType::qetSelect) return node.SelectCommand->BuildAOTree(requestLive);
    // The operands are read where they are (a table itself when the SELECT allows, else a copy),
    // and freed once the set operator has its rows.
    std::unique_ptr<TABSAO> left = BuildNode(*node.Left, true);
    std::unique_ptr<TABSAO> right = BuildNode(*node.Right, true);
    const TABSUnionType type = node.NodeType == TABSQueryExprType::qetUnion    ? TABSUnionType::autUnion
                               : node.NodeType == TABSQueryExprType::qetExcept ? TABSUnionType::autExcept
                                                                               : TABSUnionType::autIntersect;
    return std::make_unique<TABSAOUnion>(std::move(left), std::move(right), type, node.Corresponding, !node.All,
                                         node.HasCorrespondingFields ? &node.CorrespondingFields : nullptr);
}

void TABSSQLUnion::PrepareToRunAgain(const TSQLCommand& command) {
    if (FRootNode->NodeType == TABSQueryExprType::qetSelect && IntoTable.empty())
        FRootNode->SelectCommand->PrepareToRunAgain(command);
}

bool TABSSQLUnion::ReadyToRunAgain() {
    return FRootNode->NodeType == TABSQueryExprType::qetSelect && FRootNode->SelectCommand->TakeParameterValues();
}

TABSSQLUnion::~TABSSQLUnion() {
    // The operators first: a table operator hands its table back to its SELECT as it goes.
    ReleaseResult();
}

bool TABSSQLUnion::KeepParsedAtClose() {
    const bool again = FRootNode->NodeType == TABSQueryExprType::qetSelect && FRootNode->SelectCommand->RunsAgain();
    // The result table, closed, serves the next run where its columns are the same.
    if (again && RootAO()) {
        const bool gaveSpare = FRootNode->SelectCommand->KeepSpareResult(RootAO()->TakeBackResultTable());
        FRootNode->SelectCommand->KeepCopyLinks(*RootAO(), OrderBySpecs.empty(), gaveSpare);
    }
    ReleaseResult();
    return again;
}

std::unique_ptr<TABSAO> TABSSQLUnion::BuildAOTree(bool requestLive) {
    std::unique_ptr<TABSAO> ao = BuildNode(*FRootNode, requestLive);
    ApplyOrderBy(*ao);
    return ao;
}

// --- the processor ----------------------------------------------------------------------------------------------

TABSSQLProcessor::TABSSQLProcessor(TABSDataSet* query) : FQuery(query) {}

TABSSQLProcessor::~TABSSQLProcessor() {
    FCommand.reset();
    FLex.reset();
}

std::unique_ptr<TABSSQLCommand> TABSSQLProcessor::ParseNextCommand() {
    if (FLex->NumCommands() == 0) RaiseABSError(30145, "Blank SQL command");
    if (!FLex->GetNextCommand()) return nullptr;
    FCommand.reset();
    TToken token;
    if (!FLex->GetCurrentToken(token)) return ParseNextCommand();
    std::unique_ptr<TABSSQLCommand> command;
    if (token.TokenType == TT::tktLeftParenthesis || IsReservedWord(token, RW::rwSELECT)) {
        auto select = std::make_unique<TABSSQLUnion>(*FLex, FQuery);
        select->Parse();
        TToken rest;
        if (FLex->GetCurrentToken(rest))
            throw EABSException(20260, "End of SQL command expected, but '%s' found at line %d, column %d", rest.Text,
                                rest.LineNum, rest.ColumnNum);
        if (FLex->NumCommands() == 1) select->PrepareToRunAgain(FLex->Command(FLex->CurrentCommandNo()));
        return select;
    }
    if (token.TokenType == TT::tktReservedWord) {
        // The word after the first one, for the statements that need it (none at the end).
        TToken second;
        const bool hasSecond = FLex->LookNextToken(second);
        auto objectWord = [&](int32_t code, int32_t endCode) {
            if (!hasSecond)
                throw EABSException(endCode, "Unexpected end of SQL command found at line %d, column %d", token.LineNum,
                                    token.ColumnNum);
            throw EABSException(code, "Object type keyword expected, but '%s' found at line %d, column %d", second.Text,
                                second.LineNum, second.ColumnNum);
        };
        auto onSecond = [&] { FLex->GetNextToken(second); };
        switch (token.ReservedWord) {
        case RW::rwINSERT: command = std::make_unique<TABSSQLInsert>(*FLex, FQuery); break;
        case RW::rwUPDATE: command = std::make_unique<TABSSQLUpdate>(*FLex, FQuery); break;
        case RW::rwDELETE: command = std::make_unique<TABSSQLDelete>(*FLex, FQuery); break;
        case RW::rwTRUNCATE: command = std::make_unique<TABSDDLTruncateTable>(*FLex, FQuery); break;
        case RW::rwCREATE:
            if (IsReservedWord(second, RW::rwTABLE)) command = std::make_unique<TABSDDLCreateTable>(*FLex, FQuery);
            else if (IsReservedWord(second, RW::rwINDEX) || IsReservedWord(second, RW::rwUNIQUE))
                command = std::make_unique<TABSDDLCreateIndex>(*FLex, FQuery);
            else objectWord(30147, 30148);
            onSecond();
            break;
        case RW::rwDROP:
            if (IsReservedWord(second, RW::rwTABLE)) command = std::make_unique<TABSDDLDropTable>(*FLex, FQuery);
            else if (IsReservedWord(second, RW::rwINDEX)) command = std::make_unique<TABSDDLDropIndex>(*FLex, FQuery);
            else objectWord(30149, 30150);
            onSecond();
            break;
        case RW::rwALTER:
            if (IsReservedWord(second, RW::rwTABLE)) command = std::make_unique<TABSDDLAlterTable>(*FLex, FQuery);
            else objectWord(30151, 30152);
            onSecond();
            break;
        case RW::rwRENAME:
            if (!hasSecond)
                throw EABSException(30353, "Unexpected end of SQL command found at line %d, column %d", token.LineNum,
                                    token.ColumnNum);
            onSecond();
            if (IsReservedWord(second, RW::rwTABLE)) onSecond();
            command = std::make_unique<TABSDDLRenameTable>(*FLex, FQuery);
            break;
        case RW::rwSTART: command = std::make_unique<TABSSQLStartTransaction>(*FLex, FQuery); break;
        case RW::rwCOMMIT: command = std::make_unique<TABSSQLCommit>(*FLex, FQuery); break;
        case RW::rwROLLBACK: command = std::make_unique<TABSSQLRollback>(*FLex, FQuery); break;
        default:
            throw EABSException(30153, "SQL token expected, but '%s' found at line %d, column %d", token.Text,
                                token.LineNum, token.ColumnNum);
        }
        command->Parse();
        return command;
    }
    throw EABSException(30154, "SQL token expected, but '%s' found at line %d, column %d", token.Text, token.LineNum,
                        token.ColumnNum);
}

TABSCursor* TABSSQLProcessor::OpenQuery() {
    try {
        FRowsAffected = 0;
        // The text is scanned once: a later run reads the same tokens with the parameters' new values,
        // and a single statement that can run again is not even parsed again.
        std::unique_ptr<TABSSQLCommand> again;
        if (FLex) {
            if (FLex->NumCommands() == 1) again = std::move(FCommand);
            FCommand.reset(); // before the rewind: nothing reads the earlier values any more
            FLex->Rewind(&FSQLParams);
            if (again && !again->ReadyToRunAgain()) again.reset();
            if (again) FLex->GetNextCommand();
        } else {
            FCommand.reset();
            FLex = std::make_unique<TABSLexer>(FSqlText, &FSQLParams, false);
        }
        while (std::unique_ptr<TABSSQLCommand> command = again ? std::move(again) : ParseNextCommand()) {
            FCommand = std::move(command);
            // Only an INSERT may use a table kept open by the INSERT before it.
            if (!FCommand->UsesKeptTables()) ABSReleaseKeptTablesOfThread();
            // The statements run one after another and the first failure stops the text. A live
            // result reads its rows (and meets their failures) only when they are fetched, which for
            // a result the next statement replaces is never: only the last statement's may be live.
            const bool last = FLex->CurrentCommandNo() + 1 >= FLex->NumCommands();
            FCommand->ExecSQL(true, FRequestLive && last, FReadOnly);
            FRowsAffected += FCommand->RowsAffected;
            // After the last one the lexer moves past the end, as the search for a next one would.
            if (FLex->CurrentCommandNo() + 1 >= FLex->NumCommands()) {
                FLex->GetNextCommand();
                break;
            }
        }
        if (!FCommand) return nullptr;
        TABSCursor* cursor = FCommand->GetResultCursor();
        if (cursor) cursor->InternalFirst();
        return cursor;
    } catch (const EABSException&) {
        throw;
    } catch (const EABSEngineError& e) {
        // A record the statement wrote was refused by the engine (a constraint): its own error, with
        // its code, is the statement's. A lock keeps the dataset layer's code.
        if (e.Cause()) std::rethrow_exception(e.Cause());
        throw;
    } catch (const Exception& e) {
        // A value the dataset layer refused for a column (a required field, a number beyond its
        // range, a column that does not exist): its message names the column; the code says where.
        throw EABSException(20397, StringView(e.Message()));
    }
}

} // namespace brimlow
