// Metafile pictures leave the program as pixels where a format cannot hold them: the HTML page's picture
// file is the metafile played by the Qt picture converter, read back by python3's PIL; the view's
// picture cache plays it for the screen and for print. The metafile is
// the player's hand-made fixture (tests/platform/graphics/fixtures/shapes.wmf, 200 x 100 pixels: a
// green rectangle with a red outline at 10-60 x 20-70, a green ellipse at 100-190 x 10-90, a 2 x 1
// bitmap, blue then red, stretched over 150-170 x 0-10).
#include <fstream>
#include <iterator>

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/core/Stream.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/PictureConverter.h"
#include "platform/gui/PictureDecoding.h"
#include "richtext/controls/qt/RVPictureCache.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "testing/BuildPaths.h"
#include "testing/OutsideTools.h"

namespace brimlow {
namespace metafile_export_test {

TEST(MetafileExport, HtmlPictureFileIsTheMetafileDrawn) {
    std::ifstream in(testing::SourceDir() + "/tests/platform/graphics/fixtures/shapes.wmf", std::ios::binary);
    auto wmf = std::make_unique<TMetafile>();
    wmf->LoadFromBytes(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_EQ(wmf->Width(), 200);
    TRVPictureCache cache;
    ASSERT_EQ(cache.Image(*wmf).size(), QSize(200, 100));
    EXPECT_EQ(cache.Image(*wmf).pixel(35, 45), qRgb(0, 255, 0));

    InstallPictureConverter();
    TRVStyle style;
    TRVRootData doc(&style);
    doc.AddItemR({}, std::make_unique<TRVGraphicItemInfo>(&doc, std::move(wmf), TRVVAlign::rvvaBaseline));
    QTemporaryDir dir;
    TMemoryStream html;
    int imgSaveNo = 0;
    const String path = Utf8ToUtf16(dir.path().toStdString() + "/");
    ASSERT_TRUE(doc.SaveHTMLToStream(html, path, u"", u"pic", {TRVSaveOption::rvsoMiddleOnly}, clNone, imgSaveNo, 0, 0,
                                     0, 0, nullptr, nullptr));
    SetPictureConverter(nullptr);
    EXPECT_NE(std::string(html.View()).find("src=\"pic1.jpg\""), std::string::npos) << html.View();

    // Size, format, and the colour at a few points (JPEG: within a tolerance).
    static const char* const kScript = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
print(Image.open(sys.argv[1]).format, im.size[0], im.size[1])
for x, y in [(35, 45), (145, 50), (152, 4), (167, 4), (195, 50), (5, 95)]:
    print(*im.getpixel((x, y)))
)";
    const auto out = testing::RunOutsideTool(QStringLiteral("/usr/bin/python3"),
                                             {QStringLiteral("-c"), QString::fromLatin1(kScript),
                                              QDir(dir.path()).filePath(QStringLiteral("pic1.jpg"))});
    ASSERT_TRUE(out);
    const QList<QByteArray> lines = out->trimmed().split('\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QByteArray("JPEG 200 100"));
    const int expected[][3] = {{0, 255, 0}, {0, 255, 0}, {0, 0, 255}, {255, 0, 0}, {255, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 6; ++i) {
        const QList<QByteArray> rgb = lines[i + 1].split(' ');
        ASSERT_EQ(rgb.size(), 3);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c].toInt(), expected[i][c], 40) << "point " << i << " channel " << c;
    }
}

} // namespace metafile_export_test
} // namespace brimlow
