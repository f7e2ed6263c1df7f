// Runs a python3 script of the test folder (or an inline program) and returns what it printed, so
// tests can compare engine bytes with an independent reading.
#pragma once

#include <cstdio>
#include <string>

namespace brimlow::testing {

struct PythonResult {
    int exitCode = -1;
    std::string output; // stdout and stderr
};

// `args` is appended to the command line as it is (quote file names yourself).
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

inline std::string TestScript(const char* name) {
    return std::string("'") + BRIMLOW_SOURCE_DIR + "/tests/dbengine/storage/" + name + "'";
}

} // namespace brimlow::testing
