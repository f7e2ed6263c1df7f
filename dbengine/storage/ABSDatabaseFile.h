// The one object through which the disk engine touches a database file: create and open with share
// modes, reads and writes at 64-bit positions, flush to the device, single-byte locks between
// processes, and the search for the file header's signature. A failing system call is made once more
// after the handle was found broken and reopened (files on network shares lose their handles).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/core/FileLock.h"
#include "platform/core/String.h"

namespace brimlow {

enum class TABSAccessMode : uint8_t { amReadOnly, amReadWrite };
enum class TABSShareMode : uint8_t { smExclusive, smShareDenyNone, smShareDenyWrite };

// Calls lockFunction up to tryCount times, waiting delayMs (injectable clock, through ABSPauseUntil)
// between failed tries; answers whether a call succeeded. A wait between tries asks lockFunction
// again after each of its short pauses, so a lock freed early is taken early; the whole wait of a
// lock that stays taken is (tryCount - 1) * delayMs, as before.
bool ABSTryLock(int32_t tryCount, int32_t delayMs, const std::function<bool()>& lockFunction);
// One wait between two tries of a lock: delayMs in all, cut into short growing pauses (first
// kPauseYields yields of the processor, then, with the system clock, asks without sleeping for up to
// kPauseSpinUs (ABSSpinUntil, at most half the delay), then sleeps from kPauseFirstStepUs, doubling up
// to kPauseStepMaxUs) with `ready` asked after each but the last.
// Answers true as soon as ready does (the rest of the wait is skipped; what ready took stays taken),
// false after the whole delay. An empty ready makes it one plain sleep. A lock held for tens of
// microseconds by another process is then taken within about as long again, not a whole delay or
// millisecond later, while the tries x delay bound of its caller's wait is unchanged.
bool ABSPauseUntil(uint32_t delayMs, const std::function<bool()>& ready);
inline constexpr uint32_t kPauseYields = 2;
inline constexpr uint32_t kPauseSpinUs = 1000;
inline constexpr uint32_t kPauseFirstStepUs = 20;
inline constexpr uint32_t kPauseStepMaxUs = 250;
// A byte lock waited for in the system (TABSDatabaseFile::LockByteWaiting) is first asked for without
// sleeping for kLockSpinUs: most holds (the header, the locks file's mutex) last tens of microseconds.
inline constexpr uint32_t kLockSpinUs = 100;
// Asks `ready` every few microseconds (the processor relaxed between asks, no system call of its own)
// until it answers true or about maxUs passed. Only with the system clock and more than one processor;
// otherwise answers 0 at once without asking. Answers kSpinReady when ready did, else the microseconds
// spent (at least maxUs).
inline constexpr uint32_t kSpinReady = UINT32_MAX;
uint32_t ABSSpinUntil(uint32_t maxUs, const std::function<bool()>& ready);
// The engine's standard wait: 4500 tries 20 ms apart.
inline constexpr int32_t kLockTryCount = 4500;
inline constexpr int32_t kLockDelayMs = 20;

// Errors after which a handle is taken as broken (bad descriptor, device or network gone).
bool IsCriticalFileError(int errorCode);

// What reaches the disk through the engine's files (the database file and its rollback journal), in
// the order issued: tests record it to rebuild the files a process kill or a power loss can leave.
enum class TABSFileOpKind : uint8_t {
    fokWrite,      // Data written at Offset
    fokSetSize,    // file size set to Offset
    fokSync,       // the file's data and size reached the device
    fokCreate,     // the file was created (empty)
    fokRemove,     // the file was removed
    fokSyncFolder, // the folder's entries reached the device
};
struct TABSFileOp {
    TABSFileOpKind Kind = TABSFileOpKind::fokWrite;
    std::string Path;
    int64_t Offset = 0;
    std::vector<uint8_t> Data;
};
class IABSFileOpRecorder {
public:
    virtual ~IABSFileOpRecorder() = default;
    virtual void RecordFileOp(const TABSFileOp& op) = 0;
};
// The process-wide recorder (nullptr: none, the default). Requires: no file operation runs meanwhile.
void ABSSetFileOpRecorder(IABSFileOpRecorder* recorder);
// Reports an operation to the recorder when one is installed.
void ABSRecordFileOp(TABSFileOpKind kind, StringView path, int64_t offset = 0, const void* data = nullptr,
                     int64_t count = 0);
// Whether a recorder is installed (a write from scattered buffers is then gathered to be reported).
bool ABSRecordingFileOps();

// Whether syncs reach the device (the default). Tests that only look at what reaches the files turn
// them off (syncs are still recorded); nothing else may.
void ABSSetDeviceSyncs(bool enabled);
bool ABSDeviceSyncs();

// Writes held back while a commit is assembled: the file's area is cut into units (the header area
// [0, origin) and pages of unitSize from origin), each staged unit a full copy.
struct TABSStagedChanges {
    int64_t Origin = 0;
    int32_t UnitSize = 0;
    int64_t OriginalSize = 0; // the file's size when staging began
    int64_t MinSize = 0;      // the smallest size set meanwhile: bytes from here on were cut off
    int64_t FinalSize = 0;
    std::map<int64_t, std::vector<uint8_t>> Units; // by unit start offset
    // The file's bytes of units that staging read to change them in part (taken before the change, and
    // kept in step with writes through): a commit's journal needs them and need not read them again.
    std::map<int64_t, std::vector<uint8_t>> Originals;
    bool Empty() const { return Units.empty() && FinalSize == OriginalSize && MinSize == OriginalSize; }
};

class TABSDatabaseFile {
public:
    TABSDatabaseFile() = default;
    ~TABSDatabaseFile(); // closes an open file
    TABSDatabaseFile(const TABSDatabaseFile&) = delete;
    TABSDatabaseFile& operator=(const TABSDatabaseFile&) = delete;

    const String& FileName() const { return FFileName; }
    bool IsOpened() const { return FIsOpened; }
    TABSAccessMode AccessMode() const { return FAccessMode; }
    TABSShareMode ShareMode() const { return FShareMode; }
    bool WasCriticalError() const { return FWasCriticalError; }

    // Creates the file anew (an existing one is made writable and emptied), read-write and exclusive.
    // Raises 30374 for a blank name, 30361 when it cannot be created, 30377 when already open.
    void CreateAndOpenFile(StringView fileName);
    // Opens an existing file. Raises 30364 when that fails, 30377 when already open.
    void OpenFile(StringView fileName, TABSAccessMode accessMode, TABSShareMode shareMode);
    void CloseFile();
    // Keeps a healthy handle; otherwise reopens the file (3 tries, 1000 ms apart). True when the
    // object has a usable handle afterwards.
    [[nodiscard]] bool ReopenDatabaseFile();

    // Reads count bytes at position; bytes beyond the end of the file read as zero. Raises with the
    // caller's errorCode when the read fails.
    void ReadBuffer(void* buffer, int64_t count, int64_t position, int32_t errorCode);
    [[nodiscard]] bool ReadBuffer(void* buffer, int64_t count, int64_t position);
    // Reads count blocks of blockSize bytes, adjacent in the file from position, each into its own
    // buffer, in as few calls as the staged changes allow; false when a read fails.
    [[nodiscard]] bool ReadBlocks(uint8_t* const* blocks, int64_t count, int64_t blockSize, int64_t position);
    // ReadBlocks for every run (its Offset, Blocks, BlockCount, BlockSize; Got is set), the runs apart in
    // the file and handed to the system together where it allows (one call for many runs); false when
    // a read fails.
    [[nodiscard]] bool ReadBlockRuns(std::span<TReadRequest> runs);
    void WriteBuffer(const void* buffer, int64_t count, int64_t position, int32_t errorCode);
    // Writes the file's data to the device. Raises 30379.
    void FlushFileBuffers();

    int64_t Position();                                  // raises 30373
    void SetPosition(int64_t position, int32_t errorCode = 30372);
    int64_t Size();                                      // raises 30371
    void SetSize(int64_t size);                          // grows or truncates; raises 30370

    // Non-blocking byte locks of this handle; false when the range is held (here or elsewhere) or the
    // call failed.
    bool LockByte(int64_t offset, int64_t count = 1);
    // As LockByte, but a range held by another handle is waited for, at most waitMs: asleep until the
    // system hands it over where the handle can wait so, else by short pauses (ABSPauseUntil) or,
    // without pauseIfCannotSleep, not at all.
    bool LockByteWaiting(int64_t offset, int64_t count, uint32_t waitMs, bool pauseIfCannotSleep = true);
    bool UnlockByte(int64_t offset, int64_t count = 1);
    bool IsByteLocked(int64_t offset) { return IsRegionLocked(offset, 1); }
    bool IsRegionLocked(int64_t offset, int64_t count);
    // As IsRegionLocked, but the byte at `skip` does not count.
    bool IsRegionLockedBesides(int64_t offset, int64_t count, int64_t skip);
    // A shared byte lock (released with UnlockByte): other handles may hold it shared too.
    bool LockByteShared(int64_t offset);
    // Whether a handle other than this one holds a lock on the byte.
    bool IsByteLockedElsewhere(int64_t offset);

    // The first offset at which the signature is followed by a HeaderSize of 76; false (offset
    // untouched) when there is none. The file position is kept.
    [[nodiscard]] bool FindSignature(int64_t& offset);

    // Staging: from BeginStaging until EndStaging or DiscardStaging, writes and size changes stay in
    // memory (reads and Size see them) and the file is not touched. knownSize: the file's size when the
    // caller knows it (-1: measured). Requires: open, not staging.
    void BeginStaging(int64_t origin, int32_t unitSize, int64_t knownSize = -1);
    bool Staging() const { return FStaging; }
    // Nothing is staged: no unit and no size change.
    bool StagedNothing() const { return FStaged.Empty(); }
    // Stages the page units at the given starts as the file holds them (those neither staged nor kept
    // yet, within the file), each run of adjacent units read with one call: for a caller about to
    // change them in part. A unit that cannot be read is left to the change itself.
    void StageUnits(std::vector<int64_t> starts);
    // Stages the page unit at start from a copy of the file's bytes the caller holds, as StageUnits
    // would read it. True when nothing is left to read for it (staged now, or staged or kept already);
    // false for a unit StageUnits would not stage either.
    bool StageUnitCopy(int64_t start, const uint8_t* bytes);
    // Hands the staged changes over and writes directly again.
    TABSStagedChanges EndStaging();
    // Of each page unit of changes that the content held whole before them (inside both OriginalSize
    // and MinSize) and that has no earlier bytes yet (it was written whole), the content's bytes into
    // changes.Originals: the base a commit's changed runs are measured against. A unit the content
    // cannot give is left without. Requires: not staging, the content unchanged since staging began.
    void AddPageOriginals(TABSStagedChanges& changes);
    void DiscardStaging();
    // A savepoint of the staged changes, for a step that may fail after staging part of its writes:
    // RollbackSavepoint puts the staged units and sizes back as they stood at BeginSavepoint. Nested
    // savepoints count; only the outermost remembers and rolls back (an inner rollback leaves it to
    // the outer one). RollbackSavepoint answers whether it rolled back. Requires: staging.
    void BeginSavepoint();
    void ReleaseSavepoint();
    bool RollbackSavepoint();
    int32_t SavepointDepth() const { return FSavepointDepth; }
    // Writes at once also while staging (regions other processes read at once); a staged copy of the
    // bytes is kept in step.
    void WriteThrough(const void* buffer, int64_t count, int64_t position, int32_t errorCode);
    // The file's own bytes and size, past staging (whose copies, which stand for the changes to come,
    // are left as they are): for pages written out ahead of a commit and for taking them back. A read
    // past the end gives zeros; false when the read fails. Requires: not deferring.
    [[nodiscard]] bool ReadDirect(void* buffer, int64_t count, int64_t position);
    void WriteDirect(const void* buffer, int64_t count, int64_t position, int32_t errorCode);
    int64_t SizeDirect() { return FileSize(); }
    void SetSizeDirect(int64_t size);
    // Writes the units that start at or past from, each run of adjacent units with one call (at most
    // kMaxRunBytes a call). lead: bytes that end where the unit at from starts, written in the call of
    // that unit's run (a failure of that call raises leadErrorCode); the caller writes them itself
    // when no unit starts at from. Requires: not staging.
    static constexpr int64_t kMaxRunBytes = int64_t(1) << 20;
    void WriteUnits(const std::map<int64_t, std::vector<uint8_t>>& units, int64_t from, int32_t errorCode,
                    std::span<const uint8_t> lead = {}, int32_t leadErrorCode = 0);
    // Writes the buffers one after the other from position with one call (buffer i holds sizes[i]
    // bytes); staged like WriteBuffer while staging.
    void WriteBlocks(const uint8_t* const* blocks, const int64_t* sizes, int64_t count, int64_t position,
                     int32_t errorCode);

    // Copies of units (the header area [0, origin) and pages of unitSize from origin) as the file holds
    // them, kept for a caller that knows no other process writes the file. Any write or size change
    // through this object that touches a kept unit drops it; at most kMaxKeptUnits pages stay (the last
    // batches kept).
    static constexpr size_t kMaxKeptUnits = 256;
    void KeepUnits(std::map<int64_t, std::vector<uint8_t>>&& units, int64_t origin, int32_t unitSize);
    // The kept copy of the unit at start, or nullptr.
    const std::vector<uint8_t>* KeptUnit(int64_t start) const;
    // While set, writes leave kept copies as they are: for a caller that hands every unit it writes to
    // KeepUnits afterwards, or drops all copies when it cannot (the copies are then stale meanwhile).
    void SetKeptUnitsReplacedAfterWrites(bool replaced) { FKeptReplacedAfterWrites = replaced; }
    void DropKeptUnits();
    // Takes back the buffers of units a caller is done with (a commit's earlier bytes), for the next
    // copies.
    void RecycleUnits(std::map<int64_t, std::vector<uint8_t>>&& units);

    // Deferred write-back: from BeginDeferring until TakeDeferred, the units of the changes handed to
    // Defer are the file's content for every read and Size through this object, while the file
    // itself keeps the bytes it had (less nothing: a cut is deferred too). A direct write meanwhile
    // goes to the file and into the deferred copies alike; a direct size change is deferred.
    // Requires: open, not staging, not deferring.
    void BeginDeferring(int64_t origin, int32_t unitSize);
    bool Deferring() const { return FDeferring; }
    // The staged changes of a commit become the content (the units past its final size are dropped).
    // Requires: deferring, not staging.
    void Defer(TABSStagedChanges&& changes);
    // Bytes of the units deferred.
    int64_t DeferredBytes() const { return FDeferredBytes; }
    // Changes the content alone (the file is not touched): count bytes at position, and its size.
    // Requires: deferring, not staging.
    void DeferWrite(const uint8_t* in, int64_t count, int64_t position) { MirrorDeferredWrite(in, count, position, true); }
    void DeferSize(int64_t size) { DeferredSetSize(size); }
    // Ends deferring and hands the deferred content over as changes to write to the file: OriginalSize
    // is the file's size, MinSize the smallest size set since deferring began (the file's bytes from
    // there are not content), FinalSize the content's size.
    TABSStagedChanges TakeDeferred();
    // Defers again what TakeDeferred handed over, after its write to the file failed in part.
    void RestoreDeferred(TABSStagedChanges&& changes);

    // For tests: the handle, so that a failure can be provoked.
    TFileHandle& Handle() { return FHandle; }

private:
    void CheckOpened(const char* operation) const;
    // call(); when it fails, once more after reopening the file. A template: every page read comes
    // through here, and a type-erased call would allocate its capture each time.
    template <typename Call>
    bool Retry(Call&& call) {
        if (call()) return true;
        return ReopenDatabaseFile() && call();
    }
    bool LockCall(const std::function<bool()>& call);
    TFileAccess FileAccess() const;
    TFileShare FileShare() const;
    [[noreturn]] void RaiseIOError(const char* what, int32_t code, int64_t position, int64_t count);
    void PhysicalWrite(const void* buffer, int64_t count, int64_t position, int32_t errorCode);
    // Staged reading and writing (see BeginStaging).
    int64_t UnitStart(int64_t position) const;
    int64_t UnitLength(int64_t start) const;
    std::vector<uint8_t>& StagedUnit(int64_t start);
    [[nodiscard]] bool ReadUnstaged(uint8_t* out, int64_t count, int64_t position);
    [[nodiscard]] bool StagedRead(uint8_t* out, int64_t count, int64_t position);
    // Whether the block at position reads the file's own bytes while staging: a whole unit that no
    // staged or kept copy replaces, inside the size the file had and keeps.
    bool ReadsFileWhileStaging(int64_t position, int64_t blockSize) const;
    // The blocks straight from the file, zeros past its end; false when the read fails.
    [[nodiscard]] bool ReadFileBlocks(uint8_t* const* blocks, int64_t count, int64_t blockSize, int64_t position);
    void StagedWrite(const uint8_t* in, int64_t count, int64_t position);
    void StagedSetSize(int64_t size);
    // Inside a savepoint: remembers the staged unit at start (staged: its bytes, nullptr when the unit
    // is not staged) as it is, before its first change.
    void NoteUnitChange(int64_t start, const std::vector<uint8_t>* staged);
    // The content's bytes at position (the file's, or the deferred ones while deferring): how many
    // were read (fewer at the end), -1 when the read fails.
    int64_t ContentReadAt(int64_t position, uint8_t* out, int64_t count);
    // The size of the file itself (raises 30371).
    int64_t FileSize();
    // Puts the deferred content over bytes read from the file at position.
    void OverlayDeferred(uint8_t* out, int64_t count, int64_t position) const;
    // OverlayDeferred of each block of a run read at position.
    void OverlayDeferredBlocks(uint8_t* const* blocks, int64_t count, int64_t blockSize, int64_t position) const;
    // While deferring: a direct write's bytes copied into the deferred units (a unit that holds
    // deferred zeros is deferred from then on), and a direct size change.
    // every: every unit written is deferred (not only those holding deferred zeros).
    void MirrorDeferredWrite(const uint8_t* in, int64_t count, int64_t position, bool every = false);
    void DeferredSetSize(int64_t size);
    int64_t DeferredUnitStart(int64_t position) const;
    int64_t DeferredUnitLength(int64_t start) const;

    String FFileName;
    TABSAccessMode FAccessMode = TABSAccessMode::amReadWrite;
    TABSShareMode FShareMode = TABSShareMode::smExclusive;
    TFileHandle FHandle;
    bool FIsOpened = false;
    bool FWasCriticalError = false;
    int64_t FPosition = 0;
    void DropKeptUnits(int64_t from, int64_t to); // those overlapping [from, to)
    // Unit buffers come from the spare ones of units dropped before (a commit would otherwise
    // allocate and free a copy of every page it touches): a copy of bytes (uninitialised when
    // bytes is nullptr).
    std::vector<uint8_t> NewUnit(const uint8_t* bytes, int64_t length);
    void RecycleUnit(std::vector<uint8_t>&& unit);
    static constexpr size_t kMaxSpareUnits = kMaxKeptUnits; // a full set of kept copies dropped at once
    std::vector<std::vector<uint8_t>> FSpareUnits;
    // The map nodes of units go the same way: a commit moves its units from map to map (staged,
    // deferred, kept) and would otherwise allocate and free a node for every one of them.
    using TUnitMap = std::map<int64_t, std::vector<uint8_t>>;
    // Puts unit at start into map (in a spare node when there is one), unless map has start already:
    // then unit goes back to the spares. The unit at start.
    TUnitMap::iterator InsertUnit(TUnitMap& map, int64_t start, std::vector<uint8_t>&& unit);
    // Erases the unit at it (its buffer and node become spares); the next one.
    TUnitMap::iterator EraseUnit(TUnitMap& map, TUnitMap::iterator it);
    // Empties map so (buffers and nodes become spares).
    void ReleaseUnits(TUnitMap& map);
    void RecycleNode(TUnitMap::node_type&& node);
    std::vector<TUnitMap::node_type> FSpareNodes;
    bool FStaging = false;
    TABSStagedChanges FStaged;
    // A unit as it stood at the savepoint. The first FSavedCount entries are in use; the others keep
    // their buffers for the next savepoints (one is taken for every change of free space).
    struct TSavedUnit {
        int64_t Start = 0;
        bool Staged = false; // else the unit was not staged: a rollback drops it
        std::vector<uint8_t> Bytes;
    };
    int32_t FSavepointDepth = 0;
    int64_t FSavedMinSize = 0, FSavedFinalSize = 0;
    std::vector<TSavedUnit> FSavedUnits;
    size_t FSavedCount = 0;
    std::map<int64_t, std::vector<uint8_t>> FKept; // by unit start
    bool FKeptReplacedAfterWrites = false;
    int64_t FKeptOrigin = 0;
    int32_t FKeptUnitSize = 0;
    bool FDeferring = false;
    std::map<int64_t, std::vector<uint8_t>> FDeferred; // by unit start
    int64_t FDeferredBytes = 0;
    int64_t FDeferOrigin = 0;
    int32_t FDeferUnitSize = 0;
    int64_t FDeferMinSize = 0; // the file's bytes from here on are not content (zeros unless deferred)
    int64_t FDeferSize = 0;    // the content's size
};

} // namespace brimlow
