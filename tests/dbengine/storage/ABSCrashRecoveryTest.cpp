// Commits that survive a crash: every file operation of a seeded stream of durable commits is
// recorded, and the files a process kill, a torn write or a power loss at each point would leave are
// rebuilt and opened. Each must open without repair, hold byte for byte the file after the commit
// before the crash point or after the one it interrupted, read back that commit's rows, and pass the
// file check. The suite checks a seeded sample of crash points; BRIMLOW_CRASH_SWEEP=1 checks every
// point (and BRIMLOW_CRASH_POWER_SUBSETS=n draws n power-loss images per point, default 4).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sys/stat.h>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSRollbackJournal.h"
#include "platform/core/Files.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/CommitStream.h"
#include "testing/CrashImages.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace {

using namespace brimlow::testing;

bool FullSweep() {
    const char* v = std::getenv("BRIMLOW_CRASH_SWEEP");
    return v != nullptr && *v != '\0' && *v != '0';
}

int PowerSubsets() {
    const char* v = std::getenv("BRIMLOW_CRASH_POWER_SUBSETS");
    return v != nullptr ? std::max(1, std::atoi(v)) : (FullSweep() ? 4 : 1);
}

// The recorded workload: the files before it, every operation, and after each commit the operation
// count, the book's bytes and its rows.
struct RecordedWorkload {
    std::string BookPath, JournalPath;
    CrashFiles Initial;
    std::vector<TABSFileOp> Ops;
    std::vector<size_t> CommitEnds;              // CommitEnds[c]: operations done when commit c ended
    std::vector<std::vector<uint8_t>> Snapshots; // Snapshots[c]: the book after c commits
    std::vector<BookRows> Rows;                  // Rows[c]: its rows
};

RecordedWorkload Record(const TempDir& dir, int32_t pageSize, uint32_t seed, int32_t commits) {
    RecordedWorkload w;
    const String book = dir.File("book.qbk");
    w.BookPath = FileSystemName(book);
    w.JournalPath = FileSystemName(TABSRollbackJournal::PathFor(book));
    BookFile::Create(book, pageSize);
    BookFile open(book);
    w.Initial[w.BookPath] = {true, ReadAllBytes(book)};
    w.Initial[w.JournalPath] = {};
    w.Snapshots.push_back(ReadAllBytes(book));
    w.Rows.push_back({});
    const CommitStream stream(seed);
    FileOpLog log;
    BookRows rows;
    for (int32_t n = 0; n < commits; ++n) {
        stream.Commit(n, rows, &open);
        w.CommitEnds.push_back(log.Ops.size());
        w.Snapshots.push_back(ReadAllBytes(book));
        w.Rows.push_back(rows);
    }
    w.Ops = log.Ops;
    return w;
}

// The commit a crash at operation k interrupts (1-based: the file holds commit c - 1 or c).
int32_t CommitAt(const RecordedWorkload& w, size_t k) {
    int32_t c = 0;
    while (c < int32_t(w.CommitEnds.size()) && w.CommitEnds[size_t(c)] < k) ++c;
    return std::min<int32_t>(c + 1, int32_t(w.CommitEnds.size()));
}

// Opens the image as the next start of the program would, and checks it. Returns the commit whose
// state it holds, or -1 with a failure reported.
int32_t CheckImage(const TempDir& dir, const RecordedWorkload& w, const CrashFiles& image, int32_t c,
                   const std::string& what) {
    const String book = dir.File("image.qbk");
    const String journal = TABSRollbackJournal::PathFor(book);
    WriteCrashFile(FileSystemName(book), image.at(w.BookPath));
    WriteCrashFile(FileSystemName(journal), image.at(w.JournalPath));
    BookRows rows;
    try {
        BookFile opened(book);
        if (opened.Session().RepairNeeded) {
            ADD_FAILURE() << what << ": opens with repair needed";
            return -1;
        }
        rows = ReadBookRows(opened);
    } catch (const EABSException& e) {
        ADD_FAILURE() << what << ": does not open: " << e.NativeError() << " " << e.what();
        return -1;
    }
    const std::vector<uint8_t> bytes = ReadAllBytes(book);
    int32_t holds = -1;
    for (int32_t s : {c - 1, c})
        if (bytes == w.Snapshots[size_t(s)]) holds = s;
    if (holds < 0) {
        ADD_FAILURE() << what << ": the file is neither commit " << c - 1 << " nor " << c;
        return -1;
    }
    EXPECT_EQ(rows, w.Rows[size_t(holds)]) << what;
    const TABSDatabaseCheckReport report = CheckDatabaseFile(book);
    EXPECT_TRUE(report.Ok()) << what << ": " << (report.Ok() ? "" : report.Problems.front());
    EXPECT_FALSE(FileExists(journal) && FileSize(journal) > 0) << what << ": the journal outlives the open";
    return holds;
}

class CrashRecovery : public ::testing::TestWithParam<int32_t> {};

TEST_P(CrashRecovery, EveryCrashPointOpensAsOneCommitOrTheOther) {
    const int32_t pageSize = GetParam();
    NoDeviceSyncs noSyncs;
    TempDir dir;
    const RecordedWorkload w = Record(dir, pageSize, 27u + uint32_t(pageSize), 30);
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

    std::mt19937 rng(4242u + uint32_t(pageSize));
    std::vector<size_t> points;
    for (size_t k = 0; k <= w.Ops.size(); ++k)
        if (FullSweep() || rng() % std::max<size_t>(1, w.Ops.size() / 60) == 0 || k == w.Ops.size()) points.push_back(k);
    int32_t sawBefore = 0, sawAfter = 0, torn = 0, power = 0;
    CrashFiles killed = w.Initial; // the files a kill at operation k leaves, built up as k grows
    size_t applied = 0;
    for (const size_t k : points) {
        while (applied < k) ApplyFileOp(killed, w.Ops[applied++]);
        const int32_t c = CommitAt(w, k);
        const std::string at = "page size " + std::to_string(pageSize) + ", operation " + std::to_string(k) + " of " +
                               std::to_string(w.Ops.size()) + " (commit " + std::to_string(c) + ")";
        const int32_t held = CheckImage(dir, w, killed, c, "kill at " + at);
        if (held < 0) return;
        (held < c ? sawBefore : sawAfter)++;
        if (auto image = TornImage(w.Initial, w.Ops, k, rng)) {
            ++torn;
            if (CheckImage(dir, w, *image, c, "torn write at " + at) < 0) return;
        }
        for (int s = 0; s < PowerSubsets(); ++s) {
            ++power;
            if (CheckImage(dir, w, PowerLossImage(w.Initial, w.Ops, k, rng), c, "power loss at " + at) < 0) return;
        }
    }
    EXPECT_GT(sawBefore, 0);
    EXPECT_GT(sawAfter, 0);
    EXPECT_GT(torn, 0);
    std::printf("page size %d: %zu operations, %zu crash points, %zu kill, %d torn, %d power-loss images\n",
                pageSize, w.Ops.size(), points.size(), points.size(), torn, power);
}

INSTANTIATE_TEST_SUITE_P(PageSizes, CrashRecovery, ::testing::Values(512, 4096));

// The journal beside the book: private to its owner, gone once the book is closed, and a read-only
// opener that finds an unfinished commit refuses instead of reading a half-written book.
TEST(RollbackJournal, PrivateTemporaryAndRefusedToReadOnlyOpeners) {
    NoDeviceSyncs noSyncs;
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
        EXPECT_EQ(st.st_size, 0) << "emptied when the commit ended";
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

// A second process makes a stream of commits and is killed (SIGKILL) a few commits in, in the middle of
// whatever it is doing; each time the book opens without repair and holds the rows after some commit
// at or past the last one the process reported, whole, and the next process continues from there.
TEST(CrashRecoveryProcesses, AKilledWriterLeavesEveryCommitWholeOrAbsent) {
    TempDir dir;
    const String book = dir.File("killed.qbk");
    BookFile::Create(book, 512);
    const uint32_t seed = 91;
    const CommitStream stream(seed);
    std::mt19937 rng(17);
    int32_t done = 0;
    for (int round = 0; round < 6; ++round) {
        ChildProcess writer({HelperProgram("BOOK"), FileSystemName(book), "stream", std::to_string(seed),
                             std::to_string(done)});
        ASSERT_TRUE(writer.Started());
        int32_t reported = done;
        for (uint32_t lines = 1 + rng() % 4; lines > 0; --lines) {
            const std::string line = writer.ReadLine();
            ASSERT_EQ(line.rfind("committed ", 0), 0u) << line;
            reported = std::stoi(line.substr(10));
        }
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

} // namespace
} // namespace brimlow
