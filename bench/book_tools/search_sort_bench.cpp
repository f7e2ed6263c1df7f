// Whole-book search and sort on a 10,000-recipe book, beside SQLite doing the same work.
//
// The book: testing/BookFile.h's tree of --items items (10,000), names of two to four words (Cyrillic
// and Latin, mixed case), every recipe with four parts of real binary RVF written by a rich-text
// control, in one size band per run: 0.2-2 KB or 1-8 KB of text; 2% of the recipes carry a 60 KB JPEG
// picture in the description. Measured on the wall clock, the sides taking turns, --repeat runs (3),
// the best kept:
//   search  an all-words request of two words that occur nowhere, in the name and all four parts
//           (ours: the book search over the open book's rows, every part read and searched;
//           peer: SQLite, 512-byte pages, one table of the same rows holding each part's plain text
//           upper-cased, every row tested with instr() on the name and the four texts;
//           reference: an FTS5 trigram index of the same texts answering the same request)
//   sort    the whole tree sorted by name, then rating, every row's position stored
//           (ours: the book window's sort, all levels, then every row's Level and SortCode rewritten;
//           peer: a stable sort of the same tree with the same collation, then SQLite rewriting Level
//           and SortCode of every row in one synchronous transaction)
//   jpeg    --pictures (200) 800x600 24-bit bitmaps converted to progressive JPEG pictures of quality 85
//           (ours: the picture compression's conversion of a bitmap; peer: Qt decoding the same BMP bytes
//           and QImageWriter writing them at quality 85, progressive)
// Printed: ours, the peer's, and our / peer ratio. Targets: search under 1 s at 0.2-2 KB and within 2x
// of the peer; sort within 3x of the peer; jpeg within 1.2x of the peer.
//
// Usage: book_tools_search_sort [--items N] [--pictures N] [--repeat N] [--dir DIR] [--detail 1]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "app/BookRows.h"
#include "app/BookSearch.h"
#include "app/BookTables.h"
#include "app/Config.h"
#include "app/RVUtils.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/Collation.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/PictureDecoding.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVParaInfo.h"
#include "richtext/model/RVStyle.h"
#include "testing/BookFile.h"

using namespace brimlow;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "book_tools_search_sort: %s\n", what.c_str());
    std::exit(1);
}

double Seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char16_t* const kWords[] = {u"свекла", u"морковь", u"соль",   u"перец",   u"варить", u"жарить",
                                  u"минут",  u"ложка",   u"сметана", u"мука",   u"тесто",  u"духовка",
                                  u"Salt",   u"pepper",  u"Butter",  u"onion",  u"Ёж",     u"ель"};
const char16_t* const kFields[] = {u"Descr", u"Struct", u"Cook", u"Comment"};

struct Item {
    int32_t ID, ParentID;
    int ItemType, Mark, Level, SortCode;
    String Name;
    std::string Parts[4]; // RVF
    std::string Plain[5]; // the name and the parts' texts, upper-cased, UTF-8
};

// A document: its text and its binary RVF written by a control.
struct Document {
    String Text;
    std::string RVF;
};

class TDocumentMaker {
public:
    TDocumentMaker() {
        FEditor.SetStyle(&FStyle);
        FEditor.SetRVFOptions(TRVFOptions{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                                          TRVFOption::rvfoConvUnknownStylesToZero, TRVFOption::rvfoSaveBinary});
    }
    Document Text(std::mt19937& rng, size_t size) {
        Document d;
        while (d.Text.size() * 2 < size) {
            d.Text += kWords[rng() % std::size(kWords)];
            d.Text += rng() % 12 == 0 ? u"\r\n" : u" ";
        }
        TMemoryStream rvf;
        TextToRVF(d.Text, rvf, FEditor, FFont, FPara);
        d.RVF.assign(reinterpret_cast<const char*>(rvf.Memory()), static_cast<size_t>(rvf.Size()));
        return d;
    }
    Document WithPicture(std::mt19937& rng) {
        Document d;
        d.Text = u"С картинкой";
        TMemoryStream rvf;
        TextToRVF(d.Text, rvf, FEditor, FFont, FPara);
        FEditor.Format();
        if (!FJpeg) {
            const uint32_t seed = static_cast<uint32_t>(rng());
            auto bitmap = TBitmap::FromPixels(220, 220, [seed](int32_t x, int32_t y) {
                uint32_t h = seed ^ (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
                return TColor((h * 2654435761u) & 0xFFFFFF);
            });
            FJpeg = ConvertToJPEG(*bitmap, 90);
            if (!FJpeg) Fail("no JPEG encoder");
        }
        std::unique_ptr<TGraphic> picture = FJpeg->Clone();
        FEditor.InsertPicture("", picture, TRVVAlign::rvvaBaseline);
        rvf.Clear();
        FEditor.SaveRVFToStream(rvf, false);
        d.RVF.assign(reinterpret_cast<const char*>(rvf.Memory()), static_cast<size_t>(rvf.Size()));
        return d;
    }

private:
    TRVStyle FStyle;
    ZIdodUvezEdit FEditor;
    TFontInfo FFont;
    TParaInfo FPara;
    std::unique_ptr<TGraphic> FJpeg;
};

std::string UpperUtf8(const String& s) { return Utf16ToUtf8(AnsiUpperCase(s)); }

std::vector<Item> MakeItems(int32_t count, size_t minSize, size_t maxSize) {
    std::mt19937 rng(20261214u);
    TDocumentMaker maker;
    std::vector<Document> pool;
    for (int i = 0; i < 64; ++i) pool.push_back(maker.Text(rng, minSize + static_cast<size_t>(i) * (maxSize - minSize) / 63));
    std::vector<Document> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(maker.WithPicture(rng));
    std::vector<Item> items;
    for (const testing::BookRecipe& r : testing::MakeBookTree(count, 20261214u, 256)) {
        Item it{r.ID, r.ParentID, r.ItemType, r.Mark, r.Level, r.SortCode, {}, {}, {}};
        const int words = 2 + static_cast<int>(rng() % 3);
        for (int w = 0; w < words; ++w) it.Name += (w ? u" " : u"") + String(kWords[rng() % std::size(kWords)]);
        it.Plain[0] = UpperUtf8(it.Name);
        for (int k = 0; k < 4; ++k) {
            if (k > 0 && it.ItemType != 1) break;
            const Document& d = k == 0 && it.ItemType == 1 && rng() % 50 == 0 ? pictures[rng() % pictures.size()]
                                                                                  : pool[rng() % pool.size()];
            it.Parts[k] = d.RVF;
            it.Plain[k + 1] = UpperUtf8(d.Text);
        }
        items.push_back(std::move(it));
    }
    return items;
}

void WriteBook(const String& file, const std::vector<Item>& items) {
    std::filesystem::remove(FileSystemName(file));
    if (!CreateNewBook(file)) Fail("the book was not created");
    TABSDatabase db;
    db.SetDatabaseName(u"BENCHTOOLS");
    db.SetDatabaseFileName(file);
    db.Open();
    TABSTable t;
    t.SetDatabaseName(u"BENCHTOOLS");
    t.SetTableName(u"Recipes");
    t.Open();
    for (const Item& it : items) {
        t.Append();
        t.FieldByName(u"ID")->SetAsInteger(it.ID);
        t.FieldByName(u"ParentID")->SetAsInteger(it.ParentID);
        t.FieldByName(u"ItemType")->SetAsInteger(it.ItemType);
        t.FieldByName(u"Mark")->SetAsInteger(it.Mark);
        t.FieldByName(u"Name")->SetAsString(it.Name);
        for (int k = 0; k < 4; ++k)
            if (!it.Parts[k].empty()) static_cast<TBlobField*>(t.FieldByName(kFields[k]))->SetAsBytes(it.Parts[k]);
        t.FieldByName(u"Level")->SetAsInteger(it.Level);
        t.FieldByName(u"SortCode")->SetAsInteger(it.SortCode);
        t.Post();
    }
    t.Close();
    db.FlushBuffers();
    db.Close();
}

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) Fail(std::string("sqlite: ") + (error ? error : sql));
}

void WritePeer(const std::string& file, const std::vector<Item>& items) {
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("sqlite open");
    Exec(db, "PRAGMA page_size=512;");
    Exec(db, "CREATE TABLE Recipes (ID INTEGER PRIMARY KEY, ItemType INTEGER, Mark INTEGER, Level INTEGER, "
             "SortCode INTEGER, Name TEXT, Descr TEXT, Struct TEXT, Cook TEXT, Comment TEXT)");
    Exec(db, "CREATE VIRTUAL TABLE Texts USING fts5(Name, Descr, Struct, Cook, Comment, tokenize='trigram')");
    Exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_stmt* fts = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Recipes VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Texts(rowid, Name, Descr, Struct, Cook, Comment) VALUES (?,?,?,?,?,?)", -1, &fts, nullptr);
    for (const Item& it : items) {
        sqlite3_bind_int(st, 1, it.ID);
        sqlite3_bind_int(st, 2, it.ItemType);
        sqlite3_bind_int(st, 3, it.Mark);
        sqlite3_bind_int(st, 4, it.Level);
        sqlite3_bind_int(st, 5, it.SortCode);
        sqlite3_bind_int(fts, 1, it.ID);
        for (int k = 0; k < 5; ++k) {
            sqlite3_bind_text(st, 6 + k, it.Plain[k].data(), static_cast<int>(it.Plain[k].size()), SQLITE_STATIC);
            sqlite3_bind_text(fts, 2 + k, it.Plain[k].data(), static_cast<int>(it.Plain[k].size()), SQLITE_STATIC);
        }
        if (sqlite3_step(st) != SQLITE_DONE || sqlite3_step(fts) != SQLITE_DONE) Fail("sqlite insert");
        sqlite3_reset(st);
        sqlite3_reset(fts);
    }
    sqlite3_finalize(st);
    sqlite3_finalize(fts);
    Exec(db, "COMMIT");
    sqlite3_close(db);
}

// Two words that occur nowhere in the book.
const char16_t* const kMissing = u"ЩЩЩЪ ZQXJ";

bool Detail = false; // --detail: print where the search's time goes

struct Figures {
    double Search = 1e9, Sort = 1e9;
};

void RunOurs(const String& file, Figures& best, size_t& hits) {
    {
        TABSDatabase db;
        db.SetDatabaseName(u"BENCHSEARCH");
        db.SetDatabaseFileName(file);
        db.Open();
        TABSTable recipes, settings;
        for (auto* t : {&recipes, &settings}) t->SetDatabaseName(u"BENCHSEARCH");
        recipes.SetTableName(u"Recipes");
        settings.SetTableName(u"Settings");
        recipes.Open();
        settings.Open();
        TBookRows rows(recipes, settings);
        TRVStyle style;
        style.ResetTextStyles();
        style.ResetParaStyles();
        TBookSearch search(rows, &style);
        best.Search = std::min(best.Search, Seconds([&] {
            hits = search.Run({kMissing, kScopeAll, TSearchType::stAllWords}).size();
        }));
        if (Detail) {
            // Where the time goes: the walk with the names only; the walk reading every part's bytes.
            std::printf("  names only %.1f ms", Seconds([&] { search.Run({kMissing, kScopeName, TSearchType::stAllWords}); }) * 1e3);
            size_t bytes = 0;
            std::printf(", reading every part %.1f ms\n", Seconds([&] {
                            recipes.SetIndexName(u"idxID");
                            for (recipes.First(); !recipes.Eof(); recipes.Next())
                                for (int k = 0; k < 4; ++k) bytes += rows.ReadPart(static_cast<TItemPart>(k)).size();
                        }) * 1e3);
        }
        recipes.Close();
        settings.Close();
        db.Close();
    }
    TBrimlowMainForm main;
    main.resize(1100, 700);
    main.show();
    main.LoadFile(file);
    TBookForm* form = main.ActiveBookForm();
    QCoreApplication::processEvents();
    if (!form || !form->HasBook()) Fail("the book did not open");
    best.Sort = std::min(best.Sort, Seconds([&] { form->SortTree(0, 0); }));
    form->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct PeerNode {
    int32_t ID;
    bool Section;
    int Mark;
    String Name;
    std::vector<size_t> Children;
};

void RunPeer(const std::string& file, const std::vector<Item>& items, Figures& best, double& fts, int& hits) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("sqlite open");
    Exec(db, "PRAGMA synchronous=FULL;");
    const std::string a = Utf16ToUtf8(u"ЩЩЩЪ"), b = "ZQXJ";
    best.Search = std::min(best.Search, Seconds([&] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "select ID from Recipes where ItemType = 1 and "
                           "(instr(Name, ?1) or instr(Descr, ?1) or instr(Struct, ?1) or instr(Cook, ?1) or instr(Comment, ?1)) and "
                           "(instr(Name, ?2) or instr(Descr, ?2) or instr(Struct, ?2) or instr(Cook, ?2) or instr(Comment, ?2))",
                           -1, &st, nullptr);
        sqlite3_bind_text(st, 1, a.data(), static_cast<int>(a.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, b.data(), static_cast<int>(b.size()), SQLITE_STATIC);
        hits = 0;
        while (sqlite3_step(st) == SQLITE_ROW) ++hits;
        sqlite3_finalize(st);
    }));
    fts = std::min(fts, Seconds([&] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "select rowid from Texts where Texts match ?1", -1, &st, nullptr);
        const std::string query = "\"" + a + "\" AND \"" + b + "\"";
        sqlite3_bind_text(st, 1, query.data(), static_cast<int>(query.size()), SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW) ++hits;
        sqlite3_finalize(st);
    }));
    best.Sort = std::min(best.Sort, Seconds([&] {
        // The tree, sorted stably at every level with the same collation, positions renumbered.
        std::vector<PeerNode> nodes;
        std::vector<size_t> top;
        std::vector<size_t> index(items.size() + 1);
        for (const Item& it : items) {
            index[static_cast<size_t>(it.ID)] = nodes.size();
            nodes.push_back({it.ID, it.ItemType == 0, it.Mark, it.Name, {}});
            if (it.ParentID) nodes[index[static_cast<size_t>(it.ParentID)]].Children.push_back(nodes.size() - 1);
            else top.push_back(nodes.size() - 1);
        }
        auto less = [&](size_t x, size_t y) {
            const PeerNode &p = nodes[x], &q = nodes[y];
            if (p.Section != q.Section) return p.Section;
            if (const int c = CollateCompare(p.Name, q.Name, true)) return c < 0;
            return p.Mark > q.Mark;
        };
        std::vector<std::pair<std::vector<size_t>*, int>> stack{{&top, 0}};
        std::vector<std::array<int32_t, 3>> positions; // ID, Level, SortCode
        while (!stack.empty()) {
            auto [list, level] = stack.back();
            stack.pop_back();
            std::stable_sort(list->begin(), list->end(), less);
            for (size_t i = 0; i < list->size(); ++i) {
                positions.push_back({nodes[(*list)[i]].ID, level % 256, static_cast<int32_t>(i)});
                stack.push_back({&nodes[(*list)[i]].Children, level + 1});
            }
        }
        Exec(db, "BEGIN");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "update Recipes set Level = ?, SortCode = ? where ID = ?", -1, &st, nullptr);
        for (const auto& p : positions) {
            sqlite3_bind_int(st, 1, p[1]);
            sqlite3_bind_int(st, 2, p[2]);
            sqlite3_bind_int(st, 3, p[0]);
            if (sqlite3_step(st) != SQLITE_DONE) Fail("sqlite update");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        Exec(db, "COMMIT");
    }));
    sqlite3_close(db);
}

// Noisy 800x600 pictures (a JPEG of them is not trivially small), as BMP bytes.
std::vector<std::string> MakeBitmaps(int count) {
    std::vector<std::string> out;
    std::mt19937 rng(85);
    for (int i = 0; i < count; ++i) {
        const uint32_t seed = static_cast<uint32_t>(rng());
        auto bmp = TBitmap::FromPixels(800, 600, [seed](int32_t x, int32_t y) {
            const uint32_t h = (seed ^ (static_cast<uint32_t>(x / 4) * 73856093u) ^ (static_cast<uint32_t>(y / 4) * 19349663u)) *
                               2654435761u;
            return TColor(((x + (h & 63)) & 0xFF) | (((y + ((h >> 8) & 63)) & 0xFF) << 8) | ((h >> 16) & 0xFF) << 16);
        });
        out.emplace_back(bmp->Data());
    }
    return out;
}

void RunPictures(const std::vector<std::string>& bitmaps, double& ours, double& peer) {
    size_t sink = 0;
    // The document already holds its pictures: ours starts from them, the peer from their bytes.
    std::vector<TBitmap> pictures(bitmaps.size());
    for (size_t i = 0; i < bitmaps.size(); ++i) pictures[i].LoadFromBytes(bitmaps[i]);
    ours = std::min(ours, Seconds([&] {
        for (const TBitmap& bmp : pictures) {
            std::unique_ptr<TJPEGImage> jpeg = ConvertToJPEG(bmp, 85);
            if (!jpeg) Fail("a bitmap was not converted");
            sink += jpeg->Data().size();
        }
    }));
    peer = std::min(peer, Seconds([&] {
        for (const std::string& b : bitmaps) {
            const QImage image = QImage::fromData(QByteArray::fromRawData(b.data(), static_cast<qsizetype>(b.size())), "BMP");
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpg");
            writer.setQuality(85);
            writer.setProgressiveScanWrite(true);
            if (image.isNull() || !writer.write(image)) Fail("the peer did not convert");
            sink += static_cast<size_t>(bytes.size());
        }
    }));
    if (sink == 0) Fail("nothing written");
}

} // namespace

int main(int argc, char** argv) {
    int32_t count = 10000;
    int pictures = 200;
    int repeat = 3;
    std::string dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--items") count = std::atoi(argv[i + 1]);
        else if (a == "--repeat") repeat = std::atoi(argv[i + 1]);
        else if (a == "--pictures") pictures = std::atoi(argv[i + 1]);
        else if (a == "--dir") dir = argv[i + 1];
        else if (a == "--detail") Detail = std::string(argv[i + 1]) == "1";
        else Fail("usage: book_tools_search_sort [--items N] [--pictures N] [--repeat N] [--dir DIR] [--detail 1]");
    }
    if (count < 10 || repeat < 1) Fail("bad arguments");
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

    const struct {
        const char* Band;
        size_t Min, Max;
    } bands[] = {{"0.2-2 KB", 200, 2048}, {"1-8 KB", 1024, 8192}};
    std::printf("%-10s %-7s %12s %12s %8s\n", "parts", "phase", "ours", "peer", "ratio");
    for (const auto& band : bands) {
        const std::vector<Item> items = MakeItems(count, band.Min, band.Max);
        const String book = Utf8ToUtf16(folder + "/tools.qbk");
        const std::string peerFile = folder + "/tools.sqlite";
        Figures ours, peer;
        double fts = 1e9;
        size_t ourHits = 0;
        int peerHits = 0;
        for (int r = 0; r < repeat; ++r) {
            // Each run sorts a freshly written book: the sides sort the same unsorted tree.
            WriteBook(book, items);
            WritePeer(peerFile, items);
            RunOurs(book, ours, ourHits);
            RunPeer(peerFile, items, peer, fts, peerHits);
        }
        if (ourHits != 0 || peerHits != 0) Fail("the request was meant to match nothing");
        std::printf("%-10s %-7s %9.1f ms %9.1f ms %8.2f   (target: under 1 s at 0.2-2 KB, at most 2)\n", band.Band, "search",
                    ours.Search * 1e3, peer.Search * 1e3, ours.Search / peer.Search);
        std::printf("%-10s %-7s %12s %9.1f ms %8s   FTS5 trigram index, for reference\n", band.Band, "fts5", "", fts * 1e3, "");
        std::printf("%-10s %-7s %9.1f ms %9.1f ms %8.2f   (target: at most 3)\n", band.Band, "sort", ours.Sort * 1e3,
                    peer.Sort * 1e3, ours.Sort / peer.Sort);
    }
    if (pictures > 0) {
        const std::vector<std::string> bitmaps = MakeBitmaps(pictures);
        double ours = 1e9, peer = 1e9;
        for (int r = 0; r < repeat; ++r) RunPictures(bitmaps, ours, peer);
        std::printf("%-10s %-7s %9.1f ms %9.1f ms %8.2f   %d bitmaps 800x600 (target: at most 1.2)\n", "pictures", "jpeg",
                    ours * 1e3, peer * 1e3, ours / peer, pictures);
    }
    Config.reset();
    ABSEngineShutdown();
    return 0;
}
