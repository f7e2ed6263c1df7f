/*
 * Turns the fixed-size records of a database file into bytes and back, one field at a time at
 * literal offsets, and works out which pages hold the free-space maps. Each record's Load and
 * Store is a mirror pair that checks the length of the byte range before touching it, so an offset
 * changed in one must change in the other. Load takes the stored values as they are; judging them
 * is left to the caller. The page header works differently: it is a view that reads and writes the
 * page buffer in place, without a length check.
 */
#include "dbengine/storage/ABSDiskLayout.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Endian.h"

namespace brimlow {

String PageTypeName(uint16_t pageType) {
    static const char* const kNames[] = {
        "Unknown Page",
        "Empty Page",
        "EAM Page",
        "PFS Page",
        "FileSystemDirectory Page",
        "ActiveSessionList Page",
        "TableList Page",
        "TableLocks Page",
        "TableMetaData Page",
        "TableMostUpdated Page",
        "TableRecord Page",
        "TableBlob Page",
        "TableIndex Page",
    };
    // Tested before the array is indexed. The names cover types 0 to 12, so ptAny (255) raises
    // here too.
    if (pageType >= std::size(kNames)) RaiseABSError(30382, "Unknown Page Type: (%d)", int32_t(pageType));
    return Utf8ToUtf16(kNames[pageType]);
}

bool ValidPageGeometry(int32_t pageSize, int32_t pageCountInExtent) {
    // The file header stores both sizes as UInt16, hence the upper limits of 65535; a larger value
    // would be cut when it is narrowed for the header.
    if (pageSize < kMinPageSize || pageSize > std::numeric_limits<uint16_t>::max()) return false;
    if (pageCountInExtent < 1 || pageCountInExtent > std::numeric_limits<uint16_t>::max()) return false;
    // Worked in 64 bits because the product can pass Int32. Pages of 4096 bytes with 16 to an
    // extent give 4056 * 4 * 16 = 259584, which fits; pages of 65535 bytes have 65495 data bytes
    // and fit with extents of up to 8197 pages.
    const int64_t dataSize = pageSize - kDiskPageHeaderSize;
    return dataSize * 4 * pageCountInExtent <= std::numeric_limits<int32_t>::max();
}

// --- file header ---

TABSDBHeader TABSDBHeader::Default() {
    TABSDBHeader h;
    // Copies exactly 16 characters without a terminator. The other fields have their defaults from
    // the struct, and the page geometry stays 0 until the creator of the file sets it.
    std::memcpy(h.Signature, kABSSignature.data(), kSignatureSize);
    return h;
}

bool TABSDBHeader::SignatureValid() const {
    return std::memcmp(Signature, kABSSignature.data(), kSignatureSize) == 0;
}

void TABSDBHeader::Load(std::span<const uint8_t> b) {
    CheckByteRange(b.size(), 0, kSize, false);
    std::memcpy(Signature, b.data(), 16);
    HeaderSize = GetLE<int16_t>(b, 16);
    // The double starts at offset 18, straight after a 2-byte field. The record is packed, so it
    // cannot be copied over the struct as one block: alignment padding would shift the fields.
    Version = GetLE<double>(b, 18);
    PageSize = GetLE<uint16_t>(b, 26);
    PageCountInExtent = GetLE<uint16_t>(b, 28);
    TotalPageCount = GetLE<int32_t>(b, 30);
    LastUsedPageNo = GetLE<int32_t>(b, 34);
    State = GetLE<int32_t>(b, 38);
    WriteChangesState = b[42];
    Encrypted = b[43];
    std::memcpy(Reserved, b.data() + 44, 32);
}

void TABSDBHeader::Store(std::span<uint8_t> b) const {
    CheckByteRange(b.size(), 0, kSize, true);
    std::memcpy(b.data(), Signature, 16);
    PutLE<int16_t>(b, 16, HeaderSize);
    PutLE<double>(b, 18, Version);
    PutLE<uint16_t>(b, 26, PageSize);
    PutLE<uint16_t>(b, 28, PageCountInExtent);
    PutLE<int32_t>(b, 30, TotalPageCount);
    PutLE<int32_t>(b, 34, LastUsedPageNo);
    // Offsets 38 and 42 are also kStateOffset and kWriteChangesStateOffset, through which the page
    // manager reads and patches raw header bytes; they have to move together.
    PutLE<int32_t>(b, 38, State);
    b[42] = WriteChangesState;
    b[43] = Encrypted;
    std::memcpy(b.data() + 44, Reserved, 32);
}

// --- encryption header and lock bytes ---

void TABSCryptoHeader::Load(std::span<const uint8_t> b) {
    CheckByteRange(b.size(), 0, kSize, false);
    CryptoHeaderSize = GetLE<int16_t>(b, 0);
    CryptoAlgorithm = b[2];
    CryptoMode = b[3];
    std::memcpy(ControlBlock, b.data() + 4, kControlBlockSize);
    ControlBlockCRC = GetLE<uint32_t>(b, 260);
    std::memcpy(Reserved, b.data() + 264, 16);
}

void TABSCryptoHeader::Store(std::span<uint8_t> b) const {
    CheckByteRange(b.size(), 0, kSize, true);
    PutLE<int16_t>(b, 0, CryptoHeaderSize);
    b[2] = CryptoAlgorithm;
    b[3] = CryptoMode;
    std::memcpy(b.data() + 4, ControlBlock, kControlBlockSize);
    PutLE<uint32_t>(b, 260, ControlBlockCRC);
    std::memcpy(b.data() + 264, Reserved, 16);
}

bool TABSCryptoHeader::HasNoControlBlock() const {
    return ControlBlockCRC == 0 &&
           std::all_of(std::begin(ControlBlock), std::end(ControlBlock), [](uint8_t b) { return b == 0; });
}

void TABSLockedBytes::Load(std::span<const uint8_t> b) {
    CheckByteRange(b.size(), 0, kSize, false);
    LockedByteSize = GetLE<int16_t>(b, 0);
    FSMByte = b[2];
    TablesByte = b[3];
    DBHeaderByte = b[4];
    std::memcpy(Reserved, b.data() + 5, 15);
}

void TABSLockedBytes::Store(std::span<uint8_t> b) const {
    CheckByteRange(b.size(), 0, kSize, true);
    PutLE<int16_t>(b, 0, LockedByteSize);
    b[2] = FSMByte;
    b[3] = TablesByte;
    b[4] = DBHeaderByte;
    // Reserved begins at byte 5, so its first two bytes stand at the positions of the redo log and
    // single-user locks. Those locks depend on the position alone, not on the value stored here.
    std::memcpy(b.data() + 5, Reserved, 15);
}

// --- page header ---

TABSPageItemID LoadPageItemID(std::span<const uint8_t> b, size_t offset) {
    // Six packed bytes: the page number at offset, the item number 4 bytes further on.
    return {GetLE<int32_t>(b, offset), GetLE<uint16_t>(b, offset + 4)};
}

void StorePageItemID(std::span<uint8_t> b, size_t offset, const TABSPageItemID& id) {
    PutLE<int32_t>(b, offset, id.PageNo);
    PutLE<uint16_t>(b, offset + 4, id.PageItemNo);
}

void TABSDiskPageHeader::Init() {
    // Clears the whole header first, including the bytes that have no setter. The links are then
    // set to -1, because 0 is a valid page number and would read as a link to page 0.
    std::memset(FBuf, 0, kDiskPageHeaderSize);
    std::memcpy(FBuf, kPageSignature.data(), 4);
    SetNextPageNo(-1);
    SetObjectID(-1);
    SetRecordID({-1, 0});
}

bool TABSDiskPageHeader::SignatureValid() const { return std::memcmp(FBuf, kPageSignature.data(), 4) == 0; }
int32_t TABSDiskPageHeader::State() const { return LoadLE<int32_t>(FBuf + kStateOffset); }
void TABSDiskPageHeader::SetState(int32_t v) { StoreLE<int32_t>(FBuf + kStateOffset, v); }
uint16_t TABSDiskPageHeader::PageType() const { return LoadLE<uint16_t>(FBuf + kPageTypeOffset); }
void TABSDiskPageHeader::SetPageType(uint16_t v) { StoreLE<uint16_t>(FBuf + kPageTypeOffset, v); }
int32_t TABSDiskPageHeader::NextPageNo() const { return LoadLE<int32_t>(FBuf + kNextPageNoOffset); }
void TABSDiskPageHeader::SetNextPageNo(int32_t v) { StoreLE<int32_t>(FBuf + kNextPageNoOffset, v); }
uint32_t TABSDiskPageHeader::CRC32() const { return LoadLE<uint32_t>(FBuf + 14); }
void TABSDiskPageHeader::SetCRC32(uint32_t v) { StoreLE<uint32_t>(FBuf + 14, v); }
int32_t TABSDiskPageHeader::ObjectID() const { return LoadLE<int32_t>(FBuf + 22); }
void TABSDiskPageHeader::SetObjectID(int32_t v) { StoreLE<int32_t>(FBuf + 22, v); }
TABSPageItemID TABSDiskPageHeader::RecordID() const {
    return {LoadLE<int32_t>(FBuf + 26), LoadLE<uint16_t>(FBuf + 30)};
}
void TABSDiskPageHeader::SetRecordID(const TABSPageItemID& v) {
    StoreLE<int32_t>(FBuf + 26, v.PageNo);
    StoreLE<uint16_t>(FBuf + 30, v.PageItemNo);
}

// --- free-space geometry ---

TABSFreeSpaceGeometry::TABSFreeSpaceGeometry(int32_t pageSize, int32_t pageCountInExtent)
    : DataSize(pageSize - kDiskPageHeaderSize),
      PageCountInExtent(pageCountInExtent),
      PFSPagesAddressed(DataSize * 8),
      EAMExtentsAddressed(DataSize * 4),
      EAMPagesAddressed(DataSize * 4 * pageCountInExtent) {
    // This is 2^64 divided by the divisor and rounded up, reached from 2^64 - 1 because 2^64 does
    // not fit. Rounding up matters for exact multiples: their product wraps to a tiny fraction and
    // gives remainder 0, where a reciprocal rounded down could give divisor - 1.
    if (PFSPagesAddressed > 0) PFSReciprocal = ~uint64_t(0) / uint32_t(PFSPagesAddressed) + 1;
    if (EAMPagesAddressed > 0) EAMReciprocal = ~uint64_t(0) / uint32_t(EAMPagesAddressed) + 1;
}

// Moves an EAM page one page on when its place belongs to a PFS page. With 64-byte pages and one
// page to an extent, P = 192 and A = 96: EAM pages 0, 1 and 2 are pages 1, 96 and 193. As A = P *
// E / 2, an even extent size displaces every one of them. The product is taken in 64 bits so that
// it cannot overflow before the test.
int32_t TABSFreeSpaceGeometry::EAMPageNo(int32_t index) const {
    const int64_t first = int64_t(index) * EAMPagesAddressed;
    return static_cast<int32_t>(first % PFSPagesAddressed == 0 ? first + 1 : first);
}

// Finds the one EAM page whose range includes p and compares. With P = 192 and A = 96, page 193
// has index 2 and matches, while page 192 has the same index but is the PFS page, so the answer is
// false.
bool TABSFreeSpaceGeometry::IsEAMPage(int32_t p) const {
    // A >= 96, so a displaced EAM page k * A + 1 still has EAM index k.
    return p >= 0 && EAMPageNo(EAMIndex(p)) == p;
}

// --- internal files ---

void TABSInternalFileHeader::Load(std::span<const uint8_t> b) {
    CheckByteRange(b.size(), 0, kInternalFileHeaderSize, false);
    HeaderSize = b[0];
    Size = GetLE<int32_t>(b, 1);
    DecompressedSize = GetLE<int32_t>(b, 5);
    CompressionAlgorithm = b[9];
}

void TABSInternalFileHeader::Store(std::span<uint8_t> b) const {
    CheckByteRange(b.size(), 0, kInternalFileHeaderSize, true);
    b[0] = HeaderSize;
    PutLE<int32_t>(b, 1, Size);
    PutLE<int32_t>(b, 5, DecompressedSize);
    b[9] = CompressionAlgorithm;
}

void TABSSystemDirectoryListItem::Load(std::span<const uint8_t> b, size_t offset) {
    // The check covers the whole item from offset on, so an item cut off by the end of the list
    // raises before a field is taken from it.
    CheckByteRange(b.size(), offset, kSystemDirectoryItemSize, false);
    FileID = b[offset];
    FirstPageNo = GetLE<int32_t>(b, offset + 1);
}

void TABSSystemDirectoryListItem::Store(std::span<uint8_t> b, size_t offset) const {
    CheckByteRange(b.size(), offset, kSystemDirectoryItemSize, true);
    b[offset] = FileID;
    PutLE<int32_t>(b, offset + 1, FirstPageNo);
}

void TABSTableListItem::Load(std::span<const uint8_t> b, size_t offset) {
    CheckByteRange(b.size(), offset, kTableListItemSize, false);
    const uint8_t len = b[offset];
    // The length is a single byte, so the name ends at offset + 255 at the latest and cannot run
    // into TableID at offset + 256.
    TableName.assign(reinterpret_cast<const char*>(b.data() + offset + 1), len);
    TableID = GetLE<int32_t>(b, offset + 256);
    MetaDataFilePageNo = GetLE<int32_t>(b, offset + 260);
    MostUpdatedFilePageNo = GetLE<int32_t>(b, offset + 264);
    LocksFilePageNo = GetLE<int32_t>(b, offset + 268);
}

void TABSTableListItem::Store(std::span<uint8_t> b, size_t offset) const {
    CheckByteRange(b.size(), offset, kTableListItemSize, true);
    const size_t len = std::min<size_t>(TableName.size(), 255);
    // Zeroed before the length and name go in, so nothing of a longer earlier name stays behind. A
    // 6-byte name leaves 6 in byte 0, the name in bytes 1 to 6 and zeros in bytes 7 to 255.
    std::memset(b.data() + offset, 0, kTableNameFieldSize);
    b[offset] = static_cast<uint8_t>(len);
    std::memcpy(b.data() + offset + 1, TableName.data(), len);
    PutLE<int32_t>(b, offset + 256, TableID);
    PutLE<int32_t>(b, offset + 260, MetaDataFilePageNo);
    PutLE<int32_t>(b, offset + 264, MostUpdatedFilePageNo);
    PutLE<int32_t>(b, offset + 268, LocksFilePageNo);
}

} // namespace brimlow
