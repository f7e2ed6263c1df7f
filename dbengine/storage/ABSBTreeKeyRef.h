// Index keys: how a B-tree key is laid out in bytes and how two keys compare.
//
// A record key is its parts one after another, in index column order, without gaps. Each part:
//   offset  size                                  content
//   0       1                                     null flag: 1 = the field is null, 0 = it has a value
//   1       ShortSize - 1 (short) / FullSize - 1  the value's bytes as in the memory record buffer
//                                                 (left as they are when the flag says null)
// FullSize = the field's MemoryDataSize + 1. A column whose MaxIndexedSize is below MemoryDataSize is
// truncated in short keys (the keys stored in B-tree entries): ShortSize = MaxIndexedSize + 3, holding
// the flag, the first MaxIndexedSize value bytes and 2 zero bytes (AddedSize = 2). Otherwise
// ShortSize = FullSize. A page key is one Int32 page number (4 bytes, no flag).
//
// Comparison: parts in order, nulls before every value, two nulls equal, a descending part negated.
// A truncated part whose stored prefixes cannot tell two keys apart (equal string prefixes that do not
// both end inside the prefix, or any truncated part of another type) is decided on the full keys of
// the records behind the two references, when the caller allows reading records; otherwise the
// comparison answers "equal". Short-key comparisons read only the bytes of the key buffers.
//
// Record reference (ReferenceSize 6): PageNo Int32, then PageItemNo UInt16, little-endian.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/storage/ABSTypes.h"

namespace brimlow {

// Key layouts that searches may compare in place instead of calling CompareShortKeys, with the same
// answers: ksFlaggedInt32, a null flag byte (nulls first, two nulls equal) and a signed Int32
// ascending; ksInt32, a signed Int32 ascending. ksAny: only CompareShortKeys knows.
enum class TABSKeyShape : uint8_t { ksAny, ksFlaggedInt32, ksInt32 };

struct TABSKeyPart {
    int32_t OffsetInShortKeyBuffer = 0;
    int32_t OffsetInFullKeyBuffer = 0;
    int32_t OffsetInRecordBuffer = 0; // the field's MemoryOffset
    int32_t FieldNo = 0;              // the field's number (its null bit)
    int32_t ShortSize = 0;            // bytes in a short key, flag included
    int32_t FullSize = 0;             // bytes in a full key, flag included
    int32_t AddedSize = 0;            // 2 when truncated in short keys, else 0
    TABSBaseFieldType DataType = TABSBaseFieldType::bftUnknown;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// Gives the full key (FullKeySize bytes, as MakeEntryFullKey makes it) of the one entry a comparison
// is about, or nullptr when it has none at hand. The bytes stay valid until the next call on the
// source or its page.
class TABSEntryFullKeySource {
public:
    virtual const uint8_t* EntryFullKey() = 0;

protected:
    ~TABSEntryFullKeySource() = default;
};

class TABSBTreeKeyRef {
public:
    TABSBTreeKeyRef() = default;
    virtual ~TABSBTreeKeyRef() = default;
    TABSBTreeKeyRef(const TABSBTreeKeyRef&) = delete;
    TABSBTreeKeyRef& operator=(const TABSBTreeKeyRef&) = delete;

    int32_t ShortKeySize() const { return FShortKeySize; }
    int32_t FullKeySize() const { return FFullKeySize; }
    uint16_t ReferenceSize() const { return FReferenceSize; }
    void SetReferenceSize(uint16_t value) { FReferenceSize = value; }
    bool KeyIsReference() const { return FKeyIsReference; }
    // Leading parts that comparisons look at; callers lower it for a while and set it back to PartCount.
    int32_t CompareFieldCount() const { return FCompareFieldCount; }
    // Requires: 0 <= value <= PartCount().
    void SetCompareFieldCount(int32_t value) { FCompareFieldCount = value; }
    int32_t PartCount() const { return static_cast<int32_t>(Parts.size()); }
    virtual void SetPartCount(int32_t count);

    // Negative, zero or positive as key 1 sorts before, with or after key 2. mayUseFullKeys allows
    // reading the records behind reference1 / reference2 (nullptr when not known) to tell truncated
    // keys apart. Requires: both keys hold ShortKeySize bytes.
    virtual int32_t CompareShortKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, bool mayUseFullKeys,
                                     int32_t sessionID, const uint8_t* reference1, const uint8_t* reference2) = 0;
    // The same on full keys (FullKeySize bytes each).
    virtual int32_t CompareFullKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2) = 0;

    // The layout of short keys as comparisons now see them (it may change with CompareFieldCount).
    virtual TABSKeyShape KeyShape() const { return TABSKeyShape::ksAny; }

    // A search may keep the full key of an entry it compares with often (a node's children's first
    // entries) instead of reading its record each time. MakeEntryFullKey fills fullKey (FullKeySize
    // bytes) with the full key of the record behind reference and answers true; it answers false when
    // short keys always tell keys apart, so there is nothing worth keeping (the base).
    virtual bool MakeEntryFullKey(int32_t sessionID, const uint8_t* reference, uint8_t* fullKey);
    // CompareShortKeys(keyBuffer1, keyBuffer2, true, sessionID, reference1, reference2) for an entry
    // whose full key fullKey2 was made by MakeEntryFullKey: the same answer without reading the record
    // behind reference2. The base calls CompareShortKeys.
    virtual int32_t CompareShortKeyWithEntry(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2,
                                             const uint8_t* fullKey2, int32_t sessionID, const uint8_t* reference1,
                                             const uint8_t* reference2);

    // CompareShortKeys(keyBuffer1, keyBuffer2, true, sessionID, reference1, reference2) for a leaf
    // entry whose full key a search may keep: when the short keys cannot tell, the full key comes from
    // source (nullptr there: the record behind reference2 is read as usual). The base calls
    // CompareShortKeys.
    virtual int32_t CompareShortKeyWithEntrySource(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2,
                                                   int32_t sessionID, const uint8_t* reference1,
                                                   const uint8_t* reference2, TABSEntryFullKeySource& source);

    // True when comparisons read the full key behind reference where its record is kept, without a
    // copy (a table in memory): keeping it beside a leaf would not pay. The base answers false.
    virtual bool EntryFullKeyInPlace(int32_t /*sessionID*/, const uint8_t* /*reference*/) { return false; }

    // A hint that comparisons will soon read the full key behind reference (keys whose short keys
    // tie): the key reference may ask the memory for it ahead. The base does nothing.
    virtual void PrefetchFullKey(int32_t /*sessionID*/, const uint8_t* /*reference*/) {}

    // Zeroed key buffers of the engine memory manager; the caller frees them with FreeAndNilKeyBuffer.
    uint8_t* AllocShortKeyBuffer() const;
    uint8_t* AllocFullKeyBuffer() const;
    static void FreeAndNilKeyBuffer(uint8_t*& buffer);
    // Size 6: record ids, PageNo as a signed Int32, then PageItemNo as a UInt16. Other sizes: bytes
    // unsigned from the first. Size <= 0: 0.
    static int32_t CompareReferences(const uint8_t* reference1, const uint8_t* reference2, int32_t size);

    std::vector<TABSKeyPart> Parts;

protected:
    int32_t FShortKeySize = 0;
    int32_t FFullKeySize = 0;
    uint16_t FReferenceSize = 0;
    bool FKeyIsReference = false;
    int32_t FCompareFieldCount = 0;
};

// Keys of a page index: one Int32 page number; references of 2 bytes.
class TABSPageKeyRef : public TABSBTreeKeyRef {
public:
    TABSPageKeyRef();
    TABSKeyShape KeyShape() const override { return TABSKeyShape::ksInt32; }
    int32_t CompareShortKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, bool mayUseFullKeys,
                             int32_t sessionID, const uint8_t* reference1, const uint8_t* reference2) override;
    int32_t CompareFullKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2) override;
};

} // namespace brimlow
