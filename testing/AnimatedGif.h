// A GIF file of two 16 x 16 frames (red, then blue, 100 ms each, looping; made with PIL), as its bytes.
#pragma once

#include <string>
#include <string_view>

namespace brimlow::testing {

inline std::string TwoFrameGif() {
    constexpr std::string_view kHex =
        "47494638396110001000810000ff000000000000000000000021ff0b4e45545343415045322e30030100000021f904040a0000002c"
        "000000001000100000081d0001081c48b0a0c18308132a5cc8b0a1c38710234a9c48b1a2c58101010021f904040a0000002c0000"
        "000010001000810000ff000000000000000000081d0001081c48b0a0c18308132a5cc8b0a1c38710234a9c48b1a2c5810101003b";
    std::string out;
    for (size_t i = 0; i + 1 < kHex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(kHex.substr(i, 2)), nullptr, 16)));
    return out;
}

} // namespace brimlow::testing
