// What the formats need of pixels without decoding any themselves: a picture drawn onto a bitmap, a
// bitmap encoded as JPEG, and whether a picture moves. The GUI layer installs the converter that does it at start-up; without one
// (command-line tools, most tests) nothing can be converted and the writers leave such pictures out.
#pragma once

#include <memory>

#include "platform/core/Color.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/JPEGImage.h"

namespace brimlow {

class TPictureConverter {
public:
    TPictureConverter() = default;
    virtual ~TPictureConverter() = default;
    TPictureConverter(const TPictureConverter&) = delete;
    TPictureConverter& operator=(const TPictureConverter&) = delete;

    // A new 32-bit bitmap of the picture's width and height, filled with background (an RGB colour),
    // with the picture drawn at the top left over it; none when the picture cannot be drawn here
    // (damaged data).
    virtual std::unique_ptr<TBitmap> DrawOnBitmap(const TGraphic& picture, TColor background) = 0;
    // The bitmap compressed as JPEG with the encoder's defaults; none when it cannot be.
    virtual std::unique_ptr<TJPEGImage> EncodeJPEG(const TBitmap& bitmap) = 0;
    // Whether the picture has several frames (an animated GIF), which a JPEG cannot hold.
    virtual bool Animated(const TGraphic& picture) {
        (void)picture;
        return false;
    }
};

// The installed converter, or none.
TPictureConverter* PictureConverter();
// Installs a converter (none: removes it) and answers the one it replaces.
std::unique_ptr<TPictureConverter> SetPictureConverter(std::unique_ptr<TPictureConverter> converter);

} // namespace brimlow
