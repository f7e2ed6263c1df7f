/*
 * Carries BLOB values between a caller's stream and the cursor's own stream. CreateBlobStream
 * builds the wrapper, whose constructor calls back into the dataset's CreateCursorBlobStream;
 * reads, writes and seeks then pass straight through. Close goes the other way, through CloseBlob
 * to the cursor. Both dataset calls lend the cursor the active record buffer and put the previous
 * one back on exit. A null FBLOBStream means unopened, closed or detached, and every forwarding
 * method tests it first.
 */
#include "dbengine/query/ABSBLOBStream.h"

#include "dbengine/query/ABSDataSet.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Endian.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
TABSBLOBOpenMode EngineMode(TBlobStreamMode mode) {
    switch (mode) {
    case TBlobStreamMode::bmRead: return TABSBLOBOpenMode::bomRead;
    case TBlobStreamMode::bmWrite: return TABSBLOBOpenMode::bomWrite;
    default: return TABSBLOBOpenMode::bomReadWrite;
    }
}

TABSLocalBLOBStream* AsLocal(TABSStream* s) { return dynamic_cast<TABSLocalBLOBStream*>(s); }
} // namespace

TABSBLOBStream::TABSBLOBStream(TField* field, TBlobStreamMode mode) {
    auto* ds = dynamic_cast<TABSDataSet*>(field->DataSet());
    if (!ds) DatabaseErrorFmt(u"Field '%s' does not belong to a database dataset", field->FieldName());
    if (mode != TBlobStreamMode::bmRead && ds->ReadOnly()) RaiseABSError(10106, "Dataset is in read only mode");
    // The field passed in serves only to name the column; the stream keeps the dataset's own field
    // object of that name.
    TField* own = ds->FieldByName(field->FieldName());
    TABSStream* cursorStream = ds->CreateCursorBlobStream(own, mode);
    if (!cursorStream) return;
    SetBlockSize(cursorStream->BlockSize());
    FBLOBStream = cursorStream;
    // The back pointer lets the cursor's stream reach this wrapper to detach it.
    if (TABSLocalBLOBStream* local = AsLocal(cursorStream)) local->UserBLOBStream = this;
    FField = own;
    FDataSet = ds;
    // Must follow the assignment of FBLOBStream, since SetSize does nothing without it. Truncating
    // also sets FModified, so opening for bmWrite and closing without a write still counts as a
    // change.
    if (mode == TBlobStreamMode::bmWrite) TABSBLOBStream::SetSize(0); // writing starts on an empty value
}

TABSBLOBStream::~TABSBLOBStream() {
    try {
        Close();
    } catch (...) { // the cursor keeps a failure to store the value: the post of the row raises it
    }
}

void TABSBLOBStream::Close() {
    if (!FBLOBStream) return;
    const bool modified = FModified;
    // Both links are cut before CloseBlob, so if that raises, a second Close, including the
    // destructor's, returns at once.
    if (TABSLocalBLOBStream* l = AsLocal(FBLOBStream)) l->UserBLOBStream = nullptr;
    FBLOBStream = nullptr;
    FDataSet->CloseBlob(FField);
    if (modified) {
        if (auto* blob = dynamic_cast<TBlobField*>(FField)) blob->Modified = true;
        FDataSet->DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(FField));
    }
}

void TABSBLOBStream::DetachCursorStream() noexcept {
    // Takes over the modified state while the cursor's stream can still be asked.
    if (FBLOBStream && FBLOBStream->Modified()) FModified = true;
    FBLOBStream = nullptr;
}

int64_t TABSBLOBStream::Read(void* buffer, int64_t count) { return FBLOBStream ? FBLOBStream->Read(buffer, count) : 0; }

int64_t TABSBLOBStream::Write(const void* buffer, int64_t count) {
    if (!FBLOBStream) return 0;
    const int64_t n = FBLOBStream->Write(buffer, count);
    if (n > 0) {
        FBLOBStream->SetModified(true);
        FModified = true;
    }
    return n;
}

int64_t TABSBLOBStream::Seek(int64_t offset, TSeekOrigin origin) {
    return FBLOBStream ? FBLOBStream->Seek(offset, origin) : 0;
}

void TABSBLOBStream::SetSize(int64_t newSize) {
    if (!FBLOBStream) return;
    FBLOBStream->SetSize(newSize);
    // Only a resize that took effect counts as a change.
    if (FBLOBStream->Size() == newSize) {
        FBLOBStream->SetModified(true);
        FModified = true;
    }
}

// --- the dataset's part -----------------------------------------------------------------------------------------

std::unique_ptr<TStream> TABSDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    if (mode != TBlobStreamMode::bmRead && FReadOnly) RaiseABSError(10107, "Dataset is in read only mode");
    auto stream = std::make_unique<TABSBLOBStream>(field, mode);
    // Browse state implies bmRead here, because CreateCursorBlobStream refuses writers outside
    // edit and insert. The refresh does not reopen the stream: the caller gets the empty one,
    // which reads 0 bytes. FIsRefreshing stops a BLOB opened during the refresh from starting
    // another.
    if (!stream->BLOBStream() && !FIsRefreshing && State() == TDataSetState::dsBrowse) {
        // Only in browse state: a refresh in edit or insert state would post the half-written row.
        FIsRefreshing = true;
        ScopeGuard done([this] { FIsRefreshing = false; });
        Refresh();
    } else if (!stream->BLOBStream() && (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert)) {
        RaiseEngineError(-13, u"");
    }
    return stream;
}

TABSStream* TABSDataSet::CreateCursorBlobStream(TField* field, TBlobStreamMode mode) {
    if (!FHandle) RaiseABSError(10108, "Nil pointer occured");
    const bool edit = State() == TDataSetState::dsEdit;
    const bool insert = State() == TDataSetState::dsInsert;
    if (mode != TBlobStreamMode::bmRead && !edit && !insert) RaiseABSError(10111, "Dataset not in edit or insert mode");
    uint8_t* const saved = FHandle->FCurrentRecordBuffer;
    ScopeGuard restore([&] { FHandle->FCurrentRecordBuffer = saved; });
    uint8_t* buffer = GetActiveRecordBuffer();
    if (!buffer) {
        // No record (an empty dataset): the cursor reads the field of a new, empty record.
        if (!FEmptyRecordBuffer) FEmptyRecordBuffer = FHandle->AllocateRecordBuffer();
        // Initialised on each call, as the buffer is kept and reused.
        FHandle->InternalInitRecord(FEmptyRecordBuffer, true);
        FHandle->FCurrentRecordBuffer = FEmptyRecordBuffer;
        return FHandle->InternalCreateBlobStream(true, false, field->FieldNo() - 1, EngineMode(mode), false);
    }
    FHandle->FCurrentRecordBuffer = buffer;
    TABSCursorPositionGuard position(FHandle);
    // The record's ID sits in its buffer as six little-endian bytes: with FBookmarkOffset 100, the
    // 32-bit part is at 100 to 103 and the 16-bit part at 104 to 105.
    FHandle->CurrentRecordID = {LoadLE<int32_t>(buffer + FHandle->FBookmarkOffset),
                                LoadLE<uint16_t>(buffer + FHandle->FBookmarkOffset + 4)};
    return FHandle->InternalCreateBlobStream(insert, edit, field->FieldNo() - 1, EngineMode(mode),
                                             State() == TDataSetState::dsBrowse);
}

void TABSDataSet::CloseBlob(TField* field) {
    if (!FHandle) RaiseABSError(10108, "Nil pointer occured");
    uint8_t* const saved = FHandle->FCurrentRecordBuffer;
    ScopeGuard restore([&] { FHandle->FCurrentRecordBuffer = saved; });
    // Without an active record, the cursor's current buffer stays in use.
    if (uint8_t* b = GetActiveRecordBuffer()) FHandle->FCurrentRecordBuffer = b;
    FHandle->InternalCloseBLOB(field->FieldNo() - 1);
}

} // namespace brimlow
