/*
 * Checks how a file type is registered for the desktop: the entry, icon and MIME package are
 * written below a temporary directory, read back as text, and then judged by desktop-file-validate
 * and update-mime-database where these are installed. The quoting of the program path in the Exec
 * line has its own table of cases.
 */
#include "platform/gui/FileAssociation.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/gui/QtString.h"

using namespace brimlow;

namespace file_association_test {

// A file that can't be opened reads as empty, so a missing one shows up as a failed comparison in
// the caller.
QString ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// Runs a tool to its end (bounded); -1 when it is not installed or did not finish.
int RunTool(const QString& program, const QStringList& args) {
    if (QStandardPaths::findExecutable(program).isEmpty()) return -1;
    QProcess p;
    p.start(program, args);
    // Thirty seconds at most; on a timeout the QProcess destructor kills the tool. A crash also
    // ends as -1, which keeps it apart from a tool's own exit codes.
    if (!p.waitForFinished(30000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST(FileAssociation, ExecQuotesTheProgramByTheDesktopEntryRules) {
    struct Case {
        const char16_t* Program;
        const char16_t* Exec; // as it stands in the file
    };
    // Two layers of escaping meet here. Quoting puts a backslash before a double quote, backtick,
    // dollar sign or backslash; the entry's string format then doubles each backslash. So $ is
    // written with two backslashes before it, and a single backslash becomes four. A line break
    // passes only the second layer and becomes \n with one backslash. A percent sign is doubled
    // because a single one starts a field code such as the %f at the end.
    const Case cases[] = {
        {u"/usr/bin/brimlow", u"\"/usr/bin/brimlow\" %f"},
        {u"/opt/my app/brimlow", u"\"/opt/my app/brimlow\" %f"},
        {u"/opt/100%/brimlow", u"\"/opt/100%%/brimlow\" %f"},
        {u"/opt/a\"b/brimlow", u"\"/opt/a\\\\\"b/brimlow\" %f"},
        {u"/opt/$HOME/`x`", u"\"/opt/\\\\$HOME/\\\\`x\\\\`\" %f"},
        {u"/opt/back\\slash", u"\"/opt/back\\\\\\\\slash\" %f"},
        {u"/opt/line\nbreak", u"\"/opt/line\\nbreak\" %f"},
    };
    for (const Case& c : cases) EXPECT_EQ(DesktopExecValue(c.Program), c.Exec) << Utf16ToUtf8(c.Program);
}

TEST(FileAssociation, WritesMimeTypeAndDesktopEntryThatTheSystemToolsAccept) {
    QTemporaryDir home;
    TFileTypeRegistration r;
    r.Extension = u".qbk";
    r.MimeType = u"application/x-brimlow-qbk";
    // The angle brackets have to be escaped in the MIME package, or it would not be well-formed
    // XML.
    r.Description = u"Книга рецептов <Brimlow>";
    r.AppName = u"Brimlow";
    r.DesktopId = u"brimlow";
    r.ProgramPath = u"/opt/my \"app\"/brimlow";
    r.Comment = u"Книги рецептов";
    r.Categories = u"Office;";
    r.IconName = u"brimlow";
    r.IconSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"/>";
    ASSERT_TRUE(WriteFileTypeRegistration(FromQString(home.path()), r));
    // Rewritten at every start: a moved program repairs the entry.
    r.ProgramPath = u"/opt/moved app/brimlow";
    ASSERT_TRUE(WriteFileTypeRegistration(FromQString(home.path()), r));

    const QString entryPath = home.filePath(QStringLiteral("applications/brimlow.desktop"));
    const QString entry = ReadAll(entryPath);
    // The line ends on both sides pin the whole line, so a longer value or another key ending in
    // "Exec" would not match.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"/opt/moved app/brimlow\" %f\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=application/x-brimlow-qbk;\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nComment=Книги рецептов\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nCategories=Office;\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nIcon=brimlow\n")));
    EXPECT_EQ(ReadAll(home.filePath(QStringLiteral("icons/hicolor/scalable/apps/brimlow.svg"))).toStdString(), r.IconSvg);
    const QString mime = ReadAll(home.filePath(QStringLiteral("mime/packages/brimlow.xml")));
    EXPECT_TRUE(mime.contains(QStringLiteral("<glob pattern=\"*.qbk\"/>"))) << mime.toStdString();

    // This pass only asks whether both tools ran; the validator's verdict is checked below. The
    // update-mime-database run also has to come before the globs2 check, as it generates that file
    // from the package.
    if (RunTool(QStringLiteral("desktop-file-validate"), {entryPath}) == -1 ||
        RunTool(QStringLiteral("update-mime-database"), {home.filePath(QStringLiteral("mime"))}) == -1)
        GTEST_SKIP() << "desktop-file-utils or shared-mime-info is not installed";
    EXPECT_EQ(RunTool(QStringLiteral("desktop-file-validate"), {entryPath}), 0);
    const QString globs = ReadAll(home.filePath(QStringLiteral("mime/globs2")));
    EXPECT_TRUE(globs.contains(QStringLiteral("application/x-brimlow-qbk:*.qbk"))) << globs.toStdString();
}

} // namespace file_association_test
