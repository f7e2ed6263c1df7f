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

// The bulk operations whose progress a table reports (the wait form's caption differs).
enum class TABSTableOperation : uint8_t { Copy, Import, Export, Restructure, BatchMove };

// How BatchMove treats a source record, by whether the destination has a record with its key.
enum class TABSBatchMoveType : uint8_t { bmtAppend, bmtAppendUpdate, bmtCopy, bmtDelete, bmtUpdate, bmtSynchronize };

class TABSTable : public TABSDataSet {
public:
    explicit TABSTable(TComponent* owner = nullptr);
    ~TABSTable() override;

    const String& TableName() const { return FTableName; }
    // The dataset must be closed.
    void SetTableName(StringView value);
    // A new temporary name (prefix and a GUID, ABSGenerateTemporaryName) written over the table name's
    // storage. The dataset must be closed.
    void SetNewTemporaryName(StringView prefix);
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
    // Opens the table once with the repairing flag, so the storage engine repairs its page index, and
    // closes it again (a database rewrite that ignores errors runs this before copying the table).
    void OpenForRepair();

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
    // A temporary table of the definitions given, made as CreateTable makes it, and the handle opened
    // on it (OpenHandle) in one step: the handle's cursor makes the table as it opens and drops it as
    // it closes, so the table lives exactly as long as the handle (a query's result table: no cursor
    // of its own to make the table and none to drop it). Another handle made later finds no table.
    // Requires: Temporary().
    void CreateTemporaryHandle();
    // CreateTemporaryHandle again after its handle was closed, with the definitions as they were
    // prepared then (nothing may have changed them since). Requires: Temporary(), no handle.
    void ReopenTemporaryHandle();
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
    // export and closed again. The stream receives 8-bit text in the system code page (20351 for a
    // character that code page lacks); the file is replaced only when the whole script is written.
    void ExportToSQL(TStream& stream);
    void ExportToSQL(StringView fileName);
    String ExportToSQL();

    // --- batch move (ABSBatchMove.cpp) ---------------------------------------------------------------
    // Moves the source's records into this table by moveType, recognising equal records by the index
    // named (empty: the first primary index, else one over the common non-BLOB fields, made for the
    // move and dropped afterwards). Inserts that fail are cancelled and the move goes on; it then
    // raises 20350 with their count and the first failure's message. A failing update or delete ends
    // the move and passes on. BeforeBatchMove, OnBatchMoveProgress and AfterBatchMove report it
    // (Sender: the source).
    void BatchMove(TABSDataSet* source, TABSBatchMoveType moveType, StringView dstTableIndexNameToIdentifyEqualRecords = {});

    // --- copy, import, export and restructure ----------------------------------------------------
    // Copies the table with its definitions (indexes with copyIndexes, temporary ones left out) and
    // records into newTableName of this database (no file name), of the in-memory database ("MEMORY")
    // or of the database file destDatabaseFileName. The new table carries each autoincrement field's
    // last value. Refusals and failures raise (30447 onto itself, 30448/10515 the table exists without
    // overwriteExistingTable, 30450 it cannot be created, 20297 a field without field object) or, with
    // ignoreErrors, add a line to log and answer false. True once the transfer ran; a stop through the
    // progress event clears cont and is in log. The table is afterwards open on the same record, or
    // closed, as before.
    bool CopyTable(StringView newTableName, String& log, bool& cont, StringView destDatabaseFileName,
                   StringView destDatabasePassword, bool ignoreErrors, bool overwriteExistingTable, bool copyIndexes,
                   int32_t minProgress, int32_t maxProgress);
    // The full form with a discarded log, no errors ignored, no overwrite, indexes, progress 0 to 100.
    bool CopyTable(StringView newTableName, StringView destDatabaseFileName = {}, StringView destDatabasePassword = {});
    // Creates this (closed) table from sourceTable's definitions (and, from a dataset of another kind,
    // the indexes of indexDefs that have fields; the first unnamed one becomes "idxPrimaryKey") and
    // fills it with its records. Problems are appended to log; true when nothing was appended. The
    // table is closed afterwards.
    bool ImportTable(TDataSet* sourceTable, String& log, const TIndexDefs* indexDefs = nullptr);
    bool ImportTable(TDataSet* sourceTable);
    // Gives destinationTable this table's definitions, lets createTable make it, opens it and fills it
    // with this table's records. Problems are appended to log; true when nothing was appended. Without
    // createTable "Nil pointer occured" (10530) before the destination is touched.
    bool ExportTable(TDataSet* destinationTable, const std::function<void()>& createTable, String& log);
    bool ExportTable(TDataSet* destinationTable, const std::function<void()>& createTable);
    // Rebuilds this (closed) table from RestructureFieldDefs and RestructureIndexDefs, fields kept by
    // their object identifier (so renamed fields keep their data). True when the table was rebuilt;
    // otherwise (the new definitions cannot be created, a stop, a failure that passes on) the old table
    // stays under its name and log says why.
    bool RestructureTable(String& log);
    bool RestructureTable();

    // The progress of the bulk operations: the table's events when assigned, else the engine's wait
    // form (not for a silent database component or a temporary table).
    void DoBeforeOperation(TABSTableOperation operation, TComponent* sender);
    void DoOperationProgress(TABSTableOperation operation, TComponent* sender, int32_t percentDone, bool& cont);
    void DoAfterOperation(TABSTableOperation operation, TComponent* sender);

    TABSDataSetNotifyEvent BeforeCopy, AfterCopy, BeforeImport, AfterImport, BeforeExport, AfterExport,
        BeforeRestructure, AfterRestructure, BeforeBatchMove, AfterBatchMove;
    TABSProgressEvent OnCopyProgress, OnImportProgress, OnExportProgress, OnRestructureProgress, OnBatchMoveProgress;

protected:
    TABSCursor* CreateHandle() override;
    // A cursor this table made for its handle ends here, and its room is kept for the next handle.
    void FreeHandle(TABSCursor* handle) override;
    void PrepareCursor() override;
    void DoOnNewRecord() override;
    void DoPost() override;
    void DoCancel() override;
    void InitFieldDefs() override;

private:
    // A local cursor on the table with this table's settings (opened on the table unless only made);
    // inRoom: made in the kept room of the last handle's cursor, where there is one.
    std::unique_ptr<TABSCursor> MakeCursor(bool open, bool inRoom = false);
    // The definitions of a new table (field, index and constraint definitions in every form) from
    // those given, checked (30499, 30453, 20257).
    void PrepareTableDefinitions();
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
    bool WaitFormAllowed() const;
    // Raises the new table's autoincrement counters to this table's.
    void CarryAutoincValues(TABSTable& destination);

    String FTableName;
    bool FExclusive = false;
    bool FTemporary = false;
    String FIndexName;
    bool FFieldsIndex = false;
    bool FDisableTempFiles = false;
    bool FIsRepairing = false;
    bool FHandleMakesTable = false; // the next cursor makes the table and drops it when it closes
    TMasterDataLink FMasterLink{this};
    TABSExportToSqlOptions FExportToSqlOptions;
    bool FWaitShown = false; // the wait form of a bulk operation is open
    // The memory of the handle's last cursor, its object ended (FreeHandle): a table opened again and
    // again makes each new cursor there instead of allocating one. Nothing of the old cursor is left
    // in it (each cursor is made and ended whole); it is poisoned for the address checker while kept.
    struct TCursorRoomFree {
        void operator()(void* room) const noexcept;
    };
    std::unique_ptr<void, TCursorRoomFree> FCursorRoom;
};

} // namespace brimlow
