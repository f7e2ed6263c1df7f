#include "dbengine/storage/ABSSystemFiles.h"

#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSLockFiles.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSPageManager.h"
#include "platform/core/String.h"

namespace brimlow {

namespace {
std::string CutName(const std::string& name) { return name.size() > 255 ? name.substr(0, 255) : name; }
} // namespace

// ===== system directory =====

TABSSystemDirectory::TABSSystemDirectory(TABSPageManager& pageManager)
    : LPageManager(pageManager), FHandle(pageManager, ptFileSystemDirectory) {}

void TABSSystemDirectory::CreateDirectory() {
    FHandle.CreateFile(kSystemSessionID);
    if (FHandle.StartPageNo() != kSystemDirectoryPageNo) {
        RaiseABSError(30392, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                      FHandle.StartPageNo(), kSystemDirectoryPageNo);
    }
}

void TABSSystemDirectory::LoadDirectory() {
    FHandle.OpenFile(kSystemDirectoryPageNo);
    const int32_t count = FHandle.GetSize(kSystemSessionID) / kSystemDirectoryItemSize;
    const int32_t bytes = count * kSystemDirectoryItemSize;
    ABSMemPtr buffer = ABSAllocBuffer(std::max(bytes, 1));
    FHandle.ReadFile(kSystemSessionID, buffer.get(), bytes, true);
    const std::span<const uint8_t> span(buffer.get(), static_cast<size_t>(bytes));
    FFileList.assign(count, {});
    for (int32_t i = 0; i < count; ++i) FFileList[i].Load(span, size_t(i) * kSystemDirectoryItemSize);
}

void TABSSystemDirectory::SaveDirectory() {
    const int32_t bytes = static_cast<int32_t>(FFileList.size()) * kSystemDirectoryItemSize;
    ABSMemPtr buffer = ABSAllocBuffer(std::max(bytes, 1));
    const std::span<uint8_t> span(buffer.get(), static_cast<size_t>(bytes));
    for (size_t i = 0; i < FFileList.size(); ++i) FFileList[i].Store(span, i * kSystemDirectoryItemSize);
    FHandle.WriteFile(kSystemSessionID, buffer.get(), bytes);
}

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

TABSInternalDBTransactedAccessFile& TABSTableListFile::Handle(const char* operation) const {
    if (!FHandle) RaiseABSError(30389, "Cannot perform this operation (%s) on closed internal file", operation);
    return *FHandle;
}

int32_t TABSTableListFile::CreateFile() {
    TABSInternalDBTransactedAccessFile file(LPageManager, ptTableList);
    file.CreateFile(kSystemSessionID);
    return file.StartPageNo();
}

void TABSTableListFile::OpenFile(int32_t startPageNo) {
    if (FHandle) RaiseABSError(30393, "Table list file already opened.");
    FHandle = std::make_unique<TABSInternalDBTransactedAccessFile>(LPageManager, ptTableList);
    FHandle->OpenFile(startPageNo);
}

void TABSTableListFile::CloseFile() { FHandle.reset(); }

void TABSTableListFile::Load() {
    TABSInternalDBTransactedAccessFile& file = Handle("ReadFile");
    const int32_t count = file.GetSize(kSystemSessionID) / kTableListItemSize;
    const int32_t bytes = count * kTableListItemSize;
    ABSMemPtr buffer = ABSAllocBuffer(std::max(bytes, 1));
    file.ReadFile(kSystemSessionID, buffer.get(), bytes, true);
    const std::span<const uint8_t> span(buffer.get(), static_cast<size_t>(bytes));
    FTableList.assign(count, {});
    for (int32_t i = 0; i < count; ++i) FTableList[i].Load(span, size_t(i) * kTableListItemSize);
}

void TABSTableListFile::Save() {
    TABSInternalDBTransactedAccessFile& file = Handle("WriteFile");
    const int32_t bytes = static_cast<int32_t>(FTableList.size()) * kTableListItemSize;
    ABSMemPtr buffer = ABSAllocBuffer(std::max(bytes, 1));
    const std::span<uint8_t> span(buffer.get(), static_cast<size_t>(bytes));
    for (size_t i = 0; i < FTableList.size(); ++i) FTableList[i].Store(span, i * kTableListItemSize);
    file.WriteFile(kSystemSessionID, buffer.get(), bytes);
}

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
    Load();
    list.clear();
    for (const auto& item : FTableList) list.push_back(item.TableName);
}

// ===== a new database =====

TABSSystemFilePages CreateSystemFiles(TABSDiskPageManager& pageManager, int32_t maxSessionCount) {
    TABSSystemFilePages pages;
    TABSSystemDirectory directory(pageManager);
    directory.CreateDirectory();
    pages.ActiveSessionsPageNo = TABSActiveSessionsFile(pageManager).CreateFile(maxSessionCount);
    pages.TableListPageNo = TABSTableListFile(pageManager).CreateFile();
    directory.CreateFile(TABSDBFileType::dbftActiveSessionsList, pages.ActiveSessionsPageNo);
    directory.CreateFile(TABSDBFileType::dbftTablesList, pages.TableListPageNo);
    directory.SaveDirectory();
    pageManager.ApplyChanges(kSystemSessionID);
    return pages;
}

} // namespace brimlow
