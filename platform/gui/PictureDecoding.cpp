#include "platform/gui/PictureDecoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include "platform/graphics/PictureConverter.h"

namespace brimlow {

namespace {

// Pictures larger than this are not converted (their decoded pixels alone would take 256 MiB).
constexpr int64_t kMaxConvertedPixels = 64 * 1024 * 1024;

QByteArray QtFormat(const TGraphic& graphic) {
    static const struct {
        const char* ClassName;
        const char* Format;
    } kFormats[] = {{"TBitmap", "bmp"}, {"TJPEGImage", "jpg"}, {"TPngImage", "png"}, {"TIcon", "ico"}, {"TGIFImage", "gif"}};
    for (const auto& f : kFormats)
        if (std::strcmp(graphic.ClassName(), f.ClassName) == 0) return f.Format;
    return {};
}

} // namespace

QImage DecodeGraphic(const TGraphic& graphic, int64_t maxPixels) {
    const std::string_view bytes = graphic.Data();
    const QByteArray format = QtFormat(graphic);
    if (bytes.empty() || format.isEmpty()) return {};
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isValid() && static_cast<int64_t>(declared.width()) * declared.height() > maxPixels) {
        const double scale =
            std::sqrt(static_cast<double>(maxPixels) / (static_cast<double>(declared.width()) * declared.height()));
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

namespace {

// The picture's pixels at its own size; null when that is not possible.
QImage DecodeForConversion(const TGraphic& graphic) {
    if (std::strcmp(graphic.ClassName(), "TJPEGImage") == 0 || graphic.Empty()) return {};
    if (static_cast<int64_t>(graphic.Width()) * graphic.Height() > kMaxConvertedPixels) return {};
    QImage image = DecodeGraphic(graphic, kMaxConvertedPixels);
    if (image.isNull() || image.width() != graphic.Width() || image.height() != graphic.Height()) return {};
    return image;
}

} // namespace

bool CanConvertToJPEG(const TGraphic& graphic) { return !DecodeForConversion(graphic).isNull(); }

std::unique_ptr<TJPEGImage> ConvertToJPEG(const TGraphic& graphic, int quality) {
    const QImage image = DecodeForConversion(graphic);
    if (image.isNull()) return nullptr;
    QImage canvas(image.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.drawImage(0, 0, image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(std::clamp(quality, 1, 100));
    writer.setProgressiveScanWrite(true);
    if (!writer.write(canvas)) return nullptr;
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->LoadFromBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return jpeg;
}

namespace {

class TQtPictureConverter : public TPictureConverter {
public:
    std::unique_ptr<TBitmap> DrawOnBitmap(const TGraphic& picture, TColor background) override {
        if (picture.Width() <= 0 || picture.Height() <= 0 || picture.Width() > 65535 || picture.Height() > 65535 ||
            static_cast<int64_t>(picture.Width()) * picture.Height() > kMaxConvertedPixels)
            return nullptr;
        const QImage image = DecodeGraphic(picture, kMaxConvertedPixels);
        if (image.isNull()) return nullptr;
        const int32_t rgb = ColorToRGB(background);
        QImage canvas(picture.Width(), picture.Height(), QImage::Format_RGB32);
        canvas.fill(QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)));
        {
            QPainter painter(&canvas);
            painter.drawImage(0, 0, image);
        }
        return TBitmap::FromPixels(
            canvas.width(), canvas.height(),
            [&](int32_t x, int32_t y) {
                const QRgb p = canvas.pixel(x, y);
                return RGBColor(static_cast<uint8_t>(qRed(p)), static_cast<uint8_t>(qGreen(p)), static_cast<uint8_t>(qBlue(p)));
            },
            32);
    }

    std::unique_ptr<TJPEGImage> EncodeJPEG(const TBitmap& bitmap) override {
        const QImage image = DecodeGraphic(bitmap, kMaxConvertedPixels);
        if (image.isNull()) return nullptr;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) return nullptr;
        auto jpeg = std::make_unique<TJPEGImage>();
        jpeg->LoadFromBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        return jpeg;
    }
};

} // namespace

void InstallPictureConverter() { SetPictureConverter(std::make_unique<TQtPictureConverter>()); }

} // namespace brimlow
