// page_cipher [--runs N] [--seconds S] [--no-peer] [--quick] (--quick: one run of one second each)
//
// Enciphers and deciphers page data areas (472 bytes at page size 512, 4056 at 4096) with every
// algorithm of encrypted database files, through the page manager's path: the page cipher from the
// page-cipher hook, keyed once, coding the data area of one page buffer after another in place. Beside
// each, the openssl command line codes the same amounts in CBC mode ("openssl speed -evp <cipher>-cbc
// -bytes <data area size> -elapsed", started as a child process): AES also with the processor's AES
// instructions hidden (OPENSSL_ia32cap), and the rate with them is printed. Twofish and Square have no
// openssl peer.
//
// Every figure is the best of N runs (default 3), ours and openssl's taking turns. Targets: Blowfish,
// DES and triple DES at least 0.67x openssl's rate, AES at least 0.67x openssl's without AES
// instructions, and every algorithm at page size 512 at least 0.8x its own rate at 4096. Exits with 1
// when a target is missed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/ABSCipher.h"
#include "dbengine/storage/ABSPageCipher.h"

using namespace brimlow;

namespace {

constexpr int32_t kPageHeaderSize = 40;
constexpr int64_t kBytesPerPass = 4 << 20; // data areas coded per timed pass

struct Options {
    int Runs = 3;
    int Seconds = 1;
    bool Peer = true;
};

// Our rate in bytes per second: the data areas of a run of page buffers, coded one after another.
double OurRate(TABSPageCipher& cipher, int32_t pageSize, bool decipher) {
    const int32_t dataSize = pageSize - kPageHeaderSize;
    const int32_t pages = static_cast<int32_t>(kBytesPerPass / dataSize);
    std::vector<uint8_t> buffers(size_t(pages) * pageSize);
    std::mt19937 rng(42);
    for (auto& b : buffers) b = static_cast<uint8_t>(rng());
    double best = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    do {
        const auto start = std::chrono::steady_clock::now();
        bool ok = true;
        for (int32_t p = 0; p < pages; ++p) {
            uint8_t* data = buffers.data() + size_t(p) * pageSize + kPageHeaderSize;
            ok &= decipher ? cipher.DecryptBuffer(data, dataSize) : cipher.EncryptBuffer(data, dataSize);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            std::fprintf(stderr, "the cipher failed\n");
            std::exit(2);
        }
        best = std::max(best, double(pages) * dataSize / seconds);
    } while (std::chrono::steady_clock::now() < until);
    return best;
}

// openssl's rate in bytes per second, or 0 when it cannot be run.
double PeerRate(const std::string& cipher, bool legacy, bool hideAES, int32_t dataSize, bool decipher,
                int seconds) {
    std::string command;
    if (hideAES) command += "OPENSSL_ia32cap='~0x200000200000000' ";
    command += "openssl speed -elapsed -mr -seconds " + std::to_string(seconds) + " -bytes " +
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

struct Figures {
    double Ours[2] = {};     // encipher, decipher
    double Peer[2] = {};     // openssl as the target compares (AES: without AES instructions)
    double PeerAESNI[2] = {}; // AES only: openssl with AES instructions
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            o.Runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds" && i + 1 < argc)
            o.Seconds = std::max(1, std::atoi(argv[++i]));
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
        std::fprintf(stderr, "usage: page_cipher [--runs N] [--seconds S] [--no-peer] [--quick]\n");
        return 2;
    }
    const int32_t pageSizes[2] = {512, 4096};
    std::map<std::pair<int, int32_t>, Figures> figures;
    for (int run = 0; run < opt.Runs; ++run)
        for (uint8_t algorithm = 0; algorithm < 8; ++algorithm) {
            std::unique_ptr<TABSPageCipher> cipher = ABSCreatePageCipher(algorithm, "bench password");
            for (int32_t pageSize : pageSizes) {
                Figures& f = figures[{algorithm, pageSize}];
                const int32_t dataSize = pageSize - kPageHeaderSize;
                const Peer& peer = kPeers[algorithm];
                const bool aes = algorithm <= 1;
                for (int d = 0; d < 2; ++d) {
                    f.Ours[d] = std::max(f.Ours[d], OurRate(*cipher, pageSize, d == 1));
                    if (!opt.Peer || peer.Cipher[0] == '\0') continue;
                    f.Peer[d] = std::max(f.Peer[d], PeerRate(peer.Cipher, peer.Legacy, aes, dataSize, d == 1, opt.Seconds));
                    if (aes)
                        f.PeerAESNI[d] =
                            std::max(f.PeerAESNI[d], PeerRate(peer.Cipher, peer.Legacy, false, dataSize, d == 1, opt.Seconds));
                }
            }
            std::fprintf(stderr, "run %d: %s done\n", run + 1, CryptoAlgorithmNames()[algorithm].c_str());
        }

    std::printf("Page data areas coded through the page cipher, MB/s (10^6 bytes), best of %d runs\n", opt.Runs);
    std::printf("peer: openssl speed -evp <cipher>-cbc (AES: AES instructions hidden; with them in the last column)\n\n");
    std::printf("%-13s %5s | %9s %9s %6s | %9s %9s %6s | %8s %8s\n", "algorithm", "page", "encipher", "openssl",
                "ratio", "decipher", "openssl", "ratio", "512/4096", "AES-NI");
    bool ok = true;
    std::vector<std::string> missed;
    for (uint8_t algorithm = 0; algorithm < 8; ++algorithm)
        for (int32_t pageSize : pageSizes) {
            const Figures& f = figures[{algorithm, pageSize}];
            const Figures& big = figures[{algorithm, 4096}];
            const std::string& name = CryptoAlgorithmNames()[algorithm];
            char peerText[2][32] = {"-", "-"}, ratioText[2][32] = {"-", "-"}, aesni[32] = "-", small[32] = "";
            for (int d = 0; d < 2; ++d)
                if (f.Peer[d] > 0) {
                    const double ratio = f.Ours[d] / f.Peer[d];
                    std::snprintf(peerText[d], sizeof peerText[d], "%.1f", f.Peer[d] / 1e6);
                    std::snprintf(ratioText[d], sizeof ratioText[d], "%.2f", ratio);
                    if (ratio < 0.67) missed.push_back(name + " at " + std::to_string(pageSize) +
                                                       (d ? " deciphering" : " enciphering") + ": " + ratioText[d] +
                                                       "x openssl");
                }
            if (f.PeerAESNI[0] > 0) std::snprintf(aesni, sizeof aesni, "%.0f/%.0f", f.PeerAESNI[0] / 1e6, f.PeerAESNI[1] / 1e6);
            if (pageSize == 512) {
                for (int d = 0; d < 2; ++d) {
                    const double ratio = f.Ours[d] / big.Ours[d];
                    if (ratio < 0.8)
                        missed.push_back(name + (d ? " deciphering" : " enciphering") + " at 512: " +
                                         std::to_string(ratio) + "x its rate at 4096");
                }
                std::snprintf(small, sizeof small, "%.2f/%.2f", f.Ours[0] / big.Ours[0], f.Ours[1] / big.Ours[1]);
            }
            std::printf("%-13s %5d | %9.1f %9s %6s | %9.1f %9s %6s | %8s %8s\n", name.c_str(), pageSize,
                        f.Ours[0] / 1e6, peerText[0], ratioText[0], f.Ours[1] / 1e6, peerText[1], ratioText[1],
                        small, aesni);
        }
    for (const std::string& m : missed) {
        std::printf("target missed: %s\n", m.c_str());
        ok = false;
    }
    if (ok) std::printf("\nevery target met\n");
    return ok ? 0 : 1;
}
