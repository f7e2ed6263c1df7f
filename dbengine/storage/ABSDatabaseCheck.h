// An independent check of a closed database file against its layout (ABSDiskLayout.h): it reads the
// file directly, without the page manager, and reports every inconsistency it finds.
//
// Checked: the three header areas; the file size equals the page area; every PFS and EAM page has its
// type; system pages are marked used and nothing past the end is; LastUsedPageNo is the highest used
// page that is not a system page; no extent is marked full unless all its pages are used, and extents
// past the end are unmarked; used pages carry a page header and were not freed; the system directory,
// the table list, the active sessions file and each table's metadata, most-updated and locks files are
// chains of used pages of their type, of exactly the length their size needs, sharing no page.
// Tables: the metadata and most-updated state are read; the record pages against the record-page
// index (type, owner, records per page) and the stored record count; every BLOB reference against its
// item on a page of the BLOB-page index or its large value (first page, page list, data pages, the
// page count its size needs); the BLOB-page index's values against the bytes the items take, no item
// without a reference; every index with one entry per record, in key order (keys made from the
// records). Each page belongs to one structure; in a file with tables a used page of none is a leak.
//
// Encrypted files: with the password every enciphered page is deciphered, must name the file's
// algorithm and match the CRC-32 in its header, and the system files are walked as above; without it
// (or with a wrong one, which is a problem) only what is stored clear is checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/String.h"

namespace brimlow {

// Where the pages of a file go, by the structure the check found each in; every page of the page area
// is counted once (system pages and unowned pages in the report's own counts).
struct TABSPageCensus {
    int32_t FreePages = 0;          // pages of the page area not marked used
    int32_t InternalFilePages = 0;  // system directory, table list, sessions, metadata, state and locks files
    int32_t RecordPages = 0;
    int64_t Records = 0;            // records on those pages
    int64_t RecordSlots = 0;        // records those pages can hold
    int32_t BlobPages = 0;          // BLOB pages: small values, large values and their page lists
    int64_t BlobValueBytes = 0;     // bytes of the values stored on them (as stored, compressed or not)
    int32_t PageIndexPages = 0;     // every page of the record-page and BLOB-page indexes
    int32_t IndexLeafPages = 0;     // leaves of the record indexes
    int32_t IndexNodePages = 0;     // nodes of the record indexes
    int64_t IndexEntries = 0;       // entries on those leaves
    int64_t IndexEntryBytes = 0;    // bytes those entries take on their leaves
};

struct TABSDatabaseCheckReport {
    std::vector<std::string> Problems; // empty for a consistent file (at most 100 are kept)
    int32_t TotalPageCount = 0;
    int32_t UsedPageCount = 0;   // used pages that are not system pages
    int32_t SystemPageCount = 0; // PFS and EAM pages
    int32_t InternalFileCount = 0;
    int32_t TableCount = 0;
    int32_t UnownedPageCount = 0;    // used pages of no structure (after every table was walked)
    int32_t EncipheredPageCount = 0; // enciphered pages deciphered and checked against their CRC
    bool ContentChecked = true;      // false for an encrypted file checked without its password
    TABSPageCensus Census;           // complete when ContentChecked and the tables were all walked
    // Each table's own count of its records, as its stored state says, for the tables whose state could
    // be read (the pages may hold fewer: a problem then says so).
    struct TStoredCount {
        std::string Table;
        int32_t Records = 0;
    };
    std::vector<TStoredCount> StoredCounts;
    bool Ok() const { return Problems.empty(); }
};

// Never raises for a damaged file: every finding is a problem of the report (a file that cannot be
// opened too). The password is used for encrypted files only.
TABSDatabaseCheckReport CheckDatabaseFile(StringView fileName, std::string_view password = {});

} // namespace brimlow
