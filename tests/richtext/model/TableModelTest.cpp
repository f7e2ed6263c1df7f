// The table model: construction, access and the grid queries, the cell reached in each direction,
// properties and their defaults, heading rows, the item's answers and its life in a document.
#include <gtest/gtest.h>

#include "TableTestSupport.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVStyleUsage.h"

namespace brimlow::test {
namespace table_model_test {

using testing::CheckTableGrid;

TEST(TableModel, NewTableHasOneEmptyCellAndTheDefaults) {
    TableDoc d;
    // The constructor without sizes gives a 1x1 grid whose cell already holds one empty text item.
    TRVTableItemInfo t(&d.Doc);
    EXPECT_EQ(t.StyleNo, rvsnTable);
    EXPECT_EQ(t.RowCount(), 1);
    EXPECT_EQ(t.ColCount(), 1);
    const TRVTableCellData& cell = *t.GetCells(0, 0);
    ASSERT_EQ(cell.ItemCount(), 1);
    EXPECT_EQ(cell.GetItem(0)->StyleNo, 0);
    EXPECT_EQ(cell.GetItem(0)->ParaNo, 0);
    EXPECT_TRUE(cell.GetItem(0)->ItemText.empty());
    EXPECT_EQ(cell.ColSpan, 1);
    EXPECT_EQ(cell.RowSpan, 1);
    EXPECT_EQ(cell.Color(), clNone);
    EXPECT_EQ(cell.VAlign(), TRVCellVAlign::rvcVDefault);
    EXPECT_TRUE(cell.VisibleBorders().IsAllEqual(true));
    EXPECT_EQ(cell.GetBackground(), nullptr);
    EXPECT_TRUE(t.State.Contains(TRVTableState::rvtsJustCreated));
    // The defaults are pinned as bit sets: 31 is the five lowest bits and 3 the two lowest. A
    // change to either default has to show up here.
    EXPECT_EQ(t.Options().toBits(), 31);
    EXPECT_EQ(t.PrintOptions().toBits(), 3);
    EXPECT_EQ(t.Color(), clWindow);
    EXPECT_EQ(t.TextRowSeparator(), u"\r\n");
    EXPECT_EQ(t.CellPadding(), 1);
    // -1 stands for no selection start, and for no chosen cell in the next check.
    EXPECT_EQ(t.FSelStartRow, -1);
    EXPECT_EQ(t.ChosenCellRow, -1);
    // CheckTableGrid answers with a text, which is empty when the grid is consistent.
    EXPECT_EQ(CheckTableGrid(t), "");
}

TEST(TableModel, EmptyGridsAndIndexErrors) {
    TableDoc d;
    // Without a row there is nothing to hold the three columns asked for, so ColCount is 0.
    TRVTableItemInfo none(0, 3, &d.Doc);
    EXPECT_EQ(none.ColCount(), 0);
    EXPECT_TRUE(none.Rows().Empty());
    // Rows without columns count as empty too.
    TRVTableItemInfo noCols(2, 0, &d.Doc);
    EXPECT_TRUE(noCols.Rows().Empty());
    TRVTableItemInfo t(2, 2, &d.Doc);
    EXPECT_FALSE(t.Rows().Empty());
    // An index outside the grid throws, whereas a covered position inside it gives a null cell, so
    // callers have to handle the two differently.
    EXPECT_THROW(t.GetCells(2, 0), EListError);
    EXPECT_THROW(t.GetCells(0, -1), EListError);
    EXPECT_THROW(t.Rows().GetItem(5), EListError);
}

TEST(TableModel, MainCellAndPositions) {
    TableDoc d;
    TRVTableItemInfo t(3, 3, &d.Doc);
    // The arguments are row, column, number of columns and number of rows. The merge keeps the
    // cell at (0,0) and leaves the other three positions null.
    t.Rows().MergeCells(0, 0, 2, 2, true, false);
    EXPECT_EQ(t.GetCells(1, 1), nullptr);
    int mr = -1, mc = -1;
    // A covered position leads to the cell that spans it, with that cell's own position in mr and
    // mc. The uncovered (1,2) below leads to itself.
    EXPECT_EQ(t.Rows().GetMainCell(1, 1, mr, mc), t.GetCells(0, 0));
    EXPECT_EQ(mr, 0);
    EXPECT_EQ(mc, 0);
    EXPECT_EQ(t.Rows().GetMainCell(1, 2, mr, mc), t.GetCells(1, 2));
    int r = 0, c = 0;
    t.GetCellPosition(t.GetCells(2, 1), r, c);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(c, 1);
    TRVTableItemInfo other(1, 1, &d.Doc);
    // The cell belongs to another table, so both outputs become -1 even though that table has a
    // cell at the same position.
    t.GetCellPosition(other.GetCells(0, 0), r, c);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(c, -1);
    // A grid whose covered entry has no cell above or left of it breaks the invariants.
    t.Rows().Items(0)->PlaceCell(0, nullptr);
    // The indexes are valid, so this is a different error from the EListError of a bad index. It
    // comes last because the table is unusable from here on.
    EXPECT_THROW(t.Rows().GetMainCell(1, 1, mr, mc), ERaveDoveError);
}

// Walks every direction on one table with spans and covered positions. Left and right wrap to the
// neighbouring row, up and down do not, and only next and previous beep when there is no cell to
// go to.
TEST(TableModel, CellsReachedInEachDirection) {
    struct BeepingDoc : TRVRootData {
        using TRVRootData::TRVRootData;
        int Beeps = 0;
        void DoBeep() override { ++Beeps; }
    };
    TRVStyle style;
    BeepingDoc doc(&style);
    // 3 x 3 with (1,1) spanning to the last column and (2,1) to the last column and row.
    auto owned = std::make_unique<TRVTableItemInfo>(3, 3, &doc);
    // Bound before the move; the document takes over the same object, so the reference stays good.
    TRVTableItemInfo& t = *owned;
    doc.AddItemR({}, std::move(owned));
    // Two columns and one row from (1,1), so (1,2) becomes a covered position. The next merge does
    // the same to (2,2), which leaves (2,1) as the last cell in reading order.
    t.Rows().MergeCells(1, 1, 2, 1, true, false);
    t.Rows().MergeCells(2, 1, 2, 1, true, false);
    using D = TRVCellDirection;
    const struct {
        const char* Rule;
        int Row, Col;
        D Dir;
        bool Quiet, Found;
        // The target is compared only when Found is true. Beeps is the number expected from this
        // one call.
        int ToRow, ToCol, Beeps;
    } cases[] = {
        {"left from a row's first cell: the row above's last", 1, 0, D::rvcdLeft, false, true, 0, 2, 0},
        {"left from (0,0): none, no beep", 0, 0, D::rvcdLeft, false, false, -1, -1, 0},
        {"right from a span reaching the last column: the next row's first", 1, 1, D::rvcdRight, false, true, 2, 0, 0},
        {"right from the bottom-right cell: none", 2, 1, D::rvcdRight, false, false, -1, -1, 0},
        {"up from a spanning cell: the cell above its first column", 2, 1, D::rvcdUp, false, true, 1, 1, 0},
        {"down from the last row: none", 2, 0, D::rvcdDown, false, false, -1, -1, 0},
        {"next from the last cell: none, a beep", 2, 1, D::rvcdNext, false, false, -1, -1, 1},
        {"next from the last cell, quiet: no beep", 2, 1, D::rvcdNext, true, false, -1, -1, 0},
        {"previous skips covered positions", 2, 0, D::rvcdPrev, false, true, 1, 1, 0},
        {"previous from (0,0): none, a beep", 0, 0, D::rvcdPrev, false, false, -1, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rule);
        // All cases share one document and its count keeps growing, so each case compares the
        // difference.
        const int beeps = doc.Beeps;
        int r = 7, col = 7;
        EXPECT_EQ(t.GetCellTo(c.Row, c.Col, c.Dir, r, col, c.Quiet), c.Found);
        if (c.Found) {
            EXPECT_EQ(std::make_pair(r, col), std::make_pair(c.ToRow, c.ToCol));
        }
        EXPECT_EQ(doc.Beeps - beeps, c.Beeps);
    }
    // The last sub-document when the bottom-right position is covered: the cell before that position in
    // reading order.
    std::unique_ptr<TRVStoreSubRVData> state;
    EXPECT_EQ(t.GetSubRVData(state, TRVSubRVDataPos::rvdLast), t.GetCells(2, 1));
}

TEST(TableModel, HeadingRows) {
    struct Case {
        const char* rule;
        // May be negative or larger than the four rows of the table; whether it can be used is
        // asked afterwards.
        int heading;
        bool mergeRows12; // a cell spanning rows 1 and 2 in column 0
        bool expected;
    };
    const Case cases[] = {
        {"no heading rows", 0, false, false},
        {"a negative count uses none", -1, false, false},
        {"plain rows", 2, false, true},
        {"more than the rows", 9, false, true},
        {"a merged cell crosses the lower edge", 2, true, false},
        {"the merged cell lies inside", 3, true, true},
    };
    for (const Case& k : cases) {
        TableDoc d;
        TRVTableItemInfo t(4, 2, &d.Doc);
        // One column wide and two rows high from (1,0). With two heading rows, 0 and 1, the cell
        // reaches into row 2 and the count cannot be used; with three, rows 0 to 2 hold it whole.
        if (k.mergeRows12) t.Rows().MergeCells(1, 0, 1, 2, true, false);
        t.SetHeadingRowCount(k.heading);
        EXPECT_EQ(t.CanUseHeadingRowCount(), k.expected) << k.rule;
    }
}

TEST(TableModel, RowHeightsAndPadding) {
    TableDoc d;
    TRVTableItemInfo t(2, 2, &d.Doc);
    t.GetCells(0, 0)->SetBestHeight(30);
    t.GetCells(0, 1)->SetBestHeight(20);
    // The row takes the greatest best height among its cells, here 30 out of 30 and 20.
    EXPECT_EQ(t.Rows().Items(0)->GetBestHeight(), 30);
    EXPECT_EQ(t.Rows().Items(0)->GetHeight(true), 30);
    // A row whose only cells span several rows counts 10.
    t.Rows().MergeCells(0, 0, 2, 2, true, false);
    // The merged cell still lies in row 0 but spans two rows, so it adds nothing to the height of
    // that row.
    EXPECT_EQ(t.Rows().Items(0)->GetBestHeight(), 0);
    EXPECT_EQ(t.Rows().Items(0)->GetHeight(false), 10);
    // CellPadding is the mean of the two paddings: (2 + 3) / 2 = 2.5 gives 2, and (2 + 4) / 2
    // gives 3. Rounding halves up would give 3 both times, so the first pair tells the two
    // roundings apart.
    t.SetCellHPadding(2);
    t.SetCellVPadding(3);
    EXPECT_EQ(t.CellPadding(), 2); // 2.5 to even
    t.SetCellVPadding(4);
    EXPECT_EQ(t.CellPadding(), 3);
    t.SetCellPadding(7);
    // The single setter writes the same value to both directions.
    EXPECT_EQ(t.CellHPadding(), 7);
    EXPECT_EQ(t.CellVPadding(), 7);
}

TEST(TableModel, PropertySettersOutsideAndInsideADocument) {
    TableDoc d;
    auto owned = d.NewTable(1, 2);
    // Kept because owned is moved into the document further down while the table is still used.
    TRVTableItemInfo* t = owned.get();
    t->SetBorderWidth(3);
    t->SetCellColor(clRed, 0, 1);
    EXPECT_EQ(t->BorderWidth(), 3);
    EXPECT_EQ(t->GetCells(0, 1)->Color(), clRed);
    // The cell setter above marks a table even outside a document, so the mark has to go before
    // the next setter is checked.
    t->State.Exclude(TRVTableState::rvtsModified);
    t->SetBorderWidth(4); // no document: the value only
    EXPECT_FALSE(t->State.Contains(TRVTableState::rvtsModified));
    d.Add(std::move(owned));
    EXPECT_TRUE(t->State.Contains(TRVTableState::rvtsInserted));
    // The table now lies in a document, but no editor is attached yet.
    EXPECT_FALSE(t->State.Contains(TRVTableState::rvtsEditMode));
    t->SetBorderWidth(5); // a document that is not an editor's: stored and marked
    EXPECT_EQ(t->BorderWidth(), 5);
    EXPECT_TRUE(t->State.Contains(TRVTableState::rvtsModified));
    // Attached only now, so the border widths set earlier do not appear in its log.
    TRecordingEditor editor(&d.Doc);
    d.Doc.SetEditorHost(&editor);
    t->SetCellBestHeight(40, 0, 0);
    // One call, but two records, as each direction is a property of its own.
    t->SetCellPadding(4);
    t->SetTableVisibleBorders(true, false, true, true);
    t->SetTableVisibleBorders(true, false, true, true); // unchanged: nothing recorded
    // Every record closes with the old value: 0 for the best height and the default 1 for both
    // paddings. The second, equal call for the borders adds no line.
    const std::vector<std::string> expected{
        "BeginUndoSequence", "ModifyCellIntProperty 0 0 0 BestHeight 0",
        "BeginUndoSequence", "ModifyItemIntProperty 0 CellHPadding 1",
        "BeginUndoSequence", "ModifyItemIntProperty 0 CellVPadding 1",
        "BeginUndoSequence", "ModifyVisibleBorders 0 -1 -1"};
    EXPECT_EQ(editor.Log, expected);
    EXPECT_EQ(t->GetCells(0, 0)->BestHeight(), 40);
    EXPECT_FALSE(t->VisibleBorders().Top());
    // The editor is declared after d and dies before it, so the document must let go of it first.
    d.Doc.SetEditorHost(nullptr);
}

TEST(TableModel, ItemAnswers) {
    TableDoc d;
    TRVTableItemInfo t(&d.Doc);
    for (auto p : {TRVItemBoolProperty::rvbpFullWidth, TRVItemBoolProperty::rvbpHasSubRVData,
                   TRVItemBoolProperty::rvbpAlwaysInText, TRVItemBoolProperty::rvbpCanSaveUnicode,
                   TRVItemBoolProperty::rvbpDrawingChangesFont, TRVItemBoolProperty::rvbpNoHTML_P,
                   TRVItemBoolProperty::rvbpValid})
        EXPECT_TRUE(t.GetBoolValue(p)) << static_cast<int>(p);
    EXPECT_FALSE(t.GetBoolValue(TRVItemBoolProperty::rvbpClickSelect));
    EXPECT_FALSE(t.GetBoolValueEx(TRVItemBoolPropertyEx::rvbpPrintToBMP, &d.Style));
    // The generic image file name property of an item reads and writes the table's
    // BackgroundImageFileName, as the last check confirms.
    EXPECT_TRUE(t.SetExtraStrProperty(TRVExtraItemStrProperty::rvespImageFileName, u"back.png"));
    String name;
    EXPECT_TRUE(t.GetExtraStrProperty(TRVExtraItemStrProperty::rvespImageFileName, name));
    EXPECT_EQ(name, u"back.png");
    EXPECT_EQ(t.BackgroundImageFileName, u"back.png");
}

TEST(TableModel, StylesInCellsCountAsUsed) {
    TableDoc d;
    // Two styles nobody uses, then one that only a cell uses.
    const int first = d.Style.TextStyles().Count();
    // Each new style is reached by the index AddTextStyle returns, so the three sit at first,
    // first + 1 and first + 2.
    for (int i = 0; i < 3; ++i) d.Style.TextStyles()[d.Style.AddTextStyle()].SetStandard(false);
    // The size serves as a mark for finding the style again after its number has changed.
    d.Style.TextStyles()[first + 2].SetSize(33);
    auto t = d.NewTable(1, 2);
    SetCellText(*t->GetCells(0, 1), "x", first + 2);
    TRVTableItemInfo& table = d.Add(std::move(t));
    const int before = d.Style.TextStyles().Count();
    // Removing unused styles shifts the numbers of those behind them, so the cell's item has to be
    // renumbered. If just the two unused ones before it go, first + 2 becomes first.
    d.Doc.DeleteUnusedStyles(true, false, false);
    EXPECT_LT(d.Style.TextStyles().Count(), before);
    // Read after the deletion, as the number set before may no longer be right.
    const int styleNo = table.GetCells(0, 1)->GetItem(0)->StyleNo;
    ASSERT_LT(styleNo, d.Style.TextStyles().Count());
    EXPECT_EQ(d.Style.TextStyles()[styleNo].Size(), 33);
}

TEST(TableModel, DuplicateCopiesTheWholeTable) {
    TableDoc d;
    auto t = d.NewTable(2, 3);
    FillTable(*t);
    // Covers (0,1) to (1,2) and joins the four texts in reading order into the cell at (0,1),
    // which the copy is compared with below.
    t->Rows().MergeCells(0, 1, 2, 2, true, false);
    t->SetBorderWidth(2);
    t->SetTableVisibleBorders(false, true, true, false);
    t->BackgroundImageFileName = u"b.jpg";
    t->GetCells(1, 0)->SetColor(clBlue);
    t->GetCells(1, 0)->SetBestWidth(-30);
    t->Rows().Items(1)->VAlign = TRVCellVAlign::rvcBottom;
    t->Rows().Items(1)->PageBreakBefore = true;
    // The nested table is built with the cell it will be added to as its parent.
    auto nested = std::make_unique<TRVTableItemInfo>(1, 1, t->GetCells(1, 0));
    SetCellText(*nested->GetCells(0, 0), "inner");
    t->GetCells(1, 0)->AddItemR({}, std::move(nested));
    std::unique_ptr<TCustomRVItemInfo> copy = DuplicateItem(*t, &d.Doc, false);
    // A cast to a reference throws if the copy is no table, so the test fails here instead of
    // using a null pointer.
    auto& c = dynamic_cast<TRVTableItemInfo&>(*copy);
    EXPECT_EQ(CheckTableGrid(c), "");
    EXPECT_EQ(c.RowCount(), 2);
    EXPECT_EQ(c.ColCount(), 3);
    EXPECT_EQ(c.BorderWidth(), 2);
    EXPECT_FALSE(c.VisibleBorders().Left());
    EXPECT_EQ(c.BackgroundImageFileName, u"b.jpg");
    EXPECT_EQ(c.GetCells(0, 1)->ColSpan, 2);
    EXPECT_EQ(c.GetCells(0, 1)->RowSpan, 2);
    EXPECT_EQ(c.GetCells(1, 1), nullptr);
    EXPECT_EQ(CellText(*c.GetCells(0, 1)), "0,1|0,2|1,1|1,2");
    EXPECT_EQ(c.GetCells(1, 0)->Color(), clBlue);
    // The sign of a best width has to survive the copy.
    EXPECT_EQ(c.GetCells(1, 0)->BestWidth(), -30);
    EXPECT_EQ(c.Rows().Items(1)->VAlign, TRVCellVAlign::rvcBottom);
    EXPECT_TRUE(c.Rows().Items(1)->PageBreakBefore);
    // The cell's own text is item 0 and the nested table item 1, which is the index used next.
    ASSERT_EQ(c.GetCells(1, 0)->ItemCount(), 2);
    auto& innerCopy = dynamic_cast<TRVTableItemInfo&>(*c.GetCells(1, 0)->GetItem(1));
    EXPECT_EQ(CellText(*innerCopy.GetCells(0, 0)), "inner");
    // The inner cell of the copy must be an object of its own; a shared one would let an edit in
    // the copy change the original.
    EXPECT_NE(innerCopy.GetCells(0, 0), static_cast<TRVTableItemInfo&>(*t->GetCells(1, 0)->GetItem(1)).GetCells(0, 0));
}

} // namespace table_model_test
} // namespace brimlow::test
