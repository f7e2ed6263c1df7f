/*
 * Drives the main window through opening, closing and creating books, the recent-files list,
 * window placement, tool bars and hints, and checks what the user would see. Dialogs are replaced
 * by a recorder that answers with queued file names and keeps each message, while settings live in
 * an ini file in a temporary directory. Tests of remembered state destroy one form, load the
 * settings again and build a second form, so the state has to travel through that file.
 */
#include "app/frmMainMDI.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMdiSubWindow>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QToolBar>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/BookTables.h"
#include "app/Config.h"
#include "app/frmBook.h"
#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"

using namespace brimlow;

namespace main_form_test {

class MainFormTest : public ::testing::Test {
protected:
    MainFormTest() : Scope(Dialogs) {}
    void SetUp() override { LoadConfig(); }
    void TearDown() override { Config.reset(); }

    // Plays the part of a program restart: the shared Config is replaced by one that reads
    // settings.ini again, so only what has reached the file is seen by the next form.
    void LoadConfig() {
        Config = std::make_unique<TConfig>(std::make_unique<TSettingsStore>(Ini()));
        Config->Load();
    }
    String Ini() const { return FromQString(Dir.filePath(QStringLiteral("settings.ini"))); }
    String Name(const char* leaf) const { return FromQString(Dir.filePath(QString::fromUtf8(leaf))); }
    // A new, empty book file.
    String Book(const char* leaf) const {
        // A non-fatal check, because the ASSERT macros return without a value and cannot be used
        // in a function that returns a String.
        EXPECT_TRUE(CreateNewBook(Name(leaf)));
        return Name(leaf);
    }
    std::vector<String> OpenFiles(const TBrimlowMainForm& form) const {
        std::vector<String> names;
        for (TBookForm* b : form.BookForms()) names.push_back(b->FileName());
        return names;
    }
    // Needs at least one recorded message, since back() on an empty list is undefined.
    const String& LastMessage() const { return Dialogs.Messages.back().Text; }

    QTemporaryDir Dir;
    // Declared before Scope, which is built from it: members are destroyed in reverse order, so
    // Scope goes first and never outlives the dialogs it refers to.
    THeadlessDialogs Dialogs;
    ScopedDialogProvider Scope;
};

TEST_F(MainFormTest, OpensABookOnceAndTellsWhenItIsMissingOrOpenAlready) {
    TBrimlowMainForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Brimlow 0.7.3"));

    const String missing = Name("missing.qbk");
    form.LoadFile(missing);
    EXPECT_EQ(LastMessage(), u"Файл '" + missing + u"' не найден.");
    EXPECT_TRUE(form.BookForms().empty());

    const String a = Book("a.qbk");
    form.LoadFile(a);
    ASSERT_EQ(OpenFiles(form), std::vector<String>{a});
    TBookForm* first = form.BookForms().front();
    // The maximized state belongs to the MDI subwindow that wraps the book form, hence the parent.
    EXPECT_TRUE(first->parentWidget()->isMaximized()); // the only book window
    EXPECT_EQ(first->windowTitle(), QStringLiteral("a.qbk"));

    const String b = Book("b.qbk");
    form.LoadFile(b);
    EXPECT_EQ(OpenFiles(form), (std::vector<String>{b, a}));

    // The same file under another name is open already: said so, and its window comes to the front.
    const String link = Name("A.QBK");
    // A hard link gives one file two names, so comparing paths would not find the match. The file
    // system must tell a.qbk and A.QBK apart, or the link cannot be made.
    ASSERT_EQ(::link(Utf16ToUtf8(a).c_str(), Utf16ToUtf8(link).c_str()), 0);
    const size_t before = Dialogs.Messages.size();
    form.LoadFile(link);
    ASSERT_EQ(Dialogs.Messages.size(), before + 1);
    EXPECT_EQ(Dialogs.Messages.back().Type, TMsgDlgType::mtInformation);
    EXPECT_EQ(LastMessage(), u"Файл " + link + u" уже открыт!");
    // b was opened last, so finding a's form active shows that the refused load switched windows.
    EXPECT_EQ(form.ActiveBookForm(), first);
    EXPECT_EQ(form.BookForms().size(), 2u);

    // The Open command: a chosen file that is open already opens no second window.
    Dialogs.FileNames = {a, Book("c.qbk")};
    // Each click uses up one queued answer: this one gets a and adds no window, the next gets
    // c.qbk and brings the count from 2 to 3.
    form.actFileOpenClick();
    EXPECT_EQ(LastMessage(), u"Файл " + a + u" уже открыт!");
    EXPECT_TRUE(form.OpenDialog.FileName == a);
    form.actFileOpenClick();
    EXPECT_EQ(form.BookForms().size(), 3u);
    EXPECT_EQ(Dialogs.FileDialogs.back().Filter,
              u"Все известные форматы|*.qbk;*.jcb|Brimlow (*.qbk)|*.qbk|Julie CookBook (*.jcb)|*.jcb|"
              u"Все файлы (*.*)|*.*");
}

TEST_F(MainFormTest, ClosingPutsTheBooksBackInTheRecentFilesTheOneClosedLastFirst) {
    const String a = Book("a.qbk"), b = Book("b.qbk"), c = Book("c.qbk");
    // Set before the form is built, because the form fills its list from Config at construction.
    Config->RecentFiles = Name("deleted.qbk") + u"\r\n" + c + u"\r\n";
    {
        TBrimlowMainForm form;
        form.show();
        EXPECT_EQ(form.MRUList().Items(), std::vector<String>{c}); // the missing one dropped at start
        form.LoadFile(a);
        form.LoadFile(b);
        form.LoadFile(c);
        EXPECT_TRUE(form.MRUList().Items().empty()); // open books are not listed
        form.close();                                // closes the front window (c) first
        EXPECT_TRUE(form.BookForms().empty());
        // No event loop runs here, so deferred deletions have to be delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // frees them
        // Windows close in the order c, b, a and each name goes to the head of the list, which
        // gives a, b, c.
        EXPECT_EQ(form.MRUList().Items(), (std::vector<String>{a, b, c}));
    }
    TSettingsStore ini(Ini());
    EXPECT_EQ(ini.ReadText(u"Options", u"RecentFiles"), a + u"\r\n" + b + u"\r\n" + c + u"\r\n");

    LoadConfig();
    TBrimlowMainForm next;
    EXPECT_EQ(next.MRUList().Items(), (std::vector<String>{a, b, c}));
}

TEST_F(MainFormTest, RecentEntryOfADeletedFileSaysSoAndStays) {
    const String a = Book("a.qbk");
    Config->RecentFiles = a + u"\r\n";
    TBrimlowMainForm form;
    form.show();
    // Removed only after the form is built, so the entry has already passed the start-up check
    // that drops missing files.
    ASSERT_TRUE(QFile::remove(ToQString(a)));
    form.MRUListClick(a);
    EXPECT_EQ(LastMessage(), u"Файл '" + a + u"' не найден.");
    EXPECT_EQ(form.MRUList().Items(), std::vector<String>{a});
    EXPECT_TRUE(form.BookForms().empty());
}

TEST_F(MainFormTest, NewAsksForTheNameWithTheSaveDialog) {
    TBrimlowMainForm form;
    form.show();
    // An empty optional is the answer of a cancelled dialog.
    Dialogs.FileNames = {std::nullopt};
    form.actFileNewClick();
    ASSERT_EQ(Dialogs.FileDialogs.size(), 1u);
    const TFileDialog& d = Dialogs.FileDialogs[0];
    EXPECT_EQ(d.Kind, TFileDialog::TKind::Save);
    EXPECT_EQ(d.Title, u"Сохранить как...");
    EXPECT_TRUE(d.OverwritePrompt);
    EXPECT_EQ(d.Filter, u"Brimlow (*.qbk)|*.qbk|Все файлы|*.*");
    EXPECT_EQ(d.FileName, u"Новая книга");
    EXPECT_TRUE(Dialogs.Messages.empty()); // cancelled: nothing else happens
    EXPECT_TRUE(form.BookForms().empty());
}

TEST_F(MainFormTest, PlacementIsKeptAndBadValuesAreIgnored) {
    {
        TBrimlowMainForm form;
        EXPECT_EQ(form.geometry(), QRect(340, 119, 856, 561)); // first start
        form.setGeometry(50, 60, 700, 500);
    }
    // Stored as left, top, right, bottom: 50 + 700 = 750 and 60 + 500 = 560.
    EXPECT_EQ(TSettingsStore(Ini()).ReadText(u"BrimlowMainForm", u"NormPos"), u"50,60,750,560");
    LoadConfig();
    {
        TBrimlowMainForm form;
        EXPECT_EQ(form.geometry(), QRect(50, 60, 700, 500));
    }
    // In turn: not a number, a width of only 55 - 50 = 5, a position far off any ordinary screen,
    // and three numbers instead of four.
    for (const char16_t* bad : {u"50,60,abc,560", u"50,60,55,560", u"90000,60,90700,560", u"1,2,3"}) {
        {
            // Written anew on each pass, since a form saves its own placement when destroyed. The
            // block ends the store before the settings are loaded again.
            TSettingsStore ini(Ini());
            ini.WriteString(u"BrimlowMainForm", u"NormPos", bad);
            ini.Flush();
        }
        LoadConfig();
        TBrimlowMainForm form;
        EXPECT_EQ(form.geometry(), QRect(340, 119, 856, 561)) << Utf16ToUtf8(bad);
    }
}

TEST_F(MainFormTest, TitlesAreTheProgramsOwnAndHiddenToolBarsStayHidden) {
    {
        TBrimlowMainForm form;
        form.show();
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Brimlow 0.7.3"));
        // With a display name set, the platform appends it to every window and message box title.
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        EXPECT_EQ(form.TBToolbar1->windowTitle(), QStringLiteral("Основная"));
        EXPECT_EQ(form.TBToolbar2->windowTitle(), QStringLiteral("Форматирование"));
        EXPECT_FALSE(form.TBToolbar1->isHidden()) << "shown on the first start";
        form.TBToolbar2->hide(); // as the tool bars' context menu does
    }
    LoadConfig();
    TBrimlowMainForm form;
    form.show();
    EXPECT_FALSE(form.TBToolbar1->isHidden());
    EXPECT_TRUE(form.TBToolbar2->isHidden()) << "hidden before the restart";
}

TEST_F(MainFormTest, HintsGoToTheStatusLine) {
    TBrimlowMainForm form;
    form.show();
    QStatusTipEvent tip(QStringLiteral("Открыть существующий файл"));
    // Qt passes a status tip event up through the parents, so one sent to a tool bar reaches the
    // main window. Delivery is synchronous, which lets the event live on the stack.
    QApplication::sendEvent(form.TBToolbar1, &tip);
    EXPECT_EQ(form.StatusBarLabel->text(), QString::fromUtf8("Открыть существующий файл"));
    EXPECT_EQ(form.Action("actFileOpen")->statusTip(), QString::fromUtf8("Открыть существующий файл"));
}

} // namespace main_form_test
