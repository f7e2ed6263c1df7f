// Start-up of the program itself, and of the engine, each beside a peer; every run a fresh process timed
// on the wall clock from its spawn to its exit.
//
// The program: "brimlow --quit-after-start [BOOK]" starts as a user starts it (settings, the main
// window, the book named on the command line opened in its window) and closes as the Exit command does
// once its windows have been painted; with no book, and with a book of 1,000 items. The peer: a bare
// Qt main window with the program's menus and bars of the same size (startup_probe bare), which quits
// after its first paint. It opens no book, so the book cases print no ratio against it: they print
// instead what the book adds to our start-up without one (best against best, median against median).
// Both run offscreen and on an X display (an Xvfb server this program starts; skipped when Xvfb is
// missing), with settings, data and runtime folders of their own, new for every run, so every run
// starts alike (and no running copy of the program takes the start over).
//
// The engine: brimlow-sql opening the book and running one trivial query (SELECT COUNT(*) FROM
// Settings), then the book window's tree query (the first real query: ID, ParentID, ItemType, Mark,
// Name of every item by Level, SortCode), read from its standard input; the peer: SQLite's shell
// (sqlite3 FILE SQL) on the same items in an SQLite file (WAL, its default page size, the small columns
// before the BLOBs), each item's four BLOBs holding the bytes of the probe book's part as ours do.
//
// Each case runs --runs times (10) after one unmeasured warm-up run of each side, the sides taking
// turns (the first changing from run to run); printed: the best and the median of both and the ratios
// ours / peer of the bests and of the medians.
//
// Usage: startup_bench [runs] [--quick] (--quick: 3 runs, no Xvfb cases)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testing/BookFile.h"
#include "testing/BuildPaths.h"
#include "testing/SqlitePeer.h"

extern char** environ;

using namespace brimlow;

namespace {

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

using Env = std::vector<std::pair<std::string, std::string>>;

// The environment with the given variables replaced.
std::vector<std::string> Environment(const Env& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool replaced = false;
        for (const auto& [name, value] : set) replaced = replaced || v.rfind(name + "=", 0) == 0;
        if (!replaced) env.push_back(v);
    }
    for (const auto& [name, value] : set) env.push_back(name + "=" + value);
    return env;
}

// Runs a program to its end (standard input from a file when one is given, output dropped); its wall
// time in milliseconds, or nothing when it could not start or did not exit with 0.
std::optional<double> Run(const std::vector<std::string>& args, const Env& set, const std::string& input = {}) {
    // Settings, data and runtime folders new for this run.
    char home[] = "/tmp/startup-home-XXXXXX";
    if (!mkdtemp(home)) return std::nullopt;
    Env vars = set;
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        vars.emplace_back(var, home);
    const std::vector<std::string> env = Environment(vars);
    std::vector<char*> envp, argv;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int64_t start = NowNs();
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    const double ms = static_cast<double>(NowNs() - start) / 1e6;
    std::filesystem::remove_all(home);
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return ms;
}

// Starts Xvfb on a free display; its number and process, or nothing.
std::optional<std::pair<std::string, pid_t>> StartXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const std::string fd = std::to_string(fds[1]);
    char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>(fd.c_str()),
                    const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1280x1024x24"),
                    const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string display;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    if (display.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return std::pair{":" + display, pid};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Side {
    std::vector<std::string> Args;
    std::string Input; // a file for standard input, or none
};

// Ours' best and median times of a case.
struct Times {
    double Best = 0, Median = 0;
};

// Runs a case and prints both sides. withoutBook: ours' times in the same case without the book, when
// the peer does not open one; then no ratio is printed, but what the book adds to ours. Answers ours'
// times (none when a run failed).
std::optional<Times> RunCase(const char* name, const Side& ours, const Side& peer, const char* peerName, const Env& env,
                             int runs, const std::optional<Times>& withoutBook = std::nullopt) {
    std::vector<double> times[2];
    const Side* sides[2] = {&ours, &peer};
    for (const Side* s : sides) (void)Run(s->Args, env, s->Input); // warm-up: files in the page cache, fonts found
    for (int i = 0; i < runs; ++i)
        for (int k = 0; k < 2; ++k) {
            const int side = (k + i) % 2;
            const std::optional<double> ms = Run(sides[side]->Args, env, sides[side]->Input);
            if (!ms) {
                std::printf("%-34s %s failed\n", name, side == 0 ? sides[0]->Args[0].c_str() : peerName);
                return std::nullopt;
            }
            times[side].push_back(*ms);
        }
    const double best[2] = {*std::min_element(times[0].begin(), times[0].end()),
                            *std::min_element(times[1].begin(), times[1].end())};
    const double median[2] = {Median(times[0]), Median(times[1])};
    std::printf("%-34s ours %7.1f ms (median %7.1f)   %s %7.1f ms (median %7.1f)   ", name, best[0], median[0], peerName,
                best[1], median[1]);
    if (withoutBook)
        std::printf("no ratio (the peer opens no book); the book adds %.1f ms to ours (medians %.1f)\n",
                    best[0] - withoutBook->Best, median[0] - withoutBook->Median);
    else
        std::printf("ours/peer %.2f (medians %.2f)\n", best[0] / best[1], median[0] / median[1]);
    std::fflush(stdout);
    return Times{best[0], median[0]};
}

// The peer's book: the items of the probe's book (the same tree, part in each of the four BLOBs) in an
// SQLite file.
bool MakePeerBook(const std::string& path, int32_t count, const std::string& part) {
    sqlite3* db = testing::PeerOpen(path);
    testing::PeerExec(db, "PRAGMA journal_mode=WAL");
    testing::PeerExec(db, "CREATE TABLE Recipes (ID INTEGER PRIMARY KEY, ParentID INTEGER, ItemType SMALLINT, Mark SMALLINT, "
                          "Name VARCHAR(255), Level TINYINT, SortCode INTEGER, Descr BLOB, Struct BLOB, Cook BLOB, "
                          "Comment BLOB)");
    testing::PeerExec(db, "CREATE TABLE Settings (Version SMALLINT NOT NULL, Styles BLOB)");
    testing::PeerExec(db, "INSERT INTO Settings VALUES (6, NULL)");
    testing::PeerExec(db, "BEGIN");
    sqlite3_stmt* st = testing::PeerPrepare(db, "INSERT INTO Recipes (ID, ParentID, ItemType, Mark, Name, Level, SortCode, "
                                                "Descr, Struct, Cook, Comment) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    for (const testing::BookRecipe& r : testing::MakeBookTree(count, 20261214u, 256)) {
        const int values[] = {r.ID, r.ParentID, r.ItemType, r.Mark};
        for (int i = 0; i < 4; ++i) sqlite3_bind_int(st, i + 1, values[i]);
        sqlite3_bind_text(st, 5, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
        sqlite3_bind_int(st, 6, r.Level);
        sqlite3_bind_int(st, 7, r.SortCode);
        for (int k = 0; k < 4; ++k) sqlite3_bind_blob(st, 8 + k, part.data(), static_cast<int>(part.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) return false;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    testing::PeerExec(db, "COMMIT");
    testing::PeerExec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 10;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true, runs = 3;
        else runs = std::max(1, std::atoi(argv[i]));
    }
    const std::string probe = testing::HelperProgram("PROBE"), program = testing::HelperProgram("PROGRAM"),
                      sql = testing::HelperProgram("SQL");
    if (probe.empty() || program.empty() || sql.empty()) {
        std::fprintf(stderr, "startup_bench: the program, brimlow-sql or startup_probe is not built\n");
        return 1;
    }
    char folder[] = "/tmp/startup-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string book = std::string(folder) + "/book1000.qbk", peerBook = std::string(folder) + "/book1000.sqlite";
    const Env offscreen = {{"QT_QPA_PLATFORM", "offscreen"}};
    const std::string partFile = std::string(folder) + "/part.rvf";
    const bool haveBook = Run({probe, "make-book", book, "1000", partFile}, offscreen).has_value() && [&] {
        std::ifstream in(partFile, std::ios::binary);
        const std::string part((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return !part.empty() && MakePeerBook(peerBook, 1000, part);
    }();
    std::printf("start-up, each run a process timed from its spawn to its exit, best and median of %d runs taking "
                "turns\n",
                runs);
    std::printf("ours: brimlow --quit-after-start; peer: a bare Qt window with the same menus and bars, quitting after "
                "its first paint\n");
    if (!haveBook) std::printf("the 1,000-item books could not be written: their cases are skipped\n");
    const Side bare{{probe, "bare"}, {}};
    const auto noBook = RunCase("no book, offscreen", {{program, "--quit-after-start"}, {}}, bare, "bare window", offscreen, runs);
    if (haveBook && noBook)
        RunCase("1,000-item book, offscreen", {{program, "--quit-after-start", book}, {}}, bare, "bare window", offscreen,
                runs, noBook);
    if (quick) {
        std::printf("%-34s skipped (--quick)\n", "Xvfb cases");
    } else if (const auto xvfb = StartXvfb()) {
        const Env x = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", xvfb->first}};
        const auto noBookX = RunCase("no book, Xvfb", {{program, "--quit-after-start"}, {}}, bare, "bare window", x, runs);
        if (haveBook && noBookX)
            RunCase("1,000-item book, Xvfb", {{program, "--quit-after-start", book}, {}}, bare, "bare window", x, runs,
                    noBookX);
        kill(xvfb->second, SIGTERM);
        waitpid(xvfb->second, nullptr, 0);
    } else {
        std::printf("%-34s skipped: Xvfb could not be started\n", "Xvfb cases");
    }
    if (haveBook) {
        std::printf("engine: brimlow-sql BOOK < SQL against the shell sqlite3 FILE SQL (SQLite %s)\n", sqlite3_libversion());
        const std::string trivial = "select count(*) from Settings";
        const std::string tree = "select ID, ParentID, ItemType, Mark, Name from Recipes order by Level,SortCode";
        const std::string trivialIn = std::string(folder) + "/trivial.sql", bothIn = std::string(folder) + "/both.sql";
        std::ofstream(trivialIn) << trivial << "\n";
        std::ofstream(bothIn) << trivial << "\n" << tree << "\n";
        RunCase("open, one trivial query", {{sql, book}, trivialIn}, {{"sqlite3", peerBook, trivial}, {}}, "sqlite3",
                offscreen, runs);
        RunCase("open, trivial query, tree query", {{sql, book}, bothIn},
                {{"sqlite3", peerBook, trivial + ";" + tree}, {}}, "sqlite3", offscreen, runs);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
