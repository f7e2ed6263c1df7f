// Helpers of the storage tests: the native code and text of a raised engine error, a comma decimal locale,
// tab-separated data files, sample data, files, and a python3 runner through which tests compare engine
// bytes with an independent reading.
#pragma once

#include <sys/wait.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/ABSExcept.h"
#include "testing/BuildPaths.h"

namespace brimlow::testing {

// The native code of the EABSException that f raises; 0 when it raises none.
inline int32_t CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EABSException& e) {
        return e.NativeError();
    }
    return 0;
}

// The message of the EABSException that f raises.
inline String MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EABSException& e) {
        return e.Message();
    }
    return u"(nothing raised)";
}

// Recipe-like text (UTF-8, with line breaks) that compresses as real texts do.
inline std::string SampleText(size_t size, uint32_t seed) {
    static const char* words[] = {"flour ", "sugar ", "масло ", "salt ", "eggs ", "\r\n", "stir 5 min ", "; "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) s += words[rng() % 8];
    s.resize(size);
    return s;
}

inline std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct PythonResult {
    int exitCode = -1;
    std::string output; // stdout and stderr
};

// Runs "/usr/bin/python3 <scriptAndArgs>" (Debian's python3, with its modules); quote file names in
// the arguments yourself.
inline PythonResult RunPython(const std::string& scriptAndArgs) {
    PythonResult r;
    const std::string cmd = "/usr/bin/python3 " + scriptAndArgs + " 2>&1";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
        const int status = pclose(p);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

// A script of this folder, quoted for RunPython.
inline std::string TestScript(const char* name) {
    return "'" + brimlow::testing::SourceDir() + "/tests/dbengine/storage/" + name + "'";
}

// The message of the EABSException that f raises, as UTF-8; "" when none.
inline std::string Utf8ErrorTextOf(const std::function<void()>& f) {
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
    std::ifstream in(brimlow::testing::SourceDir() + "/tests/dbengine/storage/data/" + name);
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

} // namespace brimlow::testing
