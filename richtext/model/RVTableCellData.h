// A table cell: a document of its own inside a row of its table (RVTable.h), with the cell's
// attributes. The cell answers its table's document as its parent, its table's position in that document
// through GetParentInfo, and passes what a window would answer (items entering and leaving, controls,
// hints) to the document that holds the table. While an undo record keeps the cell (it was taken out of
// the grid) it has no row and asks the undo list's owner document instead.
//
// Published properties (stored by the table's component stream with the prefix "C."), with defaults:
//   Color clNone, BorderColor clNone, BorderLightColor clNone, BestWidth 0, BestHeight 0 (automatic),
//   VisibleBorders (each side True; only False sides are stored), VAlign rvcVDefault,
//   BackgroundStyle rvbsColor, BackgroundImageFileName "", Hint "".
// The background picture is stored as the defined property "BackgroundImg", the document as "Data".
#pragma once

#include <cstdint>
#include <memory>

#include "richtext/model/RVBorder.h"
#include "richtext/model/RVItemBackground.h"
#include "richtext/model/RVItemFormattedData.h"
#include "richtext/model/RVPropertyInfo.h"

namespace brimlow {

class TRVTableItemInfo;
class TRVTableRow;
class TRVUndoInfo;

// A length in HTML terms: 0 automatic, above 0 pixels, below 0 percent of the width available.
using TRVHTMLLength = int32_t;

// Vertical alignment of a cell's content; rvcVDefault takes the row's.
enum class TRVCellVAlign : uint8_t { rvcTop, rvcMiddle, rvcBottom, rvcVDefault };
static_assert(static_cast<int>(TRVCellVAlign::rvcVDefault) == 3);
inline constexpr const char* RVCellVAlignNames[] = {"rvcTop", "rvcMiddle", "rvcBottom", "rvcVDefault"};

class TRVTableCellData : public TRVItemFormattedData, public TRVPersistent {
public:
    // A fresh cell of row (which may be none): no items yet (the row gives it its empty text item).
    explicit TRVTableCellData(TRVTableRow* row);
    ~TRVTableCellData() override;

    const char* ClassName() const override { return "TRVTableCellData"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }
    // "Data" (the document as nested RVF) and "BackgroundImg" (RVTableStream.cpp).
    void DefineProperties(TRVFiler& filer) override;

    // Published properties (their own setters store without undo; the table's record undo).
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor value) { FBorderColor = value; }
    TColor BorderLightColor() const { return FBorderLightColor; }
    void SetBorderLightColor(TColor value) { FBorderLightColor = value; }
    TRVHTMLLength BestWidth() const { return FBestWidth; }
    void SetBestWidth(TRVHTMLLength value) { FBestWidth = value; }
    int32_t BestHeight() const { return FBestHeight; }
    void SetBestHeight(int32_t value) { FBestHeight = value; }
    const TRVBooleanRect& VisibleBorders() const { return FVisibleBorders; }
    TRVBooleanRect& VisibleBorders() { return FVisibleBorders; }
    void SetVisibleBorders(const TRVBooleanRect& value) { FVisibleBorders.Assign(value); }
    TRVCellVAlign VAlign() const { return FVAlign; }
    void SetVAlign(TRVCellVAlign value) { FVAlign = value; }
    // The picture (none when none; owned by the cell's background).
    const TGraphic* BackgroundImage() const { return FBackground ? FBackground->Image() : nullptr; }
    // Stores a copy; none or an empty picture removes it.
    void SetBackgroundImage(const TGraphic* value);
    TRVItemBackgroundStyle BackgroundStyle() const;
    void SetBackgroundStyle(TRVItemBackgroundStyle value);
    const String& BackgroundImageFileName() const { return FBackgroundImageFileName; }
    void SetBackgroundImageFileName(String value) { FBackgroundImageFileName = std::move(value); }
    const String& Hint() const { return FHint; }
    void SetHint(String value) { FHint = std::move(value); }
    // The background object, none when it would be empty.
    const TRVItemBackground* GetBackground() const { return FBackground.get(); }

    // Spans (at least 1) and the formatted rectangle inside the table (pixels; filled by the display).
    int32_t ColSpan = 1;
    int32_t RowSpan = 1;
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;

    // The undo record that keeps the cell while it is out of the grid, or none.
    TRVUndoInfo* ContainerUndoItem() const { return FContainerUndoItem; }

    // The tree ------------------------------------------------------------------------------------------
    // The table that owns the cell; none while an undo record keeps it or it is in no table.
    TRVTableItemInfo* GetTable() const;
    TRVTableRow* Row() const;
    // Requires: row is the row the cell is placed in (or none).
    void SetRow(TRVTableRow* row) { FList = RowAsList(row); }
    void GetParentInfo(int& parentItemNo, std::unique_ptr<TRVStoreSubRVData>& location) const override;
    // The document that holds the cell's content: the in-place editor's while it edits this cell, else
    // the cell.
    TCustomRVData* GetRVData() override;
    TCustomRVData* Edit() override;

    // Answers in place of the table ----------------------------------------------------------------------
    TRVOptions GetOptions() const override;
    TRVSeqList* GetSeqList(bool allowCreate) override;
    TRVMarkerList* GetMarkers(bool allowCreate) override;
    void ItemAction(TRVItemAction action, TCustomRVItemInfo* item, TRVRawByteString& text) override;
    void ControlAction(TRVControlAction action, int itemNo, TCustomRVItemInfo* item) override;
    bool AllowsPageBreaks() const override { return false; }
    // The base's work; then the table makes this cell its focused cell and the document that holds the
    // table makes the table its focused item.
    void AdjustFocus(int newFocusedItemNo, TCustomRVData* topLevelRVData, int topLevelItemNo) override;
    // The hint of an item of the cell: the document's answer with the cell's hint as the upper one, else
    // the cell's hint.
    void GetItemHint(TCustomRVData* rvData, int itemNo, String& hint) const override;

    // Size, position, colour --------------------------------------------------------------------------------
    int GetWidth() const;
    int GetHeight() const;
    int GetAreaWidth() const override { return GetWidth(); }
    void GetOrigin(int& left, int& top) const override;
    void GetOriginEx(int& left, int& top) const override { GetOrigin(left, top); }
    int GetHOffs() const override;
    int GetVOffs() const override;
    void ResetSubCoords() override;
    // The effective colour: the cell's, else the table's, else (in a formatted document) the table's
    // paragraph background, else the document's.
    TColor GetColor() const override;
    bool IsTransparent() const { return FColor == clNone; }
    void GetItemBackground(int itemNo, TRVIntRect& r, bool makeImageRect, TRVItemBackgroundInfo& info) override;
    // The larger of BestHeight and the content height (0 when ignoreContentHeight and BestHeight is set).
    int GetCellHeight(bool ignoreContentHeight) const;
    // The extra offset of the content from the top for the effective vertical alignment.
    int GetExtraVOffs() const;
    // 0 for no items; the paragraph indents for one empty text item; else the content's minimal width
    // (10 when that is 0).
    int GetMinWidth() const;

    // Selection and the chosen sub-document ----------------------------------------------------------
    void Deselect(TCustomRVItemInfo* newPartiallySelected, bool makeEvent) override;
    void AssignChosenRVData(TCustomRVFormattedData* rvData, TCustomRVItemInfo* item) override;
    void DoSelect() override {}

    // Content --------------------------------------------------------------------------------------------------
    // Whether the cell holds anything worth storing (see the source for the rules).
    bool HasData(bool checkStyles) const;
    // Whether the content may be deleted (no protected text style or item).
    bool CanDeleteContent() const;
    // One empty text item in text style styleNo and paragraph style paraNo, replacing all items.
    void ResetToEmptyItem(int styleNo, int paraNo);
    // The text style of the first text item whose tag is empty (0 when none) and the paragraph style of
    // the first item (0 when none).
    void GetFirstStyles(int& styleNo, int& paraNo) const;

    // Copies Color, BorderColor, BorderLightColor, VisibleBorders, VAlign, the background picture and
    // style, BackgroundImageFileName and Hint; with includeSize also BestWidth / divColSpan and
    // BestHeight / divRowSpan (a divisor below 1 counts as 1).
    void AssignAttributesFrom(const TRVTableCellData& source, bool includeSize, int divColSpan, int divRowSpan);

    // Undo records -------------------------------------------------------------------------------------------
    // Into the record: every item is told so, the record kept, the row forgotten.
    void MovingToUndoList(TRVUndoInfo* containerUndoItem);
    // Back: every item is told so. Requires: the cell is back in its row of the grid (SetRow), so that
    // its items rejoin the document's numbered lists in document order.
    void MovingFromUndoList();

private:
    // The cell's "Data": the document as nested RVF (in binary form); a failed read fails the table's.
    void WriteCellDocument(TStream& stream);
    void ReadCellDocument(TStream& stream);
    static TRVDataList* RowAsList(TRVTableRow* row);
    // The tree's numbered lists reach the cell while its table lies in a document.
    bool ListsAvailable() const;
    void DropEmptyBackground();
    // The document that takes the cell's questions: the undo list's owner in a record, else the table's.
    TCustomRVData* UpperData() const;

    TColor FColor = clNone;
    TColor FBorderColor = clNone;
    TColor FBorderLightColor = clNone;
    TRVHTMLLength FBestWidth = 0;
    int32_t FBestHeight = 0;
    TRVBooleanRect FVisibleBorders;
    TRVCellVAlign FVAlign = TRVCellVAlign::rvcVDefault;
    String FBackgroundImageFileName;
    String FHint;
    std::unique_ptr<TRVItemBackground> FBackground;
    TRVUndoInfo* FContainerUndoItem = nullptr;
};

} // namespace brimlow
