// Two processes of the program's start-up: the second start hands its file to the running copy.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/BookTables.h"
#include "app/Config.h"
#include "app/frmMainMDI.h"
#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"
#include "platform/gui/SingleInstance.h"
#include "tests/platform/gui/QtTestSupport.h"
#include "testing/BuildPaths.h"

using namespace brimlow;
using brimlow::testing::SpinUntil;

namespace instance_test {

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Home.isValid());
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Env.insert(QStringLiteral("HOME"), Home.path());
        for (const char* sub : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString dir = Home.filePath(QString::fromLatin1(sub));
            QDir().mkpath(dir);
            Env.insert(QString::fromLatin1(sub), dir);
        }
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Home.path()); // created with user-only access
        // The display decides which running copy a start goes to (the windows stay off screen).
        Env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":71"));
        Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }

    void Start(QProcess& p, const QStringList& args) {
        p.setProcessEnvironment(Env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QString::fromStdString(brimlow::testing::HelperProgram("INSTANCE")), args);
        ASSERT_TRUE(p.waitForStarted(20000));
    }

    // Reads the process's output until `line` appears; everything read is kept in `out`.
    static bool WaitForLine(QProcess& p, QByteArray& out, const QByteArray& line) {
        return SpinUntil([&] {
            out += p.readAllStandardOutput();
            return out.contains(line + '\n');
        });
    }

    String Book(const char* leaf) {
        const QString path = Home.filePath(QString::fromUtf8(leaf));
        EXPECT_TRUE(CreateNewBook(FromQString(path))); // a new, empty book file
        return FromQString(path);
    }

    QTemporaryDir Home;
    QProcessEnvironment Env;
};

TEST_F(InstanceTest, SecondStartHandsItsFileToTheRunningCopy) {
    QProcess first;
    Start(first, {});
    QByteArray firstOut;
    ASSERT_TRUE(WaitForLine(first, firstOut, "ready")) << firstOut.toStdString();

    // A second start with an existing book: the running copy opens it, the second ends without a window.
    const String book = Book("Книга.qbk");
    QProcess second;
    Start(second, {ToQString(book)});
    ASSERT_TRUE(second.waitForFinished(60000));
    const QByteArray secondOut = second.readAllStandardOutput();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(secondOut.contains("handed-over\n")) << secondOut.toStdString();
    EXPECT_FALSE(secondOut.contains("ready")) << secondOut.toStdString();
    ASSERT_TRUE(WaitForLine(first, firstOut, QByteArray::fromStdString("book " + Utf16ToUtf8(book)))) << firstOut.toStdString();

    // A message with another tag is ignored: the connection is dropped and nothing opens.
    const String ignored = Book("ignored.qbk");
    {
        QLocalSocket raw;
        raw.connectToServer(ToQString(InstanceNameFor(FromQString(Home.path()), getuid(), u"x:71")));
        ASSERT_TRUE(SpinUntil([&] { return raw.state() == QLocalSocket::ConnectedState; }));
        const RawBytes message = EncodeInstanceMessage(ignored, 346);
        raw.write(message.data(), static_cast<qint64>(message.size()));
        EXPECT_TRUE(SpinUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }));
        EXPECT_TRUE(raw.readAll().isEmpty());
    }
    const String later = Book("later.qbk");
    QProcess third;
    Start(third, {ToQString(later)});
    ASSERT_TRUE(third.waitForFinished(60000));
    ASSERT_TRUE(WaitForLine(first, firstOut, QByteArray::fromStdString("book " + Utf16ToUtf8(later)))) << firstOut.toStdString();
    EXPECT_FALSE(firstOut.contains(QByteArray::fromStdString(Utf16ToUtf8(ignored)))) << firstOut.toStdString();

    // Ending the running copy (as the system does at logout) closes its main window, which saves the
    // settings: both books are back in the recently used files.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    TSettingsStore ini(FromQString(Home.filePath(QStringLiteral("XDG_CONFIG_HOME/Quarnel soft/Brimlow.ini"))));
    const String recent = ini.ReadString(u"Options", u"RecentFiles", u"");
    EXPECT_NE(recent.find(book + u"\r\n"), String::npos) << Utf16ToUtf8(recent);
    EXPECT_NE(recent.find(later + u"\r\n"), String::npos) << Utf16ToUtf8(recent);
}

// A start on another display gets a copy of its own (the first one's windows are not where the user
// looks); a start on another screen of the first display goes to the first copy.
TEST_F(InstanceTest, EachDisplayHasItsOwnRunningCopy) {
    QProcess first;
    Start(first, {});
    QByteArray firstOut;
    ASSERT_TRUE(WaitForLine(first, firstOut, "ready")) << firstOut.toStdString();

    const String other = Book("other.qbk");
    Env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":72"));
    QProcess second;
    Start(second, {ToQString(other)});
    QByteArray secondOut;
    ASSERT_TRUE(WaitForLine(second, secondOut, QByteArray::fromStdString("book " + Utf16ToUtf8(other))))
        << secondOut.toStdString();
    EXPECT_FALSE(secondOut.contains("handed-over")) << secondOut.toStdString();

    const String same = Book("same.qbk");
    Env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":71.1"));
    QProcess third;
    Start(third, {ToQString(same)});
    ASSERT_TRUE(third.waitForFinished(60000));
    EXPECT_TRUE(third.readAllStandardOutput().contains("handed-over\n"));
    ASSERT_TRUE(WaitForLine(first, firstOut, QByteArray::fromStdString("book " + Utf16ToUtf8(same)))) << firstOut.toStdString();
    EXPECT_FALSE(firstOut.contains(QByteArray::fromStdString(Utf16ToUtf8(other)))) << firstOut.toStdString();

    for (QProcess* p : {&first, &second}) {
        p->terminate();
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
}


// A book that another running copy of the program has open is not opened a second time: the message
// names the book and says that another program has it open.
TEST_F(InstanceTest, ABookHeldByAnotherProgramIsNamedInTheMessage) {
    const String book = Book("Занятая.qbk");
    Env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":73"));
    QProcess other;
    Start(other, {ToQString(book)});
    QByteArray otherOut;
    ASSERT_TRUE(WaitForLine(other, otherOut, QByteArray::fromStdString("book " + Utf16ToUtf8(book)))) << otherOut.toStdString();

    Config = std::make_unique<TConfig>(std::make_unique<TSettingsStore>(FromQString(Home.filePath(QStringLiteral("here.ini")))));
    Config->Load();
    THeadlessDialogs dialogs;
    ScopedDialogProvider scope(dialogs);
    {
        TBrimlowMainForm main;
        main.LoadFile(book);
        EXPECT_TRUE(main.BookForms().empty());
        ASSERT_EQ(dialogs.Messages.size(), 1u);
        EXPECT_EQ(dialogs.Messages[0].Type, TMsgDlgType::mtError);
        EXPECT_TRUE(dialogs.Messages[0].Text.starts_with(u"Книга \"" + book + u"\" открыта другой программой."))
            << Utf16ToUtf8(dialogs.Messages[0].Text);
    }
    Config.reset();
    other.terminate();
    ASSERT_TRUE(other.waitForFinished(60000));
}

} // namespace instance_test
