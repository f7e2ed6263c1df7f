/*
 * Checks text styles singly (property table, copying, comparison, scoring) and as members of a
 * style sheet's collection (searches, out-of-range access). Tests on single styles start from
 * default-constructed objects and change only what they study, so the defaults pinned by the first
 * test are the baseline of the others. Tests on the collection start from a fresh TRVStyle, which
 * brings six text styles numbered 0 to 5, and append more. The indexes they expect therefore
 * depend on the order of the Add calls.
 */
#include "richtext/model/RVFontInfo.h"

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"
#include "richtext/model/RVStyle.h"
#include "tests/richtext/model/RVStyleTestSupport.h"

using namespace brimlow;
using brimlow::test::PropertyNames;
using brimlow::test::StoredPropertyNames;

namespace rv_font_info_test {

using F = TRVFontInfoProperty;
using FS = TFontStyle;

// Default construction followed by Assign gives a free-standing style that a test can alter
// without touching the sheet it was copied from. The caller owns the result.
std::unique_ptr<TFontInfo> CopyOf(const TFontInfo& source) {
    auto copy = std::make_unique<TFontInfo>();
    copy->Assign(source);
    return copy;
}

// Rows are matched to properties by position, so adding, removing or moving one published property
// upsets the rows after it. Where hasDefault is false, def is filler and is not compared.
TEST(FontInfo, PropertyTableInDeclarationOrderWithTheDefaults) {
    struct Row {
        const char* name;
        bool hasDefault;
        // Signed 64-bit, so a colour with its top bit set has to go through int32_t: 0xFF000008
        // then becomes -16777208, while the bare literal would be 4278190088 and would not match.
        int64_t def;
    } rows[] = {
        {"BaseStyleNo", true, -1},  {"StyleName", false, 0},  {"Standard", true, 1},
        {"StyleTemplateId", true, -1}, {"Charset", true, 1},   {"FontName", false, 0},
        {"Size", true, 10},         {"Style", true, 0},        {"VShift", true, 0},
        {"Color", true, int32_t(0xFF000008)}, {"BackColor", true, 0x1FFFFFFF}, {"HoverBackColor", true, 0x1FFFFFFF},
        {"HoverColor", true, 0x1FFFFFFF}, {"HoverEffects", true, 0}, {"StyleEx", true, 0},
        {"Jump", true, 0},          {"JumpCursor", true, 101}, {"CharScale", true, 100},
        {"CharSpacing", true, 0},   {"BiDiMode", true, 0},     {"SubSuperScriptType", true, 0},
        {"Protection", true, 0},    {"Options", true, 0},      {"UnderlineType", true, 0},
        {"UnderlineColor", true, 0x1FFFFFFF}, {"HoverUnderlineColor", true, 0x1FFFFFFF},
        {"SingleSymbols", false, 0}, {"NextStyleNo", true, -1}, {"Unicode", false, 0},
        {"ModifiedProperties", true, 0},
    };
    const TRVPropertyList& props = TFontInfo::ClassProperties();
    // Must stop the test on failure: the loop below runs to props.Count() and would read past the
    // end of rows if the class had more properties than the table.
    ASSERT_EQ(props.Count(), std::size(rows));
    for (size_t i = 0; i < props.Count(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(props[i].Name, rows[i].name);
        EXPECT_EQ(props[i].HasDefault, rows[i].hasDefault);
        if (rows[i].hasDefault) {
            EXPECT_EQ(props[i].Default, rows[i].def);
        }
    }
    TFontInfo fresh;
    // Four rows have no declared default, but only three names come back. SingleSymbols is the
    // fourth; it cannot be read, so there is no value to store.
    EXPECT_EQ(StoredPropertyNames(fresh), (std::vector<std::string>{"StyleName", "FontName", "Unicode"}))
        << "a new style is at every declared default";
}

// Writing this property is translated into protection options: 0 leaves an empty set empty, and 1
// brings in two options at once. The lookup by a lower-case name also shows that Find ignores
// case.
TEST(FontInfo, SingleSymbolsIsReadNeverWritten) {
    TFontInfo f;
    const TRVPropertyInfo* p = f.Properties().Find("singlesymbols");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->IsReadable());
    p->SetOrdinal(f, 0);
    EXPECT_TRUE(f.Protection().Empty());
    p->SetOrdinal(f, 1);
    EXPECT_EQ(f.Protection(), (TRVProtectOptions{TRVProtectOption::rvprStyleProtect, TRVProtectOption::rvprDoNotAutoSwitch}));
}

// One target receives three kinds of source in turn and keeps its state between the steps, so the
// order of the steps matters: values left by the first Assign are what the second is expected to
// preserve.
TEST(FontInfo, AssignFromStylesAndFonts) {
    TFontInfo source;
    source.SetSize(14);
    source.SetJump(true);
    source.SetUnicode(false);
    source.SetNextStyleNo(3);
    source.SetStyleName(u"Mine");
    source.SetStandard(false);
    TFontInfo target;
    target.Assign(source);
    EXPECT_EQ(target.Size(), 14);
    EXPECT_TRUE(target.Jump());
    EXPECT_FALSE(target.Unicode());
    EXPECT_EQ(target.NextStyleNo(), 3);
    EXPECT_EQ(target.StyleName(), u"Mine");
    EXPECT_FALSE(target.Standard());

    TCustomRVFontInfo plain; // no TFontInfo part: NextStyleNo and Unicode stay
    target.Assign(plain);
    // Size falls from 14 back to 10 because the plain source carries its own default; Assign
    // copies every shared property, not just those that were changed.
    EXPECT_EQ(target.Size(), 10);
    EXPECT_EQ(target.NextStyleNo(), 3);
    EXPECT_FALSE(target.Unicode());

    TFontDescription font{u"Courier New", 12, clRed, {FS::fsItalic}, 204};
    // Set just before the font is assigned so that a reset to the default 0 would show.
    target.SetVShift(5);
    target.Assign(font);
    EXPECT_EQ(target.FontName(), u"Courier New");
    EXPECT_EQ(target.Size(), 12);
    EXPECT_EQ(target.Color(), clRed);
    EXPECT_EQ(target.Style(), TFontStyles{FS::fsItalic});
    EXPECT_EQ(target.Charset(), 204);
    EXPECT_EQ(target.VShift(), 5) << "a font brings only its five values";
    TFontDescription back;
    target.AssignTo(back);
    EXPECT_EQ(back, font);

    TParaInfo para;
    // A try block is used rather than EXPECT_THROW because the text of the message is checked as
    // well: it names the source class first and the target class second.
    try {
        target.Assign(para);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"Cannot assign a TParaInfo to a TFontInfo");
    }
}

TEST(FontInfo, AssignSelectedProperties) {
    TFontInfo source, target;
    source.SetStyle({FS::fsBold});
    source.SetSize(20);
    source.SetUnicode(false);
    source.SetOptions({TRVTextOption::rvteoHidden});
    target.SetStyle({FS::fsItalic, FS::fsUnderline});
    // The set names single flags, not whole properties. Bold is on in the source and gets set,
    // Italic is off there and gets cleared, and Underline is not named, so the target keeps it.
    // Size is not named either and stays 10 although the source has 20.
    target.AssignSelectedProperties(source, {F::rvfiBold, F::rvfiItalic, F::rvfiUnicode, F::rvfiHidden});
    EXPECT_EQ(target.Style(), (TFontStyles{FS::fsBold, FS::fsUnderline})) << "each flag set or cleared as in the source";
    EXPECT_EQ(target.Size(), 10);
    EXPECT_TRUE(target.Unicode()) << "rvfiUnicode copies nothing";
    EXPECT_EQ(target.Options(), TRVTextOptions{TRVTextOption::rvteoHidden});
}

TEST(FontInfo, ExcludeUnmodifiedPropertiesKeepsTheFontName) {
    TFontInfo style, source;
    style.SetModifiedProperties({F::rvfiFontName, F::rvfiSize, F::rvfiColor, F::rvfiUnderlineType});
    style.SetColor(clRed);
    // Removes from the modified set what does not differ from the source. Size goes because both
    // styles have 10, and Color stays because red differs from the default. FontName and
    // UnderlineType stay although their values are equal in both styles.
    style.ExcludeUnmodifiedProperties(source, RVAllFontInfoProperties);
    EXPECT_EQ(style.ModifiedProperties(), (TRVFontInfoProperties{F::rvfiFontName, F::rvfiColor, F::rvfiUnderlineType}));
}

// The set passed to IsEqual lists properties to ignore, so an empty set is the strictest
// comparison. FindSuchStyle takes the opposite kind of set, the properties that count; mixing the
// two up inverts the result.
TEST(FontInfo, HoverPropertiesCountOnlyForLinks) {
    TFontInfo a, b;
    b.SetHoverColor(clRed);
    EXPECT_TRUE(a.IsEqual(b, {})) << "non-links: HoverColor does not count";
    // Both styles have to become links here, or the difference in Jump itself would confuse the
    // result.
    a.SetJump(true);
    b.SetJump(true);
    EXPECT_FALSE(a.IsEqual(b, {}));
    EXPECT_TRUE(a.IsEqual(b, {F::rvfiHoverColor}));
    TFontInfo c, d;
    d.SetHoverUnderlineColor(clRed);
    EXPECT_FALSE(c.IsEqual(d, {})) << "the underline colours count for non-links too";
    TFontInfo e, g;
    g.SetStyleName(u"Other");
    g.SetStandard(false);
    // The style name and the Standard flag do not count even with nothing ignored, so two styles
    // that look alike are equal whatever they are called.
    EXPECT_TRUE(e.IsEqual(g, {}));
    g.SetStyleTemplateId(4);
    EXPECT_FALSE(e.IsEqual(g, RVAllFontInfoProperties)) << "StyleTemplateId has no switch";
}

// Looks for a style equal to the given one in the properties of the set and returns its index, or
// -1 if there is none. The first argument is the index of a base style that is tried before the
// others.
TEST(FontInfos, FindSuchStyle) {
    TRVStyle sheet;
    TFontInfos& styles = sheet.TextStyles();
    auto heading = CopyOf(styles[1]);
    EXPECT_EQ(styles.FindSuchStyle(0, *heading, RVAllFontInfoProperties), 1);
    heading->SetFontName(u"ARIAL");
    EXPECT_EQ(styles.FindSuchStyle(0, *heading, RVAllFontInfoProperties), 1) << "font names ignore case";
    heading->SetStyleName(u"Something else");
    EXPECT_EQ(styles.FindSuchStyle(0, *heading, RVAllFontInfoProperties), 1);
    heading->SetSize(11);
    EXPECT_EQ(styles.FindSuchStyle(0, *heading, RVAllFontInfoProperties), -1);
    // With Size taken out of the set, the 11 set above no longer matters and style 1 matches
    // again.
    EXPECT_EQ(styles.FindSuchStyle(0, *heading, RVAllFontInfoProperties - TRVFontInfoProperties{F::rvfiSize}), 1);
    // The wanted style is a copy of style 5, yet 4 is returned: the two are equal in everything
    // that counts, and the base wins over a later match.
    EXPECT_EQ(styles.FindSuchStyle(4, *CopyOf(styles[5]), RVAllFontInfoProperties), 4) << "the base style first";
    // The base index comes back unchanged although no style has that number, so a result other
    // than -1 is not proof of a valid index.
    EXPECT_EQ(styles.FindSuchStyle(99, *CopyOf(styles.InvalidItem()), RVAllFontInfoProperties), 99)
        << "an out-of-range base compares with the invalid style";
}

// Each search wants the base style with one property replaced and returns the index of an existing
// style that is equal to that, or -1. Most steps first show a failing search, then add the style
// that makes it succeed. The added styles are never removed, so inserting an Add call shifts all
// later expected numbers.
TEST(FontInfos, FindStyleWithFamily) {
    TRVStyle sheet;
    TFontInfos& s = sheet.TextStyles();
    EXPECT_EQ(s.FindStyleWithFontSize(2, 10), 2) << "style 2 has size 10 already";
    EXPECT_EQ(s.FindStyleWithFontSize(0, 14), -1);
    s.Add().SetSize(14); // style 6: style 0 but size 14 (name does not count)
    EXPECT_EQ(s.FindStyleWithFontSize(0, 14), 6);
    EXPECT_EQ(s.FindStyleWithCharset(0, 1), -1) << "every default style is Unicode";
    TFontInfo& ansi = s.Add(); // style 7
    ansi.SetUnicode(false);
    ansi.SetCharset(204);
    // Style 7 differs from the base in Unicode as well as in Charset and is still found, because a
    // search by charset wants a style that is not Unicode.
    EXPECT_EQ(s.FindStyleWithCharset(0, 204), 7);
    EXPECT_EQ(s.FindStyleWithFontName(0, u"arial"), -1) << "the wanted name is compared with regard to case";
    s.Add().SetFontName(u"Tahoma"); // style 8
    EXPECT_EQ(s.FindStyleWithFontName(0, u"Tahoma"), 8);
    EXPECT_EQ(s.FindStyleWithColor(0, clRed, clNone), -1);
    s.Add().SetColor(clRed); // style 9
    EXPECT_EQ(s.FindStyleWithColor(0, clRed, clNone), 9);
    // The arguments after the base are the wanted flags and the mask of flags to look at. Style 1
    // is bold already, so the base itself is the answer.
    EXPECT_EQ(s.FindStyleWithFontStyle(1, {FS::fsBold}, {FS::fsBold}), 1);
    EXPECT_EQ(s.FindStyleWithFontStyle(0, {FS::fsBold}, {FS::fsBold}), -1) << "Heading differs in colour too";
    s.Add().SetStyle({FS::fsBold}); // style 10
    // Italic is wanted but is not in the mask, so it is disregarded and the merely bold style 10
    // fits.
    EXPECT_EQ(s.FindStyleWithFontStyle(0, {FS::fsBold, FS::fsItalic}, {FS::fsBold}), 10) << "only masked bits count";
    TFontDescription font{u"Arial", 10, clRed, {}, 1};
    // Name, size, style and charset of this font are those of style 0 and only the colour differs,
    // so the red style 9 added above is the match.
    EXPECT_EQ(s.FindStyleWithFont(0, font), 9);
}

TEST(FontInfos, InvalidItemIsWhiteOnRedWithStyleZerosFont) {
    TRVStyle sheet;
    TFontInfos& s = sheet.TextStyles();
    s[0].SetFontName(u"Tahoma");
    // The first out-of-range access creates the item, copying the font name of style 0 at that
    // moment. Tahoma therefore has to be set before this line, and the later change to Verdana
    // does not reach it.
    TFontInfo& bad = s[-1];
    // Every bad index leads to one shared object, so a change made through this reference would be
    // seen by whoever next uses a wrong index.
    EXPECT_EQ(&bad, &s[s.Count()]);
    EXPECT_EQ(&bad, &s.InvalidItem());
    EXPECT_EQ(bad.Color(), clWhite);
    EXPECT_EQ(bad.BackColor(), clRed);
    EXPECT_EQ(bad.FontName(), u"Tahoma");
    EXPECT_EQ(bad.Collection(), nullptr);
    EXPECT_EQ(s.Count(), 6) << "not part of the collection";
    s[0].SetFontName(u"Verdana");
    EXPECT_EQ(s.InvalidItem().FontName(), u"Tahoma") << "the look is taken only when it is created";
    // Reading with a bad index yields the substitute, but writing with one raises an error; index
    // 6 is one past the last style.
    EXPECT_THROW(s.SetItem(6, bad), EListError);
}

TEST(FontInfo, SimilarityScores) {
    TFontInfo plain;
    // By hand from the score table: size 10000, vshift 1000, charscale 300, charspacing 1000, colour 3000
    // (black, neither bright), back colour 3*10000+50000, bidi 1000, sub/superscript 50000, name 10000,
    // four style bits and two extra bits 6*50000, both plain 50000, HTML/RTF code 2*50000, hidden 5000,
    // charset 50000.
    EXPECT_EQ(plain.SimilarityValue(plain), 661300);

    TFontInfo protectedStyle;
    protectedStyle.SetProtection({TRVProtectOption::rvprModifyProtect});
    EXPECT_EQ(plain.SimilarityValue(protectedStyle), 661300 - 100000);

    // Links add: underline-on-hover equal 10000, cursor equal 5000, hover colours halved with truncation:
    // (3*3333+3000)/2 = 6499 and (3*10000+50000)/2 = 40000.
    TFontInfo link;
    link.SetJump(true);
    // The four link terms are 10000 + 5000 + 6499 + 40000 = 61499.
    EXPECT_EQ(link.SimilarityValue(link), 661300 + 61499);
    EXPECT_EQ(link.SimilarityValue(plain), 661300) << "link terms only when both are links";

    // The candidate's (argument's) value is the reference of IntSimilarity: sizes 10 and 15 score
    // IntSimilarity(15, 10) = 6667 one way and IntSimilarity(10, 15) = 5000 the other.
    TFontInfo big;
    big.SetSize(15);
    // Subtracting the two directions cancels all terms that are symmetric and leaves the size term
    // alone, a difference of 1667.
    EXPECT_EQ(plain.SimilarityValue(big) - big.SimilarityValue(plain), 6667 - 5000);

    TFontInfo russian, greek;
    russian.SetCharset(204);
    greek.SetCharset(161);
    EXPECT_EQ(plain.SimilarityValue(russian), 661300 - 50000 + 12500) << "one of them is DEFAULT_CHARSET";
    // Two different specific charsets lose the whole 50000; the consolation of 12500 is given only
    // when one side is the default charset.
    EXPECT_EQ(greek.SimilarityValue(russian), 661300 - 50000);
}

} // namespace rv_font_info_test
