// The RTF writer: text escaping, character and paragraph properties, the document frame, the item
// loop (paragraph breaks, bookmarks, hyperlinks, nesting levels), lists and the RTF of item kinds.
// Expected texts are written by hand from the RTF the writer is to produce.
#include <gtest/gtest.h>


#include "RVFTestSupport.h"
#include "platform/core/CodePage.h"
#include "platform/core/Random.h"
#include "richtext/formats/RVRTFWriter.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVDocParams.h"
#include "richtext/model/RVLabelItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVSeqItem.h"
#include "richtext/model/RVTabItem.h"
#include "richtext/model/RVTable.h"

namespace brimlow::test {
namespace rtf_writer_test {

constexpr TRVRTFOptions kDefaultRTF{TRVRTFOption::rvrtfDuplicateUnicode, TRVRTFOption::rvrtfSaveEMFAsWMF,
                                    TRVRTFOption::rvrtfSaveJpegAsJpeg};

// Saves the whole document as a top-level call: nesting level 0 and no shared tables, so the
// writer makes its own header. EXPECT_TRUE doesn't stop the test, so after a failed save the
// caller still compares whatever reached the stream. The default clWindow adds no entry to the
// colour table, which keeps the colour numbers the same from test to test.
std::string RTF(RVFDoc& d, TColor color = clWindow) {
    TMemoryStream s;
    EXPECT_TRUE(d.Doc.SaveRTFToStream(s, u"", false, 0, color, nullptr, nullptr, true, nullptr, nullptr));
    return std::string(s.View());
}

// The part of an RTF file after the header groups (the paragraphs).
std::string Body(const std::string& rtf) {
    // Three line ends in a row separate the header groups from the paragraphs, and 6 is their
    // length in characters. If the mark is absent the full text comes back, so a failing
    // expectation can still print it.
    const size_t p = rtf.find("\r\n\r\n\r\n");
    return p == std::string::npos ? rtf : rtf.substr(p + 6);
}

// Counts occurrences that don't overlap, because the search resumes after the whole match. The
// searched text must not be empty, or the position would never advance.
int Count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
    return n;
}

TEST(RTFWriterText, EscapingOfTextAndBytes) {
    struct Case {
        const char* Rule;
        std::u16string Text;
        // The page from which the \' bytes of a duplicate are taken. U+0431 is byte e1 in 1251,
        // while U+4E2D has no byte in 1252 and gives "?".
        int CodePage;
        bool Duplicate, RTFCode;
        std::string Expected;
    };
    const Case cases[] = {
        {"8-bit duplicate after \\u, named em dash", u"\u00E9\u2014x", 1252, true, false, "\\u233 \\'e9\\emdash x"},
        {"no duplicate without the option", u"\u0431", 1251, false, false, "\\u1073 "},
        {"a character the code page lacks becomes ?", u"\u4E2D", 1252, true, false, "\\u20013 ?"},
        {"a two-byte duplicate changes \\uc and restores it", u"\u4E2D", 936, true, false, "\\uc2\\u20013 \\'d6\\'d0\\uc1"},
        {"braces and backslashes are escaped", u"a\\{b}", 1252, true, false, "a\\\\\\{b\\}"},
        {"RTF code is written as it is", u"{\\b x}", 1252, true, true, "{\\b x}"},
        {"a control character as hexadecimal", u"\t", 1252, true, false, "\\'09"},
        {"named spaces and quotes", u"\u00A0\u2002\u201C\u00AD", 1252, false, false, "\\~{\\enspace }\\ldblquote \\-"},
        {"RTF code writes named characters as \\u", u"\u2014", 1252, false, true, "\\u8212 "},
        {"a duplicate byte is hexadecimal, never a named character", u"\u2022\u202F", 1252, true, false,
         "\\u8226 \\'95\\u8239 ?"},
    };
    for (const Case& c : cases) {
        TMemoryStream s;
        EscapeRTFText(s, c.Text, c.CodePage, c.Duplicate, false, c.RTFCode, false);
        EXPECT_EQ(std::string(s.View()), c.Expected) << c.Rule;
    }
    // The last argument chooses between names and bytes: with true, byte 95 becomes \bullet and A0
    // becomes \~, while E9 has no name and stays \'e9. With false, as in the next check, 95 is
    // written as \'95.
    EXPECT_EQ(EscapeRTFAnsiText("a\\{b}\x95\xA0\xE9", false, true), "a\\\\\\{b\\}\\bullet \\~\\'e9");
    EXPECT_EQ(EscapeRTFAnsiText("\x95", false, false), "\\'95");
    EXPECT_EQ(MakeRTFTextWDef(u"\u0431", 1251, false), "\\uc1\\u1073 \\'e1\\uc0")
        << "ForceANSI adds the duplicate; \\uc tells its length since it starts at 0";
    // A space and a full stop each become one underscore, while letters outside ASCII are kept.
    // Hyperlinks to a place in the document go through the same change, so both ends must agree on
    // it.
    EXPECT_EQ(MakeRTFBookmarkName(u"my point"), u"my_point");
    EXPECT_EQ(MakeRTFBookmarkName(u"Шаг 2.1"), u"Шаг_2_1");
}

// Text whose RTF is several times longer than the writer's 64 KiB output block: nothing lost or
// repeated where the block is passed on, and \uc still restored at the end.
TEST(RTFWriterText, LongTextIsEscapedWhole) {
    // Builds the expected text by plain repetition, independently of the writer's block handling.
    const auto repeat = [](const std::string& piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    std::u16string cyrillic, chinese = u"x";
    for (int i = 0; i < 30000; ++i) cyrillic += u"\u0431\\";
    for (int i = 0; i < 20000; ++i) chinese += u"\u4E2D";
    TMemoryStream a, b;
    EscapeRTFText(a, cyrillic, 1251, true, false, false, false);
    EXPECT_EQ(std::string(a.View()), repeat("\\u1073 \\'e1\\\\", 30000));
    EscapeRTFText(b, chinese, 936, true, false, false, false);
    EXPECT_EQ(std::string(b.View()), "x\\uc2" + repeat("\\u20013 \\'d6\\'d0", 20000) + "\\uc1");
}

TEST(RTFWriterText, CharacterPropertiesOfTextStyles) {
    TRVStyle style;
    // Maps six text style numbers to font 0, which is why the expected texts all begin with \f0,
    // whatever style number is passed.
    TRVIntegerList styleToFont(6, 0);
    TRVIntegerList colors;
    for (TColor c : {clWindowText, clBlack, clGreen}) colors.Add(static_cast<int32_t>(c));
    auto props = [&](const TCustomRVFontInfo& f, int styleNo) {
        TMemoryStream s;
        // 15 is the number of twips in a pixel at 96 dots per inch. The character spacing of 2 set
        // further down therefore comes out as \expndtw30.
        f.SaveRTFToStream(s, styleNo, 15, styleToFont, colors);
        return std::string(s.View());
    };
    EXPECT_EQ(props(style.TextStyles().Items(4), 4), "\\f0\\ul\\fs20\\cf2");
    struct Shift {
        int VShift, Size;
        const char* Expected;
    };
    // The shift is a percentage of the font size, written in half-points. 33% of 10 points is 6.6
    // half-points, so 7. 15% of 5 points is 1.5 and 25% is 2.5, and both give 2: an exact half
    // goes to the even number. A negative shift writes \dn with the positive amount.
    for (const Shift& c : {Shift{33, 10, "\\up7"}, Shift{-33, 10, "\\dn7"}, Shift{15, 5, "\\up2"}, Shift{25, 5, "\\up2"}}) {
        TFontInfo f;
        f.SetVShift(c.VShift);
        f.SetSize(c.Size);
        EXPECT_NE(props(f, 0).find(c.Expected), std::string::npos) << c.VShift << " " << c.Size;
    }
    TFontInfo f;
    f.SetStyle({TFontStyle::fsBold, TFontStyle::fsUnderline, TFontStyle::fsStrikeOut});
    f.SetUnderlineType(TRVUnderlineType::rvutDashDotted);
    f.SetUnderlineColor(clGreen);
    f.SetSubSuperScriptType(TRVSubSuperScriptType::rvsssSuperScript);
    f.SetCharScale(80);
    f.SetCharSpacing(2);
    f.SetStyleEx({TRVFontStyle::rvfsAllCaps});
    f.SetCharset(204);
    f.SetOptions({TRVTextOption::rvteoHidden});
    f.SetBackColor(clBlack);
    f.SetColor(clGreen);
    // The whole string is compared, so the order of the control words is fixed too. Charset 204
    // also produces \lang1049, and the size of 10 points is \fs20 because RTF counts half-points.
    EXPECT_EQ(props(f, 1),
              "\\f0\\b\\uldashd\\ulc2\\strike\\super\\charscalex80\\expndtw30\\caps\\lang1049\\v\\fs20\\chcbpat1\\cf2");
}

TEST(RTFWriterDocument, EmptyDocumentWritesNothing) {
    RVFDoc d;
    // The save still reports success, as the helper checks, but not even the header is written.
    EXPECT_EQ(RTF(d), "");
}

TEST(RTFWriterDocument, OneParagraphWithTheDefaultSheet) {
    RVFDoc d;
    d.Doc.SetRTFOptions(kDefaultRTF);
    d.Doc.AddNL(u"Hi", 0, 0);
    // The first entry is empty, so position 0 is the automatic colour and the listed ones count
    // from 1: blue is 2, red 6, yellow 7 and green 11. Later tests use these numbers in \cbpat2,
    // \brdrcf6 and \cf11, so a change of order here breaks them as well.
    const std::string colors =
        "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green255\\blue255;\\red0\\green255\\blue0;"
        "\\red255\\green0\\blue255;\\red255\\green0\\blue0;\\red255\\green255\\blue0;\\red255\\green255\\blue255;"
        "\\red0\\green0\\blue128;\\red0\\green128\\blue128;\\red0\\green128\\blue0;\\red128\\green0\\blue128;"
        "\\red128\\green0\\blue0;\\red128\\green128\\blue0;\\red128\\green128\\blue128;\\red192\\green192\\blue192;}";
    // Compares the complete file. The last paragraph is closed by "\par}" without a line end
    // before it, unlike the breaks between paragraphs, and no page size appears because
    // rvrtfSaveDocParameters is not among the options.
    EXPECT_EQ(RTF(d), "{\\rtf1\\ansi\\ansicpg1251\\uc1\\deff0\\deflang0\\deflangfe0{\\fonttbl{\\f0\\fnil Arial;}}" + colors +
                          "\r\n\r\n\r\n\\pard\\fi0\\li0\\ql\\ri0\\sb0\\sa0\\itap0 \\plain \\f0\\fs20 Hi\\par}");
    // A background colour that is not the window colour joins the colour table.
    EXPECT_NE(RTF(d, RGBColor(1, 2, 3)).find("\\red1\\green2\\blue3;}"), std::string::npos);
}

TEST(RTFWriterDocument, HeaderOptionsAndPageParameters) {
    RVFDoc d;
    // The style's code page gives \ansicpg1252, while the charset of text style 0, set on the next
    // line, gives the two default languages 1049. The two settings are independent.
    d.Style.SetDefCodePage(1252);
    d.Style.TextStyles().Items(0).SetCharset(204);
    d.Doc.SetRTFOptions({TRVRTFOption::rvrtfSaveDocParameters});
    d.Doc.AddNL(u"x", 0, 0);
    std::string rtf = RTF(d);
    // rfind with start 0 can match at the beginning alone, so a result of 0 means that the file
    // starts with this text.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\uc0\\deff0\\deflang1049\\deflangfe1049"
                        "\\paperw11906\\paperh16838\\margl1800\\margr1800\\margt1440\\margb1440\r\n{\\fonttbl",
                        0),
              0u)
        << rtf;
    EXPECT_NE(rtf.find("{\\f0\\fnil\\fcharset204 Arial;}"), std::string::npos) << "fonts of other charsets are separate";
    TRVDocParameters& p = *d.Doc.GetDocParameters(true);
    // Asking for the parameters with true changes the next save too: the view scale and the \info
    // group now follow the page size, which the first save already wrote.
    p.Title = u"Суп";
    rtf = RTF(d);
    EXPECT_NE(rtf.find("\\paperw11906\\paperh16838\\margl1800\\margr1800\\margt1440\\margb1440\\viewscale100\\viewzk0"
                       "{\\info{\\title {\\upr{\\'d1\\'f3\\'ef}{\\*\\ud \\u1057 \\u1091 \\u1087 }}}}\r\n"),
              std::string::npos)
        << rtf;
}

// A font whose charset number does not name its code page for other readers gets \cpg with that code
// page: the OEM charset stands for the OEM code page (866), the Macintosh one for the Macintosh code page
// (10007, where readers take the number for Mac Roman). Other fonts are written as before.
TEST(RTFWriterDocument, FontsWhoseCharsetDoesNotNameTheirCodePage) {
    RVFDoc d;
    // The four styles share one face name and differ in charset alone, yet each gets its own font,
    // \f1 to \f4, in the order of this list. The text itself uses style 0, so fonts enter the
    // table from the style sheet and not from use.
    for (uint8_t charset : {OEM_CHARSET, MAC_CHARSET, RUSSIAN_CHARSET, ANSI_CHARSET}) {
        TFontInfo& f = d.Style.TextStyles().Add();
        f.SetCharset(charset);
        f.SetFontName(u"Courier New");
    }
    d.Doc.AddNL(u"x", 0, 0);
    const std::string rtf = RTF(d);
    EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil\\fcharset255\\cpg866 Courier New;}"
                       "{\\f2\\fnil\\fcharset77\\cpg10007 Courier New;}{\\f3\\fnil\\fcharset204 Courier New;}"
                       "{\\f4\\fnil\\fcharset0 Courier New;}}"),
              std::string::npos)
        << rtf;
}

TEST(RTFWriterParagraphs, BreaksBetweenParagraphsAndLines) {
    RVFDoc d;
    d.Doc.SetRTFOptions(kDefaultRTF);
    // The arguments after the text are the text style and the paragraph style. A paragraph style
    // of -1 continues the current paragraph.
    d.Doc.AddNL(u"a", 0, 0);
    d.Doc.AddNL(u"b", 0, 0);
    d.Doc.AddNL(u"c", 0, 1);
    d.Doc.AddNL(u"d", 0, -1);
    // "d" was added with -1, as a continuation of "c". The BR option, together with clearing
    // SameAsPrev, puts it on a new line of the same paragraph, so it is written with \line and not
    // \par.
    d.Doc.GetItem(3)->ItemOptions.Include(TRVItemOption::rvioBR);
    d.Doc.GetItem(3)->SetSameAsPrev(false);
    const std::string body = Body(RTF(d));
    // A break is written in front of the paragraph it starts. "b" has the paragraph and text style
    // of "a" and repeats neither \pard nor \plain, while "c" has another paragraph style and
    // states \pard again, but keeps the character properties.
    EXPECT_EQ(body, "\\pard\\fi0\\li0\\ql\\ri0\\sb0\\sa0\\itap0 \\plain \\f0\\fs20 a"
                    "\r\n\\par b"
                    "\r\n\\par \\pard\\fi0\\li0\\qc\\ri0\\sb0\\sa0\\itap0 c"
                    "\r\n\\line d\\par}");
}

TEST(RTFWriterParagraphs, ParagraphProperties) {
    RVFDoc d;
    TParaInfo& p = d.Style.ParaStyles().Items(0);
    // The spacing is in percent: 150 gives \sl360, one and a half times the 240 of single spacing.
    // Indents are pixels times 15, so 10 becomes \fi150.
    p.SetLineSpacing(150);
    p.SetFirstIndent(10);
    p.SetLeftIndent(20);
    p.SetRightIndent(4);
    // The space before is 8 pixels, or 120 twips, but \sb90 is expected: the top border's offset
    // of 2 pixels, 30 twips, is taken off. The space after is 6 pixels, and with a bottom offset
    // of 0 it stays at \sa90.
    p.SetSpaceBefore(8);
    p.SetSpaceAfter(6);
    p.SetAlignment(TRVAlignment::rvaJustify);
    p.SetOptions({TRVParaOption::rvpaoKeepWithNext});
    // Levels count from 1 here and from 0 in RTF, so 2 is written as \outlinelevel1.
    p.SetOutlineLevel(2);
    p.SetBiDiMode(TRVBiDiMode::rvbdRightToLeft);
    p.Background().SetColor(clBlue);
    p.Border().SetStyle(TRVBorderStyle::rvbSingle);
    p.Border().SetColor(clRed);
    p.Border().SetWidth(1);
    p.Border().BorderOffsets().SetTop(2);
    // The order is left, top, right, bottom, so this shows top and bottom, and the expected text
    // has \brdrt and \brdrb alone.
    p.Border().VisibleBorders().SetValues(false, true, false, true);
    // The position of 100 pixels becomes \tx1500. The alignment \tqr and the leader \tldot must
    // come before \tx, since in RTF they describe the tab stop that follows.
    TRVTabInfo& tab = p.Tabs().Add();
    tab.SetPosition(100);
    tab.SetAlign(TRVTabAlign::rvtaRight);
    tab.SetLeader(u".");
    d.Doc.AddNL(u"x", 0, 0);
    const std::string body = Body(RTF(d));
    // Cuts the text before " \plain", which leaves the paragraph's properties without the
    // character ones.
    EXPECT_EQ(body.substr(0, body.find(" \\plain")),
              "\\pard\\sl360\\slmult1\\keepn\\fi150\\li300\\tqr\\tldot\\tx1500\\qj\\ri60\\rtlpar\\outlinelevel1\\cbpat2"
              "\\brdrbtw\\brdrt\\brsp30\\brdrs\\brdrcf6\\brdrw15\\brdrb\\brsp0\\brdrs\\brdrcf6\\brdrw15\\sb90\\sa90\\itap0");
}

TEST(RTFWriterParagraphs, NestingLevelsMarkParagraphs) {
    RVFDoc d;
    d.Doc.AddNL(u"x", 0, 0);
    // Level 1 is said with \intbl alone, while level 2 needs its number, \itap2. Level 0, seen in
    // the tests above, is \itap0.
    for (auto [level, mark] : {std::pair{1, "\\intbl "}, std::pair{2, "\\itap2 "}}) {
        // A nested call is handed its tables by the caller and writes no font or colour table of
        // its own, so the numbers it writes refer to lists held outside it.
        TRVRTFTables tables;
        tables.ColorList.Add(static_cast<int32_t>(clWindowText));
        TMemoryStream s;
        ASSERT_TRUE(d.Doc.SaveRTFToStream(s, u"", false, level, clNone, nullptr, &tables, false, nullptr, nullptr));
        const std::string body(s.View());
        EXPECT_NE(body.find(std::string("\\sa0") + mark), std::string::npos) << body;
        EXPECT_EQ(body.find("\\rtf1"), std::string::npos) << "a nested call writes no header";
        EXPECT_EQ(body.find("\\par "), std::string::npos) << "the first paragraph writes no \\par";
        EXPECT_EQ(body.substr(body.size() - 2), " x") << "a nested call writes no final \\par";
    }
}

TEST(RTFWriterParagraphs, BookmarksAndHyperlinks) {
    RVFDoc d;
    d.Doc.SetOptions(d.Doc.GetOptions() | TRVOption::rvoTagsArePChars);
    // A checkpoint belongs to the item added after it. This one goes to "a" and the unnamed one
    // below goes to "b".
    d.Doc.AddNamedCheckpointExTag(u"my point", false, TRVTag());
    d.Doc.AddNL(u"a", 0, 0);
    d.Doc.AddNamedCheckpointExTag(u"", false, TRVTag());
    d.Doc.AddNL(u"b", 3, -1);
    // The leading # marks a place in the document: it is dropped, the rest is turned into a
    // bookmark name, "Part_2", and the field gets the \l switch.
    d.Doc.AddNLTag(u"go", 4, -1, TRVTag::FromString(u"#Part 2"));
    d.Doc.AddNLTag(u"web", 4, -1, TRVTag::FromString(u"http://x/?a=\"b\""));
    // No item follows, so this checkpoint stands at the end of the document. It is the third, and
    // as unnamed ones are numbered from 0 with the named one counted, it gets number 2.
    d.Doc.AddNamedCheckpointExTag(u"", false, TRVTag());
    const std::string body = Body(RTF(d));
    EXPECT_NE(body.find("{\\*\\bkmkstart my_point}{\\*\\bkmkend my_point}"), std::string::npos) << body;
    EXPECT_NE(body.find("{\\*\\bkmkstart RaveDoveCheckpoint1}{\\*\\bkmkend RaveDoveCheckpoint1}"), std::string::npos)
        << "unnamed bookmarks count every bookmark before them";
    EXPECT_NE(body.find("{\\*\\bkmkstart RaveDoveCheckpoint2}"), std::string::npos) << "the checkpoint after the end";
    // The field's own switch is \l, and its backslash has to be escaped inside RTF, hence \\l in
    // the file and four backslashes here. The link's text carries its full properties inside
    // \fldrslt, with green as colour 11.
    EXPECT_NE(body.find("{\\field{\\*\\fldinst HYPERLINK \\\\l \"Part_2\"}{\\fldrslt \\plain \\f0\\ul\\fs20\\cf11 go}}"),
              std::string::npos)
        << body;
    // Quotes in the target become %22, because the target itself stands between quotes in the
    // field instruction.
    EXPECT_NE(body.find("HYPERLINK \"http://x/?a=%22b%22\"}"), std::string::npos) << body;
}

TEST(RTFWriterItems, NonTextItems) {
    RVFDoc d;
    d.Doc.AddNL(u"a", 0, 0);
    auto tab = std::make_unique<TRVTabItemInfo>(&d.Doc);
    tab->StyleNo = rvsnTab;
    // -1 keeps the tab in the paragraph of "a", so it is written straight after the text without a
    // break.
    tab->ParaNo = -1;
    d.Doc.AddItemR({}, std::move(tab));
    auto brk = std::make_unique<TRVBreakItemInfo>(&d.Doc, 2, TRVBreakStyle::rvbsLine, clRed);
    d.Doc.AddItemR({}, std::move(brk));
    // The last two arguments are the start value 5 and the reset flag. They give the \r 5 switch,
    // and the roman type turns the stored result into V.
    auto seq = std::make_unique<TRVSeqItemInfo>(&d.Doc, u"Fig", TRVSeqType::rvseqUpperRoman, 0, 5, true);
    d.Doc.AddItem(u"", std::move(seq));
    const std::string body = Body(RTF(d));
    EXPECT_NE(body.find("a\\tab "), std::string::npos) << body;
    // The line (2 pixels, red: colour 6) is a bordered paragraph that the next paragraph's "\\par" ends;
    // that paragraph states its properties again, though its style is the one before the line.
    EXPECT_NE(body.find("\r\n\\par \\pard\\plain\\fs6\\brdrb\\brdrs\\brdrw30\\brdrcf6\r\n\\par \\pard\\fi0\\li0"),
              std::string::npos)
        << body;
    // One \par begins the line's paragraph and one ends it. The \par that closes the document is
    // followed by a brace and not a space, so it isn't counted.
    EXPECT_EQ(Count(body, "\\par "), 2) << "no empty paragraph after the line";
    EXPECT_NE(body.find("{\\field{\\*\\fldinst {SEQ Fig \\\\* ROMAN \\\\r 5 \\\\* MERGEFORMAT }}{\\fldrslt {V}}}"),
              std::string::npos)
        << body;
}

TEST(RTFWriterItems, NotesWriteTheirTextAtTheirOwnLevel) {
    RVFDoc d;
    d.Doc.AddNL(u"a", 0, 0);
    auto note = std::make_unique<TRVFootnoteItemInfo>(&d.Doc);
    note->Document().AddNL(u"inner", 0, 0);
    // The mark of the note stays in the paragraph of "a", while the note's text is a document of
    // its own, filled above.
    note->ParaNo = -1;
    d.Doc.AddItem(u"", std::move(note));
    auto endnote = std::make_unique<TRVEndnoteItemInfo>(&d.Doc);
    endnote->Document().AddNL(u"end", 0, 0);
    endnote->ParaNo = -1;
    d.Doc.AddItem(u"", std::move(endnote));
    const std::string rtf = RTF(d);
    // With an endnote in the document the header defines the separators of both kinds of note,
    // endnotes first.
    EXPECT_NE(rtf.find("\\fet2{\\*\\aftnsep\\pard\\plain\\chftnsep }{\\*\\aftnsepc\\pard\\plain\\chftnsepc}"
                       "\\fet2{\\*\\ftnsep\\pard\\plain\\chftnsep }{\\*\\ftnsepc\\pard\\plain\\chftnsepc}"),
              std::string::npos);
    // The inner document is written like a nested one: it starts with \pard without a \par before
    // it, and the group closes right after the text. Its paragraphs are still at level 0, unlike
    // those in a table cell.
    EXPECT_NE(rtf.find("\\chftn{\\footnote \r\n\\pard\\fi0\\li0\\ql\\ri0\\sb0\\sa0\\itap0 \\plain \\f0\\fs20 inner}"),
              std::string::npos)
        << rtf;
    // An endnote uses the same \footnote destination and differs by the added \ftnalt.
    EXPECT_NE(rtf.find("\\chftn{\\footnote\\ftnalt \r\n"), std::string::npos) << rtf;
}

// Gives each test a fresh document with two lists: number 0 has three decimal levels and number 1
// has a single bullet level. Tests add list paragraphs through AddItem and then save.
class RTFWriterLists : public ::testing::Test {
protected:
    void SetUp() override {
        // The writer draws list ids at random, so a fixed seed makes each run write the same ones.
        SetRandSeed(7);
        TRVListInfo& numbered = d.Style.ListStyles().Add();
        for (int i = 0; i < 3; ++i) {
            TRVListLevel& level = numbered.Levels().Add();
            level.SetListType(TRVListType::rvlstDecimal);
            // %0:s stands for the number at the first level and %1:s for the one at the second. A
            // marker at the second level therefore shows both, as in "1.1".
            level.SetFormatString(i == 0 ? u"%0:s." : u"%0:s.%1:s");
            level.SetOptions({TRVListLevelOption::rvloLevelReset});
        }
        TRVListLevel& bullet = d.Style.ListStyles().Add().Levels().Add();
        bullet.SetListType(TRVListType::rvlstBullet);
        bullet.SetFormatString(u"\u00B7");
    }
    // Adds one list paragraph: the marker first, then its text with -1 so that both share the
    // paragraph. The marker must be in the document before it is registered, because
    // AddMarkerInList takes its index. Note that reset comes before startFrom here but after it in
    // the marker's constructor.
    void AddItem(int listNo, int level, bool reset, int startFrom) {
        d.Doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&d.Doc, listNo, level, startFrom, reset));
        d.Doc.AddMarkerInList(d.Doc.ItemCount() - 1);
        d.Doc.AddNL(u"item", 0, -1);
    }
    RVFDoc d;
};

TEST_F(RTFWriterLists, ListTableAndOverridesOfRestartingMarkers) {
    // Four paragraphs for four cases: plain numbering, a restart at 5 on the first level, a
    // restart at 3 on the second, and a restart asked of a bullet, which has no number to restart.
    AddItem(0, 0, false, 1);
    AddItem(0, 0, true, 5);
    AddItem(0, 1, true, 3);
    AddItem(1, 0, true, 9);
    const std::string rtf = RTF(d);
    EXPECT_EQ(Count(rtf, "{\\listlevel"), 10) << "a list of several levels writes 9, a one-level list 1";
    EXPECT_EQ(Count(rtf, "\\listsimple1"), 1);
    // \leveltext starts with its length: \'02 covers the placeholder \'00 and the full stop.
    // \levelnumbers gives the positions of the placeholders, here 1. The text of the second level
    // has length 3, with placeholders at 1 and 3.
    EXPECT_NE(rtf.find("{\\listlevel\\levelnfc0\\leveljc0\\li0\\fi0\\jclisttab\\tx150\\levelstartat1"
                       "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}"),
              std::string::npos)
        << rtf;
    EXPECT_NE(rtf.find("{\\leveltext\\'03\\'00.\\'01;}{\\levelnumbers\\'01\\'03;}"), std::string::npos);
    EXPECT_NE(rtf.find("\\levelnfc23"), std::string::npos);
    // The list ids the list table drew, in list order.
    std::vector<std::string> ids;
    // The override table repeats the list ids, so the search is limited to the text before it.
    // Each id runs from the end of "\listid", 7 characters, to the next brace.
    const std::string table = rtf.substr(0, rtf.find("{\\*\\listoverridetable"));
    for (size_t p = table.find("\\listid"); p != std::string::npos; p = table.find("\\listid", p + 1))
        ids.push_back(table.substr(p + 7, table.find('}', p) - p - 7));
    // Stops the test on a wrong count, since both ids are read by index below.
    ASSERT_EQ(ids.size(), 2u);
    // Overrides: list 0, its two restarting markers, list 1 (its restarting bullet has none).
    const std::string overrides =
        "{\\*\\listoverridetable\r\n"
        "{\\listoverride\\listid" + ids[0] + "\\listoverridecount0\\ls1}\r\n"
        "{\\listoverride\\listid" + ids[0] + "\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat5}\\ls2}\r\n"
        "{\\listoverride\\listid" + ids[0] +
        "\\listoverridecount2{\\lfolevel}{\\lfolevel\\listoverridestartat\\levelstartat3}\\ls3}\r\n"
        "{\\listoverride\\listid" + ids[1] + "\\listoverridecount0\\ls4}\r\n}\r\n";
    // The override count is the marker's level plus one. The restart on the second level has count
    // 2, with an empty \lfolevel for the untouched first level before the one that starts at 3.
    EXPECT_NE(rtf.find(overrides), std::string::npos) << rtf;
    // The markers: list 0's own number, its restarts, list 1's own number.
    const std::string body = rtf.substr(rtf.find("\\pard"));
    // Collects what follows each "\tab}\ls", 8 characters, up to the next space: the override
    // number and the level. The numbers are the \ls values of the override table, so the bullet
    // uses 4, its list's own entry.
    std::vector<std::string> numbers;
    for (size_t p = body.find("\\tab}\\ls"); p != std::string::npos; p = body.find("\\tab}\\ls", p + 1))
        numbers.push_back(body.substr(p + 8, body.find(' ', p) - p - 8));
    EXPECT_EQ(numbers, (std::vector<std::string>{"1\\ilvl0", "2\\ilvl0", "3\\ilvl1", "4\\ilvl0"}));
    // The \listtext group holds the finished marker, "1." and a tab, as text for readers that
    // don't support list tables.
    EXPECT_NE(body.find("{\\listtext\\pard\\plain\\f0\\fs16 1.\\tab}\\ls1\\ilvl0 "), std::string::npos) << body;
}

TEST_F(RTFWriterLists, ParagraphAfterAListParagraphStartsPlain) {
    AddItem(0, 0, false, 1);
    d.Doc.AddNL(u"after", 0, 0);
    const std::string body = Body(RTF(d));
    // The list level in the header has the same indents and tab, but there \levelstartat follows
    // them. The \ql at the end ties this match to the paragraph.
    EXPECT_NE(body.find("\\li0\\fi0\\jclisttab\\tx150\\ql"), std::string::npos) << "marker indents replace the paragraph's";
    // "after" has the paragraph style of the list item, so without a list before it \pard would be
    // left out, as for "b" in the breaks test. Here \plain\pard comes first and ends the list
    // formatting.
    EXPECT_NE(body.find("\r\n\\par \\plain\\pard\\fi0\\li0\\ql\\ri0\\sb0\\sa0\\itap0 \\plain \\f0\\fs20 after"),
              std::string::npos)
        << body;
}

// Tables -------------------------------------------------------------------------------------------------

TRVTableItemInfo& AddTable(TCustomRVData& doc, int rows, int cols) {
    auto owned = std::make_unique<TRVTableItemInfo>(rows, cols, &doc);
    // The reference is taken before ownership moves into the document. It stays usable for as long
    // as the document keeps the item.
    TRVTableItemInfo& t = *owned;
    doc.AddItemR({}, std::move(owned));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            TRVTableCellData* cell = t.GetCells(r, c);
            // Empties the cell first, so that the added text is its whole content and no earlier
            // paragraph shows up in the expected RTF.
            cell->Clear();
            cell->AddNL(Utf8ToUtf16(std::to_string(r) + std::to_string(c)), 0, 0);
        }
    return t;
}

// The RTF of the table rows: from the first row definition to the last row's end.
std::string TableRTF(const std::string& rtf) {
    // A nested definition opens with "{\*\nesttableprops" before its \trowd, so this finds an
    // outer row. The end is the last \row} plus its 5 characters, and text without a table gives
    // an empty string.
    const size_t start = rtf.find("{\\trowd");
    const size_t end = rtf.rfind("\\row}");
    return start == std::string::npos || end == std::string::npos ? std::string() : rtf.substr(start, end + 5 - start);
}

TEST(RTFWriterTables, RowsAndCellsOfAPlainTable) {
    RVFDoc d;
    AddTable(d.Doc, 2, 2);
    const std::string table = TableRTF(RTF(d));
    EXPECT_EQ(Count(table, "{\\trowd\\trgaph"), 2) << table;
    EXPECT_EQ(Count(table, "\\row}"), 2);
    // Cells of an outer table are at level 1, which is said with \intbl, so \itap has no place
    // between the first row and the last.
    EXPECT_EQ(Count(table, "\\itap"), 0);
    EXPECT_EQ(Count(table, "\\lastrow"), 1);
    EXPECT_LT(table.rfind("{\\trowd"), table.find("\\lastrow")) << "only the last row is the last";
    EXPECT_EQ(Count(table, "\\trpaddl15\\trpaddt15\\trpaddr15\\trpaddb15"), 2);
    EXPECT_EQ(Count(table, "\\ravedovetbw0"), 2);
    EXPECT_NE(table.find("{\r\n\\pard\\fi0\\li0\\ql\\ri0\\sb0\\sa0\\intbl \\plain \\f0\\fs20 01\\cell}"),
              std::string::npos)
        << "a cell's document at level 1 between { and \\cell}";
    // The default spacing 2 and padding 1: the gap is (1 + 0) * 2 + 2 pixels, half of it in twips.
    EXPECT_EQ(Count(table, "\\trgaph30\\trleft0"), 2);
}

// A nested row writes its cells first and its definition after them, in "{\*\nesttableprops ...
// \nestrow}": readers that skip that destination keep the cells' text.
TEST(RTFWriterTables, NestedTablesUseTheNestingWords) {
    RVFDoc d;
    TRVTableItemInfo& outer = AddTable(d.Doc, 1, 1);
    TRVTableCellData* cell = outer.GetCells(0, 0);
    cell->Clear();
    AddTable(*cell, 1, 2);
    const std::string rtf = RTF(d);
    const size_t props = rtf.find("{\\*\\nesttableprops\\trowd");
    ASSERT_NE(props, std::string::npos) << rtf;
    // Searches backwards from the definition to the nearest row start, because the cells of a
    // nested row stand before it.
    const size_t rowStart = rtf.rfind("{\\pard\\intbl\\itap2{{", props);
    ASSERT_NE(rowStart, std::string::npos) << rtf;
    const std::string cells = rtf.substr(rowStart, props - rowStart);
    // 9 is the length of "\nestrow}", so the definition includes its closing brace and the next
    // character can be checked to close the row.
    const std::string definition = rtf.substr(props, rtf.find("\\nestrow}", props) + 9 - props);
    EXPECT_EQ(Count(cells, "\\nestcell}"), 2) << cells;
    EXPECT_EQ(Count(cells, "\\sa0\\itap2 "), 2) << "the inner cells' paragraphs are at level 2";
    EXPECT_EQ(Count(cells, "\\cellx"), 0);
    EXPECT_EQ(cells.substr(cells.size() - 2), "}}") << "the cells' group ends before the definition";
    EXPECT_NE(definition.find("\\trleft0\\itap2"), std::string::npos) << definition;
    EXPECT_EQ(Count(definition, "\\cellx"), 2);
    EXPECT_EQ(Count(definition, "\\lastrow"), 1) << "the inner table's last row ends it";
    const std::string end = "\\pard\\intbl\\itap2\\nestrow}";
    EXPECT_EQ(definition.substr(definition.size() - end.size()), end) << definition;
    EXPECT_EQ(rtf.substr(props + definition.size(), 1), "}") << "the row is one group";
    EXPECT_EQ(Count(rtf, "\\lastrow"), 2) << "the outer table's row and the inner one's";
}

TEST(RTFWriterTables, MergedCellsWidthsAndBorders) {
    RVFDoc d;
    TRVTableItemInfo& t = AddTable(d.Doc, 2, 3);
    // The arguments are row, column, columns spanned and rows spanned.
    t.MergeCells(0, 0, 1, 2, true); // (0,0) spans both rows
    t.MergeCells(0, 1, 2, 1, true); // (0,1) spans two columns
    // A negative best width is a percentage. RTF counts it in fiftieths of a percent, so 50
    // becomes \trwWidth2500 with unit 2, and the value as set is also kept in \ravedovetbw-50.
    t.SetBestWidth(-50);
    t.SetBorderWidth(1);
    t.SetBorderStyle(TRVTableBorderStyle::rvtbRaisedColor);
    t.SetBorderColor(clRed);
    t.SetBorderLightColor(clYellow);
    const std::string table = TableRTF(RTF(d));
    const std::string row0 = table.substr(0, table.find("\\row}"));
    // Starts at the end mark of row 0, so the string opens with "\row}" before row 1's own text.
    const std::string row1 = table.substr(table.find("\\row}"));
    EXPECT_NE(row0.find("\\clvmgf"), std::string::npos);
    EXPECT_NE(row1.find("\\clvmrg"), std::string::npos);
    EXPECT_NE(row1.find("\\pard\\intbl{{\\cell}"), std::string::npos) << "the covered position's group is empty";
    // Row 0 has one cell of one column and one of two, so two edges. Row 1 has three: the position
    // covered from above still needs a definition, marked \clvmrg, and two ordinary cells follow
    // it.
    EXPECT_EQ(Count(row0, "\\cellx"), 2) << "no definition for the covered column";
    EXPECT_EQ(Count(row1, "\\cellx"), 3);
    EXPECT_EQ(Count(table, "\\trwWidth2500\\trftsWidth2"), 2);
    EXPECT_EQ(Count(table, "\\ravedovetbw-50"), 2);
    // Raised colour: left and top take the light colour (yellow, 7), right and bottom the colour (red, 6).
    EXPECT_NE(row0.find("\\trbrdrl\\brdrs\\brdrw15\\brdrcf7\\trbrdrt\\brdrs\\brdrw15\\brdrcf7"
                        "\\trbrdrr\\brdrs\\brdrw15\\brdrcf6\\trbrdrb\\brdrs\\brdrw15\\brdrcf6"),
              std::string::npos)
        << row0;
    t.SetBorderWidth(0);
    EXPECT_EQ(TableRTF(RTF(d)).find("\\trbrdr"), std::string::npos) << "no border without width";
}

// The paragraph after a table in a cell states its properties (\pard) even in the table's paragraph
// style, so that an empty one at the cell's end reads as a paragraph; a cell that ends with a table
// ends right after it.
TEST(RTFWriterTables, AParagraphAfterANestedTableStatesItsProperties) {
    RVFDoc d;
    TRVTableItemInfo& outer = AddTable(d.Doc, 1, 2);
    for (int c = 0; c < 2; ++c) {
        outer.GetCells(0, c)->Clear();
        // Gives the nested table paragraph style 0, the same as the paragraph added after it, so
        // that a repeated \pard can't be explained by a change of style.
        AddTable(*outer.GetCells(0, c), 1, 1).ParaNo = 0;
    }
    // The first cell now ends with an empty paragraph and the second with its table, the two cases
    // compared below.
    outer.GetCells(0, 0)->AddNL(u"", 0, 0);
    const std::string rtf = RTF(d);
    const size_t first = rtf.find("\\nestrow}}");
    ASSERT_NE(first, std::string::npos) << rtf;
    const std::string emptyParagraph = "\r\n\\pard\\fi0\\li0\\ql\\ri0\\sb0\\sa0\\intbl \\plain \\f0\\fs20 \\cell}{";
    // 10 is the length of "\nestrow}}". The empty paragraph follows with \pard and no \par, and
    // its \cell closes the cell.
    EXPECT_EQ(rtf.substr(first + 10, emptyParagraph.size()), emptyParagraph) << rtf;
    const size_t second = rtf.find("\\nestrow}}", first + 10);
    ASSERT_NE(second, std::string::npos) << rtf;
    // In the second cell \cell comes directly after the nested row, with no paragraph between
    // them.
    EXPECT_EQ(rtf.substr(second + 10, 8), "\\cell}}\\") << rtf;
}

// The \cellx values of a row, in order.
std::vector<long> CellEdges(const std::string& row) {
    // Reads the number after each "\cellx", which is 6 characters long. stol stops at the first
    // character that isn't a digit.
    std::vector<long> out;
    for (size_t p = row.find("\\cellx"); p != std::string::npos; p = row.find("\\cellx", p + 1))
        out.push_back(std::stol(row.substr(p + 6)));
    return out;
}

// A row that starts a new page says \pagebb in its first paragraph, after the nesting level (in an
// empty paragraph of its own where the row's first position is covered from above). A cell spanning a
// column edge at which no row ends a cell is written in pieces at the column edges: "\clmgf" on the
// first, "\clmrg" and an empty cell group on each further one.
TEST(RTFWriterTables, RowsStartingAPageAndSpansOverEdgesNoRowEndsACellAt) {
    RVFDoc d;
    TRVTableItemInfo& t = AddTable(d.Doc, 3, 3);
    t.MergeCells(0, 0, 2, 1, true); // (0,0) spans two columns
    // Row 0 and rows 1 and 2 now each have one cell over columns 0 and 1, so the edge between
    // those columns ends no cell. That is what makes the writer split the spanning cells.
    t.MergeCells(1, 0, 2, 2, true); // (1,0) two columns and two rows: no row ends a cell at column 0's edge
    t.Rows().Items(0)->PageBreakBefore = true;
    t.Rows().Items(2)->PageBreakBefore = true;
    const std::string table = TableRTF(RTF(d));
    std::vector<std::string> rows;
    // Cuts the table after each "\row}", 5 characters, so one string holds one row.
    for (size_t from = 0, end; (end = table.find("\\row}", from)) != std::string::npos; from = end + 5)
        rows.push_back(table.substr(from, end + 5 - from));
    ASSERT_EQ(rows.size(), 3u) << table;
    EXPECT_NE(rows[0].find("\\pard\\intbl{{\r\n\\pard\\fi0\\li0\\ql\\ri0\\sb0\\sa0\\intbl\\pagebb \\plain \\f0\\fs20 00"),
              std::string::npos)
        << rows[0];
    EXPECT_EQ(Count(rows[1], "\\pagebb"), 0);
    // The first position of row 2 is covered by the cell above and has no paragraph to carry
    // \pagebb, so an empty one is written for it. The plain {\cell} after it belongs to the second
    // piece of the spanning cell.
    EXPECT_NE(rows[2].find("\\pard\\intbl{{\\pard\\intbl\\pagebb\\cell}{\\cell}{"), std::string::npos) << rows[2];
    // The strings are indexed by row. Row 0 is merged across alone, row 1 also starts the merge
    // downwards with \clvmgf, and row 2 continues it with \clvmrg. The second piece carries the
    // same vertical mark as the first.
    const std::vector<std::string> merges = {"\\clmgf", "\\clvmgf\\clmgf", "\\clvmrg\\clmgf"};
    const std::vector<std::string> pieces = {"\\clmrg", "\\clvmgf\\clmrg", "\\clvmrg\\clmrg"};
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(Count(rows[r], merges[r]), 1) << rows[r];
        EXPECT_EQ(Count(rows[r], pieces[r]), 1) << rows[r];
        const std::vector<long> edges = CellEdges(rows[r]);
        // Two cells give three edges in each row, because the spanning one is written in two
        // pieces.
        ASSERT_EQ(edges.size(), 3u) << rows[r];
        EXPECT_TRUE(edges[0] < edges[1] && edges[1] < edges[2]) << rows[r];
        EXPECT_EQ(edges, CellEdges(rows[0])) << "every row ends its pieces at the same column edges";
    }
    EXPECT_NE(rows[0].find("{\\cell}{\r\n\\pard"), std::string::npos) << "the second piece's group is empty";
}

} // namespace rtf_writer_test
} // namespace brimlow::test
