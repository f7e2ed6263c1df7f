// Scope helpers of the table operations: the recording context of a row-level operation (the editor's
// item-modify terminators around it) and the undo bracket of a table-level one.
#pragma once

#include "richtext/model/RVEditorHost.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

// The recording item number and recorder of a row-level operation (-1 and none when not recording);
// asks for an item-modify terminator before and after the operation.
class TRVTableRowRecording {
public:
    explicit TRVTableRowRecording(const TRVTableItemInfo& table)
        : ItemNo(table.RecordingItemNo()), Recorder(ItemNo >= 0 ? table.Recorder() : nullptr) {
        if (Recorder) Recorder->ItemModifyTerminator(ItemNo);
    }
    ~TRVTableRowRecording() {
        if (Recorder) Recorder->ItemModifyTerminator(ItemNo);
    }
    TRVTableRowRecording(const TRVTableRowRecording&) = delete;
    TRVTableRowRecording& operator=(const TRVTableRowRecording&) = delete;

    explicit operator bool() const { return Recorder != nullptr; }
    IRVUndoRecorder* operator->() const { return Recorder; }

    const int ItemNo;
    IRVUndoRecorder* const Recorder;
};

// The undo bracket of a table-level operation (an undo sequence with grouping on, grouping off at the end).
class TRVTableUndoBracket {
public:
    explicit TRVTableUndoBracket(TRVTableItemInfo& table) : FTable(table) { FTable.BeginUndoBracket(); }
    ~TRVTableUndoBracket() { FTable.EndUndoBracket(); }
    TRVTableUndoBracket(const TRVTableUndoBracket&) = delete;
    TRVTableUndoBracket& operator=(const TRVTableUndoBracket&) = delete;

private:
    TRVTableItemInfo& FTable;
};

} // namespace brimlow
