/*
 * Builds owned blocks in the engine's storage forms and reads text back out of such bytes. The
 * text builders count the terminator in Size; the plain text readers stop at it, while the CLOB
 * readers take a known size as it is. The 8-bit readers return views into the caller's bytes,
 * which must outlive the view, and the wide ones decode into a string.
 */
#include "dbengine/storage/ABSValueData.h"

#include <cstring>

#include "platform/core/Endian.h"
#include "platform/core/Exceptions.h"

namespace brimlow {

namespace {
// Value sizes are Int32.
int32_t CheckedSize(size_t units, size_t unitSize) {
    // Leaves room for the terminator: with 2-byte units the limit is 1073741823, so at most
    // 1073741822 units pass and give 2147483646 bytes, which still fits Int32.
    if (units >= static_cast<size_t>(INT32_MAX) / unitSize) throw EOutOfMemory("Value too large");
    return static_cast<int32_t>((units + 1) * unitSize);
}
} // namespace

TABSValueBlock ABSNewAnsiValue(std::string_view text) {
    TABSValueBlock b;
    b.Size = CheckedSize(text.size(), 1);
    b.Data = ABSMemPtr(static_cast<uint8_t*>(MemoryManager().GetMem(b.Size)));
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!text.empty()) std::memcpy(b.Data.get(), text.data(), text.size());
    b.Data[text.size()] = 0;
    return b;
}

TABSValueBlock ABSNewWideValue(StringView text) {
    TABSValueBlock b;
    b.Size = CheckedSize(text.size(), 2);
    b.Data = ABSMemPtr(static_cast<uint8_t*>(MemoryManager().GetMem(b.Size)));
    for (size_t i = 0; i < text.size(); ++i) StoreLE<uint16_t>(b.Data.get() + 2 * i, text[i]);
    StoreLE<uint16_t>(b.Data.get() + 2 * text.size(), 0);
    return b;
}

TABSValueBlock ABSNewFixedValue(TABSBaseFieldType type, const void* bytes) {
    TABSValueBlock b;
    b.Size = ABSGetBaseFieldTypeDataSize(type, 0);
    b.Data = ABSMemPtr(static_cast<uint8_t*>(MemoryManager().GetMem(b.Size)));
    std::memcpy(b.Data.get(), bytes, static_cast<size_t>(b.Size));
    return b;
}

std::string_view ABSAnsiTextOf(const uint8_t* data, int32_t size) {
    const char* p = reinterpret_cast<const char*>(data);
    if (!p) return {};
    if (size < 0) return std::string_view(p);
    const void* zero = std::memchr(p, 0, static_cast<size_t>(size));
    return std::string_view(p, zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : static_cast<size_t>(size));
}

void ABSWideTextOf(const uint8_t* data, int32_t size, String& out) {
    out.clear();
    if (!data) return;
    // An odd last byte is ignored: size 5 gives 2 units.
    const size_t limit = size < 0 ? SIZE_MAX : static_cast<size_t>(size) / 2;
    for (size_t i = 0; i < limit; ++i) {
        const char16_t c = LoadLE<uint16_t>(data + 2 * i);
        if (c == 0) break;
        out.push_back(c);
    }
}

String ABSWideTextOf(const uint8_t* data, int32_t size) {
    String s;
    ABSWideTextOf(data, size, s);
    return s;
}

std::string_view ABSClobTextOf(const uint8_t* data, int32_t size) {
    if (!data) return {};
    if (size < 0) return std::string_view(reinterpret_cast<const char*>(data));
    return std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

String ABSWideClobTextOf(const uint8_t* data, int32_t size) {
    if (size < 0) return ABSWideTextOf(data, -1);
    // With a known size, zero units inside the text are kept, unlike in ABSWideTextOf.
    String s(static_cast<size_t>(size) / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = LoadLE<uint16_t>(data + 2 * i);
    return s;
}

} // namespace brimlow
