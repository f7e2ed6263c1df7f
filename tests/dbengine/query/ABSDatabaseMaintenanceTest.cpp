// Database rewrites of the database component on book files: compaction keeps the rows and gives the
// space back, refusals leave every file as it was, an abort or a failure removes the new file, repair
// of damaged books keeps every reachable row behind a byte-equal backup, and a process killed at any
// named step of a rewrite leaves the old or the new book whole under the name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSDatabaseMaintenance.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSIndexManager.h"
#include "platform/core/CodePage.h"
#include "platform/core/Endian.h"
#include "platform/core/FileLock.h"
#include "platform/core/Files.h"
#include "platform/core/ScopeGuard.h"
#include "testing/BookFile.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/CrashImages.h"
#include "testing/CrashSweep.h"
#include "testing/EngineErrors.h"
#include "testing/RecordingEngineUi.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace database_maintenance_test {

using namespace brimlow::testing;

// A file that cannot be opened gives an empty string, just like an empty file, so tests that care
// about a file's presence also look at the folder's entries or at known content.
std::string Bytes(const String& name) {
    std::ifstream in(FileSystemName(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Replaces the whole content. The stream is closed on return, so the engine or a byte comparison
// may open the file right after the call.
void WriteBytes(const String& name, const std::string& bytes) {
    std::ofstream out(FileSystemName(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}
// Collects bare names, without descending into subfolders. The set makes the result independent of
// the order of the directory listing. Content is not covered, which is why tests compare Bytes as
// well.
std::set<std::string> FolderEntries(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.insert(e.path().filename().string());
    return names;
}

// A book with the rows of a seeded tree (recipes with BLOBs of up to blobSize bytes).
std::vector<BookRecipe> MakeBook(const String& file, int32_t pageSize, int32_t count, size_t blobSize) {
    BookFile::Create(file, pageSize);
    std::vector<BookRecipe> rows = MakeBookTree(count, 7, blobSize);
    // This handle closes on return, so callers can take the file's bytes or open it through the
    // component at once.
    BookFile book(file);
    for (const BookRecipe& r : rows) book.Insert(r);
    return rows;
}

// Rows found by ID that differ from the expected ones, or that are missing (each as "ID").
std::vector<int32_t> RowsNotKept(const String& file, const std::vector<BookRecipe>& rows) {
    // An empty result means that the expected rows are all there and unchanged. Rows in the file
    // that were not expected go unnoticed, so a test that deletes rows has to look for the deleted
    // IDs itself.
    std::vector<int32_t> lost;
    BookFile book(file);
    for (const BookRecipe& r : rows)
        if (!book.FindID(r.ID) || !(book.Current() == r)) lost.push_back(r.ID);
    return lost;
}

// Returns a closed component that shows no forms; tests about the wait form turn silent mode off
// afterwards. Sessions that are alive side by side are given different database names.
std::unique_ptr<TABSDatabase> Database(const String& file, const char16_t* name = u"Maint") {
    auto db = std::make_unique<TABSDatabase>();
    db->SetDatabaseName(name);
    db->SetDatabaseFileName(file);
    db->SetSilentMode(true);
    return db;
}

// Restores the system's free-space query and no step hook at the end of a test.
struct InjectionScope {
    // The query and the hook are set through free functions and would outlive the test. Resetting
    // them in a destructor also covers a test that an ASSERT leaves early, and keeps a lambda that
    // refers to this fixture from being called once the fixture is gone.
    ~InjectionScope() {
        ABSSetFreeSpaceQuery(nullptr);
        ABSSetRewriteStepHook(nullptr);
    }
};

// The order of the members matters: book takes its path from dir, and injections comes last so
// that it is destroyed first, while the path and the folder that an injected lambda may use still
// exist.
struct Maintenance : ::testing::Test {
    TempDir dir;
    String book = dir.File("book.qbk");
    InjectionScope injections;
};

TEST_F(Maintenance, CompactionAfterDeletingHalfTheRowsShrinksTheFileAndKeepsTheRest) {
    std::vector<BookRecipe> rows = MakeBook(book, 512, 240, 3000);
    std::vector<BookRecipe> kept;
    {
        // The block closes the book before the component opens the same file below.
        BookFile b(book);
        for (const BookRecipe& r : rows) {
            if (r.ID % 2 == 0) {
                ASSERT_TRUE(b.FindID(r.ID));
                // FindID has placed the cursor on the row, and the delete acts on the row under
                // that cursor.
                ASSERT_TRUE(b.Table().DeleteRecord(&b.Cursor()));
            } else {
                kept.push_back(r);
            }
        }
    }
    ::chmod(FileSystemName(book).c_str(), 0640);
    // Measured after the deletions, so the comparison is against a file that has already lost half
    // its rows and not against the full book.
    const int64_t before = FileSize(book);
    const std::set<std::string> entries = FolderEntries(dir);
    auto db = Database(book);
    EXPECT_TRUE(db->CompactDatabase());
    // Integer arithmetic: a book of 1,000,000 bytes must come down to 600,000 or less. The limit
    // lies above one half because the BLOB sizes vary between the rows and the book also holds
    // pages that are not row data.
    EXPECT_LE(FileSize(book), before * 60 / 100) << "from " << before;
    EXPECT_TRUE(CheckDatabaseFile(book).Ok());
    EXPECT_EQ(RowsNotKept(book, kept), std::vector<int32_t>{});
    {
        BookFile b(book);
        // RowsNotKept does not report extra rows, so the even IDs are looked up here to show that
        // compaction did not bring deleted rows back.
        for (const BookRecipe& r : rows) {
            if (r.ID % 2 == 0) {
                EXPECT_FALSE(b.FindID(r.ID));
            }
        }
    }
    struct stat st;
    ASSERT_EQ(::stat(FileSystemName(book).c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permission bits";
    EXPECT_EQ(FolderEntries(dir), entries) << "no file left behind";
}

TEST_F(Maintenance, RefusalsComeBeforeAnythingIsWritten) {
    MakeBook(book, 512, 20, 600);
    std::filesystem::create_directory(dir.Path() + "/sub");
    const String other = dir.File("other.qbk");
    MakeBook(other, 512, 3, 100);
    // Both snapshots are taken while the files are closed; each refusal below is held against
    // them.
    const std::string bookBytes = Bytes(book), otherBytes = Bytes(other);
    const std::set<std::string> entries = FolderEntries(dir);
    auto db = Database(book);
    // One component serves all the cases, so each refusal must also leave it closed and usable for
    // the next. The holder stays open to the end of the test and keeps the other book busy
    // throughout.
    auto holder = Database(other, u"Holder");
    holder->Open();
    auto inPlaceHolder = Database(book, u"InPlaceHolder");
    // The cases run in table order and are not independent: the handle mode set on db and the
    // injected free-space query stay in force until a later case changes them.
    const struct {
        const char* rule;
        std::function<void()> run;
        int32_t code;
    } cases[] = {
        {"a named target that is the source in another spelling",
         [&] { db->CompactDatabase(dir.File("sub/../book.qbk")); }, 20340},
        {"a named target another session of this process holds open", [&] { db->CompactDatabase(other); }, 20341},
        {"an in-place source another session of this process holds open",
         [&] {
             inPlaceHolder->Open();
             // RepairDatabase is expected to throw, so the close hangs on the scope's end. Left
             // open, this session would still hold the book when the later cases run.
             ScopeGuard close([&] { inPlaceHolder->Close(); });
             db->SetHandleShared(false);
             String log;
             (void)db->RepairDatabase(book, log);
         },
         20341},
        {"an executable database written over the database", [&] { db->MakeExecutableDatabase(other, book); }, 20342},
        {"an executable database written over the stub", [&] { db->MakeExecutableDatabase(other, other); }, 20342},
        {"too little free space", [&] {
             // One byte short of the book's own size, the closest value that must still be
             // refused: for a book of 100,000 bytes the query answers 99,999.
             ABSSetFreeSpaceQuery([&](StringView) { return std::optional<int64_t>(FileSize(book) - 1); });
             db->CompactDatabase();
         },
         20303},
        {"a repair asks for twice the size (the backup)", [&] {
             // A repair writes the backup and the new book, so the limit doubles: with a book of
             // 100,000 bytes, 199,999 free bytes are one too few. That amount would pass the
             // single-size limit of the case before, which shows that the two limits differ.
             ABSSetFreeSpaceQuery([&](StringView) { return std::optional<int64_t>(2 * FileSize(book) - 1); });
             (void)db->RepairDatabase();
         },
         20303},
        {"a named target in a folder that does not exist",
         [&] {
             // Puts the system's query back in place of the one from the case before, so that the
             // refusal comes from the missing folder and not from a faked shortage of space.
             ABSSetFreeSpaceQuery(nullptr);
             db->CompactDatabase(dir.File("missing/book.qbk"));
         },
         20344},
        {"no connections", [&] {
             String log;
             // The last argument is the number of connections, here zero; the page size of 4096
             // before it is a valid one, as the in-place rewrite test further down uses it too.
             db->ChangeDatabaseSettings(log, false, u"", db->CryptoAlgorithm(), 4096, 8, 0);
         },
         20274},
    };
    // After each refusal the error code, the closed state, both files' bytes and the list of names
    // are checked, so a half-written file is noticed whether it replaced something or was added.
    for (const auto& c : cases) {
        EXPECT_EQ(NativeErrorOf(c.run), c.code) << c.rule;
        EXPECT_FALSE(db->Connected()) << c.rule;
        EXPECT_TRUE(Bytes(book) == bookBytes) << c.rule;
        EXPECT_TRUE(Bytes(other) == otherBytes) << c.rule;
        EXPECT_EQ(FolderEntries(dir), entries) << c.rule;
    }
    // An empty optional means that the space is unknown, which is not the same as zero bytes free.
    // The success also shows that the component still works after all the refusals.
    ABSSetFreeSpaceQuery([](StringView) { return std::nullopt; });
    EXPECT_TRUE(db->CompactDatabase()) << "free space that cannot be told is no refusal";
}

TEST_F(Maintenance, AnAbortedRewriteRemovesItsFileAndKeepsAnExistingTarget) {
    const std::vector<BookRecipe> rows = MakeBook(book, 512, 60, 2000);
    const String target = dir.File("target.qbk");
    // The target exists beforehand with content that is not a book, so the test can tell whether
    // an abort touched it before the new file was complete.
    WriteBytes(target, "an older file under the target's name");
    const std::string bookBytes = Bytes(book);
    const std::set<std::string> entries = FolderEntries(dir);
    auto db = Database(book);
    std::vector<int32_t> seen;
    // A report of 0 percent is let through and the first higher one cancels, so the abort falls
    // into a rewrite that is already under way.
    db->OnCompactProgress = [&](TComponent*, int32_t percent, bool& cont) {
        seen.push_back(percent);
        if (percent > 0) cont = false;
    };
    EXPECT_EQ(NativeErrorOf([&] { db->CompactDatabase(target); }), 30456);
    EXPECT_TRUE(Bytes(target) == "an older file under the target's name");
    EXPECT_TRUE(Bytes(book) == bookBytes);
    EXPECT_EQ(FolderEntries(dir), entries);
    EXPECT_FALSE(db->Connected());
    // Without the handler the same call on the same component has to succeed, which shows that the
    // abort left nothing behind that blocks a second try. This time the older file is replaced.
    db->OnCompactProgress = nullptr;
    EXPECT_TRUE(db->CompactDatabase(target));
    EXPECT_TRUE(CheckDatabaseFile(target).Ok());
    EXPECT_EQ(RowsNotKept(target, rows), std::vector<int32_t>{});
    EXPECT_TRUE(Bytes(book) == bookBytes) << "a compaction into a named file leaves the source";
}

// Abort pressed in the wait form (the dialog layer's view) ends the rewrite the same way.
class AbortingUi : public TABSHeadlessEngineUi {
public:
    // Registers itself as the engine's UI and remembers the one before, which the destructor puts
    // back. Objects of this class must therefore end in the reverse order of their creation.
    AbortingUi() : FPrevious(SetEngineUi(this)) {}
    ~AbortingUi() override { SetEngineUi(FPrevious); }
    struct View : IABSWaitView {
        // Points back to the owner, which must outlive the view; CreateWaitView sets it before
        // handing the view over.
        AbortingUi* Ui;
        void SetMessage(StringView t) override { Ui->Texts.emplace_back(t); }
        void SetProgress(int32_t) override {}
        void ShowForm() override { ++Ui->Shown; }
        void HideForm() override {}
        void MinimizeApplication() override {}
        void RestoreApplication() override {}
        // Presses Cancel from within the message processing, which is where a user's click would
        // arrive. It does nothing while there is no wait form or once the test has cleared
        // AbortNow.
        void ProcessMessages() override {
            if (Ui->AbortNow && Ui->WaitForm()) Ui->WaitForm()->btnCancelClick();
        }
    };
    std::unique_ptr<IABSWaitView> CreateWaitView() override {
        ++ViewsMade;
        auto v = std::make_unique<View>();
        v->Ui = this;
        return v;
    }
    bool AbortNow = true;
    // Counts the views requested. The test reads it to tell whether an operation showed a form at
    // all, since a closed form leaves no other trace.
    int ViewsMade = 0;
    int Shown = 0;
    std::vector<String> Texts;

private:
    IABSEngineUi* FPrevious;
};

TEST_F(Maintenance, AbortInTheWaitFormRemovesTheTargetAndSilentComponentsShowNoForm) {
    const std::vector<BookRecipe> rows = MakeBook(book, 512, 30, 1000);
    const std::string bookBytes = Bytes(book);
    const String target = dir.File("target.qbk");
    // Declared before the component, so it is destroyed after it and is still the registered UI
    // while the component shuts down.
    AbortingUi ui;
    auto db = Database(book);
    db->SetSilentMode(false);
    // The code is the same as for an abort through OnCompactProgress, so callers need not tell the
    // two ways apart.
    EXPECT_EQ(NativeErrorOf([&] { db->CompactDatabase(target); }), 30456);
    EXPECT_FALSE(FileExists(target));
    EXPECT_TRUE(Bytes(book) == bookBytes);
    EXPECT_EQ(ui.ViewsMade, 1);
    EXPECT_EQ(ui.WaitForm(), nullptr) << "closed after the operation";
    ASSERT_FALSE(ui.Texts.empty());
    EXPECT_EQ(ui.Texts.back(), u"Compacting Database...");

    // From here on the view lets operations run to their end; only the silent mode decides whether
    // a form appears.
    ui.AbortNow = false;
    db->SetSilentMode(true);
    EXPECT_TRUE(db->CompactDatabase(target));
    EXPECT_EQ(ui.ViewsMade, 1) << "a silent component shows no wait form";
    EXPECT_EQ(RowsNotKept(target, rows), std::vector<int32_t>{});

    // With silent mode off again the repair makes the second view. The count goes from 1 to 2
    // because the silent compaction in between added none.
    db->SetSilentMode(false);
    (void)db->RepairDatabase();
    EXPECT_EQ(ui.ViewsMade, 2);
    EXPECT_GE(ui.Shown, 1) << "the repair shows its form at once";
}

// The first page a commit writes into the book, taken from a recording of the commit.
TABSFileOp FirstPageWriteOfACommit(const String& file, const BookRecipe& row) {
    NoDeviceSyncs noSyncs;
    const RedoLogCheckpointScope writtenAtOnce(0); // the commit's checkpoint writes the book
    BookFile b(file);
    // Created after the book is open, so the recording starts with the insert and not with the
    // opening. The insert really changes the file, so a caller that needs the state before it must
    // take its copy first.
    FileOpLog log;
    b.Insert(row);
    // Writes to other paths are skipped; the first one that goes to the book itself is the answer.
    for (const TABSFileOp& op : log.Ops)
        if (op.Kind == TABSFileOpKind::fokWrite && op.Path == FileSystemName(file)) return op;
    ADD_FAILURE() << "the commit wrote no page";
    return {};
}

// A used page of the type, from the file's bytes (pages at 380 + p * 512).
std::vector<int32_t> PagesOfType(const std::string& f, uint16_t type) {
    std::vector<int32_t> pages;
    // The condition admits complete pages only. A file of 1404 bytes, which is 380 + 2 * 512,
    // yields pages 0 and 1, and a cut-off page at the end is never read.
    for (size_t p = 0; 380 + (p + 1) * 512 <= f.size(); ++p) {
        const size_t at = 380 + p * 512;
        // A page starts with the four bytes ABSP and carries its type as a 16-bit little-endian
        // number at byte 8. The layout here holds for books with 512-byte pages.
        if (f.compare(at, 4, "ABSP") == 0 && LoadLE<uint16_t>(reinterpret_cast<const uint8_t*>(&f[at + 8])) == type)
            pages.push_back(int32_t(p));
    }
    return pages;
}

TEST_F(Maintenance, RepairOfDamagedBooksKeepsEveryReachableRowBehindAByteEqualBackup) {
    const String original = dir.File("original.qbk");
    std::vector<BookRecipe> rows = MakeBook(original, 512, 40, 900);
    // At 3000 bytes the value cannot fit into one 512-byte page, so its damaged page count
    // concerns a chain of several pages.
    rows[4].Blobs[2] = std::string(3000, 'L'); // a large value (a page list of its own)
    int32_t idxRoot = -1;
    TABSPageItemID large;
    {
        BookFile b(original);
        ASSERT_TRUE(b.FindID(rows[4].ID));
        b.Fill(rows[4]);
        ASSERT_TRUE(b.Post(false));
        // The row is looked up again after the post so that the buffer holds the stored row, from
        // which the next line takes the six-byte reference to the large value.
        ASSERT_TRUE(b.FindID(rows[4].ID));
        large = LoadPageItemID({b.Buffer() + b.Field(7).MemoryOffset, 6}, 0);
        idxRoot = b.Table().IndexManager()->IndexDefs().GetIndexDef(0)->RootPageNo;
    }
    // Must be taken before the commit is recorded below, because that recording inserts a row into
    // the original. The damage functions all start from this copy.
    const std::string clean = Bytes(original);
    // Turns a page number and an offset in the page's data into a file offset, passing the 380
    // bytes before the first page and the 40-byte page header. Page 2, offset 5 gives 380 + 1024 +
    // 40 + 5 = 1449; a page has 512 - 40 = 472 data bytes.
    auto page = [](int32_t p, int32_t offset) { return size_t(380 + p * 512 + 40 + offset); };
    BookRecipe late;
    // An ID outside the seeded rows. The row belongs to a commit that is cut off, so it is not
    // among the rows the repair has to keep.
    late.ID = 1000;
    late.Name = "cut off";
    late.Blobs[0] = std::string(5000, 'c');
    const TABSFileOp cut = FirstPageWriteOfACommit(original, late);

    const struct {
        const char* damage;
        std::function<void(std::string&)> apply;
        std::set<int32_t> mayBeLost; // rows the damage may take (the log names them)
        // Set when the damage takes the second table out of the table list; the repaired book then
        // has one table instead of two.
        bool settingsLost;
    } cases[] = {
        {"a commit cut off after its first page write",
         [&](std::string& f) {
             f = clean;
             // The commit may place its first page beyond the old end of the file. The file is
             // then lengthened first, as the copy needs the room.
             if (size_t(cut.Offset) + cut.Data.size() > f.size()) f.resize(size_t(cut.Offset) + cut.Data.size());
             std::copy(cut.Data.begin(), cut.Data.end(), f.begin() + cut.Offset);
         },
         {},
         false},
        {"an overwritten index page",
         [&](std::string& f) { f = clean; std::fill(f.begin() + long(page(idxRoot, 0)), f.begin() + long(page(idxRoot, 472)), '\xA5'); },
         {},
         false},
        {"a removed table-list entry",
         [&](std::string& f) {
             f = clean;
             // The table list keeps its first 272-byte entry (Recipes): its sizes (data offsets 1 and 5)
             // drop to one entry and its chain ends on the first page.
             auto u8 = [&](size_t at) { return reinterpret_cast<uint8_t*>(&f[at]); };
             for (int32_t p : PagesOfType(f, 6))
                 if (LoadLE<uint32_t>(u8(page(p, 1))) == 2 * 272) {
                     StoreLE<uint32_t>(u8(page(p, 1)), 272);
                     StoreLE<uint32_t>(u8(page(p, 5)), 272);
                     StoreLE<int32_t>(u8(size_t(380 + p * 512 + 10)), -1);
                 }
         },
         {},
         true},
        {"a damaged BLOB chain",
         [&](std::string& f) {
             f = clean;
             // The count becomes three higher than the number of pages stored for the value, so
             // the header and the chain contradict each other. Only this row's value is hit.
             f[page(large.PageNo, 22 + 6)] = char(f[page(large.PageNo, 22 + 6)] + 3); // its page count
         },
         {rows[4].ID},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        std::string damaged;
        c.apply(damaged);
        WriteBytes(book, damaged);
        // Shows that the damage is one the check can see; otherwise a case that damaged nothing
        // would pass.
        EXPECT_FALSE(CheckDatabaseFile(book).Ok()) << "flagged before";
        auto db = Database(book, u"Repair");
        String log;
        ASSERT_NO_THROW(log = db->RepairDatabase());
        EXPECT_TRUE(CheckDatabaseFile(book).Ok()) << "clean after";
        // Repeats the check only to print each problem, which the plain yes or no above does not
        // tell.
        for (const auto& p : CheckDatabaseFile(book).Problems) ADD_FAILURE() << p;
        std::vector<BookRecipe> expected;
        for (const BookRecipe& r : rows)
            if (!c.mayBeLost.count(r.ID)) expected.push_back(r);
        EXPECT_EQ(RowsNotKept(book, expected), std::vector<int32_t>{});
        // A row the damage may take has two acceptable outcomes: it is still there unchanged, or
        // the log reports a record. Losing it silently fails.
        for (int32_t id : c.mayBeLost) {
            BookFile b(book);
            // IDs start at 1 in the order of the rows, so ID 5 is found at rows[4].
            if (b.FindID(id) && b.Current() == rows[size_t(id - 1)]) continue;
            EXPECT_NE(log.find(u"Record #"), String::npos) << "the log names what was lost: " << Utf16ToUtf8(log);
        }
        EXPECT_TRUE(Bytes(book + u".bak") == damaged) << "the backup equals the damaged file";
        ASSERT_FALSE(log.empty());
        // Starting two characters before the end skips the log's closing line break and finds the
        // one before the last line. In "a\r\nb\r\n" the search begins at index 4 and stops at 2. A
        // log of one line has no such break, and the search for the backup's name then begins at
        // 0.
        const size_t lastLine = log.rfind(u'\n', log.size() - 2);
        EXPECT_NE(log.find(book + u".bak", lastLine == String::npos ? 0 : lastLine), String::npos)
            << "the log's last line names the backup: " << Utf16ToUtf8(log);
        {
            std::vector<String> tables;
            db->GetTablesList(tables);
            EXPECT_EQ(tables.size(), c.settingsLost ? 1u : 2u);
        }
        // Removed so that the next case's comparison can only be met by a backup which that case
        // made itself.
        std::filesystem::remove(FileSystemName(book + u".bak"));
    }
}

TEST_F(Maintenance, ABookNotClosedCorrectlyOpensThroughTheRepair) {
    const std::vector<BookRecipe> rows = MakeBook(book, 512, 20, 500);
    std::string bytes = Bytes(book);
    bytes[42] = 1; // WriteChangesState: a commit in progress
    WriteBytes(book, bytes);
    TRecordingEngineUi ui;
    auto db = Database(book);
    db->SetSilentMode(false);
    // Answers yes to the question that comes up when the flagged book is opened; Open then repairs
    // the book and goes on to connect.
    db->OnNeedRepair = [](TComponent*, bool& doRepair) { doRepair = true; };
    db->Open();
    EXPECT_TRUE(db->Connected());
    db->Close();
    // The backup still carries the flag byte, so it was taken before the repair changed anything.
    EXPECT_TRUE(Bytes(book + u".bak") == bytes);
    EXPECT_TRUE(CheckDatabaseFile(book).Ok());
    EXPECT_EQ(RowsNotKept(book, rows), std::vector<int32_t>{});
    ASSERT_FALSE(ui.Calls.empty());
    EXPECT_EQ(ui.Calls.front(), u"wait: Repairing Database...");
    EXPECT_EQ(ui.Calls.back().rfind(u"warning: ", 0), 0u) << "the log is shown";
    EXPECT_NE(ui.Calls.back().find(u".bak"), String::npos);
    db->Open();
    EXPECT_TRUE(db->Connected()) << "the repaired book opens without a question";
    // The second Open adds no wait entry, so the count stays at the one from the first: the
    // repaired book no longer carries the flag.
    EXPECT_EQ(std::count_if(ui.Calls.begin(), ui.Calls.end(), [](const String& s) { return s.rfind(u"wait: ", 0) == 0; }), 1);
}

TEST_F(Maintenance, PasswordAndPageSizeChangesRewriteTheBookInPlace) {
    const std::vector<BookRecipe> rows = MakeBook(book, 512, 30, 1500);
    auto db = Database(book);
    // The returned text is the log of the rewrite; an empty one means that there was nothing to
    // report.
    EXPECT_EQ(db->ChangePassword(u"секрет", TABSCryptoAlgorithm::craRijndael_128), u"");
    EXPECT_FALSE(CheckDatabaseFile(book).ContentChecked) << "enciphered now";
    // The check takes the password as bytes, so the Cyrillic text is converted with the active
    // code page first.
    EXPECT_TRUE(CheckDatabaseFile(book, StringToMultiByte(GetACP(), u"секрет")).Ok());
    String log;
    // The empty password takes the encryption off again while the page size goes from 512 to 4096
    // and the connections to 20. The checks below therefore read the book without a password.
    EXPECT_TRUE(db->ChangeDatabaseSettings(log, false, u"", db->CryptoAlgorithm(), 4096, 8, 20));
    EXPECT_EQ(log, u"");
    db->Open();
    EXPECT_EQ(db->PageSize(), 4096);
    EXPECT_EQ(db->MaxConnections(), 20);
    db->Close();
    EXPECT_TRUE(CheckDatabaseFile(book).Ok());
    EXPECT_EQ(RowsNotKept(book, rows), std::vector<int32_t>{});
}

TEST_F(Maintenance, ExecutableDatabaseIsTheStubFollowedByTheDatabase) {
    MakeBook(book, 512, 5, 100);
    const String stub = dir.File("stub"), exe = dir.File("book.exe");
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end: six characters and three control bytes make 9.
    WriteBytes(stub, std::string("#!stub\0\1\2", 9));
    ::chmod(FileSystemName(stub).c_str(), 0755);
    // An executable that already exists under the name is replaced as a whole; none of its bytes
    // may remain.
    WriteBytes(exe, "old");
    Database(book)->MakeExecutableDatabase(stub, exe);
    EXPECT_TRUE(Bytes(exe) == Bytes(stub) + Bytes(book));
    struct stat st;
    ASSERT_EQ(::stat(FileSystemName(exe).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// A helper process runs the rewrite and is killed at each named step: the book under the name is the
// old one or the new one, whole.
TEST_F(Maintenance, ARewriteKilledAtAnyStepLeavesTheOldOrTheNewBookWhole) {
    // Listed in the order in which a rewrite passes them. The loop relies on it: once the rename
    // step is reached, the later steps count as renamed too. The word "none" lets the rewrite run
    // to its end.
    const char* steps[] = {kRewriteNewFileCreated, kRewriteTablesCopied, kRewriteNewFileFlushed,
                           kRewriteNewFileRenamed, kRewriteFolderFlushed, "none"};
    for (const char* op : {"compact", "pagesize"}) {
        bool renamed = false;
        for (const char* step : steps) {
            SCOPED_TRACE(std::string(op) + " stopped at " + step);
            // Each round starts from a fresh book with 512-byte pages, since the round before may
            // have left a rewritten one.
            std::filesystem::remove(FileSystemName(book));
            std::vector<BookRecipe> rows = MakeBook(book, 512, 40, 1200);
            {
                BookFile b(book);
                ASSERT_TRUE(b.FindID(3));
                ASSERT_TRUE(b.Table().DeleteRecord(&b.Cursor()));
                // Row 3 stands at index 2, as the IDs start at 1. The deletion also gives the
                // rewrite something to drop, so the new book differs from the old one in its
                // bytes.
                rows.erase(rows.begin() + 2);
            }
            const std::string before = Bytes(book);
            // A real process is needed because a kill must skip destructors and clean-up, which an
            // exception in this process would run. The helper ends with 109 when it stops at the
            // step and with 0 when it finishes.
            const int rc = RunChildProcess({HelperProgram("MAINT"), FileSystemName(book), op, step});
            const bool finished = std::string(step) == "none";
            EXPECT_EQ(rc, finished ? 0 : 109);
            // Compared as text and kept for the rest of the loop: false for the first three steps,
            // true from the rename on.
            renamed = renamed || step == std::string(kRewriteNewFileRenamed);
            // Killed before the rename, the rewrite's new file is still beside the book.
            EXPECT_EQ(FolderEntries(dir).size() > 1, !renamed && !finished);
            if (!renamed && !finished) {
                EXPECT_TRUE(Bytes(book) == before) << "the old book";
            } else {
                EXPECT_FALSE(Bytes(book) == before) << "the new book";
            }
            EXPECT_TRUE(CheckDatabaseFile(book).Ok());
            EXPECT_EQ(RowsNotKept(book, rows), std::vector<int32_t>{});
            {
                // The block destroys the component before the folder is listed, so files that
                // exist only while the book is open do not count.
                auto db = Database(book);
                db->Open();
                // The page size tells the two books apart: 4096 appears only if the page size was
                // being changed and the new file had already taken the name.
                EXPECT_EQ(db->PageSize(), std::string(op) == "pagesize" && (renamed || finished) ? 4096 : 512);
            }
            // Opening the book removed what the killed rewrite left.
            EXPECT_EQ(FolderEntries(dir), std::set<std::string>{"book.qbk"});
        }
    }
}

// The clean-up of what killed rewrites left removes only files it can prove are a rewrite's and that no
// process holds.
TEST_F(Maintenance, StaleRewriteFilesGoAndAnythingElseStays) {
    MakeBook(book, 512, 5, 100);
    const std::string signature(kABSSignature);
    auto make = [&](const char* name, const std::string& bytes) { WriteBytes(dir.File(name), bytes); };
    // Stale: empty (killed before the engine wrote), a book with its journal, a journal alone.
    make("book.qbk.Ab12Cd", "");
    // The signature at the start is what marks the content as a book; the filler after it is no
    // valid database and need not be.
    make("book.qbk.Zz99Yy", signature + std::string(600, '\1'));
    make("book.qbk.Zz99Yy-journal", "journal bytes");
    make("book.qbk.Qq12Ww-journal", "journal bytes");
    // Not a rewrite's name, or not this book's.
    make("book.qbk.Ab12C", "");
    make("book.qbk.Ab_2Cd", "");
    make("book.qbk.Ab12Cd7", "");
    make("book.qbk.bak", "");
    make("other.qbk.Ab12Cd", "");
    make("book.qbkAb12Cd", "");
    // A rewrite's name but not its content; a symbolic link; a pipe; a second link of a file.
    make("book.qbk.Te11Xt", "a text of the user's, not a book");
    make("elsewhere", "");
    // The link leads to an empty file, which would count as stale if the clean-up followed the
    // link instead of looking at the entry itself.
    ASSERT_EQ(::symlink(FileSystemName(dir.File("elsewhere")).c_str(), FileSystemName(dir.File("book.qbk.Li22Nk")).c_str()), 0);
    // Opening a pipe for reading can block until a writer appears, so the clean-up has to
    // recognise it without such an open.
    ASSERT_EQ(::mkfifo(FileSystemName(dir.File("book.qbk.Pi55Pe")).c_str(), 0600), 0);
    make("linked", signature);
    // The content is a book's, yet the file has a second name in the folder, so it is not one that
    // a rewrite made for itself.
    ASSERT_EQ(::link(FileSystemName(dir.File("linked")).c_str(), FileSystemName(dir.File("book.qbk.Hh33Ll")).c_str()), 0);
    // Held: open through a file handle of the engine; the new file of a rewrite that is alive.
    make("book.qbk.Op44En", signature);
    TFileHandle open;
    ASSERT_TRUE(open.Open(dir.File("book.qbk.Op44En"), TFileAccess::faRead, TFileShare::fsDenyNone));
    auto live = std::make_unique<TABSNewFileBeside>(book);
    // The name is made up by the object, so it is read back here for the comparison further down.
    const std::string liveName = FileSystemName(ExtractFileName(live->Name()));

    // The expectation is the listing before the clean-up minus the four stale names. Each erase
    // must return 1, which proves that the file was there to be removed.
    std::set<std::string> kept = FolderEntries(dir);
    for (const char* gone : {"book.qbk.Ab12Cd", "book.qbk.Zz99Yy", "book.qbk.Zz99Yy-journal", "book.qbk.Qq12Ww-journal"})
        ASSERT_EQ(kept.erase(gone), 1u) << gone;
    // Journals count as files of their own: the empty file, the book with its journal and the lone
    // journal make 1 + 2 + 1 = 4.
    EXPECT_EQ(ABSRemoveStaleRewriteFiles(book), 4);
    EXPECT_EQ(FolderEntries(dir), kept);

    // Once the holders let go, those two are stale as well; the live rewrite's file goes with its maker.
    open.Close();
    // Destroying the object deletes its file, so the call below finds just the one whose handle
    // was closed and returns 1.
    live.reset();
    EXPECT_EQ(kept.erase(liveName), 1u);
    kept.erase("book.qbk.Op44En");
    EXPECT_EQ(ABSRemoveStaleRewriteFiles(book), 1);
    EXPECT_EQ(FolderEntries(dir), kept);
}

// A rewrite that is alive in another process keeps its new file, also at the step where no database
// holds it open any more (flushed, waiting for the rename).
TEST_F(Maintenance, TheNewFileOfARewriteInAnotherProcessIsNeverRemoved) {
    const std::vector<BookRecipe> rows = MakeBook(book, 512, 20, 900);
    // With the prefix "wait:" the helper stops at the step instead of dying there: it reports the
    // step on a line and goes on after it has read one.
    ChildProcess child({HelperProgram("MAINT"), FileSystemName(book), "compact",
                        std::string("wait:") + kRewriteNewFileFlushed});
    ASSERT_TRUE(child.Started());
    // Reading the line is the synchronisation: from here until "go" is sent, the other process
    // stands at the step, and the folder can be examined without a race.
    ASSERT_EQ(child.ReadLine(), std::string("at ") + kRewriteNewFileFlushed);
    const std::set<std::string> during = FolderEntries(dir);
    ASSERT_EQ(during.size(), 2u) << "the book and the rewrite's new file";
    // The file has a rewrite's name and a book's content, so only the living process behind it can
    // keep it from being removed.
    EXPECT_EQ(ABSRemoveStaleRewriteFiles(book), 0);
    EXPECT_EQ(FolderEntries(dir), during);
    ASSERT_TRUE(child.WriteLine("go"));
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(FolderEntries(dir), std::set<std::string>{"book.qbk"});
    EXPECT_TRUE(CheckDatabaseFile(book).Ok());
    EXPECT_EQ(RowsNotKept(book, rows), std::vector<int32_t>{});
}

} // namespace
} // namespace brimlow
