// The redo log of a database file that one handle alone writes: a file beside it (the file's name plus
// "-log", mode 0600) to which every commit appends one frame with the bytes it writes (the header area,
// and of each page the runs of bytes it changes, or the whole page; as the file stores them: an
// encrypted file's pages stay enciphered) and the sizes it sets. A durable commit syncs the log once;
// the database file is written only at a checkpoint, after the log is synced (ABSDiskPageManager.h);
// the frames a crash leaves are written again at the next open. A checkpoint (the database file
// written and synced) empties the log: its header gets a new salt, and frames are appended from the
// start again. Processes that share the database file in multi-user mode append to one log in turn,
// each under the file's header lock, and each follows it (Follow): ABSDiskPageManager.h.
//
// Layout (little-endian):
//
//   offset  size  meaning
//   0       8     "REDO-LOG"
//   8       4     format version, 3 (a log of version 2, which has no pending frame, is read too)
//   12      4     PageSize of the database file
//   16      8     H, size of the header area (the bytes before page 0)
//   24      4     salt: new at every reset, seeds every checksum of the frames
//   28      4     CRC-32 of bytes 0..27, seeded with 0
//   then frames, one after the other:
//   0       4     N, the number of records, with two flags in its top bits: 0x80000000 a pending
//                 frame, 0x40000000 a commit that closes a transaction (N itself is below 2^30)
//   4       8     the smallest size the commit set the file to (bytes from there were cut off); of a
//                 pending frame, the number of its transaction (1 and up)
//   12      8     the file's size after the commit; of a pending frame, a size every record ends in
//   20      4     CRC-32 of bytes 0..19 seeded with the salt
//   then, of a commit that closes a transaction only: its transaction's number (4) and the number
//   of pending frames of that transaction before it (4)
//   then N records of 12 + L bytes: offset in the file (8), L (4, at least 1), the L bytes written
//   there. A record lies inside the header area [0, H) or inside one page [H + k * PageSize,
//   H + (k + 1) * PageSize), and ends at or before the file's size after the commit. A record of part
//   of a page in a commit that closes no transaction changes bytes the page already holds: the page
//   ends at or before the commit's smallest size (a run in a page the commit cut off or added has no
//   base, and such a frame, though it checks out, is an error: 20311).
//   then the frame's end: CRC-32 of every byte of the frame before it (head and records), seeded with
//   the salt (4).
//
// A record that holds only part of a page is sound because the bytes of the page outside it are the
// same in the file before and after the commit, and equal to what the device holds or what an earlier
// frame since the last checkpoint puts there: the writer syncs the database file before its first
// frame and at every checkpoint, and compares each page with the bytes the file holds for it (written
// back or still deferred).
//
// The header's 32 bytes keep this shape in every format version, so that a build can tell a log of
// another version (which it leaves alone) from a damaged one.
//
// Frames count from the first one after the header up to the first that is cut short or fails a
// check: a frame of an older salt (left from before a reset) never checks out.
//
// Pending frames hold pages a large transaction wrote out ahead of its commit (its changed pages
// outgrow the memory it may keep). They change nothing by themselves: the commit that closes their
// transaction replays them (after its cut, before its own records, in log order), and only when it
// finds every one of them before it; the frames of a transaction that was rolled back or cut short by
// a crash never replay. Transactions are numbered per log, so that the pending frames of several
// sessions may interleave.
//
// A durable append inside the file's present size, with no frame waiting for a sync, is written
// straight to the device (the system's cache bypassed, the write done when the device has it): the
// frame is assembled in whole blocks of kDirectBlock bytes, the log's bytes before it in its first
// block taken again and zeros after it in its last one. One write then does what a cached write and
// a sync do, with no copy into the cache and no pass over its pages. Where the file system cannot
// write so, appends go through the cache.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <sys/uio.h>

#include "platform/core/String.h"

namespace brimlow {

struct TABSRedoRecord {
    int64_t Offset = 0;
    const uint8_t* Bytes = nullptr;
    int32_t Size = 0;
};

// The runs of bytes in which after differs from before (both size bytes long), as (offset, length)
// pairs in order. Runs fewer than kRedoRunGap bytes apart are joined: a record's head costs about as
// much as the equal bytes between them. Runs are whole 8-byte words of the buffers (the last one may
// be shorter), so a run can hold a few equal bytes at its ends.
inline constexpr int32_t kRedoRunGap = 32;
void ABSFindChangedRuns(const uint8_t* before, const uint8_t* after, int32_t size,
                        std::vector<std::pair<int32_t, int32_t>>& runs);

struct TABSRedoFrame {
    int64_t MinSize = 0;
    int64_t FinalSize = 0;
    std::vector<TABSRedoRecord> Records; // the bytes stay the caller's
    // A transaction's number (0: none). With Pending the frame is one of its pending frames (MinSize
    // is not used; FinalSize bounds the records); otherwise the frame commits the transaction, whose
    // PendingFrames pending frames precede it.
    uint32_t Transaction = 0;
    bool Pending = false;
    uint32_t PendingFrames = 0;
};

// What replaying a log does to the database file, frame by frame: Cut(MinSize) when the commit cut the
// file, Write for each record, then Resize(FinalSize).
struct TABSRedoTarget {
    // Following a log (TABSRedoLog::Follow): called before the first frame when the follow starts
    // over from the log's first frame; may be empty.
    std::function<void()> Restart;
    std::function<void(int64_t size)> Cut;
    std::function<void(int64_t offset, const uint8_t* bytes, int32_t size)> Write;
    std::function<void(int64_t size)> Resize;
};

class TABSRedoLog {
public:
    // The log of the database file at bookPath.
    static String PathFor(StringView bookPath);

    explicit TABSRedoLog(StringView bookPath);
    ~TABSRedoLog(); // closes; the file stays
    TABSRedoLog(const TABSRedoLog&) = delete;
    TABSRedoLog& operator=(const TABSRedoLog&) = delete;

    const String& Path() const { return FPath; }

    // Starts an empty log for the geometry: a header with a new salt, frames from right after it. A
    // file that held a header is synced before the call returns (cut to the header first when frames
    // were appended without a sync since the last one), so that its earlier frames never replay (a new
    // file's header reaches the device with the next synced append; a shared log's new name reaches
    // it before the call returns). Raises 20311 when the log cannot be created or written.
    void Reset(int32_t pageSize, int64_t headerAreaSize);
    // Appends a frame; with sync it is on the device when the call returns. Requires Reset first.
    // Raises 20311 on failure: the frame is then spoilt so that it never replays (and the next append
    // goes where it began). positions (when given) receives where each record's bytes lie in the log.
    void Append(const TABSRedoFrame& frame, bool sync, std::vector<int64_t>* positions = nullptr);
    // A number for a new transaction whose pages go out in pending frames (unique until the next reset).
    uint32_t NewTransaction() { return ++FLastTransaction; }
    // Reads back size bytes a frame since the last reset holds at position. Raises 20311.
    void ReadBack(int64_t position, uint8_t* out, int32_t size);
    // Puts the frames appended without a sync on the device. Raises 20311.
    void Sync();
    // Bytes of frames since the last reset.
    int64_t FramesSize() const { return FEnd - kHeaderSize; }
    // Empties the file (size 0) and puts that on the device; the log then holds no frame. Raises 20311.
    void EmptyDurably();
    // Closes the log and removes its file.
    void Remove();
    // Whether the file exists with content (without reading it).
    bool HasContent() const;
    // The format version of a log whose header is sound (name and checksum) but of another format
    // than this build writes, such as one left by a crash of another version of the program; 0 for
    // any other file. Such a log may hold commits: it is neither replayed nor removed.
    uint32_t ForeignVersion() const;

    // The log is outside input: sizes are checked against the file before anything is allocated or
    // used. Each frame is checked whole before its records are handed on, so a frame cut short or
    // damaged changes nothing; frames are read again for the replay, so memory stays one page.
    // The number of complete frames of the geometry (stops at the first that is not).
    int64_t CountFrames(int32_t pageSize, int64_t headerAreaSize) { return Scan(pageSize, headerAreaSize, nullptr); }
    // Replays the complete frames in order into target; answers how many there were.
    int64_t Replay(int32_t pageSize, int64_t headerAreaSize, const TABSRedoTarget& target) {
        return Scan(pageSize, headerAreaSize, &target);
    }

    // Several processes that share the database file for writing append to one log, each under the
    // file's header lock, and each follows it: where a handle stands in the log is the salt of the
    // log's header and the end of the last complete frame it took.
    struct FollowPoint {
        uint32_t Salt = 0;
        int64_t End = 0; // 0: no log
    };
    // Replays the complete frames past point into target (all of them, after target.Restart, when the
    // log's salt is not point's: it was reset since) and moves point past the last one; answers how
    // many. An absent, empty or foreign log, or one of another geometry, gives point {0, 0} and
    // replays nothing (Restart is called when point held a log before). Requires: the caller holds
    // the lock every appender and resetter takes.
    int64_t Follow(int32_t pageSize, int64_t headerAreaSize, FollowPoint& point, const TABSRedoTarget& target);
    // Whether the log may hold frames past point or was reset since (false only when its size ends
    // at point and its header holds point's salt). Needs no lock: a frame appended or a reset made
    // before the caller's lock was taken shows in the size or the salt.
    bool MayHaveNewFrames(const FollowPoint& point);
    // The next frame goes at point (a frame cut short there, by a process that died, is written
    // over), under point's salt. Requires: point from Follow under the same hold of the lock.
    void AppendAt(const FollowPoint& point);
    FollowPoint Point() const { return {FSalt, FEnd}; }
    // A log several processes append to is written through the system's cache only (never straight
    // to the device, which would bypass what the others' writes left in the cache).
    void SetShared(bool shared) { FShared = shared; }

    static constexpr int64_t kHeaderSize = 32;
    static constexpr int64_t kFrameHeadSize = 24;
    static constexpr int64_t kRecordHead = 12;
    static constexpr int64_t kFrameEndSize = 4;
    static constexpr int64_t kCommitTransactionSize = 8; // after the head of a commit that closes one
    static constexpr uint32_t kPendingFlag = 0x80000000u;
    static constexpr uint32_t kClosesTransactionFlag = 0x40000000u;
    static constexpr uint32_t kMaxRecords = 0x3FFFFFFFu;
    static constexpr int64_t kDirectBlock = 4096; // a multiple of every device's block size

    // For tests: whether durable appends may write straight to the device (the default).
    static void SetDirectWrites(bool allowed);
    // Whether the last append was written straight to the device.
    bool LastAppendDirect() const { return FLastDirect; }

private:
    bool OpenForWriting(bool& created);
    [[noreturn]] void RaiseWriteError(int err);
    // The durable append straight to the device; false, having written nothing, where it cannot be.
    bool AppendDirect(const TABSRedoFrame& frame, int64_t size);
    // Writes the frame's head (and the transaction part of a closing commit) at p; answers its size.
    int64_t StoreFrameHead(const TABSRedoFrame& frame, uint8_t* p) const;
    // Spoils what of a frame from FEnd reached the file and raises err.
    [[noreturn]] void SpoilFrameAndRaise(int err);
    void CloseDirect();
    // follow: start past follow->End when the salt is follow->Salt (else from the first frame, after
    // target->Restart), and leave follow at the end of the last complete frame.
    int64_t Scan(int32_t pageSize, int64_t headerAreaSize, const TABSRedoTarget* target,
                 FollowPoint* follow = nullptr);

    String FPath;
    std::string FSysPath;
    int FFd = -1;
    bool FCreated = false;     // this object created the file: its folder entry is synced with the next sync
    bool FUnsyncedFrames = false; // frames were appended without a sync since the last one
    int64_t FEnd = 0;          // where the next frame goes; 0 before the first reset
    int64_t FFileSize = 0;     // the file's size as this object made it (frames past it grow the file)
    uint32_t FSalt = 0;
    uint32_t FLastTransaction = 0;
    bool FShared = false;
    std::vector<uint8_t> FHeads; // the frame's head, record heads and end while it is appended (memory reused)
    std::vector<iovec> FParts;   // the parts of the frame's gathered write (memory reused)
    // Writing straight to the device: the descriptor (-1: not open), whether opening it failed, and
    // whether it was opened to wait for the device's cache too.
    int FDirectFd = -1;
    bool FDirectFailed = false;
    bool FDirectWorked = false; // a direct write succeeded: a later refusal is an error, not a limit
    bool FDirectSyncs = false;
    bool FLastDirect = false;
    struct FreeDeleter {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, FreeDeleter> FDirectBuffer; // block-aligned, FDirectCapacity bytes
    size_t FDirectCapacity = 0;
    // The log's bytes from the block that holds FEnd up to FEnd, when known (the last direct write's).
    std::vector<uint8_t> FTail;
    bool FTailValid = false;
};

} // namespace brimlow
