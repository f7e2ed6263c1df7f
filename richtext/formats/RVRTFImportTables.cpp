// RTF import of tables.
//
// RTF describes a table row by row, each row with its own cell boundaries (twips from the left margin).
// While a table is open, the text of its cells goes into scratch cells: one scratch row per RTF row, one
// scratch cell per RTF cell. Each finished row keeps its properties (left edge, cell boundaries, merges,
// borders, colours, widths). When the table ends the grid is built at once: its columns are the
// boundaries of all rows (two boundaries within 1 twip are one), every RTF cell covers the columns
// between its left edge and its boundary, cells merged with the one before (\clmrg) widen it (their
// boundaries stay column edges inside it), cells merged with the one above (\clvmrg) lengthen it when
// both cover the same columns, a row that starts right of the table's left edge gets one empty
// borderless cell before its first cell, and columns a row does not reach become empty borderless
// cells. The scratch cells' items are then moved into the cells of the grid, so the grid is well formed
// whatever the rows say.
//
// Nested tables are tables opened while the current document is a scratch cell; their items move with
// the cell's. Spacing, padding, border and width values of the rows become the table's properties.
#include <algorithm>
#include <optional>

#include "platform/core/MathUtil.h"
#include "richtext/formats/RVRTFImportState.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

namespace {

constexpr int kLeft = 0, kTop = 1, kRight = 2, kBottom = 3;

TRVRTFSide SideOf(int i) { return static_cast<TRVRTFSide>(i); }

TRVAlignment ToParaAlignment(TRVRTFAlignment a) {
    switch (a) {
    case TRVRTFAlignment::rtf_al_Right: return TRVAlignment::rvaRight;
    case TRVRTFAlignment::rtf_al_Center: return TRVAlignment::rvaCenter;
    case TRVRTFAlignment::rtf_al_Justify: return TRVAlignment::rvaJustify;
    default: return TRVAlignment::rvaLeft;
    }
}

TRVCellVAlign ToCellVAlign(TRVRTFVAlign a) {
    switch (a) {
    case TRVRTFVAlign::rtf_val_Bottom: return TRVCellVAlign::rvcBottom;
    case TRVRTFVAlign::rtf_val_Center: return TRVCellVAlign::rvcMiddle;
    default: return TRVCellVAlign::rvcTop;
    }
}

// The colour of a side that has a border, else none.
bool SideColor(const TRVRTFParaBorder& border, int side, TColor& color) {
    if (!border.HasSideBorder(SideOf(side))) return false;
    color = border.Side(SideOf(side))->Color;
    return true;
}

void CountThreeD(TRVRTFBorderType type, int64_t& outset, int64_t& inset) {
    if (type == TRVRTFBorderType::rtf_brdr_Outset) ++outset;
    else if (type == TRVRTFBorderType::rtf_brdr_Inset) ++inset;
}

// Raised for sides all outset, lowered for sides all inset, else none.
std::optional<TRVTableBorderStyle> ThreeDStyle(int64_t sides, int64_t outset, int64_t inset) {
    if (sides > 0 && outset == sides) return TRVTableBorderStyle::rvtbRaised;
    if (sides > 0 && inset == sides) return TRVTableBorderStyle::rvtbLowered;
    return std::nullopt;
}

// A cell document holds something worth keeping: more than one item, or an item that is not empty text.
bool HasContent(const TCustomRVData& doc) {
    if (doc.ItemCount() > 1) return true;
    if (doc.ItemCount() == 0) return false;
    const TCustomRVItemInfo* item = doc.GetItem(0);
    return !item->IsText() || !item->ItemText.empty() || item->Checkpoint != nullptr;
}

} // namespace

// One finished RTF row: what building the grid needs of its row and cell properties.
struct TRVRTFReaderProperties::TTableRowInfo {
    int32_t LeftTw = 0, GapHTw = 0, HeightTw = 0;
    bool RaveDoveSpecial = false, Heading = false, PageBreakBefore = false, Keep = false, AutoFit = false;
    std::vector<TRVRTFCellProperties> Cells;
    int UsedCells = 0; // scratch cells of the row (cell ends plus the cell after the last one)
};

struct TRVRTFReaderProperties::TTableSubDataInfo : TRVRTFReaderProperties::TSubDataInfo {
    String BookmarkName;
    bool PageBreakBefore = false;
    std::unique_ptr<TRVTableItemInfo> Scratch; // one row per RTF row, one cell per RTF cell
    std::vector<TTableRowInfo> Rows;
    TRVRTFAlignment Alignment = TRVRTFAlignment::rtf_al_Left;
    bool AlignmentDefined = false, AlignmentEqual = true;
    int64_t VSpacingTw = 0, VBorderSpacing1Tw = 0, VBorderSpacing2Tw = 0, HSpacingTw = 0;
    int64_t CellHPaddingTw = 0, CellVPaddingTw = 0, CellHPaddingCount = 0, CellVPaddingCount = 0;
    int64_t BestWidth = 0;
    int64_t BorderWidthTw = 0, CellBorderWidthTw = 0;
    int64_t CellCount = 0, BorderCount = 0, CellBorderCount = 0;
    // Border sides of the rows and of the cells drawn as 3-D (\brdroutset, \brdrinset).
    int64_t OutsetSides = 0, InsetSides = 0, CellOutsetSides = 0, CellInsetSides = 0;
    bool UseHSpacing = false, UseVSpacing = false, Word2000 = false, CellFlatBorder = true, RaveDoveSpecial = false;
    bool RowFinished = false, IsLastRow = false;
    bool VisibleBorders[4] = {true, true, true, true};
    bool HasLightColor = false, HasDarkColor = false;
    TColor LightColor = clWindowText, DarkColor = clWindowText;

    void ItemPlaced() override { RowFinished = false; }
    TRVTableRow& ScratchRow() const { return *Scratch->Rows().Items(Scratch->RowCount() - 1); }
    bool OwnsCell(const TCustomRVData* doc) const {
        for (int r = 0; r < Scratch->RowCount(); ++r) {
            const TRVTableRow& row = *Scratch->Rows().Items(r);
            for (int c = 0; c < row.Count(); ++c)
                if (row.Items(c) == doc) return true;
        }
        return false;
    }
};

TRVRTFReaderProperties::TTableSubDataInfo* TRVRTFReaderProperties::InnermostTable() const {
    return FSubDataList.empty() ? nullptr : dynamic_cast<TTableSubDataInfo*>(FSubDataList.back().get());
}

int TRVRTFReaderProperties::EmptyCellTextStyle() const {
    return FTextStyleMode == TRVReaderStyleMode::rvrsUseSpecified ? FTextStyleNo : 0;
}

int TRVRTFReaderProperties::GetParaNoForAlignment(TRVRTFAlignment alignment, int32_t leftTw) {
    const bool plain = alignment == TRVRTFAlignment::rtf_al_Left && leftTw == 0;
    if (plain && FEmptyPara >= 0) return FEmptyPara;
    int result = 0;
    switch (FParaStyleMode) {
    case TRVReaderStyleMode::rvrsUseSpecified: result = FParaStyleNo; break;
    case TRVReaderStyleMode::rvrsUseClosest: result = 0; break;
    case TRVReaderStyleMode::rvrsAddIfNeeded: {
        TParaInfos& styles = Style().ParaStyles();
        const TParaInfo& s0 = styles.Items(0);
        const TRVAlignment a = ToParaAlignment(alignment);
        const int32_t left = Px(leftTw);
        if (s0.LeftIndent() == left && s0.RightIndent() == 0 && s0.FirstIndent() == 0 && s0.Alignment() == a) break;
        TParaInfo wanted;
        wanted.Assign(s0);
        wanted.SetLeftIndent(left);
        wanted.SetRightIndent(0);
        wanted.SetFirstIndent(0);
        wanted.SetAlignment(a);
        result = styles.FindSuchStyle(0, wanted, RVAllParaInfoProperties);
        if (result < 0) {
            if (CanAddStyles()) {
                TParaInfo& added = styles.Add();
                added.Assign(wanted);
                added.SetStandard(false);
                StyleAdded(added);
                result = styles.Count() - 1;
            } else {
                result = 0;
            }
        }
        break;
    }
    }
    if (plain) FEmptyPara = result;
    return result;
}

// Events ----------------------------------------------------------------------------------------------------

void TRVRTFReaderProperties::Table(TRVRTFTableEventKind what, bool& processed) {
    processed = true;
    using K = TRVRTFTableEventKind;
    // Once the position budget ran out, tables still open here end as at the end of the document.
    if (FTablesStopped && FIgnoredTableLevels == 0 && InnermostTable()) StopReadingTables();
    if (FIgnoredTableLevels > 0 || (FTablesStopped && what == K::rvf_tbl_TableStart)) {
        if (what == K::rvf_tbl_TableStart) ++FIgnoredTableLevels;
        else if ((what == K::rvf_tbl_TableEnd || what == K::rvf_tbl_TableForcedEnd) && FIgnoredTableLevels > 0)
            --FIgnoredTableLevels;
        return;
    }
    switch (what) {
    case K::rvf_tbl_TableStart: TableStart(); break;
    case K::rvf_tbl_CellEnd: TableCellEnd(); break;
    case K::rvf_tbl_RowEnd: TableRowEnd(); break;
    case K::rvf_tbl_TableEnd: processed = TableEnd(false); break;
    case K::rvf_tbl_TableForcedEnd: TableEnd(true); break;
    }
}

void TRVRTFReaderProperties::TableStart() {
    if (FSubDataList.size() >= static_cast<size_t>(kMaxSubDocuments) || FScratchCells >= kMaxTablePositions) {
        // Too deep for RVF: the table's text joins the current document.
        ++FIgnoredTableLevels;
        return;
    }
    auto t = std::make_unique<TTableSubDataInfo>();
    if (FPageBreak && FPageBreakRVData == FCurrentRVData) {
        t->PageBreakBefore = true;
        FPageBreak = false;
    }
    t->BookmarkName = std::move(FBookmarkName);
    FBookmarkName.clear();
    t->Scratch = std::make_unique<TRVTableItemInfo>(1, 1, FCurrentRVData);
    t->Scratch->BeforeLoading(TRVLoadFormat::rvlfRTF);
    ++FScratchCells;
    t->PrevRVData = FCurrentRVData;
    t->ParentRow = FCurrentRow;
    t->ParentCol = FCurrentCol;
    FCurrentRow = FCurrentCol = 0;
    FCurrentRVData = t->Scratch->Cells(0, 0);
    FCurrentRVData->Clear();
    FSubDataList.push_back(std::move(t));
}

void TRVRTFReaderProperties::TableCellEnd() {
    TTableSubDataInfo* t = InnermostTable();
    if (!t) return;
    if (t->IsLastRow) {
        // Cells after a \lastrow row begin a new table, which takes the row being read.
        t->IsLastRow = false;
        const int openCells = FCurrentCol + 1;
        std::unique_ptr<TSubDataInfo> ended = EndTable(false);
        const TRVTableRow& open = static_cast<TTableSubDataInfo&>(*ended).ScratchRow();
        TableStart();
        t = InnermostTable();
        if (t && FIgnoredTableLevels == 0) {
            TRVTableRow& row = t->ScratchRow();
            for (int c = 0; c < openCells && c < open.Count(); ++c) {
                if (c > 0) {
                    row.AddCell();
                    ++FScratchCells;
                }
                row.Items(c)->Clear();
                row.Items(c)->DrainFrom(open.Items(c));
            }
            FCurrentCol = row.Count() - 1;
            FCurrentRVData = row.Items(FCurrentCol);
        } else {
            for (int c = 0; c < openCells && c < open.Count(); ++c) RescueCellItems(*open.Items(c));
        }
        ForgetScratch(std::move(ended));
        if (!t || FIgnoredTableLevels > 0) return;
    }
    if (FCurrentRVData->ItemCount() == 0) {
        AddTextPiece(TRVRawByteString(), false, FUnicodeMode == TRVReaderUnicode::rvruOnlyUnicode,
                     TRVRTFPosition::rtf_ts_NewPara);
        UpdateListMarker();
    }
    TRVTableRow& row = t->ScratchRow();
    if (FCurrentCol + 1 >= kMaxImportColumns) return; // further cells join the last one
    if (FScratchCells >= kMaxTablePositions) {
        StopReadingTables();
        return;
    }
    ++FCurrentCol;
    if (row.Count() <= FCurrentCol) {
        row.AddCell();
        ++FScratchCells;
    }
    FCurrentRVData = row.Items(FCurrentCol);
    FCurrentRVData->Clear();
}

void TRVRTFReaderProperties::TableRowEnd() {
    TTableSubDataInfo* t = InnermostTable();
    if (!t) return;
    const TRVRTFRowProperties& R = FReader->RTFState().RowProps();
    TTableRowInfo info;
    info.LeftTw = R.LeftTw;
    info.GapHTw = R.GapHTw;
    info.HeightTw = R.HeightTw;
    info.RaveDoveSpecial = R.RaveDoveSpecial;
    info.Heading = R.Heading;
    info.PageBreakBefore = R.PageBreakBefore;
    info.Keep = R.Keep;
    info.AutoFit = R.AutoFit;
    info.Cells = R.CellProps;
    info.UsedCells = FCurrentCol + 1;
    const bool firstRow = t->Rows.empty();

    // Alignment.
    if (firstRow) {
        t->Alignment = R.Alignment;
        t->AlignmentDefined = R.AlignmentDefined;
        t->AlignmentEqual = R.AlignmentDefined;
    } else {
        t->AlignmentEqual = t->AlignmentEqual && R.AlignmentDefined && R.Alignment == t->Alignment;
    }
    // Spacing: a side counts only where the row uses spacing on it.
    bool counts[4];
    for (int s = 0; s < 4; ++s) counts[s] = R.FUseSpacing[size_t(s)];
    const auto& sp = R.FSpacingTw;
    // A negative spacing at the table's top or bottom edge is none.
    if (counts[kTop]) {
        if (!firstRow) t->VSpacingTw += sp[kTop];
        else t->VBorderSpacing1Tw = std::max(0, sp[kTop]);
    }
    if (firstRow) {
        t->VisibleBorders[kTop] = R.Border.HasSideBorder(SideOf(kTop));
        t->VisibleBorders[kLeft] = R.Border.HasSideBorder(SideOf(kLeft));
        t->VisibleBorders[kRight] = R.Border.HasSideBorder(SideOf(kRight));
    }
    t->VisibleBorders[kBottom] = R.Border.HasSideBorder(SideOf(kBottom));
    t->VSpacingTw += t->VBorderSpacing2Tw;
    if ((counts[kLeft] && sp[kLeft] >= 0) || (counts[kRight] && sp[kRight] >= 0)) t->UseHSpacing = true;
    if ((counts[kTop] && sp[kTop] >= 0) || (counts[kBottom] && sp[kBottom] >= 0)) t->UseVSpacing = true;
    for (int s = 0; s < 4; ++s) counts[s] = counts[s] && sp[size_t(s)] >= 0;
    t->VBorderSpacing2Tw = counts[kBottom] ? sp[kBottom] : 0; // this row's, not an earlier one's
    for (int s : {kLeft, kRight}) {
        if (counts[s]) t->HSpacingTw += sp[size_t(s)];
        else if (R.FUsePadding[size_t(s)]) t->HSpacingTw += int64_t(R.GapHTw) - R.FPaddingTw[size_t(s)];
    }
    // Borders and padding.
    for (int s = 0; s < 4; ++s) {
        if (R.Border.HasSideBorder(SideOf(s))) {
            t->BorderWidthTw += R.Border.Side(SideOf(s))->WidthTw;
            ++t->BorderCount;
            CountThreeD(R.Border.Side(SideOf(s))->BorderType, t->OutsetSides, t->InsetSides);
        }
        // The padding of a side: the mean of the cells' own where cells give it (office programs write it
        // per cell), else the row's; without either, a left or right side takes the row's cell gap, which
        // is the room between a cell's edge and its text then.
        const bool vertical = s == kTop || s == kBottom;
        int64_t cellSum = 0, cells = 0;
        for (const TRVRTFCellProperties& cell : R.CellProps)
            if (cell.FUsePadding[size_t(s)]) {
                cellSum += cell.FPaddingTw[size_t(s)];
                ++cells;
            }
        int64_t padding = 0;
        if (cells > 0) padding = (cellSum + cells / 2) / cells;
        else if (R.FUsePadding[size_t(s)]) padding = R.FPaddingTw[size_t(s)];
        else if (!vertical) padding = std::max<int64_t>(0, R.GapHTw);
        (vertical ? t->CellVPaddingTw : t->CellHPaddingTw) += padding;
        ++(vertical ? t->CellVPaddingCount : t->CellHPaddingCount);
    }
    // Width: the most negative percentage or the largest absolute width wins; one kind never replaces
    // the other.
    if (R.RaveDoveSpecial) {
        t->BestWidth = R.BestWidth;
        t->RaveDoveSpecial = true;
    } else if (R.BestWidth < 0) {
        if (t->BestWidth < 1 && R.BestWidth < t->BestWidth) t->BestWidth = R.BestWidth;
    } else if (R.BestWidth > 0) {
        if (t->BestWidth >= 0 && R.BestWidth > t->BestWidth) t->BestWidth = R.BestWidth;
    }
    // Border colours: light from the left (else top) side, dark from the right (else bottom) side.
    TColor c;
    if (SideColor(R.Border, kLeft, c) || SideColor(R.Border, kTop, c)) {
        t->LightColor = c;
        t->HasLightColor = true;
    }
    if (SideColor(R.Border, kRight, c) || SideColor(R.Border, kBottom, c)) {
        t->DarkColor = c;
        t->HasDarkColor = true;
    }
    if (R.Heading) info.Heading = true;
    t->Rows.push_back(std::move(info));

    t->RowFinished = true;
    t->IsLastRow = R.LastRow;
    // The marker and note reference just placed are complete; the scratch cells may go before they are
    // looked at again.
    FLastMarkerIndex = FLastNoteRefIndex = -1;
    FLastMarkerRVData = FLastNoteRefRVData = nullptr;
    if (FScratchCells >= kMaxTablePositions) {
        StopReadingTables();
        return;
    }
    ++FCurrentRow;
    FCurrentCol = 0;
    TRVTableRow* row = t->Scratch->Rows().Add(1);
    ++FScratchCells;
    FCurrentRVData = row->Items(0);
    FCurrentRVData->Clear();
}

void TRVRTFReaderProperties::StopReadingTables() {
    FTablesStopped = true;
    while (InnermostTable()) {
        TableEnd(true);
        ++FIgnoredTableLevels;
    }
}

bool TRVRTFReaderProperties::TableEnd(bool forced) {
    TTableSubDataInfo* tp = InnermostTable();
    if (!tp) return true;
    if (!forced && !tp->RowFinished) return false;
    ForgetScratch(EndTable(!tp->RowFinished));
    return true;
}

std::unique_ptr<TRVRTFReaderProperties::TSubDataInfo> TRVRTFReaderProperties::EndTable(bool rescueOpenRow) {
    TTableSubDataInfo& t = *InnermostTable();
    // A page break pending inside the table goes after it.
    if (FPageBreak && FPageBreakRVData != t.PrevRVData && t.OwnsCell(FPageBreakRVData)) FPageBreakRVData = t.PrevRVData;
    const bool savedPageBreak = FPageBreak;
    TCustomRVData* const savedPageBreakRVData = FPageBreakRVData;
    FPageBreak = false;
    FCurrentRVData = t.PrevRVData;
    FCurrentRow = t.ParentRow;
    FCurrentCol = t.ParentCol;
    FLastMarkerIndex = FLastNoteRefIndex = -1;
    FLastMarkerRVData = FLastNoteRefRVData = nullptr;
    std::unique_ptr<TSubDataInfo> owned = std::move(FSubDataList.back());
    FSubDataList.pop_back();

    std::unique_ptr<TRVTableItemInfo> table = BuildTable(t);
    FBookmarkName = std::move(t.BookmarkName);
    if (table) {
        if (t.PageBreakBefore) table->SetPageBreakBefore(true);
        table->ParaNo = GetParaNoForAlignment(t.AlignmentEqual ? t.Alignment : TRVRTFAlignment::rtf_al_Left,
                                              t.Rows.empty() ? 0 : t.Rows.front().LeftTw);
        InsertImportedItem(std::move(table), {}, TRVRTFPosition::rtf_ts_NewPara);
    } else if (!t.Rows.empty()) {
        // The grid would pass the position budget: every row's text becomes paragraphs.
        FTablesStopped = true;
        for (int r = 0; r < static_cast<int>(t.Rows.size()); ++r) {
            const TRVTableRow& row = *t.Scratch->Rows().Items(r);
            for (int c = 0; c < row.Count(); ++c) RescueCellItems(*row.Items(c));
        }
    }
    if (rescueOpenRow) {
        // The open row of a forced end: its cells' items follow the table as paragraphs.
        const TRVTableRow& row = t.ScratchRow();
        for (int c = 0; c < row.Count(); ++c) RescueCellItems(*row.Items(c));
    }
    FLastMarkerIndex = FLastNoteRefIndex = -1;
    FLastMarkerRVData = FLastNoteRefRVData = nullptr;
    FPageBreak = savedPageBreak;
    FPageBreakRVData = savedPageBreakRVData;
    return owned;
}

void TRVRTFReaderProperties::ForgetScratch(std::unique_ptr<TSubDataInfo> info) {
    auto& t = static_cast<TTableSubDataInfo&>(*info);
    for (int r = 0; r < t.Scratch->RowCount(); ++r) FScratchCells -= t.Scratch->Rows().Items(r)->Count();
}

void TRVRTFReaderProperties::RescueCellItems(TCustomRVData& cell) {
    FIgnoreLists = true;
    const int count = cell.ItemCount();
    for (int i = 0; i < count; ++i) {
        TCustomRVItemInfo* item = cell.GetItem(i);
        if (TRVCPInfo* cp = item->Checkpoint.get()) {
            if (FBookmarkName.empty()) FBookmarkName = cp->Name;
            cell.RemoveCheckpoint(i);
        }
        cell.DeleteSeqFromList(item, false);
        cell.DeleteMarkerFromList(item, false);
    }
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<TCustomRVItemInfo> item = cell.Items().Release(i);
        TRVRTFPosition position = TRVRTFPosition::rtf_ts_NewPara;
        if (i > 0 && item->SameAsPrev()) position = TRVRTFPosition::rtf_ts_ContinuePara;
        else if (i > 0 && item->BR()) position = TRVRTFPosition::rtf_ts_NewLine;
        TRVRawByteString text = std::move(item->ItemText);
        InsertImportedItem(std::move(item), std::move(text), position);
    }
    cell.Items().Clear();
    FIgnoreLists = false;
    FLastMarkerIndex = FLastNoteRefIndex = -1;
    FLastMarkerRVData = FLastNoteRefRVData = nullptr;
}

// Building the grid -----------------------------------------------------------------------------------------

namespace {

// Column boundaries in twips, ascending; two within 1 twip are one. Beyond the column limit a new
// boundary counts as the nearest one kept.
class TBoundaries {
public:
    explicit TBoundaries(int maxColumns) : FMax(static_cast<size_t>(maxColumns) + 1) {}
    void Add(int32_t x) {
        auto it = std::lower_bound(FValues.begin(), FValues.end(), int64_t(x) - 1);
        if (it != FValues.end() && *it <= int64_t(x) + 1) return;
        if (FValues.size() < FMax) FValues.insert(it, x);
    }
    // The index of the boundary x stands for.
    int IndexOf(int32_t x) const {
        auto it = std::lower_bound(FValues.begin(), FValues.end(), int64_t(x) - 1);
        if (it != FValues.end() && *it <= int64_t(x) + 1) return static_cast<int>(it - FValues.begin());
        if (it == FValues.end()) return static_cast<int>(FValues.size()) - 1;
        if (it == FValues.begin()) return 0;
        const auto before = it - 1;
        return static_cast<int>((int64_t(x) - *before <= int64_t(*it) - x ? before : it) - FValues.begin());
    }
    int Count() const { return static_cast<int>(FValues.size()); }
    int32_t operator[](int i) const { return FValues[size_t(i)]; }

private:
    size_t FMax;
    std::vector<int32_t> FValues;
};

constexpr int kFillCell = -1, kLeadingCell = -2;

// One cell of the grid: its area and where its content and properties come from.
struct TPlacement {
    int Row = 0, Col = 0, ColSpan = 1, RowSpan = 1;
    int DefIndex = -1; // the RTF cell whose properties it takes; below 0 for an empty borderless cell
    std::vector<std::pair<int, int>> Content; // scratch cells (row, cell) whose items it receives
};

} // namespace

std::unique_ptr<TRVTableItemInfo> TRVRTFReaderProperties::BuildTable(TTableSubDataInfo& t) {
    const int nRows = static_cast<int>(t.Rows.size());
    if (nRows == 0) return nullptr;

    // An RTF cell group: consecutive cells merged into the first; its right edge is the last one's.
    struct Group {
        int32_t Left, Right;
        int DefIndex;
        bool VMerged;
        std::vector<int> Cells;
    };
    std::vector<std::vector<Group>> groups(static_cast<size_t>(nRows));
    TBoundaries bounds(kMaxImportColumns);
    for (int r = 0; r < nRows; ++r) {
        TTableRowInfo& row = t.Rows[size_t(r)];
        // Cells given text but no boundary: one inch each after the last boundary.
        int64_t x = row.Cells.empty() ? row.LeftTw : row.Cells.back().RightBoundaryTw;
        while (static_cast<int>(row.Cells.size()) < std::min(row.UsedCells, kMaxImportColumns)) {
            const TRVTableRow& scratch = *t.Scratch->Rows().Items(r);
            const int i = static_cast<int>(row.Cells.size());
            if (i >= scratch.Count() || !HasContent(*scratch.Items(i))) break;
            x = RVRTFClampTwips(x + 1440);
            row.Cells.emplace_back();
            row.Cells.back().RightBoundaryTw = static_cast<int32_t>(x);
        }
        bounds.Add(row.LeftTw);
        int32_t left = row.LeftTw;
        std::vector<Group>& g = groups[size_t(r)];
        for (int i = 0; i < static_cast<int>(row.Cells.size()); ++i) {
            const TRVRTFCellProperties& q = row.Cells[size_t(i)];
            // Each boundary stands right of the cell's left edge.
            const int32_t right = std::max(q.RightBoundaryTw, RVRTFClampTwips(int64_t(left) + 2));
            if (q.HMerge == TRVRTFCellMerge::rtf_cm_Merged && !g.empty()) {
                bounds.Add(g.back().Right); // a column edge inside the merged cell
                g.back().Right = right;
                g.back().Cells.push_back(i);
            } else {
                g.push_back({left, right, i, q.VMerge == TRVRTFCellMerge::rtf_cm_Merged, {i}});
            }
            left = right;
        }
        for (const Group& one : g) bounds.Add(one.Right);
        // Text of cells beyond the definitions joins the last cell.
        if (!g.empty())
            for (int i = static_cast<int>(row.Cells.size()); i < row.UsedCells; ++i) g.back().Cells.push_back(i);
    }
    const int nCols = bounds.Count() - 1;
    if (nCols < 1) return nullptr;
    if (FTablePositions + int64_t(nRows) * nCols > kMaxTablePositions) return nullptr;
    FTablePositions += int64_t(nRows) * nCols;

    // Placements, and which placement owns each grid position.
    std::vector<TPlacement> cells;
    std::vector<int> owner(size_t(nRows) * size_t(nCols), -1);
    auto own = [&](int r, int c) -> int& { return owner[size_t(r) * size_t(nCols) + size_t(c)]; };
    auto place = [&](int r, int c0, int c1, int defIndex) {
        cells.push_back({r, c0, c1 - c0, 1, defIndex, {}});
        for (int c = c0; c < c1; ++c) own(r, c) = static_cast<int>(cells.size()) - 1;
        return static_cast<int>(cells.size()) - 1;
    };
    for (int r = 0; r < nRows; ++r) {
        int next = 0; // the first free column of the row
        int last = -1;
        for (const Group& g : groups[size_t(r)]) {
            int a = std::max(bounds.IndexOf(g.Left), next);
            if (a >= nCols) {
                if (last >= 0) {
                    for (int i : g.Cells) cells[size_t(last)].Content.emplace_back(r, i);
                    continue;
                }
                a = nCols - 1;
            }
            const int b = std::clamp(bounds.IndexOf(g.Right), a + 1, nCols);
            if (a > next) place(r, next, a, kLeadingCell); // the row starts right of the table's left edge
            int above = r > 0 && g.VMerged ? own(r - 1, a) : -1;
            if (above >= 0) {
                const TPlacement& p = cells[size_t(above)];
                if (p.DefIndex < 0 || p.Col != a || p.ColSpan != b - a || p.Row + p.RowSpan != r) above = -1;
            }
            if (above >= 0) {
                ++cells[size_t(above)].RowSpan;
                for (int c = a; c < b; ++c) own(r, c) = above;
                last = above;
            } else {
                last = place(r, a, b, g.DefIndex);
            }
            for (int i : g.Cells) cells[size_t(last)].Content.emplace_back(r, i);
            next = b;
        }
        for (int c = next; c < nCols; ++c) place(r, c, c + 1, kFillCell);
    }

    // The table.
    auto table = std::make_unique<TRVTableItemInfo>(nRows, nCols, FCurrentRVData);
    table->BeforeLoading(TRVLoadFormat::rvlfRTF);
    table->SetColor(clNone);
    table->SetBorderStyle(TRVTableBorderStyle::rvtbRaisedColor);
    table->SetCellBorderStyle(TRVTableBorderStyle::rvtbLoweredColor);
    table->SetCellBorderColor(clWindowText);
    table->SetBorderColor(clWindowText);
    table->SetBorderLightColor(clWindowText);
    table->SetCellBorderLightColor(clWindowText);
    table->VisibleBorders().SetValues(t.VisibleBorders[kLeft], t.VisibleBorders[kTop], t.VisibleBorders[kRight],
                                      t.VisibleBorders[kBottom]);
    if (t.HasLightColor) table->SetBorderLightColor(t.LightColor);
    if (t.HasDarkColor) table->SetBorderColor(t.DarkColor);
    for (int r = 0; r < nRows; ++r) {
        if (t.Rows[size_t(r)].Heading) table->SetHeadingRowCount(r + 1);
        table->Rows().Items(r)->PageBreakBefore = t.Rows[size_t(r)].PageBreakBefore;
    }

    const int emptyStyle = EmptyCellTextStyle();
    const int emptyPara = GetParaNoForAlignment(TRVRTFAlignment::rtf_al_Left, 0);
    for (const TPlacement& p : cells) {
        TRVTableCellData& cell = *table->Cells(p.Row, p.Col);
        cell.ColSpan = p.ColSpan;
        cell.RowSpan = p.RowSpan;
        for (int r = p.Row; r < p.Row + p.RowSpan; ++r)
            for (int c = p.Col; c < p.Col + p.ColSpan; ++c)
                if (r != p.Row || c != p.Col) table->Rows().Items(r)->PlaceCell(c, nullptr);
        cell.Clear();
        if (p.DefIndex < 0) {
            cell.VisibleBorders().SetValues(false, false, false, false);
            if (p.DefIndex == kLeadingCell) cell.SetBestWidth(Px(int64_t(bounds[p.Col + p.ColSpan]) - bounds[p.Col]));
            cell.AddNLR(TRVRawByteString(), emptyStyle, emptyPara);
            continue;
        }
        // Cell properties.
        const TTableRowInfo& row = t.Rows[size_t(p.Row)];
        const TRVRTFCellProperties& q = row.Cells[size_t(p.DefIndex)];
        ++t.CellCount;
        cell.SetColor(q.Color);
        if (row.RaveDoveSpecial) cell.SetBestHeight(q.BestHeight);
        else if (row.HeightTw > 0) cell.SetBestHeight(Px(row.HeightTw));
        for (int s = 0; s < 4; ++s)
            if (q.Border.HasSideBorder(SideOf(s))) {
                ++t.CellBorderCount;
                t.CellBorderWidthTw += q.Border.Side(SideOf(s))->WidthTw;
                CountThreeD(q.Border.Side(SideOf(s))->BorderType, t.CellOutsetSides, t.CellInsetSides);
            }
        cell.VisibleBorders().SetValues(q.Border.HasSideBorder(SideOf(kLeft)), q.Border.HasSideBorder(SideOf(kTop)),
                                        q.Border.HasSideBorder(SideOf(kRight)), q.Border.HasSideBorder(SideOf(kBottom)));
        TColor dark = clNone, light = clNone;
        if (!SideColor(q.Border, kLeft, dark)) SideColor(q.Border, kTop, dark);
        if (!SideColor(q.Border, kRight, light)) SideColor(q.Border, kBottom, light);
        // A cell with borders only at its top and left (or bottom and right) has their one colour.
        if (dark == clNone) dark = light;
        else if (light == clNone) light = dark;
        cell.SetBorderColor(dark);
        cell.SetBorderLightColor(light);
        if (dark != light && dark != clNone && light != clNone) t.CellFlatBorder = false;
        if (row.RaveDoveSpecial) {
            cell.SetBestWidth(q.BestWidth);
        } else {
            if (q.BestWidth != 0) t.Word2000 = true;
            if (t.Word2000) cell.SetBestWidth(q.BestWidth >= 1 ? Px(q.BestWidth) : q.BestWidth / 50);
            else cell.SetBestWidth(Px(int64_t(bounds[p.Col + p.ColSpan]) - bounds[p.Col]));
        }
        cell.SetVAlign(ToCellVAlign(q.VAlign));
        for (const auto& [r, i] : p.Content) {
            const TRVTableRow& scratchRow = *t.Scratch->Rows().Items(r);
            if (i < scratchRow.Count() && (cell.ItemCount() == 0 || HasContent(*scratchRow.Items(i))))
                cell.DrainFrom(scratchRow.Items(i));
        }
    }

    // Table properties from the collected values.
    if (t.CellFlatBorder) table->SetCellBorderStyle(TRVTableBorderStyle::rvtbColor);
    if (table->BorderColor() == table->BorderLightColor()) table->SetBorderStyle(TRVTableBorderStyle::rvtbColor);
    // Borders whose every side is drawn outset (inset) are raised (lowered) ones, as tables write them.
    if (const auto style = ThreeDStyle(t.CellBorderCount, t.CellOutsetSides, t.CellInsetSides)) table->SetCellBorderStyle(*style);
    if (const auto style = ThreeDStyle(t.BorderCount, t.OutsetSides, t.InsetSides)) table->SetBorderStyle(*style);
    // Rows that all keep together, or all fit their contents.
    if (std::all_of(t.Rows.begin(), t.Rows.end(), [](const TTableRowInfo& row) { return row.Keep; })) {
        TRVTablePrintOptions options = table->PrintOptions();
        options.Exclude(TRVTablePrintOption::rvtoRowsSplit);
        table->SetPrintOptions(options);
    }
    if (std::all_of(t.Rows.begin(), t.Rows.end(), [](const TTableRowInfo& row) { return row.AutoFit; })) {
        TRVTableOptions options = table->Options();
        options.Include(TRVTableOption::rvtoRTFAllowAutofit);
        table->SetOptions(options);
    }
    auto pxOf = [&](int64_t sum, int64_t count) {
        return count == 0 ? 0 : static_cast<int32_t>(RoundHalfEven(double(sum) / double(count) * FPixelsPerTwip));
    };
    if (FUseSingleCellPadding) {
        table->SetCellPadding(pxOf(t.CellHPaddingTw + t.CellVPaddingTw, t.CellHPaddingCount + t.CellVPaddingCount));
    } else {
        table->SetCellHPadding(pxOf(t.CellHPaddingTw, t.CellHPaddingCount));
        table->SetCellVPadding(pxOf(t.CellVPaddingTw, t.CellVPaddingCount));
    }
    const int32_t hPadding = table->CellHPadding();
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nCols; ++c)
            if (TRVTableCellData* cell = table->Cells(r, c)) {
                if (!t.RaveDoveSpecial && cell->BestWidth() > 2 * hPadding) cell->SetBestWidth(cell->BestWidth() - 2 * hPadding);
                if (cell->ItemCount() == 0) cell->AddNLR(TRVRawByteString(), emptyStyle, emptyPara);
            }
    if (t.UseVSpacing) {
        if (nRows > 1) table->SetCellVSpacing(pxOf(t.VSpacingTw, nRows - 1));
        table->SetBorderVSpacing(Px(t.VBorderSpacing1Tw + t.VBorderSpacing2Tw));
    } else {
        table->SetCellVSpacing(-1);
        table->SetBorderVSpacing(-1);
    }
    table->SetCellHSpacing(t.UseHSpacing ? pxOf(t.HSpacingTw, nRows) : -1);
    table->SetBorderHSpacing(table->CellHSpacing());
    if (t.RaveDoveSpecial) {
        table->SetBestWidth(static_cast<int32_t>(std::clamp<int64_t>(t.BestWidth, INT32_MIN, INT32_MAX)));
    } else if (t.BestWidth >= 1) {
        const double border = t.BorderCount == 0 ? 0.0 : double(t.BorderWidthTw) / double(t.BorderCount);
        table->SetBestWidth(static_cast<int32_t>(RoundHalfEven((double(t.BestWidth) - border) * FPixelsPerTwip)));
    } else if (t.BestWidth < 0) {
        table->SetBestWidth(static_cast<int32_t>(t.BestWidth / 50));
    } else if (ExplicitTableWidth) {
        table->SetBestWidth(Px(int64_t(bounds[nCols]) - bounds[0]));
    }
    // A border thinner than half a pixel on average still shows: as one pixel.
    auto widthOf = [&](int64_t sum, int64_t count) {
        const int32_t w = pxOf(sum, count);
        if (w == 0 && count > 0 && sum > 0) return 1;
        return w;
    };
    if (t.CellBorderCount > 0) table->SetCellBorderWidth(widthOf(t.CellBorderWidthTw, t.CellBorderCount));
    if (t.BorderCount > 0) table->SetBorderWidth(widthOf(t.BorderWidthTw, t.BorderCount));
    if (!t.UseVSpacing && !t.UseHSpacing && table->BorderWidth() == table->CellBorderWidth()) {
        table->SetBorderWidth(0);
        table->SetBorderHSpacing(0);
        table->SetBorderVSpacing(0);
    }
    if (FAutoHideTableGridLines) {
        TRVTableOptions options = table->Options();
        options.Include(TRVTableOption::rvtoHideGridLines);
        table->SetOptions(options);
    }
    // A row whose every cell is merged into cells above stays: it is a row of the table, and taking it
    // out would shorten the cells that span it.
    if (table->RowCount() == 0 || table->ColCount() == 0) return nullptr;
    return table;
}

} // namespace brimlow
