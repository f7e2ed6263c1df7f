// A table whose record-page index is damaged so that its leaf lists a record page twice, or out of
// order: a walk along the file would come back to pages it passed and run without end (the same rows
// again and again). Every walk stops instead with the damaged-index error. The damage is made by hand
// from the layout at page size 512 (a Recipes row fills a record page alone): page p starts at
// 380 + p * 512, its type is at +8 and its data at +40; a B-tree page's data holds IsLeaf at +1,
// KeyPrefixSize at +12, EntryCount at +14, PagePrefixSize at +16 and then the entries, each a 4-byte
// page number and its 2-byte record count in the record-page index.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "dbengine/storage/ABSDiskRecordManager.h"
#include "platform/core/Endian.h"
#include "testing/BookFile.h"
#include "testing/EngineErrors.h"
#include "PageStoreTestSupport.h"

namespace brimlow {
namespace damaged_record_page_index_test {

using namespace brimlow::testing;

constexpr int32_t kPage = 512;
constexpr int32_t kRows = 30;

size_t PageAt(int32_t p) { return 380 + size_t(p) * kPage; }

// A book at kPage with kRows recipes named "recipe <id>".
void MakeBookOfRows(const String& file) {
    BookFile::Create(file, kPage);
    BookFile book(file);
    for (int32_t id = 1; id <= kRows; ++id) {
        BookRecipe r;
        r.ID = id;
        r.Name = "recipe " + std::to_string(id);
        book.Insert(r);
    }
}

// Where the record-page index leaf of Recipes keeps its entries: the leaf of the B-tree whose keys
// are the record pages (the Recipes leaf is the one with more than one entry), and its entry count.
size_t RecordPageLeafEntries(const std::vector<uint8_t>& file, int32_t& count) {
    std::set<int32_t> recordPages;
    const auto pages = static_cast<int32_t>((file.size() - 380) / kPage);
    for (int32_t p = 0; p < pages; ++p)
        if (LoadLE<uint16_t>(file.data() + PageAt(p) + 8) == ptTableRecord) recordPages.insert(p);
    for (int32_t p = 0; p < pages; ++p) {
        const uint8_t* d = file.data() + PageAt(p) + 40;
        if (LoadLE<uint16_t>(file.data() + PageAt(p) + 8) != ptTableIndex || d[1] != 1 || LoadLE<uint16_t>(d + 12) != 4)
            continue;
        count = LoadLE<uint16_t>(d + 14);
        const size_t entries = PageAt(p) + 40 + 18 + LoadLE<uint16_t>(d + 16);
        bool all = count > 1;
        for (int32_t i = 0; i < count && all; ++i) all = recordPages.contains(LoadLE<int32_t>(file.data() + entries + 6 * size_t(i)));
        if (all) return entries;
    }
    ADD_FAILURE() << "no record-page index leaf of Recipes";
    return 0;
}

TEST(DamagedRecordPageIndex, AWalkThatWouldComeBackToAPageItPassedStopsWithTheDamagedIndexError) {
    TempDir dir;
    const String file = dir.File("book.qbk");
    MakeBookOfRows(file);
    const std::vector<uint8_t> sound = ReadAllBytes(file);
    int32_t count = 0;
    const size_t entries = RecordPageLeafEntries(sound, count);
    ASSERT_EQ(count, kRows);
    const auto key = [&](const std::vector<uint8_t>& f, int32_t i) { return LoadLE<int32_t>(f.data() + entries + 6 * size_t(i)); };
    const auto setKey = [&](std::vector<uint8_t>& f, int32_t i, int32_t pageNo) { StoreLE<int32_t>(f.data() + entries + 6 * size_t(i), pageNo); };
    const struct {
        const char* rule;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"a page listed twice", [&](std::vector<uint8_t>& f) { setKey(f, 2, key(f, 1)); }},
        {"the first page listed again last", [&](std::vector<uint8_t>& f) { setKey(f, count - 1, key(f, 0)); }},
        {"two pages out of order",
         [&](std::vector<uint8_t>& f) {
             const int32_t a = key(f, 10);
             setKey(f, 10, key(f, 11));
             setKey(f, 11, a);
         }},
    };
    // Each walk is bounded here far above the rows the table holds: one that reaches the bound ran
    // in a circle.
    constexpr int32_t kBound = 20 * kRows;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        std::vector<uint8_t> damaged = sound;
        c.damage(damaged);
        const String copy = dir.File("damaged.qbk");
        WriteAllBytes(copy, damaged);
        BookOpenOptions readOnly;
        readOnly.ReadOnly = true;
        BookFile book(copy, readOnly);
        TABSLocalCursor& cursor = book.Cursor();
        // Record by record, as a dump or a dataset reads the table.
        int32_t rows = 0;
        EXPECT_EQ(NativeErrorOf([&] {
                      cursor.FIndexID = -1;
                      cursor.FirstPosition = true;
                      while (rows < kBound && cursor.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK)
                          ++rows;
                  }),
                  20035);
        EXPECT_LE(rows, kRows);
        // Page by page, as a scan of a statement reads it.
        TABSNavigationInfo info;
        info.FirstPosition = true;
        rows = 0;
        EXPECT_EQ(NativeErrorOf([&] {
                      (void)book.Table().DiskRecordManager()->WalkStoredRecords(
                          book.Session().SessionID, info, [&](const TABSStoredRecordRun& run) {
                              rows += static_cast<int32_t>(run.Slots.size());
                              return rows < kBound ? -1 : 0;
                          });
                  }),
                  20035);
        EXPECT_LE(rows, kRows);
    }
}

// A record page in the middle that names another table (its header's ObjectID, at +22): a step from it
// treats it as a page removed since and goes on from its neighbour, forward and backward alike; a walk
// backward once started over at the end and came round to it again without end.
TEST(DamagedRecordPageIndex, APageOfAnotherTableIsPassedInBothDirections) {
    TempDir dir;
    const String file = dir.File("book.qbk");
    MakeBookOfRows(file);
    std::vector<uint8_t> damaged = ReadAllBytes(file);
    int32_t count = 0;
    const size_t entries = RecordPageLeafEntries(damaged, count);
    ASSERT_EQ(count, kRows);
    const int32_t middle = LoadLE<int32_t>(damaged.data() + entries + 6 * size_t(kRows / 2));
    StoreLE<int32_t>(damaged.data() + PageAt(middle) + 22, 123456);
    WriteAllBytes(file, damaged);
    BookOpenOptions readOnly;
    readOnly.ReadOnly = true;
    BookFile book(file, readOnly);
    TABSLocalCursor& cursor = book.Cursor();
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        cursor.FIndexID = -1;
        cursor.FirstPosition = forward;
        cursor.LastPosition = !forward;
        int32_t rows = 0;
        TABSGetRecordResult r = TABSGetRecordResult::grrOK;
        while (rows < 20 * kRows &&
               (r = cursor.GetRecordBuffer(forward ? TABSGetRecordMode::grmNext : TABSGetRecordMode::grmPrior)) ==
                   TABSGetRecordResult::grrOK)
            ++rows;
        EXPECT_EQ(r, forward ? TABSGetRecordResult::grrEOF : TABSGetRecordResult::grrBOF);
        EXPECT_LE(rows, kRows);
    }
}

} // namespace damaged_record_page_index_test
} // namespace brimlow
