/*
 * Stores a run of bytes as a chain of linked database pages, with a small file header at the front
 * of the first page's data and the content right behind it. The transacted kind works through a
 * session's pages: a write compresses if asked, resizes the chain, then copies, while a read
 * checks the header first and copies or decompresses after it. The direct kind keeps a list of its
 * page numbers, built by creating or opening, and reads, writes and locks byte ranges inside
 * pages. In both, a start page of -1 means closed, so create or open comes before other work.
 */
#include "dbengine/storage/ABSInternalFiles.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSMemory.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace {

// Rounds up, counting the file header as content. With a header of 10 and 100 data bytes per page,
// size 90 gives 199 / 100 = 1 page and size 91 gives 200 / 100 = 2. Size 0 still gives 1, so a
// file has at least its first page. The 64-bit sum keeps sizes near the int32_t maximum from
// overflowing.
int64_t PagesForContent(int64_t size, int32_t dataSize) {
    return (size + kInternalFileHeaderSize + dataSize - 1) / dataSize;
}

// The step is the zero-based position in the chain where the walk failed, not a page number.
[[noreturn]] void RaiseChainError(int64_t step) {
    RaiseABSError(20300, "Error getting %d-th table file page. Probably database is corrupted and needs repair.", step);
}

// A block of the engine memory manager freed when the scope ends.
struct MemBlock {
    void* P = nullptr;
    // Runs on exceptions too, so a buffer handed out by CompressBuffer or DecompressBuffer is
    // released even when a later page operation raises.
    ~MemBlock() {
        if (P != nullptr) MemoryManager().FreeMem(P);
    }
};

} // namespace

// ===== transacted files =====

TABSInternalDBTransactedAccessFile::TABSInternalDBTransactedAccessFile(TABSPageManager& pageManager,
                                                                       uint16_t pageTypeID)
    : LPageManager(pageManager), FPageTypeID(pageTypeID) {}

void TABSInternalDBTransactedAccessFile::CheckOpened(const char* operation) const {
    if (FStartPageNo == -1)
        RaiseABSError(30389, "Cannot perform this operation (%s) on closed internal file", operation);
}

int32_t TABSInternalDBTransactedAccessFile::PagesFor(int64_t storedSize) const {
    return static_cast<int32_t>(PagesForContent(storedSize, LPageManager.PageDataSize()));
}

// An object holds one file at a time; creating over an open one raises. The start page is set
// last, so a failure before it leaves the object closed.
void TABSInternalDBTransactedAccessFile::CreateFile(int32_t sessionID) {
    if (FStartPageNo != -1)
        RaiseABSError(30383, "Cannot create Internal file. File already exists. StartPageNo=%d", FStartPageNo);
    TABSPageRef page(LPageManager, LPageManager.AddPage(sessionID, FPageTypeID));
    TABSInternalFileHeader header;
    header.Store(page->DataSpan());
    FStartPageNo = page->PageNo();
}

// No page is read here, so a wrong start page shows only at the first access. Passing -1 keeps the
// start page already held.
void TABSInternalDBTransactedAccessFile::OpenFile(int32_t startPageNo) {
    if (startPageNo != -1) FStartPageNo = startPageNo;
}

// Passing -1 deletes the file the object already holds; if it holds none, the loop does not run.
void TABSInternalDBTransactedAccessFile::DeleteFile(int32_t sessionID, int32_t startPageNo) {
    if (startPageNo != -1) FStartPageNo = startPageNo;
    const int32_t limit = LPageManager.PageCountLimit();
    int32_t pageNo = FStartPageNo;
    for (int64_t step = 0; pageNo != -1; ++step) {
        // A sound chain cannot have more pages than the database allows, so this ends the walk
        // when damaged links form a ring.
        if (step >= limit) RaiseChainError(step);
        int32_t next;
        {
            // The link has to be read before the page is removed, and the inner scope releases the
            // page reference before RemovePage is called.
            TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, pageNo, FPageTypeID));
            next = page->PageHeader().NextPageNo();
        }
        LPageManager.RemovePage(sessionID, pageNo);
        pageNo = next;
    }
    FStartPageNo = -1;
}

// Reads the first page and checks its header before any size is handed out, since ReadFileSized
// allocates and copies by these numbers. fileWasChanged reports whether fetching the page reloaded
// it.
void TABSInternalDBTransactedAccessFile::GetFileSize(int32_t sessionID, int32_t& size, int32_t& decompressedSize,
                                                     TABSCompressionAlgorithm& compressionAlgorithm,
                                                     bool& fileWasChanged, bool synchronizeAllowed) {
    CheckOpened("GetSize");
    TABSInternalFileHeader header;
    {
        TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, FStartPageNo, FPageTypeID, synchronizeAllowed));
        header.Load(page->DataSpan());
        fileWasChanged = page->Reloaded();
    }
    const int64_t capacity = int64_t(LPageManager.PageCountLimit()) * LPageManager.PageDataSize();
    const bool compressed = header.CompressionAlgorithm != 0;
    // Stored bytes cannot exceed what all pages together hold. Without compression the readable
    // size may not exceed the stored size, or a read would run past the content; with compression
    // it may, but only up to a fixed cap that limits the output a damaged header can ask for.
    if (header.HeaderSize != kInternalFileHeaderSize || header.Size < 0 || header.Size > capacity ||
        header.DecompressedSize < 0 || header.CompressionAlgorithm > uint8_t(TABSCompressionAlgorithm::acaPPM) ||
        (!compressed && header.DecompressedSize > header.Size) ||
        (compressed && header.DecompressedSize > kMaxUnsizedDecompression))
        RaiseABSError(20237, "Invalid database format");
    size = header.Size;
    decompressedSize = header.DecompressedSize;
    compressionAlgorithm = static_cast<TABSCompressionAlgorithm>(header.CompressionAlgorithm);
}

// Gives the size before compression, which is the largest count ReadFile accepts.
int32_t TABSInternalDBTransactedAccessFile::GetSize(int32_t sessionID) {
    int32_t size, decompressed;
    TABSCompressionAlgorithm algorithm;
    bool changed;
    GetFileSize(sessionID, size, decompressed, algorithm, changed, true);
    return decompressed;
}

// Looks at the first page only. That is enough to cover writes to later pages as well, because
// WriteFile goes through SetFileSize, which rewrites the header there and marks that page dirty.
int32_t TABSInternalDBTransactedAccessFile::ChangeStamp(int32_t sessionID) {
    CheckOpened("ChangeStamp");
    TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, FStartPageNo, FPageTypeID, true));
    return page->PageHeader().State();
}

// Walks the links from the start page, so the cost grows with the index: index 2 fetches pages 0
// and 1 and returns the link found in the second. Index 0 returns the start page without fetching
// anything.
int32_t TABSInternalDBTransactedAccessFile::PageAt(int32_t sessionID, int32_t index, bool synchronizeAllowed) {
    int32_t pageNo = FStartPageNo;
    for (int32_t step = 0; step < index; ++step) {
        TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, pageNo, FPageTypeID, synchronizeAllowed));
        pageNo = page->PageHeader().NextPageNo();
        if (pageNo == -1) RaiseChainError(step + 1);
    }
    return pageNo;
}

// Adds or removes pages at the end of the chain to fit newSize, then rewrites the header. Content
// is not touched; WriteFile fills it in afterwards with CopyChain.
void TABSInternalDBTransactedAccessFile::SetFileSize(int32_t sessionID, int32_t newSize, int32_t decompressedSize,
                                                     TABSCompressionAlgorithm compressionAlgorithm) {
    CheckOpened("SetSize");
    if (newSize < 0) RaiseABSError(20237, "Invalid database format");
    TABSPageRef first(LPageManager, LPageManager.GetPage(sessionID, FStartPageNo, FPageTypeID));
    TABSInternalFileHeader header;
    header.Load(first->DataSpan());
    const int64_t capacity = int64_t(LPageManager.PageCountLimit()) * LPageManager.PageDataSize();
    // Bounds the old size before it is turned into a page count, as that count decides how far the
    // chain is walked.
    if (header.Size > capacity) RaiseABSError(20237, "Invalid database format");
    // The old page count comes from the header, not from walking the chain. A negative stored size
    // is replaced by the new one, which makes both counts equal and leaves the chain as it is.
    const int32_t oldCount = PagesFor(header.Size < 0 ? newSize : header.Size);
    const int32_t newCount = PagesFor(newSize);
    if (newCount > oldCount) {
        // Growing from 90 to 250 bytes with 100 data bytes per page goes from 1 page to 3: the
        // walk stops at page index 0, and the loop links two new pages behind it, each becoming
        // the last page for the next round.
        int32_t lastNo = PageAt(sessionID, oldCount - 1, true);
        for (int32_t i = oldCount; i < newCount; ++i) {
            TABSPageRef last(LPageManager, LPageManager.GetPage(sessionID, lastNo, FPageTypeID));
            TABSPageRef added(LPageManager, LPageManager.AddPage(sessionID, FPageTypeID));
            last->PageHeader().SetNextPageNo(added->PageNo());
            last->SetIsDirty(true);
            lastNo = added->PageNo();
        }
    } else if (newCount < oldCount) {
        int32_t next;
        {
            // The kept page is cut off from the tail first, so the chain ends properly before the
            // pages behind it go. newCount is at least 1, so the first page, still held for the
            // header, is not among those removed.
            TABSPageRef keep(LPageManager, LPageManager.GetPage(sessionID, PageAt(sessionID, newCount - 1, true), FPageTypeID));
            next = keep->PageHeader().NextPageNo();
            keep->PageHeader().SetNextPageNo(-1);
            keep->SetIsDirty(true);
        }
        // Stops early if the chain turns out shorter than the header claimed.
        for (int32_t i = newCount; i < oldCount && next != -1; ++i) {
            const int32_t pageNo = next;
            {
                TABSPageRef gone(LPageManager, LPageManager.GetPage(sessionID, pageNo, FPageTypeID));
                next = gone->PageHeader().NextPageNo();
            }
            LPageManager.RemovePage(sessionID, pageNo);
        }
    }
    header.HeaderSize = kInternalFileHeaderSize;
    header.Size = newSize;
    header.DecompressedSize = decompressedSize;
    header.CompressionAlgorithm = static_cast<uint8_t>(compressionAlgorithm);
    header.Store(first->DataSpan());
    first->SetIsDirty(true);
}

// Copies count bytes between the buffer and the chain, from data offset 10 of the first page on.
void TABSInternalDBTransactedAccessFile::CopyChain(int32_t sessionID, uint8_t* bytes, int32_t count, bool writing,
                                                   bool synchronizeAllowed, bool firstPageRead) {
    const int32_t D = LPageManager.PageDataSize();
    const int32_t limit = LPageManager.PageCountLimit();
    int32_t pageNo = FStartPageNo;
    int32_t dataOffset = kInternalFileHeaderSize;
    int32_t done = 0;
    // Each round handles one page. For 250 bytes with 100 data bytes per page the rounds copy 90,
    // 100 and 60, because only the first page gives up 10 bytes to the header.
    for (int32_t step = 0; done < count; ++step) {
        if (pageNo == -1) {
            // When writing, SetFileSize has already made enough pages, so running out means broken
            // links; when reading, the error tells how many bytes were found.
            if (writing) RaiseChainError(step);
            RaiseABSError(30388, "Cannot Read internal file. FileSize=%d. ReadSize=%d", done, count);
        }
        if (step >= limit) RaiseChainError(step);
        // The first page is not synchronized again when the caller has already read it, so its
        // content stays in step with the header that gave the sizes.
        const bool synchronize = synchronizeAllowed && !(step == 0 && firstPageRead);
        TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, pageNo, FPageTypeID, synchronize));
        const int32_t n = std::min(D - dataOffset, count - done);
        if (writing) {
            std::memcpy(page->PageData() + dataOffset, bytes + done, n);
            page->SetIsDirty(true);
        } else {
            std::memcpy(bytes + done, page->PageData() + dataOffset, n);
        }
        done += n;
        pageNo = page->PageHeader().NextPageNo();
        dataOffset = 0;
    }
}

// Replaces the whole content; there is no partial write. A negative count is taken as 0 and leaves
// an empty file of one page.
void TABSInternalDBTransactedAccessFile::WriteFile(int32_t sessionID, const void* buffer, int32_t count,
                                                   TABSCompressionAlgorithm algorithm, uint8_t compressionMode) {
    CheckOpened("WriteFile");
    if (count < 0) count = 0;
    MemBlock compressed;
    const uint8_t* stored = static_cast<const uint8_t*>(buffer);
    int32_t storedSize = count;
    if (count == 0) algorithm = TABSCompressionAlgorithm::acaNone; // nothing to compress
    if (algorithm != TABSCompressionAlgorithm::acaNone) {
        // Compression comes before any page is changed, so if it fails the file keeps its old
        // content. The compressed block must live until CopyChain is done, as stored points into
        // it.
        if (!CompressBuffer(algorithm, compressionMode, buffer, count, compressed.P, storedSize))
            RaiseABSError(20187, "Table file compression error");
        stored = static_cast<const uint8_t*>(compressed.P);
    }
    SetFileSize(sessionID, storedSize, count, algorithm);
    // The cast is sound because CopyChain only reads from the buffer when writing is true.
    CopyChain(sessionID, const_cast<uint8_t*>(stored), storedSize, true, true);
}

void TABSInternalDBTransactedAccessFile::ReadFile(int32_t sessionID, void* buffer, int32_t count,
                                                  bool synchronizeAllowed) {
    int32_t size, decompressed;
    TABSCompressionAlgorithm algorithm;
    bool changed;
    GetFileSize(sessionID, size, decompressed, algorithm, changed, synchronizeAllowed);
    ReadFileSized(sessionID, buffer, count, size, decompressed, algorithm, synchronizeAllowed);
}

// Takes sizes the caller already got from GetFileSize, which saves reading the header again. They
// must belong to the current content. A count below the full size reads a prefix.
void TABSInternalDBTransactedAccessFile::ReadFileSized(int32_t sessionID, void* buffer, int32_t count, int32_t size,
                                                       int32_t decompressed, TABSCompressionAlgorithm algorithm,
                                                       bool synchronizeAllowed) {
    CheckOpened("ReadFile");
    if (count > decompressed) {
        RaiseABSError(30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d", decompressed, count);
    }
    if (count <= 0) return;
    if (algorithm == TABSCompressionAlgorithm::acaNone) {
        CopyChain(sessionID, static_cast<uint8_t*>(buffer), count, false, synchronizeAllowed, true);
        return;
    }
    // Even a short prefix needs the whole compressed content read and unpacked, since only the
    // complete result can be checked against the expected size. The minimum of 1 avoids asking for
    // an empty buffer.
    ABSMemPtr work = ABSAllocBuffer(std::max(size, 1));
    CopyChain(sessionID, work.get(), size, false, synchronizeAllowed, true);
    MemBlock out;
    int32_t outSize = decompressed;
    if (!DecompressBuffer(algorithm, work.get(), size, out.P, outSize) || outSize != decompressed)
        RaiseABSError(20189, "Table file decompression error. Possible table corruption");
    std::memcpy(buffer, out.P, count);
}

// ===== direct-access files =====

TABSInternalDBDirectAccessFile::TABSInternalDBDirectAccessFile(TABSDiskPageManager& pageManager, uint16_t pageTypeID)
    : LPageManager(pageManager), FPageTypeID(pageTypeID) {}

void TABSInternalDBDirectAccessFile::CheckOpened(const char* operation) const {
    if (FStartPageNo == -1)
        RaiseABSError(20156, "Cannot perform this operation (%s) on closed internal file", operation);
}

// Builds the full chain at its final size, as WriteBuffer does not extend a file. The members are
// set only after the last page is linked.
void TABSInternalDBDirectAccessFile::CreateFile(int32_t size) {
    if (FStartPageNo != -1)
        RaiseABSError(20157, "Cannot create Internal file. File already exists. StartPageNo=%d", FStartPageNo);
    if (size < 0) size = 0;
    const int64_t count = PagesForContent(size, LPageManager.PageDataSize());
    std::vector<int32_t> pages;
    TABSPageRef previous;
    for (int64_t i = 0; i < count; ++i) {
        TABSPageRef page(LPageManager, LPageManager.AddPage(kSystemSessionID, FPageTypeID));
        // Later access reads and writes byte ranges within a page instead of whole pages, so the
        // page content is kept unencrypted.
        page->SetEncryptionEnabled(false);
        if (i == 0) {
            TABSInternalFileHeader header;
            header.Size = size;
            header.Store(page->DataSpan());
        } else {
            // The previous page is held across rounds because its link can be filled in only once
            // the next page has a number.
            previous->PageHeader().SetNextPageNo(page->PageNo());
        }
        pages.push_back(page->PageNo());
        previous = std::move(page);
    }
    FFilePages = std::move(pages);
    FStartPageNo = FFilePages.front();
    FFileSize = size;
}

uint16_t TABSInternalDBDirectAccessFile::ReadPageType(int32_t pageNo, int32_t& nextPageNo) {
    // Byte 0 of the page may be locked by another process: the header is read from byte 1 on.
    uint8_t header[kDiskPageHeaderSize];
    // The read lands at header + 1 so that field offsets, counted from the start of the page,
    // still fit; header[0] stays unset and must not be used.
    LPageManager.ReadPageRegion(header + 1, pageNo, 1, kDiskPageHeaderSize - 1);
    nextPageNo = LoadLE<int32_t>(header + TABSDiskPageHeader::kNextPageNoOffset);
    return LoadLE<uint16_t>(header + TABSDiskPageHeader::kPageTypeOffset);
}

// Reads the stored size from the page each time and does not use FFileSize, which OpenFile may set
// to a different value.
int32_t TABSInternalDBDirectAccessFile::GetSize() {
    CheckOpened("GetSize");
    uint8_t b[kInternalFileHeaderSize];
    LPageManager.ReadPageRegion(b, FStartPageNo, kDiskPageHeaderSize, kInternalFileHeaderSize);
    TABSInternalFileHeader header;
    header.Load(b);
    return header.Size;
}

void TABSInternalDBDirectAccessFile::OpenFile(int32_t startPageNo) {
    if (startPageNo != -1) FStartPageNo = startPageNo;
    const int32_t limit = LPageManager.PageCountLimit();
    const int32_t D = LPageManager.PageDataSize();
    // A start page of -1 passes this test and is then refused by CheckOpened inside GetSize.
    if (FStartPageNo < -1 || FStartPageNo >= limit) RaiseChainError(0);
    const int32_t size = GetSize();
    if (size < 0 || PagesForContent(size, D) > limit) RaiseABSError(20237, "Invalid database format");
    FFileSize = size;
    FFilePages.clear();
    const int64_t needed = PagesForContent(size, D);
    int32_t pageNo = FStartPageNo;
    // Collects just the pages the stored size needs, checking number and type of each. The count
    // was held to the page limit above, so links forming a ring cannot keep this running.
    for (int64_t i = 0; i < needed; ++i) {
        if (pageNo < 0 || pageNo >= limit) RaiseChainError(i);
        int32_t next;
        const uint16_t type = ReadPageType(pageNo, next);
        if (type != FPageTypeID)
            RaiseABSError(20155, "Invalid PageType found: %d but expecting: %d", int32_t(type), int32_t(FPageTypeID));
        FFilePages.push_back(pageNo);
        if (i == 0 && next == -1) {
            // With 100 data bytes per page, a stored size of 20 gives FFileSize 90, so reads and
            // byte locks may reach past the stored size. WriteBuffer still checks against the
            // stored size too.
            FFileSize = D - kInternalFileHeaderSize; // one page: its whole capacity is usable
            break;
        }
        pageNo = next;
    }
}

// Maps a content byte to a page and an offset from the start of that page, using the page list and
// no disk access. With 100 data bytes per page and a file header of 10, byte 95 becomes 105: page
// index 1, 5 bytes after the page header. On false the outputs are left unset.
bool TABSInternalDBDirectAccessFile::Locate(int64_t byteNo, int32_t& pageNo, int32_t& pageOffset) const {
    const int32_t D = LPageManager.PageDataSize();
    if (byteNo < 0 || byteNo >= FFileSize) return false;
    const int64_t index = (byteNo + kInternalFileHeaderSize) / D;
    if (index >= int64_t(FFilePages.size())) return false;
    pageNo = FFilePages[index];
    pageOffset = kDiskPageHeaderSize + static_cast<int32_t>((byteNo + kInternalFileHeaderSize) % D);
    return true;
}

// Uses the page list only to find the first page, then follows the links on disk and checks each
// page's type before touching its content. Callers check the range and pass a count above 0.
void TABSInternalDBDirectAccessFile::Transfer(uint8_t* bytes, int32_t count, int32_t position, bool writing) {
    int32_t pageNo, offset;
    if (!Locate(position, pageNo, offset)) RaiseChainError(0);
    const int32_t pageSize = LPageManager.PageSize();
    int32_t done = 0;
    for (int32_t step = 0; done < count; ++step) {
        if (pageNo == -1 || step > int32_t(FFilePages.size())) RaiseChainError(step);
        int32_t next;
        const uint16_t type = ReadPageType(pageNo, next);
        if (type != FPageTypeID)
            RaiseABSError(20155, "Invalid PageType found: %d but expecting: %d", int32_t(type), int32_t(FPageTypeID));
        const int32_t n = std::min(pageSize - offset, count - done);
        if (writing)
            LPageManager.WritePageRegion(bytes + done, pageNo, offset, n);
        else
            LPageManager.ReadPageRegion(bytes + done, pageNo, offset, n);
        done += n;
        pageNo = next;
        // Only the first page carries the file header, so in later pages content starts right
        // after the page header.
        offset = kDiskPageHeaderSize;
    }
}

void TABSInternalDBDirectAccessFile::ReadBuffer(void* buffer, int32_t count, int32_t position) {
    CheckOpened("DirectReadBuffer");
    // Comparing count with the remaining bytes, after position is known to lie in range, avoids
    // the overflow that position + count could cause.
    if (position < 0 || position > FFileSize || count > FFileSize - position)
        RaiseABSError(20159, "Seek position bigger then file size. FileSize=%d. Position=%d", FFileSize, position);
    if (count > 0) Transfer(static_cast<uint8_t*>(buffer), count, position, false);
}

void TABSInternalDBDirectAccessFile::WriteBuffer(const void* buffer, int32_t count, int32_t position) {
    CheckOpened("DirectWriteBuffer");
    const int32_t size = GetSize();
    // The range must fit both the stored size and the size this object opened with. The sums are
    // 64-bit so that large values cannot wrap and pass.
    if (position < 0 || count < 0 || int64_t(position) + count > size || int64_t(position) + count > FFileSize) {
        RaiseABSError(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d", size, position,
                      count);
    }
    if (count > 0) Transfer(const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)), count, position, true);
}

void TABSInternalDBDirectAccessFile::DeleteFile(int32_t startPageNo) {
    if (startPageNo != -1) FStartPageNo = startPageNo;
    const int32_t limit = LPageManager.PageCountLimit();
    int32_t pageNo = FStartPageNo;
    for (int64_t step = 0; pageNo != -1; ++step) {
        if (step >= limit || pageNo < 0 || pageNo >= limit) RaiseChainError(step);
        int32_t next;
        // Type and link are read before RemovePage, so a page of another type raises instead of
        // being removed.
        const uint16_t type = ReadPageType(pageNo, next);
        if (type != FPageTypeID)
            RaiseABSError(20155, "Invalid PageType found: %d but expecting: %d", int32_t(type), int32_t(FPageTypeID));
        LPageManager.RemovePage(kSystemSessionID, pageNo);
        pageNo = next;
    }
    FStartPageNo = -1;
    FFilePages.clear();
    FFileSize = 0;
}

// The file lock is byte 0 of the first page, inside the page header. Content bytes start behind
// both headers, so it cannot collide with LockByte or LockRegion, and ReadPageType skips that byte
// so headers stay readable while it is held.
bool TABSInternalDBDirectAccessFile::LockFile() {
    CheckOpened("LockFile");
    return LPageManager.LockPageByte(FStartPageNo, 0);
}

bool TABSInternalDBDirectAccessFile::LockFileWaiting(uint32_t waitMs, bool pauseIfCannotSleep) {
    CheckOpened("LockFile");
    return LPageManager.LockPageByteWaiting(FStartPageNo, 0, waitMs, pauseIfCannotSleep);
}

bool TABSInternalDBDirectAccessFile::UnlockFile() {
    CheckOpened("UnlockFile");
    return LPageManager.UnlockPageByte(FStartPageNo, 0);
}

// False means either that the lock was refused or that the byte lies outside the file.
bool TABSInternalDBDirectAccessFile::LockByte(int32_t byteNo) {
    CheckOpened("LockByte");
    int32_t pageNo, offset;
    return Locate(byteNo, pageNo, offset) && LPageManager.LockPageByte(pageNo, offset);
}

bool TABSInternalDBDirectAccessFile::UnlockByte(int32_t byteNo) {
    CheckOpened("UnlockByte");
    int32_t pageNo, offset;
    return Locate(byteNo, pageNo, offset) && LPageManager.UnlockPageByte(pageNo, offset);
}

// A byte outside the file counts as not locked.
bool TABSInternalDBDirectAccessFile::IsByteLocked(int32_t byteNo) {
    CheckOpened("IsByteLocked");
    int32_t pageNo, offset;
    return Locate(byteNo, pageNo, offset) && LPageManager.IsPageByteLocked(pageNo, offset);
}

// Calls fn(pageNo, pageOffset, count) for the run of content bytes in each page, in order, while it
// answers true; false when a byte lies outside the file or fn answered false.
template <typename Fn>
bool TABSInternalDBDirectAccessFile::ForEachPageRun(int32_t byteNo, int32_t byteCount, Fn&& fn) const {
    const int32_t pageSize = LPageManager.PageSize();
    const int64_t end = int64_t(byteNo) + byteCount;
    // For byte 80 and count 150, with 100 data bytes per page and a file header of 10, the runs
    // are 10, 100 and 40 bytes. A count of 0 makes no call and gives true.
    for (int64_t b = byteNo; b < end;) {
        int32_t pageNo, offset;
        if (!Locate(b, pageNo, offset)) return false;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(pageSize - offset, end - b));
        if (!fn(pageNo, offset, n)) return false;
        b += n;
    }
    return true;
}

bool TABSInternalDBDirectAccessFile::IsRegionLocked(int32_t byteNo, int32_t byteCount) {
    CheckOpened("IsRegionLocked");
    bool locked = false;
    ForEachPageRun(byteNo, byteCount, [&](int32_t pageNo, int32_t offset, int32_t n) {
        locked = LPageManager.IsPageRegionLocked(pageNo, offset, n);
        // Answering false ends the walk at the first page with a lock. The result of
        // ForEachPageRun is not needed, as locked already holds the answer.
        return !locked;
    });
    return locked;
}

// Tells whether some byte other than skipByteNo is locked, so a caller can leave one byte out of
// the test. If that byte is outside the file there is nothing to leave out, and the plain test is
// used.
bool TABSInternalDBDirectAccessFile::IsRegionLockedBesides(int32_t byteNo, int32_t byteCount, int32_t skipByteNo) {
    CheckOpened("IsRegionLocked");
    int32_t skipPage = -1, skipOffset = -1;
    if (!Locate(skipByteNo, skipPage, skipOffset)) return IsRegionLocked(byteNo, byteCount);
    bool locked = false;
    ForEachPageRun(byteNo, byteCount, [&](int32_t pageNo, int32_t offset, int32_t n) {
        // Only the run that contains the skipped byte needs the special test; the other pages are
        // checked in full.
        locked = pageNo == skipPage && skipOffset >= offset && skipOffset < offset + n
                     ? LPageManager.IsPageRegionLockedBesides(pageNo, offset, n, skipOffset)
                     : LPageManager.IsPageRegionLocked(pageNo, offset, n);
        return !locked;
    });
    return locked;
}

bool TABSInternalDBDirectAccessFile::LockRegion(int32_t byteNo, int32_t byteCount) {
    CheckOpened("LockByte");
    int32_t done = 0;
    const bool ok = ForEachPageRun(byteNo, byteCount, [&](int32_t pageNo, int32_t offset, int32_t n) {
        if (!LPageManager.LockPageRegion(pageNo, offset, n)) return false;
        // Runs are locked in order without gaps, so done measures one stretch from byteNo. If runs
        // of 10 and 100 succeed and the third is refused, exactly 110 bytes are unlocked again.
        done += n;
        return true;
    });
    if (!ok && done > 0) UnlockRegion(byteNo, done); // all or nothing
    return ok;
}

bool TABSInternalDBDirectAccessFile::UnlockRegion(int32_t byteNo, int32_t byteCount) {
    CheckOpened("UnlockByte");
    bool all = true;
    const bool inside = ForEachPageRun(byteNo, byteCount, [&](int32_t pageNo, int32_t offset, int32_t n) {
        // The unlock call stands before && all so that it is still made after an earlier page
        // failed; swapped, the remaining pages would stay locked.
        all = LPageManager.UnlockPageRegion(pageNo, offset, n) && all;
        return true;
    });
    return inside && all;
}

} // namespace brimlow
