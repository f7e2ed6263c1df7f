// The book window on a large book, beside SQLite feeding the same window.
//
// The book: --items items (10,000): a tree of sections and recipes (testing/BookFile.h's shape), every
// recipe with four parts and every section with a description, each part real binary RVF of 1 to 8 KB
// of text written by a rich-text control; 2% of the recipes carry a 60 KB JPEG picture in the
// description. Phases, the same work and data on both sides, on the wall clock (saves wait for the
// disk), the sides taking turns at going first, --repeat runs (3), each phase printed as the median with the
// least and greatest of its runs:
//   create  a new book file and every row inserted with its four parts, flushed
//           (peer: Recipes and Settings, the same columns and BLOBs, the small columns first, ID INTEGER
//           PRIMARY KEY, one transaction)
//   open    the main window opens the book: a book window made, the tree query, the tree filled while the
//           progress window steps once per row, the style sheet read from Settings, the first item
//           shown (peer: the same book window made the same way and filled the same way from the same
//           query over SQLite, the Settings row's style sheet and the first item's row read there)
//   show    --shows (1,000) random items selected in the tree: row located, four parts loaded into the
//           editors, the view composed (peer: the row read by ID, its parts put into the same editors
//           and the view composed the same way)
//   save    --saves (1,000) edit-and-save round trips: a random item selected, a word typed into its
//           description, Save (the item and the style sheet written back, flushed, the log checkpointed
//           into the book) (peer: the item shown the same way, the word typed, the name, four parts and
//           style sheet updated in one transaction, synchronous=FULL, then wal_checkpoint(FULL))
// Both files have the page size of a new book (512 bytes); the peer runs in WAL with its page cache
// the bytes of ours and its checkpoint at our redo log's bound (printed in the header).
// Printed: ours, the peer's, and our / peer ratio; per item for show and save. Targets: open within 2x
// of the peer, show under 5 ms, save under 10 ms.
//
// Usage: book_bench [--items N] [--shows N] [--saves N] [--repeat N] [--dir DIR] [--quick]
// (--quick: 2,000 items, 200 shows, 200 saves, one run)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "BookWorkload.h"
#include "PeerBook.h"
#include "PeerWindow.h"
#include "app/BookTables.h"
#include "app/BookTree.h"
#include "app/Config.h"
#include "app/ItemView.h"
#include "app/RVUtils.h"
#include "app/Visual.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/PictureDecoding.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVParaInfo.h"
#include "richtext/model/RVStyle.h"
#include "testing/BookFile.h"
#include "testing/QuickOption.h"
#include "testing/Spread.h"
#include "testing/SqlitePeer.h"

using namespace brimlow;
using namespace brimlow::bookbench;

namespace {

double Seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --- ours ------------------------------------------------------------------------------------------------

void CreateOurs(const String& file, const std::vector<Item>& items) {
    if (!CreateNewBook(file)) Fail("the book was not created");
    TABSDatabase db;
    db.SetDatabaseName(u"BENCHCREATE");
    db.SetDatabaseFileName(file);
    db.Open();
    TABSTable t;
    t.SetDatabaseName(u"BENCHCREATE");
    t.SetTableName(u"Recipes");
    t.Open();
    for (const Item& it : items) {
        t.Append();
        t.FieldByName(u"ID")->SetAsInteger(it.ID);
        t.FieldByName(u"ParentID")->SetAsInteger(it.ParentID);
        t.FieldByName(u"ItemType")->SetAsInteger(it.ItemType);
        t.FieldByName(u"Mark")->SetAsInteger(it.Mark);
        t.FieldByName(u"Name")->SetAsString(Utf8ToUtf16(it.Name));
        for (int k = 0; k < 4; ++k)
            if (!it.Parts[k].empty()) static_cast<TBlobField*>(t.FieldByName(kParts[k]))->SetAsBytes(it.Parts[k]);
        t.FieldByName(u"Level")->SetAsInteger(it.Level);
        t.FieldByName(u"SortCode")->SetAsInteger(it.SortCode);
        t.Post();
    }
    t.Close();
    db.FlushBuffers();
    db.Close();
}

// The seconds of every run of each phase, on one side.
struct Figures {
    std::vector<double> Create, Open, Show, Save;
};

void RunOurs(const String& file, const std::vector<Item>& items, const std::vector<int32_t>& shows,
             const std::vector<int32_t>& saves, Figures& runs) {
    std::filesystem::remove(FileSystemName(file));
    runs.Create.push_back(Seconds([&] { CreateOurs(file, items); }));
    TBrimlowMainForm main;
    main.resize(1100, 700);
    main.show();
    TBookForm* form = nullptr;
    runs.Open.push_back(Seconds([&] {
        main.LoadFile(file);
        form = main.ActiveBookForm();
        QCoreApplication::processEvents(); // shown
    }));
    if (!form || !form->HasBook() || form->NodeList.Count() != static_cast<int>(items.size())) Fail("the book did not open whole");
    runs.Show.push_back(Seconds([&] {
        for (int32_t id : shows) form->TreeView->setCurrentItem(form->FindNodeByID(id));
    }));
    form->PageControl->setCurrentWidget(form->TabEdit);
    runs.Save.push_back(Seconds([&] {
        for (int32_t id : saves) {
            form->TreeView->setCurrentItem(form->FindNodeByID(id));
            form->edDescr->Format();
            form->edDescr->InsertText(u"соль ");
            form->isModified = true;
            form->Save();
        }
    }));
    form->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// --- the peer ----------------------------------------------------------------------------------------------

constexpr const char* kPeerShowSql = "select Name, ItemType, Descr, Struct, Cook, Comment from Recipes where ID = ?";

void RunPeer(const std::string& file, const std::vector<Item>& items, const std::vector<int32_t>& shows,
             const std::vector<int32_t>& saves, Figures& runs) {
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-shm");
    sqlite3* db = nullptr;
    runs.Create.push_back(Seconds([&] {
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("sqlite open");
        PeerExec(db, ("PRAGMA page_size=" + std::to_string(kNewBookPageSize) + "; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;").c_str());
        testing::PeerMatchCache(db, kNewBookPageSize);
        testing::PeerMatchCheckpoint(db, kNewBookPageSize);
        PeerExec(db, "CREATE TABLE Settings (Version SMALLINT NOT NULL, Styles BLOB); INSERT INTO Settings VALUES (6, NULL)");
        InsertPeerRecipes(db, items);
        sqlite3_close(db);
    }));

    TBrimlowMainForm main;
    main.resize(1100, 700);
    main.show();
    TBookForm* form = nullptr;
    TMemoryStream buffer;
    runs.Open.push_back(Seconds([&] {
        sqlite3_open(file.c_str(), &db);
        testing::PeerMatchCache(db, kNewBookPageSize);
        testing::PeerMatchCheckpoint(db, kNewBookPageSize);
        form = MakeBookWindow(main);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "select count(*) from Recipes", -1, &st, nullptr);
        sqlite3_step(st);
        const int32_t count = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, "select ID, ParentID, ItemType, Mark, Name from Recipes order by Level,SortCode", -1, &st,
                           nullptr);
        TVisual progress(form);
        progress.Start(u"Загрузка", u"Открывается \"bench.sqlite\"", 0, count);
        form->TreeView->setUpdatesEnabled(false);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const TBookItemType type = sqlite3_column_int(st, 2) == static_cast<int>(TBookItemType::biRecipe)
                                           ? TBookItemType::biRecipe
                                           : TBookItemType::biSection;
            form->AddTreeNode(sqlite3_column_int(st, 0), sqlite3_column_int(st, 1),
                              Utf8ToUtf16(reinterpret_cast<const char*>(sqlite3_column_text(st, 4))),
                              static_cast<int16_t>(sqlite3_column_int(st, 3)), type);
            progress.NextVisual();
        }
        sqlite3_finalize(st);
        progress.Stop();
        form->TreeView->setUpdatesEnabled(true);
        // The style sheet, from the Settings row.
        sqlite3_prepare_v2(db, "select Styles from Settings", -1, &st, nullptr);
        if (sqlite3_step(st) != SQLITE_ROW) Fail("sqlite settings");
        (void)LoadPartIntoControl(*form->tmpRV, ColumnBytes(st, 0));
        form->tmpRV->Format();
        sqlite3_finalize(st);
        // The first node selected and its item shown (the window's own showing has no book to read).
        QTreeWidgetItem* first = form->TreeView->topLevelItem(0);
        {
            const QSignalBlocker quiet(form->TreeView);
            form->TreeView->setCurrentItem(first);
        }
        sqlite3_prepare_v2(db, kPeerShowSql, -1, &st, nullptr);
        PeerShowItem(*form, st, form->Selected()->Data()->ID, buffer);
        sqlite3_finalize(st);
        QCoreApplication::processEvents(); // shown
    }));
    if (form->NodeList.Count() != static_cast<int>(items.size())) Fail("the peer's tree is incomplete");
    runs.Show.push_back(Seconds([&] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kPeerShowSql, -1, &st, nullptr);
        for (int32_t id : shows) {
            {
                const QSignalBlocker quiet(form->TreeView);
                form->TreeView->setCurrentItem(form->FindNodeByID(id));
            }
            PeerShowItem(*form, st, id, buffer);
        }
        sqlite3_finalize(st);
    }));
    form->PageControl->setCurrentWidget(form->TabEdit);
    runs.Save.push_back(Seconds([&] {
        // As the window saves (Save): the item and the style sheet written in one transaction, durable,
        // then the log written back into the book file (ours: Checkpoint after FlushBuffers).
        sqlite3_stmt* show = nullptr;
        sqlite3_stmt* item = nullptr;
        sqlite3_stmt* styles = nullptr;
        sqlite3_prepare_v2(db, kPeerShowSql, -1, &show, nullptr);
        sqlite3_prepare_v2(db, "update Recipes set Name = ?, Descr = ?, Struct = ?, Cook = ?, Comment = ? where ID = ?", -1,
                           &item, nullptr);
        sqlite3_prepare_v2(db, "update Settings set Styles = ?", -1, &styles, nullptr);
        ZIdodUvezEdit* editors[] = {form->edDescr, form->edStruct, form->edCook, form->edComment};
        for (int32_t id : saves) {
            {
                const QSignalBlocker quiet(form->TreeView);
                form->TreeView->setCurrentItem(form->FindNodeByID(id));
            }
            PeerShowItem(*form, show, id, buffer);
            form->edDescr->Format();
            form->edDescr->InsertText(u"соль ");
            const std::string name = Utf16ToUtf8(FromQString(form->NameEdit->text()));
            RawBytes parts[4];
            for (int k = 0; k < 4; ++k) parts[k] = SavePartOfControl(*editors[k]);
            const RawBytes sheet = form->StyleSheetRVF();
            PeerExec(db, "BEGIN");
            sqlite3_bind_text(item, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            for (int k = 0; k < 4; ++k)
                sqlite3_bind_blob(item, 2 + k, parts[k].data(), static_cast<int>(parts[k].size()), SQLITE_STATIC);
            sqlite3_bind_int(item, 6, id);
            if (sqlite3_step(item) != SQLITE_DONE) Fail("sqlite update");
            sqlite3_reset(item);
            sqlite3_bind_blob(styles, 1, sheet.data(), static_cast<int>(sheet.size()), SQLITE_STATIC);
            if (sqlite3_step(styles) != SQLITE_DONE) Fail("sqlite update");
            sqlite3_reset(styles);
            PeerExec(db, "COMMIT");
            PeerExec(db, "PRAGMA wal_checkpoint(FULL)");
        }
        sqlite3_finalize(show);
        sqlite3_finalize(item);
        sqlite3_finalize(styles);
    }));
    sqlite3_close(db);
    form->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char** argv) {
    int32_t count = 10000;
    int shows = 1000, saves = 1000, repeat = 3;
    std::string dir;
    if (testing::TakeQuickOption(argc, argv)) count = 2000, shows = 200, saves = 200, repeat = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--items") count = std::atoi(argv[i + 1]);
        else if (a == "--shows") shows = std::atoi(argv[i + 1]);
        else if (a == "--saves") saves = std::atoi(argv[i + 1]);
        else if (a == "--repeat") repeat = std::atoi(argv[i + 1]);
        else if (a == "--dir") dir = argv[i + 1];
        else Fail("usage: book_bench [--items N] [--shows N] [--saves N] [--repeat N] [--dir DIR]");
    }
    if (count < 10 || shows < 1 || saves < 1 || repeat < 1) Fail("bad arguments");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(var, home.path().toUtf8());
    QApplication app(argc, argv);
    ABSEngineStartup();
    RegisterRVItemTypes();
    InstallPictureConverter();
    THeadlessDialogs dialogs;
    ScopedDialogProvider scope(dialogs);
    Config = std::make_unique<TConfig>(std::make_unique<TSettingsStore>(FromQString(home.filePath(QStringLiteral("settings.ini")))));
    Config->Load();
    const std::string folder = dir.empty() ? home.path().toStdString() : dir;

    std::printf("generating %d items ...\n", count);
    const std::vector<Item> items = MakeItems(count);
    size_t bytes = 0;
    for (const Item& it : items)
        for (const std::string& p : it.Parts) bytes += p.size();
    std::printf("%zu bytes of RVF in %d items\n", bytes, count);
    std::printf("both files: page %d bytes; peer: WAL, synchronous=FULL, %s, checkpoint at %lld bytes of WAL\n",
                kNewBookPageSize, testing::PeerCacheText(kNewBookPageSize).c_str(),
                static_cast<long long>(TABSDiskPageManager::RedoLogCheckpointBytes()));
    std::mt19937 rng(7);
    std::vector<int32_t> showIDs, saveIDs;
    for (int i = 0; i < shows; ++i) showIDs.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(count)) + 1);
    for (int i = 0; i < saves; ++i) saveIDs.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(count)) + 1);

    {
        // The process's one-time costs of a first book window (styles, fonts, pictures) are paid here,
        // untimed, rather than by whichever side goes first.
        TBrimlowMainForm warm;
        warm.show();
        TBookForm* form = MakeBookWindow(warm);
        QCoreApplication::processEvents();
        form->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Figures ours, peer;
    for (int r = 0; r < repeat; ++r) {
        // The sides take turns at going first.
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == (r % 2 == 0)) RunOurs(Utf8ToUtf16(folder + "/bench.qbk"), items, showIDs, saveIDs, ours);
            else RunPeer(folder + "/bench.sqlite", items, showIDs, saveIDs, peer);
        }
        std::printf("run %d of %d done\n", r + 1, repeat);
    }
    // Median (least-greatest) of each side in ms, divided by per items; the ratio of the medians.
    const auto row = [](const char* phase, const std::vector<double>& o, const std::vector<double>& p, double per,
                        const char* note) {
        const testing::Spread a = testing::SpreadOf(o), b = testing::SpreadOf(p);
        const int digits = per > 1 ? 3 : 1;
        std::printf("%-8s %10.*f (%.*f-%.*f) %10.*f (%.*f-%.*f) %7.2f   %s\n", phase, digits, a.Median * 1e3 / per, digits,
                    a.Min * 1e3 / per, digits, a.Max * 1e3 / per, digits, b.Median * 1e3 / per, digits, b.Min * 1e3 / per,
                    digits, b.Max * 1e3 / per, a.Median / b.Median, note);
    };
    std::printf("%d runs, the sides taking turns at going first; ms: median (least-greatest); ratio = our median / the "
                "peer's\n",
                repeat);
    std::printf("%-8s %28s %28s %7s\n", "phase", "ours", "peer", "ratio");
    row("create", ours.Create, peer.Create, 1, "");
    row("open", ours.Open, peer.Open, 1, "(target: at most 2)");
    row("show", ours.Show, peer.Show, shows, "per item (target: under 5 ms)");
    row("save", ours.Save, peer.Save, saves, "per item, durable (target: under 10 ms)");
    Config.reset();
    ABSEngineShutdown();
    return 0;
}
