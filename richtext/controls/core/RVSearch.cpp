// Searching text: paragraph by paragraph, from the selection on, down or up.
#include "richtext/controls/core/RVSearch.h"

#include "platform/core/Collation.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

namespace {

constexpr char16_t kBarrier = u'\uFFFC'; // stands for a non-text item: no hit runs across it

// The text of items first .. last with each unit's position: item and offset before it (the position
// after the last unit of an item is that item's end).
struct TParagraphText {
    String Text;
    std::vector<TRVPosition> At; // At[k]: the position before unit k; At[size]: the end
};

void BuildText(const TCustomRVData& doc, int first, int last, bool multiItem, TParagraphText& out) {
    out.Text.clear();
    out.At.clear();
    for (int i = first; i <= last; ++i) {
        const TCustomRVItemInfo* item = doc.GetItem(i);
        if (item->IsText()) {
            const String t = doc.GetItemTextW(i);
            for (size_t k = 0; k < t.size(); ++k) {
                out.Text.push_back(t[k]);
                out.At.push_back({i, static_cast<int>(k) + 1});
            }
            if (!multiItem) {
                out.Text.push_back(kBarrier); // hits stay inside one item
                out.At.push_back({i, static_cast<int>(t.size()) + 1});
            }
        } else {
            out.Text.push_back(kBarrier);
            out.At.push_back({i, 0});
        }
    }
    out.At.push_back(last >= first ? TRVPosition{last, doc.GetOffsAfterItem(last)} : TRVPosition{});
}

// The ends of the selection a search starts from, in document order: the caret alone without an anchor,
// the document's start without a caret. Requires: doc is not empty.
void SearchEnds(const TCustomRVData& doc, const TRVSelection& selection, TRVPosition& a, TRVPosition& b) {
    if (selection.Caret.ItemNo < 0) {
        a = b = {0, doc.GetOffsBeforeItem(0)};
    } else if (selection.Anchor.ItemNo < 0) {
        a = b = selection.Caret;
    } else {
        selection.Ordered(a, b);
    }
}

} // namespace

bool RVStartsPara(const TCustomRVData& doc, int itemNo) {
    auto fullWidth = [&](int i) { return doc.GetItem(i)->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth); };
    return itemNo == 0 || doc.IsParaStart(itemNo) || fullWidth(itemNo) || fullWidth(itemNo - 1);
}

bool RVFindText(const TCustomRVData& doc, const TRVSelection& selection, StringView text, TRVESearchOptions options,
                TRVPosition& hitFrom, TRVPosition& hitTo) {
    if (text.empty() || doc.ItemCount() == 0) return false;
    const bool down = options.Contains(TRVESearchOption::rvseoDown);
    const bool matchCase = options.Contains(TRVESearchOption::rvseoMatchCase);
    const bool wholeWord = options.Contains(TRVESearchOption::rvseoWholeWord);
    const bool multiItem = options.Contains(TRVESearchOption::rvseoMultiItem);
    String needle(text);
    if (!matchCase) needle = AnsiUpperCase(needle);
    TRVPosition a, b;
    SearchEnds(doc, selection, a, b);
    const TRVPosition start = down ? b : a;
    auto before = [](TRVPosition x, TRVPosition y) {
        return x.ItemNo < y.ItemNo || (x.ItemNo == y.ItemNo && x.Offs < y.Offs);
    };
    auto isWordChar = [&](const String& s, long k) {
        return k >= 0 && k < static_cast<long>(s.size()) && s[static_cast<size_t>(k)] != kBarrier &&
               !doc.IsDelimiterW(s[static_cast<size_t>(k)]);
    };
    auto paraStart = [&](int i) {
        while (i > 0 && !RVStartsPara(doc, i)) --i;
        return i;
    };
    auto paraEnd = [&](int i) {
        while (i + 1 < doc.ItemCount() && !RVStartsPara(doc, i + 1)) ++i;
        return i;
    };
    TParagraphText para;
    int ps = paraStart(start.ItemNo);
    while (ps >= 0 && ps < doc.ItemCount()) {
        const int pe = paraEnd(ps);
        BuildText(doc, ps, pe, multiItem, para);
        String hay = matchCase ? para.Text : AnsiUpperCase(para.Text);
        const long n = static_cast<long>(hay.size()), m = static_cast<long>(needle.size());
        // Candidates in the search's direction; a hit must lie wholly after (down) or before (up) start.
        for (long k = down ? 0 : n - m; down ? k <= n - m : k >= 0; k += down ? 1 : -1) {
            if (hay.compare(static_cast<size_t>(k), static_cast<size_t>(m), needle) != 0) continue;
            const TRVPosition from = para.At[static_cast<size_t>(k)];
            const TRVPosition to = k + m < n ? para.At[static_cast<size_t>(k + m)] : para.At.back();
            if (down ? before(from, start) : before(start, to)) continue;
            if (wholeWord && (isWordChar(hay, k - 1) || isWordChar(hay, k + m))) continue;
            const TRVPosition last = para.At[static_cast<size_t>(k + m) - 1];
            hitFrom = from;
            hitTo = {last.ItemNo, last.Offs + 1};
            return true;
        }
        ps = down ? pe + 1 : (ps > 0 ? paraStart(ps - 1) : -1);
    }
    return false;
}

bool RVDocumentContainsText(const TCustomRVData& doc, StringView text, TRVESearchOptions options) {
    if (options.Contains(TRVESearchOption::rvseoWholeWord) || options.Contains(TRVESearchOption::rvseoMultiItem) ||
        text.find(kBarrier) != StringView::npos) {
        TRVPosition from, to;
        return RVFindText(doc, TRVSelection{}, text, options | TRVESearchOption::rvseoDown, from, to);
    }
    if (text.empty()) return false;
    const bool matchCase = options.Contains(TRVESearchOption::rvseoMatchCase);
    const String needle = matchCase ? String(text) : AnsiUpperCase(text);
    String hay;
    for (int i = 0; i < doc.ItemCount(); ++i) {
        if (!doc.GetItem(i)->IsText()) continue;
        hay = doc.GetItemTextW(i);
        if (hay.size() < needle.size()) continue;
        if (!matchCase)
            for (char16_t& c : hay) c = UnicodeUpper(c);
        if (hay.find(needle) != String::npos) return true;
    }
    return false;
}

namespace {

// Whether a search down through doc from its start finds text in its own text or in a cell of a table
// in it (down to the deepest cells a search enters).
bool HoldsText(const TCustomRVData& doc, StringView text, TRVESearchOptions options, int depth) {
    if (RVDocumentContainsText(doc, text, options)) return true;
    if (depth >= kRVMaxCellDepth) return false;
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const auto* t = dynamic_cast<const TRVTableItemInfo*>(doc.GetItem(i));
        if (!t) continue;
        for (int r = 0; r < t->RowCount(); ++r)
            for (int c = 0; c < t->ColCount(); ++c)
                if (const TRVTableCellData* cell = t->GetCells(r, c); cell && HoldsText(*cell, text, options, depth + 1))
                    return true;
    }
    return false;
}

// One search through a document tree; Hit collects the cells down to the hit, From and To the hit.
struct TTreeSearch {
    StringView Text;
    TRVESearchOptions Options;
    const TRVCellFilter& MayEnter;
    bool Down;
    TRVCellPath Hit;
    TRVPosition From, To;

    // doc (at depth depth below the root) from sel on: its tables up to the next hit in its own text,
    // then that hit.
    bool InDocument(TCustomRVData& doc, const TRVSelection& sel, int depth) {
        if (doc.ItemCount() == 0) return false;
        TRVPosition a, b;
        SearchEnds(doc, sel, a, b);
        // The first item to look at for tables, in the search's direction: a table the selection ends
        // before (down) or starts after (up) is searched.
        const int first = Down ? (b.Offs > doc.GetOffsBeforeItem(b.ItemNo) ? b.ItemNo + 1 : b.ItemNo)
                               : (a.Offs < doc.GetOffsAfterItem(a.ItemNo) ? a.ItemNo - 1 : a.ItemNo);
        // The next hit in this document's own text bounds the tables to search.
        TRVPosition hitFrom, hitTo;
        const bool textHit = RVFindText(doc, sel, Text, Options, hitFrom, hitTo);
        const int dir = Down ? 1 : -1;
        const int bound = !textHit ? (Down ? doc.ItemCount() : -1) : Down ? hitFrom.ItemNo : hitTo.ItemNo;
        if (depth < kRVMaxCellDepth)
            for (int i = first; i >= 0 && i < doc.ItemCount() && i * dir < bound * dir; i += dir) {
                auto* t = dynamic_cast<TRVTableItemInfo*>(doc.GetItem(i));
                if (!t) continue;
                const int rows = t->RowCount(), cols = t->ColCount();
                for (int k = 0; k < rows * cols; ++k) {
                    const int n = Down ? k : rows * cols - 1 - k;
                    if (InCell(*t, i, n / cols, n % cols, depth)) return true;
                }
            }
        if (!textHit) return false;
        From = hitFrom;
        To = hitTo;
        return true;
    }

    // Cell (row, col) of table t (at itemNo of a document at depth depth), whole, from its start (down)
    // or its end (up).
    bool InCell(TRVTableItemInfo& t, int itemNo, int row, int col, int depth) {
        TRVTableCellData* cell = t.GetCells(row, col);
        if (!cell || (MayEnter && !MayEnter(t, row, col)) || !HoldsText(*cell, Text, Options, depth + 1)) return false;
        const int last = cell->ItemCount() - 1;
        const TRVPosition start = Down ? TRVPosition{0, cell->GetOffsBeforeItem(0)}
                                       : TRVPosition{last, cell->GetOffsAfterItem(last)};
        if (!InDocument(*cell, TRVSelection{start, start}, depth + 1)) return false;
        Hit.insert(Hit.begin(), TRVCellStep{itemNo, row, col});
        return true;
    }
};

} // namespace

bool RVFindTextInTree(TCustomRVFormattedData& root, const TRVCellPath& path, const TRVSelection& selection,
                      StringView text, TRVESearchOptions options, const TRVCellFilter& mayEnter, TRVCellPath& hitPath,
                      TRVPosition& from, TRVPosition& to) {
    hitPath.clear();
    if (text.empty()) return false;
    // The documents along the path: docs[k] holds the table of path[k].
    std::vector<TCustomRVFormattedData*> docs{&root};
    for (size_t k = 0; k < path.size(); ++k) {
        TCustomRVFormattedData* cell = RVCellOfStep(*docs.back(), path[k]);
        if (!cell) return false;
        docs.push_back(cell);
    }
    const bool down = options.Contains(TRVESearchOption::rvseoDown);
    TTreeSearch search{text, options, mayEnter, down, {}, {}, {}};
    auto found = [&](size_t depth) {
        hitPath.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
        hitPath.insert(hitPath.end(), search.Hit.begin(), search.Hit.end());
        from = search.From;
        to = search.To;
        return true;
    };
    if (search.InDocument(*docs.back(), selection, static_cast<int>(path.size()))) return found(path.size());
    // Out of each cell on the path, the innermost first: the cells after (before) it, then the text
    // beside its table.
    const TRVCellDirection step = down ? TRVCellDirection::rvcdNext : TRVCellDirection::rvcdPrev;
    for (size_t k = path.size(); k-- > 0;) {
        auto& t = static_cast<TRVTableItemInfo&>(*docs[k]->GetItem(path[k].ItemNo));
        const int depth = static_cast<int>(k);
        int r = path[k].Row, c = path[k].Col, nr = 0, nc = 0;
        while (t.GetCellTo(r, c, step, nr, nc, true)) {
            if (search.InCell(t, path[k].ItemNo, nr, nc, depth)) return found(k);
            r = nr;
            c = nc;
        }
        const TRVPosition beside{path[k].ItemNo, down ? 1 : 0};
        if (search.InDocument(*docs[k], TRVSelection{beside, beside}, depth)) return found(k);
    }
    return false;
}

} // namespace brimlow
