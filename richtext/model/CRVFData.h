// TCustomRVFormattedData: a document that a control formats and shows. The display layer
// (richtext/controls) fills its layout: one formatted paragraph per paragraph of the document, each
// with its lines and display items (TRVDrawLineInfo, a piece of one item on one line), and the size of
// the whole. The model only declares these plain results and the hooks the display answers; every hook
// has a neutral default, so a document that is never shown never formats.
//
// Coordinates are logical pixels (96 per inch), fractional. A display item's Left is a document
// coordinate; its Top is counted from its paragraph's Top, so that relaying out one paragraph moves the
// paragraphs below it without touching their items.
//
// Besides the layout, the document keeps two selection relations of the document tree:
//   - the partially selected item: an item of this document that holds a selection of its own inside
//     (a table with selected cells); the document's own selection is dropped when one is set;
//   - the chosen sub-document: the document below an item of this one that is being worked in (a cell
//     being edited), with the item that holds it.
// A document finds the editor that owns its tree (GetEditorHost, RVEditorHost.h) through its root; none
// means that the tree is not an editor's and changes are not recorded for undo.
#pragma once

#include <functional>
#include <memory>

#include <cstdint>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVBorder.h"

namespace brimlow {

class IRVEditorHost;
class TRVItemBackground;

// What the display layer keeps with a document it lays out (a cell's own formatter and measures); the
// document owns it and frees it with itself.
class TRVLayoutState {
public:
    virtual ~TRVLayoutState() = default;
};

// What lies under an item when it is drawn: the colour Color alone (UseBitmap false), or a bitmap of
// the size of the item's rectangle, filled with Color unless it is clNone, with Layers drawn over it in
// order. Each layer is a background picture drawn with a colour (clNone: none) into Area, a rectangle
// in the bitmap's coordinates (it may reach beyond the bitmap).
struct TRVItemBackgroundLayer {
    const TRVItemBackground* Background;
    TRVIntRect Area;
    TColor Color;
};
struct TRVItemBackgroundInfo {
    TColor Color = clNone;
    bool UseBitmap = false;
    std::vector<TRVItemBackgroundLayer> Layers;
};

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
    // Shown right to left: a text piece's characters run from its right edge, another item's start
    // (offset 0) is its right edge.
    bool RTL = false;
};

// One line of a formatted paragraph: display items FirstDrawItem .. FirstDrawItem + DrawItemCount - 1.
struct TRVFormattedLine {
    int32_t FirstDrawItem = 0;
    int32_t DrawItemCount = 0;
    double Top = 0, Height = 0; // relative to the paragraph
    double BaseLine = 0;        // from the line's Top
};

// The box of a float (an item standing at the left or right edge with text flowing round it),
// relative to the top of the paragraph that holds it or that it reaches into.
struct TRVFloatBox {
    double Left = 0, Right = 0, Top = 0, Bottom = 0;
    bool LeftSide = true;
    bool operator==(const TRVFloatBox&) const = default;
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
    bool RTL = false;                // it reads right to left (its start is at the right edge)
    double ExtentRight = 0;          // the right edge of its rightmost display item
    int32_t JumpCount = 0;           // hypertext items among its items
    std::vector<TRVFormattedLine> Lines;
    std::vector<TRVDrawLineInfo> DrawItems;
    // Floats of earlier paragraphs that reach into this one (it was laid out beside them), and the floats
    // (its own and those) that reach below it; both relative to its Top.
    std::vector<TRVFloatBox> FloatsIn, FloatsOut;
};

// A page start found by the last pagination of the document: the page begins with the line holding
// item ItemNo at offset Offs, or, when ExtraData is 0 or more, at that row of the table ItemNo.
struct TRVSoftPageBreakInfo {
    int32_t ItemNo = -1;
    int32_t Offs = 0;
    int32_t ExtraData = -1;
    bool operator==(const TRVSoftPageBreakInfo&) const = default;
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
    // The display layer's state for this document (none until it lays the document out).
    std::unique_ptr<TRVLayoutState> LayoutState;
    // Where printed pages began when the document was last paginated; kept until the document changes.
    std::vector<TRVSoftPageBreakInfo> SoftPageBreaks;
    // Forgets the soft page breaks of this document and of its items' sub-documents.
    void ClearSoftPageBreaks();

    // Keyboard focus among the focusable items: the index of the focused item (-1: none). An item is
    // focusable when it allows focus (a control that takes it, a jump) or when an item of its
    // sub-documents does (a nested table, searched through its MoveFocus; the focus stays on such an
    // item while its own search goes on).
    int FocusedItemNo = -1;
    // Moves the focus to the next (previous) focusable item after (before) the focused one, from the
    // start (end) without one; topLevelRVData and topLevelItemNo answer the document and index of the
    // item that got the focus. None left: no item is focused and the answer is false.
    bool FocusNextItem(bool goForward, TCustomRVData*& topLevelRVData, int& topLevelItemNo);
    // Drops the focus of the focused item (and inside it).
    void ClearFocus();
    // Item newFocusedItemNo took the focus on its own (clicked, or its control focused): it becomes the
    // focused item. topLevelRVData and topLevelItemNo name the document and item that hold the focus;
    // a document inside an item passes them on to the documents above it.
    virtual void AdjustFocus(int newFocusedItemNo, TCustomRVData* topLevelRVData, int topLevelItemNo);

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

    // Layout answers of item-owned documents (pixels); a document that is not laid out answers 0.
    virtual int GetAreaWidth() const { return 0; }
    virtual int GetAreaHeight() const { return 0; }
    virtual int GetMinTextWidth() const { return 0; }
    virtual int GetMaxTextWidth() const { return 0; }
    // The smallest width the content can be laid out in (0 when not laid out).
    virtual int GetMinDocumentWidth() const { return 0; }
    // Where the first display item of item itemNo lies in this document; (0, 0) when not laid out.
    void GetItemDrawOrigin(int itemNo, int& left, int& top) const;
    // The document coordinates of this document's content inside the root document.
    virtual void GetOrigin(int& left, int& top) const;
    virtual void GetOriginEx(int& left, int& top) const { GetOrigin(left, top); }
    virtual int GetHOffs() const { return 0; }
    virtual int GetVOffs() const { return 0; }
    virtual void ResetSubCoords() {}
    // Requests to the control that shows the document (nothing here).
    virtual void SetDocumentAreaSize(int width, int height, bool updateH);
    virtual void AdjustVScrollUnits() {}
    virtual void ScrollTo(int y, bool redraw);
    virtual void HScrollTo(int x);
    virtual int GetVSmallStep() const { return 0; }
    // Brings a rectangle of this document's coordinates into view: a sub-document asks its root with
    // the rectangle moved by its origin; the root here does nothing.
    virtual void ShowRectangle(int left, int top, int width, int height);
    // The control stops sending the mouse to the item that captured it.
    virtual void ReleaseMouseCapture(TCustomRVItemInfo* item) { (void)item; }
    // The background drawing of the document must be prepared again (colours or pictures changed).
    virtual void ResetAniBackground() {}
    // What lies under item itemNo drawn in rect r (this document's coordinates; a cell may move r onto
    // the item's picture when makeImageRect). Here: the background colour of the item's paragraph style,
    // else the document's colour.
    virtual void GetItemBackground(int itemNo, TRVIntRect& r, bool makeImageRect, TRVItemBackgroundInfo& info);
    // The first and last item that a control shows (here: all items).
    virtual int GetFirstItemVisible() const { return 0; }
    virtual int GetLastItemVisible() const { return ItemCount() - 1; }

    // Selection -------------------------------------------------------------------------------------------
    // Drops the document's selection; the partially selected item (unless it is newPartiallySelected)
    // drops its own. makeEvent: report the change (DoSelect).
    virtual void Deselect(TCustomRVItemInfo* newPartiallySelected, bool makeEvent);
    TCustomRVItemInfo* GetPartialSelectedItem() const { return FPartialSelectedItem; }
    // Makes item (of this document, or none) the partially selected item, dropping the document's own
    // selection first.
    virtual void SetPartialSelectedItem(TCustomRVItemInfo* item);

    // The chosen sub-document ------------------------------------------------------------------------------
    TCustomRVData* GetChosenRVData() const override { return FChosenRVData; }
    TCustomRVItemInfo* GetChosenItem() const override { return FChosenItem; }
    // Chooses rvData (held by item of this document); a different document chosen before is unassigned.
    virtual void AssignChosenRVData(TCustomRVFormattedData* rvData, TCustomRVItemInfo* item);
    // When rvData (or the document it works through) is the chosen one: it drops its selection, the
    // item cleans up its choice, and nothing is chosen any more.
    virtual void UnassignChosenRVData(TCustomRVData* rvData);
    // Replaces the chosen document without telling anybody (none: nothing chosen).
    virtual void SilentReplaceChosenRVData(TCustomRVFormattedData* rvData);

    // Saving a selection ----------------------------------------------------------------------------------
    // The selection of the control that shows the document, in this document's offsets (start before
    // end); answers false when nothing is selected. Set by that control.
    std::function<bool(int& startItemNo, int& startOffs, int& endItemNo, int& endOffs)> OnGetSelectionBounds;
    // The part of the document on the printed page being saved (a page save, rvfss_Page): set by the page
    // layout while it saves a page; without it a page save covers the whole document.
    std::function<void(TRVSaveRange& range)> OnGetPageRange;
    // A selection save covers the chosen item's own selection (a table with selected cells) when an item
    // but no document is chosen, or the partially selected item when it holds a selection, else what
    // OnGetSelectionBounds answers (nothing without it); other saves cover the whole document.
    void GetSaveRange(TRVFSaveScope saveScope, TRVSaveRange& range) const override;

    // Animated pictures: the root answers the factory it was given (none: pictures stand still); other
    // documents forward to their root. Setting it does not touch the items (the control renews their
    // animators).
    IRVAnimatorFactory* GetAnimatorFactory() const override;
    void SetAnimatorFactory(IRVAnimatorFactory* factory) { FAnimatorFactory = factory; }

    // The editor that owns the tree, or none (the root's; not owned).
    virtual IRVEditorHost* GetEditorHost() const;
    // Requires: this document is its own root. host must outlive the document's tree.
    void SetEditorHost(IRVEditorHost* host) { FEditorHost = host; }

    void Clear() override;
    // Forgets a freed item as partially selected or chosen item, then as the base.
    void ItemAction(TRVItemAction action, TCustomRVItemInfo* item, TRVRawByteString& text) override;

protected:
    // Forgets item when it is the partially selected or the chosen item (it is being freed).
    void ForgetItem(const TCustomRVItemInfo* item);
    // Guards against re-entry while a document unassigns or deselects.
    bool FUnassigning = false;
    bool FDeselecting = false;

private:
    TCustomRVItemInfo* FPartialSelectedItem = nullptr;
    TCustomRVFormattedData* FChosenRVData = nullptr;
    TCustomRVItemInfo* FChosenItem = nullptr;
    IRVEditorHost* FEditorHost = nullptr;
    IRVAnimatorFactory* FAnimatorFactory = nullptr;
};

} // namespace brimlow
