// The helpers of HTML output: escaping of 8-bit and UTF-16 text, colours, Symbol-font entities,
// encoding names and attribute syntax. Expected texts are written by hand.
#include <gtest/gtest.h>

#include "richtext/formats/RVHTMLHelpers.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVUni.h"

namespace brimlow {
namespace {

using SO = TRVSaveOption;

TEST(HTMLHelpers, EscapingOfText) {
    struct Case {
        const char* Rule;
        std::u16string Text;
        bool HTMLCode;
        std::string CharRefs, Utf8;
    };
    const Case cases[] = {
        {"spaces after a character alternate", u"a   b", false, "a &nbsp; b", "a &nbsp; b"},
        {"a leading and a final space", u" a ", false, "&nbsp;a&nbsp;", "&nbsp;a&nbsp;"},
        {"markup characters", u"<b>&", false, "&lt;b&gt;&amp;", "&lt;b&gt;&amp;"},
        {"HTML code passes", u"<b>", true, "<b>", "<b>"},
        {"no-break space, also in HTML code", u"\u00A0", true, "&nbsp;", "\xC2\xA0"},
        {"non-ASCII as references or UTF-8", u"\u00E9\u0449", false, "&#233;&#1097;", "\xC3\xA9\xD1\x89"},
        {"a surrogate pair is one character", u"\U0001F372", false, "&#127858;", "\xF0\x9F\x8D\xB2"},
        {"a lone surrogate is U+FFFD", std::u16string(1, char16_t(0xD800)) + u"x", false, "&#65533;x", "\xEF\xBF\xBDx"},
    };
    for (const Case& c : cases) {
        const TRVRawByteString raw = StringToRawUnicode(c.Text);
        EXPECT_EQ(UnicodeToHTMLCharRefs(raw, c.HTMLCode), c.CharRefs) << c.Rule;
        EXPECT_EQ(EscapeHTMLText(raw, c.HTMLCode), c.Utf8) << c.Rule;
    }
    // In HTML code a no-break space is still "&nbsp;" among references, but plain UTF-8 when only converted.
    EXPECT_EQ(EscapeHTMLText(StringToRawUnicode(u"a\u00A0"), false), "a&nbsp;");
    EXPECT_THROW(UnicodeToHTMLCharRefs("abc", false), ERaveDoveError);

    EXPECT_EQ(EscapeHTMLAnsiText("    ", false), "&nbsp;&nbsp;&nbsp; ");
    EXPECT_EQ(EscapeHTMLAnsiText("a<b&c d", false), "a&lt;b&amp;c d");
    EXPECT_EQ(EscapeHTMLAnsiText("a<b  ", true), "a<b  ");
}

TEST(HTMLHelpers, ColoursSizesAndNames) {
    EXPECT_EQ(ColorToHTMLA(clWindowText, false), "#000000");
    EXPECT_EQ(ColorToHTMLA(clSilver, true), "\"#c0c0c0\"");
    EXPECT_EQ(ColorToHTMLA(RGBColor(0x12, 0xAB, 0xF0), false), "#12abf0");
    EXPECT_EQ(ColorToHTMLA(clNone, true), "");
    EXPECT_EQ(ColorToHTMLW(clRed, false), u"#ff0000");
    EXPECT_EQ(ColorToCSSA(clNone), "transparent");
    EXPECT_EQ(ColorToCSSA(clBlue), "#0000ff");

    const std::pair<int, int> sizes[] = {{8, 1}, {9, 2}, {10, 2}, {11, 3}, {12, 3}, {13, 4}, {14, 4},
                                         {15, 5}, {18, 5}, {19, 6}, {24, 6}, {25, 7}};
    for (auto [points, size] : sizes) EXPECT_EQ(HTMLFontSizeFromPoints(points), size) << points;

    EXPECT_EQ(CharsetToHTMLEncoding(204), "Windows-1251");
    EXPECT_EQ(CharsetToHTMLEncoding(0), "Windows-1252");
    EXPECT_EQ(CharsetToHTMLEncoding(255), "ascii");
    EXPECT_EQ(CharsetToHTMLEncoding(2), "");
    EXPECT_EQ(CharsetToHTMLEncoding(1), "");
}

TEST(HTMLHelpers, SymbolFontEntities) {
    struct Case {
        const char* Rule;
        std::string Text;
        std::string Expected;
    };
    const Case cases[] = {
        {"Greek letters by name", "ab", "&alpha;&beta;"},
        {"a numeric entry", "J", "&#977;"},
        {"markup and the degree sign as entities", "&<>\xB0", "&amp;&lt;&gt;&deg;"},
        {"characters that stay", "1+(", "1+("},
        {"a single-character entry", "'", "?"},
        {"empty entries and codes outside the table", std::string("\x80\xA0\x1F\xFF", 4), ""},
        {"arrows and brackets", "\xAB\xE6\xFD", "&harr;/}"},
    };
    for (const Case& c : cases) EXPECT_EQ(SymbolFontToHTMLEntities(c.Text), c.Expected) << c.Rule;
    EXPECT_EQ(SymbolFontToHTMLEntitiesW(u"\uF061a"), "&alpha;&alpha;");
    EXPECT_EQ(SymbolRawUnicodeToHTMLEntities(StringToRawUnicode(u"\uF0B0")), "&deg;");
}

TEST(HTMLHelpers, AttributeSyntax) {
    const TRVSaveOptions html{}, xhtml{SO::rvsoXHTML};
    EXPECT_EQ(HTMLEmptyTagEnd(html), "");
    EXPECT_EQ(HTMLEmptyTagEnd(xhtml), " /");
    EXPECT_EQ(HTMLBooleanAttr("noshade", html), "noshade");
    EXPECT_EQ(HTMLBooleanAttr("noshade", xhtml), "noshade=\"noshade\"");
    EXPECT_EQ(HTMLIntAttrValueA(-5, html), "-5");
    EXPECT_EQ(HTMLIntAttrValueA(5, xhtml), "\"5\"");
    EXPECT_EQ(HTMLAttrValueA("center", html), "center");
    EXPECT_EQ(HTMLAttrValueA("\"x\"", html), "\"x\"");
    EXPECT_EQ(HTMLAttrValueA("center", xhtml), "\"center\"");
    EXPECT_EQ(HTMLAttrValueA("\"x\"", xhtml), "\"x\"");
    EXPECT_EQ(HTMLAttrValueA("\"", xhtml), "\"\"\"");

    EXPECT_EQ(BackslashesToSlashes(u"img\\a\\b.jpg"), u"img/a/b.jpg");
    String s;
    AppendWithSpaceW(s, u"a");
    AppendWithSpaceW(s, u"");
    AppendWithSpaceW(s, u"b");
    EXPECT_EQ(s, u"a b");
    AnsiString a = "x";
    AppendWithSeparatorA(a, "y", "; ");
    EXPECT_EQ(a, "x; y");
}

} // namespace
} // namespace brimlow
