// The shared state of a database file: creating a file, sessions in single-user and multi-user mode,
// the table list, object ids, commit and rollback, the tables lock.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "PageStoreTestSupport.h"
#include "dbengine/query/ABSSession.h"
#include "dbengine/storage/ABSDiskDatabaseData.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSInternalFiles.h"
#include "dbengine/storage/ABSSystemFiles.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace disk_database_data_test {

using namespace brimlow::testing;

// Database datas made by a test and freed with it (none joins the engine-wide list).
class ABSDiskDatabaseDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto data = Make();
        data->CreateDatabase();
    }
    std::unique_ptr<TABSDiskDatabaseData> Make() {
        auto data = std::make_unique<TABSDiskDatabaseData>();
        data->SetDatabaseName(dir.File("book.abs"));
        data->SetPageSize(512);
        data->SetPageCountInExtent(8);
        data->SetMaxSessionCount(8);
        return data;
    }
    static std::unique_ptr<TABSBaseSession> Session(bool multiUser) {
        auto s = std::make_unique<TABSBaseSession>();
        s->MultiUser = multiUser;
        return s;
    }
    TempDir dir;
};

TEST_F(ABSDiskDatabaseDataTest, ANewFileListsItsSystemFilesAndNoTableAndStaysClosed) {
    // The file is closed: another page manager can have it to itself.
    TABSDiskPageManager pm;
    bool readOnly = false, repair = false, multiUser = false;
    pm.OpenDatabase(dir.File("book.abs"), TABSPassword(), readOnly, repair, true, multiUser);
    EXPECT_FALSE(repair);
    EXPECT_EQ(pm.PageSize(), 512);
    TABSSystemDirectory directory(pm);
    directory.LoadDirectory();
    EXPECT_GE(directory.GetFileFirstPageNo(TABSDBFileType::dbftActiveSessionsList), 0);
    EXPECT_GE(directory.GetFileFirstPageNo(TABSDBFileType::dbftTablesList), 0);
    pm.CloseDatabase();

    auto data = Make();
    auto s = Session(false);
    data->ConnectSession(s.get());
    EXPECT_EQ(s->SessionID, 0);
    EXPECT_TRUE(data->IsOpened());
    EXPECT_FALSE(data->ReadOnly());
    EXPECT_FALSE(data->Encrypted());
    EXPECT_EQ(data->MaxSessionCount(), 8) << "taken from the file";
    std::vector<String> tables;
    data->GetTablesList(tables);
    EXPECT_TRUE(tables.empty());
    data->DisconnectSession(s.get());
    EXPECT_FALSE(data->IsOpened()) << "the last session closes the file";
    EXPECT_EQ(NativeErrorOf([&] { data->GetTablesList(tables); }), 20129);
}

TEST_F(ABSDiskDatabaseDataTest, ModesOfOneFileDoNotMix) {
    auto data = Make();
    auto single = Session(false), multi = Session(true);
    data->ConnectSession(single.get());
    EXPECT_EQ(NativeErrorOf([&] { data->ConnectSession(multi.get()); }), 20235);
    data->DisconnectSession(single.get());

    data->ConnectSession(multi.get());
    auto multi2 = Session(true);
    data->ConnectSession(multi2.get());
    EXPECT_NE(multi->SessionID, multi2->SessionID) << "each multi-user session has a slot of its own";
    EXPECT_EQ(data->GetDBFileConnectionsCount(), 2);
    EXPECT_EQ(NativeErrorOf([&] { data->ConnectSession(single.get()); }), 20235);
    // A second open of the file (as another process would) counts the slots of both.
    auto other = Make();
    auto otherSession = Session(true);
    other->ConnectSession(otherSession.get());
    EXPECT_EQ(other->GetDBFileConnectionsCount(), 3);
    other->DisconnectSession(otherSession.get());
    data->DisconnectSession(multi.get());
    data->DisconnectSession(multi2.get());
}

TEST_F(ABSDiskDatabaseDataTest, ASecondSingleUserWriterIsRefusedAndAReaderReads) {
    auto first = Make(), second = Make(), reader = Make();
    auto a = Session(false), b = Session(false), r = Session(false);
    first->ConnectSession(a.get());
    EXPECT_FALSE(first->ReadOnly());
    EXPECT_EQ(NativeErrorOf([&] { second->ConnectSession(b.get()); }), 20330) << "the file is held single-user elsewhere";
    EXPECT_FALSE(second->IsOpened());
    reader->SetReadOnly(true);
    reader->ConnectSession(r.get());
    EXPECT_TRUE(reader->ReadOnly());
    reader->DisconnectSession(r.get());
    first->DisconnectSession(a.get());

    auto third = Make();
    auto c = Session(false);
    third->ConnectSession(c.get());
    EXPECT_FALSE(third->ReadOnly()) << "the single-user hold was released by the last session";
    third->DisconnectSession(c.get());
}

TEST_F(ABSDiskDatabaseDataTest, TheTableListKeepsEntriesAcrossReopening) {
    auto data = Make();
    auto s = Session(false);
    data->ConnectSession(s.get());
    const int32_t id1 = data->GetNewObjectId(), id2 = data->GetNewObjectId();
    EXPECT_NE(id1, id2);
    data->AddTableToList(u"Recipes", {id1, 10, 11, 12});
    data->AddTableToList(u"Settings", {id2, 20, 21, 22});
    data->Commit(kSystemSessionID, true);
    data->RenameTableInList(u"Settings", u"Options");
    data->Commit(kSystemSessionID, false);
    data->DisconnectSession(s.get());

    data->ConnectSession(s.get());
    std::vector<String> tables;
    data->GetTablesList(tables);
    EXPECT_EQ(tables, (std::vector<String>{u"Recipes", u"Options"}));
    const TABSTableListEntry e = data->OpenTableInList(u"recipes");
    EXPECT_EQ(e.TableID, id1);
    EXPECT_EQ(e.MetadataFilePageNo, 10);
    EXPECT_EQ(e.MostUpdatedFilePageNo, 11);
    EXPECT_EQ(e.LocksFilePageNo, 12);
    EXPECT_GT(data->GetNewObjectId(), id2) << "ids keep growing after a reopen";
    data->RemoveTableFromList(u"Options");
    // Not committed: closing the file after the last session drops the change; an open transaction is
    // rolled back first.
    s->InTransaction = true;
    data->DisconnectSession(s.get());
    EXPECT_FALSE(s->InTransaction);
    data->ConnectSession(s.get());
    tables.clear();
    data->GetTablesList(tables);
    EXPECT_EQ(tables.size(), 2u);
    data->DisconnectSession(s.get());
}

// The file grows by a reserve of unused pages; the writer that closes the file last gives the reserve
// back, so the file ends at its last used page. A reader that closes meanwhile writes nothing.
TEST_F(ABSDiskDatabaseDataTest, TheLastWriterToCloseCutsTheUnusedPagesOffTheEnd) {
    const String file = dir.File("book.abs");
    // TotalPageCount and LastUsedPageNo as the file header stores them (offsets 30 and 34).
    auto stored = [&] {
        const std::vector<uint8_t> b = ReadAllBytes(file);
        auto at = [&](size_t o) { return int32_t(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t(b[o + 3]) << 24); };
        return std::tuple{at(30), at(34), int64_t(b.size())};
    };
    auto writer = Make(), reader = Make();
    auto w = Session(false), r = Session(false);
    writer->ConnectSession(w.get());
    TABSDiskPageManager& pm = *writer->DiskPageManager();
    for (int32_t i = 0; i < 200; ++i) TABSPageRef(pm, pm.AddPage(0, ptTableRecord));
    pm.ApplyChanges(0, true);
    const auto [total, lastUsed, bytes] = stored();
    ASSERT_GT(total, lastUsed + 1) << "the file holds a reserve of unused pages while it is written";

    reader->SetReadOnly(true);
    reader->ConnectSession(r.get());
    reader->DisconnectSession(r.get());
    EXPECT_EQ(stored(), std::tuple(total, lastUsed, bytes)) << "a reader changes nothing";

    writer->DisconnectSession(w.get());
    const auto [totalAfter, lastUsedAfter, bytesAfter] = stored();
    EXPECT_EQ(lastUsedAfter, lastUsed);
    EXPECT_EQ(totalAfter, lastUsed + 1);
    EXPECT_EQ(bytesAfter, 380 + int64_t(totalAfter) * 512);

    // The file opens and the last page is still there.
    TABSDiskPageManager check;
    bool readOnly = true, repair = false, multiUser = false;
    check.OpenDatabase(file, TABSPassword(), readOnly, repair, false, multiUser);
    EXPECT_FALSE(repair);
    EXPECT_EQ(check.DBHeader().TotalPageCount, lastUsed + 1);
    EXPECT_EQ(TABSPageRef(check, check.GetPage(0, lastUsed, ptTableRecord))->PageNo(), lastUsed);
    check.CloseDatabase();
}

TEST_F(ABSDiskDatabaseDataTest, TheTablesLockIsHeldByOneOpenerAtATime) {
    auto first = Make(), second = Make();
    auto a = Session(true), b = Session(true);
    first->ConnectSession(a.get());
    second->ConnectSession(b.get());
    first->LockTables();
    EXPECT_FALSE(second->DiskPageManager()->LockTables()) << "the other opener waits";
    first->UnlockTables();
    EXPECT_TRUE(second->DiskPageManager()->LockTables());
    EXPECT_TRUE(second->DiskPageManager()->UnlockTables());
    first->DisconnectSession(a.get());
    second->DisconnectSession(b.get());
}

// Readers of the table list (table opens) share the tables lock; a change of the list takes it alone,
// so it waits for every reader and they wait for it.
TEST_F(ABSDiskDatabaseDataTest, ReadersOfTheTableListShareTheTablesLock) {
    auto first = Make(), second = Make(), third = Make();
    auto a = Session(true), b = Session(true), c = Session(true);
    first->ConnectSession(a.get());
    second->ConnectSession(b.get());
    third->ConnectSession(c.get());
    TABSDiskPageManager& changer = *third->DiskPageManager();
    first->LockTables(true);
    EXPECT_TRUE(second->DiskPageManager()->LockTablesShared()) << "another reader goes on";
    EXPECT_FALSE(changer.LockTables()) << "a change waits for both readers";
    first->UnlockTables();
    EXPECT_FALSE(changer.LockTables());
    EXPECT_TRUE(second->DiskPageManager()->UnlockTables());
    EXPECT_TRUE(changer.LockTables());
    EXPECT_FALSE(first->DiskPageManager()->LockTablesShared()) << "a reader waits for the change";
    EXPECT_TRUE(changer.UnlockTables());
    EXPECT_TRUE(first->DiskPageManager()->LockTablesShared());
    EXPECT_TRUE(first->DiskPageManager()->UnlockTables());
    first->DisconnectSession(a.get());
    second->DisconnectSession(b.get());
    third->DisconnectSession(c.get());
}

} // namespace disk_database_data_test
} // namespace brimlow
