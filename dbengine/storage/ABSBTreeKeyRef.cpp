/*
 * Supplies the default behaviour of key references, the ordering of record references and the
 * complete page-number key. The base versions of the entry comparisons all end in the virtual
 * CompareShortKeys, so a derived class that keeps no full keys needs to implement just the two
 * pure comparisons.
 */
#include "dbengine/storage/ABSBTreeKeyRef.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/ABSMemory.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace {

using B = TABSBaseFieldType;

// Callers subtract in 64 bits, where the difference of two 32-bit values cannot overflow.
int32_t Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

} // namespace

// --- TABSBTreeKeyRef ---

void TABSBTreeKeyRef::SetPartCount(int32_t count) {
    // A negative count empties the list. Key sizes and FCompareFieldCount are not adjusted here,
    // so the caller must keep them in step with Parts.
    Parts.resize(static_cast<size_t>(std::max(count, 0)));
}

// Leaves fullKey unwritten, so its bytes mean nothing after this answer.
bool TABSBTreeKeyRef::MakeEntryFullKey(int32_t, const uint8_t*, uint8_t*) { return false; }

int32_t TABSBTreeKeyRef::CompareShortKeyWithEntry(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, const uint8_t*,
                                                  int32_t sessionID, const uint8_t* reference1,
                                                  const uint8_t* reference2) {
    // The kept full key is ignored; passing true lets the comparison read records through the
    // references instead.
    return CompareShortKeys(keyBuffer1, keyBuffer2, true, sessionID, reference1, reference2);
}

int32_t TABSBTreeKeyRef::CompareShortKeyWithEntrySource(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2,
                                                        int32_t sessionID, const uint8_t* reference1,
                                                        const uint8_t* reference2, TABSEntryFullKeySource&) {
    return CompareShortKeys(keyBuffer1, keyBuffer2, true, sessionID, reference1, reference2);
}

uint8_t* TABSBTreeKeyRef::AllocShortKeyBuffer() const {
    // Uses the size at the time of the call, so the layout must be settled before a buffer is
    // allocated.
    return static_cast<uint8_t*>(MemoryManager().AllocMem(FShortKeySize));
}

uint8_t* TABSBTreeKeyRef::AllocFullKeyBuffer() const {
    return static_cast<uint8_t*>(MemoryManager().AllocMem(FFullKeySize));
}

void TABSBTreeKeyRef::FreeAndNilKeyBuffer(uint8_t*& buffer) {
    MemoryManager().FreeAndNillMem(buffer);
}

int32_t TABSBTreeKeyRef::CompareReferences(const uint8_t* reference1, const uint8_t* reference2, int32_t size) {
    if (size <= 0) return 0;
    // Record ids are little-endian, so a byte comparison would misorder them: page 256 starts with
    // byte 0 and would sort before page 1. The item number decides only within one page.
    if (size == 6) {
        const int32_t byPage = Sign(static_cast<int64_t>(LoadLE<int32_t>(reference1)) - LoadLE<int32_t>(reference2));
        if (byPage != 0) return byPage;
        return Sign(static_cast<int64_t>(LoadLE<uint16_t>(reference1 + 4)) - LoadLE<uint16_t>(reference2 + 4));
    }
    return Sign(std::memcmp(reference1, reference2, static_cast<size_t>(size)));
}

// --- TABSPageKeyRef ---

TABSPageKeyRef::TABSPageKeyRef() {
    TABSKeyPart p;
    // Short and full size are equal because nothing is truncated; the four bytes are all value,
    // with no null flag.
    p.ShortSize = p.FullSize = 4;
    p.DataType = B::bftSignedInt32;
    Parts.push_back(p);
    FShortKeySize = FFullKeySize = 4;
    FReferenceSize = 2;
    FCompareFieldCount = 1;
}

int32_t TABSPageKeyRef::CompareShortKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, bool, int32_t,
                                         const uint8_t*, const uint8_t*) {
    const int32_t a = LoadLE<int32_t>(keyBuffer1), b = LoadLE<int32_t>(keyBuffer2);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t TABSPageKeyRef::CompareFullKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2) {
    // Both key forms have the same four bytes, and CompareShortKeys ignores the session and
    // references, so the placeholders passed here have no effect.
    return CompareShortKeys(keyBuffer1, keyBuffer2, false, -1, nullptr, nullptr);
}

} // namespace brimlow
