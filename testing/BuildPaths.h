#pragma once

#include <string>
#include <string_view>

// Where this build's sources, build tree and helper programs are. A target that uses these gets a small
// generated definition of them (cmake: brimlow_build_paths), so that no other source carries the paths of
// one checkout: every other source compiles to the same command in any checkout and the compiler cache
// shares it.
namespace brimlow::testing {

// The root of the source tree.
std::string SourceDir();

// The root of the build tree.
std::string TestBinaryDir();

// The path of a helper program registered with the target under `key`; "" when the helper is not built.
std::string HelperProgram(std::string_view key);

} // namespace brimlow::testing
