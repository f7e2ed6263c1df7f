// The item-by-item containment test of whole-book searches against the editor core's search down from
// the document's start: seeded random documents (paragraphs of several text items, breaks between
// them) and needles cut from the texts, across item ends, re-cased, or absent; with and without
// matching case the two answers agree.
#include <gtest/gtest.h>

#include <random>

#include "platform/core/Collation.h"
#include "richtext/controls/core/RVSearch.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {
namespace search_contains_test {

TEST(SearchContains, AgreesWithTheEditorsSearchFromTheStart) {
    static const char16_t* const words[] = {u"Мука", u"соль", u"СОЛЬ", u"ёж", u"Еж", u"salt", u"Flour", u"a", u"щи ", u" и "};
    TRVStyle style;
    style.ResetTextStyles();
    style.ResetParaStyles();
    std::mt19937 rng(4115);
    int found = 0;
    for (int round = 0; round < 60; ++round) {
        TRVRootData doc(&style);
        std::vector<String> texts;
        const int items = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < items; ++i) {
            String t;
            for (int w = static_cast<int>(rng() % 3); w >= 0; --w) t += words[rng() % std::size(words)];
            texts.push_back(t);
            if (rng() % 5 == 0 && i > 0)
                doc.AddItemR({}, std::make_unique<TRVBreakItemInfo>(&doc, 1, TRVBreakStyle::rvbsLine, clNone));
            doc.AddNL(t, 0, i == 0 || rng() % 3 == 0 ? 0 : -1);
        }
        for (int q = 0; q < 20; ++q) {
            const String& t = texts[rng() % texts.size()];
            String needle;
            switch (rng() % 4) {
            case 0: // a piece of one item
                if (!t.empty()) {
                    const size_t from = rng() % t.size();
                    needle = t.substr(from, 1 + rng() % (t.size() - from));
                }
                break;
            case 1: // the end of one item and the start of the next
                needle = t.substr(t.size() / 2) + texts[rng() % texts.size()].substr(0, 2);
                break;
            case 2: // re-cased
                for (char16_t c : t) needle.push_back(rng() % 2 ? UnicodeUpper(c) : UnicodeLower(c));
                break;
            default:
                needle = u"нет";
            }
            for (bool matchCase : {false, true}) {
                TRVESearchOptions options{TRVESearchOption::rvseoDown};
                if (matchCase) options.Include(TRVESearchOption::rvseoMatchCase);
                TRVPosition from, to;
                const bool expected = RVFindText(doc, TRVSelection{}, needle, options, from, to);
                found += expected;
                EXPECT_EQ(RVDocumentContainsText(doc, needle, options), expected)
                    << "round " << round << " needle \"" << Utf16ToUtf8(needle) << "\" case " << matchCase;
            }
        }
    }
    EXPECT_GT(found, 200); // not trivially all absent
}

} // namespace search_contains_test
} // namespace brimlow
