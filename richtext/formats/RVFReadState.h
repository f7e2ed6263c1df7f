// What an RVF read is asked to do and what it hands item kinds while it reads their records.
//
// TRVFReadRequest is the one argument of TCustomRVData::ReadRVFStream, the reader behind LoadRVF,
// InsertRVFFromStream and AppendRVFFromStream (and the reader a note item uses for its note text).
// TRVFRecordState is the state of the record being read, handed to the item kind's ReadRVFHeaderTail
// and ReadRVFLine; the kind reads its fields and may change the fields marked "kind may set".
//
// Sub-documents read from RVF (note texts, table cells) nest at most kRVMaxSubDocumentDepth deep below
// the absolute root of their tree; TRVSubDocumentReadScope counts them while they are read and fails
// the read beyond the limit, so that a hostile chain of documents inside documents cannot exhaust the
// stack.
#pragma once

#include <cstdint>

#include "platform/core/Color.h"
#include "platform/core/Exceptions.h"
#include "platform/core/String.h"
#include "richtext/model/RVTypes.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

class TRVItemHost;
class TCustomRVData;
class TRVBackground;
class TRVLayoutInfo;

struct TRVFReadRequest {
    // In: the item index to insert before (cut to ItemCount). Out: the index of the first inserted item.
    int Index = 0;
    // The paragraph style of the first item when appending; -1 continues the last paragraph.
    int ParaNo = -1;
    // Style records replace the style sheet's collections (loading); else they are merged and the items
    // renumbered. Document properties, extra documents and the background apply only then.
    bool AllowReplaceStyles = false;
    bool AppendMode = false;
    // An undoable insertion by the editor (checkpoints are attached without the chain).
    bool EditFlag = false;
    // The read fills a sub-document inside a read of its tree: the style maps stay the outer read's.
    bool AsSubDoc = false;
    // In/out: the document colour (set by a background record).
    TColor Color = clNone;
    TRVBackground* Background = nullptr; // not owned; may be none
    TRVLayoutInfo* Layout = nullptr;     // not owned; may be none
    // Out: the number of items inserted after the first one.
    int InsertedCount = 0;
    // Out: true when the read stopped before the end.
    bool Busy = false;
    // Out: what the editor's insertion of the first item reported.
    bool FullReformat = false;
    // Out: the message of the error that ended a failed read (empty when it failed on a record the
    // reader refused without an error, or did not fail).
    String ErrorMessage;
};

struct TRVFRecordState {
    explicit TRVFRecordState(TRVItemHost& rvData) : RVData(rvData) {}

    // The document being read into.
    TRVItemHost& RVData;
    // The header's ReadMode field: 0 text lines, 1 content stored by name only, 2 the last data line is
    // a data block, 3 hexadecimal Unicode text.
    int32_t ReadType = 0;
    // The data line being handed (from 0) and the record's number of data lines.
    int LineNo = 0;
    int LineCount = 0;
    // Strings of the stream are UTF-8 (else the system 8-bit code page).
    bool UTF8Strings = false;
    // Kind may set: the item's text, put into the document with the item.
    TRVRawByteString Name;
    // Kind may set: how the next line is taken; rmBeforeBinary on the line before the record's data
    // block when ReadType is 2.
    TRVFReadMode ReadMode = TRVFReadMode::rmText;
    // Kind may set: rstSkip passes over the record's remaining lines.
    TRVFReadState ReadState = TRVFReadState::rstData;
    // Kind may set: the kind read its associated text style by name (it is then not mapped).
    bool AssStyleNameUsed = false;
};

// The deepest nesting of sub-documents below an absolute root that RVF reading accepts.
inline constexpr int kRVMaxSubDocumentDepth = 32;

// The read of a nested document went deeper than kRVMaxSubDocumentDepth.
class ERVFNestingError : public EReadError {
public:
    ERVFNestingError();
};

// Counts one level of sub-document reading at the absolute root of subDocument's tree for its
// lifetime. Raises ERVFNestingError (nothing counted) when the root already counts
// kRVMaxSubDocumentDepth levels.
class TRVSubDocumentReadScope {
public:
    explicit TRVSubDocumentReadScope(TCustomRVData& subDocument);
    ~TRVSubDocumentReadScope();
    TRVSubDocumentReadScope(const TRVSubDocumentReadScope&) = delete;
    TRVSubDocumentReadScope& operator=(const TRVSubDocumentReadScope&) = delete;

private:
    TCustomRVData& FRoot;
};

} // namespace brimlow
