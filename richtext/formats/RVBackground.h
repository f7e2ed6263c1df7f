// The background of a document's view as RVF stores it (background record -7): a colour, kept by the
// caller, and this object's layout style and bitmap.
//
//   -7 0 -1 0 0 0 Style Color            without picture (no bitmap, or bsNoBitmap)
//   -7 2 0 0 RM 0 Style Color            with picture; then the line "TBitmap" and the bitmap's bytes
//                                        (hexadecimal text, or a data block with ReadMode 2)
// Style is the ordinal of TBackgroundStyle; an ordinal beyond it is ignored on reading.
#pragma once

#include <cstdint>
#include <iterator>

#include "platform/graphics/Bitmap.h"

namespace brimlow {

enum class TBackgroundStyle : uint8_t {
    bsNoBitmap, bsStretched, bsTiled, bsTiledAndScrolled, bsCentered, bsTopLeft, bsTopRight, bsBottomLeft,
    bsBottomRight
};
static_assert(static_cast<int>(TBackgroundStyle::bsBottomRight) == 8);

class TRVBackground {
public:
    TBackgroundStyle Style = TBackgroundStyle::bsNoBitmap;
    TBitmap Bitmap;
};

} // namespace brimlow
