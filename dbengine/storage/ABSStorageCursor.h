// What the storage engine reads and writes of a cursor: the table it names, its session, the record
// buffers and their layout, the position, the active index, the filters, range and distinct of its view,
// and what a table data keeps in it between calls (the record bitmap of a restricted view, the index
// position cache, the kept scan plan). The query layer's cursor (ABSCursor.h) derives from it, sets the
// layout and the view, and implements the operations below; the storage engine uses nothing else of a
// cursor.
//
// Record buffer of a cursor (the memory record, then the bookmark):
//   offset                 size  content
//   0                      B     null bitmap, B = ceil(field count / 8) = FFieldValuesOffset
//   B                      ...   the fields at their MemoryOffset, packed
//   FBookmarkOffset        6     the record's TABSPageItemID: PageNo Int32, PageItemNo UInt16, LE
//   FBookmarkOffset + 6    1     bookmark flag (0 current, 1 before first, 2 after last, 3 inserted)
// FRecordSize = FRecordBufferSize = FCalculatedFieldsOffset = FBookmarkOffset + 7: a dataset's
// calculated fields follow. A key buffer (FKeyBufferSize = FBookmarkOffset + 6) is the same without
// the flag; its 6 bytes at FKeyOffset = FBookmarkOffset hold the owner's key data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSExpressionIntf.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSRecordBitmap.h"
#include "dbengine/storage/ABSScanConditions.h"
#include "dbengine/storage/ABSStorageSession.h"
#include "platform/core/String.h"

namespace brimlow {

// The dataset that owns a cursor (the query layer's): the storage engine only hands it to the record
// filter.
class TABSDataSet;

// The owner's record filter: called with a record buffer and the owning dataset; true keeps the record.
using TABSFilterRecordEvent = std::function<bool(uint8_t* recordBuffer, TABSDataSet* dataset)>;

class TABSStorageCursor {
public:
    virtual ~TABSStorageCursor() = default;
    TABSStorageCursor(const TABSStorageCursor&) = delete;
    TABSStorageCursor& operator=(const TABSStorageCursor&) = delete;

    // The position (FirstPosition, LastPosition, CurrentRecordID) in a new block from the engine
    // memory manager.
    virtual ABSMemPtr SavePosition() const = 0;
    // Copies a saved position back. Requires: pos came from SavePosition.
    virtual void RestorePosition(const uint8_t* pos) = 0;
    // A zeroed block of FRecordBufferSize bytes from the engine memory manager (the caller frees it
    // with FreeRecordBuffer).
    virtual uint8_t* AllocateRecordBuffer() const = 0;
    // Frees a buffer of AllocateRecordBuffer and sets the variable to nullptr (nothing for nullptr).
    virtual void FreeRecordBuffer(uint8_t*& buffer) = 0;

    bool IsIndexApplied() const { return FIndexID != -1; }
    bool IsDistinctApplied() const { return FDistinctFieldCount > 0; }
    bool IsFilterApplied() const {
        return FFilterExpression != nullptr || static_cast<bool>(FilterRecord) || FSQLFilterExpression != nullptr;
    }
    bool IsRangeApplied() const { return FRangeStartBuffer != nullptr || FRangeEndBuffer != nullptr; }
    bool IsViewRestricted() const { return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied(); }

    String TableName;
    int32_t FIndexID = -1;                 // object id of the active index; -1: physical order
    bool Exclusive = false;                // a table data sets it while it deletes, empties or renames
    bool FTemporary = false;               // cursor of a temporary table
    TABSStorageSession* Session = nullptr; // not owned
    bool FTableLockedByCursor = false;     // set by the table data while the cursor's table lock is held
    bool FBatchUpdate = false;             // record changes wait for the end of the batch
    bool FDisableTempFiles = false;        // no temporary files for this cursor's temporary data
    // Set by a statement that changes rows it has just read while it holds the table data and no other
    // process writes: a post or delete skips the check that the stored record is still as read, and a
    // delete does not look for the neighbouring record to stand on afterwards.
    bool FChangesRowsJustRead = false;
    // Set by a statement that places the cursor on each row it changes itself (in every mode): a delete
    // does not look for the neighbouring record to stand on afterwards.
    bool FStatementPlacesCursor = false;
    // Set while the cursor finds or builds the index of a distinct view: the view reads one record per
    // group, so a temporary index built for it decodes its key fields only and keeps no record copies.
    bool FBuildingDistinctIndex = false;

    uint8_t* FCurrentRecordBuffer = nullptr; // the current record; set by the owner, not owned
    uint8_t* FEditRecordBuffer = nullptr;    // the owner's copy of the record as editing began; not owned
    uint8_t* FDistinctRecordBuffer = nullptr; // the engine's, for distinct views; owned
    // Set by a reader that looks at these fields of the records alone (the table's field numbers): a
    // step of a walk in physical order over the whole table decodes only them into
    // FCurrentRecordBuffer, whose other fields keep what they held. Empty: whole records.
    std::vector<int32_t> FDecodeFieldNos;
    // Set by a reader that looks at the fields of the cursor's index alone: a step of a walk along the
    // index (no filter, range or distinct) fills those fields of FCurrentRecordBuffer from the entry's
    // key where it holds them whole, without reading the record; the other fields keep what they held.
    bool FKeyFieldsOnly = false;

    TABSFieldDefs FieldDefs;               // the table's fields with their offsets (physical numbering)

    // The visible-record set of filters, range and distinct, made by the table data when the view is
    // restricted. Only the cursor holds it, in its own memory: an open allocates nothing for it.
    std::optional<TABSRecordBitmap> FRecordBitmap;
    TABSIndexPositionCache FIndexPositionCache;
    // A walk whose search found no index range worth scanning keeps going through the table: the
    // direction (1 forward, 2 backward, 0 none) and the table state that choice was made under.
    uint8_t FWholeTableWalk = 0;
    int32_t FWholeTableWalkState = 0;
    // The last search's plan of the cursor's own view (TABSTableData::ScanForRecord); nullptr: none.
    std::unique_ptr<TABSKeptScanPlan> FKeptScanPlan;

    // Record layout.
    int32_t FRecordBufferSize = 0;
    int32_t FRecordSize = 0;               // FBookmarkOffset + 7
    int32_t FKeyBufferSize = 0;            // FBookmarkOffset + 6
    int32_t FKeyOffset = 0;                // FBookmarkOffset
    int32_t FKeyFieldCount = 0;            // key columns of a FindKey; set by the owner
    int32_t FFieldValuesOffset = 0;
    int32_t FCalculatedFieldsOffset = 0;   // FRecordSize
    int32_t FBookmarkOffset = 0;           // where the record id is kept in a record buffer
    uint8_t* FKeyBuffer = nullptr;         // key record of FindKey; not owned

    // Filters: the owner's (owned), the SQL layer's (not owned). A filter that also implements
    // TABSIndexScanExpression lets a search plan index ranges from it.
    std::unique_ptr<TABSBaseExpression> FFilterExpression;
    TABSBaseExpression* FSQLFilterExpression = nullptr;

    uint8_t* FRangeStartBuffer = nullptr;  // range limits (record buffers); not owned
    uint8_t* FRangeEndBuffer = nullptr;
    bool FRangeStartExclusive = false;
    bool FRangeEndExclusive = false;
    int32_t FRangeStartKeyFieldCount = 0;
    int32_t FRangeEndKeyFieldCount = 0;
    int32_t FDistinctFieldCount = 0;       // fields of the applied distinct; 0 = none

    TABSPageItemID CurrentRecordID{0, 0};
    bool FirstPosition = false;            // before the first record
    bool LastPosition = false;             // after the last record
    TABSFilterRecordEvent FilterRecord;
    TABSDataSet* Dataset = nullptr;        // the owning dataset; not owned

protected:
    TABSStorageCursor() = default;
};

// Saves a cursor's position and restores it (and frees the saved block) when the scope ends, on every
// path.
class TABSCursorPositionGuard {
public:
    explicit TABSCursorPositionGuard(TABSStorageCursor* cursor)
        : FCursor(cursor), FPos(cursor ? cursor->SavePosition() : ABSMemPtr()) {}
    ~TABSCursorPositionGuard() {
        if (FCursor && FPos) FCursor->RestorePosition(FPos.get());
    }
    TABSCursorPositionGuard(const TABSCursorPositionGuard&) = delete;
    TABSCursorPositionGuard& operator=(const TABSCursorPositionGuard&) = delete;

private:
    TABSStorageCursor* FCursor;
    ABSMemPtr FPos;
};

} // namespace brimlow
