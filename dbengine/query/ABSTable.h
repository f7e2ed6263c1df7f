// The table component: one table of a database through the dataset interface. It names the table,
// chooses the active index (by name or by field names), makes its cursor, finds records by key values,
// restricts the view to a range of keys or to the rows of a master record, and creates, deletes,
// empties and renames its table and its indexes.
//
// Key buffers (ABSDataSet.h, TABSKeyIndex) are laid out like record buffers; at the cursor's
// KeyOffset they carry a header: Modified (1 byte), Exclusive (1 byte), FieldCount (Int32 LE, 0 = all
// columns of the index).
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "dbengine/query/ABSDataSet.h"
#include "dbengine/query/ABSSQLScript.h"
#include "platform/dataset/DataSource.h"

namespace brimlow {

// The Before and After events of a table's bulk operations (sender: the dataset the event is about).
using TABSDataSetNotifyEvent = std::function<void(TComponent* dataSet)>;

// How BatchMove treats a source record, by whether the destination has a record with its key.
enum class TABSBatchMoveType : uint8_t { bmtAppend, bmtAppendUpdate, bmtCopy, bmtDelete, bmtUpdate, bmtSynchronize };

class TABSTable : public TABSDataSet {
public:
    explicit TABSTable(TComponent* owner = nullptr);
    ~TABSTable() override;

    const String& TableName() const { return FTableName; }
    // The dataset must be closed.
    void SetTableName(StringView value);
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value) { CheckInactive(); FExclusive = value; }
    bool Temporary() const { return FTemporary; }
    // True also sets DatabaseName to "TEMP".
    void SetTemporary(bool value);
    bool DisableTempFiles() const { return FDisableTempFiles; }
    void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }
    // False for an empty DatabaseName or a database that cannot be opened; an error met while reading
    // the table list of an open database is raised.
    bool Exists();

    // The active index by name, or by a ";" list of field names (the index that serves them).
    String IndexName() const { return FFieldsIndex ? String() : FIndexName; }
    void SetIndexName(StringView value) { SetIndex(value, false); }
    String IndexFieldNames() const { return FFieldsIndex ? FIndexName : String(); }
    void SetIndexFieldNames(StringView value) { SetIndex(value, !value.empty()); }
    void UpdateIndexDefs() override;

    // --- keys and ranges --------------------------------------------------------------------------
    void SetKey();
    void EditKey();
    bool FindKey(const std::vector<Variant>& keyValues);
    void FindNearest(const std::vector<Variant>& keyValues);
    bool GotoKey();
    void GotoNearest();
    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    void SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues);
    void ApplyRange();
    void CancelRange();
    bool KeyExclusive();
    void SetKeyExclusive(bool value);
    int32_t KeyFieldCount();
    void SetKeyFieldCount(int32_t value);
    // The last autoincrement value of the field (by number from 0, or by name); "Nil pointer occured"
    // (10312) on a closed table.
    int64_t LastAutoincValue(int32_t fieldIndex);
    int64_t LastAutoincValue(StringView fieldName);

    // --- master-detail ----------------------------------------------------------------------------
    TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
    // "Circular datalinks are not allowed" for a source that is linked to this table.
    void SetMasterSource(TDataSource* value);
    const String& MasterFields() const { return FMasterLink.FieldNames(); }
    void SetMasterFields(StringView value) { FMasterLink.SetFieldNames(value); }
    TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }

    // --- table definition operations --------------------------------------------------------------
    void CreateTable();
    void DeleteTable();
    void EmptyTable();
    void RenameTable(StringView newTableName);
    void RenameField(StringView fieldName, StringView newFieldName);
    void AddIndex(StringView name, StringView fields, TIndexOptions options, StringView descFields = {},
                  StringView caseInsFields = {});
    void DeleteIndex(StringView name);
    void DeleteAllIndexes();
    // An index over the fields with the directions ("ASC"/"DESC") and case settings ("CASE"/"NO_CASE")
    // given, found or made as a temporary index (isCreated). Requires an open table: 10311 otherwise.
    String FindOrCreateIndex(TABSStringList& fieldNames, const TABSStringList& ascDescList,
                             const TABSStringList& caseSensitivityList, bool& isCreated);

    // --- SQL script (ABSSQLScript.cpp) ---------------------------------------------------------------
    // What the script holds.
    TABSExportToSqlOptions& ExportToSqlOptions() { return FExportToSqlOptions; }
    // The table as an SQL script that re-creates it. The table must be closed; it is opened for the
    // export and closed again. The stream receives 8-bit text in the system code page (20341 for a
    // character that code page lacks); the file is replaced only when the whole script is written.
    void ExportToSQL(TStream& stream);
    void ExportToSQL(StringView fileName);
    String ExportToSQL();

    // --- batch move (ABSBatchMove.cpp) ---------------------------------------------------------------
    // Moves the source's records into this table by moveType, recognising equal records by the index
    // named (empty: the first primary index, else one over the common non-BLOB fields, made for the
    // move and dropped afterwards). Inserts that fail are cancelled and the move goes on; it then
    // raises 20340 with their count and the first failure's message. A failing update or delete ends
    // the move and passes on. The events below report it (Sender: the source).
    void BatchMove(TABSDataSet* source, TABSBatchMoveType moveType, StringView dstTableIndexNameToIdentifyEqualRecords = {});

    // --- events of the bulk operations --------------------------------------------------------------
    // When an event is not assigned, the engine's wait form shows the progress instead (not for a
    // database in silent mode or a temporary table).
    TABSDataSetNotifyEvent BeforeBatchMove;
    TABSProgressEvent OnBatchMoveProgress;
    TABSDataSetNotifyEvent AfterBatchMove;

protected:
    TABSCursor* CreateHandle() override;
    void PrepareCursor() override;
    void DoOnNewRecord() override;
    void DoPost() override;
    void DoCancel() override;
    void InitFieldDefs() override;

private:
    // A local cursor on the table with this table's settings (opened on the table unless only made).
    std::unique_ptr<TABSCursor> MakeCursor(bool open);
    void CheckTableName() const;
    String ActualIndexName(StringView value, bool fieldsIndex);
    void SetIndex(StringView value, bool fieldsIndex);
    void SetKeyBuffer(TABSKeyIndex index, bool clear);
    void PostKeyBuffer(bool commit);
    void SetKeyFields(TABSKeyIndex index, const std::vector<Variant>& values);
    TField* IndexField(int32_t position);
    bool SetCursorRange();
    void CheckSetKeyMode();
    void CheckTransaction(TABSCursor& cursor, int32_t code, const char* operation);
    void MasterChanged();
    void MasterDisabled();
    void LinkRanges(const std::vector<TField*>& masterFields);
    // Runs work with the flag set, clearing it on every way out.
    void WithFlag(int32_t flag, const std::function<void()>& work);
    // Runs work on the open cursor (after ending an edit) or a cursor of its own, under flag 5, after
    // the transaction check; the index definitions are out of date afterwards.
    void WithIndexCursor(int32_t transactionCode, const char* operation, const std::function<void(TABSCursor&)>& work);
    // Writes the SQL script to stream, or into text when stream is nullptr.
    void WriteSQLScript(TStream* stream, String* text);
    // The triggers of the bulk operations (ABSTableTriggers.cpp): the event when assigned, else the
    // wait form with caption (unless silent or temporary).
    void TriggerBefore(const TABSDataSetNotifyEvent& event, TComponent* sender, StringView caption);
    void TriggerProgress(const TABSProgressEvent& event, TComponent* sender, int32_t percentDone, bool& cont);
    void TriggerAfter(const TABSDataSetNotifyEvent& event, TComponent* sender);
    bool WaitFormAllowed() const;

    String FTableName;
    bool FExclusive = false;
    bool FTemporary = false;
    String FIndexName;
    bool FFieldsIndex = false;
    bool FDisableTempFiles = false;
    TMasterDataLink FMasterLink{this};
    TABSExportToSqlOptions FExportToSqlOptions;
    bool FWaitShown = false; // the wait form of a bulk operation is shown
};

} // namespace brimlow
