/*
 * Copies a container's picture, streams it as one binary property, and paints the substitute
 * bitmap from pixel coordinates.
 */
#include "richtext/model/RVPicture.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GraphicRegistry.h"
#include "richtext/formats/RVComponentStream.h"

namespace brimlow {

void TRVPicture::Assign(const TRVPersistent& source) {
    const auto* picture = dynamic_cast<const TRVPicture*>(&source);
    if (!picture) {
        TRVPersistent::Assign(source);
        return;
    }
    // Assigning a container to itself would only clone the picture and drop the original,
    // invalidating pointers taken from Graphic().
    if (picture == this) return;
    FGraphic = picture->FGraphic ? picture->FGraphic->Clone() : nullptr;
}

void TRVPicture::DefineProperties(TRVFiler& filer) {
    filer.DefineBinaryProperty(
        "Data", [this](TStream& s) { FGraphic = ReadPictureData(s); },
        [this](TStream& s) { WritePictureData(s, FGraphic.get()); }, FGraphic != nullptr);
}

std::unique_ptr<TGraphic> RVCreateBadPictureGraphic() {
    // A grey frame with a red cross on white.
    return TBitmap::FromPixels(16, 16, [](int32_t x, int32_t y) {
        if (x == 0 || y == 0 || x == 15 || y == 15) return clGray;
        // The two diagonals: (3, 3) and (3, 12) are red, while (0, 0) stays grey because the frame
        // test comes first.
        if (x == y || x + y == 15) return clRed;
        return clWhite;
    });
}

} // namespace brimlow
