#include "dbengine/storage/ABSDatabaseCheck.h"

#include <cstring>

#include "dbengine/storage/ABSCipher.h"
#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSMemory.h"
#include "platform/core/Endian.h"
#include "platform/core/Format.h"

namespace brimlow {

namespace {

constexpr size_t kMaxProblems = 100;

class Checker {
public:
    explicit Checker(TABSDatabaseCheckReport& report) : R(report) {}

    void Run(StringView fileName, std::string_view password) {
        try {
            F.OpenFile(fileName, TABSAccessMode::amReadOnly, TABSShareMode::smShareDenyNone);
        } catch (const std::exception& e) {
            Problem("cannot open the file: " + std::string(e.what()));
            return;
        }
        if (!CheckHeaders()) return;
        Page = ABSAllocBuffer(H.PageSize);
        CheckFreeSpaceMaps();
        if (H.Encrypted != 0) KeyCipher(password);
        CheckPages();
        if (R.ContentChecked) CheckSystemFiles();
    }

private:
    template <typename... Args>
    void Problem(std::string_view fmt, const Args&... args) {
        if (R.Problems.size() < kMaxProblems) R.Problems.push_back(FormatA(fmt, args...));
    }

    bool ReadAt(int64_t offset, void* buffer, int64_t count) {
        return F.Handle().ReadAt(offset, buffer, count) == count;
    }

    bool ReadPage(int32_t p) { return ReadAt(FirstPage + int64_t(p) * H.PageSize, Page.get(), H.PageSize); }
    // Reads a page of an internal file; the data of an enciphered one is deciphered.
    bool ReadFilePage(int32_t p, bool direct) {
        if (!ReadPage(p)) return false;
        return direct || Cipher == nullptr || Cipher->DecryptBuffer(Data(), G.DataSize);
    }

    // Pages of the direct-access files (sessions, table locks) are stored clear; every other page
    // that is not a PFS or EAM page is enciphered in an encrypted file.
    static bool EncipheredType(uint16_t type) { return type != ptActiveSessionList && type != ptTableLocks; }

    void KeyCipher(std::string_view password) {
        R.ContentChecked = false;
        if (Crypto.CryptoAlgorithm > uint8_t(TABSCryptoAlgorithm::craSquare)) {
            Problem("CryptoAlgorithm is %d", int32_t(Crypto.CryptoAlgorithm));
            return;
        }
        if (password.empty()) return;
        Cipher = CreateKeyedPageCipher(Crypto.CryptoAlgorithm, password);
        uint8_t block[kControlBlockSize];
        std::memcpy(block, Crypto.ControlBlock, kControlBlockSize);
        if (!Cipher->DecryptBuffer(block, kControlBlockSize) ||
            ABSCalcCRC32(0, block, kControlBlockSize) != Crypto.ControlBlockCRC) {
            Problem("the password does not open the file");
            Cipher.reset();
            return;
        }
        R.ContentChecked = true;
    }
    TABSDiskPageHeader PageHeader() { return TABSDiskPageHeader(Page.get()); }
    uint8_t* Data() { return Page.get() + kDiskPageHeaderSize; }
    bool Used(int64_t p) const { return p >= 0 && p < Total && UsedMap[p]; }

    bool CheckHeaders() {
        int64_t offset = 0;
        Base = F.FindSignature(offset) ? offset : 0;
        uint8_t b[kDefaultOffsetToFirstPage];
        if (!ReadAt(Base, b, sizeof b)) {
            Problem("the file is shorter than its headers");
            return false;
        }
        H.Load(b);
        if (!H.SignatureValid()) Problem("no file header signature");
        if (H.HeaderSize != kDBHeaderSize) Problem("HeaderSize is %d", int32_t(H.HeaderSize));
        if (!ValidPageGeometry(H.PageSize, H.PageCountInExtent)) {
            Problem("invalid page geometry: PageSize %d, PageCountInExtent %d", int32_t(H.PageSize),
                    int32_t(H.PageCountInExtent));
            return false;
        }
        if (H.WriteChangesState != kWriteChangesDone) Problem("WriteChangesState is %d", int32_t(H.WriteChangesState));
        if (H.Version < kMinVersionWithoutRepair) Problem("version %g needs repair", H.Version);
        if (H.TotalPageCount < 0 || H.LastUsedPageNo < -1 || H.LastUsedPageNo >= H.TotalPageCount) {
            Problem("TotalPageCount %d, LastUsedPageNo %d", H.TotalPageCount, H.LastUsedPageNo);
            return false;
        }
        TABSCryptoHeader& crypto = Crypto;
        crypto.Load(std::span<const uint8_t>(b + kDBHeaderSize, kCryptoHeaderSize));
        if (crypto.CryptoHeaderSize != kCryptoHeaderSize) Problem("CryptoHeaderSize is %d", int32_t(crypto.CryptoHeaderSize));
        if (H.Encrypted == 0) {
            for (int32_t i = 2; i < kCryptoHeaderSize; ++i)
                if (b[kDBHeaderSize + i] != 0) {
                    Problem("crypto header byte %d of a clear file is not 0", i);
                    break;
                }
        }
        if (LoadLE<int16_t>(b + kDBHeaderSize + kCryptoHeaderSize) != kLockedByteSize) Problem("LockedByteSize is not 20");
        Total = H.TotalPageCount;
        FirstPage = Base + kDefaultOffsetToFirstPage;
        const int64_t expected = FirstPage + int64_t(Total) * H.PageSize;
        if (F.Size() != expected) Problem("file size %d, expected %d", F.Size(), expected);
        G = TABSFreeSpaceGeometry(H.PageSize, H.PageCountInExtent);
        R.TotalPageCount = Total;
        if (F.Size() < expected) return false;
        UsedMap.assign(Total, 0);
        Owner.assign(Total, 0);
        return true;
    }

    void CheckFreeSpaceMaps() {
        if (Total == 0) return;
        const int32_t P = G.PFSPagesAddressed;
        for (int32_t k = 0; int64_t(k) * P < Total; ++k) {
            const int32_t pfs = G.PFSPageNo(k);
            if (!ReadPage(pfs) || !PageHeader().SignatureValid() || PageHeader().PageType() != ptPFS) {
                Problem("page %d is not a PFS page", pfs);
                continue;
            }
            for (int64_t i = 0; i < P; ++i) {
                const bool bit = (Data()[i / 8] >> (i % 8)) & 1;
                const int64_t p = int64_t(pfs) + i;
                if (p < Total)
                    UsedMap[p] = bit;
                else if (bit)
                    Problem("PFS bit of page %d past the end of the file is set", p);
            }
        }
        int32_t lastUsed = -1;
        for (int32_t p = 0; p < Total; ++p) {
            if (G.IsSystemPage(p)) {
                ++R.SystemPageCount;
                if (!UsedMap[p]) Problem("system page %d is not marked used", p);
            } else if (UsedMap[p]) {
                ++R.UsedPageCount;
                lastUsed = p;
            }
        }
        if (lastUsed != H.LastUsedPageNo) Problem("LastUsedPageNo is %d, the last used page is %d", H.LastUsedPageNo, lastUsed);
        if (G.IsSystemPage(Total - 1)) Problem("the file ends with system page %d", Total - 1);

        const int32_t E = G.PageCountInExtent;
        for (int32_t k = 0; int64_t(k) * G.EAMPagesAddressed < Total; ++k) {
            const int32_t eam = G.EAMPageNo(k);
            if (eam >= Total || !ReadPage(eam) || !PageHeader().SignatureValid() || PageHeader().PageType() != ptEAM) {
                Problem("page %d is not an EAM page", eam);
                continue;
            }
            for (int64_t j = 0; j < G.EAMExtentsAddressed; ++j) {
                const int value = (Data()[j / 4] >> (2 * (j % 4))) & 3;
                const int64_t first = (int64_t(k) * G.EAMExtentsAddressed + j) * E;
                if (value == 2) Problem("extent at page %d has state 2", first);
                if (first >= Total && value != 0) Problem("extent at page %d past the end has state %d", first, value);
                if (value == 3) {
                    for (int64_t p = first; p < first + E; ++p)
                        if (!Used(p)) {
                            Problem("extent at page %d is marked full but page %d is free", first, p);
                            break;
                        }
                }
            }
        }
    }

    void CheckPages() {
        for (int32_t p = 0; p < Total; ++p) {
            if (!UsedMap[p] || G.IsSystemPage(p)) continue;
            if (!ReadPage(p)) {
                Problem("page %d cannot be read", p);
                continue;
            }
            const TABSDiskPageHeader h = PageHeader();
            if (!h.SignatureValid()) Problem("used page %d has no page signature", p);
            if (h.State() == kPageStateFreed) Problem("used page %d is marked freed", p);
            if (h.PageType() > ptTableIndex || h.PageType() == ptEAM || h.PageType() == ptPFS)
                Problem("used page %d has page type %d", p, int32_t(h.PageType()));
            if (Cipher != nullptr && EncipheredType(h.PageType())) CheckEncipheredPage(p);
        }
    }

    void CheckEncipheredPage(int32_t p) {
        ++R.EncipheredPageCount;
        const TABSDiskPageHeader h = PageHeader();
        if (h.CipherType() != Crypto.CryptoAlgorithm)
            Problem("page %d is enciphered with algorithm %d, the file with %d", p, int32_t(h.CipherType()),
                    int32_t(Crypto.CryptoAlgorithm));
        if (!Cipher->DecryptBuffer(Data(), G.DataSize) || ABSCalcCRC32(0, Data(), G.DataSize) != h.CRC32())
            Problem("page %d: the CRC of its deciphered data does not match", p);
    }

    // Walks an internal file; answers its content (decompressed) when `content` is given.
    bool WalkChain(int32_t start, uint16_t type, bool direct, const char* what, std::vector<uint8_t>* content) {
        const int32_t D = G.DataSize;
        if (start < 0 || start >= Total) {
            Problem("%s starts at page %d outside the file", what, start);
            return false;
        }
        if (!ReadFilePage(start, direct)) return false;
        TABSInternalFileHeader fh;
        fh.Load(std::span<const uint8_t>(Data(), D));
        if (fh.HeaderSize != kInternalFileHeaderSize || fh.Size < 0 || fh.DecompressedSize < 0 ||
            fh.CompressionAlgorithm > uint8_t(TABSCompressionAlgorithm::acaPPM) ||
            (fh.CompressionAlgorithm != 0 && fh.DecompressedSize > kMaxUnsizedDecompression) ||
            (int64_t(fh.Size) + kInternalFileHeaderSize + D - 1) / D > Total) {
            Problem("%s at page %d has an invalid file header", what, start);
            return false;
        }
        if (direct && (fh.DecompressedSize != 0 || fh.CompressionAlgorithm != 0))
            Problem("direct file %s at page %d has compression fields set", what, start);
        if (!direct && fh.CompressionAlgorithm == 0 && fh.DecompressedSize != fh.Size)
            Problem("%s at page %d: size %d, decompressed size %d", what, start, fh.Size, fh.DecompressedSize);
        ++R.InternalFileCount;
        const int64_t pages = (int64_t(fh.Size) + kInternalFileHeaderSize + D - 1) / D;
        std::vector<uint8_t> stored;
        int32_t p = start;
        for (int64_t i = 0; i < pages; ++i) {
            if (p < 0 || p >= Total) {
                Problem("%s at page %d: chain ends after %d of %d pages", what, start, i, pages);
                return false;
            }
            if (!ReadFilePage(p, direct)) return false;
            if (G.IsSystemPage(p) || !UsedMap[p] || PageHeader().PageType() != type || Owner[p]) {
                Problem("%s at page %d: chain page %d is a system, free, foreign or shared page", what, start, p);
                return false;
            }
            Owner[p] = 1;
            const int32_t from = i == 0 ? kInternalFileHeaderSize : 0;
            const int64_t n = std::min<int64_t>(D - from, int64_t(fh.Size) - int64_t(stored.size()));
            stored.insert(stored.end(), Data() + from, Data() + from + n);
            p = PageHeader().NextPageNo();
        }
        if (p != -1) Problem("%s at page %d: chain is longer than its size needs", what, start);
        if (content == nullptr) return true;
        if (fh.CompressionAlgorithm == 0) {
            *content = std::move(stored);
            return true;
        }
        void* out = nullptr;
        int32_t outSize = fh.DecompressedSize;
        if (!DecompressBuffer(static_cast<TABSCompressionAlgorithm>(fh.CompressionAlgorithm), stored.data(),
                              static_cast<int32_t>(stored.size()), out, outSize) ||
            outSize != fh.DecompressedSize) {
            if (out != nullptr) MemoryManager().FreeMem(out);
            Problem("%s at page %d does not decompress", what, start);
            return false;
        }
        content->assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + outSize);
        MemoryManager().FreeMem(out);
        return true;
    }

    void CheckSystemFiles() {
        if (Total <= kSystemDirectoryPageNo) {
            if (Total > 0) Problem("the file has no system directory");
            return;
        }
        std::vector<uint8_t> dir;
        if (!WalkChain(kSystemDirectoryPageNo, ptFileSystemDirectory, false, "system directory", &dir)) return;
        if (dir.size() % kSystemDirectoryItemSize != 0) Problem("system directory size %d", int32_t(dir.size()));
        int32_t tableList = -1;
        bool sessions = false;
        for (size_t off = 0; off + kSystemDirectoryItemSize <= dir.size(); off += kSystemDirectoryItemSize) {
            TABSSystemDirectoryListItem item;
            item.Load(dir, off);
            if (item.FileID == uint8_t(TABSDBFileType::dbftTablesList)) {
                tableList = item.FirstPageNo;
            } else if (item.FileID == uint8_t(TABSDBFileType::dbftActiveSessionsList)) {
                sessions = WalkChain(item.FirstPageNo, ptActiveSessionList, true, "active sessions file", nullptr);
            } else {
                Problem("system directory names file type %d", int32_t(item.FileID));
            }
        }
        if (!sessions) Problem("no valid active sessions file");
        std::vector<uint8_t> list;
        if (tableList < 0 || !WalkChain(tableList, ptTableList, false, "table list", &list)) {
            Problem("no valid table list");
            return;
        }
        if (list.size() % kTableListItemSize != 0) Problem("table list size %d", int32_t(list.size()));
        for (size_t off = 0; off + kTableListItemSize <= list.size(); off += kTableListItemSize) {
            TABSTableListItem item;
            item.Load(list, off);
            ++R.TableCount;
            const std::string name = "table " + item.TableName;
            if (item.MetaDataFilePageNo != -1)
                WalkChain(item.MetaDataFilePageNo, ptTableMetaData, false, (name + " metadata").c_str(), nullptr);
            if (item.MostUpdatedFilePageNo != -1)
                WalkChain(item.MostUpdatedFilePageNo, ptTableMostUpdated, false, (name + " state").c_str(), nullptr);
            if (item.LocksFilePageNo != -1)
                WalkChain(item.LocksFilePageNo, ptTableLocks, true, (name + " locks").c_str(), nullptr);
        }
    }

    TABSDatabaseCheckReport& R;
    TABSDatabaseFile F;
    TABSDBHeader H;
    TABSCryptoHeader Crypto;
    std::unique_ptr<TABSPageCipher> Cipher; // keyed when the password opens an encrypted file
    TABSFreeSpaceGeometry G;
    int64_t Base = 0;
    int64_t FirstPage = 0;
    int32_t Total = 0;
    ABSMemPtr Page;
    std::vector<uint8_t> UsedMap;
    std::vector<uint8_t> Owner;
};

} // namespace

TABSDatabaseCheckReport CheckDatabaseFile(StringView fileName, std::string_view password) {
    TABSDatabaseCheckReport report;
    try {
        Checker(report).Run(fileName, password);
    } catch (const std::exception& e) {
        report.Problems.push_back("check stopped: " + std::string(e.what()));
    }
    return report;
}

} // namespace brimlow
