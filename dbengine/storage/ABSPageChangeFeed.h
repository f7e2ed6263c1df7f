// The change feed of a database file that processes share in multi-user mode: a file beside it (the
// file's name plus "-changes", mode 0600, kFileSize bytes) that every such process maps into memory.
// Every commit of such a process appends two records under the header lock: before it writes the
// database file, one that opens the commit with the numbers of the pages it writes; once they are
// written, one that closes it. A process that holds cached pages reads what was appended since it
// last looked (from memory: no system call while nothing is new) and distrusts only those pages (the
// others stay as cached, where it would otherwise read every page's State again after any commit of
// another process); the pages of a commit still open are read again at every use, as their writer
// may be writing them (or may have died doing so).
//
// Layout (little-endian; a CRC-32 here is the register ABSCalcCRC32 leaves, zlib's without its
// inversions):
//
//   offset  size  meaning
//   0       8     "PAGEFEED"
//   8       4     format version, 1
//   12      4     salt: new for every file
//   16      4     0
//   20      4     CRC-32 of bytes 0..19, seeded with 0
//   24      8     End: where the records end (kHeaderSize when there is none); stored last, atomically
//   32      4     Retired: not 0 once the file was removed (its readers must look for a new one)
//   36      28    zeros
//   64            records, one per commit, up to kFileSize:
//     0     4     N, the number of pages (at most kMaxRecordPages), with a flag in its top bits:
//                 0x80000000 opens a commit, 0x40000000 closes the one opened last (N is 0 then)
//     4     4N    the page numbers
//     4+4N  4     CRC-32 of the record's bytes before it, seeded with the salt
//
// Invariants: records are appended and End moved only under the database file's header lock, by a
// process that has read every record before End; a record is complete before End covers it, so a
// process that dies while appending leaves no part of a record behind. A file is never emptied or
// reused: when it is full, or a writer that does not append here writes the database file (one that
// has it to itself, a recovery after a crash), the file is marked Retired and removed, and the next
// appender makes a new one. A reader remembers the file and the End it read up to; it loses track
// (and must then trust no cached page) when its file was retired, when there is no sound file, or
// when End is not where its records could end, or when a commit is opened while another is open
// (its writer died between the two records). Nothing here needs to reach the device: after a
// power loss no process holds a cached page.
// The file is outside input: its size, End and every record are checked before they are used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/core/String.h"

namespace brimlow {

class TABSPageChangeFeed {
public:
    static String PathFor(StringView bookPath);

    explicit TABSPageChangeFeed(StringView bookPath);
    ~TABSPageChangeFeed(); // unmaps; the file stays
    TABSPageChangeFeed(const TABSPageChangeFeed&) = delete;
    TABSPageChangeFeed& operator=(const TABSPageChangeFeed&) = delete;

    const String& Path() const { return FPath; }

    // Whether this object follows a file (mapped, not retired, End sound); no system call.
    bool Following() const;
    // Whether records were appended since the last CatchUp (or this object follows no file); no
    // system call.
    bool HasNews() const;
    // Appends to changed the pages written since the last call; false when track was lost (changed
    // is then incomplete; the object follows the present file from its End on when there is one).
    [[nodiscard]] bool CatchUp(std::vector<int32_t>& changed);
    // Whether a commit of another process was opened and not closed yet (as of the last CatchUp),
    // and its pages, sorted.
    bool CommitOpen() const { return FOpen; }
    const std::vector<int32_t>& OpenCommitPages() const { return FOpenPages; }
    // Appends the record that opens a commit of these pages, or the one that closes it (a new file is
    // made when there is none or it is full). Requires: the header lock, and CatchUp under the same
    // hold. False when the record could not be appended and the file could not be removed either.
    [[nodiscard]] bool OpenCommit(std::span<const int32_t> pages) { return Append(pages, kOpensFlag); }
    [[nodiscard]] bool CloseCommit() { return Append({}, kClosesFlag); }
    // Retires and removes the file: every reader loses track. False when it exists and could not be.
    bool Remove();

    static constexpr int64_t kHeaderSize = 64;
    static constexpr uint32_t kVersion = 1;
    static constexpr int64_t kFileSize = int64_t(1) << 20;
    static constexpr uint32_t kMaxRecordPages = 16384;
    static constexpr uint32_t kOpensFlag = 0x80000000u;
    static constexpr uint32_t kClosesFlag = 0x40000000u;

private:
    // Maps the file at the path (made first when create), checking its header; false when there is
    // no sound one.
    bool Map(bool create);
    void Unmap();
    uint64_t LoadEnd() const;
    bool Append(std::span<const int32_t> pages, uint32_t flag);

    String FPath;
    std::string FSysPath;
    uint8_t* FMap = nullptr;
    bool FWritable = false;
    uint32_t FSalt = 0;
    uint64_t FOffset = 0; // where the records read so far end
    std::vector<uint8_t> FRecord;
    std::vector<int32_t> FOpenPages;
    bool FOpen = false; // a commit is open
};

} // namespace brimlow
