// RTF import of tables: rows placed into a grid by their cell boundaries, merged cells, nested tables,
// \lastrow, forced ends, the table's properties from the rows, and the limits of what is built.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RTFTestSupport.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVTable.h"
#include "testing/TableGrid.h"

namespace brimlow {
namespace rvrtf_import_tables_test {

using test::ImportDoc;
using EC = TRVRTFErrorCode;

const std::string kHead = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 Arial;}}\\f0 ";

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string Grid(const TRVTableItemInfo& table);

// A cell's text: its paragraphs joined by "/", nested tables in brackets.
std::string CellText(const TCustomRVData& cell) {
    std::string out;
    for (int i = 0; i < cell.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = cell.GetItem(i);
        if (i > 0 && !item->SameAsPrev()) out += "/";
        if (const auto* t = dynamic_cast<const TRVTableItemInfo*>(item)) out += "[" + Grid(*t) + "]";
        else if (item->IsText()) out += Utf16ToUtf8(RawTextToString(item->ItemText, item->IsUnicode(), cell.GetItemCodePage(i)));
    }
    return out;
}

// Rows joined by " ; ", entries by " | "; a covered position is "-", a span is written "{cNrM}"; a row
// that starts a new page begins with "^".
std::string Grid(const TRVTableItemInfo& table) {
    std::string out;
    for (int r = 0; r < table.RowCount(); ++r) {
        if (r) out += " ; ";
        if (table.Rows().Items(r)->PageBreakBefore) out += "^";
        for (int c = 0; c < table.ColCount(); ++c) {
            if (c) out += " | ";
            const TRVTableCellData* cell = table.Cells(r, c);
            if (!cell) {
                out += "-";
                continue;
            }
            out += CellText(*cell);
            if (cell->ColSpan != 1 || cell->RowSpan != 1)
                out += "{c" + std::to_string(cell->ColSpan) + "r" + std::to_string(cell->RowSpan) + "}";
        }
    }
    return out;
}

// The document's blocks: tables as "T[grid]", paragraphs as their text.
std::vector<std::string> Blocks(const ImportDoc& d) {
    std::vector<std::string> out;
    for (int i = 0; i < d.Doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = d.Doc.GetItem(i);
        if (const auto* t = dynamic_cast<const TRVTableItemInfo*>(item)) {
            out.push_back("T[" + Grid(*t) + "]");
            continue;
        }
        if (!item->SameAsPrev() || out.empty()) out.emplace_back();
        out.back() += d.Text(i);
    }
    return out;
}

// Every table of the document, nested ones included, keeps its grid invariants.
std::string CheckGrids(TCustomRVData& doc) {
    for (int i = 0; i < doc.ItemCount(); ++i)
        if (auto* t = dynamic_cast<TRVTableItemInfo*>(doc.GetItem(i))) {
            if (std::string broken = testing::CheckTableGrid(*t); !broken.empty()) return broken;
            for (int r = 0; r < t->RowCount(); ++r)
                for (int c = 0; c < t->ColCount(); ++c)
                    if (TRVTableCellData* cell = t->Cells(r, c))
                        if (std::string broken = CheckGrids(*cell); !broken.empty()) return broken;
        }
    return "";
}

const TRVTableItemInfo* FirstTable(const ImportDoc& d) {
    for (int i = 0; i < d.Doc.ItemCount(); ++i)
        if (const auto* t = dynamic_cast<const TRVTableItemInfo*>(d.Doc.GetItem(i))) return t;
    return nullptr;
}

struct Case {
    const char* Rule;
    std::string Body;
    std::vector<std::string> Blocks;
};

TEST(RVRTFImportTables, RowsBecomeGrids) {
    const std::string row2 = "\\trowd\\cellx2000\\cellx4000";
    const Case cases[] = {
        {"two rows with the same boundaries give two columns",
         row2 + "\\intbl a\\cell b\\cell\\row" + row2 + "\\intbl c\\cell d\\cell\\row\\pard after\\par",
         {"T[a | b ; c | d]", "after"}},
        {"a boundary in the middle of a later row splits a column; the cell above spans both",
         row2 + "\\intbl a\\cell b\\cell\\row\\trowd\\cellx1000\\cellx2000\\cellx4000\\intbl c\\cell d\\cell e\\cell\\row",
         {"T[a{c2r1} | - | b ; c | d | e]"}},
        {"a row starting right of the left edge gets a leading empty cell",
         "\\trowd\\cellx2000\\intbl a\\cell\\row\\trowd\\trleft720\\cellx2000\\intbl b\\cell\\row",
         {"T[a{c2r1} | - ;  | b]"}},
        {"a shorter row ends in empty cells",
         row2 + "\\intbl a\\cell b\\cell\\row\\trowd\\cellx2000\\intbl c\\cell\\row", {"T[a | b ; c | ]"}},
        {"\\clmgf and \\clmrg make one cell of two columns",
         "\\trowd\\clmgf\\cellx2000\\clmrg\\cellx4000\\cellx6000\\intbl wide\\cell\\cell x\\cell\\row"
         "\\trowd\\cellx2000\\cellx4000\\cellx6000\\intbl p\\cell q\\cell r\\cell\\row",
         {"T[wide{c2r1} | - | x ; p | q | r]"}},
        {"\\clvmgf above \\clvmrg make one cell of two rows",
         "\\trowd\\clvmgf\\cellx2000\\cellx4000\\intbl tall\\cell e\\cell\\row"
         "\\trowd\\clvmrg\\cellx2000\\cellx4000\\intbl\\cell f\\cell\\row",
         {"T[tall{c1r2} | e ; - | f]"}},
        {"\\clmrg on a first cell and \\clmgf on a last cell stand alone",
         "\\trowd\\clmrg\\cellx2000\\clmgf\\cellx4000\\intbl a\\cell b\\cell\\row", {"T[a | b]"}},
        {"\\clvmrg without a cell above stands alone",
         "\\trowd\\clvmrg\\cellx2000\\intbl a\\cell\\row", {"T[a]"}},
        {"text of a merged cell joins the cell that covers it (a row of covered cells stays)",
         "\\trowd\\clvmgf\\cellx2000\\intbl a\\cell\\row\\trowd\\clvmrg\\cellx2000\\intbl b\\cell\\row", {"T[a/b{c1r2} ; -]"}},
        {"cells after a \\lastrow row begin a new table",
         "\\trowd\\cellx2000\\intbl a\\cell\\row\\trowd\\lastrow\\cellx2000\\intbl b\\cell\\row"
         "\\trowd\\cellx4000\\intbl c\\cell\\row\\pard d\\par",
         {"T[a ; b]", "T[c]", "d"}},
        {"a table nested with \\itap lies in its cell",
         "\\trowd\\cellx3000\\cellx6000\\intbl o\\cell\\itap2 n1\\nestcell n2\\nestcell"
         "{\\*\\nesttableprops\\trowd\\cellx4500\\cellx6000\\nestrow}{\\nonesttables\\par}\\itap1 after\\cell\\row",
         {"T[o | [n1 | n2]/after]"}},
        {"a paragraph begun after a nested table is the cell's last, even empty; a cell may end with one",
         "\\trowd\\cellx3000\\cellx6000\\intbl{\\itap2 n\\nestcell{\\*\\nesttableprops\\trowd\\cellx1500\\nestrow}}"
         "\\pard\\intbl\\cell{\\itap2 m\\nestcell{\\*\\nesttableprops\\trowd\\cellx4500\\nestrow}}\\cell\\row",
         {"T[[n]/ | [m]]"}},
        {"\\pagebb in a paragraph of a row starts that row on a new page, a nested row too",
         "\\trowd\\cellx3000\\intbl a\\cell\\row\\trowd\\cellx3000\\pard\\intbl\\pagebb b\\par\\pard\\itap2\\pagebb n"
         "\\nestcell{\\*\\nesttableprops\\trowd\\cellx1500\\nestrow}\\pard\\intbl c\\cell\\row\\pard\\pagebb d\\par",
         {"T[a ; ^b/[^n]/c]", "d"}},
        {"cells merged with \\clmrg keep their boundaries as column edges",
         "\\trowd\\clmgf\\cellx2000\\clmrg\\cellx4000\\cellx6000\\intbl wide\\cell\\cell x\\cell\\row",
         {"T[wide{c2r1} | - | x]"}},
        {"a note's mark right after a nested table in a cell ends the nested table, not the outer one",
         "\\trowd\\cellx3000\\cellx6000\\intbl o\\cell\\itap2 n\\nestcell{\\*\\nesttableprops\\trowd\\cellx4500\\nestrow}"
         "\\pard\\intbl\\chftn{\\footnote\\pard\\itap0\\chftn f}x\\cell\\row\\trowd\\cellx3000\\cellx6000\\intbl p\\cell q\\cell\\row",
         {"T[o | [n]/x ; p | q]"}},
        {"an open row at the end of the document follows the table as paragraphs",
         "\\trowd\\cellx1000\\intbl a\\cell\\row\\intbl b\\cell c", {"T[a]", "b", "c"}},
        {"a table end while the row is open waits for the row",
         "\\trowd\\cellx1000\\cellx2000\\intbl a\\cell\\pard b\\cell\\row\\pard c", {"T[a | b]", "c"}},
        {"cells without boundaries get one inch each", "\\intbl a\\cell b\\cell\\row", {"T[a | b]"}},
        {"a row without any cell builds nothing", "\\trowd\\row\\pard x", {"x"}},
        {"an empty cell gets an empty paragraph", "\\trowd\\cellx1000\\cellx2000\\intbl\\cell\\cell\\row", {"T[ | ]"}},
    };
    for (const Case& c : cases) {
        ImportDoc d;
        EXPECT_EQ(d.Import(kHead + c.Body + "}"), EC::rtf_ec_OK) << c.Rule;
        EXPECT_EQ(Blocks(d), c.Blocks) << c.Rule;
        EXPECT_EQ(CheckGrids(d.Doc), "") << c.Rule;
        EXPECT_TRUE(d.RoundTrips()) << c.Rule;
    }
}

// Tables of the program written as RTF and read back keep their grids: two tables one after the other
// in a cell stay two (each table's last row says \lastrow); a row whose every cell is merged into the
// cells above stays a row that they span (merging joins the merged cells' paragraphs); a paragraph after
// a table nested at a cell's end stays, also when it holds no text; a cell spanning a column edge at
// which no row ends a cell keeps the columns on both sides; rows that start a new page keep saying so.
TEST(RVRTFImportTables, TheProgramsOwnTablesKeepTheirGrids) {
    // A table whose cells hold the texts of `names`, one letter each, row by row.
    const auto table = [](TCustomRVData& doc, int rows, int cols, const char* names) -> TRVTableItemInfo& {
        auto owned = std::make_unique<TRVTableItemInfo>(rows, cols, &doc);
        TRVTableItemInfo& t = *owned;
        doc.AddItemR({}, std::move(owned));
        for (int i = 0; i < rows * cols; ++i) {
            t.GetCells(i / cols, i % cols)->Clear();
            t.GetCells(i / cols, i % cols)->AddNL(Utf8ToUtf16(std::string(1, names[i])), 0, 0);
        }
        return t;
    };
    struct Shape {
        const char* Rule;
        std::function<void(TCustomRVData&)> Build;
        std::vector<std::string> Blocks;
    };
    const Shape shapes[] = {
        {"two tables one after the other in a cell",
         [&](TCustomRVData& doc) {
             TRVTableCellData* cell = table(doc, 1, 1, "o").GetCells(0, 0);
             cell->Clear();
             table(*cell, 1, 2, "ab");
             table(*cell, 1, 3, "cde");
             cell->AddNL(u"f", 0, 0);
         },
         {"T[[a | b]/[c | d | e]/f]"}},
        {"two tables one after the other", [&](TCustomRVData& doc) { table(doc, 1, 1, "a"), table(doc, 1, 2, "bc"); },
         {"T[a]", "T[b | c]"}},
        {"a row of cells merged from above",
         [&](TCustomRVData& doc) {
             TRVTableItemInfo& t = table(doc, 3, 2, "ab..cd");
             t.MergeCells(0, 0, 1, 2, true);
             t.MergeCells(0, 1, 1, 2, true);
         },
         {"T[a/.{c1r2} | b/.{c1r2} ; - | - ; c | d]"}},
        {"a row of one cell merged from above",
         [&](TCustomRVData& doc) { table(doc, 3, 1, "a.c").MergeCells(0, 0, 1, 2, true); }, {"T[a/.{c1r2} ; - ; c]"}},
        {"an empty paragraph, a line or nothing after a table nested at a cell's end",
         [&](TCustomRVData& doc) {
             TRVTableItemInfo& t = table(doc, 1, 3, "...");
             for (int c = 0; c < 3; ++c) {
                 t.GetCells(0, c)->Clear();
                 table(*t.GetCells(0, c), 1, 1, &"abc"[c]);
             }
             t.GetCells(0, 0)->AddNL(u"", 0, 0);
             t.GetCells(0, 1)->AddItemR({}, std::make_unique<TRVBreakItemInfo>(t.GetCells(0, 1), 1, TRVBreakStyle::rvbsLine, clNone));
         },
         {"T[[a]/ | [b]/ | [c]]"}},
        {"cells spanning a column edge at which no row ends a cell",
         [&](TCustomRVData& doc) {
             TRVTableItemInfo& t = table(doc, 3, 4, "abcdefghijkl");
             t.MergeCells(0, 0, 2, 1, true);
             t.MergeCells(1, 0, 2, 2, true);
             t.MergeCells(0, 2, 2, 1, true);
         },
         {"T[a/b{c2r1} | - | c/d{c2r1} | - ; e/f/i/j{c2r2} | - | g | h ; - | - | k | l]"}},
        {"rows that start a new page: the first, one whose first cell is covered, one of a nested table",
         [&](TCustomRVData& doc) {
             TRVTableItemInfo& t = table(doc, 3, 2, "abcdef");
             t.MergeCells(1, 0, 1, 2, true);
             for (int r : {0, 2}) t.Rows().Items(r)->PageBreakBefore = true;
             TRVTableItemInfo& inner = table(*t.GetCells(0, 1), 2, 1, "xy");
             inner.Rows().Items(1)->PageBreakBefore = true;
         },
         {"T[^a | b/[x ; ^y] ; c/e{c1r2} | d ; ^- | f]"}},
    };
    for (const Shape& shape : shapes) {
        ImportDoc written;
        shape.Build(written.Doc);
        ASSERT_EQ(Blocks(written), shape.Blocks) << shape.Rule;
        TMemoryStream rtf;
        ASSERT_TRUE(written.Doc.SaveRTFToStream(rtf, u"", false, 0, clNone, nullptr, nullptr, true, nullptr, nullptr));
        ImportDoc read;
        EXPECT_EQ(read.Import(rtf.View()), EC::rtf_ec_OK) << shape.Rule;
        EXPECT_EQ(Blocks(read), shape.Blocks) << shape.Rule << "\n" << rtf.View();
        EXPECT_EQ(CheckGrids(read.Doc), "") << shape.Rule;
    }
}

// Properties of the program's tables that its RTF carries come back: 3-D borders (written outset and
// inset), rows kept from splitting across pages (\trkeep), fitting to the contents (\trautofit1), the
// colour of a cell bordered only at its bottom right, and no spacing at the table's top and bottom
// edges where the table has a negative one.
TEST(RVRTFImportTables, TheProgramsOwnTablePropertiesComeBack) {
    struct Property {
        const char* Rule;
        std::function<void(TRVTableItemInfo&)> Set;
        std::function<bool(const TRVTableItemInfo&)> Kept;
    };
    const Property properties[] = {
        {"a raised table border and lowered cell borders",
         [](TRVTableItemInfo& t) {
             t.SetBorderWidth(2);
             t.SetBorderStyle(TRVTableBorderStyle::rvtbRaised);
             t.SetCellBorderWidth(1);
             t.SetCellBorderStyle(TRVTableBorderStyle::rvtbLowered);
         },
         [](const TRVTableItemInfo& t) {
             return t.BorderWidth() == 2 && t.BorderStyle() == TRVTableBorderStyle::rvtbRaised &&
                    t.CellBorderWidth() == 1 && t.CellBorderStyle() == TRVTableBorderStyle::rvtbLowered;
         }},
        {"a lowered table border and raised cell borders",
         [](TRVTableItemInfo& t) {
             t.SetBorderWidth(1);
             t.SetBorderStyle(TRVTableBorderStyle::rvtbLowered);
             t.SetCellBorderWidth(2);
             t.SetCellBorderStyle(TRVTableBorderStyle::rvtbRaised);
         },
         [](const TRVTableItemInfo& t) {
             return t.BorderStyle() == TRVTableBorderStyle::rvtbLowered && t.CellBorderStyle() == TRVTableBorderStyle::rvtbRaised;
         }},
        {"rows that do not split across pages",
         [](TRVTableItemInfo& t) { t.SetPrintOptions(TRVTablePrintOptions{TRVTablePrintOption::rvtoHalftoneBorders}); },
         [](const TRVTableItemInfo& t) { return !t.PrintOptions().Contains(TRVTablePrintOption::rvtoRowsSplit); }},
        {"rows that split, a table fitting its contents",
         [](TRVTableItemInfo& t) { t.SetOptions(TRVTableOptions{TRVTableOption::rvtoRTFAllowAutofit}); },
         [](const TRVTableItemInfo& t) {
             return t.PrintOptions().Contains(TRVTablePrintOption::rvtoRowsSplit) &&
                    t.Options().Contains(TRVTableOption::rvtoRTFAllowAutofit);
         }},
        {"a cell bordered in red only at its bottom and right",
         [](TRVTableItemInfo& t) {
             t.SetCellBorderWidth(1);
             t.SetCellBorderStyle(TRVTableBorderStyle::rvtbColor);
             t.GetCells(0, 0)->VisibleBorders().SetValues(false, false, true, true);
             t.GetCells(0, 0)->SetBorderColor(clRed);
         },
         [](const TRVTableItemInfo& t) {
             const TRVTableCellData& cell = *t.Cells(0, 0);
             // The colour that the bottom and right sides are drawn in, as the border style says.
             const TColor shown = t.CellBorderStyle() == TRVTableBorderStyle::rvtbColor ? cell.BorderColor() : cell.BorderLightColor();
             return cell.VisibleBorders().Right() && !cell.VisibleBorders().Left() && shown == clRed;
         }},
        {"a negative spacing at the table's top and bottom edges",
         [](TRVTableItemInfo& t) {
             t.SetCellVSpacing(4);
             t.SetBorderVSpacing(-2);
         },
         [](const TRVTableItemInfo& t) { return t.CellVSpacing() == 4 && t.BorderVSpacing() == 0; }},
    };
    for (const Property& p : properties) {
        ImportDoc written;
        auto owned = std::make_unique<TRVTableItemInfo>(2, 2, &written.Doc);
        p.Set(*owned);
        written.Doc.AddItemR({}, std::move(owned));
        TMemoryStream rtf;
        ASSERT_TRUE(written.Doc.SaveRTFToStream(rtf, u"", false, 0, clNone, nullptr, nullptr, true, nullptr, nullptr));
        ImportDoc read;
        EXPECT_EQ(read.Import(rtf.View()), EC::rtf_ec_OK) << p.Rule;
        const TRVTableItemInfo* t = FirstTable(read);
        ASSERT_TRUE(t) << p.Rule;
        EXPECT_TRUE(p.Kept(*t)) << p.Rule << "\n" << rtf.View();
    }
}

TEST(RVRTFImportTables, PropertiesFromTheRows) {
    {
        // A leading empty cell is borderless and as wide as the indent (720 twips = 48 pixels).
        ImportDoc d;
        ASSERT_EQ(d.Import(kHead + "\\trowd\\cellx2000\\intbl a\\cell\\row\\trowd\\trleft720\\cellx2000\\intbl b\\cell\\row}"),
                  EC::rtf_ec_OK);
        const TRVTableItemInfo* t = FirstTable(d);
        ASSERT_TRUE(t);
        const TRVTableCellData* lead = t->Cells(1, 0);
        ASSERT_TRUE(lead);
        EXPECT_EQ(lead->BestWidth(), 48);
        EXPECT_FALSE(lead->VisibleBorders().Left() || lead->VisibleBorders().Top() || lead->VisibleBorders().Right() ||
                     lead->VisibleBorders().Bottom());
    }
    {
        // Rows giving 5000 as a negative (percent) width share: -100 percent.
        ImportDoc d;
        ASSERT_EQ(d.Import(kHead + "\\trowd\\trftsWidth2\\trwWidth5000\\cellx2000\\intbl a\\cell\\row}"), EC::rtf_ec_OK);
        ASSERT_TRUE(FirstTable(d));
        EXPECT_EQ(FirstTable(d)->BestWidth(), -100);
    }
    {
        // One padding from left/right 108 twips and top/bottom 0: px(54) = 3.6 -> 4.
        ImportDoc d;
        d.Props().SetUseSingleCellPadding(true);
        ASSERT_EQ(d.Import(kHead + "\\trowd\\trpaddl108\\trpaddr108\\trpaddt0\\trpaddb0\\trpaddfl3\\trpaddfr3\\trpaddft3"
                                   "\\trpaddfb3\\cellx2000\\intbl a\\cell\\row}"),
                  EC::rtf_ec_OK);
        ASSERT_TRUE(FirstTable(d));
        EXPECT_EQ(FirstTable(d)->CellHPadding(), 4);
        EXPECT_EQ(FirstTable(d)->CellVPadding(), 4);
    }
    {
        // Cell colour, vertical alignment, borders, a heading row, and widths from the boundaries
        // (2000 twips = 133.3 pixels less twice the padding: 108 + 108 twips over the 4 sides of two rows
        // = 54 twips = 3.6 pixels, 4).
        ImportDoc d;
        ASSERT_EQ(d.Import(kHead + "{\\colortbl;\\red255\\green0\\blue0;}\\trowd\\trhdr\\trpaddl108\\trpaddr108\\trpaddfl3"
                                   "\\trpaddfr3\\clcbpat1\\clvertalc\\clbrdrt\\brdrs\\brdrw15\\cellx2000\\intbl a\\cell\\row"
                                   "\\trowd\\cellx2000\\intbl b\\cell\\row}"),
                  EC::rtf_ec_OK);
        const TRVTableItemInfo* t = FirstTable(d);
        ASSERT_TRUE(t);
        const TRVTableCellData* a = t->Cells(0, 0);
        EXPECT_EQ(a->Color(), 0x0000FF);
        EXPECT_EQ(a->VAlign(), TRVCellVAlign::rvcMiddle);
        EXPECT_TRUE(a->VisibleBorders().Top());
        EXPECT_FALSE(a->VisibleBorders().Left());
        EXPECT_EQ(t->HeadingRowCount(), 1);
        EXPECT_EQ(t->CellHPadding(), 4);
        EXPECT_EQ(a->BestWidth(), 133 - 8);
        EXPECT_EQ(t->Cells(1, 0)->Color(), clNone);
    }
    {
        // Table alignment: rows centred alike give a centred paragraph; the style sheet gains it once.
        ImportDoc d;
        ASSERT_EQ(d.Import(kHead + "\\trowd\\trqc\\cellx2000\\intbl a\\cell\\row\\trowd\\trqc\\cellx2000\\intbl b\\cell\\row}"),
                  EC::rtf_ec_OK);
        const TRVTableItemInfo* t = FirstTable(d);
        ASSERT_TRUE(t);
        EXPECT_EQ(d.Style.ParaStyles().Items(t->ParaNo).Alignment(), TRVAlignment::rvaCenter);
    }
}

TEST(RVRTFImportTables, PaddingFromTheCellsOrTheCellGap) {
    // Twips to pixels at 96 per inch: 1/15, halves to even.
    struct PaddingCase {
        const char* Rule;
        std::string Rows;
        int H, V;
    };
    const std::string cellPadding = "\\clpadfl3\\clpadl28\\clpadft3\\clpadt57\\clpadfr3\\clpadr57\\clpadfb3\\clpadb28";
    const PaddingCase cases[] = {
        {"without padding the gap of 108 twips is the room beside the text: 7.2 -> 7",
         "\\trowd\\trgaph108\\trleft-108\\cellx2000\\intbl a\\cell\\row", 7, 0},
        {"padding the row gives holds over the gap", "\\trowd\\trgaph108\\trpaddl30\\trpaddr30\\trpaddfl3\\trpaddfr3"
                                                     "\\cellx2000\\intbl a\\cell\\row", 2, 0},
        {"the cells' own padding (\\clpadt left 57: 3.8 -> 4; \\clpadl top 28: 1.87 -> 2) holds over the row's zero",
         "\\trowd\\trpaddl0\\trpaddt0\\trpaddr0\\trpaddb0\\trpaddfl3\\trpaddft3\\trpaddfr3\\trpaddfb3" + cellPadding +
             "\\cellx2000" + cellPadding + "\\cellx4000\\intbl a\\cell b\\cell\\row",
         4, 2},
    };
    for (const PaddingCase& c : cases) {
        ImportDoc d;
        ASSERT_EQ(d.Import(kHead + c.Rows + "}"), EC::rtf_ec_OK) << c.Rule;
        const TRVTableItemInfo* t = FirstTable(d);
        ASSERT_TRUE(t) << c.Rule;
        EXPECT_EQ(t->CellHPadding(), c.H) << c.Rule;
        EXPECT_EQ(t->CellVPadding(), c.V) << c.Rule;
    }
}

TEST(RVRTFImportTables, IgnoreTablesReadsCellsAsParagraphs) {
    ImportDoc d;
    d.Props().SetIgnoreTables(true);
    ASSERT_EQ(d.Import(kHead + "\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row\\pard c}"), EC::rtf_ec_OK);
    EXPECT_EQ(Blocks(d), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(RVRTFImportTables, LimitsKeepWhatRVFReadsBack) {
    std::string deep;
    for (int level = 1; level <= 40; ++level) deep += "\\itap" + std::to_string(level) + "\\intbl L" + std::to_string(level);
    for (int level = 40; level >= 1; --level)
        deep += "\\itap" + std::to_string(level) + "\\nestcell{\\*\\nesttableprops\\trowd\\cellx1000\\nestrow}";
    std::string cells;
    for (int i = 1; i <= 300; ++i) cells += "\\cellx" + std::to_string(i * 30);
    struct Limit {
        const char* Rule;
        std::string Body;
        int Columns; // of the first table
    };
    const Limit cases[] = {
        {"40 nested levels build 32 tables", deep, 1},
        {"300 boundaries give 256 columns", "\\trowd" + cells + Repeat("\\intbl x\\cell", 300) + "\\row", 256},
        {"a note in the deepest cell", std::string(deep).insert(deep.find("\\itap40\\nestcell"), "{\\footnote\\chftn note}"), 1},
    };
    for (const Limit& c : cases) {
        ImportDoc d;
        EXPECT_EQ(d.Import(kHead + c.Body + "}"), EC::rtf_ec_OK) << c.Rule;
        EXPECT_EQ(CheckGrids(d.Doc), "") << c.Rule;
        EXPECT_TRUE(d.RoundTrips()) << c.Rule;
        ASSERT_TRUE(FirstTable(d)) << c.Rule;
        EXPECT_EQ(FirstTable(d)->ColCount(), c.Columns) << c.Rule;
    }
    // Nesting depth of the first case: 32 tables, the text of the deeper ones in the innermost cell.
    ImportDoc d;
    ASSERT_EQ(d.Import(kHead + deep + "}"), EC::rtf_ec_OK);
    int depth = 0;
    const TCustomRVData* doc = &d.Doc;
    while (true) {
        const TRVTableItemInfo* t = nullptr;
        for (int i = 0; i < doc->ItemCount() && !t; ++i) t = dynamic_cast<const TRVTableItemInfo*>(doc->GetItem(i));
        if (!t) break;
        ++depth;
        doc = t->Cells(0, 0);
    }
    EXPECT_EQ(depth, TRVRTFReaderProperties::kMaxSubDocuments);
    EXPECT_NE(CellText(*doc).find("L40"), std::string::npos);
}

// A read that stops on an error inside nested tables (and a note in the innermost cell) ends what is
// open, innermost first, as at the end of a document: the note, then each table, whose unfinished row
// follows it as paragraphs (a table without a finished row is no table). The text still pending when
// the error came is kept where it was read: "x" in the note, "d" with the open row's text.
TEST(RVRTFImportTables, AReadStoppingInsideNestedTablesKeepsTheirText) {
    const std::string open = "\\trowd\\cellx3000\\intbl o\\itap2 n\\nestcell\\itap3 m{\\footnote\\chftn x";
    ImportDoc d;
    EXPECT_EQ(d.Import(kHead + open + std::string(TRVRTFReader::kMaxGroupDepth + 1, '{')), EC::rtf_ec_StackOverflow);
    EXPECT_EQ(CheckGrids(d.Doc), "");
    std::vector<std::string> texts;
    for (int i = 0; i < d.Doc.ItemCount(); ++i)
        texts.push_back(std::to_string(d.Doc.GetItem(i)->StyleNo < 0 ? d.Doc.GetItem(i)->StyleNo : 0) + ":" + d.Text(i));
    // "o" and "n" are one run: \\itap changes no character formatting, so nothing ends the run before n.
    EXPECT_EQ(texts, (std::vector<std::string>{"0:on", "0:m", "-203:"}));
    EXPECT_EQ(CellText(static_cast<const TCustomRVNoteItemInfo*>(d.Doc.GetItem(2))->Document()), "x");

    // Finished rows of a table open at the error stay a table, the open row's text follows it.
    ImportDoc t;
    EXPECT_EQ(t.Import(kHead + "\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row\\intbl c\\cell d\\'zz}"),
              EC::rtf_ec_InvalidHex);
    ASSERT_EQ(t.Doc.ItemCount(), 3);
    const auto* table = dynamic_cast<const TRVTableItemInfo*>(t.Doc.GetItem(0));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->RowCount(), 1);
    EXPECT_EQ(CellText(*table->Cells(0, 0)) + "|" + CellText(*table->Cells(0, 1)), "a|b");
    EXPECT_EQ(t.Text(1), "c");
    EXPECT_EQ(t.Text(2), "d");
}

} // namespace
} // namespace brimlow
