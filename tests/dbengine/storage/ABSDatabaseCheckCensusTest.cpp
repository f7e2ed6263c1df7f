// The file check's census of pages: every page of a book counted once, by the structure that holds it,
// against an independent reading of the same file by python3.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "dbengine/storage/ABSDatabaseCheck.h"
#include "platform/core/String.h"
#include "testing/BookFile.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace database_check_census_test {

using namespace brimlow::testing;

// Reads a small file (one PFS page: pages 0 and 1 are its system pages) by the file layout alone:
// prints the free pages, the used pages of types 10, 11 and 12, and the entries on B-tree leaves whose
// keys are not 4-byte page numbers (the record index's leaves).
constexpr const char* kCensusByLayout = R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
ps = struct.unpack_from('<H', d, 26)[0]
n = struct.unpack_from('<i', d, 30)[0]
base = 380
assert n <= (ps - 40) * 8 and len(d) == base + n * ps
pfs = d[base + 40: base + ps]
free = rec = blob = tree = entries = 0
for p in range(2, n):
    if not (pfs[p // 8] >> (p % 8)) & 1:
        free += 1
        continue
    o = base + p * ps
    t = struct.unpack_from('<H', d, o + 8)[0]
    if t == 10: rec += 1
    elif t == 11: blob += 1
    elif t == 12:
        tree += 1
        b = o + 40
        if d[b + 1] and struct.unpack_from('<H', d, b + 12)[0] != 4:
            entries += struct.unpack_from('<H', d, b + 14)[0]
print(free, rec, blob, tree, entries)
)";

// Record slots by the record page layout, M = trunc((PageSize - 41) / (R + 0.125)) per page: Settings
// (R = 1 + 2 + 6) has one page; Recipes (R = 2 + 4 + 4 + 2 + 2 + 256 + 4 * 6 + 1 + 4 = 299) holds 1 record
// a page at 512 and 13 at 4096 (24 pages for 300 rows).
struct CensusCase {
    int32_t PageSize;
    int64_t RecordSlots;
    bool IndexHasNodes; // 300 entries of 11 bytes outgrow one leaf at 512, not at 4096
};

class DatabaseCheckCensus : public ::testing::TestWithParam<CensusCase> {};

TEST_P(DatabaseCheckCensus, EveryPageIsCountedOnceByTheStructureThatHoldsIt) {
    const int32_t pageSize = GetParam().PageSize;
    TempDir dir;
    const String file = dir.File("census.qbk");
    BookFile::Create(file, pageSize);
    constexpr int32_t kRows = 300;
    int64_t valueBytes = 0;
    {
        BookFile book(file);
        for (int32_t id = 1; id <= kRows; ++id) {
            BookRecipe r;
            r.ID = id;
            r.Name = "recipe " + std::to_string(id);
            r.Blobs[0] = std::string(size_t(40 + id % 200), 'a');
            if (id % 25 == 0) r.Blobs[1] = std::string(size_t(3 * pageSize), 'b'); // a large value
            valueBytes += int64_t(r.Blobs[0].size() + r.Blobs[1].size());
            book.Insert(r);
        }
    }
    const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
    ASSERT_TRUE(report.Ok()) << report.Problems.front();
    const TABSPageCensus& c = report.Census;
    EXPECT_EQ(int64_t(c.FreePages) + c.InternalFilePages + c.RecordPages + c.BlobPages + c.PageIndexPages +
                  c.IndexLeafPages + c.IndexNodePages + report.SystemPageCount + report.UnownedPageCount,
              report.TotalPageCount);
    EXPECT_EQ(report.UnownedPageCount, 0);
    EXPECT_EQ(c.Records, kRows + 1) << "the recipes and the Settings row";
    EXPECT_EQ(c.RecordSlots, GetParam().RecordSlots);
    EXPECT_EQ(c.IndexEntries, kRows);
    EXPECT_EQ(c.IndexEntryBytes, kRows * (5 + 6)) << "idxID: a flag byte and an Int32, then a 6-byte record id";
    EXPECT_EQ(c.BlobValueBytes, valueBytes) << "small values and large ones, stored as they are";
    EXPECT_EQ(c.IndexNodePages > 0, GetParam().IndexHasNodes);

    ChildProcess layout({"/usr/bin/python3", "-c", kCensusByLayout, Utf16ToUtf8(file)});
    std::istringstream line(layout.ReadLine());
    ASSERT_EQ(layout.Finish(), 0);
    int64_t free = -1, records = -1, blobs = -1, trees = -1, entries = -1;
    line >> free >> records >> blobs >> trees >> entries;
    EXPECT_EQ(report.SystemPageCount, 2);
    EXPECT_EQ(c.FreePages, free);
    EXPECT_EQ(c.RecordPages, records);
    EXPECT_EQ(c.BlobPages, blobs);
    EXPECT_EQ(int64_t(c.PageIndexPages) + c.IndexLeafPages + c.IndexNodePages, trees);
    EXPECT_EQ(c.IndexEntries, entries);
}

std::string ReadFileBytes(const String& file) {
    std::ifstream in(Utf16ToUtf8(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const String& file, const std::string& bytes) {
    std::ofstream(Utf16ToUtf8(file), std::ios::binary | std::ios::trunc) << bytes;
}

// Each table's own count of its records is read from its stored state, also when its record pages are
// gone (zeroed: the page type at byte 8 of a page's header, 10 for record pages).
TEST(DatabaseCheckStoredCounts, TheTablesOwnCountsAreReadWhenTheirPagesAreNot) {
    TempDir dir;
    const String file = dir.File("counts.qbk");
    BookFile::Create(file, 512);
    {
        BookFile book(file);
        for (int32_t id = 1; id <= 20; ++id) {
            BookRecipe r;
            r.ID = id;
            r.Name = "recipe " + std::to_string(id);
            book.Insert(r);
        }
    }
    auto counts = [](const TABSDatabaseCheckReport& report) {
        std::vector<std::pair<std::string, int32_t>> out;
        for (const auto& c : report.StoredCounts) out.emplace_back(c.Table, c.Records);
        return out;
    };
    const std::vector<std::pair<std::string, int32_t>> expected = {{"Recipes", 20}, {"Settings", 1}};
    EXPECT_EQ(counts(CheckDatabaseFile(file)), expected);

    std::string bytes = ReadFileBytes(file);
    int zeroed = 0;
    for (size_t at = 380; at + 512 <= bytes.size(); at += 512)
        if (static_cast<uint8_t>(bytes[at + 8]) == 10 && bytes[at + 9] == 0) {
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 512), '\0');
            ++zeroed;
        }
    ASSERT_GE(zeroed, 20);
    WriteFileBytes(file, bytes);
    const TABSDatabaseCheckReport damaged = CheckDatabaseFile(file);
    EXPECT_FALSE(damaged.Ok());
    EXPECT_EQ(counts(damaged), expected);
}

INSTANTIATE_TEST_SUITE_P(PageSizes, DatabaseCheckCensus, ::testing::Values(CensusCase{512, 51 + 300 * 1, true},
                                                                        CensusCase{4096, 444 + 24 * 13, false}));

} // namespace database_check_census_test
} // namespace brimlow
