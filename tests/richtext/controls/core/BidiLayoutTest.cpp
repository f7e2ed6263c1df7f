// Text of both reading directions in one paragraph, and the paragraph's own direction: the visual order
// of the pieces (the Unicode bidirectional algorithm), the caret and the mouse inside mixed text, and
// tab stops of right-to-left paragraphs. Positions worked out by hand from the fake measurer (10-point
// text: 10 pixels a character) in a client 400 pixels wide without margins.
#include <algorithm>

#include <gtest/gtest.h>

#include "richtext/controls/core/RVFormatter.h"
#include "richtext/controls/core/RVHitTest.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVTabItem.h"
#include "testing/FakeTextMeasurer.h"

namespace brimlow {
namespace BidiLayoutTest {

// Hebrew letters alef, bet, gimel, dalet (undefined again at the end: the file may share a unity batch).
#define A u"\u05D0"
#define B u"\u05D1"
#define G u"\u05D2"
#define D u"\u05D3"

class Bidi : public ::testing::Test {
protected:
    Bidi() {
        style.TextStyles().Items(0).SetSize(10);
        style.TextStyles().Items(1).SetSize(10);
        style.TextStyles().Items(1).SetBiDiMode(TRVBiDiMode::rvbdRightToLeft);
        for (int i = 0; i < 2; ++i) style.ParaStyles().Items(i).SetAlignment(TRVAlignment::rvaLeft);
        style.ParaStyles().Items(1).SetBiDiMode(TRVBiDiMode::rvbdRightToLeft);
    }
    void AddTab() {
        auto tab = std::make_unique<TRVTabItemInfo>(&doc);
        tab->StyleNo = rvsnTab;
        tab->ParaNo = -1;
        doc.AddItemR({}, std::move(tab));
    }
    // The first line as it shows from left to right: the pieces in the order of their left edges, each
    // with its characters as they stand (a right-to-left piece reversed).
    std::u16string Visual() {
        const TRVFormattedParagraph& p = doc.Paragraphs.at(0);
        std::vector<const TRVDrawLineInfo*> pieces;
        for (int d = 0; d < p.Lines.at(0).DrawItemCount; ++d) pieces.push_back(&p.DrawItems[static_cast<size_t>(d)]);
        std::stable_sort(pieces.begin(), pieces.end(), [](auto* a, auto* b) { return a->Left < b->Left; });
        std::u16string out;
        for (const TRVDrawLineInfo* dli : pieces) {
            String text = doc.GetItem(dli->ItemNo)->IsText() ? formatter.DrawItemText(*dli) : String(u"|");
            if (dli->RTL) std::reverse(text.begin(), text.end());
            out += text;
        }
        return out;
    }
    // The leftmost and rightmost edge of the first line's pieces.
    std::pair<double, double> Extent() {
        const TRVFormattedParagraph& p = doc.Paragraphs.at(0);
        double l = 1e9, r = -1e9;
        for (int d = 0; d < p.Lines.at(0).DrawItemCount; ++d) {
            const TRVDrawLineInfo& dli = p.DrawItems[static_cast<size_t>(d)];
            l = std::min(l, dli.Left);
            r = std::max(r, dli.Left + dli.Width);
        }
        return {l, r};
    }

    TRVStyle style;
    TRVRootData doc{&style};
    testing::TFakeTextMeasurer measurer;
    TRVFormatter formatter{doc, measurer};
};

TEST_F(Bidi, MixedTextShowsInTheOrderOfTheBidirectionalAlgorithm) {
    struct Item {
        const char16_t* text;
        int styleNo;
    };
    struct Case {
        const char* rule;
        TRVBiDiMode docMode;
        int paraNo;
        std::vector<Item> items;
        std::u16string visual;
        double left, right; // the line's extent
    } cases[] = {
        {"a right-to-left word inside left-to-right text, one item", TRVBiDiMode::rvbdUnspecified, 0,
         {{u"abc " A B G u" def", 0}}, u"abc " G B A u" def", 0, 110},
        {"the same split over items", TRVBiDiMode::rvbdUnspecified, 0,
         {{u"abc " A, 0}, {B G u" def", 0}}, u"abc " G B A u" def", 0, 110},
        {"two right-to-left words in a row swap with their space", TRVBiDiMode::rvbdUnspecified, 0,
         {{u"x " A B u" " G D, 0}}, u"x " D G u" " B A, 0, 70},
        {"first letter right to left: the paragraph reads right to left", TRVBiDiMode::rvbdUnspecified, 0,
         {{A B G u" abc", 0}}, u"abc " G B A, 330, 400},
        {"digits inside right-to-left text keep their order", TRVBiDiMode::rvbdUnspecified, 0,
         {{A B u" 12 " G D, 0}}, D G u" 12 " B A, 320, 400},
        {"a document read left to right keeps every paragraph left to right", TRVBiDiMode::rvbdLeftToRight, 0,
         {{A B G u" abc", 0}}, G B A u" abc", 0, 70},
        {"latin words in a right-to-left paragraph read left to right", TRVBiDiMode::rvbdUnspecified, 1,
         {{u"ab", 0}, {u" cd", 0}}, u"ab cd", 350, 400},
        // Digits of a right-to-left embedding are two numbers read from the right; without it, in order.
        {"text in a right-to-left style stands in an embedding", TRVBiDiMode::rvbdUnspecified, 0,
         {{u"x ", 0}, {u"12 34", 1}}, u"x 34 12", 0, 70},
        {"the same digits without the embedding", TRVBiDiMode::rvbdUnspecified, 0,
         {{u"x ", 0}, {u"12 34", 0}}, u"x 12 34", 0, 70},
    };
    for (const Case& c : cases) {
        doc.Clear();
        doc.SetBiDiMode(c.docMode);
        for (size_t i = 0; i < c.items.size(); ++i) doc.AddNL(c.items[i].text, c.items[i].styleNo, i == 0 ? c.paraNo : -1);
        formatter.Format(400);
        EXPECT_EQ(Visual(), c.visual) << c.rule;
        EXPECT_EQ(Extent(), std::make_pair(c.left, c.right)) << c.rule;
        // Pieces of one line never overlap.
        const TRVFormattedParagraph& p = doc.Paragraphs.at(0);
        double covered = 0;
        for (const TRVDrawLineInfo& dli : p.DrawItems) covered += dli.Width;
        EXPECT_EQ(covered, Extent().second - Extent().first) << c.rule;
    }
}

TEST_F(Bidi, TheCaretAndTheMouseAgreeInsideMixedText) {
    // "abc " at 0..40, then the Hebrew word: alef at 60..70, bet 50..60, gimel 40..50, then " d" at 70..90.
    doc.AddNL(u"abc " A B G u" d", 0, 0);
    formatter.Format(400);
    struct Caret {
        int offs;
        double x;
    } carets[] = {{1, 0}, {4, 30}, {5, 70}, {6, 60}, {7, 50}, {8, 70}, {9, 80}, {10, 90}};
    for (const Caret& c : carets)
        EXPECT_EQ(RVCaretRect(formatter, TRVPosition{0, c.offs}).Left, c.x) << "offset " << c.offs;
    // Where the directions meet, one offset has two places (after gimel at 40, before the space at 70):
    // the caret shows the second, so only clicks away from there find the caret under the mouse.
    struct Hit {
        double x;
        int offs;
        bool caretUnderMouse;
    } hits[] = {{12, 2, true}, {68, 5, true}, {62, 6, true}, {52, 7, true}, {43, 8, false}, {88, 10, true}};
    for (const Hit& h : hits) {
        const TRVHitResult r = RVHitTest(formatter, h.x, 5);
        EXPECT_EQ(r.Position, (TRVPosition{0, h.offs})) << "x " << h.x;
        if (h.caretUnderMouse) {
            EXPECT_NEAR(RVCaretRect(formatter, r.Position).Left, h.x, 5) << "x " << h.x;
        }
    }
}

TEST_F(Bidi, TabStopsOfRightToLeftParagraphsCountFromTheRightEdge) {
    // Indents 20 (left) and 50 (right): a right-to-left paragraph starts 50 pixels from the right edge.
    struct Case {
        const char* rule;
        int paraNo;
        const char16_t* before;
        const char16_t* after;
        int stop; // 0: no stop, the default ones every 48 pixels
        double beforeLeft, afterLeft;
    } cases[] = {
        {"left to right: the stop is measured from the left", 0, u"ab", u"cd", 100, 20, 100},
        {"right to left: the stop is measured from the right", 1, A B, G D, 100, 330, 280},
        {"right to left by its first letter", 0, A B, G D, 100, 330, 280},
        {"right to left, default stops from the right", 1, A B, G D, 0, 330, 284},
        {"left to right, default stops", 0, u"ab", u"cd", 0, 20, 48},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 2; ++i) {
            TParaInfo& para = style.ParaStyles().Items(i);
            para.SetLeftIndent(20);
            para.SetRightIndent(50);
            para.Tabs().Clear();
            if (c.stop > 0) para.Tabs().Add().SetPosition(c.stop);
        }
        doc.Clear();
        doc.AddNL(c.before, 0, c.paraNo);
        AddTab();
        doc.AddNL(c.after, 0, -1);
        formatter.Format(400);
        const TRVFormattedParagraph& p = doc.Paragraphs.at(0);
        ASSERT_EQ(p.DrawItems.size(), 3u) << c.rule;
        EXPECT_EQ(p.DrawItems[0].Left, c.beforeLeft) << c.rule;
        EXPECT_EQ(p.DrawItems[2].Left, c.afterLeft) << c.rule;
    }
}

#undef A
#undef B
#undef G
#undef D

} // namespace BidiLayoutTest
} // namespace brimlow
