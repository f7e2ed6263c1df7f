// The index manager of a table and the abstract index.
//
// Each table data owns one index manager. It keeps the table's index definitions, opens index objects
// on demand (at most one open object per index id), creates, drops and empties indexes, keeps every
// index in step when a record is inserted, updated or deleted, and manages the temporary indexes a
// session builds to order or search a table by fields that have no stored index. Index ids are the
// definitions' ObjectIDs.
//
// A definition's TableState counts the record changes the index has seen (+1 per insert, delete and
// stored update; it wraps). A temporary definition instead records the record manager's TableState
// when it was built: a difference means it is stale and is rebuilt by SynchronizeTemporaryIndexes.
//
// The manager has no lock of its own: the table data's lock is held by every caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "dbengine/storage/ABSBTreeKeyPath.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSRecordManager.h"
#include "dbengine/storage/ABSRecordKeyRef.h"

namespace brimlow {

class TABSFieldDefs;
class TABSIndexPositionCache;
class TABSPageManager;
class TABSRecordBitmap;
class TABSScanSearchCondition;
class TABSStorageCursor;
class TStream;
class TABSBaseIndexManager;

// What the index manager and its indexes use of their table; the table data provides it.
class TABSIndexedTable : public TABSRecordKeySource {
public:
    // A new object id, unique within the table's database.
    virtual int32_t GetNewObjectId() = 0;
    // The record manager's change counter.
    virtual int32_t GetRecordsTableState() = 0;
    // Reads through the record manager: the record info.RecordID for grmCurrent (grrError when it does
    // not exist), else the next or prior record in physical order.
    virtual void ReadRecord(int32_t sessionID, TABSNavigationInfo& info) = 0;
    // Calls visit with every record of the table (its memory record buffer and id), read with the
    // session of cursor. When fieldNos is not empty, only the null bits and those fields of the buffer
    // are sure to be filled (the visitor reads no others). Requires: cursor is not nullptr.
    virtual void ForEachRecord(TABSStorageCursor* cursor, std::span<const int32_t> fieldNos,
                               const std::function<void(const uint8_t* recordBuffer, TABSPageItemID recordID)>& visit) = 0;
    // The record manager an index walk asks to read the record pages of its next entries ahead of
    // their use; nullptr: none.
    virtual TABSBaseRecordManager* ReadAheadRecordManager() { return nullptr; }
};

// The state of a range scan (FindRecord), owned by the caller between CreateSearchInfo and its end.
struct TABSIndexSearchInfo {
    bool Forward = true;                      // direction of the scan when it started
    bool Started = false;                     // the first record of the scan was found
    std::unique_ptr<TABSKeyPath> EndPosition; // none: the scan has no end condition
    TABSKeyPath CurrentPosition;              // the entry found last
};

// The abstract index; the B-tree record index is its one implementation.
class TABSIndex {
public:
    explicit TABSIndex(TABSBaseIndexManager& indexManager) : FIndexManager(&indexManager) {}
    virtual ~TABSIndex() = default;
    TABSIndex(const TABSIndex&) = delete;
    TABSIndex& operator=(const TABSIndex&) = delete;

    // The index's own copy of its definition (nullptr before CreateIndex or OpenIndex).
    TABSIndexDef* IndexDef() const { return FIndexDef.get(); }
    TABSBaseIndexManager& IndexManager() const { return *FIndexManager; }

    // Builds the index over the table's records, read through cursor (none: an empty index), with
    // sessionID for every page. The definition receives what building assigns (RootPageNo); the
    // index keeps a copy. A failed build frees the pages it took.
    virtual void CreateIndex(int32_t sessionID, TABSStorageCursor* cursor, TABSIndexDef& indexDef);
    // Frees the index's storage.
    virtual void DropIndex(int32_t sessionID) = 0;
    // Removes every entry and keeps the index.
    virtual void EmptyIndex(int32_t sessionID) = 0;
    // Attaches to the stored index that indexDef describes (the index keeps a copy).
    virtual void OpenIndex(const TABSIndexDef& indexDef);
    // Builds a temporary index again from the table's current records.
    virtual void RebuildTemporaryIndex(int32_t sessionID, TABSStorageCursor* cursor) = 0;
    // Filling an empty index in bulk: StartGathering, then GatherEntry for each record inserted
    // (the entries wait in memory; past the index's build memory they are loaded and the rest entered
    // one by one), then BuildFromGathered sorts them and writes the tree bottom-up. A unique or
    // primary index raises its constraint's error for two equal keys, and the index is left empty.
    // DropGatheredEntries forgets them. expectedEntries: how many are likely (0: unknown), so that
    // their memory is taken at once rather than grown entry by entry.
    virtual void StartGathering(int64_t expectedEntries) = 0;
    virtual void GatherEntry(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID recordID) = 0;
    virtual void BuildFromGathered(int32_t sessionID) = 0;
    virtual void DropGatheredEntries() = 0;

    // Reads the next or prior record in index order as info asks (FirstPosition / LastPosition: from
    // before the first / after the last record); fills RecordID, the record buffer and the result.
    // cache (may be nullptr) resumes from the cursor's cached position while tableState matches.
    virtual void GetRecordBuffer(int32_t sessionID, TABSNavigationInfo& info, TABSIndexPositionCache* cache,
                                 int32_t tableState) = 0;
    // The same when the current record no longer exists: the nearest record by the key in
    // info.RecordBuffer in the direction of the mode.
    virtual void GetClosestRecordBuffer(int32_t sessionID, TABSNavigationInfo& info, TABSIndexPositionCache* cache,
                                        int32_t tableState) = 0;

    // Positions of records in the index.
    virtual std::unique_ptr<TABSKeyPath> CreateIndexPosition() = 0;
    virtual void FreeIndexPosition(std::unique_ptr<TABSKeyPath>& position) = 0;
    // The position of the record whose values are in recordBuffer; false when the index has no entry.
    virtual bool GetIndexPosition(int32_t sessionID, TABSPageItemID recordID, const uint8_t* recordBuffer,
                                  TABSKeyPath& position) = 0;
    virtual int32_t CompareRecordPositionsInIndex(const TABSKeyPath* position1, const TABSKeyPath* position2) = 0;
    // 1-based number in index order; -1 when the record is not in the index.
    virtual int64_t GetRecNoByRecordID(int32_t sessionID, TABSPageItemID recordID, const uint8_t* recordBuffer) = 0;
    virtual TABSPageItemID GetRecordIDByRecNo(int32_t sessionID, int64_t recNo) = 0;
    // Leaves one visible record per distinct value of the first distinctFieldCount index columns: the
    // first in index order of every group of visible records with equal values.
    virtual void ApplyDistinctToRecordBitmap(int32_t sessionID, TABSRecordBitmap* bitmap, int32_t distinctFieldCount) = 0;

    // The step of a distinct view: from the entry of the record recordID, the nearest entry in the
    // direction whose first keyFieldCount key parts differ from that record's (the first entry of the
    // next group forwards, the last of the group before backwards). The entry's position comes from
    // cache when it holds for recordID under tableState, else from the record's values that
    // readRecord gives (nullptr: cannot). 1: found, recordID is that entry's record and cache (when
    // given) its position; 0: no such entry that way; -1: not told within maxEntries entries, or the
    // index cannot tell (the caller searches). The base answers -1.
    virtual int32_t StepPastEqualKeys(int32_t /*sessionID*/, TABSPageItemID& /*recordID*/,
                                      const std::function<const uint8_t*()>& /*readRecord*/,
                                      int32_t /*keyFieldCount*/, bool /*goForward*/, int32_t /*maxEntries*/,
                                      TABSIndexPositionCache* /*cache*/, int32_t /*tableState*/) {
        return -1;
    }

    // Range scans.
    virtual std::unique_ptr<TABSIndexSearchInfo> CreateSearchInfo() = 0;
    virtual void FreeSearchInfo(std::unique_ptr<TABSIndexSearchInfo>& searchInfo) = 0;
    // The next entry of the range that the two conditions bound (end may be nullptr), in the given
    // direction; restart begins at the range's first (forward) or last (backward) entry, otherwise the
    // scan continues after the entry found last, or from the record recordBuffer / recordID. True and
    // recordID when found.
    virtual bool FindRecord(int32_t sessionID, bool restart, bool goForward, const TABSScanSearchCondition* startCondition,
                            const TABSScanSearchCondition* endCondition, const uint8_t* recordBuffer,
                            TABSPageItemID& recordID, TABSIndexSearchInfo* searchInfo) = 0;
    // Continues a started scan (FindRecord has found its first record) in its direction over up to
    // capacity further entries of the range, calling visit with each entry's position and, when
    // withIDs, its record ID (else a null ID); the number visited, fewer than capacity at the range's
    // end. The scan's position is left on the last entry visited.
    virtual int32_t VisitRange(int32_t sessionID, TABSIndexSearchInfo& searchInfo, int32_t capacity, bool withIDs,
                               const std::function<void(const TABSKeyPath&, TABSPageItemID)>& visit) = 0;
    // The first indexFieldCount columns of two record buffers, by the columns' order and case rules.
    virtual int32_t CompareRecordBuffersByIndex(const uint8_t* buffer1, const uint8_t* buffer2, int32_t indexFieldCount) = 0;
    // Negative when condition1's bound lies before condition2's in index order.
    virtual int32_t CompareConditions(const TABSScanSearchCondition& condition1,
                                      const TABSScanSearchCondition& condition2) = 0;
    // Estimated records in the range (condition2 nullptr: open range), 0..tableRecordCount.
    virtual int64_t GetApproxRangeRecordCount(int32_t sessionID, int64_t tableRecordCount,
                                              const TABSScanSearchCondition& condition1,
                                              const TABSScanSearchCondition* condition2) = 0;

    // Uniqueness: false when a unique index already holds the record's key.
    virtual bool CanInsertRecord(int32_t sessionID, const uint8_t* recordBuffer) = 0;
    virtual bool CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecordBuffer, const uint8_t* newRecordBuffer) = 0;
    // True when the two record buffers hold the same bytes in every column of the key (so the same
    // key and entry); false says nothing. The base answers false.
    virtual bool SameKeyBytes(const uint8_t* /*buffer1*/, const uint8_t* /*buffer2*/) { return false; }

    // Entry maintenance for one record. An update is announced twice: before the new values are
    // stored (storedBuffer's entry leaves) and after (newBuffer's entry joins).
    virtual void InsertRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID recordID) = 0;
    virtual void DeleteRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID recordID) = 0;
    // The entries of many records at once: records holds recordSize bytes (a record buffer) per id.
    virtual void DeleteRecords(int32_t sessionID, const uint8_t* records, size_t recordSize,
                               const std::vector<TABSPageItemID>& recordIDs) = 0;
    virtual void UpdateRecord(int32_t sessionID, const uint8_t* storedBuffer, const uint8_t* newBuffer,
                              TABSPageItemID recordID, bool beforeNewRecordIsStored) = 0;

    // The most entries one index page holds: the base of index positions coded as bit numbers.
    virtual int32_t GetMaxEntriesPerPage() = 0;
    // The bytes of one leaf entry (short key and record reference): what a range scan reads per record.
    virtual int32_t GetEntrySize() = 0;
    // The record at a position given by entry numbers only (a position rebuilt from a bit number);
    // false when the position leads to no entry.
    virtual bool GetRecordIDByIndexPosition(int32_t sessionID, const TABSKeyPath& indexPos, TABSPageItemID& recordID) = 0;

protected:
    // Makes FIndexDef a copy of indexDef (unless it is FIndexDef itself).
    void KeepDefinition(const TABSIndexDef& indexDef);

    std::unique_ptr<TABSIndexDef> FIndexDef;
    TABSBaseIndexManager* FIndexManager;
};

class TABSBaseIndexManager {
public:
    // Requires: tableData and both page managers outlive the manager (not owned).
    TABSBaseIndexManager(TABSIndexedTable& tableData, TABSPageManager& pageManager,
                         TABSPageManager& temporaryPageManager);
    // Closes every open index.
    virtual ~TABSBaseIndexManager();
    TABSBaseIndexManager(const TABSBaseIndexManager&) = delete;
    TABSBaseIndexManager& operator=(const TABSBaseIndexManager&) = delete;

    TABSIndexedTable& TableData() const { return *FTableData; }
    // The definitions to change: their version changes (whether they are changed or not), as it does
    // with every method here that changes them (an index made or dropped, a record written: each
    // definition holds its index's root page and state).
    TABSIndexDefs& EditIndexDefs() {
        DefinitionsChange();
        return FIndexDefs;
    }
    const TABSIndexDefs& IndexDefs() const { return FIndexDefs; }
    // A copy of the definitions made at this version still equals them (ABSNewDefinitionsVersion).
    uint64_t DefinitionsVersion() const { return FDefinitionsVersion; }
    TABSPageManager& PageManager() const { return *FPageManager; }
    TABSPageManager& TemporaryPageManager() const { return *FTemporaryPageManager; }
    // The temporary page manager for a temporary index, else the table's.
    TABSPageManager& GetPageManager(const TABSIndex& index) const;

    // The definitions in the table metadata stream; CreateIndexDefs replaces them by copies.
    virtual void LoadMetadata(TStream& stream);
    virtual void SaveMetadata(TStream& stream);
    virtual void CreateIndexDefs(const TABSIndexDefs& indexDefs);

    // The id of an index that serves an ordering over the fields (ABSIndexDefs.h), -1 when none.
    int32_t FindIndex(const TABSStringList& fieldNames, const TABSStringList& ascDescList,
                      const TABSStringList& caseSensitivityList, int32_t sessionID, const TABSFieldDefs& fieldDefs) const;
    bool IsIndexExists(const TABSStringList& fieldNames, const TABSStringList& ascDescList,
                       const TABSStringList& caseSensitivityList, int32_t sessionID, const TABSFieldDefs& fieldDefs) const {
        return FindIndex(fieldNames, ascDescList, caseSensitivityList, sessionID, fieldDefs) != -1;
    }

    // Creates and builds an index: indexDef gets a new ObjectID and what building assigns, a copy
    // joins the definitions. A failed build leaves no definition and passes the failure on. Answers
    // the new index id; the index is left open only when it keeps the records it was built from (a
    // temporary index within TABSBTreeRecordIndex::KeptRecordsLimit).
    int32_t CreateIndex(int32_t sessionID, TABSStorageCursor* cursor, TABSIndexDef& indexDef);
    // Builds the index of every definition in order (a new table with indexes).
    void CreateIndexesByIndexDefs(int32_t sessionID, TABSStorageCursor* cursor);
    // A temporary index of the session over the fields, named "TEMPORARY_INDEX_" and a new GUID.
    int32_t CreateTemporaryIndex(int32_t sessionID, TABSStorageCursor* cursor, const TABSStringList& fieldNames,
                                 const TABSStringList& ascDescList, const TABSStringList& caseSensitivityList);
    // An index that serves the ordering, or a new temporary one (isCreated).
    int32_t FindOrCreateIndex(int32_t sessionID, TABSStorageCursor* cursor, const TABSFieldDefs& fieldDefs,
                              const TABSStringList& fieldNames, const TABSStringList& ascDescList,
                              const TABSStringList& caseSensitivityList, bool& isCreated);

    // The open object of an index; nullptr when it is not open.
    TABSIndex* FindOpenIndex(int32_t indexID) const;
    // The open object, opened from its definition when needed. Raises 20018 "Index not found".
    TABSIndex& OpenIndex(int32_t indexID);
    // Frees the open object (nothing when not open).
    void CloseIndex(int32_t indexID);

    void DropIndex(int32_t sessionID, int32_t indexID);
    void DropAllIndexes(int32_t sessionID);
    // Drops every temporary index, whichever session created it.
    void DropTemporaryIndexes(int32_t sessionID);
    void EmptyIndex(int32_t sessionID, int32_t indexID);
    void EmptyAllIndexes(int32_t sessionID);

    // Moves along the index info.IndexID. A current record that was deleted meanwhile is replaced by
    // the nearest one in the direction of the mode.
    void GetRecordBuffer(int32_t sessionID, TABSNavigationInfo& info, TABSIndexPositionCache* cache, int32_t tableState);

    // Record maintenance, called by the table data under its lock.
    void InsertRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID recordID);
    void UpdateRecord(int32_t sessionID, const uint8_t* storedBuffer, const uint8_t* newBuffer, TABSPageItemID recordID,
                      bool beforeNewRecordIsStored);
    // Reads the stored record into recordBuffer first, so that the entries leave with the stored
    // values; a record that no longer exists changes no index.
    void DeleteRecord(int32_t sessionID, uint8_t* recordBuffer, TABSPageItemID recordID);
    // The same for a caller that holds the stored values of the record (not read again).
    void DeleteStoredRecord(int32_t sessionID, const uint8_t* storedBuffer, TABSPageItemID recordID);
    // The same for many records: records holds recordSize bytes (the stored values) per id.
    void DeleteStoredRecords(int32_t sessionID, const uint8_t* records, size_t recordSize,
                             const std::vector<TABSPageItemID>& recordIDs);
    // Whether updating count records from stored to changed (recordSize bytes apart) leaves every
    // index's entries as they are: each key the same in its bytes (TABSIndex::SameKeyBytes).
    bool EntriesStay(const uint8_t* stored, const uint8_t* changed, size_t recordSize, size_t count);
    // count records were updated with every entry staying (EntriesStay): the indexes' table states
    // move on as the updates of UpdateRecord move them.
    void NoteRecordsUpdatedInPlace(size_t count);

    // Rebuilds the temporary indexes whose TableState differs from the record manager's.
    void SynchronizeTemporaryIndexes(int32_t sessionID, TABSStorageCursor* cursor, bool& isChanged);
    // Bulk filling of a table: while deferred, the entries of records inserted wait in each stored
    // (non-temporary) index (TABSIndex::GatherEntry) and the uniqueness checks of those indexes pass;
    // BuildDeferredEntries then builds each tree in one sorted pass, where two equal keys of a unique
    // index raise its constraint's error. Requires: the indexes are empty when the deferral starts,
    // and no record is updated or deleted while it lasts (both raise 20398). expectedRecords: how many
    // records are likely to come (0: unknown).
    void DeferEntries(int64_t expectedRecords);
    bool EntriesDeferred() const { return FEntriesDeferred; }
    // Ends the deferral (also when the build fails).
    void BuildDeferredEntries(int32_t sessionID);
    // Ends the deferral without building (the caller discards the records).
    void StopDeferringEntries();

    // The same for a cursor: with its session (-2 without a cursor) and its fields; record maintenance
    // takes its current record (CurrentRecordID, FCurrentRecordBuffer) and, for an update, the record
    // as stored (FEditRecordBuffer).
    int32_t CreateIndex(TABSStorageCursor* cursor, TABSIndexDef& indexDef);
    void CreateIndexesByIndexDefs(TABSStorageCursor* cursor);
    int32_t CreateTemporaryIndex(TABSStorageCursor* cursor, const TABSStringList& fieldNames,
                                 const TABSStringList& ascDescList, const TABSStringList& caseSensitivityList);
    int32_t FindOrCreateIndex(TABSStorageCursor& cursor, const TABSStringList& fieldNames,
                              const TABSStringList& ascDescList, const TABSStringList& caseSensitivityList,
                              bool& isCreated);
    void InsertRecord(TABSStorageCursor& cursor);
    void UpdateRecord(TABSStorageCursor& cursor, bool beforeNewRecordIsStored);
    void DeleteRecord(TABSStorageCursor& cursor);
    void SynchronizeTemporaryIndexes(TABSStorageCursor* cursor, bool& isChanged);
    // Index columns over fieldName (compared without case) follow its new name.
    void RenameField(StringView fieldName, StringView newFieldName);

private:
    // Builds the index of the definition with indexDef's ObjectID, which takes what building assigns;
    // on failure that definition leaves the list.
    void BuildIndex(int32_t sessionID, TABSStorageCursor* cursor, TABSIndexDef& indexDef);
    const TABSIndexDef& DefinitionOf(int32_t indexID) const;
    void DefinitionsChange() { FDefinitionsVersion = ABSNewDefinitionsVersion(); }

    TABSIndexedTable* FTableData;
    TABSIndexDefs FIndexDefs;
    uint64_t FDefinitionsVersion = ABSNewDefinitionsVersion();
    std::vector<std::unique_ptr<TABSIndex>> FOpenIndexList;
    TABSPageManager* FPageManager;
    TABSPageManager* FTemporaryPageManager;
    bool FSynchronizingTemporaryIndexes = false;
    bool FEntriesDeferred = false;
};

} // namespace brimlow
