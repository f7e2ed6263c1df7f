// Finding text in a document, for the editor and the view: paragraph by paragraph (as the layout sees
// them), case folded by the platform's case mapping unless the case must match, whole words bounded by
// the document's delimiters, and within one item unless hits may run across items (never across a
// non-text item).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/EnumSet.h"
#include "platform/core/String.h"
#include "richtext/controls/core/RVPainter.h"

namespace brimlow {

class TCustomRVData;

enum class TRVESearchOption : uint8_t { rvseoMatchCase, rvseoDown, rvseoWholeWord, rvseoMultiItem };
BRIMLOW_ENUM_LAST(TRVESearchOption, TRVESearchOption::rvseoMultiItem)
using TRVESearchOptions = EnumSet<TRVESearchOption>;

// Whether item itemNo starts a paragraph as the layout sees it (full-width items stand alone).
bool RVStartsPara(const TCustomRVData& doc, int itemNo);
// Finds text from the selection's end (down) or start (up; the document's start without a selection);
// the hit is [from, to). False when there is none.
bool RVFindText(const TCustomRVData& doc, const TRVSelection& selection, StringView text, TRVESearchOptions options,
                TRVPosition& from, TRVPosition& to);

// Which cells of a table a search through a document tree may enter (every cell when empty).
using TRVCellFilter = std::function<bool(const TRVTableItemInfo& table, int row, int col)>;
// Finds text through a document tree from a selection in the document that path leads to from root (a
// table cell at any depth, or root itself): that document's text and the cells of its tables from the
// selection on, then the cells after (down) or before (up) that document in its table, then the text
// beside the table, and so on out to root. The cells of a table are searched in reading order going down
// and in the reverse order going up, each from its start or its end, its own tables included, as
// mayEnter allows. The hit is [from, to) in the document hitPath leads to. False when there is none, or
// when path leads to no cell.
bool RVFindTextInTree(TCustomRVFormattedData& root, const TRVCellPath& path, const TRVSelection& selection,
                      StringView text, TRVESearchOptions options, const TRVCellFilter& mayEnter, TRVCellPath& hitPath,
                      TRVPosition& from, TRVPosition& to);

// Whether RVFindText, searching down from the document's start with these options, would find text.
// Without rvseoWholeWord and rvseoMultiItem a hit lies inside one text item, which is tested item by
// item without building paragraph positions (the fast road of whole-book searches).
bool RVDocumentContainsText(const TCustomRVData& doc, StringView text, TRVESearchOptions options);

} // namespace brimlow
