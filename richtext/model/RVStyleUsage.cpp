/*
 * Finds the styles of a style sheet that nothing uses, deletes them and renumbers the references
 * that remain. One integer list per style kind serves two phases: Init sizes and fills it with
 * flags, the document's items mark what they use, and ConvertFlagsToShifts turns the same entries
 * into shifts, from which new indices are computed. The order is binding, since a mark set after
 * the conversion would overwrite a shift with 1.
 */
#include "richtext/model/RVStyleUsage.h"

#include <algorithm>

namespace brimlow {

namespace {
// Text must come before Para: converting paragraph styles renumbers their default text style
// through the text list, which has to hold shifts by then.
constexpr TRVStyleKind kKinds[] = {TRVStyleKind::Text, TRVStyleKind::Para, TRVStyleKind::List};
}

TRVDeleteUnusedStylesData::TRVDeleteUnusedStylesData(bool textStyles, bool paraStyles, bool listStyles)
    : FTextStyles(textStyles), FParaStyles(paraStyles), FListStyles(listStyles) {}

TRVIntegerList& TRVDeleteUnusedStylesData::UsedList(TRVStyleKind kind) {
    switch (kind) {
    case TRVStyleKind::Text: return FUsedTextStyles;
    case TRVStyleKind::Para: return FUsedParaStyles;
    default: return FUsedListStyles;
    }
}

bool TRVDeleteUnusedStylesData::Processed(TRVStyleKind kind) const {
    switch (kind) {
    case TRVStyleKind::Text: return FTextStyles;
    case TRVStyleKind::Para: return FParaStyles;
    default: return FListStyles;
    }
}

void TRVDeleteUnusedStylesData::Mark(TRVIntegerList& list, int index) {
    if (index >= 0 && index < list.Count()) list.SetItem(index, 1);
}

int TRVDeleteUnusedStylesData::Shifted(const TRVIntegerList& list, int index) {
    if (index < 0 || index >= list.Count()) return index;
    // In a kind that is not processed the entries stay 1, so the index comes back unchanged.
    return index - list[index] + 1;
}

void TRVDeleteUnusedStylesData::Init(TRVStyle& rvStyle) {
    // A second call must not refill the lists, or the marks collected since the first would be
    // lost.
    if (FInitialized) return;
    FInitialized = true;
    for (TRVStyleKind kind : kKinds)
        UsedList(kind).InitWith(Processed(kind) ? 0 : 1, RVStyleCount(rvStyle, kind));
    if (FTextStyles) {
        const int def = RVDefUnicodeStyle(rvStyle);
        if (def >= 0) {
            if (def < FUsedTextStyles.Count()) FUsedTextStyles.SetItem(def, 1);
            else RVSetDefUnicodeStyle(rvStyle, -1);
        }
    }
    for (TRVStyleKind kind : kKinds) {
        if (!Processed(kind)) continue;
        TRVIntegerList& used = UsedList(kind);
        for (int i = 0; i < used.Count(); ++i)
            if (RVStyleStandard(rvStyle, kind, i)) used.SetItem(i, 1);
    }
}

void TRVDeleteUnusedStylesData::ConvertKind(TRVStyle& rvStyle, TRVStyleKind kind) {
    TRVIntegerList& used = UsedList(kind);
    int counter = 1;
    for (int i = 0; i < used.Count(); ++i) {
        if (used[i] != 0) used.SetItem(i, counter);
        else ++counter;
    }
    // Runs downwards so that a deletion moves only styles already visited and the entries below
    // still match their styles.
    for (int i = std::min(used.Count(), RVStyleCount(rvStyle, kind)) - 1; i >= 0; --i)
        if (used[i] == 0) RVDeleteStyle(rvStyle, kind, i);
    // A reference renumbered through its kind's entries: -1 when it points beyond them.
    const auto renumber = [](const TRVIntegerList& list, int ref) {
        if (ref < 0) return ref;
        if (ref >= list.Count()) return -1;
        return ref - list[ref] + 1;
    };
    for (int i = 0; i < RVStyleCount(rvStyle, kind); ++i) {
        RVSetBaseStyleNo(rvStyle, kind, i, renumber(used, RVBaseStyleNo(rvStyle, kind, i)));
        // List styles are left out because only text and paragraph styles have their next style
        // renumbered here.
        if (kind != TRVStyleKind::List)
            RVSetNextStyleNo(rvStyle, kind, i, renumber(used, RVNextStyleNo(rvStyle, kind, i)));
        if (kind == TRVStyleKind::Para && FTextStyles)
            RVSetParaDefStyleNo(rvStyle, i, renumber(FUsedTextStyles, RVParaDefStyleNo(rvStyle, i)));
    }
}

void TRVDeleteUnusedStylesData::ConvertFlagsToShifts(TRVStyle& rvStyle) {
    if (FConvertedToShifts) return;
    // A second pass would take the shifts for flags and count again.
    FConvertedToShifts = true;
    for (TRVStyleKind kind : kKinds)
        if (Processed(kind)) ConvertKind(rvStyle, kind);
    // Paragraph styles that are kept as they are still name their default text style by index: follow
    // the text styles' new numbering, or the styles they name would change under them.
    if (FTextStyles && !FParaStyles)
        for (int i = 0; i < RVStyleCount(rvStyle, TRVStyleKind::Para); ++i) {
            const int def = RVParaDefStyleNo(rvStyle, i);
            if (def >= 0) RVSetParaDefStyleNo(rvStyle, i, def < FUsedTextStyles.Count() ? NewTextStyleNo(def) : -1);
        }
}

} // namespace brimlow
