// rtf-roundtrip [--seeds N] [--start S] [--items N] [--dump PREFIX] [--stop-at-first] [--quiet]
//               [--features LIST]
// Builds N (1000) seeded documents from seed S (1) on: paragraphs of text in several text and
// paragraph styles, empty paragraphs (also as the last paragraphs of table cells and note texts), lines
// broken inside a paragraph, list paragraphs at several levels (also with no text after the marker),
// footnotes and endnotes whose texts hold several paragraphs, lists and tables, tables nested in cells,
// tabs, horizontal lines and page breaks before paragraphs and table rows. Each document is written as
// RTF and read back as the program's editors read RTF (styles added when needed, Unicode kept). The
// document read must have the written paragraphs, document by document (the main text, every cell,
// every note text): the same number, the same list markers and the same text in each, and every table
// the same rows and columns, the same merged cells, the same rows starting a new page and the same
// properties as far as the writer writes them (below). Prints each difference with its seed; --dump
// writes PREFIX<seed>.rtf for each. Every document is tried (--stop-at-first stops at the first that
// differs; --keep-going, the default, is still accepted); the last line counts those that differ.
// Exits 1 when one differs.
// --features names what the documents may hold, comma-separated: empty, br, list, note, tab, table, hr,
// pagebreak (the default), and tableprops (tables with merged cells and properties of all kinds), nested
// (tables in cells), rowbreak (page breaks before table rows; with tableprops).
//
// Table properties compared: of the table its paragraph's alignment and left indent, heading rows,
// cell padding, spacing, width, outer border, cell border width, rows kept from splitting, fitting to
// the contents; of each cell its span, width, height, shading, border sides and their colours, and
// vertical alignment. Not written, so not compared: the outer border's horizontal spacing, rules,
// background pictures, hints, text separators and the options and print options not named here.
//
// What RTF cannot tell apart, and so counts as the same on both sides:
// - A horizontal line is written as an empty paragraph with a border at its bottom, and reads back as
//   that paragraph: both are described as "<hr>".
// - A table stands in no paragraph: of its paragraph style only the alignment (\trqc, \trqr) and the
//   left indent (\trleft) are the table's, so only they are compared.
// - RTF has no colour of a table: the table's colour is written as the shading of every cell without
//   one of its own. A cell's shading, vertical alignment and border colours are compared as they take
//   effect (the cell's own, else its row's or table's); a border side without a colour is drawn in the
//   automatic colour, the text's; a border of no width, or with no side shown, is no border; a table
//   whose cells show no border side has no cell border width.
// - RTF knows no negative spacing: cells with a negative spacing between them share their borders, as
//   at -1; a negative spacing at the table's top and bottom edges is none. A table of one row has no
//   spacing between rows.
// - The writer says that a table fits its contents (\trautofit1) only for a table without a width.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/Random.h"
#include "platform/core/Stream.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVItem.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTabItem.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVUni.h"
#include "testing/TableFixtures.h"

using namespace brimlow;

namespace {

struct Options {
    uint32_t Start = 1, Seeds = 1000;
    int Items = 60;
    std::string Dump;
    bool StopAtFirst = false, Quiet = false;
    std::string Features = "empty,br,list,note,tab,table,hr,pagebreak";
};

bool Has(const Options& o, const char* feature) {
    return ("," + o.Features + ",").find("," + std::string(feature) + ",") != std::string::npos;
}

// A document's paragraphs as lines, "P " and then: "[m<level>]" for a list marker, the text of the text items, "|" for
// a line break, "<tab>", "<hr>" (also for an empty paragraph with a bottom border), "<note ...>" with the note
// text's paragraphs, "<table RxC properties>" with each cell ("cell r,c", "^" for a row that starts a new page,
// the cell's properties) and its paragraphs; "^" in front of a paragraph with a page break before it.
void Describe(const TCustomRVData& doc, std::vector<std::string>& out, int depth);

std::string ItemText(const TCustomRVData& doc, int i) {
    const TCustomRVItemInfo* item = doc.GetItem(i);
    return Utf16ToUtf8(RawTextToString(item->ItemText, item->IsUnicode(), doc.GetItemCodePage(i)));
}

std::string Indent(int depth) { return std::string(size_t(depth) * 2, ' '); }

// Item i is an empty text item that is a paragraph of its own, in a paragraph style with a bottom border.
bool IsRuleParagraph(const TCustomRVData& doc, int i) {
    const TCustomRVItemInfo* item = doc.GetItem(i);
    if (!item->IsText() || !item->ItemText.empty() || item->SameAsPrev() || item->BR()) return false;
    if (i + 1 < doc.ItemCount() && (doc.GetItem(i + 1)->SameAsPrev() || doc.GetItem(i + 1)->BR())) return false;
    TRVStyle* style = doc.GetRVStyle();
    if (!style || item->ParaNo < 0 || item->ParaNo >= style->ParaStyles().Count()) return false;
    const TRVBorder& border = style->ParaStyles().Items(item->ParaNo).Border();
    return border.Style() != TRVBorderStyle::rvbNone && border.VisibleBorders().Bottom();
}

std::string Colour(TColor c) {
    if (c == clNone) return "none";
    char s[16];
    std::snprintf(s, sizeof s, "%06x", unsigned(ColorToRGB(c)) & 0xFFFFFFu);
    return s;
}

std::string Sides(const TRVBooleanRect& r) {
    return std::string(r.Left() ? "L" : "") + (r.Top() ? "T" : "") + (r.Right() ? "R" : "") + (r.Bottom() ? "B" : "");
}

std::string Num(int64_t v) { return std::to_string(v); }

// A border as it shows: its width, its kind (3-D raised or lowered, or coloured) and the colours of
// its top-left and bottom-right sides where such sides show.
std::string Border(int width, TRVTableBorderStyle style, TColor color, TColor light, const TRVBooleanRect& sides) {
    const std::string shown = Sides(sides);
    if (width <= 0 || shown.empty()) return "none";
    std::string s = Num(width) + "/" + shown;
    if (style == TRVTableBorderStyle::rvtbRaised) return s + "/raised";
    if (style == TRVTableBorderStyle::rvtbLowered) return s + "/lowered";
    TColor topLeft = color, bottomRight = color;
    if (style == TRVTableBorderStyle::rvtbRaisedColor) topLeft = light;
    else if (style == TRVTableBorderStyle::rvtbLoweredColor) bottomRight = light;
    // RTF draws a border side of no colour in the automatic colour, the text's.
    if (sides.Left() || sides.Top()) s += "/" + Colour(topLeft == clNone ? clWindowText : topLeft);
    if (sides.Right() || sides.Bottom()) s += "/" + Colour(bottomRight == clNone ? clWindowText : bottomRight);
    return s;
}

// The table's own properties, as far as the RTF writer writes them and as RTF tells them apart (see the
// list at the top).
std::string TableProperties(const TCustomRVData& doc, const TRVTableItemInfo& t) {
    std::string s;
    auto add = [&](const char* name, const std::string& value) { s += std::string(" ") + name + "=" + value; };
    if (TRVStyle* style = doc.GetRVStyle(); style && t.ParaNo >= 0 && t.ParaNo < style->ParaStyles().Count()) {
        const TParaInfo& p = style->ParaStyles().Items(t.ParaNo);
        add("align", Num(int(p.Alignment())));
        add("left", Num(p.LeftIndent()));
    }
    add("heading", Num(std::min(t.HeadingRowCount(), t.RowCount())));
    add("pad", Num(t.CellHPadding()) + "," + Num(t.CellVPadding()));
    add("hspace", Num(std::max(-1, t.CellHSpacing())));
    if (t.RowCount() > 1) add("vspace", Num(std::max(-1, t.CellVSpacing())));
    add("bvspace", Num(std::max(0, t.BorderVSpacing())));
    add("width", Num(t.BestWidth()));
    add("border", Border(t.BorderWidth(), t.BorderStyle(), t.BorderColor(), t.BorderLightColor(), t.VisibleBorders()));
    bool cellSides = false;
    for (int r = 0; r < t.RowCount(); ++r)
        for (int c = 0; c < t.ColCount(); ++c)
            if (const TRVTableCellData* cell = t.Cells(r, c)) cellSides = cellSides || !Sides(cell->VisibleBorders()).empty();
    add("cellborder", cellSides ? Num(t.CellBorderWidth()) : "0");
    if (t.BestWidth() == 0) add("autofit", Num(t.Options().Contains(TRVTableOption::rvtoRTFAllowAutofit)));
    add("rowsplit", Num(t.PrintOptions().Contains(TRVTablePrintOption::rvtoRowsSplit)));
    return s;
}

// A cell's properties (of the cell at row), as the table's above.
std::string CellProperties(const TRVTableItemInfo& t, const TRVTableCellData& cell, int row) {
    std::string s;
    auto add = [&](const char* name, const std::string& value) { s += std::string(" ") + name + "=" + value; };
    add("span", Num(cell.ColSpan) + "x" + Num(cell.RowSpan));
    add("w", Num(cell.BestWidth()));
    add("h", Num(cell.BestHeight()));
    add("color", Colour(cell.Color() == clNone ? t.Color() : cell.Color()));
    add("border", Border(t.CellBorderWidth(), t.CellBorderStyle(),
                         cell.BorderColor() == clNone ? t.CellBorderColor() : cell.BorderColor(),
                         cell.BorderLightColor() == clNone ? t.CellBorderLightColor() : cell.BorderLightColor(),
                         cell.VisibleBorders()));
    TRVCellVAlign v = cell.VAlign();
    if (v == TRVCellVAlign::rvcVDefault) v = t.Rows().Items(row)->VAlign;
    if (v == TRVCellVAlign::rvcVDefault) v = TRVCellVAlign::rvcTop;
    add("valign", Num(int(v)));
    return s;
}

void Describe(const TCustomRVData& doc, std::vector<std::string>& out, int depth) {
    std::string line;
    bool open = false;
    std::vector<std::string> nested;
    auto flush = [&] {
        if (!open) return;
        out.push_back(Indent(depth) + "P " + line);
        out.insert(out.end(), nested.begin(), nested.end());
        nested.clear();
        line.clear();
        open = false;
    };
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = doc.GetItem(i);
        if (!item->SameAsPrev() && !item->BR()) {
            flush();
            open = true;
            if (item->PageBreakBefore()) line += "^";
        } else if (item->BR()) {
            line += "|";
        }
        const int kind = item->StyleNo;
        if (IsRuleParagraph(doc, i)) {
            line += "<hr>";
        } else if (item->IsText()) {
            line += ItemText(doc, i);
        } else if (kind == rvsnListMarker) {
            line += "[m" + std::to_string(static_cast<const TRVMarkerItemInfo*>(item)->Level) + "]";
        } else if (kind == rvsnTab) {
            line += "<tab>";
        } else if (kind == rvsnBreak) {
            line += "<hr>";
        } else if (kind == rvsnFootnote || kind == rvsnEndnote) {
            line += kind == rvsnFootnote ? "<footnote>" : "<endnote>";
            nested.push_back(Indent(depth + 1) + "note:");
            Describe(static_cast<const TCustomRVNoteItemInfo*>(item)->Document(), nested, depth + 2);
        } else if (kind == rvsnNoteReference) {
            line += "<ref>";
        } else if (kind == rvsnTable) {
            const auto* t = static_cast<const TRVTableItemInfo*>(item);
            line += "<table " + std::to_string(t->RowCount()) + "x" + std::to_string(t->ColCount()) + TableProperties(doc, *t) + ">";
            for (int r = 0; r < t->RowCount(); ++r)
                for (int c = 0; c < t->ColCount(); ++c)
                    if (const TRVTableCellData* cell = const_cast<TRVTableItemInfo*>(t)->GetCells(r, c)) {
                        nested.push_back(Indent(depth + 1) + "cell " + std::to_string(r) + "," + std::to_string(c) +
                                         (t->Rows().Items(r)->PageBreakBefore ? " ^" : "") +
                                         CellProperties(*t, *cell, r) + ":");
                        Describe(*cell, nested, depth + 2);
                    }
        } else {
            line += "<" + std::to_string(kind) + ">";
        }
    }
    flush();
}

class Generator {
public:
    Generator(uint32_t seed, const Options& o) : R(seed), Tables(seed ^ 0x5A5A5A5Au), O(o) {
        Tables.NestingLeft = 2;
        Tables.PropertyChance = 4;
    }

    void Styles(TRVStyle& style) {
        TFontInfo& bold = style.TextStyles().Add();
        bold.SetStyle(TFontStyles{TFontStyle::fsBold});
        bold.SetUnicode(true);
        TFontInfo& big = style.TextStyles().Add();
        big.SetSize(16);
        big.SetUnicode(true);
        for (int i = 0; i < style.TextStyles().Count(); ++i) style.TextStyles()[i].SetUnicode(true);
        TParaInfo& indented = style.ParaStyles().Add();
        indented.SetLeftIndent(20);
        indented.SetFirstIndent(-10);
        TParaInfo& centred = style.ParaStyles().Add();
        centred.SetAlignment(TRVAlignment::rvaCenter);
        for (int l = 0; l < 2; ++l) {
            TRVListInfo& list = style.ListStyles().Add();
            for (int k = 0; k < 3; ++k) {
                TRVListLevel& level = list.Levels().Add();
                level.SetListType(l == 0 ? TRVListType::rvlstDecimal : TRVListType::rvlstBullet);
                if (l == 0) level.SetFormatString(k == 0 ? u"%0:s." : u"%0:s.%" + Utf8ToUtf16(std::to_string(k)) + u":s.");
                level.SetLeftIndent(24 * (k + 1));
                level.SetMarkerIndent(24 * k);
                level.SetFirstIndent(0);
            }
        }
    }

    // Fills doc (the main text, a cell or a note text) with up to `items` pieces.
    void Fill(TCustomRVData& doc, int items, int depth) {
        const int count = 1 + R.Next(items);
        for (int i = 0; i < count; ++i) {
            switch (R.Next(depth == 0 ? 14 : 11)) {
            case 0: case 1: if (Has(O, "empty")) AddEmpty(doc); break;
            case 2: if (Has(O, "br")) AddLineBreak(doc); break;
            case 3: case 4: if (Has(O, "list")) AddListParagraph(doc); break;
            case 5: if (Has(O, "note")) AddNote(doc, depth); break;
            case 6: if (Has(O, "tab")) AddTab(doc); break;
            case 7: if (depth < 2 && Has(O, "table") && (depth == 0 || Has(O, "nested"))) AddTable(doc, depth); break;
            case 8: if (Has(O, "hr")) AddRule(doc); break;
            case 11: case 12: if (depth == 0 && Has(O, "table")) AddTable(doc, depth); break;
            default: AddText(doc); break;
            }
            if (doc.AllowsPageBreaks() && R.Next(6) == 0 && Has(O, "pagebreak")) PageBreak(doc);
        }
        // Empty paragraphs at the end (of a cell, a note, the document).
        if (Has(O, "empty"))
            for (int k = R.Next(3) == 0 ? 1 + R.Next(3) : 0; k > 0; --k) AddEmpty(doc);
    }

private:
    String Text(int maxLength) {
        static const char16_t kChars[] = u"abc xyzЖжё\"'={}\\\u00e9\u20ac01";
        String s;
        for (int n = 1 + R.Next(maxLength); n > 0; --n) s.push_back(kChars[R.Next(int(std::size(kChars)) - 1)]);
        return s;
    }
    int TextStyle(const TCustomRVData& doc) { return R.Next(doc.GetRVStyle()->TextStyles().Count()); }
    int ParaStyle(const TCustomRVData& doc) { return R.Next(doc.GetRVStyle()->ParaStyles().Count()); }
    // A text item continuing the last paragraph, or a new paragraph.
    void AddText(TCustomRVData& doc) {
        const bool cont = doc.ItemCount() > 0 && R.Next(3) == 0 && Continuable(doc);
        doc.AddNL(Text(10), TextStyle(doc), cont ? -1 : ParaStyle(doc));
    }
    void AddEmpty(TCustomRVData& doc) { doc.AddNL(u"", TextStyle(doc), ParaStyle(doc)); }
    bool Continuable(const TCustomRVData& doc) {
        return !doc.GetItem(doc.ItemCount() - 1)->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth);
    }
    void AddLineBreak(TCustomRVData& doc) {
        if (doc.ItemCount() == 0 || !Continuable(doc)) return AddText(doc);
        doc.AddNL(R.Next(4) == 0 ? String() : Text(6), TextStyle(doc), -1);
        TCustomRVItemInfo* item = doc.GetItem(doc.ItemCount() - 1);
        item->SetBR(true);
        item->ParaNo = doc.GetItem(doc.ItemCount() - 2)->ParaNo;
    }
    void AddListParagraph(TCustomRVData& doc, bool inNote = false) {
        auto marker = std::make_unique<TRVMarkerItemInfo>(&doc, R.Next(2), R.Next(3), 1 + R.Next(3), R.Next(5) == 0);
        marker->ParaNo = ParaStyle(doc);
        doc.AddItemR({}, std::move(marker));
        doc.AddNL(R.Next(5) == 0 ? String() : Text(8), TextStyle(doc), -1);
        if (!inNote && R.Next(4) == 0 && Has(O, "note")) AddNote(doc, 1);
    }
    void AddInline(TCustomRVData& doc, std::unique_ptr<TCustomRVItemInfo> item) {
        item->ParaNo = doc.ItemCount() > 0 && Continuable(doc) && R.Next(3) != 0 ? -1 : ParaStyle(doc);
        doc.AddItemR({}, std::move(item));
        doc.AddSeqInList(doc.ItemCount() - 1);
    }
    void AddTab(TCustomRVData& doc) {
        auto tab = std::make_unique<TRVTabItemInfo>(&doc);
        tab->StyleNo = rvsnTab;
        tab->SetAssociatedTextStyleNo(TextStyle(doc));
        AddInline(doc, std::move(tab));
        if (R.Next(2)) doc.AddNL(Text(4), TextStyle(doc), -1);
    }
    void AddRule(TCustomRVData& doc) {
        auto br = std::make_unique<TRVBreakItemInfo>(&doc, 1, TRVBreakStyle::rvbsLine, clNone);
        br->ParaNo = ParaStyle(doc);
        doc.AddItemR({}, std::move(br));
    }
    void AddNote(TCustomRVData& doc, int depth) {
        if (depth >= 2 || (!doc.AllowsPageBreaks() && R.Next(2) == 0)) return AddText(doc);
        if (doc.ItemCount() == 0 || !Continuable(doc)) doc.AddNL(Text(4), TextStyle(doc), ParaStyle(doc));
        std::unique_ptr<TCustomRVNoteItemInfo> note;
        if (R.Next(2) == 0) note = std::make_unique<TRVFootnoteItemInfo>(&doc, 0, 1, false);
        else note = std::make_unique<TRVEndnoteItemInfo>(&doc, 0, 1, false);
        TRVNoteData& text = note->Document();
        text.AddItemR({}, std::make_unique<TRVNoteReferenceItemInfo>(&text, 0));
        text.AddNL(Text(6), 0, -1);
        const int more = R.Next(4);
        for (int k = 0; k < more; ++k) {
            switch (R.Next(4)) {
            case 0: if (Has(O, "empty")) AddEmpty(text); break;
            case 1: if (Has(O, "list")) AddListParagraph(text, true); break;
            default: AddText(text); break;
            }
        }
        if (R.Next(3) == 0 && Has(O, "empty")) AddEmpty(text);
        note->ParaNo = -1;
        doc.AddItemR({}, std::move(note));
        doc.AddSeqInList(doc.ItemCount() - 1);
        if (R.Next(2)) doc.AddNL(Text(4), TextStyle(doc), -1);
    }
    void AddTable(TCustomRVData& doc, int depth) {
        std::unique_ptr<TRVTableItemInfo> t = Has(O, "tableprops")
                                                  ? Tables.Make(doc)
                                                  : std::make_unique<TRVTableItemInfo>(1 + R.Next(4), 1 + R.Next(3), &doc);
        for (int r = 0; r < t->RowCount(); ++r)
            for (int c = 0; c < t->ColCount(); ++c)
                if (TRVTableCellData* cell = t->GetCells(r, c)) {
                    // The fixtures' texts hold line ends and tabs as characters: cells get texts of their own.
                    cell->Clear();
                    if (R.Next(3) == 0 && Has(O, "empty")) AddEmpty(*cell);
                    else Fill(*cell, 6, depth + 1);
                }
        if (!Has(O, "rowbreak"))
            for (int r = 0; r < t->RowCount(); ++r) t->Rows().Items(r)->PageBreakBefore = false;
        t->ParaNo = ParaStyle(doc);
        doc.AddItemR({}, std::move(t));
    }
    void PageBreak(TCustomRVData& doc) {
        const int i = doc.ItemCount() - 1;
        if (i < 0) return;
        TCustomRVItemInfo* item = doc.GetItem(i);
        if (!item->SameAsPrev() && !item->BR()) doc.SetPageBreakBefore(i, true);
    }

    RandomSource R;
    testing::TTableFixtureGenerator Tables;
    const Options& O;
};

struct Doc {
    TRVStyle Style;
    TRVRootData Data{&Style};
    Doc() { Data.SetOptions(Data.GetOptions() | TRVOption::rvoTagsArePChars); }
};

bool RunSeed(uint32_t seed, const Options& o) {
    // The document as the program has it: built, stored as RVF and loaded again (which also enters the
    // list markers into the marker list and numbers them).
    Doc built;
    Generator g(seed, o);
    g.Styles(built.Style);
    g.Fill(built.Data, o.Items, 0);
    built.Data.SetRVFOptions(TRVFOptions{TRVFOption::rvfoSaveBinary, TRVFOption::rvfoSaveTextStyles,
                                         TRVFOption::rvfoSaveParaStyles});
    TMemoryStream rvf;
    Doc written;
    written.Data.SetRVFOptions(built.Data.GetRVFOptions());
    TColor color = clNone;
    if (!built.Data.SaveRVFToStream(rvf, false, clNone, nullptr, nullptr) ||
        (rvf.SetPosition(0), !written.Data.LoadRVFFromStream(rvf, color, nullptr, nullptr))) {
        std::printf("seed %u: the document does not go through RVF\n", seed);
        return false;
    }
    TMemoryStream rtf;
    if (!written.Data.SaveRTFToStream(rtf, u"", false, 0, clNone, nullptr, nullptr, true, nullptr, nullptr)) {
        std::printf("seed %u: the document does not save as RTF\n", seed);
        return false;
    }
    Doc read;
    TRVRTFReaderProperties& p = *read.Data.GetRTFReadProperties();
    p.SetTextStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    p.SetParaStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    p.SetUnicodeMode(TRVReaderUnicode::rvruMixed);
    p.SetUseHypertextStyles(true);
    TReadOnlyMemoryStream in(rtf.View());
    const TRVRTFErrorCode code = read.Data.LoadRTFFromStream(in);
    std::vector<std::string> before, after;
    Describe(written.Data, before, 0);
    Describe(read.Data, after, 0);
    if (code == TRVRTFErrorCode::rtf_ec_OK && before == after) return true;
    auto top = [](const std::vector<std::string>& v) {
        size_t n = 0;
        for (const std::string& s : v) n += s.rfind("P ", 0) == 0;
        return n;
    };
    std::printf("seed %u: result %d, %zu paragraphs written, %zu read (%zu / %zu lines in all)\n", seed, int(code),
                top(before), top(after), before.size(), after.size());
    if (!o.Quiet) {
        size_t k = 0;
        while (k < before.size() && k < after.size() && before[k] == after[k]) ++k;
        for (size_t j = k > 3 ? k - 3 : 0; j < k; ++j) std::printf("   %s\n", before[j].c_str());
        for (size_t j = k; j < k + 4 && j < before.size(); ++j) std::printf(" - %s\n", before[j].c_str());
        for (size_t j = k; j < k + 4 && j < after.size(); ++j) std::printf(" + %s\n", after[j].c_str());
    }
    if (!o.Dump.empty()) std::ofstream(o.Dump + std::to_string(seed) + ".rtf", std::ios::binary) << rtf.View();
    return false;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--seeds") o.Seeds = uint32_t(std::strtoul(value(), nullptr, 10));
        else if (a == "--start") o.Start = uint32_t(std::strtoul(value(), nullptr, 10));
        else if (a == "--items") o.Items = std::atoi(value());
        else if (a == "--dump") o.Dump = value();
        else if (a == "--keep-going") o.StopAtFirst = false;
        else if (a == "--stop-at-first") o.StopAtFirst = true;
        else if (a == "--quiet") o.Quiet = true;
        else if (a == "--features") o.Features = value();
        else {
            std::fprintf(stderr, "usage: rtf-roundtrip [--seeds N] [--start S] [--items N] [--dump PREFIX] [--stop-at-first] [--quiet] [--features LIST]\n");
            return 2;
        }
    }
    RegisterRVItemTypes();
    int failed = 0;
    for (uint32_t s = o.Start; s < o.Start + o.Seeds; ++s) {
        if (!RunSeed(s, o)) {
            ++failed;
            if (o.StopAtFirst) break;
        }
    }
    std::printf("%u documents from seed %u, %d differ\n", o.Seeds, o.Start, failed);
    return failed ? 1 : 0;
}
