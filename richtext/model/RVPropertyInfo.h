// Published properties of the document model's persistent objects (styles, borders, backgrounds, tab
// stops, ...), described by per-class tables so that stored forms (the component stream inside RVF)
// are written and read by generic code.
//
// Each class that has published properties answers Properties() with its table: the inherited
// properties first, then its own, each in declaration order (the order in which they are stored).
// A descriptor tells
//   - Name      the stored property name;
//   - Kind      how the value is accessed and stored (TRVPropertyKind);
//   - default   ordinal kinds only: HasDefault/Default. A property equal to its default is not stored;
//               one without a default is always stored. Strings are stored when not empty (or always,
//               with StoreEmpty, when the class starts with a non-empty text), floats when
//               not 0; an Object is stored as its own properties (dotted names); a Collection always;
//   - Stored    an extra condition (null: always);
//   - accessors GetOrdinal/SetOrdinal (Integer, Color, Boolean, Enum, Set as bits), GetString/SetString,
//               GetFloat/SetFloat, GetObject (the owned sub-object or collection; never replaced, values
//               are read into it). A property without a getter is read from old streams but never
//               written; one without a setter is never read;
//   - ranges    MinValue..MaxValue for Integer/Enum, the valid member bits (ValidBits) for Set;
//   - names     Enum: the identifier of each ordinal; Set: the identifier of each member bit;
//               Integer: optional identifier map (charsets, cursors); Color: the colour identifiers.
#pragma once

#include <concepts>
#include <functional>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/EnumSet.h"
#include "platform/core/String.h"

namespace brimlow {

class TRVPropertyList;
class TRVFiler;

// Base of every object of the model with published properties or assignment between classes.
class TRVPersistent {
public:
    TRVPersistent() = default;
    virtual ~TRVPersistent() = default;
    TRVPersistent(const TRVPersistent&) = delete;
    TRVPersistent& operator=(const TRVPersistent&) = delete;

    // The class name as stored ("TFontInfo").
    virtual const char* ClassName() const = 0;
    // The published properties (an empty table here).
    virtual const TRVPropertyList& Properties() const;
    // Copies from source. The base lets source try AssignTo; when nobody can, raises the assignment
    // error EConvertError "Cannot assign a <source class> to a <this class>".
    virtual void Assign(const TRVPersistent& source);
    // The object that owns this one (a collection's owner, a style's collection), or null.
    virtual TRVPersistent* GetOwner() const { return nullptr; }
    // Properties the class stores itself after its published ones (the component stream's defined
    // properties, richtext/formats/RVComponentStream.h); none here.
    virtual void DefineProperties(TRVFiler& filer) { (void)filer; }

protected:
    // Copies this object into dest when it can; the base raises the assignment error.
    virtual void AssignTo(TRVPersistent& dest) const;
    [[noreturn]] static void RaiseAssignError(const TRVPersistent* source, const TRVPersistent& dest);
};

enum class TRVPropertyKind : uint8_t { Integer, Color, Boolean, Enum, Set, String, Float, Object, Collection };

// Identifier names of an integer type (charsets, cursors).
struct TRVIdentMap {
    std::optional<String> (*ToIdent)(int64_t value);
    std::optional<int64_t> (*FromIdent)(StringView ident);
};

struct TRVPropertyInfo {
    const char* Name = "";
    TRVPropertyKind Kind = TRVPropertyKind::Integer;
    bool HasDefault = false;
    int64_t Default = 0;
    int64_t MinValue = 0, MaxValue = 0;  // Integer, Enum (Boolean 0..1)
    uint64_t ValidBits = 0;              // Set
    std::span<const char* const> Names;  // Enum, Set
    const TRVIdentMap* Idents = nullptr; // Integer
    bool (*Stored)(const TRVPersistent&) = nullptr;
    // String: the class starts with a text that is not empty, so an empty value is stored too (it would
    // otherwise read back as that text).
    bool StoreEmpty = false;

    int64_t (*GetOrdinal)(const TRVPersistent&) = nullptr;
    // Requires: AcceptsOrdinal(value).
    void (*SetOrdinal)(TRVPersistent&, int64_t) = nullptr;
    String (*GetString)(const TRVPersistent&) = nullptr;
    void (*SetString)(TRVPersistent&, StringView) = nullptr;
    long double (*GetFloat)(const TRVPersistent&) = nullptr;
    void (*SetFloat)(TRVPersistent&, long double) = nullptr;
    TRVPersistent* (*GetObject)(const TRVPersistent&) = nullptr;

    bool IsOrdinal() const { return Kind <= TRVPropertyKind::Set; }
    bool IsReadable() const { return GetOrdinal || GetString || GetFloat || GetObject; }
    // True when a value of the stream may be stored into the property (range or member bits).
    bool AcceptsOrdinal(int64_t value) const;
    // True when the property's value of obj is written: readable, stored, and not at its default.
    bool IsStoredValue(const TRVPersistent& obj) const;
    // Enum/Set identifier -> ordinal (Enum) or bit number (Set); ASCII case ignored.
    std::optional<int64_t> OrdinalOfName(std::string_view name) const;

    TRVPropertyInfo WithDefault(int64_t value) const { auto p = *this; p.HasDefault = true; p.Default = value; return p; }
    TRVPropertyInfo WithStoreEmpty() const { auto p = *this; p.StoreEmpty = true; return p; }
    TRVPropertyInfo WithIdents(const TRVIdentMap* idents) const { auto p = *this; p.Idents = idents; return p; }
    TRVPropertyInfo WithStored(bool (*stored)(const TRVPersistent&)) const { auto p = *this; p.Stored = stored; return p; }
    TRVPropertyInfo WithRange(int64_t lo, int64_t hi) const { auto p = *this; p.MinValue = lo; p.MaxValue = hi; return p; }
    TRVPropertyInfo WithValidBits(uint64_t bits) const { auto p = *this; p.ValidBits = bits; return p; }
};

// A class's table: the inherited descriptors followed by its own.
class TRVPropertyList {
public:
    TRVPropertyList() = default;
    TRVPropertyList(std::initializer_list<TRVPropertyInfo> own);
    TRVPropertyList(const TRVPropertyList& inherited, std::initializer_list<TRVPropertyInfo> own);
    // A table made by changing a copy of another class's descriptors.
    explicit TRVPropertyList(std::vector<TRVPropertyInfo> items) : FItems(std::move(items)) {}

    size_t Count() const { return FItems.size(); }
    const TRVPropertyInfo& operator[](size_t index) const { return FItems.at(index); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }
    // The descriptor of that name (ASCII case ignored), or null.
    const TRVPropertyInfo* Find(std::string_view name) const;

private:
    std::vector<TRVPropertyInfo> FItems;
};

// Builders of descriptors from a class's getter and setter member functions:
//     RVProperty::Ordinal<TFontInfo, &TFontInfo::Size, &TFontInfo::SetSize>("Size").WithDefault(10)
// Pass nullptr as the setter for a property that is never read, and as the getter for one that is
// only read (from old streams).
namespace RVProperty {

namespace detail {
template <typename T> struct IsEnumSet : std::false_type {};
template <typename E, typename W> struct IsEnumSet<EnumSet<E, W>> : std::true_type {};

template <typename F> struct SetterArg;
template <typename C, typename A> struct SetterArg<void (C::*)(A)> { using type = std::remove_cvref_t<A>; };

// The value type of a property: the getter's result, or the setter's argument for a property that
// has no getter.
template <typename C, auto Get, auto Set = nullptr>
auto ValueTypeOf() {
    if constexpr (std::is_null_pointer_v<decltype(Get)>) return std::type_identity<typename SetterArg<decltype(Set)>::type>{};
    else return std::type_identity<std::remove_cvref_t<decltype((std::declval<const C&>().*Get)())>>{};
}
template <typename C, auto Get, auto Set = nullptr>
using ValueOf = typename decltype(ValueTypeOf<C, Get, Set>())::type;

template <typename V>
int64_t ToOrdinal(const V& v) {
    if constexpr (std::is_same_v<V, bool>) return v ? 1 : 0;
    else if constexpr (std::is_enum_v<V>) return static_cast<int64_t>(v);
    else if constexpr (IsEnumSet<V>::value) return static_cast<int64_t>(v.toBits());
    else return static_cast<int64_t>(v);
}
template <typename V>
V FromOrdinal(int64_t v) {
    if constexpr (std::is_same_v<V, bool>) return v != 0;
    else if constexpr (std::is_enum_v<V>) return static_cast<V>(v);
    else if constexpr (IsEnumSet<V>::value) return V::fromBits(static_cast<uint64_t>(v));
    else return static_cast<V>(v);
}
template <typename C, auto Get, auto Set>
void SetOrdinalAccessors(TRVPropertyInfo& p) {
    using V = ValueOf<C, Get, Set>;
    if constexpr (!std::is_null_pointer_v<decltype(Get)>)
        p.GetOrdinal = [](const TRVPersistent& o) { return ToOrdinal<V>((static_cast<const C&>(o).*Get)()); };
    if constexpr (!std::is_null_pointer_v<decltype(Set)>)
        p.SetOrdinal = [](TRVPersistent& o, int64_t v) { (static_cast<C&>(o).*Set)(FromOrdinal<V>(v)); };
}
} // namespace detail

// Integer (any integral type; the range is the type's), Boolean, Enum (with its names), Set (with its
// member names) and Color: the kind follows from the getter's type, Color is asked for explicitly.
template <typename C, auto Get, auto Set>
TRVPropertyInfo Ordinal(const char* name, std::span<const char* const> names = {}) {
    using V = detail::ValueOf<C, Get, Set>;
    TRVPropertyInfo p;
    p.Name = name;
    p.Names = names;
    if constexpr (std::is_same_v<V, bool>) {
        p.Kind = TRVPropertyKind::Boolean;
        p.MaxValue = 1;
    } else if constexpr (std::is_enum_v<V>) {
        p.Kind = TRVPropertyKind::Enum;
        p.MaxValue = static_cast<int64_t>(names.size()) - 1;
    } else if constexpr (detail::IsEnumSet<V>::value) {
        p.Kind = TRVPropertyKind::Set;
        p.ValidBits = V::ValidMask;
    } else {
        static_assert(std::is_integral_v<V>, "an ordinal property needs an integral, enum, bool or set value");
        p.Kind = TRVPropertyKind::Integer;
        p.MinValue = std::numeric_limits<V>::min();
        p.MaxValue = std::numeric_limits<V>::max();
    }
    detail::SetOrdinalAccessors<C, Get, Set>(p);
    return p;
}

template <typename C, auto Get, auto Set>
TRVPropertyInfo Color(const char* name) {
    TRVPropertyInfo p = Ordinal<C, Get, Set>(name);
    p.Kind = TRVPropertyKind::Color;
    return p;
}

template <typename C, auto Get, auto Set>
TRVPropertyInfo Text(const char* name) {
    TRVPropertyInfo p;
    p.Name = name;
    p.Kind = TRVPropertyKind::String;
    if constexpr (!std::is_null_pointer_v<decltype(Get)>)
        p.GetString = [](const TRVPersistent& o) { return String((static_cast<const C&>(o).*Get)()); };
    if constexpr (!std::is_null_pointer_v<decltype(Set)>)
        p.SetString = [](TRVPersistent& o, StringView v) { (static_cast<C&>(o).*Set)(String(v)); };
    return p;
}

template <typename C, auto Get, auto Set>
TRVPropertyInfo Float(const char* name) {
    TRVPropertyInfo p;
    p.Name = name;
    p.Kind = TRVPropertyKind::Float;
    p.GetFloat = [](const TRVPersistent& o) { return static_cast<long double>((static_cast<const C&>(o).*Get)()); };
    p.SetFloat = [](TRVPersistent& o, long double v) {
        using V = detail::ValueOf<C, Get>;
        (static_cast<C&>(o).*Set)(static_cast<V>(v));
    };
    return p;
}

// A nested persistent object or a collection owned by the object. Get is the member that holds it
// (a data member, or a const getter answering a reference).
template <typename C, auto Get>
TRVPropertyInfo Object(const char* name, bool isCollection = false) {
    TRVPropertyInfo p;
    p.Name = name;
    p.Kind = isCollection ? TRVPropertyKind::Collection : TRVPropertyKind::Object;
    p.GetObject = [](const TRVPersistent& o) -> TRVPersistent* {
        const TRVPersistent& sub = std::invoke(Get, static_cast<const C&>(o));
        return const_cast<TRVPersistent*>(&sub);
    };
    return p;
}

} // namespace RVProperty

} // namespace brimlow
