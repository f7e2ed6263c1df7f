// Pictures are decoded once, within bounds, and pictures stored by name are never looked for.
#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include "platform/graphics/Metafile.h"
#include "platform/graphics/PngImage.h"
#include "richtext/controls/qt/RVPictureCache.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/model/RVGraphicItem.h"

namespace brimlow {
namespace picture_cache_test {

// Encodes a one-colour picture into memory and loads it back as a TPngImage. PNG is lossless, so a
// test may compare a pixel with qRgb(10, 200, 30) exactly, without a tolerance.
std::unique_ptr<TPngImage> Png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto png = std::make_unique<TPngImage>();
    png->LoadFromBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return png;
}

TEST(PictureCache, DecodesOncePerContent) {
    TRVPictureCache cache;
    auto png = Png(7, 5);
    const QImage& first = cache.Image(*png);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(7, 5));
    EXPECT_EQ(first.pixel(3, 2), qRgb(10, 200, 30));
    // Comparing addresses is what proves the cache hit: a second decode would give equal pixels in
    // another object.
    EXPECT_EQ(&cache.Image(*png), &first) << "the same image, not a new decode";
    EXPECT_EQ(cache.Count(), 1);
    // The clone has the same pixels as the original but gets an entry of its own, so the count
    // goes from 1 to 2: entries don't follow equality of pixels.
    auto copy = png->Clone();
    cache.Image(*copy);
    EXPECT_EQ(cache.Count(), 2) << "new content, new entry";
}

TEST(PictureCache, UndecodableAndAbsurdPicturesGiveNoImage) {
    // A PNG whose header declares 100000 x 100000 pixels and which holds no image data.
    const unsigned char header[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0, 8, 6, 0, 0, 0,
                                    0xA8, 0x52, 0x0B, 0xC8};
    TPngImage huge;
    huge.LoadFromBytes(std::string_view(reinterpret_cast<const char*>(header), sizeof header));
    // Shows that the header was read. Without this, the null image below could come from a failed
    // load and not from the size: at 4 bytes a pixel, 100000 x 100000 would need 40 GB.
    ASSERT_EQ(huge.Width(), 100000);
    TRVPictureCache cache;
    EXPECT_TRUE(cache.Image(huge).isNull());
    TMetafile meta; // an empty metafile: nothing to draw
    EXPECT_TRUE(TRVPictureCache::Decode(meta).isNull());
}

TEST(PictureCache, TheViewNeverLooksForPicturesStoredByName) {
    TRVStyle style;
    TRVRootData source(&style);
    source.SetRVFOptions({}); // pictures by name, text RVF
    source.AddItemR("photo.jpg", std::make_unique<TRVGraphicItemInfo>(&source, Png(4, 4), TRVVAlign::rvvaBaseline));
    source.AddNL(u"после", 0, 0);
    TMemoryStream rvf;
    ASSERT_TRUE(source.SaveRVFToStream(rvf, false, clNone, nullptr, nullptr));
    // Saving leaves the position behind the last byte written, and the view reads from the current
    // position.
    rvf.SetPosition(0);
    ZIdodUvez view;
    view.SetStyle(&style);
    bool asked = false;
    // The handler would supply a usable picture, so a view that asked would be caught by the flag
    // and by the Image check below.
    view.RVData().OnRVFPictureNeeded = [&](StringView, const TRVTag&) {
        asked = true;
        return Png(4, 4);
    };
    view.LoadRVFFromStream(rvf);
    EXPECT_FALSE(asked);
    ASSERT_GE(view.ItemCount(), 1);
    // The last item is the text of style 0, so loading went on past the picture that was not
    // found.
    EXPECT_EQ(view.GetItemStyle(view.ItemCount() - 1), 0);
    for (int i = 0; i < view.ItemCount(); ++i) {
        if (view.GetItemStyle(i) == rvsnPicture) {
            EXPECT_EQ(static_cast<TRVGraphicItemInfo*>(view.GetItem(i))->Image, nullptr);
        }
    }
}

} // namespace picture_cache_test
} // namespace brimlow
