// Hit-testing and caret rectangles with the fake measurer.
#include <gtest/gtest.h>

#include "richtext/controls/core/RVHitTest.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVTabItem.h"
#include "testing/FakeTextMeasurer.h"

namespace brimlow {
namespace hit_test_test {

// The constructor builds one document and lays it out 200 pixels wide, so a test can ask for caret
// rectangles and hits at once. With the fake measurer a character is as many pixels wide as its
// point size, which lets the expected points be worked out by hand.
class HitTest : public ::testing::Test {
protected:
    HitTest() {
        style.TextStyles().Items(0).SetSize(10);
        style.TextStyles().Items(1).SetSize(20);
        TFontInfo& link = style.TextStyles().Items(2);
        link.SetJump(true);
        // A mixed paragraph: text in two styles, a tab, a picture, a line break; then a break item and
        // a paragraph that wraps.
        doc.AddNL(u"ab c", 0, 0);
        // Paragraph number -1 continues the current paragraph, while 0 or above starts a new one.
        doc.AddNL(u"Dé", 1, -1);
        auto tab = std::make_unique<TRVTabItemInfo>(&doc);
        tab->StyleNo = rvsnTab;
        tab->ParaNo = -1;
        doc.AddItemR({}, std::move(tab));
        auto pic = std::make_unique<TRVGraphicItemInfo>(&doc);
        pic->ImageWidth = 16;
        pic->ImageHeight = 30;
        pic->ParaNo = -1;
        doc.AddItemR({}, std::move(pic));
        doc.AddNL(u"link", 2, -1);
        doc.AddNL(u"next line", 0, -1);
        doc.GetItem(5)->SetBR(true);
        doc.AddItemR({}, std::make_unique<TRVBreakItemInfo>(&doc, 1, TRVBreakStyle::rvbsLine, clNone));
        doc.AddNL(u"wrapped words here and there", 0, 0);
        formatter.Format(200);
    }

    // The order of these members matters: doc is given the address of style, and formatter is
    // given doc and measurer, so each must be constructed before what uses it.
    TRVStyle style;
    TRVRootData doc{&style};
    testing::TFakeTextMeasurer measurer;
    TRVFormatter formatter{doc, measurer};
};

TEST_F(HitTest, CaretRectangleAndHitTestRoundTripOverEveryOffset) {
    int checked = 0;
    for (int i = 0; i < doc.ItemCount(); ++i) {
        for (int offs = doc.GetOffsBeforeItem(i); offs <= doc.GetOffsAfterItem(i); ++offs) {
            const TRVPosition pos{i, offs};
            const TRectF caret = RVCaretRect(formatter, pos);
            ASSERT_FALSE(caret.IsEmpty()) << i << ":" << offs;
            const TRVHitResult hit = RVHitTest(formatter, caret.Left, (caret.Top + caret.Bottom) / 2);
            // The end of one item and the start of the next are the same place, so the hit is
            // compared with the normalized position: {0, 5} comes back as {1, 1}.
            EXPECT_EQ(hit.Position, RVNormalizePosition(doc, pos)) << "item " << i << " offset " << offs;
            // The answer shows where the position shows.
            const TRectF back = RVCaretRect(formatter, hit.Position);
            EXPECT_DOUBLE_EQ(back.Left, caret.Left) << i << ":" << offs;
            EXPECT_DOUBLE_EQ(back.Top, caret.Top) << i << ":" << offs;
            ++checked;
        }
    }
    // One term per item: a text of n characters has n + 1 offsets, counted from 1, and a tab,
    // picture or break has two, 0 before it and 1 after it.
    EXPECT_EQ(checked, 5 + 3 + 2 + 2 + 5 + 10 + 2 + 29);
}

TEST_F(HitTest, PointsBetweenAndBesideItems) {
    // First line: "ab c" 0..40, "Dé" 40..80 (20 points), the tab 80..96, the picture 96..114.
    struct Case {
        const char* rule;
        double x, y;
        // The picture's middle is at 105, so 99 and 110 fall on different sides of it. The last
        // paragraph wraps after "wrapped words here ", 19 characters, which makes offset 20 the
        // wrap; on its last line x 10 is one character further, offset 21.
        TRVPosition expected;
        bool inside;
    } cases[] = {
        {"left of the line: its start", -50, 30, {0, 1}, false},
        {"nearest character boundary", 14, 30, {0, 2}, true},
        {"the end of an item is the start of the next", 40, 30, {1, 1}, true},
        {"left half of the picture: before it", 99, 30, {3, 0}, true},
        {"right half: after it, the start of the link", 110, 30, {4, 1}, true},
        {"right of a wrapped line: the offset at the wrap", 500, 80, {7, 20}, false},
        {"below the document: the last line", 10, 5000, {7, 21}, false},
    };
    for (const Case& c : cases) {
        const TRVHitResult hit = RVHitTest(formatter, c.x, c.y);
        EXPECT_EQ(hit.Position, c.expected) << c.rule;
        EXPECT_EQ(hit.Inside, c.inside) << c.rule;
    }
}

TEST_F(HitTest, JumpsAreFoundByPointAndNumber) {
    doc.SetFirstJumpNo(100);
    const int para = doc.FindParagraphOfItem(4);
    const TRVFormattedParagraph& p = doc.Paragraphs[static_cast<size_t>(para)];
    const TRVDrawLineInfo* link = nullptr;
    for (const TRVDrawLineInfo& d : p.DrawItems)
        if (d.ItemNo == 4) link = &d;
    ASSERT_NE(link, nullptr);
    // A display item's Top counts from its paragraph, so the paragraph's own Top is added to get a
    // document coordinate.
    const double y = p.Top + link->Top + link->Height / 2;
    // The first number was set after the layout, so the lookup has to apply it without a new
    // Format.
    EXPECT_EQ(RVJumpAt(formatter, link->Left + 1, y), 100);
    EXPECT_EQ(RVJumpAt(formatter, 5, y), -1) << "plain text is no jump";
    EXPECT_EQ(RVFindJumpItem(doc, 100), 4);
    EXPECT_EQ(RVFindJumpItem(doc, 101), -1);
    EXPECT_EQ(RVFindJumpItem(doc, 99), -1);
}

} // namespace hit_test_test
} // namespace brimlow
