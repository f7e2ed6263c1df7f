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

} // namespace rvrtf_import_fixtures_test
} // namespace brimlow::test
