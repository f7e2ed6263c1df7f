// The stack of open sub-documents of an RTF import (notes and tables being read): what each entry
// restores when it closes. Used by the builder's own files only.
#pragma once

#include "richtext/formats/RVRTFProps.h"

namespace brimlow {

struct TRVRTFReaderProperties::TSubDataInfo {
    virtual ~TSubDataInfo() = default;
    TCustomRVData* PrevRVData = nullptr; // the document that was current before
    int ParentRow = -1, ParentCol = -1;  // the table position to restore
    // An item was placed into the sub-document (a table's row is then no longer finished).
    virtual void ItemPlaced() {}
};

} // namespace brimlow
