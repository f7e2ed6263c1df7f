#include "dbengine/storage/ABSRecordKeyRef.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/ABSConvert.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSShortBytes.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSValueData.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace {

using B = TABSBaseFieldType;

// The locale the raw comparison is given for string collation (the user's default).
constexpr int32_t kKeyCollationLocale = 1024;

bool IsWideText(B t) { return t == B::bftWideChar || t == B::bftWideVarchar; }
// Types whose values compare as texts, so that a stored prefix orders what it can tell apart.
bool IsPrefixComparable(B t) { return ABSIsStringBaseFieldType(t) || t == B::bftBytes; }

bool IsAnsiText(B t) { return t == B::bftChar || t == B::bftVarchar || t == B::bftBytes; }

// Two 8-bit texts as the raw comparison orders them (by collation, on compareLength characters when
// not negative).
int32_t CompareAnsiTexts(std::string_view a, std::string_view b, int32_t compareLength, bool caseInsensitive) {
    return compareLength < 0 ? CollateCompare(a, b, caseInsensitive)
                             : CollateCompareN(a, b, static_cast<size_t>(compareLength), caseInsensitive);
}

// The 8-bit text in size value bytes, up to its terminator (or all of them): ABSAnsiTextOf for the
// bytes of a key or record, inline on the comparison path.
inline std::string_view TextIn(const uint8_t* value, int32_t size) {
    return std::string_view(reinterpret_cast<const char*>(value), ABSZeroOffset(value, static_cast<size_t>(size)));
}

using TKeptText = TABSRecordKeyRef::TKeptText;

// Readies kept for the ANSI code page: when that changed, the code page's decoder is taken and nothing
// is held. False when the code page is not a single-byte one (nothing can be kept).
inline bool ReadyKept(TKeptText& kept) {
    const int codePage = GetACP();
    if (codePage != kept.CodePage) {
        kept.Decoder = SingleByteDecoder(SingleByteDecodeTable(codePage));
        kept.CodePage = codePage;
        kept.Size = 0;
        kept.ShortStored = -1;
    }
    return kept.Decoder.Table() != nullptr;
}

// Makes kept hold text a decoded, unless it holds it as a prefix already. Requires: ReadyKept, and a
// no longer than kMaxBytes.
inline void KeepText(TKeptText& kept, std::string_view a) {
    if (a.size() <= static_cast<size_t>(kept.Size) && std::memcmp(a.data(), kept.Bytes, a.size()) == 0) return;
    std::memcpy(kept.Bytes, a.data(), a.size());
    kept.Decoder.Decode(a.data(), a.size(), kept.Text);
    kept.Size = static_cast<int32_t>(a.size());
    // The stored prefix stays only while the kept text starts with it.
    if (kept.ShortStored >= 0 && (a.size() < static_cast<size_t>(kept.ShortLength) ||
                                  std::memcmp(a.data(), kept.Short, static_cast<size_t>(kept.ShortLength)) != 0))
        kept.ShortStored = -1;
}

// The first length characters kept against text b, decoded as CollateCompare decodes it, by the
// collation. Requires: ReadyKept, b no longer than kMaxBytes.
inline int32_t CompareWithKept(const TKeptText& kept, size_t length, std::string_view b, bool caseInsensitive) {
    char16_t y[TKeptText::kMaxBytes];
    kept.Decoder.Decode(b.data(), b.size(), y);
    return CollateCompare(StringView(kept.Text, length), StringView(y, b.size()), caseInsensitive);
}

// The same as CompareAnsiTexts, with a's text decoded through kept: what it holds is reused when a is
// a prefix of the bytes it was made from (the search key's short prefix, then its whole value), else
// it is made anew. Both sides are decoded as CollateCompare decodes them, so the order is the same.
int32_t CompareAnsiTexts(std::string_view a, std::string_view b, int32_t compareLength, bool caseInsensitive,
                         TKeptText* kept) {
    if (kept == nullptr || compareLength >= 0) return CompareAnsiTexts(a, b, compareLength, caseInsensitive);
    if (a == b) return 0; // the same bytes are the same text
    constexpr size_t kMax = TKeptText::kMaxBytes;
    if (!ReadyKept(*kept) || a.size() > kMax || b.size() > kMax) return CollateCompare(a, b, caseInsensitive);
    KeepText(*kept, a);
    return CompareWithKept(*kept, a.size(), b, caseInsensitive);
}

// Makes kept hold the stored prefix a (stored bytes, at most kMaxBytes) of a short key and its text.
// Requires: ReadyKept. Out of line: a search makes it once, and compares many times.
[[gnu::noinline]] void KeepPrefix(TKeptText& kept, const uint8_t* a, int32_t stored) {
    const std::string_view x = TextIn(a, stored);
    KeepText(kept, x);
    std::memcpy(kept.Short, a, static_cast<size_t>(stored));
    kept.ShortStored = stored;
    kept.ShortLength = static_cast<int32_t>(x.size());
}

// CompareTextPrefixes where nothing can be kept (a multi-byte code page, a prefix over kMaxBytes).
[[gnu::noinline]] int32_t CompareTextPrefixesUnkept(const uint8_t* a, const uint8_t* b, int32_t stored,
                                                    bool caseInsensitive, bool& canTell) {
    const size_t n = static_cast<size_t>(stored);
    const std::string_view x = TextIn(a, stored);
    if (ABSSameBytes(a, b, n)) {
        canTell = x.size() < n;
        return 0;
    }
    const std::string_view y = TextIn(b, stored);
    const int32_t c = CompareAnsiTexts(x, y, -1, caseInsensitive);
    canTell = c != 0 || (x.size() < n && y.size() < n);
    return c;
}

// The stored prefixes (stored bytes each) of a truncated 8-bit text part of two short keys that both
// hold a value, compared whole: the collation order of the two prefix texts, and in canTell whether
// that order is the values' order. The same stored bytes are the same text: no collation is asked,
// and the values differ only where both fill the prefix. The left prefix is the search key's: its
// text's end and decoded form are kept and found again by testing its bytes.
inline int32_t CompareTextPrefixes(const uint8_t* a, const uint8_t* b, int32_t stored, bool caseInsensitive,
                                   TKeptText& kept, bool& canTell) {
    const size_t n = static_cast<size_t>(stored);
    if (!ReadyKept(kept) || n > TKeptText::kMaxBytes)
        return CompareTextPrefixesUnkept(a, b, stored, caseInsensitive, canTell);
    if (kept.ShortStored != stored || !ABSSameBytes(a, kept.Short, n)) KeepPrefix(kept, a, stored);
    const size_t xLength = static_cast<size_t>(kept.ShortLength);
    if (ABSSameBytes(a, b, n)) {
        canTell = xLength < n;
        return 0;
    }
    const std::string_view y = TextIn(b, stored);
    const int32_t c = CompareWithKept(kept, xLength, y, caseInsensitive);
    canTell = c != 0 || (xLength < n && y.size() < n);
    return c;
}

template <typename T>
int32_t Order(const uint8_t* a, const uint8_t* b) {
    const T x = LoadLE<T>(a), y = LoadLE<T>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// One part of two keys, given as null flags and value bytes (valueSize each): the raw comparison of
// values, nulls before every value. Integers and 8-bit texts, the most common index columns, are
// compared here directly, as the raw comparison would.
int32_t ComparePartValues(const TABSKeyPart& p, bool aNull, const uint8_t* a, bool bNull, const uint8_t* b,
                          int32_t valueSize, int32_t compareLength, TKeptText* kept = nullptr) {
    if (aNull || bNull) return aNull == bNull ? 0 : (aNull ? -1 : 1);
    switch (p.DataType) {
    case B::bftChar: case B::bftVarchar: case B::bftBytes:
        return CompareAnsiTexts(TextIn(a, valueSize), TextIn(b, valueSize), compareLength,
                                p.CaseInsensitive, kept);
    case B::bftSignedInt32: case B::bftDate: case B::bftTime:
        if (valueSize >= 4) return Order<int32_t>(a, b);
        break;
    case B::bftSignedInt16:
        if (valueSize >= 2) return Order<int16_t>(a, b);
        break;
    case B::bftSignedInt64:
        if (valueSize >= 8) return Order<int64_t>(a, b);
        break;
    case B::bftUnsignedInt8:
        if (valueSize >= 1) return Order<uint8_t>(a, b);
        break;
    case B::bftUnsignedInt16:
        if (valueSize >= 2) return Order<uint16_t>(a, b);
        break;
    case B::bftUnsignedInt32:
        if (valueSize >= 4) return Order<uint32_t>(a, b);
        break;
    default:
        break;
    }
    return ABSCompareValuesSign(a, b, p.DataType, p.DataType, false, false, compareLength, p.CaseInsensitive,
                                kKeyCollationLocale, valueSize, valueSize);
}

// One part of two keys: a and b point at the part's flag bytes, each followed by valueSize value bytes.
int32_t ComparePart(const TABSKeyPart& p, const uint8_t* a, const uint8_t* b, int32_t valueSize,
                    int32_t compareLength, TKeptText* kept = nullptr) {
    return ComparePartValues(p, a[0] != 0, a + 1, b[0] != 0, b + 1, valueSize, compareLength, kept);
}

// Characters of the text in `size` value bytes, up to its terminator (or all that fit).
int32_t TextLength(B t, const uint8_t* value, int32_t size) {
    if (IsWideText(t)) {
        const int32_t units = size / 2;
        for (int32_t i = 0; i < units; ++i)
            if (value[2 * i] == 0 && value[2 * i + 1] == 0) return i;
        return units;
    }
    const void* zero = std::memchr(value, 0, static_cast<size_t>(size));
    return zero ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - value) : size;
}

// Characters the stored prefix of a truncated part holds.
int32_t StoredCharacters(B t, int32_t storedBytes) { return IsWideText(t) ? storedBytes / 2 : storedBytes; }

} // namespace

void TABSRecordKeyRef::SetPartCount(int32_t count) {
    TABSBTreeKeyRef::SetPartCount(count);
    FCompareLengths.assign(Parts.size(), -1);
    FAnyCompareLength = false;
    FKeptTexts.assign(Parts.size(), TKeptText());
}

void TABSRecordKeyRef::Assign(const TABSIndexDef& indexDef, TABSRecordKeySource* tableData) {
    LTableData = tableData;
    SetPartCount(indexDef.ColumnCount());
    FCompareFieldCount = PartCount();
    FShortKeySize = FFullKeySize = 0;
    if (!tableData) RaiseABSError(20044, "Pointer is nil");
    const TABSBaseFieldManager* fieldManager = tableData->KeyFieldManager();
    if (!fieldManager) RaiseABSError(20045, "Pointer is nil");
    const TABSFieldDefs& fields = fieldManager->FieldDefs();
    int64_t shortOffset = 0, fullOffset = 0;
    for (int32_t i = 0; i < PartCount(); ++i) {
        const TABSIndexColumn& column = indexDef.GetColumn(i);
        TABSKeyPart& p = Parts[i];
        p.OffsetInShortKeyBuffer = static_cast<int32_t>(shortOffset);
        p.OffsetInFullKeyBuffer = static_cast<int32_t>(fullOffset);
        const int32_t fieldNo = fields.GetDefNumberByName(column.FieldName);
        if (fieldNo < 0) RaiseABSError(20043, "Cannot find index field '%s'", column.FieldName);
        const TABSFieldDef* field = fields.GetFieldDef(fieldNo);
        if (ABSIsBlobBaseFieldType(field->BaseFieldType))
            RaiseABSError(20295,
                          "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please use "
                          "CAST(blob_field, string) function to convert BLOB field to a string expression before "
                          "indexing.",
                          field->Name);
        p.OffsetInRecordBuffer = field->MemoryOffset;
        p.FieldNo = fieldNo;
        p.FullSize = field->MemoryDataSize + 1;
        const int32_t maxIndexedSize = std::max(column.MaxIndexedSize, 0);
        if (maxIndexedSize >= field->MemoryDataSize) {
            p.ShortSize = p.FullSize;
            p.AddedSize = 0;
        } else {
            p.ShortSize = maxIndexedSize + 3;
            p.AddedSize = 2;
        }
        shortOffset += p.ShortSize;
        fullOffset += p.FullSize;
        if (fullOffset > INT32_MAX) RaiseABSError(20296, "Index key size exceeds the largest key size");
        p.DataType = field->BaseFieldType;
        p.Descending = column.Descending;
        p.CaseInsensitive = column.CaseInsensitive;
    }
    FShortKeySize = static_cast<int32_t>(shortOffset);
    FFullKeySize = static_cast<int32_t>(fullOffset);
    FRecordBufferSize = fields.GetMemoryRecordBufferSize();
}

void TABSRecordKeyRef::MakeShortKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* keyBuffer) {
    LRecordBuffer = recordBuffer;
    for (const TABSKeyPart& p : Parts) {
        uint8_t* part = keyBuffer + p.OffsetInShortKeyBuffer;
        const int32_t stored = p.ShortSize - p.AddedSize - 1;
        const bool isNull = ABSGetBit(p.FieldNo, recordBuffer);
        part[0] = isNull ? 1 : 0;
        if (isNull)
            std::memset(part + 1, 0, static_cast<size_t>(stored));
        else
            std::memcpy(part + 1, recordBuffer + p.OffsetInRecordBuffer, static_cast<size_t>(stored));
        std::memset(part + 1 + stored, 0, static_cast<size_t>(p.AddedSize));
    }
}

void TABSRecordKeyRef::MakeFullKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* keyBuffer) const {
    for (const TABSKeyPart& p : Parts) {
        uint8_t* part = keyBuffer + p.OffsetInFullKeyBuffer;
        const bool isNull = ABSGetBit(p.FieldNo, recordBuffer);
        part[0] = isNull ? 1 : 0;
        if (isNull)
            std::memset(part + 1, 0, static_cast<size_t>(p.FullSize - 1));
        else
            std::memcpy(part + 1, recordBuffer + p.OffsetInRecordBuffer, static_cast<size_t>(p.FullSize - 1));
    }
}

int32_t TABSRecordKeyRef::CompareShortKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2,
                                           bool mayUseFullKeys, int32_t sessionID, const uint8_t* reference1,
                                           const uint8_t* reference2) {
    return CompareShort(keyBuffer1, keyBuffer2, nullptr, mayUseFullKeys, sessionID, reference1, reference2);
}

TABSKeyShape TABSRecordKeyRef::KeyShape() const {
    if (FCompareFieldCount != 1 || Parts.empty()) return TABSKeyShape::ksAny;
    const TABSKeyPart& p = Parts[0];
    const bool int32 = p.DataType == B::bftSignedInt32 || p.DataType == B::bftDate || p.DataType == B::bftTime;
    return int32 && !p.Descending && p.AddedSize == 0 && p.ShortSize == 5 && p.OffsetInShortKeyBuffer == 0
               ? TABSKeyShape::ksFlaggedInt32
               : TABSKeyShape::ksAny;
}

bool TABSRecordKeyRef::MakeEntryFullKey(int32_t sessionID, const uint8_t* reference, uint8_t* fullKey) {
    if (FShortKeySize == FFullKeySize) return false; // short keys tell every key apart
    MakeFullKeyFromRecordBuffer(RecordOf(sessionID, reference, FRecord2), fullKey);
    return true;
}

bool TABSRecordKeyRef::EntryFullKeyInPlace(int32_t sessionID, const uint8_t* reference) {
    return LTableData != nullptr && LTableData->RecordForKeyInPlace(sessionID, reference) != nullptr;
}

void TABSRecordKeyRef::PrefetchFullKey(int32_t sessionID, const uint8_t* reference) {
    if (LTableData == nullptr || Parts.empty()) return;
    if (const uint8_t* record = LTableData->RecordForKeyInPlace(sessionID, reference)) {
        __builtin_prefetch(record); // the null flags
        const TABSKeyPart& p = Parts[0];
        __builtin_prefetch(record + p.OffsetInRecordBuffer);
        __builtin_prefetch(record + p.OffsetInRecordBuffer + p.FullSize - 1);
    }
}

int32_t TABSRecordKeyRef::CompareShortKeyWithEntry(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2,
                                                   const uint8_t* fullKey2, int32_t sessionID,
                                                   const uint8_t* reference1, const uint8_t* reference2) {
    return CompareShort(keyBuffer1, keyBuffer2, fullKey2, true, sessionID, reference1, reference2);
}

int32_t TABSRecordKeyRef::CompareShortKeyWithEntrySource(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2,
                                                         int32_t sessionID, const uint8_t* reference1,
                                                         const uint8_t* reference2, TABSEntryFullKeySource& source) {
    return CompareShort(keyBuffer1, keyBuffer2, nullptr, true, sessionID, reference1, reference2, &source);
}

int32_t TABSRecordKeyRef::CompareShort(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2, const uint8_t* fullKey2,
                                       bool mayUseFullKeys, int32_t sessionID, const uint8_t* reference1,
                                       const uint8_t* reference2, TABSEntryFullKeySource* source) {
    // The most common index key, one truncated 8-bit text part compared whole, with a value on both
    // sides: compared here without the loop over parts.
    if (FCompareFieldCount == 1) {
        const TABSKeyPart& p = Parts[0];
        const uint8_t* a = keyBuffer1 + p.OffsetInShortKeyBuffer;
        const uint8_t* b = keyBuffer2 + p.OffsetInShortKeyBuffer;
        if (p.AddedSize != 0 && (a[0] | b[0]) == 0 && IsAnsiText(p.DataType) && FCompareLengths[0] < 0) {
            bool canTell = true;
            const int32_t stored = p.ShortSize - p.AddedSize - 1;
            const int32_t c = CompareTextPrefixes(a + 1, b + 1, stored, p.CaseInsensitive, FKeptTexts[0], canTell);
            if (canTell) return p.Descending ? -c : c;
            int32_t full = 0;
            CompareBeyondShortKeys(fullKey2, mayUseFullKeys, sessionID, reference1, reference2, source, full);
            return full;
        }
    }
    return CompareShortParts(keyBuffer1, keyBuffer2, fullKey2, mayUseFullKeys, sessionID, reference1, reference2,
                             source);
}

int32_t TABSRecordKeyRef::CompareShortParts(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2,
                                            const uint8_t* fullKey2, bool mayUseFullKeys, int32_t sessionID,
                                            const uint8_t* reference1, const uint8_t* reference2,
                                            TABSEntryFullKeySource* source) {
    for (int32_t i = 0; i < FCompareFieldCount; ++i) {
        const TABSKeyPart& p = Parts[i];
        const uint8_t* a = keyBuffer1 + p.OffsetInShortKeyBuffer;
        const uint8_t* b = keyBuffer2 + p.OffsetInShortKeyBuffer;
        const int32_t stored = p.ShortSize - p.AddedSize - 1;
        int32_t c;
        bool canTell = true;
        if (p.AddedSize == 0 || a[0] != 0 || b[0] != 0) {
            // Whole values, or a null on either side: the stored bytes decide.
            const int32_t length = p.AddedSize == 0 ? FCompareLengths[i] : std::min(FCompareLengths[i], stored + 1);
            c = ComparePart(p, a, b, stored, length, &FKeptTexts[i]);
        } else if (IsAnsiText(p.DataType) && FCompareLengths[i] < 0) {
            c = CompareTextPrefixes(a + 1, b + 1, stored, p.CaseInsensitive, FKeptTexts[i], canTell);
        } else if (IsAnsiText(p.DataType)) {
            // As below, with each prefix's text found once. The same stored bytes are the same text:
            // no collation is asked, and the values differ only where both fill the prefix.
            const int32_t length = std::min(FCompareLengths[i], stored + 1);
            const std::string_view x = TextIn(a + 1, stored);
            if (std::memcmp(a + 1, b + 1, static_cast<size_t>(stored)) == 0) {
                c = 0;
                canTell = (length >= 0 && length <= stored) || x.size() < static_cast<size_t>(stored);
            } else {
                const std::string_view y = TextIn(b + 1, stored);
                c = CompareAnsiTexts(x, y, length, p.CaseInsensitive, &FKeptTexts[i]);
                canTell = c != 0 || (length >= 0 && length <= stored) ||
                          (x.size() < static_cast<size_t>(stored) && y.size() < static_cast<size_t>(stored));
            }
        } else if (IsPrefixComparable(p.DataType)) {
            const int32_t length = std::min(FCompareLengths[i], stored + 1);
            c = ComparePart(p, a, b, stored, length);
            // Equal prefixes tell the values apart only when both values end inside them, or when the
            // comparison looks at no more characters than the prefixes hold.
            canTell = c != 0 || (length >= 0 && length <= StoredCharacters(p.DataType, stored)) ||
                      (TextLength(p.DataType, a + 1, stored) < StoredCharacters(p.DataType, stored) &&
                       TextLength(p.DataType, b + 1, stored) < StoredCharacters(p.DataType, stored));
        } else {
            // A truncated number, date or the like: its prefix orders nothing.
            c = 0;
            canTell = false;
        }
        if (!canTell) {
            if (CompareBeyondShortKeys(fullKey2, mayUseFullKeys, sessionID, reference1, reference2, source, c))
                return c;
            continue;
        }
        if (p.Descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

bool TABSRecordKeyRef::CompareBeyondShortKeys(const uint8_t* fullKey2, bool mayUseFullKeys, int32_t sessionID,
                                              const uint8_t* reference1, const uint8_t* reference2,
                                              TABSEntryFullKeySource* source, int32_t& c) {
    c = 0;
    if (!mayUseFullKeys) return true;
    if (!fullKey2 && source) fullKey2 = source->EntryFullKey();
    if (fullKey2) {
        c = CompareWithFullKey(RecordOf(sessionID, reference1, FRecord1), fullKey2);
        return true;
    }
    if (reference2) {
        const uint8_t* record1 = RecordOf(sessionID, reference1, FRecord1);
        c = CompareRecords(record1, RecordOf(sessionID, reference2, FRecord2));
        return true;
    }
    return false;
}

int32_t TABSRecordKeyRef::CompareFullKeys(const uint8_t* keyBuffer1, const uint8_t* keyBuffer2) {
    for (int32_t i = 0; i < FCompareFieldCount; ++i) {
        const TABSKeyPart& p = Parts[i];
        int32_t c = ComparePart(p, keyBuffer1 + p.OffsetInFullKeyBuffer, keyBuffer2 + p.OffsetInFullKeyBuffer,
                                p.FullSize - 1, FCompareLengths[i], &FKeptTexts[i]);
        if (p.Descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

const uint8_t* TABSRecordKeyRef::RecordOf(int32_t sessionID, const uint8_t* reference, std::vector<uint8_t>& scratch) {
    if (!reference) {
        if (!LRecordBuffer) RaiseABSError(20170, "Cannot retrieve record for index");
        return LRecordBuffer;
    }
    if (!LTableData) RaiseABSError(20170, "Cannot retrieve record for index");
    if (const uint8_t* inPlace = LTableData->RecordForKeyInPlace(sessionID, reference)) return inPlace;
    scratch.resize(static_cast<size_t>(std::max(FRecordBufferSize, 1)));
    if (!LTableData->ReadRecordForKey(sessionID, reference, scratch.data()))
        RaiseABSError(20170, "Cannot retrieve record for index");
    return scratch.data();
}

int32_t TABSRecordKeyRef::CompareRecords(const uint8_t* record1, const uint8_t* record2) const {
    for (int32_t i = 0; i < FCompareFieldCount; ++i) {
        const TABSKeyPart& p = Parts[i];
        int32_t c = ComparePartValues(p, ABSGetBit(p.FieldNo, record1), record1 + p.OffsetInRecordBuffer,
                                      ABSGetBit(p.FieldNo, record2), record2 + p.OffsetInRecordBuffer, p.FullSize - 1,
                                      FCompareLengths[i], &FKeptTexts[i]);
        if (p.Descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

int32_t TABSRecordKeyRef::CompareWithFullKey(const uint8_t* record1, const uint8_t* fullKey2) const {
    for (int32_t i = 0; i < FCompareFieldCount; ++i) {
        const TABSKeyPart& p = Parts[i];
        const uint8_t* b = fullKey2 + p.OffsetInFullKeyBuffer;
        int32_t c = ComparePartValues(p, ABSGetBit(p.FieldNo, record1), record1 + p.OffsetInRecordBuffer, b[0] != 0,
                                      b + 1, p.FullSize - 1, FCompareLengths[i], &FKeptTexts[i]);
        if (p.Descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

void TABSRecordKeyRef::SetPartialCompare(const uint8_t* recordBuffer, bool partialCompare) {
    // Whole values again while they are compared whole already: nothing to set (every search sets
    // and resets this).
    if (!partialCompare && !FAnyCompareLength) return;
    FAnyCompareLength = false;
    for (size_t i = 0; i < Parts.size(); ++i) {
        const TABSKeyPart& p = Parts[i];
        FCompareLengths[i] = -1;
        if (partialCompare && !ABSGetBit(p.FieldNo, recordBuffer) && ABSIsStringBaseFieldType(p.DataType)) {
            FCompareLengths[i] = TextLength(p.DataType, recordBuffer + p.OffsetInRecordBuffer, p.FullSize - 1);
            FAnyCompareLength = true;
        }
    }
}

} // namespace brimlow
