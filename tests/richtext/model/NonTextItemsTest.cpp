/*
 * Checks how breaks, tabs and the properties common to rect items are written to RVF records, read
 * back, and turned into text or HTML. SavedRecord gives an item's record as a string and
 * ReadItemRecord builds an item from one, so the tests can compare exact bytes as well as damaged
 * or shortened input. A record is a header line, whose second number counts the extra property
 * lines that follow it, and whose tail depends on the kind of item. Missing or unknown values
 * mostly fall back to defaults, while malformed ones make the read fail.
 */
#include <gtest/gtest.h>

#include "richtext/formats/RVFReadState.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTabItem.h"
#include "tests/richtext/model/RVFItemRecord.h"

namespace brimlow::test {
namespace non_text_items_test {

class NonTextItems : public ::testing::Test {
protected:
    // Declared before the document, which keeps a pointer to it, and therefore destroyed after it.
    TRVStyle style;
    TRVRootData doc{&style};
};

TEST_F(NonTextItems, BreakRecordWithItsTailAndExtraLines) {
    TRVBreakItemInfo br(&doc, 2, TRVBreakStyle::rvbsDotted, clRed);
    br.ParaNo = 1;
    br.SetHint(u"h");
    // The hint and this flag each become one extra line, which is why the header announces 2.
    br.DeleteProtect = true;
    // -1, two extra lines, paragraph 1, no options, ReadMode 0, tag 0, then Color Style LineWidth.
    EXPECT_EQ(SavedRecord(br, doc, 1), "-1 2 1 0 0 0 255 3 2\r\nhint=h\r\nunremovable=1\r\n");

    TReadRecord back = ReadItemRecord("-1 2 1 0 0 0 255 3 2\r\nhint=h\r\nunremovable=1\r\n", doc);
    ASSERT_TRUE(back.Ok);
    // The leading -1 makes the reader create a break item, so the cast needs no check at run time.
    const auto& b = static_cast<const TRVBreakItemInfo&>(*back.Item);
    EXPECT_EQ(b.Color, clRed);
    EXPECT_EQ(b.Style, TRVBreakStyle::rvbsDotted);
    EXPECT_EQ(b.LineWidth, 2);
    EXPECT_EQ(b.Hint(), u"h");
    EXPECT_TRUE(b.DeleteProtect);
    EXPECT_TRUE(b.GetBoolValue(TRVItemBoolProperty::rvbpFullWidth));
}

// The tail is all or nothing: it may be absent or hold three numbers, but a part of it fails the
// record.
TEST_F(NonTextItems, BreakTailRules) {
    struct Case {
        const char* Rule;
        const char* Header;
        bool Ok;
        TColor Color;
        TRVBreakStyle Style;
        int Width;
    };
    const Case cases[] = {
        {"no tail: no colour, a line one pixel wide", "-1 0 0 0 0 0\r\n", true, clNone, TRVBreakStyle::rvbsLine, 1},
        {"255 4 3: red, dashed, 3", "-1 0 0 0 0 0 255 4 3\r\n", true, clRed, TRVBreakStyle::rvbsDashed, 3},
        {"two numbers fail the record", "-1 0 0 0 0 0 255 4\r\n", false, 0, TRVBreakStyle::rvbsLine, 0},
        {"a style that names none keeps the line", "-1 0 0 0 0 0 0 9 1\r\n", true, 0, TRVBreakStyle::rvbsLine, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Rule);
        TReadRecord r = ReadItemRecord(c.Header, doc);
        // An ASSERT and not an EXPECT, because the item is used below and a failed read may not
        // have one. For the failing row the expected fields are never compared.
        ASSERT_EQ(r.Ok, c.Ok);
        if (!c.Ok) continue;
        const auto& b = static_cast<const TRVBreakItemInfo&>(*r.Item);
        EXPECT_EQ(b.Color, c.Color);
        EXPECT_EQ(b.Style, c.Style);
        EXPECT_EQ(b.LineWidth, c.Width);
    }
}

// The first argument is the number of characters to fill. A break one pixel wide is drawn with
// '-', one two pixels wide with '='.
TEST_F(NonTextItems, BreakAsTextFillsTheLineWidth) {
    TRVBreakItemInfo thin(&doc, 1, TRVBreakStyle::rvbsLine, clNone), thick(&doc, 2, TRVBreakStyle::rvbsLine, clNone);
    EXPECT_EQ(thin.AsText(80, &doc, {}, {}, false, false), std::string(80, '-'));
    EXPECT_EQ(thick.AsText(80, &doc, {}, {}, false, false), std::string(80, '='));
    // Even a width of 0 gives one character, so the break does not vanish from the text.
    EXPECT_EQ(thick.AsText(0, &doc, {}, {}, false, false), "=");
}

TEST_F(NonTextItems, TabRecordHoldsOnlyItsTextStyle) {
    TRVTabItemInfo tab(&doc);
    tab.StyleNo = rvsnTab;
    tab.TextStyleNo = 3;
    // Hint and spacing are set only to show that a tab's record drops them: the count stays 0 and
    // no line follows the header.
    tab.SetHint(u"lost");
    tab.Spacing = 4;
    EXPECT_EQ(SavedRecord(tab, doc), "-12 0 0 0 0 0 3\r\n");
    doc.SetRVFOptions(doc.GetRVFOptions() | TRVFOption::rvfoUseStyleNames);
    // With names switched on, paragraph style 0 and text style 3 are written as quoted names in
    // place of their indexes.
    EXPECT_EQ(SavedRecord(tab, doc), "-12 0 \"Paragraph Style\" 0 0 0 \"Keywords\"\r\n");
    tab.TextStyleNo = rvsDefStyle;
    // The default-style constant belongs to no entry in the style list, so it has no name and is
    // written as a number even now.
    EXPECT_EQ(SavedRecord(tab, doc), "-12 0 \"Paragraph Style\" 0 0 0 2147483647\r\n");

    // The reader tells a name from an index by the quotes. "Jump 1" is found at index 4, an
    // unknown name falls back to 0, and a bare x is neither and fails the record.
    TReadRecord byName = ReadItemRecord("-12 0 0 0 0 0 \"Jump 1\"\r\n", doc);
    ASSERT_TRUE(byName.Ok);
    EXPECT_EQ(byName.Item->GetAssociatedTextStyleNo(), 4);
    EXPECT_TRUE(byName.Item->Hint().empty());
    TReadRecord unknown = ReadItemRecord("-12 0 0 0 0 0 \"No such style\"\r\n", doc);
    ASSERT_TRUE(unknown.Ok);
    EXPECT_EQ(unknown.Item->GetAssociatedTextStyleNo(), 0);
    EXPECT_FALSE(ReadItemRecord("-12 0 0 0 0 0 x\r\n", doc).Ok);
    EXPECT_EQ(tab.AsText(80, &doc, {}, {}, false, false), "\t");
}

TEST_F(NonTextItems, RectItemExtraPropertiesRoundTrip) {
    TRVTabItemInfo item(&doc); // a rect item whose extra lines go through the generic record
    // The answer is true although the value was adjusted, so it means that the property is known
    // and not that -5 was stored.
    EXPECT_TRUE(item.SetExtraIntProperty(TRVExtraItemProperty::rvepSpacing, -5));
    EXPECT_EQ(item.Spacing, 0) << "a negative spacing is stored as 0";
    item.VShift = -3;
    item.VShiftAbs = true;
    item.Hidden = true;
    EXPECT_EQ(item.GetRVFExtraLineCount(), 4);
    TMemoryStream s;
    item.SaveRVFExtraLines(s);
    // The lines come in a fixed order, and a spacing of 0 is written too. The count given above
    // must equal the lines written here, since a reader relies on it.
    EXPECT_EQ(s.View(), "hidden=1\r\nvshift=-3\r\nvshiftabs=1\r\nspacing=0\r\n");

    TRVTabItemInfo back(&doc);
    for (const char* line : {"hidden=1", "vshift=-3", "vshiftabs=1", "spacing=0"})
        ReadRVFExtraLine(back, line, true);
    EXPECT_TRUE(back.Hidden);
    EXPECT_EQ(back.VShift, -3);
    EXPECT_TRUE(back.VShiftAbs);
    EXPECT_EQ(back.Spacing, 0);
    back.DeleteProtect = true;
    TRVTabItemInfo copy(&doc);
    // The copy starts out visible, so the check below shows that Assign skipped the flag, while
    // the protection set just before did come across.
    copy.Assign(back);
    EXPECT_TRUE(copy.DeleteProtect);
    EXPECT_FALSE(copy.Hidden) << "hiding is not copied";
}

TEST_F(NonTextItems, VerticalAlignmentInRecordsAndHTML) {
    TRVTabItemInfo item(&doc);
    item.VAlign = TRVVAlign::rvvaRight;
    // The qualified call goes past the tab's own tail, which holds a text style, to the rect
    // item's tail, which holds the alignment: 6 stands for right.
    EXPECT_EQ(static_cast<const TRVRectItemInfo&>(item).TRVRectItemInfo::MakeRVFHeaderTail(doc), "6");
    EXPECT_TRUE(item.GetBoolValue(TRVItemBoolProperty::rvbpFloating));
    for (const auto& [tail, expected, ok] : {std::tuple{"", TRVVAlign::rvvaBaseline, true},
                                             std::tuple{"2", TRVVAlign::rvvaAbsTop, true},
                                             std::tuple{"77", TRVVAlign::rvvaBaseline, true},
                                             std::tuple{"x", TRVVAlign::rvvaBaseline, false}}) {
        TRVRectItemInfo& rect = item;
        // Set to a value that no row expects, so a baseline result proves that the reader stored
        // it and did not just leave the field alone.
        rect.VAlign = TRVVAlign::rvvaMiddle;
        std::string_view p = tail;
        TRVFRecordState state(doc);
        EXPECT_EQ(rect.TRVRectItemInfo::ReadRVFHeaderTail(p, state), ok) << tail;
        if (ok) {
            EXPECT_EQ(rect.VAlign, expected) << tail;
        }
    }
    // The second argument decides whether the value is quoted. Each result begins with a space so
    // that it can be appended to a tag, and baseline gives nothing at all.
    EXPECT_EQ(ItemVAlignHTML(TRVVAlign::rvvaAbsMiddle, false), " align=absmiddle");
    EXPECT_EQ(ItemVAlignHTML(TRVVAlign::rvvaLeft, true), " align=\"left\"");
    EXPECT_EQ(ItemVAlignHTML(TRVVAlign::rvvaBaseline, true), "");
}

} // namespace non_text_items_test
} // namespace brimlow::test
