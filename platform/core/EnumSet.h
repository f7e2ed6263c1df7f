// A set over an enum class with up to 64 members (ordinals 0 .. last), one bit per member: bit i stands
// for the member with ordinal i, as the platform's sets are laid out in memory and in files.
//
// The enum declares its last member next to itself (same namespace), found by argument lookup:
//     enum class TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
//     BRIMLOW_ENUM_LAST(TFontStyle, TFontStyle::fsStrikeOut)
//     using TFontStyles = EnumSet<TFontStyle>;
// The storage word is the smallest of uint8/16/32/64 that holds every member, or the one given as the
// second template argument. PackedBytes is the platform's stored size of such a set (1, 2 or 4 bytes,
// or last/8 + 1 bytes above 32 members).
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>

#include "platform/core/Exceptions.h"

#define BRIMLOW_ENUM_LAST(EnumType, LastMember) \
    [[maybe_unused]] constexpr EnumType BrimlowEnumLast(EnumType) { return LastMember; }

namespace brimlow {

namespace enumset_detail {
template <typename E>
constexpr std::size_t MemberCount() {
    return static_cast<std::size_t>(BrimlowEnumLast(E{})) + 1;
}
template <std::size_t N>
using AutoWord = std::conditional_t<
    N <= 8, uint8_t, std::conditional_t<N <= 16, uint16_t, std::conditional_t<N <= 32, uint32_t, uint64_t>>>;
} // namespace enumset_detail

template <typename E, std::unsigned_integral Word = enumset_detail::AutoWord<enumset_detail::MemberCount<E>()>>
class EnumSet {
public:
    static_assert(std::is_enum_v<E>, "EnumSet needs an enumeration");
    static constexpr std::size_t Count = enumset_detail::MemberCount<E>();
    static_assert(Count >= 1 && Count <= 64, "EnumSet holds at most 64 members");
    static_assert(Count <= sizeof(Word) * 8, "storage word too small for the enumeration");
    using Bits = Word;
    // Bits that stand for real members.
    static constexpr Word ValidMask = Count == sizeof(Word) * 8 ? Word(~Word(0)) : Word((Word(1) << Count) - 1);
    static constexpr std::size_t PackedBytes = Count <= 8 ? 1 : Count <= 16 ? 2 : Count <= 32 ? 4 : (Count + 7) / 8;

    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> members) {
        for (E e : members) Include(e);
    }

    // The storage form. fromBits drops bits above the last member, so damaged stored values never
    // produce members that do not exist; HasOnlyValidBits tells whether any were present.
    constexpr Word toBits() const { return FBits; }
    static constexpr EnumSet fromBits(uint64_t bits) {
        EnumSet s;
        s.FBits = static_cast<Word>(bits & ValidMask);
        return s;
    }
    static constexpr bool HasOnlyValidBits(uint64_t bits) { return (bits & ~uint64_t(ValidMask)) == 0; }

    // Requires: e is a member of the enumeration (ordinal <= last); otherwise EInvalidOperation.
    constexpr EnumSet& Include(E e) { FBits = Word(FBits | Bit(e)); return *this; }
    constexpr EnumSet& Exclude(E e) { FBits = Word(FBits & ~Bit(e)); return *this; }
    constexpr bool Contains(E e) const {
        const auto i = static_cast<std::size_t>(e);
        return i < Count && ((FBits >> i) & 1u) != 0;
    }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr std::size_t Size() const { return static_cast<std::size_t>(std::popcount(FBits)); }

    friend constexpr EnumSet operator|(EnumSet a, EnumSet b) { return fromBits(a.FBits | b.FBits); }
    friend constexpr EnumSet operator&(EnumSet a, EnumSet b) { return fromBits(a.FBits & b.FBits); }
    friend constexpr EnumSet operator-(EnumSet a, EnumSet b) { return fromBits(a.FBits & ~b.FBits); }
    friend constexpr EnumSet operator|(EnumSet a, E e) { return a.Include(e); }
    friend constexpr EnumSet operator-(EnumSet a, E e) { return a.Exclude(e); }
    constexpr EnumSet& operator|=(EnumSet b) { return *this = *this | b; }
    constexpr EnumSet& operator&=(EnumSet b) { return *this = *this & b; }
    constexpr EnumSet& operator-=(EnumSet b) { return *this = *this - b; }
    friend constexpr bool operator==(EnumSet a, EnumSet b) = default;
    // a <= b: every member of a is in b.
    constexpr bool IsSubsetOf(EnumSet b) const { return (FBits & ~b.FBits) == 0; }

    // Iterates over the members in ascending order.
    class iterator {
    public:
        using value_type = E;
        using difference_type = std::ptrdiff_t;
        constexpr iterator() = default;
        constexpr explicit iterator(Word rest) : FRest(rest) {}
        constexpr E operator*() const { return static_cast<E>(std::countr_zero(FRest)); }
        constexpr iterator& operator++() { FRest = Word(FRest & (FRest - 1)); return *this; }
        constexpr iterator operator++(int) { iterator t = *this; ++*this; return t; }
        constexpr bool operator==(const iterator&) const = default;

    private:
        Word FRest = 0;
    };
    constexpr iterator begin() const { return iterator(FBits); }
    constexpr iterator end() const { return iterator(0); }

private:
    static constexpr Word Bit(E e) {
        const auto i = static_cast<std::size_t>(e);
        if (i >= Count) throw EInvalidOperation("Enumeration value outside the set's range");
        return Word(Word(1) << i);
    }
    Word FBits = 0;
};

} // namespace brimlow
