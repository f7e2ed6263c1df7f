// RTF forms that other programs write and that the import once read badly, each as a small fixture of
// rtf/ with its expected outline worked out from the RTF rules (where LibreOffice and unrtf read the same
// file, they agree with it: LibreOffice on the paragraphs and the table, unrtf on the note texts), and
// the round trip of the program's own RTF.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "RTFOutline.h"
#include "RTFTestSupport.h"
#include "platform/core/CodePage.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVTable.h"

namespace brimlow::test {
namespace rvrtf_import_fixtures_test {

std::string Fixture(const std::string& name) {
    std::ifstream f(RTFFixtureDir() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Footnotes in table cells whose note texts say \intbl (and one that ends with \par): each note text is a
// document of its own, so the table, its cells and the paragraph after it stay as the file has them.
TEST(RVRTFImportFixtures, NotesInTableCells) {
    ImportDoc d;
    ASSERT_EQ(d.Import(Fixture("notes_in_cells.rtf")), TRVRTFErrorCode::rtf_ec_OK);
    const auto cell = [](const char* text) { return std::string("{\"cols\":1,\"rows\":1,\"content\":[\"") + text + "\"]}"; };
    EXPECT_EQ(RTFOutline(d.Doc).Json(),
              "{\"paragraphs\":[\"Before the table.\",\"After the table.\"],\"links\":[],\"pictures\":[],"
              "\"tables\":[[[" + cell("Flour") + "," + cell("200 g") + "],[" + cell("Water") + "," + cell("100 ml") +
                  "]]],"
              "\"notes\":[[\"footnote\",\" Sifted twice.\"],[\"footnote\",\" Warm,\\nnot hot.\"]]}");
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
// outside the table. A note that defines a row of its own (\trowd) holds that table.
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
        EXPECT_EQ(RTFOutline(text).Paragraphs(), std::vector<std::string>{k == 0 ? " Sifted twice." : " To taste."});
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

} // namespace rvrtf_import_fixtures_test
} // namespace brimlow::test
