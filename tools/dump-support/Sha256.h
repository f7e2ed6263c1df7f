// SHA-256 of a byte string (FIPS 180-4), as lower-case hex.
#pragma once

#include <string>
#include <string_view>

namespace brimlow::tools {
std::string Sha256Hex(std::string_view bytes);
} // namespace brimlow::tools
