/*
 * Fetches a password from an environment variable or the first line of a regular file, converts it
 * to UTF-16 and overwrites working copies. The prefix of the source string picks the route, and
 * both routes fill one local string that is wiped after conversion. On failure the caller gets
 * false and a message, and its password is left unchanged.
 */
#include "PasswordSource.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dbengine/storage/ABSSecret.h"

namespace brimlow::tools {

namespace {

constexpr size_t kMaxPasswordBytes = 1024;

// The first line of the file, read without blocking on a FIFO or device.
bool ReadFirstLine(const std::string& path, std::string& line, std::string& error) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the password file '" + path + "': " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "the password file '" + path + "' is not a regular file";
        return false;
    }
    // The spare bytes expose an overlong line: 1024 bytes plus a newline gives end = 1024 and
    // passes, while 1025 bytes gives 1025 and fails.
    char buf[kMaxPasswordBytes + 2];
    ssize_t got = 0;
    while (got < ssize_t(sizeof buf)) {
        const ssize_t n = ::read(fd, buf + got, sizeof buf - size_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    size_t end = 0;
    while (end < size_t(got) && buf[end] != '\n' && buf[end] != '\r') ++end;
    const bool tooLong = end > kMaxPasswordBytes;
    if (!tooLong) line.assign(buf, end);
    WipeBytes(buf, sizeof buf);
    if (tooLong) {
        error = "the password in '" + path + "' is longer than 1024 bytes";
        return false;
    }
    return true;
}

} // namespace

bool ReadPasswordSource(std::string_view source, String& password, std::string& error) {
    std::string text;
    if (source.starts_with("env:")) {
        const std::string name(source.substr(4));
        // A bare "env:" counts as unset, but a variable set to nothing yields an empty password
        // and succeeds.
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value == nullptr) {
            error = "the environment variable '" + name + "' of the password is not set";
            return false;
        }
        text = value;
    } else if (source.starts_with("file:") && source.size() > 5) {
        if (!ReadFirstLine(std::string(source.substr(5)), text, error)) return false;
    } else {
        error = "--password takes env:NAME or file:PATH (a password is never given on the command line)";
        return false;
    }
    password = Utf8ToUtf16(text);
    WipeBytes(text.data(), text.size());
    return true;
}

void WipePassword(String& password) noexcept {
    // Wipe before clear(), which sets size() to 0; the length is in bytes, so 8 UTF-16 units make
    // 16.
    WipeBytes(password.data(), password.size() * sizeof(char16_t));
    password.clear();
}

} // namespace brimlow::tools
