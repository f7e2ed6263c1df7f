/*
 * Holds the rules that generic storing code applies to published properties: which values a
 * descriptor accepts, which values are worth writing, and how names lead to ordinals or
 * descriptors. It also settles assignment between unrelated classes, where Assign turns the call
 * round to the source's AssignTo and the base version of that throws.
 */
#include "richtext/model/RVPropertyInfo.h"

#include <typeinfo>

#include "platform/core/Exceptions.h"

namespace brimlow {

// --- TRVPersistent ---

const TRVPropertyList& TRVPersistent::Properties() const {
    static const TRVPropertyList empty;
    return empty;
}

void TRVPersistent::Assign(const TRVPersistent& source) { source.AssignTo(*this); }

void TRVPersistent::AssignTo(TRVPersistent& dest) const { RaiseAssignError(this, dest); }

void TRVPersistent::RaiseAssignError(const TRVPersistent* source, const TRVPersistent& dest) {
    const std::string sourceName = source ? source->ClassName() : "nil";
    throw EConvertError(S("Cannot assign a " + sourceName + " to a " + dest.ClassName()));
}

// --- TRVPropertyInfo ---

bool TRVPropertyInfo::AcceptsOrdinal(int64_t value) const {
    switch (Kind) {
    // A set is refused if it has any bit outside ValidBits: with ValidBits 7, the value 5 passes
    // and 8 does not.
    case TRVPropertyKind::Set: return (static_cast<uint64_t>(value) & ~ValidBits) == 0;
    case TRVPropertyKind::Color: return value >= INT32_MIN && value <= INT32_MAX;
    case TRVPropertyKind::Integer:
    case TRVPropertyKind::Boolean:
    case TRVPropertyKind::Enum: return value >= MinValue && value <= MaxValue;
    default: return false;
    }
}

bool TRVPropertyInfo::IsStoredValue(const TRVPersistent& obj) const {
    if (!IsReadable()) return false;
    // The extra condition is asked before the value is fetched, so a property it rules out never
    // has its getter called here.
    if (Stored && !Stored(obj)) return false;
    switch (Kind) {
    case TRVPropertyKind::String: return StoreEmpty || !GetString(obj).empty();
    case TRVPropertyKind::Float: return GetFloat(obj) != 0;
    case TRVPropertyKind::Object:
    case TRVPropertyKind::Collection: return true;
    default: return !HasDefault || GetOrdinal(obj) != Default;
    }
}

std::optional<int64_t> TRVPropertyInfo::OrdinalOfName(std::string_view name) const {
    // The index found is the ordinal or bit number, so the order of Names must match the numbering
    // of the type.
    for (size_t i = 0; i < Names.size(); ++i)
        if (AsciiSameText(std::string_view(Names[i]), name)) return static_cast<int64_t>(i);
    return std::nullopt;
}

// --- TRVPropertyList ---

TRVPropertyList::TRVPropertyList(std::initializer_list<TRVPropertyInfo> own) : FItems(own) {}

TRVPropertyList::TRVPropertyList(const TRVPropertyList& inherited, std::initializer_list<TRVPropertyInfo> own)
    : FItems(inherited.FItems) {
    FItems.insert(FItems.end(), own.begin(), own.end());
}

const TRVPropertyInfo* TRVPropertyList::Find(std::string_view name) const {
    // The first match wins, so an inherited descriptor hides a class's own one of the same name.
    // The pointer refers into this list and lives no longer than it.
    for (const auto& p : FItems)
        if (AsciiSameText(std::string_view(p.Name), name)) return &p;
    return nullptr;
}

} // namespace brimlow
