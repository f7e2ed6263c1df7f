// A table whose stored record count (the last 4 bytes of its most-updated file) disagrees with what its
// record page index holds: the table is refused when it is opened, before a write can carry the wrong
// count on (a count of -1 brought to 0 by an insert hides every row), and the file stays as it was.
// The damage is made by hand from the file layout at page size 512: page p starts at 380 + p * 512; the
// system directory (page 2) lists 5-byte items {FileID, FirstPageNo} from data offset 50 (page header
// 40, file header 10); the table list (FileID 1) holds one 272-byte item per table from data offset 50,
// a length byte and the name, then MostUpdatedFilePageNo at +264. An internal file's stored size is at
// data offset 1 and its content starts at data offset 10.
#include <gtest/gtest.h>

#include "platform/core/Endian.h"
#include "testing/BookFile.h"
#include "testing/EngineErrors.h"
#include "PageStoreTestSupport.h"

namespace brimlow {
namespace damaged_record_count_test {

using namespace brimlow::testing;

constexpr int32_t kPage = 512;

size_t PageAt(int32_t p) { return 380 + size_t(p) * kPage; }

// The offset of the stored record count of the named table: the last four bytes of its most-updated file.
size_t RecordCountOffset(const std::vector<uint8_t>& file, const std::string& name) {
    const size_t item = TableListItem(file, kPage, name);
    if (item == 0) {
        ADD_FAILURE() << name << " is not in the table list";
        return 0;
    }
    const int32_t mostUpdated = LoadLE<int32_t>(file.data() + item + 264);
    const int32_t size = LoadLE<int32_t>(file.data() + PageAt(mostUpdated) + 40 + 1);
    EXPECT_LE(size, kPage - 50) << "the most-updated file fits its first page";
    return PageAt(mostUpdated) + 50 + size_t(size) - 4;
}

TEST(DamagedRecordCount, AStoredCountTheRecordPagesDoNotHoldIsRefusedAtOpenAndTheFileStaysAsItWas) {
    TempDir dir;
    const String file = dir.File("book.qbk");
    BookFile::Create(file, kPage);
    {
        BookFile book(file);
        for (int32_t id = 1; id <= 6; ++id) {
            BookRecipe r;
            r.ID = id;
            r.Name = "recipe " + std::to_string(id);
            r.Blobs[0] = std::string(300, char('a' + id));
            book.Insert(r);
        }
    }
    const std::vector<uint8_t> pristine = ReadAllBytes(file);
    const size_t at = RecordCountOffset(pristine, "Recipes");
    ASSERT_EQ(LoadLE<int32_t>(pristine.data() + at), 6);
    // -1: an insert makes it 0 and every row reads as gone; 0: no row reads; 5 and 7: a count that a
    // delete of the last rows would bring to 0 too early, or never.
    for (const int32_t count : {-1, 0, 5, 7}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> damaged = pristine;
        StoreLE<int32_t>(damaged.data() + at, count);
        WriteAllBytes(file, damaged);
        {
            BookFile book(file, false, u"");
            EXPECT_EQ(NativeErrorOf([&] { book.OpenTable(u"Recipes"); }), 20292);
            book.OpenTable(u"Settings"); // the other table is sound
        }
        EXPECT_EQ(ReadAllBytes(file), damaged);
    }
    // The sound count: the table opens, takes a row and reads every one.
    WriteAllBytes(file, pristine);
    BookFile book(file);
    BookRecipe r;
    r.ID = 7;
    book.Insert(r);
    for (int32_t id = 1; id <= 7; ++id) EXPECT_TRUE(book.FindID(id)) << id;
}

} // namespace damaged_record_count_test
} // namespace brimlow
