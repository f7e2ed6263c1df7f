// What the painter draws, recorded: text pieces in their colours, selection and hover, pictures and
// their stand-in, paragraph backgrounds and borders, breaks, checkpoints, the current item's frame and the
// style sheet's drawing events.
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "richtext/controls/core/RVPainter.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVTable.h"
#include "testing/FakeTextMeasurer.h"
#include "testing/RecordingCanvas.h"

namespace brimlow {
namespace paint_test {

using testing::TRecordedCall;

// A canvas that cannot decode pictures of one content.
class TPickyCanvas : public testing::TRecordingCanvas {
public:
    // A test sets this before Run. The painter asks CanDrawGraphic while it paints, so a later
    // change affects just the next Run.
    uint64_t Unreadable = 0;
    // The comparison is by content id, not by the object's address, so another graphic object
    // reporting the same id is refused too.
    bool CanDrawGraphic(const TGraphic& g) override { return g.ContentId() != Unreadable; }
};

// The tests share one pattern: fill doc, adjust style, call Run, then inspect what canvas
// recorded. Because the canvas stores calls instead of pixels, a check can name the exact font,
// brush, pen and rectangle of a drawing step.
class Paint : public ::testing::Test {
protected:
    // Text style 0 is the plain text and style 1 the link; tests pass these numbers to AddNL. The
    // three text colours differ, so the colour recorded with a piece tells which rule chose it.
    Paint() {
        style.TextStyles().Items(0).SetSize(10);
        style.TextStyles().Items(0).SetColor(0x111111);
        TFontInfo& link = style.TextStyles().Items(1);
        link.SetSize(10);
        link.SetJump(true);
        link.SetColor(0x222222);
        link.SetHoverColor(0x0000FF);
    }
    // Formats and paints in one step, so style or document changes made between two calls show in
    // the second. The defaults mean no selection, no hovered link and hidden page breaks.
    void Run(const TRVSelection& selection = {}, int hover = -1, bool pageBreaks = false) {
        formatter.Format(300);
        TRVPaintRequest r;
        // DocumentHeight is read after Format so that the clip covers the layout just made, down
        // to its end.
        r.Clip = TRectF{0, 0, 300, doc.DocumentHeight};
        r.Background = 0xEEEEEE;
        r.Selection = selection;
        r.HoverJumpId = hover;
        r.Focused = true;
        r.ShowPageBreaks = pageBreaks;
        r.ShowCheckpoints = checkpoints;
        r.CurrentItemNo = currentItemNo;
        // Without this, calls from an earlier Run in the same test would be counted again. It also
        // lets Calls[0] be the first call of this paint.
        canvas.Calls.clear();
        RVPaintDocument(formatter, canvas, r);
    }
    // The pieces come back in the order they were drawn, so tests can address them by index.
    std::vector<TRecordedCall> Texts() const { return canvas.Of(TRecordedCall::TextOut); }

    // Run copies this and currentItemNo into the request. They are fields rather than parameters,
    // so a value set by a test holds for its later runs until it is changed.
    bool checkpoints = false;
    int currentItemNo = -1;
    // The declaration order matters: doc takes the address of style, and formatter is built from
    // doc and measurer. Members are constructed from top to bottom and destroyed in reverse, so
    // each one's dependencies must stand above it.
    TRVStyle style;
    TRVRootData doc{&style};
    testing::TFakeTextMeasurer measurer;
    TRVFormatter formatter{doc, measurer};
    TPickyCanvas canvas;
};

// Call 0 is the clip and call 1 the background fill, which has to come before the text or it would
// cover it.
TEST_F(Paint, BackgroundThenTextOnItsBaseline) {
    doc.AddNL(u"hello", 0, 0);
    Run();
    ASSERT_GE(canvas.Calls.size(), 2u);
    EXPECT_EQ(canvas.Calls[1].What, TRecordedCall::FillRect) << "the background after the clip";
    EXPECT_EQ(canvas.Calls[1].Brush.Color, 0xEEEEEE);
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Text, u"hello");
    EXPECT_EQ(texts[0].X1, 0);
    // Y1 is the baseline, not the top of the line: a 20-pixel line with a descent of 4 has its
    // baseline at 20 - 4 = 16.
    EXPECT_EQ(texts[0].Y1, 16);
    EXPECT_EQ(texts[0].Font.Color, 0x111111);
}

TEST_F(Paint, PageBreaksShowAsADashedLineOnlyWhenAsked) {
    doc.AddNL(u"one", 0, 0);
    doc.AddNL(u"two", 0, 0);
    doc.SetPageBreakBefore(1, true);
    style.SetPageBreakColor(0x123456);
    // The empty selection and the hover id -1 are spelled out just to reach the third parameter.
    Run({}, -1, true);
    const auto lines = canvas.Of(TRecordedCall::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Pen.Style, TPenStyle::psDash);
    EXPECT_EQ(lines[0].Pen.Color, 0x123456);
    EXPECT_EQ(lines[0].Y1, 20) << "at the top of the second 20-pixel line";
    EXPECT_EQ(lines[0].X1, 0);
    EXPECT_EQ(lines[0].X2, 300);
    // The same document is painted again with the default pageBreaks = false; the break is still
    // set on item 1, so the request alone decides whether its line appears.
    Run();
    EXPECT_TRUE(canvas.Of(TRecordedCall::Line).empty());
}

TEST_F(Paint, SelectedCharactersAreDrawnAsTheirOwnPiece) {
    doc.AddNL(u"abcd", 0, 0);
    // Text offsets count from 1 and name the place before a character: 2 is before "b" and 4
    // before "d", which selects "bc". The item is therefore split into three pieces: "a", "bc" and
    // "d".
    Run(TRVSelection{{0, 2}, {0, 4}});
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].Text, u"a");
    EXPECT_EQ(texts[1].Text, u"bc");
    EXPECT_EQ(texts[1].X1, 10);
    EXPECT_EQ(texts[1].Font.Color, clHighlightText);
    EXPECT_EQ(texts[2].Text, u"d");
    EXPECT_EQ(texts[2].Font.Color, 0x111111);
    // The document background is a FillRect too, so the loop looks for both the colour and the
    // exact place. With characters 10 pixels wide, "bc" runs from 10 to 30, over the full line
    // height of 20.
    bool selectionFilled = false;
    for (const TRecordedCall& c : canvas.Of(TRecordedCall::FillRect))
        if (c.Brush.Color == clHighlight && c.Rect == TRectF{10, 0, 30, 20}) selectionFilled = true;
    EXPECT_TRUE(selectionFilled);
}

TEST_F(Paint, TheHoveredLinkTakesItsHoverColour) {
    doc.AddNL(u"go ", 0, 0);
    // Paragraph number -1 continues the paragraph of the item before, so the link stands on the
    // same line as "go ".
    doc.AddNL(u"there", 1, -1);
    // Link ids count from this number. "go " is not a link and takes no id, so "there" becomes 7,
    // the id passed to Run as the hovered one.
    doc.SetFirstJumpNo(7);
    Run({}, 7);
    auto texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].Font.Color, 0x0000FF);
    Run({}, -1);
    texts = Texts();
    EXPECT_EQ(texts[1].Font.Color, 0x222222);
}

// Either the font underlines the text itself and no line is recorded, or the font's underline is
// switched off and the painter draws lines. The cases check both halves together, so an underline
// drawn twice would fail.
TEST_F(Paint, UnderlinesOfOtherKindsAndColoursAreDrawnByThePainter) {
    struct Case {
        const char* rule;
        TRVUnderlineType type;
        TColor color;
        bool fontUnderline;
        // An empty list means that no separate line is expected. For the double underline the
        // values are 16 + 4/3 = 17.33 and 18 + 4/3 = 19.33.
        std::vector<double> lineYs; // a third of the descent (4) below the baseline at 16
        // The width and colour are compared inside the loop over recorded lines, so the zeros of
        // the first case are not looked at.
        int penWidth;
        // When the underline colour is clNone the line takes the text's colour, 0x111111; a colour
        // set on the style wins over it.
        TColor lineColor;
    } cases[] = {
        {"plain: the font draws it", TRVUnderlineType::rvutNormal, clNone, true, {}, 0, 0},
        {"a colour of its own", TRVUnderlineType::rvutNormal, clRed, false, {16 + 4 / 3.0}, 1, clRed},
        {"double, two pixels apart", TRVUnderlineType::rvutDouble, clNone, false, {16 + 4 / 3.0, 18 + 4 / 3.0}, 1, 0x111111},
        {"thick", TRVUnderlineType::rvutThick, clNone, false, {16 + 4 / 3.0}, 2, 0x111111},
    };
    TFontInfo& f = style.TextStyles().Items(0);
    f.SetStyle({TFontStyle::fsUnderline});
    doc.AddNL(u"ab", 0, 0);
    // The document stays the same and just the style changes between cases; Run formats anew each
    // time, so the new underline settings reach the painter.
    for (const Case& c : cases) {
        f.SetUnderlineType(c.type);
        f.SetUnderlineColor(c.color);
        Run();
        const auto texts = Texts();
        ASSERT_EQ(texts.size(), 1u) << c.rule;
        EXPECT_EQ(texts[0].Font.Underline, c.fontUnderline) << c.rule;
        std::vector<double> ys;
        for (const TRecordedCall& l : canvas.Of(TRecordedCall::Line)) {
            ys.push_back(l.Y1);
            EXPECT_EQ(l.Pen.Width, c.penWidth) << c.rule;
            EXPECT_EQ(l.Pen.Color, c.lineColor) << c.rule;
            EXPECT_EQ(l.X1, 0) << c.rule;
            // Two characters of 10 pixels each: the line spans the text, not the 300-pixel width
            // of the document.
            EXPECT_EQ(l.X2, 20) << c.rule;
        }
        // This has to stop the test on a mismatch, because the next loop uses one index for both
        // lists. The positions are compared with a tolerance since 4/3 has no exact double value.
        ASSERT_EQ(ys.size(), c.lineYs.size()) << c.rule;
        for (size_t i = 0; i < ys.size(); ++i) EXPECT_NEAR(ys[i], c.lineYs[i], 1e-9) << c.rule;
    }
}

TEST_F(Paint, UnreadablePicturesShowTheInvalidPicture) {
    auto good = std::make_unique<TBitmap>();
    good->LoadFromBytes(RVCreateBadPictureGraphic()->Data()); // any readable bitmap
    auto bad = std::make_unique<TBitmap>();
    bad->LoadFromBytes(good->Data());
    // The id is read while bad still owns the bitmap; after the std::move below, bad is null.
    canvas.Unreadable = bad->ContentId();
    // Kept to compare addresses once the item owns the bitmap; it is not dereferenced.
    auto* badRaw = bad.get();
    doc.AddItemR({}, std::make_unique<TRVGraphicItemInfo>(&doc, std::move(good), TRVVAlign::rvvaBaseline));
    auto second = std::make_unique<TRVGraphicItemInfo>(&doc, std::move(bad), TRVVAlign::rvvaBaseline);
    // -1 joins the second picture to the paragraph of the first. It is set before the item goes
    // into the document.
    second->ParaNo = -1;
    doc.AddItemR({}, std::move(second));
    Run();
    const auto pictures = canvas.Of(TRecordedCall::DrawGraphic);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_NE(pictures[1].Graphic, badRaw);
    EXPECT_EQ(pictures[1].Graphic, style.InvalidPicture().Graphic());
    EXPECT_EQ(pictures[0].Rect.Left, 1) << "inside the spacing";
}

TEST_F(Paint, ParagraphBackgroundBorderAndBreak) {
    // The new style is appended after the two already there, which gives it the index 2 used in
    // the AddNL calls below.
    TParaInfo& boxed = style.ParaStyles().Add();
    boxed.Background().SetColor(0x00FFFF);
    boxed.Border().SetStyle(TRVBorderStyle::rvbSingle);
    boxed.Border().SetColor(0x00FF00);
    doc.AddNL(u"in a box", 0, 2);
    doc.AddNL(u"still in it", 0, 2);
    // The break is 3 pixels thick and has no colour of its own, so it falls back to the colour of
    // text style 0.
    doc.AddItemR({}, std::make_unique<TRVBreakItemInfo>(&doc, 3, TRVBreakStyle::rvbsLine, clNone));
    Run();
    int backgrounds = 0, borderLines = 0, breaks = 0;
    // The three colours are distinct, so colour and kind of call together identify what was drawn.
    // Text in 0x111111 is recorded as TextOut and does not count as a break.
    for (const TRecordedCall& c : canvas.Calls) {
        if (c.What == TRecordedCall::FillRect && c.Brush.Color == 0x00FFFF) ++backgrounds;
        if (c.What == TRecordedCall::Line && c.Pen.Color == 0x00FF00) ++borderLines;
        if (c.What == TRecordedCall::FillRect && c.Brush.Color == 0x111111) {
            ++breaks;
            EXPECT_EQ(c.Rect.Height(), 3);
        }
    }
    EXPECT_EQ(backgrounds, 2) << "one per paragraph";
    // Four lines are the four sides of one rectangle; a border around each paragraph would give
    // eight.
    EXPECT_EQ(borderLines, 4) << "one border around both paragraphs";
    EXPECT_EQ(breaks, 1) << "a break in text style 0's colour";
}

TEST_F(Paint, TableBordersAskOnDrawBorderWhichMayPaintThemInstead) {
    auto owned = std::make_unique<TRVTableItemInfo>(1, 2, &doc);
    // The document takes over the pointer below, so the test goes on through this reference; the
    // table itself does not move.
    TRVTableItemInfo& t = *owned;
    t.SetColor(clNone);
    t.SetBorderWidth(2);
    t.SetBorderStyle(TRVTableBorderStyle::rvtbColor);
    t.SetBorderColor(0x0000AA);
    t.SetCellBorderWidth(1);
    t.SetCellBorderStyle(TRVTableBorderStyle::rvtbColor);
    t.SetCellBorderColor(0x00BB00);
    // Just the second cell gets a colour, so the background passed to the handler can be told
    // apart: clNone for cell (0, 0) and 0x00CCCC for cell (0, 1).
    t.GetCells(0, 1)->SetColor(0x00CCCC);
    doc.AddItemR({}, std::move(owned));
    std::vector<std::string> asked;
    t.OnDrawBorder = [&](TRVTableItemInfo& sender, TCanvas& c, const TRectF& rect, double width, TColor, TColor color,
                         TColor background, TRVTableBorderStyle borderStyle, bool printing, const TRVBooleanRect&,
                         int row, int col, bool& doDefault) {
        EXPECT_EQ(&sender, &t);
        EXPECT_EQ(&c, &canvas);
        EXPECT_EQ(borderStyle, TRVTableBorderStyle::rvtbColor);
        EXPECT_FALSE(printing);
        // The rectangle must be wider than its left and right sides together, otherwise no room
        // would be left between them.
        EXPECT_GT(rect.Width(), 2 * width);
        // Row and column -1,-1 stand for the table's outer border. Writing each question as a
        // string lets one comparison below check the order, widths and colours at once.
        asked.push_back(std::to_string(row) + "," + std::to_string(col) + " w" + std::to_string(int(width)) + " " +
                        std::to_string(color) + " on " + std::to_string(background));
        // Setting doDefault to false leaves the border to the handler. This handler draws nothing,
        // so the sides of cell (0, 1) must be absent from the canvas.
        doDefault = !(row == 0 && col == 1); // this one the handler paints
    };
    Run();
    int tableSides = 0, cellSides = 0;
    for (const TRecordedCall& c : canvas.Calls) {
        if (c.What != TRecordedCall::FillRect) continue;
        // A border is painted as one filled rectangle per side, and each comparison adds 0 or 1.
        // The table gives 4; two default cell borders would give 8, but the handler took one of
        // them.
        tableSides += c.Brush.Color == 0x0000AA;
        cellSides += c.Brush.Color == 0x00BB00;
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"-1,-1 w2 " + std::to_string(0x0000AA) + " on " + std::to_string(clNone),
                                               "0,0 w1 " + std::to_string(0x00BB00) + " on " + std::to_string(clNone),
                                               "0,1 w1 " + std::to_string(0x00BB00) + " on " + std::to_string(0x00CCCC)}));
    EXPECT_EQ(tableSides, 4);
    EXPECT_EQ(cellSides, 4) << "only the first cell's border is painted by default";
}

// A table inside a text selection is drawn selected: every cell filled in the selection colour and its
// text (a nested table's too) in the selected text colour. A cell selection keeps to its cells, which
// are drawn the same way, text and nested tables included.
TEST_F(Paint, ATableInsideTheSelectionIsDrawnSelected) {
    // The items are numbered 0 for "x", 1 for the table and 2 for "y"; the selections below use
    // these numbers.
    doc.AddNL(u"x", 0, 0);
    auto owned = std::make_unique<TRVTableItemInfo>(1, 2, &doc);
    TRVTableItemInfo& t = *owned;
    t.GetCells(0, 0)->Clear();
    t.GetCells(0, 0)->AddNL(u"a", 0, 0);
    TRVTableCellData& holder = *t.GetCells(0, 1);
    holder.Clear();
    // The nested table is created with the holding cell as its parent data, not the document,
    // because that cell is where it is added.
    auto nested = std::make_unique<TRVTableItemInfo>(1, 1, &holder);
    nested->GetCells(0, 0)->Clear();
    nested->GetCells(0, 0)->AddNL(u"n", 0, 0);
    holder.AddItemR({}, std::move(nested));
    doc.AddItemR({}, std::move(owned));
    doc.AddNL(u"y", 0, 0);
    // The first piece with this text wins, so each text in the document is a different letter.
    // ADD_FAILURE is used because the ASSERT macros cannot be used in a function that returns a
    // value.
    auto colourOf = [&](const char16_t* text) {
        for (const TRecordedCall& c : Texts())
            if (c.Text == text) return c.Font.Color;
        ADD_FAILURE() << "no text " << Utf16ToUtf8(text);
        return clNone;
    };
    // A fill is matched by size and not by position, with less than a pixel of difference allowed.
    // Cells that are compared must therefore differ in size, or one cell's fill would pass for the
    // other's.
    auto cellFilled = [&](const TRVTableCellData& cell) {
        for (const TRecordedCall& c : canvas.Of(TRecordedCall::FillRect))
            if (c.Brush.Color == clHighlight && std::abs(c.Rect.Width() - cell.Width) < 1 &&
                std::abs(c.Rect.Height() - cell.Height) < 1)
                return true;
        return false;
    };
    // From before "x" to after "y", so the table lies wholly inside the selection without a cell
    // selection of its own.
    Run(TRVSelection{{0, 1}, {2, 2}});
    EXPECT_EQ(colourOf(u"x"), clHighlightText);
    EXPECT_EQ(colourOf(u"a"), clHighlightText);
    EXPECT_EQ(colourOf(u"n"), clHighlightText);
    EXPECT_TRUE(cellFilled(*t.GetCells(0, 0)));
    EXPECT_TRUE(cellFilled(holder));
    // Only the paragraph after the table selected: the table is drawn as it is.
    Run(TRVSelection{{2, 1}, {2, 2}});
    EXPECT_EQ(colourOf(u"a"), 0x111111);
    EXPECT_FALSE(cellFilled(holder));
    // Cell (0, 0) selected: the document's selection is the table, but only that cell is drawn selected.
    t.Select(0, 0, 0, 0);
    // An item that is not text has just two offsets, 0 before it and 1 after it, so this range is
    // the table alone. The cell selection made by Select then narrows what is drawn selected.
    Run(TRVSelection{{1, 0}, {1, 1}});
    EXPECT_TRUE(cellFilled(*t.GetCells(0, 0)));
    EXPECT_EQ(colourOf(u"a"), clHighlightText);
    EXPECT_FALSE(cellFilled(holder));
    EXPECT_EQ(colourOf(u"n"), 0x111111);
    // The cell holding the nested table selected: the nested table is drawn selected with it.
    t.Select(0, 1, 0, 0);
    Run(TRVSelection{{1, 0}, {1, 1}});
    EXPECT_TRUE(cellFilled(holder));
    EXPECT_EQ(colourOf(u"n"), clHighlightText);
    EXPECT_EQ(colourOf(u"a"), 0x111111);
}

TEST_F(Paint, DrawingEventsGetWhatIsDrawnAndMayDrawInItsPlace) {
    // "hello" on a yellow background, then "two" on a new page with a checkpoint that raises an event,
    // and a checkpoint after the last item. Lines are 20 pixels high; the text area is 300 pixels wide.
    style.TextStyles().Items(0).SetBackColor(0x00FFFF);
    doc.AddNL(u"hello", 0, 0);
    doc.AddNL(u"two", 0, 0);
    doc.SetPageBreakBefore(1, true);
    doc.InsertCheckpoint(1, {}, u"cp", true);
    doc.AddNamedCheckpointExTag(u"end", false, {});
    checkpoints = true;
    std::vector<std::string> events;
    // The handlers capture this by reference, so the loop below can change their answer without
    // installing them again.
    bool doDefault = true;
    // Coordinates are cut to whole numbers to keep the expected strings short.
    auto at = [](double a, double b, double c, double d) {
        return std::to_string(static_cast<int>(a)) + "," + std::to_string(static_cast<int>(b)) + "," +
               std::to_string(static_cast<int>(c)) + "," + std::to_string(static_cast<int>(d));
    };
    // The canvas brush must already hold the background colour when the event is raised, so that a
    // handler can draw with it. The same goes for the font in the text event below.
    style.OnDrawTextBack = [&](TRVStyle& s, TCanvas& c, int styleNo, double l, double t, double w, double h,
                               TRVTextDrawState, bool& dflt) {
        EXPECT_EQ(c.Brush.Color, 0x00FFFF);
        events.push_back("back " + std::to_string(styleNo) + " " + at(l, t, w, h) + " item " + std::to_string(s.ItemNo));
        dflt = doDefault;
    };
    style.OnDrawStyleText = [&](TRVStyle& s, StringView text, TCanvas& c, int styleNo, double, double l, double t,
                                double w, double h, TRVTextDrawState, bool& dflt) {
        EXPECT_EQ(c.Font.Color, 0x111111);
        events.push_back("text " + std::string(text.begin(), text.end()) + " " + std::to_string(styleNo) + " " +
                         at(l, t, w, h) + " item " + std::to_string(s.ItemNo) + " offs " + std::to_string(s.OffsetInItem));
        dflt = doDefault;
    };
    style.OnDrawCheckpoint = [&](TRVStyle& s, TCanvas&, double x, double y, double areaLeft, double areaWidth,
                                 int itemNo, bool raiseEvent, bool& dflt) {
        EXPECT_EQ(s.RVData, &doc);
        events.push_back("checkpoint " + at(x, y, areaLeft, areaWidth) + " item " + std::to_string(itemNo) +
                         (raiseEvent ? " raises" : ""));
        dflt = doDefault;
    };
    style.OnDrawPageBreak = [&](TRVStyle&, TCanvas&, double y, double x1, double x2, TRVPageBreakType type, bool& dflt) {
        events.push_back("page break " + at(y, x1, x2, 0) + (type == TRVPageBreakType::rvpbPageBreak ? " explicit" : ""));
        dflt = doDefault;
    };
    // Both rounds must raise the same events in the same order; the handlers' answer changes just
    // what reaches the canvas.
    for (const bool keep : {true, false}) {
        doDefault = keep;
        events.clear();
        Run({}, -1, true);
        // "hello" is 5 characters, so 50 wide, and "two" is 30 wide on the line that starts at 20.
        // The text offset 1 is the first character. The checkpoint after the last item reports
        // item -1 and y = 40, the end of the second line.
        EXPECT_EQ(events, (std::vector<std::string>{"back 0 0,0,50,20 item 0", "text hello 0 0,0,50,20 item 0 offs 1",
                                                    "page break 20,0,300,0 explicit", "back 0 0,20,30,20 item 1", "text two 0 0,20,30,20 item 1 offs 1",
                                                    "checkpoint 0,20,0,300 item 1 raises", "checkpoint 0,40,0,300 item -1"}))
            << keep;
        int backs = 0, dashes = 0;
        std::vector<std::string> dots;
        for (const TRecordedCall& c : canvas.Calls) {
            if (c.What == TRecordedCall::FillRect && c.Brush.Color == 0x00FFFF) ++backs;
            if (c.What == TRecordedCall::Line && c.Pen.Style == TPenStyle::psDot)
                dots.push_back(at(c.X1, c.Y1, c.X2, c.Y2) + (c.Pen.Color == style.CheckpointEvColor() ? " event colour"
                                                             : c.Pen.Color == style.CheckpointColor() ? " colour" : " other"));
            if (c.What == TRecordedCall::Line && c.Pen.Style == TPenStyle::psDash) ++dashes;
        }
        const auto circles = canvas.Of(TRecordedCall::Ellipse);
        EXPECT_EQ(Texts().size(), keep ? 2u : 0u);
        EXPECT_EQ(backs, keep ? 2 : 0);
        EXPECT_EQ(dots, keep ? (std::vector<std::string>{"0,20,300,20 event colour", "0,40,300,40 colour"})
                             : std::vector<std::string>{});
        EXPECT_EQ(dashes, keep ? 1 : 0);
        ASSERT_EQ(circles.size(), keep ? 1u : 0u);
        // The circle has radius 2 around (0, 20), where the checkpoint of item 1 was reported. The
        // checkpoint at the end belongs to no item and gets its dotted line without a circle.
        if (keep) {
            EXPECT_EQ(circles[0].Rect, (TRectF{-2, 18, 2, 22})) << "round where the item starts";
        }
    }
    checkpoints = false;
    Run();
    EXPECT_TRUE(canvas.Of(TRecordedCall::Ellipse).empty()) << "checkpoints show only when asked";
}

TEST_F(Paint, TheCurrentItemGetsAFrameInCurrentItemColor) {
    // A 20 x 10 picture with one pixel of spacing on the first line, text after it.
    doc.AddItemR({}, std::make_unique<TRVGraphicItemInfo>(
                         &doc, TBitmap::FromPixels(20, 10, [](int32_t, int32_t) { return clRed; }), TRVVAlign::rvvaBaseline));
    doc.AddNL(u"text", 0, 0);
    // A table whose cell starts with a picture too: item 0 of the cell is not the document's item 0.
    auto table = std::make_unique<TRVTableItemInfo>(1, 1, &doc);
    // The pointer is taken before the table moves into the document; the cell is also the parent
    // data of the picture put into it.
    TRVTableCellData* cell = table->GetCells(0, 0);
    cell->Clear();
    cell->AddItemR({}, std::make_unique<TRVGraphicItemInfo>(
                           cell, TBitmap::FromPixels(5, 5, [](int32_t, int32_t) { return clBlue; }), TRVVAlign::rvvaBaseline));
    doc.AddItemR({}, std::move(table));
    struct Case {
        const char* rule;
        TColor color;
        int current;
        size_t frames;
    } cases[] = {
        {"the picture at the caret is framed one pixel outside its spacing", 0x123456, 0, 1},
        {"no frame without a colour", clNone, 0, 0},
        {"text gets none", 0x123456, 1, 0},
        {"no current item, no frame", 0x123456, -1, 0},
    };
    // Both settings are assigned for each case, so no case depends on the one before it.
    for (const Case& c : cases) {
        style.SetCurrentItemColor(c.color);
        currentItemNo = c.current;
        Run();
        const auto frames = canvas.Of(TRecordedCall::Rectangle);
        // Exactly one frame for current item 0 also shows that the picture in the cell, item 0
        // there, is not mistaken for the document's item 0.
        ASSERT_EQ(frames.size(), c.frames) << c.rule;
        if (c.frames == 0) continue;
        EXPECT_EQ(frames[0].Pen.Color, 0x123456) << c.rule;
        EXPECT_EQ(frames[0].Brush.Style, TBrushStyle::bsClear) << c.rule;
        // The picture with its spacing is 20 + 2 by 10 + 2, so it covers 0,0 to 22,12; one pixel
        // further out on each side gives -1,-1 to 23,13.
        EXPECT_EQ(frames[0].Rect, (TRectF{-1, -1, 23, 13})) << c.rule;
    }
}

} // namespace paint_test
} // namespace brimlow
