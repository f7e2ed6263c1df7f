// Replacing a file through a temporary file beside it: the target changes only on Commit, keeps its
// permission bits, and no temporary file is left behind either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/core/Exceptions.h"
#include "platform/core/FileReplace.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace file_replace_test {

using brimlow::testing::TempDir;

// Reads through a plain ifstream, so the check does not depend on the stream under test. A file
// that cannot be opened comes back as an empty string, not as an error.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts whatever lies directly in the folder, so a leftover temporary file shows up as one entry
// too many.
int Entries(const TempDir& dir) {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(dir.Path()), {}));
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. The struct starts
// zeroed, so a path that cannot be examined gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(FileReplaceStream, CommitReplacesTheTargetAndKeepsItsPermissionBits) {
    TempDir dir;
    const std::string target = dir.Path() + "/script.sql";
    { std::ofstream(target) << "old contents"; }
    ::chmod(target.c_str(), 0640);
    {
        TFileReplaceStream out(FromFileSystemName(target));
        out.WriteBuffer("new", 3);
        EXPECT_EQ(Contents(target), "old contents"); // nothing visible before Commit
        // The temporary file is open to its owner alone while it is being written; 0640 appears
        // only on the committed target.
        EXPECT_EQ(ModeOf(FileSystemName(out.TempName())), 0600u);
        out.Commit();
    }
    EXPECT_EQ(Contents(target), "new");
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(Entries(dir), 1);
}

TEST(FileReplaceStream, ANewFileGetsTheModeOfNewFiles) {
    TempDir dir;
    const std::string target = dir.Path() + "/fresh.sql";
    // The mask can only be read by setting it, so it is swapped and put back at once. With a mask
    // of 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    TFileReplaceStream out(FromFileSystemName(target));
    out.WriteBuffer("x", 1);
    out.Commit();
    EXPECT_EQ(ModeOf(target), 0666u & ~mask);
}

TEST(FileReplaceStream, WithoutCommitTheTargetStaysAndTheTemporaryFileGoes) {
    TempDir dir;
    const std::string target = dir.Path() + "/kept.sql";
    { std::ofstream(target) << "kept"; }
    {
        TFileReplaceStream out(FromFileSystemName(target));
        out.WriteBuffer("lost", 4);
        // The two entries are the untouched target and the temporary file beside it; leaving the
        // scope without Commit must remove the second.
        EXPECT_EQ(Entries(dir), 2);
    }
    EXPECT_EQ(Contents(target), "kept");
    EXPECT_EQ(Entries(dir), 1);
    EXPECT_THROW(TFileReplaceStream(FromFileSystemName(dir.Path() + "/missing/x.sql")), EFCreateError);
}

} // namespace file_replace_test
} // namespace brimlow
