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
#include "testing/OutsideTools.h"

using namespace brimlow;
using brimlow::testing::RunOutsideTool;

namespace {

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
    // A metafile: Qt cannot draw it, so converting would replace it by a blank picture.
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

} // namespace
