// Hostile RTF: every input ends with its result code or a document that RVF saves and reads back, in
// bounded time and memory.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "RTFTestSupport.h"
#include "richtext/model/RVGraphicItem.h"

namespace brimlow {
namespace rvrtf_hostile_test {

using test::ImportDoc;
using EC = TRVRTFErrorCode;

// Leaves the \rtf1 group open, so an input built on it supplies the final closing brace itself.
// The space after \f0 only ends the control word and adds no text.
const std::string kHead = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\\f0 ";
constexpr char kZeros[] = "a\0b{\\f\0}\\'00\\u0?";

// n must not be negative: the cast to size_t would turn it into a huge reserve.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

struct Case {
    const char* Rule;
    std::string Rtf;
    EC Result;
};

TEST(RVRTFHostile, EndsWithItsCodeOrAReadableDocument) {
    std::string cells;
    // Right cell edges have to grow along a row: \cellx30, \cellx60 and so on up to \cellx9000,
    // one for each of the 300 cells that the wide row fills.
    for (int i = 1; i <= 300; ++i) cells += "\\cellx" + std::to_string(i * 30);
    // The 2 GB \bin counts run past the end of the input and take the closing braces as data,
    // hence rtf_ec_UnmatchedBrace. In the level texts the first \'xx is a length: \'ff claims 255
    // characters where only a few follow.
    const Case cases[] = {
        {"100,000 nested braces", std::string(100000, '{') + "x" + std::string(100000, '}'), EC::rtf_ec_StackOverflow},
        {"a 10 MB control word", kHead + "a\\" + std::string(10 << 20, 'k') + " b}", EC::rtf_ec_OK},
        {"a 10 MB parameter", kHead + "a\\fs" + std::string(10 << 20, '9') + " b}", EC::rtf_ec_OK},
        {"\\bin of 2 GB in body text", kHead + "a\\bin2147483647 bbb}", EC::rtf_ec_UnmatchedBrace},
        {"\\bin of 2 GB in a picture", kHead + "a{\\pict\\pngblip\\bin2147483647 bbb}}", EC::rtf_ec_UnmatchedBrace},
        {"\\bin with a negative count", kHead + "a\\bin-5 b}", EC::rtf_ec_OK},
        {"40-deep \\itap", kHead + "\\itap40\\intbl a\\nestcell{\\*\\nesttableprops\\nestrow}\\pard b}", EC::rtf_ec_OK},
        {"\\itap of 2 billion", kHead + "\\itap2000000000\\intbl a\\cell\\row}", EC::rtf_ec_OK},
        {"a 300-column row", kHead + "\\trowd" + cells + Repeat("\\intbl x\\cell", 300) + "\\row}", EC::rtf_ec_OK},
        {"100,000 cells in one row", kHead + "\\trowd\\cellx100" + Repeat("\\intbl x\\cell", 100000) + "\\row}", EC::rtf_ec_OK},
        {"a 100,000-row table", kHead + Repeat("\\trowd\\cellx1000\\intbl r\\cell\\row", 100000) + "}", EC::rtf_ec_OK},
        {"\\ilvl-1 and \\ls beyond the overrides", kHead + "\\ls5\\ilvl-1 a\\par}", EC::rtf_ec_OK},
        {"\\fs-10 and huge sizes", kHead + "\\fs-10 a\\fs99999 b\\expndtw-2147483648 c\\up2147483647 d}", EC::rtf_ec_OK},
        {"a short device bitmap", kHead + "{\\pict\\wbitmap0\\picw1000\\pich1000\\wbmbitspixel24\\wbmplanes1\\wbmwidthbytes3000 00}}", EC::rtf_ec_OK},
        {"a huge device bitmap", kHead + "{\\pict\\wbitmap0\\picw2147483647\\pich2147483647\\wbmbitspixel32\\wbmplanes1\\wbmwidthbytes2147483647 00}}", EC::rtf_ec_OK},
        {"10,000 \\caps runs", kHead + Repeat("{\\caps a}b", 10000) + "}", EC::rtf_ec_OK},
        {"numbering levels outside 1..11", kHead + "{\\*\\pn\\pnlvl-7}a\\par{\\*\\pn\\pnlvl2000000}b\\par}", EC::rtf_ec_OK},
        {"a section level outside 1..11", kHead + "{\\*\\pnseclvl0\\pndec}a}", EC::rtf_ec_Exception},
        {"list levels beyond nine", kHead + "{\\*\\listtable{\\list" + Repeat("{\\listlevel\\levelnfc0{\\leveltext\\'01\\'00;}}", 50) +
                                        "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\ls1\\ilvl8 a\\par}", EC::rtf_ec_OK},
        {"a level text whose length prefix is too long", kHead + "{\\*\\listtable{\\list{\\listlevel{\\leveltext\\'ff\\'00;}}\\listid1}}"
                                        "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\ls1 a\\par}", EC::rtf_ec_OK},
        {"placeholders of levels that do not exist", kHead + "{\\*\\listtable{\\list{\\listlevel{\\leveltext\\'03\\'09%\\'05;}}\\listid1}}"
                                        "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\ls1 a\\par}", EC::rtf_ec_OK},
        {"a field code of 1 MB", kHead + "{\\field{\\*\\fldinst HYPERLINK " + std::string(1 << 20, '%') + "}{\\fldrslt x}}}", EC::rtf_ec_OK},
        {"a style sheet of 10,000 entries", kHead + "{\\stylesheet" + Repeat("{\\s1\\sbasedon1 S;}", 10000) + "}a}", EC::rtf_ec_OK},
        {"byte 0 everywhere", kHead + std::string(kZeros, sizeof kZeros - 1) + "}", EC::rtf_ec_OK},
        {"a header without a header document", kHead + "{\\header h}a{\\footer f}}", EC::rtf_ec_OK},
    };
    for (const Case& c : cases) {
        ImportDoc d;
        EXPECT_EQ(d.Import(c.Rtf), c.Result) << c.Rule;
        // Checked for failed imports too: whatever was read before the error must still be a
        // document that can be saved.
        EXPECT_TRUE(d.RoundTrips()) << c.Rule;
    }
}

TEST(RVRTFHostile, StylesAddedPerImportAreBounded) {
    std::string colors = "{\\colortbl;";
    std::string runs;
    for (int i = 1; i <= 5000; ++i) {
        // Splitting i over two components keeps all 5000 colours distinct and each component
        // within a byte: 300 gives red 44, green 1, and 5000 gives red 136, green 19. The empty
        // first entry of the table makes \cf1 select the first of them.
        colors += "\\red" + std::to_string(i & 255) + "\\green" + std::to_string(i >> 8) + "\\blue1;";
        runs += "\\cf" + std::to_string(i) + " x";
    }
    ImportDoc d;
    ASSERT_EQ(d.Import(kHead + colors + "}" + runs + "}"), EC::rtf_ec_OK);
    // 5000 differently coloured runs would ask for 5000 styles, but the count stops at 4102.
    EXPECT_EQ(d.Style.TextStyles().Count(), 6 + 4096);
    EXPECT_TRUE(d.RoundTrips());
    // \caps runs share one style.
    ImportDoc caps;
    ASSERT_EQ(caps.Import(kHead + Repeat("{\\caps a}b", 10000) + "}"), EC::rtf_ec_OK);
    // 20,000 runs alternate between just two formats, so the count ends two above the base of 6
    // used above.
    EXPECT_EQ(caps.Style.TextStyles().Count(), 8);
}

TEST(RVRTFHostile, LinkedPicturesOutsideTheBaseAreNeverRead) {
    char tmpl[] = "/tmp/rtf-hostile-XXXXXX";
    // mkdtemp writes the final name over the X characters, so tmpl has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // Reading /dev/zero would never end. Four backslashes reach the RTF, its escaping halves them
    // to two, and the field code's own escaping leaves one, as in ..\x.
    for (const char* file : {"/dev/zero", "../x", "..\\\\\\\\x", "/etc/passwd", "C:\\\\\\\\x"}) {
        ImportDoc d;
        d.Props().BasePath = Utf8ToUtf16(dir + "/");
        ASSERT_EQ(d.Import(kHead + "{\\field{\\*\\fldinst INCLUDEPICTURE \"" + file + "\"}{\\fldrslt r}}}"), EC::rtf_ec_OK) << file;
        // The one item is the field's result text r in text style 6, paragraph style 0, so no
        // picture took its place.
        EXPECT_EQ(d.Items(), std::vector<std::string>{"6/0:r"}) << file;
    }
    rmdir(dir.c_str());
}

} // namespace rvrtf_hostile_test
} // namespace brimlow
