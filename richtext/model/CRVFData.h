// TCustomRVFormattedData: a document that a control formats and shows. The display layer
// (platform/zidoduvez) fills its layout: one formatted paragraph per paragraph of the document, each
// with its lines and display items (TRVDrawLineInfo, a piece of one item on one line), and the size of
// the whole. The model only declares these plain results and the hooks the display answers; every hook
// has a neutral default, so a document that is never shown never formats.
//
// Coordinates are logical pixels (96 per inch), fractional. A display item's Left is a document
// coordinate; its Top is counted from its paragraph's Top, so that relaying out one paragraph moves the
// paragraphs below it without touching their items.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "richtext/model/CRVData.h"

namespace brimlow {

// One display item: the part of item ItemNo on one line.
class TRVDrawLineInfo {
public:
    double Left = 0, Top = 0, Width = 0, Height = 0; // Top relative to the paragraph
    double BaseLine = 0;   // from Top to the baseline of the line the item sits on
    double SpaceExtra = 0; // extra width of each space character (justified lines)
    int32_t ItemNo = -1;
    int32_t Offs = 0;      // text: first character, from 1; other items: 0
    int32_t Length = 0;    // text: number of characters; other items: 1
    bool FromNewLine = false;
    bool FromNewPara = false;
};

// One line of a formatted paragraph: display items FirstDrawItem .. FirstDrawItem + DrawItemCount - 1.
struct TRVFormattedLine {
    int32_t FirstDrawItem = 0;
    int32_t DrawItemCount = 0;
    double Top = 0, Height = 0; // relative to the paragraph
    double BaseLine = 0;        // from the line's Top
};

// A formatted paragraph: items FirstItemNo .. LastItemNo.
struct TRVFormattedParagraph {
    int32_t FirstItemNo = 0;
    int32_t LastItemNo = -1;
    int32_t FirstDrawItemNo = 0; // index of its first display item in the document
    double Top = 0;              // document coordinate
    double Height = 0;           // space before and after included
    // The area of the paragraph's text (relative to Top), around which backgrounds and borders draw.
    TRectF ContentRect;
    bool BorderFromPrevious = false; // the border group begins in an earlier paragraph
    bool BorderToNext = false;       // and goes on into a later one
    bool Valid = false;              // false: the paragraph must be laid out again
    std::vector<TRVFormattedLine> Lines;
    std::vector<TRVDrawLineInfo> DrawItems;
};

// A hypertext target on the display.
struct TRVJumpInfo {
    int32_t Id = -1;              // FirstJumpNo + the item's JumpID
    TCustomRVData* RVData = nullptr; // not owned
    int32_t ItemNo = -1;
    int32_t DrawItemNo = -1;
    TRectF Rect;                  // document coordinates
};

class TCustomRVFormattedData : public TCustomRVData {
public:
    TCustomRVFormattedData();
    ~TCustomRVFormattedData() override;

    // Layout results (written by the display layer) ------------------------------------------------------
    std::vector<TRVFormattedParagraph> Paragraphs;
    double DocumentWidth = 0;  // the widest line's right edge plus the right margin
    double DocumentHeight = 0; // margins included
    // The width the layout was made for; 0: never formatted.
    double FormattedWidth = 0;

    // The paragraph holding item itemNo (binary search); -1 when none.
    int FindParagraphOfItem(int itemNo) const;
    // The paragraph at document coordinate y (the first one below y when y is in a gap, the last one
    // below the document); -1 without paragraphs.
    int FindParagraphAtY(double y) const;
    // Number of display items, and display item index as a paragraph and its local index.
    int DrawItemCount() const;
    bool LocateDrawItem(int drawItemNo, int& paragraph, int& local) const;
    // A display item's rectangle in document coordinates.
    TRectF DrawItemRect(int paragraph, int local) const;
    // Forgets the layout: nothing is formatted any more.
    void ClearLayout();

    // Display hooks (neutral answers of a document that nothing shows) ---------------------------------
    // The document's margins in pixels.
    virtual double GetLeftMargin() const { return 0; }
    virtual double GetRightMargin() const { return 0; }
    virtual double GetTopMargin() const { return 0; }
    virtual double GetBottomMargin() const { return 0; }
    // The displayed area changed and should be painted again.
    virtual void Invalidate() {}
    // The text to show as the pop-up hint of the item under the mouse (empty: none).
    virtual void ShowItemHint(StringView hint) { (void)hint; }
    // Whether text of a jump style under the mouse is drawn in hover colours.
    virtual bool IsHoverJump(int jumpId) const { (void)jumpId; return false; }
    // The items between the two positions are selected (the editor's selection changed).
    virtual void DoSelect() {}
};

} // namespace brimlow
