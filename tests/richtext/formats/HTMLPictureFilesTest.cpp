// Picture files beside HTML pages: numbered names in a temporary folder, existing, read-only and linked
// names skipped, JPEG and animated GIF bytes kept, other pictures converted through the converter, item
// file names that would leave the page's folder refused, image-list pictures shared, the page background.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "PictureBytes.h"
#include "RVFTestSupport.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GIFImage.h"
#include "platform/graphics/JPEGImage.h"
#include "platform/graphics/PngImage.h"
#include "richtext/formats/RVHTMLWriter.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "testing/AnimatedGif.h"
#include "testing/FakeControlAndImageList.h"
#include "testing/RecordingPictureConverter.h"

namespace brimlow::test {
namespace html_picture_files_test {

namespace fs = std::filesystem;
using SO = TRVSaveOption;

// A paragraph of the page without CSS.
std::string P(std::string_view content) { return "<div>" + std::string(content) + "</div>\r\n"; }

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const fs::path& p, std::string_view bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

class HTMLPictureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("brimlow-html-pictures-" + std::to_string(::getpid()));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        Path = Utf8ToUtf16(Dir.string() + "/");
    }
    void TearDown() override { fs::remove_all(Dir); }

    void AddPicture(std::unique_ptr<TGraphic> g, StringView fileName = u"") {
        auto item = std::make_unique<TRVGraphicItemInfo>(&d.Doc, std::move(g), TRVVAlign::rvvaBaseline);
        item->ImageFileName = String(fileName);
        item->Spacing = 0;
        d.Doc.AddItemR({}, std::move(item));
    }
    // The body of the page without CSS; pictures go into Dir with the prefix.
    std::string Body(TRVSaveOptions options, StringView prefix = u"pic", bool* ok = nullptr) {
        TMemoryStream s;
        options.Include(SO::rvsoMiddleOnly);
        options.Include(SO::rvsoDefault0Style);
        const bool saved = d.Doc.SaveHTMLToStream(s, Path, u"", prefix, options, clNone, ImgSaveNo, 0, 0, 0, 0, nullptr,
                                                  nullptr);
        if (ok) *ok = saved;
        else EXPECT_TRUE(saved);
        return std::string(s.View());
    }

    fs::path Dir;
    String Path;
    int ImgSaveNo = 0;
    RVFDoc d;
};

TEST_F(HTMLPictureFiles, NumberedJpegFilesKeepTheirBytes) {
    const std::string jpeg = Jpeg(4, 3);
    AddPicture(Load<TJPEGImage>(jpeg));
    AddPicture(Load<TJPEGImage>(jpeg));
    EXPECT_EQ(Body({}), P("<img src=\"pic1.jpg\">") + P("<img src=\"pic2.jpg\">"));
    EXPECT_EQ(ReadFile(Dir / "pic1.jpg"), jpeg);
    EXPECT_EQ(ReadFile(Dir / "pic2.jpg"), jpeg);
    EXPECT_EQ(ImgSaveNo, 2);
    // The sizes on request; a prefix with a folder part is kept in the location.
    fs::create_directories(Dir / "img");
    ImgSaveNo = 0;
    EXPECT_EQ(Body({SO::rvsoImageSizes}, u"img/p"),
              P("<img width=4 height=3 src=\"img/p1.jpg\">") + P("<img width=4 height=3 src=\"img/p2.jpg\">"));
    EXPECT_EQ(ReadFile(Dir / "img" / "p2.jpg"), jpeg);
    // A missing folder makes the writer fail.
    bool ok = true;
    ImgSaveNo = 0;
    Body({}, u"missing/p", &ok);
    EXPECT_FALSE(ok);
}

TEST_F(HTMLPictureFiles, ExistingReadOnlyAndLinkedNamesAreSkipped) {
    const std::string jpeg = Jpeg(4, 3);
    AddPicture(Load<TJPEGImage>(jpeg));
    WriteFile(Dir / "pic1.jpg", "old");
    EXPECT_EQ(Body({}), P("<img src=\"pic2.jpg\">"));
    EXPECT_EQ(ReadFile(Dir / "pic1.jpg"), "old");

    // Overriding writes over a writable file, never over a read-only one or through a link.
    ImgSaveNo = 0;
    EXPECT_EQ(Body({SO::rvsoOverrideImages}), P("<img src=\"pic1.jpg\">"));
    EXPECT_EQ(ReadFile(Dir / "pic1.jpg"), jpeg);
    ::chmod((Dir / "pic1.jpg").c_str(), 0444);
    WriteFile(Dir / "outside.txt", "keep");
    fs::remove(Dir / "pic2.jpg");
    fs::create_symlink(Dir / "outside.txt", Dir / "pic2.jpg");
    ImgSaveNo = 0;
    EXPECT_EQ(Body({SO::rvsoOverrideImages}), P("<img src=\"pic3.jpg\">"));
    EXPECT_EQ(ReadFile(Dir / "outside.txt"), "keep");
    EXPECT_EQ(ReadFile(Dir / "pic3.jpg"), jpeg);

    // A counter at its limit fails the save instead of wrapping around.
    ImgSaveNo = INT_MAX;
    bool ok = true;
    Body({}, u"pic", &ok);
    EXPECT_FALSE(ok);
}

TEST_F(HTMLPictureFiles, OtherPicturesGoThroughTheConverter) {
    AddPicture(Load<TPngImage>(Png()));
    // Without a converter nothing can be drawn: no file, no element.
    EXPECT_EQ(Body({}), P(""));
    EXPECT_TRUE(fs::is_empty(Dir));

    testing::TInstalledRecordingConverter converter;
    converter->NextBitmap = Load<TBitmap>(Bmp(2, 2));
    const std::string encoded = Jpeg(2, 2);
    converter->NextJPEG = Load<TJPEGImage>(encoded);
    EXPECT_EQ(Body({}), P("<img src=\"pic1.jpg\">"));
    EXPECT_EQ(ReadFile(Dir / "pic1.jpg"), encoded);
    ASSERT_EQ(converter->Calls.size(), 2u);
    EXPECT_EQ(converter->Calls[0].What, "draw");
    EXPECT_EQ(converter->Calls[0].ClassName, "TPngImage");
    EXPECT_EQ(converter->Calls[0].Background, TColor(0xFFFFFF));
    EXPECT_EQ(converter->Calls[1].What, "jpeg");

    // For other formats the drawn bitmap itself is written.
    int no = 0;
    const String location =
        d.Doc.SavePicture(TRVSaveFormat::rvsfRTF, u"b", Path, no, false, clNone, *Load<TBitmap>(Bmp(2, 2)));
    EXPECT_EQ(location, u"b1.bmp");
    EXPECT_EQ(ReadFile(Dir / "b1.bmp"), Bmp(2, 2));
}

// A GIF that moves keeps its bytes in a .gif file (a JPEG holds neither its frames nor its transparency);
// one that stands still is converted as other pictures are.
TEST_F(HTMLPictureFiles, AnimatedGifsKeepTheirBytes) {
    const std::string gif = testing::TwoFrameGif();
    AddPicture(Load<TGIFImage>(gif));
    testing::TInstalledRecordingConverter converter;
    converter->NextAnimated = true;
    EXPECT_EQ(Body({}), P("<img src=\"pic1.gif\">"));
    EXPECT_EQ(ReadFile(Dir / "pic1.gif"), gif);
    ASSERT_EQ(converter->Calls.size(), 1u);
    EXPECT_EQ(converter->Calls[0].What, "animated");
    EXPECT_EQ(converter->Calls[0].ClassName, "TGIFImage");

    converter->NextAnimated = false;
    converter->NextBitmap = Load<TBitmap>(Bmp(16, 16));
    const std::string encoded = Jpeg(16, 16);
    converter->NextJPEG = Load<TJPEGImage>(encoded);
    EXPECT_EQ(Body({}), P("<img src=\"pic2.jpg\">"));
    EXPECT_EQ(ReadFile(Dir / "pic2.jpg"), encoded);
}

TEST_F(HTMLPictureFiles, ItemFileNamesStayInsideThePageFolder) {
    const std::string jpeg = Jpeg(4, 3);
    AddPicture(Load<TJPEGImage>(jpeg), u"sub\\a b.jpg");
    AddPicture(Load<TJPEGImage>(jpeg), u"../secret.jpg");
    AddPicture(Load<TJPEGImage>(jpeg), u"/etc/passwd");
    AddPicture(Load<TJPEGImage>(jpeg), Path + u"in/c.jpg");
    EXPECT_EQ(Body({SO::rvsoUseItemImageFileNames}),
              P("<img src=\"sub/a%20b.jpg\">") + P("<img src=\"pic1.jpg\">") + P("<img src=\"pic2.jpg\">") +
                  P("<img src=\"in/c.jpg\">"));
    EXPECT_FALSE(fs::exists(Dir.parent_path() / "secret.jpg"));
}

TEST_F(HTMLPictureFiles, HostHooksAndSharedImageListFiles) {
    testing::TInstalledRecordingConverter converter;
    converter->NextJPEG = Load<TJPEGImage>(Jpeg(16, 16));
    for (int i = 0; i < 2; ++i)
        d.Doc.AddItemR({}, std::make_unique<TRVBulletItemInfo>(&d.Doc, 1, &testing::TestImageList(), TRVVAlign::rvvaBaseline));
    for (int i = 0; i < 2; ++i) static_cast<TRVBulletItemInfo*>(d.Doc.GetItem(i))->Spacing = 0;
    EXPECT_EQ(Body({}), P("<img src=\"pic1.jpg\">") + P("<img src=\"pic1.jpg\">"));
    EXPECT_TRUE(fs::exists(Dir / "pic1.jpg"));
    EXPECT_FALSE(fs::exists(Dir / "pic2.jpg"));

    // The host may answer with a location of its own; it is written percent-encoded.
    d.Doc.OnHTMLSaveImage = [](TCustomRVData*, int, StringView, TColor, String& location, bool& doDefault) {
        location = u"http://h/x.png?a=\"1\"";
        doDefault = false;
    };
    EXPECT_EQ(Body({}), P("<img src=\"http://h/x.png%3Fa=%221%22\">") + P("<img src=\"http://h/x.png%3Fa=%221%22\">"));
}

TEST_F(HTMLPictureFiles, BulletImagesAreDrawnOnThePageColourOncePerImageAndColour) {
    testing::TInstalledRecordingConverter converter;
    converter->NextBitmap = Load<TBitmap>(Bmp(16, 16));
    converter->NextJPEG = Load<TJPEGImage>(Jpeg(16, 16));
    // Two bullets and a hotspot of image 1, then a bullet of image 2.
    for (int i = 0; i < 2; ++i)
        d.Doc.AddItemR({}, std::make_unique<TRVBulletItemInfo>(&d.Doc, 1, &testing::TestImageList(), TRVVAlign::rvvaBaseline));
    d.Doc.AddItemR({}, std::make_unique<TRVHotspotItemInfo>(&d.Doc, 1, 0, &testing::TestImageList(), TRVVAlign::rvvaBaseline));
    d.Doc.AddItemR({}, std::make_unique<TRVBulletItemInfo>(&d.Doc, 2, &testing::TestImageList(), TRVVAlign::rvvaBaseline));
    for (int i = 0; i < 4; ++i) static_cast<TRVBulletItemInfo*>(d.Doc.GetItem(i))->Spacing = 0;
    const std::string body = Body({SO::rvsoImageSizes});
    EXPECT_NE(body.find("<img width=16 height=16 src=\"pic1.jpg\">"), std::string::npos) << body;
    EXPECT_NE(body.find("<img width=16 height=16 src=\"pic2.jpg\">"), std::string::npos) << body;
    EXPECT_FALSE(fs::exists(Dir / "pic3.jpg"));
    // Each image was drawn once, on the page's colour (white when it has none), then encoded.
    std::vector<std::string> calls;
    for (const auto& c : converter->Calls) {
        calls.push_back(c.What + " " + c.ClassName);
        if (c.What == "draw") {
            EXPECT_EQ(c.Background, TColor(0xFFFFFF));
        }
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"draw TBitmap", "jpeg TBitmap", "draw TBitmap", "jpeg TBitmap"}));

    // The shared writer: the same list, index and colour give the same file; another colour a new one.
    TRVHTMLBullets bullets;
    int no = 10;
    const String a = SaveBulletImageHTML(&testing::TestImageList(), 0, nullptr, &bullets, {}, Path, u"b", no, clWhite, d.Doc);
    EXPECT_EQ(a, u"b11.jpg");
    EXPECT_EQ(SaveBulletImageHTML(&testing::TestImageList(), 0, nullptr, &bullets, {}, Path, u"b", no, clWhite, d.Doc), a);
    EXPECT_EQ(SaveBulletImageHTML(&testing::TestImageList(), 0, nullptr, &bullets, {}, Path, u"b", no, clRed, d.Doc), u"b12.jpg");
    EXPECT_EQ(converter->Calls.back().What, "jpeg");
    EXPECT_EQ(converter->Calls[converter->Calls.size() - 2].Background, clRed);
    // No list, or an index outside it: no file.
    EXPECT_EQ(SaveBulletImageHTML(nullptr, 0, nullptr, &bullets, {}, Path, u"b", no, clWhite, d.Doc), u"");
    EXPECT_EQ(SaveBulletImageHTML(&testing::TestImageList(), 3, nullptr, &bullets, {}, Path, u"b", no, clWhite, d.Doc), u"");
    EXPECT_EQ(bullets.Count(), 2);
}

TEST_F(HTMLPictureFiles, PageBackground) {
    testing::TInstalledRecordingConverter converter;
    converter->NextJPEG = Load<TJPEGImage>(Jpeg(2, 2));
    TRVBackground background;
    background.Style = TBackgroundStyle::bsTopRight;
    background.Bitmap.LoadFromBytes(Bmp(2, 2));
    TMemoryStream s;
    TColor current = clNone;
    ASSERT_TRUE(d.Doc.SaveHTMLToStreamEx(s, Path, u"", u"bg", u"", u"", u"", {SO::rvsoFirstOnly, SO::rvsoInlineCSS},
                                         clNone, current, ImgSaveNo, 0, 0, 0, 0, &background, nullptr));
    EXPECT_NE(std::string(s.View()).find("body {\r\n  margin: 0px 0px 0px 0px;\r\n  background-image: url(\"bg1.jpg\");\r\n"
                                         "  background-repeat: no-repeat;\r\n  background-attachment: fixed;\r\n"
                                         "  background-position: top right;\r\n}\r\n"),
              std::string::npos);
    TMemoryStream plain;
    ASSERT_TRUE(d.Doc.SaveHTMLToStream(plain, Path, u"", u"bg", {SO::rvsoFirstOnly}, clNone, ImgSaveNo, 0, 0, 0, 0,
                                       &background, nullptr));
    EXPECT_NE(std::string(plain.View()).find("<body background=\"bg2.jpg\" bgproperties=fixed leftmargin=0"),
              std::string::npos);
}

} // namespace html_picture_files_test
} // namespace brimlow::test
