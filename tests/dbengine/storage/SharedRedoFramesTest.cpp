// Commits of a book shared in multi-user mode go to the shared redo log as the bytes they change: a
// page changed in a few places costs a few runs, not the page. Whatever a commit did to a page (bytes
// at its start or end, the whole page, the page changed twice in one commit or again in a later one,
// freed and handed out again), a follower and a recovery from the log rebuild the page as written;
// a frame cut short at the log's end is ignored.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "platform/core/Files.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace shared_redo_frames {

using namespace brimlow::testing;

using Pages = std::vector<std::vector<uint8_t>>; // the data bytes of the test's pages, by slot

std::vector<uint8_t> DataOf(TABSDiskPageManager& pm, int32_t pageNo) {
    TABSPageRef page(pm, pm.GetPage(0, pageNo, ptTableRecord));
    return {page->PageData(), page->PageData() + pm.PageDataSize()};
}

// Where the last complete frame of the book's log ends.
int64_t EndOfLastFrame(const String& book, int32_t pageSize, int64_t area) {
    TABSRedoTarget nothing;
    nothing.Cut = nothing.Resize = [](int64_t) {};
    nothing.Write = [](int64_t, const uint8_t*, int32_t) {};
    TABSRedoLog log(book);
    TABSRedoLog::FollowPoint end;
    log.Follow(pageSize, area, end, nothing);
    return end.End;
}

class SharedRedoFrames : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        CreateTestDatabase(file, GetParam());
        ASSERT_FALSE(OpenTestDatabase(writer, file, true));
        ASSERT_FALSE(OpenTestDatabase(follower, file, true));
    }
    // Changes the page of slot (change gets its data bytes), in the writer's transaction.
    template <typename Change>
    void Edit(size_t slot, Change change) {
        TABSPageRef page(writer, writer.GetPage(0, pageNos[slot], ptTableRecord));
        change(page->PageData());
        page->SetIsDirty(true);
        expected[slot].assign(page->PageData(), page->PageData() + writer.PageDataSize());
    }
    // Commits the writer's transaction; answers the bytes of the frame it appended.
    int64_t Commit() {
        const int64_t before = writer.SharedLogFrameBytes;
        writer.ApplyChanges(0, false);
        EXPECT_TRUE(writer.SharesRedoLog());
        return writer.SharedLogFrameBytes - before;
    }
    // The follower, brought up to the writer's commits, reads every page as written.
    void ExpectFollowerReadsEveryPage(const char* step) {
        follower.FollowOtherCommits();
        for (size_t slot = 0; slot < pageNos.size(); ++slot)
            EXPECT_EQ(DataOf(follower, pageNos[slot]), expected[slot]) << step << ", slot " << slot;
    }

    TempDir dir;
    String file = dir.File("shared.abs");
    TABSDiskPageManager writer, follower;
    std::vector<int32_t> pageNos;
    Pages expected;
};

TEST_P(SharedRedoFrames, FramesHoldTheChangedBytesAndReplayAsThePagesWritten) {
    const int32_t dataSize = writer.PageDataSize();
    // Three new pages: logged whole.
    for (int slot = 0; slot < 3; ++slot) {
        TABSPageRef page(writer, writer.AddPage(0, ptTableRecord));
        for (int32_t i = 0; i < dataSize; ++i) page->PageData()[i] = uint8_t(i * 13 + slot);
        pageNos.push_back(page->PageNo());
        expected.emplace_back(page->PageData(), page->PageData() + dataSize);
    }
    EXPECT_GE(Commit(), 3 * dataSize) << "new pages go whole";
    ExpectFollowerReadsEveryPage("new pages");
    std::vector<Pages> afterCommit{expected};

    // Bytes at the start and at the end of a page's data: two short runs.
    Edit(0, [&](uint8_t* d) {
        d[0] ^= 0xFF;
        d[1] ^= 0xFF;
        d[dataSize - 1] ^= 0xFF;
    });
    const int64_t ends = Commit();
    EXPECT_LT(ends, 400 + GetParam() / 4) << "runs and the header area, not the page";
    ExpectFollowerReadsEveryPage("start and end");
    afterCommit.push_back(expected);

    // Every byte of a page: the page goes whole.
    Edit(1, [&](uint8_t* d) {
        for (int32_t i = 0; i < dataSize; ++i) d[i] = uint8_t(~d[i]);
    });
    EXPECT_GE(Commit(), dataSize);
    ExpectFollowerReadsEveryPage("whole page");
    afterCommit.push_back(expected);

    // A page freed, then handed out again with new bytes.
    writer.RemovePage(0, pageNos[1]);
    Commit();
    {
        TABSPageRef page(writer, writer.AddPage(0, ptTableRecord));
        ASSERT_EQ(page->PageNo(), pageNos[1]) << "the freed page is handed out again";
        std::memset(page->PageData(), 0x5C, size_t(dataSize));
        page->PageData()[7] = 0x11;
        expected[1].assign(page->PageData(), page->PageData() + dataSize);
    }
    Commit();
    ExpectFollowerReadsEveryPage("freed and reused");
    afterCommit.push_back(expected);

    // One page changed twice in one commit, then again in the next.
    Edit(2, [](uint8_t* d) { d[10] = 0xA1; });
    Edit(2, [&](uint8_t* d) { d[dataSize / 2] = 0xA2; });
    EXPECT_LT(Commit(), 400 + GetParam() / 4);
    ExpectFollowerReadsEveryPage("twice in one commit");
    afterCommit.push_back(expected);
    Edit(2, [](uint8_t* d) { d[10] = 0xB1; });
    EXPECT_LT(Commit(), 400 + GetParam() / 4);
    ExpectFollowerReadsEveryPage("again in the next commit");
    afterCommit.push_back(expected);

    // A crash now leaves the book and the log as they stand: the next opener replays the log onto the
    // book. With the last frame cut short, the book ends at the commit before it.
    const String logFile = TABSRedoLog::PathFor(file);
    const std::vector<uint8_t> book = ReadAllBytes(file), log = ReadAllBytes(logFile);
    const int64_t logEnd = EndOfLastFrame(file, GetParam(), writer.OffsetToFirstPage()); // the writer's last
    ASSERT_GT(logEnd, TABSRedoLog::kHeaderSize + writer.SharedLogFrameBytes / 2) << "no checkpoint emptied the log";
    struct Case {
        const char* name;
        int64_t logBytes;
        const Pages& pages;
    } cases[] = {
        {"the whole log", logEnd, afterCommit.back()},
        {"the last frame cut short", logEnd - 5, afterCommit[afterCommit.size() - 2]},
    };
    for (const Case& c : cases) {
        const String copy = dir.File("copy.abs");
        WriteAllBytes(copy, book);
        WriteAllBytes(TABSRedoLog::PathFor(copy), {log.begin(), log.begin() + c.logBytes});
        {
            TABSDiskPageManager recovered;
            ASSERT_FALSE(OpenTestDatabase(recovered, copy)) << c.name;
            for (size_t slot = 0; slot < pageNos.size(); ++slot)
                EXPECT_EQ(DataOf(recovered, pageNos[slot]), c.pages[slot]) << c.name << ", slot " << slot;
        }
        EXPECT_TRUE(CheckDatabaseFile(copy).Ok()) << c.name;
    }

    // A fresh opener follows the whole log from its start.
    {
        TABSDiskPageManager late;
        ASSERT_FALSE(OpenTestDatabase(late, file, true));
        for (size_t slot = 0; slot < pageNos.size(); ++slot) EXPECT_EQ(DataOf(late, pageNos[slot]), expected[slot]) << slot;
    }
}

INSTANTIATE_TEST_SUITE_P(PageSizes, SharedRedoFrames, ::testing::Values(512, 4096));

} // namespace shared_redo_frames
} // namespace brimlow
