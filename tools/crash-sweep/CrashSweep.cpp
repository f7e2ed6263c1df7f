// crash-sweep [--page 512|4096] [--commits N] [--seed N] [--subsets N] [--keep-going]
//             [--mode journal|log|exclusive|shared] [--checkpoint BYTES] [--flush flushed|unflushed|mixed]
//             [--dirty-budget PAGES]
// Records every file operation of N (30) commits of a seeded workload on a new book at each page size
// (both by default) in each commit mode (all by default) and each kind of workload (all by default):
// flushed, every commit durable; unflushed, every commit without a flush; mixed, every third commit
// durable. The commit modes: journal, the book opened in the
// single-user share mode with the redo log turned off (the rollback journal); log, the same open with
// the redo log, as the program opens a book; exclusive, the book held exclusively (the redo log);
// shared, the book opened in multi-user mode by two connections that commit in turns through the redo
// log they share (each with a handle of its own, as two processes have; a crash takes both, and the
// images are opened in multi-user mode). The redo log checkpoints whenever its frames pass
// --checkpoint (65536) bytes. Then it rebuilds the files a process kill, a torn last write and power
// losses (every combination of unsynced size changes, --subsets (2) random subsets of the other
// unsynced operations each) at every crash point would leave, opens each and checks it (see
// testing/CrashSweep.h: a power loss may take back commits without a flush, down to the last durable
// one). --dirty-budget sets the most changed pages a transaction keeps in memory (a few pages: most
// commits write pages out ahead of them: as pending frames of the redo log, or to the book under an
// open rollback journal). Prints the counts per page size and each failure; exits 1 on a failure.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/CrashSweep.h"

using namespace brimlow;
using namespace brimlow::testing;

int main(int argc, char** argv) {
    std::vector<int32_t> pages = {512, 4096};
    int32_t commits = 30;
    uint32_t seed = 0;
    int subsets = 2;
    bool keepGoing = false;
    std::vector<SweepCommitPath> modes = {SweepCommitPath::Journal, SweepCommitPath::RedoLog,
                                          SweepCommitPath::RedoLogExclusive, SweepCommitPath::Shared};
    int64_t checkpointBytes = 64 * 1024;
    int32_t dirtyBudget = 0;
    std::vector<SweepFlush> flushes = {SweepFlush::Flushed, SweepFlush::Unflushed, SweepFlush::Mixed};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keep-going") {
            keepGoing = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "crash-sweep: %s needs a value\n", a.c_str());
            return 2;
        }
        if (a == "--mode") {
            const std::string m = argv[++i];
            if (m == "journal") modes = {SweepCommitPath::Journal};
            else if (m == "log") modes = {SweepCommitPath::RedoLog};
            else if (m == "exclusive") modes = {SweepCommitPath::RedoLogExclusive};
            else if (m == "shared") modes = {SweepCommitPath::Shared};
            else {
                std::fprintf(stderr, "crash-sweep: --mode is journal, log, exclusive or shared\n");
                return 2;
            }
            continue;
        }
        if (a == "--flush") {
            const std::string f = argv[++i];
            if (f == "flushed") flushes = {SweepFlush::Flushed};
            else if (f == "unflushed") flushes = {SweepFlush::Unflushed};
            else if (f == "mixed") flushes = {SweepFlush::Mixed};
            else {
                std::fprintf(stderr, "crash-sweep: --flush is flushed, unflushed or mixed\n");
                return 2;
            }
            continue;
        }
        if (a == "--checkpoint") {
            checkpointBytes = std::atoll(argv[++i]);
            continue;
        }
        if (a == "--dirty-budget") {
            dirtyBudget = std::atoi(argv[++i]);
            continue;
        }
        const int v = std::atoi(argv[++i]);
        if (a == "--page") pages = {v};
        else if (a == "--commits") commits = v;
        else if (a == "--seed") seed = uint32_t(v);
        else if (a == "--subsets") subsets = v;
        else {
            std::fprintf(stderr, "crash-sweep: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (commits < 1 || subsets < 1) {
        std::fprintf(stderr, "crash-sweep: --commits and --subsets must be positive\n");
        return 2;
    }
    NoDeviceSyncs noSyncs;
    size_t failures = 0, images = 0;
    for (const SweepFlush flush : flushes)
    for (const SweepCommitPath path : modes)
    for (const int32_t page : pages) {
        const std::string modeName = std::string(SweepCommitPathName(path)) + ", " + SweepFlushName(flush);
        const char* mode = modeName.c_str();
        const auto start = std::chrono::steady_clock::now();
        TempDir dir;
        const uint32_t workloadSeed = seed != 0 ? seed : 27u + uint32_t(page);
        const RecordedWorkload w = RecordWorkload(dir, page, workloadSeed, commits, path, checkpointBytes, flush, dirtyBudget);
        CrashSweepOptions o;
        o.Seed = workloadSeed * 31u + 7u;
        o.WriteSubsets = subsets;
        o.StopAfterFailures = keepGoing ? SIZE_MAX : 1;
        o.OnFailure = [&](const std::string& what) { std::printf("  FAILED %s, page size %d, %s\n", mode, page, what.c_str()); };
        const CrashSweepResult r = RunCrashSweep(dir, w, o);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s, page size %d, seed %u: %d commits, %zu operations, %zu crash points; images: %zu kill (%zu holding "
                    "the commit before, %zu the commit), %zu torn, %zu power loss (%zu holding an earlier commit); "
                    "%zu failed; %.1f s\n",
                    mode, page, workloadSeed, commits, w.Ops.size(), r.Points, r.Kill, r.HeldBefore, r.HeldAfter, r.Torn,
                    r.Power, r.PowerEarlier, r.Failures, seconds);
        std::fflush(stdout);
        failures += r.Failures;
        images += r.Images();
    }
    std::printf("%zu passed, %zu failed\n", images - failures, failures);
    return failures == 0 ? 0 : 1;
}
