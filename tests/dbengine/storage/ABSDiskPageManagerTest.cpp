// The disk page manager: opening and validating files, the commit bracket in the file header, object
// identifiers and the open modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSCipher.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSLockFiles.h"
#include "platform/core/Clock.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"
#include "testing/CrashImages.h"
#include "testing/CrashSweep.h"
#include "platform/core/Random.h"

namespace brimlow {
namespace disk_page_manager_test {

using namespace brimlow::testing;

// Runs the disk page manager against real files: every test starts from a newly created database,
// then patches bytes, replaces the file or opens it in a certain mode, and looks at the error
// code, the repair flag or the raw bytes. The offsets used belong to the file header, whose 380
// bytes come before pages of 512 bytes. New pages go from AddPage through ApplyChanges into the
// file. Where the stored result matters, the file is read back, opened by another manager or
// handed to the database checker.
class ABSDiskPageManagerTest : public ::testing::Test {
protected:
    void SetUp() override { pages = CreateTestDatabase(file); }
    std::vector<uint8_t> Bytes() const { return ReadAllBytes(file); }
    // Overwrites bytes in place, so the file keeps its length. The patch must lie wholly inside
    // the file, as nothing checks the offset. Patches add up until a test writes the valid bytes
    // back.
    void Patch(size_t offset, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> b = Bytes();
        std::copy(bytes.begin(), bytes.end(), b.begin() + offset);
        WriteAllBytes(file, b);
    }
    // Opens with a manager of its own, so a refused open leaves no state behind for the next
    // attempt.
    int32_t OpenError() {
        TABSDiskPageManager pm;
        return NativeErrorOf([&] { OpenTestDatabase(pm, file); });
    }

    TempDir dir;
    // Has to be declared after dir, because members are initialised in order of declaration and
    // the path is made from dir.
    String file = dir.File("db.abs");
    TABSSystemFilePages pages;
};

TEST_F(ABSDiskPageManagerTest, CommitRaisesStateInsideTheBracket) {
    const std::vector<uint8_t> before = Bytes();
    TABSDiskPageManager pm;
    EXPECT_FALSE(OpenTestDatabase(pm, file));
    pm.ApplyChanges(0); // no changes: nothing is touched
    EXPECT_EQ(Bytes(), before);
    // The unnamed page reference is destroyed at the end of this statement, so the new page is no
    // longer referenced when the commit runs.
    TABSPageRef(pm, pm.AddPage(0, ptTableRecord));
    pm.ApplyChanges(0);
    const std::vector<uint8_t> after = Bytes();
    EXPECT_EQ(LoadLE<int32_t>(after.data() + 38), LoadLE<int32_t>(before.data() + 38) + 1);
    // Byte 42 is 2 once a commit is complete. A value of 1 marks a commit that began and did not
    // end.
    EXPECT_EQ(after[42], 2);
}

// Stops a commit at its second data page.
class FailingPageManager : public TABSDiskPageManager {
public:
    int DataWritesLeft = 1;
    void InternalWritePage(TABSPage* page) override {
        // The page type is tested first, so header and system pages do not use up the count. With
        // a start value of 1, the first record page sees 1 and passes, the second sees 0 and
        // throws, and the third would see -1 and pass, so the failure happens once.
        if (page->PageHeader().PageType() == ptTableRecord && DataWritesLeft-- == 0)
            throw std::runtime_error("injected write failure");
        TABSDiskPageManager::InternalWritePage(page);
    }
};

// The only writer keeps its allocations for the commit: the file is byte for byte as before. A shared
// file's allocations reached it on their own and are given back by the cancel.
TEST_F(ABSDiskPageManagerTest, AFailedCommitLeavesTheFileAsItWas) {
    for (const bool soleWriter : {true, false}) {
        // Empties the file so that the second round starts from a new database and not from what
        // the first round left.
        WriteAllBytes(file, {});
        pages = CreateTestDatabase(file);
        const std::vector<uint8_t> before = Bytes();
        {
            FailingPageManager pm;
            OpenTestDatabase(pm, file);
            pm.SetSoleWriter(soleWriter);
            for (int i = 0; i < 3; ++i) TABSPageRef(pm, pm.AddPage(0, ptTableRecord));
            EXPECT_THROW(pm.ApplyChanges(0), std::runtime_error);
            // Comes before the manager goes out of scope, because the cancel has to give back what
            // the failed commit had allocated.
            pm.CancelChanges(0);
        }
        // Only the sole writer promises identical bytes. For the shared file it is enough that it
        // opens without repair and passes the checker below.
        if (soleWriter) {
            EXPECT_EQ(Bytes(), before);
        }
        TABSDiskPageManager pm;
        EXPECT_FALSE(OpenTestDatabase(pm, file)) << soleWriter;
        pm.CloseDatabase();
        const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
        EXPECT_TRUE(report.Ok()) << soleWriter << ": " << (report.Ok() ? "" : report.Problems.front());
    }
}

// The only writer's allocations stay in memory until its commit: they wait for no header lock that a
// reader holds, while the commit does. The commit writes each run of adjacent pages with one write.
TEST_F(ABSDiskPageManagerTest, TheOnlyWriterLocksTheHeaderForItsCommitAndWritesRunsOfPagesAtOnce) {
    TABSDiskPageManager pm;
    OpenTestDatabase(pm, file);
    pm.SetSoleWriter(true);
    TABSDiskPageManager reader;
    // These are variables and not literals because OpenDatabase takes them by reference and writes
    // back the mode it really used.
    bool readOnly = true, repair = false, multiUser = false;
    reader.OpenDatabase(file, TABSPassword(), readOnly, repair, false, multiUser);
    ASSERT_TRUE(reader.LockDBHeader());
    ManualClock clock;
    // Lock waits now pass on the manual clock, so the time slept shows whether a call waited,
    // without the test itself waiting.
    ScopedClockOverride useClock(clock);
    std::vector<int32_t> added;
    for (int i = 0; i < 12; ++i) {
        TABSPageRef page(pm, pm.AddPage(0, ptTableRecord));
        page->PageData()[0] = uint8_t(i + 1);
        added.push_back(page->PageNo());
    }
    EXPECT_EQ(clock.TotalSlept(), 0u);
    for (size_t i = 1; i < added.size(); ++i) ASSERT_EQ(added[i], added[i - 1] + 1); // one run
    // The reader still holds the header lock, so the commit waits and gives up with 20213. The
    // twelve pages stay pending, which is why the same call can succeed further down.
    EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(0); }), 20213);
    EXPECT_GT(clock.TotalSlept(), 0u);
    ASSERT_TRUE(reader.UnlockDBHeader());
    reader.CloseDatabase();

    // Created after the failed attempt, so the log holds the operations of the successful commit
    // alone.
    FileOpLog log;
    {
        const RedoLogCheckpointScope writtenAtOnce(0); // the commit's checkpoint writes the book
        pm.ApplyChanges(0);
    }
    // The range covers 12 x 512 = 6144 bytes; end is the first byte after the last page.
    const int64_t first = pm.GetPageOffset(added.front()), end = pm.GetPageOffset(added.back()) + 512;
    int writes = 0;
    for (const TABSFileOp& op : log.Ops) {
        if (op.Kind != TABSFileOpKind::fokWrite || op.Path != FileSystemName(file)) continue;
        const int64_t opEnd = op.Offset + int64_t(op.Data.size());
        // Skips writes that do not touch the run, such as those to the file header.
        if (opEnd <= first || op.Offset >= end) continue;
        ++writes;
        // A write that touches the run must cover all of it. It may reach further on both sides,
        // since neighbouring pages can belong to the same write.
        EXPECT_LE(op.Offset, first);
        EXPECT_GE(opEnd, end);
    }
    EXPECT_EQ(writes, 1);
    pm.CloseDatabase();
    const std::vector<uint8_t> bytes = Bytes();
    for (size_t i = 0; i < added.size(); ++i)
        EXPECT_EQ(bytes[size_t(first) + i * 512 + kDiskPageHeaderSize], uint8_t(i + 1));
    const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
    EXPECT_TRUE(report.Ok()) << (report.Ok() ? "" : report.Problems.front());
}

// A file whose commit stopped halfway without a journal (written by a program that keeps none) takes
// the repair road.
TEST_F(ABSDiskPageManagerTest, InterruptedCommitWithoutJournalNeedsRepair) {
    // Sets the mark of an unfinished commit by hand, without the page changes that would go with
    // it.
    Patch(42, {1});
    TABSDiskPageManager pm;
    EXPECT_TRUE(OpenTestDatabase(pm, file));
    pm.CloseDatabase();
    // The checker still finds the 1, so opening on the repair road reports the damage but does not
    // mend it.
    const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
    ASSERT_FALSE(report.Ok());
    EXPECT_EQ(report.Problems.front(), "WriteChangesState is 1");
}

TEST_F(ABSDiskPageManagerTest, OldVersionNeedsRepair) {
    std::vector<uint8_t> v(8);
    StoreLE<double>(v.data(), 2.5);
    Patch(18, v);
    TABSDiskPageManager pm;
    EXPECT_TRUE(OpenTestDatabase(pm, file));
}

TEST_F(ABSDiskPageManagerTest, InvalidFilesAreRefused) {
    const std::vector<uint8_t> valid = Bytes();
    struct Case {
        size_t Offset;
        std::vector<uint8_t> Bytes;
        int32_t Error;
        const char* Rule;
    };
    // Values are stored with the low byte first: {0x19, 0x01} is 0x0119 = 281, and {0xFE, 0xFF,
    // 0xFF, 0xFF} is -2. A page size of 40 is just the page header, with no byte left for data.
    const Case cases[] = {
        {0, {'X'}, 10470, "signature"},
        {16, {77, 0}, 20237, "HeaderSize"},
        {26, {0, 0}, 20237, "page size 0"},
        {26, {40, 0}, 20237, "page size without data area"},
        {28, {0, 0}, 20237, "no pages per extent"},
        {30, {0xFF, 0xFF, 0xFF, 0xFF}, 20237, "negative page count"},
        {34, {0xFE, 0xFF, 0xFF, 0xFF}, 20237, "last used page below -1"},
        {76, {0x19, 0x01}, 20237, "CryptoHeaderSize 281"},
        {356, {21, 0}, 20237, "LockedByteSize 21"},
        // A clear file's encryption header holds no check block: marked encrypted over it is damage,
        // never a question of the password.
        {43, {0xFF}, 20237, "marked encrypted over an encryption header without a check block"},
    };
    for (const Case& c : cases) {
        WriteAllBytes(file, valid);
        Patch(c.Offset, c.Bytes);
        EXPECT_EQ(OpenError(), c.Error) << c.Rule;
    }
    // Builds on the last case of the table, whose encrypted mark at byte 43 is still in the file.
    // Moving that case up would break this check.
    Patch(76 + 4, {1}); // a check block that is not all zero
    EXPECT_EQ(OpenError(), 30445) << "marked encrypted: the check block does not match";
    SetPageCipherFactory(nullptr);
    EXPECT_EQ(OpenError(), 30440) << "encrypted without a cipher";
    // The factory is set outside any manager, so the null one would stay in force for whatever
    // opens an encrypted file next.
    SetPageCipherFactory(&CreateKeyedPageCipher);
    WriteAllBytes(file, std::vector<uint8_t>(10, 0x41));
    EXPECT_EQ(OpenError(), 10470) << "foreign file";
}

// Counts a crash can leave (an unfinished growth or truncation) open on the repair road, never fail.
TEST_F(ABSDiskPageManagerTest, CountsACrashCanLeaveNeedRepair) {
    const std::vector<uint8_t> valid = Bytes();
    struct Case {
        std::vector<uint8_t> File;
        const char* Rule;
    };
    std::vector<uint8_t> morePages = valid, lastUsedPastEnd = valid, longer = valid;
    // Page numbers start at 0, so the last used page can be at most the page count minus one.
    // Storing the count itself puts it one past the end.
    StoreLE<int32_t>(morePages.data() + 30, LoadLE<int32_t>(valid.data() + 30) + 1);
    StoreLE<int32_t>(lastUsedPastEnd.data() + 34, LoadLE<int32_t>(valid.data() + 30));
    longer.resize(longer.size() + 512);
    const Case cases[] = {
        {morePages, "more pages than the file holds"},
        {lastUsedPastEnd, "last used page at the page count"},
        {std::vector<uint8_t>(valid.begin(), valid.begin() + 380 + 512 * 3), "file cut short"},
        {longer, "file longer than its pages"},
    };
    for (const Case& c : cases) {
        WriteAllBytes(file, c.File);
        TABSDiskPageManager pm;
        bool repair = false;
        // If the open throws, repair keeps its false and the next check fails as well.
        EXPECT_NO_THROW(repair = OpenTestDatabase(pm, file)) << c.Rule;
        EXPECT_TRUE(repair) << c.Rule;
    }
}

TEST_F(ABSDiskPageManagerTest, HeaderAfterPrefixedBytes) {
    std::vector<uint8_t> b(1000, 0x33);
    const std::vector<uint8_t> db = Bytes();
    b.insert(b.end(), db.begin(), db.end());
    WriteAllBytes(file, b);
    TABSDiskPageManager pm;
    EXPECT_FALSE(OpenTestDatabase(pm, file));
    EXPECT_EQ(pm.OffsetToDBHeader(), 1000);
    EXPECT_EQ(pm.OffsetToLockedBytes(), 1356);
    EXPECT_EQ(pm.OffsetToFirstPage(), 1380);
    TABSSystemDirectory directory(pm);
    directory.LoadDirectory();
    // Page numbers count from the first page after the header, so the 1000 bytes in front shift
    // the offsets (1000 + 356, 1000 + 380) but not the numbers.
    EXPECT_EQ(directory.GetFileFirstPageNo(TABSDBFileType::dbftTablesList), pages.TableListPageNo);
}

TEST_F(ABSDiskPageManagerTest, ReadOnlyFileGivesRepeatableFreeIdentifiers) {
    {
        TABSDiskPageManager pm;
        OpenTestDatabase(pm, file);
        // No ApplyChanges follows, yet the identifiers are used up in the file: the later
        // read-only opener starts above 2.
        EXPECT_EQ(pm.GetNextObjectID(), 1);
        EXPECT_EQ(pm.GetNextObjectID(), 2);
    }
    ::chmod(FileSystemName(file).c_str(), 0444);
    const std::vector<uint8_t> before = Bytes();
    TABSDiskPageManager pm;
    bool readOnly = false, repair = false, multiUser = true;
    pm.OpenDatabase(file, TABSPassword(), readOnly, repair, true, multiUser);
    EXPECT_TRUE(readOnly);
    EXPECT_FALSE(multiUser);
    EXPECT_EQ(pm.DatabaseFile().ShareMode(), TABSShareMode::smShareDenyNone); // Exclusive is ignored
    const int32_t a = pm.GetNextObjectID();
    const int32_t b = pm.GetNextObjectID();
    EXPECT_GT(a, 2);
    EXPECT_GT(b, a);
    // The read-only manager hands out rising identifiers from memory and writes none of them back.
    EXPECT_EQ(Bytes(), before);
}

TEST_F(ABSDiskPageManagerTest, OpenModes) {
    bool readOnly = false, repair = false, multiUser = true;
    {
        TABSDiskPageManager pm;
        pm.OpenDatabase(file, TABSPassword(), readOnly, repair, true, multiUser);
        EXPECT_FALSE(multiUser); // exclusive wins
        EXPECT_EQ(pm.DatabaseFile().ShareMode(), TABSShareMode::smExclusive);
        TABSDiskPageManager other;
        EXPECT_EQ(NativeErrorOf([&] { OpenTestDatabase(other, file); }), 20330) << "held by another program";
    }
    // The exclusive open above set this to false, so it must be asked for again.
    multiUser = true;
    TABSDiskPageManager shared;
    shared.OpenDatabase(file, TABSPassword(), readOnly, repair, false, multiUser);
    EXPECT_TRUE(multiUser);
    EXPECT_TRUE(shared.MultiUser());
    EXPECT_EQ(NativeErrorOf([&] { shared.OpenDatabase(file, TABSPassword(), readOnly, repair, false, multiUser); }),
              10462);
}

// Random damage never crashes, hangs or allocates absurdly: every reader ends in an engine error or
// reads something.
TEST_F(ABSDiskPageManagerTest, DamagedFilesFailCleanly) {
    {
        // Stores one table first, so that the damage below can also hit a table list with an entry
        // in it.
        TABSDiskPageManager pm;
        OpenTestDatabase(pm, file);
        TABSTableListFile list(pm);
        list.OpenFile(pages.TableListPageNo);
        list.AddTable(1, "A", -1, -1, -1);
        list.Save();
        pm.ApplyChanges(kSystemSessionID);
    }
    const std::vector<uint8_t> valid = Bytes();
    RandomSource rnd(20240601);
    for (int iteration = 0; iteration < 300; ++iteration) {
        std::vector<uint8_t> b = valid;
        const int changes = 1 + rnd.Next(8);
        for (int i = 0; i < changes; ++i) {
            // Mostly page headers and internal file headers, where the structure lives.
            const int32_t page = rnd.Next(6);
            // About a third of the changes hit the 380 header bytes. The others fall in the first
            // 60 bytes of pages 0 to 5, that is the 40-byte page header and the 20 bytes after it;
            // the highest offset is 380 + 5 x 512 + 59 = 2999.
            const size_t at = rnd.Next(3) == 0 ? size_t(rnd.Next(380)) : 380 + size_t(page) * 512 + rnd.Next(60);
            b[at] = static_cast<uint8_t>(rnd.Next(256));
        }
        WriteAllBytes(file, b);
        // Only the engine's exception type is caught below. Any other exception leaves the test
        // and fails it.
        try {
            TABSDiskPageManager pm;
            OpenTestDatabase(pm, file);
            TABSSystemDirectory directory(pm);
            directory.LoadDirectory();
            TABSActiveSessionsFile sessions(pm);
            sessions.OpenFile(directory.GetFileFirstPageNo(TABSDBFileType::dbftActiveSessionsList));
            TABSTableListFile list(pm);
            list.OpenFile(directory.GetFileFirstPageNo(TABSDBFileType::dbftTablesList));
            std::vector<std::string> names;
            list.GetTablesList(names);
            TABSPageRef(pm, pm.AddPage(0, ptTableRecord));
            pm.ApplyChanges(0);
        } catch (const Exception&) {
        }
        // Stands outside the try block, since the checker has to report damage without throwing,
        // also after a commit was made on the damaged file.
        CheckDatabaseFile(file);
    }
}

} // namespace disk_page_manager_test
} // namespace brimlow
