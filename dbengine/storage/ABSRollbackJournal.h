// The rollback journal of a database file: a file beside it (the file's name plus "-journal", mode
// 0600) that holds, while a commit writes the database file, the earlier bytes of everything the
// commit changes, so that a commit cut short by a process kill or a power loss is undone at the next
// open. Bytes of pages are copied as the file stores them (an encrypted file's pages stay enciphered).
//
// Layout (little-endian):
//
//   offset  size  meaning
//   0       8     "ROLLBACK"
//   8       4     format version, 2
//   12      4     PageSize of the database file
//   16      4     N, the number of page records; 0xFFFFFFFF: open (see below)
//   20      8     size of the database file before the commit
//   28      8     H, size of the header area (the bytes before page 0)
//   36      4     the file header's State before the commit
//   40      4     salt: random per journal, seeds every checksum below
//   44      4     CRC-32 of bytes 0..43, seeded with 0
//   48      H     the header area before the commit
//   48+H    4     CRC-32 of the header area, seeded with the salt
//   then N records of 16 + L bytes: page number (4), offset in the page (4), L (4), the L bytes at that
//   offset before the commit (1 <= L, offset + L <= PageSize), CRC-32 of the 12 + L bytes before it
//   seeded with the salt (4). A record holds the run of a page's bytes that the commit changes; a page
//   cut off is held whole.
//
// A journal is complete when its header, header area and every record check out; anything less was
// cut short before the database file was touched and is ignored. An open journal is one a
// transaction appends to while it writes changed pages to the database file ahead of its commit: its
// records are those that follow the header area up to the first that does not check out (each
// batch reaches the device before the pages it covers are written; a torn or stale record, which its
// salted CRC-32 gives away, ends the list). Before the commit writes the database file, the journal is
// sealed: its header rewritten (one sector) with N, so that once the commit stands a journal that a
// later one overwrote in part is incomplete rather than a prefix. A complete journal applies only while
// the database file's header still carries the State recorded here: every commit stores State + 1 in
// its last header write, so a journal left behind by a finished commit is recognised as spent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/String.h"

namespace brimlow {

struct TABSJournalPage {
    int32_t PageNo = 0;
    int32_t Offset = 0;         // of Bytes in the page
    std::vector<uint8_t> Bytes; // the page's bytes there before the commit
};

struct TABSJournalImage {
    int32_t PageSize = 0;
    int64_t OriginalSize = 0;
    int32_t HeaderState = 0;
    std::vector<uint8_t> HeaderArea;
    std::vector<TABSJournalPage> Pages;
};

class TABSRollbackJournal {
public:
    // The journal of the database file at bookPath.
    static String PathFor(StringView bookPath);

    explicit TABSRollbackJournal(StringView bookPath);
    ~TABSRollbackJournal(); // closes; the file stays
    TABSRollbackJournal(const TABSRollbackJournal&) = delete;
    TABSRollbackJournal& operator=(const TABSRollbackJournal&) = delete;

    const String& Path() const { return FPath; }
    // Writes the image as the whole journal. With sync, the journal (and, when this call created it,
    // its folder) reaches the device before the call returns. Raises 20311 when the journal cannot be
    // created or written.
    void Write(const TABSJournalImage& image, bool sync);
    // Writes the image as an open journal, to which Append adds records (synced like Write).
    void Begin(const TABSJournalImage& image, bool sync);
    // Adds records after the last ones Begin or Append wrote. Raises 20311 when the journal cannot be
    // written, or when this object began no open journal (or cleared it since).
    void Append(const std::vector<TABSJournalPage>& pages, bool sync);
    // Closes the open journal: its header names the records written, so that from now on a journal
    // damaged anywhere (a later journal written over it in part) is incomplete. Raises like Append.
    // Requires: the records on the device (synced) before the book is written past them.
    void Seal(bool sync);
    // Empties the journal (it then holds no commit); with sync that reaches the device. Raises 20311
    // when a sync was asked for and the journal cannot be emptied.
    void Clear(bool sync = false);
    // Spoils the magic of the journal this object wrote: it then holds no commit, and its file keeps
    // its size and blocks (without a sync; a journal whose State is past is spent anyway).
    void Invalidate();
    // Puts what was written to the journal (its spoilt magic, its cut) on the device, through this
    // object's handle or, when it has none, the file by its name. Raises 20311.
    void Sync();
    // Closes the journal's handle (the next write opens the file again).
    void Close();
    // Closes the journal and removes its file.
    void Remove();
    // The journal's content when it is complete; nothing when it is missing, empty or incomplete.
    // pageSize and headerAreaSize are the database file's: a journal of other geometry is incomplete.
    std::optional<TABSJournalImage> Read(int32_t pageSize, int64_t headerAreaSize);
    // Whether the file exists with content (without reading it).
    bool HasContent() const;

private:
    bool OpenForWriting(bool& created);
    void WriteImage(const TABSJournalImage& image, bool sync, bool open);
    void WriteAt(const std::vector<uint8_t>& out, int64_t offset, bool sync, bool created);

    String FPath;
    std::string FSysPath;
    int FFd = -1;
    bool FHasContent = false; // this object wrote content not cleared since
    uint32_t FSalt = 0;       // of the last write
    bool FSaltDrawn = false;
    int64_t FAppendAt = -1; // where the next record of an open journal goes (-1: none open)
    uint32_t FOpenRecords = 0; // the records an open journal holds
    std::vector<uint8_t> FOpenHeader; // its header as written
};

} // namespace brimlow
