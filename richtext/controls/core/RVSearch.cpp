// Searching text: paragraph by paragraph, from the selection on, down or up.
#include "richtext/controls/core/RVSearch.h"

#include "platform/core/Collation.h"
#include "richtext/model/CRVData.h"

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
    if (selection.Caret.ItemNo < 0) {
        a = b = {0, doc.GetOffsBeforeItem(0)};
    } else if (selection.Anchor.ItemNo < 0) {
        a = b = selection.Caret;
    } else {
        selection.Ordered(a, b);
    }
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

} // namespace brimlow
