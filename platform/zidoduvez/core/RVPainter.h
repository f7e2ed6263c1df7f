// Paints the part of a formatted document that a clip rectangle shows: the background, paragraph
// backgrounds and borders, text in its styles' fonts and colours (selected and hovered text in the style
// sheet's colours), the items' own drawing, and special characters when asked.
#pragma once

#include "platform/zidoduvez/core/RVFormatter.h"
#include "platform/zidoduvez/core/RVHitTest.h"

namespace brimlow {

// A selection from one position to another (in either order); empty when both are equal or unset.
struct TRVSelection {
    TRVPosition Anchor, Caret;
    bool Empty() const { return Anchor.ItemNo < 0 || Caret.ItemNo < 0 || Anchor == Caret; }
    // The two ends in document order.
    void Ordered(TRVPosition& from, TRVPosition& to) const;
};

struct TRVPaintRequest {
    TRectF Clip;          // document coordinates to paint
    double OriginX = 0;   // canvas x = document x - OriginX
    double OriginY = 0;
    TColor Background = clWindow; // clNone: leave the canvas as it is
    bool Focused = false;
    bool Disabled = false;
    int HoverJumpId = -1;
    TRVSelection Selection;
    bool ShowSpecialCharacters = false;
    // Explicit page breaks as a dashed line in the style sheet's PageBreakColor above their paragraph.
    bool ShowPageBreaks = false;
};

void RVPaintDocument(TRVFormatter& formatter, TCanvas& canvas, const TRVPaintRequest& request);

// Selected characters [from, to) of item itemNo (text: offsets from 1; other items: 0 .. 1); false when
// none.
bool RVSelectedPart(const TCustomRVData& doc, const TRVSelection& selection, int itemNo, int& from, int& to);
// The selected part as plain text: text items' characters, other items' plain text (list markers left
// out), CR LF before every item that starts a line.
String RVSelectionText(TCustomRVData& doc, const TRVSelection& selection);

} // namespace brimlow
