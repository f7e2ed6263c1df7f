// A write the engine refuses leaves the book byte for byte as it was and nothing beside it (no journal,
// no redo log): it is refused before anything is written, or what was written is taken back before
// the error is raised.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "dbengine/storage/ABSRollbackJournal.h"
#include "platform/core/Files.h"
#include "testing/BookFile.h"

namespace brimlow {
namespace refused_write_test {

using namespace brimlow::testing;

BookRecipe Recipe(int32_t id, size_t blobSize) {
    std::mt19937 rng(static_cast<uint32_t>(id));
    BookRecipe r;
    r.ID = id;
    r.Name = "recipe " + std::to_string(id);
    r.Blobs[0] = RvfLike(rng, blobSize);
    r.Blobs[3] = RvfLike(rng, 40);
    return r;
}

bool LeftBeside(const String& book) {
    for (const String& f : {TABSRollbackJournal::PathFor(book), TABSRedoLog::PathFor(book)})
        if (FileExists(f) && FileSize(f) > 0) return true;
    return false;
}

class RefusedWrite : public ::testing::Test {
protected:
    void SetUp() override {
        BookFile::Create(File, 512);
        BookFile book(File);
        for (int32_t id = 1; id <= 5; ++id) book.Insert(Recipe(id, 700));
    }
    TempDir Dir;
    const String File = Dir.File("book.qbk");
};

// A session that asked only to read: every kind of write is refused at once with the read-only error,
// before a page, a map, a journal or a log is touched; reading goes on.
TEST_F(RefusedWrite, AReadOnlySessionIsRefusedUpFrontAndLeavesNothing) {
    const std::vector<uint8_t> before = ReadAllBytes(File);
    BookOpenOptions options;
    options.ReadOnly = true;
    const struct {
        const char* rule;
        std::function<void(BookFile&)> write;
    } writes[] = {
        {"insert", [](BookFile& b) { b.Insert(Recipe(10, 3000)); }},
        {"update of a value",
         [](BookFile& b) {
             ASSERT_TRUE(b.FindID(2));
             b.SetBlob(kRecipesBlobFields[0], std::string(5000, 'u'));
             (void)b.Post(false);
         }},
        {"delete",
         [](BookFile& b) {
             ASSERT_TRUE(b.FindID(3));
             (void)b.Table().DeleteRecord(&b.Cursor());
         }},
        {"empty the table", [](BookFile& b) { b.EmptyTable(u"Recipes"); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.rule);
        {
            BookFile book(File, options);
            EXPECT_EQ(NativeErrorOf([&] { w.write(book); }), kABSReadOnlyWriteError);
            book.OpenTable(u"Recipes");
            EXPECT_TRUE(book.FindID(3)) << "reading goes on";
            EXPECT_FALSE(LeftBeside(File));
        }
        EXPECT_EQ(ReadAllBytes(File), before);
        EXPECT_FALSE(LeftBeside(File));
    }
}

} // namespace refused_write_test
} // namespace brimlow
