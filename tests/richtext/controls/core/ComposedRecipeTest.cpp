// The view of a recipe composed from its four stored parts, laid out with the fake measurer (16 pt:
// 16 pixels a character, lines 32 high; 12 pt: 12 and 24; 10 pt: 10 and 20).
#include <gtest/gtest.h>

#include "richtext/controls/core/RVFormatter.h"
#include "testing/FakeTextMeasurer.h"
#include "testing/RecipeFixture.h"

namespace brimlow {
namespace composed_recipe_test {

// Checks where a composed recipe's items land and what is left out when a part is empty. Each test
// starts with fresh documents, composes the parts into view with editor passed along, formats view
// at a width of 300 and compares texts and positions. Formatting has to come after composing, as
// the checked rectangles and height belong to the layout.
class ComposedRecipe : public ::testing::Test {
protected:
    ComposedRecipe() {
        testing::SetUpRecipeStyles(style);
        for (TRVRootData* d : {&view, &editor}) d->SetOptions(d->GetOptions() | TRVOption::rvoTagsArePChars);
    }
    // Members are built in this order: both documents take the address of style, and the formatter
    // is built from view and measurer.
    TRVStyle style;
    TRVRootData view{&style};
    TRVRootData editor{&style};
    testing::TFakeTextMeasurer measurer;
    TRVFormatter formatter{view, measurer};
};

TEST_F(ComposedRecipe, TitleDescriptionHeadersAndPartsAsDrawItems) {
    testing::ComposeRecipe(view, editor, u"Суп", testing::MakeRecipeParts(style, false));
    formatter.Format(300);
    // The title is 3 x 16 = 48 wide, so centring puts it at (300 - 48) / 2 = 126; the first
    // header's top is 40 + 20 + 6 = 66.
    struct Row {
        int itemNo;
        const char16_t* text;
        double left, top, width, height;
    } expected[] = {
        {0, u"Суп", 126, 0, 48, 32},                   // centred title, 8 pixels after
        {1, u"Простой суп", 0, 40, 110, 20},           // the description, no header
        {2, u"Состав", 0, 66, 72, 24},                 // header: 6 pixels before
        {3, u"вода", 0, 90, 40, 20},
        {4, u"соль", 0, 110, 40, 20},
        {5, u"Приготовление", 0, 136, 156, 24},
        {6, u"Варить 10 минут, см. ", 0, 160, 210, 20},
        {7, u"рецепт", 210, 160, 60, 20},              // the link on the same line
        {8, u"Примечание", 0, 186, 120, 24},
        {9, u"Подавать горячим.", 0, 210, 170, 20},
    };
    ASSERT_EQ(view.DrawItemCount(), static_cast<int>(std::size(expected)));
    for (const Row& r : expected) {
        int para = 0, local = 0;
        // The item number doubles as the draw item number, which holds only while no item wraps
        // onto a second line.
        ASSERT_TRUE(view.LocateDrawItem(r.itemNo, para, local));
        const TRVDrawLineInfo& d = view.Paragraphs[static_cast<size_t>(para)].DrawItems[static_cast<size_t>(local)];
        const TRectF rect = view.DrawItemRect(para, local);
        EXPECT_EQ(d.ItemNo, r.itemNo);
        EXPECT_EQ(view.GetItemTextW(d.ItemNo), r.text) << r.itemNo;
        EXPECT_DOUBLE_EQ(rect.Left, r.left) << r.itemNo;
        EXPECT_DOUBLE_EQ(rect.Top, r.top) << r.itemNo;
        EXPECT_DOUBLE_EQ(rect.Width(), r.width) << r.itemNo;
        EXPECT_DOUBLE_EQ(rect.Height(), r.height) << r.itemNo;
    }
    EXPECT_DOUBLE_EQ(view.DocumentHeight, 230);
    EXPECT_EQ(view.GetItemTag(7).AsString(), u"recipe:12") << "the link keeps its target through RVF";
}

TEST_F(ComposedRecipe, AnEmptyPartIsLeftOutWithItsHeader) {
    testing::ComposeRecipe(view, editor, u"Суп", testing::MakeRecipeParts(style, true));
    formatter.Format(300);
    // The header and its two lines are gone from the ten items, and with them 6 + 24 + 2 x 20 = 70
    // pixels: 230 - 70 = 160.
    ASSERT_EQ(view.ItemCount(), 7);
    for (int i = 0; i < view.ItemCount(); ++i) EXPECT_NE(view.GetItemTextW(i), u"Состав");
    EXPECT_EQ(view.GetItemTextW(2), u"Приготовление");
    EXPECT_DOUBLE_EQ(view.DocumentHeight, 160);
}

} // namespace composed_recipe_test
} // namespace brimlow
