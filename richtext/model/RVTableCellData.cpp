/*
 * Implements a table cell as a formatted sub-document that answers layout, colour, focus and list
 * queries by combining its own fields with those of its row, table and parent document. GetTable
 * is the hub: it climbs from the cell through the row to the table and gives null while the cell
 * belongs to an undo record, so callers test its result. MovingToUndoList and MovingFromUndoList
 * switch FContainerUndoItem, which decides whether options and item or control notices go to the
 * undo owner or to the parent document. Positions are built by adding cell, padding and table item
 * offsets, and GetItemBackground searches outward through the same levels for what is painted
 * behind an item.
 */
#include "richtext/model/RVTableCellData.h"

#include <algorithm>

#include "richtext/model/RVEditorHost.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVTextItem.h"

namespace brimlow {

TRVTableCellData::TRVTableCellData(TRVTableRow* row) : TRVItemFormattedData(RowAsList(row)) {}

TRVTableCellData::~TRVTableCellData() {
    // The items leave the numbered lists of the tree while the cell still answers them.
    TRVTableCellData::Clear();
}

// The row is itself the data list that holds the cell, so this is a plain upcast. Row() reverses
// it with an unchecked static_cast, which is valid as long as FList points to a TRVTableRow or is
// null.
TRVDataList* TRVTableCellData::RowAsList(TRVTableRow* row) { return row; }

TRVTableRow* TRVTableCellData::Row() const { return static_cast<TRVTableRow*>(FList); }

// Null has three causes: the cell is in an undo record, it has no list, or its row is not attached
// to a rows object. The undo test comes first, before the row is touched.
TRVTableItemInfo* TRVTableCellData::GetTable() const {
    if (FContainerUndoItem || !FList) return nullptr;
    const TRVTableRow* row = Row();
    return row->FRows ? row->FRows->FTable : nullptr;
}

// The receiver of item notices: the document that owns the undo list while the cell is in an undo
// record, otherwise the parent document. It can be null, which ItemAction checks.
TCustomRVData* TRVTableCellData::UpperData() const {
    if (FContainerUndoItem) return FContainerUndoItem->GetUndoListOwnerRVData();
    return GetParentData();
}

// --- properties ------------------------------------------------------------------------------------------

namespace {

// Gives null both for a missing parent and for one without formatting, so the setters below can
// run on a cell that is not in a formatted document.
TCustomRVFormattedData* FormattedParentOf(const TRVTableCellData& cell) {
    return dynamic_cast<TCustomRVFormattedData*>(cell.GetParentData());
}

} // namespace

void TRVTableCellData::SetColor(TColor value) {
    FColor = value;
    if (TCustomRVFormattedData* parent = FormattedParentOf(*this)) parent->ResetAniBackground();
}

// Keeps the rule that a cell without background settings holds no background object. It runs after
// a change, so any pointer taken from FBackground earlier may be dangling afterwards.
void TRVTableCellData::DropEmptyBackground() {
    if (FBackground && FBackground->Empty()) FBackground.reset();
}

void TRVTableCellData::SetBackgroundImage(const TGraphic* value) {
    // Compares pointers, not pictures. Handing the cell its own current image, or null when it has
    // none, ends here without touching the background.
    if (value == BackgroundImage()) return;
    // A new background object is made just for a non-empty picture. Null or an empty picture still
    // reaches AssignImage if a background exists, which may leave it empty and ready to be
    // dropped.
    if (!FBackground && value && !value->Empty()) FBackground = std::make_unique<TRVItemBackground>();
    if (FBackground) FBackground->AssignImage(value);
    DropEmptyBackground();
    if (TCustomRVFormattedData* parent = FormattedParentOf(*this)) parent->ResetAniBackground();
}

TRVItemBackgroundStyle TRVTableCellData::BackgroundStyle() const {
    return FBackground ? FBackground->Style() : TRVItemBackgroundStyle::rvbsColor;
}

void TRVTableCellData::SetBackgroundStyle(TRVItemBackgroundStyle value) {
    // BackgroundStyle() answers rvbsColor when there is no background object, so setting rvbsColor
    // on a plain cell returns here and allocates nothing.
    if (value == BackgroundStyle()) return;
    if (!FBackground) FBackground = std::make_unique<TRVItemBackground>();
    FBackground->SetStyle(value);
    DropEmptyBackground();
    if (TCustomRVFormattedData* parent = FormattedParentOf(*this)) parent->ResetAniBackground();
}

// The table names setters instead of fields, so a write through a property keeps the side effects,
// such as SetColor resetting the parent's animated background.
const TRVPropertyList& TRVTableCellData::ClassProperties() {
    using C = TRVTableCellData;
    // A function-local static: built on the first call and shared by all cells, hence it must hold
    // nothing that belongs to one cell.
    static const TRVPropertyList list{
        RVProperty::Color<C, &C::Color, &C::SetColor>("Color").WithDefault(clNone),
        RVProperty::Color<C, &C::BorderColor, &C::SetBorderColor>("BorderColor").WithDefault(clNone),
        RVProperty::Color<C, &C::BorderLightColor, &C::SetBorderLightColor>("BorderLightColor").WithDefault(clNone),
        RVProperty::Ordinal<C, &C::BestWidth, &C::SetBestWidth>("BestWidth").WithDefault(0),
        RVProperty::Ordinal<C, &C::BestHeight, &C::SetBestHeight>("BestHeight").WithDefault(0),
        RVProperty::Object<C, static_cast<const TRVBooleanRect& (C::*)() const>(&C::VisibleBorders)>("VisibleBorders"),
        RVProperty::Ordinal<C, &C::VAlign, &C::SetVAlign>("VAlign", RVCellVAlignNames)
            .WithDefault(static_cast<int>(TRVCellVAlign::rvcVDefault)),
        RVProperty::Ordinal<C, &C::BackgroundStyle, &C::SetBackgroundStyle>("BackgroundStyle",
                                                                          RVItemBackgroundStyleNames)
            .WithDefault(0),
        RVProperty::Text<C, &C::BackgroundImageFileName, &C::SetBackgroundImageFileName>("BackgroundImageFileName"),
        RVProperty::Text<C, &C::Hint, &C::SetHint>("Hint"),
    };
    return list;
}

// --- the tree ----------------------------------------------------------------------------------------------

void TRVTableCellData::GetParentInfo(int& parentItemNo, std::unique_ptr<TRVStoreSubRVData>& location) const {
    // Both outputs are cleared first, so a cell without a table reports item -1 and no location
    // instead of leftovers from the caller.
    parentItemNo = -1;
    location.reset();
    const TRVTableItemInfo* table = GetTable();
    if (!table) return;
    parentItemNo = table->GetMyItemNo();
    int row = -1, col = -1;
    table->GetCellPosition(this, row, col);
    location = std::make_unique<TRVTableStoreSubRVData>(row, col);
}

// Passes focus up the tree. After the base class has handled the item, the table records which
// cell has focus and the parent focuses the table item; if the parent is itself a cell, the same
// step repeats one level higher.
void TRVTableCellData::AdjustFocus(int newFocusedItemNo, TCustomRVData* topLevelRVData, int topLevelItemNo) {
    TRVItemFormattedData::AdjustFocus(newFocusedItemNo, topLevelRVData, topLevelItemNo);
    TRVTableItemInfo* table = GetTable();
    if (!table) return;
    int row = -1, col = -1;
    table->GetCellPosition(this, row, col);
    // The row stays -1 when the cell is not found in the table; returning here keeps the table's
    // previous focused cell instead of storing an invalid one.
    if (row < 0) return;
    table->FocusedCellRow = row;
    table->FocusedCellCol = col;
    const int tableItemNo = table->GetMyItemNo();
    if (TCustomRVFormattedData* parent = FormattedParentOf(*this); parent && tableItemNo >= 0)
        parent->AdjustFocus(tableItemNo, topLevelRVData, topLevelItemNo);
}

TCustomRVData* TRVTableCellData::GetRVData() {
    // No in-place editor exists without the editor control: the cell holds its content.
    return this;
}

// Asks the table to open this cell for editing, provided the cell has a table and is found in it.
// GetRVData is asked again after the attempt; in this class the answer is the cell itself either
// way.
TCustomRVData* TRVTableCellData::Edit() {
    if (GetRVData() == this)
        if (TRVTableItemInfo* table = GetTable()) {
            int row = -1, col = -1;
            table->GetCellPosition(this, row, col);
            if (row >= 0) table->EditCell(row, col);
        }
    return GetRVData();
}

// --- answers in place of the table -------------------------------------------------------------------------

TRVOptions TRVTableCellData::GetOptions() const {
    TRVOptions options;
    if (FContainerUndoItem) {
        // An undo record without an owner document leaves the default-constructed options.
        if (TCustomRVData* owner = FContainerUndoItem->GetUndoListOwnerRVData()) options = owner->GetOptions();
    } else {
        options = TRVItemFormattedData::GetOptions();
    }
    // Removed for both sources, so a cell does not take over this option from the document around
    // it.
    return options.Exclude(TRVOption::rvoClientTextWidth);
}

// List and marker access needs a table that is inserted and whose rows know their main document.
// In an undo record GetTable gives null, so GetSeqList and GetMarkers return null there even when
// allowCreate is true.
bool TRVTableCellData::ListsAvailable() const {
    const TRVTableItemInfo* table = GetTable();
    return table && table->State.Contains(TRVTableState::rvtsInserted) && table->Rows().FMainRVData;
}

TRVSeqList* TRVTableCellData::GetSeqList(bool allowCreate) {
    return ListsAvailable() ? TRVItemFormattedData::GetSeqList(allowCreate) : nullptr;
}

TRVMarkerList* TRVTableCellData::GetMarkers(bool allowCreate) {
    return ListsAvailable() ? TRVItemFormattedData::GetMarkers(allowCreate) : nullptr;
}

void TRVTableCellData::ItemAction(TRVItemAction action, TCustomRVItemInfo* item, TRVRawByteString& text) {
    // The cell drops its own references to an item that is going away before the notice travels
    // on, so that handlers higher up do not find the cell still pointing to it.
    if (action == TRVItemAction::rviaDestroying || action == TRVItemAction::rviaMovingToUndoList) ForgetItem(item);
    if (TCustomRVData* upper = UpperData()) upper->ItemAction(action, item, text);
}

// Unlike ItemAction, which goes up one level at a time, this calls the root document directly,
// with itemNo still counted in this cell.
void TRVTableCellData::ControlAction(TRVControlAction action, int itemNo, TCustomRVItemInfo* item) {
    if (FContainerUndoItem) {
        if (TCustomRVData* owner = FContainerUndoItem->GetUndoListOwnerRVData())
            owner->ControlAction(
                action == TRVControlAction::rvcaDestroy ? TRVControlAction::rvcaDestroyInUndoList : action, -1, item);
        return;
    }
    if (TCustomRVData* parent = GetParentData())
        if (TCustomRVData* root = parent->GetAbsoluteRootData(); root && root != this) root->ControlAction(action, itemNo, item);
}

void TRVTableCellData::GetItemHint(TCustomRVData* rvData, int itemNo, String& hint) const {
    // A hint that is already set, for example by a nested cell, wins over this cell's own. FHint
    // is the fallback both before the base class runs and after it, in case it leaves the text
    // empty.
    String upper = hint.empty() ? FHint : hint;
    TRVItemFormattedData::GetItemHint(rvData, itemNo, upper);
    hint = upper.empty() ? FHint : upper;
}

// --- size, position, colour -----------------------------------------------------------------------------------

int TRVTableCellData::GetWidth() const {
    const TRVTableItemInfo* table = GetTable();
    return Width - 2 * (table ? table->CellHPadding() : 0);
}

int TRVTableCellData::GetHeight() const {
    const TRVTableItemInfo* table = GetTable();
    return Height - 2 * (table ? table->CellVPadding() : 0);
}

// The shift of the content below the top padding. With Height 100, content 40 and padding 5,
// middle gives (100 - 40) / 2 - 5 = 25 and bottom gives 100 - 40 - 10 = 50. The padding is
// subtracted because GetOrigin and GetVOffs add it themselves.
int TRVTableCellData::GetExtraVOffs() const {
    const TRVTableItemInfo* table = GetTable();
    TRVCellVAlign align = FVAlign;
    // The default alignment is resolved in two steps: first the row's value, then middle if the
    // row is also at default. A cell without a row uses top.
    if (align == TRVCellVAlign::rvcVDefault) align = Row() ? Row()->VAlign : TRVCellVAlign::rvcTop;
    if (align == TRVCellVAlign::rvcVDefault) align = TRVCellVAlign::rvcMiddle;
    const int content = static_cast<int>(DocumentHeight);
    const int vPadding = table ? table->CellVPadding() : 0;
    switch (align) {
    case TRVCellVAlign::rvcMiddle: return (Height - content) / 2 - vPadding;
    case TRVCellVAlign::rvcBottom: return Height - content - 2 * vPadding;
    default: return 0;
    }
}

// Top left corner of the content in the coordinates of the outermost document: the parent's own
// origin, plus the table item's place in it, plus the cell's place in the table. Nested tables are
// covered because the parent's GetOrigin does the same for its level.
void TRVTableCellData::GetOrigin(int& left, int& top) const {
    left = 0;
    top = 0;
    const TRVTableItemInfo* table = GetTable();
    if (!table) return;
    auto* parent = dynamic_cast<const TCustomRVFormattedData*>(GetParentData());
    if (parent) {
        const int itemNo = table->GetMyItemNo();
        if (itemNo >= 0) parent->GetItemDrawOrigin(itemNo, left, top);
        int pl = 0, pt = 0;
        parent->GetOrigin(pl, pt);
        left += pl;
        top += pt;
    }
    left += Left + table->CellHPadding();
    top += Top + table->CellVPadding() + GetExtraVOffs();
}

// Negated distance from the parent document's left edge to the cell's content. It covers one
// level, without the parent's own origin: a table at 20, padding 5 and Left 50 give -75.
int TRVTableCellData::GetHOffs() const {
    const TRVTableItemInfo* table = GetTable();
    if (!table) return 0;
    int x = 0, y = 0;
    if (auto* parent = dynamic_cast<const TCustomRVFormattedData*>(GetParentData()); parent && table->GetMyItemNo() >= 0)
        parent->GetItemDrawOrigin(table->GetMyItemNo(), x, y);
    return -(x + table->CellHPadding() + Left);
}

// The vertical counterpart of GetHOffs, which also counts the alignment shift, so its value
// changes with the content height and not just with the cell's position.
int TRVTableCellData::GetVOffs() const {
    const TRVTableItemInfo* table = GetTable();
    if (!table) return 0;
    int x = 0, y = 0;
    if (auto* parent = dynamic_cast<const TCustomRVFormattedData*>(GetParentData()); parent && table->GetMyItemNo() >= 0)
        parent->GetItemDrawOrigin(table->GetMyItemNo(), x, y);
    return -(y + table->CellVPadding() + Top + GetExtraVOffs());
}

void TRVTableCellData::ResetSubCoords() {
    TRVItemFormattedData::ResetSubCoords();
    if (auto* parent = dynamic_cast<TCustomRVFormattedData*>(GetParentData())) parent->ResetSubCoords();
    if (TRVTableItemInfo* table = GetTable()) table->ResetSubCoords();
}

// The first colour set wins, searching outward: cell, table, the paragraph holding the table, then
// the parent's own answer. The paragraph step applies when the parent is a formatted document and
// the paragraph number is in range.
TColor TRVTableCellData::GetColor() const {
    if (FColor != clNone) return FColor;
    const TRVTableItemInfo* table = GetTable();
    if (!table) return clNone;
    if (table->Color() != clNone) return table->Color();
    TCustomRVData* parent = GetParentData();
    if (!parent) return clNone;
    if (dynamic_cast<TCustomRVFormattedData*>(parent))
        if (TRVStyle* style = parent->GetRVStyle(); style && table->ParaNo >= 0 && table->ParaNo < style->ParaStyles().Count())
            if (const TColor c = style->ParaStyles()[table->ParaNo].Background().Color(); c != clNone) return c;
    return parent->GetColor();
}

int TRVTableCellData::GetCellHeight(bool ignoreContentHeight) const {
    // Content is ignored only if a best height exists. With best 50 and content 80 the result is
    // 80, or 50 when ignoring content; with best 0 it is 80 in both cases.
    const int content = ignoreContentHeight && FBestHeight != 0 ? 0 : static_cast<int>(DocumentHeight);
    return std::max(FBestHeight, content);
}

int TRVTableCellData::GetMinWidth() const {
    if (ItemCount() == 0) return 0;
    // A single empty text item has no text to measure, so the paragraph indents alone set the
    // width, or 0 if the paragraph style is not available.
    if (ItemCount() == 1 && GetItem(0)->IsText() && GetItem(0)->ItemText.empty()) {
        TRVStyle* style = GetRVStyle();
        const int paraNo = GetItem(0)->ParaNo;
        if (!style || paraNo < 0 || paraNo >= style->ParaStyles().Count()) return 0;
        const TParaInfo& para = style->ParaStyles()[paraNo];
        return para.FirstIndent() + para.LeftIndent() + para.RightIndent();
    }
    const int width = GetMinDocumentWidth();
    // Real content that measures 0 still gets a width of 10, so the column does not collapse.
    return width == 0 ? 10 : width;
}

// --- the background under an item -----------------------------------------------------------------------------

namespace {

enum class TLayerKind { None, Colour, OpaquePicture, SemiPicture };

TLayerKind LayerKind(TRVItemBackgroundStyle style, const TRVItemBackground* background, bool colourSet) {
    if (style == TRVItemBackgroundStyle::rvbsColor || !background || !background->Image())
        return colourSet ? TLayerKind::Colour : TLayerKind::None;
    // A colour fills what a semitransparent picture lets through, so picture plus colour counts as
    // opaque. SemiPicture therefore implies that no colour is set, and something beneath has to be
    // found.
    if (colourSet || !background->IsSemitransparent()) return TLayerKind::OpaquePicture;
    return TLayerKind::SemiPicture;
}

// Prepares the bitmap (unless it is prepared already when keep is set).
void PrepareBitmap(TRVItemBackgroundInfo& info, bool keep) {
    if (keep && info.UseBitmap) return;
    info.UseBitmap = true;
}

} // namespace

// Searches from the item outward and stops at the first opaque level. info.Layers is filled from
// the bottom up, so a table layer goes in before the cell layer above it. The layers refer to the
// backgrounds of the cell and table without owning them, so info must be used before those change.
void TRVTableCellData::GetItemBackground(int itemNo, TRVIntRect& r, bool makeImageRect, TRVItemBackgroundInfo& info) {
    info.UseBitmap = false;
    info.Layers.clear();
    TCustomRVData* data = GetRVData();
    TRVStyle* style = GetRVStyle();
    // 1. The item's paragraph background.
    info.Color = clNone;
    const int paraNo = data->GetItemPara(itemNo);
    if (style && paraNo >= 0 && paraNo < style->ParaStyles().Count())
        info.Color = style->ParaStyles()[paraNo].Background().Color();
    // A paragraph colour hides whatever the cell and table would paint, so no layers or bitmap are
    // needed.
    if (info.Color != clNone) return;
    // 2. A selected cell, or a table inside the selection of its document.
    TRVTableItemInfo* table = GetTable();
    if (State.Contains(TRVState::rvstCompletelySelected) && style) {
        info.Color = style->SelColor();
        if (info.Color != clNone) return;
    }
    // 3. The cell's colour; the picture's rectangle in cell coordinates.
    info.Color = FColor;
    int drawLeft = 0, drawTop = 0;
    if (auto* formatted = dynamic_cast<TCustomRVFormattedData*>(data)) formatted->GetItemDrawOrigin(itemNo, drawLeft, drawTop);
    const TCustomRVItemInfo* item = data->GetItem(itemNo);
    const int hPadding = table ? table->CellHPadding() : 0, vPadding = table ? table->CellVPadding() : 0;
    // Without this flag r is used as the caller passed it, and must already be in cell
    // coordinates, since the layer rectangles below are measured from it.
    if (makeImageRect) {
        const int left = drawLeft + item->GetBorderWidth() + hPadding;
        const int top = drawTop + item->GetBorderHeight() + vPadding;
        r = {left, top, left + item->GetImageWidth(style), top + item->GetImageHeight(style)};
    }
    const int w = r.Right - r.Left, h = r.Bottom - r.Top;
    // The cell's picture over the whole cell, and the table's over the whole table, in the bitmap's
    // coordinates.
    auto cellLayer = [&](TColor color) {
        // Shifts the cell so that r's corner becomes 0,0. With r.Left 10 and Width 100 the picture
        // spans -10 to 90, and the bitmap receives the matching part of it.
        info.Layers.push_back({FBackground.get(), {-r.Left, -r.Top, Width - r.Left, Height - r.Top}, color});
    };
    const TLayerKind cellKind = LayerKind(BackgroundStyle(), FBackground.get(), FColor != clNone);
    // 4. The cell's layer.
    if (cellKind == TLayerKind::Colour) return;
    if (cellKind == TLayerKind::OpaquePicture) {
        PrepareBitmap(info, false);
        cellLayer(info.Color);
        return;
    }
    if (!table) return;
    // 5. The table's layer.
    TCustomRVData* parent = GetParentData();
    TColor paraColor = clNone;
    if (parent)
        if (TRVStyle* ps = parent->GetRVStyle(); ps && table->ParaNo >= 0 && table->ParaNo < ps->ParaStyles().Count())
            paraColor = ps->ParaStyles()[table->ParaNo].Background().Color();
    // The table's own colour hides that of its paragraph; if neither is set, a semitransparent
    // table picture has to show what lies further out.
    const TColor tableColor = table->Color() != clNone ? table->Color() : paraColor;
    const TRVItemBackground* tableBackground = table->GetBackground();
    auto tableLayer = [&](TColor color) {
        // As for the cell, but the corner of r is first moved into table coordinates by adding
        // Left and Top. With Left 50, r.Left 10 and a table width of 300, the picture spans -60 to
        // 240.
        info.Layers.push_back({tableBackground,
                               {-(Left + r.Left), -(Top + r.Top), table->Width() - (Left + r.Left),
                                table->Height() - (Top + r.Top)},
                               color});
    };
    const TLayerKind tableKind = LayerKind(table->BackgroundStyle(), tableBackground, tableColor != clNone);
    if (tableKind == TLayerKind::Colour) {
        info.Color = tableColor;
        if (cellKind == TLayerKind::SemiPicture) {
            PrepareBitmap(info, false);
            cellLayer(info.Color);
        }
        return;
    }
    if (tableKind == TLayerKind::OpaquePicture) {
        info.Color = tableColor;
        PrepareBitmap(info, false);
        tableLayer(info.Color);
        // clNone keeps the table picture, added just before, visible through the cell's picture.
        if (cellKind == TLayerKind::SemiPicture) cellLayer(clNone);
        return;
    }
    // Nothing opaque in the cell or the table: what lies under the table item in its document.
    if (auto* holder = dynamic_cast<TCustomRVFormattedData*>(parent)) {
        const int tableNo = table->GetMyItemNo();
        int tx = 0, ty = 0;
        holder->GetItemDrawOrigin(tableNo, tx, ty);
        const int left = tx + Left + hPadding + drawLeft + item->GetBorderWidth();
        const int top = ty + Top + vPadding + drawTop + item->GetBorderHeight();
        TRVIntRect r2{left, top, left + w, top + h};
        // Runs before the semitransparent layers are added: when the holder is itself a cell, this
        // call clears info and fills it again, which would wipe layers added earlier. The
        // rectangle keeps its size and is moved to the holder's coordinates.
        holder->GetItemBackground(tableNo, r2, false, info);
    }
    if (tableKind == TLayerKind::SemiPicture) {
        PrepareBitmap(info, true);
        // The colour is clNone here, because SemiPicture excludes a set table colour.
        tableLayer(table->Color());
    }
    if (cellKind == TLayerKind::SemiPicture) {
        PrepareBitmap(info, true);
        cellLayer(clNone);
    }
}

// --- selection and the chosen sub-document -------------------------------------------------------------------

void TRVTableCellData::Deselect(TCustomRVItemInfo* newPartiallySelected, bool makeEvent) {
    TRVItemFormattedData::Deselect(newPartiallySelected, makeEvent);
    // Cells in undo records have no live parent to tell. FDeselecting stops a loop: if the parent
    // answers by deselecting this cell again, that inner call ends here.
    if (FContainerUndoItem || FDeselecting) return;
    FDeselecting = true;
    // The destructor clears the flag however the method is left, exceptions included; a flag left
    // set would keep later calls from reaching the parent.
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } reset{FDeselecting};
    if (!newPartiallySelected)
        if (auto* parent = dynamic_cast<TCustomRVFormattedData*>(GetParentData())) parent->UnassignChosenRVData(this);
}

void TRVTableCellData::AssignChosenRVData(TCustomRVFormattedData* rvData, TCustomRVItemInfo* item) {
    // The table learns the position of the chosen cell first, so it is already stored when the
    // base class runs.
    if (TRVTableItemInfo* table = GetTable()) table->GetCellPosition(this, table->ChosenCellRow, table->ChosenCellCol);
    TRVItemFormattedData::AssignChosenRVData(rvData, item);
}

// --- content ---------------------------------------------------------------------------------------------------

bool TRVTableCellData::HasData(bool checkStyles) const {
    if (ItemCount() == 0) return false;
    if (ItemCount() > 1) return true;
    const TCustomRVItemInfo* item = GetItem(0);
    if (item->Checkpoint) return true;
    if (checkStyles)
        return !(item->IsText() && item->StyleNo == 0 && item->ParaNo == 0 && item->ItemText.empty());
    return !item->IsText() || !item->ItemText.empty();
}

bool TRVTableCellData::CanDeleteContent() const {
    TRVStyle* style = GetRVStyle();
    if (!style) return true;
    for (int i = 0; i < ItemCount(); ++i) {
        const TCustomRVItemInfo* item = GetItem(i);
        if (item->IsText()) {
            // The style is resolved by GetActualStyle rather than read from StyleNo, and a number
            // out of range is treated as unprotected. One protected item is enough to block the
            // whole cell.
            const int s = GetActualStyle(*item);
            if (s >= 0 && s < style->TextStyles().Count() &&
                style->TextStyles()[s].Protection().Contains(TRVProtectOption::rvprDeleteProtect))
                return false;
        } else if (const auto* nonText = dynamic_cast<const TRVNonTextItemInfo*>(item); nonText && nonText->DeleteProtect) {
            return false;
        }
    }
    return true;
}

// Leaves one empty text item instead of none, so the cell keeps a text and paragraph style;
// GetMinWidth treats this state specially.
void TRVTableCellData::ResetToEmptyItem(int styleNo, int paraNo) {
    Clear();
    AddNLR(TRVRawByteString(), styleNo, paraNo);
}

// The two results can come from different items: the paragraph from the first item of whatever
// kind, the text style from the first text item with a zero tag. Both are 0 for an empty cell.
void TRVTableCellData::GetFirstStyles(int& styleNo, int& paraNo) const {
    styleNo = 0;
    paraNo = ItemCount() > 0 ? GetItem(0)->ParaNo : 0;
    for (int i = 0; i < ItemCount(); ++i) {
        const TCustomRVItemInfo* item = GetItem(i);
        if (item->IsText() && item->Tag.IsZero()) {
            styleNo = item->StyleNo;
            break;
        }
    }
}

void TRVTableCellData::AssignAttributesFrom(const TRVTableCellData& source, bool includeSize, int divColSpan,
                                            int divRowSpan) {
    // Copying onto itself would divide the best sizes by the spans again.
    if (&source == this) return;
    SetColor(source.FColor);
    FBorderColor = source.FBorderColor;
    FBorderLightColor = source.FBorderLightColor;
    FVisibleBorders.Assign(source.FVisibleBorders);
    FVAlign = source.FVAlign;
    SetBackgroundImage(source.BackgroundImage());
    SetBackgroundStyle(source.BackgroundStyle());
    FBackgroundImageFileName = source.FBackgroundImageFileName;
    FHint = source.FHint;
    if (includeSize) {
        // A size that covered several columns or rows is shared out with integer division: 100
        // over 3 gives 33. Divisors below 1 count as 1, which also prevents division by zero.
        FBestWidth = source.FBestWidth / std::max(divColSpan, 1);
        FBestHeight = source.FBestHeight / std::max(divRowSpan, 1);
    }
}

// --- undo records ----------------------------------------------------------------------------------------------

void TRVTableCellData::MovingToUndoList(TRVUndoInfo* containerUndoItem) {
    // Items are told while the cell is still linked to its row and table. Clearing FList first
    // would make GetTable return null during their handlers.
    for (int i = 0; i < ItemCount(); ++i) GetItem(i)->MovingToUndoList(i, *this, containerUndoItem);
    FContainerUndoItem = containerUndoItem;
    FList = nullptr;
}

void TRVTableCellData::MovingFromUndoList() {
    // Cleared before the items are told, so their notices go to the live document. FList is not
    // restored here, so GetTable stays null until the cell is linked to a row again.
    FContainerUndoItem = nullptr;
    for (int i = 0; i < ItemCount(); ++i) GetItem(i)->MovingFromUndoList(i, *this);
}

} // namespace brimlow
