// Commits that survive a crash: every file operation of a seeded stream of commits (durable, without
// a flush, or a mix) is recorded, and the files a process kill, a torn write or power losses at a crash point would leave are
// rebuilt and opened (testing/CrashSweep.h says what each must show). The suite checks a fixed
// sample: two points inside every commit and the end; tools/crash-sweep checks every point. Each
// sweep below runs a workload seed of its own, so that every commit mode meets at least three.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <thread>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "dbengine/storage/ABSRollbackJournal.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/CommitStream.h"
#include "testing/CrashImages.h"
#include "testing/CrashSweep.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace crash_recovery_test {

using namespace brimlow::testing;

// One sweep: the commit mode, page size, kind of workload and workload seed.
struct Sweep {
    SweepCommitPath Path;
    int32_t PageSize;
    SweepFlush Flush;
    uint32_t Seed;
};

void SweepSampledCrashPoints(const Sweep& sweep, int32_t dirtyPageBudget = 0) {
    const int32_t pageSize = sweep.PageSize;
    const SweepCommitPath path = sweep.Path;
    const SweepFlush flush = sweep.Flush;
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const RecordedWorkload w = RecordWorkload(dir, pageSize, sweep.Seed, 30, path, 64 * 1024, flush, dirtyPageBudget);
    if (dirtyPageBudget > 0 && path != SweepCommitPath::Journal) {
        // Pending frames: a frame head whose record count has its top bit set, written to the log.
        size_t pending = 0;
        for (const TABSFileOp& op : w.Ops)
            if (op.Kind == TABSFileOpKind::fokWrite && op.Path == w.LogPath && op.Offset >= 32 && op.Data.size() >= 28 &&
                (op.Data[3] & 0x80) != 0)
                ++pending;
        EXPECT_GT(pending, 10u) << "commits wrote pages out ahead of them";
    }
    bool emptied = false;
    for (size_t c = 1; c < w.Rows.size(); ++c) emptied = emptied || (w.Rows[c].empty() && !w.Rows[c - 1].empty());
    EXPECT_TRUE(emptied) << "the workload empties the table";
    ASSERT_GT(w.Ops.size(), 100u);
    size_t largest = 0;
    for (const auto& snapshot : w.Snapshots) largest = std::max(largest, snapshot.size());
    EXPECT_GT(largest, w.Snapshots[0].size()) << "the workload grows the file";
    bool shrank = false;
    for (size_t c = 1; c < w.Snapshots.size(); ++c) shrank = shrank || w.Snapshots[c].size() < w.Snapshots[c - 1].size();
    EXPECT_TRUE(shrank) << "the workload shrinks the file";

    CrashSweepOptions o;
    o.Seed = 4242u + uint32_t(pageSize);
    o.WriteSubsets = 1;
    o.OnFailure = [&](const std::string& what) { ADD_FAILURE() << "page size " << pageSize << ", " << what; };
    std::mt19937 rng(o.Seed);
    size_t from = 0;
    for (const size_t end : w.CommitEnds) {
        // From the point before the commit's first operation (a commit through the log may be one
        // write) to its end.
        for (int i = 0; i < 2; ++i) o.Points.push_back(from + rng() % (end - from + 1));
        // And the point after its first operation: a commit through the log holds its earlier state
        // there only when it starts with something other than its frame (a new log, a checkpoint).
        if (end > from) o.Points.push_back(from + 1);
        from = end;
    }
    o.Points.push_back(w.Ops.size());
    std::sort(o.Points.begin(), o.Points.end());
    o.Points.erase(std::unique(o.Points.begin(), o.Points.end()), o.Points.end());
    const CrashSweepResult r = RunCrashSweep(dir, w, o);
    EXPECT_EQ(r.Failures, 0u);
    EXPECT_GT(r.HeldBefore, 0u);
    EXPECT_GT(r.HeldAfter, 0u);
    EXPECT_GT(r.Torn, 0u);
    std::printf("%s, %s, page size %d, seed %u: %zu operations, %zu crash points, %zu kill, %zu torn, %zu power-loss "
                "images (%zu holding an earlier commit)\n",
                SweepCommitPathName(path), SweepFlushName(flush), pageSize, sweep.Seed, w.Ops.size(), r.Points, r.Kill,
                r.Torn, r.Power, r.PowerEarlier);
}

using Path = SweepCommitPath;
using Flush = SweepFlush;

class CrashRecovery : public ::testing::TestWithParam<Sweep> {};

TEST_P(CrashRecovery, CrashPointsInEveryCommitOpenAsOneCommitOrTheOther) { SweepSampledCrashPoints(GetParam()); }

// Through the rollback journal, and through the redo log as the program opens a book (single-user
// share mode).
INSTANTIATE_TEST_SUITE_P(PageSizes, CrashRecovery,
                         ::testing::Values(Sweep{Path::Journal, 512, Flush::Flushed, 539},
                                           Sweep{Path::Journal, 4096, Flush::Flushed, 4123},
                                           Sweep{Path::RedoLog, 512, Flush::Flushed, 1},
                                           Sweep{Path::RedoLog, 4096, Flush::Flushed, 2}));

// Commits without a flush, alone or mixed with durable ones, as the book window makes them: a power
// loss may take them back (to the last durable commit at most), never leave half of one.
class CrashRecoveryWithoutFlush : public ::testing::TestWithParam<Sweep> {};

TEST_P(CrashRecoveryWithoutFlush, PowerLossesOpenAsAnEarlierCommitWhole) { SweepSampledCrashPoints(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Modes, CrashRecoveryWithoutFlush,
                         ::testing::Values(Sweep{Path::RedoLog, 512, Flush::Mixed, 3},
                                           Sweep{Path::RedoLogExclusive, 4096, Flush::Unflushed, 4},
                                           Sweep{Path::Journal, 4096, Flush::Mixed, 5},
                                           Sweep{Path::Journal, 512, Flush::Unflushed, 6}));

// Transactions whose changed pages outgrow a budget of a few pages write them out ahead of the commit
// (through the redo log as pending frames, through the rollback journal to the book under an open
// journal): every crash point still opens as one commit or the other, a power loss as an earlier
// commit whole.
class CrashRecoveryWithPagesWrittenAhead : public ::testing::TestWithParam<Sweep> {};

TEST_P(CrashRecoveryWithPagesWrittenAhead, CrashPointsOpenAsOneCommitOrTheOther) { SweepSampledCrashPoints(GetParam(), 4); }

INSTANTIATE_TEST_SUITE_P(Modes, CrashRecoveryWithPagesWrittenAhead,
                         ::testing::Values(Sweep{Path::RedoLog, 512, Flush::Flushed, 7},
                                           Sweep{Path::RedoLog, 4096, Flush::Mixed, 8},
                                           Sweep{Path::RedoLogExclusive, 512, Flush::Unflushed, 9},
                                           Sweep{Path::RedoLogExclusive, 4096, Flush::Flushed, 10},
                                           Sweep{Path::Journal, 512, Flush::Mixed, 11},
                                           Sweep{Path::Journal, 4096, Flush::Unflushed, 12},
                                           Sweep{Path::Journal, 512, Flush::Flushed, 13}));

// Two connections with handles of their own share the book in multi-user mode and commit in turns
// through the redo log they share (appending under the header lock, checkpointing, writing record and
// table locks straight into the book); a crash takes both. Every crash point opens in multi-user
// mode as one commit or the other (a power loss as an earlier commit whole), and the file check finds
// nothing: not even the pages a transaction handed out in commits of their own before the crash cut
// it short, which the next open gives back, nor a page one connection freed that the other had
// handed out since it last looked at the file (seeds 5 and 1 free such pages in normal use).
class CrashRecoveryInMultiUserMode : public ::testing::TestWithParam<Sweep> {};

TEST_P(CrashRecoveryInMultiUserMode, CrashPointsOpenAsOneCommitOrTheOtherWithNoPageLeft) {
    SweepSampledCrashPoints(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashRecoveryInMultiUserMode,
                         ::testing::Values(Sweep{Path::Shared, 512, Flush::Flushed, 539},
                                           Sweep{Path::Shared, 4096, Flush::Unflushed, 5},
                                           Sweep{Path::Shared, 512, Flush::Mixed, 1}));

// The shared log is created by the connection that commits first and synced by whichever one
// checkpoints. With a small checkpoint bound the other connection makes the first checkpoint: a
// power loss at any point of it, or of the commits after it, must not lose the log (its name never
// synced) while the book keeps part of what the checkpoint wrote back to it.
TEST(CrashRecoveryOfASharedLog, ACheckpointByAnotherConnectionThanTheLogsCreatorSurvivesEveryPowerLoss) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const RecordedWorkload w = RecordWorkload(dir, 512, 539, 4, SweepCommitPath::Shared, 16 * 1024, SweepFlush::Unflushed);
    // The log's header written again is its first reset, by a checkpoint; the second connection makes
    // the even commits.
    std::vector<size_t> headers;
    for (size_t i = 0; i < w.Ops.size(); ++i)
        if (w.Ops[i].Kind == TABSFileOpKind::fokWrite && w.Ops[i].Path == w.LogPath && w.Ops[i].Offset == 0)
            headers.push_back(i);
    ASSERT_GE(headers.size(), 2u);
    ASSERT_EQ(CommitAt(w, headers[1] + 1) % 2, 0) << "the first checkpoint is the second connection's";
    CrashSweepOptions o;
    o.Seed = 66;
    o.WriteSubsets = 2;
    o.StopAfterFailures = 3;
    o.OnFailure = [&](const std::string& what) { ADD_FAILURE() << what; };
    const CrashSweepResult r = RunCrashSweep(dir, w, o);
    EXPECT_EQ(r.Failures, 0u);
    EXPECT_EQ(r.Points, w.Ops.size() + 1);
}

// An encrypted book left by a crash with a commit to roll back (journal) or to redo (redo log): an
// open with a wrong or missing password is refused before the recovery writes anything, so the book
// and the file beside it stay byte for byte as the crash left them; the password then recovers it.
TEST(CrashRecoveryOfAnEncryptedBook, AWrongPasswordIsRefusedBeforeTheRecoveryWrites) {
    for (const bool log : {false, true}) {
        SCOPED_TRACE(log ? "redo log" : "journal");
        NoDeviceSyncs noSyncs;
        const RedoLogAllowedScope mode(log);
        TempDir dir;
        const String book = dir.File("secret.qbk");
        const String beside = log ? TABSRedoLog::PathFor(book) : TABSRollbackJournal::PathFor(book);
        BookFile::Create(book, 512, "right");
        BookOpenOptions right;
        right.Password = "right";
        CrashFiles initial;
        initial[FileSystemName(book)] = {true, ReadAllBytes(book)};
        initial[FileSystemName(TABSRollbackJournal::PathFor(book))] = {};
        initial[FileSystemName(TABSRedoLog::PathFor(book))] = {};
        std::vector<TABSFileOp> ops;
        {
            FileOpLog recorded;
            {
                BookFile open(book, right);
                BookRecipe r;
                r.ID = 1;
                r.Blobs[0] = std::string(3000, 'x');
                open.Insert(r);
            } // the close writes the log's frames back to the book
            ops = recorded.Ops;
        }
        // The first write to the book after the file beside it holds the commit: the header marked
        // in progress (journal), or the frame written back (redo log). The crash comes right after
        // it, or (redo log) right before it.
        size_t k = 0;
        bool covered = false;
        for (; k < ops.size(); ++k) {
            if (ops[k].Kind == TABSFileOpKind::fokWrite && ops[k].Path == FileSystemName(beside) && !ops[k].Data.empty())
                covered = true;
            else if (covered && ops[k].Kind == TABSFileOpKind::fokWrite && ops[k].Path == FileSystemName(book))
                break;
        }
        ASSERT_LT(k, ops.size());
        const CrashFiles image = KillImage(initial, ops, k + (log ? 0 : 1));
        for (const auto& [path, f] : image) WriteCrashFile(path, f);
        ASSERT_GT(FileSize(beside), 0);
        const std::vector<uint8_t> crashedBook = ReadAllBytes(book), crashedBeside = ReadAllBytes(beside);
        for (const char* wrong : {"wrong", ""}) {
            BookOpenOptions options;
            options.Password = wrong;
            EXPECT_EQ(NativeErrorOf([&] { BookFile open(book, options); }), 30445) << "password '" << wrong << "'";
            EXPECT_EQ(ReadAllBytes(book), crashedBook) << "password '" << wrong << "'";
            EXPECT_EQ(ReadAllBytes(beside), crashedBeside) << "password '" << wrong << "'";
        }
        BookFile open(book, right);
        EXPECT_FALSE(open.Session().RepairNeeded);
        EXPECT_LE(ReadBookRows(open).size(), 1u);
    }
}

// The journal beside the book: private to its owner, gone once the book is closed, and a read-only
// opener that finds an unfinished commit refuses instead of reading a half-written book (one that finds
// a finished commit's journal reads the book).
TEST(RollbackJournal, PrivateTemporaryAndRefusedToReadOnlyOpeners) {
    NoDeviceSyncs noSyncs;
    const RedoLogAllowedScope journalOnly(false); // the book's only writer would commit through the redo log
    TempDir dir;
    const String book = dir.File("b.qbk");
    const String journal = TABSRollbackJournal::PathFor(book);
    BookFile::Create(book, 512);
    std::vector<TABSFileOp> ops;
    CrashFiles initial;
    {
        BookFile open(book);
        initial[FileSystemName(book)] = {true, ReadAllBytes(book)};
        initial[FileSystemName(journal)] = {};
        FileOpLog log;
        BookRows rows;
        CommitStream(5).Commit(0, rows, &open);
        struct stat st;
        ASSERT_EQ(::stat(FileSystemName(journal).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The finished commit's journal file stays until the close, its magic spoilt (it holds no
        // commit), so a reader opens the book.
        EXPECT_GT(st.st_size, 0);
        EXPECT_FALSE(TABSRollbackJournal(book).Read(512, 380).has_value());
        {
            TABSDiskPageManager pm;
            bool readOnly = true, repair = false, multi = false;
            pm.OpenDatabase(book, TABSPassword(), readOnly, repair, false, multi);
            EXPECT_FALSE(repair);
        }
        ops = log.Ops;
    }
    EXPECT_FALSE(FileExists(journal)) << "removed when the book closed";

    // A kill right after the first write to the book (the header saying a commit is under way).
    size_t k = 0;
    while (k < ops.size() && !(ops[k].Kind == TABSFileOpKind::fokWrite && ops[k].Path == FileSystemName(book))) ++k;
    ASSERT_LT(k, ops.size());
    const CrashFiles image = KillImage(initial, ops, k + 2);
    WriteAllBytes(book, image.at(FileSystemName(book)).Bytes);
    WriteAllBytes(journal, image.at(FileSystemName(journal)).Bytes);
    const std::vector<uint8_t> halfWritten = ReadAllBytes(book);
    ASSERT_NE(halfWritten, initial.at(FileSystemName(book)).Bytes);
    {
        TABSDiskPageManager pm;
        bool readOnly = true, repair = false, multi = false;
        EXPECT_EQ(NativeErrorOf([&] { pm.OpenDatabase(book, TABSPassword(), readOnly, repair, false, multi); }), 20312);
    }
    EXPECT_EQ(ReadAllBytes(book), halfWritten) << "a read-only opener changes nothing";
    {
        BookFile open(book); // a writer rolls the commit back
        EXPECT_FALSE(open.Session().RepairNeeded);
        EXPECT_TRUE(ReadBookRows(open).empty());
    }
    EXPECT_EQ(ReadAllBytes(book), initial.at(FileSystemName(book)).Bytes);

    // A journal that does not check out was cut short before the book was touched: it is ignored (here
    // beside a half-written book, which then takes the repair road).
    std::vector<uint8_t> damaged = image.at(FileSystemName(journal)).Bytes;
    damaged.back() ^= 1;
    WriteAllBytes(book, halfWritten);
    WriteAllBytes(journal, damaged);
    {
        TABSDiskPageManager pm;
        bool readOnly = false, repair = false, multi = false;
        pm.OpenDatabase(book, TABSPassword(), readOnly, repair, false, multi);
        EXPECT_TRUE(repair);
    }
    EXPECT_EQ(ReadAllBytes(book), halfWritten);
    EXPECT_LE(FileSize(journal), 0) << "the incomplete journal was emptied";
}

// The journal's records as its layout draws them, read back whole; a journal whose records name bytes
// outside a page or outside the file, or do not check out, is ignored (never read past its end).
TEST(RollbackJournal, RecordsFollowTheLayoutAndDamagedOnesAreIgnored) {
    TempDir dir;
    const String book = dir.File("j.qbk");
    TABSJournalImage image;
    image.PageSize = 512;
    image.OriginalSize = 16 + 3 * 512;
    image.HeaderState = 7;
    image.HeaderArea.assign(16, 0x5A);
    image.Pages.push_back({1, 10, {'a', 'b', 'c'}});
    image.Pages.push_back({2, 0, std::vector<uint8_t>(512, 0xC3)});
    const String path = TABSRollbackJournal::PathFor(book);
    {
        NoDeviceSyncs noSyncs;
        TABSRollbackJournal(book).Write(image, true);
    }
    const std::vector<uint8_t> good = ReadAllBytes(path);
    // Header 48 bytes, header area 16 and its CRC 4: the first record starts at 68.
    ASSERT_EQ(good.size(), 68u + (12 + 3 + 4) + (12 + 512 + 4));
    EXPECT_EQ(LoadLE<uint32_t>(good.data() + 8), 2u);
    EXPECT_EQ(LoadLE<uint32_t>(good.data() + 16), 2u);
    EXPECT_EQ(LoadLE<int32_t>(good.data() + 68), 1);
    EXPECT_EQ(LoadLE<int32_t>(good.data() + 72), 10);
    EXPECT_EQ(LoadLE<int32_t>(good.data() + 76), 3);
    EXPECT_EQ(std::string(good.begin() + 80, good.begin() + 83), "abc");
    const std::optional<TABSJournalImage> read = TABSRollbackJournal(book).Read(512, 16);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->Pages.size(), 2u);
    EXPECT_EQ(read->Pages[0].Offset, 10);
    EXPECT_EQ(read->Pages[0].Bytes, image.Pages[0].Bytes);
    EXPECT_EQ(read->Pages[1].Bytes, image.Pages[1].Bytes);
    EXPECT_EQ(read->HeaderState, 7);
    EXPECT_EQ(read->OriginalSize, image.OriginalSize);

    struct Damage {
        const char* Rule;
        size_t At;
        int32_t Value; // stored at At; -1 at At 0 cuts the file by one byte instead
    };
    const Damage damages[] = {
        {"length 0", 76, 0},
        {"length past the file", 76, 0x7FFFFFFF},
        {"negative offset", 72, -1},
        {"offset and length past the page", 72, 510},
        {"negative page number", 68, -1},
        {"changed byte", 80, 0x00636278},
        {"second record cut short", 0, -1},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = good;
        if (d.At == 0)
            bytes.pop_back();
        else
            StoreLE<int32_t>(bytes.data() + d.At, d.Value);
        WriteAllBytes(path, bytes);
        EXPECT_FALSE(TABSRollbackJournal(book).Read(512, 16).has_value()) << d.Rule;
    }
    WriteAllBytes(path, good);
    EXPECT_FALSE(TABSRollbackJournal(book).Read(4096, 16).has_value()) << "another page size";
    EXPECT_FALSE(TABSRollbackJournal(book).Read(512, 380).has_value()) << "another header area";
}

// An open journal (a transaction writing pages ahead of its commit) holds the records up to the first
// that does not check out: a batch cut short or one left from an earlier journal ends it. Sealed, it
// names its records, and one damaged anywhere makes it incomplete.
TEST(RollbackJournal, AnOpenJournalEndsAtItsFirstDamagedRecordASealedOneIsWholeOrIgnored) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String book = dir.File("open.qbk");
    const String path = TABSRollbackJournal::PathFor(book);
    TABSJournalImage image;
    image.PageSize = 512;
    image.OriginalSize = 16 + 4 * 512;
    image.HeaderState = 3;
    image.HeaderArea.assign(16, 0x11);
    image.Pages.push_back({1, 0, std::vector<uint8_t>(512, 0xA1)});
    TABSRollbackJournal journal(book);
    journal.Begin(image, true);
    journal.Append({{2, 0, std::vector<uint8_t>(512, 0xA2)}, {3, 0, std::vector<uint8_t>(512, 0xA3)}}, true);
    const std::vector<uint8_t> open = ReadAllBytes(path);
    const size_t record = 12 + 512 + 4;
    ASSERT_EQ(open.size(), 68 + 3 * record);
    EXPECT_EQ(LoadLE<uint32_t>(open.data() + 16), 0xFFFFFFFFu) << "an open journal names no count";
    EXPECT_EQ(LoadLE<int32_t>(open.data() + 68 + 2 * record), 3) << "appended records follow the first";
    const auto pagesRead = [&](const std::vector<uint8_t>& bytes) -> int {
        WriteAllBytes(path, bytes);
        const std::optional<TABSJournalImage> read = TABSRollbackJournal(book).Read(512, 16);
        return read ? int(read->Pages.size()) : -1;
    };
    EXPECT_EQ(pagesRead(open), 3);
    std::vector<uint8_t> torn = open;
    torn[68 + record + 100] ^= 0xFF; // the second record's bytes
    EXPECT_EQ(pagesRead(torn), 1) << "the records before the damaged one";
    std::vector<uint8_t> cut(open.begin(), open.end() - 1);
    EXPECT_EQ(pagesRead(cut), 2) << "the last record cut short";

    journal.Close();
    TABSRollbackJournal again(book);
    again.Begin(image, true);
    again.Append({{2, 0, std::vector<uint8_t>(512, 0xA2)}, {3, 0, std::vector<uint8_t>(512, 0xA3)}}, true);
    again.Seal(true);
    const std::vector<uint8_t> sealed = ReadAllBytes(path);
    EXPECT_EQ(LoadLE<uint32_t>(sealed.data() + 16), 3u);
    EXPECT_EQ(pagesRead(sealed), 3);
    torn = sealed;
    torn[68 + record + 100] ^= 0xFF;
    EXPECT_EQ(pagesRead(torn), -1) << "a sealed journal damaged in the middle is incomplete";
    EXPECT_EQ(NativeErrorOf([&] { again.Append({{4, 0, {1}}}, true); }), 20311) << "sealed: no more records";
}

// A torn record leaves the rest of the record as the journal before it left it. Whatever page the
// torn part names, what follows must not check out under the new journal's salt, or the rollback
// writes an earlier journal's bytes into the wrong page. The rounds write journals one after the other
// through one object, as a writer's commits do.
TEST(RollbackJournal, ATornRecordOverAnEarlierJournalsRecordNeverChecksOut) {
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const String book = dir.File("torn.qbk");
    const String path = TABSRollbackJournal::PathFor(book);
    TABSRollbackJournal journal(book);
    TABSJournalImage image;
    image.PageSize = 512;
    image.OriginalSize = 16 + 128 * 512;
    image.HeaderState = 5;
    image.HeaderArea.assign(16, 0x22);
    constexpr size_t kFirstRecord = 68; // header 48, header area 16, its CRC 4
    constexpr int32_t kEarlierPage = 40;
    for (int round = 0; round < 8; ++round) {
        image.Pages = {{kEarlierPage, 0, std::vector<uint8_t>(512, 0x5C)}};
        journal.Write(image, true);
        const std::vector<uint8_t> earlier = ReadAllBytes(path);
        image.Pages.clear();
        journal.Begin(image, true);
        const std::vector<uint8_t> begun = ReadAllBytes(path);
        ASSERT_GE(begun.size(), kFirstRecord);
        for (int32_t page = 0; page < 128; ++page) {
            if (page == kEarlierPage) continue;
            // The torn append reached the device up to its record's first four bytes of data (the same
            // bytes the earlier record holds there); the rest is the earlier journal's record.
            std::vector<uint8_t> torn(begun.begin(), begun.begin() + kFirstRecord);
            torn.insert(torn.end(), earlier.begin() + kFirstRecord, earlier.end());
            StoreLE<int32_t>(torn.data() + kFirstRecord, page);
            WriteAllBytes(path, torn);
            const std::optional<TABSJournalImage> read = TABSRollbackJournal(book).Read(512, 16);
            ASSERT_TRUE(read.has_value());
            ASSERT_TRUE(read->Pages.empty()) << "round " << round << ": a torn record of page " << page
                                             << " checked out over page " << kEarlierPage << "'s";
        }
        journal.Close();
    }
}

// A second process makes a stream of commits and is killed (SIGKILL) a few commits in, up to 3 ms after
// its last report, in the middle of whatever it is doing; each time the book opens without repair and
// holds the rows after some commit at or past the last one the process reported, whole, and the next
// process continues from there.
TEST(CrashRecoveryProcesses, AKilledWriterLeavesEveryCommitWholeOrAbsent) {
    TempDir dir;
    const String book = dir.File("killed.qbk");
    BookFile::Create(book, 512);
    const uint32_t seed = 91;
    const CommitStream stream(seed);
    std::mt19937 rng(17);
    int32_t done = 0;
    for (int round = 0; round < 10; ++round) {
        ChildProcess writer({HelperProgram("BOOK"), FileSystemName(book), "stream", std::to_string(seed),
                             std::to_string(done)});
        ASSERT_TRUE(writer.Started());
        int32_t reported = done;
        for (uint32_t lines = 1 + rng() % 4; lines > 0; --lines) {
            const std::string line = writer.ReadLine();
            ASSERT_EQ(line.rfind("committed ", 0), 0u) << line;
            reported = std::stoi(line.substr(10));
        }
        // The kill lands anywhere in the commit under way (or between two).
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        EXPECT_EQ(writer.Kill(), 100 + SIGKILL);
        BookRows rows;
        {
            BookFile opened(book);
            ASSERT_FALSE(opened.Session().RepairNeeded) << "round " << round;
            rows = ReadBookRows(opened);
        }
        BookRows expected = stream.RowsAfter(reported);
        int32_t held = reported;
        while (rows != expected && held < reported + 100) stream.Commit(held++, expected, nullptr);
        ASSERT_EQ(rows, expected) << "round " << round << ": not the rows after any commit from " << reported;
        const TABSDatabaseCheckReport report = CheckDatabaseFile(book);
        ASSERT_TRUE(report.Ok()) << "round " << round << ": " << report.Problems.front();
        done = held;
    }
    EXPECT_GT(done, 6);
}

// A page a commit frees keeps the bytes the file stores for it; only its State changes, to freed. The
// only writer takes such a page from its cached copy where it can: that must never put other bytes in
// the file, neither the clear text an enciphered file's cache holds nor a change the session made to
// the page before freeing it. Checked in the file right after the commit and in the image a power loss
// right after it leaves (only synced operations kept), opened again: through the log and the journal.
TEST(CrashRecoveryFreedPages, AFreedPageKeepsItsStoredBytesAndOnlyItsStateChanges) {
    NoDeviceSyncs noSyncs;
    struct Case {
        bool Enciphered;
        bool Log;
        const char* Name;
    };
    for (const Case c : {Case{false, true, "plain, log"}, Case{false, false, "plain, journal"},
                         Case{true, true, "enciphered, log"}, Case{true, false, "enciphered, journal"}}) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const String file = dir.File("freed.abs");
        const String logFile = TABSRedoLog::PathFor(file);
        TABSPassword password;
        if (c.Enciphered) password.Password = "pantry shelf";
        {
            TABSDiskPageManager pm;
            pm.CreateAndOpenDatabase(file, password, 512, 8);
            CreateSystemFiles(pm, 16);
            pm.CloseDatabase();
        }
        const RedoLogAllowedScope logMode(c.Log);
        const auto open = [&](TABSDiskPageManager& pm) {
            bool readOnly = false, repair = false, multi = false;
            pm.OpenDatabase(file, password, readOnly, repair, true, multi);
            return repair;
        };
        std::vector<int32_t> freed;
        std::vector<uint8_t> before, after;
        CrashFiles image;
        std::vector<TABSFileOp> ops;
        {
            TABSDiskPageManager pm;
            open(pm);
            for (int i = 0; i < 4; ++i) {
                TABSPageRef page(pm, pm.AddPage(0, ptTableBlob));
                freed.push_back(page->PageNo());
                for (int32_t k = 0; k < pm.PageDataSize(); ++k) page->PageData()[k] = uint8_t(k * 13 + i);
            }
            freed.pop_back(); // the last page stays in use, so the file keeps the freed ones
            pm.ApplyChanges(0, true);
            ASSERT_EQ(pm.CommitsThroughRedoLog(), c.Log);
        }
        {
            // Opened again, the pages are read (and cached) as a delete reads them.
            TABSDiskPageManager pm;
            open(pm);
            for (const int32_t p : freed) TABSPageRef page(pm, pm.GetPage(0, p, ptTableBlob));
            {
                // The session changes the last page, then frees it with the others.
                TABSPageRef page(pm, pm.GetPage(0, freed.back(), ptTableBlob));
                std::memset(page->PageData(), 0xEE, 64);
                page->SetIsDirty(true);
            }
            before = ReadAllBytes(file);
            image[FileSystemName(file)] = {true, before};
            image[FileSystemName(logFile)] = {FileExists(logFile), ReadAllBytes(logFile)};
            FileOpLog log;
            for (const int32_t p : freed) pm.RemovePage(0, p);
            pm.ApplyChanges(0, true);
            ops = log.Ops;
        }
        after = ReadAllBytes(file); // the close wrote back what the log held
        const auto expectFreedAsStored = [&](const std::vector<uint8_t>& book, const char* where) {
            for (const int32_t p : freed) {
                std::vector<uint8_t> expected = PageBytes(before, 512, p), got = PageBytes(book, 512, p);
                ASSERT_EQ(got.size(), 512u) << where;
                EXPECT_EQ(LoadLE<int32_t>(got.data() + TABSDiskPageHeader::kStateOffset), kPageStateFreed) << where;
                std::copy(got.begin() + TABSDiskPageHeader::kStateOffset, got.begin() + TABSDiskPageHeader::kStateOffset + 4,
                          expected.begin() + TABSDiskPageHeader::kStateOffset);
                EXPECT_EQ(got, expected) << where << ", page " << p;
            }
        };
        expectFreedAsStored(after, "after the commit");
        const SyncedBefore synced(ops, ops.size());
        for (size_t i = 0; i < ops.size(); ++i)
            if (synced(i)) ApplyFileOp(image, ops[i]);
        for (const auto& [path, f] : image) WriteCrashFile(path, f);
        {
            TABSDiskPageManager pm;
            EXPECT_FALSE(open(pm));
        }
        expectFreedAsStored(ReadAllBytes(file), "after a power loss");
        if (!c.Enciphered) {
            EXPECT_TRUE(CheckDatabaseFile(file).Ok());
        }
    }
}

} // namespace crash_recovery_test
} // namespace brimlow
