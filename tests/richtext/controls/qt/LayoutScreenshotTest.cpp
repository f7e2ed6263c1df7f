// The view drawn offscreen and read back as pixels: a picture floating at the left edge with text round
// it, right-to-left paragraphs, and image-list bullets and hotspots. Positions are checked against what
// the settings give by hand (margins, picture sizes, 1 pixel of item spacing), not against earlier output.
// Glyphs start a pixel or two inside their advance, so text edges are checked within a few pixels.
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "testing/FakeControlAndImageList.h"
#include "testing/RecipeFixture.h"

namespace brimlow {
namespace LayoutScreenshotTest {

constexpr int kGlyphSlack = 4;

// The bounding box of the pixels of image inside area that match: empty when none.
template <class Match>
QRect BoxOf(const QImage& image, const QRect& area, Match match) {
    QRect box;
    const QRect a = area.intersected(image.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (match(QColor(image.pixel(x, y)))) box = box.united(QRect(x, y, 1, 1));
    return box;
}

bool Ink(const QColor& c) { return c.red() < 128 && c.green() < 128 && c.blue() < 128; }
bool Red(const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
bool Blue(const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }
bool Lime(const QColor& c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; }

class LayoutScreenshot : public ::testing::Test {
protected:
    LayoutScreenshot() {
        testing::SetUpRecipeStyles(style);
        style.ParaStyles().Items(0).SetAlignment(TRVAlignment::rvaLeft);
        style.ParaStyles().Items(2).SetSpaceBefore(0);
        style.ParaStyles().Items(2).SetBiDiMode(TRVBiDiMode::rvbdRightToLeft);
        style.TextStyles().Items(2).SetStyle({});
        style.TextStyles().Items(2).SetSize(10);
        style.TextStyles().Items(2).SetColor(clRed);
        view.SetStyle(&style);
        view.SetMargins(10, 8, 12, 8);
        view.resize(400, 300);
    }
    // The viewport as drawn; saved as NAME.png into the folder that BRIMLOW_SCREENSHOTS names, if set.
    QImage Shot(const char* name) {
        view.show();
        view.Format();
        return Grab(name);
    }
    QImage Grab(const char* name) {
        QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString folder = qEnvironmentVariable("BRIMLOW_SCREENSHOTS");
        if (!folder.isEmpty()) image.save(folder + QStringLiteral("/") + QString::fromUtf8(name) + QStringLiteral(".png"));
        return image;
    }
    int ClientRight() { return view.viewport()->width() - view.RightMargin(); }

    TRVStyle style;
    ZIdodUvez view;
};

TEST_F(LayoutScreenshot, TextFlowsRoundAPictureFloatingAtTheLeftEdge) {
    auto pic = std::make_unique<TRVGraphicItemInfo>(
        &view.RVData(), TBitmap::FromPixels(60, 80, [](int32_t, int32_t) { return clRed; }), TRVVAlign::rvvaLeft);
    pic->ParaNo = 0;
    view.RVData().AddItemR({}, std::move(pic));
    const String text = u"Нарежьте свеклу тонкой соломкой, морковь натрите на крупной терке, лук нашинкуйте "
                        u"полукольцами. Обжарьте овощи на растительном масле до мягкости, добавьте томатную "
                        u"пасту и тушите еще пять минут, помешивая. Затем переложите овощи в кастрюлю. ";
    view.AddNL(text + text + text, 0, -1);
    const QImage image = Shot("float-left");
    const int left = view.LeftMargin(), top = view.TopMargin();
    // The picture: 60 x 80 at the margins, inside its 1 pixel of spacing.
    EXPECT_EQ(BoxOf(image, image.rect(), Red), QRect(left + 1, top + 1, 60, 80));
    // Beside it the text starts at the float's right edge (left + 62); below it at the left margin.
    // Lines stand beside the whole height of the picture, from its top.
    const QRect beside = BoxOf(image, QRect(0, top, image.width(), 80), Ink);
    ASSERT_FALSE(beside.isEmpty());
    EXPECT_LE(beside.top(), top + 16) << "the first line is at the picture's top, not below its bottom";
    EXPECT_FALSE(BoxOf(image, QRect(0, top + 60, image.width(), 20), Ink).isEmpty());
    EXPECT_GE(beside.left(), left + 62);
    EXPECT_LE(beside.left(), left + 62 + kGlyphSlack);
    EXPECT_LE(beside.right(), ClientRight());
    const QRect below = BoxOf(image, QRect(0, top + 83, image.width(), 40), Ink);
    ASSERT_FALSE(below.isEmpty()) << "the text goes on below the picture";
    EXPECT_GE(below.left(), left);
    EXPECT_LE(below.left(), left + kGlyphSlack);
}

TEST_F(LayoutScreenshot, RightToLeftParagraphsStartAtTheRightEdgeAndReadRightToLeft) {
    // Item 0 (red) is read first: it stands right of item 1 (black), against the right margin.
    view.AddNL(u"\u05E9\u05DC\u05D5\u05DD ", 2, 2);
    view.AddNL(u"\u05E2\u05D5\u05DC\u05DD", 0, -1);
    const QImage image = Shot("right-to-left");
    const QRect band(0, view.TopMargin(), image.width(), 30);
    const QRect first = BoxOf(image, band, Red), second = BoxOf(image, band, Ink);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_LE(first.right(), ClientRight());
    EXPECT_GE(first.right(), ClientRight() - kGlyphSlack);
    EXPECT_LT(second.right(), first.left()) << "the second item reads on to the left";
    EXPECT_GT(second.left(), image.width() / 2) << "nothing reaches the left half";
}

TEST_F(LayoutScreenshot, BulletsShowTheirImageAndAHotspotItsHotImageUnderTheMouse) {
    // A hotspot of image 0 (red; hot: image 2, blue), then text, in a paragraph of its own.
    auto hotspot = std::make_unique<TRVHotspotItemInfo>(&view.RVData(), 0, 2, &testing::TestImageList(),
                                                        TRVVAlign::rvvaBaseline);
    hotspot->ParaNo = 0;
    view.RVData().AddItemR({}, std::move(hotspot));
    view.AddNL(u" соль", 0, -1);
    const int left = view.LeftMargin(), top = view.TopMargin();
    // Image pixels but the black one at the top left: 16 x 16 inside the 18 x 18 box on the baseline;
    // 10-point text rises less than 18 pixels, so the box's top is the line's.
    const QRect imageBox(left + 1, top + 1, 16, 16);
    QImage image = Shot("hotspot");
    EXPECT_EQ(BoxOf(image, image.rect(), Red), imageBox);
    EXPECT_TRUE(BoxOf(image, image.rect(), Blue).isEmpty());
    QTest::mouseMove(view.viewport(), imageBox.center());
    image = Grab("hotspot-hot");
    EXPECT_EQ(BoxOf(image, image.rect(), Blue), imageBox) << "the hot image under the mouse";
    EXPECT_TRUE(BoxOf(image, image.rect(), Red).isEmpty());
    EXPECT_TRUE(BoxOf(image, image.rect(), Lime).isEmpty());
}

} // namespace LayoutScreenshotTest
} // namespace brimlow
