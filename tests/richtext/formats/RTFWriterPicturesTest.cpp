// RTF picture groups: each picture class, scaling, binary data, pictures drawn through the converter
// into metafiles or bitmaps, image-list images of bullets, and the pictures of list markers. Pictures
// are built byte by byte from their file formats; expected groups are written by hand.
#include <gtest/gtest.h>

#include "PictureBytes.h"
#include "RVFTestSupport.h"
#include "platform/core/Endian.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JPEGImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/PngImage.h"
#include "richtext/formats/RVRTFWriter.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVMarker.h"
#include "testing/FakeControlAndImageList.h"
#include "testing/RecordingPictureConverter.h"

namespace brimlow::test {
namespace rtf_writer_pictures_test {

using O = TRVRTFOption;

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) out += std::string{kDigits[c >> 4], kDigits[c & 15]};
    return out;
}

std::string FromHex(std::string_view hex) {
    std::string out;
    auto v = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(v(hex[i]) * 16 + v(hex[i + 1])));
    return out;
}

std::string Picture(const TGraphic* g, TRVRTFOptions options, int32_t reqWidth = 0, int32_t reqHeight = 0) {
    TMemoryStream s;
    WriteRTFPicture(s, g, reqWidth, options, reqHeight, 15);
    return std::string(s.View());
}

TEST(RTFWriterPictures, KeptBytesOfEachClass) {
    const std::string bmp = Bmp(2, 2), row = Bmp(3, 1), wide = Bmp(8, 2), jpg = Jpeg(16, 8), emf = Emf(), wmf = Wmf();
    const std::string dib2 = "\\dibitmap0\\wbmwidthbytes8\\picw2\\pich2\\picwgoal30\\pichgoal30 ";
    struct Case {
        const char* Rule;
        std::unique_ptr<TGraphic> Graphic;
        TRVRTFOptions Options;
        int32_t ReqWidth, ReqHeight;
        std::string Expected;
    };
    Case cases[] = {
        {"a bitmap is a DIB without the file header", Load<TBitmap>(bmp), {}, 0, 0, "{\\pict" + dib2 + Hex(bmp.substr(14)) + "}"},
        {"one row: the row size is the width", Load<TBitmap>(row), {}, 0, 0,
         "{\\pict\\dibitmap0\\wbmwidthbytes3\\picw3\\pich1\\picwgoal45\\pichgoal15 " + Hex(row.substr(14)) + "}"},
        {"a shown size scales, halves to even", Load<TBitmap>(wide), {}, 1, 3,
         "{\\pict\\picscalex12\\picscaley150\\dibitmap0\\wbmwidthbytes24\\picw8\\pich2\\picwgoal120\\pichgoal30 " +
             Hex(wide.substr(14)) + "}"},
        {"binary data in a \\bin group", Load<TBitmap>(bmp), {O::rvrtfSavePicturesBinary}, 0, 0,
         "{\\pict" + dib2 + "{\\bin" + std::to_string(bmp.size() - 14) + " " + bmp.substr(14) + "}}"},
        {"JPEG keeps its bytes with the option", Load<TJPEGImage>(jpg), {O::rvrtfSaveJpegAsJpeg}, 0, 0,
         "{\\pict\\jpegblip\\picw16\\pich8\\picwgoal240\\pichgoal120 " + Hex(jpg) + "}"},
        {"EMF keeps its bytes, also under SaveEMFAsWMF when nothing can draw it", Load<TMetafile>(emf), {O::rvrtfSaveEMFAsWMF}, 0, 0,
         "{\\pict\\emfblip\\picw2540\\pich1270\\picwgoal1440\\pichgoal720 " + Hex(emf) + "}"},
        {"WMF without its placeable header", Load<TMetafile>(wmf), {}, 0, 0,
         "{\\pict\\wmetafile8\\picw2540\\pich1270\\picwgoal1440\\pichgoal720 " + Hex(wmf.substr(22)) + "}"},
        {"JPEG without the option and no converter: nothing", Load<TJPEGImage>(jpg), {}, 0, 0, ""},
        {"PNG and no converter: nothing", Load<TPngImage>(Png()), {O::rvrtfSaveBitmapDefault}, 0, 0, ""},
        {"no picture: nothing", nullptr, {}, 0, 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Picture(c.Graphic.get(), c.Options, c.ReqWidth, c.ReqHeight), c.Expected) << c.Rule;
}

// The records of a metafile (after the placeable header): function numbers and the words they take.
std::vector<std::pair<int, uint32_t>> WmfRecords(std::string_view records) {
    std::vector<std::pair<int, uint32_t>> out;
    const auto b = AsBytes(records);
    size_t pos = 18;
    while (pos + 6 <= b.size()) {
        const uint32_t words = GetLE<uint32_t>(b, pos);
        out.emplace_back(GetLE<uint16_t>(b, pos + 4), words);
        if (words < 3) break;
        pos += size_t(words) * 2;
    }
    return out;
}

TEST(RTFWriterPictures, DrawnPicturesBecomeMetafilesOrBitmaps) {
    testing::TInstalledRecordingConverter converter;
    const std::string drawn = Bmp(2, 2);
    converter->NextBitmap = Load<TBitmap>(drawn);
    const auto png = Load<TPngImage>(Png());

    // Default: a Windows metafile with pixel sizes and its goal size in twips; one StretchDIB record carries the drawn bitmap.
    const std::string wmf = Picture(png.get(), {});
    const std::string head = "{\\pict\\wmetafile1\\picw2\\pich2\\picwgoal30\\pichgoal30 ";
    ASSERT_EQ(wmf.substr(0, head.size()), head);
    const std::string records = FromHex(std::string_view(wmf).substr(head.size(), wmf.size() - head.size() - 1));
    const auto b = AsBytes(records);
    EXPECT_EQ(GetLE<uint16_t>(b, 0), 1);                     // memory metafile
    EXPECT_EQ(GetLE<uint32_t>(b, 6) * 2, records.size());   // size in words
    const auto list = WmfRecords(records);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].first, 0x020B);                         // SetWindowOrg
    EXPECT_EQ(list[1].first, 0x020C);                         // SetWindowExt 2 x 2
    EXPECT_EQ(GetLE<int16_t>(b, 18 + 10 + 6), 2);
    EXPECT_EQ(list[2].first, 0x0F43);                         // StretchDIB
    EXPECT_EQ(records.substr(18 + 20 + 28, drawn.size() - 14), drawn.substr(14));
    EXPECT_EQ(list[3], std::make_pair(0, 3u));                // end
    ASSERT_EQ(converter->Calls.size(), 1u);
    EXPECT_EQ(converter->Calls[0].What, "draw");
    EXPECT_EQ(converter->Calls[0].ClassName, "TPngImage");
    EXPECT_EQ(converter->Calls[0].Background, clWhite);

    // Enhanced: an EMF of a header, one StretchDIBits record holding the bitmap, and the end record.
    const std::string emf = Picture(png.get(), {O::rvrtfSaveEMFDefault});
    const std::string emfHead = "{\\pict\\emfblip\\picw53\\pich53\\picwgoal30\\pichgoal30 ";
    ASSERT_EQ(emf.substr(0, emfHead.size()), emfHead);
    const std::string e = FromHex(std::string_view(emf).substr(emfHead.size(), emf.size() - emfHead.size() - 1));
    const auto eb = AsBytes(e);
    EXPECT_EQ(GetLE<uint32_t>(eb, 48), e.size());
    EXPECT_EQ(GetLE<uint32_t>(eb, 88), 81u);
    const uint32_t stretch = GetLE<uint32_t>(eb, 92);
    EXPECT_EQ(e.substr(88 + GetLE<uint32_t>(eb, 88 + 48), GetLE<uint32_t>(eb, 88 + 52)), drawn.substr(14, 40)); // info
    EXPECT_EQ(e.substr(88 + GetLE<uint32_t>(eb, 88 + 56), GetLE<uint32_t>(eb, 88 + 60)), drawn.substr(54)); // pixels
    EXPECT_EQ(GetLE<uint32_t>(eb, 88 + stretch), 14u); // the end record follows

    // With SaveBitmapDefault the drawn bitmap itself; a JPEG without its option is drawn too.
    EXPECT_EQ(Picture(png.get(), {O::rvrtfSaveBitmapDefault}),
              "{\\pict\\dibitmap0\\wbmwidthbytes8\\picw2\\pich2\\picwgoal30\\pichgoal30 " + Hex(drawn.substr(14)) + "}");
    EXPECT_EQ(Picture(Load<TJPEGImage>(Jpeg(2, 2)).get(), {O::rvrtfSaveBitmapDefault}),
              "{\\pict\\dibitmap0\\wbmwidthbytes8\\picw2\\pich2\\picwgoal30\\pichgoal30 " + Hex(drawn.substr(14)) + "}");

    // SaveEMFAsWMF: an enhanced metafile becomes "\wmetafile8" with the copy's sizes (2 x 2 pixels at
    // 96 per inch: 53 hundredths of a mm, 30 twips), no placeable header, its drawing in a StretchDIB.
    converter->Calls.clear();
    const auto enhanced = Load<TMetafile>(Emf());
    const std::string asWmf = Picture(enhanced.get(), {O::rvrtfSaveEMFAsWMF});
    const std::string wmfHead = "{\\pict\\wmetafile8\\picw53\\pich53\\picwgoal30\\pichgoal30 ";
    ASSERT_EQ(asWmf.substr(0, wmfHead.size()), wmfHead);
    const std::string copy = FromHex(std::string_view(asWmf).substr(wmfHead.size(), asWmf.size() - wmfHead.size() - 1));
    ASSERT_EQ(WmfRecords(copy).size(), 4u);
    EXPECT_EQ(WmfRecords(copy)[2].first, 0x0F43);
    EXPECT_EQ(copy.substr(18 + 20 + 28, drawn.size() - 14), drawn.substr(14));
    ASSERT_EQ(converter->Calls.size(), 1u);
    EXPECT_EQ(converter->Calls[0].ClassName, "TMetafile");
    EXPECT_EQ(converter->Calls[0].Background, clWhite);
    // Without the option it stays an EMF; a Windows metafile is never redrawn.
    EXPECT_EQ(Picture(enhanced.get(), {}).substr(0, 15), "{\\pict\\emfblip\\");
    EXPECT_EQ(Picture(Load<TMetafile>(Wmf()).get(), {O::rvrtfSaveEMFAsWMF}).substr(0, 18), "{\\pict\\wmetafile8\\");
    EXPECT_EQ(converter->Calls.size(), 1u);

    // A converter that cannot draw the picture: nothing.
    converter->NextBitmap.reset();
    EXPECT_EQ(Picture(png.get(), {}), "");
}

std::string Body(RVFDoc& d) {
    TMemoryStream s;
    EXPECT_TRUE(d.Doc.SaveRTFToStream(s, u"", false, 0, clNone, nullptr, nullptr, true, nullptr, nullptr));
    const std::string rtf(s.View());
    return rtf.substr(rtf.find("\\pard"));
}

TEST(RTFWriterPictures, ItemsAndMarkersWriteTheirPictures) {
    const std::string bmp = Bmp(2, 2);
    const std::string dib = "{\\pict\\dibitmap0\\wbmwidthbytes8\\picw2\\pich2\\picwgoal30\\pichgoal30 " + Hex(bmp.substr(14)) + "}";
    {   // A picture item shown at 4 x 2.
        RVFDoc d;
        auto item = std::make_unique<TRVGraphicItemInfo>(&d.Doc, Load<TBitmap>(bmp), TRVVAlign::rvvaBaseline);
        item->ImageWidth = 4;
        d.Doc.AddItemR({}, std::move(item));
        EXPECT_NE(Body(d).find("{\\pict\\picscalex200\\dibitmap0"), std::string::npos);
    }
    {   // Bullets: a metafile of the list's image in hexadecimal even when pictures are binary; the
        // image as a bitmap with SaveBitmapDefault; nothing for an index beyond the list.
        const std::unique_ptr<TBitmap> image = testing::TestImageList().GetBitmap(1);
        const std::string wmfHead = "{\\pict\\wmetafile1\\picw16\\pich16\\picwgoal240\\pichgoal240 ";
        for (const TRVRTFOptions options : {TRVRTFOptions{O::rvrtfSavePicturesBinary}, TRVRTFOptions{O::rvrtfSaveBitmapDefault}}) {
            RVFDoc d;
            d.Doc.SetRTFOptions(options);
            d.Doc.AddItemR({}, std::make_unique<TRVBulletItemInfo>(&d.Doc, 1, &testing::TestImageList(), TRVVAlign::rvvaBaseline));
            d.Doc.AddItemR({}, std::make_unique<TRVBulletItemInfo>(&d.Doc, 3, &testing::TestImageList(), TRVVAlign::rvvaBaseline));
            const std::string body = Body(d);
            EXPECT_EQ(body.find("\\bin"), std::string::npos);
            if (options.Contains(O::rvrtfSaveBitmapDefault)) {
                EXPECT_NE(body.find("{\\pict\\dibitmap0\\wbmwidthbytes48\\picw16\\pich16\\picwgoal240\\pichgoal240 " +
                                    Hex(image->Data().substr(14)) + "}"),
                          std::string::npos);
            } else {
                const size_t at = body.find(wmfHead);
                ASSERT_NE(at, std::string::npos);
                EXPECT_NE(body.find(Hex(image->Data().substr(14)), at), std::string::npos);
            }
            EXPECT_EQ(body.find("{\\pict", body.find("{\\pict") + 1), std::string::npos); // index 3: none
        }
    }
    {   // A marker of a picture level writes the level's picture and no list reference.
        RVFDoc d;
        TRVListLevel& level = d.Style.ListStyles().Add().Levels().Add();
        level.SetListType(TRVListType::rvlstPicture);
        TRVPicture picture;
        picture.SetGraphic(Load<TBitmap>(bmp));
        level.SetPicture(&picture);
        d.Doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&d.Doc, 0, 0, 1, false));
        d.Doc.AddMarkerInList(d.Doc.ItemCount() - 1);
        d.Doc.AddNL(u"step", 0, -1);
        const std::string body = Body(d);
        const size_t at = body.find(dib);
        ASSERT_NE(at, std::string::npos) << body;
        EXPECT_NE(body.find("step", at), std::string::npos) << body;
        EXPECT_EQ(body.find("\\ls1\\ilvl0 "), std::string::npos);
    }
}

} // namespace rtf_writer_pictures_test
} // namespace brimlow::test
