// Animated pictures: a GIF of two frames (red, then blue, 100 ms each; made with PIL) plays in the view,
// stands still at its first frame when the control stops allowing animation, and prints its first frame.
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/graphics/GIFImage.h"
#include "richtext/controls/core/print/RVPrint.h"
#include "richtext/controls/qt/RVQtAnimator.h"
#include "richtext/controls/qt/RVQtCanvas.h"
#include "richtext/controls/qt/RVQtTextMeasurer.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVStyle.h"
#include "testing/AnimatedGif.h"
#include "testing/RecordingPrintDevice.h"

namespace brimlow {
namespace animation_test {

// 16 x 16, two frames of 10/100 s, looping.
const std::string kTwoFrames = testing::TwoFrameGif();

std::unique_ptr<TGIFImage> Gif(const std::string& bytes) {
    auto gif = std::make_unique<TGIFImage>();
    gif->LoadFromBytes(bytes);
    return gif;
}

TEST(Animation, FramesAreDecodedWithTheirTimes) {
    std::vector<QImage> frames;
    std::vector<int> delays;
    ASSERT_TRUE(TRVQtAnimatorFactory::DecodeFrames(*Gif(kTwoFrames), frames, delays));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(delays, (std::vector<int>{100, 100}));
    EXPECT_EQ(QColor(frames[0].pixel(8, 8)), QColor(Qt::red));
    EXPECT_EQ(QColor(frames[1].pixel(8, 8)), QColor(Qt::blue));
    // A picture of one frame, a cut-off one and damaged bytes do not animate.
    const std::string cut = kTwoFrames.substr(0, 80);
    for (const std::string& bytes : {kTwoFrames.substr(0, 90) + ";", cut, std::string("GIF89a\x10\x00\x10\x00\x00\x00\x00", 13)})
        EXPECT_FALSE(TRVQtAnimatorFactory::DecodeFrames(*Gif(bytes), frames, delays)) << bytes.size();
}

class AnimatedView : public ::testing::Test {
protected:
    AnimatedView() {
        view.SetStyle(&style);
        view.SetMargins(0, 0, 0, 0);
        auto pic = std::make_unique<TRVGraphicItemInfo>(&view.RVData(), Gif(kTwoFrames), TRVVAlign::rvvaBaseline);
        pic->ImageWidth = 32;
        pic->ImageHeight = 32;
        item = pic.get();
        view.RVData().AddItemR({}, std::move(pic));
        view.resize(200, 100);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The colour in the middle of the picture as the screen shows it.
    QColor Shown() {
        const QImage image = view.viewport()->grab().toImage();
        return QColor(image.pixel(item->Spacing + 16, item->Spacing + 16));
    }
    TRVStyle style;
    ZIdodUvez view;
    TRVGraphicItemInfo* item = nullptr;
};

TEST_F(AnimatedView, ThePicturePlaysAndStopsWhenAnimationIsSwitchedOff) {
    ASSERT_NE(item->FAnimator, nullptr);
    // Both frames come on the screen in turn.
    bool red = false, blue = false;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QColor c = Shown();
        red = red || c == QColor(Qt::red);
        blue = blue || c == QColor(Qt::blue);
        return red && blue;
    }, 10000));
    view.SetAllowAnimation(false);
    EXPECT_EQ(item->FAnimator, nullptr);
    EXPECT_EQ(Shown(), QColor(Qt::red)) << "the first frame";
    QTest::qWait(300); // three frame times
    EXPECT_EQ(Shown(), QColor(Qt::red)) << "it stands still";
    view.SetAllowAnimation(true);
    EXPECT_NE(item->FAnimator, nullptr);
}

TEST_F(AnimatedView, PrintingDrawsTheFirstFrame) {
    // Wait until the screen shows the second frame: the print must still show the first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shown() == QColor(Qt::blue); }, 10000));
    testing::TRecordingPrintDevice device;
    TRVPrint print(TRVQtTextMeasurer::Shared(), device);
    print.AssignSource(&view);
    ASSERT_EQ(print.FormatPages(TRVDisplayOptions{TRVDisplayOption::rvdoImages}), 1);
    QImage page(static_cast<int>(print.PaperWidth()), static_cast<int>(print.PaperHeight()), QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        TRVQtCanvas canvas(painter, TRVQtTextMeasurer::Shared(), TRVPictureCache::Shared());
        print.DrawPage(1, canvas);
    }
    const TRectF area = print.PageArea();
    EXPECT_EQ(QColor(page.pixel(static_cast<int>(area.Left) + item->Spacing + 16, static_cast<int>(area.Top) + item->Spacing + 16)),
              QColor(Qt::red));
}

} // namespace animation_test
} // namespace brimlow
