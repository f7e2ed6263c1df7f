// What can still be read of a damaged database file, read directly from the file (never written) and
// only where the bytes prove what they are. The repair rewrite takes a table from here when the table
// cannot be copied as it stands, and the whole file when the file cannot be opened at all.
//
// Rules (the layout is drawn in ABSDiskLayout.h, record pages in ABSDiskRecordManager.h, BLOB pages in
// ABSDiskBlobManager.h):
// - Page size: the file header's when the header is sound (signature, sizes, a valid page geometry).
//   A damaged header is replaced only by proof from the page area: page 1 is the first EAM page and
//   page 2 the system directory, so exactly one page size P puts "ABSP" pages of types 2 and 4 at
//   H + 380 + P and H + 380 + 2P. When no size or more than one fits, nothing is read (20345).
//   Whether the file is encrypted is then told by page 2 (an enciphered system directory), and an
//   encrypted file is read only when its encryption header opens with the password.
// - Tables: the ones the table list names (system directory at page 2, then the table list chain;
//   when the directory does not lead to it, the one table list chain found by its pages). The list is
//   always stored plain: of its file header only the size is read.
//   A chain cut short (a page past the end, of another type or freed) gives what it held before.
// - Definitions: the metadata stream states the fields, then the indexes and the constraints, then
//   the roots of the record-page and BLOB-page indexes. A table is rebuilt when its definitions can be
//   read: from the whole stream, or, when the stream's chain is cut short (never when its bytes are
//   corrupt), from the start that is still there; the roots are never needed.
// - Rows: every page of the file that is a record page of the table (signature, type 10, the table's
//   id, not freed by its own State, no slot bit at or past the slots the definitions give a page), in
//   page order; of a page cut by the end of the file only the slots that lie whole in it. The
//   free-space map is not trusted here (it may be the damage): a page it marks free is kept and
//   counted. The record-page index is not read: a row is kept when its page is.
// - BLOB values: small items and large values found by their references, every page checked (type
//   11, not freed, whole), every size against the pages; a value is handed out only when it
//   decompresses whole (its blocks' CRC-32 where it is compressed).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "platform/core/String.h"

namespace brimlow {

class TABSPageCipher;

// A table's definitions and stored state as the salvage read them.
struct TABSSalvagedTable {
    TABSTableListItem Entry;
    std::unique_ptr<TABSBaseFieldManager> Fields; // definitions; converts disk records to memory form
    // The metadata stream past the fields: the index definitions, then the constraints. The storage side
    // reads the fields only; the table copy reads these (and refuses the table when they do not read).
    std::vector<uint8_t> IndexAndConstraintDefs;
    bool DefinitionsFromStart = false; // the metadata's chain was cut short: read from its start
    int64_t StoredCount = -1;          // the table's own count of its records; -1 when unknown
    std::vector<int64_t> LastAutoinc;  // per field; empty when the state cannot be read
    std::vector<int32_t> RecordPages;  // the table's record pages found, in page order
    int32_t RejectedPages = 0;         // pages of the table's that failed a check (their rows are lost)
    int32_t PagesMarkedFree = 0;       // record pages kept although the free-space map marks them free
    // The metadata chain the table list names for the table holds another table's definitions (its
    // record-page index leads to that table's record pages, and the table's stored state counts another
    // number of fields). DefinitionsFrom is then the first page of the chain the definitions were taken
    // from instead (the one whose index leads to this table's pages and whose fields the state counts),
    // or -1 when no chain does: the table then has no record pages here.
    bool ListedDefinitionsForeign = false;
    int32_t DefinitionsFrom = -1;
};

// A stored BLOB value, as the table's field keeps it (blocks of the compressed BLOB stream).
struct TABSSalvagedBlob {
    int32_t NumBlocks = 0;
    int64_t UncompressedSize = 0;
    std::vector<uint8_t> Stored;
};

class TABSFileSalvage {
public:
    // Opens the file to read only and establishes its layout (above). Raises 20345 when it cannot be
    // established, 30445 when the password does not open an encrypted file.
    TABSFileSalvage(StringView fileName, std::string_view password);
    ~TABSFileSalvage();
    TABSFileSalvage(const TABSFileSalvage&) = delete;
    TABSFileSalvage& operator=(const TABSFileSalvage&) = delete;

    int32_t PageSize() const { return FPageSize; }
    // The header's page geometry was unusable (or disagreed with the pages): the page size is the one
    // the pages prove.
    bool HeaderRepaired() const { return FHeaderRepaired; }
    int64_t FileSize() const { return FFileSize; }

    // The tables the table list names, in stored order; when the system directory does not lead to a
    // table list that reads, the list is the one chain of its pages that starts on a page and reads.
    // Raises 20346 when no table list can be read.
    // When the list's chain is cut short inside an entry whose name is left, the rest of that entry is
    // taken from the pages: the one metadata chain (and the one stored-state chain) that starts on a page
    // and that no other table owns, and the one table id of record pages no other table owns. Where
    // more than one fits, nothing is guessed (no metadata: the table is left out; no id: no rows).
    std::vector<TABSTableListItem> Tables();
    // Whether Tables() completed this table's entry from the pages.
    bool FoundByPages(const TABSTableListItem& entry) const;
    // Whether Tables() found the table list by its pages (the system directory did not lead to it).
    bool ListFoundByPages() const { return FListFoundByPages; }
    // A table's field definitions, stored state and record pages. Raises 20347 when its field
    // definitions cannot be read. Definitions whose record-page index leads to another table's record
    // pages and whose count of fields the table's stored state does not have are not the table's: then
    // the metadata chain of another entry of the list whose index leads to this table's pages and whose
    // fields the state counts gives them (two tables' chains exchanged), else the table keeps no rows.
    std::unique_ptr<TABSSalvagedTable> ReadTable(const TABSTableListItem& entry);
    // Calls visit(memoryRecord, pageNo, slot) for every record of the table's pages that lies whole
    // in the file, in page then slot order; the memory record's BLOB slots hold the stored
    // references (no cache). Stops when visit answers false.
    void ForEachRecord(const TABSSalvagedTable& table,
                       const std::function<bool(const uint8_t* memoryRecord, int32_t pageNo, int32_t slot)>& visit);
    // The stored value of a BLOB field of a memory record: nullopt with why set when it cannot be
    // read whole; an empty value (no blocks, size 0) when nothing is stored.
    std::optional<TABSSalvagedBlob> ReadBlob(const TABSSalvagedTable& table, const uint8_t* memoryRecord,
                                             int32_t fieldNo, std::string& why);

private:
    struct TPage; // one page as read: its bytes, how many of them the file holds
    bool EstablishLayout(std::string_view password);
    bool PagesProve(const std::vector<uint8_t>& head, int64_t pageSize) const;
    // Reads page p: false when it is outside the file or (encrypted) does not decipher.
    bool ReadPage(int32_t p, TPage& page, bool direct = false);
    // The stored header of page p (kDiskPageHeaderSize bytes, never enciphered): false when the file
    // does not hold it whole.
    bool ReadPageHeader(int32_t p, uint8_t* header);
    // A page of the type that is not freed and lies whole in the file.
    bool ReadWholePageOfType(int32_t p, uint16_t type, TPage& page, bool direct = false);
    // An internal file's content: decompressed when whole; cut reports a chain cut short (the stored
    // bytes up to there in `stored`).
    bool ReadInternalFile(int32_t start, uint16_t type, std::vector<uint8_t>& content, bool& cut,
                          uint8_t& algorithm, std::vector<uint8_t>& stored);
    bool PageMarkedFree(int32_t p);
    bool CompleteByPages(TABSTableListItem& item, const std::vector<TABSTableListItem>& known);
    int32_t SingleChainStart(uint16_t type, const std::set<int32_t>& owned);
    bool ReadStoredBlob(int32_t pageNo, uint16_t itemNo, TABSSalvagedBlob& blob, std::string& why);
    bool ReadLargeBlob(int32_t first, TABSSalvagedBlob& blob, std::string& why);
    bool LooksLarge(int32_t first);
    // Definitions read from a metadata stream (fields, then the index and constraint definitions).
    bool ReadDefinitions(const std::vector<uint8_t>& metadata, TABSSalvagedTable& t);
    // The table that owns the record pages the record-page index stored at the end of the metadata
    // stream leads to (the owner of the first page its first leaf names); -1 when that cannot be read.
    int32_t RecordIndexOwner(const std::vector<uint8_t>& indexAndConstraintDefs);

    TABSDatabaseFile F;
    int64_t FFileSize = 0;
    int64_t FBase = 0;      // H
    int64_t FFirstPage = 0; // H + 380
    int32_t FPageSize = 0;
    int32_t FDataSize = 0;  // D
    int32_t FPageCount = 0; // pages that begin inside the file (the last one may be cut)
    bool FHeaderRepaired = false;
    std::vector<TABSTableListItem> FListed; // what Tables() answered last
    bool FEncrypted = false;
    std::unique_ptr<TABSPageCipher> FCipher;
    // Free-space pages read so far: page number -> its data bytes (empty when it cannot be read).
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> FPFSPages;
    std::vector<std::string> FFoundByPages; // names of the entries Tables() completed from the pages
    bool FListFoundByPages = false;
};

} // namespace brimlow
