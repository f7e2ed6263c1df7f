// Paints the part of a formatted document that a clip rectangle shows: the background, paragraph
// backgrounds and borders, text in its styles' fonts and colours (selected and hovered text in the style
// sheet's colours), the items' own drawing, and special characters when asked.
#pragma once

#include "richtext/controls/core/RVFormatter.h"
#include "richtext/controls/core/RVHitTest.h"

namespace brimlow {

// A selection from one position to another (in either order); empty when both are equal or unset.
struct TRVSelection {
    TRVPosition Anchor, Caret;
    bool Empty() const { return Anchor.ItemNo < 0 || Caret.ItemNo < 0 || Anchor == Caret; }
    // The two ends in document order.
    void Ordered(TRVPosition& from, TRVPosition& to) const;
    // The ends in document order as a document's OnGetSelectionBounds answers them; false when empty.
    bool Bounds(int& startItemNo, int& startOffs, int& endItemNo, int& endOffs) const;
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
    // The document Selection lies in: none for the painted document itself, else a sub-document (a
    // table cell being edited) that is painted with it.
    const TCustomRVData* SelectionDocument = nullptr;
    bool ShowSpecialCharacters = false;
    // Explicit page breaks as a dashed line in the style sheet's PageBreakColor above their paragraph.
    bool ShowPageBreaks = false;
    // Checkpoints as a dotted line across the text area at the top of their item's line, with a small
    // circle where the item starts, in CheckpointColor (CheckpointEvColor for those that raise an event);
    // one after the last item as a line at the document's end.
    bool ShowCheckpoints = false;
    // The current item (the one at the caret) of the document the selection lies in, -1 for none: a
    // picture, control, bullet or hotspot there gets a one-pixel frame in the style sheet's
    // CurrentItemColor (unless that is clNone), pictures and controls one pixel outside their spacing,
    // bullets and hotspots round their image and spacing.
    int CurrentItemNo = -1;
    // Painting a printed page: controls (Components) and image-list bullets and hotspots (Bullets) are
    // drawn only when asked, their space staying empty; a table whose print options hold
    // rvtoWhiteBackground prints without its own and its cells' colours and background pictures, and
    // one without rvtoHalftoneBorders prints its raised and lowered borders solid in their colour.
    bool Printing = false;
    bool Components = true;
    bool Bullets = true;
};

// The style sheet's drawing events (OnDrawTextBack, OnDrawStyleText, OnDrawCheckpoint, OnDrawPageBreak)
// are raised before each default drawing, with the style sheet's ItemNo, OffsetInItem and RVData set to
// the item drawn; a handler that clears doDefault draws in its place.
//
// Tables are drawn with their cells: the table's and cells' colours and background pictures, the outer
// and cell borders (raised and lowered ones in clBtnHighlight / clBtnShadow, coloured ones light on the
// top and left of a raised border and dark on its right and bottom, the other way for a lowered one),
// the visible sides only, rules between columns and rows, selected cells in the selection colour, and
// each cell's document clipped to its cell.
void RVPaintDocument(TRVFormatter& formatter, TCanvas& canvas, const TRVPaintRequest& request);

// Selected characters [from, to) of item itemNo (text: offsets from 1; other items: 0 .. 1); false when
// none.
bool RVSelectedPart(const TCustomRVData& doc, const TRVSelection& selection, int itemNo, int& from, int& to);
// The selected part as plain text: text items' characters, other items' plain text (list markers left
// out), CR LF before every item that starts a line.
String RVSelectionText(TCustomRVData& doc, const TRVSelection& selection);

} // namespace brimlow
