// Floating pictures (rvvaLeft / rvvaRight) with text flowing round them, and right-to-left paragraphs
// and text: positions worked out by hand from the fake measurer (10-point text: 10 pixels a character,
// lines 20 pixels apart, baseline 16 below the line's top) and the pictures' sizes (a 30 x 40 picture
// with 1 pixel of spacing takes a 32 x 42 box).
#include <gtest/gtest.h>

#include "richtext/controls/core/RVFormatter.h"
#include "richtext/controls/core/RVHitTest.h"
#include "richtext/controls/core/RVPainter.h"
#include "richtext/controls/core/print/RVPrint.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVRootData.h"
#include "testing/FakeTextMeasurer.h"
#include "testing/RecordingCanvas.h"
#include "testing/RecordingPrintDevice.h"

namespace brimlow {
namespace FloatAndRTLLayoutTest {

class FloatAndRTL : public ::testing::Test {
protected:
    FloatAndRTL() {
        style.TextStyles().Items(0).SetSize(10);
        style.ParaStyles().Items(0).SetAlignment(TRVAlignment::rvaLeft);
        style.ParaStyles().Items(1).SetAlignment(TRVAlignment::rvaLeft); // right to left
        style.ParaStyles().Items(1).SetBiDiMode(TRVBiDiMode::rvbdRightToLeft);
    }
    // A 30 x 40 picture aligned align, continuing the paragraph unless it starts one in paraNo.
    void AddPicture(TRVVAlign align, int paraNo = -1) {
        auto pic = std::make_unique<TRVGraphicItemInfo>(&doc);
        pic->ImageWidth = 30;
        pic->ImageHeight = 40;
        pic->VAlign = align;
        pic->ParaNo = paraNo;
        doc.AddItemR({}, std::move(pic));
    }
    const TRVFormattedParagraph& P(size_t i) const { return doc.Paragraphs.at(i); }
    // The display item of item itemNo (its first piece).
    const TRVDrawLineInfo& Item(int itemNo) const {
        for (const TRVFormattedParagraph& p : doc.Paragraphs)
            for (const TRVDrawLineInfo& d : p.DrawItems)
                if (d.ItemNo == itemNo) return d;
        throw std::runtime_error("no display item");
    }
    // The first display item of each line of paragraph 0 that is no picture: its left edge.
    std::vector<double> LineStarts() const {
        std::vector<double> out;
        const TRVFormattedParagraph& p = P(0);
        for (const TRVFormattedLine& l : p.Lines)
            for (int d = l.FirstDrawItem; d < l.FirstDrawItem + l.DrawItemCount; ++d)
                if (doc.GetItem(p.DrawItems[static_cast<size_t>(d)].ItemNo)->IsText()) {
                    out.push_back(p.DrawItems[static_cast<size_t>(d)].Left);
                    break;
                }
        return out;
    }

    TRVStyle style;
    TRVRootData doc{&style};
    testing::TFakeTextMeasurer measurer;
    TRVFormatter formatter{doc, measurer};
};

// Fourteen words of three letters, 40 pixels each with their space.
const char16_t* const kWords = u"aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm nnn";

TEST_F(FloatAndRTL, AFloatStandsAtItsEdgeAndTheLinesBesideItAreShortened) {
    struct Case {
        const char* rule;
        TRVVAlign align;
        double floatLeft;
        std::vector<double> lineStarts;
        std::vector<double> lineRights; // the right end of each line's last word
    } cases[] = {
        // Beside the float the room is 200 - 32 = 168: four words (150 pixels) a line; lines at 0, 20
        // and 40 lie beside the 42-pixel float, the fourth line (at 60) has the whole width.
        {"left: text starts at the float's right edge", TRVVAlign::rvvaLeft, 0, {32, 32, 32, 0}, {182, 182, 182}},
        {"right: text ends before the float's left edge", TRVVAlign::rvvaRight, 168, {0, 0, 0, 0}, {150, 150, 150}},
    };
    for (const Case& c : cases) {
        doc.Clear();
        AddPicture(c.align, 0);
        doc.AddNL(kWords, 0, -1);
        formatter.Format(200);
        const TRVDrawLineInfo& pic = Item(0);
        EXPECT_EQ(pic.Left, c.floatLeft) << c.rule;
        EXPECT_EQ(pic.Top, 0) << c.rule;
        EXPECT_EQ(pic.Width, 32) << c.rule;
        EXPECT_EQ(pic.Height, 42) << c.rule;
        EXPECT_EQ(LineStarts(), c.lineStarts) << c.rule;
        ASSERT_EQ(P(0).Lines.size(), 4u) << c.rule;
        for (size_t l = 0; l < c.lineRights.size(); ++l) {
            EXPECT_EQ(P(0).Lines[l].Top, 20.0 * static_cast<double>(l)) << c.rule << " line " << l;
            std::vector<double> xs;
            const TRVFormattedLine& line = P(0).Lines[l];
            const TRVDrawLineInfo& text = P(0).DrawItems[static_cast<size_t>(line.FirstDrawItem + line.DrawItemCount - 1)];
            formatter.TextPositions(text, xs);
            // The last word's end: one hanging space before the piece's end.
            EXPECT_EQ(xs.back() - 10, c.lineRights[l]) << c.rule << " line " << l;
        }
        EXPECT_EQ(P(0).Height, 80) << c.rule << ": the float is shorter than the text";
    }
}

TEST_F(FloatAndRTL, TheNextParagraphsFlowRoundAFloatAndAFloatAfterTextWaitsForTheNextLine) {
    AddPicture(TRVVAlign::rvvaLeft, 0);
    doc.AddNL(u"short", 0, -1);
    doc.AddNL(u"next", 0, 0);
    doc.AddNL(u"third", 0, 0);
    formatter.Format(200);
    // The 42-pixel float reaches through the first two 20-pixel paragraphs into the third.
    EXPECT_EQ(P(0).Height, 20);
    EXPECT_EQ(P(1).Top, 20);
    EXPECT_EQ(Item(2).Left, 32) << "beside the float";
    EXPECT_EQ(Item(3).Left, 32) << "its top (40) is still beside the float";
    // Paragraph 0 grows to three lines (60 pixels): the others move below the float and are laid out
    // again at the full width.
    doc.SetItemTextW(1, u"aaaa bbbb cccc dddd eeee ffff gggg hhhh");
    formatter.ItemsChanged(1, 1, 1);
    formatter.Update();
    EXPECT_EQ(P(0).Height, 60);
    EXPECT_EQ(Item(2).Left, 0);
    EXPECT_EQ(Item(3).Left, 0);
    EXPECT_EQ(doc.DocumentHeight, 100);
    // A paragraph whose first item clears the left side starts below left floats (not right ones).
    doc.Clear();
    AddPicture(TRVVAlign::rvvaLeft, 0);
    doc.AddNL(u"a", 0, -1);
    doc.AddNL(u"b", 0, 0);
    doc.AddNL(u"c", 0, 0);
    struct Case {
        const char* rule;
        TRVItemOption option;
        double left, top; // of "b", relative to its paragraph
    } clears[] = {{"clear left", TRVItemOption::rvioClearLeft, 0, 22}, {"clear right", TRVItemOption::rvioClearRight, 32, 0}};
    for (const Case& c : clears) {
        doc.GetItem(2)->ItemOptions = TRVItemOptions{c.option};
        formatter.Format(200);
        EXPECT_EQ(Item(2).Left, c.left) << c.rule;
        EXPECT_EQ(P(1).Lines.at(0).Top, c.top) << c.rule;
    }
    EXPECT_EQ(Item(3).Left, 32) << "c (at 40) is beside the float";

    // And back: a document ends below a float that reaches past its last paragraph.
    doc.DeleteItems(2, 2);
    doc.SetItemTextW(1, u"short");
    formatter.Format(200);
    EXPECT_EQ(doc.DocumentHeight, 42);

    // A float met after a line's first word stands at the top of the next line.
    doc.Clear();
    doc.AddNL(u"aaa ", 0, 0);
    AddPicture(TRVVAlign::rvvaRight);
    doc.AddNL(u"bbb ccc ddd eee fff", 0, -1);
    formatter.Format(100);
    // Line 0 (full width 100): "aaa bbb " (bbb ends at 70, ccc would end at 110); the float stands at
    // the top of line 1 (y 20) at the right edge down to 62, so lines 1 to 3 (tops 20, 40, 60) have 68
    // pixels: "ccc ddd" would end at 70, one word a line beside it; line 4 (top 80) is below it.
    const TRVDrawLineInfo& pic = Item(1);
    EXPECT_EQ(pic.Left, 68);
    EXPECT_EQ(pic.Top, 20);
    ASSERT_EQ(P(0).Lines.size(), 5u);
    std::vector<std::string> lines;
    for (const TRVFormattedLine& l : P(0).Lines) {
        std::string s;
        for (int d = l.FirstDrawItem; d < l.FirstDrawItem + l.DrawItemCount; ++d)
            for (char16_t ch : formatter.DrawItemText(P(0).DrawItems[static_cast<size_t>(d)])) s += static_cast<char>(ch);
        lines.push_back(s);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"aaa bbb ", "ccc ", "ddd ", "eee ", "fff"}));
}

TEST_F(FloatAndRTL, AWordWiderThanTheRoomBesideAFloatGoesBelowIt) {
    AddPicture(TRVVAlign::rvvaLeft, 0);
    doc.AddNL(u"abcdefgh", 0, -1);
    formatter.Format(100); // 68 pixels beside the float, the word needs 80
    ASSERT_EQ(P(0).Lines.size(), 1u);
    EXPECT_EQ(P(0).Lines[0].Top, 42);
    EXPECT_EQ(Item(1).Left, 0);
    EXPECT_EQ(Item(0).Top, 0);
    EXPECT_EQ(P(0).Height, 62);
    // The mouse finds the float all down its height, not only on its line.
    const TRVHitResult hit = RVHitTest(formatter, 5, 35);
    EXPECT_TRUE(hit.Inside);
    EXPECT_EQ(hit.Position, (TRVPosition{0, 0}));
    // The narrowest width the document needs counts the float with the text.
    double mn = 0, pref = 0;
    formatter.ContentWidths(mn, pref);
    EXPECT_EQ(pref, 112);
}

// The document a print job copies.
class TFloatSource : public IRVPrintSource {
public:
    explicit TFloatSource(TCustomRVFormattedData& doc) : Doc(doc) {}
    TCustomRVFormattedData& PrintData() override { return Doc; }
    TColor PrintColor() const override { return clWhite; }
    TCustomRVFormattedData& Doc;
};

TEST_F(FloatAndRTL, PrintedPagesPlaceTheFloatAndTheTextBesideIt) {
    AddPicture(TRVVAlign::rvvaLeft, 0);
    doc.AddNL(u"aaa", 0, -1);
    TFloatSource source(doc);
    testing::TRecordingPrintDevice device;
    TRVPrint print(measurer, device);
    print.AssignSource(&source);
    ASSERT_EQ(print.FormatPages({TRVDisplayOption::rvdoImages}), 1);
    ASSERT_TRUE(print.Print(u"t", 1, true));
    const testing::TRecordingCanvas& page = *device.Jobs.at(0).Pages.at(0);
    const TRectF area = print.PageArea();
    const auto pictures = page.Of(testing::TRecordedCall::DrawGraphic);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].Rect, (TRectF{area.Left + 1, area.Top + 1, area.Left + 31, area.Top + 41}));
    const auto texts = page.Of(testing::TRecordedCall::TextOut);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].X1, area.Left + 32);
    EXPECT_EQ(texts[0].Y1, area.Top + 16);

    // A float near the foot of a page is not cut: the page (971 pixels high, room for 48 lines) breaks
    // before the float's line when the line of the next paragraph, still beside the float, does not fit.
    doc.Clear();
    for (int i = 0; i < 47; ++i) doc.AddNL(u"L", 0, 0);
    AddPicture(TRVVAlign::rvvaLeft, 0);
    doc.AddNL(u"x", 0, -1);
    for (int i = 0; i < 3; ++i) doc.AddNL(u"y", 0, 0);
    ASSERT_EQ(print.FormatPages({TRVDisplayOption::rvdoImages}), 2);
    ASSERT_FALSE(print.Page(2).Bands.empty());
    EXPECT_EQ(print.Page(2).Bands[0].DocTop, 47 * 20) << "page 2 starts with the float's paragraph";
}

TEST_F(FloatAndRTL, RightToLeftParagraphsRunFromTheRightEdge) {
    struct Case {
        const char* rule;
        TRVAlignment align;
        int firstIndent;
        const char16_t* first;  // text of item 0
        double left0, left1;    // of items 0 and 1 (two Hebrew letters, 20 pixels)
        std::vector<double> xs; // character positions of item 0, offsets 0 .. length
    } cases[] = {
        // Width 200: "ab" then the Hebrew item read from the right edge.
        {"left alignment is the start: the right edge", TRVAlignment::rvaLeft, 0, u"ab", 180, 160, {180, 190, 200}},
        {"the first indent is taken at the start", TRVAlignment::rvaLeft, 15, u"ab", 165, 145, {165, 175, 185}},
        {"right alignment is the end: the left edge", TRVAlignment::rvaRight, 0, u"ab", 20, 0, {20, 30, 40}},
        {"centred", TRVAlignment::rvaCenter, 0, u"ab", 100, 80, {100, 110, 120}},
        // Hebrew letters read right to left inside their piece: the first character at its right end.
        {"right-to-left letters", TRVAlignment::rvaLeft, 0, u"\u05D0\u05D1", 180, 160, {200, 190, 180}},
    };
    for (const Case& c : cases) {
        style.ParaStyles().Items(1).SetAlignment(c.align);
        style.ParaStyles().Items(1).SetFirstIndent(c.firstIndent);
        doc.Clear();
        doc.AddNL(c.first, 0, 1);
        doc.AddNL(u"\u05D2\u05D3", 0, -1);
        formatter.Format(200);
        EXPECT_EQ(Item(0).Left, c.left0) << c.rule;
        EXPECT_EQ(Item(1).Left, c.left1) << c.rule;
        std::vector<double> xs;
        formatter.TextPositions(Item(0), xs);
        EXPECT_EQ(xs, c.xs) << c.rule;
    }
    // A float keeps its side; the right-to-left line starts at the float's left edge.
    style.ParaStyles().Items(1).SetAlignment(TRVAlignment::rvaLeft);
    doc.Clear();
    AddPicture(TRVVAlign::rvvaRight, 1);
    doc.AddNL(u"ab", 0, -1);
    formatter.Format(200);
    EXPECT_EQ(Item(0).Left, 168);
    EXPECT_EQ(Item(1).Left, 148);
    // A document read right to left makes paragraphs without a direction of their own right to left.
    style.ParaStyles().Items(1).SetFirstIndent(0);
    doc.Clear();
    doc.SetBiDiMode(TRVBiDiMode::rvbdRightToLeft);
    doc.AddNL(u"ab", 0, 0);
    formatter.Format(200);
    EXPECT_EQ(Item(0).Left, 180);
}

TEST_F(FloatAndRTL, ListLevelsOfRightToLeftParagraphsIndentFromTheRightEdge) {
    TRVListLevel& level = style.ListStyles().Add().Levels().Add();
    level.SetListType(TRVListType::rvlstDecimal);
    level.SetFormatString(u"%0:s.");
    level.SetLeftIndent(40);
    level.SetFirstIndent(0);
    level.SetMarkerIndent(10);
    level.Font().SetHeight(-16); // 12 points: 12 pixels a character
    auto marker = std::make_unique<TRVMarkerItemInfo>(&doc, 0, 0, 1, false);
    marker->ParaNo = 1;
    doc.AddItemR({}, std::move(marker));
    doc.AddMarkerInList(0);
    doc.AddNL(u"ab", 0, -1);
    formatter.Format(200);
    // Mirrored from the left-to-right place (marker 10 .. 40, text from 40): the marker "1." (24 wide,
    // widened to 30) at 160 .. 190, the text ending at 160.
    EXPECT_EQ(Item(0).Left, 160);
    EXPECT_EQ(Item(0).Width, 30);
    EXPECT_EQ(Item(1).Left, 140);
}

TEST_F(FloatAndRTL, TheCaretAndTheMouseFollowRightToLeftText) {
    doc.AddNL(u"\u05D0\u05D1\u05D2", 0, 1);
    AddPicture(TRVVAlign::rvvaBaseline);
    formatter.Format(200);
    // The text takes 170 .. 200 (first letter at the right), the picture 138 .. 170 to its left.
    EXPECT_EQ(Item(0).Left, 170);
    EXPECT_EQ(Item(1).Left, 138);
    struct Case {
        int itemNo, offs;
        double caretX;
    } carets[] = {{0, 1, 200}, {0, 2, 190}, {0, 4, 170}, {1, 0, 170}, {1, 1, 138}};
    for (const Case& c : carets)
        EXPECT_EQ(RVCaretRect(formatter, TRVPosition{c.itemNo, c.offs}).Left, c.caretX) << c.itemNo << "/" << c.offs;
    struct Hit {
        double x;
        TRVPosition pos;
    } hits[] = {{198, {0, 1}}, {186, {0, 2}}, {160, {1, 0}}, {140, {1, 1}}, {10, {1, 1}}};
    for (const Hit& h : hits) {
        const TRVHitResult r = RVHitTest(formatter, h.x, 5);
        EXPECT_EQ(r.Position, h.pos) << "x " << h.x;
    }

    // The painter draws the right-to-left piece from its left edge in right-to-left reading order, and
    // the paragraph mark after the last item, to its left.
    testing::TRecordingCanvas canvas;
    TRVPaintRequest request;
    request.Clip = TRectF{0, 0, 200, doc.DocumentHeight};
    request.ShowSpecialCharacters = true;
    RVPaintDocument(formatter, canvas, request);
    const auto texts = canvas.Of(testing::TRecordedCall::TextOut);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].X1, 170);
    EXPECT_NE(texts[0].TextAlign & TA_RTLREADING, 0u);
    EXPECT_EQ(texts[1].Text, u"\u00B6");
    EXPECT_EQ(texts[1].X1, 128);
}

} // namespace FloatAndRTLLayoutTest
} // namespace brimlow
