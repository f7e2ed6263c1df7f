// page_cipher [--runs N] [--seconds S] [--no-peer] [--quick] [--cpu-time] [--only TEXT]
// (--quick: one run of one second each; --only: the rows whose label contains TEXT; --cpu-time: both sides timed in processor time, ours the
// thread's, openssl's its own user time, for a machine busy with other work)
//
// Enciphers and deciphers page data areas (472 bytes at page size 512, 4056 at 4096) with every
// algorithm of encrypted database files, through the page manager's path: the page cipher from the
// page-cipher hook, keyed once, coding the data area of one page buffer after another in place. Beside
// each, the openssl command line codes the same amounts in CBC mode ("openssl speed -evp <cipher>-cbc
// -bytes <data area size> -elapsed", started as a child process). Twofish and Square have no openssl
// peer.
//
// AES runs twice, like with like: "instr", ours with the processor's AES instructions against openssl
// with them, and "tables", our table-driven code against openssl with the instructions masked
// (OPENSSL_ia32cap); the first row is left out on a processor without them.
//
// Every figure is the median of N runs (default 3), ours and openssl's taking turns (which goes first
// changes from run to run), each run of either side the average rate over --seconds (1) of coding; our passes at the two page sizes take turns with each other as well. Targets: every row at least 0.67x openssl's rate in both directions, and
// every row at page size 512 at least 0.8x its own rate at 4096. Exits with 1 when a target is missed.
#include <time.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/ABSCipher.h"
#include "dbengine/storage/ABSCipherRijndael.h"
#include "dbengine/storage/ABSPageCipher.h"
#include "testing/Spread.h"

using namespace brimlow;

namespace {

constexpr int32_t kPageHeaderSize = 40;
constexpr int64_t kBytesPerPass = 4 << 20; // data areas coded per timed pass

struct Options {
    int Runs = 3;
    int Seconds = 1;
    bool Peer = true;
    bool CpuTime = false;
    std::string Only; // rows whose label contains this, or all
};

double Seconds(bool cpuTime) {
    timespec t{};
    clock_gettime(cpuTime ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Our rates in bytes per second at both page sizes: the data areas of a run of page buffers, coded
// one after another, for `seconds` at each size, as bytes coded over the time they took (the average
// openssl speed reports). The passes of the two sizes take turns, so that both meet the same machine
// (on a shared one the load moves from second to second, and the 512/4096 target compares the two).
std::array<double, 2> OurRates(TABSPageCipher& cipher, const int32_t (&pageSizes)[2], bool decipher, bool cpuTime,
                               int seconds) {
    std::vector<uint8_t> buffers[2];
    std::mt19937 rng(42);
    for (int k = 0; k < 2; ++k) {
        const int32_t dataSize = pageSizes[k] - kPageHeaderSize;
        buffers[k].resize(size_t(kBytesPerPass / dataSize) * pageSizes[k]);
        for (auto& b : buffers[k]) b = static_cast<uint8_t>(rng());
    }
    std::array<double, 2> bytes{}, time{};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2 * seconds);
    do {
        for (int k = 0; k < 2; ++k) {
            const int32_t pageSize = pageSizes[k], dataSize = pageSize - kPageHeaderSize;
            const int32_t pages = static_cast<int32_t>(kBytesPerPass / dataSize);
            const double start = Seconds(cpuTime);
            bool ok = true;
            for (int32_t p = 0; p < pages; ++p) {
                uint8_t* data = buffers[k].data() + size_t(p) * pageSize + kPageHeaderSize;
                ok &= decipher ? cipher.DecryptBuffer(data, dataSize) : cipher.EncryptBuffer(data, dataSize);
            }
            const double passSeconds = Seconds(cpuTime) - start;
            if (!ok) {
                std::fprintf(stderr, "the cipher failed\n");
                std::exit(2);
            }
            bytes[k] += double(pages) * dataSize;
            time[k] += passSeconds;
        }
    } while (std::chrono::steady_clock::now() < until);
    return {bytes[0] / time[0], bytes[1] / time[1]};
}

// openssl's rate in bytes per second, or 0 when it cannot be run.
double PeerRate(const std::string& cipher, bool legacy, bool hideAES, int32_t dataSize, bool decipher,
                int seconds, bool cpuTime) {
    std::string command;
    if (hideAES) command += "OPENSSL_ia32cap='~0x200000200000000' ";
    command += std::string("openssl speed ") + (cpuTime ? "" : "-elapsed ") + "-mr -seconds " + std::to_string(seconds) + " -bytes " +
               std::to_string(dataSize) + " -evp " + cipher;
    if (legacy) command += " -provider legacy -provider default";
    if (decipher) command += " -decrypt";
    command += " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return 0;
    char line[512];
    double rate = 0;
    while (std::fgets(line, sizeof line, p) != nullptr) {
        // "+F:<n>:<NAME>:<bytes per second>"
        if (std::strncmp(line, "+F:", 3) == 0) {
            const char* last = std::strrchr(line, ':');
            if (last != nullptr) rate = std::atof(last + 1);
        }
    }
    pclose(p);
    return rate;
}

struct Peer {
    const char* Cipher; // openssl's name, "" for none
    bool Legacy;
};

const Peer kPeers[8] = {{"aes-128-cbc", false}, {"aes-256-cbc", false}, {"des-cbc", true}, {"des-ede3-cbc", false},
                        {"bf-cbc", true},       {"", false},            {"", false},      {"", false}};

// Each run's rate; the table shows the median of the runs.
struct Figures {
    std::vector<double> Ours[2]; // encipher, decipher
    std::vector<double> Peer[2]; // openssl, configured as the row says
};

double Median(std::vector<double> v) { return v.empty() ? 0 : brimlow::testing::SpreadOf(std::move(v)).Median; }

// One row of the table per page size: an algorithm, for AES once with the processor's AES
// instructions on both sides ("instr") and once without them on both sides ("tables").
struct Variant {
    uint8_t Algorithm;
    bool Instructions; // AES only: ours and openssl's with the AES instructions
    std::string Label;
};

std::vector<Variant> Variants() {
    SetRijndaelProcessorInstructions(true);
    const bool instructions = RijndaelProcessorInstructions();
    std::vector<Variant> v;
    for (uint8_t algorithm = 0; algorithm < 8; ++algorithm) {
        const std::string& name = CryptoAlgorithmNames()[algorithm];
        if (algorithm <= 1) {
            if (instructions) v.push_back({algorithm, true, name + " instr"});
            v.push_back({algorithm, false, name + " tables"});
        } else {
            v.push_back({algorithm, false, name});
        }
    }
    return v;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            o.Runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds" && i + 1 < argc)
            o.Seconds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            o.Only = argv[++i];
        else if (a == "--cpu-time")
            o.CpuTime = true;
        else if (a == "--no-peer")
            o.Peer = false;
        else if (a == "--quick")
            o.Runs = 1, o.Seconds = 1;
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseOptions(argc, argv, opt)) {
        std::fprintf(stderr, "usage: page_cipher [--runs N] [--seconds S] [--no-peer] [--quick] [--cpu-time] [--only TEXT]\n");
        return 2;
    }
    const int32_t pageSizes[2] = {512, 4096};
    std::vector<Variant> variants = Variants();
    std::erase_if(variants, [&](const Variant& v) { return v.Label.find(opt.Only) == std::string::npos; });
    std::map<std::pair<size_t, int32_t>, Figures> figures;
    for (int run = 0; run < opt.Runs; ++run)
        for (size_t v = 0; v < variants.size(); ++v) {
            const Variant& variant = variants[v];
            SetRijndaelProcessorInstructions(variant.Instructions);
            std::unique_ptr<TABSPageCipher> cipher = ABSCreatePageCipher(variant.Algorithm, "bench password");
            const Peer& peer = kPeers[variant.Algorithm];
            const bool aes = variant.Algorithm <= 1;
            for (int d = 0; d < 2; ++d) {
                // The sides take turns: ours first in even runs, openssl first in odd ones.
                const bool peerFirst = run % 2 == 1;
                for (int side = 0; side < 2; ++side) {
                    if ((side == 0) == peerFirst) {
                        if (!opt.Peer || peer.Cipher[0] == '\0') continue;
                        for (int32_t pageSize : pageSizes) {
                            Figures& f = figures[{v, pageSize}];
                            const double rate = PeerRate(peer.Cipher, peer.Legacy, aes && !variant.Instructions,
                                                         pageSize - kPageHeaderSize, d == 1, opt.Seconds, opt.CpuTime);
                            if (rate > 0) f.Peer[d].push_back(rate);
                        }
                    } else {
                        const std::array<double, 2> rates = OurRates(*cipher, pageSizes, d == 1, opt.CpuTime, opt.Seconds);
                        for (int k = 0; k < 2; ++k) figures[{v, pageSizes[k]}].Ours[d].push_back(rates[k]);
                    }
                }
            }
            std::fprintf(stderr, "run %d: %s done\n", run + 1, variant.Label.c_str());
        }
    SetRijndaelProcessorInstructions(true);

    std::printf("Page data areas coded through the page cipher, MB/s (10^6 bytes), median of %d runs, each side's "
                "run the average over %d s at each size, %s\n",
                opt.Runs, opt.Seconds, opt.CpuTime ? "per second of processor time" : "per second of wall-clock time");
    std::printf("peer: openssl speed -evp <cipher>-cbc; AES \"instr\": both sides with the processor's AES "
                "instructions, \"tables\": both without (ours table-driven, openssl's with the instructions "
                "masked by OPENSSL_ia32cap)\n\n");
    std::printf("%-21s %5s | %9s %9s %6s | %9s %9s %6s | %9s\n", "algorithm", "page", "encipher", "openssl",
                "ratio", "decipher", "openssl", "ratio", "512/4096");
    bool ok = true;
    std::vector<std::string> missed;
    for (size_t v = 0; v < variants.size(); ++v)
        for (int32_t pageSize : pageSizes) {
            const Figures& runs = figures[{v, pageSize}];
            const Figures& bigRuns = figures[{v, 4096}];
            struct {
                double Ours[2], Peer[2];
            } f{}, big{};
            for (int d = 0; d < 2; ++d) {
                f.Ours[d] = Median(runs.Ours[d]);
                f.Peer[d] = Median(runs.Peer[d]);
                big.Ours[d] = Median(bigRuns.Ours[d]);
            }
            const std::string& name = variants[v].Label;
            char peerText[2][32] = {"-", "-"}, ratioText[2][32] = {"-", "-"}, small[32] = "";
            for (int d = 0; d < 2; ++d)
                if (f.Peer[d] > 0) {
                    const double ratio = f.Ours[d] / f.Peer[d];
                    std::snprintf(peerText[d], sizeof peerText[d], "%.1f", f.Peer[d] / 1e6);
                    std::snprintf(ratioText[d], sizeof ratioText[d], "%.2f", ratio);
                    if (ratio < 0.67) missed.push_back(name + " at " + std::to_string(pageSize) +
                                                       (d ? " deciphering" : " enciphering") + ": " + ratioText[d] +
                                                       "x openssl");
                }
            if (pageSize == 512) {
                for (int d = 0; d < 2; ++d) {
                    const double ratio = f.Ours[d] / big.Ours[d];
                    if (ratio < 0.8)
                        missed.push_back(name + (d ? " deciphering" : " enciphering") + " at 512: " +
                                         std::to_string(ratio) + "x its rate at 4096");
                }
                std::snprintf(small, sizeof small, "%.2f/%.2f", f.Ours[0] / big.Ours[0], f.Ours[1] / big.Ours[1]);
            }
            std::printf("%-21s %5d | %9.1f %9s %6s | %9.1f %9s %6s | %9s\n", name.c_str(), pageSize, f.Ours[0] / 1e6,
                        peerText[0], ratioText[0], f.Ours[1] / 1e6, peerText[1], ratioText[1], small);
        }
    std::printf("\nleast-greatest of the runs, MB/s: ours encipher, decipher; openssl encipher, decipher\n");
    const auto range = [](const std::vector<double>& v) {
        if (v.empty()) return std::string("-");
        const brimlow::testing::Spread s = brimlow::testing::SpreadOf(v);
        char text[48];
        std::snprintf(text, sizeof text, "%.1f-%.1f", s.Min / 1e6, s.Max / 1e6);
        return std::string(text);
    };
    for (size_t v = 0; v < variants.size(); ++v)
        for (int32_t pageSize : pageSizes) {
            const Figures& runs = figures[{v, pageSize}];
            std::printf("%-21s %5d | %s, %s; %s, %s\n", variants[v].Label.c_str(), pageSize, range(runs.Ours[0]).c_str(),
                        range(runs.Ours[1]).c_str(), range(runs.Peer[0]).c_str(), range(runs.Peer[1]).c_str());
        }
    for (const std::string& m : missed) {
        std::printf("target missed: %s\n", m.c_str());
        ok = false;
    }
    if (ok) std::printf("\nevery target met\n");
    return ok ? 0 : 1;
}
