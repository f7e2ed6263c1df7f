/*
 * Packs an integer or an owned string pointer into one word and uses the lowest bit to tell them
 * apart. Copies allocate their own string, while moves leave the source at zero so that only one
 * tag frees it. Comparison looks at the kind first and then at the value.
 */
#include "richtext/model/RVTag.h"

namespace brimlow {

static_assert(sizeof(TRVTag) == sizeof(void*), "a tag stays one word");

// 5 is stored as 11 (5 * 2 + 1). Going through uint32_t keeps the sign of a negative value from
// spreading into the upper bits.
TRVTag::TRVTag(int32_t value)
    : FBits(value == 0 ? 0 : (static_cast<uintptr_t>(static_cast<uint32_t>(value)) << 1) | 1u) {}

TRVTag TRVTag::FromString(StringView text) {
    TRVTag t;
    // String's alignment leaves the lowest address bit clear, which IsString relies on.
    t.FBits = reinterpret_cast<uintptr_t>(new String(text));
    return t;
}

TRVTag::TRVTag(const TRVTag& other) : FBits(other.FBits) {
    if (other.IsString()) FBits = reinterpret_cast<uintptr_t>(new String(other.AsString()));
}

TRVTag& TRVTag::operator=(const TRVTag& other) {
    if (this != &other) {
        // The copy is made before the old string is freed, so a failed allocation leaves this tag
        // unchanged.
        TRVTag copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TRVTag& TRVTag::operator=(TRVTag&& other) noexcept {
    if (this != &other) {
        Free();
        FBits = other.FBits;
        other.FBits = 0;
    }
    return *this;
}

void TRVTag::Free() {
    if (IsString()) delete reinterpret_cast<String*>(FBits);
    FBits = 0;
}

int32_t TRVTag::AsInteger() const {
    if ((FBits & 1u) == 0) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(FBits >> 1));
}

StringView TRVTag::AsString() const {
    if (!IsString()) return {};
    return *reinterpret_cast<const String*>(FBits);
}

TRVTag DuplicateTag(const TRVTag& tag, bool) { return tag; }

bool AreTagsEqual(const TRVTag& tag1, const TRVTag& tag2, bool) {
    if (tag1.IsZero() || tag2.IsZero()) return tag1.IsZero() && tag2.IsZero();
    if (tag1.IsString() != tag2.IsString()) return false;
    if (tag1.IsString()) return tag1.AsString() == tag2.AsString();
    return tag1.AsInteger() == tag2.AsInteger();
}

} // namespace brimlow
