/*
 * Exercises document items: registering item classes under style numbers and creating items from
 * them, option flags, copying between classes, the text form of hints, style lookup and spelling
 * marks. Two minimal item classes declared here serve as registered classes and as partners for
 * copying. The registry is reached through free functions and nothing here unregisters a class, so
 * a number taken by one test stays taken for the rest of the run. Items get a document object
 * where the test needs one and null elsewhere.
 */
#include <gtest/gtest.h>

#include "TestItems.h"
#include "platform/core/Stream.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/model/RVError.h"

namespace brimlow::test {
namespace rv_item_test {

// Adds no behaviour to the base class; it exists to have a class identity of its own for the
// registry and for Assign.
class TTestLabelItem : public TCustomRVItemInfo {
public:
    using TCustomRVItemInfo::TCustomRVItemInfo;
    BRIMLOW_RV_ITEM_CLASS(TTestLabelItem)
};
class TTestOtherItem : public TCustomRVItemInfo {
public:
    using TCustomRVItemInfo::TCustomRVItemInfo;
    BRIMLOW_RV_ITEM_CLASS(TTestOtherItem)
    bool SetExtraIntProperty(TRVExtraItemProperty p, int v) override {
        // The image width is the only property taken. The result tells the caller whether the
        // property was accepted, not whether the value was sensible.
        if (p == TRVExtraItemProperty::rvepImageWidth) Width = v;
        return p == TRVExtraItemProperty::rvepImageWidth;
    }
    // Starts at -1 so that a stored 0 can be told from a value that was never set.
    int Width = -1;
};

TEST(ItemTypeRegistry, RegistersOnceAndRefusesClashes) {
    const TRVItemClass& label = RVItemClassOf<TTestLabelItem>("TTestLabelItem");
    EXPECT_THROW(RegisterItemType(-9, label), ERaveDoveError);
    // Counted relative to this point because the registry may already hold other classes.
    // Repeating a registration with the same class is accepted but adds no entry, so the two calls
    // below raise the count by one.
    const int before = RegisteredItemTypeCount();
    RegisterItemType(-290, label);
    RegisterItemType(-290, label);
    EXPECT_EQ(RegisteredItemTypeCount(), before + 1);
    try {
        RegisterItemType(-290, RVItemClassOf<TTestOtherItem>("TTestOtherItem"));
        FAIL();
    } catch (const ERaveDoveError& e) {
        EXPECT_STREQ(e.what(), "Can't register RaveDove item type - this StyleNo is already registered");
    }
    // The refused class has not displaced the first one. Classes are compared by address, so
    // RVItemClassOf has to give one lasting object per class.
    EXPECT_EQ(FindRegisteredItemType(-290), &label);
    std::unique_ptr<TCustomRVItemInfo> item = CreateItemByStyleNo(-290, nullptr);
    ASSERT_TRUE(item);
    EXPECT_EQ(&item->ItemClass(), &label);
    EXPECT_EQ(item->StyleNo, -290);
    EXPECT_EQ(item->DrawItemNo, -1);
}

TEST(ItemTypeRegistry, CreatesTextAndNothingForRecordKinds) {
    // These negative numbers create nothing and raise no error, so callers must be ready for a
    // null result. A number of 0 or more, such as 5 below, is a text style index and needs no
    // registration.
    EXPECT_EQ(CreateItemByStyleNo(-2, nullptr), nullptr);
    EXPECT_EQ(CreateItemByStyleNo(-7, nullptr), nullptr);
    EXPECT_EQ(CreateItemByStyleNo(-999, nullptr), nullptr);
    std::unique_ptr<TCustomRVItemInfo> text = CreateItemByStyleNo(5, nullptr);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->StyleNo, 5);
    EXPECT_EQ(&text->ItemClass(), &DefaultTextItemClass());
}

TEST(ItemOptions, SettersKeepTheFlagsConsistent) {
    TRVRootData doc;
    TTestBreakItem brk(&doc);
    brk.SetBR(true);
    EXPECT_FALSE(brk.BR());
    TRVTextItemInfo t(&doc);
    t.SetPageBreakBefore(true);
    // Same-as-previous and page-break-before exclude each other: setting this one clears the page
    // break, which leaves only S.
    t.SetSameAsPrev(true);
    EXPECT_EQ(Flags(t), "S");
    t.SetClearLeft(true);
    EXPECT_FALSE(t.ClearLeft());
    // The line break replaces the same-as-previous flag. ParaStart then depends on its argument:
    // true lets a line break count as a start, false asks for a real paragraph start.
    t.SetBR(true);
    EXPECT_EQ(Flags(t), "B");
    EXPECT_TRUE(t.ParaStart(true));
    EXPECT_FALSE(t.ParaStart(false));
    EXPECT_FALSE(t.CanBeBorderStart());
}

// The style number is the key under which a class is registered, so it stays with the target,
// while paragraph number, options and hint are copied.
TEST(ItemAssign, FromAnotherClassKeepsTheStyleNumber) {
    TTestLabelItem from(nullptr);
    from.StyleNo = -290;
    from.ParaNo = 4;
    from.ItemOptions.Include(TRVItemOption::rvioBR);
    from.SetHint(u"hint");
    TTestOtherItem to(nullptr);
    to.StyleNo = -300;
    to.Assign(from);
    EXPECT_EQ(to.StyleNo, -300);
    EXPECT_EQ(to.ParaNo, 4);
    EXPECT_TRUE(to.BR());
    EXPECT_EQ(to.Hint(), u"hint");
}

TEST(ItemExtraLines, HintIsWrittenAndReadBack) {
    TTestOtherItem item(nullptr);
    item.SetHint(u"a\r\nb");
    EXPECT_EQ(item.GetRVFExtraLineCount(), 1);
    TMemoryStream s;
    item.SaveRVFExtraLines(s);
    // CR and LF are written as bytes 1 and 2 to keep the hint on one line. The literal is split
    // because a hex escape swallows following hex digits: \x02b would be read as the single
    // character \x2b.
    EXPECT_EQ(std::string(s.View()), "hint=a\x01\x02" "b\r\n");
    TTestOtherItem back(nullptr);
    ReadRVFExtraLine(back, "hint=a\x01\x02" "b", true);
    EXPECT_EQ(back.Hint(), u"a\r\nb");
    ReadRVFExtraLine(back, "width=abc", true); // no number: 0
    EXPECT_EQ(back.Width, 0);
    ReadRVFExtraLine(back, "width", true); // no "=": ignored
    EXPECT_EQ(back.Width, 0);
    // There is nothing to check afterwards; an unknown name must simply not raise an error.
    ReadRVFExtraLine(back, "nosuch=1", true);
}

TEST(TextItem, DefaultStyleResolvesThroughTheParagraph) {
    TRVStyle style;
    TRVTextItemInfo item(nullptr);
    item.StyleNo = rvsDefStyle;
    item.ParaNo = 1;
    // The item asks for the default style, paragraph style 1 names none (-1), and so text style 0
    // is used.
    EXPECT_EQ(item.GetActualStyleNo(&style), 0); // DefStyleNo -1
    style.ParaStyles()[1].SetDefStyleNo(3);
    EXPECT_EQ(item.GetActualStyleNo(&style), 3);
    item.ParaNo = 99; // the invalid paragraph style answers
    EXPECT_EQ(item.GetActualStyleNo(&style), 0);
    style.TextStyles()[3].SetJump(true);
    // Back to a valid paragraph, so that the lookup goes through paragraph style 1 to text style
    // 3, the one just made a link.
    item.ParaNo = 1;
    EXPECT_TRUE(item.GetBoolValueEx(TRVItemBoolPropertyEx::rvbpJump, &style));
    EXPECT_TRUE(item.GetBoolValueEx(TRVItemBoolPropertyEx::rvbpPrintToBMP, &style));
    EXPECT_FALSE(item.GetBoolValueEx(TRVItemBoolPropertyEx::rvbpDisplayActiveState, &style));
}

TEST(TextItem, ReadsTheQuotedHintOfItsHeader) {
    TRVRootData doc;
    TRVTextItemInfo item(&doc);
    TRVFRecordState state(doc);
    state.UTF8Strings = true;
    // The outer quotes delimit the hint, a doubled quote inside stands for one quote, and bytes 1
    // and 2 turn back into CR and LF.
    std::string_view p = "\"say \"\"hi\"\"\x01\x02\"";
    EXPECT_TRUE(item.ReadRVFHeaderTail(p, state));
    EXPECT_EQ(item.Hint(), u"say \"hi\"\r\n");
    std::string_view unterminated = "\"open";
    // Without a closing quote, the rest of the text is taken as the hint.
    item.ReadRVFHeaderTail(unterminated, state);
    EXPECT_EQ(item.Hint(), u"open");
}

TEST(SpellingMarks, InsertShiftsOrDropsMarks) {
    TRVRootData doc;
    TRVTextItemInfo item(&doc);
    // Offsets count from 1, so this mark covers characters 1 to 3, abc, and the next one covers 9
    // and 10, gh.
    item.AddMisspelling(1, 3);
    item.AddMisspelling(9, 2);
    EXPECT_TRUE(item.IsMisspelled(3));
    EXPECT_FALSE(item.IsMisspelled(4));
    int offs, len;
    EXPECT_TRUE(item.GetMisspelling(10, offs, len));
    EXPECT_EQ(offs, 9);
    // A letter inserted inside the first word drops that mark and shifts the later one.
    EXPECT_TRUE(item.AdjustWordPaintersOnInsert(2, u"abc def gh", u'x', doc));
    ASSERT_NE(item.WordPaintList(), nullptr);
    ASSERT_EQ(item.WordPaintList()->size(), 1u);
    EXPECT_EQ((*item.WordPaintList())[0].StartOffs, 10);
    // The mark on gh is removed because the word is now accepted. It was the last one, and an
    // emptied list is freed rather than kept, so users of WordPaintList must test for null.
    EXPECT_TRUE(item.ValidateMisspelledWord(u"axbc def gh", u"gh"));
    EXPECT_EQ(item.WordPaintList(), nullptr);
}

} // namespace rv_item_test
} // namespace brimlow::test
