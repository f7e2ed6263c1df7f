// Bullets and hotspots drawn from their image list: on screen (a hotspot under the mouse shows its hot
// image), and on printed pages (always the bullet's own image, and only with rvdoBullets). The test
// image list has three 16 x 16 images; items keep 1 pixel of spacing, so an image sits 1 pixel inside
// its 18 x 18 box.
#include <gtest/gtest.h>

#include "richtext/controls/core/RVFormatter.h"
#include "richtext/controls/core/RVPainter.h"
#include "richtext/controls/core/print/RVPrint.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVRootData.h"
#include "testing/FakeControlAndImageList.h"
#include "testing/FakeTextMeasurer.h"
#include "testing/DocumentPrintSource.h"
#include "testing/RecordingCanvas.h"
#include "testing/RecordingPrintDevice.h"

namespace brimlow {
namespace BulletDrawingTest {

using testing::TDocumentPrintSource;
using testing::TRecordedCall;
using testing::TestImageList;

class BulletDrawing : public ::testing::Test {
protected:
    BulletDrawing() {
        style.TextStyles().Items(0).SetSize(10);
        style.ParaStyles().Items(0).SetAlignment(TRVAlignment::rvaLeft);
        testing::AnswerTestImageList(source.Doc);
        // "ab", a bullet of image 1, a hotspot of image 0 (hot: 2), "cd".
        source.Doc.AddNL(u"ab", 0, 0);
        auto bullet = std::make_unique<TRVBulletItemInfo>(&source.Doc, 1, &TestImageList(), TRVVAlign::rvvaBaseline);
        bullet->ParaNo = -1;
        source.Doc.AddItemR({}, std::move(bullet));
        auto hotspot = std::make_unique<TRVHotspotItemInfo>(&source.Doc, 0, 2, &TestImageList(), TRVVAlign::rvvaBaseline);
        hotspot->ParaNo = -1;
        source.Doc.AddItemR({}, std::move(hotspot));
        source.Doc.AddNL(u"cd", 0, -1);
    }
    // The images drawn, as list indexes, with their rectangles.
    static std::vector<std::pair<int, TRectF>> Images(const testing::TRecordingCanvas& canvas) {
        std::vector<std::pair<int, TRectF>> out;
        for (const TRecordedCall& c : canvas.Of(TRecordedCall::DrawGraphic)) {
            int index = -1;
            for (int i = 0; i < TestImageList().Count(); ++i)
                if (c.Graphic == TestImageList().Image(i)) index = i;
            out.emplace_back(index, c.Rect);
        }
        return out;
    }

    TRVStyle style;
    TDocumentPrintSource source{&style};
    testing::TFakeTextMeasurer measurer;
};

TEST_F(BulletDrawing, TheViewDrawsEachImageAndTheHotImageUnderTheMouse) {
    TRVFormatter formatter(source.Doc, measurer);
    formatter.Format(300);
    // The line: "ab" 0..20, bullet 20..38, hotspot 38..56. The 18-pixel boxes stand on the baseline and
    // make the line's ascent 18, so their tops are at 0.
    const TRVHotspotItemInfo& hotspot = static_cast<const TRVHotspotItemInfo&>(*source.Doc.GetItem(2));
    const int hotspotJump = source.Doc.FirstJumpNo() + hotspot.JumpID;
    struct Case {
        const char* rule;
        int hover;
        int hotspotImage;
    } cases[] = {
        {"nothing under the mouse: the hotspot's own image", -1, 0},
        {"the hotspot under the mouse shows its hot image", hotspotJump, 2},
    };
    for (const Case& c : cases) {
        testing::TRecordingCanvas canvas;
        TRVPaintRequest request;
        request.Clip = TRectF{0, 0, 300, source.Doc.DocumentHeight};
        request.HoverJumpId = c.hover;
        RVPaintDocument(formatter, canvas, request);
        const auto images = Images(canvas);
        ASSERT_EQ(images.size(), 2u) << c.rule;
        EXPECT_EQ(images[0].first, 1) << c.rule;
        EXPECT_EQ(images[0].second, (TRectF{21, 1, 37, 17})) << c.rule;
        EXPECT_EQ(images[1].first, c.hotspotImage) << c.rule;
        EXPECT_EQ(images[1].second, (TRectF{39, 1, 55, 17})) << c.rule;
    }

    // A selected bullet has the selection colour blended in: half of its pixels, in a checkerboard.
    style.SetSelColor(0x123456);
    for (const bool focused : {true, false}) {
        testing::TRecordingCanvas canvas;
        TRVPaintRequest request;
        request.Clip = TRectF{0, 0, 300, source.Doc.DocumentHeight};
        request.Selection = TRVSelection{{1, 0}, {1, 1}};
        request.Focused = focused;
        RVPaintDocument(formatter, canvas, request);
        const TColor expected = focused ? TColor(0x123456) : style.InactiveSelColor();
        int blended = 0;
        for (const TRecordedCall& f : canvas.Of(TRecordedCall::FillRect))
            if (f.Brush.Color == expected && f.Rect.Width() == 1 && f.Rect.Height() == 1) {
                EXPECT_TRUE(f.Rect.Left >= 21 && f.Rect.Right <= 37 && f.Rect.Top >= 1 && f.Rect.Bottom <= 17);
                EXPECT_EQ(static_cast<int>(f.Rect.Left - 21 + f.Rect.Top - 1) % 2, 0) << "a checkerboard";
                ++blended;
            }
        EXPECT_EQ(blended, 128) << "half of 16 x 16, focused " << focused;
    }
}

TEST_F(BulletDrawing, PrintedPagesShowTheImagesOnlyWithTheBulletsOption) {
    testing::TRecordingPrintDevice device;
    TRVPrint print(measurer, device);
    print.AssignSource(&source);
    struct Case {
        const char* rule;
        TRVDisplayOptions options;
        std::vector<int> images;
    } cases[] = {
        {"with rvdoBullets both images, never a hot one", {TRVDisplayOption::rvdoBullets}, {1, 0}},
        {"without it no images", {}, {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(print.FormatPages(c.options), 1) << c.rule;
        device.Jobs.clear();
        ASSERT_TRUE(print.Print(u"t", 1, true)) << c.rule;
        const testing::TRecordingCanvas& page = *device.Jobs.at(0).Pages.at(0);
        const auto images = Images(page);
        std::vector<int> indexes;
        for (const auto& [index, rect] : images) indexes.push_back(index);
        EXPECT_EQ(indexes, c.images) << c.rule;
        // The text after the items keeps its place either way: 56 pixels right of "ab".
        const auto texts = page.Of(TRecordedCall::TextOut);
        ASSERT_EQ(texts.size(), 2u) << c.rule;
        EXPECT_DOUBLE_EQ(texts[1].X1 - texts[0].X1, 56) << c.rule;
        if (!images.empty()) {
            EXPECT_DOUBLE_EQ(images[0].second.Left - texts[0].X1, 21) << c.rule;
        }
    }
}

} // namespace BulletDrawingTest
} // namespace brimlow
