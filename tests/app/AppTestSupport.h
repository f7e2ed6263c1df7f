// Shared by the application's tests: Config on a settings file in a temporary folder, dialogs answered
// headlessly, and a reader of the settings file as sections of key=value lines.
#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include <QDesktopServices>
#include <QFile>
#include <QMap>
#include <QTreeWidget>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/BookTree.h"
#include "app/Config.h"
#include "app/NodeData.h"
#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"

namespace brimlow::testing {

using IniText = QMap<QString, QMap<QString, QString>>;

inline IniText ReadIni(const QString& path) {
    IniText ini;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return ini;
    QString section;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) section = line.mid(1, line.size() - 2);
        else if (const qsizetype eq = line.indexOf(QLatin1Char('=')); eq > 0)
            ini[section][line.left(eq)] = line.mid(eq + 1);
    }
    return ini;
}

// A file's bytes (empty when it cannot be read), and a file written with exactly these bytes.
inline std::string FileBytes(const String& file) {
    std::ifstream in(Utf16ToUtf8(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const String& file, const std::string& bytes) {
    std::ofstream out(Utf16ToUtf8(file), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A book window's tree as text: "name" per node, a recipe's rating after ":", children in braces.
inline std::string RatedTreeText(const QTreeWidget& tree) {
    std::function<std::string(QTreeWidgetItem*)> node = [&](QTreeWidgetItem* item) {
        std::string s = item->text(0).toStdString();
        if (const TNodeData* d = AsNode(item)->Data(); d && d->ItemType == TBookItemType::biRecipe)
            s += ":" + std::to_string(d->Mark);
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

class AppTest : public ::testing::Test {
protected:
    AppTest() : Scope(Dialogs) {}
    void SetUp() override { LoadConfig(); }
    void TearDown() override { Config.reset(); }

    void LoadConfig() {
        Config = std::make_unique<TConfig>(std::make_unique<TSettingsStore>(FromQString(IniPath())));
        Config->Load();
    }
    QString IniPath() const { return Dir.filePath(QStringLiteral("settings.ini")); }
    QByteArray IniBytes() const {
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir Dir;
    THeadlessDialogs Dialogs;
    ScopedDialogProvider Scope;
};

// Records the addresses handed to the desktop for the web and mail schemes (nothing is opened) while it
// exists.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    TUrlRecorder() {
        for (const char* s : kSchemes) QDesktopServices::setUrlHandler(QLatin1String(s), this, "Open");
    }
    ~TUrlRecorder() override {
        for (const char* s : kSchemes) QDesktopServices::unsetUrlHandler(QLatin1String(s));
    }
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl& url) { Urls.push_back(url); }

private:
    static constexpr const char* kSchemes[] = {"http", "https", "ftp", "mailto", "file", "javascript"};
};

} // namespace brimlow::testing
