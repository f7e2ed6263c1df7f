// Tags: the 32-bit user value that every item and checkpoint carries. Without the document option
// rvoTagsArePChars a tag is an integer; with it a tag is a string that its holder owns.
//
// TRVTag holds either kind in one machine word and owns its string: copying duplicates the string,
// moving hands it over, destroying frees it. "No tag" (the integer 0, or no string) is the default.
#pragma once

#include <cstdint>

#include "platform/core/String.h"

namespace brimlow {

class TRVTag {
public:
    TRVTag() = default;
    // An integer tag.
    TRVTag(int32_t value); // NOLINT: tags are assigned from integers freely
    // A string tag owning a copy of `text` (an empty text is a string tag all the same).
    static TRVTag FromString(StringView text);

    TRVTag(const TRVTag& other);
    TRVTag(TRVTag&& other) noexcept : FBits(other.FBits) { other.FBits = 0; }
    TRVTag& operator=(const TRVTag& other);
    TRVTag& operator=(TRVTag&& other) noexcept;
    ~TRVTag() { Free(); }

    // True for the integer 0 and for "no string".
    bool IsZero() const { return FBits == 0; }
    bool IsString() const { return FBits != 0 && (FBits & 1u) == 0; }
    // The integer of an integer tag; 0 for a string tag.
    int32_t AsInteger() const;
    // The text of a string tag; empty for an integer tag.
    StringView AsString() const;

private:
    void Free();
    // 0: no tag; odd: an integer (value << 1 | 1); even: the address of an owned String.
    uintptr_t FBits = 0;
};

// A copy of the tag (a string tag's text is duplicated).
TRVTag DuplicateTag(const TRVTag& tag, bool tagsArePChars);
// Equal when both are no tag, or both are integers of one value, or both are strings with equal code
// units. A zero tag and a string tag are unequal. The kind of each tag decides, so the option argument
// only documents the caller's mode.
bool AreTagsEqual(const TRVTag& tag1, const TRVTag& tag2, bool tagsArePChars);
inline bool operator==(const TRVTag& a, const TRVTag& b) { return AreTagsEqual(a, b, a.IsString()); }

} // namespace brimlow
