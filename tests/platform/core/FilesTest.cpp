/*
 * Checks the helpers for file names and for files on disk, together with the system's error texts.
 * The name functions are pure text work and run from one table; the others act on a temporary
 * folder with real files, links, a FIFO and a sparse file. Failure is reported in two ways: the
 * simple helpers answer false or -1, while the limited read throws, with one exception type for a
 * file it will not open and another for one that is too large. The locale and TMPDIR belong to the
 * whole process, so the tests that change them must undo the change.
 */
#include "platform/core/Files.h"

#include <cerrno>
#include <clocale>
#include <fstream>
#include <locale.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"
#include "platform/core/ScopeGuard.h"
#include "testing/TempDir.h"

using namespace brimlow;
using brimlow::testing::TempDir;

namespace files_test {

struct NameCase {
    const char* rule;
    String path, name, dir, ext, changed; // changed = ChangeFileExt(path, ".rvf")
};

// In every row dir followed by name spells the path again, and ext includes its dot. Only a dot
// after the last slash starts an extension, so "/a.b/book" gains ".rvf" at its end instead of
// being cut at "/a.b".
const NameCase kNames[] = {
    {"plain", u"/home/u/book.abs", u"book.abs", u"/home/u/", u".abs", u"/home/u/book.rvf"},
    {"no folder", u"book.abs", u"book.abs", u"", u".abs", u"book.rvf"},
    {"no extension", u"/a/book", u"book", u"/a/", u"", u"/a/book.rvf"},
    {"dot in a folder only", u"/a.b/book", u"book", u"/a.b/", u"", u"/a.b/book.rvf"},
    {"last dot counts", u"x.tar.gz", u"x.tar.gz", u"", u".gz", u"x.tar.rvf"},
    {"ends with a slash", u"/a/b/", u"", u"/a/b/", u"", u"/a/b/.rvf"},
    {"colon is ordinary", u"c:book.abs", u"c:book.abs", u"", u".abs", u"c:book.rvf"},
    {"backslash is ordinary", u"a\\b.abs", u"a\\b.abs", u"", u".abs", u"a\\b.rvf"},
    {"Cyrillic", u"/книги/рецепты.abs", u"рецепты.abs", u"/книги/", u".abs", u"/книги/рецепты.rvf"},
};

TEST(FileNames, PartsAndExtensionChange) {
    for (const auto& c : kNames) {
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.rule;
        EXPECT_EQ(ExtractFilePath(c.path), c.dir) << c.rule;
        EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.rule;
        EXPECT_EQ(ChangeFileExt(c.path, u".rvf"), c.changed) << c.rule;
    }
}

// A process started without a UTF-8 locale (no LANG): the C locale's character set, with the Russian
// messages the program asks for. The reason is still read in UTF-8, also after the same message was
// first asked for in the process's own locale (as finding a reason in an engine's message does).
TEST(SystemErrorMessages, TheRussianReasonIsUtf8WhateverTheProcessLocale) {
    // Opened only to learn whether the locale is installed; it is freed at once, and the test
    // itself switches locales with setlocale.
    const locale_t russian = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "ru_RU.UTF-8", static_cast<locale_t>(nullptr));
    if (!russian) GTEST_SKIP() << "the system has no ru_RU.UTF-8 locale";
    ::freelocale(russian);
    // The names are copied into strings because a later setlocale call may overwrite the storage
    // behind the returned pointers.
    const std::string ctype = std::setlocale(LC_CTYPE, nullptr), messages = std::setlocale(LC_MESSAGES, nullptr);
    // A guard restores the locale even when an ASSERT below returns early; otherwise later tests
    // in this process would run with Russian messages.
    ScopeGuard restore([&] {
        std::setlocale(LC_CTYPE, ctype.c_str());
        std::setlocale(LC_MESSAGES, messages.c_str());
    });
    // The C character set cannot represent Cyrillic, so a message converted to the process's own
    // character set would lose its letters.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    ASSERT_NE(std::setlocale(LC_MESSAGES, "ru_RU.UTF-8"), nullptr);
    // The English reason is found at the end of a longer message and mapped back to its error
    // number. This call comes first on purpose, so the Russian lookups below follow an earlier
    // one.
    EXPECT_EQ(SystemErrorCodeIn(u"open: Permission denied"), EACCES);
    EXPECT_EQ(RussianSystemErrorMessage(EACCES), u"Отказано в доступе");
    EXPECT_EQ(SystemErrorMessage(ENOENT), u"Нет такого файла или каталога");
}

TEST(Files, ExistenceSizeDeletionAndRenaming) {
    TempDir dir;
    const String a = dir.File("книга.abs"); // UTF-8 on disk
    const String b = dir.File("b.abs");
    EXPECT_FALSE(FileExists(a));
    // A missing file gives -1, a value no real size can have.
    EXPECT_EQ(FileSize(a), -1);
    // The unnamed stream is destroyed at the end of the statement, which flushes the five bytes
    // before they are measured.
    std::ofstream(FileSystemName(a)) << "12345";
    EXPECT_TRUE(FileExists(a));
    EXPECT_FALSE(DirectoryExists(a));
    EXPECT_TRUE(DirectoryExists(FromFileSystemName(dir.Path())));
    EXPECT_FALSE(FileExists(FromFileSystemName(dir.Path())));
    EXPECT_EQ(FileSize(a), 5);

    EXPECT_TRUE(RenameFile(a, b));
    EXPECT_FALSE(FileExists(a));
    std::ofstream(FileSystemName(a)) << "x";
    // The system's own rename would silently replace b. Here the call is refused, and b still has
    // its 5 bytes instead of the single byte from a.
    EXPECT_FALSE(RenameFile(a, b)) << "an existing target is not replaced";
    EXPECT_EQ(FileSize(b), 5);

    EXPECT_TRUE(DeleteFile(b));
    EXPECT_FALSE(DeleteFile(b));
    EXPECT_FALSE(DeleteFile(FromFileSystemName(dir.Path()))) << "not a directory";
}

TEST(Files, SameFileMeansSameDeviceAndInode) {
    TempDir dir;
    const String a = dir.File("Book.abs");
    std::ofstream(FileSystemName(a)) << "x";
    // Needs a file system that tells case apart; on one that does not, this would overwrite the
    // first file.
    std::ofstream(FileSystemName(dir.File("book.abs"))) << "y";
    ASSERT_EQ(link(FileSystemName(a).c_str(), FileSystemName(dir.File("hard.abs")).c_str()), 0);
    // A relative link target is resolved from the link's own folder, so the bare name is enough.
    ASSERT_EQ(symlink("Book.abs", FileSystemName(dir.File("sym.abs")).c_str()), 0);
    EXPECT_TRUE(SameFile(a, dir.File("hard.abs")));
    EXPECT_TRUE(SameFile(a, dir.File("sym.abs")));
    EXPECT_TRUE(SameFile(a, FromFileSystemName(dir.Path() + "/./Book.abs")));
    EXPECT_FALSE(SameFile(a, dir.File("book.abs"))) << "names differing in case are different files";
    EXPECT_FALSE(SameFile(a, dir.File("missing.abs")));
}

TEST(Files, TempDirectoryComesFromTmpdirWhenItNamesAFolder) {
    TempDir dir;
    // The trailing slash is dropped from the result, so callers get the same form whichever way
    // the variable is written.
    setenv("TMPDIR", (dir.Path() + "/").c_str(), 1);
    EXPECT_EQ(GetTempDirectory(), FromFileSystemName(dir.Path()));
    // A folder that does not exist is not created or returned; the answer falls back to /tmp, as
    // it does when the variable is unset.
    setenv("TMPDIR", (dir.Path() + "/missing").c_str(), 1);
    EXPECT_EQ(GetTempDirectory(), u"/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(GetTempDirectory(), u"/tmp");
}

// A file the user names is read only when it is a regular file within the size limit; a FIFO is refused
// at once, never waited on.
TEST(Files, ReadFileLimitedTakesRegularFilesUpToTheLimit) {
    TempDir dir;
    const String small = dir.File("small.bin");
    // The length is given because the literal holds a zero byte; without it the string would end
    // after "ab".
    std::ofstream(FileSystemName(small), std::ios::binary) << std::string("ab\0cd", 5);
    EXPECT_EQ(ReadFileLimited(small, 5), std::string("ab\0cd", 5));
    // The limit is inclusive: 5 bytes pass with a limit of 5, and with 4 the call throws instead
    // of returning a shortened text.
    EXPECT_THROW(ReadFileLimited(small, 4), EReadError);

    const String big = dir.File("big.bin"); // sparse: the size is there, the bytes are never read
    std::ofstream(FileSystemName(big), std::ios::binary).close();
    // Extends the empty file to 70 MiB without writing data, which puts it above the 64 MiB limit
    // used below.
    ASSERT_EQ(::truncate(FileSystemName(big).c_str(), int64_t(70) << 20), 0);
    EXPECT_THROW(ReadFileLimited(big, int64_t(64) << 20), EReadError);

    const String fifo = dir.File("fifo");
    // Nothing ever opens this FIFO for writing, so an ordinary blocking open for reading would
    // hang the test.
    ASSERT_EQ(::mkfifo(FileSystemName(fifo).c_str(), 0600), 0);
    EXPECT_THROW(ReadFileLimited(fifo, 100), EFOpenError);
    EXPECT_THROW(ReadFileLimited(FromFileSystemName(dir.Path()), 100), EFOpenError); // a folder
    EXPECT_THROW(ReadFileLimited(dir.File("missing"), 100), EFOpenError);
}

} // namespace files_test
