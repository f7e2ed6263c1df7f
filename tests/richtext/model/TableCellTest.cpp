// Cell documents: content tests, what a cell answers in place of its table, its place in the document
// tree, colours, alignment and the background under its items, and its life in undo records.
#include <gtest/gtest.h>

#include "TableTestSupport.h"
#include "TestItems.h"
#include "platform/graphics/Bitmap.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVNumberedLists.h"

namespace brimlow::test {
namespace table_cell_test {

// With styles counted, a single empty item is data as soon as its text or paragraph style differs
// from 0; without them, it is not. A checkpoint, text, a non-text item or a second item counts
// either way.
TEST(TableCell, HasData) {
    struct Case {
        const char* rule;
        int styleNo, paraNo;
        const char16_t* text;
        bool checkpoint, withStyles, withoutStyles;
    };
    const Case cases[] = {
        {"one empty item in style 0, paragraph 0", 0, 0, u"", false, false, false},
        {"an empty item in another text style", 2, 0, u"", false, true, false},
        {"an empty item in another paragraph style", 0, 1, u"", false, true, false},
        {"a checkpoint", 0, 0, u"", true, true, true},
        {"text", 0, 0, u"x", false, true, true},
    };
    TableDoc d;
    for (const Case& k : cases) {
        TRVTableItemInfo t(1, 1, &d.Doc);
        TRVTableCellData& cell = *t.GetCells(0, 0);
        // Removes whatever the new cell already holds, so that the item added below is the only
        // one and its styles decide the answer.
        cell.Clear();
        // The checkpoint goes in ahead of the empty item, so it is that item which carries it.
        if (k.checkpoint) cell.AddNamedCheckpointExTag(u"cp", false, TRVTag());
        cell.AddNL(k.text, k.styleNo, k.paraNo);
        EXPECT_EQ(cell.HasData(true), k.withStyles) << k.rule;
        EXPECT_EQ(cell.HasData(false), k.withoutStyles) << k.rule;
    }
    TRVTableItemInfo t(1, 1, &d.Doc);
    TRVTableCellData& cell = *t.GetCells(0, 0);
    cell.Clear();
    EXPECT_FALSE(cell.HasData(false)); // no items
    cell.AddItemR({}, Make<TTestBreakItem>(cell));
    EXPECT_TRUE(cell.HasData(false)); // a non-text item
    cell.AddNL(u"", 0, 0);
    EXPECT_TRUE(cell.HasData(true)); // two items
}

// A cell passes most questions on to the document its table is in, so several answers change at
// the moment the table is added. The test asks before and after that point.
TEST(TableCell, AnswersInPlaceOfItsTable) {
    TableDoc d;
    d.Doc.SetOptions(d.Doc.GetOptions() | TRVOption::rvoClientTextWidth);
    auto owned = d.NewTable(1, 2);
    TRVTableCellData& cell = *owned->GetCells(0, 1);
    EXPECT_EQ(cell.GetTable(), owned.get());
    // The document has this option set, yet the cell must not report it, while other options such
    // as AllowSelection come through unchanged.
    EXPECT_FALSE(cell.GetOptions().Contains(TRVOption::rvoClientTextWidth));
    EXPECT_TRUE(cell.GetOptions().Contains(TRVOption::rvoAllowSelection));
    // Not in a document yet: no numbered lists.
    EXPECT_EQ(cell.GetMarkers(true), nullptr);
    EXPECT_EQ(cell.GetSeqList(true), nullptr);
    // Ownership of the table passes to the document, but the object stays the same, so the
    // reference to the cell taken earlier is still good.
    TRVTableItemInfo& t = d.Add(std::move(owned));
    EXPECT_NE(cell.GetMarkers(true), nullptr);
    EXPECT_EQ(cell.GetParentData(), &d.Doc);
    EXPECT_EQ(cell.GetRootData(), &d.Doc);
    EXPECT_EQ(cell.GetAbsoluteRootData(), &d.Doc);
    EXPECT_EQ(cell.GetRVStyle(), &d.Style);
    EXPECT_FALSE(cell.AllowsPageBreaks());
    // Flags cannot be set on a cell, and the refused call leaves the defaults in place.
    EXPECT_THROW(cell.SetFlags(TRVFlags()), ERaveDoveError);
    EXPECT_EQ(cell.GetFlags(), TRVDataList::kDefaultFlags);
    int parentNo = -1;
    std::unique_ptr<TRVStoreSubRVData> location;
    // Gives the cell's place in two parts: the index of the table's item in the parent document,
    // and the row and column inside the table.
    cell.GetParentInfo(parentNo, location);
    EXPECT_EQ(parentNo, 0);
    auto* pos = dynamic_cast<TRVTableStoreSubRVData*>(location.get());
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->Row, 0);
    EXPECT_EQ(pos->Col, 1);
    // The item hint: the cell's hint stands for items without one.
    cell.SetHint(u"cell hint");
    String hint;
    // The hint is passed in and out. An empty one is filled with the cell's, and one that already
    // has text is left as it is.
    cell.GetItemHint(&cell, 0, hint);
    EXPECT_EQ(hint, u"cell hint");
    hint = u"own";
    cell.GetItemHint(&cell, 0, hint);
    EXPECT_EQ(hint, u"own");
    (void)t;
}

// Comparing positions must agree with the order of enumeration: the table's own item first, then
// its cells row by row, then the items that follow the table.
TEST(TableCell, TreeWalksVisitTheTableBeforeItsCells) {
    TableDoc d;
    d.Doc.AddNL(u"before", 0, 0);
    auto t = d.NewTable(2, 2);
    FillTable(*t);
    TRVTableItemInfo& table = d.Add(std::move(t));
    d.Doc.AddNL(u"after", 0, 0);
    std::vector<std::string> visited;
    d.Doc.EnumItems([&](TCustomRVData& data, int itemNo, bool&) {
        TCustomRVItemInfo* item = data.GetItem(itemNo);
        visited.push_back(item->StyleNo == rvsnTable ? "table" : Utf16ToUtf8(data.GetItemText(itemNo)));
    });
    EXPECT_EQ(visited, (std::vector<std::string>{"before", "table", "0,0", "0,1", "1,0", "1,1", "after"}));
    TRVTableCellData* cell = table.GetCells(1, 0);
    // The table is item 1 of the document. A place inside cell (1,0) therefore comes after item 1
    // itself and before item 2, and cell (0,1), in the row above, comes earlier still.
    EXPECT_GT(TCustomRVData::ComparePositions(cell, 0, &d.Doc, 1), 0);
    EXPECT_LT(TCustomRVData::ComparePositions(cell, 0, &d.Doc, 2), 0);
    EXPECT_LT(TCustomRVData::ComparePositions(table.GetCells(0, 1), 0, cell, 0), 0);
    EXPECT_EQ(TCustomRVData::ComparePositions(cell, 0, cell, 0), 0);
}

TEST(TableCell, MarkersInCellsAreFoundAndLeaveWithTheTable) {
    TableDoc d;
    auto t = d.NewTable(1, 2);
    t->GetCells(0, 0)->Clear();
    // The marker is added while the table is outside any document, so there is no list to enter it
    // in. Adding the table has to register it.
    t->GetCells(0, 0)->AddItemR({}, Make<TTestMarkerItem>(*t->GetCells(0, 0)));
    t->GetCells(0, 0)->AddNL(u"x", 0, -1);
    TRVTableItemInfo& table = d.Add(std::move(t));
    TRVMarkerList* markers = d.Doc.GetMarkers(false);
    ASSERT_NE(markers, nullptr);
    EXPECT_EQ(markers->Count(), 1);
    d.Doc.AddNL(u"after", 0, 0);
    // The search backwards from the item after the table must look inside the table. From the
    // second cell, with -1 as the start, it has to leave that cell and continue into the one
    // before it.
    EXPECT_EQ(d.Doc.FindPreviousMarker(1), table.GetCells(0, 0)->GetItem(0));
    EXPECT_EQ(table.GetCells(0, 1)->FindPreviousMarker(-1), table.GetCells(0, 0)->GetItem(0));
    // Deleting the table takes its cells' markers out of the document's list.
    d.Doc.DeleteItems(0, 1);
    // Passing false asks for the list without creating one, so null shows that the list went away
    // with its last marker.
    EXPECT_EQ(d.Doc.GetMarkers(false), nullptr);
}

// While a cell is held in an undo record it has no table to ask, and its options come from the
// document that owns the record. The client-width option is still left out, as it is for a cell in
// a table.
TEST(TableCell, UndoRecordsKeepCellsApartFromTheirTable) {
    TableDoc d;
    TRVTableItemInfo& t = d.Add(d.NewTable(1, 1));
    TRVTableCellData& cell = *t.GetCells(0, 0);
    TRVRootData owner(&d.Style);
    owner.SetOptions(TRVOptions{TRVOption::rvoTagsArePChars, TRVOption::rvoClientTextWidth});
    TFakeUndoInfo record(&owner);
    cell.MovingToUndoList(&record);
    EXPECT_EQ(cell.GetTable(), nullptr);
    EXPECT_EQ(cell.GetMarkers(true), nullptr);
    EXPECT_EQ(cell.GetOptions(), TRVOptions{TRVOption::rvoTagsArePChars});
    cell.MovingFromUndoList();
    // Leaving the undo list does not bring the table back by itself; the cell finds it through its
    // row, which has to be set again.
    cell.SetRow(t.Rows().Items(0));
    EXPECT_EQ(cell.GetTable(), &t);
}

// Colour is looked up outwards: the cell's own, then the table's, then the background of the
// paragraph the table stands in. Each step below removes or adds one level to expose the next.
TEST(TableCell, EffectiveColourAndAlignment) {
    TableDoc d;
    d.Style.ParaStyles()[1].Background().SetColor(clYellow);
    auto owned = d.NewTable(1, 1);
    owned->ParaNo = 1;
    TRVTableItemInfo& t = d.Add(std::move(owned));
    TRVTableCellData& cell = *t.GetCells(0, 0);
    EXPECT_EQ(cell.GetColor(), clWindow); // the table's
    t.SetColor(clNone);
    EXPECT_EQ(cell.GetColor(), clYellow); // the table's paragraph background
    cell.SetColor(clRed);
    EXPECT_EQ(cell.GetColor(), clRed);
    EXPECT_FALSE(cell.IsTransparent());
    // Alignment offsets: content 20 in a cell 60 high with padding 3.
    t.SetCellVPadding(3);
    // The free height is 60 - 20 - 2 * 3 = 34. Bottom alignment uses all of it, middle half of it,
    // 17, and top none.
    cell.Height = 60;
    cell.DocumentHeight = 20;
    struct Case {
        TRVCellVAlign cellAlign, rowAlign;
        int offset;
    };
    // The cell's alignment beats the row's, which counts only when the cell has the default. When
    // both are default, the content is centred.
    const Case cases[] = {{TRVCellVAlign::rvcTop, TRVCellVAlign::rvcBottom, 0},
                          {TRVCellVAlign::rvcMiddle, TRVCellVAlign::rvcTop, 17},
                          {TRVCellVAlign::rvcBottom, TRVCellVAlign::rvcTop, 34},
                          {TRVCellVAlign::rvcVDefault, TRVCellVAlign::rvcBottom, 34},
                          {TRVCellVAlign::rvcVDefault, TRVCellVAlign::rvcVDefault, 17}};
    for (const Case& k : cases) {
        cell.SetVAlign(k.cellAlign);
        t.Rows().Items(0)->VAlign = k.rowAlign;
        EXPECT_EQ(cell.GetExtraVOffs(), k.offset) << static_cast<int>(k.cellAlign) << " " << static_cast<int>(k.rowAlign);
    }
}

// Layers are gathered from the item outwards, and the search stops at the first background that
// covers everything behind it.
TEST(TableCell, BackgroundUnderAnItem) {
    TableDoc d;
    TRVTableItemInfo& t = d.Add(d.NewTable(1, 1));
    TRVTableCellData& cell = *t.GetCells(0, 0);
    cell.Width = 50;
    cell.Height = 40;
    TRVIntRect r{0, 0, 10, 10};
    TRVItemBackgroundInfo info;
    cell.SetColor(clRed);
    cell.GetItemBackground(0, r, false, info);
    EXPECT_EQ(info.Color, clRed);
    EXPECT_FALSE(info.UseBitmap);
    // A paragraph background wins.
    d.Style.ParaStyles()[0].Background().SetColor(clGreen);
    cell.GetItemBackground(0, r, false, info);
    EXPECT_EQ(info.Color, clGreen);
    // Takes the paragraph colour away again, or it would go on hiding the cell and table
    // backgrounds in the cases below.
    d.Style.ParaStyles()[0].Background().SetColor(clNone);
    // A transparent cell over the table's opaque picture: the table's picture, placed over the table.
    auto picture = TBitmap::FromPixels(2, 2, [](int32_t, int32_t) { return clBlue; });
    cell.SetColor(clNone);
    cell.Left = 7;
    cell.Top = 5;
    t.SetBackgroundImage(picture.get());
    t.SetBackgroundStyle(TRVItemBackgroundStyle::rvbsTiled);
    cell.GetItemBackground(0, r, false, info);
    EXPECT_TRUE(info.UseBitmap);
    EXPECT_EQ(info.Color, clWindow);
    ASSERT_EQ(info.Layers.size(), 1u);
    EXPECT_EQ(info.Layers[0].Background, t.GetBackground());
    // The area is in the cell's coordinates. The cell lies at 7, 5 in the table, so the table's
    // picture starts at -7, -5, which keeps its tiles aligned from cell to cell.
    EXPECT_EQ(info.Layers[0].Area.Left, -7);
    EXPECT_EQ(info.Layers[0].Area.Top, -5);
    // A cell picture that lets nothing through ends the search.
    cell.SetBackgroundImage(picture.get());
    cell.SetBackgroundStyle(TRVItemBackgroundStyle::rvbsStretched);
    cell.GetItemBackground(0, r, false, info);
    // One layer again, now the cell's: the table's picture is still set, but nothing of it could
    // show through.
    ASSERT_EQ(info.Layers.size(), 1u);
    EXPECT_EQ(info.Layers[0].Background, cell.GetBackground());
    // The picture object exists only while it holds something.
    cell.SetBackgroundImage(nullptr);
    EXPECT_NE(cell.GetBackground(), nullptr);
    cell.SetBackgroundStyle(TRVItemBackgroundStyle::rvbsColor);
    EXPECT_EQ(cell.GetBackground(), nullptr);
}

} // namespace table_cell_test
} // namespace brimlow::test
