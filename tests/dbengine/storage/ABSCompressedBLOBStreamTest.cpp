/*
 * Exercises a stream that stores a BLOB as a chain of separately compressed blocks inside another
 * stream. Each block has a 20-byte little-endian header: compressed size at 0, clear size at 4,
 * CRC at 8 and the 64-bit distance to the next header at 12. Tests write through the stream, take
 * its descriptor and reopen the chain with it, or hand the bytes to a Python script as an
 * independent codec. The descriptor has to be taken while the writer is alive, because asking for
 * it writes the pending block and the destructor does not. Later tests damage chains and check the
 * error codes and what repair mode keeps.
 */
#include "dbengine/storage/ABSCompressedBLOBStream.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Endian.h"
#include "tests/dbengine/storage/StorageTestSupport.h"
#include "testing/TempDir.h"

using namespace brimlow;
using namespace brimlow::testing;

namespace compressed_blob_stream_test {

using Alg = TABSCompressionAlgorithm;

// Sets only the three settings a new BLOB needs; block count, start position and uncompressed size
// stay as default construction leaves them. A block size of 0 makes the stream pick the default
// for the mode.
TABSBLOBDescriptor Descriptor(Alg alg, uint8_t mode, int32_t blockSize) {
    TABSBLOBDescriptor d;
    d.CompressionAlgorithm = alg;
    d.CompressionMode = mode;
    d.BlockSize = blockSize;
    return d;
}

// Rewinds first, so the result does not depend on the current position, and leaves the stream at
// its end. A short read is recorded as a failure, and the unread tail stays zero bytes.
std::string ReadAll(TStream& s) {
    s.SetPosition(0);
    std::string out(static_cast<size_t>(s.Size()), '\0');
    EXPECT_EQ(s.Read(out.data(), static_cast<int64_t>(out.size())), static_cast<int64_t>(out.size()));
    return out;
}

// Writes `data` in pieces of `piece` bytes.
void WriteInPieces(TStream& s, const std::string& data, size_t piece) {
    for (size_t at = 0; at < data.size(); at += piece) {
        const size_t n = std::min(piece, data.size() - at);
        // ASSERT_EQ in a helper returns from the helper only, so the calling test carries on after
        // a failed write.
        ASSERT_EQ(s.Write(data.data() + at, static_cast<int64_t>(n)), static_cast<int64_t>(n));
    }
}

// The BLOB as a fresh reader sees it in the underlying stream.
std::string Reopen(TStream& compressed, const TABSBLOBDescriptor& d) {
    // The last two arguments are false for an existing BLOB opened without repair. Passing true
    // first starts a new BLOB; passing true second turns on repair.
    TABSCompressedBLOBStream reader(compressed, d, false, false);
    return ReadAll(reader);
}

std::string Bytes(TABSMemoryStream& m) {
    return std::string(reinterpret_cast<const char*>(m.Buffer()), static_cast<size_t>(m.Size()));
}

TEST(TABSCompressedBLOBStream, DefaultBlockSizeByMode) {
    // The rows probe the edges of each band: mode 0 gives 100 KiB, 1 to 3 give 512 KiB, 4 to 6
    // give 1 MiB and 7 to 9 give 1.5 MiB.
    const struct { uint8_t mode; int32_t size; } rows[] = {
        {0, 102400}, {1, 524288}, {3, 524288}, {4, 1048576}, {6, 1048576}, {7, 1572864}, {9, 1572864}};
    for (const auto& r : rows) EXPECT_EQ(ABSDefaultBLOBBlockSize(r.mode), r.size) << int(r.mode);
}

TEST(TABSCompressedBLOBStream, ChainsDecodeWithPython) {
    TempDir dir;
    struct Case { Alg alg; uint8_t mode; int32_t blockSize; size_t size, piece, seekGap; const char* rule; };
    const Case cases[] = {
        {Alg::acaZLIB, 6, 0, 2500000, 4096, 0, "mode 6 default blocks, 4 KiB pieces"},
        {Alg::acaBZIP, 9, 5000, 23456, 10, 0, "bzip2, 10-byte pieces across block ends"},
        {Alg::acaZLIB, 1, 1000, 3000, 3000, 0, "whole blocks in one write"},
        {Alg::acaZLIB, 9, 700, 2000, 333, 1500, "a gap past the end reads as zeros"},
    };
    for (const Case& c : cases) {
        TABSMemoryStream compressed;
        std::string data = SampleText(c.size, static_cast<uint32_t>(c.size));
        TABSBLOBDescriptor stored;
        {
            TABSCompressedBLOBStream s(compressed, Descriptor(c.alg, c.mode, c.blockSize), true, false);
            WriteInPieces(s, data, c.piece);
            if (c.seekGap) {
                // Seeking 1500 bytes past the end writes nothing by itself; the one-byte write
                // that follows fills the gap with zeros. The data grows from 2000 to 3501 bytes,
                // so with 700-byte blocks the sixth block holds a single byte.
                s.Seek(c.seekGap, TSeekOrigin::soEnd);
                ASSERT_EQ(s.Write("!", 1), 1);
                data += std::string(c.seekGap, '\0') + "!";
            }
            EXPECT_EQ(s.Size(), static_cast<int64_t>(data.size()));
            // Taken inside the scope: this call writes the last partial block, which the
            // destructor would drop.
            stored = s.BLOBDescriptor();
        }
        const std::string chain = dir.Path() + "/chain", out = dir.Path() + "/out";
        WriteFile(chain, Bytes(compressed));
        // The script gets the start position 0, block count, block size and algorithm on its
        // command line, since the chain itself does not record them.
        const auto r = RunPython(TestScript("decode_blob.py") + " decode '" + chain + "' 0 " +
                                 std::to_string(stored.NumBlocks) + " " + std::to_string(stored.BlockSize) + " " +
                                 std::to_string(int(c.alg)) + " '" + out + "'");
        ASSERT_EQ(r.exitCode, 0) << c.rule << "\n" << r.output;
        EXPECT_TRUE(ReadFile(out) == data) << c.rule;
        EXPECT_EQ(stored.UncompressedSize, static_cast<int64_t>(data.size())) << c.rule;
        if (c.blockSize == 0) {
            EXPECT_EQ(stored.BlockSize, 1048576);
            // 2,500,000 bytes in 1 MiB blocks are two full blocks of 1,048,576 and a last one of
            // 402,848.
            EXPECT_EQ(r.output, "1048576,1048576,402848\n") << "three blocks";
        }
        EXPECT_TRUE(Reopen(compressed, stored) == data) << c.rule;
    }
}

TEST(TABSCompressedBLOBStream, ReadsChainsWrittenByPython) {
    TempDir dir;
    const std::string data = SampleText(10000, 9);
    const std::string in = dir.Path() + "/in", chain = dir.Path() + "/chain";
    WriteFile(in, data);
    for (Alg alg : {Alg::acaZLIB, Alg::acaBZIP}) {
        const auto r =
            RunPython(TestScript("decode_blob.py") + " encode '" + in + "' 3000 " + std::to_string(int(alg)) + " 5 '" + chain + "'");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // The script prints the block count: 10,000 bytes in blocks of 3000 make three full blocks
        // and one of 1000.
        ASSERT_EQ(r.output, "4\n");
        TABSMemoryStream compressed;
        // Leading bytes force a non-zero StartPosition, so a reader that counted offsets from the
        // start of the underlying stream would fail.
        const std::string prefix = "stale bytes of another value";
        compressed.Write(prefix.data(), static_cast<int64_t>(prefix.size()));
        const std::string bytes = ReadFile(chain);
        compressed.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        TABSBLOBDescriptor d = Descriptor(alg, 5, 3000);
        // UncompressedSize is not filled in; the 10,000 expected below has to come from the block
        // headers.
        d.NumBlocks = 4;
        d.StartPosition = static_cast<int64_t>(prefix.size());
        TABSCompressedBLOBStream s(compressed, d, false, false);
        EXPECT_EQ(s.Size(), 10000);
        EXPECT_TRUE(ReadAll(s) == data);
        // Blocks 1 and 2 meet at 6000, so 20 bytes from 5990 take ten from each.
        s.Seek(5990, TSeekOrigin::soBeginning);
        char piece[20];
        ASSERT_EQ(s.Read(piece, 20), 20) << "a read across a block end";
        EXPECT_EQ(std::string(piece, 20), data.substr(5990, 20));
    }
}

// Taking the descriptor after each 10-byte write puts the partial last block into the chain, and
// the next write must replace that block rather than add another behind it.
TEST(TABSCompressedBLOBStream, AppendsRewriteTheLastBlockInPlace) {
    TABSMemoryStream compressed;
    TABSCompressedBLOBStream s(compressed, Descriptor(Alg::acaZLIB, 6, 25), true, false);
    std::string data;
    for (int i = 0; i < 6; ++i) {
        const std::string piece = "0123456789";
        ASSERT_EQ(s.Write(piece.data(), 10), 10);
        data += piece;
        const TABSBLOBDescriptor d = s.BLOBDescriptor();
        // Rounds up to whole 25-byte blocks: 20 bytes give 44 / 25 = 1 block, 30 bytes give 54 /
        // 25 = 2.
        EXPECT_EQ(d.NumBlocks, static_cast<int64_t>((data.size() + 24) / 25)) << data.size();
        EXPECT_TRUE(Reopen(compressed, d) == data) << data.size();
        if (data.size() == 30) {
            // Block 0 is whole and stays; block 1 starts right behind it.
            const int32_t firstCompressed = LoadLE<int32_t>(compressed.Buffer());
            EXPECT_EQ(LoadLE<int32_t>(compressed.Buffer() + 4), 25);
            // The second header starts after the first header's 20 bytes and its compressed data;
            // its clear size at offset 4 is the 5 bytes left of 30.
            EXPECT_EQ(LoadLE<int32_t>(compressed.Buffer() + 20 + firstCompressed + 4), 5);
        }
    }
    EXPECT_TRUE(s.Modified());

    s.SetPosition(30);
    // The stream only grows at its end: a write at 30 of 60 returns 0 instead of raising, and
    // leaves size and contents alone.
    EXPECT_EQ(s.Write("xx", 2), 0) << "no writes inside the data";
    EXPECT_EQ(s.Size(), 60);
    EXPECT_TRUE(Reopen(compressed, s.BLOBDescriptor()) == data);
    EXPECT_GT(s.CompressionRate(), -1000.0);
    // CompressedSize counts the compressed data alone. The walk adds the size field of each header
    // and steps by the distance at offset 12, which also covers the 20 header bytes.
    EXPECT_EQ(s.CompressedSize(), [&] {
        int64_t sum = 0;
        for (int64_t at = 0, b = 0; b < s.BLOBDescriptor().NumBlocks; ++b) {
            sum += LoadLE<int32_t>(compressed.Buffer() + at);
            at += LoadLE<int64_t>(compressed.Buffer() + at + 12);
        }
        return sum;
    }());
}

TEST(TABSCompressedBLOBStream, TruncateAndExtend) {
    const std::string data = SampleText(10000, 4);
    TABSMemoryStream compressed;
    TABSCompressedBLOBStream s(compressed, Descriptor(Alg::acaBZIP, 1, 4000), true, false);
    WriteInPieces(s, data, 10000);
    // Puts the last 2000-byte block into the chain, so that fullSize covers all three blocks:
    // 4000, 4000 and 2000.
    s.Flush();
    const int64_t fullSize = compressed.Size();

    s.SetSize(8000); // whole blocks: the chain's bytes stay
    EXPECT_EQ(compressed.Size(), fullSize);
    // Only the block count drops; the third block's bytes remain in the stream but are no longer
    // part of the BLOB.
    EXPECT_EQ(s.BLOBDescriptor().NumBlocks, 2);
    EXPECT_TRUE(Reopen(compressed, s.BLOBDescriptor()) == data.substr(0, 8000));

    // Placed beyond the coming end to show that shrinking pulls the position back to 6000.
    s.SetPosition(7000);
    s.SetSize(6000); // one and a half blocks: block 1 is rewritten with 2000 bytes, the rest cut off
    EXPECT_EQ(s.Position(), 6000);
    EXPECT_EQ(s.BLOBDescriptor().NumBlocks, 2);
    const int32_t first = LoadLE<int32_t>(compressed.Buffer());
    const int32_t second = LoadLE<int32_t>(compressed.Buffer() + 20 + first);
    EXPECT_EQ(LoadLE<int32_t>(compressed.Buffer() + 20 + first + 4), 2000);
    // Two headers and their data account for the whole stream, so the leftovers of the earlier
    // third block are gone as well.
    EXPECT_EQ(compressed.Size(), 20 + first + 20 + second);
    EXPECT_TRUE(Reopen(compressed, s.BLOBDescriptor()) == data.substr(0, 6000));

    s.SetSize(9001); // zero bytes appended
    EXPECT_EQ(s.Position(), 9001) << "growing ends at the new end";
    EXPECT_TRUE(Reopen(compressed, s.BLOBDescriptor()) == data.substr(0, 6000) + std::string(3001, '\0'));
    // An empty BLOB has no blocks at all, and the same stream object must still accept a write
    // from the start.
    s.SetSize(0);
    EXPECT_EQ(s.BLOBDescriptor().NumBlocks, 0);
    EXPECT_EQ(s.Size(), 0);
    ASSERT_EQ(s.Write("again", 5), 5);
    EXPECT_EQ(Reopen(compressed, s.BLOBDescriptor()), "again");
}

// With acaNone there are no block headers: the data lies as it is from StartPosition on, and the
// compressed size equals the clear size.
TEST(TABSCompressedBLOBStream, UncompressedBLOBIsItsPlainBytes) {
    TABSMemoryStream compressed;
    compressed.Write("HEAD", 4);
    TABSBLOBDescriptor d = Descriptor(Alg::acaNone, 0, 0);
    d.StartPosition = 4;
    {
        TABSCompressedBLOBStream s(compressed, d, true, false);
        ASSERT_EQ(s.Write("plain bytes", 11), 11);
        EXPECT_EQ(s.Size(), 11);
        EXPECT_EQ(s.CompressedSize(), 11);
        EXPECT_EQ(s.CompressionRate(), 0.0);
        d = s.BLOBDescriptor();
    }
    EXPECT_EQ(Bytes(compressed), "HEADplain bytes");
    EXPECT_EQ(d.UncompressedSize, 11);
    TABSCompressedBLOBStream r(compressed, d, false, false);
    EXPECT_EQ(ReadAll(r), "plain bytes");
    // Shrinking a plain BLOB cuts the underlying stream itself, to 4 + 5 bytes, while the bytes
    // before StartPosition stay.
    r.SetSize(5);
    EXPECT_EQ(Bytes(compressed), "HEADplain");
    // The descriptor now claims 100 bytes where 5 exist. A normal open refuses this with 10081;
    // repair mode settles for the bytes present.
    d.UncompressedSize = 100;
    EXPECT_EQ(CodeOf([&] { TABSCompressedBLOBStream t(compressed, d, false, false); }), 10081);
    TABSCompressedBLOBStream repaired(compressed, d, false, true);
    char buf[100];
    EXPECT_EQ(repaired.Read(buf, 100), 5) << "a repaired plain BLOB reads what is there";
}

// Three blocks of 1000, 1000 and 500 bytes are damaged one way per case. Errors visible from the
// headers are raised on opening: 10082 when the chain runs out of stream, 10084 when header fields
// contradict each other. Damage inside a block shows only when it is read, as 10087, 10088 or
// 10089.
TEST(TABSCompressedBLOBStream, DamagedChainsRaiseTheEngineError) {
    const std::string data = SampleText(2500, 5);
    TABSMemoryStream good;
    TABSBLOBDescriptor d;
    {
        TABSCompressedBLOBStream s(good, Descriptor(Alg::acaZLIB, 6, 1000), true, false);
        WriteInPieces(s, data, 2500);
        d = s.BLOBDescriptor();
    }
    const std::string chain = Bytes(good);
    const int32_t c0 = LoadLE<int32_t>(reinterpret_cast<const uint8_t*>(chain.data()));
    const size_t h1 = 20 + static_cast<size_t>(c0); // second header
    const int32_t c1 = LoadLE<int32_t>(reinterpret_cast<const uint8_t*>(chain.data()) + h1);
    const size_t h2 = h1 + 20 + static_cast<size_t>(c1);

    // Overwrites bytes in a copy without changing its length, so h1 and h2 stay valid offsets for
    // further patches.
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string c = chain;
        c.replace(at, bytes.size(), bytes);
        return c;
    };
    auto le32 = [](int32_t v) { std::string s(4, '\0'); StoreLE<int32_t>(reinterpret_cast<uint8_t*>(s.data()), v); return s; };
    auto le64 = [](int64_t v) { std::string s(8, '\0'); StoreLE<int64_t>(reinterpret_cast<uint8_t*>(s.data()), v); return s; };

    // openCode: raised when opening; readCode: raised when reading; the repaired stream's block count and
    // whether what it kept reads back.
    struct Case { std::string bytes; int64_t numBlocks; int32_t openCode, readCode; int64_t repairedBlocks; bool readable; const char* rule; };
    // The oversized compressed size is patched together with its next-header distance; otherwise
    // the mismatch between the two would raise 10084 before the stream's end came into play.
    // Repair keeps the leading blocks whose headers hold up, without decoding them. That is why
    // the CRC case still counts 3 blocks yet is not readable, and why the 999-byte block is kept
    // as the new last block but does not read back.
    const Case cases[] = {
        {chain.substr(0, h2 + 10), 3, 10082, 0, 2, true, "last header cut off"},
        {chain.substr(0, h2 + 25), 3, 10082, 0, 2, true, "last block's bytes cut off"},
        {patched(h1 + 12, le64(0)), 3, 10084, 0, 1, true, "offset to the next header is not 20 + compressed size"},
        {patched(h1, le32(0x7FFFFFF0)).replace(h1 + 12, 8, le64(20 + int64_t(0x7FFFFFF0))), 3, 10082, 0, 1, true,
         "compressed size past the stream"},
        {patched(h1 + 4, le32(999)), 3, 10084, 0, 2, false, "a short block that is not the last"},
        {patched(4, le32(2000)), 3, 10084, 0, 0, true, "clear size above the block size"},
        {chain, int64_t(1) << 40, 10082, 0, 3, true, "a block count far beyond the stream"},
        {patched(8, le32(0)), 3, 0, 10089, 3, false, "CRC that does not match"},
        {patched(30, "\xFF\xFF\xFF\xFF"), 3, 0, 10087, 3, false, "corrupt compressed bytes"},
        {patched(h2 + 4, le32(1000)), 3, 0, 10088, 3, false, "last block promises more than it holds"},
    };
    for (const Case& c : cases) {
        TABSMemoryStream m;
        m.Write(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
        TABSBLOBDescriptor bad = d;
        bad.NumBlocks = c.numBlocks;
        if (c.openCode) {
            EXPECT_EQ(CodeOf([&] { TABSCompressedBLOBStream s(m, bad, false, false); }), c.openCode) << c.rule;
        } else {
            // An openCode of 0 means opening must succeed; the error may come only from reading.
            TABSCompressedBLOBStream s(m, bad, false, false);
            EXPECT_EQ(CodeOf([&] { ReadAll(s); }), c.readCode) << c.rule;
        }
        TABSCompressedBLOBStream repaired(m, bad, false, true);
        EXPECT_EQ(repaired.BLOBDescriptor().NumBlocks, c.repairedBlocks) << c.rule;
        if (c.readable) {
            // The repaired size covers just the kept blocks, so the result must be a prefix of the
            // original data, possibly an empty one.
            EXPECT_TRUE(ReadAll(repaired) == data.substr(0, static_cast<size_t>(repaired.Size()))) << c.rule;
        }
    }
}

// A block that does not compress fails where the block is written (a close, a full block, the
// descriptor), never only in the destructor, which writes nothing: a PPM mode the coder has no table
// entry for, and the test setting that fails bzip2's blocks.
TEST(TABSCompressedBLOBStream, CompressionFailureRaises10085) {
    {
        TABSMemoryStream compressed;
        TABSCompressedBLOBStream s(compressed, Descriptor(Alg::acaPPM, 10, 100), true, false);
        // Three bytes do not fill the 100-byte block, so they are only buffered and the bad mode
        // goes unnoticed until the flush.
        ASSERT_EQ(s.Write("abc", 3), 3);
        EXPECT_EQ(CodeOf([&] { s.Flush(); }), 10085) << "no PPM mode 10";
        // The pending 3 bytes and these 200 exceed one block, so the write itself has to compress
        // and fails.
        EXPECT_EQ(CodeOf([&] { s.Write(std::string(200, 'x').data(), 200); }), 10085);
    }
    // The setting is global, so a guard resets it even when an ASSERT leaves the test early;
    // otherwise later bzip2 tests would fail too.
    struct Failing {
        Failing() { ABSSetFailingBLOBCompression(Alg::acaBZIP); }
        ~Failing() { ABSSetFailingBLOBCompression(Alg::acaNone); }
    } failing;
    TABSMemoryStream compressed;
    {
        TABSCompressedBLOBStream s(compressed, Descriptor(Alg::acaBZIP, 1, 100), true, false);
        ASSERT_EQ(s.Write("abc", 3), 3);
        EXPECT_EQ(CodeOf([&] { s.Close(); }), 10085);
        // The failed close keeps the pending bytes, so asking for the descriptor tries the same
        // block again and raises again.
        EXPECT_EQ(CodeOf([&] { (void)s.BLOBDescriptor(); }), 10085);
        EXPECT_EQ(CodeOf([&] { s.Write(std::string(200, 'x').data(), 200); }), 10085);
    }
    EXPECT_EQ(compressed.Size(), 0) << "nothing written";
}

// Applies 300 random damages per algorithm, half of them opened with repair on average. A fixed
// seed makes every run repeat the same sequence. No particular outcome is required, only that
// errors are of the engine's own type and that sizes stay bounded.
TEST(TABSCompressedBLOBStream, RandomDamageOnlyRaisesEngineErrors) {
    std::mt19937 rng(11);
    for (Alg alg : {Alg::acaZLIB, Alg::acaBZIP}) {
        const std::string data = SampleText(3000, 12);
        TABSMemoryStream good;
        TABSBLOBDescriptor d;
        {
            TABSCompressedBLOBStream s(good, Descriptor(alg, 1, 700), true, false);
            WriteInPieces(s, data, 512);
            d = s.BLOBDescriptor();
        }
        const std::string chain = Bytes(good);
        for (int i = 0; i < 300; ++i) {
            std::string bad = chain;
            // Overwrites one to four bytes; about a quarter of the chains are then also cut short,
            // possibly to nothing.
            for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) bad[rng() % bad.size()] = static_cast<char>(rng());
            if (rng() % 4 == 0) bad.resize(rng() % bad.size());
            TABSMemoryStream m;
            m.Write(bad.data(), static_cast<int64_t>(bad.size()));
            TABSBLOBDescriptor x = d;
            // Gives block counts from -100 up to about four billion, so negative, zero and far too
            // large counts all can occur.
            if (rng() % 4 == 0) x.NumBlocks = static_cast<int64_t>(rng()) - 100;
            const bool repair = rng() % 2 == 0;
            try {
                TABSCompressedBLOBStream s(m, x, false, repair);
                char buf[600];
                // The cap of 20 reads keeps a damaged chain from looping for long; 20 times 600
                // bytes is well above the 3000 of the real data.
                for (int reads = 0; reads < 20 && s.Read(buf, sizeof buf) > 0; ++reads) {
                }
                // Allows one block beyond the real data, because a damaged last header may claim
                // up to a full block: 5 times 700 is 3500, within the limit of 3700.
                EXPECT_LE(s.Size(), static_cast<int64_t>(data.size()) + 700);
            } catch (const EABSException&) {
                // the expected outcome for most damage
            }
        }
    }
}

} // namespace compressed_blob_stream_test
