// A table list that names a table by an ID its record pages do not carry (one byte of the list
// changed): the table is refused when it is opened, before anything can be written into it, and the
// file stays as it was. The damage is made by hand from the file layout at page size 4096: page p starts
// at 380 + p * 4096; the system directory (page 2) lists 5-byte items {FileID, FirstPageNo} from data
// offset 50 (page header 40, file header 10), the table list (FileID 1) one 272-byte item per table
// from data offset 50 of its first page: a length byte and the name, then TableID at +256.
#include <gtest/gtest.h>

#include "dbengine/storage/ABSDatabaseCheck.h"
#include "platform/core/Endian.h"
#include "testing/BookFile.h"
#include "testing/EngineErrors.h"
#include "PageStoreTestSupport.h"

namespace brimlow {
namespace damaged_table_list_test {

using namespace brimlow::testing;

constexpr int32_t kPage = 4096;

size_t PageAt(int32_t p) { return 380 + size_t(p) * kPage; }

// The offset of the TableID of the named table in the list.
size_t TableIDOffset(const std::vector<uint8_t>& file, const std::string& name) {
    const size_t item = TableListItem(file, kPage, name);
    if (item == 0) ADD_FAILURE() << name << " is not in the table list";
    return item == 0 ? 0 : item + 256;
}

TEST(DamagedTableList, ATableWhoseRecordPagesCarryAnotherIDIsRefusedAtOpenAndTheFileStaysAsItWas) {
    TempDir dir;
    const String file = dir.File("book.qbk");
    BookFile::Create(file, kPage);
    {
        BookFile book(file);
        for (int32_t id = 1; id <= 5; ++id) {
            BookRecipe r;
            r.ID = id;
            r.Name = "recipe " + std::to_string(id);
            r.Blobs[0] = std::string(300, char('a' + id));
            book.Insert(r);
        }
    }
    const std::vector<uint8_t> pristine = ReadAllBytes(file);
    // One bit of Recipes' TableID: Settings, created after it, may then carry that ID; and a byte of
    // it set to 255.
    for (const uint8_t mask : {uint8_t(1), uint8_t(2), uint8_t(0xFF)}) {
        SCOPED_TRACE(int(mask));
        std::vector<uint8_t> damaged = pristine;
        damaged[TableIDOffset(damaged, "Recipes")] ^= mask;
        WriteAllBytes(file, damaged);
        {
            BookFile book(file, false, u"");
            EXPECT_EQ(NativeErrorOf([&] { book.OpenTable(u"Recipes"); }), 20153);
            book.OpenTable(u"Settings"); // the other table is sound
        }
        EXPECT_EQ(ReadAllBytes(file), damaged);
        EXPECT_FALSE(CheckDatabaseFile(file).Ok()) << "the file check names the damage as well";
    }
    // The sound list: the table opens and takes a row.
    WriteAllBytes(file, pristine);
    BookFile book(file);
    BookRecipe r;
    r.ID = 6;
    book.Insert(r);
    EXPECT_TRUE(book.FindID(6));
}

} // namespace damaged_table_list_test
} // namespace brimlow
