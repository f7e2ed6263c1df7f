// Drawing a metafile's records onto a canvas. Both kinds are played: the placeable Windows metafile
// (16-bit records: size in words, function number, parameters) and the enhanced metafile (32-bit
// records: type, size in bytes, parameters). The records that real pictures use are drawn: lines,
// polylines, polygons, rectangles, ellipses, text and stretched device-independent bitmaps, with the
// state records they need (pens, brushes, fonts, colours, background mode, text alignment, mapping
// mode, window and viewport origin and extent, saved and restored states). Other records are skipped.
//
// The picture's frame (a placeable metafile's window, an enhanced metafile's frame) is drawn into the
// destination rectangle, and nothing outside it. Every size, count and offset is checked against the
// bytes present: a damaged record is skipped (a damaged record size ends the play), and the work done
// is bounded by the number of bytes.
#pragma once

#include "platform/graphics/Canvas.h"

namespace brimlow {

class TMetafile;

// Draws the metafile scaled into dest. The canvas's font, brush, pen and text settings are as before
// when it returns. An empty metafile draws nothing.
void PlayMetafile(const TMetafile& metafile, TCanvas& canvas, const TRectF& dest);

} // namespace brimlow
