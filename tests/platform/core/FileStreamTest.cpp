/*
 * Exercises file streams on real files: positions and sizes, error texts, sharing between opens,
 * loading and saving through a memory stream, and temporary files. Each test works in its own
 * temporary folder and checks the bytes on disk through the standard library's streams, so a fault
 * in the tested class cannot hide itself. Scopes matter here, because closing a stream is what
 * releases its share mode and, when asked for, deletes its file. The temporary file tests point
 * TMPDIR at their folder and unset it afterwards, since the environment is shared by the whole
 * process.
 */
#include "platform/core/FileStream.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "testing/TempDir.h"

using namespace brimlow;
using brimlow::testing::TempDir;

namespace file_stream_test {

std::string ReadWholeFile(const String& path) {
    std::ifstream in(FileSystemName(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Truncates what was there, and the file is closed on return, so its bytes can be read through
// another open straight away.
void WriteWholeFile(const String& path, const std::string& bytes) {
    std::ofstream out(FileSystemName(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(FileStream, CreatesReadsWritesSeeksAndResizes) {
    TempDir dir;
    const String path = dir.File("data.bin");
    WriteWholeFile(path, "old content that goes");
    {
        TFileStream f(path, fmCreate);
        EXPECT_EQ(f.Size(), 0) << "fmCreate truncates";
        f.WriteBuffer("hello", 5);
        // Seeking past the end is allowed and does not grow the file by itself: 5 bytes plus 3
        // gives position 8, and the one byte written there makes the size 9.
        EXPECT_EQ(f.Seek(3, TSeekOrigin::soEnd), 8);
        f.WriteBuffer("!", 1);
        EXPECT_EQ(f.Size(), 9) << "a write beyond the end grows the file";
        EXPECT_EQ(f.Seek(-4, TSeekOrigin::soCurrent), 5);
        // From position 5 a step of -6 would land at -1. The call returns -1 and leaves the
        // position where it was, which the next check confirms.
        EXPECT_EQ(f.Seek(-6, TSeekOrigin::soCurrent), -1) << "before the start is refused";
        EXPECT_EQ(f.Position(), 5);
        // Shrinking to 4 bytes also pulls the position back from 5, so it never stays beyond the
        // new end.
        f.SetSize(4);
        EXPECT_EQ(f.Position(), 4);
        EXPECT_EQ(f.Size(), 4);
    }
    EXPECT_EQ(ReadWholeFile(path), "hell");

    TFileStream r(path, fmOpenRead | fmShareDenyWrite);
    char buf[8] = {};
    r.SetPosition(1);
    // Four bytes are on disk and reading starts at 1, so a request for 8 returns the 3 that are
    // left; the next read returns 0 at the end.
    EXPECT_EQ(r.Read(buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), "ell");
    EXPECT_EQ(r.Read(buf, 8), 0);
    // Write reports a refusal through its count, while WriteBuffer turns the same refusal into an
    // exception.
    EXPECT_EQ(r.Write("x", 1), 0) << "read-only";
    EXPECT_THROW(r.WriteBuffer("x", 1), EWriteError);
    EXPECT_THROW(r.SetSize(0), EStreamError);
    EXPECT_EQ(r.Mode(), fmOpenRead | fmShareDenyWrite);
}

TEST(FileStream, FailuresNameTheFileAndTheReason) {
    TempDir dir;
    const String missing = dir.File("missing.bin");
    try {
        TFileStream f(missing, fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), u"Cannot open file \"" + missing + u"\". No such file or directory");
    }
    const String inMissingDir = dir.File("no/such.bin");
    try {
        TFileStream f(inMissingDir, fmCreate);
        FAIL() << "created a file in a missing folder";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), u"Cannot create file \"" + inMissingDir + u"\". No such file or directory");
    }
    EXPECT_THROW(TFileStream(FromFileSystemName(dir.Path()), fmOpenRead), EFOpenError) << "a directory";
    EXPECT_THROW(TFileStream(missing, fmCreate | 0x50), EFCreateError) << "no such share mode";
}

TEST(FileStream, ShareModesDecideWhichOpensCoexist) {
    TempDir dir;
    const String path = dir.File("shared.bin");
    WriteWholeFile(path, "abc");
    {
        // Both opens come from the same process, so sharing is decided between streams and not
        // merely between processes. The second open would share with anyone, yet the first one's
        // exclusive mode still decides.
        TFileStream exclusive(path, fmOpenReadWrite | fmShareExclusive);
        try {
            TFileStream second(path, fmOpenRead | fmShareDenyNone);
            FAIL() << "second open beside an exclusive one";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), u"Cannot open file \"" + path + u"\". " + SystemErrorMessage(kErrSharingViolation));
        }
        EXPECT_THROW(TFileStream(path, fmCreate), EFCreateError);
    }
    {
        TFileStream reader(path, fmOpenRead | fmShareDenyWrite);
        TFileStream anotherReader(path, fmOpenRead | fmShareDenyWrite);
        // Readers that deny only writing coexist with each other, but an open for writing must
        // fail while either of them is alive.
        EXPECT_THROW(TFileStream(path, fmOpenWrite), EFOpenError);
        // The memory stream's file loading reads while others may only read.
        TMemoryStream m;
        m.LoadFromFile(path);
        EXPECT_EQ(std::string(m.View()), "abc");
        EXPECT_THROW(m.SaveToFile(path), EFCreateError);
    }
    EXPECT_EQ(ReadWholeFile(path), "abc") << "refused creations truncate nothing";
}

TEST(FileStream, MemoryStreamRoundTripsThroughAFile) {
    TempDir dir;
    const String path = dir.File("round.bin");
    std::string bytes(70000, '\0');
    // The pattern repeats every 251 bytes, which divides no power of two, so a block that lands in
    // the wrong place shows: a shift of 4096 bytes moves the pattern by 80.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    TMemoryStream out;
    out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    out.SaveToFile(path);
    EXPECT_EQ(ReadWholeFile(path), bytes);
    TMemoryStream in;
    in.LoadFromFile(path);
    EXPECT_EQ(std::string(in.View()), bytes);
}

TEST(TemporaryFiles, AnonymousFileHasNoNameAndWorksAsAStream) {
    TempDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    {
        auto f = TFileStream::CreateAnonymous();
        f->WriteBuffer("scratch", 7);
        f->SetPosition(0);
        char buf[7];
        f->ReadBuffer(buf, 7);
        EXPECT_EQ(std::string(buf, 7), "scratch");
        // Checked while the stream is still open, so the emptiness shows a file without a name and
        // not one that was already deleted.
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "no name in the folder";
    }
    unsetenv("TMPDIR");
}

TEST(TemporaryFiles, NamedFileCanBeReopenedAndGoesWhenClosed) {
    TempDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    const String name = CreateTempFileName(u"ABS");
    unsetenv("TMPDIR");
    EXPECT_EQ(ExtractFilePath(name), FromFileSystemName(dir.Path() + "/"));
    EXPECT_EQ(ExtractFileName(name).substr(0, 3), u"ABS");
    struct stat st;
    // Asking for a name also creates the file, empty and accessible to its owner only.
    ASSERT_EQ(stat(FileSystemName(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_NE(CreateTempFileName(u"ABS"), name) << "names are unique";
    {
        // Both opens must deny nothing, or the second stream below would be refused while this one
        // is writing.
        TFileStream f(name, fmCreate | fmShareDenyNone);
        f.SetDeleteOnClose(true);
        f.WriteBuffer("kept while open", 15);
        TFileStream again(name, fmOpenRead | fmShareDenyNone);
        EXPECT_EQ(again.Size(), 15);
    }
    // The inner scope has closed both streams by now, and with them the file marked for deletion
    // is gone.
    EXPECT_FALSE(FileExists(name));
}

} // namespace file_stream_test
