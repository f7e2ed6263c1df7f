// Save As: the open book written under a new name. The new book is built in a new file beside the
// target, the engine's own for rewrites (a new database at the engine's default page size, held
// exclusively while Settings and Recipes are copied into it, its unused end pages cut off), flushed, and
// only then renamed over the chosen name; the window goes on with the new file. A failure leaves no file
// under the new name and the old book as it was, open again in the window; what a Save As killed
// half-way left beside the target goes on the next Save As to that name.
#include <QTreeWidget>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "app/BookTables.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSDatabaseMaintenance.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/gui/Dialogs.h"

namespace brimlow {

namespace {

// The permission bits of a file; none when there is no such file.
std::optional<mode_t> BookFileMode(const String& name) {
    struct stat st;
    if (::stat(FileSystemName(name).c_str(), &st) != 0) return std::nullopt;
    return st.st_mode & 07777;
}

} // namespace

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
    // The new book takes the permission bits of the file it replaces, else those of the old book with
    // the owner's write permission (a copy of a book open only to read is the way to change it).
    const mode_t mode = BookFileMode(NewName).value_or(BookFileMode(oldName).value_or(0644) | S_IWUSR);
    bool renamed = false;
    CloseDatabase();
    try {
        // What a Save As or another rewrite killed half-way left beside the target goes first (only
        // files proven stale: see ABSRemoveStaleRewriteFiles).
        (void)ABSRemoveStaleRewriteFiles(NewName);
        TABSNewFileBeside newFile(NewName); // removed again on any failure before it is renamed
        {
            TABSDatabase target;
            target.SetDatabaseName(TemporaryDatabaseName(u"tmpDB"));
            target.SetDatabaseFileName(newFile.Name());
            target.CreateDatabase();
            // Held exclusively while both tables are copied in (the copies join this open): the new
            // file is this window's alone, so its page writes take no file locks.
            target.SetExclusive(true);
            target.Open();
            if (!TblSettings->CopyTable(u"Settings", newFile.Name(), u"") ||
                !TblRecipes->CopyTable(u"Recipes", newFile.Name(), u""))
                throw Exception(u"Не удалось скопировать таблицы книги в \"" + NewName + u"\"");
            target.Close();
            // The copies leave unused pages at the file's end: cut off, the new book is as small as a
            // compaction of it would be.
            target.TruncateDatabase();
        }
        if (::fchmod(newFile.Fd(), mode) != 0 || ::fsync(newFile.Fd()) != 0)
            throw EWriteError(u"Не удалось записать файл \"" + newFile.Name() + u"\". " + SystemErrorMessage(errno));
        if (std::rename(newFile.SysName().c_str(), FileSystemName(NewName).c_str()) != 0)
            throw EFCreateError(u"Не удалось создать файл \"" + NewName + u"\". " + SystemErrorMessage(errno));
        newFile.Keep();
        renamed = true;
        SyncToDisk(ExtractFilePath(NewName), true);
        OpenDB(NewName);
        SetFileName(NewName);
    } catch (...) {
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
