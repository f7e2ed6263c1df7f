// RTF forms that other programs write and that the import once read badly, each as a small fixture of
// rtf/ with its expected outline worked out from the RTF rules (where LibreOffice and unrtf read the same
// file, they agree with it: LibreOffice on the paragraphs and the table, unrtf on the note texts), and
// the round trip of the program's own RTF.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "RTFOutline.h"
#include "RTFTestSupport.h"
#include "platform/core/CodePage.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVUni.h"

namespace brimlow::test {
namespace rvrtf_import_fixtures_test {

std::string Fixture(const std::string& name) {
    std::ifstream f(RTFFixtureDir() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Footnotes in table cells whose note texts say \intbl (and one that ends with \par): each note text is a
// document of its own, so the table, its cells and the paragraph after it stay as the file has them. The
// text after a note's last \par is one more paragraph, empty here (as LibreOffice reads notes).
TEST(RVRTFImportFixtures, NotesInTableCells) {
    ImportDoc d;
    ASSERT_EQ(d.Import(Fixture("notes_in_cells.rtf")), TRVRTFErrorCode::rtf_ec_OK);
    const auto cell = [](const char* text) { return std::string("{\"cols\":1,\"rows\":1,\"content\":[\"") + text + "\"]}"; };
    EXPECT_EQ(RTFOutline(d.Doc).Json(),
              "{\"paragraphs\":[\"Before the table.\",\"After the table.\"],\"links\":[],\"pictures\":[],"
              "\"tables\":[[[" + cell("Flour") + "," + cell("200 g") + "],[" + cell("Water") + "," + cell("100 ml") +
                  "]]],"
              "\"notes\":[[\"footnote\",\" Sifted twice.\"],[\"footnote\",\" Warm,\\nnot hot.\\n\"]]}");
    EXPECT_TRUE(d.RoundTrips());
}

// SYMBOL fields with a hexadecimal code give their character in the field's font; a field whose code is
// no number keeps its result text, and the read goes on.
TEST(RVRTFImportFixtures, SymbolFieldsWithHexadecimalAndBadCodes) {
    ImportDoc d;
    ASSERT_EQ(d.Import(Fixture("symbol_hex.rtf")), TRVRTFErrorCode::rtf_ec_OK);
    EXPECT_EQ(RTFOutline(d.Doc).Paragraphs(),
              (std::vector<std::string>{"Angle a and b.", "A bad code kept here.", "The rest stays."}));
    std::vector<std::string> symbols;
    for (int i = 0; i < d.Doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = d.Doc.GetItem(i);
        if (item->IsText() && d.Style.TextStyles().Items(item->StyleNo).FontName() == u"Symbol")
            symbols.push_back(d.Text(i));
    }
    EXPECT_EQ(symbols, (std::vector<std::string>{"a", "b"})) << "0x61 and 98, each in the font Symbol";
}

// A document with 8-bit text in the default charset (the system's code page, as typed in the program)
// and in a Cyrillic font, saved as RTF, read into a document with the same style sheet and saved again:
// the second file is the first, and reading added no twin of a style.
TEST(RVRTFImportFixtures, TheProgramsOwnRTFReadsBackIntoTheSameStyles) {
    const auto save = [](ImportDoc& d) {
        TMemoryStream s;
        EXPECT_TRUE(d.Doc.SaveRTFToStream(s, u"", false, 0, clNone, nullptr, nullptr, true, nullptr, nullptr));
        return std::string(s.View());
    };
    const auto prepare = [](ImportDoc& d) {
        d.Style.TextStyles().Items(0).SetUnicode(false);
        TFontInfo& cyrillic = d.Style.TextStyles().Add();
        cyrillic.SetUnicode(false);
        cyrillic.SetCharset(RUSSIAN_CHARSET);
        cyrillic.SetFontName(u"Times New Roman");
        return d.Style.TextStyles().Count() - 1;
    };
    ImportDoc typed;
    const int cyrillicNo = prepare(typed);
    typed.Doc.AddNL(u"Щи да каша", 0, 0);
    typed.Doc.AddNL(u"пища наша", cyrillicNo, 0);
    const std::string first = save(typed);

    ImportDoc read;
    prepare(read);
    ASSERT_EQ(read.Import(first), TRVRTFErrorCode::rtf_ec_OK);
    EXPECT_EQ(read.Style.TextStyles().Count(), typed.Style.TextStyles().Count());
    EXPECT_EQ(read.Items(), (std::vector<std::string>{"0/0:Щи да каша", std::to_string(cyrillicNo) + "/0:пища наша"}));
    EXPECT_EQ(save(read), first);
}

// Paragraphs at list levels their list does not define (\ilvl1 of a one-level \listsimple list, \ilvl2
// of a two-level list): each list is extended by copies of its last level, 720 twips further in, and
// the list style the import adds gets those levels too, indented as the paragraphs that use them.
TEST(RVRTFImportFixtures, ListLevelsTheListDoesNotDefine) {
    ImportDoc d;
    ASSERT_EQ(d.Import(Fixture("list_undefined_levels.rtf")), TRVRTFErrorCode::rtf_ec_OK);
    EXPECT_EQ(RTFOutline(d.Doc).Paragraphs(),
              (std::vector<std::string>{"Simple one", "Simple, a level it does not define", "Two levels", "Second level",
                                        "Third level, not defined", "After the lists."}));
    std::vector<std::pair<int, int>> markers; // list, level
    for (int i = 0; i < d.Doc.ItemCount(); ++i)
        if (const auto* m = dynamic_cast<const TRVMarkerItemInfo*>(d.Doc.GetItem(i))) markers.emplace_back(m->ListNo, m->Level);
    EXPECT_EQ(markers, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}}));
    ASSERT_EQ(d.Style.ListStyles().Count(), 2);
    const TRVListLevelCollection& simple = d.Style.ListStyles().Items(0).Levels();
    const TRVListLevelCollection& two = d.Style.ListStyles().Items(1).Levels();
    ASSERT_EQ(simple.Count(), 2);
    ASSERT_EQ(two.Count(), 3);
    // \li1080 at 96 pixels per inch; the made levels keep the type of the level they copy.
    EXPECT_EQ(simple.Items(1).LeftIndent(), 72);
    EXPECT_EQ(two.Items(2).LeftIndent(), 72);
    EXPECT_EQ(two.Items(2).ListType(), TRVListType::rvlstLowerAlpha);
    EXPECT_TRUE(d.RoundTrips());
}

// Note texts whose paragraphs say \intbl, in a group after the note's own mark, because the note's mark
// stands in a table cell (or for no reason): each note text stays one paragraph with its mark, in and
// outside the table (the text after its last \par one more, empty paragraph, as LibreOffice reads notes).
// A note that defines a row of its own (\trowd) holds that table.
TEST(RVRTFImportFixtures, NoteParagraphsMarkedInTable) {
    ImportDoc d;
    ASSERT_EQ(d.Import(Fixture("note_paragraph_in_cell.rtf")), TRVRTFErrorCode::rtf_ec_OK);
    std::vector<TCustomRVNoteItemInfo*> notes;
    d.Doc.EnumItems([&](TCustomRVData& data, int itemNo, bool&) {
        if (auto* n = dynamic_cast<TCustomRVNoteItemInfo*>(data.GetItem(itemNo))) notes.push_back(n);
    });
    ASSERT_EQ(notes.size(), 3u);
    for (int k = 0; k < 2; ++k) {
        TCustomRVData& text = notes[static_cast<size_t>(k)]->Document();
        EXPECT_EQ(RTFOutline(text).Paragraphs(), (std::vector<std::string>{k == 0 ? " Sifted twice." : " To taste.", ""}));
        ASSERT_GE(text.ItemCount(), 2);
        EXPECT_EQ(text.GetItem(0)->StyleNo, rvsnNoteReference);
        EXPECT_TRUE(text.GetItem(1)->SameAsPrev()) << "the text continues its mark's paragraph";
    }
    TCustomRVData& own = notes[2]->Document();
    EXPECT_EQ(own.GetItem(own.ItemCount() - 1)->StyleNo, rvsnTable);
    EXPECT_EQ(RTFOutline(d.Doc).Paragraphs(),
              (std::vector<std::string>{"Before the table.", "Salt after the table.", "A note with a table of its own."}));
    EXPECT_TRUE(d.RoundTrips());
}

// A document whose last paragraphs are a table, with or without empty paragraphs after it, written as
// RTF and read back: the same items, no paragraph added after the table and none dropped.
TEST(RVRTFImportFixtures, ParagraphsAfterAFinalTableRoundTrip) {
    const auto save = [](ImportDoc& d) {
        TMemoryStream s;
        EXPECT_TRUE(d.Doc.SaveRTFToStream(s, u"", false, 0, clNone, nullptr, nullptr, true, nullptr, nullptr));
        return std::string(s.View());
    };
    for (int emptyAfter : {0, 1, 2}) {
        for (bool textAfter : {false, true})
        for (int para : {0, 1}) {
            ImportDoc typed;
            typed.Doc.AddNL(u"Before", 0, 0);
            auto table = std::make_unique<TRVTableItemInfo>(1, 2, &typed.Doc);
            for (int c = 0; c < 2; ++c) {
                table->GetCells(0, c)->Clear();
                table->GetCells(0, c)->AddNL(c == 0 ? u"a" : u"b", 0, 0);
            }
            table->ParaNo = para;
            typed.Doc.AddItemR({}, std::move(table));
            // Empty paragraphs in the table's paragraph style and in another one.
            for (int k = 0; k < emptyAfter; ++k) typed.Doc.AddNL(u"", 0, k % 2 == 0 ? para : 1 - para);
            if (textAfter) typed.Doc.AddNL(u"After", 0, 0);
            const std::string rtf = save(typed);
            ImportDoc read;
            ASSERT_EQ(read.Import(rtf), TRVRTFErrorCode::rtf_ec_OK);
            std::vector<std::string> kinds;
            for (int i = 0; i < read.Doc.ItemCount(); ++i)
                kinds.push_back(read.Doc.GetItem(i)->StyleNo == rvsnTable ? "table" : read.Text(i));
            std::vector<std::string> expected{"Before", "table"};
            expected.insert(expected.end(), static_cast<size_t>(emptyAfter), "");
            if (textAfter) expected.push_back("After");
            EXPECT_EQ(kinds, expected) << emptyAfter << " empty, text after: " << textAfter << ", table in style " << para
                                       << "\n" << rtf;
        }
    }
}

// Mac Cyrillic text (\fcharset89) reads as Mac Cyrillic, into a Cyrillic text style.
TEST(RVRTFImportFixtures, MacCyrillicFont) {
    ImportDoc d;
    ASSERT_EQ(d.Import(Fixture("mac_cyrillic.rtf")), TRVRTFErrorCode::rtf_ec_OK);
    EXPECT_EQ(RTFOutline(d.Doc).Paragraphs(), std::vector<std::string>{"Привет Мир"});
    ASSERT_GE(d.Doc.ItemCount(), 1);
    EXPECT_EQ(d.Style.TextStyles().Items(d.Doc.GetItem(0)->StyleNo).Charset(), RUSSIAN_CHARSET);
    EXPECT_TRUE(d.RoundTrips());
}

// Tables whose cell borders are thinner than a pixel on average (1 and 5 twips, as LibreOffice writes
// them) keep a cell border of one pixel: none of their grid lines goes.
TEST(RVRTFImportFixtures, ThinCellBordersStayOnePixelWide) {
    ImportDoc d;
    ASSERT_EQ(d.Import(Fixture("office/thin_borders.rtf")), TRVRTFErrorCode::rtf_ec_OK);
    std::vector<int> widths;
    for (int i = 0; i < d.Doc.ItemCount(); ++i)
        if (const auto* t = dynamic_cast<const TRVTableItemInfo*>(d.Doc.GetItem(i))) widths.push_back(t->CellBorderWidth());
    EXPECT_EQ(widths, (std::vector<int>{1, 1, 1, 1, 1})) << "double w5, single w5, w5 with one side w1, w5, w5 and w1";
}

// A read that stops on an error keeps the text it read of the paragraph it was reading (the paragraphs
// before it were kept already), and still reports the error.
TEST(RVRTFImportFixtures, AReadStoppingOnAnErrorKeepsThePartialParagraph) {
    const std::string head = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\pard First paragraph.\\par Second ";
    struct Case {
        const char* Rule;
        std::string Rtf;
        TRVRTFErrorCode Result;
        std::vector<std::string> Paragraphs;
    };
    const Case cases[] = {
        {"a bad hexadecimal escape", head + "before the bad escape [\\'zz] and after.\\par Third.\\par}",
         TRVRTFErrorCode::rtf_ec_InvalidHex, {"First paragraph.", "Second before the bad escape ["}},
        {"groups nested past the limit", head + std::string(5000, '{') + "deep" + std::string(5000, '}') + "\\par}",
         TRVRTFErrorCode::rtf_ec_StackOverflow, {"First paragraph.", "Second "}},
        {"a file cut short inside a group", head + "{\\b cut", TRVRTFErrorCode::rtf_ec_UnmatchedBrace,
         {"First paragraph.", "Second cut"}},
    };
    for (const Case& c : cases) {
        ImportDoc d;
        EXPECT_EQ(d.Import(c.Rtf), c.Result) << c.Rule;
        EXPECT_EQ(RTFOutline(d.Doc).Paragraphs(), c.Paragraphs) << c.Rule;
        EXPECT_TRUE(d.RoundTrips()) << c.Rule;
    }
}

std::string SavedRTF(ImportDoc& d) {
    TMemoryStream s;
    EXPECT_TRUE(d.Doc.SaveRTFToStream(s, u"", false, 0, clNone, nullptr, nullptr, true, nullptr, nullptr));
    return std::string(s.View());
}

// Paragraphs of a document, a line per paragraph: its texts, "|" where a line breaks inside it, and the
// paragraphs of its cells and note texts indented below it.
void Outline(const TCustomRVData& doc, std::vector<std::string>& out, const std::string& indent) {
    std::vector<std::string> below;
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = doc.GetItem(i);
        if (!item->SameAsPrev() && !item->BR()) {
            out.insert(out.end(), below.begin(), below.end());
            below.clear();
            out.push_back(indent);
        }
        if (item->BR()) out.back() += "|";
        if (item->IsText()) {
            out.back() += Utf16ToUtf8(RawTextToString(item->ItemText, item->IsUnicode(), doc.GetItemCodePage(i)));
        } else if (const auto* note = dynamic_cast<const TCustomRVNoteItemInfo*>(item)) {
            out.back() += "<note>";
            Outline(note->Document(), below, indent + "  ");
        } else if (const auto* table = dynamic_cast<const TRVTableItemInfo*>(item)) {
            out.back() += "<table>";
            for (int r = 0; r < table->RowCount(); ++r)
                for (int c = 0; c < table->ColCount(); ++c)
                    if (const TRVTableCellData* cell = table->Cells(r, c)) {
                        below.push_back(indent + "  cell");
                        Outline(*cell, below, indent + "    ");
                    }
        } else if (item->StyleNo == rvsnListMarker) {
            out.back() += "[list " + std::to_string(static_cast<const TRVMarkerItemInfo*>(item)->ListNo) + "]";
        }
    }
    out.insert(out.end(), below.begin(), below.end());
}

std::vector<std::string> Outline(const TCustomRVData& doc) {
    std::vector<std::string> out;
    Outline(doc, out, "");
    return out;
}

// Page breaks and horizontal lines through the program's RTF. A document is a row of blocks: "x" a
// paragraph of text, "" an empty paragraph, "T" a table (its one cell's paragraphs after ":", "|"
// between them), "-" a horizontal line, each with "^" in front for a page break before it. A line reads
// back as an empty paragraph with a bottom border, which counts as "-"; a page break stays where it was,
// and no empty paragraph comes or goes (two tables one after the other with a page break between them
// are written with "\\page \\par" between them, which separates them and adds no paragraph).
TEST(RVRTFImportFixtures, PageBreaksAndLinesRoundTrip) {
    using Blocks = std::vector<std::string>;
    const auto build = [](TCustomRVData& doc, const Blocks& blocks) {
        for (const std::string& block : blocks) {
            const bool page = !block.empty() && block[0] == '^';
            const std::string what = block.substr(page ? 1 : 0);
            if (what == "-") {
                auto line = std::make_unique<TRVBreakItemInfo>(&doc, 1, TRVBreakStyle::rvbsLine, clNone);
                doc.AddItemR({}, std::move(line));
            } else if (what.rfind("T", 0) == 0) {
                auto table = std::make_unique<TRVTableItemInfo>(1, 1, &doc);
                TRVTableCellData* cell = table->GetCells(0, 0);
                cell->Clear();
                std::string paras = what.substr(2) + "|";
                for (size_t bar; (bar = paras.find('|')) != std::string::npos; paras.erase(0, bar + 1)) {
                    if (paras.substr(0, bar) == "-")
                        cell->AddItemR({}, std::make_unique<TRVBreakItemInfo>(cell, 1, TRVBreakStyle::rvbsLine, clNone));
                    else cell->AddNL(Utf8ToUtf16(paras.substr(0, bar)), 0, 0);
                }
                doc.AddItemR({}, std::move(table));
            } else {
                doc.AddNL(Utf8ToUtf16(what), 0, 0);
            }
            if (page) doc.SetPageBreakBefore(doc.ItemCount() - 1, true);
        }
    };
    std::function<Blocks(const TCustomRVData&)> describe = [&](const TCustomRVData& doc) {
        Blocks out;
        for (int i = 0; i < doc.ItemCount(); ++i) {
            const TCustomRVItemInfo* item = doc.GetItem(i);
            std::string block = item->PageBreakBefore() ? "^" : "";
            const TRVStyle* style = const_cast<TCustomRVData&>(doc).GetRVStyle();
            if (item->StyleNo == rvsnBreak ||
                (item->IsText() && item->ItemText.empty() &&
                 const_cast<TRVStyle*>(style)->ParaStyles().Items(item->ParaNo).Border().Style() != TRVBorderStyle::rvbNone)) {
                block += "-";
            } else if (const auto* table = dynamic_cast<const TRVTableItemInfo*>(item)) {
                Blocks cell = describe(*table->Cells(0, 0));
                std::string joined;
                for (const std::string& para : cell) joined += (joined.empty() ? "" : "|") + para;
                block += "T:" + joined;
            } else {
                block += Utf16ToUtf8(RawTextToString(item->ItemText, item->IsUnicode(), doc.GetItemCodePage(i)));
            }
            out.push_back(block);
        }
        return out;
    };
    const Blocks cases[] = {
        {"x", "T:a", "^T:b"},      {"x", "T:a", "", "^T:b"}, {"x", "", "^T:a"},     {"x", "^", "T:a"},
        {"x", "-", "T:a", "-"},    {"-", "^-", "x"},         {"T:a", "^-", "x", "-"}, {"x", "T:a|-", "T:-|b"},
        {"^T:a", "^T:b", "^x", ""},
    };
    for (const Blocks& blocks : cases) {
        ImportDoc typed;
        build(typed.Doc, blocks);
        ASSERT_EQ(describe(typed.Doc), blocks);
        const std::string rtf = SavedRTF(typed);
        ImportDoc read;
        ASSERT_EQ(read.Import(rtf), TRVRTFErrorCode::rtf_ec_OK);
        EXPECT_EQ(describe(read.Doc), blocks) << rtf;
    }
}

// Cells and note texts whose last paragraph (or last line) is empty keep it through the program's RTF:
// the writer ends their last paragraph with \cell or the note's closing brace, never with a mark.
TEST(RVRTFImportFixtures, EmptyLastParagraphsOfCellsAndNotesRoundTrip) {
    ImportDoc typed;
    auto table = std::make_unique<TRVTableItemInfo>(1, 3, &typed.Doc);
    const std::vector<std::vector<std::pair<std::string, bool>>> cells{
        {{"a", false}, {"", false}}, {{"", false}, {"", false}, {"", false}}, {{"b", false}, {"", true}}};
    for (int c = 0; c < 3; ++c) {
        TRVTableCellData* cell = table->GetCells(0, c);
        cell->Clear();
        for (const auto& [text, lineBreak] : cells[size_t(c)]) {
            cell->AddNL(Utf8ToUtf16(text), 0, 0);
            if (lineBreak) cell->GetItem(cell->ItemCount() - 1)->SetBR(true);
        }
    }
    typed.Doc.AddItemR({}, std::move(table));
    typed.Doc.AddNL(u"x", 0, 0);
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<TCustomRVNoteItemInfo> note;
        if (kind == 0) note = std::make_unique<TRVFootnoteItemInfo>(&typed.Doc, 0, 1, false);
        else note = std::make_unique<TRVEndnoteItemInfo>(&typed.Doc, 0, 1, false);
        TRVNoteData& text = note->Document();
        text.AddItemR({}, std::make_unique<TRVNoteReferenceItemInfo>(&text, 0));
        text.AddNL(kind == 0 ? u"n" : u"m", 0, -1);
        text.AddNL(u"", 0, 0);
        if (kind == 1) text.GetItem(text.ItemCount() - 1)->SetBR(true);
        note->ParaNo = -1;
        typed.Doc.AddItemR({}, std::move(note));
        typed.Doc.AddSeqInList(typed.Doc.ItemCount() - 1);
    }
    const std::vector<std::string> expected{"<table>", "  cell", "    a", "    ", "  cell", "    ", "    ", "    ",
                                            "  cell", "    b|", "x<note><note>", "  n", "  ", "  m|"};
    ASSERT_EQ(Outline(typed.Doc), expected);
    const std::string rtf = SavedRTF(typed);
    ImportDoc read;
    ASSERT_EQ(read.Import(rtf), TRVRTFErrorCode::rtf_ec_OK);
    EXPECT_EQ(Outline(read.Doc), expected) << rtf;
}

// A restarting numbered marker in a note text takes a list override of its own like one in the main
// text (the k-th restarting marker of a list uses the list's override number + k), so the overrides of
// the lists after it keep the numbers their markers use, and every marker is read back into its list.
TEST(RVRTFImportFixtures, RestartingMarkersInNoteTextsHaveTheirOverrides) {
    ImportDoc typed;
    for (int l = 0; l < 2; ++l) {
        TRVListLevel& level = typed.Style.ListStyles().Add().Levels().Add();
        level.SetListType(TRVListType::rvlstDecimal);
        level.SetFormatString(l == 0 ? u"%0:s." : u"%0:s)");
    }
    typed.Doc.AddNL(u"x", 0, 0);
    auto note = std::make_unique<TRVFootnoteItemInfo>(&typed.Doc, 0, 1, false);
    TRVNoteData& text = note->Document();
    text.AddItemR({}, std::make_unique<TRVNoteReferenceItemInfo>(&text, 0));
    text.AddNL(u"n", 0, -1);
    text.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&text, 0, 0, 5, true));
    text.AddNL(u"in note", 0, -1);
    note->ParaNo = -1;
    typed.Doc.AddItemR({}, std::move(note));
    typed.Doc.AddSeqInList(typed.Doc.ItemCount() - 1);
    typed.Doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&typed.Doc, 1, 0, 1, false));
    typed.Doc.AddNL(u"second list", 0, -1);
    const std::string rtf = SavedRTF(typed);
    // List 0 has the overrides 1 and 2 (its restart at 5), list 1 the override 3.
    EXPECT_NE(rtf.find("\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat5}\\ls2}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\listoverridecount0\\ls3}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\ls2\\ilvl0 "), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\ls3\\ilvl0 "), std::string::npos) << rtf;
    ImportDoc read;
    ASSERT_EQ(read.Import(rtf), TRVRTFErrorCode::rtf_ec_OK);
    EXPECT_EQ(Outline(read.Doc), (std::vector<std::string>{"x<note>", "  n", "  [list 0]in note", "[list 1]second list"})) << rtf;
}

} // namespace rvrtf_import_fixtures_test
} // namespace brimlow::test
