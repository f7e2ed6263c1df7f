// Internal files: small byte streams kept inside a database file as a chain of pages of one page type
// linked by NextPageNo. The first page's data area starts with the 10-byte internal file header
// (layout in ABSDiskLayout.h); content byte n lies in chain page (n + 10) div D at data offset
// (n + 10) mod D, so S bytes take ceil((S + 10) / D) pages.
//
// A transacted file goes through the page cache: its changes belong to a session and are committed or
// cancelled with it, and its content may be compressed. A direct-access file reads and writes its bytes
// in the file at once (no cache, cipher or compression), because its bytes are lock targets shared
// between processes.
//
// Sizes read from a file are checked against the pages the file can hold before anything is
// allocated, and chain walks stop at the file's page count, so a damaged file gives an error.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSDiskLayout.h"

namespace brimlow {

class TABSDiskPageManager;
class TABSPageManager;

class TABSInternalDBTransactedAccessFile {
public:
    // Requires: pageManager outlives the file object.
    TABSInternalDBTransactedAccessFile(TABSPageManager& pageManager, uint16_t pageTypeID);

    TABSPageManager& PageManager() const { return LPageManager; }
    int32_t StartPageNo() const { return FStartPageNo; }

    // Adds the first page for the session. Raises 30383 when a file is open.
    void CreateFile(int32_t sessionID);
    void OpenFile(int32_t startPageNo); // -1 is ignored
    // Removes every page of the chain for the session; the object is closed afterwards.
    void DeleteFile(int32_t sessionID, int32_t startPageNo = -1);

    void GetFileSize(int32_t sessionID, int32_t& size, int32_t& decompressedSize,
                     TABSCompressionAlgorithm& compressionAlgorithm, bool& fileWasChanged, bool synchronizeAllowed);
    // The content size (before compression).
    int32_t GetSize(int32_t sessionID);
    // The stored state of the file's first page, as the commits so far left it. Every write of the
    // file rewrites that page (it holds the header with the sizes), and every commit of a page moves
    // its state: while the stamp stays, the content read under it stays.
    int32_t ChangeStamp(int32_t sessionID);
    // Grows or shrinks the chain to hold newSize stored bytes and records the three sizes.
    void SetFileSize(int32_t sessionID, int32_t newSize, int32_t decompressedSize,
                     TABSCompressionAlgorithm compressionAlgorithm);
    // Reads the first count content bytes. Raises 30387 when count exceeds the content, 20189 when the
    // stored bytes do not decompress.
    void ReadFile(int32_t sessionID, void* buffer, int32_t count, bool synchronizeAllowed = true);
    // ReadFile for a caller that has just had the sizes from GetFileSize (the same session, nothing
    // read or written between): the header is not read again, and the first page is taken as that
    // read left it (bringing it up to date once more could only join a header of one commit with
    // content of a later one); the chain's other pages as synchronizeAllowed says.
    void ReadFileSized(int32_t sessionID, void* buffer, int32_t count, int32_t size, int32_t decompressedSize,
                       TABSCompressionAlgorithm compressionAlgorithm, bool synchronizeAllowed);
    // Replaces the content by count bytes, compressed with the algorithm. Raises 20187.
    void WriteFile(int32_t sessionID, const void* buffer, int32_t count,
                   TABSCompressionAlgorithm algorithm = TABSCompressionAlgorithm::acaNone, uint8_t compressionMode = 0);

private:
    void CheckOpened(const char* operation) const;
    int32_t PagesFor(int64_t storedSize) const;
    int32_t PageAt(int32_t sessionID, int32_t index, bool synchronizeAllowed);
    // firstPageRead: the caller has just read the first page (it is not brought up to date again).
    void CopyChain(int32_t sessionID, uint8_t* bytes, int32_t count, bool writing, bool synchronizeAllowed,
                   bool firstPageRead = false);

    TABSPageManager& LPageManager;
    int32_t FStartPageNo = -1;
    uint16_t FPageTypeID;
};

class TABSInternalDBDirectAccessFile {
public:
    // Requires: pageManager outlives the file object.
    TABSInternalDBDirectAccessFile(TABSDiskPageManager& pageManager, uint16_t pageTypeID);

    TABSDiskPageManager& PageManager() const { return LPageManager; }
    int32_t StartPageNo() const { return FStartPageNo; }
    int32_t FileSize() const { return FFileSize; }
    const std::vector<int32_t>& FilePages() const { return FFilePages; }

    // Adds the pages for `size` content bytes for session -2 (cipher off), linked and with the file
    // header; they reach the file when session -2 commits. Raises 20157 when a file is open.
    void CreateFile(int32_t size);
    // Adopts the start page and walks the chain directly in the file.
    void OpenFile(int32_t startPageNo);
    // The size field of the file header, read from the file.
    int32_t GetSize();
    // Raise 20159 / 20158 for a range outside the file.
    void ReadBuffer(void* buffer, int32_t count, int32_t position);
    void WriteBuffer(const void* buffer, int32_t count, int32_t position);
    // Removes every page of the chain for session -2; the object is closed afterwards.
    void DeleteFile(int32_t startPageNo = -1);

    // The file's mutex between processes: byte 0 of its first page.
    bool LockFile();
    // As LockFile, waiting at most waitMs while another handle holds the mutex.
    bool LockFileWaiting(uint32_t waitMs, bool pauseIfCannotSleep = true);
    bool UnlockFile();
    // Locks on the file bytes of content bytes; false for a byte outside the file.
    bool LockByte(int32_t byteNo);
    bool UnlockByte(int32_t byteNo);
    bool IsByteLocked(int32_t byteNo);
    bool IsRegionLocked(int32_t byteNo, int32_t byteCount);
    // As IsRegionLocked, but the lock of byte skipByteNo does not count.
    bool IsRegionLockedBesides(int32_t byteNo, int32_t byteCount, int32_t skipByteNo);
    // Content bytes byteNo .. byteNo + byteCount - 1 locked page by page (all or nothing).
    bool LockRegion(int32_t byteNo, int32_t byteCount);
    bool UnlockRegion(int32_t byteNo, int32_t byteCount);

private:
    void CheckOpened(const char* operation) const;
    // The page and page offset of a content byte; false outside the file.
    bool Locate(int64_t byteNo, int32_t& pageNo, int32_t& pageOffset) const;
    template <typename Fn>
    bool ForEachPageRun(int32_t byteNo, int32_t byteCount, Fn&& fn) const;
    uint16_t ReadPageType(int32_t pageNo, int32_t& nextPageNo);
    void Transfer(uint8_t* bytes, int32_t count, int32_t position, bool writing);

    TABSDiskPageManager& LPageManager;
    int32_t FStartPageNo = -1;
    uint16_t FPageTypeID;
    int32_t FFileSize = 0;
    std::vector<int32_t> FFilePages;
};

} // namespace brimlow
