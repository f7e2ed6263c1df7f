// The dataset interface's field types: what the dataset components show to the application for each
// column. The ordinals are fixed (they appear in messages and in stored definitions).
#pragma once

#include <cstdint>

namespace brimlow {

enum class TFieldType : uint8_t {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
    ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
    ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference,
    ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd,
    ftFixedWideChar, ftWideMemo, ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended,
    ftConnection, ftParams, ftStream, ftTimeStampOffset, ftObject, ftSingle
};

static_assert(static_cast<int>(TFieldType::ftString) == 1);
static_assert(static_cast<int>(TFieldType::ftBlob) == 15);
static_assert(static_cast<int>(TFieldType::ftFixedChar) == 23);
static_assert(static_cast<int>(TFieldType::ftGuid) == 35);
static_assert(static_cast<int>(TFieldType::ftWideMemo) == 39);
static_assert(static_cast<int>(TFieldType::ftSingle) == 51);

} // namespace brimlow
