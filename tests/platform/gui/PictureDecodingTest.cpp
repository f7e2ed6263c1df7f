// Picture decoding and the conversion to JPEG, checked with files written by python3 and read by
// ImageMagick's identify.
#include "platform/gui/PictureDecoding.h"

#include <algorithm>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GIFImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/PictureConverter.h"
#include "testing/AnimatedGif.h"
#include "testing/BuildPaths.h"
#include "testing/OutsideTools.h"

using namespace brimlow;
using brimlow::testing::RunOutsideTool;

namespace picture_decoding_test {

std::string ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

class PictureDecodingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(brimlow::testing::WriteBmpWithPython(Dir.filePath(QStringLiteral("p.bmp")), 200, 100));
        Bmp.LoadFromBytes(ReadFile(Dir.filePath(QStringLiteral("p.bmp"))));
    }
    QTemporaryDir Dir;
    TBitmap Bmp;
};

TEST_F(PictureDecodingTest, BitmapBecomesAProgressiveJpegOfQuality90) {
    ASSERT_EQ(Bmp.Width(), 200);
    const QImage pixels = DecodeGraphic(Bmp, 1 << 24);
    ASSERT_EQ(pixels.size(), QSize(200, 100));
    EXPECT_EQ(pixels.pixel(3, 7), qRgb(128, 7, 3)); // python3 wrote red 128, green y, blue x

    ASSERT_TRUE(CanConvertToJPEG(Bmp));
    std::unique_ptr<TJPEGImage> jpeg = ConvertToJPEG(Bmp, 90);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->Width(), 200);
    EXPECT_EQ(jpeg->Height(), 100);
    const QString out = Dir.filePath(QStringLiteral("p.jpg"));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(jpeg->Data().data(), static_cast<qint64>(jpeg->Data().size()));
    f.close();
    const auto info = RunOutsideTool(QStringLiteral("identify"),
                                     {QStringLiteral("-format"), QStringLiteral("%m %w %h %Q %[interlace]"), out});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->trimmed(), QByteArray("JPEG 200 100 90 JPEG")); // "JPEG" interlace: progressive
    EXPECT_FALSE(CanConvertToJPEG(*jpeg)); // a JPEG stays as it is
    EXPECT_FALSE(ConvertToJPEG(*jpeg, 90));
}

TEST(PictureDecoding, TransparentPartsBecomeWhite) {
    // Left half red (the colour of the bottom-left pixel, left out when transparent), right half green.
    auto bmp = TBitmap::FromPixels(32, 16, [](int32_t x, int32_t) { return x < 16 ? clRed : clLime; });
    bmp->SetTransparent(true);
    std::unique_ptr<TJPEGImage> jpeg = ConvertToJPEG(*bmp, 90);
    ASSERT_TRUE(jpeg);
    const QImage back = DecodeGraphic(*jpeg, 1 << 24);
    const QColor key = back.pixelColor(4, 8), other = back.pixelColor(27, 8);
    EXPECT_GT(std::min({key.red(), key.green(), key.blue()}), 240);
    EXPECT_GT(other.green(), 200);
    EXPECT_LT(other.red(), 60);
}

TEST_F(PictureDecodingTest, MetafilesAndDamagedPicturesAreNeverConverted) {
    // A metafile stays a drawing: compressing pictures leaves it alone.
    // A placeable metafile: key, handle, box 0,0-1440,720 at 1440 units per inch, reserved, checksum,
    // then the metafile header.
    const std::string placeable("\xD7\xCD\xC6\x9A" "\0\0" "\0\0\0\0\xA0\x05\xD0\x02" "\xA0\x05"
                                "\0\0\0\0" "\0\0" "\x01\0\x09\0\0\x03\x09\0\0\0\0\0\0\0\0\0\0\0",
                                40);
    TMetafile wmf;
    wmf.LoadFromBytes(placeable);
    EXPECT_FALSE(CanConvertToJPEG(wmf));
    EXPECT_FALSE(ConvertToJPEG(wmf, 90));

    // A GIF whose header is sound but whose image data is not.
    std::string gifBytes("GIF89a\x10\x00\x10\x00\x00\x00\x00", 13);
    gifBytes += std::string(40, '\x5A');
    TGIFImage gif;
    gif.LoadFromBytes(gifBytes);
    EXPECT_EQ(gif.Width(), 16);
    EXPECT_TRUE(DecodeGraphic(gif, 1 << 24).isNull());
    EXPECT_FALSE(CanConvertToJPEG(gif));

    // A GIF written by ImageMagick decodes and converts.
    const QString path = Dir.filePath(QStringLiteral("p.gif"));
    ASSERT_TRUE(RunOutsideTool(QStringLiteral("convert"), {Dir.filePath(QStringLiteral("p.bmp")), path}));
    TGIFImage good;
    good.LoadFromBytes(ReadFile(path));
    EXPECT_EQ(good.Width(), 200);
    ASSERT_TRUE(CanConvertToJPEG(good));
    EXPECT_EQ(ConvertToJPEG(good, 85)->Height(), 100);
}

// A GIF of two frames moves; the same file cut after its first frame, a damaged one and other classes of
// picture do not. The installed converter answers the same.
TEST(PictureDecoding, GifsOfSeveralFramesAreAnimated) {
    const std::string twoFrames = brimlow::testing::TwoFrameGif();
    struct Case {
        const char* Rule;
        std::string Bytes;
        bool Animated;
    } cases[] = {
        {"two frames", twoFrames, true},
        {"the first frame and the trailer", twoFrames.substr(0, 90) + ";", false},
        {"a sound header and damaged data", std::string("GIF89a\x10\x00\x10\x00\x00\x00\x00", 13) + std::string(40, '\x5A'), false},
    };
    auto previous = SetPictureConverter(nullptr);
    InstallPictureConverter();
    for (const Case& c : cases) {
        TGIFImage gif;
        gif.LoadFromBytes(c.Bytes);
        EXPECT_EQ(GraphicIsAnimated(gif), c.Animated) << c.Rule;
        EXPECT_EQ(PictureConverter()->Animated(gif), c.Animated) << c.Rule;
    }
    TBitmap bitmap;
    bitmap.LoadFromBytes(TBitmap::FromPixels(2, 2, [](int32_t, int32_t) { return TColor(0xFFFFFF); })->Data());
    EXPECT_FALSE(GraphicIsAnimated(bitmap));
    SetPictureConverter(std::move(previous));
}

// The player's hand-made metafiles (tests/platform/graphics/fixtures, made by make_metafiles.py) become
// pixels: figures, text and the embedded bitmap where their records put them.
TEST(PictureDecoding, MetafilesArePlayedOntoTransparentPixels) {
    const std::string dir = brimlow::testing::SourceDir() + "/tests/platform/graphics/fixtures/";
    TMetafile wmf;
    wmf.LoadFromBytes(ReadFile(QString::fromStdString(dir + "shapes.wmf")));
    const QImage image = DecodeGraphic(wmf, 1 << 24);
    ASSERT_EQ(image.size(), QSize(200, 100));
    EXPECT_EQ(image.pixel(35, 45), qRgb(0, 255, 0)) << "inside the green rectangle";
    EXPECT_EQ(image.pixel(10, 45), qRgb(255, 0, 0)) << "on its red outline, 2 pixels wide about x = 10";
    EXPECT_EQ(image.pixel(145, 50), qRgb(0, 255, 0)) << "inside the ellipse";
    EXPECT_EQ(image.pixel(152, 5), qRgb(0, 0, 255)) << "the bitmap's blue pixel, stretched";
    EXPECT_EQ(image.pixel(167, 5), qRgb(255, 0, 0)) << "and its red one";
    EXPECT_EQ(qAlpha(image.pixel(195, 50)), 0) << "nothing drawn there";
    int blue = 0; // the text "Да!" in blue below the rectangle
    for (int y = 80; y < 100; ++y)
        for (int x = 10; x < 60; ++x)
            if (image.pixel(x, y) == qRgb(0, 0, 255)) ++blue;
    EXPECT_GT(blue, 20);

    // The converter draws it over a background; compressing pictures leaves metafiles alone.
    InstallPictureConverter();
    std::unique_ptr<TBitmap> drawn = PictureConverter()->DrawOnBitmap(wmf, clWhite);
    SetPictureConverter(nullptr);
    ASSERT_TRUE(drawn);
    const QImage back = DecodeGraphic(*drawn, 1 << 24);
    EXPECT_EQ(back.pixel(195, 50), qRgb(255, 255, 255));
    EXPECT_EQ(back.pixel(35, 45), qRgb(0, 255, 0));
    EXPECT_FALSE(CanConvertToJPEG(wmf));

    TMetafile emf;
    emf.LoadFromBytes(ReadFile(QString::fromStdString(dir + "shapes.emf")));
    const QImage e = DecodeGraphic(emf, 1 << 24);
    // Frame 25 x 12.5 mm at 96 pixels per inch; the rectangle fills (10, 10)-(60, 40) of its 100 x 50.
    ASSERT_EQ(e.size(), QSize(94, 47));
    EXPECT_EQ(e.pixel(30, 25), qRgb(255, 255, 0));
}

} // namespace picture_decoding_test
