// Pictures built byte by byte from their file formats, for the picture tests of the writers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "testing/ByteBuilder.h"

namespace brimlow::test {

// The byte builder is named in full: the RVF tests' function Bytes of this namespace may share a unity
// batch with these helpers.

// A 24-bit BMP of width x height, rows bottom-up and padded to 4 bytes, every byte of the pixels 0x5A.
inline std::string Bmp(int width, int height) {
    const int row = (width * 3 + 3) / 4 * 4;
    brimlow::testing::Bytes b;
    b.str("BM").le32(54 + row * height).le32(0).le32(54);
    b.le32(40).le32(width).le32(height).le16(1).le16(24).le32(0).le32(row * height).le32(0).le32(0).le32(0).le32(0);
    b.s.append(static_cast<size_t>(row * height), '\x5A');
    return b.s;
}

// SOI, APP0, a baseline frame header of width x height, SOS, EOI.
inline std::string Jpeg(int width, int height) {
    brimlow::testing::Bytes b;
    b.u8(0xFF).u8(0xD8).u8(0xFF).u8(0xE0).be16(16).str("JFIF").u8(0).zeros(9);
    b.u8(0xFF).u8(0xC0).be16(17).u8(8).be16(height).be16(width).u8(3).zeros(9);
    b.u8(0xFF).u8(0xDA).be16(2).u8(0xFF).u8(0xD9);
    return b.s;
}

// An EMF of a header and an end record whose frame is 2540 x 1270 hundredths of a millimetre (96 x 48
// pixels).
inline std::string Emf() {
    brimlow::testing::Bytes b;
    b.le32(1).le32(88).le32(0).le32(0).le32(95).le32(47).le32(0).le32(0).le32(2540).le32(1270);
    b.le32(0x464D4520).le32(0x10000).le32(108).le32(2).le16(1).le16(0).le32(0).le32(0).le32(0);
    b.le32(1024).le32(768).le32(271).le32(203);
    b.le32(14).le32(20).le32(0).le32(16).le32(20);
    return b.s;
}

// A placeable WMF, box 1440 x 720 at 1440 units per inch (96 x 48 pixels), metafile header, end record.
inline std::string Wmf() {
    brimlow::testing::Bytes b;
    b.le32(0x9AC6CDD7).le16(0).le16(0).le16(0).le16(1440).le16(720).le16(1440).le32(0).le16(0);
    b.le16(1).le16(9).le16(0x300).le32(12).le16(0).le32(3).le16(0);
    b.le32(3).le16(0);
    return b.s;
}

// A PNG signature and IHDR of 2 x 2 pixels (enough for the class; nothing here decodes it).
inline std::string Png() {
    brimlow::testing::Bytes b;
    b.str("\x89PNG\r\n\x1A\n").u8(0).u8(0).u8(0).u8(13).str("IHDR").u8(0).u8(0).u8(0).u8(2).u8(0).u8(0).u8(0).u8(2);
    b.u8(8).u8(2).u8(0).u8(0).u8(0).zeros(4);
    b.zeros(4).str("IEND").zeros(4);
    return b.s;
}

template <typename T>
inline std::unique_ptr<T> Load(const std::string& bytes) {
    auto g = std::make_unique<T>();
    g->LoadFromBytes(bytes);
    return g;
}

} // namespace brimlow::test
