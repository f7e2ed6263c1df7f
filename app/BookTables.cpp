/*
 * Makes new book files and the two tables inside them, and flushes paths to disk. CreateNewBook
 * registers a database component under a temporary name, gives both table components that same
 * name, creates the file and only then the tables. The table makers therefore expect a component
 * whose table and database names are already set. SyncToDisk stands apart and uses plain POSIX
 * calls.
 */
#include "app/BookTables.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/Random.h"

namespace brimlow {

namespace {
using A = TABSAdvancedFieldType;
// Draws of a temporary name before giving up: with at most a few hundred databases registered, a clash
// of every draw means something else is wrong.
constexpr int kTemporaryNameTries = 1000;
} // namespace

void SyncToDisk(const String& path, bool folder) {
    // open() fails on an empty name, so an empty path is taken as the current folder.
    const std::string name = FileSystemName(path.empty() ? String(u".") : path);
    const int fd = ::open(name.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) throw EWriteError(u"Не удалось записать на диск \"" + path + u"\": " + RussianSystemErrorMessage(errno) + u".");
    const int rc = ::fsync(fd);
    // Kept before close(), which may set errno itself and so hide why fsync failed.
    const int error = errno;
    ::close(fd);
    if (rc != 0) throw EWriteError(u"Не удалось записать на диск \"" + path + u"\": " + RussianSystemErrorMessage(error) + u".");
}

void CreateRecipesTable(TABSTable& Table) {
    TABSAdvFieldDefs& f = Table.AdvFieldDefs();
    f.Clear();
    f.Add(u"ID", A::aftAutoInc, 0, true);
    f.Add(u"ParentID", A::aftInteger);
    f.Add(u"ItemType", A::aftSmallint);
    f.Add(u"Mark", A::aftSmallint);
    f.Add(u"Name", A::aftString, 255);
    f.Add(u"Descr", A::aftBlob);
    f.Add(u"Struct", A::aftBlob);
    f.Add(u"Cook", A::aftBlob);
    f.Add(u"Comment", A::aftBlob);
    f.Add(u"Level", A::aftByte);
    f.Add(u"SortCode", A::aftInteger);
    Table.IndexDefs().Clear();
    Table.IndexDefs().Add(u"idxID", u"ID", TIndexOptions{TIndexOption::ixPrimary, TIndexOption::ixUnique});
    Table.CreateTable();
}

void CreateSettingsTable(TABSTable& Table) {
    TABSAdvFieldDefs& f = Table.AdvFieldDefs();
    f.Clear();
    f.Add(u"Version", A::aftSmallint, 0, true);
    f.Add(u"Styles", A::aftBlob);
    Table.CreateTable();
    Table.Open();
    Table.Insert();
    Table.FieldByName(u"Version")->SetAsInteger(kBookFormatVersion);
    Table.Post();
}

void CreateBookTables(TABSTable& Recipes, TABSTable& Settings) {
    CreateRecipesTable(Recipes);
    CreateSettingsTable(Settings);
}

String TemporaryDatabaseName(StringView Prefix) {
    TABSSession* session = Sessions() ? Sessions()->DefaultSession() : nullptr;
    for (int i = 0; i < kTemporaryNameTries; ++i) {
        String name = String(Prefix) + IntToStr(Random(65535));
        // Without a default session there is nothing to compare with, and the first draw is taken.
        if (!session || !session->FindDatabase(name)) return name;
    }
    throw Exception(u"Нет свободного имени для временной базы данных");
}

bool CreateNewBook(const String& FileName, int pageSize) {
    // Noted before the engine touches the file: if CreateDatabase fails, a file that was there
    // before the call must not be deleted.
    const bool existed = FileExists(FileName);
    bool created = false;
    // The components are local to the try block, so on an exception the tables and then the
    // database are destroyed before the handler deletes the file.
    try {
        const String name = TemporaryDatabaseName(u"tmpDB");
        auto db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(name);
        db->SetDatabaseFileName(FileName);
        db->SetPageSize(pageSize);
        auto recipes = std::make_unique<TABSTable>();
        auto settings = std::make_unique<TABSTable>();
        recipes->SetTableName(u"Recipes");
        recipes->SetDatabaseName(name);
        settings->SetTableName(u"Settings");
        settings->SetDatabaseName(name);
        db->CreateDatabase();
        created = true;
        CreateBookTables(*recipes, *settings);
        // CreateSettingsTable leaves its table open; it is closed, and both components freed,
        // before the database they refer to by name.
        settings->Close();
        recipes.reset();
        settings.reset();
        db->Close();
    } catch (...) {
        // A book without its tables is of no use: the file this call wrote goes again.
        if (created || !existed) DeleteFile(FileName);
        throw;
    }
    return FileExists(FileName);
}

} // namespace brimlow
