// Decoding the pictures of platform/graphics through Qt, and the conversion of a picture to JPEG.
// platform/graphics keeps every picture as its bytes; here they become pixels.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/JPEGImage.h"

namespace brimlow {

// The picture's pixels, at most maxPixels large (a picture that declares more is decoded scaled down,
// keeping its proportions); a transparent bitmap leaves out the colour of its bottom-left pixel; a
// metafile is played onto a transparent image. A null image for what Qt cannot decode: damaged data,
// unknown classes.
QImage DecodeGraphic(const TGraphic& graphic, int64_t maxPixels);

// Whether the picture has several frames: a GIF whose file holds more than one image.
bool GraphicIsAnimated(const TGraphic& graphic);

// Whether ConvertToJPEG can convert the picture: it is not a JPEG already nor a metafile, and it decodes
// at its own size.
bool CanConvertToJPEG(const TGraphic& graphic);
// The picture drawn at its own size on white (transparent parts become white) and compressed as a
// progressive JPEG of the given quality (1-100); none when it cannot be converted. The picture is
// never changed.
std::unique_ptr<TJPEGImage> ConvertToJPEG(const TGraphic& graphic, int quality);

// Installs the Qt picture converter of platform/graphics (PictureConverter.h): pictures drawn through
// DecodeGraphic at their own size, bitmaps encoded as JPEG with Qt's default quality, GIFs of several
// frames told apart by GraphicIsAnimated.
void InstallPictureConverter();

} // namespace brimlow
