/*
 * Checks how borders, backgrounds and tab stops are measured, compared and scored for likeness.
 * The equality calls take a set of properties to leave out of the comparison, and the similarity
 * calls add up points for each part, so the expected values are written as sums that show the
 * weights. Tab stops live in a collection that sorts itself by position, which is why a stop's
 * index can change when its position is set. The tab tests share a fixture with two collections,
 * one to change and one to combine or compare with it.
 */
#include "richtext/model/RVBorder.h"
#include "richtext/model/RVTabs.h"

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"

using namespace brimlow;

namespace rv_border_tabs_test {

using P = TRVParaInfoProperty;
using BS = TRVBorderStyle;

// With width 2 and gap 3, a double line is 2*2 + 3 = 7 and a triple one 3*2 + 2*3 = 12. Both thick
// styles give 3*2 + 3 = 9.
TEST(Border, TotalWidth) {
    TRVBorder b;
    b.SetWidth(2);
    b.SetInternalWidth(3);
    struct {
        BS style;
        int32_t width;
    } cases[] = {{BS::rvbNone, 0},         {BS::rvbSingle, 2},        {BS::rvbDouble, 7},
                 {BS::rvbTriple, 12},      {BS::rvbThickInside, 9},   {BS::rvbThickOutside, 9}};
    for (auto c : cases) {
        b.SetStyle(c.style);
        EXPECT_EQ(b.GetTotalWidth(), c.width) << TRVBorderStyleNames[static_cast<int>(c.style)];
    }
    // The loop ends with a thick style still set, so 9 remains the expected width after the sides
    // are hidden.
    b.VisibleBorders().SetAll(false);
    EXPECT_EQ(b.GetTotalWidth(), 9) << "visible sides do not matter";
}

TEST(Border, EqualityComparesAllPartsEvenWithoutAStyle) {
    TRVBorder a, b;
    // Neither border has a style, so nothing would be drawn, yet the colour alone makes them
    // unequal. The set given to IsEqual_Para names the properties to ignore.
    b.SetColor(clRed);
    EXPECT_FALSE(a.IsEqual(b));
    EXPECT_FALSE(a.IsEqual_Para(b, {}));
    EXPECT_TRUE(a.IsEqual_Para(b, {P::rvpiBorder_Color}));
    // Taking the colour back leaves two differences, the right side and the top offset. Ignoring
    // one of them is not enough.
    b.SetColor(a.Color());
    b.VisibleBorders().SetRight(false);
    b.BorderOffsets().SetTop(4);
    EXPECT_FALSE(a.IsEqual_Para(b, {P::rvpiBorder_Vis_Right}));
    EXPECT_TRUE(a.IsEqual_Para(b, {P::rvpiBorder_Vis_Right, P::rvpiBorder_BO_Top}));
    // Here the set has the opposite sense: it names what to copy. The top offset is taken over and
    // the hidden right side is not.
    a.AssignValidProperties(b, {P::rvpiBorder_BO_Top});
    EXPECT_EQ(a.BorderOffsets().Top(), 4);
    EXPECT_TRUE(a.VisibleBorders().Right()) << "not named";
    TRVBackgroundRect back;
    // A background is no source for a border, so Assign raises a conversion error.
    EXPECT_THROW(a.Assign(back), EConvertError);
}

TEST(Border, SimilarityBySides) {
    TRVBorder single, other, none;
    single.SetStyle(BS::rvbSingle);
    other.SetStyle(BS::rvbSingle);
    // Four shared sides: (colour 3000 + width 1000 + internal width 1000 + same style 1000) * 4, plus
    // offsets 4 * 100.
    EXPECT_EQ(single.SimilarityValue(other), 24400);
    // A side that just one border has costs 20000, and a side missing from both earns 20000. The
    // offsets add nothing for such sides, or the sums would not be exactly four times 20000.
    EXPECT_EQ(single.SimilarityValue(none), -80000) << "each side that only one has";
    EXPECT_EQ(none.SimilarityValue(none), 80000) << "each side that neither has";
    other.VisibleBorders().SetLeft(false);
    // Three shared sides give 18000 and 300 for their offsets, and the hidden left side costs
    // 20000, so the result is -1700.
    EXPECT_EQ(single.SimilarityValue(other), 6000 * 3 - 20000 + 300);
}

TEST(BackgroundRect, EqualityAndSimilarity) {
    TRVBackgroundRect a, b;
    b.BorderOffsets().SetBottom(2);
    EXPECT_FALSE(a.IsEqual(b));
    EXPECT_TRUE(a.IsEqual_Para(b, {P::rvpiBackground_BO_Bottom}));
    // clNone twice 3*10000+50000, offsets: three sides 100 each, bottom IntSimilarity(0, 2, 100) = -100.
    EXPECT_EQ(a.SimilarityValue(b), 80000 + 300 - 100);
    TRVIntRect r{10, 10, 20, 20};
    b.BorderOffsets().SetLeft(1);
    // The offsets widen the rectangle outwards: left goes from 10 to 9, bottom from 20 to 22, and
    // the two sides with offset 0 stay.
    b.PrepareDraw(r);
    EXPECT_EQ(r, (TRVIntRect{9, 10, 20, 22}));
}

TEST(Rect, RectangleHelpers) {
    TRVRect offsets;
    offsets.SetLeft(5);
    offsets.SetBottom(-1);
    TRVIntRect r{3, 3, 3, 3};
    // Compares side by side and keeps the larger value: 5 replaces 3 on the left, while 0 and -1
    // lose against 3. AssignToRect below overwrites all four sides, even with the negative one.
    offsets.AssignToRectIfGreater(r);
    EXPECT_EQ(r, (TRVIntRect{5, 3, 3, 3}));
    offsets.AssignToRect(r);
    EXPECT_EQ(r, (TRVIntRect{5, 0, 0, -1}));
    TRVBooleanRect flags(false);
    EXPECT_TRUE(flags.IsAllEqual(false));
    flags.SetValues(true, false, true, false);
    EXPECT_TRUE(flags.IsEqual2(true, false, true, false));
}

// GoogleTest builds a new fixture for each test, so both collections start empty.
class TabsTest : public ::testing::Test {
protected:
    // Adds stops at the positions, each set right after adding, as callers do.
    static void AddStops(TRVTabInfos& tabs, std::initializer_list<int32_t> positions,
                         TRVTabAlign align = TRVTabAlign::rvtaLeft) {
        for (int32_t p : positions) {
            // The reference is used again after SetPosition has sorted the stop into place, so it
            // must still name the same stop then.
            TRVTabInfo& t = tabs.Add();
            t.SetPosition(p);
            t.SetAlign(align);
        }
    }
    static std::vector<int32_t> Positions(const TRVTabInfos& tabs) {
        std::vector<int32_t> v;
        for (int i = 0; i < tabs.Count(); ++i) v.push_back(tabs[i].Position());
        return v;
    }
    TRVTabInfos Tabs{nullptr};
    TRVTabInfos Other{nullptr};
};

TEST_F(TabsTest, KeptInOrderAndFound) {
    EXPECT_EQ(Tabs.Find(100), -1) << "empty";
    AddStops(Tabs, {100});
    EXPECT_EQ(Tabs.Find(100), 0);
    Tabs.Clear();
    AddStops(Tabs, {300, 100, 200});
    EXPECT_EQ(Positions(Tabs), (std::vector<int32_t>{100, 200, 300}));
    // The positions looked up are the middle, the first and the last one, then a gap between two
    // stops, which gives -1.
    EXPECT_EQ(Tabs.Find(200), 1);
    EXPECT_EQ(Tabs.Find(100), 0);
    EXPECT_EQ(Tabs.Find(300), 2);
    EXPECT_EQ(Tabs.Find(150), -1);
    EXPECT_EQ(Tabs[1].Index(), 1);
    AddStops(Tabs, {0});
    EXPECT_EQ(Positions(Tabs), (std::vector<int32_t>{0, 100, 200, 300})) << "a new stop left at 0 is sorted too";
    EXPECT_THROW(Tabs.Items(4), EListError);
}

TEST_F(TabsTest, IntersectAddFromDeleteList) {
    AddStops(Tabs, {100});
    AddStops(Tabs, {200}, TRVTabAlign::rvtaRight);
    AddStops(Other, {100, 200});
    // A stop survives when the other collection has an equal one. The stops at 200 differ in
    // alignment, so just 100 stays.
    Tabs.Intersect(Other);
    EXPECT_EQ(Positions(Tabs), (std::vector<int32_t>{100}));

    Tabs.Clear();
    Other.Clear();
    AddStops(Tabs, {100, 200});
    AddStops(Other, {150}, TRVTabAlign::rvtaCenter);
    Tabs.AddFrom(Other);
    EXPECT_EQ(Positions(Tabs), (std::vector<int32_t>{100, 150, 200}));
    EXPECT_EQ(Tabs[1].Align(), TRVTabAlign::rvtaCenter);

    Other.Clear();
    AddStops(Other, {100}, TRVTabAlign::rvtaRight);
    Other[0].SetLeader(u".");
    // A stop at a position already taken replaces the alignment and leader there instead of adding
    // a second stop, so the count stays 3.
    Tabs.AddFrom(Other);
    EXPECT_EQ(Tabs.Count(), 3);
    EXPECT_EQ(Tabs[0].Align(), TRVTabAlign::rvtaRight);
    EXPECT_EQ(Tabs[0].Leader(), u".");

    TRVIntegerList positions;
    positions.Add(150);
    positions.Add(999);
    // The list holds positions, not indexes, and one that no stop has, such as 999, is passed
    // over.
    Tabs.DeleteList(positions);
    EXPECT_EQ(Positions(Tabs), (std::vector<int32_t>{100, 200}));
}

TEST_F(TabsTest, SimilarityEqualityAndNames) {
    AddStops(Tabs, {100, 200});
    AddStops(Other, {100});
    // The pair at 100 earns 200 for position, 100 for alignment and 50 for leader. The unmatched
    // stop at 200 costs 400, so the total is -50.
    EXPECT_EQ(Tabs.SimilarityValue(Other), 200 + 100 + 50 - 400);
    EXPECT_FALSE(Tabs.IsEqual(Other));
    Other[0].SetLeader(u"x");
    EXPECT_EQ(Tabs[0].SimilarityValue(Other[0]), 300) << "leaders differ";
    // This stop's position is the reference: 10 against 15 is IntSimilarity(10, 15, 200) = 100, the
    // other way IntSimilarity(15, 10, 200) = 133.
    TRVTabInfo ten, fifteen;
    ten.SetPosition(10);
    fifteen.SetPosition(15);
    EXPECT_EQ(ten.SimilarityValue(fifteen), 100 + 150);
    EXPECT_EQ(fifteen.SimilarityValue(ten), 133 + 150);
    TRVTabInfo& t = Tabs[1];
    t.SetAlign(TRVTabAlign::rvtaRight);
    // Moving the stop from 200 to 150 keeps it behind the one at 100, so it remains Tabs[1].
    t.SetPosition(150);
    t.SetLeader(u".");
    // The name shows the leader repeated five times in brackets. A stop without a leader has no
    // brackets.
    EXPECT_EQ(t.GetDisplayName(), u"right at 150 (.....)");
    EXPECT_EQ(Tabs[0].GetDisplayName(), u"left at 100");
    TRVTabInfos copy(nullptr);
    // Assign copies the stops themselves: the change to copy[1] below does not reach Tabs, and the
    // two become unequal.
    copy.Assign(Tabs);
    EXPECT_TRUE(copy.IsEqual(Tabs));
    copy[1].SetLeader(u",");
    EXPECT_FALSE(copy.IsEqual(Tabs)) << "leaders compare with regard to characters";
}

} // namespace rv_border_tabs_test
