// The query component: a dataset over the result of one SQL text run against the database component
// named by DatabaseName. A statement with rows is opened like a table (the SQL processor's result
// cursor becomes the dataset's external cursor); any other statement runs with ExecSQL. Parameters
// are written ":name" in the text and filled from Params, or, through DataSource, from the fields of
// the same names of a master dataset: an open detail query runs again whenever the master opens or
// moves to another record.
//
// Life: unprepared (no processor) -> prepared (Prepare, Open or ExecSQL) -> open -> closed ->
// unprepared again when the last database use ends, on UnPrepare, and whenever the SQL text changes.
#pragma once

#include <memory>
#include <vector>

#include "dbengine/query/ABSDataSet.h"
#include "dbengine/query/ABSSQLProcessor.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Params.h"

namespace brimlow {

class TABSQuery;

// The link of a detail query to its master's data source.
class TABSQueryDataLink : public TDataLink {
public:
    explicit TABSQueryDataLink(TABSQuery* query) : FQuery(query) {}
    // The query that follows the master.
    TABSQuery* GetDetailDataSet() const { return FQuery; }

protected:
    // The master opened or closed, or moved to another record (a whole-record change): an open query
    // runs again with the new parameter values.
    void ActiveChanged() override;
    void RecordChanged(TField* field) override;
    void DataSetChanged() override { RecordChanged(nullptr); }
    void CheckBrowseMode() override;

private:
    TABSQuery* FQuery;
};

class TABSQuery : public TABSDataSet {
public:
    explicit TABSQuery(TComponent* owner = nullptr);
    // Closes and unprepares. Never throws.
    ~TABSQuery() override;

    // --- the statement --------------------------------------------------------------------------------
    const std::vector<String>& SQL() const { return *FSQL; }
    // Lines of SQL text; a different text closes and unprepares the query and parses the parameters
    // again (parameters of the same names keep their values).
    void SetSQL(const std::vector<String>& lines);
    void SetSQLText(StringView text);
    // The same, taking over the text where it is one line (a long statement is not copied).
    void TakeSQLText(String&& text);
    // The lines joined with line feeds.
    String SQLText() const;
    // The text as parameter parsing returns it (parameters as "?").
    const String& Text() const { return *FText; }
    bool ParamCheck() const { return FParamCheck; }
    void SetParamCheck(bool value) { FParamCheck = value; }
    TParams& Params() { return FParams; }
    // Takes over the values of parameters of the same names.
    void SetParamsList(const TParams& value) { FParams.AssignValues(value); }
    uint16_t ParamCount() const { return static_cast<uint16_t>(FParams.Count()); }
    // "Parameter '%s' not found" for an unknown name.
    TParam* ParamByName(StringView name) const { return FParams.ParamByName(name); }

    // --- running ----------------------------------------------------------------------------------------
    bool Prepared() const { return FPrepared; }
    void SetPrepare(bool value) { value ? Prepare() : UnPrepare(); }
    void Prepare();
    void UnPrepare();
    // Runs a statement without a result; the query must be closed.
    void ExecSQL();
    // Rows the last statement changed: the processor's count while prepared; -1 after creating and
    // after preparing.
    int32_t RowsAffected() const;
    bool RequestLive() const { return FRequestLive; }
    void SetRequestLive(bool value) { FRequestLive = value; }
    TABSSQLProcessor* StmtHandle() const { return FStmtHandle.get(); }
    void Disconnect() override;

    // --- master dataset ---------------------------------------------------------------------------------
    // "Circular datalinks are not allowed" for a source whose dataset is linked back to this query.
    void SetDataSource(TDataSource* value);
    TDataSource* GetDataSource() const override { return FDataLink.DataSource(); }
    // Every parameter not bound by a value of its own takes the value and type of the master's field
    // of the same name (the master's error for a missing one); a NULL gives an integer NULL.
    void SetParamsFromCursor();
    // Runs an open query again when the master is open and not setting a key.
    void RefreshParams();
    // The master's fields that parameters name, and this query's fields of the same names.
    void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);

protected:
    TABSCursor* CreateHandle() override;
    void SetDBFlag(int32_t flag, bool value) override;

private:
    void QueryChanged();
    // Takes the lines as the statement unless they are the present ones.
    void SetSQLLines(std::vector<String>&& lines);
    void SetPrepared(bool value);
    void CreateStatement(std::shared_ptr<const String> text);
    TABSCursor* ExecuteQuery(bool getCursor);
    TABSCursor* ExecuteStatement(bool getCursor);

    std::unique_ptr<TABSSQLProcessor> FStmtHandle;
    // Never changed in place, only replaced: a one-line text shares its line with FText.
    std::shared_ptr<const std::vector<String>> FSQL = std::make_shared<const std::vector<String>>();
    bool FPrepared = false;
    TParams FParams;
    // The lines joined, as the statement runs them (shared with the statement, and with FSQL for a
    // single line).
    std::shared_ptr<const String> FStatementText = std::make_shared<const String>();
    // The text as parameter parsing returns it: FStatementText itself when it names no parameter.
    std::shared_ptr<const String> FText = FStatementText;
    int32_t FRowsAffected = -1;
    bool FRequestLive = false;
    bool FParamCheck = true;
    bool FExecSQL = false;
    bool FCheckRowsAffected = false;
    TABSQueryDataLink FDataLink{this};
};

} // namespace brimlow
