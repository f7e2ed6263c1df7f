// Arithmetic in GF(2^8) modulo a polynomial of degree 8 (given with its x^8 bit, 0x11B for
// x^8 + x^4 + x^3 + x + 1), for building the ciphers' tables at compile time.
#pragma once

#include <cstdint>

namespace brimlow {

template <uint16_t Polynomial>
struct GF256 {
    static_assert(Polynomial >= 0x100 && Polynomial < 0x200, "a polynomial of degree 8");

    static constexpr uint8_t Mul(uint8_t a, uint8_t b) {
        uint8_t r = 0;
        while (b != 0) {
            if (b & 1) r ^= a;
            a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? (Polynomial & 0xFF) : 0));
            b >>= 1;
        }
        return r;
    }

    // a^254, the inverse of a; 0 for 0.
    static constexpr uint8_t Inverse(uint8_t a) {
        uint8_t result = 1, power = a;
        for (int e = 254; e != 0; e >>= 1) {
            if (e & 1) result = Mul(result, power);
            power = Mul(power, power);
        }
        return a == 0 ? 0 : result;
    }
};

} // namespace brimlow
