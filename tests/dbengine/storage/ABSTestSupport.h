// Helpers of the engine storage tests: error codes and texts of EABSException, a comma decimal locale,
// and tab-separated data files.
#pragma once

#include <clocale>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/ABSExcept.h"

namespace brimlow::test {

// The native error code raised by f, or 0 when it raises nothing (another exception escapes).
inline int32_t ABSErrorCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const EABSException& e) {
        return e.NativeError();
    }
    return 0;
}

// The message of the EABSException raised by f, or "" when none.
inline std::string ABSErrorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const EABSException& e) {
        return e.what();
    }
    return "";
}

// Runs the scope under a locale whose decimal separator is a comma; restores the previous one.
class ScopedCommaLocale {
public:
    ScopedCommaLocale() : FSaved(std::setlocale(LC_ALL, nullptr)) {
        FActive = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
        if (!FActive) ADD_FAILURE() << "locale ru_RU.UTF-8 is missing (scripts/setup generates it)";
        else EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    }
    ~ScopedCommaLocale() { std::setlocale(LC_ALL, FSaved.c_str()); }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

private:
    std::string FSaved;
    bool FActive = false;
};

// The rows of a tab-separated file under tests/dbengine/storage/data; lines starting with "#" are
// comments.
inline std::vector<std::vector<std::string>> ReadDataTable(const std::string& name) {
    std::ifstream in(std::string(BRIMLOW_SOURCE_DIR) + "/tests/dbengine/storage/data/" + name);
    EXPECT_TRUE(in.good()) << "missing data file " << name;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, '\t')) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

} // namespace brimlow::test
