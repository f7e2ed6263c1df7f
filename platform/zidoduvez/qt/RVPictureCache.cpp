/*
 * Decodes pictures into images and keeps them under their content id, within a limit of bytes.
 * Image answers from the cache or calls Decode; FUse lists the ids from most to least recently
 * used, and each entry holds its place in that list, so the two must change together.
 */
#include "platform/zidoduvez/qt/RVPictureCache.h"

#include <cmath>
#include <cstring>

#include <QBuffer>
#include <QImageReader>

namespace brimlow {

TRVPictureCache& TRVPictureCache::Shared() {
    static TRVPictureCache cache;
    return cache;
}

// Gives a null image for empty data, an unknown class or data that cannot be read.
QImage TRVPictureCache::Decode(const TGraphic& graphic) {
    const std::string_view bytes = graphic.Data();
    if (bytes.empty()) return {};
    const char* cls = graphic.ClassName();
    QByteArray format;
    if (std::strcmp(cls, "TBitmap") == 0) format = "bmp";
    else if (std::strcmp(cls, "TJPEGImage") == 0) format = "jpg";
    else if (std::strcmp(cls, "TPngImage") == 0) format = "png";
    else if (std::strcmp(cls, "TIcon") == 0) format = "ico";
    else return {};
    // The array refers to the graphic's bytes without copying them, so they must stay in place
    // until the read is done.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isValid() && static_cast<int64_t>(declared.width()) * declared.height() > kMaxDecodedPixels) {
        // The root is taken because both sides shrink: four times too many pixels give a scale of
        // 0.5.
        const double scale = std::sqrt(static_cast<double>(kMaxDecodedPixels) /
                                       (static_cast<double>(declared.width()) * declared.height()));
        reader.setScaledSize(QSize(std::max(1, static_cast<int>(declared.width() * scale)),
                                   std::max(1, static_cast<int>(declared.height() * scale))));
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    // A transparent bitmap leaves out the colour of its bottom-left pixel.
    if (graphic.Transparent() && format == "bmp") {
        image = image.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = image.pixel(0, image.height() - 1) & 0xFFFFFF;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
        }
    }
    return image;
}

const QImage& TRVPictureCache::Image(const TGraphic& graphic) {
    const uint64_t id = graphic.ContentId();
    auto it = FEntries.find(id);
    if (it != FEntries.end()) {
        // Splicing moves the list node without invalidating its iterator, so the entry's Use stays
        // right.
        FUse.splice(FUse.begin(), FUse, it->second.Use);
        return it->second.Image;
    }
    QImage image = Decode(graphic);
    FBytes += image.sizeInBytes();
    // The new image is counted but not yet listed, so it cannot be dropped here: one above the
    // limit empties the cache and is still kept. Dropping an entry destroys its image, which ends
    // references handed out earlier.
    while (FBytes > kMaxCachedBytes && !FUse.empty()) {
        auto old = FEntries.find(FUse.back());
        FBytes -= old->second.Image.sizeInBytes();
        FEntries.erase(old);
        FUse.pop_back();
    }
    FUse.push_front(id);
    TEntry& e = FEntries[id];
    e.Image = std::move(image);
    e.Use = FUse.begin();
    return e.Image;
}

void TRVPictureCache::Clear() {
    FEntries.clear();
    FUse.clear();
    FBytes = 0;
}

} // namespace brimlow
