// The page manager of a database file (layout in ABSDiskLayout.h). It creates and opens the file,
// keeps the file header, encryption header and lock-byte area in memory, maps page numbers to file
// offsets, reads and writes whole pages (enciphered through the page-cipher hook in encrypted files:
// the cipher is keyed once when the file is created or opened), reads and writes raw page regions for
// the lock files, hands out object identifiers, grows and shrinks the file for the free-space manager
// and offers the single-byte locks through which processes share a file.
//
// Every commit is bracketed in the file header: WriteChangesState is 1 from before the first page is
// written until after the last, so a commit that did not finish is seen at the next open as
// RepairNeeded. Not thread-safe: the owning database data serialises calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "dbengine/storage/ABSCryptoTypes.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSFreeSpaceManager.h"
#include "dbengine/storage/ABSPageCipher.h"
#include "dbengine/storage/ABSPageManager.h"
#include "dbengine/storage/ABSTablePagesCache.h"

namespace brimlow {

class TABSDiskPageManager : public TABSPageManager, private IABSFreeSpaceHost {
public:
    TABSDiskPageManager();
    ~TABSDiskPageManager() override; // closes the database

    // Creates a new file of 380 bytes and no page; a non-empty password encrypts it with the password's
    // algorithm. Raises 10461 when a file is open, 10463 for a page geometry the engine does not write,
    // 30440 for a password while no cipher is installed, 30433 when the password check block cannot be
    // enciphered, and the file errors.
    void CreateAndOpenDatabase(StringView fileName, const TABSPassword& password, int32_t pageSize,
                               int32_t extentPageCount);
    // Opens an existing file. readOnly (in: forced read-only), repairNeeded and multiUser (in: wanted)
    // are answered. An encrypted file is keyed with the password under the file's own algorithm (the
    // password's algorithm is replaced). Raises 10462 when a file is open, 20230 when the header stays
    // locked, 10470 for a foreign file, 20237 for an invalid layout (also an algorithm above 7), 30440
    // for an encrypted file while no cipher is installed, 30445 for a wrong password.
    void OpenDatabase(StringView fileName, const TABSPassword& password, bool& readOnly, bool& repairNeeded,
                      bool exclusive, bool& multiUser);
    // Closes the file, drops every cached page and the free-space manager.
    void CloseDatabase();

    bool IsOpened() const { return FDatabaseFile.IsOpened(); }
    bool ReadOnly() const { return FReadOnly; }
    bool Exclusive() const { return FExclusive; }
    // Set by the database data while this process is the file's single-user writer: every other
    // opener only reads then, so the file's size, header and allocation maps change only through
    // this manager and need not be re-read or re-measured.
    void SetSoleWriter(bool v);
    bool SoleWriter() const { return FSoleWriter; }
    bool Encrypted() const { return FDBHeader.Encrypted != 0; }
    TABSDatabaseFile& DatabaseFile() { return FDatabaseFile; }
    const TABSDBHeader& DBHeader() const { return FDBHeader; }
    const TABSCryptoHeader& CryptoHeader() const { return FCryptoHeader; }
    const TABSLockedBytes& LockedBytes() const { return FLockedBytes; }
    TABSPassword& Password() { return FPassword; }
    // Whether the text gives the key the open file is enciphered with (derived under the file's
    // algorithm, compared in constant time); true for a file that is not encrypted.
    [[nodiscard]] bool PasswordMatches(std::string_view text);
    int64_t OffsetToDBHeader() const { return FOffsetToDBHeader; }
    int64_t OffsetToLockedBytes() const { return FOffsetToLockedBytes; }
    int64_t OffsetToFirstPage() const { return FOffsetToFirstPage; }
    TABSDatabaseFreeSpaceManager& FreeSpaceManager();
    TABSDiskTablePagesCacheManager& TablePagesCacheManager() { return FTablePagesCacheManager; }

    // Header areas (all require an open file).
    void ReadDBHeader() override;  // 10464
    void WriteDBHeader() override; // 10462
    void ReadCryptoHeader();       // 30439
    void WriteCryptoHeader();      // 30438
    void ReadLockedBytes();        // 30442
    void WriteLockedBytes();       // 30444

    // Raises 10471 for page -1.
    int64_t GetPageOffset(int32_t pageNo) const;
    // Raw bytes of a page in the file, without cache or cipher. Raises 10476/10477 when offset + count
    // passes the page end, 10474/10475 when the file call fails.
    void ReadPageRegion(void* buffer, int32_t pageNo, int32_t offset, int32_t count);
    void WritePageRegion(const void* buffer, int32_t pageNo, int32_t offset, int32_t count);
    // The State field of a page in the file; 0x7FFFFFFF when it cannot be read.
    int32_t InternalReadPageState(int32_t pageNo);
    void InternalWritePageState(int32_t pageNo, int32_t pageState); // 20198

    // The next identifier for a schema object. Raises 30401 when the identifier stays locked.
    int32_t GetNextObjectID();
    void InitObjectID();

    void ExtendFile(int32_t pageCount) override;
    void TruncateFile(int32_t pageCount) override;
    // Cuts the unused pages off the end of the file.
    void TruncateDatabase();
    // Has the system write the file's data to the device.
    void FlushBuffers();

    // Single non-blocking attempts; callers that wait use ABSTryLock.
    bool LockTables();
    bool UnlockTables();
    bool LockDBHeader() override;   // nested: one file lock however deep
    bool UnlockDBHeader() override;
    bool LockLastObjectID();
    bool UnlockLastObjectID();
    bool LockPageByte(int32_t pageNo, int32_t offset);
    bool UnlockPageByte(int32_t pageNo, int32_t offset);
    bool IsPageByteLocked(int32_t pageNo, int32_t offset);
    bool IsPageRegionLocked(int32_t pageNo, int32_t offset, int32_t count);
    // A run of bytes of one page locked or unlocked as one range.
    bool LockPageRegion(int32_t pageNo, int32_t offset, int32_t count);
    bool UnlockPageRegion(int32_t pageNo, int32_t offset, int32_t count);

    // Page manager operations.
    int32_t GetPageCount() override; // 20236 when the header is locked
    int32_t PageCountLimit() override; // pages in the file as it stands
    bool IsPageUpToDate(int32_t sessionID, TABSPage* page) override;
    void UpdatePageTableState(int32_t sessionID, TABSPage* page) override;
    void SynchronizePage(TABSPage* page) override;
    TABSPage* GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool synchronizeAllowed = true) override;
    void RemovePage(int32_t sessionID, int32_t pageNo) override;
    // Raises 20213 when the header stays locked.
    void ApplyChanges(int32_t sessionID) override;

protected:
    void InternalAddPage(TABSPage* page) override;
    void InternalRemovePage(int32_t pageNo) override;
    // An enciphered page is deciphered after reading (30446 when that fails or its CRC differs) and
    // written from an enciphered copy (30435 when enciphering fails; nothing is written then).
    [[nodiscard]] bool InternalReadPage(TABSPage* page) override;
    void InternalWritePage(TABSPage* page) override;

private:
    // Free-space host.
    TABSPageManager& HostPageManager() override { return *this; }
    TABSDBHeader& HostDBHeader() override { return FDBHeader; }
    [[nodiscard]] bool ReadSystemPage(TABSPage* page) override { return InternalReadPage(page); }
    void WriteSystemPage(TABSPage* page) override { InternalWritePage(page); }
    bool HostHasFileToItself() const override {
        return FDatabaseFile.IsOpened() && FDatabaseFile.ShareMode() == TABSShareMode::smExclusive;
    }
    bool HostIsSoleWriter() const override { return FSoleWriter || HostHasFileToItself(); }

    void InitDBHeader();
    void CheckOpened(int32_t errorCode) const;
    void ValidateOpenedLayout(int64_t fileSize, bool& repairNeeded);
    void CheckPassword();
    TABSPageCipher& PageCipher(); // 30440 without one
    bool IsCipheredPage(const TABSPage* page) const;

    std::unique_ptr<TABSDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
    TABSDatabaseFile FDatabaseFile;
    TABSDBHeader FDBHeader;
    TABSCryptoHeader FCryptoHeader;
    TABSPassword FPassword;
    std::unique_ptr<TABSPageCipher> FPageCipher; // keyed while an encrypted file is open
    TABSLockedBytes FLockedBytes;
    int32_t FLockDBHeaderCount = 0;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FSoleWriter = false;
    int64_t FKnownFileSize = -1; // while the file is ours alone: its size, -1 until measured
    TABSDiskTablePagesCacheManager FTablePagesCacheManager;
    int64_t FOffsetToDBHeader = 0;
    int64_t FOffsetToCryptoHeader = 0;
    int64_t FOffsetToLockedBytes = 0;
    int64_t FOffsetToLastObjectID = 0;
    int64_t FOffsetToFirstPage = 0;
};

} // namespace brimlow
