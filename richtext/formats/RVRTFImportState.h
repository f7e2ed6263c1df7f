// The stack of open sub-documents of an RTF import (notes and tables being read): what each entry
// restores when it closes. Used by the builder's own files only.
#pragma once

#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/RVFontInfo.h"

namespace brimlow {

struct TRVRTFReaderProperties::TSubDataInfo {
    virtual ~TSubDataInfo() = default;
    TCustomRVData* PrevRVData = nullptr; // the document that was current before
    int ParentRow = -1, ParentCol = -1;  // the table position to restore
    int NoteItemNo = -1;                 // an open note: the note item's index in PrevRVData
    // An item was placed into the sub-document (a table's row is then no longer finished).
    virtual void ItemPlaced() {}
};

// The text style a piece of text wants, in style-sheet terms.
struct TRVRTFReaderProperties::TWantedTextStyle {
    bool FontTableEmpty = false;
    String FontName;
    String FontNameLower;
    TFontCharset Charset = 1;
    int32_t Size = 12;
    TColor Color = clWindowText, BackColor = clNone, UnderlineColor = clNone;
    TFontStyles Style;
    bool AllCaps = false;
    int32_t CharScale = 100;
    int32_t CharSpacing = 0; // pixels
    TRVSubSuperScriptType SScript = TRVSubSuperScriptType::rvsssNormal;
    int32_t VShiftPt = 0;
    int32_t VShift = 0; // percent of the size
    TRVBiDiMode BiDiMode = TRVBiDiMode::rvbdUnspecified;
    TRVUnderlineType UnderlineType = TRVUnderlineType::rvutNormal;
    bool Hidden = false;
    bool Unicode = false, Hypertext = false;
    TRVProtectOptions Protection;
    friend bool operator==(const TWantedTextStyle&, const TWantedTextStyle&) = default;
};

// The last text style chosen, and for what.
struct TRVRTFReaderProperties::TLastTextStyle {
    TWantedTextStyle Wanted;
    int Count;
    int Result;
};

} // namespace brimlow
