/*
 * Turns icon names and tree indexes into QIcon objects read from the SVG files in the Qt
 * resources, and lists the names found there.
 */
#include "app/AppIcons.h"

#include <QDir>
#include <QFile>

namespace brimlow {

namespace {

QString IconPath(const QString& name) { return QStringLiteral(":/icons/") + name + QStringLiteral(".svg"); }

} // namespace

QIcon AppIcon(const char* name) {
    const QString path = IconPath(QString::fromLatin1(name));
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QIcon TreeImage(int index) {
    // The position in this array is the index: a recipe rated 3 is index 5.
    static const char* const kTreeImages[] = {"tree-section-closed", "tree-section-open", "tree-recipe-0",
                                              "tree-recipe-1", "tree-recipe-2", "tree-recipe-3", "tree-recipe-4"};
    if (index < 0 || index >= static_cast<int>(std::size(kTreeImages))) return {};
    return AppIcon(kTreeImages[index]);
}

QIcon ProgramIcon() { return AppIcon("brimlow"); }

QStringList AppIconNames() {
    QStringList names;
    // Dropping the four characters of ".svg" gives the form AppIcon takes: "brimlow.svg" becomes
    // "brimlow".
    for (const QString& file : QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        names << file.chopped(4);
    return names;
}

} // namespace brimlow
