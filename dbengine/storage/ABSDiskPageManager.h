// The page manager of a database file (layout in ABSDiskLayout.h). It creates and opens the file,
// keeps the file header, encryption header and lock-byte area in memory, maps page numbers to file
// offsets, reads and writes whole pages (enciphered through the page-cipher hook in encrypted files:
// the cipher is keyed once when the file is created or opened), reads and writes raw page regions for
// the lock files, hands out object identifiers, grows and shrinks the file for the free-space manager
// and offers the single-byte locks through which processes share a file.
//
// Every commit is all-or-nothing, flushed or not, against a process kill and against a power loss
// (after which any subset of the writes since each file's last sync may be on the device). A durable
// commit is on the device when it returns; one without a flush may be lost by a power loss, but the
// file then opens without repair as it stood after an earlier commit. The invariant that gives this:
//
//   no byte of the database file is overwritten, and no size of it set, unless the commit that
//   changes it is on the device in the journal or the log that can undo or redo it, and the file is
//   synced before that journal or log stops covering it.
//
// Rollback journal (ABSRollbackJournal.h), the path of an only writer with the redo log turned off. A commit's writes (pages, the allocation maps, the
// header, the file size) are assembled in memory first; then the earlier bytes of all it changes go to
// the journal, which is synced (flushed or not); then the header is written with WriteChangesState 1,
// the pages and size follow, the last header write stores State + 1 with WriteChangesState 2, and the
// file is synced. Only then is the journal spent: its magic spoilt (the only writer) or it is emptied
// (a shared writer); a durable commit syncs that too. At the open, a complete journal is rolled back
// when the header holds its State (the commit was cut short) or State + 1 (a power loss may have put
// the commit's header on the device without all its pages; rolling back a commit whose file did reach
// the device only loses a commit whose journal was not yet spent on the device, which a durable one
// never is). A live writer that finds the journal of a process that died rolls it back only for its
// State: it sees the file as that process left it. A program that knows nothing of journals sees
// WriteChangesState 1 while a commit is cut short and repairs instead.
// While this process is the file's only writer, allocations made between commits wait in memory for
// the commit that uses them; otherwise each allocation is journalled as a change of its own.
// What the journal holds: the header area, and of each page the commit overwrites the run of bytes it
// changes (whole, for a page cut off); nothing for a page the only writer took from the free space in
// this commit (whatever named it or mapped it as used is journalled) or for a page left as it was
// (not written either). The only writer takes those earlier bytes from its copies of the pages its
// last commits wrote (TABSDatabaseFile::KeepUnits) where it has them.
//
// Redo log (ABSRedoLog.h), the path of a file this handle is the only writer of (held exclusively, or
// in the single-user share mode with the file's session slots). A commit's writes go to the log as one
// frame; a durable commit syncs the log (one write straight to the device), one without a flush
// leaves the frame in the system's cache. A commit without a flush does not write the file: its
// pages, header and size stay deferred in this handle (TABSDatabaseFile::Defer), which reads them from
// memory, until a checkpoint syncs the log, writes them back, syncs the file and resets the log. A
// durable commit, once every frame is on the device, writes what is deferred to the file at once
// (without a sync: the log redoes it), so that the system writes it out meanwhile. A checkpoint follows
// when the log's frames pass RedoLogCheckpointBytes (or the deferred pages twice that, at least
// 2 MiB), and at the close or when the handle stops being the only writer (then the log is emptied on
// the device and removed). After a crash, the log's complete frames, a prefix of the commits, are
// written again over the file as the last checkpoint left it or as far as a checkpoint got (a frame
// holds of each page the runs of bytes its commit changes: the rest of the page is the same in every
// state the file can be in meanwhile). Other processes that open the file while such a writer has it
// (they only read: a second single-user opener, or a read-only one) read the log's complete frames
// into memory at the open, as the replay would write them, and so see every commit made up to then;
// each later read of theirs holds the header lock and, when the book or the log moved on meanwhile,
// drops what they cached and takes the frames up again (BeginFollowedRead), so that a reader sees
// whole commits only, through the log or through the journal, and never pages written ahead.
// Processes that share the file in multi-user mode commit through one redo log that each of them
// follows. Each holds the log's lock byte shared from its open to its close. A commit, under the
// header lock, appends its frame at the end of the last complete frame (over a frame cut short by a
// process that died) and defers its writes in the handle, as the only writer's do; it syncs only when
// durable. Whenever a process takes the header lock (and before it reads a table or the table list
// under their locks, which it does through that lock) it follows the log: the frames past where it
// stood become its deferred content, so it reads every commit made before, and its cached pages
// differ from the content by their State as after a commit that wrote the file. A log whose salt
// changed was reset by a checkpoint: the file holds its frames then, the deferred content is dropped
// and the new log's frames followed from the first. A commit checkpoints (log synced, its frames
// written back, the file synced, the log reset) when the log passes RedoLogCheckpointBytes, and at
// once when it wrote a page of the session list or a table's lock file, whose bytes past the page
// header are read and written in the file directly by every process. Followers read frames only
// under the header lock, under which a checkpoint resets the log, so no reader is cut off. The last
// process to close (no other holds the byte) writes the log back and removes it; when every process
// died the next opener finds the byte free and replays the log's complete frames as above.
// A transaction whose changed pages pass the dirty page budget (TABSPageManager) writes the least
// recently used of them to the log ahead of its commit, as pending frames of its own number; the
// session reads them back from there. The commit's frame names that number and how many pending
// frames precede it (a replay applies them with it, or not at all, and a rollback or a crash leaves
// them unused); the commit then syncs the log, writes what is deferred and the pages from the log to
// the file and syncs it, and resets the log once no other transaction has pages in it.
// Through the journal (the only writer with the log turned off), such a transaction takes what its
// commit takes first, the header lock, and holds it until it ends: the earlier bytes of the pages it
// writes ahead (none for pages past the file's size before it) go to an open journal (see
// ABSRollbackJournal.h), which is synced, the header is marked in progress with its State unchanged,
// and only then are the pages written to the book, unsynced; the session reads them back from the
// book. Each later batch appends its records, syncs the journal and writes its pages; the commit
// appends the earlier bytes of what else it writes, seals the journal (synced again: from then on a
// journal damaged anywhere is ignored, as the book holds the commit once the journal is spent) and
// finishes as any commit (State + 1, the journal spent). The journal holds such a page whole, as
// later batches may change other bytes of it. A rollback, a failed commit or the close of a handle with such a transaction
// open writes the journal's earlier bytes back, the file's size and header area last, and syncs;
// a crash leaves a complete journal whose State the header holds, which the next open rolls back.
// Other processes wait for the header lock meanwhile (an opener, a writer), so none reads a page
// written ahead. While other processes may write the file, a transaction's pages stay in memory.
// From before its first frame until the log is removed the writer holds the log's lock byte
// (kLockedBytesRedoLogByte), which the system lets go when the process dies: an opener that finds
// frames and the byte held leaves the log alone (its writer lives and owns it), one that finds the
// byte free replays them (a read-only opener refuses, 20312). A handle that was open while such a
// writer died (a multi-user one, which could not connect then) replays its log before it writes. At
// most one of journal and log holds a commit: the log is started only once the journal is empty on
// the device, and left only once it is.
// Not thread-safe: the owning database data serialises calls.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbengine/storage/ABSCryptoTypes.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSFreeSpaceManager.h"
#include "dbengine/storage/ABSPageCipher.h"
#include "dbengine/storage/ABSPageManager.h"
#include "dbengine/storage/ABSPageNoRuns.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "dbengine/storage/ABSRollbackJournal.h"
#include "dbengine/storage/ABSTablePagesCache.h"

namespace brimlow {

// The error of a write through a handle that opened the file only to read.
inline constexpr int32_t kABSReadOnlyWriteError = 20333;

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
    // for an encrypted file while no cipher is installed, 30445 for a wrong password, 20312 when a
    // read-only open finds a commit to roll back or frames a writer that died left to replay. A
    // complete journal of an unfinished commit is rolled back first, then the frames of a redo log no
    // live writer holds are written, under the header lock; counts the file cannot hold answer
    // repairNeeded.
    void OpenDatabase(StringView fileName, const TABSPassword& password, bool& readOnly, bool& repairNeeded,
                      bool exclusive, bool& multiUser);
    // Closes the file, drops every cached page and the free-space manager.
    void CloseDatabase();
    // The last open asked to write but was opened read-only because another open of the file keeps it
    // from being written (its share mode).
    bool SharingRefusedWrite() const { return FSharingRefusedWrite; }
    // Whether a commit of this open wrote changes to the file.
    bool CommittedChanges() const { return FCommittedChanges; }
    // Raises 20330: the file cannot be opened for writing because another program holds it.
    [[noreturn]] static void RaiseHeldByAnotherProgram(StringView fileName);
    static constexpr int32_t kHeldByAnotherProgramError = 20330;
    // The mark of the process that holds the file single-user for writing (a lock byte; nothing is
    // written): taken, given back, and whether any handle holds it (this one included).
    bool LockSingleUserMark();
    void UnlockSingleUserMark();
    bool SingleUserMarkHeld();

    // A handle that only reads the file in the single-user share mode, where another process may hold
    // it for writing: its cached pages and the tables' states are taken up again whenever that writer
    // committed since (see BeginFollowedRead).
    bool FollowsWriter() const {
        return FDatabaseFile.IsOpened() && FReadOnly && !MultiUser() && !FSoleWriter && !FExclusive;
    }
    // Begins a read of such a handle: takes the header lock, under which the writer writes the book
    // (a commit, a checkpoint, a transaction writing pages ahead until it ends), so the read sees one
    // whole commit; when the book moved on since the last read (its header's State, or the redo log a
    // live writer commits to), every cached page is dropped and the log's frames are taken up again,
    // and FollowedGeneration moves. False when the header lock stays taken (nothing held then).
    // Raises 20312 when the book holds a commit cut short that only a writer can roll back.
    // Requires: FollowsWriter. EndFollowedRead lets the lock go.
    [[nodiscard]] bool BeginFollowedRead();
    void EndFollowedRead() { UnlockDBHeader(); }
    uint64_t FollowedGeneration() const { return FFollowedGeneration; }
    bool IsOpened() const { return FDatabaseFile.IsOpened(); }
    bool ReadOnly() const { return FReadOnly; }
    // Raises kABSReadOnlyWriteError when the file is open only to read, kDamagedFileError when the open
    // found it damaged: every change is refused before it touches a page, a map, the journal or the
    // redo log.
    void RefuseWriteIfNotWritable() const;
    // A statement outside a transaction: what the file's only writer stages for it (pages handed out
    // and given back, the maps, the file's size, the header, object identifiers) is taken back whole
    // when it fails (EndStatement(false), before its pages are cancelled), so that a refused write
    // leaves the file as it was; EndStatement(true) keeps it for the commit. Nothing for a handle that
    // shares the file for writing, whose hand-outs are commits of their own.
    void BeginStatement();
    void EndStatement(bool keep);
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

    int32_t ExtendFile(int32_t pageCount) override;
    void TruncateFile(int32_t pageCount) override;
    // Cuts the unused pages off the end of the file.
    void TruncateDatabase();
    // Makes what was committed durable: the log's frames while commits go through the redo log, the
    // file's data and the spent state of the last commit's journal otherwise.
    void FlushBuffers();
    // Makes the book file alone hold everything committed, on the device: the redo log's commits are
    // written back to it (a checkpoint), so that a copy of the file misses none of them. Raises 20213
    // when the header stays locked, 20311 while changes not yet committed are staged or a commit is
    // in a log that could not be written back.
    void Checkpoint();

    // Whether the only writer of a file commits through the redo log (the default) or the rollback
    // journal (taken up by the next commit that starts a log); the bound of the log's frames past
    // which a commit checkpoints (taken up by the next commit). Process-wide.
    static void SetRedoLogAllowed(bool allowed);
    static bool RedoLogAllowed();
    static void SetRedoLogCheckpointBytes(int64_t bytes);
    static int64_t RedoLogCheckpointBytes();
    bool CommitsThroughRedoLog() const { return FRedoLog != nullptr; }
    // Whether this handle shares the redo log with other processes (multi-user mode).
    bool SharesRedoLog() const { return FSharedLogHeld; }
    // Brings this handle's view of the file up to the commits other processes made (the shared redo
    // log's new frames), under the header lock; nothing outside multi-user mode. Called after a lock
    // that orders this process after those commits is taken. Raises 20236 when the header stays
    // locked.
    void FollowOtherCommits();
    // How often FollowOtherCommits looked at the shared redo log for new commits (a statistic).
    int64_t SharedLogChecks = 0;
    // The frames this handle appended to the shared redo log, their bytes (heads and records), and the
    // checkpoints it made (statistics).
    int64_t SharedLogFrames = 0;
    int64_t SharedLogFrameBytes = 0;
    int64_t SharedLogCheckpoints = 0;
    // While a hold lasts (holds nest) FollowOtherCommits looks at the log no more: pages are read as
    // the last follow left them. For a caller that has just followed and reads pages no other process
    // commits to meanwhile (under a lock it holds), or one small structure whose pages one follow
    // gives whole (following again between them could only join pages of two commits).
    void HoldFollowedCommits() { ++FFollowedCommitsHolds; }
    void ReleaseFollowedCommits() { --FFollowedCommitsHolds; }

    // Single non-blocking attempts; callers that wait use ABSTryLock.
    bool LockTables();
    bool LockTablesShared(); // with other readers of the table list; UnlockTables releases it
    bool UnlockTables();
    bool LockDBHeader() override;   // nested: one file lock however deep
    // LockDBHeader with the engine's standard wait (kLockTryCount tries kLockDelayMs apart): each wait
    // between tries sleeps until the process that holds the lock lets it go, or the delay passed.
    bool LockDBHeaderWaiting();
    bool UnlockDBHeader() override;
    bool LockLastObjectID();
    bool UnlockLastObjectID();
    bool LockPageByte(int32_t pageNo, int32_t offset);
    // As LockPageByte, waiting at most waitMs for a byte another handle holds (LockByteWaiting).
    bool LockPageByteWaiting(int32_t pageNo, int32_t offset, uint32_t waitMs, bool pauseIfCannotSleep = true);
    bool UnlockPageByte(int32_t pageNo, int32_t offset);
    bool IsPageByteLocked(int32_t pageNo, int32_t offset);
    bool IsPageRegionLocked(int32_t pageNo, int32_t offset, int32_t count);
    // As IsPageRegionLocked, but the byte at skipOffset of the page does not count.
    bool IsPageRegionLockedBesides(int32_t pageNo, int32_t offset, int32_t count, int32_t skipOffset);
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
    // Raises 20213 when the header stays locked. A failed commit leaves the file as it was.
    void ApplyChanges(int32_t sessionID) override { ApplyChanges(sessionID, false); }
    // durable: the commit is on the device when the call returns; otherwise it is atomic against a
    // process kill and a power loss but may be lost by the latter, and FlushBuffers makes it durable.
    void ApplyChanges(int32_t sessionID, bool durable);

protected:
    void InternalAddPage(TABSPage* page) override;
    void InternalRemovePage(int32_t pageNo) override;
    // An enciphered page is deciphered after reading (30446 when that fails or its CRC differs) and
    // written from an enciphered copy (30435 when enciphering fails; nothing is written then).
    [[nodiscard]] bool InternalReadPage(TABSPage* page) override;
    void InternalWritePage(TABSPage* page) override;
    // A session's changed pages go out ahead of its commit as pending frames of the redo log (the
    // file's only writer committing through it): the book is not touched, a rollback or a crash
    // leaves the frames unused, and the commit's frame takes them up; the commit then writes them to
    // the book (a checkpoint). The only writer committing through the rollback journal writes them to
    // the book under an open journal (see the class comment). Nothing is written ahead while other
    // processes write the file: the pages then stay in memory until the commit.
    bool CanSpillPages(int32_t sessionID) override;
    void InternalSpillPages(int32_t sessionID, std::span<TABSPage* const> pages, std::vector<int64_t>& tokens) override;
    // Raises 20311 when the log that held the page was closed meanwhile, 30446 for a page that does
    // not decipher.
    void InternalReadSpilledPage(TABSPage* page, int64_t token) override;
    // Through the journal: the pages written ahead are taken back from it.
    void SpilledPagesDropped(int32_t sessionID) override;
    // One read of the whole run; false for a run that reaches a system page or past the file's pages.
    [[nodiscard]] bool InternalReadPageRun(std::span<TABSPage* const> pages, std::span<uint8_t> passed) override;
    bool InternalReadsRunsTogether() const override;
    [[nodiscard]] bool InternalReadPageRuns(std::span<const std::span<TABSPage* const>> runs,
                                            std::vector<uint8_t>& read, std::span<uint8_t> passed) override;
    // Not a system page, nor one whose latest copy the redo log holds.
    bool InternalPageFitsRun(int32_t pageNo) const override;
    // Deciphers a page read from the file when it is enciphered; false when it fails its check.
    [[nodiscard]] bool DecipherRead(TABSPage* page);
    // The run's pages are adjacent, within the file, and none is a system page or held only in the log.
    bool RunFitsOneRead(std::span<TABSPage* const> pages);

private:
    // Free-space host.
    TABSPageManager& HostPageManager() override { return *this; }
    TABSDBHeader& HostDBHeader() override { return FDBHeader; }
    [[nodiscard]] bool PageStoredFree(int32_t pageNo) override;
    [[nodiscard]] bool PageMarkedFreed(int32_t pageNo) override;
    void PagesStoredFree(int32_t firstPageNo, int32_t count, std::vector<uint8_t>& free) override;
    void AddedPageTaken(int32_t pageNo) override;
    [[nodiscard]] bool ReadSystemPage(TABSPage* page) override { return InternalReadPage(page); }
    void WriteSystemPage(TABSPage* page) override { InternalWritePage(page); }
    bool HostHasFileToItself() const override {
        return FDatabaseFile.IsOpened() && FDatabaseFile.ShareMode() == TABSShareMode::smExclusive;
    }
    bool HostIsSoleWriter() const override { return FSoleWriter || HostHasFileToItself(); }
    void BeginSpaceChange() override;
    void EndSpaceChange(bool completed) override;
    void ProtectSpaceChange() override;
    // The only writer's changes of free space between commits are staged; one that may fail after
    // writing is taken back whole when it fails (what it staged, the header and maps held in memory),
    // so that it leaves nothing behind.
    void BeginStagedSpaceChange();
    void EndStagedSpaceChange(bool completed);

    // The commit under the header lock (ApplyChanges checks and ends a transaction that wrote ahead).
    void CommitLocked(int32_t sessionID, bool durable);
    // Write groups: the file's writes staged from the outermost BeginWriteGroup to its EndWriteGroup,
    // then journalled and written (FlushStaged); AbandonWriteGroup drops them.
    void StartStaging();
    void BeginWriteGroup();
    void EndWriteGroup(bool durable);
    void AbandonWriteGroup();
    void FlushStaged(bool durable);
    // Writes a staged commit to the file (markArea: the header area whose DB header is written
    // marked in progress first, nullptr for none); sync syncs the file after the last write; setSize
    // sets the file's size to the final one also when staging saw no change of it.
    void WriteStagedToFile(const TABSStagedChanges& staged, const std::vector<uint8_t>* markArea, bool sync,
                           bool setSize = false);
    // After staged writes were dropped or rolled back: cached pages, maps and header are re-read.
    void ForgetCachedState();
    // Stages a page the commit frees from the shared list's copy of it when that copy is the file's
    // bytes (clean, in no one's use, a file that is not enciphered): true when it need not be read.
    bool StageFreedPageFromCache(int32_t sessionID, int32_t pageNo);
    TABSRollbackJournal& Journal();
    // Rolls a complete journal of an unfinished commit back (under the header lock). A read-only
    // opener raises 20312 instead.
    // afterCrash: at the open, where a power loss may have put the commit's header on the device
    // without all its pages; a journal whose State is one behind the header's is rolled back then too.
    void RecoverFromJournal(bool readOnly, bool afterCrash);
    // Pages written ahead of a commit through the journal (see the class comment): the first batch
    // takes the header lock, opens the journal and marks the header; every batch journals the earlier
    // bytes of its pages not yet covered and writes them.
    void SpillThroughJournal(int32_t sessionID, std::span<TABSPage* const> pages, std::vector<int64_t>& tokens);
    // The bytes of a page written ahead through the journal, read back from the book.
    void ReadPageFromBook(TABSPage* page);
    // The open journal's earlier bytes written back, the file synced and the journal emptied; then
    // the header lock is let go. When writing back fails the journal stays for the next open and the
    // handle makes no further commit. Nothing when no such transaction is open.
    void RollBackJournalSpill() noexcept;
    // A commit that took such a transaction up: the state is dropped and the header lock let go.
    void EndJournalSpill();
    // Writes the image's earlier bytes back past any staging: pages, size, then the header area;
    // syncs the file.
    void RestoreImage(const TABSJournalImage& image);
    // Redo log: the commit path of the file's only writer, its checkpoint, its lock byte, and the
    // replay of the frames a writer that died left (under the header lock; a read-only opener raises
    // 20312 instead).
    bool WantsRedoLog() const;
    void CommitThroughLog(TABSStagedChanges& staged, bool durable);
    // Starts the redo log when this handle has none yet (the journal emptied on the device and the
    // book synced first). Requires: the log's lock byte held.
    void StartRedoLog(int64_t origin, int32_t pageSize);
    // Writes the pages the committing session wrote out ahead of its commit (not among the commit's
    // own, which are newer) from the log to the book, after the log and what is deferred; then
    // syncs the book and empties the log when no other transaction has pages in it.
    // pages: (page number, token; -1: none to write), reordered.
    void WriteBackSpilledPages(std::vector<std::pair<int32_t, int64_t>>& pages);
    // The bytes the file stores for the page into out (PageSize bytes): its State moved on, and in an
    // enciphered file its CRC set and data enciphered (30435 when that fails).
    void StorePageBytes(TABSPage* page, uint8_t* out);
    void CheckpointLog();
    void WriteBackDeferred(bool sync);
    void CloseLog();
    int64_t RedoLogLockOffset() const;
    bool TakeRedoLogLock();
    void ReleaseRedoLogLock();
    bool LogLeftByDeadWriter();
    bool RecoverFromLog(bool readOnly);
    // A read-only opener of a book whose log a live writer holds: the log's complete frames are
    // replayed into this handle's deferred content (under the header lock), so that it reads the book
    // with every commit made up to its open.
    void FollowLiveLog();
    int64_t ReplayLog(TABSRedoLog& log);
    int64_t HeaderAreaSize() const;
    // The shared redo log of processes that share the file for writing (see the class comment).
    // Takes the log's lock byte shared at the open; false when a single-user writer holds it.
    bool JoinSharedLog();
    // Under the header lock: the log's new frames become this handle's deferred content (all of them
    // again, from the file's own bytes, when the log was reset since).
    void FollowSharedLog();
    // Under the header lock: the commit's frame is appended (synced when durable) and its writes
    // deferred; a checkpoint follows when the log passes its bound or the commit wrote a page of a
    // file whose bytes are read past the log (lock files, the session list).
    void CommitThroughSharedLog(TABSStagedChanges& staged, bool durable);
    // Writes every frame back to the file (the log synced first), syncs it and resets the log.
    void CheckpointSharedLog();
    // At the close: the last process that shares the log writes it back and removes it; the others
    // leave it. The lock byte is let go.
    void LeaveSharedLog() noexcept;
    // Under the header lock, while no other process shares the file for writing: the pages the free-
    // space maps count as used that were handed out and never filled go back (see the .cpp).
    void FreeUnfilledPagesAlone() noexcept;
    int64_t LogHeaderAreaSize() const;

    void InitDBHeader();
    void CheckOpened(int32_t errorCode) const;
    void ValidateOpenedLayout(int64_t fileSize, bool& repairNeeded, bool& damaged);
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
    bool TakeDBHeaderLock(uint32_t waitMs);
    int32_t FFollowedCommitsHolds = 0; // see HoldFollowedCommits
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FSharingRefusedWrite = false;
    bool FSoleWriter = false;
    int64_t FKnownFileSize = -1; // while the file is ours alone: its size, -1 until measured
    bool FCommittedChanges = false;
    // This open handed out a page by a commit of its own (it shares the file for writing).
    bool FHandedOutPages = false;
    // The open found the file damaged (see OpenDatabase): every write is refused.
    bool FDamaged = false;
    std::unique_ptr<TABSRollbackJournal> FJournal; // of the open file, made at the first commit
    std::unique_ptr<TABSRedoLog> FRedoLog;         // while commits go through the redo log
    // The transactions whose pages went out ahead of their commit, by session: their number in the
    // log, how many pending frames they wrote, and the log's generation they wrote them in (the
    // generation moves whenever the log is emptied or closed: their frames are gone then).
    struct SpillTransaction {
        uint32_t Number = 0;
        uint32_t Frames = 0;
        uint64_t Generation = 0;
    };
    std::map<int32_t, SpillTransaction> FSpillTransactions;
    SpillTransaction FCommittingTransaction; // of the commit being made (Number 0: none)
    std::vector<uint8_t> FSpillBuffer;        // the stored bytes of the pages a spill writes
    uint64_t FLogGeneration = 0;
    bool FRedoPending = false; // the log could not be written back when it was left: no more commits
    // Pages a commit wrote out ahead of itself whose copy to the book failed: where each one's stored
    // bytes stand in the committed log. The book may hold older bytes of them, so they are read from
    // the log until the handle closes (no commit follows; the next open replays the log).
    std::unordered_map<int32_t, int64_t> FLogOnlyPages;
    // Reads a page of FLogOnlyPages from the log into page (20311 when the log was closed meanwhile,
    // 30446 for a page that does not decipher).
    void ReadPageFromLog(TABSPage* page, int64_t token);
    // The transaction whose pages went to the book ahead of its commit through the journal, while one
    // is open (it holds one count of the header lock): its session, the file's size and header area
    // before it, and the pages whose earlier bytes the journal holds or that need none.
    struct JournalSpill {
        bool Active = false;
        int32_t SessionID = 0;
        int64_t OriginalSize = 0;
        std::vector<uint8_t> HeaderArea;
        std::vector<bool> Covered;
        bool IsCovered(int32_t pageNo) const {
            return pageNo >= 0 && size_t(pageNo) < Covered.size() && Covered[size_t(pageNo)];
        }
    };
    JournalSpill FJournalSpill;
    bool FJournalSpillCommitting = false; // the running flush is the commit of that transaction
    // Pages written ahead could not be taken back: the journal waits for the next open, and no page
    // is read and no commit made meanwhile.
    bool FJournalPending = false;
    bool FRedoLogLocked = false; // this handle holds the log's lock byte
    // What a handle that follows a writer last took up: the book's header State and the size of the
    // redo log (-1: none), and how many times it took up a change.
    int32_t FFollowedState = 0;
    int64_t FFollowedLogSize = -1;
    uint64_t FFollowedGeneration = 0;
    // The book's header State and WriteChangesState as the file holds them, and the redo log's size.
    void ReadFollowedMarks(int32_t& state, uint8_t& writeChanges, int64_t& logSize);
    // Multi-user mode: the log every process that shares the file appends to and follows, where this
    // handle stands in it, and whether it holds the log's lock byte shared (from the open to the close).
    std::unique_ptr<TABSRedoLog> FSharedLog;
    TABSRedoLog::FollowPoint FSharedLogPoint;
    std::vector<int32_t> FFollowedPageNos; // of the last follow (memory reused)
    bool FSharedLogHeld = false;
    int32_t FWriteGroupDepth = 0;
    bool FSpaceChangeGrouped = false; // the running allocation is a write group of its own
    bool FSpaceChangeProtected = false; // the only writer's running change of free space has a savepoint
    bool FOwnsJournal = false;        // this process was the file's only writer: the journal goes at close
    bool FJournalSpent = false;       // the journal holds a commit that finished (its State is past)
    bool FJournalSpoilUnsynced = false; // its spoilt magic has not been synced yet
    // Pages the only writer handed out and freed since the staging began (see FlushStaged), as runs:
    // a transaction that adds many pages past the file's end keeps one entry per run of them.
    TABSPageNoRuns FAllocatedInGroup, FFreedInGroup;
    // The stored headers of pages found free before they were handed out meanwhile: a rollback of the
    // commit puts them back, so that the pages read as free again. Headers of zeros (pages this handle
    // added to the file, or found so) are kept as runs of page numbers; a page is in one of the two.
    std::map<int32_t, std::array<uint8_t, kDiskPageHeaderSize>> FTakenFreeHeaders;
    TABSPageNoRuns FTakenZeroHeaders;
    // The staging that StartStaging began last (a count), and the open statement's savepoint.
    uint64_t FStagingGeneration = 0;
    struct Statement {
        bool Open = false;
        bool StartedStaging = false; // staging began with it: nothing was staged before
        uint64_t Generation = 0;
        TABSPageNoRuns Allocated, Freed, TakenZeroHeaders;
        std::map<int32_t, std::array<uint8_t, kDiskPageHeaderSize>> TakenFreeHeaders;
    };
    Statement FStatement;
    TABSDiskTablePagesCacheManager FTablePagesCacheManager;
    int64_t FOffsetToDBHeader = 0;
    int64_t FOffsetToCryptoHeader = 0;
    int64_t FOffsetToLockedBytes = 0;
    int64_t FOffsetToLastObjectID = 0;
    int64_t FOffsetToFirstPage = 0;
};

} // namespace brimlow
