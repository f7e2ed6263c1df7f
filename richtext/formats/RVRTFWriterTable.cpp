// The RTF of a table: per row "{\trowd...", the row's border, each cell's definition ending in
// "\cellxN", then "\pard\intbl{" with each cell's document in "{...\cell}" and "}\pard\intbl\row}".
// A row that starts a new page says so by \pagebb in the properties of its first paragraph. A cell
// spanning columns writes one definition at its right edge, or, where it spans an edge at which no row
// ends a cell, one definition per piece between such edges, the first "\clmgf" and the others "\clmrg"
// with empty cell groups.
// A table inside a cell writes "\itapN", "\nestcell" and "\nestrow", and its row definition comes
// after the row's cells, in a "{\*\nesttableprops ...\nestrow}" group of its own: readers that take
// that group for a destination to skip would otherwise skip the cells' text with it. The last row of
// every table says "\lastrow", so that two tables one after the other stay two tables.
// "\ravedovetbwN" and "\ravedovecbwN\ravedovecbhN" carry the table's and the cells' best sizes as
// they are (pixels, or a negative percentage).
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "platform/core/MathUtil.h"
#include "richtext/formats/RVRTFWriter.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/CRVFData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVTableCellData.h"

namespace brimlow {

namespace {

std::string Num(int64_t v) { return std::to_string(v); }

int64_t RoundHalfEvenClamped(long double v) {
    constexpr long double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return RoundHalfEven(std::clamp(v, lo, hi));
}

// The colours of the top-left and the bottom-right sides of a border.
void BorderColors(TRVTableBorderStyle style, TColor color, TColor light, TColor& topLeft, TColor& bottomRight) {
    topLeft = bottomRight = color;
    if (style == TRVTableBorderStyle::rvtbRaisedColor) topLeft = light;
    else if (style == TRVTableBorderStyle::rvtbLoweredColor) bottomRight = light;
}

void AddBorderColors(TRVColorList& colors, TRVTableBorderStyle style, TColor color, TColor light) {
    switch (style) {
    case TRVTableBorderStyle::rvtbRaised:
    case TRVTableBorderStyle::rvtbLowered:
        for (TColor c : {clBtnHighlight, clBtnShadow, clBtnFace}) colors.AddUnique(c);
        break;
    case TRVTableBorderStyle::rvtbColor: colors.AddUnique(color); break;
    case TRVTableBorderStyle::rvtbRaisedColor:
    case TRVTableBorderStyle::rvtbLoweredColor:
        colors.AddUnique(color);
        colors.AddUnique(light);
        break;
    }
}

std::string BorderGroup(const char* prefix, TRVTableBorderStyle style, int width, TColor color, TColor light,
                        const TRVBooleanRect* visible, const TRVRTFTables& tables) {
    if (width <= 0) return {};
    const int tw = tables.Twips(width);
    TColor topLeft, bottomRight;
    BorderColors(style, color, light, topLeft, bottomRight);
    auto side = [&](TColor sideColor) {
        switch (style) {
        case TRVTableBorderStyle::rvtbRaised: return "\\brdroutset\\brdrw" + Num(tw);
        case TRVTableBorderStyle::rvtbLowered: return "\\brdrinset\\brdrw" + Num(tw);
        default: return "\\brdrs\\brdrw" + Num(tw) + "\\brdrcf" + Num(tables.ColorIndex(sideColor));
        }
    };
    const bool all = visible == nullptr;
    std::string s;
    if (all || visible->Left()) s += std::string("\\") + prefix + "brdrl" + side(topLeft);
    if (all || visible->Top()) s += std::string("\\") + prefix + "brdrt" + side(topLeft);
    if (all || visible->Right()) s += std::string("\\") + prefix + "brdrr" + side(bottomRight);
    if (all || visible->Bottom()) s += std::string("\\") + prefix + "brdrb" + side(bottomRight);
    return s;
}

// Column starts and content widths in pixels for a table width: a one-column cell's best width fixes
// its column; the other columns share what is left equally, at least 10 pixels each.
void LayOutColumns(const TRVTableItemInfo& t, int docWidth, std::vector<int64_t>& starts, std::vector<int64_t>& widths) {
    const int cols = t.ColCount();
    int64_t width = t.BestWidth() > 0 ? t.BestWidth() : t.BestWidth() < 0 ? int64_t{docWidth} * -t.BestWidth() / 100 : docWidth;
    const int64_t spacing = std::max(0, t.CellHSpacing()), pad = std::max(0, t.CellHPadding());
    const int64_t border = std::max(0, t.BorderWidth());
    int64_t content = width - 2 * border - (cols + 1) * spacing - cols * 2 * pad;
    std::vector<int64_t> fixed(static_cast<size_t>(cols), -1);
    for (int r = 0; r < t.RowCount(); ++r)
        for (int c = 0; c < cols; ++c)
            if (const TRVTableCellData* cell = t.GetCells(r, c); cell && cell->ColSpan == 1 && cell->BestWidth() != 0) {
                const int64_t w = cell->BestWidth() > 0 ? cell->BestWidth() : content * -cell->BestWidth() / 100;
                fixed[static_cast<size_t>(c)] = std::max<int64_t>(fixed[static_cast<size_t>(c)], std::max<int64_t>(w, 10));
            }
    int64_t rest = content;
    int free = 0;
    for (int64_t f : fixed) {
        if (f >= 0) rest -= f;
        else ++free;
    }
    const int64_t share = free > 0 ? std::max<int64_t>(10, rest / free) : 0;
    starts.clear();
    widths.clear();
    int64_t x = border + spacing;
    for (int c = 0; c < cols; ++c) {
        const int64_t w = fixed[static_cast<size_t>(c)] >= 0 ? fixed[static_cast<size_t>(c)] : share;
        starts.push_back(x);
        widths.push_back(w);
        x += w + 2 * pad + spacing;
    }
}

TRVCellVAlign EffectiveVAlign(const TRVTableItemInfo& t, const TRVTableCellData& cell, int row) {
    if (cell.VAlign() != TRVCellVAlign::rvcVDefault) return cell.VAlign();
    const TRVCellVAlign rowAlign = t.Rows().Items(row)->VAlign;
    return rowAlign == TRVCellVAlign::rvcVDefault ? TRVCellVAlign::rvcTop : rowAlign;
}

} // namespace

void TRVTableItemInfo::FillRTFTables(TRVColorList& colorList, TRVIntegerList& listOverrideCountList,
                                     TCustomRVData&) {
    colorList.AddUnique(Color());
    AddBorderColors(colorList, BorderStyle(), BorderColor(), BorderLightColor());
    AddBorderColors(colorList, CellBorderStyle(), CellBorderColor(), CellBorderLightColor());
    if (VRuleWidth() > 0) colorList.AddUnique(VRuleColor());
    if (HRuleWidth() > 0) colorList.AddUnique(HRuleColor());
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < ColCount(); ++c)
            if (TRVTableCellData* cell = GetCells(r, c)) {
                colorList.AddUnique(cell->Color());
                colorList.AddUnique(cell->BorderColor());
                colorList.AddUnique(cell->BorderLightColor());
                cell->MakeRTFTables(colorList, listOverrideCountList, false);
            }
}

void TRVTableItemInfo::SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int itemNo, int level,
                               TRVRTFTables& tables) {
    (void)itemNo;
    const bool nested = level > 0;
    std::vector<int64_t> starts, widths;
    // Tables are laid out here for the document's width, or 600 pixels without one.
    int docWidth = 600;
    if (const auto* formatted = dynamic_cast<const TCustomRVFormattedData*>(&rvData); formatted && formatted->DocumentWidth > 0)
        docWidth = static_cast<int>(std::min<double>(formatted->DocumentWidth, 1e6));
    if (Fmt->FWidth > 0 && Fmt->ColStarts.Count() == ColCount() && Fmt->ColWidths.Count() == ColCount()) {
        for (int c = 0; c < ColCount(); ++c) {
            starts.push_back(Fmt->ColStarts[c]);
            widths.push_back(Fmt->ColWidths[c]);
        }
    } else {
        LayOutColumns(*this, docWidth, starts, widths);
    }
    TRVStyle* style = rvData.GetRVStyle();
    const TParaInfo* para = style && ParaNo >= 0 && ParaNo < style->ParaStyles().Count()
                                ? &style->ParaStyles().Items(ParaNo)
                                : nullptr;
    const int leftTw = para ? tables.Twips(para->LeftIndent()) : 0;
    const int64_t gap = std::max<int64_t>(0, (int64_t{CellHPadding()} + CellBorderWidth()) * 2 + CellHSpacing());
    auto h = [&](int64_t pixels) {
        return static_cast<int64_t>(RoundHalfEvenClamped(static_cast<long double>(pixels) * tables.TwipsPerPixel / 2));
    };
    const std::string itap = nested ? "\\itap" + Num(int64_t{level} + 1) : std::string();
    const char* align = "";
    if (para && para->Alignment() == TRVAlignment::rvaRight) align = "\\trqr";
    else if (para && para->Alignment() == TRVAlignment::rvaCenter) align = "\\trqc";
    // The right edge of column k in twips, and whether some row ends a cell there. A cell that spans an
    // edge no row ends a cell at is written in pieces (\clmgf, then \clmrg for each further piece), so
    // that readers learn of the columns on both sides of it.
    auto right = [&](int k) {
        const size_t i = static_cast<size_t>(k);
        const long double x = static_cast<long double>(starts[i] + widths[i] + 2 * int64_t{CellHPadding()}) * tables.TwipsPerPixel +
                              static_cast<long double>(CellHSpacing()) * tables.TwipsPerPixel / 2;
        return int64_t{leftTw} + RoundHalfEvenClamped(x);
    };
    std::vector<bool> edgeUsed(static_cast<size_t>(ColCount()), false);
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < ColCount(); ++c) {
            int mr = r, mc = c;
            const TRVTableCellData* main = Rows().GetMainCell(r, c, mr, mc);
            if (c == mc) edgeUsed[static_cast<size_t>(std::clamp(mc + main->ColSpan - 1, 0, ColCount() - 1))] = true;
        }
    for (int r = 0; r < RowCount(); ++r) {
        std::string s = std::string("\\trowd") + align + "\\trgaph" + Num(h(gap)) + "\\trleft" + Num(leftTw) + itap;
        if (r < HeadingRowCount()) s += "\\trhdr";
        if (const int height = Rows().Items(r)->GetBestHeight(); height > 0) s += "\\trrh" + Num(tables.Twips(height));
        const std::string hp = Num(tables.Twips(CellHPadding())), vp = Num(tables.Twips(CellVPadding()));
        s += "\\trpaddl" + hp + "\\trpaddt" + vp + "\\trpaddr" + hp + "\\trpaddb" + vp +
             "\\trpaddfl3\\trpaddft3\\trpaddfr3\\trpaddfb3";
        if (CellHSpacing() >= 0 || CellVSpacing() >= 0 || BorderVSpacing() > 0) {
            s += "\\trspdl" + Num(h(CellHSpacing())) + "\\trspdr" + Num(h(CellHSpacing())) + "\\trspdfl3\\trspdfr3";
            s += "\\trspdt" + Num(h(r == 0 ? BorderVSpacing() : CellVSpacing())) + "\\trspdft3";
            s += "\\trspdb" + Num(h(r == RowCount() - 1 ? BorderVSpacing() : CellVSpacing())) + "\\trspdfb3";
        }
        if (BestWidth() > 0) s += "\\trwWidth" + Num(tables.Twips(int64_t{BestWidth()} + 2 * int64_t{BorderWidth()})) + "\\trftsWidth3";
        else if (BestWidth() < 0) s += "\\trwWidth" + Num(-int64_t{BestWidth()} * 50) + "\\trftsWidth2";
        else s += Options().Contains(TRVTableOption::rvtoRTFAllowAutofit) ? "\\trftsWidth1\\trautofit1" : "\\trftsWidth1";
        if (!PrintOptions().Contains(TRVTablePrintOption::rvtoRowsSplit)) s += "\\trkeep\\trkeepfollow";
        if (r == RowCount() - 1) s += "\\lastrow";
        s += "\\ravedovetbw" + Num(BestWidth());
        s += BorderGroup("tr", BorderStyle(), BorderWidth(), BorderColor(), BorderLightColor(), &VisibleBorders(), tables);
        s += rvData.GetExtraRTFCode(TRVRTFSaveArea::rv_rtfs_RowProps, this, r, -1, false);
        // The cell definitions: one per grid position not covered from the left, in pieces where its
        // cell spans a column edge that no row ends a cell at.
        std::vector<std::pair<int, bool>> groups; // per definition: its column, and whether it is the first piece
        for (int c = 0; c < ColCount(); ++c) {
            int mr = r, mc = c;
            TRVTableCellData* main = Rows().GetMainCell(r, c, mr, mc);
            if (c > mc) continue;
            TRVTableCellData* here = GetCells(r, c);
            const int last = std::clamp(mc + main->ColSpan - 1, 0, ColCount() - 1);
            // The cell's properties, the same for each of its pieces.
            std::string cell = BorderGroup("cl", CellBorderStyle(), CellBorderWidth(),
                                           main->BorderColor() == clNone ? CellBorderColor() : main->BorderColor(),
                                           main->BorderLightColor() == clNone ? CellBorderLightColor() : main->BorderLightColor(),
                                           &main->VisibleBorders(), tables);
            const TColor shade = main->Color() == clNone ? Color() : main->Color();
            if (shade != clNone) cell += "\\clcbpat" + Num(tables.ColorIndex(shade));
            const TRVCellVAlign v = EffectiveVAlign(*this, *main, mr);
            if (v == TRVCellVAlign::rvcMiddle) cell += "\\clvertalc";
            else if (v == TRVCellVAlign::rvcBottom) cell += "\\clvertalb";
            cell += rvData.GetExtraRTFCode(TRVRTFSaveArea::rv_rtfs_CellProps, this, r, c, false);
            std::string vertical;
            if (here && main->RowSpan > 1) vertical += "\\clvmgf";
            if (r > mr) vertical += "\\clvmrg";
            for (int from = c; from <= last;) {
                int to = from;
                while (to < last && edgeUsed[static_cast<size_t>(to)]) ++to;
                const bool first = from == c, pieces = first && to < last;
                s += vertical;
                if (pieces) s += "\\clmgf";
                else if (!first) s += "\\clmrg";
                if (here && first) {
                    if (here->BestWidth() > 0)
                        s += Options().Contains(TRVTableOption::rvtoRTFSaveCellPixelBestWidth)
                                 ? "\\clwWidth" + Num(tables.Twips(here->BestWidth())) + "\\clftsWidth3"
                                 : std::string("\\clwWidth0");
                    else if (here->BestWidth() < 0) s += "\\clwWidth" + Num(-int64_t{here->BestWidth()} * 50) + "\\clftsWidth2";
                    else s += "\\clftsWidth1";
                    s += "\\ravedovecbw" + Num(here->BestWidth()) + "\\ravedovecbh" + Num(here->BestHeight());
                }
                s += cell + "\\cellx" + Num(right(to));
                groups.emplace_back(c, first);
                from = to + 1;
            }
        }
        WriteRTF(stream, (nested ? "{" : "{" + s) + "\\pard\\intbl" + itap + "{");
        // A row that starts a new page: its first paragraph says \pagebb (an empty paragraph of its own
        // when the row's first position is covered from above).
        tables.RowPageBreak = Rows().Items(r)->PageBreakBefore;
        for (const auto& [c, first] : groups) {
            WriteRTF(stream, "{");
            if (TRVTableCellData* cell = first ? GetCells(r, c) : nullptr)
                cell->SaveRTFToStream(stream, path, false, level + 1, clNone, nullptr, &tables, true, nullptr, nullptr);
            else if (std::exchange(tables.RowPageBreak, false))
                WriteRTF(stream, "\\pard\\intbl" + itap + "\\pagebb");
            WriteRTF(stream, nested ? "\\nestcell}" : "\\cell}");
        }
        tables.RowPageBreak = false;
        WriteRTF(stream, nested ? "}{\\*\\nesttableprops" + s + "\\pard\\intbl" + itap + "\\nestrow}}"
                                : "}\\pard\\intbl" + itap + "\\row}");
    }
    rvData.State.Include(TRVState::rvstRTFSkipPar);
}

} // namespace brimlow
