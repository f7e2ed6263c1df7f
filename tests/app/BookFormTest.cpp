// The book window on real book files: a new book's tables, telling file formats apart (database,
// older format, ".jcb", anything else), the tree built from the rows (order, rows that cannot be placed
// as they say, large IDs, pictures), a lost style sheet, a book open only to read, the loading time, and
// the style and text helpers the window uses.
#include "app/frmBook.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <algorithm>
#include <functional>
#include <map>

#include "BookRowsSupport.h"
#include "app/AppIcons.h"
#include "app/BookTables.h"
#include "app/RVUtils.h"
#include "app/TreePlacement.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSDatabaseMaintenance.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/Clock.h"
#include "platform/core/Stream.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/RVStyle.h"
#include "testing/BookSchema.h"
#include "testing/TempDir.h"
#include "tests/app/AppTestSupport.h"
#include "tests/platform/gui/QtTestSupport.h"

namespace brimlow {
namespace book_form_test {

using namespace brimlow::testing;

// One Recipes row as a test writes it.
struct Row {
    int32_t ID, ParentID;
    int ItemType, Mark;
    const char16_t* Name;
    int Level, SortCode;
};

// Writes the rows into a book file through the engine's components (IDs as given).
void WriteRows(const String& file, const std::vector<Row>& rows) {
    TABSDatabase db;
    db.SetDatabaseName(u"TESTROWS");
    db.SetDatabaseFileName(file);
    db.Open();
    TABSTable t;
    t.SetDatabaseName(u"TESTROWS");
    t.SetTableName(u"Recipes");
    t.Open();
    for (const Row& r : rows) {
        t.Append();
        t.FieldByName(u"ID")->SetAsInteger(r.ID);
        t.FieldByName(u"ParentID")->SetAsInteger(r.ParentID);
        t.FieldByName(u"ItemType")->SetAsInteger(r.ItemType);
        t.FieldByName(u"Mark")->SetAsInteger(r.Mark);
        t.FieldByName(u"Name")->SetAsString(r.Name);
        t.FieldByName(u"Level")->SetAsInteger(r.Level);
        t.FieldByName(u"SortCode")->SetAsInteger(r.SortCode);
        t.Post();
    }
    t.Close();
    db.Close();
}

// The tree as text: "name" per node, children in braces.
std::string TreeText(const QTreeWidget& tree) {
    std::function<std::string(QTreeWidgetItem*)> node = [&](QTreeWidgetItem* item) {
        std::string s = item->text(0).toStdString();
        if (item->childCount() > 0) {
            s += "{";
            for (int i = 0; i < item->childCount(); ++i) s += (i ? " " : "") + node(item->child(i));
            s += "}";
        }
        return s;
    };
    std::string s;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) s += (i ? " " : "") + node(tree.topLevelItem(i));
    return s;
}

// A clock whose first reading is 1000 ms and every later one 1000 + elapsed ms.
class TwoReadingClock final : public IClock {
public:
    explicit TwoReadingClock(uint64_t elapsed) : FElapsed(elapsed) {}
    uint64_t TickCountMs() override { return FRead++ == 0 ? 1000 : 1000 + FElapsed; }
    TDateTime NowDateTime() override { return 45000.5; }
    void Sleep(uint32_t) override {}

private:
    uint64_t FElapsed;
    int FRead = 0;
};

class BookFormTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Main = std::make_unique<TBrimlowMainForm>();
        Main->show();
    }
    void TearDown() override {
        Main.reset();
        AppTest::TearDown();
    }
    // Opens the file through the main window; the book window it made (the front one), or nullptr.
    TBookForm* Load(const String& file) {
        Main->LoadFile(file);
        return Main->BookForms().empty() ? nullptr : Main->BookForms().front();
    }
    String NewBook(const char* leaf) {
        const String file = Temp.File(leaf);
        EXPECT_TRUE(CreateNewBook(file));
        return file;
    }

    TempDir Temp;
    std::unique_ptr<TBrimlowMainForm> Main;
};

TEST_F(BookFormTest, NewBookHasSmallPagesAnEmptyRecipesTableAndOneSettingsRow) {
    const String file = Temp.File("new.qbk");
    Dialogs.FileNames = {Temp.File("new")}; // typed without extension
    Main->actFileNewClick();
    ASSERT_TRUE(QFile::exists(ToQString(file)));
    ASSERT_EQ(Main->BookForms().size(), 1u);
    TBookForm* form = Main->BookForms().front();
    EXPECT_EQ(form->FileName(), file);
    EXPECT_EQ(form->TreeView->topLevelItemCount(), 0);
    EXPECT_FALSE(form->PageControl->isTabVisible(1)); // no item: no edit page
    EXPECT_EQ(Main->StatusBarLabel->text().left(17), QStringLiteral("Файл загружен за "));
    Main->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The file header: the signature and the page size (offset 26, 16-bit little-endian).
    const std::string bytes = FileBytes(file);
    ASSERT_GE(bytes.size(), 380u);
    EXPECT_EQ(bytes.substr(0, 16), "ZIV0EDIRARIDEVUD");
    EXPECT_EQ(static_cast<uint8_t>(bytes[26]) | static_cast<uint8_t>(bytes[27]) << 8, 512);

    TABSDatabase db;
    db.SetDatabaseName(u"CHECK");
    db.SetDatabaseFileName(file);
    db.Open();
    TABSTable recipes, settings;
    for (auto [t, name] : {std::pair{&recipes, u"Recipes"}, std::pair{&settings, u"Settings"}}) {
        t->SetDatabaseName(u"CHECK");
        t->SetTableName(name);
        t->Open();
    }
    EXPECT_EQ(recipes.RecordCount(), 0);
    // The columns as the book schema lists them.
    TABSFieldDefs expected;
    DefineRecipesFields(expected);
    ASSERT_EQ(recipes.Handle()->FieldDefs.Count(), expected.Count());
    for (int32_t i = 0; i < expected.Count(); ++i) {
        EXPECT_EQ(recipes.Handle()->FieldDefs.GetFieldDef(i)->Name, expected.GetFieldDef(i)->Name);
        EXPECT_EQ(recipes.Handle()->FieldDefs.GetFieldDef(i)->AdvancedFieldType, expected.GetFieldDef(i)->AdvancedFieldType);
    }
    ASSERT_EQ(settings.RecordCount(), 1);
    settings.First();
    EXPECT_EQ(settings.FieldByName(u"Version")->AsInteger(), 6);
    // The window stored its style sheet only if an item was written back: none was.
    EXPECT_TRUE(static_cast<TBlobField*>(settings.FieldByName(u"Styles"))->AsBytes().empty());
}

TEST_F(BookFormTest, FormatsAreToldApartByTheirFirstBytes) {
    struct Case {
        const char* rule;
        const char* leaf;
        std::string bytes;
        const char16_t* message; // nullptr: opens
    };
    const std::string book = FileBytes(NewBook("real.qbk"));
    const Case cases[] = {
        {"ten bytes of anything else", "ten.qbk", "0123456789", u"Неизвестный формат файла"},
        {"shorter than the older magic", "short.qbk", "TRAV", u"Неизвестный формат файла"},
        {"empty file", "empty.qbk", "", u"Неизвестный формат файла"},
        {"signature cut short", "cut.qbk", "ZIV0EDIRARIDEV", u"Неизвестный формат файла"},
        {"older format whatever the extension (version 0x6120)", "old.txt", "TRAVOSK and more",
         u"Неизвестная версия файла"},
        {"a database whatever the extension", "book.dat", book, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const String file = Temp.File(c.leaf);
        if (std::string(c.leaf) != "real.qbk") WriteFile(file, c.bytes);
        Dialogs.Messages.clear();
        TBookForm* form = Load(file);
        if (c.message) {
            // The message names the file, and no empty window is left behind.
            ASSERT_EQ(Dialogs.Messages.size(), 1u);
            EXPECT_EQ(Dialogs.Messages[0].Type, TMsgDlgType::mtError);
            EXPECT_EQ(Dialogs.Messages[0].Text, u"Не удалось открыть файл \"" + file + u"\".\r" + c.message);
            EXPECT_EQ(form, nullptr);
            EXPECT_EQ(FileBytes(file), c.bytes); // never written
        } else {
            ASSERT_NE(form, nullptr);
            EXPECT_TRUE(Dialogs.Messages.empty());
            EXPECT_TRUE(form->HasBook());
            EXPECT_EQ(form->FileName(), file);
        }
    }
}

TEST_F(BookFormTest, JcbFilesAreNotReadAndTheWindowTakesTheBookName) {
    const String file = Temp.File("Recipe.JcB");
    WriteFile(file, "ZIV0EDIRARIDEVUD is not looked at");
    TBookForm* form = Load(file);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Type, TMsgDlgType::mtInformation);
    EXPECT_EQ(Dialogs.Messages[0].Text, u"Функция импорта *.jcb не реализована в этой версии...");
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Recipe.qbk"));
    EXPECT_FALSE(form->HasBook());
    EXPECT_EQ(form->TreeView->topLevelItemCount(), 0);
}

TEST_F(BookFormTest, AFolderOrAFifoIsRefusedWithoutWaiting) {
    const String fifo = Temp.File("pipe.qbk");
    ASSERT_EQ(::mkfifo(Utf16ToUtf8(fifo).c_str(), 0600), 0);
    TBookForm* form = Load(fifo); // a blocking open would hang here
    EXPECT_EQ(form, nullptr);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Type, TMsgDlgType::mtError);
}

// Rows as damaged bytes leave them (values that still read): a section whose Level was overwritten is
// read after its recipes; a ParentID that names no row, or a recipe; two sections that name each other.
// The tree stays whole, every item where its row's parent says when that parent is a section, and the
// open names each item placed otherwise.
TEST_F(BookFormTest, TreeFollowsLevelAndSortCodeAndNamesTheRowsItCannotPlaceAsTheySay) {
    const String file = NewBook("tree.qbk");
    // Inserted out of order; SortCodes with gaps; 70000 and 65537 are above 16 bits.
    WriteRows(file, {
                        {70000, 0, 0, 0, u"Супы", 0, 5},
                        {3, 70000, 1, 4, u"Борщ", 1, 2},
                        {2, 0, 0, 0, u"Выпечка", 0, 1},
                        {65537, 70000, 0, 0, u"Холодные", 1, 1},
                        {5, 65537, 1, 2, u"Окрошка", 2, 0},
                        {4, 2, 1, 0, u"Пирог", 1, 0},
                        {900, 12345, 1, 1, u"Сирота", 1, 7},       // no row 12345
                        {901, 3, 1, 3, u"Под рецептом", 2, 9},     // row 3 is a recipe
                        {6, 70000, 1, 7, u"Странная оценка", 1, 3},
                        {20, 0, 0, 0, u"Напитки", 7, 0},           // read after its two recipes
                        {21, 20, 1, 0, u"Компот", 1, 8},
                        {22, 20, 1, 0, u"Морс", 1, 9},
                        {30, 31, 0, 0, u"Круг А", 0, 8},           // 30 and 31 name each other
                        {31, 30, 0, 0, u"Круг Б", 0, 9},
                        {32, 30, 1, 0, u"В круге", 1, 10},
                    });
    TBookForm* form = Load(file);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(TreeText(*form->TreeView), "Выпечка{Пирог} Супы{Холодные{Окрошка} Борщ Странная оценка} Круг А{В круге} "
                                         "Круг Б Сирота Под рецептом Напитки{Компот Морс}");
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(Dialogs.Messages[0].Text,
              u"В книге «tree.qbk» повреждены данные:\r"
              u"– разделы и рецепты, записанные раньше своего раздела: «Компот», «Морс»; они показаны в своих "
              u"разделах последними;\r"
              u"– разделы и рецепты, раздел которых не найден: «Сирота», «Под рецептом»; они показаны на верхнем уровне;\r"
              u"– разделы, вложенные друг в друга по кругу: «Круг А», «Круг Б»; они показаны на верхнем уровне.\r"
              u"Прежде чем записать в книгу изменения, программа сохранит её копию.");

    // Every node is found by its ID, large ones as small ones.
    for (int32_t id : {70000, 3, 2, 65537, 5, 4, 900, 901, 6, 20, 21, 30, 31}) {
        SCOPED_TRACE(id);
        TTreeNode* node = form->FindNodeByID(id);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->Data(), nullptr);
        EXPECT_EQ(node->Data()->ID, id);
    }
    EXPECT_EQ(form->FindNodeByID(0), nullptr);
    EXPECT_EQ(form->FindNodeByID(70000 + 65536), nullptr);
    EXPECT_EQ(form->FindNodeByID(70000 - 65536), nullptr);

    // Pictures: sections 0 collapsed, 1 expanded; recipes their rating + 2; rating 0's out of range.
    auto image = [](QTreeWidgetItem* item) { return item->data(0, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(); };
    TTreeNode* soups = form->FindNodeByID(70000);
    soups->setExpanded(false);
    EXPECT_EQ(image(soups), TreeImage(0).pixmap(16).toImage());
    soups->setExpanded(true);
    EXPECT_EQ(image(soups), TreeImage(1).pixmap(16).toImage());
    EXPECT_EQ(image(form->FindNodeByID(3)), TreeImage(6).pixmap(16).toImage());
    EXPECT_EQ(image(form->FindNodeByID(5)), TreeImage(4).pixmap(16).toImage());
    EXPECT_EQ(image(form->FindNodeByID(6)), TreeImage(2).pixmap(16).toImage());

    String section;
    form->GetSectionName(form->FindNodeByID(5), section);
    EXPECT_EQ(section, u"Супы \\ Холодные");
    form->GetSectionName(soups, section);
    EXPECT_EQ(section, u"");

    // The first node is selected and shown.
    EXPECT_EQ(form->Selected(), form->TreeView->topLevelItem(0));

    // Sorting stores the tree as it is shown, after a copy of the book as it was.
    Dialogs.Messages.clear();
    const std::string damaged = FileBytes(file);
    form->SortTree(0, 0);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    const String copy = Dialogs.Messages[0].Text.substr(Dialogs.Messages[0].Text.rfind(u'\n') + 1);
    EXPECT_EQ(FileBytes(copy), damaged);
    const RowsImage rows = ReadRows(form->DB->DatabaseName());
    EXPECT_EQ(rows.at(20).Level, 0);
    EXPECT_EQ(rows.at(21).Level, 1);
    EXPECT_EQ(rows.at(21).ParentID, 20);
}

// A book whose file may not be written opens only to read: its window says so, its editing commands
// are there as for any book, and a change is refused as a change to a read-only book, never as damage.
// The file stays as it was; a window with an edited item closes without it once the user agrees; a copy
// written by Save As can be changed.
TEST_F(BookFormTest, ABookOpenOnlyToReadSaysSoAndRefusesChangesAsSuch) {
    const String file = NewBook("ro.qbk");
    WriteRows(file, {{1, 0, 0, 0, u"Супы", 0, 0}, {2, 1, 1, 0, u"Борщ", 1, 0}});
    ASSERT_EQ(::chmod(Utf16ToUtf8(file).c_str(), 0444), 0);
    const std::string bytes = FileBytes(file);
    TBookForm* form = Load(file);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(Dialogs.Messages.empty());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ro.qbk (только чтение)"));
    EXPECT_TRUE(Main->StatusBarLabel->text().endsWith(
        QStringLiteral("; книга открыта только для чтения: изменения в неё не записываются")))
        << Main->StatusBarLabel->text().toStdString();
    Main->UpdateActions();
    for (const char* name : {"actNewSection", "actNewRecipe", "actRecipeEdit", "actRecipeDelete", "actSort"})
        EXPECT_TRUE(Main->Action(name)->isEnabled()) << name;

    Main->actNewSectionClick();
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(Dialogs.Messages[0].Text, u"Книга открыта только для чтения: изменения в неё не записываются.");
    EXPECT_EQ(TreeText(*form->TreeView), "Супы{Борщ}");

    // An edited item cannot be written: closing asks; "no" keeps the window, "yes" closes it.
    form->StartEditing();
    form->NameEdit->setText(QStringLiteral("Щи"));
    Dialogs.Messages.clear();
    Dialogs.Answers = {false, true};
    form->parentWidget()->close();
    ASSERT_EQ(Main->BookForms().size(), 1u);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(Dialogs.Messages[0].Text, u"Книга «ro.qbk» открыта только для чтения, и изменения в неё не записываются.\r"
                                        u"Закрыть её без этих изменений?");
    form->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Main->BookForms().empty());
    EXPECT_EQ(FileBytes(file), bytes);

    form = Load(file);
    ASSERT_NE(form, nullptr);
    const String copy = Temp.File("copy.qbk");
    Dialogs.FileNames = {copy};
    form->SaveAs();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("copy.qbk"));
    struct stat st {};
    ASSERT_EQ(::stat(Utf16ToUtf8(copy).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    Dialogs.Messages.clear();
    form->NewSection();
    EXPECT_TRUE(Dialogs.Messages.empty());
    EXPECT_EQ(FileBytes(file), bytes);
}

// The book's formatting lost (its style sheet no readable document, or the style sheet's row gone) is
// told when the book opens, in the repair report's words; a style sheet never set is no loss.
TEST_F(BookFormTest, ALostStyleSheetIsToldWhenTheBookOpens) {
    const struct {
        const char* Rule;
        std::function<void(TABSTable&)> Change; // on Settings, open
        bool Told;
    } kCases[] = {
        {"never set", [](TABSTable&) {}, false},
        {"no readable document",
         [](TABSTable& t) {
             t.First();
             t.Edit();
             static_cast<TBlobField*>(t.FieldByName(u"Styles"))->SetAsBytes(std::string("\xFF\x01\x00\x7F styles", 11));
             t.Post();
         },
         true},
        {"its row gone",
         [](TABSTable& t) {
             t.First();
             t.Delete();
         },
         true},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Rule);
        const std::string leaf = "styles" + std::to_string(++n) + ".qbk";
        const String file = NewBook(leaf.c_str());
        WriteRows(file, {{1, 0, 1, 0, u"Борщ", 0, 0}});
        {
            TABSDatabase db;
            db.SetDatabaseName(u"STYLES");
            db.SetDatabaseFileName(file);
            db.Open();
            TABSTable t;
            t.SetDatabaseName(u"STYLES");
            t.SetTableName(u"Settings");
            t.Open();
            c.Change(t);
        }
        Dialogs.Messages.clear();
        TBookForm* form = Load(file);
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(Dialogs.Messages.size(), c.Told ? 1u : 0u);
        if (c.Told) {
            EXPECT_EQ(Dialogs.Messages[0].Type, TMsgDlgType::mtWarning);
            EXPECT_EQ(Dialogs.Messages[0].Text,
                      u"В книге «" + Utf8ToUtf16(leaf) + u"» повреждены данные:\r"
                      u"– оформление текстов книги (её шрифты и абзацы): тексты показаны оформлением по умолчанию.\r"
                      u"Прежде чем записать в книгу изменения, программа сохранит её копию.");
        }
        Main->actCloseAllClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(BookFormTest, LoadingTimeIsReportedInSecondsAndMilliseconds) {
    EXPECT_EQ(TBookForm::LoadingTimeText(2005), u"Файл загружен за 2.005 секунд");
    EXPECT_EQ(TBookForm::LoadingTimeText(12340), u"Файл загружен за 12.340 секунд");
    EXPECT_EQ(TBookForm::LoadingTimeText(7), u"Файл загружен за 0.007 секунд");

    const String file = NewBook("timed.qbk");
    TwoReadingClock clock(2005);
    ScopedClockOverride scope(clock);
    ASSERT_NE(Load(file), nullptr);
    EXPECT_EQ(Main->StatusBarLabel->text(), QStringLiteral("Файл загружен за 2.005 секунд"));
}

TEST_F(BookFormTest, TwoWindowsRegisterTwoDatabaseNames) {
    TBookForm* a = Load(NewBook("a.qbk"));
    TBookForm* b = Load(NewBook("b.qbk"));
    ASSERT_TRUE(a && b && a != b);
    ASSERT_TRUE(a->HasBook() && b->HasBook());
    EXPECT_NE(a->DB->DatabaseName(), b->DB->DatabaseName());
}

TEST_F(BookFormTest, ABookWindowClosesOnlyAfterItsLongOperation) {
    const String file = NewBook("busy.qbk");
    WriteRows(file, {{1, 0, 0, 0, u"Раздел", 0, 0}, {2, 1, 1, 0, u"Рецепт", 1, 0}});
    // "Close all" arrives while the tree is being filled (the progress window lets events through).
    bool commandsWhileBusy = true;
    QMetaObject::invokeMethod(
        Main.get(),
        [&] {
            Main->UpdateActions();
            commandsWhileBusy = Main->Action("actFileSave")->isEnabled();
            Main->actCloseAllClick();
        },
        Qt::QueuedConnection);
    TBookForm* form = Load(file);
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(commandsWhileBusy);
    // The filling ended whole; the window closes after it.
    EXPECT_EQ(TreeText(*form->TreeView), "Раздел{Рецепт}");
    ASSERT_EQ(Main->BookForms().size(), 1u);
    EXPECT_TRUE(SpinUntil([&] { return Main->BookForms().empty(); }));
}

// A book of a few sections and recipes whose texts hold the given bytes.
void WriteBookWithTexts(const String& file, const std::string& text) {
    TABSDatabase db;
    db.SetDatabaseName(u"TESTTEXTS");
    db.SetDatabaseFileName(file);
    db.Open();
    TABSTable t;
    t.SetDatabaseName(u"TESTTEXTS");
    t.SetTableName(u"Recipes");
    t.Open();
    for (int i = 1; i <= 30; ++i) {
        t.Append();
        t.FieldByName(u"ID")->SetAsInteger(i);
        t.FieldByName(u"ParentID")->SetAsInteger(i <= 3 ? 0 : 1 + i % 3);
        t.FieldByName(u"ItemType")->SetAsInteger(i <= 3 ? 0 : 1);
        t.FieldByName(u"Name")->SetAsString(u"Рецепт " + IntToStr(i));
        t.FieldByName(u"Level")->SetAsInteger(i <= 3 ? 0 : 1);
        t.FieldByName(u"SortCode")->SetAsInteger(i);
        static_cast<TBlobField*>(t.FieldByName(u"Descr"))->SetAsBytes(text);
        t.Post();
    }
    t.Close();
    db.Close();
}

TEST_F(BookFormTest, DamagedBooksEndInAnErrorOrARepairThatKeepsTheOriginalBytes) {
    std::string text;
    for (int i = 0; text.size() < 3000; ++i) text += "BLOBTEXT" + std::to_string(i) + " ";
    const String pristine = NewBook("pristine.qbk");
    WriteBookWithTexts(pristine, text);
    const std::string good = FileBytes(pristine);
    ASSERT_GT(good.size(), 8192u);
    std::mt19937 rng(20261214u);
    auto noise = [&](std::string& bytes, size_t at, size_t count) {
        for (size_t i = 0; i < count && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<char>(rng());
    };
    struct Case {
        const char* rule;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"truncated to half", [](std::string& b) { b.resize(b.size() / 2); }},
        {"truncated inside the header", [](std::string& b) { b.resize(40); }},
        {"random bytes in the middle", [&](std::string& b) { noise(b, b.size() / 2, 2048); }},
        {"a BLOB page overwritten",
         [&](std::string& b) {
             const size_t at = b.find("BLOBTEXT100 ");
             ASSERT_NE(at, std::string::npos);
             const size_t page = 380 + (at - 380) / 512 * 512; // the page of the text (512-byte pages)
             noise(b, page, 512);
         }},
        {"a commit cut off (header says a commit is being written)", [](std::string& b) { b[42] = 1; }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::string bytes = good;
        c.damage(bytes);
        TempDir folder;
        const String file = folder.File("damaged" + std::to_string(index++) + ".qbk");
        WriteFile(file, bytes);
        Dialogs.Messages.clear();
        TBookForm* form = Load(file);
        const bool opened = form && form->HasBook();
        // Errors, and the report of a repair made while opening; a book that did not open leaves no
        // window, and the last error names it.
        for (const auto& m : Dialogs.Messages)
            EXPECT_TRUE(m.Type == TMsgDlgType::mtError || m.Text.starts_with(u"Файл книги «")) << Utf16ToUtf8(m.Text);
        if (!opened) {
            EXPECT_EQ(form, nullptr);
            ASSERT_FALSE(Dialogs.Messages.empty());
            EXPECT_NE(Dialogs.Messages.back().Text.find(file), String::npos);
        } else {
            form->parentWidget()->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A book the engine refused is as it was, or its original bytes are kept in a backup beside it.
        // (A book whose damage lies where opening does not read opens, and the engine's own bookkeeping
        // then writes its header: that is not checked here.)
        if (!opened && FileBytes(file) != bytes) {
            bool backup = false;
            for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
                backup = backup || FileBytes(FromFileSystemName(entry.path().string())) == bytes;
            EXPECT_TRUE(backup) << "the damaged file was changed without a backup";
        }
    }
}

// --- Save As ------------------------------------------------------------------------------------------

// The Recipes rows of a closed book file: ID -> Name.
std::map<int32_t, String> RowNames(const String& file) {
    TABSDatabase db;
    db.SetDatabaseName(u"TESTNAMES");
    db.SetDatabaseFileName(file);
    db.Open();
    TABSTable t;
    t.SetDatabaseName(u"TESTNAMES");
    t.SetTableName(u"Recipes");
    t.Open();
    std::map<int32_t, String> names;
    for (t.First(); !t.Eof(); t.Next()) names[t.FieldByName(u"ID")->AsInteger()] = t.FieldByName(u"Name")->AsString();
    t.Close();
    db.Close();
    return names;
}

int PageSizeOf(const String& file) {
    const std::string bytes = FileBytes(file);
    return bytes.size() < 28 ? -1 : static_cast<uint8_t>(bytes[26]) | static_cast<uint8_t>(bytes[27]) << 8;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class BookSaveAsTest : public BookFormTest {
protected:
    void SetUp() override {
        BookFormTest::SetUp();
        File = NewBook("book.qbk");
        WriteRows(File, {{1, 0, 0, 0, u"Супы", 0, 0}, {2, 1, 1, 3, u"Борщ", 1, 0}, {3, 1, 1, 1, u"Щи", 1, 1}});
        Form = Load(File);
        ASSERT_TRUE(Form && Form->HasBook());
        Form->TreeView->setCurrentItem(Form->FindNodeByID(2));
        Form->PageControl->setCurrentWidget(Form->TabEdit);
    }
    // Types a new name into the name box (the item is then modified).
    void Rename(const char16_t* name) {
        Form->NameEdit->setText(ToQString(name));
        Form->isModified = true;
    }
    void CloseAll() {
        Main->actCloseAllClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    String File;
    TBookForm* Form = nullptr;
};

TEST_F(BookSaveAsTest, ANewNameGetsACopyWithTheUnsavedItemAndLaterSavesGoThere) {
    const String copy = Temp.File("copy"); // typed without extension
    Rename(u"Борщ украинский");
    Dialogs.FileNames = {copy};
    Form->SaveAs();
    ASSERT_EQ(Dialogs.FileDialogs.size(), 1u);
    EXPECT_EQ(Dialogs.FileDialogs[0].FileName, File); // proposed: the book's own name, in its folder
    EXPECT_EQ(Dialogs.FileDialogs[0].InitialDir, ExtractFilePath(File));
    EXPECT_EQ(Dialogs.FileDialogs[0].Filter, u"Brimlow (*.qbk)|*.qbk|Все файлы|*.*");
    EXPECT_EQ(Form->FileName(), copy + u".qbk");
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("copy.qbk"));
    ASSERT_TRUE(Form->HasBook());
    // Editing afterwards writes into the selected item's row of the new file.
    Rename(u"Борщ зелёный");
    Form->Save();
    CloseAll();
    EXPECT_EQ(PageSizeOf(copy + u".qbk"), 4096); // the engine's default, not the source's 512
    EXPECT_EQ(RowNames(copy + u".qbk"),
              (std::map<int32_t, String>{{1, u"Супы"}, {2, u"Борщ зелёный"}, {3, u"Щи"}}));
    EXPECT_EQ(RowNames(File), (std::map<int32_t, String>{{1, u"Супы"}, {2, u"Борщ украинский"}, {3, u"Щи"}}));
    EXPECT_EQ(FolderEntries(Temp.Path()), (std::vector<std::string>{"book.qbk", "copy.qbk"})); // no temporary left
}

// Six recipes with their four parts, as after "Сжать картинки": Save As writes a copy no larger than a
// compaction of it by the engine, at the engine's default page size. What a Save As killed half-way left
// beside the target (a new file nobody holds) goes; a new file beside it that a live rewrite holds stays.
TEST_F(BookSaveAsTest, TheCopyIsCompactAndLeftoversOfAKilledSaveAsGo) {
    CloseAll();
    const String source = NewBook("six.qbk");
    {
        TABSDatabase db;
        db.SetDatabaseName(u"TESTSIX");
        db.SetDatabaseFileName(source);
        db.Open();
        TABSTable t;
        t.SetDatabaseName(u"TESTSIX");
        t.SetTableName(u"Recipes");
        t.Open();
        for (int32_t id = 1; id <= 6; ++id) {
            t.Append();
            t.FieldByName(u"ID")->SetAsInteger(id);
            t.FieldByName(u"ItemType")->SetAsInteger(1);
            t.FieldByName(u"Name")->SetAsString(u"Рецепт " + IntToStr(id));
            t.FieldByName(u"SortCode")->SetAsInteger(id);
            for (const char16_t* part : {u"Descr", u"Struct", u"Cook", u"Comment"})
                t.FieldByName(part)->SetAsString(String(static_cast<size_t>(300 + 100 * id), u'x'));
            t.Post();
        }
        t.Close();
        db.Close();
    }
    const String copy = Temp.File("copy.qbk");
    const std::string stale = FileSystemName(copy) + ".Ab12Cd";
    std::ofstream(stale).close(); // empty: the new file of a Save As killed right after making it
    TABSNewFileBeside live(copy); // another process's rewrite in progress would hold its file so
    TBookForm* form = Load(source);
    ASSERT_TRUE(form && form->HasBook());
    Dialogs.FileNames = {copy};
    form->SaveAs();
    ASSERT_TRUE(Dialogs.Messages.empty()) << Utf16ToUtf8(Dialogs.Messages.front().Text);
    EXPECT_EQ(form->FileName(), copy);
    CloseAll();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live.SysName()));
    EXPECT_EQ(PageSizeOf(copy), 4096);
    EXPECT_EQ(RowNames(copy).size(), 6u);
    const String compacted = Temp.File("compacted.qbk");
    {
        TABSDatabase db;
        db.SetDatabaseName(u"TESTCOMPACT");
        db.SetDatabaseFileName(copy);
        db.CompactDatabase(compacted);
    }
    EXPECT_LE(FileBytes(copy).size(), FileBytes(compacted).size());
}

TEST_F(BookSaveAsTest, TheBooksOwnFileInAnotherSpellingIsOnlySaved) {
    const std::string folder = Temp.Path();
    ASSERT_EQ(::link((folder + "/book.qbk").c_str(), (folder + "/BOOK.QBK").c_str()), 0);
    ASSERT_EQ(::symlink((folder + "/book.qbk").c_str(), (folder + "/alias.qbk").c_str()), 0);
    const std::string before = FileBytes(File).substr(0, 16);
    const std::pair<const char*, String> spellings[] = {
        {"other letter case (a hard link)", Temp.File("BOOK.QBK")},
        {"a symbolic link", Temp.File("alias.qbk")},
        {"a relative form", FromFileSystemName(folder + "/./../" + std::filesystem::path(folder).filename().string() + "/book.qbk")},
    };
    int n = 0;
    for (const auto& [rule, name] : spellings) {
        SCOPED_TRACE(rule);
        Rename((u"Борщ " + IntToStr(++n)).c_str());
        Dialogs.FileNames = {name};
        Form->SaveAs();
        EXPECT_EQ(Form->FileName(), File);
        EXPECT_TRUE(Form->HasBook());
        EXPECT_FALSE(Form->isModified); // saved
    }
    CloseAll();
    EXPECT_EQ(RowNames(File).at(2), u"Борщ 3");
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"BOOK.QBK", "alias.qbk", "book.qbk"}));
    EXPECT_EQ(FileBytes(File).substr(0, 16), before);
}

TEST_F(BookSaveAsTest, ACancelledDialogChangesNothing) {
    Rename(u"Не сохранено");
    Dialogs.FileNames = {std::nullopt};
    Form->SaveAs();
    EXPECT_EQ(Form->FileName(), File);
    EXPECT_TRUE(Form->isModified);
    EXPECT_EQ(FolderEntries(Temp.Path()), std::vector<std::string>{"book.qbk"});
}

// Makes a folder refuse new entries, also to the superuser (the immutable flag); false when the file
// system allows neither.
bool MakeReadOnly(const std::string& folder, bool readOnly) {
    ::chmod(folder.c_str(), readOnly ? 0555 : 0755);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = readOnly ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    if (!readOnly) return true;
    const std::string probe = folder + "/probe";
    const int p = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
    if (p < 0) return true;
    ::close(p);
    ::unlink(probe.c_str());
    return false;
}

TEST_F(BookSaveAsTest, AFailingCopyLeavesTheOldBookAndNoNewFile) {
    TempDir target;
    if (!MakeReadOnly(target.Path(), true)) GTEST_SKIP() << "this file system cannot make a folder read-only";
    const String copy = target.File("copy.qbk");
    Rename(u"Борщ до ошибки");
    Dialogs.FileNames = {copy};
    Main->actFileSaveAsClick();
    MakeReadOnly(target.Path(), false);
    ASSERT_FALSE(Dialogs.Messages.empty());
    EXPECT_EQ(Dialogs.Messages.back().Type, TMsgDlgType::mtError);
    EXPECT_TRUE(FolderEntries(target.Path()).empty()); // no file under the new name, no temporary
    // The window goes on with the old book, on the selected item's row.
    EXPECT_EQ(Form->FileName(), File);
    ASSERT_TRUE(Form->HasBook());
    Rename(u"Борщ после ошибки");
    Form->Save();
    CloseAll();
    EXPECT_EQ(RowNames(File), (std::map<int32_t, String>{{1, u"Супы"}, {2, u"Борщ после ошибки"}, {3, u"Щи"}}));
}

// --- the helpers of the book window -------------------------------------------------------------------

TEST(BookStyleLookup, FindsAnEqualStyleOrAddsOneNamedAfterTheNewCount) {
    TRVStyle sheet;
    sheet.TextStyles().Clear();
    for (int i = 0; i < 4; ++i) sheet.TextStyles().Add().SetSize(8 + i);
    TFontInfo font;
    font.SetFontName(u"Georgia");
    font.SetSize(14);
    const int added = GetTextStyleNo(sheet, font);
    EXPECT_EQ(added, 4);
    EXPECT_EQ(sheet.TextStyles()[4].StyleName(), u"fst5");
    EXPECT_FALSE(sheet.TextStyles()[4].Standard());
    EXPECT_EQ(GetTextStyleNo(sheet, font), 4); // found again, nothing added
    EXPECT_EQ(sheet.TextStyles().Count(), 5);
    TFontInfo existing;
    existing.Assign(sheet.TextStyles()[2]);
    EXPECT_EQ(GetTextStyleNo(sheet, existing), 2);

    TParaInfo para;
    para.SetLeftIndent(20);
    const int paras = sheet.ParaStyles().Count();
    EXPECT_EQ(GetParaStyleNo(sheet, para), paras);
    EXPECT_EQ(sheet.ParaStyles()[paras].StyleName(), u"pst" + IntToStr(paras + 1));
    EXPECT_EQ(GetParaStyleNo(sheet, para), paras);
}

TEST(BookTextToRVF, EveryLineIsAParagraphInTheGivenStyles) {
    TRVStyle sheet;
    ZIdodUvezEdit rv;
    rv.SetStyle(&sheet);
    TFontInfo font;
    font.SetSize(17);
    TParaInfo para;
    para.SetSpaceAfter(6);
    TMemoryStream stream;
    TextToRVF(u"первая\r\nвторая\nтретья", stream, rv, font, para);
    EXPECT_EQ(stream.Position(), stream.Size());

    ZIdodUvezEdit reader;
    reader.SetStyle(&sheet);
    stream.SetPosition(0);
    ASSERT_TRUE(reader.LoadRVFFromStream(stream));
    const TCustomRVData& doc = reader.RVData();
    ASSERT_EQ(doc.ItemCount(), 3);
    const char16_t* lines[] = {u"первая", u"вторая", u"третья"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(doc.GetItemText(i), lines[i]);
        EXPECT_TRUE(doc.IsParaStart(i));
        EXPECT_EQ(sheet.TextStyles()[doc.GetItemStyle(i)].Size(), 17);
        EXPECT_EQ(sheet.ParaStyles()[doc.GetItemPara(i)].SpaceAfter(), 6);
    }
}

TEST(BookRTFToRVF, TheRTFReaderFillsTheDocumentThatIsWrittenAsRVF) {
    TRVStyle sheet;
    ZIdodUvezEdit rv;
    rv.SetStyle(&sheet);
    rv.RVData().GetRTFReadProperties()->SetTextStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    rv.RVData().GetRTFReadProperties()->SetParaStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 Soup\\par \\b Salt\\b0\\par}";
    TMemoryStream stream;
    stream.WriteBuffer(rtf.data(), static_cast<int64_t>(rtf.size()));
    ASSERT_TRUE(RTFToRVF(stream, rv));

    ZIdodUvezEdit reader;
    reader.SetStyle(&sheet);
    stream.SetPosition(0);
    ASSERT_TRUE(reader.LoadRVFFromStream(stream));
    const TCustomRVData& doc = reader.RVData();
    ASSERT_GE(doc.ItemCount(), 2);
    EXPECT_EQ(doc.GetItemText(0), u"Soup");
    EXPECT_EQ(doc.GetItemText(1), u"Salt");
    EXPECT_TRUE(sheet.TextStyles()[doc.GetItemStyle(1)].Style().Contains(TFontStyle::fsBold));

    // Damaged RTF: what was read is kept, and the RVF is still written.
    const std::string broken = "{\\rtf1 Half {\\b read";
    stream.Clear();
    stream.WriteBuffer(broken.data(), static_cast<int64_t>(broken.size()));
    EXPECT_TRUE(RTFToRVF(stream, rv));
    EXPECT_GT(stream.Size(), 0);
}

TEST(BookFileNames, MakeValidFileNameDropsForbiddenCharactersAndOuterBlanks) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"  Борщ: как варить?  ", u"Борщ как варить"},
        {u"\t\x01Пирог\x02 \r\n", u"Пирог"},
        {u"a\"b*c/d:e<f>g?h\\i|j", u"abcdefghij"},
        {u"in\x01side", u"in\x01side"},
        {u" :?* ", u""},
        {u"", u""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(MakeValidFileName(in), out) << Utf16ToUtf8(in);
}

// Chains the window's table does not show: parents read in reverse order, a row under a row that waited
// itself, a section that is its own parent, a circle with a row hanging from it, and a ParentID that
// names an ID two rows share (the last of them counts). Rows are named by letter; "*" marks a row
// named as read before its section, "!" one without a section, "@" one of a circle.
TEST(BookTreePlan, EveryRowIsPlacedOnceAndTheMisplacedOnesAreMarked) {
    const struct {
        const char* Rule;
        std::vector<TTreeRow> Rows; // ID, ParentID, section; row k is named 'a' + k
        const char* Tree;
    } kCases[] = {
        {"parents in reverse order", {{3, 2, true}, {2, 1, true}, {1, 0, true}}, "c{b*{a*}}"},
        {"a row under a row that waited", {{2, 1, true}, {3, 2, false}, {1, 0, true}}, "c{a*{b}}"},
        {"its own parent", {{5, 5, true}, {6, 0, false}}, "a@ b"},
        {"a circle with a row hanging from it", {{9, 7, false}, {7, 8, true}, {8, 7, true}, {1, 0, true}},
         "b@{a*} c@ d"},
        {"a recipe as parent, and no such row", {{1, 0, false}, {2, 1, false}, {3, 44, true}}, "a b! c!"},
        {"a repeated ID names its last row", {{1, 0, true}, {2, 1, false}, {1, 0, true}, {3, 1, false}}, "a{b} c{d}"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Rule);
        const TTreePlan plan = PlanTree(c.Rows);
        ASSERT_EQ(plan.How.size(), c.Rows.size());
        size_t seen = 0;
        std::function<std::string(int)> text = [&](int r) {
            ++seen;
            std::string s(1, static_cast<char>('a' + r));
            switch (plan.How[static_cast<size_t>(r)]) {
            case TTreePlacement::tpInOrder: break;
            case TTreePlacement::tpParentReadLater: s += "*"; break;
            case TTreePlacement::tpNoSection: s += "!"; break;
            case TTreePlacement::tpCircle: s += "@"; break;
            }
            const std::vector<int>& children = plan.Children[static_cast<size_t>(r)];
            for (size_t i = 0; i < children.size(); ++i) s += (i ? " " : "{") + text(children[i]);
            return children.empty() ? s : s + "}";
        };
        std::string tree;
        for (size_t i = 0; i < plan.TopLevel.size(); ++i) tree += (i ? " " : "") + text(plan.TopLevel[i]);
        EXPECT_EQ(tree, c.Tree);
        EXPECT_EQ(seen, c.Rows.size()) << "every row once";
    }
}

TEST(BookNodeList, KeepsIDsInOrderAndFindsLargeOnes) {
    std::vector<std::unique_ptr<TTreeNode>> nodes;
    auto make = [&](int32_t id) {
        auto d = std::make_unique<TNodeData>();
        d->ID = id;
        nodes.push_back(std::make_unique<TTreeNode>(std::move(d)));
        return nodes.back().get();
    };
    TNodeList list;
    int index = -7;
    TTreeNode* found = nullptr;
    EXPECT_FALSE(list.GetNodeByID(5, index, found));
    EXPECT_EQ(index, -7); // an empty list leaves Index alone
    const int32_t ids[] = {70000, 3, 65536, 65535, 1, 2000000000, 131071, 4};
    for (int32_t id : ids) list.AddNode(make(id), id);
    std::vector<int32_t> order;
    for (TTreeNode* n : list.List) order.push_back(n->Data()->ID);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 4, 65535, 65536, 70000, 131071, 2000000000}));
    for (int32_t id : ids) {
        ASSERT_TRUE(list.GetNodeByID(id, index, found));
        EXPECT_EQ(found->Data()->ID, id);
        EXPECT_EQ(list.List[static_cast<size_t>(index)], found);
    }
    EXPECT_FALSE(list.GetNodeByID(70000 - 65536, index, found));
    EXPECT_EQ(found, nullptr);
    // Entering an ID again replaces its node.
    TTreeNode* again = make(65536);
    list.AddNode(again, 65536);
    EXPECT_EQ(list.Count(), 8);
    ASSERT_TRUE(list.GetNodeByID(65536, index, found));
    EXPECT_EQ(found, again);
    list.DeleteNode(65536);
    list.DeleteNode(12345); // absent: nothing
    EXPECT_EQ(list.Count(), 7);
    EXPECT_FALSE(list.GetNodeByID(65536, index, found));
}

} // namespace book_form_test
} // namespace brimlow
