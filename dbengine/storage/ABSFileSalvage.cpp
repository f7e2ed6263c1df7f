/*
 * Recovers tables, records and BLOB values from a damaged database file that it opens read-only.
 * Construction settles where the pages start, their size and the cipher, and every later page read
 * rests on these. Tables() finds the table list and keeps a copy that ReadTable searches when an
 * entry points to another table's definitions, so Tables() has to run before ReadTable for that
 * search to find anything. ReadTable collects a table's definitions, stored state and record
 * pages; ForEachRecord walks those pages, and ReadBlob follows a BLOB slot of a record it hands
 * out. Scans read page headers only, which stay clear in an encrypted file.
 */
#include "dbengine/storage/ABSFileSalvage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "dbengine/storage/ABSBTreePage.h"
#include "dbengine/storage/ABSCipher.h"
#include "dbengine/storage/ABSCompressedBLOBStream.h"
#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSConstraintDefs.h"
#include "dbengine/storage/ABSDiskBlobManager.h"
#include "dbengine/storage/ABSDiskRecordManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSPageCipher.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSZlib.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "platform/core/Endian.h"
#include "platform/core/Format.h"
#include "platform/core/Stream.h"

namespace brimlow {

namespace {

// Upper end of the page sizes tried, which also fixes how much of the page area EstablishLayout
// loads for the trial.
constexpr int32_t kMaxPageSize = 65535;

bool SignatureAt(const uint8_t* page) { return std::memcmp(page, kPageSignature.data(), kPageSignature.size()) == 0; }

// A written page's State: a freed page carries 0x7FFFFFFF, none carries a negative one.
bool StateInUse(int32_t state) { return state >= 0 && state < kPageStateWrapAt; }

// Pages of these types are stored clear in an encrypted file (free-space maps, direct-access files).
bool StoredClear(uint16_t type) {
    return type == ptPFS || type == ptEAM || type == ptActiveSessionList || type == ptTableLocks;
}

} // namespace

// One page as ReadPage leaves it. Bytes has the full page size even when the file ends inside the
// page, so offsets up to FDataSize stay within the buffer; DataAvailable tells how many of those
// data bytes really came from the file.
struct TABSFileSalvage::TPage {
    std::vector<uint8_t> Bytes; // PageSize bytes; those past Available are zero
    int32_t Available = 0;      // bytes of the page the file holds
    TABSDiskPageHeader Header() { return TABSDiskPageHeader(Bytes.data()); }
    const uint8_t* Data() const { return Bytes.data() + kDiskPageHeaderSize; }
    int32_t DataAvailable() const { return std::max<int32_t>(0, Available - kDiskPageHeaderSize); }
};

// The file size is taken once here, and the page count and read limits derive from it. A wrong
// password raises 30445 from within EstablishLayout; only a layout that cannot be settled returns
// false and becomes 20345.
TABSFileSalvage::TABSFileSalvage(StringView fileName, std::string_view password) {
    F.OpenFile(fileName, TABSAccessMode::amReadOnly, TABSShareMode::smShareDenyNone);
    FFileSize = F.Size();
    if (!EstablishLayout(password))
        RaiseABSError(20345,
                      "The layout of database file '%s' cannot be established: its header is damaged and its pages "
                      "prove no single page size",
                      String(fileName));
}

TABSFileSalvage::~TABSFileSalvage() = default;

// Tests one page size against the start of the page area: page 1 must be an extent map page and
// page 2 the system directory. For size 4096 the signatures are looked for at offsets 4096 and
// 8192 of head. The length test comes first because both headers are read without further checks.
bool TABSFileSalvage::PagesProve(const std::vector<uint8_t>& head, int64_t pageSize) const {
    if (2 * pageSize + kDiskPageHeaderSize > static_cast<int64_t>(head.size())) return false;
    const uint8_t* eam = head.data() + pageSize;
    const uint8_t* directory = head.data() + 2 * pageSize;
    return SignatureAt(eam) && LoadLE<uint16_t>(eam + TABSDiskPageHeader::kPageTypeOffset) == ptEAM &&
           SignatureAt(directory) &&
           LoadLE<uint16_t>(directory + TABSDiskPageHeader::kPageTypeOffset) == ptFileSystemDirectory;
}

// Sets FBase, FFirstPage, FPageSize, FEncrypted, FDataSize, FPageCount and, for an encrypted file,
// FCipher. The database header and the pages are judged separately and then weighed against each
// other. Returns false when neither settles the page size, or when an encrypted file has no usable
// encryption header.
bool TABSFileSalvage::EstablishLayout(std::string_view password) {
    int64_t offset = 0;
    FBase = F.FindSignature(offset) ? offset : 0;
    FFirstPage = FBase + kDefaultOffsetToFirstPage;
    if (FFileSize <= FFirstPage) return false;
    uint8_t b[kDefaultOffsetToFirstPage] = {};
    (void)F.Handle().ReadAt(FBase, b, sizeof b);
    TABSDBHeader header;
    header.Load(b);
    TABSCryptoHeader crypto;
    crypto.Load(std::span<const uint8_t>(b + kDBHeaderSize, kCryptoHeaderSize));
    // A header marked encrypted over an encryption header without a check block is damaged too: the
    // pages then tell whether they are enciphered.
    const bool sound = header.SignatureValid() && header.HeaderSize == kDBHeaderSize &&
                       ValidPageGeometry(header.PageSize, header.PageCountInExtent) &&
                       crypto.CryptoHeaderSize == kCryptoHeaderSize &&
                       LoadLE<int16_t>(b + kDBHeaderSize + kCryptoHeaderSize) == kLockedByteSize &&
                       !(header.Encrypted != 0 && crypto.HasNoControlBlock());

    // The first pages of the page area, enough for pages 1 and 2 of the largest page size.
    std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(FFileSize - FFirstPage, 2 * int64_t(kMaxPageSize) + kDiskPageHeaderSize)));
    // Shrinking head to the bytes really read lets PagesProve turn down sizes whose page 2 lies
    // beyond them. A failed read leaves head empty, so no size is proven.
    const int64_t got = F.Handle().ReadAt(FFirstPage, head.data(), static_cast<int64_t>(head.size()));
    head.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    std::vector<int32_t> proven;
    for (int32_t p = kMinPageSize; p <= kMaxPageSize; ++p)
        if (PagesProve(head, p)) proven.push_back(p);

    // A sound header wins unless the pages contradict it: with no proven size, or with its own
    // size among several, it is followed. If it says 4096 while the pages prove only 8192, the
    // next branch takes 8192 and marks the header as repaired. Several proven sizes without the
    // header's among them settle nothing.
    if (sound && (proven.empty() || std::find(proven.begin(), proven.end(), header.PageSize) != proven.end())) {
        FPageSize = header.PageSize;
        FEncrypted = header.Encrypted != 0;
    } else if (proven.size() == 1) {
        FPageSize = proven.front();
        FHeaderRepaired = true;
        // An encrypted file enciphers its system directory: page 2 then carries the CRC-32 of its clear
        // data (a clear page carries 0).
        FEncrypted = LoadLE<uint32_t>(head.data() + 2 * int64_t(FPageSize) + 14) != 0;
    } else {
        return false;
    }
    FDataSize = FPageSize - kDiskPageHeaderSize;
    // Rounded up, so a page cut off by the end of the file counts: 10000 bytes of page area at
    // page size 4096 give (10000 + 4095) / 4096 = 3 pages, the last holding 1808 bytes.
    FPageCount = static_cast<int32_t>(std::min<int64_t>((FFileSize - FFirstPage + FPageSize - 1) / FPageSize,
                                                        std::numeric_limits<int32_t>::max()));
    if (FEncrypted) {
        // The algorithm number is range-checked before a cipher is made from it, and the check
        // block must be present, since it is the only proof of the password.
        if (crypto.CryptoHeaderSize != kCryptoHeaderSize || crypto.HasNoControlBlock() ||
            crypto.CryptoAlgorithm > static_cast<uint8_t>(TABSCryptoAlgorithm::craSquare))
            return false;
        // An empty password leaves FCipher null, which counts as a wrong password below. Once this
        // function returns true, an encrypted file has a cipher, and ReadPage uses it without
        // testing for null.
        if (!password.empty()) FCipher = CreateKeyedPageCipher(crypto.CryptoAlgorithm, password);
        uint8_t block[kControlBlockSize];
        // DecryptBuffer works in place, so a copy is deciphered and the loaded header keeps its
        // stored bytes.
        std::memcpy(block, crypto.ControlBlock, kControlBlockSize);
        const bool opens = FCipher && FCipher->DecryptBuffer(block, kControlBlockSize) &&
                           ABSCalcCRC32(0, block, kControlBlockSize) == crypto.ControlBlockCRC;
        if (!opens) RaiseABSError(30445, "Cannot open database - incorrect password");
    }
    return true;
}

// Loads page p, zero-filled past the end of the file, and deciphers its data area where needed.
// Only the range, the header's presence and, for an enciphered page, the CRC are checked here:
// signature, type and State are left to the caller. With direct the bytes are returned as stored.
// After a false result the content of page must not be used.
bool TABSFileSalvage::ReadPage(int32_t p, TPage& page, bool direct) {
    if (p < 0 || p >= FPageCount) return false;
    // Widened before multiplying: page 600000 at page size 4096 starts 2457600000 bytes in, beyond
    // Int32.
    const int64_t at = FFirstPage + int64_t(p) * FPageSize;
    page.Bytes.assign(static_cast<size_t>(FPageSize), 0);
    const int64_t want = std::min<int64_t>(FPageSize, FFileSize - at);
    const int64_t got = F.Handle().ReadAt(at, page.Bytes.data(), want);
    if (got < kDiskPageHeaderSize) return false;
    page.Available = static_cast<int32_t>(got);
    if (FEncrypted && !direct && !StoredClear(page.Header().PageType())) {
        // An enciphered page is read only whole, and only when it deciphers to its CRC-32.
        if (page.Available != FPageSize || !FCipher->DecryptBuffer(page.Bytes.data() + kDiskPageHeaderSize, FDataSize) ||
            ABSCalcCRC32(0, page.Data(), FDataSize) != page.Header().CRC32())
            return false;
    }
    return true;
}

// Reads the header alone, which keeps scans over all pages cheap and needs no deciphering. It
// checks neither p nor the signature; callers keep p below FPageCount and stop their scan at the
// first header that cannot be read.
bool TABSFileSalvage::ReadPageHeader(int32_t p, uint8_t* header) {
    return F.Handle().ReadAt(FFirstPage + int64_t(p) * FPageSize, header, kDiskPageHeaderSize) == kDiskPageHeaderSize;
}

// Stricter than ReadPage: the page must be complete, signed, of the given type and in use. The
// call to ReadPage has to stay first, because the other tests look at what it loaded.
bool TABSFileSalvage::ReadWholePageOfType(int32_t p, uint16_t type, TPage& page, bool direct) {
    return ReadPage(p, page, direct) && page.Available == FPageSize && SignatureAt(page.Bytes.data()) &&
           page.Header().PageType() == type && StateInUse(page.Header().State());
}

// Follows a page chain from start and collects the file's bytes, as kept on the pages in stored
// and decompressed in content. True with cut set means that the chain broke and content is only
// the beginning, possibly empty. False means that the first page or its file header is unusable,
// or that a complete file does not decompress; content is then empty.
bool TABSFileSalvage::ReadInternalFile(int32_t start, uint16_t type, std::vector<uint8_t>& content, bool& cut,
                                       uint8_t& algorithm, std::vector<uint8_t>& stored) {
    content.clear();
    stored.clear();
    cut = false;
    TPage page;
    // A chain page: of the type, not freed; the last one the file holds may be cut short.
    auto chainPage = [&](int32_t p) {
        return ReadPage(p, page) && SignatureAt(page.Bytes.data()) && page.Header().PageType() == type &&
               StateInUse(page.Header().State());
    };
    if (!chainPage(start) || page.DataAvailable() < kInternalFileHeaderSize) return false;
    TABSInternalFileHeader fh;
    fh.Load(std::span<const uint8_t>(page.Data(), static_cast<size_t>(FDataSize)));
    if (type == ptTableList) {
        // The table list is always stored plain: of its file header only the size is needed, and the
        // other fields are not trusted.
        fh.HeaderSize = kInternalFileHeaderSize;
        fh.DecompressedSize = fh.Size;
        fh.CompressionAlgorithm = 0;
    }
    algorithm = fh.CompressionAlgorithm;
    // Bounds the sizes before anything is collected or allocated from them: a file cannot have
    // more stored bytes than the database file itself.
    if (fh.HeaderSize != kInternalFileHeaderSize || fh.Size < 0 || fh.DecompressedSize < 0 ||
        fh.CompressionAlgorithm > static_cast<uint8_t>(TABSCompressionAlgorithm::acaPPM) ||
        fh.DecompressedSize > kMaxUnsizedDecompression || fh.Size > FFileSize)
        return false;
    std::set<int32_t> visited;
    int32_t p = start;
    for (int64_t i = 0; static_cast<int64_t>(stored.size()) < fh.Size; ++i) {
        // The first page is already loaded, so only later ones are read here. The visited set ends
        // a chain that runs in a circle: 5, 9, 5 stops at the second 5 and counts as cut.
        if (i > 0 && (visited.count(p) || !chainPage(p))) {
            cut = true;
            break;
        }
        visited.insert(p);
        const int32_t from = i == 0 ? kInternalFileHeaderSize : 0;
        // want is what this page should contribute, have what the file really holds of it. With
        // 4000 data bytes a page, Size 9000 and 7000 bytes collected, want is 2000; if only 500
        // data bytes of the page exist, have is 500 and the file counts as cut.
        const int64_t want = std::min<int64_t>(FDataSize - from, int64_t(fh.Size) - int64_t(stored.size()));
        const int64_t have = std::min<int64_t>(want, std::max<int64_t>(0, page.DataAvailable() - from));
        stored.insert(stored.end(), page.Data() + from, page.Data() + from + have);
        if (have < want) {
            cut = true; // the file ends inside this page
            break;
        }
        p = page.Header().NextPageNo();
    }
    if (!cut) {
        if (fh.CompressionAlgorithm == 0) {
            content = stored;
            return true;
        }
        // DecompressBuffer allocates the output and reports its length in outSize, which must
        // equal the size promised by the file header. The buffer is released on both outcomes,
        // after the copy into content when it succeeds.
        void* out = nullptr;
        int32_t outSize = fh.DecompressedSize;
        if (stored.empty() ||
            !DecompressBuffer(static_cast<TABSCompressionAlgorithm>(fh.CompressionAlgorithm), stored.data(),
                              static_cast<int32_t>(stored.size()), out, outSize) ||
            outSize != fh.DecompressedSize) {
            if (out != nullptr) MemoryManager().FreeMem(out);
            return false; // whole but corrupt: nothing of it is trusted
        }
        content.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + outSize);
        MemoryManager().FreeMem(out);
        return true;
    }
    // A broken chain still gives its beginning when the data is plain or ZLIB. With another
    // algorithm content stays empty although the result is true, so callers have to look at cut as
    // well.
    if (fh.CompressionAlgorithm == 0) {
        content = stored;
    } else if (fh.CompressionAlgorithm == static_cast<uint8_t>(TABSCompressionAlgorithm::acaZLIB) && !stored.empty()) {
        content = ZDecompressPrefix(stored.data(), static_cast<int32_t>(stored.size()), fh.DecompressedSize);
    }
    return true;
}

// Reaches the table list through the system directory, or through a page scan when that fails, and
// returns its named entries. Entries are read only whole; one that the cut runs through is rebuilt
// from its name and the pages. Each call refills FFoundByPages and FListed, and sets
// FListFoundByPages.
std::vector<TABSTableListItem> TABSFileSalvage::Tables() {
    std::vector<uint8_t> directory, list, stored;
    bool cut = false;
    uint8_t algorithm = 0;
    int32_t start = -1;
    // A directory that was cut is still searched, as its surviving whole items may include the
    // table list.
    if (ReadInternalFile(kSystemDirectoryPageNo, ptFileSystemDirectory, directory, cut, algorithm, stored))
        for (size_t off = 0; off + kSystemDirectoryItemSize <= directory.size(); off += kSystemDirectoryItemSize) {
            TABSSystemDirectoryListItem item;
            item.Load(directory, off);
            if (item.FileID == static_cast<uint8_t>(TABSDBFileType::dbftTablesList)) {
                start = item.FirstPageNo;
                break;
            }
        }
    FListFoundByPages = false;
    if (start < 0 || !ReadInternalFile(start, ptTableList, list, cut, algorithm, stored)) {
        // The system directory does not lead to it: the one chain of table list pages that starts on a
        // page (no page of the type leads to it) and reads.
        list.clear();
        stored.clear();
        cut = false;
        start = SingleChainStart(ptTableList, {});
        if (start < 0 || !ReadInternalFile(start, ptTableList, list, cut, algorithm, stored))
            RaiseABSError(20346, "The table list of database file '%s' cannot be read", F.FileName());
        FListFoundByPages = true;
    }
    std::vector<TABSTableListItem> tables;
    // Declared outside the loop because afterwards it marks the first entry that is not whole,
    // which the repair below starts from.
    size_t off = 0;
    for (; off + kTableListItemSize <= list.size(); off += kTableListItemSize) {
        TABSTableListItem item;
        item.Load(list, off);
        if (!item.TableName.empty()) tables.push_back(std::move(item));
    }
    FFoundByPages.clear();
    if (cut && off < list.size()) {
        // The entry the cut runs through: what of it is left (its name first), the rest found by the pages.
        const size_t left = list.size() - off;
        const size_t len = list[off];
        // The first byte is the name's length, and the name must have survived completely: a
        // length of 8 with only 5 characters left fails 1 + 8 <= 6, and the entry is dropped.
        if (len > 0 && 1 + len <= left) {
            TABSTableListItem item;
            item.TableName.assign(reinterpret_cast<const char*>(list.data() + off + 1), len);
            item.TableID = item.MetaDataFilePageNo = item.MostUpdatedFilePageNo = item.LocksFilePageNo = -1;
            int32_t* fields[] = {&item.TableID, &item.MetaDataFilePageNo, &item.MostUpdatedFilePageNo,
                                 &item.LocksFilePageNo};
            // Each number is taken only when all four of its bytes are left; the others keep -1,
            // which tells CompleteByPages to look for them. With 6 bytes left after the name
            // field, TableID is read and the three page numbers stay -1.
            for (size_t i = 0; i < 4 && kTableNameFieldSize + 4 * (i + 1) <= left; ++i)
                *fields[i] = LoadLE<int32_t>(list.data() + off + kTableNameFieldSize + 4 * i);
            const bool known = std::any_of(tables.begin(), tables.end(), [&](const TABSTableListItem& t) {
                return AnsiSameText(std::string_view(t.TableName), std::string_view(item.TableName));
            });
            // A name already listed is not added twice, and an entry whose metadata chain cannot
            // be found is left out, since ReadTable could do nothing with it.
            if (!known && CompleteByPages(item, tables)) {
                FFoundByPages.push_back(item.TableName);
                tables.push_back(std::move(item));
            }
        }
    }
    // Kept for ReadTable, which looks through the other entries' metadata chains for misplaced
    // definitions.
    FListed = tables;
    return tables;
}

// Answers for the latest call of Tables(), by exact name.
bool TABSFileSalvage::FoundByPages(const TABSTableListItem& entry) const {
    return std::find(FFoundByPages.begin(), FFoundByPages.end(), entry.TableName) != FFoundByPages.end();
}

// Returns the first page of the only readable chain of the type outside owned, or -1 when there is
// none or more than one.
int32_t TABSFileSalvage::SingleChainStart(uint16_t type, const std::set<int32_t>& owned) {
    // The chains of the type that start on a page (not freed, marked used, no page of the type leads to
    // it), that no one owns and whose internal file header reads; only one is taken, never a guess
    // among several.
    std::set<int32_t> starts, next;
    uint8_t header[kDiskPageHeaderSize];
    for (int32_t p = 1; p < FPageCount; ++p) {
        if (!ReadPageHeader(p, header)) break;
        TABSDiskPageHeader h(header);
        if (!SignatureAt(header) || !StateInUse(h.State()) || h.PageType() != type) continue;
        // Noted before the free and owned tests, so that a page following an owned or free-marked
        // one is not mistaken for a start. With chains 4, 7, 8 and 12, pages 7 and 8 are ruled out
        // by their predecessors; 4 and 12 remain, and if both read, the result is -1.
        next.insert(h.NextPageNo());
        if (!PageMarkedFree(p) && !owned.count(p)) starts.insert(p);
    }
    int32_t found = -1, count = 0;
    std::vector<uint8_t> content, stored;
    bool cut = false;
    uint8_t algorithm = 0;
    // Stops at the second readable chain, as the answer is then already -1.
    for (auto it = starts.begin(); it != starts.end() && count < 2; ++it)
        if (!next.count(*it) && ReadInternalFile(*it, type, content, cut, algorithm, stored)) {
            found = *it;
            ++count;
        }
    return count == 1 ? found : -1;
}

// Fills the numbers of a cut entry that are still -1 by excluding what the known tables own. Only
// the metadata chain is required: without it the result is false, while the stored state and
// TableID may stay -1.
bool TABSFileSalvage::CompleteByPages(TABSTableListItem& item, const std::vector<TABSTableListItem>& known) {
    // The metadata and stored-state chains that no table of the list owns, and the tables that own
    // record pages.
    std::set<int32_t> ownedMeta, ownedState, owners;
    uint8_t header[kDiskPageHeaderSize];
    // This scan runs only when TableID is unknown, since the owners serve no other purpose.
    for (int32_t p = 1; item.TableID < 0 && p < FPageCount; ++p) {
        if (!ReadPageHeader(p, header)) break;
        TABSDiskPageHeader h(header);
        if (SignatureAt(header) && StateInUse(h.State()) && h.PageType() == ptTableRecord && h.ObjectID() >= 0)
            owners.insert(h.ObjectID());
    }
    for (const TABSTableListItem& t : known) {
        ownedMeta.insert(t.MetaDataFilePageNo);
        ownedState.insert(t.MostUpdatedFilePageNo);
        owners.erase(t.TableID);
    }
    if (item.MetaDataFilePageNo < 0) item.MetaDataFilePageNo = SingleChainStart(ptTableMetaData, ownedMeta);
    if (item.MetaDataFilePageNo < 0) return false;
    if (item.MostUpdatedFilePageNo < 0) item.MostUpdatedFilePageNo = SingleChainStart(ptTableMostUpdated, ownedState);
    // Taken only when one owner is left: record pages of tables 3, 5 and 8 with 3 and 5 listed
    // give 8. With two left the id stays -1, and ReadTable then collects no record pages.
    if (item.TableID < 0 && owners.size() == 1) item.TableID = *owners.begin();
    return true;
}

// Works in a fixed order: definitions, stored state, a check that the definitions belong to this
// table, then the record pages, whose layout is judged by those definitions. Raises 20347 when the
// definitions cannot be read or leave no room for a record on a page; an unreadable stored state
// only leaves its values unset.
std::unique_ptr<TABSSalvagedTable> TABSFileSalvage::ReadTable(const TABSTableListItem& entry) {
    auto t = std::make_unique<TABSSalvagedTable>();
    t->Entry = entry;
    const String name = AnsiToString(entry.TableName);
    std::vector<uint8_t> metadata, stored;
    bool cut = false;
    uint8_t algorithm = 0;
    if (!ReadInternalFile(entry.MetaDataFilePageNo, ptTableMetaData, metadata, cut, algorithm, stored) ||
        !ReadDefinitions(metadata, *t))
        RaiseABSError(20347, "The definitions of table '%s' cannot be read", name);
    // Saved now because cut is reused for the stored state.
    const bool listedCut = cut;
    // The stored state (the table's own chain), when it is whole: the autoincrement block (one value a
    // field), TableState, RecordCount.
    std::vector<uint8_t> state;
    int64_t stateFields = -1;
    if (ReadInternalFile(entry.MostUpdatedFilePageNo, ptTableMostUpdated, state, cut, algorithm, stored) && !cut &&
        state.size() >= 4) {
        // The count is believed only if the block and the 8 bytes behind it fit: 3 fields need 4 +
        // 3 * 8 + 8 = 36 bytes. Otherwise stateFields returns to -1, and neither the ownership
        // check nor the stored values use it.
        stateFields = LoadLE<int32_t>(state.data());
        if (stateFields < 0 || 4 + stateFields * 8 + 8 > static_cast<int64_t>(state.size())) stateFields = -1;
    }
    // Another table's definitions: two structures of the table's own say so, the record-page index stored
    // with them leading to another table's record pages (which exchanged index pages would do as well)
    // and a count of fields that the table's stored state does not have.
    const int32_t owner = entry.TableID >= 0 ? RecordIndexOwner(t->IndexAndConstraintDefs) : -1;
    // All the evidence must be present and disagree with the entry. An unknown index owner (-1) or
    // an unreadable stored state leaves the listed definitions in place.
    if (owner >= 0 && owner != entry.TableID && stateFields >= 0 && t->Fields->FieldDefs().Count() != stateFields) {
        // The chain of another entry whose index leads to this table's pages and whose fields the
        // stored state counts is this table's; only one such chain is taken, never a guess among several.
        t->ListedDefinitionsForeign = true;
        std::unique_ptr<TABSSalvagedTable> found;
        int32_t candidates = 0;
        for (const TABSTableListItem& other : FListed) {
            if (other.MetaDataFilePageNo == entry.MetaDataFilePageNo) continue;
            auto candidate = std::make_unique<TABSSalvagedTable>();
            std::vector<uint8_t> otherMetadata;
            bool otherCut = false;
            // A candidate has to be complete, with the stored state's field count and an index
            // that leads to this table's own record pages.
            if (!ReadInternalFile(other.MetaDataFilePageNo, ptTableMetaData, otherMetadata, otherCut, algorithm,
                                  stored) ||
                otherCut || !ReadDefinitions(otherMetadata, *candidate) ||
                candidate->Fields->FieldDefs().Count() != stateFields ||
                RecordIndexOwner(candidate->IndexAndConstraintDefs) != entry.TableID)
                continue;
            candidate->DefinitionsFrom = other.MetaDataFilePageNo;
            found = std::move(candidate);
            ++candidates;
        }
        // Without exactly one candidate the foreign definitions stay in the result, but
        // DefinitionsFrom does not get set, and ownDefinitions below then keeps any record page
        // from being read with them.
        if (candidates == 1) {
            t->Fields = std::move(found->Fields);
            t->IndexAndConstraintDefs = std::move(found->IndexAndConstraintDefs);
            t->DefinitionsFrom = found->DefinitionsFrom;
        }
    }
    // Bound only now: the exchange above replaces the Fields object, and a reference taken earlier
    // would point into the destroyed one.
    const TABSFieldDefs& defs = t->Fields->FieldDefs();
    const int32_t recordSize = defs.GetDiskRecordBufferSize();
    const int32_t m = ABSMaxRecordsOnPage(FDataSize, recordSize);
    if (defs.Count() == 0 || m <= 0) RaiseABSError(20347, "The definitions of table '%s' cannot be read", name);
    // Reports a cut only for the listed definitions; those taken from another chain were required
    // to be whole.
    t->DefinitionsFromStart = listedCut && t->DefinitionsFrom < 0;

    if (stateFields >= 0 && stateFields == defs.Count()) {
        for (int64_t i = 0; i < stateFields; ++i) t->LastAutoinc.push_back(LoadLE<int64_t>(state.data() + 4 + i * 8));
        // RecordCount follows TableState behind the values: with 3 fields TableState is at 28 and
        // RecordCount at 32.
        t->StoredCount = LoadLE<int32_t>(state.data() + 4 + stateFields * 8 + 4);
    }

    // The table's record pages, found by their headers; the slot bitmap must fit the definitions.
    const int32_t bitmapBytes = (m + 7) / 8;
    TPage page;
    uint8_t header[kDiskPageHeaderSize];
    // A table whose owner id is unknown (found by its pages, with no record page of its own left) has none,
    // and so has one whose definitions are another table's.
    const bool ownDefinitions = !t->ListedDefinitionsForeign || t->DefinitionsFrom >= 0;
    // Looks at every page from 1 on instead of following the stored record-page index, so records
    // remain reachable when that index is damaged. RecordPages ends up in ascending page order.
    for (int32_t p = 1; entry.TableID >= 0 && ownDefinitions && p < FPageCount; ++p) {
        if (!ReadPageHeader(p, header)) break;
        TABSDiskPageHeader h(header);
        // A freed page carries the freed State in its own header: the map (which may be the damage) is
        // not needed to tell, and a whole page that it calls free is kept.
        if (!SignatureAt(header) || h.PageType() != ptTableRecord || h.ObjectID() != entry.TableID ||
            !StateInUse(h.State()))
            continue;
        // A page cut by the end of the file still qualifies if its slot bitmap is there;
        // ForEachRecord then stops at the first used slot that is incomplete.
        bool fits = ReadPage(p, page) && page.DataAvailable() >= bitmapBytes;
        // Bits past the last slot must be clear. With 20 records a page the bitmap takes 3 bytes,
        // and a set bit among 20 to 23 shows that the page does not match these definitions.
        for (int32_t bit = m; fits && bit < bitmapBytes * 8; ++bit)
            if ((page.Data()[bit / 8] >> (bit % 8)) & 1) fits = false;
        if (fits) {
            t->RecordPages.push_back(p);
            if (PageMarkedFree(p)) ++t->PagesMarkedFree;
        } else {
            ++t->RejectedPages;
        }
    }
    return t;
}

// Parses the field definitions and keeps the bytes behind them, where RecordIndexOwner finds the
// index and constraint definitions. After a false result t may be partly filled, so callers drop
// it or raise.
bool TABSFileSalvage::ReadDefinitions(const std::vector<uint8_t>& metadata, TABSSalvagedTable& t) {
    try {
        TReadOnlyMemoryStream stream(metadata.data(), static_cast<int64_t>(metadata.size()));
        t.Fields = std::make_unique<TABSBaseFieldManager>();
        t.Fields->LoadMetadata(stream);
        const int64_t at = stream.Position();
        t.IndexAndConstraintDefs.assign(metadata.begin() + at, metadata.end());
        return true;
    } catch (const EOutOfMemory&) {
        // Lack of memory says nothing about the file, so it is passed on instead of being reported
        // as damaged definitions.
        throw;
    } catch (const Exception&) {
        return false;
    }
}

// Tells which table's record pages the stored record-page index leads to, by descending from its
// root to one leaf entry and reading that page's ObjectID. Anything unexpected on the way gives
// -1, meaning no evidence, and not a different owner.
int32_t TABSFileSalvage::RecordIndexOwner(const std::vector<uint8_t>& indexAndConstraintDefs) {
    int32_t p = -1;
    try {
        TReadOnlyMemoryStream stream(indexAndConstraintDefs.data(), static_cast<int64_t>(indexAndConstraintDefs.size()));
        TABSIndexDefs indexes;
        TABSConstraintDefs constraints;
        indexes.LoadFromStream(stream);
        constraints.LoadFromStream(stream);
        // Both definition lists must be loaded just to bring the stream to these 8 bytes; the
        // first Int32 is the root page of the record-page index.
        uint8_t roots[8];
        if (stream.Read(roots, 8) != 8) return -1;
        p = LoadLE<int32_t>(roots);
    } catch (const EOutOfMemory&) {
        throw;
    } catch (const Exception&) {
        return -1;
    }
    // Down the first entries of the tree (its pages, laid out as ABSBTreePage.h says: the leaf flag at 1, the
    // compression flag at 11, key size, entry count and prefix size at 12, 14 and 16; a leaf's entry is
    // a 4-byte page number and a 2-byte count, a node's a key and a 4-byte child page).
    constexpr int32_t kMaxDepth = 32;
    TPage page;
    // The depth limit ends the descent when damaged child pointers form a circle.
    for (int32_t depth = 0; depth < kMaxDepth; ++depth) {
        if (p < 1 || p >= FPageCount || !ReadWholePageOfType(p, ptTableIndex, page)) return -1;
        const uint8_t* body = page.Data();
        const bool leaf = body[1] != 0;
        const int32_t keySize = LoadLE<uint16_t>(body + 12);
        const int32_t count = LoadLE<uint16_t>(body + 14);
        const int32_t prefix = LoadLE<uint16_t>(body + 16);
        const int64_t firstEntry = int64_t(kBTreePageHeaderSize) + prefix;
        // Only an uncompressed page with entries and 4-byte keys can be followed, and its first
        // entry must lie inside the data area.
        if (count == 0 || body[11] != 0 || keySize != 4 || firstEntry + keySize + 4 > FDataSize) return -1;
        // A leaf entry begins with the page number, while in a node the child page comes after the
        // 4-byte key. From a leaf, p is therefore the record page itself.
        p = LoadLE<int32_t>(body + firstEntry + (leaf ? 0 : keySize));
        if (leaf) break;
        if (depth + 1 == kMaxDepth) return -1;
    }
    uint8_t header[kDiskPageHeaderSize];
    if (p < 1 || p >= FPageCount || !ReadPageHeader(p, header)) return -1;
    const TABSDiskPageHeader h(header);
    if (!SignatureAt(header) || h.PageType() != ptTableRecord || !StateInUse(h.State())) return -1;
    // The header is enough for this, so the record page need not be deciphered or even be
    // complete.
    return h.ObjectID();
}

// Looks up the page's bit in the free-space map, where 0 means free. A map page covers FDataSize *
// 8 pages, starting with itself: with 4000 data bytes that is 32000, so page 70000 belongs to map
// page 64000, bit 6000, which is bit 0 of byte 750.
bool TABSFileSalvage::PageMarkedFree(int32_t p) {
    const int64_t covered = int64_t(FDataSize) * 8;
    const auto pfs = static_cast<int32_t>(p / covered * covered);
    auto it = std::find_if(FPFSPages.begin(), FPFSPages.end(), [&](const auto& e) { return e.first == pfs; });
    if (it == FPFSPages.end()) {
        TPage page;
        std::vector<uint8_t> data;
        if (ReadPage(pfs, page, true) && page.Available == FPageSize && SignatureAt(page.Bytes.data()) &&
            page.Header().PageType() == ptPFS)
            data.assign(page.Data(), page.Data() + FDataSize);
        // An unreadable map page is remembered too, as an empty entry, so it is tried only once.
        // The iterator is fetched anew because growing the list can invalidate the old one.
        FPFSPages.emplace_back(pfs, std::move(data));
        it = std::prev(FPFSPages.end());
    }
    if (it->second.empty()) return false; // the map cannot be read: the page's own header decides
    const int64_t i = p - pfs;
    return ((it->second[static_cast<size_t>(i / 8)] >> (i % 8)) & 1) == 0;
}

// Hands each used slot of the table's record pages to visit in memory form, with its page and slot
// number. The record buffer is reused, so visit has to copy what it wants to keep. A false result
// from visit ends the whole walk, not just the page.
void TABSFileSalvage::ForEachRecord(const TABSSalvagedTable& table,
                                    const std::function<bool(const uint8_t*, int32_t, int32_t)>& visit) {
    const TABSFieldDefs& defs = table.Fields->FieldDefs();
    const int32_t r = defs.GetDiskRecordBufferSize();
    const int32_t m = ABSMaxRecordsOnPage(FDataSize, r);
    const int32_t b = (m + 7) / 8;
    std::vector<uint8_t> memory(static_cast<size_t>(defs.GetMemoryRecordBufferSize()));
    TPage page;
    for (int32_t p : table.RecordPages) {
        if (!ReadPage(p, page)) continue;
        for (int32_t slot = 0; slot < m; ++slot) {
            if (!((page.Data()[slot / 8] >> (slot % 8)) & 1)) continue;
            // End of the record within the data area, behind the bitmap: with a 3-byte bitmap and
            // 100-byte records, slot 2 occupies 203 to 302 and end is 303. A later slot lies
            // further on, so none can be complete once this one is not.
            const int64_t end = int64_t(b) + int64_t(slot + 1) * r;
            if (end > page.DataAvailable()) break; // the file ends inside this record
            table.Fields->DiskRecordBufferToMemRecordBuffer(page.Data() + b + int64_t(slot) * r, memory.data());
            if (!visit(memory.data(), p, slot)) return;
        }
    }
}

// Decides an ambiguous item number by reading the page as the start of a large value and asking
// whether page count and size agree. With 4000 data bytes and size 10000, a count of 3 passes
// (12000 > 10000 and 4000 < 10000), while 9 fails because 7 * 4000 is not below 10000.
bool TABSFileSalvage::LooksLarge(int32_t first) {
    TPage page;
    if (!ReadWholePageOfType(first, ptTableBlob, page)) return false;
    const int64_t size = LoadLE<int64_t>(page.Data() + 6);
    const int64_t count = LoadLE<int32_t>(page.Data() + kBlobLocatorOffset + 6);
    return count * FDataSize > size && (count - 2) * FDataSize < size;
}

// Collects the still compressed bytes of a value that has pages of its own. The first page gives
// the sizes and the position of a page list; the list is read completely before the data pages are
// visited in its order. On failure why names the page concerned.
bool TABSFileSalvage::ReadLargeBlob(int32_t first, TABSSalvagedBlob& blob, std::string& why) {
    TPage page;
    if (!ReadWholePageOfType(first, ptTableBlob, page)) {
        why = FormatA("page %d is no readable BLOB page", first);
        return false;
    }
    const int64_t d = FDataSize;
    const int64_t size = LoadLE<int64_t>(page.Data() + 6);
    int32_t listPage = LoadLE<int32_t>(page.Data() + kBlobLocatorOffset);
    int64_t listOffset = LoadLE<uint16_t>(page.Data() + kBlobLocatorOffset + 4);
    const int64_t count = LoadLE<int32_t>(page.Data() + kBlobLocatorOffset + 6);
    blob.NumBlocks = LoadLE<int32_t>(page.Data() + 2);
    blob.UncompressedSize = LoadLE<int64_t>(page.Data() + 14);
    const int64_t firstHolds = d - kLargeBlobDataOffset;
    // The count must be exactly what the size needs. If the first page holds 3900 bytes and the
    // others 4000, size 10000 needs 3 pages: 2 hold only 7900, and 4 are refused because 3 already
    // hold 11900. This also limits the size by the number of pages in the file.
    if (size < 0 || count < 1 || count > FPageCount || firstHolds + (count - 1) * d < size ||
        (count > 1 && firstHolds + (count - 2) * d >= size)) {
        why = FormatA("the large value at page %d gives %d pages for %d bytes", first, count, size);
        return false;
    }
    std::vector<int32_t> pages;
    TPage list;
    for (int64_t hops = 0; static_cast<int64_t>(pages.size()) < count; ++hops) {
        // The limit on hops ends a list whose pages link in a circle without supplying entries.
        if (hops > count + 1 || listOffset > d || !ReadWholePageOfType(listPage, ptTableBlob, list)) {
            why = FormatA("the page list of the large value at page %d cannot be read", first);
            return false;
        }
        for (int64_t o = listOffset; o + 4 <= d && static_cast<int64_t>(pages.size()) < count; o += 4)
            pages.push_back(LoadLE<int32_t>(list.Data() + o));
        // Only the first list page starts at the locator's offset; its successors are filled from
        // 0.
        listPage = list.Header().NextPageNo();
        listOffset = 0;
    }
    // The list has to lead back to the page it was found on, which exposes a damaged locator that
    // points to some other list.
    if (pages.front() != first) {
        why = FormatA("the page list of the large value at page %d does not start with it", first);
        return false;
    }
    blob.Stored.clear();
    blob.Stored.reserve(static_cast<size_t>(size));
    for (size_t i = 0; i < pages.size(); ++i) {
        // The first data page is still loaded in page, because the list was read into a separate
        // buffer.
        if (i > 0 && !ReadWholePageOfType(pages[i], ptTableBlob, page)) {
            why = FormatA("data page %d of the large value at page %d cannot be read", pages[i], first);
            return false;
        }
        const int64_t from = i == 0 ? kLargeBlobDataOffset : 0;
        // The last page gives only the remainder: 3900, 4000 and then 2100 bytes for the size of
        // 10000 above.
        const int64_t n = std::min<int64_t>(d - from, size - static_cast<int64_t>(blob.Stored.size()));
        blob.Stored.insert(blob.Stored.end(), page.Data() + from, page.Data() + from + n);
    }
    return true;
}

// Fetches a value's stored bytes and sizes by its reference. The item number tells the two layouts
// apart: a large value spread over pages, or an item on a page shared by several.
bool TABSFileSalvage::ReadStoredBlob(int32_t pageNo, uint16_t itemNo, TABSSalvagedBlob& blob, std::string& why) {
    if (itemNo == kLargeBlobItemNo || (itemNo == kAmbiguousBlobItemNo && LooksLarge(pageNo)))
        return ReadLargeBlob(pageNo, blob, why);
    TPage page;
    if (!ReadWholePageOfType(pageNo, ptTableBlob, page)) {
        why = FormatA("page %d is no readable BLOB page", pageNo);
        return false;
    }
    const int32_t count = LoadLE<uint16_t>(page.Data());
    int64_t offset = 2;
    // Items lie packed behind the 2-byte count, each a header followed by its data, so one is
    // reached only by stepping over those before it. After items of 50 and 70 bytes the third
    // starts at 2 + 2 headers + 120. A size that does not fit ends the search, as no later
    // position can be computed from it.
    for (int32_t i = 0; i < count; ++i) {
        if (offset + kBlobItemHeaderSize > FDataSize) break;
        const uint16_t id = LoadLE<uint16_t>(page.Data() + offset);
        const int64_t size = LoadLE<int64_t>(page.Data() + offset + 6);
        if (size < 0 || offset + kBlobItemHeaderSize + size > FDataSize) break;
        if (id == itemNo) {
            blob.NumBlocks = LoadLE<int32_t>(page.Data() + offset + 2);
            blob.UncompressedSize = LoadLE<int64_t>(page.Data() + offset + 14);
            const uint8_t* at = page.Data() + offset + kBlobItemHeaderSize;
            blob.Stored.assign(at, at + size);
            return true;
        }
        offset += kBlobItemHeaderSize + size;
    }
    why = FormatA("item %d of BLOB page %d cannot be read", int32_t(itemNo), pageNo);
    return false;
}

// Returns the value as stored, still compressed, once a trial decompression has succeeded. An
// empty blob stands for null or nothing stored; nullopt means damage, with the reason in why.
// Requires a record in memory form, as ForEachRecord supplies it, and fieldNo must be a BLOB
// field.
std::optional<TABSSalvagedBlob> TABSFileSalvage::ReadBlob(const TABSSalvagedTable& table, const uint8_t* memoryRecord,
                                                          int32_t fieldNo, std::string& why) {
    const TABSFieldDef& def = *table.Fields->FieldDefs().GetFieldDef(fieldNo);
    TABSSalvagedBlob blob;
    // Tested before the slot is read, because a null field's slot may still hold an old reference.
    if (ABSGetBit(fieldNo, memoryRecord)) return blob;
    const TABSPageItemID ref = LoadPageItemID({memoryRecord + def.MemoryOffset, size_t(kPageItemIDSize)}, 0);
    if (ref.PageNo <= 0) return blob; // nothing stored
    if (!ReadStoredBlob(ref.PageNo, ref.PageItemNo, blob, why)) return std::nullopt;
    if (blob.NumBlocks < 0 || blob.UncompressedSize < 0) {
        why = "the value's sizes are damaged";
        return std::nullopt;
    }
    // The value must read back whole: every block decompresses to its CRC-32.
    try {
        TMemoryStream stored;
        if (!blob.Stored.empty()) stored.WriteBuffer(blob.Stored.data(), static_cast<int64_t>(blob.Stored.size()));
        stored.SetPosition(0);
        // Block size and compression come from the field definition, the block count and length
        // from the stored value, so definitions of a different table would make the trial read
        // fail or mislead.
        TABSBLOBDescriptor descriptor;
        descriptor.BlockSize = def.BLOBBlockSize;
        descriptor.NumBlocks = blob.NumBlocks;
        descriptor.UncompressedSize = blob.UncompressedSize;
        descriptor.CompressionAlgorithm = def.BLOBCompressionAlgorithm;
        descriptor.CompressionMode = def.BLOBCompressionMode;
        TABSCompressedBLOBStream value(stored, descriptor, false, false);
        std::vector<uint8_t> chunk(65536);
        int64_t total = 0;
        // The decompressed bytes are thrown away; reading to the end is what makes each block pass
        // its check. The sum then has to equal the recorded length: for 100000 bytes, reads of
        // 65536 and 34464 would do.
        while (true) {
            const int64_t n = value.Read(chunk.data(), static_cast<int64_t>(chunk.size()));
            if (n <= 0) break;
            total += n;
        }
        if (total != blob.UncompressedSize || value.Size() != blob.UncompressedSize) {
            why = "the value does not read back whole";
            return std::nullopt;
        }
    } catch (const EOutOfMemory&) {
        throw;
    } catch (const Exception& e) {
        why = e.what();
        return std::nullopt;
    }
    return blob;
}

} // namespace brimlow
