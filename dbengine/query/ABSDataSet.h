// The engine's dataset: the dataset interface (platform/dataset/DataSet.h) over an engine cursor. It
// binds itself by name to a database component and a session, gives the interface's record buffers
// from the cursor (layout in ABSCursor.h: the cursor record, the 7-byte bookmark area, then the
// calculated fields), and passes navigation, field data, editing and BLOB streams to the cursor.
// Table and query components descend from it and make the cursor (CreateHandle).
//
// Calculated area of a record buffer, from the cursor's CalculatedFieldsOffset, per calculated or lookup
// field at its Offset: 1 byte (non-zero: a value is present), then the value in its native form, or
// for a wide-text field a 4-byte index into the dataset's table of string cells (never a pointer).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/query/ABSAdvancedDefs.h"
#include "dbengine/query/ABSCursor.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "platform/core/EnumSet.h"
#include "platform/dataset/DataSet.h"

namespace brimlow {

class TABSCursor;
class TABSDataSet;

// Raises EABSEngineError for a cursor's non-zero result code (with the failure behind -8).
void CheckEngineError(int32_t errorCode, StringView errorMessage);
void CheckEngineError(const TABSCursor& cursor);
[[noreturn]] void RaiseEngineError(int32_t errorCode, StringView errorMessage);

// Progress of a long operation: percentDone so far; setting cont to false asks it to stop.
using TABSProgressEvent = std::function<void(TComponent* sender, int32_t percentDone, bool& cont)>;
// Before and after a long operation.
using TABSDataSetNotifyEvent = std::function<void(TComponent* dataSet)>;

// Key buffers of a dataset (their use is the table's keys and ranges).
enum TABSKeyIndex : int32_t { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };

class TABSDataSet : public TDataSet {
public:
    explicit TABSDataSet(TComponent* owner = nullptr);
    // Closes and frees the definitions. Never throws.
    ~TABSDataSet() override;

    // --- binding ----------------------------------------------------------------------------------
    const String& DatabaseName() const { return FDatabaseName; }
    // The dataset must be closed; "Cannot perform this operation on an open database" while a database
    // component is held. "MEMORY" (any case) makes InMemory true.
    void SetDatabaseName(StringView value);
    const String& SessionName() const { return FSessionName; }
    void SetSessionName(StringView value);
    bool InMemory() const { return FInMemory; }
    // True also sets DatabaseName to "MEMORY".
    void SetInMemory(bool value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    static String CurrentVersion() { return u"6.07 "; }
    TABSCursor* Handle() const { return FHandle; }
    // Makes the field definitions and default fields those of the cursor's visible fields again, after
    // the open cursor's projection changed. Requires: the dataset is open and browsing.
    void RefreshFieldsFromCursor();
    TABSDatabase* Database() const { return FDatabase; }
    TABSSession* DBSession() const;
    // Takes (and opens) the database component of DatabaseName from the session; one more use of it.
    TABSDatabase* OpenDatabase();
    void CloseDatabase(TABSDatabase* database);
    void GetDatabaseNameList(std::vector<String>& list);
    void SetActive(bool value) override;
    // Lets go of the database component (which calls it as it closes): closes the dataset, and a
    // prepared query also gives up its statement.
    virtual void Disconnect() { Close(); }
    // Makes the cursor (holding the database component) without opening the dataset, for callers
    // that read and write through the cursor alone: no field definitions, fields or record buffers
    // are made. A later Open takes this cursor over; Close (or SetActive(false)) frees it. Nothing
    // when the dataset is open or has its cursor already.
    void OpenHandle();
    // The cursor was made by OpenHandle and the dataset is not open yet.
    bool HandleOnly() const { return FHandleOnly; }
    // For a dataset that only adds rows (a statement's target): its buffers show no stored row, so
    // opening it and the resync after a post read nothing (and take no table lock for it). Rows are
    // still added, checked and stored as by any insert and post.
    void SetBrowsesNoRows(bool value) { FBrowsesNoRows = value; }

    // --- definitions ------------------------------------------------------------------------------
    TIndexDefs& IndexDefs() { return FIndexDefs; }
    // Changing the definitions first fixes the restructure definitions taken from them. Either list
    // handed out to be changed counts as the field definitions handed out (FieldDefs).
    TABSAdvFieldDefs& AdvFieldDefs() {
        SettleRestructureFieldDefs();
        FFieldDefsHandedOut = true;
        return FAdvFieldDefs;
    }
    const TABSAdvFieldDefs& AdvFieldDefs() const { return FAdvFieldDefs; }
    TABSAdvIndexDefs& AdvIndexDefs() { return FAdvIndexDefs; }
    TABSAdvFieldDefs& RestructureFieldDefs() {
        SettleRestructureFieldDefs();
        FAdvFieldDefsKept = false;
        FFieldDefsHandedOut = true;
        return FRestructureFieldDefs;
    }
    TABSAdvIndexDefs& RestructureIndexDefs() { return FRestructureIndexDefs; }
    int32_t KeySize() const { return FKeySize; }
    int32_t IndexFieldCount() const { return FIndexFieldCount; }

    // --- index information ------------------------------------------------------------------------
    void GetIndexInfo();
    void SwitchToIndex(StringView indexName);
    bool ResetCursorRange();
    bool IsIndexActive() const;
    uint8_t* InitKeyBuffer(uint8_t* buffer);
    void AllocKeyBuffers();
    // The key buffer of that use (TABSKeyIndex), made and initialised at its first use.
    // Requires: an open cursor.
    uint8_t* KeyBufferAt(size_t index);
    void FreeKeyBuffers() noexcept;
    bool GetIsIndexField(const TField* field) const;

    // --- records ----------------------------------------------------------------------------------
    bool GetFieldData(TField* field, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    // A stored field whose record form is its native form points into the record.
    TFieldValueRef GetFieldValue(TField* field, TFieldScratch& scratch) override;
    // The buffer field access uses in the current state (nullptr when none).
    uint8_t* GetActiveRecordBuffer();
    bool BookmarkValid(const TBookmark& bookmark) override;
    int32_t CompareBookmarks(const TBookmark& b1, const TBookmark& b2) override;
    bool GetCurrentRecord(uint8_t* buffer);

    // --- filters and search (the cursor does the work) -------------------------------------------------
    // Filtered on: the filter text restricts the cursor (foCaseInsensitive, and partial comparison
    // unless foNoPartialCompare), and OnFilterRecord judges each record the cursor would show. Each
    // setter on an open dataset leaves edit modes first and moves to the first record when filtered.
    void SetFiltered(bool value) override;
    void SetFilterText(StringView value) override { SetFilterData(value, FilterOptions()); }
    void SetFilterOptions(TFilterOptions value) override { SetFilterData(Filter(), value); }
    void SetOnFilterRecord(TFilterRecordEvent value) override;
    void SetFilterData(StringView text, TFilterOptions options);
    // Hands the filter text and the record handler to the cursor / takes them back.
    void ActivateFilters();
    void DeactivateFilters();
    // The cursor's record callback: whether the record in buffer passes OnFilterRecord (a handler that
    // raises goes to the application's exception handler; its Accept value stands).
    bool InternalFilterRecord(TRecordBuffer buffer);
    static bool FilterRecord(uint8_t* buffer, TABSDataSet* dataset) { return dataset->InternalFilterRecord(buffer); }
    bool IsFilterEventActive() const { return Filtered() && static_cast<bool>(OnFilterRecord()); }
    // Puts the cursor on the first record whose keyFields equal keyValues, the dataset's buffers left
    // as they were; 10271 on a closed dataset.
    bool LocateRecord(StringView keyFields, const Variant& keyValues, TLocateOptions options);
    bool Locate(StringView keyFields, const Variant& keyValues, TLocateOptions options) override;
    Variant Lookup(StringView keyFields, const Variant& keyValues, StringView resultFields) override;

    // --- typed values for the SQL layer --------------------------------------------------------------
    // Field fieldNo of the record of the current state: every field of the table with directAccess,
    // else the visible ones. A BLOB value is read whole through a stream.
    void GetFieldValue(TABSVariant& value, int32_t fieldNo, bool directAccess);
    void SetFieldValue(TABSVariant& value, int32_t fieldNo, bool directAccess);
    // Runs write with the fields reading and writing record (a record buffer of the cursor) in place of
    // the current record: values pass the same conversions, range checks and validation as in an edit,
    // but the dataset neither moves nor changes state. Then checks the required fields of record as a
    // post does. Not for BLOB fields, which write through a stream of the current record.
    void WriteFieldsOf(uint8_t* record, const std::function<void()>& write);
    // Copies a field of this dataset's record into field destFieldNo of destDataset's record.
    void CopyFieldValue(int32_t srcFieldNo, bool useDirectFieldAccess, int32_t destFieldNo, TABSDataSet* destDataset);
    // The SQL layer's filter (not owned; the caller binds it to enclosing queries beforehand).
    void SetSQLFilter(TABSBaseExpression* filterExpr);
    // Shows only fieldNames, named by aliases (an empty alias keeps the name): the dataset reopens on
    // the same cursor so its field definitions and fields follow.
    void ApplyProjection(const TABSStringList& fieldNames, const TABSStringList& aliases);
    bool IsDistinctApplied() const;

    // --- copying records --------------------------------------------------------------------------------
    // Appends every record of source to destination, field by field by name (or, with
    // useRestructureMap between table components, through the source's restructure definitions),
    // reporting progress between minProgress and maxProgress. Failures are written to log (with this
    // table's name); without ignoreErrors the first one passes on, else the record or field is left
    // out and the result is false. cont false from onProgress stops the copy (result false). The
    // source is back on its record afterwards, and destination is never left inserting.
    bool CopyRecords(TDataSet* source, TDataSet* destination, String& log, bool& cont, bool ignoreErrors,
                     bool useRestructureMap, const TABSProgressEvent& onProgress, int32_t minProgress,
                     int32_t maxProgress);

    // --- BLOB streams -----------------------------------------------------------------------------
    // A TABSBLOBStream (ABSBLOBStream.h): 10107 for a writing mode on a read-only dataset.
    std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
    void CloseBlob(TField* field);
    // The cursor's BLOB stream for the active record (nullptr when the cursor gives none).
    TABSStream* CreateCursorBlobStream(TField* field, TBlobStreamMode mode);

protected:
    // --- the dataset interface's slots ---------------------------------------------------------------
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& buffer) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
    void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override;
    void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalGotoBookmark(const uint8_t* bookmark) override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InitRecord(TRecordBuffer buffer) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FHandle != nullptr; }
    void InternalPost() override;
    void InternalDelete() override;
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalCancel() override;
    void InternalRefresh() override;
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalInitFieldDefs() override;
    int64_t GetRecordCount() override;
    int64_t GetRecNo() override;
    void SetRecNoValue(int64_t value) override;
    bool GetCanModify() override { return !FReadOnly; }
    void ClearCalcFields(TRecordBuffer buffer) override;
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;

    // --- the dataset's own slots ---------------------------------------------------------------------
    virtual void SetDBFlag(int32_t flag, bool value);
    virtual TABSCursor* CreateHandle() { return FExternalHandle; }
    bool FindRecord(bool restart, bool goForward) override;
    virtual void DestroyHandle();
    // Frees a cursor the dataset made (DestroyHandle's last step).
    virtual void FreeHandle(TABSCursor* handle) { delete handle; }
    virtual void PrepareCursor() {}

    bool DBFlag(int32_t flag) const { return (FDBFlags & (1u << flag)) != 0; }
    // Ends the edit buffer's use (kept as the spare for the next edit).
    void ReleaseEditBuffer() noexcept;
    // Before an edit or delete: a record the cursor's walk filled from its index's keys alone gets
    // the rest of its fields (TABSLocalCursor::ReadShownRecordWhole).
    void ReadShownRecordWhole(uint8_t* buffer);
    static void FreeOwnBuffer(uint8_t*& buffer) noexcept;
    // Frees the string cells of the buffer's wide-text calculated fields.
    void FreeCalcCells(TRecordBuffer buffer) noexcept;
    // The record buffers closing gave back, all of FSpareRecordBufferSize bytes: the next open's
    // buffers of that size are these, zeroed as new ones are (AllocRecordBuffer).
    std::vector<uint8_t*> FSpareRecordBuffers;
    int64_t FSpareRecordBufferSize = 0;
    void FreeSpareRecordBuffers() noexcept;

    TABSCursor* FHandle = nullptr;
    TABSCursor* FExternalHandle = nullptr;      // not owned
    TABSDatabase* FDatabase = nullptr;
    String FDatabaseName;
    String FSessionName;
    // What OpenDatabase's lookup of the names found last, at which lookup generation
    // (ABSDatabaseLookupGeneration; 0: none): while that is current, the same names lead there again.
    TABSSession* FFoundSession = nullptr;
    TABSDatabase* FFoundDatabase = nullptr;
    uint64_t FFoundGeneration = 0;
    bool FInMemory = false;
    bool FReadOnly = false;
    bool FStoreDefs = false;
    bool FIgnoreDesignMode = false;
    bool FIsRefreshing = false;
    // Why the database component is held: 0 the cursor is open, 1 a query is prepared, 2 a query runs
    // ExecSQL, 3 a table operation, 4 and 5 definitions are read, 12 a projection reopens the dataset.
    uint16_t FDBFlags = 0;
    int32_t FIndexFieldCount = 0;
    std::vector<uint16_t> FIndexFieldMap;
    int32_t FKeySize = 0;
    uint8_t* FEditRecordBuffer = nullptr;
    uint8_t* FSpareEditBuffer = nullptr;       // the last edit's buffer, for the next edit
    uint8_t* FFilterBuffer = nullptr;
    uint8_t* FKeyBuffer = nullptr;
    uint8_t* FEmptyRecordBuffer = nullptr;     // the record BLOB streams of an empty dataset read
    std::array<uint8_t*, 6> FKeyBuffers{};
    TIndexDefs FIndexDefs;
    TABSFieldDefs FABSFieldDefs;
    TABSIndexDefs FABSIndexDefs;
    TABSConstraintDefs FABSConstraintDefs;
    TABSAdvIndexDefs FAdvIndexDefs{this};
    TABSAdvFieldDefs FAdvFieldDefs;
    TABSAdvIndexDefs FRestructureIndexDefs{this};
    TABSAdvFieldDefs FRestructureFieldDefs;
    // Opening makes the restructure definitions a copy of FAdvFieldDefs. Most datasets never read
    // them, so the copy is made when they are first used or FAdvFieldDefs is about to change: until
    // then this is set. Code changing FAdvFieldDefs directly settles first.
    bool FRestructureFieldDefsPending = false;
    void SettleRestructureFieldDefs() {
        if (!FRestructureFieldDefsPending) return;
        FRestructureFieldDefsPending = false;
        FRestructureFieldDefs.Assign(FAdvFieldDefs);
    }
    void TakeRestructureFieldDefsLater() {
        FRestructureFieldDefsPending = true;
        FAdvFieldDefsKept = false;
    }
    // Closing handed the advanced definitions of the open, as they were made from the cursor's, to the
    // restructure definitions, and nothing has asked for these since: an open of the same structure takes
    // them back instead of making them again (InternalInitFieldDefs compares them member for member).
    bool FAdvFieldDefsKept = false;
    // FieldDefs.Update: the definitions of the cursor, made anew unless they are the kept ones.
    void UpdateFieldDefs();
    // What the last open with default fields made its definitions, fields and field reads of: the
    // cursor's definitions version (its visible list made at it), its constraints' version, and the
    // column of each visible field. Valid from the end of that open while nothing else made or
    // changed them (FieldDefs not handed out, FFieldDefs at DefsChanges, the advanced definitions
    // kept). An open whose cursor shows the same then takes them all again without comparing them.
    struct TStructureStamp {
        bool Valid = false;
        uint64_t FieldsVersion = 0;
        uint64_t ConstraintsVersion = 0;
        uint64_t DefsChanges = 0;
        std::vector<int32_t> Columns;
        // The cursor showed all of its table's fields as they are (no projection): the visible list
        // then follows from FieldsVersion alone.
        bool AllFields = false;
    };
    TStructureStamp FStamp;
    bool FOpeningDefaultFields = false; // InternalOpen asks for the definitions of default fields
    bool FStructureAsStamped = false;   // InternalInitFieldDefs found the stamp's structure
    bool SameStructureAsStamp() const;
    void StampStructure();

private:
    uint8_t* CalcArea(TRecordBuffer buffer) const;
    // Tells the bound text fields how many bytes a read of theirs always writes (TField::ReadFill),
    // and makes FFieldReads for the cursor.
    void SetFieldReadFills();
    // Where a stored field's value lies in every record buffer of the cursor FFieldReadsCursor, made
    // when the fields are bound: its null bit and its slot. Only fields whose record form is their
    // native form have one (others convert: dates and times, narrow signed and unsigned integers,
    // single and extended floats, BLOBs, calculated and lookup fields).
    struct TFieldRead {
        const TField* Field = nullptr; // the field it was made for (nullptr: none)
        int32_t NullByte = 0;          // the byte and bit of the physical field's null flag
        uint8_t NullMask = 0;
        int32_t Offset = 0;            // MemoryOffset of the slot
        int32_t Size = 0;              // MemoryDataSize
        int32_t ReadFill = 0;          // what SetFieldReadFills gave the field (only such fields get one)
        bool IsNullIn(const uint8_t* record) const { return (record[NullByte] & NullMask) != 0; }
    };
    // The place of field's value, or nullptr when it has none (or the fields or cursor changed since).
    const TFieldRead* DirectRead(const TField* field) const {
        const auto i = static_cast<size_t>(field->Index());
        if (FFieldReadsCursor != FHandle || i >= FFieldReads.size()) return nullptr;
        const TFieldRead& r = FFieldReads[i];
        return r.Field == field ? &r : nullptr;
    }
    std::vector<TFieldRead> FFieldReads; // by field index
    const TABSCursor* FFieldReadsCursor = nullptr;
    // The field reads of the last cursor, for an open of the same structure (FStamp).
    std::vector<TFieldRead> FKeptFieldReads;
    // SetFieldReadFills for the stamp's structure: the kept reads, bound to the fields of this open.
    void TakeKeptFieldReads();
    bool FSearchingRecord = false; // FindRecord applies OnFilterRecord also while Filtered is off
    bool FHandleOnly = false;      // OpenHandle made FHandle; the dataset is closed
    bool FBrowsesNoRows = false;   // SetBrowsesNoRows
protected:
    // CreateHandle runs for OpenHandle: work only the dataset's open needs may wait for it.
    bool FOpeningHandleOnly = false;
    // The wide-text cells of calculated fields: index 0 is never used (an empty reference).
    std::vector<String> FCalcCells{String()};
    std::vector<uint32_t> FFreeCalcCells;
};

} // namespace brimlow
