// Style usage of a document: marking the styles in use and deleting the others with renumbering.
#include <vector>

#include "richtext/model/CRVData.h"
#include "richtext/model/RVStyleUsage.h"

namespace brimlow {

namespace {

// Marks style index of a kind used together with the styles it depends on (its base style and its
// next style), each entered once. A base style beyond the collection is reset to -1.
void MarkDependencies(TRVStyle& style, TRVStyleKind kind, TRVIntegerList& used, std::vector<bool>& visited,
                      int index) {
    // An explicit stack replaces recursion, and the visited flags end the walk even when styles
    // refer to each other in a circle. If 5 is based on 2 and 2 names 5 as its next style, the
    // walk marks 5, then 2, then meets 5 again and skips it.
    std::vector<int> pending{index};
    while (!pending.empty()) {
        const int i = pending.back();
        pending.pop_back();
        if (i < 0 || i >= used.Count() || visited[static_cast<size_t>(i)]) continue;
        visited[static_cast<size_t>(i)] = true;
        used.SetItem(i, 1);
        const int base = RVBaseStyleNo(style, kind, i);
        if (base >= used.Count()) RVSetBaseStyleNo(style, kind, i, -1);
        else if (base >= 0) pending.push_back(base);
        // List styles are followed through their base style only; the next style is read for the
        // other kinds.
        if (kind != TRVStyleKind::List) {
            const int next = RVNextStyleNo(style, kind, i);
            if (next >= used.Count()) RVSetNextStyleNo(style, kind, i, -1);
            else if (next >= 0) pending.push_back(next);
        }
    }
}

// One visited vector serves all starting indexes, so a style reached as a dependency is not walked
// again when the loop comes to its own index.
void MarkUsedWithDependencies(TRVStyle& style, TRVStyleKind kind, TRVIntegerList& used) {
    std::vector<bool> visited(static_cast<size_t>(used.Count()), false);
    for (int i = 0; i < used.Count(); ++i)
        if (used[i] != 0) MarkDependencies(style, kind, used, visited, i);
}

} // namespace

void TCustomRVData::MarkStylesInUse(TRVDeleteUnusedStylesData& data) {
    TRVStyle* style = GetRVStyle();
    if (!style) return;
    data.Init(*style);
    for (int i = 0; i < ItemCount(); ++i) GetItem(i)->MarkStylesInUse(data);
    // Paragraph styles must be completed first: the text style pass below reads their marks,
    // including those added here for base and next styles.
    if (data.ParaStyles()) MarkUsedWithDependencies(*style, TRVStyleKind::Para, data.UsedParaStyles());
    if (data.TextStyles()) {
        TRVIntegerList& paras = data.UsedParaStyles();
        // When paragraph styles are not being deleted, all of them stay, so the default text style
        // of each one counts as used whatever its mark.
        for (int i = 0; i < paras.Count(); ++i)
            if (paras[i] != 0 || !data.ParaStyles()) data.MarkTextStyleUsed(RVParaDefStyleNo(*style, i));
        const int def = RVDefUnicodeStyle(*style);
        if (def >= 0) {
            if (def < data.UsedTextStyles().Count()) data.MarkTextStyleUsed(def);
            else RVSetDefUnicodeStyle(*style, -1);
        }
        MarkUsedWithDependencies(*style, TRVStyleKind::Text, data.UsedTextStyles());
    }
    if (data.ListStyles()) MarkUsedWithDependencies(*style, TRVStyleKind::List, data.UsedListStyles());
}

void TCustomRVData::DeleteMarkedStyles(TRVDeleteUnusedStylesData& data) {
    TRVStyle* style = GetRVStyle();
    if (!style) return;
    // The marks are converted before any item is updated, because the items take their new numbers
    // from the converted data.
    data.ConvertFlagsToShifts(*style);
    for (int i = 0; i < ItemCount(); ++i) GetItem(i)->UpdateStyles(data);
    AfterDeleteStyles(data);
}

void TCustomRVData::DeleteUnusedStyles(bool textStyles, bool paraStyles, bool listStyles) {
    TRVStyle* style = GetRVStyle();
    if (!style) return;
    TRVDeleteUnusedStylesData data(textStyles, paraStyles, listStyles);
    MarkStylesInUse(data);
    DeleteMarkedStyles(data);
    if (textStyles) {
        // This index belongs to the style object and not to an item, so the UpdateStyles pass does
        // not reach it and it is mapped to its new number here.
        const int def = RVDefUnicodeStyle(*style);
        if (def >= 0)
            RVSetDefUnicodeStyle(*style, def < data.UsedTextStyles().Count() ? data.NewTextStyleNo(def) : -1);
    }
}

} // namespace brimlow
