#include "dbengine/storage/ABSContainers.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStream.h"
#include "platform/core/Endian.h"
#include "tests/dbengine/storage/StorageTestSupport.h"

using namespace brimlow;
using brimlow::testing::CodeOf;

namespace containers_test {
std::vector<int32_t> InUse(const TABSIntegerArray& a) {
    return {a.Items.begin(), a.Items.begin() + a.ItemCount};
}

TEST(TABSIntegerArray, GrowthStepDoublesUpToTheCeiling) {
    TABSIntegerArray a(0, 10, 100);
    const struct { int32_t appendUpTo, capacity, step; } rows[] = {
        {1, 20, 20}, {20, 20, 20}, {21, 60, 40}, {61, 140, 80}, {141, 240, 100}, {241, 340, 100}};
    for (const auto& r : rows) {
        while (a.ItemCount < r.appendUpTo) a.Append(a.ItemCount);
        EXPECT_EQ(a.AllocItemCount, r.capacity) << r.appendUpTo << " items";
        EXPECT_EQ(static_cast<int32_t>(a.Items.size()), r.capacity);
        EXPECT_EQ(a.AllocBy, r.step);
    }
    EXPECT_EQ(a.Items[240], 240);
}

TEST(TABSIntegerArray, ShrinkOnlyPastTheThreshold) {
    // 55 items in a capacity of 60 with a shrink threshold of 10.
    TABSIntegerArray b(0, 10, 100);
    b.Items.assign(60, 7);
    b.AllocItemCount = 60;
    b.ItemCount = 55;
    b.SetSize(52);
    EXPECT_EQ(b.AllocItemCount, 60) << "8 unused stay";
    EXPECT_EQ(b.deAllocBy, 10);
    b.SetSize(5);
    EXPECT_EQ(b.AllocItemCount, 5);
    EXPECT_EQ(static_cast<int32_t>(b.Items.size()), 5);
    EXPECT_EQ(b.deAllocBy, 20);

    TABSIntegerArray c(0, 10, 100);
    for (int i = 0; i < 25; ++i) c.Append(i);
    while (c.ItemCount > 1) {
        c.Delete(0);
        EXPECT_EQ(c.AllocItemCount, 60) << "deleting keeps the capacity";
    }
    EXPECT_EQ(c.Items[0], 24);
    c.Delete(0);
    EXPECT_EQ(c.AllocItemCount, 0);
    EXPECT_TRUE(c.Items.empty());
}

TEST(TABSIntegerArray, InsertDeleteMoveSearchCopy) {
    TABSIntegerArray a(0, 1, 100);
    for (int v : {10, 20, 30, 40, 50}) a.Append(v);
    a.Insert(1, 15);
    a.Insert(6, 60); // at the end
    EXPECT_EQ(InUse(a), (std::vector<int32_t>{10, 15, 20, 30, 40, 50, 60}));
    a.Delete(2);
    EXPECT_EQ(InUse(a), (std::vector<int32_t>{10, 15, 30, 40, 50, 60}));
    EXPECT_EQ(a.IndexOf(40), 3);
    EXPECT_EQ(a.IndexOf(20), -1);
    EXPECT_TRUE(a.IsValueExists(60));

    const struct { int32_t from, to; std::vector<int32_t> result; const char* rule; } moves[] = {
        {2, 2, {10, 15, 30, 40, 50, 60}, "same place"},
        {2, 3, {10, 15, 40, 30, 50, 60}, "neighbours swap (back)"},
        {3, 2, {10, 15, 30, 40, 50, 60}, "neighbours swap (front)"},
        {4, 1, {10, 50, 15, 30, 40, 60}, "toward the front: lands on the new index"},
        {1, 5, {10, 15, 30, 40, 50, 60}, "toward the back: lands one before it"},
    };
    for (const auto& m : moves) {
        a.MoveTo(m.from, m.to);
        EXPECT_EQ(InUse(a), m.result) << m.rule;
    }
    int32_t buf[3] = {};
    a.CopyTo(buf, 2, 3);
    EXPECT_EQ(buf[0], 30);
    EXPECT_EQ(buf[2], 50);

    TABSIntegerArray b(3, 10, 100);
    EXPECT_EQ(InUse(b), (std::vector<int32_t>{0, 0, 0}));
    b.Assign(a);
    EXPECT_EQ(InUse(b), InUse(a));
}

TEST(TABSCompressedStreamBlockHeadersArray, FindPositionAndGrowth) {
    TABSCompressedStreamBlockHeadersArray h;
    EXPECT_EQ(h.FindPosition(0), 0) << "empty";
    for (int64_t p : {0, 100, 250}) {
        TABSCompressedStreamBlockHeader header;
        header.CompressedSize = static_cast<int32_t>(p);
        h.AppendItem(header, p);
    }
    EXPECT_EQ(h.AllocItemCount, 20);
    const struct { int64_t pos, block; } rows[] = {{-5, 0}, {0, 0}, {99, 0}, {100, 1}, {249, 1}, {250, 2}, {1000, 2}};
    for (const auto& r : rows) EXPECT_EQ(h.FindPosition(r.pos), r.block) << r.pos;
    EXPECT_EQ(h.Items[2].CompressedSize, 250);
    h.SetSize(1);
    EXPECT_EQ(h.AllocItemCount, 1);
    EXPECT_EQ(h.FindPosition(1000), 0);
    h.SetSize(0);
    EXPECT_TRUE(h.Items.empty() && h.Positions.empty());
}

TEST(TABSBitsArray, RanksAndSearch) {
    TABSBitsArray b;
    b.SetSize(10);
    for (int n : {1, 4, 9}) b.SetBit(n, true);
    b.SetBit(4, true); // already set: the count stays
    EXPECT_EQ(b.NonZeroBitCount(), 3);
    EXPECT_EQ(b.GetBitNoByBitPosition(0), 1);
    EXPECT_EQ(b.GetBitNoByBitPosition(1), 4);
    EXPECT_EQ(b.GetBitNoByBitPosition(2), 9);
    EXPECT_EQ(b.GetBitPositionByBitNo(4), 1);
    EXPECT_EQ(b.GetBitPositionByBitNo(5), 1);
    EXPECT_EQ(b.GetBitPositionByBitNo(0), -1);
    EXPECT_EQ(b.GetBitPositionByBitNo(9), 2);

    int32_t found = -1;
    EXPECT_TRUE(b.Find(true, false, 0, found));
    EXPECT_EQ(found, 9);
    EXPECT_TRUE(b.Find(true, true, 0, found));
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(b.Find(false, true, 4, found));
    EXPECT_EQ(found, 9);
    EXPECT_TRUE(b.Find(false, false, 4, found));
    EXPECT_EQ(found, 1);
    EXPECT_FALSE(b.Find(false, true, 9, found));
    EXPECT_FALSE(b.Find(false, false, 1, found));
    EXPECT_TRUE(b.FindBit(false, found));
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(b.FindBit(true, found));
    EXPECT_EQ(found, 1);

    b.SetBit(1, false);
    EXPECT_EQ(b.NonZeroBitCount(), 2);
    EXPECT_EQ(CodeOf([&] { b.GetBit(10); }), 10394);
    EXPECT_EQ(CodeOf([&] { b.SetBit(10, true); }), 10395);
    EXPECT_EQ(CodeOf([&] { b.GetBitNoByBitPosition(2); }), 10428);
    EXPECT_EQ(CodeOf([&] { b.GetBitPositionByBitNo(10); }), 10429);
    try {
        b.GetBit(10);
    } catch (const EABSException& e) {
        EXPECT_EQ(e.Message(), u"Invalid bit no = 10, number of bits = 10 - Native error: 10394");
    }
}

TEST(TABSBitsArray, LargeArrayRanksMatchACount) {
    TABSBitsArray b;
    b.SetSize(1003);
    std::vector<int32_t> set;
    for (int32_t n = 0; n < 1003; n += (n % 7) + 1) {
        b.SetBit(n, true);
        set.push_back(n);
    }
    ASSERT_EQ(b.NonZeroBitCount(), static_cast<int32_t>(set.size()));
    for (size_t r = 0; r < set.size(); ++r) {
        EXPECT_EQ(b.GetBitNoByBitPosition(static_cast<int32_t>(r)), set[r]);
        EXPECT_EQ(b.GetBitPositionByBitNo(set[r]), static_cast<int32_t>(r));
    }
    int32_t found = -1, n = 0;
    for (bool restart = true; b.Find(restart, true, found, found); restart = false) EXPECT_EQ(found, set[n++]);
    EXPECT_EQ(n, static_cast<int32_t>(set.size()));
}

TEST(TABSBitsArray, ResizeKeepsTheCountTrue) {
    TABSBitsArray b;
    b.SetSize(10);
    b.SetAllBits();
    EXPECT_EQ(b.NonZeroBitCount(), 10);
    b.SetSize(12); // the last byte was all ones: the two new bits must start clear
    EXPECT_EQ(b.NonZeroBitCount(), 10);
    EXPECT_FALSE(b.GetBit(10));
    EXPECT_FALSE(b.GetBit(11));
    b.SetSize(9);
    EXPECT_EQ(b.NonZeroBitCount(), 9);
    b.SetSize(10);
    EXPECT_FALSE(b.GetBit(9)) << "a bit cut off by a shrink comes back clear";
    EXPECT_EQ(b.NonZeroBitCount(), 9);
    b.SetSize(40);
    EXPECT_EQ(b.NonZeroBitCount(), 9);
    EXPECT_EQ(b.GetBitNoByBitPosition(8), 8);
    b.SetSize(0);
    EXPECT_EQ(b.NonZeroBitCount(), 0);
    int32_t found = 0;
    EXPECT_FALSE(b.FindBit(false, found));
}

TEST(TABSBitsArray, WholeBytesCutByAShrinkComeBackClear) {
    // Grown one bit at a time (as a scan grows a bitmap), then shrunk by whole bytes and grown back:
    // the bytes between keep their memory but must read as clear bits.
    TABSBitsArray b;
    for (int32_t n = 1; n <= 5000; ++n) {
        b.SetSize(n);
        b.SetBit(n - 1, true);
    }
    EXPECT_EQ(b.NonZeroBitCount(), 5000);
    b.SetSize(17);
    EXPECT_EQ(b.NonZeroBitCount(), 17);
    b.SetSize(4000);
    EXPECT_EQ(b.NonZeroBitCount(), 17);
    int32_t found = -1;
    EXPECT_TRUE(b.Find(false, true, 16, found) == false) << "found bit " << found;
    b.SetSize(100); // a shrink far below the block gives memory back and keeps the bits
    EXPECT_EQ(b.NonZeroBitCount(), 17);
    EXPECT_TRUE(b.GetBit(16));
    EXPECT_FALSE(b.GetBit(17));
}

TEST(TABSBitsArray, AnEmptiedArrayGrowsBackClear) {
    // Filled (every bit; a few scattered bits; bits cut off by a shrink, still in the block), emptied,
    // then grown back inside its block, past its old size and past its block: every bit reads clear
    // and the count starts from nothing.
    const std::function<void(TABSBitsArray&)> fills[] = {
        [](TABSBitsArray& b) { b.SetAllBits(); },
        [](TABSBitsArray& b) {
            b.SetBit(3999, true);
            b.SetBit(1700, true);
            b.SetBit(2, true);
        },
        [](TABSBitsArray& b) {
            b.SetBit(3500, true);
            b.SetBit(900, true);
            b.SetSize(1000);
        },
    };
    for (size_t fill = 0; fill < std::size(fills); ++fill) {
        for (const int32_t regrow : {1, 9, 3000, 4000, 20000}) {
            SCOPED_TRACE(::testing::Message() << "fill " << fill << ", regrow " << regrow);
            TABSBitsArray b;
            b.SetSize(4000);
            fills[fill](b);
            b.Empty();
            EXPECT_EQ(b.Size(), 0);
            EXPECT_EQ(b.NonZeroBitCount(), 0);
            b.SetSize(regrow);
            EXPECT_EQ(b.NonZeroBitCount(), 0);
            int32_t found = -1;
            EXPECT_FALSE(b.FindBit(true, found)) << "bit " << found << " left set";
            b.SetBit(regrow - 1, true);
            EXPECT_EQ(b.NonZeroBitCount(), 1);
            EXPECT_EQ(b.GetBitNoByBitPosition(0), regrow - 1);
            b.Empty(); // and once more, from the one bit
            b.SetSize(4000);
            EXPECT_FALSE(b.FindBit(true, found)) << "bit " << found << " left set";
        }
    }
}

// A plain model of the bits: one bool per bit, every operation written out the obvious way.
struct BitsModel {
    std::vector<bool> bits;
    int32_t Count() const { return static_cast<int32_t>(std::count(bits.begin(), bits.end(), true)); }
};

// Compares every observable of the array with the model: size and count, each bit, the next set bit
// forward and backward from each position (and from the ends), ranks and selects, the lowest clear and
// set bits and the stream form's bytes (the high bits of a last byte past the size masked). On large
// arrays only positions near set bits, near the ends and a sample of others are probed.
void ExpectSameAsModel(const TABSBitsArray& b, const BitsModel& m, std::mt19937& rng) {
    const int32_t size = static_cast<int32_t>(m.bits.size());
    ASSERT_EQ(b.Size(), size);
    ASSERT_EQ(b.NonZeroBitCount(), m.Count());
    std::vector<int32_t> set;
    for (int32_t n = 0; n < size; ++n)
        if (m.bits[n]) set.push_back(n);
    // Set bits to probe around and ranks to select: all of them, or a sample when there are many.
    std::vector<int32_t> near = set, ranks(set.size());
    std::iota(ranks.begin(), ranks.end(), 0);
    if (set.size() > 256) {
        std::shuffle(ranks.begin() + 1, ranks.end() - 1, rng);
        std::swap(ranks[1], ranks.back()); // the first, the last and a sample between
        ranks.resize(256);
        near.clear();
        for (const int32_t r : ranks) near.push_back(set[r]);
    }
    std::vector<int32_t> probes;
    if (size <= 1100) {
        for (int32_t n = 0; n < size; ++n) probes.push_back(n);
    } else {
        for (const int32_t n : near)
            for (const int32_t d : {-65, -64, -63, -1, 0, 1, 63, 64, 65}) probes.push_back(n + d);
        for (const int32_t n : {0, 1, 63, 64, size - 65, size - 64, size - 2, size - 1}) probes.push_back(n);
        for (int i = 0; i < 300; ++i) probes.push_back(static_cast<int32_t>(rng() % size));
        std::erase_if(probes, [&](int32_t n) { return n < 0 || n >= size; });
    }
    using Found = std::optional<int32_t>;
    const auto find = [&](bool restart, bool forward, int32_t from) -> Found {
        int32_t found = -1;
        return b.Find(restart, forward, from, found) ? Found(found) : std::nullopt;
    };
    const auto findBit = [&](bool value) -> Found {
        int32_t found = -1;
        return b.FindBit(value, found) ? Found(found) : std::nullopt;
    };
    const Found first = set.empty() ? std::nullopt : Found(set.front());
    const Found last = set.empty() ? std::nullopt : Found(set.back());
    for (const int32_t n : probes) {
        ASSERT_EQ(b.GetBit(n), m.bits[n]) << "bit " << n;
        const auto next = std::upper_bound(set.begin(), set.end(), n);
        ASSERT_EQ(find(false, true, n), next == set.end() ? std::nullopt : Found(*next)) << "forward from " << n;
        const auto before = std::lower_bound(set.begin(), set.end(), n);
        ASSERT_EQ(find(false, false, n), before == set.begin() ? std::nullopt : Found(*std::prev(before)))
            << "backward from " << n;
        ASSERT_EQ(b.GetBitPositionByBitNo(n), static_cast<int32_t>(next - set.begin()) - 1) << "rank of " << n;
    }
    for (const int32_t r : ranks) ASSERT_EQ(b.GetBitNoByBitPosition(r), set[r]) << "rank " << r;
    ASSERT_EQ(find(true, true, 0), first);
    ASSERT_EQ(find(true, false, 0), last);
    ASSERT_EQ(findBit(true), first);
    const auto clear = std::find(m.bits.begin(), m.bits.end(), false);
    ASSERT_EQ(findBit(false), clear == m.bits.end() ? std::nullopt : Found(static_cast<int32_t>(clear - m.bits.begin())));

    TABSMemoryStream s;
    b.SaveToStream(s);
    const int32_t bytes = (size + 7) / 8;
    ASSERT_EQ(s.Size(), 8 + bytes);
    const uint8_t* p = static_cast<const uint8_t*>(s.Buffer());
    ASSERT_EQ(LoadLE<int32_t>(p), size);
    ASSERT_EQ(LoadLE<int32_t>(p + 4), static_cast<int32_t>(set.size()));
    for (int32_t i = 0; i < bytes; ++i) {
        uint8_t expected = 0, valid = 0;
        for (int32_t bit = 0; bit < 8 && i * 8 + bit < size; ++bit) {
            valid |= static_cast<uint8_t>(1u << bit);
            if (m.bits[i * 8 + bit]) expected |= static_cast<uint8_t>(1u << bit);
        }
        ASSERT_EQ(p[8 + i] & valid, expected) << "stream byte " << i;
    }
}

// Random sequences of operations, each followed by a comparison with the model: bits set and cleared
// in clusters far apart (so the window starts at a high bit and widens down and up), growth, shrinks,
// SetAllBits, Empty and SetSize(0), at sizes around words, the object's inline window and larger blocks.
TEST(TABSBitsArray, OperationSequencesMatchAPlainModel) {
    for (const int32_t start : {1, 63, 64, 65, 127, 128, 129, 1000, 4095, 4097, 100000}) {
        for (const uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(::testing::Message() << "size " << start << ", seed " << seed);
            std::mt19937 rng(seed * 7919 + static_cast<uint32_t>(start));
            TABSBitsArray b;
            BitsModel m;
            const auto resize = [&](int32_t size) {
                b.SetSize(size);
                m.bits.resize(static_cast<size_t>(std::max(size, 0)), false);
            };
            resize(start);
            for (int step = 0; step < (start > 5000 ? 40 : 80); ++step) {
                const int32_t size = static_cast<int32_t>(m.bits.size());
                const uint32_t op = rng() % 100;
                std::string what;
                if (op < 55 && size > 0) {
                    // Near one of three centres (the top, the middle, the bottom) or anywhere.
                    const int32_t centres[] = {size - 1, size / 2, 0};
                    int32_t n = static_cast<int32_t>(rng() % size);
                    if (rng() % 4 != 0) {
                        n = centres[rng() % 3] + static_cast<int32_t>(rng() % 301) - 150;
                        n = std::clamp(n, 0, size - 1);
                    }
                    const bool value = rng() % 5 != 0;
                    b.SetBit(n, value);
                    m.bits[n] = value;
                    what = "SetBit " + std::to_string(n) + (value ? " on" : " off");
                } else if (op < 70) {
                    const int32_t grown = size + 1 + static_cast<int32_t>(rng() % (rng() % 2 ? 70 : 3000));
                    resize(grown);
                    what = "grow to " + std::to_string(grown);
                } else if (op < 85 && size > 0) {
                    const int32_t cut = static_cast<int32_t>(rng() % size) + (rng() % 3 == 0 ? 0 : 1);
                    resize(std::max(cut, 1));
                    what = "shrink to " + std::to_string(std::max(cut, 1));
                } else if (op < 91) {
                    b.SetAllBits();
                    std::fill(m.bits.begin(), m.bits.end(), true);
                    what = "SetAllBits";
                } else if (op < 96) {
                    b.Empty();
                    m.bits.clear();
                    resize(start);
                    what = "Empty, regrown to " + std::to_string(start);
                } else {
                    resize(0);
                    resize(start);
                    what = "SetSize(0), regrown";
                }
                SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
                ExpectSameAsModel(b, m, rng);
                if (::testing::Test::HasFatalFailure()) return;
                const int32_t now = static_cast<int32_t>(m.bits.size());
                ASSERT_EQ(CodeOf([&] { b.SetBit(now, true); }), 10395);
                ASSERT_EQ(CodeOf([&] { b.GetBit(now); }), 10394);
            }
            // The stream form read back into a fresh array is the same bits.
            TABSMemoryStream s;
            b.SaveToStream(s);
            s.SetPosition(0);
            TABSBitsArray loaded;
            loaded.LoadFromStream(s);
            ExpectSameAsModel(loaded, m, rng);
        }
    }
}

// Hand-picked windows: a first bit near the top of a large array, then bits below and above it, the
// size cut through and beyond the window and grown back, and SetAllBits over a window that starts high.
TEST(TABSBitsArray, AWindowStartingHighWidensBothWays) {
    const struct Step { char op; int32_t arg; } script[] = {
        {'n', 100000}, {'s', 99999}, {'s', 99000}, {'s', 99990}, {'c', 99000}, {'s', 64},   {'s', 0},
        {'n', 99995},  {'n', 100000}, {'s', 70000}, {'n', 70000}, {'n', 120000}, {'s', 119999}, {'E', 0},
        {'n', 129},    {'s', 128},   {'s', 127},   {'A', 0},     {'n', 1000},  {'s', 999},   {'c', 0},
        {'E', 0},      {'n', 5000},  {'s', 4100},  {'s', 4200},  {'A', 0},     {'n', 4097},  {'n', 9000},
        {'s', 8999},   {'n', 0},     {'n', 300},   {'s', 200},
    };
    TABSBitsArray b;
    BitsModel m;
    std::mt19937 rng(5);
    for (size_t i = 0; i < std::size(script); ++i) {
        const Step& st = script[i];
        switch (st.op) {
        case 'n': b.SetSize(st.arg); m.bits.resize(static_cast<size_t>(st.arg), false); break;
        case 's': b.SetBit(st.arg, true); m.bits[st.arg] = true; break;
        case 'c': b.SetBit(st.arg, false); m.bits[st.arg] = false; break;
        case 'A': b.SetAllBits(); std::fill(m.bits.begin(), m.bits.end(), true); break;
        case 'E': b.Empty(); m.bits.clear(); break;
        }
        SCOPED_TRACE(::testing::Message() << "step " << i << ": " << st.op << " " << st.arg);
        ExpectSameAsModel(b, m, rng);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(TABSBitsArray, StreamForm) {
    TABSBitsArray b;
    b.SetSize(10);
    b.SetAllBits();
    TABSMemoryStream s;
    b.SaveToStream(s);
    // Bit count 10, set bits 10, two bytes of ones (the unused high bits of the last byte too).
    const uint8_t expected[] = {10, 0, 0, 0, 10, 0, 0, 0, 0xFF, 0xFF};
    ASSERT_EQ(s.Size(), 10);
    EXPECT_EQ(std::memcmp(s.Buffer(), expected, 10), 0);
    s.SetPosition(0);
    TABSBitsArray c;
    c.LoadFromStream(s);
    EXPECT_EQ(c.Size(), 10);
    EXPECT_EQ(c.NonZeroBitCount(), 10);

    TABSBitsArray empty;
    TABSMemoryStream e;
    empty.SaveToStream(e);
    EXPECT_EQ(e.Size(), 8);

    const struct { std::vector<uint8_t> bytes; int32_t code; const char* rule; } bad[] = {
        {{10, 0, 0}, 10401, "short bit count"},
        {{10, 0, 0, 0, 1, 0}, 10426, "short set-bit count"},
        {{10, 0, 0, 0, 2, 0, 0, 0, 0x03}, 10402, "one of two bit bytes"},
        {{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 10402, "huge count, no bytes: refused before allocating"},
        {{0xF6, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 10401, "negative count"},
    };
    for (const auto& r : bad) {
        TABSMemoryStream m;
        m.Write(r.bytes.data(), static_cast<int64_t>(r.bytes.size()));
        m.SetPosition(0);
        TABSBitsArray x;
        EXPECT_EQ(CodeOf([&] { x.LoadFromStream(m); }), r.code) << r.rule;
    }
    // A stored set-bit count that disagrees with the bits is replaced by the count of the bits.
    const uint8_t wrong[] = {10, 0, 0, 0, 7, 0, 0, 0, 0x05, 0x00};
    TReadOnlyMemoryStream r(wrong, sizeof wrong);
    TABSBitsArray y;
    y.LoadFromStream(r);
    EXPECT_EQ(y.NonZeroBitCount(), 2);
    EXPECT_EQ(y.GetBitNoByBitPosition(1), 2);
}

} // namespace containers_test
