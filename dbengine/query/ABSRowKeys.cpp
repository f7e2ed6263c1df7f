/*
 * Turns the current record of a cursor into one byte string, so that rows of two inputs can be
 * sorted and matched by memcmp alone. The caller first settles a kind for each pair of columns,
 * builds a column descriptor per side from it, then appends a key per row. Whole numbers and
 * doubles are read straight from the record buffer; the other values go through the cursor into a
 * scratch variant. Nothing is kept between calls, so both sides must be given the same kinds,
 * collation mode and NULL mode for their keys to be comparable.
 */
#include "dbengine/query/ABSRowKeys.h"

#include <cstring>

#include "dbengine/query/ABSCursor.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "platform/core/Collation.h"

namespace brimlow {

namespace {

using B = TABSBaseFieldType;

bool IsWholeNumberType(B t) { return t >= B::bftSignedInt8 && t <= B::bftUnsignedInt32; }

bool IsNumberOrDate(B t) { return ABSIsNumericBaseFieldType(t) || ABSIsDateTimeBaseFieldType(t); }

void AppendBigEndian64(std::string& out, uint64_t v) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(v >> (56 - 8 * i));
    out.append(bytes, 8);
}

// A text's bytes and a terminating zero, where the collation compares it as its bytes.
bool AppendTextAsBytes(std::string_view text, std::string& out) {
    // Only the return value matters here: comparing the text with itself asks whether bytes may
    // stand in for the collation, and equal is ignored.
    bool equal = false;
    if (!CollateEqualByBytes(text, text, false, equal)) return false;
    out.append(text);
    out.push_back('\0');
    return true;
}

} // namespace

// Widens through a value of the column's own type, so a signed byte FF gives -1 and an unsigned
// one 255. Any type not listed is read as 8 bytes, so the caller must have checked the type.
int64_t ABSReadWholeNumber(const uint8_t* p, TABSBaseFieldType t) {
    auto load = [p](auto v) {
        std::memcpy(&v, p, sizeof v);
        return static_cast<int64_t>(v);
    };
    switch (t) {
    case B::bftSignedInt8: return load(int8_t{});
    case B::bftSignedInt16: return load(int16_t{});
    case B::bftSignedInt32: return load(int32_t{});
    case B::bftUnsignedInt8: return load(uint8_t{});
    case B::bftUnsignedInt16: return load(uint16_t{});
    case B::bftUnsignedInt32: return load(uint32_t{});
    default: return load(int64_t{});
    }
}

TABSKeyKind ABSKeyKindOf(TABSBaseFieldType a, TABSBaseFieldType b) {
    // Tested before Number, which also accepts whole numbers but keys them as doubles, where
    // 9007199254740993 and 9007199254740992 become equal.
    if (IsWholeNumberType(a) && IsWholeNumberType(b)) return TABSKeyKind::Integer;
    if (IsNumberOrDate(a) && IsNumberOrDate(b)) return TABSKeyKind::Number;
    if (ABSIsStringBaseFieldType(a) && ABSIsStringBaseFieldType(b)) return TABSKeyKind::Text;
    if (a == B::bftLogical && b == B::bftLogical) return TABSKeyKind::Logical;
    return TABSKeyKind::None;
}

TABSKeyColumn ABSKeyColumnOf(const TABSCursor& cursor, int32_t physical, TABSKeyKind kind) {
    const TABSFieldDef& def = *cursor.FieldDefs.GetFieldDef(physical);
    return TABSKeyColumn{physical, def.MemoryOffset, def.BaseFieldType, kind};
}

TABSRowKeyResult ABSAppendRowKey(TABSCursor& cursor, const std::vector<TABSKeyColumn>& columns, bool collated,
                                 bool nullIsValue, std::string& out, TABSVariant& scratch) {
    const uint8_t* record = cursor.FCurrentRecordBuffer;
    const size_t start = out.size();
    for (const TABSKeyColumn& c : columns) {
        const bool null = (record[c.Physical >> 3] >> (c.Physical & 7)) & 1;
        if (null && !nullIsValue) {
            // Drops the bytes of columns already appended for this row, while earlier content of
            // out stays.
            out.resize(start);
            return TABSRowKeyResult::Keyless;
        }
        if (nullIsValue) out.push_back(null ? '\0' : '\1');
        if (null) continue;
        switch (c.Kind) {
        case TABSKeyKind::Integer:
            // Flipping the sign bit puts negatives first in unsigned order: -1 becomes 7FFF...FF,
            // 0 becomes 8000...00 and 1 becomes 8000...01.
            AppendBigEndian64(out, static_cast<uint64_t>(ABSReadWholeNumber(record + c.Offset, c.Type)) ^ (uint64_t{1} << 63));
            break;
        case TABSKeyKind::Number: {
            double d = 0;
            if (c.Type == B::bftDouble) {
                std::memcpy(&d, record + c.Offset, sizeof d);
            } else if (IsWholeNumberType(c.Type)) {
                d = static_cast<double>(static_cast<long double>(ABSReadWholeNumber(record + c.Offset, c.Type)));
            } else {
                cursor.GetFieldValue(scratch, c.Physical, true);
                d = scratch.IsDateTimeDataType() ? scratch.AsTDateTime() : scratch.AsDouble();
            }
            d += 0.0; // -0 as 0
            uint64_t bits = 0;
            std::memcpy(&bits, &d, sizeof bits);
            // Inverting every bit of a negative reverses its order by magnitude: -2.0 (C000...)
            // becomes 3FFF..., -1.0 (BFF0...) becomes 400F..., and 1.0 (3FF0...) becomes BFF0...,
            // above both.
            AppendBigEndian64(out, (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63));
            break;
        }
        case TABSKeyKind::Logical:
            cursor.GetFieldValue(scratch, c.Physical, true);
            out.push_back(scratch.AsBoolean() ? '\1' : '\0');
            break;
        case TABSKeyKind::Text:
            cursor.GetFieldValue(scratch, c.Physical, true);
            if (scratch.IsWideStringDataType()) {
                const String text = scratch.AsWideString();
                if (collated) {
                    AppendCollationKey(StringView(text), false, out);
                    break;
                }
                std::string narrow;
                narrow.reserve(text.size());
                for (const char16_t ch : text) {
                    // Must precede the narrowing, which keeps only the low byte: U+0141 would turn
                    // into 'A' (41). Text that passes gets the same bytes as an equal 8-bit text,
                    // so wide and narrow columns can be matched.
                    if (ch < 0x20 || ch > 0x7E) return TABSRowKeyResult::NeedsCollation;
                    narrow.push_back(static_cast<char>(ch));
                }
                if (!AppendTextAsBytes(narrow, out)) return TABSRowKeyResult::NeedsCollation;
            } else {
                const AnsiString text = scratch.AsAnsiString();
                if (collated) AppendCollationKey(std::string_view(text), false, out);
                else if (!AppendTextAsBytes(text, out)) return TABSRowKeyResult::NeedsCollation;
            }
            break;
        case TABSKeyKind::None: break;
        }
    }
    return TABSRowKeyResult::Made;
}

} // namespace brimlow
