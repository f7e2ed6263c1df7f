// The local cursor's records: initialising, reading and counting, record order, insert, edit, post,
// cancel and delete with their locks between processes and change checks, copying field values,
// searching, batch updates and constraint checks.
#include <cstring>
#include <vector>

#include "dbengine/query/ABSExpressionParse.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSBlobHandles.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSDiskTableData.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Clock.h"
#include "platform/core/Endian.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
// Lock tries and waits between processes.
constexpr int32_t kEditTableTries = 900, kEditTableDelay = 100;
// With 100 ms between tries, a delete outside a transaction makes 15 tries at a record with 14
// waits between them, so about 1.4 s plus the time the table lock takes to come back.
constexpr int32_t kRecordTries = 15, kRecordDelay = 100;
// 2250 tries of 40 ms and the 900 tries of 100 ms below both come to 90 seconds, so a post and a
// delete wait equally long for the table lock. A post just asks more often.
constexpr int32_t kPostTries = 2250;
constexpr uint32_t kPostSleepMs = 40;
constexpr int32_t kDeleteTries = 900;
constexpr uint32_t kDeleteSleepMs = 100;

// A record buffer of the cursor's, freed (with any BLOB value read into it) with the scope.
class TScratchRecord {
public:
    // The buffer has the cursor's own record layout, so it can be handed to ReadStoredRecord and
    // SameRecordContent directly. The cursor has to outlive the scratch record, which keeps a
    // reference to it.
    explicit TScratchRecord(TABSCursor& cursor) : FCursor(cursor), FBuffer(cursor.AllocateRecordBuffer()) {}
    // An exception leaving a destructor would end the program, so it stops here.
    ~TScratchRecord() {
        try {
            FCursor.FreeRecordBuffer(FBuffer);
        } catch (...) { // a cache that cannot be dropped is reported when the table closes
        }
    }
    // A copy would free the same buffer a second time.
    TScratchRecord(const TScratchRecord&) = delete;
    TScratchRecord& operator=(const TScratchRecord&) = delete;
    uint8_t* Get() const { return FBuffer; }

private:
    TABSCursor& FCursor;
    uint8_t* FBuffer;
};

// Takes the record's position from the buffer rather than from the cursor, which may have moved
// since. The page number is the first four bytes at FBookmarkOffset and the item number the next
// two, little-endian: with the bookmark at 40, bytes 40 to 43 and 44 to 45. InternalPost writes
// the same layout after an insert.
TABSPageItemID BookmarkOf(const TABSCursor& c, const uint8_t* buffer) {
    return TABSPageItemID{LoadLE<int32_t>(buffer + c.FBookmarkOffset), LoadLE<uint16_t>(buffer + c.FBookmarkOffset + 4)};
}
} // namespace

// Tells whether a record changed between two reads. Both buffers must follow this cursor's
// FieldDefs layout. The bookmark and what lies after it are not compared, so the position has no
// part in the answer.
bool TABSLocalCursor::SameRecordContent(const uint8_t* a, const uint8_t* b) const {
    // The null bitmap and every field's bytes; of a BLOB slot only the stored reference counts, not
    // the handle of a value cached in this process.
    const int32_t bitmap = FieldDefs.NullBitmapSize();
    if (std::memcmp(a, b, static_cast<size_t>(bitmap)) != 0) return false;
    for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
        const TABSFieldDef* d = FieldDefs.GetFieldDef(i);
        const int32_t size = ABSIsBlobBaseFieldType(d->BaseFieldType) ? kABSBlobReferenceSize : d->MemoryDataSize;
        // The bytes of a null field are compared too, not just its bit in the bitmap.
        if (std::memcmp(a + d->MemoryOffset, b + d->MemoryOffset, static_cast<size_t>(size)) != 0) return false;
    }
    return true;
}

TABSGetRecordResult TABSLocalCursor::ReadStoredRecord(const TABSPageItemID& id, uint8_t* into) {
    // Read into a buffer of its own, so the owner's buffer (and the BLOB values it holds) stays as it is.
    TABSCursorPositionGuard position(this);
    // GetRecordBuffer fills whatever FCurrentRecordBuffer points to, so the pointer is swapped for
    // the read and put back even when the read throws.
    uint8_t* const saved = FCurrentRecordBuffer;
    ScopeGuard restore([&] { FCurrentRecordBuffer = saved; });
    FCurrentRecordBuffer = into;
    CurrentRecordID = id;
    // Either flag would place the cursor at an end of the table instead of on the record named by
    // CurrentRecordID.
    FirstPosition = LastPosition = false;
    return GetRecordBuffer(TABSGetRecordMode::grmCurrent);
}

// Completes a row that was read with its key fields only. The whole stored record is read over the
// buffer, then the key columns get back the values and null bits that were shown. If a key changed
// in the meantime, a later SameRecordContent against the stored record still sees the difference.
void TABSLocalCursor::ReadShownRecordWhole(uint8_t* buffer) {
    // Without an active index there are no key columns to keep, and without FKeyFieldsOnly the row
    // is left as it was read.
    if (!FKeyFieldsOnly || !buffer || FIndexID == -1) return;
    const TABSIndexDef* index = FIndexDefs ? FIndexDefs->GetIndexDefByObjectId(FIndexID) : nullptr;
    if (!index) return;
    LockTableData();
    ScopeGuard unlockData([this] { UnlockTableData(); });
    // The read below writes into this same buffer, so the shown bytes are copied first.
    const std::vector<uint8_t> shown(buffer, buffer + FRecordSize);
    if (ReadStoredRecord(BookmarkOf(*this, buffer), buffer) != TABSGetRecordResult::grrOK) {
        // A failed read may have left part of a record behind, so the caller gets back exactly
        // what it had.
        std::memcpy(buffer, shown.data(), shown.size());
        return;
    }
    for (int32_t k = 0; k < index->ColumnCount(); ++k) {
        const int32_t no = FieldDefs.GetDefNumberByName(index->GetColumn(k).FieldName);
        const TABSFieldDef* d = no >= 0 ? FieldDefs.GetFieldDef(no) : nullptr;
        if (!d) continue;
        // Field 10, for example, has its null bit in byte 1 (10 >> 3) under mask 4 (1 << (10 &
        // 7)). The next line clears that bit and takes it from the shown copy, leaving the seven
        // neighbouring fields' bits as just read.
        const auto bit = static_cast<uint8_t>(1u << (no & 7));
        buffer[no >> 3] = static_cast<uint8_t>((buffer[no >> 3] & ~bit) | (shown[static_cast<size_t>(no >> 3)] & bit));
        std::memcpy(buffer + d->MemoryOffset, shown.data() + d->MemoryOffset, static_cast<size_t>(d->MemoryDataSize));
    }
}

// The caller must hold the table data lock, and holds it again on every way out, by result or by
// exception, because its own scope guard will unlock it once. That lock is recursive: if the
// thread holds it more than once, the unlock here does not let other threads in. True means the
// table lock is held, false that the tries ran out.
bool TABSLocalCursor::LockTablePolling(TABSLockType lockType, int32_t tries, uint32_t sleepMs) {
    for (int32_t i = 0; i < tries; ++i) {
        if (LockTable(lockType, 1, 0, true)) return true;
        // Other sessions of this process may need the table data meanwhile; the wait tries again
        // after each of its short pauses, holding the table data only for the try.
        UnlockTableData();
        // Tracks whether the callback left the table data locked when an exception passes, so that
        // the handler neither locks it twice nor returns without it.
        bool dataLocked = false;
        try {
            const bool taken = ABSPauseUntil(sleepMs, [&] {
                LockTableData();
                dataLocked = true;
                if (LockTable(lockType, 1, 0, true)) return true;
                UnlockTableData();
                dataLocked = false;
                return false;
            });
            if (taken) return true;
        } catch (...) {
            if (!dataLocked) LockTableData();
            throw;
        }
        // The callback gave the table data back after its last failed try, so it is taken again
        // for the next pass or for the return.
        LockTableData();
    }
    return false;
}

// Called with the table data and the table lock held. It returns 0 with both and the record lock
// held, -12 when the record stayed locked (the table lock is then still held), and -13 when the
// table lock could not be taken again after a wait. The table data is locked on every return, and
// InternalDelete relies on these differences when it releases.
int32_t TABSLocalCursor::LockRecordForDelete(TABSLockType tableLock, const TABSPageItemID& id) {
    auto* disk = static_cast<TABSDiskTableData*>(FTableData);
    // A transaction's table lock is kept to its end: the wait holds it, as the record lock's own
    // wait does.
    if (Session->InTransaction)
        return disk->LockRecord(Session->SessionID, id, kRecordTries, kRecordDelay) ? 0 : -12;
    for (int32_t i = 0;; ++i) {
        if (disk->LockRecord(Session->SessionID, id, 1, 0)) return 0;
        // The count is checked before the table lock is given up: the 15th failed try, with i at
        // 14, returns while that lock is still held.
        if (i + 1 >= kRecordTries) return -12;
        // An edit of the record in another process ends with a post, which needs the table lock
        // this delete holds: keeping it through the wait would only make the wait run out. The
        // wait asks again after each of its short pauses (table data, table lock, then the record),
        // so a record freed early is taken early.
        (void)UnlockTable(tableLock, false);
        UnlockTableData();
        bool relocked = false;
        try {
            const bool taken = ABSPauseUntil(kRecordDelay, [&] {
                LockTableData();
                relocked = true;
                if (LockTable(tableLock, 1, 0, true)) {
                    // Success leaves the table data, table and record locks all held, as the
                    // caller expects. If the record is still taken, the table lock goes again
                    // before the next pause so that the other process can post.
                    if (disk->LockRecord(Session->SessionID, id, 1, 0)) return true;
                    (void)UnlockTable(tableLock, false);
                }
                UnlockTableData();
                relocked = false;
                return false;
            });
            if (taken) return 0;
            // The callback ended by unlocking the table data, and LockTablePolling below must be
            // entered with it locked.
            LockTableData();
            relocked = true;
        } catch (...) {
            if (!relocked) LockTableData();
            throw;
        }
        // The next pass must try the record with the table lock held, as the first one did. On
        // failure that lock is not held, hence a code different from -12.
        if (!LockTablePolling(tableLock, kDeleteTries, kDeleteSleepMs)) return -13;
    }
}

// --- buffers, reading, counting ---------------------------------------------------------------------------

void TABSLocalCursor::InternalInitRecord(uint8_t* recordBuffer, bool insertMode) {
    // BLOB losses noted for the previous row must not make InternalPost refuse this one.
    if (insertMode) FUnstoredBLOBs.clear(); // a new row
    const int32_t bitmap = FieldDefs.NullBitmapSize();
    // A set bit means null, so the record starts with every field null. Fields given a default
    // value are filled in at the end, for inserts only.
    std::memset(recordBuffer, 255, static_cast<size_t>(bitmap));
    const int32_t rest = FieldDefs.GetMemoryRecordBufferSize() - bitmap;
    if (rest > 0) std::memset(recordBuffer + bitmap, 0, static_cast<size_t>(rest));
    if (!FTemporary && insertMode && FTableData && FTableData->FieldManager())
        FTableData->FieldManager()->ApplyDefaultValuesToRecordBuffer(Session, recordBuffer);
}

void TABSLocalCursor::FreeRecordBuffer(uint8_t*& buffer) {
    // Cached BLOB values are reached through handles in the buffer, so they go before the memory
    // does. After CloseTable has cleared FTableData, just the memory is freed.
    if (buffer && FTableData) FTableData->ClearBlobsCacheInRecordBuffer(buffer);
    TABSCursor::FreeRecordBuffer(buffer);
}

int64_t TABSLocalCursor::GetRecordCount() {
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    return FTableData->GetRecordCount(this);
}

TABSGetRecordResult TABSLocalCursor::GetRecordBuffer(TABSGetRecordMode getRecordMode) {
    // A closed table is reported as a result here, while the counting and numbering methods raise.
    if (!FTableData) return TABSGetRecordResult::grrError;
    // The table data holds its own lock over the whole read: taking it here too would only count up
    // the recursive lock once more for every row.
    return FTableData->GetRecordBuffer(this, getRecordMode);
}

void TABSLocalCursor::SetRecNo(int64_t value) {
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    FTableData->SetRecNo(this, value);
}

int64_t TABSLocalCursor::GetRecNo() {
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    return FTableData->GetRecNo(this);
}

void TABSLocalCursor::InternalFirst() {
    // Nothing is read here: the flags merely tell the next read where to start.
    FirstPosition = true;
    LastPosition = false;
}

void TABSLocalCursor::InternalLast() {
    FirstPosition = false;
    LastPosition = true;
}

// Orders two records as the cursor shows them: by the columns of the active index, then by page
// and item number, so two different records never compare equal once both are read. Without an
// index (5,9) comes before (7,2) by page, and (5,2) before (5,9) by item.
int32_t TABSLocalCursor::CompareRecordsOrder(const TABSPageItemID& recordID1, const TABSPageItemID& recordID2) {
    if (FIndexID != -1 && FTableData && FTableData->IndexManager()) {
        // Both records are read through the cursor itself, so its position and current buffer have
        // to be put back afterwards.
        TABSCursorPositionGuard position(this);
        uint8_t* const saved = FCurrentRecordBuffer;
        uint8_t* b1 = AllocateRecordBuffer();
        uint8_t* b2 = AllocateRecordBuffer();
        ScopeGuard restore([&] {
            FCurrentRecordBuffer = saved;
            TABSCursor::FreeRecordBuffer(b1);
            TABSCursor::FreeRecordBuffer(b2);
        });
        auto read = [&](const TABSPageItemID& id, uint8_t* into) {
            CurrentRecordID = id;
            FirstPosition = LastPosition = false;
            FCurrentRecordBuffer = into;
            return GetRecordBuffer(TABSGetRecordMode::grmCurrent) == TABSGetRecordResult::grrOK;
        };
        // A record that cannot be read sorts first. The first one is asked first, and its failure
        // decides without reading the second.
        if (!read(recordID1, b1)) return -1;
        if (!read(recordID2, b2)) return 1;
        TABSIndex& index = FTableData->IndexManager()->OpenIndex(FIndexID);
        const int32_t columns = index.IndexDef() ? index.IndexDef()->ColumnCount() : 0;
        const int32_t r = index.CompareRecordBuffersByIndex(b1, b2, columns);
        if (r != 0) return r < 0 ? -1 : 1;
    }
    if (recordID1.PageNo != recordID2.PageNo) return recordID1.PageNo < recordID2.PageNo ? -1 : 1;
    if (recordID1.PageItemNo != recordID2.PageItemNo) return recordID1.PageItemNo < recordID2.PageItemNo ? -1 : 1;
    return 0;
}

// --- edit, post, cancel, delete ---------------------------------------------------------------------------

void TABSLocalCursor::InternalEdit() {
    LockTableData();
    ScopeGuard unlockData([this] { UnlockTableData(); });
    ErrorCode = 0;
    FUnstoredBLOBs.clear();
    if (IsTemporaryTable()) {
        ErrorCode = -9;
        return;
    }
    // Single-user cursors and tables not on disk take no locks here, so their rows are first
    // compared in InternalPost.
    if (!MultiUserDisk()) return;
    const TABSLockType t = Session->InTransaction ? TABSLockType::ltXIRW : TABSLockType::ltSIRW;
    if (!LockTable(t, kEditTableTries, kEditTableDelay, true)) {
        ErrorCode = -13;
        return;
    }
    auto* disk = static_cast<TABSDiskTableData*>(FTableData);
    if (!disk->LockRecord(Session->SessionID, CurrentRecordID, kRecordTries, kRecordDelay)) {
        (void)UnlockTable(t, false);
        ErrorCode = -12;
        return;
    }
    // Kept only when the record is still as the owner read it.
    const TABSPageItemID id = CurrentRecordID;
    // An exception during the check releases the locks as well, since Dismiss is reached on
    // success alone.
    ScopeGuard release(QuietAction([&] {
        (void)disk->UnlockRecord(Session->SessionID, id);
        (void)UnlockTable(t, false);
    }));
    {
        TScratchRecord stored(*this);
        if (ReadStoredRecord(id, stored.Get()) != TABSGetRecordResult::grrOK)
            ErrorCode = -6;
        else if (!SameRecordContent(FCurrentRecordBuffer, stored.Get()))
            ErrorCode = -4;
    }
    if (ErrorCode == 0) release.Dismiss();
}

// Writes the current buffer as a new or changed row. The order matters: table lock, autoincrement
// values, constraints, BLOB streams, the comparison with the stored row, then the write. Failures
// are left in ErrorCode: -13 lock, -8 constraints, -1 insert, -6 unreadable, -4 changed, -2
// update.
void TABSLocalCursor::InternalPost(bool toInsert) {
    LockTableData();
    ScopeGuard unlockData([this] { UnlockTableData(); });
    ErrorCode = 0;
    ErrorMessage.clear();
    RaiseUnstoredBLOB(); // a value of the row was lost: nothing is posted
    const bool multiUser = Session && Session->MultiUser;
    const bool disk = IsDiskTable();
    const bool inTransaction = Session && Session->InTransaction;
    if (multiUser && disk) {
        const TABSLockType p = inTransaction ? TABSLockType::ltXIRW : TABSLockType::ltRW;
        if (!LockTablePolling(p, kPostTries, kPostSleepMs)) {
            // The release guard is not set up yet, so an edit's own locks survive this return and
            // the post can be repeated or cancelled.
            ErrorCode = -13;
            return;
        }
    }
    // Every way out releases what this post and the edit before it hold (a transaction keeps them).
    const TABSPageItemID editedID = toInsert ? TABSPageItemID{} : BookmarkOf(*this, FCurrentRecordBuffer);
    ScopeGuard release(QuietAction([&] {
        if (!(multiUser && disk)) return;
        auto* d = static_cast<TABSDiskTableData*>(FTableData);
        // After -8 the row stays in edit, so its record lock and table lock are kept for the next
        // try. In a transaction the edit took ltXIRW instead of ltSIRW, so a missing ltSIRW is
        // accepted there.
        if (!toInsert && ErrorCode != -8) {
            (void)d->UnlockRecord(Session->SessionID, editedID);
            (void)UnlockTable(TABSLockType::ltSIRW, inTransaction);
        }
        if (!inTransaction) (void)UnlockTable(TABSLockType::ltRW, false);
    }));
    try {
        if (toInsert) {
            if (disk) static_cast<TABSDiskTableData*>(FTableData)->LoadMostUpdated(Session ? Session->SessionID : 0);
            // Comes before the constraint check, so that the constraints see the generated values.
            FTableData->FieldManager()->ApplyAutoincsToRecordBuffer(Session, FCurrentRecordBuffer);
        }
        if (!IsTemporaryTable() && FTableData->ConstraintManager()) {
            TABSPageItemID id = CurrentRecordID;
            (void)FTableData->ConstraintManager()->CheckConstraints(Session ? Session->SessionID : 0, FCurrentRecordBuffer,
                                                                   FEditRecordBuffer, toInsert, id, true, true);
        }
    } catch (const std::exception& e) {
        // The exception becomes an error code, with its message and the exception itself kept for
        // the caller. Nothing has been written to the table at this point.
        ErrorCode = -8;
        ErrorMessage = ExceptionMessage(e);
        ErrorCause = std::current_exception();
        return;
    }
    // Reached when the checks have passed, so a post refused with -8 leaves the streams as they
    // were.
    ClearBLOBStreams(true);
    if (toInsert) {
        TABSCursor* self = this;
        ErrorCode = FTableData->InsertRecord(self) ? 0 : -1;
        // The new row's position goes into the buffer because edit, post and delete of it later
        // find the record by this bookmark.
        StoreLE<int32_t>(FCurrentRecordBuffer + FBookmarkOffset, CurrentRecordID.PageNo);
        StoreLE<uint16_t>(FCurrentRecordBuffer + FBookmarkOffset + 4, CurrentRecordID.PageItemNo);
        // This is the last byte of the record: SetRecordLayout counts one byte after the bookmark.
        FCurrentRecordBuffer[FBookmarkOffset + kABSBookmarkSize] = 3;
        return;
    }
    if (!FChangesRowsJustRead) {
        TScratchRecord stored(*this);
        if (ReadStoredRecord(editedID, stored.Get()) != TABSGetRecordResult::grrOK) {
            ErrorCode = -6;
            return;
        }
        // The current buffer already holds the user's changes, so the stored row is compared with
        // the copy from before the edit. InternalDelete has no such changes and compares the
        // current buffer.
        if (FEditRecordBuffer && !SameRecordContent(FEditRecordBuffer, stored.Get())) {
            ErrorCode = -4;
            return;
        }
    }
    // The row updated is the one the buffer's bookmark names, wherever the cursor stood before.
    CurrentRecordID = editedID;
    FirstPosition = LastPosition = false;
    ErrorCode = FTableData->UpdateRecord(this) ? 0 : -2;
}

// Drops the changes of an insert or edit along with the locks InternalEdit took. The table must be
// open, because LockTableData raises otherwise.
void TABSLocalCursor::InternalCancel(bool toInsert) {
    LockTableData();
    ScopeGuard unlockData([this] { UnlockTableData(); });
    ErrorCode = 0;
    const bool multiUser = Session && Session->MultiUser;
    auto* disk = dynamic_cast<TABSDiskTableData*>(FTableData);
    // The locks of the edit go whatever happens to the buffers.
    ScopeGuard release(QuietAction([&] {
        // An insert took no record lock, and without several users or a disk table InternalEdit
        // took none either.
        if (toInsert || !multiUser || !disk) return;
        (void)disk->UnlockRecord(Session->SessionID, CurrentRecordID);
        // Inside a transaction the table lock stays, but the record lock has been given back.
        if (!Session->InTransaction) (void)UnlockTable(TABSLockType::ltSIRW, true);
    }));
    FUnstoredBLOBs.clear();
    CloseEntries(true, false); // the values written are dropped with the row
    if (disk)
        disk->ClearModifiedBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    else
        FTableData->ClearBlobsCacheInRecordBuffer(FCurrentRecordBuffer);
    // A cancelled edit skips this, as its BLOB references still belong to the stored row.
    if (toInsert) FTableData->ClearBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
}

// Deletes the row the buffer's bookmark names, after checking that it is still as the owner read
// it. ErrorCode tells the outcome: -13 or -12 for locks, -10 for a temporary table, -7 when the
// record cannot be read, -5 when it has changed, -3 when the delete itself failed.
void TABSLocalCursor::InternalDelete() {
    LockTableData();
    ScopeGuard unlockData([this] { UnlockTableData(); });
    ErrorCode = 0;
    const bool multiUser = Session && Session->MultiUser;
    auto* disk = dynamic_cast<TABSDiskTableData*>(FTableData);
    const bool inTransaction = Session && Session->InTransaction;
    const TABSLockType d = inTransaction ? TABSLockType::ltXIRW : TABSLockType::ltRW;
    const TABSPageItemID id = BookmarkOf(*this, FCurrentRecordBuffer);
    if (multiUser && disk) {
        if (!LockTablePolling(d, kDeleteTries, kDeleteSleepMs)) {
            ErrorCode = -13;
            return;
        }
        ErrorCode = LockRecordForDelete(d, id);
        if (ErrorCode != 0) {
            // With -13 the table lock was already lost during the wait, so there is none to give
            // back.
            if (ErrorCode == -12) (void)UnlockTable(d, false);
            return;
        }
    }
    // Set up after both locks are held, so it never unlocks something this delete did not get.
    ScopeGuard release(QuietAction([&] {
        if (!(multiUser && disk)) return;
        (void)disk->UnlockRecord(Session->SessionID, id);
        if (!inTransaction) (void)UnlockTable(TABSLockType::ltRW, false);
    }));
    if (IsTemporaryTable()) {
        ErrorCode = -10;
        return;
    }
    if (!FChangesRowsJustRead) {
        TScratchRecord stored(*this);
        if (ReadStoredRecord(id, stored.Get()) != TABSGetRecordResult::grrOK) {
            ErrorCode = -7;
            return;
        }
        // Every byte the owner's record holds before its bookmark, BLOB handles aside.
        if (!SameRecordContent(FCurrentRecordBuffer, stored.Get())) {
            ErrorCode = -5;
            return;
        }
    }
    CurrentRecordID = id;
    FirstPosition = LastPosition = false;
    ErrorCode = FTableData->DeleteRecord(this) ? 0 : -3;
}

// --- copying, searching, batches --------------------------------------------------------------------------

void TABSLocalCursor::CopyFieldValue(int32_t srcFieldNo, bool directAccess, int32_t destFieldNo, TABSCursor* destCursor) {
    // With directAccess the source number counts physical fields, otherwise visible ones. The
    // destination number is always a visible one, and FieldNoReference leads from there to the
    // physical field: visible field 1 with reference 4 uses the bytes and null bit of field 4.
    const TABSFieldDefs& source = directAccess ? FieldDefs : VisibleFieldDefs;
    if (srcFieldNo < 0 || srcFieldNo >= source.Count())
        RaiseABSError(10501, "Invalid field number - FieldNo = %d, FieldCount = %d", srcFieldNo, source.Count());
    if (!destCursor || destFieldNo < 0 || destFieldNo >= destCursor->VisibleFieldDefs.Count())
        RaiseABSError(10502, "Invalid field number - FieldNo = %d, FieldCount = %d", destFieldNo,
                      destCursor ? destCursor->VisibleFieldDefs.Count() : 0);
    const int32_t srcPhysical = directAccess ? srcFieldNo : source.GetFieldDef(srcFieldNo)->FieldNoReference;
    const TABSFieldDef* src = FieldDefs.GetFieldDef(srcPhysical);
    const int32_t destPhysical = destCursor->VisibleFieldDefs.GetFieldDef(destFieldNo)->FieldNoReference;
    const TABSFieldDef* dst = destCursor->FieldDefs.GetFieldDef(destPhysical);
    uint8_t* destBuffer = destCursor->FCurrentRecordBuffer;
    // For a null source the bit alone is set, and the destination's old bytes stay beneath it.
    if (ABSGetBit(srcPhysical, FCurrentRecordBuffer)) {
        ABSSetBit(true, destPhysical, destBuffer);
        return;
    }
    const bool srcBlob = ABSIsBlobBaseFieldType(src->BaseFieldType);
    // Equal type and size allow a plain byte copy. A BLOB slot is left out because it holds a
    // reference or handle, not the value itself.
    if (src->BaseFieldType == dst->BaseFieldType && !srcBlob && src->MemoryDataSize == dst->MemoryDataSize) {
        ABSSetBit(false, destPhysical, destBuffer);
        std::memcpy(destBuffer + dst->MemoryOffset, FCurrentRecordBuffer + src->MemoryOffset,
                    static_cast<size_t>(src->MemoryDataSize));
        return;
    }
    if (srcBlob) {
        auto* destLocal = dynamic_cast<TABSLocalCursor*>(destCursor);
        // The BLOB value is handed from one table's data to the other's, so the destination needs
        // an open local table.
        if (!destLocal || !destLocal->TableData()) RaiseABSError(10502, "Nil pointer occured");
        TABSPartialTemporaryBLOBDescriptor descriptor;
        ABSMemPtr data;
        FTableData->GetDirectBlobData(this, srcPhysical, FCurrentRecordBuffer, descriptor, data);
        // Frees the fetched value even when storing it in the destination throws.
        ScopeGuard free([&] { FTableData->FreeDirectBlobData(data); });
        destLocal->TableData()->SetDirectBlobData(destCursor, destFieldNo, destBuffer, descriptor, data.get());
        return;
    }
    TABSVariant value;
    // Fields of different type or size go through a variant, leaving any conversion to
    // SetFieldValue. The source is named by its physical number, the destination by its visible
    // one, hence the differing last arguments.
    GetFieldValue(value, srcPhysical, true);
    destCursor->SetFieldValue(value, destFieldNo, false);
}

bool TABSLocalCursor::Locate(StringView keyFields, const Variant& keyValues, bool caseInsensitive, bool partialKey) {
    const auto& parse = ABSExpressionParsers().ParseForLocate;
    // The parser is a function registered elsewhere and may be absent, which is reported before it
    // is called.
    if (!parse) RaiseABSError(20309, "Not implemented yet");
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    std::unique_ptr<TABSBaseExpression> e = parse(this, keyFields, keyValues, caseInsensitive, partialKey);
    return FTableData->Locate(this, e.get());
}

bool TABSLocalCursor::FindKey(TABSSearchCondition searchCondition) {
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    return FTableData->FindKey(this, searchCondition);
}

bool TABSLocalCursor::IsAnyRecordMatchCondition(StringView fieldName, TABSDataOperator op, const TABSVariant& value) {
    const auto& parse = ABSExpressionParsers().ParseForIsAnyRecordMatchCondition;
    if (!parse) RaiseABSError(20309, "Not implemented yet");
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    // The condition is searched for just as in Locate, and the answer is whether a row was found.
    // The expression lives until the search returns.
    std::unique_ptr<TABSBaseExpression> e = parse(this, fieldName, op, value);
    return FTableData->Locate(this, e.get());
}

int64_t TABSLocalCursor::LastAutoincValue(int32_t fieldNo) {
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    return FTableData->LastAutoincValue(fieldNo, Session);
}

void TABSLocalCursor::BeginBatchUpdate() {
    // Inside a transaction no batch is started, and changes follow the transaction instead.
    if (!(Session && Session->InTransaction)) FBatchUpdate = true;
}

void TABSLocalCursor::EndBatchUpdate() {
    // One flag marks the batch, so batches do not nest: the first end or cancel closes it and a
    // second does nothing.
    if ((Session && Session->InTransaction) || !FBatchUpdate) return;
    if (IsDiskTable()) FTableData->ApplyChanges(Session ? Session->SessionID : 0, false);
    // Cleared after the changes are applied, so if ApplyChanges throws the batch is still open and
    // can be cancelled.
    FBatchUpdate = false;
}

void TABSLocalCursor::CancelBatchUpdate() {
    if ((Session && Session->InTransaction) || !FBatchUpdate) return;
    if (IsDiskTable()) FTableData->CancelChanges(Session ? Session->SessionID : 0, false);
    FBatchUpdate = false;
}

bool TABSLocalCursor::CheckConstraints(bool toInsert) {
    // A table without constraints, or none at all, counts as passing.
    if (!FTableData || !FTableData->ConstraintManager()) return true;
    TABSPageItemID id = CurrentRecordID;
    // Unlike in InternalPost, nothing is caught here, so an exception from the check reaches the
    // caller.
    return FTableData->ConstraintManager()->CheckConstraints(Session ? Session->SessionID : 0, FCurrentRecordBuffer,
                                                            FEditRecordBuffer, toInsert, id, false, true);
}

} // namespace brimlow
