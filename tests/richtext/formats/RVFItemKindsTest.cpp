/*
 * Saves a document with a list marker, a break, a tab and two pictures, loads the result into a
 * second document and saves that again, once in text and once in binary RVF. The two saves have to
 * match byte for byte. The items are then checked one by one as well, because a value that both
 * saves left out would not show in that comparison. A smaller test fixes the exact text record of
 * a break.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVTabItem.h"
#include "tests/richtext/formats/RVFTestSupport.h"

namespace brimlow::test {
namespace rvf_item_kinds_test {

// A document with every kind of this part: a list paragraph, a break, a tab between texts, a picture
// and a hot picture. The style sheet has one numbered list style.
void Fill(RVFDoc& d) {
    TRVListLevel& level = d.Style.ListStyles().Add().Levels().Add();
    level.SetListType(TRVListType::rvlstDecimal);
    // The level's number takes the place of %0:s, so the marker with counter 3 shows "3)".
    level.SetFormatString(u"%0:s)");
    TCustomRVData& doc = d.Doc;
    doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&doc, 0, 0, 3, true));
    // Takes an item index, so the marker must already be in the document; here it is the last
    // item.
    doc.AddMarkerInList(doc.ItemCount() - 1);
    doc.AddNL(u"first", 0, -1);
    doc.AddItemR({}, std::make_unique<TRVBreakItemInfo>(&doc, 2, TRVBreakStyle::rvbsDashed, clNone));
    doc.AddNL(u"a", 0, 0);
    auto tab = std::make_unique<TRVTabItemInfo>(&doc);
    tab->StyleNo = rvsnTab;
    // StyleNo already holds the kind of the item, so the text style of a tab needs a field of its
    // own.
    tab->TextStyleNo = 3;
    tab->ParaNo = -1;
    doc.AddItemR({}, std::move(tab));
    doc.AddNL(u"b", 0, -1);
    auto picture = TBitmap::FromPixels(3, 2, [](int32_t x, int32_t) { return x == 1 ? clRed : clWhite; });
    auto pic = std::make_unique<TRVGraphicItemInfo>(&doc, std::move(picture), TRVVAlign::rvvaAbsMiddle);
    // Wider than the 3 pixels of the bitmap, so that the display size and the picture's own size
    // can be told apart after loading.
    pic->ImageWidth = 30;
    doc.AddItemR({}, std::move(pic));
    auto hot = std::make_unique<TRVHotGraphicItemInfo>(&doc, TBitmap::FromPixels(1, 1, [](int32_t, int32_t) {
        return clBlack;
    }), TRVVAlign::rvvaBaseline);
    hot->ParaNo = -1;
    doc.AddItemR({}, std::move(hot));
}

TEST(RVFItemKinds, ABreakInTextRVF) {
    RVFDoc d;
    d.Doc.AddItemR({}, std::make_unique<TRVBreakItemInfo>(&d.Doc, 1, TRVBreakStyle::rvbsLine, clNone));
    // The version record, then the break: clNone (0x1FFFFFFF), rvbsLine, width 1.
    EXPECT_EQ(d.Save(), "-8 1 3 1\r\n-1 0 0 0 0 0 536870911 0 1\r\n");
}

TEST(RVFItemKinds, EveryKindSurvivesBothFormsByteForByte) {
    for (const TRVFOptions options : {TRVFOptions{TRVFOption::rvfoSavePicturesBody},
                                      TRVFOptions{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveBinary}}) {
        RVFDoc source(options);
        Fill(source);
        bool ok = false;
        const std::string saved = source.Save(&ok);
        ASSERT_TRUE(ok);

        RVFDoc target(options);
        // The stream does not bring the list styles along, as no option asks for them. The marker
        // refers to list 0, so the target needs the same list before it loads.
        target.Style.ListStyles().Assign(source.Style.ListStyles());
        ASSERT_TRUE(target.Load(saved));
        EXPECT_FALSE(target.Warnings().Contains(TRVFWarning::rvfwInvalidPicture));
        EXPECT_EQ(target.Save(), saved);

        TCustomRVData& doc = target.Doc;
        ASSERT_EQ(doc.ItemCount(), 8);
        const std::vector<int> kinds = {rvsnListMarker, 0, rvsnBreak, 0, rvsnTab, 0, rvsnPicture, rvsnHotPicture};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(doc.GetItem(i)->StyleNo, kinds[static_cast<size_t>(i)]) << i;
        const auto& marker = static_cast<const TRVMarkerItemInfo&>(*doc.GetItem(0));
        EXPECT_EQ(marker.Counter, 3);
        EXPECT_EQ(marker.DisplayString, u"3)");
        EXPECT_EQ(static_cast<const TRVBreakItemInfo&>(*doc.GetItem(2)).Style, TRVBreakStyle::rvbsDashed);
        EXPECT_EQ(doc.GetItem(4)->GetAssociatedTextStyleNo(), 3);
        EXPECT_TRUE(doc.GetItem(4)->SameAsPrev());
        const auto& pic = static_cast<const TRVGraphicItemInfo&>(*doc.GetItem(6));
        EXPECT_EQ(pic.VAlign, TRVVAlign::rvvaAbsMiddle);
        EXPECT_EQ(pic.GetImageWidth(&target.Style), 30);
        EXPECT_EQ(pic.Image->Height(), 2);
        EXPECT_TRUE(doc.GetItem(7)->SameAsPrev());
    }
}

} // namespace rvf_item_kinds_test
} // namespace brimlow::test
