/*
 * Checks how unused text and paragraph styles are deleted from a sheet and how everything that
 * refers to a style by number follows the new numbering. Each test gets a fresh sheet and
 * document, adds items that use some styles, deletes the rest, and compares names, which stay
 * fixed while indexes move. The first test runs marking and deletion as separate steps to see the
 * record between them; the others go through DeleteUnusedStyles.
 */
#include <gtest/gtest.h>

#include "TestItems.h"
#include "richtext/model/RVStyleUsage.h"

namespace brimlow::test {
namespace style_usage_test {

// A sheet of five text and four paragraph styles, none of them standard.
class StyleUsage : public ::testing::Test {
protected:
    void SetUp() override {
        style.TextStyles().Delete(5);
        style.ParaStyles().Add();
        style.ParaStyles().Add();
        for (int i = 0; i < 5; ++i) {
            // Standard styles survive deletion even when unused, so the flag is cleared to let
            // usage alone decide.
            style.TextStyles()[i].SetStandard(false);
            style.TextStyles()[i].SetStyleName(u"t" + IntToStr(i));
        }
        for (int i = 0; i < 4; ++i) {
            style.ParaStyles()[i].SetStandard(false);
            style.ParaStyles()[i].SetStyleName(u"p" + IntToStr(i));
        }
    }
    String TextNames() {
        String s;
        for (int i = 0; i < style.TextStyles().Count(); ++i) s += style.TextStyles()[i].StyleName() + u" ";
        return s;
    }
    TRVStyle style;
    // Holds a pointer to style, so it must be declared after it and be destroyed first.
    TRVRootData doc{&style};
};

TEST_F(StyleUsage, DeletesUnusedStylesAndRenumbersItems) {
    doc.AddNL(u"a", 0, 3);
    doc.AddNL(u"b", 2, 3);
    doc.AddNL(u"c", 4, 0);
    doc.AddNLR(StringToRawUnicode(u"d"), rvsDefStyle, 0);
    TRVDeleteUnusedStylesData data(true, true, false);
    doc.MarkStylesInUse(data);
    const std::vector<int32_t> marked = {1, 0, 1, 0, 1};
    EXPECT_EQ(data.UsedTextStyles().Values(), marked);
    doc.DeleteMarkedStyles(data);
    // A kept style moves to its old index minus its shift plus one: t2 goes to 2 - 2 + 1 = 1 and
    // t4 to 4 - 3 + 1 = 2. Zero marks a deleted style.
    const std::vector<int32_t> shifts = {1, 0, 2, 0, 3};
    EXPECT_EQ(data.UsedTextStyles().Values(), shifts);
    EXPECT_EQ(TextNames(), u"t0 t2 t4 ");
    EXPECT_EQ(doc.GetItem(1)->StyleNo, 1);
    EXPECT_EQ(doc.GetItem(2)->StyleNo, 2);
    EXPECT_EQ(doc.GetItem(3)->StyleNo, rvsDefStyle); // stays, marks nothing
    EXPECT_EQ(style.ParaStyles().Count(), 2);
    EXPECT_EQ(style.ParaStyles()[1].StyleName(), u"p3");
    EXPECT_EQ(doc.GetItem(0)->ParaNo, 1);
    // A second Init or conversion on the same record changes nothing.
    data.Init(style);
    data.ConvertFlagsToShifts(style);
    EXPECT_EQ(TextNames(), u"t0 t2 t4 ");
}

TEST_F(StyleUsage, ReferencesAndStandardStylesKeepStylesAlive) {
    doc.AddNL(u"a", 1, 1);
    style.TextStyles()[1].SetNextStyleNo(3);       // next style of a used one
    style.ParaStyles()[1].SetDefStyleNo(4);        // default text of a used paragraph style
    style.TextStyles()[2].SetStandard(true);       // standard
    style.TextStyles()[3].SetBaseStyleNo(17);      // beyond the collection
    style.SetDefUnicodeStyle(4);
    doc.DeleteUnusedStyles(true, true, false);
    EXPECT_EQ(TextNames(), u"t1 t2 t3 t4 ");
    EXPECT_EQ(style.TextStyles()[0].NextStyleNo(), 2);
    // Index 2 is the old t3. Its base number 17 names no style and is reset to -1.
    EXPECT_EQ(style.TextStyles()[2].BaseStyleNo(), -1);
    EXPECT_EQ(style.ParaStyles().Count(), 1);
    EXPECT_EQ(style.ParaStyles()[0].DefStyleNo(), 3);
    EXPECT_EQ(style.DefUnicodeStyle(), 3);
    EXPECT_EQ(doc.GetItem(0)->StyleNo, 0);
    EXPECT_EQ(doc.GetItem(0)->ParaNo, 0);
}

TEST_F(StyleUsage, OnlyTheKindsAskedForAreTouched) {
    doc.AddNL(u"a", 4, 0);
    doc.DeleteUnusedStyles(false, true, false);
    EXPECT_EQ(style.TextStyles().Count(), 5);
    EXPECT_EQ(style.ParaStyles().Count(), 1);
    // The surviving paragraph style refers to t3 and so keeps it alive, although paragraph styles
    // are not being deleted in this call.
    style.ParaStyles()[0].SetDefStyleNo(3);
    doc.DeleteUnusedStyles(true, false, false);
    // The paragraph style keeps naming the same text style under its new number.
    EXPECT_EQ(TextNames(), u"t3 t4 ");
    EXPECT_EQ(style.ParaStyles()[0].DefStyleNo(), 0);
    EXPECT_EQ(doc.GetItem(0)->StyleNo, 1);
}

} // namespace style_usage_test
} // namespace brimlow::test
