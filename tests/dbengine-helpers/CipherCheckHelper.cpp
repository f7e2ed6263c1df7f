// An independent reference for the cipher tests, on another library's implementations: reads lines
// "<operation> <hex> [<hex>]" from standard input and answers each with one line of hex.
//   twofish-e KEY BLOCK, twofish-d KEY BLOCK, square-e KEY BLOCK, square-d KEY BLOCK
//   ripemd128 DATA, ripemd256 DATA       (DATA may be "-" for no bytes)
// An unknown operation or bad hex answers "error".
#include <cryptopp/ripemd.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace cipher_check_helper {

bool FromHex(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    if (text == "-") return true;
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &v) != 1) return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

std::string ToHex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

template <class Cipher>
std::string Block(const std::vector<uint8_t>& key, const std::vector<uint8_t>& block) {
    Cipher c(key.data(), key.size());
    if (block.size() != c.BlockSize()) return "error";
    std::vector<uint8_t> out(block.size());
    c.ProcessBlock(block.data(), out.data());
    return ToHex(out.data(), out.size());
}

template <class Hash>
std::string Digest(const std::vector<uint8_t>& data) {
    Hash h;
    std::vector<uint8_t> out(h.DigestSize());
    h.CalculateDigest(out.data(), data.data(), data.size());
    return ToHex(out.data(), out.size());
}

std::string Answer(const std::string& line) {
    std::istringstream in(line);
    std::string op, a, b;
    in >> op >> a >> b;
    std::vector<uint8_t> x, y;
    if (!FromHex(a, x) || !FromHex(b.empty() ? "-" : b, y)) return "error";
    try {
        if (op == "twofish-e") return Block<CryptoPP::Twofish::Encryption>(x, y);
        if (op == "twofish-d") return Block<CryptoPP::Twofish::Decryption>(x, y);
        if (op == "square-e") return Block<CryptoPP::Square::Encryption>(x, y);
        if (op == "square-d") return Block<CryptoPP::Square::Decryption>(x, y);
        if (op == "ripemd128") return Digest<CryptoPP::RIPEMD128>(x);
        if (op == "ripemd256") return Digest<CryptoPP::RIPEMD256>(x);
    } catch (const std::exception&) {
    }
    return "error";
}

} // namespace cipher_check_helper

int main() {
    using namespace cipher_check_helper;
    std::string line;
    while (std::getline(std::cin, line)) std::cout << Answer(line) << '\n';
    return 0;
}
