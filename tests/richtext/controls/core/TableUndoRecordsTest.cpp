// Undo and redo of table changes through the table's own records: a seeded sequence of structure and
// property commands on a table (rows and columns inserted and deleted, cells merged, unmerged and split,
// cell, row and table properties changed), then undone one step at a time back to the start and redone
// to the end. At every step the document's RVF (the table record written by the RVF writer) must be the
// bytes written before (undo) or after (redo) that command. A step keeps only what it changed: its size
// does not grow with the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Random.h"
#include "platform/graphics/Bitmap.h"
#include "richtext/controls/core/edit/RVUndoTable.h"
#include "richtext/model/RVTable.h"
#include "testing/TableGrid.h"
#include "tests/richtext/controls/core/EditorTestSupport.h"

namespace brimlow {
namespace TableUndoRecordsTest {

// The editor over a document that holds one table (item 1).
struct TTableDoc : testing::TEditFixture {
    // "top", a rows x cols table whose cells hold their position (every third one two paragraphs) and
    // sizes of their own, and "end".
    void Build(int rows, int cols) {
        Doc.AddNL(u"top", 0, 0);
        auto t = std::make_unique<TRVTableItemInfo>(rows, cols, &Doc);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                TRVTableCellData* cell = t->GetCells(r, c);
                cell->Clear();
                const std::string text = std::to_string(r) + "," + std::to_string(c);
                cell->AddNL(Utf8ToUtf16(text), 0, 0);
                if ((r + c) % 3 == 0) cell->AddNL(u"more", 0, 1);
                cell->SetBestWidth((r + c) % 4 == 0 ? 0 : 20 + c);
                cell->SetBestHeight(r % 2 ? 10 + r : 0);
            }
        Doc.AddItemR({}, std::move(t));
        Doc.AddNL(u"end", 0, 0);
        Format();
        Loaded();
    }
    TRVTableItemInfo* Table() { return dynamic_cast<TRVTableItemInfo*>(Doc.GetItem(kTableNo)); }
    static constexpr int kTableNo = 1;

    // One command on a random cell or rectangle; answers whether it changed the table.
    bool Command(RandomSource& r) {
        TRVTableItemInfo& t = *Table();
        const int rows = t.RowCount(), cols = t.ColCount();
        const int r0 = r.Next(rows), c0 = r.Next(cols);
        if (r.Next(2)) {
            Ed->SelectCells(kTableNo, r0, c0, r.Next(rows) - r0, r.Next(cols) - c0);
        } else {
            Ed->EditCell(kTableNo, r0, c0);
        }
        switch (r.Next(15)) {
        case 0: return Ed->InsertRows(r.Next(2) == 0, 1 + r.Next(2));
        case 1: return Ed->InsertCols(r.Next(2) == 0, 1 + r.Next(2));
        case 2: return Ed->DeleteRows();
        case 3: return Ed->DeleteCols();
        case 4:
        case 5: return Ed->MergeCells();
        case 6: return Ed->UnmergeCells();
        case 7: return Ed->SplitCells(r.Next(2) == 0, 2 + r.Next(2));
        case 8: return Ed->SetCellColor(r.Next(2) ? clRed : clNone);
        case 9:
            return Ed->ChangeTable(kTableNo, [&](TRVTableItemInfo& table) {
                int mr = 0, mc = 0;
                table.Rows().GetMainCell(r.Next(table.RowCount()), r.Next(table.ColCount()), mr, mc);
                table.SetCellBestWidth(r.Next(3) == 0 ? -30 : 15 + r.Next(40), mr, mc);
                table.SetCellBestHeight(r.Next(30), mr, mc);
                table.SetCellVAlign(static_cast<TRVCellVAlign>(r.Next(4)), mr, mc);
                table.SetCellHint(u"hint " + Utf8ToUtf16(std::to_string(r.Next(9))), mr, mc);
                table.SetCellVisibleBorders(r.Next(2), r.Next(2), r.Next(2), r.Next(2), mr, mc);
                return true;
            });
        case 10:
            return Ed->ChangeTable(kTableNo, [&](TRVTableItemInfo& table) {
                table.SetRowVAlign(static_cast<TRVCellVAlign>(r.Next(3)), r.Next(table.RowCount()));
                table.SetCellPadding(r.Next(6));
                table.SetBorderWidth(r.Next(3));
                table.SetTableVisibleBorders(r.Next(2), true, r.Next(2), true);
                return true;
            });
        case 11:
            return Ed->ChangeTable(kTableNo, [&](TRVTableItemInfo& table) {
                if (table.ColCount() < 2) return false;
                table.DeleteCols(r.Next(table.ColCount()), 1, r.Next(2) == 0);
                return true;
            });
        case 12:
            // Background pictures of a cell and of the table (set and removed).
            return Ed->ChangeTable(kTableNo, [&](TRVTableItemInfo& table) {
                TBitmap picture;
                picture.LoadFromBytes(testing::BmpBytes(1 + r.Next(3), 1));
                int mr = 0, mc = 0;
                table.Rows().GetMainCell(r.Next(table.RowCount()), r.Next(table.ColCount()), mr, mc);
                table.SetCellBackgroundImage(r.Next(3) ? &picture : nullptr, mr, mc);
                table.SetBackgroundImage(r.Next(3) ? &picture : nullptr);
                return true;
            });
        case 13:
            // The selected cells cleared by the table itself (the old cells go into the step).
            return Ed->ChangeTable(kTableNo, [&](TRVTableItemInfo& table) {
                const int top = r.Next(table.RowCount()), left = r.Next(table.ColCount());
                table.Select(top, left, r.Next(table.RowCount() - top), r.Next(table.ColCount() - left));
                table.DeletePartiallySelected();
                return true;
            });
        default:
            return Ed->ChangeTable(kTableNo, [&](TRVTableItemInfo& table) {
                // A table keeps a row.
                const int count = 1 + r.Next(2);
                if (table.RowCount() <= count) return false;
                table.DeleteRows(r.Next(table.RowCount() - count + 1), count, r.Next(2) == 0);
                return true;
            });
        }
    }
};

class TableUndoRecords : public ::testing::TestWithParam<int>, public TTableDoc {};

TEST_P(TableUndoRecords, EveryStepUndoesAndRedoesToTheBytesAroundIt) {
    Build(4, 4);
    RandomSource r(static_cast<uint32_t>(GetParam()));
    std::vector<std::string> before, after;
    for (int i = 0; i < 120 && before.size() < 60; ++i) {
        Ed->CloseInplace();
        Ed->DeselectCells();
        const std::string was = RVF();
        const bool changed = Command(r);
        Ed->CloseInplace();
        ASSERT_EQ(testing::CheckTableGrid(*Table()), "") << "command " << i;
        if (!changed) {
            // A refused command leaves the table as it was.
            ASSERT_EQ(RVF(), was) << "command " << i;
            continue;
        }
        before.push_back(was);
        after.push_back(RVF());
    }
    ASSERT_GE(before.size(), 30u);
    for (size_t k = before.size(); k-- > 0;) {
        ASSERT_TRUE(Ed->CanUndo());
        Ed->Undo();
        ASSERT_EQ(RVF(), before[k]) << "undo of step " << k;
        ASSERT_EQ(testing::CheckTableGrid(*Table()), "");
    }
    EXPECT_FALSE(Ed->CanUndo());
    for (size_t k = 0; k < after.size(); ++k) {
        ASSERT_TRUE(Ed->CanRedo());
        Ed->Redo();
        ASSERT_EQ(RVF(), after[k]) << "redo of step " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, TableUndoRecords, ::testing::Values(1, 2, 3, 4, 5, 6));

// The step of one command on a 60-row table keeps about what it keeps on a 6-row one: only the rows,
// cells and values the command changed, never a copy of the table.
TEST(TableUndoFootprint, AStepKeepsWhatItChangedNotTheTable) {
    auto footprints = [](int rows) {
        TTableDoc f;
        f.Build(rows, 6);
        std::vector<size_t> sizes;
        auto measure = [&](const std::function<bool(TRVEditor&)>& command) {
            f.Ed->EditCell(TTableDoc::kTableNo, 2, 2);
            EXPECT_TRUE(command(*f.Ed));
            sizes.push_back(f.Ed->UndoStepFootprint());
        };
        measure([](TRVEditor& e) { return e.InsertRows(true); });
        measure([](TRVEditor& e) { return e.DeleteCols(); });
        measure([](TRVEditor& e) { return e.SetCellColor(clRed); });
        f.Ed->SelectCells(TTableDoc::kTableNo, 1, 1, 1, 1);
        EXPECT_TRUE(f.Ed->MergeCells());
        sizes.push_back(f.Ed->UndoStepFootprint());
        return sizes;
    };
    const std::vector<size_t> small = footprints(6), large = footprints(60);
    {
        // What a copy of the large table would keep, for comparison.
        TTableDoc f;
        f.Build(60, 6);
        size_t table = 0;
        for (int r = 0; r < f.Table()->RowCount(); ++r)
            for (int c = 0; c < f.Table()->ColCount(); ++c) table += RVCellFootprint(*f.Table()->GetCells(r, c));
        std::printf("[ footprint ] the 60-row table's cells: %zu bytes\n", table);
    }
    ASSERT_EQ(small.size(), large.size());
    for (size_t i = 0; i < small.size(); ++i) {
        EXPECT_GT(small[i], 0u) << i;
        // Deleting a column takes one cell per row; the other commands the same cells in both tables.
        const size_t bound = i == 1 ? small[i] * 12 : small[i] + small[i] / 4;
        EXPECT_LE(large[i], bound) << "command " << i << ": " << small[i] << " bytes on 6 rows, " << large[i]
                                   << " on 60";
        std::printf("[ footprint ] command %zu: %zu bytes on 6 rows, %zu bytes on 60 rows\n", i, small[i], large[i]);
    }
}

// A table inside a cell, changed by the editor of that cell: each command becomes a step of the
// document, and undo and redo give the bytes around them.
TEST(TableUndoNested, ACommandOnATableInACellUndoesAndRedoesThroughTheCellEditor) {
    TTableDoc f;
    f.Doc.AddNL(u"top", 0, 0);
    auto outer = std::make_unique<TRVTableItemInfo>(2, 2, &f.Doc);
    TRVTableCellData& host = *outer->GetCells(0, 0);
    host.Clear();
    host.AddNL(u"before", 0, 0);
    auto inner = std::make_unique<TRVTableItemInfo>(2, 2, &host);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            inner->GetCells(r, c)->Clear();
            inner->GetCells(r, c)->AddNL(Utf8ToUtf16(std::to_string(r * 2 + c)), 0, 0);
        }
    host.AddItemR({}, std::move(inner));
    f.Doc.AddItemR({}, std::move(outer));
    f.Doc.AddNL(u"end", 0, 0);
    f.Format();
    f.Loaded();
    ASSERT_TRUE(f.Ed->EditCell(TTableDoc::kTableNo, 0, 0));
    TRVEditor& cellEditor = *f.Ed->InplaceEditor();
    ASSERT_TRUE(cellEditor.EditCell(1, 1, 1));
    const std::string before = f.RVF();
    ASSERT_TRUE(cellEditor.InsertRows(true));
    const std::string inserted = f.RVF();
    cellEditor.SelectCells(1, 0, 0, 1, 0);
    ASSERT_TRUE(cellEditor.MergeCells());
    f.Ed->CloseInplace();
    const std::string after = f.RVF();
    ASSERT_NE(after, inserted);
    ASSERT_NE(inserted, before);
    f.Ed->Undo();
    EXPECT_EQ(f.RVF(), inserted);
    f.Ed->Undo();
    EXPECT_EQ(f.RVF(), before);
    f.Ed->Redo();
    f.Ed->Redo();
    EXPECT_EQ(f.RVF(), after);
}

// The table changed without the editor after a command: the command's step no longer fits it. Undo
// then changes nothing, beeps and drops the lists (never a crash or a broken grid); the same for redo.
TEST(TableUndoMismatch, AStepThatNoLongerFitsTheTableIsDroppedWithABeep) {
    for (const bool redo : {false, true}) {
        SCOPED_TRACE(redo ? "redo" : "undo");
        TTableDoc f;
        f.Build(3, 3);
        ASSERT_TRUE(f.Ed->EditCell(TTableDoc::kTableNo, 1, 1));
        ASSERT_TRUE(f.Ed->InsertRows(true));
        if (redo) f.Ed->Undo();
        // Rows go without the editor knowing.
        f.Table()->Rows().DeleteRows(0, 2, false);
        const std::string before = f.RVF();
        const int beeps = f.Doc.Beeps;
        if (redo) {
            f.Ed->Redo();
        } else {
            f.Ed->Undo();
        }
        EXPECT_EQ(f.Doc.Beeps, beeps + 1);
        EXPECT_EQ(f.RVF(), before);
        EXPECT_EQ(testing::CheckTableGrid(*f.Table()), "");
        EXPECT_FALSE(f.Ed->CanUndo());
        EXPECT_FALSE(f.Ed->CanRedo());
    }
}

} // namespace TableUndoRecordsTest
} // namespace brimlow
