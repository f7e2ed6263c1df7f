// Edit scripts on a 3x3 table between two paragraphs ("top" and "end"), cells "a" .. "i" in reading
// order, laid out by the fake measurer. Expected grids are written by hand: cell texts row by row
// ("|" between cells, "/" between rows, "-" for a position covered by a merged cell, "+" between the
// paragraphs of a cell). Undo and redo are checked against the document's own bytes before and after.
#include <gtest/gtest.h>

#include "richtext/controls/core/layout/RVTableLayout.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVStyleTemplate.h"
#include "richtext/model/RVTable.h"
#include "testing/ByteBuilder.h"
#include "testing/TableGrid.h"
#include "tests/richtext/controls/core/EditorTestSupport.h"

namespace brimlow {
namespace table_edit_test {

using M = TRVEditor::TMove;

// The cell texts of a table as the expected grids write them.
std::string CellTexts(const TRVTableItemInfo& t) {
    std::string out;
    for (int r = 0; r < t.RowCount(); ++r) {
        if (r) out += "/";
        for (int c = 0; c < t.ColCount(); ++c) {
            if (c) out += "|";
            const TRVTableCellData* cell = t.GetCells(r, c);
            if (!cell) {
                out += "-";
                continue;
            }
            for (int i = 0; i < cell->ItemCount(); ++i) {
                if (i && cell->IsParaStart(i)) out += "+";
                for (char16_t ch : cell->GetItemTextW(i)) out += static_cast<char>(ch);
            }
        }
    }
    return out;
}

// The fixture's document as text RVF, written by hand from the record and stream forms: the version
// record, "top", the table record (its component stream as hex text) and "end". The table's cells are
// given row by row as (column span, row span, texts of the cell's paragraphs) at the positions where a
// cell is written; a cell of one empty paragraph writes no data.
struct TCellBytes {
    int ColSpan = 1, RowSpan = 1;
    std::vector<std::u16string> Paras;
};

std::string ShortString(std::string_view s) { return testing::Bytes().u8(static_cast<int>(s.size())).str(s).s; }
std::string Int8Value(int v) { return testing::Bytes().u8(2).u8(v).s; }
std::string HexText(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) h += {digits[c >> 4], digits[c & 15]};
    return h;
}
std::string Utf16le(std::u16string_view text) {
    testing::Bytes b;
    for (char16_t c : text) b.le16(c);
    return b.s;
}
// The cell wrapper: its document as binary RVF behind a byte count (one text record whose lines are
// the paragraphs, each ended by U+2029) in a byte-block property "C.Data".
std::string CellRecord(const TCellBytes& cell) {
    std::string td = ShortString("TD") + '\0';
    if (!(cell.Paras.size() == 1 && cell.Paras[0].empty())) {
        std::string rvf = "-8 1 3 1\r\n0 " + std::to_string(cell.Paras.size()) + " 0 8 0 0\r\n";
        for (const std::u16string& p : cell.Paras) rvf += Utf16le(p) + "\x29\x20";
        const std::string block = testing::Bytes().le32(static_cast<int64_t>(rvf.size())).s + rvf;
        td += ShortString("C.Data") + testing::Bytes().u8(10).le32(static_cast<int64_t>(block.size())).s + block;
    }
    return td + std::string(2, '\0');
}
std::string DocumentRVF(int rows, int cols, const std::vector<TCellBytes>& cells) {
    std::string list = Int8Value(rows) + Int8Value(cols) + '\x01';
    for (const TCellBytes& c : cells) list += Int8Value(c.ColSpan) + Int8Value(c.RowSpan) + CellRecord(c);
    list += '\0';
    const std::string separators = ShortString("T.TextRowSeparator") + "\x06\x02\r\n" +
                                   ShortString("T.TextColSeparator") + "\x06\x02\r\n";
    const std::string stream =
        "TPF0" + ShortString("TRVTableSW") + '\0' + separators + ShortString("C") + list + std::string(2, '\0');
    return "-8 1 3 1\r\n0 1 0 8 3 0\r\n" + HexText(Utf16le(u"top")) + "\r\n-60 3 0 0 0 0 \r\n\r\n1\r\n" +
           HexText(stream) + "\r\n0 1 0 8 3 0\r\n" + HexText(Utf16le(u"end")) + "\r\n";
}
// Cells of one paragraph each, one to a position.
std::vector<TCellBytes> PlainCells(std::initializer_list<const char16_t*> texts) {
    std::vector<TCellBytes> cells;
    for (const char16_t* t : texts) cells.push_back({1, 1, {t}});
    return cells;
}

class TableEdit : public ::testing::Test, public testing::TEditFixture {
protected:
    TableEdit() {
        Doc.AddNL(u"top", 0, 0);
        auto t = std::make_unique<TRVTableItemInfo>(3, 3, &Doc);
        const char16_t* texts[] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i"};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                TRVTableCellData& cell = *t->GetCells(r, c);
                cell.Clear();
                cell.AddNL(texts[r * 3 + c], 0, 0);
            }
        Doc.AddItemR({}, std::move(t));
        Doc.AddNL(u"end", 0, 0);
        Format();
        Loaded();
    }
    TRVTableItemInfo& Table() { return *dynamic_cast<TRVTableItemInfo*>(Doc.GetItem(1)); }
    std::string Grid() { return CellTexts(Table()); }
    // A point inside cell (row, col), just right of its content's left edge.
    void ClickCell(int row, int col) {
        double x = 0, y = 0;
        ASSERT_TRUE(RVCellOrigin(Doc, 1, row, col, x, y));
        Ed->ClickAt(x + 0.5, y + 2, false);
    }
    std::pair<int, int> Edited() const { return {Ed->EditedCell().Row, Ed->EditedCell().Col}; }
    int UndoSteps() {
        int n = 0;
        while (Ed->CanUndo()) {
            Ed->Undo();
            ++n;
        }
        for (int i = 0; i < n; ++i) Ed->Redo();
        return n;
    }
};

TEST_F(TableEdit, TypingInAClickedCellIsOneRootStep) {
    const std::string before = RVF();
    ClickCell(1, 1);
    EXPECT_EQ(Edited(), std::make_pair(1, 1));
    Ed->Active().KeyPressText(u"x");
    Ed->Active().KeyPressText(u"y");
    EXPECT_EQ(Grid(), "a|b|c/d|xye|f/g|h|i");
    const std::string after = RVF();
    EXPECT_NE(after, before);
    Ed->Undo();
    EXPECT_EQ(RVF(), before);
    EXPECT_EQ(Grid(), "a|b|c/d|e|f/g|h|i");
    EXPECT_FALSE(Ed->CanUndo());
    Ed->Redo();
    EXPECT_EQ(RVF(), after);
    // The table grew nowhere, but its cell was laid out again with the new text.
    EXPECT_EQ(Table().GetCells(1, 1)->Paragraphs.at(0).DrawItems.at(0).Length, 3);
}

// Select table: from an edited cell, from a cell selection and from the caret on the table, the table
// becomes the selection as one item with no cell left edited or selected; with the caret in text, a beep.
TEST_F(TableEdit, SelectTableFromACellACellSelectionOrTheCaret) {
    const std::function<void()> ways[] = {[this] { ClickCell(1, 2); },
                                          [this] { Ed->SelectCells(1, 0, 0, 1, 1); },
                                          [this] { Ed->SetSelectionBounds(1, 0, 1, 0); }};
    for (size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(i);
        Ed->SetSelectionBounds(0, 0, 0, 0);
        ways[i]();
        EXPECT_EQ(Ed->CurrentTableNo(), 1);
        ASSERT_TRUE(Ed->SelectCurrentTable());
        int startNo, startOffs, endNo, endOffs;
        Ed->GetSelectionBounds(startNo, startOffs, endNo, endOffs, true);
        EXPECT_EQ(std::vector({startNo, startOffs, endNo, endOffs}), std::vector({1, 0, 1, 1}));
        EXPECT_EQ(Ed->EditedCell().ItemNo, -1);
        EXPECT_EQ(Ed->CellSelectionTable(), nullptr);
    }
    Ed->SetSelectionBounds(2, 1, 2, 1);
    const int beeps = Doc.Beeps;
    EXPECT_EQ(Ed->CurrentTableNo(), -1);
    EXPECT_FALSE(Ed->SelectCurrentTable());
    EXPECT_EQ(Doc.Beeps, beeps + 1);
}

TEST_F(TableEdit, EditScriptsGiveTheHandWrittenBytesAndUndoRedoThemInOneStep) {
    const std::string start = DocumentRVF(3, 3, PlainCells({u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i"}));
    ASSERT_EQ(RVF(), start);
    struct Case {
        const char* script;
        std::function<void()> run;
        std::string after;
    };
    const Case cases[] = {
        {"click (1,1) and type x",
         [this] {
             ClickCell(1, 1);
             Ed->Active().KeyPressText(u"x");
         },
         DocumentRVF(3, 3, PlainCells({u"a", u"b", u"c", u"d", u"xe", u"f", u"g", u"h", u"i"}))},
        {"merge 2x2 from (0,0)",
         [this] {
             Ed->SelectCells(1, 0, 0, 1, 1);
             Ed->MergeCells();
         },
         DocumentRVF(3, 3, {{2, 2, {u"a", u"b", u"d", u"e"}}, {1, 1, {u"c"}}, {1, 1, {u"f"}}, {1, 1, {u"g"}},
                            {1, 1, {u"h"}}, {1, 1, {u"i"}}})},
        {"insert a row below row 1",
         [this] {
             Ed->EditCell(1, 1, 1);
             Ed->InsertRows(true);
         },
         DocumentRVF(4, 3, PlainCells({u"a", u"b", u"c", u"d", u"e", u"f", u"", u"", u"", u"g", u"h", u"i"}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        c.run();
        EXPECT_EQ(RVF(), c.after);
        Ed->Undo(); // one step, taken in the root
        EXPECT_EQ(RVF(), start);
        EXPECT_FALSE(Ed->CanUndo());
        Ed->Redo();
        EXPECT_EQ(RVF(), c.after);
        Ed->Undo();
        Ed->CloseInplace();
        Ed->DeselectCells();
    }
}

TEST_F(TableEdit, TabVisitsEveryCellInReadingOrder) {
    ASSERT_TRUE(Ed->EditCell(1, 0, 0));
    std::vector<std::pair<int, int>> seen{Edited()};
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(Ed->TabInTable(false));
        seen.push_back(Edited());
    }
    const std::vector<std::pair<int, int>> expected{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    EXPECT_EQ(seen, expected);
    // Shift+Tab back to (0, 0), then once more: a beep, nothing moves.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(Ed->TabInTable(true));
    EXPECT_EQ(Edited(), std::make_pair(0, 0));
    const int beeps = Doc.Beeps;
    EXPECT_TRUE(Ed->TabInTable(true));
    EXPECT_EQ(Doc.Beeps, beeps + 1);
    EXPECT_EQ(Edited(), std::make_pair(0, 0));
}

TEST_F(TableEdit, TabInTheLastCellAppendsARowLikeTheLast) {
    Table().GetCells(2, 0)->SetColor(clRed);
    const std::string before = RVF();
    ASSERT_TRUE(Ed->EditCell(1, 2, 2));
    Ed->Active().KeyPressText(u"z");
    ASSERT_TRUE(Ed->TabInTable(false));
    EXPECT_EQ(Grid(), "a|b|c/d|e|f/g|h|zi/||");
    EXPECT_EQ(Edited(), std::make_pair(3, 0));
    EXPECT_EQ(Table().GetCells(3, 0)->Color(), clRed);
    EXPECT_EQ(testing::CheckTableGrid(Table()), "");
    Ed->Undo(); // the row
    EXPECT_EQ(Grid(), "a|b|c/d|e|f/g|h|zi");
    Ed->Undo(); // the typing
    EXPECT_EQ(RVF(), before);
}

TEST_F(TableEdit, TheTableMayKeepACellClosedAndIsToldWhenItsEditorCloses) {
    std::vector<std::string> events;
    Table().OnCellEditing = [&](TRVTableItemInfo& sender, int row, int col, bool& allow) {
        EXPECT_EQ(&sender, &Table());
        events.push_back("editing " + std::to_string(row) + "," + std::to_string(col));
        allow = !(row == 1 && col == 1);
    };
    Table().OnCellEndEdit = [&](TRVTableItemInfo& sender, int row, int col, bool clearing) {
        EXPECT_EQ(&sender, &Table());
        EXPECT_EQ(Ed->EditedCell().ItemNo, -1) << "told after the editor has gone";
        events.push_back("end " + std::to_string(row) + "," + std::to_string(col) + (clearing ? " clearing" : ""));
    };
    ClickCell(1, 1); // refused: no cell editor, no beep
    EXPECT_EQ(Edited(), std::make_pair(-1, -1));
    EXPECT_EQ(Doc.Beeps, 0);
    ClickCell(1, 0);
    EXPECT_EQ(Edited(), std::make_pair(1, 0));
    // Tab towards the refused cell keeps the caret in the cell it was in; the next click elsewhere
    // closes that cell's editor first.
    EXPECT_TRUE(Ed->TabInTable(false));
    EXPECT_EQ(Edited(), std::make_pair(1, 0));
    Ed->Active().KeyPressText(u"x");
    EXPECT_EQ(Grid(), "a|b|c/xd|e|f/g|h|i");
    ClickCell(2, 2);
    EXPECT_EQ(Edited(), std::make_pair(2, 2));
    // A click on the closed cell leaves the open one open.
    ClickCell(1, 1);
    EXPECT_EQ(Edited(), std::make_pair(2, 2));
    // Entering the edited cell again asks nothing.
    EXPECT_TRUE(Ed->EditCell(1, 2, 2));
    // Closing because the document goes tells it so.
    Ed->CloseInplace(true);
    EXPECT_EQ(events, (std::vector<std::string>{"editing 1,1", "editing 1,0", "editing 1,1", "editing 2,2", "end 1,0",
                                                "editing 1,1", "end 2,2 clearing"}));
    // The merged main cell is the one asked for.
    events.clear();
    ASSERT_TRUE(Ed->ChangeTable(1, [](TRVTableItemInfo& t) {
        t.MergeCells(0, 0, 2, 1, false);
        return true;
    }));
    EXPECT_TRUE(Ed->EditCell(1, 0, 1));
    EXPECT_EQ(events, std::vector<std::string>{"editing 0,0"});
}

TEST_F(TableEdit, FilledRowsAreEmptiedByUndoAndFilledAgainByRedo) {
    const std::string before = RVF();
    auto fill = [](TRVTableItemInfo& t, int row, int count) {
        for (int r = row; r < row + count; ++r)
            for (int c = 0; c < t.ColCount(); ++c) {
                TRVTableCellData& cell = *t.GetCells(r, c);
                cell.Clear();
                cell.AddNL(u"F", 0, 0);
            }
        t.DoAfterFillingRows(row, count + 7); // cut to the table
        return true;
    };
    ASSERT_TRUE(Ed->ChangeTable(1, [&](TRVTableItemInfo& t) { return fill(t, 1, 2); }));
    EXPECT_EQ(Grid(), "a|b|c/F|F|F/F|F|F");
    const std::string filled = RVF();
    Ed->Undo();
    EXPECT_EQ(Grid(), "a|b|c/||/||");
    EXPECT_EQ(testing::CheckTableGrid(Table()), "");
    Ed->Redo();
    EXPECT_EQ(RVF(), filled);
    Ed->Undo();
    EXPECT_EQ(Grid(), "a|b|c/||/||");
    EXPECT_NE(RVF(), before) << "what was there before the filling is not the undo's business";
    // Rows outside the table, and a table not changed through the editor, record nothing.
    ASSERT_FALSE(Ed->CanUndo());
    Ed->ChangeTable(1, [](TRVTableItemInfo& t) {
        t.DoAfterFillingRows(3, 1);
        t.DoAfterFillingRows(-1, 2);
        t.DoAfterFillingRows(0, 0);
        return true;
    });
    Table().DoAfterFillingRows(0, 3);
    EXPECT_FALSE(Ed->CanUndo());
    EXPECT_EQ(Grid(), "a|b|c/||/||");
}

TEST_F(TableEdit, ArrowsCrossCellEdgesAndLeaveTheTable) {
    struct Case {
        const char* rule;
        int row, col;
        bool atEnd;
        M move;
        int toRow, toCol;   // -1: out of the table
        int caretItem;      // when out: the caret's item
    };
    const Case cases[] = {
        {"left at a row's first cell goes to the row above's last", 1, 0, false, M::Left, 0, 2, -1},
        {"right at a row's last cell goes to the next row's first", 0, 2, true, M::Right, 1, 0, -1},
        {"down reaches the cell below", 0, 1, true, M::Down, 1, 1, -1},
        {"up reaches the cell above", 2, 2, false, M::Up, 1, 2, -1},
        {"left in the first cell leaves into the paragraph before", 0, 0, false, M::Left, -1, -1, 0},
        {"right in the last cell leaves into the paragraph after", 2, 2, true, M::Right, -1, -1, 2},
        {"down in the last row leaves after the table", 2, 0, true, M::Down, -1, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_TRUE(Ed->EditCell(1, c.row, c.col, c.atEnd));
        ASSERT_TRUE(Ed->ArrowInTable(c.move, false));
        if (c.toRow >= 0) {
            EXPECT_EQ(Edited(), std::make_pair(c.toRow, c.toCol));
        } else {
            EXPECT_EQ(Ed->InplaceEditor(), nullptr);
            EXPECT_EQ(Ed->Caret().ItemNo, c.caretItem);
        }
    }
}

TEST_F(TableEdit, AMoveOverACellEdgeWaitsForTheQueueAndIsDroppedWhenItsCellOrTableHasGone) {
    int told = 0;
    Ed->OnCallQueued = [&] { ++told; };
    struct Case {
        const char* rule;
        std::function<void(TRVEditor&)> meanwhile; // between the key and the queue's run
        int row, col;                              // the cell edited afterwards, -1: none
    };
    const Case cases[] = {
        {"run: the move happens", [](TRVEditor&) {}, 0, 1},
        {"the cell editor closed", [](TRVEditor& e) { e.CloseInplace(); }, -1, -1},
        {"another cell opened", [](TRVEditor& e) { e.EditCell(1, 2, 0); }, 2, 0},
        {"the same cell opened again", [](TRVEditor& e) { e.CloseInplace(), e.EditCell(1, 0, 0); }, 0, 0},
        // A structure change exchanges the table for a changed copy and closes the editor.
        {"the table replaced", [](TRVEditor& e) { e.InsertRows(true), e.EditCell(1, 0, 0); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        Ed->CloseInplace();
        ASSERT_TRUE(Ed->EditCell(1, 0, 0, true));
        told = 0;
        ASSERT_TRUE(Ed->ArrowInTable(M::Right, false));
        EXPECT_EQ(Edited(), std::make_pair(0, 0));
        EXPECT_EQ(told, 1);
        EXPECT_EQ(Ed->QueuedCallCount(), 1u);
        c.meanwhile(*Ed);
        Ed->RunQueuedCalls();
        EXPECT_EQ(Ed->QueuedCallCount(), 0u);
        EXPECT_EQ(Edited(), std::make_pair(c.row, c.col));
    }
    // Shift at the edge: the cell selection starts when the queue runs.
    ASSERT_TRUE(Ed->EditCell(1, 1, 1, true));
    ASSERT_TRUE(Ed->ArrowInTable(M::Right, true));
    EXPECT_FALSE(Table().IsCellSelected(1, 2));
    Ed->RunQueuedCalls();
    EXPECT_TRUE(Table().IsCellSelected(1, 1));
    EXPECT_TRUE(Table().IsCellSelected(1, 2));
}

TEST_F(TableEdit, ShiftArrowsSelectCellsAndBoldIsOneStepOverThem) {
    ASSERT_TRUE(Ed->EditCell(1, 0, 0, true));
    ASSERT_TRUE(Ed->ArrowInTable(M::Right, true));
    ASSERT_TRUE(Ed->ArrowInTable(M::Down, true));
    TRVTableItemInfo& t = Table();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(t.IsCellSelected(r, c), r < 2 && c < 2) << r << "," << c;
    const std::string before = RVF();
    const int changes = Changes;
    Ed->ApplyToSelectedCells([](TRVEditor& e) {
        e.ApplyTextStyleChange([](TFontInfo& f) { f.SetStyle(f.Style() | TFontStyle::fsBold); });
    });
    EXPECT_EQ(Changes, changes + 1);
    auto bold = [&](int r, int c) {
        const TRVTableCellData& cell = *t.GetCells(r, c);
        return Style.TextStyles()[cell.GetItem(0)->StyleNo].Style().Contains(TFontStyle::fsBold);
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(bold(r, c), r < 2 && c < 2) << r << "," << c;
    const std::string after = RVF();
    Ed->Undo();
    EXPECT_EQ(RVF(), before);
    Ed->Redo();
    EXPECT_EQ(RVF(), after);
    // Delete empties the selected cells.
    Ed->SelectCells(1, 1, 1, 1, 1);
    EXPECT_TRUE(Ed->ClearSelectedCells());
    EXPECT_EQ(Grid(), "a|b|c/d||/g||");
}

// Styles over cells by kind. Text style 1 is bold; template 0 ("Крупный") defines the size 20, template 1
// ("Акцент", its child) the colour red and right alignment: text made from template 1 has both, the rest
// as text style 0 (there is no "Normal" template).
TEST_F(TableEdit, StyleConversionsOverCellsByKind) {
    using K = TRVEStyleConversionType;
    const int bold = Style.AddTextStyle();
    Style.TextStyles().Items(bold).SetStyle({TFontStyle::fsBold});
    TRVStyleTemplate& large = Style.StyleTemplates().Add();
    large.SetName(u"Крупный");
    large.TextStyle().SetSize(20);
    large.SetValidTextProperties({TRVFontInfoProperty::rvfiSize});
    TRVStyleTemplate& accent = Style.StyleTemplates().Add();
    accent.SetName(u"Акцент");
    accent.TextStyle().SetColor(clRed);
    accent.SetValidTextProperties({TRVFontInfoProperty::rvfiColor});
    accent.ParaStyle().SetAlignment(TRVAlignment::rvaRight);
    accent.SetValidParaProperties1({TRVParaInfoProperty::rvpiAlignment});
    accent.SetParentId(large.Id());
    int conversions = 0;
    Ed->OnStyleConversion = [&](int, int userData, bool, int& newStyleNo) {
        ++conversions;
        if (userData == 7) newStyleNo = bold;
    };
    auto text = [&](int r, int c) -> const TFontInfo& {
        return Style.TextStyles()[Table().GetCells(r, c)->GetItem(0)->StyleNo];
    };
    auto para = [&](int r, int c) -> const TParaInfo& {
        return Style.ParaStyles()[Table().GetCells(r, c)->GetItem(0)->ParaNo];
    };
    auto isBold = [&](int r, int c) { return text(r, c).Style().Contains(TFontStyle::fsBold); };
    auto fromAccent = [&](int r, int c) {
        const TFontInfo& f = text(r, c);
        return f.Size() == 20 && f.Color() == clRed && f.FontName() == Style.TextStyles()[0].FontName() &&
               f.StyleTemplateId() == accent.Id() && f.ModifiedProperties().Empty();
    };
    auto centred = [&](int r, int c) { return para(r, c).Alignment() == TRVAlignment::rvaCenter; };
    auto right = [&](int r, int c) {
        return para(r, c).Alignment() == TRVAlignment::rvaRight && para(r, c).StyleTemplateId() == accent.Id();
    };
    enum class Target { SelectedCells, EditedCell, Nothing };
    const struct {
        const char* Rule;
        K Kind;
        int UserData;
        bool SelectedOnly;
        Target On; // a 2x2 selection from (0,0), or the cell (1,1) edited in place
        bool Done;
        const char* Changed; // "1" where a cell changed, row by row
        std::function<bool(int, int)> Check;
        int Conversions;
    } cases[] = {
        {"a text style on the selected cells, no conversion event", K::rvscTextStyle, bold, true, Target::SelectedCells,
         true, "110110000", isBold, 0},
        {"the text conversion, once per cell", K::rvscTextStyleConversion, 7, true, Target::SelectedCells, true,
         "110110000", isBold, 4},
        {"a paragraph style on every cell", K::rvscParaStyle, 1, false, Target::SelectedCells, true, "111111111",
         centred, 0},
        {"a text template on the edited cell", K::rvscTextStyleTemplate, 1, true, Target::EditedCell, true,
         "000010000", fromAccent, 0},
        {"a paragraph template on the selected cells", K::rvscParaStyleTemplate, 1, true, Target::SelectedCells, true,
         "110110000", right, 0},
        {"a template number past the templates", K::rvscTextStyleTemplate, 2, true, Target::SelectedCells, false,
         "000000000", nullptr, 0},
        {"a negative text style", K::rvscTextStyle, -1, true, Target::SelectedCells, false, "000000000", nullptr, 0},
        {"no selected or edited cell", K::rvscTextStyle, bold, true, Target::Nothing, false, "000000000", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rule);
        Ed->CloseInplace();
        Ed->DeselectCells();
        if (c.On == Target::SelectedCells) Ed->SelectCells(1, 0, 0, 1, 1);
        if (c.On == Target::EditedCell) {
            ASSERT_TRUE(Ed->EditCell(1, 1, 1));
        }
        const std::string before = RVF();
        const int beeps = Doc.Beeps;
        ASSERT_FALSE(Ed->CanUndo()) << "every earlier case was undone";
        conversions = 0;
        EXPECT_EQ(Ed->ApplyStyleConversionToSubRVDatas(c.UserData, c.SelectedOnly, c.Kind), c.Done);
        EXPECT_EQ(conversions, c.Conversions);
        if (!c.Done) {
            EXPECT_EQ(RVF(), before);
            EXPECT_EQ(Doc.Beeps, beeps + 1);
            EXPECT_FALSE(Ed->CanUndo());
            continue;
        }
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) EXPECT_EQ(c.Check(r, col), c.Changed[r * 3 + col] == '1') << r << "," << col;
        if (c.On == Target::EditedCell) {
            EXPECT_EQ(Edited(), std::make_pair(1, 1)) << "the cell editor opens again";
        }
        const std::string after = RVF();
        Ed->Undo();
        EXPECT_EQ(RVF(), before);
        EXPECT_FALSE(Ed->CanUndo()) << "one step";
        Ed->Redo();
        EXPECT_EQ(RVF(), after);
        Ed->Undo();
    }
}

// With cells selected the document's selection is their table: an edit of the document itself would
// replace the whole table, so each is refused with a beep and changes nothing.
TEST_F(TableEdit, DocumentEditsWhileCellsAreSelectedAreRefused) {
    const struct {
        const char* Rule;
        std::function<void(TRVEditor&)> Edit;
    } cases[] = {
        {"typing", [](TRVEditor& e) { e.KeyPressText(u"x"); }},
        {"inserted text", [](TRVEditor& e) { e.InsertText(u"y"); }},
        {"Enter", [](TRVEditor& e) { e.InsertParagraph(false); }},
        {"Backspace", [](TRVEditor& e) { e.Backspace(); }},
        {"deleting the selection", [](TRVEditor& e) { e.DeleteSelection(); }},
        {"a page break", [](TRVEditor& e) { e.InsertPageBreak(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rule);
        Ed->SelectCells(1, 0, 0, 1, 1);
        ASSERT_NE(Ed->CellSelectionTable(), nullptr);
        const std::string before = RVF();
        const int beeps = Doc.Beeps;
        c.Edit(Ed->Active());
        EXPECT_EQ(RVF(), before);
        EXPECT_GE(Doc.Beeps, beeps + 1);
        EXPECT_FALSE(Ed->CanUndo());
        EXPECT_NE(Ed->CellSelectionTable(), nullptr) << "the cells stay selected";
    }
    // The cells themselves still take commands: Delete empties them (one step).
    EXPECT_TRUE(Ed->ClearSelectedCells());
    EXPECT_EQ(Grid(), "||c/||f/g|h|i");
    // Undone after the cells were let go, the step's selection of their table comes back with its cells
    // selected, not as a selection of the whole table, which the next key would replace.
    ASSERT_TRUE(Ed->EditCell(1, 2, 2));
    Ed->Undo();
    EXPECT_EQ(Grid(), "a|b|c/d|e|f/g|h|i");
    EXPECT_NE(Ed->CellSelectionTable(), nullptr);
    const std::string before = RVF();
    Ed->KeyPressText(u"x");
    int tables = 0;
    for (int i = 0; i < Doc.ItemCount(); ++i) tables += dynamic_cast<TRVTableItemInfo*>(Doc.GetItem(i)) != nullptr;
    EXPECT_EQ(tables, 1) << "the key did not type over the table";
    Ed->Undo();
    EXPECT_EQ(RVF(), before);
}

TEST_F(TableEdit, CommandsAreOneStepEach) {
    struct Case {
        const char* rule;
        int row, col, rowOffs, colOffs; // the cells the command works on
        std::function<bool(TRVEditor&)> command;
        const char* grid;
    };
    const Case cases[] = {
        {"insert a row above", 1, 1, 0, 0, [](TRVEditor& e) { return e.InsertRows(false); }, "a|b|c/||/d|e|f/g|h|i"},
        {"insert a row below", 1, 1, 0, 0, [](TRVEditor& e) { return e.InsertRows(true); }, "a|b|c/d|e|f/||/g|h|i"},
        {"insert a column left", 0, 2, 0, 0, [](TRVEditor& e) { return e.InsertCols(false); }, "a|b||c/d|e||f/g|h||i"},
        {"insert a column right", 0, 2, 0, 0, [](TRVEditor& e) { return e.InsertCols(true); }, "a|b|c|/d|e|f|/g|h|i|"},
        {"delete rows of the selection", 0, 0, 1, 0, [](TRVEditor& e) { return e.DeleteRows(); }, "g|h|i"},
        {"delete a column", 1, 1, 0, 0, [](TRVEditor& e) { return e.DeleteCols(); }, "a|c/d|f/g|i"},
        {"merge 2x2 in reading order", 0, 0, 1, 1, [](TRVEditor& e) { return e.MergeCells(); }, "a+b+d+e|-|c/-|-|f/g|h|i"},
        {"split into 3 columns", 1, 1, 0, 0, [](TRVEditor& e) { return e.SplitCells(true, 3); }, "a|b|-|-|c/d|e|||f/g|h|-|-|i"},
    };
    const std::string start = RVF();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        if (c.rowOffs == 0 && c.colOffs == 0) {
            ASSERT_TRUE(Ed->EditCell(1, c.row, c.col));
        } else {
            Ed->SelectCells(1, c.row, c.col, c.rowOffs, c.colOffs);
        }
        const int changes = Changes;
        ASSERT_TRUE(c.command(*Ed));
        EXPECT_EQ(Changes, changes + 1);
        EXPECT_EQ(Grid(), c.grid);
        EXPECT_EQ(testing::CheckTableGrid(Table()), "");
        const std::string after = RVF();
        Ed->Undo();
        EXPECT_EQ(RVF(), start);
        Ed->Redo();
        EXPECT_EQ(RVF(), after);
        Ed->Undo();
        EXPECT_EQ(RVF(), start);
    }
}

TEST_F(TableEdit, UnmergeAndCellColourAreOneStepEach) {
    Ed->SelectCells(1, 0, 0, 1, 1);
    ASSERT_TRUE(Ed->MergeCells());
    const std::string merged = RVF();
    ASSERT_TRUE(Ed->EditCell(1, 0, 0));
    ASSERT_TRUE(Ed->UnmergeCells());
    EXPECT_EQ(Grid(), "a+b+d+e||c/||f/g|h|i");
    Ed->Undo();
    EXPECT_EQ(RVF(), merged);
    Ed->SelectCells(1, 2, 0, 0, 2);
    ASSERT_TRUE(Ed->SetCellColor(clYellow));
    EXPECT_EQ(Table().GetCells(2, 1)->Color(), clYellow);
    EXPECT_EQ(Table().GetCells(1, 2)->Color(), clNone);
    Ed->Undo();
    EXPECT_EQ(RVF(), merged);
    EXPECT_EQ(Table().GetCells(2, 1)->Color(), clNone);
}

TEST_F(TableEdit, SelectedCellsPasteAsATableIntoAnotherEditor) {
    RegisterRVItemTypes(); // as the program does at start-up: reading RVF makes tables
    Ed->SelectCells(1, 1, 1, 1, 1);
    TMemoryStream saved;
    ASSERT_TRUE(Doc.SaveRVFToStream(saved, true, clNone, nullptr, nullptr));
    testing::TEditFixture other;
    other.Doc.AddNL(u"x", 0, 0);
    other.Format();
    other.Loaded();
    saved.SetPosition(0);
    ASSERT_TRUE(other.Ed->InsertRVFFromStreamEd(saved)) << std::string(saved.View());
    TRVTableItemInfo* pasted = nullptr;
    for (int i = 0; i < other.Doc.ItemCount() && !pasted; ++i) pasted = dynamic_cast<TRVTableItemInfo*>(other.Doc.GetItem(i));
    ASSERT_NE(pasted, nullptr) << std::string(saved.View());
    EXPECT_EQ(CellTexts(*pasted), "e|f/h|i");
}

TEST_F(TableEdit, APageBreakInACellIsRefusedWithABeep) {
    const std::string before = RVF();
    ClickCell(1, 1);
    ASSERT_EQ(Edited(), std::make_pair(1, 1));
    const int beeps = Doc.Beeps;
    EXPECT_FALSE(Ed->Active().InsertPageBreak());
    EXPECT_EQ(Doc.Beeps, beeps + 1);
    Ed->FinalizeUndoGroup();
    EXPECT_EQ(RVF(), before);
    EXPECT_FALSE(Ed->CanUndo());
    // In the main text it is made.
    Ed->ClickAt(1, 1, false);
    EXPECT_TRUE(Ed->Active().InsertPageBreak());
    EXPECT_TRUE(Doc.GetItem(0)->PageBreakBefore());
}

// The cell editor's bounds: the edited cell's rectangle in the document, its document starting the cell
// padding inside (where the hit-tester places the cell's content). They follow the cell when the table
// moves and when its padding changes; the caret stays inside them.
TEST_F(TableEdit, TheCellEditorsBoundsFollowItsCellAndHoldItsCaret) {
    auto expectOnCell = [this](int row, int col) {
        const TRectF b = Ed->InplaceBounds();
        double mx = 0, my = 0, x = 0, y = 0;
        Ed->InplaceMargins(mx, my);
        ASSERT_TRUE(RVCellOrigin(Doc, Ed->EditedCell().ItemNo, row, col, x, y));
        EXPECT_EQ(b.Left + mx, x);
        EXPECT_EQ(b.Top + my, y);
        EXPECT_EQ(mx, Table().CellHPadding());
        EXPECT_EQ(my, Table().CellVPadding());
        EXPECT_EQ(b.Width(), Table().GetCells(row, col)->Width);
        const TRectF caret = Ed->CaretRect();
        EXPECT_FALSE(caret.IsEmpty());
        EXPECT_TRUE(caret.Left >= b.Left && caret.Right <= b.Right && caret.Top >= b.Top && caret.Bottom <= b.Bottom);
    };
    EXPECT_TRUE(Ed->InplaceBounds().IsEmpty());
    ASSERT_TRUE(Ed->EditCell(1, 1, 2));
    expectOnCell(1, 2);
    const double top = Ed->InplaceBounds().Top;
    // A paragraph before the table moves the table down: the bounds go with it, the cell still edited.
    Ed->CloseInplace();
    Ed->SetSelectionBounds(0, 1, 0, 1);
    ASSERT_TRUE(Ed->InsertParagraph(false));
    const int tableNo = 2;
    auto* moved = dynamic_cast<TRVTableItemInfo*>(Doc.GetItem(tableNo));
    ASSERT_NE(moved, nullptr);
    ASSERT_TRUE(Ed->EditCell(tableNo, 1, 2));
    Ed->Active().KeyPressText(u"x");
    EXPECT_GT(Ed->InplaceBounds().Top, top);
    double x = 0, y = 0;
    ASSERT_TRUE(RVCellOrigin(Doc, tableNo, 1, 2, x, y));
    EXPECT_EQ(Ed->InplaceBounds().Top + moved->CellVPadding(), y);
    // New padding: the editor reopened on the cell takes it as its margins.
    ASSERT_TRUE(Ed->ChangeTable(tableNo, [](TRVTableItemInfo& t) {
        t.SetCellPadding(6);
        return true;
    }));
    EXPECT_TRUE(Ed->EditCell(tableNo, 1, 2));
    double mx = 0, my = 0;
    Ed->InplaceMargins(mx, my);
    EXPECT_EQ(mx, 6);
    EXPECT_EQ(my, 6);
    EXPECT_FALSE(moved->State.Contains(TRVTableState::rvtsFormatInplace));
    ASSERT_TRUE(RVCellOrigin(Doc, tableNo, 1, 2, x, y));
    EXPECT_EQ(Ed->InplaceBounds().Left + mx, x);
}

// A word wider than its cell's best width: the column grows to hold it (the layout never makes a cell
// narrower than its widest word), so the cell editor's document stays inside its bounds and so does the
// caret after the word. Bounds wider than 10000 pixels are cut and the editor knows it.
TEST_F(TableEdit, TheCellEditorHoldsItsDocumentAndCutsWideBounds) {
    ASSERT_TRUE(Ed->ChangeTable(1, [](TRVTableItemInfo& t) {
        t.SetCellBestWidth(30, 0, 0);
        return true;
    }));
    ASSERT_TRUE(Ed->EditCell(1, 0, 0));
    Ed->Active().KeyPressText(u"averyveryverylongunbreakableword");
    Ed->Active().KeyMove(TRVEditor::TMove::DocEnd, false);
    const TRectF b = Ed->InplaceBounds(), caret = Ed->CaretRect();
    EXPECT_GT(b.Width(), 30);
    EXPECT_FALSE(Ed->InplaceWiderThanBounds());
    EXPECT_FALSE(caret.IsEmpty());
    EXPECT_TRUE(caret.Right <= b.Right && caret.Left >= b.Left) << caret.Left << " " << b.Right;
    Ed->SetInplaceBounds(5, 6, 20000, 40);
    EXPECT_EQ(Ed->InplaceBounds(), (TRectF{5, 6, 10005, 46}));
    EXPECT_TRUE(Ed->InplaceWiderThanBounds());
}

// Entering a table from each side: from the left its first cell (caret at the start), from the right
// the main cell at its bottom-right corner (caret at the end), from above or below the cell of the
// first or last row under the given x (the caret there at x: here the start of the text).
TEST_F(TableEdit, EnteringATableFromEachSide) {
    auto xOf = [this](int row, int col) {
        double x = 0, y = 0;
        EXPECT_TRUE(RVCellOrigin(Doc, 1, row, col, x, y));
        return x + 1;
    };
    struct Case {
        const char* rule;
        TRVEnterDirection from;
        double x;
        std::pair<int, int> cell;
        bool atEnd;
    };
    const Case cases[] = {
        {"from the left: the first cell", TRVEnterDirection::rvedLeft, 0, {0, 0}, false},
        {"from the right: the last cell", TRVEnterDirection::rvedRight, 0, {2, 2}, true},
        {"from above: first row under x", TRVEnterDirection::rvedTop, xOf(0, 2), {0, 2}, false},
        {"from below: last row under x", TRVEnterDirection::rvedBottom, xOf(2, 1), {2, 1}, false},
        {"from above, left of the table: column 0", TRVEnterDirection::rvedTop, -50, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        Ed->CloseInplace();
        ASSERT_TRUE(Ed->EnterItem(1, c.from, c.x));
        EXPECT_EQ(Edited(), c.cell);
        const TRVPosition caret = Ed->InplaceEditor()->Caret();
        EXPECT_EQ(caret.Offs, c.atEnd ? 2 : 1);
    }
    // The merged cell covering the bottom-right corner is the one entered from the right.
    Ed->SelectCells(1, 1, 1, 1, 1);
    ASSERT_TRUE(Ed->MergeCells());
    Ed->CloseInplace();
    ASSERT_TRUE(Ed->EnterItem(1, TRVEnterDirection::rvedRight, 0));
    EXPECT_EQ(Edited(), std::make_pair(1, 1));
    // The caret below the table, over column 1, goes up into the last row's cell there.
    Ed->CloseInplace();
    Ed->ClickAt(xOf(2, 0) + 0.5, 1e6, false);
    ASSERT_EQ(Ed->Caret().ItemNo, 2);
    Ed->KeyMove(TRVEditor::TMove::Up, false);
    EXPECT_EQ(Edited(), std::make_pair(2, 0));
}

// Up and Down move line by line through the cells of a column and out of the table at both ends, the
// caret keeping its x all the way (within half a character: the fake measurer's characters are 10 wide).
TEST_F(TableEdit, UpAndDownMoveRowByRowAtTheCaretsX) {
    auto typeInto = [this](int row, int col, const char16_t* text) {
        ASSERT_TRUE(Ed->EditCell(1, row, col, true));
        Ed->Active().InsertText(text);
        Ed->CloseInplace();
    };
    typeInto(0, 1, u"bbbbbbb");
    typeInto(1, 1, u"eeeeeee\neeeeeeee");
    typeInto(2, 1, u"hhhhhhh");
    Ed->SetSelectionBounds(0, 4, 0, 4);
    Ed->InsertText(u" of the page, wide enough");
    Ed->SetSelectionBounds(2, 4, 2, 4);
    Ed->InsertText(u" of the page, wide enough");
    Ed->ClearUndo();
    ASSERT_EQ(Grid(), "a|bbbbbbbb|c/d|eeeeeeee+eeeeeeee|f/g|hhhhhhhh|i");
    ASSERT_TRUE(Ed->EditCell(1, 1, 1));
    Ed->InplaceEditor()->SetSelectionBounds(1, 5, 1, 5);
    const double x = Ed->CaretRect().Left;
    struct Step {
        M move;
        int row, col; // the edited cell; -1: out of the table
        int item;     // the cell's paragraph, or the document's item when out
    };
    const Step steps[] = {{M::Up, 1, 1, 0},   {M::Up, 0, 1, 0},   {M::Up, -1, -1, 0}, {M::Down, 0, 1, 0},
                          {M::Down, 1, 1, 0}, {M::Down, 1, 1, 1}, {M::Down, 2, 1, 0}, {M::Down, -1, -1, 2},
                          {M::Up, 2, 1, 0}};
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        Ed->KeyMove(step.move, false);
        EXPECT_EQ(Edited(), std::make_pair(step.row, step.col));
        const TRVEditor& caretEditor = Ed->InplaceEditor() ? *Ed->InplaceEditor() : *Ed;
        EXPECT_EQ(caretEditor.Caret().ItemNo, step.item);
        EXPECT_NEAR(Ed->CaretRect().Left, x, 5);
    }
}

// Typing at the end of a cell, Home, typing again: two undo steps, as in the text around the table;
// while the cell is edited undo and redo stay in it, and once it is closed each step is the document's
// own, undo opening the cell again.
TEST_F(TableEdit, ACaretMoveEndsAnUndoStepInACell) {
    const std::string start = RVF();
    ASSERT_TRUE(Ed->EditCell(1, 1, 1, true));
    Ed->Active().KeyPressText(u"x");
    Ed->KeyMove(M::LineStart, false);
    Ed->Active().KeyPressText(u"y");
    ASSERT_EQ(Grid(), "a|b|c/d|yex|f/g|h|i");
    const std::string typed = RVF();
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "in the cell");
        if (closed) Ed->CloseInplace();
        ASSERT_TRUE(Ed->CanUndo());
        Ed->Undo();
        EXPECT_EQ(Grid(), "a|b|c/d|ex|f/g|h|i");
        EXPECT_EQ(Edited(), std::make_pair(1, 1));
        EXPECT_EQ(Ed->InplaceEditor()->Caret(), (TRVPosition{0, 1})) << "where the second typing began";
        Ed->Undo();
        EXPECT_EQ(RVF(), start);
        EXPECT_EQ(Edited(), std::make_pair(1, 1));
        EXPECT_FALSE(Ed->CanUndo());
        Ed->Redo();
        EXPECT_EQ(Grid(), "a|b|c/d|ex|f/g|h|i");
        Ed->Redo();
        EXPECT_EQ(RVF(), typed);
        EXPECT_FALSE(Ed->CanRedo());
    }
}

// Backspace and Delete beside a table never delete it: the caret goes into the table (an empty
// paragraph on the caret's side goes first); only a selection holding the table deletes it.
TEST_F(TableEdit, OneKeyBesideATableNeverDeletesIt) {
    const std::string start = RVF();
    struct Case {
        const char* rule;
        bool emptyParagraph;               // an empty paragraph on the caret's side of the table
        bool forward;                      // a key that deletes forward
        std::function<void(TRVEditor&)> key;
        TRVPosition caret;                 // where the key is pressed (without an empty paragraph)
        std::pair<int, int> cell;          // the cell the caret goes into
        bool emptyGone;
    };
    auto backspace = [](TRVEditor& e) { e.Backspace(); };
    auto del = [](TRVEditor& e) { e.DeleteForward(); };
    auto wordBack = [](TRVEditor& e) { e.DeleteWordBack(); };
    auto wordForward = [](TRVEditor& e) { e.DeleteWordForward(); };
    const Case cases[] = {
        {"Backspace at the start of the paragraph after it", false, false, backspace, {2, 1}, {2, 2}, false},
        {"Ctrl+Backspace there", false, false, wordBack, {2, 1}, {2, 2}, false},
        {"Delete at the end of the paragraph before it", false, true, del, {0, 4}, {0, 0}, false},
        {"Ctrl+Delete there", false, true, wordForward, {0, 4}, {0, 0}, false},
        {"Backspace with the caret right after it", false, false, backspace, {1, 1}, {2, 2}, false},
        {"Delete with the caret right before it", false, true, del, {1, 0}, {0, 0}, false},
        {"Backspace in an empty paragraph after it", true, false, backspace, {}, {2, 2}, true},
        {"Delete in an empty paragraph before it", true, true, del, {}, {0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        Ed->CloseInplace();
        if (c.emptyParagraph) {
            // Enter at the end of "top" (before the table) or at the start of "end" (after it); the
            // caret in the new empty paragraph.
            Ed->SetSelectionBounds(c.forward ? 0 : 2, c.forward ? 4 : 1, c.forward ? 0 : 2, c.forward ? 4 : 1);
            Ed->InsertParagraph(false);
            if (!c.forward) Ed->MoveCaret(M::Left, false);
            ASSERT_EQ(Doc.ItemCount(), 4);
            ASSERT_EQ(Doc.ItemLength(Ed->Caret().ItemNo), 0);
        } else {
            Ed->SetSelectionBounds(c.caret.ItemNo, c.caret.Offs, c.caret.ItemNo, c.caret.Offs);
        }
        const std::string before = RVF();
        c.key(*Ed);
        int tables = 0;
        for (int i = 0; i < Doc.ItemCount(); ++i) tables += dynamic_cast<TRVTableItemInfo*>(Doc.GetItem(i)) != nullptr;
        ASSERT_EQ(tables, 1);
        EXPECT_EQ(Grid(), "a|b|c/d|e|f/g|h|i");
        EXPECT_EQ(Edited(), c.cell);
        if (c.emptyGone) {
            EXPECT_EQ(RVF(), start) << "the empty paragraph went, nothing else";
            Ed->Undo();
            EXPECT_EQ(RVF(), before);
            Ed->Undo(); // the empty paragraph
        } else {
            EXPECT_EQ(RVF(), before);
            EXPECT_FALSE(Ed->CanUndo());
        }
        EXPECT_EQ(RVF(), start);
    }
    // A selection from "top" into "end" holds the table: Delete takes it with the text.
    Ed->CloseInplace();
    Ed->SetSelectionBounds(0, 3, 2, 2);
    EXPECT_TRUE(Ed->DeleteForward());
    ASSERT_EQ(Doc.ItemCount(), 1);
    EXPECT_EQ(Doc.GetItemTextW(0), u"tond");
}

// Shift+arrow at the edited cell's edge starts a cell selection; arrows back onto that cell end it
// and open the cell editor again with the selection it had.
TEST_F(TableEdit, AKeyboardCellSelectionBackOnItsCellReopensTheEditorWithItsSelection) {
    ASSERT_TRUE(Ed->EditCell(1, 1, 1));
    Ed->InplaceEditor()->SetSelectionBounds(0, 1, 0, 2);
    Ed->KeyMove(TRVEditor::TMove::Right, true);
    ASSERT_NE(Ed->CellSelectionTable(), nullptr);
    EXPECT_EQ(Ed->EditedCell().ItemNo, -1);
    EXPECT_TRUE(Table().IsCellSelected(1, 2));
    Ed->KeyMove(TRVEditor::TMove::Down, true);
    EXPECT_TRUE(Table().IsCellSelected(2, 2));
    Ed->KeyMove(TRVEditor::TMove::Up, true);
    Ed->KeyMove(TRVEditor::TMove::Left, true);
    EXPECT_EQ(Ed->CellSelectionTable(), nullptr);
    ASSERT_EQ(Edited(), std::make_pair(1, 1));
    int a = 0, ao = 0, b = 0, bo = 0;
    Ed->InplaceEditor()->GetSelectionBounds(a, ao, b, bo, false);
    EXPECT_EQ(std::vector({a, ao, b, bo}), std::vector({0, 1, 0, 2}));
    // A selection made with the mouse does not bring back an editor.
    Ed->SelectCells(1, 0, 0, 0, 1);
    Ed->KeyMove(TRVEditor::TMove::Left, true);
    EXPECT_NE(Ed->CellSelectionTable(), nullptr);
    EXPECT_EQ(Ed->EditedCell().ItemNo, -1);
}

// While cells are selected as cells the document has no caret of its own (its selection is their table):
// none stands beside the table, however the cells were selected. Letting them go with an arrow edits
// the anchor cell, and the caret stands in it.
TEST_F(TableEdit, NoCaretIsDrawnWhileCellsAreSelected) {
    const struct {
        const char* rule;
        std::function<void()> select;
    } cases[] = {
        {"dragged over with the mouse",
         [this] {
             ClickCell(0, 0);
             double x = 0, y = 0;
             ASSERT_TRUE(RVCellOrigin(Doc, 1, 1, 1, x, y));
             Ed->DragTo(x + 0.5, y + 2);
         }},
        {"shift and an arrow in a cell",
         [this] {
             ASSERT_TRUE(Ed->EditCell(1, 0, 0, true));
             Ed->KeyMove(M::Down, true);
         }},
        {"selected by the command", [this] { Ed->SelectCells(1, 0, 0, 2, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        c.select();
        ASSERT_NE(Ed->CellSelectionTable(), nullptr);
        EXPECT_TRUE(Ed->CaretRect().IsEmpty());
        Ed->KeyMove(M::Right, false);
        ASSERT_EQ(Edited(), std::make_pair(0, 0));
        const TRectF caret = Ed->CaretRect(), b = Ed->InplaceBounds();
        EXPECT_FALSE(caret.IsEmpty());
        EXPECT_TRUE(caret.Left >= b.Left && caret.Right <= b.Right && caret.Top >= b.Top && caret.Bottom <= b.Bottom);
        Ed->CloseInplace();
    }
}

// Undo and redo give back the step's selection: the cells selected as cells when the step was made over
// them (no caret then), else the caret in the text, and cells selected meanwhile are let go. The next
// key goes where the caret is shown.
TEST_F(TableEdit, UndoAndRedoGiveBackTheStepsSelectionWithItsCells) {
    auto selected = [this] {
        std::string s;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) s += Table().IsCellSelected(r, c) ? '1' : '0';
        return s;
    };
    const std::string start = RVF();
    Ed->SelectCells(1, 0, 0, 1, 1);
    ASSERT_TRUE(Ed->TypeIntoSelectedCells(u"X"));
    EXPECT_EQ(Grid(), "X||c/||f/g|h|i");
    Ed->Undo();
    EXPECT_EQ(RVF(), start);
    EXPECT_NE(Ed->CellSelectionTable(), nullptr);
    EXPECT_EQ(selected(), "110110000");
    EXPECT_TRUE(Ed->CaretRect().IsEmpty());
    Ed->Redo();
    EXPECT_EQ(Grid(), "X||c/||f/g|h|i");
    EXPECT_EQ(selected(), "110110000");
    EXPECT_TRUE(Ed->CaretRect().IsEmpty());
    Ed->Undo();
    // A step in the text, undone while cells are selected.
    Ed->DeselectCells();
    Ed->SetSelectionBounds(0, 4, 0, 4);
    Ed->KeyPressText(u"Q");
    Ed->SelectCells(1, 1, 1, 1, 1);
    Ed->Undo();
    EXPECT_EQ(Doc.GetItemTextW(0), u"top");
    EXPECT_EQ(Ed->CellSelectionTable(), nullptr);
    EXPECT_EQ(selected(), "000000000");
    const TRectF caret = Ed->CaretRect();
    EXPECT_FALSE(caret.IsEmpty());
    const TRectF afterTop = RVCaretRect(Formatter, {0, 4});
    EXPECT_EQ(std::vector({caret.Left, caret.Top, caret.Bottom}), std::vector({afterTop.Left, afterTop.Top, afterTop.Bottom}));
    Ed->Active().KeyPressText(u"W");
    EXPECT_EQ(Doc.GetItemTextW(0), u"topW");
    EXPECT_EQ(Grid(), "a|b|c/d|e|f/g|h|i");
}

} // namespace table_edit_test
} // namespace brimlow
