#include "app/BookTables.h"
#include "app/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"

using namespace brimlow;

namespace startup_test {

// The start-up in this process, on the user's settings file (a temporary folder in the test run).
class StartupTest : public ::testing::Test {
protected:
    StartupTest() : Scope(Dialogs) {}

    String Book(const char* leaf) {
        const QString path = Dir.filePath(QString::fromUtf8(leaf));
        EXPECT_TRUE(CreateNewBook(FromQString(path))); // a new, empty book file
        return FromQString(path);
    }
    void SetRecentFiles(const String& text, bool loadLast) {
        TSettingsStore ini;
        ini.WriteString(u"Options", u"RecentFiles", text);
        ini.WriteBool(u"Options", u"LoadLast", loadLast);
        ini.WriteBool(u"Options", u"SingleInstance", true);
        ASSERT_TRUE(ini.Flush());
    }
    // Starts the program with `params` and returns the files of its book windows.
    std::vector<String> StartWith(const std::vector<String>& params) {
        TBrimlowProgram program;
        EXPECT_TRUE(program.Begin(params)); // no running copy
        program.Start();
        std::vector<String> open;
        for (TBookForm* form : program.MainForm()->BookForms()) open.push_back(form->FileName());
        return open;
    }

    QTemporaryDir Dir;
    THeadlessDialogs Dialogs;
    ScopedDialogProvider Scope;
};

TEST_F(StartupTest, OpensTheParameterOrElseTheMostRecentExistingBook) {
    const String a = Book("a.qbk"), b = Book("b.qbk");
    const String recent = FromQString(Dir.filePath(QStringLiteral("deleted.qbk"))) + u"\r\n" + b + u"\r\n" + a + u"\r\n";

    SetRecentFiles(recent, true);
    EXPECT_EQ(StartWith({}), std::vector<String>{b}); // the deleted one was dropped at start

    SetRecentFiles(recent, true);
    EXPECT_EQ(StartWith({a}), std::vector<String>{a});

    // A parameter that names no file, or a folder (named like a book): nothing opens, not even the last
    // book, and the user is told which, as the Open command tells.
    const String missing = FromQString(Dir.filePath(QStringLiteral("missing.qbk")));
    const String folder = FromQString(Dir.filePath(QStringLiteral("X.qbk")));
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("X.qbk")));
    for (const auto& [name, text] : {std::pair{missing, u"Файл '" + missing + u"' не найден."},
                                     std::pair{folder, u"'" + folder + u"' — это папка, а не файл книги."}}) {
        SetRecentFiles(recent, true);
        Dialogs.Messages.clear();
        EXPECT_TRUE(StartWith({name}).empty());
        ASSERT_EQ(Dialogs.Messages.size(), 1u);
        EXPECT_EQ(Dialogs.Messages[0].Text, text);
    }

    SetRecentFiles(recent, false);
    EXPECT_TRUE(StartWith({}).empty());

    // A relative parameter is taken from the working folder and kept as a full path.
    SetRecentFiles(u"", true);
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));
    const std::vector<String> open = StartWith({u"a.qbk"});
    QDir::setCurrent(cwd);
    EXPECT_EQ(open, std::vector<String>{a});
}

// The engine's repair failure names the about box's address while the program runs, never one that
// the program does not have.
TEST_F(StartupTest, TheEngineNamesTheAboutBoxAddress) {
    SetRecentFiles(u"", false);
    EXPECT_EQ(ABSSupportAddress(), u"");
    {
        TBrimlowProgram program;
        ASSERT_TRUE(program.Begin({}));
        program.Start();
        EXPECT_EQ(ABSSupportAddress(), u"brimlow@fennimar.example");
    }
    EXPECT_EQ(ABSSupportAddress(), u"");
}

TEST(FileTypeRegistration, OnlyAnInstalledProgramWritesItsEntryWithItsOwnIcon) {
    EXPECT_TRUE(RunsFromBuildTree(FromQString(QCoreApplication::applicationFilePath()))) << "the tests run in the tree";
    EXPECT_FALSE(RunsFromBuildTree(u"/usr/bin/brimlow"));

    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    RegisterFileType(u".qbk", u"/usr/bin/brimlow", u"", 1);
    qputenv("XDG_DATA_HOME", saved);
    QFile entry(home.filePath(QStringLiteral("applications/brimlow.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=brimlow\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nCategories=Office;\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nComment=Книги рецептов"))) << "a Russian comment";
    QFile icon(home.filePath(QStringLiteral("icons/hicolor/scalable/apps/brimlow.svg")));
    QFile own(QStringLiteral(":/icons/brimlow.svg"));
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly) && own.open(QIODevice::ReadOnly));
    EXPECT_EQ(icon.readAll(), own.readAll()) << "the program's own icon installed beside the entry";
}

} // namespace startup_test
