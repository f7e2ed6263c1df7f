// pagestore_workload FILE [--page-size N] [--ops N] [--seed S] [--password TEXT [--algorithm A]]
//
// Creates a database file (page size 512 unless given, 8 pages per extent; encrypted with the password
// and algorithm A, 0 to 7, when a password is given) with its system files and
// one table entry, then runs a seeded random sequence of page allocations, page writes, page frees,
// internal-file writes and commits through the disk page manager; the first half of the sequence
// allocates more than it frees, the second half frees more, so the file grows and shrinks. It closes the file, checks it
// against the layout (an encrypted one with its password: every enciphered page's CRC), reopens it and
// compares every page and the internal file with what was written.
// Prints page operations per second, page writes per commit and the final file size; exits with 1
// when the check or the comparison fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dbengine/storage/ABSCipher.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSInternalFiles.h"
#include "dbengine/storage/ABSLockFiles.h"
#include "dbengine/storage/ABSSystemFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Random.h"

using namespace brimlow;

namespace {

constexpr int32_t kSession = 0;
constexpr int32_t kMaxSessions = 16;

// Counts the pages written to the file.
class CountingPageManager : public TABSDiskPageManager {
public:
    int64_t Writes = 0;
    void InternalWritePage(TABSPage* page) override {
        ++Writes;
        TABSDiskPageManager::InternalWritePage(page);
    }
};

void Fill(uint8_t* data, int32_t size, uint32_t stamp) {
    for (int32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((stamp >> ((i % 4) * 8)) + i);
}

struct Options {
    std::string File;
    int32_t PageSize = 512;
    int64_t Ops = 20000;
    uint32_t Seed = 1;
    TABSPassword Password;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--password" && i + 1 < argc) {
            o.Password.Password = std::string_view(argv[++i]);
        } else if (a == "--algorithm" && i + 1 < argc) {
            const int v = std::atoi(argv[++i]);
            if (v < 0 || v > 7) return false;
            o.Password.CryptoAlgorithm = static_cast<TABSCryptoAlgorithm>(v);
        } else if ((a == "--page-size" || a == "--ops" || a == "--seed") && i + 1 < argc) {
            const long long v = std::atoll(argv[++i]);
            if (a == "--page-size") o.PageSize = static_cast<int32_t>(v);
            if (a == "--ops") o.Ops = v;
            if (a == "--seed") o.Seed = static_cast<uint32_t>(v);
        } else if (o.File.empty() && a.rfind("--", 0) != 0) {
            o.File = a;
        } else {
            return false;
        }
    }
    return !o.File.empty() && o.Ops >= 0;
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseOptions(argc, argv, opt)) {
        std::fprintf(stderr,
                     "usage: pagestore_workload FILE [--page-size N] [--ops N] [--seed S] [--password TEXT "
                     "[--algorithm 0-7]]\n");
        return 2;
    }
    const String file = FromFileSystemName(opt.File);
    RandomSource rnd(opt.Seed);
    std::map<int32_t, uint32_t> pages; // live page -> stamp of its content
    std::vector<uint8_t> internalContent;
    int32_t internalStart = -1;
    int64_t pageOps = 0, commits = 0, writesInCommits = 0;
    double seconds = 0;

    try {
        CountingPageManager pm;
        pm.CreateAndOpenDatabase(file, opt.Password, opt.PageSize, 8);
        {
            const TABSSystemFilePages system = CreateSystemFiles(pm, kMaxSessions);
            TABSInternalDBTransactedAccessFile meta(pm, ptTableMetaData);
            meta.CreateFile(kSystemSessionID);
            internalStart = meta.StartPageNo();
            TABSTableLocksFile locks(pm);
            const int32_t locksStart = locks.CreateFile(kMaxSessions);
            TABSTableListFile tables(pm);
            tables.OpenFile(system.TableListPageNo);
            tables.AddTable(1, "Workload", internalStart, -1, locksStart);
            tables.Save();
            pm.ApplyChanges(kSystemSessionID);
        }

        const int32_t dataSize = pm.PageDataSize();
        uint32_t stamp = 1;
        int64_t writesBefore = pm.Writes;
        const auto start = std::chrono::steady_clock::now();
        for (int64_t op = 0; op < opt.Ops; ++op) {
            // The first half grows the file, the second half shrinks it again.
            const bool growing = op < opt.Ops / 2;
            const int32_t kind = rnd.Next(100);
            const int32_t allocate = growing ? 35 : 15;
            if (kind < allocate || pages.empty()) { // allocate
                TABSPageRef page(pm, pm.AddPage(kSession, ptTableRecord));
                Fill(page->PageData(), dataSize, ++stamp);
                pages[page->PageNo()] = stamp;
                ++pageOps;
            } else if (kind < allocate + 35) { // write
                auto it = pages.begin();
                std::advance(it, rnd.Next(static_cast<int32_t>(pages.size())));
                TABSPageRef page(pm, pm.GetPage(kSession, it->first, ptTableRecord));
                Fill(page->PageData(), dataSize, ++stamp);
                page->SetIsDirty(true);
                it->second = stamp;
                ++pageOps;
            } else if (kind < 90) { // free
                auto it = pages.begin();
                std::advance(it, rnd.Next(static_cast<int32_t>(pages.size())));
                pm.RemovePage(kSession, it->first);
                pages.erase(it);
                ++pageOps;
            } else if (kind < 95) { // internal file
                internalContent.resize(rnd.Next(4 * dataSize));
                for (auto& b : internalContent) b = static_cast<uint8_t>(rnd.Next(4));
                TABSInternalDBTransactedAccessFile meta(pm, ptTableMetaData);
                meta.OpenFile(internalStart);
                meta.WriteFile(kSession, internalContent.data(), static_cast<int32_t>(internalContent.size()),
                               rnd.Next(2) ? TABSCompressionAlgorithm::acaZLIB : TABSCompressionAlgorithm::acaNone, 6);
            } else { // commit
                pm.ApplyChanges(kSession);
                ++commits;
                writesInCommits += pm.Writes - writesBefore;
                writesBefore = pm.Writes;
            }
        }
        pm.ApplyChanges(kSession);
        ++commits;
        writesInCommits += pm.Writes - writesBefore;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pm.CloseDatabase();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "workload failed: %s\n", e.what());
        return 1;
    }

    const TABSDatabaseCheckReport report = CheckDatabaseFile(file, opt.Password.Password.View());
    for (const auto& p : report.Problems) std::fprintf(stderr, "inconsistent: %s\n", p.c_str());

    // Reopen and compare.
    int mismatches = 0;
    try {
        TABSDiskPageManager pm;
        bool readOnly = false, repair = false, multiUser = false;
        pm.OpenDatabase(file, opt.Password, readOnly, repair, false, multiUser);
        if (repair) ++mismatches;
        std::vector<uint8_t> expected(pm.PageDataSize());
        for (const auto& [pageNo, stamp] : pages) {
            TABSPageRef page(pm, pm.GetPage(kSession, pageNo, ptTableRecord));
            Fill(expected.data(), pm.PageDataSize(), stamp);
            if (std::memcmp(page->PageData(), expected.data(), expected.size()) != 0) ++mismatches;
        }
        TABSInternalDBTransactedAccessFile meta(pm, ptTableMetaData);
        meta.OpenFile(internalStart);
        std::vector<uint8_t> content(meta.GetSize(kSession));
        meta.ReadFile(kSession, content.data(), static_cast<int32_t>(content.size()));
        if (content != internalContent) ++mismatches;
        pm.CloseDatabase();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reopening failed: %s\n", e.what());
        return 1;
    }
    if (mismatches) std::fprintf(stderr, "%d pages or files differ after reopening\n", mismatches);

    std::printf("page size          %d\n", opt.PageSize);
    std::printf("encryption         %s\n",
                opt.Password.Password.empty()
                    ? "none"
                    : CryptoAlgorithmNames()[static_cast<uint8_t>(opt.Password.CryptoAlgorithm)].c_str());
    std::printf("operations         %lld (seed %u)\n", static_cast<long long>(opt.Ops), opt.Seed);
    std::printf("pages per second   %.0f\n", seconds > 0 ? pageOps / seconds : 0.0);
    std::printf("writes per commit  %.2f (%lld commits)\n", commits ? double(writesInCommits) / commits : 0.0,
                static_cast<long long>(commits));
    std::printf("final file size    %lld bytes (%d pages, %d used)\n", static_cast<long long>(FileSize(file)),
                report.TotalPageCount, report.UsedPageCount);
    std::printf("layout check       %s", report.Ok() ? "consistent" : "INCONSISTENT");
    if (!opt.Password.Password.empty()) std::printf(" (%d enciphered pages checked)", report.EncipheredPageCount);
    std::printf("\n");
    return report.Ok() && mismatches == 0 ? 0 : 1;
}
