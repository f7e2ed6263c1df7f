/*
 * Moves a cursor over records through a window of record buffers and tells the linked data sources
 * what changed. Besides the rows in use, FBuffers holds one scratch buffer at index FRecordCount;
 * fetches land there and are then rotated into place. Navigation and editing place the cursor on a
 * window row, call the Internal methods that do the storage work, and after a change rebuild the
 * window with Resync. SetState announces a state change to the sources, while opening, failure
 * paths and calculations write FState directly and stay silent.
 */
#include "platform/dataset/DataSet.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/core/Format.h"
#include "platform/core/String.h"
#include "platform/core/ScopeGuard.h"
#include "platform/dataset/DataSource.h"

namespace brimlow {

void Abort() { throw EAbort(); }

namespace {
TApplicationExceptionHandler& ExceptionHandler() {
    // Being local to the function, the handler is constructed on first use, so it can be set even
    // while other static objects are still being initialised.
    static TApplicationExceptionHandler handler;
    return handler;
}
} // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
    // Hands back the previous handler so that a caller can put it back later. With an empty
    // handler, ApplicationHandleException drops the exception.
    return std::exchange(ExceptionHandler(), std::move(handler));
}

void ApplicationHandleException(std::exception_ptr e) {
    if (ExceptionHandler()) ExceptionHandler()(e);
}

void TDataSet::InternalHandleException() { ApplicationHandleException(std::current_exception()); }

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {
    // Refills the definitions on demand. The old ones are cleared first, and Updated is set last,
    // so an InitFieldDefs that throws never reaches it.
    FFieldDefs.OnUpdate = [this] {
        FFieldDefs.Clear();
        InitFieldDefs();
        FFieldDefs.Updated = true;
    };
}

TDataSet::~TDataSet() {
    // Must come before closing: SetActive reads this flag to leave out BeforeClose and AfterClose.
    // Virtual calls made from this destructor no longer reach derived overrides, so a derived
    // class with closing steps of its own has to run them in its own destructor.
    Destroying();
    CloseQuietly();
    while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
}

void TDataSet::CloseQuietly() noexcept {
    // A dataset being freed cannot report a failure to close: the buffers go in any case.
    try {
        SetActive(false);
    } catch (...) {
        FState = TDataSetState::dsInactive;
    }
    FreeBuffers();
}

void TDataSet::RaiseInactive() const { DatabaseError(u"Cannot perform this operation on a closed dataset", this); }

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError(u"Cannot perform this operation on an open dataset", this);
}

void TDataSet::SetState(TDataSetState value) {
    // Setting the same state again sends no event and leaves FModified alone; a real change clears
    // it.
    if (FState == value) return;
    FState = value;
    FModified = false;
    DataEvent(TDataEvent::deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
    const TDataSetState old = FState;
    // Unlike SetState, this neither notifies the sources nor clears FModified, so a calculation in
    // the middle of an edit does not lose the mark that the record was changed. Pair it with
    // RestoreState.
    FState = value;
    return old;
}

void TDataSet::RestoreState(TDataSetState value) { FState = value; }

// --- opening and closing -------------------------------------------------------------------------------------

void TDataSet::OpenCursor(bool infoQuery) {
    if (infoQuery) InternalInitFieldDefs();
    else InternalOpen();
}

void TDataSet::SetActive(bool value) {
    if (value == Active()) return;
    if (value) {
        // Fired before the state changes and outside the try block, so a handler that throws here
        // leaves the dataset closed with nothing to undo.
        Fire(BeforeOpen, this);
        FState = TDataSetState::dsOpening;
        try {
            // Decided before OpenCursor runs, so it tells whether fields were already present when
            // the opening began.
            FDefaultFields = FFields.Count() == 0;
            OpenCursor(false);
            FInternalOpenComplete = true;
            FBookmarkSize = std::max(FBookmarkSize, 0);
            FBufferCount = 0;
            UpdateBufferCount();
            FBOF = true;
            FState = TDataSetState::dsInactive;
            SetState(TDataSetState::dsBrowse);
            InternalFirst();
            GetNextRecords();
            FActiveRecord = 0;
            // Set again because fetching the first record goes through ActivateBuffers, which
            // clears it. FEOF becomes true only for an empty result: with a single record it stays
            // false until a move past that record fails.
            FBOF = true;
            FEOF = FRecordCount == 0;
        } catch (...) {
            // The failure may have come after the switch to dsBrowse, so the opening state is put
            // back while the cursor closes. The original exception is rethrown once buffers and
            // state are reset.
            FState = TDataSetState::dsOpening;
            try {
                CloseCursor();
            } catch (...) { // the first failure is the one to report
            }
            FreeBuffers();
            FInternalOpenComplete = false;
            FState = TDataSetState::dsInactive;
            throw;
        }
        // Outside the try block: an exception from this handler or from AfterScroll reaches the
        // caller, but the dataset stays open.
        Fire(AfterOpen, this);
        if (!IsEmpty()) Fire(AfterScroll, this);
    } else {
        if (!(ComponentState().Contains(TComponentStateFlag::csDestroying))) Fire(BeforeClose, this);
        SetState(TDataSetState::dsInactive);
        // Runs on leaving the block, so the buffers still exist during CloseCursor and AfterClose,
        // and are released even if one of those throws. The state is already dsInactive by then.
        ScopeGuard release([this] {
            FreeBuffers();
            FInternalOpenComplete = false;
        });
        CloseCursor();
        if (!(ComponentState().Contains(TComponentStateFlag::csDestroying))) Fire(AfterClose, this);
    }
}

void TDataSet::CreateFields() {
    FCreatedFieldsBound = false;
    const TFieldDefs& defs = FFieldDefs;
    const int32_t n = defs.Count();
    // A field made or kept for a definition takes its name (a kept field has its name mostly), its
    // requiredness and its field number.
    const auto takeDef = [](TField& f, const TFieldDef& d) {
        if (!SameCodeUnits(f.FFieldName, d.Name)) f.SetFieldName(d.Name);
        f.Required = d.Required;
        f.FFieldNo = d.FieldNo;
    };
    // The same definitions opened again: when every kept field is taken again, they go back in one move.
    // Each is set as it is checked; where a later one does not fit, the loop below sets the earlier
    // ones again, to the same settings.
    bool allKept = n > 0 && FFields.Count() == 0 && FKeptFields.size() == static_cast<size_t>(n);
    for (int32_t i = 0; allKept && i < n; ++i) {
        const TFieldDef* d = defs.Items(i);
        TField* f = FKeptFields[static_cast<size_t>(i)].get();
        // Reuse goes strictly by position: field i is only tried for definition i. If the kept
        // fields were an integer and a text and the definitions now list the text first, neither
        // fits and both are made anew.
        allKept = f && f->MadeFor(d->DataType, d->Size);
        if (!allKept) break;
        f->ResetAsMade();
        takeDef(*f, *d);
    }
    if (allKept) {
        FFields.AddAll(FKeptFields, this);
        // Lets BindCreatedFields skip its work, since takeDef has already set the field numbers
        // and the types were checked above.
        FCreatedFieldsBound = true;
        return;
    }
    // Kept fields not taken again are freed in any case.
    ScopeGuard dropKept([this] { FKeptFields.clear(); });
    for (int32_t i = 0; i < n; ++i) {
        const TFieldDef* d = defs.Items(i);
        std::unique_ptr<TField> f;
        const auto at = static_cast<size_t>(i);
        if (at < FKeptFields.size() && FKeptFields[at] && FKeptFields[at]->MadeFor(d->DataType, d->Size)) {
            f = std::move(FKeptFields[at]);
            f->ResetAsMade();
        } else {
            f = CreateFieldOfType(d->DataType, d->Size);
            if (!f) DatabaseErrorFmt(u"Field '%s' is of an unknown type", d->Name, this);
            f->MarkMade(d->Size);
        }
        takeDef(*f, *d);
        FFields.Add(std::move(f), this);
    }
}

void TDataSet::DestroyFields() {
    FKeptFields.clear();
    // The fields are not freed but set aside for the next CreateFields, which can take them back.
    // Those the dataset did not make itself are freed by the next line.
    FFields.TakeAll(FKeptFields);
    std::erase_if(FKeptFields, [](const std::unique_ptr<TField>& f) { return !f->MadeByDataSet(); });
}

TField* TDataSet::AddField(std::unique_ptr<TField> field) {
    // Fields can only be added while closed, since binding and buffer layout are settled during
    // opening. The dataset takes ownership of the field.
    CheckInactive();
    return FFields.Add(std::move(field), this);
}

void TDataSet::BindFields(bool binding) {
    FCalcFieldsSize = 0;
    if (!binding) {
        for (int32_t i = 0; i < FFields.Count(); ++i) {
            TField* f = FFields[i];
            f->FReadFill = 0;
            // Only data fields lose their number on unbinding; calculated and lookup fields are
            // given 0 when they are bound.
            if (f->FieldKind == TFieldKind::fkData) f->FFieldNo = 0;
        }
        return;
    }
    const TFieldDefs& defs = FFieldDefs;
    // The definitions by their exact names (the first of a name): a field named exactly as a
    // definition is bound without comparing it with every definition before it, so that binding
    // thousands of fields stays linear. Other spellings go through the collation-aware search.
    // A few definitions (most datasets) are searched in place: building the map costs more there.
    const bool few = defs.Count() <= 16;
    // Filled from the last definition to the first, so for a repeated name the lowest index is
    // written last and wins, just as the linear search returns the first match.
    std::unordered_map<String, const TFieldDef*> byName;
    if (!few)
        for (int32_t i = defs.Count() - 1; i >= 0; --i) byName[defs.Items(i)->Name] = defs.Items(i);
    const auto exactNamed = [&](const String& name) -> const TFieldDef* {
        if (few) {
            for (int32_t i = 0; i < defs.Count(); ++i) {
                if (SameCodeUnits(defs.Items(i)->Name, name)) return defs.Items(i);
            }
            return nullptr;
        }
        const auto exact = byName.find(name);
        return exact != byName.end() ? exact->second : nullptr;
    };
    for (int32_t i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        f->FReadFill = 0; // a dataset that knows better sets it after binding
        if (f->FieldKind == TFieldKind::fkCalculated || f->FieldKind == TFieldKind::fkLookup) {
            f->FFieldNo = 0;
            // Calculated and lookup fields lie one after another in an area of their own, each
            // with one byte more than its value. A field with a DataSize of 4 at offset 0 takes 5
            // bytes, so a wide text after it starts at 5 and the area grows to 10.
            f->Offset = FCalcFieldsSize;
            // A wide text is kept by reference (a 4-byte cell index); other values in their native form.
            FCalcFieldsSize += 1 + (f->DataType() == TFieldType::ftWideString ? 4 : f->DataSize());
        } else {
            const TFieldDef* exact = exactNamed(f->FieldName());
            const TFieldDef* d = exact ? exact : defs.Find(f->FieldName());
            if (!d) DatabaseErrorFmt(u"Field '%s' not found", f->FieldName(), this);
            if (d->DataType != f->DataType())
                DatabaseError(Format(u"Type mismatch for field '%s'", f->FieldName()), this);
            f->FFieldNo = d->FieldNo;
        }
    }
}

void TDataSet::BindCreatedFields() {
    // The exchange uses the flag up, so it vouches for one binding only; a later opening has to
    // earn it again in CreateFields.
    if (std::exchange(FCreatedFieldsBound, false)) {
        FCalcFieldsSize = 0;
        return;
    }
    // With unequal counts the fields cannot be paired with definitions by position, so they are
    // bound by name. With equal counts field i takes definition i, and only the types are
    // compared.
    if (FFields.Count() != FFieldDefs.Count()) {
        BindFields(true);
        return;
    }
    FCalcFieldsSize = 0;
    const TFieldDefs& defs = FFieldDefs;
    for (int32_t i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        const TFieldDef* d = defs.Items(i);
        f->FReadFill = 0;
        if (d->DataType != f->DataType())
            DatabaseError(Format(u"Type mismatch for field '%s'", f->FieldName()), this);
        f->FFieldNo = d->FieldNo;
    }
}

// --- buffers ----------------------------------------------------------------------------------------------------

void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen()) return;
    // The window must satisfy the most demanding link: links asking for 10 and 25 rows give 25,
    // and a dataset without links still gets one.
    int32_t wanted = 1;
    for (TDataSource* s : FDataSources)
        for (TDataLink* l : s->FLinks) wanted = std::max(wanted, l->BufferCount());
    SetBufferCount(wanted);
}

void TDataSet::SetBufferCount(int32_t value) {
    if (value == FBufferCount && !FBuffers.empty()) return;
    // The current record is kept: the window is rebuilt around it.
    const bool hadRecord = FRecordCount > 0 && FState != TDataSetState::dsInactive;
    // Done while the old rows still exist: the cursor has to stand on the active record, because
    // Resync reads the current record from it.
    if (hadRecord) UpdateCursorPos();
    // One more than the window for the scratch buffer: 10 rows need 11 buffers.
    const size_t want = static_cast<size_t>(value) + 1;
    while (FBuffers.size() > want) {
        FreeRecordBuffer(FBuffers.back());
        FBuffers.pop_back();
    }
    while (FBuffers.size() < want) FBuffers.push_back(AllocRecordBuffer());
    FBufferCount = value;
    FRecordCount = std::min(FRecordCount, FBufferCount);
    // When 10 rows with row 7 active shrink to 5, the active row becomes 4. The cursor still
    // stands on the old row 7, so Resync fetches that record and puts it at row 4, given enough
    // records before it.
    FActiveRecord = std::min(FActiveRecord, std::max(FRecordCount - 1, 0));
    // Only when browsing. A resync during an edit or insert would read stored records over the
    // pending one.
    if (hadRecord && FState == TDataSetState::dsBrowse) Resync(TResyncMode());
}

void TDataSet::FreeBuffers() noexcept {
    for (TRecordBuffer& b : FBuffers) {
        // Each buffer has its own try block, so one failing release does not keep the others from
        // being released. A second call finds an empty list and only resets the counters again.
        try {
            FreeRecordBuffer(b);
        } catch (...) { // nothing to report from a release
        }
    }
    FBuffers.clear();
    FBufferCount = 0;
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = FEOF = true;
}

void TDataSet::ClearBuffers() {
    // Empties the window without releasing any buffer; they are reused by the next fetch. Both end
    // flags go false, and the caller sets whichever applies.
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = FEOF = false;
}

void TDataSet::ActivateBuffers() {
    // The caller must already have the record in FBuffers[0].
    FRecordCount = 1;
    FActiveRecord = 0;
    FCurrentRecord = 0;
    FBOF = FEOF = false;
}

void TDataSet::MoveScratchTo(int32_t index) {
    auto b = FBuffers.begin();
    // With three rows A B C, scratch S and index 1, the result is A S B C. If the caller then
    // raises FRecordCount, C stays in the window; in a full window the count stays and C's buffer
    // becomes the new scratch.
    std::rotate(b + index, b + FRecordCount, b + FRecordCount + 1);
}

void TDataSet::MoveCursorTo(int32_t index) {
    TRecordBuffer buffer = FBuffers[static_cast<size_t>(index)];
    // Rows flagged bfBOF or bfEOF, which Insert into an empty dataset and Append create, have no
    // stored record to go to, so the cursor is sent to that end instead.
    switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::bfCurrent: case TBookmarkFlag::bfInserted: InternalSetToRecord(buffer); break;
    case TBookmarkFlag::bfBOF: InternalFirst(); break;
    case TBookmarkFlag::bfEOF: InternalLast(); break;
    }
    FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
    if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Always inline: a call of its own cost about as much as its work.
[[gnu::always_inline]] inline bool TDataSet::GetNextRecord() {
    // The fetch is relative to the cursor, so it has to stand on the last row first; otherwise the
    // record fetched would not follow the window.
    if (FRecordCount > 0) SetCurrentRecord(FRecordCount - 1);
    if (GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], TGetMode::gmNext, true) != TGetResult::grOK) {
        // The rows stay as they were, but the failed fetch may have moved the cursor, so its
        // remembered position is given up.
        CursorPosChanged();
        return false;
    }
    // In an empty window the scratch buffer is FBuffers[0], so the record is already in place.
    if (FRecordCount == 0) {
        ActivateBuffers();
        return true;
    }
    if (FRecordCount < FBufferCount) {
        ++FRecordCount;
    } else {
        // The window is full: the first buffer becomes the scratch one. A window of one buffer (no
        // link asked for more) only swaps it with the scratch buffer.
        if (FRecordCount == 1) std::swap(FBuffers[0], FBuffers[1]);
        else std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.begin() + FRecordCount + 1);
        // The rows moved up by one, so the index follows its record. A full window A B C with C
        // active becomes B C D, and C is now row 1. If A was active it has left the window, and
        // row 0 now means B.
        FActiveRecord = std::max(FActiveRecord - 1, 0);
    }
    FCurrentRecord = FRecordCount - 1;
    return true;
}

bool TDataSet::GetPriorRecord() {
    if (FRecordCount > 0) SetCurrentRecord(0);
    if (GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], TGetMode::gmPrior, true) != TGetResult::grOK) {
        CursorPosChanged();
        return false;
    }
    if (FRecordCount == 0) {
        // The record fetched into the scratch buffer becomes the only one.
        std::swap(FBuffers[0], FBuffers[static_cast<size_t>(FRecordCount)]);
        ActivateBuffers();
        return true;
    }
    MoveScratchTo(0);
    if (FRecordCount < FBufferCount) ++FRecordCount;
    // Every row moved down by one, so the index follows: in a full window A B C with B active,
    // fetching Z gives Z A B and B is row 2. If C was active it drops out, and the index stays on
    // the last row.
    FActiveRecord = std::min(FActiveRecord + 1, FRecordCount - 1);
    FCurrentRecord = 0;
    return true;
}

void TDataSet::GetNextRecords() {
    // The count is tested first, so a full window never scrolls here; the loop only fills free
    // rows.
    while (FRecordCount < FBufferCount && GetNextRecord()) {
    }
}

void TDataSet::GetPriorRecords() {
    while (FRecordCount < FBufferCount && GetPriorRecord()) {
    }
}

void TDataSet::Resync(TResyncMode mode) {
    TRecordBuffer scratch = FBuffers[static_cast<size_t>(FRecordCount)];
    // Exact mode insists on the record under the cursor and raises if it cannot be read. Otherwise
    // the next record and then the prior one will do, so after a deletion the following record
    // takes the row, or the preceding one at the end.
    if (mode.Contains(TResyncModeFlag::rmExact)) {
        CursorPosChanged();
        if (GetRecord(scratch, TGetMode::gmCurrent, true) != TGetResult::grOK)
            DatabaseError(u"Record not found or changed by another user", this);
    } else if (GetRecord(scratch, TGetMode::gmCurrent, false) != TGetResult::grOK &&
               GetRecord(scratch, TGetMode::gmNext, false) != TGetResult::grOK &&
               GetRecord(scratch, TGetMode::gmPrior, false) != TGetResult::grOK) {
        ClearBuffers();
        FBOF = FEOF = true;
        DataEvent(TDataEvent::deDataSetChange, 0);
        return;
    }
    // The number of rows to fetch above the record. Centring in a window of 10 gives (10 - 1) / 2
    // = 4; without it the record keeps its present row where possible.
    int32_t count = mode.Contains(TResyncModeFlag::rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
    // The record read becomes the first and only buffer; the window grows around it.
    std::swap(FBuffers[0], FBuffers[static_cast<size_t>(FRecordCount)]);
    ActivateBuffers();
    {
        // In a block of its own so that the sources are told once, after the window is filled, and
        // also when a fetch throws.
        ScopeGuard notify([this] { DataEvent(TDataEvent::deDataSetChange, 0); });
        while (count > 0 && GetPriorRecord()) --count;
        GetNextRecords();
        // Uses rows left free near the end of the data. With 10 rows, 4 records above and only 2
        // below, 7 are filled, and this fetches up to 3 more from above.
        GetPriorRecords();
    }
}

// --- navigation -----------------------------------------------------------------------------------------------------

void TDataSet::First() {
    CheckBrowseMode();
    Fire(BeforeScroll, this);
    ClearBuffers();
    {
        // FBOF is set on the way out because fetching the first record clears it. The guard also
        // tells the sources when a fetch fails, as the old rows are already gone.
        ScopeGuard done([this] {
            FBOF = true;
            DataEvent(TDataEvent::deDataSetChange, 0);
        });
        InternalFirst();
        GetNextRecords();
        FActiveRecord = 0;
    }
    if (FRecordCount == 0) FEOF = true;
    Fire(AfterScroll, this);
}

void TDataSet::Last() {
    CheckBrowseMode();
    Fire(BeforeScroll, this);
    ClearBuffers();
    {
        ScopeGuard done([this] {
            FEOF = true;
            DataEvent(TDataEvent::deDataSetChange, 0);
        });
        InternalLast();
        // Fills the window backwards from the end, so the last record ends up in the last row,
        // which then becomes the active one.
        GetPriorRecords();
        FActiveRecord = std::max(FRecordCount - 1, 0);
    }
    if (FRecordCount == 0) FBOF = true;
    Fire(AfterScroll, this);
}

int32_t TDataSet::MoveBy(int32_t distance) {
    CheckBrowseMode();
    int32_t moved = 0;
    // At the end in question no scroll event is fired and nothing is sent to the sources.
    if ((distance > 0 && FEOF) || (distance < 0 && FBOF) || distance == 0) return 0;
    Fire(BeforeScroll, this);
    FBOF = FEOF = false;
    {
        ScopeGuard notify([this] { DataEvent(TDataEvent::deDataSetScroll, 0); });
        while (distance > 0) {
            // Moves inside the window first and fetches only at its edge. With the last row
            // active, a distance of 2 and one record left, the first step fetches it, the second
            // sets FEOF, and the result is 1. Backward moves give a negative result.
            if (FActiveRecord < FRecordCount - 1) {
                ++FActiveRecord;
            } else if (GetNextRecord()) {
                FActiveRecord = FRecordCount - 1;
            } else {
                FEOF = true;
                break;
            }
            --distance;
            ++moved;
        }
        while (distance < 0) {
            if (FActiveRecord > 0) {
                --FActiveRecord;
            } else if (GetPriorRecord()) {
                FActiveRecord = 0;
            } else {
                FBOF = true;
                break;
            }
            ++distance;
            --moved;
        }
    }
    if (FRecordCount == 0) FBOF = FEOF = true;
    Fire(AfterScroll, this);
    return moved;
}

// --- editing ---------------------------------------------------------------------------------------------------------

void TDataSet::CheckCanModifyOrRaise() {
    // EDataSetReadOnly derives from EDatabaseError, so handlers for the general error catch it as
    // well.
    if (!GetCanModify()) throw EDataSetReadOnly(DatabaseErrorText(u"Cannot modify a read-only dataset", this));
}

void TDataSet::EndPendingChange() {
    switch (FState) {
    case TDataSetState::dsEdit: case TDataSetState::dsInsert:
        // The sources deliver their pending values first, which can set FModified through
        // deFieldChange. Only then is it known whether to post; an edit or insert without changes
        // is cancelled.
        UpdateRecord();
        if (FModified) Post();
        else Cancel();
        break;
    case TDataSetState::dsSetKey: Post(); break;
    default: break;
    }
}

void TDataSet::UpdateRecord() {
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert && FState != TDataSetState::dsSetKey)
        DatabaseError(u"Dataset not in edit or insert mode", this);
    DataEvent(TDataEvent::deUpdateRecord, 0);
}

void TDataSet::CheckOperation(const std::function<void()>& op, const TDataSetErrorEvent& errorEvent) {
    for (;;) {
        try {
            // Repeated for every attempt, because the failed one or the error handler may have
            // moved the cursor.
            UpdateCursorPos();
            op();
            return;
        } catch (EDatabaseError& e) {
            // Failing is the default, so without a handler the original exception goes on
            // unchanged. daAbort replaces it with EAbort, and any other action tries again.
            // Exceptions that are not an EDatabaseError bypass the handler.
            TDataAction action = TDataAction::daFail;
            if (errorEvent) errorEvent(this, e, action);
            if (action == TDataAction::daFail) throw;
            if (action == TDataAction::daAbort) Abort();
        }
    }
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModifyOrRaise();
    Fire(BeforeInsert, this);
    Fire(BeforeScroll, this);
}

void TDataSet::EndInsertAppend() {
    SetState(TDataSetState::dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // A failing new-record step takes the insert back: the state returns to browsing and
        // Resync replaces the new row with stored records.
        UpdateCursorPos();
        SetState(TDataSetState::dsBrowse);
        Resync(TResyncMode());
        throw;
    }
    // Values filled in by DoOnNewRecord do not count as changes, so leaving an otherwise untouched
    // new record cancels it instead of posting it.
    FModified = false;
    DataEvent(TDataEvent::deDataSetChange, 0);
    Fire(AfterInsert, this);
    Fire(AfterScroll, this);
}

void TDataSet::Insert() {
    BeginInsertAppend();
    std::vector<uint8_t> oldCurrent(static_cast<size_t>(std::max(FBookmarkSize, 1)), 0);
    const bool hadRecords = FRecordCount > 0;
    // Saved before the rows shift. The new row carries the bookmark of the record it was inserted
    // in front of, so MoveCursorTo can place the cursor there although the new record is not
    // stored yet.
    if (hadRecords) GetBookmarkData(ActiveBuffer(), oldCurrent.data());
    MoveScratchTo(FActiveRecord);
    TRecordBuffer buffer = FBuffers[static_cast<size_t>(FActiveRecord)];
    InitRecord(buffer);
    if (!hadRecords) SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
    else SetBookmarkData(buffer, oldCurrent.data());
    // In a full window the count stays, and the last row drops out as the new scratch buffer.
    if (FRecordCount < FBufferCount) ++FRecordCount;
    CursorPosChanged();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    TRecordBuffer buffer = FBuffers[0];
    InitRecord(buffer);
    // Marks the new row as lying after all records, so that the prior records fetched below come
    // from the end of the data. With 3 rows and records ending in D E, the window becomes D E and
    // the new row, and FActiveRecord follows the new row to 2.
    SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
    FRecordCount = 1;
    FActiveRecord = 0;
    FBOF = false;
    GetPriorRecords();
    InternalLast();
    CursorPosChanged();
    EndInsertAppend();
}

void TDataSet::Edit() {
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) return;
    // With no record to edit, editing starts a new one instead.
    if (FRecordCount == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModifyOrRaise();
    Fire(BeforeEdit, this);
    // Runs before the state changes, so if InternalEdit fails for good the dataset is still
    // browsing.
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(TDataSetState::dsEdit);
    DataEvent(TDataEvent::deRecordChange, 0);
    Fire(AfterEdit, this);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
    for (int32_t i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        // Read-only fields are passed over even when required, and so are calculated and lookup
        // fields.
        if (f->Required && !f->ReadOnly && f->FieldKind == TFieldKind::fkData && f->IsNull()) {
            // Sent before raising so that a linked control can move to the field; the field
            // pointer travels in the event's integer argument.
            DataEvent(TDataEvent::deFocusControl, reinterpret_cast<intptr_t>(f));
            DatabaseErrorFmt(u"Field '%s' must have a value", f->DisplayName(), this);
        }
    }
}

void TDataSet::DoPost() {
    UpdateRecord();
    switch (FState) {
    case TDataSetState::dsEdit: case TDataSetState::dsInsert:
        DataEvent(TDataEvent::deCheckBrowseMode, 0);
        Fire(BeforePost, this);
        // The state changes only after InternalPost succeeds. A failed post therefore leaves the
        // dataset in edit or insert mode with the record still pending.
        CheckOperation([this] { InternalPost(); }, OnPostError);
        SetState(TDataSetState::dsBrowse);
        Resync(TResyncMode());
        Fire(AfterPost, this);
        break;
    default: break;
    }
}

void TDataSet::DoCancel() {
    switch (FState) {
    case TDataSetState::dsEdit: case TDataSetState::dsInsert: {
        DataEvent(TDataEvent::deCheckBrowseMode, 0);
        Fire(BeforeCancel, this);
        // The cursor goes to the active row while the edit or insert is still in force, so
        // InternalCancel starts from that record.
        UpdateCursorPos();
        InternalCancel();
        SetState(TDataSetState::dsBrowse);
        Resync(TResyncMode());
        Fire(AfterCancel, this);
        break;
    }
    default: break;
    }
}

void TDataSet::Delete() {
    CheckActive();
    // A record being inserted is not stored yet, so deleting it just means cancelling.
    if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsSetKey) {
        Cancel();
        return;
    }
    if (FRecordCount == 0) DatabaseError(u"Cannot perform this operation on an empty dataset", this);
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    Fire(BeforeDelete, this);
    Fire(BeforeScroll, this);
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    // Matters when the deletion began during an edit, which ends here without a post; when already
    // browsing it does nothing.
    SetState(TDataSetState::dsBrowse);
    Resync(TResyncMode());
    Fire(AfterDelete, this);
    Fire(AfterScroll, this);
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    Fire(BeforeRefresh, this);
    UpdateCursorPos();
    InternalRefresh();
    Resync(TResyncMode());
    Fire(AfterRefresh, this);
}

void TDataSet::InCalcState(TRecordBuffer buffer, const std::function<void()>& work) {
    const TDataSetState saved = SetTempState(TDataSetState::dsCalcFields);
    TRecordBuffer savedBuffer = FCalcBuffer;
    // Restores both the buffer and the state even if the work throws. As the earlier values are
    // kept locally, calls can be nested.
    ScopeGuard restore([&] {
        FCalcBuffer = savedBuffer;
        RestoreState(saved);
    });
    FCalcBuffer = buffer;
    work();
}

void TDataSet::CalcFields(TRecordBuffer buffer) {
    InCalcState(buffer, [this] {
        if (OnCalcFields) OnCalcFields(this);
    });
}

// --- bookmarks ------------------------------------------------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() {
    TBookmark b;
    if (FState == TDataSetState::dsInactive || FState == TDataSetState::dsInsert || IsEmpty() || FBookmarkSize <= 0)
        return b;
    TRecordBuffer buffer = ActiveBuffer();
    // Only a row that stands for a stored record has a bookmark; otherwise the result is empty,
    // which GotoBookmark ignores.
    if (GetBookmarkFlag(buffer) != TBookmarkFlag::bfCurrent) return b;
    b.resize(static_cast<size_t>(FBookmarkSize));
    GetBookmarkData(buffer, b.data());
    return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    if (bookmark.empty()) return;
    if (static_cast<int32_t>(bookmark.size()) < FBookmarkSize) DatabaseError(u"Invalid bookmark", this);
    CheckBrowseMode();
    Fire(BeforeScroll, this);
    InternalGotoBookmark(bookmark.data());
    // Exact, so a bookmark whose record cannot be read raises an error instead of landing on a
    // neighbour.
    Resync(TResyncMode{TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
    Fire(AfterScroll, this);
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int32_t TDataSet::CompareBookmarks(const TBookmark& b1, const TBookmark& b2) {
    // An empty bookmark sorts before one with content, and two empty ones are equal. Otherwise the
    // bytes of the common length decide, so bookmarks of 4 and 8 bytes with the same first 4
    // compare as equal.
    if (b1.empty() || b2.empty()) return b1.empty() == b2.empty() ? 0 : (b1.empty() ? -1 : 1);
    return std::memcmp(b1.data(), b2.data(), std::min(b1.size(), b2.size()));
}

TFieldValueRef TDataSet::GetFieldValue(TField* field, TFieldScratch& scratch) {
    const int32_t size = field->ReadBufferSize();
    // The result points into scratch and does not own the bytes, so it is good only until scratch
    // is reused or destroyed. When GetFieldData reports no value, an empty reference is returned.
    uint8_t* buffer = scratch.Zeroed(static_cast<size_t>(size));
    if (!GetFieldData(field, buffer)) return {};
    return {buffer, size};
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode) {
    DatabaseErrorFmt(u"Field '%s' has no BLOB streams", field ? field->FieldName() : String(), this);
}

// --- filters and search ----------------------------------------------------------------------------------------------

bool TDataSet::FindRecord(bool, bool) { return false; }

bool TDataSet::Locate(StringView, const Variant&, TLocateOptions) {
    DatabaseError(u"Capability not supported", this);
}

Variant TDataSet::Lookup(StringView, const Variant&, StringView) {
    DatabaseError(u"Capability not supported", this);
}

Variant TDataSet::FieldValues(StringView fieldNames) const {
    const std::vector<String> names = SplitFieldNames(fieldNames);
    // A single name gives the plain value, not an array of one. Two names give an array with
    // bounds 0 to 1, in the order of the names.
    if (names.size() == 1) return FieldByName(names[0])->AsVariant();
    if (names.empty()) DatabaseErrorFmt(u"Field '%s' not found", String(fieldNames), this);
    Variant values = VarArrayCreate({0, static_cast<int32_t>(names.size()) - 1}, varVariant);
    for (int32_t i = 0; i < static_cast<int32_t>(names.size()); ++i)
        VarArrayPut(values, FieldByName(names[static_cast<size_t>(i)])->AsVariant(), {i});
    return values;
}

Variant TDataSet::CalcFieldValues(TRecordBuffer buffer, StringView fieldNames) {
    Variant values;
    InCalcState(buffer, [&] {
        // Cleared first so that a field the handler leaves unset does not keep an older value.
        ClearCalcFields(buffer);
        if (OnCalcFields && AutoCalcFields) OnCalcFields(this);
        // Read inside the callback, while FCalcBuffer still points at the given buffer; afterwards
        // the previous buffer is back.
        values = FieldValues(fieldNames);
    });
    return values;
}

// --- links --------------------------------------------------------------------------------------------------------------------

bool TDataSet::IsLinkedTo(TDataSource* dataSource) const {
    // Bounded: a chain longer than the number of live links would be a cycle.
    for (int32_t guard = 0; dataSource && guard < 10000; ++guard) {
        TDataSet* ds = dataSource->DataSet();
        if (!ds) break;
        if (ds == this) return true;
        // Climbs from each dataset to the source it depends on itself. The chain ends at a source
        // without a dataset or a dataset without a source.
        dataSource = ds->GetDataSource();
    }
    return false;
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
    if (event == TDataEvent::deFieldChange) {
        // Order matters for a field change: the record is marked as modified, the field reacts,
        // calculated fields are worked out again, and only then do the sources hear of it and see
        // the new values.
        if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) FModified = true;
        if (auto* f = reinterpret_cast<TField*>(info)) f->Change();
        if (FState != TDataSetState::dsSetKey && AutoCalcFields && FCalcFieldsSize > 0) GetCalcFields(ActiveBuffer());
    }
    if (!FDataSources.empty()) NotifySources(event, info);
}

void TDataSet::NotifySources(TDataEvent event, intptr_t info) {
    // A copy: a source may detach itself (or another) while it is told.
    for (TDataSource* s : std::vector<TDataSource*>(FDataSources)) s->NotifyDataEvent(event, info);
}

} // namespace brimlow
