#include "dbengine/storage/ABSCipherRijndael.h"

#include <array>


namespace brimlow {

namespace {

// GF(2^8) with the polynomial x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t GMul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1) r ^= a;
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return r;
}

constexpr uint8_t GInverse(uint8_t a) { // a^254; 0 for 0
    uint8_t result = 1, power = a;
    for (int e = 254; e != 0; e >>= 1) {
        if (e & 1) result = GMul(result, power);
        power = GMul(power, power);
    }
    return a == 0 ? 0 : result;
}

constexpr uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }
constexpr uint32_t Ror32(uint32_t x, int n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }

struct Tables {
    uint8_t S[256];
    uint8_t InvS[256];
    uint32_t Te[4][256];
    uint32_t Td[4][256];
};

constexpr Tables MakeTables() {
    Tables t{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t inv = GInverse(static_cast<uint8_t>(x));
        const uint8_t s = static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^ Rotl8(inv, 4) ^ 0x63);
        t.S[x] = s;
        t.InvS[s] = static_cast<uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = t.S[x];
        const uint32_t e = uint32_t(GMul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | GMul(s, 3);
        const uint8_t i = t.InvS[x];
        const uint32_t d = uint32_t(GMul(i, 14)) << 24 | uint32_t(GMul(i, 9)) << 16 | uint32_t(GMul(i, 13)) << 8 |
                           GMul(i, 11);
        for (int k = 0; k < 4; ++k) {
            t.Te[k][x] = Ror32(e, 8 * k);
            t.Td[k][x] = Ror32(d, 8 * k);
        }
    }
    return t;
}

constexpr Tables T = MakeTables();

inline uint32_t SubWord(uint32_t w) {
    return uint32_t(T.S[w >> 24]) << 24 | uint32_t(T.S[(w >> 16) & 0xFF]) << 16 | uint32_t(T.S[(w >> 8) & 0xFF]) << 8 |
           T.S[w & 0xFF];
}

// InvMixColumns of one round-key word (the decoding schedule of the equivalent inverse cipher).
inline uint32_t InvMixWord(uint32_t w) {
    return T.Td[0][T.S[w >> 24]] ^ T.Td[1][T.S[(w >> 16) & 0xFF]] ^ T.Td[2][T.S[(w >> 8) & 0xFF]] ^
           T.Td[3][T.S[w & 0xFF]];
}

// FIPS 197 Appendix C.1.
constexpr uint8_t kTestKey[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                  0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
constexpr uint8_t kTestPlain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
constexpr uint8_t kTestCipher[16] = {0x69, 0xC4, 0xE0, 0xD8, 0x6A, 0x7B, 0x04, 0x30,
                                     0xD8, 0xCD, 0xB7, 0x80, 0x70, 0xB4, 0xC5, 0x5A};

} // namespace

void TRijndaelKey::SetKey(const uint8_t* key, int32_t size) {
    const int nk = size <= 16 ? 4 : size <= 24 ? 6 : 8;
    FRounds = nk + 6;
    const int total = 4 * (FRounds + 1);
    for (int i = 0; i < nk; ++i) Enc[i] = Load32BE(key + 4 * i);
    uint32_t rcon = 0x01000000;
    for (int i = nk; i < total; ++i) {
        uint32_t temp = Enc[i - 1];
        if (i % nk == 0) {
            temp = SubWord((temp << 8) | (temp >> 24)) ^ rcon;
            rcon = uint32_t(GMul(static_cast<uint8_t>(rcon >> 24), 2)) << 24;
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWord(temp);
        }
        Enc[i] = Enc[i - nk] ^ temp;
    }
    for (int r = 0; r <= FRounds; ++r)
        for (int c = 0; c < 4; ++c) {
            const uint32_t w = Enc[4 * (FRounds - r) + c];
            Dec[4 * r + c] = (r == 0 || r == FRounds) ? w : InvMixWord(w);
        }
}

void TRijndaelKey::Encrypt(const uint8_t* in, uint8_t* out) const {
    auto round = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return T.Te[0][a >> 24] ^ T.Te[1][(b >> 16) & 0xFF] ^ T.Te[2][(c >> 8) & 0xFF] ^ T.Te[3][d & 0xFF] ^ k;
    };
    const uint32_t* rk = Enc;
    uint32_t s0 = Load32BE(in) ^ rk[0];
    uint32_t s1 = Load32BE(in + 4) ^ rk[1];
    uint32_t s2 = Load32BE(in + 8) ^ rk[2];
    uint32_t s3 = Load32BE(in + 12) ^ rk[3];
    for (int r = 1; r < FRounds; ++r) {
        rk += 4;
        const uint32_t t0 = round(s0, s1, s2, s3, rk[0]);
        const uint32_t t1 = round(s1, s2, s3, s0, rk[1]);
        const uint32_t t2 = round(s2, s3, s0, s1, rk[2]);
        const uint32_t t3 = round(s3, s0, s1, s2, rk[3]);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return (uint32_t(T.S[a >> 24]) << 24 | uint32_t(T.S[(b >> 16) & 0xFF]) << 16 |
                uint32_t(T.S[(c >> 8) & 0xFF]) << 8 | T.S[d & 0xFF]) ^ k;
    };
    const uint32_t o0 = last(s0, s1, s2, s3, rk[0]);
    const uint32_t o1 = last(s1, s2, s3, s0, rk[1]);
    const uint32_t o2 = last(s2, s3, s0, s1, rk[2]);
    const uint32_t o3 = last(s3, s0, s1, s2, rk[3]);
    Store32BE(out, o0);
    Store32BE(out + 4, o1);
    Store32BE(out + 8, o2);
    Store32BE(out + 12, o3);
}

void TRijndaelKey::Decrypt(const uint8_t* in, uint8_t* out) const {
    auto round = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return T.Td[0][a >> 24] ^ T.Td[1][(b >> 16) & 0xFF] ^ T.Td[2][(c >> 8) & 0xFF] ^ T.Td[3][d & 0xFF] ^ k;
    };
    const uint32_t* rk = Dec;
    uint32_t s0 = Load32BE(in) ^ rk[0];
    uint32_t s1 = Load32BE(in + 4) ^ rk[1];
    uint32_t s2 = Load32BE(in + 8) ^ rk[2];
    uint32_t s3 = Load32BE(in + 12) ^ rk[3];
    for (int r = 1; r < FRounds; ++r) {
        rk += 4;
        const uint32_t t0 = round(s0, s3, s2, s1, rk[0]);
        const uint32_t t1 = round(s1, s0, s3, s2, rk[1]);
        const uint32_t t2 = round(s2, s1, s0, s3, rk[2]);
        const uint32_t t3 = round(s3, s2, s1, s0, rk[3]);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return (uint32_t(T.InvS[a >> 24]) << 24 | uint32_t(T.InvS[(b >> 16) & 0xFF]) << 16 |
                uint32_t(T.InvS[(c >> 8) & 0xFF]) << 8 | T.InvS[d & 0xFF]) ^ k;
    };
    const uint32_t o0 = last(s0, s3, s2, s1, rk[0]);
    const uint32_t o1 = last(s1, s0, s3, s2, rk[1]);
    const uint32_t o2 = last(s2, s1, s0, s3, rk[2]);
    const uint32_t o3 = last(s3, s2, s1, s0, rk[3]);
    Store32BE(out, o0);
    Store32BE(out + 4, o1);
    Store32BE(out + 8, o2);
    Store32BE(out + 12, o3);
}

const TCipherSelfTest& TRijndaelKey::SelfTestData() {
    static const TCipherSelfTest data{kTestKey, 16, kTestPlain, kTestCipher};
    return data;
}

template class TBlockCipher<TRijndaelKey>;

const TCipherClass& TRijndaelKey::Class() { return CipherClassRijndael(); }

const TCipherClass& CipherClassRijndael() {
    static const TCipherClass cls{
        "TCipher_Rijndael", 16, 32, 480,
        [](std::string_view password, std::shared_ptr<TProtection> protection) -> std::shared_ptr<TCipher> {
            return CreateCipher<TCipher_Rijndael>(password, std::move(protection));
        },
        &TBlockCipher<TRijndaelKey>::SelfTest};
    return cls;
}

} // namespace brimlow
