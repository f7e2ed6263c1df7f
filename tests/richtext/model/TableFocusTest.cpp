// Keyboard focus among the focusable items of a table's cells: MoveFocus forward and backward through
// the cells in reading order (merged cells, nested tables), the focused cell when no item is left,
// finding the cell that holds a control and focusing it, focus taken inside a cell passed up to the
// table and its document, and ClearFocus.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TableTestSupport.h"
#include "richtext/model/RVControlItem.h"

namespace brimlow::test {
namespace table_focus_test {

// A windowed control that takes the focus when its tab stop is set; Tag names it in the tests.
class TFocusableControl : public TControl {
public:
    const char* ClassName() const override { return "TFocusableControl"; }
    bool IsWindowed() const override { return true; }
    bool CanFocus() const override { return true; }
};

// Appends a control item tagged tag to doc; tabStop false makes a control that takes no focus.
TControl* AddControl(TCustomRVData& doc, int tag, bool tabStop = true) {
    auto control = std::make_unique<TFocusableControl>();
    control->Tag = tag;
    control->TabStop = tabStop;
    TControl* raw = control.get();
    doc.AddItemR({}, std::make_unique<TRVControlItemInfo>(&doc, std::move(control), TRVVAlign::rvvaBaseline));
    return raw;
}

// The tag of the control of item itemNo of doc (-1 when that item is no control item).
int ControlTag(TCustomRVData* doc, int itemNo) {
    auto* item = doc && itemNo >= 0 && itemNo < doc->ItemCount() ? dynamic_cast<TRVControlItemInfo*>(doc->GetItem(itemNo))
                                                                  : nullptr;
    return item && item->Control ? item->Control->Tag : -1;
}

// Moves the focus until MoveFocus answers false; each step is "<focused row>,<focused col>:<tag>"
// (checking that the answered document is the focused cell's). Ends with the focused cell after the
// last step as "end <row>,<col>".
std::string Walk(TRVTableItemInfo& table, bool goForward) {
    std::string steps;
    for (int guard = 0; guard < 50; ++guard) {
        TCustomRVData* top = nullptr;
        int itemNo = -1;
        if (!table.MoveFocus(goForward, top, itemNo)) break;
        const int r = table.FocusedCellRow, c = table.FocusedCellCol;
        const bool inFocusedCell = r >= 0 && c >= 0 && top == table.GetCells(r, c);
        steps += std::to_string(r) + "," + std::to_string(c) + ":" + std::to_string(ControlTag(top, itemNo)) +
                 (inFocusedCell ? "" : "(elsewhere)") + " ";
    }
    return steps + "end " + std::to_string(table.FocusedCellRow) + "," + std::to_string(table.FocusedCellCol);
}

TEST(TableFocus, MoveFocusThroughCellsInReadingOrder) {
    const struct {
        const char* Name;
        int Rows, Cols;
        std::function<void(TRVTableItemInfo&)> Setup;
        std::string Forward, Backward;
    } cases[] = {
        {"no focusable item: texts and a control without tab stop", 2, 2,
         [](TRVTableItemInfo& t) { AddControl(*t.GetCells(1, 0), 9, false); }, "end -1,-1", "end -1,-1"},
        {"controls in some cells, the others skipped", 3, 3,
         [](TRVTableItemInfo& t) {
             AddControl(*t.GetCells(0, 1), 1);
             t.GetCells(0, 1)->AddNL(u"text", 0, 0);
             AddControl(*t.GetCells(0, 1), 2);
             AddControl(*t.GetCells(1, 1), 9, false);
             AddControl(*t.GetCells(2, 0), 3);
             AddControl(*t.GetCells(2, 2), 4);
         },
         "0,1:1 0,1:2 2,0:3 2,2:4 end -1,-1", "2,2:4 2,0:3 0,1:2 0,1:1 end -1,-1"},
        // (0,1) spans both rows and covers the bottom-right position: backward the walk starts at (1,0),
        // the last cell in reading order, and reaches every control.
        {"merged cell covering the bottom-right position", 2, 2,
         [](TRVTableItemInfo& t) {
             t.Rows().MergeCells(0, 1, 1, 2, true, false);
             AddControl(*t.GetCells(0, 1), 1);
             AddControl(*t.GetCells(1, 0), 2);
         },
         "0,1:1 1,0:2 end -1,-1", "1,0:2 0,1:1 end -1,-1"},
        {"merged cell spanning columns", 2, 3,
         [](TRVTableItemInfo& t) {
             t.Rows().MergeCells(0, 0, 2, 1, true, false);
             AddControl(*t.GetCells(0, 0), 1);
             AddControl(*t.GetCells(0, 2), 2);
             AddControl(*t.GetCells(1, 1), 3);
         },
         "0,0:1 0,2:2 1,1:3 end -1,-1", "1,1:3 0,2:2 0,0:1 end -1,-1"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TableDoc d;
        auto owned = d.NewTable(tc.Rows, tc.Cols);
        FillTable(*owned);
        tc.Setup(*owned);
        TRVTableItemInfo& t = d.Add(std::move(owned));
        EXPECT_EQ(Walk(t, true), tc.Forward);
        EXPECT_EQ(Walk(t, false), tc.Backward);
        // A walk that ended starts over.
        EXPECT_EQ(Walk(t, true), tc.Forward);
    }
}

TEST(TableFocus, NestedTableIsSearchedThroughItsOwnCells) {
    TableDoc d;
    auto owned = d.NewTable(2, 2);
    FillTable(*owned);
    AddControl(*owned->GetCells(0, 0), 1);
    auto nested = std::make_unique<TRVTableItemInfo>(1, 2, owned->GetCells(0, 1));
    FillTable(*nested, "n");
    AddControl(*nested->GetCells(0, 1), 2);
    TRVTableItemInfo* inner = nested.get();
    owned->GetCells(0, 1)->AddItemR({}, std::move(nested));
    AddControl(*owned->GetCells(1, 1), 3);
    TRVTableItemInfo& t = d.Add(std::move(owned));

    TCustomRVData* top = nullptr;
    int itemNo = -1;
    ASSERT_TRUE(t.MoveFocus(true, top, itemNo));
    ASSERT_TRUE(t.MoveFocus(true, top, itemNo));
    // The focus is on the nested table's cell; the outer cell keeps the nested table as its focused item.
    EXPECT_EQ(top, inner->GetCells(0, 1));
    EXPECT_EQ(ControlTag(top, itemNo), 2);
    EXPECT_EQ(t.FocusedCellRow, 0);
    EXPECT_EQ(t.FocusedCellCol, 1);
    EXPECT_EQ(t.GetCells(0, 1)->FocusedItemNo, t.GetCells(0, 1)->GetItemNo(inner));
    EXPECT_EQ(inner->FocusedCellCol, 1);
    ASSERT_TRUE(t.MoveFocus(true, top, itemNo));
    EXPECT_EQ(ControlTag(top, itemNo), 3);
    EXPECT_EQ(inner->FocusedCellRow, -1);
    EXPECT_EQ(inner->FocusedCellCol, -1);
    EXPECT_FALSE(t.MoveFocus(true, top, itemNo));
    EXPECT_EQ(Walk(t, false), "1,1:3 0,1:2(elsewhere) 0,0:1 end -1,-1");
}

TEST(TableFocus, AdjustFocusToControlFindsItsCell) {
    TableDoc d;
    auto owned = d.NewTable(2, 3);
    FillTable(*owned);
    TControl* plain = AddControl(*owned->GetCells(1, 2), 1);
    auto nested = std::make_unique<TRVTableItemInfo>(2, 1, owned->GetCells(0, 1));
    FillTable(*nested, "n");
    TControl* deep = AddControl(*nested->GetCells(1, 0), 2);
    TRVTableItemInfo* inner = nested.get();
    owned->GetCells(0, 1)->AddItemR({}, std::move(nested));
    AddControl(*owned->GetCells(1, 2), 3);
    TRVTableItemInfo& t = d.Add(std::move(owned));
    TFocusableControl foreign;

    int r = -1, c = -1, itemNo = -1;
    ASSERT_TRUE(t.GetCellWhichOwnsControl(plain, r, c, itemNo));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(itemNo, 1); // after the cell's text
    ASSERT_TRUE(t.GetCellWhichOwnsControl(deep, r, c, itemNo));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(itemNo, t.GetCells(0, 1)->GetItemNo(inner));
    EXPECT_TRUE(t.OwnsControl(deep));
    EXPECT_FALSE(t.OwnsControl(&foreign));
    EXPECT_FALSE(t.OwnsControl(nullptr));
    EXPECT_FALSE(t.GetCellWhichOwnsControl(&foreign, r, c, itemNo));
    EXPECT_EQ(r, -1);
    EXPECT_EQ(d.Doc.FindControlItemNo(deep), 0);
    EXPECT_EQ(d.Doc.FindControlItemNo(&foreign), -1);

    TCustomRVData* top = nullptr;
    itemNo = -1;
    EXPECT_FALSE(t.AdjustFocusToControl(&foreign, top, itemNo));
    EXPECT_EQ(t.FocusedCellRow, -1);
    EXPECT_EQ(top, nullptr);

    ASSERT_TRUE(t.AdjustFocusToControl(plain, top, itemNo));
    EXPECT_EQ(top, t.GetCells(1, 2));
    EXPECT_EQ(itemNo, 1);
    EXPECT_EQ(t.FocusedCellRow, 1);
    EXPECT_EQ(t.FocusedCellCol, 2);
    EXPECT_EQ(t.GetCells(1, 2)->FocusedItemNo, 1);
    // The walk goes on from the adjusted focus.
    ASSERT_TRUE(t.MoveFocus(true, top, itemNo));
    EXPECT_EQ(ControlTag(top, itemNo), 3);

    ASSERT_TRUE(t.AdjustFocusToControl(deep, top, itemNo));
    EXPECT_EQ(top, inner->GetCells(1, 0));
    EXPECT_EQ(ControlTag(top, itemNo), 2);
    EXPECT_EQ(t.FocusedCellRow, 0);
    EXPECT_EQ(t.FocusedCellCol, 1);
    EXPECT_EQ(inner->FocusedCellRow, 1);
    EXPECT_EQ(inner->FocusedCellCol, 0);
    // No focusable item lies before the nested control.
    EXPECT_FALSE(t.MoveFocus(false, top, itemNo));
    EXPECT_EQ(t.FocusedCellRow, -1);
    EXPECT_EQ(inner->FocusedCellRow, -1);
}

TEST(TableFocus, FocusTakenInsideACellIsTakenUpByEveryLevel) {
    TableDoc d;
    d.Doc.AddNL(u"before", 0, 0);
    auto owned = d.NewTable(2, 2);
    FillTable(*owned);
    auto nested = std::make_unique<TRVTableItemInfo>(2, 1, owned->GetCells(0, 1));
    FillTable(*nested, "n");
    AddControl(*nested->GetCells(1, 0), 1);
    TRVTableItemInfo* inner = nested.get();
    owned->GetCells(0, 1)->AddItemR({}, std::move(nested));
    AddControl(*owned->GetCells(1, 0), 2);
    TRVTableItemInfo& t = d.Add(std::move(owned));

    // The control in the nested cell took the focus (item 1, after the cell's text).
    TRVTableCellData* deepCell = inner->GetCells(1, 0);
    deepCell->AdjustFocus(1, deepCell, 1);
    EXPECT_EQ(deepCell->FocusedItemNo, 1);
    EXPECT_EQ(inner->FocusedCellRow, 1);
    EXPECT_EQ(inner->FocusedCellCol, 0);
    EXPECT_EQ(t.GetCells(0, 1)->FocusedItemNo, t.GetCells(0, 1)->GetItemNo(inner));
    EXPECT_EQ(t.FocusedCellRow, 0);
    EXPECT_EQ(t.FocusedCellCol, 1);
    EXPECT_EQ(d.Doc.FocusedItemNo, 1);

    // The document's search goes on from there.
    TCustomRVData* top = nullptr;
    int itemNo = -1;
    ASSERT_TRUE(d.Doc.FocusNextItem(true, top, itemNo));
    EXPECT_EQ(top, t.GetCells(1, 0));
    EXPECT_EQ(ControlTag(top, itemNo), 2);
    EXPECT_FALSE(d.Doc.FocusNextItem(true, top, itemNo));
    EXPECT_EQ(d.Doc.FocusedItemNo, -1);
    EXPECT_EQ(t.FocusedCellRow, -1);
}

TEST(TableFocus, ClearFocusAndInvalidFocusedCell) {
    TableDoc d;
    auto owned = d.NewTable(2, 2);
    FillTable(*owned);
    AddControl(*owned->GetCells(0, 1), 1);
    auto nested = std::make_unique<TRVTableItemInfo>(1, 1, owned->GetCells(1, 0));
    AddControl(*nested->GetCells(0, 0), 2);
    TRVTableItemInfo* inner = nested.get();
    owned->GetCells(1, 0)->AddItemR({}, std::move(nested));
    TRVTableItemInfo& t = d.Add(std::move(owned));

    TCustomRVData* top = nullptr;
    int itemNo = -1;
    ASSERT_TRUE(t.MoveFocus(true, top, itemNo));
    ASSERT_TRUE(t.MoveFocus(true, top, itemNo));
    ASSERT_EQ(inner->FocusedCellRow, 0);
    t.ClearFocus();
    EXPECT_EQ(t.FocusedCellRow, -1);
    EXPECT_EQ(t.FocusedCellCol, -1);
    EXPECT_EQ(t.GetCells(1, 0)->FocusedItemNo, -1);
    EXPECT_EQ(inner->FocusedCellRow, -1) << "the nested table's focus is cleared too";
    ASSERT_TRUE(t.MoveFocus(true, top, itemNo));
    EXPECT_EQ(ControlTag(top, itemNo), 1) << "after ClearFocus the walk starts over";

    // A focused cell outside the grid or on a covered position is reset before use.
    for (auto [row, col] : {std::pair{5, 0}, std::pair{0, -3}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(row) + "," + std::to_string(col));
        t.ClearFocus();
        if (row == 1 && col == 1) t.Rows().MergeCells(0, 1, 1, 2, true, false);
        t.FocusedCellRow = row;
        t.FocusedCellCol = col;
        ASSERT_TRUE(t.MoveFocus(true, top, itemNo));
        EXPECT_EQ(ControlTag(top, itemNo), 1);
        t.FocusedCellRow = row;
        t.FocusedCellCol = col;
        t.ClearFocus();
        EXPECT_EQ(t.FocusedCellRow, -1);
        EXPECT_EQ(t.FocusedCellCol, -1);
    }
}

} // namespace table_focus_test
} // namespace brimlow::test
