/*
 * Divides formatted documents into printed pages in two steps. RVCollectPageUnits appends one unit
 * per line of a flow, with its break rules and footnotes; RVPaginate then fills pages from the
 * units in order. A page takes whole units while they and their footnotes fit, its end moves back
 * where paragraphs ask to stay together, and a unit too tall for a page is split or shrunk.
 * Footnotes are numbered last, when it is known which page holds each.
 */
#include "platform/zidoduvez/core/print/RVPaginator.h"

#include <algorithm>

#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

// Tolerance for summed heights, so that rounding does not push a line that exactly fills the page
// to the next one.
constexpr double kEpsilon = 1e-6;

// The smallest piece height of a picture on the line, or 0 when nothing on it may split. A picture splits
// only when shown at its own height (a stretched one is drawn whole).
double SplitPieceOfLine(const TCustomRVFormattedData& doc, const TRVFormattedParagraph& p, const TRVFormattedLine& line) {
    double piece = 0;
    for (int d = line.FirstDrawItem; d < line.FirstDrawItem + line.DrawItemCount; ++d) {
        const auto* pic = dynamic_cast<const TRVGraphicItemInfo*>(doc.GetItem(p.DrawItems[static_cast<size_t>(d)].ItemNo));
        if (!pic || pic->MinHeightOnPage() <= 0) continue;
        if (pic->Image && pic->ImageHeight > 0 && pic->ImageHeight != pic->Image->Height()) continue;
        // The largest minimum on the line wins: pictures with minimums of 40 and 60 give 60, which
        // satisfies both.
        piece = std::max(piece, static_cast<double>(pic->MinHeightOnPage()));
    }
    return piece;
}

} // namespace

// Appends to out, so several flows can be collected one after another. footnoteIndex maps an item
// number to its note; a negative entry, or an item past its end, means no note.
void RVCollectPageUnits(const TCustomRVFormattedData& doc, int flow, const std::vector<int>& footnoteIndex,
                        std::vector<TRVPageUnit>& out) {
    TRVStyle* style = doc.GetRVStyle();
    for (size_t pi = 0; pi < doc.Paragraphs.size(); ++pi) {
        const TRVFormattedParagraph& p = doc.Paragraphs[pi];
        const TCustomRVItemInfo* first = doc.GetItem(p.FirstItemNo);
        TRVParaOptions options;
        if (style && first->ParaNo >= 0 && first->ParaNo < style->ParaStyles().Count())
            options = style->ParaStyles().Items(first->ParaNo).Options();
        const bool breakBefore = first->ItemOptions.Contains(TRVItemOption::rvioPageBreakBefore);
        // A paragraph without lines still gives one unit, which carries its height and its page
        // break.
        const size_t lines = std::max<size_t>(1, p.Lines.size());
        for (size_t li = 0; li < lines; ++li) {
            TRVPageUnit u;
            u.Flow = flow;
            u.Para = static_cast<int>(pi);
            u.FirstLine = li == 0;
            u.LastLine = li + 1 == lines;
            // The units cover the paragraph without gaps: the first starts at the paragraph's top,
            // each ends where the next line begins, and the last takes the space below. With Top
            // 100, Height 50 and lines at 5 and 25, they are 100 to 125 and 125 to 150.
            u.Top = p.Top + (u.FirstLine || p.Lines.empty() ? 0 : p.Lines[li].Top);
            u.Bottom = u.LastLine ? p.Top + p.Height : p.Top + p.Lines[li + 1].Top;
            u.BreakBefore = u.FirstLine && breakBefore;
            u.KeepTogether = options.Contains(TRVParaOption::rvpaoKeepLinesTogether);
            u.KeepWithNext = options.Contains(TRVParaOption::rvpaoKeepWithNext);
            if (!p.Lines.empty()) {
                const TRVFormattedLine& line = p.Lines[li];
                u.MinPiece = SplitPieceOfLine(doc, p, line);
                for (int d = line.FirstDrawItem; d < line.FirstDrawItem + line.DrawItemCount; ++d) {
                    const int itemNo = p.DrawItems[static_cast<size_t>(d)].ItemNo;
                    // An item drawn as several neighbouring pieces on the line adds its note once,
                    // at the first piece.
                    if (itemNo >= 0 && static_cast<size_t>(itemNo) < footnoteIndex.size() &&
                        footnoteIndex[static_cast<size_t>(itemNo)] >= 0 &&
                        (d == line.FirstDrawItem || p.DrawItems[static_cast<size_t>(d) - 1].ItemNo != itemNo))
                        u.Footnotes.push_back(footnoteIndex[static_cast<size_t>(itemNo)]);
                }
            }
            out.push_back(std::move(u));
        }
    }
}

namespace {

// Fills pages from one list of units. It keeps references to the units and note heights, which
// must outlive it, and Run moves the pages out, so an object serves for one run.
class TPaginator {
public:
    TPaginator(const std::vector<TRVPageUnit>& units, const std::vector<double>& noteHeights, double pageHeight)
        : U(units), NoteH(noteHeights), H(std::max(1.0, pageHeight)) {}

    std::vector<TRVPrintPage> Run() {
        size_t i = 0;
        double offset = 0; // how much of unit i earlier pages took
        while (i < U.size()) {
            // What fits: whole units from i on.
            double body = 0, notes = 0;
            size_t j = i;
            while (j < U.size()) {
                // A break before the page's first unit is already fulfilled; without the j > i
                // test that unit could never be placed as an ordinary one.
                if (j > i && U[j].BreakBefore) break;
                // Only the first unit can have a part on earlier pages: one 250 high with offset
                // 200 needs 50 here.
                const double add = Height(j) - (j == i ? offset : 0);
                const double addNotes = NotesOf(j, notes > 0);
                if (body + add + notes + addNotes > H + kEpsilon) break;
                body += add;
                notes += addNotes;
                ++j;
            }
            // PlaceOversized adds the page itself and moves i or offset forward, which keeps the
            // loop from standing still.
            if (j == i) {
                // Unit i alone does not fit.
                PlaceOversized(i, offset);
                continue;
            }
            size_t end = j;
            // The keep rules apply only to breaks caused by lack of room, not to explicit breaks
            // or the document's end.
            if (end < U.size() && !U[end].BreakBefore) end = ApplyKeepRules(i, end);
            Pages.emplace_back();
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
        // The space for the rule above the notes is charged once per page, with the first notes
        // that have a height.
        if (h > 0 && !ruleTaken) h += kRVFootnoteRuleSpace;
        return h;
    }
    bool SameParagraph(size_t a, size_t b) const { return U[a].Flow == U[b].Flow && U[a].Para == U[b].Para; }
    size_t ParagraphStart(size_t k) const {
        while (k > 0 && !U[k].FirstLine && SameParagraph(k - 1, k)) --k;
        return k;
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
    size_t ApplyKeepRules(size_t start, size_t end) const {
        size_t e = end;
        // Repeats because one move can bring another rule into play. If a break at unit 7 falls in
        // a kept-together paragraph of units 5 to 7, it moves to 5; if unit 4 is a heading kept
        // with the next paragraph, it moves on to 4.
        for (bool changed = true; changed && e > start;) {
            changed = false;
            if (!U[e].FirstLine && SameParagraph(e - 1, e) && U[e].KeepTogether) {
                const size_t s = ParagraphStart(e);
                // A paragraph taller than a page cannot be kept whole, so it breaks where the page
                // is full.
                if (s < e && ParagraphHeight(s) <= H + kEpsilon) {
                    e = s;
                    changed = true;
                }
            } else if (U[e].FirstLine && U[e - 1].LastLine && U[e - 1].KeepWithNext && U[e - 1].Flow == U[e].Flow) {
                e -= 1;
                changed = true;
            }
        }
        return e > start ? e : end;
    }

    // Unit i (from offset on) is taller than a page: a piece of it when it may split, else all of it
    // drawn smaller.
    void PlaceOversized(size_t& i, double& offset) {
        const TRVPageUnit& u = U[i];
        const double notes = NotesOf(i, false);
        // Every piece leaves room for the unit's notes, though they are printed only with its last
        // piece.
        const double room = std::max(1.0, H - notes);
        const double rest = Height(i) - offset;
        Pages.emplace_back();
        if (u.MinPiece > 0) {
            double take = room;
            // The piece left for later pages must not fall below the smallest piece either.
            if (rest - take < u.MinPiece) take = rest - u.MinPiece;
            if (take < std::min(u.MinPiece, room)) take = std::min(u.MinPiece, room);
            take = std::min(take, rest);
            AddBand(i, offset, 1, offset + take);
            offset += take;
            // Reached when this piece ends the unit. A remainder that fits on a page with its
            // notes is placed by Run instead, as that page's first unit.
            if (offset >= Height(i) - kEpsilon) {
                AddFootnotes(i, i + 1);
                ++i;
                offset = 0;
            }
            return;
        }
        // The whole rest is fitted into the room: 250 high with room for 100 gives a scale of 0.4.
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
        // Consecutive lines of one flow thus become a single band; a shrunk unit stays apart
        // because its scale differs.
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
        // Numbers start at 1, either again on each page or running on through the document.
        if (numberPerPage) number = 0;
        for (TRVPageFootnote& note : page.Footnotes) note.Number = ++number;
    }
    return pages;
}

} // namespace brimlow
