// The layout block of RVF (special record 3): the view's margins, text widths and reading direction,
// and for a document that is part of a page or a cell whether its first and last paragraphs continue
// outside it.
//
// Block (int32 little-endian unless noted):
//   offset  size  field
//   [0      4     count = 8 + PayloadSize         binary RVF only: the record's data block count]
//   0       4     PageInfoOnly  1: no margins part
//   4       4     PayloadSize   25 (margins part, when present) + 16 (paragraph part, when present)
//   8       24    LeftMargin, RightMargin, TopMargin, BottomMargin, MinTextWidth, MaxTextWidth
//   32      1     BiDiMode (byte)                                    margins part, when PageInfoOnly 0
//   ..      16    FirstParaAborted, LastParaAborted, FirstMarkerListNo, FirstMarkerLevel
//                                     paragraph part, when FirstParaAborted or LastParaAborted is not 0
// Reading skips payload bytes beyond the parts it knows. PageInfoOnly 0 with PayloadSize below 25
// raises ERaveDoveError "Invalid RVF format"; a block shorter than PayloadSize says raises EReadError;
// a BiDiMode byte beyond the known modes is ignored (the field keeps its value).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/Stream.h"
#include "richtext/model/RVStyleTypes.h"

namespace brimlow {

class TRVLayoutInfo {
public:
    bool Loaded = false;
    int32_t LeftMargin = 0, RightMargin = 0, TopMargin = 0, BottomMargin = 0;
    int32_t MinTextWidth = 0, MaxTextWidth = 0;
    TRVBiDiMode BiDiMode = TRVBiDiMode::rvbdUnspecified;
    int32_t LastParaAborted = 0;
    int32_t FirstParaAborted = 0;
    int32_t FirstMarkerListNo = -1;
    int32_t FirstMarkerLevel = 0;

    // onlyPageInfo leaves out the margins part.
    void SaveToStream(TStream& stream, bool includeSize, bool onlyPageInfo) const;
    // The block without count as one hexadecimal line with CR LF.
    void SaveTextToStream(TStream& stream, bool onlyPageInfo) const;
    void LoadFromStream(TStream& stream, bool includeSize);
    // The block without count, from hexadecimal text (EReadError for bad hex) or from its bytes.
    void LoadText(std::string_view s);
    void LoadBinary(std::string_view s);
};

} // namespace brimlow
