// The set operator: UNION, INTERSECT and EXCEPT of two query expressions, each a base table (read
// through its own cursor, with its projection and condition) or a result table.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/query/ABSAdvancedDefs.h"
#include "dbengine/query/ABSExpressions.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/query/ABSRelationalAlgebra.h"
#include "dbengine/storage/ABSTempEngine.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
// Null bits of a record, inline on the per-row paths (same layout as ABSGetBit / ABSSetBit).
inline bool NullBit(const uint8_t* record, int32_t field) { return (record[field >> 3] >> (field & 7)) & 1; }
inline void PutNullBit(uint8_t* record, int32_t field, bool null) {
    const auto mask = static_cast<uint8_t>(1u << (field & 7));
    record[field >> 3] = null ? static_cast<uint8_t>(record[field >> 3] | mask) : static_cast<uint8_t>(record[field >> 3] & ~mask);
}
bool SameName(StringView a, StringView b) { return AsciiCompareText(a, b) == 0; }

// A set of fixed-width byte keys: open addressing (linear probing) over one block of keys, no
// allocation per key. A key starts with the null mark and the bytes of its first column; while the
// probes stay short, that column's number is the hash, so keys that follow each other in value sit
// side by side (rows read in key order touch memory in order); once the probes grow long (many rows
// share a first value, or values step by the table size) every key is hashed mixed from then on.
class TFixedKeySet {
public:
    TFixedKeySet(size_t width, size_t firstSize) : FWidth(width), FFirstSize(std::min<size_t>(firstSize, 8)) {
        Rehash(1024);
    }
    TFixedKeySet(const TFixedKeySet&) = delete;
    TFixedKeySet& operator=(const TFixedKeySet&) = delete;

    // False when an equal key is in the set already; else adds it.
    bool Insert(const uint8_t* key) {
        if ((FCount + 1) * 2 > FSlotCount) Rehash(FSlotCount * 2);
        for (size_t i = Hash(key) & FMask;; i = (i + 1) & FMask) {
            const uint32_t slot = Slots()[i];
            if (slot == 0) {
                if (FCount == FCapacity) Grow();
                std::memcpy(Keys() + FCount * FWidth, key, FWidth);
                Slots()[i] = static_cast<uint32_t>(++FCount);
                if (FByFirst && FProbes > 8 * FCount + 4096) {
                    FByFirst = false;
                    Rehash(FSlotCount);
                }
                return true;
            }
            if (std::memcmp(Keys() + (slot - 1) * FWidth, key, FWidth) == 0) return false;
            ++FProbes;
        }
    }

private:
    uint64_t Hash(const uint8_t* key) const {
        if (FByFirst) {
            uint64_t v = 0;
            std::memcpy(&v, key + 1, FFirstSize);
            return v + key[0]; // NULL (mark 0, bytes 0) next to 0 (mark 1)
        }
        uint64_t h = 0x9e3779b97f4a7c15ULL ^ FWidth;
        size_t i = 0;
        for (; i + 8 <= FWidth; i += 8) {
            uint64_t w;
            std::memcpy(&w, key + i, 8);
            h = (h ^ w) * 0xbf58476d1ce4e5b9ULL;
            h ^= h >> 31;
        }
        for (; i < FWidth; ++i) h = (h ^ key[i]) * 0x94d049bb133111ebULL;
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ULL;
        return h ^ (h >> 32);
    }
    void Grow() {
        const size_t capacity = std::max<size_t>(1024, FCapacity * 2);
        if (capacity > UINT32_MAX) throw std::bad_alloc(); // key numbers are 32-bit
        FKeys.Reserve(capacity * FWidth);
        FCapacity = capacity;
    }
    uint8_t* Keys() const { return FKeys.Data(); }
    uint32_t* Slots() const { return reinterpret_cast<uint32_t*>(FSlots.Data()); }
    void Rehash(size_t slots) {
        FSlots.Reserve(slots * sizeof(uint32_t));
        std::memset(FSlots.Data(), 0, slots * sizeof(uint32_t));
        FSlotCount = slots;
        FMask = slots - 1;
        FProbes = 0;
        for (size_t n = 1; n <= FCount; ++n) {
            for (size_t i = Hash(Keys() + (n - 1) * FWidth) & FMask;; i = (i + 1) & FMask) {
                if (Slots()[i] == 0) {
                    Slots()[i] = static_cast<uint32_t>(n);
                    break;
                }
                ++FProbes;
            }
        }
    }
    size_t FWidth, FFirstSize;
    TABSRowBlock FKeys;           // key n (from 1) at (n - 1) * FWidth
    size_t FCapacity = 0, FCount = 0;
    TABSRowBlock FSlots;          // FSlotCount uint32_t: 0 empty, else a key number
    size_t FSlotCount = 0;
    size_t FMask = 0;
    size_t FProbes = 0;           // probes past an occupied slot since the last rehash
    bool FByFirst = true;
};

// Whether a value of this type is copied as its bytes when both sides have the same type and size.
bool CopiesAsBytes(TABSBaseFieldType t) {
    return ABSIsNumericBaseFieldType(t) || ABSIsDateTimeBaseFieldType(t) || t == TABSBaseFieldType::bftLogical;
}

TABSCursor& ResultCursor(TABSAO& side) {
    TABSTable* t = side.ResultDataset();
    if (!t || !t->Handle() || !side.IsMaterialized()) RaiseABSError(10308, "Nil pointer occured");
    return *t->Handle();
}

// The contents of the current record's BLOB column (not null) as a text column takes them: a BLOB's
// bytes are an 8-bit text up to its first zero; a text BLOB is its text (the column's own conversion
// follows).
void ReadBlobAsText(TABSCursor& source, int32_t physical, TABSVariant& value) {
    ABSReadBlobValue(source, physical, source.FCurrentRecordBuffer, value);
    if (value.DataType() == TABSBaseFieldType::bftBlob && !value.IsNull()) {
        const std::string_view bytes(reinterpret_cast<const char*>(value.pData()), static_cast<size_t>(value.DataSize()));
        const std::string text(bytes.substr(0, bytes.find('\0')));
        value.Clear();
        value.SetAsAnsiString(text);
    }
}
} // namespace

TABSAOUnion::TABSAOUnion(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, TABSUnionType unionType,
                         bool isCorresponding, bool distinct, const std::vector<String>* fieldList)
    : TABSAO(std::move(left), std::move(right), u"", u""), FUnionType(unionType) {
    FIsMaterialized = false;
    FLeftAO->Execute(false);
    FRightAO->Execute(false);
    const TABSFieldDefs& l = ResultCursor(*FLeftAO).VisibleFieldDefs;
    const TABSFieldDefs& r = ResultCursor(*FRightAO).VisibleFieldDefs;
    auto add = [&](int32_t i, int32_t j) {
        const TABSFieldDef& a = *l.GetFieldDef(i);
        const TABSFieldDef& b = *r.GetFieldDef(j);
        if (unionType != TABSUnionType::autUnion && (!ABSIsCastableAdvancedFieldType(a.AdvancedFieldType) || !ABSIsCastableAdvancedFieldType(b.AdvancedFieldType)))
            return;
        TABSFieldLink link;
        link.FieldName = a.Name;
        link.DisplayName = a.Name;
        link.FieldType = a.AdvancedFieldType;
        link.FieldSize = std::max(a.FieldSize, b.FieldSize);
        link.BLOBCompressionAlgorithm = ABSToCompressionAlgorithm(a.BLOBCompressionAlgorithm);
        link.BLOBCompressionMode = a.BLOBCompressionMode;
        link.BLOBBlockSize = a.BLOBBlockSize;
        // A base table's stored name may differ from the output name (an alias): such a link names
        // its column by FieldName only, until the result table holds it.
        link.Dataset = FLeftAO->IsAOTable() ? nullptr : FLeftAO->ResultDataset();
        link.FieldNo = a.FieldNoReference;
        FFieldLinks.push_back(std::move(link));
        FFields1.push_back(i);
        FFields2.push_back(j);
    };
    auto findRight = [&](StringView name) {
        for (int32_t j = 0; j < r.Count(); ++j)
            if (SameName(r.GetFieldDef(j)->Name, name)) return j;
        return -1;
    };
    if (fieldList) {
        if (fieldList->empty()) RaiseABSError(10337, "Empty field list, item count = %d", 0);
        for (const String& name : *fieldList) {
            int32_t i = -1;
            for (int32_t k = 0; k < l.Count() && i < 0; ++k)
                if (SameName(l.GetFieldDef(k)->Name, name)) i = k;
            const int32_t j = findRight(name);
            if (i >= 0 && j >= 0) add(i, j);
        }
    } else if (isCorresponding) {
        for (int32_t i = 0; i < l.Count(); ++i)
            if (const int32_t j = findRight(l.GetFieldDef(i)->Name); j >= 0) add(i, j);
    } else {
        for (int32_t i = 0; i < l.Count() && i < r.Count(); ++i) add(i, i);
    }
    if (FFields1.empty()) RaiseABSError(10339, "Empty field list, item count = %d", 0);
    WidenTextColumnsForBlobs();
    // Names are unique in the result ("A", "A_1", ...).
    for (size_t k = 1; k < FFieldLinks.size(); ++k)
        for (int32_t n = 1;; ++n) {
            bool taken = false;
            for (size_t m = 0; m < k; ++m) taken = taken || SameName(FFieldLinks[m].FieldName, FFieldLinks[k].FieldName);
            if (!taken) break;
            FFieldLinks[k].FieldName = l.GetFieldDef(FFields1[k])->Name + u"_" + Utf8ToUtf16(std::to_string(n));
            FFieldLinks[k].DisplayName = FFieldLinks[k].FieldName;
        }
    if (distinct) {
        String names;
        for (const TABSFieldLink& link : FFieldLinks) names += (names.empty() ? u"" : u";") + link.FieldName;
        ApplyDistinct(names);
    }
}

void TABSAOUnion::WidenTextColumnsForBlobs() {
    // A text column of the left side paired with a BLOB column of the right one holds the BLOBs'
    // contents as text, which no declared size bounds: the column is made as wide as the longest
    // of them (at most the largest size a column may have; a longer one fails as it is written).
    TABSCursor& lc = ResultCursor(*FLeftAO);
    TABSCursor& rc = ResultCursor(*FRightAO);
    std::vector<size_t> widened;
    for (size_t k = 0; k < FFieldLinks.size(); ++k)
        if (ABSIsStringBaseFieldType(lc.VisibleFieldDefs.GetFieldDef(FFields1[k])->BaseFieldType) &&
            ABSIsBlobBaseFieldType(rc.VisibleFieldDefs.GetFieldDef(FFields2[k])->BaseFieldType))
            widened.push_back(k);
    if (widened.empty()) return;
    TABSVariant value;
    for (FRightAO->First(); !FRightAO->Eof(); FRightAO->Next())
        for (const size_t k : widened) {
            TABSFieldLink& link = FFieldLinks[k];
            if (link.FieldSize >= kABSMaxFieldSize) continue;
            const TABSFieldDef& def = *rc.VisibleFieldDefs.GetFieldDef(FFields2[k]);
            rc.GetFieldValue(value, FFields2[k], false);
            if (value.IsNull()) continue;
            ReadBlobAsText(rc, def.FieldNoReference, value);
            ABSTrimTextToLength(value);
            value.Cast(lc.VisibleFieldDefs.GetFieldDef(FFields1[k])->BaseFieldType);
            link.FieldSize = std::clamp(value.StrLen(), link.FieldSize, kABSMaxFieldSize);
        }
}

bool TABSAOUnion::RightHasEqualRow() {
    TABSCursor& lc = ResultCursor(*FLeftAO);
    TABSCursor& rc = ResultCursor(*FRightAO);
    TABSVariant a, b;
    for (FRightAO->First(); !FRightAO->Eof(); FRightAO->Next()) {
        bool equal = true;
        for (size_t k = 0; k < FFields1.size() && equal; ++k) {
            lc.GetFieldValue(a, FFields1[k], false);
            rc.GetFieldValue(b, FFields2[k], false);
            const TABSCompareResult c = a.Compare(b, false, false, false);
            equal = c == TABSCompareResult::cmprEqual || c == TABSCompareResult::cmprBothNull;
        }
        if (equal) return true;
    }
    return false;
}

bool TABSAOUnion::KeyColumns(std::vector<TABSKeyColumn>& leftKeys, std::vector<TABSKeyColumn>& rightKeys) {
    TABSCursor& lc = ResultCursor(*FLeftAO);
    TABSCursor& rc = ResultCursor(*FRightAO);
    leftKeys.clear();
    rightKeys.clear();
    for (size_t k = 0; k < FFields1.size(); ++k) {
        const TABSFieldDef& a = *lc.VisibleFieldDefs.GetFieldDef(FFields1[k]);
        const TABSFieldDef& b = *rc.VisibleFieldDefs.GetFieldDef(FFields2[k]);
        const TABSKeyKind kind = ABSKeyKindOf(a.BaseFieldType, b.BaseFieldType);
        if (kind == TABSKeyKind::None) return false;
        leftKeys.push_back(ABSKeyColumnOf(lc, a.FieldNoReference, kind));
        rightKeys.push_back(ABSKeyColumnOf(rc, b.FieldNoReference, kind));
    }
    return true;
}

void TABSAOUnion::MatchLeftRows(const std::vector<TABSKeyColumn>& leftKeys, const std::vector<TABSKeyColumn>& rightKeys,
                                bool wanted, bool firstOfEachValue, std::vector<bool>& emitted) {
    TABSCursor& lc = ResultCursor(*FLeftAO);
    TABSCursor& rc = ResultCursor(*FRightAO);
    // Every row's key, NULL being a value (it equals NULL here); key i runs from starts[i] to
    // starts[i + 1].
    struct TKeys {
        std::string bytes;
        std::vector<uint32_t> starts;
        size_t Count() const { return starts.size() - 1; }
        const char* At(uint32_t i) const { return bytes.data() + starts[i]; }
        size_t Size(uint32_t i) const { return starts[i + 1] - starts[i]; }
    };
    TABSVariant value;
    auto keyAll = [&](TABSAO& side, TABSCursor& cursor, const std::vector<TABSKeyColumn>& columns, bool collated,
                      TKeys& keys) {
        keys.bytes.clear();
        keys.starts.clear();
        const TABSScanPageHold scan(side.IsAOTable() ? &cursor : nullptr);
        for (side.First(); !side.Eof(); side.Next()) {
            if (keys.bytes.size() > UINT32_MAX) throw std::bad_alloc(); // key places are 32-bit
            keys.starts.push_back(static_cast<uint32_t>(keys.bytes.size()));
            if (ABSAppendRowKey(cursor, columns, collated, true, keys.bytes, value) == TABSRowKeyResult::NeedsCollation)
                return false;
        }
        if (keys.bytes.size() > UINT32_MAX) throw std::bad_alloc();
        keys.starts.push_back(static_cast<uint32_t>(keys.bytes.size()));
        return true;
    };
    TKeys left, right;
    if (!keyAll(*FLeftAO, lc, leftKeys, false, left) || !keyAll(*FRightAO, rc, rightKeys, false, right)) {
        keyAll(*FLeftAO, lc, leftKeys, true, left);
        keyAll(*FRightAO, rc, rightKeys, true, right);
    }
    // Both sides in key order (rows of one value in reading order), merged: each left row learns
    // whether its value is among the right ones.
    auto ordered = [](const TKeys& keys) {
        std::vector<uint32_t> order(keys.Count());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const int c = ABSCompareKeys(keys.At(a), keys.Size(a), keys.At(b), keys.Size(b));
            return c != 0 ? c < 0 : a < b;
        });
        return order;
    };
    const std::vector<uint32_t> leftOrder = ordered(left), rightOrder = ordered(right);
    emitted.assign(left.Count(), false);
    size_t j = 0;
    const uint32_t* previous = nullptr;
    for (const uint32_t& i : leftOrder) {
        const bool repeated =
            previous && ABSCompareKeys(left.At(*previous), left.Size(*previous), left.At(i), left.Size(i)) == 0;
        previous = &i;
        int c = 1;
        while (j < rightOrder.size() &&
               (c = ABSCompareKeys(right.At(rightOrder[j]), right.Size(rightOrder[j]), left.At(i), left.Size(i))) < 0)
            ++j;
        const bool found = j < rightOrder.size() && c == 0;
        emitted[i] = found == wanted && !(firstOfEachValue && repeated);
    }
}

void TABSAOUnion::Execute(bool isRootAO) {
    FIsRootAO = isRootAO;
    if (FIsMaterialized) {
        ApplyResultIndex(true);
        return;
    }
    // UNION without ALL over integers and dates: a row repeats exactly when its stored bytes do, so
    // the rows seen are kept as byte keys in memory instead of in a unique index of the result table.
    bool byKeys = FUnionType == TABSUnionType::autUnion && FDistinctApplied;
    {
        const TABSFieldDefs& l = ResultCursor(*FLeftAO).VisibleFieldDefs;
        const TABSFieldDefs& r = ResultCursor(*FRightAO).VisibleFieldDefs;
        for (size_t k = 0; k < FFields1.size() && byKeys; ++k) {
            const TABSFieldDef& a = *l.GetFieldDef(FFields1[k]);
            const TABSFieldDef& b = *r.GetFieldDef(FFields2[k]);
            using B = TABSBaseFieldType;
            const B t = a.BaseFieldType;
            const bool exact = (t >= B::bftSignedInt8 && t <= B::bftUnsignedInt32) || t == B::bftDate ||
                               t == B::bftTime || t == B::bftDateTime;
            byKeys = exact && b.BaseFieldType == t && a.MemoryDataSize == b.MemoryDataSize;
        }
    }
    if (byKeys) FDistinctApplied = false;
    // INTERSECT and EXCEPT by byte keys (both sides ordered and merged): without ALL the merge keeps
    // the first left row of each value, and the result table needs no index of its own for that.
    std::vector<TABSKeyColumn> leftKeys, rightKeys;
    const bool merged = FUnionType != TABSUnionType::autUnion && KeyColumns(leftKeys, rightKeys);
    const bool distinctByKeys = merged && FDistinctApplied;
    if (distinctByKeys) FDistinctApplied = false;
    TABSStringList names, displayNames;
    CreateResultTable(names, displayNames);
    TABSCursor* dest = FResultDataset->Handle();
    if (!dest) RaiseABSError(10308, "Nil pointer occured");
    uint8_t* row = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(dest->FRecordBufferSize) + 16, 1));
    if (!row) throw std::bad_alloc();
    ScopeGuard freeRow([&] {
        dest->FCurrentRecordBuffer = nullptr;
        std::free(row);
    });
    // A result table's empty record is always the same: made once, copied for each row.
    const size_t recordSize = static_cast<size_t>(dest->FieldDefs.GetMemoryRecordBufferSize());
    std::vector<uint8_t> blank(static_cast<size_t>(dest->FRecordBufferSize) + 16, 0);
    dest->InternalInitRecord(blank.data(), true);

    // How each pair column of a side reaches the result row: as bytes when type and size agree
    // (numbers, dates, logicals), BLOBs record to record, a value of another type into a BLOB column
    // as that column's contents, a BLOB's contents into a column of another type as its text, the
    // rest through a value.
    enum class TMode : uint8_t { Bytes, Blob, BlobValue, BlobText, Value };
    struct TColumn {
        int32_t visible = 0, physical = 0, offset = 0, size = 0;
        int32_t to = 0, toOffset = 0;
        TMode mode = TMode::Value;
    };
    auto plan = [&](TABSAO& side, const std::vector<int32_t>& columns) {
        TABSCursor& source = ResultCursor(side);
        std::vector<TColumn> out;
        for (size_t k = 0; k < columns.size(); ++k) {
            TColumn c;
            c.visible = columns[k];
            const TABSFieldDef& def = *source.VisibleFieldDefs.GetFieldDef(columns[k]);
            c.physical = def.FieldNoReference;
            const TABSFieldDef& src = *source.FieldDefs.GetFieldDef(c.physical);
            c.offset = src.MemoryOffset;
            c.size = src.MemoryDataSize;
            c.to = dest->VisibleFieldDefs.GetFieldDef(static_cast<int32_t>(k))->FieldNoReference;
            const TABSFieldDef& dst = *dest->FieldDefs.GetFieldDef(c.to);
            c.toOffset = dst.MemoryOffset;
            if (ABSIsBlobBaseFieldType(src.BaseFieldType))
                c.mode = ABSIsBlobBaseFieldType(dst.BaseFieldType) ? TMode::Blob : TMode::BlobText;
            else if (ABSIsBlobBaseFieldType(dst.BaseFieldType)) c.mode = TMode::BlobValue;
            else if (src.BaseFieldType == dst.BaseFieldType && src.MemoryDataSize == dst.MemoryDataSize &&
                     CopiesAsBytes(src.BaseFieldType))
                c.mode = TMode::Bytes;
            out.push_back(c);
        }
        return out;
    };
    const std::vector<TColumn> leftColumns = plan(*FLeftAO, FFields1), rightColumns = plan(*FRightAO, FFields2);
    // The rows seen (UNION by keys): per column a null mark and the stored bytes (zeros for NULL).
    size_t keyWidth = 0;
    for (const TColumn& c : leftColumns) keyWidth += 1 + static_cast<size_t>(c.size);
    std::unique_ptr<TFixedKeySet> seen =
        byKeys ? std::make_unique<TFixedKeySet>(keyWidth, static_cast<size_t>(leftColumns.front().size)) : nullptr;
    std::vector<uint8_t> key(keyWidth);
    // False when the current row of the side was seen already.
    auto firstTime = [&](const uint8_t* record, const std::vector<TColumn>& columns) {
        uint8_t* out = key.data();
        for (const TColumn& c : columns) {
            const bool null = NullBit(record, c.physical);
            *out++ = null ? 0 : 1;
            if (null) std::memset(out, 0, static_cast<size_t>(c.size));
            else std::memcpy(out, record + c.offset, static_cast<size_t>(c.size));
            out += c.size;
        }
        return seen->Insert(key.data());
    };
    TABSVariant value;
    // Rows of a plain result table are composed side by side in a block and appended a block at a
    // time (a post would only copy them).
    TABSTemporaryTableData* plain = FDistinctApplied ? nullptr : ABSPlainAppendTarget(dest);
    constexpr int32_t kBlockRows = 256;
    const size_t stride = (static_cast<size_t>(dest->FRecordBufferSize) + 16 + 7) / 8 * 8;
    TABSRowBlock block;
    int32_t blockRows = 0;
    if (plain) {
        // The bytes of a slot past the record image stay zero, as in a fresh record buffer.
        block.Reserve(stride * kBlockRows);
        std::memset(block.Data(), 0, stride * kBlockRows);
    }
    auto flush = [&] {
        if (blockRows > 0) plain->AppendRecords(block.Data(), stride, blockRows);
        blockRows = 0;
    };
    // Appends the current row of a side (its pair columns); a repeated row is refused by the
    // distinct index without ALL.
    auto put = [&](TABSAO& side, const std::vector<TColumn>& columns) {
        TABSCursor& source = ResultCursor(side);
        const uint8_t* record = source.FCurrentRecordBuffer;
        if (byKeys && !firstTime(record, columns)) return;
        uint8_t* const buffer = plain ? block.Data() + static_cast<size_t>(blockRows) * stride : row;
        dest->FCurrentRecordBuffer = buffer;
        std::memcpy(buffer, blank.data(), recordSize);
        if (!plain) dest->InternalInsert();
        for (size_t k = 0; k < columns.size(); ++k) {
            const TColumn& c = columns[k];
            if (c.mode == TMode::Bytes) {
                const bool null = NullBit(record, c.physical);
                PutNullBit(buffer, c.to, null);
                if (!null) std::memcpy(buffer + c.toOffset, record + c.offset, static_cast<size_t>(c.size));
                continue;
            }
            if (c.mode == TMode::Blob) {
                // BLOBs go record to record, without decoding.
                source.CopyFieldValue(c.physical, true, static_cast<int32_t>(k), dest);
                continue;
            }
            source.GetFieldValue(value, c.visible, false);
            // The record holds a reference: the contents are read.
            if (c.mode == TMode::BlobText && !value.IsNull()) ReadBlobAsText(source, c.physical, value);
            if (c.mode == TMode::BlobValue) {
                // A record's BLOB slot holds a reference: the value is written as the column's contents.
                if (value.IsNull()) PutNullBit(buffer, c.to, true);
                else ABSWriteBlobValue(*dest, static_cast<int32_t>(k), value);
                continue;
            }
            ABSTrimTextToLength(value);
            dest->SetFieldValue(value, static_cast<int32_t>(k), false, buffer);
        }
        if (plain) {
            if (++blockRows == kBlockRows) flush();
            return;
        }
        if (FDistinctApplied && !dest->CheckConstraints(true)) {
            dest->InternalCancel(true);
            return;
        }
        dest->InternalPost(true);
        CheckEngineError(*dest);
    };
    switch (FUnionType) {
    case TABSUnionType::autUnion:
        for (TABSAO* side : {FLeftAO.get(), FRightAO.get()}) {
            // A base table is walked with its current page at hand.
            const TABSScanPageHold scan(side->IsAOTable() ? &ResultCursor(*side) : nullptr);
            const std::vector<TColumn>& columns = side == FLeftAO.get() ? leftColumns : rightColumns;
            // A condition that one index range serves: that range is read, entry by entry.
            if (side->WalkConditionRange([&] {
                    put(*side, columns);
                    return true;
                }))
                continue;
            side->First();
            // A side whose condition reads the whole table anyway (no index range served its first
            // step) is walked without it, the condition tested here on each record: a step through
            // the filtered view would search from the current record every time.
            TABSCursor* c = side->IsAOTable() && side->Filter() ? &ResultCursor(*side) : nullptr;
            if (c && !side->Eof() && c->FSQLFilterExpression == side->Filter() && c->FWholeTableWalk == 1 &&
                !c->FFilterExpression && !c->FilterRecord && !c->IsRangeApplied() && !c->IsDistinctApplied()) {
                TABSExpression* condition = side->Filter();
                c->SetSQLFilter(nullptr);
                ScopeGuard restore([&] { c->SetSQLFilter(condition); });
                for (; !side->Eof(); side->Next()) {
                    condition->AssignCursorBuffer(c->FCurrentRecordBuffer, false);
                    if (condition->GetResult()) put(*side, columns);
                }
                continue;
            }
            for (; !side->Eof(); side->Next()) put(*side, columns);
        }
        break;
    case TABSUnionType::autIntersect:
    case TABSUnionType::autExcept: {
        const bool wanted = FUnionType == TABSUnionType::autIntersect;
        if (merged) {
            // Each left row whose values some right row has (INTERSECT), or none has (EXCEPT), in the
            // left side's order; without ALL the first of each value only.
            std::vector<bool> emitted;
            MatchLeftRows(leftKeys, rightKeys, wanted, distinctByKeys, emitted);
            size_t row = 0;
            for (FLeftAO->First(); !FLeftAO->Eof() && row < emitted.size(); FLeftAO->Next(), ++row)
                if (emitted[row]) put(*FLeftAO, leftColumns);
            break;
        }
        for (FLeftAO->First(); !FLeftAO->Eof(); FLeftAO->Next())
            if (RightHasEqualRow() == wanted) put(*FLeftAO, leftColumns);
        break;
    }
    default: RaiseABSError(10336, "Invalid union type = %d", static_cast<int32_t>(FUnionType));
    }
    if (plain) flush();
    dest->FCurrentRecordBuffer = nullptr;
    FinishMaterialization(names, displayNames);
    ApplyResultIndex(true);
}

} // namespace brimlow
