// File association on freedesktop systems: a MIME type for a file extension and a desktop entry that
// opens such files with the program, both under the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share):
//   mime/packages/<DesktopId>.xml       the MIME type with the glob "*<Extension>"
//   applications/<DesktopId>.desktop    Exec= the program path quoted by the desktop-entry rules, then %f;
//                                       Comment, Categories and Icon when given
//   icons/hicolor/scalable/apps/<IconName>.svg   the program's icon, when its SVG is given
// The user's MIME and desktop databases are then refreshed with update-mime-database and
// update-desktop-database.
#pragma once

#include <string>

#include "platform/core/String.h"

namespace brimlow {

struct TFileTypeRegistration {
    String Extension;   // with its leading dot, e.g. ".qbk"
    String MimeType;    // e.g. "application/x-brimlow-book"
    String Description; // the file type's name shown by file managers
    String AppName;     // the program's name in the desktop entry
    String DesktopId;   // the base name of both files
    String ProgramPath; // the program's full path
    String Comment;     // the entry's tooltip text; empty: none
    String Categories;  // the menu categories, each followed by ";" (e.g. "Office;"); empty: none
    String IconName;    // the icon's name in the icon theme; empty: none
    std::string IconSvg; // the icon's SVG bytes, installed under IconName; empty: an icon of the theme
};

// The user's data folder.
String UserDataHome();

// Writes (or rewrites) both files below dataHome. False when one could not be written.
bool WriteFileTypeRegistration(StringView dataHome, const TFileTypeRegistration& r);

// Starts the two refresh tools in the background with argument lists; failures are silent.
void RefreshFileTypeDatabases(StringView dataHome);

// The Exec value of a desktop entry that runs `program` with one file: the program quoted by the
// desktop-entry rules ("%" doubled; '"', '`', '$' and '\' escaped inside the quotes), then " %f",
// escaped as a desktop-entry string value.
String DesktopExecValue(StringView program);

} // namespace brimlow
