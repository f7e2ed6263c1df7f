// Following a redo log that other writers append to: each follow hands on the frames past the
// follower's point, in order and each once, however many bytes they take (more than one read of the
// log), and stops at the first frame that does not check out; a reset of the log starts the follower
// over from its first frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "platform/core/Files.h"
#include "testing/CrashImages.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace redo_log_follow_test {

using namespace brimlow::testing;

constexpr int64_t kArea = 16;
constexpr int32_t kPage = 4096;

// Frame i writes the whole page i % 50 with bytes i % 251 and a run of 8 bytes i % 7 into the
// header area: a frame is 4,160 bytes, so a few hundred take more than one read of the log.
void AppendFrames(TABSRedoLog& log, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
        const std::vector<uint8_t> page(kPage, uint8_t(i % 251));
        const std::vector<uint8_t> run(8, uint8_t(i % 7));
        const int64_t size = kArea + 50 * int64_t(kPage);
        log.Append({size, size, {{8, run.data(), 8}, {kArea + int64_t(i % 50) * kPage, page.data(), kPage}}}, false);
    }
}

struct Followed {
    int32_t Restarts = 0;
    std::vector<std::string> Writes; // "offset size first-byte last-byte"
};

int64_t Follow(TABSRedoLog& log, TABSRedoLog::FollowPoint& point, Followed& out) {
    TABSRedoTarget t;
    t.Restart = [&] { ++out.Restarts; };
    t.Cut = [](int64_t) {};
    t.Resize = [](int64_t) {};
    t.Write = [&](int64_t offset, const uint8_t* bytes, int32_t n) {
        out.Writes.push_back(std::to_string(offset) + " " + std::to_string(n) + " " + std::to_string(bytes[0]) + " " +
                             std::to_string(bytes[n - 1]));
    };
    return log.Follow(kPage, kArea, point, t);
}

std::vector<std::string> ExpectedWrites(int32_t from, int32_t to) {
    std::vector<std::string> w;
    for (int32_t i = from; i < to; ++i) {
        w.push_back("8 8 " + std::to_string(i % 7) + " " + std::to_string(i % 7));
        w.push_back(std::to_string(kArea + int64_t(i % 50) * kPage) + " 4096 " + std::to_string(i % 251) + " " +
                    std::to_string(i % 251));
    }
    return w;
}

TEST(RedoLogFollow, EachFollowHandsOnTheNewFramesInOrderAcrossManyReads) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String book = dir.File("f.qbk");
    TABSRedoLog writer(book);
    writer.Reset(kPage, kArea);
    TABSRedoLog follower(book);
    TABSRedoLog::FollowPoint point;

    AppendFrames(writer, 0, 3);
    Followed first;
    EXPECT_EQ(Follow(follower, point, first), 3);
    EXPECT_EQ(first.Writes, ExpectedWrites(0, 3));

    // About 1.6 MB of frames at once, then nothing new.
    AppendFrames(writer, 3, 400);
    Followed many;
    EXPECT_EQ(Follow(follower, point, many), 397);
    EXPECT_EQ(many.Writes, ExpectedWrites(3, 400));
    EXPECT_EQ(many.Restarts, 0);
    Followed none;
    EXPECT_EQ(Follow(follower, point, none), 0);
    EXPECT_TRUE(none.Writes.empty());

    // A reset: the follower starts over with the new log's frames.
    writer.Reset(kPage, kArea);
    AppendFrames(writer, 500, 502);
    Followed after;
    EXPECT_EQ(Follow(follower, point, after), 2);
    EXPECT_EQ(after.Restarts, 1);
    EXPECT_EQ(after.Writes, ExpectedWrites(500, 502));
}

TEST(RedoLogFollow, AFollowStopsAtTheFirstDamagedFrameFarIntoTheLog) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String book = dir.File("d.qbk");
    {
        TABSRedoLog writer(book);
        writer.Reset(kPage, kArea);
        AppendFrames(writer, 0, 300);
    }
    // One byte of frame 200's page (past the first read of the log) spoilt: frames 0..199 count.
    constexpr int64_t kFrame = 24 + (12 + 8) + (12 + kPage) + 4;
    const String path = TABSRedoLog::PathFor(book);
    std::vector<uint8_t> bytes = ReadAllBytes(path);
    bytes[size_t(TABSRedoLog::kHeaderSize + 200 * kFrame + 24 + 20 + 12 + 100)] ^= 0xFF;
    WriteAllBytes(path, bytes);
    TABSRedoLog follower(book);
    TABSRedoLog::FollowPoint point;
    Followed f;
    EXPECT_EQ(Follow(follower, point, f), 200);
    EXPECT_EQ(f.Writes, ExpectedWrites(0, 200));
    EXPECT_EQ(point.End, TABSRedoLog::kHeaderSize + 200 * kFrame);
}

} // namespace redo_log_follow_test
} // namespace brimlow
