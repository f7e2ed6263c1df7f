// Notes for test documents: a footnote or an endnote whose text is one paragraph.
#pragma once

#include <memory>

#include "richtext/model/RVNote.h"

namespace brimlow::testing {

// Appends a note to where (in its last paragraph; starting one when where is empty) whose text is its
// own reference mark in text style markStyle (none when markStyle < 0), then text in text style 0.
inline TCustomRVNoteItemInfo& AddNote(TCustomRVData& where, StringView text, bool endnote = false, int markStyle = -1) {
    std::unique_ptr<TCustomRVNoteItemInfo> note;
    if (endnote) note = std::make_unique<TRVEndnoteItemInfo>(&where, 0, 0, false);
    else note = std::make_unique<TRVFootnoteItemInfo>(&where, 0, 0, false);
    if (markStyle >= 0) {
        auto mark = std::make_unique<TRVNoteReferenceItemInfo>(&note->Document(), markStyle);
        mark->ParaNo = 0;
        note->Document().AddItem(u"", std::move(mark));
        note->Document().AddNL(text, 0, -1);
    } else {
        note->Document().AddNL(text, 0, 0);
    }
    note->ParaNo = where.ItemCount() == 0 ? 0 : -1;
    TCustomRVNoteItemInfo& added = *note;
    where.AddItem(u"", std::move(note));
    return added;
}

} // namespace brimlow::testing
