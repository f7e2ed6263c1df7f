/*
 * Turns the program's graphics into QImage pixels and encodes pixels as JPEG. DecodeGraphic is the
 * centre: metafiles are played through TPainterCanvas onto an image, while the other supported
 * formats go through QImageReader, both scaled down to the caller's pixel limit. A metafile that
 * contains pictures comes back to DecodeGraphic through DrawGraphic. The conversion functions and
 * the converter class check sizes first, decode, and then flatten or re-encode the result. Failure
 * is reported as a null image or null pointer.
 */
#include "platform/gui/PictureDecoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "platform/graphics/Metafile.h"
#include "platform/graphics/MetafilePlayer.h"
#include "platform/graphics/PictureConverter.h"

namespace brimlow {

namespace {

// Pictures larger than this are not converted (their decoded pixels alone would take 256 MiB).
constexpr int64_t kMaxConvertedPixels = 64 * 1024 * 1024;

// Picks the Qt format from the exact class name. Any other class yields an empty name, which makes
// DecodeGraphic return a null image.
QByteArray QtFormat(const TGraphic& graphic) {
    static const struct {
        const char* ClassName;
        const char* Format;
    } kFormats[] = {{"TBitmap", "bmp"}, {"TJPEGImage", "jpg"}, {"TPngImage", "png"}, {"TIcon", "ico"}, {"TGIFImage", "gif"}};
    for (const auto& f : kFormats)
        if (std::strcmp(graphic.ClassName(), f.ClassName) == 0) return f.Format;
    return {};
}

QColor ToQColor(TColor c) {
    const int32_t rgb = CanvasRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// The canvas a metafile is played onto when it becomes pixels: plain QPainter drawing, text in the
// system's fonts at the requested pixel size.
class TPainterCanvas : public TCanvas {
public:
    // The painter is held by reference and must outlive the canvas. maxPixels is kept for pictures
    // nested in the metafile, each of which is decoded under the same limit.
    TPainterCanvas(QPainter& painter, int64_t maxPixels) : FPainter(painter), FMaxPixels(maxPixels) {
        FPainter.setRenderHint(QPainter::Antialiasing, true);
        FPainter.setRenderHint(QPainter::TextAntialiasing, true);
        FPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    }

    TTextMetric GetTextMetrics() override {
        const QFontMetricsF m(MakeFont());
        TTextMetric tm;
        tm.Ascent = m.ascent();
        tm.Descent = m.descent();
        // Height leaves out the leading, which is reported separately: ascent 12 and descent 3
        // give 15 whatever the leading is.
        tm.Height = tm.Ascent + tm.Descent;
        tm.ExternalLeading = m.leading();
        tm.AveCharWidth = m.averageCharWidth();
        return tm;
    }
    double TextWidth(StringView text) override { return QFontMetricsF(MakeFont()).horizontalAdvance(QText(text)); }
    void FillRect(const TRectF& r) override {
        if (Brush.Style == TBrushStyle::bsClear) return;
        FPainter.fillRect(QRectF(r.Left, r.Top, r.Width(), r.Height()), ToQColor(Brush.Color));
    }
    void Line(double x1, double y1, double x2, double y2) override {
        const TPointF points[] = {{x1, y1}, {x2, y2}};
        Polyline(points);
    }
    void Rectangle(const TRectF& r) override {
        Use(true);
        FPainter.drawRect(QRectF(r.Left, r.Top, r.Width(), r.Height()));
    }
    void Polyline(std::span<const TPointF> points) override {
        Use(false);
        FPainter.drawPolyline(QPoints(points).data(), static_cast<int>(points.size()));
    }
    void Polygon(std::span<const TPointF> points) override {
        Use(true);
        // With odd-even filling, areas a self-crossing outline covers twice stay empty, such as
        // the middle of a five-pointed star.
        FPainter.drawPolygon(QPoints(points).data(), static_cast<int>(points.size()), Qt::OddEvenFill);
    }
    void Ellipse(const TRectF& r) override {
        Use(true);
        FPainter.drawEllipse(QRectF(r.Left, r.Top, r.Width(), r.Height()));
    }
    void TextOut(double x, double y, StringView text) override {
        const QFont font = MakeFont();
        const QString s = QText(text);
        if (Brush.Style != TBrushStyle::bsClear) {
            const QFontMetricsF m(font);
            // y is the baseline, so the background box starts one ascent above it. With y 20,
            // ascent 12 and height 15 it spans 8 to 23.
            FPainter.fillRect(QRectF(x, y - m.ascent(), m.horizontalAdvance(s), m.height()), ToQColor(Brush.Color));
        }
        FPainter.setFont(font);
        FPainter.setPen(ToQColor(Font.Color));
        FPainter.drawText(QPointF(x, y), s);
    }
    void DrawGraphic(const TGraphic& graphic, const TRectF& dest) override {
        const QImage image = DecodeGraphic(graphic, FMaxPixels);
        // A nested picture that cannot be decoded is skipped and the rest of the drawing goes on.
        if (!image.isNull()) FPainter.drawImage(QRectF(dest.Left, dest.Top, dest.Width(), dest.Height()), image);
    }
    void IntersectClip(const TRectF& r) override {
        // Each call pushes one painter state and RestoreClip pops one, so the calls must pair up.
        // The pop also brings back the earlier pen, brush and font, which does no harm because the
        // figure and text methods set what they need before drawing.
        FPainter.save();
        FPainter.setClipRect(QRectF(r.Left, r.Top, r.Width(), r.Height()), Qt::IntersectClip);
    }
    void RestoreClip() override { FPainter.restore(); }

private:
    static QString QText(StringView text) {
        // Reads the view as UTF-16 units and copies them, so the result does not depend on the
        // view's lifetime.
        return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
    }
    static std::vector<QPointF> QPoints(std::span<const TPointF> points) {
        std::vector<QPointF> out;
        out.reserve(points.size());
        for (const TPointF& p : points) out.emplace_back(p.X, p.Y);
        return out;
    }
    QFont MakeFont() const {
        QFont f(QText(Font.Name));
        // Qt accepts only pixel sizes above zero, so a size that rounds to 0 becomes 1.
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(Font.PixelSize()))));
        f.setBold(Font.Bold);
        f.setItalic(Font.Italic);
        f.setUnderline(Font.Underline);
        f.setStrikeOut(Font.StrikeOut);
        return f;
    }
    // Pen and brush for a figure (its inside filled or not).
    void Use(bool filled) {
        if (Pen.Style == TPenStyle::psClear) {
            FPainter.setPen(Qt::NoPen);
        } else {
            QPen pen(ToQColor(Pen.Color));
            // A QPen of width 0 is cosmetic and ignores scaling, so the width is kept at 1 or
            // more.
            pen.setWidthF(std::max(1, Pen.Width));
            static const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                                   Qt::DashDotDotLine, Qt::NoPen, Qt::SolidLine};
            // The table is indexed by the numeric value of TPenStyle, so its order and length must
            // follow that enum.
            pen.setStyle(kStyles[static_cast<int>(Pen.Style)]);
            FPainter.setPen(pen);
        }
        if (filled && Brush.Style != TBrushStyle::bsClear) FPainter.setBrush(ToQColor(Brush.Color));
        else FPainter.setBrush(Qt::NoBrush);
    }

    QPainter& FPainter;
    int64_t FMaxPixels;
};

// A metafile played onto a transparent image of its own size (scaled down to maxPixels).
QImage RenderMetafile(const TMetafile& metafile, int64_t maxPixels) {
    int64_t w = metafile.Width(), h = metafile.Height();
    if (w <= 0 || h <= 0) return {};
    if (w * h > maxPixels) {
        // Both sides shrink by the square root of the ratio, which keeps the proportions. A 4000
        // by 3000 drawing with a limit of 3,000,000 gets scale 0.5 and becomes 2000 by 1500. A
        // side that would round down to 0 stays 1.
        const double scale = std::sqrt(static_cast<double>(maxPixels) / (static_cast<double>(w) * h));
        w = std::max<int64_t>(1, static_cast<int64_t>(w * scale));
        h = std::max<int64_t>(1, static_cast<int64_t>(h * scale));
    }
    // The pixel limit alone does not bound a side: 40000 by 10 is only 400,000 pixels but is
    // refused here.
    if (w > 32767 || h > 32767) return {};
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    // A new QImage has undefined pixels, so it must be cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    TPainterCanvas canvas(painter, maxPixels);
    PlayMetafile(metafile, canvas, TRectF{0, 0, static_cast<double>(w), static_cast<double>(h)});
    return image;
}

} // namespace

QImage DecodeGraphic(const TGraphic& graphic, int64_t maxPixels) {
    if (const auto* metafile = dynamic_cast<const TMetafile*>(&graphic)) return RenderMetafile(*metafile, maxPixels);
    const std::string_view bytes = graphic.Data();
    const QByteArray format = QtFormat(graphic);
    if (bytes.empty() || format.isEmpty()) return {};
    // Wraps the bytes without copying them, so the graphic's data must stay unchanged until the
    // reader is done.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    // This is the size stored in the picture, before any rotation from its metadata. A quarter
    // turn swaps the sides but leaves the pixel count the same, so the limit test still holds.
    const QSize declared = reader.size();
    if (declared.isValid() && static_cast<int64_t>(declared.width()) * declared.height() > maxPixels) {
        const double scale =
            std::sqrt(static_cast<double>(maxPixels) / (static_cast<double>(declared.width()) * declared.height()));
        // Must be set before read(), which lets format handlers that support it decode straight to
        // the smaller size.
        reader.setScaledSize(QSize(std::max(1, static_cast<int>(declared.width() * scale)),
                                   std::max(1, static_cast<int>(declared.height() * scale))));
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    // A transparent bitmap leaves out the colour of its bottom-left pixel.
    if (graphic.Transparent() && format == "bmp") {
        // The loop below treats each pixel as one 32-bit QRgb, so other layouts have to be
        // converted first.
        image = image.convertToFormat(QImage::Format_ARGB32);
        // The mask drops alpha, so pixels match on colour alone. A match is set to 0, which is
        // fully transparent.
        const QRgb key = image.pixel(0, image.height() - 1) & 0xFFFFFF;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
        }
    }
    return image;
}

bool GraphicIsAnimated(const TGraphic& graphic) {
    const std::string_view bytes = graphic.Data();
    if (std::strcmp(graphic.ClassName(), "TGIFImage") != 0 || bytes.empty()) return false;
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    // A GIF with a single frame counts as still.
    return reader.supportsAnimation() && reader.imageCount() > 1;
}

namespace {

// The picture's pixels at its own size; null when that is not possible, and for metafiles, which stay
// drawings (only pixels are compressed).
QImage DecodeForConversion(const TGraphic& graphic) {
    // A JPEG is already in the target format, so it is turned down along with empty graphics.
    if (std::strcmp(graphic.ClassName(), "TJPEGImage") == 0 || graphic.Empty()) return {};
    if (dynamic_cast<const TMetafile*>(&graphic)) return {};
    // Tested before decoding, so an oversized picture costs no pixel memory.
    if (static_cast<int64_t>(graphic.Width()) * graphic.Height() > kMaxConvertedPixels) return {};
    QImage image = DecodeGraphic(graphic, kMaxConvertedPixels);
    // A result of another size than the graphic reports is refused, so a conversion never changes
    // the picture's dimensions.
    if (image.isNull() || image.width() != graphic.Width() || image.height() != graphic.Height()) return {};
    return image;
}

} // namespace

// Decodes the whole picture to find out, so it costs about as much as the first half of
// ConvertToJPEG. Encoding can still fail after a true result.
bool CanConvertToJPEG(const TGraphic& graphic) { return !DecodeForConversion(graphic).isNull(); }

std::unique_ptr<TJPEGImage> ConvertToJPEG(const TGraphic& graphic, int quality) {
    const QImage image = DecodeForConversion(graphic);
    if (image.isNull()) return nullptr;
    // JPEG has no transparency, so the picture is laid over white and see-through parts come out
    // white.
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
    // Brings any quality into range: 0 becomes 1 and 250 becomes 100. A negative value would
    // otherwise mean Qt's default.
    writer.setQuality(std::clamp(quality, 1, 100));
    writer.setProgressiveScanWrite(true);
    if (!writer.write(canvas)) return nullptr;
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->LoadFromBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return jpeg;
}

namespace {

// Makes the decoding functions above available through the TPictureConverter interface. It holds
// no state, so each call stands alone.
class TQtPictureConverter : public TPictureConverter {
public:
    std::unique_ptr<TBitmap> DrawOnBitmap(const TGraphic& picture, TColor background) override {
        // The product is taken in 64 bits because two sides of 65535 give 4,294,836,225, more than
        // a 32-bit integer holds. Unlike ConvertToJPEG, this accepts metafiles, which are rendered
        // to pixels.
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
            // Drawn unscaled from the top-left corner. The canvas has the picture's own size, so
            // where the decoded image is smaller or transparent the background shows.
            painter.drawImage(0, 0, image);
        }
        return TBitmap::FromPixels(
            canvas.width(), canvas.height(),
            [&](int32_t x, int32_t y) {
                // Unpacks Qt's pixel and rebuilds it with RGBColor, because the two may order the
                // channels differently.
                const QRgb p = canvas.pixel(x, y);
                return RGBColor(static_cast<uint8_t>(qRed(p)), static_cast<uint8_t>(qGreen(p)), static_cast<uint8_t>(qBlue(p)));
            },
            32);
    }

    // Sets no quality, so the writer's default applies. Returns null when the bitmap cannot be
    // decoded or written.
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
    bool Animated(const TGraphic& picture) override { return GraphicIsAnimated(picture); }
};

} // namespace

// Ownership of the converter passes to SetPictureConverter.
void InstallPictureConverter() { SetPictureConverter(std::make_unique<TQtPictureConverter>()); }

} // namespace brimlow
