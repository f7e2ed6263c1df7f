// Documents with tables inside table cells, for tests of editing in cells: a builder of a document whose
// table holds a nested table in one cell, and a one-line outline of any document with its tables' cells.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/String.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVTable.h"

namespace brimlow::testing {

// The document's items in one line: text items as their text (":N" after text of a style other than 0,
// "@tag" after a string tag), "#" for a picture, "-" for a horizontal line, a table as "{" its cells in
// reading order between "|" "}"; "/" before every item that starts a paragraph but the first.
inline std::string DocumentOutline(const TCustomRVData& doc) {
    std::string out;
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = doc.GetItem(i);
        if (i > 0 && doc.IsParaStart(i)) out += "/";
        if (const auto* t = dynamic_cast<const TRVTableItemInfo*>(item)) {
            out += "{";
            bool first = true;
            for (int r = 0; r < t->RowCount(); ++r)
                for (int c = 0; c < t->ColCount(); ++c)
                    if (const TRVTableCellData* cell = t->GetCells(r, c)) {
                        if (!first) out += "|";
                        first = false;
                        out += DocumentOutline(*cell);
                    }
            out += "}";
            continue;
        }
        if (item->StyleNo == rvsnPicture) out += "#";
        else if (item->StyleNo == rvsnBreak) out += "-";
        else if (item->IsText()) out += Utf16ToUtf8(doc.GetItemTextW(i));
        else out += "?";
        if (item->IsText() && item->StyleNo != 0) out += ":" + std::to_string(item->StyleNo);
        if (!item->Tag.IsZero()) out += "@" + Utf16ToUtf8(item->Tag.AsString());
    }
    return out;
}

// Fills a 2 x 2 table's cells with one paragraph each (texts in reading order).
inline void FillCells(TRVTableItemInfo& t, const std::vector<const char16_t*>& texts) {
    for (int r = 0; r < t.RowCount(); ++r)
        for (int c = 0; c < t.ColCount(); ++c) {
            TRVTableCellData& cell = *t.GetCells(r, c);
            cell.Clear();
            cell.AddNL(texts[static_cast<size_t>(r * t.ColCount() + c)], 0, 0);
        }
}

// Appends "top", a 2 x 2 table and "end" to doc: the table's cells hold "a", "b", "c", "d", and cell
// (0, 1) holds below "b" a 2 x 2 table of "n1" .. "n4" and below that "after". Outline:
// top/{a|b/{n1|n2|n3|n4}/after|c|d}/end (the table is item 1, the nested one item 1 of cell (0, 1)).
inline void AddNestedTables(TCustomRVData& doc) {
    doc.AddNL(u"top", 0, 0);
    auto t = std::make_unique<TRVTableItemInfo>(2, 2, &doc);
    FillCells(*t, {u"a", u"b", u"c", u"d"});
    TRVTableCellData& holder = *t->GetCells(0, 1);
    auto nested = std::make_unique<TRVTableItemInfo>(2, 2, &holder);
    FillCells(*nested, {u"n1", u"n2", u"n3", u"n4"});
    holder.AddItemR({}, std::move(nested));
    holder.AddNL(u"after", 0, 0);
    doc.AddItemR({}, std::move(t));
    doc.AddNL(u"end", 0, 0);
}

} // namespace brimlow::testing
