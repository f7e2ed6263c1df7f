/*
 * Checks the document's access to its items by index: which error a bad request raises, how
 * offsets and paragraph ranges are computed, and how text is converted to the code page of its
 * style. The tests build small documents item by item and query them by position. The paragraph
 * argument of -1 continues the current paragraph, and the range checks rest on that. The
 * conversion test takes its expected bytes from the external iconv tool and is skipped where the
 * tool is absent.
 */
#include <gtest/gtest.h>

#include "../../platform/core/CodePageTestSupport.h"
#include "TestItems.h"
#include "richtext/model/RVError.h"

namespace brimlow::test {
namespace item_access_test {

TEST(ItemAccess, ErrorsCarryTheirExactMessages) {
    TRVRootData doc;
    doc.AddNLR("ab", 0, 0);
    doc.AddItemR({}, Make<TTestBreakItem>(doc));
    // From here on the item's bytes count as UTF-16, two to a character. The two bytes of "ab" fit
    // that, but the three of "abc" below do not, so setting them fails.
    doc.GetItem(0)->ItemOptions.Include(TRVItemOption::rvioUnicode);
    String text;
    TRVTag tag;
    EXPECT_EQ(ErrorOf([&] { doc.GetTextInfo(1, text, tag); }),
              "Can't get or set this kind of information for this item");
    EXPECT_EQ(ErrorOf([&] { doc.GetPageBreakBefore(2); }), "Item index is out of bounds");
    EXPECT_EQ(ErrorOf([&] { doc.SetPageBreakBefore(-1, true); }), "Item index is out of bounds");
    EXPECT_EQ(ErrorOf([&] { doc.SetItemTextR(0, "abc"); }), "Can't perform Unicode operation");
    EXPECT_EQ(doc.GetItemTextR(0), "ab"); // unchanged
    EXPECT_EQ(ErrorOf([&] { RawUnicodeToString("abc"); }), "Can't perform Unicode operation");
    // Other indexes raise the list-index error.
    EXPECT_THROW(doc.GetItemTextW(2), EListError);
    EXPECT_THROW(doc.SetItemTag(-1, 1), EListError);
    EXPECT_THROW(doc.FindParaStart(7), EListError);
    // Positions start at 1 and count characters, not bytes: position 2 is the space even though it
    // begins at the third byte.
    EXPECT_TRUE(doc.IsDelimiterAt(StringToRawUnicode(u"a b"), 2, 0, doc.GetItemOptions(0)));
    EXPECT_FALSE(doc.IsDelimiterAt("a b", 1, 0, {}));
    // Position 4 lies just past the three characters.
    EXPECT_THROW(doc.IsDelimiterAt("a b", 4, 0, {}), EListError);
}

TEST(ItemAccess, OffsetsLengthsAndParagraphRanges) {
    TRVRootData doc;
    doc.AddNLR(StringToRawUnicode(u"abc"), 0, 0);
    doc.GetItem(0)->ItemOptions.Include(TRVItemOption::rvioUnicode);
    doc.AddItemR({}, Make<TTestBreakItem>(doc));
    doc.AddNLR("p", 0, 0);  // 2
    doc.AddNLR("q", 0, -1); // 3 continues
    doc.AddNLR("r", 0, -1);
    doc.GetItem(4)->SetBR(true); // 4: new line of the same paragraph
    doc.AddNLR("s", 0, -1);      // 5
    doc.AddNLR("t", 0, 1);       // 6
    // Text offsets run from 1 to length + 1, so three characters end at 4 although they take six
    // bytes. A non-text item spans 0 to 1 and has length 1.
    EXPECT_EQ(doc.GetOffsAfterItem(0), 4);
    EXPECT_EQ(doc.ItemLength(0), 3);
    EXPECT_EQ(doc.GetOffsBeforeItem(1), 0);
    EXPECT_EQ(doc.GetOffsAfterItem(1), 1);
    EXPECT_EQ(doc.ItemLength(1), 1);
    int start, end;
    doc.ExpandToPara(3, 3, start, end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 5);
    // The section ends at item 3 because item 4 starts a new line; the whole paragraph above runs
    // on to 5.
    doc.ExpandToParaSection(3, 3, start, end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 3);
    doc.ExpandToPara(6, 6, start, end);
    EXPECT_EQ(end, 6);
    EXPECT_EQ(doc.FindLineStart(5), 4);
    doc.GetItem(5)->ParaNo = 9;
    // Item 5 was given a stray paragraph style; this brings it back to the 0 of the paragraph it
    // belongs to.
    doc.UnifyParaNo(5);
    EXPECT_EQ(doc.GetItemPara(5), 0);
}

TEST(ItemAccess, PageBreakGoesToTheMarkerBeforeTheText) {
    TRVRootData doc;
    doc.AddNLR("a", 0, 0);
    doc.AddItemR({}, Make<TTestMarkerItem>(doc, 1));
    doc.AddNLR("b", 0, -1);
    // Item 2 continues the paragraph that the marker at 1 begins, so the break is recorded on the
    // marker.
    doc.SetPageBreakBefore(2, true);
    EXPECT_TRUE(doc.GetPageBreakBefore(1));
    EXPECT_FALSE(doc.GetPageBreakBefore(2));
}

TEST(ItemAccess, CodePageTextRoundTripsMatchIconv) {
    if (!IconvToolAvailable()) GTEST_SKIP() << "no iconv tool";
    TRVStyle style;
    TRVRootData doc(&style);
    style.TextStyles()[0].SetUnicode(false);
    style.TextStyles()[0].SetCharset(RUSSIAN_CHARSET);
    style.TextStyles()[1].SetUnicode(false);
    style.TextStyles()[1].SetCharset(GREEK_CHARSET);
    style.TextStyles()[2].SetUnicode(false); // DEFAULT_CHARSET: the sheet's DefCodePage
    style.SetDefCodePage(1250);
    const struct {
        int Style;
        const char* Iconv;
        const char* Utf8;
    } cases[] = {{0, "CP1251", "Щи да каша"}, {1, "CP1253", "Καλημέρα"}, {2, "CP1250", "Žluťoučký kůň"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Iconv);
        const std::optional<std::string> expected = RunIconvTool("UTF-8", c.Iconv, c.Utf8);
        ASSERT_TRUE(expected);
        // Appends at the end, so item 0 stays the Russian text that the checks after the loop
        // overwrite.
        doc.AddNL(Utf8ToUtf16(c.Utf8), c.Style, 0);
        const int i = doc.ItemCount() - 1;
        EXPECT_EQ(doc.GetItemTextR(i), *expected);
        EXPECT_EQ(doc.GetItemTextW(i), Utf8ToUtf16(c.Utf8));
        EXPECT_EQ(doc.GetItemTextA(i), *expected);
    }
    // A character the code page lacks is stored as "?".
    doc.SetItemTextW(0, u"Я€");
    // CP1251 does have the euro sign, as byte 0x88, so it is kept; the Chinese character below has
    // no place there and becomes "?".
    EXPECT_EQ(doc.GetItemTextR(0), *RunIconvTool("UTF-8", "CP1251", "Я") + "\x88");
    doc.SetItemTextW(0, u"Я\u4E2D");
    EXPECT_EQ(doc.GetItemTextR(0), *RunIconvTool("UTF-8", "CP1251", "Я") + "?");
}

} // namespace item_access_test
} // namespace brimlow::test
