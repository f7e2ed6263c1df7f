// Tables in the editor widget offscreen: typing in a clicked cell, Tab, Shift+arrows and a mouse drag
// selecting cells, arrows over a cell's edge and mouse events in cells acting after their event,
// Ctrl+C inside a cell and of selected cells pasted into another editor, links and hints over items
// in cells (in the editor and the view), and search finding text in a cell.
#include <stdexcept>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <gtest/gtest.h>

#include "richtext/controls/core/RVHitTest.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVTable.h"
#include "testing/RecipeFixture.h"

namespace brimlow {
namespace table_widget_test {

void SendKeyClicks(QWidget* w, const QString& text) {
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A 2x3 table of "a" .. "f" between "top" and "end".
class TableWidget : public ::testing::Test {
protected:
    TableWidget() {
        testing::SetUpRecipeStyles(style);
        for (ZIdodUvezEdit* e : {&ed, &other}) {
            e->SetStyle(&style);
            e->SetOptions(e->Options() | TRVOption::rvoTagsArePChars);
            e->resize(500, 300);
        }
        ed.AddNL(u"top", 0, 0);
        auto t = std::make_unique<TRVTableItemInfo>(2, 3, &ed.RVData());
        const char16_t* texts[] = {u"a", u"b", u"c", u"d", u"e", u"f"};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) {
                t->GetCells(r, c)->Clear();
                t->GetCells(r, c)->AddNL(texts[r * 3 + c], 0, 0);
            }
        ed.RVData().AddItemR({}, std::move(t));
        ed.AddNL(u"end", 0, 0);
        ed.show();
        ed.Format();
        ed.setFocus();
        QApplication::setActiveWindow(&ed);
        ed.EnsureFormatted();
    }
    // The first table of the document.
    TRVTableItemInfo& Table() {
        for (int i = 0; i < ed.RVData().ItemCount(); ++i)
            if (auto* t = dynamic_cast<TRVTableItemInfo*>(ed.RVData().GetItem(i))) return *t;
        throw std::logic_error("no table");
    }
    String CellText(int r, int c) {
        const TRVTableCellData* cell = Table().GetCells(r, c);
        String s;
        for (int i = 0; i < cell->ItemCount(); ++i) s += cell->GetItemTextW(i);
        return s;
    }
    // Cell (r, c) holds text alone, laid out.
    void SetCellText(int r, int c, const char16_t* text) {
        TRVTableCellData& cell = *Table().GetCells(r, c);
        cell.Clear();
        cell.AddNL(text, 0, 0);
        ed.Format();
        ed.EnsureFormatted();
    }
    // A viewport point inside cell (r, c) near the start of its content.
    QPoint CellPoint(int r, int c) {
        double x = 0, y = 0;
        EXPECT_TRUE(RVCellOrigin(ed.RVData(), 1, r, c, x, y));
        return QPoint(static_cast<int>(x) + 1, static_cast<int>(y) + 3);
    }

    TRVStyle style;
    ZIdodUvezEdit ed, other;
};

TEST_F(TableWidget, TypingInAClickedCellAndTab) {
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(1, 1));
    ASSERT_NE(ed.Editor().InplaceEditor(), nullptr);
    EXPECT_EQ(ed.Editor().EditedCell().Row, 1);
    SendKeyClicks(&ed, QStringLiteral("x"));
    EXPECT_EQ(CellText(1, 1), u"xe");
    QTest::keyClick(&ed, Qt::Key_Tab);
    EXPECT_EQ(ed.Editor().EditedCell().Col, 2);
    SendKeyClicks(&ed, QStringLiteral("y"));
    EXPECT_EQ(CellText(1, 2), u"yf");
    QTest::keyClick(&ed, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(ed.Editor().EditedCell().Col, 1);
    // Ctrl+Z in the root takes back each cell's typing as one step.
    QTest::keyClick(&ed, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CellText(1, 2), u"f");
    EXPECT_EQ(CellText(1, 1), u"xe");
    QTest::keyClick(&ed, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CellText(1, 1), u"e");
}

TEST_F(TableWidget, AClickOnACellTheTableKeepsClosedTypesNothingIntoIt) {
    std::vector<std::string> ended;
    Table().OnCellEditing = [](TRVTableItemInfo&, int, int col, bool& allow) { allow = col != 1; };
    Table().OnCellEndEdit = [&](TRVTableItemInfo&, int row, int col, bool clearing) {
        ended.push_back(std::to_string(row) + "," + std::to_string(col) + (clearing ? " clearing" : ""));
    };
    // The click changes nothing: typing goes where the caret was.
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(0, 1));
    EXPECT_EQ(ed.Editor().InplaceEditor(), nullptr);
    SendKeyClicks(&ed, QStringLiteral("x"));
    EXPECT_EQ(CellText(0, 1), u"b");
    EXPECT_EQ(ed.RVData().GetItemTextW(0), u"xtop");
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(1, 2));
    ASSERT_NE(ed.Editor().InplaceEditor(), nullptr);
    // The open cell editor stays open over a click on a closed cell.
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(1, 1));
    EXPECT_EQ(ed.Editor().EditedCell().Col, 2);
    SendKeyClicks(&ed, QStringLiteral("y"));
    EXPECT_EQ(CellText(1, 2), u"yf");
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(1, 0));
    EXPECT_EQ(ed.Editor().EditedCell().Col, 0);
    EXPECT_EQ(ended, std::vector<std::string>{"1,2"});
    // Loading a document closes the cell editor as part of clearing.
    ed.Clear();
    EXPECT_EQ(ended, (std::vector<std::string>{"1,2", "1,0 clearing"}));
}

TEST_F(TableWidget, TabGoesBetweenCellsWithOrWithoutWantTabsAndTypesATabOutsideTables) {
    for (bool wantTabs : {false, true}) {
        ed.SetEditorOptions(wantTabs ? TRVEditorOptions{TRVEditorOption::rvoWantTabs} : TRVEditorOptions{});
        ed.setFocus();
        QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(0, 0));
        ASSERT_NE(ed.Editor().InplaceEditor(), nullptr);
        QTest::keyClick(&ed, Qt::Key_Tab);
        EXPECT_EQ(ed.Editor().EditedCell().Col, 1) << wantTabs;
        EXPECT_TRUE(ed.hasFocus()) << wantTabs;
        QTest::keyClick(&ed, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(ed.Editor().EditedCell().Col, 0) << wantTabs;
        EXPECT_EQ(CellText(0, 0), u"a") << wantTabs;
        ed.Editor().CloseInplace();
    }
    // Outside the table Tab types a tab while the editor wants tabs.
    ed.SetSelectionBounds(0, 4, 0, 4);
    QTest::keyClick(&ed, Qt::Key_Tab);
    String top;
    for (int i = 0; i < ed.ItemCount() && !dynamic_cast<const TRVTableItemInfo*>(ed.RVData().GetItem(i)); ++i)
        top += ed.GetItemStyle(i) == rvsnTab ? String(u"\t") : ed.RVData().GetItemTextW(i);
    EXPECT_TRUE(top == u"top\t" || top == u"top" + String(static_cast<size_t>(style.SpacesInTab()), u' ')) << "a tab";
}

TEST_F(TableWidget, ShiftArrowsAndADragSelectCells) {
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(0, 0));
    QTest::keyClick(&ed, Qt::Key_End);
    // Shift+Right at the cell's edge selects cells once the key's event is over.
    QTest::keyClick(&ed, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_FALSE(Table().IsCellSelected(0, 1));
    QApplication::processEvents();
    EXPECT_TRUE(Table().IsCellSelected(0, 1));
    QTest::keyClick(&ed, Qt::Key_Down, Qt::ShiftModifier);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(Table().IsCellSelected(r, c), c < 2) << r << "," << c;
    // Ctrl+B makes the four cells bold.
    QTest::keyClick(&ed, Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(style.TextStyles()[Table().GetCells(1, 1)->GetItem(0)->StyleNo].Style().Contains(TFontStyle::fsBold));
    EXPECT_FALSE(style.TextStyles()[Table().GetCells(1, 2)->GetItem(0)->StyleNo].Style().Contains(TFontStyle::fsBold));
    // A drag from (0, 1) to (1, 2).
    QTest::mousePress(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(0, 1));
    QTest::mouseMove(ed.viewport(), CellPoint(1, 2));
    QTest::mouseRelease(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(1, 2));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(Table().IsCellSelected(r, c), c >= 1) << r << "," << c;
}

TEST_F(TableWidget, AnArrowOverACellEdgeMovesAfterItsEventUnlessTheCellClosedMeanwhile) {
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(0, 0));
    QTest::keyClick(&ed, Qt::Key_End);
    QTest::keyClick(&ed, Qt::Key_Right);
    EXPECT_EQ(ed.Editor().EditedCell().Col, 0);
    QApplication::processEvents();
    EXPECT_EQ(ed.Editor().EditedCell().Col, 1);
    // Another cell opened before the queued move runs: the move is dropped (run, it would go on to
    // (1, 1)).
    QTest::keyClick(&ed, Qt::Key_End);
    QTest::keyClick(&ed, Qt::Key_Right);
    ASSERT_TRUE(ed.Editor().EditCell(1, 1, 0));
    QApplication::processEvents();
    EXPECT_EQ(ed.Editor().EditedCell().Row, 1);
    EXPECT_EQ(ed.Editor().EditedCell().Col, 0);
}

// Up and Down from the keyboard: one key per row, the caret's x kept, out of the table at both ends.
TEST_F(TableWidget, UpAndDownKeysGoRowByRowAndLeaveTheTable) {
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(1, 2));
    QTest::keyClick(&ed, Qt::Key_End); // after "f"
    const double x = ed.Editor().CaretRect().Left;
    auto key = [&](Qt::Key k) {
        QTest::keyClick(&ed, k);
        QApplication::processEvents(); // the move over the cell's edge
    };
    key(Qt::Key_Up);
    EXPECT_EQ(ed.Editor().EditedCell().Row, 0);
    EXPECT_EQ(ed.Editor().EditedCell().Col, 2);
    EXPECT_NEAR(ed.Editor().CaretRect().Left, x, 4);
    key(Qt::Key_Up);
    EXPECT_EQ(ed.Editor().InplaceEditor(), nullptr);
    EXPECT_EQ(ed.CurItemNo(), 0) << "in \"top\"";
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(ed.Editor().EditedCell().Row, 1);
    EXPECT_EQ(ed.Editor().EditedCell().Col, 2);
    key(Qt::Key_Down);
    EXPECT_EQ(ed.Editor().InplaceEditor(), nullptr);
    EXPECT_EQ(ed.CurItemNo(), 2) << "in \"end\"";
}

TEST_F(TableWidget, APressAndReleaseInACellReachTheControlsMouseEventsAfterwardsWithTheTablesItem) {
    std::vector<std::string> seen;
    auto record = [&seen](const char* kind) {
        return [&seen, kind](TCustomRaveDove*, TMouseButton button, TShiftState shift, int itemNo, int, int) {
            seen.push_back(std::string(kind) + " " + std::to_string(itemNo) +
                           (button == TMouseButton::mbLeft ? " left" : " other") +
                           (shift.Contains(TShiftStateFlag::ssCtrl) ? " ctrl" : ""));
        };
    };
    ed.OnRVMouseDown = record("down");
    ed.OnRVMouseUp = record("up");
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::ControlModifier, CellPoint(1, 1));
    EXPECT_TRUE(seen.empty());
    QApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"down 1 left ctrl", "up 1 left ctrl"}));
    // The table gone before they run: dropped.
    seen.clear();
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(0, 0));
    ed.Clear();
    QApplication::processEvents();
    EXPECT_TRUE(seen.empty());
}

TEST_F(TableWidget, CopyInsideACellTakesTheInplaceSelection) {
    SetCellText(0, 2, u"соль и перец");
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(0, 2));
    ed.Editor().Active().SetSelectionBounds(0, 1, 0, 5);
    QTest::keyClick(&ed, Qt::Key_C, Qt::ControlModifier);
    other.Format();
    other.PasteDef();
    String all;
    for (int i = 0; i < other.ItemCount(); ++i) all += other.RVData().GetItemTextW(i);
    EXPECT_EQ(all, u"соль");
}

// A double click on a word in a cell selects that word in the cell, and copy takes it.
TEST_F(TableWidget, ADoubleClickInACellSelectsTheWordThere) {
    SetCellText(0, 2, u"соль и перец");
    QTest::mouseDClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(0, 2) + QPoint(2, 0));
    ASSERT_NE(ed.Editor().InplaceEditor(), nullptr);
    EXPECT_EQ(ed.Editor().EditedCell().Col, 2);
    EXPECT_EQ(ed.GetSelText(), u"соль");
    QApplication::clipboard()->clear();
    QTest::keyClick(&ed, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("соль"));
}

TEST_F(TableWidget, CopyOfSelectedCellsPastesATableOfThem) {
    RegisterRVItemTypes(); // as the program does at start-up: reading RVF makes tables
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(0, 1));
    QTest::keyClick(&ed, Qt::Key_End);
    QTest::keyClick(&ed, Qt::Key_Right, Qt::ShiftModifier);
    QApplication::processEvents();
    QTest::keyClick(&ed, Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_TRUE(Table().IsCellSelected(1, 2));
    QTest::keyClick(&ed, Qt::Key_C, Qt::ControlModifier);
    other.Format();
    other.PasteDef();
    const TRVTableItemInfo* pasted = nullptr;
    for (int i = 0; i < other.ItemCount() && !pasted; ++i)
        pasted = dynamic_cast<const TRVTableItemInfo*>(other.RVData().GetItem(i));
    ASSERT_NE(pasted, nullptr);
    ASSERT_EQ(pasted->RowCount(), 2);
    ASSERT_EQ(pasted->ColCount(), 2);
    const char16_t* expected[] = {u"b", u"c", u"e", u"f"};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            const TRVTableCellData* cell = pasted->GetCells(r, c);
            String text;
            for (int i = 0; i < cell->ItemCount(); ++i) text += cell->GetItemTextW(i);
            EXPECT_EQ(text, expected[r * 2 + c]) << r << "," << c;
        }
    // The source table is unchanged.
    EXPECT_EQ(CellText(0, 1), u"b");
    EXPECT_EQ(Table().RowCount(), 2);
}

// The tag of the link a jump number names (empty when it names none).
String JumpTarget(TCustomRaveDove& control, int id) {
    TCustomRVData* data = nullptr;
    int itemNo = -1;
    if (!control.GetJumpPointLocation(id, data, itemNo) || !data) return {};
    return String(data->GetItemTag(itemNo).AsString());
}

// A link in the main text ("recipe:1", before the table) and one in cell (1,0) ("recipe:12"): jump
// numbers are the document's, so the cell's link is never taken for the main text's.
TEST_F(TableWidget, CtrlClickOnALinkInACellNamesThatLink) {
    TRVTableCellData& cell = *Table().GetCells(1, 0);
    cell.Clear();
    cell.AddNLTag(u"борщ", 3, 0, TRVTag::FromString(u"recipe:12"));
    ed.RVData().AddNLTag(u"щи", 3, 0, TRVTag::FromString(u"recipe:1"));
    ed.Format();
    ed.EnsureFormatted();
    ed.SetEditorOptions(ed.EditorOptions() | TRVEditorOption::rvoCtrlJumps);
    std::vector<int> jumps;
    ed.OnJump = [&](TCustomRaveDove*, int id) { jumps.push_back(id); };
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(1, 0) + QPoint(4, 0));
    EXPECT_TRUE(jumps.empty()) << "a plain click edits the cell";
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::ControlModifier, CellPoint(1, 0) + QPoint(4, 0));
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(JumpTarget(ed, jumps[0]), u"recipe:12");
}

TEST_F(TableWidget, TheHandCursorAndHintsOverItemsInCells) {
    ed.SetOptions(ed.Options() | TRVOption::rvoShowItemHints);
    TRVTableCellData& link = *Table().GetCells(1, 0);
    link.Clear();
    link.AddNLTag(u"борщ", 3, 0, TRVTag::FromString(u"recipe:12"));
    TRVTableCellData& plain = *Table().GetCells(1, 2);
    plain.Clear();
    plain.AddNL(u"соль", 0, 0);
    plain.GetItem(0)->SetHint(u"по вкусу");
    ed.RVData().AddNLTag(u"щи", 3, 0, TRVTag::FromString(u"recipe:1"));
    ed.Format();
    ed.EnsureFormatted();
    std::vector<int> moves;
    ed.OnRVMouseMove = [&](TCustomRaveDove*, int id) { moves.push_back(id); };
    auto shownHint = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) return w->property("text").toString();
        return QString();
    };
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "the cells edited in place" : "no cell edited");
        if (editing) {
            // Each cell in turn open in its in-place editor while the mouse passes over it.
            QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(1, 0) + QPoint(30, 0));
            ASSERT_EQ(ed.Editor().EditedCell().Col, 0);
        }
        moves.clear();
        QTest::mouseMove(ed.viewport(), CellPoint(1, 0) + QPoint(4, 0));
        EXPECT_EQ(ed.viewport()->cursor().shape(), Qt::PointingHandCursor) << "over a link in a cell";
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(JumpTarget(ed, moves.back()), u"recipe:12") << "the status line names the cell's link";
        if (editing) {
            QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(1, 2) + QPoint(30, 0));
            ASSERT_EQ(ed.Editor().EditedCell().Col, 2);
        }
        QTest::mouseMove(ed.viewport(), CellPoint(1, 2) + QPoint(4, 0));
        EXPECT_EQ(ed.viewport()->cursor().shape(), Qt::IBeamCursor) << "over plain text in a cell";
        EXPECT_EQ(moves.back(), -1) << "off the link";
        EXPECT_TRUE(shownHint().contains(QStringLiteral("по вкусу"))) << shownHint().toStdString();
    }
}

// The view (no editor): hovering a link in a cell names it and a click on it raises OnJump with that
// number; the main text's link before the table keeps its own.
TEST(TableView, ALinkInACellHoversAndJumpsWithItsOwnTarget) {
    TRVStyle style;
    testing::SetUpRecipeStyles(style);
    ZIdodUvez view;
    view.SetStyle(&style);
    view.SetOptions(view.Options() | TRVOption::rvoTagsArePChars);
    view.resize(500, 300);
    view.RVData().AddNLTag(u"щи", 3, 0, TRVTag::FromString(u"recipe:1"));
    auto t = std::make_unique<TRVTableItemInfo>(2, 2, &view.RVData());
    t->GetCells(1, 1)->Clear();
    t->GetCells(1, 1)->AddNLTag(u"борщ", 3, 0, TRVTag::FromString(u"recipe:12"));
    view.RVData().AddItemR({}, std::move(t));
    view.show();
    view.Format();
    view.EnsureFormatted();
    std::vector<int> moves, jumps;
    view.OnRVMouseMove = [&](TCustomRaveDove*, int id) { moves.push_back(id); };
    view.OnJump = [&](TCustomRaveDove*, int id) { jumps.push_back(id); };
    double x = 0, y = 0;
    ASSERT_TRUE(RVCellOrigin(view.RVData(), 1, 1, 1, x, y));
    const QPoint link(static_cast<int>(x) + 5, static_cast<int>(y) + 4);
    QTest::mouseMove(view.viewport(), link);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(JumpTarget(view, moves[0]), u"recipe:12");
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, link);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0], moves[0]);
}

TEST_F(TableWidget, SearchFindsTextInACell) {
    TRVTableCellData& cell = *Table().GetCells(1, 1);
    cell.Clear();
    cell.AddNL(u"Соль по вкусу", 0, 0);
    ed.Format();
    ASSERT_TRUE(ed.SearchText(u"соль", TRVESearchOptions{TRVESearchOption::rvseoDown}));
    ASSERT_NE(ed.Editor().InplaceEditor(), nullptr);
    EXPECT_EQ(ed.Editor().EditedCell().Row, 1);
    EXPECT_EQ(ed.Editor().EditedCell().Col, 1);
    EXPECT_EQ(ed.Editor().Active().GetSelText(), u"Соль");
}

TEST_F(TableWidget, APageBreakAskedForInACellIsNotMade) {
    QTest::mouseClick(ed.viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(1, 1));
    ASSERT_NE(ed.Editor().InplaceEditor(), nullptr);
    // Ctrl+Enter and the command (as the action calls it) both go to the cell, which refuses.
    QTest::keyClick(&ed, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(ed.InsertPageBreak());
    for (int i = 0; i < ed.RVData().ItemCount(); ++i) EXPECT_FALSE(ed.RVData().GetItem(i)->PageBreakBefore()) << i;
    EXPECT_EQ(CellText(1, 1), u"e");
    EXPECT_FALSE(ed.CanUndo());
}

} // namespace table_widget_test
} // namespace brimlow
