/*
 * Checks the colour constants, how system colours resolve to plain ones, and the text form in both
 * directions. A system colour carries 0xFF in its top byte and an index in its lowest, and
 * ColorToRGB looks that index up, while plain colours pass through unchanged. Text goes out as an
 * identifier where one exists and as hexadecimal otherwise, and StringToColor has to read both
 * back to the same value.
 */
#include "platform/core/Color.h"

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"

using namespace brimlow;

TEST(Color, ConstantsHaveThePlatformsValues) {
    EXPECT_EQ(clRed, RGBColor(255, 0, 0));
    EXPECT_EQ(clNavy, RGBColor(0, 0, 128));
    EXPECT_EQ(clMoneyGreen, RGBColor(192, 220, 192));
    EXPECT_EQ(static_cast<uint32_t>(clWindowText), 0xFF000008u);
    EXPECT_EQ(static_cast<uint32_t>(clHotLight), 0xFF00001Au);
    EXPECT_EQ(static_cast<uint32_t>(clMenuBar), 0xFF00001Eu);
    EXPECT_EQ(clNone, 0x1FFFFFFF);
    EXPECT_EQ(clDefault, 0x20000000);
}

TEST(Color, SystemColoursResolveThroughTheFixedTable) {
    EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFF);
    EXPECT_EQ(ColorToRGB(clWindowText), 0x000000);
    EXPECT_EQ(ColorToRGB(clBtnFace), 0xC0C0C0);
    EXPECT_EQ(ColorToRGB(clHighlight), 0x800000);
    EXPECT_EQ(ColorToRGB(clInfoBk), 0xE1FFFF);
    EXPECT_EQ(ColorToRGB(clRed), clRed);
    EXPECT_EQ(ColorToRGB(clNone), clNone);
    // An index the table has no entry for resolves to black (0) instead of failing.
    EXPECT_EQ(ColorToRGB(SystemColor(200)), 0);
}

TEST(Color, IdentifiersRoundTrip) {
    const TColor named[] = {clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clGray, clSilver,
        clRed, clLime, clYellow, clBlue, clFuchsia, clAqua, clWhite, clMoneyGreen, clSkyBlue, clCream, clMedGray,
        clScrollBar, clBackground, clActiveCaption, clInactiveCaption, clMenu, clWindow, clWindowFrame,
        clMenuText, clWindowText, clCaptionText, clActiveBorder, clInactiveBorder, clAppWorkSpace, clHighlight,
        clHighlightText, clBtnFace, clBtnShadow, clGrayText, clBtnText, clInactiveCaptionText, clBtnHighlight,
        cl3DDkShadow, cl3DLight, clInfoText, clInfoBk, clHotLight, clGradientActiveCaption,
        clGradientInactiveCaption, clMenuHighlight, clMenuBar, clNone, clDefault};
    for (TColor c : named) {
        auto ident = ColorToIdent(c);
        ASSERT_TRUE(ident) << c;
        EXPECT_EQ(IdentToColor(*ident), c) << Utf16ToUtf8(*ident);
        EXPECT_EQ(StringToColor(ColorToString(c)), c);
    }
    // clLtGray has the same value as clSilver, so the value maps back to one name only, and the
    // other name is not accepted as input either.
    EXPECT_EQ(ColorToIdent(clLtGray), u"clSilver");
    EXPECT_EQ(ColorToIdent(clWindowText), u"clWindowText");
    EXPECT_EQ(ColorToIdent(cl3DDkShadow), u"cl3DDkShadow");
    EXPECT_EQ(IdentToColor(u"CLWINDOWTEXT"), clWindowText);
    EXPECT_FALSE(IdentToColor(u"clLtGray"));
}

TEST(Color, TextForm) {
    EXPECT_EQ(ColorToString(clRed), u"clRed");
    // Red sits in the lowest byte: red 0x56, green 0x34 and blue 0x12 make 0x123456, written with
    // eight digits because no identifier has that value.
    EXPECT_EQ(ColorToString(RGBColor(0x56, 0x34, 0x12)), u"$00123456");
    EXPECT_EQ(ColorToString(SystemColor(25)), u"$FF000019");
    struct Case { const char16_t* text; TColor value; };
    const Case cases[] = {
        {u"clBtnFace", clBtnFace}, {u"$00123456", 0x123456}, {u"255", 255}, {u"-1", -1},
        {u"$FF000019", SystemColor(25)}, {u"0x1F", 31}, {u"-$10", -16}, {u"$FFFFFFFF", -1},
    };
    // Hexadecimal may fill all 32 bits and wrap, so $FFFFFFFF reads as -1, whereas the same number
    // in decimal, 4294967295, is refused below as out of range.
    for (const auto& c : cases) EXPECT_EQ(StringToColor(c.text), c.value) << Utf16ToUtf8(c.text);
    for (const char16_t* bad : {u"clBogus", u"", u"$100000000", u"4294967295", u"12px"})
        EXPECT_THROW(StringToColor(bad), EConvertError) << Utf16ToUtf8(bad);
}
