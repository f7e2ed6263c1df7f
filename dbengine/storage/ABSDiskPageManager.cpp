#include "dbengine/storage/ABSDiskPageManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <sys/stat.h>

#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSPageCipher.h"
#include "dbengine/storage/ABSSecret.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"
#include "platform/core/Random.h"

namespace brimlow {

namespace {

// Identifiers handed out for read-only files: above every stored value this process has seen, and
// never twice.
std::atomic<int32_t> gReadOnlyObjectID{0};

std::atomic<bool> gRedoLogAllowed{true};
std::atomic<int64_t> gRedoLogCheckpointBytes{int64_t(4) << 20};

int32_t NextReadOnlyObjectID(int32_t stored) {
    int32_t last = gReadOnlyObjectID.load();
    int32_t next;
    do {
        const int32_t base = std::max(last, stored);
        next = base == std::numeric_limits<int32_t>::max() ? base : base + 1;
    } while (!gReadOnlyObjectID.compare_exchange_weak(last, next));
    return next;
}

// 256 values from 0 to 254 from the system's random source (a value of 255 is drawn again).
void FillControlBlock(uint8_t (&block)[kControlBlockSize]) {
    size_t filled = 0;
    uint8_t random[64];
    while (filled < kControlBlockSize) {
        SystemRandomBytes(random, sizeof random);
        for (uint8_t b : random)
            if (b != 255 && filled < kControlBlockSize) block[filled++] = b;
    }
    WipeBytes(random, sizeof random);
}

// Releases the file-header lock when the scope ends.
struct HeaderLockScope {
    TABSDiskPageManager& M;
    ~HeaderLockScope() { M.UnlockDBHeader(); }
};

// Puts a staged unit of a commit into its redo frame: of a page the file holds before and after the
// commit (before: its earlier bytes) the runs of bytes that change, any other unit whole while the
// file still holds it after the commit (frame.FinalSize). False when no byte of such a page changes:
// the unit is then neither logged nor written. runs is scratch space kept by the caller.
bool AddUnitToFrame(TABSRedoFrame& frame, int64_t start, const std::vector<uint8_t>& bytes,
                    const std::vector<uint8_t>* before, std::vector<std::pair<int32_t, int32_t>>& runs) {
    if (before != nullptr) {
        ABSFindChangedRuns(before->data(), bytes.data(), static_cast<int32_t>(bytes.size()), runs);
        if (runs.empty()) return false;
        // Runs that with their heads take as many bytes as the page are logged as the whole page.
        int64_t logged = 0;
        for (const auto& run : runs) logged += TABSRedoLog::kRecordHead + run.second;
        if (logged < int64_t(bytes.size()) + TABSRedoLog::kRecordHead) {
            for (const auto& [offset, length] : runs) frame.Records.push_back({start + offset, bytes.data() + offset, length});
            return true;
        }
        frame.Records.push_back({start, bytes.data(), static_cast<int32_t>(bytes.size())});
    } else if (start + int64_t(bytes.size()) <= frame.FinalSize) {
        frame.Records.push_back({start, bytes.data(), static_cast<int32_t>(bytes.size())});
    }
    return true;
}

} // namespace

TABSDiskPageManager::TABSDiskPageManager() { InitDBHeader(); }

TABSDiskPageManager::~TABSDiskPageManager() {
    try {
        CloseDatabase();
    } catch (...) {
        // closing never reports from a destructor
    }
}

void TABSDiskPageManager::InitDBHeader() {
    FDBHeader = TABSDBHeader::Default();
    FCryptoHeader = TABSCryptoHeader();
    FLockedBytes = TABSLockedBytes();
    FOffsetToDBHeader = 0;
    FOffsetToCryptoHeader = kDBHeaderSize;
    FOffsetToLockedBytes = FOffsetToCryptoHeader + kCryptoHeaderSize;
    FOffsetToLastObjectID = FOffsetToLockedBytes + kLockedByteSize;
    FOffsetToFirstPage = FOffsetToLastObjectID + kLastObjectIDSize;
    FLockDBHeaderCount = 0;
}

TABSDatabaseFreeSpaceManager& TABSDiskPageManager::FreeSpaceManager() {
    if (!FDatabaseFreeSpaceManager) RaiseABSError(10459, "Error - database file is not opened.");
    return *FDatabaseFreeSpaceManager;
}

void TABSDiskPageManager::CheckOpened(int32_t errorCode) const {
    if (!FDatabaseFile.IsOpened()) RaiseABSError(errorCode, "Error - database file is not opened.");
}

// --- creating, opening, closing ---

void TABSDiskPageManager::CreateAndOpenDatabase(StringView fileName, const TABSPassword& password, int32_t pageSize,
                                                int32_t extentPageCount) {
    if (IsOpened()) RaiseABSError(10461, "Error - database file %s is in use.", FDatabaseFile.FileName());
    if (!ValidPageGeometry(pageSize, extentPageCount)) {
        RaiseABSError(10463, "Invalid page size = %d or page count in extent = %d", pageSize, extentPageCount);
    }
    std::unique_ptr<TABSPageCipher> cipher;
    if (!password.Password.empty()) {
        cipher = ABSCreatePageCipher(static_cast<uint8_t>(password.CryptoAlgorithm), password.Password.View());
        if (!cipher) RaiseABSError(30440, "Cannot create encrypted database - no cipher is available");
    }
    ClearAllPages();
    InitDBHeader();
    SetPageGeometry(static_cast<uint16_t>(pageSize), kDiskPageHeaderSize);
    FPassword = password;
    FReadOnly = false;
    FExclusive = false;
    SetMultiUser(false);
    FDatabaseFile.CreateAndOpenFile(fileName);
    // A journal left beside an earlier file of this name belongs to bytes that are gone.
    FJournal = std::make_unique<TABSRollbackJournal>(fileName);
    FJournal->Remove();
    // So is a redo log; it is emptied on the device first, so that its frames never come back.
    {
        TABSRedoLog stale(fileName);
        if (stale.HasContent()) stale.EmptyDurably();
        stale.Remove();
    }
    FDBHeader.Encrypted = password.Password.empty() ? 0 : kEncryptedFlag;
    FDBHeader.PageSize = static_cast<uint16_t>(pageSize);
    FDBHeader.PageCountInExtent = static_cast<uint16_t>(extentPageCount);
    FPageCipher = std::move(cipher);
    if (Encrypted()) {
        FCryptoHeader.CryptoAlgorithm = static_cast<uint8_t>(password.CryptoAlgorithm);
        FillControlBlock(FCryptoHeader.ControlBlock);
        FCryptoHeader.ControlBlockCRC = ABSCalcCRC32(0, FCryptoHeader.ControlBlock, kControlBlockSize);
        if (!FPageCipher->EncryptBuffer(FCryptoHeader.ControlBlock, kControlBlockSize))
            RaiseABSError(30433, "Cannot create encrypted database - the password check block cannot be enciphered");
    }
    WriteDBHeader();
    WriteCryptoHeader();
    WriteLockedBytes();
    InitObjectID();
    FDatabaseFreeSpaceManager = std::make_unique<TABSDatabaseFreeSpaceManager>(static_cast<IABSFreeSpaceHost&>(*this));
}

void TABSDiskPageManager::OpenDatabase(StringView fileName, const TABSPassword& password, bool& readOnly,
                                       bool& repairNeeded, bool exclusive, bool& multiUser) {
    if (IsOpened()) RaiseABSError(10462, "Error - database file %s is in use.", FDatabaseFile.FileName());
    ClearAllPages();
    InitDBHeader();
    FPassword = password;
    FPageCipher.reset();

    // Whether this open may write: a file without write permission (or on a medium that refuses
    // writing) is opened read-only; one that another open keeps from being written (its share mode) is
    // opened read-only too, and the caller learns why (SharingRefusedWrite). The probe writes nothing.
    FSharingRefusedWrite = false;
    struct stat st;
    if (!readOnly && ::stat(FileSystemName(fileName).c_str(), &st) == 0) {
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            readOnly = true; // the file's read-only attribute
            multiUser = false;
        } else {
            TFileHandle probe;
            if (!probe.Open(fileName, TFileAccess::faReadWrite,
                            multiUser ? TFileShare::fsDenyNone : TFileShare::fsDenyWrite)) {
                readOnly = true;
                FSharingRefusedWrite = probe.LastError() == kErrSharingViolation;
            }
        }
    }
    SetMultiUser(multiUser);
    FExclusive = exclusive;
    FReadOnly = readOnly;
    const bool askedToWrite = !readOnly || FSharingRefusedWrite;
    try {
        if (readOnly) {
            FDatabaseFile.OpenFile(fileName, TABSAccessMode::amReadOnly, TABSShareMode::smShareDenyNone);
        } else if (exclusive) {
            SetMultiUser(false);
            FDatabaseFile.OpenFile(fileName, TABSAccessMode::amReadWrite, TABSShareMode::smExclusive);
        } else {
            FDatabaseFile.OpenFile(fileName, TABSAccessMode::amReadWrite, TABSShareMode::smShareDenyNone);
        }
    } catch (const EABSException&) {
        // A writer that another open's share mode keeps out (held exclusively: not even readable).
        if (askedToWrite && FDatabaseFile.Handle().LastError() == kErrSharingViolation)
            RaiseHeldByAnotherProgram(fileName);
        throw;
    }
    multiUser = MultiUser();

    FOffsetToDBHeader = 0;
    if (!LockDBHeaderWaiting())
        RaiseABSError(20230, "Database is locked");
    int64_t fileSize = 0; // taken with the header, under its lock: growth changes both under it
    bool recovered = false; // a log left behind by a writer that died was written back
    {
        HeaderLockScope unlock{*this};
        int64_t offset = 0;
        FOffsetToDBHeader = FDatabaseFile.FindSignature(offset) ? offset : 0;
        ReadDBHeader();
        // A recovery below writes the book: the password of an encrypted one is known good first. The
        // encryption header is written once, when the file is made, so the one stored now is the
        // one the recovery leaves.
        if (FDBHeader.SignatureValid() && FDBHeader.HeaderSize == kDBHeaderSize && Encrypted()) {
            FOffsetToCryptoHeader = FOffsetToDBHeader + FDBHeader.HeaderSize;
            ReadCryptoHeader();
            CheckPassword();
        }
        FJournal = std::make_unique<TABSRollbackJournal>(fileName);
        // The journal first: a log's frames are always newer than any commit a journal holds (the
        // log is started only once the journal is empty on the device).
        RecoverFromJournal(readOnly, true);
        recovered = RecoverFromLog(readOnly);
        // Processes that share the file in multi-user mode follow one log from their open on.
        if (MultiUser() && JoinSharedLog()) {
            FollowSharedLog();
            ReadDBHeader();
        } else if (!recovered && readOnly) {
            FollowLiveLog();
        }
        uint8_t writeChanges = 0;
        ReadFollowedMarks(FFollowedState, writeChanges, FFollowedLogSize);
        fileSize = FDatabaseFile.Size();
        repairNeeded = FDBHeader.WriteChangesState != kWriteChangesDone || FDBHeader.Version < kMinVersionWithoutRepair;
    }
    if (!FDBHeader.SignatureValid()) {
        RaiseABSError(10470, "Invalid file format. Found signature: '%s', expected: '%s'", FDBHeader.SignatureText(),
                      std::string(kABSSignature));
    }
    if (FDBHeader.HeaderSize != kDBHeaderSize || !ValidPageGeometry(FDBHeader.PageSize, FDBHeader.PageCountInExtent))
        RaiseABSError(20237, "Invalid database format");
    SetPageGeometry(FDBHeader.PageSize, kDiskPageHeaderSize);
    FOffsetToCryptoHeader = FOffsetToDBHeader + FDBHeader.HeaderSize;
    FOffsetToLockedBytes = FOffsetToCryptoHeader + kCryptoHeaderSize;
    ReadCryptoHeader();
    if (FOffsetToCryptoHeader + FCryptoHeader.CryptoHeaderSize != FOffsetToLockedBytes)
        RaiseABSError(20237, "Invalid database format");
    if (Encrypted() && !FPageCipher) CheckPassword();
    ReadLockedBytes();
    if (FLockedBytes.LockedByteSize != kLockedByteSize) RaiseABSError(20237, "Invalid database format");
    FOffsetToLastObjectID = FOffsetToLockedBytes + FLockedBytes.LockedByteSize;
    FOffsetToFirstPage = FOffsetToLastObjectID + kLastObjectIDSize;
    bool damaged = false;
    ValidateOpenedLayout(fileSize, repairNeeded, damaged);
    FDatabaseFreeSpaceManager = std::make_unique<TABSDatabaseFreeSpaceManager>(static_cast<IABSFreeSpaceHost&>(*this));
    // Maps that would hand out a page holding data, or whose used end is wrong: a write that takes a
    // page could overwrite live data, and one that only frees pages could cut live pages off the end
    // (the cut starts past the used end the header names). Such a file, like one shorter than its
    // pages, takes no write at all: it takes the repair road, which builds the maps anew.
    if (!readOnly && !repairNeeded) {
        try {
            damaged = FDatabaseFreeSpaceManager->MapsContradictPages();
        } catch (const EABSException& e) {
            if (e.NativeError() == 20231) throw; // the header stays locked: nothing is known
            damaged = true;                      // a map page that cannot be read
        }
    }
    repairNeeded = repairNeeded || damaged;
    FDamaged = damaged && !readOnly;
    if (!readOnly && !repairNeeded && recovered) FreeUnfilledPagesAlone();
}

// A page handed out by a commit of its own (processes sharing the file for writing do so) is filled
// by a later commit; a process that died in between leaves it counted as used and holding nothing.
// Only while no other process shares the file for writing (it might hold such a page it has yet to
// fill) are they given back: by the first writer to open after a crash, by the last one to close.
void TABSDiskPageManager::FreeUnfilledPagesAlone() noexcept {
    try {
        if (!FDatabaseFreeSpaceManager || FReadOnly ||
            !LockDBHeaderWaiting())
            return;
        HeaderLockScope unlock{*this};
        // Processes that share the file for writing hold the log's lock byte from their open on.
        if (FDatabaseFile.IsByteLockedElsewhere(RedoLogLockOffset())) return;
        FollowSharedLog();
        FDatabaseFreeSpaceManager->FreeUnfilledPages();
    } catch (...) { // the pages stay counted as used: a later opener or closer gives them back
    }
}

void TABSDiskPageManager::ReadFollowedMarks(int32_t& state, uint8_t& writeChanges, int64_t& logSize) {
    uint8_t header[kDBHeaderSize];
    if (!FDatabaseFile.ReadDirect(header, kDBHeaderSize, FOffsetToDBHeader))
        RaiseABSError(10464, "Cannot read the header of '%s'", FDatabaseFile.FileName());
    state = LoadLE<int32_t>(header + TABSDBHeader::kStateOffset);
    writeChanges = header[TABSDBHeader::kWriteChangesStateOffset];
    struct stat st;
    logSize = ::stat(FileSystemName(TABSRedoLog::PathFor(FDatabaseFile.FileName())).c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

bool TABSDiskPageManager::BeginFollowedRead() {
    if (!LockDBHeaderWaiting()) return false;
    try {
        int32_t state = 0;
        uint8_t writeChanges = 0;
        int64_t logSize = -1;
        ReadFollowedMarks(state, writeChanges, logSize);
        // Marked in progress while nobody holds the header lock: a writer died in the middle of a
        // commit, and only a writer's open rolls it back.
        if (writeChanges != kWriteChangesDone)
            RaiseABSError(20312, "Cannot read '%s': an unfinished commit must be rolled back by opening it for writing",
                          FDatabaseFile.FileName());
        if (state != FFollowedState || logSize != FFollowedLogSize) {
            if (FDatabaseFile.Deferring()) (void)FDatabaseFile.TakeDeferred();
            DropSharedPages();
            FDatabaseFile.DropKeptUnits();
            FKnownFileSize = -1;
            ReadDBHeader();
            if (logSize > 0) FollowLiveLog();
            if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->ForgetState();
            NoteContentChange();
            FFollowedState = state;
            FFollowedLogSize = logSize;
            ++FFollowedGeneration;
        }
    } catch (...) {
        UnlockDBHeader();
        throw;
    }
    return true;
}

void TABSDiskPageManager::RefuseWriteIfNotWritable() const {
    if (FReadOnly && FDatabaseFile.IsOpened())
        RaiseABSError(kABSReadOnlyWriteError, "Cannot write to database '%s': it is open read-only",
                      FDatabaseFile.FileName());
    if (FDamaged && FDatabaseFile.IsOpened())
        RaiseABSError(kDamagedFileError,
                      "The database file '%s' is damaged: its free-space maps or its size contradict its pages. Nothing "
                      "was written; the database needs repair",
                      FDatabaseFile.FileName());
}

void TABSDiskPageManager::RaiseHeldByAnotherProgram(StringView fileName) {
    RaiseABSError(kHeldByAnotherProgramError,
                  "Cannot open database '%s' for writing: another program (or another connection) has it open",
                  String(fileName));
}

bool TABSDiskPageManager::LockSingleUserMark() {
    return FDatabaseFile.LockByte(FOffsetToLockedBytes + kLockedBytesSingleUserByte);
}

void TABSDiskPageManager::UnlockSingleUserMark() {
    if (FDatabaseFile.IsOpened()) (void)FDatabaseFile.UnlockByte(FOffsetToLockedBytes + kLockedBytesSingleUserByte);
}

bool TABSDiskPageManager::SingleUserMarkHeld() {
    return FDatabaseFile.IsRegionLocked(FOffsetToLockedBytes + kLockedBytesSingleUserByte, 1);
}

// Counts that cannot be right at all are refused (20237). Counts a crash can leave behind without a
// journal to explain them (the last used page at or past the page count, a file longer or shorter
// than its pages: an unfinished growth or truncation) take the repair road: growing the file from
// such a header could hand out pages that are in use.
void TABSDiskPageManager::ValidateOpenedLayout(int64_t fileSize, bool& repairNeeded, bool& damaged) {
    const TABSDBHeader& h = FDBHeader;
    if (h.TotalPageCount < 0 || h.LastUsedPageNo < -1) RaiseABSError(20237, "Invalid database format");
    if (h.LastUsedPageNo >= h.TotalPageCount) repairNeeded = true;
    const int64_t counted = FOffsetToFirstPage + int64_t(h.TotalPageCount) * h.PageSize;
    if (counted != fileSize) repairNeeded = true;
    // Pages are cut off the end only after the header that no longer counts them is written: a file
    // shorter than its pages was cut by something else, and the pages it lost may be named anywhere.
    if (fileSize < counted) damaged = true;
}

// The file's algorithm replaces the caller's; a wrong password deciphers the check block to bytes
// whose CRC-32 differs from the stored one. A header marked encrypted over an encryption header that
// holds no check block is damage, not a question of the password.
void TABSDiskPageManager::CheckPassword() {
    if (FCryptoHeader.CryptoAlgorithm > static_cast<uint8_t>(TABSCryptoAlgorithm::craSquare) ||
        FCryptoHeader.HasNoControlBlock())
        RaiseABSError(20237, "Invalid database format");
    if (!PageCipherAvailable()) RaiseABSError(30440, "Cannot open encrypted database - no cipher is available");
    FPassword.CryptoAlgorithm = static_cast<TABSCryptoAlgorithm>(FCryptoHeader.CryptoAlgorithm);
    std::unique_ptr<TABSPageCipher> cipher = ABSCreatePageCipher(FCryptoHeader.CryptoAlgorithm, FPassword.Password.View());
    if (!cipher) RaiseABSError(30440, "Cannot open encrypted database - no cipher is available");
    uint8_t block[kControlBlockSize];
    std::memcpy(block, FCryptoHeader.ControlBlock, kControlBlockSize);
    const bool deciphered = cipher->DecryptBuffer(block, kControlBlockSize);
    const bool matches = deciphered && ABSCalcCRC32(0, block, kControlBlockSize) == FCryptoHeader.ControlBlockCRC;
    WipeBytes(block, sizeof block);
    if (!matches) RaiseABSError(30445, "Cannot open database - incorrect password");
    FPageCipher = std::move(cipher);
}

bool TABSDiskPageManager::PasswordMatches(std::string_view text) {
    if (!Encrypted()) return true;
    return FPageCipher != nullptr && FPageCipher->KeyMatches(text);
}

void TABSDiskPageManager::CloseDatabase() {
    // A transaction left open with pages written ahead ends here.
    RollBackJournalSpill();
    // Staging that holds nothing (what it held was taken back) writes nothing.
    if (FDatabaseFile.IsOpened() && FDatabaseFile.Staging() && FDatabaseFile.StagedNothing()) FDatabaseFile.DiscardStaging();
    if (FDatabaseFile.IsOpened() && FDatabaseFile.Staging()) {
        // Allocations no commit took up: they reach the file as a change of their own.
        FWriteGroupDepth = 0;
        try {
            FlushStaged(true);
        } catch (...) {
            FDatabaseFile.DiscardStaging();
        }
    }
    CloseLog();
    LeaveSharedLog();
    FSpillTransactions.clear();
    FSpillBuffer = {};
    FLogOnlyPages.clear();
    FRedoPending = false;
    // Processes that share the file for writing each reach the journal by its name: only the file's
    // only writer removes it, once its spoilt state is on the device (a journal a power loss brings
    // back whole would take the book back a commit).
    if (FJournal && (FOwnsJournal || HostHasFileToItself()) && (FJournalSpent || !FJournal->HasContent())) {
        try {
            if (FJournalSpoilUnsynced) FJournal->Sync();
        } catch (...) {
        }
        FJournal->Remove();
    }
    FJournalSpoilUnsynced = false;
    FJournalPending = false;
    FJournal.reset();
    FOwnsJournal = false;
    FJournalSpent = false;
    FWriteGroupDepth = 0;
    FSpaceChangeGrouped = false;
    FSpaceChangeProtected = false;
    ClearAllPages();
    FPageCipher.reset();
    FDatabaseFreeSpaceManager.reset();
    if (FDatabaseFile.IsOpened()) FDatabaseFile.CloseFile();
    FLockDBHeaderCount = 0;
    FSoleWriter = false;
    FKnownFileSize = -1;
    FCommittedChanges = false;
    FHandedOutPages = false;
    FDamaged = false;
}

// --- header areas ---

void TABSDiskPageManager::ReadDBHeader() {
    CheckOpened(10459);
    uint8_t b[kDBHeaderSize];
    FDatabaseFile.ReadBuffer(b, kDBHeaderSize, FOffsetToDBHeader, 10464);
    FDBHeader.Load(b);
}

void TABSDiskPageManager::WriteDBHeader() {
    CheckOpened(10460);
    uint8_t b[kDBHeaderSize];
    FDBHeader.Store(b);
    FDatabaseFile.WriteBuffer(b, kDBHeaderSize, FOffsetToDBHeader, 10462);
}

void TABSDiskPageManager::ReadCryptoHeader() {
    CheckOpened(30436);
    uint8_t b[kCryptoHeaderSize];
    FDatabaseFile.ReadBuffer(b, kCryptoHeaderSize, FOffsetToCryptoHeader, 30439);
    FCryptoHeader.Load(b);
}

void TABSDiskPageManager::WriteCryptoHeader() {
    CheckOpened(30437);
    uint8_t b[kCryptoHeaderSize];
    FCryptoHeader.Store(b);
    FDatabaseFile.WriteBuffer(b, kCryptoHeaderSize, FOffsetToCryptoHeader, 30438);
}

void TABSDiskPageManager::ReadLockedBytes() {
    CheckOpened(30441);
    uint8_t b[2];
    FDatabaseFile.ReadBuffer(b, 2, FOffsetToLockedBytes, 30442);
    FLockedBytes.LockedByteSize = LoadLE<int16_t>(b);
}

void TABSDiskPageManager::WriteLockedBytes() {
    CheckOpened(30443);
    uint8_t b[kLockedByteSize];
    FLockedBytes.Store(b);
    FDatabaseFile.WriteBuffer(b, kLockedByteSize, FOffsetToLockedBytes, 30444);
}

// --- pages in the file ---

int64_t TABSDiskPageManager::GetPageOffset(int32_t pageNo) const {
    if (pageNo == -1) RaiseABSError(10471, "Invalid PageNo = %d", pageNo);
    return FOffsetToFirstPage + int64_t(pageNo) * PageSize();
}

void TABSDiskPageManager::ReadPageRegion(void* buffer, int32_t pageNo, int32_t offset, int32_t count) {
    if (offset < 0 || count < 0 || offset + count > PageSize())
        RaiseABSError(10476, "Error - invalid page offset = %d, page size = %d", offset + count, int32_t(PageSize()));
    FDatabaseFile.ReadBuffer(buffer, count, GetPageOffset(pageNo) + offset, 10474);
}

// Lock-file regions are read by other processes at once: they are written at once, also during a commit.
void TABSDiskPageManager::WritePageRegion(const void* buffer, int32_t pageNo, int32_t offset, int32_t count) {
    if (offset < 0 || count < 0 || offset + count > PageSize())
        RaiseABSError(10477, "Error - invalid page offset = %d, page size = %d", offset + count, int32_t(PageSize()));
    FDatabaseFile.WriteThrough(buffer, count, GetPageOffset(pageNo) + offset, 10475);
}

int32_t TABSDiskPageManager::InternalReadPageState(int32_t pageNo) {
    try {
        uint8_t b[4];
        if (!FDatabaseFile.ReadBuffer(b, 4, GetPageOffset(pageNo) + TABSDiskPageHeader::kStateOffset))
            return kPageStateFreed;
        return LoadLE<int32_t>(b);
    } catch (const EABSException&) {
        return kPageStateFreed;
    }
}

void TABSDiskPageManager::InternalWritePageState(int32_t pageNo, int32_t pageState) {
    uint8_t b[4];
    StoreLE<int32_t>(b, pageState);
    FDatabaseFile.WriteBuffer(b, 4, GetPageOffset(pageNo) + TABSDiskPageHeader::kStateOffset, 20198);
}

TABSPageCipher& TABSDiskPageManager::PageCipher() {
    if (!FPageCipher) RaiseABSError(30440, "Cannot open encrypted database - no cipher is available");
    return *FPageCipher;
}

bool TABSDiskPageManager::IsCipheredPage(const TABSPage* page) const {
    return Encrypted() && FDatabaseFreeSpaceManager && !FDatabaseFreeSpaceManager->IsSystemPage(page->PageNo());
}

bool TABSDiskPageManager::InternalReadPage(TABSPage* page) {
    if (page->PageBuffer() == nullptr) page->AllocPageBuffer();
    page->SetReloaded(true);
    if (!FLogOnlyPages.empty()) {
        const auto inLog = FLogOnlyPages.find(page->PageNo());
        if (inLog != FLogOnlyPages.end()) {
            ReadPageFromLog(page, inLog->second);
            return true;
        }
    }
    if (page->PageNo() < 0 || !FDatabaseFile.ReadBuffer(page->PageBuffer(), PageSize(), GetPageOffset(page->PageNo()))) {
        page->PageHeader().SetState(kPageStateFreed);
        return false;
    }
    if (!DecipherRead(page)) RaiseABSError(30446, "Decrypt page error. Check CRC failed. PageNo: %d", page->PageNo());
    return true;
}

bool TABSDiskPageManager::DecipherRead(TABSPage* page) {
    // Pages are written with the file's algorithm only: the one cipher keyed at opening reads them all
    // (a page naming another algorithm fails its CRC check).
    return !IsCipheredPage(page) ||
           (PageCipher().DecryptBuffer(page->PageData(), PageDataSize()) &&
            (IgnoreCRCErrors() || ABSCalcCRC32(0, page->PageData(), PageDataSize()) == page->PageHeader().CRC32()));
}

bool TABSDiskPageManager::RunFitsOneRead(std::span<TABSPage* const> pages) {
    const int32_t first = pages.front()->PageNo();
    if (first <= 0 || first + int64_t(pages.size()) > PageCountLimit() || !FDatabaseFreeSpaceManager) return false;
    for (size_t i = 0; i < pages.size(); ++i) {
        const int32_t pageNo = first + int32_t(i);
        if (pages[i]->PageNo() != pageNo || FDatabaseFreeSpaceManager->IsSystemPage(pageNo) || FLogOnlyPages.contains(pageNo))
            return false;
    }
    return true;
}

bool TABSDiskPageManager::InternalPageFitsRun(int32_t pageNo) const {
    return pageNo > 0 && FDatabaseFreeSpaceManager && !FDatabaseFreeSpaceManager->IsSystemPage(pageNo) &&
           (FLogOnlyPages.empty() || !FLogOnlyPages.contains(pageNo));
}

bool TABSDiskPageManager::InternalReadPageRun(std::span<TABSPage* const> pages, std::span<uint8_t> passed) {
    if (pages.empty()) return true;
    if (!RunFitsOneRead(pages)) return false;
    const int32_t first = pages.front()->PageNo();
    const auto count = static_cast<int64_t>(pages.size());
    // Straight into the pages' own buffers: one call, no copy (the list of buffers on the stack for a
    // run of a read-ahead's usual length).
    constexpr size_t kStackBuffers = 64;
    uint8_t* stackBuffers[kStackBuffers];
    std::vector<uint8_t*> heapBuffers;
    uint8_t** buffers = stackBuffers;
    if (pages.size() > kStackBuffers) {
        heapBuffers.resize(pages.size());
        buffers = heapBuffers.data();
    }
    for (size_t i = 0; i < pages.size(); ++i) buffers[i] = pages[i]->PageBuffer();
    if (!FDatabaseFile.ReadBlocks(buffers, count, PageSize(), GetPageOffset(first))) return false;
    // A page that fails its check costs only itself: the others of the run are good.
    for (size_t i = 0; i < pages.size(); ++i)
        if (!DecipherRead(pages[i])) passed[i] = 0;
    return true;
}

bool TABSDiskPageManager::InternalReadsRunsTogether() const { return true; }

bool TABSDiskPageManager::InternalReadPageRuns(std::span<const std::span<TABSPage* const>> runs,
                                               std::vector<uint8_t>& read, std::span<uint8_t> passed) {
    read.assign(runs.size(), 0);
    if (!FDatabaseFreeSpaceManager) return false;
    // Only runs InternalReadPageRun would read; the pages' buffers listed run after run.
    thread_local std::vector<TReadRequest> requests;
    thread_local std::vector<uint8_t*> buffers;
    thread_local std::vector<size_t> asked; // the run of each request
    requests.clear();
    buffers.clear();
    asked.clear();
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::span<TABSPage* const> pages = runs[i];
        if (pages.empty() || !RunFitsOneRead(pages)) continue;
        for (TABSPage* page : pages) buffers.push_back(page->PageBuffer());
        requests.push_back({GetPageOffset(pages.front()->PageNo()), nullptr, int32_t(pages.size()), int32_t(PageSize()), 0});
        asked.push_back(i);
    }
    // The buffers' list is complete: now the requests may point into it.
    for (size_t j = 0, at = 0; j < requests.size(); at += size_t(requests[j++].BlockCount))
        requests[j].Blocks = buffers.data() + at;
    if (!requests.empty() && !FDatabaseFile.ReadBlockRuns(requests)) return false;
    // A page that fails its check costs only itself: the others of its run are good.
    for (size_t i = 0, at = 0, next = 0; next < asked.size(); at += runs[i++].size()) {
        if (asked[next] != i) continue;
        ++next;
        read[i] = 1;
        for (size_t k = 0; k < runs[i].size(); ++k)
            if (!DecipherRead(runs[i][k])) passed[at + k] = 0;
    }
    return true;
}

// An enciphered page is written from a copy, so the cached page stays clear whatever happens.
void TABSDiskPageManager::InternalWritePage(TABSPage* page) {
    TABSDiskPageHeader header = page->PageHeader();
    header.SetState(NextPageState(header.State()));
    const int64_t offset = GetPageOffset(page->PageNo());
    if (IsCipheredPage(page) && page->EncryptionEnabled()) {
        header.SetCipherType(static_cast<uint8_t>(FPassword.CryptoAlgorithm));
        header.SetCRC32(ABSCalcCRC32(0, page->PageData(), PageDataSize()));
        ABSMemPtr copy = ABSAllocBuffer(PageSize());
        std::memcpy(copy.get(), page->PageBuffer(), PageSize());
        if (!PageCipher().EncryptBuffer(copy.get() + PageHeaderSize(), PageDataSize()))
            RaiseABSError(30435, "Encrypt page error. PageNo: %d", page->PageNo());
        FDatabaseFile.WriteBuffer(copy.get(), PageSize(), offset, 10469);
        return;
    }
    FDatabaseFile.WriteBuffer(page->PageBuffer(), PageSize(), offset, 10469);
}

void TABSDiskPageManager::StorePageBytes(TABSPage* page, uint8_t* out) {
    TABSDiskPageHeader header = page->PageHeader();
    header.SetState(NextPageState(header.State()));
    if (IsCipheredPage(page) && page->EncryptionEnabled()) {
        header.SetCipherType(static_cast<uint8_t>(FPassword.CryptoAlgorithm));
        header.SetCRC32(ABSCalcCRC32(0, page->PageData(), PageDataSize()));
        std::memcpy(out, page->PageBuffer(), PageSize());
        if (!PageCipher().EncryptBuffer(out + PageHeaderSize(), PageDataSize()))
            RaiseABSError(30435, "Encrypt page error. PageNo: %d", page->PageNo());
        return;
    }
    std::memcpy(out, page->PageBuffer(), PageSize());
}

// --- changed pages written out ahead of the commit ---

bool TABSDiskPageManager::CanSpillPages(int32_t sessionID) {
    if (!IsOpened() || FReadOnly || FRedoPending || FJournalPending || MultiUser() || PageSize() == 0) return false;
    if (FJournalSpill.Active) return FJournalSpill.SessionID == sessionID;
    return WantsRedoLog() || (HostIsSoleWriter() && !FDatabaseFile.Deferring());
}

void TABSDiskPageManager::InternalSpillPages(int32_t sessionID, std::span<TABSPage* const> pages,
                                             std::vector<int64_t>& tokens) {
    if (FJournalSpill.Active || !WantsRedoLog()) {
        SpillThroughJournal(sessionID, pages, tokens);
        return;
    }
    // One attempt at the header lock: a page put back must not wait; the pages stay in memory then.
    if (!LockDBHeader()) RaiseABSError(20213, "Database is locked");
    HeaderLockScope unlock{*this};
    if (!FRedoLog) {
        if (!TakeRedoLogLock()) RaiseABSError(20311, "Cannot write to the redo log of '%s'", FDatabaseFile.FileName());
        StartRedoLog(FOffsetToFirstPage, PageSize());
    } else if (FRedoLog->FramesSize() < 0) {
        StartRedoLog(FOffsetToFirstPage, PageSize());
    }
    SpillTransaction& txn = FSpillTransactions[sessionID];
    if (txn.Number != 0 && txn.Generation != FLogGeneration)
        RaiseABSError(20311, "Changes written out ahead of the commit to '%s' were lost", FDatabaseFile.FileName());
    if (txn.Number == 0) txn = {FRedoLog->NewTransaction(), 0, FLogGeneration};
    const size_t pageSize = PageSize();
    // The stored bytes of a spill's pages, kept between spills (half the budget's pages): a buffer
    // this size from the system afresh each time costs a page fault per page.
    std::vector<uint8_t>& bytes = FSpillBuffer;
    if (bytes.size() < pages.size() * pageSize) bytes.resize(pages.size() * pageSize);
    TABSRedoFrame frame;
    frame.Pending = true;
    frame.Transaction = txn.Number;
    frame.Records.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        uint8_t* out = bytes.data() + i * pageSize;
        StorePageBytes(pages[i], out);
        const int64_t offset = GetPageOffset(pages[i]->PageNo());
        frame.Records.push_back({offset, out, int32_t(pageSize)});
        frame.FinalSize = std::max(frame.FinalSize, offset + int64_t(pageSize));
    }
    FRedoLog->Append(frame, false, &tokens);
    ++txn.Frames;
}

void TABSDiskPageManager::InternalReadSpilledPage(TABSPage* page, int64_t token) {
    if (FJournalSpill.Active && FJournalSpill.SessionID == page->SessionID()) {
        ReadPageFromBook(page);
        return;
    }
    const auto txn = FSpillTransactions.find(page->SessionID());
    if (!FRedoLog || txn == FSpillTransactions.end() || txn->second.Generation != FLogGeneration)
        RaiseABSError(20311, "Changes written out ahead of the commit to '%s' were lost", FDatabaseFile.FileName());
    ReadPageFromLog(page, token);
}

void TABSDiskPageManager::ReadPageFromLog(TABSPage* page, int64_t token) {
    if (!FRedoLog)
        RaiseABSError(20311, "Cannot read page %d of '%s': the redo log that holds it was closed", page->PageNo(),
                      FDatabaseFile.FileName());
    FRedoLog->ReadBack(token, page->PageBuffer(), PageSize());
    if (IsCipheredPage(page) &&
        (!PageCipher().DecryptBuffer(page->PageData(), PageDataSize()) ||
         (!IgnoreCRCErrors() && ABSCalcCRC32(0, page->PageData(), PageDataSize()) != page->PageHeader().CRC32())))
        RaiseABSError(30446, "Decrypt page error. Check CRC failed. PageNo: %d", page->PageNo());
}

void TABSDiskPageManager::SpilledPagesDropped(int32_t sessionID) {
    FSpillTransactions.erase(sessionID);
    if (FJournalSpill.Active && FJournalSpill.SessionID == sessionID) RollBackJournalSpill();
}

void TABSDiskPageManager::SpillThroughJournal(int32_t sessionID, std::span<TABSPage* const> pages,
                                              std::vector<int64_t>& tokens) {
    const int64_t origin = FOffsetToFirstPage;
    const int64_t pageSize = PageSize();
    // The layout's own pages go through the commit only.
    for (const TABSPage* page : pages)
        if (FreeSpaceManager().IsSystemPage(page->PageNo()))
            RaiseABSError(20311, "Page %d cannot be written out ahead of the commit", page->PageNo());
    const bool first = !FJournalSpill.Active;
    // One attempt at the header lock: a page put back must not wait; the pages stay in memory then.
    if (first && !LockDBHeader()) RaiseABSError(20213, "Database is locked");
    try {
        if (first) {
            FJournalSpill.SessionID = sessionID;
            FJournalSpill.OriginalSize = FDatabaseFile.SizeDirect();
            FJournalSpill.HeaderArea.assign(size_t(origin), 0);
            if (!FDatabaseFile.ReadDirect(FJournalSpill.HeaderArea.data(), origin, 0))
                RaiseABSError(10464, "Cannot read the header of '%s'", FDatabaseFile.FileName());
            FJournalSpill.Covered.clear();
        }
        // The stored bytes of the batch, kept between batches (half the budget's pages).
        std::vector<uint8_t>& bytes = FSpillBuffer;
        if (bytes.size() < pages.size() * size_t(pageSize)) bytes.resize(pages.size() * size_t(pageSize));
        for (size_t i = 0; i < pages.size(); ++i) StorePageBytes(pages[i], bytes.data() + i * size_t(pageSize));
        // Of each page the file held before the transaction and the journal does not cover yet, its
        // bytes as the file holds them (this writer's copy where it has one), whole: later batches and
        // the commit may write the page again, changing other bytes of it.
        std::vector<TABSJournalPage> records;
        for (size_t i = 0; i < pages.size(); ++i) {
            const int32_t pageNo = pages[i]->PageNo();
            const int64_t start = GetPageOffset(pageNo);
            if (FJournalSpill.IsCovered(pageNo) || start + pageSize > FJournalSpill.OriginalSize) continue;
            TABSJournalPage& record = records.emplace_back();
            record.PageNo = pageNo;
            const std::vector<uint8_t>* kept = FDatabaseFile.KeptUnit(start);
            if (kept != nullptr && int64_t(kept->size()) == pageSize) {
                record.Bytes = *kept;
                continue;
            }
            record.Bytes.resize(static_cast<size_t>(pageSize));
            if (!FDatabaseFile.ReadDirect(record.Bytes.data(), pageSize, start))
                RaiseABSError(10464, "Cannot read page %d of '%s'", pageNo, FDatabaseFile.FileName());
        }
        if (first) {
            TABSJournalImage image;
            image.PageSize = int32_t(pageSize);
            image.OriginalSize = FJournalSpill.OriginalSize;
            image.HeaderArea = FJournalSpill.HeaderArea;
            image.HeaderState =
                LoadLE<int32_t>(image.HeaderArea.data() + FOffsetToDBHeader + TABSDBHeader::kStateOffset);
            image.Pages = std::move(records);
            FJournalSpent = false;
            FJournalSpoilUnsynced = false;
            Journal().Begin(image, true);
            records = std::move(image.Pages);
            FJournalSpill.Active = true;
            // Marked in progress, its State unchanged: the journal names it.
            std::vector<uint8_t> marked(FJournalSpill.HeaderArea.begin() + FOffsetToDBHeader,
                                        FJournalSpill.HeaderArea.begin() + FOffsetToDBHeader + kDBHeaderSize);
            marked[TABSDBHeader::kWriteChangesStateOffset] = kWriteChangesInProgress;
            FDatabaseFile.WriteDirect(marked.data(), kDBHeaderSize, FOffsetToDBHeader, 10462);
        } else {
            Journal().Append(records, true);
        }
        // The journal covers these pages now (those past the file's earlier size need nothing).
        for (size_t i = 0; i < pages.size(); ++i) {
            const int32_t pageNo = pages[i]->PageNo();
            if (GetPageOffset(pageNo) + pageSize > FJournalSpill.OriginalSize) {
                if (FJournalSpill.Covered.size() <= size_t(pageNo)) FJournalSpill.Covered.resize(size_t(pageNo) + 1);
                FJournalSpill.Covered[size_t(pageNo)] = true;
            }
        }
        for (const TABSJournalPage& r : records) {
            if (FJournalSpill.Covered.size() <= size_t(r.PageNo)) FJournalSpill.Covered.resize(size_t(r.PageNo) + 1);
            FJournalSpill.Covered[size_t(r.PageNo)] = true;
        }
        // Each run of adjacent pages in one write (the batch is in page order).
        for (size_t i = 0; i < pages.size();) {
            size_t j = i + 1;
            while (j < pages.size() && pages[j]->PageNo() == pages[j - 1]->PageNo() + 1 &&
                   int64_t(j - i + 1) * pageSize <= TABSDatabaseFile::kMaxRunBytes)
                ++j;
            FDatabaseFile.WriteDirect(bytes.data() + i * size_t(pageSize), int64_t(j - i) * pageSize,
                                      GetPageOffset(pages[i]->PageNo()), 10469);
            i = j;
        }
        FKnownFileSize = -1;
    } catch (...) {
        // A batch that fails stays in memory; the pages the journal covers may be in the book in part.
        if (!FJournalSpill.Active) {
            FJournalSpill = {};
            UnlockDBHeader();
        }
        throw;
    }
    tokens.clear();
    for (const TABSPage* page : pages) tokens.push_back(page->PageNo());
}

void TABSDiskPageManager::ReadPageFromBook(TABSPage* page) {
    if (!FDatabaseFile.ReadDirect(page->PageBuffer(), PageSize(), GetPageOffset(page->PageNo())))
        RaiseABSError(20299, "Error reading database file page. Page No: %d", page->PageNo());
    if (IsCipheredPage(page) &&
        (!PageCipher().DecryptBuffer(page->PageData(), PageDataSize()) ||
         (!IgnoreCRCErrors() && ABSCalcCRC32(0, page->PageData(), PageDataSize()) != page->PageHeader().CRC32())))
        RaiseABSError(30446, "Decrypt page error. Check CRC failed. PageNo: %d", page->PageNo());
}

void TABSDiskPageManager::RollBackJournalSpill() noexcept {
    if (!FJournalSpill.Active) return;
    try {
        std::optional<TABSJournalImage> image = Journal().Read(PageSize(), HeaderAreaSize());
        if (!image) RaiseABSError(20311, "Cannot read rollback journal '%s'", Journal().Path());
        RestoreImage(*image);
        Journal().Clear();
    } catch (...) {
        FJournalPending = true; // the next open rolls the journal back
    }
    FJournalSpill = {};
    UnlockDBHeader();
    // A read ahead may have cached a page written ahead as the book held it then.
    DropSharedPages();
}

void TABSDiskPageManager::EndJournalSpill() {
    if (!FJournalSpill.Active) return;
    FJournalSpill = {};
    UnlockDBHeader();
}

bool TABSDiskPageManager::PageMarkedFreed(int32_t pageNo) { return InternalReadPageState(pageNo) == kPageStateFreed; }

// The header of the page as the file holds it (or as this writer staged it).
bool TABSDiskPageManager::PageStoredFree(int32_t pageNo) {
    uint8_t h[kDiskPageHeaderSize];
    if (!FDatabaseFile.ReadBuffer(h, kDiskPageHeaderSize, GetPageOffset(pageNo))) return false;
    const int32_t state = LoadLE<int32_t>(h + TABSDiskPageHeader::kStateOffset);
    bool free = state == kPageStateFreed;
    if (!free) free = std::all_of(std::begin(h), std::end(h), [](uint8_t b) { return b == 0; });
    // Kept for the journal, which gives the page back the header that said free; a commit through the
    // redo log keeps nothing per page (see AddedPageTaken).
    if (free && FRedoLog == nullptr && HostIsSoleWriter() && FDatabaseFile.Staging()) {
        if (std::all_of(std::begin(h), std::end(h), [](uint8_t b) { return b == 0; })) {
            FTakenFreeHeaders.erase(pageNo);
            FTakenZeroHeaders.Insert(pageNo);
        } else {
            std::array<uint8_t, kDiskPageHeaderSize>& stored = FTakenFreeHeaders[pageNo];
            std::memcpy(stored.data(), h, kDiskPageHeaderSize);
            FTakenZeroHeaders.Erase(pageNo);
        }
    }
    return free;
}

// The pages are read a run at a time (256 pages, at most 256 KB, a read); a page whose header says
// free is asked again alone, so that what PageStoredFree keeps of it is kept the same way. A run that
// cannot be read is asked page by page.
void TABSDiskPageManager::PagesStoredFree(int32_t firstPageNo, int32_t count, std::vector<uint8_t>& free) {
    free.assign(static_cast<size_t>(std::max(count, 0)), 0);
    const int32_t pageSize = PageSize();
    const int32_t batch = std::clamp((256 * 1024) / pageSize, 1, 256);
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(batch, std::max(count, 1))) * static_cast<size_t>(pageSize));
    std::vector<uint8_t*> blocks;
    for (int32_t i = 0; i < count;) {
        const int32_t n = std::min(batch, count - i);
        blocks.clear();
        for (int32_t k = 0; k < n; ++k) blocks.push_back(buffer.data() + static_cast<size_t>(k) * static_cast<size_t>(pageSize));
        const bool read = FDatabaseFile.ReadBlocks(blocks.data(), n, pageSize, GetPageOffset(firstPageNo + i));
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t* h = blocks[static_cast<size_t>(k)];
            const bool maybeFree = !read || LoadLE<int32_t>(h + TABSDiskPageHeader::kStateOffset) == kPageStateFreed ||
                                   std::all_of(h, h + kDiskPageHeaderSize, [](uint8_t b) { return b == 0; });
            if (maybeFree) free[static_cast<size_t>(i + k)] = PageStoredFree(firstPageNo + i + k) ? 1 : 0;
        }
        i += n;
    }
}

// A page this handle added to the file: a journal gives it back a header of zeros, which says free.
// Commits through the redo log never write the book before their frame is whole, and keep nothing.
void TABSDiskPageManager::AddedPageTaken(int32_t pageNo) {
    if (FRedoLog == nullptr && HostIsSoleWriter() && FDatabaseFile.Staging()) {
        FTakenFreeHeaders.erase(pageNo);
        FTakenZeroHeaders.Insert(pageNo);
    }
}

void TABSDiskPageManager::InternalAddPage(TABSPage* page) {
    RefuseWriteIfNotWritable();
    int32_t pageNo = -1;
    if (HostIsSoleWriter()) {
        pageNo = FreeSpaceManager().GetPage(-1);
    } else {
        // A hand-out that is a commit of its own marks the page freed in the same commit, until the
        // commit that fills it: a process that dies in between leaves a page that the last closer can
        // tell from one a structure names (a used page of zeros is damage, never given back).
        BeginWriteGroup();
        try {
            pageNo = FreeSpaceManager().GetPage(-1);
            if (!FreeSpaceManager().IsSystemPage(pageNo)) InternalWritePageState(pageNo, kPageStateFreed);
        } catch (...) {
            AbandonWriteGroup();
            throw;
        }
        EndWriteGroup(false);
        FHandedOutPages = true;
    }
    // The free-space maps never hand out a page the layout reserves; a map that does is damaged.
    if (FreeSpaceManager().IsSystemPage(pageNo)) RaiseABSError(20237, "Invalid database format");
    // The only writer's allocation is staged with the commit that uses the page (see FlushStaged; only
    // a commit through the journal asks which pages were handed out, and one missing from the list
    // merely has its earlier bytes journalled).
    if (HostIsSoleWriter() && FDatabaseFile.Staging() && FRedoLog == nullptr) FAllocatedInGroup.Insert(pageNo);
    page->SetPageNo(pageNo);
    page->AllocPageBuffer();
}

void TABSDiskPageManager::InternalRemovePage(int32_t pageNo) {
    RefuseWriteIfNotWritable();
    // A page the maps count as free already was handed out in a change that a failed commit dropped.
    // Whether they do is asked under the header lock: another process may have grown the file and
    // handed the page out after this handle last read the header.
    if (HostIsSoleWriter()) {
        if (!FreeSpaceManager().GetPageUsageFromPFS(pageNo)) return;
        // The freed State and the maps go together or not at all.
        BeginStagedSpaceChange();
        try {
            InternalWritePageState(pageNo, kPageStateFreed);
            FreeSpaceManager().FreePage(pageNo);
        } catch (...) {
            try {
                EndStagedSpaceChange(false);
            } catch (...) { // the failure is being reported already
            }
            throw;
        }
        EndStagedSpaceChange(true);
        FFreedInGroup.Insert(pageNo);
        return;
    }
    BeginWriteGroup();
    bool freed = false;
    try {
        freed = FreeSpaceManager().FreeUsedPage(pageNo);
        // The page carries the freed State unless the free cut it off the end.
        if (freed && pageNo < FDBHeader.TotalPageCount) InternalWritePageState(pageNo, kPageStateFreed);
    } catch (...) {
        AbandonWriteGroup();
        throw;
    }
    if (!freed && FWriteGroupDepth == 1 && FDatabaseFile.StagedNothing()) {
        // Nothing to give back, and no enclosing group: no commit of nothing.
        FWriteGroupDepth = 0;
        FDatabaseFile.DiscardStaging();
        return;
    }
    EndWriteGroup(false);
}

// --- object identifiers ---

int32_t TABSDiskPageManager::GetNextObjectID() {
    CheckOpened(30399);
    if (!ABSTryLock(kLockTryCount, kLockDelayMs, [this] { return LockLastObjectID(); }))
        RaiseABSError(30401, "Cannot get NextObjectID. File area is Locked.");
    struct Unlock {
        TABSDiskPageManager& M;
        ~Unlock() { M.UnlockLastObjectID(); }
    } unlock{*this};
    uint8_t b[4];
    FDatabaseFile.ReadBuffer(b, 4, FOffsetToLastObjectID, 30400);
    const int32_t stored = LoadLE<int32_t>(b);
    if (FReadOnly) return NextReadOnlyObjectID(stored);
    const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(stored) + 1);
    StoreLE<int32_t>(b, next);
    // The only writer's counter goes out with the commit that stores what the id names; others read
    // it from the file at once.
    if (HostIsSoleWriter()) StartStaging();
    FDatabaseFile.WriteBuffer(b, 4, FOffsetToLastObjectID, 30404);
    return next;
}

void TABSDiskPageManager::InitObjectID() {
    if (!ABSTryLock(kLockTryCount, kLockDelayMs, [this] { return LockLastObjectID(); })) return;
    struct Unlock {
        TABSDiskPageManager& M;
        ~Unlock() { M.UnlockLastObjectID(); }
    } unlock{*this};
    if (!FReadOnly) {
        const uint8_t zero[4] = {};
        FDatabaseFile.WriteBuffer(zero, 4, FOffsetToLastObjectID, 30406);
    }
}

// --- growing and shrinking ---

// Growth never makes the file shorter: a file longer than the header's count keeps its tail.
int32_t TABSDiskPageManager::ExtendFile(int32_t pageCount) {
    if (pageCount <= 0) return FDBHeader.TotalPageCount;
    const int64_t total = int64_t(FDBHeader.TotalPageCount) + pageCount;
    const int64_t size = FOffsetToFirstPage + total * PageSize();
    FKnownFileSize = -1;
    const int64_t had = FDatabaseFile.Size();
    if (size > had) FDatabaseFile.SetSize(size);
    // The first page wholly past the bytes the file held.
    const int64_t appended = had <= FOffsetToFirstPage ? 0 : (had - FOffsetToFirstPage + PageSize() - 1) / PageSize();
    const int32_t before = FDBHeader.TotalPageCount;
    FDBHeader.TotalPageCount = static_cast<int32_t>(total);
    return static_cast<int32_t>(std::clamp<int64_t>(appended, before, total));
}

void TABSDiskPageManager::TruncateFile(int32_t pageCount) {
    if (pageCount <= 0 || pageCount > FDBHeader.TotalPageCount) return;
    FDBHeader.TotalPageCount -= pageCount;
    WriteDBHeader();
    FKnownFileSize = -1;
    FDatabaseFile.SetSize(FOffsetToFirstPage + int64_t(FDBHeader.TotalPageCount) * PageSize());
}

void TABSDiskPageManager::TruncateDatabase() { FreeSpaceManager().TruncateUnusedPages(); }

void TABSDiskPageManager::FlushBuffers() {
    if (FRedoLog) {
        FRedoLog->Sync();
        return;
    }
    if (FSharedLogHeld && FSharedLog) {
        FSharedLog->Sync();
        return;
    }
    FDatabaseFile.FlushFileBuffers();
    // The last commit's journal is spent once its spoilt state is on the device too.
    if (FJournalSpoilUnsynced && FJournal) {
        FJournal->Sync();
        FJournalSpoilUnsynced = false;
    }
}

void TABSDiskPageManager::Checkpoint() {
    if (FRedoPending)
        RaiseABSError(20311, "Cannot write back to '%s': an earlier commit is in the redo log only. Open the database again",
                      FDatabaseFile.FileName());
    if (!FRedoLog && !(FSharedLogHeld && !FReadOnly)) {
        FlushBuffers();
        return;
    }
    if (!LockDBHeaderWaiting())
        RaiseABSError(20213, "Database is locked");
    HeaderLockScope unlock{*this};
    if (FDatabaseFile.Staging()) {
        // Space taken for changes not yet committed is staged: the write-back would go among them.
        if (!FDatabaseFile.StagedNothing())
            RaiseABSError(20311, "Cannot write the redo log of '%s' back to it while changes are not committed",
                          FDatabaseFile.FileName());
        FDatabaseFile.DiscardStaging();
    }
    if (!FRedoLog) {
        // Followed when the lock was taken: this handle's deferred content holds every frame.
        if (FSharedLog && FSharedLogPoint.End != 0)
            CheckpointSharedLog();
        else
            FDatabaseFile.FlushFileBuffers();
        return;
    }
    CheckpointLog();
}

void TABSDiskPageManager::SetRedoLogAllowed(bool allowed) { gRedoLogAllowed = allowed; }
bool TABSDiskPageManager::RedoLogAllowed() { return gRedoLogAllowed; }
void TABSDiskPageManager::SetRedoLogCheckpointBytes(int64_t bytes) { gRedoLogCheckpointBytes = std::max<int64_t>(bytes, 0); }
int64_t TABSDiskPageManager::RedoLogCheckpointBytes() { return gRedoLogCheckpointBytes; }

// --- locks ---

bool TABSDiskPageManager::LockTables() { return FDatabaseFile.LockByte(FOffsetToLockedBytes + kLockedBytesTablesByte); }
bool TABSDiskPageManager::LockTablesShared() {
    return FDatabaseFile.LockByteShared(FOffsetToLockedBytes + kLockedBytesTablesByte);
}
bool TABSDiskPageManager::UnlockTables() {
    return FDatabaseFile.UnlockByte(FOffsetToLockedBytes + kLockedBytesTablesByte);
}

bool TABSDiskPageManager::LockDBHeader() { return TakeDBHeaderLock(0); }

bool TABSDiskPageManager::LockDBHeaderWaiting() {
    for (int32_t i = 0; i < kLockTryCount; ++i)
        if (TakeDBHeaderLock(i + 1 < kLockTryCount ? uint32_t(kLockDelayMs) : 0)) return true;
    return false;
}

bool TABSDiskPageManager::TakeDBHeaderLock(uint32_t waitMs) {
    if (FLockDBHeaderCount > 0) {
        ++FLockDBHeaderCount;
        return true;
    }
    if (!FDatabaseFile.LockByteWaiting(FOffsetToLockedBytes + kLockedBytesDBHeaderByte, 1, waitMs)) return false;
    FLockDBHeaderCount = 1;
    // Other processes commit under this lock: what they committed is taken up while it is held.
    if (FSharedLogHeld) {
        try {
            FollowSharedLog();
        } catch (...) {
            UnlockDBHeader();
            throw;
        }
    }
    return true;
}

void TABSDiskPageManager::FollowOtherCommits() {
    // Followed when the held header lock was taken, or by the caller of a hold.
    if (!FSharedLogHeld || FLockDBHeaderCount > 0 || FFollowedCommitsHolds > 0) return;
    ++SharedLogChecks;
    // Mostly nothing was committed meanwhile: that is seen without the header lock, which writers take.
    if (FSharedLog && !FSharedLog->MayHaveNewFrames(FSharedLogPoint)) return;
    if (!LockDBHeaderWaiting())
        RaiseABSError(20236, "Database is locked");
    UnlockDBHeader();
}

bool TABSDiskPageManager::UnlockDBHeader() {
    if (FLockDBHeaderCount <= 0) return false;
    if (--FLockDBHeaderCount > 0) return true;
    return FDatabaseFile.UnlockByte(FOffsetToLockedBytes + kLockedBytesDBHeaderByte);
}

bool TABSDiskPageManager::LockLastObjectID() { return FDatabaseFile.LockByte(FOffsetToLastObjectID); }
bool TABSDiskPageManager::UnlockLastObjectID() { return FDatabaseFile.UnlockByte(FOffsetToLastObjectID); }

bool TABSDiskPageManager::LockPageByte(int32_t pageNo, int32_t offset) {
    return FDatabaseFile.LockByte(GetPageOffset(pageNo) + offset);
}

bool TABSDiskPageManager::LockPageByteWaiting(int32_t pageNo, int32_t offset, uint32_t waitMs, bool pauseIfCannotSleep) {
    return FDatabaseFile.LockByteWaiting(GetPageOffset(pageNo) + offset, 1, waitMs, pauseIfCannotSleep);
}

bool TABSDiskPageManager::UnlockPageByte(int32_t pageNo, int32_t offset) {
    return FDatabaseFile.UnlockByte(GetPageOffset(pageNo) + offset);
}

bool TABSDiskPageManager::IsPageByteLocked(int32_t pageNo, int32_t offset) {
    return FDatabaseFile.IsByteLocked(GetPageOffset(pageNo) + offset);
}

bool TABSDiskPageManager::IsPageRegionLocked(int32_t pageNo, int32_t offset, int32_t count) {
    return FDatabaseFile.IsRegionLocked(GetPageOffset(pageNo) + offset, count);
}

bool TABSDiskPageManager::IsPageRegionLockedBesides(int32_t pageNo, int32_t offset, int32_t count, int32_t skipOffset) {
    const int64_t page = GetPageOffset(pageNo);
    return FDatabaseFile.IsRegionLockedBesides(page + offset, count, page + skipOffset);
}

bool TABSDiskPageManager::LockPageRegion(int32_t pageNo, int32_t offset, int32_t count) {
    return FDatabaseFile.LockByte(GetPageOffset(pageNo) + offset, count);
}

bool TABSDiskPageManager::UnlockPageRegion(int32_t pageNo, int32_t offset, int32_t count) {
    return FDatabaseFile.UnlockByte(GetPageOffset(pageNo) + offset, count);
}

// --- page manager operations ---

int32_t TABSDiskPageManager::GetPageCount() {
    if (!LockDBHeader()) RaiseABSError(20236, "Database is locked");
    HeaderLockScope unlock{*this};
    ReadDBHeader();
    return FDBHeader.TotalPageCount;
}

void TABSDiskPageManager::SetSoleWriter(bool v) {
    // A transaction with pages written ahead through the journal cannot go on with other writers.
    if (!v && FSoleWriter) RollBackJournalSpill();
    // Allocations waiting for a commit reach the file before others may write it too; after a commit
    // that stands in the redo log only, no commit is made and they are dropped (the handle is closing).
    if (!v && FSoleWriter && FWriteGroupDepth == 0 && FDatabaseFile.IsOpened() && FDatabaseFile.Staging()) {
        if (FRedoPending || FJournalPending)
            FDatabaseFile.DiscardStaging();
        else
            FlushStaged(false);
    }
    // Others may write the file once this call returns: the redo log is put in the file and removed
    // first.
    if (!v && FSoleWriter && FRedoLog && !HostHasFileToItself()) CloseLog();
    FSoleWriter = v;
    FOwnsJournal = FOwnsJournal || v;
    FKnownFileSize = -1;
    if (!HostIsSoleWriter()) FDatabaseFile.DropKeptUnits();
}

int32_t TABSDiskPageManager::PageCountLimit() {
    if (!IsOpened() || PageSize() == 0) return 0;
    // Asked for every page a stored value names: measured once while no other process can grow the file.
    int64_t size = FKnownFileSize;
    if (size < 0) {
        size = FDatabaseFile.Size();
        if (HostIsSoleWriter()) FKnownFileSize = size;
    }
    const int64_t pages = (size - FOffsetToFirstPage) / PageSize();
    return static_cast<int32_t>(std::clamp<int64_t>(std::max<int64_t>(pages, FDBHeader.TotalPageCount), 0,
                                                    std::numeric_limits<int32_t>::max()));
}

bool TABSDiskPageManager::IsPageUpToDate(int32_t sessionID, TABSPage* page) {
    if (!MultiUser()) return true;
    // Following the shared log drops the cached pages its frames name, and distrusts them all when
    // it cannot tell which changed: a page marked current since then holds the followed content.
    if (FSharedLogHeld) return KnownCurrent(page);
    int32_t workState = 0, workTable = 0;
    int32_t pageState = 0;
    return FTablePagesCacheManager.GetWorkTableState(sessionID, workState, workTable) &&
           page->GetTableState(sessionID, pageState, workTable) && pageState == workState;
}

void TABSDiskPageManager::UpdatePageTableState(int32_t sessionID, TABSPage* page) {
    if (!MultiUser()) return;
    int32_t workState = 0, workTable = 0;
    if (FTablePagesCacheManager.GetWorkTableState(sessionID, workState, workTable))
        page->SetTableState(sessionID, workState, workTable);
}

void TABSDiskPageManager::SynchronizePage(TABSPage* page) {
    if (!MultiUser() || page->PageBuffer() == nullptr) return;
    // Another process committed since this page was seen: any page may differ from what was derived
    // from it, whether or not this one is read again. Following the shared log noted that already
    // when it took up commits; then only a page read again changes what was derived from it.
    if (!FSharedLogHeld) NoteContentChange();
    const int32_t state = InternalReadPageState(page->PageNo());
    if (state != kPageStateFreed && state != page->PageHeader().State()) {
        if (FSharedLogHeld) NoteContentChange();
        if (!InternalReadPage(page))
            RaiseABSError(20299, "Error reading database file page. Page No: %d, type %d", page->PageNo(),
                          int32_t(page->PageHeader().PageType()));
    } else {
        page->PageHeader().SetState(state);
    }
}

TABSPage* TABSDiskPageManager::GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool synchronizeAllowed) {
    // The book holds pages of a transaction that could not be taken back: nothing of it is read.
    if (FJournalPending)
        RaiseABSError(20311, "Cannot read '%s': an unfinished transaction must be rolled back first. Open the database again",
                      FDatabaseFile.FileName());
    FreeSpaceManager().CheckPageNoForSystemPages(pageNo);
    // A page read outside a locked table's state (which followed the log when it was loaded) is read
    // as every commit made so far left it.
    if (FSharedLogHeld && synchronizeAllowed) {
        int32_t workState = 0, workTable = 0;
        if (!FTablePagesCacheManager.GetWorkTableState(sessionID, workState, workTable) &&
            !FTablePagesCacheManager.ReadsLockedTableState(sessionID))
            FollowOtherCommits();
    }
    return TABSPageManager::GetPage(sessionID, pageNo, pageType, synchronizeAllowed);
}

void TABSDiskPageManager::RemovePage(int32_t sessionID, int32_t pageNo) {
    RefuseWriteIfNotWritable();
    FreeSpaceManager().CheckPageNoForSystemPages(pageNo);
    TABSPageManager::RemovePage(sessionID, pageNo);
}

void TABSDiskPageManager::ApplyChanges(int32_t sessionID, bool durable) {
    if (FRedoPending)
        RaiseABSError(20311, "Cannot commit to '%s': an earlier commit is in the redo log only. Open the database again",
                      FDatabaseFile.FileName());
    if (FJournalPending)
        RaiseABSError(20311, "Cannot commit to '%s': an unfinished transaction must be rolled back first. Open the database again",
                      FDatabaseFile.FileName());
    if (!HasChanges(sessionID)) {
        if (durable) FlushBuffers();
        return;
    }
    RefuseWriteIfNotWritable();
    CheckSessionPagesReleased(sessionID);
    const bool spillCommit = FJournalSpill.Active && FJournalSpill.SessionID == sessionID;
    // Another session's commit would end the journal that covers the pages written ahead.
    if (FJournalSpill.Active && !spillCommit) RaiseABSError(20213, "Database is locked");
    if (SpilledPageCount(sessionID) > 0 && !spillCommit) {
        const auto txn = FSpillTransactions.find(sessionID);
        if (!FRedoLog || txn == FSpillTransactions.end() || txn->second.Generation != FLogGeneration)
            RaiseABSError(20311, "Changes written out ahead of the commit to '%s' were lost", FDatabaseFile.FileName());
    }
    FJournalSpillCommitting = spillCommit;
    try {
        CommitLocked(sessionID, durable);
    } catch (...) {
        FJournalSpillCommitting = false;
        if (spillCommit) {
            // The pages written ahead are taken back: the file stands as before the transaction.
            RollBackJournalSpill();
            try {
                ForgetCachedState();
            } catch (...) { // the commit's failure is reported
            }
        }
        throw;
    }
    FJournalSpillCommitting = false;
    if (spillCommit) EndJournalSpill();
}

void TABSDiskPageManager::CommitLocked(int32_t sessionID, bool durable) {
    if (!LockDBHeaderWaiting())
        RaiseABSError(20213, "Database is locked");
    HeaderLockScope unlock{*this};
    struct CommitScope {
        TABSDiskPageManager& M;
        ~CommitScope() {
            M.FCommittingSpill.clear();
            M.FCommittingTransaction = {};
        }
    } committing{*this};
    // A process that died in the middle of its commit left it to the next writer to undo. Handles
    // that follow the shared redo log commit through it, never through the journal, and no handle
    // commits through the journal while another holds that log (only multi-user connections join
    // it, and they exclude connections of any other mode); a journal left from before was undone at
    // the open. So the journal is not looked for by name at each of their commits.
    if (!HostIsSoleWriter() && !FSharedLogHeld && !FDatabaseFile.Staging() && Journal().HasContent()) {
        RecoverFromJournal(false, false);
        ForgetCachedState();
    }
    // So did a writer that died with frames in its redo log.
    if (!FRedoLog && !FSharedLogHeld && !FReadOnly && !FDatabaseFile.Staging() && RecoverFromLog(false))
        ForgetCachedState();
    BeginWriteGroup();
    try {
        ReadDBHeader();
        // The pages the commit frees each get a new State: the only writer takes them from the pages
        // it holds (the delete that freed them mostly read them just now), the rest are read in runs.
        if (HostIsSoleWriter()) {
            if (const TABSSessionPageInfo* session = FindSession(sessionID)) {
                std::vector<int64_t> starts;
                for (const int32_t pageNo : session->RemovedPageNumbers)
                    if (pageNo >= 0 && pageNo < FDBHeader.TotalPageCount && !StageFreedPageFromCache(sessionID, pageNo))
                        starts.push_back(GetPageOffset(pageNo));
                FDatabaseFile.StageUnits(std::move(starts));
            }
        }
        TABSPageManager::ApplyChanges(sessionID);
        if (const auto txn = FSpillTransactions.find(sessionID); txn != FSpillTransactions.end()) {
            if (!FCommittingSpill.empty()) FCommittingTransaction = txn->second;
            FSpillTransactions.erase(txn);
        }
        // The commit's last header write carries State + 1: a journal naming the earlier State is spent.
        FDBHeader.State = static_cast<int32_t>(static_cast<uint32_t>(FDBHeader.State) + 1);
        FDBHeader.WriteChangesState = kWriteChangesDone;
        WriteDBHeader();
    } catch (...) {
        AbandonWriteGroup();
        throw;
    }
    EndWriteGroup(durable);
    FCommittedChanges = true;
}

// A clean shared page in no one's use holds the file's bytes (every commit writes a page from its
// cached copy), unless the file is enciphered: the cache then holds the clear text.
bool TABSDiskPageManager::StageFreedPageFromCache(int32_t sessionID, int32_t pageNo) {
    if (Encrypted() || !IsPageHeld(sessionID, pageNo)) return false;
    const TABSSessionPageInfo* session = FindSession(sessionID);
    if (session != nullptr && session->DirtyPages.Count() > 0 && session->DirtyPages.Find(pageNo) != nullptr)
        return false; // the session's changed copy, not the file's
    TABSPage* page = nullptr;
    try {
        page = TABSPageManager::GetPage(sessionID, pageNo, ptAny, false);
    } catch (const EABSException&) {
        return false; // in another session's use
    }
    bool staged = false;
    try {
        if (page->UseCount() == 1 && !page->IsDirty() && page->PageBuffer() != nullptr && page->BufferSize() == PageSize())
            staged = FDatabaseFile.StageUnitCopy(GetPageOffset(pageNo), page->PageBuffer());
    } catch (...) {
        PutPage(page);
        throw;
    }
    PutPage(page);
    return staged;
}

// --- write groups and the journal ---

TABSRollbackJournal& TABSDiskPageManager::Journal() {
    if (!FJournal) FJournal = std::make_unique<TABSRollbackJournal>(FDatabaseFile.FileName());
    return *FJournal;
}

int64_t TABSDiskPageManager::HeaderAreaSize() const { return FOffsetToFirstPage; }

void TABSDiskPageManager::StartStaging() {
    if (FDatabaseFile.Staging()) return;
    FDatabaseFile.BeginStaging(FOffsetToFirstPage, PageSize(), HostIsSoleWriter() ? FKnownFileSize : -1);
    ++FStagingGeneration;
    FAllocatedInGroup.Clear();
    FFreedInGroup.Clear();
    FTakenFreeHeaders.clear();
    FTakenZeroHeaders.Clear();
}

void TABSDiskPageManager::BeginStatement() {
    FStatement.Open = false;
    if (!IsOpened() || FReadOnly || !HostIsSoleWriter() || FJournalSpill.Active || FJournalPending || FRedoPending)
        return;
    const bool started = !FDatabaseFile.Staging();
    StartStaging();
    if (FDatabaseFile.SavepointDepth() != 0) return; // inside another change's savepoint
    FDatabaseFile.BeginSavepoint();
    FStatement.Open = true;
    FStatement.StartedStaging = started;
    FStatement.Generation = FStagingGeneration;
    FStatement.Allocated = FAllocatedInGroup;
    FStatement.Freed = FFreedInGroup;
    FStatement.TakenZeroHeaders = FTakenZeroHeaders;
    FStatement.TakenFreeHeaders = FTakenFreeHeaders;
}

void TABSDiskPageManager::EndStatement(bool keep) {
    if (!FStatement.Open) return;
    FStatement.Open = false;
    // A commit meanwhile wrote the staging out and began anew: nothing of it is left to keep or take.
    if (!FDatabaseFile.Staging() || FStagingGeneration != FStatement.Generation || FDatabaseFile.SavepointDepth() != 1)
        return;
    if (keep) {
        FDatabaseFile.ReleaseSavepoint();
    } else {
        (void)FDatabaseFile.RollbackSavepoint();
        FAllocatedInGroup = std::move(FStatement.Allocated);
        FFreedInGroup = std::move(FStatement.Freed);
        FTakenZeroHeaders = std::move(FStatement.TakenZeroHeaders);
        FTakenFreeHeaders = std::move(FStatement.TakenFreeHeaders);
        FKnownFileSize = -1;
        ReadDBHeader();
        if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->ForgetState();
    }
    // A statement that staged nothing leaves no staging behind (a commit of nothing would write the
    // header).
    if (FStatement.StartedStaging && FDatabaseFile.StagedNothing() && FWriteGroupDepth == 0) FDatabaseFile.DiscardStaging();
}

void TABSDiskPageManager::BeginWriteGroup() {
    StartStaging();
    ++FWriteGroupDepth;
}

void TABSDiskPageManager::EndWriteGroup(bool durable) {
    if (FWriteGroupDepth > 0 && --FWriteGroupDepth > 0) return;
    // The only writer keeps allocations staged for its next commit; a commit always writes.
    FlushStaged(durable);
}

void TABSDiskPageManager::AbandonWriteGroup() {
    if (FWriteGroupDepth > 0 && --FWriteGroupDepth > 0) return;
    FDatabaseFile.DiscardStaging();
    ForgetCachedState();
}

void TABSDiskPageManager::BeginSpaceChange() {
    FSpaceChangeGrouped = !HostIsSoleWriter();
    FSpaceChangeProtected = false;
    if (FSpaceChangeGrouped)
        BeginWriteGroup();
    else
        StartStaging();
}

void TABSDiskPageManager::ProtectSpaceChange() {
    if (FSpaceChangeGrouped || FSpaceChangeProtected) return; // a failed group is dropped whole
    FDatabaseFile.BeginSavepoint();
    FSpaceChangeProtected = true;
}

void TABSDiskPageManager::EndSpaceChange(bool completed) {
    if (!FSpaceChangeGrouped) {
        // What completed stays staged for the commit that uses it.
        if (FSpaceChangeProtected) EndStagedSpaceChange(completed);
        FSpaceChangeProtected = false;
        return;
    }
    FSpaceChangeGrouped = false;
    if (completed)
        EndWriteGroup(false);
    else
        AbandonWriteGroup();
}

void TABSDiskPageManager::BeginStagedSpaceChange() {
    StartStaging();
    FDatabaseFile.BeginSavepoint();
}

void TABSDiskPageManager::EndStagedSpaceChange(bool completed) {
    if (completed) {
        FDatabaseFile.ReleaseSavepoint();
        return;
    }
    if (!FDatabaseFile.RollbackSavepoint()) return; // an enclosing change takes it back
    FKnownFileSize = -1;
    ReadDBHeader();
    if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->ForgetState();
}

void TABSDiskPageManager::ForgetCachedState() {
    DropSharedPages();
    DistrustSharedPages(); // those in use are checked at their next use
    FDatabaseFile.DropKeptUnits();
    FKnownFileSize = -1;
    ReadDBHeader();
    if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->ForgetState();
}

// Journals and writes what was staged (see the class comment for the order). A failure after the
// first write to the file rolls the file back from the image at once; when even that fails, the
// journal stays for the next open.
void TABSDiskPageManager::FlushStaged(bool durable) {
    // Only the commit of a transaction whose pages went ahead through the journal goes on with it:
    // any other flush (the close, the end of being the only writer) ends the transaction first.
    if (FJournalSpill.Active && !FJournalSpillCommitting) RollBackJournalSpill();
    if (!FDatabaseFile.Staging()) return;
    // A journal that could not be rolled back waits for the next open: nothing may overwrite it.
    if (FJournalPending) {
        FDatabaseFile.DiscardStaging();
        RaiseABSError(20311, "Cannot commit to '%s': an unfinished transaction must be rolled back first. Open the database again",
                      FDatabaseFile.FileName());
    }
    if (FRedoPending) {
        FDatabaseFile.DiscardStaging();
        RaiseABSError(20311, "Cannot commit to '%s': an earlier commit is in the redo log only. Open the database again",
                      FDatabaseFile.FileName());
    }
    if (!LockDBHeaderWaiting()) {
        AbandonWriteGroup();
        RaiseABSError(20213, "Database is locked");
    }
    HeaderLockScope unlock{*this};
    // Changes staged while a writer that has died since had frames in its redo log were made from
    // pages that log may still have to put in place: they are given up and the log is written first.
    // A handle that holds the shared log's lock byte knows the log is no dead writer's.
    if (!FRedoLog && !FSharedLogHeld && !FReadOnly && LogLeftByDeadWriter()) {
        FDatabaseFile.DiscardStaging();
        RecoverFromLog(false);
        ForgetCachedState();
        RaiseABSError(20311,
                      "Cannot write to '%s': the redo log of a writer that stopped had to be written first. "
                      "Try again",
                      FDatabaseFile.FileName());
    }
    // The header is written last in any case: it goes through the same ordering as a commit's.
    try {
        ReadDBHeader();
        FDBHeader.WriteChangesState = kWriteChangesDone;
        WriteDBHeader();
    } catch (...) {
        FDatabaseFile.DiscardStaging();
        ForgetCachedState();
        throw;
    }
    TABSStagedChanges staged = FDatabaseFile.EndStaging();
    const bool spill = FJournalSpill.Active;
    if (!spill && FSharedLogHeld) {
        CommitThroughSharedLog(staged, durable);
        return;
    }
    if (!spill && WantsRedoLog() && (FRedoLog || TakeRedoLogLock())) {
        CommitThroughLog(staged, durable);
        return;
    }
    const int64_t origin = staged.Origin;
    const int32_t pageSize = staged.UnitSize;

    TABSJournalImage image;
    image.PageSize = pageSize;
    image.OriginalSize = spill ? FJournalSpill.OriginalSize : staged.OriginalSize;
    // The size before the transaction: the book may be longer now by pages written ahead of it.
    const int64_t originalSize = image.OriginalSize;
    try {
        if (spill) {
            // Pages written ahead are in the book already: what staging holds of one the commit did
            // not write again is older (a free page's header written by an earlier rollback) and goes;
            // one that a cut took off is read back to be written again.
            for (const auto& [pageNo, token] : FCommittingSpill) {
                if (token < 0) continue;
                const int64_t start = GetPageOffset(pageNo);
                staged.Units.erase(start);
                staged.Originals.erase(start);
                if (staged.MinSize < staged.OriginalSize && start + pageSize > staged.MinSize &&
                    start + pageSize <= staged.FinalSize) {
                    std::vector<uint8_t> bytes(static_cast<size_t>(pageSize));
                    if (!FDatabaseFile.ReadDirect(bytes.data(), pageSize, start))
                        RaiseABSError(10464, "Cannot read page %d of '%s'", pageNo, FDatabaseFile.FileName());
                    staged.Units.emplace(start, std::move(bytes));
                }
            }
        }
        // The earlier bytes of what the commit writes. The only writer has copies of much of it: the
        // header area and pages its last commits wrote (TABSDatabaseFile::KeepUnits), and the pages this
        // commit changed in part (read once when staged); nobody else changes the file meanwhile. The
        // rest is read from the file, each run of adjacent pages with one call.
        const bool soleWriter = HostIsSoleWriter();
        const auto earlierCopy = [&](int64_t start, int64_t length) -> const std::vector<uint8_t>* {
            if (!soleWriter) return nullptr;
            const std::vector<uint8_t>* kept = FDatabaseFile.KeptUnit(start);
            if (kept == nullptr) {
                const auto original = staged.Originals.find(start);
                if (original != staged.Originals.end()) kept = &original->second;
            }
            return kept != nullptr && int64_t(kept->size()) == length ? kept : nullptr;
        };
        std::map<int64_t, std::vector<uint8_t>> read; // earlier bytes read from the file, by unit start
        const auto readRuns = [&](const std::vector<int64_t>& starts) {
            std::vector<uint8_t> run;
            for (size_t i = 0; i < starts.size();) {
                size_t j = i + 1;
                while (j < starts.size() && starts[j] == starts[j - 1] + pageSize &&
                       int64_t(j - i + 1) * pageSize <= TABSDatabaseFile::kMaxRunBytes)
                    ++j;
                run.resize(size_t(j - i) * size_t(pageSize));
                FDatabaseFile.ReadBuffer(run.data(), int64_t(run.size()), starts[i], 10464);
                for (size_t k = i; k < j; ++k) {
                    const auto at = run.begin() + long(k - i) * pageSize;
                    read.emplace(starts[k], std::vector<uint8_t>(at, at + pageSize));
                }
                i = j;
            }
        };
        if (spill)
            image.HeaderArea = FJournalSpill.HeaderArea;
        else if (const std::vector<uint8_t>* header = earlierCopy(0, origin))
            image.HeaderArea = *header;
        else {
            image.HeaderArea.resize(size_t(origin));
            FDatabaseFile.ReadBuffer(image.HeaderArea.data(), origin, 0, 10464);
        }
        image.HeaderState = LoadLE<int32_t>(image.HeaderArea.data() + FOffsetToDBHeader + TABSDBHeader::kStateOffset);
        // Before-images: of every page written that existed, the bytes the write changes (a page whose
        // bytes stay is not written at all); of every page cut off, all. A page that was free before this
        // group and was handed out in it needs none: every page that could name it is journalled, and
        // the maps that hand it out again are restored with them.
        const auto pageNoAt = [&](int64_t start) { return static_cast<int32_t>((start - origin) / pageSize); };
        // Pages the journal of a transaction that wrote ahead covers already need none either.
        const auto needsImage = [&](int64_t start) {
            if (start < origin || start >= std::min(staged.OriginalSize, originalSize)) return false;
            const int32_t pageNo = pageNoAt(start);
            if (spill && FJournalSpill.IsCovered(pageNo)) return false;
            return !(FAllocatedInGroup.Contains(pageNo) && !FFreedInGroup.Contains(pageNo));
        };
        const auto cutNeedsImage = [&](int64_t start) {
            return !staged.Units.contains(start) && !(spill && FJournalSpill.IsCovered(pageNoAt(start)));
        };
        const int64_t firstCut = origin + std::max<int64_t>(0, staged.MinSize - origin) / pageSize * pageSize;
        const int64_t cutEnd = std::min(staged.OriginalSize, originalSize);
        std::vector<int64_t> toRead;
        for (const auto& [start, bytes] : staged.Units)
            if (needsImage(start) && earlierCopy(start, pageSize) == nullptr) toRead.push_back(start);
        for (int64_t start = firstCut; start < cutEnd; start += pageSize)
            if (cutNeedsImage(start) && earlierCopy(start, pageSize) == nullptr) toRead.push_back(start);
        std::sort(toRead.begin(), toRead.end());
        readRuns(toRead);
        const auto earlier = [&](int64_t start) -> const std::vector<uint8_t>& {
            const std::vector<uint8_t>* copy = earlierCopy(start, pageSize);
            return copy != nullptr ? *copy : read.at(start);
        };
        for (auto unit = staged.Units.begin(); unit != staged.Units.end();) {
            const int64_t start = unit->first;
            if (!needsImage(start)) {
                ++unit;
                continue;
            }
            const std::vector<uint8_t>& before = earlier(start);
            const std::vector<uint8_t>& after = unit->second;
            size_t first = 0, last = size_t(pageSize);
            // A page the commit cuts off before writing it again is held whole.
            if (start + pageSize <= staged.MinSize) {
                while (first < last && before[first] == after[first]) ++first;
                while (last > first && before[last - 1] == after[last - 1]) --last;
                if (first == last) {
                    unit = staged.Units.erase(unit);
                    continue;
                }
            }
            image.Pages.push_back({pageNoAt(start), static_cast<int32_t>(first),
                                   std::vector<uint8_t>(before.begin() + long(first), before.begin() + long(last))});
            ++unit;
        }
        for (int64_t start = firstCut; start < cutEnd; start += pageSize)
            if (cutNeedsImage(start)) image.Pages.push_back({pageNoAt(start), 0, earlier(start)});
        // A page handed out from below the used end gets back the header that marked it free.
        const auto takesHeaderBack = [&](int32_t pageNo) {
            const int64_t start = origin + int64_t(pageNo) * pageSize;
            return staged.Units.contains(start) && !needsImage(start) && start + pageSize <= staged.MinSize &&
                   start + pageSize <= originalSize && !(spill && FJournalSpill.IsCovered(pageNo));
        };
        for (const auto& [pageNo, header] : FTakenFreeHeaders)
            if (takesHeaderBack(pageNo))
                image.Pages.push_back({pageNo, 0, std::vector<uint8_t>(header.begin(), header.end())});
        // Of the runs of zero headers only pages below both limits can take one back: a run of pages
        // added past the file's end is passed over whole.
        const int64_t headerLimit = std::min(staged.MinSize, originalSize);
        FTakenZeroHeaders.ForEachRun([&](int32_t first, int64_t end) {
            for (int64_t pageNo = first; pageNo < end && origin + (pageNo + 1) * pageSize <= headerLimit; ++pageNo)
                if (takesHeaderBack(int32_t(pageNo)))
                    image.Pages.push_back({int32_t(pageNo), 0, std::vector<uint8_t>(size_t(kDiskPageHeaderSize), 0)});
        });
        FJournalSpent = false;
        FJournalSpoilUnsynced = false;
        // On the device before the file is touched, flushed or not: a power loss may put any of the
        // file's writes on the device. A transaction that wrote ahead adds to its open journal.
        if (spill) {
            Journal().Append(image.Pages, true);
            Journal().Seal(true);
        } else
            Journal().Write(image, true);
    } catch (...) {
        ForgetCachedState();
        throw;
    }

    try {
        // Marked in progress: the earlier header, whose State the journal names. Pages written ahead
        // may have made the file longer than the commit leaves it: its size is set then.
        WriteStagedToFile(staged, &image.HeaderArea, true, spill && FDatabaseFile.SizeDirect() != staged.FinalSize);
    } catch (...) {
        if (spill) { // the caller takes the whole transaction back from the journal
            ForgetCachedState();
            throw;
        }
        try {
            RestoreImage(image);
            Journal().Clear();
        } catch (...) { // the journal stays: the next open rolls the commit back
        }
        ForgetCachedState();
        throw;
    }
    if (HostIsSoleWriter()) {
        FKnownFileSize = staged.FinalSize;
        FDatabaseFile.KeepUnits(std::move(staged.Units), origin, pageSize);
        FDatabaseFile.RecycleUnits(std::move(staged.Originals));
        // The journal is spent now that the file holds the commit on the device: its magic is
        // spoilt, so that a journal with content is one of an unfinished commit (whatever file later
        // stands under the book's name). Until that reaches the device, an open after a power loss
        // takes the commit back (the header's State one past the journal's); a durable commit puts it
        // there. The file keeps its size, so that the next commit overwrites blocks the journal
        // already has: without a size change its sync moves data only.
        Journal().Invalidate();
        if (durable)
            Journal().Sync();
        else
            FJournalSpoilUnsynced = true;
        FJournalSpent = true;
    } else {
        FKnownFileSize = -1;
        // Another writer may remove and make the journal anew between commits: it is reached by name.
        Journal().Clear(durable);
        Journal().Close();
    }
}

// The order keeps a commit recognisable to a program that knows neither journal nor log: the header
// marked in progress, the cut, the pages, the size, and last the header area as the commit leaves
// it; sync syncs the file after that last write. The only writer sends the marked
// header area together with the pages that follow it (one write instead of two): no other process
// writes the header area meanwhile, and the mark comes first in the write.
void TABSDiskPageManager::WriteStagedToFile(const TABSStagedChanges& staged, const std::vector<uint8_t>* markArea,
                                            bool sync, bool setSize) {
    const int64_t origin = staged.Origin;
    const bool cut = staged.MinSize < staged.OriginalSize;
    // The only writer keeps copies of what it writes: every unit written here replaces its copy once
    // the commit stands, and a failure drops or rewrites them all, so the writes need not drop them.
    struct KeptScope {
        TABSDatabaseFile& File;
        explicit KeptScope(TABSDatabaseFile& file, bool on) : File(file) { File.SetKeptUnitsReplacedAfterWrites(on); }
        ~KeptScope() { File.SetKeptUnitsReplacedAfterWrites(false); }
    } keptScope{FDatabaseFile, HostIsSoleWriter() && staged.Units.contains(0)};
    std::vector<uint8_t> area; // the header area marked, sent with the pages that follow it
    if (markArea != nullptr) {
        if (HostIsSoleWriter() && !cut && staged.Units.contains(origin) && int64_t(markArea->size()) == origin) {
            area = *markArea;
            area[size_t(FOffsetToDBHeader) + TABSDBHeader::kWriteChangesStateOffset] = kWriteChangesInProgress;
        } else {
            std::vector<uint8_t> inProgress(markArea->begin() + FOffsetToDBHeader,
                                            markArea->begin() + FOffsetToDBHeader + kDBHeaderSize);
            inProgress[TABSDBHeader::kWriteChangesStateOffset] = kWriteChangesInProgress;
            FDatabaseFile.WriteBuffer(inProgress.data(), kDBHeaderSize, FOffsetToDBHeader, 10462);
        }
    }
    if (cut) FDatabaseFile.SetSize(staged.MinSize);
    FDatabaseFile.WriteUnits(staged.Units, origin, 10469, area, 10462);
    if (staged.FinalSize != staged.OriginalSize || cut || setSize) FDatabaseFile.SetSize(staged.FinalSize);
    const auto header = staged.Units.find(0);
    if (header != staged.Units.end() && origin > 0) FDatabaseFile.WriteBuffer(header->second.data(), origin, 0, 10462);
    if (sync) FDatabaseFile.FlushFileBuffers();
}

// --- the redo log ---

bool TABSDiskPageManager::WantsRedoLog() const {
    return FRedoLog != nullptr || (gRedoLogAllowed && HostIsSoleWriter() && !FReadOnly && !MultiUser());
}

// The log's lock byte sits in the lock area that follows the header and crypto header wherever the
// header was found (the same byte at the open, before the areas are read, and after it).
int64_t TABSDiskPageManager::RedoLogLockOffset() const {
    return FOffsetToDBHeader + kDBHeaderSize + kCryptoHeaderSize + kLockedBytesRedoLogByte;
}

bool TABSDiskPageManager::TakeRedoLogLock() {
    if (FRedoLogLocked) return true;
    FRedoLogLocked = FDatabaseFile.LockByte(RedoLogLockOffset());
    return FRedoLogLocked;
}

void TABSDiskPageManager::ReleaseRedoLogLock() {
    if (!FRedoLogLocked) return;
    FRedoLogLocked = false;
    if (FDatabaseFile.IsOpened()) FDatabaseFile.UnlockByte(RedoLogLockOffset());
}

// A log with content whose lock byte no handle holds (this one included): its writer is gone. When
// the check fails the log counts as in use (recovering a live writer's log would remove it).
bool TABSDiskPageManager::LogLeftByDeadWriter() {
    if (!TABSRedoLog(FDatabaseFile.FileName()).HasContent()) return false;
    return !FDatabaseFile.IsRegionLocked(RedoLogLockOffset(), 1);
}

// Logs the staged writes as one frame (synced when durable), then writes them to the file without a
// sync. A failure before the frame is logged leaves the file as it was; after it, the log's frames
// are written to the file again, and when even that fails no further commit is made (the next open
// replays the log).
void TABSDiskPageManager::CommitThroughLog(TABSStagedChanges& staged, bool durable) {
    const int64_t origin = staged.Origin;
    const int32_t pageSize = staged.UnitSize;
    // Pages written out ahead of the commit. One the commit writes again or frees is logged whole (a
    // run of changed bytes would be measured against the book's copy, not the one written out, which
    // replays first). The others are written to the book from the log after the commit's frame: what staging
    // holds of such a page is older (a free page's header written by an earlier rollback) and goes.
    std::vector<int64_t> spilledStarts;
    if (FCommittingTransaction.Number != 0) {
        if (FCommittingSpill.empty() || FCommittingTransaction.Generation != FLogGeneration || !FRedoLog) {
            ForgetCachedState();
            RaiseABSError(20311, "Changes written out ahead of the commit to '%s' were lost", FDatabaseFile.FileName());
        }
        for (const auto& [pageNo, token] : FCommittingSpill) {
            const int64_t start = GetPageOffset(pageNo);
            if (token < 0) {
                spilledStarts.push_back(start);
                continue;
            }
            staged.Units.erase(start);
            staged.Originals.erase(start);
        }
        std::sort(spilledStarts.begin(), spilledStarts.end());
    }
    try {
        if (!FRedoLog || FRedoLog->FramesSize() < 0) StartRedoLog(origin, pageSize);
        // Of a page the file holds before and after the commit, the runs of bytes that change (by this
        // process's copy of the file's bytes) are logged; a page whose bytes all stay is neither logged
        // nor written. New pages and the header area are logged whole.
        TABSRedoFrame frame;
        frame.MinSize = staged.MinSize;
        frame.FinalSize = staged.FinalSize;
        frame.Records.reserve(staged.Units.size());
        std::vector<std::pair<int32_t, int32_t>> runs;
        for (auto unit = staged.Units.begin(); unit != staged.Units.end();) {
            const int64_t start = unit->first;
            const std::vector<uint8_t>& bytes = unit->second;
            const std::vector<uint8_t>* before = nullptr;
            if (start >= origin && start + pageSize <= staged.MinSize &&
                !std::binary_search(spilledStarts.begin(), spilledStarts.end(), start)) {
                before = FDatabaseFile.KeptUnit(start);
                if (before == nullptr) {
                    const auto original = staged.Originals.find(start);
                    if (original != staged.Originals.end()) before = &original->second;
                }
                if (before != nullptr && before->size() != bytes.size()) before = nullptr;
            }
            if (!AddUnitToFrame(frame, start, bytes, before, runs)) {
                unit = staged.Units.erase(unit);
                continue;
            }
            ++unit;
        }
        frame.Transaction = FCommittingTransaction.Number;
        frame.PendingFrames = FCommittingTransaction.Frames;
        FRedoLog->Append(frame, durable);
    } catch (...) {
        if (!FRedoLog) ReleaseRedoLogLock();
        ForgetCachedState();
        throw;
    }
    // The book is not written: its pages stay with this handle, which reads them from memory, until a
    // checkpoint writes them back after the log is on the device.
    FKnownFileSize = staged.FinalSize;
    FDatabaseFile.RecycleUnits(std::move(staged.Originals));
    if (!FDatabaseFile.Deferring()) FDatabaseFile.BeginDeferring(origin, pageSize);
    FDatabaseFile.Defer(std::move(staged));
    if (FCommittingTransaction.Number != 0) {
        WriteBackSpilledPages(FCommittingSpill);
        return;
    }
    const int64_t bound = gRedoLogCheckpointBytes;
    try {
        if (FRedoLog->FramesSize() >= bound || FDatabaseFile.DeferredBytes() >= 2 * std::max<int64_t>(bound, int64_t(1) << 20))
            CheckpointLog();
        else if (durable)
            WriteBackDeferred(false); // every frame is on the device now: the pages may go to the book
    } catch (...) { // the commit stands; the log grows until a checkpoint succeeds
    }
}

void TABSDiskPageManager::StartRedoLog(int64_t origin, int32_t pageSize) {
    ++FLogGeneration;
    if (FRedoLog) {
        FRedoLog->Reset(pageSize, origin); // an earlier reset failed after the file was synced
        return;
    }
    // No journal may hold a commit once frames exist: it is emptied on the device first.
    if (Journal().HasContent()) Journal().Clear(true);
    Journal().Remove();
    FJournalSpent = false;
    FJournalSpoilUnsynced = false;
    // Frames hold only the bytes a commit changes, so everything else must be on the device
    // already: commits made before the log (or by another handle) may not be.
    FDatabaseFile.FlushFileBuffers();
    auto log = std::make_unique<TABSRedoLog>(FDatabaseFile.FileName());
    log->Reset(pageSize, origin);
    FRedoLog = std::move(log);
}

// The log is emptied only while no transaction has pages in it that it has not committed yet: until
// then the book takes every commit, and the log keeps all frames, so that a replay still finds them.
void TABSDiskPageManager::CheckpointLog() {
    FRedoLog->Sync();
    WriteBackDeferred(true);
    if (!FSpillTransactions.empty()) return;
    ++FLogGeneration;
    FRedoLog->Reset(PageSize(), FOffsetToFirstPage);
}

void TABSDiskPageManager::WriteBackSpilledPages(std::vector<std::pair<int32_t, int64_t>>& pages) {
    try {
        FRedoLog->Sync();
        WriteBackDeferred(false);
        // In log order, read in spans of up to 1 MiB: a spill writes its pages in one frame each. (The
        // list is sorted in place: it may name every page of a large transaction.)
        std::erase_if(pages, [](const std::pair<int32_t, int64_t>& p) { return p.second < 0; });
        std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        const auto& byToken = pages;
        const int64_t pageSize = PageSize();
        constexpr int64_t kSpan = int64_t(1) << 20;
        std::vector<uint8_t> span;
        for (size_t i = 0; i < byToken.size();) {
            size_t j = i + 1;
            while (j < byToken.size() && byToken[j].second + pageSize - byToken[i].second <= kSpan) ++j;
            const int64_t from = byToken[i].second;
            span.resize(size_t(byToken[j - 1].second + pageSize - from));
            FRedoLog->ReadBack(from, span.data(), int32_t(span.size()));
            for (size_t k = i; k < j; ++k)
                FDatabaseFile.WriteBuffer(span.data() + (byToken[k].second - from), pageSize,
                                          GetPageOffset(byToken[k].first), 10469);
            i = j;
        }
        FDatabaseFile.FlushFileBuffers();
    } catch (...) {
        // The commit stands in the log, but the book may lack some of its pages: this handle reads
        // those from the log from now on, makes no further commit, and the next open replays the log.
        FRedoPending = true;
        try {
            FLogOnlyPages.reserve(pages.size());
            for (const auto& [pageNo, token] : pages)
                if (token >= 0) FLogOnlyPages[pageNo] = token;
        } catch (...) { // out of memory for the index: the commit stands all the same
        }
        DropSharedPages();
        return;
    }
    if (!FSpillTransactions.empty()) return;
    try {
        ++FLogGeneration;
        FRedoLog->Reset(PageSize(), FOffsetToFirstPage);
    } catch (...) { // the log grows until a later checkpoint empties it
    }
}

// The deferred pages, header and size go to the file, which is then synced when asked; on a failure
// they stay deferred (the log still holds every commit they carry). Requires: the log on the device.
void TABSDiskPageManager::WriteBackDeferred(bool sync) {
    if (!FDatabaseFile.Deferring()) {
        if (sync) FDatabaseFile.FlushFileBuffers();
        return;
    }
    TABSStagedChanges back = FDatabaseFile.TakeDeferred();
    try {
        // A program that knows nothing of the log finds the header marked in progress while the
        // pages are written.
        const auto header = back.Units.find(0);
        const bool mark = header != back.Units.end() && back.Origin >= FOffsetToDBHeader + kDBHeaderSize;
        WriteStagedToFile(back, mark ? &header->second : nullptr, sync);
    } catch (...) {
        FDatabaseFile.DropKeptUnits();
        FDatabaseFile.RestoreDeferred(std::move(back));
        throw;
    }
    const int64_t origin = back.Origin;
    const int32_t unitSize = back.UnitSize;
    FDatabaseFile.KeepUnits(std::move(back.Units), origin, unitSize);
}

// At the close the log is synced, its commits written back to the file, which is synced, and the log
// emptied on the device and removed; when that fails the log stays for the next open.
// The lock byte is let go only after that, so an opener that finds the byte free finds no frame or a
// log its writer left for good. A log that stays keeps this handle from committing again.
void TABSDiskPageManager::CloseLog() {
    if (!FRedoLog) {
        ReleaseRedoLogLock();
        return;
    }
    const bool headerLocked =
        FDatabaseFile.IsOpened() && LockDBHeaderWaiting();
    bool removed = false;
    if (!FRedoPending) {
        try {
            FRedoLog->Sync();
            WriteBackDeferred(true);
            FRedoLog->EmptyDurably();
            FRedoLog->Remove();
            removed = true;
        } catch (...) {
        }
    }
    if (!removed) FRedoPending = true;
    ++FLogGeneration;
    FRedoLog.reset();
    ReleaseRedoLogLock();
    if (headerLocked) UnlockDBHeader();
}

int64_t TABSDiskPageManager::ReplayLog(TABSRedoLog& log) {
    TABSRedoTarget target;
    target.Cut = [this](int64_t size) {
        if (FDatabaseFile.Size() > size) FDatabaseFile.SetSize(size);
    };
    target.Write = [this](int64_t offset, const uint8_t* bytes, int32_t size) {
        FDatabaseFile.WriteBuffer(bytes, size, offset, 10469);
    };
    target.Resize = [this](int64_t size) {
        if (FDatabaseFile.Size() != size) FDatabaseFile.SetSize(size);
    };
    const int64_t headerArea = FOffsetToDBHeader + kDBHeaderSize + kCryptoHeaderSize + kLockedByteSize + kLastObjectIDSize;
    return log.Replay(FDBHeader.PageSize, headerArea, target);
}

// The frames a crash left are written to the file, which is then synced; the log is emptied on the
// device before it is removed, so that no frame of it can come back over later commits.
// A log whose lock byte another handle holds belongs to a live writer, which wrote every frame to the
// file before it let go of the header lock: it is left alone. Answers whether a log was recovered.
bool TABSDiskPageManager::RecoverFromLog(bool readOnly) {
    TABSRedoLog log(FDatabaseFile.FileName());
    if (!log.HasContent()) return false;
    if (FDatabaseFile.IsRegionLocked(RedoLogLockOffset(), 1)) return false;
    if (const uint32_t version = log.ForeignVersion()) {
        RaiseABSError(20312,
                      "Cannot open database '%s': its redo log was written by another version of the program "
                      "(log format %u). Open the database once with that version",
                      FDatabaseFile.FileName(), unsigned(version));
    }
    const int64_t headerArea = FOffsetToDBHeader + kDBHeaderSize + kCryptoHeaderSize + kLockedByteSize + kLastObjectIDSize;
    const bool geometry = ValidPageGeometry(FDBHeader.PageSize, FDBHeader.PageCountInExtent);
    // A header without its page geometry cannot place the log's pages: the log stays for a repair to
    // see (this open is refused as an invalid format right after).
    if (!geometry) return false;
    if (readOnly) {
        if (geometry && log.CountFrames(FDBHeader.PageSize, headerArea) > 0) {
            RaiseABSError(20312,
                          "Cannot open database '%s' read-only: commits in its redo log must be written first. "
                          "Open it for writing once",
                          FDatabaseFile.FileName());
        }
        return false;
    }
    if (ReplayLog(log) > 0) FDatabaseFile.FlushFileBuffers();
    log.EmptyDurably();
    log.Remove();
    ReadDBHeader();
    return true;
}

void TABSDiskPageManager::FollowLiveLog() {
    TABSRedoLog log(FDatabaseFile.FileName());
    if (!log.HasContent() || !FDatabaseFile.IsRegionLocked(RedoLogLockOffset(), 1) || log.ForeignVersion() != 0 ||
        !ValidPageGeometry(FDBHeader.PageSize, FDBHeader.PageCountInExtent) || FDatabaseFile.Deferring())
        return;
    const int64_t headerArea = FOffsetToDBHeader + kDBHeaderSize + kCryptoHeaderSize + kLockedByteSize + kLastObjectIDSize;
    FDatabaseFile.BeginDeferring(headerArea, FDBHeader.PageSize);
    TABSRedoTarget target;
    target.Cut = [this](int64_t size) {
        if (FDatabaseFile.Size() > size) FDatabaseFile.DeferSize(size);
    };
    target.Write = [this](int64_t offset, const uint8_t* bytes, int32_t size) { FDatabaseFile.DeferWrite(bytes, size, offset); };
    target.Resize = [this](int64_t size) { FDatabaseFile.DeferSize(size); };
    log.Replay(FDBHeader.PageSize, headerArea, target);
    ReadDBHeader();
}

// --- the redo log that processes sharing the file follow ---

int64_t TABSDiskPageManager::LogHeaderAreaSize() const {
    return FOffsetToDBHeader + kDBHeaderSize + kCryptoHeaderSize + kLockedByteSize + kLastObjectIDSize;
}

bool TABSDiskPageManager::JoinSharedLog() {
    if (FSharedLogHeld) return true;
    FSharedLogHeld = FDatabaseFile.LockByteShared(RedoLogLockOffset());
    if (!FSharedLogHeld) return false;
    FSharedLog = std::make_unique<TABSRedoLog>(FDatabaseFile.FileName());
    FSharedLog->SetShared(true);
    FSharedLogPoint = {};
    return true;
}

void TABSDiskPageManager::FollowSharedLog() {
    // Staged changes are made from the content as it stands: it does not move under them (nobody
    // else commits while this handle holds the header lock, under which staging runs).
    if (!FSharedLogHeld || !FSharedLog || FDatabaseFile.Staging() ||
        !ValidPageGeometry(FDBHeader.PageSize, FDBHeader.PageCountInExtent))
        return;
    const int64_t area = LogHeaderAreaSize();
    const int32_t pageSize = FDBHeader.PageSize;
    bool restarted = false;
    const auto deferring = [&] {
        if (!FDatabaseFile.Deferring()) FDatabaseFile.BeginDeferring(area, pageSize);
    };
    // The pages the followed frames write and the least size they cut the file to: those cached
    // pages leave the cache; every other cached page stays as it is, current.
    std::vector<int32_t>& written = FFollowedPageNos;
    written.clear();
    int64_t cutTo = std::numeric_limits<int64_t>::max();
    TABSRedoTarget target;
    // The log was reset (its frames are in the file now, written back and synced) or is gone: the
    // file's own bytes are the content again, with the new log's frames over them. Which pages the
    // frames this handle did not follow before the reset changed is not known: every cached page is
    // checked against the file at its next use.
    target.Restart = [&] {
        if (FDatabaseFile.Deferring()) (void)FDatabaseFile.TakeDeferred();
        restarted = true;
    };
    target.Cut = [&](int64_t size) {
        deferring();
        if (FDatabaseFile.Size() > size) {
            cutTo = std::min(cutTo, size);
            FDatabaseFile.DeferSize(size);
        }
    };
    target.Write = [&](int64_t offset, const uint8_t* bytes, int32_t size) {
        deferring();
        FDatabaseFile.DeferWrite(bytes, size, offset);
        if (offset >= area) {
            const int64_t pageNo = (offset - area) / pageSize;
            if (written.empty() || written.back() != pageNo) written.push_back(static_cast<int32_t>(pageNo));
        }
    };
    target.Resize = [&](int64_t size) {
        deferring();
        if (FDatabaseFile.Size() > size) cutTo = std::min(cutTo, size);
        FDatabaseFile.DeferSize(size);
    };
    int64_t frames = 0;
    try {
        frames = FSharedLog->Follow(pageSize, area, FSharedLogPoint, target);
    } catch (...) {
        // Part of a frame may have been taken: the next follow starts over from the file.
        if (FDatabaseFile.Deferring()) (void)FDatabaseFile.TakeDeferred();
        FSharedLogPoint = {};
        NoteContentChange();
        DistrustSharedPages();
        throw;
    }
    if (frames > 0 || restarted) {
        NoteContentChange();
        FKnownFileSize = -1;
    }
    if (restarted) DistrustSharedPages();
    for (const int32_t pageNo : written) DropSharedPage(pageNo);
    if (cutTo != std::numeric_limits<int64_t>::max())
        DropSharedPagesFrom(static_cast<int32_t>(std::max<int64_t>(cutTo - area, 0) / pageSize));
}

// Of a page whose type is one of these the bytes past its header are read and written in the file
// at once (lock targets): no log may hold such a page for long.
static bool ReadPastLog(const std::vector<uint8_t>& page) {
    if (page.size() < size_t(TABSDiskPageHeader::kPageTypeOffset) + 2) return false;
    const uint16_t type = LoadLE<uint16_t>(page.data() + TABSDiskPageHeader::kPageTypeOffset);
    return type == ptActiveSessionList || type == ptTableLocks;
}

void TABSDiskPageManager::CommitThroughSharedLog(TABSStagedChanges& staged, bool durable) {
    const int64_t origin = staged.Origin;
    const int32_t pageSize = staged.UnitSize;
    bool checkpoint = false;
    try {
        if (FSharedLogPoint.End == 0) {
            // No log yet: frames hold only the bytes a commit changes, so everything else is put on
            // the device first. A log of another version is never written over.
            if (const uint32_t version = FSharedLog->ForeignVersion())
                RaiseABSError(20311, "Cannot write redo log of '%s': it was written by another version (log format %u)",
                              FDatabaseFile.FileName(), unsigned(version));
            FDatabaseFile.FlushFileBuffers();
            FSharedLog->Reset(pageSize, origin);
        } else {
            FSharedLog->AppendAt(FSharedLogPoint);
        }
        // Of a page the file holds before and after the commit, the runs of bytes that change are
        // logged (measured against the content this handle followed, which every follower holds
        // too, and recovery rebuilds from the file and the frames before); a page whose bytes all
        // stay is neither logged nor deferred. A page the commit wrote whole gets its earlier bytes
        // from the content here. The header area is logged whole.
        FDatabaseFile.AddPageOriginals(staged);
        TABSRedoFrame frame;
        frame.MinSize = staged.MinSize;
        frame.FinalSize = staged.FinalSize;
        frame.Records.reserve(staged.Units.size());
        std::vector<std::pair<int32_t, int32_t>> runs;
        for (auto unit = staged.Units.begin(); unit != staged.Units.end();) {
            const int64_t start = unit->first;
            const std::vector<uint8_t>& bytes = unit->second;
            const std::vector<uint8_t>* before = nullptr;
            if (start >= origin && start + pageSize <= staged.MinSize) {
                const auto original = staged.Originals.find(start);
                if (original != staged.Originals.end() && original->second.size() == bytes.size())
                    before = &original->second;
            }
            if (start >= origin && (ReadPastLog(bytes) || (before != nullptr && ReadPastLog(*before)))) checkpoint = true;
            if (!AddUnitToFrame(frame, start, bytes, before, runs)) {
                unit = staged.Units.erase(unit);
                continue;
            }
            ++unit;
        }
        const int64_t framesBefore = FSharedLog->FramesSize();
        FSharedLog->Append(frame, durable);
        FSharedLogPoint = FSharedLog->Point();
        ++SharedLogFrames;
        SharedLogFrameBytes += FSharedLog->FramesSize() - framesBefore;
    } catch (...) {
        // The frame never counts (a failed append spoils it): the content is followed again from the
        // file and the log's first frame.
        FSharedLogPoint = {};
        try {
            FollowSharedLog();
        } catch (...) { // the next follow starts over again
        }
        ForgetCachedState();
        throw;
    }
    // The file is not written: the commit stays in this handle's deferred content (and in every
    // follower's) until a checkpoint.
    FKnownFileSize = -1;
    FDatabaseFile.RecycleUnits(std::move(staged.Originals));
    if (!FDatabaseFile.Deferring()) FDatabaseFile.BeginDeferring(origin, pageSize);
    FDatabaseFile.Defer(std::move(staged));
    if (checkpoint || FSharedLog->FramesSize() >= gRedoLogCheckpointBytes) {
        try {
            CheckpointSharedLog();
        } catch (...) { // the commit stands; a later commit checkpoints
        }
    }
}

// Under the header lock, after a follow: this handle's deferred content holds every frame.
void TABSDiskPageManager::CheckpointSharedLog() {
    ++SharedLogCheckpoints;
    FSharedLog->Sync();
    WriteBackDeferred(true);
    FDatabaseFile.DropKeptUnits();
    // Followers find a new salt and take the file's bytes as the content again.
    FSharedLog->Reset(PageSize(), FOffsetToFirstPage);
    FSharedLogPoint = FSharedLog->Point();
}

void TABSDiskPageManager::LeaveSharedLog() noexcept {
    if (!FSharedLogHeld) return;
    bool headerLocked = false;
    try {
        headerLocked =
            FDatabaseFile.IsOpened() && LockDBHeaderWaiting();
        // The last process that shares the log gives back the pages that processes which died handed
        // out and never filled, puts the log in the file and removes it; the lock byte is let go
        // under the header lock, so that of two processes closing at once one is the last. One that
        // only read writes nothing, and a file the open found damaged is left to the repair.
        if (headerLocked && !FReadOnly && !FDamaged && (FCommittedChanges || FHandedOutPages) && FSharedLog &&
            !FDatabaseFile.IsByteLockedElsewhere(RedoLogLockOffset()))
            FreeUnfilledPagesAlone();
        if (headerLocked && !FReadOnly && FSharedLog && FSharedLogPoint.End != 0 &&
            !FDatabaseFile.IsByteLockedElsewhere(RedoLogLockOffset())) {
            FSharedLog->Sync();
            WriteBackDeferred(true);
            FSharedLog->EmptyDurably();
            FSharedLog->Remove();
        }
    } catch (...) { // the log stays: the next opener writes it back
    }
    try {
        if (FDatabaseFile.IsOpened() && FDatabaseFile.Deferring()) (void)FDatabaseFile.TakeDeferred();
    } catch (...) {
    }
    FSharedLog.reset();
    FSharedLogPoint = {};
    FSharedLogHeld = false;
    try {
        if (FDatabaseFile.IsOpened()) FDatabaseFile.UnlockByte(RedoLogLockOffset());
        if (headerLocked) UnlockDBHeader();
    } catch (...) {
    }
}

// Past staging: a rollback while the only writer's changes are staged leaves them staged.
void TABSDiskPageManager::RestoreImage(const TABSJournalImage& image) {
    const int64_t origin = int64_t(image.HeaderArea.size());
    for (const TABSJournalPage& page : image.Pages) {
        const int64_t start = origin + int64_t(page.PageNo) * image.PageSize;
        if (start + image.PageSize <= image.OriginalSize)
            FDatabaseFile.WriteDirect(page.Bytes.data(), int64_t(page.Bytes.size()), start + page.Offset, 10469);
    }
    if (FDatabaseFile.SizeDirect() != image.OriginalSize) FDatabaseFile.SetSizeDirect(image.OriginalSize);
    FDatabaseFile.WriteDirect(image.HeaderArea.data(), int64_t(image.HeaderArea.size()), 0, 10462);
    FDatabaseFile.FlushFileBuffers();
}

void TABSDiskPageManager::RecoverFromJournal(bool readOnly, bool afterCrash) {
    TABSRollbackJournal& journal = Journal();
    if (!journal.HasContent()) return;
    // A header without its page geometry cannot place the journal's pages: it stays, untouched, for a
    // repair to see (this open is refused as an invalid format right after).
    if (!ValidPageGeometry(FDBHeader.PageSize, FDBHeader.PageCountInExtent)) {
        journal.Close();
        return;
    }
    const int64_t headerArea = FOffsetToDBHeader + kDBHeaderSize + kCryptoHeaderSize + kLockedByteSize + kLastObjectIDSize;
    std::optional<TABSJournalImage> image =
        ValidPageGeometry(FDBHeader.PageSize, FDBHeader.PageCountInExtent) ? journal.Read(FDBHeader.PageSize, headerArea)
                                                                           : std::nullopt;
    // Cut short before the file was touched, or left behind by a commit that finished: nothing to undo.
    // A commit writes its header with State + 1 unsynced with its pages, and spoils the journal only
    // once the file is synced: after a crash, a complete journal one State behind may face a header
    // that reached the device without the pages, and is rolled back (at worst this takes back a
    // commit that was not flushed). A live writer's view of the file has no such gap.
    const bool pending = image && (image->HeaderState == FDBHeader.State ||
                                   (afterCrash && uint32_t(image->HeaderState) + 1 == uint32_t(FDBHeader.State)));
    if (!pending) {
        if (!readOnly) journal.Clear();
        journal.Close();
        return;
    }
    if (readOnly) {
        RaiseABSError(20312,
                      "Cannot open database '%s' read-only: an interrupted commit must be rolled back first. "
                      "Open it for writing once",
                      FDatabaseFile.FileName());
    }
    RestoreImage(*image);
    journal.Clear();
    journal.Close();
    ReadDBHeader();
}

} // namespace brimlow
