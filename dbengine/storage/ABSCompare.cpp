// The raw comparison of two values given by their bytes.
#include <cstring>

#include "dbengine/storage/ABSConvert.h"
#include "dbengine/storage/ABSDateTime.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSValueData.h"
#include "platform/core/Collation.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace {

using B = TABSBaseFieldType;
using R = TABSCompareResult;

// Tests equality first and treats whatever is neither equal nor lower as greater, so a
// floating-point NaN on either side gives cmprGreater.
template <typename T>
R Order(T a, T b) {
    if (a == b) return R::cmprEqual;
    return a < b ? R::cmprLower : R::cmprGreater;
}

R FromCollation(int r) { return r == 0 ? R::cmprEqual : (r < 0 ? R::cmprLower : R::cmprGreater); }

// Requires: both sides hold values of type t, and at least its fixed size when their sizes are known.
R CompareIn(B t, const uint8_t* l, int32_t lSize, const uint8_t* r, int32_t rSize, int32_t compareLength,
            bool caseInsensitive) {
    // Text returns from this first switch, before the check of fixed sizes below, because its
    // length varies.
    switch (t) {
    case B::bftChar: case B::bftVarchar: case B::bftBytes: {
        // Raw bytes take the same path as text, so collation and caseInsensitive apply to them
        // too. A negative compareLength compares the whole values; 0 or more is passed on as the
        // limit.
        const std::string_view a = ABSAnsiTextOf(l, lSize), b = ABSAnsiTextOf(r, rSize);
        return FromCollation(compareLength < 0
                                 ? CollateCompare(a, b, caseInsensitive)
                                 : CollateCompareN(a, b, static_cast<size_t>(compareLength), caseInsensitive));
    }
    case B::bftWideChar: case B::bftWideVarchar: {
        // Reused per thread, so comparing wide keys allocates nothing once the buffers have grown.
        thread_local String a, b;
        // The buffers are overwritten by the next wide comparison on this thread, so nothing may
        // keep a reference to them.
        ABSWideTextOf(l, lSize, a);
        ABSWideTextOf(r, rSize, b);
        return FromCollation(compareLength < 0
                                 ? CollateCompare(a, b, caseInsensitive)
                                 : CollateCompareN(a, b, static_cast<size_t>(compareLength), caseInsensitive));
    }
    default:
        break;
    }
    // Unknown and BFile get 0 here and are turned down by the last switch. A negative size means
    // the length is not known and skips the check, leaving the caller to guarantee enough bytes.
    const int32_t need = t == B::bftUnknown || t == B::bftBFile ? 0 : ABSGetBaseFieldTypeDataSize(t, 0);
    if ((lSize >= 0 && lSize < need) || (rSize >= 0 && rSize < need))
        RaiseABSError(30047, "Unknown DataType: '%s'", ABSBaseFieldTypeName(t));
    switch (t) {
    case B::bftSignedInt8: return Order(static_cast<int8_t>(l[0]), static_cast<int8_t>(r[0]));
    case B::bftSignedInt16: return Order(LoadLE<int16_t>(l), LoadLE<int16_t>(r));
    case B::bftSignedInt32: case B::bftDate: case B::bftTime: return Order(LoadLE<int32_t>(l), LoadLE<int32_t>(r));
    case B::bftSignedInt64: return Order(LoadLE<int64_t>(l), LoadLE<int64_t>(r));
    case B::bftUnsignedInt8: return Order(l[0], r[0]);
    case B::bftUnsignedInt16: return Order(LoadLE<uint16_t>(l), LoadLE<uint16_t>(r));
    case B::bftUnsignedInt32: return Order(LoadLE<uint32_t>(l), LoadLE<uint32_t>(r));
    case B::bftSingle: return Order(LoadLE<float>(l), LoadLE<float>(r));
    case B::bftDouble: case B::bftCurrency: return Order(LoadLE<double>(l), LoadLE<double>(r));
    case B::bftExtended: return Order(LoadExtended(l), LoadExtended(r));
    // Two 32-bit integers, the date and then the time at offset 4. The time counts only when the
    // dates tie: (100, 5) against (100, 9) is lower, (101, 5) against (100, 9) greater.
    case B::bftDateTime: {
        const R byDate = Order(LoadLE<int32_t>(l), LoadLE<int32_t>(r));
        return byDate != R::cmprEqual ? byDate : Order(LoadLE<int32_t>(l + 4), LoadLE<int32_t>(r + 4));
    }
    // Reduced to true or false before ordering, so 1 and 0xFFFF are equal and false comes before
    // true.
    case B::bftLogical: return Order(LoadLE<uint16_t>(l) != 0, LoadLE<uint16_t>(r) != 0);
    default: RaiseABSError(30047, "Unknown DataType: '%s'", ABSBaseFieldTypeName(t));
    }
}

} // namespace

// Settles nulls first, then brings both sides to one type, then compares the bytes in that type.
// The null results are distinct from lower and greater, so callers that only want an order use
// ABSCompareValuesSign.
TABSCompareResult ABSCompareValues(const void* leftData, const void* rightData, TABSBaseFieldType leftType,
                                   TABSBaseFieldType rightType, bool leftIsNull, bool rightIsNull,
                                   int32_t compareLength, bool caseInsensitive, int32_t /*locale*/,
                                   int32_t leftSize, int32_t rightSize) {
    // The flags decide before the pointers are looked at, so a side flagged null may come with no
    // data.
    if (leftIsNull && rightIsNull) return R::cmprBothNull;
    if (leftIsNull) return R::cmprLeftNull;
    if (rightIsNull) return R::cmprRightNull;
    auto l = static_cast<const uint8_t*>(leftData);
    auto r = static_cast<const uint8_t*>(rightData);
    B type = leftType;
    ABSMemPtr lTemp, rTemp;
    // Two clobs of the same type also go through the table, which turns them into char or wide
    // char, since CompareIn has no case for clobs.
    if (leftType != rightType || leftType == B::bftClob || leftType == B::bftWideClob) {
        type = ABSGetCommonBaseFieldType(leftType, rightType, true);
        if (type == B::bftUnknown)
            RaiseABSError(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                          ABSBaseFieldTypeName(leftType), ABSBaseFieldTypeName(rightType));
        // Only a side that is not yet of the common type is converted: a date against a varchar
        // converts just the text. lTemp and rTemp are declared outside this block because l and r
        // point into them until CompareIn returns.
        if (l && leftType != type) {
            lTemp.reset(static_cast<uint8_t*>(ABSConvertData(l, leftSize, leftType, type, leftSize)));
            l = lTemp.get();
        }
        if (r && rightType != type) {
            rTemp.reset(static_cast<uint8_t*>(ABSConvertData(r, rightSize, rightType, type, rightSize)));
            r = rTemp.get();
        }
    }
    // Catches a side that is not flagged null but has no data, whether passed in that way or left
    // so by a conversion.
    if (!l || !r) RaiseABSError(30140, "Value is Null");
    return CompareIn(type, l, leftSize, r, rightSize, compareLength, caseInsensitive);
}

int32_t ABSCompareValuesSign(const void* leftData, const void* rightData, TABSBaseFieldType leftType,
                             TABSBaseFieldType rightType, bool leftIsNull, bool rightIsNull,
                             int32_t compareLength, bool caseInsensitive, int32_t locale, int32_t leftSize,
                             int32_t rightSize) {
    // Nulls sort before values: a null on the left gives -1, on the right 1. Two nulls fall to the
    // default and count as equal, unlike in ABSCompareValues, which reports them as cmprBothNull.
    switch (ABSCompareValues(leftData, rightData, leftType, rightType, leftIsNull, rightIsNull, compareLength,
                             caseInsensitive, locale, leftSize, rightSize)) {
    case R::cmprLower: case R::cmprLeftNull: return -1;
    case R::cmprGreater: case R::cmprRightNull: return 1;
    default: return 0;
    }
}

} // namespace brimlow
