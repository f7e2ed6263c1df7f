#include "platform/core/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libintl.h>
#include <linux/openat2.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/core/Exceptions.h"

namespace brimlow {

std::string FileSystemName(StringView path) { return Utf16ToUtf8(path); }
String FromFileSystemName(std::string_view path) { return Utf8ToUtf16(path); }

namespace {

// The system's messages are taken in UTF-8 whatever the process's locale. Otherwise the C library
// converts a translated message to the character set of the process's own LC_CTYPE (ASCII, by
// transliteration, in the C locale) and keeps that conversion for the same message asked for later in
// another locale: the Russian reason would come out as Latin letters.
void TakeSystemMessagesInUtf8() {
    static const bool done = ::bind_textdomain_codeset("libc", "UTF-8") != nullptr;
    (void)done;
}

} // namespace

String SystemErrorMessage(int code) {
    TakeSystemMessagesInUtf8();
    if (code == kErrSharingViolation)
        return u"The file is in use by another process with an incompatible share mode";
    char buf[256];
    // GNU strerror_r returns the text (which may or may not be buf).
    const char* text = strerror_r(code, buf, sizeof buf);
    return Utf8ToUtf16(text);
}

namespace {

// A locale of the system's messages, made once; nullptr when the system does not have it.
locale_t MessagesLocale(const char* const* names) {
    for (; *names; ++names)
        if (locale_t l = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, *names, static_cast<locale_t>(nullptr))) return l;
    return static_cast<locale_t>(nullptr);
}

locale_t RussianMessages() {
    static const char* const kNames[] = {"ru_RU.UTF-8", "ru_RU.utf8", nullptr};
    static const locale_t l = MessagesLocale(kNames);
    return l;
}

locale_t EnglishMessages() {
    static const char* const kNames[] = {"C.UTF-8", "C", nullptr};
    static const locale_t l = MessagesLocale(kNames);
    return l;
}

// errno values the system names (Linux stops below 140).
constexpr int kLastErrorCode = 140;

} // namespace

String RussianSystemErrorMessage(int code) {
    if (code == kErrSharingViolation) return u"Файл открыт другой программой, которая не разрешает доступ к нему";
    TakeSystemMessagesInUtf8();
    const locale_t ru = RussianMessages();
    return ru ? Utf8ToUtf16(::strerror_l(code, ru)) : SystemErrorMessage(code);
}

int SystemErrorCodeIn(StringView message) {
    int found = 0;
    size_t longest = 0;
    auto consider = [&](int code, const String& text) {
        if (text.size() > longest && message.find(text) != StringView::npos) {
            found = code;
            longest = text.size();
        }
    };
    consider(kErrSharingViolation, SystemErrorMessage(kErrSharingViolation));
    const locale_t en = EnglishMessages();
    for (int code = 1; code < kLastErrorCode; ++code) {
        const String english = en ? Utf8ToUtf16(::strerror_l(code, en)) : String();
        if (english.starts_with(u"Unknown error")) continue; // a code the system does not use
        consider(code, english);
        consider(code, SystemErrorMessage(code));
    }
    return found;
}

namespace {
bool StatPath(StringView path, struct stat& st) {
    return ::stat(FileSystemName(path).c_str(), &st) == 0;
}

size_t LastSlash(StringView path) { return path.rfind(u'/'); }

// Index of the extension's "." in `path`, or npos.
size_t ExtensionDot(StringView path) {
    const size_t dot = path.rfind(u'.');
    const size_t slash = LastSlash(path);
    if (dot == StringView::npos || (slash != StringView::npos && dot < slash)) return StringView::npos;
    return dot;
}
} // namespace

bool FileExists(StringView path) {
    struct stat st;
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(StringView path) {
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool DeleteFile(StringView path) { return ::unlink(FileSystemName(path).c_str()) == 0; }

bool RenameFile(StringView oldName, StringView newName) {
    const std::string from = FileSystemName(oldName);
    const std::string to = FileSystemName(newName);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system cannot refuse replacement atomically: check first, then rename.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

int64_t FileSize(StringView path) {
    struct stat st;
    if (!StatPath(path, st)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool SameFile(StringView a, StringView b) {
    struct stat sa, sb;
    if (!StatPath(a, sa) || !StatPath(b, sb)) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {
// The absolute, lexically normalised form of a path ("." and ".." resolved, repeated "/" removed).
std::string NormalisePath(std::string path) {
    if (path.empty() || path[0] != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        std::string base = cwd ? cwd : "/";
        std::free(cwd);
        path = base + "/" + path;
    }
    std::string out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        const std::string part = path.substr(i, j - i);
        if (part == "..") {
            const size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (!part.empty() && part != ".") {
            out += "/" + part;
        }
        i = j + 1;
    }
    return out.empty() ? "/" : out;
}
} // namespace

TFileIdentity FileIdentity(StringView path) {
    TFileIdentity id;
    struct stat st;
    if (StatPath(path, st)) {
        id.Exists = true;
        id.Device = static_cast<uint64_t>(st.st_dev);
        id.Inode = static_cast<uint64_t>(st.st_ino);
        return id;
    }
    std::string p = NormalisePath(FileSystemName(path));
    // The nearest existing folder is resolved through its links, so two spellings of one folder meet.
    const size_t slash = p.rfind('/');
    std::string folder = p.substr(0, slash == 0 ? 1 : slash);
    const std::string name = p.substr(slash + 1);
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        folder = real;
        std::free(real);
    }
    id.Path = folder == "/" ? "/" + name : folder + "/" + name;
    return id;
}

String ExtractFileName(StringView path) {
    const size_t slash = LastSlash(path);
    return String(slash == StringView::npos ? path : path.substr(slash + 1));
}

String ExtractFilePath(StringView path) {
    const size_t slash = LastSlash(path);
    return slash == StringView::npos ? String() : String(path.substr(0, slash + 1));
}

String ExtractFileExt(StringView path) {
    const size_t dot = ExtensionDot(path);
    return dot == StringView::npos ? String() : String(path.substr(dot));
}

String ChangeFileExt(StringView path, StringView extension) {
    const size_t dot = ExtensionDot(path);
    String r(dot == StringView::npos ? path : path.substr(0, dot));
    r += extension;
    return r;
}

String GetTempDirectory() {
    const char* env = std::getenv("TMPDIR");
    if (env != nullptr && env[0] != 0) {
        std::string dir(env);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        struct stat st;
        if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FromFileSystemName(dir);
    }
    return u"/tmp";
}

String CreateTempFileName(StringView prefix) {
    std::string templ = FileSystemName(GetTempDirectory());
    if (templ.back() != '/') templ += '/';
    templ += FileSystemName(prefix);
    templ += "XXXXXX";
    // mkstemp creates the file with mode 0600 and O_EXCL.
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        throw EFCreateError(u"Cannot create file \"" + FromFileSystemName(templ) + u"\". " +
                            SystemErrorMessage(err));
    }
    ::close(fd);
    return FromFileSystemName(templ);
}

namespace {
// Closes a descriptor when it goes out of scope.
struct FdCloser {
    int Fd = -1;
    ~FdCloser() {
        if (Fd >= 0) close(Fd);
    }
};

// Reads an open regular file of at most maxSize bytes; none for anything else.
std::optional<std::string> ReadOpenRegularFile(int fd, int64_t maxSize) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size > maxSize) return std::nullopt;
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done); // a file that shrank meanwhile gives what was there
    return bytes;
}
} // namespace

std::optional<std::string> ReadFileBeneath(StringView folder, StringView relativePath, int64_t maxSize) {
    std::string rel = FileSystemName(relativePath);
    if (rel.empty() || rel[0] == '/' || folder.empty()) return std::nullopt;
    // Refuse ".." components outright (the kernel check below would allow those that stay inside).
    for (size_t start = 0; start <= rel.size();) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        if (rel.compare(start, end - start, "..") == 0 && end - start == 2) return std::nullopt;
        start = end + 1;
    }
    FdCloser dir{open(FileSystemName(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.Fd < 0) return std::nullopt;
    open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    FdCloser file{static_cast<int>(syscall(SYS_openat2, dir.Fd, rel.c_str(), &how, sizeof how))};
    if (file.Fd < 0) return std::nullopt;
    return ReadOpenRegularFile(file.Fd, maxSize);
}

std::string ReadFileLimited(StringView path, int64_t maxSize) {
    FdCloser file{open(FileSystemName(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.Fd < 0) {
        const int err = errno;
        throw EFOpenError(u"Cannot open file \"" + String(path) + u"\". " + SystemErrorMessage(err));
    }
    struct stat st {};
    if (fstat(file.Fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw EFOpenError(u"Cannot open file \"" + String(path) + u"\". It is not a regular file.");
    if (st.st_size > maxSize)
        throw EReadError(u"File \"" + String(path) + u"\" is larger than " + IntToStr(maxSize) + u" bytes.");
    std::optional<std::string> bytes = ReadOpenRegularFile(file.Fd, maxSize);
    if (!bytes) throw EReadError(u"Cannot read file \"" + String(path) + u"\".");
    return std::move(*bytes);
}

} // namespace brimlow
