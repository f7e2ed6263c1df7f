// Start-up to the main window's first paint: the program, with no book and with a book of 1,000 items
// opened from its command line, against a bare Qt main window with menus and bars of the same size,
// each started as a fresh process (startup_probe), offscreen and on an X display (an Xvfb server this
// program starts; skipped when Xvfb is missing). Ten runs of each, taking turns
// after one unmeasured warm-up run each; prints the best and the median of both and the ratio of the
// bests.
//
// Usage: startup_bench [runs]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>
#include "testing/BuildPaths.h"

extern char** environ;

namespace {

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The environment with the given variables replaced.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& set) {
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

// Runs the probe once (with a book to open when one is given); its answer in milliseconds, or, for
// make-book, 0 when it succeeded.
std::optional<double> RunProbe(const std::string& probe, const std::string& mode, const std::vector<std::string>& env,
                               const std::string& book = {}, const std::string& count = {}) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string spawned = mode == "make-book" ? book : std::to_string(NowNs());
    std::vector<char*> argv = {const_cast<char*>(probe.c_str()), const_cast<char*>(mode.c_str()),
                               const_cast<char*>(spawned.c_str())};
    if (mode == "make-book") argv.push_back(const_cast<char*>(count.c_str()));
    else if (mode == "program" && !book.empty()) argv.push_back(const_cast<char*>(book.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    if (mode == "make-book") return 0.0;
    if (text.empty()) return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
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

void RunCase(const char* name, const std::string& probe, const std::vector<std::string>& env, int runs,
             const std::string& book = {}) {
    std::vector<double> program, bare;
    RunProbe(probe, "program", env, book); // warm-up: files in the page cache, fonts and plugins found
    RunProbe(probe, "bare", env);
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            const bool programFirst = (i % 2 == 0) == (k == 0);
            const std::optional<double> ms = RunProbe(probe, programFirst ? "program" : "bare", env, book);
            if (!ms) {
                std::printf("%-28s probe failed\n", name);
                return;
            }
            (programFirst ? program : bare).push_back(*ms);
        }
    }
    const double bestProgram = *std::min_element(program.begin(), program.end());
    const double bestBare = *std::min_element(bare.begin(), bare.end());
    std::printf("%-28s program %7.1f ms (median %7.1f)   bare Qt window %7.1f ms (median %7.1f)   ratio %.2f\n", name,
                bestProgram, Median(program), bestBare, Median(bare), bestProgram / bestBare);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string probe = brimlow::testing::HelperProgram("PROBE");
    std::printf("start-up to the first paint of the main window, best of %d runs taking turns\n", runs);
    const std::vector<std::string> offscreen = Environment({{"QT_QPA_PLATFORM", "offscreen"}});
    // The book: written once by the probe, in a folder of its own.
    char folder[] = "/tmp/startup-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string book = std::string(folder) + "/book1000.qbk";
    const bool haveBook = RunProbe(probe, "make-book", offscreen, book, "1000").has_value();
    if (!haveBook) std::printf("the 1,000-item book could not be written: its cases are skipped\n");
    RunCase("no book, offscreen", probe, offscreen, runs);
    if (haveBook) RunCase("1,000-item book, offscreen", probe, offscreen, runs, book);
    if (const auto xvfb = StartXvfb()) {
        const std::vector<std::string> x = Environment({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", xvfb->first}});
        RunCase("no book, Xvfb", probe, x, runs);
        if (haveBook) RunCase("1,000-item book, Xvfb", probe, x, runs, book);
        kill(xvfb->second, SIGTERM);
        waitpid(xvfb->second, nullptr, 0);
    } else {
        std::printf("%-28s skipped: Xvfb could not be started\n", "Xvfb cases");
    }
    unlink(book.c_str());
    rmdir(folder);
    return 0;
}
