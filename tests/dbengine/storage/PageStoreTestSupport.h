// Shared pieces of the page-store tests: temporary folders, raw access to a database file's bytes and a
// database with its system files.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSSystemFiles.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow::testing {

inline std::vector<uint8_t> ReadAllBytes(const String& file) {
    std::ifstream in(FileSystemName(file), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAllBytes(const String& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(FileSystemName(file), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The bytes of page p of a file whose header starts at 0.
inline std::vector<uint8_t> PageBytes(const std::vector<uint8_t>& file, int32_t pageSize, int32_t p) {
    const size_t from = 380 + size_t(p) * pageSize;
    if (from + pageSize > file.size()) return {};
    return std::vector<uint8_t>(file.begin() + from, file.begin() + from + pageSize);
}

// The first page of the system file fileID, read from the system directory: page 2 lists 5-byte items
// {FileID, FirstPageNo} from data offset 50 (page header 40, file header 10) and keeps its stored size at
// data offset 1. -1 when the directory does not list it.
inline int32_t SystemFileFirstPage(const std::vector<uint8_t>& file, int32_t pageSize, uint8_t fileID) {
    const size_t directory = 380 + size_t(2) * pageSize;
    const int32_t size = LoadLE<int32_t>(file.data() + directory + 40 + 1);
    for (int32_t i = 0; i < size / 5; ++i) {
        const uint8_t* item = file.data() + directory + 50 + 5 * size_t(i);
        if (item[0] == fileID) return LoadLE<int32_t>(item + 1);
    }
    return -1;
}

// The offset of the named table's item in the table list (system file 1), whose 272-byte items
// {name as a short string, ..., TableID at 256, ..., most-updated file page at 264} start at data offset 50
// of its first page; 0 when that page does not list it.
inline size_t TableListItem(const std::vector<uint8_t>& file, int32_t pageSize, const std::string& name) {
    const int32_t listPage = SystemFileFirstPage(file, pageSize, 1);
    if (listPage <= 2) return 0;
    const size_t page = 380 + size_t(listPage) * pageSize;
    const int32_t listSize = LoadLE<int32_t>(file.data() + page + 40 + 1);
    for (int32_t i = 0; i < listSize / 272 && 50 + 272 * size_t(i + 1) <= size_t(pageSize); ++i) {
        const size_t item = page + 50 + 272 * size_t(i);
        if (std::string(reinterpret_cast<const char*>(file.data() + item + 1), file[item]) == name) return item;
    }
    return 0;
}

inline std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// A new database file with its system files, closed again.
inline TABSSystemFilePages CreateTestDatabase(const String& file, int32_t pageSize = 512, int32_t extent = 8,
                                              int32_t maxSessions = 16) {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(file, TABSPassword(), pageSize, extent);
    const TABSSystemFilePages pages = CreateSystemFiles(pm, maxSessions);
    pm.CloseDatabase();
    return pages;
}

// Opens an existing file read-write in single-user mode; answers RepairNeeded.
inline bool OpenTestDatabase(TABSDiskPageManager& pm, const String& file, bool multiUser = false) {
    bool readOnly = false, repair = false;
    pm.OpenDatabase(file, TABSPassword(), readOnly, repair, false, multiUser);
    return repair;
}

} // namespace brimlow::testing
