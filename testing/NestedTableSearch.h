// The order in which a search goes through the document of AddNestedTables (CellDocuments.h), for the
// editor's find and the view's: texts whose hits lie in the main text, in the outer cells and in the
// nested cells, searched down from the start of "top" and up from the end of "end".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "richtext/controls/core/RVSearch.h"

namespace brimlow::testing {

// One search's hits, in the order found, and the hits it should find.
struct TSearchVisits {
    std::string Rule;
    std::vector<std::string> Got, Want;
};

// caretAt puts the caret at a position of the main text (leaving any cell); visits searches again and
// again from there with the options and answers each hit as the cells it lies in ("row,col " each, from
// the outermost in), then "item N at O" (its item and start offset in the innermost document).
inline std::vector<TSearchVisits> SearchNestedTables(
    const std::function<void(TRVPosition caret)>& caretAt,
    const std::function<std::vector<std::string>(const char16_t* text, TRVESearchOptions options)>& visits) {
    using V = std::vector<std::string>;
    struct Case {
        const char16_t* text;
        bool wholeWord;
        V down;
    };
    const Case cases[] = {
        {u"n", false, V{"0,1 0,0 item 0 at 1", "0,1 0,1 item 0 at 1", "0,1 1,0 item 0 at 1", "0,1 1,1 item 0 at 1", "item 2 at 2"}},
        {u"e", false, V{"0,1 item 2 at 4", "item 2 at 1"}},
        {u"a", true, V{"0,0 item 0 at 1"}},
        {u"D", false, V{"1,1 item 0 at 1", "item 2 at 3"}},
    };
    std::vector<TSearchVisits> out;
    for (const Case& c : cases) {
        TRVESearchOptions options{TRVESearchOption::rvseoDown, TRVESearchOption::rvseoMultiItem};
        if (c.wholeWord) options.Include(TRVESearchOption::rvseoWholeWord);
        const std::string rule = Utf16ToUtf8(c.text) + (c.wholeWord ? " (whole word)" : "");
        caretAt({0, 1});
        out.push_back({rule + " down", visits(c.text, options), c.down});
        options.Exclude(TRVESearchOption::rvseoDown);
        caretAt({2, 4});
        out.push_back({rule + " up", visits(c.text, options), V(c.down.rbegin(), c.down.rend())});
    }
    return out;
}

} // namespace brimlow::testing
