// Database components and local sessions over database files: which connections share a file's
// database data, creating, opening, deleting and renaming files, transactions, the password road and
// the repair decision.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSDatabaseMaintenance.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/ScopeGuard.h"
#include "testing/BookFile.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/EngineErrors.h"
#include "dbengine/storage/ABSPageCipher.h"
#include "testing/RecordingEngineUi.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace database_component_test {

using namespace brimlow::testing;

// Reads in binary mode, so that comparisons are byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string FileBytes(const String& name) {
    std::ifstream in(FileSystemName(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A database component of the default session for one file.
std::unique_ptr<TABSDatabase> Database(const String& file, const char16_t* name = u"Book") {
    // The component is returned closed, and callers set the page size, password or modes before
    // they open it. Sharing is switched on before the name is set, because setting a name already
    // in use is refused unless both components share.
    auto db = std::make_unique<TABSDatabase>();
    db->SetHandleShared(true); // several components of one test may use one name
    db->SetDatabaseName(name);
    db->SetDatabaseFileName(file);
    return db;
}

// Makes the file through a component of its own, which is gone on return, so nothing in the
// process holds the new file. The ASSERT needs a void function and, on failure, leaves this helper
// but not the calling test.
void CreateFile(const String& file, int32_t pageSize, StringView password = u"") {
    auto db = Database(file, u"Maker");
    db->SetPageSize(pageSize);
    db->SetPassword(password);
    db->CreateDatabase();
    ASSERT_FALSE(db->Connected());
}

// Valid for an open database with a local session: the handle is cast without a check.
TABSDatabaseData* DataOf(TABSDatabase& db) {
    return static_cast<TABSLocalSession*>(db.Handle())->DatabaseData();
}

// Gives each test a fresh unencrypted book with 512-byte pages. The order of the members matters,
// since book is built from dir.
struct ABSDatabaseFiles : ::testing::Test {
    TempDir dir;
    String book = dir.File("book.qbk");
    ABSDatabaseFiles() { CreateFile(book, 512); }
};

TEST_F(ABSDatabaseFiles, EverySpellingOfAFileSharesOneDatabaseDataClosedAtTheLastDisconnect) {
    // The folder must exist, or the path that goes through it and back would not resolve.
    std::filesystem::create_directory(dir.Path() + "/sub");
    std::filesystem::create_symlink(dir.Path() + "/book.qbk", dir.Path() + "/link.qbk");
    const String spellings[] = {
        dir.File("sub/../book.qbk"), // a path through another folder
        dir.File("./book.qbk"),
        dir.File("link.qbk"),        // a symbolic link
    };
    for (const String& other : spellings) {
        // Different database names keep the two components from sharing one session by name, so
        // what they share comes from the file alone.
        auto a = Database(book, u"A");
        auto b = Database(other, u"B");
        a->Open();
        b->Open();
        EXPECT_EQ(DataOf(*a), DataOf(*b)) << FileSystemName(other);
        EXPECT_FALSE(b->ReadOnly()) << "the second connection is not refused the file";
        a->Close();
        EXPECT_NE(DatabaseDataList().FindFile(book), nullptr) << "still open by the second";
        b->Close();
        EXPECT_EQ(DatabaseDataList().FindFile(book), nullptr) << "closed with the last";
    }
    // Letter case names another file here.
    auto upper = Database(dir.File("BOOK.QBK"));
    // Relies on a file system that tells letter case apart, where the upper-case path names no
    // file.
    EXPECT_EQ(ErrorTextOf([&] { upper->Open(); }),
              u"Database file '" + dir.File("BOOK.QBK") + u"' does not exist");
    EXPECT_FALSE(upper->Connected());
}

TEST_F(ABSDatabaseFiles, MultiUserSessionsOfTwoNamesGetTwoDatabaseDatas) {
    TABSLocalSession s1, s2, s1again;
    // All three sessions differ in nothing but the session name and stay connected together. S1
    // and s1 meet in one data, S2 gets another.
    for (auto [s, name] : {std::pair{&s1, u"S1"}, std::pair{&s2, u"S2"}, std::pair{&s1again, u"s1"}}) {
        s->DatabaseName = u"Book";
        s->DatabaseFileName = book;
        s->MultiUser = true;
        s->SessionName = name;
        s->SetConnected(true);
    }
    EXPECT_NE(s1.DatabaseData(), s2.DatabaseData());
    EXPECT_EQ(s1.DatabaseData(), s1again.DatabaseData()) << "session names match letter case aside";
    EXPECT_NE(s1.SessionID, s2.SessionID) << "each data has a connection slot of its own";
    // The count goes by connected sessions, not by datas: three sessions over two datas give 3.
    EXPECT_EQ(s1.GetDBFileConnectionsCount(), 3);

    // A single-user session cannot join a file open multi-user under the same (empty) session name.
    TABSLocalSession single;
    single.DatabaseFileName = book;
    single.SessionName = u"S2";
    EXPECT_EQ(NativeErrorOf([&] { single.SetConnected(true); }), 20235);
    EXPECT_FALSE(single.GetConnected());
}

TEST_F(ABSDatabaseFiles, MemoryAndTempAreMatchedExactlyAndOtherwiseNameFiles) {
    TABSLocalSession s;
    s.DatabaseName = u"memory";
    s.DatabaseFileName = dir.File("memory");
    EXPECT_EQ(DatabaseDataList().FindForSession(s), nullptr) << "\"memory\" is a file name";
    s.DatabaseName = u"MEMORY";
    // The file name set above is still there, but the exact name MEMORY takes precedence and leads
    // to the built-in database data.
    EXPECT_EQ(DatabaseDataList().FindForSession(s), DatabaseDataList().Find(u"MEMORY"));
    s.SetConnected(true);
    // The session is connected, yet the memory database has no file whose connections could be
    // counted.
    EXPECT_EQ(s.GetDBFileConnectionsCount(), 0);
    EXPECT_FALSE(s.GetSuppressDBHeaderErrors());
}

TEST_F(ABSDatabaseFiles, CommitAndRollbackOutsideATransactionFail) {
    auto db = Database(book);
    db->Open();
    EXPECT_EQ(NativeErrorOf([&] { db->Commit(); }), 20229);
    EXPECT_EQ(NativeErrorOf([&] { db->Rollback(); }), 20229);
    db->StartTransaction();
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(ErrorTextOf([&] { db->StartTransaction(); }), u"Database is already within a transaction");
    // That this succeeds shows that the refused second StartTransaction left the first one open.
    db->Rollback();
    EXPECT_FALSE(db->InTransaction());
}

TEST_F(ABSDatabaseFiles, CreatingAFileThisProcessHasOpenFailsAndLeavesItAlone) {
    auto open = Database(book);
    open->Open();
    const std::string before = FileBytes(book);
    // Uses another spelling of the path, so the refusal must come from recognising the file, not
    // from comparing names. The folder in the path is made before CreateDatabase needs it.
    auto maker = Database(dir.File("sub/../book.qbk"), u"Maker");
    std::filesystem::create_directory(dir.Path() + "/sub");
    EXPECT_EQ(NativeErrorOf([&] { maker->CreateDatabase(); }), 20092);
    EXPECT_EQ(FileBytes(book), before);
    // Here the component itself is open, which is refused earlier and with a message of its own.
    EXPECT_EQ(ErrorTextOf([&] { open->CreateDatabase(); }), u"Cannot perform this operation on an open database");
}

TEST_F(ABSDatabaseFiles, OpeningTakesTheFilesSettings) {
    auto db = Database(book);
    EXPECT_EQ(db->PageSize(), 4096);
    // A setting the file should overrule: had opening kept it, the check below would see 7.
    db->SetMaxConnections(7);
    db->Open();
    EXPECT_EQ(db->PageSize(), 512);
    EXPECT_EQ(db->MaxConnections(), 500) << "the count the file was made with";
    EXPECT_EQ(db->GetDBFileConnectionsCount(), 500) << "a single-user connection takes every slot";
}

TEST_F(ABSDatabaseFiles, HandleSharedComponentsShareTheSessionObject) {
    auto a = Database(book);
    auto b = Database(book);
    a->Open();
    b->Open();
    // Both components have the same name and both share, so the second takes over the session of
    // the first instead of making one.
    EXPECT_EQ(a->Handle(), b->Handle());
    b->Close();
    EXPECT_TRUE(a->Connected());
    EXPECT_TRUE(a->Handle()->GetConnected()) << "the first one stays usable";
    a->Close();

    // The component b still has the name Book and still shares. It is a, now not sharing, that
    // makes the name unavailable, and the match ignores letter case.
    a->SetHandleShared(false);
    auto c = std::make_unique<TABSDatabase>();
    c->SetHandleShared(true);
    EXPECT_EQ(ErrorTextOf([&] { c->SetDatabaseName(u"book"); }), u"Duplicate database name 'book'")
        << "tolerated only when both share";
}

TEST_F(ABSDatabaseFiles, TablesListLeavesAClosedDatabaseClosedAndTableExistsOpensIt) {
    auto db = Database(book);
    // The entry put in beforehand would vanish if the call cleared the list first.
    std::vector<String> tables{u"left over"};
    db->GetTablesList(tables);
    EXPECT_EQ(tables, std::vector<String>{u"left over"}) << "a new book has no tables; the list is appended to";
    EXPECT_FALSE(db->Connected());
    EXPECT_FALSE(db->TableExists(u"Recipes"));
    EXPECT_TRUE(db->Connected());

    auto missing = Database(dir.File("none.qbk"), u"None");
    EXPECT_THROW(missing->GetTablesList(tables), EDatabaseError) << "a failure is raised, not a short list";
    EXPECT_FALSE(missing->Connected());
}

TEST_F(ABSDatabaseFiles, DeletingAndRenamingReportFailuresAndNeverReplaceAFile) {
    const String other = dir.File("other.qbk");
    CreateFile(other, 4096);
    const std::string bookBytes = FileBytes(book), otherBytes = FileBytes(other);
    auto db = Database(book);
    // The target already exists. The checks after this compare both files and the component's file
    // name, because a refused rename must change none of them.
    EXPECT_EQ(NativeErrorOf([&] { db->RenameDatabase(other); }), 20307);
    EXPECT_EQ(FileBytes(book), bookBytes);
    EXPECT_EQ(FileBytes(other), otherBytes);
    EXPECT_EQ(db->DatabaseFileName(), book);

    // Holds the book under another name and another spelling of the path, while db itself stays
    // closed. Both operations must therefore notice a holder elsewhere in the process.
    auto holder = Database(dir.File("./book.qbk"), u"Holder");
    holder->Open();
    EXPECT_EQ(NativeErrorOf([&] { db->DeleteDatabase(); }), 20308) << "open in this process";
    EXPECT_EQ(NativeErrorOf([&] { db->RenameDatabase(dir.File("new.qbk")); }), 20308);
    holder->Close();

    const String moved = dir.File("moved.qbk");
    db->RenameDatabase(moved);
    EXPECT_EQ(db->DatabaseFileName(), moved);
    EXPECT_EQ(FileBytes(moved), bookBytes);
    // The rename also updated the component's file name, so this removes the moved file. The
    // second call then finds nothing to delete and fails with a code of its own.
    db->DeleteDatabase();
    EXPECT_FALSE(FileExists(moved));
    EXPECT_EQ(NativeErrorOf([&] { db->DeleteDatabase(); }), 20306);
}

// A test cipher: every byte XORed with a byte derived from the password.
class XorPageCipher : public TABSPageCipher {
public:
    XorPageCipher(uint8_t algorithm, std::string_view password) : FAlgorithm(algorithm), FKey(KeyOf(password)) {}
    TABSCryptoAlgorithm Algorithm() const override { return static_cast<TABSCryptoAlgorithm>(FAlgorithm); }
    // XOR with the same byte twice gives back the original, so encrypting and decrypting are one
    // operation.
    bool EncryptBuffer(uint8_t* b, int32_t size) noexcept override { return Code(b, size); }
    bool DecryptBuffer(uint8_t* b, int32_t size) noexcept override { return Code(b, size); }
    // Compares one-byte keys, not passwords: two passwords with the same key count as equal. The
    // ones used here differ: "right" gives 2, "wrong" 147 and "other" 246. A new test password has
    // to give a further value.
    bool KeyMatches(std::string_view password) noexcept override { return KeyOf(password) == FKey; }
    // Has the form of a page cipher factory, so its address can be installed with
    // SetPageCipherFactory.
    static std::unique_ptr<TABSPageCipher> Make(uint8_t algorithm, std::string_view password) {
        return std::make_unique<XorPageCipher>(algorithm, password);
    }

private:
    static uint8_t KeyOf(std::string_view p) {
        uint8_t k = 0x5A;
        // Works modulo 256. For "a" the start value 90 gives 90 * 31 + 97 = 2887, which is kept as
        // 71.
        for (char c : p) k = static_cast<uint8_t>(k * 31 + static_cast<uint8_t>(c));
        return k;
    }
    bool Code(uint8_t* b, int32_t size) {
        // The byte's position is mixed in: with key 2 the first three bytes are XORed with 2, 3
        // and 4. A buffer must therefore be decrypted from the same start at which it was
        // encrypted.
        for (int32_t i = 0; i < size; ++i) b[i] ^= static_cast<uint8_t>(FKey + i);
        return true;
    }
    uint8_t FAlgorithm;
    uint8_t FKey;
};

// Adds a password-protected file to the plain one. The base constructor has already made book
// before the test cipher is installed.
struct ABSEncryptedBook : ABSDatabaseFiles {
    // Read before the constructor body replaces the factory. The destructor puts it back, because
    // the setting is global and later tests would otherwise get the XOR cipher.
    TABSPageCipherFactory previous = PageCipherFactory();
    String secret = dir.File("secret.qbk");
    ABSEncryptedBook() {
        // Has to come before the file is made, since creating it with a password needs the cipher.
        SetPageCipherFactory(&XorPageCipher::Make);
        CreateFile(secret, 512, u"right");
    }
    ~ABSEncryptedBook() override { SetPageCipherFactory(previous); }
};

TEST_F(ABSEncryptedBook, APasswordIsAskedForUntilTheAnswerIsToStop) {
    auto silent = Database(secret, u"Silent");
    silent->SetSilentMode(true);
    EXPECT_EQ(NativeErrorOf([&] { silent->Open(); }), 30445);
    EXPECT_FALSE(silent->Connected());

    auto handled = Database(secret, u"Handled");
    int calls = 0;
    handled->OnPassword = [&](TComponent* sender, bool& go) {
        ++calls;
        // The handler answers by setting the password on the component that asked. The first
        // answer is wrong, so the open fails once and calls it again.
        static_cast<TABSDatabase*>(sender)->SetPassword(calls == 1 ? u"wrong" : u"right");
        go = true;
    };
    handled->Open();
    EXPECT_EQ(calls, 2) << "a wrong answer asks again";
    EXPECT_TRUE(handled->Connected());
    handled->Close();

    auto prompted = Database(secret, u"Prompted");
    {
        // Stands in for the user while it lives and hands out the passwords in order. The
        // enclosing braces end it before the headless case, which must not be answered by it.
        TRecordingEngineUi ui;
        ui.Passwords = {String(u"wrong"), String(u"right")};
        prompted->Open();
        EXPECT_EQ(ui.Calls, (std::vector<String>{u"password", u"password"}));
        prompted->Close();
    }
    auto headless = Database(secret, u"Headless");
    EXPECT_EQ(NativeErrorOf([&] { headless->Open(); }), 30445) << "the headless prompt cancels";
}

TEST_F(ABSEncryptedBook, ASecondConnectionWithAnotherPasswordFailsAndLeavesTheFirst) {
    auto first = Database(secret, u"First");
    first->SetPassword(u"right");
    first->Open();
    auto second = Database(secret, u"Second");
    // The second component gets a session of its own, so its password is checked although the file
    // is already open.
    second->SetHandleShared(false);
    second->SetPassword(u"other");
    // Without silent mode a wrong password would lead to another request instead of an error.
    second->SetSilentMode(true);
    const String text = ErrorTextOf([&] { second->Open(); });
    EXPECT_EQ(text, u"Database password is invalid. - Native error: 20298");
    EXPECT_EQ(text.find(u"other"), String::npos) << "no password in a message";
    EXPECT_FALSE(second->Connected());
    EXPECT_TRUE(first->Connected());
    std::vector<String> tables;
    first->GetTablesList(tables);
    // The session that failed has been taken off the shared data's list, so it cannot keep the
    // file open after the first closes.
    EXPECT_EQ(DataOf(*first)->SessionList().size(), 1u);
}

TEST_F(ABSDatabaseFiles, AFileNotClosedCorrectlyIsRepairedWhenTheDecisionIsToRepair) {
    // A file whose commit was interrupted: the header's WriteChangesState (byte 42) says 1.
    const String crashed = dir.File("crashed.qbk");
    // The flags decide in turn: silent or noRequest rules out a repair, otherwise a handler
    // decides, and without one the user is asked. In the last two cases handler or userAnswer
    // would favour a repair, which shows that they are not consulted.
    struct Case {
        const char* rule;
        bool silent, noRequest, handler, userAnswer;
        bool repairs;
    };
    const Case cases[] = {
        {"a handler that leaves DoRepair as given repairs", false, false, true, false, true},
        {"the user answers Yes", false, false, false, true, true},
        {"the user answers No", false, false, false, false, false},
        {"silent mode opens without repair", true, false, true, true, false},
        {"no request for repair opens without repair", false, true, true, true, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(FileSystemName(crashed));
        // A backup from an earlier case would make the check for a new one meaningless.
        std::filesystem::remove(FileSystemName(crashed + u".bak"));
        std::filesystem::copy_file(FileSystemName(book), FileSystemName(crashed));
        {
            // The in flag keeps the content: opened for output alone, the file would be emptied.
            // The inner block closes the stream, so the byte is on disk before the file is read
            // again.
            std::fstream f(FileSystemName(crashed), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(42);
            f.put(1);
        }
        const std::string damaged = FileBytes(crashed);
        TRecordingEngineUi ui;
        ui.Answers = {c.userAnswer};
        auto db = Database(crashed, u"Crashed");
        db->SetSilentMode(c.silent);
        db->SetNoRequestAutoRepair(c.noRequest);
        // The handler touches nothing, so the expected repair shows that the flag arrives as true.
        if (c.handler) db->OnNeedRepair = [](TComponent*, bool&) {};
        db->Open();
        EXPECT_TRUE(db->Connected()) << c.rule;
        db->Close();
        // Read after Close, when the file is settled. A repair clears the mark, while opening
        // without one leaves it at 1.
        EXPECT_EQ(FileBytes(crashed)[42] == 1, !c.repairs) << c.rule;
        EXPECT_EQ(FileExists(crashed + u".bak"), c.repairs) << c.rule;
        if (c.repairs) {
            // The backup must hold the file as it was before the repair, with the mark still in
            // it.
            EXPECT_TRUE(FileBytes(crashed + u".bak") == damaged) << c.rule;
        }
        const bool asked = !c.silent && !c.noRequest && !c.handler;
        // A question is one call and a repair three, so the cases give 3, 4, 1, 0 and 0 in order.
        // The recorder is new in each pass and starts from nothing.
        EXPECT_EQ(ui.Calls.size(), (asked ? 1u : 0u) + (c.repairs ? 3u : 0u)) << c.rule; // wait, closed, log
    }
}

TEST_F(ABSDatabaseFiles, AFailedRepairOnOpenRaises20238AndLeavesTheDatabaseClosed) {
    const String crashed = dir.File("crashed.qbk");
    std::filesystem::copy_file(FileSystemName(book), FileSystemName(crashed));
    {
        std::fstream f(FileSystemName(crashed), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(42);
        f.put(1);
    }
    const std::string damaged = FileBytes(crashed);
    // Reports no free space at all. The query is global, so the guard below puts the default back
    // however the test ends.
    ABSSetFreeSpaceQuery([](StringView) { return std::optional<int64_t>(0); }); // the repair cannot run
    ScopeGuard restore([] { ABSSetFreeSpaceQuery(nullptr); });
    TRecordingEngineUi ui;
    auto db = Database(crashed, u"Crashed");
    db->OnNeedRepair = [](TComponent*, bool& doRepair) { doRepair = true; };
    // No address until the program names one; then the message asks the user to write there.
    EXPECT_EQ(ErrorTextOf([&] { db->Open(); }), u"Cannot convert database to the new format. - Native error: 20238");
    const String previous = ABSSetSupportAddress(u"help@example.org");
    ScopeGuard unset([&] { ABSSetSupportAddress(previous); });
    // The second attempt fails just like the first, which shows that the failed repair left the
    // file still marked for repair. The text differs by the address alone.
    EXPECT_EQ(ErrorTextOf([&] { db->Open(); }),
              u"Cannot convert database to the new format. Please contact help@example.org with this issue - Native error: 20238");
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(DatabaseDataList().FindFile(crashed), nullptr);
    EXPECT_TRUE(FileBytes(crashed) == damaged);
}

TEST_F(ABSDatabaseFiles, ShutDownClosesADatabaseLeftOpen) {
    const String left = dir.File("left.qbk");
    BookFile::Create(left, 512);
    auto* db = new TABSDatabase(); // left to the engine, as a program that ends without closing
    db->SetDatabaseName(u"Left");
    db->SetDatabaseFileName(left);
    db->Open();
    // Another process that opens the book single-user meanwhile is told that it is held.
    auto helperOpen = [&] {
        // A real second process is needed, since within one process the two connections would
        // share the database data. The helper prints one line and must end normally, also when the
        // open is refused.
        ChildProcess other({HelperProgram("BOOK"), FileSystemName(left), "single"});
        std::string line = other.ReadLine();
        EXPECT_EQ(other.Finish(), 0);
        return line;
    };
    EXPECT_EQ(helperOpen(), "error 20330");
    ABSEngineShutdown();
    // Starts the engine again at once, because the rest of this test and the tests after it need
    // it running.
    ABSEngineStartup();
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(helperOpen(), "open readonly 0") << "another process has the book to itself";
    // Shutdown closed the component but did not free it, so it is still owned here and deleted by
    // hand.
    delete db;
    EXPECT_EQ(DatabaseDataList().FindFile(left), nullptr);
    auto exclusive = Database(left, u"Exclusive");
    // Exclusive use fails as long as another connection holds the file, which makes it the
    // strictest proof that shutdown and the helper both let go.
    exclusive->SetExclusive(true);
    exclusive->Open();
    EXPECT_TRUE(exclusive->Connected()) << "nothing holds the file any more";
}

} // namespace database_component_test
} // namespace brimlow
