// The byte layout of a database file. Every integer is little-endian and every record is packed; each
// record is read and written field by field by the Load/Store functions below.
//
// File areas (H = offset of the file header; 0 in files the engine creates, found by its signature in
// files with bytes in front of it):
//   offset       size                          area
//   H            76   (HeaderSize)             file header TABSDBHeader
//   H + 76       280  (CryptoHeaderSize)       encryption header TABSCryptoHeader
//   H + 356      20   (LockedByteSize)         lock-byte area TABSLockedBytes
//   H + 376      4                             last object identifier (Int32)
//   H + 380      TotalPageCount * PageSize     page area; page p at H + 380 + p * PageSize (64-bit)
//
// TABSDBHeader (76 bytes):
//   0  16 Signature "ZIV0EDIRARIDEVUD"      34  4 LastUsedPageNo (highest used non-system page, -1)
//   16  2 HeaderSize = 76                   38  4 State (commit counter)
//   18  8 Version, IEEE double 6.07         42  1 WriteChangesState (1 = commit in progress, 2 = done)
//   26  2 PageSize (UInt16)                 43  1 Encrypted (0 clear, 255 written, non-zero = encrypted)
//   28  2 PageCountInExtent (UInt16)        44 32 Reserved, zero
//   30  4 TotalPageCount
// TABSCryptoHeader (280 bytes): 0 2 CryptoHeaderSize = 280; 2 1 CryptoAlgorithm; 3 1 CryptoMode = 0;
//   4 256 ControlBlock (password check block, enciphered); 260 4 ControlBlockCRC (CRC-32 of the clear
//   block); 264 16 Reserved. In a clear file every byte but CryptoHeaderSize is 0.
// TABSLockedBytes (20 bytes): 0 2 LockedByteSize = 20; 2 FSMByte; 3 TablesByte (lock of the table
//   list); 4 DBHeaderByte (lock of the file header); 5..19 reserved. Only the positions matter: they are
//   lock targets. The first byte of the last object identifier is a lock target too.
//
// Page header TABSDiskPageHeader (first 40 bytes of every page; the data area is the rest, D bytes):
//   0 4 "ABSP"     4 4 State      8 2 PageType       10 4 NextPageNo (-1 = none)
//   14 4 CRC32 (of the clear data area of an enciphered page, else 0)      18 1 CRCType  19 1 HashType
//   20 1 Cipherype   21 1 MACType   22 4 ObjectID (-1)   26 6 RecordID {PageNo Int32, PageItemNo UInt16}
//   32 8 Reserved
// State: pages added through the cache start at a random value below 0x3FFFFFFF, PFS and EAM pages at
// 0; every write adds 1 and a result of 0x7FFFFFFD or more becomes 0. 0x7FFFFFFF marks a freed page
// (or one that could not be read).
//
// Free-space pages (D = PageSize - 40, E = PageCountInExtent, P = D * 8, A = D * 4 * E):
//   PFS page k is page k * P; data bit j of byte i is page k * P + 8 i + j (1 = used).
//   EAM page k is page k * A, or k * A + 1 when k * A is a PFS page too; bits 2j, 2j+1 of data byte i
//   are extent k * D * 4 + 4 i + j (pages x * E .. x * E + E - 1): 0 unknown, 1 has a free page,
//   3 full. A system page (PFS, EAM or displaced EAM page) is never handed out or freed.
//
// Internal file: a chain of pages of one type linked by NextPageNo; the first 10 data bytes of the first
// page are its header: 0 1 header size = 10; 1 4 size (stored bytes); 5 4 decompressed size;
// 9 1 compression algorithm. Content byte n is in chain page (10 + n) div D at data offset (10 + n) mod D.
//   System directory (type 4, first page 2): items of 5 bytes {FileID 1, FirstPageNo Int32}.
//   Table list (type 6): items of 272 bytes {TableName: length byte + 255 ANSI bytes, TableID,
//   MetaDataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo (Int32 each)}.
//   Active sessions file (type 5, direct access): M bytes, byte s = lock target of session slot s.
//   Table locks file (type 7, direct access): 12 * M bytes: t * M + s lock byte of lock type t (0..4)
//   held by session s; 5 * M + s record-lock byte of s; 6 * M + 6 s the TABSPageItemID s has locked.
//
// Limits checked when a file is opened: HeaderSize 76, CryptoHeaderSize 280, LockedByteSize 20, a page
// geometry that ValidPageGeometry accepts, 0 <= TotalPageCount with the page area inside the file, and
// -1 <= LastUsedPageNo < TotalPageCount.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/String.h"

namespace brimlow {

inline constexpr std::string_view kABSSignature = "ZIV0EDIRARIDEVUD";
inline constexpr int32_t kSignatureSize = 16;
inline constexpr int16_t kDBHeaderSize = 76;
inline constexpr int16_t kCryptoHeaderSize = 280;
inline constexpr int16_t kLockedByteSize = 20;
inline constexpr int32_t kLastObjectIDSize = 4;
inline constexpr int64_t kDefaultOffsetToFirstPage = kDBHeaderSize + kCryptoHeaderSize + kLockedByteSize + kLastObjectIDSize;
inline constexpr double kABSVersion = 6.07;
inline constexpr double kMinVersionWithoutRepair = 2.99;
inline constexpr uint8_t kWriteChangesInProgress = 1;
inline constexpr uint8_t kWriteChangesDone = 2;
inline constexpr uint8_t kEncryptedFlag = 255;
inline constexpr int32_t kControlBlockSize = 256;

inline constexpr uint16_t kDiskPageHeaderSize = 40;
inline constexpr std::string_view kPageSignature = "ABSP";
inline constexpr int32_t kPageStateFreed = 0x7FFFFFFF;
inline constexpr int32_t kPageStateWrapAt = 0x7FFFFFFD;
inline constexpr int32_t kPageStateRandomLimit = 1073741823;

// Offsets in the lock-byte area of the bytes that are lock targets.
inline constexpr int32_t kLockedBytesFSMByte = 2;
inline constexpr int32_t kLockedBytesTablesByte = 3;
inline constexpr int32_t kLockedBytesDBHeaderByte = 4;
// Held by a writer from before the first frame of its redo log until the log is emptied and removed:
// a log whose byte nobody holds was left by a writer that died.
inline constexpr int32_t kLockedBytesRedoLogByte = 5;
// Held by the process that has the file in single-user mode for writing (with every session slot).
inline constexpr int32_t kLockedBytesSingleUserByte = 6;

inline constexpr int32_t kInternalFileHeaderSize = 10;
inline constexpr int32_t kSystemDirectoryPageNo = 2;
inline constexpr int32_t kSystemDirectoryItemSize = 5;
inline constexpr int32_t kTableListItemSize = 272;
inline constexpr int32_t kTableNameFieldSize = 256;
inline constexpr int32_t kTableLocksBytesPerSession = 12;

// Page types (PageType of the page header). ptAny asks GetPage to accept every type.
inline constexpr uint16_t ptUnknown = 0;
inline constexpr uint16_t ptEmpty = 1;
inline constexpr uint16_t ptEAM = 2;
inline constexpr uint16_t ptPFS = 3;
inline constexpr uint16_t ptFileSystemDirectory = 4;
inline constexpr uint16_t ptActiveSessionList = 5;
inline constexpr uint16_t ptTableList = 6;
inline constexpr uint16_t ptTableLocks = 7;
inline constexpr uint16_t ptTableMetaData = 8;
inline constexpr uint16_t ptTableMostUpdated = 9;
inline constexpr uint16_t ptTableRecord = 10;
inline constexpr uint16_t ptTableBlob = 11;
inline constexpr uint16_t ptTableIndex = 12;
inline constexpr uint16_t ptAny = 255;

// "Unknown Page", "EAM Page", ...; a type of 13 or more raises 30382 "Unknown Page Type: (%d)".
String PageTypeName(uint16_t pageType);

// The next State of a page that is written once more.
constexpr int32_t NextPageState(int32_t state) {
    const int64_t next = int64_t(state) + 1;
    return next >= kPageStateWrapAt ? 0 : static_cast<int32_t>(next);
}

// Page sizes and extent sizes the engine creates and accepts: the data area holds the internal file
// header and a directory item, and every free-space count fits in Int32.
inline constexpr int32_t kMinPageSize = 64;
bool ValidPageGeometry(int32_t pageSize, int32_t pageCountInExtent);

struct TABSDBHeader {
    char Signature[16] = {};
    int16_t HeaderSize = kDBHeaderSize;
    double Version = kABSVersion;
    uint16_t PageSize = 0;
    uint16_t PageCountInExtent = 0;
    int32_t TotalPageCount = 0;
    int32_t LastUsedPageNo = -1;
    int32_t State = 0;
    uint8_t WriteChangesState = kWriteChangesDone;
    uint8_t Encrypted = 0;
    uint8_t Reserved[32] = {};

    static constexpr int32_t kSize = kDBHeaderSize;
    static constexpr int32_t kStateOffset = 38;
    static constexpr int32_t kWriteChangesStateOffset = 42;
    // The defaults of a new file: signature, sizes, version, no pages.
    static TABSDBHeader Default();
    bool SignatureValid() const;
    std::string SignatureText() const { return std::string(Signature, 16); }
    // Requires: bytes holds at least kSize bytes (else EReadError / EWriteError).
    void Load(std::span<const uint8_t> bytes);
    void Store(std::span<uint8_t> bytes) const;
};

struct TABSCryptoHeader {
    int16_t CryptoHeaderSize = kCryptoHeaderSize;
    uint8_t CryptoAlgorithm = 0;
    uint8_t CryptoMode = 0;
    uint8_t ControlBlock[kControlBlockSize] = {};
    uint32_t ControlBlockCRC = 0;
    uint8_t Reserved[16] = {};

    static constexpr int32_t kSize = kCryptoHeaderSize;
    void Load(std::span<const uint8_t> bytes);
    void Store(std::span<uint8_t> bytes) const;
    // No control block was ever written (the block and its CRC are zeros, as in a clear file): a header
    // that says encrypted over it is damaged, for an encrypted file's block is enciphered random bytes.
    bool HasNoControlBlock() const;
};

struct TABSLockedBytes {
    int16_t LockedByteSize = kLockedByteSize;
    uint8_t FSMByte = 0;
    uint8_t TablesByte = 0;
    uint8_t DBHeaderByte = 0;
    uint8_t Reserved[15] = {};

    static constexpr int32_t kSize = kLockedByteSize;
    void Load(std::span<const uint8_t> bytes);
    void Store(std::span<uint8_t> bytes) const;
};

struct TABSPageItemID {
    int32_t PageNo = -1;
    uint16_t PageItemNo = 0;
    friend bool operator==(const TABSPageItemID&, const TABSPageItemID&) = default;
};
inline constexpr int32_t kPageItemIDSize = 6;
TABSPageItemID LoadPageItemID(std::span<const uint8_t> bytes, size_t offset);
void StorePageItemID(std::span<uint8_t> bytes, size_t offset, const TABSPageItemID& id);

// The 40-byte page header as a view over the first bytes of a page buffer.
// Requires: the buffer holds at least kDiskPageHeaderSize bytes while the view is used.
class TABSDiskPageHeader {
public:
    explicit TABSDiskPageHeader(uint8_t* buffer) : FBuf(buffer) {}

    // The header of a fresh page: "ABSP", State 0, type 0, NextPageNo -1, CRC 0, ObjectID -1,
    // RecordID {-1, 0}, everything else 0.
    void Init();
    bool SignatureValid() const;
    int32_t State() const;
    void SetState(int32_t v);
    uint16_t PageType() const;
    void SetPageType(uint16_t v);
    int32_t NextPageNo() const;
    void SetNextPageNo(int32_t v);
    uint32_t CRC32() const;
    void SetCRC32(uint32_t v);
    uint8_t CipherType() const { return FBuf[20]; }
    void SetCipherType(uint8_t v) { FBuf[20] = v; }
    int32_t ObjectID() const;
    void SetObjectID(int32_t v);
    TABSPageItemID RecordID() const;
    void SetRecordID(const TABSPageItemID& v);

    static constexpr int32_t kStateOffset = 4;
    static constexpr int32_t kPageTypeOffset = 8;
    static constexpr int32_t kNextPageNoOffset = 10;

private:
    uint8_t* FBuf;
};

// Free-space page geometry of a file: which pages are PFS and EAM pages and what they cover.
// Requires: ValidPageGeometry(pageSize, pageCountInExtent).
// a mod d for a 32-bit a, given reciprocal = 2^64 div d + 1 (d > 0): the fraction a / d in 64 bits,
// times d, keeps the remainder in the upper half.
inline uint32_t ModByReciprocal(uint32_t a, uint64_t reciprocal, uint32_t d) {
    const uint64_t fraction = reciprocal * a;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(fraction) * d) >> 64);
}

struct TABSFreeSpaceGeometry {
    int32_t DataSize = 0;             // D
    int32_t PageCountInExtent = 0;    // E
    int32_t PFSPagesAddressed = 0;    // P = D * 8
    int32_t EAMExtentsAddressed = 0;  // D * 4
    int32_t EAMPagesAddressed = 0;    // A = D * 4 * E
    // Reciprocals of P and A for IsSystemPage, which every page access asks: a remainder by
    // multiplication (exact for all 32-bit numerators) instead of four divisions.
    uint64_t PFSReciprocal = 0;
    uint64_t EAMReciprocal = 0;

    TABSFreeSpaceGeometry() = default;
    TABSFreeSpaceGeometry(int32_t pageSize, int32_t pageCountInExtent);
    // Asked on every page access: the remainders come by multiplication.
    bool IsSystemPage(int32_t pageNo) const {
        if (pageNo < 0) return false;
        const uint32_t P = static_cast<uint32_t>(PFSPagesAddressed), A = static_cast<uint32_t>(EAMPagesAddressed);
        const uint32_t u = static_cast<uint32_t>(pageNo);
        const uint32_t byPFS = ModByReciprocal(u, PFSReciprocal, P);
        if (byPFS == 0 || ModByReciprocal(u, EAMReciprocal, A) == 0) return true;
        // Here P > 1 (else every page is a PFS page): (p - 1) mod P = 0 means p mod P = 1.
        return pageNo >= 1 && byPFS == 1 && ModByReciprocal(u - 1, EAMReciprocal, A) == 0;
    }
    bool IsPFSPage(int32_t pageNo) const { return pageNo % PFSPagesAddressed == 0; }
    int32_t PFSPageNo(int32_t index) const { return index * PFSPagesAddressed; }
    int32_t PFSIndex(int32_t pageNo) const { return pageNo / PFSPagesAddressed; }
    // Requires: the result fits in Int32 (callers stay below TotalPageCount).
    int32_t EAMPageNo(int32_t index) const;
    int32_t EAMIndex(int32_t pageNo) const { return pageNo / EAMPagesAddressed; }
    bool IsEAMPage(int32_t pageNo) const;
};

// The 10-byte header at the start of an internal file's first data area.
struct TABSInternalFileHeader {
    uint8_t HeaderSize = kInternalFileHeaderSize;
    int32_t Size = 0;
    int32_t DecompressedSize = 0;
    uint8_t CompressionAlgorithm = 0;

    void Load(std::span<const uint8_t> bytes);
    void Store(std::span<uint8_t> bytes) const;
};

// Internal files named in the system directory.
enum class TABSDBFileType : uint8_t { dbftUnknown = 0, dbftTablesList = 1, dbftActiveSessionsList = 2 };
static_assert(static_cast<uint8_t>(TABSDBFileType::dbftTablesList) == 1);
static_assert(static_cast<uint8_t>(TABSDBFileType::dbftActiveSessionsList) == 2);

struct TABSSystemDirectoryListItem {
    uint8_t FileID = 0;
    int32_t FirstPageNo = -1;

    void Load(std::span<const uint8_t> bytes, size_t offset);
    void Store(std::span<uint8_t> bytes, size_t offset) const;
};

struct TABSTableListItem {
    std::string TableName; // at most 255 bytes
    int32_t TableID = 0;
    int32_t MetaDataFilePageNo = -1;
    int32_t MostUpdatedFilePageNo = -1;
    int32_t LocksFilePageNo = -1;

    // A length byte above 255 cannot occur; the name is its length byte's count of bytes.
    void Load(std::span<const uint8_t> bytes, size_t offset);
    // Names longer than 255 bytes are cut to 255; unused name bytes are zero.
    void Store(std::span<uint8_t> bytes, size_t offset) const;
};

} // namespace brimlow
