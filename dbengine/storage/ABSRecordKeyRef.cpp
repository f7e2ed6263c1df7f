#include "dbengine/storage/ABSRecordKeyRef.h"

#include <algorithm>
#include <cstring>

#include "dbengine/query/ABSIndexDefs.h"
#include "dbengine/storage/ABSConvert.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldManager.h"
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
    const char* p = reinterpret_cast<const char*>(value);
    const void* zero = std::memchr(p, 0, static_cast<size_t>(size));
    return std::string_view(p, zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : static_cast<size_t>(size));
}

using TKeptText = TABSRecordKeyRef::TKeptText;

// The same, with a's text decoded through kept: what it holds is reused when a is a prefix of the
// bytes it was made from (the search key's short prefix, then its whole value), else it is made anew.
// Both sides are decoded as CollateCompare decodes them, so the order is the same.
int32_t CompareAnsiTexts(std::string_view a, std::string_view b, int32_t compareLength, bool caseInsensitive,
                         TKeptText* kept) {
    if (kept == nullptr || compareLength >= 0) return CompareAnsiTexts(a, b, compareLength, caseInsensitive);
    if (a == b) return 0; // the same bytes are the same text
    const int codePage = GetACP();
    if (codePage != kept->CodePage) {
        kept->Table = SingleByteDecodeTable(codePage);
        kept->CodePage = codePage;
        kept->Size = 0;
    }
    const char16_t* table = kept->Table;
    constexpr size_t kMax = TKeptText::kMaxBytes;
    if (table == nullptr || a.size() > kMax || b.size() > kMax) return CollateCompare(a, b, caseInsensitive);
    if (a.size() > static_cast<size_t>(kept->Size) || std::memcmp(a.data(), kept->Bytes, a.size()) != 0) {
        std::memcpy(kept->Bytes, a.data(), a.size());
        for (size_t i = 0; i < a.size(); ++i) kept->Text[i] = table[static_cast<uint8_t>(a[i])];
        kept->Size = static_cast<int32_t>(a.size());
    }
    char16_t y[kMax];
    for (size_t i = 0; i < b.size(); ++i) y[i] = table[static_cast<uint8_t>(b[i])];
    return CollateCompare(StringView(kept->Text, a.size()), StringView(y, b.size()), caseInsensitive);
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
            if (!mayUseFullKeys) return 0;
            if (!fullKey2 && source) fullKey2 = source->EntryFullKey();
            if (fullKey2) return CompareWithFullKey(RecordOf(sessionID, reference1, FRecord1), fullKey2);
            if (reference2) {
                const uint8_t* record1 = RecordOf(sessionID, reference1, FRecord1);
                return CompareRecords(record1, RecordOf(sessionID, reference2, FRecord2));
            }
            continue;
        }
        if (p.Descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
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
    for (size_t i = 0; i < Parts.size(); ++i) {
        const TABSKeyPart& p = Parts[i];
        FCompareLengths[i] = -1;
        if (partialCompare && !ABSGetBit(p.FieldNo, recordBuffer) && ABSIsStringBaseFieldType(p.DataType))
            FCompareLengths[i] = TextLength(p.DataType, recordBuffer + p.OffsetInRecordBuffer, p.FullSize - 1);
    }
}

} // namespace brimlow
