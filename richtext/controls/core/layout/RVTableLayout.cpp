/*
 * Computes a table's column widths, row heights and cell rectangles in whole pixels, and finds the
 * cell at a point of the laid-out table. Measuring comes first: the minimum and preferred content
 * widths of the cells become column widths, with spanning cells widening the columns they cover.
 * Layout then picks the table's total width, stretches or shrinks the columns to it, formats the
 * cells at their final widths, and only then takes row heights from them. Results go into the
 * table's Fmt lists and the cells' own rectangles, which the position queries at the end read
 * back, so those need a finished layout.
 */
#include "richtext/controls/core/layout/RVTableLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace brimlow {

namespace {

// The table's spacing and border sizes, negatives taken as 0 (cells may overlap by their borders).
struct TGeometry {
    // The order of these fields matters: members are initialized in declaration order, and SpaceH
    // and SpaceV use CellBorder as their lower limit.
    int64_t Border, BorderH, BorderV, CellBorder, PadH, PadV, SpaceH, SpaceV;
    explicit TGeometry(const TRVTableItemInfo& t)
        : Border(std::max(0, t.BorderWidth())), BorderH(std::max(0, t.BorderHSpacing())),
          BorderV(std::max(0, t.BorderVSpacing())), CellBorder(std::max(0, t.CellBorderWidth())),
          PadH(std::max(0, t.CellHPadding())), PadV(std::max(0, t.CellVPadding())),
          SpaceH(std::max<int64_t>(-CellBorder, t.CellHSpacing())), SpaceV(std::max<int64_t>(-CellBorder, t.CellVSpacing())) {}
    // Between the content of two neighbouring columns (rows).
    int64_t GapH() const { return 2 * PadH + 2 * CellBorder + SpaceH; }
    int64_t GapV() const { return 2 * PadV + 2 * CellBorder + SpaceV; }
    // Everything of the width but the columns' content.
    int64_t FixedH(int cols) const {
        // With Border 1, BorderH 2, CellBorder 1, PadH 3 and SpaceH 2, GapH is 10, so three
        // columns cost 2 * 7 + 2 * 10 = 34 pixels besides their content.
        return cols == 0 ? 2 * (Border + BorderH) : 2 * (Border + BorderH + CellBorder + PadH) + (cols - 1) * GapH();
    }
    int64_t FixedV(int rows) const {
        return rows == 0 ? 2 * (Border + BorderV) : 2 * (Border + BorderV + CellBorder + PadV) + (rows - 1) * GapV();
    }
};

// 16,777,216 fits the 32-bit fields that sizes are narrowed to; sums are kept in 64 bits until
// then.
constexpr int64_t kMaxSize = 1 << 24; // pixels; larger requests are cut here

int64_t Clamp(int64_t v) { return std::clamp<int64_t>(v, 0, kMaxSize); }

// Adds amount to values[from .. to) in proportion to weights (equally when they sum to 0): whole pixels,
// the remainder one pixel each from the left.
void Share(std::vector<int64_t>& values, const std::vector<int64_t>& weights, size_t from, size_t to, int64_t amount) {
    // Only growth is handled: a zero or negative amount leaves the values alone, so callers can
    // pass "needed minus present" without testing it.
    if (amount <= 0 || from >= to) return;
    int64_t total = 0;
    for (size_t i = from; i < to; ++i) total += weights[i];
    int64_t given = 0;
    for (size_t i = from; i < to; ++i) {
        // Division rounds down, so the parts never exceed the amount. Sharing 10 by weights 1, 2,
        // 0 gives 3, 6, 0, and the loop below hands the remaining pixel to the first entry.
        const int64_t part = total > 0 ? amount * weights[i] / total : amount / static_cast<int64_t>(to - from);
        values[i] += part;
        given += part;
    }
    for (size_t i = from; given < amount; i = i + 1 < to ? i + 1 : from) {
        // An entry of weight 0 gets no remainder pixel while some other entry has weight; the loop
        // still ends because the weighted ones take the pixels.
        if (total > 0 && weights[i] == 0) {
            bool any = false;
            for (size_t j = from; j < to; ++j) any = any || weights[j] > 0;
            if (any) continue;
        }
        ++values[i];
        ++given;
    }
}

struct TColumnMeasures {
    std::vector<int64_t> Min, Pref;
};

// The measured content widths of a cell, with its pixel (or percent, taken of contentWidth) BestWidth.
void CellMeasures(TRVFormatter& formatter, TRVTableCellData& cell, int64_t percentBase, int64_t& cmin, int64_t& cpref) {
    double mn = 0, pf = 0;
    formatter.SubFormatter(cell).ContentWidths(mn, pf);
    // The small subtraction keeps floating-point noise from costing a pixel: 50.0000001 becomes
    // 50, not 51.
    cmin = Clamp(static_cast<int64_t>(std::ceil(mn - 1e-6)));
    cpref = std::max(cmin, Clamp(static_cast<int64_t>(std::ceil(pf - 1e-6))));
    int64_t best = 0;
    if (cell.BestWidth() > 0) best = cell.BestWidth();
    else if (cell.BestWidth() < 0 && percentBase > 0) best = percentBase * std::min<int64_t>(-int64_t{cell.BestWidth()}, 100) / 100;
    if (best > 0) {
        // A best width raises the minimum and replaces the preferred width. Content of 30 to 200
        // pixels with a best width of 80 gives 80 and 80; with a best width of 20 it gives 30 and
        // 30, since content is not squeezed below its minimum.
        cmin = std::max(cmin, Clamp(best));
        cpref = cmin;
    }
}

// Column minimums and preferred widths; percent cell widths count when percentBase is above 0.
TColumnMeasures MeasureColumns(TRVFormatter& formatter, TRVTableItemInfo& t, int64_t percentBase) {
    const int rows = t.RowCount(), cols = t.ColCount();
    const TGeometry g(t);
    TColumnMeasures m;
    m.Min.assign(static_cast<size_t>(cols), 0);
    m.Pref.assign(static_cast<size_t>(cols), 0);
    struct TSpan {
        int Col, Span;
        int64_t Min, Pref;
    };
    std::vector<TSpan> spans;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            TRVTableCellData* cell = t.GetCells(r, c);
            // Positions covered by a merged cell hold no cell; the main cell accounts for them
            // through its span.
            if (!cell) continue;
            int64_t cmin = 0, cpref = 0;
            CellMeasures(formatter, *cell, percentBase, cmin, cpref);
            // A span reaching past the last column is cut to the grid, which keeps the later
            // indexing by column in bounds.
            const int span = std::clamp(cell->ColSpan, 1, cols - c);
            if (span == 1) {
                m.Min[static_cast<size_t>(c)] = std::max(m.Min[static_cast<size_t>(c)], cmin);
                m.Pref[static_cast<size_t>(c)] = std::max(m.Pref[static_cast<size_t>(c)], cpref);
            } else {
                spans.push_back(TSpan{c, span, cmin, cpref});
            }
        }
    for (size_t c = 0; c < m.Min.size(); ++c) m.Pref[c] = std::max(m.Pref[c], m.Min[c]);
    // Short spans go first, so a longer span sees the widths that the shorter ones already forced
    // and adds only what is still lacking.
    std::stable_sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.Span < b.Span; });
    for (const TSpan& s : spans) {
        const size_t from = static_cast<size_t>(s.Col), to = from + static_cast<size_t>(s.Span);
        const int64_t inner = (s.Span - 1) * g.GapH();
        int64_t haveMin = inner, havePref = inner;
        for (size_t c = from; c < to; ++c) {
            haveMin += m.Min[c];
            havePref += m.Pref[c];
        }
        // Both shares use the preferred widths as they were before this span. With preferred
        // widths 40 and 60, minimums 20 and 30 and a gap of 10, a spanning minimum of 90 lacks 30
        // pixels: the columns get 12 and 18 and become 32 and 48.
        const std::vector<int64_t> weights = m.Pref;
        Share(m.Min, weights, from, to, s.Min - haveMin);
        Share(m.Pref, weights, from, to, s.Pref - havePref);
        // Sharing can lift a minimum above its preferred width; restoring Pref >= Min matters
        // because the layout later treats the difference as the room a column can give up.
        for (size_t c = from; c < to; ++c) m.Pref[c] = std::max(m.Pref[c], m.Min[c]);
    }
    return m;
}

int64_t Sum(const std::vector<int64_t>& v) {
    int64_t s = 0;
    for (int64_t x : v) s += x;
    return s;
}

// The table's own width for available pixels, before the minimums.
int64_t WantedWidth(const TRVTableItemInfo& t, int64_t available, int64_t prefTotal) {
    const int64_t border = 2 * int64_t{std::max(0, t.BorderWidth())};
    // The table's best width leaves out its outer border, which is added here on both sides. A
    // percentage works likewise: -50 with 600 available and a border of 2 gives 596 * 50 / 100 + 4
    // = 302.
    if (t.BestWidth() > 0) return Clamp(int64_t{t.BestWidth()} + border);
    if (t.BestWidth() < 0)
        return Clamp(std::max<int64_t>(0, available - border) * std::min<int64_t>(-int64_t{t.BestWidth()}, 1000) / 100 + border);
    return std::min(prefTotal, std::max<int64_t>(0, available));
}

} // namespace

void RVTableWidths(TRVFormatter& formatter, TRVTableItemInfo& table, int& minWidth, int& prefWidth) {
    const TGeometry g(table);
    // A percent base of 0 makes percent cell widths count for nothing here, as no available width
    // is known yet.
    const TColumnMeasures m = MeasureColumns(formatter, table, 0);
    const int64_t fixed = g.FixedH(table.ColCount());
    int64_t mn = fixed + Sum(m.Min), pf = fixed + Sum(m.Pref);
    // A fixed table width makes both results equal, but still gives way to larger column minimums.
    if (table.BestWidth() > 0) mn = pf = std::max(mn, Clamp(int64_t{table.BestWidth()} + 2 * g.Border));
    minWidth = static_cast<int>(Clamp(mn));
    prefWidth = static_cast<int>(Clamp(std::max(mn, pf)));
}

void RVLayOutTable(TRVFormatter& formatter, TRVTableItemInfo& t, double available) {
    const int rows = t.RowCount(), cols = t.ColCount();
    const TGeometry g(t);
    const int64_t avail = Clamp(static_cast<int64_t>(std::floor(available)));
    const int64_t fixedH = g.FixedH(cols);
    // Percent cell widths are taken of the content width the table can have: its fixed width, or all
    // that is available to an automatic one.
    const int64_t percentBase =
        std::max<int64_t>(0, (t.BestWidth() != 0 ? WantedWidth(t, avail, 0) : avail) - fixedH);
    TColumnMeasures m = MeasureColumns(formatter, t, percentBase);
    const int64_t prefTotal = fixedH + Sum(m.Pref);
    // Minimums win over the wanted width, so a table can come out wider than the available space
    // unless the fitting below applies.
    int64_t width = std::max(fixedH + Sum(m.Min), WantedWidth(t, avail, prefTotal));
    if (formatter.Root().FitTablesToWidth && width > avail) {
        // The table is given no more than the available width: a column keeps at least one pixel, and
        // the minimums shrink in proportion to each other (their text then wraps narrower).
        width = std::max(avail, fixedH + cols);
        const int64_t content = width - fixedH, minContent = Sum(m.Min);
        if (minContent > content) {
            std::vector<int64_t> shrunk(m.Min.size(), 1);
            int64_t given = static_cast<int64_t>(shrunk.size());
            for (size_t c = 0; c < shrunk.size() && minContent > 0; ++c) {
                // Rounding down leaves the sum at or under the content width, but lifting zeros to
                // one pixel can push it over. Minimums 1, 1, 98 in 10 pixels give 1, 1, 9, which
                // is 11.
                const int64_t part = std::max<int64_t>(1, (content * m.Min[c]) / minContent);
                given += part - 1;
                shrunk[c] = part;
            }
            // The excess comes off from the last column backwards, so 1, 1, 9 becomes 1, 1, 8.
            // This ends in time because the content width is at least one pixel per column.
            for (size_t c = shrunk.size(); given > content && c-- > 0;)
                while (given > content && shrunk[c] > 1) {
                    --shrunk[c];
                    --given;
                }
            m.Min = std::move(shrunk);
        }
        for (size_t c = 0; c < m.Pref.size(); ++c) m.Pref[c] = std::max(m.Min[c], std::min(m.Pref[c], content));
    }

    std::vector<int64_t> w = m.Pref;
    const int64_t content = width - fixedH, prefContent = Sum(m.Pref);
    // Columns start from their preferred widths. Spare pixels are shared in proportion to those:
    // 100 and 50 in 180 pixels become 120 and 60.
    if (content >= prefContent) {
        Share(w, m.Pref, 0, w.size(), content - prefContent);
    } else {
        std::vector<int64_t> room(w.size());
        for (size_t c = 0; c < w.size(); ++c) room[c] = m.Pref[c] - m.Min[c];
        int64_t shortage = prefContent - content, roomTotal = Sum(room), taken = 0;
        for (size_t c = 0; c < w.size() && roomTotal > 0; ++c) {
            // Each column gives up width in proportion to its room above the minimum. Minimums 40
            // and 50 with preferred widths 100 and 70 in 150 pixels lack 20; the rooms 60 and 20
            // give 15 and 5, leaving 85 and 65.
            const int64_t part = shortage * room[c] / roomTotal;
            w[c] -= part;
            taken += part;
        }
        // One pass is enough for the pixels lost to rounding: the total room covers the shortage,
        // and a column whose part was rounded down still stands above its minimum.
        for (size_t c = 0; taken < shortage && c < w.size(); ++c)
            if (w[c] > m.Min[c]) {
                --w[c];
                ++taken;
            }
    }

    TRVTableItemFormattingInfo& fmt = *t.Fmt;
    fmt.ColWidths.Clear();
    fmt.ColStarts.Clear();
    fmt.RowHeights.Clear();
    fmt.RowStarts.Clear();
    // Column starts lie just inside the cell border, before the padding. The step to the next
    // start is therefore the content width plus a whole GapH.
    int64_t x = g.Border + g.BorderH + g.CellBorder;
    for (int c = 0; c < cols; ++c) {
        fmt.ColStarts.Add(static_cast<int32_t>(Clamp(x)));
        fmt.ColWidths.Add(static_cast<int32_t>(Clamp(w[static_cast<size_t>(c)])));
        x += w[static_cast<size_t>(c)] + g.GapH();
    }
    fmt.FWidth = static_cast<int32_t>(Clamp(fixedH + Sum(w)));

    // Cells at their widths, then the rows' heights.
    auto spanWidth = [&](int c, int span) {
        // A spanning cell also gets the gaps between its columns: widths 50 and 60 with a gap of
        // 10 make 120.
        int64_t s = (span - 1) * g.GapH();
        for (int k = c; k < c + span; ++k) s += w[static_cast<size_t>(k)];
        return s;
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (TRVTableCellData* cell = t.GetCells(r, c)) {
                const int span = std::clamp(cell->ColSpan, 1, cols - c);
                const int64_t cw = spanWidth(c, span);
                cell->Left = static_cast<int32_t>(Clamp(fmt.ColStarts[c]));
                cell->Width = static_cast<int32_t>(Clamp(cw + 2 * g.PadH));
                TRVFormatter& sub = formatter.SubFormatter(*cell);
                // Columns may be 0 pixels wide, but a cell's document is formatted at no less than
                // one.
                const double contentWidth = static_cast<double>(std::max<int64_t>(1, cw));
                if (sub.NeedsFormat(contentWidth)) sub.Format(contentWidth);
            }
    const bool ignoreContent = t.Options().Contains(TRVTableOption::rvtoIgnoreContentHeight);
    std::vector<int64_t> h(static_cast<size_t>(rows), 0);
    struct TSpan {
        int Row, Span;
        int64_t Height;
    };
    std::vector<TSpan> spans;
    for (int r = 0; r < rows; ++r) {
        h[static_cast<size_t>(r)] = t.Rows().Items(r)->GetHeight(ignoreContent);
        for (int c = 0; c < cols; ++c)
            if (TRVTableCellData* cell = t.GetCells(r, c); cell && cell->RowSpan > 1)
                spans.push_back(TSpan{r, std::min(cell->RowSpan, rows - r), cell->GetCellHeight(ignoreContent)});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.Span < b.Span; });
    for (const TSpan& s : spans) {
        const size_t from = static_cast<size_t>(s.Row), to = from + static_cast<size_t>(s.Span);
        int64_t have = (s.Span - 1) * g.GapV();
        for (size_t r = from; r < to; ++r) have += h[r];
        // Zero weights make Share split the lack equally: three rows short of 10 pixels grow by 4,
        // 3 and 3. Rows already tall enough stay as they are.
        const std::vector<int64_t> equal(h.size(), 0);
        Share(h, equal, from, to, s.Height - have);
    }
    int64_t y = g.Border + g.BorderV + g.CellBorder;
    for (int r = 0; r < rows; ++r) {
        fmt.RowStarts.Add(static_cast<int32_t>(Clamp(y)));
        fmt.RowHeights.Add(static_cast<int32_t>(Clamp(h[static_cast<size_t>(r)])));
        y += h[static_cast<size_t>(r)] + g.GapV();
    }
    fmt.FHeight = static_cast<int32_t>(Clamp(g.FixedV(rows) + Sum(h)));
    // Cell heights need a second pass, since a later spanning cell may still have raised any row.
    // Rows of 20 and 30 with GapV 8 and PadV 2 give a cell over both a height of 58 + 4 = 62.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (TRVTableCellData* cell = t.GetCells(r, c)) {
                const int span = std::clamp(cell->RowSpan, 1, rows - r);
                int64_t ch = (span - 1) * g.GapV();
                for (int k = r; k < r + span; ++k) ch += h[static_cast<size_t>(k)];
                cell->Top = static_cast<int32_t>(Clamp(fmt.RowStarts[r]));
                cell->Height = static_cast<int32_t>(Clamp(ch + 2 * g.PadV));
            }
}

// The result is measured from the table's top left corner, like the cell's Left and Top. Negative
// padding counts as 0, as in the layout, so the two agree.
void RVCellContentOrigin(const TRVTableItemInfo& table, const TRVTableCellData& cell, double& x, double& y) {
    x = cell.Left + std::max(0, table.CellHPadding());
    y = cell.Top + std::max(0, table.CellVPadding()) + cell.GetExtraVOffs();
}

bool RVTableCellAt(const TRVTableItemInfo& table, double x, double y, int& row, int& col) {
    const TRVTableItemFormattingInfo& fmt = *table.Fmt;
    const int rows = table.RowCount(), cols = table.ColCount();
    // Lists that do not match the grid mean the layout is not current, and their entries must not
    // be indexed. On a false result row and col are left unchanged.
    if (rows == 0 || cols == 0 || fmt.RowStarts.Count() != rows || fmt.ColStarts.Count() != cols) return false;
    if (x < 0 || y < 0 || x >= fmt.FWidth || y >= fmt.FHeight) return false;
    // With a next column start of 100, CellBorder 1 and SpaceH 4, the boundary is 100 - 1 - 2 =
    // 97. The first and last columns also take in the table's outer border on their side.
    const TGeometry g(table);
    // A column reaches from the middle of the spacing before it to the middle of the one after it.
    int c = 0;
    while (c + 1 < cols && x >= fmt.ColStarts[c + 1] - g.CellBorder - static_cast<double>(g.SpaceH) / 2) ++c;
    int r = 0;
    while (r + 1 < rows && y >= fmt.RowStarts[r + 1] - g.CellBorder - static_cast<double>(g.SpaceV) / 2) ++r;
    int mr = r, mc = c;
    // A point over a covered position is reported as the main cell of its merged area.
    if (!table.Rows().GetMainCell(r, c, mr, mc)) return false;
    row = mr;
    col = mc;
    return true;
}

} // namespace brimlow
