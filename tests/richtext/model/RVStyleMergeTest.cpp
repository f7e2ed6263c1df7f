/*
 * Checks how MergeWith brings one style collection into another by mapping to the nearest existing
 * style, by appending copies, or by a smart merge that reuses an equal style and copies the
 * others. The tests fill free-standing incoming collections, merge them into a sheet or a
 * free-standing collection, and read the mapping list, whose entry i is the index incoming style i
 * ended up with. References between styles are translated through the same list, so the result
 * depends on which entries are known at that moment.
 */
#include "richtext/model/RVStyle.h"

#include <gtest/gtest.h>

using namespace brimlow;

namespace rv_style_merge_test {

using MM = TRVStyleMergeMode;

// Incoming collections are free-standing, as the RVF reader builds them.
struct Incoming {
    TFontInfos Fonts{nullptr};
    TParaInfos Paras{nullptr};
};

TEST(StyleMerge, MapIntoAnEmptyCollectionMapsToNone) {
    TFontInfos empty(nullptr);
    Incoming in;
    in.Fonts.Add();
    in.Fonts.Add().SetJump(true);
    // The list is not empty before the call, so two entries afterwards show that the merge
    // rebuilds it instead of adding to it.
    TRVIntegerList mapping(5, 7);
    empty.MergeWith(in.Fonts, MM::rvs_merge_Map, mapping);
    EXPECT_EQ(mapping.Values(), (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(empty.Count(), 0);
}

TEST(StyleMerge, MapPrefersLinksForLinksAndLowerIndexOnTies) {
    TRVStyle sheet;
    Incoming in;
    TFontInfo& link = in.Fonts.Add();
    link.SetJump(true);
    link.SetSize(40); // far from every existing size; a link candidate still wins the first pass
    in.Fonts.Add().Assign(sheet.TextStyles()[5]); // equal to both "Jump 1" and "Jump 2": the lower wins
    in.Fonts.Add().Assign(sheet.TextStyles()[2]);
    TRVIntegerList mapping;
    sheet.TextStyles().MergeWith(in.Fonts, MM::rvs_merge_Map, mapping);
    EXPECT_EQ(mapping.Values(), (std::vector<int32_t>{4, 4, 2}));
    EXPECT_EQ(sheet.TextStyles().Count(), 6) << "mapping never adds";

    TParaInfos paras(nullptr);
    paras.Add();
    paras.Add().SetAlignment(TRVAlignment::rvaRight);
    TParaInfo& wanted = in.Paras.Add();
    wanted.SetAlignment(TRVAlignment::rvaRight);
    wanted.SetLeftIndent(3);
    // Style 1 shares the right alignment and differs by an indent of 3, while style 0 differs in
    // alignment as well, so 1 is nearer. The list still holds three entries from the text merge
    // and must come back with one.
    paras.MergeWith(in.Paras, MM::rvs_merge_Map, mapping);
    EXPECT_EQ(mapping.Values(), (std::vector<int32_t>{1})) << "paragraph styles search all styles at once";
}

TEST(StyleMerge, AppendRenumbersReferencesOfTheAppendedStyles) {
    TRVStyle sheet;
    Incoming in;
    // References count within the incoming collection. The sheet has six styles, so incoming style
    // n lands at 6 + n and this reference to 2 must become 8.
    in.Fonts.Add().SetNextStyleNo(2);
    in.Fonts.Add();
    in.Fonts.Add().SetBaseStyleNo(2);
    in.Fonts[1].SetBaseStyleNo(7); // beyond the incoming styles: a damaged reference
    std::vector<int32_t> announced;
    TRVIntegerList mapping;
    // The callback runs once for each appended style, and the style it receives already has its
    // final index in the sheet.
    sheet.TextStyles().MergeWith(in.Fonts, MM::rvs_merge_Append, mapping, nullptr,
                                 [&](TCustomRVInfo& s) { announced.push_back(s.Index()); });
    EXPECT_EQ(mapping.Values(), (std::vector<int32_t>{6, 7, 8}));
    EXPECT_EQ(announced, (std::vector<int32_t>{6, 7, 8}));
    TFontInfos& s = sheet.TextStyles();
    ASSERT_EQ(s.Count(), 9);
    EXPECT_EQ(s[6].NextStyleNo(), 8) << "a forward reference is translated once the map is complete";
    EXPECT_EQ(s[7].BaseStyleNo(), -1) << "a reference outside the incoming styles becomes none";
    EXPECT_EQ(s[8].BaseStyleNo(), 8);
    for (int i = 6; i < 9; ++i) EXPECT_FALSE(s[i].Standard());
    EXPECT_TRUE(s[0].Standard()) << "existing styles are left alone";
}

TEST(StyleMerge, ParagraphDefaultTextStyleGoesThroughTheTextMap) {
    TRVStyle sheet;
    Incoming in;
    TParaInfo& p = in.Paras.Add();
    p.SetDefStyleNo(1);
    p.SetNextParaNo(0);
    p.SetSpaceAfter(9);
    TRVIntegerList textMap;
    textMap.Add(3);
    textMap.Add(5);
    TRVIntegerList mapping;
    // Text styles have to be merged first, because DefStyleNo is looked up in their map: entry 1
    // of {3, 5} gives 5. NextParaNo goes through the paragraph map being built here, where 0
    // becomes 2.
    sheet.ParaStyles().MergeWith(in.Paras, MM::rvs_merge_SmartMerge, mapping, &textMap);
    EXPECT_EQ(mapping.Values(), (std::vector<int32_t>{2}));
    EXPECT_EQ(sheet.ParaStyles()[2].DefStyleNo(), 5);
    EXPECT_EQ(sheet.ParaStyles()[2].NextParaNo(), 2);
    EXPECT_EQ(sheet.ParaStyles()[2].SpaceAfter(), 9);
}

TEST(StyleMerge, SmartMergeOfAnEqualCollectionAddsNothing) {
    TRVStyle sheet, copy;
    copy.TextStyles()[0].SetNextStyleNo(1);
    sheet.TextStyles()[0].SetNextStyleNo(1);
    TRVIntegerList mapping;
    sheet.TextStyles().MergeWith(copy.TextStyles(), MM::rvs_merge_SmartMerge, mapping);
    // Styles 4 and 5 look alike, yet 5 keeps its own number here, whereas the mapping mode sends
    // it to 4.
    EXPECT_EQ(mapping.Values(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(sheet.TextStyles().Count(), 6);
    sheet.ParaStyles().MergeWith(copy.ParaStyles(), MM::rvs_merge_SmartMerge, mapping);
    EXPECT_EQ(mapping.Values(), (std::vector<int32_t>{0, 1}));
}

TEST(StyleMerge, SmartMergeFindsMovedStylesAndJudgesReferencesThroughTheMap) {
    TRVStyle sheet;
    Incoming in;
    in.Fonts.Add().Assign(sheet.TextStyles()[3]); // 0 -> 3 by scanning
    TFontInfo& next = in.Fonts.Add();              // 1 -> 1: refers to incoming 0, mapped to 3
    next.Assign(sheet.TextStyles()[1]);
    next.SetNextStyleNo(0);
    sheet.TextStyles()[1].SetNextStyleNo(3);
    TFontInfo& forward = in.Fonts.Add(); // 2 -> 2: refers to incoming 5, not mapped yet: dropped
    forward.Assign(sheet.TextStyles()[2]);
    forward.SetNextStyleNo(5);
    TRVIntegerList mapping;
    sheet.TextStyles().MergeWith(in.Fonts, MM::rvs_merge_SmartMerge, mapping);
    EXPECT_EQ(mapping.Values(), (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(forward.NextStyleNo(), -1) << "the incoming style's unresolved reference is reset";
    EXPECT_EQ(sheet.TextStyles()[2].NextStyleNo(), -1) << "the existing style is not changed";
    EXPECT_EQ(sheet.TextStyles().Count(), 6);

    // A merge can write to the incoming styles, as the reset reference above shows, so this one is
    // set to 0 again before the second run.
    next.SetNextStyleNo(0);
    sheet.TextStyles()[1].SetNextStyleNo(4); // the map says 3: no longer equal, so a copy is added
    sheet.TextStyles().MergeWith(in.Fonts, MM::rvs_merge_SmartMerge, mapping);
    EXPECT_EQ(mapping.Values(), (std::vector<int32_t>{3, 6, 2}));
    EXPECT_EQ(sheet.TextStyles()[6].NextStyleNo(), 3);
}

// A style that one incoming style at most may match (as numbered list styles).
class TOnceInfo : public TCustomRVInfo {
public:
    const char* ClassName() const override { return "TOnceInfo"; }
    // Equality rests on the name alone, without the map, so two incoming styles of one name both
    // equal the same existing style.
    bool IsSimpleEqualEx(const TCustomRVInfo& value, const TRVIntegerList&) override {
        return value.StyleName() == StyleName();
    }
    bool IsMatchedOnce() const override { return true; }
};

class TOnceInfos : public TCustomRVInfos {
public:
    TOnceInfos() : TCustomRVInfos(nullptr) {}
    const char* ClassName() const override { return "TOnceInfos"; }
    TCustomRVInfo& Add(const char16_t* name) {
        // AddItem hands back the general item type; the cast holds because CreateItem below makes
        // nothing but TOnceInfo.
        auto& s = static_cast<TCustomRVInfo&>(AddItem());
        s.SetStyleName(name);
        return s;
    }

protected:
    std::unique_ptr<TRVCollectionItem> CreateItem() override { return std::make_unique<TOnceInfo>(); }
    bool IsItemClassOf(const TRVCollectionItem& item) const override {
        return dynamic_cast<const TOnceInfo*>(&item) != nullptr;
    }
};

TEST(StyleMerge, SmartMergeMatchesAMatchedOnceStyleOnlyOnce) {
    TOnceInfos existing, incoming;
    existing.Add(u"numbered");
    incoming.Add(u"numbered");
    incoming.Add(u"numbered");
    TRVIntegerList mapping;
    // The first incoming style takes existing style 0. The second equals it too, but a
    // matched-once style is then used up, so a copy is appended as 1. Without that rule the result
    // would be {0, 0}.
    existing.MergeWith(incoming, MM::rvs_merge_SmartMerge, mapping);
    EXPECT_EQ(mapping.Values(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(existing.Count(), 2);
    EXPECT_FALSE(existing.InfoAt(1).Standard());
}

} // namespace rv_style_merge_test
