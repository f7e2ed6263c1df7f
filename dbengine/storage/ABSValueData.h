// Building and reading value bytes in their storage forms: the shared helpers of the typed value, the
// converter and the comparison. A size of -1 means "not known": texts then run to their terminator.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/String.h"

namespace brimlow {

// A block of the engine memory manager with its size.
struct TABSValueBlock {
    ABSMemPtr Data;
    int32_t Size = 0;
};

// 8-bit text followed by one zero byte (length + 1 bytes).
TABSValueBlock ABSNewAnsiValue(std::string_view text);
// UTF-16 text, little-endian, followed by one zero unit ((length + 1) x 2 bytes).
TABSValueBlock ABSNewWideValue(StringView text);
// The ABSGetBaseFieldTypeDataSize(type, 0) bytes at `bytes`.
TABSValueBlock ABSNewFixedValue(TABSBaseFieldType type, const void* bytes);

// The text of 8-bit text bytes up to the first zero byte (within `size` when it is known).
std::string_view ABSAnsiTextOf(const uint8_t* data, int32_t size);
// The text of UTF-16 text bytes up to the first zero unit (within size / 2 units when known).
void ABSWideTextOf(const uint8_t* data, int32_t size, String& out);
String ABSWideTextOf(const uint8_t* data, int32_t size);
// The text of a CLOB value: all `size` bytes (to the first zero byte when the size is not known).
std::string_view ABSClobTextOf(const uint8_t* data, int32_t size);
// The text of a wide CLOB value: size / 2 units (to the first zero unit when the size is not known).
String ABSWideClobTextOf(const uint8_t* data, int32_t size);

} // namespace brimlow
