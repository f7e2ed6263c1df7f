/*
 * Converts long double values to and from the 10-byte extended format by arithmetic on exponent
 * and significand, so the host's own long double layout does not matter. StoreExtended and
 * LoadExtended do the conversion on raw pointers; the span forms check the range first, and the
 * stream forms pass through a local 10-byte buffer.
 */
#include "platform/core/Endian.h"

#include <cmath>
#include <limits>

#include "platform/core/Exceptions.h"

namespace brimlow {

namespace {
constexpr int kExtendedBias = 16383;
constexpr uint16_t kExtendedMaxExponent = 0x7FFF;
constexpr uint64_t kIntegerBit = uint64_t(1) << 63;
} // namespace

void StoreExtended(uint8_t* p, long double value) {
    // signbit also sees the sign of -0.0, which a comparison with zero would lose.
    uint16_t signExp = std::signbit(value) ? 0x8000 : 0;
    uint64_t significand = 0;
    if (std::isnan(value)) {
        signExp |= kExtendedMaxExponent;
        significand = kIntegerBit | (kIntegerBit >> 1); // quiet NaN
    } else if (std::isinf(value)) {
        signExp |= kExtendedMaxExponent;
        significand = kIntegerBit;
    } else if (value != 0) {
        int exp2 = 0;
        const long double mant = std::frexp(std::fabs(value), &exp2); // |value| = mant * 2^exp2, mant in [0.5, 1)
        // frexp yields a mantissa in [0.5, 1) while the format counts from [1, 2), hence the -1.
        // For 1.0, mant is 0.5 and exp2 is 1, so biased is 16383 and the significand 2^63.
        int biased = exp2 - 1 + kExtendedBias;
        if (biased >= kExtendedMaxExponent) {
            signExp |= kExtendedMaxExponent; // beyond the extended range: infinity
            significand = kIntegerBit;
        } else if (biased > 0) {
            signExp |= static_cast<uint16_t>(biased);
            significand = static_cast<uint64_t>(std::ldexp(mant, 64)); // < 2^64, integer bit set
        } else {
            // Denormal: value = significand * 2^(1 - bias - 63).
            significand = static_cast<uint64_t>(std::ldexp(std::fabs(value), kExtendedBias - 1 + 63));
        }
    }
    StoreLE<uint64_t>(p, significand);
    StoreLE<uint16_t>(p + 8, signExp);
}

long double LoadExtended(const uint8_t* p) {
    const uint64_t significand = LoadLE<uint64_t>(p);
    const uint16_t signExp = LoadLE<uint16_t>(p + 8);
    const bool negative = (signExp & 0x8000) != 0;
    const int biased = signExp & kExtendedMaxExponent;
    long double v;
    if (biased == kExtendedMaxExponent) {
        // The shift drops the integer bit, so it plays no part in telling infinity from NaN.
        v = (significand << 1) == 0 ? std::numeric_limits<long double>::infinity()
                                    : std::numeric_limits<long double>::quiet_NaN();
    } else {
        // Exponent field 0 has the same scale as field 1, which is what denormals need. The 63
        // treats the significand as a whole number: 1.0 is 2^63 * 2^-63.
        const int exp2 = (biased == 0 ? 1 : biased) - kExtendedBias - 63;
        v = std::ldexp(static_cast<long double>(significand), exp2);
    }
    return negative ? -v : v;
}

void RaiseByteRangeError(size_t available, size_t offset, size_t count, bool writing) {
    const String text = u"Access of " + UIntToStr(count) + u" bytes at offset " + UIntToStr(offset) +
                        u" lies beyond the " + UIntToStr(available) + u" bytes available";
    if (writing) throw EWriteError(text);
    throw EReadError(text);
}

long double GetExtendedLE(std::span<const uint8_t> bytes, size_t offset) {
    // The check must precede the pointer arithmetic, since LoadExtended reads 10 bytes without
    // knowing the length.
    CheckByteRange(bytes.size(), offset, kExtendedSize, false);
    return LoadExtended(bytes.data() + offset);
}

void PutExtendedLE(std::span<uint8_t> bytes, size_t offset, long double value) {
    CheckByteRange(bytes.size(), offset, kExtendedSize, true);
    StoreExtended(bytes.data() + offset, value);
}

long double ReadExtendedLE(TStream& stream) {
    uint8_t b[kExtendedSize];
    stream.ReadBuffer(b, kExtendedSize);
    return LoadExtended(b);
}

void WriteExtendedLE(TStream& stream, long double value) {
    uint8_t b[kExtendedSize];
    StoreExtended(b, value);
    stream.WriteBuffer(b, kExtendedSize);
}

} // namespace brimlow
