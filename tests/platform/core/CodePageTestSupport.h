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

// What `command` followed by the path of a scratch file holding `contents` printed; nothing when the
// file cannot be made or the command fails.
inline std::optional<std::string> RunOnScratchFile(const std::string& contents, const std::string& command,
                                                   const std::string& after = "") {
    char path[] = "/tmp/brimlow-tool-input-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    const bool written = write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    close(fd);
    std::optional<std::string> result;
    if (written) {
        const std::string cmd = command + " " + path + after;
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

// `input` converted from `from` to `to` by /usr/bin/iconv; nothing when the tool fails (unknown name,
// input it rejects).
inline std::optional<std::string> RunIconvTool(const std::string& from, const std::string& to,
                                               const std::string& input) {
    return RunOnScratchFile(input, "/usr/bin/iconv -f '" + from + "' -t '" + to + "'", " 2>/dev/null");
}

// What /usr/bin/python3 printed for `script`; nothing when it failed.
inline std::optional<std::string> RunPython(const std::string& script) {
    return RunOnScratchFile(script, "/usr/bin/python3");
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
