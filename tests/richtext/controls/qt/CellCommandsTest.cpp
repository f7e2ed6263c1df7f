// The editor control's commands where the caret is: every editing call the program makes lands at the
// caret in the main text, in an edited cell and in an edited cell of a table nested in a cell; select
// all from a cell takes the whole document and copies it; the replace dialog in cells; Shift+Tab keeps
// the focus in an editor that wants tabs; typing over selected cells replaces their text.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/RVDialogs.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVTable.h"
#include "testing/CellDocuments.h"
#include "testing/RecipeFixture.h"
#include "tests/richtext/controls/core/EditorTestSupport.h"

namespace brimlow {
namespace cell_commands_test {

using testing::DocumentOutline;

const char* const kStart = "top/{a|b/{n1|n2|n3|n4}/after|c|d}/end";

// kStart with word (a whole entry: between the outline's separators) replaced by replacement.
std::string Replaced(const std::string& word, const std::string& replacement) {
    const std::string s = kStart;
    auto separator = [](char c) { return c == '/' || c == '{' || c == '|' || c == '}'; };
    for (size_t at = s.find(word); at != std::string::npos; at = s.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || separator(s[at - 1])) && (end == s.size() || separator(s[end])))
            return s.substr(0, at) + replacement + s.substr(end);
    }
    ADD_FAILURE() << word << " is no entry of the outline";
    return s;
}

std::unique_ptr<TGraphic> Picture() {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromBytes(testing::BmpBytes(8, 6));
    return bitmap;
}

class CellCommands : public ::testing::Test {
protected:
    CellCommands() {
        testing::SetUpRecipeStyles(style);
        ed = new ZIdodUvezEdit(&window);
        ed->SetStyle(&style);
        ed->SetOptions(ed->Options() | TRVOption::rvoTagsArePChars);
        ed->SetRVFOptions(ed->RVFOptions() | TRVFOption::rvfoSavePicturesBody);
        // The program's conversion: every style to style 2.
        ed->OnStyleConversion = [](ZIdodUvezEdit*, int, int, bool, int& newStyleNo) { newStyleNo = 2; };
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(ed);
        line = new QLineEdit(&window);
        layout->addWidget(line);
        window.resize(500, 400);
        window.show();
        Reload();
        ed->setFocus();
        QApplication::setActiveWindow(&window);
    }
    void Reload() {
        ed->Clear();
        testing::AddNestedTables(ed->RVData());
        ed->Format();
        ed->EnsureFormatted();
    }
    TRVTableItemInfo& Table() { return *dynamic_cast<TRVTableItemInfo*>(ed->RVData().GetItem(1)); }
    TRVTableItemInfo& Nested() { return *dynamic_cast<TRVTableItemInfo*>(Table().GetCells(0, 1)->GetItem(1)); }
    // The caret at the end of a word: "top" in the main text, "a" in cell (0, 0) edited, or "n1" in the
    // nested table's cell (0, 0) edited inside cell (0, 1).
    void CaretAfter(const std::string& word) {
        if (word == "top") {
            ed->SetSelectionBounds(0, 4, 0, 4);
        } else if (word == "a") {
            ASSERT_TRUE(ed->Editor().EditCell(1, 0, 0, true));
        } else {
            ASSERT_TRUE(ed->Editor().EditCell(1, 0, 1));
            ASSERT_TRUE(ed->Editor().InplaceEditor()->EditCell(1, 0, 0, true));
        }
    }
    // The word before the caret selected (offsets of the document the caret is in).
    void SelectWordBeforeCaret() {
        const int item = ed->CurItemNo();
        ed->SetSelectionBounds(item, 1, item, ed->OffsetInCurItem());
    }
    // The cells being edited, outermost first.
    std::vector<TRVEditor::TCellRef> EditedCells() {
        std::vector<TRVEditor::TCellRef> cells;
        for (TRVEditor* e = &ed->Editor(); e->InplaceEditor(); e = e->InplaceEditor()) cells.push_back(e->EditedCell());
        return cells;
    }

    TRVStyle style;
    QWidget window;
    ZIdodUvezEdit* ed = nullptr;
    QLineEdit* line = nullptr;
};

// Each call the program makes, at the caret in the main text, in a cell and in a nested cell: the
// outline changes at that word only, and the cell editors stay open where they were.
TEST_F(CellCommands, EditingCallsActWhereTheCaretIs) {
    struct Call {
        const char* name;
        std::function<bool(ZIdodUvezEdit&, const std::string& word)> run;
        const char* result; // the word's entry afterwards, W standing for the word
    };
    const Call calls[] = {
        {"InsertText", [](ZIdodUvezEdit& e, const std::string&) { return e.InsertText(u"°C"); }, "W°C"},
        {"InsertStringTag", [](ZIdodUvezEdit& e, const std::string&) { return e.InsertStringTag(u"L", TRVTag::FromString(u"x")); }, "WL@x"},
        {"InsertPicture",
         [](ZIdodUvezEdit& e, const std::string&) {
             std::unique_ptr<TGraphic> g = Picture();
             return e.InsertPicture("p.bmp", g, TRVVAlign::rvvaBaseline);
         },
         "W#"},
        {"picture info of the picture inserted",
         [](ZIdodUvezEdit& e, const std::string&) {
             std::unique_ptr<TGraphic> g = Picture();
             AnsiString name;
             TGraphic* graphic = nullptr;
             TRVVAlign align{};
             TRVTag tag;
             return e.InsertPicture("p.bmp", g, TRVVAlign::rvvaBaseline) &&
                    e.GetCurrentPictureInfo(name, graphic, align, tag) && name == "p.bmp" &&
                    e.SetCurrentItemExtraIntProperty(TRVExtraItemProperty::rvepImageWidth, 16, true) &&
                    e.SetCurrentPictureInfo(name, Picture(), align, TRVTag::FromString(u"p"));
         },
         "W#@p"},
        {"InsertBreak", [](ZIdodUvezEdit& e, const std::string&) { return e.InsertBreak(1, TRVBreakStyle::rvbsLine, clNone); }, "W/-/"},
        {"SetCurrentTag", [](ZIdodUvezEdit& e, const std::string&) { return e.SetCurrentTag(TRVTag::FromString(u"t")); }, "W@t"},
        {"GetSelText of the selected word",
         [this](ZIdodUvezEdit& e, const std::string& word) {
             SelectWordBeforeCaret();
             return e.GetSelText() == Utf8ToUtf16(word);
         },
         "W"},
        {"the input method's text around the caret",
         [](ZIdodUvezEdit& e, const std::string& word) {
             return e.inputMethodQuery(Qt::ImSurroundingText).toString() == QString::fromStdString(word) &&
                    e.inputMethodQuery(Qt::ImCursorPosition).toInt() == static_cast<int>(word.size());
         },
         "W"},
        {"DeleteSelection",
         [this](ZIdodUvezEdit& e, const std::string&) {
             SelectWordBeforeCaret();
             return e.DeleteSelection();
         },
         ""},
        {"ApplyStyleConversion on the selected word",
         [this](ZIdodUvezEdit& e, const std::string&) {
             SelectWordBeforeCaret();
             e.ApplyStyleConversion(4);
             return true;
         },
         "W:2"},
        {"an undo group is one step",
         [](ZIdodUvezEdit& e, const std::string&) {
             e.BeginUndoGroup(TRVUndoType::rvutInsert);
             e.InsertText(u"x");
             e.InsertText(u"y");
             e.EndUndoGroup();
             e.Undo();
             return !e.CanUndo();
         },
         "W"},
    };
    for (const std::string word : {"top", "a", "n1"}) {
        for (const Call& call : calls) {
            SCOPED_TRACE(word + ": " + call.name);
            Reload();
            CaretAfter(word);
            const auto cells = EditedCells();
            ASSERT_TRUE(call.run(*ed, word));
            std::string result = call.result;
            if (const size_t w = result.find('W'); w != std::string::npos) result.replace(w, 1, word);
            EXPECT_EQ(DocumentOutline(ed->RVData()), Replaced(word, result));
            const auto after = EditedCells();
            ASSERT_EQ(after.size(), cells.size());
            for (size_t i = 0; i < cells.size(); ++i) {
                EXPECT_EQ(after[i].ItemNo, cells[i].ItemNo);
                EXPECT_EQ(after[i].Row, cells[i].Row);
                EXPECT_EQ(after[i].Col, cells[i].Col);
            }
        }
    }
}

// The styles of typing the control reports are the edited cell's, and the change events come as the
// cell editor opens and closes (the program's font boxes follow them).
TEST_F(CellCommands, StylesOfTypingFollowTheCellEditor) {
    TRVTableCellData& cell = *Table().GetCells(1, 0);
    cell.Clear();
    cell.AddNL(u"c", 2, 1);
    ed->Format();
    ed->SetSelectionBounds(0, 2, 0, 2);
    std::vector<std::pair<int, int>> told; // text and paragraph style at each event
    ed->OnCurTextStyleChanged = [&](ZIdodUvezEdit* e) { told.emplace_back(e->CurTextStyleNo(), e->CurParaStyleNo()); };
    ASSERT_TRUE(ed->Editor().EditCell(1, 1, 0));
    EXPECT_EQ(ed->CurTextStyleNo(), 2);
    EXPECT_EQ(ed->CurParaStyleNo(), 1);
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{2, 1}}));
    ed->Editor().CloseInplace();
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{2, 1}, {0, 0}}));
}

// Ctrl+A and SelectAll in a nested cell: the cell editors close, the whole document is selected, and
// copy puts all of it (the tables too) on the clipboard.
TEST_F(CellCommands, SelectAllInACellSelectsTheDocumentAndCopyTakesItAll) {
    RegisterRVItemTypes();
    const std::function<void()> ways[] = {[this] { QTest::keyClick(ed, Qt::Key_A, Qt::ControlModifier); },
                                          [this] { ed->SelectAll(); }};
    for (const auto& selectAll : ways) {
        Reload();
        CaretAfter("n1");
        selectAll();
        EXPECT_TRUE(EditedCells().empty());
        int startNo, startOffs, endNo, endOffs;
        ed->GetSelectionBounds(startNo, startOffs, endNo, endOffs, true);
        EXPECT_EQ(std::vector({startNo, startOffs, endNo, endOffs}), std::vector({0, 1, 2, 4}));
        QApplication::clipboard()->clear();
        QTest::keyClick(ed, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        ASSERT_TRUE(mime && mime->hasFormat(QString::fromLatin1(kRVFMimeType)));
        ZIdodUvezEdit other;
        other.SetStyle(&style);
        other.SetOptions(other.Options() | TRVOption::rvoTagsArePChars);
        other.Format();
        ASSERT_TRUE(other.PasteMimeData(*mime));
        EXPECT_EQ(DocumentOutline(other.RVData()), kStart);
    }
}

// The replace dialog while a cell is edited: find next selects the match in the cell, replace changes
// it there, replace all covers the cells and nested cells as one undo step.
TEST_F(CellCommands, ReplaceInCellsFromTheDialog) {
    CaretAfter("a");
    TRVReplaceDialog dialog(*ed);
    dialog.FindEdit->setText(QStringLiteral("n"));
    dialog.ReplaceEdit->setText(QStringLiteral("N"));
    dialog.MatchCase->setChecked(true);
    QTest::mouseClick(dialog.FindNextButton, Qt::LeftButton);
    EXPECT_EQ(ed->GetSelText(), u"n");
    QTest::mouseClick(dialog.ReplaceButton, Qt::LeftButton);
    EXPECT_EQ(DocumentOutline(ed->RVData()), "top/{a|b/{N1|n2|n3|n4}/after|c|d}/end");
    QTest::mouseClick(dialog.ReplaceAllButton, Qt::LeftButton);
    EXPECT_EQ(dialog.Status->text(), QStringLiteral("Заменено: 4"));
    EXPECT_EQ(DocumentOutline(ed->RVData()), "top/{a|b/{N1|N2|N3|N4}/after|c|d}/eNd");
    ed->Undo();
    EXPECT_EQ(DocumentOutline(ed->RVData()), "top/{a|b/{N1|n2|n3|n4}/after|c|d}/end");
}

// Shift+Tab in the main text of an editor that wants tabs: the focus stays and the next key types.
TEST_F(CellCommands, ShiftTabOutsideACellKeepsTheFocusWhenTheEditorWantsTabs) {
    ed->SetEditorOptions(TRVEditorOptions{TRVEditorOption::rvoWantTabs});
    ed->SetSelectionBounds(0, 4, 0, 4);
    QTest::keyClick(ed, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(ed->hasFocus());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
    EXPECT_EQ(ed->RVData().GetItemTextW(0), u"topx");
    // Without the option Shift+Tab moves the focus as usual.
    ed->SetEditorOptions({});
    QTest::keyClick(ed, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(ed->hasFocus());
}

// A key typed over selected cells empties them and types into the first; one undo step. Selected cells
// of a nested table take Delete and typed keys as well; DeleteSelection and cut empty selected cells.
TEST_F(CellCommands, TypingOverSelectedCellsReplacesTheirText) {
    ed->Editor().SelectCells(1, 0, 1, 1, -1);
    ASSERT_NE(ed->Editor().CellSelectionTable(), nullptr);
    QTest::keyClick(ed, Qt::Key_Z);
    EXPECT_EQ(DocumentOutline(ed->RVData()), "top/{z|||}/end");
    QTest::keyClick(ed, Qt::Key_Y);
    EXPECT_EQ(DocumentOutline(ed->RVData()), "top/{zy|||}/end");
    ed->Undo();
    ed->Undo();
    EXPECT_EQ(DocumentOutline(ed->RVData()), kStart);
    // Cells of the nested table selected inside cell (0, 1): Delete empties them, a key types there.
    ASSERT_TRUE(ed->Editor().EditCell(1, 0, 1));
    ed->Editor().InplaceEditor()->SelectCells(1, 0, 0, 0, 1);
    QTest::keyClick(ed, Qt::Key_Delete);
    EXPECT_EQ(DocumentOutline(ed->RVData()), "top/{a|b/{||n3|n4}/after|c|d}/end");
    QTest::keyClick(ed, Qt::Key_Z);
    EXPECT_EQ(DocumentOutline(ed->RVData()), "top/{a|b/{z||n3|n4}/after|c|d}/end");
    // DeleteSelection and cut over selected cells empty them.
    ed->Editor().SelectCells(1, 1, 0, 0, 0);
    EXPECT_TRUE(ed->DeleteSelection());
    ed->Editor().SelectCells(1, 1, 1, 0, 0);
    ed->CutDef();
    EXPECT_EQ(DocumentOutline(ed->RVData()), "top/{a|b/{z||n3|n4}/after||}/end");
}

} // namespace cell_commands_test
} // namespace brimlow
