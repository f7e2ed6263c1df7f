// The view drawn offscreen and read back as pixels: a picture floating at the left edge with text round
// it, right-to-left paragraphs, image-list bullets and hotspots, bulleted and numbered lists at 16 pt, and
// a page with links in the print preview. Positions are checked against what the settings give by hand
// (margins, indents, picture and paper sizes, 1 pixel of item spacing), not against earlier output.
// Glyphs start a pixel or two inside their advance, so text edges are checked within a few pixels.
#include <QImage>
#include <QPainterPath>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "richtext/controls/qt/RVActions.h"
#include "richtext/controls/qt/RVQtTextMeasurer.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/controls/qt/print/RVPrintPreview.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVTable.h"
#include "testing/FakeControlAndImageList.h"
#include "testing/RecipeFixture.h"
#include "testing/RecordingPrintDevice.h"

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


// Lists made by the editor's bullet and numbering commands on 16-point text: markers in the text's font
// and size at the level's marker indent (0); the first line's text at the level's left indent plus its
// first-line indent (24 + 10). Ink heights are checked against the font's own glyph outlines at 16 pt
// (21 1/3 pixels at 96 ppi).
class ListScreenshot : public ::testing::Test {
protected:
    ListScreenshot() {
        testing::SetUpRecipeStyles(style);
        style.TextStyles().Items(0).SetSize(16);
        style.ParaStyles().Items(0).SetAlignment(TRVAlignment::rvaLeft);
        ed.SetStyle(&style);
        ed.SetMargins(10, 8, 12, 8);
        ed.resize(400, 300);
        for (const char16_t* s : {u"xoxo соль", u"xoxo перец", u"xoxo лук"}) ed.AddNL(s, 0, 0);
        ed.show();
        ed.Format();
    }
    // Puts every paragraph into a list by the action's command; the viewport as drawn.
    QImage ApplyAndShoot(const char* actionName, const char* shotName) {
        TRVAction* action = CreateRVAction(actionName, &ed);
        EXPECT_NE(action, nullptr);
        if (!action) return {};
        action->SetControl(&ed);
        ed.SelectAll();
        action->trigger();
        ed.Deselect();
        ed.Format();
        QImage image = ed.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString folder = qEnvironmentVariable("BRIMLOW_SCREENSHOTS");
        if (!folder.isEmpty()) image.save(folder + QStringLiteral("/") + QString::fromUtf8(shotName) + QStringLiteral(".png"));
        return image;
    }
    // The band of rows item itemNo's first draw item covers, in viewport pixels.
    QRect RowsOf(int itemNo, int width) {
        const TRVControlData& doc = ed.RVData();
        int para = 0, local = 0;
        if (!doc.LocateDrawItem(doc.GetItem(itemNo)->DrawItemNo, para, local)) return {};
        const TRectF r = doc.DrawItemRect(para, local);
        return QRect(0, static_cast<int>(r.Top), width, static_cast<int>(r.Bottom - r.Top));
    }
    // The ink height of text in DejaVu Sans at 16 pt (96 ppi), from the outlines of its glyphs.
    static double InkHeight(const QString& text) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(1000);
        QPainterPath path;
        path.addText(0, 0, font, text);
        return path.boundingRect().height() * (16.0 * 96 / 72) / 1000;
    }
    // Each paragraph's marker: ink in the marker's column, as tall as markerText at 16 pt (and at least
    // half the height of an "x", so not a dot); the text's ink starts at the left indent.
    void CheckMarkers(const QImage& image, const std::vector<QString>& markerTexts) {
        ASSERT_FALSE(image.isNull());
        const int left = ed.LeftMargin(), markerX = left + 0, textX = left + 24 + 10;
        const double xHeight = InkHeight(QStringLiteral("x"));
        ASSERT_GT(xHeight, 8) << "16-point text is more than 8 pixels tall";
        ASSERT_EQ(ed.ItemCount(), 6) << "a marker and a text item per paragraph";
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(p);
            ASSERT_EQ(ed.GetItem(2 * p)->StyleNo, rvsnListMarker);
            const QRect rows = RowsOf(2 * p + 1, image.width());
            ASSERT_FALSE(rows.isEmpty());
            const QRect marker = BoxOf(image, QRect(0, rows.top(), textX - 1, rows.height()), Ink);
            ASSERT_FALSE(marker.isEmpty()) << "the marker is drawn";
            EXPECT_GE(marker.left(), markerX);
            EXPECT_LE(marker.left(), markerX + kGlyphSlack);
            const double expected = InkHeight(markerTexts[static_cast<size_t>(p)]);
            EXPECT_NEAR(marker.height(), expected, 2.0) << "the marker is drawn at the text's size";
            EXPECT_GE(marker.height(), xHeight * 0.4) << "not a dot";
            // The "x" beginning the text: at the left indent, as tall as an "x" at 16 pt.
            const QRect text = BoxOf(image, QRect(textX - 1, rows.top(), image.width() - textX, rows.height()), Ink);
            ASSERT_FALSE(text.isEmpty());
            EXPECT_GE(text.left(), textX);
            EXPECT_LE(text.left(), textX + kGlyphSlack);
            const QRect x = BoxOf(image, QRect(text.left(), rows.top(), 6, rows.height()), Ink);
            EXPECT_NEAR(x.height(), xHeight, 2.0);
            EXPECT_GT(marker.bottom(), x.top()) << "the marker stands on the text's line";
            EXPECT_LE(marker.top(), x.bottom());
        }
    }

    TRVStyle style;
    ZIdodUvezEdit ed;
};

TEST_F(ListScreenshot, BulletsAt16PointStandAtTheMarkerIndentAsTallAsABulletOfTheText) {
    const QImage image = ApplyAndShoot("rvActionParaBullets1", "bullets-16pt");
    const QString bullet = QStringLiteral("\u2022");
    CheckMarkers(image, {bullet, bullet, bullet});
}

TEST_F(ListScreenshot, NumbersAt16PointStandAtTheMarkerIndentAsTallAsDigitsOfTheText) {
    const QImage image = ApplyAndShoot("rvActionParaNumbering1", "numbers-16pt");
    CheckMarkers(image, {QStringLiteral("1."), QStringLiteral("2."), QStringLiteral("3.")});
}


// A recipe with links (a text link, and a link in a table's cell) in the print preview at 100 %: A4
// (793.7 x 1122.5 page pixels at 96 ppi) centred in the window 10 pixels from its top; 20 mm margins
// put the text area's top left corner floor(75.59) = 75 page pixels inside the page.
TEST(PrintPreviewScreenshot, ShowsThePageWithItsLinksWhereTheMarginsPutThem) {
    RegisterRVItemTypes(); // the print copy of a table goes through RVF
    TRVStyle style;
    testing::SetUpRecipeStyles(style);
    style.ParaStyles().Items(0).SetAlignment(TRVAlignment::rvaLeft);
    ZIdodUvezEdit source;
    source.SetStyle(&style);
    source.RVData().AddNLTag(u"борщ", 3, 0, TRVTag::FromString(u"recipe:12"));
    source.AddNL(u"Подавайте со сметаной и чесноком.", 0, 0);
    auto table = std::make_unique<TRVTableItemInfo>(2, 2, &source.RVData());
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) table->GetCells(r, c)->Clear();
    table->GetCells(0, 0)->AddNL(u"соус", 0, 0);
    table->GetCells(0, 1)->AddNLTag(u"чесночный", 3, 0, TRVTag::FromString(u"recipe:7"));
    table->GetCells(1, 0)->AddNL(u"хлеб", 0, 0);
    table->GetCells(1, 1)->AddNL(u"ржаной", 0, 0);
    source.RVData().AddItemR({}, std::move(table));
    source.Format();

    testing::TRecordingPrintDevice device; // A4
    TRVPrint print(TRVQtTextMeasurer::Shared(), device);
    print.AssignSource(&source);
    ASSERT_EQ(print.FormatPages({TRVDisplayOption::rvdoImages, TRVDisplayOption::rvdoComponents,
                                 TRVDisplayOption::rvdoBullets}),
              1)
        << "three short lines and a table: one page; " << Utf16ToUtf8(print.ErrorText());
    EXPECT_TRUE(print.ErrorText().empty());

    TRVPrintPreview preview;
    preview.resize(1000, 1200);
    preview.show();
    preview.SetRVPrint(&print);
    preview.SetZoomPercent(100);
    EXPECT_EQ(preview.PagesCount(), print.PagesCount());
    EXPECT_EQ(preview.PageNo(), 1);
    const QImage image = preview.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder = qEnvironmentVariable("BRIMLOW_SCREENSHOTS");
    if (!folder.isEmpty()) image.save(folder + QStringLiteral("/print-preview-links.png"));

    const double paperW = 210 / 25.4 * 96, paperH = 297 / 25.4 * 96;
    ASSERT_LE(paperW + 20, image.width()) << "the page fits the window: no scrolling";
    ASSERT_LE(paperH + 20, image.height());
    const int pageX = static_cast<int>((image.width() - paperW) / 2), pageY = 10;
    const QRect page(pageX, pageY, static_cast<int>(paperW), static_cast<int>(paperH));
    // The page is drawn white on the grey of the window: it was prepared and is shown.
    EXPECT_EQ(QColor(image.pixel(page.center())), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(3, 3)), QColor(128, 128, 128));
    const QRect area(pageX + 75, pageY + 75, 642, 971); // floor((210 - 40) mm) x floor((297 - 40) mm)

    // The text link: the first line, at the text area's top left corner.
    const QRect link = BoxOf(image, QRect(page.left(), area.top(), page.width(), 16), Blue);
    ASSERT_FALSE(link.isEmpty()) << "the link is drawn in its blue";
    EXPECT_GE(link.left(), area.left());
    EXPECT_LE(link.left(), area.left() + kGlyphSlack);
    EXPECT_GE(link.top(), area.top());
    EXPECT_LE(link.top(), area.top() + 8) << "10-point letters rise from the line's top";
    // The cell's link: below the two paragraphs, inside the text area and the page.
    const QRect cellLink = BoxOf(image, QRect(page.left(), area.top() + 30, page.width(), 60), Blue);
    ASSERT_FALSE(cellLink.isEmpty()) << "the link in the table's cell is drawn";
    EXPECT_TRUE(area.contains(cellLink)) << "the table lies in the text area";
    EXPECT_GT(cellLink.left(), area.left() + 30) << "in the second column";
    EXPECT_TRUE(BoxOf(image, QRect(area.left(), area.top() + 90, area.width(), area.height() - 90), Blue).isEmpty())
        << "nothing else is blue";
}

} // namespace LayoutScreenshotTest
} // namespace brimlow
