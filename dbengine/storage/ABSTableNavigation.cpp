// Navigation of a cursor under its view (filters, range, distinct): reading records, counting them and
// numbering them, through the cursor's record bitmap when the view is restricted. The searching itself
// is in ABSRecordSearch.cpp.
#include <algorithm>
#include <cstring>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSIndexManager.h"
#include "dbengine/storage/ABSRecordBitmap.h"
#include "dbengine/storage/ABSStorageCursor.h"
#include "dbengine/storage/ABSTableData.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {

bool StandsOnRecord(const TABSStorageCursor& cursor) { return !cursor.FirstPosition && !cursor.LastPosition; }

// Entries a step of a distinct view walks along its index before it searches for the next group
// instead: a walk costs a key comparison an entry, a search some descents and its planning.
constexpr int32_t kDistinctWalkEntries = 64;

} // namespace

int32_t TABSTableData::IndexMaxEntriesPerPage(int32_t indexID) {
    if (!FIndexManager) RaiseABSError(10380, "Nil pointer occured");
    return FIndexManager->OpenIndex(indexID).GetMaxEntriesPerPage();
}

void TABSTableData::ReadRecords(int32_t sessionID, TABSNavigationInfo& info, int32_t tableState,
                                TABSIndexPositionCache* cache) {
    if (!FRecordManager) RaiseABSError(10015, "Nil pointer occured");
    if (!FIndexManager) RaiseABSError(10380, "Nil pointer occured");
    if (!info.RecordBuffer) RaiseABSError(10016, "Nil pointer occured");
    if (info.IndexID != -1 && info.GetRecordMode != TABSGetRecordMode::grmCurrent)
        FIndexManager->GetRecordBuffer(sessionID, info, cache, tableState);
    else
        FRecordManager->GetRecordBuffer(sessionID, info);
}

bool TABSTableData::IsRecordInRange(TABSStorageCursor* cursor, const uint8_t* recordBuffer) {
    if (!cursor->IsRangeApplied() || !cursor->IsIndexApplied()) return true;
    const uint8_t* record = recordBuffer ? recordBuffer : cursor->FCurrentRecordBuffer;
    TABSIndex& index = FIndexManager->OpenIndex(cursor->FIndexID);
    if (cursor->FRangeStartBuffer) {
        const int32_t c = index.CompareRecordBuffersByIndex(record, cursor->FRangeStartBuffer,
                                                            cursor->FRangeStartKeyFieldCount);
        if (cursor->FRangeStartExclusive ? c <= 0 : c < 0) return false;
    }
    if (cursor->FRangeEndBuffer) {
        const int32_t c = index.CompareRecordBuffersByIndex(record, cursor->FRangeEndBuffer,
                                                            cursor->FRangeEndKeyFieldCount);
        if (cursor->FRangeEndExclusive ? c >= 0 : c > 0) return false;
    }
    return true;
}

bool TABSTableData::IsRecordAccepted(TABSStorageCursor* cursor) {
    if (!IsRecordInRange(cursor)) return false;
    for (TABSBaseExpression* e : {cursor->FFilterExpression.get(), cursor->FSQLFilterExpression}) {
        if (!e) continue;
        e->AssignCursorBuffer(cursor->FCurrentRecordBuffer, false);
        if (!e->GetResult()) return false;
    }
    return !cursor->FilterRecord || cursor->FilterRecord(cursor->FCurrentRecordBuffer, cursor->Dataset);
}

TABSRecordBitmap& TABSTableData::RecordBitmapOf(TABSStorageCursor* cursor) {
    if (!cursor->FRecordBitmap) cursor->FRecordBitmap.emplace(this);
    return *cursor->FRecordBitmap;
}

void TABSTableData::BuildRecordBitmap(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    TABSRecordBitmap& bitmap = RecordBitmapOf(cursor);
    bitmap.Clear();
    bitmap.SetSize(GetRecordBitmapSize(SessionOf(cursor)));
    if (!FRecordManager || FRecordManager->RecordCount() == 0) return;
    TABSCursorPositionGuard position(cursor);
    uint8_t* buffer = cursor->FCurrentRecordBuffer;
    ScopeGuard reattach([&] { cursor->FCurrentRecordBuffer = buffer; });
    cursor->FCurrentRecordBuffer = nullptr;
    cursor->FirstPosition = true;
    cursor->LastPosition = false;
    ScanForRecord(cursor, nullptr, true, &bitmap, nullptr, true, true, nullptr);
}

void TABSTableData::EnsureRecordBitmap(TABSStorageCursor* cursor) {
    TABSRecordBitmap& bitmap = RecordBitmapOf(cursor);
    if (bitmap.Active() ? bitmap.Outdated() : cursor->IsViewRestricted()) BuildRecordBitmap(cursor);
}

void TABSTableData::KeepRecordBitmap(TABSStorageCursor* cursor, bool deleted, int32_t stateBefore) {
    if (!cursor->FRecordBitmap || !cursor->FRecordBitmap->Active()) return;
    TABSRecordBitmap& bitmap = *cursor->FRecordBitmap;
    if (deleted) {
        const bool wasCurrent = bitmap.TableState() == stateBefore;
        bitmap.HideRecord(cursor->CurrentRecordID);
        // Hiding the deleted record is all a record-id bitmap needs; an index-based one was cleared.
        if (wasCurrent && bitmap.Active() && !cursor->IsDistinctApplied()) bitmap.SetTableState(GetRecordsTableState());
        return;
    }
    if (IsRecordAccepted(cursor))
        bitmap.ShowRecord(cursor->CurrentRecordID);
    else
        bitmap.HideRecord(cursor->CurrentRecordID);
}

TABSGetRecordResult TABSTableData::GetRecordBuffer(TABSStorageCursor* cursor, TABSGetRecordMode getRecordMode) {
    TABSTableDataLock lock(this);
    return GetRecordBufferLocked(cursor, getRecordMode);
}

TABSGetRecordResult TABSTableData::GetRecordBufferLocked(TABSStorageCursor* cursor, TABSGetRecordMode getRecordMode) {
    if (!FRecordManager) RaiseABSError(10015, "Nil pointer occured");
    if (FRecordManager->RecordCount() == 0) return TABSGetRecordResult::grrEOF;
    if (!cursor->FCurrentRecordBuffer) RaiseABSError(10016, "Nil pointer occured");
    const int32_t sessionID = SessionOf(cursor);
    ScopeGuard freeDistinct([cursor] {
        if (cursor->FDistinctRecordBuffer) cursor->FreeRecordBuffer(cursor->FDistinctRecordBuffer);
    });
    const bool moving = getRecordMode != TABSGetRecordMode::grmCurrent;
    // The current record's values (read once): the search skips the rest of its distinct group.
    const auto readDistinctRecord = [&]() -> const uint8_t* {
        if (cursor->FDistinctRecordBuffer) return cursor->FDistinctRecordBuffer;
        cursor->FDistinctRecordBuffer = cursor->AllocateRecordBuffer();
        TABSNavigationInfo info;
        info.RecordID = cursor->CurrentRecordID;
        info.RecordBuffer = cursor->FDistinctRecordBuffer;
        FRecordManager->GetRecordBuffer(sessionID, info);
        if (info.GetRecordResult != TABSGetRecordResult::grrOK) {
            cursor->FreeRecordBuffer(cursor->FDistinctRecordBuffer);
            return nullptr;
        }
        return cursor->FDistinctRecordBuffer;
    };
    const bool distinctStep = moving && cursor->IsDistinctApplied() && StandsOnRecord(*cursor);
    if (distinctStep) cursor->FreeRecordBuffer(cursor->FDistinctRecordBuffer);

    if (moving && cursor->IsViewRestricted()) {
        const bool forward = getRecordMode == TABSGetRecordMode::grmNext;
        const TABSGetRecordResult notFound = forward ? TABSGetRecordResult::grrEOF : TABSGetRecordResult::grrBOF;
        // Before the first record nothing lies backwards, after the last nothing forwards.
        if ((cursor->FirstPosition && !forward) || (cursor->LastPosition && forward)) return notFound;
        // A distinct view alone on its index (no filter, range or shown-record list): the next group
        // starts at the first entry whose key differs, a few entries on in a group of few records.
        // The index walks there from the current entry; a longer group is found by the search.
        if (distinctStep && cursor->IsIndexApplied() && !cursor->IsFilterApplied() && !cursor->IsRangeApplied() &&
            !(cursor->FRecordBitmap && cursor->FRecordBitmap->Active())) {
            TABSPageItemID next = cursor->CurrentRecordID;
            const int32_t r = FIndexManager->OpenIndex(cursor->FIndexID)
                                  .StepPastEqualKeys(sessionID, next, readDistinctRecord, cursor->FDistinctFieldCount,
                                                     forward, kDistinctWalkEntries, &cursor->FIndexPositionCache,
                                                     FRecordManager->TableState());
            if (r == 0) return notFound;
            if (r > 0) {
                TABSNavigationInfo info;
                info.RecordID = next;
                info.RecordBuffer = cursor->FCurrentRecordBuffer;
                FRecordManager->GetRecordBuffer(sessionID, info);
                cursor->CurrentRecordID = next;
                cursor->FirstPosition = false;
                cursor->LastPosition = false;
                return info.GetRecordResult;
            }
        }
        if (distinctStep && !readDistinctRecord()) return TABSGetRecordResult::grrError;
        // A range alone on the cursor's index is one run of the index: the next entry either lies in it
        // or ends it. Anything else (or a step that leaves the range where it did not end) searches.
        if (StandsOnRecord(*cursor) && cursor->IsIndexApplied() && !cursor->IsFilterApplied() &&
            !cursor->IsDistinctApplied()) {
            ABSMemPtr next = ABSAllocBuffer(std::max(FRecordManager->RecordBufferSize(), 1));
            TABSNavigationInfo info;
            info.GetRecordMode = getRecordMode;
            info.IndexID = cursor->FIndexID;
            info.RecordID = cursor->CurrentRecordID;
            info.RecordBuffer = next.get();
            ReadRecords(sessionID, info, FRecordManager->TableState(), &cursor->FIndexPositionCache);
            if (info.GetRecordResult != TABSGetRecordResult::grrOK) return notFound;
            if (IsRecordInRange(cursor, next.get())) {
                std::memcpy(cursor->FCurrentRecordBuffer, next.get(), static_cast<size_t>(FRecordManager->RecordBufferSize()));
                cursor->CurrentRecordID = info.RecordID;
                return TABSGetRecordResult::grrOK;
            }
            const uint8_t* bound = forward ? cursor->FRangeEndBuffer : cursor->FRangeStartBuffer;
            if (bound) {
                // Past the bound that ends the range in this direction: nothing further lies in it.
                const int32_t c = FIndexManager->OpenIndex(cursor->FIndexID)
                                      .CompareRecordBuffersByIndex(next.get(), bound,
                                                                   forward ? cursor->FRangeEndKeyFieldCount
                                                                           : cursor->FRangeStartKeyFieldCount);
                if (forward ? c >= 0 : c <= 0) return notFound;
            }
        }
        TABSPageItemID found{};
        const bool stood = StandsOnRecord(*cursor);
        const int32_t leftPageNo = cursor->CurrentRecordID.PageNo;
        TABSRecordBitmap& bitmap = RecordBitmapOf(cursor);
        // The page a physical walk stops on stays at hand until the record found on it is read below
        // (all under this step's lock: the next step looks the page up again).
        FRecordManager->HoldScanPages(true);
        ScopeGuard releasePages([&] { FRecordManager->HoldScanPages(false); });
        // The complete view in record-id order, still current: the step is the next bit (what the
        // search would find there, without planning one).
        const bool bitmapWalk = bitmap.Active() && !bitmap.IndexBased() && !bitmap.Outdated();
        // Whether the found record's page had to be read: by the search (which checks a record an
        // index range led to against the range) or by the read below.
        const int64_t pagesReadBefore = FRecordManager->RecordPagesRead();
        if (bitmapWalk ? !bitmap.FindRecord(!stood, forward, cursor->CurrentRecordID, found)
                       : !ScanForRecord(cursor, nullptr, false, &bitmap, &found, forward, !stood, nullptr))
            return notFound;
        // A walk from the start has listed no page ahead yet.
        if (!stood) bitmap.SetAheadListedPage(-1);
        // A forward walk in physical order goes on past the page it left: this walk is done with it.
        if (forward && stood && !cursor->IsIndexApplied() && found.PageNo > leftPageNo)
            FRecordManager->RecordPageUsedUp(leftPageNo);
        TABSNavigationInfo info;
        info.RecordID = found;
        info.RecordBuffer = cursor->FCurrentRecordBuffer;
        FRecordManager->GetRecordBuffer(sessionID, info);
        // The record's page had to be read: the pages of the next visible records are read now,
        // neighbours in one call (a walk over cached pages pays nothing for this).
        if (forward && FRecordManager->RecordPagesRead() != pagesReadBefore && bitmap.Active() && !bitmap.IndexBased())
            ReadBitmapPagesAhead(*cursor, bitmap, found);
        cursor->CurrentRecordID = found;
        cursor->FirstPosition = false;
        cursor->LastPosition = false;
        return info.GetRecordResult;
    }

    TABSNavigationInfo info;
    info.GetRecordMode = getRecordMode;
    info.IndexID = cursor->FIndexID;
    info.RecordID = cursor->CurrentRecordID;
    info.RecordBuffer = cursor->FCurrentRecordBuffer;
    info.FirstPosition = cursor->FirstPosition;
    info.LastPosition = cursor->LastPosition;
    // A step through the whole table in physical order tests nothing on the record: a reader of some
    // fields alone has only those decoded.
    if (!cursor->FDecodeFieldNos.empty() && moving && !cursor->IsIndexApplied() && !cursor->IsViewRestricted()) {
        info.DecodeFieldNos = cursor->FDecodeFieldNos.data();
        info.DecodeFieldCount = static_cast<int32_t>(cursor->FDecodeFieldNos.size());
    }
    if (cursor->FKeyFieldsOnly)
        info.KeyFieldsOnly = moving && cursor->IsIndexApplied() && !cursor->IsViewRestricted();
    ReadRecords(sessionID, info, FRecordManager->TableState(), &cursor->FIndexPositionCache);
    if (info.GetRecordResult == TABSGetRecordResult::grrOK && !moving && cursor->IsViewRestricted() &&
        !IsRecordAccepted(cursor))
        return TABSGetRecordResult::grrError;
    cursor->CurrentRecordID = info.RecordID;
    cursor->FirstPosition = info.FirstPosition;
    cursor->LastPosition = info.LastPosition;
    return info.GetRecordResult;
}

int32_t TABSTableData::ReadFollowingRecords(TABSStorageCursor* cursor, uint8_t* rows, size_t stride, int32_t maxRows,
                                            TABSPageItemID* ids) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(10015, "Nil pointer occured");
    uint8_t* const shown = cursor->FCurrentRecordBuffer;
    if (!shown) RaiseABSError(10016, "Nil pointer occured");
    ScopeGuard restore([&] { cursor->FCurrentRecordBuffer = shown; });
    int32_t n = 0;
    if (!cursor->IsIndexApplied() && !cursor->IsViewRestricted()) {
        // Every record in the table's own order: the steps of GetRecordBuffer's last branch.
        if (FRecordManager->RecordCount() == 0) return 0;
        TABSNavigationInfo info;
        info.GetRecordMode = TABSGetRecordMode::grmNext;
        info.IndexID = -1;
        info.RecordID = cursor->CurrentRecordID;
        info.FirstPosition = cursor->FirstPosition;
        info.LastPosition = cursor->LastPosition;
        // The walk changes nothing under the lock: the records of a page come from the page read for
        // the first of them.
        FRecordManager->HoldScanPages(true);
        ScopeGuard releasePages([&] { FRecordManager->HoldScanPages(false); });
        n = FRecordManager->ReadFollowingRecords(SessionOf(cursor), info, rows, stride, maxRows, ids);
        if (info.GetRecordResult == TABSGetRecordResult::grrError) RaiseABSError(10026, "Cannot retrieve record");
        cursor->CurrentRecordID = info.RecordID;
        cursor->FirstPosition = info.FirstPosition;
        cursor->LastPosition = info.LastPosition;
        return n;
    }
    const auto size = static_cast<size_t>(cursor->FRecordBufferSize);
    while (n < maxRows) {
        // Each step starts from the record before it, in the buffer where a single step finds it.
        uint8_t* row = rows + static_cast<size_t>(n) * stride;
        std::memcpy(row, n == 0 ? shown : row - stride, size);
        cursor->FCurrentRecordBuffer = row;
        const TABSGetRecordResult r = GetRecordBufferLocked(cursor, TABSGetRecordMode::grmNext);
        if (r == TABSGetRecordResult::grrError) RaiseABSError(10026, "Cannot retrieve record");
        if (r != TABSGetRecordResult::grrOK) break;
        ids[n++] = cursor->CurrentRecordID;
    }
    return n;
}

int64_t TABSTableData::GetRecordCount(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    if (!cursor->IsViewRestricted()) return InternalGetRecordCount(cursor);
    EnsureRecordBitmap(cursor);
    return cursor->FRecordBitmap->GetRecordCount();
}

void TABSTableData::SetRecNo(TABSStorageCursor* cursor, int64_t recNo) {
    TABSTableDataLock lock(this);
    const int64_t count = GetRecordCount(cursor);
    if (count <= 0) return;
    recNo = std::clamp<int64_t>(recNo, 1, count);
    cursor->FirstPosition = false;
    cursor->LastPosition = false;
    const bool restricted = cursor->IsViewRestricted();
    if (!cursor->IsIndexApplied()) {
        if (restricted)
            cursor->CurrentRecordID = cursor->FRecordBitmap->GetRecordIDByRecNo(recNo);
        else
            InternalSetRecNo(cursor, recNo);
        return;
    }
    TABSIndex& index = FIndexManager->OpenIndex(cursor->FIndexID);
    if (!restricted) {
        cursor->CurrentRecordID = index.GetRecordIDByRecNo(SessionOf(cursor), recNo);
        return;
    }
    TABSKeyPath position;
    cursor->FRecordBitmap->GetIndexPosByRecNo(cursor->FIndexID, recNo, position);
    TABSPageItemID id{};
    if (index.GetRecordIDByIndexPosition(SessionOf(cursor), position, id)) cursor->CurrentRecordID = id;
}

int64_t TABSTableData::GetRecNo(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    if (!StandsOnRecord(*cursor) || GetRecordCount(cursor) == 0) return -1;
    EnsureRecordBitmap(cursor);
    const bool restricted = cursor->IsViewRestricted();
    const int32_t sessionID = SessionOf(cursor);
    if (!cursor->IsIndexApplied())
        return restricted ? cursor->FRecordBitmap->GetRecNoByRecordID(cursor->CurrentRecordID)
                          : InternalGetRecNo(cursor);
    ABSMemPtr buffer = ABSAllocBuffer(std::max(FRecordManager->RecordBufferSize(), 1));
    TABSNavigationInfo info;
    info.RecordID = cursor->CurrentRecordID;
    info.RecordBuffer = buffer.get();
    FRecordManager->GetRecordBuffer(sessionID, info);
    if (info.GetRecordResult != TABSGetRecordResult::grrOK) return -1;
    TABSIndex& index = FIndexManager->OpenIndex(cursor->FIndexID);
    if (!restricted) return index.GetRecNoByRecordID(sessionID, cursor->CurrentRecordID, buffer.get());
    TABSKeyPath position;
    if (!index.GetIndexPosition(sessionID, cursor->CurrentRecordID, buffer.get(), position)) return -1;
    return cursor->FRecordBitmap->GetRecNoByIndexPos(cursor->FIndexID, position);
}

} // namespace brimlow
