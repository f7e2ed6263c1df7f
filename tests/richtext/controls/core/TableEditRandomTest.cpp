// Seeded random edits of a table in the editor: typing in cells, Tab and Shift+Tab, arrows, cell
// selections with bold and colour, row, column, merge, unmerge and split commands, undo and redo. After
// every step the grid keeps its invariants; with an unlimited undo list, undoing everything gives the
// starting bytes and redoing everything the final ones; with UndoLimit 10 nothing breaks either. The
// step count is 300 here; BRIMLOW_TABLE_STEPS sets another (5,000 for the long run by hand).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/core/Random.h"
#include "richtext/model/RVTable.h"
#include "testing/TableGrid.h"
#include "tests/richtext/controls/core/EditorTestSupport.h"

namespace brimlow {
namespace table_edit_random_test {

int StepCount() {
    const char* env = std::getenv("BRIMLOW_TABLE_STEPS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 300;
}

class TableEditRandom : public ::testing::TestWithParam<int>, public testing::TEditFixture {
protected:
    TableEditRandom() {
        Doc.AddNL(u"top", 0, 0);
        auto t = std::make_unique<TRVTableItemInfo>(3, 3, &Doc);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                t->GetCells(r, c)->Clear();
                t->GetCells(r, c)->AddNL(String(1, static_cast<char16_t>(u'a' + r * 3 + c)), 0, 0);
            }
        Doc.AddItemR({}, std::move(t));
        Doc.AddNL(u"end", 0, 0);
        Format();
        Loaded();
    }
    TRVTableItemInfo* Table() {
        for (int i = 0; i < Doc.ItemCount(); ++i)
            if (auto* t = dynamic_cast<TRVTableItemInfo*>(Doc.GetItem(i))) return t;
        return nullptr;
    }
    int TableNo() {
        for (int i = 0; i < Doc.ItemCount(); ++i)
            if (dynamic_cast<TRVTableItemInfo*>(Doc.GetItem(i))) return i;
        return -1;
    }
    void Step(RandomSource& r) {
        TRVTableItemInfo* t = Table();
        const int no = TableNo();
        if (!t) {
            // Typing over a document selection that held the whole table replaced it: undo brings it back.
            Ed->Undo();
            return;
        }
        const int rows = t->RowCount(), cols = t->ColCount();
        switch (r.Next(14)) {
        case 0:
        case 1:
            Ed->EditCell(no, r.Next(rows), r.Next(cols), r.Next(2) == 0);
            break;
        case 2:
            Ed->Active().KeyPressText(r.Next(3) == 0 ? String(u" ") : String(1, static_cast<char16_t>(u'k' + r.Next(10))));
            break;
        case 3: Ed->TabInTable(r.Next(3) == 0); break;
        case 4: {
            const TRVEditor::TMove moves[] = {TRVEditor::TMove::Left, TRVEditor::TMove::Right, TRVEditor::TMove::Up,
                                              TRVEditor::TMove::Down};
            Ed->KeyMove(moves[r.Next(4)], r.Next(3) == 0);
            break;
        }
        case 5: {
            const int r0 = r.Next(rows), c0 = r.Next(cols);
            Ed->SelectCells(no, r0, c0, r.Next(rows) - r0, r.Next(cols) - c0);
            Ed->ApplyToSelectedCells([&](TRVEditor& e) {
                e.ApplyTextStyleChange([](TFontInfo& f) {
                    TFontStyles s = f.Style();
                    if (s.Contains(TFontStyle::fsBold)) {
                        s.Exclude(TFontStyle::fsBold);
                    } else {
                        s.Include(TFontStyle::fsBold);
                    }
                    f.SetStyle(s);
                });
            });
            break;
        }
        case 6: Ed->SetCellColor(r.Next(2) ? clRed : clNone); break;
        case 7: Ed->InsertRows(r.Next(2) == 0); break;
        case 8: Ed->InsertCols(r.Next(2) == 0); break;
        case 9:
            if (r.Next(2)) {
                Ed->DeleteRows();
            } else {
                Ed->DeleteCols();
            }
            break;
        case 10:
            if (r.Next(2)) {
                Ed->MergeCells();
            } else {
                Ed->UnmergeCells();
            }
            break;
        case 11: Ed->SplitCells(r.Next(2) == 0, 2 + r.Next(2)); break;
        case 12: Ed->Undo(); break;
        case 13: Ed->Redo(); break;
        }
    }
};

TEST_P(TableEditRandom, GridHoldsAndUndoAllGivesTheStart) {
    RandomSource r(static_cast<uint32_t>(GetParam()));
    const bool limited = GetParam() % 2 == 1;
    if (limited) Ed->SetUndoLimit(10);
    const std::string start = RVF();
    const int steps = StepCount();
    int withTable = 0;
    for (int i = 0; i < steps; ++i) {
        Step(r);
        if (TRVTableItemInfo* t = Table()) {
            ++withTable;
            ASSERT_EQ(testing::CheckTableGrid(*t), "") << "step " << i;
        }
    }
    // The steps act on the table: it is gone only for the step after one that replaced it.
    EXPECT_GE(withTable, steps * 9 / 10);
    Ed->CloseInplace();
    const std::string end = RVF();
    int undone = 0;
    while (Ed->CanUndo()) {
        Ed->Undo();
        ++undone;
        if (TRVTableItemInfo* t = Table()) {
            ASSERT_EQ(testing::CheckTableGrid(*t), "");
        }
    }
    if (!limited) {
        EXPECT_EQ(RVF(), start);
    }
    for (int i = 0; i < undone; ++i) Ed->Redo();
    EXPECT_EQ(RVF(), end);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TableEditRandom, ::testing::Values(1, 2, 3, 4));

} // namespace table_edit_random_test
} // namespace brimlow
