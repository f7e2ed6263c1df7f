// Secrets in memory: zeroing that the compiler cannot drop, a comparison whose time does not depend on
// where two byte runs differ, and the 8-bit text of a password that is wiped when it is replaced or
// freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brimlow {

// Sets the bytes to zero; the stores are kept even when the memory is freed right after.
void WipeBytes(void* buffer, size_t size) noexcept;

// Whether the two runs of `size` bytes are equal; looks at every byte whatever it finds.
[[nodiscard]] bool ConstantTimeEqual(const void* a, const void* b, size_t size) noexcept;

// 8-bit text (a database password). Every copy owns its bytes and wipes them when it is replaced or
// destroyed; moving leaves the source empty.
class TABSSecretText {
public:
    TABSSecretText() noexcept = default;
    TABSSecretText(std::string_view text);
    TABSSecretText(const char* text) : TABSSecretText(std::string_view(text)) {}
    TABSSecretText(const TABSSecretText& other) : TABSSecretText(other.View()) {}
    TABSSecretText(TABSSecretText&& other) noexcept;
    TABSSecretText& operator=(const TABSSecretText& other);
    TABSSecretText& operator=(TABSSecretText&& other) noexcept;
    ~TABSSecretText() { Clear(); }

    std::string_view View() const noexcept { return {FData, FSize}; }
    size_t size() const noexcept { return FSize; }
    bool empty() const noexcept { return FSize == 0; }
    // Wipes and frees the text.
    void Clear() noexcept;
    // Byte-wise equality in constant time for texts of one length.
    bool operator==(const TABSSecretText& other) const noexcept;

private:
    char* FData = nullptr;
    size_t FSize = 0;
};

} // namespace brimlow
