/*
 * Opens a database file read-only and tests its structure from the bottom up: headers, free-space
 * maps, used pages, then the system directory, the tables and their records, BLOBs and indexes.
 * Later stages lean on what earlier ones left behind: the page count and geometry, the map of used
 * pages, the keyed cipher, and the ownership marks by which a page claimed twice, or by nothing,
 * comes to light. Pages are read into one shared buffer, so a page's bytes last only until the
 * next read. Findings are collected as text in a report beside counters, and a broken structure
 * usually ends only its own walk.
 */
#include "dbengine/storage/ABSDatabaseCheck.h"

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "dbengine/storage/ABSCipher.h"
#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSConstraintDefs.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSDiskBlobManager.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSDiskRecordManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSRecordKeyRef.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"
#include "platform/core/Format.h"

namespace brimlow {

namespace {

// Problems beyond this number are dropped while the walks and their counters go on, so a badly
// damaged file still gives a report of bounded length.
constexpr size_t kMaxProblems = 100;
// Bounds the recursion of WalkTree. The root has depth 0, and a page at depth 33 is refused.
constexpr int32_t kMaxTreeDepth = 32;

// Record ids in physical order.
struct RecordIDLess {
    bool operator()(const TABSPageItemID& a, const TABSPageItemID& b) const {
        // The page decides first and the slot only breaks ties: [3, 9] sorts before [4, 0].
        return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.PageItemNo < b.PageItemNo;
    }
};

// The records of one table as the check read them (memory form), for the keys of its indexes.
class CheckedRecords : public TABSRecordKeySource {
public:
    explicit CheckedRecords(const TABSBaseFieldManager& fields) : FFields(fields) {}
    const TABSBaseFieldManager* KeyFieldManager() const override { return &FFields; }
    // The record id is six little-endian bytes: the page number at 0 and the slot at 4. The first
    // argument is ignored because one object holds the records of a single table. An unknown id
    // answers false and leaves recordBuffer untouched; otherwise the buffer must have room for a
    // whole memory-form record.
    [[nodiscard]] bool ReadRecordForKey(int32_t, const uint8_t* recordID, uint8_t* recordBuffer) override {
        const auto it = Records.find(TABSPageItemID{LoadLE<int32_t>(recordID), LoadLE<uint16_t>(recordID + 4)});
        if (it == Records.end()) return false;
        std::memcpy(recordBuffer, it->second.data(), it->second.size());
        return true;
    }
    // Filled by CheckTable from the record pages before the BLOBs and indexes are checked. An
    // index is complete when its entries match these ids one to one.
    std::map<TABSPageItemID, std::vector<uint8_t>, RecordIDLess> Records;

private:
    // Held by reference, so the field manager must outlive this object; CheckTable declares it
    // first for that reason.
    const TABSBaseFieldManager& FFields;
};

// Holds the state of one check of one file. The ownership marks and the report's counters only
// grow during a run, so an object serves for a single call of Run.
class Checker {
public:
    explicit Checker(TABSDatabaseCheckReport& report) : R(report) {}

    // Runs the stages in their required order and stops early when a later one would have nothing
    // sound to work on. Failures to open the file become a problem in the report; other exceptions
    // pass on to CheckDatabaseFile.
    void Run(StringView fileName, std::string_view password) {
        try {
            F.OpenFile(fileName, TABSAccessMode::amReadOnly, TABSShareMode::smShareDenyNone);
        } catch (const std::exception& e) {
            Problem("cannot open the file: " + std::string(e.what()));
            return;
        }
        if (!CheckHeaders()) return;
        // Must follow CheckHeaders, which has proved PageSize valid, and precede the first
        // ReadPage.
        Page = ABSAllocBuffer(H.PageSize);
        CheckFreeSpaceMaps();
        // The maps are read before this because PFS and EAM pages are stored clear. CheckPages
        // comes after it because it needs the cipher to test the CRCs.
        if (H.Encrypted != 0) KeyCipher(password);
        CheckPages();
        // Without a password that opens it, an encrypted file gets only the tests of its headers,
        // maps and page headers, since its internal files and tables cannot be read.
        if (R.ContentChecked) CheckSystemFiles();
    }

private:
    template <typename... Args>
    void Problem(std::string_view fmt, const Args&... args) {
        if (R.Problems.size() < kMaxProblems) R.Problems.push_back(FormatA(fmt, args...));
    }

    // A short read counts as a failure, so callers never work on a partly filled buffer.
    bool ReadAt(int64_t offset, void* buffer, int64_t count) {
        return F.Handle().ReadAt(offset, buffer, count) == count;
    }

    // The page number is widened before the multiplication because the product outgrows 32 bits:
    // page 600000 of 4096 bytes starts 2457600000 bytes after the first page. The range of p is
    // left to the caller.
    bool ReadPage(int32_t p) { return ReadAt(FirstPage + int64_t(p) * H.PageSize, Page.get(), H.PageSize); }
    // Reads a page of an internal file; the data of an enciphered one is deciphered.
    bool ReadFilePage(int32_t p, bool direct) {
        if (!ReadPage(p)) return false;
        // Deciphers in place and only the data area, so the page header can be read before or
        // after. Direct files skip this because deciphering their clear bytes would garble them.
        return direct || Cipher == nullptr || Cipher->DecryptBuffer(Data(), G.DataSize);
    }

    // Pages of the direct-access files (sessions, table locks) are stored clear; every other page
    // that is not a PFS or EAM page is enciphered in an encrypted file.
    static bool EncipheredType(uint16_t type) { return type != ptActiveSessionList && type != ptTableLocks; }

    void KeyCipher(std::string_view password) {
        // Marked encrypted over an encryption header that was never written: damage, and the pages
        // are checked as the clear pages they then are.
        if (Crypto.HasNoControlBlock()) {
            Problem("Encrypted is set, but the encryption header holds no password check block");
            return;
        }
        // From here on the content counts as unchecked until the control block has confirmed the
        // password, so each early return below leaves the flag false.
        R.ContentChecked = false;
        if (Crypto.CryptoAlgorithm > uint8_t(TABSCryptoAlgorithm::craSquare)) {
            Problem("CryptoAlgorithm is %d", int32_t(Crypto.CryptoAlgorithm));
            return;
        }
        // A missing password is not a problem of the file: nothing is reported, and only the
        // content goes unchecked.
        if (password.empty()) return;
        Cipher = CreateKeyedPageCipher(Crypto.CryptoAlgorithm, password);
        uint8_t block[kControlBlockSize];
        // DecryptBuffer overwrites its input, so a copy is deciphered and the header in Crypto
        // keeps its stored bytes.
        std::memcpy(block, Crypto.ControlBlock, kControlBlockSize);
        if (!Cipher->DecryptBuffer(block, kControlBlockSize) ||
            ABSCalcCRC32(0, block, kControlBlockSize) != Crypto.ControlBlockCRC) {
            Problem("the password does not open the file");
            // With the cipher dropped, CheckPages tests page headers only and does not report a
            // CRC mismatch for each enciphered page as well.
            Cipher.reset();
            return;
        }
        R.ContentChecked = true;
    }
    TABSDiskPageHeader PageHeader() { return TABSDiskPageHeader(Page.get()); }
    uint8_t* Data() { return Page.get() + kDiskPageHeaderSize; }
    // Takes 64 bits and accepts numbers outside the file, which count as not used: the last extent
    // may reach past the end.
    bool Used(int64_t p) const { return p >= 0 && p < Total && UsedMap[p]; }

    // Answers false only where the rest of the check would have no usable page size, page count or
    // complete set of pages. Other defects are reported and the check goes on.
    bool CheckHeaders() {
        int64_t offset = 0;
        // The headers may start behind other data in the file, and all page offsets are counted
        // from Base. If no signature is found, offset 0 is tried and the signature test below
        // reports it.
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
        // LastUsedPageNo is -1 when no page is used, which is also the only value that passes with
        // a TotalPageCount of 0.
        if (H.TotalPageCount < 0 || H.LastUsedPageNo < -1 || H.LastUsedPageNo >= H.TotalPageCount) {
            Problem("TotalPageCount %d, LastUsedPageNo %d", H.TotalPageCount, H.LastUsedPageNo);
            return false;
        }
        TABSCryptoHeader& crypto = Crypto;
        crypto.Load(std::span<const uint8_t>(b + kDBHeaderSize, kCryptoHeaderSize));
        if (crypto.CryptoHeaderSize != kCryptoHeaderSize) Problem("CryptoHeaderSize is %d", int32_t(crypto.CryptoHeaderSize));
        // In a clear file the crypto header must be zero from byte 2 on. The first byte that is
        // not ends the loop, so one damaged header gives one problem.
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
        // A file that is too long is only reported, but one that is too short ends the check,
        // because pages the maps speak of would be absent.
        if (F.Size() < expected) return false;
        // Both maps are sized from a number in the header, so they are allocated only after the
        // file has proved long enough to hold that many pages.
        UsedMap.assign(Total, 0);
        Owner.assign(Total, 0);
        return true;
    }

    // Fills UsedMap from the PFS pages, then compares it with LastUsedPageNo and with the extent
    // states of the EAM pages. The order matters: the extent test asks UsedMap through Used.
    void CheckFreeSpaceMaps() {
        if (Total == 0) return;
        const int32_t P = G.PFSPagesAddressed;
        for (int32_t k = 0; int64_t(k) * P < Total; ++k) {
            const int32_t pfs = G.PFSPageNo(k);
            if (!ReadPage(pfs) || !PageHeader().SignatureValid() || PageHeader().PageType() != ptPFS) {
                Problem("page %d is not a PFS page", pfs);
                // The pages this PFS page speaks for stay marked free in UsedMap, so CheckPages
                // passes over them and structures that use them are reported later.
                continue;
            }
            for (int64_t i = 0; i < P; ++i) {
                // One bit per page, lowest bit first: for i = 10 this is bit 2 of byte 1, which
                // speaks for the page 10 after the PFS page itself.
                const bool bit = (Data()[i / 8] >> (i % 8)) & 1;
                const int64_t p = int64_t(pfs) + i;
                if (p < Total)
                    UsedMap[p] = bit;
                else if (bit)
                    Problem("PFS bit of page %d past the end of the file is set", p);
            }
        }
        // Only pages other than system pages count here, so a file holding nothing but system
        // pages must store -1.
        int32_t lastUsed = -1;
        for (int32_t p = 0; p < Total; ++p) {
            if (G.IsSystemPage(p)) {
                ++R.SystemPageCount;
                if (!UsedMap[p]) Problem("system page %d is not marked used", p);
            } else if (UsedMap[p]) {
                ++R.UsedPageCount;
                lastUsed = p;
            } else {
                ++R.Census.FreePages;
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
                // Two bits per extent, four extents to a byte, lowest bits first: for j = 5 these
                // are bits 2 and 3 of byte 1. With 8 pages to an extent and k = 0, that extent
                // starts at page 40.
                const int value = (Data()[j / 4] >> (2 * (j % 4))) & 3;
                const int64_t first = (int64_t(k) * G.EAMExtentsAddressed + j) * E;
                if (value == 2) Problem("extent at page %d has state 2", first);
                if (first >= Total && value != 0) Problem("extent at page %d past the end has state %d", first, value);
                // State 3 claims that the whole extent is used, so each of its pages must have its
                // PFS bit set. A page past the end of the file counts as free, so an extent cut
                // off by the end may not be marked full. The first free page settles it.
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
            // System pages were skipped above, so a PFS or EAM type found here is on a page where
            // it does not belong.
            if (h.PageType() > ptTableIndex || h.PageType() == ptEAM || h.PageType() == ptPFS)
                Problem("used page %d has page type %d", p, int32_t(h.PageType()));
            // Cipher is null for a clear file and also when no password has opened an encrypted
            // one; neither case has a CRC to test here.
            if (Cipher != nullptr && EncipheredType(h.PageType())) CheckEncipheredPage(p);
        }
    }

    // Expects page p in the shared buffer, still enciphered, and leaves it deciphered there, so
    // this must be the last use of the page as read. The CRC covers the clear bytes of the data
    // area. A foreign cipher type is reported, but the file's own cipher is tried all the same.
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
        // The first page's data area starts with the file header, and the content fills the rest
        // of it and then the whole data areas of the following pages. Claimed pages stay claimed
        // even when the walk fails later.
        const int32_t D = G.DataSize;
        if (start < 0 || start >= Total) {
            Problem("%s starts at page %d outside the file", what, start);
            return false;
        }
        if (!ReadFilePage(start, direct)) return false;
        TABSInternalFileHeader fh;
        fh.Load(std::span<const uint8_t>(Data(), D));
        // These tests bound the work that follows: the size may not need more pages than the file
        // has, and a compressed file may not claim to expand beyond kMaxUnsizedDecompression.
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
        // Rounds up, with the file header counted in: if a page holds 4000 bytes, header and
        // content of 4000 together take one page and 4001 take two. An empty file still has the
        // page its header is on.
        const int64_t pages = (int64_t(fh.Size) + kInternalFileHeaderSize + D - 1) / D;
        std::vector<uint8_t> stored;
        int32_t p = start;
        // The size sets the number of steps, not the links, so a chain that loops cannot run on.
        // Coming back to a page already visited also fails on its Owner mark.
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
            ++R.Census.InternalFilePages;
            const int32_t from = i == 0 ? kInternalFileHeaderSize : 0;
            // The last page is taken only up to the stated size; what follows there is not
            // content.
            const int64_t n = std::min<int64_t>(D - from, int64_t(fh.Size) - int64_t(stored.size()));
            stored.insert(stored.end(), Data() + from, Data() + from + n);
            p = PageHeader().NextPageNo();
        }
        // The last page needed must end the chain with -1. Extra pages are reported, but the
        // content is whole, so the walk still succeeds.
        if (p != -1) Problem("%s at page %d: chain is longer than its size needs", what, start);
        // The caller wants only the pages verified and claimed, as for a table's locks.
        if (content == nullptr) return true;
        if (fh.CompressionAlgorithm == 0) {
            *content = std::move(stored);
            return true;
        }
        void* out = nullptr;
        // Goes in as the size the file header promises and is compared afterwards with what was
        // produced. The output buffer is freed here on both paths.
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
        // A file without any pages has no directory and is not faulted for it.
        if (Total <= kSystemDirectoryPageNo) {
            if (Total > 0) Problem("the file has no system directory");
            return;
        }
        std::vector<uint8_t> dir;
        if (!WalkChain(kSystemDirectoryPageNo, ptFileSystemDirectory, false, "system directory", &dir)) return;
        // A remainder is reported, and the loop below still reads the complete items before it.
        if (dir.size() % kSystemDirectoryItemSize != 0) Problem("system directory size %d", int32_t(dir.size()));
        int32_t tableList = -1;
        bool sessions = false;
        for (size_t off = 0; off + kSystemDirectoryItemSize <= dir.size(); off += kSystemDirectoryItemSize) {
            TABSSystemDirectoryListItem item;
            item.Load(dir, off);
            if (item.FileID == uint8_t(TABSDBFileType::dbftTablesList)) {
                tableList = item.FirstPageNo;
            } else if (item.FileID == uint8_t(TABSDBFileType::dbftActiveSessionsList)) {
                std::vector<uint8_t> slots;
                sessions = WalkChain(item.FirstPageNo, ptActiveSessionList, true, "active sessions file", &slots);
                if (sessions && slots.empty())
                    Problem("active sessions file at page %d holds no session slot", item.FirstPageNo);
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
            std::vector<uint8_t> metadata, state;
            bool walked = item.MetaDataFilePageNo != -1 &&
                          WalkChain(item.MetaDataFilePageNo, ptTableMetaData, false, (name + " metadata").c_str(), &metadata);
            // Walked apart from the metadata, not chained to it with &&, so that the stored record
            // count can be reported even for a table whose metadata is lost.
            const bool stateWalked =
                item.MostUpdatedFilePageNo != -1 &&
                WalkChain(item.MostUpdatedFilePageNo, ptTableMostUpdated, false, (name + " state").c_str(), &state);
            walked = stateWalked && walked;
            // The table's own count of its records, whatever else of it can be read: after the
            // autoincrement block come TableState and RecordCount.
            if (stateWalked && state.size() >= 4) {
                // The state starts with a 4-byte number of 8-byte autoincrement entries. With 2
                // entries, TableState is at 20 and RecordCount at 24, so at least 28 bytes are
                // needed. A negative number gives a position below 4 and is refused by the next
                // test.
                const int64_t at = 4 + int64_t(LoadLE<int32_t>(state.data())) * 8;
                if (at >= 4 && at + 8 <= int64_t(state.size()))
                    R.StoredCounts.push_back({item.TableName, LoadLE<int32_t>(state.data() + at + 4)});
            }
            // The result is not used: a bad locks file is reported but does not keep the table's
            // contents from being checked.
            if (item.LocksFilePageNo != -1)
                WalkChain(item.LocksFilePageNo, ptTableLocks, true, (name + " locks").c_str(), nullptr);
            if (walked) {
                CheckTable(name, item.TableID, metadata, state);
            } else {
                // One table that could not be walked leaves pages without an owner that are not
                // leaks, so this turns off the search for unowned pages for the whole file.
                TablesComplete = false;
            }
        }
        if (!TablesComplete) return;
        // Pages that no structure owns: leaks in a file with tables (a file of pages only, as the
        // lower layers' tests make, has pages of no structure by design).
        for (int32_t p = 0; p < Total; ++p) {
            if (!UsedMap[p] || G.IsSystemPage(p) || Owner[p]) continue;
            ++R.UnownedPageCount;
            if (R.TableCount > 0) Problem("used page %d belongs to no structure", p);
        }
    }

    // --- tables ---

    // Takes a page for a structure: a used page of the type that no other structure has; reads it.
    bool TakePage(int32_t p, uint16_t type, const std::string& what) {
        // The range is tested first because UsedMap and Owner are indexed by p. On success the
        // page is left in the shared buffer, deciphered, for the caller to read. A page that fails
        // a test is not claimed.
        if (p < 0 || p >= Total || G.IsSystemPage(p) || !UsedMap[p]) {
            Problem("%s: page %d is outside the file, a system page or free", what, p);
            return false;
        }
        if (Owner[p]) {
            Problem("%s: page %d belongs to another structure too", what, p);
            return false;
        }
        if (!ReadFilePage(p, false) || PageHeader().PageType() != type) {
            Problem("%s: page %d is not of type %d", what, p, int32_t(type));
            return false;
        }
        Owner[p] = 1;
        if (type == ptTableRecord) ++R.Census.RecordPages;
        if (type == ptTableBlob) ++R.Census.BlobPages;
        return true;
    }

    // Walks a B-tree from its root, calling leaf(key, keySize, reference) for every leaf entry in key
    // order. Every page is taken once; the leaves must share one level.
    bool WalkTree(int32_t root, int32_t referenceSize, const std::string& what,
                  const std::function<void(const uint8_t*, int32_t, const uint8_t*)>& leaf) {
        // Set by the first leaf reached; the leaves after it are measured against that depth.
        int32_t leafDepth = -1;
        bool ok = true;
        // Recursive through the captured variable. Once ok is false, the pending calls return
        // without reading further. Since TakePage claims each page, a child that points back to an
        // ancestor, or that two nodes share, ends the walk.
        std::function<void(int32_t, int32_t)> visit = [&](int32_t p, int32_t depth) {
            if (!ok) return;
            if (depth > kMaxTreeDepth || !TakePage(p, ptTableIndex, what)) {
                if (depth > kMaxTreeDepth) Problem("%s: deeper than %d levels", what, kMaxTreeDepth);
                ok = false;
                return;
            }
            const uint8_t* body = Data();
            const bool isLeaf = body[1] != 0;
            // The root flag must be set at depth 0 and nowhere else.
            if ((body[0] != 0) != (depth == 0)) Problem("%s: page %d has the wrong root flag", what, p);
            const int32_t keySize = LoadLE<uint16_t>(body + 12);
            const int32_t count = LoadLE<uint16_t>(body + 14);
            const int32_t prefix = LoadLE<uint16_t>(body + 16);
            // An entry is the key, then the reference in a leaf or a 4-byte child page number in a
            // node, then 6 more bytes when body[11] is set. A page index with 4-byte keys and no
            // such extra has leaf entries of 6 bytes and node entries of 8.
            const int32_t entry = keySize + (isLeaf ? referenceSize : 4) + (body[11] != 0 ? 6 : 0);
            // Computed in 64 bits, since two 16-bit values multiplied can exceed 32. A leaf may be
            // empty, but a node without entries would lead nowhere. Passing this test is what
            // makes the copy below stay inside the page.
            if (int64_t(kBTreeHeader) + prefix + int64_t(count) * entry > G.DataSize || (!isLeaf && count == 0)) {
                Problem("%s: page %d has %d entries that do not fit", what, p, count);
                ok = false;
                return;
            }
            // Visiting a child reads it into the shared buffer and overwrites this page, so the
            // entries are copied out before the descent.
            const std::vector<uint8_t> copy(body + kBTreeHeader + prefix, body + kBTreeHeader + prefix + count * entry);
            TABSPageCensus& census = R.Census;
            // The reference size tells the trees apart: record indexes refer to record ids, while
            // the page indexes pass 2-byte values.
            if (referenceSize != kPageItemIDSize) {
                ++census.PageIndexPages;
            } else if (isLeaf) {
                ++census.IndexLeafPages;
                census.IndexEntries += count;
                census.IndexEntryBytes += int64_t(count) * entry;
            } else {
                ++census.IndexNodePages;
            }
            if (isLeaf) {
                if (leafDepth == -1) leafDepth = depth;
                if (leafDepth != depth) Problem("%s: leaf page %d is on another level", what, p);
                for (int32_t i = 0; i < count; ++i) leaf(&copy[size_t(i * entry)], keySize, &copy[size_t(i * entry + keySize)]);
                return;
            }
            // Visiting the children in entry order is what delivers the leaf entries in key order.
            for (int32_t i = 0; i < count && ok; ++i) visit(LoadLE<int32_t>(&copy[size_t(i * entry + keySize)]), depth + 1);
        };
        visit(root, 0);
        return ok;
    }

    // A page index: (page, value) pairs in page order.
    bool WalkPageIndex(int32_t root, const std::string& what, std::vector<std::pair<int32_t, int32_t>>& entries) {
        // Kept apart from the result of WalkTree: a wrong key size does not stop the walk, so the
        // remaining pages of the tree are still claimed.
        bool keysOk = true;
        const bool ok = WalkTree(root, 2, what, [&](const uint8_t* key, int32_t keySize, const uint8_t* ref) {
            if (keySize != 4) {
                keysOk = false;
                return;
            }
            entries.emplace_back(LoadLE<int32_t>(key), LoadLE<uint16_t>(ref));
        });
        if (!keysOk) Problem("%s: keys are not page numbers", what);
        // The order must be strict, so a page listed twice is reported too. The list is still
        // handed on, because the caller can use its entries in any order.
        for (size_t i = 1; i < entries.size(); ++i)
            if (entries[i - 1].first >= entries[i].first) {
                Problem("%s: page %d is listed out of order", what, entries[i].first);
                break;
            }
        return ok && keysOk;
    }

    void CheckTable(const std::string& name, int32_t tableID, const std::vector<uint8_t>& metadata,
                    const std::vector<uint8_t>& state) {
        TABSBaseFieldManager fields;
        TABSIndexDefs indexes;
        TABSConstraintDefs constraints;
        int32_t recordIndexRoot = -1, blobIndexRoot = -1;
        // Each reader continues where the one before stopped, so the order of the calls is the
        // layout of the metadata. The constraints are loaded only to reach the two root page
        // numbers behind them.
        try {
            TReadOnlyMemoryStream stream(std::string_view(reinterpret_cast<const char*>(metadata.data()), metadata.size()));
            fields.LoadMetadata(stream);
            indexes.LoadFromStream(stream);
            constraints.LoadFromStream(stream);
            uint8_t roots[8];
            if (stream.Read(roots, 8) != 8) RaiseABSError(20164, "Invalid table header data");
            recordIndexRoot = LoadLE<int32_t>(roots);
            blobIndexRoot = LoadLE<int32_t>(roots + 4);
        } catch (const std::exception& e) {
            Problem("%s: metadata cannot be read: %s", name, std::string(e.what()));
            TablesComplete = false;
            return;
        }
        const TABSFieldDefs& defs = fields.FieldDefs();
        // Most-updated state: the autoincrement block, then TableState and RecordCount.
        const int64_t autoinc = state.size() >= 4 ? 4 + int64_t(LoadLE<int32_t>(state.data())) * 8 : -1;
        // Catches a state under 4 bytes, where autoinc is -1, a negative number of entries, and a
        // block that leaves no room for TableState and RecordCount.
        if (autoinc < 4 || autoinc + 8 > int64_t(state.size())) {
            Problem("%s: the most-updated state has %d bytes", name, int64_t(state.size()));
            TablesComplete = false;
            return;
        }
        const int32_t recordCount = LoadLE<int32_t>(state.data() + autoinc + 4);

        // Record pages against the record-page index and the stored count.
        CheckedRecords records(fields);
        const int32_t diskSize = defs.GetDiskRecordBufferSize(), memorySize = defs.GetMemoryRecordBufferSize();
        const int32_t m = ABSMaxRecordsOnPage(G.DataSize, diskSize);
        // A record page's data starts with one bit per slot, rounded up to whole bytes: 20 slots
        // take 3 bytes, and the records follow directly.
        const int32_t b = (m + 7) / 8;
        std::vector<std::pair<int32_t, int32_t>> recordPages;
        if (m <= 0 || !WalkPageIndex(recordIndexRoot, name + " record-page index", recordPages)) {
            if (m <= 0) Problem("%s: records of %d bytes do not fit a page", name, diskSize);
            TablesComplete = false;
            return;
        }
        int64_t counted = 0;
        for (const auto& [page, value] : recordPages) {
            // A page that cannot be taken adds no records, so the stored count and the index
            // entries that name its records will disagree below as well.
            if (!TakePage(page, ptTableRecord, name + " records")) continue;
            if (PageHeader().ObjectID() != tableID) Problem("%s: record page %d belongs to table %d", name, page, PageHeader().ObjectID());
            int32_t used = 0;
            std::vector<uint8_t> memory(static_cast<size_t>(memorySize));
            for (int32_t slot = 0; slot < m; ++slot) {
                if (!((Data()[slot / 8] >> (slot % 8)) & 1)) continue;
                ++used;
                // Converted to memory form because index keys and BLOB references are read from
                // that form. The one buffer serves all slots of the page, and the map keeps its
                // own copy.
                fields.DiskRecordBufferToMemRecordBuffer(Data() + b + int64_t(slot) * diskSize, memory.data());
                records.Records[TABSPageItemID{page, static_cast<uint16_t>(slot)}] = memory;
            }
            R.Census.Records += used;
            R.Census.RecordSlots += m;
            if (used != value) Problem("%s: record page %d holds %d records, its index entry says %d", name, page, used, value);
            counted += used;
        }
        if (counted != recordCount) Problem("%s: %d records in the pages, the stored count is %d", name, counted, recordCount);

        // Needs the records collected above, as do the indexes after it.
        CheckBlobs(name, fields, records, blobIndexRoot);

        // Every index: one entry per record, in key order.
        for (int32_t i = 0; i < indexes.Count(); ++i) {
            const TABSIndexDef& index = *indexes.GetIndexDef(i);
            const std::string what = name + " index " + Utf16ToUtf8(index.Name);
            TABSRecordKeyRef keys;
            try {
                keys.Assign(index, &records);
            } catch (const std::exception& e) {
                Problem("%s: %s", what, std::string(e.what()));
                continue;
            }
            std::vector<TABSPageItemID> entries;
            // The stored keys are ignored: order is judged by keys rebuilt from the records, so an
            // index whose entries no longer suit its records is found. A failed walk has already
            // been reported, hence no message here.
            if (!WalkTree(index.RootPageNo, kPageItemIDSize, what, [&](const uint8_t*, int32_t, const uint8_t* ref) {
                    entries.push_back(LoadPageItemID({ref, size_t(kPageItemIDSize)}, 0));
                }))
                continue;
            std::set<TABSPageItemID, RecordIDLess> seen;
            std::vector<uint8_t> previous(static_cast<size_t>(keys.FullKeySize())), current(previous.size());
            for (size_t k = 0; k < entries.size(); ++k) {
                const auto it = records.Records.find(entries[k]);
                // The insertion into seen fails when an earlier entry already named the record.
                if (it == records.Records.end() || !seen.insert(entries[k]).second) {
                    Problem("%s: entry %d names record [%d, %d], which is no record or named twice", what, int64_t(k),
                            entries[k].PageNo, int32_t(entries[k].PageItemNo));
                    break;
                }
                keys.MakeFullKeyFromRecordBuffer(it->second.data(), current.data());
                // Equal neighbours pass: only a key greater than its successor breaks the order.
                if (k > 0 && keys.CompareFullKeys(previous.data(), current.data()) > 0) {
                    Problem("%s: entry %d is out of key order", what, int64_t(k));
                    break;
                }
                previous.swap(current);
            }
            // When the loop has accepted all entries, each names a different existing record, so
            // equal numbers mean that no record is left out.
            if (entries.size() != records.Records.size())
                Problem("%s: %d entries for %d records", what, int64_t(entries.size()), int64_t(records.Records.size()));
        }
    }

    // Every BLOB reference of the records against its item or its chain; the BLOB-page index against
    // the bytes the items take; no item without a reference.
    void CheckBlobs(const std::string& name, const TABSBaseFieldManager& fields, const CheckedRecords& records,
                    int32_t blobIndexRoot) {
        const TABSFieldDefs& defs = fields.FieldDefs();
        std::vector<int32_t> blobFields;
        for (int32_t f = 0; f < defs.Count(); ++f)
            if (ABSIsBlobBaseFieldType(defs.GetFieldDef(f)->BaseFieldType)) blobFields.push_back(f);
        if (blobFields.empty()) return;
        const int32_t D = G.DataSize;
        // Small pages: their items by id, from the BLOB-page index.
        std::vector<std::pair<int32_t, int32_t>> blobPages;
        if (!WalkPageIndex(blobIndexRoot, name + " BLOB-page index", blobPages)) {
            TablesComplete = false;
            return;
        }
        std::map<int32_t, std::map<uint16_t, bool>> items; // page -> item id -> referenced
        for (const auto& [page, value] : blobPages) {
            if (!TakePage(page, ptTableBlob, name + " BLOB pages")) continue;
            // A small-value page holds a 2-byte item count and then the items back to back, each a
            // header followed by its value. In the header the id is at 0 and the 8-byte value size
            // at 6.
            const int32_t count = LoadLE<uint16_t>(Data());
            int64_t offset = 2, allocated = 0;
            auto& onPage = items[page];
            for (int32_t i = 0; i < count; ++i) {
                if (offset + kBlobItemHeaderSize > D) break;
                const uint16_t id = LoadLE<uint16_t>(Data() + offset);
                const int64_t size = LoadLE<int64_t>(Data() + offset + 6);
                // An id may appear only once on a page, and kAmbiguousBlobItemNo names no single
                // item, so it cannot serve as one.
                if (size < 0 || offset + kBlobItemHeaderSize + size > D || id == kAmbiguousBlobItemNo || onPage.count(id)) {
                    Problem("%s: BLOB page %d: item %d is damaged", name, page, i);
                    // Pushes the offset past the page as a sign that the items were not read to
                    // the end, so the total of allocated bytes is not compared below.
                    offset = D + 1;
                    break;
                }
                onPage[id] = false;
                allocated += kBlobItemHeaderSize + size;
                R.Census.BlobValueBytes += size;
                offset += kBlobItemHeaderSize + size;
            }
            if (offset > D) continue;
            // The allocated bytes include the item headers but not the 2-byte count: values of 100
            // and 50 bytes make 150 plus two headers.
            if (allocated != value) Problem("%s: BLOB page %d allocates %d bytes, its index entry says %d", name, page, allocated, value);
        }
        for (const auto& [id, memory] : records.Records)
            for (int32_t f : blobFields) {
                if (ABSGetBit(f, memory.data())) continue;
                const TABSPageItemID ref = LoadPageItemID({memory.data() + defs.GetFieldDef(f)->MemoryOffset, 6}, 0);
                if (ref.PageNo <= 0) continue; // nothing stored
                const std::string what = FormatA("%s record [%d, %d] field %d", name, id.PageNo, int32_t(id.PageItemNo), f);
                const auto page = items.find(ref.PageNo);
                // The page number decides first: if the BLOB-page index lists the page, the
                // reference must name one of its items. Only for other pages does the item number
                // tell whether a large value can start there.
                if (page != items.end()) {
                    const auto item = page->second.find(ref.PageItemNo);
                    if (item == page->second.end() || item->second)
                        Problem("%s: item %d of BLOB page %d is missing or referenced twice", what, int32_t(ref.PageItemNo), ref.PageNo);
                    else
                        item->second = true;
                    continue;
                }
                if (ref.PageItemNo != kLargeBlobItemNo && ref.PageItemNo != kAmbiguousBlobItemNo) {
                    Problem("%s: BLOB page %d is not in the BLOB-page index", what, ref.PageNo);
                    continue;
                }
                CheckLargeValue(what, ref.PageNo);
            }
        // Runs after all references have been followed, so an item still unmarked belongs to no
        // record.
        for (const auto& [page, onPage] : items)
            for (const auto& [id, referenced] : onPage)
                if (!referenced) Problem("%s: item %d of BLOB page %d has no reference", name, int32_t(id), page);
    }

    // A large value: its first page, its data pages and its page list.
    void CheckLargeValue(const std::string& what, int32_t first) {
        const int32_t D = G.DataSize;
        if (!TakePage(first, ptTableBlob, what)) return;
        // The first two bytes are the item count on a small-value page; here they must hold the
        // marker of a large value instead.
        if (LoadLE<uint16_t>(Data()) != kLargeBlobItemNo) {
            Problem("%s: page %d does not start a large value", what, first);
            return;
        }
        const int64_t size = LoadLE<int64_t>(Data() + 6);
        // The locator gives the page and offset where the list of data pages starts, and after
        // them the number of pages in it.
        int32_t listPage = LoadLE<int32_t>(Data() + kBlobLocatorOffset);
        int64_t listOffset = LoadLE<uint16_t>(Data() + kBlobLocatorOffset + 4);
        const int64_t count = LoadLE<int32_t>(Data() + kBlobLocatorOffset + 6);
        // Count pages hold the data, one fewer would not.
        const int64_t firstHolds = D - kLargeBlobDataOffset;
        // If a page holds 1000 bytes and the first one 900 of the value, a count of 2 fits sizes
        // from 901 to 1900: 1901 would need a third page, and 900 would fit on the first alone.
        // The limit of Total also bounds the list built below.
        if (count < 1 || count > Total || firstHolds + (count - 1) * D < size || (count > 1 && firstHolds + (count - 2) * D >= size)) {
            Problem("%s: %d pages for %d bytes", what, count, size);
            return;
        }
        std::vector<int32_t> pages;
        // Pages this value has already claimed. The list may share a page with the data, and
        // calling TakePage again for such a page would report it as belonging to another
        // structure.
        std::set<int32_t> ownPages = {first};
        // The list is followed until count entries are read. The limit on hops ends a loop among
        // list pages that yield no entries, for instance when the offset leaves no room for one.
        for (int64_t hops = 0; int64_t(pages.size()) < count; ++hops) {
            if (hops > count + 1 || listOffset < 0 || listOffset > D) {
                Problem("%s: the page list is broken", what);
                return;
            }
            if (!ownPages.count(listPage)) {
                if (!TakePage(listPage, ptTableBlob, what + " page list")) return;
                ownPages.insert(listPage);
            } else if (!ReadFilePage(listPage, false)) {
                // The page is claimed already but is read again, because the shared buffer may
                // hold another page by now.
                return;
            }
            for (int64_t o = listOffset; o + 4 <= D && int64_t(pages.size()) < count; o += 4) pages.push_back(LoadLE<int32_t>(Data() + o));
            // The list continues at the start of the next page's data area; only its first page
            // has an offset of its own.
            listPage = PageHeader().NextPageNo();
            listOffset = 0;
        }
        if (pages.empty() || pages[0] != first) {
            Problem("%s: the page list does not start with the first page", what);
            return;
        }
        // Starts at 1 because the first page was claimed at the top of this method.
        for (size_t i = 1; i < pages.size(); ++i) {
            if (ownPages.count(pages[i])) continue; // the list's first page may follow the data on its last page
            if (!TakePage(pages[i], ptTableBlob, what + " data")) return;
            ownPages.insert(pages[i]);
        }
        // Reached only when the whole value has been followed, so broken values do not enter the
        // census.
        R.Census.BlobValueBytes += size;
    }

    // Belongs to the caller, so the findings gathered so far survive an exception that ends the
    // run.
    TABSDatabaseCheckReport& R;
    TABSDatabaseFile F;
    TABSDBHeader H;
    TABSCryptoHeader Crypto;
    std::unique_ptr<TABSPageCipher> Cipher; // keyed when the password opens an encrypted file
    TABSFreeSpaceGeometry G;
    // Position of the database header in the file, and below it the position of page 0.
    int64_t Base = 0;
    int64_t FirstPage = 0;
    int32_t Total = 0;
    // The one page buffer. Whatever must outlast the next ReadPage, ReadFilePage or TakePage has
    // to be copied out of it first.
    ABSMemPtr Page;
    // One byte per page, taken from the PFS bits and not changed after CheckFreeSpaceMaps.
    std::vector<uint8_t> UsedMap;
    // One byte per page, set when a structure claims it and never cleared. All internal files and
    // tables share it, so overlaps between two tables show up too.
    std::vector<uint8_t> Owner;
    bool TablesComplete = true; // every table's structures were walked: unowned pages are leaks
    // Bytes of a tree page's data area ahead of its key prefix; the entries follow the prefix.
    static constexpr int32_t kBTreeHeader = 18;
};

} // namespace

// Standard exceptions do not leave this function: whatever interrupts the check, the caller gets
// the report with the findings made up to then.
TABSDatabaseCheckReport CheckDatabaseFile(StringView fileName, std::string_view password) {
    TABSDatabaseCheckReport report;
    try {
        Checker(report).Run(fileName, password);
    } catch (const std::exception& e) {
        // Added directly, not through the limit on problems, so the reason for stopping is kept
        // even when the list is full.
        report.Problems.push_back("check stopped: " + std::string(e.what()));
    }
    return report;
}

} // namespace brimlow
