// TIcon: an ICO file kept as its bytes.
//
// ICO file (little-endian):
//   offset      size  meaning
//   0           2     reserved, 0
//   2           2     type: 1 (icon; 0 is accepted as an old stock icon)
//   4           2     N, the number of images (1 or more)
//   6 + 16*i    16    directory entry i: width (byte, 0 = 256), height (byte, 0 = 256), colour count,
//                     reserved, planes (2), bits per pixel (2), image size (4), image offset (4)
// The icon shows the image nearest to the system icon size of 32 x 32 (on equal distance the one with
// more bits per pixel, then the first); its width and height are the icon's. The directory must fit
// in the bytes and the shown image must lie inside them, after the directory. The whole file is kept.
#pragma once

#include "platform/graphics/Graphic.h"

namespace brimlow {

class TIcon : public TGraphic {
public:
    const char* ClassName() const override { return "TIcon"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TIcon>(); }

protected:
    THeaderInfo ParseHeader(std::string_view bytes) const override;
};

} // namespace brimlow
