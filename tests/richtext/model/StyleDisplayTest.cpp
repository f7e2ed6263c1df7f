// The style sheet's display operations, checked through a canvas that records what is drawn.
#include <array>

#include <gtest/gtest.h>

#include "platform/graphics/RVGraphicInterface.h"
#include "richtext/model/RVStyle.h"
#include "testing/RecordingCanvas.h"

namespace brimlow {
namespace style_display_test {

using testing::TRecordedCall;
using testing::TRecordingCanvas;
using S = TRVTextDrawStateFlag;

// Runs a style sheet's tab search, text colouring, font setup, border and background drawing on
// fixed inputs and compares the results with exact numbers. Tab stops, state colours and text
// direction come from local tables whose rule text is printed when an expectation fails. Drawing
// goes to a recording canvas: the settings are made first, the call under test then changes the
// canvas font, brush or pen or adds to its list of calls, and the test reads those back. Borders
// and backgrounds reach the canvas through the sheet's graphic interface, which the last test
// replaces with its own.
TEST(GetNextTab, DefaultStopsIndentAndStopsAsTheExamplesSay) {
    TRVStyle style;
    TRVScreenAndDevice sad;
    // Positions passed to and returned by GetNextTab include this margin, while stops and indents
    // are measured from it. With a margin of 10, x = 57 lies 47 into the line, so the next
    // multiple of 48 gives 48 + 10 = 58.
    sad.LeftMargin = 10;
    TParaInfo& withStop = style.ParaStyles().Add();
    TRVTabInfo& stop = withStop.Tabs().Add();
    stop.SetPosition(100);
    stop.SetAlign(TRVTabAlign::rvtaRight);
    stop.SetLeader(u".");
    // Add appends, so the paragraph style with the stop at 100 is the last one, and style 0 keeps
    // no stops of its own.
    const int plain = 0, stopped = style.ParaStyles().Count() - 1;
    struct Case {
        const char* rule;
        int paraNo;
        double x, leftIndent, position;
        const char16_t* leader;
        TRVTabAlign align;
    } cases[] = {
        {"no stops: next multiple of 48 after the margin", plain, 10, 0, 58, u"", TRVTabAlign::rvtaLeft},
        {"no stops: still the first default stop", plain, 57, 0, 58, u"", TRVTabAlign::rvtaLeft},
        {"no stops: on a stop goes to the next", plain, 58, 0, 106, u"", TRVTabAlign::rvtaLeft},
        {"hanging indent before the stop gives the indent", stopped, 20 + 10, 30, 30 + 10, u"", TRVTabAlign::rvtaLeft},
        {"past the indent: the stop with its leader and alignment", stopped, 50 + 10, 30, 100 + 10, u".",
         TRVTabAlign::rvtaRight},
        {"past the last stop: the next default stop", stopped, 120 + 10, 30, 144 + 10, u"", TRVTabAlign::rvtaLeft},
        {"no stops, indent ahead: the indent", plain, 10 + 5, 30, 30 + 10, u"", TRVTabAlign::rvtaLeft},
    };
    for (const Case& c : cases) {
        // The three results start with values that no case expects, so a result GetNextTab leaves
        // unset fails the test. The leader matters most here: cases without one expect it to be
        // emptied.
        double position = -1;
        String leader = u"junk";
        TRVTabAlign align = TRVTabAlign::rvtaCenter;
        // With the stop at 100 and an indent of 30, x = 30 returns the indent (40), x = 60 the
        // stop (110), and x = 130 lies 120 into the line, so it returns the next multiple of 48,
        // 144 + 10 = 154.
        style.GetNextTab(c.paraNo, c.x, sad, position, leader, align, TRVBiDiMode::rvbdUnspecified, c.leftIndent, 0);
        EXPECT_EQ(position, c.position) << c.rule;
        EXPECT_EQ(leader, String(c.leader)) << c.rule;
        EXPECT_EQ(align, c.align) << c.rule;
    }
}

// Covers which colour wins when a style's own colour is clNone: selected text then keeps the
// style's text colour, and hovered text takes the sheet's hover colour. The selection backgrounds
// are not set here, so the clHighlight in the table is the default of a new sheet.
TEST(ApplyColor, SelectionHoverAndPrintingColours) {
    TRVStyle style;
    TFontInfo& f = style.TextStyles().Items(0);
    // The low byte of a TColor is red, so this is red 0x56 = 86, green 0x34 = 52 and blue 0x12 =
    // 18, the numbers used in the grey case.
    f.SetColor(0x123456);
    f.SetBackColor(clNone);
    f.SetHoverColor(clNone);
    f.SetHoverBackColor(0x00FF00);
    style.SetSelTextColor(clNone);
    style.SetInactiveSelTextColor(0x0000FF);
    style.SetHoverColor(0x808000);
    struct Case {
        const char* rule;
        TRVTextDrawState state;
        bool printing;
        TRVColorMode mode;
        TColor font, brush;
        TBrushStyle brushStyle;
    } cases[] = {
        {"selected and focused, SelTextColor clNone: the style's colour", {S::rvtsSelected, S::rvtsControlFocused},
         false, TRVColorMode::rvcmColor, 0x123456, clHighlight, TBrushStyle::bsSolid},
        {"selected without focus: the inactive colours", {S::rvtsSelected}, false, TRVColorMode::rvcmColor, 0x0000FF,
         clHighlight, TBrushStyle::bsSolid},
        {"hover: the sheet's hover colour when the style has none", {S::rvtsHover}, false, TRVColorMode::rvcmColor,
         0x808000, 0x00FF00, TBrushStyle::bsSolid},
        {"plain: colour and no background", {}, false, TRVColorMode::rvcmColor, 0x123456, clNone,
         TBrushStyle::bsClear},
        {"printing grey: 0.3*86 + 0.59*52 + 0.11*18 = 58.46", {}, true, TRVColorMode::rvcmGrayScale,
         RGBColor(58, 58, 58), clNone, TBrushStyle::bsClear},
        {"printing black on white", {}, true, TRVColorMode::rvcmBlackOnWhite, clBlack, clNone, TBrushStyle::bsClear},
    };
    for (const Case& c : cases) {
        // A new canvas for each case keeps a font or brush colour left by the previous case from
        // satisfying this one.
        TRecordingCanvas canvas;
        style.ApplyStyleColor(canvas, 0, c.state, c.printing, c.mode);
        EXPECT_EQ(canvas.Font.Color, c.font) << c.rule;
        EXPECT_EQ(canvas.Brush.Color, c.brush) << c.rule;
        EXPECT_EQ(canvas.Brush.Style, c.brushStyle) << c.rule;
    }
}

// With a background present, the brighter of the two colours becomes white and the other black, so
// text stays readable whichever way round they are. The canvas is shared by the three calls, so
// each must set font and brush again.
TEST(ApplyColor, BlackAndWhitePrintingByBrightness) {
    TRVStyle style;
    TFontInfo& f = style.TextStyles().Items(0);
    TRecordingCanvas canvas;
    f.SetColor(clWhite);
    f.SetBackColor(clNavy); // darker background than text: black brush, white text
    style.ApplyStyleColor(canvas, 0, {}, true, TRVColorMode::rvcmBlackAndWhite);
    EXPECT_EQ(canvas.Brush.Color, clBlack);
    EXPECT_EQ(canvas.Font.Color, clWhite);
    // Navy on yellow turns the first case round: the background is now the brighter one, giving a
    // white brush and black text.
    f.SetColor(clNavy);
    f.SetBackColor(clYellow);
    style.ApplyStyleColor(canvas, 0, {}, true, TRVColorMode::rvcmBlackAndWhite);
    EXPECT_EQ(canvas.Brush.Color, clWhite);
    EXPECT_EQ(canvas.Font.Color, clBlack);
    f.SetBackColor(clNone); // no background: white text only for white text
    // The text is still navy from the step before, so without a background it prints black.
    style.ApplyStyleColor(canvas, 0, {}, true, TRVColorMode::rvcmBlackAndWhite);
    EXPECT_EQ(canvas.Brush.Style, TBrushStyle::bsClear);
    EXPECT_EQ(canvas.Font.Color, clBlack);
}

// Character spacing reaches the canvas only when neither the style nor the paragraph gives a
// direction. With a direction the extra spacing is set to 0, although the style asks for 2.
TEST(ApplyStyle, FontDirectionAndCharacterSpacing) {
    TRVStyle style;
    TFontInfo& f = style.TextStyles().Items(0);
    f.SetFontName(u"Verdana");
    f.SetSize(12);
    f.SetStyle({TFontStyle::fsBold, TFontStyle::fsUnderline});
    f.SetCharSpacing(2);
    struct Case {
        const char* rule;
        TRVBiDiMode styleMode, defMode;
        double charExtra;
        uint32_t align;
    } cases[] = {
        {"left-to-right style: no extra spacing", TRVBiDiMode::rvbdLeftToRight, TRVBiDiMode::rvbdUnspecified, 0, 0},
        {"right-to-left style: reading flag", TRVBiDiMode::rvbdRightToLeft, TRVBiDiMode::rvbdUnspecified, 0,
         TA_RTLREADING},
        {"direction from the paragraph: no extra spacing", TRVBiDiMode::rvbdUnspecified, TRVBiDiMode::rvbdLeftToRight,
         0, 0},
        {"no direction anywhere: CharSpacing applies", TRVBiDiMode::rvbdUnspecified, TRVBiDiMode::rvbdUnspecified, 2,
         77},
    };
    for (const Case& c : cases) {
        f.SetBiDiMode(c.styleMode);
        TRecordingCanvas canvas;
        // 77 and 9 are marks left on the canvas beforehand. The last case expects 77 again, which
        // shows that text alignment is untouched when there is no direction, while no case expects
        // 9, so the spacing must be written each time.
        canvas.TextAlign = 77;
        canvas.CharExtra = 9;
        style.ApplyStyle(canvas, 0, c.defMode, false, nullptr, false, false);
        EXPECT_EQ(canvas.Font.Name, u"Verdana") << c.rule;
        EXPECT_EQ(canvas.Font.Size, 12) << c.rule;
        EXPECT_TRUE(canvas.Font.Bold && canvas.Font.Underline && !canvas.Font.Italic) << c.rule;
        EXPECT_EQ(canvas.CharExtra, c.charExtra) << c.rule;
        EXPECT_EQ(canvas.TextAlign, c.align) << c.rule;
    }
}

// The calls share one canvas and change one setting at a time, so each expected height follows
// from the same base of 9 * 96 / 72 = 12 pixels. Heights are negative, the platform's way of
// giving character height rather than cell height.
TEST(ApplyStyle, ScaledAndScriptFonts) {
    TRVStyle style;
    TFontInfo& f = style.TextStyles().Items(0);
    f.SetSize(9); // 12 pixels at 96 per inch
    f.SetCharScale(200);
    f.SetStyle({TFontStyle::fsUnderline});
    TRecordingCanvas canvas;
    style.ApplyStyle(canvas, 0, TRVBiDiMode::rvbdUnspecified, false, nullptr, false, false);
    // Logical font of height -12 (9 points); the fake metrics give an average width of 9, doubled.
    EXPECT_EQ(canvas.Font.Height(), -12);
    EXPECT_EQ(canvas.Font.Width, 18);
    EXPECT_FALSE(canvas.Font.Underline) << "a scaled font leaves the underline to the painter";

    // Back to 100 per cent, so that the superscript heights below are not mixed with the widened
    // font.
    f.SetCharScale(100);
    f.SetSubSuperScriptType(TRVSubSuperScriptType::rvsssSuperScript);
    style.ApplyStyle(canvas, 0, TRVBiDiMode::rvbdUnspecified, false, nullptr, false, false);
    EXPECT_DOUBLE_EQ(canvas.Font.Height(), -8) << "two thirds of 12 pixels";
    // A height supplied by the caller replaces the computed superscript height: 5 instead of 12 *
    // 2 / 3 = 8.
    const TRVExtraFontInfo given{5};
    style.ApplyStyle(canvas, 0, TRVBiDiMode::rvbdUnspecified, false, &given, false, false);
    EXPECT_DOUBLE_EQ(canvas.Font.Height(), -5);
    style.ApplyStyle(canvas, 0, TRVBiDiMode::rvbdUnspecified, false, nullptr, true, false);
    EXPECT_DOUBLE_EQ(canvas.Font.Height(), -12) << "ignored superscript";

    bool asked = false;
    // The handler runs before the standard font setup and can cancel it through doDefault. If the
    // standard setup still ran, it would put the style's own font name over this one.
    style.OnApplyStyle = [&](TRVStyle&, TCanvas& c, int styleNo, bool& doDefault) {
        asked = styleNo == 0;
        c.Font.Name = u"Own";
        doDefault = false;
    };
    style.ApplyStyle(canvas, 0, TRVBiDiMode::rvbdUnspecified, false, nullptr, false, false);
    EXPECT_TRUE(asked);
    EXPECT_EQ(canvas.Font.Name, u"Own");
}

// The first rectangle lies on the given coordinates and the second is larger by internal width + 1
// = 2 on each side, so 10, 20, 110, 70 becomes 8, 18, 112, 72. Within a rectangle the sides come
// in the order top, right, bottom, left.
TEST(BorderDraw, DoubleBorderIsTwoRectanglesTwoPixelsApart) {
    TRVStyle style;
    TRVBorder border;
    border.SetStyle(TRVBorderStyle::rvbDouble);
    border.SetWidth(1);
    border.SetInternalWidth(1);
    border.SetColor(clRed);
    TRecordingCanvas canvas;
    border.Draw(TRectF{10, 20, 110, 70}, canvas, style.GraphicInterface());
    const auto lines = canvas.Of(TRecordedCall::Line);
    // Stops the test here on a wrong count, since the checks below index the list up to 7.
    ASSERT_EQ(lines.size(), 8u);
    auto side = [&](size_t i) { return std::array<double, 4>{lines[i].X1, lines[i].Y1, lines[i].X2, lines[i].Y2}; };
    // Outer lines first (k = 2 is drawn at the rectangle, then it grows by internal width + 1).
    EXPECT_EQ(side(0), (std::array<double, 4>{10, 20, 110, 20}));
    EXPECT_EQ(side(1), (std::array<double, 4>{110, 20, 110, 70}));
    EXPECT_EQ(side(2), (std::array<double, 4>{10, 70, 110, 70}));
    EXPECT_EQ(side(3), (std::array<double, 4>{10, 20, 10, 70}));
    EXPECT_EQ(side(4), (std::array<double, 4>{8, 18, 112, 18}));
    EXPECT_EQ(side(5), (std::array<double, 4>{112, 18, 112, 72}));
    EXPECT_EQ(side(6), (std::array<double, 4>{8, 72, 112, 72}));
    EXPECT_EQ(side(7), (std::array<double, 4>{8, 18, 8, 72}));
    for (const auto& l : lines) {
        EXPECT_EQ(l.Pen.Width, 1);
        EXPECT_EQ(l.Pen.Color, clRed);
    }
}

// With only the left side visible, each of the two rectangles gives one line, so X1 shows its
// position directly: 10 - 5 = 5 after the offsets, then 5 - (3 + 1) = 1.
TEST(BorderDraw, ThickSidesOffsetsAndHiddenSides) {
    TRVStyle style;
    TRVBorder border;
    border.SetStyle(TRVBorderStyle::rvbThickOutside);
    border.SetWidth(2);
    border.SetInternalWidth(3);
    border.BorderOffsets().SetAll(5);
    border.VisibleBorders().SetValues(true, false, false, false); // left side only
    TRecordingCanvas canvas;
    border.Draw(TRectF{10, 10, 50, 50}, canvas, style.GraphicInterface());
    const auto lines = canvas.Of(TRecordedCall::Line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Pen.Width, 2);
    EXPECT_EQ(lines[0].X1, 5) << "grown by the offsets";
    EXPECT_EQ(lines[1].Pen.Width, 4) << "the outside line of a thick-outside border is doubled";
    EXPECT_EQ(lines[1].X1, 1) << "then by internal width and one pixel";
    // Draw puts the pen back to width 1, so a thick border does not affect what is drawn next.
    EXPECT_EQ(canvas.Pen.Width, 1);

    TRecordingCanvas none;
    border.SetStyle(TRVBorderStyle::rvbNone);
    border.Draw(TRectF{10, 10, 50, 50}, none, style.GraphicInterface());
    EXPECT_TRUE(none.Calls.empty());
}

TEST(BackgroundDraw, FillsUnlessNoneOrBlackAndWhite) {
    TRVStyle style;
    TRVBackgroundRect back;
    back.BorderOffsets().SetAll(2);
    TRectF r{10, 10, 20, 20};
    // PrepareDraw grows the rectangle it is given, in place, and the Draw calls below use the
    // grown one.
    back.PrepareDraw(r);
    EXPECT_EQ(r, (TRectF{8, 8, 22, 22}));
    TRecordingCanvas canvas;
    back.Draw(r, canvas, false, TRVColorMode::rvcmColor, style.GraphicInterface());
    EXPECT_TRUE(canvas.Calls.empty()) << "clNone draws nothing";
    back.SetColor(clBtnFace);
    back.Draw(r, canvas, true, TRVColorMode::rvcmBlackAndWhite, style.GraphicInterface());
    EXPECT_TRUE(canvas.Calls.empty());
    // The two calls before left the list empty, so the single recorded call belongs to this one.
    // The system colour clBtnFace arrives at the canvas as the fixed grey 0xC0C0C0.
    back.Draw(r, canvas, true, TRVColorMode::rvcmPrinterColor, style.GraphicInterface());
    ASSERT_EQ(canvas.Calls.size(), 1u);
    EXPECT_EQ(canvas.Calls[0].What, TRecordedCall::FillRect);
    EXPECT_EQ(canvas.Calls[0].Brush.Color, 0xC0C0C0);
    EXPECT_EQ(canvas.Brush.Style, TBrushStyle::bsClear);
}

TEST(GraphicInterface, TheHookMayInstallItsOwn) {
    // Overrides Line without passing it on to the canvas, so lines drawn through it are counted
    // but not recorded.
    struct Counting : TRVGraphicInterface {
        int lines = 0;
        void Line(TCanvas&, double, double, double, double) override { ++lines; }
    };
    TRVStyle style;
    Counting* mine = nullptr;
    style.OnCreateGraphicInterface = [&](TRVStyle&, std::unique_ptr<TRVGraphicInterface>& gi) {
        auto c = std::make_unique<Counting>();
        // The raw pointer is taken before the move, because c is empty afterwards. The sheet owns
        // the object from then on, so mine may be used only while the sheet keeps it.
        mine = c.get();
        gi = std::move(c);
    };
    style.CreateGraphicInterface();
    TRVBorder border;
    border.SetStyle(TRVBorderStyle::rvbSingle);
    TRecordingCanvas canvas;
    border.Draw(TRectF{0, 0, 10, 10}, canvas, style.GraphicInterface());
    ASSERT_NE(mine, nullptr);
    // A single border draws one line for each of its four sides. The empty canvas shows that the
    // border did not go round the installed interface.
    EXPECT_EQ(mine->lines, 4);
    EXPECT_TRUE(canvas.Calls.empty());
}

} // namespace style_display_test
} // namespace brimlow
