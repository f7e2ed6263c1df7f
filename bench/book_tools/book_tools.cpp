// The book tools on a large book beside their peers, on bench/book's workload (BookWorkload.h:
// --items items, parts of 1 to 8 KB, 2% with a 60 KB JPEG).
//
// import  older-format books of the workload's rows in versions 6, 4 and 1 (6: the parts as RVF and the
//         style sheet at the end; 4: each part RVF with its styles, mapped into the book's sheet on
//         import; 1: each part as code page 1251 text, made into RVF in the part's template), converted
//         through the main window (question answered, new book built, flushed and renamed, then shown),
//         in recipes per second. Peer, per version: the same older file read by the same item reader and
//         converter into the same book window (the same progress window and tree), the rows inserted into
//         a new SQLite file (page 512 as a new book, WAL, synchronous=FULL, our cache bytes) in one
//         transaction with the style sheet, the file closed, synced and renamed, then reopened and its
//         first item shown in the window. Target: version 6 within 3x of the peer.
// Wall clock (the saves wait for the disk), the sides taking turns at going first, --repeat runs (3), each side
// printed as its median run with the least and greatest.
//
// Usage: book_tools [--items N] [--repeat N] [--dir DIR] [--versions 641] [--quick] (--quick: 1,000 items, one run)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include "BookWorkload.h"
#include "PeerBook.h"
#include "PeerWindow.h"
#include "app/BookImport.h"
#include "app/BookItem.h"
#include "app/BookTables.h"
#include "app/Visual.h"
#include "platform/core/Format.h"
#include "testing/SqlitePeer.h"
#include "app/Config.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "platform/core/CodePage.h"
#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"
#include "richtext/model/RVItemRegistry.h"
#include "testing/Spread.h"
#include "richtext/model/RVRootData.h"
#include "testing/QuickOption.h"

using namespace brimlow;
using namespace brimlow::bookbench;

namespace {

double Seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Le32(std::string& out, int32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}
void Counted(std::string& out, const std::string& bytes) {
    Le32(out, static_cast<int32_t>(bytes.size()));
    out += bytes;
}

// Each distinct part in the form a version stores: RVF with its styles (4) or 8-bit text (1).
class TPartForms {
public:
    explicit TPartForms(const std::string& sheet) {
        TMemoryStream s;
        s.WriteBuffer(sheet.data(), static_cast<int64_t>(sheet.size()));
        s.SetPosition(0);
        TColor color = clNone;
        FDoc.LoadRVFFromStream(s, color, nullptr, nullptr);
    }
    const std::string& Of(const std::string& rvf, int version) {
        std::string& known = (version == 1 ? FText : FStyled)[rvf];
        if (!known.empty() || rvf.empty()) return known;
        TMemoryStream in;
        in.WriteBuffer(rvf.data(), static_cast<int64_t>(rvf.size()));
        in.SetPosition(0);
        TColor color = clNone;
        if (!FDoc.LoadRVFFromStream(in, color, nullptr, nullptr)) Fail("a workload part does not read");
        TMemoryStream out;
        if (version == 1) {
            if (!FDoc.SaveTextToStream(u"", out, 80, false, true, false, false)) Fail("no text");
        } else {
            FDoc.SetRVFOptions(TRVFOptions{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                                           TRVFOption::rvfoSaveBinary, TRVFOption::rvfoSaveTextStyles,
                                           TRVFOption::rvfoSaveParaStyles});
            if (!FDoc.SaveRVFToStream(out, false, clNone, nullptr, nullptr)) Fail("no RVF");
        }
        known.assign(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
        return known;
    }

private:
    TRVStyle FStyle;
    TRVRootData FDoc{&FStyle};
    std::map<std::string, std::string> FStyled, FText;
};

std::string OldBook(const std::vector<Item>& items, int version, const std::string& sheet, TPartForms& forms) {
    std::string out = "TRAVOSK";
    out += static_cast<char>(version);
    out += '\0';
    Le32(out, static_cast<int32_t>(items.size()));
    for (const Item& it : items) {
        out += static_cast<char>(it.ItemType);
        Le32(out, it.ID);
        Le32(out, it.ParentID);
        Counted(out, StringToAnsi(Utf8ToUtf16(it.Name)));
        for (const std::string& part : it.Parts) Counted(out, version >= 5 ? part : forms.Of(part, version));
        const int mark = version == 1 && it.Mark > 0 ? it.Mark - 1 : it.Mark;
        out += std::string{static_cast<char>(mark), 0, 0, 0, 0, 0, 0, 0};
    }
    if (version >= 5) out += sheet;
    return out;
}

double ImportOurs(const std::string& oldFile, const std::string& newBook, THeadlessDialogs& dialogs) {
    std::filesystem::remove(newBook);
    dialogs.FileNames = {FromFileSystemName(newBook)};
    dialogs.Messages.clear();
    TBrimlowMainForm main;
    const double t = Seconds([&] { main.LoadFile(FromFileSystemName(oldFile)); });
    for (const auto& m : dialogs.Messages)
        if (m.Type != TMsgDlgType::mtConfirmation) Fail("import said: " + Utf16ToUtf8(m.Text));
    if (main.BookForms().empty() || !main.BookForms().front()->HasBook()) Fail("no book imported");
    return t;
}


// The peer's import of an older file (see the header): what ours does around the database, with the same
// components, and SQLite for the book.
double ImportPeer(const std::string& oldFile, const std::string& newBook) {
    std::filesystem::remove(newBook);
    const std::string temporary = newBook + ".new";
    for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(temporary + end);
    TBrimlowMainForm main;
    TBookForm* form = nullptr;
    const double t = Seconds([&] {
        form = MakeBookWindow(main);
        form->TreeView->setUpdatesEnabled(false);
        TVisual progress(form);
        TFileStream file(FromFileSystemName(oldFile), fmOpenRead);
        TControlBookItemConverter converter(*form->tmpRV);
        TBookItem item;
        const int version = ReadOldBookVersion(file);
        sqlite3* db = nullptr;
        if (sqlite3_open(temporary.c_str(), &db) != SQLITE_OK) Fail("sqlite open");
        PeerExec(db, ("PRAGMA page_size=" + std::to_string(kNewBookPageSize) + "; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;").c_str());
        testing::PeerMatchCache(db, kNewBookPageSize);
        testing::PeerMatchCheckpoint(db, kNewBookPageSize);
        PeerExec(db, "CREATE TABLE Recipes (ID INTEGER PRIMARY KEY, ParentID INTEGER, ItemType INTEGER, Mark INTEGER, "
                     "Name TEXT, Level INTEGER, SortCode INTEGER, Descr BLOB, Struct BLOB, Cook BLOB, Comment BLOB); "
                     "CREATE TABLE Settings (Version SMALLINT NOT NULL, Styles BLOB); INSERT INTO Settings VALUES (6, NULL)");
        PeerExec(db, "BEGIN");
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT INTO Recipes (ID, ParentID, ItemType, Mark, Name, Level, SortCode, Descr, Struct, "
                                    "Cook, Comment) VALUES (?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr) != SQLITE_OK)
            Fail("sqlite prepare");
        const int32_t count = ReadOldBookCount(file);
        const String shortName = ExtractFileName(FromFileSystemName(oldFile));
        progress.Start(u"Конвертация", u"Открывается \"" + shortName + u"\"", 0, count);
        for (int32_t i = 1; i <= count; ++i) {
            progress.NextVisual();
            item.LoadFromStream(file, version, converter);
            TTreeNode* parent = item.ParentID != 0 ? form->FindNodeByID(item.ParentID) : nullptr;
            const int level = parent ? parent->Level() + 1 : 0;
            const int sortCode = parent ? parent->childCount() : form->TreeView->topLevelItemCount();
            const String name = AnsiToString(item.Name);
            const std::string utf8 = Utf16ToUtf8(name);
            sqlite3_bind_int(st, 1, item.ID);
            sqlite3_bind_int(st, 2, item.ParentID);
            sqlite3_bind_int(st, 3, static_cast<int>(item.ItemType));
            sqlite3_bind_int(st, 4, item.MarkValue());
            sqlite3_bind_text(st, 5, utf8.data(), static_cast<int>(utf8.size()), SQLITE_STATIC);
            sqlite3_bind_int(st, 6, level);
            sqlite3_bind_int(st, 7, sortCode);
            for (int k = 0; k < 4; ++k) {
                TMemoryStream& part = item.Part(static_cast<TItemPart>(k));
                if (part.Size() == 0) sqlite3_bind_null(st, 8 + k);
                else sqlite3_bind_blob(st, 8 + k, part.Memory(), static_cast<int>(part.Size()), SQLITE_STATIC);
            }
            if (sqlite3_step(st) != SQLITE_DONE) Fail("sqlite insert");
            sqlite3_reset(st);
            form->AddTreeNode(item.ID, item.ParentID, name, item.MarkValue(), item.ItemType);
            progress.SetText(Format(u"Открывается \"%s\"\n\rзагружено элементов %d из %d", shortName, i, count));
        }
        sqlite3_finalize(st);
        // The style sheet at the end of versions 5 and 6, stored as the window stores it.
        if (version >= 5 && file.Position() < file.Size()) (void)LoadDocument(*form->tmpRV, file);
        const RawBytes sheet = form->StyleSheetRVF();
        sqlite3_prepare_v2(db, "update Settings set Styles = ?", -1, &st, nullptr);
        sqlite3_bind_blob(st, 1, sheet.data(), static_cast<int>(sheet.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) Fail("sqlite settings");
        sqlite3_finalize(st);
        PeerExec(db, "COMMIT");
        progress.Stop();
        sqlite3_close(db); // the log written back into the file
        SyncToDisk(FromFileSystemName(temporary), false);
        std::filesystem::rename(temporary, newBook);
        SyncToDisk(FromFileSystemName(std::filesystem::path(newBook).parent_path().string()), true);
        form->TreeView->setUpdatesEnabled(true);
        // The new book opened and its first item shown.
        if (sqlite3_open(newBook.c_str(), &db) != SQLITE_OK) Fail("sqlite open");
        testing::PeerMatchCache(db, kNewBookPageSize);
        {
            const QSignalBlocker quiet(form->TreeView);
            form->TreeView->setCurrentItem(form->TreeView->topLevelItem(0));
        }
        sqlite3_prepare_v2(db, "select Name, ItemType, Descr, Struct, Cook, Comment from Recipes where ID = ?", -1, &st, nullptr);
        TMemoryStream buffer;
        PeerShowItem(*form, st, form->Selected()->Data()->ID, buffer);
        sqlite3_finalize(st);
        sqlite3_close(db);
    });
    // Untimed: the peer's book holds a row for every node of its tree.
    sqlite3* check = nullptr;
    if (sqlite3_open(newBook.c_str(), &check) != SQLITE_OK) Fail("sqlite open");
    const int64_t rows = testing::PeerValue(check, "select count(*) from Recipes");
    sqlite3_close(check);
    if (rows != form->NodeList.Count()) Fail("the peer's book lost rows");
    form->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return t;
}

} // namespace

int main(int argc, char** argv) {
    int32_t count = 10000;
    int repeat = 3;
    std::string dir;
    std::vector<int> versions = {6, 4, 1};
    if (testing::TakeQuickOption(argc, argv)) count = 1000, repeat = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--versions") == 0) {
            versions.clear();
            for (const char* v = argv[i + 1]; *v; ++v)
                if (*v >= '1' && *v <= '6') versions.push_back(*v - '0');
        }
        if (std::strcmp(argv[i], "--items") == 0) count = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ABSEngineStartup();
    RegisterRVItemTypes();
    InstallPictureConverter();
    QTemporaryDir temp(dir.empty() ? QDir::tempPath() + QStringLiteral("/book_tools-XXXXXX")
                                   : QString::fromStdString(dir) + QStringLiteral("/book_tools-XXXXXX"));
    const std::string folder = temp.path().toStdString();
    Config = std::make_unique<TConfig>(std::make_unique<TSettingsStore>(FromQString(temp.filePath(QStringLiteral("settings.ini")))));
    Config->Load();
    THeadlessDialogs dialogs;
    dialogs.DefaultAnswer = true;
    ScopedDialogProvider scope(dialogs);

    std::string sheet;
    const std::vector<Item> items = MakeItems(count, &sheet);
    int32_t recipes = 0;
    for (const Item& it : items) recipes += it.ItemType == 1;
    TPartForms forms(sheet);
    std::map<int, std::string> files;
    for (int v : versions) {
        files[v] = folder + "/old" + std::to_string(v) + ".tbk";
        std::ofstream(files[v], std::ios::binary) << OldBook(items, v, sheet, forms);
    }
    {
        // The process's one-time costs of a first book window are paid here, untimed.
        TBrimlowMainForm warm;
        TBookForm* form = MakeBookWindow(warm);
        QCoreApplication::processEvents();
        form->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::map<int, std::vector<double>> ours, peer;
    for (int r = 0; r < repeat; ++r) {
        // The sides take turns at going first.
        for (int v : versions)
            for (int k = 0; k < 2; ++k) {
                if ((k == 0) == (r % 2 == 0))
                    ours[v].push_back(ImportOurs(files[v], folder + "/new" + std::to_string(v) + ".qbk", dialogs));
                else
                    peer[v].push_back(ImportPeer(files[v], folder + "/peer" + std::to_string(v) + ".sqlite"));
            }
    }
    // Recipes per second of the median run, then the median (least-greatest) seconds; the ratio of the medians.
    const auto figure = [&](const std::vector<double>& runs) {
        const testing::Spread s = testing::SpreadOf(runs);
        char text[96];
        std::snprintf(text, sizeof text, "%10.0f  (%.3f s; %.3f-%.3f)", recipes / s.Median, s.Median, s.Min, s.Max);
        return std::string(text);
    };
    std::printf("import of %d items (%d recipes), %d runs, the sides taking turns at going first; recipes/s of the "
                "median run (its seconds; least-greatest):\n",
                count, recipes, repeat);
    std::printf("  both books: page %d bytes; peer: WAL, synchronous=FULL, %s\n", kNewBookPageSize,
                testing::PeerCacheText(kNewBookPageSize).c_str());
    for (int v : versions) {
        const double median = testing::SpreadOf(ours[v]).Median, peerMedian = testing::SpreadOf(peer[v]).Median;
        std::printf("  version %d: ours %s  peer %s  ours/peer time %.2f%s\n", v, figure(ours[v]).c_str(),
                    figure(peer[v]).c_str(), median / peerMedian,
                    v == 6 ? (median <= 3 * peerMedian ? "  [target met: within 3x]" : "  [target NOT met: 3x]") : "");
    }
    Config.reset();
    ABSEngineShutdown();
    return 0;
}
