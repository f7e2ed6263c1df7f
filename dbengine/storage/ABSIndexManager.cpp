/*
 * Keeps a list of index definitions and a list of open index objects, joined by ObjectID, and
 * turns table operations into calls on those objects. Inserts, updates and deletes walk the
 * definitions, open the index of each and move its TableState on. A bulk fill runs in the order
 * DeferEntries, inserts, then BuildDeferredEntries or StopDeferringEntries. An open index works on
 * its own copy of its definition, so a new root page has to be carried back to the list, from
 * which a closed index is opened again. The cursor overloads at the end only unpack session,
 * buffers and record id.
 */
#include "dbengine/storage/ABSIndexManager.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "dbengine/storage/ABSBTreeRecordIndex.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSPageManager.h"
#include "dbengine/storage/ABSStorageCursor.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {

// The record buffers of a cursor that record maintenance reads.
const uint8_t* BufferOf(const uint8_t* buffer) {
    // The raise must not return: callers pass the result straight on as a buffer to read.
    if (!buffer) RaiseABSError(10016, "Nil pointer occured");
    return buffer;
}

// A missing cursor and a cursor without a session both count as the system session, so the cursor
// overloads accept nullptr.
int32_t SessionOf(const TABSStorageCursor* cursor) {
    return cursor && cursor->Session ? cursor->Session->SessionID : kSystemSessionID;
}

// Temporary names are GUIDs: a clash is as good as impossible, but the draw is bounded all the same.
constexpr int kTemporaryNameDraws = 1000;

// Ids of temporary indexes, which live in this process only: counted down from the top of the range,
// far above the ids a file hands out, so that opening a book and sorting its rows writes nothing.
std::atomic<int32_t> gNextTemporaryObjectID{std::numeric_limits<int32_t>::max()};

// fetch_sub answers the value before the subtraction: the first id is 2147483647, the next
// 2147483646. The counter is atomic because all managers of the process share it, while each is
// guarded only by its own table's lock.
int32_t NewTemporaryObjectID() { return gNextTemporaryObjectID.fetch_sub(1); }

} // namespace

// --- the abstract index ---

void TABSIndex::KeepDefinition(const TABSIndexDef& indexDef) {
    // Without this test, replacing FIndexDef would free the very object the caller's reference
    // names. The copy below is finished before the old definition goes, so a failing Assign leaves
    // the index as it was.
    if (&indexDef == FIndexDef.get()) return;
    auto copy = std::make_unique<TABSIndexDef>();
    copy->Assign(indexDef);
    FIndexDef = std::move(copy);
}

// The base step builds nothing; it only gives the index its own copy of the definition.
void TABSIndex::CreateIndex(int32_t, TABSStorageCursor*, TABSIndexDef& indexDef) { KeepDefinition(indexDef); }

// From here on the index's copy and the listed definition are separate objects: a change to one,
// such as a renamed field, does not show in the other until the manager carries it over.
void TABSIndex::OpenIndex(const TABSIndexDef& indexDef) {
    auto copy = std::make_unique<TABSIndexDef>();
    copy->Assign(indexDef);
    FIndexDef = std::move(copy);
}

// --- the index manager ---

TABSBaseIndexManager::TABSBaseIndexManager(TABSIndexedTable& tableData, TABSPageManager& pageManager,
                                           TABSPageManager& temporaryPageManager)
    : FTableData(&tableData), FPageManager(&pageManager), FTemporaryPageManager(&temporaryPageManager) {}

// The indexes point back to this manager, so they are destroyed here, while all its members still
// exist.
TABSBaseIndexManager::~TABSBaseIndexManager() { FOpenIndexList.clear(); }

// An index that has no definition yet counts as not temporary and gets the table's page manager.
TABSPageManager& TABSBaseIndexManager::GetPageManager(const TABSIndex& index) const {
    return index.IndexDef() && index.IndexDef()->Temporary ? *FTemporaryPageManager : *FPageManager;
}

// The version moves before the load, so that a load that fails halfway cannot leave older copies
// passing for equal to the list.
void TABSBaseIndexManager::LoadMetadata(TStream& stream) {
    DefinitionsChange();
    FIndexDefs.LoadFromStream(stream);
}
void TABSBaseIndexManager::SaveMetadata(TStream& stream) { FIndexDefs.SaveToStream(stream); }
void TABSBaseIndexManager::CreateIndexDefs(const TABSIndexDefs& indexDefs) {
    DefinitionsChange();
    FIndexDefs.Assign(indexDefs);
}

int32_t TABSBaseIndexManager::FindIndex(const TABSStringList& fieldNames, const TABSStringList& ascDescList,
                                        const TABSStringList& caseSensitivityList, int32_t sessionID,
                                        const TABSFieldDefs& fieldDefs) const {
    return FIndexDefs.FindIndex(fieldNames, ascDescList, caseSensitivityList, sessionID, fieldDefs);
}

// Turns a missing id into error 20018, so callers can use the reference without a test. It refers
// to the listed definition itself, not to a copy.
const TABSIndexDef& TABSBaseIndexManager::DefinitionOf(int32_t indexID) const {
    const TABSIndexDef* def = FIndexDefs.GetIndexDefByObjectId(indexID);
    if (!def) RaiseABSError(20018, "Index not found");
    return *def;
}

// --- creating ---

void TABSBaseIndexManager::BuildIndex(int32_t sessionID, TABSStorageCursor* cursor, TABSIndexDef& indexDef) {
    // indexDef is either the caller's own object (CreateIndex) or the listed definition itself
    // (CreateIndexesByIndexDefs); the id is what ties it to the list in both cases.
    const int32_t indexID = indexDef.ObjectID;
    DefinitionsChange();
    // The version moves a second time on the way out, whether the build succeeds or throws. A copy
    // of the definitions taken during the build thus never counts as equal to the finished ones.
    ScopeGuard changed([this] { DefinitionsChange(); });
    try {
        auto index = std::make_unique<TABSBTreeRecordIndex>(*this);
        index->CreateIndex(sessionID, cursor, indexDef);
        // Carries what the build assigned, such as the root page, to the listed copy. When
        // indexDef is the listed definition there is nothing to carry.
        TABSIndexDef* listed = FIndexDefs.GetIndexDefByObjectId(indexID);
        if (listed && listed != &indexDef) listed->Assign(indexDef);
        // An index that kept the records it was built from stays open, so the walk along it has them.
        if (index->KeepsRecords()) {
            // An older open object of the same id has to go first, since FindOpenIndex would
            // otherwise keep finding it. The new index is not in the list yet, so this cannot
            // close it.
            CloseIndex(indexID);
            FOpenIndexList.push_back(std::move(index));
        }
    } catch (...) {
        // Looked up again by id, because the position is not known here. When indexDef is the
        // listed definition, it must not be used after the deletion.
        const int32_t n = FIndexDefs.GetDefNumberByObjectId(indexID);
        if (n >= 0) FIndexDefs.Delete(n);
        throw;
    }
}

int32_t TABSBaseIndexManager::CreateIndex(int32_t sessionID, TABSStorageCursor* cursor, TABSIndexDef& indexDef) {
    // The id is set before the definition is copied into the list, because BuildIndex finds the
    // listed copy by it. Only a stored index asks the table for an id.
    indexDef.ObjectID = indexDef.Temporary ? NewTemporaryObjectID() : FTableData->GetNewObjectId();
    DefinitionsChange();
    FIndexDefs.AddCreated()->Assign(indexDef);
    BuildIndex(sessionID, cursor, indexDef);
    return indexDef.ObjectID;
}

void TABSBaseIndexManager::CreateIndexesByIndexDefs(int32_t sessionID, TABSStorageCursor* cursor) {
    // A failed build removes its definition: walk by object ids, not positions.
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) ids.push_back(FIndexDefs.GetIndexDef(i)->ObjectID);
    // BuildIndex passes a failure on, which ends this loop: indexes built earlier stay, and those
    // after the failed one are not built.
    for (int32_t id : ids)
        if (TABSIndexDef* def = FIndexDefs.GetIndexDefByObjectId(id)) BuildIndex(sessionID, cursor, *def);
}

int32_t TABSBaseIndexManager::CreateTemporaryIndex(int32_t sessionID, TABSStorageCursor* cursor,
                                                   const TABSStringList& fieldNames, const TABSStringList& ascDescList,
                                                   const TABSStringList& caseSensitivityList) {
    TABSIndexDef def;
    // Draws run from 0 to 1000, so up to 1001 names are tried; a clash on the last one raises.
    for (int draw = 0;; ++draw) {
        def.SetName(ABSGenerateTemporaryName(u"TEMPORARY_INDEX_"));
        if (!FIndexDefs.GetDefByName(def.Name)) break;
        if (draw >= kTemporaryNameDraws) RaiseABSError(20018, "Index not found");
    }
    def.Temporary = true;
    def.IndexType = TABSIndexType::itBTree;
    def.Unique = false;
    def.Primary = false;
    def.AssignByNames(fieldNames, ascDescList, caseSensitivityList);
    def.SessionID = sessionID;
    // The record counter is read before the build. If records change afterwards without this index
    // following, the two states differ and SynchronizeTemporaryIndexes rebuilds it.
    def.TableState = FTableData->GetRecordsTableState();
    return CreateIndex(sessionID, cursor, def);
}

int32_t TABSBaseIndexManager::FindOrCreateIndex(int32_t sessionID, TABSStorageCursor* cursor,
                                                const TABSFieldDefs& fieldDefs, const TABSStringList& fieldNames,
                                                const TABSStringList& ascDescList,
                                                const TABSStringList& caseSensitivityList, bool& isCreated) {
    const int32_t id = FindIndex(fieldNames, ascDescList, caseSensitivityList, sessionID, fieldDefs);
    // Set before the creation starts, so isCreated is already true if the creation throws.
    isCreated = id == -1;
    if (!isCreated) return id;
    return CreateTemporaryIndex(sessionID, cursor, fieldNames, ascDescList, caseSensitivityList);
}

// --- open objects ---

TABSIndex* TABSBaseIndexManager::FindOpenIndex(int32_t indexID) const {
    for (const auto& index : FOpenIndexList)
        if (index->IndexDef() && index->IndexDef()->ObjectID == indexID) return index.get();
    return nullptr;
}

// The list holds pointers, so references handed out earlier survive its growth; they end when
// CloseIndex erases that index. An unknown id raises before anything joins the list.
TABSIndex& TABSBaseIndexManager::OpenIndex(int32_t indexID) {
    if (TABSIndex* open = FindOpenIndex(indexID)) return *open;
    const TABSIndexDef& def = DefinitionOf(indexID);
    auto index = std::make_unique<TABSBTreeRecordIndex>(*this);
    index->OpenIndex(def);
    FOpenIndexList.push_back(std::move(index));
    return *FOpenIndexList.back();
}

void TABSBaseIndexManager::CloseIndex(int32_t indexID) {
    auto it = std::find_if(FOpenIndexList.begin(), FOpenIndexList.end(), [&](const std::unique_ptr<TABSIndex>& i) {
        return i->IndexDef() && i->IndexDef()->ObjectID == indexID;
    });
    if (it != FOpenIndexList.end()) FOpenIndexList.erase(it);
}

// --- dropping and emptying ---

void TABSBaseIndexManager::DropIndex(int32_t sessionID, int32_t indexID) {
    {
        // The guard closes the object even when dropping throws; in that case the definition stays
        // listed. The inner block ends first, so no open object is left when the definition is
        // deleted below.
        ScopeGuard close([&] { CloseIndex(indexID); });
        OpenIndex(indexID).DropIndex(sessionID);
    }
    DefinitionsChange();
    const int32_t n = FIndexDefs.GetDefNumberByObjectId(indexID);
    if (n >= 0) FIndexDefs.Delete(n);
}

// Takes the first definition each time, because a drop shifts the rest down. The loop ends since
// each DropIndex either removes its definition or throws.
void TABSBaseIndexManager::DropAllIndexes(int32_t sessionID) {
    while (FIndexDefs.Count() > 0) DropIndex(sessionID, FIndexDefs.GetIndexDef(0)->ObjectID);
}

void TABSBaseIndexManager::DropTemporaryIndexes(int32_t sessionID) {
    // Ids are collected first because DropIndex deletes from the list being walked: dropping
    // position 1 moves position 2 into its place, and a walk by position would step over it.
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i)
        if (FIndexDefs.GetIndexDef(i)->Temporary) ids.push_back(FIndexDefs.GetIndexDef(i)->ObjectID);
    for (int32_t id : ids) DropIndex(sessionID, id);
}

// The definition stays listed; only the open object goes, also on failure, so the next use opens
// the index afresh from the list.
void TABSBaseIndexManager::EmptyIndex(int32_t sessionID, int32_t indexID) {
    ScopeGuard close([&] { CloseIndex(indexID); });
    OpenIndex(indexID).EmptyIndex(sessionID);
}

void TABSBaseIndexManager::EmptyAllIndexes(int32_t sessionID) {
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) EmptyIndex(sessionID, FIndexDefs.GetIndexDef(i)->ObjectID);
}

// --- navigation ---

void TABSBaseIndexManager::GetRecordBuffer(int32_t sessionID, TABSNavigationInfo& info, TABSIndexPositionCache* cache,
                                           int32_t tableState) {
    bool currentGone = false;
    // A position cached for the current record under an unchanged table state proves the record is
    // still there (any delete moves the state): the check below would read it a second time per step.
    const bool cachedHere = cache && cache->IndexID == info.IndexID && cache->RecordID == info.RecordID &&
                            cache->TableState == tableState;
    // A start from the first or last position has no current record to check.
    if (!info.FirstPosition && !info.LastPosition && !cachedHere) {
        // The check runs on a copy, so that its mode and result do not replace what the caller
        // asked for in info.
        TABSNavigationInfo current = info;
        current.GetRecordMode = TABSGetRecordMode::grmCurrent;
        FTableData->ReadRecord(sessionID, current);
        currentGone = current.GetRecordResult == TABSGetRecordResult::grrError;
    }
    TABSIndex& index = OpenIndex(info.IndexID);
    // A deleted record has no entry to step from, so the search goes by the key values in
    // info.RecordBuffer instead.
    if (currentGone)
        index.GetClosestRecordBuffer(sessionID, info, cache, tableState);
    else
        index.GetRecordBuffer(sessionID, info, cache, tableState);
}

// --- record maintenance ---

void TABSBaseIndexManager::InsertRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID recordID) {
    DefinitionsChange();
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TABSIndexDef& def = *FIndexDefs.GetIndexDef(i);
        TABSIndex& index = OpenIndex(def.ObjectID);
        // Temporary indexes take their entries at once even during a deferral, since DeferEntries
        // starts gathering only in the others.
        if (FEntriesDeferred && !def.Temporary) {
            index.GatherEntry(sessionID, recordBuffer, recordID);
            // The state counts the record now, while its entry may still be waiting;
            // BuildDeferredEntries therefore does not move it again.
            def.TableState = ABSNextTableState(def.TableState);
            // Gathering can change the root too, because entries past the build memory are loaded
            // into the tree at once.
            if (index.IndexDef()->RootPageNo != def.RootPageNo) def.RootPageNo = index.IndexDef()->RootPageNo;
            continue;
        }
        index.InsertRecord(sessionID, recordBuffer, recordID);
        // This also holds for a temporary index: its state stays equal to the record counter, and
        // no rebuild follows, as long as that counter takes the same step for the insert.
        def.TableState = ABSNextTableState(def.TableState);
        // An insert can give the tree a new root. The index notes it in its own copy; without this
        // line a later open would start from the old page.
        if (index.IndexDef()->RootPageNo != def.RootPageNo) def.RootPageNo = index.IndexDef()->RootPageNo;
    }
}

void TABSBaseIndexManager::UpdateRecord(int32_t sessionID, const uint8_t* storedBuffer, const uint8_t* newBuffer,
                                        TABSPageItemID recordID, bool beforeNewRecordIsStored) {
    // While entries are deferred, the one to be changed may still be waiting in memory and not be
    // in the tree.
    if (FEntriesDeferred) RaiseABSError(20398, "Index error: records changed while index entries are deferred");
    DefinitionsChange();
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TABSIndexDef& def = *FIndexDefs.GetIndexDef(i);
        OpenIndex(def.ObjectID).UpdateRecord(sessionID, storedBuffer, newBuffer, recordID, beforeNewRecordIsStored);
        // An update arrives as two calls but counts once: with state 7, the call before storing
        // leaves 7 and the call after it makes 8.
        if (!beforeNewRecordIsStored) def.TableState = ABSNextTableState(def.TableState);
    }
}

void TABSBaseIndexManager::DeleteRecord(int32_t sessionID, uint8_t* recordBuffer, TABSPageItemID recordID) {
    TABSNavigationInfo stored;
    stored.GetRecordMode = TABSGetRecordMode::grmCurrent;
    stored.RecordID = recordID;
    stored.RecordBuffer = recordBuffer;
    FTableData->ReadRecord(sessionID, stored);
    // Returns before the version or any TableState moves. Otherwise recordBuffer now holds the
    // stored values, whatever the caller had in it.
    if (stored.GetRecordResult == TABSGetRecordResult::grrError) return;
    DeleteStoredRecord(sessionID, recordBuffer, recordID);
}

void TABSBaseIndexManager::DeleteStoredRecord(int32_t sessionID, const uint8_t* storedBuffer, TABSPageItemID recordID) {
    if (FEntriesDeferred) RaiseABSError(20398, "Index error: records changed while index entries are deferred");
    DefinitionsChange();
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TABSIndexDef& def = *FIndexDefs.GetIndexDef(i);
        OpenIndex(def.ObjectID).DeleteRecord(sessionID, storedBuffer, recordID);
        def.TableState = ABSNextTableState(def.TableState);
    }
}

void TABSBaseIndexManager::DeleteStoredRecords(int32_t sessionID, const uint8_t* records, size_t recordSize,
                                               const std::vector<TABSPageItemID>& recordIDs) {
    if (FEntriesDeferred) RaiseABSError(20398, "Index error: records changed while index entries are deferred");
    DefinitionsChange();
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TABSIndexDef& def = *FIndexDefs.GetIndexDef(i);
        OpenIndex(def.ObjectID).DeleteRecords(sessionID, records, recordSize, recordIDs);
        // One step per record, as separate deletes would give: three ids move state 7 to 10. An
        // empty list moves no state, though the version has changed.
        for (size_t k = 0; k < recordIDs.size(); ++k) def.TableState = ABSNextTableState(def.TableState);
    }
}

bool TABSBaseIndexManager::EntriesStay(const uint8_t* stored, const uint8_t* changed, size_t recordSize,
                                       size_t count) {
    // Gathered entries are not in the trees yet, so nothing can be promised about them.
    if (FEntriesDeferred) return false;
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TABSIndex& index = OpenIndex(FIndexDefs.GetIndexDef(i)->ObjectID);
        // Record k starts at k * recordSize in both buffers: with 40 bytes each, record 2 is at
        // byte 80. The first difference settles the answer; with no indexes or a count of 0 it is
        // true.
        for (size_t k = 0; k < count; ++k)
            if (!index.SameKeyBytes(stored + k * recordSize, changed + k * recordSize)) return false;
    }
    return true;
}

// Touches no tree and opens no index. Temporary definitions are included, or they would look stale
// after an update that left their entries right.
void TABSBaseIndexManager::NoteRecordsUpdatedInPlace(size_t count) {
    DefinitionsChange();
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TABSIndexDef& def = *FIndexDefs.GetIndexDef(i);
        // Stepping one at a time leaves the wrap-around to ABSNextTableState, where adding count
        // would bypass it.
        for (size_t k = 0; k < count; ++k) def.TableState = ABSNextTableState(def.TableState);
    }
}

// The gathered entries live in the open index objects, so these must stay open until the deferral
// ends; closing one would lose what it holds.
void TABSBaseIndexManager::DeferEntries(int64_t expectedRecords) {
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i)
        if (!FIndexDefs.GetIndexDef(i)->Temporary)
            OpenIndex(FIndexDefs.GetIndexDef(i)->ObjectID).StartGathering(expectedRecords);
    // Set last: if StartGathering throws, inserts keep going straight into the trees.
    FEntriesDeferred = true;
}

void TABSBaseIndexManager::BuildDeferredEntries(int32_t sessionID) {
    if (!FEntriesDeferred) return;
    // Runs on every exit from here. If one index fails, for example on two equal unique keys, the
    // entries still gathered for those after it are dropped too.
    ScopeGuard stop([&] { StopDeferringEntries(); });
    DefinitionsChange();
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TABSIndexDef& def = *FIndexDefs.GetIndexDef(i);
        if (def.Temporary) continue;
        TABSIndex& index = OpenIndex(def.ObjectID);
        index.BuildFromGathered(sessionID);
        // A tree written from gathered entries can have another root than the listed one, which a
        // later open would use.
        if (index.IndexDef()->RootPageNo != def.RootPageNo) def.RootPageNo = index.IndexDef()->RootPageNo;
    }
}

// Calls every open index, also temporary ones and those already built, so DropGatheredEntries has
// to accept an index with nothing gathered.
void TABSBaseIndexManager::StopDeferringEntries() {
    FEntriesDeferred = false;
    for (const auto& index : FOpenIndexList) index->DropGatheredEntries();
}

// --- temporary indexes ---

void TABSBaseIndexManager::SynchronizeTemporaryIndexes(int32_t sessionID, TABSStorageCursor* cursor, bool& isChanged) {
    // Cleared first, so that the early return below reports no change.
    isChanged = false;
    // A rebuild reads the table through the cursor; a call that arrives from within it returns
    // here instead of starting another rebuild. The guard is made after this test, otherwise the
    // inner call would clear the outer call's flag.
    if (FSynchronizingTemporaryIndexes) return;
    FSynchronizingTemporaryIndexes = true;
    ScopeGuard clear([&] { FSynchronizingTemporaryIndexes = false; });
    const int32_t state = FTableData->GetRecordsTableState();
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TABSIndexDef& def = *FIndexDefs.GetIndexDef(i);
        // Tests for a difference rather than for an older state, because the counter wraps and a
        // newer value can be the smaller one.
        if (!def.Temporary || def.TableState == state) continue;
        TABSIndex& index = OpenIndex(def.ObjectID);
        index.RebuildTemporaryIndex(sessionID, cursor);
        // The rebuilt tree has a new root; a later open reads it from the list.
        def.RootPageNo = index.IndexDef()->RootPageNo;
        // Stamped only after the rebuild has succeeded: if it throws, the definition still looks
        // stale and the next call tries again.
        def.TableState = state;
        index.IndexDef()->TableState = state;
        isChanged = true;
        DefinitionsChange();
    }
}

void TABSBaseIndexManager::RenameField(StringView fieldName, StringView newFieldName) {
    const String oldLower = ABSWideLowerCase(fieldName);
    DefinitionsChange();
    // Applied to the listed definitions and to the copies in open indexes alike. Every matching
    // column is renamed, and names are compared in lower case, so a change of case alone also
    // works.
    auto rename = [&](TABSIndexDef& def) {
        for (int32_t c = 0; c < def.ColumnCount(); ++c)
            if (ABSWideLowerCase(def.GetColumn(c).FieldName) == oldLower) def.GetColumn(c).FieldName = String(newFieldName);
    };
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) rename(*FIndexDefs.GetIndexDef(i));
    // Open indexes keep copies of their definitions; a rebuild reads the columns from them.
    for (const auto& index : FOpenIndexList)
        if (index->IndexDef()) rename(*index->IndexDef());
}

// --- for a cursor ---

int32_t TABSBaseIndexManager::CreateIndex(TABSStorageCursor* cursor, TABSIndexDef& indexDef) {
    return CreateIndex(SessionOf(cursor), cursor, indexDef);
}

void TABSBaseIndexManager::CreateIndexesByIndexDefs(TABSStorageCursor* cursor) {
    CreateIndexesByIndexDefs(SessionOf(cursor), cursor);
}

int32_t TABSBaseIndexManager::CreateTemporaryIndex(TABSStorageCursor* cursor, const TABSStringList& fieldNames,
                                                   const TABSStringList& ascDescList,
                                                   const TABSStringList& caseSensitivityList) {
    return CreateTemporaryIndex(SessionOf(cursor), cursor, fieldNames, ascDescList, caseSensitivityList);
}

int32_t TABSBaseIndexManager::FindOrCreateIndex(TABSStorageCursor& cursor, const TABSStringList& fieldNames,
                                                const TABSStringList& ascDescList,
                                                const TABSStringList& caseSensitivityList, bool& isCreated) {
    // The cursor's own field definitions are the ones the ordering is matched against.
    return FindOrCreateIndex(SessionOf(&cursor), &cursor, cursor.FieldDefs, fieldNames, ascDescList,
                             caseSensitivityList, isCreated);
}

void TABSBaseIndexManager::InsertRecord(TABSStorageCursor& cursor) {
    InsertRecord(SessionOf(&cursor), BufferOf(cursor.FCurrentRecordBuffer), cursor.CurrentRecordID);
}

void TABSBaseIndexManager::UpdateRecord(TABSStorageCursor& cursor, bool beforeNewRecordIsStored) {
    // The edit buffer holds the stored values and the current buffer the new ones. Exchanged, the
    // index would look for the new key to remove and enter the old one.
    UpdateRecord(SessionOf(&cursor), BufferOf(cursor.FEditRecordBuffer), BufferOf(cursor.FCurrentRecordBuffer),
                 cursor.CurrentRecordID,
                 beforeNewRecordIsStored);
}

void TABSBaseIndexManager::DeleteRecord(TABSStorageCursor& cursor) {
    // Called for its null check alone: DeleteRecord writes the stored values into the buffer, so
    // it needs the non-const pointer and not this result.
    BufferOf(cursor.FCurrentRecordBuffer);
    DeleteRecord(SessionOf(&cursor), cursor.FCurrentRecordBuffer, cursor.CurrentRecordID);
}

void TABSBaseIndexManager::SynchronizeTemporaryIndexes(TABSStorageCursor* cursor, bool& isChanged) {
    SynchronizeTemporaryIndexes(SessionOf(cursor), cursor, isChanged);
}

} // namespace brimlow
