// The engine cursor: the state of one open view of a table that the storage engine reads and writes
// (position, record buffers and their layout, the applied index, filters, range and distinct) and the
// position and buffer helpers the engine uses.
//
// Record buffer of a cursor (the memory record, then the bookmark):
//   offset                 size  content
//   0                      B     null bitmap, B = ceil(field count / 8) = FFieldValuesOffset
//   B                      ...   the fields at their MemoryOffset, packed
//   FBookmarkOffset        6     the record's TABSPageItemID: PageNo Int32, PageItemNo UInt16, LE
//   FBookmarkOffset + 6    1     bookmark flag (0 current, 1 before first, 2 after last, 3 inserted)
// A key buffer (FKeyBufferSize) is the same without the flag.
//
// Saved position (SavePosition), 8 bytes from the engine memory manager:
//   0  1  FirstPosition   1  1  LastPosition   2  4  CurrentRecordID.PageNo   6  2  .PageItemNo
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "dbengine/query/ABSExpressionIntf.h"
#include "dbengine/query/ABSFieldDefs.h"
#include "dbengine/query/ABSSession.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSRecordManager.h"
#include "dbengine/storage/ABSScanConditions.h"
#include "platform/core/String.h"

namespace brimlow {

class TABSDataSet;
class TABSRecordBitmap;

// The owner's record filter: called with a record buffer and the owning dataset; true keeps the record.
using TABSFilterRecordEvent = std::function<bool(uint8_t* recordBuffer, TABSDataSet* dataset)>;

inline constexpr int32_t kABSSavedPositionSize = 8;
inline constexpr int32_t kABSBookmarkSize = 6;

class TABSCursor {
public:
    TABSCursor();
    // Frees what the cursor owns: the distinct buffer, the filter expression and the record bitmap.
    virtual ~TABSCursor();
    TABSCursor(const TABSCursor&) = delete;
    TABSCursor& operator=(const TABSCursor&) = delete;

    // The position (FirstPosition, LastPosition, CurrentRecordID) in a new 8-byte block.
    ABSMemPtr SavePosition() const;
    // Copies a saved position back. Requires: pos came from SavePosition.
    void RestorePosition(const uint8_t* pos);
    // Frees a saved position; pos is empty afterwards.
    static void FreePosition(ABSMemPtr& pos) { pos.reset(); }

    // A zeroed block of FRecordBufferSize bytes from the engine memory manager (the caller frees it
    // with FreeRecordBuffer).
    uint8_t* AllocateRecordBuffer() const;
    // Frees a buffer of AllocateRecordBuffer and sets the variable to nullptr (nothing for nullptr).
    virtual void FreeRecordBuffer(uint8_t*& buffer);

    bool IsIndexApplied() const { return FIndexID != -1; }
    bool IsDistinctApplied() const { return FDistinctFieldCount > 0; }
    bool IsFilterApplied() const {
        return FFilterExpression != nullptr || static_cast<bool>(FilterRecord) || FSQLFilterExpression != nullptr;
    }
    bool IsRangeApplied() const { return FRangeStartBuffer != nullptr || FRangeEndBuffer != nullptr; }
    bool IsViewRestricted() const { return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied(); }

    String TableName;
    int32_t FIndexID = -1;                 // object id of the active index; -1: physical order
    TABSBaseSession* Session = nullptr;    // not owned
    bool Exclusive = false;                // a table data sets it while it deletes, empties or renames
    bool FTemporary = false;               // cursor of a temporary table
    bool FTableLockedByCursor = false;     // set by the table data while the cursor's table lock is held
    bool FBatchUpdate = false;             // record changes wait for the end of the batch
    bool FDisableTempFiles = false;        // no temporary files for this cursor's temporary data
    bool FIsRepairing = false;

    uint8_t* FCurrentRecordBuffer = nullptr; // the current record; set by the owner, not owned
    uint8_t* FEditRecordBuffer = nullptr;    // during an update, the record as stored; not owned
    uint8_t* FDistinctRecordBuffer = nullptr; // the engine's, for distinct views; owned

    TABSFieldDefs FieldDefs;               // the table's fields with their offsets

    // The visible-record set of filters, range and distinct, made by the table data when the view is
    // restricted. Only the cursor holds it; a shared handle lets this unit do without its definition.
    std::shared_ptr<TABSRecordBitmap> FRecordBitmap;
    TABSIndexPositionCache FIndexPositionCache;

    int32_t FRecordBufferSize = 0;
    int32_t FRecordSize = 0;
    int32_t FFieldValuesOffset = 0;
    int32_t FBookmarkOffset = 0;           // where the record id is kept in a record buffer
    int32_t FKeyBufferSize = 0;
    int32_t FKeyFieldCount = 0;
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
};

// Saves a cursor's position and restores it (and frees the saved block) when the scope ends, on every
// path.
class TABSCursorPositionGuard {
public:
    explicit TABSCursorPositionGuard(TABSCursor* cursor)
        : FCursor(cursor), FPos(cursor ? cursor->SavePosition() : ABSMemPtr()) {}
    ~TABSCursorPositionGuard() {
        if (FCursor && FPos) FCursor->RestorePosition(FPos.get());
    }
    TABSCursorPositionGuard(const TABSCursorPositionGuard&) = delete;
    TABSCursorPositionGuard& operator=(const TABSCursorPositionGuard&) = delete;

private:
    TABSCursor* FCursor;
    ABSMemPtr FPos;
};

} // namespace brimlow
