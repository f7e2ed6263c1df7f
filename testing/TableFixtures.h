// Tables for tests, fuzz seeds and benchmarks: random tables with merged cells, nested tables, and
// every table, row and cell property away from its default now and then; deeply nested tables; large
// tables of text.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Random.h"
#include "platform/graphics/Bitmap.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"

namespace brimlow::testing {

// A text style of the document's style sheet that holds Unicode text (0 when none does).
inline int UnicodeTextStyle(const TCustomRVData& doc, RandomSource& r) {
    TRVStyle* style = doc.GetRVStyle();
    if (!style) return 0;
    const int count = style->TextStyles().Count();
    for (int tries = 0; tries < 8; ++tries) {
        // A draw can hit a style without Unicode, so eight tries vary the choice and the scan
        // after them settles it: that scan takes the lowest Unicode style, and the final 0 is
        // reached only when the sheet has none.
        const int s = r.Next(count);
        if (style->TextStyles()[s].Unicode()) return s;
    }
    for (int s = 0; s < count; ++s)
        if (style->TextStyles()[s].Unicode()) return s;
    return 0;
}

// Choices come from R, so a seed repeats its tables as long as the draws and their order stay the
// same; one R.Next call added or removed changes what follows it. Make calls itself through
// FillCell for nested tables, and NestingLeft bounds that recursion.
class TTableFixtureGenerator {
public:
    explicit TTableFixtureGenerator(uint32_t seed) : R(seed) {}

    RandomSource R;
    int NestingLeft = 2;      // how deep tables nest inside cells
    int MaxRows = 5, MaxCols = 4;
    // With 1, Chance() always succeeds and the properties behind it are all set; with 2, about
    // half are. A setter can still draw the default value itself.
    int PropertyChance = 2;   // 1 in PropertyChance properties leaves its default

    // A random table for doc (not yet inserted).
    std::unique_ptr<TRVTableItemInfo> Make(TCustomRVData& doc) {
        auto t = std::make_unique<TRVTableItemInfo>(1 + R.Next(MaxRows), 1 + R.Next(MaxCols), &doc);
        // Filling comes before merging, while each position still has a cell to dereference. After
        // the merges GetCells can answer null for a covered position, hence the test in the last
        // loop.
        for (int r = 0; r < t->RowCount(); ++r)
            for (int c = 0; c < t->ColCount(); ++c) FillCell(*t->GetCells(r, c), doc);
        // None to three merges, each asking for 1 to 3 rows and columns. The spans are not clipped
        // to the grid here, so a request may reach past the last row or column or land on an
        // earlier merge.
        for (int i = R.Next(4); i > 0; --i)
            t->Rows().MergeCells(R.Next(t->RowCount()), R.Next(t->ColCount()), 1 + R.Next(3), 1 + R.Next(3), true, false);
        TableProperties(*t);
        for (int r = 0; r < t->RowCount(); ++r) {
            if (Chance()) t->Rows().Items(r)->VAlign = static_cast<TRVCellVAlign>(R.Next(4));
            if (Chance()) t->Rows().Items(r)->PageBreakBefore = true;
        }
        for (int r = 0; r < t->RowCount(); ++r)
            for (int c = 0; c < t->ColCount(); ++c)
                if (TRVTableCellData* cell = t->GetCells(r, c)) CellProperties(*cell);
        return t;
    }

    // Appends a random table to doc (a new paragraph of a random paragraph style).
    void Add(TCustomRVData& doc) {
        std::unique_ptr<TRVTableItemInfo> t = Make(doc);
        const TRVStyle* style = doc.GetRVStyle();
        // Has to be set before AddItemR, since the move leaves t empty.
        t->ParaNo = style ? R.Next(style->ParaStyles().Count()) : 0;
        doc.AddItemR({}, std::move(t));
    }

    String Text(int maxLength) {
        static const char16_t kChars[] = u"abc xyzЖжё\"'=\r\n\t\u00e9\u20ac01";
        String s;
        // The array size counts the closing zero, and the -1 keeps it out of the text: 21 elements
        // give indexes 0 to 19. The length runs from 0 to maxLength inclusive, so empty strings
        // occur too.
        for (int n = R.Next(maxLength + 1); n > 0; --n) s.push_back(kChars[R.Next(static_cast<int>(std::size(kChars)) - 1)]);
        return s;
    }

private:
    bool Chance() { return R.Next(PropertyChance) == 0; }
    TColor AnyColor() {
        switch (R.Next(4)) {
        case 0: return clNone;
        case 1: return clRed;
        case 2: return clBtnFace;
        default: return static_cast<TColor>(R.Next(0x1000000));
        }
    }
    // Only the size, 1 x 1 to 3 x 3, is drawn from R. The pixels follow from their position, so
    // pixel (2,1) is 2 * 77 + 13 = 167 in each picture that has it.
    std::unique_ptr<TGraphic> Picture() {
        const int w = 1 + R.Next(3), h = 1 + R.Next(3);
        return TBitmap::FromPixels(w, h, [&](int32_t x, int32_t y) { return static_cast<TColor>((x * 77 + y * 13) & 0xFFFFFF); });
    }

    void FillCell(TRVTableCellData& cell, TCustomRVData& doc) {
        cell.Clear();
        const int paragraphs = R.Next(3);
        for (int i = 0; i < paragraphs; ++i) {
            const TRVStyle* style = doc.GetRVStyle();
            const int paraNo = style ? R.Next(style->ParaStyles().Count()) : 0;
            // -1 instead of a paragraph style continues the paragraph of the item before, so it is
            // allowed only from the second text on; the first one starts a paragraph.
            cell.AddNL(Text(6), UnicodeTextStyle(doc, R), i > 0 && R.Next(3) == 0 ? -1 : paraNo);
        }
        if (NestingLeft > 0 && R.Next(6) == 0) {
            // Lowered only while the nested table is made and restored afterwards, so sibling
            // cells get the same allowance. With 2, a table in the document can hold a table that
            // holds another, and the innermost gets none.
            --NestingLeft;
            // The cell itself is passed as the document, so the nested table is created for the
            // same container that receives it below.
            std::unique_ptr<TRVTableItemInfo> nested = Make(cell);
            ++NestingLeft;
            cell.AddItemR({}, std::move(nested));
            if (R.Next(2)) cell.AddNL(Text(4), UnicodeTextStyle(doc, R), 0);
        }
        // Zero paragraphs and no nested table would leave the cell without items; an empty text
        // makes sure it has one.
        if (cell.ItemCount() == 0) cell.AddNLR({}, 0, 0);
    }

    void TableProperties(TRVTableItemInfo& t) {
        // A number from 0 to 8191, so any combination of the 13 lowest option bits can occur.
        if (Chance()) t.SetOptions(TRVTableOptions::fromBits(static_cast<uint64_t>(R.Next(1 << 13))));
        if (Chance()) t.SetPrintOptions(TRVTablePrintOptions::fromBits(static_cast<uint64_t>(R.Next(8))));
        // Either 1 to 800 or -1 to -100; zero is not drawn here, unlike the cell widths in
        // CellProperties.
        if (Chance()) t.SetBestWidth(R.Next(2) ? 1 + R.Next(800) : -1 - R.Next(100));
        if (Chance()) t.SetColor(AnyColor());
        if (Chance()) {
            // The temporary returned by Picture() destroys the graphic at the end of this
            // statement, so the pointer is good only during the call.
            t.SetBackgroundImage(Picture().get());
            t.SetBackgroundStyle(static_cast<TRVItemBackgroundStyle>(R.Next(4)));
        }
        // The + 1 lets the count reach the full number of rows, so a table made of nothing but
        // heading rows is possible.
        if (Chance()) t.SetHeadingRowCount(R.Next(t.RowCount() + 1));
        if (Chance()) t.SetTextRowSeparator(Text(3));
        if (Chance()) t.SetTextColSeparator(Text(3));
        if (Chance()) t.SetBorderWidth(R.Next(5));
        if (Chance()) t.SetBorderColor(AnyColor());
        if (Chance()) t.SetBorderLightColor(AnyColor());
        if (Chance()) t.SetBorderStyle(static_cast<TRVTableBorderStyle>(R.Next(5)));
        if (Chance()) t.SetBorderVSpacing(R.Next(300) - 100);
        // Reaches 39999, past the 32767 limit of a signed 16-bit number; the vertical spacing
        // above goes below zero instead, from -100 to 199.
        if (Chance()) t.SetBorderHSpacing(R.Next(40000));
        if (Chance()) t.SetTableVisibleBorders(R.Next(2), R.Next(2), R.Next(2), R.Next(2));
        if (Chance()) t.SetCellBorderWidth(R.Next(4));
        if (Chance()) t.SetCellBorderColor(AnyColor());
        if (Chance()) t.SetCellBorderLightColor(AnyColor());
        if (Chance()) t.SetCellHPadding(R.Next(6));
        if (Chance()) t.SetCellVPadding(R.Next(6));
        if (Chance()) t.SetCellBorderStyle(static_cast<TRVTableBorderStyle>(R.Next(5)));
        if (Chance()) t.SetVRuleWidth(R.Next(3));
        if (Chance()) t.SetVRuleColor(AnyColor());
        if (Chance()) t.SetHRuleWidth(R.Next(3));
        if (Chance()) t.SetHRuleColor(AnyColor());
        if (Chance()) t.SetCellVSpacing(R.Next(5));
        if (Chance()) t.SetCellHSpacing(R.Next(5));
        if (Chance()) t.SetVOutermostRule(true);
        if (Chance()) t.SetHOutermostRule(true);
        if (Chance()) t.BackgroundImageFileName = Text(8);
        if (Chance()) t.SetHint(Text(5));
        // A fixed 1 in 8, whatever PropertyChance is.
        if (R.Next(8) == 0) t.DeleteProtect = true;
    }

    void CellProperties(TRVTableCellData& cell) {
        if (Chance()) cell.SetColor(AnyColor());
        if (Chance()) cell.SetBorderColor(AnyColor());
        if (Chance()) cell.SetBorderLightColor(AnyColor());
        if (Chance()) cell.SetBestWidth(R.Next(2) ? R.Next(300) : -R.Next(100));
        if (Chance()) cell.SetBestHeight(R.Next(200));
        if (Chance()) cell.VisibleBorders().SetValues(R.Next(2), R.Next(2), R.Next(2), R.Next(2));
        if (Chance()) cell.SetVAlign(static_cast<TRVCellVAlign>(R.Next(4)));
        // Rarer than the other cell properties: 1 in 6 with the default PropertyChance of 2.
        if (R.Next(3 * PropertyChance) == 0) {
            cell.SetBackgroundImage(Picture().get());
            cell.SetBackgroundStyle(static_cast<TRVItemBackgroundStyle>(R.Next(4)));
        }
        if (Chance()) cell.SetBackgroundImageFileName(Text(6));
        if (Chance()) cell.SetHint(Text(6));
    }
};

// Tables nested depth levels deep: each table's only cell holds a text and the next table.
inline void AddNestedTables(TCustomRVData& doc, int depth) {
    // The container that gets the next table: first the document, then the single cell of the
    // table just added. A depth of 3 gives the texts "level 1" to "level 3" from the outside in,
    // and a depth of 0 adds nothing.
    TCustomRVData* holder = &doc;
    for (int level = 0; level < depth; ++level) {
        auto t = std::make_unique<TRVTableItemInfo>(1, 1, holder);
        TRVTableCellData* cell = t->GetCells(0, 0);
        cell->Clear();
        cell->AddNL(u"level " + Utf8ToUtf16(std::to_string(level + 1)), 0, 0);
        holder->AddItemR({}, std::move(t));
        // The cell was fetched before t was moved from; moving the pointer hands over ownership
        // without relocating the table, so its address is still the right one.
        holder = cell;
    }
}

} // namespace brimlow::testing
