// The redo log of a book held exclusively: its frames as the layout draws them, a log cut short,
// damaged, of another salt or hostile ends at the last frame that checks out (never read past its
// end, nothing allocated beyond what the file holds), a failed append never replays, and the frames an
// exclusive writer left are written to the book by the next opener, whoever it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include "testing/TempDir.h"

namespace brimlow {
namespace redo_log_test {

using namespace brimlow::testing;

constexpr int64_t kArea = 16; // header area of the hand-made logs below
constexpr int32_t kPage = 512;

// Two frames: the first writes the header area and page 1 of a file of three pages; the second cuts
// the file to one page and writes page 1 again.
struct TwoFrames {
    std::vector<uint8_t> Header = std::vector<uint8_t>(kArea, 0x5A);
    std::vector<uint8_t> First = std::vector<uint8_t>(kPage, 0xC3);
    std::vector<uint8_t> Second = std::vector<uint8_t>(kPage, 0x3C);
    void Write(TABSRedoLog& log) const {
        log.Reset(kPage, kArea);
        log.Append({kArea + 2 * kPage, kArea + 3 * kPage, {{0, Header.data(), kArea}, {kArea + kPage, First.data(), kPage}}},
                   true);
        log.Append({kArea + kPage, kArea + 2 * kPage, {{kArea + kPage, Second.data(), kPage}}}, false);
    }
};

// Sizes from the layout: a 32-byte header; frame 1 of 24 + (12 + 16 + 4) + (12 + 512 + 4) + 4 = 588
// bytes from 32; frame 2 of 24 + (12 + 512 + 4) + 4 = 556 bytes from 620.
constexpr size_t kFrame2 = 620, kEnd = 1176;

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
    ASSERT_EQ(b.size(), kEnd);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "REDO-LOG");
    EXPECT_EQ(LoadLE<uint32_t>(b.data() + 8), 1u);
    EXPECT_EQ(LoadLE<uint32_t>(b.data() + 12), 512u);
    EXPECT_EQ(LoadLE<int64_t>(b.data() + 16), kArea);
    EXPECT_EQ(LoadLE<uint32_t>(b.data() + 32), 2u);                 // records
    EXPECT_EQ(LoadLE<int64_t>(b.data() + 36), kArea + 2 * kPage);   // smallest size
    EXPECT_EQ(LoadLE<int64_t>(b.data() + 44), kArea + 3 * kPage);   // final size
    EXPECT_EQ(LoadLE<int64_t>(b.data() + 56), 0);                   // header area at 0
    EXPECT_EQ(LoadLE<int32_t>(b.data() + 64), int32_t(kArea));
    EXPECT_EQ(b[68], 0x5A);
    EXPECT_EQ(LoadLE<int64_t>(b.data() + 88), kArea + kPage);       // page 1
    EXPECT_EQ(LoadLE<int32_t>(b.data() + 96), kPage);
    EXPECT_EQ(LoadLE<uint32_t>(b.data() + kFrame2), 1u);
    EXPECT_EQ(LoadLE<int64_t>(b.data() + kFrame2 + 24), kArea + kPage);

    TABSRedoLog log(book);
    EXPECT_EQ(log.CountFrames(kPage, kArea), 2);
    EXPECT_EQ(ReplayCalls(log), (std::vector<std::string>{"cut 1040", "write 0 16 90", "write 528 512 195", "size 1552",
                                                          "cut 528", "write 528 512 60", "size 1040"}));
    EXPECT_EQ(log.CountFrames(4096, kArea), 0) << "another page size";
    EXPECT_EQ(log.CountFrames(kPage, 380), 0) << "another header area";

    // A reset draws a new salt: the old frames, still in the file, no longer count.
    log.Reset(kPage, kArea);
    EXPECT_EQ(ReadAllBytes(path).size(), kEnd);
    EXPECT_EQ(log.CountFrames(kPage, kArea), 0);
    EXPECT_TRUE(ReplayCalls(log).empty());
}

// Stores value at 'at' and, when reseal is a frame head's offset, gives that head a matching CRC, so
// that only the rule under test can refuse it.
void Reseal(std::vector<uint8_t>& b, size_t head) {
    const uint32_t salt = LoadLE<uint32_t>(b.data() + 24);
    StoreLE<uint32_t>(b.data() + head + 20, ABSCalcCRC32(salt, b.data() + head, 20));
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
    const std::vector<uint8_t> good = ReadAllBytes(path);
    struct Damage {
        const char* Rule;
        std::function<void(std::vector<uint8_t>&)> Apply;
        int64_t Frames;
    };
    const auto store64 = [](size_t at, int64_t v, size_t head) {
        return [=](std::vector<uint8_t>& b) {
            StoreLE<int64_t>(b.data() + at, v);
            Reseal(b, head);
        };
    };
    const auto store32 = [](size_t at, uint32_t v, size_t head) {
        return [=](std::vector<uint8_t>& b) {
            StoreLE<uint32_t>(b.data() + at, v);
            if (head != 0) Reseal(b, head);
        };
    };
    const Damage damages[] = {
        {"last frame cut short by a byte", [](std::vector<uint8_t>& b) { b.pop_back(); }, 1},
        {"last frame cut after its head", [](std::vector<uint8_t>& b) { b.resize(kFrame2 + 24); }, 1},
        {"a byte of the last frame's page changed", [](std::vector<uint8_t>& b) { b[kFrame2 + 100] ^= 1; }, 1},
        {"the last frame's end changed", [](std::vector<uint8_t>& b) { b[kEnd - 1] ^= 1; }, 1},
        {"the first frame's head changed", [](std::vector<uint8_t>& b) { b[40] ^= 1; }, 0},
        {"the log header's CRC changed", [](std::vector<uint8_t>& b) { b[28] ^= 1; }, 0},
        {"a salt the frames were not written with",
         [](std::vector<uint8_t>& b) {
             b[24] ^= 1;
             StoreLE<uint32_t>(b.data() + 28, ABSCalcCRC32(0, b.data(), 28));
         },
         0},
        {"hostile record count", store32(32, 0xFFFFFFFFu, 32), 0},
        {"hostile record count in the last frame", store32(kFrame2, 0x7FFFFFFFu, kFrame2), 1},
        {"hostile record length", store32(64, 0x7FFFFFFFu, 0), 0},
        {"a record between pages", store64(88, kArea + kPage + 1, 0), 0},
        {"a record past the final size", store64(88, kArea + 3 * kPage, 0), 0},
        {"a final size no page number reaches", store64(44, int64_t(1) << 62, 32), 0},
        {"a smallest size above the final one", store64(36, kArea + 4 * kPage, 32), 0},
        {"a smallest size inside the header area", store64(36, 0, 32), 0},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = good;
        d.Apply(bytes);
        WriteAllBytes(path, bytes);
        TABSRedoLog log(book);
        EXPECT_EQ(log.CountFrames(kPage, kArea), d.Frames) << d.Rule;
        EXPECT_EQ(ReplayCalls(log).size(), d.Frames == 0 ? 0u : 4u) << d.Rule;
    }
    WriteAllBytes(path, {});
    EXPECT_EQ(TABSRedoLog(book).CountFrames(kPage, kArea), 0) << "an empty file";
}

// A file size limit stands in for a full disk: the append that crosses it fails with 20311, nothing
// of it ever replays, and the next append goes where it began.
TEST(RedoLog, AFailedAppendNeverReplays) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String book = dir.File("f.qbk");
    const TwoFrames frames;
    TABSRedoLog log(book);
    log.Reset(kPage, kArea);
    const TABSRedoFrame first{kArea + kPage, kArea + 2 * kPage, {{kArea + kPage, frames.First.data(), kPage}}};
    log.Append(first, true);
    ASSERT_EQ(log.FramesSize(), 556);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 32 + 556 + 300;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const TABSRedoFrame second{kArea + kPage, kArea + 2 * kPage, {{kArea + kPage, frames.Second.data(), kPage}}};
    const int32_t error = NativeErrorOf([&] { log.Append(second, true); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(error, 20311);
    EXPECT_EQ(log.FramesSize(), 556);
    EXPECT_EQ(TABSRedoLog(book).CountFrames(kPage, kArea), 1);
    log.Append(second, true);
    EXPECT_EQ(log.FramesSize(), 2 * 556);
    TABSRedoLog reader(book);
    EXPECT_EQ(ReplayCalls(reader), (std::vector<std::string>{"cut 528", "write 528 512 195", "size 1040", "cut 528",
                                                             "write 528 512 60", "size 1040"}));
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
            for (size_t i = 0; i < ops.Ops.size(); ++i) {
                const TABSFileOp& op = ops.Ops[i];
                if (op.Path == FileSystemName(book)) {
                    EXPECT_NE(int(op.Kind), int(TABSFileOpKind::fokSync)) << "a commit never syncs the book";
                }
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

// A commit whose frame is logged but whose pages the book cannot take (a file size limit stands in for
// a full disk): the commit fails, the manager makes no further commit, and the frame stays in the log,
// so that the next open writes the commit into the book.
TEST(RedoLogRecovery, ACommitTheBookCannotTakeIsWrittenByTheNextOpen) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String file = dir.File("g.abs");
    CreateTestDatabase(file, 512);
    const int64_t savedBound = TABSDiskPageManager::RedoLogCheckpointBytes();
    TABSDiskPageManager::SetRedoLogCheckpointBytes(0); // every commit checkpoints: the log holds one frame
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
        for (int i = 0; i < 16; ++i) {
            TABSPageRef page(pm, pm.AddPage(0, ptTableRecord));
            added.push_back(page->PageNo());
        }
        const int32_t error = NativeErrorOf([&] { pm.ApplyChanges(0, true); });
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_NE(error, 0) << "the commit fails";
        EXPECT_LT(FileSize(file), size + 16 * 512) << "the book did not take the new pages";
        TABSPageRef(pm, pm.AddPage(0, ptTableRecord));
        EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(0, true); }), 20311) << "no commit after it";
    }
    TABSDiskPageManager::SetRedoLogCheckpointBytes(savedBound);
    ASSERT_GT(FileSize(TABSRedoLog::PathFor(file)), 0) << "the log stays";
    TABSDiskPageManager pm;
    EXPECT_FALSE(OpenTestDatabase(pm, file));
    for (const int32_t pageNo : added) EXPECT_TRUE(pm.FreeSpaceManager().GetPageUsageFromPFS(pageNo)) << pageNo;
    pm.CloseDatabase();
    EXPECT_FALSE(FileExists(TABSRedoLog::PathFor(file)));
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
