// What the user is told after a repair while opening a book (the engine's log read and turned into a
// list of what was lost, by recipe and part), and what the view says about an item it cannot show whole.
#include <functional>

#include <gtest/gtest.h>

#include "app/BookTables.h"
#include "app/EngineDialogs.h"
#include "app/FailureText.h"
#include "app/ItemView.h"
#include "app/RepairReport.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/dataset/Field.h"
#include "testing/TempDir.h"
#include "tests/app/AppTestSupport.h"

namespace brimlow {
namespace repair_report_test {

TEST(RepairReport, EveryLostPartIsListedByItsRecipeInRussian) {
    // The log as the engine writes it: lines end in CR LF; record numbers count the damaged table's
    // records in file order, and record #2 was not copied at all.
    const String log =
        u"Backup copy of the database file before the repair: '/b/Книга.qbk.bak'\r\n"
        u"Error copying table \"Recipes\". Record #2 was not imported due to error: Native error: 20162\r\n"
        u"Error copying table \"Recipes\". Record #3, field 'Comment' was copied with Null value due to error: x\r\n"
        u"Error copying table \"Recipes\". Record #4, field 'Descr' was copied with Null value due to error: y\r\n"
        u"Error copying table \"Recipes\". Record #9, field 'Cook' was copied with Null value due to error: z\r\n"
        u"Problem occured while copying table 'Settings': 'broken'\r\n";
    const TRepairLog parsed = ParseRepairLog(log);
    EXPECT_EQ(parsed.Backup, u"/b/Книга.qbk.bak");
    ASSERT_EQ(parsed.LostFields.size(), 3u);
    EXPECT_EQ(parsed.LostFields[0].Record, 3);
    EXPECT_EQ(parsed.LostFields[0].Field, u"Comment");
    ASSERT_EQ(parsed.LostRecords.size(), 1u);
    EXPECT_EQ(parsed.LostRecords[0].Record, 2);
    ASSERT_EQ(parsed.AbortedTables, std::vector<String>{u"Settings"});

    // Rows of the repaired table: record 3 is the second row, record 4 the third (record 2 was skipped).
    // Record 9 has no row: it is named by its number. Item 8's section (7) was not restored.
    const std::vector<TRecoveredItem> rows = {
        {1, 0, false, u"Супы"}, {3, 1, true, u"Борщ"}, {4, 1, true, u"Щи"}, {8, 7, true, u"Уха"}};
    const TRepairReport report = MakeRepairReport(u"Книга.qbk", parsed, rows);
    EXPECT_TRUE(report.Lost);
    EXPECT_EQ(report.Text, u"Файл книги «Книга.qbk» был повреждён, и программа его восстановила.\r"
                           u"Копия файла до восстановления: /b/Книга.qbk.bak.\r"
                           u"При восстановлении потеряно:\r"
                           u"– часть «Примечание» рецепта «Борщ»: она теперь пуста;\r"
                           u"– часть «Описание» рецепта «Щи»: она теперь пуста;\r"
                           u"– часть «Приготовление» записи №9;\r"
                           u"– рецептов и разделов, которые не удалось прочитать: 1;\r"
                           u"– оформление текстов книги (таблица настроек);\r"
                           u"– разделы, в которых лежали «Уха»; они показаны на верхнем уровне.");

    const TRepairReport clean =
        MakeRepairReport(u"Книга.qbk", ParseRepairLog(u"Repair finished\r\n"), {rows.begin(), rows.begin() + 3});
    EXPECT_FALSE(clean.Lost);
    EXPECT_EQ(clean.Text, u"Файл книги «Книга.qbk» был повреждён, и программа его восстановила.\rДанные не потеряны.");
}

// Three causes, three texts: a book another program holds, a reason the system gave (in its Russian
// words), data of the book the engine could not use. The engine's own words stay in the details.
TEST(FailureText, HeldBooksSystemReasonsAndDamageAreToldApart) {
    const struct {
        const char* Rule;
        std::function<void()> Raise;
        TFailureKind Kind;
        const char16_t* Reason;
    } kCases[] = {
        {"another program holds the book", [] { throw EABSException(20330, u"Cannot open database 'x' for writing"); },
         TFailureKind::fkHeldByAnotherProgram, u"Книга открыта другой программой."},
        {"the header stays locked", [] { throw EABSException(20230, u"Database is locked"); },
         TFailureKind::fkHeldByAnotherProgram, u"Книга открыта другой программой."},
        {"a file the engine cannot create",
         [] { throw EABSException(30361, u"Cannot create file: '/x/y' Error code: 13. ErrorMessage: Permission denied"); },
         TFailureKind::fkSystem, u"Файл не удаётся создать: Отказано в доступе."},
        {"a new file beside the book", [] { throw EABSException(20344, u"Cannot create a new file beside '/x/y': No space left on device"); },
         TFailureKind::fkSystem, u"Файл не удаётся создать: На устройстве не осталось свободного места."},
        {"a read of the runtime", [] { throw EReadError(u"Read error: Input/output error"); }, TFailureKind::fkSystem,
         u"Файл не удаётся прочитать: Ошибка ввода/вывода."},
        {"damaged data", [] { throw EABSException(20153, u"Invalid page type. Possible data corruption."); },
         TFailureKind::fkDamaged, u"Данные книги повреждены: программа не смогла их прочитать или записать."},
        {"the program's own text", [] { throw Exception(u"Неизвестный формат файла"); }, TFailureKind::fkProgram,
         u"Неизвестный формат файла"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Rule);
        try {
            c.Raise();
        } catch (const std::exception& e) {
            const TFailureText text = DescribeFailure(e);
            EXPECT_EQ(text.Kind, c.Kind);
            EXPECT_EQ(text.Reason, c.Reason) << Utf16ToUtf8(text.Reason);
            EXPECT_EQ(text.Details.empty(), c.Kind == TFailureKind::fkProgram);
        }
    }
}

TEST(ItemViewNotice, NamesTheUnreadablePartsAndPicturesOfTheItem) {
    const struct {
        const char* Rule;
        bool Recipe;
        std::vector<int> Parts;
        std::vector<TUnshownPicture> Pictures;
        const char16_t* Text;
    } kCases[] = {
        {"all is well", true, {}, {}, u""},
        {"one part", true, {3}, {}, u"Не удалось прочитать часть «Примечание» рецепта «Борщ»: эти данные в книге повреждены."},
        {"two parts of a section", false, {0, 2}, {},
         u"Не удалось прочитать части «Описание», «Приготовление» раздела «Борщ»: эти данные в книге повреждены."},
        {"a picture with and without a name", true, {}, {{1, u"фото"}, {2, u""}},
         u"Картинку «фото» в части «Состав» рецепта «Борщ» не удаётся показать: она повреждена или записана в "
         u"неизвестном формате.\nКартинку в части «Приготовление» рецепта «Борщ» не удаётся показать: она повреждена "
         u"или записана в неизвестном формате."},
    };
    for (const auto& c : kCases) EXPECT_EQ(DamageNotice(c.Recipe, u"Борщ", c.Parts, c.Pictures), c.Text) << c.Rule;
}

class RepairOnOpenTest : public testing::AppTest {};

// A book whose page holding one recipe's note was wiped, marked as not closed properly: opening it
// repairs it, and the report names that note among the losses, with the engine's log as details.
TEST_F(RepairOnOpenTest, TheReportNamesTheRecipeWhoseNoteWasLost) {
    brimlow::testing::TempDir temp;
    const String file = temp.File("Книга.qbk");
    ASSERT_TRUE(CreateNewBook(file));
    {
        TABSDatabase db;
        db.SetDatabaseName(u"W");
        db.SetDatabaseFileName(file);
        db.Open();
        TABSTable t;
        t.SetDatabaseName(u"W");
        t.SetTableName(u"Recipes");
        t.Open();
        for (int j = 1; j <= 20; ++j) {
            const int i = (j * 7) % 20 + 1; // the file order differs from the IDs'
            t.Append();
            t.FieldByName(u"ID")->SetAsInteger(i);
            t.FieldByName(u"ParentID")->SetAsInteger(0);
            t.FieldByName(u"ItemType")->SetAsInteger(static_cast<int>(TBookItemType::biRecipe));
            t.FieldByName(u"Name")->SetAsString(u"Рецепт " + IntToStr(i));
            t.FieldByName(u"Level")->SetAsInteger(0);
            t.FieldByName(u"SortCode")->SetAsInteger(i);
            std::string note;
            for (int k = 0; note.size() < 2000; ++k) note += "NOTE" + std::to_string(i) + "_" + std::to_string(k) + " ";
            static_cast<TBlobField*>(t.FieldByName(u"Comment"))->SetAsBytes(note);
            t.Post();
        }
    }
    std::string bytes = brimlow::testing::FileBytes(file);
    // The 512-byte page (pages start after the 380-byte header) that holds recipe 7's note is zeroed,
    // and the header's byte saying the file was not closed properly is set.
    const size_t at = bytes.find("NOTE7_0 ");
    ASSERT_NE(at, std::string::npos);
    const size_t page = 380 + (at - 380) / 512 * 512;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(page), bytes.begin() + static_cast<std::ptrdiff_t>(page + 512), '\0');
    bytes[42] = 1;
    brimlow::testing::WriteFile(file, bytes);

    TEngineDialogs engine; // the engine asks and reports through the program's dialogs
    Dialogs.DefaultAnswer = true;
    TBrimlowMainForm main;
    main.LoadFile(file);
    ASSERT_EQ(main.BookForms().size(), 1u);
    EXPECT_TRUE(main.BookForms().front()->HasBook());
    const auto report = std::find_if(Dialogs.Messages.begin(), Dialogs.Messages.end(),
                                     [](const auto& m) { return m.Text.starts_with(u"Файл книги «Книга.qbk»"); });
    ASSERT_NE(report, Dialogs.Messages.end());
    EXPECT_EQ(report->Type, TMsgDlgType::mtWarning);
    EXPECT_NE(report->Text.find(u"\rПри восстановлении потеряно:\r– часть «Примечание» рецепта «Рецепт 7»: она теперь пуста."),
              String::npos)
        << Utf16ToUtf8(report->Text);
    EXPECT_NE(report->Details.find(u"field 'Comment' was copied with Null value"), String::npos);
    for (const auto& m : Dialogs.Messages) EXPECT_TRUE(IsProgramText(m.Text)) << Utf16ToUtf8(m.Text);
}

} // namespace repair_report_test
} // namespace brimlow
