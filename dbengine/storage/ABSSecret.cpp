/*
 * Keeps password bytes in a heap block that is zeroed before it is freed. Construction, assignment
 * and destruction all keep FData and FSize in step, and Clear is the one place that releases the
 * block, calling WipeBytes while the size is still known. An empty text holds no block at all.
 */
#include "dbengine/storage/ABSSecret.h"

#include <cstring>
#include <string.h>
#include <utility>

namespace brimlow {

void WipeBytes(void* buffer, size_t size) noexcept {
    if (buffer != nullptr && size > 0) explicit_bzero(buffer, size);
}

// The differences are gathered with OR and judged only after the loop, and the volatile reads keep
// the compiler from ending it early.
bool ConstantTimeEqual(const void* a, const void* b, size_t size) noexcept {
    const volatile uint8_t* x = static_cast<const uint8_t*>(a);
    const volatile uint8_t* y = static_cast<const uint8_t*>(b);
    uint8_t diff = 0;
    for (size_t i = 0; i < size; ++i) diff = static_cast<uint8_t>(diff | (x[i] ^ y[i]));
    return diff == 0;
}

TABSSecretText::TABSSecretText(std::string_view text) {
    if (text.empty()) return;
    FData = new char[text.size()];
    std::memcpy(FData, text.data(), text.size());
    FSize = text.size();
}

TABSSecretText::TABSSecretText(TABSSecretText&& other) noexcept
    : FData(std::exchange(other.FData, nullptr)), FSize(std::exchange(other.FSize, 0)) {}

TABSSecretText& TABSSecretText::operator=(const TABSSecretText& other) {
    if (this != &other) {
        // The copy is made first, so if its allocation throws, the old text is still whole.
        TABSSecretText copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TABSSecretText& TABSSecretText::operator=(TABSSecretText&& other) noexcept {
    if (this != &other) {
        Clear();
        FData = std::exchange(other.FData, nullptr);
        FSize = std::exchange(other.FSize, 0);
    }
    return *this;
}

void TABSSecretText::Clear() noexcept {
    WipeBytes(FData, FSize);
    delete[] FData;
    FData = nullptr;
    FSize = 0;
}

bool TABSSecretText::operator==(const TABSSecretText& other) const noexcept {
    return FSize == other.FSize && ConstantTimeEqual(FData, other.FData, FSize);
}

} // namespace brimlow
