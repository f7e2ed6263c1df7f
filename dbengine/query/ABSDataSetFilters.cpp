// Filters, searches and the typed field access of the engine's dataset. The cursor does the work: the
// dataset hands it the filter text and its record callback, brings it to the active record, and
// re-reads its buffers around whatever record the cursor found.
#include <cstring>
#include <utility>

#include "dbengine/query/ABSBLOBStream.h"
#include "dbengine/query/ABSDataSet.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSMemory.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
// The message is the same for each failed check in this file, so the code is what tells them
// apart; a new check needs a code of its own.
[[noreturn]] void NilPointer(int32_t code) { RaiseABSError(code, "Nil pointer occured"); }
} // namespace

// --- filters ----------------------------------------------------------------------------------------------------

void TABSDataSet::ActivateFilters() {
    // Filtered is not consulted here: FindRecord calls this while Filtered is off, to have the
    // filter in force for a single search.
    if (!FHandle) NilPointer(10269);
    const TFilterOptions options = FilterOptions();
    // The text and the handler are installed independently, so a record may have to pass both. An
    // empty text drops whatever expression the cursor held before. The last argument is inverted:
    // the option forbids partial comparison, the cursor is told whether it is allowed.
    if (!Filter().empty())
        FHandle->ActivateFilters(Filter(), options.Contains(TFilterOption::foCaseInsensitive),
                                 !options.Contains(TFilterOption::foNoPartialCompare));
    else FHandle->DeactivateFilters();
    // With no handler the callback stays null, which spares the cursor a call per record that
    // InternalFilterRecord would answer with true.
    if (OnFilterRecord()) FHandle->FilterRecord = &TABSDataSet::FilterRecord;
    else FHandle->FilterRecord = nullptr;
}

void TABSDataSet::DeactivateFilters() {
    if (!FHandle) NilPointer(10270);
    FHandle->DeactivateFilters();
    // Without the callback the cursor's view is unrestricted again (no record passes through the
    // handler only to be accepted).
    FHandle->FilterRecord = nullptr;
}

void TABSDataSet::SetFilterData(StringView text, TFilterOptions options) {
    if (Active()) {
        if (!FHandle) NilPointer(10266);
        CheckBrowseMode();
    }
    // The new values are stored first because ActivateFilters reads them back through Filter() and
    // FilterOptions().
    TDataSet::SetFilterText(text);
    TDataSet::SetFilterOptions(options);
    // While Filtered is off the new text is merely kept, and SetFiltered(true) installs it later.
    // When it is on, the shown record may fail the new condition, so browsing restarts at the
    // first record.
    if (Active() && Filtered()) {
        ActivateFilters();
        First();
    }
}

void TABSDataSet::SetFiltered(bool value) {
    // A closed dataset has no cursor to change, so just the flag is kept.
    if (!Active()) {
        TDataSet::SetFiltered(value);
        return;
    }
    if (!FHandle) NilPointer(10267);
    CheckBrowseMode();
    // The cursor is switched before the flag: if ActivateFilters raises, for instance over the
    // filter text, Filtered still has its old value.
    if (Filtered() != value) {
        if (value) ActivateFilters();
        else DeactivateFilters();
        TDataSet::SetFiltered(value);
    }
    // This runs also when the value did not change, so setting true on a filtered dataset still
    // moves it to the first record.
    if (value) First();
    else Refresh();
}

void TABSDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
    if (!Active()) {
        TDataSet::SetOnFilterRecord(std::move(value));
        return;
    }
    if (!FHandle) NilPointer(10275);
    CheckBrowseMode();
    // This has to be read before the move below replaces the handler.
    const bool had = static_cast<bool>(OnFilterRecord());
    TDataSet::SetOnFilterRecord(std::move(value));
    // Only a change between having a handler and having none concerns the cursor. Swapping one
    // handler for another needs no reinstallation, because InternalFilterRecord asks for the
    // current handler on each call.
    if (had != static_cast<bool>(OnFilterRecord())) {
        // If the handler was removed while Filtered is on, ActivateFilters clears the callback but
        // leaves the text filter working.
        if (Filtered()) ActivateFilters();
        else DeactivateFilters();
    }
    if (Filtered()) First();
}

bool TABSDataSet::InternalFilterRecord(TRecordBuffer buffer) {
    // A search of FindFirst and its kin applies the handler also while Filtered is off.
    if (!(Filtered() || FSearchingRecord) || !OnFilterRecord()) return true;
    // In the filter state GetActiveRecordBuffer returns FFilterBuffer, so fields read inside the
    // handler show the candidate record and not the one on screen. The previous state and buffer
    // are put back on leaving, which also lets such calls nest.
    const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
    uint8_t* const savedBuffer = std::exchange(FFilterBuffer, buffer);
    ScopeGuard restore([&] {
        FFilterBuffer = savedBuffer;
        RestoreState(saved);
    });
    // A handler that does not touch the argument lets the record pass.
    bool accept = true;
    try {
        OnFilterRecord()(this, accept);
    } catch (...) {
        // The exception goes to the general handler instead of out through the cursor's read. If
        // that handler returns, the record is judged by the last value the event had set, which is
        // true if it set none.
        InternalHandleException();
    }
    return accept;
}

// --- search -------------------------------------------------------------------------------------------------------

bool TABSDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    if (BeforeScroll) BeforeScroll(this);
    SetFound(false);
    if (!FHandle) NilPointer(10268);
    // First the cursor is brought to the active record, so a search without restart begins there;
    // then the dataset is told that the cursor no longer matches its buffers, since the search is
    // about to move it.
    UpdateCursorPos();
    CursorPosChanged();
    bool found = false;
    {
        // With Filtered off, the filter is switched on for this search alone. The inner block ends
        // before Resync, so the guard has removed the filter by the time the buffers are read
        // again around the found record, and its neighbours appear unfiltered.
        const bool temporary = !Filtered();
        TRecordBuffer scratch = nullptr;
        ScopeGuard done([&] {
            FreeRecordBuffer(scratch);
            if (temporary) {
                FSearchingRecord = false;
                DeactivateFilters();
            }
        });
        if (temporary) {
            // Set before the filters go on: with Filtered off and this flag unset,
            // InternalFilterRecord would accept each record without asking the handler.
            FSearchingRecord = true;
            ActivateFilters();
        }
        // The search reads into a buffer of its own, so a failed search leaves the shown records
        // as they were.
        scratch = AllocRecordBuffer();
        if (goForward) {
            if (restart) InternalFirst();
            found = GetRecord(scratch, TGetMode::gmNext, false) == TGetResult::grOK;
        } else {
            if (restart) InternalLast();
            found = GetRecord(scratch, TGetMode::gmPrior, false) == TGetResult::grOK;
        }
    }
    if (found) {
        Resync(TResyncMode{TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
        SetFound(true);
        if (AfterScroll) AfterScroll(this);
    }
    return found;
}

bool TABSDataSet::LocateRecord(StringView keyFields, const Variant& keyValues, TLocateOptions options) {
    if (!FHandle) RaiseABSError(10271, "Cannot perform LOCATE on a closed dataset");
    CheckBrowseMode();
    CursorPosChanged();
    // The filter state together with TempBuffer directs field reads at the candidate record while
    // the active buffer stays untouched. Lookup relies on this: it takes its result from
    // TempBuffer after the state has been restored.
    const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
    uint8_t* const savedBuffer = std::exchange(FFilterBuffer, TempBuffer());
    ScopeGuard restore([&] {
        FFilterBuffer = savedBuffer;
        RestoreState(saved);
    });
    FHandle->FCurrentRecordBuffer = FFilterBuffer;
    return FHandle->Locate(keyFields, keyValues, options.Contains(TLocateOption::loCaseInsensitive),
                           options.Contains(TLocateOption::loPartialKey));
}

bool TABSDataSet::Locate(StringView keyFields, const Variant& keyValues, TLocateOptions options) {
    // BeforeScroll fires even if nothing is found afterwards; AfterScroll follows a successful
    // search.
    if (BeforeScroll) BeforeScroll(this);
    const bool found = LocateRecord(keyFields, keyValues, options);
    if (found) {
        Resync(TResyncMode{TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
        if (AfterScroll) AfterScroll(this);
    }
    return found;
}

Variant TABSDataSet::Lookup(StringView keyFields, const Variant& keyValues, StringView resultFields) {
    // There is no Resync and no scroll event here, so the shown record stays the same whatever the
    // outcome.
    if (!LocateRecord(keyFields, keyValues, TLocateOptions())) return Variant::Null();
    return CalcFieldValues(TempBuffer(), resultFields);
}

// --- typed values for the SQL layer ------------------------------------------------------------------------------

void TABSDataSet::GetFieldValue(TABSVariant& value, int32_t fieldNo, bool directAccess) {
    if (!FHandle) NilPointer(10315);
    // The cursor reads from this pointer, so it must follow the dataset's state. It becomes null
    // for an empty dataset in browse state.
    FHandle->FCurrentRecordBuffer = GetActiveRecordBuffer();
    const TABSFieldDefs& defs = directAccess ? FHandle->FieldDefs : FHandle->VisibleFieldDefs;
    const TABSFieldDef* def = fieldNo >= 0 && fieldNo < defs.Count() ? defs.GetFieldDef(fieldNo) : nullptr;
    // A number outside the definitions also takes this branch and is left to the cursor.
    if (!def || !ABSIsBlobBaseFieldType(def->BaseFieldType)) {
        FHandle->GetFieldValue(value, fieldNo, directAccess);
        return;
    }
    value.SetNull();
    int32_t position = fieldNo;
    // The stream needs a TField, and fields are counted in visible order, while a direct number
    // counts stored columns. If the visible columns refer to stored columns 2, 0 and 1, direct
    // number 0 is found at position 1.
    if (directAccess) {
        for (int32_t i = 0; i < FHandle->VisibleFieldDefs.Count(); ++i) {
            if (FHandle->VisibleFieldDefs.GetFieldDef(i)->FieldNoReference == fieldNo) {
                position = i;
                break;
            }
        }
    }
    if (position < 0 || position >= FieldCount()) RaiseABSError(10317, "Field number %d is out of range", position);
    TABSBLOBStream stream(Fields()[position], TBlobStreamMode::bmRead);
    const int64_t size = stream.Size();
    // An empty BLOB is handed over as null, as set above.
    if (size <= 0) return;
    if (size > INT32_MAX) RaiseABSError(20056, "Buffer size exceeded");
    ABSMemPtr bytes = ABSAllocBuffer(static_cast<int32_t>(size));
    stream.ReadBuffer(bytes.get(), size);
    value.SetData(bytes.get(), static_cast<int32_t>(size), def->BaseFieldType, true);
}

void TABSDataSet::SetFieldValue(TABSVariant& value, int32_t fieldNo, bool directAccess) {
    if (!FHandle) NilPointer(10316);
    FHandle->FCurrentRecordBuffer = GetActiveRecordBuffer();
    TField* field = fieldNo >= 0 && fieldNo < FieldCount() ? Fields()[fieldNo] : nullptr;
    if (field && field->IsBlob() && !value.IsNull()) {
        // Exactly the value's bytes: the block that holds them may be larger. A text value's bytes end
        // in its terminator (room may follow it), which the stored content does not hold.
        const auto* data = static_cast<const uint8_t*>(value.pData());
        int32_t size = value.DataSize();
        if (value.IsWideStringDataType()) {
            // The scan goes by two-byte units and stops before a unit that would cross the end.
            // Bytes 41 00 42 00 00 00 with two spare bytes after them give n = 4, so the
            // terminator and the spare room are left out.
            int32_t n = 0;
            while (n + 1 < size && (data[n] != 0 || data[n + 1] != 0)) n += 2;
            size = n;
        } else if (value.IsStringDataType()) {
            size = static_cast<int32_t>(::strnlen(reinterpret_cast<const char*>(data), static_cast<size_t>(size)));
        }
        TABSBLOBStream stream(field, TBlobStreamMode::bmWrite);
        stream.WriteBuffer(data, size);
        stream.Close();
        return;
    }
    FHandle->SetFieldValue(value, fieldNo, directAccess);
}

void TABSDataSet::CopyFieldValue(int32_t srcFieldNo, bool useDirectFieldAccess, int32_t destFieldNo,
                                 TABSDataSet* destDataset) {
    if (!FHandle) NilPointer(10500);
    if (!destDataset) NilPointer(10503);
    if (!destDataset->FHandle) NilPointer(10504);
    // Both cursors get their current buffers before the copy, which then runs from cursor to
    // cursor without SetFieldData, hence without its validation and field-change event.
    FHandle->FCurrentRecordBuffer = GetActiveRecordBuffer();
    destDataset->FHandle->FCurrentRecordBuffer = destDataset->GetActiveRecordBuffer();
    FHandle->CopyFieldValue(srcFieldNo, useDirectFieldAccess, destFieldNo, destDataset->FHandle);
}

void TABSDataSet::SetSQLFilter(TABSBaseExpression* filterExpr) {
    if (!FHandle) NilPointer(10300);
    FHandle->SetSQLFilter(filterExpr);
}

void TABSDataSet::ApplyProjection(const TABSStringList& fieldNames, const TABSStringList& aliases) {
    if (!FHandle) NilPointer(10320);
    TABSCursor* cursor = FHandle;
    cursor->ApplyProjection(fieldNames, aliases);
    cursor->FSettingProjection = true;
    // Flag 12 holds the database component (and a query's prepared statement) across the reopening.
    SetDBFlag(12, true);
    ScopeGuard done([&] {
        cursor->FSettingProjection = false;
        FExternalHandle = nullptr;
        SetDBFlag(12, false);
    });
    // The cursor survives the close as an outside cursor and comes back as this dataset's own.
    FExternalHandle = cursor;
    cursor->FirstPosition = true;
    Close();
    FExternalHandle = cursor;
    try {
        Open();
    } catch (...) {
        // The dataset no longer holds the cursor it owned.
        if (FHandle != cursor) delete cursor;
        throw;
    }
}

bool TABSDataSet::IsDistinctApplied() const {
    if (!FHandle) NilPointer(10326);
    return FHandle->IsDistinctApplied();
}

} // namespace brimlow
