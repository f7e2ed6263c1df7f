// RTF import into documents: text items, style modes and matching, hyperlinks, lists, pictures, page
// breaks and bookmarks, notes and sequence fields. A new style sheet has text styles 0-5 and paragraph styles 0-1, so the first
// style an import adds is text style 6 and paragraph style 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RTFOutline.h"
#include "RTFTestSupport.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVSeqItem.h"
#include "richtext/model/RVTabItem.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVUni.h"

namespace brimlow {
namespace rvrtf_import_test {

using test::ImportDoc;
using EC = TRVRTFErrorCode;
using Lines = std::vector<std::string>;

// The document group opened here stays open, so each test adds the closing brace itself, or leaves
// it out to end the input early. The space after \fs20 ends that control word and is not text.
// Font 0 has charset 204, so its 8-bit text is read as code page 1251; font 1 has charset 0, which
// lets a test switch code pages inside one document.
const std::string kHead = "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}{\\f1\\fcharset0 Times New Roman;}}"
                          "{\\colortbl;\\red255\\green0\\blue0;}\\f0\\fs20 ";
const char* const kPngHex =
    "89504e470d0a1a0a0000000d49484452000000020000000108020000007b40e8dd0000000f49444154789c63f8cfc0c0c0f01f0007"
    "0001ff7e08b1d00000000049454e44ae426082";

// The first import meets an unchanged style sheet, so its style numbers can be worked out by hand.
// The later imports use the same sheet and show whether a style is found again or added.
TEST(RVRTFImport, TextItemsAndAddedStyles) {
    ImportDoc d;
    ASSERT_EQ(d.Import(kHead + "\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par \\b World\\par}"), EC::rtf_ec_OK);
    // An entry reads text style, slash, paragraph style, then a colon and the text. A sign before
    // the colon tells how the item joins the one before: "+" continues the line, "|" follows a
    // line break, "^" begins a page, and no sign means a plain new paragraph. The bytes CF F0 E8
    // E2 E5 F2 are the six Cyrillic letters in code page 1251.
    EXPECT_EQ(d.Items(), (Lines{"6/0:\u041F\u0440\u0438\u0432\u0435\u0442", "7/0:World"}));
    // Six styles of the new sheet, plus one for the plain text and one for the bold text.
    ASSERT_EQ(d.Style.TextStyles().Count(), 8);
    const TFontInfo& plain = d.Style.TextStyles().Items(6);
    EXPECT_EQ(plain.FontName(), u"Arial");
    // \fs counts half points, so \fs20 is 10 points.
    EXPECT_EQ(plain.Size(), 10);
    EXPECT_EQ(plain.Charset(), 204);
    EXPECT_FALSE(plain.Unicode()); // 8-bit text stays 8-bit in mixed mode
    EXPECT_FALSE(plain.Standard());
    EXPECT_TRUE(d.Style.TextStyles().Items(7).Style().Contains(TFontStyle::fsBold));
    EXPECT_EQ(d.Style.ParaStyles().Count(), 2); // plain paragraphs use paragraph style 0
    // The same text again adds no style; another colour adds one.
    ASSERT_EQ(d.Import(kHead + "again\\par}"), EC::rtf_ec_OK);
    EXPECT_EQ(d.Style.TextStyles().Count(), 8);
    ASSERT_EQ(d.Import(kHead + "\\cf1 red\\par}"), EC::rtf_ec_OK);
    EXPECT_EQ(d.Style.TextStyles().Count(), 9);
    // A TColor holds red in its lowest byte, so full red is 0x0000FF and not 0xFF0000.
    EXPECT_EQ(d.Style.TextStyles().Items(8).Color(), 0x0000FF);
    EXPECT_TRUE(d.RoundTrips());
}

TEST(RVRTFImport, UnicodeTextAndModes) {
    ImportDoc d;
    ASSERT_EQ(d.Import(kHead + "a\\u1060?b}"), EC::rtf_ec_OK);
    // 8-bit, UTF-16 and 8-bit pieces: the Unicode one has a Unicode style of its own.
    ASSERT_EQ(d.Doc.ItemCount(), 3);
    EXPECT_EQ(d.Text(1), "\u0424");
    EXPECT_TRUE(d.Doc.GetItem(1)->IsUnicode());
    EXPECT_TRUE(d.Style.TextStyles().Items(d.Doc.GetItem(1)->StyleNo).Unicode());
    // Only Unicode: 8-bit text is converted with its font's code page.
    ImportDoc u;
    u.Props().SetUnicodeMode(TRVReaderUnicode::rvruOnlyUnicode);
    // Byte F4 goes through code page 1251 of font 0 and gives U+0444, while E9 goes through the
    // Western code page of font 1 and gives U+00E9. Decoding both with the document's \ansicpg
    // would get the second one wrong.
    ASSERT_EQ(u.Import(kHead + "\\'f4\\u1060?{\\f1 \\'e9}}"), EC::rtf_ec_OK);
    ASSERT_EQ(u.Doc.ItemCount(), 2);
    EXPECT_EQ(u.Text(0), "\u0444\u0424"); // one Unicode style: the pieces join
    EXPECT_EQ(u.Text(1), "\u00E9");
    // No Unicode: \u text arrives as 8-bit in the \ansicpg code page.
    ImportDoc n;
    n.Props().SetUnicodeMode(TRVReaderUnicode::rvruNoUnicode);
    // U+0424 exists in code page 1251, so the character survives the conversion to 8-bit and reads
    // back the same.
    ASSERT_EQ(n.Import(kHead + "\\u1060?}"), EC::rtf_ec_OK);
    EXPECT_EQ(n.Text(0), "\u0424");
    EXPECT_FALSE(n.Doc.GetItem(0)->IsUnicode());
    EXPECT_TRUE(d.RoundTrips());
}

TEST(RVRTFImport, StyleModes) {
    ImportDoc empty;
    ASSERT_EQ(empty.Import("{\\rtf1 abc\\par}"), EC::rtf_ec_OK);
    // The \par at the end closes the paragraph of "abc"; it does not leave an empty paragraph
    // behind it.
    EXPECT_EQ(empty.Items(), Lines{"0/0:abc"}); // no font table: text style 0
    EXPECT_EQ(empty.Style.TextStyles().Count(), 6);

    ImportDoc specified;
    specified.Props().SetTextStyleMode(TRVReaderStyleMode::rvrsUseSpecified);
    specified.Props().SetParaStyleMode(TRVReaderStyleMode::rvrsUseSpecified);
    specified.Props().SetTextStyleNo(3);
    specified.Props().SetParaStyleNo(1);
    // Bold and justified are there to be disregarded: with specified styles the text takes style 3
    // and paragraph style 1 whatever the RTF says.
    ASSERT_EQ(specified.Import(kHead + "\\b\\qj x}"), EC::rtf_ec_OK);
    EXPECT_EQ(specified.Items(), Lines{"3/1:x"});
    // A negative style number is refused by the setter itself, so it cannot reach an import.
    EXPECT_THROW(specified.Props().SetTextStyleNo(-1), ERaveDoveError);

    ImportDoc closest;
    closest.Props().SetUnicodeMode(TRVReaderUnicode::rvruOnlyUnicode);
    closest.Props().SetUseHypertextStyles(false);
    closest.Props().SetTextStyleMode(TRVReaderStyleMode::rvrsUseClosest);
    closest.Props().SetParaStyleMode(TRVReaderStyleMode::rvrsUseClosest);
    // \plain drops the bold and the colour of the first paragraph and the font too, which is why
    // \f0 comes again. Italic is not reset by \par, so z is italic as well as underlined.
    ASSERT_EQ(closest.Import(kHead + "\\qc\\b\\cf1 x\\par \\pard\\ql\\plain\\f0\\i y\\par \\b0\\ul z}"), EC::rtf_ec_OK);
    // Scores worked out by hand: bold red text is closest to bold navy "Subheading" (navy is nearer to
    // red than blue is); italic black text, and italic underlined text (link styles passed over), to
    // italic maroon "Keywords"; centred text takes "Centered". (The sheet's styles are Unicode: only
    // Unicode text can take them.)
    EXPECT_EQ(closest.Items(), (Lines{"2/1:x", "3/0:y", "3/0:z"}));
    // Choosing the closest style must leave the sheet as it was; a count above 6 would mean that a
    // style was added for a poor match.
    EXPECT_EQ(closest.Style.TextStyles().Count(), 6);

    ImportDoc refused;
    refused.Props().SetTextStyleMode(TRVReaderStyleMode::rvrsUseClosest);
    refused.Props().SetParaStyleMode(TRVReaderStyleMode::rvrsUseClosest);
    // The handler turns down each style it is asked about. With no candidate left, the text falls
    // back to text style 0 and paragraph style 0.
    refused.Props().OnAllowUseStyle = [](int, bool, bool& allow) { allow = false; };
    ASSERT_EQ(refused.Import(kHead + "\\qc\\b x}"), EC::rtf_ec_OK);
    EXPECT_EQ(refused.Items(), Lines{"0/0:x"});
}

TEST(RVRTFImport, CapitalsRunsShareTheirStyle) {
    ImportDoc d;
    ASSERT_EQ(d.Import(kHead + "{\\caps a} b {\\caps c}{\\caps d}}"), EC::rtf_ec_OK);
    // One added style for the capitals and one for the plain text between them. A third would mean
    // that the later \caps groups failed to find the first one's style.
    EXPECT_EQ(d.Style.TextStyles().Count(), 8);
    EXPECT_TRUE(d.Style.TextStyles().Items(d.Doc.GetItem(0)->StyleNo).StyleEx().Contains(TRVFontStyle::rvfsAllCaps));
    // Item 1 is " b ", so item 2 is where the capitals start again.
    EXPECT_EQ(d.Doc.GetItem(0)->StyleNo, d.Doc.GetItem(2)->StyleNo);
    // The text is compared from the colon on, which leaves the style number out. The c and d come
    // from two groups, yet they make one item because their styles are equal.
    EXPECT_EQ(d.Items().back().substr(d.Items().back().find(':')), ":cd"); // joined as like text
    // Styles that carry RTF or HTML code are never chosen for imported text.
    ImportDoc code;
    ASSERT_EQ(code.Import(kHead + "x}"), EC::rtf_ec_OK);
    // Style 6 is the one that the import above added. Marking it as RTF code makes it unfit for
    // the next import even though its font matches, so that import adds style 7 and the count
    // becomes 8.
    TFontInfo& s = code.Style.TextStyles().Items(6);
    s.SetOptions(TRVTextOptions{TRVTextOption::rvteoRTFCode});
    ASSERT_EQ(code.Import(kHead + "y}"), EC::rtf_ec_OK);
    EXPECT_EQ(code.Style.TextStyles().Count(), 8);
}

TEST(RVRTFImport, TabsAsItemsOrSpaces) {
    ImportDoc d;
    ASSERT_EQ(d.Import(kHead + "a\\tab b}"), EC::rtf_ec_OK);
    // The tab is an item of its own with style number -12, and it splits the text into two items
    // on one line.
    ASSERT_EQ(d.Items(), (Lines{"6/0:a", "-12/0+:", "6/0+:b"}));
    // The item's StyleNo is taken by its kind, so the text style that the tab was typed in is kept
    // in TextStyleNo.
    EXPECT_EQ(static_cast<const TRVTabItemInfo*>(d.Doc.GetItem(1))->TextStyleNo, 6);
    ImportDoc spaces;
    // With a number of spaces set, the tab turns into that many spaces inside the text, and the
    // line remains a single item.
    spaces.Style.SetSpacesInTab(3);
    ASSERT_EQ(spaces.Import(kHead + "a\\tab b}"), EC::rtf_ec_OK);
    EXPECT_EQ(spaces.Items(), Lines{"6/0:a   b"});
}

// Targets are checked for both steps of the reading: undoing the escapes of the field code, and
// completing a relative name with the base path.
TEST(RVRTFImport, HyperlinkTargets) {
    struct Case {
        const char* Instruction;
        const char16_t* Target;
    };
    // Backslashes are escaped three times: for C++, for RTF and for the field code. Eight in the
    // source are four in the RTF, two in the field code and one in the target. The four before a
    // switch letter end as the single backslash that starts the switch.
    const Case cases[] = {
        {"HYPERLINK \"page.htm\"", u"C:\\docs\\page.htm"},
        {"HYPERLINK \"\\\\\\\\page.htm\"", u"C:\\page.htm"},
        {"HYPERLINK \"#top\"", u"#top"},
        {"HYPERLINK \"page.htm\" \\\\l \"sec\"", u"C:\\docs\\page.htm#sec"},
        {"HYPERLINK \\\\l \"anchor\"", u"#anchor"},
        {"HYPERLINK \"http://x.org/a%20b\"", u"http://x.org/a b"},
        {"HYPERLINK \"//server/share\"", u"//server/share"},
        {"HYPERLINK \"D:\\\\\\\\x.htm\"", u"D:\\x.htm"},
        {"HYPERLINK mailto:me@x.org", u"mailto:me@x.org"},
    };
    for (const Case& c : cases) {
        ImportDoc d;
        // The base path completes "page.htm", while "\page.htm" takes just its drive. A target
        // that starts with "#", a scheme, "//" or another drive is left without it.
        d.Props().BasePath = u"C:\\docs\\";
        ASSERT_EQ(d.Import(kHead + "a{\\field{\\*\\fldinst " + c.Instruction + "}{\\fldrslt link}}b}"), EC::rtf_ec_OK);
        // Text before and after the field makes three items, so the checks below can also see that
        // the link ends with its group.
        ASSERT_EQ(d.Doc.ItemCount(), 3) << c.Instruction;
        const TCustomRVItemInfo* link = d.Doc.GetItem(1);
        EXPECT_EQ(d.Text(1), "link");
        EXPECT_EQ(link->Tag.AsString(), c.Target) << c.Instruction;
        EXPECT_TRUE(d.Style.TextStyles().Items(link->StyleNo).Jump()) << c.Instruction;
        // The text after the field must return to a style that is no link; otherwise the rest of
        // the paragraph would become part of the hyperlink.
        EXPECT_FALSE(d.Style.TextStyles().Items(d.Doc.GetItem(2)->StyleNo).Jump());
    }
    ImportDoc tip;
    // After the C++ and RTF escapes are undone, the field code holds backslash-quote pairs inside
    // the quoted tip. They must become plain quotes and must not end the tip early.
    ASSERT_EQ(tip.Import(kHead + "{\\field{\\*\\fldinst HYPERLINK \"a.htm\" \\\\o \"Say \\\\\"hi\\\\\"\"}{\\fldrslt x}}}"),
              EC::rtf_ec_OK);
    EXPECT_EQ(tip.Doc.GetItem(0)->Hint(), u"Say \"hi\"");
    ImportDoc noBase;
    noBase.Props().SetBasePathLinks(false);
    noBase.Props().BasePath = u"C:\\docs\\";
    ASSERT_EQ(noBase.Import(kHead + "{\\field{\\*\\fldinst HYPERLINK \"page.htm\"}{\\fldrslt x}}}"), EC::rtf_ec_OK);
    // With base path links switched off, the target stays as written although a BasePath is set.
    EXPECT_EQ(noBase.Doc.GetItem(0)->Tag.AsString(), u"page.htm");
}

TEST(RVRTFImport, URLTest) {
    struct Case {
        const char16_t* Text;
        bool URL;
    };
    const Case cases[] = {{u"http://", false}, {u"http://a", true}, {u"WWW.example", true}, {u"ftp.x", true},
                          {u"mailto:x", true},  {u"www.", false},   {u"page.htm", false},   {u"c:\\x", false}};
    for (const Case& c : cases) EXPECT_EQ(RVIsURL(c.Text), c.URL) << Utf16ToUtf8(c.Text);
    // The hook accepts a text that the built-in test has just refused in the table above, so a
    // true result can come from nowhere else.
    SetRVIsURLHook([](StringView s) { return s == u"c:\\x"; });
    EXPECT_TRUE(RVIsURL(u"c:\\x"));
    // The hook is shared by the whole program. Left in place, it would change what later tests in
    // the same run recognise as a URL.
    SetRVIsURLHook(nullptr);
}

TEST(RVRTFImport, HiddenText) {
    ImportDoc skip;
    ASSERT_EQ(skip.Import(kHead + "a\\par{\\v hidden\\par}b}"), EC::rtf_ec_OK);
    // The \par inside the hidden group goes with the text. If it were kept, an empty paragraph
    // would stand between a and b.
    EXPECT_EQ(skip.Items(), (Lines{"6/0:a", "6/0:b"}));
    ImportDoc keep;
    keep.Props().SetSkipHiddenText(false);
    ASSERT_EQ(keep.Import(kHead + "a\\par{\\v hidden\\par}b}"), EC::rtf_ec_OK);
    // When hidden text is kept, it gets a style of its own, number 7, and b goes back to style 6.
    ASSERT_EQ(keep.Items(), (Lines{"6/0:a", "7/0:hidden", "6/0:b"}));
    EXPECT_TRUE(keep.Style.TextStyles().Items(7).Options().Contains(TRVTextOption::rvteoHidden));
}

TEST(RVRTFImport, ParagraphStyles) {
    ImportDoc d;
    // Lengths are in twips and come out as pixels at 15 twips each. \pard begins each later
    // paragraph so that nothing is carried over from the one before. A tab's alignment and leader
    // stand before the \tx they belong to, so \tqc and \tldot affect just the tab at 2880.
    ASSERT_EQ(d.Import(kHead + "\\sl-240\\slmult0 exact\\par\\pard\\sl-40\\slmult0 small\\par\\pard\\sl-40\\slmult0 again\\par"
                               "\\pard\\qc\\li720\\ri360\\fi-360\\sb120\\sa240\\keepn\\tx1440\\tqc\\tldot\\tx2880 tabs\\par"
                               "\\pard\\brdrb\\brdrs\\brdrw30\\brsp40\\brdrcf1 border\\par}"),
              EC::rtf_ec_OK);
    ASSERT_EQ(d.Doc.ItemCount(), 5);
    const TParaInfo& exact = d.Style.ParaStyles().Items(d.Doc.GetItemPara(0));
    // A negative \sl with \slmult0 asks for an exact height: 240 twips, which is 16 pixels.
    EXPECT_EQ(exact.LineSpacingType(), TRVLineSpacingType::rvlsLineHeightExact);
    EXPECT_EQ(exact.LineSpacing(), 16);
    // Below 4 pixels an exact spacing is 100 percent: paragraph style 0 again, never a new style.
    EXPECT_EQ(d.Doc.GetItemPara(1), 0);
    EXPECT_EQ(d.Doc.GetItemPara(2), 0);
    const TParaInfo& tabs = d.Style.ParaStyles().Items(d.Doc.GetItemPara(3));
    EXPECT_EQ(tabs.Alignment(), TRVAlignment::rvaCenter);
    EXPECT_EQ(tabs.LeftIndent(), 48);
    EXPECT_EQ(tabs.RightIndent(), 24);
    EXPECT_EQ(tabs.FirstIndent(), -24);
    EXPECT_EQ(tabs.SpaceBefore(), 8);
    EXPECT_EQ(tabs.SpaceAfter(), 16);
    EXPECT_TRUE(tabs.Options().Contains(TRVParaOption::rvpaoKeepWithNext));
    ASSERT_EQ(tabs.Tabs().Count(), 2); // the trailing tab being defined goes
    // 1440 twips are 96 pixels, and the next tab's 2880 twips are 192.
    EXPECT_EQ(tabs.Tabs()[0].Position(), 96);
    EXPECT_EQ(tabs.Tabs()[0].Align(), TRVTabAlign::rvtaLeft);
    EXPECT_EQ(tabs.Tabs()[1].Position(), 192);
    EXPECT_EQ(tabs.Tabs()[1].Align(), TRVTabAlign::rvtaCenter);
    EXPECT_EQ(tabs.Tabs()[1].Leader(), u".");
    const TParaInfo& border = d.Style.ParaStyles().Items(d.Doc.GetItemPara(4));
    EXPECT_EQ(border.Border().Style(), TRVBorderStyle::rvbSingle);
    EXPECT_EQ(border.Border().Width(), 2);
    EXPECT_EQ(border.Border().Color(), 0x0000FF);
    // The sides are given as left, top, right, bottom; \brdrb sets the bottom one alone.
    EXPECT_TRUE(border.Border().VisibleBorders().IsEqual2(false, false, false, true));
    // \brsp40 is 40 / 15 = 2.67 pixels, rounded to 3.
    EXPECT_EQ(border.Border().BorderOffsets().Bottom(), 3);
    EXPECT_EQ(border.SpaceAfter(), 4); // room for offset 3 and width 2
    // Two styles of the new sheet plus those of the exact, tabbed and bordered paragraphs. The two
    // paragraphs with the small spacing add none.
    EXPECT_EQ(d.Style.ParaStyles().Count(), 5);
    EXPECT_TRUE(d.RoundTrips());
}

TEST(RVRTFImport, BorderConversion) {
    struct Case {
        TRVRTFBorderType Type;
        // The width may be fractional, but the results are whole pixels: a single line of 2.4
        // gives 2, and one of double thickness gives 4.8, rounded to 5. A hairline comes out as 1
        // even when 9 is asked for.
        double Width;
        // Tells which of two opposite sides is converted. It matters for pairs of unequal lines: a
        // thin-thick pair at width 6 is thick inside with true and thick outside with false, while
        // both widths stay the same.
        bool Far;
        TRVBorderStyle Style;
        // Expected line width and expected gap width. Both are 0 for a border of type none,
        // whatever width was given.
        int32_t W, Internal;
    };
    using B = TRVRTFBorderType;
    using S = TRVBorderStyle;
    const Case cases[] = {
        {B::rtf_brdr_SingleThickness, 2.4, false, S::rvbSingle, 2, 0},
        {B::rtf_brdr_DoubleThickness, 2.4, false, S::rvbSingle, 5, 0},
        {B::rtf_brdr_Hairline, 9, false, S::rvbSingle, 1, 0},
        {B::rtf_brdr_Double, 3, false, S::rvbDouble, 3, 5},
        {B::rtf_brdr_Triple, 2, false, S::rvbTriple, 2, 3},
        {B::rtf_brdr_ThinThickThinSmall, 6, false, S::rvbTriple, 2, 3},
        {B::rtf_brdr_ThinThickThinMed, 6, false, S::rvbTriple, 3, 8},
        {B::rtf_brdr_ThinThickThinLarge, 6, false, S::rvbTriple, 1, 6},
        {B::rtf_brdr_ThinThickSmall, 6, true, S::rvbThickInside, 3, 5},
        {B::rtf_brdr_ThinThickSmall, 6, false, S::rvbThickOutside, 3, 5},
        {B::rtf_brdr_ThinThickMed, 6, false, S::rvbThickOutside, 3, 8},
        {B::rtf_brdr_ThinThickLarge, 6, false, S::rvbThickOutside, 1, 7},
        {B::rtf_brdr_ThickThinMed, 6, true, S::rvbThickOutside, 3, 8},
        {B::rtf_brdr_ThickThinLarge, 6, false, S::rvbThickInside, 1, 7},
        {B::rtf_brdr_None, 6, false, S::rvbNone, 0, 0},
    };
    for (const Case& c : cases) {
        TRVBorderStyle style;
        int32_t width, internal;
        RVConvertRTFBorder(c.Type, c.Width, c.Far, style, width, internal);
        // The rows have no names, so a failure prints the number of the border type to identify
        // the row.
        EXPECT_EQ(style, c.Style) << static_cast<int>(c.Type);
        EXPECT_EQ(width, c.W) << static_cast<int>(c.Type);
        EXPECT_EQ(internal, c.Internal) << static_cast<int>(c.Type);
    }
}

TEST(RVRTFImport, OldStyleNumbering) {
    ImportDoc d;
    // \pard clears the numbering, so the group is put again in front of each numbered paragraph.
    // The list style must therefore be recognised by its content, not by where it was defined.
    const std::string bullet = "{\\*\\pn\\pnlvlblt\\pnf0\\pnindent360{\\pntxtb\\'b7}}\\fi-360\\li360 ";
    ASSERT_EQ(d.Import(kHead + "\\pard" + bullet + "one\\par\\pard" + bullet + "two\\par\\pard plain\\par\\pard" + bullet +
                       "three\\par\\pard{\\*\\pn\\pnlvl50\\pndec}none\\par}"),
              EC::rtf_ec_OK);
    const Lines items = d.Items();
    // Each of the three numbered paragraphs gives a marker and a text item, and the two others
    // give a text item each: 3 * 2 + 2 = 8.
    ASSERT_EQ(items.size(), 8u);
    const auto* m1 = dynamic_cast<const TRVMarkerItemInfo*>(d.Doc.GetItem(0));
    const auto* m2 = dynamic_cast<const TRVMarkerItemInfo*>(d.Doc.GetItem(2));
    const auto* m3 = dynamic_cast<const TRVMarkerItemInfo*>(d.Doc.GetItem(5));
    ASSERT_TRUE(m1 && m2 && m3);
    // The plus sign shows that the text continues the line its marker began. Cutting the entry
    // there leaves the style numbers out of the check.
    EXPECT_EQ(items[1].substr(items[1].find('+')), "+:one");
    EXPECT_EQ(m1->ListNo, 0);
    EXPECT_EQ(m2->ListNo, 0); // equal numbering shares one list style
    EXPECT_TRUE(m1->Reset);
    EXPECT_FALSE(m2->Reset); // only the first restarts
    EXPECT_TRUE(m3->Reset);  // after a paragraph without numbering
    // The third numbered paragraph restarts the numbering, yet it uses the same list style as the
    // first two.
    ASSERT_EQ(d.Style.ListStyles().Count(), 1);
    const TRVListLevel& level = d.Style.ListStyles().Items(0).Levels().Items(0);
    EXPECT_EQ(level.ListType(), TRVListType::rvlstBullet);
    EXPECT_EQ(level.MarkerAlignment(), TRVMarkerAlignment::rvmaLeft);
    EXPECT_EQ(level.FormatString(), u"\u00B7"); // the text before, in the font's code page
    // 360 twips are 24 pixels. The first-line indent of -360 takes all of it back, which puts the
    // marker at 0.
    EXPECT_EQ(level.LeftIndent(), 24);
    EXPECT_EQ(level.MarkerIndent(), 0);
    EXPECT_EQ(level.FirstIndent(), 0); // no hanging: the larger of 0 and indent + first indent
    EXPECT_EQ(items[7].substr(items[7].find(':')), ":none"); // a level outside 1..11 makes no marker
    EXPECT_NE(d.Doc.GetItem(7)->StyleNo, rvsnListMarker);
    EXPECT_TRUE(d.RoundTrips());
}

TEST(RVRTFImport, ListTableOverrideStartsOnce) {
    ImportDoc d;
    // In \leveltext the first byte is a length, and a byte below it that equals a level number
    // stands for that level's number: \'02\'00. is two characters, the number of level 0 and a
    // dot. The first override replaces the start value 1 by 5; the second names list 99, which the
    // list table does not hold.
    const std::string lists =
        "{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}"
        "\\fi-360\\li720}{\\listlevel\\levelnfc4\\levelstartat1{\\leveltext\\'03(\\'01);}\\fi-360\\li1440}\\listid10}}"
        "{\\*\\listoverridetable{\\listoverride\\listid10\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat5}\\ls1}"
        "{\\listoverride\\listid99\\ls2}}";
    ASSERT_EQ(d.Import(kHead + lists + "\\pard\\ls1\\ilvl0\\fi-360\\li720 a\\par b\\par\\pard\\ls1\\ilvl1 c\\par"
                                       "\\pard\\ls2 d\\par}"),
              EC::rtf_ec_OK);
    // Three marker and text pairs for a, b and c, then d without a marker: 3 * 2 + 1 = 7.
    ASSERT_EQ(d.Doc.ItemCount(), 7);
    const auto* a = dynamic_cast<const TRVMarkerItemInfo*>(d.Doc.GetItem(0));
    const auto* b = dynamic_cast<const TRVMarkerItemInfo*>(d.Doc.GetItem(2));
    const auto* c = dynamic_cast<const TRVMarkerItemInfo*>(d.Doc.GetItem(4));
    ASSERT_TRUE(a && b && c);
    // 5 comes from the override and takes precedence over the \levelstartat1 of the list itself.
    EXPECT_EQ(a->StartFrom, 5);
    EXPECT_TRUE(a->Reset);
    EXPECT_FALSE(b->Reset); // the override's start belongs to its first paragraph
    EXPECT_EQ(c->Level, 1);
    EXPECT_EQ(d.Text(6), "d"); // an override naming no list gives no marker
    ASSERT_EQ(d.Style.ListStyles().Count(), 1);
    const TRVListInfo& list = d.Style.ListStyles().Items(0);
    ASSERT_EQ(list.Levels().Count(), 2);
    EXPECT_EQ(list.Levels().Items(0).ListType(), TRVListType::rvlstDecimal);
    EXPECT_EQ(list.Levels().Items(0).FormatString(), u"%s.");
    EXPECT_EQ(list.Levels().Items(1).ListType(), TRVListType::rvlstLowerAlpha);
    // The number of the second level is argument 1 of the format string, counted from 0, so it
    // needs an explicit index. The first level's format above can use a bare %s.
    EXPECT_EQ(list.Levels().Items(1).FormatString(), u"(%1:s)");
    EXPECT_EQ(list.Levels().Items(0).LeftIndent(), 48);
    // The displayed numbers show the start value and the resets working together: 5 from the
    // override, then 6 because b does not restart, then "(a)" because the second level has its own
    // count.
    EXPECT_EQ(a->DisplayString, u"5.");
    EXPECT_EQ(b->DisplayString, u"6.");
    EXPECT_EQ(c->DisplayString, u"(a)");
    EXPECT_TRUE(d.RoundTrips());
}

TEST(RVRTFImport, Pictures) {
    ImportDoc d;
    // The wanted size is 3000 by 1500 twips, or 200 by 100 pixels, and the scale of 50 percent
    // halves it to 100 by 50. The second picture gives no size, the third is of a type that cannot
    // be loaded, and the fourth lies in a field's result.
    ASSERT_EQ(d.Import(kHead + "a{\\pict\\pngblip\\picscalex50\\picscaley50\\picwgoal3000\\pichgoal1500 " + kPngHex +
                       "}{\\pict\\pngblip " + kPngHex + "}{\\pict\\macpict 00}"
                       "{\\field{\\*\\fldinst HYPERLINK \"http://x.org/\"}{\\fldrslt{\\pict\\pngblip " + kPngHex + "}}}}"),
              EC::rtf_ec_OK);
    ASSERT_EQ(d.Doc.ItemCount(), 5);
    const auto* scaled = dynamic_cast<const TRVGraphicItemInfo*>(d.Doc.GetItem(1));
    ASSERT_TRUE(scaled);
    // A picture in running text continues the paragraph and does not start one.
    EXPECT_TRUE(scaled->SameAsPrev());
    EXPECT_EQ(scaled->ImageWidth, 100);
    EXPECT_EQ(scaled->ImageHeight, 50);
    const auto* plain = dynamic_cast<const TRVGraphicItemInfo*>(d.Doc.GetItem(2));
    EXPECT_EQ(plain->ImageWidth, 0); // shown at its own size
    EXPECT_STREQ(plain->Image->ClassName(), "TPngImage");
    // A picture type without a class: the style sheet's invalid picture.
    const auto* invalid = dynamic_cast<const TRVGraphicItemInfo*>(d.Doc.GetItem(3));
    ASSERT_TRUE(invalid && invalid->Image);
    // A picture inside a hyperlink: a hot picture with the target as its tag.
    const TCustomRVItemInfo* hot = d.Doc.GetItem(4);
    // The link shows in the kind of item here, because a picture has no text style that could
    // carry the jump.
    EXPECT_EQ(hot->StyleNo, rvsnHotPicture);
    EXPECT_EQ(hot->Tag.AsString(), u"http://x.org/");
    ImportDoc ignored;
    ignored.Props().SetIgnorePictures(true);
    ASSERT_EQ(ignored.Import(kHead + "a{\\pict\\pngblip " + kPngHex + "}b}"), EC::rtf_ec_OK);
    // The skipped picture leaves nothing between a and b, so they join into one item.
    EXPECT_EQ(ignored.Items(), Lines{"6/0:ab"});
    EXPECT_TRUE(d.RoundTrips());
}

TEST(RVRTFImport, PageBreaksBookmarksAndLineBreaks) {
    ImportDoc d;
    ASSERT_EQ(d.Import(kHead + "a\\page b\\line c{\\*\\bkmkstart mark}{\\*\\bkmkend mark}d\\par}"), EC::rtf_ec_OK);
    // The letters c and d have the same style and would normally be one item. The bookmark between
    // them splits the text, since a checkpoint belongs to a whole item and has to sit at the start
    // of d.
    EXPECT_EQ(d.Items(), (Lines{"6/0:a", "6/0^:b", "6/0|:c", "6/0+:d"}));
    ASSERT_TRUE(d.Doc.GetItem(3)->Checkpoint);
    EXPECT_EQ(d.Doc.GetItem(3)->Checkpoint->Name, u"mark");
    // \bkmkstart makes the checkpoint; the matching \bkmkend adds no second one.
    EXPECT_EQ(d.Doc.CPCount(), 1);
    ImportDoc paragraphs;
    paragraphs.Props().SetLineBreaksAsParagraphs(true);
    ASSERT_EQ(paragraphs.Import(kHead + "a\\line b}"), EC::rtf_ec_OK);
    // With this option \line separates paragraphs, so the second entry has no "|".
    EXPECT_EQ(paragraphs.Items(), (Lines{"6/0:a", "6/0:b"}));
    ImportDoc noMarks;
    noMarks.Props().SetIgnoreBookmarks(true);
    ASSERT_EQ(noMarks.Import(kHead + "{\\*\\bkmkstart mark}d}"), EC::rtf_ec_OK);
    EXPECT_FALSE(noMarks.Doc.GetItem(0)->Checkpoint);
    EXPECT_TRUE(d.RoundTrips());
}

TEST(RVRTFImport, InsertedItemsAfterATableStartAParagraph) {
    // Damaged RTF (a fuzz finding) whose text goes on after a table's row; inserted for an editor with
    // specified styles and 8-bit text, an item continued the table's line.
    const std::string rtf = "{\\rtr\xB0""f1 {\\\\wb{\\st Hv hid\xA2""ttbl\\cell e\\cell\\row\\inap\xB2""0\\picw2x3000\\intbl c\\cell d\\cell\\pich2\\wbmbitspiwbmpl b\\cell\\row\\p,rd c}l b\\cel|\\row\\p,rd c}l b\\cel|\\row\\p,r\\p,rd c}lanes\x9F""\\wbmwidthbytes2 c000400\xAC""}}";
    ImportDoc d;
    // With a number set here, a tab in the text is read as spaces and makes no tab item.
    d.Style.SetSpacesInTab(4);
    d.Props().SetTextStyleMode(TRVReaderStyleMode::rvrsUseSpecified);
    d.Props().SetParaStyleMode(TRVReaderStyleMode::rvrsUseSpecified);
    d.Props().SetTextStyleNo(1);
    d.Props().SetParaStyleNo(1);
    d.Props().SetUnicodeMode(TRVReaderUnicode::rvruNoUnicode);
    d.Props().SetSkipHiddenText(true);
    // Items on both sides of the insertion point let the loop below see how the inserted items
    // join what was there before.
    d.Doc.AddNL(u"before", 0, 0);
    d.Doc.AddNL(u"after", 0, 0);
    TReadOnlyMemoryStream s(rtf);
    int index = 1;
    // The result is not compared, because the input is damaged on purpose and the test is about
    // where the items end up.
    d.Props().InsertFromStreamEd(s, d.Doc, index);
    int tables = 0;
    for (int i = 1; i < d.Doc.ItemCount(); ++i) {
        // The previous item is tested for taking the full width, as a table does. The loop starts
        // at 1 so that there is a previous item.
        if (!d.Doc.GetItem(i - 1)->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth)) continue;
        ++tables;
        // Neither continuing the line nor following a line break is allowed after such an item;
        // the next one has to open a paragraph.
        EXPECT_FALSE(d.Doc.GetItem(i)->SameAsPrev() || d.Doc.GetItem(i)->BR()) << "item " << i;
    }
    // Without this check the test would also pass if the import had built no table and the loop
    // had compared nothing.
    EXPECT_GT(tables, 0);
}

TEST(RVRTFImport, InsertingForAnEditorAndErrors) {
    ImportDoc d;
    d.Doc.AddNL(u"first", 0, 0);
    d.Doc.AddNL(u"last", 0, 0);
    const std::string rtf = kHead + "x\\par y}";
    TReadOnlyMemoryStream s(rtf);
    int index = 1;
    EXPECT_EQ(d.Props().InsertFromStreamEd(s, d.Doc, index), EC::rtf_ec_OK);
    // The index goes in as the place to insert and comes back as that of the last inserted item: x
    // is at 1 and y at 2.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(d.Items(), (Lines{"0/0:first", "6/0:x", "6/0:y", "0/0:last"}));
    // Items placed before an error stay, the text read of the paragraph the error came in too; the styles
    // they added as well.
    ImportDoc broken;
    // The input stops at an invalid hex pair, with b still pending and the document group not
    // closed.
    EXPECT_EQ(broken.Import(kHead + "a\\par b\\'zz"), EC::rtf_ec_InvalidHex);
    EXPECT_EQ(broken.Items(), (Lines{"6/0:a", "6/0:b"}));
    EXPECT_EQ(broken.Props().ErrorCode(), EC::rtf_ec_InvalidHex);
    EXPECT_TRUE(broken.RoundTrips());
    // Without RTF options there is nothing to read with.
    struct NoProps : TRVRootData {
        // A host without read options must get an error code back and not have the null pointer
        // used.
        TRVRTFReaderProperties* GetRTFReadProperties() const override { return nullptr; }
    } none;
    TReadOnlyMemoryStream empty("{\\rtf1 x}");
    EXPECT_EQ(none.LoadRTFFromStream(empty), EC::rtf_ec_Assertion);
}

TEST(RVRTFImport, DerivedOptionsReadWithTheirOwnReaderClass) {
    // Static because a member function of a local class cannot use the automatic variables of the
    // function around it.
    static int made = 0;
    struct TMyReader : TRVRTFReader {
        TMyReader() { ++made; }
    };
    struct TMyProps : TRVRTFReaderProperties {
        // The options class hands out a function that makes the reader. The inner pointer is
        // converted to the base type explicitly, so the lambda's return type is the one that the
        // reader class expects.
        TRVRTFReaderClass GetRVRTFReaderClass() const override {
            return [] { return std::unique_ptr<TRVRTFReader>(std::make_unique<TMyReader>()); };
        }
    };
    struct Host : TRVRootData {
        using TRVRootData::TRVRootData;
        TMyProps Props;
        // The getter is const but returns options that may be changed, so the constness of the
        // member has to be cast away.
        TRVRTFReaderProperties* GetRTFReadProperties() const override { return const_cast<TMyProps*>(&Props); }
    };
    TRVStyle style;
    Host doc(&style);
    TReadOnlyMemoryStream s("{\\rtf1 salt\\par}");
    ASSERT_EQ(doc.LoadRTFFromStream(s), EC::rtf_ec_OK);
    // One load makes one reader. A 0 would mean that the base class was used in place of the
    // derived one.
    EXPECT_EQ(made, 1);
    ASSERT_GE(doc.ItemCount(), 1);
    EXPECT_EQ(doc.GetItemTextW(0), u"salt");
}

TEST(RVRTFImport, DocumentParameters) {
    ImportDoc d;
    // Set before the import, since the page settings are read as part of it.
    d.Props().SetReadDocParameters(true);
    ASSERT_EQ(d.Import("{\\rtf1\\paperw11906\\paperh16838\\margl1440\\margr720\\landscape\\viewkind1\\viewscale150"
                       "{\\info{\\title T}{\\author A}}\\ftnrstcont x}"),
              EC::rtf_ec_OK);
    const TRVDocParameters* p = d.Doc.GetDocParameters(false);
    ASSERT_TRUE(p);
    // Page sizes and margins are kept in inches, 1440 twips each, so the right margin of 720
    // becomes 0.5. The tolerance covers the rounding of the division.
    EXPECT_NEAR(static_cast<double>(p->PageWidth), 11906.0 / 1440, 1e-9);
    EXPECT_NEAR(static_cast<double>(p->LeftMargin), 1.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(p->RightMargin), 0.5, 1e-9);
    EXPECT_EQ(p->Orientation, TPrinterOrientation::poLandscape);
    EXPECT_EQ(p->ZoomPercent, 150);
    EXPECT_EQ(p->Title, u"T");
    EXPECT_EQ(p->Author, u"A");
    // \ftnrstcont asks for footnote numbers that run on through the document, so they must not
    // restart on each page.
    EXPECT_FALSE(d.Style.FootnotePageReset());
}

// The paragraphs of a note's text.
Lines NoteText(const TCustomRVItemInfo* item) {
    const auto* note = dynamic_cast<const TCustomRVNoteItemInfo*>(item);
    // A wrong item gives a text that no test expects, so the comparison fails with a readable
    // message and no null pointer is used.
    if (!note) return {"not a note"};
    // The note's own mark leaves no trace in this text: the first footnote gives " Wheat.", with
    // the space that followed its mark. Paragraphs below differs in this and shows a mark as "#".
    return test::RTFOutline(note->Document()).Paragraphs();
}

TEST(RVRTFImport, FootnotesAndEndnotes) {
    ImportDoc d;
    // The three notes cover a mark before the group, the same with \ftnalt for an endnote and two
    // paragraphs of text, and a group with no mark before it, which still places a note.
    ASSERT_EQ(d.Import(kHead + "Flour{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} Wheat.}water\\par "
                       "Bake{\\super\\chftn}{\\footnote\\ftnalt\\pard\\plain{\\super\\chftn} Golden.\\par Hot.}.\\par "
                       "Serve{\\footnote No mark before.}\\par}"),
              EC::rtf_ec_OK);
    // The reference mark becomes the note, in the running text; the text after the group continues.
    EXPECT_EQ(d.Items(), (Lines{"6/0:Flour", "-203/0+:", "6/0+:water", "6/0:Bake", "-204/0+:", "6/0+:.", "6/0:Serve",
                                "-203/0+:"}));
    EXPECT_EQ(NoteText(d.Doc.GetItem(1)), Lines{" Wheat."});
    EXPECT_EQ(NoteText(d.Doc.GetItem(4)), (Lines{" Golden.", "Hot."}));
    EXPECT_EQ(NoteText(d.Doc.GetItem(7)), Lines{"No mark before."});
    // Footnotes count 1, 2 and the endnote i (lower roman); the mark inside a note shows its number.
    const auto* first = dynamic_cast<const TRVFootnoteItemInfo*>(d.Doc.GetItem(1));
    const auto* endnote = dynamic_cast<const TRVEndnoteItemInfo*>(d.Doc.GetItem(4));
    const auto* second = dynamic_cast<const TRVFootnoteItemInfo*>(d.Doc.GetItem(7));
    ASSERT_TRUE(first && endnote && second);
    EXPECT_EQ(first->Text, u"1");
    // The endnote stands between the two footnotes but counts in a sequence of its own, so this
    // footnote is 2 and not 3.
    EXPECT_EQ(second->Text, u"2");
    EXPECT_EQ(endnote->Text, u"i");
    EXPECT_EQ(endnote->SeqName, kRVEndnoteSeqName);
    // The \chftn inside the endnote is an item of its own at the start of the note's text, and it
    // prints the number of the note that holds it.
    const auto* mark = dynamic_cast<const TRVNoteReferenceItemInfo*>(endnote->Document().GetItem(0));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->GetPrintedText(), u"i");
    // The superscript of the mark stays with the note.
    EXPECT_EQ(d.Style.TextStyles().Items(first->GetTextStyleNo()).SubSuperScriptType(), TRVSubSuperScriptType::rvsssSuperScript);
    EXPECT_TRUE(d.RoundTrips());
}

TEST(RVRTFImport, NoteEdgeCases) {
    // A mark inside the note moves the last reference: \ftnalt still turns the note itself into an
    // endnote, with the text read so far.
    ImportDoc d;
    ASSERT_EQ(d.Import(kHead + "a{\\footnote{\\chftn}before\\ftnalt after}\\par}"), EC::rtf_ec_OK);
    ASSERT_EQ(d.Doc.ItemCount(), 2);
    EXPECT_EQ(d.Doc.GetItem(1)->StyleNo, rvsnEndnote);
    // The text on both sides of \ftnalt is in one paragraph, so turning the footnote into an
    // endnote halfway lost nothing already read.
    EXPECT_EQ(NoteText(d.Doc.GetItem(1)), Lines{"beforeafter"});
    EXPECT_TRUE(d.RoundTrips());
    // \ftnalt outside a note and a note inside a note are ignored; a mark without a note stays a mark.
    ImportDoc e;
    ASSERT_EQ(e.Import(kHead + "a\\ftnalt b{\\chftn}{\\footnote x{\\footnote y}z}\\par c{\\chftn}\\par}"), EC::rtf_ec_OK);
    // Style number -203 is a footnote and -205 a bare reference mark. The mark before the group
    // became the note, and the one after c has no note to become.
    EXPECT_EQ(e.Items(), (Lines{"6/0:ab", "-203/0+:", "6/0:c", "-205/0+:"}));
    EXPECT_EQ(NoteText(e.Doc.GetItem(1)), Lines{"xz"});
    EXPECT_TRUE(e.RoundTrips());
    // IgnoreNotes: the group and the marks are dropped.
    ImportDoc ignored;
    ignored.Props().SetIgnoreNotes(true);
    ASSERT_EQ(ignored.Import(kHead + "Flour{\\chftn}{\\footnote x}water\\par}"), EC::rtf_ec_OK);
    // Dropping both the mark and the group leaves one unbroken run of text.
    EXPECT_EQ(ignored.Items(), Lines{"6/0:Flourwater"});
}

TEST(RVRTFImport, AfterReadNoteGetsTheNote) {
    struct Host : TRVRootData {
        using TRVRootData::TRVRootData;
        // The calls are recorded and checked after the load, so the test also shows that the item
        // numbers handed over still find the notes once reading has finished.
        std::vector<std::pair<TCustomRVData*, int>> Read;
        void AfterReadNote(TCustomRVData& rvData, int itemNo) override { Read.emplace_back(&rvData, itemNo); }
    };
    TRVStyle style;
    Host doc(&style);
    doc.AddNL(u"before", 0, 0);
    const std::string rtf = kHead + "a{\\footnote x}b{\\footnote\\ftnalt y}\\par}";
    TReadOnlyMemoryStream s(rtf);
    ASSERT_EQ(doc.LoadRTFFromStream(s), EC::rtf_ec_OK);
    ASSERT_EQ(doc.Read.size(), 2u);
    for (const auto& [rvData, itemNo] : doc.Read) {
        EXPECT_EQ(rvData, &doc);
        EXPECT_TRUE(dynamic_cast<TCustomRVNoteItemInfo*>(doc.GetItem(itemNo))) << itemNo;
    }
    // The \ftnalt of the second note must have taken effect in the finished document, so the item
    // found here is an endnote.
    EXPECT_EQ(doc.GetItem(doc.Read[1].second)->StyleNo, rvsnEndnote);
}

// The paragraphs of a document (a cell, a note text): the text of its text items, "|" where a line
// breaks, "#" for a note reference.
Lines Paragraphs(const TCustomRVData& doc) {
    Lines out;
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = doc.GetItem(i);
        // An item opens an entry unless it continues the line or follows a line break. An item
        // with empty text opens one as well, which is how empty paragraphs become visible as "".
        if (!item->SameAsPrev() && !item->BR()) out.emplace_back();
        // Keeps back() valid below when the very first item claims to continue a line or follow a
        // break.
        if (out.empty()) out.emplace_back();
        if (item->BR()) out.back() += "|";
        if (item->IsText())
            out.back() += Utf16ToUtf8(RawTextToString(item->ItemText, item->IsUnicode(), doc.GetItemCodePage(i)));
        else if (item->StyleNo == rvsnNoteReference) out.back() += "#";
    }
    return out;
}

// The last paragraph of a table cell or a note text needs no mark of its own: the text after the last
// \par (or \line) is one more paragraph (or line) even when it is empty, as LibreOffice reads these
// cells and notes. A cell or note without a mark at its end keeps its paragraphs.
TEST(RVRTFImport, CellAndNoteEndsCloseTheirLastParagraph) {
    ImportDoc d;
    // The cells end after \par, after a lone \par, directly after text, after \line and with
    // nothing at all. The notes end in the same ways, one of them with two \par in a row.
    ASSERT_EQ(d.Import(kHead + "\\trowd\\cellx1000\\cellx2000\\cellx3000\\cellx4000\\cellx5000"
                               "\\pard\\intbl a\\par \\pard\\intbl \\cell \\pard\\intbl \\par \\pard\\intbl \\cell "
                               "\\pard\\intbl b\\cell \\pard\\intbl c\\line \\cell \\pard\\intbl \\cell\\row "
                               "\\pard X{\\footnote\\pard\\chftn one\\par }Y{\\footnote\\pard\\chftn three}"
                               "Z{\\footnote\\pard\\chftn four\\par\\pard\\par }W{\\footnote\\pard\\chftn n\\line }\\par}"),
              EC::rtf_ec_OK);
    ASSERT_EQ(d.Doc.GetItem(0)->StyleNo, rvsnTable);
    auto* table = static_cast<TRVTableItemInfo*>(d.Doc.GetItem(0));
    ASSERT_EQ(table->ColCount(), 5);
    // Each \par adds one paragraph to the one that the cell's end closes: "a" with one \par gives
    // two, and the lone \par gives two empty ones. \line adds a line to the same paragraph, shown
    // as "c|".
    const std::vector<Lines> cells{{"a", ""}, {"", ""}, {"b"}, {"c|"}, {""}};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(Paragraphs(*table->GetCells(0, c)), cells[size_t(c)]) << "cell " << c;
    std::vector<Lines> notes;
    for (int i = 1; i < d.Doc.ItemCount(); ++i)
        if (const auto* note = dynamic_cast<const TCustomRVNoteItemInfo*>(d.Doc.GetItem(i)))
            notes.push_back(Paragraphs(note->Document()));
    // Counted in the same way: "four" is followed by two \par and so has two empty paragraphs
    // after it, while "three" has none.
    EXPECT_EQ(notes, (std::vector<Lines>{{"#one", ""}, {"#three"}, {"#four", "", ""}, {"#n|"}}));
    // The table opens the first entry and has no text to add to it. The notes add nothing either,
    // as they are neither text nor reference marks, so the four letters stand together.
    EXPECT_EQ(Paragraphs(d.Doc), (Lines{"", "XYZW"}));
}

TEST(RVRTFImport, SequenceFields) {
    // The stored result 9 matches none of the numbers expected below, so a field that kept its
    // result and was not counted would be noticed.
    auto seq = [](const std::string& code) { return "{\\field{\\*\\fldinst SEQ " + code + "}{\\fldrslt 9}}"; };
    const std::string rtf = kHead + "Figure " + seq("Figure") + seq("figure \\\\* ROMAN") + seq("Figure \\\\r 10") +
                            seq("Figure \\\\* alphabetic") + seq("Table") + seq("@footnote@") + seq("@ENDNOTE@") + "\\par}";
    ImportDoc d;
    ASSERT_EQ(d.Import(rtf), EC::rtf_ec_OK);
    // The text "Figure " and seven fields.
    ASSERT_EQ(d.Doc.ItemCount(), 8);
    struct Row {
        const char16_t* Name;
        TRVSeqType Type;
        const char16_t* Text;
    };
    // Names compare without case; the note sequences' names get "_" in front.
    const Row rows[] = {
        {u"Figure", TRVSeqType::rvseqDecimal, u"1"},     {u"figure", TRVSeqType::rvseqUpperRoman, u"II"},
        {u"Figure", TRVSeqType::rvseqDecimal, u"10"},    {u"Figure", TRVSeqType::rvseqLowerAlpha, u"k"},
        {u"Table", TRVSeqType::rvseqDecimal, u"1"},      {u"_@footnote@", TRVSeqType::rvseqDecimal, u"1"},
        {u"_@ENDNOTE@", TRVSeqType::rvseqDecimal, u"1"},
    };
    // Numbers follow from the order of the fields: 1, then 2 as II, then 10 set by the \r switch,
    // then 11, which is the letter k. Table and the two note names start at 1 because they count
    // apart. Item 0 is the text, hence i + 1.
    for (int i = 0; i < 7; ++i) {
        const auto* f = dynamic_cast<const TRVSeqItemInfo*>(d.Doc.GetItem(i + 1));
        ASSERT_TRUE(f) << i;
        // The name keeps the case it was written in, although "figure" and "Figure" share one
        // count.
        EXPECT_EQ(f->SeqName, rows[i].Name) << i;
        EXPECT_EQ(f->GetNumberType(), rows[i].Type) << i;
        EXPECT_EQ(f->Text, rows[i].Text) << i;
        EXPECT_TRUE(f->SameAsPrev()) << i;
    }
    const auto* reset = dynamic_cast<const TRVSeqItemInfo*>(d.Doc.GetItem(3));
    EXPECT_TRUE(reset->Reset);
    EXPECT_EQ(reset->StartFrom, 10);
    EXPECT_TRUE(d.RoundTrips());
    // IgnoreSequences keeps the fields' results as text.
    ImportDoc ignored;
    ignored.Props().SetIgnoreSequences(true);
    ASSERT_EQ(ignored.Import(kHead + "Figure " + seq("Figure") + "\\par}"), EC::rtf_ec_OK);
    // The result 9 joins the text before it, so no separate item is left for the field.
    EXPECT_EQ(ignored.Items(), Lines{"6/0:Figure 9"});
}

} // namespace
} // namespace brimlow
