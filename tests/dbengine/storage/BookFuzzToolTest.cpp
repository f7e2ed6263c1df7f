// tools/book-fuzz works in a scratch folder of its own under TMPDIR (the books it writes, their
// journals and logs) and removes it when the process ends: a long run of many processes must not
// fill the temporary space.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace book_fuzz_tool_test {

using namespace brimlow::testing;

TEST(BookFuzzTool, RemovesItsScratchFolderWhenItEnds) {
    TempDir corpus;
    const PrivateTempDirectory tmp; // TMPDIR of the tool's processes
    // Writing the seeds makes books in the scratch folder; running them makes journals and logs too.
    EXPECT_EQ(RunChildProcess({HelperProgram("BOOK_FUZZ"), "--seeds", corpus.Path()}), 0);
    EXPECT_EQ(RunChildProcess({HelperProgram("BOOK_FUZZ"), corpus.Path()}), 0);
    EXPECT_FALSE(std::filesystem::is_empty(corpus.Path()));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "a scratch folder is left in " << tmp.Path();
}

} // namespace book_fuzz_tool_test
} // namespace brimlow
