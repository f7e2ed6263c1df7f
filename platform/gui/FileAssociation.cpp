/*
 * Registers a file type for the current user by writing a MIME description, a desktop entry and
 * optionally an icon below a data folder. WriteFileTypeRegistration builds the texts, passing
 * values through the escaping helpers, and writes them through WriteBytesFile.
 * RefreshFileTypeDatabases then starts the tools that index those folders, so it belongs after the
 * writing and must get the same dataHome.
 */
#include "platform/gui/FileAssociation.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

// A desktop-entry string value: the escapes \s (leading blank), \n, \t, \r and \\.
String EscapeDesktopValue(StringView v) {
    String out;
    for (size_t i = 0; i < v.size(); ++i) {
        switch (v[i]) {
        case u'\\': out += u"\\\\"; break;
        case u'\n': out += u"\\n"; break;
        case u'\t': out += u"\\t"; break;
        case u'\r': out += u"\\r"; break;
        case u' ':
            // Only a blank at the very start needs the escape, since readers drop blanks after the
            // equals sign. Later ones are kept as they are: " a b" becomes "\sa b".
            out += i == 0 ? u"\\s" : u" ";
            break;
        default: out += v[i];
        }
    }
    return out;
}

// Covers element text and attributes in double quotes, the two places where the MIME file inserts
// values. Each input character is replaced once, so the ampersands it adds are not escaped again.
String EscapeXml(StringView v) {
    String out;
    for (char16_t c : v) {
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

bool WriteBytesFile(const QString& path, const std::string& bytes) {
    // QSaveFile does not create missing folders, so the path is made first.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure
    // leaves an existing file as it was. An error during write() also makes commit() return false.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return f.commit();
}

bool WriteTextFile(const QString& path, const String& text) { return WriteBytesFile(path, Utf16ToUtf8(text)); }

} // namespace

String UserDataHome() {
    return FromQString(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

// Quotes first, then escapes the whole value, because a reader undoes the two layers in the
// opposite order. "/opt/a%b" becomes "/opt/a%%b" in quotes; a dollar sign gets one backslash from
// quoting, which the second layer doubles.
String DesktopExecValue(StringView program) {
    String quoted = u"\"";
    for (char16_t c : program) {
        if (c == u'%') quoted += u'%';
        else if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    // The field code stands outside the quotes, where the launcher replaces it by the file's path.
    quoted += u"\" %f";
    return EscapeDesktopValue(quoted);
}

bool WriteFileTypeRegistration(StringView dataHome, const TFileTypeRegistration& r) {
    const QString home = ToQString(dataHome);
    const QString id = ToQString(r.DesktopId);

    // The extension brings its own dot, so ".qbk" gives the glob "*.qbk".
    String mime = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  u"<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                  u"  <mime-type type=\"" + EscapeXml(r.MimeType) + u"\">\n"
                  u"    <comment>" + EscapeXml(r.Description) + u"</comment>\n"
                  u"    <glob pattern=\"*" + EscapeXml(r.Extension) + u"\"/>\n"
                  u"  </mime-type>\n"
                  u"</mime-info>\n";

    String entry = u"[Desktop Entry]\n"
                   u"Type=Application\n"
                   u"Name=" + EscapeDesktopValue(r.AppName) + u"\n"
                   u"Exec=" + DesktopExecValue(r.ProgramPath) + u"\n"
                   u"MimeType=" + r.MimeType + u";\n"
                   u"Terminal=false\n";
    if (!r.Comment.empty()) entry += u"Comment=" + EscapeDesktopValue(r.Comment) + u"\n";
    if (!r.Categories.empty()) entry += u"Categories=" + EscapeDesktopValue(r.Categories) + u"\n";
    if (!r.IconName.empty()) entry += u"Icon=" + EscapeDesktopValue(r.IconName) + u"\n";

    // Nothing to install counts as success. The three results are computed in separate statements,
    // so one failed write does not keep the others from being tried.
    const bool iconOk = r.IconName.empty() || r.IconSvg.empty() ||
                        WriteBytesFile(home + QStringLiteral("/icons/hicolor/scalable/apps/") + ToQString(r.IconName) +
                                           QStringLiteral(".svg"),
                                       r.IconSvg);
    const bool mimeOk = WriteTextFile(home + QStringLiteral("/mime/packages/") + id + QStringLiteral(".xml"), mime);
    const bool entryOk =
        WriteTextFile(home + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"), entry);
    return mimeOk && entryOk && iconOk;
}

void RefreshFileTypeDatabases(StringView dataHome) {
    const QString home = ToQString(dataHome);
    const auto run = [](const QString& program, const QString& folder) {
        QProcess p;
        p.setProgram(program);
        // The folder is passed as one argument without a shell, so blanks in the path need no
        // quoting.
        p.setArguments({folder});
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        // The detached process outlives the local QProcess object, and nobody waits for it or
        // learns its exit code.
        p.startDetached();
    };
    run(QStringLiteral("update-mime-database"), home + QStringLiteral("/mime"));
    run(QStringLiteral("update-desktop-database"), home + QStringLiteral("/applications"));
}

} // namespace brimlow
