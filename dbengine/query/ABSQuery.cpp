// The query component: SQL text and parameters, preparing, opening and running statements.
#include "dbengine/query/ABSQuery.h"

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

TABSQuery::TABSQuery(TComponent* owner) : TABSDataSet(owner) {}

TABSQuery::~TABSQuery() {
    try {
        FDataLink.SetDataSource(nullptr);
        Disconnect();
    } catch (...) { // closing while being destroyed: nothing left to report to
    }
}

// --- the master dataset ---------------------------------------------------------------------------------

void TABSQueryDataLink::ActiveChanged() {
    if (FQuery->Active()) FQuery->RefreshParams();
}

void TABSQueryDataLink::RecordChanged(TField* field) {
    if (!field && FQuery->Active()) FQuery->RefreshParams();
}

void TABSQueryDataLink::CheckBrowseMode() {
    if (FQuery->Active()) FQuery->CheckBrowseMode();
}

void TABSQuery::SetDataSource(TDataSource* value) {
    if (value && IsLinkedTo(value)) DatabaseError(u"Circular datalinks are not allowed", this);
    FDataLink.SetDataSource(value);
}

void TABSQuery::SetParamsFromCursor() {
    TDataSet* master = FDataLink.DataSet();
    if (!master) return;
    master->UpdateFieldDefinitions();
    for (int32_t i = 0; i < FParams.Count(); ++i) {
        TParam& p = *FParams.Items(i);
        if (p.Bound) continue;
        const TField* field = master->FieldByName(p.Name);
        p.DataType = field->DataType();
        p.Value = field->AsVariant();
        p.Bound = false;
        if (p.IsNull()) p.DataType = TFieldType::ftInteger;
    }
}

void TABSQuery::RefreshParams() {
    TDataSet* master = FDataLink.DataSet();
    if (!master || !master->Active() || master->State() == TDataSetState::dsSetKey) return;
    Close();
    Open();
}

void TABSQuery::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
    TDataSet* master = FDataLink.DataSet();
    if (!master) return;
    for (int32_t i = 0; i < FParams.Count(); ++i) {
        const String& name = FParams.Items(i)->Name;
        TField* field = master->FindField(name);
        if (!field) continue;
        masterFields.push_back(field);
        if (TField* own = FindField(name)) detailFields.push_back(own);
    }
}

String TABSQuery::SQLText() const {
    String text;
    const std::vector<String>& lines = *FSQL;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += u'\n';
        text += lines[i];
    }
    return text;
}

void TABSQuery::SetSQL(const std::vector<String>& lines) {
    if (lines == *FSQL) return;
    Disconnect();
    FSQL = std::make_shared<const std::vector<String>>(lines);
    QueryChanged();
}

void TABSQuery::SetSQLText(StringView text) {
    std::vector<String> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find(u'\n', start);
        String line(text.substr(start, end == StringView::npos ? StringView::npos : end - start));
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == StringView::npos) break;
        start = end + 1;
    }
    if (text.empty()) lines.clear();
    SetSQLLines(std::move(lines));
}

void TABSQuery::TakeSQLText(String&& text) {
    if (text.empty() || text.back() == u'\r' || text.find(u'\n') != String::npos) {
        SetSQLText(StringView(text));
        return;
    }
    std::vector<String> lines;
    lines.push_back(std::move(text));
    SetSQLLines(std::move(lines));
}

void TABSQuery::SetSQLLines(std::vector<String>&& lines) {
    if (lines == *FSQL) return;
    Disconnect();
    FSQL = std::make_shared<const std::vector<String>>(std::move(lines));
    QueryChanged();
}

void TABSQuery::QueryChanged() {
    Disconnect();
    // A single line is the text itself: shared, not copied.
    FStatementText = FSQL->size() == 1 ? std::shared_ptr<const String>(FSQL, &FSQL->front())
                                       : std::make_shared<const String>(SQLText());
    // Without a ":" the text names no parameter and reads as it stands.
    if (!FParamCheck || FStatementText->find(u':') == String::npos) {
        FText = FStatementText;
        if (FParamCheck) FParams.Clear();
        DataEvent(TDataEvent::dePropertyChange, 0);
        return;
    }
    TParams fresh;
    FText = std::make_shared<const String>(fresh.ParseSQL(*FStatementText, true));
    fresh.AssignValues(FParams);
    FParams.Clear();
    for (int32_t i = 0; i < fresh.Count(); ++i) {
        TParam* p = FParams.CreateParam(fresh.Items(i)->DataType, fresh.Items(i)->Name);
        p->Value = fresh.Items(i)->Value;
        p->Bound = fresh.Items(i)->Bound;
    }
    DataEvent(TDataEvent::dePropertyChange, 0);
}

// --- preparing ------------------------------------------------------------------------------------------

void TABSQuery::Prepare() {
    SetDBFlag(1, true);
    SetPrepared(true);
}

void TABSQuery::UnPrepare() {
    SetPrepared(false);
    SetDBFlag(1, false);
}

void TABSQuery::SetPrepared(bool value) {
    if (FHandle) {
        if (value) RaiseABSError(30141, "Cannot perform this operation on an open dataset");
        FHandle = nullptr;
        FExternalHandle = nullptr;
    }
    if (value == FPrepared) return;
    if (value) {
        FRowsAffected = -1;
        FCheckRowsAffected = true;
        if (FStatementText->size() < 2) RaiseABSError(30142, "No SQL statement available");
        CreateStatement(FStatementText);
    } else {
        if (FCheckRowsAffected && FStmtHandle) FRowsAffected = RowsAffected();
        FStmtHandle.reset();
    }
    FPrepared = value;
}

void TABSQuery::CreateStatement(std::shared_ptr<const String> text) {
    auto processor = std::make_unique<TABSSQLProcessor>(this);
    processor->SetRequestLive(FRequestLive);
    processor->SetInMemory(FInMemory);
    processor->PrepareStatement(std::move(text));
    FStmtHandle = std::move(processor);
}

int32_t TABSQuery::RowsAffected() const {
    if (!FPrepared || !FStmtHandle) return FRowsAffected;
    const int64_t n = FStmtHandle->RowsAffected();
    return static_cast<int32_t>(n);
}

void TABSQuery::SetDBFlag(int32_t flag, bool value) {
    if (!value && DBFlag(flag) && (FDBFlags & ~(1u << flag)) == 0) SetPrepared(false);
    // A closed query that stays prepared keeps its text, not its result: a result over a table holds
    // the table open, which would refuse the table's changes (a column added, the table dropped)
    // until the query is unprepared. The next open runs the text again in any case.
    if (!value && flag == 0 && DBFlag(flag) && FStmtHandle) FStmtHandle->CloseQuery();
    TABSDataSet::SetDBFlag(flag, value);
}

void TABSQuery::Disconnect() {
    Close();
    UnPrepare();
}

// --- running --------------------------------------------------------------------------------------------

TABSCursor* TABSQuery::ExecuteQuery(bool getCursor) {
    if (FSQL->empty()) RaiseABSError(20034, "No SQL statement available");
    FExecSQL = !getCursor;
    {
        ScopeGuard reset([this] { FExecSQL = false; });
        SetPrepared(true);
    }
    if (FDataLink.DataSource()) SetParamsFromCursor();
    TABSCursor* cursor = ExecuteStatement(getCursor);
    FCheckRowsAffected = cursor == nullptr;
    return cursor;
}

namespace {
// The value of a non-null parameter by its declared type. A parameter without a declared type passes
// its value as it is (its Variant's type decides).
void SetParamValue(TABSSQLParam& target, const TParam& p) {
    switch (p.DataType) {
    case TFieldType::ftTime:
        // The time of day of a date-time value, or of a text read as one ("12:30:05", "15.03.2024 12:30:05").
        target.SetAsTTime(p.Value.AsDateTime());
        return;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        // A BLOB's bytes as they are (a byte array or an 8-bit string), zeros included.
        target.SetBytes(p.Value.IsArray() ? VarArrayToBytes(p.Value) : p.Value.AsAnsiString(),
                        TABSBaseFieldType::bftBlob);
        return;
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
        target.SetAsAnsiString(p.Value.AsAnsiString());
        return;
    case TFieldType::ftWideMemo:
        target.SetAsWideString(p.Value.AsString());
        return;
    default:
        target.SetAsVariant(p.Value);
        return;
    }
}
} // namespace

TABSCursor* TABSQuery::ExecuteStatement(bool getCursor) {
    TABSSQLParams& params = FStmtHandle->SQLParams();
    // The statement's parameters of the last run are taken again when they have the same names in the
    // same order (a prepared statement run with new values): each starts as a null of no type, as a
    // new one would.
    bool sameNames = params.Count() == FParams.Count();
    for (int32_t i = 0; sameNames && i < FParams.Count(); ++i) sameNames = SameCodeUnits(params.Items(i).Name, FParams.Items(i)->Name);
    if (!sameNames) params.Clear();
    for (int32_t i = 0; i < FParams.Count(); ++i) {
        const TParam& p = *FParams.Items(i);
        TABSSQLParam& target = sameNames ? params.Items(i) : params.AddCreated();
        if (sameNames) target.Clear();
        else target.Name = p.Name;
        if (p.IsNull()) {
            // A null of a declared type is a null of the engine type that belongs to it (30289 for a
            // type the engine has none for), so that an expression over it takes that type.
            if (p.DataType != TFieldType::ftUnknown)
                target.Clear(ABSAdvancedToBaseFieldType(ABSFieldTypeToAdvancedFieldType(p.DataType)));
            continue;
        }
        SetParamValue(target, p);
    }
    if (!getCursor) {
        FStmtHandle->ExecuteQuery();
        return nullptr;
    }
    TABSCursor* cursor = FStmtHandle->OpenQuery();
    if (cursor) {
        cursor->FSettingProjection = true;
        FExternalHandle = cursor;
        FReadOnly = FStmtHandle->ReadOnly() || (FDatabase && FDatabase->ReadOnly());
    }
    return cursor;
}

TABSCursor* TABSQuery::CreateHandle() {
    TABSDatabase* db = FDatabase;
    const bool silent = db && db->SilentMode();
    if (db) db->SetSilentMode(true);
    ScopeGuard restore([db, silent] {
        if (db) db->SetSilentMode(silent);
    });
    if (FExternalHandle) return FExternalHandle;
    return ExecuteQuery(true);
}

void TABSQuery::ExecSQL() {
    CheckInactive();
    SetDBFlag(2, true);
    ScopeGuard clear([this] { SetDBFlag(2, false); });
    (void)ExecuteQuery(false);
}

} // namespace brimlow
