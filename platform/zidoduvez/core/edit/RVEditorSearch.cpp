// Searching text: paragraph by paragraph, from the selection on, down or up.
#include "platform/zidoduvez/core/edit/RVEditor.h"

#include "platform/core/Collation.h"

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

bool TRVEditor::SearchText(StringView text, TRVESearchOptions options) {
    if (text.empty() || FDoc.ItemCount() == 0) return false;
    const bool down = options.Contains(TRVESearchOption::rvseoDown);
    const bool matchCase = options.Contains(TRVESearchOption::rvseoMatchCase);
    const bool wholeWord = options.Contains(TRVESearchOption::rvseoWholeWord);
    const bool multiItem = options.Contains(TRVESearchOption::rvseoMultiItem);
    String needle(text);
    if (!matchCase) needle = AnsiLowerCase(needle);
    TRVPosition a, b;
    FSel.Ordered(a, b);
    const TRVPosition start = down ? b : a;
    auto before = [](TRVPosition x, TRVPosition y) {
        return x.ItemNo < y.ItemNo || (x.ItemNo == y.ItemNo && x.Offs < y.Offs);
    };
    auto isWordChar = [&](const String& s, long k) {
        return k >= 0 && k < static_cast<long>(s.size()) && s[static_cast<size_t>(k)] != kBarrier &&
               !FDoc.IsDelimiterW(s[static_cast<size_t>(k)]);
    };
    TParagraphText para;
    int ps = ParaStart(start.ItemNo);
    while (ps >= 0 && ps < FDoc.ItemCount()) {
        const int pe = ParaEnd(ps);
        BuildText(FDoc, ps, pe, multiItem, para);
        String hay = matchCase ? para.Text : AnsiLowerCase(para.Text);
        const long n = static_cast<long>(hay.size()), m = static_cast<long>(needle.size());
        // Candidates in the search's direction; a hit must lie wholly after (down) or before (up) start.
        long found = -1;
        for (long k = down ? 0 : n - m; down ? k <= n - m : k >= 0; k += down ? 1 : -1) {
            if (hay.compare(static_cast<size_t>(k), static_cast<size_t>(m), needle) != 0) continue;
            const TRVPosition from = para.At[static_cast<size_t>(k)];
            const TRVPosition to = k + m < n ? para.At[static_cast<size_t>(k + m)] : para.At.back();
            if (down ? before(from, start) : before(start, to)) continue;
            if (wholeWord && (isWordChar(hay, k - 1) || isWordChar(hay, k + m))) continue;
            found = k;
            break;
        }
        if (found >= 0) {
            const TRVPosition from = para.At[static_cast<size_t>(found)];
            const size_t endIndex = static_cast<size_t>(found + m) - 1;
            const TRVPosition last = para.At[endIndex];
            const TRVPosition to{last.ItemNo, last.Offs + 1};
            SetSelectionRaw(NormalizeCaret(from), to);
            CaretMoved(true);
            ShowCaret();
            return true;
        }
        ps = down ? pe + 1 : (ps > 0 ? ParaStart(ps - 1) : -1);
    }
    return false;
}

} // namespace brimlow
