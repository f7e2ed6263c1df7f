// The helpers of HTML output: escaping of 8-bit and UTF-16 text, colours, Symbol-font entities,
// encoding names and attribute syntax. Expected texts are written by hand.
#include <gtest/gtest.h>

#include "richtext/formats/RVHTMLHelpers.h"
#include "platform/core/CodePage.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVUni.h"

namespace brimlow {
namespace html_helpers_test {

using SO = TRVSaveOption;

// Runs each text through two writers: one puts non-ASCII characters as numeric references, the
// other as UTF-8. Markup and spaces must come out alike in both.
TEST(HTMLHelpers, EscapingOfText) {
    struct Case {
        const char* Rule;
        std::u16string Text;
        bool HTMLCode;
        std::string CharRefs, Utf8;
    };
    // HTML collapses runs of spaces, so every second one becomes a no-break space, as do spaces at
    // either end. References hold the decimal code point: U+00E9 is 233, and the surrogate pair
    // for U+1F372 gives the single number 127858.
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
        // Raw Unicode is the UTF-16 text as a byte string, two bytes to a code unit.
        const TRVRawByteString raw = StringToRawUnicode(c.Text);
        EXPECT_EQ(UnicodeToHTMLCharRefs(raw, c.HTMLCode), c.CharRefs) << c.Rule;
        EXPECT_EQ(EscapeHTMLText(raw, c.HTMLCode), c.Utf8) << c.Rule;
    }
    // In HTML code a no-break space is still "&nbsp;" among references, but plain UTF-8 when only converted.
    EXPECT_EQ(EscapeHTMLText(StringToRawUnicode(u"a\u00A0"), false), "a&nbsp;");
    // Three bytes cannot be whole UTF-16 units, so the input is refused with an exception.
    EXPECT_THROW(UnicodeToHTMLCharRefs("abc", false), ERaveDoveError);

    // The 8-bit variant follows another rule for spaces: in a run each one but the last becomes a
    // no-break space, and a single space between words stays.
    EXPECT_EQ(EscapeHTMLAnsiText("    ", false), "&nbsp;&nbsp;&nbsp; ");
    EXPECT_EQ(EscapeHTMLAnsiText("a<b&c d", false), "a&lt;b&amp;c d");
    EXPECT_EQ(EscapeHTMLAnsiText("a<b  ", true), "a<b  ");
}

TEST(HTMLHelpers, ColoursSizesAndNames) {
    EXPECT_EQ(ColorToHTMLA(clWindowText, false), "#000000");
    // The second argument asks for quotes around the value. No colour gives an empty string even
    // then, while CSS has the word "transparent" for it.
    EXPECT_EQ(ColorToHTMLA(clSilver, true), "\"#c0c0c0\"");
    EXPECT_EQ(ColorToHTMLA(RGBColor(0x12, 0xAB, 0xF0), false), "#12abf0");
    EXPECT_EQ(ColorToHTMLA(clNone, true), "");
    EXPECT_EQ(ColorToHTMLW(clRed, false), u"#ff0000");
    EXPECT_EQ(ColorToCSSA(clNone), "transparent");
    EXPECT_EQ(ColorToCSSA(clBlue), "#0000ff");

    // The values sit at the borders of the ranges, so a limit moved by one shows up: 14 points
    // still give size 4 and 15 give 5, 18 give 5 and 19 give 6.
    const std::pair<int, int> sizes[] = {{8, 1}, {9, 2}, {10, 2}, {11, 3}, {12, 3}, {13, 4}, {14, 4},
                                         {15, 5}, {18, 5}, {19, 6}, {24, 6}, {25, 7}};
    for (auto [points, size] : sizes) EXPECT_EQ(HTMLFontSizeFromPoints(points), size) << points;

    EXPECT_EQ(CharsetToHTMLEncoding(204), "Windows-1251");
    EXPECT_EQ(CharsetToHTMLEncoding(0), "Windows-1252");
    EXPECT_EQ(CharsetToHTMLEncoding(255), "ascii");
    // A charset without an encoding name gives an empty string and not a default.
    EXPECT_EQ(CharsetToHTMLEncoding(2), "");
    EXPECT_EQ(CharsetToHTMLEncoding(1), "");
}

TEST(HTMLHelpers, SymbolFontEntities) {
    struct Case {
        const char* Rule;
        std::string Text;
        std::string Expected;
    };
    // The input characters are codes in the Symbol font and not letters: "a" is the alpha found
    // there. Codes with no entry produce no output at all, so the result can be shorter than the
    // input.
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
    // Symbol characters may also arrive as U+F000 plus the code. U+F061 less U+F000 is 0x61, the
    // code of "a", so both characters give alpha.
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
    // A value already in quotes is kept as it is in both syntaxes. A lone quote cannot be both the
    // opening and the closing one, so it is wrapped like any other value.
    EXPECT_EQ(HTMLAttrValueA("\"x\"", html), "\"x\"");
    EXPECT_EQ(HTMLAttrValueA("center", xhtml), "\"center\"");
    EXPECT_EQ(HTMLAttrValueA("\"x\"", xhtml), "\"x\"");
    EXPECT_EQ(HTMLAttrValueA("\"", xhtml), "\"\"\"");

    EXPECT_EQ(BackslashesToSlashes(u"img\\a\\b.jpg"), u"img/a/b.jpg");
    String s;
    AppendWithSpaceW(s, u"a");
    // An empty part adds nothing, not even the separator, so no double space appears between "a"
    // and "b".
    AppendWithSpaceW(s, u"");
    AppendWithSpaceW(s, u"b");
    EXPECT_EQ(s, u"a b");
    AnsiString a = "x";
    AppendWithSeparatorA(a, "y", "; ");
    EXPECT_EQ(a, "x; y");
}

TEST(HTMLHelpers, FontTagsOfTextStyles) {
    TCustomRVFontInfo base, style;
    base.SetFontName(u"Arial");
    base.SetSize(10);
    base.SetColor(clWindowText);
    base.SetStyle({TFontStyle::fsBold});

    // Absolute tags carry everything: size, colour, face, style tags, vertical position.
    style.SetSize(12);
    style.SetColor(clRed);
    style.SetFontName(u"Times \"New\" & <Roman>");
    style.SetStyle({TFontStyle::fsItalic, TFontStyle::fsStrikeOut});
    // A negative shift lowers the text and is written as a subscript.
    style.SetVShift(-30);
    // Twelve points become size 3 by the scale checked above, and the face name is escaped because
    // it stands inside a quoted attribute.
    EXPECT_EQ(HTMLOpenFontTags(style, base, false, {}),
              u"<font size=3 color=\"#ff0000\" face=\"Times &quot;New&quot; &amp; &lt;Roman&gt;\"><i><s><sub>");
    // Closing tags come in the reverse order of the opening ones, which keeps the elements
    // properly nested.
    EXPECT_EQ(HTMLCloseFontTags(style, base, false), "</sub></s></i></font>");
    // Only the first 13 characters are compared, enough to see the quote before the number.
    EXPECT_EQ(HTMLOpenFontTags(style, base, false, {TRVSaveOption::rvsoXHTML}).substr(0, 13), u"<font size=\"3");

    // Relative tags switch from the bold base to an italic run and back; nothing else differs.
    TCustomRVFontInfo italic;
    italic.Assign(base);
    italic.SetStyle({TFontStyle::fsItalic});
    // The run stands inside the base's bold element, so bold is closed before italic opens; the
    // closing tags then open bold again for the text that follows.
    EXPECT_EQ(HTMLOpenFontTags(italic, base, true, {}), u"</b><i>");
    EXPECT_EQ(HTMLCloseFontTags(italic, base, true), "</i><b>");
    // A style equal to its base gives no tags at all.
    EXPECT_EQ(HTMLOpenFontTags(base, base, true, {}), u"");
    EXPECT_EQ(HTMLCloseFontTags(base, base, true), "");
    // Only the differing attributes; the face compared without regard to case; superscript by type.
    TCustomRVFontInfo bigger;
    bigger.Assign(base);
    bigger.SetFontName(u"ARIAL");
    bigger.SetSize(20);
    bigger.SetSubSuperScriptType(TRVSubSuperScriptType::rvsssSuperScript);
    // Twenty points fall in the range of size 6. Bold is shared with the base and so gives no tag.
    EXPECT_EQ(HTMLOpenFontTags(bigger, base, true, {}), u"<font size=6><sup>");
    EXPECT_EQ(HTMLCloseFontTags(bigger, base, true), "</sup></font>");
}

TEST(HTMLHelpers, FontTagsAndCSSOfFonts) {
    TCustomRVFontInfo style; // Arial 10, black
    style.SetStyle({TFontStyle::fsBold});
    // Size and colour equal those of the style, so only the face and the font styles can lead to
    // tags.
    TFontDescription font{u"Symbol", 10, clWindowText, {TFontStyle::fsUnderline}, 2};
    EXPECT_EQ(HTMLOpenFontTagsForFont(font, style, true, {}), u"<font face=\"Symbol\"></b><u>");
    EXPECT_EQ(HTMLCloseFontTagsForFont(font, style, true), "</u><b></font>");
    // Without the face and with equal size and colour there is no font element.
    EXPECT_EQ(HTMLOpenFontTagsForFont(font, style, false, {}), u"</b><u>");
    EXPECT_EQ(HTMLCloseFontTagsForFont(font, style, false), "</u><b>");

    // The Symbol face is not named in the CSS; a list of Unicode fonts takes its place.
    EXPECT_EQ(FontToCSS({u"Symbol", 11, clBlack, {TFontStyle::fsBold}, 2}, true),
              u"font-weight: bold; font-size: 11pt; font-family: 'Arial Unicode MS', 'Lucida Sans Unicode', 'Arial'; "
              u"color: #000000;");
    // The quote and the backslash in the name are written as the CSS escapes 27 and 5c. The space
    // after each ends the hexadecimal number and is not part of the name.
    EXPECT_EQ(FontToCSS({u"O'Brien\\", 9, clRed, {TFontStyle::fsItalic, TFontStyle::fsUnderline, TFontStyle::fsStrikeOut}, 1}, true),
              u"font-style: italic; font-size: 9pt; font-family: 'O\\27 Brien\\5c '; text-decoration: underline "
              u"line-through; color: #ff0000;");
    EXPECT_EQ(FontToCSS({u"Arial", 12, clBlue, {}, 1}, false), u"font-size: 12pt; color: #0000ff;");
}

TEST(HTMLHelpers, OutputEncodingAndLocations) {
    TRVStyle sheet;
    sheet.SetDefCodePage(1251);
    // In code page 1251 each of these characters is a single byte, the euro sign being 0x88.
    EXPECT_EQ(UnicodeToHTMLStr(u"Суп €", {}, sheet), "\xD1\xF3\xEF \x88");
    EXPECT_EQ(UnicodeToHTMLStr(u"Суп", {TRVSaveOption::rvsoUTF8}, sheet), "\xD0\xA1\xD1\x83\xD0\xBF");
    // Neither character exists in code page 1251, so each becomes a question mark. With UTF-8
    // asked for below, the code page has no effect.
    EXPECT_EQ(UnicodeToHTMLStrCP(u"\u00E9\u4E2D", {}, 1251), "??");
    EXPECT_EQ(UnicodeToCSSStr(u"\u00E9", true, 1251), "\xC3\xA9");

    // Characters with a meaning in markup or in an address become percent codes, while the slash
    // between folders stays. Letters beyond ASCII are kept as they are.
    EXPECT_EQ(EncodeHTMLLocation(u"my pics/a\"b'c<d>&#?%\\(1).jpg"),
              u"my%20pics/a%22b%27c%3Cd%3E%26%23%3F%25%5C%281%29.jpg");
    EXPECT_EQ(EncodeHTMLLocation(u"\u0449\t"), u"\u0449%09");
    EXPECT_EQ(EscapeHTMLAttrValue(u"a\"b<c>&"), u"a&quot;b&lt;c&gt;&amp;");
}

} // namespace html_helpers_test
} // namespace brimlow
