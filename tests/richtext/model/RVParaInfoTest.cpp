/*
 * Checks paragraph styles singly and as members of a style sheet's collection. Unlike a text
 * style, a paragraph style owns further objects (border, background, tabs), so several tests ask
 * whether these are copied, compared and listed part by part. Single styles start from their
 * defaults. The collection tests rely on the two paragraph styles of a fresh TRVStyle, number 1
 * being the centred one.
 */
#include "richtext/model/RVParaInfo.h"

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"
#include "richtext/model/RVStyle.h"
#include "tests/richtext/model/RVStyleTestSupport.h"

using namespace brimlow;
using brimlow::test::PropertyNames;
using brimlow::test::StoredPropertyNames;

namespace rv_para_info_test {

using P = TRVParaInfoProperty;

TEST(ParaInfo, PropertyTableInDeclarationOrder) {
    TParaInfo p;
    EXPECT_EQ(PropertyNames(p),
              (std::vector<std::string>{"BaseStyleNo", "StyleName", "Standard", "StyleTemplateId", "FirstIndent",
                                        "LeftIndent", "RightIndent", "SpaceBefore", "SpaceAfter", "Alignment",
                                        "Border", "Background", "LineSpacing", "LineSpacingType", "Options",
                                        "BiDiMode", "OutlineLevel", "Tabs", "NextParaNo", "DefStyleNo",
                                        "ModifiedProperties1", "ModifiedProperties2"}));
    p.SetLineSpacing(150);
    p.SetNextParaNo(0);
    p.Border().SetStyle(TRVBorderStyle::rvbSingle);
    // Switching a side off is a change from the default, so it is the false value that gets listed
    // below.
    p.Border().VisibleBorders().SetTop(false);
    p.Background().BorderOffsets().SetLeft(3);
    // Owned objects are entered and only their changed parts are listed, under dotted names.
    // StyleName and Tabs appear although the test never touches them, and NextParaNo appears with
    // the value 0, so 0 must not be taken for its default.
    EXPECT_EQ(StoredPropertyNames(p),
              (std::vector<std::string>{"StyleName", "Border.Style", "Border.VisibleBorders.Top",
                                        "Background.BorderOffsets.Left", "LineSpacing", "Tabs", "NextParaNo"}));
}

TEST(ParaInfo, SpacingIsNeverNegative) {
    TParaInfo p;
    p.SetSpaceBefore(-5);
    EXPECT_EQ(p.SpaceBefore(), 0);
    // Goes through the property table, the route a stream reader uses. The negative value ends as
    // 0 here too, so the limit cannot be bypassed by loading.
    p.Properties().Find("SpaceAfter")->SetOrdinal(p, -7);
    EXPECT_EQ(p.SpaceAfter(), 0) << "also when read from a stream";
    p.SetSpaceAfter(4);
    EXPECT_EQ(p.SpaceAfter(), 4);
}

TEST(ParaInfo, AssignCopiesOwnedObjects) {
    TParaInfo source, target;
    source.Border().SetStyle(TRVBorderStyle::rvbDouble);
    source.Tabs().Add().SetPosition(40);
    source.SetDefStyleNo(3);
    source.SetOutlineLevel(2);
    target.Assign(source);
    // The source is changed after the copy: if target shared the border or the tabs instead of
    // having its own, the double border and the position 40 expected below would be lost.
    source.Border().SetStyle(TRVBorderStyle::rvbNone);
    source.Tabs().Items(0).SetPosition(80);
    EXPECT_EQ(target.Border().Style(), TRVBorderStyle::rvbDouble);
    ASSERT_EQ(target.Tabs().Count(), 1);
    EXPECT_EQ(target.Tabs()[0].Position(), 40);
    // A copied tab must point to its new collection; a link to the source's collection would
    // dangle once the source is destroyed.
    EXPECT_EQ(target.Tabs()[0].Collection(), &target.Tabs());
    EXPECT_EQ(target.DefStyleNo(), 3);
    EXPECT_EQ(target.OutlineLevel(), 2);
    TFontInfo font;
    EXPECT_THROW(target.Assign(font), EConvertError);
}

TEST(ParaInfo, AssignSelectedPropertiesAndModifiedSets) {
    TParaInfo source, target;
    source.SetLeftIndent(10);
    source.SetOptions({TRVParaOption::rvpaoKeepWithNext});
    source.Border().SetWidth(3);
    source.Border().SetColor(clRed);
    source.SetDefStyleNo(4);
    target.SetOptions({TRVParaOption::rvpaoNoWrap});
    // Options are named one by one. KeepWithNext is on in the source and gets set, NoWrap is off
    // there and gets cleared, so the target's option is exchanged for the source's. Of the border
    // only the width is named, and the red colour stays behind.
    target.AssignSelectedProperties(source, {P::rvpiLeftIndent, P::rvpiKeepWithNext, P::rvpiNoWrap,
                                             P::rvpiBorder_Width, P::rvpiDefStyleNo});
    EXPECT_EQ(target.LeftIndent(), 10);
    EXPECT_EQ(target.Options(), TRVParaOptions{TRVParaOption::rvpaoKeepWithNext});
    EXPECT_EQ(target.Border().Width(), 3);
    EXPECT_EQ(target.Border().Color(), clWindowText) << "not named";
    EXPECT_EQ(target.DefStyleNo(), -1) << "rvpiDefStyleNo copies nothing";

    // Both setters get the full set, and each keeps only the properties of its own mask. The
    // modified properties are split over two sets, and a caller need not sort them first.
    target.SetModifiedProperties1(RVAllParaInfoProperties);
    target.SetModifiedProperties2(RVAllParaInfoProperties);
    EXPECT_EQ(target.ModifiedProperties1().toBits(), RVParaInfoProperties1Mask);
    EXPECT_EQ(target.ModifiedProperties2().toBits(), RVParaInfoProperties2Mask);
    TParaInfo reference;
    target.ExcludeUnmodifiedProperties(reference, RVAllParaInfoProperties);
    // What remains is LeftIndent and the border width here and KeepWithNext in the second set,
    // since these differ from the reference. NextParaNo and DefStyleNo also remain although both
    // styles have equal values for them.
    EXPECT_EQ(target.ModifiedProperties1(),
              (TRVParaInfoProperties{P::rvpiLeftIndent, P::rvpiNextParaNo, P::rvpiDefStyleNo, P::rvpiBorder_Width}));
    EXPECT_EQ(target.ModifiedProperties2(), (TRVParaInfoProperties{P::rvpiKeepWithNext}));
}

TEST(ParaInfo, EqualityAndHeadings) {
    TParaInfo a, b;
    b.SetOptions({TRVParaOption::rvpaoWidowOrphanControl});
    // As with text styles, the set passed to IsEqual names properties to ignore.
    EXPECT_TRUE(a.IsEqual(b, {})) << "widow/orphan control never counts for IsEqual";
    EXPECT_FALSE(a.IsSimpleEqual(b, false, false)) << "but the whole option set counts for merging";
    b.SetOptions({});
    b.Border().SetColor(clRed);
    EXPECT_FALSE(a.IsEqual(b, {})) << "border parts count even without a border style";
    EXPECT_TRUE(a.IsEqual(b, {P::rvpiBorder_Color}));
    // The next-paragraph number now differs too. The second argument of IsSimpleEqual decides
    // whether that counts: true disregards it and false does not, as the two calls after the
    // colour is restored show.
    b.SetNextParaNo(1);
    EXPECT_TRUE(a.IsSimpleEqual(b, true, false) == false) << "border colour still differs";
    b.Border().SetColor(clWindowText);
    EXPECT_TRUE(a.IsSimpleEqual(b, true, false));
    EXPECT_FALSE(a.IsSimpleEqual(b, false, false));
    struct {
        int level;
        bool heading;
    } cases[] = {{0, false}, {1, true}, {6, true}, {7, false}};
    for (auto c : cases) {
        a.SetOutlineLevel(c.level);
        // The argument is the highest level accepted, and level 0 is body text, so the accepted
        // range is 1 to 6 with both ends included.
        EXPECT_EQ(a.IsHeading(6), c.heading) << c.level;
    }
}

TEST(ParaInfos, FindSuchStyleAndAlignment) {
    TRVStyle sheet;
    TParaInfos& paras = sheet.ParaStyles();
    TParaInfo centered;
    centered.Assign(paras[1]);
    EXPECT_EQ(paras.FindSuchStyle(0, centered, RVAllParaInfoProperties), 1);
    centered.SetSpaceAfter(5);
    EXPECT_EQ(paras.FindSuchStyle(0, centered, RVAllParaInfoProperties), -1);
    EXPECT_EQ(paras.FindStyleWithAlignment(0, TRVAlignment::rvaCenter), 1);
    // The base is left-aligned already, so its own index is returned.
    EXPECT_EQ(paras.FindStyleWithAlignment(0, TRVAlignment::rvaLeft), 0);
    EXPECT_EQ(paras.FindStyleWithAlignment(1, TRVAlignment::rvaRight), -1);
    // Style 1 is still centred but now differs from the base in its indent as well, so it no
    // longer equals the base with just the alignment changed.
    paras[1].SetLeftIndent(4);
    EXPECT_EQ(paras.FindStyleWithAlignment(0, TRVAlignment::rvaCenter), -1) << "the rest must equal the base";
}

TEST(ParaInfos, InvalidItemHasARedFrame) {
    TRVStyle sheet;
    // The sheet has styles 0 and 1. Indexes past the end and negative ones lead to the same
    // substitute object, which the last line shows is not counted.
    TParaInfo& bad = sheet.ParaStyles()[5];
    EXPECT_EQ(&bad, &sheet.ParaStyles()[-1]);
    EXPECT_EQ(bad.Border().Style(), TRVBorderStyle::rvbSingle);
    EXPECT_EQ(bad.Border().Color(), clRed);
    EXPECT_EQ(bad.Border().Width(), 2);
    // The offsets of 1 belong to the border alone; those of the background are different.
    EXPECT_TRUE(bad.Border().BorderOffsets().IsEqual(bad.Background().BorderOffsets()) == false);
    EXPECT_EQ(bad.Border().BorderOffsets().Left(), 1);
    EXPECT_EQ(bad.Border().BorderOffsets().Bottom(), 1);
    EXPECT_EQ(bad.SpaceBefore(), 1);
    EXPECT_EQ(bad.SpaceAfter(), 1);
    EXPECT_EQ(bad.LeftIndent(), 1);
    EXPECT_EQ(bad.RightIndent(), 1);
    EXPECT_EQ(sheet.ParaStyles().Count(), 2);
}

TEST(ParaInfo, SimilarityScores) {
    TParaInfo plain;
    // By hand: five lengths 5*1000; background 3*10000+50000 + offsets 4*100; no tabs; border: no sides,
    // 4*20000; alignment 50000, bidi 10000, outline 50000; options 1000+100000+1000+10000+500+500;
    // line spacing IntSimilarity(100, 100, 5000).
    EXPECT_EQ(plain.SimilarityValue(plain), 393400);

    TParaInfo exactZero, exactTwenty;
    exactZero.SetLineSpacingType(TRVLineSpacingType::rvlsLineHeightExact);
    exactZero.SetLineSpacing(0);
    exactTwenty.SetLineSpacingType(TRVLineSpacingType::rvlsLineHeightExact);
    exactTwenty.SetLineSpacing(20);
    EXPECT_EQ(plain.SimilarityValue(exactZero), 393400 - 5000) << "both default spacing: no term";
    // An exact height of 20 is a real difference, so besides losing the 5000 for equal spacing it
    // costs a further 20000.
    EXPECT_EQ(plain.SimilarityValue(exactTwenty), 393400 - 5000 - 20000);

    // This style's value is the reference of IntSimilarity (the reverse of text styles): space before
    // 10 against 15 scores IntSimilarity(10, 15) = 500, the other way IntSimilarity(15, 10) = 667.
    TParaInfo ten, fifteen;
    ten.SetSpaceBefore(10);
    fifteen.SetSpaceBefore(15);
    // The remaining terms are the same in both directions and cancel, which leaves -167.
    EXPECT_EQ(ten.SimilarityValue(fifteen) - fifteen.SimilarityValue(ten), 500 - 667);
}

} // namespace rv_para_info_test
