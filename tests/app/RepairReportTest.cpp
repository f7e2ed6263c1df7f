// What the user is told after a repair while opening a book (the engine's log read and turned into a
// list of what was lost, by recipe and part), and what the view says about an item it cannot show whole.
#include <functional>

#include <gtest/gtest.h>

#include "app/BookTables.h"
#include "app/EngineDialogs.h"
#include "app/FailureText.h"
#include "app/ItemView.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVStyle.h"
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

// A survey of a book: items {ID, parent, recipe, name, bytes of the four parts}.
TBookSurvey Survey(int64_t stored, std::vector<TSurveyItem> items, int64_t styles, bool toEnd = true) {
    TBookSurvey s;
    s.RecipesRead = true;
    s.StoredCount = stored;
    s.Items = std::move(items);
    s.ReadToEnd = toEnd;
    s.SettingsRead = styles >= 0;
    s.StylesBytes = styles;
    s.FileBytes = 1 << 20;
    return s;
}

TSurveyItem Item(int32_t id, int32_t parent, bool recipe, const char16_t* name, std::array<int64_t, 4> parts = {10, 20, 30, 40}) {
    TSurveyItem i;
    i.ID = id;
    i.ParentID = parent;
    i.Recipe = recipe;
    i.Name = name;
    i.PartBytes = parts;
    if (!recipe) i.PartBytes = {parts[0], 0, 0, 0};
    return i;
}

TEST(RepairReport, TheLogIsReadForItsLossesAndTheCopy) {
    // The log as the engine writes it: lines end in CR LF; record numbers count the damaged table's
    // records in file order.
    const TRepairLog parsed = ParseRepairLog(
        u"Backup copy of the database file before the repair: '/b/Книга.qbk.bak'\r\n"
        u"Error copying table \"Recipes\". Record #2 was not imported due to error: Native error: 20162\r\n"
        u"Error copying table \"Recipes\". Record #3, field 'Comment' was copied with Null value due to error: x\r\n"
        u"Problem occured while copying table 'Settings': 'broken'\r\n"
        u"Table 'Recipes': 3 of its 5 records could not be read\r\n");
    EXPECT_EQ(parsed.Backup, u"/b/Книга.qbk.bak");
    ASSERT_EQ(parsed.LostFields.size(), 1u);
    EXPECT_EQ(parsed.LostFields[0].Record, 3);
    EXPECT_EQ(parsed.LostFields[0].Field, u"Comment");
    ASSERT_EQ(parsed.LostRecords.size(), 1u);
    EXPECT_EQ(parsed.LostRecords[0].Record, 2);
    EXPECT_EQ(parsed.AbortedTables, std::vector<String>{u"Settings"});
    ASSERT_EQ(parsed.ShortTables.size(), 1u);
    EXPECT_EQ(parsed.ShortTables[0].Table, u"Recipes");
    EXPECT_EQ(parsed.ShortTables[0].Lost, 3);
    EXPECT_EQ(parsed.ShortTables[0].Counted, 5);
}

// The report counts each table before and after and says "nothing lost" only when the counts, every
// part and the style sheet agree; what it cannot know it does not claim.
TEST(RepairReport, CountsBeforeAndAfterDecideWhatIsSaidLost) {
    const TSurveyItem soups = Item(1, 0, false, u"Супы"), borscht = Item(2, 1, true, u"Борщ");
    TRepairLog log;
    log.Backup = u"/b/Книга.qbk.bak";
    auto report = [&](TBookSurvey before, TBookSurvey after, TRepairLog l, bool recreated = false, bool treeRemade = false,
                      TTreeDamage tree = {}) {
        TRepairFacts f;
        f.Tree = std::move(tree);
        f.BookName = u"Книга.qbk";
        f.Log = std::move(l);
        f.Before = std::move(before);
        f.After = std::move(after);
        f.SettingsRecreated = recreated;
        f.RecipesRecreated = treeRemade;
        return MakeRepairReport(f);
    };
    const String head = u"Файл книги «Книга.qbk» был повреждён, и программа его восстановила.\r"
                        u"Копия файла до восстановления: /b/Книга.qbk.bak.\r";

    // Every row gone and the log silent: the counts say what was lost.
    const TRepairReport gone = report(Survey(2, {soups, borscht}, 500), Survey(0, {}, 500), log);
    EXPECT_TRUE(gone.Lost);
    EXPECT_EQ(gone.Text, head + u"Разделы и рецепты: было 2, осталось 0 (разделов 0, рецептов 0).\r"
                                u"Оформление текстов книги: сохранилось.\r"
                                u"При восстановлении потеряно:\r"
                                u"– разделы и рецепты (2): «Супы», «Борщ».");

    // All there, every part as long as before: nothing lost.
    const TRepairReport whole = report(Survey(2, {soups, borscht}, 500), Survey(2, {soups, borscht}, 500), log);
    EXPECT_FALSE(whole.Lost);
    EXPECT_TRUE(whole.Complete);
    EXPECT_EQ(whole.Text, head + u"Разделы и рецепты: было 2, осталось 2 (разделов 1, рецептов 1).\r"
                                 u"Оформление текстов книги: сохранилось.\rДанные не потеряны.");

    // The damaged file could not be counted: no claim that nothing was lost.
    const TRepairReport unknown = report(Survey(-1, {soups}, -1, false), Survey(2, {soups, borscht}, 500), log);
    EXPECT_FALSE(unknown.Lost);
    EXPECT_FALSE(unknown.Complete);
    EXPECT_EQ(unknown.Text.find(u"не потеряны"), String::npos);
    EXPECT_NE(unknown.Text.find(u"было неизвестно сколько (в повреждённом файле прочитано 1), осталось 2"), String::npos);

    // The damaged file could not be counted, but the repair read the table's own count where it read the
    // table from its pages: that count is the one before, when it agrees with what was kept.
    TRepairLog counted = log;
    counted.ShortTables.push_back({u"Recipes", 1, 3});
    const TRepairReport byLog = report(Survey(-1, {soups}, -1, false), Survey(2, {soups, borscht}, 500), counted);
    EXPECT_TRUE(byLog.Complete);
    EXPECT_TRUE(byLog.Lost);
    EXPECT_EQ(byLog.LostUnnamed, 1);
    EXPECT_NE(byLog.Text.find(u"было 3, осталось 2"), String::npos);
    counted.ShortTables.back().Lost = 2; // 3 - 2 is not the 2 kept: a count that disagrees is not used
    EXPECT_FALSE(report(Survey(-1, {soups}, -1, false), Survey(2, {soups, borscht}, 500), counted).Complete);

    // Parts emptied (by the log, by the counts), cut short, left unreadable; rows read and rows only
    // counted; the style sheet's table made anew; an item whose section is gone.
    TSurveyItem emptied = Item(3, 1, true, u"Щи", {10, 20, -1, 40});
    TSurveyItem shortened = Item(4, 1, true, u"Уха");
    TSurveyItem unreadable = Item(5, 9, true, u"Каша");
    TRepairLog partsLog = log;
    partsLog.LostFields.push_back({u"Recipes", 2, u"Cook"}); // the second record copied: Щи
    TSurveyItem emptiedAfter = emptied, shortenedAfter = shortened, unreadableAfter = unreadable;
    emptiedAfter.PartBytes = {10, 0, 0, 40};
    shortenedAfter.PartBytes = {10, 20, 12, 40};
    unreadableAfter.PartDamaged[3] = true;
    const TRepairReport parts =
        report(Survey(8, {soups, emptied, shortened, unreadable, Item(6, 0, true, u"Плов")}, 500),
               Survey(4, {soups, emptiedAfter, shortenedAfter, unreadableAfter}, 0), partsLog, true);
    EXPECT_TRUE(parts.Lost);
    EXPECT_EQ(parts.LostUnnamed, 3);
    EXPECT_EQ(parts.Text, head + u"Разделы и рецепты: было 8, осталось 4 (разделов 1, рецептов 3).\r"
                                 u"Оформление текстов книги: утрачено.\r"
                                 u"При восстановлении потеряно:\r"
                                 u"– разделы и рецепты (1): «Плов»;\r"
                                 u"– ещё разделы и рецепты, названия которых прочитать не удалось: 3;\r"
                                 u"– часть «Состав» рецепта «Щи»: она теперь пуста;\r"
                                 u"– часть «Приготовление» рецепта «Щи»: она теперь пуста;\r"
                                 u"– часть «Приготовление» рецепта «Уха»: сохранилась не полностью;\r"
                                 u"– часть «Примечание» рецепта «Каша»: её текст повреждён и не читается;\r"
                                 u"– оформление текстов книги (её шрифты и абзацы): тексты показаны оформлением по умолчанию;\r"
                                 u"– разделы, в которых лежали «Каша»; они показаны на верхнем уровне.");
    // The tree's table lost and made anew, empty: every item is said lost, with the count before where the
    // table's own count could be read, and without a number where it could not; an empty book lost nothing.
    const TRepairReport remade = report(Survey(12, {}, 500, false), Survey(0, {}, 500), log, false, true);
    EXPECT_TRUE(remade.Lost);
    EXPECT_EQ(remade.Text, head + u"Разделы и рецепты: было 12, осталось 0 (разделов 0, рецептов 0).\r"
                                  u"Оформление текстов книги: сохранилось.\r"
                                  u"При восстановлении потеряно:\r"
                                  u"– все разделы и рецепты книги (12).");
    const TRepairReport remadeUncounted = report(Survey(-1, {}, -1, false), Survey(0, {}, 500), log, false, true);
    EXPECT_TRUE(remadeUncounted.Lost);
    EXPECT_NE(remadeUncounted.Text.find(u"\rПри восстановлении потеряно:\r"
                                        u"– все разделы и рецепты книги (сколько их было, узнать не удалось)."),
              String::npos);
    EXPECT_FALSE(report(Survey(0, {}, 500), Survey(0, {}, 500), log, false, true).Lost);
    // The style sheet's row lost (the log counts it; neither survey read it): the formatting is said lost,
    // not "never set".
    TRepairLog settingsShort = log;
    settingsShort.ShortTables.push_back({u"Settings", 1, 1});
    const TRepairReport noStyles = report(Survey(-1, {}, -1, false), Survey(0, {}, -1), settingsShort, false, true);
    EXPECT_TRUE(noStyles.StylesLost);
    EXPECT_NE(noStyles.Text.find(u"Оформление текстов книги: утрачено."), String::npos);
    // The style sheet's row past the cut, and the log silent about it: a book always has that row, so
    // its absence is the loss, not "never set". An empty style sheet that nothing tells about is
    // unknown, and then "nothing lost" is not said; one empty before and after was never set.
    const TRepairReport rowGone = report(Survey(-1, {}, -1, false), Survey(0, {}, -1), log, false, true);
    EXPECT_TRUE(rowGone.StylesLost);
    EXPECT_NE(rowGone.Text.find(u"Оформление текстов книги: утрачено."), String::npos);
    const TRepairReport stylesUnknown = report(Survey(2, {soups, borscht}, -1), Survey(2, {soups, borscht}, 0), log);
    EXPECT_FALSE(stylesUnknown.StylesLost);
    EXPECT_TRUE(stylesUnknown.StylesUnknown);
    EXPECT_EQ(stylesUnknown.Text, head + u"Разделы и рецепты: было 2, осталось 2 (разделов 1, рецептов 1).\r"
                                         u"Оформление текстов книги: неизвестно.");
    const TRepairReport neverSet = report(Survey(2, {soups, borscht}, 0), Survey(2, {soups, borscht}, 0), log);
    EXPECT_EQ(neverSet.Text, head + u"Разделы и рецепты: было 2, осталось 2 (разделов 1, рецептов 1).\r"
                                    u"Оформление текстов книги: не было задано.\rДанные не потеряны.");
    // The repaired book's tree names the items it placed otherwise than their rows say, but for those
    // named already as having lost their section; nothing is then said to be whole.
    TTreeDamage misplaced;
    misplaced.ParentReadLater = {u"Борщ"};
    misplaced.NoSection = {u"Каша"};
    TSurveyItem orphan = Item(5, 9, true, u"Каша");
    const TRepairReport tree = report(Survey(3, {soups, borscht, orphan}, 500), Survey(3, {soups, borscht, orphan}, 500), log,
                                      false, false, misplaced);
    EXPECT_TRUE(tree.TreeDamaged);
    EXPECT_EQ(tree.Text, head + u"Разделы и рецепты: было 3, осталось 3 (разделов 1, рецептов 2).\r"
                                u"Оформление текстов книги: сохранилось.\r"
                                u"При восстановлении потеряно:\r"
                                u"– разделы, в которых лежали «Каша»; они показаны на верхнем уровне.\r"
                                u"Места в дереве записаны с повреждением:\r"
                                u"– разделы и рецепты, записанные раньше своего раздела: «Борщ»; они показаны в своих "
                                u"разделах последними.");
    // The tables' internal names stay out of the text.
    for (const TRepairReport* r : {&gone, &whole, &unknown, &parts, &remade, &remadeUncounted})
        for (const char16_t* internal : {u"Recipes", u"Settings", u"Styles", u"Comment"})
            EXPECT_EQ(r->Text.find(internal), String::npos) << Utf16ToUtf8(internal);
}

// Four causes, four texts: a book another program holds, a reason the system gave (in its Russian
// words), a change refused because the book is open only to read, data of the book the engine could not
// use. The engine's own words stay in the details.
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
        {"a write into a book open only to read", [] { throw EABSException(20333, u"Cannot write to database 'x': it is open read-only"); },
         TFailureKind::fkReadOnly, u"Книга открыта только для чтения: изменения в неё не записываются."},
        {"a change to a dataset open only to read", [] { throw EDataSetReadOnly(u"TblRecipes: Cannot modify a read-only dataset"); },
         TFailureKind::fkReadOnly, u"Книга открыта только для чтения: изменения в неё не записываются."},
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

// A document of one paragraph of 8-bit text in text style 0, as the book window stores a part.
RawBytes TextDocument(const std::string& text) {
    TRVStyle style;
    style.ResetTextStyles();
    style.ResetParaStyles();
    ZIdodUvezEdit editor;
    editor.SetStyle(&style);
    editor.SetRVFOptions(TRVFOptions{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                                     TRVFOption::rvfoConvUnknownStylesToZero, TRVFOption::rvfoSaveBinary});
    editor.AddNLATag(text, 0, 0, TRVTag());
    return SavePartOfControl(editor);
}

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
            static_cast<TBlobField*>(t.FieldByName(u"Comment"))->SetAsBytes(TextDocument(note));
            t.Post();
        }
    }
    std::string bytes = brimlow::testing::FileBytes(file);
    // The 512-byte page (pages start after the 380-byte header) that holds recipe 7's note is zeroed,
    // and the header's byte saying the file was not closed properly is set.
    size_t at = bytes.find("NOTE7_0 ");
    if (at == std::string::npos) at = bytes.find(std::string("N\0O\0T\0E\0" "7\0_\0" "0\0 \0", 16));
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
