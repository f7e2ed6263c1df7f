/*
 * Checks that numbers are stored least significant byte first at every level: raw pointers,
 * bounds-checked spans and streams. Expected bytes are written out as hex text, so the results do
 * not merely agree with the code's own reader. The ten-byte extended format gets its own table,
 * because it has to be converted from and to long double piece by piece. Accesses that do not fit
 * raise EReadError or EWriteError.
 */
#include "platform/core/Endian.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"

using namespace brimlow;

namespace endian_test {

// Two upper-case digits per byte with single spaces between, the high half first, to match the
// expected strings character for character. Zero bytes give an empty string.
std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string r;
    for (size_t i = 0; i < n; ++i) {
        if (i) r += ' ';
        r += digits[p[i] >> 4];
        r += digits[p[i] & 15];
    }
    return r;
}

// T is named explicitly by the callers, since it decides how many bytes are stored: 76 as uint16_t
// gives "4C 00", as uint32_t it would give four bytes.
template <typename T>
std::string StoredHex(T v) {
    uint8_t b[sizeof(T)];
    StoreLE<T>(b, v);
    return Hex(b, sizeof(T));
}

// Expected bytes from python3 struct.pack with "<" formats.
TEST(LittleEndian, ValuesHaveTheBytesOfTheReferenceEncoder) {
    EXPECT_EQ(StoredHex<int8_t>(-2), "FE");
    EXPECT_EQ(StoredHex<int16_t>(-2), "FE FF");
    EXPECT_EQ(StoredHex<uint16_t>(76), "4C 00");
    EXPECT_EQ(StoredHex<uint32_t>(0xDEADBEEF), "EF BE AD DE");
    EXPECT_EQ(StoredHex<int32_t>(std::numeric_limits<int32_t>::min()), "00 00 00 80");
    EXPECT_EQ(StoredHex<int64_t>(-1234567890123), "35 FB 04 8E E0 FE FF FF");
    EXPECT_EQ(StoredHex<uint64_t>(0x0123456789ABCDEF), "EF CD AB 89 67 45 23 01");
    EXPECT_EQ(StoredHex<float>(1.5f), "00 00 C0 3F");
    EXPECT_EQ(StoredHex<float>(-0.1f), "CD CC CC BD");
    EXPECT_EQ(StoredHex<double>(6.07), "48 E1 7A 14 AE 47 18 40");
    EXPECT_EQ(StoredHex<double>(-2.0), "00 00 00 00 00 00 00 C0");

    const uint8_t b[] = {0x35, 0xFB, 0x04, 0x8E, 0xE0, 0xFE, 0xFF, 0xFF};
    EXPECT_EQ(LoadLE<int64_t>(b), -1234567890123);
    // The same bytes read at other widths and offsets: 35 FB is 0xFB35, and the two FF bytes at
    // offset 6 are -1 as a signed value.
    EXPECT_EQ(LoadLE<uint16_t>(b), 0xFB35);
    EXPECT_EQ(LoadLE<int16_t>(b + 6), -1);
    EXPECT_EQ(LoadLE<int32_t>(b + 4), static_cast<int32_t>(0xFFFFFEE0));
    const uint8_t d[] = {0x48, 0xE1, 0x7A, 0x14, 0xAE, 0x47, 0x18, 0x40};
    EXPECT_EQ(LoadLE<double>(d), 6.07);
}

// One value with its ten stored bytes, lowest significand byte first and the sign and exponent in
// the last two. For -2.5 the significand is A0 followed by zeros and the exponent 16384, with the
// sign bit giving 00 C0.
struct ExtendedCase {
    const char* name;
    long double value;
    const char* bytes;
};

// Bytes worked out by hand (sign, 15-bit exponent biased by 16383, 64-bit significand with its integer
// bit) and with exact fractions in python3 for the rounded ones.
const ExtendedCase kExtendedCases[] = {
    {"one", 1.0L, "00 00 00 00 00 00 00 80 FF 3F"},
    {"minus two and a half", -2.5L, "00 00 00 00 00 00 00 A0 00 C0"},
    {"a tenth", 0.1L, "CD CC CC CC CC CC CC CC FB 3F"},
    {"pi", 3.14159265358979323846L, "35 C2 68 21 A2 DA 0F C9 00 40"},
    {"65535.5", 65535.5L, "00 00 00 00 00 80 FF FF 0E 40"},
    {"1e4000, beyond double", 1e4000L, "61 8C 55 FE 23 83 BA D1 E6 73"},
    {"zero", 0.0L, "00 00 00 00 00 00 00 00 00 00"},
    {"negative zero", -0.0L, "00 00 00 00 00 00 00 00 00 80"},
    {"smallest denormal", std::ldexp(1.0L, -16445), "01 00 00 00 00 00 00 00 00 00"},
    {"infinity", std::numeric_limits<long double>::infinity(), "00 00 00 00 00 00 00 80 FF 7F"},
    {"negative infinity", -std::numeric_limits<long double>::infinity(), "00 00 00 00 00 00 00 80 FF FF"},
};

TEST(Extended, ConvertsByteByByteBothWays) {
    for (const auto& c : kExtendedCases) {
        uint8_t b[kExtendedSize];
        StoreExtended(b, c.value);
        EXPECT_EQ(Hex(b, kExtendedSize), c.bytes) << c.name;
        const long double back = LoadExtended(b);
        EXPECT_EQ(back, c.value) << c.name;
        // -0.0 compares equal to 0.0, so the comparison above cannot notice a lost sign.
        EXPECT_EQ(std::signbit(back), std::signbit(c.value)) << c.name;
    }
    // NaN stands apart from the table because it compares unequal even to itself, so it is checked
    // by its bytes and with isnan.
    uint8_t nan[kExtendedSize];
    StoreExtended(nan, std::numeric_limits<long double>::quiet_NaN());
    EXPECT_EQ(Hex(nan, kExtendedSize), "00 00 00 00 00 00 00 C0 FF 7F");
    EXPECT_TRUE(std::isnan(LoadExtended(nan)));
    // An unnormal (integer bit clear with a non-zero exponent) still reads as its plain value.
    const uint8_t unnormal[] = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};
    // Exponent 0x3FFF stands for a factor of one, and the significand has only its second-highest
    // bit set, which is worth one half.
    EXPECT_EQ(LoadExtended(unnormal), 0.5L);
}

TEST(LittleEndian, SpansRefuseAccessPastTheirEnd) {
    uint8_t buf[6] = {};
    std::span<uint8_t> out(buf);
    // Offset 2 plus four bytes ends exactly at the buffer's six bytes. From offset 3 the value
    // would need a seventh, so the next call must throw.
    PutLE<uint32_t>(out, 2, 0x01020304);
    EXPECT_EQ(Hex(buf, 6), "00 00 04 03 02 01");
    EXPECT_THROW(PutLE<uint32_t>(out, 3, 1), EWriteError);
    // SIZE_MAX + 2 wraps round to 1, which a check written as offset + size <= length would let
    // through.
    EXPECT_THROW(PutLE<uint16_t>(out, SIZE_MAX, 1), EWriteError) << "offset that would wrap around";
    std::span<const uint8_t> in(buf);
    EXPECT_EQ(GetLE<uint16_t>(in, 4), 0x0102);
    EXPECT_THROW(GetLE<uint16_t>(in, 5), EReadError);
    EXPECT_THROW(GetLE<uint8_t>(in, 6), EReadError);
    EXPECT_THROW(GetExtendedLE(in, 0), EReadError);
    EXPECT_EQ(GetLE<uint8_t>(AsBytes("\x7F"), 0), 0x7F);

    uint8_t ext[12] = {};
    // Ten bytes from offset 2 just fill the twelve, and offset 3 is one too many.
    PutExtendedLE(ext, 2, 1.0L);
    EXPECT_EQ(GetExtendedLE(ext, 2), 1.0L);
    EXPECT_THROW(PutExtendedLE(ext, 3, 1.0L), EWriteError);
}

TEST(LittleEndian, StreamsReadWhatWasWrittenAndRaiseWhenShort) {
    TMemoryStream s;
    WriteLE<uint16_t>(s, 0x4C);
    WriteLE<int32_t>(s, -1);
    WriteLE<double>(s, 6.07);
    WriteExtendedLE(s, -2.5L);
    EXPECT_EQ(Hex(s.Memory(), static_cast<size_t>(s.Size())),
              "4C 00 FF FF FF FF 48 E1 7A 14 AE 47 18 40 00 00 00 00 00 00 00 A0 00 C0");
    // Reading has to follow the order and types of the writes, as the stream holds nothing but the
    // values' bytes: 2 + 4 + 8 + 10 = 24.
    s.SetPosition(0);
    EXPECT_EQ(ReadLE<uint16_t>(s), 0x4C);
    EXPECT_EQ(ReadLE<int32_t>(s), -1);
    EXPECT_EQ(ReadLE<double>(s), 6.07);
    EXPECT_EQ(ReadExtendedLE(s), -2.5L);
    EXPECT_THROW(ReadLE<uint8_t>(s), EReadError);
    // Leaves nine bytes, one fewer than an extended value needs, so a partly available value must
    // raise too.
    s.SetPosition(s.Size() - 9);
    EXPECT_THROW(ReadExtendedLE(s), EReadError);
}

} // namespace endian_test
