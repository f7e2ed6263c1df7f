// Symbol-font characters as Unicode: the Symbol table checked against the HTML 4.01 entities that the
// HTML export writes for the same codes (their code points from python3's html.entities), and the
// three forms in which a document holds a symbol font's code.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "richtext/formats/RVHTMLHelpers.h"
#include "richtext/model/RVSymbolFonts.h"

namespace brimlow {
namespace symbol_fonts_test {

TEST(SymbolFonts, SymbolCodesAreTheCharactersOfTheirHTMLEntities) {
    // The codes whose HTML text is an entity (&name; or &#n;): their names, for python3 to resolve.
    std::vector<unsigned> codes;
    std::string names;
    for (unsigned code = 0x20; code <= 0xFE; ++code) {
        const AnsiString html = SymbolFontToHTMLEntities(std::string(1, static_cast<char>(code)));
        if (html.size() < 3 || html.front() != '&' || html.back() != ';') continue;
        codes.push_back(code);
        // "#n" goes as "n" (a word starting with # would begin a shell comment).
        const AnsiString name = html.substr(1, html.size() - 2);
        names += (name[0] == '#' ? name.substr(1) : name) + " ";
    }
    ASSERT_GT(codes.size(), 100u);
    const std::string cmd =
        "/usr/bin/python3 -c 'import sys, html.entities as h\n"
        "for n in sys.argv[1:]: print(int(n) if n.isdigit() else h.name2codepoint[n])' " + names;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    std::istringstream lines(out);
    for (unsigned code : codes) {
        unsigned expected = 0;
        ASSERT_TRUE(lines >> expected);
        EXPECT_EQ(RVSymbolCodeToUnicode(TRVSymbolFont::Symbol, code), expected) << std::hex << "code 0x" << code;
    }
}

TEST(SymbolFonts, TheFormsOfACodeAndOtherFonts) {
    struct Case {
        const char* rule;
        const char16_t* font;
        String text, expected;
    } cases[] = {
        {"private-use form", u"Symbol", u"\uF0B7\uF061", u"\u2022\u03B1"},
        {"the code as a Latin-1 character (a list marker read from RTF)", u"symbol", u"\u00B7", u"\u2022"},
        {"8-bit text read through the system code page (1251: 0xE0 is \u0430)", u"Symbol", u"\u0430", u"\u25CA"},
        {"ASCII digits and punctuation stay", u"Symbol", u"1+2", u"1+2"},
        {"a character with no code stays", u"Symbol", u"\u4E00", u"\u4E00"},
        {"Wingdings square bullet and disc", u"Wingdings", u"\u00A7l", u"\u25AA\u25CF"},
        {"Wingdings keeps spaces", u"WINGDINGS", u" ", u" "},
        {"other fonts are left alone", u"Arial", u"\u00B7a", u"\u00B7a"},
    };
    for (const Case& c : cases) {
        const String got = RVSymbolTextToUnicode(RVSymbolFontOf(c.font), c.text);
        EXPECT_EQ(got, c.expected) << c.rule;
        EXPECT_EQ(got.size(), c.text.size()) << c.rule;
    }
}

} // namespace symbol_fonts_test
} // namespace brimlow
