// Copying a whole recipe book into a new file, beside SQLite.
//
// The book: --rows recipes (10,000) in Recipes as the book defines it (eleven columns, idxID), each
// with four BLOB values of 1 to 8 KB of RVF-like bytes, and the one Settings row; both engines hold
// the same rows at the same page size (512 and 4096). Roads, each timed on the wall clock from the
// closed source file to a new file flushed to the disk:
//   save-as  the application's Save As: the new book file created and held exclusively, Recipes and
//            Settings copied into it with the table component's CopyTable, the new file flushed
//   compact  the database component's CompactDatabase into a new file: every table copied into a new
//            file of the same page size, which is flushed and renamed to the target's name
// The peer of every road is SQLite's VACUUM INTO a new file, which is then fsynced; its page cache holds
// the bytes of ours (printed). The engines take
// turns at going first, --repeat runs (3) of each; printed: the median (least-greatest) of ours and of the
// peer's, and our median / the peer's (below 2 is the target). Afterwards, untimed, both outputs are checked: every row there
// (ours also passes the file check).
//
// Usage: copy_book [--rows N] [--repeat N] [--page 512|4096] [--dir DIR] [--road save-as|compact] [--ours-only]
//                  [--quick] (--quick: 2,000 rows, one run)
#include <fcntl.h>
#include <sys/resource.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "testing/BookFile.h"
#include "testing/QuickOption.h"
#include "testing/Spread.h"
#include "testing/SqlitePeer.h"

using namespace brimlow;
using brimlow::testing::Spread;
using brimlow::testing::SpreadOf;
using brimlow::testing::BookFile;
using brimlow::testing::BookRecipe;
using brimlow::testing::RvfLike;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "copy_book: %s\n", what.c_str());
    std::exit(1);
}

// Processor time (user and system) this process has used so far.
double ProcessorSeconds() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall-clock seconds of f; its processor seconds go to *cpu.
double Seconds(const std::function<void()>& f, double* cpu = nullptr) {
    const double cpuStart = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    f();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (cpu) *cpu = ProcessorSeconds() - cpuStart;
    return wall;
}

std::vector<BookRecipe> MakeRows(int32_t count) {
    std::mt19937 rng(20261214);
    std::vector<BookRecipe> rows;
    for (int32_t id = 1; id <= count; ++id) {
        BookRecipe r;
        r.ID = id;
        r.ParentID = id <= 10 ? 0 : static_cast<int32_t>(rng() % 10) + 1;
        r.ItemType = id <= 10 ? 0 : 1;
        r.Mark = static_cast<int16_t>(rng() % 5);
        r.Name = "recipe " + std::to_string(id) + " " + std::to_string(rng() % 100000);
        r.Level = id <= 10 ? 0 : 1;
        r.SortCode = id;
        for (auto& b : r.Blobs) b = RvfLike(rng, 1024 + rng() % (7 * 1024 + 1));
        rows.push_back(std::move(r));
    }
    return rows;
}

// --- ours ----------------------------------------------------------------------------------------------------------

void MakeOurSource(const std::string& path, int32_t pageSize, const std::vector<BookRecipe>& rows) {
    std::filesystem::remove(path);
    const String file = Utf8ToUtf16(path);
    BookFile::Create(file, pageSize);
    BookFile book(file);
    for (const BookRecipe& r : rows) book.Insert(r);
    book.Data().FlushBuffers();
}

// The application's Save As: the new book created and kept open exclusively, both tables copied into it,
// flushed.
void OurSaveAs(const std::string& from, const std::string& to, int32_t pageSize) {
    TABSDatabase target;
    target.SetDatabaseName(u"target");
    target.SetDatabaseFileName(Utf8ToUtf16(to));
    target.SetPageSize(pageSize);
    target.CreateDatabase();
    target.SetExclusive(true); // as the application holds its new book while copying
    target.Open();
    TABSDatabase source;
    source.SetDatabaseName(u"source");
    source.SetDatabaseFileName(Utf8ToUtf16(from));
    source.Open();
    for (const char16_t* name : {u"Recipes", u"Settings"}) {
        TABSTable t;
        t.SetDatabaseName(u"source");
        t.SetTableName(name);
        if (!t.CopyTable(name, Utf8ToUtf16(to), u"")) Fail("CopyTable answered false");
    }
    target.FlushBuffers();
}

// The database component's compaction into a named new file.
void OurCompactInto(const std::string& from, const std::string& to, int32_t) {
    TABSDatabase source;
    source.SetDatabaseName(u"source");
    source.SetDatabaseFileName(Utf8ToUtf16(from));
    source.SetSilentMode(true);
    if (!source.CompactDatabase(Utf8ToUtf16(to))) Fail("CompactDatabase answered false");
}

void CheckOurs(const std::string& path, size_t rows) {
    const TABSDatabaseCheckReport report = CheckDatabaseFile(Utf8ToUtf16(path));
    if (!report.Ok()) Fail("our copy fails the file check: " + report.Problems.front());
    BookFile book(Utf8ToUtf16(path));
    if (book.Table().InternalGetRecordCount(&book.Cursor()) != static_cast<int64_t>(rows)) Fail("our copy lost rows");
}

// --- the peer ------------------------------------------------------------------------------------------------------

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        Fail(sql + ": " + (error ? error : "?"));
}

sqlite3* OpenPeer(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("cannot open " + path);
    return db;
}

void MakePeerSource(const std::string& path, int32_t pageSize, const std::vector<BookRecipe>& rows) {
    std::filesystem::remove(path);
    sqlite3* db = OpenPeer(path);
    Exec(db, "PRAGMA page_size=" + std::to_string(pageSize));
    // The small columns before the BLOB columns, as the peer's users would define the table.
    Exec(db, "CREATE TABLE Recipes (ID INTEGER PRIMARY KEY, ParentID INTEGER, ItemType SMALLINT, Mark SMALLINT, "
             "Name VARCHAR(255), Level TINYINT, SortCode INTEGER, Descr BLOB, Struct BLOB, Cook BLOB, Comment BLOB)");
    Exec(db, "CREATE TABLE Settings (Version SMALLINT NOT NULL, Styles BLOB)");
    Exec(db, "INSERT INTO Settings VALUES (6, NULL)");
    Exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO Recipes (ID, ParentID, ItemType, Mark, Name, Descr, Struct, Cook, Comment, Level, SortCode) "
                               "VALUES (?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr) != SQLITE_OK)
        Fail("peer prepare");
    for (const BookRecipe& r : rows) {
        int i = 1;
        sqlite3_bind_int(st, i++, r.ID);
        sqlite3_bind_int(st, i++, r.ParentID);
        sqlite3_bind_int(st, i++, r.ItemType);
        sqlite3_bind_int(st, i++, r.Mark);
        sqlite3_bind_text(st, i++, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
        for (const std::string& b : r.Blobs) {
            if (b.empty()) sqlite3_bind_null(st, i++);
            else sqlite3_bind_blob(st, i++, b.data(), static_cast<int>(b.size()), SQLITE_STATIC);
        }
        sqlite3_bind_int(st, i++, r.Level);
        sqlite3_bind_int(st, i++, r.SortCode);
        if (sqlite3_step(st) != SQLITE_DONE) Fail("peer insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec(db, "COMMIT");
    sqlite3_close(db);
}

void PeerVacuumInto(const std::string& from, const std::string& to, int32_t pageSize) {
    sqlite3* db = OpenPeer(from);
    testing::PeerMatchCache(db, pageSize);
    Exec(db, "VACUUM INTO '" + to + "'");
    sqlite3_close(db);
    const int fd = ::open(to.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) Fail("cannot flush " + to);
    ::close(fd);
}

void CheckPeer(const std::string& path, size_t rows, int32_t pageSize) {
    sqlite3* db = OpenPeer(path);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM Recipes), (SELECT page_size FROM pragma_page_size)", -1, &st,
                       nullptr);
    if (!st || sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int64(st, 0) != static_cast<int64_t>(rows) ||
        sqlite3_column_int(st, 1) != pageSize)
        Fail("the peer's copy differs");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// --- the roads -----------------------------------------------------------------------------------------------------

struct Road {
    const char* Name;
    std::function<void(const std::string& from, const std::string& to, int32_t pageSize)> Ours;
};

} // namespace

int main(int argc, char** argv) {
    int32_t rowCount = 10000, repeat = 3;
    std::vector<int32_t> pages = {512, 4096};
    std::string dir = std::filesystem::temp_directory_path().string() + "/brimlow-copy-book";
    std::string onlyRoad;
    bool oursOnly = false; // for profiling our side alone
    if (testing::TakeQuickOption(argc, argv)) rowCount = 2000, repeat = 1;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--ours-only") oursOnly = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--ours-only") {
            --i;
            continue;
        }
        if (a == "--rows") rowCount = std::atoi(argv[i + 1]);
        else if (a == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--page") pages = {std::atoi(argv[i + 1])};
        else if (a == "--dir") dir = argv[i + 1];
        else if (a == "--road") onlyRoad = argv[i + 1];
        else Fail("unknown option " + a);
    }
    std::filesystem::create_directories(dir);
    ABSEngineStartup();

    // Each road copies our source into a new file; the peer of each is VACUUM INTO.
    const std::vector<Road> roads = {
        {"save-as", OurSaveAs},
        {"compact", OurCompactInto},
    };

    const std::vector<BookRecipe> rows = MakeRows(rowCount);
    std::printf("copy_book: %d recipes, %d runs, the sides taking turns at going first; seconds: median "
                "(least-greatest), ratio of the medians\n",
                rowCount, repeat);
    for (int32_t page : pages) {
        std::printf("  page %d: peer %s\n", page, testing::PeerCacheText(page).c_str());
        const std::string ourSource = dir + "/source-" + std::to_string(page) + ".qbk";
        const std::string peerSource = dir + "/source-" + std::to_string(page) + ".sqlite";
        const std::string ourCopy = dir + "/copy.qbk", peerCopy = dir + "/copy.sqlite";
        MakeOurSource(ourSource, page, rows);
        MakePeerSource(peerSource, page, rows);
        for (const Road& road : roads) {
            if (!onlyRoad.empty() && onlyRoad != road.Name) continue;
            std::vector<double> ours, peer, oursCpu;
            for (int r = 0; r < repeat; ++r) {
                auto runOurs = [&] {
                    std::filesystem::remove(ourCopy);
                    double cpu = 0;
                    ours.push_back(Seconds([&] { road.Ours(ourSource, ourCopy, page); }, &cpu));
                    oursCpu.push_back(cpu);
                };
                auto runPeer = [&] {
                    if (oursOnly) return;
                    std::filesystem::remove(peerCopy);
                    peer.push_back(Seconds([&] { PeerVacuumInto(peerSource, peerCopy, page); }));
                };
                if (r % 2 == 0) {
                    runOurs();
                    runPeer();
                } else {
                    runPeer();
                    runOurs();
                }
            }
            CheckOurs(ourCopy, rows.size());
            if (!oursOnly) CheckPeer(peerCopy, rows.size(), page);
            const Spread o = SpreadOf(ours), p = oursOnly ? Spread{} : SpreadOf(peer), c = SpreadOf(oursCpu);
            std::printf("  page %4d  %-8s  ours %7.3f s (%.3f-%.3f)  peer %7.3f s (%.3f-%.3f)  ours/peer %5.2f  (ours "
                        "processor %.3f s)\n",
                        page, road.Name, o.Median, o.Min, o.Max, p.Median, p.Min, p.Max,
                        oursOnly ? 0.0 : o.Median / p.Median, c.Median);
            std::fflush(stdout);
        }
        std::filesystem::remove(ourSource);
        std::filesystem::remove(peerSource);
        std::filesystem::remove(ourCopy);
        std::filesystem::remove(peerCopy);
    }
    ABSEngineShutdown();
    return 0;
}
