// The change feed of a shared book, followed by two objects on one path as two processes would: a
// reader takes the pages of every commit another appends, holds those of a commit still open, and
// loses track where it cannot show it saw every commit (no file, a retired file, a damaged record,
// a commit opened while another was open, a full file replaced). The bytes on disk are checked
// against the layout with zlib's CRC-32.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "dbengine/storage/ABSPageChangeFeed.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace page_change_feed_test {

using namespace brimlow::testing;

// The CRC-32 register the layout stores: zlib's value without its inversions on entry and exit.
uint32_t Crc(uint32_t seed, const uint8_t* p, size_t n) { return ~uint32_t(crc32(~seed & 0xFFFFFFFFu, p, uInt(n))); }

std::vector<int32_t> Take(TABSPageChangeFeed& feed, bool& tracked) {
    std::vector<int32_t> changed;
    tracked = feed.CatchUp(changed);
    return changed;
}

std::vector<uint8_t> FileBytes(const String& path, int64_t from, int64_t count) {
    std::vector<uint8_t> out(static_cast<size_t>(count));
    const int fd = ::open(FileSystemName(path).c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pread(fd, out.data(), out.size(), from), ssize_t(count));
    ::close(fd);
    return out;
}

void Poke(const String& path, int64_t at, uint8_t byte) {
    const int fd = ::open(FileSystemName(path).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &byte, 1, at), 1);
    ::close(fd);
}

struct Feeds {
    TempDir dir;
    String book = dir.File("book.qbk");
    TABSPageChangeFeed writer{book}, reader{book};
    // Both follow a file whose records they have read.
    void Start() {
        bool tracked = true;
        Take(writer, tracked);
        ASSERT_TRUE(writer.OpenCommit(std::vector<int32_t>{1}) && writer.CloseCommit());
        Take(reader, tracked);
        EXPECT_FALSE(tracked); // the first sight of a file
        EXPECT_TRUE(reader.Following());
        EXPECT_FALSE(reader.HasNews());
    }
};

TEST(PageChangeFeed, AReaderTakesThePagesOfEveryCommitAndHoldsThoseOfAnOpenOne) {
    Feeds f;
    bool tracked = true;
    Take(f.reader, tracked);
    EXPECT_FALSE(tracked) << "no file: nothing can be trusted";
    f.Start();
    ASSERT_TRUE(f.writer.OpenCommit(std::vector<int32_t>{7, 3}));
    EXPECT_TRUE(f.reader.HasNews());
    EXPECT_EQ(Take(f.reader, tracked), (std::vector<int32_t>{7, 3}));
    EXPECT_TRUE(tracked);
    EXPECT_EQ(f.reader.OpenCommitPages(), (std::vector<int32_t>{3, 7})) << "its writer may still be writing them";
    ASSERT_TRUE(f.writer.CloseCommit());
    EXPECT_EQ(Take(f.reader, tracked), std::vector<int32_t>{});
    EXPECT_TRUE(tracked);
    EXPECT_TRUE(f.reader.OpenCommitPages().empty());
    EXPECT_FALSE(f.reader.HasNews());

    // The record as the layout draws it: N with the opening flag, the pages, the CRC seeded with the salt.
    const std::vector<uint8_t> header = FileBytes(f.reader.Path(), 0, TABSPageChangeFeed::kHeaderSize);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 8), "PAGEFEED");
    EXPECT_EQ(LoadLE<uint32_t>(header.data() + 8), 1u);
    EXPECT_EQ(LoadLE<uint32_t>(header.data() + 20), Crc(0, header.data(), 20));
    const uint32_t salt = LoadLE<uint32_t>(header.data() + 12);
    // After the first commit's two records (12 + 8 bytes), this one's opening record of 16 bytes and its
    // closing record of 8.
    const int64_t at = TABSPageChangeFeed::kHeaderSize + 12 + 8;
    const std::vector<uint8_t> record = FileBytes(f.reader.Path(), at, 16 + 8);
    EXPECT_EQ(LoadLE<uint32_t>(record.data()), 0x80000002u);
    EXPECT_EQ(LoadLE<int32_t>(record.data() + 4), 7);
    EXPECT_EQ(LoadLE<int32_t>(record.data() + 8), 3);
    EXPECT_EQ(LoadLE<uint32_t>(record.data() + 12), Crc(salt, record.data(), 12));
    EXPECT_EQ(LoadLE<uint32_t>(record.data() + 16), 0x40000000u);
    EXPECT_EQ(LoadLE<uint64_t>(header.data() + 24), uint64_t(at + 24)) << "End";
}

// Each way of losing track, and the reader following again after it.
TEST(PageChangeFeed, AReaderLosesTrackWhereItCannotShowItSawEveryCommit) {
    struct Case {
        const char* Rule;
        void (*Break)(Feeds&);
    };
    const Case cases[] = {
        {"the file was removed by a writer that does not append to it",
         [](Feeds& f) { EXPECT_TRUE(f.writer.Remove()); }},
        {"a record was damaged",
         [](Feeds& f) {
             ASSERT_TRUE(f.writer.OpenCommit(std::vector<int32_t>{5}));
             Poke(f.reader.Path(), TABSPageChangeFeed::kHeaderSize + 20 + 4, 0x55);
         }},
        {"a commit was opened while another was open (its writer died)",
         [](Feeds& f) {
             ASSERT_TRUE(f.writer.OpenCommit(std::vector<int32_t>{5}));
             TABSPageChangeFeed next(f.book);
             std::vector<int32_t> seen;
             (void)next.CatchUp(seen); // the first sight: it follows from the end on
             ASSERT_TRUE(next.CatchUp(seen));
             ASSERT_TRUE(next.OpenCommit(std::vector<int32_t>{6}));
         }},
        {"the file filled up and a new one took its place",
         [](Feeds& f) {
             const std::vector<int32_t> many(1000, 9);
             for (int i = 0; i < 300; ++i) ASSERT_TRUE(f.writer.OpenCommit(many) && f.writer.CloseCommit());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Rule);
        Feeds f;
        f.Start();
        c.Break(f);
        bool tracked = true;
        Take(f.reader, tracked);
        EXPECT_FALSE(tracked);
        // From the present file's end on, commits are taken again.
        std::vector<int32_t> seen;
        (void)f.writer.CatchUp(seen);
        ASSERT_TRUE(f.writer.OpenCommit(std::vector<int32_t>{11}) && f.writer.CloseCommit());
        if (!f.reader.Following()) {
            Take(f.reader, tracked);
            ASSERT_TRUE(f.writer.OpenCommit(std::vector<int32_t>{11}) && f.writer.CloseCommit());
        }
        EXPECT_EQ(Take(f.reader, tracked), std::vector<int32_t>{11});
        EXPECT_TRUE(tracked);
    }
}

} // namespace page_change_feed_test
} // namespace brimlow
