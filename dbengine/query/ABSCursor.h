// The engine cursor over one table: its open options, its own copies of the table's definitions, the
// record buffer layout it shares with the dataset, the position, the active index, filters, range and
// distinct. The abstract operations (in their fixed order) are implemented by the local cursor
// (ABSLocalEngine.h); this unit gives the field, buffer, position and view helpers. What the storage
// engine reads and writes of a cursor, the record buffer layout among it, is its base
// (ABSStorageCursor.h).
//
// Saved position (SavePosition), 8 bytes from the engine memory manager:
//   0  1  FirstPosition   1  1  LastPosition   2  4  CurrentRecordID.PageNo   6  2  .PageItemNo
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/query/ABSSession.h"
#include "dbengine/storage/ABSConstraintDefs.h"
#include "dbengine/storage/ABSCryptoTypes.h"
#include "dbengine/storage/ABSExpressionIntf.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSLockFiles.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSRecordManager.h"
#include "dbengine/storage/ABSScanConditions.h"
#include "dbengine/storage/ABSSearchCondition.h"
#include "dbengine/storage/ABSStorageCursor.h"
#include "platform/core/String.h"
#include "platform/core/Variant.h"

namespace brimlow {

class TABSDataSet;
class TABSRecordBitmap;
class TABSStream;
enum class TABSBLOBOpenMode : uint8_t;
// The SQL layer's operators (its expression nodes); only passed through here.
enum class TABSDataOperator : uint8_t;

inline constexpr int32_t kABSSavedPositionSize = 8;
inline constexpr int32_t kABSBookmarkSize = 6;

class TABSLocalCursor;

class TABSCursor : public TABSStorageCursor {
public:
    TABSCursor();
    // Frees what the cursor owns: the distinct buffer, the filter expression and the record bitmap.
    ~TABSCursor() override;
    TABSCursor(const TABSCursor&) = delete;
    TABSCursor& operator=(const TABSCursor&) = delete;

    // The cursor as the local engine's (nullptr for another implementation), without a cast's cost on
    // the paths every statement takes.
    virtual TABSLocalCursor* AsLocalCursor() { return nullptr; }

    // --- the operations a cursor implementation gives, in their fixed order ---------------------------
    virtual void CreateTable(const TABSFieldDefs& fieldDefs, const TABSIndexDefs& indexDefs,
                             const TABSConstraintDefs& constraintDefs) = 0;
    virtual void DeleteTable() = 0;
    virtual void EmptyTable() = 0;
    virtual void RenameTable(StringView newTableName) = 0;
    // Builds the field lists and the record layout (above) from the table's definitions.
    virtual void InternalInitFieldDefs() = 0;
    virtual void OpenTableByFieldDefs(const TABSFieldDefs& fieldDefs, const TABSIndexDefs& indexDefs,
                                      const TABSConstraintDefs& constraintDefs) = 0;
    virtual void CloseTable() = 0;
    virtual void LockTableData() = 0;
    virtual void UnlockTableData() = 0;
    virtual bool LockTable(TABSLockType lockType, int32_t tryCount, int32_t delay, bool allowXIRWAfterSIRW) = 0;
    virtual bool UnlockTable(TABSLockType lockType, bool ignoreIfNoLock) = 0;
    // One try of ltRW and, once it is granted, of ltXIRW (hasXIRW answers whether it was): the locks
    // a statement that changes rows holds. Both are released with UnlockTable. A retry (a wait's
    // further try) asks first, without the table's lock mutex, whether the table is still held.
    virtual bool LockTableForChange(bool& hasXIRW, bool retry = false);
    // Renames a field of FieldDefs: 30345 when it does not exist, 30346 when the new name does.
    virtual void RenameField(StringView fieldName, StringView newFieldName);
    virtual TABSIndexDefs& GetIndexDefs();
    virtual void AddIndex(TABSIndexDef& indexDef) = 0;
    virtual void DeleteIndex(StringView name) = 0;
    virtual void DeleteAllIndexes() = 0;
    virtual String FindOrCreateIndex(TABSStringList& fieldNames, const TABSStringList& ascDescList,
                                     const TABSStringList& caseSensitivityList, bool& isCreated) = 0;
    virtual bool IndexExists(TABSStringList& fieldNames, const TABSStringList& ascDescList,
                             const TABSStringList& caseSensitivityList) = 0;
    virtual void CopyFieldValue(int32_t srcFieldNo, bool directAccess, int32_t destFieldNo, TABSCursor* destCursor) = 0;
    virtual void InternalInitRecord(uint8_t* recordBuffer, bool insertMode) = 0;
    void FreeRecordBuffer(uint8_t*& buffer) override;
    virtual int64_t GetRecordCount() = 0;
    virtual TABSGetRecordResult GetRecordBuffer(TABSGetRecordMode getRecordMode) = 0;
    virtual void SetRecNo(int64_t value) = 0;
    virtual int64_t GetRecNo() = 0;
    virtual int32_t CompareRecordsOrder(const TABSPageItemID& recordID1, const TABSPageItemID& recordID2) = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalInsert() = 0;
    virtual void InternalEdit() = 0;
    virtual void InternalCancel(bool toInsert) = 0;
    virtual void InternalPost(bool toInsert) = 0;
    virtual void InternalDelete() = 0;
    virtual void ApplyDistinct(TABSStringList& fieldNames, const TABSStringList& ascDescList,
                               const TABSStringList& caseSensitivityList) = 0;
    virtual void ActivateFilters(StringView filterText, bool caseInsensitive, bool partialKey) = 0;
    virtual void DeactivateFilters() = 0;
    virtual bool Locate(StringView keyFields, const Variant& keyValues, bool caseInsensitive, bool partialKey) = 0;
    virtual bool FindKey(TABSSearchCondition searchCondition) = 0;
    virtual bool IsAnyRecordMatchCondition(StringView fieldName, TABSDataOperator op, const TABSVariant& value) = 0;
    // A stream over a BLOB field of the current record (fieldNo counts visible fields), listed in the
    // cursor's BLOB streams; nullptr when a multi-user table lock could not be had.
    virtual TABSStream* InternalCreateBlobStream(bool toInsert, bool toEdit, int32_t fieldNo, TABSBLOBOpenMode openMode,
                                                 bool canDoGetRecordBuffer) = 0;
    virtual void InternalCloseBLOB(int32_t fieldNo) = 0;
    virtual void ClearBLOBStreams(bool writeOnly) = 0;
    virtual int64_t LastAutoincValue(int32_t fieldNo) = 0;
    virtual void BeginBatchUpdate() = 0;
    virtual void EndBatchUpdate() = 0;
    virtual void CancelBatchUpdate() = 0;
    virtual bool CheckConstraints(bool toInsert) = 0;

    // --- fields and buffers ---------------------------------------------------------------------------
    // Field fieldNo (visible numbering) of recordBuffer in the dataset's field format; false when null.
    // 10005 beyond the visible fields.
    bool GetFieldData(int32_t fieldNo, void* buffer, const uint8_t* recordBuffer);
    // 10006 beyond the visible fields; no buffer or an empty text makes the field null.
    void SetFieldData(int32_t fieldNo, const void* buffer, uint8_t* recordBuffer);
    // The field of the current record: physical numbering with directAccess (20191 beyond), else
    // visible (10317 beyond). A null field leaves value null without touching its type.
    void GetFieldValue(TABSVariant& value, int32_t fieldNo, bool directAccess);
    // Writes into recordBuffer (nullptr: the current record); 20192 / 20193 beyond. The null bit is
    // cleared before the value is converted, so a failed conversion leaves the field not null.
    void SetFieldValue(TABSVariant& value, int32_t fieldNo, bool directAccess, uint8_t* recordBuffer = nullptr);
    // Zeroes what follows the text of every text field, and the whole of a null text field.
    void ClearStringFieldsGarbage(uint8_t* recordBuffer);
    uint8_t* AllocateRecordBuffer() const override;
    // FKeyBufferSize bytes, not filled.
    uint8_t* AllocateKeyRecordBuffer() const;
    void InternalInitKeyBuffer(uint8_t* recordBuffer);

    // The position (FirstPosition, LastPosition, CurrentRecordID) in a new 8-byte block.
    ABSMemPtr SavePosition() const override;
    void RestorePosition(const uint8_t* pos) override;
    // Frees a saved position; pos is empty afterwards.
    static void FreePosition(ABSMemPtr& pos) { pos.reset(); }

    // --- view -----------------------------------------------------------------------------------------
    void DisableRecordBitmap();
    // The visible fields: the named ones, renamed to their aliases (a taken alias gets "_1", "_2", ...).
    // 10321 for lists of different lengths, 10322 for none, 10323 for an unknown name.
    void ApplyProjection(const TABSStringList& fieldNames, const TABSStringList& aliases);
    // Empties VisibleFieldDefs (before a projection replaces them); a local cursor hands a list of
    // all the table's fields to the table for its next cursor instead of freeing it.
    virtual void ReleaseVisibleFieldDefs() { VisibleFieldDefs.Clear(); }
    void ResetRange();
    void ApplyRange(uint8_t* startBuffer, uint8_t* endBuffer, int32_t startKeyFieldCount, int32_t endKeyFieldCount,
                    bool startExclusive, bool endExclusive);
    void SetSQLFilter(TABSBaseExpression* filterExpr) {
        FSQLFilterExpression = filterExpr;
        FKeptScanPlan.reset();
    }
    // IndexName := value; FIndexID := that index's id, or -1 (physical order) when there is none.
    void SetIndexName(StringView value);
    // The definitions version (ABSNewDefinitionsVersion) of the table's fields that FieldDefs is known
    // to equal; 0 when it is not known (no two tables, nor two states of one table's fields, share one).
    virtual uint64_t FieldDefsVersion() const { return 0; }
    // The FieldDefsVersion at which VisibleFieldDefs was made from FieldDefs, while FieldDefs is still
    // at it: each visible definition is then a copy of the FieldDefs entry its FieldNoReference names,
    // under its own name. 0 when that is not known.
    virtual uint64_t VisibleDefsVersion() const { return 0; }
    // Whether VisibleFieldDefs, at a nonzero VisibleDefsVersion, is the list of all of FieldDefs in
    // their order under their own names (no projection): the same list for the same version.
    virtual bool VisibleDefsListAllFields() const { return false; }
    // The definitions version of the table's constraints that FConstraintDefs equals; 0 when not known.
    virtual uint64_t ConstraintDefsVersion() const { return 0; }

    int64_t RecordCount() { return GetRecordCount(); }

    bool FSettingProjection = false;       // the owner re-initialises a projection: VisibleFieldDefs kept
    // The FieldDefsVersion the last ApplyProjection made VisibleFieldDefs from (0: none, or failed).
    uint64_t FProjectionDefsVersion = 0;
    String IndexName;
    bool FReadOnly = false;
    bool FInMemory = false;                // cursor of a table in the MEMORY database
    bool FIsOpen = false;
    bool FIsRepairing = false;
    bool FIsDesignMode = false;            // a missing memory table is made at open, dropped at close
    int32_t ErrorCode = 0;                 // result of the last edit, post, cancel or delete; 0 = success
    String ErrorMessage;                   // the text of ErrorCode -8
    std::exception_ptr ErrorCause;         // the failure behind ErrorCode -8

    TABSPassword FPassword;
    TABSCompression FBLOBCompression;
    TABSFieldDefs VisibleFieldDefs;        // what the owner sees; FieldNoReference = physical number
    std::unique_ptr<TABSIndexDefs> FIndexDefs;           // copy of the table's indexes while open
    std::unique_ptr<TABSConstraintDefs> FConstraintDefs; // copy of the table's constraints while open
    // The room a fill of the cursor's table works in (a row and the empty record), kept with the
    // cursor for its next fill: a result table kept for the next run of a statement is filled again.
    std::vector<uint8_t> FFillBuffer;

    int32_t CurrentIndexID = -1;
};

} // namespace brimlow
