// The dataset interface: a component that shows the records of some source one at a time, with a
// window of record buffers around the current record, states, bookmarks, events and field objects.
// Descendants give the record source through the virtual slots below (GetRecord, bookmarks, field
// data, the Internal* operations); this class runs the protocol:
//
// - Buffers: a ring of BufferCount record buffers (1 unless a data link asks for more) plus one
//   scratch buffer; RecordCount of them hold records, ActiveRecord is the current one.
// - States: dsInactive (closed), dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter,
//   dsNewValue, dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening.
// - Bookmarks: byte vectors of BookmarkSize bytes taken from the record buffers.
// - Events: Before/After events of every operation, OnNewRecord, OnCalcFields, and the error events
//   of edit, post and delete, which answer fail (raise), abort (silent) or retry.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/EnumSet.h"
#include "platform/core/Stream.h"
#include "platform/dataset/Component.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/FieldDefs.h"

namespace brimlow {

class TDataSource;

enum class TDataSetState : uint8_t {
    dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue,
    dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};
enum class TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum class TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum class TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum class TDataEvent : uint8_t {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
    deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange, deFocusControl
};
enum class TDataAction : uint8_t { daFail, daAbort, daRetry };
enum class TResyncModeFlag : uint8_t { rmExact, rmCenter };
BRIMLOW_ENUM_LAST(TResyncModeFlag, TResyncModeFlag::rmCenter)
using TResyncMode = EnumSet<TResyncModeFlag>;
enum class TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
BRIMLOW_ENUM_LAST(TFilterOption, TFilterOption::foNoPartialCompare)
using TFilterOptions = EnumSet<TFilterOption>;
enum class TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
BRIMLOW_ENUM_LAST(TLocateOption, TLocateOption::loPartialKey)
using TLocateOptions = EnumSet<TLocateOption>;

using TBookmark = std::vector<uint8_t>;
using TRecordBuffer = uint8_t*;

class TDataSet;
using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
// Decides whether the record the fields show passes; accept starts as true.
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;
// e: the error; action starts as daFail.
using TDataSetErrorEvent = std::function<void(TDataSet* dataSet, EDatabaseError& e, TDataAction& action)>;

// Raised by Abort: a silent end of an operation.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* owner = nullptr);
    // Closes (never throws) and frees the fields.
    ~TDataSet() override;

    // --- opening and state ------------------------------------------------------------------------
    bool Active() const { return FState != TDataSetState::dsInactive; }
    virtual void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return FState; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    bool BOF() const { return FBOF; }
    bool Eof() const { return FEOF; }
    bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
    bool CanModify() { return GetCanModify(); }
    // "Cannot perform this operation on a closed dataset" / "on an open dataset".
    void CheckActive() const {
        if (!Active()) RaiseInactive();
    }
    void CheckInactive() const;
    // Posts a pending edit (after UpdateRecord), or cancels an insert nothing was written to; leaves
    // the set-key state. Inline: every move runs it, and in the browse state it only tells the links.
    void CheckBrowseMode() {
        CheckActive();
        DataEvent(TDataEvent::deCheckBrowseMode, 0);
        if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert || FState == TDataSetState::dsSetKey)
            EndPendingChange();
    }
    void Refresh();
    // Re-reads the buffers around the cursor's record (rmExact: it must still exist; rmCenter: it goes
    // to the middle of the window).
    virtual void Resync(TResyncMode mode);

    // --- navigation -------------------------------------------------------------------------------
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves up to distance records; returns how many were passed.
    int32_t MoveBy(int32_t distance);
    int64_t RecordCount() { return GetRecordCount(); }
    int64_t RecNo() { return GetRecNo(); }
    void SetRecNo(int64_t value) { SetRecNoValue(value); }

    // --- filters and search -----------------------------------------------------------------------
    // The filter text, its options, whether it (and OnFilterRecord) restrict the view, and the record
    // handler. Here they are only stored; a dataset that filters overrides the setters.
    const String& Filter() const { return FFilterText; }
    void SetFilter(StringView value) { SetFilterText(value); }
    virtual void SetFilterText(StringView value) { FFilterText = String(value); }
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    virtual void SetFilterOptions(TFilterOptions value) { FFilterOptions = value; }
    bool Filtered() const { return FFiltered; }
    virtual void SetFiltered(bool value) { FFiltered = value; }
    const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
    virtual void SetOnFilterRecord(TFilterRecordEvent value) { FOnFilterRecord = std::move(value); }
    // The first, next, prior or last record that passes the filter text and OnFilterRecord, also when
    // Filtered is off; Found tells whether the last of these searches found one.
    bool FindFirst() { return FindRecord(true, true); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool FindLast() { return FindRecord(true, false); }
    bool Found() const { return FFound; }
    // Moves to the first record whose keyFields (";"-separated) equal keyValues (one value, or an
    // array of one value per field). A dataset without search raises "Capability not supported".
    virtual bool Locate(StringView keyFields, const Variant& keyValues, TLocateOptions options);
    // The values of resultFields of the first record that Locate would find, without moving; null
    // when there is none.
    virtual Variant Lookup(StringView keyFields, const Variant& keyValues, StringView resultFields);
    // The value of one field, or a variant array of the values of several (";"-separated).
    Variant FieldValues(StringView fieldNames) const;

    // --- editing ----------------------------------------------------------------------------------
    void Insert();
    void Append();
    void Edit();
    void Post() { DoPost(); }
    void Cancel() { DoCancel(); }
    void Delete();
    // Tells the links to write their pending values (deUpdateRecord).
    void UpdateRecord();

    // --- bookmarks --------------------------------------------------------------------------------
    // Empty when there is no current record.
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
    virtual bool BookmarkValid(const TBookmark& bookmark);
    // <0, 0, >0 in the dataset's order; an empty bookmark sorts first.
    virtual int32_t CompareBookmarks(const TBookmark& b1, const TBookmark& b2);
    int32_t BookmarkSize() const { return FBookmarkSize; }

    // --- fields and definitions -------------------------------------------------------------------
    TFields& Fields() { return FFields; }
    // The definitions to change: from then on the dataset never takes its definitions of an earlier
    // open as they are (the caller may keep the list and change it at any time).
    TFieldDefs& FieldDefs() {
        FFieldDefsHandedOut = true;
        return FFieldDefs;
    }
    const TFieldDefs& FieldDefs() const { return FFieldDefs; }
    // FieldDefs().Update() for a caller that only reads them: they are not handed out.
    void UpdateFieldDefinitions() { FFieldDefs.Update(); }
    TField* FieldByName(StringView name) const { return FFields.FieldByName(name); }
    TField* FindField(StringView name) const { return FFields.FindField(name); }
    // A name in a char16_t array (a literal, as most callers pass): see TFields.
    template <size_t N>
    TField* FieldByName(const char16_t (&name)[N]) const { return FFields.FieldByName(name); }
    template <size_t N>
    TField* FindField(const char16_t (&name)[N]) const { return FFields.FindField(name); }
    int32_t FieldCount() const { return FFields.Count(); }
    // Adds a persistent field (owned); the dataset must be closed.
    TField* AddField(std::unique_ptr<TField> field);
    // Brings the dataset's index definitions up to date with its source (nothing by default).
    virtual void UpdateIndexDefs() {}
    bool DefaultFields() const { return FDefaultFields; }
    int32_t CalcFieldsSize() const { return FCalcFieldsSize; }
    bool AutoCalcFields = true;

    // Field access in the native forms (Field.h); false when the value is null or there is no
    // record. Descendants give the values.
    virtual bool GetFieldData(TField* field, void* buffer) = 0;
    virtual void SetFieldData(TField* field, const void* buffer) = 0;
    // The value of field as GetFieldData gives it, found once for reading in place: a dataset whose
    // record holds the native form points into the record; one that converts writes into scratch.
    // The default reads GetFieldData into scratch (ReadBufferSize zeroed bytes). Requires: an override
    // gives the values GetFieldData gives (a descendant overriding GetFieldData overrides this too).
    virtual TFieldValueRef GetFieldValue(TField* field, TFieldScratch& scratch);
    // A stream over a BLOB field of the current record (owned by the caller).
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);

    // --- links ------------------------------------------------------------------------------------
    int32_t BufferCount() const { return FBufferCount; }
    // The master data source (nullptr for none).
    virtual TDataSource* GetDataSource() const { return nullptr; }
    // Whether dataSource's dataset is this one or is linked to it through masters.
    bool IsLinkedTo(TDataSource* dataSource) const;
    // Sends event to every data source and so to every link.
    virtual void DataEvent(TDataEvent event, intptr_t info);
    // Tells every attached data source of an event.
    void NotifySources(TDataEvent event, intptr_t info);
    // Recomputes the buffer count from the links' needs.
    void UpdateBufferCount();

    // --- events -----------------------------------------------------------------------------------
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
        AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
        AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

    // The record buffer of the current record; nullptr when there is none.
    TRecordBuffer ActiveBuffer() const {
        return FActiveRecord < FRecordCount ? FBuffers[static_cast<size_t>(FActiveRecord)] : nullptr;
    }
    TRecordBuffer CalcBuffer() const { return FCalcBuffer; }

protected:
    // --- the slots descendants give -----------------------------------------------------------------
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
    virtual void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalPost();          // the required-field check
    virtual void InternalDelete() = 0;
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalCancel() {}
    virtual void InternalRefresh() {}
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
    virtual void InternalInitFieldDefs() = 0;
    // Hands the exception being handled to the application's handler (ApplicationHandleException).
    virtual void InternalHandleException();
    virtual int64_t GetRecordCount() { return -1; }
    virtual int64_t GetRecNo() { return -1; }
    virtual void SetRecNoValue(int64_t) {}
    virtual bool GetCanModify() { return true; }
    virtual void InitRecord(TRecordBuffer buffer);
    virtual void ClearCalcFields(TRecordBuffer) {}
    virtual void OpenCursor(bool infoQuery);
    virtual void CloseCursor() { InternalClose(); }
    virtual void DoOnNewRecord() { if (OnNewRecord) OnNewRecord(this); }
    virtual void DoPost();
    virtual void DoCancel();
    virtual void InitFieldDefs() { InternalInitFieldDefs(); }
    // The search of FindFirst and its kin (none here: false).
    virtual bool FindRecord(bool restart, bool goForward);

    // --- helpers for descendants ----------------------------------------------------------------------
    void SetState(TDataSetState value);
    void SetBookmarkSize(int32_t size) { FBookmarkSize = size; }
    // Creates the default fields from FieldDefs. A field DestroyFields kept that was made for the
    // definition at the same place (same type and size) is taken again, set as a new field is.
    void CreateFields();
    // Takes every field out of the dataset. The ones CreateFields made are kept for its next call and
    // freed then; the others are freed.
    void DestroyFields();
    // Gives every field its number and the calculated fields their offsets.
    void BindFields(bool binding);
    // BindFields(true) for the fields CreateFields has just made, where no two definitions have the same
    // name: each field is then its own definition's, and the search by name that would find it is
    // left out.
    void BindCreatedFields();
    // Moves the cursor to the active record when it is elsewhere.
    void UpdateCursorPos();
    // The cursor position no longer matches a buffer.
    void CursorPosChanged() { FCurrentRecord = -1; }
    void CheckRequiredFields();
    void CheckCanModifyOrRaise();
    // Computes the calculated fields of buffer (dsCalcFields around OnCalcFields); nothing to do for
    // a dataset without calculated fields or the event, as on most reads of a record.
    void GetCalcFields(TRecordBuffer buffer) {
        if (buffer && (FCalcFieldsSize != 0 || OnCalcFields) && AutoCalcFields) CalcFields(buffer);
    }
    // GetCalcFields' work.
    void CalcFields(TRecordBuffer buffer);
    // Runs op until it succeeds, asking errorEvent after each failure.
    void CheckOperation(const std::function<void()>& op, const TDataSetErrorEvent& errorEvent);
    // The state saved by SetTempState, for RestoreState.
    TDataSetState SetTempState(TDataSetState value);
    void RestoreState(TDataSetState value);
    void ClearBuffers();
    void SetFound(bool value) { FFound = value; }
    // The scratch buffer after the ring (a search or a lookup reads into it).
    TRecordBuffer TempBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[static_cast<size_t>(FRecordCount)]; }
    // Runs work in the calculate-fields state on buffer, restoring state and buffer on every way out.
    void InCalcState(TRecordBuffer buffer, const std::function<void()>& work);
    // Computes the calculated fields of buffer and returns FieldValues(fieldNames) of it.
    Variant CalcFieldValues(TRecordBuffer buffer, StringView fieldNames);

    TFieldDefs FFieldDefs;
    TFields FFields;
    // Default fields of the last open, out of the dataset, for CreateFields (DestroyFields).
    std::vector<std::unique_ptr<TField>> FKeptFields;
    TRecordBuffer FCalcBuffer = nullptr;
    int32_t FCalcFieldsSize = 0;
    bool FDefaultFields = true;
    bool FInternalOpenComplete = false;
    // CreateFields took every kept field back: each is bound to its own definition already (its
    // number set, its read fill cleared, its type checked), which BindCreatedFields right after
    // need not do again.
    bool FCreatedFieldsBound = false;
    // The definitions were handed out to be changed (FieldDefs); never cleared.
    bool FFieldDefsHandedOut = false;

private:
    friend class TDataSource;
    void SetBufferCount(int32_t value);
    void FreeBuffers() noexcept;
    // Inline (defined in DataSet.cpp, the only user): MoveBy runs it on every step forward.
    inline bool GetNextRecord();
    bool GetPriorRecord();
    void GetNextRecords();
    void GetPriorRecords();
    // Moves the cursor to the record of buffer index unless it is there already.
    void SetCurrentRecord(int32_t index) {
        if (FCurrentRecord != index) MoveCursorTo(index);
    }
    void MoveCursorTo(int32_t index);
    // CheckBrowseMode's work in the edit, insert and set-key states.
    void EndPendingChange();
    [[noreturn]] void RaiseInactive() const;
    // Moves the scratch buffer (index FRecordCount) to index, shifting the ones from index on.
    void MoveScratchTo(int32_t index);
    void ActivateBuffers();
    void BeginInsertAppend();
    void EndInsertAppend();
    void CloseQuietly() noexcept;
    static void Fire(const TDataSetNotifyEvent& e, TDataSet* ds) { if (e) e(ds); }

    TDataSetState FState = TDataSetState::dsInactive;
    std::vector<TRecordBuffer> FBuffers; // FBufferCount + 1 while active (the last is scratch)
    int32_t FBufferCount = 0;
    int32_t FRecordCount = 0;
    int32_t FActiveRecord = 0;
    int32_t FCurrentRecord = -1;
    int32_t FBookmarkSize = 0;
    bool FBOF = true;
    bool FEOF = true;
    bool FModified = false;
    bool FDisableEvents = false;
    bool FFound = false;
    bool FFiltered = false;
    String FFilterText;
    TFilterOptions FFilterOptions;
    TFilterRecordEvent FOnFilterRecord;
    std::vector<TDataSource*> FDataSources;
};

// Ends the current operation silently (EAbort).
[[noreturn]] void Abort();

// The application's handler of exceptions a dataset cannot pass on (a record filter that raised while
// the engine searched): it reports or logs them. Installing one returns the one it replaces; without
// one, such exceptions are dropped.
using TApplicationExceptionHandler = std::function<void(std::exception_ptr e)>;
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler);
void ApplicationHandleException(std::exception_ptr e);

} // namespace brimlow
