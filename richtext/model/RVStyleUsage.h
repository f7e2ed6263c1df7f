// Deleting the styles no item uses. Items and styles refer to styles by index, so deletion renumbers
// every reference. The record carries, per style kind, one entry per style:
// - before conversion: 1 when the style is in use (or its kind is not processed), 0 when no use was seen;
// - after conversion: 0 for a deleted style; for a kept one 1 + the number of deleted styles before it,
//   so that its new index is old index - entry + 1.
// Example: deleting text styles 1 and 3 of five gives 1, 0, 2, 0, 3 (old 0, 2, 4 become 0, 1, 2).
#pragma once

#include "richtext/model/RVClasses.h"
#include "richtext/model/RVStyleAccess.h"

namespace brimlow {

class TRVDeleteUnusedStylesData {
public:
    TRVDeleteUnusedStylesData(bool textStyles, bool paraStyles, bool listStyles);

    // Once only: an entry per style (0 for processed kinds, 1 for the others); the style sheet's
    // DefUnicodeStyle and every Standard style of a processed kind are marked used.
    void Init(TRVStyle& rvStyle);
    // Once only, per processed kind (text, paragraph, list): flags to shifts, the unused styles deleted,
    // references inside the style sheet renumbered.
    void ConvertFlagsToShifts(TRVStyle& rvStyle);
    bool ConvertedToShifts() const { return FConvertedToShifts; }

    bool TextStyles() const { return FTextStyles; }
    bool ParaStyles() const { return FParaStyles; }
    bool ListStyles() const { return FListStyles; }
    TRVIntegerList& UsedTextStyles() { return FUsedTextStyles; }
    TRVIntegerList& UsedParaStyles() { return FUsedParaStyles; }
    TRVIntegerList& UsedListStyles() { return FUsedListStyles; }

    // Marks a style used (an index outside the list is ignored).
    void MarkTextStyleUsed(int styleNo) { Mark(FUsedTextStyles, styleNo); }
    void MarkParaStyleUsed(int paraNo) { Mark(FUsedParaStyles, paraNo); }
    void MarkListStyleUsed(int listNo) { Mark(FUsedListStyles, listNo); }
    // The new index of an old one after conversion (unchanged outside the list).
    int NewTextStyleNo(int styleNo) const { return Shifted(FUsedTextStyles, styleNo); }
    int NewParaStyleNo(int paraNo) const { return Shifted(FUsedParaStyles, paraNo); }
    int NewListStyleNo(int listNo) const { return Shifted(FUsedListStyles, listNo); }

    TRVIntegerList& UsedList(TRVStyleKind kind);
    bool Processed(TRVStyleKind kind) const;

private:
    static void Mark(TRVIntegerList& list, int index);
    static int Shifted(const TRVIntegerList& list, int index);
    void ConvertKind(TRVStyle& rvStyle, TRVStyleKind kind);

    bool FInitialized = false;
    bool FConvertedToShifts = false;
    TRVIntegerList FUsedTextStyles;
    TRVIntegerList FUsedParaStyles;
    TRVIntegerList FUsedListStyles;
    bool FTextStyles;
    bool FParaStyles;
    bool FListStyles;
};

} // namespace brimlow
