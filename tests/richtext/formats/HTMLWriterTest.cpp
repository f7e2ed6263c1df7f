// The HTML writers: the page frames of both writers, the body markup of text, links, headings, breaks,
// checkpoints, lists and text options, and the output sections. Expected pages are written by hand.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PictureBytes.h"
#include "RVFTestSupport.h"
#include "platform/core/CodePage.h"
#include "platform/graphics/JPEGImage.h"
#include "richtext/formats/RVHTMLWriter.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVTable.h"

namespace brimlow::test {
namespace html_writer_test {

using SO = TRVSaveOption;

// Builds a document in memory and answers each saved page as a string of raw bytes, so a test can
// compare it character by character. Every save starts with its own stream and a picture counter
// of 0, which lets one document be written several times with different options in the same test.
struct HTMLDoc : RVFDoc {
    // Runs the writer that uses CSS. A failed save is reported by the expectation inside, yet the
    // bytes written so far are still returned, so a broken writer usually shows up twice: here and
    // in the caller's comparison. The margins go in as left, top, right, bottom, which is not the
    // order in which CSS prints them.
    std::string Css(TRVSaveOptions options, StringView title = u"T", StringView cpPrefix = u"",
                    StringView externalCSS = u"", TColor color = clNone, int left = 0, int top = 0, int right = 0,
                    int bottom = 0) {
        TMemoryStream s;
        // The writer takes this colour by reference, so it must be a variable; starting it anew
        // for each save keeps one page from influencing the next.
        TColor current = clNone;
        int imgSaveNo = 0;
        EXPECT_TRUE(Doc.SaveHTMLToStreamEx(s, u"", title, u"pic", u"", externalCSS, cpPrefix, options, color, current,
                                           imgSaveNo, left, top, right, bottom, nullptr, nullptr));
        return std::string(s.View());
    }
    // Runs the writer that uses font tags. It takes no checkpoint prefix and no external sheet,
    // and the margins stay at 0, which is why full pages show leftmargin=0 and its three
    // companions.
    std::string Plain(TRVSaveOptions options, StringView title = u"T", TColor color = clNone) {
        TMemoryStream s;
        int imgSaveNo = 0;
        EXPECT_TRUE(Doc.SaveHTMLToStream(s, u"", title, u"pic", options, color, imgSaveNo, 0, 0, 0, 0, nullptr, nullptr));
        return std::string(s.View());
    }
    // The width of 1 is what comes out as size=1 in the hr element; clNone leaves the element
    // without a colour.
    void AddBreak() { Doc.AddItemR({}, std::make_unique<TRVBreakItemInfo>(&Doc, 1, TRVBreakStyle::rvbsLine, clNone)); }
    void AddMarker(int listNo, int level = 0) {
        // The marker has to be in the document before it is registered, because AddMarkerInList is
        // given its item index, here the last one. The text of the list item is added afterwards
        // with paragraph -1.
        Doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&Doc, listNo, level, 1, false));
        Doc.AddMarkerInList(Doc.ItemCount() - 1);
    }
    // A paragraph style with the given outline level; answers its number.
    int AddHeadingPara(int level) {
        // The new style is appended, so its number is the count minus one. On a fresh document
        // this is 2, which is where the class rvps2 in the expected heading comes from.
        TParaInfo& p = Style.ParaStyles().Add();
        p.SetOutlineLevel(level);
        return Style.ParaStyles().Count() - 1;
    }
};

// The declaration that both writers put into a page saved without rvsoUTF8 or rvsoXHTML. XHTML
// pages close the element with a slash and so spell out their own line.
constexpr const char* kWin1251Meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\r\n";

// Saves with rvsoFirstOnly, which ends the output right after the opening body tag, so the head
// can be compared as a whole.
TEST(HTMLWriter, CSSPageHead) {
    HTMLDoc d;
    // Margins 5, 6, 7, 8 for left, top, right, bottom must appear in CSS order: 6px 7px 8px 5px.
    // The Cyrillic letters of the title become one windows-1251 byte each, while & and the angle
    // brackets are escaped. With rvsoInlineCSS the style element holds just the body rule.
    EXPECT_EQ(d.Css({SO::rvsoFirstOnly, SO::rvsoInlineCSS}, u"Суп & <щи>", u"", u"", clNone, 5, 6, 7, 8),
              std::string("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
                          "<html><head><title>\xD1\xF3\xEF &amp; &lt;\xF9\xE8&gt;</title>\r\n") +
                  kWin1251Meta +
                  "<meta http-equiv=\"Content-Style-Type\" content=\"text/css\">\r\n"
                  "<style type=\"text/css\"><!--\r\n"
                  "body {\r\n"
                  "  margin: 6px 7px 8px 5px;\r\n"
                  "}\r\n"
                  "--></style>\r\n"
                  "</head>\r\n"
                  "<body>\r\n");
    // XHTML adds the xml declaration, closes empty elements and drops the comment marks around the
    // style sheet, since an XML parser would skip the rules inside them. A real page colour adds
    // the background-color line that clNone left out above.
    EXPECT_EQ(d.Css({SO::rvsoFirstOnly, SO::rvsoInlineCSS, SO::rvsoXHTML, SO::rvsoUTF8}, u"Суп & <щи>", u"", u"",
                    clWhite),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\r\n"
              "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n"
              "<head><title>\xD0\xA1\xD1\x83\xD0\xBF &amp; &lt;\xD1\x89\xD0\xB8&gt;</title>\r\n"
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\r\n"
              "<meta http-equiv=\"Content-Style-Type\" content=\"text/css\" />\r\n"
              "<style type=\"text/css\">\r\n"
              "body {\r\n"
              "  margin: 0px 0px 0px 0px;\r\n"
              "  background-color: #ffffff;\r\n"
              "}\r\n"
              "</style>\r\n"
              "</head>\r\n"
              "<body>\r\n");
    // The style sheet sits inside the comment of the style element; an external sheet replaces it.
    const std::string withSheet = d.Css({SO::rvsoFirstOnly});
    // Without rvsoInlineCSS the rules for the text styles follow the body rule in the same style
    // element.
    EXPECT_NE(withSheet.find("}\r\n/* ========== Text Styles ========== */\r\nhr { color: #000000}\r\n"), std::string::npos);
    EXPECT_NE(withSheet.find("}\r\n--></style>\r\n</head>\r\n<body>\r\n"), std::string::npos);
    const std::string external = d.Css({SO::rvsoFirstOnly}, u"T", u"", u"my \"sheet\".css");
    // The section title of the built-in sheet serves as the sign that the sheet was written, so
    // its absence shows that the link took its place.
    EXPECT_EQ(external.find("Text Styles"), std::string::npos);
    EXPECT_NE(external.find("</style>\r\n<link type=\"text/css\" href=\"my &quot;sheet&quot;.css\" rel=\"stylesheet\">\r\n"),
              std::string::npos);
    // Sections: the tail alone, nothing for two sections at once.
    EXPECT_EQ(d.Css({SO::rvsoLastOnly}), "</body></html>\r\n");
    // Css also expects the save to succeed, so asking for two sections at once counts as a
    // successful save that writes no bytes.
    EXPECT_EQ(d.Css({SO::rvsoFirstOnly, SO::rvsoLastOnly}), "");
}

// Each case builds a small document and compares the complete body markup, line ends included. A
// change in spacing, quoting or attribute order therefore fails a case even where a browser would
// show the same page.
TEST(HTMLWriter, CSSBodyMarkup) {
    // Build is a plain function pointer, so the lambdas cannot capture; whatever a case needs must
    // come through the document passed in.
    struct Case {
        const char* Rule;
        void (*Build)(HTMLDoc&);
        TRVSaveOptions Options;
        const char* Expected;
    };
    const Case cases[] = {
        {"text of the default style needs no span", [](HTMLDoc& d) { d.Doc.AddNL(u"Hello", 0, 0); }, {},
         "<p>Hello</p>\r\n"},
        {"other styles are spans of their class", [](HTMLDoc& d) { d.Doc.AddNL(u"Hello", 2, 0); }, {},
         "<p><span class=rvts2>Hello</span></p>\r\n"},
        {"classes are quoted in XHTML", [](HTMLDoc& d) { d.Doc.AddNL(u"Hello", 2, 1); }, {SO::rvsoXHTML},
         "<p class=\"rvps1\"><span class=\"rvts2\">Hello</span></p>\r\n"},
        {"a link carries the class, an escaped target and the hint",
         [](HTMLDoc& d) {
             // The string tag becomes the href. Its & turns into &amp; and its quotes into &quot;,
             // so the target cannot end the attribute early.
             d.Doc.AddNLTag(u"Go", 4, 0, TRVTag::FromString(u"http://a/?x=1&y=\"2\""));
             d.Doc.SetItemExtraStrProperty(0, TRVExtraItemStrProperty::rvespHint, u"see <this>");
         },
         {}, "<p><a class=rvts4 href=\"http://a/?x=1&amp;y=&quot;2&quot;\" title=\"see &lt;this&gt;\">Go</a></p>\r\n"},
        {"a heading wraps each item in a span of style 0",
         [](HTMLDoc& d) {
             // Outline level 1 selects the h1 element; the number of the new style gives the
             // class.
             const int h = d.AddHeadingPara(1);
             d.Doc.AddNL(u"Soup", 2, h);
             // Paragraph -1 continues the current paragraph, so both items share one h1. This item
             // has style 0 and gets just the outer span, whereas the one before it has a second
             // span for style 2.
             d.Doc.AddNL(u"!", 0, -1);
         },
         {},
         "<h1 class=rvps2><span class=rvts0><span class=rvts2>Soup</span></span><span class=rvts0>!</span></h1>\r\n"},
        {"a break between paragraphs",
         [](HTMLDoc& d) {
             d.Doc.AddNL(u"a", 0, 0);
             // The break is an item between two paragraphs, so the first p must be closed before
             // the hr and a new one opened after it.
             d.AddBreak();
             d.Doc.AddNL(u"b", 0, 0);
         },
         {}, "<p>a</p>\r\n<hr noshade size=1>\r\n<p>b</p>\r\n"},
        {"an empty line", [](HTMLDoc& d) { d.Doc.AddNL(u"", 0, 0); }, {SO::rvsoXHTML}, "<p><br /></p>\r\n"},
        {"spaces and markup characters",
         [](HTMLDoc& d) { d.Doc.AddNL(u" a  <b>\u00E9", 0, 0); }, {}, "<p>&nbsp;a &nbsp;&lt;b&gt;&#233;</p>\r\n"},
        {"UTF-8 output", [](HTMLDoc& d) { d.Doc.AddNL(u"щи", 0, 0); }, {SO::rvsoUTF8}, "<p>\xD1\x89\xD0\xB8</p>\r\n"},
        {"raw RTF is left out, HTML code passes",
         [](HTMLDoc& d) {
             // Style 1 marks its text as raw RTF and style 3 as HTML code. The paragraph is
             // started by the RTF item, so the p must still open although that item writes
             // nothing, and the markup of the second item must pass unescaped.
             d.Style.TextStyles()[1].SetOptions({TRVTextOption::rvteoRTFCode});
             d.Style.TextStyles()[3].SetOptions({TRVTextOption::rvteoHTMLCode});
             d.Doc.AddNL(u"{\\b x}", 1, 0);
             d.Doc.AddNL(u"<b>x</b>", 3, -1);
         },
         {}, "<p><span class=rvts3><b>x</b></span></p>\r\n"},
        {"a line break and a page break",
         [](HTMLDoc& d) {
             d.Doc.AddNL(u"a", 0, 0);
             d.Doc.AddNL(u"b", 0, 0);
             // Turns the paragraph start of item 1 into a line break, so a and b share one p with
             // a br between them. Item 2 keeps its own paragraph, and the page break becomes a
             // declaration on its p tag.
             d.Doc.GetItem(1)->SetBR(true);
             d.Doc.AddNL(u"c", 0, 0);
             d.Doc.SetPageBreakBefore(2, true);
         },
         {}, "<p>a<br>b</p>\r\n<p style=\"page-break-before: always;\">c</p>\r\n"},
        {"inline CSS on paragraphs and spans", [](HTMLDoc& d) { d.Doc.AddNL(u"Hi", 0, 0); }, {SO::rvsoInlineCSS},
         "<p style=\" text-align: left; text-indent: 0px; padding: 0px 0px 0px 0px; margin: 0px 0px 0px 0px;\">"
         "<span style=\" font-size: 10pt; font-family: 'Arial', 'Helvetica', sans-serif; font-style: normal; "
         "font-weight: normal; color: #000000; background-color: transparent; text-decoration: none;\">Hi</span>"
         "</p>\r\n"},
        {"style 0 gets a class without the default style", [](HTMLDoc& d) { d.Doc.AddNL(u"Hi", 0, 0); },
         {SO::rvsoNoDefCSSStyle}, "<p class=rvps0><span class=rvts0>Hi</span></p>\r\n"},
    };
    for (const Case& c : cases) {
        // A new document for each case, because some builders change the text styles or add
        // paragraph styles, and that would alter the class numbers and tags of later cases.
        HTMLDoc d;
        c.Build(d);
        TRVSaveOptions options = c.Options;
        // Leaves out head and tail, so the expected strings hold body markup alone.
        options.Include(SO::rvsoMiddleOnly);
        EXPECT_EQ(d.Css(options), c.Expected) << c.Rule;
    }
}

// The first checkpoint stands before a text item and its anchor is written inside that paragraph.
// The last one has no item after it, so its anchor follows the closed paragraph.
TEST(HTMLWriter, CheckpointAnchors) {
    HTMLDoc d;
    d.Doc.AddNamedCheckpointExTag(u"a\"b", false, {});
    d.Doc.AddNL(u"Hello", 0, 0);
    d.Doc.AddNamedCheckpointExTag(u"", false, {});
    // With a prefix given and names not asked for, anchors are the prefix and a running number
    // from 0; the name of the first checkpoint is ignored.
    EXPECT_EQ(d.Css({SO::rvsoMiddleOnly}, u"T", u"cp"),
              "<p><a name=\"cp0\"></a>\r\nHello</p>\r\n<a name=\"cp1\"></a>\r\n");
    // Names are used and escaped. A checkpoint with an empty name falls back to a numbered anchor,
    // and the number is its position among all checkpoints: 1 here, although it is the first one
    // without a name.
    EXPECT_EQ(d.Css({SO::rvsoMiddleOnly, SO::rvsoUseCheckpointsNames}),
              "<p><a name=\"a&quot;b\"></a>\r\nHello</p>\r\n<a name=\"RaveDoveCheckpoint1\"></a>\r\n");
    EXPECT_EQ(d.Plain({SO::rvsoMiddleOnly, SO::rvsoDefault0Style}),
              "<div>\r\n<a name=\"RaveDoveCheckpoint0\"></a>\r\nHello</div>\r\n<a name=\"RaveDoveCheckpoint1\"></a>\r\n");
}

// List style 0 has one bullet level and list style 1 one decimal level. Tests that add a list
// style of their own get number 2, which they pass as a literal, so adding another style in SetUp
// would shift them.
class HTMLWriterLists : public ::testing::Test {
protected:
    void SetUp() override {
        d.Style.ListStyles().Add().Levels().Add().SetListType(TRVListType::rvlstBullet);
        d.Style.ListStyles().Add().Levels().Add().SetListType(TRVListType::rvlstDecimal);
    }
    void AddListItems(int listNo) {
        // The marker starts the paragraph and the text joins it through paragraph -1. That is what
        // makes each pair a single li.
        for (const char16_t* text : {u"one", u"two"}) {
            d.AddMarker(listNo);
            d.Doc.AddNL(text, 0, -1);
        }
    }
    HTMLDoc d;
};

TEST_F(HTMLWriterLists, ListsOfBothWriters) {
    AddListItems(0);
    // A paragraph without a marker ends the list, so the closing ul tag must come before it.
    d.Doc.AddNL(u"after", 0, 0);
    const char* const ul = "<ul style=\"text-indent: 0px; margin-left: 0px; list-style-position: inside;\">";
    EXPECT_EQ(d.Css({SO::rvsoMiddleOnly}),
              std::string(ul) + "\r\n<li>one</li>\r\n<li>two</li>\r\n</ul>\r\n<p>after</p>\r\n");
    // The writer without CSS puts no indents on the list tag. rvsoDefault0Style drops the font
    // element of style 0 that would otherwise wrap the whole body, as PlainPage shows.
    EXPECT_EQ(d.Plain({SO::rvsoMiddleOnly, SO::rvsoDefault0Style}),
              "<ul>\r\n<li>one</li>\r\n<li>two</li>\r\n</ul>\r\n<div>after</div>\r\n");
}

TEST_F(HTMLWriterLists, NumberedItemsAndBreaks) {
    AddListItems(1);
    d.AddBreak();
    d.Doc.AddNL(u"after", 0, 0);
    const char* const ol = "<ol style=\"text-indent: 0px; margin-left: 0px; list-style-position: inside;\">";
    // The break ends the list first: no item is closed twice.
    EXPECT_EQ(d.Css({SO::rvsoMiddleOnly}), std::string(ol) +
                                               "\r\n<li value=1>one</li>\r\n<li value=2>two</li>\r\n</ol>\r\n"
                                               "<hr noshade size=1>\r\n<p>after</p>\r\n");
    // The value attribute is absent in XHTML, while the other writer and the HTML form of this one
    // keep it.
    EXPECT_EQ(d.Css({SO::rvsoMiddleOnly, SO::rvsoXHTML}), std::string(ol) +
                                                              "\r\n<li>one</li>\r\n<li>two</li>\r\n</ol>\r\n"
                                                              "<hr noshade=\"noshade\" size=\"1\" />\r\n<p>after</p>\r\n");
    EXPECT_EQ(d.Plain({SO::rvsoMiddleOnly, SO::rvsoDefault0Style}),
              "<ol>\r\n<li value=1>one</li>\r\n<li value=2>two</li>\r\n</ol>\r\n<hr noshade size=1>\r\n"
              "<div>after</div>\r\n");
}

// The items have levels 0, 1, 0. The inner list must open before the li of "first" is closed, and
// the outer count must go on to 2 for "second" although another item lies between them.
TEST_F(HTMLWriterLists, NestedListsStandInsideTheirParentItem) {
    // Becomes list style 2, after the two from SetUp; its second level is lower alpha, hence
    // type="a" on the inner list.
    TRVListInfo& nested = d.Style.ListStyles().Add();
    nested.Levels().Add().SetListType(TRVListType::rvlstDecimal);
    nested.Levels().Add().SetListType(TRVListType::rvlstLowerAlpha);
    const std::pair<int, const char16_t*> items[] = {{0, u"first"}, {1, u"sub"}, {0, u"second"}};
    for (const auto& [level, text] : items) {
        d.AddMarker(2, level);
        d.Doc.AddNL(text, 0, -1);
    }
    // Starts after the tag name, because the type attribute of the inner list stands between the
    // tag name and the style.
    const std::string css = "style=\"text-indent: 0px; margin-left: 0px; list-style-position: inside;\">";
    EXPECT_EQ(d.Css({SO::rvsoMiddleOnly}), "<ol " + css + "\r\n<li value=1>first\r\n<ol type=\"a\" " + css +
                                               "\r\n<li value=1>sub</li>\r\n</ol></li>\r\n<li value=2>second</li>\r\n"
                                               "</ol>\r\n");
}

// A level whose marker shows nothing (an outline level of headings: a numbered type whose format gives
// no text) is a list without markers, not a numbered one.
TEST_F(HTMLWriterLists, LevelsWhoseMarkerShowsNothingAreListsWithoutMarkers) {
    TRVListLevel& level = d.Style.ListStyles().Add().Levels().Add();
    level.SetListType(TRVListType::rvlstDecimal);
    // An empty format string is what makes the decimal marker show nothing. The list must then
    // come out as ul, and its items carry no value.
    level.SetFormatString(u"");
    AddListItems(2);
    EXPECT_EQ(d.Css({SO::rvsoMiddleOnly}),
              "<ul style=\"text-indent: 0px; margin-left: 0px; list-style-position: inside; list-style-type: none;\">"
              "\r\n<li>one</li>\r\n<li>two</li>\r\n</ul>\r\n");
    // Here the writer without CSS does use a style attribute, to suppress the bullets that a
    // browser draws for a bare ul.
    EXPECT_EQ(d.Plain({SO::rvsoMiddleOnly, SO::rvsoDefault0Style}),
              "<ul style=\"list-style-type: none;\">\r\n<li>one</li>\r\n<li>two</li>\r\n</ul>\r\n");
}

// 8-bit text whose code page is not the page's keeps its characters: converted into the page's encoding
// (UTF-8), or written as character references; text of the page's own code page keeps its bytes.
// Strings (the title) are in the page's code page.
TEST(HTMLWriter, EightBitTextOfOtherCodePages) {
    HTMLDoc d;
    // Raw bytes with the charset that gives them meaning. The same byte can be a different letter
    // in each code page, so a writer that copied them blindly would show wrong characters on a
    // windows-1251 page.
    const struct {
        uint8_t Charset;
        const char* Bytes;
    } runs[] = {{GREEK_CHARSET, "\xE1\xE2\xE3 "}, {ANSI_CHARSET, "caf\xE9 "}, {RUSSIAN_CHARSET, "\xF9\xE8"}};
    for (const auto& run : runs) {
        TFontInfo& style = d.Style.TextStyles().Add();
        // Makes the style hold 8-bit text, so that the charset set next decides how the bytes of
        // the run are read.
        style.SetUnicode(false);
        style.SetCharset(run.Charset);
        // The first run starts a paragraph and the later ones continue it, so all three charsets
        // meet on one line.
        d.Doc.AddNLR(run.Bytes, d.Style.TextStyles().Count() - 1, d.Doc.ItemCount() == 0 ? 0 : -1);
    }
    // The pages are saved while this array is built, all from the same document. In the title the
    // Greek letter has no place in windows-1251 and becomes a question mark, while the Cyrillic
    // one becomes the byte F9.
    struct Case {
        const char* What;
        std::string Page;
        std::vector<std::string> Has, HasNot;
    } cases[] = {
        {"CSS, windows-1251", d.Css({}, u"αщ"),
         {"charset=windows-1251", "<title>?\xF9</title>", "&#945;&#946;&#947;", "caf&#233;", ">\xF9\xE8<"},
         {"\xE1", "\xE9"}},
        {"font tags, windows-1251", d.Plain({}, u"αщ"),
         {"<title>?\xF9</title>", "&#945;&#946;&#947;", "caf&#233;", "\xF9\xE8"}, {"\xE1", "\xE9"}},
        {"CSS, UTF-8", d.Css({SO::rvsoUTF8}, u"αщ"),
         {"charset=UTF-8", "<title>\xCE\xB1\xD1\x89</title>", "\xCE\xB1\xCE\xB2\xCE\xB3 ", "caf\xC3\xA9 ", "\xD1\x89\xD0\xB8"},
         {"&#"}},
    };
    for (const Case& c : cases) {
        for (const std::string& s : c.Has) EXPECT_NE(c.Page.find(s), std::string::npos) << c.What << ": " << s;
        // The bytes E1 and E9 would mean that Greek or Latin text was copied unconverted; on the
        // UTF-8 page no character reference may appear, since that encoding holds every character
        // directly.
        for (const std::string& s : c.HasNot) EXPECT_EQ(c.Page.find(s), std::string::npos) << c.What << ": " << s;
    }
}

TEST(HTMLWriter, PlainPage) {
    HTMLDoc d;
    // The font tag of style 0. Unless rvsoDefault0Style is set it opens right after the body tag
    // and closes just before the end, even on an empty document.
    const std::string open0 = "<font size=2 color=\"#000000\" face=\"Arial\">";
    EXPECT_EQ(d.Plain({}, u"a<b"), "<html><head><title>a&lt;b</title>\r\n" + std::string(kWin1251Meta) +
                                       "</head>\r\n<body leftmargin=0 topmargin=0 rightmargin=0 bottommargin=0>\r\n" +
                                       open0 + "\r\n</font>\r\n</body></html>\r\n");
    // The offset of the body tag is taken from a second page without a colour. Both have the title
    // T and so the same head, which makes the position valid for the coloured page too.
    EXPECT_EQ(d.Plain({SO::rvsoFirstOnly}, u"T", clRed).substr(d.Plain({SO::rvsoFirstOnly}).find("<body")),
              "<body bgcolor=\"#ff0000\" leftmargin=0 topmargin=0 rightmargin=0 bottommargin=0>\r\n");

    struct Case {
        const char* Rule;
        void (*Build)(HTMLDoc&);
        std::string Expected;
    };
    const Case cases[] = {
        {"a bold-only difference is a b element", [](HTMLDoc& d) {
             // Colour and bold are both set, so that style 3 differs from style 0 in bold alone; a
             // leftover colour would add a font element around the b.
             d.Style.TextStyles()[3].SetStyle({TFontStyle::fsBold});
             d.Style.TextStyles()[3].SetColor(clWindowText);
             d.Doc.AddNL(u"Hello", 3, 0);
         },
         "<div><b>Hello</b></div>\r\n"},
        {"a colour adds a font element with it alone", [](HTMLDoc& d) { d.Doc.AddNL(u"Hello", 1, 1); },
         "<div align=center><font color=\"#0000ff\"><b>Hello</b></font></div>\r\n"},
        {"a heading repeats the tags of style 0", [](HTMLDoc& d) { d.Doc.AddNL(u"Hello", 0, d.AddHeadingPara(2)); },
         "<h2>" + open0 + "Hello</font></h2>\r\n"},
        {"Symbol text keeps its characters in a face element",
         [](HTMLDoc& d) {
             // Style 3 is reduced to a difference in the font name, so the face attribute has to
             // stand alone. The letters must stay abc rather than be turned into Greek ones.
             d.Style.TextStyles()[3].SetFontName(u"Symbol");
             d.Style.TextStyles()[3].SetStyle({});
             d.Style.TextStyles()[3].SetColor(clWindowText);
             d.Doc.AddNL(u"abc", 3, 0);
         },
         "<div><font face=\"Symbol\">abc</font></div>\r\n"},
        {"a hint is a span", [](HTMLDoc& d) {
             d.Doc.AddNL(u"x", 0, 0);
             d.Doc.SetItemExtraStrProperty(0, TRVExtraItemStrProperty::rvespHint, u"h");
         },
         "<div><span title=\"h\">x</span></div>\r\n"},
    };
    for (const Case& c : cases) {
        HTMLDoc doc;
        c.Build(doc);
        // These cases save without rvsoDefault0Style, so the font element of style 0 surrounds
        // each expected body. The tags inside show just what differs from it.
        EXPECT_EQ(doc.Plain({SO::rvsoMiddleOnly}), open0 + "\r\n" + c.Expected + "</font>\r\n") << c.Rule;
    }
}

// A table of rows x cols whose cells hold one letter each from names ('.' leaves a cell empty).
TRVTableItemInfo& AddTable(HTMLDoc& d, int rows, int cols, const char* names) {
    auto owned = std::make_unique<TRVTableItemInfo>(rows, cols, &d.Doc);
    // Taken before the pointer is moved into the document, since owned is empty afterwards. The
    // reference stays good as long as the table remains in the document.
    TRVTableItemInfo& t = *owned;
    d.Doc.AddItemR({}, std::move(owned));
    for (int i = 0; i < rows * cols; ++i) {
        // Walks the grid row by row: with 2 rows and 2 columns, letter 2 of "abcd" lands in row 1,
        // column 0. The names must supply a character for each position.
        TRVTableCellData* cell = t.GetCells(i / cols, i % cols);
        // Empties the cell first, so that it holds exactly the one paragraph added next; a dot
        // still adds a paragraph, with no text in it.
        cell->Clear();
        cell->AddNL(names[i] == '.' ? u"" : String(1, char16_t(names[i])), 0, 0);
    }
    return t;
}

TEST(HTMLWriter, Tables) {
    {
        HTMLDoc d;
        AddTable(d, 1, 2, "a.");
        // The empty cell is written as a bare br without a div around it. Padding, spacing and the
        // white background come from a table whose settings were not touched.
        EXPECT_EQ(d.Plain({SO::rvsoMiddleOnly, SO::rvsoDefault0Style}),
                  "<div><table border=0 cellpadding=1 cellspacing=2 bgcolor=\"#ffffff\">\r\n<tr valign=top>\r\n"
                  "<td><div>a</div>\r\n</td>\r\n<td><br>\r\n</td>\r\n</tr>\r\n</table>\r\n</div>\r\n");
    }
    {
        // A merged cell spans two columns, the covered position writes nothing; widths in percent are quoted.
        HTMLDoc d;
        TRVTableItemInfo& t = AddTable(d, 2, 2, "abcd");
        // A negative width is a percentage, so -50 becomes 50%. Positive ones are pixels, as with
        // the cell width of 40 in the next block.
        t.SetBestWidth(-50);
        // Merges two columns of one row from the top left cell. The text of the second cell moves
        // into the first, so a and b appear as two paragraphs under colspan=2.
        t.Rows().MergeCells(0, 0, 2, 1, true, false);
        t.SetColor(clNone);
        t.SetCellColor(clYellow, 1, 1);
        EXPECT_EQ(d.Plain({SO::rvsoMiddleOnly, SO::rvsoDefault0Style}),
                  "<div><table width=\"50%\" border=0 cellpadding=1 cellspacing=2>\r\n<tr valign=top>\r\n"
                  "<td colspan=2><div>a</div>\r\n<div>b</div>\r\n</td>\r\n</tr>\r\n<tr valign=top>\r\n"
                  "<td><div>c</div>\r\n</td>\r\n<td bgcolor=\"#ffff00\"><div>d</div>\r\n</td>\r\n</tr>\r\n"
                  "</table>\r\n</div>\r\n");
    }
    {
        // With CSS and XHTML: values quoted, cell sizes in the style attribute with units.
        HTMLDoc d;
        TRVTableItemInfo& t = AddTable(d, 1, 1, "a");
        // In CSS output this width goes into the style attribute and needs its unit; the attribute
        // form used for the table in the block above has none.
        t.SetCellBestWidth(40, 0, 0);
        t.SetColor(clNone);
        EXPECT_EQ(d.Css({SO::rvsoMiddleOnly, SO::rvsoXHTML}),
                  "<div><table border=\"0\" cellpadding=\"1\" cellspacing=\"2\" "
                  "style=\"border-width: 0px;\">\r\n<tr valign=\"top\">\r\n<td style=\"width: 40px;\"><p>a</p>\r\n"
                  "</td>\r\n</tr>\r\n</table>\r\n</div>\r\n");
    }
}

// Border styles and background pictures of a table and its cells, written by hand for each writer.
TEST(HTMLWriter, TableBordersAndBackgrounds) {
    const std::string cell = "<td><div>a</div>\r\n</td>\r\n";
    // Adds the row and table closing that all plain one-row cases share, so each case spells out
    // just the tags its settings change.
    auto plainTable = [](const std::string& tableTag, const std::string& cells) {
        return "<div>" + tableTag + "\r\n<tr valign=top>\r\n" + cells + "</tr>\r\n</table>\r\n</div>\r\n";
    };
    struct Case {
        const char* Rule;
        std::function<void(TRVTableItemInfo&)> Set;
        std::string Expected;
    };
    const Case plainCases[] = {
        {"one border colour",
         [](TRVTableItemInfo& t) {
             t.SetBorderWidth(2);
             t.SetBorderStyle(TRVTableBorderStyle::rvtbColor);
             t.SetBorderColor(clRed);
         },
         plainTable("<table border=2 cellpadding=1 bordercolor=\"#ff0000\" cellspacing=2>", cell)},
        {"raised coloured: dark is the colour, light the light colour",
         [](TRVTableItemInfo& t) {
             t.SetBorderWidth(2);
             t.SetBorderStyle(TRVTableBorderStyle::rvtbRaisedColor);
             t.SetBorderColor(clRed);
             t.SetBorderLightColor(clBlue);
         },
         plainTable("<table border=2 cellpadding=1 bordercolordark=\"#ff0000\" bordercolorlight=\"#0000ff\" cellspacing=2>",
                    cell)},
        {"lowered coloured: the two swap",
         [](TRVTableItemInfo& t) {
             // The same two colours as in the raised case, so the exchanged values in the expected
             // tag can come from the border style alone.
             t.SetBorderWidth(2);
             t.SetBorderStyle(TRVTableBorderStyle::rvtbLoweredColor);
             t.SetBorderColor(clRed);
             t.SetBorderLightColor(clBlue);
         },
         plainTable("<table border=2 cellpadding=1 bordercolordark=\"#0000ff\" bordercolorlight=\"#ff0000\" cellspacing=2>",
                    cell)},
    };
    for (const Case& c : plainCases) {
        HTMLDoc d;
        TRVTableItemInfo& t = AddTable(d, 1, 1, "a");
        // Removes the default white before the case applies its own settings; otherwise each
        // expected tag would carry a bgcolor as well.
        t.SetColor(clNone);
        c.Set(t);
        EXPECT_EQ(d.Plain({SO::rvsoMiddleOnly, SO::rvsoDefault0Style}), c.Expected) << c.Rule;
    }
    {
        // Forced CSS in the writer without CSS: cell borders as declarations; the one border colour stays an
        // attribute; a cell border width of 1 under a wider table border is not written.
        HTMLDoc d;
        TRVTableItemInfo& t = AddTable(d, 1, 1, "a");
        t.SetColor(clNone);
        t.SetBorderWidth(2);
        t.SetBorderStyle(TRVTableBorderStyle::rvtbColor);
        t.SetBorderColor(clRed);
        t.SetCellBorderWidth(1);
        // Lowered without colours maps to inset, the one declaration expected on the cell.
        t.SetCellBorderStyle(TRVTableBorderStyle::rvtbLowered);
        EXPECT_EQ(d.Plain({SO::rvsoMiddleOnly, SO::rvsoDefault0Style, SO::rvsoForceNonTextCSS}),
                  plainTable("<table border=2 cellpadding=1 bordercolor=\"#ff0000\" cellspacing=2>",
                             "<td style=\"border-style: inset;\"><div>a</div>\r\n</td>\r\n"));
    }
    {
        // With CSS: the table's raised colours side by side (top, right, bottom, left) and its hidden top;
        // the cells' lowered colours, the second cell with a colour of its own and a hidden bottom.
        HTMLDoc d;
        TRVTableItemInfo& t = AddTable(d, 1, 2, "ab");
        t.SetColor(clNone);
        t.SetBorderWidth(1);
        // Raised means light on the top and left, dark on the right and bottom, which in CSS order
        // gives blue, red, red, blue.
        t.SetBorderStyle(TRVTableBorderStyle::rvtbRaisedColor);
        t.SetBorderColor(clRed);
        t.SetBorderLightColor(clBlue);
        // The second flag is the top side, so this yields border-top: none. In the cell call
        // further down the fourth flag is the bottom.
        t.SetTableVisibleBorders(true, false, true, true);
        t.SetCellBorderWidth(3);
        t.SetCellBorderStyle(TRVTableBorderStyle::rvtbLoweredColor);
        t.SetCellBorderColor(clLime);
        t.SetCellBorderLightColor(clYellow);
        // Overrides the main colour of the second cell only. It still takes the light colour set
        // for all cells, so its sides are red, yellow, yellow, red.
        t.SetCellBorderColor(clRed, 0, 1);
        t.SetCellVisibleBorders(true, true, true, false, 0, 1);
        EXPECT_EQ(d.Css({SO::rvsoMiddleOnly}),
                  "<div><table border=1 cellpadding=1 cellspacing=2 style=\"border-color: #0000ff #ff0000 #ff0000 "
                  "#0000ff; border-style: solid; border-top: none;\">\r\n<tr valign=top>\r\n"
                  "<td style=\"border-width : 3px; border-color : #00ff00 #ffff00 #ffff00 #00ff00; border-style: "
                  "solid;\"><p>a</p>\r\n</td>\r\n"
                  "<td style=\"border-width : 3px; border-color : #ff0000 #ffff00 #ffff00 #ff0000; border-style: "
                  "solid; border-bottom: none;\"><p>b</p>\r\n</td>\r\n</tr>\r\n</table>\r\n</div>\r\n");
    }
    {
        // Background pictures: the table's centred, the first cell's tiled (placed from the left top because
        // the table's is centred), the second cell's stretched. The host names the files; a space in a
        // location is percent-encoded.
        HTMLDoc d;
        TRVTableItemInfo& t = AddTable(d, 1, 2, "ab");
        t.SetColor(clNone);
        // One picture serves the table and both cells; the expected locations differ because the
        // hook names them, not because the pictures do.
        const std::unique_ptr<TGraphic> picture = Load<TJPEGImage>(Jpeg(2, 2));
        t.SetBackgroundImage(picture.get());
        t.SetBackgroundStyle(TRVItemBackgroundStyle::rvbsCentered);
        t.SetCellBackgroundImage(picture.get(), 0, 0);
        t.SetCellBackgroundStyle(TRVItemBackgroundStyle::rvbsTiled, 0, 0);
        t.SetCellBackgroundImage(picture.get(), 0, 1);
        t.SetCellBackgroundStyle(TRVItemBackgroundStyle::rvbsStretched, 0, 1);
        // Kept so that the hook can tell the two cells apart by the document it is called with.
        TCustomRVData* second = t.GetCells(0, 1);
        d.Doc.OnHTMLSaveImage = [second](TCustomRVData* document, int itemNo, StringView, TColor, String& location,
                                         bool& doDefault) {
            // The table's own background arrives with an item number of 0 or more, a cell's
            // background with a negative one and the cell itself as the document.
            location = itemNo >= 0 ? u"table back.jpg" : document == second ? u"cell2.jpg" : u"cell1.jpg";
            doDefault = false;
        };
        EXPECT_EQ(d.Css({SO::rvsoMiddleOnly}),
                  "<div><table border=0 cellpadding=1 cellspacing=2 style=\"border-width: 0px; background-position: "
                  "center center; background-repeat: no-repeat; background-image: url('table%20back.jpg');\">\r\n"
                  "<tr valign=top>\r\n"
                  "<td style=\"background-position: left top; background-repeat: repeat; background-image: "
                  "url('cell1.jpg');\"><p>a</p>\r\n</td>\r\n"
                  "<td style=\"background-position: center center; background-repeat: no-repeat; background-image: "
                  "url('cell2.jpg');\"><p>b</p>\r\n</td>\r\n</tr>\r\n</table>\r\n</div>\r\n");
        // The writer without CSS has just the background attribute, so the centred, tiled and
        // stretched styles leave no trace in its output.
        EXPECT_EQ(d.Plain({SO::rvsoMiddleOnly, SO::rvsoDefault0Style}),
                  plainTable("<table border=0 cellpadding=1 cellspacing=2 background=\"table%20back.jpg\">",
                             "<td background=\"cell1.jpg\"><div>a</div>\r\n</td>\r\n"
                             "<td background=\"cell2.jpg\"><div>b</div>\r\n</td>\r\n"));
    }
}

TEST(HTMLWriter, NoteTextsFollowTheBody) {
    HTMLDoc d;
    d.Doc.AddNL(u"Soup", 0, 0);
    auto note = std::make_unique<TRVFootnoteItemInfo>(&d.Doc, 0, 1, false);
    // The note has a document of its own; its text is written after the body, behind the rule, and
    // not where the note stands.
    note->Document().AddNL(u"Salt.", 0, 0);
    // Makes the note continue the paragraph of "Soup", so its link lands inside the same div or p
    // as the word. The href and the anchor must use the same name, footnote0.
    note->ParaNo = -1;
    d.Doc.AddItem(u"", std::move(note));
    EXPECT_EQ(d.Plain({SO::rvsoMiddleOnly, SO::rvsoDefault0Style}),
              "<div>Soup<a href=\"#footnote0\">1</a></div>\r\n"
              "<hr noshade color=\"#c0c0c0\" width=\"30%\" align=\"left\" size=\"2\" >"
              "<a name=\"footnote0\"></a><div>Salt.</div>\r\n");
    EXPECT_EQ(d.Css({SO::rvsoMiddleOnly}),
              "<p>Soup<a href=\"#footnote0\">1</a></p>\r\n"
              "<hr noshade style= \"color : #c0c0c0\" width=\"30%\" align=\"left\" size=\"2\" >"
              "<a name=\"footnote0\"></a><p>Salt.</p>\r\n");
}

TEST(HTMLWriter, NoStyleSheetAndFailedFiles) {
    // A document without a style sheet: both writers must refuse it before writing anything, which
    // the size of 0 below confirms.
    TRVRootData bare(nullptr);
    TMemoryStream s;
    TColor current = clNone;
    int no = 0;
    EXPECT_FALSE(bare.SaveHTMLToStream(s, u"", u"", u"", {}, clNone, no, 0, 0, 0, 0, nullptr, nullptr));
    EXPECT_FALSE(bare.SaveHTMLToStreamEx(s, u"", u"", u"", u"", u"", u"", {}, clNone, current, no, 0, 0, 0, 0, nullptr,
                                         nullptr));
    EXPECT_EQ(s.Size(), 0);
    HTMLDoc d;
    // The folder does not exist, so the file cannot be created, and the file versions of both
    // writers must answer false.
    EXPECT_FALSE(d.Doc.SaveHTML(u"/nonexistent-folder/x.html", u"", u"", {}, clNone, no, 0, 0, 0, 0, nullptr));
    EXPECT_FALSE(d.Doc.SaveHTMLEx(u"/nonexistent-folder/x.html", u"", u"", u"", u"", u"", {}, clNone, current, no, 0, 0,
                                  0, 0, nullptr));
}

} // namespace html_writer_test
} // namespace brimlow::test
