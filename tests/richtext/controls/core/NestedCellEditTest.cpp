// Editing a document whose table holds a nested table in a cell: Up and Down enter the nested table as
// they enter a table in the main text, find goes through cells (passing over those kept closed), and
// replace all covers every text that find next visits (cells and nested cells included) as one undo
// step.
#include <gtest/gtest.h>

#include "richtext/controls/core/edit/RVEditOperations.h"
#include "richtext/model/RVTable.h"
#include "testing/CellDocuments.h"
#include "testing/NestedTableSearch.h"
#include "tests/richtext/controls/core/EditorTestSupport.h"

namespace brimlow {
namespace nested_cell_edit_test {

using M = TRVEditor::TMove;
using testing::DocumentOutline;

class NestedCellEdit : public ::testing::Test, public testing::TEditFixture {
protected:
    NestedCellEdit() {
        testing::AddNestedTables(Doc);
        Format();
        Loaded();
    }
    // The edited cells from the outermost in ("row,col" each) and the caret's item in the innermost
    // editor.
    std::string Where() {
        std::string out;
        TRVEditor* e = Ed.get();
        for (; e->InplaceEditor(); e = e->InplaceEditor())
            out += std::to_string(e->EditedCell().Row) + "," + std::to_string(e->EditedCell().Col) + " ";
        return out + "item " + std::to_string(e->Caret().ItemNo);
    }
};

// From the start of "b" (cell (0, 1) over the nested table) down through the nested table and "after",
// then up again and out of the table: each key enters the nested table it lands on, as keys do in the
// main text, and typing goes where the caret is.
TEST_F(NestedCellEdit, UpAndDownEnterANestedTable) {
    ASSERT_TRUE(Ed->EditCell(1, 0, 1));
    struct Step {
        M move;
        const char* where;
    };
    const Step steps[] = {
        {M::Down, "0,1 0,0 item 0"}, // into the nested table's first row, under the caret
        {M::Down, "0,1 1,0 item 0"},
        {M::Down, "0,1 item 2"},      // out of it, onto "after"
        {M::Up, "0,1 1,0 item 0"},    // back in from below: its last row
        {M::Up, "0,1 0,0 item 0"},
        {M::Up, "0,1 item 0"},        // "b"
        {M::Up, "item 0"},            // out of the table, onto "top"
        {M::Down, "0,1 item 0"},      // back at the x kept since "b"
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        Ed->KeyMove(step.move, false);
        EXPECT_EQ(Where(), step.where);
    }
    // Up from the start of "after" and a typed key: it lands in the nested table's last row.
    ASSERT_TRUE(Ed->EditCell(1, 0, 1));
    Ed->InplaceEditor()->SetSelectionBounds(2, 1, 2, 1);
    Ed->KeyMove(M::Up, false);
    Ed->Active().KeyPressText(u"X");
    EXPECT_EQ(DocumentOutline(Doc), "top/{a|b/{n1|n2|Xn3|n4}/after|c|d}/end");
}

// Cells selected in the table inside the edited cell: no caret stands beside that table either, and
// letting them go shows the caret in the nested cell then edited.
TEST_F(NestedCellEdit, NoCaretIsDrawnWhileNestedCellsAreSelected) {
    ASSERT_TRUE(Ed->EditCell(1, 0, 1));
    ASSERT_TRUE(Ed->InplaceEditor()->EditCell(1, 0, 0, true));
    Ed->KeyMove(M::Down, true);
    ASSERT_NE(Ed->InplaceEditor()->CellSelectionTable(), nullptr);
    EXPECT_TRUE(Ed->CaretRect().IsEmpty());
    Ed->KeyMove(M::Right, false);
    EXPECT_EQ(Where(), "0,1 0,0 item 0");
    EXPECT_FALSE(Ed->CaretRect().IsEmpty());
}

// Typing over nested cells, undone and redone after the holding cell was closed: the cell is edited
// again with those nested cells selected (no caret), not with their table selected as a whole, which
// a typed key would replace.
TEST_F(NestedCellEdit, UndoAfterTheCellClosedSelectsTheNestedCellsAgain) {
    const std::string start = DocumentOutline(Doc);
    ASSERT_TRUE(Ed->EditCell(1, 0, 1));
    Ed->InplaceEditor()->SelectCells(1, 0, 0, 1, 0);
    ASSERT_TRUE(Ed->InplaceEditor()->TypeIntoSelectedCells(u"X"));
    const std::string typed = DocumentOutline(Doc);
    EXPECT_EQ(typed, "top/{a|b/{X|n2||n4}/after|c|d}/end");
    Ed->CloseInplace();
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        undo ? Ed->Undo() : Ed->Redo();
        EXPECT_EQ(DocumentOutline(Doc), undo ? start : typed);
        ASSERT_NE(Ed->InplaceEditor(), nullptr);
        EXPECT_NE(Ed->InplaceEditor()->CellSelectionTable(), nullptr);
        EXPECT_TRUE(Ed->CaretRect().IsEmpty());
    }
}

// Select table takes the innermost table the caret is in: from a nested cell the nested table (the
// holding cell's editor stays open with it selected), from a cell of the outer table that table.
TEST_F(NestedCellEdit, SelectTableTakesTheInnermostTableAtTheCaret) {
    auto selected = [this] {
        TRVPosition a, b;
        Ed->Active().Selection().Ordered(a, b);
        return Where() + " from " + std::to_string(a.ItemNo) + "," + std::to_string(a.Offs) + " to " +
               std::to_string(b.ItemNo) + "," + std::to_string(b.Offs);
    };
    ASSERT_TRUE(Ed->EditCell(1, 0, 1));
    ASSERT_TRUE(Ed->InplaceEditor()->EditCell(1, 1, 0, true));
    EXPECT_TRUE(Ed->SelectCurrentTable());
    EXPECT_EQ(selected(), "0,1 item 1 from 1,0 to 1,1");
    Ed->CloseInplace();
    ASSERT_TRUE(Ed->EditCell(1, 1, 0));
    EXPECT_TRUE(Ed->SelectCurrentTable());
    EXPECT_EQ(selected(), "item 1 from 1,0 to 1,1");
}

// Find up visits what find down visits, in the reverse order: the main text, the outer cells and the
// nested cells, each cell from its end; started inside a nested cell, it goes on through the cells
// before it and out of the tables.
TEST_F(NestedCellEdit, FindUpVisitsWhatFindDownVisitsInReverse) {
    // Every hit from here on: the edited cells from the outermost in, the caret's item and the hit's
    // start offset in the innermost editor.
    auto visits = [this](const char16_t* text, TRVESearchOptions options) {
        std::vector<std::string> out;
        while (out.size() < 20 && Ed->SearchText(text, options)) {
            TRVPosition a, b;
            Ed->Active().Selection().Ordered(a, b);
            out.push_back(Where() + " at " + std::to_string(a.Offs));
        }
        return out;
    };
    for (const testing::TSearchVisits& run : testing::SearchNestedTables(
             [this](TRVPosition caret) {
                 Ed->CloseInplace();
                 Ed->SetSelectionBounds(caret.ItemNo, caret.Offs, caret.ItemNo, caret.Offs);
             },
             visits))
        EXPECT_EQ(run.Got, run.Want) << run.Rule;
    // From the start of nested cell n3: n2 and n1 before it, then nothing more up to the document's start.
    Ed->CloseInplace();
    ASSERT_TRUE(Ed->EditCell(1, 0, 1));
    ASSERT_TRUE(Ed->InplaceEditor()->EditCell(1, 1, 0));
    EXPECT_EQ(visits(u"n", TRVESearchOptions{TRVESearchOption::rvseoMultiItem}),
              (std::vector<std::string>{"0,1 0,1 item 0 at 1", "0,1 0,0 item 0 at 1"}));
}

// Find passes over a cell its table keeps closed (its editor may not open) and goes on after it, both
// ways. A hit found while cells are selected ends the cell selection, so that a copy takes the hit.
TEST_F(NestedCellEdit, FindPassesOverAClosedCellAndEndsACellSelection) {
    auto& t = static_cast<TRVTableItemInfo&>(*Doc.GetItem(1));
    t.OnCellEditing = [](TRVTableItemInfo&, int row, int col, bool& allow) { allow = row != 0 || col != 1; };
    const TRVESearchOptions down{TRVESearchOption::rvseoDown}, up{};
    struct Case {
        const char16_t* text;
        TRVESearchOptions options;
        TRVPosition from; // the caret in the main text
        const char* where;
    };
    const Case cases[] = {
        {u"n", down, {0, 1}, "item 2"},  // n1 .. n4 lie in the closed cell: "end"
        {u"e", up, {2, 1}, ""},          // "after" lies there too: nothing before "end"
        {u"d", up, {2, 3}, "1,1 item 0"},
        {u"c", down, {0, 1}, "1,0 item 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        Ed->CloseInplace();
        Ed->SetSelectionBounds(c.from.ItemNo, c.from.Offs, c.from.ItemNo, c.from.Offs);
        const bool found = Ed->SearchText(c.text, c.options);
        EXPECT_EQ(found ? Where() : "", c.where);
        if (found) {
            EXPECT_EQ(Ed->Active().GetSelText(), c.text);
        }
    }
    t.OnCellEditing = nullptr;
    Ed->CloseInplace();
    Ed->SelectCells(1, 0, 0, 1, 1);
    ASSERT_EQ(Ed->CellSelectionTable(), &t);
    ASSERT_TRUE(Ed->SearchText(u"end", down));
    EXPECT_EQ(Ed->CellSelectionTable(), nullptr);
    // A selection save (copy) asks the control for the selection, as the editor control answers.
    Doc.OnGetSelectionBounds = [this](int& startItemNo, int& startOffs, int& endItemNo, int& endOffs) {
        Ed->GetSelectionBounds(startItemNo, startOffs, endItemNo, endOffs, true);
        return Ed->SelectionExists();
    };
    TMemoryStream copy;
    ASSERT_TRUE(Doc.SaveRVFToStream(copy, true, clNone, nullptr, nullptr));
    copy.SetPosition(0);
    TRVRootData back(&Style);
    TColor color = clNone;
    ASSERT_TRUE(back.LoadRVFFromStream(copy, color, nullptr, nullptr));
    EXPECT_EQ(DocumentOutline(back), "end");
}

// A cell whose only line is a table: Down from the text above and Up from the text below go on into
// that table, its first and its last row.
TEST(NestedCellEntry, ACellStartingWithATableIsEnteredDownToIt) {
    testing::TEditFixture f;
    f.Doc.AddNL(u"top", 0, 0);
    auto t = std::make_unique<TRVTableItemInfo>(1, 1, &f.Doc);
    TRVTableCellData& cell = *t->GetCells(0, 0);
    cell.Clear();
    auto nested = std::make_unique<TRVTableItemInfo>(2, 1, &cell);
    testing::FillCells(*nested, {u"n1", u"n2"});
    cell.AddItemR({}, std::move(nested));
    f.Doc.AddItemR({}, std::move(t));
    f.Doc.AddNL(u"end", 0, 0);
    f.Format();
    f.Loaded();
    f.Ed->KeyMove(M::Down, false);
    f.Ed->Active().KeyPressText(u"X");
    f.Ed->CloseInplace();
    f.Ed->SetSelectionBounds(2, 1, 2, 1);
    f.Ed->KeyMove(M::Up, false);
    f.Ed->Active().KeyPressText(u"Y");
    EXPECT_EQ(DocumentOutline(f.Doc), "top/{{Xn1|Yn2}}/end");
}

// Replace all from the main text, and from inside a nested cell: the count is the number of matches a
// loop of find next visits from the document's start, every match is replaced (cells and nested
// cells too), and one undo gives back the document's bytes.
TEST_F(NestedCellEdit, ReplaceAllCoversWhatFindNextVisitsInOneStep) {
    struct Case {
        const char* rule;
        TRVReplaceRequest request;
        int count;
        const char* outline;
    };
    const Case cases[] = {
        {"main text, cells and nested cells", {u"n", u"NN", true, false}, 5, "top/{a|b/{NN1|NN2|NN3|NN4}/after|c|d}/eNNd"},
        {"the only match in a nested cell", {u"N2", u"x", false, false}, 1, "top/{a|b/{n1|x|n3|n4}/after|c|d}/end"},
        {"a whole word in a cell, not inside after", {u"a", u"A", false, true}, 1, "top/{A|b/{n1|n2|n3|n4}/after|c|d}/end"},
        {"no match", {u"zz", u"y", false, false}, 0, "top/{a|b/{n1|n2|n3|n4}/after|c|d}/end"},
    };
    const std::string start = RVF();
    for (const bool fromNestedCell : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.rule) + (fromNestedCell ? ", from a nested cell" : ""));
            TRVESearchOptions options{TRVESearchOption::rvseoDown, TRVESearchOption::rvseoMultiItem};
            if (c.request.MatchCase) options.Include(TRVESearchOption::rvseoMatchCase);
            if (c.request.WholeWord) options.Include(TRVESearchOption::rvseoWholeWord);
            Ed->CloseInplace();
            Ed->SetSelectionBounds(0, 1, 0, 1);
            int visited = 0;
            while (visited < 20 && Ed->SearchText(c.request.FindText, options)) ++visited;
            EXPECT_EQ(visited, c.count);
            Ed->CloseInplace();
            Ed->ClearUndo();
            if (fromNestedCell) {
                ASSERT_TRUE(Ed->EditCell(1, 0, 1));
                ASSERT_TRUE(Ed->InplaceEditor()->EditCell(1, 1, 1, true));
            }
            EXPECT_EQ(RVReplaceAll(*Ed, c.request), c.count);
            EXPECT_EQ(DocumentOutline(Doc), c.outline);
            if (c.count == 0) continue;
            Ed->Undo();
            EXPECT_EQ(RVF(), start);
            EXPECT_FALSE(Ed->CanUndo());
        }
    }
}

} // namespace nested_cell_edit_test
} // namespace brimlow
