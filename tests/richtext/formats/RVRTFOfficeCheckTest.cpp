// RTF import checked against LibreOffice: every fixture of rtf/office is imported with the options the
// program's editors use, and converted by one headless LibreOffice call; compare_with_office.py
// compares paragraph texts, links, pictures (pixels), tables and notes. Where the import's rules give
// other values than LibreOffice shows (list marker texts, display sizes), the tests below state them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RTFOutline.h"
#include "RTFTestSupport.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVMarker.h"

namespace brimlow {
namespace rvrtf_office_check_test {

namespace fs = std::filesystem;
using test::ImportDoc;

std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string OfficeFixtures() { return test::RTFFixtureDir() + "/office"; }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The display strings of the list markers of a document.
std::vector<std::string> MarkerTexts(const ImportDoc& d) {
    std::vector<std::string> out;
    for (int i = 0; i < d.Doc.ItemCount(); ++i)
        if (const auto* m = dynamic_cast<const TRVMarkerItemInfo*>(d.Doc.GetItem(i))) out.push_back(Utf16ToUtf8(m->DisplayString));
    return out;
}

TEST(RVRTFOfficeCheck, ImportsAgreeWithLibreOffice) {
    const char* office = nullptr;
    for (const char* candidate : {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"})
        if (fs::exists(candidate)) office = candidate;
    ASSERT_NE(office, nullptr) << "LibreOffice is missing: scripts/setup --test installs libreoffice-writer-nogui";

    char tmpl[] = "/tmp/rtf-office-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::vector<std::string> names;
    std::string inputs;
    for (const auto& entry : fs::directory_iterator(OfficeFixtures()))
        if (entry.path().extension() == ".rtf") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        ImportDoc d;
        const std::string path = OfficeFixtures() + "/" + name + ".rtf";
        EXPECT_EQ(d.Import(ReadAll(path)), TRVRTFErrorCode::rtf_ec_OK) << name;
        EXPECT_TRUE(d.RoundTrips()) << name;
        std::ofstream(dir + "/" + name + ".json", std::ios::binary) << test::RTFOutline(d.Doc).Json();
        inputs += " " + Quote(path);
    }
    // One LibreOffice start converts every fixture.
    const std::string convert = "timeout 600 " + std::string(office) + " --headless --norestore --nolockcheck" +
                                " -env:UserInstallation=file://" + dir + "/profile --convert-to fodt --outdir " +
                                Quote(dir) + inputs + " > " + Quote(dir + "/convert.log") + " 2>&1";
    ASSERT_EQ(std::system(convert.c_str()), 0) << ReadAll(dir + "/convert.log");
    std::string nameArgs;
    for (const std::string& name : names) nameArgs += " " + name;
    const test::PythonOutput py = test::RunPython3(Quote(OfficeFixtures() + "/compare_with_office.py") + " " + Quote(dir) + nameArgs + " 2>&1");
    EXPECT_EQ(py.ExitCode, 0) << py.Text;
    std::system(("rm -rf " + Quote(dir)).c_str());
}

// Marker texts are the import's own: LibreOffice shows the same numbers and bullets, but they are not
// text there.
TEST(RVRTFOfficeCheck, MarkerTextsOfTheFixtures) {
    struct Case {
        const char* Fixture;
        std::vector<std::string> Markers;
    };
    const Case cases[] = {
        {"pn_lists", {"\u00B7", "\u00B7", "1.", "2."}},
        {"list_table", {"1.", "a)", "2.", "\u00B7"}},
        // Old-style numbering of another type at the same level starts a list of its own; the texts
        // the writer cached in \pntext say what each paragraph shows.
        {"pn_word6", {"I.", "II.", "a)", "b)"}},
    };
    for (const Case& c : cases) {
        ImportDoc d;
        ASSERT_EQ(d.Import(ReadAll(OfficeFixtures() + "/" + c.Fixture + ".rtf")), TRVRTFErrorCode::rtf_ec_OK);
        EXPECT_EQ(MarkerTexts(d), c.Markers) << c.Fixture;
    }
}

// Word 6 numbering needs no fonts: the same file without its font table, or with an empty one, numbers
// its paragraphs as before.
TEST(RVRTFOfficeCheck, Word6NumberingWithoutFonts) {
    const std::string original = ReadAll(OfficeFixtures() + "/pn_word6.rtf");
    const std::string table = "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}";
    const size_t at = original.find(table);
    ASSERT_NE(at, std::string::npos);
    for (const std::string& fonts : {table, std::string(), std::string("{\\fonttbl}")}) {
        ImportDoc d;
        ASSERT_EQ(d.Import(std::string(original).replace(at, table.size(), fonts)), TRVRTFErrorCode::rtf_ec_OK) << fonts;
        EXPECT_EQ(MarkerTexts(d), (std::vector<std::string>{"I.", "II.", "a)", "b)"})) << fonts;
    }
}

// Display sizes follow the import's rule: only metafiles and scaled pictures get a size of their own.
TEST(RVRTFOfficeCheck, PictureSizesOfTheFixture) {
    ImportDoc d;
    ASSERT_EQ(d.Import(ReadAll(OfficeFixtures() + "/pictures.rtf")), TRVRTFErrorCode::rtf_ec_OK);
    std::vector<std::string> sizes;
    for (int i = 0; i < d.Doc.ItemCount(); ++i)
        if (const auto* p = dynamic_cast<const TRVGraphicItemInfo*>(d.Doc.GetItem(i)))
            sizes.push_back(std::string(p->Image->ClassName()) + " " + std::to_string(p->GetImageWidth(&d.Style)) + "x" +
                            std::to_string(p->GetImageHeight(&d.Style)));
    EXPECT_EQ(sizes, (std::vector<std::string>{"TPngImage 4x3", "TJPEGImage 16x12", "TBitmap 3x2", "TBitmap 3x2"}));
}

} // namespace rvrtf_office_check_test
} // namespace brimlow
