// Paragraph and document layout with the fake measurer: at s points every character is s pixels wide,
// lines are 2 s high with the baseline 1.6 s below their top.
#include <gtest/gtest.h>

#include "richtext/controls/core/RVFormatter.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVTabItem.h"
#include "testing/FakeTextMeasurer.h"

namespace brimlow {
namespace layout_test {

// A root document with a left margin, for the tab examples.
class TMarginDoc : public TRVRootData {
public:
    using TRVRootData::TRVRootData;
    // Zero keeps the other tests free of a margin; a test that needs one sets it before it calls
    // Format.
    double Margin = 0;
    double GetLeftMargin() const override { return Margin; }
};

// Each test gets a fresh style sheet, document and formatter. It fills doc, calls Format with a
// width in pixels, then reads the result from doc.Paragraphs, where a paragraph holds its lines
// and one flat list of display items that the lines point into.
class Layout : public ::testing::Test {
protected:
    Layout() {
        style.TextStyles().Items(0).SetSize(10);
        TFontInfo& big = style.TextStyles().Items(1);
        big.SetSize(20);
        doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars);
        style.ParaStyles().Items(1).SetAlignment(TRVAlignment::rvaLeft); // the default sheet centres it
    }
    // Adds paragraph styles until the index exists, so a test can use Para(3) without preparing
    // it. Settings stay in the sheet for the rest of the test, so a loop over cases must set again
    // whatever an earlier case changed.
    TParaInfo& Para(int index) {
        while (style.ParaStyles().Count() <= index) style.ParaStyles().Add();
        return style.ParaStyles().Items(index);
    }
    void Format(double width) { formatter.Format(width); }
    // A tab in text style 0 that continues the paragraph.
    void AddTab() {
        auto tab = std::make_unique<TRVTabItemInfo>(&doc);
        tab->StyleNo = rvsnTab;
        tab->ParaNo = -1;
        doc.AddItemR({}, std::move(tab));
    }
    // The reference points into the document's current layout, so take it again after Format or
    // Update. An index past the end throws instead of reading beyond the vector.
    const TRVFormattedParagraph& P(size_t i) const { return doc.Paragraphs.at(i); }
    // Text of the display items of a paragraph, line by line: "aaa bbb |ccc".
    std::string Lines(size_t paragraph) {
        std::string out;
        const TRVFormattedParagraph& p = P(paragraph);
        for (size_t l = 0; l < p.Lines.size(); ++l) {
            if (l) out += "|";
            // A line owns a run of the paragraph's display items, given by the first index and a
            // count, and one text item cut by wrapping yields several of them.
            for (int d = p.Lines[l].FirstDrawItem; d < p.Lines[l].FirstDrawItem + p.Lines[l].DrawItemCount; ++d) {
                const TRVDrawLineInfo& dli = p.DrawItems[static_cast<size_t>(d)];
                if (doc.GetItem(dli.ItemNo)->IsText()) {
                    // The cast keeps one byte per character, so the texts compared through this
                    // helper must be plain ASCII.
                    for (char16_t ch : formatter.DrawItemText(dli)) out += static_cast<char>(ch);
                } else {
                    // Items without text appear as their style number, for example "<-11>" for a
                    // list marker.
                    out += "<" + std::to_string(doc.GetItem(dli.ItemNo)->StyleNo) + ">";
                }
            }
        }
        return out;
    }

    TRVStyle style;
    TMarginDoc doc{&style};
    testing::TFakeTextMeasurer measurer;
    TRVFormatter formatter{doc, measurer};
};

TEST_F(Layout, LineBreaksAlignmentAndSpacingTable) {
    // The text is 11 characters, 110 pixels. At width 75 "aaa bbb" takes 70 and fits, and the
    // space after it reaches 80 but hangs. At width 100 with indents 10 and 20 the first line has
    // exactly 70 left, and that still fits.
    struct Case {
        const char* rule;
        TRVAlignment align;
        int firstIndent, leftIndent, spaceBefore, spaceAfter, lineSpacing;
        double width;
        const char* lines;
        // Free room is counted without the hanging space: 75 - 70 = 5 gives 2.5 centred and 5 to
        // the right; the second line has 75 - 30 = 45, so 22.5 and 45.
        std::vector<double> lefts;  // Left of each display item
        // Widths include the hanging space, hence 80 for "aaa bbb ". In the justified case 90 is
        // expected, 10 above the natural width, although the free room is 5.
        std::vector<double> widths; // Width of each display item
        std::vector<double> tops;   // Top of each line
        // Space before and after belongs to the paragraph's height: 7 + 20 + 5 = 32. At 150 % each
        // line is 30 high, so two lines make 60.
        double height;
    } cases[] = {
        {"the trailing space hangs: the break comes after \"bbb \"", TRVAlignment::rvaLeft, 0, 0, 0, 0, 100, 75,
         "aaa bbb |ccc", {0, 0}, {80, 30}, {0, 20}, 40},
        {"centred: free room halved, the hanging space not counted", TRVAlignment::rvaCenter, 0, 0, 0, 0, 100, 75,
         "aaa bbb |ccc", {2.5, 22.5}, {80, 30}, {0, 20}, 40},
        {"right", TRVAlignment::rvaRight, 0, 0, 0, 0, 100, 75, "aaa bbb |ccc", {5, 45}, {80, 30}, {0, 20}, 40},
        {"justified: the inner space takes the 5 free pixels, the last line stays left", TRVAlignment::rvaJustify, 0,
         0, 0, 0, 100, 75, "aaa bbb |ccc", {0, 0}, {90, 30}, {0, 20}, 40},
        {"first indent 20 and left indent 10", TRVAlignment::rvaLeft, 20, 10, 0, 0, 100, 100, "aaa bbb |ccc",
         {30, 10}, {80, 30}, {0, 20}, 40},
        {"space before 7 and after 5", TRVAlignment::rvaLeft, 0, 0, 7, 5, 100, 200, "aaa bbb ccc", {0}, {110}, {7},
         32},
        {"line spacing 150 %", TRVAlignment::rvaLeft, 0, 0, 0, 0, 150, 75, "aaa bbb |ccc", {0, 0}, {80, 30}, {0, 30},
         60},
        {"words wider than the line break at the last character that fits", TRVAlignment::rvaLeft, 0, 0, 0, 0, 100,
         25, "aa|a |bb|b |cc|c", {0, 0, 0, 0, 0, 0}, {20, 20, 20, 20, 20, 10}, {0, 20, 40, 60, 80, 100}, 120},
    };
    for (const Case& c : cases) {
        // All cases share this one style, so each sets all six properties; otherwise the indents
        // or spacing of one case would leak into the next.
        TParaInfo& para = Para(1);
        para.SetAlignment(c.align);
        para.SetFirstIndent(c.firstIndent);
        para.SetLeftIndent(c.leftIndent);
        para.SetSpaceBefore(c.spaceBefore);
        para.SetSpaceAfter(c.spaceAfter);
        para.SetLineSpacing(c.lineSpacing);
        doc.Clear();
        doc.AddNL(u"aaa bbb ccc", 0, 1);
        // This paragraph is there so that its Top can show where the first one ends.
        doc.AddNL(u"next", 0, 0);
        Format(c.width);
        EXPECT_EQ(Lines(0), c.lines) << c.rule;
        std::vector<double> lefts, widths, tops;
        for (const TRVDrawLineInfo& d : P(0).DrawItems) {
            lefts.push_back(d.Left);
            widths.push_back(d.Width);
        }
        for (const TRVFormattedLine& l : P(0).Lines) tops.push_back(l.Top);
        EXPECT_EQ(lefts, c.lefts) << c.rule;
        EXPECT_EQ(widths, c.widths) << c.rule;
        EXPECT_EQ(tops, c.tops) << c.rule;
        EXPECT_EQ(P(0).Height, c.height) << c.rule;
        EXPECT_EQ(P(1).Top, c.height) << c.rule << ": the next paragraph follows";
        // The baseline stays at 16 even with space before or 150 % spacing, so it does not count
        // from the paragraph's top, and the extra line height goes below the text.
        EXPECT_EQ(P(0).DrawItems[0].BaseLine, 16) << c.rule;
    }
}

TEST_F(Layout, LineSpacingKinds) {
    struct Case {
        TRVLineSpacingType type;
        int value;
        // The natural height is 20. Space between adds 6 to the first line but not to the last;
        // "at least" raises 20 to 25 and leaves it alone for 12; "exact" cuts the line to 12
        // although the text is higher.
        std::vector<double> heights;
    } cases[] = {
        {TRVLineSpacingType::rvlsSpaceBetween, 6, {26, 20}},
        {TRVLineSpacingType::rvlsLineHeightAtLeast, 25, {25, 25}},
        {TRVLineSpacingType::rvlsLineHeightAtLeast, 12, {20, 20}},
        {TRVLineSpacingType::rvlsLineHeightExact, 12, {12, 12}},
    };
    for (const Case& c : cases) {
        Para(1).SetLineSpacingType(c.type);
        Para(1).SetLineSpacing(c.value);
        doc.Clear();
        doc.AddNL(u"aaa bbb ccc", 0, 1);
        Format(75);
        std::vector<double> heights;
        for (const TRVFormattedLine& l : P(0).Lines) heights.push_back(l.Height);
        EXPECT_EQ(heights, c.heights) << static_cast<int>(c.type) << " " << c.value;
    }
}

TEST_F(Layout, TabsFollowTheStyleSheetsStops) {
    doc.Margin = 10;
    // No stops, DefTabWidth 48: from x 10 and 20 the tab ends at 58, from 58 at 106.
    struct Case {
        const char16_t* before;
        // Default stops count from the margin, not from x 0. The last text is 48 characters, so it
        // ends at 10 + 480 = 490, exactly on a stop, and the tab must go on to the next one
        // instead of getting width 0.
        double tabLeft, tabWidth;
    } plain[] = {{u"", 10, 48}, {u"a", 20, 38}, {u"aaaa", 50, 8}, {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 490, 48}};
    for (const Case& c : plain) {
        doc.Clear();
        // With an empty text nothing is added, and the tab becomes the first item of the document
        // although it is marked as continuing a paragraph.
        if (*c.before) doc.AddNL(c.before, 0, 0);
        AddTab();
        doc.AddNL(u"b", 0, -1);
        Format(1000);
        const auto& items = P(0).DrawItems;
        // Counted from the end, because the text before the tab is missing in one case.
        const TRVDrawLineInfo& tab = items[items.size() - 2];
        EXPECT_EQ(tab.Left, c.tabLeft) << c.tabLeft;
        EXPECT_EQ(tab.Width, c.tabWidth) << c.tabLeft;
        EXPECT_EQ(items.back().Left, c.tabLeft + c.tabWidth);
    }
    // One stop at 100 with a hanging indent of 30: the first tab goes to the indent, the next to the stop.
    TParaInfo& hanging = Para(1);
    // The negative first indent cancels the left indent on the first line, so the left indent
    // itself acts as a stop for text that starts before it. "1." ends at 30, the indent is at 10 +
    // 30 = 40, and the stop at 10 + 100 = 110.
    hanging.SetLeftIndent(30);
    hanging.SetFirstIndent(-30);
    TRVTabInfo& stop = hanging.Tabs().Add();
    stop.SetPosition(100);
    stop.SetLeader(u".");
    doc.Clear();
    doc.AddNL(u"1.", 0, 1);
    AddTab();
    doc.AddNL(u"x", 0, -1);
    AddTab();
    doc.AddNL(u"y", 0, -1);
    Format(1000);
    const auto& items = P(0).DrawItems;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].Left, 10) << "first line at the margin + 30 - 30";
    EXPECT_EQ(items[2].Left, 40) << "the first tab ends at the indent";
    EXPECT_EQ(items[4].Left, 110) << "the second at the stop";
    // Item 3 is the second tab. Layout writes the leader of the stop it reached into the tab item,
    // where it was not set before.
    EXPECT_EQ(static_cast<TRVTabItemInfo*>(doc.GetItem(3))->Leader, u".");
}

TEST_F(Layout, RightAndCentreTabsAlignTheTextAfterThem) {
    TRVTabInfo& right = Para(1).Tabs().Add();
    right.SetPosition(100);
    right.SetAlign(TRVTabAlign::rvtaRight);
    TRVTabInfo& centre = Para(1).Tabs().Add();
    centre.SetPosition(200);
    centre.SetAlign(TRVTabAlign::rvtaCenter);
    doc.AddNL(u"a", 0, 1);
    AddTab();
    doc.AddNL(u"bbb", 0, -1);
    AddTab();
    doc.AddNL(u"cccc", 0, -1);
    Format(1000);
    const auto& items = P(0).DrawItems;
    ASSERT_EQ(items.size(), 5u);
    // The width of a tab depends on the text after it: "bbb" is 30 wide, so the tab must end at
    // 100 - 30 = 70.
    EXPECT_EQ(items[2].Left, 70) << "\"bbb\" ends at the right stop";
    // Half of the 40 pixels of "cccc" lie before the stop: 200 - 20 = 180.
    EXPECT_EQ(items[4].Left, 180) << "\"cccc\" is centred on 200";
}

TEST_F(Layout, DocumentWidthCountsWhatShowsPastTheEdgeButNotHangingSpaces) {
    struct Case {
        const char* rule;
        const char16_t* text;
        int pictureWidth; // a picture after the text when above 0
        // A line narrower than the area still gives the area's width, 45. The picture gives 82 and
        // not 102, because it moves to a line of its own instead of following the 20 pixels of
        // "aa".
        double documentWidth;
    } cases[] = {
        {"a space that hangs past the edge widens nothing", u"aaaa bbbb cccc", 0, 45},
        {"several hanging spaces", u"aaaa    bbbb", 0, 45},
        {"a word wider than the line is cut", u"aaaaaaaaaaaa", 0, 45},
        // 80 pixels and one pixel of spacing on each side.
        {"a picture wider than the line shows past it", u"aa", 80, 82},
    };
    for (const Case& c : cases) {
        doc.Clear();
        doc.AddNL(c.text, 0, 0);
        if (c.pictureWidth > 0) {
            auto pic = std::make_unique<TRVGraphicItemInfo>(&doc);
            pic->ImageWidth = c.pictureWidth;
            pic->ImageHeight = 10;
            pic->ParaNo = -1;
            doc.AddItemR({}, std::move(pic));
        }
        Format(45);
        EXPECT_EQ(doc.DocumentWidth, c.documentWidth) << c.rule;
    }
}

TEST_F(Layout, NumberedListMarkers) {
    TRVListLevel& level = style.ListStyles().Add().Levels().Add();
    level.SetListType(TRVListType::rvlstDecimal);
    level.SetFormatString(u"%0:s.");
    level.SetLeftIndent(40);
    level.SetFirstIndent(0);
    level.SetMarkerIndent(10);
    level.Font().SetHeight(-16); // 12 points: 12 pixels a character
    for (const char16_t* text : {u"one", u"two two two"}) {
        doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&doc, 0, 0, 1, false));
        // The marker is registered by its item index, so this call must come after the item was
        // added; ItemCount() - 1 is the marker just appended.
        doc.AddMarkerInList(doc.ItemCount() - 1);
        doc.AddNL(text, 0, -1);
    }
    Format(120);
    ASSERT_EQ(doc.Paragraphs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& items = P(i).DrawItems;
        EXPECT_EQ(items[0].Left, 10) << "the marker at its indent";
        // The marker starts at 10 and its text would end at 34; the 6 pixels up to the indent at
        // 40 are added to its width, so the paragraph's text starts there.
        EXPECT_EQ(items[0].Width, 30) << "\"1.\" is 24 wide, widened up to the left indent";
        EXPECT_EQ(items[1].Left, 40) << "the text at the level's left indent";
        EXPECT_DOUBLE_EQ(items[0].Height, 24);
    }
    // Item 2 is the second paragraph's marker; its number comes from counting the markers of the
    // list, not from the arguments, which are the same for both.
    EXPECT_EQ(static_cast<TRVMarkerItemInfo*>(doc.GetItem(2))->DisplayString, u"2.");
    // The text has 120 - 40 = 80 pixels, room for "two two" and its space but not for a third
    // word.
    EXPECT_EQ(Lines(1), "<-11>two two |two");
    EXPECT_EQ(P(1).DrawItems[2].Left, 40) << "wrapped lines keep the left indent";
    // A right-aligned marker ends at the marker indent.
    level.SetMarkerAlignment(TRVMarkerAlignment::rvmaRight);
    level.SetMarkerIndent(30);
    Format(120);
    // The 24 pixels of "1." end at 30, so the marker starts at 6, while the text keeps its place
    // at 40.
    EXPECT_EQ(P(0).DrawItems[0].Left, 6);
    EXPECT_EQ(P(0).DrawItems[1].Left, 40);
}

TEST_F(Layout, PicturesOnTheBaselineAndOtherAlignments) {
    struct Case {
        TRVVAlign align;
        int vshift;
        // The text is 20 high with its baseline at 16. On the baseline the 22-pixel box puts the
        // line's baseline at 22, so the text starts at 6 and the line ends at 26. A shift of 50
        // raises the box by half its height, 11, which gives 17 and 37. Middle puts the box's
        // centre on the baseline: 5 + 11 = 16.
        double pictureTop, textTop, lineHeight;
    } cases[] = {
        // The picture box is 30 x 20 plus 1 pixel of spacing around it: 32 x 22.
        {TRVVAlign::rvvaBaseline, 0, 0, 6, 26},
        {TRVVAlign::rvvaBaseline, 50, 0, 17, 37},
        {TRVVAlign::rvvaMiddle, 0, 5, 0, 27},
        {TRVVAlign::rvvaAbsTop, 0, 0, 0, 22},
        {TRVVAlign::rvvaAbsBottom, 0, 0, 2, 22},
    };
    for (const Case& c : cases) {
        doc.Clear();
        doc.AddNL(u"ab", 0, 0);
        auto pic = std::make_unique<TRVGraphicItemInfo>(&doc);
        pic->ImageWidth = 30;
        pic->ImageHeight = 20;
        pic->VAlign = c.align;
        pic->VShift = c.vshift;
        pic->ParaNo = -1;
        doc.AddItemR({}, std::move(pic));
        Format(500);
        const auto& items = P(0).DrawItems;
        ASSERT_EQ(items.size(), 2u);
        const std::string rule = std::to_string(static_cast<int>(c.align)) + "/" + std::to_string(c.vshift);
        EXPECT_EQ(items[1].Left, 20) << rule;
        EXPECT_EQ(items[1].Width, 32) << rule;
        EXPECT_DOUBLE_EQ(items[1].Top, c.pictureTop) << rule;
        EXPECT_DOUBLE_EQ(items[0].Top, c.textTop) << rule;
        EXPECT_DOUBLE_EQ(P(0).Lines[0].Height, c.lineHeight) << rule;
    }
}

TEST_F(Layout, BreaksTakeALineOfTheirOwn) {
    doc.AddNL(u"x", 0, 0);
    doc.AddItemR({}, std::make_unique<TRVBreakItemInfo>(&doc, 2, TRVBreakStyle::rvbsLine, clNone));
    // This item asks to continue the paragraph, yet a break ends it, so "y" still becomes a third
    // paragraph.
    doc.AddNL(u"y", 0, -1);
    Format(300);
    ASSERT_EQ(doc.Paragraphs.size(), 3u);
    const TRVDrawLineInfo& b = P(1).DrawItems.at(0);
    EXPECT_EQ(b.Left, 5);
    // The break leaves 5 pixels free on each side of the 300.
    EXPECT_EQ(b.Width, 290);
    EXPECT_EQ(b.Height, 11);
    EXPECT_EQ(P(1).Top, 20);
    EXPECT_EQ(P(2).Top, 31);
    // 20 for "x", 11 for the break and 20 for "y".
    EXPECT_EQ(doc.DocumentHeight, 51);
}

TEST_F(Layout, LineBreakItemsEmptyParagraphsAndHiddenText) {
    TFontInfo& hidden = style.TextStyles().Items(2);
    hidden.SetOptions({TRVTextOption::rvteoHidden});
    doc.AddNL(u"ab", 0, 0);
    doc.AddNL(u"HIDDEN", 2, -1);
    doc.AddNL(u"cd", 0, -1);
    doc.AddNL(u"ef", 1, -1);
    doc.GetItem(3)->SetBR(true); // a new line inside the paragraph
    doc.AddNL(u"", 0, 0);          // an empty paragraph still has a line
    Format(500);
    ASSERT_EQ(doc.Paragraphs.size(), 2u);
    EXPECT_EQ(P(0).Lines.size(), 2u);
    // Index 2 is "cd", so the hidden item still has a display item of its own, with no width. Code
    // that walks DrawItems must expect such entries.
    EXPECT_EQ(P(0).DrawItems[2].Left, 20) << "hidden text takes no room";
    EXPECT_EQ(P(0).Lines[1].Top, 20);
    EXPECT_EQ(P(0).Lines[1].Height, 40) << "a 20-point line";
    EXPECT_EQ(P(1).Lines.size(), 1u);
    EXPECT_EQ(P(1).Height, 20);
    // The empty paragraph keeps one display item of length 0, which gives the line its height of
    // 20.
    EXPECT_EQ(P(1).DrawItems[0].Length, 0);
}

TEST_F(Layout, BordersReserveRoomAndJoinParagraphsOfOneStyle) {
    TParaInfo& boxed = Para(1);
    boxed.Border().SetStyle(TRVBorderStyle::rvbSingle);
    boxed.Border().SetWidth(2);
    boxed.Border().BorderOffsets().SetAll(3);
    doc.AddNL(u"a", 0, 1);
    doc.AddNL(u"b", 0, 1);
    doc.AddNL(u"c", 0, 0);
    Format(200);
    EXPECT_EQ(P(0).DrawItems[0].Left, 5) << "offset 3 + width 2";
    EXPECT_EQ(P(0).Lines[0].Top, 5) << "the group's top";
    // 5 above the line plus 20 for the line. The bottom 5 go to the last paragraph of the group,
    // so the second is also 25 high, but with its line at the top.
    EXPECT_EQ(P(0).Height, 25) << "no bottom room inside the group";
    EXPECT_EQ(P(1).Lines[0].Top, 0);
    EXPECT_EQ(P(1).Height, 25);
    // Neighbours with the same bordered style share one frame, and these flags tell which sides
    // stay open; the third paragraph has another style and closes the group.
    EXPECT_TRUE(P(0).BorderToNext && P(1).BorderFromPrevious && !P(1).BorderToNext);
    EXPECT_EQ(P(2).Top, 50);
}

TEST_F(Layout, RelayoutOfOneParagraphMovesTheOthers) {
    for (int i = 0; i < 5; ++i) doc.AddNL(u"aaa bbb ccc", 0, 0);
    Format(75);
    EXPECT_EQ(P(4).Top, 160);
    // A copy, not a reference, since the layout that follows may change the vector it came from.
    const std::vector<TRVDrawLineInfo> untouched = P(4).DrawItems;
    doc.SetItemTextW(2, u"aaa bbb ccc ddd eee");
    // The arguments are the first changed item, the last one before the edit and the last one
    // after it. An empty range ends one before its start: (5, 4, 5) reports an insertion at 5 and
    // (0, 0, -1) a deletion of item 0. The call follows the edit and precedes Update.
    formatter.ItemsChanged(2, 2, 2);
    formatter.Update();
    EXPECT_EQ(Lines(2), "aaa bbb |ccc ddd |eee");
    // The third paragraph grew from two lines to three, so those after it move down by 20.
    EXPECT_EQ(P(4).Top, 180);
    EXPECT_EQ(P(4).DrawItems.size(), untouched.size());
    // DrawItemNo counts through the whole document: the paragraphs before this one have 2 + 2 + 3
    // + 2 = 9 display items.
    EXPECT_EQ(doc.GetItem(4)->DrawItemNo, 9);
    EXPECT_EQ(doc.DocumentHeight, 220);
    // A paragraph inserted and one deleted.
    doc.AddNL(u"zz", 1, 0);
    formatter.ItemsChanged(5, 4, 5);
    formatter.Update();
    ASSERT_EQ(doc.Paragraphs.size(), 6u);
    // "zz" is in the 20-point style, so its line is 40 high and the document grows from 220 to
    // 260.
    EXPECT_EQ(P(5).Top, 220);
    EXPECT_EQ(doc.DocumentHeight, 260);
    doc.DeleteItems(0, 1);
    formatter.ItemsChanged(0, 0, -1);
    formatter.Update();
    ASSERT_EQ(doc.Paragraphs.size(), 5u);
    EXPECT_EQ(P(0).Top, 0);
    // Deleting item 0 shifts the item numbers stored in the paragraphs that were not laid out
    // again: "zz" was item 5 and is now 4.
    EXPECT_EQ(P(4).FirstItemNo, 4);
    EXPECT_EQ(doc.DocumentHeight, 220);
}

TEST_F(Layout, AnItemThatStopsStartingAParagraphJoinsTheOneBefore) {
    doc.AddNL(u"aaa", 0, 0);
    doc.AddNL(u"bbb", 1, 0);
    doc.AddNL(u"ccc", 0, 0);
    Format(500);
    ASSERT_EQ(doc.Paragraphs.size(), 3u);
    doc.GetItem(1)->SetSameAsPrev(true);
    // Only item 1 is reported, but the paragraph before it has to be laid out again too, since it
    // takes over the item.
    formatter.ItemsChanged(1, 1, 1);
    formatter.Update();
    ASSERT_EQ(doc.Paragraphs.size(), 2u);
    EXPECT_EQ(P(0).FirstItemNo, 0);
    EXPECT_EQ(P(0).LastItemNo, 1);
    EXPECT_EQ(Lines(0), "aaabbb");
    EXPECT_EQ(P(1).FirstItemNo, 2);
}

TEST_F(Layout, JumpNumbersFollowEdits) {
    style.TextStyles().Items(3).SetJump(true);
    doc.AddNL(u"plain", 0, 0);
    doc.AddNL(u"link a", 3, 0);
    doc.AddNL(u"text ", 0, 0);
    doc.AddNL(u"link b", 3, -1);
    Format(500);
    // Links are numbered from 0 in document order and other items are skipped, so "link b", item
    // 3, gets 1.
    EXPECT_EQ(doc.GetItem(1)->JumpID, 0);
    EXPECT_EQ(doc.GetItem(3)->JumpID, 1);
    // The same number of links: numbers stay.
    doc.SetItemTextW(3, u"link b, longer");
    formatter.ItemsChanged(3, 3, 3);
    formatter.Update();
    EXPECT_EQ(doc.GetItem(3)->JumpID, 1);
    // A link added before them: the later ones move up.
    doc.AddNL(u"link c", 3, 0);
    // The link is appended and then moved to the front. The formatter hears of it once, as a
    // single insertion at 0, because neither ItemsChanged nor Update runs in between.
    auto moved = doc.Items().Release(doc.ItemCount() - 1);
    doc.Items().Compact();
    // The text is copied out first, because the call below moves the item away and the pointer
    // must not be read after that.
    TRVRawByteString text = moved->ItemText;
    doc.Items().InsertObject(0, std::move(text), std::move(moved));
    formatter.ItemsChanged(0, -1, 0);
    formatter.Update();
    EXPECT_EQ(doc.GetItem(0)->JumpID, 0);
    EXPECT_EQ(doc.GetItem(2)->JumpID, 1);
    // This link lies far outside the reported range, yet its number has to change from 1 to 2.
    EXPECT_EQ(doc.GetItem(4)->JumpID, 2);
}

TEST_F(Layout, WithoutWrapTheDocumentTakesItsWidestLine) {
    // 10 pixels a character: "aaaa bbbb cccc" is 140 pixels, "dd" 20, "ee ff" 50.
    Para(2).SetAlignment(TRVAlignment::rvaCenter);
    struct Case {
        const char* rule;
        bool wordWrap, noWrapPara, atMinWidth;
        double width;
        // FormattedWidth is the width the lines were aligned in, DocumentWidth how far the content
        // reaches. They differ in the third case, where the area stays 100 and the line runs to
        // 140.
        double formattedWidth, documentWidth;
        size_t lines;       // of the long paragraph
        // Centring uses the formatted width: (140 - 20) / 2 = 60, (300 - 20) / 2 = 140 and (100 -
        // 20) / 2 = 40.
        double centredLeft; // of "dd"
    } cases[] = {
        {"no wrap, laid out at its widest line", false, false, true, 100, 140, 140, 1, 60},
        {"no wrap in a wider window: the window's width", false, false, true, 300, 300, 300, 1, 140},
        {"no wrap without the minimal width: the line shows past the edge", false, false, false, 100, 100, 140, 1, 40},
        {"a paragraph that does not wrap widens the document", true, true, true, 100, 140, 140, 1, 60},
        {"wrapping text keeps the window's width", true, false, true, 100, 100, 100, 2, 40},
    };
    for (const Case& c : cases) {
        doc.Clear();
        doc.SetWordWrap(c.wordWrap);
        Para(3).SetAlignment(TRVAlignment::rvaLeft);
        // Built anew for each case, so that the no-wrap option of one case is cleared for the
        // next.
        TRVParaOptions options;
        if (c.noWrapPara) options.Include(TRVParaOption::rvpaoNoWrap);
        Para(3).SetOptions(options);
        doc.AddNL(u"aaaa bbbb cccc", 0, 3);
        doc.AddNL(u"dd", 0, 2);
        doc.AddNL(u"ee ff", 0, 0);
        formatter.AtMinWidth = c.atMinWidth;
        Format(c.width);
        EXPECT_EQ(doc.FormattedWidth, c.formattedWidth) << c.rule;
        EXPECT_EQ(formatter.RequestedWidth(), c.width) << c.rule;
        EXPECT_EQ(doc.DocumentWidth, c.documentWidth) << c.rule;
        EXPECT_EQ(P(0).Lines.size(), c.lines) << c.rule;
        EXPECT_EQ(P(1).DrawItems.at(0).Left, c.centredLeft) << c.rule;
        // The check must go by the requested width. Compared with the formatted width, a request
        // for 100 that was widened to 140 would ask for a new layout each time.
        EXPECT_FALSE(formatter.NeedsFormat(c.width)) << c.rule << ": the same request needs no new layout";
    }
    doc.SetWordWrap(true);
}

TEST_F(Layout, BoundedInputs) {
    // No break opportunity in a long text, a huge declared picture, zero widths.
    doc.AddNL(String(200000, u'x'), 0, 0);
    auto pic = std::make_unique<TRVGraphicItemInfo>(&doc);
    pic->ImageWidth = 100000;
    pic->ImageHeight = 100000;
    doc.AddItemR({}, std::move(pic));
    Format(0);
    // A character is wider than the area, but a line still takes at least one, so the layout moves
    // forward and ends.
    EXPECT_EQ(P(0).Lines.size(), 200000u) << "one character a line in a 1-pixel area";
    // The declared side of 100000 is limited before layout, and the spacing of one pixel on each
    // side is added to the limit.
    EXPECT_EQ(P(1).DrawItems[0].Width, kRVMaxDisplayedPictureSide + 2);
    Format(-50);
    // Widths of zero or less are raised to 1.
    EXPECT_EQ(doc.FormattedWidth, 1);
}

} // namespace layout_test
} // namespace brimlow
