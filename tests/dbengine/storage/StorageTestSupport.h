// Helpers of the storage tests: the native code of a raised engine error, sample data, files, and a
// python3 runner through which tests compare engine bytes with an independent reading.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "dbengine/storage/ABSExcept.h"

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

// Runs "python3 <scriptAndArgs>"; quote file names in the arguments yourself.
inline PythonResult RunPython(const std::string& scriptAndArgs) {
    PythonResult r;
    const std::string cmd = "python3 " + scriptAndArgs + " 2>&1";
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
    return std::string("'") + BRIMLOW_SOURCE_DIR + "/tests/dbengine/storage/" + name + "'";
}

} // namespace brimlow::testing
