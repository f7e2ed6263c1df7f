// Bytes laid out by hand, field by field, as the file formats describe them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brimlow::testing {

struct Bytes {
    std::string s;
    Bytes& u8(int v) { s.push_back(static_cast<char>(v)); return *this; }
    Bytes& le16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Bytes& le32(int64_t v) { return le16(static_cast<int>(v & 0xFFFF)).le16(static_cast<int>((v >> 16) & 0xFFFF)); }
    Bytes& be16(int v) { return u8((v >> 8) & 0xFF).u8(v & 0xFF); }
    Bytes& be32(uint32_t v) { return be16(static_cast<int>(v >> 16)).be16(static_cast<int>(v & 0xFFFF)); }
    Bytes& str(std::string_view t) { s.append(t); return *this; }
    Bytes& zeros(size_t n) { s.append(n, '\0'); return *this; }
};

} // namespace brimlow::testing
