// The two system files of a database, both transacted internal files of the engine's own session (-2):
// the system directory (page type 4, always starting at page 2), which names the first page of the
// other system files, and the table list (page type 6, uncompressed), one 272-byte item per table
// (item layouts in ABSDiskLayout.h). Changes stay in memory until Save; Save's pages reach the file
// when session -2 commits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSInternalFiles.h"

namespace brimlow {

class TABSDiskPageManager;

class TABSSystemDirectory {
public:
    // Requires: pageManager outlives the directory.
    explicit TABSSystemDirectory(TABSPageManager& pageManager);

    // Creates the file; its first page must be page 2 (raises 30392 otherwise).
    void CreateDirectory();
    void LoadDirectory();
    void SaveDirectory();
    // Adds an item in memory.
    void CreateFile(TABSDBFileType fileType, int32_t firstPageNo);
    // The first page of the first file of that type; -1 when none.
    int32_t GetFileFirstPageNo(TABSDBFileType fileType) const;
    const std::vector<TABSSystemDirectoryListItem>& Items() const { return FFileList; }

private:
    TABSPageManager& LPageManager;
    TABSInternalDBTransactedAccessFile FHandle;
    std::vector<TABSSystemDirectoryListItem> FFileList;
};

class TABSTableListFile {
public:
    // Requires: pageManager outlives the list.
    explicit TABSTableListFile(TABSPageManager& pageManager);

    int32_t StartPageNo() const { return FHandle ? FHandle->StartPageNo() : -1; }
    bool IsOpened() const { return FHandle != nullptr; }
    // Creates an empty table list for session -2 and answers its first page (the list stays closed).
    int32_t CreateFile();
    // Raises 30393 when a list is open.
    void OpenFile(int32_t startPageNo);
    void CloseFile();
    void Load();
    void Save();

    // Raises 30395 when a table of that name exists. Names longer than 255 bytes are cut.
    void AddTable(int32_t tableID, const std::string& tableName, int32_t metadataFilePageNo,
                  int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo);
    // Raises 30396 when the table is missing.
    void OpenTable(const std::string& tableName, int32_t& tableID, int32_t& metadataFilePageNo,
                   int32_t& mostUpdatedFilePageNo, int32_t& locksFilePageNo) const;
    void RemoveTable(const std::string& tableName);                             // 30405
    void RenameTable(const std::string& tableName, const std::string& newName); // 30397
    bool TableExists(const std::string& tableName) const;
    // Loads the list first, so the names are those in the file.
    void GetTablesList(std::vector<std::string>& list);
    const std::vector<TABSTableListItem>& Items() const { return FTableList; }

private:
    int32_t Find(const std::string& tableName) const; // ASCII case ignored; -1 when absent
    TABSInternalDBTransactedAccessFile& Handle(const char* operation) const;

    TABSPageManager& LPageManager;
    std::unique_ptr<TABSInternalDBTransactedAccessFile> FHandle;
    std::vector<TABSTableListItem> FTableList;
};

// The first pages of the system files of a new database.
struct TABSSystemFilePages {
    int32_t ActiveSessionsPageNo = -1;
    int32_t TableListPageNo = -1;
};

// Creates the system directory, the active sessions file (maxSessionCount slots) and the empty table
// list of a newly created file, enters both files in the directory and commits them (session -2).
TABSSystemFilePages CreateSystemFiles(TABSDiskPageManager& pageManager, int32_t maxSessionCount);

} // namespace brimlow
