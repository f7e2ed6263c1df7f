// Table layout with the fake measurer (at 10 points every character is 10 pixels wide and a line 20
// pixels high). Expected sizes are worked out by hand from the width rules: the table's fixed part is
// 2 * (border + border spacing + cell border + padding) plus, between columns, 2 * padding + 2 * cell
// border + cell spacing.
#include <gtest/gtest.h>

#include "richtext/controls/core/RVFormatter.h"
#include "richtext/controls/core/RVHitTest.h"
#include "richtext/controls/core/RVPainter.h"
#include "richtext/controls/core/edit/RVEditor.h"
#include "richtext/controls/core/layout/RVTableLayout.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVTable.h"
#include "testing/FakeTextMeasurer.h"
#include "testing/RecordingCanvas.h"

namespace brimlow {
namespace table_layout_test {

// Counts how often text is measured.
class TCountingMeasurer : public testing::TFakeTextMeasurer {
public:
    int Calls = 0;
    void Advances(const TCanvasFont& font, StringView text, double* xAfter) override {
        ++Calls;
        TFakeTextMeasurer::Advances(font, text, xAfter);
    }
};

void SetCellText(TRVTableCellData& cell, std::initializer_list<const char16_t*> paragraphs) {
    cell.Clear();
    for (const char16_t* text : paragraphs) cell.AddNL(text, 0, 0);
}

class TableLayout : public ::testing::Test {
protected:
    TableLayout() { style.TextStyles().Items(0).SetSize(10); }

    // A 2x2 table: "aa bbbb" | "c" / "dd" | "eee fff"; border 1, border spacing 2, cell border 1,
    // padding 3, cell spacing 4 across and 5 down. Fixed width 2 * 7 + 12 = 26; column 0 is 40 .. 70
    // wide, column 1 30 .. 70.
    TRVTableItemInfo& AddTable() {
        auto t = std::make_unique<TRVTableItemInfo>(2, 2, &doc);
        SetCellText(*t->GetCells(0, 0), {u"aa bbbb"});
        SetCellText(*t->GetCells(0, 1), {u"c"});
        SetCellText(*t->GetCells(1, 0), {u"dd"});
        SetCellText(*t->GetCells(1, 1), {u"eee fff"});
        t->SetBorderWidth(1);
        t->SetBorderHSpacing(2);
        t->SetBorderVSpacing(2);
        t->SetCellBorderWidth(1);
        t->SetCellPadding(3);
        t->SetCellHSpacing(4);
        t->SetCellVSpacing(5);
        TRVTableItemInfo& ref = *t;
        doc.AddItemR({}, std::move(t));
        return ref;
    }
    std::vector<int> ColWidths(const TRVTableItemInfo& t) {
        std::vector<int> out;
        for (int c = 0; c < t.Fmt->ColWidths.Count(); ++c) out.push_back(t.Fmt->ColWidths[c]);
        return out;
    }

    TRVStyle style;
    TRVRootData doc{&style};
    TCountingMeasurer measurer;
    TRVFormatter formatter{doc, measurer};
};

TEST_F(TableLayout, WidthRulesTable) {
    struct Case {
        const char* rule;
        int tableBestWidth;           // 0 automatic, > 0 pixels, < 0 percent
        int cell01BestWidth, cell00BestWidth;
        double available;
        std::vector<int> widths;
        int tableWidth;
    };
    const Case cases[] = {
        {"automatic: preferred widths when they fit", 0, 0, 0, 1000, {70, 70}, 166},
        // content 94 of 140 preferred: shortage 46 shared 30:40 by (pref - min): 19 + 26, the last pixel
        // from the left.
        {"automatic: shortage by (preferred - minimum)", 0, 0, 0, 120, {50, 44}, 120},
        {"automatic: never below the minimums", 0, 0, 0, 50, {40, 30}, 96},
        // 200 + 2 border = 202: content 176, surplus 36 shared 70:70.
        {"pixel table width counts all but the outer border", 200, 0, 0, 1000, {88, 88}, 202},
        // (400 - 2) * 50 % = 199 + 2 = 201: content 175, surplus 35 as 17 + 17 and one pixel from the left.
        {"percent table width", -50, 0, 0, 400, {88, 87}, 201},
        {"pixel cell width fixes its column", 0, 100, 0, 1000, {70, 100}, 196},
        // 50 % of the 200 pixels of content an automatic table can have (226 - 26).
        {"percent cell width", 0, 0, -50, 226, {100, 70}, 196},
    };
    TRVTableItemInfo& t = AddTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        t.SetBestWidth(c.tableBestWidth);
        t.GetCells(0, 1)->SetBestWidth(c.cell01BestWidth);
        t.GetCells(0, 0)->SetBestWidth(c.cell00BestWidth);
        formatter.Format(c.available);
        EXPECT_EQ(ColWidths(t), c.widths);
        EXPECT_EQ(t.Fmt->FWidth, c.tableWidth);
        EXPECT_EQ(doc.Paragraphs.at(0).DrawItems.at(0).Width, c.tableWidth);
    }
}

TEST_F(TableLayout, StartsHeightsAndCellRectangles) {
    TRVTableItemInfo& t = AddTable();
    formatter.Format(1000);
    // x: border 1 + spacing 2 + cell border 1 = 4; next column 4 + 70 + 3 + 1 + 4 + 1 + 3 = 86.
    EXPECT_EQ(t.Fmt->ColStarts[0], 4);
    EXPECT_EQ(t.Fmt->ColStarts[1], 86);
    // y: 4, then 4 + 20 + 3 + 1 + 5 + 1 + 3 = 37; height 2 * 7 + 13 + 40 = 67.
    EXPECT_EQ(t.Fmt->RowStarts[0], 4);
    EXPECT_EQ(t.Fmt->RowStarts[1], 37);
    EXPECT_EQ(t.Fmt->RowHeights[0], 20);
    EXPECT_EQ(t.Fmt->FHeight, 67);
    const TRVTableCellData& c11 = *t.GetCells(1, 1);
    EXPECT_EQ(c11.Left, 86);
    EXPECT_EQ(c11.Top, 37);
    EXPECT_EQ(c11.Width, 76);  // 70 + 2 * 3
    EXPECT_EQ(c11.Height, 26); // 20 + 2 * 3
    EXPECT_DOUBLE_EQ(doc.DocumentHeight, 67);
    // At 120 pixels column 0 is 50 wide: "aa bbbb" wraps to two lines and row 0 grows to 40.
    formatter.Format(120);
    EXPECT_EQ(t.Fmt->RowHeights[0], 40);
    EXPECT_EQ(t.GetCells(0, 0)->Paragraphs.at(0).Lines.size(), 2u);
}

TEST_F(TableLayout, WideColspanGoesToItsColumnsByPreferredWidth) {
    TRVTableItemInfo& t = AddTable();
    // Row 0 becomes one cell of 20 characters over both columns; row 1 keeps "dd" | "eee fff" but
    // gets narrower texts: "a" (10) and "bbb" (30).
    SetCellText(*t.GetCells(0, 0), {u"aaaaaaaaaaaaaaaaaaaa"});
    t.GetCells(0, 0)->ColSpan = 2;
    t.Rows().Items(0)->PlaceCell(1, nullptr);
    SetCellText(*t.GetCells(1, 0), {u"a"});
    SetCellText(*t.GetCells(1, 1), {u"bbb"});
    formatter.Format(1000);
    // The span needs 200 - 12 = 188 over 40: 148 more, 10:30 -> 37 and 111.
    EXPECT_EQ(ColWidths(t), (std::vector<int>{47, 141}));
    EXPECT_EQ(t.Fmt->FWidth, 214);
    EXPECT_EQ(t.GetCells(0, 0)->Width, 206); // 200 of content over both columns, with padding
}

TEST_F(TableLayout, VerticalAlignmentMovesTheContent) {
    TRVTableItemInfo& t = AddTable();
    SetCellText(*t.GetCells(0, 0), {u"a", u"b", u"c"}); // 60 high: the row's cells are 66 with padding
    struct Case {
        TRVCellVAlign align;
        double offset; // from the cell's top to its content
    };
    const Case cases[] = {{TRVCellVAlign::rvcTop, 3}, {TRVCellVAlign::rvcMiddle, 3 + 20}, {TRVCellVAlign::rvcBottom, 3 + 40}};
    for (const Case& c : cases) {
        t.GetCells(0, 1)->SetVAlign(c.align);
        formatter.Format(1000);
        double x = 0, y = 0;
        ASSERT_TRUE(RVCellOrigin(doc, 0, 0, 1, x, y));
        EXPECT_DOUBLE_EQ(y, t.Fmt->RowStarts[0] + c.offset);
        EXPECT_DOUBLE_EQ(x, 36 + 3); // column 0 is now 20 wide ("dd"): 4 + 20 + 12
    }
}

TEST_F(TableLayout, HitTestFindsCellsAndMergedAreas) {
    TRVTableItemInfo& t = AddTable();
    formatter.Format(1000);
    TRVCellHit hit;
    ASSERT_TRUE(RVCellAt(formatter, 100, 40, hit));
    EXPECT_EQ(hit.Row, 1);
    EXPECT_EQ(hit.Col, 1);
    EXPECT_DOUBLE_EQ(hit.X, 100 - 89);
    EXPECT_DOUBLE_EQ(hit.Y, 40 - 40);
    // The spacing between the columns (81 .. 85, after column 0's padding box 4 .. 80 and its border) is
    // split in the middle.
    ASSERT_TRUE(RVCellAt(formatter, 82.5, 10, hit));
    EXPECT_EQ(hit.Col, 0);
    ASSERT_TRUE(RVCellAt(formatter, 83.5, 10, hit));
    EXPECT_EQ(hit.Col, 1);
    EXPECT_FALSE(RVCellAt(formatter, 500, 10, hit));
    ASSERT_TRUE(RVCellAt(formatter, 500, 10, hit, true));
    EXPECT_EQ(hit.Col, 1);
    t.Rows().MergeCells(0, 0, 2, 2, true, false);
    formatter.Format(1000);
    ASSERT_TRUE(RVCellAt(formatter, 60, 60, hit));
    EXPECT_EQ(hit.Row, 0);
    EXPECT_EQ(hit.Col, 0);
}

TEST_F(TableLayout, NestedTablesMeasureEachCellBoundedTimes) {
    // 32 tables, each the only content of its outer table's cell, with a text beside each.
    TCustomRVData* holder = &doc;
    for (int level = 0; level < 32; ++level) {
        auto t = std::make_unique<TRVTableItemInfo>(1, 2, holder);
        SetCellText(*t->GetCells(0, 1), {u"xy"});
        TRVTableCellData* inner = t->GetCells(0, 0);
        inner->Clear();
        holder->AddItemR({}, std::move(t));
        holder = inner;
    }
    holder->AddNL(u"deep", 0, 0);
    measurer.Calls = 0;
    formatter.Format(10000);
    // Every text is measured for its widths and laid out once: 33 texts, a few calls each.
    EXPECT_LE(measurer.Calls, 33 * 4);
    EXPECT_GT(doc.DocumentWidth, 0);
}

// Jump numbers over the tree, worked out from the rule: the root's own links first (x 0, y 1), then the
// cells in reading order, a cell's own links before those of a table inside it: (0,1) p 2, q 3; (1,0)
// o 4, then its nested table's n 5; (1,1) z 6. A link typed into cell (0,0) later moves every cell's.
TEST_F(TableLayout, JumpsInCellsAreNumberedAfterTheDocumentsOwnInReadingOrder) {
    const int link = style.AddTextStyle();
    style.TextStyles().Items(link).SetSize(10);
    style.TextStyles().Items(link).SetJump(true);
    doc.AddNL(u"x", link, 0);
    TRVTableItemInfo& t = AddTable();
    doc.AddNL(u"y", link, 0);
    TRVTableCellData& c01 = *t.GetCells(0, 1);
    c01.AddNL(u"p", link, 0);
    c01.AddNL(u"q", link, 0);
    TRVTableCellData& c10 = *t.GetCells(1, 0);
    c10.Clear();
    auto nested = std::make_unique<TRVTableItemInfo>(1, 1, &c10);
    TRVTableCellData& n = *nested->GetCells(0, 0);
    n.Clear();
    n.AddNL(u"n", link, 0);
    c10.AddItemR({}, std::move(nested));
    c10.AddNL(u"o", link, 0);
    t.GetCells(1, 1)->AddNL(u"z", link, 0);
    formatter.Format(1000);

    struct Expected {
        const char* Text;
        TCustomRVFormattedData* Doc;
        int ItemNo;
    };
    auto check = [&](const std::vector<Expected>& expected) {
        for (size_t id = 0; id < expected.size(); ++id) {
            SCOPED_TRACE(expected[id].Text);
            TCustomRVFormattedData* found = nullptr;
            int itemNo = -1;
            ASSERT_TRUE(RVFindJumpInTree(doc, static_cast<int>(id), found, itemNo));
            EXPECT_EQ(found, expected[id].Doc);
            EXPECT_EQ(itemNo, expected[id].ItemNo);
            EXPECT_EQ(Utf16ToUtf8(found->GetItemTextW(itemNo)), expected[id].Text);
        }
        TCustomRVFormattedData* found = nullptr;
        int itemNo = -1;
        EXPECT_FALSE(RVFindJumpInTree(doc, static_cast<int>(expected.size()), found, itemNo));
        EXPECT_FALSE(RVFindJumpInTree(doc, -1, found, itemNo));
    };
    check({{"x", &doc, 0}, {"y", &doc, 2}, {"p", &c01, 1}, {"q", &c01, 2}, {"o", &c10, 1}, {"n", &n, 0},
           {"z", t.GetCells(1, 1), 1}});

    // The point on "n" lies three documents deep; the jump there is number 5.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_TRUE(RVCellOrigin(doc, 1, 1, 0, x1, y1));
    ASSERT_TRUE(RVCellOrigin(c10, 0, 0, 0, x2, y2));
    const TRVInnermostHit inner = RVInnermostDocumentAt(formatter, x1 + x2 + 2, y1 + y2 + 5, kRVMaxCellDepth);
    EXPECT_EQ(inner.Document, &n);
    EXPECT_EQ(RVJumpAt(*inner.Formatter, inner.X, inner.Y), 5);
    EXPECT_EQ(RVInnermostDocumentAt(formatter, x1 + x2 + 2, y1 + y2 + 5, 1).Document, &c10) << "depth-limited";

    // An edit through the editor's cell editor renumbers the cells after it.
    TRVSelection sel;
    TRVEditor ed(doc, &formatter, sel);
    ASSERT_TRUE(ed.EditCell(1, 0, 0));
    ed.Active().SetCurTextStyleNo(link);
    ed.Active().InsertText(u"w");
    TRVTableCellData& c00 = *t.GetCells(0, 0);
    check({{"x", &doc, 0}, {"y", &doc, 2}, {"w", &c00, 0}, {"p", &c01, 1}, {"q", &c01, 2}, {"o", &c10, 1},
           {"n", &n, 0}, {"z", t.GetCells(1, 1), 1}});
}

TEST_F(TableLayout, BorderColoursPerSide) {
    TRVTableItemInfo& t = AddTable();
    t.SetBorderWidth(2);
    t.SetBorderStyle(TRVTableBorderStyle::rvtbRaisedColor);
    t.SetBorderColor(clRed);
    t.SetBorderLightColor(clYellow);
    t.SetColor(clNone);
    formatter.Format(1000);
    testing::TRecordingCanvas canvas;
    TRVPaintRequest request;
    request.Clip = TRectF{0, 0, 1000, 1000};
    request.Background = clNone;
    RVPaintDocument(formatter, canvas, request);
    // The table is 166 + 2 wide (border 2) and 67 + 2 high; its sides are 2-pixel bands.
    const double w = t.Fmt->FWidth, h = t.Fmt->FHeight;
    auto colourAt = [&](double x, double y) {
        TColor found = clNone;
        for (const testing::TRecordedCall& c : canvas.Of(testing::TRecordedCall::FillRect))
            if (x >= c.Rect.Left && x < c.Rect.Right && y >= c.Rect.Top && y < c.Rect.Bottom) found = c.Brush.Color;
        return found;
    };
    EXPECT_EQ(colourAt(w / 2, 1), clYellow);     // top: light
    EXPECT_EQ(colourAt(1, h / 2), clYellow);     // left: light
    EXPECT_EQ(colourAt(w - 1, h / 2), clRed);    // right
    EXPECT_EQ(colourAt(w / 2, h - 1), clRed);    // bottom
    // Cell borders are lowered by default: shadow on the top and left, highlight on the right and bottom.
    const TRVTableCellData& c = *t.GetCells(0, 0);
    EXPECT_EQ(colourAt(c.Left + 5, c.Top - 0.5), clBtnShadow);
    EXPECT_EQ(colourAt(c.Left - 0.5, c.Top + 5), clBtnShadow);
    EXPECT_EQ(colourAt(c.Left + c.Width + 0.5, c.Top + 5), clBtnHighlight);
    EXPECT_EQ(colourAt(c.Left + 5, c.Top + c.Height + 0.5), clBtnHighlight);
    // The cells' text is drawn at the cells' places.
    bool found = false;
    for (const testing::TRecordedCall& call : canvas.Of(testing::TRecordedCall::TextOut))
        if (call.Text.rfind(u"eee", 0) == 0) {
            found = true;
            EXPECT_DOUBLE_EQ(call.X1, t.GetCells(1, 1)->Left + 3);
        }
    EXPECT_TRUE(found);
}

} // namespace table_layout_test
} // namespace brimlow
