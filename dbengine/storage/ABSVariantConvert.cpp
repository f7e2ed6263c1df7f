// TABSVariant: casting, comparison and narrowing of wide strings.
#include <cstring>

#include "dbengine/storage/ABSConvert.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSVariant.h"
#include "platform/core/CodePage.h"

namespace brimlow {

using B = TABSBaseFieldType;

// The converted bytes are built in a separate block before Clear runs, because both conversion
// branches still read the old value through FPData. A null value has no bytes to convert and only
// takes the new type.
void TABSVariant::Cast(TABSBaseFieldType newDataType) {
    if (newDataType == FDataType) return;
    if (IsNull()) {
        Clear(newDataType);
        return;
    }
    int32_t size = 0;
    ABSMemPtr block;
    if (FDataType == B::bftClob && newDataType == B::bftVarchar) {
        // The bytes are the text already: add the terminator. A new block, so that linked bytes are
        // never resized.
        size = FDataSize + 1;
        // A 5-byte text gives a 6-byte block, with the zero at index 5.
        block.reset(static_cast<uint8_t*>(MemoryManager().GetMem(size)));
        std::memcpy(block.get(), FPData, static_cast<size_t>(FDataSize));
        block[static_cast<size_t>(FDataSize)] = 0;
    } else {
        block.reset(static_cast<uint8_t*>(ABSConvertData(FPData, FDataSize, FDataType, newDataType, size)));
    }
    Clear(newDataType);
    // release() gives up block's ownership, so its destructor does not free the memory that
    // TakeBlock receives.
    TakeBlock(block.release(), size, newDataType);
}

// The length for a partial key is taken from the right operand, so the two sides are not
// interchangeable.
TABSCompareResult TABSVariant::Compare(const TABSVariant& value, bool trueFalseNullLogic, bool caseInsensitive,
                                       bool partialKey) const {
    const int32_t compareLength = partialKey ? value.StrLen() : -1;
    const TABSCompareResult r =
        ABSCompareValues(FPData, value.FPData, FDataType, value.FDataType, IsNull(), value.IsNull(), compareLength,
                         caseInsensitive, 1024, FDataSize, value.FDataSize);
    if (trueFalseNullLogic) return r;
    // Without three-valued logic null sorts below any value and two nulls are equal, so callers
    // get a plain ordering.
    switch (r) {
    case TABSCompareResult::cmprLeftNull: return TABSCompareResult::cmprLower;
    case TABSCompareResult::cmprRightNull: return TABSCompareResult::cmprGreater;
    case TABSCompareResult::cmprBothNull: return TABSCompareResult::cmprEqual;
    default: return r;
    }
}

void TABSVariant::TryToReduceWideStringToAnsiString() {
    if (!IsWideStringDataType()) return;
    const String wide = AsWideString();
    const AnsiString narrow = StringToAnsi(wide);
    // Narrowing goes ahead when the text survives the trip to the system code page and back; one
    // replaced character makes the strings differ and the value stays wide.
    if (AnsiToString(narrow) != wide) return;
    Clear(B::bftUnknown);
    SetAsAnsiString(narrow);
}

} // namespace brimlow
