// The table's component stream: bytes written by hand from the stream's layout for rectangles of
// merged cells and for the padding properties, and the reader's errors and limits on damaged streams.
#include <gtest/gtest.h>

#include "RVFTestSupport.h"
#include "platform/core/Exceptions.h"
#include "platform/graphics/Bitmap.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVTable.h"
#include "testing/TableGrid.h"

namespace brimlow::test {
namespace table_stream_test {

using testing::CheckTableGrid;

// A short string: length byte and bytes.
std::string Str(std::string_view s) { return std::string(1, static_cast<char>(s.size())) + std::string(s); }
// vaInt8.
std::string I8(int v) { return Bytes({2, v & 0xFF}); }
// An empty cell wrapper: "TD", empty name, no properties, no children.
const std::string kEmptyTD = Str("TD") + Bytes({0, 0, 0});

// The two separators every table writes: they start as CR LF, and a string property is stored
// whenever it is not empty.
const std::string kSeparators =
    Str("T.TextRowSeparator") + Bytes({6, 2, 13, 10}) + Str("T.TextColSeparator") + Bytes({6, 2, 13, 10});

// The root wrapper around the separators and its further properties (each "name value"), then the end
// bytes.
std::string Root(const std::string& properties) {
    return "TPF0" + Str("TRVTableSW") + Bytes({0}) + kSeparators + properties + Bytes({0, 0});
}

std::string Saved(TRVTableItemInfo& t, int top, int left, int rows, int cols) {
    TMemoryStream s;
    t.SaveRectangleToStream(s, top, left, rows, cols, false);
    return std::string(s.View());
}

void Load(TRVTableItemInfo& t, const std::string& bytes, int startRow = 0) {
    TReadOnlyMemoryStream s(bytes);
    t.LoadFromStreamEx(s, startRow);
}

// The message of the exception load raises ("" when none).
template <typename F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

TEST(TableStream, RectangleThatCutsAMergedCellAtItsLeftEdge) {
    RVFDoc d;
    TRVTableItemInfo t(2, 2, &d.Doc);
    t.Rows().MergeCells(0, 0, 2, 1, true, false);
    // Row 0 writes the merged cell once, at column 1, with ColSpan 1; row 1 writes its cell (1,1).
    const std::string expected =
        Root(Str("C") + I8(2) + I8(1) + Bytes({1}) + I8(1) + I8(1) + kEmptyTD + I8(1) + I8(1) + kEmptyTD + Bytes({0}));
    EXPECT_EQ(Saved(t, 0, 1, 2, 1), expected);
}

TEST(TableStream, RectangleThatCutsAMergedCellAtItsTopLeftCorner) {
    RVFDoc d;
    TRVTableItemInfo t(3, 3, &d.Doc);
    t.Rows().MergeCells(0, 0, 2, 3, true, false);
    // Written once at (1,1) with ColSpan 1 and the rows left in the rectangle; (2,1) writes nothing.
    const std::string expected = Root(Str("C") + I8(2) + I8(2) + Bytes({1}) + I8(1) + I8(2) + kEmptyTD + I8(1) + I8(1) +
                                      kEmptyTD + I8(1) + I8(1) + kEmptyTD + Bytes({0}));
    EXPECT_EQ(Saved(t, 1, 1, 2, 2), expected);
    TRVTableItemInfo read(1, 1, &d.Doc);
    Load(read, expected);
    EXPECT_EQ(CheckTableGrid(read), "");
    EXPECT_EQ(read.GetCells(0, 0)->RowSpan, 2);
    EXPECT_EQ(read.GetCells(1, 0), nullptr);
    EXPECT_NE(read.GetCells(1, 1), nullptr);
}

TEST(TableStream, PaddingIsStoredInItsShortestForm) {
    struct Case {
        int h, v;
        std::string properties;
    };
    const Case cases[] = {
        {4, 4, Str("T.CellPadding") + I8(4)},
        {1, 3, Str("T.CellVPadding") + I8(3)},
        {2, 3, Str("T.CellHPadding") + I8(2) + Str("T.CellVPadding") + I8(3)},
        {1, 1, ""},
    };
    RVFDoc d;
    for (const Case& k : cases) {
        TRVTableItemInfo t(0, 0, &d.Doc);
        t.SetCellHPadding(k.h);
        t.SetCellVPadding(k.v);
        EXPECT_EQ(Saved(t, 0, 0, 0, 0), Root(k.properties + Str("C") + I8(0))) << k.h << " " << k.v;
        TRVTableItemInfo read(1, 1, &d.Doc);
        Load(read, Saved(t, 0, 0, 0, 0));
        EXPECT_EQ(read.CellHPadding(), k.h);
        EXPECT_EQ(read.CellVPadding(), k.v);
        EXPECT_EQ(read.RowCount(), 0);
    }
}

TEST(TableStream, DamagedCellsLists) {
    RVFDoc d;
    const std::string cell = I8(1) + I8(1) + kEmptyTD;
    struct Case {
        const char* rule;
        std::string cells;
        int startRow;
        std::string error;
    };
    const Case cases[] = {
        {"the list ends before a position that needs a cell", I8(1) + I8(2) + Bytes({1}) + cell + Bytes({0}), 0,
         "Wrong end of cells list"},
        {"a record after the last position", I8(1) + I8(1) + Bytes({1}) + cell + cell + Bytes({0}), 0,
         "Wrong end of cells list"},
        {"rows to read into that do not exist", I8(2) + I8(1) + Bytes({1}) + cell + cell + Bytes({0}), 2,
         "Wrong end of cells list"},
        {"more columns than the rows have", I8(1) + I8(3) + Bytes({1}) + cell + cell + cell + Bytes({0}), 1,
         "Wrong end of cells list"},
        {"a negative row count", I8(-1), 0, "Stream read error"},
        {"too many columns", I8(1) + Bytes({3, 0x01, 0x04}) + Bytes({1}), 0, "Stream read error"},
        {"too many positions", Bytes({3, 0xF5, 0x01}) + Bytes({3, 0xF5, 0x01}) + Bytes({1}), 0, "Stream read error"},
        {"a span below 1 beside a span of 2", I8(2) + I8(1) + Bytes({1}) + I8(0) + I8(2) + kEmptyTD, 0,
         "Parameters for cell merging are not correct"},
    };
    for (const Case& k : cases) {
        TRVTableItemInfo t(3, 2, &d.Doc);
        const std::string bytes = Root(Str("C") + k.cells);
        EXPECT_EQ(ErrorOf([&] { Load(t, bytes, k.startRow); }), k.error) << k.rule;
        EXPECT_EQ(CheckTableGrid(t), "") << k.rule;
        if (k.startRow > 0) {
            EXPECT_EQ(t.RowCount(), 3) << k.rule;
        }
    }
    // Reading into existing rows fills them from the start row on.
    TRVTableItemInfo t(3, 2, &d.Doc);
    Load(t, Root(Str("C") + I8(1) + I8(2) + Bytes({1}) + I8(2) + I8(1) + kEmptyTD + Bytes({0})), 2);
    EXPECT_EQ(CheckTableGrid(t), "");
    EXPECT_EQ(t.GetCells(2, 0)->ColSpan, 2);
    EXPECT_EQ(t.GetCells(0, 0)->ColSpan, 1);
}

TEST(TableStream, RowValuesAndBackgrounds) {
    RVFDoc d;
    TRVTableItemInfo t(2, 1, &d.Doc);
    t.Rows().Items(1)->VAlign = TRVCellVAlign::rvcBottom;
    t.Rows().Items(0)->PageBreakBefore = true;
    const std::string rows = Str("RowVAlign") + Bytes({1}) + I8(0) + I8(2) + Bytes({0}) + Str("RowPageBreakBefore") +
                             Bytes({1, 9, 8, 0});
    const std::string cells = Str("C") + I8(2) + I8(1) + Bytes({1}) + I8(1) + I8(1) + kEmptyTD + I8(1) + I8(1) + kEmptyTD +
                              Bytes({0});
    EXPECT_EQ(Saved(t, 0, 0, 2, 1), Root(cells + rows));
    // Values beyond the rows are dropped; an ordinal that names no alignment keeps rvcTop.
    const std::string extra = Str("RowVAlign") + Bytes({1}) + I8(1) + I8(7) + I8(2) + Bytes({0});
    TRVTableItemInfo read(1, 1, &d.Doc);
    Load(read, Root(cells + extra));
    EXPECT_EQ(read.Rows().Items(0)->VAlign, TRVCellVAlign::rvcMiddle);
    EXPECT_EQ(read.Rows().Items(1)->VAlign, TRVCellVAlign::rvcTop);
    // A background of a class nobody registered is dropped with a warning, and so is unreadable data.
    const std::string unknown = Str("T.BackgroundImg") + Bytes({10, 17, 0, 0, 0, 9, 0, 0, 0}) + "TNoSuchPc" +
                                Bytes({0, 0, 0, 0});
    d.Doc.SetRVFWarnings({});
    Load(read, Root(unknown + Str("C") + I8(0)));
    EXPECT_EQ(read.BackgroundImage(), nullptr);
    EXPECT_TRUE(d.Doc.GetRVFWarnings().Contains(TRVFWarning::rvfwUnknownPicFmt));
    const std::string invalid = Str("T.BackgroundImg") + Bytes({10, 17, 0, 0, 0, 7, 0, 0, 0}) + "TBitmap" +
                                Bytes({2, 0, 0, 0}) + "xx";
    Load(read, Root(invalid + Str("C") + I8(0)));
    EXPECT_EQ(read.BackgroundImage(), nullptr);
    EXPECT_TRUE(d.Doc.GetRVFWarnings().Contains(TRVFWarning::rvfwInvalidPicture));
    // A real picture comes back.
    auto picture = TBitmap::FromPixels(2, 1, [](int32_t, int32_t) { return clRed; });
    t.SetBackgroundImage(picture.get());
    t.SetBackgroundStyle(TRVItemBackgroundStyle::rvbsTiled);
    Load(read, Saved(t, 0, 0, 2, 1));
    ASSERT_NE(read.BackgroundImage(), nullptr);
    EXPECT_EQ(read.BackgroundImage()->Data(), picture->Data());
    EXPECT_EQ(read.BackgroundStyle(), TRVItemBackgroundStyle::rvbsTiled);
}

TEST(TableStream, SelectionRecordHoldsTheCellsOnTheSelectionsEdges) {
    // 3 x 3 with (0,1) spanning rows 0-1; each cell's best height names it. Selecting row 1 across all
    // columns touches (0,1) at (1,1), so the record holds rows 0-1; (0,0) and (0,2) are written, but
    // without their content, since no selected cell covers them.
    RVFDoc d(kBinary);
    auto owned = std::make_unique<TRVTableItemInfo>(3, 3, &d.Doc);
    TRVTableItemInfo& t = *owned;
    d.Doc.AddItemR({}, std::move(owned));
    t.MergeCells(0, 1, 1, 2, true);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (TRVTableCellData* cell = t.GetCells(r, c)) cell->SetBestHeight(10 * r + c + 1);
    t.Select(1, 0, 0, 2);
    auto td = [](int height) { return Str("TD") + Bytes({0}) + Str("C.BestHeight") + I8(height) + Bytes({0, 0}); };
    const std::string stream = Root(Str("C") + I8(2) + I8(3) + Bytes({1}) + I8(1) + I8(1) + td(1) + I8(1) + I8(2) + td(2) +
                                    I8(1) + I8(1) + td(3) + I8(1) + I8(1) + td(11) + I8(1) + I8(1) + td(13) + Bytes({0}));
    const int32_t n = static_cast<int32_t>(stream.size());
    const std::string record =
        "-60 3 0 0 2 0 \r\n\r\n1\r\n" + Bytes({n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, (n >> 24) & 0xFF}) + stream;
    TMemoryStream s;
    t.SaveRVFSelection(s, d.Doc, 0, 0);
    EXPECT_EQ(std::string(s.View()), record);

    // The content of the cells outside the selection stays behind.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (TRVTableCellData* cell = t.GetCells(r, c)) {
                cell->Clear();
                cell->AddNL(Utf8ToUtf16(std::to_string(r) + std::to_string(c)), 0, 0);
            }
    TMemoryStream withText;
    t.SaveRVFSelection(withText, d.Doc, 0, 0);
    RegisterRVItemTypes(); // reading the record back makes a table
    RVFDoc e(kBinary);
    ASSERT_TRUE(e.Load("-8 1 3 1\r\n" + std::string(withText.View())));
    auto& read = dynamic_cast<TRVTableItemInfo&>(*e.Doc.GetItem(0));
    ASSERT_EQ(CheckTableGrid(read), "");
    ASSERT_EQ(read.RowCount(), 2);
    const char16_t* const texts[2][3] = {{u"", u"01", u""}, {u"10", nullptr, u"12"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            if (texts[r][c]) {
                EXPECT_EQ(read.GetCells(r, c)->GetItemText(0), texts[r][c]) << r << "," << c;
            }
}

TEST(TableStream, OneStreamOperationAtATime) {
    RVFDoc d;
    TRVTableItemInfo t(1, 1, &d.Doc);
    EXPECT_THROW(t.SaveRectangleToStream(*std::make_unique<TMemoryStream>(), 0, 0, 2, 1, false), ERaveDoveError);
}

} // namespace
} // namespace brimlow::test
