/*
 * Checks the style sheet as an owner of style collections: the defaults it builds, what it would
 * store, how new and reset styles take settings from the sheet, and how descendants supply their
 * own style classes. The sheet's values act as fallbacks for its styles, so several tests change a
 * sheet value and then read the answer through a style number or a document item. Documents in the
 * later tests use the sheet by pointer, and it is declared before them so that it is destroyed
 * after them.
 */
#include "richtext/model/RVStyle.h"

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVRootData.h"
#include "tests/richtext/model/RVStyleTestSupport.h"

using namespace brimlow;
using brimlow::test::StoredPropertyNames;

namespace rv_style_test {

using FS = TFontStyle;

TEST(RVStyle, NewSheetHasTheSixDefaultTextStyles) {
    TRVStyle sheet;
    struct Expected {
        const char16_t* name;
        TFontStyles style;
        // Colours keep blue in the high byte and red in the low one, so 0xFF0000 for the heading
        // is blue and 0x000080 for the keywords is dark red.
        TColor color;
        bool jump;
    } expected[] = {
        {u"Normal text", {}, TColor(0xFF000008), false},
        {u"Heading", {FS::fsBold}, 0xFF0000, false},
        {u"Subheading", {FS::fsBold}, 0x800000, false},
        {u"Keywords", {FS::fsItalic}, 0x000080, false},
        {u"Jump 1", {FS::fsUnderline}, 0x008000, true},
        {u"Jump 2", {FS::fsUnderline}, 0x008000, true},
    };
    TFontInfos& styles = sheet.TextStyles();
    ASSERT_EQ(styles.Count(), 6);
    for (int i = 0; i < 6; ++i) {
        const TFontInfo& f = styles[i];
        // Adds the style number to failure messages, since the checks below are the same lines for
        // six styles.
        SCOPED_TRACE(i);
        EXPECT_EQ(f.StyleName(), expected[i].name);
        EXPECT_EQ(f.Style(), expected[i].style);
        EXPECT_EQ(f.Color(), expected[i].color);
        EXPECT_EQ(f.Jump(), expected[i].jump);
        EXPECT_EQ(f.FontName(), u"Arial");
        EXPECT_EQ(f.Size(), 10);
        EXPECT_EQ(f.Charset(), 1);
        EXPECT_EQ(f.JumpCursor(), 101);
        EXPECT_TRUE(f.Unicode());
        EXPECT_TRUE(f.Standard());
        EXPECT_EQ(f.Collection(), &styles);
        EXPECT_EQ(f.Index(), i);
    }
}

TEST(RVStyle, NewSheetHasTheTwoDefaultParagraphStyles) {
    TRVStyle sheet;
    TParaInfos& paras = sheet.ParaStyles();
    ASSERT_EQ(paras.Count(), 2);
    EXPECT_EQ(paras[0].StyleName(), u"Paragraph Style");
    EXPECT_EQ(paras[0].Alignment(), TRVAlignment::rvaLeft);
    EXPECT_EQ(paras[1].StyleName(), u"Centered");
    EXPECT_EQ(paras[1].Alignment(), TRVAlignment::rvaCenter);
    // The helper flattens nested objects into dotted names, and an object with nothing to store
    // adds no name. That is why border and background are absent here, while Tabs is listed even
    // for a style that sets no tabs.
    EXPECT_EQ(StoredPropertyNames(paras[0]), (std::vector<std::string>{"StyleName", "Tabs"}))
        << "everything else is at its default";
    EXPECT_EQ(StoredPropertyNames(paras[1]), (std::vector<std::string>{"StyleName", "Alignment", "Tabs"}));
}

TEST(RVStyle, UntouchedSheetStoresOnlyItsCollections) {
    TRVStyle sheet;
    EXPECT_EQ(StoredPropertyNames(sheet), (std::vector<std::string>{"TextStyles", "ParaStyles", "ListStyles", "StyleTemplates"}));
    sheet.SetDefCodePage(1251);
    sheet.SetSelectionMode(TRVSelectionMode::rvsmChar);
    // Names come in the order of the property table, not of the calls: SelectionMode was set last
    // but is listed before DefCodePage.
    EXPECT_EQ(StoredPropertyNames(sheet),
              (std::vector<std::string>{"TextStyles", "ParaStyles", "ListStyles", "SelectionMode", "DefCodePage",
                                        "StyleTemplates"}));
}

TEST(RVStyle, ResetTextStylesGivesLinksTheSheetsCursor) {
    TRVStyle sheet;
    sheet.SetJumpCursor(-21);
    sheet.TextStyles()[0].SetSize(30);
    // The reset discards changes to the styles, such as the size of 30, and builds the defaults
    // again. The sheet's cursor is read at that moment, so it has to be set before this call.
    sheet.ResetTextStyles();
    EXPECT_EQ(sheet.TextStyles()[0].Size(), 10);
    EXPECT_EQ(sheet.TextStyles()[0].JumpCursor(), 101) << "a non-link keeps the new-style default";
    EXPECT_EQ(sheet.TextStyles()[4].JumpCursor(), -21);
    EXPECT_EQ(sheet.TextStyles()[5].JumpCursor(), -21);
}

TEST(RVStyle, DefaultUnicodeStylesDecidesNewStyles) {
    TRVStyle sheet;
    sheet.SetDefaultUnicodeStyles(false);
    // The sheet's setting is taken when a style is created inside its collection. A style without
    // a collection has no sheet to ask and stays Unicode, as the last check shows.
    EXPECT_FALSE(sheet.TextStyles().Add().Unicode());
    sheet.ResetTextStyles();
    EXPECT_FALSE(sheet.TextStyles()[0].Unicode());
    TFontInfo freeStanding;
    EXPECT_TRUE(freeStanding.Unicode());
}

TEST(RVStyle, AddDeleteAndHoverColor) {
    TRVStyle sheet;
    EXPECT_EQ(sheet.AddTextStyle(), 6);
    EXPECT_EQ(sheet.TextStyles()[6].StyleName(), u"Font Style");
    EXPECT_EQ(sheet.TextStyles()[6].FontName(), u"Arial");
    EXPECT_EQ(sheet.TextStyles()[6].Size(), 10);
    sheet.DeleteTextStyle(0);
    EXPECT_EQ(sheet.TextStyles().Count(), 6);
    EXPECT_EQ(sheet.TextStyles()[0].StyleName(), u"Heading");
    // Six styles are left after the deletion, numbered 0 to 5, so 6 is one past the end and is
    // refused with an exception rather than ignored.
    EXPECT_THROW(sheet.DeleteTextStyle(6), EListError);

    // The colour is resolved in two steps: the style's own hover colour if it has one, otherwise
    // the sheet's. clNone is the mark for having none.
    EXPECT_EQ(sheet.GetHoverColor(3), clNone) << "the sheet's default";
    sheet.SetHoverColor(clRed);
    EXPECT_EQ(sheet.GetHoverColor(3), clRed);
    sheet.TextStyles()[3].SetHoverColor(clBlue);
    EXPECT_EQ(sheet.GetHoverColor(3), clBlue);
    EXPECT_EQ(sheet.GetHoverColor(99), clRed) << "a bad number reads the invalid style";
}

TEST(RVStyle, SettingACollectionCopiesIntoTheOwnedOne) {
    TRVStyle a, b;
    b.TextStyles()[1].SetSize(20);
    b.TextStyles().Add();
    // The address is kept to show that setting the collection copies the items and never replaces
    // the object, so references that callers hold to the collection remain valid.
    TFontInfos* owned = &a.TextStyles();
    a.SetTextStyles(b.TextStyles());
    EXPECT_EQ(&a.TextStyles(), owned);
    EXPECT_EQ(a.TextStyles().Count(), 7);
    EXPECT_EQ(a.TextStyles()[1].Size(), 20);
    EXPECT_EQ(a.TextStyles()[1].Collection(), owned);
    // The kind has to be checked before the old items are cleared, otherwise a refused assignment
    // would leave an empty collection instead of the seven styles.
    EXPECT_THROW(a.TextStyles().Assign(b.ParaStyles()), EConvertError) << "a collection of another kind";
    EXPECT_EQ(a.TextStyles().Count(), 7) << "a refused assignment leaves the collection as it was";
    // Assigning a collection to itself must be recognised: clearing the target first would also
    // clear the source, and the count would drop to 0.
    a.SetTextStyles(a.TextStyles());
    EXPECT_EQ(a.TextStyles().Count(), 7);
}

TEST(RVStyle, DescendantSheetsNameTheirStyleClasses) {
    struct TMyFontInfo : TFontInfo {
        const char* ClassName() const override { return "TMyFontInfo"; }
    };
    struct TMySheet : TRVStyle {
        // The factories go in through the constructor because the base constructor already makes
        // the default styles, and a virtual call there would not reach the descendant. The two
        // empty factories fall back to the base classes, which the paragraph check below confirms.
        TMySheet() : TRVStyle(TRVStyleClasses{[] { return std::make_unique<TMyFontInfo>(); }, {}, {}}) {}
    };
    TMySheet sheet;
    EXPECT_STREQ(sheet.TextStyles()[0].ClassName(), "TMyFontInfo");
    // The item returned for a bad style number comes from the same factory, so code that casts
    // styles to the descendant class can rely on it too.
    EXPECT_STREQ(sheet.TextStyles().InvalidItem().ClassName(), "TMyFontInfo");
    EXPECT_STREQ(sheet.ParaStyles()[0].ClassName(), "TParaInfo");
}

TEST(RVStyle, DescendantSheetsAnswerTheirStyleClassesThroughTheClassHooks) {
    struct TMyFontInfo : TFontInfo {
        const char* ClassName() const override { return "TMyFontInfo"; }
    };
    struct TMyParaInfo : TParaInfo {
        const char* ClassName() const override { return "TMyParaInfo"; }
    };
    struct TMyListInfo : TRVListInfo {
        const char* ClassName() const override { return "TMyListInfo"; }
    };
    struct TMySheet : TRVStyle {
        // The defaults were made before this class existed: made again with its classes.
        TMySheet() {
            ResetParaStyles();
            ResetTextStyles();
        }
        TRVTextStyleClass GetTextStyleClass() const override { return [] { return std::make_unique<TMyFontInfo>(); }; }
        TRVParaStyleClass GetParaStyleClass() const override { return [] { return std::make_unique<TMyParaInfo>(); }; }
        TRVListStyleClass GetListStyleClass() const override { return [] { return std::make_unique<TMyListInfo>(); }; }
    };
    TMySheet sheet;
    EXPECT_STREQ(sheet.TextStyles()[5].ClassName(), "TMyFontInfo");
    EXPECT_STREQ(sheet.ParaStyles()[1].ClassName(), "TMyParaInfo");
    // AddTextStyle returns the new index, 6, and adds to the same collection object that
    // TextStyles returns, so both calls can stand in one expression.
    EXPECT_STREQ(sheet.TextStyles()[sheet.AddTextStyle()].ClassName(), "TMyFontInfo");
    EXPECT_STREQ(sheet.ParaStyles().Add().ClassName(), "TMyParaInfo");
    EXPECT_STREQ(sheet.ListStyles().Add().ClassName(), "TMyListInfo");
    // The base sheet answers the base classes.
    const TRVStyle plain;
    EXPECT_STREQ(plain.GetTextStyleClass()()->ClassName(), "TFontInfo");
    EXPECT_STREQ(plain.GetParaStyleClass()()->ClassName(), "TParaInfo");
    EXPECT_STREQ(plain.GetListStyleClass()()->ClassName(), "TRVListInfo");
}

TEST(RVStyle, HoverSensitivityIsTheSheetsAnswerUnlessItsEventChangesIt) {
    TRVStyle sheet;
    TFontInfo& link = sheet.TextStyles()[4];
    EXPECT_FALSE(sheet.StyleHoverSensitive(4)) << "no hover colour or effect anywhere";
    link.SetHoverColor(0x0000FF);
    EXPECT_TRUE(sheet.StyleHoverSensitive(4));
    // The style's own colour is taken away again, so the next true answer can come from nothing
    // but the sheet.
    link.SetHoverColor(clNone);
    sheet.SetHoverColor(0x00FF00);
    EXPECT_TRUE(sheet.StyleHoverSensitive(4)) << "the sheet's hover colour";
    std::vector<int> asked;
    // The handler has the last word: it turns the true answer for style 4 into false. It keeps
    // references to local variables, so it must not be called after they are gone.
    sheet.OnStyleHoverSensitive = [&](const TRVStyle& sender, int styleNo, bool& sensitive) {
        EXPECT_EQ(&sender, &sheet);
        asked.push_back(styleNo);
        sensitive = styleNo == 5;
    };
    EXPECT_FALSE(sheet.StyleHoverSensitive(4));
    EXPECT_TRUE(sheet.StyleHoverSensitive(5));
    // Compared before the document is queried, because the items ask the same event and would add
    // further numbers to the list.
    EXPECT_EQ(asked, (std::vector<int>{4, 5}));
    // A link's item repaints on hover exactly when the event says so.
    TRVRootData doc(&sheet);
    doc.AddNL(u"link", 4, 0);
    doc.AddNL(u"other", 5, 0);
    EXPECT_FALSE(doc.GetItem(0)->GetBoolValueEx(TRVItemBoolPropertyEx::rvbpHotColdJump, &sheet));
    EXPECT_TRUE(doc.GetItem(1)->GetBoolValueEx(TRVItemBoolPropertyEx::rvbpHotColdJump, &sheet));
}

TEST(RVStyle, TheCursorOverALinkIsItsStylesJumpCursor) {
    TRVStyle sheet;
    sheet.SetJumpCursor(-21);
    sheet.TextStyles()[4].SetJumpCursor(-3);
    TRVRootData doc(&sheet);
    doc.AddNL(u"link", 4, 0);
    doc.AddItemR({}, std::make_unique<TRVHotGraphicItemInfo>(&doc));
    EXPECT_EQ(doc.GetItem(0)->GetHypertextCursor(&sheet), -3) << "text: its text style's cursor";
    EXPECT_EQ(doc.GetItem(1)->GetHypertextCursor(&sheet), -21) << "other kinds: the sheet's";
    // Without a sheet there is no cursor to look up, so the item falls back to the crJump
    // constant.
    EXPECT_EQ(doc.GetItem(1)->GetHypertextCursor(nullptr), crJump);
    EXPECT_EQ(TRVStyle().JumpCursor(), 101);
}

} // namespace rv_style_test
