// The main window's editing commands on a real book window: the commands' targets read from the window,
// the font boxes, copy, select all and find in the view (through its table cells) and the editors, the
// degree sign, the context menus, the link road (made by the scripted link dialog, followed, copied,
// removed, kept through the book file) with the opener's table, and the picture road on a bitmap written
// by python3.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>

#include "app/frmBook.h"
#include "app/frmHyperLink.h"
#include "app/frmMainMDI.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JPEGImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/gui/FindDialog.h"
#include "platform/gui/FontNameBox.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"
#include "testing/CellDocuments.h"
#include "testing/OutsideTools.h"
#include "testing/TempDir.h"
#include "tests/app/AppTestSupport.h"

namespace brimlow {
namespace editing_road_test {

using namespace brimlow::testing;

// The picture dialog's filter: the commands' description, in Russian and with PNG among the pictures.
const char16_t* const kPictureFilter =
    u"Все картинки (*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.ico;*.emf;*.wmf)|*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.ico;*.emf;*.wmf|"
    u"Картинки PNG (*.png)|*.png|Картинки GIF (*.gif)|*.gif|Картинки JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|"
    u"Точечные рисунки (*.bmp)|*.bmp|Значки (*.ico)|*.ico|Расширенные метафайлы (*.emf)|*.emf|"
    u"Метафайлы (*.wmf)|*.wmf|Все файлы|*.*";

constexpr TColor kBlue = 0xFF0000; // $00BBGGRR

class EditingRoadTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Main = std::make_unique<TBrimlowMainForm>();
        Main->resize(1200, 800);
        Main->show();
        Main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
        Dialogs.FileNames = {Temp.File("book.qbk")};
        Main->actFileNewClick();
        Form = Main->ActiveBookForm();
        ASSERT_TRUE(Form);
        // Sections 1..12 named "Раздел N".
        for (int i = 1; i <= 12; ++i) {
            Main->actNewSectionClick();
            Form->NameEdit->setText(QStringLiteral("Раздел %1").arg(i));
        }
        ASSERT_TRUE(Form->FindNodeByID(12));
        Edit(1);
    }
    void TearDown() override {
        Main.reset();
        AppTest::TearDown();
    }
    // The edit page of item ID with the description editor focused.
    void Edit(int32_t id) {
        Form->TreeView->setCurrentItem(Form->FindNodeByID(id));
        Form->StartEditing();
        Form->PageControl1->setCurrentIndex(0);
        Form->edDescr->setFocus();
        QApplication::processEvents();
    }
    void ShowView() {
        Form->PageControl->setCurrentIndex(0);
        QApplication::processEvents();
    }
    ZIdodUvezEdit& Ed() { return *Form->edDescr; }
    const TFontInfo& StyleOf(int itemNo) { return Form->RVStyle->TextStyles().Items(Ed().GetItemStyle(itemNo)); }
    // The item whose text is `text`; -1 without one.
    int ItemWithText(const String& text) {
        for (int i = 0; i < Ed().ItemCount(); ++i)
            if (Ed().GetItemStyle(i) >= 0 && Ed().RVData().GetItemText(i) == text) return i;
        return -1;
    }
    int PictureItem() {
        for (int i = 0; i < Ed().ItemCount(); ++i)
            if (Ed().GetItemStyle(i) == rvsnPicture) return i;
        return -1;
    }
    void Caret(int itemNo, int offs) { Ed().SetSelectionBounds(itemNo, offs, itemNo, offs); }
    std::string Rvf() {
        TMemoryStream s;
        Ed().SaveRVFToStream(s, false);
        return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
    }
    // Triggers an action after the enabling rules ran (a disabled action does nothing).
    void Trigger(const char* name) {
        Main->UpdateActions();
        Main->Action(name)->trigger();
    }
    const THeadlessDialogs::TMessage* LastMessage() const { return Dialogs.Messages.empty() ? nullptr : &Dialogs.Messages.back(); }

    TempDir Temp;
    std::unique_ptr<TBrimlowMainForm> Main;
    TBookForm* Form = nullptr;
};

TEST_F(EditingRoadTest, CommandTargetsComeFromTheActiveBookWindow) {
    EXPECT_EQ(Main->Editor(), &Ed());
    EXPECT_EQ(Main->Viewer(), nullptr);
    EXPECT_EQ(Main->rvs(), Form->RVStyle.get());
    TCommandState s = Main->CurrentCommandState();
    EXPECT_TRUE(s.Editor && !s.EditorSelection && !s.Viewer);
    Ed().InsertText(u"щи");
    Ed().SelectAll();
    EXPECT_TRUE(Main->CurrentCommandState().EditorSelection);
    Main->UpdateActions();
    for (const char* name : {"actInsertPicture", "actLinkInsert", "actEditorInsertCelsius", "rvActionPaste1",
                             "rvActionInsertHLine1", "rvActionCopy1", "rvActionFontBold1", "rvActionUndo1"})
        EXPECT_TRUE(Main->Action(name)->isEnabled()) << name;
    EXPECT_TRUE(Main->cbFontName->isEnabled());

    // The name box is no editor.
    Form->NameEdit->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(Main->Editor(), nullptr);
    Main->UpdateActions();
    for (const char* name : {"actInsertPicture", "actLinkInsert", "actEditorInsertCelsius", "rvActionPaste1",
                             "rvActionInsertHLine1", "rvActionInsertSymbol1", "rvActionFontBold1"})
        EXPECT_FALSE(Main->Action(name)->isEnabled()) << name;
    EXPECT_FALSE(Main->cbFontSize->isEnabled());

    // The view page: the view is the target, the hidden editor is not.
    ShowView();
    EXPECT_EQ(Main->Editor(), nullptr);
    EXPECT_EQ(Main->Viewer(), Form->Viewer);
    Trigger("rvActionSelectAll1");
    s = Main->CurrentCommandState();
    EXPECT_TRUE(s.Viewer && s.ViewerSelection && !s.Editor);
    Main->UpdateActions();
    EXPECT_TRUE(Main->Action("rvActionCopy1")->isEnabled());
    EXPECT_FALSE(Main->Action("rvActionPaste1")->isEnabled());
}

TEST_F(EditingRoadTest, EditorKeepsItsEditingKeys) {
    Ed().InsertText(u"свекла морковь");
    Caret(0, 1);
    QTest::keyClick(&Ed(), Qt::Key_Delete, Qt::ControlModifier); // the editor deletes, not the window
    EXPECT_TRUE(Dialogs.Messages.empty());                     // no deletion was asked for
    EXPECT_TRUE(Form->FindNodeByID(1));
    EXPECT_NE(Ed().RVData().GetItemText(0), u"свекла морковь");
}

TEST_F(EditingRoadTest, FontBoxesFollowTheFocusedEditorAndApplyToIt) {
    // A recipe. edDescr: "обычный " in the default style and "жирный" bold; edStruct: a 20-point style.
    Main->actNewRecipeClick();
    Edit(13);
    Ed().InsertText(u"обычный ");
    Ed().ToggleFontStyle(TFontStyle::fsBold);
    Ed().InsertText(u"жирный");
    Form->PageControl1->setCurrentIndex(1);
    Form->edStruct->setFocus();
    Form->edStruct->Editor().ApplyTextStyleChange([](TFontInfo& f) {
        f.SetSize(20);
        f.SetFontName(u"Courier New");
    });
    QApplication::processEvents();
    EXPECT_EQ(Main->cbFontSize->currentText(), QStringLiteral("20"));
    EXPECT_EQ(Main->cbFontName->currentText(), QStringLiteral("Courier New"));
    Form->PageControl1->setCurrentIndex(0);
    Ed().setFocus();
    QApplication::processEvents();
    EXPECT_EQ(Main->cbFontSize->currentText(), QString::number(StyleOf(1).Size()));
    EXPECT_EQ(Main->cbFontName->currentText(), ToQString(StyleOf(1).FontName()));

    // Typing into a box applies nothing on the way: no style of 1 point for "12", none for the
    // prefixes of a font name.
    Ed().SelectAll();
    const int plain = ItemWithText(u"обычный "), bold = ItemWithText(u"жирный");
    ASSERT_GE(plain, 0);
    ASSERT_GE(bold, 0);
    const int stylesBefore = Form->RVStyle->TextStyles().Count();
    const std::string rvfBefore = Rvf();
    Main->cbFontSize->lineEdit()->clear();
    QTest::keyClicks(Main->cbFontSize->lineEdit(), QStringLiteral("12"));
    Main->cbFontName->lineEdit()->clear();
    QTest::keyClicks(Main->cbFontName->lineEdit(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(Form->RVStyle->TextStyles().Count(), stylesBefore);
    EXPECT_EQ(Rvf(), rvfBefore);

    // Enter applies the size: both styles become 12 points and stay apart; the focus goes back to the
    // editor.
    QTest::keyClick(Main->cbFontSize->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), &Ed());
    EXPECT_EQ(StyleOf(plain).Size(), 12);
    EXPECT_EQ(StyleOf(bold).Size(), 12);
    EXPECT_FALSE(StyleOf(plain).Style().Contains(TFontStyle::fsBold));
    EXPECT_TRUE(StyleOf(bold).Style().Contains(TFontStyle::fsBold));
    EXPECT_TRUE(Dialogs.Messages.empty());
    for (int i = 0; i < Form->RVStyle->TextStyles().Count(); ++i) EXPECT_NE(Form->RVStyle->TextStyles().Items(i).Size(), 1);

    // Sizes the settings cannot store, and non-numbers, are refused with the error box at Enter.
    const int styles = Form->RVStyle->TextStyles().Count();
    for (const char* bad : {"abc", "0", "1639"}) {
        Main->cbFontSize->lineEdit()->setText(QString::fromLatin1(bad));
        EXPECT_TRUE(Dialogs.Messages.empty()) << bad;
        QTest::keyClick(Main->cbFontSize->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(LastMessage()) << bad;
        EXPECT_EQ(LastMessage()->Type, TMsgDlgType::mtError) << bad;
        Dialogs.Messages.clear();
    }
    EXPECT_EQ(StyleOf(plain).Size(), 12);
    EXPECT_EQ(Form->RVStyle->TextStyles().Count(), styles);

    // A size chosen from the list applies at once.
    const int fourteen = Main->cbFontSize->findText(QStringLiteral("14"));
    ASSERT_GE(fourteen, 0);
    Main->cbFontSize->setCurrentIndex(fourteen);
    Main->cbFontSize->activated(fourteen);
    EXPECT_EQ(StyleOf(plain).Size(), 14);

    // The name box: the name typed above applies at Enter, on the whole selection; a name chosen from
    // the list applies at once.
    Main->cbFontName->lineEdit()->setText(QStringLiteral("DejaVu Serif"));
    QTest::keyClick(Main->cbFontName->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(StyleOf(ItemWithText(u"обычный ")).FontName(), u"DejaVu Serif");
    EXPECT_EQ(StyleOf(ItemWithText(u"жирный")).FontName(), u"DejaVu Serif");
    for (int i = 0; i < Form->RVStyle->TextStyles().Count(); ++i) {
        const String name = Form->RVStyle->TextStyles().Items(i).FontName();
        EXPECT_TRUE(name == u"DejaVu Serif" || !String(u"DejaVu Serif").starts_with(name)) << Utf16ToUtf8(name);
    }
    Ed().SelectAll();
    Main->cbFontName->Fill();
    ASSERT_GT(Main->cbFontName->count(), 0);
    Main->cbFontName->setCurrentIndex(0);
    Main->cbFontName->activated(0);
    EXPECT_EQ(ToQString(StyleOf(ItemWithText(u"обычный ")).FontName()), Main->cbFontName->itemText(0));
}

TEST_F(EditingRoadTest, CopySelectAllFindAndTheDegreeSign) {
    Trigger("actEditorInsertCelsius");
    EXPECT_EQ(Ed().RVData().GetItemText(0), u"°C");
    Ed().InsertText(u" суп борщ и щи");

    // Editor: select all and copy.
    Trigger("rvActionSelectAll1");
    EXPECT_EQ(Ed().GetSelText(), u"°C суп борщ и щи");
    QApplication::clipboard()->clear();
    Trigger("rvActionCopy1");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("°C суп борщ и щи"));

    // Find in the editor (from the start, down).
    Caret(0, 1);
    TFindDialog* find = Main->FindDialog();
    find->SetFindText(u"щи");
    find->DownButton->setChecked(true);
    Trigger("rvActionFindNext1");
    EXPECT_EQ(Ed().GetSelText(), u"щи");

    // Find next with empty text opens the dialog; a miss warns.
    find->SetFindText(u"");
    Trigger("rvActionFindNext1");
    EXPECT_TRUE(find->isVisible());
    find->hide();
    find->SetFindText(u"ананас");
    Trigger("rvActionFindNext1");
    ASSERT_TRUE(LastMessage());
    EXPECT_EQ(LastMessage()->Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(LastMessage()->Text, u"Искомый текст не найден");
    EXPECT_EQ(LastMessage()->Caption, u"Поиск");

    // The view (title and description) searches and copies first.
    ShowView();
    find->SetFindText(u"борщ");
    find->FindNextButton->click(); // the dialog's own button looks the view up
    EXPECT_EQ(Form->Viewer->GetSelText(), u"борщ");
    Trigger("rvActionSelectAll1");
    Trigger("rvActionCopy1");
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("Раздел 1")));
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("суп борщ и щи")));
}

// Find in the view goes through the cells of the recipe's tables (a nested one too) both ways, from the
// hit before; each hit is selected in its cell and copy takes it.
TEST_F(EditingRoadTest, FindInTheViewGoesThroughTableCells) {
    Ed().InsertText(u"соль");
    testing::AddNestedTables(Ed().RVData()); // top/{a|b/{n1|n2|n3|n4}/after|c|d}/end
    Ed().Format();
    ShowView(); // the view: the title, then the description
    ZIdodUvez& view = *Form->Viewer;
    ASSERT_TRUE(view.RVData().GetItemTextW(0).starts_with(u"Раздел 1"));
    TFindDialog* find = Main->FindDialog();
    find->SetFindText(u"n");
    find->DownButton->setChecked(true);
    std::vector<String> hits;
    for (int i = 0; i < 5; ++i) {
        Trigger("rvActionFindNext1");
        hits.push_back(view.GetSelText() + u" " + String(view.SelectionPath().size(), u'>'));
    }
    EXPECT_EQ(hits, (std::vector<String>{u"n >>", u"n >>", u"n >>", u"n >>", u"n "}));
    EXPECT_TRUE(Dialogs.Messages.empty());
    find->UpButton->setChecked(true);
    find->SetFindText(u"D");
    Trigger("rvActionFindNext1"); // back from "end" into cell (1, 1)
    EXPECT_EQ(view.SelectionPath().size(), 1u);
    EXPECT_EQ(view.GetSelText(), u"d");
    Main->UpdateActions();
    EXPECT_TRUE(Main->Action("rvActionCopy1")->isEnabled());
    QApplication::clipboard()->clear();
    Trigger("rvActionCopy1");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("d"));
    Trigger("rvActionFindNext1");
    ASSERT_TRUE(LastMessage());
    EXPECT_EQ(LastMessage()->Text, u"Искомый текст не найден");
}

TEST_F(EditingRoadTest, LinkRoad) {
    Ed().InsertText(u"суп борщ и щи");
    const int plainStyle = Ed().GetItemStyle(0);
    Ed().SetSelectionBounds(0, 5, 0, 9); // "борщ"
    ASSERT_EQ(Ed().GetSelText(), u"борщ");
    Dialogs.Scripts.push_back({"LinkForm", {{"SideBar", 1}, {"TreeView", "Раздел 12"}}, {}, true});
    Trigger("actLinkInsert");
    ASSERT_EQ(Dialogs.ModalRuns.size(), 1u);
    ASSERT_TRUE(Dialogs.ModalRuns[0].Accepted);
    EXPECT_TRUE(Dialogs.ScriptErrors.empty());

    // One jump item, underlined, blue, tagged; typing goes on in the style of before.
    const int link = ItemWithText(u"борщ");
    ASSERT_GE(link, 0);
    EXPECT_TRUE(StyleOf(link).Jump());
    EXPECT_TRUE(StyleOf(link).Style().Contains(TFontStyle::fsUnderline));
    EXPECT_EQ(StyleOf(link).Color(), kBlue);
    EXPECT_EQ(Ed().GetItemTag(link).AsString(), u"recipe:12");
    EXPECT_EQ(Ed().CurTextStyleNo(), plainStyle);
    Ed().InsertText(u"!");
    EXPECT_EQ(ItemWithText(u"борщ"), link);
    EXPECT_EQ(Ed().GetItemStyle(link + 1), plainStyle);

    // Inside the link: the dialog shows the tree page with item 12 and the whole link text; cancelled.
    Caret(link, 3);
    std::optional<int32_t> shownId;
    QString shownText;
    int shownPage = -1;
    Dialogs.Scripts.push_back({"LinkForm", {}, [&](QDialog& d) {
                                   auto& f = static_cast<TLinkForm&>(d);
                                   shownPage = f.Page();
                                   shownText = f.TextEdit->text();
                                   if (auto n = f.SelectedNodeData()) shownId = n->ID;
                               },
                               false});
    Trigger("actLinkInsert");
    EXPECT_EQ(shownPage, 1);
    EXPECT_EQ(shownText, QStringLiteral("борщ"));
    EXPECT_EQ(shownId, std::optional<int32_t>(12));

    // The edit menu shows the link submenu inside a link, not outside; copy link.
    bool handled = false;
    Form->EditorContextPopup(&Ed(), QPoint(5, 5), handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(Main->EditPopupMenu->isVisible());
    EXPECT_TRUE(Main->LinkSubmenu->menuAction()->isVisible());
    Main->EditPopupMenu->hide();
    Trigger("actLinkCopy");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("recipe:12"));

    // Remove link on plain text changes no byte.
    Caret(0, 2);
    Form->EditorContextPopup(&Ed(), QPoint(5, 5), handled);
    EXPECT_FALSE(Main->LinkSubmenu->menuAction()->isVisible());
    Main->EditPopupMenu->hide();
    const std::string before = Rvf();
    Trigger("actLinkDelete");
    EXPECT_EQ(Rvf(), before);

    // Open selects item 12; the link comes back from the book file.
    Caret(link, 2);
    Trigger("actLinkOpen");
    ASSERT_TRUE(Form->Selected());
    EXPECT_EQ(Form->Selected()->Data()->ID, 12);
    Edit(1);
    const int stored = ItemWithText(u"борщ");
    ASSERT_GE(stored, 0);
    EXPECT_EQ(Ed().GetItemTag(stored).AsString(), u"recipe:12");

    // The view shows the stored link: its target in the status line, a click selects item 12, the right
    // button opens the view's menu.
    ShowView();
    Form->ViewerRVMouseMove(Form->Viewer, 0);
    EXPECT_EQ(Main->StatusBarLabel->text(), QStringLiteral("Ссылка: recipe:12"));
    Form->ViewerRVMouseMove(Form->Viewer, -1);
    EXPECT_EQ(Main->StatusBarLabel->text(), QString());
    Form->ViewerRVMouseUp(TMouseButton::mbRight, 5, 5);
    EXPECT_TRUE(Main->ViewerPopupMenu->isVisible());
    Main->ViewerPopupMenu->hide();
    Form->ViewerRVMouseMove(Form->Viewer, 0);
    Form->ViewerJump(Form->Viewer, 0);
    EXPECT_EQ(Form->Selected()->Data()->ID, 12);
    EXPECT_EQ(Main->StatusBarLabel->text(), QString()) << "the link is gone with the item that held it";
    Edit(1);

    // Remove keeps the colour and drops underline, jump and tag.
    Caret(ItemWithText(u"борщ"), 2);
    Trigger("actLinkDelete");
    const int removed = ItemWithText(u"борщ");
    ASSERT_GE(removed, 0);
    EXPECT_FALSE(StyleOf(removed).Jump());
    EXPECT_FALSE(StyleOf(removed).Style().Contains(TFontStyle::fsUnderline));
    EXPECT_EQ(StyleOf(removed).Color(), kBlue);
    EXPECT_TRUE(Ed().GetItemTag(removed).IsZero());
}

TEST_F(EditingRoadTest, TypingAfterALinkIsNoLinkAndTabTypesATab) {
    auto type = [&](const QString& text) {
        for (QChar c : text) QTest::sendKeyEvent(QTest::Click, &Ed(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    };
    auto isLink = [&](int itemNo) { return StyleOf(itemNo).Jump(); };
    Ed().InsertText(u"суп борщ");
    Ed().SetSelectionBounds(0, 5, 0, 9);
    Dialogs.Scripts.push_back({"LinkForm", {{"SideBar", 1}, {"TreeView", "Раздел 12"}}, {}, true});
    Trigger("actLinkInsert");
    // The link ends the paragraph: what is typed after it is plain text.
    type(QStringLiteral("!"));
    int link = ItemWithText(u"борщ");
    ASSERT_GE(link, 0);
    EXPECT_TRUE(isLink(link));
    EXPECT_EQ(Ed().RVData().GetItemTextW(Ed().CurItemNo()), u"!");
    EXPECT_FALSE(isLink(Ed().CurItemNo()));
    // Made again from inside it: the same.
    Caret(link, 3);
    Dialogs.Scripts.push_back({"LinkForm", {}, {}, true});
    Trigger("actLinkInsert");
    link = ItemWithText(u"борщ");
    ASSERT_GE(link, 0);
    type(QStringLiteral("?"));
    EXPECT_EQ(Ed().RVData().GetItemTextW(link), u"борщ");
    EXPECT_FALSE(isLink(Ed().CurItemNo()));
    EXPECT_EQ(Ed().GetItemTag(link).AsString(), u"recipe:12");
    // Another item's empty text after the caret stood inside a link: typing there is no link.
    Caret(link, 2);
    ASSERT_TRUE(Form->RVStyle->TextStyles().Items(Ed().CurTextStyleNo()).Jump());
    Edit(2);
    type(QStringLiteral("щи"));
    ASSERT_EQ(ItemWithText(u"щи"), 0);
    EXPECT_FALSE(isLink(0));
    // Tab types a tab and the editor keeps the focus.
    QTest::keyClick(&Ed(), Qt::Key_Tab);
    EXPECT_TRUE(Ed().hasFocus());
    bool tab = false;
    for (int i = 0; i < Ed().ItemCount(); ++i) tab = tab || Ed().GetItemStyle(i) == rvsnTab;
    EXPECT_TRUE(tab || Ed().RVData().GetItemTextW(Ed().CurItemNo()).find(u"  ") != String::npos);
}

// While a cell is edited the commands act in it: the degree sign lands at the caret in the cell, and a
// word selected there is offered as the link's text and becomes the link; one undo step each, the main
// text untouched.
TEST_F(EditingRoadTest, CommandsInAnEditedCellActThere) {
    Ed().InsertText(u"щи");
    auto owned = std::make_unique<TRVTableItemInfo>(1, 2, &Ed().RVData());
    TRVTableCellData& cell = *owned->GetCells(0, 0);
    cell.Clear();
    cell.AddNL(u"суп борщ", 0, 0);
    Ed().RVData().AddItemR({}, std::move(owned));
    Ed().Format();
    ASSERT_TRUE(Ed().Editor().EditCell(1, 0, 0, true));
    Trigger("actEditorInsertCelsius");
    EXPECT_EQ(cell.GetItemTextW(0), u"суп борщ°C");
    Ed().SetSelectionBounds(0, 5, 0, 9);
    Dialogs.Scripts.push_back({"LinkForm", {{"SideBar", 1}, {"TreeView", "Раздел 12"}}, {}, true});
    Trigger("actLinkInsert");
    ASSERT_EQ(cell.ItemCount(), 3);
    EXPECT_EQ(cell.GetItemTextW(1), u"борщ") << "the selected word is the link's text";
    EXPECT_EQ(cell.GetItemTag(1).AsString(), u"recipe:12");
    EXPECT_TRUE(Form->RVStyle->TextStyles().Items(cell.GetItemStyle(1)).Jump());
    EXPECT_EQ(Ed().ItemCount(), 2);
    EXPECT_EQ(Ed().RVData().GetItemTextW(0), u"щи");
    Ed().Undo();
    ASSERT_EQ(cell.ItemCount(), 1);
    EXPECT_EQ(cell.GetItemTextW(0), u"суп борщ°C");
    Ed().Undo();
    EXPECT_EQ(cell.GetItemTextW(0), u"суп борщ");
}

// The actions no menu places are bound to the window: Alt+Clear in an edited cell selects its table.
TEST_F(EditingRoadTest, AltClearSelectsTheTableOfTheEditedCell) {
    for (const auto& [name, keys] : {std::pair{"rvActionItemProperties1", "Alt+Return"}, {"rvActionSelectTable1", "Alt+Clear"}}) {
        QAction* a = Main->Action(name);
        ASSERT_TRUE(a) << name;
        EXPECT_TRUE(Main->actions().contains(a)) << name;
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(keys))) << name;
    }
    Ed().InsertText(u"щи");
    auto table = std::make_unique<TRVTableItemInfo>(2, 2, &Ed().RVData());
    Ed().RVData().AddItemR({}, std::move(table));
    Ed().Format();
    ASSERT_EQ(Ed().ItemCount(), 2);
    ASSERT_TRUE(Ed().Editor().EditCell(1, 1, 1));
    Main->UpdateActions();
    EXPECT_TRUE(Main->Action("rvActionSelectTable1")->isEnabled());
    QTest::keyClick(&Ed(), Qt::Key_Clear, Qt::AltModifier);
    EXPECT_EQ(Ed().Editor().EditedCell().ItemNo, -1);
    int startNo, startOffs, endNo, endOffs;
    Ed().Editor().GetSelectionBounds(startNo, startOffs, endNo, endOffs, true);
    EXPECT_EQ(std::vector({startNo, startOffs, endNo, endOffs}), std::vector({1, 0, 1, 1}));
    // In text there is no table to select.
    Caret(0, 1);
    Main->UpdateActions();
    EXPECT_FALSE(Main->Action("rvActionSelectTable1")->isEnabled());
}

TEST_F(EditingRoadTest, LinkTargetsOpenOnlyWebAndMailAddresses) {
    TUrlRecorder urls;
    const struct {
        const char16_t* Target;
        bool Opens;
    } kCases[] = {
        {u"http://example.com/борщ", true},  {u"HTTPS://example.com", true}, {u"ftp://example.com/a", true},
        {u"mailto:cook@example.com", true},  {u"file:///etc/passwd", false}, {u"/etc/passwd", false},
        {u"http:/etc/passwd", false},        {u"javascript:alert(1)", false}, {u"recipe", false},
    };
    for (const auto& c : kCases) {
        const qsizetype before = urls.Urls.size();
        Form->GotoLink(c.Target);
        EXPECT_EQ(urls.Urls.size() - before, c.Opens ? 1 : 0) << Utf16ToUtf8(c.Target);
    }
    EXPECT_TRUE(Dialogs.Messages.empty());

    // Book items: any letter case of the prefix; letters or a missing item give the error box.
    Form->GotoLink(u"RECIPE:7");
    EXPECT_EQ(Form->Selected()->Data()->ID, 7);
    Form->GotoLink(u"recipe:abc");
    ASSERT_TRUE(LastMessage());
    EXPECT_EQ(LastMessage()->Text, u"Ошибочная ссылка!");
    Form->GotoLink(u"recipe:$C"); // decimal only
    EXPECT_EQ(LastMessage()->Text, u"Ошибочная ссылка!");
    Form->GotoLink(u"recipe:999");
    EXPECT_EQ(LastMessage()->Text, u"Этот рецепт (раздел) не найден\rВозможно он был удален.");
    EXPECT_EQ(Form->Selected()->Data()->ID, 7);
    EXPECT_TRUE(urls.Urls.size() == 4);
}

TEST_F(EditingRoadTest, PictureRoad) {
    const QString bmp = ToQString(Temp.File("pic.bmp"));
    ASSERT_TRUE(WriteBmpWithPython(bmp, 200, 100));
    Ed().InsertText(u"x");
    Dialogs.FileNames = {FromQString(bmp)};
    Trigger("actInsertPicture");
    ASSERT_FALSE(Dialogs.FileDialogs.empty());
    EXPECT_EQ(Dialogs.FileDialogs.back().Filter, kPictureFilter);
    const int pic = PictureItem();
    ASSERT_GE(pic, 0);
    Caret(pic, 1);
    AnsiString name;
    TGraphic* graphic = nullptr;
    TRVVAlign align{};
    TRVTag tag;
    ASSERT_TRUE(Ed().GetCurrentPictureInfo(name, graphic, align, tag));
    EXPECT_EQ(name, "pic.bmp");
    EXPECT_STREQ(graphic->ClassName(), "TBitmap");
    EXPECT_EQ(align, TRVVAlign::rvvaBaseline);

    // The picture menu; width 100, then the picture's own size again.
    bool handled = false;
    Form->EditorContextPopup(&Ed(), QPoint(5, 5), handled);
    EXPECT_TRUE(Main->ImgPopupMenu->isVisible());
    EXPECT_TRUE(Main->Action("actImageConvertJpeg")->isEnabled());
    Main->ImgPopupMenu->hide();
    ASSERT_TRUE(Ed().SetCurrentItemExtraIntProperty(TRVExtraItemProperty::rvepImageWidth, 100, true));
    Trigger("actImageRestoreSize");
    int width = 0, height = 0;
    Ed().Editor().GetCurrentItemExtraIntProperty(TRVExtraItemProperty::rvepImageWidth, width);
    Ed().Editor().GetCurrentItemExtraIntProperty(TRVExtraItemProperty::rvepImageHeight, height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);

    // Converted and saved: ImageMagick reads a progressive JPEG of 200 x 100 at quality 90.
    Main->ImgPopupMenuPopup();
    Trigger("actImageConvertJpeg");
    ASSERT_TRUE(Ed().GetCurrentPictureInfo(name, graphic, align, tag));
    EXPECT_STREQ(graphic->ClassName(), "TJPEGImage");
    EXPECT_EQ(name, "pic.bmp");
    EXPECT_EQ(Main->StatusBarLabel->text(), QStringLiteral("Изображение сконвертировано"));
    Main->ImgPopupMenuPopup();
    EXPECT_FALSE(Main->Action("actImageConvertJpeg")->isEnabled()); // on a JPEG
    const String out = Temp.File("out.jpg");
    Dialogs.FileNames = {out};
    Trigger("actImageSaveToFile");
    EXPECT_EQ(Dialogs.FileDialogs.back().FileName, u"pic.bmp"); // proposed: the picture's name
    EXPECT_EQ(Dialogs.FileDialogs.back().Filter,
              u"Картинки GIF (*.gif)|*.gif|Картинки JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|Точечные рисунки (*.bmp)|*.bmp|"
              u"Все файлы|*.*");
    const auto info = RunOutsideTool(QStringLiteral("identify"),
                                     {QStringLiteral("-format"), QStringLiteral("%m %w %h %Q %[interlace]"), ToQString(out)});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->trimmed(), QByteArray("JPEG 200 100 90 JPEG"));

    // Proposed names and filters: a nameless bitmap, a name ending in ".JPEG" (dialog cancelled).
    const struct {
        const char* Name;
        std::unique_ptr<TGraphic> Graphic;
        const char16_t* Proposed;
        int Filter;
    } kSaves[] = {{"", std::make_unique<TBitmap>(), u"Picture.bmp", 3},
                  {"C:\\photos\\X.JPEG", std::make_unique<TBitmap>(), u"X.JPEG", 2}};
    for (const auto& c : kSaves) {
        std::unique_ptr<TGraphic> g = c.Graphic->Clone();
        ASSERT_TRUE(Ed().InsertPicture(c.Name, g, TRVVAlign::rvvaBaseline));
        Caret(Ed().CurItemNo(), 1);
        Trigger("actImageSaveToFile");
        EXPECT_EQ(Dialogs.FileDialogs.back().FileName, c.Proposed) << c.Name;
        EXPECT_EQ(Dialogs.FileDialogs.back().FilterIndex, c.Filter) << c.Name;
    }

    // A metafile is never converted.
    std::unique_ptr<TGraphic> wmf = std::make_unique<TMetafile>();
    ASSERT_TRUE(Ed().InsertPicture("m.wmf", wmf, TRVVAlign::rvvaBaseline));
    Caret(Ed().CurItemNo(), 1);
    Main->Action("actImageConvertJpeg")->setEnabled(true);
    Main->ImgPopupMenuPopup();
    EXPECT_FALSE(Main->Action("actImageConvertJpeg")->isEnabled());

    // Random bytes named .jpg and a 70 MiB file insert nothing and say so.
    QFile noise(ToQString(Temp.File("noise.jpg")));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    for (int i = 0; i < 4096; ++i) noise.putChar(static_cast<char>((i * 2654435761u) >> 13));
    noise.close();
    QFile huge(ToQString(Temp.File("huge.bmp")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write("BM");
    ASSERT_TRUE(huge.resize(qint64(70) << 20));
    huge.close();
    for (const char* leaf : {"noise.jpg", "huge.bmp"}) {
        const std::string rvf = Rvf();
        Dialogs.Messages.clear();
        Dialogs.FileNames = {Temp.File(leaf)};
        Trigger("actInsertPicture");
        EXPECT_EQ(Rvf(), rvf) << leaf;
        ASSERT_TRUE(LastMessage()) << leaf;
        EXPECT_EQ(LastMessage()->Type, TMsgDlgType::mtError) << leaf;
    }
}

// The plain-text export keeps every letter: a Russian recipe is written in the 8-bit code page (1251) as
// before, one with Greek or other letters that code page lacks in UTF-8 after a byte order mark.
TEST_F(EditingRoadTest, PlainTextExportLosesNoLetter) {
    const struct {
        const char* Rule;
        const char16_t* Typed;
        const char* Starts;  // the file's first bytes (python3: "Раздел 1".encode(...))
        const char* Holds;   // bytes the text must hold
    } kCases[] = {
        {"Russian only: code page 1251", u"соль 5 г", "\xd0\xe0\xe7\xe4\xe5\xeb 1", "\xf1\xee\xeb\xfc 5 \xe3"},
        {"Greek and an accent: UTF-8 with a byte order mark", u"σούπα café соль",
         "\xef\xbb\xbf\xd0\xa0\xd0\xb0\xd0\xb7", "\xcf\x83\xce\xbf\xcf\x8d\xcf\x80\xce\xb1 caf\xc3\xa9 \xd1\x81\xd0\xbe\xd0\xbb\xd1\x8c"},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Rule);
        Edit(1);
        Ed().SelectAll();
        Ed().InsertText(c.Typed);
        const String file = Temp.File("export" + std::to_string(++n) + ".txt");
        Dialogs.FileNames = {file};
        Form->Export(3);
        std::ifstream in(FileSystemName(file), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.rfind(c.Starts, 0), 0u) << bytes;
        EXPECT_NE(bytes.find(c.Holds), std::string::npos) << bytes;
        EXPECT_EQ(bytes.find('?'), std::string::npos) << bytes;
    }
}

// The name box fills its panel's width, also after the window changes its size.
TEST_F(EditingRoadTest, NameBoxTakesItsPanelsWidth) {
    for (const QSize size : {QSize(1200, 800), QSize(700, 500), QSize(1300, 850)}) {
        Main->resize(size);
        QApplication::processEvents();
        const QRect client = Form->Panel1_1->contentsRect();
        EXPECT_GT(client.width(), 100);
        EXPECT_EQ(Form->NameEdit->geometry(), QRect(client.left(), client.top(), client.width(), Form->NameEdit->height()));
        EXPECT_LE(Form->NameEdit->height(), Form->Panel1_1->height());
    }
}

} // namespace editing_road_test
} // namespace brimlow
