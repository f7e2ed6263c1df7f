// The shared state of one open table inside a database data: its managers (records, fields, ...) and
// the cursors that have it open. Every cursor on the table works through the same table data. The base
// class does the shared part of each operation; the in-memory, temporary and file tables store the
// records. The table data has no lock of its own: Lock takes the database data's critical section.
//
// Checks come before changes: a failed rename or delete changes nothing. Session -2
// (kSystemSessionID) stands for "no session" where an operation runs without a cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSCompressedBLOBStream.h"
#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSDatabaseData.h"
#include "dbengine/storage/ABSConstraintManager.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSIndexManager.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSRecordBitmap.h"
#include "dbengine/storage/ABSRecordManager.h"
#include "dbengine/storage/ABSSearchCondition.h"
#include "platform/core/String.h"

namespace brimlow {

class TABSBaseExpression;
class TABSConstraintDefs;
class TABSIndexPositionCache;
class TABSScanSearchCondition;
class TABSIndexDefs;
class TABSPageManager;
class TABSRecordScan;
class TABSStorageCursor;
class TABSStream;

// The stored form of a BLOB value as GetDirectBlobData hands it out and SetDirectBlobData takes it.
struct TABSPartialTemporaryBLOBDescriptor {
    int32_t NumBlocks = 0;
    int64_t UncompressedSize = 0;
    int64_t CompressedSize = 0;
};

enum class TABSBLOBOpenMode : uint8_t { bomWrite = 0, bomRead = 1, bomReadWrite = 2 };

class TABSTableData : public TABSIndexedTable, public TABSConstrainedTable, public TABSRecordBitmapTable {
public:
    // databaseData: the owner (not owned).
    explicit TABSTableData(TABSDatabaseData* databaseData);
    // Frees the managers and leaves the database data's list. Never throws.
    virtual ~TABSTableData();
    TABSTableData(const TABSTableData&) = delete;
    TABSTableData& operator=(const TABSTableData&) = delete;

    // The kind of table: a file's (TABSDiskTableData) or a temporary result's (TABSTemporaryTableData),
    // answered by the class itself (a cursor asks on each open and lock).
    virtual bool IsDiskTableData() const { return false; }
    virtual bool IsTemporaryTableData() const { return false; }

    // Creates the record manager (freeing an old one), sized by the memory record buffer size.
    virtual void CreateRecordManager() = 0;
    // The base gives every definition a new object id and takes them into the field manager (offsets
    // recalculated, autoincrement values restarted). Requires: the implementation made the manager.
    virtual void CreateFieldManager(const TABSFieldDefs& fieldDefs);
    // The base gives every definition a new object id and takes them into the index manager.
    // Requires: the implementation made the manager.
    virtual void CreateIndexManager(const TABSIndexDefs& indexDefs);
    // New object ids, the table's name in every definition (a foreign key raises 30058), then the
    // constraint manager takes copies, links the names to object ids and names the unnamed ones.
    virtual void CreateConstraintManager(const TABSConstraintDefs& constraintDefs);
    // Sets the cursor's FFieldValuesOffset and FRecordSize; returns the memory record size. A table
    // without fields raises 10131.
    virtual int32_t InitCursorRecordSize(TABSStorageCursor* cursor);
    // Outside a transaction the page manager applies / drops the session's changed pages.
    virtual void ApplyChanges(int32_t sessionID, bool inTransaction);
    virtual void CancelChanges(int32_t sessionID, bool inTransaction);
    virtual void CreateTable(TABSStorageCursor* cursor, const TABSFieldDefs& fieldDefs, const TABSIndexDefs& indexDefs,
                             const TABSConstraintDefs& constraintDefs) = 0;
    // Raises 20017 while any cursor has the table open, unless designMode. Implementations then remove
    // the storage (and may free the table data: the caller must not touch it afterwards).
    virtual void DeleteTable(TABSStorageCursor* cursor, bool designMode);
    // Restarts the autoincrement values and empties every index; implementations empty the records.
    virtual void EmptyTable(TABSStorageCursor* cursor);
    // Raises 10150 while any cursor has the table open; then the table takes the new name.
    virtual void RenameTable(StringView newTableName, TABSStorageCursor* cursor);
    // The cursor opens or closes the table: under the lock, OpenTableLocked or CloseTableLocked.
    void OpenTable(TABSStorageCursor* cursor);
    void CloseTable(TABSStorageCursor* cursor);
    // The same for a caller that holds the lock (Lock) already. This class adds the cursor to or
    // removes it from the cursor list.
    virtual void OpenTableLocked(TABSStorageCursor* cursor);
    virtual void CloseTableLocked(TABSStorageCursor* cursor);
    // 30343 when fieldName does not exist, 30344 when newFieldName does (letter case aside); the name
    // is cut to 255 characters. Index columns follow the new name.
    virtual void RenameField(StringView fieldName, StringView newFieldName);
    // Creates and builds the index (the cursor's position is kept); indexDef receives its id. A
    // primary or unique index that neither it nor the cursor makes temporary adds its constraint.
    virtual void AddIndex(TABSIndexDef& indexDef, TABSStorageCursor* cursor);
    // Drops the index with the cursor's session (-2 without cursor), and with a cursor the constraint
    // made from it.
    virtual void DeleteIndex(int32_t indexID, TABSStorageCursor* cursor);
    // One more than the highest bit number a record of the table can have.
    virtual int64_t GetRecordBitmapSize(int32_t sessionID) = 0;
    // Record id <-> bit number of a record bitmap: inverse and one-to-one.
    int64_t RecordIDToBitNo(const TABSPageItemID& recordID) override = 0;
    TABSPageItemID BitNoToRecordID(int64_t bitNo) override = 0;
    int32_t IndexMaxEntriesPerPage(int32_t indexID) override;
    virtual void ClearBlobsCacheInRecordBuffer(uint8_t* /*buffer*/) {}
    // Moves the cursor over the records its filters, range and distinct let it see and reads the
    // record into its current record buffer; grmCurrent re-reads the current record (grrError when it
    // no longer passes the cursor's view). Not found: grrEOF / grrBOF, the cursor unchanged.
    virtual TABSGetRecordResult GetRecordBuffer(TABSStorageCursor* cursor, TABSGetRecordMode getRecordMode);
    // The records that follow the cursor's position in its order and view, as that many steps of
    // GetRecordBuffer(grmNext) read them (at most maxRows), under one lock: record buffers into rows,
    // stride bytes apart (at least the cursor's record buffer size), their ids into ids. The cursor
    // ends where those steps leave it, its current record buffer unchanged.
    virtual int32_t ReadFollowingRecords(TABSStorageCursor* cursor, uint8_t* rows, size_t stride, int32_t maxRows,
                                         TABSPageItemID* ids);
    // The records the cursor sees: counted through its record bitmap when the view is restricted.
    int64_t GetRecordCount(TABSStorageCursor* cursor);
    // 1-based numbers in the cursor's order among the records it sees. SetRecNo clamps recNo into
    // 1 .. count (nothing for an empty view); GetRecNo is -1 off a record or in an empty view.
    virtual void SetRecNo(TABSStorageCursor* cursor, int64_t recNo);
    virtual int64_t GetRecNo(TABSStorageCursor* cursor);
    // The first record in the cursor's order that the expression accepts and the cursor sees; the
    // cursor stands on it and its buffer is read. Not found: the cursor stays where it was. A nil
    // expression raises 10272.
    virtual bool Locate(TABSStorageCursor* cursor, TABSBaseExpression* searchExpression);
    // The first record whose first FKeyFieldCount columns of the cursor's index stand in the relation
    // to the cursor's key buffer (the buffer is not read). Not found: the cursor stays. Without an
    // index: 20258.
    virtual bool FindKey(TABSStorageCursor* cursor, TABSSearchCondition searchCondition);
    // The search under every restriction of the cursor (and searchExpression, keyCondition): with
    // fillBitmap every qualifying record is shown in bitmap and the answer is false; otherwise whether
    // a record was found from the current one (restart: from the first / last) in the direction, and
    // foundRecordID (may be nullptr) receives it.
    bool ScanForRecord(TABSStorageCursor* cursor, TABSBaseExpression* searchExpression, bool fillBitmap,
                       TABSRecordBitmap* bitmap, TABSPageItemID* foundRecordID, bool goForward, bool restart,
                       const TABSScanSearchCondition* keyCondition);
    // A forward read of the records the cursor's view shows, when the cheapest scan of that view is one
    // index range and the cursor adds nothing but filter expressions (no index order, range, distinct
    // or record filter) and the table has no BLOB column: the range is walked entry by entry, each
    // record that passes the rest of the conditions is read into the cursor's current record buffer,
    // the cursor stands on it and visit is called (false from visit stops the walk). The records come
    // in the index's order. False, having read nothing, when the view offers no such range; true
    // otherwise (a view that holds no record is walked at once).
    virtual bool WalkIndexRange(TABSStorageCursor* cursor, const std::function<bool()>& visit);
    // The ids of every record the cursor's view shows, in record-id order, found through the index
    // range its conditions choose (records: their values too, cursor->FRecordSize bytes apart in the
    // same order, the bytes past the table's record zero); the cursor does not move. False, with nothing collected, when the view is not
    // one in record-id order whose restrictions are expressions alone, or no index range serves it.
    virtual bool CollectViewRecords(TABSStorageCursor* cursor, std::vector<TABSPageItemID>& ids,
                                    std::vector<uint8_t>* records);
    // Records the searches above have considered so far, each read from the table or found in an index
    // range (a measure of how well a scan used its indexes).
    int64_t ScanRecordsRead = 0;
    // Of those, the records a physical walk decoded only in the fields its conditions read (the
    // record found is read whole afterwards).
    int64_t ScanRecordsReadInPart = 0;
    // Whether physical walks decode only the fields their conditions read (on by default; tests
    // compare both ways).
    static bool& ScanDecodesConditionFieldsOnly();
    // The cursor's range, filter expressions and record filter accept the record in its current buffer.
    bool IsRecordAccepted(TABSStorageCursor* cursor);
    // The range test alone, of the record in recordBuffer (nullptr: the cursor's current record buffer).
    bool IsRecordInRange(TABSStorageCursor* cursor, const uint8_t* recordBuffer = nullptr);
    // Rebuilds the cursor's bitmap when it is active but outdated, or inactive under a restricted view.
    void EnsureRecordBitmap(TABSStorageCursor* cursor);
    // Walks the table and marks the records the cursor's view accepts.
    virtual void BuildRecordBitmap(TABSStorageCursor* cursor);
    // The cursor's record bitmap, made for this table when the cursor has none.
    TABSRecordBitmap& RecordBitmapOf(TABSStorageCursor* cursor);
    // After a record change through the cursor: an active bitmap shows or hides the record by the
    // cursor's view (an index-based one is cleared); a delete keeps the bitmap current when it was.
    void KeepRecordBitmap(TABSStorageCursor* cursor, bool deleted, int32_t stateBefore);
    // Stores the BLOB stream's value into the cursor's current record buffer.
    virtual void WriteBLOBFieldToRecordBuffer(TABSStorageCursor* cursor, int32_t fieldNo, TABSStream& blobStream) = 0;
    virtual void ClearBLOBFieldInRecordBuffer(uint8_t* /*recordBuffer*/, int32_t /*fieldNo*/) {}
    // ClearBLOBFieldInRecordBuffer for every BLOB field (10421 for a BLOB block size of 0).
    virtual void ClearBLOBFieldsInRecordBuffer(uint8_t* recordBuffer);
    virtual std::unique_ptr<TABSStream> InternalCreateBlobStream(TABSStorageCursor* cursor, bool toInsert,
                                                                 int32_t fieldNo, TABSBLOBOpenMode openMode) = 0;
    // The descriptor of a new value of the field: its block size and compression. 30402 for no such
    // field, 20149 for a block size of 0.
    TABSBLOBDescriptor NewBlobDescriptor(int32_t fieldNo) const;
    // The stored form of a BLOB field: handed out (a copy the caller gives back through
    // FreeDirectBlobData), taken in, and freed.
    virtual void GetDirectBlobData(TABSStorageCursor* cursor, int32_t fieldNo, uint8_t* recordBuffer,
                                   TABSPartialTemporaryBLOBDescriptor& descriptor, ABSMemPtr& blobData) = 0;
    virtual void SetDirectBlobData(TABSStorageCursor* cursor, int32_t fieldNo, uint8_t* recordBuffer,
                                   const TABSPartialTemporaryBLOBDescriptor& descriptor, const uint8_t* blobData) = 0;
    virtual void FreeDirectBlobData(ABSMemPtr& blobData) { blobData.reset(); }
    // Store the cursor's current record buffer, keeping the indexes, the cursor's bitmap, its
    // CurrentRecordID and position flags up to date.
    [[nodiscard]] virtual bool InsertRecord(TABSStorageCursor* cursor) = 0;
    [[nodiscard]] virtual bool DeleteRecord(TABSStorageCursor* cursor) = 0;
    [[nodiscard]] virtual bool UpdateRecord(TABSStorageCursor* cursor) = 0;
    // Record numbers and count in physical order, without any view restriction.
    virtual void InternalSetRecNo(TABSStorageCursor* cursor, int64_t recNo) = 0;
    virtual int64_t InternalGetRecNo(TABSStorageCursor* cursor) = 0;
    virtual int64_t InternalGetRecordCount(TABSStorageCursor* cursor) = 0;
    virtual int64_t LastAutoincValue(int32_t /*fieldNo*/, TABSStorageSession* /*session*/) { return 0; }
    // The table's own last autoincrement value of each field (0 for other fields), whatever value a
    // session remembers.
    std::vector<int64_t> TableLastAutoincValues();
    // Raises the table's last autoincrement value of field fieldNo to value (never lowers it), kept
    // with the table like an insert's. 30403 for a field number outside the fields.
    virtual void RaiseLastAutoincValue(TABSStorageCursor* cursor, int32_t fieldNo, int64_t value);
    // Rebuilds the session's stale temporary indexes.
    virtual void Rollback(int32_t sessionID);

    void EmptyIndex(int32_t indexID, int32_t sessionID);
    // DeleteIndex of the first index until none is left.
    void DeleteAllIndexes(TABSStorageCursor* cursor);
    void EmptyAllIndexes(int32_t sessionID);
    // The name of an index over the fields (the cursor's field definitions and session), made as a
    // temporary index when none exists (isCreated). The session's changes are applied, or cancelled
    // when anything fails; the cursor's position is kept.
    String FindOrCreateIndex(TABSStorageCursor* cursor, const TABSStringList& fieldNames,
                             const TABSStringList& ascDescList, const TABSStringList& caseSensitivityList,
                             bool& isCreated);
    bool IndexExists(TABSStorageCursor* cursor, const TABSStringList& fieldNames, const TABSStringList& ascDescList,
                     const TABSStringList& caseSensitivityList);
    // For every open cursor of the session, the index manager rebuilds the stale temporary indexes.
    void RebuildTemporaryIndexes(int32_t sessionID);
    // Filling an empty table in bulk (ABSIndexManager.h, deferred entries): the records inserted
    // after DeferIndexEntries are appended page after page (the record manager's StartAppending) and
    // enter the stored indexes only when BuildDeferredIndexEntries builds them, which raises a unique
    // index's constraint error for two equal keys. Either call ends the deferral; after a failure the
    // caller discards the session's changes. expectedRecords: how many records are likely to come (0:
    // unknown).
    void DeferIndexEntries(int64_t expectedRecords);
    void BuildDeferredIndexEntries(TABSStorageCursor* cursor);
    void StopDeferringIndexEntries();

    // What the index manager reads of its table.
    const TABSBaseFieldManager* KeyFieldManager() const override { return FFieldManager.get(); }
    [[nodiscard]] bool ReadRecordForKey(int32_t sessionID, const uint8_t* recordID, uint8_t* recordBuffer) override;
    int32_t GetNewObjectId() override { return FDatabaseData->GetNewObjectId(); }
    // What the constraint manager reads of its table.
    const TABSFieldDefs& ConstraintFieldDefs() const override { return FFieldManager->FieldDefs(); }
    const TABSIndexDefs& ConstraintIndexDefs() const override { return FIndexManager->IndexDefs(); }
    // False for an empty table and while index entries are deferred; else whether the unique index
    // indexID refuses the record.
    bool IsUniqueConstraintFailed(int32_t sessionID, int32_t indexID, const uint8_t* newRecordBuffer,
                                  const uint8_t* oldRecordBuffer, bool toInsert,
                                  TABSPageItemID& currentRecordID) override;
    int32_t GetRecordsTableState() override { return FRecordManager ? FRecordManager->TableState() : 0; }
    void ReadRecord(int32_t sessionID, TABSNavigationInfo& info) override;
    TABSBaseRecordManager* ReadAheadRecordManager() override { return FRecordManager.get(); }
    // Walks the table in physical order with the cursor's session, under the table's lock.
    void ForEachRecord(TABSStorageCursor* cursor, std::span<const int32_t> fieldNos,
                       const std::function<void(const uint8_t* recordBuffer, TABSPageItemID recordID)>& visit) override;

    // The database data's critical section.
    void Lock() { FDatabaseData->Lock(); }
    void Unlock() { FDatabaseData->Unlock(); }

    // The definition lists of the cursor that closed last: the next cursor to open on the table takes
    // them over and keeps them where they still equal the table's definitions, instead of copying
    // every definition anew for each cursor (a query opens one on each table it reads). Keep takes
    // a list only while none is kept (the given list is then empty); Take hands the kept list to an
    // empty one. Either field list may be nullptr. Each list goes with the definitions version of the
    // manager it was found equal to (field, constraint or index manager), 0 for none: a list whose
    // version is the manager's current one needs no comparison. Never throw.
    // A closing cursor's lists at once (the index definitions only when indexDefsVersion is not 0), for
    // a caller that holds the lock (Lock) already.
    void KeepCursorDefsLocked(TABSFieldDefs* fieldDefs, uint64_t fieldDefsVersion, TABSFieldDefs* visibleFieldDefs,
                              uint64_t visibleDefsVersion, std::unique_ptr<TABSConstraintDefs>& constraintDefs,
                              uint64_t constraintDefsVersion, std::unique_ptr<TABSIndexDefs>& indexDefs,
                              uint64_t indexDefsVersion) noexcept;
    // An opening cursor's field lists and, with constraintDefs, its constraints, under one hold of the lock.
    void TakeCursorDefs(TABSFieldDefs& fieldDefs, uint64_t& fieldDefsVersion, TABSFieldDefs* visibleFieldDefs,
                        uint64_t* visibleDefsVersion, std::unique_ptr<TABSConstraintDefs>* constraintDefs,
                        uint64_t& constraintDefsVersion) noexcept;
    // The field lists alone, kept.
    void KeepCursorFieldDefs(TABSFieldDefs* fieldDefs, uint64_t fieldDefsVersion, TABSFieldDefs* visibleFieldDefs,
                             uint64_t visibleDefsVersion) noexcept;
    // The index definitions alone, taken, for a caller that holds the lock (Lock) already.
    void TakeCursorIndexDefsLocked(std::unique_ptr<TABSIndexDefs>& indexDefs, uint64_t& version) noexcept;

    bool IsRepairing() const { return FIsRepairing; }
    void SetIsRepairing(bool v) { FIsRepairing = v; }
    TABSPageManager* PageManager() const { return FPageManager; }
    TABSDatabaseData* DatabaseData() const { return FDatabaseData; }
    const String& TableName() const { return FTableName; }
    void SetTableName(StringView v) { FTableName = String(v); }
    TABSBaseFieldManager* FieldManager() const { return FFieldManager.get(); }
    TABSBaseRecordManager* RecordManager() const { return FRecordManager.get(); }
    TABSBaseIndexManager* IndexManager() const { return FIndexManager.get(); }
    TABSBaseConstraintManager* ConstraintManager() const { return FConstraintManager.get(); }
    const std::vector<TABSStorageCursor*>& CursorList() const { return FCursorList; }
    bool DisableTempFiles() const { return FDisableTempFiles; }
    void SetDisableTempFiles(bool v) { FDisableTempFiles = v; }

protected:
    static int32_t SessionOf(const TABSStorageCursor* cursor);
    // Reads a record: through the index manager for next / prior on an index, else the record manager.
    void ReadRecords(int32_t sessionID, TABSNavigationInfo& info, int32_t tableState, TABSIndexPositionCache* cache);
    // EmptyTable of this class for a caller that holds the table data's lock already.
    void EmptyTableLocked(TABSStorageCursor* cursor);
    // GetRecordBuffer of this class for a caller that holds the table data's lock already.
    TABSGetRecordResult GetRecordBufferLocked(TABSStorageCursor* cursor, TABSGetRecordMode getRecordMode);

private:
    // The chosen scan of a search (ABSRecordSearch.cpp): a range of an index, the whole table in the
    // cursor's order, or the cursor's active bitmap.
    bool RunScan(TABSStorageCursor& cursor, TABSRecordScan& scan, bool fillBitmap, TABSRecordBitmap* bitmap,
                 bool goForward, bool restart, TABSPageItemID& found);
    bool RunFullScan(TABSStorageCursor& cursor, TABSRecordScan& scan, bool fillBitmap, TABSRecordBitmap* bitmap,
                     bool goForward, bool restart, TABSPageItemID& found);
    // The forward physical walk of RunFullScan over the records in their stored form, a page at a
    // time, from info's position; false when the record manager does not hand them over so.
    bool WalkStoredForScan(TABSRecordScan& scan, TABSNavigationInfo& info, bool fillBitmap, TABSRecordBitmap* bitmap,
                           bool& isFound, TABSPageItemID& found);
    // A forward walk of a record-id based bitmap whose record (read) had its page read from storage
    // has the pages of the next visible records read now, neighbours in one call each; pages up to
    // the bitmap's AheadListedPage were listed before (the walk resets it when it starts).
    void ReadBitmapPagesAhead(TABSStorageCursor& cursor, TABSRecordBitmap& bitmap, const TABSPageItemID& read);
    bool FindInActiveBitmap(TABSStorageCursor& cursor, TABSRecordBitmap& bitmap, bool goForward, bool restart,
                            TABSPageItemID& found);

protected:

    bool FIsRepairing = false;
    TABSPageManager* FPageManager = nullptr; // set by the implementation (owned by it)
    TABSDatabaseData* FDatabaseData;
    String FTableName;
    TABSCompression FBLOBCompression;
    bool FActive = false;
    std::unique_ptr<TABSBaseFieldManager> FFieldManager;
    std::unique_ptr<TABSBaseIndexManager> FIndexManager;
    std::unique_ptr<TABSBaseConstraintManager> FConstraintManager;
    std::unique_ptr<TABSBaseRecordManager> FRecordManager;
    std::vector<TABSStorageCursor*> FCursorList;    // the cursors that have the table open (not owned)
    bool FDisableTempFiles = false;

private:
    // KeepCursorFieldDefs with the lock held.
    void KeepFieldDefsLocked(TABSFieldDefs* fieldDefs, uint64_t fieldDefsVersion, TABSFieldDefs* visibleFieldDefs,
                             uint64_t visibleDefsVersion) noexcept;

    TABSFieldDefs FSpareFieldDefs, FSpareVisibleFieldDefs; // see KeepCursorDefsLocked
    uint64_t FSpareFieldDefsVersion = 0, FSpareVisibleDefsVersion = 0;
    std::unique_ptr<TABSConstraintDefs> FSpareConstraintDefs; // see KeepCursorDefsLocked
    uint64_t FSpareConstraintDefsVersion = 0;
    std::unique_ptr<TABSIndexDefs> FSpareIndexDefs; // see KeepCursorDefsLocked
    uint64_t FSpareIndexDefsVersion = 0;
};

// Holds a table data's lock for a scope.
class TABSTableDataLock {
public:
    explicit TABSTableDataLock(TABSTableData* tableData) : FTableData(tableData) { FTableData->Lock(); }
    ~TABSTableDataLock() { FTableData->Unlock(); }
    TABSTableDataLock(const TABSTableDataLock&) = delete;
    TABSTableDataLock& operator=(const TABSTableDataLock&) = delete;

private:
    TABSTableData* FTableData;
};

} // namespace brimlow
