/*
 * Implements the integer and colour lists over a vector of 32-bit values, and the growth rule of
 * the memory stream. Positions are checked before an iterator is formed from them, since the
 * vector itself does not check.
 */
#include "richtext/model/RVClasses.h"

#include <algorithm>

namespace brimlow {

// --- TRVIntegerList ---

TRVIntegerList::TRVIntegerList(int count, int32_t value) { InitWith(value, count); }

void TRVIntegerList::SetCapacity(int capacity) {
    if (capacity > 0) FItems.reserve(static_cast<size_t>(capacity));
}

void TRVIntegerList::Insert(int index, int32_t value) {
    // An index equal to Count means appending, so it skips the check, which accepts existing
    // entries only.
    if (index != Count()) CheckListIndex(index, Count());
    FItems.insert(FItems.begin() + index, value);
}

void TRVIntegerList::Delete(int index) {
    CheckListIndex(index, Count());
    FItems.erase(FItems.begin() + index);
}

int TRVIntegerList::IndexOf(int32_t value) const {
    const auto it = std::find(FItems.begin(), FItems.end(), value);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

int TRVIntegerList::AddUnique(int32_t value) {
    const int index = IndexOf(value);
    return index >= 0 ? index : Add(value);
}

void TRVIntegerList::Assign(const TRVIntegerList& source) {
    // A vector must not be assigned from a range of its own elements, so self-assignment leaves
    // early.
    if (&source == this) return;
    FItems.assign(source.FItems.begin(), source.FItems.end());
}

void TRVIntegerList::InitWith(int32_t value, int count) {
    FItems.clear();
    // Zero or a negative count leaves the list empty; cast to size_t, a negative one would become
    // a huge size.
    if (count > 0) FItems.assign(static_cast<size_t>(count), value);
}

void TRVIntegerList::Fill(int32_t value) { std::fill(FItems.begin(), FItems.end(), value); }

// Compares by value (never by difference, which overflows for values far apart).
void TRVIntegerList::Sort() { std::sort(FItems.begin(), FItems.end()); }

bool TRVIntegerList::AreAllEqualTo(int32_t value) const {
    return std::all_of(FItems.begin(), FItems.end(), [value](int32_t v) { return v == value; });
}

// --- TRVColorList ---

void TRVColorList::AddUnique(TColor value) {
    if (value != clNone) TRVIntegerList::AddUnique(value);
}

// --- TRVMemoryStream ---

TRVMemoryStream::~TRVMemoryStream() = default;

void* TRVMemoryStream::Realloc(int64_t& newCapacity) {
    // The caller gets the rounded value back through newCapacity: a request for 300000 bytes
    // becomes 524288, two steps.
    newCapacity = RoundCapacity(newCapacity, kCapacityStep);
    return ResizeBlock(newCapacity);
}

} // namespace brimlow
