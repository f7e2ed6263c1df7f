#include "richtext/controls/core/print/RVPaginator.h"

#include <algorithm>
#include <cmath>

#include "richtext/controls/core/layout/RVTableLayout.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

namespace {

constexpr double kEpsilon = 1e-6;

// The smallest piece height of a picture on the line, or 0 when nothing on it may split. A picture splits
// only when shown at its own height (a stretched one is drawn whole).
double SplitPieceOfLine(const TCustomRVFormattedData& doc, const TRVFormattedParagraph& p, const TRVFormattedLine& line) {
    double piece = 0;
    for (int d = line.FirstDrawItem; d < line.FirstDrawItem + line.DrawItemCount; ++d) {
        const auto* pic = dynamic_cast<const TRVGraphicItemInfo*>(doc.GetItem(p.DrawItems[static_cast<size_t>(d)].ItemNo));
        if (!pic || pic->MinHeightOnPage() <= 0) continue;
        if (pic->Image && pic->ImageHeight > 0 && pic->ImageHeight != pic->Image->Height()) continue;
        piece = std::max(piece, static_cast<double>(pic->MinHeightOnPage()));
    }
    return piece;
}

// Widens bottom to the lowest float (a picture aligned rvvaLeft or rvvaRight) of the line (document
// coordinates).
void AddFloats(const TCustomRVFormattedData& doc, const TRVFormattedParagraph& p, const TRVFormattedLine& line,
               double& bottom) {
    for (int d = line.FirstDrawItem; d < line.FirstDrawItem + line.DrawItemCount; ++d) {
        const TRVDrawLineInfo& dli = p.DrawItems[static_cast<size_t>(d)];
        const auto* rect = dynamic_cast<const TRVRectItemInfo*>(doc.GetItem(dli.ItemNo));
        if (rect && (rect->VAlign == TRVVAlign::rvvaLeft || rect->VAlign == TRVVAlign::rvvaRight))
            bottom = std::max(bottom, p.Top + dli.Top + dli.Height);
    }
}

// Row bounds of a laid-out table, in table coordinates: [0] its top, [rows] its bottom, and between two
// rows the middle of the spacing between their cell borders.
std::vector<double> RowBounds(const TRVTableItemInfo& t) {
    const TRVTableItemFormattingInfo& fmt = *t.Fmt;
    const int rows = t.RowCount();
    const double cbw = std::max(0, t.CellBorderWidth());
    const double space = std::max(-cbw, static_cast<double>(t.CellVSpacing()));
    std::vector<double> b(static_cast<size_t>(rows) + 1);
    b[0] = 0;
    for (int r = 1; r < rows; ++r) b[static_cast<size_t>(r)] = fmt.RowStarts[r] - cbw - space / 2;
    b[static_cast<size_t>(rows)] = fmt.FHeight;
    return b;
}

// Where row r may be cut, in table coordinates strictly between from and to, ascending: the bottoms of
// the lines of the cells over the row that fall inside no line of any of those cells.
std::vector<double> RowCuts(const TRVTableItemInfo& t, int r, double from, double to) {
    std::vector<std::pair<double, double>> lines; // top, bottom
    std::vector<const TRVTableCellData*> seen;
    for (int c = 0; c < t.ColCount(); ++c) {
        int mr = r, mc = c;
        const TRVTableCellData* cell = t.Rows().GetMainCell(r, c, mr, mc);
        if (!cell || std::find(seen.begin(), seen.end(), cell) != seen.end()) continue;
        seen.push_back(cell);
        double cx = 0, cy = 0;
        RVCellContentOrigin(t, *cell, cx, cy);
        for (const TRVFormattedParagraph& p : cell->Paragraphs)
            for (const TRVFormattedLine& line : p.Lines) {
                const double top = cy + p.Top + line.Top;
                lines.emplace_back(top, top + line.Height);
            }
    }
    std::sort(lines.begin(), lines.end());
    // The union of the lines' insides, as disjoint spans in order.
    std::vector<std::pair<double, double>> inside;
    for (const auto& l : lines) {
        if (!inside.empty() && l.first < inside.back().second - kEpsilon) inside.back().second = std::max(inside.back().second, l.second);
        else inside.push_back(l);
    }
    std::vector<double> cuts;
    for (const auto& l : lines) {
        const double y = l.second;
        if (y <= from + kEpsilon || y >= to - kEpsilon) continue;
        auto it = std::upper_bound(inside.begin(), inside.end(), std::make_pair(y, y),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
        const bool cutsALine = it != inside.begin() && std::prev(it)->first < y - kEpsilon && y < std::prev(it)->second - kEpsilon;
        if (!cutsALine) cuts.push_back(y);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end(), [](double a, double b) { return std::abs(a - b) < kEpsilon; }), cuts.end());
    return cuts;
}

// A footnote shown at document coordinate Y.
struct TPlacedFootnote {
    double Y = 0;
    int Note = 0;
};

// The footnotes of a laid-out document whose top is at document coordinate top, in document order,
// each at the top of the line that shows its mark; those of nested tables' cells too.
void AddCellFootnotes(const TCustomRVFormattedData& doc, double top, const TRVFootnoteIndex& index,
                      std::vector<TPlacedFootnote>& out);

// The footnotes in the cells of a laid-out table whose top is at document coordinate tableTop, cell by
// cell in the model's order.
void AddTableFootnotes(const TRVTableItemInfo& t, double tableTop, const TRVFootnoteIndex& index,
                       std::vector<TPlacedFootnote>& out) {
    for (int r = 0; r < t.RowCount(); ++r)
        for (int c = 0; c < t.ColCount(); ++c) {
            const TRVTableCellData* cell = t.GetCells(r, c);
            if (!cell) continue;
            double cx = 0, cy = 0;
            RVCellContentOrigin(t, *cell, cx, cy);
            AddCellFootnotes(*cell, tableTop + cy, index, out);
        }
}

void AddCellFootnotes(const TCustomRVFormattedData& doc, double top, const TRVFootnoteIndex& index,
                      std::vector<TPlacedFootnote>& out) {
    for (const TRVFormattedParagraph& p : doc.Paragraphs)
        for (const TRVFormattedLine& line : p.Lines)
            for (int d = line.FirstDrawItem; d < line.FirstDrawItem + line.DrawItemCount; ++d) {
                const TRVDrawLineInfo& dli = p.DrawItems[static_cast<size_t>(d)];
                if (d > line.FirstDrawItem && p.DrawItems[static_cast<size_t>(d) - 1].ItemNo == dli.ItemNo) continue;
                const TCustomRVItemInfo* item = doc.GetItem(dli.ItemNo);
                if (const auto found = index.find(item); found != index.end())
                    out.push_back(TPlacedFootnote{top + p.Top + line.Top, found->second});
                else if (const auto* table = dynamic_cast<const TRVTableItemInfo*>(item))
                    AddTableFootnotes(*table, top + p.Top + dli.Top, index, out);
            }
}

// The units of a table standing alone on its line: the pieces of every row. base is the line's unit
// (its bounds include the paragraph's spacing); tableTop is the table's top in document coordinates.
// The footnotes of its cells refer from the piece that holds their line.
void AddTableUnits(const TRVTableItemInfo& t, const TRVPageUnit& base, double tableTop, const TRVFootnoteIndex& index,
                   std::vector<TRVPageUnit>& out) {
    const int rows = t.RowCount();
    const size_t first = out.size();
    std::vector<TPlacedFootnote> notes;
    AddTableFootnotes(t, tableTop, index, notes);
    // Each note goes to the last of the table's units that starts at or above its line.
    auto attachNotes = [&] {
        for (const TPlacedFootnote& n : notes) {
            size_t k = first;
            while (k + 1 < out.size() && out[k + 1].Top <= n.Y + kEpsilon) ++k;
            out[k].Footnotes.push_back(n.Note);
        }
    };
    if (rows == 0 || t.Fmt->RowStarts.Count() != rows) {
        out.push_back(base);
        attachNotes();
        return;
    }
    const std::vector<double> bounds = RowBounds(t);
    const int heading = t.CanUseHeadingRowCount() ? std::min(t.HeadingRowCount(), rows) : 0;
    // A break before the first body row (or before a heading row) is not made.
    const int firstBreakRow = std::clamp(t.HeadingRowCount(), 0, rows) + 1;
    const bool split = t.PrintOptions().Contains(TRVTablePrintOption::rvtoRowsSplit);
    for (int r = 0; r < rows; ++r) {
        const double top = r == 0 ? base.Top : tableTop + bounds[static_cast<size_t>(r)];
        const double bottom = r + 1 == rows ? base.Bottom : tableTop + bounds[static_cast<size_t>(r) + 1];
        std::vector<double> edges{top};
        for (double y : RowCuts(t, r, top - tableTop, bottom - tableTop)) edges.push_back(tableTop + y);
        edges.push_back(bottom);
        for (size_t k = 0; k + 1 < edges.size(); ++k) {
            TRVPageUnit u;
            u.Flow = base.Flow;
            u.Para = base.Para;
            u.Row = r;
            u.ItemNo = base.ItemNo;
            u.Top = edges[k];
            u.Bottom = edges[k + 1];
            u.FirstLine = k == 0;
            u.LastLine = k + 2 == edges.size();
            if (u.FirstLine) u.BreakBefore = r == 0 ? base.BreakBefore : r >= firstBreakRow && t.Rows().Items(r)->PageBreakBefore;
            u.KeepTogether = !split;
            u.KeepWithNext = u.LastLine && (r < heading || (r + 1 == rows && base.KeepWithNext));
            if (r == 0 && k == 0) u.Footnotes = base.Footnotes;
            if (r >= heading && heading > 0) {
                u.HeadTop = tableTop;
                u.HeadBottom = tableTop + bounds[static_cast<size_t>(heading)];
            }
            out.push_back(std::move(u));
        }
    }
    attachNotes();
}

} // namespace

void RVCollectPageUnits(const TCustomRVFormattedData& doc, int flow, const TRVFootnoteIndex& footnoteIndex,
                        std::vector<TRVPageUnit>& out) {
    TRVStyle* style = doc.GetRVStyle();
    double floatBottom = 0; // of the floats met so far (document coordinates)
    for (size_t pi = 0; pi < doc.Paragraphs.size(); ++pi) {
        const TRVFormattedParagraph& p = doc.Paragraphs[pi];
        const TCustomRVItemInfo* first = doc.GetItem(p.FirstItemNo);
        TRVParaOptions options;
        if (style && first->ParaNo >= 0 && first->ParaNo < style->ParaStyles().Count())
            options = style->ParaStyles().Items(first->ParaNo).Options();
        const bool breakBefore = first->ItemOptions.Contains(TRVItemOption::rvioPageBreakBefore);
        const size_t lines = std::max<size_t>(1, p.Lines.size());
        for (size_t li = 0; li < lines; ++li) {
            TRVPageUnit u;
            u.Flow = flow;
            u.Para = static_cast<int>(pi);
            u.FirstLine = li == 0;
            u.LastLine = li + 1 == lines;
            u.Top = p.Top + (u.FirstLine || p.Lines.empty() ? 0 : p.Lines[li].Top);
            u.Bottom = u.LastLine ? p.Top + p.Height : p.Top + p.Lines[li + 1].Top;
            u.BreakBefore = u.FirstLine && breakBefore;
            u.KeepTogether = options.Contains(TRVParaOption::rvpaoKeepLinesTogether);
            u.KeepWithNext = options.Contains(TRVParaOption::rvpaoKeepWithNext);
            u.ItemNo = p.FirstItemNo;
            if (!p.Lines.empty()) {
                const TRVFormattedLine& line = p.Lines[li];
                if (line.DrawItemCount > 0) {
                    u.ItemNo = p.DrawItems[static_cast<size_t>(line.FirstDrawItem)].ItemNo;
                    u.Offs = p.DrawItems[static_cast<size_t>(line.FirstDrawItem)].Offs;
                }
                u.MinPiece = SplitPieceOfLine(doc, p, line);
                for (int d = line.FirstDrawItem; d < line.FirstDrawItem + line.DrawItemCount; ++d) {
                    const int itemNo = p.DrawItems[static_cast<size_t>(d)].ItemNo;
                    if (d > line.FirstDrawItem && p.DrawItems[static_cast<size_t>(d) - 1].ItemNo == itemNo) continue;
                    if (const auto found = footnoteIndex.find(doc.GetItem(itemNo)); found != footnoteIndex.end())
                        u.Footnotes.push_back(found->second);
                }
                if (line.DrawItemCount == 1) {
                    const TRVDrawLineInfo& dli = p.DrawItems[static_cast<size_t>(line.FirstDrawItem)];
                    if (const auto* table = dynamic_cast<const TRVTableItemInfo*>(doc.GetItem(dli.ItemNo))) {
                        AddTableUnits(*table, u, p.Top + dli.Top, footnoteIndex, out);
                        continue;
                    }
                }
                // A line that starts beside a float (of this paragraph or one above) goes to the page of
                // the float's line: a float is never cut between pages.
                u.BesideFloat = !out.empty() && out.back().Flow == flow && p.Top + line.Top < floatBottom - kEpsilon;
                AddFloats(doc, p, line, floatBottom);
            }
            out.push_back(std::move(u));
        }
    }
}

namespace {

class TPaginator {
public:
    TPaginator(const std::vector<TRVPageUnit>& units, const std::vector<double>& noteHeights, double pageHeight)
        : U(units), NoteH(noteHeights), H(std::max(1.0, pageHeight)) {}

    std::vector<TRVPrintPage> Run() {
        size_t i = 0;
        double offset = 0; // how much of unit i earlier pages took
        while (i < U.size()) {
            // A page that continues a table starts with its heading rows.
            const double head = offset == 0 ? HeadingHeight(i) : 0;
            const double room = H - head;
            // What fits: whole units from i on.
            double body = 0, notes = 0;
            size_t j = i;
            while (j < U.size()) {
                if (j > i && U[j].BreakBefore) break;
                const double add = Height(j) - (j == i ? offset : 0);
                const double addNotes = NotesOf(j, notes > 0);
                if (body + add + notes + addNotes > room + kEpsilon) break;
                body += add;
                notes += addNotes;
                ++j;
            }
            Pages.emplace_back();
            Pages.back().FirstUnit = static_cast<int>(i);
            Pages.back().FirstOffset = offset;
            if (head > 0) AddHeading(i);
            if (j == i) {
                // Unit i alone does not fit.
                PlaceOversized(i, offset, room);
                continue;
            }
            size_t end = j;
            if (end < U.size() && !U[end].BreakBefore) end = ApplyKeepRules(i, end, room);
            for (size_t k = i; k < end; ++k) AddBand(k, k == i ? offset : 0, 1);
            AddFootnotes(i, end);
            i = end;
            offset = 0;
        }
        return std::move(Pages);
    }

private:
    double Height(size_t k) const { return U[k].Bottom - U[k].Top; }
    double NotesOf(size_t k, bool ruleTaken) const {
        double h = 0;
        for (int n : U[k].Footnotes)
            if (n >= 0 && static_cast<size_t>(n) < NoteH.size()) h += NoteH[static_cast<size_t>(n)];
        if (h > 0 && !ruleTaken) h += kRVFootnoteRuleSpace;
        return h;
    }
    // Whether units a and b belong to one paragraph (or one table row).
    bool SameParagraph(size_t a, size_t b) const {
        return U[a].Flow == U[b].Flow && U[a].Para == U[b].Para && U[a].Row == U[b].Row;
    }
    size_t ParagraphStart(size_t k) const {
        while (k > 0 && !U[k].FirstLine && SameParagraph(k - 1, k)) --k;
        return k;
    }
    // The heading rows to draw atop a page that starts with unit k: their height, or 0 when there are
    // none or they and the rest of the row of unit k do not fit a page together.
    double HeadingHeight(size_t k) const {
        const double head = U[k].HeadBottom - U[k].HeadTop;
        if (head <= kEpsilon) return 0;
        return head + ParagraphHeight(k) <= H + kEpsilon ? head : 0;
    }
    void AddHeading(size_t k) {
        Pages.back().Bands.push_back(TRVPageBand{U[k].Flow, U[k].HeadTop, U[k].HeadBottom, 0, 1});
    }
    double ParagraphHeight(size_t start) const {
        double h = 0;
        for (size_t k = start; k < U.size() && SameParagraph(start, k); ++k) {
            h += Height(k);
            if (U[k].LastLine) break;
        }
        return h;
    }

    // The end of a page that would break before unit end, moved back by the keep rules; the rules give
    // way when they would leave the page empty.
    size_t ApplyKeepRules(size_t start, size_t end, double room) const {
        size_t e = end;
        for (bool changed = true; changed && e > start;) {
            changed = false;
            if (!U[e].FirstLine && SameParagraph(e - 1, e) && U[e].KeepTogether) {
                const size_t s = ParagraphStart(e);
                if (s < e && ParagraphHeight(s) <= room + kEpsilon) {
                    e = s;
                    changed = true;
                }
            } else if (U[e].FirstLine && U[e - 1].LastLine && U[e - 1].KeepWithNext && U[e - 1].Flow == U[e].Flow) {
                e -= 1;
                changed = true;
            } else if (U[e].BesideFloat) {
                e -= 1;
                changed = true;
            }
        }
        return e > start ? e : end;
    }

    // Unit i (from offset on) is taller than the room a page has for it: a piece of it when it may split,
    // else all of it drawn smaller. The page is already started.
    void PlaceOversized(size_t& i, double& offset, double pageRoom) {
        const TRVPageUnit& u = U[i];
        const double notes = NotesOf(i, false);
        const double room = std::max(1.0, pageRoom - notes);
        const double rest = Height(i) - offset;
        if (u.MinPiece > 0) {
            double take = room;
            // The piece left for later pages must not fall below the smallest piece either.
            if (rest - take < u.MinPiece) take = rest - u.MinPiece;
            if (take < std::min(u.MinPiece, room)) take = std::min(u.MinPiece, room);
            take = std::min(take, rest);
            AddBand(i, offset, 1, offset + take);
            offset += take;
            if (offset >= Height(i) - kEpsilon) {
                AddFootnotes(i, i + 1);
                ++i;
                offset = 0;
            }
            return;
        }
        AddBand(i, offset, room / rest);
        AddFootnotes(i, i + 1);
        ++i;
        offset = 0;
    }

    // Unit k from `from` (relative to its top) to `to` (default: its bottom) as the next band of the
    // last page, joined to the band before when that one ends where it begins.
    void AddBand(size_t k, double from, double scale, double to = -1) {
        TRVPrintPage& page = Pages.back();
        const double top = U[k].Top + from;
        const double bottom = to < 0 ? U[k].Bottom : U[k].Top + to;
        double pageTop = 0;
        if (!page.Bands.empty()) pageTop = page.Bands.back().PageTop + page.Bands.back().Height();
        if (!page.Bands.empty() && scale == 1 && page.Bands.back().Scale == 1 && page.Bands.back().Flow == U[k].Flow &&
            std::abs(page.Bands.back().DocBottom - top) < kEpsilon) {
            page.Bands.back().DocBottom = bottom;
            return;
        }
        page.Bands.push_back(TRVPageBand{U[k].Flow, top, bottom, pageTop, scale});
    }

    void AddFootnotes(size_t from, size_t to) {
        TRVPrintPage& page = Pages.back();
        for (size_t k = from; k < to; ++k)
            for (int n : U[k].Footnotes) page.Footnotes.push_back(TRVPageFootnote{n, 0, 0});
        // Stacked from the page's foot upwards, in order.
        double y = H;
        for (auto it = page.Footnotes.rbegin(); it != page.Footnotes.rend(); ++it) {
            const double h = it->Note >= 0 && static_cast<size_t>(it->Note) < NoteH.size() ? NoteH[static_cast<size_t>(it->Note)] : 0;
            y -= h;
            it->PageTop = y;
        }
        page.RuleTop = y - kRVFootnoteRuleSpace;
    }

    const std::vector<TRVPageUnit>& U;
    const std::vector<double>& NoteH;
    const double H;
    std::vector<TRVPrintPage> Pages;
};

} // namespace

std::vector<TRVPrintPage> RVPaginate(const std::vector<TRVPageUnit>& units, const std::vector<double>& footnoteHeights,
                                     double pageHeight, bool numberPerPage) {
    std::vector<TRVPrintPage> pages = TPaginator(units, footnoteHeights, pageHeight).Run();
    int number = 0;
    for (TRVPrintPage& page : pages) {
        if (numberPerPage) number = 0;
        for (TRVPageFootnote& note : page.Footnotes) note.Number = ++number;
    }
    return pages;
}

} // namespace brimlow
