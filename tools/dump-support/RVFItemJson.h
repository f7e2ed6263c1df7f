// JSON forms of documents for the dumping tools: one object per item (kind, style and paragraph
// numbers, options, text, tag and the formatting the item's styles give it; a table with its grid and
// the items of its cells; a picture with the SHA-256 of its bytes), and a style sheet's text and
// paragraph styles with every published property.
#pragma once

#include <functional>
#include <string>

#include "platform/core/String.h"
#include "richtext/model/RVTypes.h"

namespace brimlow {
class TCustomRVData;
class TRVStyle;
} // namespace brimlow

namespace brimlow::tools {

// text as a JSON string (UTF-8).
std::string JsonText(StringView text);

// One item of doc as a JSON object; formatting is looked up in style (a style number outside the sheet
// prints none). depth > 0 adds "depth" (items of a note's text). A table's cells list their items as
// ForEachItemJson passes them (notes followed by their texts).
std::string ItemJson(const TRVStyle& style, const TCustomRVData& doc, int itemNo, int depth = 0);

// Every item of doc in order, each note followed by the items of its text (depth + 1), passed to out.
void ForEachItemJson(const TRVStyle& style, const TCustomRVData& doc, const std::function<void(const std::string&)>& out,
                     int depth = 0);

// {"text": [style objects], "para": [style objects]}: each style with its index and every readable
// published property by name (enumerations by their names, sets as lists of names, nested objects as
// objects, collections as arrays).
std::string StyleSheetJson(const TRVStyle& style);

// The names of the RVF warnings, joined by ", ".
std::string WarningNames(TRVFWarnings warnings);

} // namespace brimlow::tools
