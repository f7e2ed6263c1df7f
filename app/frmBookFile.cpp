// Save As: the open book written under a new name. The new book is built in a temporary file in the
// target folder (a new database at the engine's default page size, held exclusively while Settings and
// Recipes are copied into it), flushed, and only then renamed over the chosen name; the window goes on
// with the new file. A failure leaves no file under the new name and the old book as it was, open again
// in the window.
#include <QTreeWidget>

#include "app/BookTables.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/gui/Dialogs.h"

namespace brimlow {

bool TBookForm::GetNewFileName(String& FileName, const String& Proposed) {
    FileName.clear();
    TFileDialog& dialog = FOwner->SaveDialog;
    dialog.Filter = u"Brimlow (*.qbk)|*.qbk|Все файлы|*.*";
    const String& name = !FFileName.empty() ? FFileName : Proposed;
    if (!name.empty()) {
        dialog.FileName = name;
        dialog.InitialDir = ExtractFilePath(name);
    } else {
        dialog.FileName = u"Новая книга";
    }
    if (!dialog.Execute(this)) return false;
    FileName = dialog.FileName;
    if (ExtractFileExt(FileName).empty()) FileName += u".qbk";
    return true;
}

void TBookForm::SaveAs() {
    if (!DB->Connected() || Busy()) return;
    String NewName;
    if (!GetNewFileName(NewName)) return;
    // The book's own file in any spelling (letter case, a link, a relative form): only saved.
    if (FileIdentity(NewName) == FileIdentity(FFileName)) {
        Save();
        return;
    }
    // Another window's book is never replaced under it.
    for (TBookForm* other : FOwner->BookForms())
        if (other != this && !other->FileName().empty() && FileIdentity(other->FileName()) == FileIdentity(NewName)) {
            ShowError(u"Файл " + NewName + u" уже открыт!");
            return;
        }
    SaveCurrent();
    const int32_t currentID = Selected() && Selected()->Data() ? Selected()->Data()->ID : 0;
    const String oldName = FFileName;
    const String temporary = TemporaryBookName(NewName);
    bool renamed = false;
    CloseDatabase();
    try {
        {
            TABSDatabase target;
            target.SetDatabaseName(TemporaryDatabaseName(u"tmpDB"));
            target.SetDatabaseFileName(temporary);
            target.CreateDatabase();
            // Held exclusively while both tables are copied in (the copies join this open): the new
            // file is this window's alone, so its page writes take no file locks.
            target.SetExclusive(true);
            target.Open();
            if (!TblSettings->CopyTable(u"Settings", temporary, u"") ||
                !TblRecipes->CopyTable(u"Recipes", temporary, u""))
                throw Exception(u"Не удалось скопировать таблицы книги в \"" + NewName + u"\"");
        }
        SyncToDisk(temporary, false);
        if (std::rename(FileSystemName(temporary).c_str(), FileSystemName(NewName).c_str()) != 0)
            throw EFCreateError(u"Cannot create file \"" + NewName + u"\". " + SystemErrorMessage(errno));
        renamed = true;
        SyncToDisk(ExtractFilePath(NewName), true);
        OpenDB(NewName);
        SetFileName(NewName);
    } catch (...) {
        if (!renamed) DeleteFile(temporary);
        // The window goes on with the book it had (when it can still be opened).
        try {
            if (!DB->Connected()) OpenDB(renamed ? NewName : oldName);
            if (renamed) SetFileName(NewName);
            LocateID(currentID);
        } catch (...) { // the first failure is the one to report
        }
        throw;
    }
    // Later saves of the current item write into its row in the new file.
    LocateID(currentID);
}

} // namespace brimlow
