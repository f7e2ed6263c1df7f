/*
 * Keeps a database's lookup lists as vectors of fixed-size items in memory and lays down the files
 * for them in a new database. Load reads a whole file into the vector, lookups and edits work on
 * that vector alone, and Save writes the whole vector back. A change to a stored list therefore
 * needs Load before it, Save after it and then a commit of the system session. The directory owns
 * a file handle for its whole life, while the table list has one just between OpenFile and
 * CloseFile.
 */
#include "dbengine/storage/ABSSystemFiles.h"

#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSLockFiles.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSPageManager.h"
#include "platform/core/String.h"

namespace brimlow {

namespace {

// Names are stored through this cut and Find cuts its key the same way, so two names that differ
// only after byte 255 count as the same table.
std::string CutName(const std::string& name) { return name.size() > 255 ? name.substr(0, 255) : name; }

// The items of a system file: its content size div the item size, each read field by field.
template <typename Item>
void LoadItems(TABSInternalDBTransactedAccessFile& file, int32_t itemSize, std::vector<Item>& items) {
    int32_t stored = 0, size = 0;
    TABSCompressionAlgorithm algorithm{};
    bool changed = false;
    file.GetFileSize(kSystemSessionID, stored, size, algorithm, changed, true);
    // The division drops a trailing partial item: with 272-byte items, 816 bytes give 3 items,
    // while 800 bytes give 2 and just 544 bytes are asked for.
    const int32_t count = size / itemSize;
    const int32_t bytes = count * itemSize;
    // An empty file still gets a one-byte buffer, while the span over it keeps its true length of
    // 0.
    ABSMemPtr buffer = ABSAllocBuffer(std::max(bytes, 1));
    file.ReadFileSized(kSystemSessionID, buffer.get(), bytes, stored, size, algorithm, true);
    const std::span<const uint8_t> span(buffer.get(), static_cast<size_t>(bytes));
    // Filled aside and moved over at the end, so an exception while reading leaves the caller's
    // items as they were.
    std::vector<Item> loaded(count);
    for (int32_t i = 0; i < count; ++i) loaded[i].Load(span, size_t(i) * itemSize);
    items = std::move(loaded);
}

// Replaces the content of a system file by the items, uncompressed.
template <typename Item>
void SaveItems(TABSInternalDBTransactedAccessFile& file, int32_t itemSize, const std::vector<Item>& items) {
    // An empty vector is written as zero bytes, which LoadItems reads back as no items.
    const int32_t bytes = static_cast<int32_t>(items.size()) * itemSize;
    ABSMemPtr buffer = ABSAllocBuffer(std::max(bytes, 1));
    const std::span<uint8_t> span(buffer.get(), static_cast<size_t>(bytes));
    for (size_t i = 0; i < items.size(); ++i) items[i].Store(span, i * itemSize);
    file.WriteFile(kSystemSessionID, buffer.get(), bytes);
}

} // namespace

// ===== system directory =====

TABSSystemDirectory::TABSSystemDirectory(TABSPageManager& pageManager)
    : LPageManager(pageManager), FHandle(pageManager, ptFileSystemDirectory) {}

void TABSSystemDirectory::CreateDirectory() {
    FHandle.CreateFile(kSystemSessionID);
    // LoadDirectory opens the file at this constant page, so a directory that started elsewhere
    // could not be found again.
    if (FHandle.StartPageNo() != kSystemDirectoryPageNo) {
        RaiseABSError(30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                      FHandle.StartPageNo(), kSystemDirectoryPageNo);
    }
}

void TABSSystemDirectory::LoadDirectory() {
    FHandle.OpenFile(kSystemDirectoryPageNo);
    LoadItems(FHandle, kSystemDirectoryItemSize, FFileList);
}

void TABSSystemDirectory::SaveDirectory() { SaveItems(FHandle, kSystemDirectoryItemSize, FFileList); }

void TABSSystemDirectory::CreateFile(TABSDBFileType fileType, int32_t firstPageNo) {
    FFileList.push_back({static_cast<uint8_t>(fileType), firstPageNo});
}

int32_t TABSSystemDirectory::GetFileFirstPageNo(TABSDBFileType fileType) const {
    for (const auto& item : FFileList)
        if (item.FileID == static_cast<uint8_t>(fileType)) return item.FirstPageNo;
    return -1;
}

// ===== table list =====

TABSTableListFile::TABSTableListFile(TABSPageManager& pageManager) : LPageManager(pageManager) {}

// Load and Save reach the file through here and so raise 30389 on a closed list; the operation
// name goes into the message. Find and the edits need no open file.
TABSInternalDBTransactedAccessFile& TABSTableListFile::Handle(const char* operation) const {
    if (!FHandle) RaiseABSError(30389, "Cannot perform this operation (%s) on closed internal file", operation);
    return *FHandle;
}

int32_t TABSTableListFile::CreateFile() {
    // The handle is local, so FHandle stays untouched and the caller must pass the answered page
    // to OpenFile before Load or Save.
    TABSInternalDBTransactedAccessFile file(LPageManager, ptTableList);
    file.CreateFile(kSystemSessionID);
    return file.StartPageNo();
}

void TABSTableListFile::OpenFile(int32_t startPageNo) {
    if (FHandle) RaiseABSError(30393, "Table list file already opened.");
    FHandle = std::make_unique<TABSInternalDBTransactedAccessFile>(LPageManager, ptTableList);
    FHandle->OpenFile(startPageNo);
}

// Drops the handle but not FTableList, so lookups go on answering from the items loaded earlier.
void TABSTableListFile::CloseFile() { FHandle.reset(); }

void TABSTableListFile::Load() { LoadItems(Handle("ReadFile"), kTableListItemSize, FTableList); }

void TABSTableListFile::Save() { SaveItems(Handle("WriteFile"), kTableListItemSize, FTableList); }

int32_t TABSTableListFile::Find(const std::string& tableName) const {
    const std::string key = AsciiUpperCase(CutName(tableName));
    for (size_t i = 0; i < FTableList.size(); ++i)
        if (AsciiUpperCase(FTableList[i].TableName) == key) return static_cast<int32_t>(i);
    return -1;
}

void TABSTableListFile::AddTable(int32_t tableID, const std::string& tableName, int32_t metadataFilePageNo,
                                 int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo) {
    if (Find(tableName) >= 0) RaiseABSError(30395, "Cannot create table. Table '%s' already exists", tableName);
    TABSTableListItem item;
    item.TableName = CutName(tableName);
    item.TableID = tableID;
    item.MetaDataFilePageNo = metadataFilePageNo;
    item.MostUpdatedFilePageNo = mostUpdatedFilePageNo;
    item.LocksFilePageNo = locksFilePageNo;
    FTableList.push_back(std::move(item));
}

void TABSTableListFile::OpenTable(const std::string& tableName, int32_t& tableID, int32_t& metadataFilePageNo,
                                  int32_t& mostUpdatedFilePageNo, int32_t& locksFilePageNo) const {
    const int32_t i = Find(tableName);
    if (i < 0) RaiseABSError(30396, "Table '%s' not exists.", tableName);
    const TABSTableListItem& item = FTableList[i];
    tableID = item.TableID;
    metadataFilePageNo = item.MetaDataFilePageNo;
    mostUpdatedFilePageNo = item.MostUpdatedFilePageNo;
    locksFilePageNo = item.LocksFilePageNo;
}

void TABSTableListFile::RemoveTable(const std::string& tableName) {
    const int32_t i = Find(tableName);
    if (i < 0) RaiseABSError(30405, "Table '%s' not exists.", tableName);
    FTableList.erase(FTableList.begin() + i);
}

void TABSTableListFile::RenameTable(const std::string& tableName, const std::string& newName) {
    const int32_t i = Find(tableName);
    if (i < 0) RaiseABSError(30397, "Table '%s' not exists.", tableName);
    FTableList[i].TableName = CutName(newName);
}

bool TABSTableListFile::TableExists(const std::string& tableName) const { return Find(tableName) >= 0; }

void TABSTableListFile::GetTablesList(std::vector<std::string>& list) {
    // Load replaces the vector, so additions, renames and removals that were not saved are gone
    // after this call.
    Load();
    list.clear();
    for (const auto& item : FTableList) list.push_back(item.TableName);
}

// ===== a new database =====

TABSSystemFilePages CreateSystemFiles(TABSDiskPageManager& pageManager, int32_t maxSessionCount) {
    TABSSystemFilePages pages;
    TABSSystemDirectory directory(pageManager);
    // The directory comes first because its first page must be the fixed one. The other two files
    // may start anywhere, since the directory records their pages.
    directory.CreateDirectory();
    pages.ActiveSessionsPageNo = TABSActiveSessionsFile(pageManager).CreateFile(maxSessionCount);
    pages.TableListPageNo = TABSTableListFile(pageManager).CreateFile();
    directory.CreateFile(TABSDBFileType::dbftActiveSessionsList, pages.ActiveSessionsPageNo);
    directory.CreateFile(TABSDBFileType::dbftTablesList, pages.TableListPageNo);
    // Saved once both entries are in; the commit that follows then covers the directory and the
    // two files it names together.
    directory.SaveDirectory();
    pageManager.ApplyChanges(kSystemSessionID);
    return pages;
}

} // namespace brimlow
