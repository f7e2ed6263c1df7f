// Shared pieces of the cipher, hash and text-form tests: hex, random bytes, and the outside checkers
// that give the expected values (python3 scripts of this folder over python3-cryptography, the
// libcrypto++ helper program, the openssl command).
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "testing/TempDir.h"
#include "testing/BuildPaths.h"

namespace brimlow::testing {

inline std::string HexOf(const void* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(data);
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s.empty() ? "-" : s;
}
inline std::string HexOf(const std::vector<uint8_t>& b) { return HexOf(b.data(), b.size()); }
inline std::string HexOf(std::string_view b) { return HexOf(b.data(), b.size()); }

// "-" is no bytes.
inline std::vector<uint8_t> BytesOfHex(std::string_view hex) {
    std::vector<uint8_t> out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

inline std::vector<uint8_t> RandomVector(size_t size, std::mt19937& rng) {
    std::vector<uint8_t> b(size);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Runs a shell command; answers the lines it prints.
inline std::vector<std::string> CommandLines(const std::string& command) {
    std::vector<std::string> lines;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::string all;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
        pclose(p);
        size_t start = 0;
        for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(all.substr(start, end - start));
    }
    return lines;
}

// Runs `command` on `input` written to a file; answers `expected` lines (a short answer fails the test).
inline std::vector<std::string> RunChecker(const std::string& command, const std::string& input, size_t expected,
                                           bool asArgument) {
    TempDir dir;
    const std::string file = dir.Path() + "/input";
    std::ofstream(file) << input;
    std::vector<std::string> lines = CommandLines(command + (asArgument ? " '" : " < '") + file + "'");
    EXPECT_EQ(lines.size(), expected) << command << " answered " << lines.size() << " lines";
    lines.resize(expected);
    return lines;
}

// The libcrypto++ helper (Twofish, Square, RIPEMD-128/256; see tests/dbengine-helpers): one answer
// per request line.
inline std::vector<std::string> CryptoHelper(const std::vector<std::string>& requests) {
    const std::string helper = brimlow::testing::HelperProgram("CIPHER_CHECK");
    if (helper.empty()) {
        ADD_FAILURE() << "the libcrypto++ helper was not built: libcrypto++-dev is missing (scripts/setup --test)";
        return std::vector<std::string>(requests.size());
    }
    std::string input;
    for (const std::string& r : requests) input += r + "\n";
    return RunChecker("'" + helper + "'", input, requests.size(), false);
}

// The python3 reference of the cipher modes (cipher_reference.py): one answer per JSON case.
inline std::vector<std::string> CipherReference(const std::vector<std::string>& jsonCases) {
    std::string input = "[";
    for (size_t i = 0; i < jsonCases.size(); ++i) input += (i ? ",\n" : "") + jsonCases[i];
    input += "]";
    return RunChecker("/usr/bin/python3 " + TestScript("cipher_reference.py"), input, jsonCases.size(), true);
}

} // namespace brimlow::testing
