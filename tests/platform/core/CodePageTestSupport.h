// Helpers of the code page and collation tests: reference bytes from the iconv command-line tool
// (glibc's, independent of our converters) or from python3's codecs, and a scoped change of the
// system ANSI code page.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/core/CodePage.h"

namespace brimlow::test {

inline bool IconvToolAvailable() { return access("/usr/bin/iconv", X_OK) == 0; }

// `input` converted from `from` to `to` by /usr/bin/iconv; nothing when the tool fails (unknown name,
// input it rejects).
inline std::optional<std::string> RunIconvTool(const std::string& from, const std::string& to,
                                               const std::string& input) {
    char path[] = "/tmp/brimlow-iconv-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    const bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(fd);
    std::optional<std::string> result;
    if (written) {
        const std::string cmd = "/usr/bin/iconv -f '" + from + "' -t '" + to + "' " + path + " 2>/dev/null";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            std::string out;
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            if (pclose(p) == 0) result = std::move(out);
        }
    }
    unlink(path);
    return result;
}

// What /usr/bin/python3 printed for `script`; nothing when it failed.
inline std::optional<std::string> RunPython(const std::string& script) {
    char path[] = "/tmp/brimlow-python-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    const bool written = write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    close(fd);
    std::optional<std::string> result;
    if (written) {
        const std::string cmd = std::string("/usr/bin/python3 ") + path;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            std::string out;
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            if (pclose(p) == 0) result = std::move(out);
        }
    }
    unlink(path);
    return result;
}

// Sets the system ANSI code page for one test and restores the old one.
class AnsiCodePageScope {
public:
    explicit AnsiCodePageScope(int cp) : FOld(GetACP()) { CodePageSettings::SetAnsiCodePage(cp); }
    ~AnsiCodePageScope() { CodePageSettings::SetAnsiCodePage(FOld); }
    AnsiCodePageScope(const AnsiCodePageScope&) = delete;
    AnsiCodePageScope& operator=(const AnsiCodePageScope&) = delete;

private:
    int FOld;
};

} // namespace brimlow::test
