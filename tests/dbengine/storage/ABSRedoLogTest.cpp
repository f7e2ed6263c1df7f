// The redo log of a book held exclusively: its frames as the layout draws them, a log cut short,
// damaged, of another salt or hostile ends at the last frame that checks out (never read past its
// end, nothing allocated beyond what the file holds), a failed append never replays, and the frames an
// exclusive writer left are written to the book by the next opener, whoever it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"
#include "testing/CommitStream.h"
#include "testing/CrashImages.h"
#include "testing/CrashSweep.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace redo_log_test {

using namespace brimlow::testing;

constexpr int64_t kArea = 16; // header area of the hand-made logs below
constexpr int32_t kPage = 512;

// Two frames: the first writes the header area and page 1 of a file of three pages; the second cuts
// the file to two pages, writes page 1 again and a run of 20 bytes inside page 0.
struct TwoFrames {
    std::vector<uint8_t> Header = std::vector<uint8_t>(kArea, 0x5A);
    std::vector<uint8_t> First = std::vector<uint8_t>(kPage, 0xC3);
    std::vector<uint8_t> Second = std::vector<uint8_t>(kPage, 0x3C);
    std::vector<uint8_t> Run = std::vector<uint8_t>(20, 0x77);
    void Write(TABSRedoLog& log) const {
        log.Reset(kPage, kArea);
        log.Append({kArea + 2 * kPage, kArea + 3 * kPage, {{0, Header.data(), kArea}, {kArea + kPage, First.data(), kPage}}},
                   true);
        log.Append({kArea + kPage, kArea + 2 * kPage, {{kArea + kPage, Second.data(), kPage}, {kArea + 100, Run.data(), 20}}},
                   false);
    }
};

// Sizes from the layout: a 32-byte header; frame 1 of 24 + (12 + 16) + (12 + 512) + 4 = 580 bytes from
// 32, its end at 608; frame 2 of 24 + (12 + 512) + (12 + 20) + 4 = 584 bytes from 612, its end at 1192.
constexpr size_t kFrame1End = 608, kFrame2 = 612, kFrame2End = 1192, kEnd = 1196;

// CRC-32 (reflected, polynomial 0xEDB88320) as a plain register: no inversion at either end, bit by
// bit from the definition.
uint32_t RegisterCrc(uint32_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// Gives the frame at head (its end at end) a head CRC and an end CRC that match its bytes, so that only
// the rule under test can refuse it.
void Reseal(std::vector<uint8_t>& b, size_t head, size_t end) {
    const uint32_t salt = LoadLE<uint32_t>(b.data() + 24);
    StoreLE<uint32_t>(b.data() + head + 20, RegisterCrc(salt, b.data() + head, 20));
    StoreLE<uint32_t>(b.data() + end, RegisterCrc(salt, b.data() + head, end - head));
}

std::vector<std::string> ReplayCalls(TABSRedoLog& log, int32_t pageSize = kPage, int64_t area = kArea) {
    std::vector<std::string> calls;
    TABSRedoTarget t;
    t.Cut = [&](int64_t size) { calls.push_back("cut " + std::to_string(size)); };
    t.Write = [&](int64_t offset, const uint8_t* bytes, int32_t n) {
        calls.push_back("write " + std::to_string(offset) + " " + std::to_string(n) + " " + std::to_string(bytes[0]));
    };
    t.Resize = [&](int64_t size) { calls.push_back("size " + std::to_string(size)); };
    log.Replay(pageSize, area, t);
    return calls;
}

TEST(RedoLog, FramesFollowTheLayoutAndReplayInOrder) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String book = dir.File("r.qbk");
    const TwoFrames frames;
    {
        TABSRedoLog log(book);
        frames.Write(log);
        EXPECT_EQ(log.FramesSize(), int64_t(kEnd - 32));
    }
    const String path = TABSRedoLog::PathFor(book);
    EXPECT_EQ(path, book + u"-log");
    struct stat st;
    ASSERT_EQ(::stat(FileSystemName(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the log holds the book's bytes: the owner's only";
    const std::vector<uint8_t> b = ReadAllBytes(path);
    // A frame past the file's end grows it to twice its size, in whole 4096-byte blocks: 4096 after
    // frame 1, which frame 2 then fits in.
    ASSERT_EQ(b.size(), 4096u);
    EXPECT_TRUE(std::all_of(b.begin() + kEnd, b.end(), [](uint8_t c) { return c == 0; })) << "zeros after the frames";
    EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "REDO-LOG");
    EXPECT_EQ(LoadLE<uint32_t>(b.data() + 8), 3u);
    EXPECT_EQ(LoadLE<uint32_t>(b.data() + 12), 512u);
    EXPECT_EQ(LoadLE<int64_t>(b.data() + 16), kArea);
    EXPECT_EQ(LoadLE<uint32_t>(b.data() + 32), 2u);                 // records
    EXPECT_EQ(LoadLE<int64_t>(b.data() + 36), kArea + 2 * kPage);   // smallest size
    EXPECT_EQ(LoadLE<int64_t>(b.data() + 44), kArea + 3 * kPage);   // final size
    EXPECT_EQ(LoadLE<int64_t>(b.data() + 56), 0);                   // header area at 0
    EXPECT_EQ(LoadLE<int32_t>(b.data() + 64), int32_t(kArea));
    EXPECT_EQ(b[68], 0x5A);
    EXPECT_EQ(LoadLE<int64_t>(b.data() + 84), kArea + kPage);       // page 1
    EXPECT_EQ(LoadLE<int32_t>(b.data() + 92), kPage);
    EXPECT_EQ(b[96], 0xC3);
    const uint32_t salt = LoadLE<uint32_t>(b.data() + 24);
    EXPECT_EQ(LoadLE<uint32_t>(b.data() + 28), RegisterCrc(0, b.data(), 28));
    EXPECT_EQ(LoadLE<uint32_t>(b.data() + 52), RegisterCrc(salt, b.data() + 32, 20));
    EXPECT_EQ(LoadLE<uint32_t>(b.data() + kFrame1End), RegisterCrc(salt, b.data() + 32, kFrame1End - 32))
        << "the frame's end covers every byte of the frame before it";
    EXPECT_EQ(LoadLE<uint32_t>(b.data() + kFrame2), 2u);
    EXPECT_EQ(LoadLE<int64_t>(b.data() + kFrame2 + 24), kArea + kPage);
    EXPECT_EQ(LoadLE<int64_t>(b.data() + kFrame2 + 24 + 12 + kPage), kArea + 100); // the run in page 0
    EXPECT_EQ(LoadLE<int32_t>(b.data() + kFrame2 + 24 + 12 + kPage + 8), 20);
    EXPECT_EQ(LoadLE<uint32_t>(b.data() + kFrame2End), RegisterCrc(salt, b.data() + kFrame2, kFrame2End - kFrame2));

    TABSRedoLog log(book);
    EXPECT_EQ(log.CountFrames(kPage, kArea), 2);
    EXPECT_EQ(ReplayCalls(log), (std::vector<std::string>{"cut 1040", "write 0 16 90", "write 528 512 195", "size 1552",
                                                          "cut 528", "write 528 512 60", "write 116 20 119", "size 1040"}));
    EXPECT_EQ(log.CountFrames(4096, kArea), 0) << "another page size";
    EXPECT_EQ(log.CountFrames(kPage, 380), 0) << "another header area";

    // A reset draws a new salt: the old frames, still in the file, no longer count.
    log.Sync();
    log.Reset(kPage, kArea);
    EXPECT_EQ(ReadAllBytes(path).size(), 4096u);
    EXPECT_EQ(log.CountFrames(kPage, kArea), 0);
    EXPECT_TRUE(ReplayCalls(log).empty());
}

TEST(RedoLog, ALogEndsAtTheFirstFrameThatDoesNotCheckOut) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String book = dir.File("d.qbk");
    const String path = TABSRedoLog::PathFor(book);
    {
        TABSRedoLog log(book);
        TwoFrames().Write(log);
    }
    std::vector<uint8_t> good = ReadAllBytes(path);
    good.resize(kEnd); // without the zeros the file grew ahead with
    struct Damage {
        const char* Rule;
        std::function<void(std::vector<uint8_t>&)> Apply;
        int64_t Frames;
    };
    // A value stored into frame 1 (or 2), the frame resealed.
    const auto store64 = [](size_t at, int64_t v, int frame = 1) {
        return [=](std::vector<uint8_t>& b) {
            StoreLE<int64_t>(b.data() + at, v);
            frame == 1 ? Reseal(b, 32, kFrame1End) : Reseal(b, kFrame2, kFrame2End);
        };
    };
    const auto store32 = [](size_t at, uint32_t v, int frame = 1) {
        return [=](std::vector<uint8_t>& b) {
            StoreLE<uint32_t>(b.data() + at, v);
            frame == 1 ? Reseal(b, 32, kFrame1End) : Reseal(b, kFrame2, kFrame2End);
        };
    };
    const size_t run = kFrame2 + 24 + 12 + kPage; // frame 2's run record
    const Damage damages[] = {
        {"last frame cut short by a byte", [](std::vector<uint8_t>& b) { b.pop_back(); }, 1},
        {"last frame cut after its head", [](std::vector<uint8_t>& b) { b.resize(kFrame2 + 24); }, 1},
        {"a byte of the last frame's page changed", [](std::vector<uint8_t>& b) { b[kFrame2 + 100] ^= 1; }, 1},
        {"a byte of the last frame's run changed", [](std::vector<uint8_t>& b) { b[kFrame2End - 1] ^= 1; }, 1},
        {"the last frame's end changed", [](std::vector<uint8_t>& b) { b[kEnd - 1] ^= 1; }, 1},
        {"the first frame's head changed", [](std::vector<uint8_t>& b) { b[40] ^= 1; }, 0},
        {"the log header's CRC changed", [](std::vector<uint8_t>& b) { b[28] ^= 1; }, 0},
        {"a salt the frames were not written with",
         [](std::vector<uint8_t>& b) {
             b[24] ^= 1;
             StoreLE<uint32_t>(b.data() + 28, RegisterCrc(0, b.data(), 28));
         },
         0},
        {"the frames resealed by hand still check out", store32(32, 2), 2},
        {"hostile record count", store32(32, 0xFFFFFFFFu), 0},
        {"hostile record count in the last frame", store32(kFrame2, 0x7FFFFFFFu, 2), 1},
        {"one record more than the frame holds", store32(kFrame2, 3, 2), 1},
        {"hostile record length", store32(64, 0x7FFFFFFFu), 0},
        {"a record of no bytes", store32(64, 0), 0},
        {"a record before the file", store64(56, -1), 0},
        {"a record across the header area's end", store64(56, 8), 0},
        {"a record across two pages", store64(84, kArea + kPage + 1), 0},
        {"a run across two pages", store64(run, kArea + kPage - 10, 2), 1},
        {"a record past the final size", store64(84, kArea + 3 * kPage), 0},
        {"a final size no page number reaches", store64(44, int64_t(1) << 62), 0},
        {"a smallest size above the final one", store64(36, kArea + 4 * kPage), 0},
        {"a smallest size inside the header area", store64(36, 0), 0},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = good;
        d.Apply(bytes);
        WriteAllBytes(path, bytes);
        TABSRedoLog log(book);
        EXPECT_EQ(log.CountFrames(kPage, kArea), d.Frames) << d.Rule;
        EXPECT_EQ(ReplayCalls(log).size(), d.Frames == 0 ? 0u : d.Frames == 1 ? 4u : 8u) << d.Rule;
    }
    WriteAllBytes(path, {});
    EXPECT_EQ(TABSRedoLog(book).CountFrames(kPage, kArea), 0) << "an empty file";
}

// The runs a frame logs of a changed page: 8-byte words that differ, joined when fewer than 32 bytes
// apart; the last word of a buffer whose size is no multiple of 8 is shorter.
// Pending frames of a transaction replay only with the commit that closes it, after its cut and
// before its own records; a transaction never closed (rolled back, or cut short) leaves nothing, also
// when its frames lie between another's; a commit that misses one of its pending frames ends the log.
TEST(RedoLog, PendingFramesReplayOnlyWithTheCommitThatClosesTheirTransaction) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String book = dir.File("p.qbk");
    const std::vector<uint8_t> a(kPage, 0xA1), b(kPage, 0xB2), c(kPage, 0xC3), d(kPage, 0xD4);
    const int64_t p1 = kArea + kPage, p2 = kArea + 2 * kPage, p3 = kArea + 3 * kPage;
    std::vector<int64_t> at;
    {
        TABSRedoLog log(book);
        log.Reset(kPage, kArea);
        const uint32_t kept = log.NewTransaction(), dropped = log.NewTransaction();
        ASSERT_NE(kept, dropped);
        TABSRedoFrame pending{0, p3, {{p1, a.data(), kPage}, {p2, b.data(), kPage}}, kept, true, 0};
        log.Append(pending, false, &at);
        log.Append({0, p2 + kPage, {{p2, d.data(), kPage}}, dropped, true, 0}, false); // never closed
        // Read back where the append said the records lie.
        ASSERT_EQ(at.size(), 2u);
        std::vector<uint8_t> back(kPage);
        log.ReadBack(at[1], back.data(), kPage);
        EXPECT_EQ(back, b);
        EXPECT_EQ(ReplayCalls(log), std::vector<std::string>{}) << "nothing is committed yet";
        // The commit cuts the file to one page: the pending pages are written after the cut.
        log.Append({kArea + kPage, p3, {{p1, c.data(), 8}}, kept, false, 1}, true);
    }
    TABSRedoLog log(book);
    EXPECT_EQ(ReplayCalls(log), (std::vector<std::string>{"cut " + std::to_string(kArea + kPage),
                                                           "write " + std::to_string(p1) + " 512 161",
                                                           "write " + std::to_string(p2) + " 512 178",
                                                           "write " + std::to_string(p1) + " 8 195",
                                                           "size " + std::to_string(p3)}));
    // A commit that names more pending frames than the log holds is not whole.
    {
        TABSRedoLog again(dir.File("q.qbk"));
        again.Reset(kPage, kArea);
        const uint32_t t = again.NewTransaction();
        again.Append({kArea, p2, {{p1, a.data(), kPage}}, 0, false, 0}, false);
        again.Append({0, p3, {{p2, b.data(), kPage}}, t, true, 0}, false);
        again.Append({kArea, p3, {{p1, c.data(), 8}}, t, false, 2}, false);
        EXPECT_EQ(again.CountFrames(kPage, kArea), 1) << "only the commit before it counts";
    }
}

// A run of a commit changes bytes its page already holds, below the commit's smallest size. A frame
// that checks out but has a run in a page it cut off or added has no base for it: the replay ends
// with a clear error and writes nothing of it, where a page of zeros around the run would be wrong.
TEST(RedoLog, ARunInAPageTheCommitCutOffOrAddedIsAnError) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String book = dir.File("b.qbk");
    const std::vector<uint8_t> page(kPage, 0x42), run(20, 0x17);
    const int64_t onePage = kArea + kPage, twoPages = kArea + 2 * kPage, threePages = kArea + 3 * kPage;
    const TABSRedoRecord runInPage1{onePage + 5, run.data(), 20}, wholePage1{onePage, page.data(), kPage},
        runAtPage1sEnd{twoPages - 20, run.data(), 20};
    struct Case {
        const char* rule;
        std::vector<TABSRedoFrame> frames;
        int32_t error;
    } cases[] = {
        {"a run in a page the commit keeps", {{twoPages, twoPages, {runInPage1}}}, 0},
        {"a run at the end of a page the commit keeps", {{twoPages, threePages, {runAtPage1sEnd}}}, 0},
        {"a run in a page an earlier commit added", {{onePage, twoPages, {wholePage1}}, {twoPages, twoPages, {runInPage1}}}, 0},
        {"a run in a page the commit cut off", {{onePage, twoPages, {runInPage1}}}, 20311},
        {"a run in a page the commit adds", {{onePage, twoPages, {wholePage1, runAtPage1sEnd}}}, 20311},
    };
    for (const Case& c : cases) {
        {
            TABSRedoLog log(book);
            log.Reset(kPage, kArea);
            for (const TABSRedoFrame& f : c.frames) log.Append(f, false);
        }
        TABSRedoLog log(book);
        int64_t writes = 0;
        TABSRedoTarget t;
        t.Cut = t.Resize = [](int64_t) {};
        t.Write = [&](int64_t, const uint8_t*, int32_t) { ++writes; };
        EXPECT_EQ(NativeErrorOf([&] { log.Replay(kPage, kArea, t); }), c.error) << c.rule;
        EXPECT_EQ(NativeErrorOf([&] { log.CountFrames(kPage, kArea); }), c.error) << c.rule;
        const int64_t records = c.frames.size() == 2 ? 2 : int64_t(c.frames[0].Records.size());
        EXPECT_EQ(writes, c.error == 0 ? records : 0) << c.rule << ": nothing of the frame is written";
    }
}

TEST(RedoLog, ChangedRunsAreTheWordsThatDifferJoinedAcrossShortGaps) {
    using Runs = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        const char* Name;
        int32_t Size;
        std::vector<int32_t> Changed; // bytes of after that differ from before
        Runs Expected;
    };
    const Case cases[] = {
        {"nothing changed", 4096, {}, {}},
        {"one byte", 4096, {100}, {{96, 8}}},
        {"the first and the last byte", 4096, {0, 4095}, {{0, 8}, {4088, 8}}},
        {"two bytes of one word", 4096, {8, 15}, {{8, 8}}},
        {"a gap of 24 equal bytes joins", 4096, {0, 32}, {{0, 40}}},
        {"a gap of 32 equal bytes parts", 4096, {0, 40}, {{0, 8}, {40, 8}}},
        {"a chain of short gaps joins", 4096, {0, 30, 60, 90}, {{0, 96}}},
        {"a short last word", 20, {19}, {{16, 4}}},
        {"a buffer shorter than a word", 5, {2}, {{0, 5}}},
        {"every byte", 64, {0, 8, 16, 24, 32, 40, 48, 56, 63}, {{0, 64}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> before(size_t(c.Size)), after;
        for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(i * 31 + 7);
        after = before;
        for (const int32_t at : c.Changed) after[size_t(at)] ^= 0x5A;
        Runs runs = {{-1, -1}}; // left from an earlier call: emptied first
        ABSFindChangedRuns(before.data(), after.data(), c.Size, runs);
        EXPECT_EQ(runs, c.Expected) << c.Name;
    }
}

// The runs of the rule as the header states it, byte by byte: a word (8 bytes, the last one may be
// shorter) is changed when any of its bytes is, and changed words with fewer than 32 equal bytes
// between them form one run.
std::vector<std::pair<int32_t, int32_t>> ChangedRunsByByte(const std::vector<uint8_t>& before,
                                                           const std::vector<uint8_t>& after) {
    const int32_t size = int32_t(before.size());
    std::vector<std::pair<int32_t, int32_t>> runs;
    int32_t equalSince = -1; // bytes of equal whole words since the open run's end
    for (int32_t word = 0; word < size; word += 8) {
        bool changed = false;
        const int32_t end = std::min(word + 8, size);
        for (int32_t i = word; i < end; ++i) changed = changed || before[size_t(i)] != after[size_t(i)];
        if (!changed) {
            if (equalSince >= 0) equalSince += end - word;
            continue;
        }
        if (!runs.empty() && equalSince >= 0 && equalSince < 32)
            runs.back().second = end - runs.back().first;
        else
            runs.emplace_back(word, end - word);
        equalSince = 0;
    }
    return runs;
}

// Random page pairs: changes sparse and dense, at the first and last byte, and gaps of every length
// around the joining rule, at sizes that are and are not whole words and blocks.
TEST(RedoLog, ChangedRunsMatchTheRuleOnRandomPages) {
    std::mt19937 rng(13);
    const int32_t sizes[] = {1, 7, 8, 63, 64, 100, 511, 512, 513, 1000, 4096, 4100, 65536};
    for (int round = 0; round < 400; ++round) {
        const int32_t size = sizes[size_t(round) % std::size(sizes)];
        std::vector<uint8_t> before(static_cast<size_t>(size)), after;
        for (uint8_t& b : before) b = uint8_t(rng());
        after = before;
        const auto change = [&](int32_t at) {
            if (at >= 0 && at < size) after[size_t(at)] ^= uint8_t(1 + rng() % 255);
        };
        switch (round % 5) {
        case 0: // a few bytes anywhere
            for (int i = 0; i < 1 + int(rng() % 6); ++i) change(int32_t(rng() % uint32_t(size)));
            break;
        case 1: // most bytes
            for (int32_t i = 0; i < size; ++i)
                if (rng() % 8 != 0) change(i);
            break;
        case 2: // the ends
            change(0);
            change(size - 1);
            break;
        case 3: { // two changes with a gap of every length up to a few words past the rule, anywhere
            const int32_t gap = int32_t(rng() % 64);
            const int32_t at = int32_t(rng() % uint32_t(size));
            change(at);
            change(at + gap + 1);
            break;
        }
        default: // stretches of changed bytes with equal stretches of 0 to 80 bytes between them
            for (int32_t at = int32_t(rng() % 40); at < size;) {
                const int32_t len = 1 + int32_t(rng() % 40);
                for (int32_t i = at; i < at + len; ++i) change(i);
                at += len + int32_t(rng() % 81);
            }
        }
        std::vector<std::pair<int32_t, int32_t>> runs;
        ABSFindChangedRuns(before.data(), after.data(), size, runs);
        ASSERT_EQ(runs, ChangedRunsByByte(before, after)) << "round " << round << ", size " << size;
    }
}

// A reset over earlier frames puts the new header on the device before the next frame is written:
// otherwise a power loss could keep the earlier header and first frame with the next frame written
// over the rest, and the first frame alone would replay over a newer database file.
TEST(RedoLog, AResetOverEarlierFramesReachesTheDeviceBeforeTheNextFrame) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String book = dir.File("s.qbk");
    const std::string path = FileSystemName(TABSRedoLog::PathFor(book));
    const TwoFrames frames;
    TABSRedoLog log(book);
    frames.Write(log);
    FileOpLog ops;
    log.Reset(kPage, kArea);
    log.Append({kArea + kPage, kArea + 2 * kPage, {{kArea + kPage, frames.Second.data(), kPage}}}, false);
    std::vector<std::string> seen;
    for (const TABSFileOp& op : ops.Ops) {
        ASSERT_EQ(op.Path, path);
        seen.push_back(op.Kind == TABSFileOpKind::fokSync      ? "sync"
                       : op.Kind == TABSFileOpKind::fokSetSize ? "size " + std::to_string(op.Offset)
                       : op.Kind == TABSFileOpKind::fokWrite
                           ? "write " + std::to_string(op.Offset) + " " + std::to_string(op.Data.size())
                           : "other");
    }
    // The second of the two frames was appended without a sync: the reset cuts it off instead of
    // putting it on the device. The next frame, appended without a sync too, is the only write that
    // grows the file: no zeros are written ahead of a frame that no sync follows.
    EXPECT_EQ(seen, (std::vector<std::string>{"write 0 32", "size 32", "sync", "write 32 552"}));
    EXPECT_EQ(TABSRedoLog(book).CountFrames(kPage, kArea), 1);
}

// Whether files in the folder can be written past the system's cache.
bool FolderTakesDirectWrites(const TempDir& dir) {
    const std::string probe = FileSystemName(dir.File("direct-probe"));
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_DIRECT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Appends with and without writing straight to the device.
struct DirectWritesScope {
    explicit DirectWritesScope(bool allowed) { TABSRedoLog::SetDirectWrites(allowed); }
    ~DirectWritesScope() { TABSRedoLog::SetDirectWrites(true); }
};

// Durable appends inside the file go straight to the device in whole blocks, taking the log's bytes
// before the frame from the last such write, from the file after a cached append, and from the header
// after a reset; frames that grow the file or follow unsynced ones go through the cache. Either way
// the log replays the same frames in the same order.
TEST(RedoLog, DurableAppendsStraightToTheDeviceReplayAsCachedOnes) {
    NoDeviceSyncs noSyncs;
    std::vector<std::vector<uint8_t>> pages;
    for (int k = 0; k < 8; ++k) pages.emplace_back(kPage, uint8_t(0x11 * (k + 1)));
    // (pages written, durable): frames of 580 to 2100 bytes, crossing block edges at several offsets.
    const std::vector<std::pair<int, bool>> plan = {{1, true}, {2, true}, {1, true}, {4, true}, {1, false}, {3, true},
                                                    {2, true}, {1, true}, {4, true}, {2, true}, {1, true}, {3, true}};
    const auto run = [&](bool direct, std::vector<std::string>& replayed, std::vector<bool>& wentDirect) {
        DirectWritesScope scope(direct);
        TempDir dir;
        const String book = dir.File("p.qbk");
        TABSRedoLog log(book);
        FileOpLog ops;
        log.Reset(kPage, kArea);
        for (size_t i = 0; i < plan.size(); ++i) {
            if (i == 7) {
                log.Sync();
                log.Reset(kPage, kArea); // the frames after it start right after the header again
            }
            TABSRedoFrame frame{kArea + 8 * kPage, kArea + 8 * kPage, {}};
            for (int k = 0; k < plan[i].first; ++k) {
                const int page = int(i + size_t(k)) % 8;
                frame.Records.push_back({kArea + page * kPage, pages[size_t(page)].data(), kPage});
            }
            const size_t before = ops.Ops.size();
            log.Append(frame, plan[i].second);
            wentDirect.push_back(log.LastAppendDirect());
            if (log.LastAppendDirect()) {
                ASSERT_EQ(ops.Ops.size(), before + 2);
                EXPECT_EQ(ops.Ops[before].Offset % 4096, 0) << "whole blocks";
                EXPECT_EQ(ops.Ops[before].Data.size() % 4096, 0u) << "whole blocks";
                EXPECT_EQ(ops.Ops[before + 1].Kind, TABSFileOpKind::fokSync) << "on the device when it returns";
            }
        }
        TABSRedoLog reader(book);
        EXPECT_EQ(reader.CountFrames(kPage, kArea), int64_t(plan.size() - 7));
        replayed = ReplayCalls(reader);
        if (direct && FolderTakesDirectWrites(dir)) {
            EXPECT_GE(std::count(wentDirect.begin(), wentDirect.end(), true), 5);
        }
    };
    std::vector<std::string> cached, straight;
    std::vector<bool> cachedDirect, straightDirect;
    run(false, cached, cachedDirect);
    run(true, straight, straightDirect);
    EXPECT_EQ(std::count(cachedDirect.begin(), cachedDirect.end(), true), 0);
    EXPECT_EQ(straight, cached);
    ASSERT_EQ(straightDirect.size(), plan.size());
    EXPECT_FALSE(straightDirect[0]) << "the first frame grows the file";
    EXPECT_FALSE(straightDirect[4]) << "not durable";
    EXPECT_FALSE(straightDirect[5]) << "follows a frame appended without a sync";
}

// A file size limit stands in for a full disk: the append that crosses it fails with 20311, nothing
// of it ever replays, and the next append goes where it began (cached or straight to the device).
TEST(RedoLog, AFailedAppendNeverReplays) {
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "straight to the device" : "through the cache");
        DirectWritesScope scope(direct);
        NoDeviceSyncs noSyncs;
        TempDir dir;
        const String book = dir.File("f.qbk");
        const TwoFrames frames;
        TABSRedoLog log(book);
        log.Reset(kPage, kArea);
        const TABSRedoFrame first{kArea + kPage, kArea + 2 * kPage, {{kArea + kPage, frames.First.data(), kPage}}};
        log.Append(first, true); // grows the file: through the cache
        log.Append(first, true); // inside it: straight to the device where it can be
        const bool wentDirect = direct && FolderTakesDirectWrites(dir);
        EXPECT_EQ(log.LastAppendDirect(), wentDirect);
        ASSERT_EQ(log.FramesSize(), 2 * 552); // 24 + (12 + 512) + 4 each
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = 32 + 2 * 552 + 300;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const TABSRedoFrame second{kArea + kPage, kArea + 2 * kPage, {{kArea + kPage, frames.Second.data(), kPage}}};
        const int32_t error = NativeErrorOf([&] { log.Append(second, true); });
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(error, 20311);
        EXPECT_EQ(log.FramesSize(), 2 * 552);
        EXPECT_EQ(TABSRedoLog(book).CountFrames(kPage, kArea), 2);
        log.Append(second, true);
        EXPECT_EQ(log.LastAppendDirect(), wentDirect) << "a failed write is an error, not a reason to stop";
        EXPECT_EQ(log.FramesSize(), 3 * 552);
        TABSRedoLog reader(book);
        EXPECT_EQ(ReplayCalls(reader),
                  (std::vector<std::string>{"cut 528", "write 528 512 195", "size 1040", "cut 528", "write 528 512 195",
                                            "size 1040", "cut 528", "write 528 512 60", "size 1040"}));
    }
}

// An exclusive writer whose last commit's frame is on the device but none of whose writes to the book
// are (a power loss) leaves the book as it was before the writer opened it and the log beside it. A
// read-only opener refuses and changes nothing; the next opener in the shared mode writes the frames
// into the book, which then holds every commit, and removes the log.
TEST(RedoLogRecovery, ASharedOpenerWritesTheFramesAnExclusiveWriterLeft) {
    for (const int32_t pageSize : {512, 4096}) {
        SCOPED_TRACE(pageSize);
        NoDeviceSyncs noSyncs;
        TempDir dir;
        const String book = dir.File("x.qbk");
        const String log = TABSRedoLog::PathFor(book);
        BookFile::Create(book, pageSize);
        const std::vector<uint8_t> before = ReadAllBytes(book);
        const CommitStream stream(91);
        BookRows rows;
        CrashFiles image;
        image[FileSystemName(book)] = {true, before};
        image[FileSystemName(log)] = {};
        {
            BookFile open(book, false, u"Recipes", true);
            FileOpLog ops;
            for (int32_t n = 0; n < 4; ++n) stream.Commit(n, rows, &open);
            ASSERT_TRUE(open.Data().DiskPageManager() != nullptr);
            EXPECT_TRUE(open.Data().DiskPageManager()->CommitsThroughRedoLog());
            size_t lastLogSync = 0;
            bool logged = false;
            for (size_t i = 0; i < ops.Ops.size(); ++i) {
                const TABSFileOp& op = ops.Ops[i];
                if (op.Path == FileSystemName(book) && logged) {
                    EXPECT_NE(int(op.Kind), int(TABSFileOpKind::fokSync))
                        << "no commit syncs the book once the log has frames";
                }
                if (op.Path == FileSystemName(log) && op.Kind == TABSFileOpKind::fokWrite) logged = true;
                if (op.Path == FileSystemName(log) && op.Kind == TABSFileOpKind::fokSync) lastLogSync = i;
                if (op.Path == FileSystemName(log) || op.Kind == TABSFileOpKind::fokSyncFolder) ApplyFileOp(image, op);
            }
            ASSERT_GT(lastLogSync, 0u);
        }
        EXPECT_FALSE(FileExists(log)) << "the close removes the log";
        WriteAllBytes(book, before);
        WriteCrashFile(FileSystemName(log), image.at(FileSystemName(log)));
        ASSERT_GT(FileSize(log), 0);
        {
            TABSDiskPageManager pm;
            bool readOnly = true, repair = false, multi = false;
            EXPECT_EQ(NativeErrorOf([&] { pm.OpenDatabase(book, TABSPassword(), readOnly, repair, false, multi); }),
                      20312);
        }
        EXPECT_EQ(ReadAllBytes(book), before) << "a read-only opener changes nothing";
        {
            BookFile open(book);
            EXPECT_FALSE(open.Session().RepairNeeded);
            EXPECT_EQ(ReadBookRows(open), rows);
        }
        EXPECT_FALSE(FileExists(log) && FileSize(log) > 0);
        EXPECT_TRUE(CheckDatabaseFile(book).Ok());
    }
}

// The only writer's commits without a flush stay out of the book until a checkpoint: the writer reads
// them, a flush puts them on the device in the log alone, another opener (read-only: the log's live writer keeps it)
// reads them through the log and changes nothing; the close writes them back and removes the log, and
// a checkpoint writes back everything so far (the book alone then holds every commit).
TEST(RedoLogRecovery, TheBookTakesCommitsOnlyAtACheckpoint) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String book = dir.File("x.qbk");
    const String log = TABSRedoLog::PathFor(book);
    BookFile::Create(book, 4096);
    const CommitStream stream(17);
    BookRows rows;
    {
        const RedoLogCheckpointScope never(int64_t(1) << 40);
        BookFile writer(book);
        const std::vector<uint8_t> before = ReadAllBytes(book);
        for (int32_t n = 0; n < 4; ++n) stream.Commit(n, rows, &writer, false);
        writer.Data().FlushBuffers();
        EXPECT_EQ(ReadAllBytes(book), before) << "no commit without a flush writes the book";
        EXPECT_EQ(ReadBookRows(writer), rows);
        TABSDiskPageManager reader;
        bool readOnly = true, repair = false, multi = false;
        reader.OpenDatabase(book, TABSPassword(), readOnly, repair, false, multi);
        EXPECT_FALSE(repair);
        EXPECT_EQ(reader.DBHeader().State, writer.Data().DiskPageManager()->DBHeader().State);
        EXPECT_NE(reader.DBHeader().State, LoadLE<int32_t>(before.data() + TABSDBHeader::kStateOffset));
        reader.CloseDatabase();
        EXPECT_EQ(ReadAllBytes(book), before);
        EXPECT_TRUE(FileExists(log));
    }
    EXPECT_FALSE(FileExists(log)) << "the close writes the book and removes the log";
    {
        BookFile reopened(book);
        EXPECT_EQ(ReadBookRows(reopened), rows);
    }
    {
        const RedoLogCheckpointScope always(0);
        BookFile writer(book);
        stream.Commit(4, rows, &writer, false);
        const String copy = dir.File("copy.qbk");
        WriteAllBytes(copy, ReadAllBytes(book));
        BookFile alone(copy);
        EXPECT_EQ(ReadBookRows(alone), rows) << "the checkpoint wrote every commit back";
    }
    {
        // A durable commit writes what is deferred to the book at once (the log already holds it).
        const RedoLogCheckpointScope never(int64_t(1) << 40);
        BookFile writer(book);
        stream.Commit(5, rows, &writer, false);
        stream.Commit(6, rows, &writer, true);
        const String copy = dir.File("copy2.qbk");
        WriteAllBytes(copy, ReadAllBytes(book));
        BookFile alone(copy);
        EXPECT_EQ(ReadBookRows(alone), rows);
    }
    EXPECT_TRUE(CheckDatabaseFile(book).Ok());
}

// A log whose header is sound but of another format version (left by a crash of another version of
// the program) may hold commits this build cannot read: every open refuses with 20312 and leaves the
// book and the log as they are. A log whose header fails its checksum is damaged, not foreign: the
// writable open goes on and removes it.
TEST(RedoLogRecovery, ALogOfAnotherFormatIsKeptAndTheOpenRefused) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String book = dir.File("x.qbk");
    const String log = TABSRedoLog::PathFor(book);
    BookFile::Create(book, 4096);
    const std::vector<uint8_t> before = ReadAllBytes(book);
    const auto header = [](uint32_t version, bool sound) {
        std::vector<uint8_t> h(32 + 100, 0x5A); // the header and bytes standing in for frames
        std::memcpy(h.data(), "REDO-LOG", 8);
        StoreLE<uint32_t>(h.data() + 8, version);
        StoreLE<uint32_t>(h.data() + 12, 4096);
        StoreLE<int64_t>(h.data() + 16, 1024);
        StoreLE<uint32_t>(h.data() + 24, 0x12345678u);
        StoreLE<uint32_t>(h.data() + 28, RegisterCrc(0, h.data(), 28) ^ (sound ? 0u : 1u));
        return h;
    };
    const auto open = [&](bool readOnly) {
        return NativeErrorOf([&] {
            TABSDiskPageManager pm;
            bool ro = readOnly, repair = false, multi = false;
            pm.OpenDatabase(book, TABSPassword(), ro, repair, false, multi);
            pm.CloseDatabase();
        });
    };
    for (const uint32_t version : {1u, 4u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> foreign = header(version, true);
        WriteAllBytes(log, foreign);
        EXPECT_EQ(open(true), 20312);
        EXPECT_EQ(open(false), 20312);
        EXPECT_EQ(ReadAllBytes(log), foreign) << "the log is kept";
        EXPECT_EQ(ReadAllBytes(book), before) << "the book is untouched";
    }
    WriteAllBytes(log, header(1, false));
    EXPECT_EQ(open(false), 0);
    EXPECT_FALSE(FileExists(log)) << "a damaged log is removed";
    EXPECT_TRUE(CheckDatabaseFile(book).Ok());
}

// Commits whose pages the book cannot take at the checkpoint (a file size limit stands in for a full
// disk): they stand in the log, the writer goes on reading them, and a close that cannot write them
// back leaves the log, so that the next open writes them into the book.
TEST(RedoLogRecovery, CommitsTheBookCannotTakeStayInTheLogForTheNextOpen) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String file = dir.File("g.abs");
    CreateTestDatabase(file, 512);
    const RedoLogCheckpointScope always(0); // every commit checkpoints
    std::vector<int32_t> added;
    {
        TABSDiskPageManager pm;
        bool readOnly = false, repair = false, multi = false;
        pm.OpenDatabase(file, TABSPassword(), readOnly, repair, true, multi);
        for (int i = 0; i < 64; ++i) TABSPageRef(pm, pm.AddPage(0, ptTableRecord));
        pm.ApplyChanges(0, true);
        ASSERT_TRUE(pm.CommitsThroughRedoLog());
        const int64_t size = FileSize(file);
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(size + 100);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 16; ++i) {
                TABSPageRef page(pm, pm.AddPage(0, ptTableRecord));
                added.push_back(page->PageNo());
            }
            EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(0, true); }), 0) << "the commit stands in the log";
        }
        EXPECT_LT(FileSize(file), size + 16 * 512) << "the book did not take the new pages";
        for (const int32_t pageNo : added) EXPECT_TRUE(pm.FreeSpaceManager().GetPageUsageFromPFS(pageNo)) << pageNo;
        pm.CloseDatabase();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    ASSERT_GT(FileSize(TABSRedoLog::PathFor(file)), 0) << "the log stays";
    TABSDiskPageManager pm;
    EXPECT_FALSE(OpenTestDatabase(pm, file));
    for (const int32_t pageNo : added) EXPECT_TRUE(pm.FreeSpaceManager().GetPageUsageFromPFS(pageNo)) << pageNo;
    pm.CloseDatabase();
    EXPECT_FALSE(FileExists(TABSRedoLog::PathFor(file)));
}

// The only writer's first commit goes through the journal without a sync (the log turned off); then a
// commit through the log changes 4 bytes of the page that commit made. Its frame holds the bytes that
// change, not the page. A power loss right after it that keeps only what was synced (the first
// commit's writes to the book included, which the log's start synced) leaves a book that the next
// open brings to the last commit, with the page whole.
TEST(RedoLogRecovery, AFrameHoldsTheBytesACommitChangesAndAPowerLossKeepsThePageWhole) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String file = dir.File("p.abs");
    const String logFile = TABSRedoLog::PathFor(file);
    CreateTestDatabase(file, 4096);
    CrashFiles image;
    image[FileSystemName(file)] = {true, ReadAllBytes(file)};
    image[FileSystemName(logFile)] = {};
    std::vector<uint8_t> expected;
    int32_t pageNo = -1;
    std::vector<TABSFileOp> upToCommit;
    {
        FileOpLog ops;
        TABSDiskPageManager pm;
        bool readOnly = false, repair = false, multi = false;
        pm.OpenDatabase(file, TABSPassword(), readOnly, repair, true, multi);
        {
            RedoLogAllowedScope journal(false);
            TABSPageRef page(pm, pm.AddPage(0, ptTableRecord));
            pageNo = page->PageNo();
            for (int32_t i = 0; i < pm.PageDataSize(); ++i) page->PageData()[i] = uint8_t(i * 7 + 1);
            expected.assign(page->PageData(), page->PageData() + pm.PageDataSize());
            page.Reset();
            pm.ApplyChanges(0, false);
            ASSERT_FALSE(pm.CommitsThroughRedoLog());
        }
        {
            TABSPageRef page(pm, pm.GetPage(0, pageNo, ptTableRecord));
            std::memcpy(page->PageData() + 1000, "edit", 4);
            page->SetIsDirty(true);
        }
        std::memcpy(expected.data() + 1000, "edit", 4);
        pm.ApplyChanges(0, true);
        ASSERT_TRUE(pm.CommitsThroughRedoLog());
        // The log grows in whole blocks of 4096 bytes: a frame holding the page would not fit in one.
        EXPECT_LE(FileSize(logFile), 4096) << "the frame holds runs, not the page";
        upToCommit = ops.Ops;
    }
    const SyncedBefore synced(upToCommit, upToCommit.size());
    for (size_t i = 0; i < upToCommit.size(); ++i)
        if (synced(i)) ApplyFileOp(image, upToCommit[i]);
    for (const auto& [path, f] : image) WriteCrashFile(path, f);
    ASSERT_GT(FileSize(logFile), 0) << "the frame was synced";
    {
        TABSDiskPageManager pm;
        EXPECT_FALSE(OpenTestDatabase(pm, file));
        TABSPageRef page(pm, pm.GetPage(0, pageNo, ptTableRecord));
        EXPECT_EQ(std::vector<uint8_t>(page->PageData(), page->PageData() + pm.PageDataSize()), expected);
    }
    EXPECT_TRUE(CheckDatabaseFile(file).Ok());
}

// An encrypted book's log holds its pages as the book stores them, enciphered: no clear byte of a
// page reaches it, and replayed into the book before the commit the page reads back whole.
TEST(RedoLogRecovery, AnEncryptedBookLogsItsPagesEnciphered) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String file = dir.File("e.abs");
    TABSPassword password;
    password.Password = "kitchen";
    {
        TABSDiskPageManager pm;
        pm.CreateAndOpenDatabase(file, password, 512, 8);
        CreateSystemFiles(pm, 16);
        pm.CloseDatabase();
    }
    const std::vector<uint8_t> before = ReadAllBytes(file);
    const std::string marker = "clear recipe text that must stay enciphered";
    std::vector<uint8_t> log;
    int32_t pageNo = -1;
    {
        TABSDiskPageManager pm;
        bool readOnly = false, repair = false, multi = false;
        pm.OpenDatabase(file, password, readOnly, repair, true, multi);
        {
            TABSPageRef page(pm, pm.AddPage(0, ptTableRecord));
            pageNo = page->PageNo();
            std::memcpy(page->PageData(), marker.data(), marker.size());
        }
        pm.ApplyChanges(0, true);
        ASSERT_TRUE(pm.CommitsThroughRedoLog());
        log = ReadAllBytes(TABSRedoLog::PathFor(file));
    }
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(std::search(log.begin(), log.end(), marker.begin(), marker.end()), log.end()) << "no clear text";
    WriteAllBytes(file, before);
    WriteAllBytes(TABSRedoLog::PathFor(file), log);
    TABSDiskPageManager pm;
    bool readOnly = false, repair = false, multi = false;
    pm.OpenDatabase(file, password, readOnly, repair, false, multi);
    EXPECT_FALSE(repair);
    TABSPageRef page(pm, pm.GetPage(0, pageNo, ptTableRecord));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page->PageData()), marker.size()), marker);
}

} // namespace redo_log_test
} // namespace brimlow
