// The book tools on a large book beside their peers, on bench/book's workload (BookWorkload.h:
// --items items, parts of 1 to 8 KB, 2% with a 60 KB JPEG).
//
// import  older-format books of the workload's rows in versions 6, 4 and 1 (6: the parts as RVF and the
//         style sheet at the end; 4: each part RVF with its styles, mapped into the book's sheet on
//         import; 1: each part as code page 1251 text, made into RVF in the part's template), converted
//         through the main window (question answered, new book built, flushed and renamed), in recipes
//         per second; peer: SQLite inserting the same rows (the parts as version 6 stores them) in one
//         transaction with synchronous=FULL. Target: version 6 within 3x of the peer.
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
#include <QTemporaryDir>

#include "BookWorkload.h"
#include "PeerBook.h"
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


double InsertPeer(const std::string& file, const std::vector<Item>& items) {
    std::filesystem::remove(file);
    return Seconds([&] {
        sqlite3* db = nullptr;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("sqlite open");
        PeerExec(db, "PRAGMA page_size=512; PRAGMA synchronous=FULL;");
        InsertPeerRecipes(db, items);
        sqlite3_close(db);
    });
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
    std::map<int, std::vector<double>> ours;
    std::vector<double> peer;
    for (int r = 0; r < repeat; ++r) {
        // The sides take turns at going first.
        const auto runPeer = [&] { peer.push_back(InsertPeer(folder + "/peer.sqlite", items)); };
        if (r % 2 == 1) runPeer();
        for (int v : versions)
            ours[v].push_back(ImportOurs(files[v], folder + "/new" + std::to_string(v) + ".qbk", dialogs));
        if (r % 2 == 0) runPeer();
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
    std::printf("  peer (SQLite, one synced transaction): %s\n", figure(peer).c_str());
    const double peerMedian = testing::SpreadOf(peer).Median;
    for (int v : versions) {
        const double median = testing::SpreadOf(ours[v]).Median;
        std::printf("  version %d: %s  ours/peer time %.2f%s\n", v, figure(ours[v]).c_str(), median / peerMedian,
                    v == 6 ? (median <= 3 * peerMedian ? "  [target met: within 3x]" : "  [target NOT met: 3x]") : "");
    }
    Config.reset();
    ABSEngineShutdown();
    return 0;
}
