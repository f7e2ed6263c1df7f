#include "richtext/model/RVStyle.h"

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"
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
    EXPECT_EQ(StoredPropertyNames(paras[0]), (std::vector<std::string>{"StyleName", "Tabs"}))
        << "everything else is at its default";
    EXPECT_EQ(StoredPropertyNames(paras[1]), (std::vector<std::string>{"StyleName", "Alignment", "Tabs"}));
}

TEST(RVStyle, UntouchedSheetStoresOnlyItsCollections) {
    TRVStyle sheet;
    EXPECT_EQ(StoredPropertyNames(sheet), (std::vector<std::string>{"TextStyles", "ParaStyles", "ListStyles", "StyleTemplates"}));
    sheet.SetDefCodePage(1251);
    sheet.SetSelectionMode(TRVSelectionMode::rvsmChar);
    EXPECT_EQ(StoredPropertyNames(sheet),
              (std::vector<std::string>{"TextStyles", "ParaStyles", "ListStyles", "SelectionMode", "DefCodePage",
                                        "StyleTemplates"}));
}

TEST(RVStyle, ResetTextStylesGivesLinksTheSheetsCursor) {
    TRVStyle sheet;
    sheet.SetJumpCursor(-21);
    sheet.TextStyles()[0].SetSize(30);
    sheet.ResetTextStyles();
    EXPECT_EQ(sheet.TextStyles()[0].Size(), 10);
    EXPECT_EQ(sheet.TextStyles()[0].JumpCursor(), 101) << "a non-link keeps the new-style default";
    EXPECT_EQ(sheet.TextStyles()[4].JumpCursor(), -21);
    EXPECT_EQ(sheet.TextStyles()[5].JumpCursor(), -21);
}

TEST(RVStyle, DefaultUnicodeStylesDecidesNewStyles) {
    TRVStyle sheet;
    sheet.SetDefaultUnicodeStyles(false);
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
    EXPECT_THROW(sheet.DeleteTextStyle(6), EListError);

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
    TFontInfos* owned = &a.TextStyles();
    a.SetTextStyles(b.TextStyles());
    EXPECT_EQ(&a.TextStyles(), owned);
    EXPECT_EQ(a.TextStyles().Count(), 7);
    EXPECT_EQ(a.TextStyles()[1].Size(), 20);
    EXPECT_EQ(a.TextStyles()[1].Collection(), owned);
    EXPECT_THROW(a.TextStyles().Assign(b.ParaStyles()), EConvertError) << "a collection of another kind";
    EXPECT_EQ(a.TextStyles().Count(), 7) << "a refused assignment leaves the collection as it was";
    a.SetTextStyles(a.TextStyles());
    EXPECT_EQ(a.TextStyles().Count(), 7);
}

TEST(RVStyle, DescendantSheetsNameTheirStyleClasses) {
    struct TMyFontInfo : TFontInfo {
        const char* ClassName() const override { return "TMyFontInfo"; }
    };
    struct TMySheet : TRVStyle {
        TMySheet() : TRVStyle(TRVStyleClasses{[] { return std::make_unique<TMyFontInfo>(); }, {}, {}}) {}
    };
    TMySheet sheet;
    EXPECT_STREQ(sheet.TextStyles()[0].ClassName(), "TMyFontInfo");
    EXPECT_STREQ(sheet.TextStyles().InvalidItem().ClassName(), "TMyFontInfo");
    EXPECT_STREQ(sheet.ParaStyles()[0].ClassName(), "TParaInfo");
}

} // namespace rv_style_test
