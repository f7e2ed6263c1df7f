// BLOB values of a table in a database file: BLOB pages (type 11) and the BLOB manager over them.
// A value is the stored bytes of its compressed BLOB stream with two numbers of its descriptor
// (NumBlocks, UncompressedSize). A record keeps a 6-byte reference to it (ABSBlobHandles.h).
//
// Reference (PageNo, PageItemNo):  0 or -1, any: nothing stored;  page, 65535: large value whose first
// page is PageNo;  page, 255: large when the page's locator passes the large-value test, else small;
// page, other: small value, the item with that id on BLOB page PageNo. Small ids never take 255.
//
// Small BLOB page (offsets from the page start; PageDataSize D = PageSize - 40):
//   offset  size  content
//   0       40    page header, PageType 11
//   40      2     BlobCount, UInt16
//   42      ...   the items without gaps, item 0 first: a 22-byte item header, then DataSize bytes
// Item header:  0 2 item id (UInt16)   2 4 NumBlocks (Int32)   6 8 DataSize (Int64)
//               14 8 UncompressedSize (Int64)
// A value of DataSize bytes is small when DataSize + 24 < D. The BLOB-page index holds, per page
// with small values, the sum of 22 + DataSize of its items (a page without items is removed).
//
// Large value: first page (type 11) data offset 0 the item header (id 65535), 22 the page-list
// locator {PageNo Int32, Offset UInt16, Count Int32}, 32 the first D - 32 data bytes; then data pages of
// type 11 from offset 0, D bytes each, the last one holding the rest. The page list (Count Int32 page
// numbers of the data pages, the first page included) starts at the locator's (PageNo, Offset): on the
// last data page right after the data when the data ends before D, else at offset 0 of a new page;
// it goes on at offset 0 of further pages linked by their header's NextPageNo, (D - offset) div 4
// entries a page. Large values are not in the BLOB-page index.
//
// Values read from the file are checked before they are used: item counts and sizes against the
// page, a large value's Count against its size ((Count - 2) x D < DataSize < Count x D, and within
// the file), every listed page inside the file, no system page, of type 11 and listed once, the list
// chain at most Count + 1 pages. A damaged value reads as 20162 and deleting it frees nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dbengine/storage/ABSBTreePageIndex.h"
#include "dbengine/storage/ABSBlobHandles.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "platform/core/Stream.h"

namespace brimlow {

class TABSBaseFieldManager;
class TABSBlobBytesSink;
class TABSBaseRecordManager;
class TABSDiskBlobManager;
class TABSDiskPageManager;
class TABSPage;
class TABSPageManager;
class TABSTableData;
class TABSTemporaryStream;
struct TABSPartialTemporaryBLOBDescriptor;

inline constexpr int32_t kBlobItemHeaderSize = 22;
inline constexpr int32_t kBlobLocatorOffset = 22;
inline constexpr int32_t kLargeBlobDataOffset = 32;
inline constexpr uint16_t kLargeBlobItemNo = 65535;
inline constexpr uint16_t kAmbiguousBlobItemNo = 255;

// One BLOB value held in memory for a record buffer.
struct TABSDiskBLOBCache {
    int32_t NumBlocks = 0;
    int64_t UncompressedSize = 0;
    bool Modified = false;
    std::vector<uint8_t> BlobData;
};

// A view of one small BLOB page held by the caller. Raises 20162 when the items do not fit the page.
class TABSSmallBlobPage {
public:
    explicit TABSSmallBlobPage(TABSPage* page);

    int32_t BlobCount() const;
    // Start of the item with that id in the data area; -1 when there is none.
    int32_t FindItem(uint16_t itemID) const;
    // Where the next item would start.
    int32_t EndOffset() const;
    // Appends an item with a new id. Requires: it fits.
    void AddBlob(const TABSDiskBLOBCache& cache, TABSPageItemID& pageItemID);
    // Removes the item and answers 22 + its DataSize; 20171 when there is none.
    int32_t DeleteBlob(const TABSPageItemID& pageItemID);
    // False (cache unchanged) for an unknown id.
    bool ReadBlob(TABSDiskBLOBCache& cache, const TABSPageItemID& pageItemID) const;
    // The item's stored bytes in the page and its size and numbers; nullptr for an unknown id.
    const uint8_t* ItemBytes(uint16_t itemID, int32_t& numBlocks, int64_t& uncompressedSize, int64_t& size) const;

private:
    void CheckItems() const;
    uint16_t NewItemID() const;
    int64_t ItemDataSize(int32_t offset) const;

    TABSPage* LPage;
};

// A stored value read on demand: each Read copies the bytes of the value's pages at the position
// straight into the caller's buffer, so a value read whole is copied once and never held in memory.
// The value's structure (item, or chain and page list) is checked when the reader opens; a data page
// of another type or one that cannot be read raises 20162 when a read reaches it.
// A reader keeps the bytes it opened with: before any stored value of its table is written or
// deleted, and when its manager goes, the manager has each open reader copy its value into a
// temporary stream of its own (in memory up to the stream's limit, else in a temporary file) and read
// from there. A reader that could not take its copy raises 20162 at its next read. The lock owner's
// lock (the database's) is held while it reads. Read only: writes move nothing.
class TABSDiskBlobValueReader final : public TStream {
public:
    ~TABSDiskBlobValueReader() override;
    TABSDiskBlobValueReader(const TABSDiskBlobValueReader&) = delete;
    TABSDiskBlobValueReader& operator=(const TABSDiskBlobValueReader&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }

    int32_t NumBlocks() const { return FNumBlocks; }
    int64_t UncompressedSize() const { return FUncompressedSize; }
    // False once the reader reads from its own copy.
    bool ReadsPages() const { return FManager != nullptr; }

private:
    friend class TABSDiskBlobManager;
    TABSDiskBlobValueReader(TABSDiskBlobManager& manager, TABSTableData* lockOwner, int32_t sessionID,
                            bool disableTempFiles);
    // Up to count bytes from position of the value's pages; requires the manager.
    int64_t ReadPages(int64_t position, uint8_t* out, int64_t count);
    // Copies the whole value into FCopy and leaves the manager. Never throws: a failure leaves the
    // reader broken.
    void TakeCopy() noexcept;

    TABSDiskBlobManager* FManager;
    TABSTableData* FLockOwner;
    int32_t FSessionID;
    bool FDisableTempFiles;
    TABSPageItemID FReference;
    bool FLarge = false;
    std::vector<int32_t> FDataPages; // a large value's data pages, the first page first
    int32_t FNumBlocks = 0;
    int64_t FUncompressedSize = 0;
    int64_t FSize = 0;
    int64_t FPosition = 0;
    std::unique_ptr<TABSTemporaryStream> FCopy;
    bool FBroken = false;
};

class TABSDiskBlobManager {
public:
    // Requires: the three outlive the manager.
    TABSDiskBlobManager(TABSPageManager& pageManager, const TABSBaseFieldManager& fieldManager,
                        TABSBaseRecordManager& recordManager);
    // Frees every cache still held (CheckCachesReleased tells the caller first). Never throws.
    ~TABSDiskBlobManager();
    TABSDiskBlobManager(const TABSDiskBlobManager&) = delete;
    TABSDiskBlobManager& operator=(const TABSDiskBlobManager&) = delete;

    // 20150 "Blob cache not released" while a record buffer still holds a cache.
    void CheckCachesReleased() const;
    int32_t CacheCount() const { return FBlobCaches.Count(); }
    TABSBTreeBlobPageIndex& BlobPageIndex() { return FBlobPageIndex; }

    void LoadMetadata(TStream& stream);
    void SaveMetadata(TStream& stream) const;
    void CreateBlobPageIndex();

    // The field's cache (nullptr for none or a stale handle).
    TABSDiskBLOBCache* Cache(const uint8_t* recordBuffer, int32_t fieldNo) const;
    // Loads the stored value into a new cache unless the field has one or nothing is stored.
    void ReadBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);
    // Stores the field's modified value (replacing the stored one) and frees its cache.
    void WriteBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);
    // WriteBlob for every BLOB field. With stored (the record as the file holds it, for an update), a
    // field that names a value there and that the buffer leaves null without a new value (its null bit
    // set, as a field cleared through the dataset is) deletes that value: no record names it afterwards.
    void WriteBlobs(int32_t sessionID, uint8_t* recordBuffer, const uint8_t* stored = nullptr);
    // Deletes the stored value of a non-null field; its cache stops being modified.
    void DeleteBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);
    void DeleteBlobs(int32_t sessionID, uint8_t* recordBuffer);
    // The field's value (loaded when needed; 20162 when it cannot be) into stream; a null field writes
    // nothing and answers NumBlocks = UncompressedSize = 0.
    void CopyBlobToStream(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo, int32_t& numBlocks,
                          int64_t& uncompressedSize, TStream& stream);
    // A reader of the field's stored value read on demand (ABSDiskBlobValueReader above); nullptr when
    // it cannot be read that way: the field is null, a cache holds its value, the pages may change
    // behind this process (multi-user) or some session holds uncommitted pages (a commit or rollback
    // could then change the value's pages without passing through this manager). The caller then
    // copies the value with CopyBlobToStream. lockOwner's lock guards the reader's reads.
    std::unique_ptr<TABSDiskBlobValueReader> OpenValueReader(int32_t sessionID, uint8_t* recordBuffer,
                                                             int32_t fieldNo, TABSTableData* lockOwner,
                                                             bool disableTempFiles);
    // A new modified value for the field (stored bytes of a compressed stream); the field becomes
    // null when uncompressedSize is 0 and no bytes are given.
    void SetBlobValue(uint8_t* recordBuffer, int32_t fieldNo, int32_t numBlocks, int64_t uncompressedSize,
                      const uint8_t* data, int64_t size);
    // The same, keeping the caller's bytes instead of a copy of them.
    void SetBlobValue(uint8_t* recordBuffer, int32_t fieldNo, int32_t numBlocks, int64_t uncompressedSize,
                      std::vector<uint8_t>&& bytes);
    // Frees the field's cache (a modified one only when forceClear).
    void ClearBlobInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo, bool forceClear);
    void GetDirectBlobInfo(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo,
                           TABSPartialTemporaryBLOBDescriptor& descriptor, const uint8_t*& blobData);
    void SetDirectBlobInfo(uint8_t* recordBuffer, int32_t fieldNo, const TABSPartialTemporaryBLOBDescriptor& descriptor,
                           const uint8_t* blobData);
    // Deletes the values of every record, then empties / drops the BLOB-page index.
    void Empty(int32_t sessionID);
    void Delete(int32_t sessionID);

    // Stored values by reference (also for the check and dump tools).
    TABSPageItemID WriteValue(int32_t sessionID, const TABSDiskBLOBCache& cache);
    void ReadValue(int32_t sessionID, const TABSPageItemID& reference, TABSDiskBLOBCache& cache);
    void DeleteValue(int32_t sessionID, const TABSPageItemID& reference);
    // Whether the reference names a large value (item 65535, or 255 passing the large-value test).
    bool IsLarge(int32_t sessionID, const TABSPageItemID& reference);
    // The pages of a large value, checked: data pages in order, then the list pages (20162 if damaged).
    // readDataPages false leaves the data pages to the caller (read ahead, not yet checked).
    // readOnward (records read in file order): when the value's last pages are not held, the read of
    // them goes on past the value for a full window, so the next values need no read of their own.
    void LargeValuePages(int32_t sessionID, int32_t firstPageNo, std::vector<int32_t>& dataPages,
                         std::vector<int32_t>& listPages, bool readDataPages = true, bool readOnward = false);

private:
    friend class TABSDiskBlobValueReader;
    // Open readers take their own copy of their value: called before any stored value changes.
    void DetachReaders() noexcept;
    // Before a record's stored values are deleted (all of them, or only those of modified fields):
    // the pages they start on that no list holds, with small gaps read through, in one read per run,
    // so that listing and freeing them reads nothing page by page.
    void ReadValuesToDelete(int32_t sessionID, const uint8_t* recordBuffer, bool modifiedOnly);
    // Reads ahead the window's pages that no list holds when the value's page is not held.
    void ReadValueWindow(int32_t sessionID, const TABSPageItemID& reference, std::span<const int32_t> window);
    // The same for a field's value: notes the record (for the file-order test) and, only when the
    // value's page is not held, works out its window and reads it.
    void ReadRecordValueWindow(int32_t sessionID, const uint8_t* recordBuffer, const TABSPageItemID& reference);
    // A page of the value, 20162 when it cannot be read or is of another type.
    TABSPage* GetValuePage(int32_t sessionID, int32_t pageNo);
    uint8_t* Slot(uint8_t* recordBuffer, int32_t fieldNo) const;
    bool IsNull(const uint8_t* recordBuffer, int32_t fieldNo) const;
    void SetNull(uint8_t* recordBuffer, int32_t fieldNo, bool isNull) const;
    void ReplaceCache(uint8_t* recordBuffer, int32_t fieldNo, std::unique_ptr<TABSDiskBLOBCache> cache);
    TABSPageItemID WriteSmall(int32_t sessionID, const TABSDiskBLOBCache& cache);
    TABSPageItemID WriteLarge(int32_t sessionID, const TABSDiskBLOBCache& cache);
    void CollectLargeValuePages(int32_t sessionID, int32_t firstPageNo, std::vector<int32_t>& dataPages,
                                std::vector<int32_t>& listPages, bool readDataPages, bool readOnward);
    // The stored value's bytes straight from its pages into sink. When its page is not held, the
    // window's pages (ascending) that no list holds are read ahead first, in one call per run.
    void ReadValueBytes(int32_t sessionID, const TABSPageItemID& reference, std::span<const int32_t> window,
                        TABSBlobBytesSink& sink);
    void ReadLarge(int32_t sessionID, int32_t firstPageNo, TABSBlobBytesSink& sink);
    // The pages to read ahead with the field's value: the pages of the record's stored values from it
    // on (small gaps read through), or a full window while records are read in file order.
    // The window is built in FWindow (kept between calls, so no call allocates) and answered as a view
    // of it, valid until the next call.
    std::span<const int32_t> ValueWindow(const uint8_t* recordBuffer, const TABSPageItemID& reference);
    // Calls visit(first, end) for each value of the record stored on pages: the pages [first, end) its
    // reference names (a large value's first pages, as many as a record's window takes of it).
    template <typename Visit>
    void ForEachStoredValueSpan(const uint8_t* recordBuffer, Visit&& visit) const;
    // Notes the pages the record's stored values start at and end before, and whether records come in
    // file order.
    void NoteRecord(const uint8_t* recordBuffer, const TABSPageItemID& reference);
    // Whether values are read in file order: the record follows the last one, or the value starts
    // where the last window read ahead ended (a record may also keep a small value on an earlier page
    // shared with other records).
    bool ReadsInOrder(int64_t pageNo) const;
    // A page the value may name: inside the file and no system page; else 20162.
    void CheckValuePage(int32_t pageNo) const;

    TABSPageManager& LPageManager;
    const TABSBaseFieldManager& LFieldManager;
    TABSBaseRecordManager& LRecordManager;
    TABSBlobHandleTable<TABSDiskBLOBCache> FBlobCaches;
    TABSBTreeBlobPageIndex FBlobPageIndex;
    // The pages the last record's values start at and end before, and whether records come in file order.
    int64_t FLastRecordLow = -1;
    int64_t FLastRecordHigh = -1;
    bool FInOrder = false;
    int64_t FLastWindowEnd = -1; // the page after the last full window read ahead
    std::vector<TABSDiskBlobValueReader*> FReaders; // open readers of this table's values (not owned)
    TABSDiskPageManager* LDiskPages; // the page manager when it is a file's (system pages to refuse); else nullptr
    // The BLOB fields' numbers and slot offsets, for the read-ahead windows asked on every value opened:
    // taken again when the field list is another one or has another length.
    struct TBlobSlot {
        int32_t FieldNo;
        int32_t Offset;
    };
    const std::vector<TBlobSlot>& BlobSlots() const;
    mutable std::vector<TBlobSlot> FBlobSlots;
    mutable const void* FBlobSlotsDefs = nullptr;
    mutable int32_t FBlobSlotsFieldCount = -1;
    // Scratch lists kept between calls, so that opening and reading values allocates nothing per value.
    std::vector<int32_t> FWindow, FWindowSpans, FRunPages, FListPages, FAllPages;
    static constexpr size_t kMaxSparePageLists = 8;
    std::vector<std::vector<int32_t>> FSparePageLists; // data-page lists of closed readers, to reuse
};

} // namespace brimlow
