#include "app/Startup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"

using namespace brimlow;

namespace {

// The start-up in this process, on the user's settings file (a temporary folder in the test run).
class StartupTest : public ::testing::Test {
protected:
    StartupTest() : Scope(Dialogs) {}

    String Book(const char* leaf) {
        const QString path = Dir.filePath(QString::fromUtf8(leaf));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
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

    // A parameter that names no file: nothing opens, not even the last book, and nothing is said.
    SetRecentFiles(recent, true);
    Dialogs.Messages.clear();
    EXPECT_TRUE(StartWith({FromQString(Dir.filePath(QStringLiteral("missing.qbk")))}).empty());
    EXPECT_TRUE(Dialogs.Messages.empty());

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

} // namespace
