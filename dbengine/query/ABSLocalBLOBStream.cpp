// Local BLOB streams: the cursor's operations that open, close and clear them (the stream over one BLOB
// field's value is the storage engine's, ABSCursorBLOBStream.h).
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSDiskTableData.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
bool Writes(TABSBLOBOpenMode mode) { return mode == TABSBLOBOpenMode::bomWrite || mode == TABSBLOBOpenMode::bomReadWrite; }
} // namespace

TABSStream* TABSLocalCursor::InternalCreateBlobStream(bool toInsert, bool toEdit, int32_t fieldNo,
                                                      TABSBLOBOpenMode openMode, bool canDoGetRecordBuffer) {
    LockTableData();
    ScopeGuard unlockData([this] { UnlockTableData(); });
    bool tableLocked = false;
    ScopeGuard unlockTable(QuietAction([&] {
        if (tableLocked) (void)UnlockTable(TABSLockType::ltS, false);
    }));
    if (MultiUserDisk()) {
        if (!LockTable(TABSLockType::ltS, 2250, 40, true)) return nullptr;
        tableLocked = true;
        if (!toInsert && !toEdit && canDoGetRecordBuffer && FBLOBStreams && FBLOBStreams->empty()) {
            // The record's BLOB references may have changed in another process since it was read.
            TABSCursorPositionGuard position(this);
            FirstPosition = LastPosition = false;
            if (GetRecordBuffer(TABSGetRecordMode::grmCurrent) != TABSGetRecordResult::grrOK) return nullptr;
        }
    }
    if (fieldNo < 0 || fieldNo >= VisibleFieldDefs.Count())
        RaiseABSError(10110, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo, VisibleFieldDefs.Count());
    if (!FBLOBStreams) RaiseABSError(10113, "Nil pointer occured");
    const int32_t physical = VisibleFieldDefs.GetFieldDef(fieldNo)->FieldNoReference;
    if (Writes(openMode))
        for (const auto& s : *FBLOBStreams) {
            if (!s) RaiseABSError(10114, "Nil pointer occured");
            if (s->FieldNo() == physical && Writes(s->OpenMode()))
                RaiseABSError(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s", physical,
                              FieldDefs.GetFieldDef(physical)->Name);
        }
    std::unique_ptr<TABSStream> made = FTableData->InternalCreateBlobStream(this, toInsert, physical, openMode);
    auto* local = dynamic_cast<TABSLocalBLOBStream*>(made.get());
    if (!local) return nullptr;
    (void)made.release();
    FBLOBStreams->push_back(std::unique_ptr<TABSLocalBLOBStream>(local));
    return local;
}

void TABSLocalCursor::CloseEntry(TABSLocalBLOBStream& entry, bool store) {
    // A written value goes into the current record; a value only read leaves no cache behind.
    if (store && Writes(entry.OpenMode())) FTableData->WriteBLOBFieldToRecordBuffer(this, entry.FieldNo(), entry);
    if (!entry.Modified() && IsDiskTable()) FTableData->ClearBLOBFieldInRecordBuffer(FCurrentRecordBuffer, entry.FieldNo());
    if (TABSUserBLOBStream* user = entry.UserBLOBStream) {
        entry.UserBLOBStream = nullptr;
        user->DetachCursorStream();
    }
}

void TABSLocalCursor::RaiseUnstoredBLOB() {
    if (!FUnstoredBLOBs.empty()) std::rethrow_exception(FUnstoredBLOBs.begin()->second);
}

void TABSLocalCursor::InternalCloseBLOB(int32_t fieldNo) {
    LockTableData();
    ScopeGuard unlockData([this] { UnlockTableData(); });
    if (fieldNo < 0 || fieldNo >= VisibleFieldDefs.Count())
        RaiseABSError(10118, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo, VisibleFieldDefs.Count());
    if (!FBLOBStreams) RaiseABSError(10119, "Nil pointer occured");
    const int32_t physical = VisibleFieldDefs.GetFieldDef(fieldNo)->FieldNoReference;
    for (size_t i = 0; i < FBLOBStreams->size();) {
        TABSLocalBLOBStream* s = (*FBLOBStreams)[i].get();
        if (!s) RaiseABSError(10120, "Nil pointer occured");
        if (s->FieldNo() != physical) {
            ++i;
            continue;
        }
        // Taken out of the list first, so a failure below never leaves a freed entry behind.
        std::unique_ptr<TABSLocalBLOBStream> entry = std::move((*FBLOBStreams)[i]);
        FBLOBStreams->erase(FBLOBStreams->begin() + static_cast<std::ptrdiff_t>(i));
        const bool writes = Writes(entry->OpenMode());
        try {
            CloseEntry(*entry);
        } catch (...) {
            // The value is lost with the entry: the row must not be posted as if it were stored.
            if (writes) FUnstoredBLOBs[physical] = std::current_exception();
            throw;
        }
        if (writes) FUnstoredBLOBs.erase(physical);
    }
}

void TABSLocalCursor::ClearBLOBStreams(bool writeOnly) { CloseEntries(writeOnly, true); }

void TABSLocalCursor::CloseEntries(bool writeOnly, bool store) {
    if (!FBLOBStreams) return;
    size_t i = 0;
    while (i < FBLOBStreams->size()) {
        TABSLocalBLOBStream* s = (*FBLOBStreams)[i].get();
        if (!s) RaiseABSError(10121, "Nil pointer occured");
        if (writeOnly && !Writes(s->OpenMode())) {
            ++i;
            continue;
        }
        // A component stream still held is detached (its holder frees it); the entry alone is closed
        // here, so the walk ends.
        std::unique_ptr<TABSLocalBLOBStream> entry = std::move((*FBLOBStreams)[i]);
        FBLOBStreams->erase(FBLOBStreams->begin() + static_cast<std::ptrdiff_t>(i));
        CloseEntry(*entry, store);
    }
}

} // namespace brimlow
