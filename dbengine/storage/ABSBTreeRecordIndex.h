// The B-tree record index: the index of a table's records for tables of every storage kind. One
// B-tree (pages of type 12, layout in ABSBTreePage.h) whose leaf entries are {short key of a record
// (ABSRecordKeyRef.h), record id (PageNo Int32, PageItemNo UInt16)}, ordered by key, then by record id.
// The root page number is the definition's RootPageNo (-1: no tree); temporary indexes keep their
// pages in the index manager's temporary page manager, the others in the table's.
//
// A position is a key path ending at a leaf entry. Positions, search infos and cached positions belong
// to their callers; any insert, update or delete can make them stale, so a cached position is used
// only while the caller's table state is unchanged, and every position read is checked against its
// page (a stale one is "not found" or an index error, never a read past the entries). Walks along the
// leaf chain (record numbers, distinct) are bounded by the page manager's page count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSBTreePage.h"
#include "dbengine/storage/ABSIndexManager.h"

namespace brimlow {

class TABSBTreeRecordIndex : public TABSIndex {
public:
    explicit TABSBTreeRecordIndex(TABSBaseIndexManager& indexManager) : TABSIndex(indexManager) {}
    ~TABSBTreeRecordIndex() override { delete FSpareSearchInfo.exchange(nullptr); }

    // The key reference (nullptr before CreateIndex or OpenIndex).
    TABSRecordKeyRef* KeyRef() const { return FKeyRef.get(); }

    // Memory a build may take to sort the entries (256 MiB); past it the remaining records are
    // entered one by one.
    static size_t BuildMemoryLimit();
    static void SetBuildMemoryLimit(size_t bytes);
    // Whether builds over 8-bit text keys sort on collation keys made once per entry (the default) or
    // compare the entries' keys pair by pair; both give the same order.
    static void SetBuildOnByteKeys(bool value);
    // Memory a temporary index over a table on disk may take to keep a copy of the records it was
    // built from (32 MiB); a table whose records need more keeps none. 0 keeps none.
    static size_t KeptRecordsLimit();
    static void SetKeptRecordsLimit(size_t bytes);
    // Whether the index holds such a copy now (tests).
    bool KeepsRecords() const { return !FKept.IDs.empty(); }

    // A new root leaf; with a cursor, every record of the table is then entered.
    void CreateIndex(int32_t sessionID, TABSStorageCursor* cursor, TABSIndexDef& indexDef) override;
    // Raise 20119 / 20120 without a tree.
    void DropIndex(int32_t sessionID) override;
    void EmptyIndex(int32_t sessionID) override;
    void OpenIndex(const TABSIndexDef& indexDef) override;
    void RebuildTemporaryIndex(int32_t sessionID, TABSStorageCursor* cursor) override;
    void StartGathering(int64_t expectedEntries) override;
    void GatherEntry(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID recordID) override;
    // Raises 20127 without a tree.
    void BuildFromGathered(int32_t sessionID) override;
    void DropGatheredEntries() override;

    // Raises 20053 for grmCurrent, 20123 without a tree. An empty index asked for its first or last
    // record answers grrError.
    void GetRecordBuffer(int32_t sessionID, TABSNavigationInfo& info, TABSIndexPositionCache* cache,
                         int32_t tableState) override;
    // Raises 20293 without a tree.
    void GetClosestRecordBuffer(int32_t sessionID, TABSNavigationInfo& info, TABSIndexPositionCache* cache,
                                int32_t tableState) override;

    std::unique_ptr<TABSKeyPath> CreateIndexPosition() override { return std::make_unique<TABSKeyPath>(); }
    void FreeIndexPosition(std::unique_ptr<TABSKeyPath>& position) override { position.reset(); }
    // Raises 20124 without a tree.
    bool GetIndexPosition(int32_t sessionID, TABSPageItemID recordID, const uint8_t* recordBuffer,
                          TABSKeyPath& position) override;
    // Raises 10384 / 10385 "Nil pointer occured" for a nil first / second position.
    int32_t CompareRecordPositionsInIndex(const TABSKeyPath* position1, const TABSKeyPath* position2) override;
    int64_t GetRecNoByRecordID(int32_t sessionID, TABSPageItemID recordID, const uint8_t* recordBuffer) override;
    // Numbers below 1 give the first record. Raises 20074 on an empty index, 20075 past the last record.
    TABSPageItemID GetRecordIDByRecNo(int32_t sessionID, int64_t recNo) override;
    // Raises 20076 "Pointer is nil" for a nil bitmap.
    void ApplyDistinctToRecordBitmap(int32_t sessionID, TABSRecordBitmap* bitmap, int32_t distinctFieldCount) override;

    // Walks the leaves from the record's entry, comparing short keys as the tree orders them.
    int32_t StepPastEqualKeys(int32_t sessionID, TABSPageItemID& recordID,
                              const std::function<const uint8_t*()>& readRecord, int32_t keyFieldCount, bool goForward,
                              int32_t maxEntries, TABSIndexPositionCache* cache, int32_t tableState) override;

    // A new search info, or the one freed last made new again: every lookup takes one.
    std::unique_ptr<TABSIndexSearchInfo> CreateSearchInfo() override {
        std::unique_ptr<TABSIndexSearchInfo> info(FSpareSearchInfo.exchange(nullptr));
        if (!info) return std::make_unique<TABSIndexSearchInfo>();
        // Made new in place: as a new one, without a second one to copy from.
        std::destroy_at(info.get());
        std::construct_at(info.get());
        return info;
    }
    void FreeSearchInfo(std::unique_ptr<TABSIndexSearchInfo>& searchInfo) override {
        delete FSpareSearchInfo.exchange(searchInfo.release());
    }
    // Raises 20077 "Pointer is nil" without a search info, 20078 "Index error: invalid params" for a
    // restart of a started scan.
    bool FindRecord(int32_t sessionID, bool restart, bool goForward, const TABSScanSearchCondition* startCondition,
                    const TABSScanSearchCondition* endCondition, const uint8_t* recordBuffer, TABSPageItemID& recordID,
                    TABSIndexSearchInfo* searchInfo) override;
    int32_t VisitRange(int32_t sessionID, TABSIndexSearchInfo& searchInfo, int32_t capacity, bool withIDs,
                       const std::function<void(const TABSKeyPath&, TABSPageItemID)>& visit) override;
    int32_t CompareRecordBuffersByIndex(const uint8_t* buffer1, const uint8_t* buffer2, int32_t indexFieldCount) override;
    // Only condition1's operator counts: a lower bound (>, >=) gives -1, an upper one (<, <=) 1, else 0.
    int32_t CompareConditions(const TABSScanSearchCondition& condition1,
                              const TABSScanSearchCondition& condition2) override;
    // Two descents, no leaf walk. Raises 20125 without a tree.
    int64_t GetApproxRangeRecordCount(int32_t sessionID, int64_t tableRecordCount,
                                      const TABSScanSearchCondition& condition1,
                                      const TABSScanSearchCondition* condition2) override;

    // Keys whose parts are all null are equal too. Raises 20126 without a tree.
    bool CanInsertRecord(int32_t sessionID, const uint8_t* recordBuffer) override;
    bool CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecordBuffer, const uint8_t* newRecordBuffer) override;
    // Null flags equal and, for a column set, the bytes its full key takes.
    bool SameKeyBytes(const uint8_t* buffer1, const uint8_t* buffer2) override;

    // Raises 20127 without a tree.
    void InsertRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID recordID) override;
    // Raises 20027 "Index error: cannot delete entry. Entry not found".
    void DeleteRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID recordID) override;
    // Raises 20027 when an entry is not there (those before it in tree order have gone).
    void DeleteRecords(int32_t sessionID, const uint8_t* records, size_t recordSize,
                       const std::vector<TABSPageItemID>& recordIDs) override;
    // Nothing when both buffers have equal full keys; before storing the stored entry leaves (20250
    // when it is not there), after storing the new one joins.
    void UpdateRecord(int32_t sessionID, const uint8_t* storedBuffer, const uint8_t* newBuffer, TABSPageItemID recordID,
                      bool beforeNewRecordIsStored) override;

    int32_t GetMaxEntriesPerPage() override;
    int32_t GetEntrySize() override { return FKeyRef->ShortKeySize() + FKeyRef->ReferenceSize(); }
    bool GetRecordIDByIndexPosition(int32_t sessionID, const TABSKeyPath& indexPos, TABSPageItemID& recordID) override;

private:
    TABSPageManager& Pages() const { return FIndexManager->GetPageManager(*this); }
    TABSBTreePage Factory() const { return TABSBTreePage(Pages(), *FKeyRef); }
    // The root page; noRootCode ("Invalid page number") without a tree.
    TABSBTreePageRef Root(int32_t sessionID, int32_t noRootCode) const;
    int32_t RootPageNo() const { return FIndexDef ? FIndexDef->RootPageNo : -1; }
    void MakeKeyRef();
    // Enters every record of the table into the new, empty tree. A unique or primary index that is
    // not temporary refuses two records of equal keys with the uniqueness error its constraint raises.
    void BuildFromRecords(int32_t sessionID, TABSStorageCursor* cursor);
    // Sorts the ordinals of entries (keySize bytes of short key, then the record id, at base +
    // ordinal * entry size) in tree order; memoryUsed: what the caller holds for them already. Where
    // the sort can tell at little cost, *equalKeys becomes 1 when two entries have equal keys and 0
    // when none have; it is left as it was otherwise.
    void SortEntries(int32_t sessionID, const uint8_t* base, size_t keySize, std::vector<uint32_t>& order,
                     size_t memoryUsed,
                     int32_t* equalKeys = nullptr);
    // Sorts the gathered entries, checks a unique index for equal keys and writes them into the
    // empty tree; then gathering has ended (nothing when it had).
    void LoadGatheredEntries(int32_t sessionID);
    bool RefusesDuplicates() const;
    [[noreturn]] void RaiseDuplicateKey() const;
    // Every key part is an integer (8 to 64 bits), date or time kept whole in short keys.
    bool WholeIntegerParts() const;
    // Sorts the gathered entries (keySize bytes of short key, then the record id, at base + ordinal *
    // entry size) in the tree's order on byte strings made from their leading parts; false, with
    // order untouched, when the key has no 8-bit text part or the strings would take the build past
    // its memory beside memoryUsed.
    bool SortOnByteKeys(int32_t sessionID, const uint8_t* base, size_t keySize, std::vector<uint32_t>& order,
                        size_t memoryUsed);

    // Positions.
    bool First(int32_t sessionID, TABSKeyPath& position) const;
    bool Last(int32_t sessionID, TABSKeyPath& position) const;
    bool Next(int32_t sessionID, TABSKeyPath& position) const;
    bool Prior(int32_t sessionID, TABSKeyPath& position) const;
    // Raises 20068 "Index error: invalid position" for an empty path.
    TABSPageItemID RecordIDAt(int32_t sessionID, const TABSKeyPath& position) const;
    // RecordIDAt for a step of a walk under tableState: from the second step on a leaf, the leaf's
    // record ids are taken at once (FLeafIDs) and the following steps need not fetch the leaf again.
    // With keyFields, the walk reads no records: the index fields of keyFields (a record buffer) are
    // filled from the entry's key instead (values and null bits; KeysHoldFieldsWhole must hold), and a
    // listed leaf's keys are listed too.
    TABSPageItemID WalkRecordIDAt(int32_t sessionID, const TABSKeyPath& position, int32_t tableState,
                                  uint8_t* keyFields = nullptr);
    // Whether every part of the short keys holds its field whole (no truncated part): a key then gives
    // the values of the index fields.
    bool KeysHoldFieldsWhole() const;
    // Fills the index fields of recordBuffer (values and null bits) from a short key.
    void FillFieldsFromKey(const uint8_t* key, uint8_t* recordBuffer) const;
    // The first / last entry satisfying the condition, its key made from its key record buffer and
    // compared over keyFieldCount parts (partialCompare: strings over the condition's lengths).
    // found (when given) takes the record id of that entry as the search read it.
    bool FindByCondition(int32_t sessionID, const TABSScanSearchCondition& condition, bool first,
                         int32_t keyFieldCount, bool partialCompare, int32_t noRootCode, TABSKeyPath& position,
                         TABSFoundReference* found = nullptr);
    // Whether the index's own rule makes the equal run of the key (a memory record, compared over
    // keyFieldCount parts) one entry at most: the index refuses duplicates, the key covers every part
    // whole and none of them is NULL.
    bool KeyNamesOneEntry(const uint8_t* keyRecord, int32_t keyFieldCount, bool partialCompare) const;
    // Whether the run of entries equal to the condition's key (compared as FindByCondition compares)
    // that starts at position (goForward; else ends there) holds position's entry alone: the key names
    // one entry at most (KeyNamesOneEntry), or the next entry of its leaf that way differs. False when
    // neither tells (position at its leaf's edge). When true, recordID is position's record: the one
    // the search that found position copied (found, when set), else read from the leaf.
    bool EqualRunIsOneEntry(int32_t sessionID, const TABSScanSearchCondition& condition, int32_t keyFieldCount,
                            bool partialCompare, bool goForward, const TABSKeyPath& position,
                            const TABSFoundReference& found, TABSPageItemID& recordID);
    // Found and moved: the record at position is read into info and the cache filled. A forward walk
    // first reads ahead the record pages of the entries that follow. With info.KeyFieldsOnly and keys
    // that hold their fields whole, the index fields come from the entry's key and no record is read.
    void TakePosition(int32_t sessionID, TABSNavigationInfo& info, TABSIndexPositionCache* cache, int32_t tableState,
                      const TABSKeyPath& position, bool forward = false);
    // When the record at position (recordID) is not in memory: lists the record pages of the entries
    // from position on and has the table read them in page order, so that a walk along an index whose
    // order follows the records' order reads its pages a run at a time instead of one by one. The
    // entries listed are not listed again while the walk goes on through them (FAheadCovered). Walks
    // whose records are scattered back off (FAheadSkip).
    void ReadRecordPagesAhead(int32_t sessionID, const TABSKeyPath& position, const TABSPageItemID& recordID);
    // The leaves after the one at position, as their parent lists them, read ahead in runs together with
    // the pages between them (in a table filled in key order, the records those leaves list): the walk
    // of ReadRecordPagesAhead then finds them cached instead of reading each leaf on its own.
    void ReadLeavesAhead(int32_t sessionID, const TABSKeyPath& position, int32_t limit);
    // When the entries from position on name record pages that ascend from fromPageNo (a table filled
    // in key order walked by that key): reads the limit pages from fromPageNo on, whatever they hold (the
    // records and the leaves that list them lie together), in one call, and sets FAheadCovered to the
    // entries of the leaf at position whose pages that read covers. False when the pages do not ascend
    // or the page at fromPageNo still is not cached.
    bool ReadRecordSpanAhead(int32_t sessionID, const TABSKeyPath& position, int32_t fromPageNo, int32_t limit);
    bool SameFullKeys(const uint8_t* buffer1, const uint8_t* buffer2);

    // The leaf an insert (or a delete) of a session last worked in and the node path down to it, kept
    // while the page manager's ShapeStamp holds: no page of any of its trees was added or removed and
    // no node changed since, so the leaf is still a leaf of this tree and the path still leads to it.
    // A following change whose entry the leaf's own entries show to belong there (an entry in key
    // order after or among the last ones, a delete of the next entry) starts at the leaf instead of
    // descending from the root; one that does not descends as before. Kept only where short keys are
    // full keys (no comparison reads a record) and never in multi-user mode.
    struct TLeafFinger {
        int32_t PageNo = -1;
        int32_t SessionID = 0;
        uint64_t Stamp = 0;
        TABSKeyPath Path; // the node items, the leaf's parent last
    };
    TLeafFinger FInsertFinger;
    TLeafFinger FDeleteFinger;
    bool FingersAllowed() const;
    // The finger's leaf into leaf when the finger holds for the session; false otherwise.
    bool TakeFingerLeaf(int32_t sessionID, const TLeafFinger& finger, TABSBTreePageRef& leaf) const;
    // After a change along path: the finger follows its leaf when the tree kept its shape meanwhile,
    // and is dropped otherwise. nodeItems: the path's items above the leaf.
    void KeepFinger(int32_t sessionID, TLeafFinger& finger, const TABSKeyPath& path, int32_t nodeItems, uint64_t stampBefore);
    // Whether an entry of key (and reference, else of key with any reference) sorts inside the leaf's
    // entries or past an end of the tree, so that it belongs in this leaf: 1 yes, 0 no, -1 the leaf
    // holds an entry of that key (reference nullptr only).
    int32_t PlaceInLeaf(int32_t sessionID, TABSBTreePage& leaf, const uint8_t* key, const uint8_t* reference) const;
    // Deletes the entry (key, reference) from the tree; false when it is not there.
    bool DeleteEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, int32_t noRootCode);
    // Calls visit(leaf) from leafPageNo along the chain until it answers false; bounded by the page count.
    template <typename Visit>
    void WalkLeaves(int32_t sessionID, int32_t leafPageNo, bool toTheRight, Visit&& visit);

    std::unique_ptr<TABSRecordKeyRef> FKeyRef;
    // The search info freed last, for the next CreateSearchInfo (owned; sessions may share the index).
    std::atomic<TABSIndexSearchInfo*> FSpareSearchInfo{nullptr};
    // Entries waiting for a bulk build (GatherEntry): short key then record id, and their ordinals.
    bool FGathering = false;
    std::vector<uint8_t> FGatheredEntries;
    std::vector<uint32_t> FGatheredOrder;
    // Read-ahead of an index walk: misses to let pass before listing again, the last back-off, the list.
    int32_t FAheadSkip = 0;
    int32_t FAheadBackOff = 0;
    // Entries after the last one taken that the last listing covered, and that entry's place: a walk
    // that goes on from it skips the covered ones; any other position starts afresh.
    int32_t FAheadCovered = 0;
    int32_t FAheadLastLeaf = -1;
    int32_t FAheadLastEntry = -1;
    std::vector<int32_t> FAheadPageNos;
    std::vector<int32_t> FAheadLeafNos;
    // The leaf a walk last took an entry from and the entry. Its record ids (IDs, empty until the walk
    // takes a second entry there) hold for one session while the table state and the page manager's
    // ContentStamp hold: a change of any page in this process moves the stamp, a commit of another
    // process the table state.
    struct TLeafIDs {
        int32_t PageNo = -1;
        int32_t LastEntry = -1;
        int32_t SessionID = 0;
        int32_t TableState = 0;
        uint64_t Stamp = 0;
        std::vector<TABSPageItemID> IDs;
        std::vector<uint8_t> Keys; // the leaf's short keys, listed with the ids by a walk that fills fields
        int32_t LeftPageNo = -1; // the leaf's neighbours when its ids were listed
        int32_t RightPageNo = -1;
    };
    TLeafIDs FLeafIDs;
    // A walk through the listed leaf (step +1 or -1) has reached entryNo: asks memory for the record
    // pages of the entries a few steps on and, near the leaf's end, for the next leaf (prefetches only).
    void PrefetchWalkAhead(int32_t entryNo, int32_t step, bool listed, bool records = true) const;
    // The records a temporary index over a table on disk was built from (KeptRecordsLimit), read in
    // the build's one pass over the table: a walk along the index takes each record from here instead
    // of reading its page again, which costs a page read per row where the index order scatters over
    // the table. The copy holds for the session that built it while the record manager's table state
    // and the table page manager's content stamp are those of the build (any change of a record, in
    // this process or committed by another, moves one of them); the first step that finds them moved
    // frees it, and the walk reads the records from the table as before. IDs ascend; Bytes holds
    // RecordSize bytes (a memory record buffer) per id.
    struct TKeptRecords {
        int32_t SessionID = 0;
        int32_t TableState = 0;
        uint64_t Stamp = 0;
        size_t RecordSize = 0;
        std::vector<TABSPageItemID> IDs;
        std::vector<uint8_t> Bytes;
    };
    TKeptRecords FKept;
    void DropKeptRecords();
    // The record info.RecordID from the kept copy into info (as a read of it fills info); false when
    // the copy does not hold (freed then) or lacks the record.
    bool TakeKeptRecord(int32_t sessionID, int32_t tableState, TABSNavigationInfo& info);
};

} // namespace brimlow
