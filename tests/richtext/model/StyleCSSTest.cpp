// The style sheet as CSS: the whole sheet with its selectors, comments and base styles, hover rules,
// underlines drawn as borders, and the declarations of single styles. Expected texts are written by hand.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/Stream.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {
namespace style_css_test {

using CO = TRVSaveCSSOption;

// Lines written with "\n" become the CR LF lines of the output.
std::string Lines(std::string_view text) {
    // The expected texts are written with plain line ends, also inside raw strings, and this is
    // the one place that turns them into the two-character ends the writer produces.
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\r\n";
        else out.push_back(c);
    }
    return out;
}

std::string Text(TMemoryStream& m) {
    // Reads the whole buffer from its start, whatever the stream position is after writing. The
    // size is passed along, so the result does not depend on a closing zero byte.
    return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

std::string SheetCSS(const TRVStyle& sheet, TRVSaveCSSOptions options) {
    TMemoryStream m;
    sheet.SaveCSSToStream(m, options);
    return Text(m);
}

std::string FontCSS(const TCustomRVFontInfo& f, const TCustomRVFontInfo* base, bool multiline) {
    TMemoryStream m;
    // With a base the writer puts out only the declarations that differ from it, and with null it
    // writes a full set. The multiline flag chooses between one declaration per line and a single
    // line.
    f.SaveCSSToStream(m, base, multiline, false);
    return Text(m);
}

std::string ParaCSS(const TCustomRVParaInfo& p, const TCustomRVParaInfo* base, bool ignoreLeftIndents = false) {
    TMemoryStream m;
    // The two fixed flags ask for a single line and for the left alignment to be written; the last
    // test on paragraphs passes them differently.
    p.SaveCSSToStream(m, base, false, false, ignoreLeftIndents);
    return Text(m);
}

TEST(StyleCSS, DefaultSheet) {
    TRVStyle sheet;
    // Style 0 is attached to the body and to tables and carries the full set, so the later rules
    // list only what differs from it: the heading gives its weight and colour but no font. Links
    // get an additional selector for the anchor element. Colours change byte order on the way,
    // 0xFF0000 in the sheet being #0000ff here.
    EXPECT_EQ(SheetCSS(sheet, {}), Lines(R"(/* ========== Text Styles ========== */
hr { color: #000000}
body, table, span.rvts0 /* Normal text */
{
 font-size: 10pt;
 font-family: 'Arial', 'Helvetica', sans-serif;
 font-style: normal;
 font-weight: normal;
 color: #000000;
 text-decoration: none;
}
span.rvts1 /* Heading */
{
 font-weight: bold;
 color: #0000ff;
}
span.rvts2 /* Subheading */
{
 font-weight: bold;
 color: #000080;
}
span.rvts3 /* Keywords */
{
 font-style: italic;
 color: #800000;
}
a.rvts4, span.rvts4 /* Jump 1 */
{
 color: #008000;
 text-decoration: underline;
}
a.rvts5, span.rvts5 /* Jump 2 */
{
 color: #008000;
 text-decoration: underline;
}
/* ========== Para Styles ========== */
p,ul,ol /* Paragraph Style */
{
 text-align: left;
 text-indent: 0px;
 padding: 0px 0px 0px 0px;
 margin: 0px 0px 0px 0px;
}
.rvps1 /* Centered */
{
 text-align: center;
}
)"));
}

TEST(StyleCSS, SheetOptionsHoverAndNames) {
    TRVStyle sheet;
    // Without a default style every rule stands alone: style 1 writes all its declarations.
    const std::string noDef = SheetCSS(sheet, {CO::rvcssNoDefCSSStyle});
    EXPECT_NE(noDef.find(Lines("span.rvts0 /* Normal text */\n{\n font-size: 10pt;")), std::string::npos);
    EXPECT_NE(noDef.find(Lines("span.rvts1 /* Heading */\n{\n font-size: 10pt;\n font-family: 'Arial', "
                               "'Helvetica', sans-serif;\n font-style: normal;\n font-weight: bold;\n color: #0000ff;\n"
                               " text-decoration: none;\n}")),
              std::string::npos);
    EXPECT_NE(noDef.find(Lines(".rvps0 /* Paragraph Style */\n")), std::string::npos);
    // Style 0 left out.
    EXPECT_EQ(SheetCSS(sheet, {CO::rvcssDefault0Style}).find("rvts0"), std::string::npos);

    // The sheet's hover colour gives the links a hover rule.
    sheet.SetHoverColor(0x0000FF);
    const std::string hover = SheetCSS(sheet, {});
    // The closing brace at the start of the searched text also checks the place: the hover rule
    // follows directly after the rule of its link. The colour 0x0000FF has its low byte set, which
    // is red, hence #ff0000.
    EXPECT_NE(hover.find(Lines("}\na.rvts4:hover { color: #ff0000; }\n")), std::string::npos);
    EXPECT_NE(hover.find(Lines("a.rvts5:hover { color: #ff0000; }\n")), std::string::npos);
    // A hover underline on a non-underlined link with a base link: only the flag difference is written.
    TFontInfo& link = sheet.TextStyles()[5];
    link.SetStyle({});
    link.SetHoverEffects({TRVHoverEffect::rvheUnderline});
    // Both links take the same hover colour from the sheet, so against base style 4 the colour is
    // no difference and only the underline is left to write.
    link.SetBaseStyleNo(4);
    EXPECT_NE(SheetCSS(sheet, {CO::rvcssOnlyDifference}).find(Lines("a.rvts5:hover { text-decoration: underline; }\n")),
              std::string::npos);

    // Non-standard styles have no comment; names cannot end the comment or the style element.
    sheet.TextStyles()[1].SetStandard(false);
    // Written as it stands, this name would close the comment at its first slash and the style
    // element at its tag. The writer puts a space before each of those slashes, which breaks both
    // sequences.
    sheet.TextStyles()[2].SetStyleName(u"a*/b</style>");
    sheet.ParaStyles()[1].SetStyleName(u"Суп");
    // The sheet's code page decides the bytes of names in the output: the three letters become
    // three bytes in 1251. The UTF-8 option overrides it and gives two bytes for each letter.
    sheet.SetDefCodePage(1251);
    const std::string names = SheetCSS(sheet, {});
    EXPECT_NE(names.find(Lines("\nspan.rvts1\n{")), std::string::npos);
    EXPECT_NE(names.find(Lines("span.rvts2 /* a* /b< /style> */\n")), std::string::npos);
    EXPECT_NE(names.find(".rvps1 /* \xD1\xF3\xEF */"), std::string::npos);
    EXPECT_NE(SheetCSS(sheet, {CO::rvcssUTF8}).find(".rvps1 /* \xD0\xA1\xD1\x83\xD0\xBF */"), std::string::npos);
}

TEST(StyleCSS, TextStyleDeclarations) {
    TCustomRVFontInfo f;
    // Inline: a style without base and without background says "transparent".
    EXPECT_EQ(FontCSS(f, nullptr, false),
              " font-size: 10pt; font-family: 'Arial', 'Helvetica', sans-serif; font-style: normal; font-weight: "
              "normal; color: #000000; background-color: transparent; text-decoration: none;");

    // A non-plain underline is a bottom border; its width grows with the size.
    f.SetStyle({TFontStyle::fsUnderline});
    // CSS text-decoration is written as none here and the line is drawn as a border instead,
    // otherwise the text would be underlined twice.
    f.SetUnderlineType(TRVUnderlineType::rvutDotted);
    f.SetUnderlineColor(0xFF0000);
    f.SetSize(30);
    // The angle brackets come out as CSS escapes, 3c and 3e in hexadecimal, and the space after
    // each ends the escape so that the next letter is not read as part of it. Unlike Arial, this
    // font gets no substitutes after it.
    f.SetFontName(u"My <Font>");
    EXPECT_EQ(FontCSS(f, nullptr, true),
              Lines(" font-size: 30pt;\n font-family: 'My \\3c Font\\3e ';\n font-style: normal;\n font-weight: normal;\n"
                    " color: #000000;\n text-decoration: none;\n border-bottom: dotted 2px #0000ff;\n"));
    // The border width depends on the font size: 30 points gave 2 pixels above, and 40 points give
    // 3.
    f.SetSize(40);
    EXPECT_NE(FontCSS(f, nullptr, false).find(" border-bottom: dotted 3px #0000ff;"), std::string::npos);

    // Against a base: only differences; sub- and superscript at two thirds of the size.
    struct Case {
        const char* Rule;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*Change)(TCustomRVFontInfo&);
        const char* Expected;
    };
    const Case cases[] = {
        {"equal to the base", [](TCustomRVFontInfo&) {}, ""},
        {"subscript of 10 points", [](TCustomRVFontInfo& s) { s.SetSubSuperScriptType(TRVSubSuperScriptType::rvsssSubscript); },
         " font-size: 7pt; vertical-align: sub;"},
        {"superscript of 12 points",
         [](TCustomRVFontInfo& s) {
             // Two thirds of 12 is 8, and this reduced size is what gets written. The subscript
             // case above has the base's own 10 points and still writes 7, so the comparison with
             // the base uses the reduced size.
             s.SetSize(12);
             s.SetSubSuperScriptType(TRVSubSuperScriptType::rvsssSuperScript);
         },
         " font-size: 8pt; vertical-align: super;"},
        {"raised by a shift", [](TCustomRVFontInfo& s) { s.SetVShift(20); }, " vertical-align: super;"},
        {"direction, spacing, capitals",
         [](TCustomRVFontInfo& s) {
             s.SetBiDiMode(TRVBiDiMode::rvbdRightToLeft);
             s.SetCharSpacing(-2);
             s.SetStyleEx({TRVFontStyle::rvfsAllCaps});
         },
         " direction: rtl; letter-spacing: -2px; text-transform: uppercase;"},
        {"struck out and overlined",
         [](TCustomRVFontInfo& s) {
             s.SetStyle({TFontStyle::fsStrikeOut});
             // Both lines belong to one CSS property and have to share one declaration, since a
             // second text-decoration would replace the first.
             s.SetStyleEx({TRVFontStyle::rvfsOverline});
         },
         " text-decoration: line-through overline;"},
        {"a background", [](TCustomRVFontInfo& s) { s.SetBackColor(clYellow); }, " background-color: #ffff00;"},
        {"a link without decoration", [](TCustomRVFontInfo& s) { s.SetJump(true); }, " text-decoration: none;"},
    };
    TCustomRVFontInfo base;
    for (const Case& c : cases) {
        // A fresh style for each case keeps one change from leaking into the next, so the expected
        // text is the effect of that change alone.
        TCustomRVFontInfo s;
        c.Change(s);
        EXPECT_EQ(FontCSS(s, &base, false), c.Expected) << c.Rule;
    }
    // The base shifted and capitalised, this style not: the differences are undone.
    TCustomRVFontInfo shifted;
    shifted.SetVShift(10);
    // A rule that merely stayed silent would let the capitals of the base show through, so the
    // difference has to be written as an explicit none.
    shifted.SetStyleEx({TRVFontStyle::rvfsAllCaps});
    EXPECT_EQ(FontCSS(base, &shifted, false), " text-transform: none; vertical-align: ;");
}

TEST(StyleCSS, ParagraphStyleDeclarations) {
    TCustomRVParaInfo base;
    struct Case {
        const char* Rule;
        void (*Change)(TCustomRVParaInfo&);
        // When set, the left margin and the first line indent are left out. The margins are then
        // written side by side instead of in the short form, which would have to name the left one
        // too, so the case with a first indent of 20 shows no trace of it.
        bool IgnoreLeftIndents;
        const char* Expected;
    };
    const Case cases[] = {
        {"equal to the base", [](TCustomRVParaInfo&) {}, false, ""},
        {"line spacing in percent", [](TCustomRVParaInfo& p) { p.SetLineSpacing(150); }, false, " line-height: 1.50;"},
        {"exact line height",
         [](TCustomRVParaInfo& p) {
             // The type decides how the number is read: here 20 means pixels, while in the case
             // above 150 is a percentage and becomes the factor 1.50.
             p.SetLineSpacingType(TRVLineSpacingType::rvlsLineHeightExact);
             p.SetLineSpacing(20);
         },
         false, " line-height: 20px;"},
        {"options",
         [](TCustomRVParaInfo& p) {
             p.SetOptions({TRVParaOption::rvpaoNoWrap, TRVParaOption::rvpaoKeepLinesTogether, TRVParaOption::rvpaoKeepWithNext});
         },
         false, " white-space: nowrap; page-break-inside: avoid; page-break-after: avoid;"},
        {"a border with offsets eats into the margins",
         [](TCustomRVParaInfo& p) {
             p.Border().SetStyle(TRVBorderStyle::rvbDouble);
             p.Border().SetColor(clRed);
             p.Border().SetWidth(2);
             // The short border declarations cover four sides, so a hidden side needs its own
             // declaration after them.
             p.Border().VisibleBorders().SetLeft(false);
             // The offsets become padding and are taken off the margins, so the text itself stays
             // in place: top 5 - 3 = 2, right and bottom 0 - 3 = -3, left 10 - 3 = 7.
             p.Border().BorderOffsets().SetAll(3);
             p.SetLeftIndent(10);
             p.SetSpaceBefore(5);
         },
         false,
         " border-color: #ff0000; border-style: double; border-width: 5px; border-left: none; padding: 3px 3px 3px 3px;"
         " margin: 2px -3px -3px 7px;"},
        {"a background reaching past the border offsets",
         [](TCustomRVParaInfo& p) {
             p.Background().SetColor(clSilver);
             // The border offsets are 0, so the background reaches 4 pixels further at the top.
             // That becomes 4 pixels of padding and a top margin of 0 - 4 = -4.
             p.Background().BorderOffsets().SetTop(4);
         },
         false, " background: #c0c0c0; padding: 4px 0px 0px 0px; margin: -4px 0px 0px 0px;"},
        {"indents left out", [](TCustomRVParaInfo& p) { p.SetFirstIndent(20); p.SetSpaceAfter(6); }, true,
         " margin-top: 0px; margin-right: 0px; margin-bottom: 6px;"},
        {"alignment and direction",
         [](TCustomRVParaInfo& p) {
             // Alignment and direction are independent declarations. Left-to-right is written out
             // because the base style leaves the direction open.
             p.SetAlignment(TRVAlignment::rvaJustify);
             p.SetBiDiMode(TRVBiDiMode::rvbdLeftToRight);
         },
         false, " text-align: justify; direction: ltr;"},
    };
    for (const Case& c : cases) {
        TCustomRVParaInfo p;
        c.Change(p);
        EXPECT_EQ(ParaCSS(p, &base, c.IgnoreLeftIndents), c.Expected) << c.Rule;
    }
    // A bordered base and a plain style: the border is switched off.
    TCustomRVParaInfo bordered;
    bordered.Border().SetStyle(TRVBorderStyle::rvbSingle);
    // The plain style is the one being written and the bordered one is its base, so the missing
    // border is itself a difference.
    EXPECT_EQ(ParaCSS(base, &bordered), " border: none;");
    // Without base, a left alignment may be left out.
    TMemoryStream m;
    // The second flag drops the left alignment. The other declarations are still written in full,
    // as there is no base to compare with.
    base.SaveCSSToStream(m, nullptr, false, true, false);
    EXPECT_EQ(Text(m), " text-indent: 0px; padding: 0px 0px 0px 0px; margin: 0px 0px 0px 0px;");
}

TEST(StyleCSS, SaveCSSFile) {
    TRVStyle sheet;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "brimlow-style-css";
    // Creating a directory that already exists is no error, so a folder left behind by an earlier
    // run that stopped at the assertion below does not matter.
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "sheet.css").string();
    ASSERT_TRUE(sheet.SaveCSS(Utf8ToUtf16(file), {}));
    // Comparing the size with the in-memory text shows that the file holds the same number of
    // bytes, with no mark or line end conversion added on the way.
    EXPECT_EQ(std::filesystem::file_size(file), SheetCSS(sheet, {}).size());
    // The parent directory does not exist and is not created. The failure is reported by the
    // return value, not by an exception.
    EXPECT_FALSE(sheet.SaveCSS(Utf8ToUtf16((dir / "missing" / "sheet.css").string()), {}));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace brimlow
