/*
 * Checks the property descriptions that let generic code handle style objects by name. The first
 * test asks what a description knows: its kind, the ordinals it accepts and the names of values.
 * The second reads and writes real objects through descriptions and compares the outcome with the
 * typed accessors.
 */
#include "richtext/model/RVPropertyInfo.h"

#include <gtest/gtest.h>

#include "richtext/model/RVFont.h"
#include "richtext/model/RVParaInfo.h"
#include "richtext/model/RVStyle.h"

using namespace brimlow;

namespace rv_property_info_test {

TEST(PropertyInfo, KindsRangesAndNames) {
    const TRVPropertyList& props = TFontInfo::ClassProperties();
    const TRVPropertyInfo* charset = props.Find("CHARSET");
    ASSERT_NE(charset, nullptr) << "names are found without regard to case";
    EXPECT_EQ(charset->Kind, TRVPropertyKind::Integer);
    EXPECT_TRUE(charset->AcceptsOrdinal(255));
    EXPECT_FALSE(charset->AcceptsOrdinal(256)) << "the range of the property's type";
    // Idents gives names to some values of an integer property, in both directions and without
    // regard to case when reading. A value without a name yields an empty optional, so a writer
    // must fall back to the number, as for cursor 101 below.
    EXPECT_EQ(charset->Idents->ToIdent(204), u"RUSSIAN_CHARSET");
    EXPECT_EQ(charset->Idents->FromIdent(u"default_charset"), 1);

    const TRVPropertyInfo* cursor = props.Find("JumpCursor");
    EXPECT_EQ(cursor->Idents->ToIdent(-21), u"crHandPoint");
    EXPECT_FALSE(cursor->Idents->ToIdent(101).has_value()) << "101 has no name";
    EXPECT_FALSE(cursor->AcceptsOrdinal(40000)) << "cursors are 16-bit";

    const TRVPropertyInfo* underline = props.Find("UnderlineType");
    EXPECT_EQ(underline->Kind, TRVPropertyKind::Enum);
    EXPECT_TRUE(underline->AcceptsOrdinal(12));
    EXPECT_FALSE(underline->AcceptsOrdinal(13));
    EXPECT_EQ(underline->OrdinalOfName("RVUTDOUBLE"), 2);

    const TRVPropertyInfo* style = props.Find("Style");
    EXPECT_EQ(style->Kind, TRVPropertyKind::Set);
    // For a set, the ordinal of a name is a bit number, while AcceptsOrdinal and SetOrdinal work
    // on the whole bit mask. fsStrikeOut is number 3 and has mask 8; 16 would be bit 4, which no
    // font style has.
    EXPECT_EQ(style->OrdinalOfName("fsStrikeOut"), 3);
    EXPECT_FALSE(style->AcceptsOrdinal(16));

    EXPECT_EQ(props.Find("Color")->Kind, TRVPropertyKind::Color);
    EXPECT_EQ(props.Find("Unicode")->Kind, TRVPropertyKind::Boolean);
    EXPECT_EQ(props.Find("FontName")->Kind, TRVPropertyKind::String);
    EXPECT_EQ(props.Find("NoSuchProperty"), nullptr);

    const TRVPropertyList& para = TParaInfo::ClassProperties();
    EXPECT_EQ(para.Find("Border")->Kind, TRVPropertyKind::Object);
    EXPECT_EQ(para.Find("Tabs")->Kind, TRVPropertyKind::Collection);
    const TRVPropertyInfo* modified2 = para.Find("ModifiedProperties2");
    // The second part keeps the bit positions of the full enumeration instead of starting again at
    // 0, so each part rejects bits that belong to the other.
    EXPECT_TRUE(modified2->AcceptsOrdinal(int64_t(1) << 27)) << "rvpiNoWrap";
    EXPECT_FALSE(modified2->AcceptsOrdinal(1)) << "rvpiFirstIndent belongs to the first part";
    EXPECT_FALSE(modified2->AcceptsOrdinal(int64_t(1) << 36)) << "rvpiCustom belongs to neither";
}

TEST(PropertyInfo, GenericAccessReachesTheObjects) {
    TParaInfo p;
    const TRVPropertyList& props = p.Properties();
    TRVPersistent* border = props.Find("Border")->GetObject(p);
    EXPECT_EQ(border, &p.Border()) << "the owned object, filled in place";
    // The object is changed through the pointer and never handed back to the paragraph, which
    // works only because GetObject returns the owned object and not a copy.
    border->Properties().Find("Style")->SetOrdinal(*border, 2);
    EXPECT_EQ(p.Border().Style(), TRVBorderStyle::rvbDouble);
    auto* tabs = dynamic_cast<TRVCollection*>(props.Find("Tabs")->GetObject(p));
    ASSERT_NE(tabs, nullptr);
    TRVCollectionItem& stop = tabs->AddItem();
    stop.Properties().Find("Position")->SetOrdinal(stop, 64);
    stop.Properties().Find("Leader")->SetString(stop, u"-");
    EXPECT_EQ(p.Tabs()[0].Position(), 64);
    EXPECT_EQ(p.Tabs()[0].Leader(), u"-");

    TFontInfo f;
    const TRVPropertyInfo* style = f.Properties().Find("Style");
    // Bits 0 and 2 are set, which are bold and underline.
    style->SetOrdinal(f, 0b0101);
    EXPECT_EQ(f.Style(), (TFontStyles{TFontStyle::fsBold, TFontStyle::fsUnderline}));
    EXPECT_EQ(style->GetOrdinal(f), 0b0101);
    EXPECT_EQ(f.Properties().Find("StyleName")->GetString(f), u"Font Style");
    // Colours come back as signed 32-bit values, so a system colour is a negative ordinal.
    EXPECT_EQ(f.Properties().Find("Color")->GetOrdinal(f), int32_t(0xFF000008));
}

} // namespace rv_property_info_test
