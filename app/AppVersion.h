#pragma once
namespace brimlow {
// The program's version as shown to the user and sent with web links.
inline constexpr const char* kAppVersion = "0.7.3";
} // namespace brimlow
