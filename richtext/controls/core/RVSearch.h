// Finding text in a document, for the editor and the view: paragraph by paragraph (as the layout sees
// them), case folded by the platform's case mapping unless the case must match, whole words bounded by
// the document's delimiters, and within one item unless hits may run across items (never across a
// non-text item).
#pragma once

#include <cstdint>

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

// Whether RVFindText, searching down from the document's start with these options, would find text.
// Without rvseoWholeWord and rvseoMultiItem a hit lies inside one text item, which is tested item by
// item without building paragraph positions (the fast road of whole-book searches).
bool RVDocumentContainsText(const TCustomRVData& doc, StringView text, TRVESearchOptions options);

} // namespace brimlow
