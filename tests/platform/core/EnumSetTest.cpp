/*
 * Checks a set of enumerators kept as bits in one integer, where the bit number is the
 * enumerator's ordinal. BRIMLOW_ENUM_LAST tells the set the last member of an enumeration, and
 * from it follow the storage word, the packed size and the mask of valid bits. The sample
 * enumerations have 3, 9, 40 and 64 bit positions to reach the edges of those choices.
 */
#include "platform/core/EnumSet.h"

#include <vector>

#include <gtest/gtest.h>

namespace enumset_test {
enum class Fruit : uint8_t { Apple, Banana, Cherry };
BRIMLOW_ENUM_LAST(Fruit, Fruit::Cherry)
enum class Nine : uint8_t { N0, N1, N2, N3, N4, N5, N6, N7, N8 };
// Nine members are one too many for a byte, which forces the 16-bit word.
BRIMLOW_ENUM_LAST(Nine, Nine::N8)
enum class Wide : uint8_t { W0, W39 = 39 };
BRIMLOW_ENUM_LAST(Wide, Wide::W39)
enum class Full : uint8_t { F0, F63 = 63 };
BRIMLOW_ENUM_LAST(Full, Full::F63)
} // namespace enumset_test

using namespace brimlow;
using namespace enumset_test;

using Fruits = EnumSet<Fruit>;

TEST(EnumSet, StorageWordAndPackedSize) {
    static_assert(std::is_same_v<Fruits::Bits, uint8_t> && Fruits::PackedBytes == 1);
    static_assert(std::is_same_v<EnumSet<Nine>::Bits, uint16_t> && EnumSet<Nine>::PackedBytes == 2);
    // The word and the packed size differ here: 40 bits need a 64-bit word in memory but only five
    // bytes when packed.
    static_assert(std::is_same_v<EnumSet<Wide>::Bits, uint64_t> && EnumSet<Wide>::PackedBytes == 5);
    static_assert(std::is_same_v<EnumSet<Fruit, uint32_t>::Bits, uint32_t>);
    // With all 64 bits in use the mask cannot be built as (1 << 64) - 1, since shifting by the
    // full width is undefined.
    static_assert(EnumSet<Full>::ValidMask == ~uint64_t(0));
    SUCCEED();
}

TEST(EnumSet, BitsFollowTheOrdinals) {
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ((Fruits{Fruit::Apple, Fruit::Cherry}.toBits()), 0b101);
    EXPECT_EQ(EnumSet<Nine>{Nine::N8}.toBits(), 0x100);
    EXPECT_EQ(EnumSet<Wide>{Wide::W39}.toBits(), uint64_t(1) << 39);
    EXPECT_EQ(EnumSet<Full>{Full::F63}.toBits(), uint64_t(1) << 63);
    EXPECT_EQ(Fruits::fromBits(0b010), Fruits{Fruit::Banana});
}

TEST(EnumSet, StoredJunkAboveTheLastMemberIsMaskedAway) {
    // Only bits 0 to 2 belong to Fruit, so 0xFF is cut down to 0b111 and the size counts three
    // members, not eight.
    const Fruits s = Fruits::fromBits(0xFF);
    EXPECT_EQ(s.toBits(), 0b111);
    EXPECT_EQ(s.Size(), 3u);
    EXPECT_FALSE(Fruits::HasOnlyValidBits(0x08));
    EXPECT_TRUE(Fruits::HasOnlyValidBits(0x07));
    EXPECT_EQ(EnumSet<Nine>::fromBits(0xFFFF).toBits(), 0x1FF);
}

TEST(EnumSet, Operations) {
    Fruits s;
    EXPECT_TRUE(s.Empty());
    s.Include(Fruit::Banana).Include(Fruit::Cherry);
    EXPECT_TRUE(s.Contains(Fruit::Banana));
    EXPECT_FALSE(s.Contains(Fruit::Apple));
    s.Exclude(Fruit::Banana);
    EXPECT_EQ(s, Fruits{Fruit::Cherry});
    const Fruits ab{Fruit::Apple, Fruit::Banana}, bc{Fruit::Banana, Fruit::Cherry};
    EXPECT_EQ(ab | bc, (Fruits{Fruit::Apple, Fruit::Banana, Fruit::Cherry}));
    EXPECT_EQ(ab & bc, Fruits{Fruit::Banana});
    EXPECT_EQ(ab - bc, Fruits{Fruit::Apple});
    EXPECT_EQ(ab | Fruit::Cherry, (Fruits{Fruit::Apple, Fruit::Banana, Fruit::Cherry}));
    EXPECT_TRUE(Fruits{Fruit::Banana}.IsSubsetOf(ab));
    EXPECT_FALSE(bc.IsSubsetOf(ab));
    EXPECT_NE(ab, bc);
}

TEST(EnumSet, IteratesInAscendingOrder) {
    std::vector<Wide> seen;
    // Given in descending order, yet visited by ordinal, and the 38 positions between the two are
    // skipped.
    for (Wide w : EnumSet<Wide>{Wide::W39, Wide::W0}) seen.push_back(w);
    EXPECT_EQ(seen, (std::vector<Wide>{Wide::W0, Wide::W39}));
    int count = 0;
    for ([[maybe_unused]] Fruit f : Fruits()) ++count;
    EXPECT_EQ(count, 0);
}

TEST(EnumSet, ValuesOutsideTheEnumerationAreRefused) {
    // 7 fits the uint8_t underneath, so the cast is well defined, but it lies past Cherry (2).
    // Adding it throws and leaves the set unchanged, while asking for it is simply answered with
    // false.
    const Fruit junk = static_cast<Fruit>(7);
    Fruits s;
    EXPECT_THROW(s.Include(junk), EInvalidOperation);
    EXPECT_FALSE(s.Contains(junk));
    EXPECT_TRUE(s.Empty());
}
