// The program's own icon set: SVG icons drawn for this program on a 16 x 16 grid, kept in the Qt
// resource ":/icons/<name>.svg" (app/icons).
#pragma once

#include <QIcon>
#include <QStringList>

namespace brimlow {

// The icon of the given name; an empty icon for a name the set lacks.
QIcon AppIcon(const char* name);
// The book tree's pictures: 0 section collapsed, 1 section expanded, 2..6 a recipe rated 0..4; an
// empty icon for any other index.
QIcon TreeImage(int index);
// The program's own icon.
QIcon ProgramIcon();
// The names of every icon of the set.
QStringList AppIconNames();

} // namespace brimlow
