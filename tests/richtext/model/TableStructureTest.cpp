// Structure operations, merging, unmerging and splitting: the edge cases of each, the records an editor
// is asked for, and a seeded random sequence of operations that must keep the grid sound and lose or
// duplicate no content.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "TableTestSupport.h"
#include "platform/core/Random.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVItemRegistry.h"
#include "testing/NumberedLists.h"

namespace brimlow::test {
namespace table_structure_test {

using testing::CheckTableGrid;

// The grid as text: one line per row, each entry its cell's text and spans, "-" where covered.
std::string Grid(const TRVTableItemInfo& t) {
    std::string s;
    for (int r = 0; r < t.RowCount(); ++r) {
        for (int c = 0; c < t.ColCount(); ++c) {
            const TRVTableCellData* cell = t.GetCells(r, c);
            s += c ? " " : "";
            if (!cell) {
                s += "-";
                continue;
            }
            s += "[" + CellText(*cell) + "]";
            if (cell->ColSpan > 1 || cell->RowSpan > 1) s += std::to_string(cell->ColSpan) + "x" + std::to_string(cell->RowSpan);
        }
        s += "\n";
    }
    return s;
}

TEST(TableStructure, InsertingRows) {
    TableDoc d;
    // Appending a row copies the attributes of the last row, spans across included.
    auto t = d.NewTable(2, 3);
    FillTable(*t);
    t->Rows().MergeCells(1, 0, 2, 1, true, false);
    t->GetCells(1, 0)->SetColor(clRed);
    t->GetCells(1, 0)->SetBestHeight(30);
    t->GetCells(1, 2)->SetHint(u"h");
    t->InsertRows(t->RowCount(), 1, t->RowCount() - 1, false);
    EXPECT_EQ(CheckTableGrid(*t), "");
    EXPECT_EQ(Grid(*t), "[0,0] [0,1] [0,2]\n[1,0|1,1]2x1 - [1,2]\n[]2x1 - []\n");
    EXPECT_EQ(t->GetCells(2, 0)->Color(), clRed);
    EXPECT_EQ(t->GetCells(2, 0)->BestHeight(), 30);
    EXPECT_EQ(t->GetCells(2, 2)->Hint(), u"h");
    // A row inserted inside a cell that spans two rows lengthens it.
    auto u = d.NewTable(3, 2);
    FillTable(*u);
    u->Rows().MergeCells(0, 0, 1, 2, true, false);
    u->InsertRows(1, 1, -1, false);
    EXPECT_EQ(CheckTableGrid(*u), "");
    EXPECT_EQ(Grid(*u), "[0,0|1,0]1x3 [0,1]\n- []\n- [1,1]\n[2,0] [2,1]\n");
    // Copying with height division: the source's best height is shared.
    u->GetCells(3, 1)->SetBestHeight(90);
    u->Rows().InsertRows(4, 2, 3, true);
    EXPECT_EQ(u->GetCells(3, 1)->BestHeight(), 30);
    // Bad indexes and counts (a count below 1 too) change nothing.
    const int rows = u->RowCount(), cols = u->ColCount();
    struct Case {
        int index, count, copyIndex;
    };
    for (const Case& k : {Case{-1, 1, -1}, Case{rows + 1, 1, -1}, Case{0, 0, -1}, Case{0, -3, -1}, Case{0, 1, rows},
                          Case{0, 1, -2}})
        EXPECT_THROW(u->InsertRows(k.index, k.count, k.copyIndex, false), ERaveDoveError) << k.index << " " << k.count;
    for (const Case& k : {Case{-1, 1, -1}, Case{cols + 1, 1, -1}, Case{0, 0, -1}, Case{0, 1, cols}})
        EXPECT_THROW(u->InsertCols(k.index, k.count, k.copyIndex, false), ERaveDoveError) << k.index << " " << k.count;
    EXPECT_EQ(u->RowCount(), rows);
    EXPECT_EQ(u->ColCount(), cols);
}

TEST(TableStructure, InsertingColumns) {
    TableDoc d;
    auto t = d.NewTable(3, 2);
    FillTable(*t);
    t->Rows().MergeCells(0, 0, 2, 1, true, false);  // row 0 is one cell
    t->Rows().MergeCells(1, 1, 1, 2, true, false);  // column 1 of rows 1-2 is one cell
    t->GetCells(1, 1)->SetBestWidth(60);
    t->Rows().InsertCols(2, 1, 1, true);
    EXPECT_EQ(CheckTableGrid(*t), "");
    EXPECT_EQ(Grid(*t), "[0,0|0,1]2x1 - []\n[1,0] [1,1|2,1]1x2 []1x2\n[2,0] - -\n");
    EXPECT_EQ(t->GetCells(1, 1)->BestWidth(), 30);
    EXPECT_EQ(t->GetCells(1, 2)->BestWidth(), 30);
    // A column inserted inside a merged cell widens it.
    t->InsertCols(1, 1, -1, false);
    EXPECT_EQ(CheckTableGrid(*t), "");
    EXPECT_EQ(Grid(*t), "[0,0|0,1]3x1 - - []\n[1,0] [] [1,1|2,1]1x2 []1x2\n[2,0] [] - -\n");
}

TEST(TableStructure, DeletingRowsAndColumns) {
    TableDoc d;
    auto t = d.NewTable(3, 2);
    FillTable(*t);
    EXPECT_THROW(t->DeleteRows(0, 4, false), ERaveDoveError);
    EXPECT_THROW(t->DeleteRows(3, 1, false), ERaveDoveError);
    EXPECT_THROW(t->DeleteCols(1, 0, false), ERaveDoveError);
    t->DeleteRows(1, 99, false); // cut to the end
    EXPECT_EQ(Grid(*t), "[0,0] [0,1]\n");
    // Deleting the first row of a cell over rows 0-2: the part below starts empty, sized by its share.
    auto u = d.NewTable(3, 2);
    FillTable(*u);
    u->Rows().MergeCells(0, 0, 1, 3, true, false);
    u->GetCells(0, 0)->SetBestHeight(90);
    u->GetCells(0, 0)->SetColor(clBlue);
    u->DeleteRows(0, 1, true);
    EXPECT_EQ(CheckTableGrid(*u), "");
    EXPECT_EQ(Grid(*u), "[]1x2 [1,1]\n- [2,1]\n");
    EXPECT_EQ(u->GetCells(0, 0)->BestHeight(), 60);
    EXPECT_EQ(u->GetCells(0, 0)->Color(), clBlue);
    // Deleting the middle of a merged cell shortens it; columns mirror rows.
    auto v = d.NewTable(2, 4);
    FillTable(*v);
    v->Rows().MergeCells(0, 0, 4, 1, true, false);
    v->GetCells(0, 0)->SetBestWidth(80);
    v->DeleteCols(1, 2, true);
    EXPECT_EQ(CheckTableGrid(*v), "");
    EXPECT_EQ(Grid(*v), "[0,0|0,1|0,2|0,3]2x1 -\n[1,0] [1,3]\n");
    EXPECT_EQ(v->GetCells(0, 0)->BestWidth(), 40);
    // Rows and columns that no cell starts in go.
    auto w = d.NewTable(3, 3);
    FillTable(*w);
    w->Rows().MergeCells(0, 0, 3, 2, true, false);
    w->Rows().MergeCells(2, 0, 2, 1, true, false);
    w->DeleteEmptyRows();
    w->DeleteEmptyCols();
    EXPECT_EQ(CheckTableGrid(*w), "");
    EXPECT_EQ(Grid(*w), "[0,0|0,1|0,2|1,0|1,1|1,2]2x1 -\n[2,0|2,1] [2,2]\n");
}

TEST(TableStructure, Merging) {
    TableDoc d;
    auto t = d.NewTable(2, 2);
    FillTable(*t);
    EXPECT_FALSE(t->CanMergeCells(0, 0, 2, 2, false)); // would leave column 1 and row 1 without a cell
    t->MergeCells(0, 0, 2, 2, false);
    EXPECT_EQ(Grid(*t), "[0,0] [0,1]\n[1,0] [1,1]\n");
    EXPECT_TRUE(t->CanMergeCells(0, 0, 2, 2, true));
    t->MergeCells(0, 0, 2, 2, true);
    EXPECT_EQ(Grid(*t), "[0,0|0,1|1,0|1,1]2x2 -\n- -\n");
    EXPECT_THROW(t->MergeCells(0, 0, 0, 3, true), ERaveDoveError);
    EXPECT_NO_THROW(t->MergeCells(0, 0, 1, 1, true));
    // A rectangle that cuts another merged cell is refused (with a beep); spans cut to the grid.
    auto u = d.NewTable(3, 3);
    FillTable(*u);
    u->Rows().MergeCells(0, 1, 2, 1, true, false);
    EXPECT_FALSE(u->CanMergeCells(0, 0, 2, 1, true));
    EXPECT_TRUE(u->CanMergeCells(1, 1, 9, 9, true));
    u->MergeCells(1, 1, 9, 9, true);
    EXPECT_EQ(CheckTableGrid(*u), "");
    EXPECT_EQ(u->GetCells(1, 1)->ColSpan, 2);
    EXPECT_EQ(u->GetCells(1, 1)->RowSpan, 2);
    // The merged cell's best width: the widest row; percents win over pixels.
    struct Case {
        int w00, w01, w10, w11, expected;
    };
    for (const Case& k : {Case{10, 20, 50, 5, 55}, Case{10, -20, 50, 5, -20}, Case{-10, -20, -40, 5, -40},
                          Case{-10, 30, 0, 0, -10}}) {
        auto v = d.NewTable(2, 2);
        v->GetCells(0, 0)->SetBestWidth(k.w00);
        v->GetCells(0, 1)->SetBestWidth(k.w01);
        v->GetCells(1, 0)->SetBestWidth(k.w10);
        v->GetCells(1, 1)->SetBestWidth(k.w11);
        v->MergeCells(0, 0, 2, 2, true);
        EXPECT_EQ(v->GetCells(0, 0)->BestWidth(), k.expected) << k.w00 << " " << k.w01 << " " << k.w10 << " " << k.w11;
    }
}

// The notes and list items of merged-away cells (those of a nested table in them too) are numbered
// where they now stand, and the document writes them: RVF read back gives the same numbering, RTF
// holds every note's text.
TEST(TableStructure, MergedCellsKeepTheirNotesAndListItemsNumbered) {
    RegisterRVItemTypes();
    TableDoc d;
    d.Doc.AddNL(u"x", 0, 0);
    testing::AddNote(d.Doc, u"before");
    TRVTableItemInfo& t = testing::AddNumberedCellsTable(d.Doc);
    using V = std::vector<String>;
    ASSERT_EQ(testing::Numbering(d.Doc), (V{u"before 1", u"a 2", u"one #1", u"c 3", u"n 4", u"two #2", u"d 5"}));
    t.MergeCells(0, 0, 1, 2, true); // column 0: (1,0) with its nested table moves before (0,1)
    const V merged{u"before 1", u"a 2", u"c 3", u"n 4", u"two #1", u"one #2", u"d 5"};
    EXPECT_EQ(testing::Numbering(d.Doc), merged);
    t.MergeCells(0, 0, 2, 2, true);
    EXPECT_EQ(testing::Numbering(d.Doc), merged);
    TMemoryStream rvf;
    ASSERT_TRUE(d.Doc.SaveRVFToStream(rvf, false, clNone, nullptr, nullptr));
    rvf.SetPosition(0);
    TRVRootData back(&d.Style);
    TColor color = clNone;
    ASSERT_TRUE(back.LoadRVFFromStream(rvf, color, nullptr, nullptr));
    EXPECT_EQ(testing::Numbering(back), merged);
    TMemoryStream rtf;
    ASSERT_TRUE(d.Doc.SaveRTFToStream(rtf, u"", false, 0, clNone, nullptr, nullptr, true, nullptr, nullptr));
    for (const char* text : {"before", "a", "c", "n", "d"})
        EXPECT_NE(std::string(rtf.View()).find(std::string(" ") + text + "}"), std::string::npos) << text;
    // The merged table read into the middle of a document is numbered between its neighbours.
    TRVRootData other(&d.Style);
    other.AddNL(u"y", 0, 0);
    testing::AddNote(other, u"first");
    other.AddNL(u"z", 0, 0);
    testing::AddNote(other, u"last");
    rvf.SetPosition(0);
    ASSERT_TRUE(other.InsertRVFFromStream(rvf, 2, color, nullptr, nullptr, false));
    EXPECT_EQ(testing::Numbering(other), (V{u"first 1", u"before 2", u"a 3", u"c 4", u"n 5", u"two #1", u"one #2",
                                           u"d 6", u"last 7"}));
}

TEST(TableStructure, UnmergingAndSplitting) {
    TableDoc d;
    struct Case {
        int bestWidth, expected;
    };
    for (const Case& k : {Case{-50, -16}, Case{2, 1}, Case{-2, -1}, Case{90, 30}, Case{0, 0}}) {
        auto t = d.NewTable(1, 3);
        t->MergeCells(0, 0, 3, 1, true);
        t->GetCells(0, 0)->SetBestWidth(k.bestWidth);
        t->UnmergeCells(0, 0, 3, 1, false, true);
        EXPECT_EQ(CheckTableGrid(*t), "");
        for (int c = 0; c < 3; ++c) EXPECT_EQ(t->GetCells(0, c)->BestWidth(), k.expected) << k.bestWidth;
    }
    // Unmerging rows and columns leaves single cells; the content stays in the first.
    auto t = d.NewTable(3, 3);
    FillTable(*t);
    t->MergeCells(0, 0, 2, 2, true);
    t->UnmergeCells(0, 0, 1, 1, true, false);
    EXPECT_EQ(CheckTableGrid(*t), "");
    EXPECT_EQ(Grid(*t), "[0,0|0,1|1,0|1,1]2x1 - [0,2]\n[]2x1 - [1,2]\n[2,0] [2,1] [2,2]\n");
    t->UnmergeCells(0, 0, 3, 3, true, true);
    EXPECT_EQ(Grid(*t), "[0,0|0,1|1,0|1,1] [] [0,2]\n[] [] [1,2]\n[2,0] [2,1] [2,2]\n");
    // A single cell split into three columns: the cells above and below span the new columns.
    auto u = d.NewTable(3, 2);
    FillTable(*u);
    EXPECT_EQ(u->Rows().SplitCellVertically(1, 0, 3), 2);
    EXPECT_EQ(CheckTableGrid(*u), "");
    EXPECT_EQ(Grid(*u), "[0,0]3x1 - - [0,1]\n[1,0] [] [] [1,1]\n[2,0]3x1 - - [2,1]\n");
    // Splitting a cell of three columns into two merges them two and one.
    EXPECT_EQ(u->Rows().SplitCellVertically(0, 0, 2), 0);
    EXPECT_EQ(Grid(*u), "[0,0]2x1 - [] [0,1]\n[1,0] [] [] [1,1]\n[2,0]3x1 - - [2,1]\n");
    // Horizontally, the same with rows.
    EXPECT_EQ(u->Rows().SplitCellHorizontally(2, 3, 2), 1);
    EXPECT_EQ(CheckTableGrid(*u), "");
    EXPECT_EQ(Grid(*u), "[0,0]2x1 - [] [0,1]\n[1,0] [] [] [1,1]\n[2,0]3x2 - - [2,1]\n- - - []\n");
}

TEST(TableStructure, SelectionAndSelectedOperations) {
    TableDoc d;
    auto owned = d.NewTable(3, 3);
    FillTable(*owned);
    TRVTableItemInfo& t = d.Add(std::move(owned));
    t.MergeCells(1, 1, 2, 2, true);
    // Outside a formatted document with selection allowed nothing is selected.
    t.Select(0, 0, 1, 1);
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    ASSERT_TRUE(t.GetNormalizedSelectionBounds(false, top, left, colSpan, rowSpan));
    // The corner's cell reaches to (2, 2).
    EXPECT_EQ(top, 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(colSpan, 3);
    EXPECT_EQ(rowSpan, 3);
    EXPECT_EQ(d.Doc.GetPartialSelectedItem(), &t);
    EXPECT_TRUE(t.PartiallySelected());
    EXPECT_TRUE(t.GetCells(2, 0)->State.Contains(TRVState::rvstCompletelySelected));
    EXPECT_TRUE(t.IsCellSelected(2, 2));
    t.Select(2, 0, 0, 0);
    EXPECT_TRUE(t.IsCellSelected(2, 0));
    EXPECT_FALSE(t.IsCellSelected(0, 0));
    EXPECT_FALSE(t.GetCells(0, 0)->State.Contains(TRVState::rvstCompletelySelected));
    t.InsertRowsBelow(1);
    EXPECT_EQ(CheckTableGrid(t), "");
    EXPECT_EQ(t.RowCount(), 4);
    EXPECT_TRUE(t.IsCellSelected(3, 0)); // the new row is selected
    t.DeleteSelectedRows();
    EXPECT_EQ(t.RowCount(), 3);
    EXPECT_FALSE(t.PartiallySelected());
    // Without a selection the selection-based operations beep and change nothing.
    t.InsertColsLeft(1);
    t.DeleteSelectedCols();
    t.SplitSelectedCellsVertically(2);
    EXPECT_EQ(t.ColCount(), 3);
    EXPECT_THROW(t.Select(0, 0, 5, 0), ERaveDoveError);
    d.Doc.SetOptions(d.Doc.GetOptions() - TRVOption::rvoAllowSelection);
    t.Select(0, 0, 0, 0);
    EXPECT_FALSE(t.PartiallySelected());
    // The document dropping its partial selection drops the table's.
    d.Doc.SetOptions(d.Doc.GetOptions() | TRVOption::rvoAllowSelection);
    t.SelectRows(0, 1);
    d.Doc.Deselect(nullptr, false);
    EXPECT_FALSE(t.PartiallySelected());
    EXPECT_FALSE(t.GetCells(0, 1)->State.Contains(TRVState::rvstCompletelySelected));
}

// Recording: each operation asks for its records, in order, while the grid is still as before.
TEST(TableStructure, EditorRecordsEachStepBeforeItIsMade) {
    TableDoc d;
    TRecordingEditor editor(&d.Doc);
    d.Doc.SetEditorHost(&editor);
    auto owned = d.NewTable(2, 2);
    FillTable(*owned);
    owned->GetCells(1, 1)->SetBestHeight(20);
    d.Doc.AddNL(u"first", 0, 0);
    TRVTableItemInfo& t = d.Add(std::move(owned));
    editor.Table = &t;
    EXPECT_TRUE(t.State.Contains(TRVTableState::rvtsEditMode));
    auto run = [&](auto op) {
        editor.Log.clear();
        op();
        EXPECT_EQ(CheckTableGrid(t), "");
        return editor.Log;
    };
    EXPECT_EQ(run([&] { t.InsertRows(2, 1, 1, false); }),
              (std::vector<std::string>{
                  "BeginUndoSequence", "Group on", "Terminator 1", "InsertTableRows 1 2 1 [2x2]",
                  "ModifyCellStrProperty 1 2 0 BackgroundImageFileName",
                  "ModifyCellStrProperty 1 2 0 Hint",
                  "ModifyCellIntProperties 1 2 0 Color BorderColor BorderLightColor VAlign BackgroundStyle BestWidth BestHeight",
                  "ChangeEmptyCellStyles 1 2 0 0 0",
                  "ModifyCellStrProperty 1 2 1 BackgroundImageFileName", "ModifyCellStrProperty 1 2 1 Hint",
                  "ModifyCellIntProperties 1 2 1 Color BorderColor BorderLightColor VAlign BackgroundStyle BestWidth BestHeight",
                  "ChangeEmptyCellStyles 1 2 1 0 0", "Terminator 1", "Group off"}));
    EXPECT_EQ(t.GetCells(2, 1)->BestHeight(), 20);
    EXPECT_EQ(run([&] { t.MergeCells(0, 0, 2, 2, true); }),
              (std::vector<std::string>{"BeginUndoSequence", "Group on", "Terminator 1",
                                        "Merge 1 0 0 old 1x1 bw 0 new 2x2 (0,1:1) (1,0:1) (1,1:1) [3x2]",
                                        "Terminator 1", "Group off"}));
    EXPECT_EQ(CellText(*t.GetCells(0, 0)), "0,0|0,1|1,0|1,1");
    EXPECT_EQ(run([&] { t.DeleteRows(1, 1, false); }),
              (std::vector<std::string>{"BeginUndoSequence", "Group on", "Terminator 1", "Span 1 0 0 row 2 [3x2]",
                                        "DeleteRows 1 1 1 rows 1 [3x2]", "Terminator 1", "Group off",
                                        "Edit 1 0"}));
    EXPECT_EQ(run([&] { t.UnmergeCells(0, 0, 2, 2, false, true); }),
              (std::vector<std::string>{"BeginUndoSequence", "Group on", "Terminator 1",
                                        "Unmerge 1 0 0 old 2x1 cols bw 0 bh 0 [2x2]", "Terminator 1", "Group off"}));
    // A split inserts a column copying the cell's column and merges the row below back over it.
    const std::vector<std::string> split = run([&] { t.Select(0, 1, 0, 0); t.SplitSelectedCellsVertically(2); });
    EXPECT_EQ(split, (std::vector<std::string>{
                         "BeginUndoSequence", "Group on", "Terminator 1", "InsertTableCell 1 0 2 [2x2]",
                         "ModifyCellStrProperty 1 0 2 BackgroundImageFileName", "ModifyCellStrProperty 1 0 2 Hint",
                         "ModifyCellIntProperties 1 0 2 Color BorderColor BorderLightColor VAlign BackgroundStyle BestWidth BestHeight",
                         "ChangeEmptyCellStyles 1 0 2 0 0", "InsertTableCell 1 1 2 [2x3]",
                         "ModifyCellStrProperty 1 1 2 BackgroundImageFileName", "ModifyCellStrProperty 1 1 2 Hint",
                         "ModifyCellIntProperties 1 1 2 Color BorderColor BorderLightColor VAlign BackgroundStyle BestWidth BestHeight",
                         "ChangeEmptyCellStyles 1 1 2 0 0", "Terminator 1", "Terminator 1",
                         "Merge 1 1 1 old 1x1 bw 0 new 2x1 (1,2:0) [2x3]", "Terminator 1", "Group off"}));
    EXPECT_EQ(Grid(t), "[0,0|0,1|1,0|1,1] [] []\n[] []2x1 -\n");
    // Cells taken out went into the records.
    size_t kept = 0;
    for (auto& record : editor.Records) kept += record->Cells.size() + record->Rows.size();
    EXPECT_EQ(kept, 5u); // three merged cells, a row, a cell merged back
    d.Doc.SetEditorHost(nullptr);
}

// --- the random sequence ---------------------------------------------------------------------------------------

class ContentModel {
public:
    explicit ContentModel(TRVTableItemInfo& t) : T(t) {}
    // Every empty cell gets a text of its own.
    void FillEmpty() {
        for (int r = 0; r < T.RowCount(); ++r)
            for (int c = 0; c < T.ColCount(); ++c)
                if (TRVTableCellData* cell = T.GetCells(r, c); cell && !cell->HasData(false))
                    SetCellText(*cell, "t" + std::to_string(Next++));
    }
    std::multiset<std::string> Texts() const {
        std::multiset<std::string> texts;
        for (int r = 0; r < T.RowCount(); ++r)
            for (int c = 0; c < T.ColCount(); ++c)
                if (const TRVTableCellData* cell = T.GetCells(r, c))
                    for (int i = 0; i < cell->ItemCount(); ++i)
                        if (!cell->GetItem(i)->ItemText.empty())
                            texts.insert(Utf16ToUtf8(const_cast<TRVTableCellData*>(cell)->GetItemText(i)));
        return texts;
    }
    // The texts of the cells that start in rows (columns) from..to.
    std::multiset<std::string> TextsStartingIn(bool rows, int from, int to) const {
        std::multiset<std::string> texts;
        for (int r = 0; r < T.RowCount(); ++r)
            for (int c = 0; c < T.ColCount(); ++c)
                if (const TRVTableCellData* cell = T.GetCells(r, c); cell && (rows ? r : c) >= from && (rows ? r : c) <= to)
                    for (int i = 0; i < cell->ItemCount(); ++i)
                        texts.insert(Utf16ToUtf8(const_cast<TRVTableCellData*>(cell)->GetItemText(i)));
        return texts;
    }
    TRVTableItemInfo& T;
    int Next = 0;
};

std::multiset<std::string> Minus(std::multiset<std::string> a, const std::multiset<std::string>& b) {
    for (const std::string& s : b) a.erase(a.find(s));
    return a;
}

TEST(TableStructure, RandomSequencesKeepTheGridAndTheContent) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        RandomSource R(seed);
        TableDoc d;
        TRVTableItemInfo& t = d.Add(d.NewTable(1 + R.Next(4), 1 + R.Next(4)));
        ContentModel m(t);
        for (int step = 0; step < 40 && !t.Rows().Empty(); ++step) {
            m.FillEmpty();
            const std::multiset<std::string> before = m.Texts();
            std::multiset<std::string> expected = before;
            const int rows = t.RowCount(), cols = t.ColCount();
            const int r = R.Next(rows), c = R.Next(cols);
            std::string what;
            switch (R.Next(10)) {
            case 0:
                what = "InsertRows";
                t.InsertRows(R.Next(rows + 1), 1 + R.Next(2), R.Next(2) ? -1 : R.Next(rows), false);
                break;
            case 1:
                what = "InsertCols";
                t.InsertCols(R.Next(cols + 1), 1 + R.Next(2), R.Next(2) ? -1 : R.Next(cols), false);
                break;
            case 2: {
                what = "DeleteRows";
                if (rows < 2) break;
                const int count = 1 + R.Next(2);
                expected = Minus(before, m.TextsStartingIn(true, r, r + count - 1));
                t.DeleteRows(r, count, R.Next(2) == 0);
                break;
            }
            case 3: {
                what = "DeleteCols";
                if (cols < 2) break;
                const int count = 1 + R.Next(2);
                expected = Minus(before, m.TextsStartingIn(false, c, c + count - 1));
                t.DeleteCols(c, count, R.Next(2) == 0);
                break;
            }
            case 4:
            case 5: {
                what = "MergeCells";
                const int colSpan = 1 + R.Next(3), rowSpan = 1 + R.Next(3);
                const bool rc = R.Next(2) == 0;
                const TRVTableCellData* main = t.GetCells(r, c);
                std::string joined;
                if (main && t.CanMergeCells(r, c, colSpan, rowSpan, rc)) {
                    // The contents in reading order.
                    for (int rr = r; rr < std::min(rows, r + rowSpan); ++rr)
                        for (int cc = c; cc < std::min(cols, c + colSpan); ++cc) {
                            if (const TRVTableCellData* cell = t.GetCells(rr, cc))
                                joined += (joined.empty() ? "" : "|") + CellText(*cell);
                        }
                }
                t.MergeCells(r, c, colSpan, rowSpan, rc);
                if (!joined.empty()) {
                    EXPECT_EQ(CellText(*t.GetCells(r, c)), joined) << "seed " << seed;
                }
                break;
            }
            case 6:
                what = "UnmergeCells";
                t.UnmergeCells(R.Next(rows), R.Next(cols), 1 + R.Next(3), 1 + R.Next(3), R.Next(2), R.Next(2));
                break;
            case 7:
                what = "SplitVertically";
                t.Rows().SplitCellsVertically(r, c, 1 + R.Next(2), 1 + R.Next(2), 1 + R.Next(4));
                break;
            case 8:
                what = "SplitHorizontally";
                t.Rows().SplitCellsHorizontally(r, c, 1 + R.Next(2), 1 + R.Next(2), 1 + R.Next(4));
                break;
            case 9:
                what = "DeleteEmpty";
                t.DeleteEmptyRows();
                t.DeleteEmptyCols();
                break;
            }
            ASSERT_EQ(CheckTableGrid(t), "") << "seed " << seed << " step " << step << " " << what << "\n" << Grid(t);
            ASSERT_EQ(m.Texts(), expected) << "seed " << seed << " step " << step << " " << what << "\n" << Grid(t);
        }
    }
}

} // namespace table_structure_test
} // namespace brimlow::test
