// The book window's items on real book files: the whole road of a new book (sections, a subsection and
// recipes added, their texts, names and ratings typed, the composed view, moves, a drag, a deletion,
// closing and opening again), with every Recipes row read by a cursor of its own before and after each
// operation, so that each operation is seen to rewrite exactly the rows it should. Then the write-back
// decisions: damaged parts, ratings outside 0..4, a row gone behind the window's back.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QLabel>
#include <gtest/gtest.h>

#include <functional>

#include "BookRowsSupport.h"
#include "app/BookTables.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "tests/app/AppTestSupport.h"
#include "tests/platform/gui/QtTestSupport.h"

namespace brimlow {
namespace book_items_test {

using namespace brimlow::testing;

// The paragraphs of a control's document as texts (items of one paragraph joined).
std::vector<String> Paragraphs(const TCustomRaveDove& rv) {
    std::vector<String> out;
    const TRVControlData& d = rv.RVData();
    for (int i = 0; i < d.ItemCount(); ++i) {
        if (i == 0 || d.IsParaStart(i)) out.emplace_back();
        if (d.GetItemStyle(i) >= 0) out.back() += d.GetItemText(i);
    }
    return out;
}


class BookItemsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Main = std::make_unique<TBrimlowMainForm>();
        Main->resize(1200, 800);
        Main->show();
    }
    void TearDown() override {
        Main.reset();
        AppTest::TearDown();
    }
    TBookForm* NewBook(const char* leaf) {
        File = Temp.File(leaf);
        Dialogs.FileNames = {File};
        Main->actFileNewClick();
        TBookForm* form = Main->ActiveBookForm();
        if (form) Settle(*form);
        return form;
    }
    TBookForm* Reopen() {
        Main->LoadFile(File);
        TBookForm* form = Main->ActiveBookForm();
        if (form) Settle(*form);
        return form;
    }
    void Settle(TBookForm& form) {
        form.TreeView->expandAll();
        QApplication::processEvents();
    }
    void CloseAll() {
        Main->actCloseAllClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    RowsImage Rows(TBookForm& form) { return ReadRows(form.DB->DatabaseName()); }
    TTreeNode* Node(TBookForm& form, const char16_t* name) {
        for (QTreeWidgetItemIterator it(form.TreeView); *it; ++it)
            if ((*it)->text(0) == ToQString(name)) return AsNode(*it);
        ADD_FAILURE() << "no node " << Utf16ToUtf8(name);
        return nullptr;
    }
    int32_t ID(TBookForm& form, const char16_t* name) { return Node(form, name)->Data()->ID; }
    void Select(TBookForm& form, const char16_t* name) { form.TreeView->setCurrentItem(Node(form, name)); }
    // Types into the name box and the editors of the shown item (empty texts are not typed).
    void Type(TBookForm& form, const char16_t* name, std::array<const char16_t*, 4> parts, int mark = -1) {
        form.NameEdit->setText(ToQString(name));
        ZIdodUvezEdit* editors[] = {form.edDescr, form.edStruct, form.edCook, form.edComment};
        for (int k = 0; k < 4; ++k)
            if (parts[k] && *parts[k]) {
                form.PageControl1->setCurrentIndex(k);
                editors[k]->setFocus();
                ASSERT_TRUE(editors[k]->InsertText(parts[k])) << k;
            }
        if (mark >= 0) form.MarkCombo->setCurrentIndex(mark);
    }
    // The rows as the operation should leave them: every row of `before` unchanged except the listed.
    static void ExpectOnlyChanged(const RowsImage& before, const RowsImage& after, std::set<int32_t> ids) {
        EXPECT_EQ(ChangedRows(before, after), ids);
    }
    static void ExpectPos(const RowsImage& rows, int32_t id, int32_t parent, int32_t level, int32_t sortCode) {
        ASSERT_TRUE(rows.count(id)) << id;
        const RowImage& r = rows.at(id);
        EXPECT_EQ(r.ParentID, parent) << Utf16ToUtf8(r.Name);
        EXPECT_EQ(r.Level, level) << Utf16ToUtf8(r.Name);
        EXPECT_EQ(r.SortCode, sortCode) << Utf16ToUtf8(r.Name);
    }

    TempDir Temp;
    String File;
    std::unique_ptr<TBrimlowMainForm> Main;
};

TEST_F(BookItemsTest, WholeRoadFromANewBookToTheSameBookOpenedAgain) {
    TBookForm* f = NewBook("road.qbk");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(Rows(*f).empty());

    // Two sections at the top level; the new item is selected on the edit page with its name selected.
    RowsImage before = Rows(*f);
    f->NewSection();
    EXPECT_EQ(f->PageControl->currentWidget(), f->TabEdit);
    EXPECT_EQ(f->NameEdit->selectedText(), QStringLiteral("Новый раздел"));
    Type(*f, u"Супы", {u"Первые блюда", u"", u"", u""});
    const int32_t soups = ID(*f, u"Супы");
    RowsImage after = Rows(*f);
    ExpectOnlyChanged(before, after, {soups});
    ExpectPos(after, soups, 0, 0, 0);
    EXPECT_EQ(after.at(soups).Name, u"Новый раздел"); // the row follows only at the write-back
    EXPECT_EQ(after.at(soups).Mark, 0);

    before = after;
    f->NewSection(); // writes back "Супы" first, then adds beside it
    Type(*f, u"Выпечка", {u"", u"", u"", u""});
    const int32_t baking = ID(*f, u"Выпечка");
    after = Rows(*f);
    ExpectOnlyChanged(before, after, {soups, baking});
    EXPECT_EQ(after.at(soups).Name, u"Супы");
    EXPECT_FALSE(after.at(soups).Parts[0].empty());
    ExpectPos(after, baking, 0, 0, 1);

    // A subsection inside "Супы", two recipes in it, one in "Выпечка".
    Select(*f, u"Супы");
    f->NewSubSection();
    Type(*f, u"Холодные", {u"", u"", u"", u""});
    const int32_t cold = ID(*f, u"Холодные");
    f->NewRecipe(); // a section is selected: the recipe goes inside it
    Type(*f, u"Окрошка", {u"Летний суп", u"Квас, овощи", u"Нарезать и залить", u"Подавать холодной"}, 4);
    const int32_t okroshka = ID(*f, u"Окрошка");
    before = Rows(*f);
    f->NewRecipe(); // a recipe is selected: the new one goes beside it
    Type(*f, u"Свекольник", {u"Из свёклы", u"", u"Сварить свёклу", u""}, 2);
    const int32_t beet = ID(*f, u"Свекольник");
    after = Rows(*f);
    ExpectOnlyChanged(before, after, {okroshka, beet});
    ExpectPos(after, cold, soups, 1, 0);
    ExpectPos(after, okroshka, cold, 2, 0);
    ExpectPos(after, beet, cold, 2, 1);
    EXPECT_EQ(after.at(okroshka).Mark, 4);
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(after.at(okroshka).Parts[k].empty()) << k;
    Select(*f, u"Выпечка");
    f->NewRecipe();
    Type(*f, u"Пирог", {u"", u"", u"", u""}, 3);
    const int32_t pie = ID(*f, u"Пирог");

    // The view page: the item is written back and composed; empty parts bring no header.
    before = Rows(*f);
    f->PageControl->setCurrentIndex(0);
    after = Rows(*f);
    ExpectOnlyChanged(before, after, {pie});
    EXPECT_EQ(after.at(pie).Name, u"Пирог");
    EXPECT_EQ(after.at(pie).Mark, 3);
    EXPECT_EQ(Paragraphs(*f->Viewer), std::vector<String>{u"Пирог"});
    Select(*f, u"Окрошка");
    EXPECT_EQ(Paragraphs(*f->Viewer),
              (std::vector<String>{u"Окрошка", u"Летний суп", u"Состав", u"Квас, овощи", u"Приготовление",
                                   u"Нарезать и залить", u"Примечание", u"Подавать холодной"}));
    Select(*f, u"Свекольник");
    EXPECT_EQ(Paragraphs(*f->Viewer),
              (std::vector<String>{u"Свекольник", u"Из свёклы", u"Приготовление", u"Сварить свёклу"}));
    Select(*f, u"Супы"); // a section: title and description only
    EXPECT_EQ(Paragraphs(*f->Viewer), (std::vector<String>{u"Супы", u"Первые блюда"}));
    // Its edit page names a section and shows no rating.
    EXPECT_EQ(f->LabelName->text(), QStringLiteral("Название раздела"));
    EXPECT_TRUE(f->MarkCombo->isHidden() && f->Label6->isHidden());
    Select(*f, u"Свекольник");
    EXPECT_EQ(f->LabelName->text(), QStringLiteral("Название рецепта"));
    EXPECT_FALSE(f->MarkCombo->isHidden() || f->Label6->isHidden());
    EXPECT_EQ(RatedTreeText(*f->TreeView), "Супы{Холодные{Окрошка:4 Свекольник:2}} Выпечка{Пирог:3}");

    // Moving up and down rewrites the two siblings that changed places.
    Select(*f, u"Свекольник");
    EXPECT_TRUE(f->isCanMoveUp());
    EXPECT_FALSE(f->isCanMoveDown());
    before = Rows(*f);
    f->MoveActiveUp();
    after = Rows(*f);
    ExpectOnlyChanged(before, after, {okroshka, beet});
    ExpectPos(after, beet, cold, 2, 0);
    ExpectPos(after, okroshka, cold, 2, 1);
    EXPECT_EQ(RatedTreeText(*f->TreeView), "Супы{Холодные{Свекольник:2 Окрошка:4}} Выпечка{Пирог:3}");
    EXPECT_EQ(f->Selected(), Node(*f, u"Свекольник"));
    EXPECT_FALSE(f->isCanMoveUp());
    before = after;
    f->MoveActiveUp(); // the first sibling: nothing moves
    EXPECT_EQ(Rows(*f), before);
    Select(*f, u"Выпечка");
    f->MoveActiveUp();
    after = Rows(*f);
    ExpectOnlyChanged(before, after, {soups, baking});
    ExpectPos(after, baking, 0, 0, 0);
    ExpectPos(after, soups, 0, 0, 1);
    f->MoveActiveDown();
    EXPECT_EQ(RatedTreeText(*f->TreeView), "Супы{Холодные{Свекольник:2 Окрошка:4}} Выпечка{Пирог:3}");

    // Dragging "Холодные" onto the recipe "Пирог" puts it beside that recipe, last in "Выпечка".
    const auto centre = [&](const char16_t* name) {
        f->TreeView->expandAll();
        f->TreeView->scrollToItem(Node(*f, name));
        return f->TreeView->visualItemRect(Node(*f, name)).center();
    };
    Select(*f, u"Холодные");
    before = Rows(*f);
    QPoint at = centre(u"Пирог");
    EXPECT_TRUE(f->TreeViewDragOver(f->TreeView, at.x(), at.y()));
    f->TreeViewDragDrop(f->TreeView, at.x(), at.y());
    after = Rows(*f);
    EXPECT_EQ(RatedTreeText(*f->TreeView), "Супы Выпечка{Пирог:3 Холодные{Свекольник:2 Окрошка:4}}");
    ExpectPos(after, cold, baking, 1, 1);
    ExpectOnlyChanged(before, after, {cold}); // the subtree's levels and indexes stayed the same
    // A section dropped onto its own descendant: nothing changes.
    Select(*f, u"Выпечка");
    before = after;
    at = centre(u"Окрошка");
    f->TreeViewDragDrop(f->TreeView, at.x(), at.y());
    EXPECT_EQ(Rows(*f), before);
    EXPECT_EQ(RatedTreeText(*f->TreeView), "Супы Выпечка{Пирог:3 Холодные{Свекольник:2 Окрошка:4}}");
    // Dropped on an empty area: the last top-level item, its descendants one level up.
    Select(*f, u"Холодные");
    f->TreeView->expandAll();
    at = QPoint(5, f->TreeView->viewport()->height() - 3);
    ASSERT_EQ(f->TreeView->itemAt(at), nullptr);
    f->TreeViewDragDrop(f->TreeView, at.x(), at.y());
    after = Rows(*f);
    EXPECT_EQ(RatedTreeText(*f->TreeView), "Супы Выпечка{Пирог:3} Холодные{Свекольник:2 Окрошка:4}");
    ExpectOnlyChanged(before, after, {cold, beet, okroshka});
    ExpectPos(after, cold, 0, 0, 2);
    ExpectPos(after, beet, cold, 1, 0);
    ExpectPos(after, okroshka, cold, 1, 1);

    // Deleting asks first; No deletes nothing.
    Select(*f, u"Свекольник");
    before = after;
    Dialogs.Answers = {false};
    f->DeleteCurrent();
    ASSERT_FALSE(Dialogs.Messages.empty());
    EXPECT_EQ(Dialogs.Messages.back().Text, u"Удалить \"Свекольник\"?");
    EXPECT_EQ(Rows(*f), before);
    Dialogs.Answers = {true};
    f->DeleteCurrent();
    after = Rows(*f);
    ExpectOnlyChanged(before, after, {beet});
    EXPECT_FALSE(after.count(beet));
    EXPECT_EQ(RatedTreeText(*f->TreeView), "Супы Выпечка{Пирог:3} Холодные{Окрошка:4}");

    // An edit left on the edit page is written back when the window closes.
    Select(*f, u"Пирог");
    f->StartEditing();
    Type(*f, u"Пирог с капустой", {u"Дрожжевой", u"", u"", u""});
    before = Rows(*f);
    CloseAll();
    RowsImage stored;
    {
        OpenBook check(File, u"CheckDB", false);
        stored = check.Rows();
    }
    ExpectOnlyChanged(before, stored, {pie});
    EXPECT_EQ(stored.at(pie).Name, u"Пирог с капустой");

    // Opened again: the same tree, order, names and ratings; the texts load back, and showing every
    // item writes nothing (every row keeps its stored bytes).
    f = Reopen();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(RatedTreeText(*f->TreeView), "Супы Выпечка{Пирог с капустой:3} Холодные{Окрошка:4}");
    for (const char16_t* name : {u"Супы", u"Выпечка", u"Пирог с капустой", u"Холодные", u"Окрошка"}) Select(*f, name);
    EXPECT_EQ(Paragraphs(*f->edStruct), std::vector<String>{u"Квас, овощи"});
    EXPECT_EQ(Paragraphs(*f->edComment), std::vector<String>{u"Подавать холодной"});
    EXPECT_EQ(f->MarkCombo->currentIndex(), 4);
    f->PageControl->setCurrentIndex(1);
    Select(*f, u"Пирог с капустой");
    EXPECT_EQ(Paragraphs(*f->edDescr), std::vector<String>{u"Дрожжевой"});
    EXPECT_EQ(Rows(*f), stored);
}


// Rows written straight into a closed book file (IDs as given).
struct SeedRow {
    int32_t ID, ParentID, ItemType, Mark;
    const char16_t* Name;
    int32_t Level, SortCode;
    std::string Parts[4];
};

void SeedRows(const String& file, const std::vector<SeedRow>& rows) {
    OpenBook book(file, u"SeedDB", false);
    static const char16_t* parts[] = {u"Descr", u"Struct", u"Cook", u"Comment"};
    for (const SeedRow& r : rows) {
        book.Recipes->Append();
        book.Recipes->FieldByName(u"ID")->SetAsInteger(r.ID);
        book.Recipes->FieldByName(u"ParentID")->SetAsInteger(r.ParentID);
        book.Recipes->FieldByName(u"ItemType")->SetAsInteger(r.ItemType);
        book.Recipes->FieldByName(u"Mark")->SetAsInteger(r.Mark);
        book.Recipes->FieldByName(u"Name")->SetAsString(r.Name);
        book.Recipes->FieldByName(u"Level")->SetAsInteger(r.Level);
        book.Recipes->FieldByName(u"SortCode")->SetAsInteger(r.SortCode);
        for (int k = 0; k < 4; ++k)
            if (!r.Parts[k].empty()) static_cast<TBlobField*>(book.Recipes->FieldByName(parts[k]))->SetAsBytes(r.Parts[k]);
        book.Recipes->Post();
    }
}

// A damaged part (bytes that are no document) is shown empty and left out of the view; it keeps its
// stored bytes through write-backs of the other parts, and is replaced only once the user edits it.
TEST_F(BookItemsTest, AnUnreadablePartIsKeptUntilTheUserEditsIt) {
    File = Temp.File("damaged.qbk");
    ASSERT_TRUE(CreateNewBook(File));
    const std::string garbage = "\x01\x02not a document\xff\xfe";
    SeedRows(File, {{5, 0, 1, 2, u"Щи", 0, 0, {"", garbage, "", ""}}});
    TBookForm* f = Reopen();
    ASSERT_NE(f, nullptr);
    Select(*f, u"Щи");
    EXPECT_EQ(Paragraphs(*f->Viewer), std::vector<String>{u"Щи"});
    EXPECT_TRUE(Paragraphs(*f->edStruct).empty());
    // The view says what it leaves out.
    EXPECT_FALSE(f->ViewNotice->isHidden());
    EXPECT_EQ(f->ViewNotice->text(),
              QStringLiteral("Не удалось прочитать часть «Состав» рецепта «Щи»: эти данные в книге повреждены."));
    // A book with damage seen is copied beside itself before the first change goes into it, once.
    const std::string beforeWrite = FileBytes(File);
    EXPECT_EQ(FileBytes(File + u".bak"), "");
    Dialogs.Messages.clear();
    f->StartEditing();
    Type(*f, u"Щи суточные", {u"Из капусты", u"", u"", u""});
    f->PageControl->setCurrentIndex(0);
    EXPECT_EQ(FileBytes(File + u".bak"), beforeWrite);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Type, TMsgDlgType::mtWarning);
    EXPECT_NE(Dialogs.Messages[0].Text.find(File + u".bak"), String::npos);
    RowsImage rows = Rows(*f);
    EXPECT_EQ(rows.at(5).Name, u"Щи суточные");
    EXPECT_FALSE(rows.at(5).Parts[0].empty());
    EXPECT_EQ(rows.at(5).Parts[1], garbage);
    EXPECT_EQ(rows.at(5).Mark, 2);

    f->StartEditing();
    Type(*f, u"Щи суточные", {u"", u"Капуста", u"", u""});
    f->PageControl->setCurrentIndex(0);
    rows = Rows(*f);
    EXPECT_NE(rows.at(5).Parts[1], garbage);
    Select(*f, u"Щи суточные");
    EXPECT_EQ(Paragraphs(*f->edStruct), std::vector<String>{u"Капуста"});
    EXPECT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(FileBytes(File + u".bak.1"), "");
}

// Item switches commit without a flush, so their changes may wait in the engine's redo log: the copy
// made before the first write after damage was seen still holds them.
TEST_F(BookItemsTest, TheCopyBeforeTheFirstWriteHoldsCommitsNotYetInTheBookFile) {
    File = Temp.File("waiting.qbk");
    ASSERT_TRUE(CreateNewBook(File));
    SeedRows(File, {{5, 0, 1, 2, u"Щи", 0, 1, {"", "\x01\x02not a document\xff\xfe", "", ""}}, {6, 0, 1, 1, u"Каша", 0, 0, {}}});
    Dialogs.Messages.clear();
    TBookForm* f = Reopen(); // shows the first item, Каша
    ASSERT_NE(f, nullptr);
    Select(*f, u"Каша");
    f->StartEditing();
    Type(*f, u"Каша пшённая", {u"Пшено", u"", u"", u""});
    Select(*f, u"Щи"); // writes the edit back, then shows the damaged part
    EXPECT_TRUE(Dialogs.Messages.empty()) << "no damage seen before that write";
    f->StartEditing();
    Type(*f, u"Щи суточные", {u"Из капусты", u"", u"", u""});
    f->PageControl->setCurrentIndex(0);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    const String copy = Temp.File("copy.qbk");
    WriteFile(copy, FileBytes(File + u".bak"));
    const RowsImage copied = OpenBook(copy, u"CopyDB", false).Rows();
    ASSERT_TRUE(copied.count(6));
    EXPECT_EQ(copied.at(6).Name, u"Каша пшённая");
    EXPECT_EQ(copied.at(5).Name, u"Щи");
}

// Running through the tree with the arrow keys shows and writes back nothing on the way: once the
// selection has settled (the tree's change delay), the item left is written back and the selected one
// shown; the items passed over were never shown.
TEST_F(BookItemsTest, ArrowKeysThroughTheTreeShowOnlyWhereTheSelectionSettles) {
    TBookForm* f = NewBook("arrows.qbk");
    ASSERT_NE(f, nullptr);
    for (const char16_t* name : {u"Первый", u"Второй", u"Третий", u"Четвёртый"}) {
        f->NewSection();
        f->NameEdit->setText(ToQString(name));
    }
    Select(*f, u"Первый");
    f->StartEditing();
    f->NameEdit->setText(QStringLiteral("Первый раздел"));
    const RowsImage before = Rows(*f);
    int shown = 0;
    QObject::connect(f->NameEdit, &QLineEdit::textChanged, f->NameEdit, [&] { ++shown; });
    f->TreeView->setFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(f->TreeView, Qt::Key_Down);
    EXPECT_EQ(f->Selected()->text(0), QStringLiteral("Четвёртый"));
    EXPECT_EQ(shown, 0) << "nothing is shown before the selection settles";
    EXPECT_EQ(Rows(*f), before) << "nothing is written back before the selection settles";
    ASSERT_TRUE(SpinUntil([&] { return f->NameEdit->text() == QStringLiteral("Четвёртый"); }));
    EXPECT_EQ(shown, 1) << "the items passed over were never shown";
    EXPECT_EQ(Rows(*f).at(ID(*f, u"Первый раздел")).Name, u"Первый раздел");
    // A selection the program makes is followed at once.
    Select(*f, u"Второй");
    EXPECT_EQ(f->NameEdit->text(), QStringLiteral("Второй"));
}

// "Сохранить" leaves every saved change in the book file itself: a copy of the .qbk alone, taken while
// the book is still open, holds the items and texts saved.
TEST_F(BookItemsTest, SaveMakesTheBookFileAloneHoldEverySavedChange) {
    TBookForm* f = NewBook("saved.qbk");
    ASSERT_NE(f, nullptr);
    f->NewSection();
    Type(*f, u"Супы", {u"Первые блюда", u"", u"", u""});
    f->NewRecipe();
    Type(*f, u"Борщ", {u"", u"Свёкла", u"Варить", u""}, 4);
    Main->actFileSaveClick();
    const String copy = Temp.File("copy.qbk");
    WriteFile(copy, FileBytes(File)); // the book file only, without anything beside it
    const RowsImage copied = OpenBook(copy, u"SavedCopyDB", false).Rows();
    ASSERT_EQ(copied.size(), 2u);
    std::vector<String> names;
    for (const auto& [id, row] : copied) names.push_back(row.Name);
    EXPECT_EQ(names, (std::vector<String>{u"Супы", u"Борщ"}));
    EXPECT_EQ(copied.rbegin()->second.Mark, 4);
    EXPECT_FALSE(copied.rbegin()->second.Parts[2].empty()); // the preparation's text
}

// The book's free-space map is damaged behind the window's back (a used page of Recipes marked free:
// PFS page 0 holds, from file offset 380 + 40, one bit per page, 1 = used): the write-back that would
// put the new text on that page is refused with an error that names the copy of the book made beside
// it; the book keeps its bytes, and its other rows are as they were.
TEST_F(BookItemsTest, AWriteRefusedForADamagedMapLeavesTheBookAsItWasWithACopyBesideIt) {
    File = Temp.File("map.qbk");
    ASSERT_TRUE(CreateNewBook(File));
    SeedRows(File, {{1, 0, 1, 1, u"Борщ", 0, 0, {"", "", "", ""}}, {2, 0, 1, 2, u"Каша", 0, 1, {}}});
    TBookForm* f = Reopen();
    ASSERT_NE(f, nullptr);
    const RowsImage rows = Rows(*f);
    std::string bytes = FileBytes(File);
    int32_t recordPage = -1; // the first page of type 10 (records) at page offset 8
    for (int32_t p = 2; 380 + size_t(p + 1) * 512 <= bytes.size() && recordPage < 0; ++p)
        if (bytes[380 + size_t(p) * 512 + 8] == 10) recordPage = p;
    ASSERT_GT(recordPage, 0);
    bytes[420 + size_t(recordPage) / 8] = static_cast<char>(bytes[420 + size_t(recordPage) / 8] & ~(1 << (recordPage % 8)));
    WriteFile(File, bytes);

    Select(*f, u"Каша");
    Dialogs.Messages.clear();
    f->StartEditing();
    std::u16string text;
    while (text.size() < 3000) text += u"Гречневая крупа, вода, соль. ";
    Type(*f, u"Каша", {text.c_str(), u"", u"", u""});
    f->PageControl->setCurrentIndex(0);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Type, TMsgDlgType::mtError);
    EXPECT_NE(Dialogs.Messages[0].Text.find(u"Изменение не записано"), String::npos) << Utf16ToUtf8(Dialogs.Messages[0].Text);
    EXPECT_NE(Dialogs.Messages[0].Text.find(File + u".bak"), String::npos);
    EXPECT_EQ(FileBytes(File), bytes) << "the refused write wrote nothing";
    EXPECT_EQ(FileBytes(File + u".bak"), bytes);
    EXPECT_EQ(Rows(*f), rows);
}

// A part whose stored page chain is broken: the item's other parts show, no error escapes, and the
// first write (into another item) goes in only after a copy of the damaged book was made. The damaged
// page itself is not written.
TEST_F(BookItemsTest, ABrokenPartIsShownEmptyAndTheBookIsCopiedBeforeItsFirstWrite) {
    File = Temp.File("broken.qbk");
    ASSERT_TRUE(CreateNewBook(File));
    std::string chain;
    for (int i = 0; chain.size() < 4000; ++i) chain += "CHAINTEXT" + std::to_string(i) + ";";
    SeedRows(File, {{1, 0, 1, 1, u"Борщ", 0, 0, {"", chain, "", ""}}, {2, 0, 1, 2, u"Каша", 0, 1, {}}});
    std::string bytes = FileBytes(File);
    const size_t mark = bytes.find("CHAINTEXT150;");
    ASSERT_NE(mark, std::string::npos);
    const size_t page = 380 + (mark - 380) / 512 * 512; // the page holding the middle of the chain
    for (size_t i = 0; i < 512; ++i) bytes[page + i] = static_cast<char>(0xA5 ^ (i * 7));
    WriteFile(File, bytes);
    const std::string damagedPage = bytes.substr(page, 512);

    TBookForm* f = Reopen();
    ASSERT_NE(f, nullptr);
    Dialogs.Messages.clear();
    Select(*f, u"Борщ");
    EXPECT_EQ(Paragraphs(*f->Viewer), std::vector<String>{u"Борщ"});
    EXPECT_TRUE(Paragraphs(*f->edStruct).empty());
    EXPECT_TRUE(Dialogs.Messages.empty());
    EXPECT_EQ(f->ViewNotice->text(),
              QStringLiteral("Не удалось прочитать часть «Состав» рецепта «Борщ»: эти данные в книге повреждены."));
    EXPECT_FALSE(f->ViewNotice->isHidden());
    Select(*f, u"Каша");
    EXPECT_TRUE(f->ViewNotice->isHidden()) << "an item read whole";
    const std::string beforeWrite = FileBytes(File);
    f->StartEditing();
    Type(*f, u"Каша гречневая", {u"Крупа", u"", u"", u""});
    f->PageControl->setCurrentIndex(0);
    EXPECT_EQ(FileBytes(File + u".bak"), beforeWrite);
    EXPECT_EQ(RatedTreeText(*f->TreeView), "Борщ:1 Каша гречневая:2");
    CloseAll();
    EXPECT_EQ(FileBytes(File).substr(page, 512), damagedPage);
    f = Reopen();
    ASSERT_NE(f, nullptr);
    Select(*f, u"Каша гречневая");
    EXPECT_EQ(Paragraphs(*f->edDescr), std::vector<String>{u"Крупа"});
}

// A stored rating outside 0..4 shows no selection and stays stored until the user picks a rating.
TEST_F(BookItemsTest, ARatingOutsideTheScaleIsWrittenOnlyWhenChanged) {
    File = Temp.File("marks.qbk");
    ASSERT_TRUE(CreateNewBook(File));
    SeedRows(File, {{1, 0, 1, 9, u"Старый", 0, 0, {}}, {2, 0, 1, -3, u"Странный", 0, 1, {}}});
    TBookForm* f = Reopen();
    ASSERT_NE(f, nullptr);
    Select(*f, u"Старый");
    EXPECT_EQ(f->MarkCombo->currentIndex(), -1);
    f->StartEditing();
    Type(*f, u"Старый рецепт", {u"", u"", u"", u""});
    f->PageControl->setCurrentIndex(0);
    EXPECT_EQ(Rows(*f).at(1).Mark, 9);
    EXPECT_EQ(Rows(*f).at(1).Name, u"Старый рецепт");
    f->StartEditing();
    f->MarkCombo->setCurrentIndex(1);
    f->PageControl->setCurrentIndex(0);
    EXPECT_EQ(Rows(*f).at(1).Mark, 1);
    EXPECT_EQ(Rows(*f).at(2).Mark, -3);
}

// The shown item's row deleted behind the window's back: the write-back goes nowhere, the user is told,
// and no other row changes.
TEST_F(BookItemsTest, AWriteBackWhoseRowIsGoneWritesNothingAndSaysSo) {
    File = Temp.File("gone.qbk");
    ASSERT_TRUE(CreateNewBook(File));
    SeedRows(File, {{1, 0, 1, 0, u"Первый", 0, 0, {}}, {2, 0, 1, 0, u"Второй", 0, 1, {}}});
    TBookForm* f = Reopen();
    ASSERT_NE(f, nullptr);
    Select(*f, u"Второй");
    f->StartEditing();
    Type(*f, u"Изменённый", {u"Текст", u"", u"", u""}, 3);
    {
        TABSTable other;
        other.SetDatabaseName(f->DB->DatabaseName());
        other.SetTableName(u"Recipes");
        other.Open();
        other.SetIndexName(u"idxID");
        ASSERT_TRUE(other.FindKey({Variant(int32_t(2))}));
        other.Delete();
    }
    const RowsImage before = Rows(*f);
    const size_t shown = Dialogs.Messages.size();
    f->PageControl->setCurrentIndex(0);
    EXPECT_EQ(Rows(*f), before);
    ASSERT_EQ(Dialogs.Messages.size(), shown + 1);
    EXPECT_EQ(Dialogs.Messages.back().Type, TMsgDlgType::mtError);
    // Nothing more is attempted for it, and the node shows nothing that could be typed into.
    f->PageControl->setCurrentIndex(1);
    f->PageControl->setCurrentIndex(0);
    EXPECT_EQ(Dialogs.Messages.size(), shown + 1);
    EXPECT_FALSE(f->NameEdit->isEnabled());
    EXPECT_EQ(Rows(*f), before);
}

// Where new items go, a deletion with the subtree, and drops that change nothing.
TEST_F(BookItemsTest, NewItemPlacesSubtreeDeletionAndRefusedDrops) {
    File = Temp.File("tree.qbk");
    ASSERT_TRUE(CreateNewBook(File));
    SeedRows(File, {{1, 0, 0, 0, u"A", 0, 0, {}},
                    {2, 1, 0, 0, u"A1", 1, 0, {}},
                    {3, 2, 1, 1, u"r1", 2, 0, {}},
                    {4, 1, 1, 2, u"r2", 1, 1, {}},
                    {5, 0, 1, 3, u"top", 0, 1, {}}});
    TBookForm* f = Reopen();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(RatedTreeText(*f->TreeView), "A{A1{r1:1} r2:2} top:3");

    // A section beside a selected recipe; a subsection for a top-level recipe goes to the top level.
    Select(*f, u"r2");
    f->NewSection();
    f->NameEdit->setText(QStringLiteral("S1"));
    Select(*f, u"top");
    f->NewSubSection();
    f->NameEdit->setText(QStringLiteral("S2"));
    f->TreeView->setCurrentItem(nullptr);
    f->NewRecipe(); // nothing selected: top level
    f->NameEdit->setText(QStringLiteral("r3"));
    f->PageControl->setCurrentIndex(0);
    f->TreeView->expandAll();
    EXPECT_EQ(RatedTreeText(*f->TreeView), "A{A1{r1:1} r2:2 S1} top:3 S2 r3:0");
    RowsImage rows = Rows(*f);
    ExpectPos(rows, ID(*f, u"S1"), 1, 1, 2);
    ExpectPos(rows, ID(*f, u"S2"), 0, 0, 2);
    ExpectPos(rows, ID(*f, u"r3"), 0, 0, 3);

    // A drop from another book window's tree changes neither book.
    TBookForm* g = NewBook("other.qbk");
    ASSERT_NE(g, nullptr);
    g->NewSection();
    const RowsImage mine = Rows(*f), theirs = Rows(*g);
    Select(*f, u"r1");
    EXPECT_FALSE(g->TreeViewDragOver(f->NameEdit, 5, 5)); // only a tree's drag is accepted
    EXPECT_TRUE(g->TreeViewDragOver(f->TreeView, 5, 5));
    g->TreeViewDragDrop(f->TreeView, 5, 5);
    f->TreeViewDragDrop(g->TreeView, 5, 5);
    EXPECT_EQ(Rows(*f), mine);
    EXPECT_EQ(Rows(*g), theirs);
    EXPECT_EQ(RatedTreeText(*f->TreeView), "A{A1{r1:1} r2:2 S1} top:3 S2 r3:0");

    // Deleting a section deletes the rows of its whole subtree and nothing else.
    const int32_t s1 = ID(*f, u"S1");
    Select(*f, u"A");
    Dialogs.Answers = {true};
    f->DeleteCurrent();
    const RowsImage after = Rows(*f);
    ExpectOnlyChanged(mine, after, {1, 2, 3, 4, s1});
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(RatedTreeText(*f->TreeView), "top:3 S2 r3:0");
}

// The main window's tree commands act on the active book window and follow its selection.
TEST_F(BookItemsTest, TreeCommandsOfTheMainWindowFollowTheSelection) {
    File = Temp.File("commands.qbk");
    ASSERT_TRUE(CreateNewBook(File));
    SeedRows(File, {{1, 0, 1, 0, u"Первый", 0, 0, {}}, {2, 0, 1, 0, u"Второй", 0, 1, {}}});
    TBookForm* f = Reopen();
    ASSERT_NE(f, nullptr);
    Select(*f, u"Первый");
    Main->UpdateActions();
    EXPECT_FALSE(Main->Action("actRecipeMoveUp")->isEnabled());
    EXPECT_TRUE(Main->Action("actRecipeMoveDown")->isEnabled());
    EXPECT_TRUE(Main->Action("actRecipeDelete")->isEnabled());
    Main->Action("actRecipeMoveDown")->trigger();
    EXPECT_EQ(RatedTreeText(*f->TreeView), "Второй:0 Первый:0");
    Main->UpdateActions();
    EXPECT_TRUE(Main->Action("actRecipeMoveUp")->isEnabled());
    EXPECT_FALSE(Main->Action("actRecipeMoveDown")->isEnabled());
    Main->Action("actNewRecipe")->trigger();
    EXPECT_EQ(RatedTreeText(*f->TreeView), "Второй:0 Первый:0 Новый рецепт:0");
    EXPECT_EQ(f->PageControl->currentWidget(), f->TabEdit);
    ExpectPos(Rows(*f), ID(*f, u"Новый рецепт"), 0, 0, 2);
}

// Answering No to the deletion question, or changing the settings, keeps what was typed on the edit page.
TEST_F(BookItemsTest, EditsSurviveARefusedDeletionAndChangedSettings) {
    File = Temp.File("keep.qbk");
    ASSERT_TRUE(CreateNewBook(File));
    SeedRows(File, {{1, 0, 1, 0, u"Каша", 0, 0, {}}});
    TBookForm* f = Reopen();
    ASSERT_NE(f, nullptr);
    Select(*f, u"Каша");
    f->StartEditing();
    Type(*f, u"Каша гречневая", {u"На воде", u"", u"", u""});
    Dialogs.Answers = {false};
    f->DeleteCurrent();
    EXPECT_EQ(Paragraphs(*f->edDescr), std::vector<String>{u"На воде"});
    EXPECT_EQ(f->NameEdit->text(), QStringLiteral("Каша гречневая"));
    f->OnConfigChanged();
    EXPECT_EQ(Rows(*f).at(1).Name, u"Каша гречневая");
    EXPECT_EQ(Paragraphs(*f->edDescr), std::vector<String>{u"На воде"});
}

} // namespace book_items_test
} // namespace brimlow
