// The key interface the B-trees compare and store keys through, and the page-number key of the page
// indexes. A tree never looks inside a key: it asks the key reference for sizes and comparisons.
//
// Short key: the fixed-size key stored in each tree entry. Full key: the complete key, which a
// comparison may fetch (through the references) when two short keys cannot be told apart.
// Reference: the bytes behind a leaf key (a record id, or a page index value).
#pragma once

#include <cstdint>

#include "dbengine/storage/ABSMemory.h"
#include "platform/core/Endian.h"

namespace brimlow {

class TABSBTreeKeyRef {
public:
    virtual ~TABSBTreeKeyRef() = default;

    int32_t ShortKeySize() const { return FShortKeySize; }
    int32_t FullKeySize() const { return FFullKeySize; }
    uint16_t ReferenceSize() const { return FReferenceSize; }
    void SetReferenceSize(uint16_t v) { FReferenceSize = v; }

    // Negative, zero or positive as key 1 sorts before, with or after key 2. mayUseFullKeys allows
    // fetching full keys through the references (reference1 nil: the key's own record). The
    // comparison may change key 1's bytes for a while and restores them.
    virtual int32_t CompareShortKeys(uint8_t* keyBuffer1, const uint8_t* keyBuffer2, bool mayUseFullKeys,
                                     int32_t sessionID, const uint8_t* reference1, const uint8_t* reference2) = 0;
    virtual int32_t CompareFullKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2) = 0;

    // Size 6: record ids (PageNo signed, then PageItemNo unsigned); otherwise bytes, unsigned.
    static int32_t CompareReferences(const uint8_t* reference1, const uint8_t* reference2, int32_t size) {
        if (size == 6) {
            const int32_t p1 = LoadLE<int32_t>(reference1), p2 = LoadLE<int32_t>(reference2);
            if (p1 != p2) return p1 < p2 ? -1 : 1;
            const uint16_t i1 = LoadLE<uint16_t>(reference1 + 4), i2 = LoadLE<uint16_t>(reference2 + 4);
            return i1 < i2 ? -1 : (i1 > i2 ? 1 : 0);
        }
        for (int32_t i = 0; i < size; ++i)
            if (reference1[i] != reference2[i]) return reference1[i] < reference2[i] ? -1 : 1;
        return 0;
    }

    ABSMemPtr AllocShortKeyBuffer() const { return ABSAllocBuffer(FShortKeySize > 0 ? FShortKeySize : 1); }
    ABSMemPtr AllocFullKeyBuffer() const { return ABSAllocBuffer(FFullKeySize > 0 ? FFullKeySize : 1); }

protected:
    int32_t FShortKeySize = 0;
    int32_t FFullKeySize = 0;
    uint16_t FReferenceSize = 0;
};

// Keys of the page indexes: a page number (Int32, signed order); references are 2-byte values.
class TABSPageKeyRef : public TABSBTreeKeyRef {
public:
    TABSPageKeyRef() {
        FShortKeySize = 4;
        FFullKeySize = 4;
        FReferenceSize = 2;
    }
    int32_t CompareShortKeys(uint8_t* keyBuffer1, const uint8_t* keyBuffer2, bool, int32_t, const uint8_t*,
                             const uint8_t*) override {
        const int32_t a = LoadLE<int32_t>(keyBuffer1), b = LoadLE<int32_t>(keyBuffer2);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    int32_t CompareFullKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2) override {
        const int32_t a = LoadLE<int32_t>(keyBuffer1), b = LoadLE<int32_t>(keyBuffer2);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
};

} // namespace brimlow
