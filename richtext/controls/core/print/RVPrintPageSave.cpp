// One printed page as RVF: the part of the laid-out copy that the page shows.
//
// A page's main text is a run of page units (RVPaginator.h): it starts where its first unit starts and
// ends where the next page's first unit starts. A unit that a page boundary splits (a tall picture)
// belongs to the page it starts on. A table that the page boundary cuts stands on the page with the
// rows of it that the page shows (a TRVTablePrintPart), heading rows first when the page repeats them;
// a cell whose rows a page boundary cuts writes the lines of its content that stand on the page.
#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "richtext/controls/core/layout/RVTableLayout.h"
#include "richtext/controls/core/print/RVPrint.h"
#include "platform/core/Stream.h"
#include "richtext/formats/RVLayoutInfo.h"
#include "richtext/model/RVPrintParts.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

namespace {

// Where line `line` of paragraph p starts: its first display item's item and offset.
void LineStart(const TCustomRVFormattedData& doc, const TRVFormattedParagraph& p, const TRVFormattedLine& line,
               int& itemNo, int& offs) {
    itemNo = p.FirstItemNo;
    offs = doc.GetOffsBeforeItem(p.FirstItemNo);
    if (line.DrawItemCount > 0) {
        const TRVDrawLineInfo& dli = p.DrawItems[static_cast<size_t>(line.FirstDrawItem)];
        itemNo = dli.ItemNo;
        offs = doc.GetItem(dli.ItemNo)->IsText() ? dli.Offs : doc.GetOffsBeforeItem(dli.ItemNo);
    }
}

// The range from (startItemNo, startOffs) to just before (endItemNo, endOffs); endItemNo -1: to the end.
void MakeRange(const TCustomRVData& doc, int startItemNo, int startOffs, int endItemNo, int endOffs, TRVSaveRange& r) {
    r.StartItemNo = startItemNo;
    r.StartOffs = startOffs;
    if (endItemNo < 0) {
        r.EndItemNo = doc.ItemCount() - 1;
        r.EndOffs = doc.GetOffsAfterItem(r.EndItemNo);
    } else if (endOffs > doc.GetOffsBeforeItem(endItemNo)) {
        r.EndItemNo = endItemNo;
        r.EndOffs = endOffs;
    } else {
        r.EndItemNo = endItemNo - 1;
        r.EndOffs = r.EndItemNo >= 0 ? doc.GetOffsAfterItem(r.EndItemNo) : 0;
    }
    if (r.EndItemNo < r.StartItemNo) r.StartItemNo = -1;
}

// Saves doc as a page save of range r (a layout block tells what the page cuts).
bool SaveRange(TCustomRVFormattedData& doc, const TRVSaveRange& r, TStream& stream, TColor color) {
    doc.OnGetPageRange = [&r](TRVSaveRange& out) { out = r; };
    struct Reset {
        TCustomRVFormattedData& D;
        ~Reset() { D.OnGetPageRange = nullptr; }
    } reset{doc};
    TRVLayoutInfo layout;
    return doc.SaveRVFToStreamEx(stream, TRVFSaveScope::rvfss_Page, color, nullptr, &layout);
}

} // namespace

// The page layout of one table of the copy: which of its units stand on which page.
class TRVPrint::TTablePages {
public:
    TTablePages(const TRVPrint& print, int itemNo) : P(print), ItemNo(itemNo) {
        const TCustomRVFormattedData& doc = *print.MainCopy();
        Table = dynamic_cast<TRVTableItemInfo*>(doc.GetItem(itemNo));
        const int para = doc.FindParagraphOfItem(itemNo);
        if (para >= 0) {
            const TRVFormattedParagraph& p = doc.Paragraphs[static_cast<size_t>(para)];
            for (const TRVDrawLineInfo& dli : p.DrawItems)
                if (dli.ItemNo == itemNo) TableTop = p.Top + dli.Top;
        }
    }
    // The page (from 1) of the first unit of row `row`; 0 when no unit of it is known.
    int PageOfRow(int row) const {
        for (size_t u = 0; u < P.FUnits.size(); ++u)
            if (P.FUnits[u].Flow == 0 && P.FUnits[u].ItemNo == ItemNo && P.FUnits[u].Row == row) return P.PageOfUnit(static_cast<int>(u));
        return 0;
    }
    // Per page the cell (row .. row + rowSpan - 1) stands on, in order: the document band it takes there.
    std::vector<std::pair<double, double>> CellBands(int row, int rowSpan) const {
        std::map<int, std::pair<double, double>> bands;
        for (size_t u = 0; u < P.FUnits.size(); ++u) {
            const TRVPageUnit& unit = P.FUnits[u];
            if (unit.Flow != 0 || unit.ItemNo != ItemNo || unit.Row < row || unit.Row >= row + rowSpan) continue;
            const int page = P.PageOfUnit(static_cast<int>(u));
            auto [it, added] = bands.emplace(page, std::make_pair(unit.Top, unit.Bottom));
            if (!added) {
                it->second.first = std::min(it->second.first, unit.Top);
                it->second.second = std::max(it->second.second, unit.Bottom);
            }
        }
        std::vector<std::pair<double, double>> out;
        for (const auto& [page, band] : bands) out.push_back(band);
        return out;
    }

    const TRVPrint& P;
    int ItemNo;
    TRVTableItemInfo* Table = nullptr;
    double TableTop = 0;
};

namespace {

// What the page layout keeps of one cell: the bands of the document its content stands in, one per page.
class TCellPages : public TRVCellPrintData {
public:
    TCellPages(TRVTableItemInfo& table, TRVTableCellData& cell, double tableTop, std::vector<std::pair<double, double>> bands)
        : Cell(cell), Bands(std::move(bands)) {
        RVCellContentOrigin(table, cell, OriginX, OriginY);
        OriginY += tableTop;
    }
    bool SavesPageWise() const override { return Bands.size() > 1; }
    bool SavePageAsRVF(TStream& stream, int page) override {
        if (page < 1 || static_cast<size_t>(page) > Bands.size()) return false;
        // The lines whose tops stand in the page's band (cuts fall between lines).
        const double from = Bands[static_cast<size_t>(page) - 1].first, to = Bands[static_cast<size_t>(page) - 1].second;
        int startItemNo = -1, startOffs = 0, endItemNo = -1, endOffs = 0;
        for (const TRVFormattedParagraph& p : Cell.Paragraphs)
            for (const TRVFormattedLine& line : p.Lines) {
                const double top = OriginY + p.Top + line.Top;
                if (top + 1e-6 < from) continue;
                if (top + 1e-6 >= to && page < static_cast<int>(Bands.size())) {
                    if (endItemNo < 0) LineStart(Cell, p, line, endItemNo, endOffs);
                    continue;
                }
                if (startItemNo < 0) LineStart(Cell, p, line, startItemNo, startOffs);
            }
        TRVSaveRange r;
        if (startItemNo >= 0) MakeRange(Cell, startItemNo, startOffs, endItemNo, endOffs, r);
        return SaveRange(Cell, r, stream, clNone);
    }

private:
    TRVTableCellData& Cell;
    std::vector<std::pair<double, double>> Bands;
    double OriginX = 0, OriginY = 0;
};

// The rows of a table on one page, with the page layout's data of the cells that page boundaries cut.
class TTablePart : public TRVTablePrintPart {
public:
    TRVCellPrintData* GetCellPrintData(int row, int col) const override {
        for (const auto& [r, c, data] : Cells)
            if (r == row && c == col) return data.get();
        return nullptr;
    }
    std::vector<std::tuple<int, int, std::unique_ptr<TCellPages>>> Cells;
};

} // namespace

int TRVPrint::PageOfUnit(int unit) const {
    for (size_t n = 0; n < FPageUnits.size(); ++n)
        if (unit >= FPageUnits[n].first && unit < FPageUnits[n].second) return static_cast<int>(n) + 1;
    return 0;
}

bool TRVPrint::SavePageAsRVF(TStream& stream, int pageNo) {
    if (pageNo < 1 || pageNo > PagesCount() || !MainCopy() || !FSource) return false;
    TRVRootData& doc = *MainCopy();
    if (doc.ItemCount() == 0) return true;
    const auto [first, last] = FPageUnits[static_cast<size_t>(pageNo) - 1];
    const int mainEnd = static_cast<int>(std::count_if(FUnits.begin(), FUnits.end(), [](const TRVPageUnit& u) { return u.Flow == 0; }));
    auto tableStartsAt = [&](int u) {
        return FUnits[static_cast<size_t>(u)].Row >= 0 &&
               (u == 0 || FUnits[static_cast<size_t>(u) - 1].ItemNo != FUnits[static_cast<size_t>(u)].ItemNo ||
                FUnits[static_cast<size_t>(u) - 1].Row < 0);
    };
    // The rows of table itemNo among the page's units.
    std::vector<std::unique_ptr<TTablePart>> parts;
    auto makePart = [&](int itemNo) -> TRVMultiDrawItemPart* {
        TTablePages pages(*this, itemNo);
        if (!pages.Table) return nullptr;
        int top = -1, bottom = -1;
        for (int u = first; u < last; ++u)
            if (FUnits[static_cast<size_t>(u)].ItemNo == itemNo && FUnits[static_cast<size_t>(u)].Row >= 0) {
                if (top < 0) top = FUnits[static_cast<size_t>(u)].Row;
                bottom = FUnits[static_cast<size_t>(u)].Row;
            }
        if (top < 0) return nullptr;
        auto part = std::make_unique<TTablePart>();
        for (int row = top; row <= bottom + 1; ++row) part->Rows.push_back(row);
        TRVTableItemInfo& t = *pages.Table;
        bool cut = false;
        for (int c = 0; c < t.ColCount(); ++c) {
            int mr = 0, mc = 0;
            t.Rows().GetMainCell(top, c, mr, mc);
            const int firstPage = pages.PageOfRow(mr);
            const int cellPage = firstPage > 0 ? std::max(1, pageNo - firstPage + 1) : 1;
            part->TopCutLines.push_back(cellPage);
            cut = cut || cellPage > 1;
        }
        if (!cut) part->TopCutLines.clear();
        // Cells that page boundaries cut keep their pages.
        for (int r = 0; r < t.RowCount(); ++r)
            for (int c = 0; c < t.ColCount(); ++c)
                if (TRVTableCellData* cell = t.GetCells(r, c)) {
                    auto bands = pages.CellBands(r, cell->RowSpan);
                    if (bands.size() > 1)
                        part->Cells.emplace_back(r, c, std::make_unique<TCellPages>(t, *cell, pages.TableTop, std::move(bands)));
                }
        parts.push_back(std::move(part));
        return parts.back().get();
    };

    TRVSaveRange r;
    if (first < last) {
        const TRVPageUnit& s = FUnits[static_cast<size_t>(first)];
        int startOffs = s.Offs;
        if (s.Row >= 0 || !doc.GetItem(s.ItemNo)->IsText()) startOffs = doc.GetOffsBeforeItem(s.ItemNo);
        // A table that goes on beyond the page: the page ends with the rows of it that it shows.
        const bool tableGoesOn = last < mainEnd && FUnits[static_cast<size_t>(last)].Row >= 0 && !tableStartsAt(last);
        if (last >= mainEnd) {
            MakeRange(doc, s.ItemNo, startOffs, -1, 0, r);
        } else if (tableGoesOn) {
            const int tableNo = FUnits[static_cast<size_t>(last)].ItemNo;
            r.StartItemNo = s.ItemNo;
            r.StartOffs = startOffs;
            r.EndItemNo = tableNo;
            r.EndOffs = doc.GetOffsAfterItem(tableNo);
            if (s.Row < 0 || s.ItemNo != tableNo) r.EndPart = makePart(tableNo);
        } else {
            const TRVPageUnit& e = FUnits[static_cast<size_t>(last)];
            MakeRange(doc, s.ItemNo, startOffs, e.ItemNo, e.Row >= 0 ? 0 : e.Offs, r);
        }
        // A page that begins inside a table, or shows only a middle part of one, starts with its rows.
        if (s.Row >= 0 && (!tableStartsAt(first) || (tableGoesOn && FUnits[static_cast<size_t>(last)].ItemNo == s.ItemNo)))
            r.StartPart = makePart(s.ItemNo);
    }
    // Saved as the source's RVF, with picture and control bodies and the layout block.
    const TRVFOptions saved = doc.GetRVFOptions();
    TRVFOptions options = FSource->PrintData().GetAbsoluteRootData()->GetRVFOptions();
    options.Include(TRVFOption::rvfoSavePicturesBody).Include(TRVFOption::rvfoSaveControlsBody).Include(TRVFOption::rvfoSaveLayout);
    doc.SetRVFOptions(options);
    bool ok = false;
    try {
        ok = SaveRange(doc, r, stream, clNone);
    } catch (...) {
        doc.SetRVFOptions(saved);
        throw;
    }
    doc.SetRVFOptions(saved);
    return ok;
}

} // namespace brimlow
